// TrueType table reader. The TrueType record (TrueTypeTables) lives inside the raw font and
// points into the raw font's copy of the program; every table is looked up in the directory and
// bounded by both its own length and the program's end before anything is read, so a record
// built here never refers outside the program. Arrays are allocated with kvoMalloc and freed by
// ipRawFontFreeTables. Failures record the thread's error and leave the record partly filled for the
// caller to free.
#include "ipd/iptruetype.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/iperror.h"
#include "ipd/ipfontbytes.h"
#include "ipd/ipfontembed.h"
#include "ipd/iprawfont.h"

namespace {

using View = IPByteView;

View programView(const TrueTypeTables* tt) {
  View v;
  v.p = tt->data;
  v.n = tt->dataLength;
  return v;
}

// The table's bytes, cut at the program's end; an empty view (bad) when absent or outside.
View tableView(const TrueTypeTables* tt, const char* tag) {
  View v;
  const TTTableEntry* e = ipTTFindTable(tt, tag);
  if (!e || e->offset >= tt->dataLength) {
    v.bad = true;
    return v;
  }
  return programView(tt).sub(e->offset, e->length);
}

int parseFail(const char* message = "Cannot parse font file") {
  IP_ERR(KVO_ERR_PARSE, message);
  return KVO_ERR_PARSE;
}

// A count of zero still gives one element, so null means failure and not an empty table. The
// memory starts out zeroed, which the code tables and name lists depend on for entries that are
// not filled in.
template <typename T>
T* allocArray(size_t count, const char* tag) {
  size_t bytes;
  if (!kvoSizeMul(count ? count : 1, sizeof(T), &bytes)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", tag);
    return nullptr;
  }
  return static_cast<T*>(kvoCalloc(bytes, tag));
}

// ---- cmap subtables ----

int readFormat0(TrueTypeTables* tt, View st) {
  if (st.u16(2) == 0 || st.bad) return KVO_ERR_PARSE;
  // The table has room for at least the 256 byte codes and otherwise one entry per glyph up to the
  // limit. In a font of 300 glyphs code 280 therefore finds 0, while code 300 lies outside and
  // makes ipTTCmapLookup return -1.
  int32_t size = tt->numGlyphs > 256 ? tt->numGlyphs : 256;
  if (size > IP_TT_MAX_CODES) size = IP_TT_MAX_CODES;
  uint16_t* table = allocArray<uint16_t>(static_cast<size_t>(size), "glyph codes table");
  if (!table) return KVO_ERR_MEMORY;
  for (int c = 0; c < 256; c++) table[c] = st.u8(6 + static_cast<size_t>(c));
  if (st.bad) {
    free(table);
    return KVO_ERR_PARSE;
  }
  tt->codeTable = table;
  tt->codeCount = size;
  return 0;
}

int readFormat2(TrueTypeTables* tt, View st) {
  uint16_t length = st.u16(2);
  // The subtable's own length can be short of its keys or beyond the table: both are bounded
  // by the bytes that are really there.
  size_t avail = length < st.n ? length : st.n;
  // A key is eight times the index of a subheader, so the largest key tells how many subheaders
  // there are: keys 0, 8 and 16 give three, which end at 518 + 24 = 542.
  int maxKey = 0;
  for (int i = 0; i < 256; i++) {
    tt->subHeaderKeys[i] = st.u16(6 + 2 * static_cast<size_t>(i));
    if (tt->subHeaderKeys[i] / 8 > maxKey) maxKey = tt->subHeaderKeys[i] / 8;
  }
  if (st.bad) return parseFail();
  int32_t count = maxKey + 1;
  size_t headEnd = 518 + 8 * static_cast<size_t>(count);
  if (headEnd > avail) return parseFail();
  TTSubHeader* subs = allocArray<TTSubHeader>(static_cast<size_t>(count), "format2 subheaders");
  if (!subs) return KVO_ERR_MEMORY;
  for (int32_t k = 0; k < count; k++) {
    size_t at = 518 + 8 * static_cast<size_t>(k);
    subs[k] = {st.u16(at), st.u16(at + 2), st.s16(at + 4), st.u16(at + 6)};
  }
  int32_t glyphs = static_cast<int32_t>((avail - headEnd) / 2);
  uint16_t* array = allocArray<uint16_t>(static_cast<size_t>(glyphs), "format 2 glyphIndexArray");
  if (!array) {
    free(subs);
    return KVO_ERR_MEMORY;
  }
  for (int32_t i = 0; i < glyphs; i++) array[i] = st.u16(headEnd + 2 * static_cast<size_t>(i));
  tt->subHeaders = subs;
  tt->subHeaderCount = count;
  tt->glyphIndexArray = array;
  tt->glyphIndexCount = glyphs;
  return 0;
}

int readFormat4(TrueTypeTables* tt, View st) {
  uint16_t length = st.u16(2);
  if (length == 0 || st.bad) return parseFail();
  size_t avail = length < st.n ? length : st.n;
  int32_t segCount = st.u16(6) / 2;
  // Sixteen bytes of fixed fields plus four two-byte arrays with one entry per segment. Three
  // segments need 40 bytes.
  size_t need = 16 + 8 * static_cast<size_t>(segCount);
  if (segCount == 0 || need > st.n) return parseFail();
  if (avail < need) avail = need;  // a length field short of the arrays: the arrays are there
  auto* ends = allocArray<uint16_t>(static_cast<size_t>(segCount), "cmap endCount");
  auto* starts = allocArray<uint16_t>(static_cast<size_t>(segCount), "cmap startCount");
  auto* deltas = allocArray<int16_t>(static_cast<size_t>(segCount), "cmap idDelta");
  // The range offsets and the glyph indexes behind them are kept in one array because an offset is
  // counted from its own place and reaches into the indexes. With three segments, 40 bytes needed
  // and 60 available, it gets 3 + 10 = 13 entries.
  int32_t rangeCount = segCount + static_cast<int32_t>((avail - need) / 2);
  auto* ranges = allocArray<uint16_t>(static_cast<size_t>(rangeCount), "cmap rangeOffset");
  if (!ends || !starts || !deltas || !ranges) {
    free(ends), free(starts), free(deltas), free(ranges);
    return KVO_ERR_MEMORY;
  }
  size_t endAt = 14, startAt = 16 + 2 * static_cast<size_t>(segCount);
  size_t deltaAt = startAt + 2 * static_cast<size_t>(segCount);
  size_t rangeAt = deltaAt + 2 * static_cast<size_t>(segCount);
  for (int32_t i = 0; i < segCount; i++) {
    ends[i] = st.u16(endAt + 2 * static_cast<size_t>(i));
    starts[i] = st.u16(startAt + 2 * static_cast<size_t>(i));
    deltas[i] = st.s16(deltaAt + 2 * static_cast<size_t>(i));
  }
  for (int32_t i = 0; i < rangeCount; i++) ranges[i] = st.u16(rangeAt + 2 * static_cast<size_t>(i));
  // The closing segment that starts at 0xFFFF maps no character and is left out of the search. The
  // arrays and the range count keep their full size, so positions computed from the offsets still
  // fit.
  if (segCount > 0 && starts[segCount - 1] == 0xFFFF) segCount--;
  // Covered codes, segment by segment, at most IP_TT_MAX_CODES of them.
  int64_t covered = 0;
  for (int32_t i = 0; i < segCount; i++)
    if (ends[i] >= starts[i]) covered += ends[i] - starts[i] + 1;
  if (covered > IP_TT_MAX_CODES) covered = IP_TT_MAX_CODES;
  auto* codes = allocArray<uint32_t>(static_cast<size_t>(covered), "load Alternate Format4 table");
  if (!codes) {
    free(ends), free(starts), free(deltas), free(ranges);
    return KVO_ERR_MEMORY;
  }
  int32_t n = 0;
  // The codes are listed in segment order up to the cap, and a segment that ends before it starts
  // adds none. The counter is 32 bits wide because a 16-bit one would wrap at 0xFFFF and loop
  // forever.
  for (int32_t i = 0; i < segCount && n < covered; i++)
    for (uint32_t c = starts[i]; c <= ends[i] && n < covered; c++) codes[n++] = c;
  tt->segCount = segCount;
  tt->endCount = ends;
  tt->startCount = starts;
  tt->idDelta = deltas;
  tt->rangeAndGlyphs = ranges;
  tt->rangeCount = rangeCount;
  tt->coveredCodes = codes;
  tt->coveredCount = n;
  return 0;
}

int readFormat6(TrueTypeTables* tt, View st) {
  uint32_t first = st.u16(6), count = st.u16(8);
  if (st.bad) return parseFail();
  // Both values are 16 bits, so their sum cannot overflow. A first code of 32 with 95 entries
  // covers codes 32 to 126 and gives an end of 127.
  uint32_t end = first + count;
  if (end > static_cast<uint32_t>(IP_TT_MAX_CODES)) end = IP_TT_MAX_CODES;
  // Codes are kept whatever the glyph count: a mapped code is never dropped.
  int32_t size = static_cast<int32_t>(end) > tt->numGlyphs ? static_cast<int32_t>(end) : tt->numGlyphs;
  if (size > IP_TT_MAX_CODES) size = IP_TT_MAX_CODES;
  uint16_t* table = allocArray<uint16_t>(static_cast<size_t>(size), "glyph codes table");
  if (!table) return KVO_ERR_MEMORY;
  for (uint32_t i = 0; first + i < end; i++) {
    uint16_t g = st.u16(10 + 2 * static_cast<size_t>(i));
    // A glyph array cut short by the end of the table keeps the codes read so far.
    if (st.bad) break;
    table[first + i] = g;
  }
  tt->codeTable = table;
  tt->codeCount = size;
  return 0;
}

int readFormat12(TrueTypeTables* tt, View st) {
  uint32_t groups = st.u32(12);
  // The division is reached when the group count at offset 12 could be read, so there are at least
  // 16 bytes and the subtraction cannot wrap. It caps the groups at what the bytes can hold.
  if (st.bad || groups > (st.n - 16) / 12) return parseFail();
  uint32_t maxEnd = 0;
  // A first pass finds the highest code so that the table is allocated once at the right size;
  // inverted groups and codes beyond the limit do not count.
  for (uint32_t i = 0; i < groups; i++) {
    uint32_t s = st.u32(16 + 12 * static_cast<size_t>(i)), e = st.u32(20 + 12 * static_cast<size_t>(i));
    if (s > e) continue;
    if (e >= static_cast<uint32_t>(IP_TT_MAX_CODES)) e = IP_TT_MAX_CODES - 1;
    if (s <= e && e > maxEnd) maxEnd = e;
  }
  int32_t size = static_cast<int32_t>(maxEnd) + 1;
  uint16_t* table = allocArray<uint16_t>(static_cast<size_t>(size), "format 12 cmap array");
  if (!table) return KVO_ERR_MEMORY;
  for (uint32_t i = 0; i < groups; i++) {
    size_t at = 16 + 12 * static_cast<size_t>(i);
    uint32_t s = st.u32(at), e = st.u32(at + 4), g = st.u32(at + 8);
    if (s > e || s >= static_cast<uint32_t>(IP_TT_MAX_CODES)) continue;
    if (e >= static_cast<uint32_t>(IP_TT_MAX_CODES)) e = IP_TT_MAX_CODES - 1;
    // Consecutive codes take consecutive glyphs: a group from 0x20 to 0x22 starting with glyph 3
    // yields 3, 4 and 5. It stops at the first glyph number that does not fit 16 bits. Where
    // groups overlap, the later one wins.
    for (uint32_t c = s; c <= e; c++, g++) {
      if (g > 0xFFFF) break;
      table[c] = static_cast<uint16_t>(g);
    }
  }
  tt->codeTable = table;
  tt->codeCount = size;
  return 0;
}

// Chooses the cmap subtable and reads it; 0 when one was read.
int readCmap(TrueTypeTables* tt) {
  View cmap = tableView(tt, "cmap");
  // A font without a cmap, or with an empty one, still loads: the result is 0 with hasCmapTable
  // unset, and ipTTCmapLookup answers -1.
  if (cmap.bad) return 0;
  cmap.u16(0);
  int32_t count = cmap.u16(2);
  if (cmap.bad) return parseFail();
  if (count > IP_TT_MAX_CMAPS) count = IP_TT_MAX_CMAPS;
  if (count == 0) return 0;
  for (int32_t i = 0; i < count; i++) {
    size_t at = 4 + 8 * static_cast<size_t>(i);
    tt->cmaps[i].platform = static_cast<uint8_t>(cmap.u16(at));
    tt->cmaps[i].encoding = static_cast<uint8_t>(cmap.u16(at + 2));
    tt->cmaps[i].offset = cmap.u32(at + 4);
    tt->cmaps[i].tried = 0;
    if (cmap.bad) return parseFail();
  }
  tt->cmapCount = count;
  // A round takes the best record not yet tried and marks it, so there are at most as many rounds
  // as records. Platform 3 encoding 1 comes first, then platform 0, then 3/0, then 1/0. Given
  // (0,3), (1,0) and (3,1), the third is read first; if it is unreadable the first follows, then
  // the second.
  for (;;) {
    int candidate = -1;
    bool allTried = true;
    for (int32_t i = 0; i < count; i++) {
      if (tt->cmaps[i].tried) continue;
      allTried = false;
      uint8_t p = tt->cmaps[i].platform, e = tt->cmaps[i].encoding;
      if (p == 3 && e == 1) {
        candidate = i;
        break;
      }
      if (p == 3 && e == 0) {
        if (candidate < 0 || tt->cmaps[candidate].platform != 0) candidate = i;
      } else if (p == 0) {
        candidate = i;
      } else if (p == 1 && e == 0 && candidate < 0) {
        candidate = i;
      }
    }
    if (allTried) return parseFail();
    if (candidate < 0) {
      // None of the preferred kinds is left, so the last record is the final attempt; when that
      // was tried too, the search fails.
      candidate = count - 1;
      if (tt->cmaps[candidate].tried) return parseFail();
    }
    TTCmapEntry* entry = &tt->cmaps[candidate];
    entry->tried = 1;
    tt->platform = entry->platform;
    tt->encoding = entry->encoding;
    View st = cmap.sub(entry->offset, cmap.n);
    uint16_t format = st.u16(0);
    if (st.bad) continue;
    tt->cmapFormat = format;
    int rc = KVO_ERR_PARSE;
    switch (format) {
      case 0: rc = readFormat0(tt, st); break;
      case 2: rc = readFormat2(tt, st); break;
      case 4: rc = readFormat4(tt, st); break;
      case 6: rc = readFormat6(tt, st); break;
      case 12: rc = readFormat12(tt, st); break;
      default: break;
    }
    // Lack of memory ends the search, while an unreadable subtable sends it to the next record.
    // Platform, encoding and format are set before the attempt, so after success they describe the
    // subtable that was read, which the lookups rely on.
    if (rc == KVO_ERR_MEMORY) return rc;
    if (rc == 0) {
      tt->hasCmapTable = 1;
      kvoClearError();
      return 0;
    }
  }
}

int readPostNames(TrueTypeTables* tt, View post) {
  int32_t n = tt->numGlyphs;
  size_t at = 32;  // the table's own glyph count; the name indexes follow
  if (!post.has(at, 2 + 2 * static_cast<size_t>(n))) return parseFail();
  uint16_t* index = allocArray<uint16_t>(static_cast<size_t>(n), "ipTTGetFormat2GlyphNames glyphs");
  if (!index) return KVO_ERR_MEMORY;
  int32_t extra = 0;
  for (int32_t g = 0; g < n; g++) {
    index[g] = post.u16(at + 2 + 2 * static_cast<size_t>(g));
    if (index[g] > 257) extra++;
  }
  // The Pascal strings that follow, as far as the table holds them.
  char** strings = nullptr;
  int32_t stringCount = 0;
  if (extra > 0) {
    // The name strings live in this store and glyphNames just points at them, so resetting it
    // makes names from an earlier read unusable.
    if (!tt->nameStore) tt->nameStore = kvoChainCreate(16384);
    else kvoChainReset(tt->nameStore);
    strings = allocArray<char*>(static_cast<size_t>(extra), "ipTTGetFormat2GlyphNames names");
    if (!tt->nameStore || !strings) {
      free(index), free(strings);
      return KVO_ERR_MEMORY;
    }
    size_t pos = at + 2 + 2 * static_cast<size_t>(n);
    // A string cut off by the end of the table, or a failed allocation, ends the list without an
    // error; glyphs that point at later strings stay without a name.
    while (stringCount < extra && post.has(pos, 1)) {
      uint8_t len = post.u8(pos);
      if (!post.has(pos + 1, len)) break;
      char* s = static_cast<char*>(kvoChainAlloc(tt->nameStore, len + 1u));
      if (!s) break;
      memcpy(s, post.p + pos + 1, len);
      s[len] = 0;
      strings[stringCount++] = s;
      pos += 1u + len;
    }
  }
  char** names = allocArray<char*>(static_cast<size_t>(n) + 1, "ipTTGetFormat2GlyphNames glyphNames");
  if (!names) {
    free(index), free(strings);
    return KVO_ERR_MEMORY;
  }
  for (int32_t g = 0; g < n; g++) {
    // Index 36 is the standard name "A", index 260 the third stored string. The entries point at
    // static text or into the name store, so they are not to be freed one by one.
    if (index[g] < 258) names[g] = const_cast<char*>(ipTTMacGlyphName(index[g]));
    else if (index[g] - 258 < stringCount) names[g] = strings[index[g] - 258];
  }
  free(index);
  free(strings);
  tt->glyphNames = names;
  return 0;
}

int readHmtx(TrueTypeTables* tt) {
  int32_t n = tt->numGlyphs;
  // Two values per glyph, the advance and the left side bearing, in thousandths of the em: at 2048
  // units per em the scale is 2.048 and an advance of 1024 becomes 500.
  tt->hMetrics = allocArray<float>(2 * static_cast<size_t>(n), "ipGetHmtxTable");
  if (!tt->hMetrics) return KVO_ERR_MEMORY;
  View hmtx = tableView(tt, "hmtx");
  int32_t longCount = tt->numberOfHMetrics < n ? tt->numberOfHMetrics : n;
  if (hmtx.bad || !hmtx.has(0, 4 * static_cast<size_t>(longCount))) return parseFail();
  float last = 0;
  for (int32_t g = 0; g < longCount; g++) {
    last = hmtx.u16(4 * static_cast<size_t>(g)) / tt->scale;
    tt->hMetrics[2 * g] = last;
    tt->hMetrics[2 * g + 1] = hmtx.s16(4 * static_cast<size_t>(g) + 2) / tt->scale;
  }
  // Glyphs past the long metrics share the last advance, cut to a whole number.
  float whole = static_cast<float>(static_cast<int32_t>(last));
  for (int32_t g = longCount; g < n; g++) {
    tt->hMetrics[2 * g] = whole;
    // Bearings of the remaining glyphs follow the full pairs, two bytes each: with three pairs,
    // glyph 5 is found at 12 + 4 = 16. One that is missing stays 0.
    size_t at = 4 * static_cast<size_t>(longCount) + 2 * static_cast<size_t>(g - longCount);
    if (hmtx.has(at, 2)) tt->hMetrics[2 * g + 1] = hmtx.s16(at) / tt->scale;
  }
  return 0;
}

}  // namespace

