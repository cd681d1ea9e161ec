// Text-box geometry: where a galley's text sits in its box and how big the box is. Vertical
// alignment of the text ('T' top, 'M' middle, 'B' bottom; 'F' full is fitting's), growth of
// the last box of a chain to hold its text (objects below pushed down, the page enlarged),
// resizing the box, transforming it with or without its text, clipping it to the page and
// deriving a box from its lines. Text that no longer fits after a change moves on through the
// chain (ipTLGalleySettle). Boxes are measured in the orientation the galley stores them in.
// Null galleys and lines give the neutral answer. Editing thread only.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"

struct IPMatrix;
struct IPPage;
struct IPVis;
struct galley;
struct tline;

// ---- vertical alignment (ipTLGalleyGetVAlign / ipTLGalleySetVAlign: ipd/iptlgalley.h) ----
// 'F', 'A' and 'f': the justify letters.
bool ipTLAlignIsJustified(int letter);
// For a chain of one galley: ipTLGalleyVAlignLines with its letter. Called by layout.
void ipTLGalleyApplyVAlign(galley* gal);
// 'M' centres the text in the box, 'B' puts it at the bottom (text taller than the box stays at
// the top); 'T', 'F' and 0 do nothing.
void ipTLGalleyVAlignLines(galley* gal, int letter);
// Union of the line boxes from the first line to the last line with chars.
void ipTLGalleyTextBox(KVORect* out, const galley* gal);
// The line and the following lines of its galley move by dy and are marked for layout.
void ipTLMoveLines(tline* line, float dy);
// The box is at least twice the first line's ascent tall (false while a paragraph is laid out).
bool ipTLGalleyIsTallEnough(galley* gal);

// ---- growth ----
// Whether the galley may grow (minHeight, may be null, receives its least height): never with
// fitting, a one-line first line or a chain of more than two galleys; else CanGrow / MinHeight
// (2147483647 when missing), without them the overset remedy with 4.
int ipTLGalleyGetCanGrow(galley* gal, int32_t* minHeight);
// CanGrow and MinHeight 4. 0 or the error.
int ipTLGalleySetCanGrow(galley* gal, int on);
// Every line of the galley stops growing (on 1: CanGrow off) or grows again (0). 0 or the error.
int ipTLGalleySetNoGrow(galley* gal, int on);

// ---- the typewriter's writing areas ----
// The writing area at a page point (page space) into *area: a painted square path 6 to 20
// points wide that holds the point is a tick box (*tickBox 1; *found the galley typed into it,
// or null); else the box of an unlocked text galley that holds the point within 2 points
// (*found that galley); 1 when an area was found, else 0 (*found null). *second (the area asks
// for a galley that does not grow, aligned at its bottom) is 0: no area found here asks for it.
// size (14 when 0) and force are the typing size and the user's insistence on an area.
int ipTLFindWritingArea(KVORect* area, int* second, int* tickBox, float size, int force, galley** found, IPPage* page,
                        const KVOPoint* point);

// GrowthStep (0 when missing; 1 without a dictionary).
float ipTLGalleyGetGrowthStep(galley* gal);
// MoveObjects (false when missing; true without a dictionary).
bool ipTLGalleyGetMoveObjects(galley* gal);
// Grows the last galley of the line's chain to its text. 0 or the error.
int ipTLGalleyGrow(tline* line);
// The growth rounded up to whole growth steps of the page height.
void ipTLGalleyRoundGrowth(IPPage* page, galley* gal, const KVORect* old);
// Objects below the galley's old bottom move down by dy (with MoveObjects). 0 or the error.
int ipTLGalleyPushObjectsDown(IPPage* page, galley* gal, float dy);
// The page grows by dy at its displayed bottom (with MoveObjects). 0 or the error.
int ipTLGalleyGrowPage(IPPage* page, galley* gal, float dy);
// From the object on: objects wholly below the band move by dy, objects across it inside it.
int ipTLPushObjectsBelow(IPPage* page, galley* gal, IPVis* first, const KVORect* band, float dy,
                         const QuadSpace* qs);

// Places the galley over a rectangle given as its page is shown: the quad is the rectangle
// turned back into page space corner by corner (on a turned page its angle is the page's turn,
// which editing turns upright), the box the quad's bounds.
void ipTLGalleySetShownRect(galley* gal, IPPage* page, const KVORect* shown);

// ---- resizing and transforming ----
// The box becomes the rectangle (recorded for undo); the text follows and is settled.
int ipTLGalleyResize(galley* gal, const KVORect* rect);
// The same measured in the galley's own (turned) orientation.
int ipTLGalleyResizeTurned(galley* gal, const KVORect* rect);
// The galley with its text (factor scales line widths, tabs and paragraph metrics).
int ipTLGalleyTransform(IPPage* page, galley* gal, float factor, const IPMatrix* matrix);
// Only the box: the text is laid out again in the transformed box.
int ipTLGalleyTransformBox(galley* gal, const IPMatrix* matrix);
// Line placement after a box change.
void ipTLGalleyReplaceLines(galley* gal, const IPMatrix* matrix);
void ipTLGalleySetLineExtents(tline* line);
bool ipTLIsRunaround(const tline* line);
void ipTLSetRunaround(tline* line, int on);
void ipTLGalleyScaleParaMetrics(IPPage* page, galley* gal, float factor);
void ipTLGalleyScaleTabs(IPPage* page, galley* gal, float factor);

// ---- page clipping and derived boxes ----
// Narrows a galley that is mostly on the page to the crop box (less 5 points each side).
bool ipTLGalleyClipToPage(galley* gal, IPPage* page);
bool ipTLGalleyMostlyOnPage(galley* gal);
// Clips the quad's edges to the rectangle: whether any changed.
bool ipTLClipQuadToRect(KVOQuad* quad, const KVORect* rect);
bool ipTLClipEdgeToRect(KVOPoint* p0, KVOPoint* p1, const KVORect* rect);
// The edge crosses a side of the rectangle: the crossing point (may be null).
bool ipTLEdgeCrossesRect(const KVOPoint* p0, const KVOPoint* p1, const KVORect* rect, KVOPoint* at);
// Box and quad from the galley's lines.
void ipTLGalleyQuadFromLines(galley* gal);
// Every char is a marker or lowered.
bool ipTLLineHasNoText(const tline* line);
// The quad with its bottom raised by 0.2 of the last line's height.
void ipTLGalleyQuadTrimmed(const galley* gal, KVOQuad* out);
void ipTLGalleySetQuad(galley* gal, const KVOQuad* quad);
// The line's leading, at least its size unless the leading is Exactly.
float ipTLLineAdvance(const tline* line);
