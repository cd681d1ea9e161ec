// Object transforms: paths have every node's points mapped (a rectangle turned by an angle
// that is not a quarter turn becomes its four corners), texts their matrix, glyph positions,
// horizontal scaling and size, images their matrix (and their masks'), groups their matrices
// and children. Quads and boxes follow; the page is marked modified. Locked objects stay.
#include "ipd/ipvisualtransform.h"

#include "ipd/ipform.h"
#include "ipd/ipsettings.h"

#include <cmath>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoQuad.h"
#include "ipd/iperror.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/ipvisual.h"
#include "global/gstr.h"
#include "ipd/ipd.h"
#include "ipd/ipselect.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlgeometry.h"

namespace {

// Applies an affine matrix to display-list objects and keeps their coordinates, quads and boxes in
// step, then offers reordering of objects among their neighbours. ipVisTransform dispatches on the
// object type; groups go to ipGroupTransform, which recurses into the children and rebuilds its
// own box from theirs on the way out. Per-thread hooks are asked before the built-in path, image
// and galley code, and a hook's result is returned as it is. The two arrangement functions search
// for a target and share moveObject, which puts the unlinking and relinking between two undo
// records.
void map(const IPMatrix* m, float* x, float* y) {
  // Both inputs are copied first because x is overwritten before y is computed from it. With a
  // quarter turn {0, 1, -1, 0, 0, 0} the point (3, 2) becomes (-2, 3).
  double px = *x, py = *y;
  *x = static_cast<float>(m->a * px + m->c * py + m->e);
  *y = static_cast<float>(m->b * px + m->d * py + m->f);
}

void mapPoint(const IPMatrix* m, KVOPoint* p) { map(m, &p->x, &p->y); }

// Objects that carry only a quad (or only a box): the quad is moved.
void transformQuad(IPVis* v, const IPMatrix* m) {
  // The quad must move before the box is taken from it. After a turn the quad keeps the slanted
  // corners while the box stays upright.
  for (KVOPoint& p : v->quad.p) mapPoint(m, &p);
  kvoQuadBBox(&v->bbox, &v->quad);
}

// A matrix that keeps axis-aligned rectangles axis-aligned (no turn, or quarter turns).
bool keepsRectangles(const IPMatrix* m) {
  // The tolerance absorbs float residue of sines and cosines: the cosine of 90 degrees comes out
  // near -4e-8, not 0. The first pair of tests accepts scaling and mirroring, the second quarter
  // turns.
  const float eps = 1e-6f;
  return (std::fabs(m->b) < eps && std::fabs(m->c) < eps) || (std::fabs(m->a) < eps && std::fabs(m->d) < eps);
}

// Maps the coordinates in place, in whichever form the path holds them: a point array or a chain
// of nodes. The return value is 0 or an error code, which ipVisTransform passes on.
int transformPath(IPPage* page, IPVis* v, const IPMatrix* m) {
  // The point array counts only while there are no nodes. This branch returns early, so the path's
  // matrix is not touched.
  if (v->points && v->pointCount > 0 && !v->u.path.nodes) {
    // Guide and drawing paths made from a point list.
    for (int32_t i = 0; i < v->pointCount; i++) mapPoint(m, &v->points[i]);
    ipVisUpdateBounds(nullptr, v);
    return 0;
  }
  // The chain is linked one way, so prev trails n to let a rectangle node be replaced.
  IPPathNode* prev = nullptr;
  for (IPPathNode* n = v->u.path.nodes; n; prev = n, n = n->next) {
    float* d = n->v;
    switch (ipPathNodeKind(n)) {
      // An affine map of a Bézier curve is the curve of its mapped control points, so mapping the
      // operands is exact.
      case IP_PATH_NODE_CURVE:
        map(m, &d[0], &d[1]);
        map(m, &d[2], &d[3]);
        map(m, &d[4], &d[5]);
        break;
      case IP_PATH_NODE_MOVE:
      case IP_PATH_NODE_LINE:
        map(m, &d[0], &d[1]);
        break;
      case IP_PATH_NODE_CURVE_V:
      case IP_PATH_NODE_CURVE_Y:
      case IP_PATH_NODE_TWO:
        map(m, &d[0], &d[1]);
        map(m, &d[2], &d[3]);
        break;
      case IP_PATH_NODE_RECT: {
        // The operands are two opposite corners, not a corner and a size, so mapping both is
        // enough while the sides stay on the axes. A quarter turn takes (0, 0)-(4, 2) to (0,
        // 0)-(-2, 4), so the corners may end up in another order.
        if (keepsRectangles(m)) {
          map(m, &d[0], &d[1]);
          map(m, &d[2], &d[3]);
          break;
        }
        // A turned rectangle is its four corners: m l l l h in place of the node.
        float x0 = d[0], y0 = d[1], x1 = d[2], y1 = d[3];
        // The corners run round the outline; the close node made on the fifth pass supplies the
        // last side.
        float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        IPPathNode* first = nullptr;
        IPPathNode* last = nullptr;
        for (int k = 0; k < 5; k++) {
          IPPathNode* node = nullptr;
          if (k < 4) {
            float p[2] = {corners[k][0], corners[k][1]};
            map(m, &p[0], &p[1]);
            node = ipPathNodeCreate(page, k == 0 ? IP_PATH_NODE_MOVE : IP_PATH_NODE_LINE, p, 2);
          } else {
            node = ipPathNodeCreate(page, IP_PATH_NODE_CLOSE, nullptr, 0);
          }
          // The new nodes are not linked into the path until all five exist, so a failure here
          // leaves the path's chain whole.
          if (!node) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
          if (last) last->next = node;
          else first = node;
          last = node;
        }
        // The new run takes over the old node's successor, then its predecessor or the head of the
        // path.
        last->next = n->next;
        if (prev) prev->next = first;
        else v->u.path.nodes = first;
        // The loop step continues from the close node. Resuming at the first new node would map
        // the corners a second time.
        n = last;
        break;
      }
      case IP_PATH_NODE_CIRCLE: {
        map(m, &d[0], &d[1]);
        // A circle node has one radius, so it grows by the square root of the area factor: with
        // {2, 0, 0, 8, 0, 0} the determinant is 16 and a radius of 3 becomes 12. The absolute
        // value covers mirroring.
        double det = std::fabs(static_cast<double>(m->a) * m->d - static_cast<double>(m->b) * m->c);
        d[2] = static_cast<float>(d[2] * std::sqrt(det));
        break;
      }
      case IP_PATH_NODE_CLOSE:
        break;
      default:
        IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Invalid path op");
        return KVO_ERR_NO_SUCH_OBJECT;
    }
  }
  IPMatrix old = v->u.path.matrix;
  // A matrix of zeros stands for one that was not set. Concatenating with it as it is would give
  // zeros again instead of m.
  if (ipMatrixIsZero(&old)) ipMatrixSetIdentity(&old);
  ipMatrixConcat(&v->u.path.matrix, &old, m);
  ipPathComputeBounds(v);
  return 0;
}

void transformText(IPVis* v, float lineScale, const IPMatrix* m) {
  IPText& t = v->u.text;
  IPMatrix old = t.matrix;
  ipMatrixConcat(&t.matrix, &old, m);
  float sx = 0, sy = 0;
  ipMatrixGetScale(m, &sx, &sy);
  // The scaling takes just the ratio of the two factors, and the font size below takes the
  // vertical one. Stretching x by 2 turns 100 into 200 and keeps size 12; doubling both keeps 100
  // and makes the size 24. A zero sy would divide by zero.
  if (sy != 0) t.horizScaling = t.horizScaling * sx / sy;
  transformQuad(v, m);
  if (t.codes) {
    for (int32_t i = 0; i < t.codes->count; i++) {
      CodeChar& c = t.codes->chars[i];
      // Gap placeholders carry no position.
      if (c.startX == 99 && c.startY == 98 && c.endX == 97 && c.endY == 96) continue;
      map(m, &c.startX, &c.startY);
      map(m, &c.endX, &c.endY);
    }
  }
  for (int32_t i = 0; v->glyphs && i < v->glyphCount; i++) {
    KVORect& b = v->glyphs[i].box;
    // An all-zero box means the glyph has none; mapping it would give it a place on the page.
    if (b.left == 0 && b.right == 0 && b.top == 0 && b.bottom == 0) continue;
    KVOQuad q;
    kvoQuadFromRect(&q, &b);
    // The corners are mapped and boxed again, so a glyph box of 10 by 10 turned by 45 degrees
    // becomes about 14.1 on a side.
    for (KVOPoint& p : q.p) mapPoint(m, &p);
    kvoQuadBBox(&b, &q);
  }
  v->lineWidth *= lineScale;
  t.fontSize *= sy;
  // The object repeats the text's size, and the two must agree.
  v->fontSize = t.fontSize;
}

void transformImage(IPVis* v, const IPMatrix* m) {
  // The walk goes from the image to its mask, then to that mask's mask. The limit of four objects
  // ends it even if the masks form a loop.
  for (int depth = 0; v && depth < 4; depth++) {
    IPImage& im = *v->u.image;
    // Without a matrix there is nothing to concatenate, so the stored quad is moved instead. The
    // mask is still visited.
    if (ipMatrixIsZero(&im.matrix)) {
      transformQuad(v, m);
      v = im.mask;
      continue;
    }
    IPMatrix old = im.matrix;
    ipMatrixConcat(&im.matrix, &old, m);
    // An image fills the unit square of its matrix, so the quad is rebuilt from the new matrix and
    // the old quad is not used. {100, 0, 0, 50, 10, 20} gives the corners (10, 20), (10, 70),
    // (110, 70), (110, 20).
    KVOQuad q{{{0, 0}, {0, 1}, {1, 1}, {1, 0}}};
    for (KVOPoint& p : q.p) mapPoint(&im.matrix, &p);
    v->quad = q;
    kvoQuadBBox(&v->bbox, &v->quad);
    v = im.mask;
  }
}

}  // namespace

