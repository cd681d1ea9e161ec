// Bookmarks: reading and finding over a real outline and crafted ones (cycles end), counts
// kept by add, delete and the two moves, titles written without U+E000, and the import of
// another document's outline as a "Bookmarks from" branch whose named destinations become
// explicit arrays on the copied pages.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dmtest.h"
#include "global/icharconv.h"
#include "ipd/ipbookmarks.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocmerge.h"
#include "ipd/ippage.h"
#include "ipd/viewDest.h"

using dmtest::DocTest;

namespace {

// The outline as "depth:title(count)" items separated by spaces; a trailing "!" when cut.
std::string tree(IPDoc* d) {
  struct Acc {
    std::string s;
  } acc;
  int cut = 0;
  ipBookmarkWalk(
      d,
      [](IPObj* item, int32_t depth, void* user) {
        auto* a = static_cast<Acc*>(user);
        char title[IP_BOOKMARK_TITLE_MAX + 1];
        ipBookmarkGetTitle(item, title);
        if (!a->s.empty()) a->s += " ";
        a->s += std::to_string(depth) + ":" + title;
        IPObj* c = ipdm::probe(item->u.dict, "Count");
        if (c && c->type == IP_INT) a->s += "(" + std::to_string(c->u.i) + ")";
        return 0;
      },
      &acc, &cut);
  return acc.s + (cut ? "!" : "");
}

int32_t rootCount(IPDoc* d) {
  IPObj* c = ipdm::probe(ipDocGetOutlines(d)->u.dict, "Count");
  return c && c->type == IP_INT ? c->u.i : -1;
}

IPObj* find(IPDoc* d, const char* title) {
  int32_t n = 0;
  IPObj** hits = ipBookmarkFindByTitle(d, title, &n);
  IPObj* first = n ? hits[0] : nullptr;
  free(hits);
  return first;
}

// Outline of objects 6..: A (children A1, A2), B, C on a three-page document.
std::vector<std::string> outlineDoc(const std::string& extraA2 = "") {
  return dmtest::pagesDoc(3, "/Outlines 6 0 R",
                          {"<< /Type /Outlines /First 7 0 R /Last 9 0 R /Count 5 >>",              // 6
                           "<< /Title (A) /Parent 6 0 R /Next 8 0 R /First 10 0 R /Last 11 0 R /Dest [3 0 R /Fit] >>",  // 7
                           "<< /Title (B) /Parent 6 0 R /Prev 7 0 R /Next 9 0 R /Dest [4 0 R /Fit] >>",  // 8
                           "<< /Title (C) /Parent 6 0 R /Prev 8 0 R /Dest [5 0 R /Fit] >>",  // 9
                           "<< /Title (A1) /Parent 7 0 R /Next 11 0 R >>",                   // 10
                           "<< /Title (A2) /Parent 7 0 R /Prev 10 0 R " + extraA2 + " >>"});  // 11
}

}  // namespace

class Bookmarks : public DocTest {};

TEST_F(Bookmarks, CyclesAreCut) {
  struct Case {
    const char* a2;
    const char* expect;
  } cases[] = {
      {"", "0:A 1:A1 1:A2 0:B 0:C"},
      {"/First 7 0 R", "0:A 1:A1 1:A2 0:B 0:C!"},  // a child back to an ancestor
      {"/Next 10 0 R", "0:A 1:A1 1:A2 0:B 0:C!"},  // a sibling chain closing on itself
  };
  int n = 0;
  for (const Case& c : cases) {
    IPDoc* d = open(dmtest::makePdf(outlineDoc(c.a2)), "o" + std::to_string(n++) + ".pdf");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(tree(d), c.expect) << c.a2;
    EXPECT_EQ(ipBookmarkUpdateCounts(d, ipDocGetOutlines(d)), 0);
    int32_t hits = 0;
    free(ipBookmarkFindByTitle(d, "nothing", &hits));
    EXPECT_EQ(hits, 0);
  }
  // The corpus file whose outline loops.
  IPDoc* loop = openPath(tarvotest::corpusDir() + "/qpdf/outlines-with-loop.pdf");
  if (loop) EXPECT_NE(tree(loop).find('!'), std::string::npos);
}

