// CID-keyed fonts: program loading, CIDToGIDMap, ordering, Unicode map of the collection.
#include "ipd/ipcidfont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <cstdio>
#include <new>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcmap.h"
#include "ipd/ipdiscfont.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfont.h"
#include "ipd/ipglyph.h"
#include "ipd/ipttoutline.h"
#include "ipd/ipUniGidMap.h"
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
  // A text that doesn't fit is refused, not cut, because a shortened Registry or Ordering would
  // name a different CMap. With the 100-byte buffers used below, 99 characters is the longest
  // accepted.
  if (!bytes || n == 0 || n >= size) return false;
  for (size_t i = 0; i < n; i++) {
    const uint8_t c = bytes[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'))
      return false;
  }
  // The copy is made before the test for "..", so out may hold text even when the answer is false;
  // callers must go by the result.
  memcpy(out, bytes, n);
  out[n] = 0;
  return strstr(out, "..") == nullptr;
}

RawFontStruct* loadProgram(IPDoc* doc, IPStream* stream, const char* name) {
  return ipDocLoadProgram(doc, stream, nullptr, name, true);
}

}  // namespace

namespace {

// The encoding CMap of a Type 0 font: the predefined or embedded CMap its /Encoding names.
// Identity-H and Identity-V (and anything unreadable or missing) read two-byte codes as CIDs.
CMap* type0EncodingCMap(IPDoc* doc, const IPDict* type0, uint8_t* vertical) {
  IPObj* enc = ipdm::probeQuiet(type0, "Encoding");
  CMap* cmap = nullptr;
  if (enc && enc->type == IP_NAME) {
    const char* name = ipNameGetStr(enc->u.name);
    // The writing direction is taken from the last two characters: "Identity-V" sets vertical to
    // 1, a name ending in "-H" sets it to 0. The length test keeps the suffix pointer from going
    // before the start of a one-character name.
    size_t len = strlen(name);
    *vertical = len >= 2 && strcmp(name + len - 2, "-V") == 0;
    // Identity names load nothing and leave cmap null, which the return below turns into the
    // identity map. A named CMap that could not be loaded ends the same way.
    if (strncmp(name, "Identity-", 9) != 0) cmap = ipCMapLoadByName(doc, name);
  } else if (enc && enc->type == IP_STREAM) {
    cmap = ipCMapFromStream(doc, enc->u.stream);
    int32_t wmode = 0;
    IPObj* wm = ipdm::probeQuiet(ipStreamGetDict(enc->u.stream), "WMode");
    if (wm && wm->type == IP_INT) wmode = static_cast<int32_t>(wm->u.i);
    *vertical = wmode == 1;
  } else {
    // A missing Encoding does not stop the font: the error is cleared below and the identity map
    // is returned. In this branch *vertical keeps the value the caller had in it.
    IP_ERR(34, "/Encoding missing from CID font");
  }
  kvoClearError();
  return cmap ? cmap : ipCMapCreateIdentity(doc);
}

}  // namespace

// Takes over toUnicode: it is freed on each failing path and belongs to the font on success. raw
// is not freed here on any path; the font takes it only when it has no program of its own yet.
IPFont* ipType0FontFromDict(IPDoc* doc, IPDict* type0Dict, CMap* toUnicode, RawFontStruct* raw) {
  if (!doc || !type0Dict) {
    ipCMapFree(toUnicode);
    return nullptr;
  }
  // A font without BaseFont is still read (its name is then unknown), as files written
  // without one are shown by other readers too.
  if (!ipdm::probeName(type0Dict, "BaseFont")) kvoClearError();
  IPDict* descendant = ipFontGetDescendant(type0Dict);
  const char* dsub = descendant ? ipdm::probeName(descendant, "Subtype") : nullptr;
  kvoClearError();
  if (!dsub || (strcmp(dsub, "CIDFontType0") != 0 && strcmp(dsub, "CIDFontType2") != 0)) {
    ipCMapFree(toUnicode);
    return nullptr;
  }
  // The font is made from the descendant (its kind, widths, descriptor and geometry), then
  // becomes the Type 0 font.
  IPFont* font = ipFontFromDict(doc, descendant, nullptr);
  if (!font) {
    ipCMapFree(toUnicode);
    return nullptr;
  }
  // The dictionary is exchanged only after the font was made from the descendant. The descendant
  // is kept beside it because W, DW and DW2 are read from there, not from the Type 0 dictionary.
  font->fontDict = type0Dict;
  font->descendant = descendant;
  IPObj* enc = ipdm::probeQuiet(type0Dict, "Encoding");
  font->noEncoding = enc == nullptr;
  if (toUnicode) {
    font->manyToOne = ipCMapHasManyToOne(toUnicode, font) ? 1 : 0;
    // The font may already hold the very map passed in; freeing it without this comparison would
    // leave the next line storing a freed pointer.
    if (font->toUnicode != toUnicode) ipCMapFree(font->toUnicode);
    font->toUnicode = toUnicode;
  }
  font->encodingCMap = type0EncodingCMap(doc, type0Dict, &font->vertical);
  ipFontNoteCharMapEdit();
  // Must come after encodingCMap is set, since ipCIDFontLoadUCS2CMap returns at once for a font
  // without one.
  if (font->encodingCMap || !font->toUnicode) ipCIDFontLoadUCS2CMap(font);
  if (!font->rawFont && raw) font->rawFont = raw;
  kvoClearError();
  return font;
}

IPDict* ipFontGetDescendant(IPDict* type0Dict) {
  IPArray* a = ipdm::probeQuietArray(type0Dict, "DescendantFonts");
  IPObj* d = a ? ipArrayGet(a, 0) : nullptr;
  // The element may be a reference or a direct dictionary. A reference that leads nowhere counts
  // as having no descendant, so its error is cleared and the caller just gets null.
  if (d && d->type == IP_REF) {
    d = ipDocGetObj(type0Dict->doc, d->u.ref);
    if (!d) kvoClearError();
  }
  return d && d->type == IP_DICT ? d->u.dict : nullptr;
}

