// Borders, backgrounds and opacity on content read from a page: the Border group's members as
// borders and backgrounds come and go, a border's distance from a turned picture, undo back to
// the first content, opacity through groups and the shared opacity dictionary written.
#include "ipd/ipborder.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "contentfixture.h"
#include "ipd/ipfdict.h"
#include "ipd/ipgstate.h"
#include "ipd/ippagesvc.h"
#include "ipd/ippath.h"
#include "ipd/ipselect.h"
#include "ipd/ipselectedit.h"

namespace {

using contenttest::ContentPage;

int members(const IPVis* g) {
  int n = 0;
  for (const IPVis* c = g->child; c; c = c->next) n++;
  return n;
}

TEST_F(ContentPage, BorderAndBackgroundComeAndGoInOneGroup) {
  ASSERT_EQ(load("1 0 0 rg 100 100 50 30 re f"), 0);
  IPVis* box = page->first;
  IPGState state{};
  ipvGStateInit(&state, nullptr);
  state.lineWidth = 4;
  IPVis* g = ipVisSetBorderBackground(page, box, &state, IP_BORDER_LINE, 0, 0);
  ASSERT_NE(g, nullptr) << kvoErrorMessage();
  ASSERT_EQ(ipVisSetBorderBackground(page, box, nullptr, IP_BORDER_BACKGROUND, 1, 0), g);
  ASSERT_EQ(page->first, g);
  ASSERT_EQ(members(g), 3);
  EXPECT_TRUE(ipVisIsBackgroundPath(g->child));
  EXPECT_EQ(g->child->next, box);
  EXPECT_TRUE(ipVisIsBorderPath(box->next));
  ASSERT_NE(ipVisGetBackgroundColour(box), nullptr);
  EXPECT_FLOAT_EQ(ipVisGetBackgroundColour(box)->c[0], 1);
  // The border lies half its width outside the box.
  KVORect r = ipRectNormalised(box->next->bbox);
  int32_t n = 0;
  KVOPoint* pts = ipPathGetPoints(box->next, &n);
  ASSERT_GE(n, 4);
  float minX = 1e9, maxY = -1e9;
  for (int i = 0; i < n; i++) minX = std::min(minX, static_cast<float>(pts[i].x)), maxY = std::max(maxY, static_cast<float>(pts[i].y));
  free(pts);
  EXPECT_NEAR(minX, 98, 0.01);
  EXPECT_NEAR(maxY, 132, 0.01);
  EXPECT_LE(r.left, 98);
  // Rebuilt around the content, the border keeps its width.
  ASSERT_NE(ipVisRebuildBorderBackground(page, box), nullptr);
  g = box->parent;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(members(g), 3);
  EXPECT_FLOAT_EQ(g->child->next->next->lineWidth, 4);
  // Without the border the group stays for the background; without that too it goes.
  EXPECT_EQ(ipVisRemoveBorderBackground(page, box, IP_BORDER_LINE), g);
  EXPECT_EQ(members(g), 2);
  EXPECT_EQ(ipVisRemoveBorderBackground(page, box, IP_BORDER_BACKGROUND), box);
  EXPECT_EQ(page->first, box);
  EXPECT_EQ(box->parent, nullptr);
}

TEST_F(ContentPage, BorderOfATurnedPictureKeepsItsDistance) {
  // A 100 x 50 picture turned by 30 degrees.
  std::string dict = "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>";
  ASSERT_EQ(load("q 86.6025 50 -25 43.3013 200 200 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>", {{dict, "x"}}), 0);
  IPVis* im = page->first;
  ASSERT_EQ(im->type, IP_VIS_IMAGE);
  IPGState state{};
  ipvGStateInit(&state, nullptr);
  state.lineWidth = 4;
  IPVis* g = ipVisSetBorderBackground(page, im, &state, IP_BORDER_LINE, 0, 0);
  ASSERT_NE(g, nullptr);
  int32_t n = 0;
  KVOPoint* pts = ipPathGetPoints(im->next, &n);
  ASSERT_GE(n, 4);
  // Every corner of the border lies 2 units out from the picture's edges along both axes:
  // its first corner is the picture's origin moved back 2 along the base and 2 down.
  double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  EXPECT_NEAR(pts[0].x, 200 - 2 * c + 2 * s, 0.01);
  EXPECT_NEAR(pts[0].y, 200 - 2 * s - 2 * c, 0.01);
  EXPECT_NEAR(pts[2].x, 200 + 102 * c - 52 * s, 0.01);
  EXPECT_NEAR(pts[2].y, 200 + 102 * s + 52 * c, 0.01);
  free(pts);
}

TEST_F(ContentPage, BorderStepsUndoToTheFirstContent) {
  ASSERT_EQ(load("1 0 0 rg 100 100 50 30 re f 0 0 1 rg 300 100 20 20 re f"), 0);
  std::string first = write();
  IPSelect* select = ipDocGetSelect(doc);
  ASSERT_EQ(ipSelectAdd(select, page, page->first, 1), 0);
  ASSERT_EQ(ipSelectAdd(select, page, page->first->next, 1), 0);
  IPGState state{};
  ipvGStateInit(&state, nullptr);
  state.lineWidth = 3;
  EXPECT_TRUE(ipSelectNoneBordered(select));
  ASSERT_EQ(ipSelectSetBorder(select, 0, &state), 0);
  EXPECT_TRUE(ipSelectAllBordered(select));
  EXPECT_FLOAT_EQ(ipSelectGetCommonBorderWidth(select), 3);
  ASSERT_EQ(ipSelectRemoveBorderBackground(select, 0, IP_BORDER_LINE), 0);
  EXPECT_EQ(page->first->type, IP_VIS_PATH);
  EXPECT_EQ(ipSelectUndoCount(select), 2);
  // Undoing the removal brings the borders back; undoing the border takes them away.
  IPUndoInfo* info = ipSelectUndo(select);
  ASSERT_NE(info, nullptr) << kvoErrorMessage();
  ipUndoInfoFree(info);
  ASSERT_EQ(page->first->type, IP_VIS_GROUP);
  EXPECT_FLOAT_EQ(page->first->child->next->lineWidth, 3);
  info = ipSelectUndo(select);
  ASSERT_NE(info, nullptr) << kvoErrorMessage();
  ipUndoInfoFree(info);
  EXPECT_EQ(write(), first);
}

TEST_F(ContentPage, OpacityThroughGroupsAndOneSharedStateWritten) {
  ASSERT_EQ(load("1 0 0 rg 10 10 20 20 re f 0 0 1 rg 100 10 20 20 re f 0 1 0 rg 200 10 20 20 re f"), 0);
  IPSelect* select = ipDocGetSelect(doc);
  ASSERT_EQ(ipSelectAdd(select, page, page->first, 1), 0);
  ASSERT_EQ(ipSelectAdd(select, page, page->first->next, 1), 0);
  ASSERT_EQ(ipSelectGroup(select, 0, nullptr), 0);
  EXPECT_FLOAT_EQ(ipSelectGetCommonOpacity(select, 0), 1);
  ASSERT_EQ(ipSelectSetOpacity(select, 0, 0.5f), 0) << kvoErrorMessage();
  IPVis* group = page->first;
  while (group && group->type != IP_VIS_GROUP) group = group->next;
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->type, IP_VIS_GROUP);
  for (IPVis* c = group->child; c; c = c->next) EXPECT_FLOAT_EQ(c->opacity, 0.5f);
  EXPECT_FLOAT_EQ(ipSelectGetCommonOpacity(select, 0), 0.5f);
  std::string out = write();
  // Both squares draw under the states set once before the first of them (the document's
  // default and the new opacity state), shared.
  size_t first = out.find(" gs");
  ASSERT_NE(first, std::string::npos) << out;
  size_t fill = out.find("\nf\n", first);
  ASSERT_NE(fill, std::string::npos) << out;
  EXPECT_EQ(out.find(" gs", fill), std::string::npos) << out;
  IPVis* a = group->child;
  IPVis* b = a->next;
  ASSERT_GE(a->extGTop, 0);
  IPDict* state = a->extGStates[a->extGTop];
  EXPECT_EQ(b->extGStates[b->extGTop], state);
  float ca = 0;
  ASSERT_TRUE(ipdm::number(ipdm::probe(state, "ca"), &ca));
  EXPECT_FLOAT_EQ(ca, 0.5f);
  EXPECT_NE(ipDictGetRef(state), 0u);  // an indirect object of the document
  // Written again, nothing new is made.
  EXPECT_EQ(write(), out);
  EXPECT_EQ(a->extGStates[a->extGTop], state);
  // Undone, the opacity is back to 1.
  IPUndoInfo* info = ipSelectUndo(select);
  ASSERT_NE(info, nullptr);
  ipUndoInfoFree(info);
  EXPECT_FLOAT_EQ(ipSelectGetCommonOpacity(select, 0), 1);
}

}  // namespace
