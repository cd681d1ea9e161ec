// Glyph names and Unicode values of character codes.
#include "ipd/ipglyph.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/ipcmap.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfont.h"
#include "ipd/ipfreetype.h"
#include "ipd/ipops.h"
#include "ipd/iprawfont.h"
#include "ipd/iptype1.h"
#include "ipd/iptype1cparse.h"
#include "ipd/ipstdfont.h"
#include "ipd/ipstring.h"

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

// The entry's place in the glyph list (sorted by name), or kGlyphCount.
size_t glyphListFind(const char* name) {
  size_t lo = 0, hi = kGlyphCount;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const int c = strcmp(glyphListName(mid), name);
    if (c == 0) return mid;
    if (c < 0) lo = mid + 1;
    else hi = mid;
  }
  return kGlyphCount;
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

uint8_t encodingOfName(const char* name) {
  if (!name) return 0xFF;
  if (strcmp(name, "WinAnsiEncoding") == 0) return IP_ENC_WINANSI;
  if (strcmp(name, "MacRomanEncoding") == 0) return IP_ENC_MACROMAN;
  if (strcmp(name, "StandardEncoding") == 0) return IP_ENC_STANDARD;
  if (strcmp(name, "PDFDocEncoding") == 0) return IP_ENC_PDFDOC;
  return 0xFF;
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

// Sets the glyph names /Differences gives (codes outside 0-255 skipped) and marks their codes.
void applyDifferences(IPFont* font, IPArray* diffs) {
  int32_t code = -1;
  for (int32_t i = 0; i < ipArrayGetCount(diffs); i++) {
    IPObj* v = ipArrayGet(diffs, i);
    if (!v) continue;
    if (v->type == IP_INT) {
      code = v->u.i;
    } else if (v->type == IP_NAME && code >= 0) {
      if (code < 256) {
        font->glyphNames[code] = ipNameGetStr(v->u.name);
        font->differenceCodes[code >> 5] |= 1u << (code & 31);
        if (!ipGlyphNameToUnicode(font->glyphNames[code])) font->namesOutsideList = 1;
      }
      code++;
    }
  }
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

int ipFontSetupEncoding(IPDoc* doc, IPFont* font) {
  (void)doc;
  if (!font || (font->kind & IP_FONT_CID_MASK)) return 0;
  IPObj* enc = ipdm::probe(font->fontDict, "Encoding");
  uint8_t base = 0xFF;
  IPArray* diffs = nullptr;
  bool programNames = !enc || (enc->type == IP_NAME && !*ipNameGetStr(enc->u.name));
  if (enc && enc->type == IP_NAME) {
    base = encodingOfName(ipNameGetStr(enc->u.name));
  } else if (enc && enc->type == IP_DICT) {
    base = encodingOfName(ipdm::probeName(enc->u.dict, "BaseEncoding"));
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
