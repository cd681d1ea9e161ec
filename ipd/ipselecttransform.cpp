// Geometric edits and arrangement of the object selection. Transforms build one matrix and
// apply it to every selected object after recording a transform entry for it. Arrangement
// sorts the selected objects into drawing order; bringing to the front or sending to the back
// records each one as deleted, takes it out of its list and links them again as one run at
// the end (front) or start (back) of the page's top-level list, selected clip paths still
// clipping the selected objects inside their groups (fresh shallow copies of those groups carry
// them); the run's insertion is recorded too, so the undo cuts it out and puts every object
// back between its old neighbours. Clipping masks, deletion and layer moves record their own
// entry kinds. One thread per page.
#include "ipd/ipselecttransform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <cstdlib>
#include <unordered_map>

#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipclipboard.h"
#include "ipd/ipform.h"
#include "ipd/ipgroup.h"
#include "global/gstr.h"
#include "ipd/ipimage.h"
#include "ipd/iperror.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipselect.h"
#include "ipd/ipundo.h"
#include "ipd/ipvisual.h"
#include "ipd/ipvisualtransform.h"
#include "ipd/ippath.h"
#include "global/icharconv.h"

// Numbers the page's objects by one walk through ipVisNextInOrder, then sorts the array in place
// by those numbers. The walk covers the whole page, so the cost depends on the page and not only
// on the selection. Null slots and objects the walk does not reach rank as INT64_MAX: they end up
// last, in the order they came in. Fewer than two objects need no walk, and the result is always
// 0.
int ipSelectSortByDrawingOrder(IPPage* page, IPVis** objects, int32_t count) {
  if (!page || !objects || count <= 1) return 0;
  std::unordered_map<const IPVis*, int64_t> order;
  int64_t n = 0;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) order[v] = n++;
  auto rank = [&](const IPVis* v) {
    auto it = v ? order.find(v) : order.end();
    return it == order.end() ? INT64_MAX : it->second;
  };
  std::stable_sort(objects, objects + count, [&](IPVis* a, IPVis* b) { return rank(a) < rank(b); });
  return 0;
}

namespace {

// Context for takeOut. The callback can hand back only an object pointer, so its error travels in
// rc, and the caller has to look there when the chain comes back null.
struct MoveUser {
  IPSelect* select;
  IPPage* page;
  int32_t pageIndex;
  const char* label;
  int rc;
};

// A moved object stands for itself: its deletion is recorded and it leaves its list.
IPVis* takeOut(void* user, IPVis* v) {
  auto* u = static_cast<MoveUser*>(user);
  // Recorded while the object is still linked, because the undo puts it back between the
  // neighbours it has at this moment. A failed record leaves the object in its list and returns
  // null.
  u->rc = ipSelectUndoSaveDelete(u->select, v, u->pageIndex, u->label, 1);
  if (u->rc) return nullptr;
  ipVisUnlink(u->page, v);
  return v;
}

}  // namespace

// Does the move without opening or closing an undo step; arrangeAsStep does that around it. A null
// object array with no error means there is nothing to move and gives 0.
int ipSelectArrange(IPSelect* select, int32_t pageIndex, KVORect* out, int front) {
  if (out) *out = KVORect{0, 0, 0, 0};
  IPPage* page = nullptr;
  IPVis** objects = nullptr;
  int32_t count = 0;
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &page, &objects, &count); rc || !objects) return rc;
  int rc = ipSelectSortByDrawingOrder(page, objects, count);
  // The boxes are those of the outermost groups, gathered before the objects are taken out of
  // them, so out covers the area the selection occupied before the move.
  if (out)
    for (int32_t i = 0; i < count && !rc; i++) ipRectAddBox(out, &ipVisGetTopAncestor(objects[i])->bbox);
  MoveUser user{select, page, pageIndex, front ? "bring to front" : "send to back", 0};
  int32_t index = 0;
  IPVis* chain = rc ? nullptr
                    : ipVisChainSelection(page, nullptr, objects, nullptr, &index, count, takeOut, &user);
  // Only the array is freed; the objects themselves live on as the links of the chain.
  free(objects);
  // Here a null chain is a failure. The sort's error goes first, then the one takeOut left in
  // user.rc, then whatever errOr finds, with the memory error as the fallback.
  if (!chain) return rc ? rc : user.rc ? user.rc : ipdm::errOr(KVO_ERR_MEMORY);
  // The neighbours are looked up only after the chain has been taken out, so neither can be one of
  // the moved objects. With A, B, C on the page and C brought to the front, after is B; an earlier
  // lookup would have given C itself.
  IPVis* after = front ? ipVisListGetLast(page->first) : nullptr;
  IPVis* follower = front ? nullptr : page->first;
  ipVisLinkChainAfter(page, after, chain);
  ipPageSetModified(page);
  // The run is recorded by its outer neighbours: everything between after and follower is what the
  // undo cuts out. A null after stands for the start of the list and a null follower for its end.
  return ipSelectUndoSavePaste(select, pageIndex, after, follower, nullptr);
}

namespace {

// Wraps ipSelectArrange in one undo step. An empty selection or one on another page returns 0
// before the step is opened, so no empty step is made.
int arrangeAsStep(IPSelect* select, int32_t pageIndex, KVORect* out, int front) {
  if (out) *out = KVORect{0, 0, 0, 0};
  if (!select || ipSelectGetCount(select) <= 0 || ipSelectGetPage(select) != pageIndex) return 0;
  if (int rc = ipSelectUndoBegin(select, front ? "bring to front" : "send to back")) return rc;
  if (int rc = ipSelectArrange(select, pageIndex, out, front)) return rc;
  int rc = ipSelectUndoEnd(select);
  // KVO_ERR_NOT_AVAILABLE from closing the step counts as success; other errors are passed on. The
  // rest of the edits treat ipSelectUndoEnd in the same way.
  return rc == KVO_ERR_NOT_AVAILABLE ? 0 : rc;
}

}  // namespace

