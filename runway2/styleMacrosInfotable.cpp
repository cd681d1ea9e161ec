// Info tables and index macros: INFOTABLE walks the rows of one kind, points the macro cursor
// at each row and expands the kind's template of the current style, joining the results with
// line feeds; the index macros write the position of the object the cursor points at. The
// paragraph statistics of a page are built on first use and merged by their ParaDef text.
#include "runway2/styleMacrosInfotable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoQuad.h"
#include "global/srep.h"
#include "runway2/ditem.h"
#include "runway2/indentMacros.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoStyle.h"
#include "runway2/macros.h"
#include "runway2/output.h"
#include "runway2/para.h"
#include "runway2/runway.h"

namespace {

// Expands one style template per table row and writes numbers that refer back to such rows.
// infoTableMacrosRegister gives every macro a target whose expansion callbacks end in expandArgs,
// which picks the handler by id. infoTable moves the cursor with setCursor before each expansion,
// so macros inside the template read the row from the style, the page and the Runway. Paragraph
// rows need createParaStatList first; its merging step expands the paragraph template itself, so
// flags on the Runway tell nested macros which phase they are in.
constexpr const char* kKindNames[INFO_KINDS] = {"FontDef", "ColorDef", "GalleyDef", "PictureDef", "ParaDef",
                                                "GenSetDef"};

int fail(int code, const char* message) {
  KVO_SET_ERROR(code, "%s", message);
  return code;
}

bool pageLevel(int32_t kind) { return kind == INFO_GALLEY || kind == INFO_PICTURE || kind == INFO_PARA; }

// The current page when it is loaded, else null.
KVOPage* currentPage(Runway* r) {
  KVODoc* doc = runwayGetCurrentDoc(r);
  int32_t index = kvoDocGetCurrentPage(doc);
  if (!doc || index < 0 || index >= doc->pageCount || !doc->pageMap) return nullptr;
  return doc->pageMap[index];
}

// The page's paragraphs in order: the paragraphs of its galleys, galley by galley.
std::vector<PageLine*> pageParagraphs(const KVOPage* page) {
  std::vector<PageLine*> out;
  if (!page || !page->galleyInfo) return out;
  for (int32_t i = 0; i < page->galleyInfo->galleyCount; i++) {
    const DItemGalley* g = page->galleyInfo->galleys[i];
    for (int32_t p = 0; g && p < g->paraCount; p++)
      if (g->paras[p]) out.push_back(g->paras[p]);
  }
  return out;
}

// Unites the normalised boxes of the paragraph's lines until a line flagged LINE_PARA_START opens
// the next paragraph. The first line is exempt from that test, as it may carry the flag itself. A
// null paragraph gives the zero rectangle.
KVORect lineChainRect(const PageLine* para) {
  KVORect out{0, 0, 0, 0};
  bool first = true;
  for (const PageLine* l = para; l; l = l->next) {
    if (l != para && (l->flags & LINE_PARA_START)) break;
    KVORect r;
    kvoQuadBBox(&r, &l->quad);
    kvoRectNormalise(&r);
    // The first box replaces the zero rectangle; a union with it would stretch the result to the
    // origin.
    if (first) out = r;
    else kvoRectUnionRaw(&out, &out, &r);
    first = false;
  }
  return out;
}

// Clears the macro cursor as INFOTABLE leaves it.
void clearCursor(KVOStyle* style, KVOPage* page) {
  if (style) {
    style->currentFont = -1;
    style->currentColour = static_cast<uint32_t>(-1);
    style->genSetIndex = -1;
  }
  if (page) {
    page->currentRect = KVORect{0, 0, 0, 0};
    page->currentItem = nullptr;
    page->currentPara = nullptr;
  }
}

// Null covers a missing table as well as a row outside 0 to genSetCount - 1, so callers can probe
// it with any row number.
const GenSetEntry* genSetEntry(const KVODoc* doc, int32_t row) {
  if (!doc || !doc->stats.genSet || row < 0 || row >= doc->stats.genSetCount) return nullptr;
  return reinterpret_cast<const GenSetEntry*>(kvoBufferGetData(doc->stats.genSet)) + row;
}

// Pictures are counted by walking their list. The paragraph count is filled in by
// createParaStatList, so infoTable calls that first. The page may be null, the document may not.
int32_t rowCount(const KVODoc* doc, const KVOPage* page, int32_t kind) {
  switch (kind) {
    case INFO_FONT: return doc->stats.fontCount;
    case INFO_COLOUR: return doc->stats.colourCount;
    case INFO_GALLEY: return page && page->galleyInfo ? page->galleyInfo->galleyCount : 0;
    case INFO_PICTURE: {
      int32_t n = 0;
      for (const DItemPicture* p = page ? page->pictures : nullptr; p; p = p->nextPicture) n++;
      return n;
    }
    case INFO_PARA: return page ? page->paraStatCount : 0;
    default: return doc->stats.genSetCount;
  }
}

// Points the cursor at a row; false when the row is passed over.
bool setCursor(KVODoc* doc, KVOPage* page, KVOStyle* style, int32_t kind, int32_t row, const ParaStat** stat) {
  style->currentFont = -1;
  switch (kind) {
    case INFO_FONT: style->currentFont = row; return true;
    case INFO_COLOUR: {
      const void* c = doc->stats.colours[row];
      style->currentColour = c ? *static_cast<const uint32_t*>(c) & 0xFFFFFFu : 0;
      return true;
    }
    case INFO_GALLEY: {
      KVORect r = page->galleyInfo->galleys[row]->head.rect;
      // Normalised just as galleyIndex does it, so GALLEYINDEX finds this galley again by
      // comparing rectangles.
      kvoRectNormalise(&r);
      page->currentRect = r;
      return true;
    }
    case INFO_PICTURE: {
      DItemPicture* p = page->pictures;
      for (int32_t i = 0; p && i < row; i++) p = p->nextPicture;
      if (!p) return false;
      page->currentItem = &p->head;
      page->currentRect = p->head.rect;
      return true;
    }
    case INFO_PARA: {
      // The position in the list travels in *stat. It advances even when the row is passed over,
      // which keeps it level with the row number.
      const ParaStat* s = *stat;
      *stat = s ? s->next : nullptr;
      // Only the stat that stands for its own class yields a row. With classes 0, 1, 0 for three
      // paragraphs, rows 0 and 1 are written and row 2 is skipped.
      if (!s || s->classIndex != s->index) return false;
      page->currentRect = lineChainRect(s->para);
      page->currentPara = s->para;
      return true;
    }
    default: {
      const GenSetEntry* e = genSetEntry(doc, row);
      if (!e) return false;
      // The colour field holds the 0xRRGGBB number itself in pointer form and must not be
      // dereferenced.
      style->currentColour = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e->colour)) & 0xFFFFFFu;
      style->currentFont = e->font;
      style->genSetIndex = row;
      return true;
    }
  }
}

