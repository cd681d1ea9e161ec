// Object transforms: a matrix applied to display-list objects as the content writer will
// write them (path nodes, text matrices and glyph positions, image matrices, group and form
// matrices), with their quads and boxes recomputed.
#pragma once
#include "ipd/ipmatrix.h"

struct IPPage;
struct IPVis;

// Applies m to the object (a group with its children). Locked objects and marked-content
// objects are left alone. lineScale multiplies the stroke width of texts. 0, or 3 "Invalid
// path op" for a node kind a path cannot carry, or the first error of a group's children. The
// page (may be null) is marked modified.
int ipVisTransform(IPPage* page, IPVis* vis, float lineScale, const IPMatrix* m);
// ipVisTransform on first and the objects after it in its list, up to (not including) stop.
int ipVisListTransform(IPPage* page, IPVis* first, IPVis* stop, float lineScale, const IPMatrix* m);
// The group case: its matrices, then every child (locked children stay), then its quad.
int ipGroupTransform(IPPage* page, IPVis* group, float lineScale, const IPMatrix* m);
