// Simple page drawings: lines, rectangles, ellipses and polygons as single path objects of a
// page, painted with the colours and line width of a graphics state or given explicitly, and
// recorded as one named undo step of the document's selection when kept on the page. Points
// and rectangles are in page space (the page's unrotated user space). The page must be parsed
// (its display list read); it is marked modified.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct IPPage;
struct IPVis;
struct IPGState;
struct IPColour;

// What happens to a new shape: kept at the end of the page's top-level list (with the undo
// step when a label is given), returned detached (for the caller to place; nothing recorded),
// or kept without an undo step.
constexpr int IP_SHAPE_DETACHED = 0;
constexpr int IP_SHAPE_KEEP = 1;
constexpr int IP_SHAPE_KEEP_NO_UNDO = 2;

// Paint rule: a shape other than a line with a fill colour is filled (and stroked when it has a
// stroke colour, even-odd rule); a line, or a shape with only a stroke colour, is stroked (a
// stroke colour without a kind becomes black); without any colour a line is stroked and any
// other shape filled in black. gstate (or null) gives the colours and the line width; an
// explicit stroke colour replaces its stroke colour and brings `width`; an explicit fill
// colour replaces its fill colour.

// A line from points[0] to points[1] (undo step "add line"); null when the points are equal
// within 0.0005 or the path cannot be made (the error recorded).
IPVis* ipPageAddLine(IPPage* page, const KVOPoint* points, const IPGState* gstate, int add, const IPColour* stroke,
                     const IPColour* fill, float width);
// A closed rectangle path (undo step named by the caller; none for a null name); null for an
// empty rectangle.
IPVis* ipPageAddRectangle(IPPage* page, const KVORect* rect, const IPGState* gstate, const char* name, int add,
                          const IPColour* stroke, const IPColour* fill, float width);
// The ellipse inscribed in the normalised rectangle: a start point and four curves, closed
// (undo step "add ellipse"); null for an empty rectangle.
IPVis* ipPageAddEllipse(IPPage* page, const KVORect* rect, const IPGState* gstate, int add, const IPColour* stroke,
                        const IPColour* fill, float width);

// A polygon or polyline through points (undo step "add polygon").
struct IPPolygonRequest {
  const KVOPoint* points;
  int32_t count;
  KVORect* bbox;          // receives the path's box when not null
  IPVis* replace;         // a preview object to take off the page first, or null
  const IPGState* gstate;
  int add;
  const IPColour* stroke;
  const IPColour* fill;
  float width;
  int closed;
  int smooth;
};
// Null for fewer than two points or when the path cannot be made.
IPVis* ipPageAddPolygon(IPPage* page, const IPPolygonRequest* request);

// A temporary outline while the user drags: the previous one (when given) is taken off the
// page; the new stroked polyline is appended to the page's list (no undo step). Null with 42
// "NULL pointer to vis" when it cannot be made.
IPVis* ipPagePreviewPolyline(IPPage* page, const KVOPoint* points, int32_t count, KVORect* bbox, IPVis* previous,
                             const IPGState* gstate);
// A detached line of width 1 linked after `after` (after->next = line, line->prev = after), for
// building chains of lines; null as ipPageAddLine.
IPVis* ipPageMakeLineAfter(IPPage* page, IPVis* after, const KVOPoint* points, const IPColour* stroke,
                           const IPColour* fill);
// A white filled rectangle without stroke or line width, kept on the page without an undo step.
// 0 (also for an empty rectangle) or the error code.
int ipPageAddWhiteRect(IPPage* page, const KVORect* rect);
