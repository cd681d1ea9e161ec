// Colour facts of a picture that every exporter needs: the colour lookup table of a palette
// image (CMYK palettes converted to RGB) and the photometric class of a colour space.
#pragma once
#include <cstdint>

#include "runway2/picEnum.h"

// Photometric classes (the TIFF values they become).
constexpr int PIC_PHOTOMETRIC_INK = 0;
constexpr int PIC_PHOTOMETRIC_GREY = 1;
constexpr int PIC_PHOTOMETRIC_RGB = 2;
constexpr int PIC_PHOTOMETRIC_PALETTE = 3;
constexpr int PIC_PHOTOMETRIC_CMYK = 5;
constexpr int PIC_PHOTOMETRIC_LAB = 8;

// The name of the colour-space kind of the picture's image.
const char* pictureColourSpaceName(const PictureInfo* picture);
// Fills palette, palette base, palette components and palette entries of an Indexed picture
// from its lookup table (a short table is padded with zeros). 0, 4 "loadColorLookUpTable clut",
// or the error of reading the table's stream. A picture that is not Indexed is left alone.
int loadColorLookUpTable(PictureInfo* picture);
// The photometric class of a colour space and its component count, or -1.
int colourSpacePhotometric(const char* name, int components);
