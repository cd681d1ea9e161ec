// Undo entries of the attribute, clip, layer, page-geometry, annotation and redaction edits and
// their reversals (the stack itself, steps and the transform, deletion, paste, ungroup and
// colour entries are ipd/ipselect's). Every pusher allocates its entry first and its side
// records after it, so releasing the entry gives all of them back; only the page lists of
// page rotations and resizes are heap blocks (freed by clearing the stack, or handed to the
// IPUndoInfo of their undo). A pusher that would record nothing returns an error so that the
// edit is not made without its entry. Reversals add what they change to the info's repaint
// rectangle and report pages changed in their geometry. Redactions are recorded texts that
// the writer replaces in every string it saves until the entry is undone.
#include "ipd/ipundo.h"

#include "ipd/iparrow.h"
#include "ipd/ipborder.h"
#include "ipd/ipgstate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "global/ichar.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/icharconv.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipform.h"
#include "ipd/ipfstream.h"
#include "ipd/ipgroup.h"
#include "ipd/ipguides.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ippagesvc.h"
#include "ipd/ippath.h"
#include "ipd/ipselect.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"
#include "ipd/iptext.h"
#include "ipd/iptldecorate.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselquery.h"
#include "ipd/iptlselset.h"
#include "ipd/iptlundo.h"
#include "ipd/ipvisual.h"

namespace {

// Side record of a page rotation (codes) or resize (boxes).
struct PageList {
  // Set to null once freed or handed to an IPUndoInfo, so that a later release of the entry frees
  // nothing twice.
  int32_t* pages;   // heap: 0-based (rotation) or 1-based (resize) page numbers
  int32_t count;
  int32_t* codes;   // rotation codes 0-3 (arena)
  KVORect* crops;   // crop boxes (arena)
  KVORect* medias;  // media boxes (arena)
};

// Records the error and returns its code, so a pusher can return the call directly. The nonzero
// code tells the caller not to make the edit, unlike the 0 given while recording is off.
int nothingToRecord(const char* who) {
  kvoSetError(__FILE__, __LINE__, KVO_ERR_NOT_AVAILABLE, "Nothing to record: %s", who);
  return KVO_ERR_NOT_AVAILABLE;
}

// The loaded page record for an entry about an object of the page; null with *rc the lookup's
// error.
IPPage* recordPage(IPSelect* s, int32_t pageIndex, int* rc) {
  IPPage* page = ipDocGetLoadedPage(s->doc, pageIndex);
  *rc = page ? 0 : ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
  return page;
}

// The suspension is a count, so recording resumes when it is back at 0 or below. A null select
// counts as recording off.
bool recording(const IPSelect* s) { return s && s->suspended <= 0; }

// A new entry about the object on the loaded page; null with *rc set (0 when nothing is to be
// recorded because recording is off).
IPUndoEntry* objectEntry(IPSelect* s, uint16_t type, const char* label, IPVis* object, int32_t pageIndex, int* rc,
                         const char* who) {
  *rc = 0;
  // Comes before the object test: while recording is off, even a null object gives null with *rc 0
  // and no error.
  if (!recording(s)) return nullptr;
  if (!object) {
    *rc = nothingToRecord(who);
    return nullptr;
  }
  IPPage* page = recordPage(s, pageIndex, rc);
  if (!page) return nullptr;
  IPUndoEntry* e = ipSelectUndoNewObjectEntry(s, type, label, object, pageIndex, page);
  if (!e) *rc = KVO_ERR_MEMORY;
  return e;
}

// The common path of the object pushers: make the entry, let fill store the old values in it, push
// it. A null entry with rc 0 means recording is off and counts as success. When fill returns a
// code, that code is returned and the entry is not pushed. Since fill reads the object as it is
// now, the pusher has to run before the edit changes those values.
template <typename Fill>
int pushObject(IPSelect* s, uint16_t type, const char* label, IPVis* object, int32_t pageIndex, const char* who,
               Fill fill) {
  int rc = 0;
  IPUndoEntry* e = objectEntry(s, type, label, object, pageIndex, &rc, who);
  if (!e) return rc;
  if (int failed = fill(e)) return failed;
  return ipSelectUndoPush(s, e);
}

void* arenaAlloc(IPSelect* s, size_t n, size_t size, const char* tag) {
  size_t bytes;
  // An overflowing n * size becomes SIZE_MAX, which the next line turns into a null result with
  // the memory error instead of a block that is too small.
  if (!kvoSizeMul(n, size, &bytes)) bytes = SIZE_MAX;
  // A request for 0 bytes gets 1 byte, so null means failure and never an empty array.
  void* p = bytes == SIZE_MAX ? nullptr : kvoChainCalloc(s->arena, bytes ? bytes : 1);
  if (!p) IP_ERR(KVO_ERR_MEMORY, tag);
  return p;
}

// The box an entry's repaint uses: a clip path's group members computed afresh, else its own.
void addBox(IPUndoInfo* info, const IPVis* v) {
  if (!v) return;
  if (v->type == IP_VIS_PATH && v->clip && v->parent && v->parent->groupKind == IP_GROUP_CLIP) {
    KVORect box{0, 0, 0, 0};
    ipGroupGetChildBBox(v->parent, &box);
    ipRectAddBox(&info->repaint, &box);
    return;
  }
  ipRectAddBox(&info->repaint, &v->bbox);
}

bool isStraightLine(const IPVis* v) {
  if (!v || v->type != IP_VIS_PATH) return false;
  // Exactly two nodes pass, a move followed by a line; a third node of any kind makes it false.
  // Callers rely on this when they read n->next without a test.
  const IPPathNode* n = v->u.path.nodes;
  return n && n->next && !n->next->next && ipPathNodeKind(n) == IP_PATH_NODE_MOVE &&
         ipPathNodeKind(n->next) == IP_PATH_NODE_LINE;
}

// The dictionary of a path's pattern fill (kinds 12 and 13), or null.
IPDict* patternDictOf(const IPVis* v) {
  // The fill must really be painted: a path that holds a pattern colour but is not filled has no
  // pattern dictionary here.
  if (!v || v->type != IP_VIS_PATH || !ipPathIsFilled(v)) return nullptr;
  if (v->fill.kind != IP_COLOUR_PATTERN && v->fill.kind != IP_COLOUR_SHADE) return nullptr;
  if (v->fill.patternDict) return v->fill.patternDict;
  return v->fill.patternStream ? ipStreamGetDict(v->fill.patternStream) : nullptr;
}

void collectDescendants(IPVis* v, std::vector<IPVis*>* out) {
  // The object goes in before its children, at any depth: a group G with members A and B gives G,
  // A, B.
  out->push_back(v);
  if (v->type == IP_VIS_GROUP)
    for (IPVis* c = v->child; c; c = c->next) collectDescendants(c, out);
}

bool insideGalley(const IPVis* v) {
  // Starts at the parent, so a galley group does not count as lying inside itself.
  for (const IPVis* g = v->parent; g; g = g->parent)
    if (g->type == IP_VIS_GROUP && g->groupKind == IP_GROUP_GALLEY) return true;
  return false;
}

// Paragraph-break markers of the page outside text boxes, in drawing order.
void collectParaMarks(IPVis* first, std::vector<IPVis*>* out) {
  for (IPVis* v = first; v; v = v->next) {
    if (v->type == IP_VIS_GROUP) {
      // Galley groups are text boxes, whose markers stay; other groups are searched at any depth.
      if (v->groupKind != IP_GROUP_GALLEY) collectParaMarks(v->child, out);
      continue;
    }
    if (v->type == IP_VIS_TEXT && ipTextUsesUnicodeFont(v) && ipTextGetFirstCode(v) == 10 && !insideGalley(v))
      out->push_back(v);
  }
}

// ---- reversals ----

int undoPages(IPSelect* s, IPUndoEntry* e, IPUndoInfo* info) {
  PageList* list = static_cast<PageList*>(e->side);
  if (!list) return 0;
  for (int32_t i = 0; i < list->count; i++) {
    // Rotation lists hold page indexes and resize lists hold page numbers: an entry 5 means index
    // 5 for a rotation and index 4 for a resize.
    int32_t index = e->type == IP_UNDO_ROTATE_PAGE ? list->pages[i] : list->pages[i] - 1;
    IPPage* page = ipDocGetPage(s->doc, index);
    if (!page) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
    int rc = 0;
    if (e->type == IP_UNDO_ROTATE_PAGE) {
      // The codes are quarter turns, so code 3 sets 270 degrees.
      rc = ipPageSetRotate(page, list->codes[i] * 90);
    } else {
      rc = ipPageSetMediaBox(page, &list->medias[i]);
      if (!rc) rc = ipPageSetCropBox(page, &list->crops[i]);
    }
    // Released before rc is looked at, so a failed change does not keep its hold on the page.
    ipPageRelease(page);
    // On failure the pages before this one are already reversed, while the list stays with the
    // entry and info is not yet touched.
    if (rc) return rc;
  }
  // The page list passes to the info.
  free(info->pages);
  info->pages = list->pages;
  info->pageCount = list->count;
  // The heap block now belongs to info; clearing the pointer keeps ipUndoFreeEntryHeapParts from
  // freeing it a second time.
  list->pages = nullptr;
  list->count = 0;
  info->pageGeometry = 1;
  info->pageChange = 1;
  return 0;
}

int undoCrop(IPSelect* s, IPUndoEntry* e, IPUndoInfo* info) {
  IPPage* page = ipDocGetPage(s->doc, e->page);
  if (!page) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
  int rc = 0;
  // An empty saved media box means that none could be read when the entry was made, so the page's
  // present one stays.
  if (e->mediaFlag && !kvoRectIsEmpty(&e->mediaBox)) rc = ipPageSetMediaBox(page, &e->mediaBox);
  if (!rc) {
    // An empty box is the mark ipSelectUndoSaveCropPage leaves for a page without a CropBox of its
    // own.
    if (kvoRectIsEmpty(&e->cropBox)) {
      // No crop box before: the key goes and the page shows its media box again.
      ipdm::remove(page->dict, "CropBox");
      page->cropBox = page->mediaBox;
      ipPageRefreshGuides(page);
      ipDocSetModified(page->doc);
    } else {
      rc = ipPageSetCropBox(page, &e->cropBox);
    }
  }
  if (!rc) {
    // Read after the boxes are back, so the repaint covers the crop area that is now in force.
    ipPageGetCropBox(page, &info->repaint);
    info->pageGeometry = 1;
  }
  ipPageRelease(page);
  return rc;
}

int undoPatternMatrix(IPUndoEntry* e) {
  IPDict* dict = patternDictOf(e->object);
  IPArray* m = ipdm::probeArray(dict, "Matrix");
  // With no Matrix array in the dictionary there is nothing to write over, and the undo ends as
  // done.
  if (!m) return 0;
  // A pattern without a Matrix has the identity in PDF, so restoring the identity means removing
  // the key.
  if (ipMatrixIsIdentity(&e->matrix)) {
    ipdm::remove(dict, "Matrix");
  } else {
    const float values[6] = {e->matrix.a, e->matrix.b, e->matrix.c, e->matrix.d, e->matrix.e, e->matrix.f};
    for (int i = 0; i < 6; i++) {
      IPObj v;
      // Present elements are overwritten and missing ones appended. An array of 4 gets indexes 0
      // to 3 replaced; at 4 and then 5 the count has just been reached, so both are appended.
      if (i < ipArrayGetCount(m)) {
        if (int rc = ipArrayPut(m, i, ipObjSetReal(values[i], &v))) return rc;
      } else if (int rc = ipArrayAppend(m, ipObjSetReal(values[i], &v))) {
        return rc;
      }
    }
    if (int rc = ipdm::putArray(dict, "Matrix", m)) return rc;
  }
  if (e->pageRecord) ipPageSetModified(e->pageRecord);
  return 0;
}

}  // namespace

