// The underline and strike-through record of a character: one half per decoration kind
// (0 underline, 1 strike-through). A char holds a pointer to its record (null: none); the
// application keeps copies of it as the settings with which new decorations are made. Plain
// data: copying a record copies both halves (the colour's own references are shared, as the
// document arena owns them).
#pragma once
#include <cstdint>

#include "ipd/ipcolor.h"

constexpr int IP_DECORATION_UNDERLINE = 0;
constexpr int IP_DECORATION_STRIKETHROUGH = 1;
// Bits of the mixed mask of a selection's common record: fields that differ between chars.
constexpr uint8_t IP_DECORATION_MIXED_COLOUR = 0x01, IP_DECORATION_MIXED_OFFSET = 0x02,
                  IP_DECORATION_MIXED_WIDTH = 0x04, IP_DECORATION_MIXED_ON = 0x08,
                  IP_DECORATION_MIXED_AUTO_OFFSET = 0x10, IP_DECORATION_MIXED_AUTO_WIDTH = 0x20,
                  IP_DECORATION_MIXED_FOLLOWS_TEXT = 0x40, IP_DECORATION_MIXED_LABEL = 0x80;

struct IPTextDecorationHalf {
  uint8_t on;                 // the decoration is shown
  uint8_t autoOffset;         // the offset is the default for the font size
  uint8_t autoWidth;          // the width is the default for the font size
  uint8_t colourFollowsText;  // the line takes the fill colour of the run's first visible char
  uint8_t mixedMask;          // common record of a selection only (bits above)
  uint8_t coversTrailingSpace;
  float offset;               // line centre above the baseline (negative: below)
  float width;                // line thickness
  float leftExtension, rightExtension;
  char16_t label[40];         // strike-through label, zero-terminated
  char uid[10];               // links the half to its colour path in the content
  IPColour colour;            // line colour when it does not follow the text
};

struct IPTextDecoration {
  IPTextDecorationHalf half[2];
  int32_t run;  // the decorated run of the page's marks it was read from (1, 2, ...; 0 none)
};
