// Read-only questions asked of a text selection: where it lies on a page (quads and boxes for
// the highlight), its text, and the character and paragraph attributes all its chars share
// (font, size, style, spacing, rise, colours, decorations, paragraph settings, properties,
// galleys). Common-value queries read the first selected char, walk the selection and stop at
// the first char that differs beyond the query's tolerance; a font, size or font-name
// difference records error 29, a rise or TextPlus one error 31 (empty message): callers read
// the answer, not the error. Markers (chars in the program's own Unicode font) and list labels
// are left out where each query says so. Page numbers are 0-based. Editing thread only.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"

struct IPTLSelection;
struct IPFont;
struct IPColour;
struct IPDict;
struct IPObj;
struct IPDoc;
struct galley;
typedef char16_t* istr;

// ---- geometry: a new array (caller frees) and its count; null and 0 when nothing lies on the
// page or an end cannot be found ----
// One page-space quad per line of the selection on the page: the union of its selected chars'
// quads; wholly hidden lines add none.
KVOQuad* ipTLSelectionGetQuads(IPTLSelection* sel, int32_t pageNumber, int32_t* count);
// One page-space quad per selected char of the lines on the page (wholly hidden lines left out).
KVOQuad* ipTLSelectionGetCharQuads(IPTLSelection* sel, int32_t pageNumber, int32_t* count);
// The union of the line boxes of ipTLSelectionGetBBoxes; the current error code (rect left
// untouched) when there are none.
int ipTLSelectGetBBox(IPTLSelection* sel, KVORect* rect, int32_t pageNumber);

// ---- text ----
// The text of every selected char in order (soft hyphens left out, nothing at line ends); a
// new string, null when an end cannot be found.
istr ipTLSelectGetStr(IPTLSelection* sel);

// ---- fonts ----
// The font every selected char (markers and list labels skipped) shares, else null; a selection
// starting on a marker answers the paragraph style's font (the marker font without one). size
// (may be null): the first char's shown size when every shown size lies within 0.05 of it,
// else -1 (a superscript shows its nominal size).
IPFont* ipTLSelectGetCommonFont(IPTLSelection* sel, float* size);
// The display name shared by the selected chars' fonts (subset prefix removed), or null; a
// selection starting on a marker answers the paragraph style's font name and sets *fromStyle
// to 1 (else 0). A new string sized by the name (caller frees).
char* ipTLSelectGetCommonFontName(IPTLSelection* sel, int* fromStyle);
char* ipTLSelectGetFontName(IPTLSelection* sel, int* fromStyle);
// Style code (0 regular, 1 bold, 2 italic, 3 bold italic) shared by the non-marker, non-label
// chars, 0 when they differ; bold added when ipTLSelectIsBold.
int ipTLSelectGetFontStyle(IPTLSelection* sel);
// Bold (synthetic bold or a bold face) / italic state of the last selected char that is not a
// marker (for bold, not a list label either).
bool ipTLSelectIsBold(IPTLSelection* sel);
bool ipTLSelectIsItalic(IPTLSelection* sel);
// Whether the font (or an installed equivalent) shows every selected non-marker char (spaces
// always pass; a ligature passes when its expansion is all in the font).
bool ipTLSelectFontCanShow(IPTLSelection* sel, IPFont* font);
// The number of selected chars that use raw codes.
int32_t ipTLSelectCountRawChars(IPTLSelection* sel);

// ---- spacing and position (per mille of each char's scaled size) ----
// True with the value when every selected char has the first char's spacing (rounded).
bool ipTLSelectGetCharSpace(IPTLSelection* sel, int32_t* value);
bool ipTLSelectGetWordSpace(IPTLSelection* sel, int32_t* value);
// Mean character spacing; true unless the walk fails.
bool ipTLSelectGetAvgCharSpace(IPTLSelection* sel, float* value);
// Means of character and word spacing; with both deviation outputs, their mean absolute
// deviations too. True unless the walk fails.
bool ipTLSelectGetAvgSpacing(IPTLSelection* sel, float* charSpace, float* wordSpace, float* charDeviation,
                             float* wordDeviation);
// The first char's horizontal scale (percent); true when every char's is within 0.0005 of it.
bool ipTLSelectGetHorizScale(IPTLSelection* sel, float* scale);
// True when every char (list labels and line-end markers skipped) has the first char's rise
// (within 0.0005); then the rise and the first char's SuperScript (1, -1, 0). Else error 31.
bool ipTLSelectGetRise(IPTLSelection* sel, float* rise, int32_t* superScript);
// The first char has a decoration record and every non-marker, non-label char has the kind
// (0 underline, 1 strike-through) on.
bool ipTLSelectHasDecoration(IPTLSelection* sel, int kind);

// ---- colours: states -3 one colour, -1 none, -2 mixed ----
// Error 35 "No Text Selection" without a first char. hasStroke 1, 0 or -2 (mixed).
int ipTLSelectGetColours(IPTLSelection* sel, IPColour* fill, IPColour* stroke, int32_t* fillState,
                         int32_t* strokeState, int32_t* hasStroke);
// The first char's stroke line width, or -1 when a non-marker char's differs; 0 or error 35.
int ipTLSelectGetStrokeWidth(IPTLSelection* sel, float* width);

// ---- paragraphs (over the selection widened to whole paragraphs) ----
// The first paragraph's style when every paragraph's style has the same Name, else null.
IPDict* ipTLSelectGetCommonParaStyle(IPTLSelection* sel);
// The first paragraph's value of the attribute when every paragraph has an equal one (with a
// number format: numbers that print the same), else null.
IPObj* ipTLSelectGetParaAttr(IPTLSelection* sel, const char* key, const char* format);

// ---- galleys ----
// One entry per run of selected chars in the same galley, in order; a new array (caller frees),
// null and 0 for an empty selection.
galley** ipTLSelectGetGalleyIds(IPTLSelection* sel, int32_t* count);
// Those galleys' ids as "3" or "3,7"; a new string (caller frees), null for none.
char* ipTLSelectGalleyIdText(IPTLSelection* sel);
// A line of the selection lies in a TextPlus galley (error 31 recorded).
bool ipTLSelectInTextPlus(IPTLSelection* sel);
// The optional-content owner of the galley holding the selection's line, or null.
IPDict* ipTLSelectGetOCOwner(const IPTLSelection* sel);
