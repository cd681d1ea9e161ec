// Group objects: kind tests, the child list, dissolving a group into its place and the
// group's quad computed from its children. Groups are display-list objects (ipd/ipvisual.h)
// whose children hold the group as parent; dissolving never frees anything (the objects live
// in the page's arena). Null-safe; one thread per page.
#include "ipd/ipgroup.h"

#include <cmath>
#include <cstring>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"
#include "global/kvoError.h"
#include "global/kvoBuffer.h"
#include "ipd/ipdmutil.h"
#include "global/kvoChainBuff.h"
#include "ipd/ipfdict.h"
#include "ipd/ipform.h"
#include "ipd/ipfstream.h"
#include "ipd/ipgstate.h"
#include "ipd/ipimage.h"
#include "ipd/ipmarked.h"
#include "ipd/ipselect.h"
#include "ipd/iperror.h"
#include "ipd/ipmatrix.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/iptext.h"
#include "ipd/iptlgalley.h"
#include "ipd/ipvisualtransform.h"
#include "ipd/ipvisual.h"

// Kinds 8, 9 and 10 are the ones ipGroupGetKindName calls Arrows, Border and Signature. Clip and
// interactive groups fall to the default, so ipVisGetOutermostGroup passes over them on its way
// up.
int ipGroupIsSelectableKind(int kind) {
  switch (kind) {
    case IP_GROUP_SELECT:
    case IP_GROUP_SHADE:
    case IP_GROUP_FORM:
    case IP_GROUP_GALLEY:
    case 8:
    case 9:
    case 10:
      return 1;
    default:
      return 0;
  }
}

IPVis* ipGroupGetLastChild(const IPVis* group) {
  if (!group || group->type != IP_VIS_GROUP) return nullptr;
  return ipVisListGetLast(group->child);
}

// Splices the children into the group's own position, so A, G(x, y), B becomes A, x, y, B and B is
// returned. Null can therefore mean that nothing was done or that the group was the last sibling.
// The group keeps its old links, and page->first is not touched.
IPVis* ipGroupDissolve(IPVis* group) {
  if (!group || group->type != IP_VIS_GROUP || !group->child) return nullptr;
  IPVis* first = group->child;
  IPVis* last = ipVisListGetLast(first);
  for (IPVis* c = first; c; c = c->next) c->parent = group->parent;
  first->prev = group->prev;
  // A group with neither prev nor parent heads the page list, and no pointer is patched for it
  // here. A caller that may dissolve such a group has to move page->first itself, as
  // ipVisFlattenForms does.
  if (group->prev)
    group->prev->next = first;
  else if (group->parent && group->parent->child == group)
    group->parent->child = first;
  last->next = group->next;
  if (group->next) group->next->prev = last;
  return group->next;
}

namespace {

// Recognised by the first child alone: the low four bits of its render mode must be 7, the mode
// that adds text to the clipping path without painting it. Higher bits are masked off, so 0x17
// passes as well.
bool isTextClipGroup(const IPVis* g) {
  return g->groupKind == IP_GROUP_SELECT && g->child && g->child->type == IP_VIS_TEXT &&
         (g->child->textRender & 0x0F) == 7;
}

// The angle by which a child's quad is oriented, in degrees, taken in 0..180.
double childAngle(const IPVis* v) {
  // One half turn is added to a negative angle, so -30 becomes 150 and a child turned by -30
  // degrees compares equal to one turned by 150.
  double a = ipVisGetAngle(v);
  return a < 0 ? a + 180 : a;
}

// Decides which children shape the quad in ipGroupComputeQuad. Clip and interactive groups count
// even when they are not selectable, while a path that paints nothing does not.
bool counts(const IPVis* parent, const IPVis* c) {
  bool clipGroup = c->type == IP_VIS_GROUP && c->groupKind == IP_GROUP_CLIP;
  if (!ipVisIsSelectable(c) && !clipGroup && !(c->type == IP_VIS_GROUP && c->groupKind == IP_GROUP_INTERACTIVE))
    return false;
  if (c->type == IP_VIS_PATH && c->paint == IP_PATH_NO_PAINT) return false;
  // Inside a text clip group, just the text and nested groups other than galleys give the extent;
  // loose paths and images are left out.
  if (isTextClipGroup(parent))
    return c->type == IP_VIS_TEXT || (c->type == IP_VIS_GROUP && c->groupKind != IP_GROUP_GALLEY);
  return true;
}

// A picture-box key of a select group's private dictionary, or the default.
int pictureBoxKey(const IPVis* obj, const char* key, int fallback) {
  // The key is looked up for select groups alone, and a value that is not an integer gives the
  // fallback just like a missing one.
  bool select = obj && obj->type == IP_VIS_GROUP && obj->groupKind == IP_GROUP_SELECT;
  IPObj* v = select && obj->properties ? ipdm::probeQuiet(obj->properties, key) : nullptr;
  return v && v->type == IP_INT ? v->u.i : fallback;
}

}  // namespace

int ipVisGetPictureScale(const IPVis* obj) {
  return ipVisIsImage(obj) ? ipImageGetScale(obj) : pictureBoxKey(obj, "KestuScale", 1);
}

int ipVisGetPictureAlignV(const IPVis* obj) {
  return ipVisIsImage(obj) ? ipImageGetAlignV(obj) : pictureBoxKey(obj, "KestuAlignV", 77);
}

int ipVisGetPictureAlignH(const IPVis* obj) {
  return ipVisIsImage(obj) ? ipImageGetAlignH(obj) : pictureBoxKey(obj, "KestuAlignH", 67);
}

