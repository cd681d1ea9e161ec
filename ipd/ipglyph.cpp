// Glyph names and Unicode values of character codes.
#include "ipd/ipglyph.h"
#include "ipd/ipcontentwriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoInputMap.h"
#include "global/kvoMalloc.h"
#include "ipd/ipfreetypeoutline.h"
#include "ipd/ipsettings.h"
#include "ipd/ipcmap.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/iplimits.h"
#include "ipd/ipfont.h"
#include "ipd/ipfreetype.h"
#include "ipd/ipops.h"
#include "ipd/iprawfont.h"
#include "ipd/iptype1.h"
#include "ipd/iptype1cparse.h"
#include "ipd/ipstdfont.h"
#include "ipd/ipstring.h"
#include "ipd/ipttoutline.h"

namespace {

// A glyph-list entry: its name's offset in kGlyphNames and its Unicode value.
struct GlyphListEntry {
  uint32_t name;
  uint16_t unicode;
};
#include "ipd/ipglyphlist.inc"
#include "ipd/ipencodingnames.inc"

// The ZapfDingbats glyph names ("a1" ...) and the Dingbats characters they show (other fonts
// use such names for glyphs of their own).
struct DingbatEntry {
  char name[6];
  uint16_t unicode;
};
#include "ipd/ipdingbats.inc"

uint32_t dingbatUnicode(const char* name) {
  size_t lo = 0, hi = sizeof kDingbats / sizeof kDingbats[0];
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const int c = strcmp(kDingbats[mid].name, name);
    if (c == 0) return kDingbats[mid].unicode;
    if (c < 0) lo = mid + 1;
    else hi = mid;
  }
  return 0;
}

constexpr size_t kGlyphCount = sizeof kGlyphList / sizeof kGlyphList[0];

const char* glyphListName(size_t i) { return kGlyphNames + kGlyphList[i].name; }

// The entry's place in the glyph list (sorted by name), or kGlyphCount. Text extraction asks
// for every char: a hash of the names, made on first use, answers in one probe.
size_t glyphListFind(const char* name) {
  static const std::unordered_map<std::string_view, uint32_t> byName = [] {
    std::unordered_map<std::string_view, uint32_t> m(kGlyphCount * 2);
    for (size_t i = 0; i < kGlyphCount; i++) m.emplace(glyphListName(i), static_cast<uint32_t>(i));
    return m;
  }();
  if (!name) return kGlyphCount;
  const auto it = byName.find(std::string_view(name));
  return it == byName.end() ? kGlyphCount : it->second;
}

uint32_t hexValue(const char* p, int digits) {
  uint32_t v = 0;
  for (int i = 0; i < digits; i++) {
    const char ch = p[i];
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else return 0xFFFFFFFF;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return v;
}

// The base encoding a name gives, 0xFF for none (an unknown name, or no name).
uint8_t baseOfName(const char* name) {
  const uint8_t e = ipEncodingFromName(name);
  return e == IP_ENC_SPECIFIC ? 0xFF : e;
}

// Unicode of a code in a base encoding, or 0.
uint32_t baseUnicode(uint8_t encoding, uint32_t code) {
  if (code > 255) return 0;
  switch (encoding) {
    case IP_ENC_WINANSI: return kWinAnsi[code];
    case IP_ENC_MACROMAN: return kMacRoman[code];
    case IP_ENC_STANDARD: {
      const char* n = ipStandardEncodingName(static_cast<int>(code));
      return n && strcmp(n, ".notdef") != 0 ? ipGlyphNameToUnicode(n) : 0;
    }
    default: return 0;
  }
}

// The Unicode map of a CID font's character collection ("Registry-Ordering-UCS2").
CMap* collectionMap(IPDoc* doc, IPFont* font) {
  if (font->ucsCMap || !font->descendant) return font->ucsCMap;
  // A font without such a map is asked once, not for each code a reverse search tries.
  if (font->ucsCMapLookedUp == font->descendant) return nullptr;
  font->ucsCMapLookedUp = font->descendant;
  IPDict* info = ipdm::probeDict(font->descendant, "CIDSystemInfo");
  IPObj* reg = info ? ipdm::probe(info, "Registry") : nullptr;
  IPObj* ord = info ? ipdm::probe(info, "Ordering") : nullptr;
  if (!reg || !ord || reg->type != IP_STRING || ord->type != IP_STRING) return nullptr;
  char name[64];
  const int n = snprintf(name, sizeof(name), "%.*s-%.*s-UCS2", static_cast<int>(reg->u.string->length),
                         reinterpret_cast<const char*>(reg->u.string->bytes), static_cast<int>(ord->u.string->length),
                         reinterpret_cast<const char*>(ord->u.string->bytes));
  if (n <= 0 || n >= static_cast<int>(sizeof(name)) || strcmp(name, "Adobe-Identity-UCS2") == 0) return nullptr;
  font->ucsCMap = ipCMapLoadByName(doc, name);
  kvoClearError();
  return font->ucsCMap;
}

int putUnicode(uint32_t u, char16_t* out, int capacity) {
  if (u == 0 || u > 0x10FFFF || capacity <= 0) return 0;
  if (u > 0xFFFF) {
    if (capacity < 2) return 0;
    out[0] = static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
    return 2;
  }
  out[0] = static_cast<char16_t>(u);
  return 1;
}

}  // namespace

