// Geometric edits and arrangement of the object selection (ipd/ipselect.h): moving, stretching,
// scaling, rotating, skewing, aligning and distributing the selected objects; the drawing
// order (forward, backward, front, back); making, releasing and editing clipping masks;
// deleting; moving to another layer; and the inverse transform undo applies. Every edit that
// changes objects is one named undo step with one entry per object. All take the selection
// and the 0-based page number; an empty selection (or one on another page) does nothing and
// gives 0. A failing undo entry or transform ends the operation with its code and leaves the
// step open (the objects already changed stay changed). One thread per document.
#pragma once
#include <cstdint>

#include "global/ichar.h"
#include "global/kvoGeom.h"
#include "global/kvoQuad.h"
#include "ipd/ipmatrix.h"

struct IPSelect;
struct IPPage;
struct IPVis;
struct IPDict;

// Alignment codes: bottom, centre left to right, left, middle top to bottom, right, top.
constexpr uint8_t IP_ALIGN_BOTTOM = 'B';
constexpr uint8_t IP_ALIGN_CENTRE = 'C';
constexpr uint8_t IP_ALIGN_LEFT = 'L';
constexpr uint8_t IP_ALIGN_MIDDLE = 'M';
constexpr uint8_t IP_ALIGN_RIGHT = 'R';
constexpr uint8_t IP_ALIGN_TOP = 'T';
// Distribution kinds.
constexpr int32_t IP_DISTRIBUTE_HORIZONTAL = 1;
constexpr int32_t IP_DISTRIBUTE_VERTICAL = 2;

// ---- transforms ----
// Translation by the offset as the step "move" (type 1 entries). 0 or the error.
int ipSelectMove(IPSelect* select, float dx, float dy, int32_t pageIndex);
// ipSelectMove by the difference of the rectangles' left and bottom edges.
int ipSelectMoveByRects(const KVORect* oldRect, IPSelect* select, const KVORect* newRect, int32_t pageIndex);
// Selects what was pasted: the objects after `after` (from the page's first object when null)
// up to stop (not included; null: to the end), clip groups entered, skip-rendered, locked,
// hidden, guide, unselectable and unpainted paths passed over, loose texts only while galley
// editing is off. With place their visible box is moved: centred in the target cut to the crop
// box (centre set), else at the source page's offset from its crop box (source null: this
// page's). out gets the moved box. 0, 70 when it lies wholly outside the crop box, or the error.
int ipSelectPlacePasted(IPSelect* select, IPPage* page, IPVis* after, IPVis* stop, int place, const KVORect* target,
                        KVORect* out, int centre, IPPage* source);
// The step "move": one type 1 entry (value 1.0) per object, the matrix applied to each.
int ipSelectTransformAll(IPSelect* select, const IPMatrix* matrix, int32_t pageIndex);
// The drag of a selection handle with the anchor fixed: the factors of the new quad over the
// old one in the old quad's own axes, negated where the drag crossed the anchor's opposite edge
// (a mirror image). With record, the step "scale" with type 2 entries (content set) or type 3.
// 14 "stretchfrom variable not valid" for an anchor neither at a corner nor on an edge of the
// new quad.
int ipSelectStretch(IPSelect* select, const KVOPoint* anchor, const KVOQuad* oldQuad, const KVOQuad* newQuad,
                    int32_t pageIndex, int record, int content);
// Scaling by the factors about the anchor in the selection's own axes (its rotation and skew
// taken out first and put back after), the centre point being their pivot. With record, the
// step "scale" with type 2 entries; the line scale is the factor nearer to 1 (the vertical one
// on a tie).
int ipSelectScale(IPSelect* select, const KVOPoint* anchor, double sx, double sy, const KVOPoint* centre,
                  int32_t pageIndex, int record);
// Rotation about the centre (counter-clockwise for positive radians) as the step "rotate".
int ipSelectRotate(IPSelect* select, const KVOPoint* centre, double radians, int32_t pageIndex);
// A horizontal skew about the centre by the angle that replaces the selection's own skew, as
// the step "skew".
int ipSelectSkew(IPSelect* select, const KVOPoint* centre, double radians, int32_t pageIndex);
// The step "reposition line": each selected straight line gets the new end points (type 59
// entries). 26 when a selected object is not a line of two points.
int ipSelectRepositionLine(IPSelect* select, const KVOPoint* oldStart, const KVOPoint* oldEnd,
                           const KVOPoint* newStart, const KVOPoint* newEnd, int32_t pageIndex);