// Works bottom up: nested groups are recomputed first, then the quads of the counting children are
// joined. As long as the children share one angle, the result is a box turned by that angle rather
// than an upright one.
void ipGroupComputeQuad(IPVis* group, int flag) {
  if (!group || group->type != IP_VIS_GROUP) return;
  // The first child alone gives the bounds here. In a clip group that is the clip path, so content
  // reaching beyond it does not enlarge the group. A nonzero flag makes clip groups join their
  // children like other groups, while shade groups keep this rule.
  if (group->groupKind == IP_GROUP_SHADE || (group->groupKind == IP_GROUP_CLIP && flag == 0)) {
    if (!group->child) return;
    group->bbox = ipRectNormalised(group->child->bbox);
    kvoQuadFromRect(&group->quad, &group->bbox);
    return;
  }
  bool any = false, common = true;
  double reference = 0;
  KVOQuad quad{};
  for (IPVis* c = group->child; c; c = c->next) {
    if (!counts(group, c)) continue;
    // A galley's quad is taken as it stands; other nested groups are refreshed so that the join
    // below doesn't use stale corners.
    if (c->type == IP_VIS_GROUP && c->groupKind != IP_GROUP_GALLEY) ipGroupComputeQuad(c, flag);
    double angle = childAngle(c);
    if (!any) {
      quad = c->quad;
      reference = angle;
      any = true;
      continue;
    }
    // Angles are compared with the first counting child's, to within 0.05 degrees. One mismatch
    // clears common for good, and from then on the quads are joined without turning them.
    if (common && std::fabs(angle - reference) > 0.05) common = false;
    if (common) {
      // Both quads are turned upright about the origin, boxed, joined and turned back. For
      // children at 30 degrees that means a turn by -30, an upright join and a turn by 30, which
      // keeps the result tight around slanted content.
      KVOQuad a = quad, b = c->quad, joined;
      ipQuadRotateAboutPoint(&a, -angle, 0, 0);
      ipQuadRotateAboutPoint(&b, -angle, 0, 0);
      kvoQuadToBounds(&a);
      kvoQuadToBounds(&b);
      kvoQuadJoin(&joined, &a, &b);
      ipQuadRotateAboutPoint(&joined, angle, 0, 0);
      quad = joined;
    } else {
      KVOQuad joined;
      kvoQuadJoin(&joined, &quad, &c->quad);
      quad = joined;
    }
  }
  // With no counting child the group keeps the quad it had, and the bounding box is derived from
  // that.
  if (any) group->quad = quad;
  kvoQuadBBox(&group->bbox, &group->quad);
}

void ipGroupUpdateQuad(IPVis* group) { ipGroupComputeQuad(group, 0); }

// Adds to whatever rect already holds and never resets it, so the caller must initialise it.
// Nested groups are entered whatever their kind, and their own boxes are ignored in favour of
// their leaves.
void ipGroupGetChildBBox(const IPVis* group, KVORect* rect) {
  if (!group || !rect || group->type != IP_VIS_GROUP) return;
  for (const IPVis* c = group->child; c; c = c->next) {
    if (c->type == IP_VIS_GROUP) {
      ipGroupGetChildBBox(c, rect);
      continue;
    }
    if (!ipVisIsSelectable(c)) continue;
    float half = ipVisGetStrokeWidth(c) / 2;
    // Normalised before widening, because moving left down and right up widens only a box whose
    // edges are in order. A stroke width of 4 turns 10..20 into 8..22.
    KVORect box = ipRectNormalised(c->bbox);
    box.left -= half;
    box.bottom -= half;
    box.right += half;
    box.top += half;
    ipRectAddBox(rect, &box);
  }
}

// ---- kinds and tests ----

const char* ipGroupGetKindName(int kind) {
  switch (kind) {
    case IP_GROUP_SELECT: return "Select";
    case IP_GROUP_CLIP: return "Clip";
    case IP_GROUP_SHADE: return "Shade";
    case IP_GROUP_FORM: return "Form";
    case IP_GROUP_GALLEY: return "Text";
    case IP_GROUP_INTERACTIVE: return "Interactive Form (Control)";
    case 8: return "Arrows";
    case 9: return "Border";
    case 10: return "Signature";
    default: return "*** Unknown ***\n";
  }
}

void ipGroupSetKind(IPVis* group, int kind) {
  if (group && group->type == IP_VIS_GROUP) group->groupKind = static_cast<uint8_t>(kind);
}

namespace {

// Accepts null, which lets the tests below pass vis->parent or a child without checking it first.
bool kindIs(const IPVis* v, int kind) { return v && v->type == IP_VIS_GROUP && v->groupKind == kind; }

}  // namespace

int ipVisIsClipGroup(const IPVis* vis) { return kindIs(vis, IP_GROUP_CLIP) ? 1 : 0; }
int ipVisIsShadeGroup(const IPVis* vis) { return kindIs(vis, IP_GROUP_SHADE) ? 1 : 0; }
int ipVisIsFormGroup(const IPVis* vis) { return kindIs(vis, IP_GROUP_FORM) ? 1 : 0; }
int ipVisIsSignatureGroup(const IPVis* vis) { return kindIs(vis, 10) ? 1 : 0; }
int ipGroupIsSelectOrForm(const IPVis* vis) { return kindIs(vis, IP_GROUP_SELECT) || kindIs(vis, IP_GROUP_FORM); }
int ipGroupIsTextClip(const IPVis* vis) { return kindIs(vis, IP_GROUP_SELECT) && ipVisIsTextClip(vis->child) ? 1 : 0; }
// Arrows, border and signature groups qualify outright; a select group qualifies unless its first
// child makes it a text clip.
int ipGroupIsUserGroup(const IPVis* vis) {
  if (kindIs(vis, 8) || kindIs(vis, 9) || kindIs(vis, 10)) return 1;
  return kindIs(vis, IP_GROUP_SELECT) && !ipGroupIsTextClip(vis) ? 1 : 0;
}
int ipVisIsInShadeGroup(const IPVis* vis) { return vis && kindIs(vis->parent, IP_GROUP_SHADE) ? 1 : 0; }
// Points into the group itself, so writing through the result changes the group's matrix.
IPMatrix* ipGroupGetMatrix(IPVis* group) {
  return group && group->type == IP_VIS_GROUP ? &group->u.group.matrix : nullptr;
}

// ---- the child list ----

void ipGroupSetFirstChild(IPVis* group, IPVis* vis) {
  // Replaces the child list instead of adding to it, and takes over the chain up to its end. Cut
  // vis off from siblings that should stay outside before calling this. Former children are not
  // updated.
  if (!group || group->type != IP_VIS_GROUP) return;
  group->child = vis;
  if (vis) vis->prev = nullptr;
  for (IPVis* c = vis; c; c = c->next) c->parent = group;
}