// ---- pushers ----

int ipSelectUndoSaveHide(IPSelect* select, IPVis* object, int32_t pageIndex) {
  // The entry needs no saved value: its type alone tells ipUndoReverseEntry to make the object
  // visible again.
  return pushObject(select, IP_UNDO_HIDE, "hide selection", object, pageIndex, "ipSelectUndoSaveHide",
                    [](IPUndoEntry*) { return 0; });
}

// The counterpart of the hide entry; its reversal hides the object again.
int ipSelectUndoSaveShow(IPSelect* select, IPVis* object, int32_t pageIndex) {
  return pushObject(select, IP_UNDO_SHOW, "show all", object, pageIndex, "ipSelectUndoSaveShow",
                    [](IPUndoEntry*) { return 0; });
}

// As with hiding, the type carries everything; the reversal unlocks the object and also sets
// info->lock, which the unlock entry does not.
int ipSelectUndoSaveLock(IPSelect* select, IPVis* object, int32_t pageIndex) {
  return pushObject(select, IP_UNDO_LOCK, "lock selection", object, pageIndex, "ipSelectUndoSaveLock",
                    [](IPUndoEntry*) { return 0; });
}

int ipSelectUndoSaveUnlock(IPSelect* select, IPVis* object, int32_t pageIndex) {
  return pushObject(select, IP_UNDO_UNLOCK, "unlock selection", object, pageIndex, "ipSelectUndoSaveUnlock",
                    [](IPUndoEntry*) { return 0; });
}

int ipSelectUndoSaveRemoveColour(IPSelect* select, IPVis* object, int32_t pageIndex, uint16_t type) {
  if (!recording(select)) return 0;
  if (type != IP_UNDO_REMOVE_FILL && type != IP_UNDO_REMOVE_STROKE) return nothingToRecord("ipSelectUndoSaveRemoveColour");
  // An object that is neither filled nor stroked has no colour to lose, so the caller is told not
  // to go on.
  if (!object || (!ipVisIsFilled(object) && !ipVisIsStroked(object)))
    return nothingToRecord("ipSelectUndoSaveRemoveColour");
  const char* label = type == IP_UNDO_REMOVE_FILL ? "remove fill colour" : "remove stroke colour";
  return pushObject(select, type, label, object, pageIndex, "ipSelectUndoSaveRemoveColour", [&](IPUndoEntry* e) {
    IPUndoColours* colours = ipSelectUndoEntryColours(select, e);
    // The cast gives this return the type int, as the return 0 below has; a lambda with a deduced
    // return type needs them to agree.
    if (!colours) return static_cast<int>(KVO_ERR_MEMORY);
    // Both colours are kept whichever one is being removed, and the reversal puts both back.
    colours->fill = object->fill;
    colours->stroke = object->stroke;
    // Text keeps its painting mode in textRender, other objects in paint. The reversal makes the
    // same distinction, so the two places must change together.
    e->paint = object->type == IP_VIS_TEXT ? object->textRender : object->paint;
    return 0;
  });
}

