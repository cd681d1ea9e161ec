// Encoding updates and ToUnicode writing.
#include "ipd/ipfontencoding.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "global/file.h"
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
#include "ipd/ipsettings.h"
#include "ipd/iptype1.h"
#include "ipd/ipsubsetfont.h"

namespace {

const char* nameOfFont(const IPFont* font) {
  const char* n = ipdm::probeName(font->fontDict, "BaseFont");
  return n ? n : ipdm::probeName(font->fontDict, "Name");
}

// (code, Unicode) pairs of the output map in code order: the first unit of each replacement.
std::vector<std::pair<uint32_t, uint32_t>> mapPairs(OutputMap* map, uint32_t last) {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  ichar buffer[30];
  for (uint32_t code = 0; code <= last; code++)
    if (kvoOutputMapGetChar(map, static_cast<ichar>(code), buffer, 30) > 0) pairs.push_back({code, buffer[0]});
  return pairs;
}

}  // namespace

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
  auto pairs = mapPairs(outputMap, lastCode);
  // Codes the map does not name keep what the font's ToUnicode gives them (every unit of a
  // text; two-byte codes only where the program has a glyph), so declaring some codes loses
  // the meaning of none of the others.
  std::map<uint32_t, std::u16string> kept;
  RawFontStruct* raw = font->rawFont;
  if (CMap* current = font->toUnicode) {
    std::vector<std::pair<uint32_t, uint32_t>> merged;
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
      if (n <= 0) continue;
      merged.push_back({code, units[0]});
      if (n > 1) kept[code] = std::u16string(units, static_cast<size_t>(n));
    }
    kvoClearError();
    pairs.swap(merged);
  }
  bool hasSpace = false;
  for (const auto& p : pairs) hasSpace = hasSpace || p.second == 32;
  if (!hasSpace) {
    const int32_t space = ipFontMapCharToGlyph(font, 32, 0);
    kvoClearError();
    if (space >= 0 && space != 0xE001 && static_cast<uint32_t>(space) <= (simpleForm ? 0xFFu : 0xFFFFu)) {
      size_t at = 0;
      while (at < pairs.size() && pairs[at].first <= static_cast<uint32_t>(space)) at++;
      pairs.insert(pairs.begin() + static_cast<std::ptrdiff_t>(at), {static_cast<uint32_t>(space), 32});
    }
  }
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
  for (size_t i = 0; i < pairs.size();) {
    size_t j = i + 1;
    while (j < pairs.size() && j - i < 100 && (pairs[j].first >> 8) == (pairs[i].first >> 8)) j++;
    snprintf(line, sizeof line, "%d beginbfchar\n", static_cast<int>(j - i));
    text += line;
    for (size_t k = i; k < j; k++) {
      const auto more = kept.find(pairs[k].first);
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
  if ((f && fclose(f) != 0) || !written) {
    IP_ERRF(22, "Write failed on '%s'", path);
    return 22;
  }
  IPStream* stream = ipDocEmbedFileStream(doc, path, 1);
  if (!stream) return kvoErrorCode() ? kvoErrorCode() : 5;
  if (int rc = ipdm::putRef(font->fontDict, "ToUnicode", ipDictGetRef(stream->dict))) return rc;
  CMap* fresh = ipCMapFromStream(doc, stream);
  if (!fresh) return kvoErrorCode() ? kvoErrorCode() : 36;
  // The previous map is freed unless another font of the document uses it.
  CMap* old = font->toUnicode;
  bool shared = false;
  for (IPFont* g = static_cast<IPFont*>(doc->fontChain); g && old; g = g->next)
    shared = shared || (g != font && (g->toUnicode == old || g->encodingCMap == old));
  if (old && !shared) ipCMapFree(old);
  font->toUnicode = fresh;
  ipFontForgetGlyphAnswers(font);
  ipDocSetModified(doc);
  return 0;
}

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
      bool inRun = false;
      const bool numbered = ipFontHasNumberedNames(font) != 0;
      for (int c = font->firstChar; c <= font->lastChar && c < 256; c++) {
        if (!bytes[c]) {
          inRun = false;
          continue;
        }
        if (!inRun) ipArrayAppend(array, ipObjSetInt(c, &v));
        inRun = true;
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
      if ((rc = ipdm::putRef(font->fontDict, "Encoding", ipDictGetRef(encoding)))) return rc;
      font->hasDifferences = 1;
      ipFontReadEncoding(doc, font, !font->hasWidths);
      ipDocSetModified(doc);
      rc = 0;
    }
  }
  if (rc == 0 && font->toUnicode) ipCMapSetModified(font->toUnicode, 0);
  return rc;
}

int ipFontWriteBackToUnicode(IPFont* font) {
  if (!font || !font->toUnicode || !ipCMapIsModified(font->toUnicode)) return 0;
  const char* key = font->fontDict ? nameOfFont(font) : nullptr;
  IPDoc* doc = font->fontDict ? ipDictGetDoc(font->fontDict) : nullptr;
  if (!key || !doc) return 0;
  InputMap* map = kvoInputMapCreate();
  if (!map) return kvoErrorCode() ? kvoErrorCode() : 4;
  ipFontForgetGlyphAnswers(font);
  int rc = 0;
  for (int32_t code = 0; code < font->cidToGidCount && code < 0x10000 && rc == 0; code++) {
    if (!font->cidToGid || !font->cidToGid[code]) continue;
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
    ipSetInputMap(previous);
    if (rc == IP_ENCODING_UNCHANGED) rc = 0;  // nothing to write back
  }
  kvoInputMapFree(map);
  return rc;
}

int ipDocUpdateFontMaps(IPDoc* doc) {
  if (!doc) return 0;
  for (IPFont* font = static_cast<IPFont*>(doc->fontChain); font; font = font->next) {
    if (int rc = ipFontRebuildCIDToGIDMap(doc, font)) return rc;
    if (int rc = ipFontWriteBackToUnicode(font)) return rc;
  }
  return 0;
}
