// Text boxes over the display list: construction (group header in the page's object arena,
// pushed on the page's galley list), lines appended to a galley's run, the attribute
// dictionary made on first use, queries, hit candidates, write-back of changed text at
// teardown, and the clipping of a galley's text: which clip cuts visible chars and how a clip
// is taken off the page (the clip path leaves the display list, a clip group it headed hands
// its other children to its place, and no char keeps pointing at it). Missing dictionary keys
// are probed without recording an error. Failures return the error code of the failing step.
// One thread per page.
#include "ipd/iptlgalley.h"

#include <cstdlib>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ipselect.h"

namespace {

bool isMarker(const IPVis* c) { return c->ownFont != 0; }

uint32_t firstUnicode(const IPVis* c) { return c->glyphs && c->glyphCount > 0 ? c->glyphs[0].unicode : 0; }

bool allHidden(const tline* line) {
  if (line->count <= 0) return false;
  for (int32_t i = 0; i < line->count; i++)
    if (!line->chars[i]->hidden) return false;
  return true;
}

bool inList(const IPPage* page, const IPVis* obj) {
  if (!page || !obj) return false;
  for (const IPVis* v = page->first; v; v = ipVisNextInOrder(v))
    if (v == obj) return true;
  return false;
}

// Whether a char with a visible glyph is cut by the clip: its box misses the clip's box or
// lies less than half inside it. Chars without a box draw nothing and are never cut.
bool cutBy(const IPVis* c, const IPVis* clip) {
  KVORect box = c->bbox;
  kvoRectNormalise(&box);
  if (kvoRectIsEmpty(&box)) return false;
  KVORect clipBox = clip->bbox;
  kvoRectNormalise(&clipBox);
  KVORect inside;
  if (!kvoRectsIntersect(&box, &clipBox) || !kvoRectIntersection(&inside, &box, &clipBox)) return true;
  double area = static_cast<double>(kvoRectArea(&box));
  return area > 0 && static_cast<double>(kvoRectArea(&inside)) * 2 < area;
}

// Takes a clip off the page: no galley or char keeps it (undo records first when asked), and
// the path leaves the display list; when it headed a clip group, the group's other children
// take the group's place.
int takeClipOff(IPPage* page, IPVis* clip, tline* line, IPSelect* select, bool undo) {
  for (galley* gal = ipTLPageGetGalleys(page); gal; gal = gal->next) {
    bool galleyClip = gal->clip == clip;
    if (galleyClip) gal->clip = nullptr;
    for (tline* l = gal->first; l && l->gal == gal; l = l->next)
      for (int32_t i = 0; i < l->count; i++) {
        IPVis* c = l->chars[i];
        if (c->clipPath != clip && !(galleyClip && !c->clipPath)) continue;
        if (undo)
          if (int rc = ipSelectUndoSaveChar(select, c, page->index, nullptr, 1, l)) return rc;
        c->clipPath = nullptr;
      }
  }
  if (line && line->gal && line->gal->clip == clip) line->gal->clip = nullptr;
  IPVis* group = clip->parent;
  if (group && group->type == IP_VIS_GROUP && group->groupKind == IP_GROUP_CLIP && group->child == clip) {
    int32_t n = 0;
    for (IPVis* k = clip->next; k; k = k->next) n++;
    if (n == 0) {
      ipPageRemoveVisObject(page, group);
      return 0;
    }
    size_t bytes;
    if (!kvoSizeMul(static_cast<size_t>(n), sizeof(IPVis*), &bytes)) return KVO_ERR_LIMIT;
    IPVis** kids = static_cast<IPVis**>(kvoMalloc(bytes, "ipTLRemoveClip"));
    if (!kids) return KVO_ERR_MEMORY;
    int32_t i = 0;
    for (IPVis* k = clip->next; k; k = k->next) kids[i++] = k;
    clip->next = nullptr;
    group->child = clip;
    ipPageReplaceObject(page, group, kids, n);
    free(kids);
    ipPageSetModified(page);
    return 0;
  }
  if (ipVisIsLinked(page, clip))
    ipPageRemoveVisObject(page, clip);
  else
    ipPageSetModified(page);
  return 0;
}

int removeClips(tline* line, bool undo) {
  if (!line) return 0;
  for (tline* l = ipTLGetFirst(line); l; l = l->next) {
    if (!l->page) continue;
    IPSelect* select = undo ? ipDocGetSelect(l->page->doc) : nullptr;
    // Each round takes one clip off the page for good, so a line meets each clip once; the
    // bound only guards against a damaged chain.
    for (int guard = 0; guard < 1024; guard++) {
      IPVis* clip = ipTLFindClippingPath(l);
      if (!clip) break;
      if (int rc = takeClipOff(l->page, clip, l, select, undo)) return rc;
    }
  }
  return 0;
}

}  // namespace

