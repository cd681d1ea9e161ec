// Borders, backgrounds and opacity. A border path is built detached by the polygon builder
// around the content's quad turned upright, grown by half the line width and turned back; a
// background path runs through the quad's corners. Adding either wraps the object in a Border
// group when it has none; removing the last of them dissolves the group again. Opacity
// dictionaries made for writing are indirect objects of the document kept in the page's cache
// so that objects of equal base and opacity share one. One thread per page.
#include "ipd/ipborder.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoQuad.h"
#include "ipd/iparrow.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipform.h"
#include "ipd/ipfstream.h"
#include "ipd/ipgroup.h"
#include "ipd/ipgstate.h"
#include "ipd/ipmatrix.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"
#include "ipd/ippath.h"
#include "ipd/ipselect.h"
#include "ipd/ipshapes.h"
#include "ipd/ipundo.h"
#include "ipd/ipvisual.h"

namespace {

// Line widths are compared with this tolerance as well as opacities: 0.5 and 0.5004 count as
// equal, 0.5 and 0.501 do not.
constexpr float kOpacityTolerance = 5e-4f;

bool isGroup(const IPVis* v, uint8_t kind) { return v && v->type == IP_VIS_GROUP && v->groupKind == kind; }

// Returns -1 for a null group, a group without a dictionary, an absent key or a value that is not
// an integer, so the tests for 1 and 2 below fail in all those cases. A non-null argument must be
// a group, since the group member of the union is read unchecked.
int32_t groupValue(const IPVis* group, const char* key) {
  IPDict* d = group ? group->u.group.dict : nullptr;
  IPObj* v = d ? ipdm::probeQuiet(d, key) : nullptr;
  return v && v->type == IP_INT ? v->u.i : -1;
}

bool hasBorder(const IPVis* g) { return groupValue(g, "Border") == 1; }
bool hasBackground(const IPVis* g) { return groupValue(g, "Background") == 2; }

// Walks the sibling chain from the first child. The result is null for a null or empty group, and
// it is the content itself when the group has a single member.
IPVis* lastChild(const IPVis* g) {
  IPVis* c = g ? g->child : nullptr;
  while (c && c->next) c = c->next;
  return c;
}

// The Border group of an object: the object itself or its parent.
IPVis* borderGroupOf(const IPVis* v) {
  // The object itself is tried before its parent, so a Border group inside another Border group
  // resolves to itself and not to the outer one.
  if (isGroup(v, IP_GROUP_BORDER)) return const_cast<IPVis*>(v);
  return v && isGroup(v->parent, IP_GROUP_BORDER) ? v->parent : nullptr;
}

// The group's content: its second member with a background, else its first.
IPVis* contentOf(const IPVis* g) {
  // Members background, object, border give the object, and so do object, border. The result is
  // null when the group is empty or holds nothing but its background path. The group must not be
  // null.
  IPVis* c = g->child;
  if (c && hasBackground(g) && ipVisIsBackgroundPath(c)) c = c->next;
  return c;
}

// A closed five-point polygon through the quad's corners (bottom-left, bottom-right, top-right,
// top-left, bottom-left), grown outwards by grow with the quad turned upright.
IPVis* quadPolygon(IPPage* page, const KVOQuad& quad, float grow, const IPColour* stroke, const IPColour* fill,
                   float width) {
  KVOQuad q = quad;
  double angle = kvoQuadGetAngle(&q);
  // Both turns use the origin as centre, so turning back by the same angle below puts the corners
  // back where the content stands. Growing a tilted quad directly would need offsets along its own
  // sides; upright, it is four additions.
  ipQuadRotateAboutPoint(&q, -angle, 0, 0);
  KVORect r;
  kvoQuadBBox(&r, &q);
  r = ipRectNormalised(r);
  // The rectangle has to be normalised first: with left and right swapped these steps would shrink
  // it. A box from 0,0 to 100,50 with grow 1 becomes -1,-1 to 101,51.
  r.left -= grow, r.right += grow, r.bottom -= grow, r.top += grow;
  KVOPoint pts[5] = {{r.left, r.bottom}, {r.right, r.bottom}, {r.right, r.top}, {r.left, r.top}, {r.left, r.bottom}};
  for (KVOPoint& p : pts) ipPointRotateAboutPoint(&p, 0, 0, angle);
  IPPolygonRequest req{};
  req.points = pts;
  req.count = 5;
  req.add = IP_SHAPE_DETACHED;
  req.stroke = stroke;
  req.fill = fill;
  req.width = width;
  req.closed = 1;
  IPVis* v = ipPageAddPolygon(page, &req);
  if (v) {
    // The path comes back linked to nothing; the caller chooses its place in the group. With only
    // one of stroke and fill given, the paint mode is narrowed to that one.
    v->prev = v->next = v->parent = nullptr;
    if (!fill) v->paint = IP_PATH_STROKE;
    else if (!stroke) v->paint = IP_PATH_FILL;
  }
  return v;
}

void setGroupValue(IPVis* g, const char* key, int32_t value) {
  if (!g->u.group.dict) return;  // every Border group is made with its dictionary
  // A negative value removes the key, which groupValue then reports as -1 again.
  if (value < 0) ipdm::remove(g->u.group.dict, key);
  else (void)ipdm::putInt(g->u.group.dict, key, value);
}

// Dissolves the group: its content takes the group's place; the content is returned.
IPVis* dissolve(IPPage* page, IPVis* g, IPVis* content) {
  // The neighbours and the parent are read before the unlinking, because they are the only record
  // of where the group stood. The content goes after the previous sibling, else before the next
  // one, else in as the parent's only child, else onto the page without an anchor.
  IPVis* before = g->prev;
  IPVis* next = g->next;
  IPVis* parent = g->parent;
  ipVisUnlink(page, g);
  // Only the content is taken out of the group. Any border or background path still in it leaves
  // the page together with the group.
  ipVisDetach(content);
  content->parent = nullptr;
  if (before) ipVisInsertAfter(page, before, content);
  else if (next) ipVisInsertBefore(page, nullptr, content, next);
  else if (parent) ipGroupAddChild(parent, content);
  else ipVisInsertAfter(page, nullptr, content);
  ipPageRecomputeLast(page);
  ipFormMarkModified(content);
  return content;
}

// A Border group is accepted even when it is not selectable itself, so that a second call can
// replace its border or background. Clipping paths are refused before that test.
bool takesBorder(const IPVis* v) {
  if (!v || ipVisIsGuideLine(v)) return false;
  if (ipVisIsPureClipPath(v) || (v->type == IP_VIS_PATH && v->clip)) return false;
  return ipVisIsSelectable(v) != 0 || isGroup(v, IP_GROUP_BORDER);
}

}  // namespace

