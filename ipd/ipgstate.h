// The graphics and text state of the content reader: the current transformation, colours,
// line style, text values and the ExtGState stack, kept by value so that saving a state copies
// it whole. The page holds the current state and the saved ones. Also here: the gs operator,
// the ExtGState stack each new display-list object takes (shared between consecutive objects
// while it does not change), opacity and blend modes computed from it, the document's default
// ExtGState, and conversions between PDF arrays and rectangles or quadrilaterals.
#pragma once
struct KVOChain;
struct IPDoc;
#include <cstdint>

#include "ipd/ipcolor.h"
#include "ipd/ipmatrix.h"

struct IPDict;
struct IPName;
struct IPArray;
struct IPFont;
struct IPVis;
struct IPPage;
struct IPDoc;
struct IPObj;
struct IPParseContext;
struct KVOQuad;
struct KVORect;

constexpr int IP_GSTATE_EXTG_STACK = 256;

struct IPGState {
  IPMatrix ctm;                 // current transformation matrix
  IPVis* textClipStart;         // first text shown with render mode 7 at this level
  IPDict* extGState;            // the dictionary last selected by gs
  IPDict* mergedExtGState;      // every selected dictionary merged
  IPDict* extGStack[IP_GSTATE_EXTG_STACK];  // outermost first
  int32_t extGTop;              // -1 when empty
  int32_t extGPending;          // the writer still has to write the ExtGState
  IPMatrix smaskCTM;            // the CTM when gs selected the soft mask in force
  uint8_t smaskSet;             // a soft mask (not /None) is in force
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
  // The line matrix's translation summed in double: a page of relative line moves (Td) summed
  // in float drifts by up to a ten-thousandth of a point, enough to put a baseline on the other
  // side of a renderer's pixel boundary once the text is written again with absolute origins.
  double lineE, lineF;
  IPMatrix second;              // concatenated by cm too, kept by the text operators
  float dashPhase;
  IPArray* dash;                // dash array, null for solid lines
};

// A new dictionary (in the arena, the document's when null) with the entries of every level of
// the state's ExtGState stack, later levels overriding earlier ones; the state's merged
// dictionary when the copy cannot be made.
IPDict* ipGStateMergeExtGStates(IPDoc* doc, const IPGState* state, KVOChain* arena);
// Whether a dash array draws gaps: false for phase 0 with every odd-position element 0 (an
// odd-length array counted as repeated).
int ipDashArrayHasGaps(const IPArray* dash, float phase);
// Resets the state to its defaults (identity or the given non-zero initial matrix, black
// DeviceGray colours, width 1, miter limit 10, scaling 100, empty ExtGState stack) with the
// ExtGState-pending flag set.
void ipvGStateInit(IPGState* state, const IPMatrix* initial);
// A zeroed state on the heap (free with free()); null on failure (4).
IPGState* ipvGStateCreate(void);
// ipvGStateInit without a matrix, then no stroke colour (kind 0, one component 0).
void ipvGStateReset(IPGState* state);
// A stroke colour of kind 0 becomes DeviceGray 0.
void ipvGStateEnsureStroke(IPGState* state);
void ipvGStateSetFillColour(IPGState* state, const IPColour* colour);
void ipvGStateSetStrokeColour(IPGState* state, const IPColour* colour);
void ipvGStateGetFillColour(const IPGState* state, IPColour* colour);
void ipvGStateGetStrokeColour(const IPGState* state, IPColour* colour);
void ipvGStateSetLineWidth(IPGState* state, float width);
float ipvGStateGetLineWidth(const IPGState* state);
void ipvGStateSetColours(IPGState* state, const IPColour* fill, float width, const IPColour* stroke);

// ---- save and restore (q and Q on the parse context's page) ----
// Saves the whole current state in the page's next slot: 0, or 20 "GState stack" past 256
// saved states (nothing changes).
int ipGStatePush(IPPage* page);
// Restores the last saved state (nothing at depth 0) and closes the clip groups opened at the
// level being left, innermost first, stopping at a form. Returns 0.
int ipGStatePop(IPPage* page);
int ipfSaveGState(IPParseContext* ctx);
int ipfRestoreGState(IPParseContext* ctx);

