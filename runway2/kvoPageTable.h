// Page tables and the tables of an area: the whole page as one Runway table whose cells are its
// galleys (and pictures) on a grid of their distinct edges, and, for the table-box export, the
// text and pictures of the page's table that covers most of a chosen area.
#pragma once
#include <cstdint>

#include "global/ichar.h"

struct DItemPicture;
struct DItemTable;
struct KVOPage;
struct KVORect;
struct KVOStyle;

// Analysis flag (first word): the page table is the page-grid layout of the table module.
constexpr uint32_t PAGE_TABLE_FLAG_GRID = 0x80000;

// Builds the page table of the page's galleys (and its pictures when withPictures); nothing
// without any. 0 or the error code.
int pageTable(KVOPage* page, int withPictures);
// Analyses the page and makes Runway tables of the grids its table analysis recorded. 0 or
// the error code.
int pageTableAnalyse(KVOPage* page);
// The page's table whose rectangle has the largest intersection with rect (whole units), the
// first of equal ones; null when none meets it.
DItemTable* largestTableIn(KVOPage* page, const KVORect* rect);
// The text of the largest table in rect written through the style into memory (new istr, its
// length in *units), or null (no table, or the error).
istr tableTextIn(KVOPage* page, const KVORect* rect, KVOStyle* style, int32_t* units);
// The pictures in the cells of the largest table in rect, in row and cell order: a new array
// (caller frees) or null; *count 0 when there are none, -1 when analysis or memory fails.
DItemPicture** tableImagesIn(KVOPage* page, const KVORect* rect, int32_t* count);
