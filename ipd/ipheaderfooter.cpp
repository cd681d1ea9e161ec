// Headers, footers and Bates numbers. The template page's content is generated from the
// definitions for each stamped page (one line each, aligned in its position's rectangle of the
// template's CropBox, macros filled in), so a template resized to another CropBox needs no
// galley moves: the lines are placed anew. The template draws its text with a standard font
// (the stamp files stay small); the header forms' Font entries are pointed at the one
// installed font at the end, and the text was measured with that font's widths. The page-number
// format is user text: only "%d" (twice at most) and "%%" are replaced, never given to printf.
#include "ipd/ipheaderfooter.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "global/file.h"
#include "global/icharconv.h"
#include "global/ichar.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "global/kvoRoman.h"
#include "global/utils.h"
#include "ipd/ipcompress.h"
#include "ipd/ipcontentwriter.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdoccollection.h"
#include "ipd/ipdocextract.h"
#include "ipd/ipdocinsert.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipform.h"
#include "ipd/ipfstream.h"
#include "ipd/ippage.h"
#include "ipd/ipplacepage.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "ipd/ipvisualtransform.h"
#include "ipd/iptlgalley.h"
#include "ipd/ipmatrix.h"

namespace {

int fail(int fallback) { return ipdm::errOr(fallback); }

std::u16string u16(const char16_t* t) { return t ? std::u16string(t) : std::u16string(); }

char16_t* dup16(const std::u16string& s) {
  auto* out = static_cast<char16_t*>(kvoMalloc((s.size() + 1) * sizeof(char16_t), "ipHF text"));
  if (!out) return nullptr;
  memcpy(out, s.data(), s.size() * sizeof(char16_t));
  out[s.size()] = 0;
  return out;
}

const char* fontNameOf(const HFDefinition* d) { return d->fontName[0] ? d->fontName : "Arial"; }

}  // namespace

// ---- positions and text ----

KVORect* ipHFRectOf(const HFDefinition* def, const KVORect* box, KVORect* out) {
  if (!def || !box || !out) return nullptr;
  float half = (box->right - box->left) / 2;
  switch (def->position) {
    case IP_HF_HEADER_RIGHT:
    case IP_HF_FOOTER_RIGHT:
      out->right = box->right - def->marginRight;
      out->left = out->right - IP_HF_RECT_WIDTH;
      break;
    case IP_HF_HEADER_CENTRE:
    case IP_HF_FOOTER_CENTRE:
      out->left = box->left + half - IP_HF_RECT_WIDTH / 2;
      out->right = box->right - half + IP_HF_RECT_WIDTH / 2;
      break;
    default:
      out->left = box->left + def->marginLeft;
      out->right = out->left + IP_HF_RECT_WIDTH;
      break;
  }
  bool footer = def->position >= IP_HF_FOOTER_LEFT && def->position <= IP_HF_FOOTER_CENTRE;
  if (footer) {
    out->bottom = box->bottom + def->marginBottom;
    out->top = out->bottom + IP_HF_RECT_HEIGHT;
  } else {
    out->top = box->top - def->marginTop;
    out->bottom = out->top - IP_HF_RECT_HEIGHT;
  }
  return out;
}

char ipHFAlignOf(uint8_t position) {
  switch (position) {
    case IP_HF_HEADER_RIGHT:
    case IP_HF_FOOTER_RIGHT: return 'R';
    case IP_HF_HEADER_CENTRE:
    case IP_HF_FOOTER_CENTRE: return 'C';
    default: return 'L';
  }
}

char16_t** ipHeaderSplitTextIntoMacros(const char16_t* text, int32_t* count) {
  if (count) *count = 0;
  if (!text || !*text) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "ipHeaderSplitTextIntoMacros");
    return nullptr;
  }
  std::vector<std::u16string> pieces;
  std::u16string cur;
  bool inside = false;
  for (const char16_t* p = text; *p; p++) {
    if (!inside && *p == u'[') {
      if (!cur.empty()) pieces.push_back(cur);
      cur = u"[";
      inside = true;
    } else if (inside && *p == u']') {
      cur += u']';
      pieces.push_back(cur);
      cur.clear();
      inside = false;
    } else if (inside && *p == u'[') {
      pieces.push_back(cur);
      cur = u"[";
    } else {
      cur += *p;
    }
  }
  if (!cur.empty()) pieces.push_back(cur);
  auto** out = static_cast<char16_t**>(kvoCalloc((pieces.size() + 1) * sizeof(char16_t*), "ipHeaderSplitTextIntoMacros array"));
  if (!out) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "ipHeaderSplitTextIntoMacros");
    return nullptr;
  }
  for (size_t i = 0; i < pieces.size(); i++) {
    out[i] = dup16(pieces[i]);
    if (!out[i]) {
      for (size_t k = 0; k < i; k++) free(out[k]);
      free(out);
      KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "ipHeaderSplitTextIntoMacros");
      return nullptr;
    }
  }
  if (count) *count = static_cast<int32_t>(pieces.size());
  return out;
}

