// TrueType subset font programs.
#include "ipd/ipttsubset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "global/file.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/iperror.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontsubset.h"
#include "ipd/ipfreetype.h"
#include "ipd/ipfreetypeoutline.h"
#include "ipd/iprawfont.h"
#include "ipd/iptruetype.h"
#include "ipd/ipttoutline.h"

namespace {

// Cuts a TrueType program down to the glyphs of the given codes and writes the result as a new
// font file. ipTrueTypeFontLoadSubSetRf drives it on a shallow copy of the raw font: glyph entries
// are collected and renumbered first, then turned into the copy's own loca, code table and
// metrics, from which the table writers fill one buffer per slot. The directory comes after the
// tables, because it needs their lengths and checksums, and the file is written last. A slot
// number indexes tags, buffers and lengths alike and sets the order of the tables in the file.
// Until its own tables are in place, the copy borrows those of the source, which decides what may
// be freed.
enum Slot { kDir = 0, kCmap, kCvt, kFpgm, kGlyf, kHead, kHhea, kHmtx, kLoca, kMaxp, kName, kOS2, kPost, kPrep };
const char* const kSlotTags[IP_FONTFILE_SLOTS] = {"",     "cmap", "cvt ", "fpgm", "glyf", "head", "hhea",
                                                  "hmtx", "loca", "maxp", "name", "OS/2", "post", "prep"};

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// Keeps the low 16 bits, so callers may pass a negative value cast to unsigned: -3 is stored as FF
// FD.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v >> 16);
  put16(p + 2, v);
}
// Big-endian values appended to a buffer.
int append16(KVOBuffer* b, uint32_t v) {
  uint8_t bytes[2];
  put16(bytes, v);
  return kvoBufferAppend(b, bytes, 2);
}
int append32(KVOBuffer* b, uint32_t v) {
  uint8_t bytes[4];
  put32(bytes, v);
  return kvoBufferAppend(b, bytes, 4);
}

// The code already recorded by the failing call wins over the fallback, so a stale error left by
// an earlier lookup would be reported here.
int errOr(int fallback) { return kvoErrorCode() ? kvoErrorCode() : fallback; }

// Bytes of glyph g in the program, or {null, 0} for an empty glyph; 19 for a glyph outside.
int glyphBytes(const TrueTypeTables* tt, int32_t g, const uint8_t** data, uint32_t* length) {
  *data = nullptr;
  *length = 0;
  if (g < 0 || g >= tt->numGlyphs) {
    IP_ERR(KVO_ERR_RANGE, "local table index out of range");
    return KVO_ERR_RANGE;
  }
  // In the source tables loca gives a slot in glyphOffsets and glyphLengths, not a byte offset.
  // Glyph 0 is tied to slot 0 without a lookup.
  int32_t slot = g == 0 ? 0 : tt->loca[g];
  if (slot < 0 || slot >= tt->slotCount) return 0;
  uint32_t off = tt->glyphOffsets[slot], len = tt->glyphLengths[slot];
  // Comparing len with what is left after off avoids the overflow that off + len could have. A
  // glyph reaching past the data counts as empty, not as an error.
  if (len == 0 || off >= tt->dataLength || len > tt->dataLength - off) return 0;
  *data = tt->data + off;
  *length = len;
  return 0;
}

// Collects the entries of the subset while compound glyphs are followed. The entries hold plain
// pointers to glyph bytes, so whoever abandons the builder must free each data itself.
struct Builder {
  IPFont* font;
  RawFontStruct* copy;
  const TrueTypeTables* tt;
  int convertCodes;
  IPSubsetFontData* entry;
  std::vector<GlyphSubsetData> entries;

  bool wholeFont() const { return entry && entry->wholeFont; }

  // Appends one entry and, for a compound glyph, the entries of its components after it. The key
  // is the character code, or for a component its glyph index in the source. A failure leaves the
  // entries added so far to the caller.
  int addGlyph(int32_t key, int32_t glyph, bool component, int depth) {
    GlyphSubsetData e{};
    e.key = key;
    e.isComponent = component ? 1 : 0;
    if (glyph >= 0 && glyph < tt->numGlyphs && tt->hMetrics) {
      e.advance = tt->hMetrics[2 * glyph];
      e.lsb = tt->hMetrics[2 * glyph + 1];
    }
    const uint8_t* bytes;
    uint32_t length;
    if (int rc = glyphBytes(tt, glyph, &bytes, &length)) return rc;
    if (bytes) {
      // The entry owns a copy of the bytes, since component indexes inside it are rewritten later
      // and the source program must stay as it is.
      e.data = static_cast<uint8_t*>(kvoMalloc(length, "ipLoadSubSettedCharStrings .notdef"));
      if (!e.data) return errOr(KVO_ERR_MEMORY);
      memcpy(e.data, bytes, length);
      e.length = static_cast<int32_t>(length);
    }
    const size_t at = entries.size();
    entries.push_back(e);
    // A glyph starts with a 10-byte header whose first value is the signed contour count; compound
    // glyphs have a negative one.
    const int16_t contours = length >= 10 ? static_cast<int16_t>(be16(bytes)) : 0;
    // The depth limit ends the recursion when components refer to each other in a circle. Entry 0
    // is added with depth 16, so its components are not followed.
    if (bytes && contours < 1 && (key > 32 || (convertCodes && wholeFont())) && depth < 16)
      return addComponents(at, depth);
    return 0;
  }

