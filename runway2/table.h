// Runway tables: the page-analysis view of a table as rows of cells, each cell holding the
// display items (galleys, pictures, nested tables) that lie in it. Tables come from the
// structure tree of a tagged document (Table/TR/TD elements met while words are collected),
// from analysed table boxes, and from the page-grid layout of a page. This module owns the
// table, row and cell records, their construction and measures, the finishing step (boxes,
// short rows filled, standardised column widths, zone) and the table output walk. Tables are
// kind 2 display items (ditem.h) on the page's table list; new ones go at the front. Failures
// are recorded for the calling thread: 4 "Table creation", "Table row", "Table cell".
#pragma once
#include <cstdint>

#include "runway2/ditem.h"

struct IPDict;
struct KVOPage;
struct KVOStyle;

// No table grows past this many columns, whatever spans a file gives its cells.
constexpr int32_t TABLE_MAX_COLUMNS = 1000;
// Nor does one cell span more rows than this.
constexpr int32_t TABLE_MAX_ROW_SPAN = 1000;
// Analysis flag (word 1): tables from the structure tree of tagged documents.
constexpr uint32_t TABLE_FLAG_STRUCTURE = 0x800000;
// Analysis flag (word 1): cells are written right to left.
constexpr uint32_t TABLE_FLAG_RIGHT_TO_LEFT = 0x8000000;

// A table pushed on the page's table list (origin: the table-box annotation or null). Its box
// is a single point until set. Null with 4 "Table creation".
DItemTable* tableCreate(KVOPage* page, void* origin);
// A row appended to the table; null with 4 "Table row".
TableRow* tableAddRow(DItemTable* table);
// A cell appended to the row (rect null: the rectangle stays a point); null with 4 "Table cell".
TableCell* tableAddCell(TableRow* row, int32_t colSpan, int32_t rowSpan, const KVORect* rect, uint8_t spanned,
                        uint8_t filler);
// Adds a filler first when a cell spanning rows from above reaches this row at the position
// the new cell takes, then the cell. Null with the error of the failed addition.
TableCell* tableAddCellBelowSpan(DItemTable* table, TableRow* row, int32_t colSpan, int32_t rowSpan);
// The n-th row or cell from 0, or null.
TableRow* tableRow(const DItemTable* table, int32_t n);
TableCell* rowCell(const TableRow* row, int32_t n);
// Sum of the column spans of the cells that are neither spanned nor filler.
int32_t rowColumns(const TableRow* row);
// The largest rowColumns of the table.
int32_t tableColumns(const DItemTable* table);
int32_t tableRowCount(const DItemTable* table);
// Frees rows, cells and the table (not the content items). The caller unlinks it first.
void tableFree(DItemTable* table);
// Frees every table of the page.
void tablesFreeAll(KVOPage* page);
// The first galley found row by row and cell by cell, else the table itself.
DItem* tableFirstTextItem(DItemTable* table);
// Appends an item to the cell's content (flag DITEM_IN_TABLE_CELL set, its next-in-cell
// cleared), or unlinks it.
void cellAddItem(TableCell* cell, DItem* item);
void cellRemoveItem(TableCell* cell, DItem* item);
int32_t pageTableCount(const KVOPage* page);
// Bounding boxes from the content; with a box given beforehand, short rows are filled and the
// column widths standardised; the zone id becomes that of the box (when zones exist).
void tableFinish(DItemTable* table);
// Fills every row up to tableColumns with filler cells.
void tablePadRows(DItemTable* table);
void standardiseColWidths(DItemTable* table);
// The cell of a word's (or image's) marked-content structure element in a tagged table: the
// page table, row and cell of its Table/TR/TD elements, made as needed. Null when the
// analysis flags lack TABLE_FLAG_STRUCTURE, the element is in no table cell, or on failure.
TableCell* tableFromStructure(KVOPage* page, IPDict* element);
// Writes the table through the style (section markup TABLE, ROW, CELL and the cells' items).
// 0 or the error code; 14 for an item of an unknown kind.
int tableOutput(DItemTable* table, KVOStyle* style, int nested);
// The content items in a new array (tag "List of DItems in Cell"; caller frees): items whose
// horizontal ranges do not overlap by their left edges, others higher first. Null and count 0
// for an empty cell.
DItem** cellItemsSorted(DItem* first, int32_t* count);
// The page laid out as one table of its galleys (and pictures when asked). 0 or the error.
int pageGridTable(KVOPage* page, int withPictures);
// The item's index field: a galley's order index, a table's origin index (0 without one).
int32_t ditemIndex(const DItem* item);