// The template expanded for the page's export (through the style's output map).
istr expandForPage(KVODoc* doc, KVOStyle* style, const ichar* text, int32_t* units) {
  *units = 0;
  // An empty template still gives an allocated string, so the caller can free the result and treat
  // null as failure.
  if (!text || !*text) return istrdupc("");
  return outputExpandText(doc, style->outputMap, text, units);
}

// Marks the Runway as inside an info table for the length of a scope. The destructor puts back the
// earlier value, not 0, so the end of an inner scope leaves an outer one marked.
struct InsideInfoTable {
  Runway* runway;
  uint8_t saved;
  explicit InsideInfoTable(Runway* r) : runway(r), saved(r->insideInfoTable) { r->insideInfoTable = 1; }
  ~InsideInfoTable() { runway->insideInfoTable = saved; }
};

// Collects all rows in memory and writes them in one step, so a failed row ends the loop and no
// part of the table reaches the output. The cursor is cleared at the end, not restored to its
// earlier position.
int infoTable(Runway* r, ichar** cursor, ichar* end, int count, ichar** args) {
  if (count > 1) return fail(KVO_ERR_TOO_MANY_ARGS, "Too many arguments for INFOTABLE macro");
  KVOStyle* style = runwayGetCurrentStyle(r);
  if (!style) return fail(KVO_ERR_NOT_IN_SCOPE, "No Active style. INFOTABLE cannot operate.");
  int32_t kind = -1;
  // The position in kKindNames is the kind, so the names must keep the order of InfoTableKind.
  // Without an argument kind stays -1.
  for (int32_t k = 0; count == 1 && k < INFO_KINDS; k++)
    if (istricmpc(args[0], kKindNames[k]) == 0) kind = k;
  if (kind < 0) return fail(KVO_ERR_INVALID_ARG, "INFOTABLE");
  KVODoc* doc = runwayGetCurrentDoc(r);
  if (!doc) return fail(KVO_ERR_NOT_IN_SCOPE, "INFOTABLE out of Scope, No pages");
  KVOPage* page = currentPage(r);
  if (pageLevel(kind) && !page) return fail(KVO_ERR_NOT_IN_SCOPE, "INFOTABLE out of Scope, No pages");

  // Raised before the paragraph statistics are built, because building them may expand the ParaDef
  // template and PARAINDEX has to be refused there too.
  InsideInfoTable inside(r);
  int rc = 0;
  if (kind == INFO_PARA) {
    int32_t n = 0;
    rc = createParaStatList(page, &n);
    if (rc) {
      clearCursor(style, page);
      return rc;
    }
  }
  const int32_t rows = rowCount(doc, page, kind);
  const ichar* tmpl = style->infoTemplates[kind];
  std::u16string joined;
  const ParaStat* stat = kind == INFO_PARA ? page->paraStats : nullptr;
  for (int32_t row = 0; row < rows && !rc; row++) {
    // Set before the row can be skipped, so IINDEX sees the row's real position. With paragraph
    // classes 0, 1, 0, 3 the written rows carry 0, 1 and 3.
    r->infoTableRow = row;
    style->currentFont = -1;  // also the font override FULLFONTNAME reads
    if (!setCursor(doc, page, style, kind, row, &stat)) continue;
    int32_t units = 0;
    istr text = nullptr;
    if (pageLevel(kind)) {
      text = expandForPage(doc, style, tmpl, &units);
    } else {
      // The document-level expansion leaves page scope; the page being written stays current.
      const int32_t current = doc->currentPage;
      text = kvoDocExpandText(style, doc, tmpl ? tmpl : u"", &units);
      doc->currentPage = current;
      runwaySetCurrentDoc(r, doc);
    }
    if (!text) {
      std::string why = kvoErrorMessage() ? kvoErrorMessage() : "";
      if (pageLevel(kind))
        KVO_SET_ERROR(KVO_ERR_PARSE, "INFOTABLE expansion failed, row %d of %d: %s", row, rows, why.c_str());
      else
        KVO_SET_ERROR(KVO_ERR_PARSE, "INFOTABLE expansion failed: %s", why.c_str());
      rc = KVO_ERR_PARSE;
      break;
    }
    // An empty document-level row still adds its line feed, while an empty page-level row leaves
    // no line.
    if (!pageLevel(kind) || *text) {
      joined.append(reinterpret_cast<const char16_t*>(text));
      joined.push_back(u'\n');
    }
    free(text);
  }
  clearCursor(style, page);
  if (rc) return rc;
  // The room must exceed the text by at least one unit: 10 units of text need 11. Testing the
  // total here keeps a table that doesn't fit from being written in part.
  if (static_cast<size_t>(end - *cursor) <= joined.size()) return fail(KVO_ERR_BUFFER_TOO_SMALL, "INFOTABLE");
  return srepWrite(cursor, end, reinterpret_cast<const ichar*>(joined.c_str())) ? fail(KVO_ERR_BUFFER_TOO_SMALL, "INFOTABLE")
                                                                                   : 0;
}