uint32_t ipGlyphNameToUnicode(const char* name) {
  if (!name || !*name) return 0;
  if (const size_t at = glyphListFind(name); at < kGlyphCount) return kGlyphList[at].unicode;
  const size_t len = strlen(name);
  if (len == 7 && strncmp(name, "uni", 3) == 0) {
    const uint32_t v = hexValue(name + 3, 4);
    return v == 0xFFFFFFFF ? 0 : v;
  }
  if (len >= 5 && len <= 7 && name[0] == 'u') {
    const uint32_t v = hexValue(name + 1, static_cast<int>(len - 1));
    return v == 0xFFFFFFFF || v > 0x10FFFF ? 0 : v;
  }
  // A suffixed variant ("a.sc", "f_i" is not split) reads as its base name.
  if (const char* dot = strchr(name, '.')) {
    if (dot != name && dot - name < 64) {
      char base[64];
      memcpy(base, name, static_cast<size_t>(dot - name));
      base[dot - name] = 0;
      return ipGlyphNameToUnicode(base);
    }
  }
  return 0;
}

namespace {

// The built-in encoding of a font without a base encoding: the Symbol encoding for a symbolic
// font named "Symbol" (or a subset "+Symbol"), the ZapfDingbats encoding for one whose name
// starts with "Zapf" (or has "+Zapf"), and the same for fonts standing on the Symbol and
// ZapfDingbats metrics, whose programs use those encodings; 0xFF otherwise.
uint8_t symbolicChoice(const IPFont* font) {
  if (font->stdMetrics && font->stdMetrics->lastChar == 254)
    return strcmp(font->stdMetrics->name, "Symbol") == 0 || strcmp(font->stdMetrics->name, "StandardSymL") == 0
               ? IP_ENC_SYMBOL
               : IP_ENC_DINGBATS;
  if (!(font->flags & 4) || !font->fontDict) return 0xFF;
  const char* name = ipdm::probeName(font->fontDict, "BaseFont");
  if (!name) name = ipdm::probeName(font->fontDict, "Name");
  if (!name) return 0xFF;
  if (strcmp(name, "Symbol") == 0 || strstr(name, "+Symbol")) return IP_ENC_SYMBOL;
  if (strncmp(name, "Zapf", 4) == 0 || strstr(name, "+Zapf")) return IP_ENC_DINGBATS;
  return 0xFF;
}

}  // namespace

namespace {

// Calls fn(code, name) for each glyph name a /Differences array gives a code 0-255 (codes
// outside that range are skipped).
template <typename Fn>
void forEachDifference(IPArray* diffs, Fn fn) {
  int32_t code = -1;
  for (int32_t i = 0; i < ipArrayGetCount(diffs); i++) {
    IPObj* v = ipArrayGet(diffs, i);
    if (!v) continue;
    if (v->type == IP_INT) {
      code = v->u.i;
    } else if (v->type == IP_NAME && code >= 0) {
      if (code < 256) fn(code, ipNameGetStr(v->u.name));
      code++;
    }
  }
}

// Sets the glyph names /Differences gives (codes outside 0-255 skipped) and marks their codes.
void applyDifferences(IPFont* font, IPArray* diffs) {
  ipFontNoteCharMapEdit();
  forEachDifference(diffs, [font](int32_t code, const char* name) {
    font->glyphNames[code] = name;
    font->differenceCodes[code >> 5] |= 1u << (code & 31);
    if (!ipGlyphNameToUnicode(name)) font->namesOutsideList = 1;
  });
}

IPArray* differencesOf(const IPFont* font) {
  IPObj* enc = ipdm::probe(font->fontDict, "Encoding");
  return enc && enc->type == IP_DICT ? ipdm::probeArray(enc->u.dict, "Differences") : nullptr;
}

// Whether the font descriptor holds an embedded Type 1 or CFF program (FontFile, FontFile3).
bool embedsNamedProgram(const IPFont* font) {
  IPDict* fd = ipdm::probeDict(font->fontDict, "FontDescriptor");
  if (!fd) return false;
  IPObj* f = ipdm::probe(fd, "FontFile");
  if (!f || f->type != IP_STREAM) f = ipdm::probe(fd, "FontFile3");
  return f && f->type == IP_STREAM && !ipdm::probe(fd, "FontFile2");
}

// A ZapfDingbats font: its encoding, or a name (BaseFont, else Name) with "Dingbats" or "Zapf".
bool isDingbatsFont(const IPFont* font) {
  if (font->encoding == IP_ENC_DINGBATS) return true;
  const char* name = ipdm::probeName(font->fontDict, "BaseFont");
  if (!name) name = ipdm::probeName(font->fontDict, "Name");
  return name && (strstr(name, "Dingbats") || strstr(name, "Zapf"));
}

}  // namespace

void ipFontTakeProgramEncoding(IPFont* font) {
  if (!font || font->programEncoding != 1) return;
  font->programEncoding = 2;
  ipFontNoteCharMapEdit();
  RawFontStruct* raw = ipFontGetRawFont(font);
  const FontProgram* p = raw ? raw->program : nullptr;
  if (!p || raw->substitute || p->cidKeyed || (raw->kind != IP_RAW_TYPE1 && raw->kind != IP_RAW_TYPE1C) ||
      ipFontNumberedNames(raw)) {
    kvoClearError();
    return;  // numbered glyph names keep the renumbering rules
  }
  bool any = false;
  for (int c = 0; c < 256 && !any; c++) any = p->encoding[c] && strcmp(p->encoding[c], ".notdef") != 0;
  if (!any) return;
  KVOChain* arena = font->fontDict && font->fontDict->doc ? font->fontDict->doc->arena : nullptr;
  font->namesOutsideList = 0;
  for (int c = 0; c < 256; c++) {
    const char* n = p->encoding[c];
    if (!n || strcmp(n, ".notdef") == 0) {
      font->glyphNames[c] = nullptr;
      continue;
    }
    // The font's names outlive nothing of the program: listed names point into the glyph list,
    // others are copied into the document's arena.
    const size_t at = glyphListFind(n);
    font->glyphNames[c] = at < kGlyphCount ? glyphListName(at) : (arena ? kvoChainStrdup(arena, n) : nullptr);
    if (!ipGlyphNameToUnicode(n)) font->namesOutsideList = 1;
  }
  font->encoding = IP_ENC_SPECIFIC;
  font->programEncoding = 3;
  memset(font->differenceCodes, 0, sizeof font->differenceCodes);
  applyDifferences(font, differencesOf(font));
}

