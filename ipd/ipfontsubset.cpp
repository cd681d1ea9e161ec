// Subsetting a document's fonts.
#include "ipd/ipfontsubset.h"
#include "ipd/iptline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/file.h"
#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "ipd/ipcmap.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipfstream.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipfreetypeoutline.h"
#include "ipd/ipglyph.h"
#include "ipd/ipmatrix.h"
#include "ipd/ipobjarray.h"
#include "ipd/ippage.h"
#include "ipd/iprawfont.h"
#include "ipd/iptext.h"
#include "ipd/iptlshape.h"
#include "ipd/iptruetype.h"
#include "ipd/iptype1.h"
#include "ipd/ipttsubset.h"
#include "ipd/ipvisual.h"

namespace {

thread_local std::string keptReason;

int errOr(int fallback) { return kvoErrorCode() ? kvoErrorCode() : fallback; }

// The page's first object, parsing the content when needed: parsing resets the page's edit
// count, which a page modified before must keep (its content is written back at the save).
IPVis* firstObject(IPPage* page, int* code) {
  const int was = ipPageIsModified(page);
  IPVis* first = ipPageGetFirstVisObject(page, code);
  if (was && !ipPageIsModified(page)) ipPageSetModCount(page, was);
  return first;
}

const uint16_t* valuesOf(const IPSubsetFontData* e) {
  return e->values ? reinterpret_cast<const uint16_t*>(kvoBufferGetData(e->values)) : nullptr;
}

bool hasDifferencesArray(IPFont* font) {
  IPObj* enc = ipdm::probeQuiet(font->fontDict, "Encoding");
  return enc && enc->type == IP_DICT && ipdm::probeQuiet(enc->u.dict, "Differences");
}

bool hasSymbolCmap(RawFontStruct* raw) { return raw && raw->tt.platform == 3 && raw->tt.encoding == 0; }

bool pageEdited(IPPage* page) {
  IPObj* edited = ipdm::probeQuiet(ipPageGetDict(page), "EditedPage");
  return ipPageIsModified(page) || (edited && edited->type == IP_INT);
}

struct Record {
  IPFont* font;
  int32_t page;
  uint32_t builtInType1;
  uint32_t wholeFont;
};

// Where a font was found: the page's number.
int32_t pageNumber(IPDoc* doc, IPPage* page) {
  const int32_t n = ipDocGetPageCount(doc);
  for (int32_t i = 0; i < n; i++)
    if (ipDocGetLoadedPage(doc, i) == page) return i;
  kvoClearError();
  return -1;
}

// Adds the distinct values of a text object to the entry: its codes or Unicode values, and those
// of the glyphs it shows when it is shaped (joined forms, marks, invisible glyphs).
// A font loaded from disk keys its glyphs by Unicode value, so that a subset made from the values
// keeps the meaning of every code; a code that is not its own character's value (a glyph
// given a code of its own for a shaped cluster: a joined form, a conjunct, a glyph standing for
// no character) would lose its glyph: *whole is raised for it.
void addTextValues(IPDoc* doc, IPSubsetFontData* e, IPVis* vis, bool codes, std::vector<uint8_t>& seen, bool* whole) {
  auto add = [&](uint16_t v) {
    if (seen[v]) return;
    seen[v] = 1;
    if (v == 0) e->codeZero = 1;
    kvoBufferAppendShort(e->values, 0);  // room, then the value in native order
    uint8_t* data = kvoBufferGetData(e->values);
    memcpy(data + 2 * e->valueCount, &v, 2);
    e->valueCount++;
  };
  if (!codes && vis->u.text.codes)
    for (int32_t i = 0; i < vis->u.text.codes->count && !*whole; i++) {
      const uint16_t code = vis->u.text.codes->chars[i].code;
      char16_t u[4];
      // The codes the editor gives glyphs start above the space marker, in the private use area.
      if (code > IP_TL_SPACE_MARK && code < 0xF900 && (ipFontGetUnicode(doc, vis->u.text.font, code, u, 3) != 1 || u[0] != code))
        *whole = true;
    }
  CodeString* text = codes ? ipTextGetCodeString(vis) : ipTextGetUnicode(doc, vis, nullptr);
  for (int32_t i = 0; text && i < text->count; i++) add(codes ? text->chars[i].code : text->chars[i].unicode);
  free(text);
  CodeString* shown = ipTextShownCodes(vis);
  for (int32_t i = 0; shown && i < shown->count; i++) {
    uint16_t v = shown->chars[i].code;
    char16_t u[4];
    if (!codes && ipFontGetUnicode(doc, vis->u.text.font, v, u, 3) == 1) v = u[0];
    add(v);
  }
  free(shown);
  kvoClearError();
}

struct WrittenWalk {
  IPDoc* doc;
  std::vector<uint32_t> keep;  // objects the new font shares with the old one
};

int collectRefs(IPDict* dict, void* user) {
  auto* w = static_cast<WrittenWalk*>(user);
  if (uint32_t ref = ipDictGetRef(dict)) w->keep.push_back(ref);
  return 0;
}

// Whether a dictionary reachable from the catalog still refers to the font dictionary.
bool stillReferenced(IPDoc* doc, uint32_t ref) {
  IPDict* catalog = ipDocGetCatalog(doc);
  if (!catalog || !ref) return false;
  struct Find {
    uint32_t ref;
    bool found;
  } find{ref, false};
  ipDictWalk(
      doc, catalog,
      [](IPDict* dict, void* user) {
        auto* f = static_cast<Find*>(user);
        ipDictEnumContents(
            dict,
            [](const char*, IPObj* value, void* u) {
              auto* g = static_cast<Find*>(u);
              if (value && value->type == IP_REF && value->u.ref == g->ref) g->found = true;
              return 0;
            },
            f);
        return f->found ? 1 : 0;
      },
      &find);
  kvoClearError();
  return find.found;
}

int markNotWritten(IPDict* dict, void* user) {
  auto* w = static_cast<WrittenWalk*>(user);
  const uint32_t ref = ipDictGetRef(dict);
  if (ref && std::find(w->keep.begin(), w->keep.end(), ref) == w->keep.end()) ipDocSetObjWritten(w->doc, ref, 1);
  return 0;
}

IPStream* programStreamOf(IPDoc* doc, IPDict* fontDict, const char* key) {
  IPDict* d = fontDict;
  IPArray* desc = ipdm::probeQuietArray(fontDict, "DescendantFonts");
  if (desc && ipArrayGetCount(desc) > 0) {
    IPObj* first = ipArrayGet(desc, 0);
    if (first && first->type == IP_DICT) d = first->u.dict;
  }
  IPDict* fd = ipdm::probeQuietDict(d, "FontDescriptor");
  IPObj* s = fd ? ipdm::probeQuiet(fd, key) : nullptr;
  return s && s->type == IP_STREAM ? s->u.stream : nullptr;
}

// Whether a form XObject of the resources lacks resources of its own (it then draws with the
// page's fonts, whatever the page's text uses).
bool formsInherit(IPDoc* doc, IPDict* res) {
  IPDict* xobjects = res ? ipdm::probeQuietDict(res, "XObject") : nullptr;
  if (!xobjects) return false;
  struct Walk {
    IPDoc* doc;
    bool found;
  } walk{doc, false};
  ipDictEnumContents(
      xobjects,
      [](const char*, IPObj* value, void* user) {
        auto* w = static_cast<Walk*>(user);
        IPObj* v = value && value->type == IP_REF ? ipDocGetObj(w->doc, value->u.ref) : value;
        if (v && v->type == IP_STREAM) {
          const char* subtype = ipdm::probeName(ipStreamGetDict(v->u.stream), "Subtype");
          if (subtype && !strcmp(subtype, "Form") && !ipdm::probeQuiet(ipStreamGetDict(v->u.stream), "Resources"))
            w->found = true;
        }
        return 0;
      },
      &walk);
  kvoClearError();
  return walk.found;
}

// Puts the new font on every text object of the entry's pages that uses the old one (first
// pass, the pages held), then takes the old font out of those pages' Font resources (second
// pass): a resource dictionary shared by two pages must still name the old font while the
// second page is read.
// A ToUnicode CMap stream mapping each code (two bytes) to the Unicode text the font gives it.
IPStream* codesToUnicodeStream(IPDoc* doc, IPFont* font, const uint16_t* codes, int32_t count) {
  std::vector<std::string> lines;
  for (int32_t i = 0; i < count; i++) {
    char16_t* text = ipFontGetUnicodeStr(font, codes[i]);
    if (!text) continue;
    if (text[0]) {
      char buf[32];
      snprintf(buf, sizeof buf, "<%04X> <", codes[i]);
      std::string line = buf;
      for (const char16_t* u = text; *u; u++) {
        snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(*u));
        line += buf;
      }
      lines.push_back(line + ">\n");
    }
    free(text);
  }
  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  for (size_t i = 0; i < lines.size(); i += 100) {
    const size_t n = std::min<size_t>(100, lines.size() - i);
    cmap += std::to_string(n) + " beginbfchar\n";
    for (size_t k = i; k < i + n; k++) cmap += lines[k];
    cmap += "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return ipDocStreamFromBytes(doc, cmap.data(), cmap.size(), "codesToUnicodeStream");
}

int replaceFont(IPDoc* doc, IPSubsetFontData* entry, IPFont* oldFont, IPFont* newFont, float scale) {
  RawFontStruct* raw = oldFont->rawFont;
  const bool type1 = raw && (raw->kind == IP_RAW_TYPE1 || raw->kind == IP_RAW_TYPE1C);
  std::vector<IPPage*> held;
  std::vector<bool> inForm;  // the page draws the old font inside a form, whose stream stays
  int rc = 0;
  for (int32_t p = 0; p < entry->pageCount && rc == 0; p++) {
    if (!entry->pages[p]) continue;
    IPPage* page = ipDocGetPage(doc, p);
    if (!page) {
      rc = errOr(KVO_ERR_NOT_EXIST);
      break;
    }
    held.push_back(page);
    inForm.push_back(false);
    int code = 0;
    for (IPVis* v = firstObject(page, &code); v; v = ipVisNextInOrder(v)) {
      if (v->type != IP_VIS_TEXT || v->u.text.font != oldFont) continue;
      for (IPVis* g = v->parent; g; g = g->parent)
        if (g->groupKind == IP_GROUP_FORM) inForm.back() = true;
      v->u.text.font = newFont;
      // A simple font made a Type 0 font: its one-byte codes are written as two bytes.
      if (newFont->kind & IP_FONT_CID_MASK) v->u.text.flags |= 0x100;
      if (type1 && std::fabs(scale - 1.0f) >= 0.0005f) {
        IPMatrix& m = v->u.text.matrix;
        const float inv = 1.0f / scale;
        if (std::fabs(m.b) < 1e-6f && std::fabs(m.c) < 1e-6f) {
          m.a *= inv;
          m.d *= inv;
        } else {
          IPMatrix s{inv, 0, 0, inv, m.e - inv * m.e, m.f - inv * m.f};
          ipMatrixConcat(&m, &m, &s);
        }
      }
    }
    ipPageSetModified(page);
  }
  const uint32_t oldRef = ipDictGetRef(oldFont->fontDict);
  for (size_t k = 0; k < held.size(); k++) {
    IPPage* page = held[k];
    IPDict* res = ipdm::probeQuietDict(ipPageGetDict(page), "Resources");
    IPDict* fonts = res ? ipdm::probeQuietDict(res, "Font") : nullptr;
    // A form may take its fonts from the page's resources, and content that could not be read
    // whole is written back as it was: the name then stays, and with it the old font.
    if (rc == 0 && fonts && oldRef && !inForm[k] && !formsInherit(doc, res) && ipPageContentComplete(page)) {
      struct Find {
        uint32_t ref;
        std::vector<std::string> keys;
      } find{oldRef, {}};
      ipDictEnumContents(
          fonts,
          [](const char* key, IPObj* value, void* user) {
            auto* f = static_cast<Find*>(user);
            if (value && value->type == IP_REF && value->u.ref == f->ref) f->keys.push_back(key);
            return 0;
          },
          &find);
      for (const auto& k : find.keys) ipdm::remove(fonts, k.c_str());
    }
    ipPageRelease(page);
  }
  if (rc == 0) kvoClearError();
  return rc;
}

// Whether the font's ToUnicode gives a code a character that the TrueType program's cmap
// shows with another glyph: the mapping was edited (or never matched the program), and a
// subset made by the characters would draw the wrong glyphs.
bool toUnicodeLeavesProgram(IPFont* font, RawFontStruct* raw) {
  CMap* map = font->toUnicode;
  if (!map || (raw->kind != IP_RAW_TRUETYPE && raw->kind != IP_RAW_CIDTRUETYPE)) return false;
  const uint32_t last = raw->kind == IP_RAW_CIDTRUETYPE ? 0xFFFF : 0xFF;
  char16_t units[4];
  bool leaves = false;
  for (uint32_t code = 0; code <= last && !leaves; code++) {
    if (!ipCMapIsCodeMapped(map, code) || ipCMapLookupChain(map, font, units, 3, code) != 1) continue;
    if (units[0] <= 0x20 || (units[0] >= 0xD800 && units[0] < 0xE000)) continue;
    const int32_t shown = ipFontGlyphIndexForCode(font, raw, code);
    const int32_t named = ipTTCmapLookup(&raw->tt, units[0]);
    leaves = shown > 0 && named > 0 && named < raw->tt.numGlyphs && shown != named;
  }
  kvoClearError();
  return leaves;
}

}  // namespace

