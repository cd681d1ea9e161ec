// Text boxes over the display list: construction (group header in the page's object arena,
// pushed on the page's galley list), lines appended to a galley's run, the attribute
// dictionary made on first use, queries, hit candidates, write-back of changed text at
// teardown, and the clipping of a galley's text: which clip cuts visible chars and how a clip
// is taken off the page (the clip path leaves the display list, a clip group it headed hands
// its other children to its place, and no char keeps pointing at it). Missing dictionary keys
// are probed without recording an error. Failures return the error code of the failing step.
// One thread per page.
#include "ipd/iptlgalley.h"
#include "ipd/iptlgeometry.h"
#include "ipd/iptldecorate.h"
#include "ipd/iptlundo.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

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
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/iptextops.h"
#include "ipd/iptlattr.h"
#include "ipd/iptldelete.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlservices.h"
#include "ipd/iptlspacing.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipform.h"
#include "ipd/ipgroup.h"
#include "ipd/ipmatrix.h"
#include "ipd/ipsettings.h"
#include "global/kvoBuffer.h"
#include "global/icharconv.h"
#include "global/kvoQuad.h"
#include <string>

namespace {

// Tests the char's own flag alone. ownMarker further down is wider: it takes null, demands a text
// object and also accepts a char by the kind of its font.
bool isMarker(const IPVis* c) { return c->ownFont != 0; }

// Gives 0 for a char without glyphs, so a caller that treats codes up to 32 as spaces passes over
// such a char too.
uint32_t firstUnicode(const IPVis* c) { return c->glyphs && c->glyphCount > 0 ? c->glyphs[0].unicode : 0; }

// An empty line answers false: with no chars there is nothing hidden, and ipTLHasClippedText must
// not take it for a hidden line.
bool allHidden(const tline* line) {
  if (line->count <= 0) return false;
  for (int32_t i = 0; i < line->count; i++)
    if (!line->chars[i]->hidden) return false;
  return true;
}

// Compares by address along the whole drawing order, so the cost grows with the page's content and
// an object that is allocated but not linked answers false.
bool inList(const IPPage* page, const IPVis* obj) {
  if (!page || !obj) return false;
  for (const IPVis* v = page->first; v; v = ipVisNextInOrder(v))
    if (v == obj) return true;
  return false;
}

// Whether a char with a visible glyph is cut by the clip: its box misses the clip's box or
// lies less than half inside it. Chars without a box draw nothing and are never cut.
bool cutBy(const IPVis* c, const IPVis* clip) {
  // The edges may be stored either way round, so both boxes are normalised before they are
  // compared. Copies are used to leave the objects' own boxes as they are.
  KVORect box = c->bbox;
  kvoRectNormalise(&box);
  if (kvoRectIsEmpty(&box)) return false;
  KVORect clipBox = clip->bbox;
  kvoRectNormalise(&clipBox);
  KVORect inside;
  // No overlap at all counts as cut, which also means the area test below has a valid intersection
  // to measure.
  if (!kvoRectsIntersect(&box, &clipBox) || !kvoRectIntersection(&inside, &box, &clipBox)) return true;
  double area = static_cast<double>(kvoRectArea(&box));
  // Doubling the inner area avoids a division. A box of area 100 with 40 inside gives 80 < 100 and
  // is cut; with exactly 50 inside, 100 < 100 fails and the char counts as whole.
  return area > 0 && static_cast<double>(kvoRectArea(&inside)) * 2 < area;
}

// Takes a clip off the page: no galley or char keeps it (undo records first when asked), and
// the path leaves the display list; when it headed a clip group, the group's other children
// take the group's place.
int takeClipOff(IPPage* page, IPVis* clip, tline* line, IPSelect* select, bool undo) {
  // Covers the galleys of the whole page and not just the line's own, because one clip path can be
  // shared and no pointer to it may outlive its removal.
  for (galley* gal = ipTLPageGetGalleys(page); gal; gal = gal->next) {
    // Remembered before the field is cleared: the char test below still has to know that this
    // galley was under the clip.
    bool galleyClip = gal->clip == clip;
    if (galleyClip) gal->clip = nullptr;
    for (tline* l = gal->first; l && l->gal == gal; l = l->next)
      for (int32_t i = 0; i < l->count; i++) {
        IPVis* c = l->chars[i];
        // Two kinds of char are affected: those that name the clip themselves, and those without a
        // clip of their own in a galley that had it, since they were clipped through the galley.
        if (c->clipPath != clip && !(galleyClip && !c->clipPath)) continue;
        if (undo)
          if (int rc = ipSelectUndoSaveChar(select, c, page->index, nullptr, 1, l)) return rc;
        c->clipPath = nullptr;
      }
  }
  // Catches a line whose galley is not on the page's galley list and was therefore passed over by
  // the loop above.
  if (line && line->gal && line->gal->clip == clip) line->gal->clip = nullptr;
  IPVis* group = clip->parent;
  // The clip must be the first child of a clip group to count as its head; a clip standing
  // elsewhere is simply removed by the code at the end.
  if (group && group->type == IP_VIS_GROUP && group->groupKind == IP_GROUP_CLIP && group->child == clip) {
    int32_t n = 0;
    for (IPVis* k = clip->next; k; k = k->next) n++;
    // A group holding nothing but the clip has no content to hand on, so group and clip leave the
    // page together.
    if (n == 0) {
      ipPageRemoveVisObject(page, group);
      return 0;
    }
    size_t bytes;
    // The count comes from the document, so the multiplication is checked for overflow before
    // memory is asked for.
    if (!kvoSizeMul(static_cast<size_t>(n), sizeof(IPVis*), &bytes)) return KVO_ERR_LIMIT;
    IPVis** kids = static_cast<IPVis**>(kvoMalloc(bytes, "ipTLRemoveTextClips"));
    if (!kids) return KVO_ERR_MEMORY;
    int32_t i = 0;
    // The siblings are gathered in their drawing order before any link is cut, as the replacement
    // keeps the order of this array.
    for (IPVis* k = clip->next; k; k = k->next) kids[i++] = k;
    // Cuts the clip from its siblings so that the group is left with the clip alone. With children
    // clip, A, B, the array holds A and B, and these two then stand where the group stood.
    clip->next = nullptr;
    group->child = clip;
    ipPageReplaceObject(page, group, kids, n);
    // Only the array of pointers is released; the objects in it now belong to the page.
    free(kids);
    ipPageSetModified(page);
    return 0;
  }
  // A clip that is not in the display list has nothing to unlink, but its chars have changed, so
  // the page is still marked for writing.
  if (ipVisIsLinked(page, clip))
    ipPageRemoveVisObject(page, clip);
  else
    ipPageSetModified(page);
  return 0;
}

// Starts at the head of the chain whichever line is given, and stops at the first error. Clips
// taken off before the error stay off.
int removeClips(tline* line, bool undo) {
  if (!line) return 0;
  for (tline* l = ipTLGetFirst(line); l; l = l->next) {
    if (!l->page) continue;
    IPSelect* select = undo ? ipDocGetSelect(l->page->doc) : nullptr;
    // Each round takes one clip off the page for good, so a line meets each clip once; the
    // bound only guards against a damaged chain.
    for (int guard = 0; guard < 1024; guard++) {
      // One line can need several rounds: a char that loses its own clip is next tested against
      // its galley's clip, and another char may be cut by a different path.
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
  // The group header is allocated in the page's object arena, so a page without one cannot hold a
  // galley.
  if (!page || !page->objectArena || !rect) return nullptr;
  galley* gal = ipTLGalleyFromGroup(ipGroupCreate(page, IP_GROUP_GALLEY));
  if (!gal) return nullptr;
  IPVis* g = &gal->group;
  g->bbox = *rect;
  kvoRectNormalise(&g->bbox);
  kvoQuadFromRect(&g->quad, &g->bbox);
  gal->id = ipDocNextGalleyId(page->doc);
  ipPageAppendVisObject(page, g);
  // New galleys go to the head, so the page's list runs from the newest to the oldest and says
  // nothing about drawing order, where the group was just appended last.
  gal->next = ipTLPageGetGalleys(page);
  page->galleys = gal;
  return gal;
}

// The new line follows the last line of this galley, not the last of the chain. With lines A1, A2
// of this galley and B1 of the next, the result is A1, A2, new, B1.
tline* ipTLGalleyAddLine(galley* gal) {
  if (!gal) return nullptr;
  tline* line = ipTLCreate(gal->page);
  if (!line) return nullptr;
  line->gal = gal;
  // The first line starts a chain of its own and needs no links.
  if (!gal->first) {
    gal->first = line;
    return line;
  }
  tline* last = gal->first;
  while (last->next && last->next->gal == gal) last = last->next;
  // Read before the linking, because joining last to the new line overwrites last->next and the
  // rest of the chain would be lost.
  tline* after = last->next;
  ipTLLink(last, line);
  ipTLLink(line, after);
  return line;
}

// A galley and its group header share one address, which is what makes the cast valid: group has
// to stay at the start of the galley record. The type and kind tests keep other objects from being
// read as galleys.
galley* ipTLGalleyFromGroup(const IPVis* vis) {
  if (!vis || vis->type != IP_VIS_GROUP || vis->groupKind != IP_GROUP_GALLEY) return nullptr;
  return reinterpret_cast<galley*>(const_cast<IPVis*>(vis));
}

// The page keeps the list head as an untyped pointer; the cast is gathered here for the readers.
galley* ipTLPageGetGalleys(const IPPage* page) { return page ? static_cast<galley*>(page->galleys) : nullptr; }

// ---- attributes ----

IPDict* ipTLGalleyGetDict(galley* gal) {
  // A galley without lines gets no dictionary, not even one it already has, so setters built on
  // this call do nothing useful before the first line exists.
  if (!gal || !gal->first) return nullptr;
  if (gal->dict) return gal->dict;
  IPDoc* doc = gal->page ? gal->page->doc : nullptr;
  IPDict* dict = doc ? ipDictCreate(doc) : nullptr;
  if (!dict) return nullptr;
  IPObj v;
  // The dictionary is attached to the galley only after both entries are in. If either fails,
  // gal->dict stays null and the next call starts afresh.
  if (ipDictPut(dict, ipNameFromStr("Type"), ipObjSetName("Galley", &v)) ||
      ipDictPut(dict, ipNameFromStr("ID"), ipObjSetInt(gal->id, &v)))
    return nullptr;
  gal->dict = dict;
  // The document's named styles list the same dictionary.
  if (ipStyleRegisterGalley(gal->page->parser, dict) != 0) kvoClearError();
  return dict;
}

int ipTLGalleyIsTextPlus(galley* gal) {
  const IPObj* v = gal ? ipdm::probeRaw(gal->dict, "TextPlus") : nullptr;
  // Any non-zero integer means on. The stamps written by ipTLGalleySetStamp can be negative when
  // read as signed, so the test is for not zero and not for greater than zero.
  return v && v->type == IP_INT && v->u.i != 0 ? 1 : 0;
}

int ipTLGalleyIsCheckBox(galley* gal) {
  const IPObj* v = gal ? ipdm::probeRaw(gal->dict, "CheckBox") : nullptr;
  // Both forms are accepted: an integer stamp, as ipTLGalleySetCheckBox writes it, and a plain
  // boolean.
  return v && (v->type == IP_INT || v->type == IP_BOOL) && v->u.i != 0 ? 1 : 0;
}

// Reads the dictionary as it stands and never creates one, so asking does not change the document.
// Only a boolean true counts.
int ipTLGalleyGetAllowClipped(const tline* line) {
  const IPObj* v = line && line->gal ? ipdm::probeRaw(line->gal->dict, "AllowClippedText") : nullptr;
  return v && v->type == IP_BOOL && v->u.i ? 1 : 0;
}

int ipTLGalleySetAllowClipped(tline* line) {
  galley* gal = line ? line->gal : nullptr;
  IPDict* dict = ipTLGalleyGetDict(gal);
  // No galley means nothing to set and is no error. A galley without a dictionary is one: the
  // recorded code is returned, or the memory error when none was recorded, so the failure never
  // looks like 0.
  if (!dict) return gal ? (kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY) : 0;
  IPObj v;
  if (ipDictPut(dict, ipNameFromStr("AllowClippedText"), ipObjSetBool(1, &v)) != 0) return kvoErrorCode();
  IP_TRACE("galley %x allows clipped text", static_cast<unsigned>(gal->id));
  return 0;
}

// ---- queries ----

tline* ipTLGalleyGetFirstLine(const galley* gal) { return gal ? gal->first : nullptr; }

// Skips empty lines at the start, and the galley test in the loop ends the search where the chain
// passes into the next galley.
IPVis* ipTLGalleyGetFirstChar(const galley* gal) {
  if (!gal) return nullptr;
  for (tline* l = gal->first; l && l->gal == gal; l = l->next)
    if (l->count > 0) return l->chars[0];
  return nullptr;
}

// Having a char is not enough: the first char must also stand in the page's display list. That one
// char speaks for the whole galley.
int ipTLGalleyHasTextOnPage(const galley* gal) {
  IPVis* g = ipTLGalleyGetFirstChar(gal);
  return g && inList(gal->page, g) ? 1 : 0;
}

// A galley without lines is never reported as locked, whatever its group says.
int ipTLGalleyIsLocked(const galley* gal) { return gal && gal->first && gal->group.locked ? 1 : 0; }

// Looks at the dirty marks that ipTLGalleySave clears, so after a save the answer is 0 until a
// line is marked again.
int ipTLGalleyHasChanges(const galley* gal) {
  if (!gal) return 0;
  for (tline* l = gal->first; l && l->gal == gal; l = l->next)
    if (l->dirty) return 1;
  return 0;
}

// A chain can run over several pages; the head line's page is the one reported, and -1 stands for
// no chain or no page.
int32_t ipTLGalleyChainPage(const tline* chain) {
  tline* head = ipTLGetFirst(chain);
  return head && head->page ? head->page->index : -1;
}

// ---- hit tests ----

void ipTLGalleyHitCandidates(IPTLHitCollector* collector, IPPage* page, tline* chain, const KVOPoint* point,
                             float tolerance) {
  if (!collector || !page || !point) return;
  // Lines of one galley stand together in the chain, so remembering the last galley met is enough
  // to test each run once.
  galley* seen = nullptr;
  for (tline* l = ipTLGetFirst(chain); l; l = l->next) {
    galley* gal = l->gal;
    if (!gal || gal == seen) continue;
    seen = gal;
    if (gal->page != page || gal->deleted || gal->group.locked || gal->group.hidden) continue;
    if (collector->textPlusOnly && !ipTLGalleyIsTextPlus(gal)) continue;
    // The quad is tested and not the bounding box, so the empty corners around a turned text box
    // do not count as hits.
    if (!kvoQuadContainsPointTol(&gal->group.quad, point, tolerance)) continue;
    float area = kvoRectArea(&gal->group.bbox);
    // The smallest box under the point wins, and the earlier one on a tie. The collector keeps its
    // best between calls, so several chains can compete: after an area of 900, one of 400 replaces
    // it and one of 1200 does not.
    if (!collector->best || area < collector->area) {
      collector->best = gal;
      collector->area = area;
    }
  }
}

// Repeats the geometric test for a single galley. Locked and hidden galleys are not refused here,
// so callers that care check for themselves, as ipTLGalleyAtPoint does for the lock.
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
  // With no edits counted on the page and no dirty line in the galley, the page is left unmarked
  // and its content need not be written anew.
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
    // The char's own clip comes before the galley's, so a galley clip applies just to chars that
    // name none.
    IPVis* clip = c->clipPath ? c->clipPath : line->gal->clip;
    if (!clip) continue;
    uint32_t u = firstUnicode(c);
    if (u <= 32 || u == 0xE001) continue;  // spaces are never cut
    if (cutBy(c, clip)) return clip;
  }
  return nullptr;
}

// The geometric search comes first; a line found cut is then excused when its galley allows
// clipped text or when all its chars are hidden. One line left over settles the answer for the
// chain.
int ipTLHasClippedText(const tline* line) {
  for (const tline* l = ipTLGetFirst(line); l; l = l->next) {
    if (l->count <= 0 || !ipTLFindClippingPath(l)) continue;
    if (ipTLGalleyGetAllowClipped(l) || allHidden(l)) continue;
    return 1;
  }
  return 0;
}

int ipTLIsHiddenByClip(const tline* line) {
  bool anyClip = false;
  for (const tline* l = ipTLGetFirst(line); l; l = l->next) {
    // Lines whose galley has no clip are passed over and count neither way; a clip held by single
    // chars is not considered either.
    if (!l->gal || !l->gal->clip) continue;
    anyClip = true;
    KVORect clipBox = l->gal->clip->bbox;
    kvoRectNormalise(&clipBox);
    for (int32_t i = 0; i < l->count; i++) {
      const IPVis* c = l->chars[i];
      if (isMarker(c) || ipTLGetUnicode(l, i) <= 32) continue;
      KVORect box = c->bbox;
      kvoRectNormalise(&box);
      // One printing char that touches the clip is enough to show that the text is not hidden, so
      // the walk ends there.
      if (kvoRectsIntersect(&box, &clipBox)) return 0;
    }
  }
  // With no clip anywhere, nothing can be hidden by one, hence 0. Clipped galleys without any
  // printing char answer 1.
  return anyClip ? 1 : 0;
}

int ipTLRemoveTextClips(tline* line) { return removeClips(line, false); }

int ipTLRemoveClipUndoable(tline* line) { return removeClips(line, true); }

// ---- stored attributes, stamps and flags ----

namespace {

// Shared by the whole process, so stamps of different documents are drawn from one sequence.
std::atomic<uint32_t> lastStamp{0};

// The time in seconds fills the upper bits and a counter the low byte. At second 5 the base is 5 *
// 256 = 1280: the first stamp is 1280, the next in the same second 1281, and at second 6 the
// sequence starts again at 1536. The counter wraps within its byte.
int32_t makeStamp() {
  uint32_t base = static_cast<uint32_t>(std::time(nullptr)) << 8;
  uint32_t old = lastStamp.load();
  uint32_t next;
  do {
    next = (old & ~0xFFu) == base ? base | ((old + 1) & 0xFFu) : base;
  } while (!lastStamp.compare_exchange_weak(old, next));
  return static_cast<int32_t>(next);
}

struct VAlignName {
  char letter;
  const char* name;
};
// One table serves both directions, so a letter and its name cannot drift apart. Both lookups fall
// back to top for what is not listed.
constexpr VAlignName kVAlign[] = {{'T', "Top"}, {'M', "Middle"}, {'B', "Bottom"}, {'F', "Full"}};

// n numbers of an array value into out; false when it is not exactly that.
bool numbers(const IPObj* v, float* out, int32_t n) {
  // The length must match exactly: an array of 8 is no valid box of 4. On false, out may already
  // hold the numbers read before the bad one.
  if (!v || v->type != IP_ARRAY || ipArrayGetCount(v->u.array) != n) return false;
  for (int32_t i = 0; i < n; i++)
    if (!ipdm::number(ipArrayGet(v->u.array, i), &out[i])) return false;
  return true;
}

bool setBool(galley* gal, const char* key, int on) {
  IPDict* dict = ipTLGalleyGetDict(gal);
  IPObj v;
  return dict && ipDictPut(dict, ipNameFromStr(key), ipObjSetBool(on ? 1 : 0, &v)) == 0;
}

}  // namespace

// Needs gal->id to be set, since the stored dictionary is found by it. Without an ID or a stored
// dictionary the galley keeps the values it has.
void ipTLGalleyApplyStoredDict(IPDoc* doc, galley* gal) {
  if (!gal || gal->id == 0) return;
  IPDict* stored = ipDocFindGalleyDict(doc, gal->id);
  if (!stored) return;
  // The galley takes over the stored dictionary itself, not a copy, so later attribute changes go
  // straight into the document's entry.
  gal->dict = stored;
  float n[8];
  IPVis* g = &gal->group;
  if (numbers(ipdm::probeQuiet(stored, "BBox"), n, 4)) {
    // The array runs left, bottom, right, top while the rectangle is built top first: 50, 100,
    // 250, 300 gives left 50, bottom 100, right 250 and top 300.
    g->bbox = KVORect{n[3], n[0], n[1], n[2]};
    kvoRectNormalise(&g->bbox);
    kvoQuadFromRect(&g->quad, &g->bbox);
  }
  // Read after BBox so that it has the last word: a quad can describe a turned box, and the
  // bounding box is then derived from it.
  if (numbers(ipdm::probeQuiet(stored, "Quad"), n, 8)) {
    // Stored as top-left, bottom-left, top-right, bottom-right.
    g->quad.p[1] = {n[0], n[1]};
    g->quad.p[0] = {n[2], n[3]};
    g->quad.p[2] = {n[4], n[5]};
    g->quad.p[3] = {n[6], n[7]};
    kvoQuadBBox(&g->bbox, &g->quad);
  }
  gal->valign = static_cast<char>(ipTLGalleyVAlignFromName(ipStyleGetName(stored, "VAlign")));
  IPObj* next = ipdm::probeQuiet(stored, "NextID");
  IPObj* prev = ipdm::probeQuiet(stored, "PrevID");
  // A missing or non-integer link is stored as 0, the value that stands for no neighbour.
  gal->pendingNextId = next && next->type == IP_INT ? next->u.i : 0;
  gal->prevId = prev && prev->type == IP_INT ? prev->u.i : 0;
  gal->textScale = ipStyleGetReal(stored, "TS");
}

int ipTLGalleySetStamp(galley* gal, const char* key, int on) {
  if (!key) return 0;
  IPDict* dict = ipTLGalleyGetDict(gal);
  if (!dict) return 0;
  IPObj v;
  // Switching off writes 0 and leaves the key in place. Switching on writes a new stamp each time,
  // even over an existing one.
  if (int rc = ipDictPut(dict, ipNameFromStr(key), ipObjSetInt(on ? makeStamp() : 0, &v))) return rc;
  ipPageSetModified(gal->page);
  return 0;
}

int32_t ipTLGalleyGetInt(galley* gal, const char* key) {
  const IPObj* v = gal && key ? ipdm::probeQuiet(gal->dict, key) : nullptr;
  return v && v->type == IP_INT ? v->u.i : 0;
}

int ipTLGalleySetTextPlus(galley* gal, int on) {
  // Nothing is written when the state already matches, so a galley that is on keeps its first
  // stamp and the page is not marked as modified.
  if (!gal || (ipTLGalleyIsTextPlus(gal) != 0) == (on != 0)) return 0;
  return ipTLGalleySetStamp(gal, "TextPlus", on);
}

int ipTLGalleySetCheckBox(galley* gal) { return ipTLGalleySetStamp(gal, "CheckBox", 1); }

int ipTLGalleyIsTextPlusByID(IPDoc* doc, int32_t id) {
  IPObj* v = ipdm::probeQuiet(ipDocFindGalleyDict(doc, id), "TextPlus");
  return v && v->type == IP_BOOL && v->u.i ? 1 : 0;
}

int ipTLGalleySetOverset(galley* gal, int on) {
  if (!gal) return 0;
  return setBool(gal, "Overset", on) ? 0 : ipdm::errOr(KVO_ERR_MEMORY);
}

int ipTLGalleyGetOverset(galley* gal) {
  IPObj* v = gal ? ipdm::probeQuiet(gal->dict, "Overset") : nullptr;
  return v && v->type == IP_BOOL && v->u.i ? 1 : 0;
}

int ipTLGalleyVAlignFromName(const char* name) {
  for (const VAlignName& v : kVAlign)
    if (name && !strcmp(name, v.name)) return v.letter;
  return 'T';
}

const char* ipTLGalleyVAlignName(int letter) {
  for (const VAlignName& v : kVAlign)
    if (v.letter == letter) return v.name;
  return "Top";
}

// The chain's head galley (the galley of its first line) holds the letter for the chain.
int ipTLGalleyGetVAlign(const galley* gal) {
  tline* first = gal ? ipTLGetFirst(gal->first) : nullptr;
  const galley* head = first && first->gal ? first->gal : gal;
  // A galley that never had a letter holds 0 and is reported as top.
  return head && head->valign ? head->valign : 'T';
}

// Answers 1 when the alignment changed and 0 when it did not, so the result is no error code.
int ipTLGalleySetVAlign(galley* gal, int letter) {
  if (!gal) return 0;
  const char* name = ipTLGalleyVAlignName(letter);
  // Going from letter to name and back turns an unknown letter into a valid one: 'X' becomes "Top"
  // and then 'T'.
  char next = static_cast<char>(ipTLGalleyVAlignFromName(name));
  tline* first = ipTLGetFirst(gal->first);
  galley* head = first && first->gal ? first->gal : gal;
  if (ipTLGalleyGetVAlign(head) == next) return 0;
  galley* last = nullptr;
  int32_t steps = 0;
  // The step limit, about four million lines, ends the walk should the chain be closed into a
  // loop.
  for (tline* l = first; l && ++steps < (1 << 22); l = l->next) {
    l->changed = 1;
    if (!l->gal || l->gal == last) continue;
    last = l->gal;
    (void)ipTLRecordVAlign(last);
    last->valign = next;
    if (IPDict* dict = ipTLGalleyGetDict(last)) (void)ipStyleSetNameValue(dict, "VAlign", name);
  }
  // A galley without lines was not reached by the loop, so it is set here. It gets no dictionary
  // entry, because ipTLGalleyGetDict needs a first line.
  if (!first) {
    (void)ipTLRecordVAlign(gal);
    gal->valign = next;
  }
  return 1;
}

// ---- more queries ----

tline* ipTLGalleyGetFirstTLine(const IPVis* obj) { return ipTLGalleyGetFirstLine(ipTLGalleyFromGroup(obj)); }

tline* ipTLGalleyGetLastTLine(const galley* gal) {
  tline* last = gal ? gal->first : nullptr;
  while (last && last->next && last->next->gal == gal) last = last->next;
  return last;
}

// Falls back to the galley's first line when no line holds text, so null means that there are no
// lines at all.
tline* ipTLGalleyGetLastTextLine(const galley* gal) {
  tline* found = gal ? gal->first : nullptr;
  for (tline* l = found; l && l->gal == gal; l = l->next)
    if (l->count > 0) found = l;
  return found;
}

int32_t ipTLGalleyGetID(const galley* gal) { return gal ? gal->id : 0; }

// The page is taken from the first line and not from gal->page, so a galley without lines has none
// here.
IPPage* ipTLGalleyGetPage(const galley* gal) { return gal && gal->first ? gal->first->page : nullptr; }

// The pointer leads into the galley itself: it follows later changes of the box and lasts no
// longer than the galley.
const KVOQuad* ipTLGalleyGetQuad(const galley* gal) { return gal ? &gal->group.quad : nullptr; }

const KVOQuad* ipTLGalleyGetBaseQuad(const galley* gal) { return gal ? &gal->baseQuad : nullptr; }

void ipTLGalleyGetBBox(const galley* gal, KVORect* out) {
  if (gal && out) *out = gal->group.bbox;
}

int ipTLGalleyGetPageBBox(const galley* gal, KVORect* out) {
  if (!gal || !gal->first || !out) return 0;
  *out = gal->group.bbox;
  IPPage* page = ipTLGalleyGetPage(gal);
  // Turns the copy into the displayed orientation on a rotated page; ipTLGalleyGetBBox gives the
  // same box in page space.
  if (page && page->rotation && page->quadSpace) kvoRectRotate(page->quadSpace, out);
  return 1;
}

float ipTLGalleyGetWidth(const galley* gal) {
  if (!gal) return 0;
  float width = 0, height = 0;
  // Measured along the quad's edge, so a turned text box reports its own width and not that of its
  // larger bounding box.
  kvoQuadEdgeLengths(&width, &height, &gal->group.quad);
  return width;
}

int ipTLGalleyIsEmpty(const galley* gal) { return ipTLGalleyGetFirstChar(gal) ? 0 : 1; }

int ipTLGalleyIsDeleted(const galley* gal) { return !gal || gal->deleted ? 1 : 0; }

int32_t ipTLGalleyCountLines(const galley* gal) {
  int32_t n = 0;
  for (tline* l = gal ? gal->first : nullptr; l && l->gal == gal; l = l->next) n++;
  return n;
}

// Counts up to the last line with text, blank lines in between included. For text, blank, text,
// blank, blank the answer is 3, where ipTLGalleyCountLines gives 5.
int32_t ipTLGalleyCountLinesToText(const galley* gal) {
  int32_t n = 0, upTo = 0;
  for (tline* l = gal ? gal->first : nullptr; l && l->gal == gal; l = l->next) {
    n++;
    if (l->count > 0) upTo = n;
  }
  return upTo;
}

// Runs from this galley's first line to the end of the chain, through the galleys that follow.
// Lines of earlier galleys are not counted.
int32_t ipTLChainCountTextLines(const galley* gal) {
  int32_t n = 0;
  for (tline* l = gal ? gal->first : nullptr; l; l = l->next)
    if (l->count > 0) n++;
  return n;
}

int ipTLGalleyHasTabLines(const galley* gal) {
  for (tline* l = gal ? gal->first : nullptr; l && l->gal == gal; l = l->next)
    for (int32_t i = 0; i < l->count; i++) {
      const IPVis* c = l->chars[i];
      if (isMarker(c) && c->glyphs && c->glyphCount > 0 && c->glyphs[0].code == IP_TL_MARK_TAB) return 1;
      // The property dictionary is part of the text data, so the type is checked before that data
      // is read.
      IPDict* props = c->type == IP_VIS_TEXT ? c->u.text.properties : nullptr;
      if (ipdm::probeRaw(props, "TabLeader")) return 1;
    }
  return 0;
}

int32_t ipTLGalleyCountVisibleChars(const galley* gal) {
  int32_t n = 0;
  for (tline* l = gal ? gal->first : nullptr; l && l->gal == gal; l = l->next)
    for (int32_t i = 0; i < l->count; i++) {
      const IPVis* c = l->chars[i];
      // Leaves out markers and tabs but neither spaces nor chars with the hidden flag, so the
      // count can exceed what is seen on the page.
      if (!isMarker(c) && !(c->type == IP_VIS_TEXT && (c->u.text.flags & IP_TEXT_TAB))) n++;
    }
  return n;
}

galley* ipTLGalleyFromVis(const IPPage* page, const IPVis* obj) {
  if (!page || !page->galleys || !obj) return nullptr;
  // A group is entered through its first child, so the climb begins below it. A galley group finds
  // itself again as its child's parent, and a group whose first child is a galley answers with
  // that galley.
  const IPVis* v = obj->type == IP_VIS_GROUP && obj->child ? obj->child : obj;
  for (int guard = 0; v && guard < 4096; v = v->parent, guard++)
    if (galley* gal = ipTLGalleyFromGroup(v)) return gal;
  return nullptr;
}

// The list is linked one way, so the predecessor is searched from the head. The head itself and a
// galley that is not listed give null.
galley* ipTLGalleyGetPrev(const galley* gal, const IPPage* page) {
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next)
    if (g->next == gal) return g;
  return nullptr;
}