int ipFontReadEncoding(IPDoc* doc, IPFont* font, int widthsFromElsewhere) {
  (void)doc;
  if (!font || (font->kind & IP_FONT_CID_MASK)) return 0;
  ipFontNoteCharMapEdit();
  IPObj* enc = ipdm::probe(font->fontDict, "Encoding");
  uint8_t base = 0xFF;
  IPArray* diffs = nullptr;
  bool programNames = !enc || (enc->type == IP_NAME && !*ipNameGetStr(enc->u.name));
  bool namedBase = false;
  if (enc && enc->type == IP_NAME) {
    base = baseOfName(ipNameGetStr(enc->u.name));
  } else if (enc && enc->type == IP_DICT) {
    namedBase = ipdm::probeName(enc->u.dict, "BaseEncoding") != nullptr;
    base = baseOfName(ipdm::probeName(enc->u.dict, "BaseEncoding"));
    diffs = ipdm::probeArray(enc->u.dict, "Differences");
    programNames = !ipdm::probe(enc->u.dict, "BaseEncoding");
  }
  // An embedded Type 1 or CFF program without a named base encoding names the codes itself;
  // its encoding is taken when a code first needs a name (ipFontTakeProgramEncoding).
  font->programEncoding = programNames && (font->kind & 0x7E) == IP_FONT_TYPE1 && embedsNamedProgram(font) ? 1 : 0;
  memset(font->differenceCodes, 0, sizeof font->differenceCodes);
  if (base == 0xFF) base = symbolicChoice(font);
  if (base == 0xFF) {
    // Without a named base: symbolic fonts keep their own codes, Type 1 fonts their standard
    // encoding, others read as WinAnsi.
    if ((font->kind & 0x7E) == IP_FONT_TYPE1 && !(font->flags & 4)) base = IP_ENC_STANDARD;
    else if (font->flags & 4) base = IP_ENC_SPECIFIC;
    else base = IP_ENC_WINANSI;
  }
  // The symbol fonts name their codes from the Symbol and ZapfDingbats encodings.
  if (base == IP_ENC_SYMBOL || base == IP_ENC_DINGBATS) {
    const char* names[256];
    ipGetEncodingGlyphNames(names, base);
    for (int c = 0; c < 256; c++) font->glyphNames[c] = names[c];
  }
  font->encoding = base;
  if (base == IP_ENC_STANDARD)
    for (int c = 0; c < 256; c++) {
      const char* n = ipStandardEncodingName(c);
      font->glyphNames[c] = n && strcmp(n, ".notdef") != 0 ? n : nullptr;
    }
  // The Latin base encodings name every code they map.
  if (base == IP_ENC_WINANSI || base == IP_ENC_MACROMAN) {
    const char* const* names = base == IP_ENC_WINANSI ? kWinAnsiNames : kMacRomanNames;
    const uint16_t* unicode = base == IP_ENC_WINANSI ? kWinAnsi : kMacRoman;
    for (int c = 0; c < 256; c++) font->glyphNames[c] = unicode[c] ? names[c] : nullptr;
  }
  // Widths from /Widths bound the codes of base-encoding names: codes from 32 up to FirstChar
  // and above LastChar lose them (names from /Differences stay).
  if (!widthsFromElsewhere && font->hasWidths && !namedBase) {
    for (int c = 32; c < font->firstChar && c < 256; c++) font->glyphNames[c] = nullptr;
    for (int c = font->lastChar + 1; c < 256; c++) font->glyphNames[c] = nullptr;
  }
  applyDifferences(font, diffs);
  // A program already loaded gives its encoding now.
  if (font->programEncoding && font->rawFont) ipFontTakeProgramEncoding(font);
  return 0;
}

int ipFontGetUnicode(IPDoc* doc, IPFont* font, uint32_t code, char16_t* out, int capacity) {
  if (!font || !out || capacity <= 0) return 0;
  if (font->toUnicode) {
    if (int n = ipCMapLookupChain(font->toUnicode, nullptr, out, capacity, code)) return n;
  }
  if (font->kind & IP_FONT_CID_MASK) {
    uint32_t cid = code;
    char16_t mapped = 0;
    if (font->encodingCMap) {
      if (!ipCMapLookupChain(font->encodingCMap, nullptr, &mapped, 1, code)) return 0;
      cid = mapped;
    }
    CMap* ucs = collectionMap(doc, font);
    return ucs ? ipCMapLookupChain(ucs, nullptr, out, capacity, cid) : 0;
  }
  if (code > 255) return 0;
  if (font->programEncoding == 1 && !(font->differenceCodes[code >> 5] & (1u << (code & 31))))
    ipFontTakeProgramEncoding(font);
  if (const char* n = font->glyphNames[code]) {
    if (int k = putUnicode(ipGlyphNameToUnicode(n), out, capacity)) return k;
    if (n[0] == 'a' && isDingbatsFont(font))
      if (int k = putUnicode(dingbatUnicode(n), out, capacity)) return k;
  }
  if (font->encoding == IP_ENC_SPECIFIC || font->encoding == IP_ENC_DINGBATS || ipFontIsSymbolFont(font, nullptr)) {
    // Symbol fonts whose glyph names say nothing stand for their codes (their glyphs often sit
    // at F0xx in the program); the code itself is the best guess.
    const uint32_t c = code >= 0x20 ? code : 0;
    return putUnicode(c, out, capacity);
  }
  return putUnicode(baseUnicode(font->encoding, code), out, capacity);
}

