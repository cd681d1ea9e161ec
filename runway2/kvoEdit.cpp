// Editable text from page analysis: analysed lines into engine text lines, analysed galleys
// into text galleys.
#include "runway2/kvoEdit.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipannot.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfannot.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipfdict.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/iptext.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlautofit.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlselfont.h"
#include "ipd/iptlselpara.h"
#include "ipd/iptlselset.h"
#include "ipd/ipvisualtransform.h"
#include "ipd/iptldecorate.h"
#include "ipd/iptline.h"
#include "ipd/iptlspacing.h"
#include "ipd/iptlselect.h"
#include "ipd/ipvisual.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/kvoStyle.h"
#include "runway2/runway.h"
#include "runway2/stats.h"

namespace {

// Feature word 1 bits an edit session changes for good.
constexpr uint32_t FEATURE_SPLIT_LINES = 0x200;
constexpr uint32_t FEATURE_DROP_CAPS = 0x40000;
constexpr uint32_t FEATURE_COLLAPSE_SPACES = 0x400000;

// Text render mode of clipping text.
constexpr int RENDER_CLIP = 7;

bool blankWord(const PageWord* w) {
  if (!w || !w->chars) return true;
  for (int32_t i = 0; w->chars[i]; i++)
    if (w->chars[i] != u' ' && w->chars[i] != WORD_INSERTED_SPACE && w->chars[i] != 0xA0) return false;
  return true;
}

// Every word of every line is drawn as clipping text only.
bool clipOnly(const DItemGalley* g) {
  bool any = false;
  for (int32_t p = 0; p < g->paraCount; p++)
    for (const PageLine* l = g->paras[p]; l; l = l->next)
      for (int32_t i = 0; i < l->wordCount; i++) {
        if (!l->words[i] || !l->words[i]->text) continue;
        if (ipTextGetRenderMode(l->words[i]->text) != RENDER_CLIP) return false;
        any = true;
      }
  return any;
}

}  // namespace

tline* tlineFromPara(PageLine* line) {
  if (!line || !line->page || !line->page->ippage) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "tlineFromPara");
    return nullptr;
  }
  KVOPage* page = line->page;
  IPPage* ip = page->ippage;
  IPDoc* ipdoc = page->doc ? page->doc->ipdoc : nullptr;
  int32_t n = line->wordCount;
  IPVis** objects = static_cast<IPVis**>(kvoCalloc(sizeof(IPVis*) * static_cast<size_t>(2 * n + 1), "tlineFromPara"));
  if (!objects) return nullptr;
  int32_t k = 0;
  int32_t i = 0;
  if (line->flags & LINE_HELD_LIST) {
    // Deleting leading space from list item.
    for (; i < n && blankWord(line->words[i]); i++)
      if (line->words[i] && line->words[i]->text) ipVisUnlink(ip, line->words[i]->text);
  }
  for (; i < n; i++) {
    PageWord* w = line->words[i];
    if (!w || !w->text) continue;
    uint8_t mark = line->scripts[i] ? line->scripts[i] : w->script;
    if (mark == WORD_SUPERSCRIPT) ipTextSetProp(ipdoc, w->text, "SuperScript", 1);
    if (mark == WORD_SUBSCRIPT) ipTextSetProp(ipdoc, w->text, "SuperScript", -1);
    objects[k++] = w->text;
    objects[k++] = nullptr;  // the word ends here
  }
  // A drop capital stays the line's first char at its own size and offset; the line-break
  // marker of a held break is added by the text layout's paragraph builder.
  tline* tl = ipTLCreateFromObjects(ip, objects, k, page);
  free(objects);
  return tl;
}