// The caller gets a heap array, in chain order, and releases it with free. Null with a count of 0
// stands for no match as well as for lack of memory; a negative page means all pages.
galley** ipTLGetGalleys(const tline* line, int32_t page, int32_t* count, int textPlusOnly) {
  if (count) *count = 0;
  int32_t n = 0, cap = 0;
  galley** out = nullptr;
  galley* last = nullptr;
  for (tline* l = line ? ipTLGetFirst(line) : nullptr; l; l = l->next) {
    galley* gal = l->gal;
    if (!gal || gal == last) continue;
    if (page >= 0 && (!l->page || l->page->index != page)) continue;
    last = gal;
    if (textPlusOnly && !ipTLGalleyIsTextPlus(gal)) continue;
    if (n == cap) {
      cap = cap ? cap * 2 : 8;
      auto* grown = static_cast<galley**>(kvoRealloc(out, sizeof(galley*) * static_cast<size_t>(cap), "ipTLGetGalleys"));
      if (!grown) {
        // A failed reallocation leaves the old block alive, so it is released here.
        free(out);
        return nullptr;
      }
      out = grown;
    }
    out[n++] = gal;
  }
  if (n == 0) {
    free(out);
    return nullptr;
  }
  if (count) *count = n;
  return out;
}

galley** ipTLGetGalleysOnPage(const tline* line, int32_t page, int32_t* count) {
  return ipTLGetGalleys(line, page, count, 0);
}

