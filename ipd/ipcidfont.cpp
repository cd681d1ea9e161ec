// CID-keyed fonts: program loading, CIDToGIDMap, ordering, Unicode map of the collection.
#include "ipd/ipcidfont.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcmap.h"
#include "ipd/ipdiscfont.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfont.h"
#include "ipd/ipfstream.h"
#include "ipd/ipstring.h"
#include "ipd/iprawfont.h"
#include "ipd/iptype1cparse.h"

namespace {

const char* encodingName(const IPFont* font) {
  return font && font->fontDict ? ipdm::probeName(font->fontDict, "Encoding") : nullptr;
}

// A text value (string or name) copied into out when it holds only safe characters.
bool safeText(const IPObj* v, char* out, size_t size) {
  const uint8_t* bytes = nullptr;
  size_t n = 0;
  if (v && v->type == IP_STRING) bytes = v->u.string->bytes, n = v->u.string->length;
  else if (v && v->type == IP_NAME) bytes = reinterpret_cast<const uint8_t*>(ipNameGetStr(v->u.name)), n = strlen(ipNameGetStr(v->u.name));
  if (!bytes || n == 0 || n >= size) return false;
  for (size_t i = 0; i < n; i++) {
    const uint8_t c = bytes[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'))
      return false;
  }
  memcpy(out, bytes, n);
  out[n] = 0;
  return strstr(out, "..") == nullptr;
}

RawFontStruct* loadProgram(IPDoc* doc, IPStream* stream, const char* name) {
  if (RawFontStruct* shared = ipDocFindProgram(doc, stream, true)) return shared;
  size_t n = 0;
  uint8_t* bytes = loadFontToBuffer(stream, &n);
  if (!bytes) return nullptr;
  RawFontStruct* raw = ipRawFontTakeBytes(bytes, n, 0, name);
  if (!raw) return nullptr;
  raw->source = stream;
  raw->uniqueID = -1;
  raw->cidUse = 1;
  ipDocAdoptRawFont(doc, raw);
  return raw;
}

}  // namespace

IPDict* ipFontGetDescendant(IPDict* type0Dict) {
  IPArray* a = ipdm::probeQuietArray(type0Dict, "DescendantFonts");
  IPObj* d = a ? ipArrayGet(a, 0) : nullptr;
  if (d && d->type == IP_REF) {
    d = ipDocGetObj(type0Dict->doc, d->u.ref);
    if (!d) kvoClearError();
  }
  return d && d->type == IP_DICT ? d->u.dict : nullptr;
}

RawFontStruct* ipType0FontLoadRawFont(IPDoc* doc, IPFont* font, const char* baseFont, const char* resourceFolder) {
  if (!font || !font->fontDict) return nullptr;
  if (font->rawFont) return font->rawFont;
  IPDict* descendant = nullptr;
  IPArray* a = ipdm::probeQuietArray(font->fontDict, "DescendantFonts");
  if (a && ipArrayGetCount(a) == 1) descendant = ipFontGetDescendant(font->fontDict);
  else if (font->kind & IP_FONT_CID_MASK) descendant = font->fontDict;  // a CIDFont dictionary itself
  if (!descendant) return nullptr;
  const char* subtype = ipdm::probeName(descendant, "Subtype");
  IPDict* fd = ipdm::probeQuietDict(descendant, "FontDescriptor");
  RawFontStruct* raw = nullptr;
  const bool cff = subtype && strcmp(subtype, "CIDFontType0") == 0;
  if (cff) {
    IPObj* ff3 = ipdm::probeQuiet(fd, "FontFile3");
    if (ff3 && ff3->type == IP_STREAM && ipdm::probeName(ff3->u.stream->dict, "Subtype")) {
      raw = loadProgram(doc, ff3->u.stream, baseFont);
      if (raw && raw->kind == IP_RAW_TYPE1C) raw->kind = IP_RAW_CIDCFF;
      // An OpenType program under a CIDFontType0 keeps its TrueType record; glyphs by CID.
      if (raw && raw->kind == IP_RAW_TRUETYPE) raw->kind = IP_RAW_CIDTRUETYPE;
    }
  }
  if (!raw && fd) {
    IPObj* ff = ipdm::probeQuiet(fd, "FontFile2");
    if (!ff || ff->type != IP_STREAM) ff = ipdm::probeQuiet(fd, "FontFile");
    if (!ff || ff->type != IP_STREAM) ff = cff ? nullptr : ipdm::probeQuiet(fd, "FontFile3");
    if (ff && ff->type == IP_STREAM) {
      raw = loadProgram(doc, ff->u.stream, baseFont);
      if (raw && raw->kind == IP_RAW_TRUETYPE) raw->kind = IP_RAW_CIDTRUETYPE;
      if (raw && raw->kind == IP_RAW_TYPE1C) raw->kind = IP_RAW_CIDCFF;
    }
  }
  kvoClearError();
  if (!raw) {
    raw = ipFontLoadBuiltinByName(doc, font, baseFont, resourceFolder);
    if (!raw) raw = ipFontLoadInstalledByName(doc, font, baseFont, true);
    if (!raw) raw = ipFontLoadInstalledByName(doc, font, baseFont, false);
    if (!raw && !(font->kind & IP_FONT_UNICODE)) raw = ipFontLoadCJKFallback(doc, font, 0x7FFFFFFF);
    kvoClearError();
    if (raw) raw->substitute = 1;
  }
  if (raw && (raw->kind == IP_RAW_CIDTRUETYPE || raw->kind == IP_RAW_TRUETYPE) && !raw->substitute) {
    loadCidToGidMap(font, raw, descendant);
    ipCIDFontSetOrdering(font, raw, descendant);
  }
  font->rawFont = raw;
  return raw;
}

void loadCidToGidMap(IPFont* font, RawFontStruct* raw, IPDict* descendant) {
  if (!font || !raw || !descendant || font->cidToGid) return;
  IPObj* map = ipdm::probeQuiet(descendant, "CIDToGIDMap");
  if (!map || map->type != IP_STREAM) return;
  size_t n = 0;
  uint8_t* bytes = loadFontToBuffer(map->u.stream, &n);
  if (!bytes) {
    kvoClearError();
    return;
  }
  const size_t count = n / 2;
  auto* table = static_cast<uint16_t*>(kvoMalloc(sizeof(uint16_t) * (count ? count : 1), "loadCidToGidMap"));
  if (table) {
    for (size_t i = 0; i < count; i++) table[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    font->cidToGid = table;
    font->cidToGidCount = static_cast<int32_t>(count > 0x7FFFFFFF ? 0x7FFFFFFF : count);
    font->type0Aux = descendant;
  }
  free(bytes);
}

void ipCIDFontSetOrdering(IPFont* font, RawFontStruct* raw, IPDict* descendant) {
  if (!font || !raw) return;
  raw->ordering[0] = 0;
  IPDict* tuInfo = font->toUnicode ? font->toUnicode->systemInfo : nullptr;
  IPObj* ord = tuInfo ? ipdm::probeQuiet(tuInfo, "Ordering") : nullptr;
  if (ord && ord->type == IP_STRING)
    snprintf(raw->ordering, sizeof raw->ordering, "%.*s", static_cast<int>(ord->u.string->length),
             reinterpret_cast<const char*>(ord->u.string->bytes));
  if (raw->ordering[0] && !strstr(raw->ordering, "Identity")) return;
  IPDict* info = ipdm::probeQuietDict(descendant, "CIDSystemInfo");
  ord = info ? ipdm::probeQuiet(info, "Ordering") : nullptr;
  if (ord && ord->type == IP_STRING)
    snprintf(raw->ordering, sizeof raw->ordering, "%.*s", static_cast<int>(ord->u.string->length),
             reinterpret_cast<const char*>(ord->u.string->bytes));
}

bool ipCIDFontHasIdentityEncoding(const IPFont* font) {
  const char* e = encodingName(font);
  return e && strstr(e, "Identity");
}

bool ipCIDFontIsIdentity(const IPFont* font) {
  if (!font) return false;
  const char* e = encodingName(font);
  if (e) return strstr(e, "Identity") != nullptr;
  IPObj* enc = font->fontDict ? ipdm::probeQuiet(font->fontDict, "Encoding") : nullptr;
  if (!enc || !font->encodingCMap) return true;
  const char* name = ipdm::probeName(font->fontDict, "BaseFont");
  return name && strstr(name, "Identity");
}

int32_t ipCFFGlyphForCID(const RawFontStruct* raw, int32_t cid) {
  if (!raw || !raw->program || cid < 0) return -1;
  if (!raw->program->cidKeyed) return cid < raw->program->glyphCount ? cid : -1;
  return ipFontProgramGlyphByCID(raw->program, cid);
}

uint32_t ipCIDFontCIDOfCode(const IPFont* font, uint32_t code) {
  if (!font || ipCIDFontIsIdentity(font) || !font->encodingCMap) return code;
  uint32_t cid = 0;
  return ipCMapLookup(font->encodingCMap, code, &cid) ? cid : 0;
}

CMap* ipCIDSystemInfoLoadUCS2CMap(IPDict* dict) {
  IPDict* info = ipdm::probeQuietDict(dict, "CIDSystemInfo");
  if (!info) {
    IP_ERR(3, "CIDSystemInfo missing from CMAP");
    return nullptr;
  }
  char reg[100], ord[100], name[220];
  if (!safeText(ipdm::probeQuiet(info, "Registry"), reg, sizeof reg)) {
    IP_ERR(12, "Registry missing from CIDSystemInfo");
    return nullptr;
  }
  if (!safeText(ipdm::probeQuiet(info, "Ordering"), ord, sizeof ord)) {
    IP_ERR(12, "Ordering missing from CIDSystemInfo");
    return nullptr;
  }
  snprintf(name, sizeof name, "%s-%s-UCS2", reg, ord);
  return ipCMapLoadPredefined(dict->doc, name);
}

void ipCIDFontLoadUCS2CMap(IPFont* font) {
  if (!font || !font->encodingCMap || font->ucsCMap) return;
  CMap* m = nullptr;
  if (font->encodingCMap->dict) m = ipCIDSystemInfoLoadUCS2CMap(font->encodingCMap->dict);
  kvoClearError();
  if (!m && font->descendant) m = ipCIDSystemInfoLoadUCS2CMap(font->descendant);
  kvoClearError();
  font->ucsCMap = m;
}
