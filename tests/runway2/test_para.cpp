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
#include "runway2/line.h"
#include "runway2/para.h"
#include "runway2/wordrun.h"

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
    for (PageLine* l : lines) pageLineFree(l);
    for (PageWord* w : words) free(w);
    for (std::u16string* t : texts) delete t;
  }
  // A line of space-separated words from left, 6 points a character, font "F" size 10.
  PageLine* line(const char* text, float left, float baseline, const char* font = "F") {
    PageLine* l = pageLineNew(LINE_MAX_WORDS, LINE_TEXT_UNITS, "test line");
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

// A line opening with a numbered marker is a list item like a bulleted one: held as a list when
// its continuation lines stand under the word after the marker, and not inside running text.
TEST_F(Paras, NumberedLinesAreListItems) {
  PageLine* one = line("1. launch the boat", 50, 700);
  PageLine* oneOn = line("and row out", 68, 688);  // under "launch"
  PageLine* two = line("2. sound the marks", 50, 664);
  PageLine* twoOn = line("along the line", 50, 652);  // back at the marker
  PageLine* prose = line("we went on and on to", 50, 628);
  PageLine* three = line("3. marks later", 50, 616);
  block({one, oneOn});
  block({two, twoOn});
  block({prose, three});
  parasListItems(&page);
  EXPECT_TRUE(one->flags & LINE_HELD_LIST);
  EXPECT_FALSE(oneOn->flags & LINE_HELD_LIST);
  EXPECT_FALSE(two->flags & LINE_HELD_LIST);
  EXPECT_FALSE(three->flags & LINE_HELD_LIST);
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
  PageLine* split = pageLineNew(LINE_MAX_WORDS, LINE_TEXT_UNITS, "test line");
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

// Lines start small and grow as words come in: a line built word by word, joined to another
// or given a word at its front holds what a line with the full room holds, up to the same limits.
TEST_F(Paras, LineArraysGrowAsWordsComeIn) {
  struct Case {
    int letters;
    int count;
  } cases[] = {{1, 5}, {2, 300}, {7, 40}, {60, 30}};
  for (const Case& c : cases) {
    std::vector<PageWord> ws(static_cast<size_t>(c.count));
    std::u16string text(static_cast<size_t>(c.letters), u'x');
    for (int i = 0; i < c.count; i++) {
      float left = 10.0f + 12.0f * static_cast<float>(i) * static_cast<float>(c.letters);
      ws[i].chars = const_cast<ichar*>(text.c_str());
      ws[i].fontSize = 10;
      ws[i].box = R(left, 700, left + 6.0f * static_cast<float>(c.letters), 710);
      kvoQuadFromRect(&ws[i].quad, &ws[i].box);
    }
    PageLine* grown = createNewLine(nullptr, &ws[0]);
    PageLine* full = pageLineNew(LINE_MAX_WORDS, LINE_TEXT_UNITS, "test line");
    ASSERT_NE(grown, nullptr);
    lines.push_back(grown);
    lines.push_back(full);
    full->page = grown->page;
    pageLineAddWord(full, &ws[0]);
    for (int i = 1; i < c.count; i++) {
      pageLineAddWord(grown, &ws[i]);
      pageLineAddWord(full, &ws[i]);
    }
    SCOPED_TRACE(testing::Message() << c.letters << " x " << c.count);
    ASSERT_EQ(grown->wordCount, full->wordCount);
    ASSERT_EQ(grown->textLength, full->textLength);
    EXPECT_LE(grown->textRoom, LINE_TEXT_UNITS);
    EXPECT_LE(grown->wordRoom, LINE_MAX_WORDS);
    EXPECT_EQ(std::u16string(grown->text, static_cast<size_t>(grown->textLength) + 1),
              std::u16string(full->text, static_cast<size_t>(full->textLength) + 1));
    for (int i = 0; i < grown->wordCount; i++) {
      EXPECT_EQ(grown->words[i], full->words[i]);
      EXPECT_FLOAT_EQ(grown->gaps[i], full->gaps[i]);
      EXPECT_FLOAT_EQ(grown->offsets[i], full->offsets[i]);
    }
  }
  // A fresh line takes a long word at its front, and a long line joined to its end.
  PageLine* a = line("tail", 400, 600);
  PageWord head{};
  std::u16string long60(60, u'h');
  head.chars = const_cast<ichar*>(long60.c_str());
  head.fontSize = 10;
  head.box = R(10, 600, 370, 610);
  kvoQuadFromRect(&head.quad, &head.box);
  PageWord first = *a->words[0];
  PageLine* small = createNewLine(nullptr, &first);
  small->page = &page;
  lines.push_back(small);
  lineInsertWordFirst(&head, small);
  ASSERT_EQ(small->wordCount, 2);
  EXPECT_EQ(small->words[0], &head);
  EXPECT_EQ(std::u16string(small->text, static_cast<size_t>(small->textLength)),
            long60 + u" " + std::u16string(1, WORD_SEPARATOR) + u"tail");
  std::string many;
  for (int i = 0; i < 40; i++) many += "word" + std::to_string(i) + " ";
  PageLine* b = line(many.c_str(), 500, 600);
  small->next = b;
  lines.pop_back();  // b is freed by the join
  int32_t before = small->textLength;
  ASSERT_TRUE(linesJoin(small, b));
  EXPECT_EQ(small->wordCount, 42);
  EXPECT_EQ(std::u16string(small->text + before, 7), u"word0" + std::u16string(1, WORD_SEPARATOR) + u"w");
  EXPECT_EQ(small->text[small->textLength], 0);
}

}  // namespace