int ipTLGalleyAtPoint(const tline* line, const IPPage* page, const KVOPoint* point, float tolerance) {
  if (!line || !page || !point) return 0;
  for (tline* l = ipTLGetFirst(line); l; l = l->next) {
    galley* gal = l->gal;
    if (!gal || gal->group.locked || l->page != page) continue;
    if (ipTLGalleyConfirmHit(gal, page, point->x, point->y, tolerance)) return 1;
  }
  return 0;
}

int ipTLChainHasChar(const tline* line, const IPVis* obj) {
  if (!line || !obj || obj->type != IP_VIS_TEXT) return 0;
  tline* first = ipTLGetFirst(line);
  tline* lastText = nullptr;
  // The last line with text is found first, so the search below can stop there and spare the empty
  // lines that fill up the box.
  for (tline* l = first; l; l = l->next)
    if (l->count > 0) lastText = l;
  for (tline* l = first; l; l = l->next) {
    for (int32_t i = 0; i < l->count; i++)
      if (l->chars[i] == obj) return 1;
    if (l == lastText) break;
  }
  return 0;
}

// Despite the walk to the last char, the answer is the object drawn after it that is not itself
// text of the chain. Null when the chain has no chars or nothing follows.
IPVis* ipTLChainLastObject(const tline* line) {
  const IPVis* last = nullptr;
  for (tline* l = line ? ipTLGetFirst(line) : nullptr; l; l = l->next)
    if (l->count > 0) last = l->chars[l->count - 1];
  if (!last) return nullptr;
  IPVis* v = ipVisNextInOrder(last);
  // The chain's order and the drawing order can differ, so chars of the chain that are drawn later
  // are stepped over. Each step searches the chain again, which is slow for long texts.
  for (int guard = 0; v && guard < 1000000 && ipTLChainHasChar(line, v); guard++) v = ipVisNextInOrder(v);
  return v;
}

