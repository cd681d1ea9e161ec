// Object transforms on objects read from content: what the writer then writes back, turned
// rectangles, text matrices and sizes, locked objects inside groups, and undo of the
// selection's moves, turns and fills.
#include "ipd/ipvisualtransform.h"

#include <cmath>
#include <string>

#include "contentfixture.h"
#include "ipd/ipcolor.h"
#include "ipd/ippagesvc.h"
#include "ipd/ippath.h"
#include "ipd/ipselect.h"

namespace {

using contenttest::ContentPage;

TEST_F(ContentPage, TransformedPathsAreWrittenWhereTheyWentTo) {
  ASSERT_EQ(load("10 20 30 40 re f"), 0);
  IPMatrix move{1, 0, 0, 1, 5, -5};
  ASSERT_EQ(ipVisTransform(page, page->first, 1, &move), 0);
  std::string out = write();
  EXPECT_NE(out.find("15 15 m"), std::string::npos) << out;
  EXPECT_NE(out.find("45 55 l"), std::string::npos) << out;
  EXPECT_NEAR(page->first->bbox.left, 15, 1e-3);
  // Turned by 90 degrees about the origin a rectangle stays one; by 30 degrees it has four
  // corners that are no longer axis-aligned.
  ASSERT_EQ(load("0 0 10 10 re f"), 0);
  IPMatrix turn;
  KVOPoint origin{0, 0};
  ipMatrixMakeRotationAboutPoint(&turn, &origin, M_PI / 6);
  ASSERT_EQ(ipVisTransform(page, page->first, 1, &turn), 0);
  int corners = 0;
  for (const IPPathNode* n = page->first->u.path.nodes; n; n = n->next)
    if (ipPathNodeKind(n) == IP_PATH_NODE_LINE || ipPathNodeKind(n) == IP_PATH_NODE_MOVE) corners++;
  EXPECT_EQ(corners, 4);
  out = write();
  EXPECT_NE(out.find("8.66"), std::string::npos) << out;  // (10, 0) turned: (8.66, 5)
}

TEST_F(ContentPage, LockedObjectsStayAndGroupsMoveTheRest) {
  ASSERT_EQ(load("q 0 0 100 100 re W n 10 10 5 5 re f 20 20 5 5 re f Q"), 0);
  IPVis* group = page->first;
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->type, IP_VIS_GROUP);
  IPVis* second = group->child->next->next;
  ASSERT_NE(second, nullptr);
  second->locked = 1;
  float before = second->bbox.left;
  float firstBefore = group->child->next->bbox.left;
  IPMatrix move{1, 0, 0, 1, 7, 0};
  ASSERT_EQ(ipVisTransform(page, group, 1, &move), 0);
  EXPECT_EQ(second->bbox.left, before);
  EXPECT_NEAR(group->child->next->bbox.left, firstBefore + 7, 1e-4);
}

TEST_F(ContentPage, SelectionEditsUndoToTheFirstState) {
  ASSERT_EQ(load("1 0 0 rg 10 10 20 20 re f 0 0 1 RG 50 50 m 80 80 l S"), 0);
  std::string first = write();
  IPSelect* select = ipDocGetSelect(doc);
  ASSERT_NE(select, nullptr);
  for (IPVis* v = page->first; v; v = v->next) ASSERT_EQ(ipSelectAdd(select, page, v, 1), 0);
  ASSERT_EQ(ipSelectMove(select, 36, 12, 0), 0);
  KVOPoint centre{306, 396};
  ASSERT_EQ(ipSelectRotate(select, &centre, M_PI, 0), 0);
  IPColour green;
  ipColourSetRGB(&green, 0, 1, 0);
  ASSERT_EQ(ipSelectUndoBegin(select, "colour"), 0);
  ASSERT_EQ(ipSelectSetPaintColour(select, &green, 0, 1, 0), 0);
  ASSERT_EQ(ipSelectUndoEnd(select), 0);
  EXPECT_EQ(ipSelectUndoCount(select), 3);
  std::string edited = write();
  EXPECT_NE(edited.find("0 1 0 rg"), std::string::npos) << edited;
  EXPECT_NE(edited.find("B*"), std::string::npos) << edited;  // the stroked line is filled too
  for (int i = 0; i < 3; i++) {
    IPUndoInfo* info = ipSelectUndo(select);
    ASSERT_NE(info, nullptr);
    ipUndoInfoFree(info);
  }
  EXPECT_EQ(ipSelectUndoCount(select), 0);
  EXPECT_EQ(write(), first);
}

}  // namespace