// Puts first..last before the present children: A..B into a group holding C, D gives A, B, C, D.
// The chain must already be out of its old list, since its former neighbours are not patched. A
// null last means the end of the chain.
void ipGroupInsertChainFirst(IPVis* group, IPVis* first, IPVis* last) {
  if (!group || group->type != IP_VIS_GROUP || !first) return;
  if (!last) last = ipVisListGetLast(first);
  last->next = group->child;
  if (group->child) group->child->prev = last;
  IPVis* prev = nullptr;
  // By now last->next leads to the old children, so the walk has to break at last; otherwise it
  // would go on through children that are already linked correctly.
  for (IPVis* c = first; c; c = c->next) {
    c->parent = group;
    c->prev = prev;
    prev = c;
    if (c == last) break;
  }
  group->child = first;
}

void ipGroupInsertFirstChild(IPVis* group, IPVis* vis) { ipGroupInsertChainFirst(group, vis, vis); }

void ipGroupAddChild(IPVis* group, IPVis* vis) { ipGroupAppendChild(group, vis); }

// Appends the children to target in their order and leaves group unlinked and empty.
void ipGroupMoveChildrenTo(IPPage* page, IPVis* target, IPVis* group) {
  if (!target || !group || target->type != IP_VIS_GROUP || group->type != IP_VIS_GROUP) return;
  IPVis* c = group->child;
  ipVisUnlink(page, group);
  while (c) {
    // Read before the append, which gives c new links in target's list.
    IPVis* next = c->next;
    ipGroupAppendChild(target, c);
    c = next;
  }
  group->child = nullptr;
  if (page) ipPageRecomputeLast(page);
}

// Gives newObj the position of old. Between two groups the children move too, replacing any child
// list newObj had. The links stored in old stay as they were, and page->first and page->last are
// left to the caller.
void ipVisReplace(IPVis* newObj, IPVis* old) {
  if (!newObj || !old || newObj == old) return;
  if (old->type == IP_VIS_GROUP && newObj->type == IP_VIS_GROUP) {
    newObj->child = old->child;
    for (IPVis* c = newObj->child; c; c = c->next) c->parent = newObj;
  }
  newObj->prev = old->prev;
  newObj->next = old->next;
  newObj->parent = old->parent;
  if (old->next) old->next->prev = newObj;
  if (old->prev)
    old->prev->next = newObj;
  else if (old->parent && old->parent->child == old)
    old->parent->child = newObj;
}

namespace {

// Puts the object in place of `old` in old's list, including the page's first slot.
void takePlace(IPPage* page, IPVis* obj, IPVis* old) {
  // The head of the page list has neither prev nor parent, so ipVisReplace finds no pointer to
  // redirect and page->first has to be set here.
  bool wasFirst = page && !old->parent && !old->prev && page->first == old;
  ipVisReplace(obj, old);
  if (wasFirst) page->first = obj;
}

}  // namespace

void ipGroupTakeRun(IPPage* page, IPVis* g, IPVis* first, IPVis* last) {
  IPVis* before = first->prev;
  IPVis* after = last->next;
  IPVis* outer = first->parent;
  // One pointer leads to the run: the previous sibling's next, the parent's child, or page->first
  // at top level. The neighbours were saved above because the run's own end links are cleared
  // further down.
  if (before)
    before->next = g;
  else if (outer && outer->child == first)
    outer->child = g;
  else if (!outer && page->first == first)
    page->first = g;
  if (after) after->prev = g;
  g->prev = before;
  g->next = after;
  g->parent = outer;
  g->child = first;
  first->prev = nullptr;
  last->next = nullptr;
  // The cleared last->next ends this walk, so objects after the run keep their parent.
  for (IPVis* c = first; c; c = c->next) c->parent = g;
  ipGroupUpdateQuad(g);
  ipPageRecomputeLast(page);
  ipPageSetModified(page);
}

// Turns the path into an even-odd clip and puts a new clip group where it stood, with the path as
// its first child. The path's former paint mode is overwritten.
IPVis* ipGroupWrapInClip(IPPage* page, IPVis* path) {
  if (!page || !path || path->type != IP_VIS_PATH) return nullptr;
  IPVis* g = ipGroupCreate(page, IP_GROUP_CLIP);
  if (!g) return nullptr;
  path->paint = IP_PATH_EOCLIP;
  path->clip = 1;
  takePlace(page, g, path);
  // ipVisReplace leaves the path's links in place, and ipGroupSetFirstChild follows next to the
  // end of the chain. Without this reset the path's former siblings would be claimed as children
  // too.
  path->next = path->prev = nullptr;
  ipGroupSetFirstChild(g, path);
  ipGroupComputeQuad(g, 0);
  ipPageRecomputeLast(page);
  return g;
}

// A path that is not the first child of a clip group is simply unlinked. Removing the clip path
// itself ends the clip: remaining content moves up to the group's place, and a group left without
// content goes as well.
void ipGroupUnlinkClipPath(IPPage* page, IPVis* path) {
  if (!path || !kindIs(path->parent, IP_GROUP_CLIP) || path->parent->child != path) {
    ipVisUnlink(page, path);
    return;
  }
  IPVis* g = path->parent;
  // Taken before the unlink, while path->next still shows whether the clip has any content.
  IPVis* followers = path->next;
  ipVisUnlink(page, path);
  if (followers)
    ipGroupDissolve(g);
  else
    ipVisUnlink(page, g);
  if (page) ipPageRecomputeLast(page);
}

// ---- rectangle clips ----

