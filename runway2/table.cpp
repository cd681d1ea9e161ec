// Runway tables: records, construction, finishing, output walk and the page-grid table.
#include "runway2/table.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfobject.h"
#include "ipd/iptag.h"
#include "ipd/ippage.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoStyle.h"
#include "runway2/output.h"
#include "runway2/picLink.h"
#include "runway2/runway.h"

namespace {

// A rectangle counts as unset when both its sides are exactly equal, wherever the point lies. A
// box with no width but some height counts as set.
bool rectIsPoint(const KVORect* r) { return r->top == r->bottom && r->left == r->right; }

// A span of 0 or less becomes 1, and the upper bound applies only after that, so callers must pass
// a most of at least 1.
int32_t clampSpan(int32_t span, int32_t most) {
  if (span < 1) return 1;
  return span > most ? most : span;
}

}  // namespace

// The zeroed record leaves the box a point, which tableFinish later reads as "no box given". With
// a null page the table is on no list, so tablesFreeAll will not reach it and the caller has to
// free it.
DItemTable* tableCreate(KVOPage* page, void* origin) {
  DItemTable* t = static_cast<DItemTable*>(kvoCalloc(sizeof(DItemTable), "Table creation"));
  if (!t) return nullptr;
  t->head.kind = DITEM_TABLE;
  t->head.page = page;
  t->head.entity = 0;
  t->origin = origin;
  if (page) {
    t->nextTable = page->tables;
    page->tables = t;
  }
  return t;
}

TableRow* tableAddRow(DItemTable* table) {
  if (!table) return nullptr;
  TableRow* r = static_cast<TableRow*>(kvoCalloc(sizeof(TableRow), "Table row"));
  if (!r) return nullptr;
  r->table = table;
  // The walk to the end keeps rows in the order they were added, top to bottom. rowCount must stay
  // equal to the length of this list, because tableAddCellBelowSpan takes rowCount - 1 as the
  // index of the newest row.
  TableRow** at = &table->firstRow;
  while (*at) at = &(*at)->next;
  *at = r;
  table->rowCount++;
  return r;
}

TableCell* tableAddCell(TableRow* row, int32_t colSpan, int32_t rowSpan, const KVORect* rect, uint8_t spanned,
                        uint8_t filler) {
  if (!row) return nullptr;
  TableCell* c = static_cast<TableCell*>(kvoCalloc(sizeof(TableCell), "Table cell"));
  if (!c) return nullptr;
  // Spans are stored as given, without a range check. Callers with spans from a file clamp them
  // first, as tableFromStructure does.
  c->colSpan = colSpan;
  c->rowSpan = rowSpan;
  c->spanned = spanned;
  c->filler = filler;
  if (rect) c->rect = *rect;
  c->row = row;
  TableCell** at = &row->firstCell;
  while (*at) at = &(*at)->next;
  *at = c;
  // cellCount has to match the list, since tableOutput counts through it and tableAddCellBelowSpan
  // uses it as the position of the next cell.
  row->cellCount++;
  return c;
}

TableRow* tableRow(const DItemTable* table, int32_t n) {
  if (!table || n < 0) return nullptr;
  TableRow* r = table->firstRow;
  while (r && n-- > 0) r = r->next;
  return r;
}

// Here n is a position in the cell list, with spanned and filler cells counted, and not a column
// number. After a cell with a column span of 2, the next cell is still only one position further.
TableCell* rowCell(const TableRow* row, int32_t n) {
  if (!row || n < 0) return nullptr;
  TableCell* c = row->firstCell;
  while (c && n-- > 0) c = c->next;
  return c;
}

