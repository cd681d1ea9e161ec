// Path objects: the payload of a display-list path (node list, line style, matrices). Its
// paint kind, line width, colours and guide flags live in the object's header.
#pragma once
#include <cstdint>

#include "ipd/ipmatrix.h"

struct IPArray;
struct IPColour;

// One node of a path: the top byte of the header is the node kind, the low 24 bits count the
// numbers that follow.
struct IPPathNode {
  uint32_t header;
  IPPathNode* next;
  float v[1];
};

struct IPPath {
  uint8_t patternMark;   // 0x80 painted with a pattern or shading
  uint8_t mergeRun;
  uint8_t renderState;
  IPColour* savedFill;   // fill before the last replacement, or a shading
  float drawnLineWidth;
  float minRenderedWidth;
  float flatness;
  float miterLimit;
  uint8_t lineJoin;
  uint8_t lineCap;
  uint8_t redact;
  void* guide;           // the page guide that owns a guide path
  float dashPhase;
  IPArray* dash;
  IPMatrix matrix;       // identity when painted, accumulates transforms
  IPMatrix readMatrix;   // the CTM when painted
  IPPathNode* nodes;
};