int writeInt(ichar** cursor, ichar* end, long long value, const char* name, const char* format = "%lld") {
  char text[32];
  snprintf(text, sizeof text, format, value);
  return srepWriteC(cursor, end, text) ? fail(KVO_ERR_BUFFER_TOO_SMALL, name) : 0;
}

// Drops the fraction towards zero, so 2.9 gives 2. When the result is false the value is 0, which
// lets a caller ignore the result and treat unreadable text as no offset.
bool numberArg(const ichar* text, long long* value) {
  int read = 0;
  double v = srepArgNumber(text, &read);
  *value = static_cast<long long>(v);
  return read || v != 0;
}

// Finds the cursor's galley by its rectangle, since setCursor leaves no galley pointer. Each edge
// may differ by 0.0005; of galleys with equal rectangles the first wins.
int galleyIndex(Runway* r, ichar** cursor, ichar* end, int count, ichar** args) {
  if (count > 1) return fail(KVO_ERR_TOO_MANY_ARGS, "Too many arguments for GALLEYINDEX macro");
  long long offset = 0;
  if (count == 1 && !numberArg(args[0], &offset)) return fail(KVO_ERR_SYNTAX, "Invalid offset for GALLEYINDEX macro");
  if (macroCheckPage(r, "GALLEYINDEX")) return fail(KVO_ERR_NOT_IN_SCOPE, "GALLEYINDEX out of scope, no active Page");
  KVOPage* page = currentPage(r);
  if (!page) return fail(KVO_ERR_NOT_IN_SCOPE, "GALLEYINDEX out of scope, no active Page");
  const int32_t n = page->galleyInfo ? page->galleyInfo->galleyCount : 0;
  KVORect want = page->currentRect;
  kvoRectNormalise(&want);
  for (int32_t i = 0; i < n; i++) {
    KVORect g = page->galleyInfo->galleys[i]->head.rect;
    kvoRectNormalise(&g);
    if (std::fabs(g.left - want.left) <= 0.0005f && std::fabs(g.right - want.right) <= 0.0005f &&
        std::fabs(g.top - want.top) <= 0.0005f && std::fabs(g.bottom - want.bottom) <= 0.0005f) {
      long long value = i + offset;
      // n itself is allowed, so offset 1 can number the galleys from 1. With three galleys and a
      // match at 2, offset 1 writes 3, while offset 2 gives 4 and falls back to 0.
      if (value < 0 || value > n) value = 0;
      return writeInt(cursor, end, value, "GALLEYINDEX");
    }
  }
  return fail(KVO_ERR_NOT_EXIST, "GALLEYINDEX currently referenced object not a galley");
}

