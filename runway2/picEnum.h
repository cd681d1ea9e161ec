// Picture records: PictureInfo, the picture display item that the picture exporters write, and
// the description of its image read from the image XObject's dictionary (PicImageInfo: size,
// bits, stencil flag, Decode values, colour space with its palette and ICC profile). A picture
// made from a stream stands alone (no KVOPage); it owns its palette and its description's
// colour-space record. Pictures belong to the thread of their document.
#pragma once
#include <cstddef>
#include <cstdint>

#include "global/kvoGeom.h"
#include "ipd/ipimage.h"

struct IPDoc;
struct IPObj;
struct KVOPage;
struct IPPage;
struct IPStream;

// Colour-space kinds, as numbered by the page-content colour code.
enum PicColourKind : int {
  PIC_CS_NONE = 0,
  PIC_CS_DEVICE_GRAY = 1,
  PIC_CS_DEVICE_RGB = 2,
  PIC_CS_DEVICE_CMYK = 3,
  PIC_CS_CAL_GRAY = 4,
  PIC_CS_CAL_RGB = 5,
  PIC_CS_CAL_CMYK = 6,
  PIC_CS_LAB = 7,
  PIC_CS_ICC = 8,
  PIC_CS_SEPARATION = 9,
  PIC_CS_DEVICE_N = 10,
  PIC_CS_INDEXED = 11,
};

// An image's colour space as the exporters need it.
struct PicColourSpace {
  int kind;
  int components;
  int alternateKind;       // ICCBased: the kind of its Alternate, else of its component count
  IPStream* iccStream;     // ICCBased: the profile stream (borrowed from the document)
  int baseKind;            // Indexed: the base's kind (an ICCBased base by its alternate)
  int baseComponents;
  int hival;               // Indexed: highest index
  const IPObj* lookup;     // Indexed: string or stream of the table (borrowed)
};

// The description of an image XObject that the exporters read.
struct PicImageInfo {
  uint32_t width;
  uint32_t height;
  uint8_t fillRGB[3];  // fill colour of a stencil mask (black for a picture from a stream)
  uint8_t bits;        // bits per component
  uint8_t imageMask;   // stencil mask
  uint8_t hasDecode;
  uint8_t decodeCount;
  float decode[30];
  PicColourSpace colourSpace;
  const uint8_t* samples;  // decoded samples already in memory, or null
  size_t sampleLength;
};

struct PictureInfo {
  uint32_t flags;            // 2 page area, 4 forced area, 0x100000 in a table cell
  KVORect itemRect;
  uint32_t pictureNumber;
  int32_t pagePictureIndex;  // 0-based number on its page
  IPObj* streamObject;       // the image XObject (a stream value)
  PicImageInfo info;
  int32_t components;
  uint8_t* palette;          // owned: entries x palette components bytes
  const char* paletteBase;   // the name of the palette's colour space after conversion
  int32_t paletteComponents;
  int32_t paletteEntries;
  int32_t displayHeight;
  int32_t displayWidth;
  uint8_t flipVertical;
  uint8_t flipHorizontal;
  uint8_t maskApart;  // its soft mask is written as a picture of its own: not merged into it
  float progressShare;
  KVORect placement;
  IPPage* page;  // borrowed
  KVOPage* kvoPage;  // the Runway page the picture belongs to; null for a standalone one
  void* image;   // the display-list image object (none for a picture from a stream)
  IPStream* inlineData;  // owned: a stream over an inline image's bytes as read (filters
                         // applied), made when its samples are first read
  PictureInfo* next;
};

// The name of a colour-space kind ("DeviceGray" ... "Indexed"; "" for none).
const char* picColourKindName(int kind);
// Reads the image description of an image XObject's dictionary. 0, 14 "Image has no colour
// space" (a JPEG 2000 image that carries its own), 14 for colour spaces no exporter writes, 35
// for malformed entries.
int picImageInfoRead(IPDoc* doc, IPObj* streamObject, PicImageInfo* info);
// A standalone picture for exporting one image XObject by itself (tag "Picture Info from
// stream"; picture number 1, page picture index 2). Null with the error recorded.
PictureInfo* pictureFromStream(IPPage* page, IPObj* streamObject);
void pictureFree(PictureInfo* picture);

