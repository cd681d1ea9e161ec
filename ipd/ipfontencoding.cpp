// Encoding updates and ToUnicode writing.
#include "ipd/ipfontencoding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "global/file.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoInputMap.h"
#include "global/kvoOutputMap.h"
#include "ipd/ipcidfont.h"
#include "ipd/ipcmap.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipglyph.h"
#include "ipd/iprawfont.h"
#include "ipd/ipfreetype.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstdfont.h"
#include "ipd/ipttoutline.h"
#include "ipd/iptype1.h"
#include "ipd/ipsubsetfont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// The result is also the key under which the input map is asked for this font, so reading and
// writing a map must both go through here. Null when the font has neither name.
const char* nameOfFont(const IPFont* font) {
  const char* n = ipdm::probeName(font->fontDict, "BaseFont");
  return n ? n : ipdm::probeName(font->fontDict, "Name");
}

// (code, Unicode) pairs of the output map in code order: the first unit of each replacement;
// replacements of more units go whole into texts. Every map holds U+E001 -> space, the engine's
// own blank marker: it names no code of the font, so it stays out of the CMap (in a two-byte
// font it would make the glyph at code E001 copy as a space).
std::vector<std::pair<uint32_t, uint32_t>> mapPairs(OutputMap* map, uint32_t last, std::map<uint32_t, std::u16string>* texts) {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  ichar buffer[30];
  // The counter is wider than a code: a 16-bit one would wrap at 0xFFFF and the loop would not
  // end.
  for (uint32_t code = 0; code <= last; code++) {
    const int n = kvoOutputMapGetChar(map, static_cast<ichar>(code), buffer, 30);
    if (n <= 0) continue;
    if (code == 0xE001 && n == 1 && buffer[0] == u' ') continue;
    pairs.push_back({code, buffer[0]});
    if (n > 1) (*texts)[code] = std::u16string(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(std::min(n, 30)));
  }
  return pairs;
}

}  // namespace

