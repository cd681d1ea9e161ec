// Image objects: the payload of display-list image and inline-image objects.
#pragma once
#include <cstdint>

#include "ipd/ipcolor.h"
#include "ipd/ipmatrix.h"

struct IPDict;
struct IPName;
struct IPStream;
struct IPVis;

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
};