int ipGroupTransform(IPPage* page, IPVis* group, float lineScale, const IPMatrix* m) {
  if (!group || !m || group->type != IP_VIS_GROUP) return 0;
  if (group->groupKind == IP_GROUP_GALLEY) {
    // A hook takes over completely: the group's matrix, its quad and the modified marks below are
    // then not touched here.
    if (IPTransformHook hook = ipGetGalleyTransformHook()) return hook(page, group, m, lineScale);
    if (ipGetGalleyTransformMode() == 1)
      if (galley* gal = ipTLGalleyFromGroup(group)) {
        int rc = ipTLGalleyTransform(page, gal, 1.0f, m);
        if (!rc && page) ipPageSetModified(page);
        return rc;
      }
  }
  IPGroup& g = group->u.group;
  IPMatrix old = g.matrix;
  if (ipMatrixIsZero(&old)) ipMatrixSetIdentity(&old);
  ipMatrixConcat(&g.matrix, &old, m);
  // A form group carries a second matrix, which has to follow the same move.
  if (group->groupKind == IP_GROUP_FORM) {
    IPMatrix f = g.formMatrix;
    if (ipMatrixIsZero(&f)) ipMatrixSetIdentity(&f);
    ipMatrixConcat(&g.formMatrix, &f, m);
  }
  KVORect box{0, 0, 0, 0};
  bool any = false;
  // The group moves as a whole: the forms inside it are not changed by it.
  int wasEditing = ipSetFormEditFlag(1);
  for (IPVis* c = group->child; c; c = c->next) {
    int rc = c->type == IP_VIS_GROUP ? ipGroupTransform(page, c, lineScale, m) : ipVisTransform(page, c, lineScale, m);
    if (rc) {
      // The flag is put back on this exit too, or it would stay at 1 for whatever runs next on the
      // thread.
      ipSetFormEditFlag(wasEditing);
      return rc;
    }
    // Marked-content objects draw nothing, so their boxes must not stretch the group's.
    if (c->type == IP_VIS_BDC || c->type == IP_VIS_BMC || c->type == IP_VIS_MP || c->type == IP_VIS_DP ||
        c->type == IP_VIS_EMC)
      continue;
    KVORect cb = ipRectNormalised(c->bbox);
    // The first box is copied rather than added, since adding it to the zero box would pull the
    // page origin into the group.
    if (!any) box = cb;
    else ipRectAddBox(&box, &cb);
    any = true;
  }
  if (any) {
    kvoQuadFromRect(&group->quad, &box);
    group->bbox = box;
  } else {
    // A group without drawable children has no boxes to gather, so its own quad is moved.
    transformQuad(group, m);
  }
  // The caller's flag returns before the group itself is marked, so that marking follows the
  // caller's setting and not the one used for the children.
  ipSetFormEditFlag(wasEditing);
  ipFormMarkModified(group);
  if (page) ipPageSetModified(page);
  return 0;
}