// Aligns each selected object's box on the reference rectangle (the crop box when one object
// is selected) by the code (IP_ALIGN_*), remapped for the page's rotation; the step "align".
int ipSelectAlign(IPSelect* select, const KVORect* reference, int32_t pageIndex, uint8_t code);
// Equal gaps between three or more objects, the outer two staying (IP_DISTRIBUTE_*); the step
// "distribute". Nothing with fewer than three.
int ipSelectDistribute(IPSelect* select, int32_t pageIndex, int32_t kind);
// Reverses a transform entry: the inverse of its matrix (the identity when it has none), the
// line scale 1 / value (a value within 5e-4 of 0 counts as 1). 0 or the transform's error.
int ipSelectUndoTransform(IPPage* page, IPVis* object, int type, const IPMatrix* matrix, float value);

// ---- drawing order ----
// Sorts the array into the page's drawing order; objects not on the page (and nulls) go last.
// 0, or 4 when the order cannot be built.
int ipSelectSortByDrawingOrder(IPPage* page, IPVis** objects, int32_t count);
// One place forward (from the last object, those not clipped by another selected clip path)
// or backward (from the first, those not clipped by the last clip path sent back), each as
// one step; out (when given) grows by what moved.
int ipSelectBringForward(IPSelect* select, int32_t pageIndex, KVORect* out);
int ipSelectSendBackward(IPSelect* select, int32_t pageIndex, KVORect* out);
// Moves the selected objects of the page, in drawing order and keeping the clip groups of
// selected clip paths, to the end (front) or the start (back) of the page's list as the undo
// step "bring to front" or "send to back": a deletion entry per object, a paste entry for the
// moved run. out (when given) receives the union of the boxes of the outermost groups holding
// the objects. Nothing happens (0) without a selection on that page. 0 or the error (the step
// stays open).
int ipSelectBringToFront(IPSelect* select, int32_t pageIndex, KVORect* out);
int ipSelectSendToBack(IPSelect* select, int32_t pageIndex, KVORect* out);
// The arrangement inside a step the caller has opened (grouping brings the selection to the
// front first): front 1 or 0 for the back.
int ipSelectArrange(IPSelect* select, int32_t pageIndex, KVORect* out, int front);

// ---- clipping masks ----
// The path drawn last clips the other selected objects: "convert to clipping mask". 26 when
// no selected object is a path.
int ipSelectMakeClip(IPSelect* select, int32_t pageIndex, KVORect* out);
// Each selected clip path's group is dissolved and the path becomes a thin black stroke:
// "convert from clipping mask". 26 when no selected object is a clip path.
int ipSelectReleaseClip(IPSelect* select, int32_t pageIndex, KVORect* out);
// Takes each selected object out of the clip groups clipping it: "remove from clipping mask".
int ipSelectRemoveFromClip(IPSelect* select, int32_t pageIndex, KVORect* out);
// Moves one object (or group) into the clip group of the selected clip path: "add to clipping
// mask". 42 with more than two objects selected or a clip path that clips something to add.
int ipSelectAddToClip(IPSelect* select, int32_t pageIndex);

// ---- deletion and layers ----
// Deletes the selected objects of the page as one undo step under the label (a deletion entry
// each, reselect set); out receives the union of their boxes (a clip path's by its group) cut
// to the crop box; the selection is cleared. 0 when done or with nothing selected; the error
// when an entry cannot be recorded.
int ipSelectDelete(IPSelect* select, int32_t pageIndex, const char* label, KVORect* out);
// ipSelectDelete with a 16-bit label (4 when it does not convert to UTF-8).
int ipSelectDeleteIChar(IPSelect* select, int32_t pageIndex, const ichar* label, KVORect* out);
// The outermost objects of the selection and all their descendants move to the
// optional-content owner (null: none), recorded as one layer entry (type 25); out (when given)
// grows by their boxes.
int ipSelectSetLayer(IPSelect* select, int32_t pageIndex, IPDict* owner, KVORect* out);