TableCell* tableAddCellBelowSpan(DItemTable* table, TableRow* row, int32_t colSpan, int32_t rowSpan) {
  if (!table || !row) return nullptr;
  // This is the position the new cell would take, and it is compared with the same list position
  // in the rows above.
  int32_t k = row->cellCount;
  // Rows are numbered from 0; the new row is the last one.
  int32_t index = 0;
  for (TableRow* r = table->firstRow; r && r != row; r = r->next) index++;
  for (int32_t n = index - 1; n >= 0; n--) {
    TableCell* above = rowCell(tableRow(table, n), k);
    if (!above) break;
    // A filler only marks a place covered from higher up, so the search goes on upwards to the
    // cell that owns the span. The first cell that is not a filler decides.
    if (above->filler) continue;
    // A cell in row n covers rows n to n + rowSpan - 1. With a row span of 2 in row 0 and two rows
    // in the table, 2 + 0 - 1 = 1 is above 0, so a filler is needed; with a row span of 1 the
    // result is 0 and none is added. The 64-bit sum keeps a huge span from overflowing.
    if (static_cast<int64_t>(above->rowSpan) + n - (table->rowCount - 1) > 0 &&
        !tableAddCell(row, 1, 1, nullptr, 0, 1))
      return nullptr;
    break;
  }
  return tableAddCell(row, colSpan, rowSpan, nullptr, 0, 0);
}

