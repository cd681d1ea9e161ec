// Arrangement and structure edits of the selection on content read from a page: bring to
// front, send to back, group, ungroup, stroke colours and line widths, each undone back to
// the page's first content; clip groups kept by the moves and the copies.
#include "ipd/ipselectedit.h"

#include <functional>
#include <string>
#include <vector>

#include "contentfixture.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipcolor.h"
#include "ipd/ipimage.h"
#include "ipd/ippagesvc.h"
#include "ipd/ippath.h"
#include "ipd/ipselect.h"
#include "ipd/ipselecttransform.h"

namespace {

using contenttest::ContentPage;

// Three filled squares told apart by their left edge: 10, 100, 200.
const char* kThree = "1 0 0 rg 10 10 20 20 re f 0 0 1 RG 2 w 100 10 20 20 re S 0 1 0 rg 200 10 20 20 re f";

// The page's top-level list by left edge, groups as "G(...)".
std::string order(const IPVis* v) {
  std::string out;
  for (; v; v = v->next) {
    if (!out.empty()) out += " ";
    if (v->type == IP_VIS_GROUP)
      out += "G(" + order(v->child) + ")";
    else
      out += std::to_string(static_cast<int>(ipRectNormalised(v->bbox).left + 5) / 10 * 10);
  }
  return out;
}

IPVis* nth(IPPage* page, int n) {
  IPVis* v = page->first;
  while (v && n-- > 0) v = v->next;
  return v;
}

TEST_F(ContentPage, ArrangementsAndGroupsUndoToTheFirstContent) {
  struct Case {
    const char* name;
    std::vector<int> picks;  // top-level objects selected, by position
    std::function<int(IPSelect*)> op;
    const char* after;
    int steps;
  };
  IPColour blue;
  ipColourSetRGB(&blue, 0, 0, 1);
  const std::vector<Case> cases = {
      {"front", {0, 1}, [](IPSelect* s) { return ipSelectBringToFront(s, 0, nullptr); }, "200 10 100", 1},
      {"back", {2}, [](IPSelect* s) { return ipSelectSendToBack(s, 0, nullptr); }, "200 10 100", 1},
      {"group", {0, 2}, [](IPSelect* s) { return ipSelectGroup(s, 0, nullptr); }, "100 G(10 200)", 1},
      {"group all", {0, 1, 2}, [](IPSelect* s) { return ipSelectGroup(s, 0, nullptr); }, "G(10 100 200)", 1},
      {"group then ungroup", {1, 2},
       [](IPSelect* s) { return ipSelectGroup(s, 0, nullptr) ? -1 : ipSelectUngroup(s, 0, nullptr); }, "10 100 200",
       2},
      {"stroke colour", {0, 1},
       [&](IPSelect* s) {
         int rc = ipSelectUndoBegin(s, "stroke colour");
         rc = rc ? rc : ipSelectSetPaintColour(s, &blue, 0, 2, 0);
         return rc ? rc : ipSelectUndoEnd(s);
       },
       "10 100 200", 1},
      {"line width", {0, 1, 2}, [](IPSelect* s) { return ipSelectSetLineWidth(s, 0, 6); }, "10 100 200", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(load(kThree), 0);
    std::string first = write();
    IPSelect* select = ipDocGetSelect(doc);
    std::vector<IPVis*> picked;
    for (int i : c.picks) picked.push_back(nth(page, i));
    for (IPVis* v : picked) ASSERT_EQ(ipSelectAdd(select, page, v, 1), 0);
    ASSERT_EQ(c.op(select), 0) << kvoErrorMessage();
    EXPECT_EQ(order(page->first), c.after);
    EXPECT_EQ(ipSelectUndoCount(select), c.steps);
    for (int i = 0; i < c.steps; i++) {
      IPUndoInfo* info = ipSelectUndo(select);
      ASSERT_NE(info, nullptr) << kvoErrorMessage();
      ipUndoInfoFree(info);
    }
    EXPECT_EQ(ipSelectUndoCount(select), 0);
    EXPECT_EQ(order(page->first), "10 100 200");
    EXPECT_EQ(write(), first);
    // The last object drawn stays right: appending after it must land at the top level end.
    EXPECT_EQ(ipVisGetTopAncestor(page->last), nth(page, 2));
  }
}

TEST_F(ContentPage, GroupsAreWrittenAsPrivateGroupsAndStrokesAsAsked) {
  ASSERT_EQ(load(kThree), 0);
  IPSelect* select = ipDocGetSelect(doc);
  ASSERT_EQ(ipSelectAdd(select, page, nth(page, 0), 1), 0);
  ASSERT_EQ(ipSelectAdd(select, page, nth(page, 1), 1), 0);
  IPColour blue;
  ipColourSetRGB(&blue, 0, 0, 1);
  ASSERT_EQ(ipSelectSetPaintColour(select, &blue, 0, 2, 0), 0);
  EXPECT_EQ(nth(page, 0)->paint, IP_PATH_FILL_STROKE);  // f gains a stroke: B
  EXPECT_EQ(nth(page, 1)->paint, IP_PATH_STROKE);
  ASSERT_EQ(ipSelectSetLineWidth(select, 0, 6), 0);
  KVORect box;
  ASSERT_EQ(ipSelectGroup(select, 0, &box), 0);
  EXPECT_EQ(ipSelectGetCount(select), 1);
  EXPECT_LE(box.left, 7.1f);  // the group's box holds its members with their strokes
  EXPECT_GE(box.right, 122.9f);
  std::string out = write();
  EXPECT_NE(out.find("/KestuGroup"), std::string::npos) << out;
  EXPECT_NE(out.find("6 w"), std::string::npos) << out;
  // Read again in a document of the program's own, the private group is one select group
  // holding both squares.
  drop();
  doc = open(pdf(out));
  ASSERT_NE(doc, nullptr);
  ipDocSetValidStructure(doc, 1);
  page = ipDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(ipPageParse(page), 0);
  EXPECT_EQ(order(page->first), "200 G(10 100)");
  // Nothing painted: the width edit refuses and records nothing.
  ASSERT_EQ(load("0 0 10 10 re n 20 20 m 30 30 l n"), 0);
  select = ipDocGetSelect(doc);
  ASSERT_EQ(ipSelectAdd(select, page, page->first, 1), 0);
  EXPECT_EQ(ipSelectSetLineWidth(select, 0, 3), KVO_ERR_NOT_AVAILABLE);
  EXPECT_EQ(ipSelectUndoCount(select), 0);
  EXPECT_EQ(ipSelectUngroup(select, 0, nullptr), KVO_ERR_NOT_AVAILABLE);
}

TEST_F(ContentPage, SelectedClipPathsKeepClippingWhatMovesWithThem) {
  const char* content = "q 0 0 100 100 re W n 10 10 5 5 re f 20 20 5 5 re f Q 200 200 5 5 re f";
  ASSERT_EQ(load(content), 0);
  std::string first = write();
  IPVis* clip = page->first;
  ASSERT_EQ(clip->groupKind, IP_GROUP_CLIP);
  IPVis* objects[3] = {clip->child, clip->child->next, clip->child->next->next};
  // Copies: one clip group, its clip path first, then the two clipped squares.
  int32_t index = 0;
  IPVis* copy = ipVisCopySelection(page, nullptr, objects, nullptr, &index, 3);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(copy->next, nullptr);
  EXPECT_EQ(order(copy), "G(0 10 20)");
  EXPECT_EQ(copy->child->paint, clip->child->paint);
  EXPECT_NE(copy->child, clip->child);
  // Bringing the clip path and one square to the front keeps the square clipped.
  IPSelect* select = ipDocGetSelect(doc);
  ASSERT_EQ(ipSelectAdd(select, page, objects[0], 1), 0);
  ASSERT_EQ(ipSelectAdd(select, page, objects[2], 1), 0);
  ASSERT_EQ(ipSelectBringToFront(select, 0, nullptr), 0);
  EXPECT_EQ(order(page->first), "G(10) 200 G(0 20)");
  std::string out = write();
  size_t clipAt = out.rfind("\nW");
  EXPECT_NE(clipAt, std::string::npos) << out;
  EXPECT_LT(out.find("200 200"), clipAt) << out;
  IPUndoInfo* info = ipSelectUndo(select);
  ASSERT_NE(info, nullptr);
  ipUndoInfoFree(info);
  EXPECT_EQ(write(), first);
}

}  // namespace
