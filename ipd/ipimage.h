// Image objects: the payload of display-list image and inline-image objects.
#pragma once
#include <cstddef>
#include <cstdint>

#include "global/kvoGeom.h"
#include "ipd/ipcolor.h"
#include "ipd/ipmatrix.h"

struct IPDict;
struct IPName;
struct IPStream;
struct IPVis;

// The samples of an image as decoded, with what reading a pixel needs.
struct IPImageData {
  uint8_t bitsPerComponent;
  uint8_t convertedBits;   // 0: not converted
  uint8_t convertedCount;  // 0: not converted
  uint8_t notCounted;
  uint8_t decodeRead;
  float decode[30];        // Dmin, Dmax per component; -1 marks an absent Decode
  IPColour colour;         // the colour space with its component count
  uint8_t paletteHeld;
  uint8_t* data;           // heap
  uint32_t length;
  IPImageData* converted;  // a copy in the output colour space, or null
};

struct IPImage {
  IPMatrix matrix;       // unit square to page
  IPStream* stream;      // the image XObject or the inline image's data
  IPName* name;          // resource name, null for inline images
  int32_t width;
  int32_t height;
  uint8_t bitsPerComponent;
  uint8_t imageMask;
  IPColour colour;       // the image's colour space (the fill colour for stencil masks)
  IPVis* mask;           // explicit or soft mask image, or null
  void* samples;         // decoded samples once loaded
  int32_t decodedWidth;  // the size of the decoded samples when it differs from the stated one
  int32_t decodedHeight; // (a combined strip chain keeps its head's own size here), else 0
  IPVis* combined;       // the next image of a combined strip chain, drawn as one with it
  KVORect savedBox;      // the head's own box before strips were combined onto it
  IPImageData data;      // the decoded samples (ipImagePreLoad) and what reading them needs
  IPDict* opi;           // the OPI dictionary (its "1.3" or "2.0" entry), or null
};

// ---- copies of selected objects with their clip groups ----
struct IPPage;
struct KVOChain;
struct KVOBuffer;
// Makes the object that stands for one selected object in a chain (a copy, or the object
// itself taken out of its list); null with the error on failure.
using IPVisChainLeaf = IPVis* (*)(void* user, IPVis* object);
// Builds a chain for the selected objects from objects[*index] on (empty slots passed over),
// in their order: a clip path brings a copy of its clip group (without children, in the
// arena) with the clip path's stand-in as first child, followed by the stand-ins of the next
// selected objects inside that group (recursively); any other object is stood in for whole.
// With a parent the walk ends at the first object outside it. *index ends past the objects
// used. The first object of the chain, or null (none selected, or a failure: the error).
IPVis* ipVisChainSelection(IPPage* page, KVOChain* arena, IPVis* const* objects, IPVis* parent, int32_t* index,
                           int32_t count, IPVisChainLeaf leaf, void* user);
// ipVisChainSelection with copies (ipVisCopy with children, in the arena: the page's object
// arena when null) as stand-ins: the copies of the selected objects that keep their clip
// groups. Null when nothing was copied or on failure (error 4 or 26; the partial copies stay
// in the arena).
IPVis* ipVisCopySelection(IPPage* page, KVOChain* arena, IPVis* const* objects, IPVis* parent, int32_t* index,
                          int32_t count);

// ---- image objects: stream, keys, names and resolution ----
struct IPObj;
struct IPDict;
// An image object for an XObject stream outside content reading (resource name "THE NAME",
// translated): one sample per point, its box the width x height box at the origin. Null with
// the error (4, 17).
IPVis* ipPageNewImage(IPPage* page, IPStream* stream);
// True for an inline image (type 6).
int ipImageIsInline(const IPVis* image);
// True for an image that heads a run of joined thin strips (its `combined` chain).
int ipImageIsThinHead(const IPVis* image);
// The image's stream (the XObject's or the inline image's), its OPI dictionary and the
// resource name it was drawn under; null for none.
IPStream* ipImageGetStreamObj(const IPVis* image);
IPDict* ipImageGetOPI(const IPVis* image);
IPName* ipImageGetResourceName(const IPVis* image);
// Bits per component; 0 for anything but an image.
int ipImageGetBitsPerComponent(const IPVis* image);
// The "Filter" name, or the first name of a "Filter" array; null otherwise.
const char* ipImageGetFilterName(const IPVis* image);
// The private picture keys of an image XObject ("KestuName", "KestuScale", "KestuAlignV",
// "KestuAlignH"). Setters need an image with an XObject stream: 0, 17 "Invalid image data",
// or the dictionary's error. Getters give the defaults (none, 1, 77 "M", 67 "C") without one
// (ipVisGetPicture* of ipgroup.h also read a picture box's).
int ipImageSetName(IPVis* image, const char* name);
const char* ipImageGetName(const IPVis* image);
int ipImageSetScale(IPVis* image, int32_t scale);
int ipImageGetScale(const IPVis* image);
int ipImageSetAlignV(IPVis* image, int32_t align);
int ipImageGetAlignV(const IPVis* image);
int ipImageSetAlignH(IPVis* image, int32_t align);
int ipImageGetAlignH(const IPVis* image);
// Whether an image of the page, or of a select, clip or form group (recursively), has the
// "KestuName".
int ipPageHasImageNamed(IPPage* page, const char* name);
// "image" + page number (from 1) + "-" + the image's position among the page's images (from 1,
// drawing order, groups entered) into out (size bytes); empty for anything else. 0.
int ipImageDefaultName(IPPage* page, const IPVis* image, char* out, size_t size);
// The file name of the image's OPI information (the file specification's "F", else "ID"),
// after the last "/", ":" or "\\", cut at a ".lay" extension: a new string (tag "opi image
// name", caller frees), or null.
char* ipImageGetOPIName(const IPVis* image);
// Effective resolution: the image's box (turned upright when the object is rotated) in inches
// and its pixels over them (the larger of stated and decoded sizes); a form start object by its
// box in whole points; 0 for anything else. Any out may be null. 0.
int ipImageGetDPI(IPPage* page, const IPVis* image, double* dpiX, double* dpiY, double* widthInches,
                  double* heightInches);
