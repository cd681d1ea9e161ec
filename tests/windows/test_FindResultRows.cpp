// The rows of the find results list from real searches of small files: the page and the
// number of each hit on its page (what a search restricted to the page needs to reach it
// again), the text around it, the stop answer, and link hits numbered among their page's links.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "global/icharconv.h"
#include "ipd/docfixture.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdoccollection.h"
#include "ipd/ipdocinsert.h"
#include "ipd/ipserialise.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoEditFind.h"
#include "runway2/kvoLinks.h"
#include "runway2/kvoReplace.h"
#include "runway2/runway.h"
#include "support/testsupport.h"
#include "windows/source/tavi/FindResultRows.h"

namespace {

class ResultRows : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  Runway* runway = nullptr;
  KVODoc* doc = nullptr;
  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    runway = runwayCreate(nullptr);
    ASSERT_NE(runway, nullptr);
  }
  void TearDown() override {
    if (doc) kvoDocFree(doc);
    runwayFree(runway);
    ipdTerminate();
  }
  void open(const std::string& path) {
    doc = kvoDocOpen(runway, path.c_str(), 0);
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  }
};

TEST_F(ResultRows, HitsNumberedPerPageWithTheirContextAndTheStopAnswer) {
  const std::string path = dir.file("three.pdf");
  tarvotest::writeFile(path, doctest::textPagesPdf({"BT /F1 12 Tf 20 200 Td (alpha beta alpha gamma) Tj ET",
                                                    "BT /F1 12 Tf 20 200 Td (nothing here) Tj ET",
                                                    "BT /F1 12 Tf 20 200 Td (delta alpha) Tj ET"},
                                                   300));
  ASSERT_NO_FATAL_FAILURE(open(path));
  KVOFind* search = kvoFindCreate(doc, u"alpha", 1, 1);
  ASSERT_NE(search, nullptr);
  std::vector<FindResultRow> rows;
  EXPECT_EQ(findResultTextRows(search, path, "", [&](const FindResultRow& r) {
              rows.push_back(r);
              return false;
            }),
            3);
  kvoFindFree(search);
  ASSERT_EQ(rows.size(), 3u);
  const int pages[] = {1, 1, 3}, ordinals[] = {1, 2, 1};
  for (size_t i = 0; i < rows.size(); i++) {
    EXPECT_EQ(rows[i].page, pages[i]) << i;
    EXPECT_EQ(rows[i].occurrence, ordinals[i]) << i;
    EXPECT_EQ(rows[i].fileName, "three.pdf");
    EXPECT_EQ(rows[i].member, "-");
    EXPECT_EQ(rows[i].linkNumber, -1);
  }
  EXPECT_EQ(rows[0].location, u"alpha beta alpha gamma");
  EXPECT_EQ(rows[2].location, u"delta alpha");

  // The second hit on page 1 is reached again by two steps of a search of page 1 alone.
  search = kvoFindCreate(doc, u"alpha", 1, 1);
  kvoFindSetStart(search, 0, 0);
  const KVOFindMatch* m = nullptr;
  for (int i = 0; i < rows[1].occurrence; i++) m = kvoFindNext(search);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->page, 0);
  EXPECT_EQ(m->first, 11);
  kvoFindFree(search);

  // A true answer stops the run after that row.
  search = kvoFindCreate(doc, u"alpha", 1, 1);
  int seen = 0;
  EXPECT_EQ(findResultTextRows(search, path, "", [&](const FindResultRow&) { return ++seen == 2; }), 2);
  kvoFindFree(search);
}

TEST(ResultLocation, ClippedAtWordsAndSimplified) {
  struct Case {
    std::u16string text;
    int first, last, around;
    std::u16string want;
  } cases[] = {
      {u"one two three four five", 8, 13, 5, u"...two three four..."},  // cuts move to word edges
      {u"one two three four five", 8, 13, 100, u"one two three four five"},
      {u"a\tb\x0001" u"c", 0, 1, 10, u"a b c"},                       // control characters as spaces
      {u"\xFB01nd \x201Cit\x201D", 0, 3, 20, u"find \"it\""},        // ligature split, quotes plain
      {u"abc", 2, 5, 3, u""},                                            // outside the text
  };
  for (const Case& c : cases)
    EXPECT_EQ(findResultLocation(c.text.c_str(), static_cast<int>(c.text.size()), c.first, c.last, c.around), c.want)
        << c.first << " " << c.last;
}

TEST_F(ResultRows, LinkHitsCarryTheirNumberOnThePage) {
  ASSERT_NO_FATAL_FAILURE(open(std::string(TARVO_SOURCE_DIR) + "/tests/runway2/data/links.pdf"));
  ASSERT_EQ(kvoDocLoadLinks(doc), 0);
  KVOFind* search = kvoFindCreate(doc, u"example", 0, 0);
  std::vector<FindResultRow> rows;
  findResultLinkRows(search, "links.pdf", "", [&](const FindResultRow& r) {
    rows.push_back(r);
    return false;
  });
  kvoFindFree(search);
  ASSERT_FALSE(rows.empty());
  for (const FindResultRow& r : rows) {
    // The numbered link of the page is the one whose target the row shows.
    HyperSrc* src = doc->hyperSrc[r.page - 1];
    for (int i = 0; src && i < r.linkNumber; i++) src = src->next;
    ASSERT_NE(src, nullptr);
    std::u16string target;
    for (const char* p = src->target; p && *p; p++) target += static_cast<char16_t>(*p);
    EXPECT_EQ(r.location, target);
  }
}