const char* ipSubsetFontKeptReason() { return keptReason.c_str(); }

bool ipFontDefinesVisibleCodeZero(IPFont* font) {
  if (!font || font->kind != IP_FONT_TRUETYPE || font->firstChar != 0) return false;
  const bool visible = ipFontGlyphHasOutline(font, 0, 0) != 0;
  kvoClearError();
  return visible;
}

IPSubsetFontData* ipSubSetFontDataCreate(int32_t pageCount, int32_t fontCount) {
  if (fontCount <= 0) return nullptr;
  auto* e = static_cast<IPSubsetFontData*>(
      kvoCalloc((static_cast<size_t>(fontCount)) * sizeof(IPSubsetFontData), "ipSubSetFontDataCreate fonts"));
  if (!e) return nullptr;
  e[0].arrayCount = fontCount;
  for (int32_t i = 0; i < fontCount; i++) {
    e[i].pageCount = std::max(pageCount, 0);
    e[i].pages = static_cast<uint32_t*>(
        kvoCalloc(static_cast<size_t>(std::max(pageCount, 1)) * sizeof(uint32_t), "ipSubSetFontDataCreate pages"));
    e[i].values = kvoBufferCreateX();
    if (!e[i].pages || !e[i].values) {
      ipSubSetFontDataFree(e, fontCount);
      return nullptr;
    }
  }
  return e;
}

