// CID-keyed CFF writer. Parts are built in memory in the order they are written, each with its
// size known, so that the Top DICT and FDArray offsets (fixed 5-byte integers) are computed in
// one pass; then the parts are copied once into one block.
#include "ipd/iptype1ccid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "global/kvoError.h"
#include "global/kvoGeom.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcidfont.h"
#include "ipd/ipcompress.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfstream.h"
#include "ipd/iprawfont.h"
#include "ipd/ipsettings.h"
#include "ipd/iptruetype.h"
#include "ipd/iptype1.h"
#include "ipd/iptype1cfile.h"

namespace {

using Bytes = std::string;

void card16(Bytes& b, uint32_t v) {
  b += static_cast<char>(v >> 8 & 0xFF);
  b += static_cast<char>(v & 0xFF);
}

void putN(Bytes& b, uint32_t v, int size) {
  for (int i = size - 1; i >= 0; i--) b += static_cast<char>(v >> (8 * i) & 0xFF);
}

// DICT integer: 28 + 16 bits inside -32768..32767, else 29 + 32 bits.
void dictInt(Bytes& b, int64_t v) {
  if (v >= -32768 && v <= 32767) {
    b += static_cast<char>(28);
    card16(b, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(v))));
  } else {
    b += static_cast<char>(29);
    putN(b, static_cast<uint32_t>(static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX))), 4);
  }
}

// DICT offset: always 29 + 32 bits.
void dictOffset(Bytes& b, uint32_t v) {
  b += static_cast<char>(29);
  putN(b, v, 4);
}

// DICT real from the "%g" text, in nibbles.
void dictReal(Bytes& b, double v) {
  char text[64];
  snprintf(text, sizeof text, "%g", v);
  std::vector<int> nibs;
  for (const char* c = text; *c; c++) {
    if (*c >= '0' && *c <= '9') nibs.push_back(*c - '0');
    else if (*c == '.') nibs.push_back(0xa);
    else if (*c == 'e' || *c == 'E') {
      if (c[1] == '-') nibs.push_back(0xc), c++;
      else nibs.push_back(0xb);
    } else if (*c == '-') nibs.push_back(0xe);
  }
  nibs.push_back(0xf);
  if (nibs.size() % 2) nibs.push_back(0xf);
  b += static_cast<char>(30);
  for (size_t i = 0; i < nibs.size(); i += 2) b += static_cast<char>(nibs[i] << 4 | nibs[i + 1]);
}

void op(Bytes& b, int code) {
  if (code >= 1200) {
    b += static_cast<char>(12);
    b += static_cast<char>(code - 1200);
  } else {
    b += static_cast<char>(code);
  }
}

// The smallest offSize that holds v.
int offSizeFor(uint64_t v) { return v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFF ? 3 : 4; }

// An INDEX of the items; offSize at least `wanted` and large enough for the data.
Bytes makeIndex(const std::vector<const Bytes*>& items, int wanted) {
  Bytes b;
  if (items.empty()) return Bytes(2, '\0');
  uint64_t total = 1;
  for (const Bytes* it : items) total += it->size();
  const int offSize = std::max(std::clamp(wanted, 1, 4), offSizeFor(total));
  card16(b, static_cast<uint32_t>(items.size()));
  b += static_cast<char>(offSize);
  uint32_t off = 1;
  putN(b, off, offSize);
  for (const Bytes* it : items) putN(b, off += static_cast<uint32_t>(it->size()), offSize);
  for (const Bytes* it : items) b += *it;
  return b;
}

Bytes makeIndex(const std::vector<Bytes>& items, int wanted) {
  std::vector<const Bytes*> p;
  for (const Bytes& s : items) p.push_back(&s);
  return makeIndex(p, wanted);
}

// The size of a DICT real as the offsets reckon it: half the "%g" text plus 2.
size_t realSize(double v) {
  Bytes b;
  dictReal(b, v);
  return b.size();
}

