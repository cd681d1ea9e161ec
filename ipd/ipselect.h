// The object selection of a document and its undo stack: selecting the objects of a page that
// lie in rectangles, scaling and deleting the selection as one undo step, and the undo records
// that object deletions, glyph removals and text-layout edits leave. The selection record is
// IPSelect (ipd/ippagesvc.h), one per document, used by the thread working on that document.
// Objects are visual objects of a page's display list (ipd/ipvis.h); page indexes are 0-based.
// Functions accept a null selection and then do nothing and return 0.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct IPSelect;
struct IPVis;
struct tline;

// Undo record kinds of the text layout kept on the same stack.
constexpr int32_t IP_TLUNDO_DELETE_OBJECT = 32778;

// Empties the selection (the undo stack stays). 0.
int ipSelectClear(IPSelect* select);
// Adds the selectable objects of the page that lie inside the rectangle. 0 or the error.
int ipSelectRect(IPSelect* select, int32_t pageIndex, const KVORect* rect);
// Adds the selectable objects of the page inside any of the rectangles. 0 or the error.
int ipSelectObjectsInRects(void* unused, int32_t pageIndex, IPSelect* select, const KVORect* rects,
                           int32_t count);
// Number of selected objects.
int32_t ipSelectCount(const IPSelect* select);
// Scales the selected objects of the page about the anchor by (sx, sy); the union of their new
// boxes goes to out when given; one undo step "scale" when undo is set. 0 or the error.
int ipSelectScale(IPSelect* select, const KVOPoint* anchor, double sx, double sy, KVORect* out,
                  int32_t pageIndex, int undo);
// Deletes the selected objects of the page as one undo step under the label; the union of their
// boxes goes to out when given. 0 or the error.
int ipSelectDeleteAsStep(IPSelect* select, int32_t pageIndex, const char* label, KVORect* out);
// Suspends (1) or resumes (0) undo recording; suspensions nest.
void ipSelectUndoSuspend(IPSelect* select, int suspend);
// Opens and closes an undo step: records saved in between undo together. 0 or the error.
int ipSelectUndoBegin(IPSelect* select, const char* label);
int ipSelectUndoEnd(IPSelect* select);
// Saves the record that undoes removing the object from its page. 0 or the error.
int ipSelectUndoSaveDelete(IPSelect* select, IPVis* object, int32_t pageIndex, const char* label, int flag);
// Saves the record that undoes removing a glyph object from a text line. 0 or the error.
int ipSelectUndoSaveChar(IPSelect* select, IPVis* glyph, int32_t pageIndex, const char* label, int flag,
                         tline* line);
// Saves a text-layout undo record of the kind for the object. 0 or the error.
int ipTLUndoSave(IPSelect* select, IPVis* object, int32_t a, int32_t b, int32_t kind, int32_t pageIndex);
// Number of undo steps on the stack.
int32_t ipSelectUndoCount(const IPSelect* select);