void ipSubSetFontDataFree(IPSubsetFontData* entries, int32_t count) {
  if (!entries) return;
  for (int32_t i = 0; i < count; i++) {
    free(entries[i].pages);
    kvoBufferFree(entries[i].values);
  }
  free(entries);
}

bool ipPageUsesFontsToSubset(IPPage* page) {
  if (!page) return false;
  int code = 0;
  for (IPVis* v = firstObject(page, &code); v; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_TEXT || !v->u.text.font || !v->u.text.font->fontDict) continue;
    if (ipdm::probeQuiet(v->u.text.font->fontDict, "OffDisc")) return true;
  }
  kvoClearError();
  return false;
}

IPSubsetFontData* ipDocCollectSubsetFonts(IPDoc* doc, int32_t* count, IPPage* single) {
  if (count) *count = 0;
  if (!doc) return nullptr;
  const int32_t pages = ipDocGetPageCount(doc);
  std::vector<Record> records;
  for (int32_t p = 0; p < pages; p++) {
    IPPage* page = ipDocGetPage(doc, p);
    if (!page) return nullptr;
    if (single && page != single) {
      ipPageRelease(page);
      continue;
    }
    if (single || pageEdited(page)) {
      int code = 0;
      IPFont* lastMarked = nullptr;
      for (IPVis* v = firstObject(page, &code); v; v = ipVisNextInOrder(v)) {
        if (v->type != IP_VIS_TEXT || !v->u.text.font || !v->u.text.font->fontDict) continue;
        IPFont* font = v->u.text.font;
        RawFontStruct* raw = ipFontGetRawFont(font);
        kvoClearError();
        const int kind = raw ? raw->kind : 0;
        Record r{font, p, 0, 0};
        bool take = false;
        if (ipdm::probeQuiet(font->fontDict, "OffDisc")) {
          if (kind == IP_RAW_TRUETYPE) take = !single || (!hasDifferencesArray(font) && !hasSymbolCmap(raw));
          else take = kind == IP_RAW_CIDCFF || kind == IP_RAW_CIDTRUETYPE;
          if (!take && font != lastMarked) {
            IPObj t;
            ipdm::put(font->fontDict, "KestuFont", ipObjSetBool(1, &t));
            lastMarked = font;
          }
        } else if (single && kind == IP_RAW_TRUETYPE && !hasDifferencesArray(font) && !hasSymbolCmap(raw)) {
          take = true;
          r.wholeFont = 1;
        } else if ((kind == IP_RAW_TYPE1 || kind == IP_RAW_TYPE1C) && (font->kind & IP_FONT_BUILTIN_METRICS)) {
          take = true;
          r.builtInType1 = 1;
        }
        if (take && (records.empty() || records.back().font != font || records.back().page != p)) records.push_back(r);
      }
    }
    ipPageRelease(page);
  }
  if (records.empty()) return nullptr;
  std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.font < b.font; });
  std::vector<size_t> firsts;
  for (size_t i = 0; i < records.size(); i++)
    if (i == 0 || records[i].font != records[i - 1].font) firsts.push_back(i);
  IPSubsetFontData* e = ipSubSetFontDataCreate(pages, static_cast<int32_t>(firsts.size()));
  if (!e) return nullptr;
  for (size_t k = 0; k < firsts.size(); k++) {
    const Record& r = records[firsts[k]];
    e[k].font = r.font;
    e[k].builtInType1 = r.builtInType1;
    e[k].wholeFont = r.wholeFont;
    for (size_t i = firsts[k]; i < records.size() && records[i].font == r.font; i++) e[k].pages[records[i].page] = 1;
  }
  if (count) *count = static_cast<int32_t>(firsts.size());
  return e;
}