int ipVisIsBorderPath(const IPVis* v) {
  // Position alone is not enough: the group must also carry /Border 1. A path that is the content
  // of a group without that key is therefore not taken for a border, and the key must still be set
  // when an old border is looked up for removal.
  return v && v->type == IP_VIS_PATH && isGroup(v->parent, IP_GROUP_BORDER) && !v->next && hasBorder(v->parent);
}

int ipVisIsBackgroundPath(const IPVis* v) {
  return v && v->type == IP_VIS_PATH && isGroup(v->parent, IP_GROUP_BORDER) && v->parent->child == v &&
         hasBackground(v->parent);
}

int ipVisIsBorderGroup(const IPVis* v) { return isGroup(v, IP_GROUP_BORDER) ? 1 : 0; }

namespace {

template <typename Fn>
void forSlots(const IPSelect* select, Fn fn) {
  if (!select || !select->selected) return;
  auto* slots = reinterpret_cast<IPVis**>(select->selected->data);
  // The buffer holds bare pointers, so the slot count is its byte length over the pointer size: 24
  // bytes make 3 slots with 8-byte pointers. Count and data address are read once, so fn may
  // overwrite a slot but must not grow or shrink the buffer.
  uint32_t n = select->selected->length / sizeof(IPVis*);
  for (uint32_t i = 0; i < n; i++) fn(slots[i], &slots[i]);
}

}  // namespace