int kvoEditMakeGalleys(KVOPage* page, int32_t* count) {
  if (count) *count = 0;
  if (!page || !page->ippage) return 0;
  if (!ipGetBuildTextLines()) return 0;
  IPPage* ip = page->ippage;
  if (ipTLPageGetGalleys(ip)) return 0;
  if (int rc = kvoPageAnalyse(page)) return rc;
  if (page->wordCount <= 0 || !page->galleyInfo) return 0;
  int32_t made = 0;
  // The private decoration marks apply in content order: read them before the chars move.
  ipPageReadDecorationTags(ip);
  ipPageReadDecorationColours(ip);
  GalleyInfo* info = page->galleyInfo;
  for (int32_t gi = 0; gi < info->galleyCount; gi++) {
    DItemGalley* g = info->galleys[gi];
    if (g->paraCount <= 0 || (g->paras[0]->flags & LINE_NOT_EDITABLE) || clipOnly(g)) continue;
    galley* gal = ipTLGalleyNew(ip, &g->head.rect);
    if (!gal) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    tline* last = nullptr;
    for (int32_t p = 0; p < g->paraCount; p++) {
      if (g->paras[p]->flags & LINE_NOT_EDITABLE) continue;
      for (PageLine* l = g->paras[p]; l; l = l->next) {
        if (l->flags & LINE_NOT_EDITABLE) continue;
        tline* tl = tlineFromPara(l);
        if (!tl) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
        // The chars move into the text galley's group.
        for (int32_t c = 0; c < tl->count; c++) {
          ipVisUnlink(ip, tl->chars[c]);
          ipGroupAppendChild(&gal->group, tl->chars[c]);
          bool lastInGroup = false;
          for (const IPVis* v = ip->last; v && !lastInGroup; v = v->parent) lastInGroup = v == &gal->group;
          if (lastInGroup) ip->last = tl->chars[c];
        }
        tl->gal = gal;
        if (last) {
          ipTLLink(last, tl);
        } else {
          gal->first = tl;
        }
        last = tl;
      }
    }
    // Rules drawn under or through the box's text become its decorations.
    if (gal->first) ipTLComputeDecoration(gal->first);
    made++;
  }
  if (count) *count = made;
  return 0;
}

void kvoEditInferParagraphs(tline* first, IPDoc* doc) {
  ipTLNormalisePara(first);
  // A box of one line was set to its line: laid out as one unbroken line.
  if (first->gal && ipTLGalleyCountLinesToText(first->gal) <= 1) first->noWrap = 1;
  // A line that wrapped ends with a word gap, as the words it separates had one.
  for (tline* l = first; l && l->next; l = l->next)
    if (l->count > 0 && l->next->count > 0 && !ipTLEndsWithBreak(l) && !ipTLEndsWithHyphen(l)) {
      uint32_t u = ipTLGetUnicode(l, l->count - 1);
      if (u != ' ' && u != IP_TL_SPACE_MARK) (void)ipTLEndWithSpace(l, nullptr);
    }
  (void)ipTLDetectLeading(first);
  (void)ipTLComputeIndentParaBreaks(first);
  tline* last = ipTLGetLast(first);
  if (last && !ipTLEndsWithParaMark(last)) (void)ipTLEndWithMarker(last, IP_TL_MARK_PARA);
  for (tline* p = first; p; p = ipTLGetNextPara(p) ? ipTLGetNextPara(p)->next : nullptr) {
    if (!ipTLGetParaStyle(p, nullptr)) (void)ipTLSetParaStyle(p, ipDictCreate(doc));
    (void)ipTLDetectAlign(p);
    (void)ipTLComputeIndents(p);
    ipTLDetectSpaceAfter(p);
    if (!ipTLGetNextPara(p)) break;
  }
  kvoClearError();
}

