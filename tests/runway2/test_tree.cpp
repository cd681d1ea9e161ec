// Bookmark tree: bookmark font filters, synthetic bookmarks from lines, dense ranks, duplicate
// marking and insertion into the outline of a saved copy, read back after reopening it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipbookmarks.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipserialise.h"
#include "runway2/kvoDoc.h"
#include "global/kvoOutputMap.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoStyle.h"
#include "runway2/runway.h"
#include "runway2/stats.h"
#include "runway2/tree.h"
#include "runway2/wordrun.h"
#include "support/testsupport.h"

namespace {

// Turns hand-made lines into synthetic bookmarks of a real document and checks them as a list, as
// an outline read back from a saved copy, and as marked-up text. Each line enters with a level
// value, and smaller values stand further out in the tree. Numbering turns these values into
// ranks, from which the nesting depth follows, so it runs before the outline is inserted. The
// fixture keeps the lines and frees them in TearDown.
class Tree : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  Runway* runway = nullptr;
  KVODoc* doc = nullptr;
  KVOPage* page = nullptr;
  std::vector<PageLine*> lines;

  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    runway = runwayCreate(nullptr);
    ASSERT_NE(runway, nullptr);
    doc = kvoDocOpen(runway, (tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf").c_str(), 0);
    ASSERT_NE(doc, nullptr);
    page = kvoDocGetPage(doc, 1);
    ASSERT_NE(page, nullptr);
  }
  void TearDown() override {
    for (PageLine* l : lines) pageLineFree(l);
    kvoPageFree(page);
    kvoDocFree(doc);
    runwayFree(runway);
    ipdTerminate();
  }
  // The text has to fit into LINE_TEXT_UNITS, as the copy loop has no check of its own. The box is
  // 12 high, so a bottom of 700 gives a top of 712.
  PageLine* line(const std::u16string& text, float bottom) {
    PageLine* l = pageLineNew(LINE_MAX_WORDS, LINE_TEXT_UNITS, "test line");
    lines.push_back(l);
    for (size_t i = 0; i < text.size(); i++) l->text[i] = text[i];
    l->textLength = static_cast<int32_t>(text.size());
    l->quad = KVOQuad{{{72, bottom}, {72, bottom + 12}, {200, bottom + 12}, {200, bottom}}};
    return l;
  }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const SyntheticBookmark* b = doc->bookmarks; b; b = b->next) {
      char* t = istrtoUTF8Alloc(b->title);
      // A trailing "*" marks a duplicate, so one comparison covers titles, order and marks.
      out.push_back(std::string(t ? t : "") + (b->duplicate ? "*" : ""));
      free(t);
    }
    return out;
  }
};

TEST_F(Tree, BookmarkFontFilters) {
  EXPECT_EQ(kvoDocIsBookmarkFont(doc, "AnyFont"), 1);  // no filters: every font
  EXPECT_EQ(kvoDocIsBookmarkFont(doc, nullptr), 0);
  BookmarkFont f{};
  snprintf(f.name, sizeof f.name, "%s", "cmbx12");
  doc->bookmarkFonts = &f;
  EXPECT_EQ(kvoDocIsBookmarkFont(doc, "CMBX12"), 1);
  EXPECT_EQ(kvoDocIsBookmarkFont(doc, "CMR10"), 0);
  // The filter lives on this test's stack, so it has to come off the document before TearDown
  // frees that.
  doc->bookmarkFonts = nullptr;
}