namespace {

// Builds an unlinked even-odd clip path: a move to the lower left corner, four lines that return
// to it, and a close node. Null on failure, with the error set for a node that could not be made.
IPVis* rectPath(IPPage* page, const KVORect* r) {
  const float corners[5][2] = {{r->left, r->bottom}, {r->left, r->top}, {r->right, r->top}, {r->right, r->bottom},
                               {r->left, r->bottom}};
  IPVis* path = ipVisCreate(page, nullptr, IP_VIS_PATH);
  if (!path) return nullptr;
  // tail holds the address of the link to fill next, so the first node needs no special case.
  IPPathNode** tail = &path->u.path.nodes;
  for (int i = 0; i < 5; i++) {
    IPPathNode* n = ipPathNodeCreate(page, i == 0 ? IP_PATH_NODE_MOVE : IP_PATH_NODE_LINE, corners[i], 2);
    if (!n) {
      IP_ERR(KVO_ERR_MEMORY, "rectangle clip");
      return nullptr;
    }
    *tail = n;
    tail = &n->next;
  }
  IPPathNode* close = ipPathNodeCreate(page, IP_PATH_NODE_CLOSE, nullptr, 0);
  if (!close) {
    IP_ERR(KVO_ERR_MEMORY, "rectangle clip");
    return nullptr;
  }
  *tail = close;
  // With both matrices at identity the corners count exactly as given in r.
  ipMatrixSetIdentity(&path->u.path.matrix);
  ipMatrixSetIdentity(&path->u.path.readMatrix);
  path->paint = IP_PATH_EOCLIP;
  path->clip = 1;
  path->lineWidth = 0;
  ipPathComputeBounds(path);
  return path;
}

}  // namespace

// Returns a clip group that is not linked anywhere yet; placing it is up to the caller. The chain
// at first becomes its content up to the chain's end, so it must already be cut out of its list.
IPVis* ipGroupMakeRectClip(IPPage* page, IPVis* first, const KVORect* rect) {
  if (!page || !rect) return nullptr;
  IPVis* path = rectPath(page, rect);
  IPVis* g = path ? ipGroupCreate(page, IP_GROUP_CLIP) : nullptr;
  if (!g) return nullptr;
  path->next = first;
  if (first) first->prev = path;
  ipGroupSetFirstChild(g, path);
  ipGroupComputeQuad(g, 0);
  return g;
}

IPVis* ipGroupMakeEmptyRectClip(IPPage* page, const KVORect* rect) { return ipGroupMakeRectClip(page, nullptr, rect); }

// Puts a run of objects under a new rectangle clip, ending before stop or, if stop isn't met, at
// the end of the list. For obj, B, C, stop the result is obj, clip(rect, B, C), stop. An empty run
// returns 0 without a change.
int ipVisClipRangeToRect(IPPage* page, IPVis* obj, IPVis* stop, const KVORect* rect, int intoGroup) {
  if (!page || !obj || !rect) return 0;
  // The run is taken from obj's children when the caller asks for it, or when obj is a group with
  // nothing after it; otherwise it starts at the sibling after obj.
  bool inside = intoGroup || (!obj->next && obj->type == IP_VIS_GROUP);
  if (!inside && !obj->next) return 0;
  IPVis* first = inside ? obj->child : obj->next;
  if (!first || first == stop) return 0;
  IPVis* last = first;
  while (last->next && last->next != stop) last = last->next;
  // Cut first..last out of their list.
  IPVis* before = first->prev;
  IPVis* parent = first->parent;
  if (before)
    before->next = stop;
  else if (parent)
    parent->child = stop;
  if (stop) stop->prev = before;
  last->next = nullptr;
  first->prev = nullptr;
  IPVis* g = ipGroupMakeRectClip(page, first, rect);
  if (!g) return ipdm::errOr(KVO_ERR_MEMORY);
  // The run began at obj's first child or directly behind obj, so these two insertions put the
  // clip exactly where the run was.
  if (inside)
    ipGroupInsertFirstChild(obj, g);
  else
    ipVisInsertAfter(page, obj, g);
  ipPageRecomputeLast(page);
  return 0;
}

// ---- queries ----

IPVis* ipVisGetOutermostGroup(const IPVis* vis) {
  // Each match overwrites the one before, so the match nearest the top wins. The search starts at
  // the parent: vis itself is never the result.
  IPVis* found = nullptr;
  for (IPVis* g = vis ? vis->parent : nullptr; g; g = g->parent)
    if (ipGroupIsSelectableKind(g->groupKind)) found = g;
  return found;
}

// Strict containment at any depth: a group does not contain itself.
int ipGroupContains(const IPVis* group, const IPVis* vis) {
  for (const IPVis* p = vis ? vis->parent : nullptr; p; p = p->parent)
    if (p == group) return 1;
  return 0;
}

int ipVisHasAncestor(const IPVis* vis, const IPVis* group) { return ipGroupContains(group, vis); }

int ipVisSameParent(const IPVis* a, const IPVis* b) { return a && b && a->parent == b->parent ? 1 : 0; }

// Objects with different parents count as differently clipped, even if neither parent is a clip,
// unless both stand directly in clip groups whose paths have equal bounds. The bounds are compared
// exactly; the shapes of the paths are not looked at.
int ipVisDifferentClip(const IPVis* a, const IPVis* b) {
  if (!a || !b || a->parent == b->parent) return 0;
  const IPVis* pa = a->parent;
  const IPVis* pb = b->parent;
  if (kindIs(pa, IP_GROUP_CLIP) && kindIs(pb, IP_GROUP_CLIP) && pa->child && pb->child &&
      pa->child->type == IP_VIS_PATH && pb->child->type == IP_VIS_PATH) {
    const KVORect& x = pa->child->bbox;
    const KVORect& y = pb->child->bbox;
    if (x.left == y.left && x.bottom == y.bottom && x.right == y.right && x.top == y.top) return 0;
  }
  return 1;
}

int ipVisIsClippedContent(const IPVis* vis) {
  if (!vis) return 0;
  // c trails g by one level, so at the nearest clip group it is the child through which vis is
  // reached. If that is the first child, vis belongs to the clip path and is not content. Clips
  // further out are not consulted.
  for (const IPVis* g = vis->parent, *c = vis; g; c = g, g = g->parent)
    if (kindIs(g, IP_GROUP_CLIP)) return g->child != c ? 1 : 0;
  return ipGroupIsTextClip(vis);
}

