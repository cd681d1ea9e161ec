// The small part of the font and page-content services that the object engine itself calls:
// matrices (IPMatrix and three operations), the start of the graphics state (IPGState) that
// the "cm" operator changes, the colour record (IPColour) that the engine settings keep, the
// code-space part of a CMap (IPCMap) with ipCMapCodeLength, and the per-thread FreeType and
// ecnames hooks that ipdInit and the settings call. The font and page-content modules grow
// these records; the functions marked "stand-in" do the least their callers rely on until
// those modules replace them. Nothing here records errors except where stated.
#pragma once
#include <cstdint>

// A 2x3 matrix in PDF order: x' = a x + c y + e, y' = b x + d y + f.
struct IPMatrix {
  float a, b, c, d, e, f;
};

void ipMatrixSetIdentity(IPMatrix* m);
// result = the transform that applies first, then second; result may be either input.
void ipMatrixConcat(IPMatrix* result, const IPMatrix* first, const IPMatrix* second);
// Lengths of the transformed unit vectors (x axis into *sx, y axis into *sy).
void ipMatrixGetScale(float* sx, float* sy, const IPMatrix* m);

// The graphics state's fields that the object engine touches ("cm"); the page-content
// module adds the rest.
struct IPGState {
  IPMatrix ctm;           // current transformation matrix
  IPMatrix second;        // second matrix, concatenated the other way round
  float lineWidthScale;   // product of the smaller scale factors of every "cm"
};

// Colour-space kinds of IPColour the engine settings use (the page-content module owns the
// full list; 12 pattern and 13 shading are fixed there).
constexpr uint8_t IP_COLOUR_GRAY = 1;
constexpr uint8_t IP_COLOUR_RGB = 2;
constexpr uint8_t IP_COLOUR_CMYK = 3;
constexpr int IP_COLOUR_MAX_COMPONENTS = 32;

struct IPColour {
  uint8_t kind;   // colour-space kind
  uint8_t count;  // components in use
  float c[IP_COLOUR_MAX_COMPONENTS];
};

// One code-space range of a CMap: codes low..high of `bytes` bytes each (1 or 2).
struct IPCodeSpaceRange {
  uint32_t low;
  uint32_t high;
  uint8_t bytes;
};

// The code-space part of a CMap and the CMap it uses ("usecmap"); the font module adds the
// mappings.
struct IPCMap {
  IPCMap* parent;
  int32_t rangeCount;
  IPCodeSpaceRange* ranges;
};

// Length of the code that starts with the byte: 1 when the byte lies in a one-byte code-space
// range of the CMap or of a CMap it uses (searched in that order), 2 when it lies in a
// two-byte range or in none. A null CMap gives 2. The parent chain is followed at
// most IP_MAX_NESTING links, so a CMap that uses itself cannot loop.
int ipCMapCodeLength(const IPCMap* cmap, int byte);

// Stand-in: reads "ecnames.txt" from the CMap folder into the ecnames setting. Until the font
// module replaces it, it reads nothing and returns 0.
int ipReadECNames(void);