  int addComponents(size_t at, int depth) {
    // The components of the entry's compound glyph, each an entry of its own.
    size_t pos = 10;
    // Bounds the walk at 25 components, whatever the flags in the data say.
    for (int n = 0; n < 25; n++) {
      // The reference is taken anew in each round because addGlyph below appends to entries and
      // may move them. After that call only the local flags, glyph and pos are used.
      GlyphSubsetData& e = entries[at];
      if (pos + 4 > static_cast<size_t>(e.length)) break;
      const uint16_t flags = be16(e.data + pos);
      const int32_t glyph = be16(e.data + pos + 2);
      e.components[e.componentCount].glyph = glyph;
      // Remembers where the glyph index stands in the data, so that it can be overwritten once the
      // new numbering is known. For the first component this is byte 12.
      e.components[e.componentCount].position = static_cast<int32_t>(pos + 2);
      e.componentCount++;
      if (int rc = addGlyph(glyph, glyph, true, depth + 1)) return rc;
      if (!(flags & 0x20)) break;  // MORE_COMPONENTS
      // Steps over flags and glyph index (4 bytes) and the arguments, two words or two bytes. With
      // flags 0x21 the step is 8, so the second component starts at byte 18; a scale, an x and y
      // scale or a 2x2 matrix adds 2, 4 or 8.
      pos += 4 + ((flags & 1) ? 4 : 2);
      if (flags & 0x08) pos += 2;
      else if (flags & 0x40) pos += 4;
      else if (flags & 0x80) pos += 8;
    }
    return 0;
  }
};

void freeEntries(GlyphSubsetData* entries, int32_t count) {
  for (int32_t i = 0; entries && i < count; i++) free(entries[i].data);
  free(entries);
}

// The buffer is created on first use and belongs to file. The result is null when creation fails,
// which callers check.
KVOBuffer* slotBuffer(IPFontFileData* file, int slot) {
  if (!file->buffer[slot]) file->buffer[slot] = kvoBufferCreateX();
  return file->buffer[slot];
}

// Records the length that the directory and the file writer go by: a slot whose length stays 0 is
// left out of both. Returns 0 so that writers can end with it.
int finishSlot(IPFontFileData* file, int slot) {
  file->length[slot] = kvoBufferGetLength(file->buffer[slot]);
  return 0;
}

// A copy of the source table into a fresh slot (empty when the font lacks it).
const uint8_t* sourceTable(const RawFontStruct* copy, const char* tag, uint32_t* length) {
  // The table must lie wholly inside the program data. On null the length is not set, so callers
  // start it at 0.
  const TTTableEntry* t = ipTTFindTable(&copy->tt, tag);
  if (!t || t->offset >= copy->tt.dataLength || t->length > copy->tt.dataLength - t->offset) return nullptr;
  *length = t->length;
  return copy->tt.data + t->offset;
}

// For tables the font cannot do without: a missing one, or one shorter than minLength, is an
// error. minLength must cover the last byte that patch writes; the patch works on the buffer's
// copy, not on the source.
int copyWithPatch(IPFontFileData* file, const RawFontStruct* copy, int slot, size_t minLength,
                  void (*patch)(uint8_t*, const RawFontStruct*)) {
  uint32_t length = 0;
  const uint8_t* src = sourceTable(copy, kSlotTags[slot], &length);
  if (!src || length < minLength) {
    IP_ERRF(KVO_ERR_INVALID_DATA, "Font has no %s table", kSlotTags[slot]);
    return KVO_ERR_INVALID_DATA;
  }
  KVOBuffer* b = slotBuffer(file, slot);
  if (!b || kvoBufferAppend(b, src, length)) return errOr(KVO_ERR_MEMORY);
  patch(kvoBufferGetData(b), copy);
  return finishSlot(file, slot);
}

// Adds the table up as big-endian 32-bit words with wraparound, a short last word filled with
// zeros. The bytes 00 01 00 00 02 give 0x00010000 + 0x02000000 = 0x02010000.
uint32_t checkSum(const uint8_t* p, uint32_t length) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < length; i += 4) {
    uint32_t w = 0;
    for (uint32_t k = 0; k < 4; k++) w = w << 8 | (i + k < length ? p[i + k] : 0);
    sum += w;
  }
  return sum;
}

}  // namespace

// Zeroed memory matters: slotBuffer takes a null buffer as not yet created, and length 0 marks an
// absent table.
IPFontFileData* ipFontFileDataCreate() {
  return static_cast<IPFontFileData*>(kvoCalloc((1) * sizeof(IPFontFileData), "ipFontFileDataCreate"));
}

void ipFontFileDataFree(IPFontFileData* data) {
  if (!data) return;
  for (KVOBuffer*& b : data->buffer) b = kvoBufferFree(b);
  free(data);
}