int ipSelectBringToFront(IPSelect* select, int32_t pageIndex, KVORect* out) {
  return arrangeAsStep(select, pageIndex, out, 1);
}

int ipSelectSendToBack(IPSelect* select, int32_t pageIndex, KVORect* out) {
  return arrangeAsStep(select, pageIndex, out, 0);
}

// ---- transforms ----

namespace {

// One tolerance for several units: coordinates and side lengths in ipSelectStretch, radians in
// ipSelectSkew (about 0.03 degrees) and the line scale in ipSelectUndoTransform. A change here
// shifts all three.
constexpr float kTol = 5e-4f;
constexpr double kDegToRad = M_PI / 180.0;

// The selected objects of the selection's page (a new array, caller frees) or nothing.
struct Selected {
  IPPage* page = nullptr;
  IPVis** objects = nullptr;
  int32_t count = 0;
  // Frees the array on every early return, and does nothing for the null left by an empty
  // selection. Keep one owner: a copied Selected would free the same array twice.
  ~Selected() { free(objects); }
};

// Applies the matrix to every selected object, each with an entry of the type when record is
// set, inside the step of the label. The union of the new boxes goes to out.
int applyAll(IPSelect* select, int32_t pageIndex, const IPMatrix& m, uint16_t type, const char* label, float value,
             KVORect* out, int record) {
  // Cleared first, so that out is an empty box on an early return and a clean start for the union
  // below.
  if (out) *out = KVORect{0, 0, 0, 0};
  Selected s;
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &s.page, &s.objects, &s.count); rc || !s.objects) return rc;
  if (record)
    if (int rc = ipSelectUndoBegin(select, label)) return rc;
  for (int32_t i = 0; i < s.count; i++) {
    IPVis* v = s.objects[i];
    // The entry is written before the object changes, one per object with the same matrix and line
    // scale, so that ipSelectUndoTransform can later reverse each object by itself.
    if (record)
      if (int rc = ipSelectUndoSaveTransform(select, pageIndex, v, type, label, &m, value)) return rc;
    if (int rc = ipVisTransform(s.page, v, value, &m)) return rc;
    ipFormMarkModified(v);
    if (out) ipRectAddBox(out, &v->bbox);
  }
  ipPageSetModified(s.page);
  // With record off, neither a step nor entries are written, and the undo of this change is left
  // to the caller.
  if (record) {
    int rc = ipSelectUndoEnd(select);
    if (rc && rc != KVO_ERR_NOT_AVAILABLE) return rc;
  }
  return 0;
}

// m = m followed by n.
void then(IPMatrix* m, const IPMatrix& n) { ipMatrixConcat(m, m, &n); }

// The first four numbers are the linear part, here the identity, and the last two the shift.
IPMatrix translation(float x, float y) { return IPMatrix{1, 0, 0, 1, x, y}; }

IPMatrix rotationAbout(const KVOPoint& c, double radians) {
  IPMatrix r;
  ipMatrixMakeRotationAboutPoint(&r, &c, radians);
  return r;
}

IPMatrix skewAbout(const KVOPoint& c, double radians) {
  IPMatrix k;
  ipMatrixMakeSkewAboutPoint(&k, &c, radians);
  return k;
}

bool near(float a, float b, float tol) { return std::fabs(a - b) <= tol; }

}  // namespace

int ipSelectMove(IPSelect* select, float dx, float dy, int32_t pageIndex) {
  return applyAll(select, pageIndex, translation(dx, dy), IP_UNDO_MOVE, "move", 1.0f, nullptr, 1);
}

// Only the lower-left corners are compared; a difference in size is ignored. From (10, 20) to (15,
// 18) the selection moves by 5 and -2. A missing rectangle moves nothing and returns 0.
int ipSelectMoveByRects(const KVORect* oldRect, IPSelect* select, const KVORect* newRect, int32_t pageIndex) {
  if (!oldRect || !newRect) return 0;
  return ipSelectMove(select, newRect->left - oldRect->left, newRect->bottom - oldRect->bottom, pageIndex);
}

// Any matrix is accepted, but the entries carry the move type and label, and the line scale stays
// 1, so line widths get no factor from here.
int ipSelectTransformAll(IPSelect* select, const IPMatrix* matrix, int32_t pageIndex) {
  if (!matrix) return 0;
  return applyAll(select, pageIndex, *matrix, IP_UNDO_MOVE, "move", 1.0f, nullptr, 1);
}

