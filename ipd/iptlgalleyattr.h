// Galley attributes in page content: while a page's content is written, each galley's
// attribute dictionary goes before its first written text object as a private marked-content
// point ("/KestuObject <<...>> DP" on a line of its own), the page's galley ID array (GIDArray)
// lists the galleys written (a negative entry: a galley written at the end because none of its
// text was), and on reading, galleys listed negative are re-created empty. Writers append to
// a std::string. Nothing here records an error: missing pages, galleys or dictionaries do
// nothing (0). One thread per page.
#pragma once
#include <cstdint>
#include <string>

struct IPArray;
struct IPPage;
struct IPVis;
struct galley;

// Writes the galley's point (refreshing Quad, VAlign, TS and the chain links first): 1 when
// written, 0 for null arguments, a deleted galley or no dictionary.
int ipTLGalleyWriteAttributes(std::string* out, IPPage* page, galley* gal);
// Before a text object: the enclosing galley's point unless it was the last written; 0 and
// the last-written galley cleared outside any galley.
int ipTLWriteAttributesForObject(std::string* out, IPPage* page, IPVis* obj);
// At the end of the page: every galley with lines not yet listed is written and listed as -ID.
int ipTLWriteRemainingGalleys(std::string* out, IPPage* page);
// The galley enclosing the object holds a char that is not a marker, or a tab.
int ipTLGalleyHasText(IPPage* page, IPVis* obj);
// Appends the ID unless the array is missing or holds ID or -ID.
void ipPageGIDArrayAdd(IPPage* page, int32_t id);
// Index of the first integer entry equal to ID or -ID; -1 when none.
int32_t ipPageGIDArrayFind(const IPArray* array, int32_t id);
// A galley of the page's list has ID |id|.
int ipPageHasGalleyID(IPPage* page, int32_t id);
// Galleys listed negative in a trusted page's GIDArray and missing are re-created empty.
int ipPageRecreateEmptyGalleys(IPPage* page);
// Starts (fresh array, nothing written yet) and ends a page write; the end stores GIDArray in
// the page dictionary when galleys were written.
void ipTLPageWriteBegin(IPPage* page);
int ipTLPageWriteEnd(IPPage* page);
