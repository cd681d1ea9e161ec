// Colour values of display-list objects and of the graphics state, in every colour space a
// page can use: device, calibrated, Lab, ICC-based, Separation, DeviceN, Indexed and Pattern
// colours, with the base colour chain, tint transform and lookup table of the special spaces.
// Records are copied by value (a copy shares its base chain, tint function, table and the
// block of its components past the fourth); ipColourCopy makes an owned deep copy. The first
// four components live in the record; the rest of a colour with more (DeviceN inks, ICC
// profiles of many channels) in a block the record points at, which by-value copies share:
// such components are written through ipColourSetValues (a block of the colour's own) or into
// a record given room of its own by ipColourUseBuffer, never through a copy of another
// record. Components are floats in 0..1 (Lab held normalised: L / 100, (a + 128) / 255,
// (b + 128) / 255); colours handed to the interface are packed as 0xRRGGBB.
#pragma once
#include <cstdint>

#include "ipd/ipmatrix.h"

struct IPDict;
struct KVOChain;
struct IPDoc;
struct IPName;
struct IPObj;
struct IPStream;
struct IPPage;
struct IPParseContext;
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
// Components held inside the record; the rest live in the block `IPColourValues::more`.
constexpr int IP_COLOUR_INLINE = 4;
// Floats of room a colour's components past the fourth can need.
constexpr int IP_COLOUR_MORE_ROOM = IP_COLOUR_MAX_COMPONENTS - IP_COLOUR_INLINE;
// In-use word values.
constexpr int32_t IP_COLOUR_NOT_USED = -1;
constexpr int32_t IP_COLOUR_PAINTED = -3;
constexpr int32_t IP_COLOUR_UNPAINTED = -1;
// Function type of the identity tint transform.
constexpr int32_t IP_FUNCTION_IDENTITY = 16;
// Components the colour operators read (sc, scn and the tint transforms take at most these).
constexpr int IP_COLOUR_OP_COMPONENTS = 13;
// Colourants a DeviceN tint transform is evaluated for; more resolve to black.
constexpr int IP_COLOUR_MAX_TINT_INPUTS = 10;
// Error code of a tint transform or alternate that cannot be evaluated.
constexpr int IP_ERR_SUB_COLOUR = 52;

// A colour's components: the first four inline, components 4 and on in the block `more`
// points at (null for colours of four or fewer, whose components past the count read 0).
struct IPColourValues {
  float v[IP_COLOUR_INLINE];
  float* more;
  float operator[](int i) const {
    return i < IP_COLOUR_INLINE ? v[i] : (more ? more[i - IP_COLOUR_INLINE] : 0.0f);
  }
  // Writes past the fourth component need the colour's own block (see the file's header).
  float& operator[](int i) { return i < IP_COLOUR_INLINE ? v[i] : more[i - IP_COLOUR_INLINE]; }
};

struct IPColour {
  uint8_t kind;
  uint8_t count;          // components in use
  uint8_t resourceKind;   // 12 pattern name written with scn, 13 space looked up among Shading
  uint16_t entryCount;    // Indexed: hival + 1, copied into every base below it
  int32_t inUse;          // 0 when made, -1 not painted with, -3 painted or converted
  IPColourValues c;
  IPMatrix matrix;        // the CTM when scn / SCN set a pattern colour
  IPColour* base;         // alternate or base space's colour (document arena), or null
  IPFunction* tint;       // tint transform of Separation and DeviceN, or null
  uint8_t* lookup;        // Indexed: entries x base components bytes (held by the base colour)
  IPDict* resources;      // Resources in which the named space or pattern was found
  IPName* spaceName;      // operand of cs / CS
  IPName* patternName;    // operand of scn / SCN for a pattern
  IPDict* patternDict;
  IPObj* space;           // the colour-space object the colour was parsed from
  const char* colourant;  // Separation: the colourant's name
  IPStream* patternStream;
};

// Long, interned and short names of a kind ("DeviceRGB", "RGB"; "UNKNOWN" / "Bad" else).
const char* ipColourKindName(uint8_t kind);
IPName* ipColourKindIPName(uint8_t kind);
const char* ipColourKindShortName(uint8_t kind);
// Device colours; components are clamped to 0..1.
void ipColourSetGray(IPColour* colour, float gray);
void ipColourSetRGB(IPColour* colour, float r, float g, float b);
void ipColourSetCMYK(IPColour* colour, float c, float m, float y, float k);
// Clears the colour and makes it DeviceRGB from 0xRRGGBB.
void ipColourFromRGB24(IPColour* colour, uint32_t value);

// ---- colour spaces ----
// The kind of a family name (long names, and G, RGB, CMYK, I of inline images) and the
// component count it gives; 0 (and count 0) for any other name.
uint8_t ipColourKindFromName(const char* name, uint8_t* count);
// Parses a colour-space object (a name, a name of the page's ColorSpace resources, or an
// array) into the colour's kind, count, base chain (document arena), tint transform and
// Indexed entry count. Errors: 3 "Bad colourspace", 15 "Unable to locate resource for colour
// space", 12 and 35 for malformed spaces (the colour then holds what was read so far).
int ipColourFromSpaceObj(IPPage* page, const IPObj* space, IPColour* colour);
// Divides L by 100 and maps a and b from -128..127 to 0..1 for a Lab colour.
void ipColourNormaliseLab(IPColour* colour);
// The operator workers: cs / CS (pops a name, clears the colour and parses the space), sc / SC
// (the colour's component count of numbers) and scn / SCN (numbers, or a pattern name with
// the components of an uncoloured pattern's base).
int ipColourSetSpace(IPParseContext* ctx, IPColour* colour);
int ipColourSetComponents(IPParseContext* ctx, IPColour* colour);
int ipColourSetComponentsN(IPParseContext* ctx, IPColour* colour);

