// Table macros: the current table, row and cell of the page being written (spans, indexes,
// edges, widths, conditions) and COUNTER, a counter kept by its own target.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/srep.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoStyle.h"
#include "runway2/macros.h"
#include "runway2/output.h"
#include "runway2/runway.h"

namespace {

// Expands the table macros and a counter into text while a page is written. Two targets are
// registered with the runway: one matches the table names and leaves the matched kind in its
// shared TabState, which the expansion then reads to pick its case, so a match must come before
// its expansion. Table expansions look up the cursor afresh, from the current page down to the
// cell, check that the levels they need are there, and write a number, a format code or argument
// text. The counter target keeps one number from expansion to expansion and needs no page.
enum TabKind : int32_t {
  kRowSpan, kNumCols, kColSpan, kColRight, kRowIndex, kColIndex, kSylkFormat, kCellWidth, kNumRows,
  kIsRowSpan, kIsEmptyCell, kIsTabBorder, kIsInTable, kColSpanChar, kTabKinds
};
// Indexed by TabKind, and matchTab uses the index found here as the kind, so both lists must keep
// the same order. An entry moved in one list alone would make a name run another macro's case.
constexpr const char* kNames[kTabKinds] = {"ROWSPAN",   "NUMCOLS",     "COLSPAN",     "COLRIGHT",  "ROWINDEX",
                                           "COLINDEX",  "SYLKFORMAT",  "CELLWIDTH",   "NUMROWS",   "ISROWSPAN",
                                           "ISEMPTYCELL", "ISTABBORDER", "ISINTABLE", "COLSPANCHAR"};

// One instance serves all the table names; kind holds the last match until the next one overwrites
// it.
struct TabState {
  Runway* runway;
  int32_t kind;
};

struct Counter {
  int32_t count;
};

// Returns the code it has just recorded, so a caller can raise an error and leave in one
// statement. Passing the message through "%s" keeps a percent sign in it from being read as a
// format.
int fail(int code, const char* message) {
  KVO_SET_ERROR(code, "%s", message);
  return code;
}

KVOPage* currentPage(Runway* r) {
  KVODoc* doc = runwayGetCurrentDoc(r);
  int32_t index = kvoDocGetCurrentPage(doc);
  // The index is tested against pageCount before the map is read, so null covers both a missing
  // document and an index that names no page.
  if (!doc || index < 0 || index >= doc->pageCount || !doc->pageMap) return nullptr;
  return doc->pageMap[index];
}

// The cursor of the table macros; the scope message by what is missing.
struct Cursor {
  KVOPage* page = nullptr;
  DItemTable* table = nullptr;
  TableRow* row = nullptr;
  TableCell* cell = nullptr;
};

// Each level is read only through the one above it, so a null level makes all those below it null
// too. The scope check relies on that order.
Cursor cursorOf(Runway* r) {
  Cursor c;
  c.page = currentPage(r);
  c.table = c.page ? c.page->currentTable : nullptr;
  c.row = c.table ? c.table->currentRow : nullptr;
  c.cell = c.row ? c.row->currentCell : nullptr;
  return c;
}

// 25 with the message of the missing level; 0 when the wanted levels are there.
int scope(const Cursor& c, int levels, const char* table, const char* row, const char* cell) {
  // Checked from the outside in, so the message names the outermost missing level. A caller asking
  // for 1 level needs a table, 2 also a row, 3 also a cell; messages for levels not asked for are
  // never used, hence the "" some callers pass.
  if (!c.table) return fail(KVO_ERR_NOT_IN_SCOPE, table);
  if (levels > 1 && !c.row) return fail(KVO_ERR_NOT_IN_SCOPE, row);
  if (levels > 2 && !c.cell) return fail(KVO_ERR_NOT_IN_SCOPE, cell);
  return 0;
}

int writeInt(ichar** cursor, ichar* end, const char* format, long long value, const char* name) {
  // 32 characters hold any long long: at most 20 with the sign, plus the terminator. The name
  // serves as the error message when the output is full.
  char text[32];
  snprintf(text, sizeof text, format, value);
  if (srepWriteC(cursor, end, text)) return fail(KVO_ERR_BUFFER_TOO_SMALL, name);
  return 0;
}

int32_t columnCount(const DItemTable* t) {
  int32_t n = 0;
  // Takes the largest number of cells in a row without adding up spans: a row with one cell of
  // colSpan 3 counts as 1. A table without rows gives 0.
  for (const TableRow* row = t->firstRow; row; row = row->next) n = row->cellCount > n ? row->cellCount : n;
  return n;
}

// A number argument: false when nothing can be read and the value is 0.
bool numberArg(const ichar* text, double* value) {
  int read = 0;
  *value = srepArgNumber(text, &read);
  return read || *value != 0;
}

float cellWidth(const TableCell* cell) {
  float width = std::fabs(cell->rect.right - cell->rect.left);
  const TableCell* merged = cell->next;
  for (int32_t i = 1; i < cell->colSpan && merged; i++, merged = merged->next)
    width -= std::fabs(merged->rect.right - merged->rect.left);
  return width;
}

int sylkFormat(ichar** cursor, ichar* end, Runway* r, const TableCell* cell) {
  // The format comes from the first word of the galley's first line alone. A cell with no content,
  // another kind of item or no words has no run and falls back to "SM0".
  const DItem* item = cell->content;
  const PageWord* run = nullptr;
  if (item && item->kind == DITEM_GALLEY) {
    auto* g = reinterpret_cast<const DItemGalley*>(item);
    const PageLine* line = g->paraCount > 0 ? g->paras[0] : nullptr;
    run = line && line->wordCount > 0 ? line->words[0] : nullptr;
  }
  if (!run) return srepWriteC(cursor, end, "SM0") ? fail(KVO_ERR_BUFFER_TOO_SMALL, "SYLKFORMAT") : 0;
  int style = static_cast<int>(fontStyleBits(run->font, run->fontName, r));
  int32_t band = fontBandForSize(runwayGetCurrentDoc(r), runwayGetCurrentStyle(r), run->fontSize);
  bool bold = style & 1;
  bool italic = style & 2;
  char text[32];
  // The number puts the size band above the two style bits and adds 2. Band 3 in bold gives (12 |
  // 1) + 2 = 15 and "SDM15"; bold and italic give (12 | 3) + 2 = 17 and "SIDM17".
  snprintf(text, sizeof text, "S%s%sM%d", italic ? "I" : "", bold ? "D" : "", ((band * 4) | (style & 3)) + 2);
  return srepWriteC(cursor, end, text) ? fail(KVO_ERR_BUFFER_TOO_SMALL, "SYLKFORMAT") : 0;
}

// Cases that follow the cursor's pointers call scope first, since a missing level is a null
// pointer. The form without arguments arrives here too, with count 0 and args null, so args may be
// read only after count has been tested.
int expandArgs(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  auto* s = static_cast<TabState*>(data);
  Runway* r = s->runway;
  const char* name = kNames[s->kind];
  // ISINTABLE must also answer where there is no page: the cursor then has no table and the
  // condition is false.
  if (s->kind != kIsInTable) {
    if (int rc = macroCheckPage(r, name)) return rc;
  }
  Cursor c = cursorOf(r);
  int rc = 0;
  switch (s->kind) {
    case kRowSpan:
      if ((rc = scope(c, 3, "ROWSPAN macro out of scope, no active table", "ROWSPAN macro out of scope, no active row",
                      "ROWSPAN macro out of scope, no active cell")))
        return rc;
      return writeInt(cursor, end, "%lld", c.cell->rowSpan, name);
    case kColSpan:
      if ((rc = scope(c, 3, "COLSPAN macro out of Scope, no active table", "COLSPAN macro out of Scope, no active row",
                      "COLSPAN macro out of Scope, no active cell")))
        return rc;
      return writeInt(cursor, end, "%lld", c.cell->colSpan, name);
    case kRowIndex:
      if ((rc = scope(c, 2, "ROWINDEX macro out of Scope, no active table", "ROWINDEX macro out of Scope, no active row",
                      "")))
        return rc;
      // Needs a row but no cell, so it also answers in a row that has no current cell.
      return writeInt(cursor, end, "%lld", c.table->currentRowNumber, name);
    case kColIndex:
      if ((rc = scope(c, 3, "COLINDEX macro out of Scope, no active table", "COLINDEX macro out of Scope, no active row",
                      "COLINDEX macro out of Scope, no active cell")))
        return rc;
      return writeInt(cursor, end, "%lld", c.row->currentCellNumber, name);
    case kNumCols:
      if ((rc = scope(c, 1, "NUMCOLS macro out of scope, no active table", "", ""))) return rc;
      return writeInt(cursor, end, "%lld", columnCount(c.table), name);
    case kNumRows:
      if ((rc = scope(c, 1, "No table in scope", "", ""))) return rc;
      return writeInt(cursor, end, "%lld", c.table->rowCount, name);
    case kColRight: {
      if ((rc = scope(c, 3, "No table in scope", "No table row in scope", "No table cell in scope"))) return rc;
      if (count > 1) return fail(KVO_ERR_TOO_MANY_ARGS, "Too many arguments for COLRIGHT macro");
      // Measured from the table's left edge, so the columns before the cell are included.
      double distance = c.cell->rect.right - c.table->head.rect.left;
      if (count == 0) {
        // Without an argument the distance is rounded before it is multiplied: 100.6 becomes 101
        // and writes 2020.
        auto points = static_cast<unsigned>(distance + 0.5);
        return writeInt(cursor, end, "%lld", static_cast<long long>(points) * 20, name);
      }
      double factor = 0;
      if (!numberArg(args[0], &factor)) return fail(KVO_ERR_SYNTAX, "Invalid multiplier for COLRIGHT macro");
      // With a multiplier the product is cut, not rounded: 100.6 times 1.5 is 150.9 and writes
      // 150.
      return writeInt(cursor, end, "%lld", static_cast<long long>(distance * factor), name);
    }
    case kCellWidth: {
      if ((rc = scope(c, 3, name, name, name))) return rc;
      float base = kvoDocGetBodyFontSize(runwayGetCurrentDoc(r));
      if (base == 0) return fail(KVO_ERR_RANGE, "cellWidthGen");
      // Twice the width divided by the body font size, rounded: a width of 120 at size 12 gives
      // 480 / 24 + 0.5 = 20.5 and writes 20. The width can come out negative after its
      // subtractions, so the result is held at 0.
      double value = cellWidth(c.cell) * 4 / (base * 2) + 0.5;
      return writeInt(cursor, end, "%lld", value < 0 ? 0 : static_cast<long long>(value), name);
    }
    case kSylkFormat:
      if ((rc = scope(c, 3, name, name, name))) return rc;
      return sylkFormat(cursor, end, r, c.cell);
    case kIsRowSpan:
      if ((rc = scope(c, 3, name, name, name))) return rc;
      if (count > 2) return fail(KVO_ERR_TOO_MANY_ARGS, name);
      if (count == 0) return 0;
      // A spanning cell passes on only the first argument, with a true condition; a filler cell
      // passes on both, with a false one. Any other cell writes nothing, even when a second
      // argument is given.
      if (c.cell->rowSpan > 1) return macroConditional(cursor, end, 1, args, true, name, false);
      if (c.cell->filler && count > 1) return macroConditional(cursor, end, 2, args, false, name, false);
      return 0;
    case kIsEmptyCell:
      if ((rc = scope(c, 3, name, name, name))) return rc;
      // Empty means that no item is attached: a cell holding a galley without words does not count
      // as empty.
      return macroConditional(cursor, end, count, args, c.cell->content == nullptr, name, true);
    case kIsTabBorder:
      if ((rc = scope(c, 1, name, name, name))) return rc;
      return macroConditional(cursor, end, count, args, c.table->ruled != 0, name, false);
    case kIsInTable:
      return macroConditional(cursor, end, count, args, c.table != nullptr, name, false);
    case kColSpanChar: {
      if ((rc = scope(c, 3, name, name, name))) return rc;
      if (count > 1) return fail(KVO_ERR_TOO_MANY_ARGS, name);
      if (count == 0) return 0;
      // One copy for each spanned column: colSpan 3 with the argument "-" writes "---".
      for (int32_t i = 0; i < c.cell->colSpan; i++)
        if (srepWrite(cursor, end, args[0])) return fail(KVO_ERR_BUFFER_TOO_SMALL, name);
      return 0;
    }
    default:
      return 0;
  }
}

int expand(ichar** cursor, ichar* end, void* data) { return expandArgs(cursor, end, 0, nullptr, data); }

// A match stores the kind as a side effect; a name that is not found leaves the earlier kind in
// place.
int matchTab(const ichar* name, void* data) {
  for (int32_t i = 0; i < kTabKinds; i++) {
    if (istrcmpc(name, kNames[i]) == 0) {
      static_cast<TabState*>(data)->kind = i;
      return 1;
    }
  }
  return 0;
}

int matchCounter(const ichar* name, void*) { return istrcmpc(name, "COUNTER") == 0; }

int counterArgs(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  auto* counter = static_cast<Counter*>(data);
  // Only this form writes text; the forms with arguments change the count and leave the output
  // alone.
  if (count == 0) return writeInt(cursor, end, "%lld", counter->count, "COUNTER");
  if (count > 2) return fail(KVO_ERR_TOO_MANY_ARGS, "Too many arguments for COUNTER macro");
  if (count == 2 && istrcmpc(args[0], "set") != 0) return fail(KVO_ERR_SYNTAX, "COUNT");
  double n = 0;
  if (!numberArg(args[count - 1], &n)) return fail(KVO_ERR_RANGE, "COUNT");
  // The number is cut to an integer before use, so 1.9 adds 1. After "set" with 5 the count is 5,
  // a single argument 2 makes it 7, and the form without arguments then writes 7.
  counter->count = count == 2 ? static_cast<int32_t>(n) : counter->count + static_cast<int32_t>(n);
  return 0;
}

int counter(ichar** cursor, ichar* end, void* data) { return counterArgs(cursor, end, 0, nullptr, data); }

}  // namespace

void tableMacrosRegister(Runway* runway) {
  // The conditional macros with no argument write nothing; every table macro takes both forms.
  auto* state = static_cast<TabState*>(kvoCalloc(sizeof(TabState), "Table macros"));
  // A failed allocation costs only the table macros; COUNTER is still registered below.
  if (state) {
    state->runway = runway;
    if (SrepTarget* t = srepCreateTarget(matchTab, expand, expandArgs, state)) {
      t->mapOutput = 0;
      // From here the target owns the state, so it is freed by hand only when no target was
      // created.
      t->ownsData = 1;
      macroAddTarget(runway, t);
    } else {
      free(state);
    }
  }
  auto* count = static_cast<Counter*>(kvoCalloc(sizeof(Counter), "COUNTER macro"));
  if (!count) return;
  if (SrepTarget* t = srepCreateTarget(matchCounter, counter, counterArgs, count)) {
    t->mapOutput = 0;
    t->ownsData = 1;
    macroAddTarget(runway, t);
  } else {
    free(count);
  }
}
