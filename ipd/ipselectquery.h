// Object arrays and page searches of the selection (ipd/ipselect.h): the selected leaves,
// outermost objects, galleys and images; which selected objects can be painted; and the page
// searches for redaction and overlapping images. Arrays are new heap arrays the caller frees.
// One thread per document.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct IPSelect;
struct IPPage;
struct IPVis;

// Text objects; paths that are not guides and are filled or stroked; groups holding a painted
// leaf.
int ipVisIsPaintable(const IPVis* vis);
// 1 when some selected object is paintable, 0 when none is (or nothing is selected on the
// page), -1 with the page lookup's error when the selection's page is not loaded.
int ipSelectHasPaintable(IPSelect* select, int32_t pageIndex);
// Every selected object, a group replaced by its non-group descendants, in order; null with
// count 0 when nothing is selected (the error slot cleared) or with error 4.
IPVis** ipSelectGetLeafArray(const IPSelect* select, int32_t* count);
// Each selected object's outermost enclosing group (or itself), without repeats, sorted by
// address; null with count 0 when nothing is selected.
IPVis** ipSelectGetTopObjects(const IPSelect* select, int32_t* count);
// Every text galley group among the selected objects (nested groups searched, not a galley's
// own members); null for none.
IPVis** ipSelectGetGalleyArray(const IPSelect* select, int32_t* count);
// Images and inline images among the selected objects and their descendants, in reading
// order: an image whose vertical extent lies within the one before it (one end may stick out
// by less than 1) and does not start to its right comes first. Null for none. Pattern images
// (withPatterns) come with the pattern reader; until then the flag adds nothing.
IPVis** ipSelectGetImageArray(const IPSelect* select, int32_t* count, int withPatterns);
int32_t ipSelectCountImages(const IPSelect* select);

// Every path of the page (drawing order, all groups) whose redaction mark is set.
IPVis** ipPageGetRedactPathArray(IPPage* page, int32_t* count);
// Every image of the page (drawing order, all groups) whose box overlaps the box of one of the
// objects (touching edges do not count).
IPVis** ipPageGetRedactImageArray(IPPage* page, int32_t* count, IPVis* const* objects, int32_t objectCount);
// The first image in drawing order whose box overlaps the object's box; null for none.
IPVis* ipPageGetImageOverlapping(IPPage* page, const IPVis* object);
int ipPageHasImageOverlapping(IPPage* page, const IPVis* object);
// The (n+1)-th object in drawing order, other than skip, that passes the test and whose box
// overlaps the rectangle; null for none.
IPVis* ipPageFindOverlapping(IPPage* page, const IPVis* skip, const KVORect* rect, int32_t n,
                             int (*test)(const IPVis* vis));
