// Editable text from page analysis: an analysed line becomes a text line (tline) of the PDF
// engine, and the analysed galleys of a page become text galleys of its IPPage. The rest of
// an edit session (undo step, structure, tidying) is built over these.
#pragma once
#include <cstdint>

struct IPDoc;
struct IPTLSelection;
struct KVOPage;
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
// The paragraphs of a chain freshly made from page lines: its paragraph marks tidied, a box of
// one line laid out as one unbroken line, a word gap at the end of each wrapped line, the
// leading, paragraph breaks from indents, and each paragraph's style (alignment, indents,
// space after); the chain ends with a paragraph mark. Nothing is laid out again; failures of
// single steps are cleared.
void kvoEditInferParagraphs(tline* first, IPDoc* doc);
// Makes the page's text editable once (later calls do nothing): feature word 1 of the document
// loses Collapse Spaces and Drop Caps and gains Split Lines for good, and the galleys are made.
// Opening a page for editing leaves an unmodified page unmodified. Null page: 0. 0 or the
// error code of making the galleys.
int kvoEditBegin(KVOPage* page, int32_t* count);
// The selection's boxes on the page in page space (ipTLSelectionGetBBoxes; caller frees), or
// null when the selection has no start or no box on the page.
KVORect* kvoEditSelectionBoxes(IPTLSelection* sel, KVOPage* page, int32_t* count);
// 1 with the box of the char at the index, 0 when the line has no char there.
int kvoEditCharBox(tline* line, int32_t index, KVORect* rect);
