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
#include "global/kvoQuad.h"

struct IPDoc;
struct IPDict;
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
  int32_t photometric;               // TIFF: the photometric interpretation
  int32_t hasAlpha;                  // TIFF: the last sample was alpha
  uint8_t* icc;                      // TIFF: the ICC profile (heap, freed with the record)
  uint32_t iccLength;
  float dpiX;                        // the resolution the file states (pHYs, JFIF or EXIF
  float dpiY;                        // density, TIFF or BMP fields), 0 when it states none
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
  int32_t keepAnchor;       // the image takes the anchor's place on its quad (replacing it)
  const KVOQuad* storedQuad;  // the target quad when replacing with ownGeometry clear
  uint8_t atResolution;       // natural size: the file's size at its resolution (72 dpi when
                              // it states none), not a point a sample
};

// The resolution an image file states, in dots per inch: a PNG's pHYs (per metre), a JPEG's
// JFIF density (per inch or centimetre) or else its EXIF resolution, a TIFF's XResolution and
// YResolution (ResolutionUnit inch or centimetre), a BMP's pixels per metre. 0 when the file
// states none (or only an aspect ratio), cannot be read or is no such file.
void ipImageFileGetResolution(const char* path, float* dpiX, float* dpiY);
// Decodes the image file, trying JPEG, PNG, TIFF and BMP. 0, 15 "File Does Not Exist", 14 for
// a file no reader knows (naming it), or the reader's error; on failure nothing is left.
int ipImageFileOpen(const char* path, IPImageFile* out);
// Deletes the decoded files still held by the record and frees its ICC profile.
void ipImageFileFree(IPImageFile* file);
// The image XObject of the decoded file (an indirect stream of the document with Type, Subtype,
// Width, Height, BitsPerComponent and the device colour space of its component count; a TIFF's
// ICC profile as an ICCBased space). The document takes over the record's data file; the alpha
// plane stays for ipImageAddSoftmask. Null with the error.
IPStream* ipImageMakeXObject(IPDoc* doc, IPImageFile* file);
// The stream data by file type: the JPEG file itself under /DCTDecode (Length its size); the
// decoded samples of a PNG, a TIFF or a BMP deflated. Indirect streams of the document, which
// takes the file over; null with the error.
IPStream* ipInsertJPEGFileStream(IPDoc* doc, IPImageFile* file);
IPStream* ipInsertPNGFileStream(IPDoc* doc, IPImageFile* file);
IPStream* ipInsertTIFFAlphaFileStream(IPDoc* doc, IPImageFile* file);
IPStream* ipInsertBMPFileStream(IPDoc* doc, IPImageFile* file);
// A TIFF's ICC profile as the image's colour space: a deflated profile stream with N and
// Alternate, referenced from an indirect [/ICCBased stream] array that ColorSpace refers to.
// Nothing (0) without a profile; else 0 or the error.
int addIccProfieToStreamDict(IPDoc* doc, IPStream* stream, IPImageFile* file);
// The ICC profile bytes of an image whose ColorSpace is [/ICCBased stream] (two elements, a
// reference resolved): a new buffer (caller frees) and its size; null for any other space.
uint8_t* ipImageDictGetIccStream(IPDoc* doc, IPDict* dict, uint32_t* size);
// The alpha plane of the file as the image's soft mask: an 8-bit DeviceGray image stream that
// the image's SMask refers to. 0 (nothing without alpha) or the error.
int ipImageAddSoftmask(IPDoc* doc, IPImageFile* file, IPVis* image);
// Makes the image object of the decoded file and places it: in place of the anchor (fitted, or
// on its quad with keepAnchor), into the target rectangle by the fit mode, or centred in the
// crop box. A TIFF that has no alpha and is not 8-bit grey, RGB or CMYK goes through
// ipImageInsertTiff. 0 or the error (nothing linked).
int ipImageInsertDecoded(IPInsertImageInfo* info, IPImageFile* file);
// The TIFF route for the files ipImageInsertDecoded does not take directly: the samples read by
// libtiff at their own depth (16-bit kept), placed as ipImageInsertDecoded places.
int ipImageInsertTiff(IPInsertImageInfo* info);
// Decodes the record's file and inserts it; unless noUndo is set an insert-image undo step is
// recorded in the document's selection, and the selection's reference to the anchor switches to
// the new image. 0 or the error.
int ipInsertImageFile(IPInsertImageInfo* info);
// Inserts the record's file into its page (see the module comment); the new object in
// info->result and its box in *info->resultBox. 0 or the error (10 without document, page or
// path; 26 for a PDF file, which is placed as a page by page placement instead).
int ipPageInsertImage(IPInsertImageInfo* info);
// Gives the image the picture of another file in the same proportions: a new image object on
// the same place (the old one unlinked), the new object in *result. 0, 29 "Image dimensions are
// not the same", or the error.
int ipImageReplaceSamples(IPPage* page, const char* path, IPVis* image, IPVis** result);
// Inserts the image on page 0 (crop box as clip and target, natural size, no undo) and sets the
// page's boxes to the image's box. 0 or the error.
int ipDocPlaceImageOnFirstPage(IPDoc* doc, const char* path);
// A PDF of the image: the template document opened, the image placed on its first page, saved
// to outputPath. 0 or the error.
int ipImageFileToPDF(const char* imagePath, const char* templatePath, const char* outputPath);