// Builds the glyph entries of the subset in their final order and hands them to copy. Entry 0 is
// the missing glyph, then come the given values with their components; keys and widths are
// adjusted, entries sorted, repeats removed, and component references rewritten last. On failure
// the collected glyph bytes are freed and copy gets no entries.
int ipLoadSubSettedFontCharStrings(IPFont* font, RawFontStruct* copy, const uint16_t* values, int32_t count,
                                   int32_t* entryCount, int convertCodes, IPSubsetFontData* entry) {
  if (!copy || !copy->data) {
    IP_ERR(KVO_ERR_INVALID_DATA, "Font has no font file stream");
    return KVO_ERR_INVALID_DATA;
  }
  const TrueTypeTables* tt = &copy->tt;
  if (!tt->loca) {
    IP_ERR(KVO_ERR_INVALID_DATA, "Font has no loca table");
    return KVO_ERR_INVALID_DATA;
  }
  if (!tt->glyphOffsets || !tt->glyphLengths) {
    IP_ERR(KVO_ERR_INVALID_DATA, "invalid glyphsParsed pointer");
    return KVO_ERR_INVALID_DATA;
  }
  const char* base = font && font->fontDict ? ipdm::probeName(font->fontDict, "BaseFont") : nullptr;
  char message[160];
  snprintf(message, sizeof message, "Subsetting font %.99s...", base ? base : "");
  Builder b{font, copy, tt, convertCodes, entry, {}};
  auto fail = [&](int rc) {
    for (auto& e : b.entries) free(e.data);
    return rc;
  };
  // Entry 0: the missing glyph.
  if (int rc = b.addGlyph(0, 0, false, 16)) return fail(rc);
  // Here the missing glyph loses its outline but keeps its entry and advance, so glyph 0 still
  // exists and the numbering does not shift.
  if (entry && entry->pdfa && entry->wholeFont && ipFontDefinesVisibleCodeZero(font)) {
    free(b.entries[0].data);
    b.entries[0].data = nullptr;
    b.entries[0].length = 0;
  }
  for (int32_t i = 0; i < count; i++) {
    const uint32_t v = values[i];
    int32_t glyph = copy->kind == IP_RAW_TRUETYPE ? ipTTGlyphForCode(font, copy, v, base)
                                                  : ipTTGlyphForCID(&copy->tt, font, v);
    // A failed lookup is no failure of the subset. Its error is cleared so that errOr does not
    // report it for a later, unrelated problem.
    kvoClearError();
    // Codes without a usable glyph show the missing glyph, so the range error of glyphBytes can
    // come from component references but not from a code.
    if (glyph < 0 || glyph >= tt->numGlyphs) glyph = 0;
    if (int rc = b.addGlyph(static_cast<int32_t>(v), glyph, false, 0)) return fail(rc);
    kvoProgressMessagePercent(ipGetProgress(), 0, message, count, i + 1);
  }
  auto& entries = b.entries;
  // Simple fonts whose code 0 is shown: the widths of the font dictionary.
  if (font && copy->kind == IP_RAW_TRUETYPE && ((count > 0 && values[0] == 0) || (entry && entry->leadingZeroDropped)))
    for (auto& e : entries)
      if (!e.isComponent && e.key >= font->firstChar && e.key <= font->lastChar)
        e.advance = ipFontGetWidth(font, static_cast<uint32_t>(e.key));
  // PDF/A: keys become their Differences codes; duplicates of a changed key are dropped.
  if (font && entry && entry->pdfa && font->hasDifferences && !ipFTHasSymbolCharmap(font)) {
    for (auto& e : entries) {
      if (e.key <= 0 || e.key < font->firstChar) continue;
      const int32_t code = static_cast<int32_t>(ipFTCodeFromUnicode(font, static_cast<uint32_t>(e.key)) & 0xFFFF);
      if (code != e.key) {
        e.key = code;
        e.changed = 1;
      }
    }
    kvoClearError();
    bool dropped = false;
    // An entry whose key changed wins over other characters with that key. If 65 became 66, the
    // entry that held 66 before is marked -1; of two entries changed to the same key the earlier
    // one stays.
    for (size_t i = 0; i < entries.size() && i < 256; i++) {
      if (!entries[i].changed || entries[i].key < 0) continue;
      for (size_t j = 0; j < entries.size(); j++)
        if (j != i && entries[j].key == entries[i].key && !entries[j].isComponent) {
          entries[j].key = -1;
          dropped = true;
        }
    }
    // Removal waits until the marking is done, so that the indexes of the loops above stay valid.
    // The bytes of a dropped entry are freed here, as nothing else refers to them.
    if (dropped) {
      std::vector<GlyphSubsetData> kept;
      for (auto& e : entries) {
        if (e.key == -1) free(e.data);
        else kept.push_back(e);
      }
      entries.swap(kept);
    }
  }
  // Renumbering: by key, components after characters; equal neighbours dropped.
  std::stable_sort(entries.begin() + 1, entries.end(), [](const GlyphSubsetData& a, const GlyphSubsetData& c) {
    if (static_cast<uint32_t>(a.key) != static_cast<uint32_t>(c.key))
      return static_cast<uint32_t>(a.key) < static_cast<uint32_t>(c.key);
    return a.isComponent < c.isComponent;
  });
  std::vector<GlyphSubsetData> kept;
  for (size_t i = 0; i < entries.size(); i++) {
    // Starting at 2 keeps a character with key 0 at index 1 from being dropped as a repeat of the
    // missing glyph. The sort is stable, so of equal entries the one added first stays; a
    // character and a component with the same key both stay.
    if (i >= 2 && entries[i].key == kept.back().key && entries[i].isComponent == kept.back().isComponent) {
      free(entries[i].data);
      continue;
    }
    kept.push_back(entries[i]);
  }
  entries.swap(kept);
  // Component references point at the new glyph indexes.
  for (auto& e : entries)
    for (int32_t c = 0; c < e.componentCount; c++)
      for (size_t k = 0; k < entries.size(); k++)
        if (entries[k].isComponent && entries[k].key == e.components[c].glyph) {
          // Must follow sorting and removal, since k is final only then. If a first component was
          // glyph 500 and its entry now stands at 7, bytes 12 and 13 become 00 07.
          if (e.components[c].position + 2 <= e.length) put16(e.data + e.components[c].position, static_cast<uint32_t>(k));
          break;
        }
  auto* array = static_cast<GlyphSubsetData*>(
      kvoCalloc((entries.size()) * sizeof(GlyphSubsetData), "ipLoadSubSettedFontCharStrings gSData"));
  if (!array) return fail(errOr(KVO_ERR_MEMORY));
  std::copy(entries.begin(), entries.end(), array);
  // The number of entries is also kept in entry 0 itself.
  array[0].count = static_cast<int32_t>(entries.size());
  // From here copy owns the array and the glyph bytes in it; ipTrueTypeSubsetFree releases them.
  copy->subsetGlyphs = array;
  copy->subsetGlyphCount = static_cast<int32_t>(entries.size());
  if (entryCount) *entryCount = copy->subsetGlyphCount;
  return 0;
}

