// Analysis galleys and their chains: hand-made galleys for merging (the paragraph limit and the
// links of the merged galley's successor), loops, alignment classes, relative positions and
// line relations; real pages for block joining and column chains.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "global/kvoBuffer.h"
#include "global/kvoQuad.h"
#include "ipd/ipd.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/galley.h"
#include "runway2/galley2.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/wordrun.h"
#include "support/testsupport.h"

namespace {

KVORect R(float left, float bottom, float right, float top) { return KVORect{top, left, bottom, right}; }

// A page record with a galley list and lines it owns.
class Galleys : public ::testing::Test {
 protected:
  KVOPage page{};
  std::vector<PageLine*> lines;
  void SetUp() override {
    page.crop = R(0, 0, 600, 800);
    page.media = page.crop;
    ASSERT_EQ(ginfoCreate(&page), 0);
  }
  void TearDown() override {
    ginfoFree(page.galleyInfo);
    for (PageLine* l : lines) pageLineFree(l);
  }
  PageLine* line(const KVORect& box) {
    PageLine* l = pageLineNew(LINE_MAX_WORDS, LINE_TEXT_UNITS, "test line");
    kvoQuadFromRect(&l->quad, &box);
    l->page = &page;
    lines.push_back(l);
    return l;
  }
  // A galley of `paras` one-line paragraphs stacked from the box's top, 12 points apart.
  DItemGalley* galley(const KVORect& box, int32_t paras = 1) {
    DItemGalley* g = static_cast<DItemGalley*>(calloc(1, sizeof(DItemGalley)));
    g->head.kind = DITEM_GALLEY;
    g->head.page = &page;
    g->head.rect = box;
    GalleyInfo* info = page.galleyInfo;
    g->orderIndex = info->galleyCount;
    EXPECT_TRUE(galleyReserveParas(g, paras));
    for (int32_t p = 0; p < paras; p++) {
      float top = box.top - 12 * p;
      g->paras[g->paraCount++] = line(R(box.left, top - 10, box.right, top));
    }
    kvoBufferAppendPtr(info->items, g);
    info->galleys = reinterpret_cast<DItemGalley**>(kvoBufferGetData(info->items));
    info->galleyCount++;
    return g;
  }
};

TEST_F(Galleys, MergeKeepsTheParagraphLimit) {
  DItemGalley* a = galley(R(50, 100, 300, 700), 100);
  galley(R(50, 50, 300, 90), 50);
  galleysMerge(&page, 0);
  EXPECT_EQ(page.galleyInfo->galleyCount, 2);  // 150 paragraphs: refused
  EXPECT_EQ(a->paraCount, 100);
  page.galleyInfo->galleys[1]->paraCount = 49;
  galleysMerge(&page, 0);
  ASSERT_EQ(page.galleyInfo->galleyCount, 1);
  EXPECT_EQ(a->paraCount, GALLEY_MAX_PARAS);
  EXPECT_FLOAT_EQ(a->head.rect.bottom, 50);
  EXPECT_EQ(a->structId, 0);
}

TEST_F(Galleys, MergedGalleysSuccessorIsLinkedToTheReceivingGalley) {
  DItemGalley* a = galley(R(50, 500, 300, 700));
  DItemGalley* b = galley(R(50, 400, 300, 490));
  DItemGalley* c = galley(R(320, 400, 560, 700));
  DItemGalley* d = galley(R(320, 100, 560, 390));
  b->nextInChain = c;
  c->prevInChain = b;
  a->nextInChain = b;
  b->prevInChain = a;
  galleysMerge(&page, 0);
  ASSERT_EQ(page.galleyInfo->galleyCount, 3);
  EXPECT_EQ(page.galleyInfo->galleys[1], c);
  EXPECT_EQ(c->orderIndex, 1);
  EXPECT_EQ(d->orderIndex, 2);
  EXPECT_EQ(a->nextInChain, c);
  EXPECT_EQ(c->prevInChain, a);  // not the freed galley
  EXPECT_FALSE(chainIsCircular(a));
  ASSERT_EQ(page.galleyInfo->chainCount, 2);  // a -> c, and d
  EXPECT_EQ(page.galleyInfo->chains[0], a);
  EXPECT_EQ(page.galleyInfo->chains[1], d);
}

TEST_F(Galleys, LoopsAreSeen) {
  DItemGalley* a = galley(R(50, 500, 300, 700));
  DItemGalley* b = galley(R(50, 300, 300, 490));
  a->nextInChain = b;
  b->prevInChain = a;
  EXPECT_FALSE(chainIsCircular(a));
  b->nextInChain = a;
  EXPECT_TRUE(chainIsCircular(a));
  EXPECT_TRUE(chainIsCircular(b));
  b->nextInChain = nullptr;
  KVORect box = chainBox(a);
  EXPECT_FLOAT_EQ(box.bottom, 300);
  EXPECT_FLOAT_EQ(box.top, 700);
  // identifyGalleyChains: one head.
  ASSERT_EQ(identifyGalleyChains(&page), 0);
  ASSERT_EQ(page.galleyInfo->chainCount, 1);
  EXPECT_EQ(page.galleyInfo->chains[0], a);
}

TEST_F(Galleys, AlignmentClasses) {
  // Two lines with matching edges: centred by the two-line rule.
  DItemGalley* two = galley(R(50, 500, 300, 700), 2);
  EXPECT_EQ(galleyAlignClass(two), 1);
  // Eight justified lines, the last shorter.
  DItemGalley* g = galley(R(50, 100, 300, 200), 1);
  PageLine* prev = g->paras[0];
  for (int i = 1; i < 8; i++) {
    PageLine* l = line(R(50, 188 - 12.0f * i, i == 7 ? 150 : 300, 198 - 12.0f * i));
    prev->next = l;
    prev = l;
  }
  EXPECT_EQ(galleyAlignClass(g), 2);
  EXPECT_EQ(galleyLines(g), 8);
  // Ragged right: right edges wander, left edges do not.
  DItemGalley* r = galley(R(50, 100, 300, 200), 1);
  prev = r->paras[0];
  for (int i = 1; i < 8; i++) {
    PageLine* l = line(R(50, 188 - 12.0f * i, i % 2 ? 200 : 290, 198 - 12.0f * i));
    prev->next = l;
    prev = l;
  }
  EXPECT_EQ(galleyAlignClass(r), 1024);
}

TEST_F(Galleys, RelativePositionsAndLineRelations) {
  DItemGalley* a = galley(R(50, 400, 250, 600));
  struct Case {
    KVORect b;
    int32_t pos;
    int32_t rel;
  } cases[] = {
      {R(50, 100, 250, 300), 2, 1},     // wholly below
      {R(50, 700, 250, 750), 1, 1},     // wholly above
      {R(300, 420, 500, 590), 4, 1},    // beside, to the right
      {R(300, 100, 500, 300), 6, 1},    // right and below
      {R(300, 100, 500, 380), 6, 1},
      {R(100, 450, 200, 550), 16, 4},   // boxes overlap, lines do not
      {R(100, 450, 200, 605), 16, 3},   // a's last line meets b's first
  };
  for (const Case& c : cases) {
    DItemGalley* b = galley(c.b);
    EXPECT_EQ(galleyRelPos(a, b), c.pos) << c.b.left << "," << c.b.bottom;
    EXPECT_EQ(galleyLineRelation(a, b), c.rel) << c.b.left << "," << c.b.bottom;
  }
}

// Real pages: a two-column article chains its columns; a one-column text is one column.
class GalleyPages : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  Runway* runway = nullptr;
  KVODoc* doc = nullptr;
  KVOPage* open(const char* name, int32_t index) {
    EXPECT_EQ(ipdInit(), 0);
    runway = runwayCreate(nullptr);
    std::string path = tarvotest::corpusDir() + "/samples/" + name;
    doc = kvoDocOpen(runway, path.c_str(), 0);
    if (!doc) return nullptr;
    KVOPage* page = kvoDocGetPage(doc, index);
    if (page && kvoPageAnalyse(page)) {
      kvoPageFree(page);
      return nullptr;
    }
    return page;
  }
  void TearDown() override {
    kvoDocFree(doc);
    runwayFree(runway);
    ipdTerminate();
  }
};