// Finds the font's program once and keeps it in font->rawFont. Embedded programs are tried first,
// in an order that depends on the descendant's Subtype, then substitutes. A null result is stored
// too, but as the first test looks for a non-null program, the next call searches again.
RawFontStruct* ipType0FontLoadRawFont(IPDoc* doc, IPFont* font, const char* baseFont, const char* resourceFolder) {
  if (!font || !font->fontDict) return nullptr;
  if (font->rawFont) return font->rawFont;
  IPDict* descendant = nullptr;
  IPArray* a = ipdm::probeQuietArray(font->fontDict, "DescendantFonts");
  // Just an array of exactly one element is used as descendant. With none or several, the font's
  // own dictionary serves if its kind has a CID bit; otherwise there is no program to load.
  if (a && ipArrayGetCount(a) == 1) descendant = ipFontGetDescendant(font->fontDict);
  else if (font->kind & IP_FONT_CID_MASK) descendant = font->fontDict;  // a CIDFont dictionary itself
  if (!descendant) return nullptr;
  const char* subtype = ipdm::probeName(descendant, "Subtype");
  IPDict* fd = ipdm::probeQuietDict(descendant, "FontDescriptor");
  RawFontStruct* raw = nullptr;
  const bool cff = subtype && strcmp(subtype, "CIDFontType0") == 0;
  if (cff) {
    IPObj* ff3 = ipdm::probeQuiet(fd, "FontFile3");
    // A FontFile3 stream without a Subtype is passed over here. For a CIDFontType0 it is not tried
    // again below, where only FontFile2 and FontFile remain.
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
      // The kinds are changed to their CID forms because later code depends on them:
      // ipFontRebuildCIDToGIDMap, for one, writes a map only for IP_RAW_CIDTRUETYPE.
      if (raw && raw->kind == IP_RAW_TRUETYPE) raw->kind = IP_RAW_CIDTRUETYPE;
      if (raw && raw->kind == IP_RAW_TYPE1C) raw->kind = IP_RAW_CIDCFF;
    }
  }
  kvoClearError();
  if (!raw) {
    // Each further try is made only while raw is still null, so the order of these lines is the
    // order of preference. The last one is not made for fonts of a Unicode kind.
    raw = loadBestGuessFont(doc, font, baseFont, resourceFolder);
    if (!raw) raw = loadBestGuessFont(doc, font, baseFont, true);
    if (!raw) raw = loadBestGuessFont(doc, font, baseFont, false);
    if (!raw && !(font->kind & IP_FONT_UNICODE)) raw = ipFontLoadCJKFallback(doc, font, 0x7FFFFFFF);
    kvoClearError();
    if (raw) raw->substitute = 1;
  }
  // CIDToGIDMap holds glyph indexes of the embedded program. In a substitute the same indexes
  // would pick unrelated glyphs, so the map is read only when the program came from the file.
  if (raw && (raw->kind == IP_RAW_CIDTRUETYPE || raw->kind == IP_RAW_TRUETYPE) && !raw->substitute) {
    loadCidToGidMap(font, raw, descendant);
    ipCIDFontSetOrdering(font, raw, descendant);
  }
  font->rawFont = raw;
  return raw;
}