const TTTableEntry* ipTTFindTable(const TrueTypeTables* tt, const char* tag) {
  if (!tt || !tt->tables) return nullptr;
  for (uint32_t i = 0; i < tt->tableCount; i++)
    if (memcmp(tt->tables[i].tag, tag, 4) == 0) return &tt->tables[i];
  return nullptr;
}

int ipTTReadOffsetTable(RawFontStruct* raw, uint32_t offset) {
  if (!raw) return KVO_ERR_INVALID_ARG;
  TrueTypeTables* tt = &raw->tt;
  // The record borrows the raw font's bytes, so they have to outlive it. The scale and the metrics
  // count get values that hold until head and hhea replace them; a font without hhea keeps a
  // single full metric.
  tt->data = raw->data;
  tt->dataLength = raw->length;
  tt->scale = 1.0f;
  tt->numberOfHMetrics = 1;
  View prog = programView(tt);
  uint32_t sfnt = prog.u32(offset);
  uint16_t numTables = prog.u16(static_cast<size_t>(offset) + 4);
  if (prog.bad || numTables == 0) return parseFail();
  tt->tables = allocArray<TTTableEntry>(numTables, "offset table");
  if (!tt->tables) return KVO_ERR_MEMORY;
  static const char* const kEntryMessages[4] = {"Cannot parse font file1", "Cannot parse font file2",
                                                "Cannot parse font file3", "Cannot parse font file4"};
  for (uint32_t i = 0; i < numTables; i++) {
    size_t at = static_cast<size_t>(offset) + 12 + 16 * static_cast<size_t>(i);
    // The four fields of an entry are tested one by one so that the message number tells which one
    // was cut off.
    for (int k = 0; k < 4; k++) {
      if (!prog.has(at + 4 * static_cast<size_t>(k), 4)) return parseFail(kEntryMessages[k]);
    }
    memcpy(tt->tables[i].tag, prog.p + at, 4);
    tt->tables[i].tag[4] = 0;
    tt->tables[i].checkSum = prog.u32(at + 4);
    tt->tables[i].offset = prog.u32(at + 8);
    tt->tables[i].length = prog.u32(at + 12);
  }
  tt->tableCount = numTables;
  kvoClearError();
  return ipTTLoadTables(raw, sfnt);
}