// Gives copy its own loca, code table and metrics from the entries. All three are allocated before
// copy is touched, so after a failure it still points at the source's tables and the caller must
// detach them before freeing it.
int ipLoadSubSetFontCmapTable(RawFontStruct* copy, int32_t largest) {
  TrueTypeTables* tt = &copy->tt;
  const int32_t n = copy->subsetGlyphCount;
  GlyphSubsetData* e = copy->subsetGlyphs;
  auto* loca = static_cast<int32_t*>(kvoCalloc((static_cast<size_t>(n) + 1) * sizeof(int32_t), "ipLoadSubSetFontCmapTable locaTable"));
  // At least 256 entries, so single-byte codes have a place even when the largest key is small.
  const int32_t tableSize = std::max(largest + 1, 256);
  auto* table = static_cast<uint16_t*>(kvoCalloc((static_cast<size_t>(tableSize)) * sizeof(uint16_t), "ipLoadSubSetFontCmapTable cmap Table"));
  auto* metrics = static_cast<float*>(kvoCalloc((2 * static_cast<size_t>(n) + 2) * sizeof(float), "long Metric new table"));
  if (!loca || !table || !metrics) {
    free(loca);
    free(table);
    free(metrics);
    return errOr(KVO_ERR_MEMORY);
  }
  // The source's tables stay with the source.
  int32_t offset = 0;
  for (int32_t i = 0; i < n; i++) {
    // Offsets are the running sum of the lengths: 40, 0 and 26 give 0, 40, 40 and 66. An empty
    // glyph shows as two equal neighbours.
    loca[i] = offset;
    offset += e[i].length;
    metrics[2 * i] = e[i].advance;
    metrics[2 * i + 1] = e[i].lsb;
    // The missing glyph and components get no code; a component is reached through the compound
    // glyphs that name its index.
    if (i == 0 || e[i].isComponent || e[i].key < 0 || e[i].key >= tableSize) continue;
    // Conversion to Unicode can make neighbours equal after repeats were removed. The first of
    // them keeps the code.
    if (i >= 2 && e[i - 1].key == e[i].key && !e[i - 1].isComponent) continue;
    table[e[i].key] = static_cast<uint16_t>(i);
  }
  loca[n] = offset;
  // From now on loca holds byte offsets into the new glyf table instead of slot numbers, so
  // glyphBytes no longer fits this copy. The old pointers are dropped, not freed.
  tt->loca = loca;
  tt->locaCopy = nullptr;
  tt->codeTable = table;
  tt->codeCount = tableSize;
  tt->hMetrics = metrics;
  tt->numGlyphs = n;
  tt->slotCount = n;
  return 0;
}