// Counts non-group objects at any depth; the groups themselves add nothing, so an empty group
// gives 0.
int32_t ipGroupCountLeaves(const IPVis* group, int skipNoPaint) {
  int32_t n = 0;
  for (const IPVis* c = group && group->type == IP_VIS_GROUP ? group->child : nullptr; c; c = c->next) {
    if (c->type == IP_VIS_GROUP)
      n += ipGroupCountLeaves(c, skipNoPaint);
    else if (!skipNoPaint || !ipVisIsNoPaintPath(c))
      n++;
  }
  return n;
}

int32_t ipGroupCountLeavesAll(const IPVis* group) { return ipGroupCountLeaves(group, 0); }

// Searches inside select, clip and form groups but not other kinds, so an image within a shade
// group, for example, is not reported.
int ipGroupHasImage(const IPVis* group) {
  for (const IPVis* c = group && group->type == IP_VIS_GROUP ? group->child : nullptr; c; c = c->next) {
    if (ipVisIsImage(c)) return 1;
    if ((kindIs(c, IP_GROUP_SELECT) || kindIs(c, IP_GROUP_CLIP) || kindIs(c, IP_GROUP_FORM)) && ipGroupHasImage(c))
      return 1;
  }
  return 0;
}

// Text counts whatever its render mode, and a path must be painted and carry no guide flags.
// Images do not count. Unlike ipGroupHasImage, this enters groups of every kind.
int ipGroupHasPaintedLeaf(const IPVis* group) {
  for (const IPVis* c = group && group->type == IP_VIS_GROUP ? group->child : nullptr; c; c = c->next) {
    if (c->type == IP_VIS_TEXT) return 1;
    if (c->type == IP_VIS_PATH && !ipPathGetGuideFlags(c) && ipPathIsPainted(c)) return 1;
    if (c->type == IP_VIS_GROUP && ipGroupHasPaintedLeaf(c)) return 1;
  }
  return 0;
}



int ipGroupIsGalley(const IPVis* vis) { return kindIs(vis, IP_GROUP_GALLEY) ? 1 : 0; }

// Marks the group as a signature by storing Type and SignatureID in its properties and setting
// kind 10. The kind changes last, so a failed put leaves it as it was. 0 is also returned when the
// arguments leave nothing to do.
int ipGroupMakeSignature(IPPage* page, IPVis* group, const char* id) {
  if (!group || group->type != IP_VIS_GROUP || !id) return 0;
  IPDict* d = group->properties;
  if (!d) {
    if (!page) return 0;
    d = ipDictCreateInPool(page->doc, page->objectArena);
    if (!d) return ipdm::errOr(KVO_ERR_MEMORY);
  }
  IPObj v;
  if (int rc = ipDictPut(d, ipNameFromStr("Type"), ipObjSetName("Signature", &v))) return rc;
  if (!ipObjSetName(id, &v) || v.type != IP_NAME) return ipdm::errOr(KVO_ERR_LIMIT);
  if (int rc = ipDictPut(d, ipNameFromStr("SignatureID"), &v)) return rc;
  // A newly made dictionary is attached only now that both entries are in, so the group never
  // holds a half-filled new one.
  group->properties = d;
  group->groupKind = 10;
  if (page) ipPageSetModified(page);
  return 0;
}

const char* ipGroupGetSignatureID(const IPVis* group) {
  if (!kindIs(group, 10) || !group->properties) return nullptr;
  IPObj* v = ipdm::probe(group->properties, "SignatureID");
  return v && v->type == IP_NAME ? ipNameGetStr(v->u.name) : nullptr;
}

// Depth first through vis and its descendants, not its siblings; a null id matches the first
// signature met. A signature group whose id differs ends its branch, since only clip and select
// groups are entered.
IPVis* ipGroupFindSignature(IPVis* vis, const char* id) {
  if (!vis) return nullptr;
  if (kindIs(vis, 10)) {
    const char* own = ipGroupGetSignatureID(vis);
    if (!id || (own && !strcmp(own, id))) return vis;
  }
  if (!kindIs(vis, IP_GROUP_CLIP) && !kindIs(vis, IP_GROUP_SELECT)) return nullptr;
  for (IPVis* c = vis->child; c; c = c->next)
    if (IPVis* found = ipGroupFindSignature(c, id)) return found;
  return nullptr;
}

int ipPageHasSignature(IPPage* page, const char* id) {
  if (!page) return 0;
  int n = 0;
  for (IPVis* v = page->first; v; v = v->next) {
    // Every signature group reached through clip and select groups counts.
    auto count = [&](auto&& self, IPVis* x) -> void {
      if (kindIs(x, 10)) {
        const char* own = ipGroupGetSignatureID(x);
        if (!id || (own && !strcmp(own, id))) n++;
      }
      if (kindIs(x, IP_GROUP_CLIP) || kindIs(x, IP_GROUP_SELECT))
        for (IPVis* c = x->child; c; c = c->next) self(self, c);
    };
    // The lambda receives itself as an argument because an auto variable cannot be named inside
    // its own initialiser.
    count(count, v);
  }
  // True for exactly one match: two groups with the same id give n = 2 and so 0. With a null id
  // every signature reached is counted.
  return n == 1 ? 1 : 0;
}

// ---- form and shade groups, flattening, removing from clips ----

IPVis* ipGroupCreateFormGroup(IPPage* page, IPVis* first, IPVis* stop, int link) {
  // With objects, wraps first up to but not including stop; a null stop takes the rest of the
  // chain. Without objects, an empty form is made and appended to the page if link is set.
  IPVis* g = ipGroupCreate(page, IP_GROUP_FORM);
  if (!g) return nullptr;
  g->layer = page ? ipMarkedCurrentLayer(page->parser) : nullptr;
  g->u.group.formOpacity = 1.0f;
  ipMatrixSetIdentity(&g->u.group.formMatrix);
  ipMatrixSetIdentity(&g->u.group.matrix);
  if (first) {
    IPVis* last = first;
    while (last->next != stop) {
      last = last->next;
      if (!last) return nullptr;  // stop does not follow first
    }
    ipGroupTakeRun(page, g, first, last);
    // The run has to be wrapped in place first. Unlinking the form afterwards then takes its
    // objects off the page with it.
    if (!link) ipVisUnlink(page, g);
  } else if (link && page) {
    ipVisInsertAfter(page, ipVisListGetLast(page->first), g);
    ipPageRecomputeLast(page);
  }
  return g;
}