int ipSelectUndoSaveOpacity(IPSelect* select, IPVis* object, int32_t pageIndex, const char* label) {
  return pushObject(select, IP_UNDO_OPACITY, label, object, pageIndex, "ipSelectUndoSaveOpacity", [&](IPUndoEntry* e) {
    e->value = object->opacity;
    e->reselect = 1;
    // The stack and flag as they were: a write since may have ended the stack in an opacity
    // state, which the undo takes away again.
    e->side = object->extGStates;
    // Belongs to the stack pointer stored in side: the reversal writes pointer, top and the
    // opacityFixed flag back together.
    e->value2 = object->extGTop;
    e->paint = object->opacityFixed;
    return 0;
  });
}

int ipSelectUndoSaveDash(IPSelect* select, IPVis* path, int32_t pageIndex) {
  // Tested here as well as in objectEntry, because the argument checks below would otherwise
  // report an error while recording is off.
  if (!recording(select)) return 0;
  if (!path || path->type != IP_VIS_PATH) return nothingToRecord("ipSelectUndoSaveDash");
  return pushObject(select, IP_UNDO_DASH, "add/remove line dash", path, pageIndex, "ipSelectUndoSaveDash",
                    [&](IPUndoEntry* e) {
                      // The dash and its phase are saved as a pair and written back as a pair; a
                      // restored dash with the newer phase would start at another point of the
                      // pattern.
                      e->dash = path->u.path.dash;
                      e->dashPhase = path->u.path.dashPhase;
                      return 0;
                    });
}

int ipSelectUndoSaveBorder(IPSelect* select, IPVis* object, int32_t pageIndex) {
  if (!recording(select)) return 0;
  if (!object) return nothingToRecord("ipSelectUndoSaveBorder");
  return pushObject(select, IP_UNDO_BORDER, "border/background", object, pageIndex, "ipSelectUndoSaveBorder",
                    [&](IPUndoEntry* e) {
                      // The border group, if any, is the direct parent of the object; an object
                      // without one is recorded as having neither border nor background.
                      IPVis* g = object->parent && ipVisIsBorderGroup(object->parent) ? object->parent : nullptr;
                      // The values for an object without decoration: no flags, line width 1, black
                      // border, white background. What the group really has replaces them below.
                      e->paint = 0;
                      e->value = 1;
                      IPUndoColours* colours = ipSelectUndoEntryColours(select, e);
                      if (!colours) return static_cast<int>(KVO_ERR_MEMORY);
                      ipColourSetGray(&colours->stroke, 0);
                      ipColourSetGray(&colours->fill, 1);
                      if (!g) return 0;
                      if (const IPColour* c = ipVisGetBorderColour(g)) {
                        e->paint |= IP_BORDER_LINE;
                        colours->stroke = *c;
                        // The loop does not stop at the first border path, so with several of them
                        // the width of the last one is kept.
                        for (IPVis* m = g->child; m; m = m->next)
                          if (ipVisIsBorderPath(m)) e->value = m->lineWidth;
                      }
                      // Independent of the border test above: a group may set one flag, both or
                      // neither, and the reversal rebuilds just the flagged parts.
                      if (const IPColour* c = ipVisGetBackgroundColour(g)) {
                        e->paint |= IP_BORDER_BACKGROUND;
                        colours->fill = *c;
                      }
                      return 0;
                    });
}

int ipSelectUndoSaveArrows(IPSelect* select, IPVis* path, int32_t pageIndex) {
  if (!recording(select)) return 0;
  if (!path || path->type != IP_VIS_PATH) return nothingToRecord("ipSelectUndoSaveArrows");
  return pushObject(select, IP_UNDO_ARROWS, "change line arrows", path, pageIndex, "ipSelectUndoSaveArrows",
                    [&](IPUndoEntry* e) {
                      int start = 0, end = 0;
                      // The styles are read from the path as it stands, so this must run before
                      // the new arrows are set.
                      ipArrowGetStyles(path, &start, &end);
                      e->arrows[0] = start;
                      e->arrows[1] = end;
                      return 0;
                    });
}

int ipSelectUndoSaveLinePoints(IPSelect* select, IPVis* path, int32_t pageIndex) {
  if (!recording(select)) return 0;
  // Besides refusing other paths, this guarantees the second node that is read below.
  if (!isStraightLine(path)) return nothingToRecord("ipSelectUndoSaveLinePoints");
  return pushObject(select, IP_UNDO_LINE_POINTS, "reposition line", path, pageIndex, "ipSelectUndoSaveLinePoints",
                    [&](IPUndoEntry* e) {
                      const IPPathNode* n = path->u.path.nodes;
                      // points[0] is the move node and points[1] the line node, the order in which
                      // ipPathSetLineEnds takes them back.
                      e->points[0] = KVOPoint{n->v[0], n->v[1]};
                      e->points[1] = KVOPoint{n->next->v[0], n->next->v[1]};
                      return 0;
                    });
}

int ipSelectUndoSavePatternMatrix(IPSelect* select, IPVis* path, int32_t pageIndex, const IPMatrix* old) {
  if (!recording(select)) return 0;
  // The earlier matrix comes from the caller and is not read from the pattern, so the pattern may
  // already have been changed when this is called.
  if (!old || !patternDictOf(path)) return nothingToRecord("ipSelectUndoSavePatternMatrix");
  return pushObject(select, IP_UNDO_PATTERN_MATRIX, "", path, pageIndex, "ipSelectUndoSavePatternMatrix",
                    [&](IPUndoEntry* e) {
                      e->matrix = *old;
                      return 0;
                    });
}

int ipSelectUndoSaveMakeClip(IPSelect* select, IPVis* path, int32_t pageIndex) {
  if (!recording(select)) return 0;
  // Asks for a selection that is not empty as well as for the path.
  if (!path || ipSelectGetCount(select) <= 0) return nothingToRecord("ipSelectUndoSaveMakeClip");
  return pushObject(select, IP_UNDO_MAKE_CLIP, "convert to clipping mask", path, pageIndex,
                    "ipSelectUndoSaveMakeClip", [&](IPUndoEntry* e) {
                      // Saved before the conversion, because the reversal writes this value back
                      // over the paint of the clip path.
                      e->paint = path->paint;
                      e->reselect = 1;
                      return 0;
                    });
}

int ipSelectUndoSaveLayers(IPSelect* select, int32_t pageIndex, IPVis* const* objects, int32_t count) {
  if (!recording(select)) return 0;
  if (!objects || count <= 0) return nothingToRecord("ipSelectUndoSaveLayers");
  // Gathered in a vector first, since the number of objects is needed to size the two arena
  // arrays.
  std::vector<IPVis*> all;
  for (int32_t i = 0; i < count; i++)
    if (objects[i]) collectDescendants(objects[i], &all);
  if (all.empty()) return nothingToRecord("ipSelectUndoSaveLayers");
  int rc = 0;
  // The first collected object stands for the entry as a whole; the full set goes into e->objects
  // below.
  IPUndoEntry* e = objectEntry(select, IP_UNDO_LAYERS, "Layer Change", all[0], pageIndex, &rc, "ipSelectUndoSaveLayers");
  if (!e) return rc;
  auto* saved = static_cast<IPVis**>(arenaAlloc(select, all.size(), sizeof(IPVis*), "ipSelectUndoSaveLayers"));
  auto* owners = saved ? static_cast<IPDict**>(arenaAlloc(select, all.size(), sizeof(IPDict*), "ipSelectUndoSaveLayers"))
                       : nullptr;
  // owners is requested only when saved succeeded, so this one test covers both allocations.
  if (!owners) return KVO_ERR_MEMORY;
  for (size_t i = 0; i < all.size(); i++) {
    saved[i] = all[i];
    // The two arrays run in parallel: owners[i] is the layer that objects[i] had. A null owner is
    // kept too and takes the object out of any layer again on undo.
    owners[i] = all[i]->layer;
  }
  e->objects = saved;
  e->objectCount = static_cast<int32_t>(all.size());
  e->side = owners;
  return ipSelectUndoPush(select, e);
}

