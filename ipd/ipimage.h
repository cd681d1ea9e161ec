// Image objects: the payload of display-list image and inline-image objects.
#pragma once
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
};