int ipSelectAllBordered(const IPSelect* select) {
  // Starts as false for an empty selection, where the loop would find nothing to object to.
  bool all = select && select->selectedCount > 0;
  forSlots(select, [&](IPVis* v, IPVis**) { all = all && v && isGroup(v, IP_GROUP_BORDER) && hasBorder(v); });
  return all ? 1 : 0;
}

int ipSelectNoneBordered(const IPSelect* select) {
  // An empty selection and empty slots count as not bordered, so this can be 1 where
  // ipSelectAllBordered is 0. With bordered and plain objects mixed, both return 0.
  bool none = true;
  forSlots(select, [&](IPVis* v, IPVis**) { none = none && !(isGroup(v, IP_GROUP_BORDER) && hasBorder(v)); });
  return none ? 1 : 0;
}

float ipSelectGetCommonBorderWidth(const IPSelect* select) {
  if (!ipSelectAllBordered(select)) return -1;
  float width = -1;
  bool same = true;
  forSlots(select, [&](IPVis* v, IPVis**) {
    if (!v || !same) return;
    IPVis* border = lastChild(v);
    if (!ipVisIsBorderPath(border)) {
      same = false;
      return;
    }
    // The negative start value means that no width has been taken yet. Later widths are compared
    // with the first one, not with their neighbour: 1.0 and 1.0003 give 1.0, while 1.0 and 1.5
    // give -1.
    if (width < 0) width = border->lineWidth;
    else if (std::fabs(width - border->lineWidth) >= kOpacityTolerance) same = false;
  });
  return same ? width : -1;
}

IPVis* ipVisSetBorderBackground(IPPage* page, IPVis* object, const IPGState* gstate, int which, int white, int record) {
  if (!page || !takesBorder(object)) return nullptr;
  if (which != IP_BORDER_LINE && which != IP_BORDER_BACKGROUND) return nullptr;
  // The undo entry has to be made before anything is wrapped or unlinked, and it names the content
  // rather than the group. KVO_ERR_NOT_AVAILABLE does not stop the edit; any other error leaves
  // the object untouched.
  if (record) {
    if (IPSelect* select = ipDocGetSelect(page->doc)) {
      IPVis* g = borderGroupOf(object);
      int rc = ipSelectUndoSaveBorder(select, g ? contentOf(g) : object, page->index);
      if (rc && rc != KVO_ERR_NOT_AVAILABLE) return nullptr;
      kvoClearError();
    }
  }
  IPVis* group = borderGroupOf(object);
  IPVis* content = group ? contentOf(group) : object;
  if (!group) {
    group = ipGroupMakeTyped(page, nullptr, IP_GROUP_BORDER, object, "Border");
    if (!group) return nullptr;
    if (object->type == IP_VIS_GROUP) group->u.group.matrix = object->u.group.matrix;
    content = object;
  }
  if (!content) return nullptr;
  if (which == IP_BORDER_LINE) {
    IPVis* old = lastChild(group);
    // The old border goes first, so that setting a border again replaces it instead of stacking a
    // second one. The comparison with content keeps an object that is itself a path, and the last
    // member, from being removed as its own border.
    if (old != content && ipVisIsBorderPath(old)) ipVisUnlink(page, old);
    float width = gstate ? gstate->lineWidth : 1.0f;
    IPColour black;
    ipColourSetGray(&black, 0);
    const IPColour* stroke = gstate && gstate->stroke.kind ? &gstate->stroke : &black;
    // A stroke is centred on its path, so growing by half the width makes its inner edge meet the
    // content's quad. With width 2 the path runs 1 outside the quad and the line covers the
    // distance from 0 to 2.
    IPVis* border = quadPolygon(page, content->quad, width / 2, stroke, nullptr, width);
    if (!border) return nullptr;
    // The border must be the last member and the key must be set, since ipVisIsBorderPath tests
    // for both.
    ipGroupAddChild(group, border);
    setGroupValue(group, "Border", 1);
  } else {
    IPVis* old = group->child;
    if (old != content && ipVisIsBackgroundPath(old)) ipVisUnlink(page, old);
    IPColour fill;
    ipColourSetGray(&fill, white ? 1.0f : 0.0f);
    IPVis* background = quadPolygon(page, content->quad, 0, nullptr, &fill, 0);
    if (!background) return nullptr;
    // Placed first, where ipVisIsBackgroundPath and contentOf look for it, and sized to the quad
    // exactly, without growth.
    ipGroupInsertFirstChild(group, background);
    setGroupValue(group, "Background", 2);
  }
  ipGroupComputeQuad(group, 0);
  ipFormMarkModified(group);
  ipPageSetModified(page);
  return group;
}