TEST_F(Bookmarks, FindByTitleIgnoresCaseAndSkipsChildrenOfAMatch) {
  IPDoc* d = open(dmtest::makePdf(outlineDoc()));
  ASSERT_NE(d, nullptr);
  int32_t n = 0;
  IPObj** hits = ipBookmarkFindByTitle(d, "a2", &n);
  ASSERT_EQ(n, 1);
  char title[IP_BOOKMARK_TITLE_MAX + 1];
  ipBookmarkGetTitle(hits[0], title);
  EXPECT_STREQ(title, "A2");
  free(hits);
  EXPECT_EQ(ipBookmarkGetVisited(find(d, "B")), 0);
  ipBookmarkSetVisited(find(d, "B"), 7);
  EXPECT_EQ(ipBookmarkGetVisited(find(d, "B")), 7);
  IPDoc* none = open(dmtest::makePdf(dmtest::pagesDoc(1)), "none.pdf");
  EXPECT_EQ(ipDocGetOutlines(none)->type, IP_NULL);
  EXPECT_EQ(ipBookmarkFindByTitle(none, "A", &n), nullptr);
  EXPECT_EQ(n, 0);
}

TEST_F(Bookmarks, EditingKeepsLinksAndCounts) {
  IPDoc* d = open(dmtest::makePdf(outlineDoc()));
  ASSERT_NE(d, nullptr);
  // Moving A (two children) into B: B's count becomes 3, the root's stays 5.
  ASSERT_EQ(ipBookmarkMove(d, find(d, "A"), find(d, "B"), 0), 0);
  EXPECT_EQ(tree(d), "0:B(3) 1:A(2) 2:A1 2:A2 0:C");
  EXPECT_EQ(rootCount(d), 5);
  // Into its current parent: nothing changes.
  ASSERT_EQ(ipBookmarkMove(d, find(d, "A"), find(d, "B"), 0), 0);
  EXPECT_EQ(tree(d), "0:B(3) 1:A(2) 2:A1 2:A2 0:C");
  // Into or after a bookmark of its own branch: refused, the tree unchanged.
  EXPECT_NE(ipBookmarkMove(d, find(d, "B"), find(d, "A1"), 0), 0);
  EXPECT_NE(ipBookmarkMove(d, find(d, "B"), find(d, "A"), 1), 0);
  kvoClearError();
  EXPECT_EQ(tree(d), "0:B(3) 1:A(2) 2:A1 2:A2 0:C");
  ASSERT_EQ(ipBookmarkMove(d, find(d, "A2"), find(d, "C"), 1), 0);
  EXPECT_EQ(tree(d), "0:B(2) 1:A(1) 2:A1 0:C 0:A2");
  EXPECT_EQ(ipDictGetRef(ipBookmarkGetLast(ipDocGetOutlines(d))->u.dict), ipDictGetRef(find(d, "A2")->u.dict));
  ASSERT_EQ(ipBookmarkDelete(d, find(d, "B")), 0);
  EXPECT_EQ(tree(d), "0:C 0:A2");
  EXPECT_EQ(rootCount(d), 2);
  IPObj* added = ipBookmarkAdd(d, u"New", 2, KVORect{700, 10, 20, 300}, 1.5f);
  ASSERT_NE(added, nullptr);
  ASSERT_EQ(ipBookmarkSetTitle(d, added, u"N\uE000ew \u00E9"), 0);
  EXPECT_EQ(tree(d), "0:C 0:A2 0:New \xC3\xA9");
  IPObj* title = ipdm::probe(added->u.dict, "Title");
  ASSERT_EQ(title->type, IP_STRING);
  EXPECT_EQ(title->u.string->bytes[0], 0xFE);  // UTF-16BE with a byte-order mark
  ViewDest vd{};
  ASSERT_EQ(viewDestFromDict(d, added->u.dict, &vd), 0);
  EXPECT_EQ(vd.pageIndex, 2);
  EXPECT_EQ(vd.fit, VIEWDEST_FIT_XYZ);
  EXPECT_FLOAT_EQ(vd.target.left, 10);
  EXPECT_FLOAT_EQ(vd.target.top, 700);
  EXPECT_FLOAT_EQ(vd.zoom, 1.5f);
  ASSERT_EQ(ipBookmarkDelete(d, find(d, "C")), 0);
  ASSERT_EQ(ipBookmarkDelete(d, find(d, "A2")), 0);
  ASSERT_EQ(ipBookmarkDelete(d, find(d, "New \xC3\xA9")), 0);
  // The last top-level bookmark took the Outlines with it.
  EXPECT_EQ(ipdm::probeRaw(ipDocGetCatalog(d), "Outlines"), nullptr);
  EXPECT_EQ(tree(d), "");
}