// Plans the segments of a format 4 cmap: each is a run of consecutive codes with consecutive
// glyphs, so that one delta serves the whole run. Null when memory runs out or there are too many
// segments; the caller frees the plan.
IPFormat4Plan* ipFontFileWriteFormat4Table(const TrueTypeTables* tt, int32_t largest, int encoding, int codeZero) {
  std::vector<uint16_t> start, end, delta;
  const uint32_t shift = encoding == 6 ? 0xF000 : 0;
  // Ends at 0xFFFE after the shift, because 0xFFFF belongs to the closing segment. With the shift
  // of 0xF000 the last code is 0x0FFE.
  const int32_t last = std::min(largest, std::min(tt->codeCount - 1, static_cast<int32_t>(0xFFFE - shift)));
  for (int32_t c = 0; c <= last;) {
    const uint16_t g = tt->codeTable[c];
    // Codes without a glyph end a run and are left out, except code 0 when the caller wants it
    // mapped although its glyph is 0.
    if (g == 0 && !(c == 0 && codeZero)) {
      c++;
      continue;
    }
    int32_t d = c;
    while (d + 1 <= last && tt->codeTable[d + 1] != 0 && tt->codeTable[d + 1] == tt->codeTable[d] + 1) d++;
    start.push_back(static_cast<uint16_t>(c + shift));
    end.push_back(static_cast<uint16_t>(d + shift));
    // The delta is added to a code modulo 65536. Codes 65 to 67 with glyphs 1 to 3 give 1 - 65 =
    // 0xFFC0; shifted to 0xF041 the delta is 0x0FC0.
    delta.push_back(static_cast<uint16_t>((g - (c + shift)) & 0xFFFF));
    c = d + 1;
  }
  // The closing segment maps 0xFFFF to glyph 0.
  start.push_back(0xFFFF);
  end.push_back(0xFFFF);
  delta.push_back(1);
  auto* plan = static_cast<IPFormat4Plan*>(kvoCalloc((1) * sizeof(IPFormat4Plan), "ipFontFileWriteFormat4Table"));
  const size_t n = start.size();
  // The table's length is a 16-bit field: 8000 segments take 16 + 8 * 8000 = 64016 bytes, which
  // still fits.
  if (!plan || n > 8000) {
    free(plan);
    if (n > 8000) IP_ERR(KVO_ERR_RANGE, "ipFontFileWriteFormat4Table");
    return nullptr;
  }
  plan->startCode = static_cast<uint16_t*>(kvoMalloc(n * 2, "ipFontFileWriteFormat4Table startCode"));
  plan->endCode = static_cast<uint16_t*>(kvoMalloc(n * 2, "ipFontFileWriteFormat4Table endCode"));
  plan->idDelta = static_cast<uint16_t*>(kvoMalloc(n * 2, "ipFontFileWriteFormat4Table idRangeDelte"));
  if (!plan->startCode || !plan->endCode || !plan->idDelta) {
    ipFontFileFreeFormat4Table(plan);
    return nullptr;
  }
  std::copy(start.begin(), start.end(), plan->startCode);
  std::copy(end.begin(), end.end(), plan->endCode);
  std::copy(delta.begin(), delta.end(), plan->idDelta);
  plan->segCount = static_cast<uint16_t>(n);
  // 14 bytes of header, 2 of padding and four 16-bit arrays with one value per segment.
  plan->length = static_cast<uint16_t>(16 + 8 * n);
  return plan;
}

void ipFontFileFreeFormat4Table(IPFormat4Plan* plan) {
  if (!plan) return;
  free(plan->startCode);
  free(plan->endCode);
  free(plan->idDelta);
  free(plan);
}

// Writes the planned table in the order the format prescribes: end codes, padding, start codes,
// deltas, range offsets.
int ipFontFileWriteFormat4(const IPFormat4Plan* plan, KVOBuffer* buffer) {
  const uint32_t seg = plan->segCount;
  uint32_t searchRange = 1, entrySelector = 0;
  // Finds the largest power of two not above the segment count. For 5 segments that is 4, so
  // searchRange becomes 8, entrySelector 2 and the range shift 10 - 8 = 2.
  while (searchRange * 2 <= seg) {
    searchRange *= 2;
    entrySelector++;
  }
  searchRange *= 2;
  uint8_t* p = kvoBufferReserve(buffer, plan->length);
  if (!p) return errOr(KVO_ERR_MEMORY);
  // The padding and the range offsets are not written below and rely on this clearing.
  memset(p, 0, plan->length);
  put16(p, 4);
  put16(p + 2, plan->length);
  put16(p + 4, 0);
  put16(p + 6, seg * 2);
  put16(p + 8, searchRange);
  put16(p + 10, entrySelector);
  put16(p + 12, seg * 2 - searchRange);
  uint8_t* q = p + 14;
  for (uint32_t i = 0; i < seg; i++, q += 2) put16(q, plan->endCode[i]);
  q += 2;  // reservedPad
  for (uint32_t i = 0; i < seg; i++, q += 2) put16(q, plan->startCode[i]);
  for (uint32_t i = 0; i < seg; i++, q += 2) put16(q, plan->idDelta[i]);
  // idRangeOffset: all 0 (already cleared).
  return 0;
}

