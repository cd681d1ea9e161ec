// Table analysis: finds the rows and columns of the text inside a user-drawn table box and
// records a page table grid (cells with column and row spans, each with its rectangle and a
// table-cell zone) on the page's list of recorded table grids. Columns come from ruling lines
// drawn in the page content when there are any, else from the gaps between words across the
// rows (tabGap.h). The driver turns each recorded grid into a Runway table (table.h).
// Failures are recorded for the calling thread: 4 with the messages of each step, 19
// "recordGaps" for an empty region.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct KVOPage;
struct PageWord;

// Row bands, ruling lines of each direction.
constexpr int32_t TAB_MAX_BANDS = 256;
constexpr int32_t TAB_MAX_LINES = 4096;

// One word found in the box.
struct TabWord {
  PageWord* word;
  KVORect box;
  int32_t band;       // row band index
  uint8_t lastInRow;
};

// A stretch of a ruling line along it.
struct TabExtent {
  float from, to;
  TabExtent* next;
};

// A ruling line (tag "addLineToTabInfo"): x of a vertical line, y of a horizontal one.
struct TabLine {
  float position;
  TabExtent* extents;
};

struct TabBand {
  float high, low;
};

struct TabRecordedCell {
  KVORect rect;
  TabRecordedCell* next;
};

// One analysed box (tag "Table Info Structure").
struct TableInfo {
  KVOPage* page;
  void* origin;
  KVORect box;
  KVORect wordsBox;
  float avgCharWidth;     // summed word widths / summed characters; 0 without words
  float minWordHeight;
  int32_t bandCount;
  TabBand bands[TAB_MAX_BANDS];
  int32_t wordCount;
  TabWord* words;         // "Words in table link zone"
  int32_t vLineCount;
  TabLine* vLines;
  int32_t hLineCount;
  TabLine* hLines;
  KVOPoint previousPoint;
  TabRecordedCell* recorded;  // newest first
  int32_t recordedCount;
  uint8_t ruled;
};

// One cell of a recorded grid.
struct TabGridCell {
  int32_t covered;        // a cell above or to the left spans over it
  int32_t zoneId;
  int32_t colSpan;
  int32_t rowSpan;
  float extRight;         // right edge as extended by its words
  KVORect rect;
};

// A recorded table grid (tag "Page Table Structure"), on the page's tableGrids list.
struct PageTableGrid {
  int32_t columns;
  int32_t rows;
  TabGridCell* cells;     // rows x columns, row by row ("Page Table Cells")
  KVORect bbox;
  uint8_t ruled;
  uint8_t built;          // the driver has made its Runway table
  void* origin;
  KVORect box;
  PageTableGrid* next;
};

// Pages of the analysis (0-based, inclusive).
struct TabPageRange {
  int32_t first, last;
};

// Options of tableAnalyse.
constexpr uint32_t TAB_OPTION_TEXT_GAPS = 0x2;  // use text gaps even when ruling lines exist

// The whole analysis of one box (page space before rotation, as the annotation gives it).
int tableAnalyse(KVOPage* page, const KVORect* box, float step, uint32_t options, const TabPageRange* range,
                 void* annotation);
int tableWords(TableInfo* info, const TabPageRange* range);
void tableRows(TableInfo* info, float step);
bool tableRuleLines(TableInfo* info, float step);
int tableBuildCells(TableInfo* info, bool final, float step);
int32_t tableRowSpan(const TableInfo* info, int32_t row, float x);
// Ignores the line when the list holds TAB_MAX_LINES already or memory runs out.
void addLineToTabInfo(TabLine** list, int32_t* count, float position, float from, float to);
int addRecordedCell(TableInfo* info, const KVORect* rect);
// Sorts (vertical ascending, horizontal descending) and merges lines nearer than 5 units.
void tabLinesSortMerge(TableInfo* info);
// Every private "Kestu Table Box" annotation of the page analysed as a table region, the
// progress step shared among them (reported whole without boxes). 0 or the first error.
int tablesFromTableBoxes(KVOPage* page, float step);
// Turns the page's recorded grids not yet built into Runway tables whose cells hold the
// galleys and pictures of their zones (cells without a zone: the galleys centred in them).
int tablesFromRecorded(KVOPage* page);
// Frees the page's recorded grids.
void tableGridsFree(KVOPage* page);