// A portfolio of two text files is searched member by member, each row naming its member;
// replacing in every member and saving the last one writes the whole portfolio with all the
// changes.
TEST_F(ResultRows, APortfolioIsSearchedAndReplacedMemberByMember) {
  const std::string one = dir.file("one.pdf"), two = dir.file("two.pdf"), blank = dir.file("cover.pdf");
  tarvotest::writeFile(one, doctest::textPagesPdf({"BT /F1 12 Tf 20 200 Td (alpha and alpha) Tj ET"}, 300));
  tarvotest::writeFile(two, doctest::textPagesPdf({"BT /F1 12 Tf 20 200 Td (beta) Tj ET",
                                                   "BT /F1 12 Tf 20 200 Td (alpha at last) Tj ET"},
                                                  300));
  ASSERT_EQ(ipDocSaveBlank(blank.c_str(), IP_IMAGE_PAGE_WIDTH, IP_IMAGE_PAGE_HEIGHT), 0);
  const char* files[] = {one.c_str(), two.c_str()};
  IPDoc* made = ipDocCreateCollection(files, 2, blank.c_str(), nullptr);
  ASSERT_NE(made, nullptr) << kvoErrorMessage();
  const std::string folio = dir.file("folio.pdf");
  ASSERT_EQ(ipDocSave(folio.c_str(), made, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  ipDocFree(made);

  // Each member's rows in order; its text chains go before its pages (as the engine wants).
  auto freeChains = [](KVODoc* d) {
    IPDoc* ip = kvoDocGetIPDoc(d);
    for (int32_t i = 0; ip && ip->pages && i < ip->pageCount; i++)
      for (galley* g = ipTLPageGetGalleys(ip->pages[i]); g; g = g->next)
        if (g->first && !g->first->prev) ipTLChainFreeChars(g->first);
  };
  auto rowsOf = [&](const char16_t* word, std::vector<std::string>* members) {
    FindFileDocuments file(runway, folio);
    EXPECT_EQ(file.Open(), 0) << kvoErrorMessage();
    EXPECT_TRUE(file.IsPortfolio());
    std::vector<FindResultRow> rows;
    for (int guard = 0; file.Document() && guard < 4; guard++) {
      members->push_back(file.Member());
      KVOFind* search = kvoFindCreate(file.Document(), word, 1, 1);
      findResultTextRows(search, folio, file.Member(), [&](const FindResultRow& r) {
        rows.push_back(r);
        return false;
      });
      kvoFindFree(search);
      freeChains(file.Document());
      if (file.IsLast() || file.Next() != 0) break;
    }
    return rows;
  };
  std::vector<std::string> members;
  std::vector<FindResultRow> rows = rowsOf(u"alpha", &members);
  EXPECT_EQ(members, (std::vector<std::string>{"one.pdf", "two.pdf"}));
  ASSERT_EQ(rows.size(), 3u);
  const char* memberOf[] = {"one.pdf", "one.pdf", "two.pdf"};
  const int pageOf[] = {1, 1, 2};
  for (size_t i = 0; i < rows.size(); i++) {
    EXPECT_EQ(rows[i].member, memberOf[i]) << i;
    EXPECT_EQ(rows[i].page, pageOf[i]) << i;
    EXPECT_EQ(rows[i].fileName, "folio.pdf");
  }

  // A plain file is one document under "-".
  FindFileDocuments plain(runway, one);
  ASSERT_EQ(plain.Open(), 0);
  EXPECT_FALSE(plain.IsPortfolio());
  EXPECT_EQ(plain.Member(), "-");
  EXPECT_TRUE(plain.IsLast());
  FindFileDocuments missing(runway, dir.file("none.pdf"));
  EXPECT_NE(missing.Open(), 0);
  EXPECT_EQ(missing.Document(), nullptr);

  // Replace in each member, then save the last one: the portfolio holds every change.
  {
    FindFileDocuments file(runway, folio);
    ASSERT_EQ(file.Open(), 0);
    int replaced = 0;
    for (int guard = 0; guard < 4; guard++) {
      KVOFind* search = kvoFindCreate(file.Document(), u"alpha", 1, 1);
      KVOReplaceInfo* info = kvoReplaceInfoCreate();
      ichar* text = utf8toistrAlloc("omega");
      info->text = text;
      EXPECT_EQ(kvoReplaceAll(search, info), 0) << kvoErrorMessage();
      replaced += info->count;
      kvoFindFree(search);
      kvoReplaceInfoFree(info);
      free(text);
      if (file.IsLast()) break;
      freeChains(file.Document());
      ASSERT_EQ(file.Next(), 0);
    }
    EXPECT_EQ(replaced, 3);
    const std::string saved = dir.file("saved.pdf");
    KVODoc* whole = file.Take();
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(file.Document(), nullptr);
    IPSerialise* s = ipSerialiseCreate(saved.c_str(), kvoDocGetIPDoc(whole));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ipSerialise(s), 0) << kvoErrorMessage();
    freeChains(whole);
    kvoDocFree(whole);  // the whole portfolio goes with it
    ASSERT_EQ(rename(saved.c_str(), folio.c_str()), 0);
  }
  members.clear();
  EXPECT_TRUE(rowsOf(u"alpha", &members).empty());
  members.clear();
  std::vector<FindResultRow> omega = rowsOf(u"omega", &members);
  ASSERT_EQ(omega.size(), 3u);
  EXPECT_EQ(omega[2].member, "two.pdf");
  EXPECT_EQ(omega[2].page, 2);
}

}  // namespace