uint32_t ipEncodingUnicode(uint8_t encoding, uint32_t code) { return baseUnicode(encoding, code); }

int ipMacRomanCodeOfUnicode(uint32_t unicode) {
  if (unicode == 0) return 0;
  for (int c = 1; c < 256; c++)
    if (kMacRoman[c] == unicode) return c;
  return 0;
}

// ---- the standard single-byte encodings ----

namespace {

// PDFDocEncoding's glyphs where they differ from WinAnsiEncoding's.
const char* const kPDFDocLow[8] = {"breve", "caron", "circumflex", "dotaccent", "hungarumlaut", "ogonek", "ring",
                                   "tilde"};
const char* const kPDFDocHigh[31] = {"bullet", "dagger", "daggerdbl", "ellipsis", "emdash", "endash", "florin",
                                     "fraction", "guilsinglleft", "guilsinglright", "minus", "perthousand",
                                     "quotedblbase", "quotedblleft", "quotedblright", "quoteleft", "quoteright",
                                     "quotesinglbase", "trademark", "fi", "fl", "Lslash", "OE", "Scaron",
                                     "Ydieresis", "Zcaron", "dotlessi", "lslash", "oe", "scaron", "zcaron"};

const char* pdfDocName(int code) {
  if (code < 0 || code > 255) return nullptr;
  if (code >= 0x18 && code <= 0x1F) return kPDFDocLow[code - 0x18];
  if (code >= 0x80 && code <= 0x9E) return kPDFDocHigh[code - 0x80];
  if (code == 0xA0) return "Euro";
  if (code < 0x20 || code == 0x7F || code == 0x9F || code == 0xAD) return ".notdef";
  return kWinAnsiNames[code];
}

}  // namespace

const char* ipPDFDocGlyphName(int code) { return pdfDocName(code); }

const char* ipEncodingGlyphName(int code, int encoding) {
  if (code < 0 || code > 255 || encoding < 0 || encoding > 3) return nullptr;
  if (code < 24) return ".notdef";
  const char* name = nullptr;
  switch (encoding) {
    case IP_ENC_STANDARD: name = ipStandardEncodingName(code); break;
    case IP_ENC_MACROMAN: name = kMacRomanNames[code]; break;
    case IP_ENC_WINANSI: name = kWinAnsiNames[code]; break;
    default: name = pdfDocName(code); break;
  }
  return name ? name : ".notdef";
}

const char* ipGlyphListName(int32_t index) {
  if (index == 0) return ".notdef";
  return index > 0 && index <= static_cast<int32_t>(kGlyphCount) ? glyphListName(static_cast<size_t>(index - 1)) : nullptr;
}

int32_t ipGlyphListIndex(const char* name) {
  if (!name || strcmp(name, ".notdef") == 0) return 0;
  const size_t at = glyphListFind(name);
  return at < kGlyphCount ? static_cast<int32_t>(at) + 1 : 0;
}

int32_t ipEncodingGlyphIndex(int code, int encoding) { return ipGlyphListIndex(ipEncodingGlyphName(code, encoding)); }

const char** ipGetEncodingGlyphNames(const char* names[256], int encoding) {
  for (int c = 0; c < 256; c++) names[c] = nullptr;
  if (encoding >= 0 && encoding <= 3) {
    for (int c = 24; c < 256; c++) names[c] = ipEncodingGlyphName(c, encoding);
  } else if (encoding == IP_ENC_SYMBOL || encoding == IP_ENC_DINGBATS) {
    const IPStdFontMetrics* m = ipStdFontFindMetrics(encoding == IP_ENC_SYMBOL ? "Symbol" : "ZapfDingbats");
    kvoClearError();
    for (int c = 0; m && c < 256; c++) names[c] = ipStdFontGlyphOfCode(m, c);
  }
  return names;
}

int ipEncodingCodeToMacRoman(int code, int encoding) {
  const char* name = ipEncodingGlyphName(code, encoding);
  if (!name || strcmp(name, ".notdef") == 0) return 0;
  for (int c = 0; c < 255; c++)
    if (kMacRomanNames[c] && strcmp(kMacRomanNames[c], name) == 0) return c;
  return 0;
}

// ---- encodings, Differences and glyph names of a font ----

uint8_t ipEncodingFromName(const char* name) {
  if (!name) return IP_ENC_SPECIFIC;
  if (strcmp(name, "StandardEncoding") == 0 || strcmp(name, "AdobeStandardEncoding") == 0 ||
      strcmp(name, "PDFDocEncoding") == 0)
    return IP_ENC_STANDARD;
  if (strcmp(name, "MacRomanEncoding") == 0) return IP_ENC_MACROMAN;
  if (strcmp(name, "WinAnsiEncoding") == 0) return IP_ENC_WINANSI;
  return IP_ENC_SPECIFIC;
}