// ---- ExtGState ----
// The gs operator: selects a dictionary of the ExtGState resources (12 "Extended GState should
// be a name"; an unknown name changes nothing), merges it into the merged ExtGState and pushes
// it, or returns to the shortest stack prefix that already gives the same merged entries.
int ipfSetExtGState(IPParseContext* ctx);
// Gives a new object the rendering intent and ExtGState stack in force: the stack array is
// shared with the previous object while the stack is unchanged, else a copy in the page's
// arena. 0, 19 "ExtGStack Overflow" or 4.
int ipVisSetExtGStateStack(IPPage* page, IPVis* vis);
// Forgets the page's shared stack copy (a new parse of the page, or a restored state).
void ipPageResetExtGStateShare(IPPage* page);
// Copies rendering intent, ExtGState stack and its top index.
void ipVisCopyGStateRefs(const IPVis* from, IPVis* to);
// A new default ExtGState of the document: an indirect dictionary with AIS false, BM /Normal,
// CA 1, OP false, OPM 0, SA true, SMask /None, Type /ExtGState, ca 1, op false. Null with
// the error.
IPDict* ipDocCreateDefaultExtGState(IPDoc* doc);
// The document's default ExtGState (an indirect dictionary, made on first use), or null.
IPDict* ipDocGetDefaultExtGState(IPDoc* doc);
// Gives the object a one-entry stack holding the default ExtGState. 0 or 4.
int ipVisSetDefaultExtGState(IPDoc* doc, IPVis* vis);
// A new transparency ExtGState of the page's document (an indirect dictionary): AIS and SA
// true, OP and op false, OPM 1, no soft mask, CA and ca the opacity, BM the blend mode's name.
// Null with the error.
IPDict* ipDocNewTransparencyExtGState(IPPage* page, uint8_t blend, float opacity);

// ---- transparency ----
// Blend-mode codes (9 and 10 unused).
constexpr uint8_t IP_BLEND_NORMAL = 0;
constexpr uint8_t IP_BLEND_MULTIPLY = 1;
constexpr uint8_t IP_BLEND_SCREEN = 3;
// The code of a BM name (unknown names: Normal) and the name written for a code.
uint8_t ipBlendModeFromName(const char* name);
const char* ipBlendModeName(uint8_t code);
// The object's opacity from its ExtGState stack (innermost dictionary with ca or CA), stored
// with its blend mode; ca 0 switches the fill off and CA 0 the stroke (then opacity 1). An
// object with explicit opacity keeps it.
float ipVisComputeTransparency(IPVis* vis);
// The same for every object of a list and inside its groups.
void ipVisListComputeTransparency(IPVis* first);
inline void ipVisComputeTransparencyList(IPVis* first) { ipVisListComputeTransparency(first); }
void ipPageComputeTransparency(IPPage* page);
uint8_t ipVisGetBlendMode(const IPVis* vis);
// Sets the explicit-opacity flag and multiplies the opacity of the list's selectable objects
// (a lone form group only) by the factor, inside groups other than forms and shadings.
void ipVisListScaleOpacity(IPVis* first, int flag, float factor);
// Removes CA and ca from every dictionary of the object's stack; the list form walks as above.
void ipVisRemoveOpacity(IPVis* vis);
void ipVisListRemoveOpacity(IPVis* first);
// OPM of the innermost dictionary that has one; 0 when none.
int ipVisGetOverprintMode(const IPVis* vis);
int ipVisListUsesOverprintMode(const IPVis* first);
// Alpha-is-shape, or an Alpha soft mask, in the innermost dictionary that says either.
int ipVisHasAlphaMask(const IPVis* vis);
int ipVisListUsesAlphaShape(const IPVis* first);

// ---- arrays ----
// 35 "Array required for ipRectFromArrayObj" for a value that is not an array; otherwise
// ipRectFromArray.
int ipRectFromArrayObj(KVORect* rect, const IPObj* value);
// Eight numbers: top-left, bottom-left, top-right, bottom-right. 12 "Cannot convert array to
// quad" / "Cannot convert quad to array" for another length, 35 for a non-number.
int ipQuadFromArray(KVOQuad* quad, const IPArray* array);
int ipQuadToArray(const KVOQuad* quad, IPArray* array);