// Finds the scale factors by comparing the two quads after turning both back by the old quad's
// angle, which makes their sides lie along the axes. It then decides whether either axis was
// flipped over the anchor and builds a matrix that keeps the anchor fixed. The flag content only
// chooses the type of the undo entries; record is passed on to applyAll.
int ipSelectStretch(IPSelect* select, const KVOPoint* anchor, const KVOQuad* oldQuad, const KVOQuad* newQuad,
                    int32_t pageIndex, int record, int content) {
  if (!anchor || !oldQuad || !newQuad) return 0;
  double angle = kvoQuadGetAngle(oldQuad);  // degrees
  KVOQuad o = *oldQuad, n = *newQuad;
  ipQuadRotateAboutPoint(&o, -angle, anchor->x, anchor->y);
  ipQuadRotateAboutPoint(&n, -angle, anchor->x, anchor->y);
  // Corners: 0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right.
  float oldW = o.p[3].x - o.p[0].x, newW = n.p[3].x - n.p[0].x;
  float oldH = o.p[2].y - o.p[3].y, newH = n.p[2].y - n.p[3].y;
  bool mirrorX = true, mirrorY = true;
  double fx = 1, fy = 1;
  // A side of almost no length gives no usable ratio, so that axis keeps factor 1 and is never
  // mirrored. Otherwise the factor is the ratio of the sides: 100 wide before and 150 after gives
  // 1.5.
  if (std::fabs(oldW) < kTol || std::fabs(newW) < kTol)
    mirrorX = false;
  else
    fx = newW / oldW;
  if (std::fabs(oldH) < kTol || std::fabs(newH) < kTol)
    mirrorY = false;
  else
    fy = newH / oldH;
  // The lengths alone do not show a flip, so it is read from the edges. Take an old box from x = 0
  // to 100 with the anchor at its lower left, dragged over to -50 to 0. The anchor is now the new
  // box's lower-right corner and the old left edge meets the new right edge, so negX is set and
  // 0.5 becomes -0.5: x = 100 lands on -50.
  if (mirrorX || mirrorY) {
    const KVOPoint& a = *anchor;
    float nl = n.p[0].x, nr = n.p[3].x, nb = n.p[3].y, nt = n.p[2].y;
    float ol = o.p[0].x, orr = o.p[3].x, ob = o.p[3].y, ot = o.p[2].y;
    // A corner counts only when both coordinates agree within kTol. The edge tests further down
    // compare one coordinate with the wider 0.1, so the corners have to be tried first.
    auto at = [&](const KVOPoint& p) { return near(a.x, p.x, kTol) && near(a.y, p.y, kTol); };
    bool negX = false, negY = false;
    if (at(n.p[3])) {
      negX = near(ol, nr, kTol);
      negY = near(ot, nb, kTol);
    } else if (at(n.p[0])) {
      negX = near(orr, nl, kTol);
      negY = near(ot, nb, kTol);
    } else if (at(n.p[2])) {
      negX = near(ol, nr, kTol);
      negY = near(ob, nt, kTol);
    } else if (at(n.p[1])) {
      negX = near(orr, nl, kTol);
      negY = near(ob, nt, kTol);
    } else if (near(a.x, nr, 0.1f)) {
      negX = near(ol, nr, kTol);
    } else if (near(a.x, nl, 0.1f)) {
      negX = near(orr, nl, kTol);
    } else if (near(a.y, nb, 0.1f)) {
      negY = near(ot, nb, kTol);
    } else if (near(a.y, nt, 0.1f)) {
      negY = near(ob, nt, kTol);
    } else {
      // The anchor lies on no corner or edge of the new quad, for instance in its middle, so no
      // flip can be decided. This returns before applyAll, with nothing changed or recorded.
      IP_ERR(KVO_ERR_FORMAT, "stretchfrom variable not valid");
      return KVO_ERR_FORMAT;
    }
    if (mirrorX && negX) fx = -fx;
    if (mirrorY && negY) fy = -fy;
  }
  double radians = angle * kDegToRad;
  KVOPoint origin{0, 0};
  // Read in order: anchor to the origin, turn back by the quad's angle, scale along the axes, turn
  // forward again, origin back to the anchor. Scaling without the two turns would shear a rotated
  // selection when fx and fy differ.
  IPMatrix m = translation(-anchor->x, -anchor->y);
  then(&m, rotationAbout(origin, -radians));
  then(&m, IPMatrix{static_cast<float>(fx), 0, 0, static_cast<float>(fy), 0, 0});
  then(&m, rotationAbout(origin, radians));
  then(&m, translation(anchor->x, anchor->y));
  // Text galleys are reshaped only once the text layout offers it; until then every object,
  // galleys included, is transformed.
  return applyAll(select, pageIndex, m, content ? IP_UNDO_SCALE : IP_UNDO_ROTATE, "scale", 1.0f, nullptr, record);
}

// Scales along the selection's own axes. Its rotation and then its skew are taken out about c, the
// scaling is done in that straightened space, and both are put back in reverse order. The pivot c
// is centre, or the anchor when centre is null; the anchor is the point that stays fixed.
int ipSelectScale(IPSelect* select, const KVOPoint* anchor, double sx, double sy, const KVOPoint* centre,
                  int32_t pageIndex, int record) {
  if (!select || !anchor) return 0;
  KVOPoint c = centre ? *centre : *anchor;
  double rotation = ipSelectGetRotation(select) * kDegToRad;
  double skew = ipSelectGetSkew(select) * kDegToRad;
  IPMatrix m;
  ipMatrixSetIdentity(&m);
  if (rotation != 0) then(&m, rotationAbout(c, -rotation));
  if (skew != 0) then(&m, skewAbout(c, -skew));
  KVOPoint a;
  // The scaling happens after the straightening, so the anchor has to be carried through the same
  // steps first. Scaling about its original position would make it drift whenever c is another
  // point and the selection is turned or skewed.
  ipMatrixTransformKVOPoint(&a, &m, anchor);
  then(&m, translation(-a.x, -a.y));
  then(&m, IPMatrix{static_cast<float>(sx), 0, 0, static_cast<float>(sy), 0, 0});
  then(&m, translation(a.x, a.y));
  if (skew != 0) then(&m, skewAbout(c, skew));
  if (rotation != 0) then(&m, rotationAbout(c, rotation));
  // The line scale: the factor nearer to 1, the vertical one on a tie.
  double value = std::fabs(sx - 1) < std::fabs(sy - 1) ? sx : sy;
  return applyAll(select, pageIndex, m, IP_UNDO_SCALE, ipGStrTranslate("scale"), static_cast<float>(value), nullptr,
                  record);
}

// The angle is in radians, whereas ipSelectGetRotation gives degrees. The entries are of the scale
// type with a line scale of 1.
int ipSelectRotate(IPSelect* select, const KVOPoint* centre, double radians, int32_t pageIndex) {
  if (!centre) return 0;
  return applyAll(select, pageIndex, rotationAbout(*centre, radians), IP_UNDO_SCALE, ipGStrTranslate("rotate"), 1.0f,
                  nullptr, 1);
}

