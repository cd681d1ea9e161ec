// Find Next and Find Previous over the engine's search on a small crafted file: forwards round
// the document from the start page and back to it, backwards from the end of the start page
// through the pages before it and round from the last, within a range when one is given; the
// quad of a hit covers the found word. In edited text each hit carries the search's own
// selection, so one replacement through it goes on after the new text, and a search can start
// at a char of the edited text (the caret) and end there after the round.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/docfixture.h"
#include "global/icharconv.h"
#include "ipd/ipd.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlselquery.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoEdit.h"
#include "runway2/kvoEditFind.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoReplace.h"
#include "runway2/runway.h"
#include "support/testsupport.h"
#include "windows/source/tavi/FindSteps.h"

namespace {

class FindSteps : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  Runway* runway = nullptr;
  KVODoc* doc = nullptr;
  KVOFind* search = nullptr;
  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    runway = runwayCreate(nullptr);
    ASSERT_NE(runway, nullptr);
    // Pages 300 x 300 points in Helvetica: "hello" on page 1, twice on pages 3 and 4 (once
    // inside "othello").
    const std::string path = dir.file("f.pdf");
    tarvotest::writeFile(path, doctest::textPagesPdf({"BT /F1 24 Tf 20 200 Td (Hello one) Tj ET",
                                                      "BT /F1 24 Tf 20 200 Td (nothing) Tj ET",
                                                      "BT /F1 24 Tf 20 200 Td (hello three) Tj ET "
                                                      "BT /F1 24 Tf 20 100 Td (HELLO four) Tj ET",
                                                      "BT /F1 24 Tf 20 200 Td (othello hello) Tj ET"},
                                                     300));
    doc = kvoDocOpen(runway, path.c_str(), 0);
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  }
  void TearDown() override {
    kvoFindFree(search);
    if (doc) kvoDocFree(doc);
    runwayFree(runway);
    ipdTerminate();
  }
  // The "h" and the "o" of the first "hello" of the page's edited text (null when none).
  static void firstHello(KVOPage* page, IPVis** h, IPVis** o) {
    for (galley* g = ipTLPageGetGalleys(page->ippage); g && !*h; g = g->next)
      for (tline* l = g->first; l && !*h; l = l->next) {
        std::string text;
        for (int32_t i = 0; i < l->count; i++) {
          istr u = ipTLGetUnicharStr(l, i);
          text += u && u[0] && u[0] < 128 ? static_cast<char>(u[0]) : '.';
          free(u);
        }
        const size_t at = text.find("hello");
        if (at != std::string::npos) {
          *h = l->chars[at];
          *o = l->chars[at + 4];
        }
      }
  }
  void make(const char16_t* what, int matchCase = 0, int wholeWords = 0) {
    kvoFindFree(search);
    search = kvoFindCreate(doc, what, matchCase, wholeWords);
    ASSERT_NE(search, nullptr);
  }
  // The pages (1-based) and places of the hits, "end" when the round ended; at most 8 steps.
  std::string forward() {
    std::string seen;
    FindStepHit hit;
    for (int i = 0; i < 8; i++) {
      if (!findStepForward(search, &hit)) return seen + "end";
      seen += std::to_string(hit.page + 1) + ":" + std::to_string(hit.at) + " ";
    }
    return seen;
  }
  std::string backward(FindBackRound* round) {
    std::string seen;
    FindStepHit hit;
    for (int i = 0; i < 8; i++) {
      if (!findStepBackward(search, round, &hit)) return seen + "end";
      seen += std::to_string(hit.page + 1) + ":" + std::to_string(hit.at) + " ";
    }
    return seen;
  }
};