IPVis* ipVisRemoveBorderBackground(IPPage* page, IPVis* object, int which) {
  if (!page || !object || ipVisIsGuideLine(object)) return nullptr;
  IPVis* group = borderGroupOf(object);
  if (!group) return nullptr;
  IPVis* content = contentOf(group);
  IPVis* result = group;
  if (which == IP_BORDER_LINE) {
    // Without a background nothing would be left to justify the group, so it is dissolved and its
    // content returned. A group without content cannot be replaced by anything and stays.
    if (!hasBackground(group)) {
      result = content ? dissolve(page, group, content) : group;
    } else {
      IPVis* border = lastChild(group);
      if (border != content && ipVisIsBorderPath(border)) ipVisUnlink(page, border);
      // The key is dropped only after the path was looked up, because ipVisIsBorderPath relies on
      // it. The background branch below keeps the same order with its own key.
      setGroupValue(group, "Border", -1);
    }
  } else if (which == IP_BORDER_BACKGROUND) {
    if (hasBorder(group)) {
      IPVis* background = group->child;
      if (background != content && ipVisIsBackgroundPath(background)) ipVisUnlink(page, background);
      setGroupValue(group, "Background", -1);
    } else {
      result = content ? dissolve(page, group, content) : group;
    }
  }
  // Only a surviving group needs its quad recomputed and its mark set; dissolve has already marked
  // the content that took its place.
  if (result == group) {
    ipGroupComputeQuad(group, 0);
    ipFormMarkModified(group);
  }
  ipPageSetModified(page);
  return result;
}

IPVis* ipVisRebuildBorderBackground(IPPage* page, IPVis* object) {
  IPVis* group = borderGroupOf(object);
  if (!page || !group) return nullptr;
  IPVis* content = contentOf(group);
  if (!content) return nullptr;
  bool border = hasBorder(group), background = hasBackground(group);
  // The border keeps its width and colour, the background its colour.
  IPGState state{};
  ipvGStateInit(&state, nullptr);
  // The colour is copied by value because the pointer leads into the border path, which the
  // removal below unlinks.
  if (const IPColour* c = ipVisGetBorderColour(group)) state.stroke = *c;
  if (IPVis* b = lastChild(group); border && ipVisIsBorderPath(b)) state.lineWidth = b->lineWidth;
  // One flag is enough to carry a background made by ipVisSetBorderBackground, which fills with
  // gray 1 or gray 0 only.
  bool white = true;
  if (const IPColour* f = ipVisGetBackgroundColour(group))
    white = !(f->kind == IP_COLOUR_GRAY && f->c[0] == 0.0f);
  // With both present, the first removal keeps the group and returns it, and the second dissolves
  // it, leaving the bare content. With one present, its removal dissolves the group at once.
  IPVis* standing = content;
  if (background) standing = ipVisRemoveBorderBackground(page, group, IP_BORDER_BACKGROUND);
  if (border) standing = ipVisRemoveBorderBackground(page, standing ? standing : content, IP_BORDER_LINE);
  IPVis* result = content;
  // The first call wraps the content in a new group, and the second finds that group through the
  // content's parent and adds to it. Record is 0, so a rebuild pushes no undo entries of its own.
  if (border) result = ipVisSetBorderBackground(page, content, &state, IP_BORDER_LINE, 0, 0);
  if (background) result = ipVisSetBorderBackground(page, content, nullptr, IP_BORDER_BACKGROUND, white, 0);
  return result;
}

// The pointer leads into the background path itself, so it must not be used after that path is
// replaced or removed; copy the colour to keep it. The same holds for ipVisGetBorderColour.
const IPColour* ipVisGetBackgroundColour(const IPVis* object) {
  IPVis* g = borderGroupOf(object);
  return g && hasBackground(g) && ipVisIsBackgroundPath(g->child) ? &g->child->fill : nullptr;
}