namespace {

TEST_F(ContentPage, QuarterTurnsAreExact) {
  // Turned by whole quarter turns, a text's matrix holds exact 0 and +-1 (no rounding residue)
  // and lands exactly where the turn about the centre puts it, so the written matrix is exact.
  struct Case {
    double degrees;
    float a, b, e, f;  // the text matrix after the turn: [a b -b a e f] (size 12 included)
    const char* written;
  } cases[] = {
      {90, 0, 12, 112, 100, "0 12 -12 0 112 100 Tm"},
      {180, -12, 0, 112, 112, "-12 0 0 -12 112 112 Tm"},
      {270, 0, -12, 100, 112, "0 -12 12 0 100 112 Tm"},
      {-90, 0, -12, 100, 112, "0 -12 12 0 100 112 Tm"},
      {450, 0, 12, 112, 100, "0 12 -12 0 112 100 Tm"},
  };
  const std::string fonts = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  for (const Case& c : cases) {
    ASSERT_EQ(load("BT /F1 12 Tf 1 0 0 1 100 100 Tm (Hi) Tj ET", fonts), 0);
    IPSelect* select = ipDocGetSelect(doc);
    ASSERT_EQ(ipSelectAdd(select, page, page->first, 1), 0);
    KVOPoint centre{106, 106};
    ASSERT_EQ(ipSelectRotate(select, &centre, c.degrees * M_PI / 180.0, 0), 0);
    const IPMatrix& m = page->first->u.text.matrix;
    EXPECT_EQ(m.a, c.a) << c.degrees;
    EXPECT_EQ(m.b, c.b) << c.degrees;
    EXPECT_EQ(m.c, -c.b) << c.degrees;
    EXPECT_EQ(m.d, c.a) << c.degrees;
    EXPECT_EQ(m.e, c.e) << c.degrees;
    EXPECT_EQ(m.f, c.f) << c.degrees;
    std::string out = write();
    EXPECT_NE(out.find(c.written), std::string::npos) << c.degrees << ": " << out;
    ipSelectClear(select);
  }
  // Other angles keep their ordinary sine and cosine.
  double s, co;
  kvoSinCos(M_PI / 6, &s, &co);
  EXPECT_DOUBLE_EQ(s, 0.5);
  EXPECT_DOUBLE_EQ(co, std::cos(M_PI / 6));
}

}  // namespace