TEST_F(Bookmarks, ImportMakesABranchWithExplicitDestinations) {
  // The source names its destinations: B through the Names tree, C through the Dests dictionary.
  std::vector<std::string> src = outlineDoc();
  src[0] = "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R /Names << /Dests << /Names [(second) [4 0 R /Fit]] >> >> "
           "/Dests << /third [5 0 R /FitH 100] >> >>";
  src[7] = "<< /Title (B) /Parent 6 0 R /Prev 7 0 R /Next 9 0 R /Dest (second) >>";
  src[8] = "<< /Title (C) /Parent 6 0 R /Prev 8 0 R /A << /S /GoTo /D /third >> >>";
  IPDoc* other = open(dmtest::makePdf(src), "src.pdf");
  ASSERT_NE(other, nullptr);
  IPDoc* d = open(dmtest::makePdf(outlineDoc()), "dst.pdf");
  ASSERT_NE(d, nullptr);
  // The target holds copies of the source's pages 0 and 1 (not 2).
  for (int32_t i = 0; i < 2; i++) {
    uint32_t ref = ipDocImportRef(d, other, ipDocGetPageRef(other, i), 1);
    ASSERT_NE(ref, 0u);
    IPPage* copy = ipPageFromDict(d, ipDocGetObj(d, ref)->u.dict, 3 + i);
    ASSERT_NE(copy, nullptr);
    ipPageAddUse(copy);
    ASSERT_EQ(ipDocAppendPageRef(d, copy), 0);
    ipPageReleaseAllUses(copy);
  }
  ASSERT_EQ(ipBookmarkImport(d, other), 0);
  EXPECT_EQ(tree(d), "0:A 1:A1 1:A2 0:B 0:C 0:Bookmarks from src.pdf(5) 1:A 2:A1 2:A2 1:B 1:C");
  int32_t n = 0;
  IPObj** hits = ipBookmarkFindByTitle(d, "Bookmarks from src.pdf", &n);
  ASSERT_EQ(n, 1);
  IPObj* branch = hits[0];
  free(hits);
  std::vector<int> pages;
  for (IPObj* c = ipBookmarkGetFirst(branch); c->type != IP_NULL; c = ipBookmarkGetNext(c)) {
    ViewDest vd{};
    int rc = viewDestFromDict(d, c->u.dict, &vd);
    pages.push_back(rc ? -2 : vd.page.type == IP_NULL ? -1 : vd.pageIndex);
  }
  // A's page 0 -> copy at 3, B's named page 1 -> copy at 4, C's page 2 was not copied.
  EXPECT_EQ(pages, (std::vector<int>{3, 4, -1}));
  EXPECT_EQ(ipDocGetPageCount(d), 5);  // no page dragged along

  // An outline root that is a stream (a damaged Outlines entry) or holds no item brings no
  // branch.
  for (const std::string& root : {doctest::PdfBuilder::stream("/Type /Metadata", "<x/>"),
                                  std::string("<< /Type /Outlines /Count 0 >>")}) {
    std::vector<std::string> empty = outlineDoc();
    empty[5] = root;
    IPDoc* none = open(dmtest::makePdf(empty), "none.pdf");
    ASSERT_NE(none, nullptr);
    ASSERT_EQ(ipBookmarkImport(d, none), 0) << root;
    EXPECT_EQ(tree(d), "0:A 1:A1 1:A2 0:B 0:C 0:Bookmarks from src.pdf(5) 1:A 2:A1 2:A2 1:B 1:C") << root;
  }
}