const char** ipFontGetDifferences(const IPFont* font) {
  auto** table = static_cast<const char**>(kvoCalloc(sizeof(char*) * 256, "ipFontGetDifferences"));
  if (!table || !font || !font->fontDict) return table;
  forEachDifference(differencesOf(font), [table](int32_t code, const char* n) {
    const size_t at = glyphListFind(n);
    table[code] = at < kGlyphCount ? glyphListName(at) : n;
  });
  return table;
}

int ipFontHasUnicodeSource(const IPFont* font) {
  return font && ((font->kind & IP_FONT_UNICODE) || font->toUnicode || font->ucsCMap) ? 1 : 0;
}

int ipFontNamesNeedMap(const IPFont* font) { return font && font->namesOutsideList && !font->toUnicode ? 1 : 0; }

int ipFontEncodingIsNull(const IPFont* font) {
  const char* n = font && font->fontDict ? ipdm::probeName(font->fontDict, "Encoding") : nullptr;
  return n && strcmp(n, "NULL") == 0 ? 1 : 0;
}

int ipFontHasDifferences(const IPFont* font) { return font && font->hasDifferences ? 1 : 0; }

int ipGlyphListHas(const char* name) { return name && glyphListFind(name) < kGlyphCount ? 1 : 0; }

int ipEncodingCodeOfName(const char* name, int column) {
  if (!name || column < 0 || column > 3) return 0;
  for (int c = 0; c < 256; c++) {
    const char* n = ipEncodingGlyphName(c, column);
    if (n && strcmp(n, ".notdef") != 0 && strcmp(n, name) == 0) return c;
  }
  return 0;
}

int ipGlyphIsNameChar(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' || c == '.' ||
                 c == ';' || c == '_'
             ? 1
             : 0;
}

int32_t ipGlyphCodeInEncoding(const IPFont* font, const char* name) {
  if (!font || !name || strcmp(name, ".notdef") == 0) return -1;
  if (glyphListFind(name) < kGlyphCount) {
    if (font->encoding == IP_ENC_SYMBOL || font->encoding == IP_ENC_DINGBATS) {
      const char* names[256];
      ipGetEncodingGlyphNames(names, font->encoding);
      for (int c = 0; c < 256; c++)
        if (names[c] && strcmp(names[c], name) == 0) return c;
      return -1;
    }
    for (int c = 0; c < 256; c++) {
      const char* n = pdfDocName(c);
      if (n && strcmp(n, name) == 0) return c;
    }
    return -1;
  }
  // Numbered names ("G41", "c65") and plain numbers.
  const size_t len = strlen(name);
  char* end = nullptr;
  if (len >= 2 && len <= 5 && strchr("CGcg", name[0])) {
    const long v = strtol(name + 1, &end, font->nameStyle == 1 ? 16 : 10);
    if (end && !*end && v >= 0 && v <= 255) return static_cast<int32_t>(v);
  }
  bool digits = len > 0;
  for (size_t i = 0; i < len; i++) digits = digits && name[i] >= '0' && name[i] <= '9';
  if (digits && len <= 3) {
    const long v = strtol(name, nullptr, 10);
    if (v <= 255) return static_cast<int32_t>(v);
  }
  return -1;
}

int ipFontCodeIsSpace(const IPFont* font, uint32_t code) {
  if (!font) return 0;
  if (font->toUnicode) {
    char16_t out[4];
    return ipCMapLookupChain(font->toUnicode, nullptr, out, 4, code) == 1 && out[0] == 32 ? 1 : 0;
  }
  return code < 256 && font->glyphNames[code] && strcmp(font->glyphNames[code], "space") == 0 ? 1 : 0;
}

int ipFontHasNumberedNames(IPFont* font) {
  if (!font || !font->rawFont) return 0;
  const int style = ipFontNumberedNames(font->rawFont);
  kvoClearError();
  return style != 4 && style != 8 && (font->nameStyle == 1 || font->nameStyle == 2) ? 1 : 0;
}

void ipFontCopyGlyphName(const IPFont* font, uint32_t code, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  const char* n = nullptr;
  if (code == 0xE001) n = "space";
  else if (font && (code == 0xE002 || code < 256)) n = font->glyphNames[code == 0xE002 ? 0 : code];
  snprintf(buffer, size, "%s", n ? n : "notdef");
}

char* ipFontNumberedGlyphName(const IPFont* font, uint32_t code) {
  auto* out = static_cast<char*>(kvoCalloc(32, "ipFontGetGnnCharName"));
  if (!out) return nullptr;
  const bool hex = font && (font->nameStyle == 1 || font->nameStyle == 4);
  snprintf(out, 32, hex ? "G%02X" : "G%02d", code);
  return out;
}

CodeString* ipFontStringToCodes(const IPFont* font, const IPSTRING* string) {
  const uint32_t length = string ? string->length : 0;
  CodeString* out = codeStringCreate(static_cast<int32_t>(length), nullptr);
  if (!out || length == 0) return out;
  const bool cid = font && (font->kind & IP_FONT_CID_MASK);
  CMap* split = cid ? (font->encodingCMap ? font->encodingCMap : font->toUnicode) : nullptr;
  int fixed = 1;
  if (cid && !split) {
    const int raw = ipFontGetRawType(font);
    fixed = (raw == IP_RAW_CIDCFF || raw == IP_RAW_CIDTRUETYPE) && length % 2 == 0 ? 2 : 1;
  }
  int32_t n = 0;
  for (uint32_t i = 0; i < length;) {
    int k = split ? ipCMapCodeBytes(split, string->bytes[i]) : fixed;
    if (k < 1) k = 1;
    if (i + static_cast<uint32_t>(k) > length) k = static_cast<int>(length - i);
    uint32_t code = 0;
    for (int b = 0; b < k; b++) code = (code << 8) | string->bytes[i + b];
    CodeChar& c = out->chars[n++];
    memset(&c, 0, sizeof c);
    c.code = static_cast<uint16_t>(code);
    c.unicode = static_cast<uint16_t>(code);
    i += static_cast<uint32_t>(k);
  }
  out->count = n;
  return out;
}

