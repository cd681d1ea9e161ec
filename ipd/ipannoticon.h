// Annotation appearances as display lists: from an annotation's appearance stream, from the
// PDF files of the installation (note icons in "icons", stamps in "stamps-LANG" beside the
// resource folder, user stamps in the user stamp folder), or built from the annotation's
// geometry (markup quads, square and caret rectangles). Also the page's stamp cache (one
// display list per stamp name, shared by the page's stamps), the recolouring of lists and
// the changes of a note's icon or a stamp's picture. One thread per document.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"
#include "ipd/ipannot.h"

struct IPColour;

// One appearance load (every field zero, opacity 1.0, user stamp -1 to start with).
struct AppearanceRequest {
  IPPage* page;
  AnnotItem* item;
  IPDict* dict;
  int normal;        // 1: "N", 0: "D"
  KVOChain* arena;   // for the display list, or null
  KVORect rect;      // the annotation's rectangle
  KVORect* boxOut;   // receives the bounding box of the result
  int userStamp;     // index of a user stamp, -1 for none
  uint8_t hasColour;
  float opacity;
};

// The standard stamp names, in cache-slot order.
extern const char* const kIPStampNames[23];

IPVis* ipAnnotLoadAppearance(AppearanceRequest* request);
IPVis* ipAnnotItemBuildAppearance(IPPage* page, AnnotItem* item);
IPVis* ipAppearanceStreamToVisList(IPPage* page, IPStream* stream, KVOChain* arena, const KVORect* rect);
int ipAppearanceFitMatrix(IPMatrix* matrix, IPDict* form, const KVORect* rect);
IPVis* ipPageContentToVisList(IPPage* page, KVOChain* arena, const KVORect* rect);
IPVis* ipLoadExternalVisList(IPDoc* doc, const char* path, KVOChain* arena, const KVORect* rect);
IPVis* ipStampGetVisList(IPPage* page, AnnotItem* item, IPDict* dict, const KVORect* rect, KVORect* boxOut,
                         int userStamp);
// Composes the stamp file path into out (at least 1024 bytes).
void ipStampFilePath(char* out, const char* name, int userStamp);
IPVis* ipStampLoad(IPPage* page, KVOChain* arena, const char* name, const KVORect* rect, KVORect* boxOut,
                   KVORect* cacheBox, int userStamp);
IPVis* ipStampLoadFallback(IPPage* page, KVOChain* arena, char* path, const KVORect* rect, KVORect* boxOut);
int ipVisListRotateForPage(IPPage* page, IPVis* list);
void ipVisListReplaceColour(const IPColour* newColour, IPVis* list, const IPColour* oldColour);
void ipVisListStrokesToFills(IPVis* list);
int ipIconIndexFromName(const char* name);
int ipAnnotGetIconIndex(IPDict* annot);
int ipAnnotItemGetIconIndex(const AnnotItem* item);
bool ipAnnotHasStandardIcon(IPDict* annot);
bool ipAnnotIsText(IPDict* annot);
IPStream* ipAnnotItemGetNormalStream(IPPage* page, AnnotItem* item);
bool ipAnnotHighlightNeedsOffset(IPPage* page, AnnotItem* item);
void ipAnnotItemSetIcon(IPPage* page, AnnotItem* item, const char* name, KVORect* rect);
int ipAnnotItemSetStamp(IPPage* page, AnnotItem* item, const char* name, KVORect* rect, int userStamp);
int ipAnnotItemPlaceStamp(IPDoc* doc, IPPage* page, AnnotItem* item, KVORect* rect, int userStamp);
// The width and height of a note icon (index 1-7; others as 1).
void ipIconSize(int index, float* width, float* height);
// Frees the page's stamp cache (the page's release does).
void ipPageFreeStampCache(IPPage* page);

// ---- visual lists built from geometry ----
IPVis* ipAnnotBuildVisList(IPPage* page, AnnotItem* item, IPDict* dict, const KVORect* rect, KVORect* boxOut,
                           int hasColour);
IPVis* ipSquareAnnotCreateVisList(IPPage* page, AnnotItem* item, IPDict* dict, const KVORect* rect);
IPVis* ipHighlightAnnotCreateVisList(IPPage* page, AnnotItem* item, IPDict* dict);
IPVis* ipStrikeOutAnnotCreateVisList(IPPage* page, AnnotItem* item, IPDict* dict);
IPVis* ipUnderlineAnnotCreateVisList(IPPage* page, AnnotItem* item, IPDict* dict);
IPVis* ipCaretAnnotCreateVisList(IPPage* page, AnnotItem* item, IPDict* dict, const KVORect* rect);
IPVis* ipSquigglyAnnotCreateVisList(IPPage* page, AnnotItem* item, IPDict* dict);
// An ink annotation's strokes: one stroked path through each InkList array's points (a lone
// point a dot), in the item's colour, BS W wide (else the Border array's width, else 1), round
// caps and joins; page space. Null when no stroke has a point.
IPVis* ipInkAnnotCreateVisList(IPPage* page, AnnotItem* item, IPDict* dict);
void ipAnnotStrokeColour(IPColour* out, const AnnotItem* item);
float ipAnnotGetBorderStyleWidth(IPDict* annot);
int ipHighlightCreateVisList(IPPage* page, AnnotItem* item, float lineWidth, const float* colour);
IPVis* ipHighlightBuildVisList(IPPage* page, const KVOQuad* quads, int32_t count, const IPVis* style,
                               const IPColour* colour, float opacity);
// The look of a text highlight over several lines: one filled, multiplied polygon per quad
// (unrotated page space; each line its own quad, so QuadPoints keeps one entry per line), in
// the colour (else the graphics state's fill colour), every polygon at the opacity. Handed to
// the highlight's record with ipAnnotItemAdoptVisList. Null with error 10 for no page or quad.
struct IPGState;
IPVis* ipPageAddHighlightAnnot(IPPage* page, const KVOQuad* quads, int32_t count, const IPGState* gstate,
                               const IPColour* colour, float opacity);
void ipAnnotItemGetQuad(const AnnotItem* item, KVOQuad* out);
void ipQuadAxisAlign(KVOQuad* quad);
