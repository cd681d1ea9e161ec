// Display-list path objects, done to the least that guides, margins and the grid rely on until
// the page-content code (which owns the display list and every kind of visual object) exists:
// a path object with its points, paint kind, line width, stroke colour, guide flags, layer and
// lock, linked into a page's top-level list (or made detached), unlinked, and measured. The
// objects live in the page's object arena (or the arena installed for the grid) and die with
// it. Functions accept null objects and then do nothing or answer 0. One thread per page.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"
#include "ipd/ipservices.h"

struct IPPage;
struct IPDict;
struct IPArray;

// Visual object kinds of this stand-in.
constexpr uint8_t IP_VIS_PATH = 2;
// Paint kinds of paths (the page-content code keeps the full list).
constexpr uint8_t IP_PAINT_STROKE = 1;
constexpr uint8_t IP_PAINT_NONE = 10;

struct IPVis {
  uint8_t type;
  uint8_t locked;
  uint8_t hidden;
  uint8_t guideFlags;  // 0x10 vertical guide, 0x20 horizontal guide, 0x38 margin line, bit 1 user
  uint8_t paint;
  IPVis* next;
  IPVis* prev;
  IPDict* layer;       // optional-content group the object belongs to, or null
  KVOQuad quad;
  KVORect bbox;
  float lineWidth;
  IPColour fill;
  IPColour stroke;
  KVOPoint* points;
  int32_t pointCount;
  IPArray* guideArray;  // the X or Y array a user guide is tied to
  int32_t guideIndex;   // its element there
};

// A path of the points (copied into the page's object arena) with the page's current line
// width and colours; appended to the page's list unless detached. Null on failure (error 4).
IPVis* ipPathCreate(IPPage* page, int detached, const KVOPoint* points, int32_t count, uint8_t paint);
IPVis* ipVisGetNext(const IPVis* vis);
IPVis* ipVisGetPrev(const IPVis* vis);
// Takes the object out of the page's top-level list; returns the object before it.
IPVis* ipVisUnlink(IPPage* page, IPVis* vis);
// Recomputes the object's quad and bounding box from its points (with half the line width);
// the quad is also written to out when given.
void ipVisUpdateBounds(KVOQuad* out, IPVis* vis);
void ipVisGetBBox(const IPVis* vis, KVORect* out);
uint8_t ipVisGetType(const IPVis* vis);
int ipVisIsLocked(const IPVis* vis);
// The guide flags of a path; 0 for other objects.
uint8_t ipPathGetGuideFlags(const IPVis* vis);
// Whether all three guide bits (0x38) are set.
int ipVisIsGuideLine(const IPVis* vis);
// Number of top-level objects of a list starting at first (tests and diagnostics).
int32_t ipVisCountList(const IPVis* first);