int ipFontGetWMode(const IPFont* font) {
  if (!font || !(font->kind & IP_FONT_CID_MASK) || !font->encodingCMap) return 0;
  IPObj* w = ipdm::probe(ipCMapGetDict(font->encodingCMap), "WMode");
  if (w && w->type == IP_INT) return w->u.i == 1 ? 1 : 0;
  return font->vertical ? 1 : 0;
}

// ---- code to Unicode ----

namespace {

// The composed character whose expansion is the text (ligatures, digraphs, symbols), or 0.
uint32_t composedOf(const std::string& text) {
  static const uint32_t kRanges[][2] = {{0x0131, 0x01F3}, {0x02BB, 0x02C4}, {0x2013, 0x2044}, {0x2070, 0x2089},
                                        {0x20AC, 0x20AC}, {0x2100, 0x2122}, {0x2153, 0x217B}, {0x2212, 0x2212},
                                        {0xFB00, 0xFB06}};
  for (const auto& r : kRanges)
    for (uint32_t u = r[0]; u <= r[1]; u++) {
      const char* e = getLigatureExpansion(static_cast<ichar>(u));
      if (e && text == e) return u;
    }
  return 0;
}

const char* fontNameOf(const IPFont* font) {
  const char* n = font && font->fontDict ? ipdm::probeName(font->fontDict, "BaseFont") : nullptr;
  return n ? n : (font && font->fontDict ? ipdm::probeName(font->fontDict, "Name") : nullptr);
}

IPDoc* docOf(const IPFont* font) { return font && font->fontDict ? font->fontDict->doc : nullptr; }

// The Unicode units of one code: the thread's input map for the font first, then the font.
int unitsOfCode(IPFont* font, uint32_t code, char16_t* out, int capacity) {
  if (font->kind & IP_FONT_UNICODE) {
    out[0] = static_cast<char16_t>(code);
    return 1;
  }
  if (InputMap* map = ipGetInputMap()) {
    const char* name = fontNameOf(font);
    ichar buffer[30];
    if (name && code <= 0xFFFF) {
      const int32_t n = kvoInputMapGetChar(map, name, static_cast<ichar>(code), buffer);
      if (n > 0) {
        int k = 0;
        for (; k < n && k < capacity; k++) out[k] = static_cast<char16_t>(buffer[k]);
        return k;
      }
    }
  }
  return ipFontGetUnicode(docOf(font), font, code, out, capacity);
}

}  // namespace

CodeString* ipFontMapCodes(IPFont* font, const CodeString* codes) {
  if (!codes) return nullptr;
  // Room for ligatures split into several records.
  CodeString* out = codeStringCreate(codes->count * 4 + 4, nullptr);
  if (!out) return nullptr;
  int32_t n = 0;
  for (int32_t i = 0; i < codes->count; i++) {
    const CodeChar& in = codes->chars[i];
    char16_t units[32];
    int k = 0;
    if (in.code == 0xE001) {
      units[0] = 32;
      k = 1;
    } else if (font) {
      k = unitsOfCode(font, in.code, units, 32);
    } else {
      units[0] = in.code;
      k = 1;
    }
    if (k <= 0) {  // a code nothing maps keeps its own value
      out->chars[n] = in;
      out->chars[n++].unicode = static_cast<uint16_t>(in.code);
      continue;
    }
    if (k == 1 || n + k > out->capacity) {
      out->chars[n] = in;
      out->chars[n++].unicode = units[0];
      continue;
    }
    std::string text;
    bool narrow = true;
    for (int j = 0; j < k; j++) {
      narrow = narrow && units[j] < 256;
      text.push_back(static_cast<char>(units[j] & 0xFF));
    }
    if (const uint32_t composed = narrow ? composedOf(text) : 0) {
      out->chars[n] = in;
      out->chars[n++].unicode = static_cast<uint16_t>(composed);
      continue;
    }
    // Several characters share the glyph's extent evenly.
    const float dx = (in.endX - in.startX) / static_cast<float>(k), dy = (in.endY - in.startY) / static_cast<float>(k);
    for (int j = 0; j < k; j++) {
      CodeChar c = in;
      c.unicode = units[j];
      c.startX = in.startX + dx * static_cast<float>(j);
      c.startY = in.startY + dy * static_cast<float>(j);
      c.endX = c.startX + dx;
      c.endY = c.startY + dy;
      out->chars[n++] = c;
    }
  }
  out->count = n;
  return out;
}

int ipFontGetUnicodeUnits(IPFont* font, uint32_t code, char16_t out[IP_FONT_UNICODE_UNITS + 1]) {
  out[0] = out[1] = 0;
  if (code == 0xE001) {
    out[0] = u' ';
    return 1;
  }
  if (!font || (font->kind & IP_FONT_UNICODE)) {
    out[0] = static_cast<char16_t>(code);
    return out[0] ? 1 : 0;
  }
  const int k = unitsOfCode(font, code, out, IP_FONT_UNICODE_UNITS);
  if (k == 1 && out[0] == 0xE001) out[0] = u' ';
  if (k == 1 && code < 256 && out[0] > 31) font->unicodeCache[code] = out[0];
  out[k > 0 ? k : 0] = 0;
  int n = 0;
  while (n < IP_FONT_UNICODE_UNITS && out[n]) n++;
  return n;
}