// The order of the tables matters: head gives the scale and the loca format, maxp the glyph count
// by which the cmap readers size their tables, and hmtx comes last because it needs the scale, the
// glyph count and the count from hhea.
int ipTTLoadTables(RawFontStruct* raw, uint32_t sfntVersion) {
  if (!raw || !raw->tt.tables) return KVO_ERR_INVALID_ARG;
  TrueTypeTables* tt = &raw->tt;
  // head: the first 52 bytes must all be there.
  View head = tableView(tt, "head");
  if (head.bad || !head.has(0, 52)) return parseFail();
  tt->version = head.u32(0) / 65536.0f;
  tt->fontRevision = head.u32(4) / 65536.0f;
  tt->unitsPerEm = head.s16(18);
  if (tt->unitsPerEm <= 0) return parseFail();
  tt->scale = tt->unitsPerEm / 1000.0f;
  tt->xMin = head.s16(36);
  tt->yMin = head.s16(38);
  tt->xMax = head.s16(40);
  tt->yMax = head.s16(42);
  tt->indexToLocFormat = head.s16(50) ? 1 : 0;

  // maxp: a present table must give a glyph count.
  if (ipTTFindTable(tt, "maxp")) {
    View maxp = tableView(tt, "maxp");
    tt->numGlyphs = maxp.u16(4);
    if (maxp.bad || tt->numGlyphs == 0) return parseFail();
  }

  // Any other cmap failure is tolerated: the font loads without a code map, and the recorded error
  // is cleared at the end if the rest succeeds.
  if (int rc = readCmap(tt); rc == KVO_ERR_MEMORY) return rc;

  bool cffOutlines = sfntVersion == 0x4F54544F;  // "OTTO": no glyf or loca is expected
  View loca = tableView(tt, "loca");
  View glyf = tableView(tt, "glyf");
  if (!cffOutlines || !loca.bad) {
    if (loca.bad || glyf.bad) return parseFail();
    size_t unit = tt->indexToLocFormat ? 4 : 2;
    // Without maxp the count comes from loca, which has one entry more than there are glyphs: 202
    // bytes of short entries give 101 - 1 = 100.
    if (tt->numGlyphs == 0) tt->numGlyphs = static_cast<int32_t>(loca.n / unit) - 1;
    if (tt->numGlyphs <= 0 || !loca.has(0, unit * (static_cast<size_t>(tt->numGlyphs) + 1))) return parseFail();
    int32_t n = tt->numGlyphs;
    tt->loca = allocArray<int32_t>(static_cast<size_t>(n) + 1, "locaTable");
    tt->locaCopy = allocArray<int32_t>(static_cast<size_t>(n) + 1, "ipCopyLocaTable");
    if (!tt->loca || !tt->locaCopy) return KVO_ERR_MEMORY;
    // Short entries store half the offset, so 300 stands for byte 600.
    auto locAt = [&](int32_t g) -> uint32_t {
      return unit == 4 ? loca.u32(4 * static_cast<size_t>(g)) : 2u * loca.u16(2 * static_cast<size_t>(g));
    };
    int32_t withData = 0;
    for (int32_t g = 0; g < n; g++) {
      uint32_t a = locAt(g), b = locAt(g + 1);
      // Empty, running backwards or starting outside glyf: no data for the glyph.
      bool empty = b <= a || a >= glyf.n;
      // -1 marks a glyph without data, and clearing the top bit keeps a real offset from turning
      // negative and looking like it.
      tt->loca[g] = empty ? -1 : static_cast<int32_t>(a & 0x7FFFFFFF);
      if (!empty && g > 0) withData++;
    }
    tt->loca[n] = static_cast<int32_t>(locAt(n) & 0x7FFFFFFF);
    // Saved here because the loop below overwrites loca with slot numbers; the copy keeps the
    // offsets.
    memcpy(tt->locaCopy, tt->loca, sizeof(int32_t) * (static_cast<size_t>(n) + 1));
    // Slots: glyph 0 takes slot 0, every further glyph with data the next, one spare.
    int32_t slots = withData + 2;
    tt->slots = allocArray<TTGlyphSlot>(static_cast<size_t>(slots), "glyphdata");
    tt->glyphOffsets = allocArray<uint32_t>(static_cast<size_t>(slots), "GlyphData glyphsParsed two");
    tt->glyphLengths = allocArray<uint32_t>(static_cast<size_t>(slots), "GlyphData glyphsParsed two");
    if (!tt->slots || !tt->glyphOffsets || !tt->glyphLengths) return KVO_ERR_MEMORY;
    const TTTableEntry* glyfEntry = ipTTFindTable(tt, "glyf");
    // Reads the offsets from the font again, not from loca, whose entries are turned into slots
    // while this is in use. Data that would run past the glyf table is cut at its end.
    auto dataLen = [&](int32_t g) -> uint32_t {
      uint32_t a = locAt(g), b = locAt(g + 1);
      if (b > glyf.n) b = static_cast<uint32_t>(glyf.n);
      return b > a ? b - a : 0;
    };
    // These offsets count from the start of the program, not of glyf. An empty glyph 0 keeps its
    // slot with length 0.
    tt->glyphOffsets[0] = glyfEntry->offset + (tt->loca[0] >= 0 ? static_cast<uint32_t>(tt->loca[0]) : 0);
    tt->glyphLengths[0] = tt->loca[0] >= 0 ? dataLen(0) : 0;
    int32_t slot = 1;
    for (int32_t g = 1; g < n; g++) {
      if (tt->loca[g] < 0) continue;
      tt->glyphOffsets[slot] = glyfEntry->offset + static_cast<uint32_t>(tt->loca[g]);
      tt->glyphLengths[slot] = dataLen(g);
      tt->loca[g] = slot++;
    }
    tt->slotCount = slots;
  }
  if (tt->numGlyphs <= 0) return parseFail();

  if (ipTTFindTable(tt, "hhea")) {
    View hhea = tableView(tt, "hhea");
    tt->numberOfHMetrics = hhea.u16(34);
    if (hhea.bad || tt->numberOfHMetrics == 0) return parseFail();
  }

  View post = tableView(tt, "post");
  if (!post.bad) {
    uint32_t version = post.u32(0);
    // Version 1 means the standard order, for which ipTTGlyphByName needs no list; version 2
    // brings its own. Other versions leave the glyphs nameless, which is no error.
    if (version == 0x00010000) tt->standardOrder = 1;
    else if (version == 0x00020000) {
      if (int rc = readPostNames(tt, post)) return rc;
    }
  }
  if (int rc = readHmtx(tt)) return rc;
  kvoClearError();
  return 0;
}