int ipSelectUndoSaveAdd(IPSelect* select, IPVis* object, int32_t pageIndex, const char* label) {
  // Needs the new object itself, so this is called once the object exists. Its reversal removes
  // the object from the page.
  return pushObject(select, IP_UNDO_ADD, label, object, pageIndex, "ipSelectUndoSaveAdd",
                    [](IPUndoEntry*) { return 0; });
}

int ipSelectUndoSaveInsertImage(IPSelect* select, int32_t pageIndex, IPVis* image, IPVis* replaced) {
  return pushObject(select, IP_UNDO_INSERT_IMAGE, "insert image", image, pageIndex, "ipSelectUndoSaveInsertImage",
                    [&](IPUndoEntry* e) {
                      // May be null when the image replaced nothing; the reversal then just takes
                      // the image out.
                      e->previous = replaced;
                      return 0;
                    });
}

int ipSelectUndoSaveTidyParas(IPSelect* select, int32_t pageIndex) {
  if (!recording(select)) return 0;
  int rc = 0;
  IPPage* page = recordPage(select, pageIndex, &rc);
  if (!page) return rc;
  // No object is named in the entry: the markers may not exist yet, and the reversal collects them
  // from the page.
  IPUndoEntry* e = ipSelectUndoNewEntry(select, IP_UNDO_TIDY_PARAS, "tidy paras");
  if (!e) return KVO_ERR_MEMORY;
  e->page = pageIndex;
  e->pageRecord = page;
  page->undoNamed = 1;
  return ipSelectUndoPush(select, e);
}

// newIndex[old] is the new 0-based index of a page, negative for one that is gone. With page 1 of
// three pages deleted it is {0, -1, 1}: an entry about page 2 moves to 1, while an entry about
// page 1 clears the whole stack. The work takes two passes, so that no entry is renumbered before
// it is known that the stack survives.
void ipSelectUndoRenumberPages(IPSelect* select, const int32_t* newIndex, int32_t oldCount) {
  if (!select || !newIndex || select->undoTop <= 0) return;
  auto** slots = reinterpret_cast<IPUndoEntry**>(kvoBufferGetData(select->undo));
  // Where a page went: -2 for a page that is gone; other numbers are no page and stay.
  auto moved = [&](int32_t page) { return page >= 0 && page < oldCount ? (newIndex[page] < 0 ? -2 : newIndex[page]) : page; };
  // First whether every entry's page is still there.
  for (int32_t i = 0; i < select->undoTop; i++) {
    const IPUndoEntry* e = slots[i];
    // Types that have no page, and forgotten entries, cannot cause the stack to be cleared.
    if (e->type == IP_UNDO_BEGIN || e->type == IP_UNDO_END || e->type == IP_UNDO_FORGOTTEN ||
        e->type == IP_UNDO_REDACTION || e->type == IP_UNDO_WIDGET || e->type == IP_UNDO_WIDGET + 1)
      continue;
    if (moved(e->page) == -2) {
      ipSelectUndoClear(select);
      return;
    }
    // Page rotations and resizes name several pages; e->page holds just the first, so the others
    // are looked up in the list.
    if ((e->type == IP_UNDO_ROTATE_PAGE || e->type == IP_UNDO_RESIZE_PAGE) && e->side) {
      const auto* list = static_cast<const PageList*>(e->side);
      const int32_t base = e->type == IP_UNDO_ROTATE_PAGE ? 0 : 1;
      for (int32_t k = 0; list->pages && k < list->count; k++)
        if (moved(list->pages[k] - base) == -2) {
          ipSelectUndoClear(select);
          return;
        }
    }
  }
  // The first pass found no lost page, so moved cannot return -2 for the entries and lists changed
  // here.
  for (int32_t i = 0; i < select->undoTop; i++) {
    IPUndoEntry* e = slots[i];
    // Marks, redactions (of the whole document) and form fields have no page.
    if (e->type == IP_UNDO_BEGIN || e->type == IP_UNDO_END || e->type == IP_UNDO_REDACTION ||
        e->type == IP_UNDO_WIDGET || e->type == IP_UNDO_WIDGET + 1)
      continue;
    if (e->type == IP_UNDO_FORGOTTEN) {
      // A forgotten entry whose page is gone keeps its old number.
      if (moved(e->page) >= 0) e->page = moved(e->page);
      continue;
    }
    e->page = moved(e->page);
    if ((e->type == IP_UNDO_ROTATE_PAGE || e->type == IP_UNDO_RESIZE_PAGE) && e->side) {
      auto* list = static_cast<PageList*>(e->side);
      const int32_t base = e->type == IP_UNDO_ROTATE_PAGE ? 0 : 1;
      // The base comes off before the lookup and goes back on after it: in a resize list the
      // number 3 is index 2; if that page moves to index 1, the list gets 2.
      for (int32_t k = 0; list->pages && k < list->count; k++) list->pages[k] = moved(list->pages[k] - base) + base;
    }
  }
}

int ipSelectUndoSaveRotatePage(IPSelect* select, const int32_t* pages, int32_t count) {
  if (!recording(select)) return 0;
  if (!pages || count <= 0) return nothingToRecord("ipSelectUndoSaveRotatePage");
  IPUndoEntry* e = ipSelectUndoNewEntry(select, IP_UNDO_ROTATE_PAGE, "Rotate Page");
  auto* list = e ? static_cast<PageList*>(arenaAlloc(select, 1, sizeof(PageList), "ipSelectUndoSaveRotatePage")) : nullptr;
  auto* codes = list ? static_cast<int32_t*>(arenaAlloc(select, count, sizeof(int32_t), "ipSelectUndoSaveRotatePage"))
                     : nullptr;
  // Each allocation depends on the one before, so a null codes stands for a failure of any of the
  // three.
  if (!codes) return KVO_ERR_MEMORY;
  for (int32_t i = 0; i < count; i++) {
    IPPage* page = ipDocGetPage(select->doc, pages[i]);
    if (!page) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
    // Read from the page before the edit, as a quarter-turn code that undoPages multiplies by 90.
    codes[i] = ipPageGetRotation(page);
    ipPageRelease(page);
  }
  // The heap block is made after the page lookups, so the returns above leave nothing to free; the
  // arena parts go with the arena.
  list->pages = static_cast<int32_t*>(kvoMalloc(sizeof(int32_t) * static_cast<size_t>(count), "ipSelectUndoSaveRotatePage"));
  if (!list->pages) return KVO_ERR_MEMORY;
  memcpy(list->pages, pages, sizeof(int32_t) * static_cast<size_t>(count));
  list->count = count;
  list->codes = codes;
  e->side = list;
  e->page = pages[0];
  if (int rc = ipSelectUndoPush(select, e)) {
    // A failed push leaves the block to this function. The pointer is cleared as well, because the
    // entry still refers to the list.
    free(list->pages);
    list->pages = nullptr;
    return rc;
  }
  return 0;
}