const IPColour* ipVisGetBorderColour(const IPVis* object) {
  IPVis* g = borderGroupOf(object);
  IPVis* b = g ? lastChild(g) : nullptr;
  return b && ipVisIsBorderPath(b) ? &b->stroke : nullptr;
}

namespace {

// The components of two colours of one count are the same bits.
bool sameValues(const IPColour* a, const IPColour* b) {
  // Only the first colour's count is used, so the caller must have found both counts equal. The
  // comparison is by bits: 0.0 and -0.0 differ.
  for (int i = 0; i < a->count && i < IP_COLOUR_MAX_COMPONENTS; i++) {
    float x = a->c[i], y = b->c[i];
    if (std::memcmp(&x, &y, sizeof x) != 0) return false;
  }
  return true;
}

}  // namespace

const IPColour* ipSelectGetBackgroundColour(const IPSelect* select, int* has) {
  if (has) *has = 0;
  const IPColour* common = nullptr;
  bool differ = false, galley = false;
  forSlots(select, [&](IPVis* v, IPVis**) {
    if (!v) return;
    // One selected galley makes the result null even when the backgrounds agree, yet *has still
    // reports a background seen in another slot.
    if (ipVisIsGalley(v)) galley = true;
    if (!isGroup(v, IP_GROUP_BORDER)) return;
    const IPColour* c = ipVisGetBackgroundColour(v);
    if (!c) return;
    if (has) *has = 1;
    if (!common) common = c;
    else if (common->kind != c->kind || common->count != c->count ||
             !sameValues(common, c))
      differ = true;
  });
  return differ || galley ? nullptr : common;
}

namespace {

// One step over the selected objects of the page; fn gives each slot's new object (or null to
// leave it). Returns 0 or the step's error.
template <typename Fn>
int borderStep(IPSelect* select, int32_t pageIndex, Fn fn) {
  IPPage* page = pageIndex >= 0 && select ? ipDocGetLoadedPage(select->doc, pageIndex) : nullptr;
  // A page that is not loaded, a negative index or an empty selection is no error: nothing is
  // changed and no undo step is begun.
  if (!page || !select->selected) {
    kvoClearError();
    return 0;
  }
  int rc = ipSelectUndoBegin(select, "border/background");
  if (rc) return rc;
  forSlots(select, [&](IPVis* v, IPVis** slot) {
    if (!v || rc) return;
    // Wrapping and dissolving change which object stands on the page. Writing the new one into the
    // slot keeps the selection on it, for example on the Border group after an object got its
    // first border.
    if (IPVis* now = fn(page, v)) *slot = now;
  });
  if (rc) return rc;
  rc = ipSelectUndoEnd(select);
  return rc == KVO_ERR_NOT_AVAILABLE ? 0 : rc;
}

}  // namespace

int ipSelectSetBorder(IPSelect* select, int32_t pageIndex, const IPGState* gstate) {
  (void)borderStep(select, pageIndex, [&](IPPage* page, IPVis* v) {
    return ipVisSetBorderBackground(page, v, gstate, IP_BORDER_LINE, 0, 1);
  });
  // Failures are dropped here, so the error state is cleared to keep it from reaching the caller's
  // next check.
  kvoClearError();
  return 0;
}

int ipSelectSetBackground(IPSelect* select, int32_t pageIndex, int white) {
  (void)borderStep(select, pageIndex, [&](IPPage* page, IPVis* v) -> IPVis* {
    bool galley = ipVisIsGalley(v);
    // Once there is a background, the group's first member is that path and no longer the galley,
    // so the key is tested as well as the first member.
    bool group = isGroup(v, IP_GROUP_BORDER) && (hasBackground(v) || ipVisIsGalley(v->child));
    if (!galley && !group) return nullptr;
    return ipVisSetBorderBackground(page, v, nullptr, IP_BORDER_BACKGROUND, white, 1);
  });
  kvoClearError();
  return 0;
}