int kvoEditBegin(KVOPage* page, int32_t* count) {
  if (count) *count = 0;
  if (!page) return 0;
  if (KVODoc* doc = page->doc) {
    doc->flags1 &= ~(FEATURE_COLLAPSE_SPACES | FEATURE_DROP_CAPS);
    doc->flags1 |= FEATURE_SPLIT_LINES;
  }
  IPPage* ip = page->ippage;
  bool wasModified = ip && ipPageIsModified(ip);
  int32_t made = 0;
  int rc = kvoEditMakeGalleys(page, &made);
  if (count) *count = made;
  if (rc) return rc;
  // The new boxes get their paragraphs (breaks, word gaps at wrapped line ends, styles, indents
  // and alignment), so laying them out again keeps their text as it was read. Boxes restored
  // from stored attributes keep theirs.
  if (ip && made > 0)
    for (galley* g = ipTLPageGetGalleys(ip); g; g = g->next)
      if (!g->deleted && !g->restored && g->first && !g->first->prev && g->first->gal == g)
        kvoEditInferParagraphs(g->first, ip->doc);
  if (ip && !wasModified) ipPageClearModified(ip);
  return 0;
}

KVORect* kvoEditSelectionBoxes(IPTLSelection* sel, KVOPage* page, int32_t* count) {
  if (count) *count = 0;
  if (!page || !page->ippage) return nullptr;
  tline* start = nullptr;
  int32_t index = 0;
  ipTLSelectGetStart(sel, &start, &index);
  if (!start) return nullptr;
  return ipTLSelectionGetBBoxes(sel, page->ippage->index, count);
}

int kvoEditCharBox(tline* line, int32_t index, KVORect* rect) {
  if (!line || !rect || index < 0 || index >= line->count) return 0;
  KVORect r{};
  if (!ipTLGetCharBBox(line, index, &r)) {
    kvoClearError();
    return 0;
  }
  *rect = r;
  return 1;
}

galley* kvoEditNewGalley(KVOPage* page, const KVORect* rect, float size, IPFont* font) {
  if (!page || !page->ippage || !rect) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoEditNewGalley");
    return nullptr;
  }
  KVORect r = *rect;
  kvoPageRectToSpace(page, &r);
  KVORect engine{};
  kvoRectCopySwapped(&engine, &r);
  tline* first = ipTLGalleyCreateInRect(page->ippage, &engine, size, font, page);
  return first ? ipTLGetGalley(first) : nullptr;
}

int32_t kvoEditClampIndex(tline* line, int32_t index, int32_t flag) {
  int32_t count = ipTLGetNumChars(line);
  if (!line) return 0;
  if (flag && index < 0) index += count + 1;
  if (index < 0) index = 0;
  if (index > count) index = count;
  if (index == count && count > 0) index--;
  return index;
}

namespace {

// The document's font statistics are rebuilt when a selected char's font and size are not in
// them: they are gathered again on the next analysis.
void refreshStatistics(IPTLSelection* sel, KVODoc* doc) {
  if (!doc) return;
  ipTLSelectEach(sel, [doc](IPVis* ch, tline*, int32_t) {
    if (ipTLCharIsMarker(ch)) return 0;
    char name[128];
    statsFontName(ipTextGetFont(ch), name);
    if (statsFindFont(doc, name, ipTextGetFontSize(ch)) >= 0) return 0;
    statsReset(doc);
    return 1;
  });
  kvoClearError();
}

KVODoc* docOfLines(IPTLSelection* sel, KVOPage* page) {
  if (page) return page->doc;
  // Lines made by an edit session name their KVOPage as owner.
  tline* line = nullptr;
  int32_t index = 0;
  ipTLSelectGetStart(sel, &line, &index);
  auto* owner = line ? static_cast<KVOPage*>(line->owner) : nullptr;
  if (!owner || !line->page || owner->ippage != line->page) return nullptr;
  return owner->doc;
}

}  // namespace

int kvoEditSetFont(IPTLSelection* sel, IPFont* font, int32_t fontOnly, int32_t rawOnly) {
  int changed = 0;
  if (int rc = ipTLSelectSetFont(sel, font, fontOnly, rawOnly, &changed)) return rc;
  refreshStatistics(sel, docOfLines(sel, nullptr));
  return 0;
}

