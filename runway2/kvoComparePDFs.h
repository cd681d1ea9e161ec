// Document comparison: two PDF files compared page by page. The visual mode renders page i of
// both documents, measures how much the renders differ (mean absolute error over the pixels,
// through the image library), keeps a difference percentage per page and an average, and can
// build a comparison document whose pages are the difference images. The text mode (text boxes
// and paragraphs compared character by character) needs the text layout's paragraphs and is not
// available yet: it fails with 26. One comparison per thread at a time.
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
  KVOBuffer* differences;      // text: KVODifference records
};

// One difference of the text mode.
struct KVODifference {
  KVORect rect;
  int32_t page;
  char16_t* text;
  int32_t* runs;  // (first index, length) pairs
  int32_t runCount;
  uint8_t extraParagraph;
  uint8_t lengthDiffers;
};

// Opens both files, runs the mode, frees both documents. 0 or the error.
int kvoCompareRun(KVOCompare* cmp);
// The visual mode over the open documents. 0 or the error (31 when cancelled, 56 when the
// image library gives no difference image).
int kvoComparePDFs(KVOCompare* cmp);
// The text mode: 26, not available yet.
int kvoCompareText(KVOCompare* cmp);
// Copies the runs (pairs of 32-bit integers in the buffer) into the record. 0 or 4.
int addDifferenceRecords(KVODifference* record, const KVOBuffer* runs);