// A Private DICT for the source's Private dictionary (Subrs pointing right behind it).
Bytes makePrivate(const CFFDict& src, bool hasSubrs, int32_t defaultWidth) {
  Bytes b;
  static const struct {
    const char* key;
    int code;
  } kBlues[] = {{"BlueValues", 6}, {"OtherBlues", 7}, {"FamilyBlues", 8}, {"FamilyOtherBlues", 9}};
  for (const auto& k : kBlues) {
    const CFFDictValue* e = src.find(k.key);
    if (!e) continue;
    int64_t prev = 0;
    for (double d : e->values) {
      const int64_t x = static_cast<int64_t>(std::llround(d));
      dictInt(b, x - prev);
      prev = x;
    }
    op(b, k.code);
  }
  if (const CFFDictValue* e = src.find("StdHW"); e && !e->values.empty()) dictReal(b, e->values[0]), op(b, 10);
  if (const CFFDictValue* e = src.find("StdVW"); e && !e->values.empty()) dictReal(b, e->values[0]), op(b, 11);
  const bool hasDW = src.has("defaultWidthX"), hasNW = src.has("nominalWidthX");
  const double dw = defaultWidth >= 0 ? defaultWidth : src.number("defaultWidthX", 0);
  const double nw = src.number("nominalWidthX", 0);
  if (hasSubrs) {
    const size_t length = b.size() + 6 + (hasDW ? realSize(dw) + 1 : 0) + (hasNW ? realSize(nw) + 1 : 0);
    dictOffset(b, static_cast<uint32_t>(length));
    op(b, 19);
  }
  if (hasDW) dictReal(b, dw), op(b, 20);
  if (hasNW) dictReal(b, nw), op(b, 21);
  return b;
}

bool isCIDKeyed(const CFFFontRecord* src) { return src->top.has("Registry") || src->top.has("FDArray"); }

int32_t glyphOfCID(const CFFFontRecord* src, int32_t cid) {
  for (size_t g = 0; g < src->charset.size(); g++)
    if (src->charset[g] == cid) return static_cast<int32_t>(g);
  return -1;
}

bool isStandardFontName(const char* name) {
  static const char* const kNames[] = {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
                                       "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
                                       "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic",
                                       "Symbol", "ZapfDingbats"};
  for (const char* n : kNames)
    if (name && strcmp(name, n) == 0) return true;
  return false;
}

}  // namespace

void ipFontFreeCIDMap(IPCIDMapEntry* map) { delete[] map; }

IPCIDMapEntry* ipFontBuildCIDMap(IPFont* font, RawFontStruct* raw, CFFFontRecord* src, int32_t* outCount, IPDoc* doc,
                                 const uint16_t* codes, int32_t codeCount) {
  if (outCount) *outCount = 0;
  if (!font || !src || !outCount) return IP_ERR(KVO_ERR_INVALID_ARG, "ipFontBuildCIDMap"), nullptr;
  const bool override = src->defaultWidth >= 0;
  const bool type1 = ipType1cIsType1Kind(font);
  const bool cidKeyed = isCIDKeyed(src);
  // 1. The codes.
  std::vector<uint16_t> list;
  bool wholeFile = false;
  if (codes) {
    list.assign(codes, codes + std::max(codeCount, 0));
  } else if (!override) {
    int32_t n = 0;
    uint16_t* mapped = raw ? ipFontEditGetTrueTypeMappableChars(font, raw, &n) : nullptr;
    if (mapped) list.assign(mapped, mapped + n);
    free(mapped);
    wholeFile = true;
  } else if (cidKeyed) {
    for (size_t g = 1; g < src->charset.size(); g++)
      if (src->charset[g] >= 0 && src->charset[g] <= 0xFFFF) list.push_back(static_cast<uint16_t>(src->charset[g]));
  } else {
    int32_t n = 0;
    uint16_t* mapped = ipFontGetMappableChars(font, &n);
    if (mapped) list.assign(mapped, mapped + n);
    free(mapped);
  }
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  std::vector<IPCIDMapEntry> map;
  const size_t glyphs = src->charStrings.items.size();
  // 3. Entry 0: .notdef.
  if (list.empty() || list[0] != 0) {
    int32_t w = static_cast<int32_t>(std::lround(ipFontGetWidth(font, 0)));
    if (wholeFile && raw) w = static_cast<int32_t>(std::lround(ipTTAdvance(&raw->tt, 0)));
    map.push_back(IPCIDMapEntry{0, glyphs ? src->charStrings.items[0] : Bytes(), w, 0});
  }
  const char* base = font->fontDict ? ipdm::probeName(font->fontDict, "BaseFont") : nullptr;
  // 4. One entry per code.
  for (uint16_t c : list) {
    IPCIDMapEntry e{c, Bytes(), 0, 0};
    if (!wholeFile) {
      if (cidKeyed) {
        const int32_t g = glyphOfCID(src, c);
        if (g < 0) {
          if (c < 32) continue;
          if (isStandardFontName(base) && ipGetPDFAMode() != 0)
            IP_ERRF(KVO_ERR_NOT_EXIST,
                    "Unable to save to PDF/A. The base13 font %s does not contain the characters required to draw all "
                    "the characters in the PDF",
                    base);
          else
            IP_ERR(KVO_ERR_NOT_EXIST, "unable to get FDSelect index for type1 font subset");
          return nullptr;
        }
        e.glyph = g;
        e.charString = src->charStrings.items[static_cast<size_t>(g)];
      } else if (type1 || raw) {
        size_t n = 0;
        uint8_t* cs = ipFontGlyphCharString(font, c, raw ? raw : font->rawFont, &n);
        if (cs) e.charString.assign(reinterpret_cast<const char*>(cs), n);
        free(cs);
        kvoClearError();
      }
      e.width = static_cast<int32_t>(std::lround(ipFontGetWidth(font, c)));
    } else {
      const int32_t g = ipTTCmapLookup(&raw->tt, c);
      if (g <= 0 || static_cast<size_t>(g) >= glyphs) continue;
      e.glyph = g;
      e.charString = src->charStrings.items[static_cast<size_t>(g)];
      e.width = static_cast<int32_t>(std::lround(ipTTAdvance(&raw->tt, g)));
    }
    map.push_back(std::move(e));
  }
  if (map.size() > 1 && map.back().cid == 0) map.pop_back();
  IPCIDMapEntry* out = new (std::nothrow) IPCIDMapEntry[map.size()];
  if (!out) return IP_ERR(KVO_ERR_MEMORY, "ipFontWriteCIDFontBuffer charmap buffer"), nullptr;
  for (size_t i = 0; i < map.size(); i++) out[i] = std::move(map[i]);
  *outCount = static_cast<int32_t>(map.size());
  return out;
}

