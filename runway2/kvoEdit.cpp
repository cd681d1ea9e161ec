// Editable text from page analysis: analysed lines into engine text lines, analysed galleys
// into text galleys.
#include "runway2/kvoEdit.h"

#include <cstdlib>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/iptext.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/ipvisual.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"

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
    made++;
  }
  if (count) *count = made;
  return 0;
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
  int rc = kvoEditMakeGalleys(page, count);
  if (rc) return rc;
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