int kvoEditSetSize(IPTLSelection* sel, KVOPage* page, float size) {
  if (int rc = ipTLSelectSetFontSize(sel, size)) return rc;
  refreshStatistics(sel, docOfLines(sel, page));
  return 0;
}

int kvoEditSetAttribute(IPTLSelection* sel, int32_t value, KVOPage* page) {
  tline* line = nullptr;
  int32_t index = 0;
  ipTLSelectGetStart(sel, &line, &index);
  int ok = 1;
  if (int rc = ipTLSelectSetFontStyle(ipTLGetDoc(line), sel, 3, value & 3, &ok)) return rc;
  refreshStatistics(sel, docOfLines(sel, page));
  return 0;
}

int kvoEditRemakeAfterUnlink(KVOPage* page, IPPage* ippage, IPVis* object) {
  if (!page || !ippage || !object) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoEditRemakeAfterUnlink");
    return KVO_ERR_INVALID_ARG;
  }
  ipVisUnlink(ippage, object);
  kvoPageResetAnalysis(page, 1);
  return kvoEditBegin(page, nullptr);
}

namespace {

// The first text galley of the page that holds chars.
galley* firstTextGalley(IPPage* page) {
  galley* found = nullptr;
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next)
    if (!ipTLGalleyIsDeleted(g) && ipTLGalleyGetFirstChar(g)) found = g;  // the oldest one
  return found;
}

}  // namespace

int kvoEditSetFreeText(KVOPage* page, IPPage* ippage, AnnotItem* annot, const char16_t* text) {
  if (!page || !ippage || !annot || !text) {
    IP_ERR(KVO_ERR_NOT_EXIST, "Unable to update free text string due to NULL arguments");
    return KVO_ERR_NOT_EXIST;
  }
  IPVis* appearance = ippage->first ? nullptr : ipFreeTextAttachToPage(ippage, annot);
  if (page->ippage == ippage && kvoEditBegin(page, nullptr)) {
    int rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
    if (appearance) ipVisUnlink(ippage, appearance);
    return rc;
  }
  galley* gal = firstTextGalley(ippage);
  IPVis* model = gal ? ipTLGalleyGetFirstChar(gal) : nullptr;
  if (!model) {
    IP_ERR(KVO_ERR_NOT_EXIST, "Unable to find matching galley for Free Text annot");
    return KVO_ERR_NOT_EXIST;
  }
  float size = ipTextGetFontSize(model);
  int mode = ipTextGetRenderMode(model);
  IPColour fill{}, stroke{};
  ipTextGetColours(model, &fill, &stroke, 0);
  IPFont* font = nullptr;
  char name[256] = "";
  if (ipFontGetName(ipTextGetFont(model), name, sizeof(name)) > 0) {
    const char* plus = strchr(name, '+');
    font = ipDocFindFont(ippage->doc, plus ? plus + 1 : name);
  }
  if (!font) font = ipFreeTextGetFont(ippage, annot);
  if (!font) {
    IP_ERR(KVO_ERR_NOT_EXIST, "Unable to load font for Free Text Annot");
    return KVO_ERR_NOT_EXIST;
  }
  kvoClearError();
  IPTLSelection* all = ipTLGalleySelectAll(gal);
  tline* first = ipTLGalleyGetFirstLine(gal);
  int rc = all ? ipTLSelectDelete(all) : 0;
  free(all);
  first = ipTLGalleyGetFirstLine(gal);
  if (!rc && first) {
    int32_t before = ipTLGetNumChars(first);
    if (ipTLInsertStr(first, 0, text, font, size, &fill, &stroke) < 0) rc = kvoErrorCode() ? kvoErrorCode() : 4;
    for (int32_t i = 0; !rc && i < ipTLGetNumChars(first) - before; i++) ipTextSetRenderMode(first->chars[i], mode);
  }
  if (!rc && first) rc = ipTLReflow(ipTLGetFirst(first), nullptr);
  if (!rc) rc = ipFreeTextAnnotWrite(ippage, &gal->group, annot, text, font);
  return rc;
}