TEST_F(Tree, TitlesRanksAndDuplicates) {
  ASSERT_EQ(kvoDocAddSyntheticBookmark(page, line(u"ab", 700), 2), 0);  // too short: none
  EXPECT_EQ(kvoDocCountSyntheticBookmarks(doc), 0);
  // Leading blanks and the trailing U+E000 units go, and the U+E000 inside becomes a space: "1
  // Introduction".
  ASSERT_EQ(kvoDocAddSyntheticBookmark(page, line(u"  1\uE000Introduction\uE000\uE000", 700), 2), 0);
  ASSERT_EQ(kvoDocAddSyntheticBookmark(page, line(u"Scope", 650), 5), 0);
  ASSERT_EQ(kvoDocAddSyntheticBookmark(page, line(u"Scope", 650.5f), 5), 0);  // same place: duplicates
  ASSERT_EQ(kvoDocAddSyntheticBookmark(page, line(u"Details", 600), 9), 0);
  EXPECT_EQ(kvoDocCountSyntheticBookmarks(doc), 4);
  // Ranks are dense: the values 2, 5, 5, 9 become 1, 2, 2, 3, with equal values sharing a rank and
  // no gaps.
  kvoDocNumberBookmarks(doc);
  std::vector<int32_t> ranks;
  for (const SyntheticBookmark* b = doc->bookmarks; b; b = b->next) ranks.push_back(b->rank);
  EXPECT_EQ(ranks, (std::vector<int32_t>{1, 2, 2, 3}));
  // Both entries of a pair get the mark, the earlier one too; bottoms of 650 and 650.5 still count
  // as one place.
  kvoDocMarkDuplicateBookmarks(doc);
  EXPECT_EQ(titles(), (std::vector<std::string>{"1 Introduction", "Scope*", "Scope*", "Details"}));
  EXPECT_EQ(doc->bookmarks->pageIndex, 1);
  EXPECT_EQ(doc->bookmarks->rect.bottom, 700);
  EXPECT_EQ(doc->bookmarks->rect.top, 712);

  kvoDocFreeSyntheticBookmarks(doc);
  EXPECT_EQ(kvoDocCountSyntheticBookmarks(doc), 0);
  kvoDocAddStartBookmark(doc);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Start"}));
  EXPECT_EQ(doc->bookmarks->target, -1);
  kvoDocAddStartBookmark(doc);  // only into an empty list
  EXPECT_EQ(kvoDocCountSyntheticBookmarks(doc), 1);
}

int collect(IPObj* item, int32_t depth, void* user) {
  char16_t* t = ipBookmarkGetiTitle(item);
  char* u = t ? istrtoUTF8Alloc(t) : nullptr;
  static_cast<std::vector<std::string>*>(user)->push_back(std::to_string(depth) + " " + (u ? u : ""));
  free(u);
  free(t);
  // Zero lets the walk go on to the next item.
  return 0;
}

