// Document colour catalogue (swatches): every distinct colour met on text (and on specially
// painted paths) gets an entry with a swatch number; black and red are always present. Built in
// one pass over the first 100 pages, page by page as pages are drawn (the lazy switch), or
// seeded from a saved catalogue form ("KSA_AP") of the document catalog.
#pragma once
#include <cstdint>

#include "ipd/ipcolor.h"

struct IPDoc;
struct IPPage;
struct IPVis;
struct KVOBuffer;
struct IPParseContext;

struct IPColourEntry {
  IPColour* colour;  // owned deep copy without its tint function
  int32_t text;      // 1: met on text, added as a text colour, or black/red; 0: paths only
  int32_t swatch;
};

// Pages the one-pass build visits at most.
constexpr int32_t IP_CATALOGUE_MAX_PAGES = 100;

// The entries (building them first when there are none, with "Building swatches catalogue...");
// null and *count 0 when there is none and none can be built.
IPColourEntry* ipDocGetColourCatalogue(IPDoc* doc, int32_t* count);
// The same with the lazy switch cleared meanwhile, so that a full catalogue is built.
IPColourEntry* ipDocGetColourCatalogueFull(IPDoc* doc, int32_t* count);
// The one-pass builder over pages 0 .. min(count, 100) - 1; an existing catalogue is returned.
// Null while the form-parse switch or the lazy switch is set, on cancel or without entries.
IPColourEntry* ipDocBuildColourCatalogue(IPDoc* doc, int32_t* count, const char* message);
IPColourEntry* ipDocRebuildColourCatalogue(IPDoc* doc, int32_t* count);
int ipDocHasColourCatalogue(const IPDoc* doc);
// Frees every entry's colour, the entries and the per-page flags; the count becomes 0.
void ipDocFreeColourCatalogue(IPDoc* doc);
// One byte per page, 1 when the page's colours are in the catalogue (lazy building). The free
// also serves when the page sequence changes. 0 or 4.
int ipDocCreatePageColourLoadedArray(IPDoc* doc);
void ipDocFreePageColourLoadedArray(IPDoc* doc);
// Lazy building for a page being drawn: 0 or the error.
int ipDocAddPageColours(IPDoc* doc, IPPage* page);
// Adds the colours of the page's display list (from first, or from the page's first object)
// to the entries, numbering new ones from firstSwatch. 0 or the parse error.
int ipPageAddColoursToCatalogue(IPPage* page, IPVis* first, int32_t firstSwatch, KVOBuffer* entries, int32_t* count);
// One entry adder of the walks: Pattern and Shade never, an equal entry only gains the text
// flag, else a copy numbered firstSwatch + count. 0 or 4.
int ipCatalogueAddColour(IPParseContext* ctx, KVOBuffer* entries, int32_t* count, const IPColour* colour, int path,
                         int32_t firstSwatch);
// A colour the editor applied: numbered after the last entry. 0 or the error.
int ipDocAddColourToCatalogue(IPDoc* doc, const IPColour* colour, int path);
// Swatch number: -2 no catalogue, -1 colour not in use, the entry's number, else -2 (without
// fallback) or the first black entry's number (0 when none is black).
int32_t ipDocFindColourSwatch(IPDoc* doc, const IPColour* colour, int fallback);
int32_t ipDocGetColourSwatch(IPDoc* doc, const IPColour* colour);
// The colour of a swatch number (-1: the first entry's colour marked not in use). Whether one
// was given.
int ipDocGetSwatchColour(IPColour* out, IPDoc* doc, int32_t number);
int32_t ipDocGetSwatchEnd(const IPDoc* doc);
// The distinct colours in use, highest kind first, as a heap array (caller frees); null and
// *count 0 when there are none.
IPColour* ipDocLoadColourSpaceArray(IPDoc* doc, int32_t* count);
// Seeds the catalogue from the catalog's "KSA_AP" form (numbers from its "KSA_OFFSET") and
// removes the key. 0 (also when there is nothing to read) or the error.
int ipDocLoadSavedCatalogue(IPDoc* doc);
void ipColourSetBlack(IPColour* colour);
void ipColourSetRed(IPColour* colour);
// Paint kinds 17 and 20-23, or a Pattern or Shade colour.
int ipPathPaintIsSpecial(const IPVis* path, const IPColour* colour);