uint8_t* ipTTLoadFileToMemory(const char* path, KVOChain* chain, size_t* length) {
  if (length) *length = 0;
  if (!path || !length) return nullptr;
  FILE* f = fopen(path, "rb");
  if (!f) {
    IP_ERRF(5, "'%s'", path);
    return nullptr;
  }
  uint8_t* data = nullptr;
  if (fseek(f, 0, SEEK_END) == 0) {
    const long n = ftell(f);
    if (n > 0 && fseek(f, 0, SEEK_SET) == 0) {
      const size_t size = static_cast<size_t>(n);
      // Memory from a chain belongs to the chain and is not freed here after a failed read;
      // without a chain the caller owns the bytes and frees them.
      data = static_cast<uint8_t*>(chain ? kvoChainAlloc(chain, size) : kvoMalloc(size, "loadBestGuessFont"));
      if (data && fread(data, 1, size, f) != size) {
        if (!chain) free(data);
        data = nullptr;
      }
      if (data) *length = size;
    }
  }
  fclose(f);
  if (!data && !kvoErrorCode()) IP_ERRF(11, "'%s'", path);
  return data;
}

int ipTrueTypeRawFontLoad(RawFontStruct* raw, int32_t face) {
  if (!raw || !raw->data) return KVO_ERR_INVALID_ARG;
  const int64_t off = ipTTCSeekFace(raw->data, raw->length, face);
  if (off < 0) return KVO_ERR_RANGE;
  if (int rc = ipTTReadOffsetTable(raw, static_cast<uint32_t>(off))) return rc;
  // Set last, so a font whose tables failed to load is not given the kind.
  raw->kind = IP_RAW_TRUETYPE;
  return 0;
}