char16_t* ipFontGetUnicodeStr(IPFont* font, uint32_t code) {
  auto* out = static_cast<char16_t*>(kvoCalloc(sizeof(char16_t) * (IP_FONT_UNICODE_UNITS + 2), "ipFontGetUnicodeStr"));
  if (!out) return nullptr;
  (void)ipFontGetUnicodeUnits(font, code, out);
  return out;
}

CodeString* ipFontCodeToUnicodeString(IPFont* font, uint32_t code) {
  CodeString* one = codeStringCreate(1, nullptr);
  if (!one) return nullptr;
  memset(&one->chars[0], 0, sizeof(CodeChar));
  one->chars[0].code = static_cast<uint16_t>(code);
  one->chars[0].unicode = static_cast<uint16_t>(code);
  one->count = 1;
  CodeString* out = ipFontMapCodes(font, one);
  free(one);
  return out;
}

const char* ipFontGetCodeGlyphName(const IPFont* font, uint32_t code) {
  if (!font || code > 255) return nullptr;
  const char* n = font->glyphNames[code];
  return n && strcmp(n, ".notdef") != 0 ? n : nullptr;
}

// ---- Unicode to code ----

namespace {

constexpr int32_t kNoCode = -1;

bool isSpaceChar(uint32_t u) {
  return u == 0x20 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x202F || u == 0x205F ||
         u == 0x3000;
}

// Whether the code's glyph exists in the font's program (a font without an embedded program is
// drawn by a substitute, which shows what the code stands for). A glyf glyph without outline
// shows only a character that needs none: a subset keeps the full cmap of its program but
// empties the glyphs it dropped.
bool codeHasGlyph(IPFont* font, int32_t code, uint32_t unicode) {
  if (code == 0xE001) return true;
  const int rawKind = ipFontGetRawType(font);
  if (rawKind == IP_RAW_TYPE3) {
    const char* n = code < 256 ? font->glyphNames[code] : nullptr;
    IPDict* procs = ipdm::probeDict(font->fontDict, "CharProcs");
    return !procs || (n && ipdm::probe(procs, n));
  }
  if (!ipFontProgramStream(docOf(font), font->fontDict)) return true;
  RawFontStruct* raw = ipFontGetRawFont(font);
  if (!raw) {
    kvoClearError();
    return false;
  }
  if (rawKind == IP_RAW_TYPE1 || rawKind == IP_RAW_TYPE1C) {
    const char* n = code < 256 ? font->glyphNames[code] : nullptr;
    if (n && strcmp(n, ".notdef") != 0 && ipFontGlyphByName(raw, n) > 0) return true;
  }
  const int32_t g = ipFontGlyphIndexForCode(font, raw, static_cast<uint32_t>(code));
  kvoClearError();
  if (g > 0) return ipCharNeedsNoOutline(unicode) || !ipTTGlyphDrawsNothing(raw, g);
  // A CID font's own CIDToGIDMap has the last word: FreeType would take the code as the glyph.
  if ((font->kind & IP_FONT_CID_MASK) && font->cidToGid) return false;
  const int32_t ft = ipFTGlyphIndexForCode(font, static_cast<uint32_t>(code));
  kvoClearError();
  return ft > 0;
}

bool codeMapsTo(IPFont* font, int32_t code, uint32_t unicode) {
  char16_t u[8];
  const int k = unitsOfCode(font, static_cast<uint32_t>(code), u, 8);
  kvoClearError();
  return k == 1 && u[0] == unicode;
}

// A CID font whose codes only its ToUnicode map (and the maps that one uses) can give text for:
// no input map for the font and no Unicode map for its collection. `mapped` gets the two-byte
// codes those maps hold, so that a search of the code space asks no other code (it would find
// no text for it).
bool onlyToUnicodeMaps(IPFont* font, std::vector<bool>* mapped) {
  if (font->kind & IP_FONT_UNICODE) return false;
  if (InputMap* map = ipGetInputMap()) {
    const char* name = fontNameOf(font);
    if (name && kvoInputMapGetOutputMap(map, name)) return false;
  }
  if (collectionMap(docOf(font), font)) return false;
  kvoClearError();
  mapped->assign(0x10000, false);
  int links = 0;
  for (const CMap* c = font->toUnicode; c && links <= IP_MAX_NESTING; c = c->parent, links++)
    for (int32_t i = 0; i < c->entryCount; i++) {
      const CMapEntry& e = c->entries[i];
      for (uint32_t code = e.low; code <= e.high && code <= 0xFFFF; code++) (*mapped)[code] = true;
    }
  return true;
}

// Candidate codes for the character, best first.
void candidates(IPFont* font, uint32_t unicode, std::vector<int32_t>* out) {
  // The font's output map.
  if (InputMap* map = ipGetInputMap()) {
    const char* name = fontNameOf(font);
    if (name && kvoInputMapGetOutputMap(map, name)) {
      const int32_t last = (font->kind & IP_FONT_CID_MASK) ? 0xFFFF : 0xFF;
      ichar buffer[30];
      for (int32_t c = 0; c <= last; c++)
        if (kvoInputMapGetChar(map, name, static_cast<ichar>(c), buffer) == 1 && buffer[0] == unicode) {
          out->push_back(c);
          return;
        }
    }
  }
  if (font->toUnicode) {
    const int32_t c = ipCMapFindCode(font->toUnicode, font, unicode);
    kvoClearError();
    if (c >= 0) {
      out->push_back(c);
      return;
    }
  }
  if (!(font->kind & IP_FONT_CID_MASK) && unicode < 0x10000) {
    // Simple fonts: the code whose glyph name stands for the character.
    for (int32_t c = 0; c < 256; c++) {
      const char* n = font->glyphNames[c];
      if (n && ipGlyphNameToUnicode(n) == unicode && codeMapsTo(font, c, unicode)) out->push_back(c);
    }
  }
  // Any code the font maps to the character (CID fonts through their Unicode maps).
  const int32_t last = (font->kind & IP_FONT_CID_MASK) ? 0xFFFF : 0xFF;
  std::vector<bool> mapped;
  const bool onlyMapped = last == 0xFFFF && onlyToUnicodeMaps(font, &mapped);
  for (int32_t c = 0; c <= last && out->size() < 8; c++)
    if ((!onlyMapped || mapped[static_cast<size_t>(c)]) && codeMapsTo(font, c, unicode) &&
        std::find(out->begin(), out->end(), c) == out->end())
      out->push_back(c);
}

void storeMapped(IPFont* font, uint32_t unicode, int32_t code) {
  if (kvoErrorCode() == 78 || unicode > 0x10FFFF) return;
  if (unicode >= font->mappedUnicodeSize) {
    uint32_t size = 256;
    while (size <= unicode) size *= 2;
    auto* grown = static_cast<int32_t*>(kvoCalloc(sizeof(int32_t) * size, "ipMappedUnicodeLutSet"));
    if (!grown) return;
    if (font->mappedUnicode) memcpy(grown, font->mappedUnicode, sizeof(int32_t) * font->mappedUnicodeSize);
    free(font->mappedUnicode);
    font->mappedUnicode = grown;
    font->mappedUnicodeSize = size;
  }
  font->mappedUnicode[unicode] = code;
}

}  // namespace