// ---- construction ----

galley* ipTLGalleyNew(IPPage* page, const KVORect* rect) {
  if (!page || !page->objectArena || !rect) return nullptr;
  galley* gal = ipTLGalleyFromGroup(ipGroupCreate(page, IP_GROUP_GALLEY));
  if (!gal) return nullptr;
  IPVis* g = &gal->group;
  g->bbox = *rect;
  kvoRectNormalise(&g->bbox);
  kvoQuadFromRect(&g->quad, &g->bbox);
  gal->id = ipDocNextGalleyId(page->doc);
  ipPageAppendVisObject(page, g);
  gal->next = ipTLPageGetGalleys(page);
  page->galleys = gal;
  return gal;
}

tline* ipTLGalleyAddLine(galley* gal) {
  if (!gal) return nullptr;
  tline* line = ipTLCreate(gal->page);
  if (!line) return nullptr;
  line->gal = gal;
  if (!gal->first) {
    gal->first = line;
    return line;
  }
  tline* last = gal->first;
  while (last->next && last->next->gal == gal) last = last->next;
  tline* after = last->next;
  ipTLLink(last, line);
  ipTLLink(line, after);
  return line;
}

galley* ipTLGalleyFromGroup(const IPVis* vis) {
  if (!vis || vis->type != IP_VIS_GROUP || vis->groupKind != IP_GROUP_GALLEY) return nullptr;
  return reinterpret_cast<galley*>(const_cast<IPVis*>(vis));
}

galley* ipTLPageGetGalleys(const IPPage* page) { return page ? static_cast<galley*>(page->galleys) : nullptr; }

// ---- attributes ----

IPDict* ipTLGalleyGetDict(galley* gal) {
  if (!gal || !gal->first) return nullptr;
  if (gal->dict) return gal->dict;
  IPDoc* doc = gal->page ? gal->page->doc : nullptr;
  IPDict* dict = doc ? ipDictCreate(doc) : nullptr;
  if (!dict) return nullptr;
  IPObj v;
  if (ipDictPut(dict, ipNameFromStr("Type"), ipObjSetName("Galley", &v)) ||
      ipDictPut(dict, ipNameFromStr("ID"), ipObjSetInt(gal->id, &v)))
    return nullptr;
  gal->dict = dict;
  return dict;
}

int ipTLGalleyIsTextPlus(galley* gal) {
  const IPObj* v = gal ? ipdm::probeRaw(gal->dict, "TextPlus") : nullptr;
  return v && v->type == IP_INT && v->u.i != 0 ? 1 : 0;
}

int ipTLGalleyIsCheckBox(galley* gal) {
  const IPObj* v = gal ? ipdm::probeRaw(gal->dict, "CheckBox") : nullptr;
  return v && (v->type == IP_INT || v->type == IP_BOOL) && v->u.i != 0 ? 1 : 0;
}

int ipTLGalleyGetAllowClipped(const tline* line) {
  const IPObj* v = line && line->gal ? ipdm::probeRaw(line->gal->dict, "AllowClippedText") : nullptr;
  return v && v->type == IP_BOOL && v->u.i ? 1 : 0;
}

// ---- queries ----

tline* ipTLGalleyGetFirstLine(const galley* gal) { return gal ? gal->first : nullptr; }

bool ipTLGalleyGetPageBBox(const galley* gal, KVORect* out) {
  if (!gal || !gal->first || !out) return false;
  KVOQuad q = gal->group.quad;
  const QuadSpace* qs = gal->page ? gal->page->quadSpace : nullptr;
  if (qs && qs->transform) kvoQuadRotate(qs, &q);
  kvoQuadBBox(out, &q);
  return true;
}