namespace {
// Symbol fonts keep their characters at 0xF000 and up, so 0x41 is looked up as 0xF041; codes
// already there are unchanged.
uint32_t symbolAdjust(const TrueTypeTables* tt, uint32_t code) {
  if (tt->encoding == 0 && (tt->platform == 3 || tt->platform == 0) && code < 0xF000) return code + 0xF000;
  return code;
}
}  // namespace

int32_t ipTTFormat4Lookup(const TrueTypeTables* tt, uint32_t code) {
  code = symbolAdjust(tt, code);
  // Depends on segments being sorted by end code: the first that ends at or after the code is the
  // one that can hold it, and if it starts later the code falls into a gap and gives 0.
  for (int32_t i = 0; i < tt->segCount; i++) {
    if (tt->endCount[i] < code) continue;
    if (tt->startCount[i] > code) return 0;
    // The sum wraps at 65536, which is how a negative delta works: code 65 with delta -29 gives
    // glyph 36.
    if (tt->rangeAndGlyphs[i] == 0) return static_cast<uint16_t>(code + static_cast<uint16_t>(tt->idDelta[i]));
    // The offset is in bytes from its own entry, so half of it plus the entry's index plus the
    // distance into the segment is the position in the joined array. Segment 1 with offset 4 and a
    // code three past the start gives 2 + 1 + 3 = 6.
    int64_t pos = tt->rangeAndGlyphs[i] / 2 + static_cast<int64_t>(code - tt->startCount[i]) + i;
    if (pos < 0 || pos >= tt->rangeCount) return 0;
    uint16_t g = tt->rangeAndGlyphs[pos];
    // 0 stays the missing glyph; adding the delta would turn it into a real one.
    return g ? static_cast<uint16_t>(g + static_cast<uint16_t>(tt->idDelta[i])) : 0;
  }
  return 0;
}