// Writes the cmap table with the subtables that suit the font: a byte table for codes below 256,
// format 4 for Unicode or symbol codes, or both. It needs the code table made by
// ipLoadSubSetFontCmapTable.
int ipFontFileWriteCmap(IPFontFileData* file, const RawFontStruct* copy, int32_t largest, int encoding, int codeZero,
                        int pdfa) {
  IPFormat4Plan* plan = ipFontFileWriteFormat4Table(&copy->tt, largest, encoding, codeZero);
  if (!plan) return errOr(KVO_ERR_MEMORY);
  KVOBuffer* f4 = kvoBufferCreateX();
  KVOBuffer* b = slotBuffer(file, kCmap);
  if (!f4 || !b || ipFontFileWriteFormat4(plan, f4)) {
    ipFontFileFreeFormat4Table(plan);
    kvoBufferFree(f4);
    return errOr(KVO_ERR_MEMORY);
  }
  // Taken before the plan is freed, as the subtable offsets below depend on it.
  const uint32_t len4 = plan->length;
  ipFontFileFreeFormat4Table(plan);
  uint8_t format0[262] = {0};
  put16(format0, 0);
  put16(format0 + 2, 262);
  for (int c = 0; c < 256; c++) {
    const uint16_t g = c < copy->tt.codeCount ? copy->tt.codeTable[c] : 0;
    format0[6 + c] = g < 256 ? static_cast<uint8_t>(g) : 0;  // glyphs above 255 cannot be named here
  }
  std::vector<uint8_t> out;
  auto head = [&](std::initializer_list<uint32_t> records) {  // platform, encoding, offset triples
    out.resize(4 + 8 * (records.size() / 3));
    put16(&out[0], 0);
    put16(&out[2], static_cast<uint32_t>(records.size() / 3));
    size_t i = 4;
    const uint32_t* r = records.begin();
    for (size_t k = 0; k < records.size(); k += 3, i += 8) {
      put16(&out[i], r[k]);
      put16(&out[i + 2], r[k + 1]);
      put32(&out[i + 4], r[k + 2]);
    }
  };
  const uint8_t* sub4 = kvoBufferGetData(f4);
  // PDF/A output gets a single MacRoman byte table, whatever the largest code or the encoding.
  if (pdfa) {
    head({1, 0, 12});
    out.insert(out.end(), format0, format0 + 262);
  } else if (largest >= 256) {
    // With codes above 255 the byte table is left out. Offsets count from the start of the cmap
    // table: 4 bytes of header and two records of 8 make 20.
    head({0, 3, 20, 3, 1, 20 + len4});
    out.insert(out.end(), sub4, sub4 + len4);
    out.insert(out.end(), sub4, sub4 + len4);
  } else if (encoding == 6) {
    head({1, 0, 20, 3, 0, 282});
    out.insert(out.end(), format0, format0 + 262);
    out.insert(out.end(), sub4, sub4 + len4);
  } else {
    // Three records end at byte 28. With a format 4 table of 32 bytes the subtables start at 28,
    // 60 and 322, and must be appended in just that order.
    head({0, 3, 28, 1, 0, 28 + len4, 3, 1, 290 + len4});
    out.insert(out.end(), sub4, sub4 + len4);
    out.insert(out.end(), format0, format0 + 262);
    out.insert(out.end(), sub4, sub4 + len4);
  }
  kvoBufferFree(f4);
  if (out.size() % 4) out.insert(out.end(), 4 - out.size() % 4, 0);
  if (kvoBufferAppend(b, out.data(), out.size())) return errOr(KVO_ERR_MEMORY);
  return finishSlot(file, kCmap);
}

// Writes one entry more than there are glyphs, so that the last glyph has an end. Short entries
// hold half the offset; the choice comes from the same field that ipFontFileWriteHead stores in
// head.
int ipFontFileWriteLoca(IPFontFileData* file, const RawFontStruct* copy) {
  KVOBuffer* b = slotBuffer(file, kLoca);
  if (!b) return errOr(KVO_ERR_MEMORY);
  const int32_t n = copy->tt.numGlyphs;
  for (int32_t i = 0; i <= n; i++) {
    const uint32_t off = static_cast<uint32_t>(copy->tt.loca[i]);
    if (copy->tt.indexToLocFormat ? append32(b, off) : append16(b, off / 2))
      return errOr(KVO_ERR_MEMORY);
  }
  // An odd count of short entries is padded by the file writer, outside the table's length.
  return finishSlot(file, kLoca);
}

int ipFontFileWriteHmtx(IPFontFileData* file, const RawFontStruct* copy) {
  KVOBuffer* b = slotBuffer(file, kHmtx);
  if (!b) return errOr(KVO_ERR_MEMORY);
  const float scale = copy->tt.scale > 0 ? copy->tt.scale : 1.0f;
  // Each glyph gets a full pair of advance and bearing, which matches the metric count that
  // ipFontFileWriteHhea sets.
  for (int32_t i = 0; i < copy->tt.numGlyphs; i++) {
    // Scales the stored metric back to font units and rounds halves up: 500 at a scale of 2.048
    // gives 1024.
    const auto advance = static_cast<int32_t>(std::floor(copy->tt.hMetrics[2 * i] * scale + 0.5f));
    const auto lsb = static_cast<int32_t>(std::floor(copy->tt.hMetrics[2 * i + 1] * scale + 0.5f));
    if (append16(b, static_cast<uint32_t>(advance)) || append16(b, static_cast<uint32_t>(lsb)))
      return errOr(KVO_ERR_MEMORY);
  }
  return finishSlot(file, kHmtx);
}

// Keeps the 32-byte header and marks it as version 3.0, which carries no glyph names; names in the
// source's order would not fit the new numbering. A font without the table is accepted.
int ipFontFileWritePost(IPFontFileData* file, const RawFontStruct* copy) {
  uint32_t length = 0;
  const uint8_t* src = sourceTable(copy, "post", &length);
  if (!src || length < 32) return 0;  // no post table
  KVOBuffer* b = slotBuffer(file, kPost);
  if (!b || kvoBufferAppend(b, src, 32)) return errOr(KVO_ERR_MEMORY);
  put32(kvoBufferGetData(b), 0x00030000);
  return finishSlot(file, kPost);
}

int ipFontFileWriteGlyf(IPFontFileData* file, const RawFontStruct* copy) {
  KVOBuffer* b = slotBuffer(file, kGlyf);
  if (!b) return errOr(KVO_ERR_MEMORY);
  // The outlines follow each other without gaps in entry order, as the offsets in loca were
  // summed.
  for (int32_t i = 0; i < copy->subsetGlyphCount; i++)
    if (copy->subsetGlyphs[i].length &&
        kvoBufferAppend(b, copy->subsetGlyphs[i].data, static_cast<size_t>(copy->subsetGlyphs[i].length)))
      return errOr(KVO_ERR_MEMORY);
  // A glyf without any outline still needs bytes for its readers.
  if (kvoBufferGetLength(b) == 0) append32(b, 0);
  return finishSlot(file, kGlyf);
}

