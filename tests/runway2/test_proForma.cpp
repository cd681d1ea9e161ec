// Pro formas, schemes, the entity macro and BYLINE over hand-built display items.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMemNozzle.h"
#include "global/lookup.h"
#include "global/kvoQuad.h"
#include "ipd/ipd.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/proForma.h"
#include "runway2/runway.h"
#include "runway2/wordrun.h"
#include "support/testsupport.h"

namespace {

const std::string kLinks = tarvotest::resourcesDir() + "/../tests/runway2/data/links.pdf";

// Opens a real document for its runway, entities and pages, while the display items are built by
// hand. Lines are kept apart from the other blocks because they are released with pageLineFree and
// not with free.
class ProFormaTest : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  Runway* r = nullptr;
  KVODoc* doc = nullptr;
  KVOPage* page = nullptr;
  std::vector<void*> blocks;  // hand-built records, freed at the end
  std::vector<PageLine*> lines;
  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    r = runwayCreate(nullptr);
    ASSERT_NE(r, nullptr);
    doc = kvoDocOpen(r, kLinks.c_str(), 0);
    ASSERT_NE(doc, nullptr);
    page = kvoDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    runwaySetCurrentDoc(r, doc);
  }
  // The runway lets go of the document before that is freed, so it is not left with a dangling
  // pointer. Hand-built records are freed before the page, so a test that hangs them on the page
  // has to unhook them itself.
  void TearDown() override {
    for (void* b : blocks) free(b);
    for (PageLine* l : lines) pageLineFree(l);
    runwaySetCurrentDoc(r, nullptr);
    kvoPageFree(page);
    kvoDocFree(doc);
    runwayFree(r);
    ipdTerminate();
  }
  // An item written as nothing, of the entity.
  DItem* item(const char* entity) {
    auto* d = static_cast<DItem*>(calloc(1, sizeof(DItem)));
    // With this kind the item adds no text, so tests follow it through its output count instead.
    d->kind = DITEM_NONE;
    d->entity = entityFindId(r, entity);
    d->page = page;
    blocks.push_back(d);
    return d;
  }
  // A galley of the entity with one line of text.
  DItemGalley* galley(const char* entity, const char* text) {
    auto* g = static_cast<DItemGalley*>(calloc(1, sizeof(DItemGalley)));
    auto* line = pageLineNew(LINE_MAX_WORDS, LINE_TEXT_UNITS, "test line");
    g->head.kind = DITEM_GALLEY;
    g->head.entity = entityFindId(r, entity);
    g->head.page = page;
    EXPECT_TRUE(galleyReserveParas(g, 1));
    g->paraCount = 1;
    g->paras[0] = line;
    ctoistr(line->text, text);
    lines.push_back(line);
    // The galley is released with plain free, so its paragraph array needs an entry of its own;
    // the line goes into the other list.
    blocks.push_back(g->paras);
    blocks.push_back(g);
    return g;
  }
  // Expands the text and returns it as a string. A failed expansion and an empty result both come
  // back as "", so the caller has to look at rc to tell them apart.
  std::string expand(const char* text, int* rc) {
    int32_t n = 0;
    char* out = runwayExpandMacros(r, text, &n);
    *rc = out ? 0 : kvoErrorCode();
    std::string s = out ? out : "";
    free(out);
    return s;
  }
};

TEST_F(ProFormaTest, FreshRunwayHasTheStorySchemes) {
  ASSERT_EQ(runwayGetProFormaCount(r), 1);
  EXPECT_STREQ(proFormaGetName(r, 0), "Story");
  EXPECT_EQ(runwayFindStoryProForma(r), 0);
  std::vector<std::pair<std::string, int32_t>> got;
  for (SchemeNode* n = proFormaGetSchemes(r, 0); n; n = n->next) got.push_back({entityGetName(r, n->entity), n->mode});
  std::vector<std::pair<std::string, int32_t>> want = {
      {"Photo", 2}, {"Text", 2}, {"Byline", 1}, {"SubHead", 2}, {"Headline", 2}};
  EXPECT_EQ(got, want);
  // Calling this on a runway that already has its pro forma returns 0 and leaves the count at 1.
  EXPECT_EQ(proFormaCreate(r), 0);
  EXPECT_EQ(runwayGetProFormaCount(r), 1);
  EXPECT_EQ(proFormaGetSchemes(r, 3), nullptr);
  EXPECT_STREQ(kvoErrorMessage(), "Invalid proforma id");
  // Ids run from 0 to count - 1, so with one pro forma 1 is the first invalid id.
  EXPECT_EQ(proFormaSetPattern(r, 1, u"x"), KVO_ERR_RANGE);
  EXPECT_EQ(runwayGetCheckOnly(r), 0);
}