TEST_F(FindSteps, RoundsGoBothWaysFromTheStartPageBackToIt) {
  FindBackRound round;
  struct Case {
    bool backwards;
    int start, first, last;
    const char* seen;
  } cases[] = {
      // Forwards from page 3: its two hits, page 4's (one inside "othello"), round to page 1,
      // then back at page 3.
      {false, 2, 0, 3, "3:0 3:12 4:2 4:8 1:0 end"},
      // Backwards from page 2 (from its end): page 1, round from page 4 to page 3's hits, each
      // page's from its last.
      {true, 1, 0, 3, "1:0 4:8 4:2 3:12 3:0 end"},
      // Backwards from page 3's end: its own hits first.
      {true, 2, 0, 3, "3:12 3:0 1:0 4:8 4:2 end"},
      // Within pages 2-3 only.
      {true, 1, 1, 2, "3:12 3:0 end"},
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(make(u"hello"));
    if (c.backwards) {
      findBackStart(&round, c.start, c.first, c.last);
      EXPECT_EQ(backward(&round), c.seen) << "backwards from page " << c.start + 1;
      FindStepHit hit;
      EXPECT_FALSE(findStepBackward(search, &round, &hit)) << "an ended round gave more";
    } else {
      kvoFindRestart(search, c.start, nullptr, 0);
      EXPECT_EQ(forward(), c.seen) << "forwards from page " << c.start + 1;
    }
  }
  // Case and whole words: only "HELLO" on page 3; nothing for a part of a word.
  ASSERT_NO_FATAL_FAILURE(make(u"HELLO", 1, 0));
  findBackStart(&round, 0, 0, 3);
  EXPECT_EQ(backward(&round), "3:12 end");
  ASSERT_NO_FATAL_FAILURE(make(u"hell", 0, 1));
  findBackStart(&round, 3, 0, 3);
  EXPECT_EQ(backward(&round), "end");
}

TEST_F(FindSteps, HitQuadCoversTheFoundWord) {
  ASSERT_NO_FATAL_FAILURE(make(u"nothing"));
  FindBackRound round;
  findBackStart(&round, 1, 0, 3);
  FindStepHit hit;
  ASSERT_TRUE(findStepBackward(search, &round, &hit));
  EXPECT_EQ(hit.page, 1);
  KVORect box;
  kvoQuadBBox(&box, &hit.quad);
  // Helvetica 24 pt at x 20 on the baseline y 200: "nothing" is about 79 points wide.
  EXPECT_NEAR(box.left, 20, 1);
  EXPECT_NEAR(box.right - box.left, 24 * 3.28, 6);
  EXPECT_LT(box.bottom, 200.5);
  EXPECT_GT(box.top, 210);
}

// Replace one at a time: each step's selection is the search's match, and a replacement that
// holds the text again is not found again; the round still ends where it began.
TEST_F(FindSteps, ReplacingOneHitGoesOnAfterTheNewText) {
  ASSERT_NO_FATAL_FAILURE(make(u"hello"));
  kvoFindSetEditText(search, 1);
  kvoFindRestart(search, 2, nullptr, 0);
  KVOReplaceInfo* info = kvoReplaceInfoCreate();
  ASSERT_NE(info, nullptr);
  info->text = utf8toistrAlloc("hello hello");
  std::string pages;
  FindStepHit hit;
  for (int i = 0; i < 12 && findStepForward(search, &hit); i++) {
    ASSERT_NE(hit.sel, nullptr) << "an edited-text hit without its selection";
    EXPECT_EQ(hit.sel, search->match.sel);
    istr found = ipTLSelectGetStr(hit.sel);
    char* text = istrtoUTF8Alloc(found);
    EXPECT_STRCASEEQ(text, "hello");
    free(text);
    free(found);
    EXPECT_EQ(kvoReplaceOne(search, info, hit.sel), 0) << kvoErrorMessage();
    pages += std::to_string(hit.page + 1) + " ";
  }
  EXPECT_EQ(pages, "3 3 4 4 1 ");
  EXPECT_EQ(info->count, 5);
  free(info->text);
  info->text = nullptr;
  kvoReplaceInfoFree(info);
  // Every hit doubled: ten now.
  ASSERT_NO_FATAL_FAILURE(make(u"hello"));
  kvoFindSetEditText(search, 1);
  kvoFindSetStart(search, 0, 3);
  int now = 0;
  while (findStepForward(search, &hit) && now < 20) now++;
  EXPECT_EQ(now, 10);
}

