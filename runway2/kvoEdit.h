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

// Text placement: a block of text in a new text galley of a page.
struct KVOPlaceText {
  int32_t pageIndex;        // 0-based
  const char16_t* text;
  char fontPath[512];       // used when fontName is empty: the font loaded from the file
  char fontName[256];       // display name, looked up among the document's fonts
  int32_t size;             // points
  const IPColour* fill;     // null: black
  const IPColour* stroke;   // null: none
  int32_t align;            // 'L' (or 0) keeps the default; another letter sets "TextAlign"
  KVORect rect;             // Runway order
  uint8_t autoFit;          // shrink or grow the text to the box
  uint8_t centre;           // the first line's text starts at the rectangle's left edge
  uint8_t glyphSample;      // text the font cannot show becomes a six-character sample
  uint8_t sampleOption;
  uint8_t reset;            // the placed chars lose their per-object "SuperScript" setting
  uint8_t suppress;         // no autofit and no centring
  struct galley* box;       // out: the new galley
};
// Places the request's text (26 "Font %s not available" without a font); on failure the page
// keeps no new galley. 0 or the error code.
int kvoPagePlaceText(KVODoc* doc, KVOPlaceText* request);

// Font previews: a PNG sample of a font (one line of sample text, or an example of a family)
// for the font browser, placed on the first page of a one-page preview document and rendered.
struct KVOFontPreview {
  KVODoc* doc;              // the preview document (one page)
  FontListEntry* list;
  int32_t count;
  int32_t index;
  FontListEntry* list2;     // a second list searched for the wanted display name (may be null)
  int32_t count2;
  const char* displayName;  // may be null
  float pageHeight;
  float pageWidth;
  const char* folder;       // null: the font file's folder
  const char16_t* sample;   // null: the pangram in capitals and small letters and digits
  const char* subFamily;    // may be null
  uint8_t example;          // "NAME-example.png" in the folder
  uint8_t family;           // every face of the entry's family
  uint8_t centred;          // centred layout (autofit on)
  uint8_t sampleFlag;       // a font that cannot show the text shows a sample of its own
  int32_t size;             // points; 20 when 0
  int32_t align;            // alignment letter of the centred layout ('C' when 0)
  uint8_t collectMissing;   // example mode: the text's characters the font lacks go to missing
  char* missing;            // out: UTF-8 (tag "addMissingCharsFromRender"), freed by the caller
  char path[1024];          // out: the file written (or found)
};
// The entry's preview file (an existing one is deleted first), or each face of its family with
// the family flag. 0 or the error code (3 "Font dict invalid in font list", 15 "Unable to
// locate font for preview, cannot load family name", the placement's or the render's).
int kvoFontPreview(KVOFontPreview* request);
// One preview file of the entry; an existing file is kept (0). 0 or the error code.
int kvoFontPreviewRender(KVOFontPreview* request);
// The text's characters that the entry's font lacks, each once, as UTF-8 into the request's
// missing (replacing what it held). 0 or 4.
int kvoFontPreviewMissingChars(KVOFontPreview* request, FontListEntry* entry, const char16_t* text);