TEST_F(ProFormaTest, MarkupInsideAnEntityAddsItsNodes) {
  int32_t id = entityCreate(r, "Kicker");
  ASSERT_GT(id, 0);
  ASSERT_EQ(entitySetMarkup(r, entityFindId(r, "Byline"), "<by>[Kicker?]", "</by>"), 0);
  ASSERT_EQ(proFormaSetPattern(r, 0, u"[Byline][Text+]"), 0);
  // The nodes come from the pattern and the entity markup together, so the build follows both
  // changes.
  ASSERT_EQ(schemesBuild(r), 0) << kvoErrorMessage();
  std::vector<std::pair<int32_t, int32_t>> got;
  for (SchemeNode* n = proFormaGetSchemes(r, 0); n; n = n->next) got.push_back({n->entity, n->mode});
  // The list runs backwards from the order of reading: Byline is met first, then Kicker inside its
  // markup, then Text. The modes follow the suffix: 1 for none, 0 for "?" and 3 for "+".
  std::vector<std::pair<int32_t, int32_t>> want = {{0, 3}, {id, 0}, {entityFindId(r, "Byline"), 1}};
  EXPECT_EQ(got, want);
}

// Two bylines and two headlines are offered, so that a macro taking one item can be told from a
// macro taking all of them.
TEST_F(ProFormaTest, EntityMacroWritesItemsByMode) {
  DItem* by1 = item("Byline");
  DItem* head1 = item("Headline");
  DItem* by2 = item("Byline");
  DItem* head2 = item("Headline");
  void* items[] = {by1, head1, by2, head2};
  ASSERT_EQ(runwayAddDisplayItems(r, items, 4), 0);
  // Set by hand because the macros are expanded directly here and not through kvoDocApplyProForma.
  r->currentProForma = 0;
  runwayResetDisplayItemMarks(r);
  int rc = -1;
  expand("[Byline]", &rc);
  EXPECT_EQ(rc, 0) << kvoErrorMessage();
  EXPECT_EQ(by1->output, 1);
  EXPECT_EQ(by2->output, 0);  // exactly one byline
  expand("[Byline]", &rc);
  EXPECT_EQ(by2->output, 0);  // the node's count is used up
  expand("[Headline*]", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(head1->output + head2->output, 2);
  // An entity the scheme does not hold.
  expand("[BreakOut]", &rc);
  EXPECT_EQ(rc, KVO_ERR_NOT_IN_SCOPE);
  EXPECT_STREQ(kvoErrorMessage(), "Entity 'BreakOut' not in scheme for 'Story'");
  // A new output starts the counts again.
  runwayResetDisplayItemMarks(r);
  expand("[Byline]", &rc);
  // The count is 1 again and not 2, so the reset clears the marks on the items as well as the
  // counts of the nodes.
  EXPECT_EQ(by1->output, 1);
  EXPECT_EQ(by2->output, 0);
}

// The items are handed over in the order low, by, high, with tops at 100, 400 and 700, which is
// the reverse of reading order.
TEST_F(ProFormaTest, DocumentWrittenThroughTheProForma) {
  DItem* low = item("Headline");
  DItem* high = item("Headline");
  DItem* by = item("Byline");
  low->rect.top = 100;
  high->rect.top = 700;
  by->rect.top = 400;
  void* items[] = {low, by, high};
  ASSERT_EQ(runwayAddDisplayItems(r, items, 3), 0);
  EXPECT_EQ(kvoDocApplyProForma(doc, 1, nullptr), KVO_ERR_RANGE);
  ASSERT_EQ(proFormaSetPattern(r, 0, u"<[Byline]|[Headline*]>"), 0);
  // The id and pattern are valid by now; what fails is the missing output, so a nozzle must be
  // pushed before the document is written.
  EXPECT_EQ(kvoDocApplyProForma(doc, 0, nullptr), KVO_ERR_STACK_UNDERFLOW) << kvoErrorMessage();  // no nozzle
  nozzle* n = kvoMemNozzleCreate();
  ASSERT_EQ(runwayPushNozzle(r, n), 0);
  ASSERT_EQ(kvoDocApplyProForma(doc, 0, nullptr), 0) << kvoErrorMessage();
  int32_t units = 0;
  ichar* text = kvoMemNozzleGetText(n, &units);
  char* utf8 = istrtoUTF8Alloc(text);
  // Only the literal characters of the pattern appear, because the items write nothing. That they
  // were visited shows in their output counts below.
  EXPECT_STREQ(utf8, "<|>");
  free(utf8);
  free(text);
  runwayPopNozzle(r);
  // Reading order: the items were sorted top down.
  int32_t count = 0;
  void** sorted = runwayGetDisplayItems(r, &count);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(sorted[0], high);
  EXPECT_EQ(sorted[2], low);
  // One byline and both headlines, each written once; the two refused calls before left nothing in
  // the counts.
  EXPECT_EQ(low->output + high->output + by->output, 3);
  // Every item again, without a pro forma.
  ASSERT_EQ(runwayOutputDisplayItems(r, nullptr), 0);
  // Still 3 and not 6, so this output also starts from cleared marks.
  EXPECT_EQ(low->output + high->output + by->output, 3);
}

// The first beginEdit puts page 1 into the page map with one use, and the second only raises the
// count on the same page.
TEST_F(ProFormaTest, EditHooksCountPageUses) {
  KVOEditHooks hooks;
  kvoDocGetEditHooks(doc, &hooks);
  ASSERT_EQ(hooks.doc, doc);
  ASSERT_EQ(hooks.beginEdit(doc, 1), 0) << kvoErrorMessage();
  KVOPage* p = doc->pageMap[1];
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->uses, 1);
  EXPECT_EQ(hooks.beginEdit(doc, 1), 0);
  EXPECT_EQ(p->uses, 2);
  EXPECT_EQ(hooks.releasePage(doc, 1), 0);
  EXPECT_EQ(p->uses, 1);
  EXPECT_EQ(hooks.releasePage(doc, 1), 0);  // the last use stays
  EXPECT_EQ(p->uses, 1);
  // Releasing stops at one use, so this is the call that brings the count to 0. Even then the page
  // stays loaded in the map.
  hooks.resetUses(doc, 1);
  EXPECT_EQ(p->uses, 0);
  EXPECT_EQ(doc->pageMap[1], p);
  EXPECT_EQ(hooks.beginEdit(doc, 9), KVO_ERR_RANGE);
  // Releasing a page that is not in the map is accepted quietly, while beginEdit refuses an index
  // outside the document.
  EXPECT_EQ(hooks.releasePage(doc, 3), 0);  // not loaded
}