int ipSelectUndoSaveResizePage(IPSelect* select, const int32_t* pages, int32_t count) {
  if (!recording(select)) return 0;
  if (!pages || count <= 0) return nothingToRecord("ipSelectUndoSaveResizePage");
  IPUndoEntry* e = ipSelectUndoNewEntry(select, IP_UNDO_RESIZE_PAGE, "Resize Page/s");
  auto* list = e ? static_cast<PageList*>(arenaAlloc(select, 1, sizeof(PageList), "ipSelectUndoSaveResizePage")) : nullptr;
  auto* crops = list ? static_cast<KVORect*>(arenaAlloc(select, count, sizeof(KVORect), "ipSelectUndoSaveResizePage"))
                     : nullptr;
  auto* medias = crops ? static_cast<KVORect*>(arenaAlloc(select, count, sizeof(KVORect), "ipSelectUndoSaveResizePage"))
                       : nullptr;
  if (!medias) return KVO_ERR_MEMORY;
  for (int32_t i = 0; i < count; i++) {
    // The callers pass page numbers from 1 here, unlike the rotation, which passes indexes. The
    // list keeps them as given and undoPages subtracts the 1 again.
    IPPage* page = ipDocGetPage(select->doc, pages[i] - 1);
    if (!page) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
    // Both boxes are saved for each page, since a resize is reversed by setting the media box and
    // then the crop box.
    ipPageGetCropBox(page, &crops[i]);
    ipPageGetMediaBox(page, &medias[i]);
    ipPageRelease(page);
  }
  list->pages = static_cast<int32_t*>(kvoMalloc(sizeof(int32_t) * static_cast<size_t>(count), "ipSelectUndoSaveResizePage pages"));
  if (!list->pages) return KVO_ERR_MEMORY;
  memcpy(list->pages, pages, sizeof(int32_t) * static_cast<size_t>(count));
  list->count = count;
  list->crops = crops;
  list->medias = medias;
  e->side = list;
  // Entries hold 0-based indexes, so the first page number is converted; the numbers in the list
  // stay 1-based.
  e->page = pages[0] - 1;
  if (int rc = ipSelectUndoPush(select, e)) {
    free(list->pages);
    list->pages = nullptr;
    return rc;
  }
  return 0;
}

int ipSelectUndoSaveCropPage(IPSelect* select, int32_t pageIndex, IPPage* page, int mediaFlag) {
  if (!recording(select)) return 0;
  if (!page) return nothingToRecord("ipSelectUndoSaveCropPage");
  IPUndoEntry* e = ipSelectUndoNewEntry(select, IP_UNDO_CROP_PAGE, "Crop Page");
  if (!e) return KVO_ERR_MEMORY;
  e->page = pageIndex;
  if (ipPageReadBox(page, "CropBox", &e->cropBox)) {
    kvoClearError();
    // A page without its own CropBox is no error: the zero rectangle records that fact, and
    // undoCrop then removes the key.
    kvoRectZero(&e->cropBox);
  }
  if (mediaFlag) {
    e->mediaFlag = 1;
    if (ipPageReadBox(page, "MediaBox", &e->mediaBox)) {
      kvoClearError();
      // Falls back to the crop box just read. If that is empty too, undoCrop skips the media box.
      e->mediaBox = e->cropBox;
    }
  }
  return ipSelectUndoPush(select, e);
}

int ipSelectUndoSaveAnnot(IPSelect* select, int32_t pageIndex, uint16_t type, void* item, void* annotObject,
                          const KVORect* rect, const char* label) {
  if (!recording(select)) return 0;
  // The annotation and widget types form one numeric range, from IP_UNDO_ANNOT to IP_UNDO_WIDGET +
  // 1, which must stay contiguous for this test.
  if (!item || type < IP_UNDO_ANNOT || type > IP_UNDO_WIDGET + 1) return nothingToRecord("ipSelectUndoSaveAnnot");
  IPUndoEntry* e = ipSelectUndoNewEntry(select, type, label);
  if (!e) return KVO_ERR_MEMORY;
  // The pointer itself is stored and handed back through info->annotItem on undo, so the item has
  // to outlive the entry.
  e->side = item;
  if (type == IP_UNDO_ANNOT) e->annotObject = annotObject;
  if (rect) e->rect = *rect;
  // Widget entries have no page of their own; ipSelectUndoRenumberPages skips them for the same
  // reason.
  e->page = type >= IP_UNDO_WIDGET ? 0 : pageIndex;
  return ipSelectUndoPush(select, e);
}

int ipSelectUndoSaveRedaction(IPSelect* select, const char* text, int wholeWord, int wildcard) {
  // Empty text returns 0 and not an error, unlike the empty input of the other pushers: there is
  // nothing to look for, and the caller may go on.
  if (!recording(select) || !text || !*text) return 0;
  IPUndoEntry* e = ipSelectUndoNewEntry(select, IP_UNDO_REDACTION, "");
  auto* red = e ? static_cast<IPRedaction*>(arenaAlloc(select, 1, sizeof(IPRedaction), "ipSelectUndoSaveRedaction"))
                : nullptr;
  if (!red) return KVO_ERR_MEMORY;
  char16_t* units = utf8toistrAlloc(text);
  if (!units) return ipdm::errOr(KVO_ERR_MEMORY);
  size_t n = istrlen(units);
  // The converted text is a heap block, so it is copied into the arena with its terminator, where
  // it lives as long as the entry.
  red->text = static_cast<char16_t*>(arenaAlloc(select, n + 1, sizeof(char16_t), "ipSelectUndoSaveRedaction"));
  if (red->text) memcpy(red->text, units, (n + 1) * sizeof(char16_t));
  // Freed before the result of the arena allocation is tested, so both outcomes release it.
  free(units);
  if (!red->text) return KVO_ERR_MEMORY;
  red->wholeWord = wholeWord ? 1 : 0;
  red->wildcard = wildcard ? 1 : 0;
  e->side = red;
  return ipSelectUndoPush(select, e);
}

namespace {

int32_t keptCount(const IPSelect* select) {
  // The buffer holds record pointers, so its byte length is divided by the pointer size: 24 bytes
  // of 8-byte pointers are 3 records.
  return select->keptRedactions ? static_cast<int32_t>(kvoBufferGetLength(select->keptRedactions) / sizeof(IPRedaction*))
                                : 0;
}

IPRedaction** keptRecords(const IPSelect* select) {
  return select->keptRedactions ? reinterpret_cast<IPRedaction**>(kvoBufferGetData(select->keptRedactions)) : nullptr;
}

}  // namespace