// A search of the edited text from a char of page 3's first "hello" (the caret there) or just
// after its last letter: its hits from there on, the pages after it, round from page 1, then the
// page's text before the char last; each hit once.
TEST_F(FindSteps, EditedTextSearchFromACharEndsThereAfterTheRound) {
  KVOPage* page = kvoDocGetPage(doc, 2);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(kvoEditBegin(page, nullptr), 0) << kvoErrorMessage();
  IPVis *h = nullptr, *o = nullptr;
  firstHello(page, &h, &o);
  ASSERT_NE(h, nullptr) << "page 3's edited text holds no \"hello\"";
  struct Case {
    IPVis* from;
    int after;
    const char* pages;
  } cases[] = {
      {h, 0, "3 3 4 4 1 end"},
      {o, 1, "3 4 4 1 3 end"},
  };
  std::vector<std::string> seen;
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(make(u"hello"));
    kvoFindSetEditText(search, 1);
    kvoFindRestart(search, 2, c.from, c.after);
    std::string pages, places;
    FindStepHit hit;
    for (int i = 0; i < 8; i++) {
      if (!findStepForward(search, &hit)) {
        pages += "end";
        break;
      }
      pages += std::to_string(hit.page + 1) + " ";
      places += std::to_string(hit.page + 1) + ":" + std::to_string(hit.at) + " ";
    }
    EXPECT_EQ(pages, c.pages) << (c.after ? "after the o" : "at the h");
    seen.push_back(places);
  }
  // The same five hits both times, only the order turned: the one at the h first, then last.
  ASSERT_EQ(seen.size(), 2u);
  const std::string first = seen[0].substr(0, seen[0].find(' ') + 1);
  EXPECT_EQ(seen[1], seen[0].substr(first.size()) + first);
  kvoPageFree(page);
}

// Find Previous from the same chars: page 3's hits before the char first (none at the h, the
// first "hello" just after its o), then page 1, round from page 4, and page 3's hits at or
// after the char last; each hit once. Without a char the round starts at the page's end.
TEST_F(FindSteps, BackwardRoundFromACharEndsWithThePagesTextAfterIt) {
  KVOPage* page = kvoDocGetPage(doc, 2);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(kvoEditBegin(page, nullptr), 0) << kvoErrorMessage();
  IPVis *h = nullptr, *o = nullptr;
  firstHello(page, &h, &o);
  ASSERT_NE(h, nullptr) << "page 3's edited text holds no \"hello\"";
  struct Case {
    IPVis* from;
    int after;
    const char* pages;
  } cases[] = {
      {h, 0, "1 4 4 3 3 end"},
      {o, 1, "3 1 4 4 3 end"},
      {nullptr, 0, "3 3 1 4 4 end"},
  };
  std::vector<std::string> seen;
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(make(u"hello"));
    kvoFindSetEditText(search, 1);
    FindBackRound round;
    findBackStartAt(&round, search, 2, 0, 3, c.from, c.after);
    std::string pages, places;
    FindStepHit hit;
    for (int i = 0; i < 8; i++) {
      if (!findStepBackward(search, &round, &hit)) {
        pages += "end";
        break;
      }
      pages += std::to_string(hit.page + 1) + " ";
      places += std::to_string(hit.page + 1) + ":" + std::to_string(hit.at) + " ";
    }
    EXPECT_EQ(pages, c.pages) << (c.from ? (c.after ? "after the o" : "at the h") : "from the page's end");
    seen.push_back(places);
  }
  // The same five hits each time: from after the o, the hit at the h comes first, not last.
  ASSERT_EQ(seen.size(), 3u);
  const size_t cut = seen[0].rfind(' ', seen[0].size() - 2) + 1;
  EXPECT_EQ(seen[1], seen[0].substr(cut) + seen[0].substr(0, cut));
  kvoPageFree(page);
}

}  // namespace