// A table of two rows and three columns; the current cell is the first of row 2, spanning two
// columns, over a table 72 points from the left edge of the page.
TEST_F(ProFormaTest, TableMacrosReadTheCurrentCell) {
  int rc = -1;
  kvoDocSetCurrentPage(doc, 0);
  EXPECT_EQ(expand("[NUMCOLS]", &rc), "");
  EXPECT_EQ(rc, KVO_ERR_NOT_IN_SCOPE);
  EXPECT_STREQ(kvoErrorMessage(), "NUMCOLS macro out of scope, no active table");
  // Unlike NUMCOLS, this macro can be used outside a table and then picks its second word.
  EXPECT_EQ(expand("[ISINTABLE yes no]", &rc), "no");
  auto* table = static_cast<DItemTable*>(calloc(1, sizeof(DItemTable)));
  auto* rows = static_cast<TableRow*>(calloc(2, sizeof(TableRow)));
  auto* cells = static_cast<TableCell*>(calloc(6, sizeof(TableCell)));
  // Registered before they are linked up, so that they are freed at the end whatever the checks
  // below give.
  blocks.insert(blocks.end(), {table, rows, cells});
  table->head.kind = DITEM_TABLE;
  table->head.rect = {500, 72, 400, 372};
  table->rowCount = 2;
  table->firstRow = &rows[0];
  for (int i = 0; i < 2; i++) {
    rows[i].table = table;
    rows[i].cellCount = 3;
    // The six cells lie row by row in one array, so the second row starts at cells[3].
    rows[i].firstCell = &cells[i * 3];
    if (i == 0) rows[i].next = &rows[1];
    for (int j = 0; j < 3; j++) {
      TableCell* c = &cells[i * 3 + j];
      c->row = &rows[i];
      c->rowSpan = c->colSpan = 1;
      c->rect = {500.0f - 50 * i, 72.0f + 100 * j, 450.0f - 50 * i, 172.0f + 100 * j};
      // The last cell of a row keeps a null link, although the next row's first cell follows it in
      // memory.
      if (j < 2) c->next = c + 1;
    }
  }
  TableCell* cell = &cells[3];
  cell->colSpan = 2;
  cell->rect.right = 272;  // covers its merged neighbour
  cells[4].spanned = 1;
  table->currentRow = &rows[1];
  // Row and cell numbers count from 1, unlike the indexes of the arrays.
  table->currentRowNumber = 2;
  rows[1].currentCell = cell;
  rows[1].currentCellNumber = 1;
  page->currentTable = table;
  doc->stats.baseSize = 10;
  EXPECT_EQ(expand("[NUMCOLS]/[NUMROWS]/[ROWINDEX]/[COLINDEX]/[ROWSPAN]/[COLSPAN]", &rc), "3/2/2/1/1/2");
  // The right edge is measured from the table's left: 272 - 72 = 200 points. That gives 200 x 20 =
  // 4000 without an argument and 200 x 2 = 400 with one. The character is repeated once for each
  // spanned column.
  EXPECT_EQ(expand("[COLRIGHT]/[COLRIGHT 2]/[COLSPANCHAR x]", &rc), "4000/400/xx");
  // (200 - 100) x 4 / (10 x 2) = 20
  EXPECT_EQ(expand("[CELLWIDTH]", &rc), "20");
  EXPECT_EQ(expand("[ISEMPTYCELL e\\m f]/[ISTABBORDER b n]/[ISINTABLE yes no]/[ISROWSPAN s c]", &rc), "em/n/yes/");  // the escape is dropped
  EXPECT_EQ(expand("[SYLKFORMAT]", &rc), "SM0");
  // Only the plain form writes the counter: 0 at first, 5 after the second macro, and 2 after
  // "set".
  EXPECT_EQ(expand("[COUNTER][COUNTER 5][COUNTER]/[COUNTER set 2][COUNTER]", &rc), "05/2");
  EXPECT_EQ(expand("[COUNTER nine 2]", &rc), "");
  EXPECT_EQ(rc, KVO_ERR_SYNTAX);
  // With a span of 1 ISROWSPAN wrote nothing above; a cell that starts a span of two rows gives
  // the first word.
  cells[0].rowSpan = 2;
  table->currentRow = &rows[0];
  rows[0].currentCell = &cells[0];
  EXPECT_EQ(expand("[ISROWSPAN s c]", &rc), "s");
  // The table is freed before the page at the end of the test, so the page must not keep pointing
  // to it.
  page->currentTable = nullptr;
}

