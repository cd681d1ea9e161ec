// Text objects: the payload of a display-list text object (its code string, font, sizes,
// matrix and text state) and the flags the program's own markers leave on it.
#pragma once
#include <cstdint>

#include "global/kvoQuad.h"
#include "ipd/ipmatrix.h"

struct CodeString;
struct IPDict;
struct IPFont;
struct IPVis;

// Text flags.
constexpr uint16_t IP_TEXT_INVISIBLE = 0x0001;
constexpr uint16_t IP_TEXT_LINE_BREAK = 0x0008;
constexpr uint16_t IP_TEXT_LINE_WRAP = 0x0010;
constexpr uint16_t IP_TEXT_TAB = 0x0020;
constexpr uint16_t IP_TEXT_TAB_TRAILERS = 0x0040;
constexpr uint16_t IP_TEXT_PARA_BREAK = 0x0080;
constexpr uint16_t IP_TEXT_RAW_CODES = 0x0200;
constexpr uint16_t IP_TEXT_LINE_HYPHEN = 0x0400;
constexpr uint16_t IP_TEXT_ANALYSED = 0x1000;
constexpr uint16_t IP_TEXT_SPACE = 0x2000;
constexpr uint16_t IP_TEXT_LTR = 0x4000;
constexpr uint16_t IP_TEXT_RTL = 0x8000;
// Special codes of a code string.
constexpr uint32_t IP_CODE_OBJECT_MARK = 0xFFFC;
constexpr uint32_t IP_CODE_BLANK_GLYPH = 0xE001;
constexpr uint32_t IP_CODE_EDGE_MARK = 0xE002;

// The payload of a text object. Its paint (fill, stroke, line width) and render mode live in
// the object's header with the other paint of the display list.
struct IPText {
  CodeString* codes;     // one record per glyph: code, Unicode value, origin and advance end
  IPFont* font;
  float fontSize;        // effective size on the page
  float setSize;         // the size the font operator gave
  float horizScaling;    // percent
  IPDict* properties;    // private text attributes in force, or null
  uint16_t flags;        // IP_TEXT_*
  uint16_t contentId;
  KVOQuad savedQuad;
  uint8_t lineJoin;
  uint8_t lineCap;
  uint32_t pieceStart;   // index of this piece's first glyph in the whole run
  uint8_t simulatedBold;
  uint8_t runMark;
  uint8_t lineBreaks;
  uint16_t structNumber;
  IPMatrix matrix;       // text space to page, font size included
  void* decoration;
  float charSpacing;
  float wordSpacing;
  float rise;
  float nominalSize;
  float tabAdvance;
  void* structRecord;
  IPVis* continuation;   // next piece of a split run
};