// Merges the output map with the font's present ToUnicode, writes the result as CMap text to a
// temporary file, embeds that as a stream and parses it back into the font. With simpleForm the
// codes have one byte, otherwise two. The font keeps its old map until the new one has been
// parsed.
int ipFontWriteToUnicode(IPDoc* doc, IPFont* font, OutputMap* outputMap, const char* fontName, int simpleForm) {
  if (!doc || !font || !font->fontDict) {
    IP_ERR(42, "Bad Arguments to ipFontUpdateEncoding");
    return 42;
  }
  const char* key = nameOfFont(font);
  if (!outputMap || !kvoOutputMapGetTable(outputMap)) {
    IP_ERR(15, "unable to get simple mappings lut");
    return 15;
  }
  const uint32_t lastCode = simpleForm ? 0xFF : 0xFFFF;
  // Codes the map does not name keep what the font's ToUnicode gives them (every unit of a
  // text, or no text; two-byte codes only where the program has a glyph), so declaring some
  // codes loses the meaning of none of the others.
  std::map<uint32_t, std::u16string> kept;
  auto pairs = mapPairs(outputMap, lastCode, &kept);
  RawFontStruct* raw = font->rawFont;
  if (CMap* current = font->toUnicode) {
    std::vector<std::pair<uint32_t, uint32_t>> merged;
    // Both sequences run in ascending code order, so one index into pairs is enough. Where both
    // have a code, the output map's entry wins.
    size_t at = 0;
    char16_t units[16];
    for (uint32_t code = 0; code <= lastCode; code++) {
      if (at < pairs.size() && pairs[at].first == code) {
        merged.push_back(pairs[at++]);
        continue;
      }
      if (!ipCMapIsCodeMapped(current, code)) continue;
      if (!simpleForm && raw && ipFontGlyphIndexForCode(font, raw, code) <= 0) continue;
      const int n = ipCMapLookupChain(current, font, units, 15, code);
      if (n <= 0 && ipCMapMapsToNothing(current, code)) {
        // A code mapped to no text stays that way: the empty string in kept is written as "<41>
        // <>" for code 0x41. The 0 in the pair is a placeholder that does not pass for a space
        // below.
        merged.push_back({code, 0});
        kept[code] = std::u16string();
        continue;
      }
      if (n <= 0) continue;
      merged.push_back({code, units[0]});
      if (n > 1) kept[code] = std::u16string(units, static_cast<size_t>(n));
    }
    // Failed lookups are expected while probing every code and must not show up as an error of the
    // whole call.
    kvoClearError();
    pairs.swap(merged);
  }
  bool hasSpace = false;
  for (const auto& p : pairs) hasSpace = hasSpace || p.second == 32;
  if (!hasSpace) {
    // When no code yields a space, the font is asked which code shows one, so that copied text
    // keeps its word gaps. The code E001 is left out here for the same reason as in mapPairs.
    const int32_t space = ipFontMapCharToGlyph(font, 32, 0);
    kvoClearError();
    if (space >= 0 && space != 0xE001 && static_cast<uint32_t>(space) <= (simpleForm ? 0xFFu : 0xFFFFu)) {
      // The insertion keeps the pairs in code order, which the grouping by high byte further down
      // relies on.
      size_t at = 0;
      while (at < pairs.size() && pairs[at].first <= static_cast<uint32_t>(space)) at++;
      pairs.insert(pairs.begin() + static_cast<std::ptrdiff_t>(at), {static_cast<uint32_t>(space), 32});
    }
  }
  // The name ends up in a PostScript name, which a space would cut short, hence the dashes.
  std::string name = fontName ? fontName : (key ? key : "");
  for (char& c : name)
    if (c == ' ') c = '-';
  std::string text;
  if (simpleForm) {
    text = "/CIDInit /ProcSet findresource\nbegin\n12 dict begin\nbegincmap\n/CMapType 2 def\n/CMapName /R" + name +
           " def\n1 begincodespacerange\n<00> <ff> endcodespacerange\n";
  } else {
    text = "/CIDInit /ProcSet findresource begin\n\n12 dict begin\n\nbegincmap\n\n/CIDSystemInfo 3 dict dup begin\n"
           "  /Registry (Adobe) def\n  /Ordering (Identity) def\n  /Supplement 0 def\nend def\n\n/CMapName /" +
           name + "-UCS def\n/CMapVersion 10.001 def\n/CMapType 2 def\n/WMode 0 def\n\n1 begincodespacerange\n"
           "  <0000> <FFFF>\nendcodespacerange\n\n";
  }
  // Groups of consecutive pairs with one high byte, at most 100 each.
  char line[64];
  // The CMap format allows at most 100 entries per block. 224 one-byte codes give blocks of 100,
  // 100 and 24; the two-byte codes 00F0 to 0110 split at the change of high byte into 16 and 17.
  for (size_t i = 0; i < pairs.size();) {
    size_t j = i + 1;
    while (j < pairs.size() && j - i < 100 && (pairs[j].first >> 8) == (pairs[i].first >> 8)) j++;
    snprintf(line, sizeof line, "%d beginbfchar\n", static_cast<int>(j - i));
    text += line;
    for (size_t k = i; k < j; k++) {
      const auto more = kept.find(pairs[k].first);
      // Without an entry in kept the text is a single unit, as in "<41> <0041>". With one, its
      // units are written in a row: "fi" for code 0102 gives "<0102> <00660069>".
      if (more == kept.end()) {
        snprintf(line, sizeof line, simpleForm ? "<%02X> <%04X>\n" : "<%04X> <%04X>\n", pairs[k].first, pairs[k].second);
        text += line;
        continue;
      }
      snprintf(line, sizeof line, simpleForm ? "<%02X> <" : "<%04X> <", pairs[k].first);
      text += line;
      for (char16_t u : more->second) {
        snprintf(line, sizeof line, "%04X", static_cast<unsigned>(u));
        text += line;
      }
      text += ">\n";
    }
    text += "endbfchar\n\n";
    i = j;
  }
  text += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n\n%%EndResource\n%%EOF\n";
  char path[512];
  if (int rc = kvoTmpName(path, sizeof path)) return rc;
  ipDocAddTempFile(doc, path);
  FILE* f = fopen(path, "wb");
  const bool written = f && fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose may be the first to report a failed write because the data is buffered, so its result
  // counts too. The file is closed even after a short write.
  if ((f && fclose(f) != 0) || !written) {
    IP_ERRF(22, "Write failed on '%s'", path);
    return 22;
  }
  IPStream* stream = ipDocEmbedFileStream(doc, path, 1);
  if (!stream) return kvoErrorCode() ? kvoErrorCode() : 5;
  if (int rc = ipdm::putRef(font->fontDict, "ToUnicode", ipDictGetRef(stream->dict))) return rc;
  // Parsing the stream just embedded makes the font's map in memory agree with what the document
  // now holds.
  CMap* fresh = ipCMapFromStream(doc, stream);
  if (!fresh) return kvoErrorCode() ? kvoErrorCode() : 36;
  // The previous map is freed unless another font of the document uses it.
  CMap* old = font->toUnicode;
  bool shared = false;
  for (IPFont* g = static_cast<IPFont*>(doc->fontChain); g && old; g = g->next)
    shared = shared || (g != font && (g->toUnicode == old || g->encodingCMap == old));
  if (old && !shared) ipCMapFree(old);
  font->toUnicode = fresh;
  // Answers remembered from the old map would otherwise outlive it.
  ipFontForgetGlyphAnswers(font);
  ipDocSetModified(doc);
  return 0;
}