// Works in place, as the writing position never passes the reading one: "a\nb\n" becomes "ab". The
// length changes, so the caller has to measure the text again.
void ipTLNormaliseNewlines(char16_t* text) {
  if (!text) return;
  char16_t* out = text;
  for (const char16_t* in = text; *in; in++)
    if (*in != u'\n') *out++ = *in;
  *out = 0;
}

// ---- marks ----

void ipTLGalleyMarkLines(galley* gal) {
  for (tline* l = gal ? gal->first : nullptr; l && l->gal == gal; l = l->next) l->changed = 1;
}

void ipTLGalleySetVisited(galley* gal, int value) {
  if (gal) gal->visited = static_cast<uint8_t>(value);
}

int ipTLGalleyIsVisited(const galley* gal) { return gal ? gal->visited : 0; }

void ipTLGalleySetFontChanged(galley* gal) {
  if (gal) gal->fontChanged = 1;
}

int32_t ipTLGalleyGetRemovedLines(const tline* line) { return line && line->gal ? line->gal->removedLines : 0; }

void ipTLGalleyClearRemovedLines(const tline* line) {
  if (line && line->gal) line->gal->removedLines = 0;
}

int ipTLGalleyGetRemovedBox(const tline* line, KVORect* out) {
  galley* gal = line ? line->gal : nullptr;
  if (!gal || !out) return 0;
  tline* s = gal->spare;
  while (s && kvoRectIsEmpty(&s->box)) s = s->next;
  if (!s) return 0;
  *out = s->box;
  // The first box stands for one removed line, so with three removed lines the boxes of at most
  // two more spare lines are joined to it.
  int32_t more = gal->removedLines - 1;
  for (tline* t = s->next; t && more > 0; t = t->next, more--) ipRectAddBox(out, &t->box);
  return 1;
}

