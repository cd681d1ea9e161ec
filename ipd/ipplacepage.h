// Placing a page of one PDF onto a page of another. Two ways: the source page's display list
// is moved into the target page and transformed from a source box into a target rectangle by
// a placement kind (as is, fill, fit, stretch, tile), or the source page's content becomes one
// form XObject of the target page drawn between a "q" stream put before the old content and a
// stream that restores the state and draws the form (with an optional clip, opacity and
// border). Headers and footers and stamps use the form import. One thread per document.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "ipd/ipmatrix.h"

struct IPDoc;
struct IPPage;
struct IPStream;
struct IPVis;
struct IPArray;
struct IPSelect;
struct QuadSpace;

// Placement kinds.
enum : uint8_t {
  IP_PLACE_AS_IS = 0,
  IP_PLACE_FILL = 1,
  IP_PLACE_FIT = 2,
  IP_PLACE_STRETCH = 3,
  IP_PLACE_TILE = 4,
  IP_PLACE_NO_ENLARGE = 44,  // reported when the no-enlarge rule applied
};

// Source boxes.
enum {
  IP_PLACE_BOX_CROP = 0,
  IP_PLACE_BOX_BLEED = 2,
  IP_PLACE_BOX_TRIM = 3,
  IP_PLACE_BOX_CONTENT = 4,  // the content's bounding box within the CropBox (content only)
  IP_PLACE_BOX_MEDIA = 5,
};

// Parameters of a placement (zero-filled by the caller).
struct PlacePageInfo {
  IPDoc* targetDoc;
  int32_t targetIndex;
  IPVis* replaceObject;     // an object of the target the placed content takes the place of
  const char* sourcePath;   // source PDF, or null
  IPDoc* sourceDoc;         // source document when already open, or null
  int32_t sourceIndex;
  KVORect* targetRect;      // target rectangle or null; on return the rectangle covered
  KVORect placedRect;       // the placed source box in target coordinates (form import)
  KVORect clipRect;         // not empty: the drawn form is clipped to it (form import)
  float tileX, tileY;       // origin of the tiling grid (tile kind)
  int32_t noEnlarge;        // do not scale up a source that fits
  uint8_t kind;             // placement kind
  int32_t rotation;         // extra rotation: 90, 180, 270 (and negative ones for content)
  int32_t sourceBox;        // IP_PLACE_BOX_*; other values: MediaBox
  int32_t mergeFonts;
  int32_t border;           // draw a black rectangle of borderWidth around the placed form
  float borderWidth;
  int32_t alignH, alignV;   // 0, 'C', 'M' centre; 'L', 'R'; 'B', 'T'
  int32_t asForm;           // wrap placed content into a form group
  int32_t copyMode;         // 0 move the source objects; 1 copy them (watermark)
  int32_t trimToContent;
  float opacity;            // values within 0.0005 of 1 (for forms also of 0) change nothing
  int32_t atBack;           // place before all objects of the target
  IPStream* cachedForm;     // the last watermark form, with the CropBox and rotation code
  KVORect cacheCrop;        // it was made for
  int32_t cacheRotation;
  int (*cancel)(void* userData);  // asked before long steps; non-zero cancels
  void* userData;
  IPPage* sourcePage;       // source page record, when loaded
  IPVis* firstPlaced;       // the placed run (tile kind)
  IPVis* lastPlaced;
  int32_t header;           // mark the imported form as a header/footer form
  const char* formName;     // resource name of the imported form, or null
  IPStream* importedForm;   // copy mode: the watermark form imported whole, drawn by each page
                            // of the run through its own matrix (form import)
  // Used by the document's place operation.
  int32_t mode;             // 0 place, 1 watermark-like (source structure invalidated), 2 portfolio
  int32_t firstMemberPages; // mode 2: pages of the first opened source
  char16_t description[257];// the source's StampURL or Subject
  PlacePageInfo* next;      // the document's list of pending records
};

// ---- geometry ----
// The matrix that maps the source box s into the target rectangle t (empty and kind not 0:
// the page's CropBox) by the kind; kind 44 is recorded in the info when the no-enlarge rule
// applies. 0.
int ipPlacePageMatrix(IPMatrix* out, const IPPage* page, const KVORect* t, const KVORect* s, uint8_t kind,
                      PlacePageInfo* info);
