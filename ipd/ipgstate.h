// The graphics and text state of the content reader: the current transformation, colours,
// line style, text values and the ExtGState stack, kept by value so that saving a state copies
// it whole. The page holds the current state and the saved ones.
#pragma once
#include <cstdint>

#include "ipd/ipcolor.h"
#include "ipd/ipmatrix.h"

struct IPDict;
struct IPName;
struct IPArray;
struct IPFont;
struct IPVis;

constexpr int IP_GSTATE_EXTG_STACK = 256;

struct IPGState {
  IPMatrix ctm;                 // current transformation matrix
  IPVis* textClipStart;         // first text shown with render mode 7 at this level
  IPDict* extGState;            // the dictionary last selected by gs
  IPDict* mergedExtGState;      // every selected dictionary merged
  IPDict* extGStack[IP_GSTATE_EXTG_STACK];  // outermost first
  int32_t extGTop;              // -1 when empty
  int32_t extGPending;          // the writer still has to write the ExtGState
  IPColour fill;
  IPColour stroke;
  float lineWidth;              // default user space units; cm scales it
  uint8_t flatness;
  uint8_t lineJoin;
  uint8_t lineCap;
  float miterLimit;
  IPName* intent;
  float charSpacing;
  float wordSpacing;
  float horizScaling;           // percent
  float leading;
  float rise;
  float fontSize;
  IPFont* font;
  uint8_t renderMode;
  IPMatrix textMatrix;
  IPMatrix lineMatrix;
  IPMatrix second;              // concatenated by cm too, kept by the text operators
  float dashPhase;
  IPArray* dash;                // dash array, null for solid lines
};

// Resets the state to its defaults (identity or the given non-zero initial matrix, black
// DeviceGray colours, width 1, miter limit 10, scaling 100, empty ExtGState stack) with the
// ExtGState-pending flag set.
void ipvGStateInit(IPGState* state, const IPMatrix* initial);
