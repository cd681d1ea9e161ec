// TIFF picture files: one picture of a page written in its own colour model wherever TIFF has
// one (grey, RGB, palette, CMYK, CIE Lab), with its ICC profile and document information tags;
// CCITT fax images may be copied without decoding. BMP is in exportBMP.
#pragma once
#include <cstdint>

#include "runway2/picEnum.h"

struct KVOStyle;
struct ProgBar;
typedef struct tiff TIFF;

// Writes the picture as a TIFF file in the style's picture style (null: no captions). A thin
// strip head is rendered whole (ripThinImages, format 4, the colour format); unless maskDone,
// a soft mask is merged as associated alpha (ExtraSamples 1). 0, 19 for a zero size, 16
// "Failed to create TIFF file '%s'", 14 for a colour space TIFF cannot hold, 67 or 68 from
// libtiff, 4, the feed's or the caption expansion's error.
int generateTIFF(IPPage* page, PictureInfo* picture, KVOStyle* style, const char* path, ProgBar* progress,
                 uint32_t width, uint32_t height, uint32_t resolution, float share, int colourFormat, int maskDone);
// ImageDescription ("%s. %s" of the caption templates expanded for the picture's page, empty
// texts without one), DateTime, DocumentName, PageNumber and Software. 0, the expansion's
// error or 67.
int writeUserComments(TIFF* tif, const PictureInfo* picture, KVOStyle* style);
// The ColorMap tag from the picture's palette (2^bits entries; entries past it black). 0, 4, 67.
int writeTIFFColormap(TIFF* tif, const PictureInfo* picture);