// Pictures are matched by picNumber, not by address, and the result is the position in the page's
// picture list, from 0.
int imageIndex(Runway* r, ichar** cursor, ichar* end) {
  if (int rc = macroCheckPage(r, "IMAGEINDEX")) return rc;
  KVOPage* page = currentPage(r);
  const DItem* item = page ? page->currentItem : nullptr;
  if (item && item->kind == DITEM_PICTURE) {
    const auto* current = reinterpret_cast<const DItemPicture*>(item);
    int32_t i = 0;
    for (const DItemPicture* p = page->pictures; p; p = p->nextPicture, i++)
      if (p->picNumber == current->picNumber) return writeInt(cursor, end, i, "IMAGEINDEX");
  }
  return fail(KVO_ERR_NOT_EXIST, "IMAGEINDEX of currently referenced object is not a Picture, can't find the image.");
}

// Refused while a table or the statistics are being expanded: the classes may not be merged yet,
// and the number would become part of the text being compared.
int paraIndex(Runway* r, ichar** cursor, ichar* end) {
  if (r->insideInfoTable)
    return fail(KVO_ERR_NOT_IN_SCOPE, "PARAINDEX must not be called as part of an argument in INFOTABLE.");
  if (int rc = macroCheckPage(r, "PARAINDEX")) return rc;
  KVOPage* page = currentPage(r);
  if (!page) return fail(KVO_ERR_NOT_IN_SCOPE, "PARAINDEX");
  int32_t n = 0;
  int rc;
  {
    // PARAINDEX can be the first to ask for the statistics, so the flag is needed here to refuse a
    // nested PARAINDEX in the ParaDef template.
    InsideInfoTable inside(r);
    rc = createParaStatList(page, &n);
  }
  if (rc) return fail(KVO_ERR_CREATE, "PARAINDEX");
  const PageLine* para = page->currentPara;
  const ParaStat* stat = para ? para->paraStat : nullptr;
  return writeInt(cursor, end, stat ? stat->classIndex : 0, "PARAINDEX");
}