// A two-line paragraph in 12-point type whose first line starts 24 points right of its second.
TEST_F(ProFormaTest, ParagraphIndentsAndMargins) {
  int rc = -1;
  kvoDocSetCurrentPage(doc, 0);
  EXPECT_EQ(expand("[INDENTSIZE]", &rc), "");
  EXPECT_EQ(rc, KVO_ERR_NOT_IN_SCOPE);
  DItemGalley* g = galley("Text", "first");
  auto* second = pageLineNew(LINE_MAX_WORDS, LINE_TEXT_UNITS, "test line");
  lines.push_back(second);
  PageLine* first = g->paras[0];
  first->next = second;
  first->page = second->page = page;
  first->firstSize = 12;
  first->flags = LINE_PARA_START;
  // Fields run top, left, bottom, right, so the left edges are 224 and 200 and the right edges are
  // both 500.
  KVORect r1 = {700, 224, 688, 500};
  KVORect r2 = {686, 200, 674, 500};
  kvoQuadFromRect(&first->quad, &r1);
  kvoQuadFromRect(&second->quad, &r2);
  g->head.rect = {700, 0, 600, 540};
  auto* info = static_cast<GalleyInfo*>(calloc(1, sizeof(GalleyInfo)));
  blocks.push_back(info);
  info->galleys = &g;
  info->galleyCount = 1;
  // The page's own values are put back at the end, because the replacement is freed before the
  // page is.
  GalleyInfo* saved = page->galleyInfo;
  KVORect savedArea = page->textArea;
  page->galleyInfo = info;
  page->textArea = {750, 0, 50, 560};
  page->currentPara = first;
  // 24 / (0.7 x 12) = 2.86: three repetitions.
  EXPECT_EQ(expand("[INDENT _]|[INDENTSIZE]|[INDENTSIZE 0.5]|[MARGINSIZE first]", &rc), "___|200|100|24");
  // A left margin of 200 points is held at 144 without the "Layout" feature.
  EXPECT_EQ(expand("[MARGINSIZE left 20]|[MARGINSIZE right]", &rc), "2880|20");
  EXPECT_EQ(expand("[ISSNGLLINEPARA one many]", &rc), "many");
  doc->flags1 |= 0x2000;
  // With the bit set the full margin counts: 200 x 20 = 4000.
  EXPECT_EQ(expand("[MARGINSIZE left 20]", &rc), "4000");
  EXPECT_EQ(expand("[MARGINSIZE middle]", &rc), "");
  EXPECT_EQ(rc, KVO_ERR_INVALID_ARG);
  EXPECT_EQ(expand("[INDENT _ many]", &rc), "");
  EXPECT_EQ(rc, KVO_ERR_SYNTAX);
  first->flags |= 0x8;  // no left indents
  // The flag turns the first margin to 0 and leaves INDENT with nothing to repeat, yet neither is
  // an error.
  EXPECT_EQ(expand("[MARGINSIZE first][INDENT _]", &rc), "0");
  page->currentPara = nullptr;
  page->galleyInfo = saved;
  page->textArea = savedArea;
}