int ipFontFileWriteHhea(IPFontFileData* file, const RawFontStruct* copy) {
  return copyWithPatch(file, copy, kHhea, 36, [](uint8_t* p, const RawFontStruct* c) {
    put16(p + 34, static_cast<uint32_t>(c->tt.numGlyphs));
  });
}

int ipFontFileWriteMaxp(IPFontFileData* file, const RawFontStruct* copy) {
  return copyWithPatch(file, copy, kMaxp, 6,
                       [](uint8_t* p, const RawFontStruct* c) { put16(p + 4, static_cast<uint32_t>(c->tt.numGlyphs)); });
}

int ipFontFileWriteHead(IPFontFileData* file, const RawFontStruct* copy) {
  return copyWithPatch(file, copy, kHead, 54, [](uint8_t* p, const RawFontStruct* c) {
    // The checksum field must be zero while the checksums are taken; ipFontFileWriteDirectory
    // fills it afterwards.
    put32(p + 8, 0);
    put16(p + 50, c->tt.indexToLocFormat);
  });
}

// For optional tables: when the source has none, the slot stays empty and the call still succeeds.
int ipFontFileCopyTable(IPFontFileData* file, const RawFontStruct* copy, const char* tag, int slot) {
  uint32_t length = 0;
  const uint8_t* src = sourceTable(copy, tag, &length);
  if (!src || length == 0) return 0;
  KVOBuffer* b = slotBuffer(file, slot);
  if (!b || kvoBufferAppend(b, src, length)) return errOr(KVO_ERR_MEMORY);
  return finishSlot(file, slot);
}

// Must run after all table writers and before the file is written, since it uses their lengths and
// bytes. It also completes the head table.
int ipFontFileWriteDirectory(IPFontFileData* file) {
  if (!file->buffer[kHead] || file->length[kHead] < 12) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "head table buffer not allocated");
    return KVO_ERR_TYPE_CHECK;
  }
  std::vector<int> slots;
  for (int s = 1; s < IP_FONTFILE_SLOTS; s++)
    if (file->length[s]) slots.push_back(s);
  const uint32_t numTables = static_cast<uint32_t>(slots.size());
  // With 12 tables entrySelector ends at 3, searchRange is 16 * 8 = 128 and the last field 192 -
  // 128 = 64.
  uint32_t entrySelector = 0;
  while ((2u << entrySelector) <= numTables) entrySelector++;
  const uint32_t searchRange = 16u << entrySelector;
  std::vector<uint8_t> dir(12 + 16 * numTables, 0);
  put32(&dir[0], 0x00010000);
  put16(&dir[4], numTables);
  put16(&dir[6], searchRange);
  put16(&dir[8], entrySelector);
  put16(&dir[10], numTables * 16 - searchRange);
  // Offsets in slot order; records sorted by tag.
  std::vector<uint32_t> offsets(IP_FONTFILE_SLOTS, 0);
  uint32_t offset = static_cast<uint32_t>(dir.size());
  for (int s : slots) {
    offsets[s] = offset;
    // Each table is rounded up to four bytes, just as ipFontFileWriteToFile pads it; the two must
    // agree or the offsets point wrong. The directory itself is a multiple of four long.
    offset += (file->length[s] + 3) & ~3u;
  }
  std::vector<int> byTag = slots;
  // Readers may search the records by binary search, so they go by byte value: "OS/2" comes before
  // the lowercase tags, unlike in slot order.
  std::sort(byTag.begin(), byTag.end(), [](int a, int b) { return memcmp(kSlotTags[a], kSlotTags[b], 4) < 0; });
  uint32_t total = 0;
  size_t at = 12;
  for (int s : byTag) {
    const uint32_t sum = checkSum(kvoBufferGetData(file->buffer[s]), file->length[s]);
    total += sum;
    memcpy(&dir[at], kSlotTags[s], 4);
    put32(&dir[at + 4], sum);
    put32(&dir[at + 8], offsets[s]);
    put32(&dir[at + 12], file->length[s]);
    at += 16;
  }
  total += checkSum(dir.data(), static_cast<uint32_t>(dir.size()));
  KVOBuffer* b = slotBuffer(file, kDir);
  if (!b) return errOr(KVO_ERR_MEMORY);
  kvoBufferClear(b);
  if (kvoBufferAppend(b, dir.data(), dir.size())) return errOr(KVO_ERR_MEMORY);
  finishSlot(file, kDir);
  // Makes the sum over the whole file come out as 0xB1B0AFBA. It is stored after head's own record
  // was made, whose checksum is defined with this field as zero.
  put32(kvoBufferGetData(file->buffer[kHead]) + 8, 0xB1B0AFBAu - total);
  return 0;
}

int ipFontFileWriteToFile(IPFontFileData* file, const char* path) {
  FILE* f = kvoFOpen(path, "wb");
  if (!f) return errOr(KVO_ERR_OPEN);
  bool ok = true;
  static const uint8_t zeros[4] = {0, 0, 0, 0};
  for (int s = 0; s < IP_FONTFILE_SLOTS && ok; s++) {
    if (!file->length[s]) continue;
    ok = fwrite(kvoBufferGetData(file->buffer[s]), 1, file->length[s], f) == file->length[s];
    const uint32_t pad = (4 - file->length[s] % 4) % 4;
    if (ok && pad) ok = fwrite(zeros, 1, pad, f) == pad;
  }
  // Buffered bytes may reach the disk only on closing, so a failing fclose counts as a write
  // error.
  if (fclose(f) != 0) ok = false;
  if (!ok) {
    IP_ERRF(KVO_ERR_WRITE, "Write failed on '%s'", path);
    return KVO_ERR_WRITE;
  }
  return 0;
}