int ipDocCollectSubsetValues(IPDoc* doc, int32_t count, IPSubsetFontData* entries, IPPage* single) {
  if (!doc || !entries) return 0;
  const int32_t pages = ipDocGetPageCount(doc);
  for (int32_t k = 0; k < count; k++) {
    IPSubsetFontData* e = &entries[k];
    if (e->builtInType1 || !e->font) continue;
    std::vector<uint8_t> seen(0x10000, 0);
    for (int32_t i = 0; i < e->valueCount; i++) seen[valuesOf(e)[i]] = 1;
    // Codes for a single page, symbol fonts and the document's own fonts (no "OffDisc"), whose
    // programs are addressed by code; Unicode values for fonts loaded from disk.
    const bool codes = single != nullptr || ipFontIsSymbolName(ipdm::probeName(e->font->fontDict, "BaseFont")) ||
                       !ipdm::probeQuiet(e->font->fontDict, "OffDisc");
    kvoClearError();
    // Every page that shows the font gives its values, edited or not: the subset replaces the
    // font on all of them.
    for (int32_t p = 0; p < pages && p < e->pageCount; p++) {
      if (single && !e->pages[p]) continue;
      IPPage* page = ipDocGetPage(doc, p);
      if (!page) return errOr(KVO_ERR_NOT_EXIST);
      int code = 0;
      bool used = false;
      for (IPVis* v = firstObject(page, &code); v; v = ipVisNextInOrder(v)) {
        if (v->type != IP_VIS_TEXT || v->u.text.font != e->font) continue;
        used = true;
        bool whole = false;
        addTextValues(doc, e, v, codes, seen, &whole);
        if (whole) e->skip = 1;
      }
      if (code) {
        // A page whose content cannot be read may still use the font: keep it whole.
        e->skip = 1;
      }
      if (used) e->pages[p] = 1;
      ipPageRelease(page);
    }
  }
  kvoClearError();
  return 0;
}