// The page's images (types 3, and 6 with withInline) in list order, those inside groups where
// the group stands: a new array (tag "ipPageGetImageArray", caller frees), or null with count 0.
IPVis** ipPageGetImageArray(IPPage* page, int32_t* count, int withInline);
// Whether the object's soft mask has /S /Luminosity; for a list, any object or any object
// inside its groups.
int ipVisHasLuminositySoftMask(const IPVis* vis);
int ipVisListHasLuminositySoftMask(const IPVis* first);

// ---- descriptions, soft-mask objects, export masks, temporary image files ----
struct IPColour;
struct IPImageData;
// The description of an image: what the renderer, the exporters and the image dialogs read.
struct IPImageInfo {
  uint32_t width;
  uint32_t height;
  int32_t replaceHeight;  // when set, replaces height the next time the description is used
  int32_t replaceWidth;
  int32_t decodedWidth;   // the sample size decoding found (JPEG 2000), else 0
  int32_t decodedHeight;
  IPMatrix matrix;        // image space (the unit square) to page
  uint32_t maskColour;    // the fill colour as 0xRRGGBB, for image masks
  IPColour fillColour;
  IPImageData* samples;   // the sample record
};
// A standalone description of an XObject stream (identity matrix) from the document's arena,
// read as the page's content reading reads it: width and height (reals rounded up), bits per
// component, mask flag, colour space, Decode; a JPEG 2000 stream with a device or Cal space
// takes the sizes of its code-stream. Null with the error (10, 34 "Width"/"Height", 4).
IPImageInfo* ipImageInfoFromStream(IPPage* page, IPStream* stream);
// The description of an image object (its samples point into the object). Zeroed for anything
// but an image.
IPImageInfo ipImageGetInfo(const IPVis* image);
// The description's sample record, or its converted record when one exists; null for none.
IPImageData* ipImageInfoGetSamples(const IPImageInfo* info);
// The object's soft mask made into an object of its own, in a new arena returned in *arena
// (the caller frees it with kvoChainFree, after ipImageReleaseSamples of an image result).
// kind: 1 an image (the stream of an image's SMask, or an ExtGState mask form whose result is
// an image, decoded), 2 any other object. luminosity: the ExtGState mask's /S is Luminosity.
// isolated and backdrop (kind, count, components) are filled when given and the form's Group
// says so. Null (and *arena null) when there is no mask, no page, or on failure.
IPVis* ipVisMakeSoftMaskObject(IPPage* page, const IPVis* object, int* luminosity, KVOChain** arena,
                               const IPMatrix* matrix, int* kind, int* isolated, IPColour* backdrop);
// An image's samples interleaved with its soft mask for the PNG and TIFF exporters.
struct IPImageExportMask {
  IPObj* stream;          // a stream reading the temporary file of interleaved samples
  int32_t channels;       // components + 1 (4 for CMYK converted to RGB)
  char fileName[512];
  uint8_t* buffer;        // the interleaved samples (channels x width x height bytes)
  uint32_t bufferLength;
  uint8_t* savedData;     // the sample record's data and length before the interleaving
  uint32_t savedLength;
};
// For an image with a device or Cal colour space, 8 bits per component, no image mask, and a
// soft mask that makes an 8-bit DeviceGray image of the same size: the samples (CMYK turned to
// RGB unless mode is 1) interleaved with the mask into a temporary file read by rec->stream,
// and the sample record pointed at the buffer. 1 when prepared; 0 otherwise (nothing changed).
int ipImagePrepareExportMask(IPPage* page, IPVis* image, int mode, IPImageExportMask* rec);
// Undoes ipImagePrepareExportMask: frees the stream and buffer, deletes the file and gives the
// sample record its data back. Nothing when the record holds no buffer.
void ipImageRestoreExportMask(IPImageExportMask* rec, IPImageData* samples);
// A temporary image file of a page (written for external editing or downsampling).
struct IPImageTempFile {
  int32_t pageNum;
  IPVis* image;
  char fileName[512];
};
// The page's list of temporary image files (a buffer of IPImageTempFile records), made on first
// use; null with error 4. The count of records is *count when given.
KVOBuffer* ipPageGetImageTempFiles(IPPage* page, int32_t* count);
// The page's list as it is (null when none was made) and its count.
KVOBuffer* ipPageListImageTempFiles(const IPPage* page, int32_t* count);
// Deletes every file of the page's list and frees the list (the page's release does this).
void ipPageFreeImageTempFiles(IPPage* page);