TEST_F(ProFormaTest, BylineFromTheLookupList) {
  int rc = -1;
  expand("[BYLINE]", &rc);
  EXPECT_EQ(rc, KVO_ERR_NO_SUCH_OBJECT);
  EXPECT_STREQ(kvoErrorMessage(), "BYLINE macro requires look up table");
  LookupList* list = lookupListParseColon("By:Staff writer\n");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(lookupListSort(list), 0);
  // Name and list share one index, so the count is raised only with the second store.
  r->wordMapNames[r->wordMapCount] = strdup("Byline");
  r->wordMaps[r->wordMapCount++] = list;
  // The lookup key "By" stands as a word in the headline but not in the byline item, so the search
  // has to go past the byline.
  DItemGalley* head = galley("Headline", "Storm By the Sea");
  DItemGalley* plain = galley("Byline", "Photographs of the coast");
  void* items[] = {head, plain};
  ASSERT_EQ(runwayAddDisplayItems(r, items, 2), 0);
  // No byline item holds the word: the headline's does.
  EXPECT_EQ(expand("[BYLINE]", &rc), "Staff writer");
  EXPECT_EQ(rc, 0);
  ctoistr(head->paras[0]->text, "Storm at sea");
  // With the word gone from the headline too, the macro gives an empty text and no error; only a
  // missing lookup list is a failure.
  EXPECT_EQ(expand("[BYLINE]", &rc), "");
  EXPECT_EQ(rc, 0);
}

}  // namespace