TEST_F(GalleyPages, TwoColumnsChainLeftToRight) {
  KVOPage* page = open("026-latex-multicolumn_multicolumn.pdf", 0);
  ASSERT_NE(page, nullptr);
  GalleyInfo* info = page->galleyInfo;
  DItemGalley* left = nullptr;
  DItemGalley* right = nullptr;
  for (int32_t i = 0; i < info->galleyCount; i++) {
    DItemGalley* g = info->galleys[i];
    if (galleyWords(g) < 100) continue;
    (g->head.rect.left < 200 ? left : right) = g;
  }
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(left->nextInChain, right);
  EXPECT_EQ(right->prevInChain, left);
  EXPECT_FALSE(galleysSameColumn(left, right));
  EXPECT_EQ(pageSingleColumn(page), 0);
  EXPECT_GE(page->columnState, 2);
  // Reading order puts the left column first.
  int32_t n = 0;
  DItemGalley** order = kvoPageGetGalleys(page, 0, &n);
  ASSERT_NE(order, nullptr);
  int32_t li = -1, ri = -1;
  for (int32_t i = 0; i < n; i++) {
    if (order[i] == left) li = i;
    if (order[i] == right) ri = i;
  }
  EXPECT_LT(li, ri);
  free(order);
  kvoPageFree(page);
}

TEST_F(GalleyPages, BodyParagraphsJoinOneGalley) {
  KVOPage* page = open("004-pdflatex-4-pages_pdflatex-4-pages.pdf", 0);
  ASSERT_NE(page, nullptr);
  GalleyInfo* info = page->galleyInfo;
  ASSERT_GE(info->galleyCount, 1);
  DItemGalley* body = info->galleys[0];
  EXPECT_GT(galleyWords(body), 300);
  EXPECT_GT(galleyLines(body), 30);
  EXPECT_EQ(pageSingleColumn(page), 1);
  // The page number below the body stays a galley of its own.
  EXPECT_EQ(info->galleyCount, 2);
  int32_t n = 0;
  DItemGalley** strip = galleysInStrip(page, 0, 300, &n);
  EXPECT_EQ(n, info->galleyCount);  // one-column page: every galley
  free(strip);
  kvoPageFree(page);
}

}  // namespace