bool ipCharNeedsNoOutline(uint32_t u) {
  return isSpaceChar(u) || u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0xAD || u == 0x34F || u == 0x61C ||
         u == 0x180E || (u >= 0x200B && u <= 0x200F) || (u >= 0x2028 && u <= 0x202E) ||
         (u >= 0x2060 && u <= 0x206F) || (u >= 0xFE00 && u <= 0xFE0F) || u == 0xFEFF;
}

int32_t ipFontMapCharToGlyph(IPFont* font, uint32_t unicode, int unchecked) {
  if (!font || unicode == 0) return kNoCode;
  if (font->kind & IP_FONT_UNICODE) return static_cast<int32_t>(unicode);
  if (unicode < font->mappedUnicodeSize && font->mappedUnicode[unicode] != 0) {
    const int32_t known = font->mappedUnicode[unicode];
    if (known == kNoCode) IP_ERR(26, "No such character in font");
    return known;
  }
  std::vector<int32_t> list;
  candidates(font, unicode, &list);
  int32_t result = kNoCode;
  if (unchecked) {
    result = list.empty() ? 0 : list.front();
    if (unicode == 32 && list.empty() && ipFontGetWidth(font, 0) <= 0) result = 0xE001;
    storeMapped(font, unicode, result);
    return result;
  }
  for (int32_t c : list) {
    if (codeHasGlyph(font, c, unicode)) {
      result = c;
      break;
    }
    // A space the program leaves without glyph still advances: it is shown as a blank.
    if (isSpaceChar(unicode) && ipFontGetWidth(font, static_cast<uint32_t>(c)) > 0) {
      result = c;
      break;
    }
  }
  storeMapped(font, unicode, result);
  if (result == kNoCode) IP_ERR(26, "No such character in font");
  return result;
}

int ipFontCheckChar(IPFont* font, uint32_t character, const char* glyphName, int* visible, int unchecked) {
  if (visible) *visible = 1;
  if (!font || character == 0xE001 || !font->fontDict || character == 9 || character == 10 || character == 13)
    return 0;
  if (isSpaceChar(character) && character != 0x20 && character != 0x2008) return 0;
  if (InputMap* map = ipGetInputMap()) {
    const char* name = fontNameOf(font);
    ichar buffer[30];
    if (name && kvoInputMapGetOutputMap(map, name))
      for (int32_t c = 0; c < 256; c++)
        if (kvoInputMapGetChar(map, name, static_cast<ichar>(c), buffer) == 1 && buffer[0] == character) return 0;
  }
  if (!(font->kind & IP_FONT_UNICODE) && ipFontGetRawType(font) != IP_RAW_TYPE3 && !ipFontGetRawFont(font)) {
    IP_ERR(26, "Font has no raw Font");
    return 26;
  }
  int32_t code = kNoCode;
  if (glyphName && *glyphName && !(font->kind & IP_FONT_CID_MASK)) {
    // The single candidate: the code that carries the glyph name.
    RawFontStruct* raw = ipFontGetRawFont(font);
    for (int32_t c = 0; c < 256 && code == kNoCode; c++)
      if (font->glyphNames[c] && strcmp(font->glyphNames[c], glyphName) == 0 && codeHasGlyph(font, c, character)) code = c;
    if (code == kNoCode && raw && ipFontGlyphByName(raw, glyphName) > 0) code = 0;
    kvoClearError();
  } else {
    code = ipFontMapCharToGlyph(font, character, unchecked);
  }
  if (code == kNoCode) {
    if (!kvoErrorCode()) IP_ERR(26, "No such character in font");
    return 26;
  }
  if (code == 0xE001 || kvoErrorCode() == 78) {
    if (visible) *visible = 0;
    kvoClearError();
  }
  return 0;
}
