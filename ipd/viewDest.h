// View destinations: the page, fit and point or rectangle that a bookmark, a link annotation,
// a GoTo action or a document's open action asks the view to show, resolved from explicit
// destination arrays, named destinations (the Catalog's Dests dictionary for names, the
// Names/Dests tree for strings) and GoTo actions. The caller owns the ViewDest record; the
// functions fill it in step by step and leave what was filled when they fail. Errors: 3 for
// missing named destinations and invalid arguments, 14 for malformed destinations and
// unsupported actions, all messages translated. Per thread: no locks.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "ipd/ipfobject.h"

struct IPDoc;
struct IPDict;
struct IPArray;

// Fit codes of ViewDest.fit.
constexpr uint8_t VIEWDEST_FIT_OTHER = 1;  // Fit, FitV, FitB, FitBV and unknown names
constexpr uint8_t VIEWDEST_FIT_XYZ = 2;
constexpr uint8_t VIEWDEST_FIT_R = 3;
constexpr uint8_t VIEWDEST_FIT_BH = 4;
constexpr uint8_t VIEWDEST_FIT_H = 5;

// ViewDest.kind once a destination inside the document has been resolved.
constexpr uint8_t VIEWDEST_KIND_RESOLVED = 2;
// ViewDest.pageIndex when the destination's page is not one of the document's pages.
constexpr uint16_t VIEWDEST_PAGE_UNKNOWN = 0xFFFF;

// Destinations whose page dictionaries carry further actions are followed at most this many
// steps, so a page whose action leads back to itself cannot recurse without end.
constexpr int VIEWDEST_MAX_HOPS = 16;

struct ViewDest {
  uint8_t kind;        // VIEWDEST_KIND_RESOLVED after a successful resolution
  uint8_t fit;         // VIEWDEST_FIT_*
  uint16_t pageIndex;  // 0-based page index; VIEWDEST_PAGE_UNKNOWN; 0 when no page is named
  IPObj page;          // the target page's dictionary value; null when no page is named
  KVORect target;      // {top, left, bottom, right} in PDF user space
  float zoom;          // XYZ zoom; 0 when absent or for other fits
};

// Clears the record, sets the target's top and left to -1, requires a Subtype name (14
// "Subtype missing from annot dict") and resolves the annotation's destination.
int viewDestFromAnnot(IPDoc* doc, IPDict* annot, ViewDest* dest);
// The destination of a bookmark or link: Dest, else D, else the action A. 0 or the code.
int viewDestFromDict(IPDoc* doc, IPDict* dict, ViewDest* dest);
// A GoTo action; other action types give 14 "Cannot deal with '%s' action". 0 or 14.
int viewDestFromAction(IPDoc* doc, IPDict* action, ViewDest* dest);
// An explicit destination [page fit numbers...]. 0, 3 or 14.
int viewDestFromArray(IPDoc* doc, IPArray* array, ViewDest* dest);
// A named destination: a string looks in the Names/Dests tree, a name in the Catalog's Dests
// dictionary. 0, 3 or 14.
int viewDestFromName(IPDoc* doc, const IPObj* name, ViewDest* dest);
// Stores item index of the array in *out when it is an integer or a real; otherwise (absent,
// null, another type) leaves *out as it was.
void viewDestGetNumber(IPArray* array, int32_t index, float* out);