uint8_t* ipFontWriteCIDFontBuffer(IPDoc* doc, IPFont* font, CFFFontRecord* src, size_t* size, const char* path,
                                  IPDict* cidFont, const uint16_t* codes, int32_t count) {
  if (size) *size = 0;
  if (!font || !src || !size) return IP_ERR(KVO_ERR_INVALID_ARG, "ipFontWriteCIDFontBuffer"), nullptr;
  (void)path;  // the raw font of a font file already holds its cmap and hmtx
  int32_t n = 0;
  IPCIDMapEntry* map = ipFontBuildCIDMap(font, font->rawFont, src, &n, doc, codes, count);
  if (!map) return nullptr;
  struct Guard {
    IPCIDMapEntry* m;
    ~Guard() { ipFontFreeCIDMap(m); }
  } guard{map};
  const bool subset = codes != nullptr;
  // 3. Widths of the descendant.
  if (src->defaultWidth < 0 && cidFont) {
    const int32_t last = map[n - 1].cid;
    if (last == 0) return IP_ERR(KVO_ERR_TYPE_CHECK, "unable to generate font widths"), nullptr;
    std::vector<int32_t> widths(static_cast<size_t>(last) + 1, 0);
    for (int32_t i = 0; i < n; i++) widths[map[i].cid] = map[i].width;
    if (ipCIDFontWriteWidths(doc, cidFont, widths.data(), last + 1, 1000)) return nullptr;
  }
  // 4. CharStrings.
  std::vector<const Bytes*> cs;
  for (int32_t i = 0; i < n; i++) {
    if (map[i].charString.empty()) return IP_ERR(KVO_ERR_TYPE_CHECK, "Unable to parse font"), nullptr;
    cs.push_back(&map[i].charString);
  }
  const Bytes charStrings = makeIndex(cs, src->charStrings.offSize);
  // 5. charset: runs of consecutive CIDs behind entry 0.
  Bytes charset(1, '\2');
  for (int32_t i = 1; i < n;) {
    int32_t j = i;
    while (j + 1 < n && map[j + 1].cid == map[j].cid + 1) j++;
    card16(charset, map[i].cid);
    card16(charset, static_cast<uint32_t>(j - i));
    i = j + 1;
  }
  // 6. FDSelect: the font DICT of each entry, renumbered in subset mode.
  const size_t fdCount = src->fontDicts.size();
  std::vector<int32_t> fdOf(static_cast<size_t>(n), 0);
  std::vector<int32_t> kept;  // source font DICTs written, in order
  for (CFFFontDictEntry& fd : src->fontDicts) fd.used = 0, fd.newIndex = -1;
  if (fdCount < 2) {
    if (fdCount == 1) src->fontDicts[0].used = 1, src->fontDicts[0].newIndex = 0;
    kept.push_back(0);
  } else {
    for (int32_t i = 0; i < n; i++) {
      const int32_t g = map[i].glyph;
      int32_t fd = 0;
      if (!(g == 0 && i > 0) && g >= 0 && static_cast<size_t>(g) < src->fdSelect.size()) fd = src->fdSelect[g];
      if (fd < 0 || static_cast<size_t>(fd) >= fdCount) fd = 0;
      fdOf[static_cast<size_t>(i)] = fd;
      src->fontDicts[static_cast<size_t>(fd)].used = 1;
    }
    int32_t next = 0;
    for (size_t k = 0; k < fdCount; k++) {
      if (subset && !src->fontDicts[k].used) continue;
      src->fontDicts[k].newIndex = next++;
      kept.push_back(static_cast<int32_t>(k));
    }
    for (int32_t& fd : fdOf) fd = src->fontDicts[static_cast<size_t>(fd)].newIndex;
  }
  Bytes fdSelect(1, '\3');
  {
    std::vector<std::pair<int32_t, int32_t>> ranges;
    for (int32_t i = 0; i < n; i++)
      if (i == 0 || fdOf[static_cast<size_t>(i)] != fdOf[static_cast<size_t>(i) - 1]) ranges.push_back({i, fdOf[static_cast<size_t>(i)]});
    card16(fdSelect, static_cast<uint32_t>(ranges.size()));
    for (auto& r : ranges) {
      card16(fdSelect, static_cast<uint32_t>(r.first));
      fdSelect += static_cast<char>(r.second);
    }
    card16(fdSelect, static_cast<uint32_t>(n));
  }
  // 7. Header, Name, String, Global Subr INDEXes, Private DICTs and local subroutines.
  Bytes header{'\1', '\0', '\4', static_cast<char>(std::clamp(src->headerOffSize, 1, 4))};
  const char* base = font->fontDict ? ipdm::probeName(font->fontDict, "BaseFont") : nullptr;
  const Bytes nameIndex = makeIndex(std::vector<Bytes>{Bytes(base ? base : "Font")}, src->nameOffSize);
  const bool hasNotice = src->top.has("Notice");
  std::vector<Bytes> strings{"Adobe", "Identity"};
  if (hasNotice) {
    const char* notice = ipType1cRecordString(src, static_cast<int32_t>(src->top.number("Notice", -1)));
    strings.push_back(notice ? notice : "");
  }
  const Bytes stringIndex = makeIndex(strings, src->stringOffSize);
  const Bytes gsubrIndex = makeIndex(src->gsubrs.items, src->gsubrs.offSize);
  std::vector<Bytes> privates, locals;
  for (int32_t k : kept) {
    const size_t i = static_cast<size_t>(k);
    const CFFDict empty;
    const CFFDict& pd = i < src->privates.size() ? src->privates[i] : empty;
    privates.push_back(makePrivate(pd, pd.has("Subrs"), src->defaultWidth));
    locals.push_back(i < src->localSubrs.size() ? makeIndex(src->localSubrs[i].items, src->localSubrs[i].offSize)
                                                  : Bytes(2, '\0'));
  }
  if (kept.empty()) return IP_ERR(KVO_ERR_NOT_EXIST, "No Font| Dicts outputted for createFDArrayIndex"), nullptr;
  // Top DICT without the four offsets, to size its INDEX.
  Bytes top;
  dictInt(top, 391), dictInt(top, 392), dictInt(top, 0), op(top, 1230);
  dictInt(top, n), op(top, 1234);
  if (hasNotice) dictInt(top, 393), op(top, 1);
  {
    const CFFDictValue* bbox = src->top.find("FontBBox");
    for (int i = 0; i < 4; i++) dictReal(top, bbox && bbox->values.size() > static_cast<size_t>(i) ? bbox->values[static_cast<size_t>(i)] : 0);
    op(top, 5);
    const CFFDictValue* fm = src->top.find("FontMatrix");
    const bool own = std::fabs(src->scale - 1.0) <= 0.0005 && fm && fm->values.size() >= 6;
    for (int i = 0; i < 6; i++) {
      const double x = own ? fm->values[static_cast<size_t>(i)] : (i == 0 || i == 3 ? 0.001 : 0);
      if (x == 0) dictInt(top, 0);
      else dictReal(top, x);
    }
    op(top, 1207);
  }
  const size_t topData = top.size() + 26;
  const int topOffSize = std::max(std::clamp(src->topOffSize, 1, 4), offSizeFor(topData + 1));
  const size_t topIndexSize = 3 + 2 * static_cast<size_t>(topOffSize) + topData;
  const size_t charsetAt = header.size() + nameIndex.size() + topIndexSize + stringIndex.size() + gsubrIndex.size();
  const size_t fdSelectAt = charsetAt + charset.size();
  const size_t charStringsAt = fdSelectAt + fdSelect.size();
  const size_t fdArrayAt = charStringsAt + charStrings.size();
  const size_t fdArraySize = 13 * kept.size() + 5;
  dictOffset(top, static_cast<uint32_t>(charsetAt)), op(top, 15);
  dictOffset(top, static_cast<uint32_t>(charStringsAt)), op(top, 17);
  dictOffset(top, static_cast<uint32_t>(fdSelectAt)), op(top, 1237);
  dictOffset(top, static_cast<uint32_t>(fdArrayAt)), op(top, 1236);
  Bytes topIndex;
  card16(topIndex, 1);
  topIndex += static_cast<char>(topOffSize);
  putN(topIndex, 1, topOffSize);
  putN(topIndex, static_cast<uint32_t>(top.size() + 1), topOffSize);
  topIndex += top;
  // FDArray: Private size and offset of each kept font DICT.
  std::vector<Bytes> fontDicts;
  size_t privateAt = fdArrayAt + fdArraySize;
  for (size_t k = 0; k < kept.size(); k++) {
    Bytes fd;
    dictOffset(fd, static_cast<uint32_t>(privates[k].size()));
    dictOffset(fd, static_cast<uint32_t>(privateAt));
    op(fd, 18);
    fontDicts.push_back(fd);
    privateAt += privates[k].size() + locals[k].size();
  }
  const Bytes fdArray = makeIndex(fontDicts, 2);
  // 9. One block.
  std::vector<const Bytes*> parts{&header, &nameIndex, &topIndex, &stringIndex, &gsubrIndex, &charset, &fdSelect,
                                  &charStrings, &fdArray};
  for (size_t k = 0; k < kept.size(); k++) parts.push_back(&privates[k]), parts.push_back(&locals[k]);
  size_t total = 0;
  for (const Bytes* p : parts) total += p->size();
  uint8_t* out = static_cast<uint8_t*>(kvoMalloc(total ? total : 1, "ipFontWriteCIDFontBuffer"));
  if (!out) return nullptr;
  size_t at = 0;
  for (const Bytes* p : parts) {
    memcpy(out + at, p->data(), p->size());
    at += p->size();
  }
  *size = total;
  return out;
}