int ipSubsetFont(IPDoc* doc, IPSubsetFontData* entry, int convertCodes, int wide) {
  keptReason.clear();
  if (!entry) return 0;
  if (entry->valueCount == 0 && !entry->pdfa) {
    keptReason = "no values";
    return 0;
  }
  IPFont* font = entry->font;
  if (!font) {
    IP_ERR(KVO_ERR_INVALID_DATA, "NULL font pointer");
    return KVO_ERR_INVALID_DATA;
  }
  if (font->pendingUniGid || font->cidToGidRebuilt || ipCMapIsModified(font->toUnicode)) {
    keptReason = "edited mapping";
    return 0;
  }
  RawFontStruct* raw = font->rawFont ? font->rawFont : ipFontGetRawFont(font);
  if (!raw) {
    kvoClearError();
    keptReason = "no program";
    return 0;
  }
  if (!convertCodes && !entry->pdfa && toUnicodeLeavesProgram(font, raw)) {
    keptReason = "edited mapping";
    return 0;
  }
  uint16_t* fullList = nullptr;
  const uint16_t* values = valuesOf(entry);
  int32_t count = entry->valueCount;
  if (entry->wholeFont && count == 0) {
    fullList = ipFontGetMappableChars(font, &count);
    values = fullList;
    if (fullList && count > 0 && fullList[0] == 0 && !ipFontDefinesVisibleCodeZero(font)) {
      values++;
      count--;
      entry->leadingZeroDropped = 1;
    }
  }
  char path[512];
  if (int rc = kvoTmpName(path, sizeof path)) {
    free(fullList);
    return rc;
  }
  ipDocAddTempFile(doc, path);
  IPFont* made = nullptr;
  float scale = 1.0f;
  int rc = 0;
  bool cffMade = false;
  if (raw->kind == IP_RAW_CIDTRUETYPE && !ipdm::probeQuiet(font->fontDict, "OffDisc")) {
    // The loader maps CIDs from 32 up: a document's CID font showing lower CIDs stays whole.
    for (int32_t i = 0; i < count; i++)
      if (values[i] < 32) {
        keptReason = "CIDs below 32";
        free(fullList);
        return 0;
      }
  }
  if (raw->kind == IP_RAW_TRUETYPE || raw->kind == IP_RAW_CIDTRUETYPE) {
    int32_t largest = 0;
    int wideOut = 0;
    RawFontStruct* copy =
        ipTrueTypeFontLoadSubSetRf(font, raw, values, count, path, &largest, convertCodes, &wideOut, entry);
    if (!copy) {
      free(fullList);
      return errOr(KVO_ERR_INVALID_DATA);
    }
    ipdm::remove(font->fontDict, "FontCharBytes");
    IPFontLoadRequest req{};
    req.doc = doc;
    req.path = path;
    req.oldFont = font;
    req.convertAnyway = (largest >= 256 || wideOut || wide || raw->kind == IP_RAW_CIDTRUETYPE) ? 1 : 0;
    req.subset = 1;
    req.firstCodeZero = entry->codeZero || (count > 0 && values[0] == 0);
    req.keepEncoding = entry->pdfa;
    req.oldFontRange = entry->pdfa;
    req.noCache = 1;
    made = ipLoadFontFileFont(&req);
    ipTrueTypeSubsetFree(copy);
    if (!made) rc = errOr(KVO_ERR_INVALID_DATA);
  } else if (raw->kind == IP_RAW_CIDCFF || raw->kind == IP_RAW_TYPE1 || raw->kind == IP_RAW_TYPE1C) {
    std::vector<uint16_t> sorted(values, values + count);
    std::sort(sorted.begin(), sorted.end());
    cffMade = true;
    IPDict* dict = ipFontConvertToCIDFont(doc, font, nullptr, 1, nullptr, 1, 0, sorted.data(),
                                          static_cast<int32_t>(sorted.size()), &scale);
    if (!dict) {
      keptReason = kvoErrorCode() ? kvoErrorMessage() : "cannot convert";
      kvoClearError();
      free(fullList);
      return 0;  // the font stays as it is
    }
    if (!ipDictGetRef(dict)) dict = ipDocAddDictObj(doc, dict);
    made = dict ? ipFontFromDict(doc, dict, nullptr) : nullptr;
    if (!made) rc = errOr(KVO_ERR_INVALID_DATA);
  } else {
    keptReason = "kind not subset";
    free(fullList);
    return 0;
  }
  if (rc) {
    free(fullList);
    return rc;
  }
  IPDict* descriptor = ipdm::probeQuietDict(made->fontDict, "FontDescriptor");
  IPArray* desc = ipdm::probeQuietArray(made->fontDict, "DescendantFonts");
  if (!descriptor && desc && ipArrayGetCount(desc) > 0 && ipArrayGet(desc, 0)->type == IP_DICT)
    descriptor = ipdm::probeQuietDict(ipArrayGet(desc, 0)->u.dict, "FontDescriptor");
  const char* base = ipdm::probeName(font->fontDict, "BaseFont");
  ipFontMakeUniqueName(doc, made, descriptor, base ? base : "Font", 0);
  IPObj t;
  if (!entry->wholeFont) ipdm::put(made->fontDict, "KestuFont", ipObjSetBool(1, &t));
  // The codes stay those of the old font: so does their meaning.
  IPObj* toUnicode = ipdm::probeRaw(font->fontDict, "ToUnicode");
  if (toUnicode && toUnicode->type == IP_REF) {
    ipdm::put(made->fontDict, "ToUnicode", toUnicode);
  } else if (cffMade) {
    // The converted font's CIDs are the old codes: its ToUnicode tells what they stood for.
    if (IPStream* tu = codesToUnicodeStream(doc, font, values, count)) {
      IPObj t2;
      ipdm::put(made->fontDict, "ToUnicode", ipObjSetRef(ipDictGetRef(tu->dict), &t2));
    }
    kvoClearError();
  }
  kvoClearError();
  entry->result = made;
  if (!entry->keepResult) {
    if ((rc = replaceFont(doc, entry, font, made, scale))) {
      free(fullList);
      return rc;
    }
    if (!font->rawFont) {
      free(fullList);
      IP_ERR(KVO_ERR_NOT_EXIST, "Font has no rawFont");
      return KVO_ERR_NOT_EXIST;
    }
  }
  // The old font is left out of the file unless something besides the pages' text (a form's
  // appearance, a page that could not be read) still uses it.
  if (!entry->pdfa && !entry->keepResult && !stillReferenced(doc, ipDictGetRef(font->fontDict))) {
    WrittenWalk w{doc, {}};
    ipDictWalk(doc, made->fontDict, collectRefs, &w);
    ipDictWalk(doc, font->fontDict, markNotWritten, &w);
    kvoClearError();
  }
  free(fullList);
  font->subsetDone = 1;
  return 0;
}

