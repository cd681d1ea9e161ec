// Image insertion: an image file (JPEG, PNG, TIFF or BMP) decoded into temporary files, made
// into an image XObject of the document (JPEG data kept as DCT, other samples deflated, an
// alpha channel as an 8-bit DeviceGray soft mask), and an image object made from it and linked
// into a page's display list: in place of an anchor object (fitted into the anchor's box or a
// target rectangle with the anchor's alignments), fitted into a target rectangle by a fit
// mode, or centred in the page's crop box. On failure nothing is linked into the page and the
// decoded files are deleted. One thread per document.
#pragma once
#include <cstdint>

#include "global/file.h"
#include "global/kvoGeom.h"

struct IPDoc;
struct IPPage;
struct IPStream;
struct IPVis;
struct IPGState;

// A decoded image file. The data and alpha files are temporary files of their own until an
// XObject takes them over (their paths are then cleared).
struct IPImageFile {
  uint8_t type;                      // 1 JPEG, 4 TIFF, 16 PNG, 32 BMP
  int32_t width;
  int32_t height;
  int32_t bits;                      // bits per component of the samples
  int32_t components;                // 1, 3 or 4 colour components
  int32_t invertGrey;                // grey samples store 0 as white (TIFF WhiteIsZero)
  char dataPath[KVO_PATH_SIZE];      // the samples (JPEG: the file's data), to be deflated
  char alphaPath[KVO_PATH_SIZE];     // the alpha plane (width x height bytes), or ""
};

// Fit modes of a target rectangle.
constexpr uint8_t IP_IMAGE_FIT_NATURAL = 0;
constexpr uint8_t IP_IMAGE_FIT_FILL = 1;
constexpr uint8_t IP_IMAGE_FIT_FIT = 2;
constexpr uint8_t IP_IMAGE_FIT_STRETCH = 3;

// The request record of an insertion (zero-filled by the caller).
struct IPInsertImageInfo {
  IPDoc* doc;
  int32_t pageNum;          // 0-based; used when page is null
  IPPage* page;             // the page when the caller holds it, or null
  IPVis* anchor;            // the object the image replaces, or null
  const char* path;         // the image file
  const KVORect* clipRect;  // optional: limits the room when centring on the page
  KVORect targetRect;
  int32_t hasTarget;
  KVORect* resultBox;       // optional out: the new object's bounding box
  IPGState* gstate;         // optional (not read by this insertion)
  IPVis* result;            // out: the new image object
  uint8_t fitMode;          // IP_IMAGE_FIT_*
  uint8_t alignV;           // anchors: 'B', 'T', otherwise centred
  uint8_t alignH;           // anchors: 'L', 'R', otherwise centred
  int32_t noUndo;
  int32_t targetAlignH;     // target rectangle: 0, 'C' or 'M' centred, 'L', 'R'
  int32_t targetAlignV;     // target rectangle: 0, 'C' or 'M' centred, 'T', 'B'
  uint8_t linkInPlace;      // the image goes right after the anchor, which stays
  int32_t ownGeometry;
  uint8_t keepExtGState;    // set: the image does not take the anchor's ExtGState stack
};

// Decodes the image file, trying JPEG, PNG, TIFF and BMP. 0, 15 "File Does Not Exist", 14 for
// a file no reader knows (naming it), or the reader's error; on failure nothing is left.
int ipImageFileOpen(const char* path, IPImageFile* out);
// Deletes the decoded files still held by the record.
void ipImageFileFree(IPImageFile* file);
// The image XObject of the decoded file (an indirect stream of the document; the alpha plane
// becomes its SMask). The document takes over the record's files. Null with the error.
IPStream* ipImageMakeXObject(IPDoc* doc, IPImageFile* file);
// Inserts the record's file into its page (see the module comment); the new object in
// info->result and its box in *info->resultBox. 0 or the error (10 without document, page or
// path; 26 for a PDF file, which is placed as a page by page placement instead).
int ipPageInsertImage(IPInsertImageInfo* info);
