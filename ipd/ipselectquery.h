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
// What the selected objects hold (groups looked into, a text box counted whole): *hasImage when
// an image or inline image, *hasTextBox when a text box. 1 when nothing else was met (clipping
// paths and paths that paint nothing do not count), else 0.
int ipSelectGetContentKinds(const IPSelect* select, int* hasImage, int* hasTextBox);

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

// Every selected text galley group (nested groups searched) has its "MarkForExport" attribute
// switched: on becomes 0, off a fresh stamp. 0.
struct IPMatrix;
int ipSelectToggleMarkForExport(IPSelect* select);
// When the page holds exactly one Signature group with the identifier and a selected object is
// it or holds it through Select and Clip groups: its group matrix copied out and reset to the
// identity; 1 when done, else 0.
int ipSelectTakeSignatureMatrix(IPPage* page, IPSelect* select, IPMatrix* out, const char* id);
// For a Signature group: the matrix (when not the identity) applied about the group's lower-left
// corner, then the document's selection (holding the group) moved so that the group's visible
// box within the crop box is centred in the target cut by the crop box; out gets the group's new
// box. 0, 19 for anything but a Signature group, or the error.
int ipSignaturePlace(IPPage* page, IPVis* group, const IPMatrix* matrix, const KVORect* target, KVORect* out);
