// The comments and differences lists: comments by page, type and author (popups, links and
// widgets left out, pages without comments absent, stamps by their name, the subtype before
// the text under "Authors", annotations without an author after the authors' groups, marker
// colours); page differences from 0.01 percent; text differences grouped by page with their
// counters restarting, and marks over the characters of each run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipd/docfixture.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "runway2/kvoComparePDFs.h"
#include "support/testsupport.h"
#include "windows/source/tavi/PaneLists.h"

namespace {

class CommentList : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  IPDoc* doc = nullptr;
  void SetUp() override { ASSERT_EQ(ipdInit(), 0); }
  void TearDown() override {
    if (doc) ipDocFree(doc);
    ipdTerminate();
  }
  // One page per Annots list (object bodies of its annotations).
  void open(const std::vector<std::vector<std::string>>& pages) {
    doctest::PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("");
    std::string kids;
    for (const auto& annots : pages) {
      int page = b.add("");
      kids += std::to_string(page) + " 0 R ";
      std::string refs;
      for (const std::string& a : annots) refs += std::to_string(b.add(a)) + " 0 R ";
      b.set(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300]" +
                      (annots.empty() ? std::string() : " /Annots [" + refs + "]") + " >>");
    }
    b.set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    tarvotest::writeFile(dir.file("c.pdf"), b.build(1));
    doc = ipDocOpen(dir.file("c.pdf").c_str());
    ASSERT_TRUE(doc);
  }
};

// The item texts of a tree, one line per item, indented by depth.
std::string outline(const std::vector<PaneListItem>& items, int depth = 0) {
  std::string out;
  for (const PaneListItem& i : items) {
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + i.text + "\n";
    out += outline(i.children, depth + 1);
  }
  return out;
}

TEST_F(CommentList, ByPageTypeAndAuthor) {
  open({
      {"<< /Subtype /Text /T (Zoe) /Contents (first) /C [1 0 0] /Rect [0 0 1 1] >>",
       "<< /Subtype /Link /Rect [0 0 1 1] >>",
       "<< /Subtype /Stamp /Name /Approved /T (Al) /Contents (ok) /Rect [0 0 1 1] >>",
       "<< /Subtype /Popup /Rect [0 0 1 1] >>"},
      {"<< /Subtype /Widget /FT /Tx /Rect [0 0 1 1] >>"},  // only a widget: no page item
      {},
      {"<< /Subtype /Highlight /Contents (mark) /C [0 1] /Rect [0 0 1 1] >>",
       "<< /Subtype /Text /T (Al) /Contents (second) /Rect [0 0 1 1] >>"},
  });
  std::vector<PaneListItem> roots = buildCommentList(doc);
  EXPECT_EQ(outline(roots),
            "Pages\n"
            "  Page 1\n"
            "    first\n"
            "    Approved: ok\n"
            "  Page 4\n"
            "    mark\n"
            "    second\n"
            "Types\n"
            "  Highlight\n"
            "    mark\n"
            "  Stamp\n"
            "    Approved: ok\n"
            "  Text\n"
            "    first\n"
            "    second\n"
            "Authors\n"
            "  Al\n"
            "    Approved: ok\n"
            "    Text: second\n"
            "  Zoe\n"
            "    Text: first\n"
            "  Highlight: mark\n");
  ASSERT_EQ(roots.size(), 3u);
  EXPECT_EQ(roots[0].CountLeaves(), 4);
  const PaneListItem& first = roots[0].children[0].children[0];
  EXPECT_EQ(first.key, "Text");
  EXPECT_EQ(first.colour, 0xFF0000u);
  EXPECT_TRUE(first.annot);
  // C with fewer than three numbers keeps the colour it had (black here).
  EXPECT_EQ(roots[0].children[1].children[0].colour, 0u);
}

TEST_F(CommentList, NoCommentsNoRoots) {
  open({{"<< /Subtype /Link /Rect [0 0 1 1] >>"}, {}});
  EXPECT_TRUE(buildCommentList(doc).empty());
  EXPECT_TRUE(buildCommentList(nullptr).empty());
}

TEST(DifferenceList, AppearanceFromOneHundredthPercent) {
  const float values[] = {0.0f, 12.5f, 0.009f, 0.01f};
  std::vector<PaneListItem> roots = buildAppearanceDiffList(values, 4);
  EXPECT_EQ(outline(roots), "Differences\n  Page 2: 12.50% different\n  Page 4: 0.01% different\n");
  EXPECT_EQ(roots[0].children[1].page, 4);
  // Nothing differs: the root stays, empty.
  EXPECT_EQ(outline(buildAppearanceDiffList(values, 1)), "Differences\n");
}

TEST(DifferenceList, TextGroupedByPageWithMarks) {
  int32_t runsA[] = {1, 2, 10, 5};  // the second run reaches past the text
  int32_t runsB[] = {0, 1};
  char16_t textA[] = u"abcdef", textB[] = u"xy";
  KVODifference d[3] = {};
  d[0] = {KVORect{10, 0, 0, 10}, 0, textA, runsA, 2, 0, 0};
  d[1] = {KVORect{}, 0, textB, runsB, 1, 0, 0};
  d[2] = {KVORect{}, 2, nullptr, nullptr, 0, 0, 0};
  std::vector<PaneListItem> roots = buildTextDiffList(d, 3);
  EXPECT_EQ(outline(roots),
            "Differences\n"
            "  Page 1: Text difference\n"
            "    Difference 1\n"
            "    Difference 2\n"
            "  Page 3: Text difference\n"
            "    Difference 1\n");
  const PaneListItem& a = roots[0].children[0].children[0];
  EXPECT_EQ(a.difference, &d[0]);
  EXPECT_EQ(a.marks, (std::vector<uint8_t>{0, 1, 1, 0, 0, 0}));
  EXPECT_TRUE(roots[0].children[1].children[0].marks.empty());
  EXPECT_EQ(roots[0].children[0].difference, nullptr);  // a page item moves nothing
  EXPECT_TRUE(buildTextDiffList(d, 0).empty());
}

}  // namespace