// ---- char iteration ----

int ipTLGalleyEnumChars(galley* gal, IPTLCharFn fn, void* user) {
  if (!gal || !fn) return 0;
  for (tline* l = gal->first; l && l->gal == gal; l = l->next)
    for (int32_t i = 0; i < l->count; i++)
      if (fn(l->chars[i], user) != 0) return kvoErrorCode();
  return 0;
}

namespace {

// Carries the arguments through the callback's untyped pointer. Both pointers are borrowed for the
// length of one walk.
struct ColourJob {
  IPPage* page;
  const IPColour* colour;
};

int colourChar(IPVis* ch, void* user) {
  auto* job = static_cast<ColourJob*>(user);
  // The render mode is saved and put back around the colour change, so recoloured text stays
  // drawn, or undrawn, as before.
  int render = ipTextGetRenderMode(ch);
  ipVisSetFillColour(ch, job->page, job->colour, 0, 0);
  ipTextSetRenderMode(ch, render);
  return 0;
}

}  // namespace

int ipTLGalleySetCharColour(galley* gal, const IPColour* colour) {
  if (!gal || !colour) return 0;
  ColourJob job{gal->page, colour};
  return ipTLGalleyEnumChars(gal, colourChar, &job);
}

// ---- construction from lines and stored attributes ----

namespace {

bool ownMarker(const IPVis* c) {
  return c && c->type == IP_VIS_TEXT && (c->ownFont || (c->u.text.font && (c->u.text.font->kind & IP_FONT_UNICODE)));
}

int32_t markerCodeOf(const IPVis* c) {
  if (!ownMarker(c)) return -1;
  const IPText& t = c->u.text;
  // The text codes are asked first and the glyph is the fallback; -1 marks both a char that is no
  // marker and a marker without any code.
  if (t.codes && t.codes->count > 0) return t.codes->chars[0].code;
  return c->glyphs && c->glyphCount > 0 ? c->glyphs[0].code : -1;
}

// Moves the chain's chars under the galley group, in chain order.
void gatherChars(galley* gal) {
  IPPage* page = gal->page;
  IPVis* previous = nullptr;
  // Runs to the end of the chain without a galley test, so the chain must hold this galley's lines
  // alone, as ipTLGalleyInit has just made it.
  for (tline* l = gal->first; l; l = l->next)
    for (int32_t k = 0; k < l->count; k++) {
      IPVis* c = l->chars[k];
      if (!c || c == &gal->group) continue;
      // A char already in its right place, directly behind the previous one or as the first child,
      // is left alone. Thus a group that is in order is not rebuilt, and its chars are not
      // reported as modified.
      if (c->parent == &gal->group && (previous ? c->prev == previous : gal->group.child == c)) {
        previous = c;
        continue;
      }
      ipFormMarkModified(c);  // a form it leaves is written again without it
      if (ipVisIsLinked(page, c)) ipVisUnlink(page, c);
      ipVisDetach(c);
      if (previous) ipVisInsertAfter(page, previous, c);
      else ipGroupInsertFirstChild(&gal->group, c);
      previous = c;
    }
  // This replaces the group's quad, which is why ipTLGalleyCreateOverLines saves a stored box
  // before calling.
  ipGroupUpdateQuad(&gal->group);
}

void pushOnPage(IPPage* page, galley* gal) {
  // Listing a galley twice would close the list into a loop, so one that is already there is left
  // as it is.
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next)
    if (g == gal) return;
  gal->page = page;
  gal->next = ipTLPageGetGalleys(page);
  page->galleys = gal;
}