void ipVisListClearGalleyMarks(IPVis* vis, int onlyThis) {
  for (IPVis* v = vis; v; v = onlyThis ? nullptr : v->next) {
    if (galley* gal = ipTLGalleyFromGroup(v)) {
      ipTLGalleyMarkLines(gal);
    } else if (v->type == IP_VIS_GROUP) {
      // The recursion passes 0 because onlyThis limits the outer list; inside a group all the
      // children are wanted.
      ipVisListClearGalleyMarks(v->child, 0);
    }
  }
}

int ipVisTransform(IPPage* page, IPVis* vis, float lineScale, const IPMatrix* m) {
  if (!vis || !m || vis->locked) return 0;
  int rc = 0;
  // An object known only by its box gets the box's quad first.
  if (vis->type != IP_VIS_GROUP && kvoQuadIsZero(&vis->quad)) {
    KVORect box = ipRectNormalised(vis->bbox);
    kvoQuadFromRect(&vis->quad, &box);
  }
  switch (vis->type) {
    case IP_VIS_TEXT:
      transformText(vis, lineScale, m);
      break;
    case IP_VIS_PATH:
      // lineScale reaches a path through the hook alone; transformPath does not take it. The
      // marking after the switch is skipped when a hook answers.
      if (IPTransformHook hook = ipGetPathTransformHook()) return hook(page, vis, m, lineScale);
      rc = transformPath(page, vis, m);
      break;
    case IP_VIS_IMAGE:
    case IP_VIS_INLINE_IMAGE:
      if (IPTransformHook hook = ipGetImageTransformHook()) return hook(page, vis, m, 1.0f);
      transformImage(vis, m);
      break;
    case IP_VIS_GROUP:
      return ipGroupTransform(page, vis, lineScale, m);
    default:
      return 0;
  }
  // A path that failed is marked as well, since some of its nodes may already have moved.
  ipFormMarkModified(vis);
  if (page) ipPageSetModified(page);
  return rc;
}