TEST_F(Tree, InsertedIntoTheOutline) {
  kvoDocAddSyntheticBookmark(page, line(u"Part One", 700), 3);
  kvoDocAddSyntheticBookmark(page, line(u"Chapter A", 650), 5);
  kvoDocAddSyntheticBookmark(page, line(u"Chapter B", 600), 5);
  kvoDocAddSyntheticBookmark(page, line(u"Section B.1", 550), 7);
  kvoDocAddSyntheticBookmark(page, line(u"Part Two", 500), 3);
  kvoDocAddSyntheticBookmark(page, line(u"Part Two", 300), 3);  // repeats the title: not inserted
  kvoDocAddSyntheticBookmark(page, line(u"Note", 200), 5);
  kvoDocAddSyntheticBookmark(page, line(u"Note", 200.5f), 5);  // the same place: neither is
  kvoDocNumberBookmarks(doc);
  // kvoDocMarkDuplicateBookmarks is not called here, yet both "Note" entries stay out. Of the two
  // "Part Two" entries, which lie 200 apart, the first is kept.
  ASSERT_EQ(kvoDocInsertAutoBookmarks(doc), 0);
  std::string out = dir.file("out.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), doc->ipdoc, 0, 0, 0, 0, 1), 0);
  // Reading the saved copy shows that the outline reached the file and not just the document in
  // memory.
  IPDoc* again = ipDocOpen(out.c_str());
  ASSERT_NE(again, nullptr);
  std::vector<std::string> items;
  int cut = 0;
  ipBookmarkWalk(again, collect, &items, &cut);
  ipDocFree(again);
  // The values 3, 5, 7 rank 1, 2, 3 and appear at depths 0, 1, 2; "Part Two" has value 3 again and
  // returns to depth 0.
  EXPECT_EQ(items, (std::vector<std::string>{"0 Part One", "1 Chapter A", "1 Chapter B", "2 Section B.1", "0 Part Two"}));
}

std::string utf8(const ichar* t) {
  char* u = t ? istrtoUTF8Alloc(t) : nullptr;
  std::string out = u ? u : "";
  free(u);
  return out;
}

// The tree written through the style's bookmark markup: nested by rank, duplicates and
// repeated titles left out, entries closed at once or (nesting entries) around their subtree.
TEST_F(Tree, WrittenAsANestedTree) {
  kvoDocAddSyntheticBookmark(page, line(u"Part One", 700), 3);
  kvoDocAddSyntheticBookmark(page, line(u"Chapter A", 650), 5);
  kvoDocAddSyntheticBookmark(page, line(u"Section A.1", 600), 7);
  kvoDocAddSyntheticBookmark(page, line(u"Part Two", 500), 3);
  kvoDocAddSyntheticBookmark(page, line(u"Part Two", 300), 3);  // repeats the title
  kvoDocAddSyntheticBookmark(page, line(u"Note", 200), 5);
  kvoDocAddSyntheticBookmark(page, line(u"Note", 200.5f), 5);  // the same place: neither is written
  KVOStyle* style = kvoStyleCreate(runway);
  ASSERT_NE(style, nullptr);
  OutputMap* map = kvoOutputMapCreate();
  kvoStyleSetOutputMap(style, map);
  ichar a[8], b[8], c[8], d[8], e[8], f[8];
  ctoistr(a, "<ul>");
  ctoistr(b, "</ul>");
  ctoistr(c, "<li>");
  ctoistr(d, "</li>");
  ctoistr(e, "(");
  ctoistr(f, ")");
  ASSERT_EQ(kvoStyleSetLinkMarkup(style, KVO_LINK_BOOKMARK_TREE, a, b, 0), 0);
  ASSERT_EQ(kvoStyleSetLinkMarkup(style, KVO_LINK_BOOKMARK_ENTRY, c, d, 0), 0);
  ASSERT_EQ(kvoStyleSetLinkMarkup(style, KVO_LINK_SOURCE, e, f, 0), 0);
  int32_t n = 0;
  // The test does no numbering of its own before this call, and the output is nested all the same.
  istr text = kvoDocOutputText(doc, style, &n, 1);
  ASSERT_NE(text, nullptr) << kvoErrorCode() << " " << kvoErrorMessage();
  // Each step to a deeper rank opens a "<ul>". Going from "Section A.1" (rank 3) to "Part Two"
  // (rank 1) closes two of them.
  EXPECT_EQ(utf8(text),
            "<ul><li>(Part One)</li><ul><li>(Chapter A)</li><ul><li>(Section A.1)</li></ul></ul>"
            "<li>(Part Two)</li></ul>");
  free(text);
  // With nesting on, an entry's "</li>" waits until the lists below it are closed; the order of
  // entries stays the same.
  style->bookmarkEntriesNest = 1;
  text = kvoDocOutputText(doc, style, &n, 1);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(utf8(text),
            "<ul><li>(Part One)<ul><li>(Chapter A)<ul><li>(Section A.1)</li></ul></li></ul></li>"
            "<li>(Part Two)</li></ul>");
  free(text);
  kvoDocFreeSyntheticBookmarks(doc);
  text = kvoDocOutputText(doc, style, &n, 1);  // no bookmarks: nothing written
  EXPECT_EQ(n, 0);
  free(text);
  kvoStyleFree(style);
  // The style only refers to the map, so the test frees it separately, after the style.
  kvoOutputMapFree(map);
}

}  // namespace