int ipSelectRemoveBorderBackground(IPSelect* select, int32_t pageIndex, int which) {
  // Removal is recorded as well, so that an undo gives the border or background back.
  return borderStep(select, pageIndex, [&](IPPage* page, IPVis* v) -> IPVis* {
    IPVis* g = borderGroupOf(v);
    if (!g) return nullptr;
    // ipVisRemoveBorderBackground has no record option, so the entry is made here, before the
    // change. If it cannot be saved, the object keeps its border and its slot.
    if (IPSelect* s = ipDocGetSelect(page->doc)) {
      int rc = ipSelectUndoSaveBorder(s, contentOf(g), page->index);
      if (rc && rc != KVO_ERR_NOT_AVAILABLE) return nullptr;
      kvoClearError();
    }
    return ipVisRemoveBorderBackground(page, v, which);
  });
}

// ---- opacity ----

void ipVisSetOpacity(IPPage* page, IPVis* object, float opacity) {
  if (!object) return;
  if (object->type == IP_VIS_GROUP) {
    if (object->groupKind == IP_GROUP_FORM || object->groupKind == IP_GROUP_SHADE) {
      object->opacity = opacity;
      // Without this flag ipVisWriteOpacity ignores the value, and the change would not be
      // written.
      object->opacityFixed = 1;
      if (object->groupKind == IP_GROUP_FORM) {
        // The form XObject becomes a transparency group.
        IPFormRecord* rec = ipFormGetRecord(object);
        IPDict* d = rec && rec->stream ? rec->stream->dict : nullptr;
        if (d && page) {
          IPDict* group = ipdm::probeQuietDict(d, "Group");
          if (!group && (group = ipDocNewDictObj(page->doc)) != nullptr)
            (void)ipdm::putRef(d, "Group", ipDictGetRef(group));
          if (group) {
            IPObj v;
            (void)ipdm::put(group, "I", ipObjSetBool(0, &v));
            (void)ipdm::put(group, "K", ipObjSetBool(0, &v));
            (void)ipdm::putName(group, "S", "Transparency");
            (void)ipdm::putName(group, "Type", "Group");
          }
          kvoClearError();
        }
      }
    } else {
      for (IPVis* c = object->child; c; c = c->next) ipVisSetOpacity(page, c, opacity);
    }
  } else if (ipVisIsSelectable(object) && !ipVisIsPureClipPath(object)) {
    object->opacity = opacity;
    object->opacityFixed = 1;
  }
  if (page) ipPageSetModified(page);
}

namespace {

template <typename Fn>
int forOpacityLeaves(IPVis* v, Fn fn) {
  // Select, Clip and Galley groups are opened at every level; any other group is handed to fn
  // whole. The first nonzero result ends the walk and is returned.
  if (v->type == IP_VIS_GROUP && (v->groupKind == IP_GROUP_SELECT || v->groupKind == IP_GROUP_CLIP ||
                                  v->groupKind == IP_GROUP_GALLEY)) {
    for (IPVis* c = v->child; c; c = c->next)
      if (int rc = forOpacityLeaves(c, fn)) return rc;
    return 0;
  }
  return fn(v);
}

}  // namespace

int ipSelectSetOpacity(IPSelect* select, int32_t pageIndex, float opacity) {
  IPPage* page = nullptr;
  IPVis** objects = nullptr;
  int32_t n = 0;
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &page, &objects, &n); rc || !objects) return rc;
  int rc = ipSelectUndoBegin(select, "set opacity");
  for (int32_t i = 0; i < n && !rc; i++) {
    rc = forOpacityLeaves(objects[i], [&](IPVis* v) -> int {
      // Groups that carry no opacity themselves, such as Border groups, still pass: they get one
      // undo entry, and ipVisSetOpacity then hands the value on to their members.
      if (!ipVisCanCarryOpacity(v) && v->type != IP_VIS_GROUP) return 0;
      int saved = ipSelectUndoSaveOpacity(select, v, pageIndex, "set opacity");
      if (saved && saved != KVO_ERR_NOT_AVAILABLE) return saved;
      kvoClearError();
      ipVisSetOpacity(page, v, opacity);
      ipFormMarkModified(v);
      return 0;
    });
  }
  // The array belongs to this function and is freed before the error test, so both outcomes
  // release it.
  free(objects);
  if (rc) return rc;
  ipPageSetModified(page);
  rc = ipSelectUndoEnd(select);
  return rc == KVO_ERR_NOT_AVAILABLE ? 0 : rc;
}

