// PNG picture files: one picture of a page written from its own samples through the image
// feed at the output size, in the PNG colour model closest to its colour space (palettes kept
// for Indexed over RGB), with pHYs from the resolution and the document's text chunks.
#pragma once
#include <cstdint>

#include "runway2/picEnum.h"

struct KVOPicStyle;
struct ProgBar;

// Writes the picture as a PNG file. 0, 19 "generatePNG" for a zero height, 5 when the file or
// the codec structures cannot be made, 14 for a colour space PNG cannot hold, 22 "PNG engine
// failed", 4, or the feed's error.
int generatePNG(IPPage* page, PictureInfo* picture, const KVOPicStyle* style, const char* path, ProgBar* progress,
                uint32_t width, uint32_t height, uint32_t resolution, float share, int colourFormat, int maskDone);