// Sets the skew rather than adding to it: the present rotation and skew are taken out, the new
// skew is applied and only the rotation is put back. A selection skewed by 10 degrees and given 15
// ends at 15, not 25. Present angles below kTol are left as they are.
int ipSelectSkew(IPSelect* select, const KVOPoint* centre, double radians, int32_t pageIndex) {
  if (!centre || !select) return 0;
  double rotation = ipSelectGetRotation(select) * kDegToRad;
  double skew = ipSelectGetSkew(select) * kDegToRad;
  bool turned = std::fabs(rotation) >= kTol, skewed = std::fabs(skew) >= kTol;
  IPMatrix m;
  ipMatrixSetIdentity(&m);
  if (turned) then(&m, rotationAbout(*centre, -rotation));
  if (skewed) then(&m, skewAbout(*centre, -skew));
  then(&m, skewAbout(*centre, radians));
  if (turned) then(&m, rotationAbout(*centre, rotation));
  return applyAll(select, pageIndex, m, IP_UNDO_SCALE, ipGStrTranslate("skew"), 1.0f, nullptr, 1);
}

int ipSelectRepositionLine(IPSelect* select, const KVOPoint* oldStart, const KVOPoint* oldEnd,
                           const KVOPoint* newStart, const KVOPoint* newEnd, int32_t pageIndex) {
  (void)oldStart;
  (void)oldEnd;
  // The old ends are not used, and each selected object gets the same two new ends.
  if (!newStart || !newEnd) return 0;
  Selected s;
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &s.page, &s.objects, &s.count); rc || !s.objects) return rc;
  if (int rc = ipSelectUndoBegin(select, "reposition line")) return rc;
  for (int32_t i = 0; i < s.count; i++) {
    // Here the entry holds the line's points instead of a matrix, so it has to be saved before
    // ipPathSetLineEnds replaces them.
    if (int rc = ipSelectUndoSaveLinePoints(select, s.objects[i], pageIndex)) return rc;
    ipPathSetLineEnds(s.page, s.objects[i], newStart, newEnd);
    ipFormMarkModified(s.objects[i]);
  }
  int rc = ipSelectUndoEnd(select);
  return rc == KVO_ERR_NOT_AVAILABLE ? 0 : rc;
}

int ipSelectAlign(IPSelect* select, const KVORect* reference, int32_t pageIndex, uint8_t code) {
  Selected s;
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &s.page, &s.objects, &s.count); rc || !s.objects) return rc;
  // The code for the page as displayed: rows B C L M R T, columns 90, 180, 270 degrees.
  static const char kCodes[] = "BCLMRT";
  static const char kTurned[6][3] = {{'R', 'T', 'L'}, {'M', 'C', 'M'}, {'B', 'R', 'T'},
                                     {'C', 'M', 'C'}, {'T', 'L', 'B'}, {'L', 'B', 'R'}};
  int turns = s.page->rotation & 3;
  // A zero code is sorted out first because strchr would find the string's terminator and return
  // index 6, one past the last row of kTurned.
  const char* at = code ? strchr(kCodes, code) : nullptr;
  if (!at) return 0;
  // The caller names the side as seen on the displayed page, while the boxes are in unrotated page
  // coordinates. With one quarter turn, L is index 2 and column 0 of that row gives B, so the
  // objects are aligned at their bottom edges.
  if (turns) code = static_cast<uint8_t>(kTurned[at - kCodes][turns - 1]);
  KVORect ref{0, 0, 0, 0};
  // A single object is aligned to the crop box even when a reference is given. Several objects
  // need the reference; without it nothing happens, and the step has not been opened yet.
  if (s.count == 1)
    ipPageGetCropBox(s.page, &ref);
  else if (reference)
    ref = *reference;
  else
    return 0;
  if (int rc = ipSelectUndoBegin(select, "align")) return rc;
  for (int32_t i = 0; i < s.count; i++) {
    IPVis* v = s.objects[i];
    const KVORect& b = v->bbox;
    float dx = 0, dy = 0;
    switch (code) {
      case IP_ALIGN_BOTTOM: dy = ref.bottom - b.bottom; break;
      case IP_ALIGN_TOP: dy = ref.top - b.top; break;
      case IP_ALIGN_LEFT: dx = ref.left - b.left; break;
      case IP_ALIGN_RIGHT: dx = ref.right - b.right; break;
      // Middle against middle: a reference from 0 to 100 and a box from 10 to 30 give 50 - 20 =
      // 30. The default branch below does the same vertically for M, the one letter left.
      case IP_ALIGN_CENTRE: dx = (ref.left + ref.right) / 2 - (b.left + b.right) / 2; break;
      default: dy = (ref.bottom + ref.top) / 2 - (b.bottom + b.top) / 2; break;
    }
    IPMatrix m = translation(dx, dy);
    if (int rc = ipSelectUndoSaveTransform(select, pageIndex, v, IP_UNDO_MOVE, "align", &m, 1.0f)) return rc;
    if (int rc = ipVisTransform(s.page, v, 1.0f, &m)) return rc;
    ipFormMarkModified(v);
  }
  ipPageSetModified(s.page);
  int rc = ipSelectUndoEnd(select);
  return rc == KVO_ERR_NOT_AVAILABLE ? 0 : rc;
}