int ipVisListTransform(IPPage* page, IPVis* first, IPVis* stop, float lineScale, const IPMatrix* m) {
  // A null stop runs to the end of the list. The first error ends the walk, and the objects before
  // it stay moved.
  for (IPVis* v = first; v && v != stop; v = v->next)
    if (int rc = ipVisTransform(page, v, lineScale, m)) return rc;
  return 0;
}

void ipVisListClearTextStructure(IPVis* first, IPVis* stop) {
  // This walk follows drawing order and not just the next links, so texts inside groups are
  // reached.
  for (IPVis* v = first; v && v != stop; v = ipVisNextInOrder(v)) {
    ipTextClearStructureNumber(v);
    ipTextClearStructureRecord(v);
  }
}

// ---- transform hooks (per thread) ----

IPTransformHook ipGetGalleyTransformHook(void) {
  IPGlobal* g = ipGetGlobal();
  // Without an engine context the answer is the same as for no hook, so the built-in transform
  // runs.
  return g ? g->galleyTransformHook : nullptr;
}

IPTransformHook ipSetGalleyTransformHook(IPTransformHook hook) {
  IPGlobal* g = ipGetGlobal();
  // Null can mean no context or no earlier hook. A caller that sets a hook for a while passes the
  // returned value back afterwards.
  if (!g) return nullptr;
  IPTransformHook old = g->galleyTransformHook;
  g->galleyTransformHook = hook;
  return old;
}

IPTransformHook ipGetImageTransformHook(void) {
  IPGlobal* g = ipGetGlobal();
  return g ? g->imageTransformHook : nullptr;
}

IPTransformHook ipSetImageTransformHook(IPTransformHook hook) {
  IPGlobal* g = ipGetGlobal();
  if (!g) return nullptr;
  IPTransformHook old = g->imageTransformHook;
  g->imageTransformHook = hook;
  return old;
}

IPTransformHook ipGetPathTransformHook(void) {
  IPGlobal* g = ipGetGlobal();
  return g ? g->pathTransformHook : nullptr;
}

IPTransformHook ipSetPathTransformHook(IPTransformHook hook) {
  IPGlobal* g = ipGetGlobal();
  if (!g) return nullptr;
  IPTransformHook old = g->pathTransformHook;
  g->pathTransformHook = hook;
  return old;
}

namespace {
// How a galley without a hook is transformed, per thread.
thread_local uint8_t galleyTransformMode = 0;
}  // namespace

int ipGetGalleyTransformMode(void) { return galleyTransformMode; }

