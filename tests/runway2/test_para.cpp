// Paragraph stages on hand-made lines: lettered lines that begin paragraphs, a heading joined
// to the hanging-indented paragraph below it, line joins and their limits, word removal, gappy
// splits, and galley paragraphs cut at their breaks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "global/kvoBuffer.h"
#include "global/kvoQuad.h"
#include "runway2/ditem.h"
#include "runway2/galley.h"
#include "runway2/kvoPage.h"
#include "runway2/para.h"

namespace {

KVORect R(float left, float bottom, float right, float top) { return KVORect{top, left, bottom, right}; }

class Paras : public ::testing::Test {
 protected:
  KVOPage page{};
  std::vector<PageLine*> lines;
  std::vector<PageWord*> words;
  std::vector<std::u16string*> texts;
  void SetUp() override { ASSERT_EQ(ginfoCreate(&page), 0); }
  void TearDown() override {
    ginfoFree(page.galleyInfo);
    // Blocks still listed are freed here (the stages free those they drop); lines are the
    // test's own.
    for (DItemBlock* b = page.blocks; b;) {
      DItemBlock* n = b->nextBlock;
      free(b);
      b = n;
    }
    for (PageLine* l : lines) free(l);
    for (PageWord* w : words) free(w);
    for (std::u16string* t : texts) delete t;
  }
  // A line of space-separated words from left, 6 points a character, font "F" size 10.
  PageLine* line(const char* text, float left, float baseline, const char* font = "F") {
    PageLine* l = static_cast<PageLine*>(calloc(1, sizeof(PageLine)));
    l->page = &page;
    lines.push_back(l);
    float x = left;
    std::string s(text);
    size_t at = 0;
    while (at <= s.size()) {
      size_t end = s.find(' ', at);
      if (end == std::string::npos) end = s.size();
      std::string w8 = s.substr(at, end - at);
      at = end + 1;
      if (w8.empty()) continue;
      PageWord* w = static_cast<PageWord*>(calloc(1, sizeof(PageWord)));
      words.push_back(w);
      auto* t = new std::u16string(w8.begin(), w8.end());
      texts.push_back(t);
      w->chars = const_cast<ichar*>(t->c_str());
      w->fontName = font;
      w->fontSize = 10;
      w->box = R(x, baseline, x + 6 * static_cast<float>(w8.size()), baseline + 10);
      kvoQuadFromRect(&w->quad, &w->box);
      if (l->wordCount) l->gaps[l->wordCount] = w->box.left - l->words[l->wordCount - 1]->box.right;
      l->words[l->wordCount++] = w;
      for (char c : w8) l->text[l->textLength++] = static_cast<ichar>(c);
      l->text[l->textLength++] = WORD_SEPARATOR;
      x = w->box.right + 6;
    }
    l->firstSize = l->lastSize = 10;
    snprintf(l->firstFont, sizeof l->firstFont, "%s", font);
    snprintf(l->lastFont, sizeof l->lastFont, "%s", font);
    KVORect b = R(left, baseline, x - 6, baseline + 10);
    kvoQuadFromRect(&l->quad, &b);
    return l;
  }
  // Chains the lines into a block and a galley paragraph of a new galley.
  DItemGalley* block(std::vector<PageLine*> chain, DItemGalley* into = nullptr) {
    for (size_t i = 0; i + 1 < chain.size(); i++) chain[i]->next = chain[i + 1];
    DItemBlock* b = static_cast<DItemBlock*>(calloc(1, sizeof(DItemBlock)));
    b->head.kind = DITEM_PARAINFO;
    b->head.page = &page;
    b->firstLine = chain[0];
    KVORect box;
    kvoQuadBBox(&box, &chain[0]->quad);
    for (PageLine* l : chain) {
      KVORect x;
      kvoQuadBBox(&x, &l->quad);
      kvoRectUnionRaw(&box, &box, &x);
      l->owner = b;
    }
    b->head.rect = box;
    b->nextBlock = page.blocks;
    page.blocks = b;
    page.blockCount++;
    if (into) {
      galleyAddBlock(page.galleyInfo, b);
      return into;
    }
    EXPECT_EQ(galleyStart(&page, page.galleyInfo, b), 0);
    return page.galleyInfo->galleys[page.galleyInfo->galleyCount - 1];
  }
};

TEST_F(Paras, LetteredLinesBeginParagraphs) {
  PageLine* a = line("a first item", 50, 700);
  PageLine* b = line("b second item", 50, 688);
  PageLine* c = line("c third item", 50, 676);
  block({a, b, c});
  parasListItems(&page);
  EXPECT_FALSE(a->flags & LINE_PARA_START);
  EXPECT_TRUE(b->flags & LINE_PARA_START);
  EXPECT_TRUE(c->flags & LINE_PARA_START);
  // Cut at the breaks: three paragraphs in the galley.
  parasCutAtBreaks(&page);
  DItemGalley* g = page.galleyInfo->galleys[0];
  ASSERT_EQ(g->paraCount, 3);
  EXPECT_EQ(g->paras[1], b);
  EXPECT_EQ(g->paras[2], c);
  EXPECT_EQ(a->next, nullptr);
  int32_t para = -1;
  EXPECT_EQ(lineGalley(c, &para), g);
  EXPECT_EQ(para, 2);
  EXPECT_EQ(blockFirstLineOf(&page, c), c);
}

TEST_F(Paras, HeadingJoinsItsHangingIndentedParagraph) {
  PageLine* head = line("Heading", 50, 700);
  DItemGalley* g = block({head});
  PageLine* p1 = line("indented text that runs on and on", 60, 688);
  PageLine* p2 = line("and ends here", 60, 676);
  p1->flags |= LINE_PARA_START | LINE_BREAK_INDENT;
  block({p1, p2}, g);
  ASSERT_EQ(g->paraCount, 2);
  parasJoinHangingIndent(&page);
  ASSERT_EQ(g->paraCount, 1);
  EXPECT_EQ(head->next, p1);
  EXPECT_FALSE(p1->flags & (LINE_PARA_START | LINE_BREAK_INDENT));
  EXPECT_TRUE(p1->flags & LINE_BREAK_HELD);  // right edges differ by more than 10
  EXPECT_EQ(page.blockCount, 1);
}

TEST_F(Paras, LineJoinsAndWordRemoval) {
  PageLine* a = line("left part", 50, 700);
  PageLine* b = line("right part", 300, 700);
  a->next = b;
  lines.pop_back();  // b is freed by the join
  ASSERT_TRUE(linesJoin(a, b));
  EXPECT_EQ(a->wordCount, 4);
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(a->textLength, 21);
  KVORect box;
  kvoQuadBBox(&box, &a->quad);
  EXPECT_FLOAT_EQ(box.right, 360);
  EXPECT_FLOAT_EQ(a->gaps[2], 300 - 104);
  // Too many words together: refused, nothing changes.
  PageLine* big = line("x", 50, 600);
  big->wordCount = 497;
  EXPECT_FALSE(linesJoin(big, a));
  EXPECT_EQ(big->wordCount, 497);
  big->wordCount = 1;
  // Removing a word keeps the arrays in step; the last index does nothing.
  PageWord* third = a->words[2];
  lineRemoveWordAt(a, 1);
  EXPECT_EQ(a->wordCount, 3);
  EXPECT_EQ(a->words[1], third);
  lineRemoveWordAt(a, 2);
  EXPECT_EQ(a->wordCount, 3);
}

TEST_F(Paras, GappyLinesSplitAtWideGaps) {
  PageLine* l = line("one two", 50, 700);
  PageLine* tail = line("three four", 160, 700);
  // One line with an 80-point gap before "three".
  for (int32_t i = 0; i < tail->wordCount; i++) {
    l->gaps[l->wordCount] = i ? tail->gaps[i] : 160 - 92;
    l->words[l->wordCount++] = tail->words[i];
  }
  KVORect b = R(50, 700, 274, 710);
  kvoQuadFromRect(&l->quad, &b);
  l->gaps[2] = 80;
  int32_t index = lineGappyIndex(nullptr, l, 1);
  EXPECT_EQ(index, 2);
  EXPECT_TRUE(lineGappySplits(l, index, 0));
  PageLine* split = static_cast<PageLine*>(calloc(1, sizeof(PageLine)));
  lines.push_back(split);
  lineSplitAt(split, l, index);
  EXPECT_EQ(l->wordCount, 2);
  EXPECT_EQ(split->wordCount, 2);
  EXPECT_TRUE(split->flags & LINE_SPLIT);
  EXPECT_EQ(l->next, nullptr);  // the split line starts a block of its own
  KVORect sb;
  kvoQuadBBox(&sb, &split->quad);
  EXPECT_FLOAT_EQ(sb.left, 160);
  EXPECT_EQ(split->text[0], u't');
  // Ordinary gaps do not split.
  PageLine* plain = line("a plain line of text", 50, 600);
  EXPECT_EQ(lineGappyIndex(nullptr, plain, 1), -1);
}

TEST_F(Paras, MeasuresOfAParagraph) {
  PageLine* a = line("a justified line of text here", 50, 700);
  PageLine* b = line("a justified line of text here", 50, 688);
  PageLine* c = line("short end", 50, 676);
  block({a, b, c});
  EXPECT_EQ(paraAlignment(a), 2);
  int32_t n = 0;
  EXPECT_FLOAT_EQ(paraLinePitch(a, &n), 12);
  EXPECT_EQ(n, 2);
  EXPECT_FLOAT_EQ(paraLinePitch(c, &n), 10);
  EXPECT_EQ(n, 1);
}

}  // namespace