// Copies the redactions on the stack to heap records, so that they outlast the entries and the
// arena. It has to run while the stack is still filled. Running it twice over the same stack adds
// the same texts again; ipSelectUndoGetRedactions drops such duplicates.
int ipUndoKeepRedactions(IPSelect* select) {
  if (!select || select->undoTop <= 0) return 0;
  IPUndoEntry** slots = reinterpret_cast<IPUndoEntry**>(kvoBufferGetData(select->undo));
  for (int32_t i = 0; i < select->undoTop; i++) {
    if (slots[i]->type != IP_UNDO_REDACTION || !slots[i]->side) continue;
    const auto* from = static_cast<const IPRedaction*>(slots[i]->side);
    size_t n = istrlen(from->text);
    auto* kept = static_cast<IPRedaction*>(kvoMalloc(sizeof(IPRedaction), "ipUndoKeepRedactions"));
    char16_t* text = kept ? static_cast<char16_t*>(kvoMalloc((n + 1) * sizeof(char16_t), "ipUndoKeepRedactions"))
                          : nullptr;
    if (!select->keptRedactions) select->keptRedactions = kvoBufferCreateX();
    // The buffer takes the pointer, not the record, so the record can be appended first and filled
    // in below. Once the append has succeeded nothing else can fail.
    if (!text || !select->keptRedactions || kvoBufferAppend(select->keptRedactions, &kept, sizeof kept) != 0) {
      free(text);
      free(kept);
      // Records appended before the failure stay in the buffer and remain in force.
      return ipdm::errOr(KVO_ERR_MEMORY);
    }
    memcpy(text, from->text, (n + 1) * sizeof(char16_t));
    *kept = *from;
    // The structure copy above also copied the arena's text pointer; without this line the kept
    // record would point into memory that goes with the stack.
    kept->text = text;
  }
  return 0;
}

void ipUndoFreeKeptRedactions(IPSelect* select) {
  if (!select || !select->keptRedactions) return;
  IPRedaction** kept = keptRecords(select);
  for (int32_t i = 0; i < keptCount(select); i++) {
    // Each record owns its text, so the text goes first, then the record, then the buffer of
    // pointers.
    free(kept[i]->text);
    free(kept[i]);
  }
  kvoBufferFree(select->keptRedactions);
  // Lets a later ipUndoKeepRedactions start a new buffer, and makes a second call of this function
  // do nothing.
  select->keptRedactions = nullptr;
}

// Returns a heap array that the caller frees; the records in it still belong to the stack or to
// the kept list, so it must not be used after either is cleared. Null comes with a count of 0.
IPRedaction** ipSelectUndoGetRedactions(IPSelect* select, int32_t* count) {
  if (count) *count = 0;
  if (!select || !ipGetRedactStrings() || (select->undoTop <= 0 && keptCount(select) == 0)) return nullptr;
  IPUndoEntry** slots = reinterpret_cast<IPUndoEntry**>(kvoBufferGetData(select->undo));
  std::vector<IPRedaction*> found;
  // Newest entries first, then the kept ones, also newest first. This order decides which record
  // survives among equal texts.
  for (int32_t i = select->undoTop - 1; i >= 0; i--)
    if (slots[i]->type == IP_UNDO_REDACTION && slots[i]->side) found.push_back(static_cast<IPRedaction*>(slots[i]->side));
  for (int32_t i = keptCount(select) - 1; i >= 0; i--) found.push_back(keptRecords(select)[i]);
  if (found.empty()) return nullptr;
  // Sorting brings equal texts together for the duplicate test below. Being stable, it leaves the
  // newest of them in front, so its wholeWord and wildcard settings are the ones used.
  std::stable_sort(found.begin(), found.end(),
                   [](const IPRedaction* a, const IPRedaction* b) { return istrcmp(a->text, b->text) < 0; });
  // Sized for all records found; duplicates just leave the end of the array unused.
  auto* out = static_cast<IPRedaction**>(kvoMalloc(sizeof(IPRedaction*) * found.size(), "ipSelectUndoGetRedactions"));
  if (!out) return nullptr;
  int32_t n = 0;
  for (IPRedaction* r : found)
    if (n == 0 || istrcmp(out[n - 1]->text, r->text) != 0) out[n++] = r;
  if (count) *count = n;
  return out;
}

// Looks at the records alone, not at the ipGetRedactStrings setting, so it can give 1 while
// ipSelectUndoGetRedactions gives null.
int ipDocHasRedactions(IPDoc* doc) {
  IPSelect* select = doc ? ipDocGetSelect(doc) : nullptr;
  if (!select) return 0;
  if (keptCount(select) > 0) return 1;
  IPUndoEntry** slots = reinterpret_cast<IPUndoEntry**>(kvoBufferGetData(select->undo));
  for (int32_t i = 0; i < select->undoTop; i++)
    if (slots[i]->type == IP_UNDO_REDACTION) return 1;
  return 0;
}

namespace {
// One count per thread, so saves running on different threads do not mix their numbers.
thread_local int32_t redactedFieldValues = 0;
}  // namespace

int32_t ipGetRedactedFieldValues(void) { return redactedFieldValues; }
void ipSetRedactedFieldValues(int32_t count) { redactedFieldValues = count; }

// Returns a new string only when some record matched; null tells the caller to use the original.
// With a record "Falcon", the string "Plan Falcon ready" comes back as "Plan XXXX ready". The
// replacement has a fixed length, so it does not show how long the removed text was.
IPSTRING* ipStringRedact(const IPSTRING* string, IPRedaction* const* records, int32_t count) {
  if (!string || !records || count <= 0 || !ipGetRedactStrings()) return nullptr;
  char16_t* text = ipICharFromPDFDoc(string->bytes, string->length);
  if (!text) return nullptr;
  static const char16_t kReplacement[] = u"XXXX";
  bool changed = false;
  for (int32_t i = 0; i < count; i++) {
    if (!records[i] || !records[i]->text) continue;
    // Each record works on the result of the ones before it. A null result leaves the text as it
    // is and does not count as a change.
    char16_t* next = istrFindReplaceAll(text, records[i]->text, kReplacement, 0, records[i]->wildcard,
                                        records[i]->wholeWord);
    if (!next) continue;
    free(text);
    text = next;
    changed = true;
  }
  IPSTRING* out = changed ? ipStringCreateFromText(nullptr, text, static_cast<uint32_t>(istrlen(text))) : nullptr;
  free(text);
  return out;
}

// ---- reversal ----

