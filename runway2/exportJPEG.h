// JPEG picture files: one picture of a page written from its own samples through the image
// feed at the output size, grey or RGB (CMYK and Lab converted, palettes looked up, samples of
// other depths widened to 8 bits), with the picture style's quality and progressive flag. Also
// the row helpers that the other exporters share.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runway2/picEnum.h"

struct KVOPicStyle;
struct ProgBar;

// Writes the picture as a JPEG file. 0, 14 for a picture of 2 or more than 4 components, 16
// "Failed to create JPEG file '%s'", 19 "processImage", 32 for a codec failure, 4, or the
// feed's error. A picture without a KVOPage gets no comment markers.
int generateJPEG(PictureInfo* picture, const KVOPicStyle* style, const char* path, ProgBar* progress,
                 uint32_t width, uint32_t height, uint16_t resolution, float share, int colourFormat);

// Replaces each packed index (of the picture's bits per component, most significant bit first)
// of `length` bytes by its palette entry (indexes past the palette take the last entry).
void lookupPalette(uint8_t* out, const uint8_t* packed, size_t length, const PictureInfo* picture);
// Widens packed samples of `bits` bits (1, 2, 4, 16) to bytes: v x 255 / (2^bits - 1), rounded.
void unpackSamples(uint8_t* out, const uint8_t* packed, size_t length, int bits);
void invertBytes(uint8_t* row, size_t length);
