// Resampling of one output row of an ImageFeed from the source rows in its cache, and the two
// row-mirroring operations of the picture exporters. Pixel images are averaged over the
// source area an output pixel covers; palette images take the nearest sample; 1-bit images
// are averaged and thresholded at half.
#pragma once
#include <cstdint>

#include "global/imageFeed.h"

// Output row y of the feed into out (outputRowLength bytes). 0 or the cache's error.
int subSampleLine(ImageFeed* feed, uint8_t* out, uint32_t y);
// Reverses the order of count pixels of bytesPerPixel bytes in place.
void mirrorPixels(uint8_t* row, uint32_t count, uint32_t bytesPerPixel);
// Reverses the order of count 1-bit pixels in place (pad bits of the last byte stay at the end).
void mirrorBits(uint8_t* row, uint32_t count);