// Brings the font in line with the current input map, depending on the kind of its program: CID
// fonts get a two-byte ToUnicode, TrueType fonts and simple fonts that already have a ToUnicode
// get a one-byte one, and other Type 1 fonts get a new /Encoding with Differences.
// IP_ENCODING_UNCHANGED means there was nothing to apply. The raw font must be loaded already.
int ipFontUpdateEncoding(IPDoc* doc, IPFont* font) {
  if (!doc || !font) {
    IP_ERR(42, "Bad Arguments to ipFontUpdateEncoding");
    return 42;
  }
  InputMap* map = ipGetInputMap();
  const char* key = font->fontDict ? nameOfFont(font) : nullptr;
  OutputMap* outputMap = map && key ? kvoInputMapGetOutputMap(map, key) : nullptr;
  if (!outputMap) return IP_ENCODING_UNCHANGED;
  RawFontStruct* raw = font->rawFont;
  if (!raw) {
    IP_ERR(15, "RawFont not loaded for font");
    return 15;
  }
  int rc = IP_ENCODING_UNCHANGED;
  if (raw->kind == IP_RAW_CIDCFF || raw->kind == IP_RAW_CIDTRUETYPE) {
    rc = ipFontWriteToUnicode(doc, font, outputMap, key, 0);
  } else if (raw->kind == IP_RAW_TYPE1 || raw->kind == IP_RAW_TYPE1C || raw->kind == IP_RAW_TRUETYPE) {
    if (font->namesOutsideList) return IP_ENCODING_UNCHANGED;
    IPObj* enc = ipdm::probe(font->fontDict, "Encoding");
    if (font->toUnicode || raw->kind == IP_RAW_TRUETYPE) {
      if (enc && enc->type == IP_DICT && !ipdm::probe(enc->u.dict, "Differences")) {
        IPObj name{};
        if (ipObjSetName("Differences", &name)) ipDictRemove(enc->u.dict, ipObjGetName(&name));
      }
      rc = ipFontWriteToUnicode(doc, font, outputMap, key, 1);
    } else {
      // The byte each code now stands for.
      int bytes[256] = {0};
      // The present Differences are taken over first, so codes the input map does not mention keep
      // their characters. A name without a code ends the call before anything in the document has
      // changed. The array is freed here, the names in it are not.
      const char** diffs = ipFontGetDifferences(font);
      for (int c = 0; diffs && c < 256; c++) {
        if (!diffs[c]) continue;
        const int32_t b = ipGlyphCodeInEncoding(font, diffs[c]);
        if (b < 0) {
          free(diffs);
          IP_ERR(KVO_ERR_MISMATCH, "unable to map char to pdfDocEncoding");
          return KVO_ERR_MISMATCH;
        }
        bytes[c] = b;
      }
      free(diffs);
      int counted = 0;
      ichar buffer[30];
      for (int c = font->firstChar; c <= font->lastChar && c < 256; c++) {
        // Only a code that maps to exactly one unit, and that unit to exactly one PDFDocEncoding
        // byte, replaces what the Differences gave. Codes with longer texts are left as they are.
        if (kvoInputMapGetChar(map, key, static_cast<ichar>(c), buffer) != 1 || buffer[0] == 0xE001) continue;
        uint8_t out[8];
        if (ipUnicodeToPDFDocText(buffer[0], out, sizeof out) != 1) continue;
        bytes[c] = out[0];
        counted++;
      }
      if (!counted) return IP_ENCODING_UNCHANGED;
      IPArray* array = ipArrayCreate(doc, 0);
      if (!array) return kvoErrorCode() ? kvoErrorCode() : 4;
      IPObj v;
      // A Differences array gives a number at the start of each run, and the names after it take
      // consecutive codes. Bytes 65, 66 and 70 at the same codes give [65 /A /B 70 /F]. A zero
      // byte ends the run.
      bool inRun = false;
      const bool numbered = ipFontHasNumberedNames(font) != 0;
      for (int c = font->firstChar; c <= font->lastChar && c < 256; c++) {
        if (!bytes[c]) {
          inRun = false;
          continue;
        }
        if (!inRun) ipArrayAppend(array, ipObjSetInt(c, &v));
        inRun = true;
        // Numbered names are allocated and must be freed on both ways out; the PDFDocEncoding
        // names are not freed here.
        char* owned = numbered ? ipFontNumberedGlyphName(font, static_cast<uint32_t>(bytes[c])) : nullptr;
        const char* glyph = numbered ? owned : ipPDFDocGlyphName(bytes[c]);
        if (!glyph || !strcmp(glyph, ".notdef")) {
          free(owned);
          IP_ERR(KVO_ERR_MISMATCH, "no glyph name for character index");
          return KVO_ERR_MISMATCH;
        }
        ipArrayAppend(array, ipObjSetName(glyph, &v));
        free(owned);
      }
      IPDict* encoding = ipDocNewDictObj(doc);
      if (!encoding) return kvoErrorCode() ? kvoErrorCode() : 4;
      ipdm::putName(encoding, "Type", "Encoding");
      ipdm::putArray(encoding, "Differences", array);
      // The font dictionary is touched only now, after the whole array has been built, so a
      // missing glyph name above leaves the old /Encoding in place.
      if ((rc = ipdm::putRef(font->fontDict, "Encoding", ipDictGetRef(encoding)))) return rc;
      font->hasDifferences = 1;
      ipFontReadEncoding(doc, font, !font->hasWidths);
      ipDocSetModified(doc);
      rc = 0;
    }
  }
  // The map has just been written out. A flag left set would make ipFontWriteBackToUnicode write
  // it again at the next ipDocUpdateFontMaps.
  if (rc == 0 && font->toUnicode) ipCMapSetModified(font->toUnicode, 0);
  return rc;
}

