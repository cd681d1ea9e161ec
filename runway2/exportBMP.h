// BMP picture files: one picture of a page as 1-, 4-, 8- or 24-bit pixels, with a palette where
// one is needed, through the BMP header writer of the image streams.
#pragma once
#include <cstdint>

#include "runway2/picEnum.h"

struct ProgBar;

// Writes the picture as a BMP file. 0, 19 "generateBMP" for a zero size, 14 for colours a BMP
// cannot hold ("Cannot output non-rgb paletted BMP image", "Cannot output BMP image",
// "Unsupported BMP colour palette"), 5 when the file cannot be opened, 22, 4, or the feed's error.
int generateBMP(PictureInfo* picture, const char* path, ProgBar* progress, uint32_t width, uint32_t height,
                uint32_t resolution, float share, int colourFormat);
