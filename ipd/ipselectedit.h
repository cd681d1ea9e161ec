// Attribute and structure edits of the object selection (ipd/ipselect.h): grouping,
// ungrouping and line widths, each one named undo step.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct IPSelect;
struct IPPage;
struct IPVis;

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