// Writes an edited ToUnicode map back to the document. The meaning of each code is gathered into a
// temporary input map, which stands in for the current one while ipFontUpdateEncoding does the
// writing. A font whose map is unmodified is left alone with 0.
int ipFontWriteBackToUnicode(IPFont* font) {
  if (!font || !font->toUnicode || !ipCMapIsModified(font->toUnicode)) return 0;
  const char* key = font->fontDict ? nameOfFont(font) : nullptr;
  IPDoc* doc = font->fontDict ? ipDictGetDoc(font->fontDict) : nullptr;
  if (!key || !doc) return 0;
  InputMap* map = kvoInputMapCreate();
  if (!map) return kvoErrorCode() ? kvoErrorCode() : 4;
  // Must come before the loop: ipFontGetUnicode should answer from the edited map, not from what
  // was remembered before the edit.
  ipFontForgetGlyphAnswers(font);
  int rc = 0;
  // CID-keyed fonts: the codes with a glyph; simple fonts: every code that maps to something.
  const bool simple = !(font->kind & IP_FONT_CID_MASK);
  const int32_t codes = simple ? 256 : font->cidToGidCount;
  // The limit of 0x10000 matches the 16-bit code the input map takes; larger codes would wrap onto
  // smaller ones.
  for (int32_t code = 0; code < codes && code < 0x10000 && rc == 0; code++) {
    if (!simple && (!font->cidToGid || !font->cidToGid[code])) continue;
    // Up to 15 units are asked for, which leaves room for the terminating zero set below.
    char16_t text[16];
    const int n = ipFontGetUnicode(doc, font, static_cast<uint32_t>(code), text, 15);
    if (n <= 0) continue;
    text[n] = 0;
    rc = kvoInputMapSetChar(map, key, static_cast<ichar>(code), text, 0);
  }
  kvoClearError();
  if (rc == 0) {
    InputMap* previous = ipSetInputMap(map);
    rc = ipFontUpdateEncoding(doc, font);
    // The previous map goes back whatever the result was, and before the temporary one is freed;
    // otherwise the current map would be a dangling pointer.
    ipSetInputMap(previous);
    if (rc == IP_ENCODING_UNCHANGED) rc = 0;  // nothing to write back
  }
  kvoInputMapFree(map);
  return rc;
}