// ---- the picture scan of page analysis ----
struct DItemPicture;
struct IPVis;
struct KVOPage;
// Adds a picture for every visible image of the page at the head of its picture list (the list
// runs in reverse display order). A page with more visible images than the PageComplexity
// limit gets none ("Aborting image scan due to page complexity") and no error; cancelling
// keeps the pictures made so far. 0 or the error of a picture that could not be made.
int enumPictures(KVOPage* page);
// A picture display item of the page for the image object: document and page numbers, the
// tagged-table cell it lies in (with analysis flag 0x800000), source size, matrix, display
// size, flips (unless keepOrientation), placement, clip and visible part. Null with the error.
DItemPicture* pictureFromImage(KVOPage* page, IPVis* image, int keepOrientation);

// ---- steps common to the picture exporters ----
struct ImageFeed;
// Bytes of one source row: (width x bits x components + 7) / 8.
uint32_t pictureSourceRowLength(const PictureInfo* picture);
// The image feed over the picture's samples (in memory, or its stream decoded through its
// filters) with the flags set and the output set to width x height of `components` samples of
// `bits` bits (palette: indexes). Null with the error recorded.
ImageFeed* pictureFeedCreate(PictureInfo* picture, uint32_t flags, uint32_t width, uint32_t height,
                             uint32_t components, uint32_t bits, int palette);
// True when the second Decode value is 0 (the samples are inverted); a stencil mask without a
// Decode array counts as inverted only when stencilDefault is set.
bool pictureDecodeInverted(const PictureInfo* picture, bool stencilDefault);
// True for a stencil mask whose fill colour is a light grey (equal components above 127).
bool pictureLightStencil(const PictureInfo* picture);
// The image object when it heads a run of joined thin strips (the exporters hand such a
// picture to the renderer whole), else null.
IPVis* pictureThinHead(const PictureInfo* picture);

// A soft mask merged into a picture's samples for the duration of one export.
struct PictureMask {
  IPImageExportMask rec;
  int active;
  int32_t components;
  IPObj* streamObject;
  const uint8_t* samples;
  size_t sampleLength;
  int kind;
};
// Merges the image's soft mask into the samples when ipImagePrepareExportMask can (mode 1
// keeps CMYK, else CMYK becomes RGB): the picture then reads the interleaved samples (its
// components one more, CMYK turned RGB) until pictureReleaseMask. 1 when merged, else 0 and
// nothing changed.
int picturePrepareMask(PictureInfo* picture, IPPage* page, int mode, PictureMask* mask);
// Gives the picture its own samples back; nothing for a mask that was not merged.
void pictureReleaseMask(PictureInfo* picture, PictureMask* mask);

struct ProgBar;
struct KVOStyle;
// A picture file writer: the picture's samples (its mask merged when masked) into path.
typedef int (*PictureFileWriter)(PictureInfo* picture, KVOStyle* style, const char* path, ProgBar* progress,
                                 uint32_t width, uint32_t height, uint32_t resolution, float share, bool masked);
// After a picture file write that failed (code non-zero): the file at path is removed when
// the write made it (existed: whether it was there before), so no half-written picture stays.
// Returns code.
int pictureDropFailedFile(const char* path, bool existed, int code);
// The common frame of the PNG and TIFF writers: an empty size records 19 with name; a thin
// strip head is rendered whole (ripThinImages with thinFormat and the colour format);
// otherwise, unless maskDone, the soft mask is merged (maskMode as picturePrepareMask) for the
// writer and released after it. The writer's code; a failed write leaves no new file.
int pictureWriteFile(IPPage* page, PictureInfo* picture, KVOStyle* style, const char* path, ProgBar* progress,
                     uint32_t width, uint32_t height, uint32_t resolution, float share, int colourFormat, int maskDone,
                     const char* name, int thinFormat, int maskMode, PictureFileWriter writer);
// Progress of one written row: share / height added, "Writing image %d..." (page picture
// index plus one) with the row's percentage at level 1.
void pictureProgressRow(ProgBar* progress, const PictureInfo* picture, float share, uint32_t height, uint32_t row);
// The empty level-1 message that ends a picture's rows.
void pictureProgressEnd(ProgBar* progress);

struct DItemPicture;
// The exporters' record of a picture that the page's picture scan made: its image's
// description and samples, with the scan's placement, display size, flips and numbers, and
// the Runway page. Free with pictureFree. Null with the error recorded.
PictureInfo* pictureFromPageItem(KVOPage* page, DItemPicture* item);