// ---- resolution and conversion ----
// The device colour (kind 1 to 6, or an ICCBased colour of an unusual component count) of the
// colour: tint transforms evaluated, alternates taken, Lab converted to RGB, Indexed entries
// looked up. Never fails: what cannot be evaluated, and Pattern and Shade colours, resolve to
// DeviceGray 0. painted (may be null) becomes 0 for a Separation named None, which leaves out
// untouched. Writes the evaluated values into the base colours of the chain. in and out may
// be the same record.
int ipColourResolve(IPPage* page, const IPColour* in, IPColour* out, int* painted);
// As ipColourResolve, but an ICCBased level whose embedded profile is a gray, RGB or CMYK
// profile that can be read gives its colour through that profile, as DeviceRGB (sRGB); the
// profile's transform is kept by the document. What the renderer and the PDF/A conversion
// paint with, so that a colour looks as its profile says.
int ipColourResolveManaged(IPPage* page, const IPColour* in, IPColour* out, int* painted);
// Frees the document's record of profile transforms (ipDocFree).
void ipColourFreeProfiles(IPDoc* doc);
// The resolved colour as three floats (grey thrice, CMYK converted, else the first three).
int ipColourGetRGB(IPPage* page, const IPColour* colour, float rgb[3]);
// The same packed as 0xRRGGBB; components are clamped to 0..1 first.
int ipColourGetRGB24(IPPage* page, const IPColour* colour, uint32_t* out);
// Conversions between device kinds (Lab through RGB; the base chain of ICCBased, Separation
// and DeviceN followed); kinds they do not convert are copied. Never fail; out may be in.
void ipColourToGray(IPColour* out, const IPColour* in);
void ipColourToRGB(IPColour* out, const IPColour* in);
void ipColourToCMYK(IPColour* out, const IPColour* in);
// 0 when equal (components within 0.0005; two unused colours), 1 otherwise.
int ipColourCompare(const IPColour* a, const IPColour* b);
// DeviceRGB only: each component moves 80% of the way to 1.
void ipColourLighten(IPColour* colour);
int ipColourIsBlack(const IPColour* colour);
// Lab, ICCBased, Separation, DeviceN, Indexed, Pattern and Shade.
int ipColourIsComplex(const IPColour* colour);
// The values of the first Separation, DeviceN or ICCBased colour of the chain for its base
// colour (out holds IP_COLOUR_MAX_COMPONENTS floats): tint transform of every function type
// with all components as inputs, or the ICC components. 0 (also when the chain has no such
// colour: out untouched) or 52 "Unable to load sub colour".
int ipColourEvalSubColour(IPParseContext* ctx, IPColour* colour, float* out);
// Loads an Indexed colour's table into its base (document arena; entries beyond a short
// table are zero) and converts it down the base chain. 0, 35 or 4.
int ipColourLoadLookup(IPPage* page, IPColour* colour);
// The base colour of an Indexed colour whose table serves the lookup (kind 1 to 7), the
// colour itself when no base holds a table, null when the table cannot be loaded.
IPColour* ipColourIndexedBase(IPPage* page, IPColour* colour);
// ---- components ----
// The first n (at most IP_COLOUR_MAX_COMPONENTS) components into out (0 past the count).
void ipColourGetValues(const IPColour* colour, float* out, int n);
// Sets the first n components (at most IP_COLOUR_MAX_COMPONENTS) to the values, copied: four
// or fewer are written in the record; more go to a block of the colour's own, the one it
// points at when that already holds these values, else a new one in the arena (components
// past n, up to the count, keep their values). Never writes a block another record may share.
// 0, or 4 without memory or arena (the components past the fourth then unchanged).
int ipColourSetValues(IPColour* colour, KVOChain* arena, const float* values, int n);
// Gives the colour room of its own for every component past the fourth: room (at least
// IP_COLOUR_MORE_ROOM floats, owned by the caller and outliving the colour's use) receives
// the current ones and the colour points at it. For colours made and dropped in a loop
// (pixels, mesh vertices, a level of a base chain), so that writing them touches no shared block.
void ipColourUseBuffer(IPColour* colour, float* room);
// An owned deep copy (the colour and every base colour below it); null without memory.
IPColour* ipColourCopy(const IPColour* colour);
// Frees a copy made by ipColourCopy, chain and all.
void ipColourFree(IPColour* colour);

// ---- content-stream operators ----
int ipfSetGrayFill(IPParseContext* ctx);
int ipfSetGrayStroke(IPParseContext* ctx);
int ipfSetRGBColourFill(IPParseContext* ctx);
int ipfSetRGBColourStroke(IPParseContext* ctx);
int ipfSetCMYKColourFill(IPParseContext* ctx);
int ipfSetCMYKColourStroke(IPParseContext* ctx);
int ipfSetFillColourspace(IPParseContext* ctx);
int ipfSetStrokeColourspace(IPParseContext* ctx);
int ipfSetColourFill(IPParseContext* ctx);
int ipfSetColourStroke(IPParseContext* ctx);
int ipfSetColourFillPattern(IPParseContext* ctx);
int ipfSetColourStrokePattern(IPParseContext* ctx);