int ipSelectDistribute(IPSelect* select, int32_t pageIndex, int32_t kind) {
  Selected s;
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &s.page, &s.objects, &s.count); rc || !s.objects) return rc;
  // The two outer objects stay where they are, so with fewer than three there is nothing between
  // them to move.
  if (s.count < 3 || (kind != IP_DISTRIBUTE_HORIZONTAL && kind != IP_DISTRIBUTE_VERTICAL)) return 0;
  bool across = kind == IP_DISTRIBUTE_HORIZONTAL;
  // Orders by box centre, left to right or top to bottom. The sums of opposite edges are twice the
  // centres, which compare in the same order.
  std::stable_sort(s.objects, s.objects + s.count, [&](IPVis* a, IPVis* b) {
    if (across) return a->bbox.left + a->bbox.right < b->bbox.left + b->bbox.right;
    return a->bbox.bottom + a->bbox.top > b->bbox.bottom + b->bbox.top;
  });
  double sum = 0;
  for (int32_t i = 0; i < s.count; i++)
    sum += across ? s.objects[i]->bbox.right - s.objects[i]->bbox.left : s.objects[i]->bbox.top - s.objects[i]->bbox.bottom;
  IPVis* first = s.objects[0];
  IPVis* last = s.objects[s.count - 1];
  double span = across ? last->bbox.right - first->bbox.left : first->bbox.top - last->bbox.bottom;
  // Equal gaps between the boxes, not between their centres. Widths 10, 20 and 10 spread from 0 to
  // 100 leave 60 for two gaps, so 30 each, and the middle box goes to 40 to 60. When the boxes
  // need more room than the span, the gap is negative and they overlap evenly.
  double gap = (span - sum) / (s.count - 1);
  if (int rc = ipSelectUndoBegin(select, "distribute")) return rc;
  IPMatrix identity;
  ipMatrixSetIdentity(&identity);
  // The first and last objects get entries with the identity, so they belong to the step while its
  // undo leaves them in place.
  if (int rc = ipSelectUndoSaveTransform(select, pageIndex, first, IP_UNDO_MOVE, "distribute", &identity, 1.0f))
    return rc;
  for (int32_t i = 1; i < s.count - 1; i++) {
    // The previous box has already been moved when it is read here, so the loop must run in sorted
    // order.
    IPVis* prev = s.objects[i - 1];
    IPVis* v = s.objects[i];
    IPMatrix m = across ? translation(static_cast<float>(prev->bbox.right + gap - v->bbox.left), 0)
                        : translation(0, static_cast<float>(prev->bbox.bottom - gap - v->bbox.top));
    if (int rc = ipSelectUndoSaveTransform(select, pageIndex, v, IP_UNDO_MOVE, "distribute", &m, 1.0f)) return rc;
    if (int rc = ipVisTransform(s.page, v, 1.0f, &m)) return rc;
    ipFormMarkModified(v);
  }
  if (int rc = ipSelectUndoSaveTransform(select, pageIndex, last, IP_UNDO_MOVE, "distribute", &identity, 1.0f))
    return rc;
  ipPageSetModified(s.page);
  int rc = ipSelectUndoEnd(select);
  return rc == KVO_ERR_NOT_AVAILABLE ? 0 : rc;
}

// Reverses one entry written by ipSelectUndoSaveTransform, using the inverse matrix and the
// reciprocal line scale.
int ipSelectUndoTransform(IPPage* page, IPVis* object, int type, const IPMatrix* matrix, float value) {
  (void)type;  // type 3 reshapes a text galley once the text layout offers it; transformed until then
  if (!object || !matrix) return 0;
  IPMatrix inverse;
  // A matrix without an inverse, such as a scaling by 0, cannot be reversed. The error is cleared
  // and the identity takes its place, so the undo goes on without moving this object.
  if (calcInverseMatrix(&inverse, matrix)) {
    kvoClearError();
    ipMatrixSetIdentity(&inverse);
  }
  // A stored 1.25 becomes 0.8. A value near 0 would give a huge factor, so 1 is used instead.
  float scale = std::fabs(value) < kTol ? 1.0f : 1.0f / value;
  return ipVisTransform(page, object, scale, &inverse);
}

// ---- drawing order, one place ----

namespace {

bool isSelected(IPVis* const* objects, int32_t count, const IPVis* v) {
  for (int32_t i = 0; i < count; i++)
    if (objects[i] == v) return true;
  return false;
}

// Whether one of the clip paths that apply to the object (walking outwards) is selected.
bool clippedBySelected(const IPVis* v, IPVis* const* objects, int32_t count) {
  const IPVis* at = v;
  // Each round goes from a clip path to the one that clips it in turn. The limit of 1024 ends the
  // walk even if the links form a loop.
  for (int depth = 0; depth < 1024; depth++) {
    IPVis* clip = ipVisGetClipPath(at);
    if (!clip) return false;
    if (isSelected(objects, count, clip)) return true;
    at = clip;
  }
  return false;
}

// The same outward walk for one given path; a null path clips nothing, which ipSelectSendBackward
// relies on before it has met a clip path.
bool clippedBy(const IPVis* v, const IPVis* path) {
  const IPVis* at = v;
  for (int depth = 0; path && depth < 1024; depth++) {
    IPVis* clip = ipVisGetClipPath(at);
    if (!clip) return false;
    if (clip == path) return true;
    at = clip;
  }
  return false;
}

int closeStep(IPSelect* select) {
  int rc = ipSelectUndoEnd(select);
  return rc == KVO_ERR_NOT_AVAILABLE ? 0 : rc;
}

}  // namespace