// The source's size centred in the target when it fits, else the largest rectangle of its
// proportions that fits, centred.
void ipPlaceFitRect(KVORect* out, const KVORect* source, const KVORect* target);
// A quarter or half turn of the box about its centre, ending with its lower-left corner at the
// origin (identity for other angles).
void ipPlaceRotationMatrix(const KVORect* box, int32_t angle, IPMatrix* out);
// 0 when the cached watermark form was made for this CropBox and rotation code (the cache is
// then brought up to date from them); 1 otherwise.
int ipPlaceWatermarkCacheValid(PlacePageInfo* info, const KVORect* cropBox, const QuadSpace* space);

// ---- form import ----
// The matrix from the source page's box to the target, with placedRect set. 0.
int ipPlaceFormMatrix(IPMatrix* out, PlacePageInfo* info, IPPage* target, IPPage* source);
// Imports page sourceIndex of sourcePath (or sourceDoc) as a form XObject drawn on page
// targetIndex of targetDoc, without reading the target's content; in front of it, or behind
// it with atBack. In copy mode (a watermark) the source page is brought in once (sourcePage)
// and its form, marked KestuWatermark, is made once (importedForm) and drawn by every page the
// record goes to. 0; 5 "Cannot open %s"; 12 "Contents array must contain streams"; or the
// failing step's error.
int ipPageImportAsForm(PlacePageInfo* info);
// Makes the content stream a form XObject of the target page and draws it. 0 or the error.
int ipPlaceMakeFormXObject(PlacePageInfo* info, IPPage* target, IPPage* source, IPStream* content,
                           const IPMatrix* matrix);
// One new stream with the decoded data of every stream of the Contents array, in order; null
// with the error.
IPStream* placePageCombineContentsArray(IPArray* contents, PlacePageInfo* info, IPPage* source);
// The decoded data of the stream, with a line feed added (*length counts it); null with the
// error. Caller frees.
uint8_t* loadStreamToBuffer(IPStream* stream, int64_t* length);
// Wraps the target's Contents between a "q" stream and one restoring the state and drawing
// the named form with the matrix. 0 or the error.
int plagePageCreateContentsStream(PlacePageInfo* info, IPPage* target, const char* formName, const IPMatrix* m);
// Frees the document's list of pending placement records.
void ipDocFreePlaceList(IPDoc* doc);

// ---- placing content ----
// Moves (or copies) the source page's display list into the target page, transformed into
// targetRect (or fitted into the target's CropBox) by the kind. 0 or the error.
int ipPagePlaceContent(IPPage* target, IPPage* source, PlacePageInfo* info, int noTransform);
int ipPagePlaceContentSafe(IPPage* target, IPPage* source, PlacePageInfo* info, int noTransform);
// Wraps the run first..last (siblings) into a form group of the target drawing a new form
// XObject, or in copy mode the cached watermark form when it was made for a page of the same
// CropBox and rotation (a new watermark form is marked and cached; the group is locked); the
// opacity applies to the group, which becomes the page's pending object. 0 or the error.
int ipPagePlaceAsForm(IPPage* target, PlacePageInfo* info, IPVis* first, IPVis* last);
// Turns the source page's display list about its CropBox centre by the negated angle.
int ipPagePlaceRotated(IPSelect* select, IPPage* source, int32_t angle);
// Marks path objects painted with patterns or shadings (render copies only). 0.
int ipPlaceMarkPatternPaths(IPPage* page, IPVis* first);

// ---- the page's watermark ----
// The page's watermark: its last top-level form group whose form dictionary has the name
// entry KestuWatermark (what a copy-mode placement makes). The page must be parsed; null when
// it has none.
IPVis* ipPageGetWatermark(IPPage* page);
// Whether the page, parsed, holds a watermark (ipPageGetWatermark); 0 when it cannot be parsed.
int ipPageHasWatermark(IPPage* page);
// Removes the page's watermark (parsing the page first, unless the page is not parsed yet and
// its resources hold no watermark form) and gives its bounding box in box (all zero when the
// page has none); the page is marked modified when one went. Not undoable. 0 or the parse's
// error.
int ipPageRemoveWatermark(IPPage* page, KVORect* box);
