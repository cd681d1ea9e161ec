// Picture files: one image object of a page written to a file in a picture style (JPEG, TIFF,
// PNG or BMP) at the size the style's scaling gives, file names that take a suffix once, the
// format name of a style, and the highest resolution at which a page image stays under 100 MiB.
// A Runway picture here is the PictureInfo record of the picture exporters. Failures are
// recorded for the calling thread and returned.
#pragma once
#include <cstdint>

#include "global/ichar.h"
#include "global/kvoGeom.h"

struct IPVis;
struct ProgBar;
struct Runway;
struct KVOPage;
struct KVOPicStyle;
struct KVOStyle;
struct PictureInfo;

// Picture format codes of kvoImageExtract.
constexpr int KVO_PIC_JPEG = 0;
constexpr int KVO_PIC_TIFF = 1;
constexpr int KVO_PIC_PNG = 2;
constexpr int KVO_PIC_BMP = 3;
// Most bytes a page image may take (kvoPageFitResolution).
constexpr uint64_t KVO_PAGE_IMAGE_LIMIT = 104857600;

// Writes one image to a file: the picture given (with its page), or one made from the image
// object of the Runway page, in a picture style of JPEG quality 85, colour format 4, minimum
// size 2 x 2, the writer option, the caption "Taken from page %d of %s" (page from 1, the
// document name) and the name as second caption; format 0 JPEG (flags 0x3001), 1 TIFF, 3 BMP,
// anything else PNG. 0 (also when there is nothing to write), or the error.
int kvoImageExtract(KVOPage* page, IPVis* image, PictureInfo* picture, const char* path, int format, const char* name,
                    const char* docName, int32_t option, int pictureFlag);
// Writes the picture in the output style's picture style to the file named by the template: a
// picture without data or a zone picture is not written (0); no format flag is error 19
// "Unknown image output format specified".
int kvoPicWriteFile(PictureInfo* picture, KVOStyle* outStyle, const char* nameTemplate);
// The output pixel size and resolution by the style's scaling mode (0 none, 1 pixel size, 2 fit
// within, 3 percent, 4 resolution); outs stay as they are when the picture has no point size or
// a resolution is 0.
void kvoPicOutputSize(const KVOPicStyle* style, const PictureInfo* picture, int32_t* width, int32_t* height,
                      int32_t* resolution);
// The picture's image object, its box (placement), its flags (0 without a picture).
IPVis* kvoPicGetImage(const PictureInfo* picture);
void kvoPicSetImage(PictureInfo* picture, IPVis* image);
void kvoPicGetBox(const PictureInfo* picture, KVORect* box);
uint32_t kvoPicGetFlags(const PictureInfo* picture);
// The name unchanged when shorter than the suffix or when (compared in lower case) the suffix
// first occurs at its very end; else a new text name + suffix (tag "addSuffixToImageName"), the
// old one freed (on memory failure the name unchanged). Names are file paths under 512 bytes.
char* addSuffixToImageName(char* name, const char* suffix);
// "jpeg" for flag 1, else "tiff" for 4, else "png" for 0x10 or without 0x20, else "bmp".
const char* kvoPicStyleFormatName(const KVOPicStyle* style);
// The highest of the resolution and its 0.8-fold reductions at which the page's crop box as an
// image of the colour format (1 one bit, 4 three bytes, 5 and 6 four bytes, else one byte a
// pixel) fits KVO_PAGE_IMAGE_LIMIT; the given resolution without a page. A page too large even
// at 1 gives 0 with error 28.
int32_t kvoPageFitResolution(KVOPage* page, int32_t resolution, int colourFormat);

// A page zone rendered into a picture file (kvoPageRenderZoneToFile): the picture style's
// format flags and colour format, its scaling mode (0 none, 1 pixel size, 2 fit within, 3
// percent, 4 resolution) and the mode's two values, a render option handed to the zone
// renderer, the zone (page space in Runway order, as the zone renderer takes it; null for the
// page's stored zone rectangle, else the crop box) and the base
// folder of the engine's data files.
struct KVORenderRecord {
  KVOPage* page;
  const char* fileName;
  int32_t colourFormat;
  uint32_t formatFlags;
  uint8_t scalingMode;
  int32_t scaling[2];
  int32_t renderOption;
  const KVORect* rect;
  const char* baseFolder;
};
// Renders the record's zone to its file through an output style and a picture style made for
// it (the document's first analysis-flag word gains 0x100). The resolution comes from the
// scaling; without one, scale above 0 is the zoom (1 = 72 dots per inch), else the zone
// renderer's default. 0 or the renderer's error.
int kvoPageRenderZoneToFile(Runway* runway, KVORenderRecord* record, double scale, ProgBar* progress);
// The temporary PNG of an image being redacted: the image's box (turned with the page) rendered
// at the image's own sample size (RGB, grey for a DeviceGray image) with the image shown for the
// render only. The file is registered as a temporary file of the document (deleted with it,
// even after a failed render). A new name (caller frees), or null with the error.
char* createRedactedImage(Runway* runway, KVOPage* page, IPVis* image, const char* baseFolder);
// Burns the page's redaction boxes into the images under them: each image whose box overlaps a
// redaction path is rendered with what lies over it (createRedactedImage) and given that
// picture in its place, then the redaction paths are taken off the page. The number of images
// replaced in *replaced. 0 (nothing to do without redaction paths or images under them) or the
// first error (the images done before it stay done, the paths stay).
int kvoPageBurnInImageRedactions(Runway* runway, KVOPage* page, const char* baseFolder, int32_t* replaced);
// A one-page PDF at pdfPath made from the template document (a PDF whose first page is a blank
// page) with the picture file (JPEG, PNG, TIFF or BMP) on that page, fitted into it; the page's
// CropBox becomes the picture's bounds. 0, or the error (the reader's 14 for a file that is no
// picture); on failure no file is left at pdfPath.
int kvoMakeImageDocument(const char* imagePath, const char* templatePath, const char* pdfPath);
// A caption or file-name template expanded through the macro engine with the picture current
// (its page's current picture and box, the output style current), both cleared afterwards.
// New istr with its length in *length; a missing template gives 15 "No valid text to parse"
// and length -1; other failures null with the macro engine's error.
istr kvoPicExpandCaption(PictureInfo* picture, KVOStyle* outStyle, const ichar* text, int32_t* length);
istr kvoPicExpandCaptionText(PictureInfo* picture, KVOStyle* outStyle, const char* text, int32_t* length);
// The image macros: IMAGE_NUM (the current image's number among its page's images, "%02d"),
// IMAGE_TAG (its "KestuName", else "Image") and IMAGE_XID (the object number of the current
// picture's image stream, 0 without one).
void kvoPicRegisterMacros(Runway* runway);