IPStream* ipFontConvertToType1CID(IPDoc* doc, IPFont* font, IPStream* source, const char* path, IPDict* cidFont,
                                  KVORect* box, float* scale, const uint16_t* codes, int32_t count,
                                  int32_t defaultWidth) {
  if (!doc || !font || !source) return IP_ERR(KVO_ERR_INVALID_ARG, "ipFontConvertToType1CID"), nullptr;
  CFFFontRecord* src = ipType1cLoadFontFile(doc, source, font);
  if (!src) {
    if (!kvoErrorCode()) IP_ERR(KVO_ERR_PARSE, "Cannot parse font file");
    return nullptr;
  }
  src->defaultWidth = defaultWidth;
  size_t size = 0;
  uint8_t* buffer = ipFontWriteCIDFontBuffer(doc, font, src, &size, path, cidFont, codes, count);
  if (buffer && box) {
    const CFFDictValue* bbox = src->top.find("FontBBox");
    if (bbox && bbox->values.size() >= 4)
      *box = KVORect{static_cast<float>(bbox->values[3]), static_cast<float>(bbox->values[0]),
                     static_cast<float>(bbox->values[1]), static_cast<float>(bbox->values[2])};
  }
  if (buffer && scale && !isCIDKeyed(src)) *scale = src->scale;
  ipType1cFreeFontFile(src);
  if (!buffer) return nullptr;
  char tmp[512] = {0};
  IPStream* stream = ipCompressData(doc, buffer, size, tmp, nullptr, "ipFontConvertToType1CID");
  free(buffer);
  if (!stream) return nullptr;
  if (tmp[0]) ipDocAddTempFile(doc, tmp);
  IPObj v;
  ipdm::put(stream->dict, "Subtype", ipObjSetName("CIDFontType0C", &v));
  return stream;
}