// The CID-to-glyph table is rebuilt first because the write-back walks it to find the codes in
// use. The first error stops the loop, with the fonts before it already updated.
int ipDocUpdateFontMaps(IPDoc* doc) {
  if (!doc) return 0;
  for (IPFont* font = static_cast<IPFont*>(doc->fontChain); font; font = font->next) {
    if (int rc = ipFontRebuildCIDToGIDMap(doc, font)) return rc;
    if (int rc = ipFontWriteBackToUnicode(font)) return rc;
  }
  return 0;
}

// ---- new codes of simple fonts ----

namespace {

// The glyph-list names of a Unicode value, then its "uniXXXX" name.
std::vector<std::string> namesOfUnicode(uint32_t unicode) {
  // The list's names by their value, in the list's order: asked for every character a text
  // adds to a font.
  static const std::unordered_map<uint32_t, std::vector<const char*>> byValue = [] {
    // Built once, at the first call. The list is read from index 1 until it returns null, and
    // names sharing a value keep their list order, so the first one is preferred.
    std::unordered_map<uint32_t, std::vector<const char*>> m;
    for (int32_t i = 1;; i++) {
      const char* n = ipGlyphListName(i);
      if (!n) break;
      m[ipGlyphNameToUnicode(n)].push_back(n);
    }
    return m;
  }();
  std::vector<std::string> out;
  if (const auto it = byValue.find(unicode); it != byValue.end())
    for (const char* n : it->second) out.emplace_back(n);
  char uni[16];
  // U+0041 gives "uni0041" and U+1F600 gives "u01F600". As this name is added in any case, the
  // result is not empty, and ipFontAddGlyphCode can use front() on it.
  snprintf(uni, sizeof uni, unicode < 0x10000 ? "uni%04X" : "u%06X", unicode);
  out.emplace_back(uni);
  return out;
}

// A code is free when nothing gives it a meaning: no glyph name, no Differences entry, no
// ToUnicode text and no width other than zero. Code 0, tab, line feed, carriage return and space
// are not handed out even if unused.
bool codeIsFree(IPFont* font, int c) {
  if (c == 0 || c == 9 || c == 10 || c == 13 || c == 32) return false;
  if (ipFontGetCodeGlyphName(font, static_cast<uint32_t>(c))) return false;
  // One bit per code in 32-bit words: code 200 is bit 8 of word 6.
  if (font->differenceCodes[c >> 5] & (1u << (c & 31))) return false;
  if (font->toUnicode) {
    char16_t u[4];
    if (ipCMapLookupChain(font->toUnicode, nullptr, u, 4, static_cast<uint32_t>(c)) > 0) return false;
    kvoClearError();
  }
  if (font->widths && c >= font->firstChar && c <= font->lastChar) {
    const uint32_t at = static_cast<uint32_t>(c - font->firstChar);
    if (at < font->widthsCount && font->widths[at].width != 0) return false;
  }
  return true;
}

// A free code: inside the /Widths range first (nothing to widen), then just past its ends,
// then the upper half and the control codes.
int freeCode(IPFont* font) {
  // With a range of 32 to 126 and no gap in it, the search tries 127 up to 255, then 31 down to 1.
  // Going outward from the ends keeps the widened /Widths array short.
  if (font->hasWidths)
    for (int c = font->firstChar; c <= font->lastChar && c < 256; c++)
      if (codeIsFree(font, c)) return c;
  if (font->hasWidths) {
    for (int c = font->lastChar + 1; c < 256; c++)
      if (codeIsFree(font, c)) return c;
    for (int c = font->firstChar - 1; c > 0; c--)
      if (codeIsFree(font, c)) return c;
    return -1;
  }
  for (int c = 128; c < 256; c++)
    if (codeIsFree(font, c)) return c;
  for (int c = 1; c < 128; c++)
    if (codeIsFree(font, c)) return c;
  return -1;
}

// The glyph's advance in 1000 units from the FreeType face; -1 without one.
float glyphAdvance(IPDoc* doc, IPFont* font, int32_t gid, const char* name) {
  // Uses the glyph index when it is positive and looks the glyph up by name otherwise. Loading
  // without scaling gives font units: an advance of 1229 in a 2048-unit em becomes about 600.1.
  auto face = static_cast<FT_Face>(ipFTGetFontFace(doc, font));
  kvoClearError();
  if (!face || face->units_per_EM == 0) return -1;
  if (gid <= 0 && name && FT_HAS_GLYPH_NAMES(face)) gid = static_cast<int32_t>(FT_Get_Name_Index(face, const_cast<char*>(name)));
  if (gid <= 0 || FT_Load_Glyph(face, static_cast<FT_UInt>(gid), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return -1;
  return static_cast<float>(face->glyph->metrics.horiAdvance) * 1000.0f / static_cast<float>(face->units_per_EM);
}

// A new /Encoding for the font: its base encoding and Differences with [code /name] added.
int putEncoding(IPDoc* doc, IPFont* font, int code, const char* name) {
  // The old entries are copied into a new dictionary instead of being extended in place, so
  // another font referring to the old object is not changed. The base encoding is carried over
  // from a name or from a dictionary, and left out when there is none.
  IPDict* encoding = ipDocNewDictObj(doc);
  IPArray* diffs = ipArrayCreate(doc, 0);
  if (!encoding || !diffs) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj* old = ipdm::probe(font->fontDict, "Encoding");
  const char* base = nullptr;
  if (old && old->type == IP_NAME) base = ipNameGetStr(old->u.name);
  if (old && old->type == IP_DICT) {
    base = ipdm::probeName(old->u.dict, "BaseEncoding");
    if (IPArray* have = ipdm::probeArray(old->u.dict, "Differences"))
      for (int32_t i = 0; i < ipArrayGetCount(have); i++)
        if (IPObj* item = ipArrayGet(have, i))
          if (int rc = ipArrayAppend(diffs, item)) return rc;
  }
  kvoClearError();
  IPObj v;
  // The added code starts a run of its own, so it can follow the copied entries whatever code they
  // ended with.
  if (int rc = ipArrayAppend(diffs, ipObjSetInt(code, &v))) return rc;
  if (int rc = ipArrayAppend(diffs, ipObjSetName(name, &v))) return rc;
  if (int rc = ipdm::putName(encoding, "Type", "Encoding")) return rc;
  if (base && *base)
    if (int rc = ipdm::putName(encoding, "BaseEncoding", base)) return rc;
  if (int rc = ipdm::putArray(encoding, "Differences", diffs)) return rc;
  return ipdm::putRef(font->fontDict, "Encoding", ipDictGetRef(encoding));
}

// /Widths, /FirstChar and /LastChar widened to the code, which gets the width; the font's
// table follows.
int putWidth(IPDoc* doc, IPFont* font, int code, float width) {
  // With a range of 32 to 126 and code 128, the new range is 32 to 128, which makes 97 entries.
  // Code 127 gets width 0 and so still counts as free in codeIsFree.
  const int first = code < font->firstChar ? code : font->firstChar;
  const int last = code > font->lastChar ? code : font->lastChar;
  const int32_t count = last - first + 1;
  IPArray* array = ipArrayCreate(doc, 0);
  // The table comes from the document's arena, so neither it nor the one it replaces is freed
  // here.
  auto* table = static_cast<IPFontWidth*>(kvoChainCalloc(doc->arena, sizeof(IPFontWidth) * static_cast<size_t>(count)));
  if (!array || !table) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj v;
  for (int c = first; c <= last; c++) {
    float w = 0;
    if (c == code) w = width;
    else if (font->widths && c >= font->firstChar && c <= font->lastChar &&
             static_cast<uint32_t>(c - font->firstChar) < font->widthsCount)
      w = font->widths[c - font->firstChar].width;
    table[c - first] = IPFontWidth{c, w, nullptr};
    // The array gets the width in thousandths, as an integer where that is whole: 600.0004 is
    // written as 600. The table in memory keeps the unrounded value.
    const float rounded = std::floor(w * 1000.0f + 0.5f) / 1000.0f;
    if (int rc = ipArrayAppend(array, rounded == std::floor(rounded) ? ipObjSetInt(static_cast<int32_t>(rounded), &v)
                                                                     : ipObjSetReal(rounded, &v)))
      return rc;
  }
  if (int rc = ipdm::putInt(font->fontDict, "FirstChar", first)) return rc;
  if (int rc = ipdm::putInt(font->fontDict, "LastChar", last)) return rc;
  if (int rc = ipdm::putArray(font->fontDict, "Widths", array)) return rc;
  // The font's own fields change only after every dictionary entry has been stored, so an error
  // above leaves table and range matching each other.
  font->widths = table;
  font->widthsCount = static_cast<uint16_t>(count);
  font->firstChar = static_cast<uint16_t>(first);
  font->lastChar = static_cast<uint16_t>(last);
  return 0;
}

// The built-in widths of a standard font without /Widths become its width table (the codes
// from the first to the last with a width), so that a code can be given a width of its own.
bool takeStandardWidths(IPDoc* doc, IPFont* font) {
  // The range is that of the cached widths above zero; codes without a width in between get 0.
  // False when no code has a width or memory runs out, with the font unchanged.
  int first = -1, last = -1;
  for (int c = 0; c < 256; c++)
    if (font->widthCache[c] > 0) {
      if (first < 0) first = c;
      last = c;
    }
  if (first < 0) return false;
  const int32_t count = last - first + 1;
  auto* table = static_cast<IPFontWidth*>(kvoChainCalloc(doc->arena, sizeof(IPFontWidth) * static_cast<size_t>(count)));
  if (!table) return false;
  for (int c = first; c <= last; c++) table[c - first] = IPFontWidth{c, font->widthCache[c], nullptr};
  font->widths = table;
  font->widthsCount = static_cast<uint16_t>(count);
  font->firstChar = static_cast<uint16_t>(first);
  font->lastChar = static_cast<uint16_t>(last);
  font->hasWidths = 1;
  // Dropping the standard metrics is what makes ipFontAddGlyphCode go on to putWidth, which writes
  // the widths to the font dictionary; here only the font structure changes.
  font->stdMetrics = nullptr;
  memset(font->widthCache, 0, sizeof font->widthCache);
  return true;
}

}  // namespace

// Gives a glyph a code in a simple font and returns that code, or -1 when the font does not allow
// it. A positive glyphId picks the glyph directly; otherwise the character in hint does. The
// unsuitable fonts are sorted out first, then the name, width and free code are settled, and only
// after that is the font changed.
int32_t ipFontAddGlyphCode(uint32_t hint, IPFont* font, uint32_t glyphId) {
  if (!font || !font->fontDict || (font->kind & (IP_FONT_CID_MASK | IP_FONT_UNICODE)) || font->fallback) return -1;
  IPDoc* doc = ipDictGetDoc(font->fontDict);
  RawFontStruct* raw = doc ? ipFontGetRawFont(font) : nullptr;
  kvoClearError();
  if (!raw || font->namesOutsideList || ipFontHasNumberedNames(font)) return -1;
  const bool trueType = raw->kind == IP_RAW_TRUETYPE;
  // A symbolic TrueType font reads its codes through its own map, not through glyph names.
  if (trueType && (font->flags & 4)) return -1;
  if (!trueType && raw->kind != IP_RAW_TYPE1 && raw->kind != IP_RAW_TYPE1C) return -1;
  // A TrueType font without /Encoding picks its program's map by its flags: left alone.
  if (trueType && !ipdm::probe(font->fontDict, "Encoding")) return -1;
  // The glyph and its name.
  std::string name;
  int32_t gid = static_cast<int32_t>(glyphId);
  if (gid > 0) {
    // The new code reaches the glyph through its name in the Differences, so a glyph without a
    // usable name cannot be added.
    const char* n = ipFontGlyphName(raw, gid);
    if (!n || !*n || !strcmp(n, ".notdef")) return -1;
    name = n;
  } else {
    if (trueType) {
      // The program's Unicode map finds the glyph; its own name when that means the character.
      gid = ipTTGlyphForUnicode(font, raw, hint);
      kvoClearError();
      if (gid <= 0) return -1;
      const char* own = ipFontGlyphName(raw, gid);
      // The program's own name is used only if it stands for the same character; otherwise the
      // first glyph-list name is, so that the name in the encoding leads back to the character.
      name = own && ipGlyphNameToUnicode(own) == hint ? own : namesOfUnicode(hint).front();
    } else {
      // The program may use any of several names for one character, so each is tried in turn until
      // a glyph is found.
      for (const std::string& n : namesOfUnicode(hint)) {
        gid = ipFontGlyphByName(raw, n.c_str());
        kvoClearError();
        if (gid > 0) {
          name = n;
          break;
        }
      }
      if (name.empty()) return -1;
    }
  }
  // A code that names the glyph already.
  for (int c = 1; c < 256; c++) {
    // Reusing a code avoids a second entry for the same glyph. In a font with /Widths the code
    // must also lie inside their range, since outside it has no width there.
    const char* have = ipFontGetCodeGlyphName(font, static_cast<uint32_t>(c));
    if (have && name == have && (!font->hasWidths || (c >= font->firstChar && c <= font->lastChar))) return c;
  }
  // A standard font's built-in metrics give the width by the name; a glyph they lack takes the
  // program's advance, and the font then writes its widths out.
  const float standard = font->stdMetrics ? ipStdFontWidthOfName(font->stdMetrics, name.c_str()) : -1;
  // For Type 1 programs -1 is passed instead of the glyph index, so the FreeType face finds the
  // glyph by its name.
  const float width = standard > 0 ? standard : glyphAdvance(doc, font, trueType ? gid : -1, name.c_str());
  if (width < 0) return -1;
  const int code = freeCode(font);
  if (code < 0) return -1;
  // Needed only when the standard metrics lack this glyph: the other codes then keep their
  // built-in widths in the new table while the added code gets its own.
  if (font->stdMetrics && standard <= 0 && !takeStandardWidths(doc, font)) return -1;
  if (putEncoding(doc, font, code, name.c_str()) != 0 ||
      (font->hasWidths && !font->stdMetrics && putWidth(doc, font, code, width) != 0)) {
    kvoClearError();
    return -1;
  }
  font->hasDifferences = 1;
  IPObj* enc = ipdm::probe(font->fontDict, "Encoding");
  font->noEncoding = 0;
  // Worked out from the dictionary putEncoding has just stored, so it has to follow that call.
  font->differencesOnly = enc && enc->type == IP_DICT && !ipdm::probe(enc->u.dict, "BaseEncoding");
  free(font->trueTypeDifferences);
  // The old table describes the previous encoding; it is cleared before ipFontReadEncoding runs,
  // and nulled so that it is not freed twice.
  font->trueTypeDifferences = nullptr;
  font->trueTypeDifferenceCount = 0;
  ipFontReadEncoding(doc, font, !font->hasWidths);
  ipFontFillStandardWidths(font);
  if (font->toUnicode) {
    const int rc = ipCMapAddChar(font->toUnicode, static_cast<uint32_t>(code), hint);
    kvoClearError();
    // The flag makes the next ipDocUpdateFontMaps write the map to the document. A failed addition
    // is not fatal: the code still shows its glyph.
    if (rc == 0) ipCMapSetModified(font->toUnicode, 1);
  }
  // What the font remembered about codes and characters is gone with the new code.
  ipFontForgetGlyphAnswers(font);
  // The size counts int32_t elements, not bytes.
  if (font->mappedUnicode) memset(font->mappedUnicode, 0, sizeof(int32_t) * font->mappedUnicodeSize);
  font->widthCache[code] = font->stdMetrics ? font->widthCache[code] : 0;
  ipDocSetModified(doc);
  return code;
}
