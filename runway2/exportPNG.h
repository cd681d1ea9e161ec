// PNG picture files: one picture of a page written from its own samples through the image
// feed at the output size, in the PNG colour model closest to its colour space (palettes kept
// for Indexed over RGB), with pHYs from the resolution and the document's text chunks.
#pragma once
#include <cstdint>

#include "runway2/picEnum.h"

#include <png.h>

struct KVOStyle;
struct ProgBar;

// Writes the picture as a PNG file in the style's picture style (null: no captions). A thin
// strip head is rendered whole (ripThinImages, format 16, the colour format); unless maskDone,
// a soft mask is merged as alpha (colour type 4 or 6). 0, 19 "generatePNG" for a zero height,
// 5 when the file or the codec structures cannot be made, 14 for a colour space PNG cannot
// hold, 22 "PNG engine failed", 4, the feed's or the caption expansion's error.
int generatePNG(IPPage* page, PictureInfo* picture, KVOStyle* style, const char* path, ProgBar* progress,
                uint32_t width, uint32_t height, uint32_t resolution, float share, int colourFormat, int maskDone);
// The six tEXt entries (Description and Copyright from the picture style's caption templates
// expanded for the picture's page, else "Image" and "Copyright"; Document Name, Page Number,
// Software, Time), tIME, then the info chunk. 0, the expansion's error, or 22 after a libpng
// failure.
int writePNGText(png_structp png, png_infop info, const PictureInfo* picture, KVOStyle* style);
// The PLTE entries of the picture's palette (R, G, B; grey palettes repeated), at most 256, for
// the caller to free after the file is written; null with error 4 "No memory for PNG colormap".
png_colorp writePNGPalette(png_structp png, png_infop info, const PictureInfo* picture);
