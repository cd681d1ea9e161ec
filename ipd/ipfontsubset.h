// Subsetting a document's fonts: at save, fonts embedded from files on disk ("OffDisc") are cut
// down to the characters the edited pages use and put in place of the old fonts on every page
// that uses them; the same per-font driver serves the PDF/A font work with a single font.
// TrueType and CIDFontType2 programs are cut by the TrueType subsetter; Type 1, Type 1C and
// CIDFontType0 programs are converted into a CID font holding the used characters.
#pragma once
#include <cstdint>

struct IPDoc;
struct IPFont;
struct IPPage;
struct KVOBuffer;

// One font to subset.
struct IPSubsetFontData {
  IPFont* font;
  KVOBuffer* values;  // distinct 16-bit character values
  int32_t valueCount;
  int32_t arrayCount;  // in the first entry: the number of entries
  uint32_t skip;
  uint32_t builtInType1;  // metrics from the built-in table: widths widened instead
  uint32_t* pages;        // one flag per page, 1 where the font is used
  uint8_t pdfaSimple, pdfaHasMap, pdfaCID, pdfaComplete;  // owned by the PDF/A font pass
  uint32_t wholeFont;     // not from a file on disk; without values its whole code list
  uint8_t pdfa;
  uint8_t leadingZeroDropped;
  uint32_t codeZero;      // the value 0 is among the values
  uint32_t keepResult;    // the new font goes to result instead of onto the pages
  IPFont* result;         // the new font (also when it was put on the pages)
  int32_t pageCount;      // entries of pages
};

// Save-time subsetting (page null: edited pages). 0 or the first error of a font.
int ipDocSubsetFonts(IPDoc* doc, IPPage* page);
// Whether the page's text uses a font that the save cuts down to the characters of the
// edited pages (one embedded from a file on disk): such a page must still be loaded then.
bool ipPageUsesFontsToSubset(IPPage* page);
// The fonts to subset, one entry per font, with their page flags (null when none or on failure).
IPSubsetFontData* ipDocCollectSubsetFonts(IPDoc* doc, int32_t* count, IPPage* page);
// Fills the entries' values from the text of their pages. 0 or the error of a page.
int ipDocCollectSubsetValues(IPDoc* doc, int32_t count, IPSubsetFontData* entries, IPPage* page);
// A cleared array of fontCount entries each with pageCount page flags; null with 4.
IPSubsetFontData* ipSubSetFontDataCreate(int32_t pageCount, int32_t fontCount);
void ipSubSetFontDataFree(IPSubsetFontData* entries, int32_t count);
// Subsets one font as the entry asks. 0 (also for a font left whole), 42 "NULL font pointer",
// 15 "Font has no rawFont", or the error of the subsetter / loader.
int ipSubsetFont(IPDoc* doc, IPSubsetFontData* entry, int convertCodes, int wide);
// A TrueType font whose FirstChar is 0 and whose code 0 has a visible outline.
bool ipFontDefinesVisibleCodeZero(IPFont* font);
// Why the last ipSubsetFont left its font whole ("" when it did not), for reports.
const char* ipSubsetFontKeptReason();
