// Colour values of display-list objects and of the graphics state, in every colour space a
// page can use: device, calibrated, Lab, ICC-based, Separation, DeviceN, Indexed and Pattern
// colours, with the base colour chain, tint transform and lookup table of the special spaces.
// Records are copied by value (a copy shares its base chain, tint function and table);
// ipColourCopy makes an owned deep copy. Components are floats in 0..1 (Lab held normalised:
// L / 100, (a + 128) / 255, (b + 128) / 255); colours handed to the interface are packed as
// 0xRRGGBB.
#pragma once
#include <cstdint>

#include "ipd/ipmatrix.h"

struct IPDict;
struct IPName;
struct IPObj;
struct IPStream;
// A PDF function record (sampled, exponential, stitching, calculator); its first field is its
// type as a 32-bit integer. Type 16 is the identity of a tint transform given as a name.
struct IPFunction;

// Colour-space kinds.
constexpr uint8_t IP_COLOUR_BAD = 0;
constexpr uint8_t IP_COLOUR_GRAY = 1;
constexpr uint8_t IP_COLOUR_RGB = 2;
constexpr uint8_t IP_COLOUR_CMYK = 3;
constexpr uint8_t IP_COLOUR_CALGRAY = 4;
constexpr uint8_t IP_COLOUR_CALRGB = 5;
constexpr uint8_t IP_COLOUR_CALCMYK = 6;
constexpr uint8_t IP_COLOUR_LAB = 7;
constexpr uint8_t IP_COLOUR_ICC = 8;
constexpr uint8_t IP_COLOUR_SEPARATION = 9;
constexpr uint8_t IP_COLOUR_DEVICEN = 10;
constexpr uint8_t IP_COLOUR_INDEXED = 11;
constexpr uint8_t IP_COLOUR_PATTERN = 12;
constexpr uint8_t IP_COLOUR_SHADE = 13;
// Components a colour record holds (DeviceN spaces may name up to 32 colourants).
constexpr int IP_COLOUR_MAX_COMPONENTS = 32;
// In-use word values.
constexpr int32_t IP_COLOUR_NOT_USED = -1;
constexpr int32_t IP_COLOUR_PAINTED = -3;
// Function type of the identity tint transform.
constexpr int32_t IP_FUNCTION_IDENTITY = 16;

struct IPColour {
  uint8_t kind;
  int32_t inUse;          // 0 when made, -1 not painted with, -3 painted or converted
  uint8_t count;          // components in use
  float c[IP_COLOUR_MAX_COMPONENTS];
  IPColour* base;         // alternate or base space's colour (document arena), or null
  IPFunction* tint;       // tint transform of Separation and DeviceN, or null
  uint8_t* lookup;        // Indexed: entries x base components bytes (held by the base colour)
  uint16_t entryCount;    // Indexed: hival + 1, copied into every base below it
  uint8_t resourceKind;   // 12 pattern name written with scn, 13 space looked up among Shading
  IPDict* resources;      // Resources in which the named space or pattern was found
  IPName* spaceName;      // operand of cs / CS
  IPName* patternName;    // operand of scn / SCN for a pattern
  IPDict* patternDict;
  IPObj* space;           // the colour-space object the colour was parsed from
  const char* colourant;  // Separation: the colourant's name
  IPStream* patternStream;
  IPMatrix matrix;        // the CTM when scn / SCN set a pattern colour
};

// Long, interned and short names of a kind ("DeviceRGB", "RGB"; "UNKNOWN" / "Bad" else).
const char* ipColourKindName(uint8_t kind);
IPName* ipColourKindIPName(uint8_t kind);
const char* ipColourKindShortName(uint8_t kind);
// Device colours; components are clamped to 0..1.
void ipColourSetGray(IPColour* colour, float gray);
void ipColourSetRGB(IPColour* colour, float r, float g, float b);
void ipColourSetCMYK(IPColour* colour, float c, float m, float y, float k);
