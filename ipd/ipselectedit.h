// Attribute and structure edits of the object selection (ipd/ipselect.h): grouping,
// ungrouping and line widths, each one named undo step.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct IPSelect;
struct IPPage;
struct IPVis;
struct IPDoc;
struct IPMatrix;

// Brings the selection to the front and puts the moved run into a new select group that ends
// the page's list, as the step "group selection"; the selection becomes the group. out (when
// given) receives the group's box. 0 (nothing selected on the page: nothing done) or the error.
int ipSelectGroup(IPSelect* select, int32_t pageIndex, KVORect* out);
// Dissolves every selected select group (its members take its place and are selected instead)
// as the step "ungroup selection"; 26 when no selected object is a select group. out (when
// given) receives the union of the members' boxes. 0 or the error.
int ipSelectUngroup(IPSelect* select, int32_t pageIndex, KVORect* out);
// Sets the line width of every painted leaf of the selection (guides left out) as the step
// "change line width": 0; 26 when no leaf is painted; or the error.
int ipSelectSetLineWidth(IPSelect* select, int32_t pageIndex, float width);
// Wraps the run first..last of one list in a new select group that takes its place (no undo).
// The group, or null (error 4; 35 when last does not follow first in its list).
IPVis* ipPageGroupRange(IPPage* page, IPVis* first, IPVis* last);

// ---- paint ----
// Removes the fill (which 1) or the stroke (2) of every selectable leaf as one step ("remove
// fill", "remove stroke"): background paths keep their fill and border paths their stroke; a
// clip painter (a path that clips and paints, or one painted with a pattern or shading) loses
// its fill with the content of its group, which is dissolved. 0 or the error.
int ipSelectRemovePaint(IPSelect* select, int32_t pageIndex, int which);
// ipSelectRemovePaint of the fill when some selected object is paintable (26 otherwise), and
// of the stroke.
int ipSelectRemoveFill(IPSelect* select, int32_t pageIndex);
int ipSelectRemoveStroke(IPSelect* select, int32_t pageIndex);

// ---- hiding and locking ----
// Hides every selectable selected object (groups: all members) as "hide selection"; the
// objects stay selected. 0 or the error.
int ipSelectHide(IPSelect* select, int32_t pageIndex);
// Shows every hidden selectable object of the page (clip groups entered) as "show all". 0, or
// 26 when nothing was hidden.
int ipPageShowAll(IPSelect* select, int32_t pageIndex);
// Locks every selected object (groups: all members) as "lock selection"; the selection is
// cleared. 0 or the error.
int ipSelectLock(IPSelect* select, int32_t pageIndex);
// Unlocks the object (no step; margin lines stay locked, 26), selects it and records it.
int ipSelectUnlockObject(IPSelect* select, IPPage* page, IPVis* object);
// Unlocks every locked object of the page but margin lines as "unlock all"; they become the
// selection. 0, or 26 when nothing was locked.
int ipPageUnlockAll(IPSelect* select, IPPage* page);

// ---- dashes ----
// Sets the dash of every stroked path of the selection (Select, Clip, Form and Arrows groups
// entered) as "add/remove line dash": count 0 removes it, one value d becomes [d d]; an array
// without a non-zero gap is invalid and removes the dash from every path of the operation.
int ipSelectSetDash(IPSelect* select, int32_t pageIndex, const int32_t* values, int32_t count);
// -1 the stroked paths differ; 0 none or no dash; 1 [2 2]; 2 [5 7]; 3 any other dash.
int ipSelectGetDashStyle(IPSelect* select, int32_t pageIndex);
// The dash the stroked paths share, each entry taken to the nearest integer: a new array
// (caller frees) of *count values; null when none, with *same 0 when they differ.
int32_t* ipSelectGetCommonDash(IPSelect* select, int32_t pageIndex, int32_t* count, int* same);
// One comparison step: a stroked path against the array so far (*array null: the path gives
// it, allocated with at least one slot); *same cleared on a difference. Others pass.
void ipVisualCompareDashArray(const IPVis* path, int32_t** array, int32_t* count, int* same);
// Preset 1 [2 2], 2 [5 7]: the values and count 2; null and 0 for another preset.
const int32_t* ipDashPreset(int32_t preset, int32_t* count);

// ---- structure ----
// In the document's selection the slot holding the object takes its parent's parent.
void ipDocSelectReplaceByGrandparent(IPDoc* doc, IPVis* object);
// Appends the matrix to the /Matrix of the pattern of a path filled with a Pattern or Shade
// colour (identity when missing); with record the old matrix is recorded (type 51). 0 or the
// error; 0 and nothing for other objects.
int ipPathConcatPatternMatrix(IPVis* path, const IPMatrix* matrix, int record);
// Sets the arrow heads (each kind -1 keep, 0 none, 1 to 10) of every stroked path of the
// selection on the page (Select, Clip, Form and Arrows groups entered; clip paths passed over),
// one undo step "change line arrows". A path that gets its first arrows group leaves the
// selection and the group joins it. 0, 19 for a kind outside, or the error.
int ipSelectSetArrows(IPSelect* select, int32_t pageIndex, int32_t startKind, int32_t endKind);