// Frees what belongs to the subset: entries, loca, code table, metrics and the struct. The program
// data stays with the source, and the three tables must be the copy's own or null.
void ipTrueTypeSubsetFree(RawFontStruct* copy) {
  if (!copy) return;
  freeEntries(copy->subsetGlyphs, copy->subsetGlyphCount);
  free(copy->tt.loca);
  free(copy->tt.codeTable);
  free(copy->tt.hMetrics);
  free(copy);
}

// Makes the subset and writes it to outputPath. The result belongs to the caller, who frees it
// with ipTrueTypeSubsetFree; it still points into the source's data. On failure the result is null
// and the source is unchanged.
RawFontStruct* ipTrueTypeFontLoadSubSetRf(IPFont* font, RawFontStruct* raw, const uint16_t* values, int32_t count,
                                          const char* outputPath, int32_t* largest, int convertCodes, int* wide,
                                          IPSubsetFontData* entry) {
  if (!raw) {
    IP_ERR(KVO_ERR_INVALID_DATA, "NULL raw font pointer");
    return nullptr;
  }
  if (!values || count <= 0) {
    IP_ERR(KVO_ERR_INVALID_DATA, "NULL char string pointer");
    return nullptr;
  }
  if (raw->kind != IP_RAW_TRUETYPE && raw->kind != IP_RAW_CIDTRUETYPE) {
    IP_ERR(KVO_ERR_INVALID_DATA, "Font has no font file stream");
    return nullptr;
  }
  auto* copy = static_cast<RawFontStruct*>(kvoMalloc(sizeof(RawFontStruct), "ipTrueTypeFontLoadSubSetRf"));
  if (!copy) return nullptr;
  *copy = *raw;
  // Cleared at once, so that freeing the copy after an early failure does not touch entries of the
  // source.
  copy->subsetGlyphs = nullptr;
  copy->subsetGlyphCount = 0;
  // Until the subset's own tables replace them, the copy reads the source's.
  auto detach = [copy] {
    copy->tt.loca = nullptr;
    copy->tt.codeTable = nullptr;
    copy->tt.hMetrics = nullptr;
  };
  int32_t n = 0;
  if (ipLoadSubSettedFontCharStrings(font, copy, values, count, &n, convertCodes, entry)) {
    detach();
    ipTrueTypeSubsetFree(copy);
    return nullptr;
  }
  GlyphSubsetData* e = copy->subsetGlyphs;
  int32_t high = 0;
  // Codes of simple fonts become Unicode values; a CID font's codes are its CIDs and stay.
  if (convertCodes && !(entry && entry->pdfa) && raw->kind == IP_RAW_TRUETYPE) {
    for (int32_t i = 1; i < n; i++) {
      // A zero key stays as it is unless the given codes start with 0.
      if (e[i].key == 0 && values[0] != 0) continue;
      const uint32_t u = ipTTUnicodeForCode(&raw->tt, static_cast<uint32_t>(e[i].key));
      e[i].key = static_cast<int32_t>(u & 0xFFFF);
      if (u >= 256 && wide) *wide = 1;
    }
  }
  for (int32_t i = 0; i < n; i++) high = std::max(high, e[i].key);
  if (largest) *largest = high;
  const int codeZero = entry && entry->codeZero;
  const int encoding = font ? font->encoding : 0;
  IPFontFileData* file = ipFontFileDataCreate();
  int rc = !file ? errOr(KVO_ERR_MEMORY) : ipLoadSubSetFontCmapTable(copy, high);
  // A failure up to this point means that the copy still borrows the source's tables. After it
  // they are its own, and later failures must free them.
  if (rc) detach();
  if (!rc) rc = ipFontFileWriteCmap(file, copy, high, encoding, codeZero, entry && entry->pdfa);
  if (!rc) rc = ipFontFileWriteLoca(file, copy);
  if (!rc) rc = ipFontFileWriteGlyf(file, copy);
  if (!rc) rc = ipFontFileWriteHmtx(file, copy);
  if (!rc) rc = ipFontFileWritePost(file, copy);
  if (!rc) rc = ipFontFileCopyTable(file, copy, "cvt ", kCvt);
  if (!rc) rc = ipFontFileCopyTable(file, copy, "fpgm", kFpgm);
  if (!rc) rc = ipFontFileWriteHhea(file, copy);
  if (!rc) rc = ipFontFileWriteMaxp(file, copy);
  if (!rc) rc = ipFontFileCopyTable(file, copy, "OS/2", kOS2);
  if (!rc) rc = ipFontFileWriteHead(file, copy);
  if (!rc) rc = ipFontFileCopyTable(file, copy, "name", kName);
  if (!rc) rc = ipFontFileCopyTable(file, copy, "prep", kPrep);
  if (!rc) rc = ipFontFileWriteDirectory(file);
  if (!rc) rc = ipFontFileWriteToFile(file, outputPath);
  // The copy keeps no pointer into the table buffers, so they go in both cases.
  ipFontFileDataFree(file);
  if (rc) {
    ipTrueTypeSubsetFree(copy);
    return nullptr;
  }
  return copy;
}