int32_t rowColumns(const TableRow* row) {
  // The sum is 64-bit and capped at INT32_MAX, so large spans cannot wrap to a negative column
  // count. Spans of 2 and 1 plus a filler give 3.
  int64_t n = 0;
  for (const TableCell* c = row ? row->firstCell : nullptr; c; c = c->next)
    if (!c->spanned && !c->filler) n += c->colSpan;
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

int32_t tableColumns(const DItemTable* table) {
  int32_t most = 0;
  for (const TableRow* r = table ? table->firstRow : nullptr; r; r = r->next) {
    int32_t n = rowColumns(r);
    if (n > most) most = n;
  }
  return most;
}

int32_t tableRowCount(const DItemTable* table) { return table ? table->rowCount : 0; }

void tableFree(DItemTable* table) {
  if (!table) return;
  // The next pointers are read before each record is freed. The table is not taken off its page's
  // list here, so a caller freeing a single table must unlink it first or the list will point at
  // freed memory.
  for (TableRow* r = table->firstRow; r;) {
    TableRow* rn = r->next;
    for (TableCell* c = r->firstCell; c;) {
      TableCell* cn = c->next;
      free(c);
      c = cn;
    }
    free(r);
    r = rn;
  }
  free(table);
}

void tablesFreeAll(KVOPage* page) {
  if (!page) return;
  for (DItemTable* t = page->tables; t;) {
    DItemTable* next = t->nextTable;
    tableFree(t);
    t = next;
  }
  page->tables = nullptr;
  // currentTable and fillCell may point into the records just freed, so they are cleared together
  // with the list.
  page->currentTable = nullptr;
  page->fillCell = nullptr;
}

DItem* tableFirstTextItem(DItemTable* table) {
  if (!table) return nullptr;
  // Only galleys lying directly in a cell are found: pictures are passed over and nested tables
  // are not searched. The fallback to the table's own head means that a null result occurs only
  // for a null table.
  for (TableRow* r = table->firstRow; r; r = r->next)
    for (TableCell* c = r->firstCell; c; c = c->next)
      for (DItem* i = c->content; i; i = i->nextInCell)
        if (i->kind == DITEM_GALLEY) return i;
  return &table->head;
}

void cellAddItem(TableCell* cell, DItem* item) {
  if (!cell || !item) return;
  item->itemFlags |= DITEM_IN_TABLE_CELL;
  // Items are linked through their own nextInCell, so an item can be in one cell at a time. Adding
  // it to a second cell without cellRemoveItem would cut off whatever followed it in the first.
  item->nextInCell = nullptr;
  DItem** at = &cell->content;
  while (*at) at = &(*at)->nextInCell;
  *at = item;
}

void cellRemoveItem(TableCell* cell, DItem* item) {
  if (!cell || !item) return;
  // Walking the address of each link lets the first item be removed like the others, without a
  // special case. An item that is not in the cell changes nothing.
  for (DItem** at = &cell->content; *at; at = &(*at)->nextInCell) {
    if (*at == item) {
      *at = item->nextInCell;
      item->nextInCell = nullptr;
      return;
    }
  }
}

int32_t pageTableCount(const KVOPage* page) {
  int32_t n = 0;
  for (const DItemTable* t = page ? page->tables : nullptr; t; t = t->nextTable) n++;
  return n;
}

void tablePadRows(DItemTable* table) {
  int32_t n = tableColumns(table);
  if (n > TABLE_MAX_COLUMNS) n = TABLE_MAX_COLUMNS;
  for (TableRow* r = table ? table->firstRow : nullptr; r; r = r->next) {
    int64_t have = 0;
    // Spanned and filler cells count here too, since they already occupy a place in the row. In a
    // table of 3 columns, a row holding one cell of span 2 gets one filler.
    for (TableCell* c = r->firstCell; c; c = c->next) have += c->colSpan;
    while (have < n) {
      if (!tableAddCell(r, 1, 1, nullptr, 0, 1)) {
        // Running out of memory is not passed on: the row simply stays short, the recorded error
        // is cleared and the next row is tried.
        kvoClearError();
        break;
      }
      have++;
    }
  }
}

// Works in two passes: the first finds the widest share each column needs, the second lays the
// cells of each row edge to edge with those widths across the table's box. The box must be set
// beforehand.
void standardiseColWidths(DItemTable* table) {
  if (!table) return;
  int32_t n = tableColumns(table);
  if (n <= 0) return;
  if (n > TABLE_MAX_COLUMNS) n = TABLE_MAX_COLUMNS;
  int32_t* widths = static_cast<int32_t*>(kvoCalloc(sizeof(int32_t) * static_cast<size_t>(n), "standardiseColWidths"));
  if (!widths) {
    kvoClearError();
    return;
  }
  for (TableRow* r = table->firstRow; r; r = r->next) {
    int32_t i = 0;
    for (TableCell* c = r->firstCell; c && i < n; c = c->next) {
      if (c->spanned || c->filler) continue;
      int32_t span = c->colSpan > 0 ? c->colSpan : 1;
      // A spanning cell shares its width equally among its columns, in whole units: 90 units over
      // 2 columns asks 45 of each.
      int32_t w = static_cast<int32_t>(c->rect.right - c->rect.left) / span;
      for (int32_t s = 0; s < span && i < n; s++, i++)
        if (w > widths[i]) widths[i] = w;
    }
  }
  int64_t sum = 0;
  for (int32_t i = 0; i < n; i++) sum += widths[i];
  // The difference between the box and the summed widths is spread evenly and may be negative,
  // which narrows the columns. With a box 300 wide and widths 80, 100 and 90, the sum is 270 and
  // each column gains 10, giving 90, 110 and 100.
  int64_t extra = (static_cast<int64_t>(table->head.rect.right - table->head.rect.left) - sum) / n;
  for (int32_t i = 0; i < n; i++) widths[i] += static_cast<int32_t>(extra);
  for (TableRow* r = table->firstRow; r; r = r->next) {
    TableCell* first = r->firstCell;
    if (!first) continue;
    TableCell* last = first;
    while (last->next) last = last->next;
    // The outer edges are pinned to the box, so the remainder lost in the whole-number division
    // falls to the last cell. The loop below stops before that cell and sets only its left edge.
    first->rect.left = table->head.rect.left;
    last->rect.right = table->head.rect.right;
    int32_t col = 0;
    for (TableCell* c = first; c->next; c = c->next) {
      int64_t w = 0;
      for (int32_t s = 0; s < (c->colSpan > 0 ? c->colSpan : 1) && col < n; s++) w += widths[col++];
      c->rect.right = c->rect.left + static_cast<float>(w);
      c->next->rect.left = c->rect.right;
    }
  }
  free(widths);
}

void tableFinish(DItemTable* table) {
  if (!table) return;
  KVORect whole{};
  bool have = false;
  for (TableRow* r = table->firstRow; r; r = r->next) {
    KVORect rowRect{};
    bool rowHave = false;
    for (TableCell* c = r->firstCell; c; c = c->next) {
      // Cells without content add nothing to the row's box, even when they have a rectangle of
      // their own.
      if (!c->content) continue;
      // Only a cell with no rectangle takes the union of its items; one given by an analysis or a
      // grid is kept.
      if (rectIsPoint(&c->rect)) {
        KVORect u = c->content->rect;
        for (DItem* i = c->content->nextInCell; i; i = i->nextInCell) kvoRectUnionRaw(&u, &u, &i->rect);
        c->rect = u;
      }
      if (rowHave) {
        kvoRectUnionRaw(&rowRect, &rowRect, &c->rect);
      } else {
        rowRect = c->rect;
        rowHave = true;
      }
    }
    if (rowHave) r->rect = rowRect;
    // A row without filled cells still counts towards the table when its rectangle was set before.
    if (rowHave || !rectIsPoint(&r->rect)) {
      if (have) {
        kvoRectUnionRaw(&whole, &whole, &r->rect);
      } else {
        whole = r->rect;
        have = true;
      }
    }
  }
  // Without a box given beforehand the table takes the union of its rows and the cells stay as
  // they are. With one, the box is kept and the cells are fitted to it.
  if (rectIsPoint(&table->head.rect)) {
    if (have) table->head.rect = whole;
  } else {
    // Padding comes first so that the fillers are there when standardiseColWidths places the
    // cells; added later, they would keep point rectangles.
    tablePadRows(table);
    standardiseColWidths(table);
  }
  // stage: zone of the table's box (zoneOf (page, box) -> zone id, from the zones module)
}

namespace {

// Whether the element's own tag is the name (directly or through the role map).
bool elementIs(IPDoc* doc, IPDict* element, const char* name) {
  IPObj value;
  const char* tag = ipTagGetName(ipObjSetDict(element, &value));
  if (!tag) return false;
  if (strcmp(tag, name) == 0) return true;
  // A tag of the file's own choosing also counts when the role map gives it the wanted name, for
  // example a custom cell tag mapped to TD.
  const char* mapped = ipTagRoleMap(doc, tag);
  return mapped && strcmp(mapped, name) == 0;
}

// The table, row and cell around a marked-content property list (with its structure
// element attached) or a structure element (a TD itself, or an element inside one).
bool structTableCell(IPDoc* doc, IPDict* element, IPDict** table, IPDict** row, IPDict** cell) {
  // Property lists with an MCID, and elements that are not a TD, go through the general search. A
  // TD is its own cell, so only its TR and then that row's Table are looked up among its
  // ancestors.
  if (ipdm::probeRaw(element, "MCID") || !elementIs(doc, element, "TD"))
    return ipTagFindTableCell(doc, element, table, row, cell) == 1;
  *cell = element;
  *row = ipTagFindAncestor(doc, element, "TR");
  *table = *row ? ipTagFindAncestor(doc, *row, "Table") : nullptr;
  return *row && *table;
}

}  // namespace

TableCell* tableFromStructure(KVOPage* page, IPDict* element) {
  if (!page || !element || !page->doc || !(page->doc->flags1 & TABLE_FLAG_STRUCTURE)) return nullptr;
  IPDoc* doc = page->ippage ? page->ippage->doc : nullptr;
  IPDict *tableEl = nullptr, *rowEl = nullptr, *cellEl = nullptr;
  if (!doc || !structTableCell(doc, element, &tableEl, &rowEl, &cellEl)) {
    kvoClearError();
    return nullptr;
  }
  // Tables, rows and cells are recognised by the identity of their structure elements. Repeated
  // calls for words of the same TD therefore return the same cell, and records are made only at
  // the first meeting.
  DItemTable* table = page->tables;
  while (table && table->structElement != tableEl) table = table->nextTable;
  if (!table) {
    table = tableCreate(page, nullptr);
    if (!table) return nullptr;
    table->structElement = tableEl;
    if (IPObj* bbox = ipTagGetAttribute(tableEl, "Layout", "BBox")) {
      IPArray* a = bbox->type == IP_ARRAY ? ipObjGetArray(bbox) : nullptr;
      float v[4];
      bool ok = a && ipArrayGetCount(a) == 4;
      for (int32_t i = 0; ok && i < 4; i++) {
        IPObj* x = ipArrayGet(a, i);
        ok = x && (x->type == IP_INT || x->type == IP_REAL);
        if (ok) v[i] = x->type == IP_INT ? static_cast<float>(x->u.i) : x->u.r;
      }
      if (!ok) {
        KVO_SET_ERROR(KVO_ERR_TYPE_CHECK, "BBox");
        return nullptr;
      }
      // The attribute lists left, bottom, right, top, while KVORect takes top, left, bottom,
      // right, hence the changed order. Setting this box also makes tableFinish pad the rows and
      // standardise the widths.
      KVORect box{v[3], v[0], v[1], v[2]};
      kvoRectNormalise(&box);
      table->head.rect = box;
    }
  }
  TableRow* row = table->firstRow;
  while (row && row->structElement != rowEl) row = row->next;
  if (!row) {
    row = tableAddRow(table);
    if (!row) return nullptr;
    row->structElement = rowEl;
  }
  TableCell* cell = row->firstCell;
  while (cell && cell->structElement != cellEl) cell = cell->next;
  if (cell) return cell;
  // File-given spans are clamped so that no row passes TABLE_MAX_COLUMNS columns; a row that
  // is full already gives its cells' text to its last cell.
  int32_t used = rowColumns(row);
  if (used >= TABLE_MAX_COLUMNS) {
    TableCell* last = nullptr;
    for (TableCell* c = row->firstCell; c; c = c->next)
      if (!c->filler) last = c;
    if (last) return last;
  }
  int32_t colSpan = 1, rowSpan = 1;
  if (IPObj* v = ipTagGetAttribute(cellEl, "Table", "ColSpan"); v && v->type == IP_INT) colSpan = v->u.i;
  if (IPObj* v = ipTagGetAttribute(cellEl, "Table", "RowSpan"); v && v->type == IP_INT) rowSpan = v->u.i;
  // The span is cut to the columns still free in the row: with 998 in use, a ColSpan of 5 becomes
  // 2.
  colSpan = clampSpan(colSpan, TABLE_MAX_COLUMNS - used > 0 ? TABLE_MAX_COLUMNS - used : 1);
  rowSpan = clampSpan(rowSpan, TABLE_MAX_ROW_SPAN);
  cell = tableAddCellBelowSpan(table, row, colSpan, rowSpan);
  if (!cell) return nullptr;
  cell->structElement = cellEl;
  return cell;
}

namespace {

// Two items whose horizontal ranges do not overlap by their left edges; others higher first.
int itemOrder(const void* a, const void* b) {
  const DItem* x = *static_cast<DItem* const*>(a);
  const DItem* y = *static_cast<DItem* const*>(b);
  bool apart = x->rect.right <= y->rect.left || y->rect.right <= x->rect.left;
  if (apart) return x->rect.left < y->rect.left ? -1 : x->rect.left > y->rect.left ? 1 : 0;
  return x->rect.top > y->rect.top ? -1 : x->rect.top < y->rect.top ? 1 : 0;
}

}  // namespace

// Null comes back both for an empty cell and when memory runs out. The caller tells them apart by
// whether the cell has content, as tableOutput does. The cell's own list keeps its order.
DItem** cellItemsSorted(DItem* first, int32_t* count) {
  if (count) *count = 0;
  int32_t n = 0;
  for (DItem* i = first; i; i = i->nextInCell) n++;
  if (n == 0) return nullptr;
  DItem** items = static_cast<DItem**>(kvoMalloc(sizeof(DItem*) * static_cast<size_t>(n), "List of DItems in Cell"));
  if (!items) return nullptr;
  n = 0;
  for (DItem* i = first; i; i = i->nextInCell) items[n++] = i;
  shell_sort(items, static_cast<size_t>(n), sizeof(DItem*), itemOrder);
  if (count) *count = n;
  return items;
}

int tableOutput(DItemTable* table, KVOStyle* style, int nested) {
  // A table already written is skipped with success, so it appears once even if reached again. The
  // table must have been created with a page, because the page is used without a check.
  if (!table || table->head.output) return 0;
  KVOPage* page = table->head.page;
  KVODoc* doc = page->doc;
  Runway* runway = doc ? doc->runway : nullptr;
  page->currentTable = table;
  page->currentRect = table->head.rect;
  page->currentStructElement = table->structElement;
  page->currentPara = nullptr;
  // Error exits clear currentTable, so the page is not left pointing at a table whose output was
  // abandoned.
  auto fail = [&](int rc) {
    page->currentTable = nullptr;
    return rc;
  };
  // The entity markup goes only around an outermost table; a nested one is written inside its
  // parent's cell without it.
  if (!nested && !outputEntityIsPlain(runway, table->head.entity))
    if (int rc = outputEntityMarkup(doc, style, table->head.entity, 1)) return fail(rc);
  if (int rc = outputSectionMarkup(doc, style, KVO_SECTION_TABLE, 1)) return fail(rc);
  bool rtl = page->doc && (page->doc->flags1 & TABLE_FLAG_RIGHT_TO_LEFT);
  int32_t b = 0;
  for (TableRow* r = table->firstRow; r; r = r->next) {
    page->currentRect = r->rect;
    table->currentRow = r;
    table->currentRowNumber = ++b;
    if (int rc = outputSectionMarkup(doc, style, KVO_SECTION_ROW, 1)) return fail(rc);
    for (int32_t k = 1; k <= r->cellCount; k++) {
      // Right to left, the cells are taken from the end of the list: a row of three is written 3,
      // 2, 1. currentCellNumber keeps the cell's place in the list, not its turn in the output.
      int32_t i = rtl ? r->cellCount - k + 1 : k;
      TableCell* c = rowCell(r, i - 1);
      if (!c) continue;
      // stage: skip spanned / filler cells when the style's table span switches say so
      int32_t count = 0;
      DItem** items = cellItemsSorted(c->content, &count);
      if (!items && c->content) {
        page->currentTable = nullptr;
        return KVO_ERR_MEMORY;
      }
      // The paragraph, cell and rectangle are set before the cell's opening markup is written. A
      // cell that starts with a picture, a nested table or nothing leaves currentPara null.
      page->currentPara = nullptr;
      if (count && items[0]->kind == DITEM_GALLEY) {
        DItemGalley* g = reinterpret_cast<DItemGalley*>(items[0]);
        page->currentPara = g->paraCount ? g->paras[0] : nullptr;
      }
      r->currentCell = c;
      r->currentCellNumber = i;
      page->currentRect = c->rect;
      page->currentStructElement = c->structElement;
      if (int rc = outputSectionMarkup(doc, style, KVO_SECTION_CELL, 1)) {
        free(items);
        return fail(rc);
      }
      bool firstGalley = true;
      for (int32_t j = 0; j < count; j++) {
        DItem* item = items[j];
        int rc = 0;
        if (item->kind == DITEM_GALLEY) {
          DItemGalley* g = reinterpret_cast<DItemGalley*>(item);
          if (firstGalley && g->paraCount) g->paras[0]->flags |= 0x2000000;  // no break before it
          firstGalley = false;
          // The chain link is cut during the call, so outputGalley sees this galley as the last of
          // its chain. It is restored before rc is looked at, which keeps the chain whole on
          // failure too.
          DItemGalley* next = g->nextInChain;
          g->nextInChain = nullptr;
          rc = outputGalley(style, g);
          g->nextInChain = next;
          g->head.output = 1;
        } else if (item->kind == DITEM_TABLE) {
          rc = tableOutput(reinterpret_cast<DItemTable*>(item), style, 1);
        } else if (item->kind == DITEM_PICTURE) {
          rc = picOutput(reinterpret_cast<DItemPicture*>(item), style, 1);
          item->output = 1;
        } else {
          KVO_SET_ERROR(KVO_ERR_FORMAT, "tableOutput");
          rc = KVO_ERR_FORMAT;
        }
        if (rc) {
          free(items);
          page->currentTable = nullptr;
          return rc;
        }
      }
      free(items);
      // Writing a nested table changes currentRect, so it is set back to this cell before the
      // closing markup.
      page->currentRect = c->rect;
      if (int rc = outputSectionMarkup(doc, style, KVO_SECTION_CELL, 0)) return fail(rc);
    }
    page->currentRect = r->rect;
    if (int rc = outputSectionMarkup(doc, style, KVO_SECTION_ROW, 0)) return fail(rc);
  }
  page->currentRect = table->head.rect;
  if (int rc = outputSectionMarkup(doc, style, KVO_SECTION_TABLE, 0)) return fail(rc);
  if (!nested && !outputEntityIsPlain(runway, table->head.entity))
    if (int rc = outputEntityMarkup(doc, style, table->head.entity, 0)) return fail(rc);
  // Set only once everything has been written; after an error the table still counts as not
  // written.
  table->head.output = 1;
  page->currentTable = nullptr;
  return 0;
}

namespace {

struct Band {
  float low, high;
};

// The greatest high comes first, so after sorting, band 0 is the top row of the page.
int bandOrder(const void* a, const void* b) {
  const Band* x = static_cast<const Band*>(a);
  const Band* y = static_cast<const Band*>(b);
  return x->high > y->high ? -1 : x->high < y->high ? 1 : 0;
}

struct GridItem {
  DItem* item;
  int32_t band;
};

// Band first, then left edge, which is the order in which pageGridTable fills its rows.
int gridOrder(const void* a, const void* b) {
  const GridItem* x = static_cast<const GridItem*>(a);
  const GridItem* y = static_cast<const GridItem*>(b);
  if (x->band != y->band) return x->band < y->band ? -1 : 1;
  return x->item->rect.left < y->item->rect.left ? -1 : x->item->rect.left > y->item->rect.left ? 1 : 0;
}

int floatOrder(const void* a, const void* b) {
  float x = *static_cast<const float*>(a), y = *static_cast<const float*>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

constexpr int32_t GRID_MAX_BANDS = 256;

}  // namespace

// Builds the table in three steps: item centres are grouped into row bands, left edges into
// columns, and then the sorted items are placed row by row with empty cells and rows for the gaps.
// The new table goes on the page's list and stays there if a later step fails.
int pageGridTable(KVOPage* page, int withPictures) {
  if (!page) return KVO_ERR_INVALID_ARG;
  int32_t galleyCount = 0, pictureCount = 0;
  DItemGalley** galleys = kvoPageGetGalleys(page, 0, &galleyCount);
  DItemPicture** pictures = nullptr;
  if (withPictures) {
    pictures = kvoPageGetImages(page, 0, &pictureCount, nullptr);
    if (pictureCount < 0) pictureCount = 0;
  }
  int32_t total = galleyCount + pictureCount;
  // A page with no items leaves the array null without an error; it is a null array with a total
  // above 0 that means memory ran out.
  GridItem* items = total ? static_cast<GridItem*>(kvoMalloc(sizeof(GridItem) * static_cast<size_t>(total), "Tab Table DItems")) : nullptr;
  int rc = 0;
  int32_t n = 0;
  if (total && !items) rc = KVO_ERR_MEMORY;
  for (int32_t i = 0; items && i < galleyCount; i++) items[n++] = {&galleys[i]->head, 0};
  for (int32_t i = 0; items && i < pictureCount; i++) {
    const KVORect& r = pictures[i]->head.rect;
    // Pictures without width or height are dropped, so n can end up below total.
    if (r.right - r.left == 0.0f || r.top - r.bottom == 0.0f) continue;
    items[n++] = {&pictures[i]->head, 0};
  }
  free(galleys);
  free(pictures);
  // Without galleys no table is made, even when there are pictures, and the result is success.
  if (rc || n == 0 || galleyCount == 0) {
    free(items);
    return rc;
  }
  // The height of the first galley serves as the row unit for the whole page. It must be above 0,
  // or the loop that adds rows for vertical gaps would not end.
  float u = items[0].item->rect.top - items[0].item->rect.bottom;
  if (u <= 0.0f) u = 1.0f;
  Band bands[GRID_MAX_BANDS];
  int32_t bandCount = 0;
  for (int32_t i = 0; i < n; i++) {
    float y = (items[i].item->rect.top + items[i].item->rect.bottom) / 2;
    bool joined = false;
    for (int32_t b = 0; b < bandCount && !joined; b++) {
      if (bands[b].low <= y && y <= bands[b].high) {
        // A band grows with each item that joins it. With u = 12, a centre at 100 opens the band
        // 94 to 106; a centre at 104 falls inside and stretches it to 110.
        bands[b].low = fminf(bands[b].low, y - u / 2);
        bands[b].high = fmaxf(bands[b].high, y + u / 2);
        joined = true;
      }
    }
    if (!joined && bandCount < GRID_MAX_BANDS) bands[bandCount++] = {y - u / 2, y + u / 2};
  }
  shell_sort(bands, static_cast<size_t>(bandCount), sizeof(Band), bandOrder);
  // Bands are assigned in a second pass because the sort has changed their indexes. An item in no
  // band, possible once GRID_MAX_BANDS are in use, goes to band 0.
  for (int32_t i = 0; i < n; i++) {
    float y = (items[i].item->rect.top + items[i].item->rect.bottom) / 2;
    items[i].band = 0;
    for (int32_t b = 0; b < bandCount; b++)
      if (bands[b].low <= y && y <= bands[b].high) {
        items[i].band = b;
        break;
      }
  }
  shell_sort(items, static_cast<size_t>(n), sizeof(GridItem), gridOrder);
  float* xs = static_cast<float*>(kvoMalloc(sizeof(float) * static_cast<size_t>(n), "Tab Table Cells X coords"));
  if (!xs) {
    free(items);
    return KVO_ERR_MEMORY;
  }
  // Left edges within a twentieth of the crop width share a column. On a page 600 wide t is 30, so
  // 72 and 95 fall together while 110 opens a new column.
  float t = (page->crop.right - page->crop.left) / 20;
  int32_t xCount = 0;
  for (int32_t i = 0; i < n; i++) {
    float x = items[i].item->rect.left;
    bool near = false;
    for (int32_t j = 0; j < xCount && !near; j++) near = fabsf(xs[j] - x) <= t;
    if (!near) xs[xCount++] = x;
  }
  // Adding t turns each column's left edge into the limit up to which an item still belongs to it.
  // In the example above the limits become 102 and 140, so an item at 95 stays in the first
  // column.
  for (int32_t j = 0; j < xCount; j++) xs[j] += t;
  shell_sort(xs, static_cast<size_t>(xCount), sizeof(float), floatOrder);
  DItemTable* table = tableCreate(page, nullptr);
  TableRow* row = nullptr;
  int32_t band = -1, cursor = 0;
  for (int32_t i = 0; table && i < n && !rc; i++) {
    DItem* item = items[i].item;
    if (items[i].band != band) {
      if (band >= 0) {
        float g = bands[band].low - bands[items[i].band].high;
        // Adds an empty row for each further unit u by which the gap exceeds one unit. With u =
        // 12, a gap of 30 gives two rows and a gap of 12 gives none.
        for (int32_t k = 0; g - u - static_cast<float>(k) * u > 0.0f; k++)
          if (!tableAddRow(table)) rc = KVO_ERR_MEMORY;
      }
      band = items[i].band;
      row = tableAddRow(table);
      if (!row) rc = KVO_ERR_MEMORY;
      cursor = 0;
    }
    // Columns whose limit lies left of the item get empty cells, so the item lands in its own
    // column. With limits 102 and 140, an item at 110 gets one empty cell before it.
    while (!rc && cursor < xCount && xs[cursor] < item->rect.left) {
      KVORect empty{bands[band].high, cursor ? xs[cursor - 1] : 0.0f, bands[band].low, xs[cursor]};
      if (!tableAddCell(row, 1, 1, &empty, 0, 0)) rc = KVO_ERR_MEMORY;
      cursor++;
    }
    if (rc) break;
    TableCell* c = tableAddCell(row, 1, 1, &item->rect, 0, 0);
    if (!c) {
      rc = KVO_ERR_MEMORY;
      break;
    }
    cellAddItem(c, item);
    // Galleys also keep a pointer back to their cell; the other kinds are linked only through the
    // cell's content.
    if (item->kind == DITEM_GALLEY) reinterpret_cast<DItemGalley*>(item)->cell = c;
    // The column is used up, so a second item in the same column and band gets the next cell in
    // the row instead of sharing this one.
    cursor++;
  }
  if (!table) rc = KVO_ERR_MEMORY;
  free(xs);
  free(items);
  return rc;
}

// The casts from DItem need head to be the first member of each item type. An unknown kind gives
// 0, as a null item does.
int32_t ditemIndex(const DItem* item) {
  if (!item) return 0;
  switch (item->kind) {
    case DITEM_GALLEY: return reinterpret_cast<const DItemGalley*>(item)->orderIndex;
    case DITEM_PICTURE: return reinterpret_cast<const DItemPicture*>(item)->displayNumber;
    case DITEM_TABLE: {
      // Tables are numbered in the order they were made (the list holds the newest first).
      int32_t after = 0;
      const DItemTable* table = reinterpret_cast<const DItemTable*>(item);
      // Counts the tables made before this one: of three on the page, the newest gets 2 and the
      // oldest 0.
      for (const DItemTable* t = table->nextTable; t; t = t->nextTable) after++;
      return after;
    }
    default: return 0;
  }
}