void loadCidToGidMap(IPFont* font, RawFontStruct* raw, IPDict* descendant) {
  // A map already present is kept, so edits made by ipCIDFontSetGlyph are not overwritten by a
  // second load. When CIDToGIDMap is a name such as Identity the table stays null, which
  // ipCIDFontCIDForGID reads as CID equal to glyph.
  if (!font || !raw || !descendant || font->cidToGid) return;
  IPObj* map = ipdm::probeQuiet(descendant, "CIDToGIDMap");
  if (!map || map->type != IP_STREAM) return;
  size_t n = 0;
  uint8_t* bytes = loadFontToBuffer(map->u.stream, &n);
  if (!bytes) {
    kvoClearError();
    return;
  }
  // Two bytes make one entry and an odd last byte is dropped: 5 bytes give 2 entries.
  const size_t count = n / 2;
  // At least one element is allocated, so an empty stream gives a non-null table with a count of
  // 0. Code using the map must therefore look at the count as well as the pointer.
  auto* table = static_cast<uint16_t*>(kvoMalloc(sizeof(uint16_t) * (count ? count : 1), "loadCidToGidMap"));
  if (table) {
    // The high byte comes first: 01 2C is glyph 300.
    for (size_t i = 0; i < count; i++) table[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    font->cidToGid = table;
    font->cidToGidCount = static_cast<int32_t>(count > 0x7FFFFFFF ? 0x7FFFFFFF : count);
    font->type0Aux = descendant;
  }
  free(bytes);
}

// Fills raw->ordering from the ToUnicode map's system info if that names a real collection, else
// from the descendant's CIDSystemInfo. The text is cut to the size of the field.
void ipCIDFontSetOrdering(IPFont* font, RawFontStruct* raw, IPDict* descendant) {
  if (!font || !raw) return;
  raw->ordering[0] = 0;
  IPDict* tuInfo = font->toUnicode ? font->toUnicode->systemInfo : nullptr;
  IPObj* ord = tuInfo ? ipdm::probeQuiet(tuInfo, "Ordering") : nullptr;
  // PDF strings carry a length and need not end in a zero byte, hence the precision given to the
  // format.
  if (ord && ord->type == IP_STRING)
    snprintf(raw->ordering, sizeof raw->ordering, "%.*s", static_cast<int>(ord->u.string->length),
             reinterpret_cast<const char*>(ord->u.string->bytes));
  // "Identity" says nothing about the collection, so the descendant is asked as well. If it has no
  // Ordering string, the Identity text from above stays.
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

namespace {

// A name decides by itself. With no Encoding at all, or no CMap to map through, codes can only be
// taken as CIDs. What remains is an embedded CMap, which is judged by the BaseFont name.
bool identityOf(const IPFont* font) {
  const char* e = encodingName(font);
  if (e) return strstr(e, "Identity") != nullptr;
  IPObj* enc = font->fontDict ? ipdm::probeQuiet(font->fontDict, "Encoding") : nullptr;
  if (!enc || !font->encodingCMap) return true;
  const char* name = ipdm::probeName(font->fontDict, "BaseFont");
  return name && strstr(name, "Identity");
}

}  // namespace

bool ipCIDFontIsIdentity(const IPFont* font) {
  if (!font) return false;
  // The answer is 0 while not worked out, 1 for yes and 2 for no. It holds for one pair of
  // dictionary and CMap pointers, so exchanging either, as ipType0FontFromDict does, makes it
  // stale. A change inside the same dictionary is not noticed.
  if (font->identityAnswer && font->identityDict == font->fontDict && font->identityCMap == font->encodingCMap)
    return font->identityAnswer == 1;
  bool identity = identityOf(font);
  font->identityAnswer = identity ? 1 : 2;
  font->identityDict = font->fontDict;
  font->identityCMap = font->encodingCMap;
  return identity;
}

int32_t ipCFFGlyphForCID(const RawFontStruct* raw, int32_t cid) {
  if (!raw || !raw->program || cid < 0) return -1;
  // In a program that is not CID-keyed the CID is the glyph index itself, so only its range is
  // checked; a CID-keyed one must go through its own CID table.
  if (!raw->program->cidKeyed) return cid < raw->program->glyphCount ? cid : -1;
  return ipFontProgramGlyphByCID(raw->program, cid);
}

uint32_t ipCIDFontCIDOfCode(const IPFont* font, uint32_t code) {
  if (!font || ipCIDFontIsIdentity(font) || !font->encodingCMap) return code;
  char16_t cid = 0;
  // A code the CMap does not map becomes CID 0, the missing glyph.
  return ipCMapLookupChain(font->encodingCMap, nullptr, &cid, 1, code) ? cid : 0;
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
  // The parts are at most 99 characters each, so the longest name takes 99 + 1 + 99 + 5 characters
  // and a terminator, 205 of the 220 bytes.
  snprintf(name, sizeof name, "%s-%s-UCS2", reg, ord);
  return ipCMapLoadByName(dict->doc, name);
}

// Tries the system info of the encoding CMap first and the descendant's second. The errors of both
// tries are cleared because a font without this map is still usable. A failure leaves ucsCMap
// null, so the next call tries again.
void ipCIDFontLoadUCS2CMap(IPFont* font) {
  if (!font || !font->encodingCMap || font->ucsCMap) return;
  CMap* m = nullptr;
  if (font->encodingCMap->dict) m = ipCIDSystemInfoLoadUCS2CMap(font->encodingCMap->dict);
  kvoClearError();
  if (!m && font->descendant) m = ipCIDSystemInfoLoadUCS2CMap(font->descendant);
  kvoClearError();
  font->ucsCMap = m;
}

// ---- writing CID font data ----

namespace {

// One group of the W array: a range is written as "first last width", a list as "first [w1 w2
// ...]". In a list, last only records where it ends and is not written.
struct Group {
  int32_t first, last;
  bool range;
  int32_t width;  // range
  std::vector<int32_t> list;
};

}  // namespace

// Turns widths by CID into W groups. A width of 0 means the CID is not listed and falls to DW; a
// real zero advance must come in as IP_CID_ZERO_WIDTH. For 500, five times 600, then 0, the first
// pass stops at CID 5 and lists [500], the second starts at CID 1 and makes a range: 0 [500] 1 5
// 600.
int ipCIDFontWriteWidths(IPDoc* doc, IPDict* cidFont, const int32_t* widths, int32_t count, int32_t defaultWidth) {
  if (!doc || !cidFont || !widths) return 0;
  std::vector<Group> groups;
  int32_t c = 0;
  while (c < count) {
    if (widths[c] == 0) {
      c++;
      continue;
    }
    const int32_t start = c;
    int32_t runStart = c, run = 1;
    int32_t end = c;  // last CID of the stretch
    // Why the stretch ended: 'a' is the end of a run of five or more equal widths, 'b' an unlisted
    // CID after a shorter run, 'c' the end of the array.
    char stop = 'c';
    for (int32_t k = c;; k++) {
      if (k > start) {
        if (widths[k] == widths[k - 1]) run++;
        else runStart = k, run = 1;
      }
      const bool nextListed = k + 1 < count && widths[k + 1] != 0;
      if (k + 1 >= count) {
        end = k, stop = 'c';
        break;
      }
      if (run >= 5 && (!nextListed || widths[k + 1] != widths[k])) {
        end = k, stop = 'a';
        break;
      }
      if (!nextListed && run < 5) {
        end = k, stop = 'b';
        break;
      }
    }
    const bool oneRun = runStart == start;
    // A stretch of one equal run becomes a range, except that a short run before an unlisted CID
    // goes to the list form below.
    if (oneRun && stop != 'b') {
      groups.push_back({start, end, true, widths[start], {}});
      c = end + 1;
      continue;
    }
    // The widths before the final run go out as a list and c moves to the run's start, so that the
    // next pass writes it as a range. At the end of the array a run of four is enough: 500 and
    // four times 600 gives 0 [500] 1 4 600, while with three times 600 all four widths share one
    // list.
    if (!oneRun && ((stop == 'a' && run >= 5) || (stop == 'c' && run >= 4))) {
      Group g{start, runStart - 1, false, 0, {}};
      for (int32_t k = start; k < runStart; k++) g.list.push_back(widths[k]);
      groups.push_back(g);
      c = runStart;
      continue;
    }
    Group g{start, end, false, 0, {}};
    for (int32_t k = start; k <= end; k++) g.list.push_back(widths[k]);
    groups.push_back(g);
    c = end + 1;
  }
  // With nothing to list the dictionary is left as it was, and DW is not written either.
  if (groups.empty()) return 0;
  IPArray* w = ipArrayCreate(doc, 0);
  if (!w) return ipdm::errOr(4);
  IPObj v;
  // A glyph of no advance is listed with width 0.
  auto shown = [](int32_t width) { return width == IP_CID_ZERO_WIDTH ? 0 : width; };
  for (const Group& g : groups) {
    if (ipArrayAppend(w, ipObjSetInt(g.first, &v))) return ipdm::errOr(4);
    if (g.range) {
      if (ipArrayAppend(w, ipObjSetInt(g.last, &v)) || ipArrayAppend(w, ipObjSetInt(shown(g.width), &v)))
        return ipdm::errOr(4);
    } else {
      IPArray* list = ipArrayCreate(doc, 0);
      if (!list) return ipdm::errOr(4);
      for (int32_t x : g.list)
        if (ipArrayAppend(list, ipObjSetInt(shown(x), &v))) return ipdm::errOr(4);
      if (ipArrayAppend(w, ipObjSetArray(list, &v))) return ipdm::errOr(4);
    }
  }
  if (int rc = ipdm::put(cidFont, "W", ipObjSetArray(w, &v))) return rc;
  return ipdm::putInt(cidFont, "DW", defaultWidth);
}

namespace {
// A glyph's advance as a width by CID: a glyph of no advance is listed with width 0.
int32_t advanceOrZero(const TrueTypeTables* tt, int32_t glyph) {
  const auto advance = static_cast<int32_t>(ipTTAdvance(tt, glyph));
  return advance == 0 ? IP_CID_ZERO_WIDTH : advance;
}
}  // namespace

int ipCIDType2FontAddWidthsArray(IPDoc* doc, IPDict* cidFont, IPFont* font) {
  RawFontStruct* raw = font ? font->rawFont : nullptr;
  if (!raw) return 0;
  const TrueTypeTables* tt = &raw->tt;
  std::vector<int32_t> widths;
  if (font->cidToGid) {
    // The extra zero entry closes the last stretch as an unlisted CID would, so the end-of-array
    // case is not reached from here. Three glyphs of width 500 thus come out as 0 [500 500 500].
    widths.resize(static_cast<size_t>(font->cidToGidCount) + 1, 0);
    for (int32_t cid = 0; cid < font->cidToGidCount; cid++) {
      const int32_t g = ipTTGlyphForCID(&raw->tt, font, static_cast<uint32_t>(cid));
      // CIDs that lead to glyph 0 or outside the font stay unlisted and take the default width of
      // 1000 passed below. Without a map each glyph, including 0, is listed under its own index.
      widths[static_cast<size_t>(cid)] = g > 0 && g < tt->numGlyphs ? advanceOrZero(tt, g) : 0;
    }
  } else {
    widths.resize(static_cast<size_t>(tt->numGlyphs) + 1, 0);
    for (int32_t g = 0; g < tt->numGlyphs; g++) widths[static_cast<size_t>(g)] = advanceOrZero(tt, g);
  }
  return ipCIDFontWriteWidths(doc, cidFont, widths.data(), static_cast<int32_t>(widths.size()), 1000);
}

// Builds a map in which entry n is the glyph the font's cmap gives for code n, so character codes
// can serve as CIDs. The three branches follow the form the cmap was read in: a plain code table,
// segments, or subheaders for two-byte codes.
int ipFontAddCidToGIDMap(IPDoc* doc, IPDict* cidFont, RawFontStruct* raw) {
  if (!raw || (raw->kind != IP_RAW_CIDTRUETYPE && raw->kind != IP_RAW_TRUETYPE)) {
    IP_ERR(14, "ipFontAddCidToGidMap font not truetype cid");
    return 14;
  }
  const TrueTypeTables* tt = &raw->tt;
  // True for platform 3 with encoding 1 and for platform 0; false for platform 1 and for platform
  // 3 with encoding 0, where codes are looked up untranslated.
  const bool unicodeCmap = (tt->platform != 1 && tt->encoding != 0) || (tt->platform == 0 && tt->encoding == 0);
  // Under a Unicode cmap, codes below 256 are read as WinAnsi and translated first: code 0x80 is
  // looked up as U+20AC. Glyphs outside the font become 0.
  auto low = [&](uint32_t cid) -> uint16_t {
    const uint32_t u = ipEncodingUnicode(IP_ENC_WINANSI, cid);
    const int32_t g = u ? ipTTCmapLookup(tt, u) : 0;
    return static_cast<uint16_t>(g > 0 && g < tt->numGlyphs ? g : 0);
  };
  std::vector<uint16_t> map;
  if (tt->codeTable && tt->codeCount > 0) {
    map.resize(static_cast<size_t>(tt->codeCount));
    for (int32_t c = 0; c < tt->codeCount; c++) map[static_cast<size_t>(c)] = unicodeCmap && c < 256 ? low(c) : tt->codeTable[c];
  } else if (tt->segCount > 0) {
    uint32_t top = 0;
    // Segments ending at 0xFFFF, as the closing one of a format 4 table does, do not count towards
    // the size; otherwise the map would take 65,536 entries. With ends 0x7E, 0x17F and 0xFFFF it
    // gets 0x180 entries, 768 bytes.
    for (int32_t s = 0; s < tt->segCount; s++)
      if (tt->endCount[s] != 0xFFFF && tt->endCount[s] > top) top = tt->endCount[s];
    map.resize(top + 1, 0);
    for (uint32_t c = 0; c <= top; c++) {
      if (unicodeCmap && c < 256) map[c] = low(c);
      else {
        const int32_t g = ipTTFormat4Lookup(tt, c);
        map[c] = static_cast<uint16_t>(g > 0 && g < tt->numGlyphs ? g : 0);
      }
    }
  } else if (tt->subHeaders) {
    uint32_t top = 0;
    std::vector<std::pair<uint32_t, uint16_t>> pairs;
    for (int hi = 0; hi < 256; hi++) {
      // Key 0 marks a byte that is a whole code by itself; such codes are all covered by the pass
      // with hi 0. Other keys are the subheader index times 8, so key 16 leads to subheader 2.
      if (hi != 0 && tt->subHeaderKeys[hi] == 0) continue;
      const int32_t k = tt->subHeaderKeys[hi] / 8;
      if (k >= tt->subHeaderCount) continue;
      const TTSubHeader& sh = tt->subHeaders[k];
      for (uint32_t lo = sh.firstCode; lo < static_cast<uint32_t>(sh.firstCode) + sh.entryCount && lo < 256; lo++) {
        const uint32_t code = static_cast<uint32_t>(hi) * 256 + lo;
        int32_t g = hi == 0 && unicodeCmap ? low(lo) : ipTTCmapLookup(tt, code);
        pairs.push_back({code, static_cast<uint16_t>(g > 0 && g < tt->numGlyphs ? g : 0)});
        if (code > top) top = code;
      }
    }
    // The map can be sized only once the highest code is known, which is why the pairs were
    // collected first. Codes not met keep glyph 0.
    map.resize(top + 1, 0);
    for (auto& p : pairs) map[p.first] = p.second;
  } else if (tt->segCount == 0 && tt->hasCmapTable) {
    IP_ERR(26, "No glyphs found in font");
    return 26;
  } else {
    IP_ERR(42, "No cmap table in truetype font");
    return 42;
  }
  std::string bytes;
  bytes.reserve(map.size() * 2);
  for (uint16_t g : map) bytes += static_cast<char>(g >> 8), bytes += static_cast<char>(g & 0xFF);
  IPStream* s = ipDocStreamFromBytes(doc, bytes.data(), bytes.size(), "ipFontAddCidToGIDMap");
  if (!s) return ipdm::errOr(4);
  IPObj v;
  ipObjSetRef(ipDictGetRef(s->dict), &v);
  return ipdm::put(cidFont, "CIDToGIDMap", &v);
}

// ---- widths and glyphs added by the editor ----

namespace {

// ipCIDFontSetGlyph hands out new CIDs from 0xE003 up to 0xF8FF, 6,397 in all. Lower CIDs keep the
// font's own meaning.
constexpr int32_t kExtendedMap = 0xF900;
constexpr int32_t kFirstFreeCID = 0xE003;

// Editing state and width lookup tables of one font, hung on font->cidAux and made on first need.
// pending holds widths not yet in the W array. savedMap is the CID to glyph table before an edit,
// and saved tells that a copy was taken even if the font had no table.
struct CIDEdits {
  std::vector<IPCIDWidth> pending;
  std::vector<uint16_t> savedMap;
  bool saved = false;
  bool hadMap = false;
  // The width groups sorted by first CID for a binary search, made for the groups as they are
  // (pointer and count); left empty when groups overlap (the first listed then wins).
  std::vector<IPCIDWidth> sortedWidths;
  const IPCIDWidth* sortedFor = nullptr;
  int32_t sortedCount = -1;
  // The widths the sorted groups gave for recent CIDs (by the CID's low bits; cid + 1, 0 for an
  // empty slot): text shows the same few hundred glyphs again and again. Emptied with the sort.
  struct Recent {
    uint32_t cidPlusOne;
    float width;
  };
  std::vector<Recent> recent;
};

constexpr uint32_t kRecentWidths = 256;

CIDEdits* edits(IPFont* font, bool make) {
  // The allocation does not throw, so even with make true the result can be null and must be
  // tested. With make false this is only a lookup.
  if (!font->cidAux && make) font->cidAux = new (std::nothrow) CIDEdits();
  return static_cast<CIDEdits*>(font->cidAux);
}

// The map grown to 0xF900 entries: old entries kept, or an identity part for a font without one.
bool extendMap(IPFont* font) {
  if (font->cidToGidCount >= kExtendedMap) return true;
  // The zeroed memory matters: ipCIDFontSetGlyph takes an entry of 0 from kFirstFreeCID on as
  // free.
  auto* grown = static_cast<uint16_t*>(kvoCalloc(sizeof(uint16_t) * kExtendedMap, "loadCidToGidMap"));
  if (!grown) return false;
  if (font->cidToGid && font->cidToGidCount > 0) {
    memcpy(grown, font->cidToGid, sizeof(uint16_t) * static_cast<size_t>(font->cidToGidCount));
  } else {
    // A font without a table used CID as glyph index, so those values are written out to keep its
    // text unchanged; entries from 0xE003 on stay 0 and free.
    for (int32_t c = 0; c < kFirstFreeCID; c++) grown[c] = static_cast<uint16_t>(c);
  }
  free(font->cidToGid);
  font->cidToGid = grown;
  font->cidToGidCount = kExtendedMap;
  return true;
}

}  // namespace

namespace {

// Width groups a font keeps at most (a hostile W cannot exhaust memory).
constexpr int32_t kMaxCIDWidths = 1 << 20;

int addCIDWidth(IPFont* font, uint32_t first, uint32_t last, float width) {
  // At the limit of 1,048,576 groups further ones are dropped without an error, and the font is
  // still read.
  if (font->cidWidthCount >= kMaxCIDWidths) return 0;
  if (font->cidWidthCount == font->cidWidthCapacity) {
    const int32_t cap = font->cidWidthCapacity ? font->cidWidthCapacity * 2 : 64;
    auto* grown = static_cast<IPCIDWidth*>(realloc(font->cidWidths, sizeof(IPCIDWidth) * cap));
    if (!grown) {
      IP_ERR(KVO_ERR_MEMORY, "ipFontCIDWidths");
      return KVO_ERR_MEMORY;
    }
    font->cidWidths = grown;
    font->cidWidthCapacity = cap;
  }
  font->cidWidths[font->cidWidthCount++] = IPCIDWidth{first, last, width};
  if (CIDEdits* e = edits(font, false)) e->sortedCount = -1;  // the sorted copy is made again
  return 0;
}

// A real number is cut towards zero, so 12.9 is taken as 12.
bool intOf(const IPObj* v, int32_t* out) {
  if (!v) return false;
  if (v->type == IP_INT) {
    *out = static_cast<int32_t>(v->u.i);
    return true;
  }
  if (v->type == IP_REAL) {
    *out = static_cast<int32_t>(v->u.r);
    return true;
  }
  return false;
}

}  // namespace

// Fills the default width, the vertical defaults and the width groups from the descendant, or from
// the font's own dictionary when there is none. Groups are added to those the font already holds,
// not put in their place.
int ipCIDFontReadWidths(IPDoc* doc, IPFont* font) {
  if (!font) return 0;
  const IPDict* cid = font->descendant ? font->descendant : font->fontDict;
  // Set before the first return, so the font has usable defaults even without a dictionary.
  font->defaultWidth = 1000;
  font->verticalDefaults[0] = 880;
  font->verticalDefaults[1] = -1000;
  if (!cid) return 0;
  float dw = 0;
  if (ipdm::number(ipdm::probeQuiet(cid, "DW"), &dw)) font->defaultWidth = dw;
  if (IPArray* dw2 = ipdm::probeQuietArray(cid, "DW2")) {
    float v0 = 0, v1 = 0;
    // Both DW2 numbers must be readable; otherwise both defaults stay.
    if (ipdm::number(ipArrayGet(dw2, 0), &v0) && ipdm::number(ipArrayGet(dw2, 1), &v1)) {
      font->verticalDefaults[0] = static_cast<int32_t>(v0);
      font->verticalDefaults[1] = static_cast<int32_t>(v1);
    }
  }
  IPArray* w = ipdm::probeQuietArray(cid, "W");
  const int32_t n = ipArrayGetCount(w);
  // Groups: "c [w1 w2 ...]" and "c1 c2 w"; a malformed group ends the reading.
  for (int32_t i = 0; i + 1 < n;) {
    int32_t c = 0;
    if (!intOf(ipArrayGet(w, i), &c) || c < 0) break;
    IPObj* next = ipArrayGet(w, i + 1);
    if (next && next->type == IP_REF) next = ipDocGetObj(doc ? doc : w->doc, next->u.ref);
    if (next && next->type == IP_ARRAY) {
      IPArray* list = next->u.array;
      for (int32_t k = 0; k < ipArrayGetCount(list); k++) {
        float v = 0;
        // An element that is no number is skipped but still uses up its CID: 5 [400 /x 600] gives
        // 400 to CID 5 and 600 to CID 7.
        if (!ipdm::number(ipArrayGet(list, k), &v)) continue;
        if (int rc = addCIDWidth(font, static_cast<uint32_t>(c) + k, static_cast<uint32_t>(c) + k, v)) return rc;
      }
      i += 2;
      continue;
    }
    int32_t c2 = 0;
    float v = 0;
    // An unreadable or reversed range ends the loop because the start of the next group is then
    // unknown. Groups read up to here are kept, and the result is still 0.
    if (i + 2 >= n || !intOf(next, &c2) || !ipdm::number(ipArrayGet(w, i + 2), &v) || c2 < c) break;
    if (int rc = addCIDWidth(font, static_cast<uint32_t>(c), static_cast<uint32_t>(c2), v)) return rc;
    i += 3;
  }
  kvoClearError();
  return 0;
}

// The code is first turned into a CID, then looked up; a negative answer means no width is listed
// and the default applies. isZero is set only for a listed width of 0, not for a default of 0.
float ipCIDFontCharWidth(IPFont* font, uint32_t code, int* isDefault, int* isZero) {
  if (isDefault) *isDefault = 0;
  if (isZero) *isZero = 0;
  if (!font) return 0;
  const uint32_t cid = ipCIDFontCIDOfCode(font, code);
  const float w = ipCIDFontWidthOfCID(font, cid, isZero);
  if (w >= 0) return w;
  if (isDefault) *isDefault = 1;
  return font->defaultWidth;
}

namespace {

// One record per thread, reused on each call of ipFtGlyphDataCreate. The pointer it returns must
// not be freed, and it refers to the same data as earlier ones from that thread.
struct FtGlyphHolder {
  IPFtGlyphData data{};
  FT_Bitmap saved{};
};
thread_local FtGlyphHolder tFtGlyph;

}  // namespace

IPFtGlyphData* ipFtGlyphDataCreate() {
  FtGlyphHolder& h = tFtGlyph;
  // Set only when empty, so a bitmap pointer put there by the user of the record stays.
  if (!h.data.saved) h.data.saved = &h.saved;
  return &h.data;
}

// Looks in the font's groups first, then among the pending widths, and returns -1 when neither has
// the CID. Up to 16 groups are searched in order; larger sets go through a sorted copy and a small
// table of recent answers.
float ipCIDFontWidthOfCID(IPFont* font, uint32_t cid, int* zero) {
  if (zero) *zero = 0;
  if (!font) return -1;
  float w = -1;
  CIDEdits* e = font->cidWidthCount > 16 ? edits(font, true) : nullptr;
  if (e && (e->sortedFor != font->cidWidths || e->sortedCount != font->cidWidthCount)) {
    e->sortedWidths.assign(font->cidWidths, font->cidWidths + font->cidWidthCount);
    std::sort(e->sortedWidths.begin(), e->sortedWidths.end(),
              [](const IPCIDWidth& a, const IPCIDWidth& b) { return a.first < b.first; });
    // After sorting, each group must start behind the end of the one before. Groups 1 to 5 and 4
    // to 9 overlap at CID 4, so the copy is emptied and the search in listed order decides.
    for (size_t i = 0; i < e->sortedWidths.size(); i++)
      if (e->sortedWidths[i].last < e->sortedWidths[i].first ||
          (i > 0 && e->sortedWidths[i].first <= e->sortedWidths[i - 1].last)) {
        e->sortedWidths.clear();
        break;
      }
    // Noted for overlapping groups too, so that the sort is not repeated at each lookup.
    e->sortedFor = font->cidWidths;
    e->sortedCount = font->cidWidthCount;
    e->recent.clear();
  }
  if (e && !e->sortedWidths.empty()) {
    if (e->recent.empty()) e->recent.assign(kRecentWidths, CIDEdits::Recent{0, 0});
    // The low 8 bits choose the slot: CIDs 0x41 and 0x141 share slot 0x41, and cidPlusOne tells
    // which of them is in it. The added 1 keeps CID 0 apart from an empty slot.
    CIDEdits::Recent& slot = e->recent[cid & (kRecentWidths - 1)];
    if (slot.cidPlusOne == cid + 1) {
      w = slot.width;
    } else {
      // Finds the first group that starts after the CID, so only the one before it can hold it.
      // With groups 1 to 5 and 10 to 20, CID 7 leads back to 1 to 5, which ends too early, and w
      // stays negative.
      auto at = std::upper_bound(e->sortedWidths.begin(), e->sortedWidths.end(), cid,
                                 [](uint32_t c, const IPCIDWidth& g) { return c < g.first; });
      if (at != e->sortedWidths.begin() && cid <= (at - 1)->last) w = (at - 1)->width;
      if (w >= 0) slot = {cid + 1, w};
    }
  } else {
    for (int32_t i = 0; i < font->cidWidthCount && w < 0; i++)
      if (cid >= font->cidWidths[i].first && cid <= font->cidWidths[i].last) w = font->cidWidths[i].width;
  }
  if (w < 0)
    if ((e = edits(font, false)))
      for (const IPCIDWidth& p : e->pending)
        if (p.first == cid) {
          w = p.width;
          break;
        }
  if (w >= 0 && cid < 256) font->widthCache[cid] = w;
  if (w == 0 && zero) *zero = 1;
  return w;
}

void ipCIDFontAddWidth(IPFont* font, uint32_t cid, float width) {
  // A CID that already has a width keeps it, so the first width added wins and pending holds no
  // CID twice.
  if (!font || ipCIDFontWidthOfCID(font, cid, nullptr) >= 0) return;
  CIDEdits* e = edits(font, true);
  if (!e) return;
  e->pending.push_back(IPCIDWidth{cid, cid, width});
  if (width == 0 && cid <= 0xFFFF) ipUniGidMapMarkUsed(font, static_cast<uint16_t>(cid));
}

int32_t ipCIDFontPendingWidthCount(const IPFont* font) {
  const auto* e = font ? static_cast<const CIDEdits*>(font->cidAux) : nullptr;
  return e ? static_cast<int32_t>(e->pending.size()) : 0;
}

// Moves the pending widths into the descendant's W array and into the font's own groups. Without a
// W array it returns an error and the widths stay pending, where ipCIDFontWidthOfCID still finds
// them.
int ipCIDFontFlushWidths(IPFont* font) {
  CIDEdits* e = font ? edits(font, false) : nullptr;
  if (!e || e->pending.empty()) return 0;
  IPDict* descendant = font->descendant ? font->descendant : font->fontDict;
  IPArray* w = ipdm::probeArray(descendant, "W");
  if (!w) {
    if (!kvoErrorCode()) IP_ERR(KVO_ERR_MISSING_KEY, "W");
    return kvoErrorCode();
  }
  for (const IPCIDWidth& p : e->pending) {
    IPObj v;
    if (int rc = ipArrayAppend(w, ipObjSetInt(static_cast<int32_t>(p.first), &v))) return rc;
    if (int rc = ipArrayAppend(w, ipObjSetInt(static_cast<int32_t>(p.last), &v))) return rc;
    // W takes whole numbers, and the font's groups below get the same cut value, so 500.6 is 500
    // in both.
    if (int rc = ipArrayAppend(w, ipObjSetInt(static_cast<int32_t>(p.width), &v))) return rc;
  }
  // The font's widths take the groups as the descendant's W now lists them.
  const size_t n = static_cast<size_t>(font->cidWidthCount) + e->pending.size();
  auto* grown = static_cast<IPCIDWidth*>(realloc(font->cidWidths, sizeof(IPCIDWidth) * n));
  if (!grown) {
    IP_ERR(KVO_ERR_MEMORY, "ipCIDFontFlushWidths");
    return KVO_ERR_MEMORY;
  }
  font->cidWidths = grown;
  for (const IPCIDWidth& p : e->pending)
    font->cidWidths[font->cidWidthCount++] = IPCIDWidth{p.first, p.last, static_cast<float>(static_cast<int32_t>(p.width))};
  // The block was sized exactly, so the next addCIDWidth must grow it. The changed count also
  // makes the next lookup through the sorted copy build it again.
  font->cidWidthCapacity = font->cidWidthCount;
  e->pending.clear();
  return 0;
}

void ipCIDFontSaveCIDToGIDMap(IPFont* font) {
  CIDEdits* e = font ? edits(font, true) : nullptr;
  // Only the first call takes a copy until it is restored or dropped, so a series of edits can be
  // undone back to its start.
  if (!e || e->saved) return;
  e->saved = true;
  e->hadMap = font->cidToGid && font->cidToGidCount > 0;
  if (e->hadMap) e->savedMap.assign(font->cidToGid, font->cidToGid + font->cidToGidCount);
}

void ipCIDFontRestoreCIDToGIDMap(IPFont* font) {
  CIDEdits* e = font ? edits(font, false) : nullptr;
  if (!e || !e->saved) return;
  if (!e->savedMap.empty()) {
    // The copy is made before the edited table is freed, so a failed allocation leaves the font
    // with a table it can use.
    auto* back = static_cast<uint16_t*>(kvoMalloc(sizeof(uint16_t) * e->savedMap.size(), "loadCidToGidMap"));
    if (back) {
      memcpy(back, e->savedMap.data(), sizeof(uint16_t) * e->savedMap.size());
      free(font->cidToGid);
      font->cidToGid = back;
      font->cidToGidCount = static_cast<int32_t>(e->savedMap.size());
    }
  }
  ipCIDFontDropSavedCIDToGIDMap(font);
}

void ipCIDFontDropSavedCIDToGIDMap(IPFont* font) {
  CIDEdits* e = font ? edits(font, false) : nullptr;
  if (!e) return;
  e->savedMap.clear();
  // Clearing alone would keep the memory, which is 127,488 bytes for a table of 0xF900 entries.
  e->savedMap.shrink_to_fit();
  e->saved = false;
}

int32_t ipCIDFontSetGlyph(IPFont* font, int32_t cid, uint16_t glyph) {
  if (!font) return -1;
  if (!font->cidToGid || font->cidToGidCount == 0) {
    // The copy must be taken before extendMap, which frees the old table and puts a longer one in
    // its place.
    ipCIDFontSaveCIDToGIDMap(font);
    if (!extendMap(font)) return -1;
  }
  // The CID already shows this glyph: nothing is changed and the map is not marked for writing.
  if (cid >= 0 && cid < font->cidToGidCount && font->cidToGid[cid] == glyph) return cid;
  ipCIDFontSaveCIDToGIDMap(font);
  if (!extendMap(font)) return -1;
  if (cid < 0) {
    // A negative cid asks for a free one. For a font without a table, the first call with -1 and
    // glyph 300 returns 0xE003, and the next new glyph gets 0xE004. When no entry is free the
    // result is -1.
    for (int32_t c = kFirstFreeCID; c < font->cidToGidCount && cid < 0; c++)
      if (font->cidToGid[c] == 0) cid = c;
    if (cid < 0) return -1;
  }
  if (cid >= font->cidToGidCount) return -1;
  font->cidToGid[cid] = glyph;
  font->pendingUniGid = 1;
  return cid;
}

int32_t ipCIDFontCIDForGID(const IPFont* font, uint16_t glyph, int32_t hint) {
  if (!font) return -1;
  if (!font->cidToGid || font->cidToGidCount == 0) return glyph;
  // Several CIDs may show the same glyph; the hint lets the caller keep its own instead of getting
  // the lowest one.
  if (hint >= 0 && hint < font->cidToGidCount && font->cidToGid[hint] == glyph) return hint;
  for (int32_t c = 0; c < font->cidToGidCount; c++)
    if (font->cidToGid[c] == glyph) return c;
  return -1;
}

int ipFontRebuildCIDToGIDMap(IPDoc* doc, IPFont* font) {
  if (!doc || !font || !font->pendingUniGid) return 0;
  if (int rc = ipCIDFontFlushWidths(font)) {
    // Widths the descendant cannot take stay pending; the map is still written.
    (void)rc;
    kvoClearError();
  }
  RawFontStruct* raw = ipFontGetRawFont(font);
  // Other kinds of program take no CIDToGIDMap here. The pending widths have been handled by then,
  // and pendingUniGid stays set.
  if (!raw || raw->kind != IP_RAW_CIDTRUETYPE) return 0;
  std::string bytes;
  bytes.reserve(static_cast<size_t>(font->cidToGidCount) * 2);
  for (int32_t c = 0; c < font->cidToGidCount; c++) {
    bytes += static_cast<char>(font->cidToGid[c] >> 8);
    bytes += static_cast<char>(font->cidToGid[c] & 0xFF);
  }
  IPStream* stream = ipDocStreamFromBytes(doc, bytes.data(), bytes.size(), "ipFontRebuildCIDToGIDMap");
  if (!stream) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  IPDict* descendant = font->descendant;
  if (descendant)
    if (int rc = ipdm::putRef(descendant, "CIDToGIDMap", ipStreamGetRef(stream))) return rc;
  // Cleared only after the new stream is in the descendant, so a failure above leaves the mark and
  // a later call tries again.
  font->pendingUniGid = 0;
  font->cidToGidRebuilt = 1;
  return 0;
}

void ipCIDFontFreeEdits(IPFont* font) {
  if (!font || !font->cidAux) return;
  // cidAux has no type of its own; the cast is needed for the vectors inside to be destroyed.
  // Setting it to null lets the call be repeated.
  delete static_cast<CIDEdits*>(font->cidAux);
  font->cidAux = nullptr;
}

int32_t ipCIDFontCodeForGlyph(const IPFont* font, uint16_t glyph, uint32_t unicode) {
  if (!font || !font->toUnicode) return -1;
  const int32_t code = ipCMapFindCode(font->toUnicode, font, unicode);
  if (code < 0) return -1;
  // The code found through ToUnicode is accepted only if, taken as a CID, it shows the wanted
  // glyph. Without a table, glyph 36 fits code 36; if the table sends CID 36 to glyph 50, the
  // answer is -1.
  return ipCIDFontCIDForGID(font, glyph, code) == code ? code : -1;
}