int ipHFMacroKind(const char16_t* piece) {
  std::u16string p = u16(piece);
  if (p == u"[PAGENUM]") return 1;
  if (p == u"[BATES]") return 2;
  if (p == u"[DATE]") return 3;
  return 0;
}

HFDefinition* ipHFFindDefinition(HFDefinition* defs, int32_t count, uint8_t position) {
  for (int32_t i = 0; defs && i < count; i++)
    if (defs[i].position == position) return &defs[i];
  KVO_SET_ERROR(KVO_ERR_NOT_EXIST, "Unable to locate header for resizing");
  return nullptr;
}

int ipHFIsHeaderForm(IPDict* form) {
  IPObj* v = form ? ipdm::probeRaw(form, "KestuHeader") : nullptr;
  return v && v->type == IP_NAME ? 1 : 0;
}

int ipHFIsHeaderObject(const IPVis* vis) {
  if (!vis || vis->type != IP_VIS_GROUP || vis->groupKind != IP_GROUP_FORM) return 0;
  IPFormRecord* rec = ipFormGetRecord(vis);
  return rec && rec->stream ? ipHFIsHeaderForm(ipStreamGetDict(rec->stream)) : 0;
}

void ipHFDefinitionFree(HFDefinition* def) {
  if (!def) return;
  def->usedChars = kvoBufferFree(def->usedChars);
  def->fieldChars = kvoBufferFree(def->fieldChars);
  free(def->text);
  def->text = nullptr;
}

void ipDocResetPageCount(IPDoc* doc) {
  if (!doc) return;
  doc->treeRewritten = 0;
  IPDict* catalog = ipDocGetCatalog(doc);
  IPDict* pages = catalog ? ipdm::probeQuietDict(catalog, "Pages") : nullptr;
  if (pages) ipdm::putInt(pages, "Count", 1);
}

// ---- field macros ----

char16_t* kvoFieldMacroPageNumber(int32_t number, int kind, int32_t offset, const char16_t* format, int32_t second) {
  std::u16string out;
  if (format && *format) {
    int used = 0;
    const int32_t values[2] = {number, second};
    for (const char16_t* p = format; *p && out.size() < 100; p++) {
      if (p[0] == u'%' && p[1] == u'%') {
        out += u'%';
        p++;
      } else if (p[0] == u'%' && p[1] == u'd' && used < 2) {
        std::string n = std::to_string(values[used++]);
        out.append(n.begin(), n.end());
        p++;
      } else {
        out += *p;
      }
    }
    if (out.size() > 100) out.resize(100);
  } else {
    int32_t m = number + offset;
    std::string t;
    if ((kind == 1 || kind == 2) && m >= 1 && m <= KVO_ROMAN_MAX) {
      char buffer[16];
      kvoRomanNumeralTo(m, buffer);
      t = buffer;
      if (kind == 2)
        for (char& c : t) c = static_cast<char>(c - 'a' + 'A');
    } else {
      t = std::to_string(m);
    }
    out.assign(t.begin(), t.end());
  }
  return dup16(out);
}

char16_t* kvoFieldMacroGenBatesNumber(int32_t number, int32_t digits, const char16_t* prefix, const char16_t* suffix) {
  char n[64];
  if (digits > 0) snprintf(n, sizeof n, "%0*d", digits > 40 ? 40 : digits, number);
  else snprintf(n, sizeof n, "%d", number);
  std::u16string out = u16(prefix);
  for (const char* c = n; *c; c++) out += static_cast<char16_t>(*c);
  out += u16(suffix);
  return dup16(out);
}

char16_t* kvoFieldMacroDate(const char* format) {
  char text[101] = "";
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  if (strftime(text, sizeof text, format && *format ? format : "%x", &local) == 0) text[0] = 0;
  char16_t* out = istrdupc(text);
  return out;
}

// ---- the template page ----