namespace {

struct OpacityAnswer {
  bool have = false;
  bool mixed = false;
  float value = 0;
  // The first value is kept and later ones are compared exactly, without kOpacityTolerance: 0.5
  // and 0.5 stay common, 0.5 and 0.5001 are mixed.
  void give(float v) {
    if (!have) {
      have = true;
      value = v;
    } else if (v != value) {
      mixed = true;
    }
  }
};

bool lookInto(const IPVis* v) {
  return v->type == IP_VIS_GROUP && (v->groupKind == IP_GROUP_SELECT || v->groupKind == IP_GROUP_CLIP ||
                                     v->groupKind == IP_GROUP_GALLEY);
}

// Paths that paint nothing or only clip are left out, so that their unused opacity cannot make a
// selection look mixed.
bool answersOwn(const IPVis* v) {
  if (!ipVisIsSelectable(v)) return false;
  if (v->type == IP_VIS_PATH && (v->paint == IP_PATH_NO_PAINT || v->clip)) return false;
  return !ipVisIsPureClipPath(v);
}

void inside(const IPVis* first, OpacityAnswer& a) {
  for (const IPVis* v = first; v; v = v->next) {
    if (isGroup(v, IP_GROUP_FORM) || isGroup(v, IP_GROUP_SHADE)) a.give(v->opacity);
    else if (lookInto(v)) inside(v->child, a);
    else if (v->type != IP_VIS_GROUP && answersOwn(v)) a.give(v->opacity);
  }
}

}  // namespace

float ipSelectGetCommonOpacity(const IPSelect* select, int32_t pageIndex) {
  (void)pageIndex;
  OpacityAnswer a;
  forSlots(select, [&](IPVis* v, IPVis**) {
    if (!v) return;
    if (isGroup(v, IP_GROUP_FORM) || isGroup(v, IP_GROUP_SHADE)) {
      // Border groups are opened here although lookInto does not name them, so a bordered object
      // answers with its members' opacity, the border path's included.
      a.give(v->opacity);
    } else if (lookInto(v) || isGroup(v, IP_GROUP_BORDER)) {
      inside(v->child, a);
      // A container in which nothing answers, met before any other answer, turns the result into
      // 1.0 rather than -1.
      if (!a.have) a.mixed = true;
    } else if (v->type != IP_VIS_GROUP && answersOwn(v)) {
      a.give(v->opacity);
    }
  });
  if (a.mixed) return 1.0f;
  return a.have ? a.value : -1.0f;
}

int ipVisCanCarryOpacity(const IPVis* v) {
  if (!v) return 0;
  if (isGroup(v, IP_GROUP_FORM) || isGroup(v, IP_GROUP_SHADE)) return 1;
  return ipVisIsSelectable(v) && !ipVisIsPureClipPath(v) ? 1 : 0;
}

int ipVisOpacityDiffers(const IPVis* a, const IPVis* b) {
  // Two null objects do not differ; one null and one object do.
  if (!a || !b) return a != b;
  return std::fabs(a->opacity - b->opacity) >= kOpacityTolerance ? 1 : 0;
}