// An argument that isn't a number counts as offset 0 here, whereas GALLEYINDEX reports it. A base
// of 4 with offset 1 writes 5.
int indexWithOffset(ichar** cursor, ichar* end, int count, ichar** args, long long base, const char* tooMany,
                    const char* name) {
  if (count > 1) return fail(KVO_ERR_TOO_MANY_ARGS, tooMany);
  long long offset = 0;
  if (count == 1) numberArg(args[0], &offset);
  return writeInt(cursor, end, base + offset, name);
}

int iIndex(Runway* r, ichar** cursor, ichar* end, int count, ichar** args) {
  if (count > 1) return fail(KVO_ERR_TOO_MANY_ARGS, "IINDEX");
  // While mergeDuplicates compares definitions, this fixed text stands in for the row number.
  // Differing numbers would keep otherwise equal definitions from merging.
  if (!r->rowCounterValid) return srepWriteC(cursor, end, "00") ? fail(KVO_ERR_BUFFER_TOO_SMALL, "IINDEX") : 0;
  long long offset = 0;
  if (count == 1) numberArg(args[0], &offset);
  return writeInt(cursor, end, r->infoTableRow + offset, "IINDEX");
}

// The IGIS conditions on the GenSet entry at the info-table row.
enum IgisKind : int32_t { kBold, kItalic, kMono, kBaseColour, kSuper, kSub, kIgisKinds };
constexpr const char* kIgisNames[kIgisKinds] = {"IGISBOLD", "IGISITALIC", "IGISMONOSPC", "IGISBASECOL", "IGISSUPSCR",
                                                "IGISSUBSCR"};

// Tests one property of the GenSet entry at infoTableRow and leaves the output to
// macroConditional. A row without an entry counts as a condition that doesn't hold, not as an
// error.
int igis(Runway* r, int32_t which, ichar** cursor, ichar* end, int count, ichar** args) {
  const char* name = kIgisNames[which];
  if (!r->insideInfoTable) {
    KVO_SET_ERROR(KVO_ERR_NOT_IN_SCOPE, "%s macro", name);
    return KVO_ERR_NOT_IN_SCOPE;
  }
  const GenSetEntry* e = genSetEntry(runwayGetCurrentDoc(r), r->infoTableRow);
  bool holds = false;
  if (e) {
    const uint32_t colour = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e->colour)) & 0xFFFFFFu;
    switch (which) {
      case kBold: holds = e->style & 0x1; break;
      case kItalic: holds = e->style & 0x2; break;
      case kMono: holds = e->style & 0x10; break;
      case kBaseColour: holds = colour == 0; break;
      case kSuper: holds = e->style & 0x20; break;
      default: holds = e->style & 0x40; break;
    }
  }
  if (count > 2) {
    KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "%s macro", name);
    return KVO_ERR_TOO_MANY_ARGS;
  }
  return macroConditional(cursor, end, count, args, holds, name, false);
}

// One target per macro name; data: the Runway and the macro's number.
enum MacroId : int32_t {
  kInfoTable,
  kGalleyIndex,
  kImageIndex,
  kParaIndex,
  kIgisFirst,
  kGenSetIndex = kIgisFirst + kIgisKinds,
  kFontIndex,
  kFontBaseIndex,
  kIIndex,
  kMacroCount
};