int ipDocSubsetFonts(IPDoc* doc, IPPage* page) {
  if (!doc) return 0;
  int32_t count = 0;
  IPSubsetFontData* entries = ipDocCollectSubsetFonts(doc, &count, page);
  kvoClearError();
  if (!entries) return 0;
  int rc = ipDocCollectSubsetValues(doc, count, entries, page);
  for (int32_t k = 0; k < count && rc == 0; k++) {
    IPSubsetFontData* e = &entries[k];
    if (e->skip) continue;
    if (e->builtInType1) {
      IPArray* widths = ipdm::probeQuietArray(e->font->fontDict, "Widths");
      if (!widths) continue;
      IPArray* wide = ipArrayCreate(doc, 0);
      if (!wide) {
        rc = errOr(KVO_ERR_MEMORY);
        break;
      }
      IPObj v;
      const int32_t missing = e->font->missingWidth;
      for (int c = 0; c < 256; c++) {
        int32_t w = missing;
        if (c >= e->font->firstChar && c <= e->font->lastChar) {
          const auto fw = static_cast<int32_t>(ipFontGetWidth(e->font, static_cast<uint32_t>(c)));
          w = fw == 0 ? missing : fw;
        }
        ipArrayAppend(wide, ipObjSetInt(w, &v));
      }
      ipdm::putInt(e->font->fontDict, "FirstChar", 0);
      ipdm::putInt(e->font->fontDict, "LastChar", 255);
      ipdm::putArray(e->font->fontDict, "Widths", wide);
      continue;
    }
    rc = ipSubsetFont(doc, e, page != nullptr, 0);
    kvoProgressMessage(ipGetProgress(), 0, "%hs", "");
  }
  ipSubSetFontDataFree(entries, count);
  return rc;
}