// Turns about the origin, counter-clockwise for positive degrees: (1, 0) by 90 becomes (0, 1).
void turnAbout(KVOPoint* p, double degrees) {
  double r = degrees * 3.14159265358979323846 / 180.0;
  double c = std::cos(r), s = std::sin(r);
  double x = p->x * c - p->y * s, y = p->x * s + p->y * c;
  p->x = static_cast<float>(x);
  p->y = static_cast<float>(y);
}

}  // namespace

void ipTLGalleyInit(galley* gal, const KVORect* rect) {
  if (!gal) return;
  // Claims every line from the first to the end of the chain, so it must run before the chain is
  // joined to another galley's lines.
  for (tline* l = gal->first; l; l = l->next) l->gal = gal;
  IPVis* g = &gal->group;
  if (rect) {
    g->bbox = *rect;
    kvoRectNormalise(&g->bbox);
  }
  IPVis* first = ipTLGalleyGetFirstChar(gal);
  // The first char decides the orientation for the whole box; a galley without text counts as
  // upright.
  double angle = first && first->type == IP_VIS_TEXT ? ipMatrixGetAngle(&first->u.text.matrix) : 0;
  if (std::fabs(angle) < 1e-6) {
    kvoQuadFromRect(&g->quad, &g->bbox);
  } else {
    // The rectangle turned into the text's own orientation, then back.
    KVOQuad q;
    kvoQuadFromRect(&q, &g->bbox);
    // Turning back by the angle makes the text upright, so its bounding rectangle can be taken
    // there. A 10 by 10 box at 45 degrees becomes about 14.1 on each side, and its new bounding
    // box, once turned again, about 20.
    for (KVOPoint& p : q.p) turnAbout(&p, -angle);
    KVORect r;
    kvoQuadBBox(&r, &q);
    kvoRectNormalise(&r);
    kvoQuadFromRect(&g->quad, &r);
    for (KVOPoint& p : g->quad.p) turnAbout(&p, angle);
    kvoQuadBBox(&g->bbox, &g->quad);
  }
  IPDoc* doc = gal->page ? gal->page->doc : nullptr;
  // An ID brought along means a galley known to the document, whose stored values replace the
  // derived ones. Without one, the layout of the lines is the only source.
  if (gal->id != 0) {
    ipTLGalleyApplyStoredDict(doc, gal);
  } else {
    // Alignment derived from the line positions, paragraph by paragraph.
    for (tline* l = gal->first; l && l->gal == gal; l = ipTLGetNextPara(l)) ipTLDetectAlign(l);
    gal->valign = 'T';
  }
  // Invisible markers stay hidden.
  for (tline* l = gal->first; l; l = l->next)
    for (int32_t k = 0; k < l->count; k++)
      if (ownMarker(l->chars[k])) l->chars[k]->textRender = IP_TEXT_RENDER_INVISIBLE;
  if (gal->id == 0) gal->id = ipDocNextGalleyId(doc);
  else gal->restored = 1;
}

void ipTLGalleyRestoreBreaks(galley* gal) {
  if (!gal || !gal->first) return;
  // The flags sit on the first char of a line but describe how the line before it ended, so the
  // walk starts at the second line.
  for (tline* l = gal->first->next; l; l = l->next) {
    IPVis* c = l->count > 0 ? l->chars[0] : nullptr;
    if (!c || c->type != IP_VIS_TEXT || !l->prev) continue;
    IPText& t = c->u.text;
    if (t.flags & IP_TEXT_TAB_TRAILERS) {
      l->prev->tabTrailers = 1;
      // The flag is cleared once its meaning has moved to the previous line, so that a second call
      // does not apply it again.
      t.flags &= static_cast<uint16_t>(~IP_TEXT_TAB_TRAILERS);
    }
    if (t.flags & IP_TEXT_LINE_HYPHEN) {
      tline* p = l->prev;
      if (p->count > 0) ipVisSetAttrInt(gal->page ? gal->page->doc : nullptr, p->chars[p->count - 1], "SoftHyphen", 1);
      t.flags &= static_cast<uint16_t>(~IP_TEXT_LINE_HYPHEN);
    }
  }
  for (tline* l = gal->first; l; l = l->next) {
    IPVis* c = l->count > 0 ? l->chars[0] : nullptr;
    if (!c || c->type != IP_VIS_TEXT || c->u.text.lineBreaks == 0) continue;
    IPText& t = c->u.text;
    // When both break flags are set, the line break wins.
    int32_t marker = (t.flags & IP_TEXT_LINE_BREAK) ? IP_TL_MARK_LINE : (t.flags & IP_TEXT_PARA_BREAK) ? IP_TL_MARK_PARA : 0;
    tline* p = l->prev;
    if (marker && p) {
      int32_t end = p->count > 0 ? markerCodeOf(p->chars[p->count - 1]) : -1;
      // A line break is satisfied by either kind of mark at the end of the previous line, a
      // paragraph break by a paragraph mark alone. Nothing is inserted when the mark is already
      // there.
      bool ended = marker == IP_TL_MARK_LINE ? (end == IP_TL_MARK_PARA || end == IP_TL_MARK_LINE) : end == IP_TL_MARK_PARA;
      // A word gap written before the break (its space point, not drawn) is the line's last
      // space again, as it was when the line was saved.
      bool spaceBefore = !ended && (t.flags & IP_TEXT_SPACE) && p->count > 0;
      if (spaceBefore) {
        uint32_t u = ipTLGetUnicode(p, p->count - 1);
        // Added just when the line does not already end with one of the forms a space can take, so
        // the gap is not doubled.
        if (u != ' ' && u != IP_TL_SPACE_MARK && u != IP_CODE_BLANK_GLYPH) (void)ipTLEndWithSpace(p, nullptr);
      }
      for (int guard = 0; !ended && t.lineBreaks > 0 && guard < 256; guard++) {
        IPVis* last = p->count > 0 ? p->chars[p->count - 1] : nullptr;
        IPText* lt = last && last->type == IP_VIS_TEXT ? &last->u.text : nullptr;
        if (!spaceBefore && lt && lt->codes && lt->codes->count > 0 && lt->codes->chars[0].code == IP_CODE_BLANK_GLYPH) {
          // The placeholder space becomes the marker.
          lt->codes->chars[0].code = lt->codes->chars[0].unicode = static_cast<uint16_t>(marker);
          last->ownFont = 1;
          last->textRender = IP_TEXT_RENDER_INVISIBLE;
          if (const IPColour* ic = ipGetInvisiblesColour()) last->fill = last->stroke = *ic;
          break;
        }
        // Each round appends one mark at the end of the previous line and counts one break down,
        // so a char with two breaks yields two marks. A failed insertion ends the loop and keeps
        // the marks made so far.
        if (ipTLInsertChar(p, p->count, static_cast<uint32_t>(marker), t.font, t.fontSize, nullptr, nullptr)) break;
        t.lineBreaks--;
      }
    }
    t.flags &= static_cast<uint16_t>(~(IP_TEXT_LINE_BREAK | IP_TEXT_PARA_BREAK));
  }
}

void ipTLGalleyFixEmptyChain(tline* firstLine) {
  // Acts only on an empty first line: a chain that starts with any char already has something to
  // take font and position from.
  if (!firstLine || firstLine->count > 0 || !firstLine->charsBuffer || !firstLine->page) return;
  IPPage* page = firstLine->page;
  IPDoc* doc = page->doc;
  IPFont* font = ipDocFindFont(doc, "Times New Roman");
  if (!font) font = ipSystemFontLoadByName(nullptr, 0, doc, "Times New Roman", 1, 0);
  IPDict* style = ParaStyle(doc, 12, font);
  KVOPoint at = firstLine->origin;
  IPVis* mark = ipTLCreateParaMark(page, style, 12, at.x, at.y);
  if (!mark) return;
  if (ipTLAppendChar(firstLine, mark)) return;
  // The mark belongs under the galley's group like the other chars, so it is taken from wherever
  // it was created and appended there.
  if (firstLine->gal && mark->parent != &firstLine->gal->group) {
    if (ipVisIsLinked(page, mark)) ipVisUnlink(page, mark);
    ipVisDetach(mark);
    ipGroupAppendChild(&firstLine->gal->group, mark);
  }
  ipTLComputeBox(firstLine);
  ipTLSetChanged(firstLine);
  if (ipDocTLUndoOn(doc)) ipTLRecordCharPos(IP_TLREC_INSERT, firstLine, 0, mark);
}