int32_t ipTTFormat2Lookup(const TrueTypeTables* tt, uint32_t code) {
  if (!tt->subHeaders) return 0;
  code = symbolAdjust(tt, code);
  // The high byte selects the subheader and the low byte the glyph within it; a code below 256
  // goes through the key of byte 0.
  uint32_t high = (code >> 8) & 0xFF, low = code & 0xFF;
  int32_t k = tt->subHeaderKeys[high] / 8;
  if (k >= tt->subHeaderCount) return 0;
  const TTSubHeader& sh = tt->subHeaders[k];
  if (low < sh.firstCode || low >= static_cast<uint32_t>(sh.firstCode) + sh.entryCount) return 0;
  // The offset is counted from its own field, the last two bytes of the subheader, so the distance
  // from there to the glyph array is taken off. With three subheaders and k = 1 that distance is 8
  // * 2 - 6 = 10; an offset of 14 and a low byte five past the first give 2 + 5 = 7.
  int64_t pos = (static_cast<int64_t>(sh.idRangeOffset) - (8 * static_cast<int64_t>(tt->subHeaderCount - k) - 6)) / 2 +
                (low - sh.firstCode);
  if (pos < 0 || pos >= tt->glyphIndexCount) return 0;
  uint16_t g = tt->glyphIndexArray[pos];
  return g ? static_cast<uint16_t>(g + static_cast<uint16_t>(sh.idDelta)) : 0;
}

int32_t ipTTCmapLookup(const TrueTypeTables* tt, uint32_t code) {
  // -1 means there is no map or the code lies outside the table, 0 that the map was read and gives
  // the missing glyph. Formats 2 and 4 are searched in their own form; the others were unfolded
  // into codeTable.
  if (!tt || !tt->hasCmapTable) return -1;
  if (tt->cmapFormat == 4) return ipTTFormat4Lookup(tt, code);
  if (tt->cmapFormat == 2) return ipTTFormat2Lookup(tt, code);
  if (!tt->codeTable || code >= static_cast<uint32_t>(tt->codeCount)) return -1;
  return tt->codeTable[code];
}

int32_t ipTTCodeListIndex(const TrueTypeTables* tt, uint32_t code) {
  if (!tt->coveredCodes) return 0;
  for (int32_t i = 0; i < tt->coveredCount; i++)
    if (tt->coveredCodes[i] == code) return i;
  return 0;
}

int32_t ipTTGlyphByName(const TrueTypeTables* tt, const char* name) {
  for (int32_t g = 0; g < tt->numGlyphs; g++) {
    // Names from post come first, the standard order next. Glyphs without a name are skipped, and
    // when several share a name the lowest number is returned.
    const char* n = tt->glyphNames ? tt->glyphNames[g] : (tt->standardOrder && g < 258 ? ipTTMacGlyphName(g) : nullptr);
    if (n && strcmp(n, name) == 0) return g;
  }
  return -1;
}

float ipTTAdvance(const TrueTypeTables* tt, int32_t glyph) {
  if (!tt->hMetrics || glyph < 0 || glyph >= tt->numGlyphs) return 0;
  return tt->hMetrics[2 * glyph];
}

// ---- naming table ----

