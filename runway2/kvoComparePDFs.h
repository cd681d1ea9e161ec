// Document comparison: two PDF files compared page by page. The visual mode renders page i of
// both documents, measures how much the renders differ (mean absolute error over the pixels,
// through the image library), keeps a difference percentage per page and an average, and can
// build a comparison document whose pages are the difference images. The text mode pairs the
// text boxes of page i of both documents in order (the boxes an edit session makes from the
// page analysis), pairs the paragraphs of each pair of boxes and compares them unit by unit,
// by character code and (unless told not to) by look; every differing paragraph becomes a
// difference record with its area and the runs of differing units. One comparison per thread
// at a time.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct KVOBuffer;
struct KVODoc;
struct Runway;

// Comparison modes.
constexpr int32_t KVO_COMPARE_VISUAL = 0;
constexpr int32_t KVO_COMPARE_TEXT = 1;
// Resolution, in dots per inch, at which pages are rendered for the visual comparison.
constexpr float KVO_COMPARE_DPI = 144.0f;

// A comparison, filled by the caller and read back after the run.
struct KVOCompare {
  Runway* runway;              // its progress record reports; may be null
  char firstPath[512];
  char secondPath[512];
  int32_t mode;                // KVO_COMPARE_*; another value makes the run return 31
  uint8_t ignoreImages;        // visual: images are not drawn
  uint8_t ignoreText;          // visual: text is not drawn
  uint8_t ignoreAttributes;    // text: only character codes are compared
  KVODoc* first;               // open during the run
  KVODoc* second;
  char outputPath[512];        // visual: where the comparison document goes ("" for none)
  char basePath[512];          // visual: the PDF the comparison document is made on
  float* diffPages;            // visual: difference in percent per compared page (caller frees)
  int32_t comparedPages;       // the smaller page count
  float average;               // visual: sum of the differences / the first document's pages
  int32_t saveOption;          // passed to the save of the comparison document
  KVOBuffer* differences;      // text: KVODifference records (kvoCompareClear frees them)
};

// One difference of the text mode.
struct KVODifference {
  KVORect rect;            // the paragraph's area on the second document's page (both
                           // paragraphs' areas when the second is the shorter)
  int32_t page;            // 0-based
  char16_t* text;          // the second paragraph's units compared, or the whole extra paragraph
  int32_t* runs;           // (first index, length) pairs of differing units
  int32_t runCount;
  uint8_t extraParagraph;  // the paragraph has no partner (no runs)
  uint8_t lengthDiffers;   // the two paragraphs have different unit counts
};

// Opens both files, runs the mode, frees both documents. 0 or the error.
int kvoCompareRun(KVOCompare* cmp);
// The visual mode over the open documents. 0 or the error (31 when cancelled, 56 when the
// image library gives no difference image).
int kvoComparePDFs(KVOCompare* cmp);
// The text mode over the open documents: the smaller page count is compared and the records
// of earlier runs are freed first. Units differ by code, or unless ignoreAttributes is set by
// look: filled or not, stroked or not, sizes more than 0.1 apart, another font (subset tags
// aside), another fill colour (filled) or stroke colour (stroked). Paragraph i of a box is
// paired with paragraph i of its partner; over the shorter length, consecutive differing units
// form a run; a pair differs when it has a run or lengths differ. Paragraphs left over in a box,
// and those of boxes only one page has, are extra paragraphs. 0 or the error (31 when
// cancelled, 4, the page analysis's).
int kvoCompareText(KVOCompare* cmp);
// Frees the page differences and the difference records (with their texts and runs); the
// record can be run again. Null does nothing.
void kvoCompareClear(KVOCompare* cmp);
// The number of difference records, and record index (null outside 0..count-1).
int32_t kvoCompareDifferenceCount(const KVOCompare* cmp);
const KVODifference* kvoCompareGetDifference(const KVOCompare* cmp, int32_t index);
// Copies the runs (pairs of 32-bit integers in the buffer) into the record. 0 or 4.
int addDifferenceRecords(KVODifference* record, const KVOBuffer* runs);
