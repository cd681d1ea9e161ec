// Shading bands: an axial shading drawn as a run of plain paths, each painted with one colour
// of the shading (vertical or horizontal rectangles, or diagonal stroked lines closed by a
// quadrilateral), linked into the page's list after an anchor object or written over the
// bands an earlier pass made; the shape builders for them (rectangle, circle, line,
// quadrilateral); a thick straight line stroked with a shading turned into a rectangle; and
// the per-page choice between coarse (5) and fine (40) bands.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct IPColour;
struct IPPage;
struct IPT2P;
struct IPVis;

// Bands a run is made of now: 5 with coarse shading or outline preview on, else 40.
int32_t ipShadeBandCount(void);

// Band runs over the area (vertical bands may widen it) for the painted object: new bands go
// directly after the anchor, or with reuse the objects before the anchor are written over.
// The first band's colour becomes the painted object's fill colour and the current colour.
// 0 or the first evaluation error.
int ipShadeBandsVertical(IPPage* page, IPT2P* t2p, IPVis* painted, IPColour* current, KVORect* area, IPVis* anchor,
                         int reuse);
int ipShadeBandsHorizontal(IPPage* page, IPT2P* t2p, IPVis* painted, IPColour* current, KVORect* area,
                           IPVis* anchor, int reuse);
int ipShadeBandsDiagonal(IPPage* page, IPT2P* t2p, IPVis* painted, IPColour* current, KVORect* area, IPVis* anchor,
                         int reuse);

// Shape builders: a new path in the page's object arena, or with reuse the given object
// written over. Null when memory is short or nothing can be written over.
// A filled rectangle between the two x and the two y values, its far corner 4 units out.
IPVis* ipPathMakeRect(IPPage* page, const IPColour* colour, float x1, float x2, float y1, float y2, int reuse,
                      IPVis* obj);
// A filled circle, bounds computed.
IPVis* ipPathMakeCircle(IPPage* page, const IPColour* colour, float cx, float cy, float radius, int reuse, IPVis* obj);
// A line from a to b stroked L / N + 2 wide.
IPVis* ipPathMakeLine(IPPage* page, const KVOPoint* a, const KVOPoint* b, float axisLength, const IPColour* colour,
                      int reuse, IPVis* obj);
// A filled and stroked quadrilateral a b c d, stroked L / N + 2 wide.
IPVis* ipPathMakeQuad(IPPage* page, const KVOPoint* a, const KVOPoint* b, const KVOPoint* c, const KVOPoint* d,
                      float axisLength, const IPColour* colour, int reuse, IPVis* obj);
// Recomputes the path's box and quad; returns it.
IPVis* ipPathUpdateBounds(IPVis* path);
// The ends of the line y = slope x + intercept within the rectangle: out[0..3] = first x, y,
// second x, y.
void ipShadeClipLineToRect(float* out, const KVORect* rect, float slope, float intercept);
// Grows the rectangle by L / N + 2 on every side.
void ipShadeGrowArea(KVORect* rect, float axisLength);
// A horizontal or vertical line stroked (not with round caps) becomes a filled rectangle in the
// line's stroke colour, linked in its place (handed back through out). 1 when replaced.
int ipPathStrokeToRect(IPPage* page, IPVis* path, IPVis** out);
// Sets the coarse-shading flag when the page holds more than 100 pattern or shading fills.
void ipPageCheckShadingLoad(IPPage* page);
