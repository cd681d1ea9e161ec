// TIFF picture files: one picture of a page written in its own colour model wherever TIFF has
// one (grey, RGB, palette, CMYK, CIE Lab), with its ICC profile and document information tags;
// CCITT fax images may be copied without decoding. BMP is in exportBMP.
#pragma once
#include <cstdint>

#include "runway2/picEnum.h"

struct KVOPicStyle;
struct ProgBar;
typedef struct tiff TIFF;

// Writes the picture as a TIFF file. 0, 19 for a zero size, 16 "Failed to create TIFF file
// '%s'", 14 for a colour space TIFF cannot hold, 67 or 68 from libtiff, 4, or the feed's error.
int generateTIFF(IPPage* page, PictureInfo* picture, const KVOPicStyle* style, const char* path, ProgBar* progress,
                 uint32_t width, uint32_t height, uint32_t resolution, float share, int colourFormat, int maskDone);
// ImageDescription, DateTime, DocumentName, PageNumber and Software. 0 or 67.
int writeUserComments(TIFF* tif, const PictureInfo* picture, const KVOPicStyle* style);
// The ColorMap tag from the picture's palette (2^bits entries; entries past it black). 0, 4, 67.
int writeTIFFColormap(TIFF* tif, const PictureInfo* picture);