int kvoEditCreateFreeText(KVOPage* page, IPPage* ippage, AnnotItem* annot, const char16_t* text) {
  if (!page || !ippage || !annot || !text || !page->doc) {
    IP_ERR(KVO_ERR_NOT_EXIST, "Unable to update free text string due to NULL arguments");
    return KVO_ERR_NOT_EXIST;
  }
  char* fontName = nullptr;
  int size = 0;
  IPColour colour{};
  if (int rc = ipFreeTextGetDA(ippage, annot, &fontName, &size, &colour)) return rc;
  KVOPlaceText request{};
  request.pageIndex = page->index;
  request.text = text;
  snprintf(request.fontName, sizeof(request.fontName), "%s", fontName ? fontName : "");
  free(fontName);
  request.size = size;
  request.fill = &colour;
  request.align = 'L';
  kvoRectCopySwapped(&request.rect, &annot->rect);
  request.suppress = 1;
  int rc = kvoPagePlaceText(page->doc, &request);
  if (rc) return rc;
  galley* gal = request.box;
  if (!gal || ipGroupGetKind(&gal->group) != IP_GROUP_GALLEY) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Unable to create galley for FreeText annot");
    return KVO_ERR_TYPE_CHECK;
  }
  return ipFreeTextAnnotWrite(ippage, &gal->group, annot, text, ipTextGetFont(ipTLGalleyGetFirstChar(gal)));
}

namespace {

// Six characters the font shows, for a font that cannot show the requested text: from the
// largest power of two up to 64 that is at most half the font's mapped codes on, then from
// the start; codes up to 32 and the spaces U+2000..U+2010 are passed over; fewer than six are
// padded with the first.
bool glyphSample(IPFont* font, char16_t out[7]) {
  constexpr uint32_t kLast = 0xFFFF;
  int32_t count = 0;
  for (uint32_t c = 0; c <= kLast; c++)
    if (ipFontMapsUnicode(font, c)) count++;
  int32_t split = 1;
  while (split * 2 <= 64 && split * 2 <= count / 2) split *= 2;
  if (split > count / 2) split = 0;
  int32_t n = 0;
  for (int pass = 0; pass < 2 && n < 6; pass++) {
    int32_t index = 0;
    for (uint32_t c = 0; c <= kLast && n < 6; c++) {
      if (!ipFontMapsUnicode(font, c)) continue;
      bool inPass = pass == 0 ? index >= split : index < split;
      index++;
      if (!inPass || c <= 32 || (c >= 0x2000 && c <= 0x2010) || (c >= 0xD800 && c < 0xE000)) continue;
      out[n++] = static_cast<char16_t>(c);
    }
  }
  if (n == 0) return false;
  for (int32_t i = n; i < 6; i++) out[i] = out[0];
  out[6] = 0;
  return true;
}

}  // namespace