// Builds shade(clip(obj..last), stroke), where last is the object before stop or the end of the
// list. obj becomes the first child of the clip group, the place of the clip path. A stroked path
// adds a copy that carries just its stroke, placed after the clipped content.
int ipVisMakeShadeGroup(IPPage* page, IPVis* obj, IPVis* stop) {
  if (!page || !obj) return 0;
  IPVis* last = obj;
  while (last->next && last->next != stop) last = last->next;
  IPVis* shade = ipGroupCreate(page, IP_GROUP_SHADE);
  IPVis* clip = shade ? ipGroupCreate(page, IP_GROUP_CLIP) : nullptr;
  bool stroked = obj->type == IP_VIS_PATH && ipPathIsStroked(obj, 0);
  // Copied before the list is touched, like the two groups above, so running out of memory leaves
  // the page's objects in their old order.
  IPVis* stroke = clip && stroked ? ipVisCopy(page, nullptr, obj, 0, 0) : nullptr;
  if (!clip || (stroked && !stroke)) return ipdm::errOr(KVO_ERR_MEMORY);
  if (IPMatrix* m = ipVisGetMatrix(obj)) shade->u.group.matrix = *m;
  shade->layer = clip->layer = obj->layer;
  ipGroupTakeRun(page, clip, obj, last);
  ipGroupTakeRun(page, shade, clip, clip);
  if (stroke) {
    stroke->paint = IP_PATH_STROKE;
    stroke->clip = 0;
    stroke->extGStates = nullptr;
    // -1 marks an empty stack; a stack with one entry has top 0, as in ipPageMakeTransparencyForm.
    // The copy must not carry the states that move to the shade group below.
    stroke->extGTop = -1;
    ipGroupAppendChild(shade, stroke);
  }
  // The graphics states and soft mask matrix are moved, not shared: the shade group takes them for
  // its whole content, and obj is cleared so that they are not held twice.
  shade->extGStates = obj->extGStates;
  shade->extGTop = obj->extGTop;
  shade->smaskCTM = obj->smaskCTM;
  obj->extGStates = nullptr;
  obj->extGTop = -1;
  obj->smaskCTM = nullptr;
  // Clip first, then shade, because a shade group copies its bounds from its first child.
  ipGroupComputeQuad(clip, 0);
  ipGroupComputeQuad(shade, 0);
  ipPageRecomputeLast(page);
  return 0;
}

// Dissolves every form around obj, one per round. The children of a dissolved form get its parent,
// so the next lookup starts further out until no form is left.
void ipVisFlattenForms(IPPage* page, IPVis* obj) {
  if (!obj) return;
  while (IPVis* form = ipVisGetEnclosingForm(obj)) {
    // The form's objects stand in page space: they keep their places as page content.
    IPVis* first = form->child;
    // ipGroupDissolve does not know the page, so a form at the head of the page list needs
    // page->first moved to its first child here.
    bool pageHead = page && page->first == form;
    ipGroupDissolve(form);
    if (pageHead) page->first = first;
    form->u.group.form = nullptr;
  }
  if (page) {
    ipPageRecomputeLast(page);
    ipPageSetModified(page);
  }
}

// Moves obj one level out, to just behind its parent: clip(path, A, B), C with A removed becomes
// clip(path, B), A, C. Clips further out still apply. A top-level text clip has no parent to
// leave, so its text gets render mode 0, plain fill, instead.
int ipVisRemoveFromClip(IPPage* page, IPSelect* select, IPVis* obj, KVORect* area, int flag) {
  (void)flag;
  if (!page || !obj) return 0;
  IPVis* target = obj;
  // A clip path cannot leave the group it defines, so its whole clip group is moved instead.
  if (obj->clip && obj->parent && obj->parent->groupKind == IP_GROUP_CLIP && obj->parent->child == obj)
    target = obj->parent;
  if (!target->parent && target->type == IP_VIS_GROUP && ipGroupIsTextClip(target)) {
    KVORect box{0, 0, 0, 0};
    ipGroupGetChildBBox(target, &box);
    if (area) ipRectAddBox(area, &box);
    if (int rc = ipSelectUndoSaveTextClip(select, page->index, target)) return rc;
    for (IPVis* c = target->child; c; c = c->next)
      if (c->type == IP_VIS_TEXT) ipTextSetRenderMode(c, 0);
    ipPageSetModified(page);
    return 0;
  }
  IPVis* parent = target->parent;
  if (!parent) return 0;
  // Saved while target still stands in its old place. The matching paste record at the end needs
  // the new place, so it can only follow the move; together they describe one removal and one
  // insertion.
  if (int rc = ipSelectUndoSaveDelete(select, target, page->index, "remove from clip", 0)) return rc;
  if (area) ipRectAddBox(area, &target->bbox);
  ipVisUnlink(page, target);
  target->next = target->prev = nullptr;
  target->parent = nullptr;
  ipVisInsertAfter(page, parent, target);
  ipPageRecomputeLast(page);
  ipPageSetModified(page);
  return ipSelectUndoSavePaste(select, page->index, parent, target->next, nullptr);
}

namespace {

// Depth first, entering clip groups only; objects inside other groups are not found by their
// index.
IPVis* findOrdinal(IPVis* first, int16_t ordinal) {
  for (IPVis* v = first; v; v = v->next) {
    if (v->index == ordinal) return v;
    if (v->type == IP_VIS_GROUP && v->groupKind == IP_GROUP_CLIP)
      if (IPVis* found = findOrdinal(v->child, ordinal)) return found;
  }
  return nullptr;
}

}  // namespace