namespace {

// The text of one definition for the current page, macros filled in (the Bates number counts
// the pages stamped so far, kept in the first definition); plain characters go to usedChars,
// filled-in ones too.
std::u16string lineText(HFDefinition* d, int32_t stamped) {
  std::u16string out;
  int32_t n = 0;
  char16_t** pieces = d->text && *d->text ? ipHeaderSplitTextIntoMacros(d->text, &n) : nullptr;
  kvoClearError();
  for (int32_t i = 0; i < n; i++) {
    char16_t* made = nullptr;
    switch (ipHFMacroKind(pieces[i])) {
      case 1:
        made = kvoFieldMacroPageNumber(d->currentNumber, 0, 0, d->numberFormat, d->pageCount);
        break;
      case 2:
        made = kvoFieldMacroGenBatesNumber(d->batesStart + stamped, d->batesDigits, d->batesPrefix,
                                           d->batesSuffix);
        break;
      case 3:
        made = kvoFieldMacroDate(d->dateFormat);
        break;
      default:
        break;
    }
    std::u16string piece = u16(made ? made : pieces[i]);
    free(made);
    out += piece;
    if (d->usedChars) kvoBufferAppend(d->usedChars, piece.data(), piece.size() * sizeof(char16_t));
    free(pieces[i]);
  }
  free(pieces);
  return out;
}

// Single-byte codes of the text in the standard Latin encoding (others become "?").
std::string codesOf(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c >= 32 && c < 256 && !(c >= 127 && c < 160) ? static_cast<char>(c) : '?';
  return out;
}

// The text as a PDF literal string.
std::string literal(const std::string& bytes) {
  std::string out = "(";
  for (char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

std::string num(float v) { return kvoFloatToStr(v); }

// Width of the codes in points with the font at the size (500 units a code without a width).
float textWidth(IPFont* font, const std::string& codes, float size) {
  float units = 0;
  for (unsigned char c : codes) {
    float w = font ? ipFontGetWidth(font, c) : 0;
    units += w > 0 ? w : 500;
  }
  return units * size / 1000;
}

// The template page's content for the current page: one line per definition.
std::string templateContent(HFDefinition* defs, int32_t count, const KVORect& crop, IPFont* font) {
  std::string out;
  for (int32_t i = 0; i < count; i++) {
    HFDefinition* d = &defs[i];
    KVORect r;
    ipHFRectOf(d, &crop, &r);
    d->lastRect = r;
    std::string codes = codesOf(lineText(d, defs[0].stampCount));
    if (codes.empty()) continue;
    float size = d->fontSize > 0 ? d->fontSize : 12;
    float w = textWidth(font, codes, size);
    char align = ipHFAlignOf(d->position);
    float x = align == 'L' ? r.left : align == 'R' ? r.right - w : (r.left + r.right - w) / 2;
    bool footer = d->position >= IP_HF_FOOTER_LEFT && d->position <= IP_HF_FOOTER_CENTRE;
    // Headers hang from the top of their rectangle, footers stand on its bottom.
    float y = footer ? r.bottom + size * 0.25f : r.top - size;
    out += "BT\n" + num(d->fill[0]) + " " + num(d->fill[1]) + " " + num(d->fill[2]) + " rg\n/KestuHF " + num(size) +
           " Tf\n" + num(x) + " " + num(y) + " Td\n" + literal(codes) + " Tj\nET\n";
  }
  return out;
}

bool sameRect(const KVORect& a, const KVORect& b) {
  return a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom;
}

// The text of a stream, without the line feed loadStreamToBuffer adds; empty when unreadable.
std::string streamText(IPStream* stream) {
  int64_t n = 0;
  uint8_t* data = stream ? loadStreamToBuffer(stream, &n) : nullptr;
  std::string out = data && n > 0 ? std::string(reinterpret_cast<char*>(data), static_cast<size_t>(n - 1)) : "";
  free(data);
  kvoClearError();
  return out;
}

}  // namespace

IPPage* ipHFBuildTemplatePage(void*, void**, IPDoc* doc, int32_t pageCount, HFDefinition* defs, int32_t count,
                              IPFont** fontOut) {
  if (fontOut) *fontOut = nullptr;
  if (!doc || !defs || count <= 0 || pageCount <= 0 || pageCount != ipDocGetPageCount(doc)) {
    fail(KVO_ERR_TYPE_CHECK);
    return nullptr;
  }
  // The font of all definitions, looked up once.
  IPFont* font = ipSystemFontLoadByName(nullptr, 0, doc, fontNameOf(&defs[0]), 1, 1);
  if (!font) {
    kvoClearError();
    kvoSetError(__FILE__, __LINE__, KVO_ERR_NOT_AVAILABLE, "Font %s not available", fontNameOf(&defs[0]));
    return nullptr;
  }
  // A blank page of the CropBox of the first page of the range, after the last page.
  int32_t like = defs[0].firstPage < 0 ? 0 : defs[0].firstPage >= pageCount ? pageCount - 1 : defs[0].firstPage;
  KVORect crop{792, 0, 0, 612};
  if (IPPage* p = ipDocGetPage(doc, like)) {
    ipPageGetCropBox(p, &crop);
    ipPageRelease(p);
  }
  crop = ipRectNormalised(crop);
  if (ipDocAppendBlankPage(doc, crop.right - crop.left, crop.top - crop.bottom)) return nullptr;
  IPPage* t = ipDocGetPage(doc, pageCount);
  int rc = t ? 0 : fail(KVO_ERR_NO_SUCH_OBJECT);
  if (!rc) rc = ipPageSetMediaBox(t, &crop);
  if (!rc) rc = ipPageSetCropBox(t, &crop);
  if (!rc) rc = ipPageStoreBoxes(t);
  // Its text is drawn with a standard font (no program) that the final font replaces.
  IPDict* standard = rc ? nullptr : ipDocNewDictObj(doc);
  if (!rc && (!standard || ipdm::putName(standard, "Type", "Font") || ipdm::putName(standard, "Subtype", "Type1") ||
              ipdm::putName(standard, "BaseFont", "Helvetica") ||
              ipdm::putName(standard, "Encoding", "WinAnsiEncoding")))
    rc = fail(KVO_ERR_MEMORY);
  IPDict* res = rc ? nullptr : ipDictCreate(doc);
  IPDict* fonts = rc ? nullptr : ipDictCreate(doc);
  if (!rc && (!res || !fonts || ipdm::putRef(fonts, "KestuHF", ipDictGetRef(standard)) ||
              ipdm::putDict(res, "Font", fonts) || ipdm::putDict(t->dict, "Resources", res)))
    rc = fail(KVO_ERR_MEMORY);
  if (!rc) rc = ipPageParse(t);
  if (rc) {
    ipPageRelease(t);
    if (ipDocGetPageCount(doc) > pageCount) ipDocDeletePage(doc, pageCount);
    return nullptr;
  }
  // Each definition's rectangle on the template.
  KVORect box;
  ipPageGetCropBox(t, &box);
  box = ipRectNormalised(box);
  for (int32_t i = 0; i < count; i++) ipHFRectOf(&defs[i], &box, &defs[i].lastRect);
  if (fontOut) *fontOut = font;
  return t;
}

int ipHFMoveGalley(IPPage* page, galley* gal, HFDefinition* defs, int32_t count, uint8_t position) {
  if (!page || !gal) return fail(KVO_ERR_TYPE_CHECK);
  HFDefinition* d = ipHFFindDefinition(defs, count, position);
  if (!d) return KVO_ERR_NOT_EXIST;
  KVORect crop, r;
  ipPageGetCropBox(page, &crop);
  ipHFRectOf(d, &crop, &r);
  IPMatrix m;
  ipMatrixSetIdentity(&m);
  m.e = r.left - d->lastRect.left;
  m.f = r.top - d->lastRect.top;
  if (int rc = ipVisTransform(page, &gal->group, 1, &m)) return rc;
  d->lastRect.left += m.e;
  d->lastRect.right += m.e;
  d->lastRect.top += m.f;
  d->lastRect.bottom += m.f;
  return 0;
}

int ipHFResizePage(IPPage* page, const KVORect* rect, HFDefinition*, int32_t) {
  if (!page || !rect) return fail(KVO_ERR_TYPE_CHECK);
  KVORect r = ipRectNormalised(*rect);
  int rc = ipPageSetMediaBox(page, &r);
  if (!rc) rc = ipPageSetCropBox(page, &r);
  if (!rc) rc = ipPageStoreBoxes(page);
  if (rc) return rc;
  // Only the document is marked: the template draws its Contents stream, which is written anew
  // from the definitions (a page marked modified would be written from its display list).
  ipDocSetModified(page->doc);
  return 0;
}

int ipHFExpandFields(IPDoc* doc, IPPage* templatePage, HFDefinition* defs, int32_t count, IPFont* font,
                     int* changed) {
  if (!doc || !templatePage || !defs || count <= 0) return fail(KVO_ERR_TYPE_CHECK);
  int was = changed ? *changed : 0;
  KVORect crop;
  ipPageGetCropBox(templatePage, &crop);
  std::string text = templateContent(defs, count, ipRectNormalised(crop), font);
  if (text.empty()) text = "\n";
  IPObj* old = ipdm::probe(templatePage->dict, "Contents");
  kvoClearError();
  bool differs = !old || old->type != IP_STREAM || streamText(old->u.stream) != text;
  if (differs) {
    char path[KVO_PATH_SIZE];
    IPStream* s = ipCompressData(doc, text.data(), text.size(), path, nullptr, "ipHFStampPage");
    int rc = s ? 0 : fail(KVO_ERR_CREATE);
    if (!rc) rc = ipdm::putRef(templatePage->dict, "Contents", ipStreamGetRef(s));
    if (rc) return rc;
  }
  for (int32_t i = 0; i < count; i++) defs[i].fieldsChanged = was || differs ? 1 : 0;
  if (changed) *changed = was || differs ? 1 : 0;
  return 0;
}

char* ipHFStampPage(IPDoc* doc, IPPage* target, IPPage* templatePage, HFDefinition* defs, int32_t count, int first,
                    IPFont* font, int* rc) {
  *rc = 0;
  if (!doc || !target || !templatePage) {
    *rc = fail(KVO_ERR_TYPE_CHECK);
    return nullptr;
  }
  int changed = 0;
  if ((*rc = ipHFExpandFields(doc, templatePage, defs, count, font, &changed)) != 0) return nullptr;
  KVORect want, have;
  ipPageGetCropBox(target, &want);
  ipPageGetCropBox(templatePage, &have);
  want = ipRectNormalised(want);
  have = ipRectNormalised(have);
  if (sameRect(want, have)) {
    if (!changed && !first) return nullptr;
  } else {
    // Another page size: the template takes it and its lines are laid out for it anew.
    if ((*rc = ipHFResizePage(templatePage, &want, defs, count)) != 0) return nullptr;
    changed = 0;
    if ((*rc = ipHFExpandFields(doc, templatePage, defs, count, font, &changed)) != 0) return nullptr;
  }
  char out[KVO_PATH_SIZE];
  if (kvoTmpNameExt(out, sizeof out, ".pdf")) {
    *rc = fail(KVO_ERR_CREATE);
    return nullptr;
  }
  int32_t subset = ipSetSubsetFonts(0);
  int32_t level = ipGetLayoutInfoLevel();
  ipSetLayoutInfoLevel(1);
  *rc = ipDocExtractPages(doc, out, templatePage->index, 1, 0, 0, 0, nullptr);
  ipSetLayoutInfoLevel(level);
  ipSetSubsetFonts(subset);
  char* path = *rc ? nullptr : kvoStrdup(out, "modifyHeaderFooter");
  if (!*rc && !path) *rc = fail(KVO_ERR_MEMORY);
  if (*rc) unlink(out);
  return path;
}

namespace {

// Deletes the template page (the document's last page).
void dropTemplate(IPDoc* doc, int32_t index) {
  if (index >= 0 && index < ipDocGetPageCount(doc)) ipDocDeletePage(doc, index);
  kvoClearError();
}

bool cancelled() {
  if (!kvoProgressCheckCancel(ipGetProgress())) return false;
  KVO_SET_ERROR(KVO_ERR_CANCEL, "User cancelled operation");
  return true;
}

}  // namespace

// ---- applying ----

int ipHFApplyToDoc(void*, IPDoc** docp, const char* path, HFDefinition* defs, int32_t count, char*** filesOut,
                   int32_t* fileCount, int mark) {
  if (filesOut) *filesOut = nullptr;
  if (fileCount) *fileCount = 0;
  if (!docp || !*docp || !defs || count <= 0) return fail(KVO_ERR_TYPE_CHECK);
  IPDoc* doc = *docp;
  int32_t pages = ipDocGetPageCount(doc);
  if (pages <= 0) return fail(KVO_ERR_RANGE);
  int32_t first = defs[0].firstPage < 0 ? 0 : defs[0].firstPage;
  int32_t last = defs[0].lastPage >= pages || defs[0].lastPage < 0 ? pages - 1 : defs[0].lastPage;
  int32_t parity = defs[0].parity;
  std::vector<std::string> files;
  auto hand = [&](int rc) {
    if (filesOut && !files.empty()) {
      auto** list = static_cast<char**>(kvoCalloc(files.size() * sizeof(char*), "addHeaderFooterToDoc files array"));
      for (size_t i = 0; list && i < files.size(); i++) list[i] = strdup(files[i].c_str());
      *filesOut = list;
      if (fileCount) *fileCount = list ? static_cast<int32_t>(files.size()) : 0;
    }
    *docp = doc;
    return rc;
  };
  for (int32_t i = 0; i < count; i++) {
    if (!defs[i].usedChars) defs[i].usedChars = kvoBufferCreateX();
    if (defs[i].usedChars && defs[i].fieldChars)
      kvoBufferAppend(defs[i].usedChars, kvoBufferGetData(defs[i].fieldChars), kvoBufferGetLength(defs[i].fieldChars));
  }
  // The font the text is measured with (and drawn with at the end): the template's.
  IPFont* font = nullptr;
  ProgBar* progress = ipGetProgress();
  char lastStamp[KVO_PATH_SIZE] = "";
  char ownCopy[KVO_PATH_SIZE] = "";  // the document's current temporary copy, when reopened
  while (first <= last) {
    int32_t end = first + IP_HF_BATCH - 1 < last ? first + IP_HF_BATCH - 1 : last;
    IPPage* built = ipHFBuildTemplatePage(nullptr, nullptr, doc, pages, defs, count, &font);
    if (!built) return hand(fail(KVO_ERR_CREATE));
    int32_t tmpl = built->index;
    ipPageRelease(built);
    bool firstOfBatch = true;
    for (int32_t i = first; i <= end; i++) {
      if ((parity == 1 && i % 2 == 0) || (parity == 2 && i % 2 == 1)) continue;
      kvoProgressMessage(progress, 0, ipGStrTranslate("Adding Header/Footers to Page %d of %d..."), i + 1, pages);
      kvoProgressSetPercent(progress, static_cast<float>(i), static_cast<float>(pages));
      if (cancelled()) {
        dropTemplate(doc, tmpl);
        return hand(KVO_ERR_CANCEL);
      }
      IPPage* target = ipDocGetPage(doc, i);
      if (!target) {
        dropTemplate(doc, tmpl);
        return hand(fail(KVO_ERR_NO_SUCH_OBJECT));
      }
      KVORect crop;
      ipPageGetCropBox(target, &crop);
      crop = ipRectNormalised(crop);
      for (int32_t k = 0; k < count; k++) {
        defs[k].currentNumber = i + defs[k].startNumber;
        defs[k].pageCount = pages;
      }
      // A new stamp file when the fields changed, the page size differs or the batch starts;
      // else the previous one is imported again.
      int rc = 0;
      IPPage* templatePage = ipDocGetPage(doc, tmpl);
      char* stamp = templatePage ? ipHFStampPage(doc, target, templatePage, defs, count, firstOfBatch, font, &rc)
                                 : nullptr;
      if (!templatePage) rc = fail(KVO_ERR_NO_SUCH_OBJECT);
      ipPageRelease(templatePage);
      if (stamp) {
        files.push_back(stamp);
        snprintf(lastStamp, sizeof lastStamp, "%s", stamp);
        free(stamp);
      }
      if (!rc) {
        defs[0].stampCount++;
        PlacePageInfo info{};
        info.targetDoc = doc;
        info.targetIndex = i;
        info.sourcePath = lastStamp;
        info.sourceIndex = 0;
        KVORect rect = crop;
        info.targetRect = &rect;
        info.kind = IP_PLACE_AS_IS;
        info.header = 1;
        std::string name = "KestuFormH-" + std::to_string(i);
        info.formName = name.c_str();
        rc = ipPageImportAsForm(&info);
      }
      if (!rc && mark && (firstOfBatch || i % 4 == 0) && !target->pending) ipPageSetModified(target);
      firstOfBatch = false;
      ipPageRelease(target);
      if (rc) {
        dropTemplate(doc, tmpl);
        return hand(rc);
      }
    }
    dropTemplate(doc, tmpl);
    first = end + 1;
    if (first <= last) {
      // Between batches: saved to a temporary file and reopened from it.
      char next[KVO_PATH_SIZE];
      if (kvoTmpNameExt(next, sizeof next, ".pdf")) return hand(fail(KVO_ERR_CREATE));
      int rc = ipHFSave(doc, path, next, 1, mark);
      doc = nullptr;
      if (ownCopy[0]) unlink(ownCopy);
      snprintf(ownCopy, sizeof ownCopy, "%s", next);
      if (rc) {
        unlink(next);
        return hand(rc);
      }
      doc = ipDocOpen(next);
      if (!doc || ipDocAddTempFile(doc, next)) {
        ipDocFree(doc);
        doc = nullptr;
        unlink(next);
        return hand(fail(KVO_ERR_OPEN));
      }
    }
  }
  kvoProgressMessage(progress, 0, "%hs", ipGStrTranslate("Consolidating Fonts..."));
  if (cancelled()) return hand(KVO_ERR_CANCEL);
  int rc = ipHeaderFooterReplaceFonts(doc, defs, count);
  ipDocSetModified(doc);
  return hand(rc);
}

namespace {

// The state of one font walk: the replacement font and the form dictionaries met so far (a
// form met twice, or a cycle, is walked once).
struct FontWalk {
  uint32_t fontRef;
  std::vector<IPDict*> visited;
  int depth;
};

int walkXObjects(IPDict* resources, FontWalk* walk) {
  IPDict* xobjects = resources ? ipdm::probeQuietDict(resources, "XObject") : nullptr;
  if (!xobjects || walk->depth > 32) return 0;
  for (IPDictEntry* e = ipDictFirstEntry(xobjects); e; e = ipDictNextEntry(e))
    if (ipHFSetFontCallback(xobjects, e->key, walk)) return 1;
  return 0;
}

}  // namespace

int ipHFSetFontEntry(IPDict* fonts, const char* key, uint32_t fontRef) {
  if (!fonts || !key || !fontRef) return fail(KVO_ERR_TYPE_CHECK);
  return ipdm::putRef(fonts, key, fontRef);
}

int ipHFSetFontCallback(IPDict* xobjects, const char* key, void* walkRecord) {
  auto* walk = static_cast<FontWalk*>(walkRecord);
  IPObj* v = xobjects && key && walk ? ipdm::probeQuiet(xobjects, key) : nullptr;
  if (!v || v->type != IP_STREAM) return 0;
  IPDict* d = ipStreamGetDict(v->u.stream);
  if (!d || (ipdm::probeRaw(d, "Subtype") && !ipdm::nameIs(d, "Subtype", "Form"))) return 0;
  IPDict* res = ipdm::probeQuietDict(d, "Resources");
  if (!res) return 0;
  for (IPDict* seen : walk->visited)
    if (seen == d) return 0;
  walk->visited.push_back(d);
  if (ipHFIsHeaderForm(d)) {
    IPDict* fonts = ipdm::probeQuietDict(res, "Font");
    if (!fonts) return 0;
    for (IPDictEntry* f = ipDictFirstEntry(fonts); f; f = ipDictNextEntry(f))
      if (ipHFSetFontEntry(fonts, f->key, walk->fontRef)) break;
    return 1;
  }
  walk->depth++;
  int found = walkXObjects(res, walk);
  walk->depth--;
  return found;
}

int ipHFSetFontInXObjects(IPDict* resources, uint32_t fontRef) {
  FontWalk walk{fontRef, {}, 0};
  int found = walkXObjects(resources, &walk);
  kvoClearError();
  return found;
}

int ipHFSetFontOnPages(IPDoc* doc, HFDefinition*, int32_t, IPFont* font) {
  IPDict* fontDict = font ? ipFontGetDict(font) : nullptr;
  if (!doc || !fontDict) return 0;
  uint32_t ref = ipDictGetRef(fontDict);
  if (!ref) {
    IPDict* held = ipDocAddDictObj(doc, fontDict);
    ref = held ? ipDictGetRef(held) : 0;
    if (!ref) return fail(KVO_ERR_MEMORY);
  }
  // Every page, a failure of one page not stopping the others.
  for (int32_t i = 0; i < ipDocGetPageCount(doc); i++) {
    IPDict* page = ipDocGetPageDict(doc, i);
    ipHFSetFontInXObjects(page ? ipdm::probeQuietDict(page, "Resources") : nullptr, ref);
    kvoClearError();
  }
  return 0;
}

int ipHeaderFooterReplaceFonts(IPDoc* doc, HFDefinition* defs, int32_t count) {
  if (!doc || !defs || count <= 0) return 0;
  size_t used = 0;
  for (int32_t i = 0; i < count; i++) used += defs[i].usedChars ? kvoBufferGetLength(defs[i].usedChars) : 0;
  if (used < 2) return 0;
  IPFont* font = ipSystemFontLoadByName(nullptr, 0, doc, fontNameOf(&defs[0]), 1, 1);
  if (!font || !ipFontGetDict(font)) {
    kvoClearError();
    kvoSetError(__FILE__, __LINE__, KVO_ERR_NOT_AVAILABLE, "Font %s not available", fontNameOf(&defs[0]));
    return KVO_ERR_NOT_AVAILABLE;
  }
  return ipHFSetFontOnPages(doc, defs, count, font);
}

namespace {

// Where a stamped document goes: dest with toPath (path when dest is null); else path when dest
// is null, dest when it ends in ".pdf", else dest/<file name of path>.
std::string destinationOf(const char* path, const char* dest, int toPath) {
  if (!dest) return path;
  if (toPath) return dest;
  size_t n = strlen(dest);
  if (n >= 4 && strcasecmp(dest + n - 4, ".pdf") == 0) return dest;
  const char* name = strrchr(path, '/');
  return std::string(dest) + "/" + (name ? name + 1 : path);
}

// Saves through save(file) to the destination. Writing over path itself goes through a
// temporary file moved over path only after a good save (the temporary file never stays).
// 0, 31 or the error.
template <typename Save>
int saveReplacing(const char* path, const std::string& target, Save save) {
  char temp[KVO_PATH_SIZE] = "";
  bool over = target == path;
  if (over && kvoTmpNameExt(temp, sizeof temp, ".pdf")) return fail(KVO_ERR_CREATE);
  int rc = cancelled() ? KVO_ERR_CANCEL : save(over ? temp : target.c_str());
  if (!over) return rc;
  if (!rc && kvoRename(path, temp)) rc = fail(KVO_ERR_WRITE);
  if (rc) unlink(temp);
  return rc;
}

}  // namespace

int ipHFSave(IPDoc* doc, const char* path, const char* dest, int toPath, int mark) {
  if (!doc || !path) {
    ipDocFree(doc);
    return fail(KVO_ERR_TYPE_CHECK);
  }
  kvoProgressMessage(ipGetProgress(), 0, "%hs", ipGStrTranslate("Saving File..."));
  int rc = saveReplacing(path, destinationOf(path, dest, toPath), [&](const char* file) {
    int32_t subset = ipSetSubsetFonts(0);
    int32_t unused = ipSetRemoveUnusedResources(1);
    int saved = ipDocSave(file, doc, mark, 0, 0, 0, 0);
    ipSetSubsetFonts(subset);
    ipSetRemoveUnusedResources(unused);
    return saved;
  });
  ipDocFree(doc);
  return rc;
}

int ipHFApplyToCollection(void* runway, IPDoc* doc, HFDefinition* defs, int32_t count, const char* path,
                          const char* outFolder, int mark) {
  if (!doc || !path) {
    ipDocFree(doc);
    return fail(KVO_ERR_TYPE_CHECK);
  }
  // Each PDF member is stamped and saved to a file of its own; the portfolio then embeds those
  // files.
  int32_t n = 0;
  IPCollectionEntry* e = ipDocGetCollectionEntries(doc, &n);
  // Each member's stamp files, deleted when the portfolio is saved.
  auto** lists = static_cast<char***>(kvoCalloc((n > 0 ? n : 1) * sizeof(char**), "addHeaderFooterToCollection"));
  auto* counts = static_cast<int32_t*>(kvoCalloc((n > 0 ? n : 1) * sizeof(int32_t), "addHeaderFooterToCollection"));
  int rc = lists && counts ? 0 : fail(KVO_ERR_MEMORY);
  for (int32_t k = 0; k < n && !rc; k++) {
    if (e[k].kind != IP_COLLECTION_PDF) continue;
    IPDoc* member = ipDocOpen(e[k].path);
    if (!member) {
      rc = fail(KVO_ERR_OPEN);
      break;
    }
    rc = ipHFApplyToDoc(runway, &member, e[k].path, defs, count, &lists[k], &counts[k], mark);
    char next[KVO_PATH_SIZE];
    if (!rc && kvoTmpNameExt(next, sizeof next, ".pdf")) rc = fail(KVO_ERR_CREATE);
    if (!rc) {
      rc = ipHFSave(member, e[k].path, next, 1, mark);
      member = nullptr;
      if (!rc) {
        ipDocAddTempFile(doc, next);
        snprintf(e[k].path, sizeof e[k].path, "%s", next);
      } else {
        unlink(next);
      }
    }
    ipDocFree(member);
  }
  if (!rc) {
    void* hf = ipGetCollectionHF();
    ipSetCollectionHF(reinterpret_cast<void*>(1));
    ipDocResetPageCount(doc);
    rc = saveReplacing(path, destinationOf(path, outFolder, 0),
                       [&](const char* file) { return ipDocSaveCollection(file, doc, mark, 0, 0, 0, 1); });
    ipSetCollectionHF(hf);
  }
  ipDocFree(doc);
  ipHFFreeNameLists(lists, counts, n);
  return rc;
}

void ipHFFreeNames(char** files, int32_t count) {
  for (int32_t i = 0; files && i < count; i++) {
    if (files[i]) unlink(files[i]);
    free(files[i]);
  }
  free(files);
}

void ipHFFreeNameLists(char*** lists, int32_t* counts, int32_t n) {
  for (int32_t i = 0; lists && i < n; i++) ipHFFreeNames(lists[i], counts ? counts[i] : 0);
  free(lists);
  free(counts);
}

int ipHFApplyToFile(void* runway, const char* path, HFDefinition* defs, int32_t count, const char* outFolder,
                    int mark) {
  IPDoc* doc = ipDocOpen(path);
  if (!doc) return fail(KVO_ERR_OPEN);
  if (ipDocIsCollection(doc)) return ipHFApplyToCollection(runway, doc, defs, count, path, outFolder, mark);
  char** files = nullptr;
  int32_t fileCount = 0;
  int rc = ipHFApplyToDoc(runway, &doc, path, defs, count, &files, &fileCount, mark);
  if (!rc) {
    rc = ipHFSave(doc, path, outFolder, 0, mark);
    doc = nullptr;
  }
  ipDocFree(doc);
  ipHFFreeNames(files, fileCount);
  return rc;
}

int ipHFApply(void* runway, HFDefinition* defs, int32_t count, const char* const* paths, int32_t fileCount,
              const char* outFolder, int mark) {
  if (!defs || count <= 0 || !paths || fileCount <= 0) return fail(KVO_ERR_TYPE_CHECK);
  for (int32_t i = 0; i < count; i++) {
    if (!defs[i].usedChars) defs[i].usedChars = kvoBufferCreateX();
    if (!defs[i].fieldChars) defs[i].fieldChars = kvoBufferCreateX();
    if (!defs[i].usedChars || !defs[i].fieldChars) return fail(KVO_ERR_MEMORY);
  }
  // Every file must open before anything changes.
  for (int32_t j = 0; j < fileCount; j++) {
    IPDoc* probe = ipDocOpen(paths[j]);
    if (!probe) return fail(KVO_ERR_OPEN);
    ipDocFree(probe);
  }
  ProgBar* progress = ipGetProgress();
  int first = 0;
  for (int32_t j = 0; j < fileCount; j++) {
    kvoProgressMessage(progress, 0, ipGStrTranslate("Adding Header/Footer to File %d of %d..."), j + 1, fileCount);
    if (cancelled()) return KVO_ERR_CANCEL;
    kvoProgressSetPercent(progress, static_cast<float>(j), static_cast<float>(fileCount));
    for (int32_t i = 0; i < count; i++) {
      kvoBufferClear(defs[i].usedChars);
      defs[i].stampCount = 0;
    }
    int rc = ipHFApplyToFile(runway, paths[j], defs, count, outFolder, mark);
    if (rc == KVO_ERR_CANCEL) return rc;
    if (rc && !first) first = rc;
  }
  kvoProgressSetPercent(progress, 1, 1);
  return first;
}
