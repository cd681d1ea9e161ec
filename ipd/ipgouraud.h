// Free-form triangle meshes (ShadingType 4): the shading's packed vertex stream decoded into an
// array of vertices (edge flag, point in shading space, colour) for the renderer, which joins
// them into triangles.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "ipd/ipcolor.h"
#include "ipd/ippattern.h"

struct IPPage;
struct KVOBuffer;

// A vertex; components of its colour past the fourth are kept in rest (the colour's own
// pointer stays null in the buffer, whose data moves as it grows).
struct GouraudVertex {
  int32_t flag;
  float x;
  float y;
  IPColour colour;
  float rest[IP_COLOUR_MORE_ROOM];
};

struct GouraudShade {
  int32_t bitsPerCoordinate;
  int32_t bitsPerComponent;
  int32_t bitsPerFlag;
  float* decode;  // heap
  int32_t decodeCount;
  IPColour colour;
  KVOBuffer* vertexBuffer;
  GouraudVertex* vertices;  // the buffer's data once loaded
  int32_t vertexCount;
  IPFunction* functions[IP_T2P_MAX_FUNCTIONS];
  int32_t functionCount;  // with functions each vertex holds one parameter value
  IPPage* page;
};

// Most decoded mesh data read (bytes); beyond it the load fails with 28.
constexpr uint32_t IP_GOURAUD_MAX_DATA = 64u << 20;

// A cleared record with an empty vertex buffer, or null (4).
GouraudShade* gouraudShadeCreate(void);
void ipGouraudFree(GouraudShade* shade);
// Reads BitsPerCoordinate, BitsPerComponent, BitsPerFlag (each 1, 2, 4, 8, 12, 16, 24 or 32),
// ColorSpace, Decode and Function of the shading the colour names (patternDict). 0, 15 without
// a shading, 34 for a missing entry, 19 for an unusable size or a short Decode array.
int ipGouraudSetup(IPPage* page, GouraudShade* shade, const IPColour* shading);
// Decodes every vertex of the shading stream (patternStream). 0; 15 without a stream; 11
// "unexpected end of stream for gouraud shade" when the data ends inside a vertex.
int ipGouraudLoad(GouraudShade* shade, const IPColour* shading);
int32_t ipGouraudGetVertexCount(const GouraudShade* shade);
// 0, or 19 "ipGouraudGetVertex index greater than count".
int ipGouraudGetVertex(const GouraudShade* shade, int32_t index, int32_t* flag, KVOPoint* point, IPColour* colour);