IPVis* ipTLGalleyFirstGlyph(const galley* gal) {
  if (!gal) return nullptr;
  for (tline* l = gal->first; l && l->gal == gal; l = l->next)
    if (l->count > 0) return l->chars[0];
  return nullptr;
}

int ipTLGalleyHasContent(const galley* gal) {
  IPVis* g = ipTLGalleyFirstGlyph(gal);
  return g && inList(gal->page, g) ? 1 : 0;
}

int ipTLGalleyIsLockedText(const galley* gal) { return gal && gal->first && gal->group.locked ? 1 : 0; }

int ipTLGalleyHasChanges(const galley* gal) {
  if (!gal) return 0;
  for (tline* l = gal->first; l && l->gal == gal; l = l->next)
    if (l->dirty) return 1;
  return 0;
}

int32_t ipTLGalleyChainPage(const tline* chain) {
  tline* head = ipTLGetFirst(chain);
  return head && head->page ? head->page->index : -1;
}

// ---- hit tests ----

void ipTLGalleyHitCandidates(IPTLHitCollector* collector, IPPage* page, tline* chain, const KVOPoint* point,
                             float tolerance) {
  if (!collector || !page || !point) return;
  galley* seen = nullptr;
  for (tline* l = ipTLGetFirst(chain); l; l = l->next) {
    galley* gal = l->gal;
    if (!gal || gal == seen) continue;
    seen = gal;
    if (gal->page != page || gal->deleted || gal->group.locked || gal->group.hidden) continue;
    if (collector->textPlusOnly && !ipTLGalleyIsTextPlus(gal)) continue;
    if (!kvoQuadContainsPointTol(&gal->group.quad, point, tolerance)) continue;
    float area = kvoRectArea(&gal->group.bbox);
    if (!collector->best || area < collector->area) {
      collector->best = gal;
      collector->area = area;
    }
  }
}

int ipTLGalleyConfirmHit(const galley* gal, const IPPage* page, float x, float y, float tolerance) {
  if (!gal || gal->deleted || gal->page != page) return 0;
  KVOPoint p{x, y};
  return kvoQuadContainsPointTol(&gal->group.quad, &p, tolerance) ? 1 : 0;
}

// ---- teardown ----

// The page's content writer regenerates text from the display list, where the chars already
// stand; writing back therefore settles the lines and marks the page for that writer.
int ipTLGalleySave(tline* line) {
  galley* gal = line ? line->gal : nullptr;
  if (!gal || gal->deleted || !line->page) return 0;
  IPPage* page = line->page;
  if (!page->editCount && !ipTLGalleyHasChanges(gal)) return 0;
  for (tline* l = gal->first; l && l->gal == gal; l = l->next) l->dirty = 0;
  ipPageSetModified(page);
  return 0;
}

// ---- clipped text ----

void ipTLGalleySetClip(galley* gal, IPVis* clipPath) {
  if (gal) gal->clip = clipPath;
}

IPVis* ipTLFindClippingPath(const tline* line) {
  if (!line || !line->gal) return nullptr;
  for (int32_t i = 0; i < line->count; i++) {
    const IPVis* c = line->chars[i];
    if (isMarker(c)) continue;
    IPVis* clip = c->clipPath ? c->clipPath : line->gal->clip;
    if (!clip) continue;
    uint32_t u = firstUnicode(c);
    if (u <= 32 || u == 0xE001) continue;  // spaces are never cut
    if (cutBy(c, clip)) return clip;
  }
  return nullptr;
}

int ipTLHasClippedText(const tline* line) {
  for (const tline* l = ipTLGetFirst(line); l; l = l->next) {
    if (l->count <= 0 || !ipTLFindClippingPath(l)) continue;
    if (ipTLGalleyGetAllowClipped(l) || allHidden(l)) continue;
    return 1;
  }
  return 0;
}

int ipTLRemoveClip(tline* line) { return removeClips(line, false); }

int ipTLRemoveClipUndoable(tline* line) { return removeClips(line, true); }