int ipUndoReverseEntry(IPSelect* s, IPUndoEntry* e, IPUndoInfo* info) {
  // The object and page may be null in an entry; most cases then return 0 and change nothing, so
  // one such entry does not stop the undo.
  IPVis* v = e->object;
  IPPage* page = e->pageRecord;
  switch (e->type) {
    case IP_UNDO_HIDE:
    case IP_UNDO_SHOW:
      if (!v) return 0;
      // The flag is the state before the edit: undoing a hide passes 0, undoing a show passes 1.
      ipVisSetHidden(v, e->type == IP_UNDO_SHOW);
      addBox(info, v);
      if (page) ipPageSetModified(page);
      return 0;
    case IP_UNDO_LOCK:
    case IP_UNDO_UNLOCK:
      if (!v) return 0;
      ipVisSetLocked(v, e->type == IP_UNDO_UNLOCK);
      if (e->type == IP_UNDO_LOCK) info->lock = 1;
      if (page) ipPageSetModified(page);
      return 0;
    case IP_UNDO_REMOVE_FILL:
    case IP_UNDO_REMOVE_STROKE:
      if (!v || !page) return 0;
      // Selecting comes first, so a failure here returns with the object's paint and colours
      // unchanged.
      if (int rc = ipSelectAdd(s, page, v, 1)) return rc;
      addBox(info, v);
      if (v->type == IP_VIS_TEXT)
        v->textRender = static_cast<uint8_t>(e->paint);
      else
        v->paint = static_cast<uint8_t>(e->paint);
      if (e->colours) {
        v->fill = e->colours->fill;
        v->stroke = e->colours->stroke;
      }
      ipPageSetModified(page);
      return 0;
    case IP_UNDO_OPACITY:
      if (!v || !page) return 0;
      // The opacity is set first and the saved stack, top and flag are written after it, so they
      // replace whatever the setter left in those fields.
      ipVisSetOpacity(page, v, e->value);
      v->extGStates = static_cast<IPDict**>(e->side);
      v->extGTop = e->value2;
      v->opacityFixed = static_cast<uint8_t>(e->paint);
      addBox(info, v);
      if (int rc = ipSelectAdd(s, page, v, 1)) return rc;
      info->object = v;
      return 0;
    case IP_UNDO_DASH:
      if (!v || v->type != IP_VIS_PATH) return 0;
      v->u.path.dash = e->dash;
      v->u.path.dashPhase = e->dashPhase;
      addBox(info, v);
      if (page) ipPageSetModified(page);
      return 0;
    case IP_UNDO_BORDER: {
      if (!v || !page || !e->colours) return 0;
      // The content's border and background as they were: both taken off, the old ones put back.
      IPVis* g = v->parent && ipVisIsBorderGroup(v->parent) ? v->parent : nullptr;
      // Added before the decoration is removed, because the group and its box may be gone
      // afterwards.
      if (g) addBox(info, g);
      if (g && ipVisGetBackgroundColour(g)) (void)ipVisRemoveBorderBackground(page, v, IP_BORDER_BACKGROUND);
      // Looked up again: removing the background may have dissolved the group, and the old pointer
      // must not be used.
      g = v->parent && ipVisIsBorderGroup(v->parent) ? v->parent : nullptr;
      if (g && ipVisGetBorderColour(g)) (void)ipVisRemoveBorderBackground(page, v, IP_BORDER_LINE);
      if (e->paint & IP_BORDER_LINE) {
        IPGState state{};
        ipvGStateInit(&state, nullptr);
        // Only the width and the stroke colour come from the entry; the rest of the state has its
        // initial values.
        state.lineWidth = e->value;
        state.stroke = e->colours->stroke;
        if (!ipVisSetBorderBackground(page, v, &state, IP_BORDER_LINE, 0, 0)) return ipdm::errOr(KVO_ERR_MEMORY);
      }
      if (e->paint & IP_BORDER_BACKGROUND) {
        const IPColour& fill = e->colours->fill;
        // False only for a recorded fill of gray 0; the default gray 1 set by the pusher gives
        // true.
        bool white = !(fill.kind == IP_COLOUR_GRAY && fill.c[0] == 0.0f);
        if (!ipVisSetBorderBackground(page, v, nullptr, IP_BORDER_BACKGROUND, white, 0))
          return ipdm::errOr(KVO_ERR_MEMORY);
      }
      // Covers the rebuilt group, or the bare object when it had no decoration. Together with the
      // box taken at the start, old and new extent are repainted.
      IPVis* now = v->parent && ipVisIsBorderGroup(v->parent) ? v->parent : v;
      addBox(info, now);
      ipPageSetModified(page);
      return 0;
    }
    case IP_UNDO_ARROWS:
      if (!v || !page || v->type != IP_VIS_PATH) return 0;
      // The box is added before and after the change, since arrows alter the extent and the old
      // ones must be painted over as well.
      addBox(info, v);
      if (int rc = ipArrowSetStyles(page, v, e->arrows[0], e->arrows[1])) return rc;
      addBox(info, v);
      ipPageSetModified(page);
      return 0;
    case IP_UNDO_LINE_POINTS: {
      if (!v || !page) return 0;
      addBox(info, v);
      // Marks the page modified itself, so this case does not do it again.
      if (int rc = ipPathSetLineEnds(page, v, &e->points[0], &e->points[1])) return rc;
      addBox(info, v);
      return 0;
    }
    case IP_UNDO_PATTERN_MATRIX:
      return undoPatternMatrix(e);
    case IP_UNDO_MAKE_CLIP: {
      if (!v || !page) return 0;
      // The clip group made for the path stands where the path stood: it goes, the path comes
      // back between its old neighbours with its paint.
      IPVis* group = v->parent;
      // The comparison with e->parent spares a clip group that the path already belonged to before
      // the edit; only a group made by the conversion is taken out.
      if (group && group->type == IP_VIS_GROUP && group->groupKind == IP_GROUP_CLIP && group != e->parent) {
        ipVisUnlink(page, group);
        // Taking the group off the page leaves the path inside it, so the path is unlinked from
        // the group separately.
        ipVisUnlink(page, v);
      } else if (ipVisIsLinked(page, v)) {
        ipVisUnlink(page, v);
      }
      ipVisDetach(v);
      v->parent = nullptr;
      v->clip = 0;
      v->paint = static_cast<uint8_t>(e->paint);
      // Puts the path back at the place the entry recorded. Its old links, parent and clip flag
      // are cleared above, so that nothing of the clip group remains in them.
      ipSelectUndoRelink(s, e, info);
      ipPageRecomputeLast(page);
      return 0;
    }
    case IP_UNDO_LAYERS: {
      auto* owners = static_cast<IPDict**>(e->side);
      for (int32_t i = 0; owners && i < e->objectCount; i++) {
        // The boxes are added because objects may appear or vanish with the visibility of the
        // layer they return to.
        addBox(info, e->objects[i]);
        e->objects[i]->layer = owners[i];
      }
      if (page) ipPageSetModified(page);
      return 0;
    }
    case IP_UNDO_INSERT_IMAGE: {
      if (!v || !page) return 0;
      info->repaint = ipRectNormalised(v->bbox);
      // Put back only when it is not already on the page, as inserting a linked object again would
      // corrupt the list.
      if (IPVis* replaced = e->previous; replaced && !ipVisIsLinked(page, replaced)) {
        // The image marks the place of the replaced object, so it is unlinked only after this
        // insertion.
        ipVisInsertAfter(page, v, replaced);
        KVORect box = ipRectNormalised(replaced->bbox);
        // Overlapping boxes become one repaint area. Boxes that lie apart, say one at the top and
        // one at the foot of the page, stay separate in info->second, so the space between them is
        // not repainted.
        if (kvoRectsIntersect(&box, &info->repaint))
          ipRectAddBox(&info->repaint, &box);
        else
          info->second = box;
      }
      ipVisUnlink(page, v);
      // The image may still be selected; clearing the selection keeps it from pointing at an
      // object that is no longer on the page.
      ipSelectClear(s);
      ipPageSetModified(page);
      return 0;
    }
    case IP_UNDO_ADD:
      if (!v || !page) {
        // Unlike the other cases, a missing object is an error here, since removing it is all this
        // reversal does.
        kvoSetError(__FILE__, __LINE__, KVO_ERR_NOT_EXIST, "No object to delete");
        return KVO_ERR_NOT_EXIST;
      }
      // Read before the removal, after which the object should not be touched.
      info->repaint = ipRectNormalised(v->bbox);
      ipPageRemoveVisObject(page, v);
      ipSelectClear(s);
      ipPageSetModified(page);
      return 0;
    case IP_UNDO_TIDY_PARAS: {
      if (!page) return 0;
      std::vector<IPVis*> marks;
      // All markers are collected before the first is unlinked, because unlinking changes the
      // links this walk follows. Markers the page had before the tidying are collected as well.
      collectParaMarks(page->first, &marks);
      for (IPVis* m : marks) {
        addBox(info, m);
        ipVisUnlink(page, m);
        ipVisDetach(m);
      }
      if (!marks.empty()) ipPageSetModified(page);
      return 0;
    }
    case IP_UNDO_ROTATE_PAGE:
    case IP_UNDO_RESIZE_PAGE:
      return undoPages(s, e, info);
    case IP_UNDO_CROP_PAGE:
      return undoCrop(s, e, info);
    case IP_UNDO_ANNOT:
    case IP_UNDO_ANNOT + 1:
    case IP_UNDO_WIDGET:
    case IP_UNDO_WIDGET + 1:
      // Nothing is changed here: the item, its object, type and rectangle go to the caller of the
      // undo, which carries out the reversal.
      info->annotItem = e->side;
      info->annotObject = e->annotObject;
      info->annotType = e->type;
      info->repaint = e->rect;
      return 0;
    case IP_UNDO_REDACTION:
      return 0;  // the record goes with the entry: the next save leaves the strings alone
    default:
      return 0;
  }
}