int ipSelectBringForward(IPSelect* select, int32_t pageIndex, KVORect* out) {
  if (out) *out = KVORect{0, 0, 0, 0};
  Selected s;
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &s.page, &s.objects, &s.count); rc || !s.objects) return rc;
  if (int rc = ipSelectSortByDrawingOrder(s.page, s.objects, s.count)) return rc;
  if (int rc = ipSelectUndoBegin(select, "bring forward")) return rc;
  // The topmost goes first, so that selected neighbours do not just swap places. With A, B, C and
  // A and B selected, B passes C and then A passes C, giving C, A, B; starting with A would end at
  // A, B, C again.
  for (int32_t i = s.count - 1; i >= 0; i--) {
    // An object under a selected clip path gets no move of its own; only the clip path is handed
    // on.
    if (clippedBySelected(s.objects[i], s.objects, s.count)) continue;
    if (int rc = ipVisBringForward(select, s.page, s.objects[i], out)) return rc;
  }
  return closeStep(select);
}

int ipSelectSendBackward(IPSelect* select, int32_t pageIndex, KVORect* out) {
  if (out) *out = KVORect{0, 0, 0, 0};
  Selected s;
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &s.page, &s.objects, &s.count); rc || !s.objects) return rc;
  if (int rc = ipSelectSortByDrawingOrder(s.page, s.objects, s.count)) return rc;
  if (int rc = ipSelectUndoBegin(select, "send backward")) return rc;
  IPVis* lastClip = nullptr;
  // The lowest goes first, for the reason that ipSelectBringForward starts at the top.
  for (int32_t i = 0; i < s.count; i++) {
    IPVis* v = s.objects[i];
    // Remembering one clip path is enough because a clip path comes before its contents in drawing
    // order. A selected clip path nested under lastClip is skipped as well, so lastClip stays the
    // outer one.
    if (clippedBy(v, lastClip)) continue;
    if (int rc = ipVisSendBackward(select, s.page, v, out)) return rc;
    if (ipVisIsClipPath(v)) lastClip = v;
  }
  return closeStep(select);
}

// ---- clipping masks ----

int ipSelectMakeClip(IPSelect* select, int32_t pageIndex, KVORect* out) {
  if (out) *out = KVORect{0, 0, 0, 0};
  Selected s;
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &s.page, &s.objects, &s.count); rc || !s.objects) return rc;
  if (int rc = ipSelectSortByDrawingOrder(s.page, s.objects, s.count)) return rc;
  // Picks the topmost selected path that is not yet a clip path. All the other selected objects
  // become the contents it clips.
  int32_t at = -1;
  for (int32_t i = s.count - 1; i >= 0 && at < 0; i--)
    if (s.objects[i]->type == IP_VIS_PATH && !ipVisIsClipPath(s.objects[i])) at = i;
  if (at < 0) {
    IP_ERR(KVO_ERR_NOT_AVAILABLE, "ipSelectMakeClip: no path selected");
    return KVO_ERR_NOT_AVAILABLE;
  }
  IPVis* path = s.objects[at];
  // The empty slot keeps the path out of the chain, since it has to stay in its list to be wrapped
  // where it is.
  s.objects[at] = nullptr;
  if (out) {
    *out = path->bbox;
    for (int32_t i = 0; i < s.count; i++)
      if (s.objects[i]) ipRectAddBox(out, &ipVisGetTopAncestor(s.objects[i])->bbox);
  }
  const char* label = "convert to clipping mask";
  if (int rc = ipSelectUndoBegin(select, label)) return rc;
  MoveUser user{select, s.page, pageIndex, label, 0};
  int32_t index = 0;
  IPVis* chain = ipVisChainSelection(s.page, nullptr, s.objects, nullptr, &index, s.count, takeOut, &user);
  // Unlike in ipSelectArrange, a null chain without an error is accepted: with only the path
  // selected, the clip group is made without contents.
  if (user.rc) return user.rc;
  if (int rc = ipSelectUndoSaveMakeClip(select, path, pageIndex)) return rc;
  IPVis* group = ipGroupWrapInClip(s.page, path);
  if (!group) return ipdm::errOr(KVO_ERR_MEMORY);
  if (chain) {
    // By now the path sits inside the new group, so linking after it puts the chain into the
    // group. The paste entry then covers everything from there to the end of the group.
    ipVisLinkChainAfter(s.page, path, chain);
    if (int rc = ipSelectUndoSavePaste(select, pageIndex, path, nullptr, nullptr)) return rc;
  }
  // Only now does the group hold its contents, so its outline is worked out after the linking.
  ipGroupUpdateQuad(group);
  ipPageRecomputeLast(s.page);
  ipFormMarkModified(group);
  ipPageSetModified(s.page);
  // The old selection named the path and the objects now inside; it is replaced by the group as a
  // whole.
  ipSelectClear(select);
  ipSelectAdd(select, s.page, group, 1);
  return closeStep(select);
}

int ipSelectReleaseClip(IPSelect* select, int32_t pageIndex, KVORect* out) {
  if (out) *out = KVORect{0, 0, 0, 0};
  Selected s;
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &s.page, &s.objects, &s.count); rc || !s.objects) return rc;
  if (int rc = ipSelectSortByDrawingOrder(s.page, s.objects, s.count)) return rc;
  if (int rc = ipSelectUndoBegin(select, "convert from clipping mask")) return rc;
  std::vector<IPVis*> dissolved;
  int released = 0;
  for (int32_t i = 0; i < s.count; i++) {
    IPVis* v = s.objects[i];
    IPVis* group = v->parent;
    // Only a clip path that is the first child of its clip group releases anything. The list of
    // dissolved groups keeps one group from being taken apart twice in the same run. Other
    // selected objects just add their box to out.
    bool clipHead = ipVisIsClipPath(v) && group && ipVisIsClipGroup(group) && group->child == v &&
                    std::find(dissolved.begin(), dissolved.end(), group) == dissolved.end();
    if (!clipHead) {
      if (out) ipRectAddBox(out, &v->bbox);
      continue;
    }
    if (out) ipGroupGetChildBBox(group, out);
    if (int rc = ipSelectUndoSaveUngroup(select, pageIndex, group, 1)) return rc;
    ipFormMarkModified(group);
    IPVis* head = group->child;
    // When the group opens the page's list, the list has to start with its first child instead,
    // and this must be set while the group still points to that child.
    if (s.page->first == group) s.page->first = head;
    ipGroupDissolve(group);
    dissolved.push_back(group);
    // The path no longer clips, so it is given a black stroke of width 0 in place of its former
    // paint, stroke colour and width.
    v->paint = IP_PATH_STROKE;
    v->clip = 0;
    v->lineWidth = 0;
    ipColourFromRGB24(&v->stroke, 0);
    released++;
  }
  ipPageRecomputeLast(s.page);
  ipPageSetModified(s.page);
  int rc = closeStep(select);
  // Whether anything was released is judged only after the step has been closed, so this error
  // does not leave it open.
  if (!rc && !released) {
    IP_ERR(KVO_ERR_NOT_AVAILABLE, "ipSelectReleaseClip: no clip path selected");
    return KVO_ERR_NOT_AVAILABLE;
  }
  return rc;
}

