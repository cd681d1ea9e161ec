// Right-to-left words: the mirror pairs, Latin tests, word text reversal (runs of letters and
// digits keep their order), Latin runs of a line reversed in both word progressions, and the
// word list re-ordered from the lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "global/kvoBuffer.h"
#include "ipd/ipd.h"
#include "runway2/ditem.h"
#include "runway2/galley.h"
#include "runway2/hebrew.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/wordrun.h"
#include "support/testsupport.h"

namespace {

std::u16string str(const ichar* t) { return std::u16string(reinterpret_cast<const char16_t*>(t)); }

TEST(Hebrew, MirrorPairsBothWays) {
  const char16_t pairs[][2] = {{u'(', u')'}, {u'>', u'<'}, {u'[', u']'}, {u'{', u'}'}, {0xAB, 0xBB},
                               {0x2018, 0x2019}, {0x201C, 0x201D}, {0x301D, 0x301E}, {0x2032, 0x2035},
                               {0x2033, 0x2036}, {0x2034, 0x2037}, {0x2039, 0x203A}, {0x2045, 0x2046}};
  for (const auto& p : pairs) {
    ichar m = 0;
    EXPECT_TRUE(charMirror(p[0], &m));
    EXPECT_EQ(m, p[1]);
    EXPECT_TRUE(charMirror(p[1], &m));
    EXPECT_EQ(m, p[0]);
  }
  ichar m = u'x';
  EXPECT_FALSE(charMirror(u'a', &m));
  EXPECT_FALSE(charMirror(0x05D0, &m));
  std::u16string t = u"a(b)[c]";
  istrMirror(reinterpret_cast<ichar*>(t.data()));
  EXPECT_EQ(t, u"a)b(]c[");
  istrReverse(reinterpret_cast<ichar*>(t.data()));
  EXPECT_EQ(t, u"[c](b)a");
}

TEST(Hebrew, MostlyLatin) {
  struct Case {
    std::u16string text;
    bool latin;
  } cases[] = {{u"abc", true},
               {u"\u05E9\u05DC\u05D5\u05DD", false},
               {u"ab\u05D0", true},
               {u"a\u05D0\u05D1", false},
               {u"\"-.'\u05D0", false},  // quotes, hyphens and full stops do not count
               {u"", false}};
  for (const Case& c : cases) EXPECT_EQ(textMostlyLatin(reinterpret_cast<const ichar*>(c.text.c_str())), c.latin);
}

TEST(Hebrew, WordTextReversal) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"abc", u"cba"},
      {u"(abc", u"cba)"},
      // letters, a space and digits: the runs change places, each in its own order
      {u"\u05D0\u05D1\u05D2\u05D3 12", u"12 \u05D0\u05D1\u05D2\u05D3"},
      {u"\u05E9\u05DC\u05D5\u05DD!", u"!\u05E9\u05DC\u05D5\u05DD"},
      {u"\u05D0\u05D1)", u"(\u05D0\u05D1"},
      {u"(", u")"},
  };
  for (const Case& c : cases) {
    std::u16string t = c.in;
    PageWord w{};
    w.chars = reinterpret_cast<ichar*>(t.data());
    wordReverseText(&w);
    EXPECT_EQ(t, c.out);
  }
}

class HebrewPage : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  Runway* runway = nullptr;
  KVODoc* doc = nullptr;
  KVOPage* page = nullptr;
  std::vector<PageLine*> lines;
  std::vector<std::u16string*> texts;
  PageWord* owned = nullptr;

  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    runway = runwayCreate(nullptr);
    doc = kvoDocOpen(runway, (tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf").c_str(), 0);
    ASSERT_NE(doc, nullptr);
    page = kvoDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
  }
  void TearDown() override {
    if (page) {
      ginfoClear(page->galleyInfo);
      free(page->words);  // the list made here, or the one that replaced it
      page->words = nullptr;
      page->wordCount = 0;
      kvoPageFree(page);
    }
    kvoDocFree(doc);
    runwayFree(runway);
    ipdTerminate();
    for (auto* l : lines) pageLineFree(l);
    for (auto* t : texts) delete t;
  }
  // The page's word list of the texts, in one line of one galley (words 10 points wide).
  PageLine* oneLine(const std::vector<std::u16string>& words) {
    owned = static_cast<PageWord*>(calloc(words.size(), sizeof(PageWord)));
    page->words = owned;
    page->wordCount = static_cast<int32_t>(words.size());
    PageLine* l = pageLineNew(LINE_MAX_WORDS, LINE_TEXT_UNITS, "test line");
    lines.push_back(l);
    l->page = page;
    for (size_t i = 0; i < words.size(); i++) {
      auto* t = new std::u16string(words[i]);
      texts.push_back(t);
      PageWord* w = &owned[i];
      w->chars = reinterpret_cast<ichar*>(t->data());
      w->spaceAfter = i + 1 < words.size();
      w->box = KVORect{110, 100.0f + 20 * i, 100, 110.0f + 20 * i};
      kvoQuadFromRect(&w->quad, &w->box);
      l->words[l->wordCount++] = w;
    }
    DItemGalley* g = reinterpret_cast<DItemGalley*>(ditemCreate(DITEM_GALLEY, page));
    g->paras[g->paraCount++] = l;
    GalleyInfo* info = page->galleyInfo;
    EXPECT_EQ(kvoBufferAppendPtr(info->items, g), 0);
    info->galleys = reinterpret_cast<DItemGalley**>(kvoBufferGetData(info->items));
    info->galleyCount++;
    return l;
  }
  std::vector<std::u16string> lineWords(const PageLine* l) {
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < l->wordCount; i++) out.push_back(str(l->words[i]->chars));
    return out;
  }
};