// Frees the page lists of the entries still on the stack; the rest of each entry lives in the
// arena. It must run before the arena is released, since the lists are reached through arena
// records.
void ipUndoFreeHeapParts(IPSelect* select) {
  if (!select || !select->undo) return;
  IPUndoEntry** slots = reinterpret_cast<IPUndoEntry**>(kvoBufferGetData(select->undo));
  for (int32_t i = select->undoTop - 1; i >= 0; i--) {
    ipUndoFreeEntryHeapParts(slots[i]);
  }
}

void ipUndoFreeEntryHeapParts(IPUndoEntry* e) {
  // The type is tested first because side holds other things in other entries, such as layers,
  // annotations or redactions.
  if (!e || (e->type != IP_UNDO_ROTATE_PAGE && e->type != IP_UNDO_RESIZE_PAGE) || !e->side) return;
  PageList* list = static_cast<PageList*>(e->side);
  free(list->pages);
  list->pages = nullptr;
  list->count = 0;
}

// ---- edits ----

int ipPathSetLineEnds(IPPage* page, IPVis* path, const KVOPoint* p1, const KVOPoint* p2) {
  // Any path but a plain two-node line is left untouched and still gives 0, so the undo of a path
  // that has since been reshaped passes without an error.
  if (!isStraightLine(path) || !p1 || !p2) return 0;
  IPPathNode* n = path->u.path.nodes;
  n->v[0] = static_cast<float>(p1->x);
  n->v[1] = static_cast<float>(p1->y);
  n->next->v[0] = static_cast<float>(p2->x);
  n->next->v[1] = static_cast<float>(p2->y);
  // The bounds follow the moved ends before the clip group's quad is updated, so the group does
  // not work from the old extent.
  ipPathComputeBounds(path);
  if (path->parent && path->parent->groupKind == IP_GROUP_CLIP && path->parent->child == path)
    ipGroupUpdateQuad(path->parent);
  if (page) ipPageSetModified(page);
  return 0;
}

// ---- redacting text in text boxes ----

int ipTLSelectRedact(IPSelect* select, IPTLSelection* selection) {
  if (!selection) return 0;
  // The callback below captures nothing and gets its state through the user pointer, so what it
  // needs and what it finds travel in this structure.
  struct Walk {
    IPSelect* select;
    float largest;
    IPVis* first;
    int rc;
  } w{select, 0, nullptr, 0};
  ipTLSelectEnumChars(
      selection,
      [](IPVis* ch, tline* line, int32_t index, void* user) {
        auto* walk = static_cast<Walk*>(user);
        if (!ch || ch->type != IP_VIS_TEXT) return 0;
        // Tab, line and paragraph markers keep their codes, so the line structure of the text box
        // survives the redaction.
        if (ipTLIsMarkerAt(line, index)) {
          int32_t code = ipTLCharCode(ch);
          if (code == IP_TL_MARK_TAB || code == IP_TL_MARK_LINE || code == IP_TL_MARK_PARA) return 0;
        }
        if (!walk->first) walk->first = ch;
        // Saved before the codes are overwritten; returning 1 ends the walk, and the error reaches
        // the caller through walk->rc.
        if (int rc = ipTLUndoSaveGlyph(walk->select, ch)) {
          walk->rc = rc;
          return 1;
        }
        if (CodeString* codes = ch->u.text.codes; codes && codes->count > 0) {
          // The character itself is replaced by a space mark, so the text is gone from the box and
          // not merely covered by the bar.
          codes->chars[0].unicode = IP_TL_SPACE_MARK;
          codes->chars[0].code = IP_TL_SPACE_MARK;
        }
        // Both flags are set for the line of each replaced character, as its content no longer
        // matches its last layout.
        line->changed = 1;
        line->dirty = 1;
        walk->largest = std::max(walk->largest, ipTextGetFontSize(ch));
        return 0;
      },
      &w);
  if (w.rc) return w.rc;
  if (int rc = ipTLSelectSetDecorKind(selection, 1, 1)) return rc;
  IPTextDecoration* record = ipTLSelectGetCommonDecoration(selection, 1);
  if (!record) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  // The bar is a little higher than the largest text it covers: for sizes 9 and 12 its width is
  // 1.1 * 12 = 13.2.
  ipTDSetWidth(record, 1, 1.1f * w.largest);
  ipTDSetAutoWidth(record, 1, 0);
  ipTDSetLabel(record, ipGetRedactText());
  // Without a configured colour the record keeps the one it has.
  if (IPColour* colour = ipGetRedactCol()) {
    ipTDSetColour(record, 1, colour);
    ipTDSetColourFollowsText(record, 1, 0);
  }
  // The result is held back until the record, which belongs to this function, is freed and the
  // form is marked.
  int rc = ipTLSelectSetDecoration(selection, record, 1);
  free(record);
  if (w.first) ipFormMarkModified(w.first);
  return rc;
}

int ipRedactSelection(IPSelect* select, IPTLSelection* selection) {
  if (!selection) return 0;
  // Read before ipTLSelectRedact runs, which turns the selected characters into space marks.
  istr text = ipTLSelectGetStr(selection);
  char* utf8 = text ? istrtoUTF8Alloc(text) : nullptr;
  free(text);
  int rc = 0;
  if (utf8) {
    // Surrounding blanks are no part of what the save must look for.
    char* start = utf8;
    while (*start && static_cast<unsigned char>(*start) <= ' ') start++;
    // Trims the end in place after the start was moved forward: "  Falcon 7 " is recorded as
    // "Falcon 7". The unsigned cast keeps UTF-8 bytes above 127 from counting as blanks.
    size_t n = std::strlen(start);
    while (n > 0 && static_cast<unsigned char>(start[n - 1]) <= ' ') start[--n] = 0;
    // A selection of blanks alone adds no record, as it would otherwise replace every blank on
    // saving; its characters are still covered below.
    if (n > 0) rc = ipSelectUndoSaveRedaction(select, start, 0, 0);
    // Frees the block itself and not start, which may point past its beginning.
    free(utf8);
  }
  // When the record cannot be pushed, the visible text stays as it was, so the box never looks
  // redacted without the entry the save depends on.
  return rc ? rc : ipTLSelectRedact(select, selection);
}