namespace {

// The top-level objects' fill grey levels in list order (paths only), e.g. "0.1 0.2 0.3".
std::string order(IPVis* first) {
  std::string out;
  for (IPVis* v = first; v; v = v->next) {
    if (!out.empty()) out += " ";
    if (v->type == IP_VIS_GROUP) out += "(" + order(v->child) + ")";
    else if (ipVisIsClipPath(v)) out += "c";
    else if (ipVisIsNoPaintPath(v)) out += "n";
    else out += std::to_string(static_cast<int>(v->fill.c[0] * 10 + 0.5f));
  }
  return out;
}

TEST_F(ContentPage, BringForwardAndSendBackwardStepOverPaintedObjects) {
  ASSERT_EQ(load("0.1 g 0 0 9 9 re f 0.2 g 10 0 9 9 re f 0 0 1 1 re n 0.3 g 20 0 9 9 re f"), 0);
  std::string first = write();
  IPSelect* select = ipDocGetSelect(doc);
  IPVis* a = page->first;
  KVORect area{0, 0, 0, 0};
  ASSERT_EQ(ipSelectUndoBegin(select, "forward"), 0);
  ASSERT_EQ(ipVisBringForward(select, page, a, &area), 0);
  ASSERT_EQ(ipSelectUndoEnd(select), 0);
  EXPECT_EQ(order(page->first), "2 1 n 3");
  EXPECT_NEAR(area.right, 9, 1e-3);
  // The unpainted path is stepped over.
  ASSERT_EQ(ipVisBringForward(select, page, a, nullptr), 0);
  EXPECT_EQ(order(page->first), "2 n 3 1");
  EXPECT_EQ(page->last, a);
  // The last object at top level stays; backwards it passes the painted one before it.
  ASSERT_EQ(ipVisBringForward(select, page, a, nullptr), 0);
  EXPECT_EQ(order(page->first), "2 n 3 1");
  ASSERT_EQ(ipVisSendBackward(select, page, a, nullptr), 0);
  EXPECT_EQ(order(page->first), "2 n 1 3");
  ASSERT_EQ(ipVisSendBackward(select, page, a, nullptr), 0);
  EXPECT_EQ(order(page->first), "1 2 n 3");
  EXPECT_EQ(page->first, a);
  // Every move undoes to the first state.
  while (ipSelectUndoCount(select) > 0) {
    IPUndoInfo* info = ipSelectUndo(select);
    ASSERT_NE(info, nullptr);
    ipUndoInfoFree(info);
  }
  EXPECT_EQ(write(), first);
}

TEST_F(ContentPage, BringingForwardTheLastChildLeavesItsGroup) {
  ASSERT_EQ(load("q 0 0 50 50 re W n 0.1 g 0 0 9 9 re f 0.2 g 10 0 9 9 re f Q 0.3 g 20 0 9 9 re f"), 0);
  IPSelect* select = ipDocGetSelect(doc);
  IPVis* clipGroup = page->first;
  ASSERT_TRUE(ipVisIsClipGroup(clipGroup));
  EXPECT_EQ(order(page->first), "(c 1 2) 3");
  IPVis* last = ipGroupGetLastChild(clipGroup);
  ASSERT_EQ(ipVisBringForward(select, page, last, nullptr), 0);
  EXPECT_EQ(order(page->first), "(c 1) 2 3");
  EXPECT_EQ(ipVisGetParent(last), nullptr);
  // A clip path stands for its clip group; sending the first child back meets its group.
  ASSERT_EQ(ipVisBringForward(select, page, clipGroup->child, nullptr), 0);
  EXPECT_EQ(order(page->first), "2 (c 1) 3");
  IPVis* one = clipGroup->child->next;
  ASSERT_EQ(ipVisSendBackward(select, page, one, nullptr), 0);
  EXPECT_EQ(order(page->first), "2 1 (c) 3");
}

int hookCalls = 0;
int countingHook(IPPage*, IPVis*, const IPMatrix*, float lineScale) {
  hookCalls++;
  return lineScale == 1.0f ? 0 : 77;
}

TEST_F(ContentPage, TransformHooksReplaceTheBuiltInTransform) {
  ASSERT_EQ(load("0 0 10 10 re f"), 0);
  IPMatrix move{1, 0, 0, 1, 5, 5};
  hookCalls = 0;
  EXPECT_EQ(ipSetImageTransformHook(countingHook), nullptr);
  EXPECT_EQ(ipGetImageTransformHook(), &countingHook);
  // Paths are not images: the path moves as before.
  ASSERT_EQ(ipVisTransform(page, page->first, 2, &move), 0);
  EXPECT_NEAR(page->first->bbox.left, 5, 1e-3);
  EXPECT_EQ(hookCalls, 0);
  EXPECT_EQ(ipSetImageTransformHook(nullptr), &countingHook);
  EXPECT_EQ(ipGetPathTransformHook(), nullptr);
  EXPECT_EQ(ipSetGalleyTransformHook(countingHook), nullptr);
  IPVis* box = ipGroupCreate(page, IP_GROUP_GALLEY);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ipGroupTransform(page, box, 3, &move), 77);  // the hook's own result
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(ipSetGalleyTransformHook(nullptr), &countingHook);
}

TEST_F(ContentPage, PatternCellRecordOfThePage) {
  ASSERT_EQ(load(""), 0);
  IPPatternCell cell{{10, 1, 2, 20}, 0x42};
  ipPageSetPatternCell(&cell, page, 3);
  EXPECT_EQ(ipPageGetPatternFlag(page), 3);
  EXPECT_EQ(page->patternCell.flags, 0x42);
  EXPECT_EQ(page->patternCell.rect.right, 20);
  ipPageClearPatternCell(page);
  EXPECT_EQ(ipPageGetPatternFlag(page), 0);
  EXPECT_EQ(page->patternCell.flags, 0);
  EXPECT_EQ(ipPageGetPatternFlag(nullptr), 0);
}

}  // namespace
