// JPEG picture files: one picture of a page written from its own samples through the image
// feed at the output size, grey or RGB (CMYK and Lab converted, palettes looked up, samples of
// other depths widened to 8 bits), with the picture style's quality and progressive flag. Also
// the row helpers that the other exporters share.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runway2/picEnum.h"

struct KVOStyle;
struct ProgBar;
struct jpeg_compress_struct;

// Writes the picture as a JPEG file in the style's picture style (null: quality 85, no
// comments). A thin strip head is rendered whole (ripThinImages, format 1, the colour format).
// 0, 14 for a picture of 2 or more than 4 components, 16 "Failed to create JPEG file '%s'", 19
// "processImage", 32 for a codec failure, 4, the feed's or the comment expansion's error. A
// picture without a KVOPage gets no comment markers.
int generateJPEG(PictureInfo* picture, KVOStyle* style, const char* path, ProgBar* progress, uint32_t width,
                 uint32_t height, uint16_t resolution, float share, int colourFormat);
// Writes every row of the picture into the started compressor (its components 1 or 3): packed
// rows widened to bytes, palettes looked up, CMYK and Lab converted by the feed, mirrored and
// inverted as the picture needs, with progress. 0, 19 "processImage", 4, 32 or the feed's error.
int processImage(PictureInfo* picture, KVOStyle* style, jpeg_compress_struct* cinfo, ProgBar* progress,
                 uint32_t width, uint32_t height, float share);
// COM markers of the picture style's second caption template and then its first, expanded for
// the picture's page; none without a page or picture style. 0, the expansion's error or 32.
int writeJPEGComments(const PictureInfo* picture, KVOStyle* style, jpeg_compress_struct* cinfo);

// Replaces each packed index (of the picture's bits per component, most significant bit first)
// of `length` bytes by its palette entry (indexes past the palette take the last entry).
void lookupPalette(uint8_t* out, const uint8_t* packed, size_t length, const PictureInfo* picture);
// Widens packed samples of `bits` bits (1, 2, 4, 16) to bytes: v x 255 / (2^bits - 1), rounded.
void unpackSamples(uint8_t* out, const uint8_t* packed, size_t length, int bits);
void invertBytes(uint8_t* row, size_t length);