namespace {

bool caOf(IPDict* d, float* out) {
  IPObj* v = d ? ipdm::probeQuiet(d, "ca") : nullptr;
  return v && ipdm::number(v, out);
}

IPDict** cacheSlots(IPPage* page, uint32_t* n) {
  *n = page->opacityCache ? page->opacityCache->length / sizeof(IPDict*) : 0;
  return page->opacityCache ? reinterpret_cast<IPDict**>(page->opacityCache->data) : nullptr;
}

// The page's opacity dictionary for the base (null: only /CA and /ca) and opacity.
IPDict* opacityDict(IPPage* page, IPDict* base, float opacity) {
  uint32_t n = 0;
  IPDict** slots = cacheSlots(page, &n);
  // The wanted dictionary is completed before the search, so that with a base it can be compared
  // as a whole with each cached one, all other keys included. Working on a duplicate leaves the
  // base as it was for anything else that uses it.
  IPDict* want = base ? ipDictDup(base) : ipDictCreate(page->doc);
  if (!want) return nullptr;
  IPObj v;
  if (ipdm::put(want, "CA", ipObjSetReal(opacity, &v)) || ipdm::put(want, "ca", ipObjSetReal(opacity, &v)))
    return nullptr;
  for (uint32_t i = 0; i < n; i++) {
    if (base) {
      // ipDictEqual returns 0 for equal dictionaries.
      if (ipDictEqual(slots[i], want) == 0) return slots[i];
    } else {
      float ca = 0;
      // Without a base only a dictionary of exactly two entries will do, since a further key would
      // bring in a setting nobody asked for.
      if (ipDictGetCount(slots[i]) == 2 && caOf(slots[i], &ca) && std::fabs(ca - opacity) < kOpacityTolerance)
        return slots[i];
    }
  }
  IPDict* made = ipDocAddDictObj(page->doc, want);
  if (!made) return nullptr;
  if (!page->opacityCache && !(page->opacityCache = kvoBufferCreateX())) return nullptr;
  if (kvoBufferAppendPtr(page->opacityCache, made)) return nullptr;
  return made;
}

}  // namespace

int ipVisWriteOpacity(IPPage* page, IPVis* vis) {
  // Only an opacity set by an edit is written: one computed from the stack as it was read is
  // what the stack already says (a ca of 0 reads as an unfilled object of opacity 1).
  if (!page || !vis || !vis->opacityFixed || !ipVisCanCarryOpacity(vis)) return 0;
  float opacity = vis->opacity;
  // An object without a stack needs nothing for opacity 1. Otherwise it gets the default entry
  // first, because the code below needs a top dictionary to build on.
  if (!vis->extGStates || vis->extGTop < 0) {
    if (opacity == 1.0f) return 0;
    if (int rc = ipVisSetDefaultExtGState(page->doc, vis)) return rc;
  }
  IPDict* base = nullptr;
  // The search runs from the top down because the uppermost ca is the one in force. With ca only
  // in the middle of three entries, at 0.5, an opacity of 0.5 returns at once, while 0.3
  // duplicates that middle entry with the new value.
  for (int i = vis->extGTop; i >= 0; i--) {
    float ca = 0;
    if (caOf(vis->extGStates[i], &ca)) {
      if (std::fabs(ca - opacity) < kOpacityTolerance) return 0;
      base = vis->extGStates[i];
      break;
    }
  }
  // No entry names ca, so the top one is extended.
  if (!base) base = vis->extGStates[vis->extGTop];
  IPDict* d = opacityDict(page, base, opacity);
  if (!d) return ipdm::errOr(KVO_ERR_MEMORY);
  int32_t top = vis->extGTop + 1;
  // extGTop is an index, not a count: with extGTop 2 there are 3 entries, top becomes 3 and 4
  // slots are allocated. The stack is copied instead of extended in place, so anything else
  // pointing at the old array sees no change. The new one lives in the page's object arena and is
  // not freed here.
  auto* stack = static_cast<IPDict**>(kvoChainAlloc(page->objectArena, sizeof(IPDict*) * static_cast<size_t>(top + 1)));
  if (!stack) return ipdm::errOr(KVO_ERR_MEMORY);
  for (int32_t i = 0; i < top; i++) stack[i] = vis->extGStates[i];
  stack[top] = d;
  vis->extGStates = stack;
  vis->extGTop = top;
  return 0;
}

// Only the list of pointers is emptied, not the dictionaries. The next opacityDict call finds no
// slots and makes a new dictionary, so nothing is shared across the reset.
void ipPageOpacityCacheReset(IPPage* page) {
  if (page && page->opacityCache) kvoBufferClear(page->opacityCache);
}

void ipPageOpacityCacheFree(IPPage* page) {
  if (!page) return;
  page->opacityCache = kvoBufferFree(page->opacityCache);
}