int ipSetGalleyTransformMode(int mode) {
  int old = galleyTransformMode;
  // The mode is kept in one byte, so 256 is stored as 0. ipGroupTransform tests for 1; other
  // values act as 0.
  galleyTransformMode = static_cast<uint8_t>(mode);
  return old;
}

// ---- arrangement ----

namespace {

// A clip path that heads its clip group.
bool headsClipGroup(const IPVis* v) {
  // Such a path stands for its whole group in the arrangement: moving it alone would leave the
  // group without its clip.
  return v && ipVisIsClipPath(v) && v->parent && v->parent->groupKind == IP_GROUP_CLIP && v->parent->child == v;
}

// An object that arrangement steps over: selectable, not a guide, not an unpainted path; or
// a clip group.
bool arrangeStop(const IPVis* v) {
  // A clip group counts before the other tests, whether or not it is selectable.
  if (ipVisIsClipGroup(v)) return true;
  return ipVisIsSelectable(v) && !ipPathGetGuideFlags(v) && !ipVisIsNoPaintPath(v) && !ipVisIsClipPath(v);
}

// Records obj's removal, moves it (place() links it again) and records its insertion.
template <typename Place>
int moveObject(IPSelect* select, IPPage* page, IPVis* obj, KVORect* area, const char* label, Place place) {
  // The removal is recorded while the object is still linked, because undo needs its present
  // place. An error here leaves the list unchanged.
  if (int rc = ipSelectUndoSaveDelete(select, obj, page->index, ipGStrTranslate(label), 0)) return rc;
  if (area) ipRectAddBox(area, &obj->bbox);
  ipVisUnlink(page, obj);
  place();
  ipPageRecomputeLast(page);
  ipFormMarkModified(obj);
  ipPageSetModified(page);
  // The neighbours are read after place(), as they describe the new position. The parent is passed
  // just for a first child, which has no predecessor to name.
  IPVis* after = obj->prev;
  return ipSelectUndoSavePaste(select, page->index, after, obj->next, after ? nullptr : obj->parent);
}

}  // namespace

int ipVisBringForward(IPSelect* select, IPPage* page, IPVis* obj, KVORect* area) {
  if (!page || !obj) return 0;
  if (ipVisIsClipPath(obj)) {
    if (!headsClipGroup(obj)) return 0;
    obj = obj->parent;
  }
  IPVis* target = nullptr;
  // Objects that do not count are stepped over together with the target: in A, guide, B, moving A
  // gives guide, B, A.
  for (IPVis* v = obj->next; v && !target; v = v->next)
    if (arrangeStop(v)) target = v;
  // With nothing left to pass in its list, the object leaves its group and lands right after it.
  if (!target) target = obj->parent;
  if (!target) return 0;
  return moveObject(select, page, obj, area, "bring forward", [&] { ipVisInsertAfter(page, target, obj); });
}

int ipVisSendBackward(IPSelect* select, IPPage* page, IPVis* obj, KVORect* area) {
  if (!page || !obj) return 0;
  if (ipVisIsClipPath(obj)) {
    if (!headsClipGroup(obj)) return 0;
    obj = obj->parent;
  }
  // Walking back: a first child meets its group.
  IPVis* target = nullptr;
  // The walk climbs to the parent when a list runs out, so it can end outside the object's group.
  // Meeting the path that heads a clip group picks the group, which keeps that path its first
  // child.
  for (IPVis* v = obj->prev ? obj->prev : obj->parent; v && !target; v = v->prev ? v->prev : v->parent) {
    if (headsClipGroup(v)) target = v->parent;
    else if (arrangeStop(v)) target = v;
  }
  if (!target) return 0;
  return moveObject(select, page, obj, area, "send backward", [&] { ipVisInsertBefore(page, nullptr, obj, target); });
}

// ---- page accessors ----

void ipPageSetPatternCell(const IPPatternCell* cell, IPPage* page, uint8_t flag) {
  if (!page) return;
  // A null cell overwrites the old one with zeros, while the flag is stored either way.
  if (cell) page->patternCell = *cell;
  else page->patternCell = IPPatternCell{};
  page->patternFlag = flag;
}

uint8_t ipPageGetPatternFlag(const IPPage* page) { return page ? page->patternFlag : 0; }

void ipPageClearPatternCell(IPPage* page) {
  if (!page) return;
  page->patternCell = IPPatternCell{};
  page->patternFlag = 0;
}