int kvoPagePlaceText(KVODoc* doc, KVOPlaceText* request) {
  if (!doc || !request || !request->text) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoPagePlaceText");
    return KVO_ERR_INVALID_ARG;
  }
  request->box = nullptr;
  IPDoc* ip = kvoDocGetIPDoc(doc);
  KVOPage* page = kvoDocGetPage(doc, request->pageIndex);
  if (!page || !page->ippage) {
    kvoPageFree(page);
    return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_RANGE;
  }
  IPFont* font = request->fontName[0] ? ipDocFindFont(ip, request->fontName)
                 : request->fontPath[0] ? ipSystemFontLoadByPath(ip, request->fontPath)
                                        : nullptr;
  if (!font) {
    IP_ERRF(KVO_ERR_NOT_AVAILABLE, "Font %s not available", request->fontName[0] ? request->fontName : request->fontPath);
    kvoPageFree(page);
    return KVO_ERR_NOT_AVAILABLE;
  }
  float size = request->size > 0 ? static_cast<float>(request->size) : 12.0f;
  galley* gal = kvoEditNewGalley(page, &request->rect, size, font);
  tline* first = gal ? ipTLGalleyGetFirstLine(gal) : nullptr;
  int rc = first ? 0 : (kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY);
  if (!rc && request->align && request->align != 'L') rc = ipTLSetAlign(first, request->align);
  IPColour black{};
  const IPColour* fill = request->fill;
  if (!fill) {
    ipColourSetGray(&black, 0.0f);
    fill = &black;
  }
  if (!rc && ipTLInsertStr(first, 0, request->text, font, size, fill, request->stroke) < 0)
    rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  char16_t sample[7];
  if (!rc && request->glyphSample && !ipTLCanShowStr(first, 0, request->text, font, nullptr) &&
      glyphSample(font, sample)) {
    IPTLSelection* all = ipTLGalleySelectAll(gal);
    rc = all ? ipTLSelectDelete(all) : 0;
    free(all);
    first = ipTLGalleyGetFirstLine(gal);
    if (!rc && ipTLInsertStr(first, 0, sample, font, size, fill, request->stroke) < 0)
      rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  }
  kvoClearError();
  if (!rc && request->autoFit && !request->suppress) {
    IPAutoFit fit;
    ipTLAutoFitInit(&fit);
    fit.doShrink = fit.doStretch = 1;
    rc = ipTLGalleyAutoFit(&fit, gal);
  }
  if (!rc) rc = ipTLReflow(ipTLGetFirst(first), nullptr);
  if (!rc && request->centre && !request->autoFit && !request->suppress) {
    // The first char's left edge goes to the rectangle's left edge.
    IPVis* ch = ipTLGalleyGetFirstChar(gal);
    KVORect r = request->rect;
    kvoPageRectToSpace(page, &r);
    if (ch) {
      IPMatrix shift{1, 0, 0, 1, r.left - ch->bbox.left, 0};
      ipVisListTransform(page->ippage, &gal->group, gal->group.next, 1.0f, &shift);
    }
  }
  if (!rc && request->reset)
    ipTLGalleyEnumChars(
        gal, [](IPVis* ch, void*) { return ipVisSetAttrInt(nullptr, ch, "SuperScript", 0) ? 1 : 0; }, nullptr);
  if (rc) {
    if (gal) {
      if (first) ipTLChainFreeChars(ipTLGetFirst(first));
      ipTLGalleyMarkDeleted(page->ippage, gal);
    }
  } else {
    request->box = gal;
  }
  kvoPageFree(page);
  return rc;
}

// ---- font previews