// Answers the object following the chain, so null can also mean that nothing follows. Callers tell
// success by the line's galley, as ipTLGalleyCreateInRect does.
IPVis* ipTLGalleyCreateOverLines(tline* firstLine, const KVORect* rect, int32_t id) {
  if (!firstLine || !firstLine->page) return nullptr;
  IPPage* page = firstLine->page;
  IPVis* firstChar = nullptr;
  for (tline* l = firstLine; l && !firstChar; l = l->next)
    if (l->count > 0) firstChar = l->chars[0];
  // Text read from an existing galley group keeps that group; otherwise a new one is made.
  galley* gal = firstChar ? ipTLGalleyFromGroup(firstChar->parent) : nullptr;
  if (!gal) {
    gal = ipTLGalleyFromGroup(ipGroupCreate(page, IP_GROUP_GALLEY));
    if (!gal) return nullptr;
    // The group takes the first char's place in the display list.
    if (firstChar && firstChar->prev) ipVisInsertAfter(page, firstChar->prev, &gal->group);
    else if (firstChar && firstChar->parent) ipGroupInsertFirstChild(firstChar->parent, &gal->group);
    else ipPageAppendVisObject(page, &gal->group);
  }
  gal->first = firstLine;
  // The sign is dropped: -7 and 7 name the same galley.
  gal->id = id < 0 ? -id : id;
  pushOnPage(page, gal);
  ipTLGalleyInit(gal, rect);
  // A stored box stays the box, whatever the chars gathered into it cover.
  KVOQuad storedQuad = gal->group.quad;
  KVORect storedBox = gal->group.bbox;
  gatherChars(gal);
  if (gal->restored) {
    gal->group.quad = storedQuad;
    gal->group.bbox = storedBox;
  }
  ipTLGalleyRestoreBreaks(gal);
  if (firstChar && firstChar->locked) gal->group.locked = 1;
  // The page's private decoration marks, and rules drawn under or through the text, become
  // decorations of the chars.
  if (firstChar) ipTLComputeDecoration(firstLine);
  // Errors recorded by the steps above are dropped; the galley stands with what could be restored.
  kvoClearError();
  return ipTLChainLastObject(firstLine);
}

tline* ipTLGalleyCreateInRect(IPPage* page, const KVORect* rect, float size, IPFont* font, void* user) {
  if (!page || !rect) return nullptr;
  if (size <= 0) size = 12;
  // The page's content is read first: a read after the galley was made would drop it, and
  // the galley goes after the content.
  int parseCode = 0;
  // Null with no code is merely an empty page and goes on; null with a code means the content
  // could not be read.
  if (!ipPageGetFirstVisObject(page, &parseCode) && parseCode) return nullptr;
  tline* line = ipTLCreate(page);
  if (!line) return nullptr;
  KVORect view = *rect;
  kvoRectNormalise(&view);
  // The caller's rectangle is in page space. From here on, view is the same area as displayed,
  // while rect stays as it came and later becomes the galley's box.
  if (page->quadSpace && page->quadSpace->transform) kvoRectRotate(page->quadSpace, &view);
  kvoRectNormalise(&view);
  const QuadSpace* qs = page->quadSpace && page->quadSpace->transform ? page->quadSpace : nullptr;
  // A line's extents and baseline are in the page's displayed orientation, its origin in page
  // space.
  auto startAt = [qs](float x, float y) {
    KVOPoint p{x, y};
    if (qs) kvoPointUnrotate(qs, &p);
    return p;
  };
  line->leftExtent = view.left;
  line->rightExtent = view.right;
  // The first baseline lies one font size below the top: 688 for a top of 700 and size 12.
  line->baseline = view.top - size;
  line->origin = startAt(view.left, line->baseline);
  line->owner = user;
  IPDict* style = ParaStyle(page->doc, size, font);
  KVOPoint start = line->origin;
  IPVis* mark = ipTLCreateParaMark(page, style, size, start.x, start.y);
  if (!mark) return nullptr;
  // Climbs to the outermost group of the last object, so that the mark lands behind that group and
  // not inside it.
  IPVis* after = page->last ? ipVisGetTopAncestor(page->last) : nullptr;
  ipVisInsertAfter(page, after, mark);
  if (ipTLAppendChar(line, mark)) return nullptr;
  ipTLComputeBox(line);
  ipTLSetChanged(line);
  ipTLGalleyCreateOverLines(line, rect, ipDocNextGalleyId(page->doc));
  // The result of the call above says nothing about success, so the line's own galley pointer is
  // checked.
  galley* gal = line->gal;
  if (!gal) return nullptr;
  ipTLGalleySetShownRect(gal, page, &view);
  // Fills the box with empty lines until a baseline reaches the bottom or passes it. With top 100,
  // bottom 50 and size 12 the baselines are 88, 73.6, 59.2 and 44.8.
  for (tline* last = line; last->baseline > view.bottom;) {
    if (ipTLAppendLine(last)) return nullptr;
    tline* added = last->next;
    if (!added) return nullptr;
    added->baseline = last->baseline - 1.2f * size;
    added->origin = startAt(view.left, added->baseline);
    ipTLComputeBox(last);
    last = added;
  }
  ipTLRecordCharPos(IP_TLREC_NEW_GALLEY, line, 0, line->count > 0 ? line->chars[0] : mark);
  IPObj v;
  ipTLSetParaAttr(line, "TextAlign", ipObjSetName("Start", &v));
  ipPageSetModified(page);
  if (IPDict* d = ipTLGalleyGetDict(gal)) {
    ipdm::putBool(d, "CanGrow", 0);
    ipdm::putInt(d, "MinHeight", 4);
  }
  return line;
}

galley* ipTLGalleyCreateEmpty(IPPage* page, int32_t id) {
  if (!page || !ipPageHasValidStructure(page)) return nullptr;
  IPDoc* doc = page->doc;
  // The page's existing text is built into galleys before the new one is added; a page that
  // already has galleys is taken as built. A refusing builder ends the call.
  if (!ipTLPageGetGalleys(page)) {
    const IPTLineBuilder* builder = ipDocGetTLineBuilder(doc);
    if (!builder || builder->fn(builder->user, page->index) != 0) return nullptr;
  }
  int32_t absId = id < 0 ? -id : id;
  // The box, its quad and the links come from the stored dictionary, so an ID without one cannot
  // be made into a galley.
  if (!ipDocFindGalleyDict(doc, absId)) return nullptr;
  galley* gal = ipTLGalleyFromGroup(ipGroupCreate(page, IP_GROUP_GALLEY));
  if (!gal) return nullptr;
  gal->id = absId;
  ipMatrixSetIdentity(&gal->group.u.group.matrix);
  ipTLGalleyApplyStoredDict(doc, gal);
  tline* line = ipTLCreate(page);
  if (!line) return nullptr;
  const KVORect& box = gal->group.bbox;
  line->leftExtent = box.left;
  line->rightExtent = box.right;
  line->baseline = box.top - 12;
  line->origin = KVOPoint{box.left, line->baseline};
  line->box = KVORect{box.top, box.left, line->baseline, box.right};
  kvoQuadFromRect(&line->quad, &line->box);
  line->gal = gal;
  gal->first = line;
  ipPageAppendVisObject(page, &gal->group);
  pushOnPage(page, gal);
  // Filled with lines down to the box's bottom.
  for (tline* last = line; last->baseline - 12 * 1.2f > box.bottom;) {
    tline* added = ipTLGalleyAddLine(gal);
    // A failed line ends the filling but not the call: the galley is usable with the lines it has.
    if (!added) break;
    added->leftExtent = box.left;
    added->rightExtent = box.right;
    added->baseline = last->baseline - 12 * 1.2f;
    added->origin = KVOPoint{box.left, added->baseline};
    last = added;
  }
  return gal;
}