TEST_F(HebrewPage, LatinRunsWithoutWordProgression) {
  page->rightToLeft = 0;
  PageLine* l = oneLine({u"\u05D0\u05D1", u"(abc)", u"def", u"\u05D2"});
  int32_t next = 0;
  EXPECT_FALSE(lineNextLatinRun(l, 0, &next));
  EXPECT_EQ(next, 1);
  EXPECT_TRUE(lineNextLatinRun(l, 1, &next));
  EXPECT_EQ(next, 3);
  PageWord* lastPlace = l->words[2];
  lastPlace->spaceAfter = 1;
  l->words[1]->spaceAfter = 0;
  rtlAdjustLatinRuns(page);
  // brackets mirrored, the two Latin words change places, the Hebrew words stay
  EXPECT_EQ(lineWords(l), (std::vector<std::u16string>{u"\u05D0\u05D1", u"def", u")abc(", u"\u05D2"}));
  EXPECT_EQ(l->words[2]->spaceAfter, 1);  // the last place keeps its flag
  EXPECT_EQ(l->words[1]->spaceAfter, 0);
}

TEST_F(HebrewPage, LatinWordReadsBackAfterTheLastPass) {
  page->rightToLeft = 1;
  oneLine({u"\u05D0\u05D1\u05D2", u"abc", u"\u05D3\u05D4 1"});
  rtlReorderWords(page);
  ASSERT_EQ(page->wordCount, 3);
  // last word first, each text reversed (runs of letters and digits kept in order)
  EXPECT_EQ(str(page->words[0].chars), u"1 \u05D3\u05D4");
  EXPECT_EQ(str(page->words[1].chars), u"cba");
  EXPECT_EQ(str(page->words[2].chars), u"\u05D0\u05D1\u05D2");
  PageLine* l = page->galleyInfo->galleys[0]->paras[0];
  EXPECT_EQ(l->words[1], &page->words[1]);
  rtlAdjustLatinRuns(page);
  EXPECT_EQ(str(page->words[1].chars), u"abc");
}

TEST_F(HebrewPage, WithoutWordProgressionTheListStays) {
  page->rightToLeft = 0;
  oneLine({u"\u05D0", u"abc"});
  PageWord* before = page->words;
  rtlReorderWords(page);
  EXPECT_EQ(page->words, before);
  EXPECT_EQ(str(page->words[1].chars), u"abc");
}

TEST_F(HebrewPage, MirroredPageMirrorsTheWordQuads) {
  page->rightToLeft = 1;
  oneLine({u"\u05D0", u"\u05D1"});
  QuadSpace* qs = page->space;
  ASSERT_NE(qs, nullptr);
  qs->savedTransform = qs->transform;
  qs->transform = kvoQuadMirror;
  rtlReorderWords(page);
  // the second word (box 120..130) comes first and lies at width - 130 .. width - 120
  EXPECT_FLOAT_EQ(page->words[0].box.left, qs->width - 130);
  EXPECT_FLOAT_EQ(page->words[0].box.right, qs->width - 120);
  EXPECT_LT(page->words[0].quad.p[0].x, page->words[0].quad.p[3].x);  // baseline still runs left to right
  qs->transform = qs->savedTransform;
  qs->savedTransform = nullptr;
}

}  // namespace