// Ids 4 to 9 have no case of their own and are the IGIS macros: id 6 gives kIgisNames[2],
// IGISMONOSPC. An id outside the enum would read past the array.
const char* macroName(int32_t id) {
  switch (id) {
    case kInfoTable: return "INFOTABLE";
    case kGalleyIndex: return "GALLEYINDEX";
    case kImageIndex: return "IMAGEINDEX";
    case kParaIndex: return "PARAINDEX";
    case kGenSetIndex: return "GENSETINDEX";
    case kFontIndex: return "FONTINDEX";
    case kFontBaseIndex: return "FONTBASEINDEX";
    case kIIndex: return "IINDEX";
    default: return kIgisNames[id - kIgisFirst];
  }
}

struct MacroState {
  Runway* runway;
  int32_t id;
};

int expandArgs(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  auto* s = static_cast<MacroState*>(data);
  Runway* r = s->runway;
  KVOStyle* style = runwayGetCurrentStyle(r);
  switch (s->id) {
    case kInfoTable: return infoTable(r, cursor, end, count, args);
    case kGalleyIndex: return galleyIndex(r, cursor, end, count, args);
    case kImageIndex: return imageIndex(r, cursor, end);
    case kParaIndex: return paraIndex(r, cursor, end);
    case kGenSetIndex: return writeInt(cursor, end, style ? style->genSetIndex : -1, "GENSETINDEX");
    case kFontIndex:
      return indexWithOffset(cursor, end, count, args, style ? style->currentFont : -1,
                             "Too many arguments for FONTINDEX macro", "FONTINDEX");
    case kFontBaseIndex: {
      const KVODoc* doc = runwayGetCurrentDoc(r);
      return indexWithOffset(cursor, end, count, args, doc ? doc->stats.baseIndex : 0,
                             "Too many arguments for FONTBASEINDEX macro", "FONTBASEINDEX");
    }
    case kIIndex: return iIndex(r, cursor, end, count, args);
    default: return igis(r, s->id - kIgisFirst, cursor, end, count, args);
  }
}

// The form without arguments passes a null array, so a handler must look at count before it reads
// args.
int expand(ichar** cursor, ichar* end, void* data) { return expandArgs(cursor, end, 0, nullptr, data); }

int match(const ichar* name, void* data) {
  return istrcmpc(name, macroName(static_cast<MacroState*>(data)->id)) == 0 ? 1 : 0;
}

// Stats sorted by their ParaDef expansion; equal expansions share the class of the first.
int mergeDuplicates(KVOPage* page, KVOStyle* style, Runway* r) {
  KVODoc* doc = page->doc;
  const KVORect savedRect = page->currentRect;
  r->rowCounterValid = 0;
  struct Entry {
    std::u16string text;
    ParaStat* stat;
  };
  std::vector<Entry> entries;
  int rc = 0;
  for (ParaStat* s = page->paraStats; s && !rc; s = s->next) {
    if (!s->para) {
      rc = fail(KVO_ERR_NO_SUCH_OBJECT, "doubleCheckDuplicates");
      break;
    }
    page->currentPara = s->para;
    page->currentRect = lineChainRect(s->para);
    int32_t units = 0;
    istr text = expandForPage(doc, style, style->infoTemplates[INFO_PARA], &units);
    if (!text) {
      rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_PARSE;
      break;
    }
    entries.push_back({std::u16string(reinterpret_cast<const char16_t*>(text)), s});
    free(text);
  }
  if (!rc) {
    // Entries start in page order and the sort is stable, so the lowest index leads each group of
    // equal texts. Texts B, A, B, B become A(1), B(0), B(2), B(3); stat 2 then takes class 0 from
    // stat 0, and stat 3 takes it from stat 2.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.text < b.text; });
    for (size_t i = 1; i < entries.size(); i++)
      if (entries[i].text == entries[i - 1].text) entries[i].stat->classIndex = entries[i - 1].stat->classIndex;
  }
  clearCursor(style, page);
  page->currentRect = savedRect;
  // Reached on failure too, since the loop breaks instead of returning; otherwise IINDEX would go
  // on writing 00.
  r->rowCounterValid = 1;
  return rc;
}

}  // namespace