int ipSelectRemoveFromClip(IPSelect* select, int32_t pageIndex, KVORect* out) {
  if (out) *out = KVORect{0, 0, 0, 0};
  Selected s;
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &s.page, &s.objects, &s.count); rc || !s.objects) return rc;
  if (int rc = ipSelectSortByDrawingOrder(s.page, s.objects, s.count)) return rc;
  if (int rc = ipSelectUndoBegin(select, "remove from clipping mask")) return rc;
  for (int32_t i = 0; i < s.count; i++) {
    IPVis* v = s.objects[i];
    // Repeats until no clip path applies, so an object in nested clips leaves them all and not
    // just the innermost.
    for (int depth = 0; depth < 1024 && ipVisGetClipPath(v); depth++)
      if (int rc = ipVisRemoveFromClip(s.page, select, v, out, 0)) return rc;
  }
  ipPageRecomputeLast(s.page);
  ipPageSetModified(s.page);
  return closeStep(select);
}

int ipSelectAddToClip(IPSelect* select, int32_t pageIndex) {
  Selected s;
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &s.page, &s.objects, &s.count); rc || !s.objects) return rc;
  if (int rc = ipSelectSortByDrawingOrder(s.page, s.objects, s.count)) return rc;
  if (s.count > 2) {
    IP_ERR(KVO_ERR_INVALID_DATA, "You can only add a single object/group to a clip");
    return KVO_ERR_INVALID_DATA;
  }
  IPVis *add = nullptr, *clip = nullptr;
  for (int32_t i = 0; i < s.count; i++) {
    // Two ordinary objects leave clip null, and a single object leaves one of the two null; both
    // cases end in the second error below.
    if (ipVisIsClipPath(s.objects[i]))
      clip = s.objects[i];
    else
      add = s.objects[i];
  }
  // Two clip paths: the earlier one is added to the later one's group.
  if (!add && s.count == 2) {
    add = s.objects[0];
    clip = s.objects[1];
  }
  if (!add || !clip || !clip->parent || !ipVisIsClipGroup(clip->parent)) {
    IP_ERR(KVO_ERR_INVALID_DATA, "You can only add a single object/group to a clip");
    return KVO_ERR_INVALID_DATA;
  }
  // A clip path that heads its group and has a sibling after it is clipping something. Moving it
  // alone would leave those objects without their clip, so it is refused before a step is opened.
  if (ipVisIsClipPath(add) && add->parent && add->parent->child == add && add->next) {
    IP_ERR(KVO_ERR_INVALID_DATA,
           "You cannot add clip paths that are currently clipping something to a clip, group the clipped objects first");
    return KVO_ERR_INVALID_DATA;
  }
  // A clip path alone in its group moves together with that group; anything else moves by itself.
  IPVis* moved = ipVisIsClipPath(add) && add->parent && add->parent->child == add ? add->parent : add;
  const char* label = "add to clipping mask";
  if (int rc = ipSelectUndoBegin(select, label)) return rc;
  // The move is recorded as a deletion at the old place and a paste at the new one.
  if (int rc = ipSelectUndoSaveDelete(select, moved, pageIndex, label, 1)) return rc;
  ipFormMarkModified(moved);
  ipVisUnlink(s.page, moved);
  // Looked up after the unlinking: if the object was already the group's last child, an earlier
  // lookup would have returned the object itself.
  IPVis* after = ipGroupGetLastChild(clip->parent);
  ipVisInsertAfter(s.page, after, moved);
  if (int rc = ipSelectUndoSavePaste(select, pageIndex, after, moved->next, nullptr)) return rc;
  ipGroupUpdateQuad(clip->parent);
  ipPageRecomputeLast(s.page);
  ipFormMarkModified(moved);
  ipPageSetModified(s.page);
  return closeStep(select);
}

// ---- deletion and layers ----

int ipSelectDelete(IPSelect* select, int32_t pageIndex, const char* label, KVORect* out) {
  if (out) *out = KVORect{0, 0, 0, 0};
  Selected s;
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &s.page, &s.objects, &s.count); rc || !s.objects) {
    // A page that is not loaded deletes nothing.
    if (rc) kvoClearError();
    return 0;
  }
  KVORect area{0, 0, 0, 0};
  if (int rc = ipSelectUndoBegin(select, label)) return rc;
  for (int32_t i = 0; i < s.count; i++) {
    IPVis* v = s.objects[i];
    if (int rc = ipSelectUndoSaveDelete(select, v, pageIndex, label, 1)) return rc;
    // Without its clip path the whole group may look different, so the group's box is added
    // instead of the path's, measured before the path is removed.
    if (ipVisIsClipPath(v) && v->parent) {
      ipGroupUpdateQuad(v->parent);
      ipRectAddBox(&area, &v->parent->bbox);
    } else {
      ipRectAddBox(&area, &v->bbox);
    }
    ipFormMarkModified(v);
    ipPageRemoveVisObject(s.page, v);
  }
  if (out) {
    // The area is cut to the crop box, and is empty when it lies wholly outside.
    KVORect crop, cut;
    ipPageGetCropBox(s.page, &crop);
    *out = kvoRectIntersection(&cut, &area, &crop) ? cut : KVORect{0, 0, 0, 0};
  }
  // The step's error is kept until the end, so the selection is cleared, dropping its hold on
  // removed objects, and the page is brought up to date even when closing fails.
  int rc = closeStep(select);
  ipSelectClear(select);
  ipPageRecomputeLast(s.page);
  ipPageSetModified(s.page);
  return rc;
}