// Swaps obj in for the object that carries the same index and returns the one replaced. Null means
// no such index, and obj itself comes back if it already holds the place.
IPVis* ipVisReplaceByIndex(IPPage* page, IPVis* first, IPVis* obj) {
  if (!obj) return nullptr;
  IPVis* old = findOrdinal(first, obj->index);
  if (!old || old == obj) return old;
  // ipVisReplace leaves both ends of the page list alone, so they are noted here and corrected
  // after the swap.
  bool wasFirst = page && !old->parent && !old->prev && page->first == old;
  bool wasLast = page && page->last == old;
  ipVisReplace(obj, old);
  if (wasFirst) page->first = obj;
  if (wasLast) ipPageRecomputeLast(page);
  ipVisListClearGalleyMarks(obj, 1);
  return old;
}

void ipGroupMoveGalleyAfter(IPPage* page, IPVis* after, IPVis* galley) {
  if (!page || !galley || galley == after) return;
  // Unlinked as a select group, so that the removal leaves the galley in its chain.
  uint8_t kind = galley->groupKind;
  galley->groupKind = IP_GROUP_SELECT;
  ipVisUnlink(page, galley);
  galley->next = galley->prev = nullptr;
  galley->parent = nullptr;
  ipVisInsertAfter(page, after, galley);
  galley->groupKind = kind;
  ipPageRecomputeLast(page);
}

// Turns the group into a galley holding the text objects of its lines. They are gathered from the
// line records, not from the page order, and the galley may then be moved so that it follows other
// objects that stood among the text.
int ipGroupMakeGalley(IPVis* group) {
  if (!group) return 0;
  group->type = IP_VIS_GROUP;
  group->groupKind = IP_GROUP_GALLEY;
  galley* gal = ipTLGalleyFromGroup(group);
  IPPage* page = gal ? gal->page : nullptr;
  if (!gal) return 0;
  IPVis *firstChar = nullptr, *lastChar = nullptr;
  // The line chain can lead on into another galley, so the walk stops at the first line that
  // belongs to a different one.
  for (tline* l = gal->first; l && l->gal == gal; l = l->next)
    for (int32_t k = 0; k < l->count; k++)
      if (l->chars[k] && l->chars[k] != group) {
        if (!firstChar) firstChar = l->chars[k];
        lastChar = l->chars[k];
      }
  // The first object before the text that is no text: the galley goes after it.
  IPVis* anchor = nullptr;
  // Walks back from the last text object. In T1, image, T2 the image becomes the anchor and the
  // galley goes behind it; with nothing but text in between there is no anchor and the galley
  // stays put.
  for (IPVis* v = lastChar; v && v != firstChar; v = ipVisGetPrevNonGuide(v))
    if (v->type != IP_VIS_TEXT) {
      anchor = v;
      break;
    }
  // From here on the text objects leave the page list, which is why the anchor had to be found
  // beforehand.
  if (int rc = ipGroupLinkGalleyChars(page, group, 0)) return rc;
  if (page && !group->next && !group->parent && group->prev) page->last = group;
  // Moved as a select group, so that the removal leaves it in its chain of linked galleys.
  if (page && anchor && anchor != group) ipGroupMoveGalleyAfter(page, anchor, group);
  ipGroupUpdateQuad(group);
  return 0;
}

// Makes the objects of the galley's lines its children, line by line and in the order of each
// line. Empty slots and the group itself are skipped. A nonzero link also appends the group to the
// page.
int ipGroupLinkGalleyChars(IPPage* page, IPVis* group, int link) {
  galley* gal = ipTLGalleyFromGroup(group);
  if (!gal) return 0;
  IPVis* first = nullptr;
  for (tline* l = gal->first; l && l->gal == gal; l = l->next)
    for (int32_t k = 0; k < l->count; k++) {
      IPVis* c = l->chars[k];
      if (!c || c == group) continue;
      // An object still linked in the page is taken out properly before its links are reset, so
      // that its neighbours don't go on pointing at it.
      if (page && ipVisIsLinked(page, c)) ipVisUnlink(page, c);
      ipVisDetach(c);
      ipGroupAppendChild(group, c);
      if (!first) first = c;
    }
  // The galley takes its matrix from the first text object; if there is none, or the first object
  // is no text, it gets identity.
  if (first && first->type == IP_VIS_TEXT)
    group->u.group.matrix = ipTextGetMatrix(first);
  else
    ipMatrixSetIdentity(&group->u.group.matrix);
  if (link && page) {
    ipVisInsertAfter(page, ipVisListGetLast(page->first), group);
    ipPageRecomputeLast(page);
  }
  return 0;
}

// The group is embedded in the galley record, so it lives as long as copy does. Its child list is
// cleared and then rebuilt from the copy's own lines.
int ipGroupCompleteGalleyCopy(IPPage* page, galley* copy, int link) {
  if (!copy) return 0;
  IPVis* group = &copy->group;
  group->type = IP_VIS_GROUP;
  group->groupKind = IP_GROUP_GALLEY;
  group->child = nullptr;
  return ipGroupLinkGalleyChars(page, group, link);
}

// Appends pointers in drawing order, with nested leaves in place of their group. A failure stops
// the walk and leaves the pointers gathered so far in out.
int ipGroupCollectLeaves(const IPVis* group, KVOBuffer* out) {
  if (!group || !out) return 0;
  for (IPVis* c = group->type == IP_VIS_GROUP ? group->child : nullptr; c; c = c->next) {
    if (c->type == IP_VIS_GROUP) {
      if (int rc = ipGroupCollectLeaves(c, out)) return rc;
    } else if (kvoBufferAppendPtr(out, c)) {
      IP_ERR(KVO_ERR_MEMORY, "ipGroupCollectLeaves");
      return KVO_ERR_MEMORY;
    }
  }
  return 0;
}

// Returns the number found, not the number stored: five images with capacity 2 write two entries
// and return 5. Call it with a null array to learn the size needed.
int32_t ipGroupCollectImages(const IPVis* group, IPVis** array, int32_t capacity, int withInline) {
  int32_t n = 0;
  for (IPVis* c = group && group->type == IP_VIS_GROUP ? group->child : nullptr; c; c = c->next) {
    if (c->type == IP_VIS_GROUP) {
      // A nested group gets just the slots still free: with capacity 4 and n = 3 it may write one
      // entry. Once the array is full it is passed null and goes on counting.
      int32_t room = array && n < capacity ? capacity - n : 0;
      n += ipGroupCollectImages(c, room ? array + n : nullptr, room, withInline);
    } else if (c->type == IP_VIS_IMAGE || (withInline && c->type == IP_VIS_INLINE_IMAGE)) {
      if (array && n < capacity) array[n] = c;
      n++;
    }
  }
  return n;
}