// Drops a paragraph's link to its stat only where it still points at that stat. The page's
// paraStats and paraStatCount are left for the caller to reset.
void paraStatListFree(ParaStat* first) {
  while (first) {
    ParaStat* next = first->next;
    if (first->para && first->para->paraStat == first) first->para->paraStat = nullptr;
    free(first);
    first = next;
  }
}

// Later calls return the list kept on the page. A page without paragraphs stores nothing and
// reports 0, so it is looked at again on the next call.
int createParaStatList(KVOPage* page, int32_t* count) {
  if (count) *count = 0;
  if (!page) return KVO_ERR_INVALID_ARG;
  if (page->paraStats) {
    if (count) *count = page->paraStatCount;
    return 0;
  }
  std::vector<PageLine*> paras = pageParagraphs(page);
  if (paras.empty()) return 0;
  ParaStat* head = nullptr;
  ParaStat* tail = nullptr;
  for (size_t i = 0; i < paras.size(); i++) {
    auto* s = static_cast<ParaStat*>(kvoCalloc(sizeof(ParaStat), "ParaStat"));
    if (!s) {
      paraStatListFree(head);
      if (i == 0) KVO_SET_ERROR(KVO_ERR_MEMORY, "createParaStatList: page %d.", page->index);
      else KVO_SET_ERROR(KVO_ERR_MEMORY, "createParaStatList: stat %d, page %d.", static_cast<int>(i), page->index);
      if (count) *count = -1;
      return KVO_ERR_MEMORY;
    }
    PageLine* para = paras[i];
    s->index = static_cast<int32_t>(i);
    s->classIndex = s->index;
    s->leftMargin = paraMargin(para, 2);
    s->rightMargin = paraMargin(para, 3);
    s->firstIndent = paraMargin(para, 1);
    int32_t lines = 0;
    s->lineSpacing = paraLinePitch(para, &lines);
    // Spacing 15 at size 12 gives 125. Without a size the divisor is in effect 1, so the same
    // spacing gives 1500.
    s->spacingPercent = para->firstSize > 0 ? s->lineSpacing * 100.0f / para->firstSize : s->lineSpacing * 100.0f;
    s->pageIndex = page->index;
    s->para = para;
    para->paraStat = s;
    if (tail) tail->next = s;
    else head = s;
    tail = s;
  }
  // Stored before merging, because mergeDuplicates walks page->paraStats and a nested request for
  // the statistics must find this list instead of building a second one.
  page->paraStats = head;
  page->paraStatCount = static_cast<int32_t>(paras.size());
  Runway* r = page->doc ? page->doc->runway : nullptr;
  KVOStyle* style = r ? runwayGetCurrentStyle(r) : nullptr;
  if (style && style->infoTemplates[INFO_PARA] && *style->infoTemplates[INFO_PARA]) {
    if (int rc = mergeDuplicates(page, style, r)) {
      // After a failed merge the page goes back to having no statistics, so the next call starts
      // afresh.
      paraStatListFree(page->paraStats);
      page->paraStats = nullptr;
      page->paraStatCount = 0;
      if (count) *count = -1;
      return rc;
    }
  }
  if (count) *count = page->paraStatCount;
  return 0;
}

void infoTableMacrosRegister(Runway* runway) {
  for (int32_t id = 0; id < kMacroCount; id++) {
    auto* s = static_cast<MacroState*>(calloc(1, sizeof(MacroState)));
    if (!s) return;
    s->runway = runway;
    s->id = id;
    SrepTarget* t = srepCreateTarget(match, expand, expandArgs, s);
    if (!t) {
      free(s);
      return;
    }
    t->mapOutput = 0;
    // From here the target owns the state; until then a failed creation has to free it by hand.
    t->ownsData = 1;
    macroAddTarget(runway, t);
  }
}