int ipSelectDeleteIChar(IPSelect* select, int32_t pageIndex, const ichar* label, KVORect* out) {
  // The label is passed on as a temporary UTF-8 copy, freed after the deletion; a null label stays
  // null. A failed conversion deletes nothing.
  char* text = label ? istrtoUTF8Alloc(label) : nullptr;
  if (label && !text) return KVO_ERR_MEMORY;
  int rc = ipSelectDelete(select, pageIndex, text, out);
  free(text);
  return rc;
}

int ipSelectSetLayer(IPSelect* select, int32_t pageIndex, IPDict* owner, KVORect* out) {
  Selected s;
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &s.page, &s.objects, &s.count); rc || !s.objects) return rc;
  std::vector<IPVis*> tops;
  // The layer is set on the outermost groups, so one selected member carries its whole group
  // along. Sorting by address brings repeats together for unique, and each group is handled once.
  for (int32_t i = 0; i < s.count; i++) tops.push_back(ipVisGetTopAncestor(s.objects[i]));
  std::sort(tops.begin(), tops.end());
  tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
  if (int rc = ipSelectUndoSaveLayers(select, pageIndex, tops.data(), static_cast<int32_t>(tops.size()))) return rc;
  for (IPVis* v : tops) {
    // The caller's box is not cleared here as in the other edits; the boxes are added to what it
    // holds.
    if (out) ipRectAddBox(out, &v->bbox);
    if (v->type == IP_VIS_GROUP && v->child) ipVisListSetOCOwner(v->child, owner);
    // The dictionary is kept by pointer, not copied, so it has to outlive the objects that name
    // it.
    v->layer = owner;
    ipFormMarkModified(v);
  }
  ipPageSetModified(s.page);
  return 0;
}

// ---- placing pasted objects ----

namespace {

// Loose text objects are selected as well: the switch that keeps them out while galleys are
// edited is not part of this engine yet.
int selectPasted(IPSelect* select, IPPage* page, IPVis* first, IPVis* stop) {
  // Walks the siblings from first up to, but not including, stop; a null stop means the end of the
  // list.
  for (IPVis* v = first; v && v != stop; v = v->next) {
    // A clip group is not selected itself; its members are, through nested clip groups as well.
    // Other groups are selected as a whole.
    if (v->type == IP_VIS_GROUP && v->groupKind == IP_GROUP_CLIP) {
      if (int rc = selectPasted(select, page, v->child, nullptr)) return rc;
      continue;
    }
    if (v->skipRender || ipVisIsLocked(v) || ipVisIsHidden(page, v) || ipVisIsGuideLine(v) || !ipVisIsSelectable(v))
      continue;
    if (v->type == IP_VIS_PATH && v->paint == IP_PATH_NO_PAINT) continue;
    // ipSelectToggle would take an object that is already selected out again.
    if (ipSelectIsSelected(select, v)) continue;
    if (int rc = ipSelectToggle(select, v, page)) return rc;
  }
  return 0;
}

}  // namespace

int ipSelectPlacePasted(IPSelect* select, IPPage* page, IPVis* after, IPVis* stop, int place, const KVORect* target,
                        KVORect* out, int centre, IPPage* source) {
  if (!select || !page) return KVO_ERR_MISSING_ARGS;
  ipSelectClear(select);
  // The pasted run begins after the object named, or at the start of the page when that is null.
  // With place off, the run is only selected and out is left alone.
  IPVis* first = after ? after->next : page->first;
  if (int rc = selectPasted(select, page, first, stop)) return rc;
  if (!place || !first) return 0;
  KVORect crop;
  ipPageGetCropBox(page, &crop);
  crop = ipRectNormalised(crop);
  KVORect box{};
  IPVis* last = nullptr;
  // The box is measured over a range that includes its last object, whereas stop is the first
  // object beyond the run.
  for (IPVis* v = first; v && v != stop; v = v->next) last = v;
  ipPageGetVisibleBBox(page, first, last, &box, nullptr, 0, 1);
  KVORect moved = box;
  int rc;
  if (centre) {
    rc = ipSelectCentrePasted(select, page, &box, target, &moved);
  } else {
    // Without a source page, this page's own crop box is used as the source's.
    KVORect srcCrop = crop;
    if (source) {
      ipPageGetCropBox(source, &srcCrop);
      srcCrop = ipRectNormalised(srcCrop);
    }
    rc = ipSelectPlacePastedLikeSource(select, page, &box, &srcCrop, &moved);
  }
  if (rc) return rc;
  if (out) *out = moved;
  KVORect meet;
  // Being wholly inside is tested separately, so such a box passes without the intersection. A box
  // partly outside passes too; only one that does not meet the crop box gives 70, with the objects
  // already moved and out filled.
  bool inside = moved.left >= crop.left && moved.right <= crop.right && moved.bottom >= crop.bottom &&
                moved.top <= crop.top;
  if (!inside && !kvoRectIntersection(&meet, &moved, &crop)) return 70;
  return 0;
}
