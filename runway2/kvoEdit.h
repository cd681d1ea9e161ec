// Editable text from page analysis: an analysed line becomes a text line (tline) of the PDF
// engine, and the analysed galleys of a page become text galleys of its IPPage. The rest of
// an edit session (undo step, structure, tidying) is built over these.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct AnnotItem;
struct FontListEntry;
struct IPColour;
struct KVODoc;
struct IPFont;
struct IPPage;
struct IPDoc;
struct IPTLSelection;
struct IPVis;
struct KVOChain;
struct KVOPage;
struct galley;
struct KVORect;
struct PageLine;
struct tline;

// The line's words as one tline: each word's text object followed by a null word gap;
// superscript and subscript words get "SuperScript" 1 or -1 on their objects; a list item's
// leading blank words are deleted from the page. Null on failure (4 "tlineFromPara", or the
// engine's code).
tline* tlineFromPara(PageLine* line);
// Makes a text galley of the IPPage for every analysed galley of the page (empty galleys, those
// whose first line is not editable and those drawn only as clipping text are left alone); count
// receives the number made. Nothing when the engine does not build text lines or the IPPage
// already holds text galleys. 0 or the error code (the analysis's, or 4).
int kvoEditMakeGalleys(KVOPage* page, int32_t* count);
// The text chains kvoEditMakeGalleys would make of the page, read without making the page
// editable: each box's lines (ipTLReadFromObjects, in the arena the caller owns) are linked,
// given their paragraph marks and passed to chain (its first line) one box at a time, then
// freed and the arena emptied; the page and its objects stay as drawn. A page whose boxes were kept with it (or are
// made already) is left alone with *stored 1: only an edit session restores those. A non-zero
// result of chain stops the reading and is returned; else 0 or the analysis's error.
int kvoEditReadBoxes(KVOPage* page, KVOChain* arena, int (*chain)(tline* first, void* user), void* user,
                     int32_t* stored);
// The paragraphs of a chain freshly made from page lines: its paragraph marks tidied, a box of
// one line laid out as one unbroken line, a word gap at the end of each wrapped line, the
// leading, paragraph breaks from indents, and each paragraph's style (alignment, indents,
// space after); the chain ends with a paragraph mark. Nothing is laid out again; failures of
// single steps are cleared.
void kvoEditInferParagraphs(tline* first, IPDoc* doc);
// Every text chain of the page (as kvoEditMakeGalleys just made them) gets its paragraphs
// inferred (lists detected when that setting is on, tidied) and is laid out once, with undo
// recording suspended. 0 or the first layout error (the other chains are still laid out).
int kvoEditFirstLayout(IPPage* ip, IPDoc* doc);
// Makes the page's text editable once (later calls do nothing), as one undo step "Begin
// Edit": feature word 1 of the document loses Collapse Spaces and Drop Caps and gains Split
// Lines for good, the galleys are made (once more from a fresh analysis after 39), and each
// new chain gets its paragraphs and is laid out once (kvoEditFirstLayout). Opening a page for
// editing leaves an unmodified page unmodified. Null page: 0. 0 or the error code.
int kvoEditBegin(KVOPage* page, int32_t* count);
// The page analysed whole (words, lines, galleys, stories; read again from its IPPage and
// analysed once more after 39 "Poor accuracy for story construction"), then opened for editing
// as kvoEditBegin does; count receives the number of text boxes made. Null page: 0. 0 or the
// error code.
int kvoEditAnalysePage(KVOPage* page, int32_t* count);
// The selection's boxes on the page in page space (ipTLSelectionGetBBoxes; caller frees), or
// null when the selection has no start or no box on the page.
KVORect* kvoEditSelectionBoxes(IPTLSelection* sel, KVOPage* page, int32_t* count);
// 1 with the box of the char at the index, 0 when the line has no char there.
int kvoEditCharBox(tline* line, int32_t index, KVORect* rect);
// A new empty text galley on the page: the rectangle (Runway order) is taken back into
// unrotated page space and a galley of one paragraph mark for the font and size is made there
// (recorded for undo). Null on failure.
galley* kvoEditNewGalley(KVOPage* page, const KVORect* rect, float size, IPFont* font);
// A char index of the line for the index (clamped to the line; with flag set a negative index
// counts back from the end), moved back by one when it equals the char count and the count is
// above 0. 0 for a null line.
int32_t kvoEditClampIndex(tline* line, int32_t index, int32_t flag);
// Font, size and style (0 regular, 1 bold, 2 italic, 3 bold italic) changes of the selection
// through the text layout; afterwards, when a selected char's font and size are not in the
// document's font statistics, the statistics are rebuilt (gathered again on the next
// analysis). kvoEditSetFont passes fontOnly and rawOnly through. 0 or the error code.
int kvoEditSetFont(IPTLSelection* sel, IPFont* font, int32_t fontOnly, int32_t rawOnly);
int kvoEditSetSize(IPTLSelection* sel, KVOPage* page, float size);
int kvoEditSetAttribute(IPTLSelection* sel, int32_t value, KVOPage* page);
// Free-text annotations: the text of the annotation's appearance galley replaced by the text in
// the galley's first char's font, size, render mode and colours, reflowed, and the appearance
// written from it (15 "Unable to update free text string due to NULL arguments", 15 "Unable to
// find matching galley for Free Text annot", 15 "Unable to load font for Free Text Annot").
int kvoEditSetFreeText(KVOPage* page, IPPage* ippage, AnnotItem* annot, const char16_t* text);
// A new appearance for the annotation: its text placed left-aligned in its rectangle in the
// annotation's font, size and colour, wrapped into the annotation's appearance group (35
// "Unable to create galley for FreeText annot" when no text group results). 0 or the error.
int kvoEditCreateFreeText(KVOPage* page, IPPage* ippage, AnnotItem* annot, const char16_t* text);
// Unlinks the object from the page, clears the page's analysis and begins an edit session.
int kvoEditRemakeAfterUnlink(KVOPage* page, IPPage* ippage, IPVis* object);