// With a page the copy becomes a listed galley with its own ID and must have text. Without one it
// is a detached copy: no ID, not on any list, and empty galleys are accepted. The group is not put
// into the display list in either case.
galley* ipTLGalleyCopy(IPPage* page, KVOChain* arena, galley* gal) {
  if (!gal || !gal->page) return nullptr;
  IPPage* source = gal->page;
  if (page) {
    bool any = false;
    for (tline* l = gal->first; l && l->gal == gal && !any; l = l->next) any = l->count > 0;
    if (!any) {
      IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Cannot copy empty galley");
      return nullptr;
    }
  }
  KVOChain* where = arena ? arena : (page ? page->objectArena : source->objectArena);
  auto* copy = static_cast<galley*>(kvoChainCalloc(where, sizeof(galley)));
  if (!copy) {
    IP_ERR(KVO_ERR_MEMORY, "ipTLGalleyCopy");
    return nullptr;
  }
  copy->group = gal->group;
  // The structure copy brought along the original's links; they are cleared so that the copy does
  // not point into the original's tree.
  copy->group.prev = copy->group.next = copy->group.parent = copy->group.child = nullptr;
  copy->valign = gal->valign;
  copy->page = page ? page : source;
  tline* tail = nullptr;
  for (tline* l = gal->first; l && l->gal == gal; l = l->next) {
    tline* c = ipTLCopyLine(page ? page : source, arena, l);
    if (!c) return nullptr;
    c->gal = copy;
    if (tail) ipTLLink(tail, c);
    else copy->first = c;
    tail = c;
  }
  if (page) {
    copy->id = ipDocNextGalleyId(page->doc);
    pushOnPage(page, copy);
  }
  if (gal->dict) {
    // Duplicated so that changes to one galley's attributes do not reach the other. The ID is
    // rewritten just for a listed copy; a detached one keeps the original's number in its
    // dictionary.
    copy->dict = ipDictDup(gal->dict);
    if (copy->dict && copy->id) ipdm::putInt(copy->dict, "ID", copy->id);
  }
  return copy;
}

// Meant for the detached copies of ipTLGalleyCopy, whose chain holds no other galley's lines. It
// releases what lies outside the arena, the char buffers and the runaround data, and resets the
// fields that pointed there.
void ipTLGalleyFreeDetached(galley* gal) {
  if (!gal) return;
  for (tline* l = gal->first; l;) {
    tline* next = l->gal == gal ? l->next : nullptr;
    l->charsBuffer = kvoBufferFree(l->charsBuffer);
    l->chars = nullptr;
    l->count = 0;
    l = next;
  }
  free(gal->runaround);
  gal->runaround = nullptr;
  gal->runaroundCount = 0;
  gal->first = nullptr;
  // The records themselves live in the arena the copy was made in and go with it.
}

galley* ipTLGalleyCreateFromRequest(IPDoc* doc, const IPTextBoxRequest* request) {
  if (!doc || !request) return nullptr;
  IPPage* page = ipDocGetPage(doc, request->page);
  if (!page) return nullptr;
  // The font given comes first, then one of that name in the document, then the file path. The
  // page is already held here, so each way out below releases it.
  IPFont* font = request->font;
  if (!font && request->fontName[0]) font = ipDocFindFont(doc, request->fontName);
  if (!font && request->fontPath[0]) font = ipSystemFontLoadByPath(doc, request->fontPath);
  if (!font) {
    IP_ERRF(KVO_ERR_NOT_AVAILABLE, "Font %s not available", request->fontName);
    ipPageRelease(page);
    return nullptr;
  }
  KVORect r = request->rect;
  // The request is in displayed orientation, whereas ipTLGalleyCreateInRect expects page space and
  // turns the rectangle again for its own use.
  if (page->quadSpace && page->quadSpace->transform) kvoRectUnrotate(page->quadSpace, &r);
  kvoRectNormalise(&r);
  // A rectangle without width, as from a mere click, becomes 200 wide.
  if (std::fabs(r.right - r.left) < 0.0005f) r.right = r.left + 200;
  tline* line = ipTLGalleyCreateInRect(page, &r, static_cast<float>(request->size), font, nullptr);
  galley* gal = line ? line->gal : nullptr;
  if (gal) {
    if (request->align != 'L') {
      IPObj v;
      ipTLSetParaAttr(line, "TextAlign", ipObjSetName(ipStyleAlignName(request->align), &v));
    }
    if (request->text && *request->text) {
      // A copy is edited, so the caller's text keeps its newlines.
      std::u16string text(*request->text);
      ipTLNormaliseNewlines(text.data());
      // Shortens the string to the new terminator: after "a\nb" has become "ab", its size goes
      // from 3 to 2.
      text.resize(std::char_traits<char16_t>::length(text.c_str()));
      if (ipTLInsertStr(line, 0, text.c_str(), font, static_cast<float>(request->size), request->fill,
                        request->stroke) < 0)
        gal = nullptr;
    }
    if (gal) {
      for (tline* l = line; l; l = l->next)
        if (l->gal) ipTLGalleySetVAlign(l->gal, request->valign);
      // Runs last, when text and alignment are both in place.
      if (ipTLReflow(line, nullptr)) gal = nullptr;
    }
  }
  ipPageRelease(page);
  return gal;
}

int ipTLGalleyIsOverset(galley* gal) {
  if (!gal) return 0;
  // Empty lines are not asked, so the blank lines filling a box never make it overset.
  for (tline* l = gal->first; l && l->gal == gal; l = l->next)
    if (l->count > 0 && ipTLLineOverset(l, nullptr, nullptr)) return 1;
  return 0;
}

void ipTLGalleyMarkDeleted(IPPage* page, galley* gal) {
  if (!gal || gal->deleted) return;
  bool listed = false;
  // Only a galley that is on the page's list and has lines is recorded. The record is made before
  // the flag is set.
  for (galley* g = ipTLPageGetGalleys(page); g && !listed; g = g->next) listed = g == gal;
  if (gal->first && listed) ipTLRecordCharPos(IP_TLREC_GALLEY_DELETED, gal->first, 0, &gal->group);
  // The galley stays on the list and in the display list; hit tests and ipTLGalleySave pass it
  // over because of this flag.
  gal->deleted = 1;
}

void ipTLGalleyMoveAfter(IPPage* page, tline* line, IPVis* obj) {
  galley* gal = line ? line->gal : nullptr;
  if (!page || !gal) return;
  IPVis* g = &gal->group;
  // Nothing is done when the group already stands there, whether behind obj or, for a null obj, at
  // the end of the page.
  if (obj ? g->prev == obj && g->parent == obj->parent : page->last == g) return;
  if (obj == g) return;
  // The group leaves its old place completely before it is inserted, as it can have one position
  // in the tree at a time.
  if (ipVisIsLinked(page, g)) ipVisUnlink(page, g);
  ipVisDetach(g);
  if (obj) ipVisInsertAfter(page, obj, g);
  else ipPageAppendVisObject(page, g);
}

// Replaces the clip of each char in the galley, and null removes it. The galley's own clip stays,
// so it applies again to chars cleared here; the fill rule is set on the path itself and so holds
// wherever that path is used.
int ipTLGalleySetCharClip(IPPage* page, galley* gal, IPVis* clip, int rule) {
  if (!page || !gal) return 0;
  if (clip && clip->type == IP_VIS_PATH) clip->evenOdd = rule ? 1 : 0;
  for (tline* l = gal->first; l && l->gal == gal; l = l->next)
    for (int32_t k = 0; k < l->count; k++) l->chars[k]->clipPath = clip;
  ipPageSetModified(page);
  return 0;
}
