// Guides, page margins and the document grid: layout aids shown on screen and never printed.
// Guide positions live in the page's KestuGuides resources (X, XLayers, Y, YLayers; a position
// of 0 is an empty slot), margins in the page's Margins array (insets from the CropBox), and
// the grid settings and the show/snap switches in the document record (mirrored in the private
// catalogue dictionary). The lines are path objects in the page's display list (guides and
// the margin rectangle) or in the page's grid list, marked by guide flags. Moves snap to
// guides, margins and the grid. Grid values that cannot make a grid are refused, and a grid
// never has more than IP_GRID_MAX_LINES lines, so no value can hang the builder. Page
// functions accept a null page. One thread per document; no locks.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"

struct IPDoc;
struct IPPage;
struct IPDict;
struct IPVis;
struct IPObj;

constexpr float IP_GRID_DEFAULT_SPACING = 72.0f;
constexpr int32_t IP_GRID_DEFAULT_DIVISIONS = 8;
// Lines one page's grid may hold. A letter page with the default grid has about 160; the bound
// keeps a tiny spacing or a huge CropBox from filling memory and time.
constexpr int32_t IP_GRID_MAX_LINES = 20000;

// Guide flags of path objects.
constexpr uint8_t IP_GUIDE_USER = 0x01;
constexpr uint8_t IP_GUIDE_VERTICAL = 0x10;
constexpr uint8_t IP_GUIDE_HORIZONTAL = 0x20;
constexpr uint8_t IP_GUIDE_MARGIN = 0x38;

// Indexes of the page's guide arrays.
enum IPGuideArray { IP_GUIDES_X = 0, IP_GUIDES_XLAYERS = 1, IP_GUIDES_Y = 2, IP_GUIDES_YLAYERS = 3 };

// ---- grid values ----
// A spacing makes a grid when it is a finite number above 0.
bool ipGridSpacingValid(float spacing);
// A division count makes a grid when it is at least 1.
bool ipGridDivisionsValid(int32_t divisions);
// One grid line: at y (horizontal) or x (vertical), major or minor.
typedef void (*IPGridLineFn)(bool horizontal, bool major, float position, void* userData);
// Calls fn for each line of the grid of spacing and divisions over the box, in building order
// (minor horizontal, minor vertical, major horizontal, major vertical), at most
// IP_GRID_MAX_LINES lines; returns the number of lines. Invalid values give 0 lines.
int32_t ipGridForEachLine(const KVORect* box, float spacing, int32_t divisions, IPGridLineFn fn, void* userData);

// ---- guides ----
// Takes the four arrays from the page's KestuGuides resources or makes them empty.
void ipPageLoadGuides(IPPage* page);
// Puts the arrays back under KestuGuides (an array only when the entry exists or the array is
// not empty); nothing while saving as final. 0 or the error code.
int ipPageStoreGuides(IPPage* page);
// Removes every guide: empties the arrays and takes the guide lines out of the list.
void ipPageClearGuides(IPPage* page);
// The page draws no margin rectangle from now on.
void ipPageSuppressMargins(IPPage* page);
// Makes the guide lines and the margin rectangle in the page's display list (only while the
// engine's placement checks are on).
void ipPageDrawGuides(IPPage* page);
// Adds a guide at the position along the view's horizontal (vertical guide) or vertical
// (horizontal guide) axis; on a page turned by 90 or 270 degrees it is stored on the other
// axis. The page is marked modified.
void ipPageAddVerticalGuide(IPPage* page, float position);
void ipPageAddHorizontalGuide(IPPage* page, float position);
// Ties a user guide line to a layer (null unties it).
void ipPageSetGuideLayer(IPPage* page, IPVis* line, const IPObj* entry, IPDict* layer);
// Stretches a guide line over the CropBox.
void ipPageFitGuide(IPPage* page, IPVis* line);

// ---- margins ----
// The Margins insets as {top, left, bottom, right} (Margins [0 0 0 0] written first when the
// page has none). 1 when read, 0 (zeros) when the array is unusable.
int ipPageGetMargins(IPPage* page, KVORect* insets);
// Writes the insets into Margins and refreshes the guides.
void ipPageSetMargins(IPPage* page, const KVORect* insets);
// The CropBox inset by the margins; an inverted pair of edges takes the CropBox's.
void ipPageGetMarginRect(IPPage* page, KVORect* out);
// Insets in the displayed orientation (the page-margins and crop dialogs).
void ipPageGetViewMargins(IPPage* page, KVORect* insets);
void ipPageSetViewMargins(IPPage* page, const KVORect* insets);
void ipPageGetViewCropInsets(IPPage* page, KVORect* insets);
// The distances, as the page is shown, of a rectangle (page space) from the MediaBox's edges
// (zeros without a page or rectangle; a rectangle reaching past an edge gives 0 there).
void ipPageRectToMargins(IPPage* page, const KVORect* rect, KVORect* insets);
// Sets the CropBox to the turned MediaBox inset by the values, turned back.
int ipPageSetCropFromInsets(IPPage* page, const KVORect* insets);

// ---- grid and refreshing ----
void ipPageBuildGrid(IPPage* page);
void ipPageClearGrid(IPPage* page);
// After a box or margin change: grid rebuilt (when shown), guides refitted, margins redrawn.
void ipPageRefreshGuides(IPPage* page);
// After a rotation change: grid rebuilt (when shown), guide and margin lines redrawn.
void ipPageResetGuides(IPPage* page);

// ---- snapping ----
// Moves the point (in the displayed orientation) to a guide, margin or grid line within the
// engine's draw scale; 1 when it moved.
int ipPageSnapPoint(IPPage* page, KVOPoint* point);
int ipDocSnapPoint(IPDoc* doc, int32_t pageIndex, KVOPoint* point);
// Snaps the corners (top-right, bottom-left, bottom-right, top-left), moving the whole quad by
// each snapped corner's offset.
void ipPageSnapQuad(IPPage* page, KVOQuad* quad);

// ---- document switches ----
int ipDocGetShowGuides(IPDoc* doc);
void ipDocSetShowGuides(IPDoc* doc, int on);
int ipDocGetSnapToGrid(IPDoc* doc);
void ipDocSetSnapToGrid(IPDoc* doc, int on);
int ipDocGetShowGrid(IPDoc* doc);
// A change clears the grid of every loaded page and, when switching on, builds it again.
void ipDocSetShowGrid(IPDoc* doc, int on);
// The spacing (72 without a document) and divisions (8).
float ipDocGetGrid(IPDoc* doc, int32_t* divisions);
// Values that cannot make a grid are ignored (the current one stays).
void ipDocSetGrid(IPDoc* doc, float spacing, int32_t divisions);