namespace {

struct NameChoice {
  int32_t record = -1;
  uint16_t platform = 0, encoding = 0, language = 0, nameId = 0;
  uint16_t length = 0, offset = 0;
};

bool englishWindows(uint16_t p, uint16_t e, uint16_t l) { return p == 3 && e == 1 && l == 0x409; }
bool macRoman(uint16_t p, uint16_t e, uint16_t l) { return p == 1 && e == 0 && l == 0; }
// At least three characters; platform 3 stores two bytes per character, so it needs six bytes.
bool longEnough(uint16_t p, uint16_t length) { return p == 3 ? length / 2 >= 3 : length >= 3; }

char* nameText(View names, size_t storage, const NameChoice& c) {
  if (c.record < 0 || c.length == 0) return nullptr;
  size_t at = storage + c.offset;
  if (!names.has(at, c.length)) return nullptr;
  const uint8_t* s = names.p + at;
  if (c.platform != 3) {
    char* out = static_cast<char*>(kvoMalloc(c.length + 1u, "Name Table Name String"));
    if (!out) return nullptr;
    memcpy(out, s, c.length);
    out[c.length] = 0;
    return out;
  }
  // UTF-16BE to UTF-8. A high byte of 0x20 after the first character is taken as 0 while all
  // characters before it are at most 0x100 (names stored with a stray high byte).
  size_t units = c.length / 2;
  char* out = static_cast<char*>(kvoMalloc(units * 3 + 1, "Name Table Name String"));
  if (!out) return nullptr;
  size_t o = 0;
  bool narrow = true;
  for (size_t i = 0; i < units; i++) {
    uint32_t hi = s[2 * i], lo = s[2 * i + 1];
    // Units 0x0041 0x2042 come out as "AB". Once a character above 0x100 has been seen, the high
    // byte is kept as stored.
    if (i > 0 && hi == 0x20 && narrow) hi = 0;
    uint32_t u = hi << 8 | lo;
    if (u > 0x100) narrow = false;
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
      uint32_t u2 = static_cast<uint32_t>(s[2 * i + 2]) << 8 | s[2 * i + 3];
      if (u2 >= 0xDC00 && u2 < 0xE000) {
        // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and the second unit is
        // skipped.
        u = 0x10000 + ((u - 0xD800) << 10) + (u2 - 0xDC00);
        i++;
      }
    }
    if (u == 0) continue;
    if (u < 0x80) out[o++] = static_cast<char>(u);
    else if (u < 0x800) {
      out[o++] = static_cast<char>(0xC0 | u >> 6);
      out[o++] = static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out[o++] = static_cast<char>(0xE0 | u >> 12);
      out[o++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out[o++] = static_cast<char>(0x80 | (u & 0x3F));
    } else {
      // A four-byte sequence needs one byte more than the three per unit reserved: the pair
      // took two units (six bytes).
      out[o++] = static_cast<char>(0xF0 | u >> 18);
      out[o++] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      out[o++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out[o++] = static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  out[o] = 0;
  return out;
}

bool pathHas(const char* path, const char* what) {
  if (!path) return false;
  size_t n = strlen(what);
  // Looks for the name anywhere in the path; clearing bit 0x20 on both sides makes capital and
  // small letters equal.
  for (const char* p = path; *p; p++) {
    size_t i = 0;
    while (i < n && p[i] && (p[i] & ~0x20) == (what[i] & ~0x20)) i++;
    if (i == n) return true;
  }
  return false;
}

}  // namespace

// The flag is set but not cleared, so the caller has to start it at 0.
int ipTTHasSymbolCmap(const uint8_t* data, size_t length, uint32_t offset, uint32_t tableLength, int* flag) {
  View cmap = View{data, length}.sub(offset, tableLength);
  uint16_t n = cmap.u16(2);
  if (cmap.bad) return parseFail();
  if (n > IP_TT_MAX_CMAPS) n = IP_TT_MAX_CMAPS;
  for (uint16_t i = 0; i < n; i++) {
    const uint16_t platform = cmap.u16(4 + 8 * static_cast<size_t>(i));
    const uint16_t encoding = cmap.u16(6 + 8 * static_cast<size_t>(i));
    cmap.u32(8 + 8 * static_cast<size_t>(i));
    if (cmap.bad) return parseFail();
    if (platform == 3 && encoding == 0) {
      if (flag) *flag = 1;
      break;
    }
  }
  return 0;
}

int ipGetTTFontNameFromFile(const uint8_t* data, size_t length, uint32_t offset, const char* path, char** full,
                 char** family, char** style, int* symbol) {
  if (!full) {
    IP_ERR(KVO_ERR_PARSE, "Bad arg list to ipGetTTFontNameFromFile");
    return KVO_ERR_PARSE;
  }
  *full = nullptr;
  // The outputs are emptied before anything is parsed, so an early return leaves null names and a
  // symbol flag of 0; a font with no tables returns 0 that way.
  if (family) *family = nullptr;
  if (style) *style = nullptr;
  if (symbol) *symbol = 0;
  View prog{data, length};
  uint32_t sfnt = prog.u32(offset);
  uint16_t numTables = prog.u16(static_cast<size_t>(offset) + 4);
  if (prog.bad) return parseFail();
  if (numTables == 0) return 0;
  const uint8_t* nameAt = nullptr;
  View names;
  uint32_t cmapOff = 0, cmapLen = 0;
  bool glyf = false, haveName = false, haveCmap = false;
  for (uint32_t i = 0; i < numTables; i++) {
    size_t at = static_cast<size_t>(offset) + 12 + 16 * static_cast<size_t>(i);
    if (!prog.has(at, 16)) return parseFail("Cannot parse font file1");
    uint32_t off = prog.u32(at + 8), len = prog.u32(at + 12);
    if (!memcmp(prog.p + at, "name", 4) && !haveName) names = prog.sub(off, len), haveName = true, nameAt = prog.p + at;
    else if (!memcmp(prog.p + at, "cmap", 4) && !haveCmap) cmapOff = off, cmapLen = len, haveCmap = true;
    else if (!memcmp(prog.p + at, "glyf", 4)) glyf = true;
  }
  (void)nameAt;
  if (!glyf && sfnt != 0x4F54544F) {
    KVO_SET_ERROR(KVO_ERR_INVALID_DATA, "TrueType font has no glyf table");
    return KVO_ERR_INVALID_DATA;
  }
  // bad is tested twice: before the read for a table outside the font, and after it for one too
  // short to hold its format number, of which only 0 is accepted.
  if (!haveName || names.bad || names.u16(0) != 0 || names.bad) {
    KVO_SET_ERROR(KVO_ERR_PARSE, "Format incorrect for True Type 'name' table");
    return KVO_ERR_PARSE;
  }
  uint16_t count = names.u16(2), storage = names.u16(4);
  bool hair = pathHas(path, "HAIR.TTF") || pathHas(path, "HAIR1.TTF");
  NameChoice fullC, famC, styleC;
  bool famFrom16 = false, famEnglish = false, famMac16 = false;
  for (uint16_t r = 0; r < count; r++) {
    size_t at = 6 + 12 * static_cast<size_t>(r);
    if (!names.has(at, 12)) break;
    NameChoice c;
    c.record = r;
    c.platform = names.u16(at), c.encoding = names.u16(at + 2), c.language = names.u16(at + 4);
    c.nameId = names.u16(at + 6), c.length = names.u16(at + 8), c.offset = names.u16(at + 10);
    bool ew = englishWindows(c.platform, c.encoding, c.language);
    bool mr = macRoman(c.platform, c.encoding, c.language);
    bool longOk = longEnough(c.platform, c.length);
    if (c.nameId == 4) {
      if ((c.platform == 3 && c.language == 0x409) || mr) {
        if (hair && famEnglish) continue;
        if (longOk) fullC = c;
      }
    } else if (c.nameId == 16 && family) {
      // A Macintosh name of kind 16 beats a Windows one in either order, since famMac16 bars the
      // Windows record once set and Macintosh replaces whatever is there. Once either is taken,
      // names 1 and 2 are ignored.
      if (mr) famC = c, famFrom16 = true, famMac16 = true, famEnglish = false;
      else if (ew && !famMac16) famC = c, famFrom16 = true, famEnglish = true;
    } else if (c.nameId == 1 && family && !famFrom16) {
      bool take = false;
      // An English Windows family is taken at once. After it a Macintosh one is used only where no
      // full name of three characters has been found; before it, Macintosh or symbol names serve.
      if (ew) take = true;
      else if (famEnglish) {
        if (c.length > 2 && (fullC.record < 0 || !longEnough(fullC.platform, fullC.length)) && mr) take = true;
      } else if (mr) take = true;
      else if (c.platform == 3 && c.encoding == 0 && c.language == 0x409 && c.length > 2) take = true;
      if (take) {
        famC = c;
        famEnglish = ew;
        // The family name stands in as the full name until a record with name 4 replaces it.
        // Macintosh records "Foo" and "Foo Bold" followed by the same two for Windows set it to
        // Foo, Foo Bold, Foo and Foo Bold again.
        if (longOk) fullC = c;
      }
    } else if (c.nameId == 2 && style && !famFrom16) {
      if (mr) styleC = c;
      else if (ew && styleC.record < 0) styleC = c;
    } else if (c.nameId == 17 && style && famFrom16) {
      // A style of kind 17 has to come from the same platform, encoding and language as the family
      // of kind 16, so the two match; it is accepted after that family record, not before.
      if (c.platform == famC.platform && c.encoding == famC.encoding && c.language == famC.language) styleC = c;
    }
  }
  *full = nameText(names, storage, fullC);
  if (family) *family = nameText(names, storage, famC);
  if (style) *style = nameText(names, storage, styleC);
  // An unreadable cmap does not spoil the names: its error is cleared and the flag stays 0.
  if (symbol && haveCmap && ipTTHasSymbolCmap(data, length, cmapOff, cmapLen, symbol) != 0) kvoClearError();
  return 0;
}

// ---- standard Macintosh glyph order ----

const char* ipTTMacGlyphName(int32_t index) {
  // The position is the glyph's number in the standard order, used by readPostNames and
  // ipTTGlyphByName, so entries cannot be moved: 36 has to be "A".
  static const char* const kNames[258] = {
      ".notdef", ".null", "nonmarkingreturn", "space", "exclam", "quotedbl", "numbersign", "dollar",
      "percent", "ampersand", "quotesingle", "parenleft", "parenright", "asterisk", "plus", "comma",
      "hyphen", "period", "slash", "zero", "one", "two", "three", "four", "five", "six", "seven",
      "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question", "at", "A", "B",
      "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
      "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum",
      "underscore", "grave", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",
      "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright",
      "asciitilde", "Adieresis", "Aring", "Ccedilla", "Eacute", "Ntilde", "Odieresis", "Udieresis",
      "aacute", "agrave", "acircumflex", "adieresis", "atilde", "aring", "ccedilla", "eacute",
      "egrave", "ecircumflex", "edieresis", "iacute", "igrave", "icircumflex", "idieresis", "ntilde",
      "oacute", "ograve", "ocircumflex", "odieresis", "otilde", "uacute", "ugrave", "ucircumflex",
      "udieresis", "dagger", "degree", "cent", "sterling", "section", "bullet", "paragraph",
      "germandbls", "registered", "copyright", "trademark", "acute", "dieresis", "notequal", "AE",
      "Oslash", "infinity", "plusminus", "lessequal", "greaterequal", "yen", "mu", "partialdiff",
      "summation", "product", "pi", "integral", "ordfeminine", "ordmasculine", "Omega", "ae",
      "oslash", "questiondown", "exclamdown", "logicalnot", "radical", "florin", "approxequal",
      "Delta", "guillemotleft", "guillemotright", "ellipsis", "nonbreakingspace", "Agrave", "Atilde",
      "Otilde", "OE", "oe", "endash", "emdash", "quotedblleft", "quotedblright", "quoteleft",
      "quoteright", "divide", "lozenge", "ydieresis", "Ydieresis", "fraction", "currency",
      "guilsinglleft", "guilsinglright", "fi", "fl", "daggerdbl", "periodcentered", "quotesinglbase",
      "quotedblbase", "perthousand", "Acircumflex", "Ecircumflex", "Aacute", "Edieresis", "Egrave",
      "Iacute", "Icircumflex", "Idieresis", "Igrave", "Oacute", "Ocircumflex", "apple", "Ograve",
      "Uacute", "Ucircumflex", "Ugrave", "dotlessi", "circumflex", "tilde", "macron", "breve",
      "dotaccent", "ring", "cedilla", "hungarumlaut", "ogonek", "caron", "Lslash", "lslash", "Scaron",
      "scaron", "Zcaron", "zcaron", "brokenbar", "Eth", "eth", "Yacute", "yacute", "Thorn", "thorn",
      "minus", "multiply", "onesuperior", "twosuperior", "threesuperior", "onehalf", "onequarter",
      "threequarters", "franc", "Gbreve", "gbreve", "Idotaccent", "Scedilla", "scedilla", "Cacute",
      "cacute", "Ccaron", "ccaron", "dcroat"};
  return index >= 0 && index < 258 ? kNames[index] : nullptr;
}
