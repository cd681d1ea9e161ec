// Shadings and patterns of page content: an axial or radial shading held in page space with its
// colour functions (IPT2P), evaluated at a parameter for the renderer's bands or flat colour;
// the colours of objects painted with a shading; the content of a pattern cell or an appearance
// read into a list of its own; tiling patterns that follow a moved object; the image a tiling
// pattern shows.
#pragma once
#include <cstdint>

#include "ipd/ipcolor.h"
#include "ipd/ipmatrix.h"

struct IPDict;
struct IPDoc;
struct IPObj;
struct IPPage;
struct IPParseContext;
struct IPStream;
struct IPVis;
struct KVOChain;

// Most functions a shading's Function array may hold.
constexpr int32_t IP_T2P_MAX_FUNCTIONS = 256;

// One shading in page space.
struct IPT2P {
  int32_t shadingType;
  IPMatrix matrix;        // shading space to page space
  IPColour colour;        // the shading's colour space; evaluated colours land in its components
  float start[3];         // axial: first point (radius 0); radial: first circle's centre and radius
  float end[3];           // the same for the second point or circle
  float domainStart;
  float domainEnd;
  IPFunction* functions[IP_T2P_MAX_FUNCTIONS];
  int32_t functionCount;
};

// A zeroed record (its user frees it with free()); null with 4 when memory is short.
IPT2P* ipT2PCreate(void);
// Sets the record up from a shading pattern (PatternType 2): its Shading (dictionary, or a
// stream's dictionary, returned through shadingOut), its Matrix followed by the matrix stored
// with the pattern colour, the ShadingType and the colour space. 0 or 3 with the reason.
int ipT2PFromPattern(IPPage* page, IPDict* pattern, IPDict** shadingOut, IPT2P* t2p, const IPColour* patternColour);
// Sets the record up from a shading dictionary (the sh operator): ShadingType (26 without
// one) and the colour space (3). Null arguments give 0.
int ipT2PFromShading(IPPage* page, IPDict* shading, IPT2P* t2p);
void ipT2PSetMatrix(IPT2P* t2p, const IPMatrix* matrix);
// Coords (four or six numbers) through the matrix (radii scaled by |a|), Domain (0 1 when
// absent) and the functions. 0 or 3 with the reason.
int ipT2PLoadAxial(IPPage* page, IPDict* shading, IPT2P* t2p);
int ipT2PLoadRadial(IPPage* page, IPDict* shading, IPT2P* t2p);
// The dictionary's Function entry: one function or an array of them (28 "Too many subfuncs,
// max %d" from 256 on). 0 or the error of the first function that fails to load.
int ipT2PLoadFunctions(IPPage* page, IPDict* dict, IPFunction** functions, int32_t* count);
// Evaluates every function at t into the colour's components (function i from component i).
int ipT2PEvalColour(IPParseContext* ctx, IPT2P* t2p, float t);
// The fill colour becomes the shading's colour in the middle of its domain, keeping the
// pattern data of the fill colour.
int ipT2PFlatColour(IPPage* page, IPT2P* t2p, IPColour* fill);
int32_t ipT2PGetFunctionCount(const IPT2P* t2p);
IPFunction* ipT2PGetFunction(const IPT2P* t2p, int32_t index);
void ipT2PGetPoints(const IPT2P* t2p, float* start, float* end);
IPColour* ipT2PGetColour(IPT2P* t2p);
float ipT2PGetDomainStart(const IPT2P* t2p);
float ipT2PGetDomainEnd(const IPT2P* t2p);

// The colour space of a shading (a name, a ColorSpace resource name, an array, or a reference
// to one) parsed by ipColourFromSpaceObj: family, count, base chain, tint transform, Indexed
// table. 0, the parser's error, or 3 "Bad colourspace" (no space, a Pattern space).
int ipShadingReadSpace(IPPage* page, const IPObj* space, IPColour* colour);

// Sets the object's fill colour (a path keeps its previous fill) and copies it into dest.
void ipVisApplyFillColour(IPPage* page, IPVis* vis, const IPColour* colour, IPColour* dest);
// The stroke colour becomes newColour, which keeps a copy of the current colour in its base
// slot (document arena); the current colour takes the new one.
void ipVisApplyStrokeColour(IPPage* page, IPVis* vis, IPColour* current, IPColour* newColour);

// The sh operator: a path of paint kind 17 covering the current clip's box (the media box
// without a clip), filled with the named shading.
int ipOpShade(IPParseContext* ctx);

// Runs a content stream (a pattern cell, an appearance) through the page's parse context into
// a list of its own in the arena, under the matrix, with obj (may be null) as the clip that sh
// fills; the page's own list and parse state are left as they were. The first object of the
// new list, or null (empty stream, failure, or 50 forms already open).
IPVis* ipParseStreamToList(IPPage* page, IPStream* stream, KVOChain* arena, const IPMatrix* matrix, IPVis* obj);
// A tiling pattern that follows an object moved by the matrix: the pattern's Matrix followed
// by the matrix is stored in a copy of the pattern (a new object of the document), which the
// colour then names (its pattern name cleared, so a save gives it a resource name); other
// users of the pattern stay where they were. Patterns of another type, or without a Matrix,
// are left alone. 0 or an error.
int ipPatternTransform(IPColour* pattern, const IPMatrix* matrix);
// The first image among the XObjects of the tiling pattern that fills the path.
int ipPatternHasImage(IPDoc* doc, const IPVis* path);
IPStream* ipPatternFindImage(IPPage* page, const IPVis* path);
// An image object (not linked, no resource name) of the image that ipPatternFindImage finds,
// so that the fill can be offered as that image; null when there is none or on failure.
IPVis* ipPatternGetImage(IPPage* page, const IPVis* path);
// Whether the object is painted with a pattern or shading fill (sh paths, fill colours of
// kind 12 or 13) and whether a path is filled with a tiling pattern.
int ipVisHasPatternFill(const IPVis* vis);
int ipVisHasPatternStroke(const IPVis* vis);
int ipPathHasTilingPattern(const IPVis* path);
