// Object transforms: a matrix applied to display-list objects as the content writer will
// write them (path nodes, text matrices and glyph positions, image matrices, group and form
// matrices), with their quads and boxes recomputed.
#pragma once
#include "ipd/ipmatrix.h"

#include "ipd/ipd.h"

struct IPPage;
struct IPVis;
struct IPSelect;
struct IPPatternCell;
struct KVORect;

// Applies m to the object (a group with its children). Locked objects and marked-content
// objects are left alone. lineScale multiplies the stroke width of texts. 0, or 3 "Invalid
// path op" for a node kind a path cannot carry, or the first error of a group's children. The
// page (may be null) is marked modified.
int ipVisTransform(IPPage* page, IPVis* vis, float lineScale, const IPMatrix* m);
// ipVisTransform on first and the objects after it in its list, up to (not including) stop.
int ipVisListTransform(IPPage* page, IPVis* first, IPVis* stop, float lineScale, const IPMatrix* m);
// The group case: its matrices, then every child (locked children stay), then its quad. A text
// galley goes to the galley hook when one is set.
int ipGroupTransform(IPPage* page, IPVis* group, float lineScale, const IPMatrix* m);
// Clears the structure number and structure record of every text from first up to, not
// including, stop in drawing order.
void ipVisListClearTextStructure(IPVis* first, IPVis* stop);

// ---- transform hooks (per thread; a hook set replaces the transform of its kind) ----
// The setters return the hook they replace (null without an engine context).
IPTransformHook ipGetGalleyTransformHook(void);
IPTransformHook ipSetGalleyTransformHook(IPTransformHook hook);
IPTransformHook ipGetImageTransformHook(void);
IPTransformHook ipSetImageTransformHook(IPTransformHook hook);
IPTransformHook ipGetPathTransformHook(void);
IPTransformHook ipSetPathTransformHook(IPTransformHook hook);
// How a text galley without a hook is transformed: 0 (the default) as a group of its members,
// 1 as a text box with its lines (ipTLGalleyTransform). The setter returns the previous mode.
int ipGetGalleyTransformMode(void);
int ipSetGalleyTransformMode(int mode);

// Marks the lines of every text galley in vis (and, unless onlyThis, in the objects after it in
// its list) for layout again, descending into other groups.
void ipVisListClearGalleyMarks(IPVis* vis, int onlyThis);

// ---- arrangement ----
// "bring forward": obj (a clip path: its clip group) moves right after the next object of its
// list that is selectable, painted and not a guide, or a clip group; without one, right after
// its group; at top level with none, nothing happens. "send backward": obj moves right before
// the first such object met walking back (a clip path met, or a group of which obj is the
// first child, stands for that group). The removal and the insertion are recorded on the
// selection's undo stack (inside the caller's step); area (may be null) grows by obj's box.
// 0 or the undo stack's error.
int ipVisBringForward(IPSelect* select, IPPage* page, IPVis* obj, KVORect* area);
int ipVisSendBackward(IPSelect* select, IPPage* page, IPVis* obj, KVORect* area);

// ---- page accessors ----
// Copies the cell (rectangle and flag word; null clears them) into the page's record and
// stores the flag byte; the getter reads the byte; clearing empties all three.
void ipPageSetPatternCell(const IPPatternCell* cell, IPPage* page, uint8_t flag);
uint8_t ipPageGetPatternFlag(const IPPage* page);
void ipPageClearPatternCell(IPPage* page);