// Counts and stores as ipGroupCollectImages does, but enters select and form groups only. A galley
// is recorded without looking inside it.
int32_t ipGroupCollectGalleys(const IPVis* group, IPVis** array, int32_t capacity) {
  int32_t n = 0;
  for (IPVis* c = group && group->type == IP_VIS_GROUP ? group->child : nullptr; c; c = c->next) {
    if (c->type != IP_VIS_GROUP) continue;
    if (c->groupKind == IP_GROUP_GALLEY) {
      if (array && n < capacity) array[n] = c;
      n++;
    } else if (c->groupKind == IP_GROUP_SELECT || c->groupKind == IP_GROUP_FORM) {
      int32_t room = array && n < capacity ? capacity - n : 0;
      n += ipGroupCollectGalleys(c, room ? array + n : nullptr, room);
    }
  }
  return n;
}

int32_t ipGroupCountGalleys(const IPVis* group) { return ipGroupCollectGalleys(group, nullptr, 0); }

// ---- transparency forms ----

namespace {

// A ca of 1 (integer, or a real within 5e-4) says nothing a merged form needs.
void dropOpaqueFill(IPDict* gs) {
  IPObj* ca = ipdm::probeRaw(gs, "ca");
  if (!ca) return;
  if ((ca->type == IP_INT && ca->u.i == 1) || (ca->type == IP_REAL && std::fabs(ca->u.r - 1.0f) < 5e-4f))
    ipDictRemove(gs, ipNameFromStr("ca"));
}

// Wraps each image of the list (descending into select, clip, form, border and signature
// groups) in a Multiply form. 0 or the first failure's code.
int multiplyImages(IPPage* page, IPVis* first, IPVis** newFirst) {
  if (newFirst) *newFirst = first;
  for (IPVis* v = first; v; v = v->next) {
    if (v->type == IP_VIS_GROUP) {
      uint8_t kind = v->groupKind;
      if (kind == IP_GROUP_SELECT || kind == IP_GROUP_CLIP || kind == IP_GROUP_FORM || kind == 9 || kind == 10) {
        if (int rc = multiplyImages(page, v->child, nullptr)) return rc;
      }
      continue;
    }
    if (v->type != IP_VIS_IMAGE && v->type != IP_VIS_INLINE_IMAGE) continue;
    IPVis* form = ipPageMakeTransparencyForm(page, v, 1.0f, v, IP_BLEND_MULTIPLY, nullptr);
    if (!form) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    if (newFirst && v == first) *newFirst = form;
    // The image now lies inside the form, so the walk continues from the form to reach the
    // remaining siblings.
    v = form;
  }
  return 0;
}

}  // namespace

// Turns first..last into a form group and gives it a single graphics state holding the blend mode
// and opacity. If resources are passed, they are merged into the form's own; a null from that
// stage comes after the form has been made and the page marked modified.
IPVis* ipPageMakeTransparencyForm(IPPage* page, IPVis* first, float opacity, IPVis* last, uint8_t blend,
                                  IPDict* resources) {
  if (!page || !first || !last) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "ipPageMakeTransparencyForm: no page or objects");
    return nullptr;
  }
  IPDict* gs = ipDocNewTransparencyExtGState(page, blend, opacity);
  // Each step runs only if the one before succeeded, so the single test of pageResources below
  // covers all three.
  IPDict** stack = gs ? static_cast<IPDict**>(kvoChainAlloc(page->objectArena, sizeof(IPDict*))) : nullptr;
  IPDict* pageResources = stack ? ipPageGetResources(page) : nullptr;
  if (!pageResources) {
    if (!kvoErrorCode()) IP_ERR(KVO_ERR_MEMORY, "ipPageMakeTransparencyForm");
    return nullptr;
  }
  IPVis* form = ipFormCreateFromObjects(page->doc, page, pageResources, first, last, nullptr, 1);
  if (!form) return nullptr;
  stack[0] = gs;
  form->extGStates = stack;
  // Top 0 means one entry on the stack, the state stored in slot 0.
  form->extGTop = 0;
  ipVisComputeTransparency(form);
  ipFormMarkModified(form);
  ipPageSetModified(page);
  if (!resources) return form;
  IPFormRecord* rec = ipFormGetRecord(form);
  IPDict* formResources = rec && rec->stream ? ipdm::probeDict(rec->stream->dict, "Resources") : nullptr;
  if (!formResources) {
    formResources = ipDictCreate(page->doc);
    IPObj v;
    if (!formResources || !rec || !rec->stream ||
        ipDictPut(rec->stream->dict, ipNameFromStr("Resources"), ipObjSetDict(formResources, &v)))
      return nullptr;
  }
  if (ipDictMergeEntries(page->doc, formResources, resources)) return nullptr;
  if (IPDict* states = ipdm::probeDict(formResources, "ExtGState")) {
    for (IPDictEntry* e = ipDictFirstEntry(states); e; e = ipDictNextEntry(e)) {
      // Entries may be direct dictionaries or references, so a reference is resolved before its ca
      // is examined.
      IPObj* value = e->value.type == IP_REF ? ipDocGetObj(page->doc, e->value.u.ref) : &e->value;
      if (value && value->type == IP_DICT) dropOpaqueFill(value->u.dict);
    }
    // A state that cannot be resolved is skipped and does not count as a failure, so no error is
    // left behind for the caller of a finished form.
    kvoClearError();
  }
  return form;
}

// Returns the head of the list after wrapping. It differs from first when first is itself an
// image, because the form made around it then leads the list.
IPVis* ipVisListMultiplyImages(IPPage* page, IPVis* first) {
  IPVis* head = first;
  multiplyImages(page, first, &head);
  return head;
}