namespace {

const char16_t kPangram[] =
    u"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG the quick brown fox jumps over the lazy dog 123 456 7890";

const char* withoutSubset(const char* name) {
  const char* plus = name ? strchr(name, '+') : nullptr;
  return plus ? plus + 1 : (name ? name : "");
}

// The preview file name of the entry (see kvoFontPreviewRender); false when it does not fit.
bool previewPath(const KVOFontPreview* r, const FontListEntry* e, char* out, size_t size) {
  const char* name = withoutSubset(e->name);
  int n;
  if (r->folder && r->example) {
    n = snprintf(out, size, "%s/%s-example.%s", r->folder, name, "png");
  } else if (r->folder && r->subFamily && r->subFamily[0]) {
    n = snprintf(out, size, "%s/%s-%s.%s", r->folder, name, r->subFamily, "png");
  } else if (r->folder) {
    n = snprintf(out, size, "%s/%s.%s", r->folder, name, "png");
  } else {
    std::string dir = e->filePath ? e->filePath : ".";
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    n = snprintf(out, size, "%s/%s.%s", dir.c_str(), name, "png");
  }
  return n > 0 && static_cast<size_t>(n) < size;
}

// Makes the folder and its parents (an existing folder is fine).
bool makeFolders(const char* path) {
  std::string p = path;
  for (size_t i = 1; i <= p.size(); i++) {
    if (i < p.size() && p[i] != '/') continue;
    std::string part = p.substr(0, i);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

int kvoFontPreviewMissingChars(KVOFontPreview* r, FontListEntry* e, const char16_t* text) {
  if (!r || !e || !text) return 0;
  IPFont* font = e->font;
  if (!font && r->doc) font = ipDocFindFont(kvoDocGetIPDoc(r->doc), withoutSubset(e->name));
  kvoClearError();
  std::string out;
  std::u16string seen;
  for (const char16_t* c = text; *c; c++) {
    if (*c <= 32 || seen.find(*c) != std::u16string::npos) continue;
    if (font && ipFontMapsUnicode(font, *c)) continue;
    seen.push_back(*c);
    char bytes[8];
    out.append(bytes, static_cast<size_t>(iUTF8EncodePoint(*c, bytes)));
  }
  free(r->missing);
  r->missing = static_cast<char*>(kvoMalloc(out.size() + 1, "addMissingCharsFromRender"));
  if (!r->missing) return KVO_ERR_MEMORY;
  memcpy(r->missing, out.c_str(), out.size() + 1);
  return 0;
}

int kvoFontPreviewRender(KVOFontPreview* r) {
  if (!r || !r->doc || !r->list || r->index < 0 || r->index >= r->count) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoFontPreviewRender");
    return KVO_ERR_INVALID_ARG;
  }
  FontListEntry* e = &r->list[r->index];
  if (!previewPath(r, e, r->path, sizeof(r->path))) {
    KVO_SET_ERROR(KVO_ERR_NAME_TOO_LONG, "kvoFontPreviewRender");
    return KVO_ERR_NAME_TOO_LONG;
  }
  fprintf(stderr, "<p>Rendering font preview: %s</p>\n", withoutSubset(e->name));
  if (access(r->path, F_OK) == 0) return 0;
  KVOPage* page = kvoDocGetPage(r->doc, 0);
  if (!page) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_RANGE;
  // The page becomes the requested size.
  KVORect box{};
  box.left = 0;
  box.bottom = 0;
  box.right = r->pageWidth;
  box.top = r->pageHeight;
  KVORect runwayBox{};
  kvoRectCopySwapped(&runwayBox, &box);
  kvoPageSetRects(page, &runwayBox, &runwayBox);
  KVOPlaceText place{};
  place.pageIndex = 0;
  place.text = r->sample ? r->sample : kPangram;
  snprintf(place.fontName, sizeof(place.fontName), "%s", withoutSubset(e->name));
  if (e->filePath) snprintf(place.fontPath, sizeof(place.fontPath), "%s", e->filePath);
  place.size = r->size > 0 ? r->size : 20;
  KVORect at = box;
  if (r->centred) {
    place.align = r->align ? r->align : 'C';
    if (place.align == 'L') at.left += 10;
    place.autoFit = 1;
  } else {
    place.align = 'L';
    at.left = 10;
    at.right = r->pageWidth - 15;
  }
  kvoRectCopySwapped(&place.rect, &at);
  place.glyphSample = r->sampleFlag;
  place.sampleOption = r->family;
  place.reset = 1;
  int rc = kvoPagePlaceText(r->doc, &place);
  // A font the document's lists do not hold is loaded from its file.
  if (rc == KVO_ERR_NOT_AVAILABLE && place.fontPath[0]) {
    place.fontName[0] = 0;
    rc = kvoPagePlaceText(r->doc, &place);
  }
  KVOStyle* style = rc ? nullptr : kvoStyleCreate(page->doc ? page->doc->runway : nullptr);
  KVOPicStyle* pic = style ? kvoPicStyleCreate() : nullptr;
  if (!rc && !pic) rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  if (!rc) {
    kvoPicStyleSetFlags(pic, r->example ? 0x3010 : 0x3020);
    kvoPicStyleSetColourFormat(pic, 4);
    kvoPicStyleSetScaling(pic, 0, 100, 100);
    style->picStyle = pic;
    uint32_t features = r->doc->flags1;
    r->doc->flags1 = 0x4000101;  // De-hyphenation, Render Text, Full Page Render Zone
    std::string folder = r->path;
    folder = folder.substr(0, folder.rfind('/'));
    if (!folder.empty() && !makeFolders(folder.c_str())) {
      KVO_SET_ERROR(KVO_ERR_CREATE, "Cannot create folder %s", folder.c_str());
      rc = KVO_ERR_CREATE;
    }
    KVOZoneRender zone{};
    zone.page = page;
    zone.zone = &runwayBox;
    zone.style = style;
    zone.outputPath = r->path;
    zone.resolution = 72;
    zone.antiAlias = 1;
    if (!rc) rc = kvoPageRenderZone(&zone);
    r->doc->flags1 = features;
    style->picStyle = nullptr;
  }
  kvoPicStyleFree(pic);
  kvoStyleFree(style);
  // The placed text leaves the page again (a render that read the page anew took it already).
  bool placed = false;
  for (galley* g = page->ippage ? ipTLPageGetGalleys(page->ippage) : nullptr; g && place.box; g = g->next)
    placed = placed || g == place.box;
  if (galley* gal = placed ? place.box : nullptr) {
    tline* first = ipTLGalleyGetFirstLine(gal);
    if (first) ipTLChainFreeChars(ipTLGetFirst(first));
    ipTLGalleyMarkDeleted(page->ippage, gal);
    ipVisUnlink(page->ippage, &gal->group);
  }
  if (!rc && r->example && r->collectMissing) rc = kvoFontPreviewMissingChars(r, e, place.text);
  if (rc) unlink(r->path);
  kvoPageFree(page);
  return rc;
}

int kvoFontPreview(KVOFontPreview* r) {
  if (!r || !r->list || r->index < 0 || r->index >= r->count) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoFontPreview");
    return KVO_ERR_INVALID_ARG;
  }
  char old[1024];
  if (previewPath(r, &r->list[r->index], old, sizeof(old))) unlink(old);
  if (!r->family) return kvoFontPreviewRender(r);
  if (r->displayName && r->list2) {
    for (int32_t i = 0; i < r->count2; i++)
      if (strcmp(withoutSubset(r->list2[i].name), r->displayName) == 0) {
        KVOFontPreview one = *r;
        one.list = r->list2;
        one.count = r->count2;
        one.index = i;
        one.family = 0;
        int rc = kvoFontPreviewRender(&one);
        r->missing = one.missing;
        memcpy(r->path, one.path, sizeof(r->path));
        return rc;
      }
  }
  char* family = ipFontListGetFamilyName(r->list, r->index);
  if (!family || !family[0]) {
    free(family);
    IP_ERR(KVO_ERR_NOT_EXIST, "Unable to locate font for preview, cannot load family name");
    return KVO_ERR_NOT_EXIST;
  }
  int rc = 0;
  int32_t start = r->index;
  for (int32_t i = start; i < r->count && !rc; i++) {
    char* other = ipFontListGetFamilyName(r->list, i);
    bool same = other && strcmp(other, family) == 0;
    free(other);
    if (!same) break;
    if (!r->list[i].fontDict && !r->list[i].filePath) {
      IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Font dict invalid in font list");
      rc = KVO_ERR_NO_SUCH_OBJECT;
      break;
    }
    KVOFontPreview face = *r;
    face.index = i;
    face.subFamily = ipFontListGetSubFamilyName(r->list, i, family);
    rc = kvoFontPreviewRender(&face);
    if (face.missing != r->missing) {
      free(r->missing);
      r->missing = face.missing;
    }
    memcpy(r->path, face.path, sizeof(r->path));
  }
  free(family);
  return rc;
}
