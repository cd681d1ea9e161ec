// Simple page drawings and selection by point on the page-operation fixture: each shape lands
// at the end of the page's top-level list with its box, paint kind and colours by the paint
// rule, is recorded as one named undo step that takes it off again, and degenerate input adds
// nothing; a click selects the topmost object hit and toggles it, and a locked topmost object
// selects nothing.
#include <cstring>

#include "pageopsfixture.h"
#include "ipd/ipcolor.h"
#include "ipd/ipgstate.h"
#include "ipd/ippath.h"
#include "ipd/ipselect.h"
#include "ipd/ipshapes.h"

namespace {

using pageopstest::str;

// Draws shapes on a page, undoes them and selects objects by point, then checks the page's linked
// list and the selection object. That selection object also holds the undo steps, so drawing and
// clicking both meet in it. Shapes made with IP_SHAPE_KEEP are linked into the page and can be
// undone, while detached ones are only built. Outlines and white rectangles change the page
// without an undo step. KVORect stores top, left, bottom, right, so rectOf lets the tests give
// left, bottom, right, top instead.
KVORect rectOf(float l, float b, float r, float t) { return KVORect{t, l, b, r}; }

// Adds the document's selection object to the page fixture. The base SetUp has to run first
// because it provides the document that the selection is fetched from.
class Shapes : public pageopstest::PageOps {
 protected:
  IPSelect* sel = nullptr;
  void SetUp() override {
    PageOps::SetUp();
    sel = ipDocGetSelect(doc);
    ASSERT_NE(sel, nullptr);
  }
  // Follows the next links to the tail of the top-level list, which is where new shapes are
  // expected. Returns null for an empty page.
  IPVis* last() {
    IPVis* v = page->first;
    while (v && v->next) v = v->next;
    return v;
  }
};

TEST_F(Shapes, EachShapeIsAddedAtTheEndAsOneUndoStepThatTakesItOffAgain) {
  // An object that was there before shows that undo removes the new shapes and nothing else.
  IPVis* existing = rect(0, 0, 10, 10);
  IPGState style;
  ipvGStateReset(&style);
  // Kind 0 means no fill colour, so the style carries a stroke colour alone and every shape must
  // come out stroked.
  style.fill.kind = 0;
  ipColourFromRGB24(&style.stroke, 0xFF0000);
  style.lineWidth = 2;
  KVORect r = rectOf(100, 200, 300, 400);
  KVOPoint ends[2] = {{50, 60}, {150, 60}};
  KVOPoint poly[4] = {{10, 10}, {60, 10}, {60, 80}, {10, 10}};
  IPPolygonRequest request{};
  request.points = poly;
  request.count = 4;
  request.gstate = &style;
  request.add = IP_SHAPE_KEEP;
  // The shapes are drawn while this table is being initialised. Braced initialisers run in order,
  // so the page receives rectangle, ellipse, line and polygon in the order of the rows, which the
  // undo loop relies on.
  struct Case {
    const char* label;
    IPVis* made;
    KVORect box;  // within half the line width
  } cases[] = {
      {"add rectangle", ipPageAddRectangle(page, &r, &style, "add rectangle", IP_SHAPE_KEEP, nullptr, nullptr, 0),
       rectOf(100, 200, 300, 400)},
      {"add ellipse", ipPageAddEllipse(page, &r, &style, IP_SHAPE_KEEP, nullptr, nullptr, 0), rectOf(100, 200, 300, 400)},
      {"add line", ipPageAddLine(page, ends, &style, IP_SHAPE_KEEP, nullptr, nullptr, 0), rectOf(50, 60, 150, 60)},
      {"add polygon", ipPageAddPolygon(page, &request), rectOf(10, 10, 60, 80)},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.made, nullptr) << c.label << ": " << kvoErrorMessage();
    EXPECT_EQ(c.made->type, IP_VIS_PATH) << c.label;
    EXPECT_EQ(c.made->paint, IP_PATH_STROKE) << c.label << ": a stroke colour alone strokes";
    EXPECT_EQ(c.made->stroke.kind, style.stroke.kind) << c.label;
    EXPECT_FLOAT_EQ(c.made->lineWidth, 2) << c.label;
    // The stored box may have its edges swapped, so it is put in order before the sides are
    // compared.
    KVORect b = ipRectNormalised(c.made->bbox);
    // A line width of 2 can push each edge out by 1; the extra 0.01 absorbs rounding.
    EXPECT_NEAR(b.left, c.box.left, 1.01) << c.label << " " << str(b);
    EXPECT_NEAR(b.right, c.box.right, 1.01) << c.label << " " << str(b);
    EXPECT_NEAR(b.bottom, c.box.bottom, 1.01) << c.label << " " << str(b);
    EXPECT_NEAR(b.top, c.box.top, 1.01) << c.label << " " << str(b);
  }
  // One existing object and four shapes.
  EXPECT_EQ(ipVisCountList(page->first), 5);
  EXPECT_EQ(last(), cases[3].made);
  EXPECT_GT(page->editCount, 0);
  // Undone newest first: each step takes exactly its own shape off.
  for (int i = 3; i >= 0; i--) {
    // The label has to be read before the undo, which takes this step off the stack. With i at 3
    // the polygon goes and 1 + 3 objects remain; with i at 0 only the existing one is left.
    EXPECT_STREQ(ipSelectUndoGetTopLabel(sel), cases[i].label);
    // Undo hands back a record that the caller must free.
    ipUndoInfoFree(ipSelectUndo(sel));
    EXPECT_EQ(ipVisCountList(page->first), 1 + i) << cases[i].label;
  }
  EXPECT_EQ(page->first, existing);
}

TEST_F(Shapes, PaintRuleAndNothingForDegenerateInput) {
  IPColour red{}, blue{};
  ipColourFromRGB24(&red, 0xFF0000);
  ipColourFromRGB24(&blue, 0x0000FF);
  KVORect r = rectOf(0, 0, 50, 50);
  struct Case {
    const char* what;
    const IPColour* stroke;
    const IPColour* fill;
    int paint;
  } cases[] = {
      {"fill and stroke", &red, &blue, IP_PATH_EOFILL_STROKE},
      {"fill only", nullptr, &blue, IP_PATH_EOFILL},
      {"stroke only", &red, nullptr, IP_PATH_STROKE},
      {"no colour: filled black", nullptr, nullptr, IP_PATH_EOFILL},
  };
  for (const Case& c : cases) {
    // No style is passed here, so the two colour pointers alone decide the paint kind.
    IPVis* v = ipPageAddRectangle(page, &r, nullptr, nullptr, IP_SHAPE_DETACHED, c.stroke, c.fill, 1);
    ASSERT_NE(v, nullptr) << c.what;
    EXPECT_EQ(v->paint, c.paint) << c.what;
    EXPECT_FALSE(ipVisIsLinked(page, v)) << c.what << ": a detached shape stays off the page";
  }
  EXPECT_EQ(page->first, nullptr);
  // Detached shapes leave no undo step either.
  EXPECT_EQ(ipSelectUndoCount(sel), 0);
  // A line is always stroked, black without a colour.
  KVOPoint ends[2] = {{0, 0}, {10, 10}};
  // The blue fill is passed on purpose: a line must ignore it and stay stroke only.
  IPVis* line = ipPageAddLine(page, ends, nullptr, IP_SHAPE_DETACHED, nullptr, &blue, 1);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->paint, IP_PATH_STROKE);
  // The ends differ by only 0.0002, which counts as the same point, so no line is made.
  KVOPoint same[2] = {{5, 5}, {5.0002f, 5}};
  // Bottom and top are both 10, giving a box without height that neither the rectangle nor the
  // ellipse accepts.
  KVORect flat = rectOf(0, 10, 50, 10);
  KVOPoint one[1] = {{1, 1}};
  IPPolygonRequest request{};
  request.points = one;
  request.count = 1;
  EXPECT_EQ(ipPageAddLine(page, same, nullptr, IP_SHAPE_KEEP, nullptr, nullptr, 1), nullptr);
  EXPECT_EQ(ipPageAddRectangle(page, &flat, nullptr, "add rectangle", IP_SHAPE_KEEP, nullptr, nullptr, 1), nullptr);
  EXPECT_EQ(ipPageAddEllipse(page, &flat, nullptr, IP_SHAPE_KEEP, nullptr, nullptr, 1), nullptr);
  EXPECT_EQ(ipPageAddPolygon(page, &request), nullptr);
  EXPECT_EQ(page->first, nullptr);
}

TEST_F(Shapes, ClickSelectsTheTopmostHitTogglesItAndSkipsLockedObjects) {
  // Later objects lie on top, so the order of these calls decides which one a click in the overlap
  // hits.
  IPVis* below = rect(0, 0, 100, 100);
  IPVis* above = rect(50, 50, 150, 150);
  IPVis* apart = rect(300, 300, 400, 400);
  // The point 75,75 lies in both of the first two boxes, 25,25 only in the lower one, and 250,250
  // in none.
  KVOPoint overlap{75, 75}, belowOnly{25, 25}, nothing{250, 250}, onApart{350, 350};
  // Starting at -1 shows that the call writes the flag even when nothing was taken out of the
  // selection.
  int removed = -1;
  ASSERT_EQ(ipSelectAtPoint(sel, 0, &overlap, &removed, 1), 0) << kvoErrorMessage();
  EXPECT_EQ(ipSelectGetCount(sel), 1);
  EXPECT_TRUE(ipSelectIsSelected(sel, above));
  EXPECT_EQ(removed, 0);
  ASSERT_EQ(ipSelectAtPoint(sel, 0, &belowOnly, &removed, 1), 0);
  EXPECT_TRUE(ipSelectIsSelected(sel, below));
  // A click adds to the selection rather than replacing it, so both objects are now selected.
  EXPECT_EQ(ipSelectGetCount(sel), 2);
  // A second click on a selected object takes it out again.
  ASSERT_EQ(ipSelectAtPoint(sel, 0, &overlap, &removed, 1), 0);
  EXPECT_FALSE(ipSelectIsSelected(sel, above));
  EXPECT_EQ(removed, 1);
  ASSERT_EQ(ipSelectAtPoint(sel, 0, &nothing, &removed, 1), 0);
  // Clicking on empty page is no error and does not clear the selection; the lower object stays
  // selected.
  EXPECT_EQ(ipSelectGetCount(sel), 1);
  // No other object lies under this point, so the click has nothing to fall back on. It still
  // returns 0.
  apart->locked = 1;
  ASSERT_EQ(ipSelectAtPoint(sel, 0, &onApart, &removed, 1), 0);
  EXPECT_FALSE(ipSelectIsSelected(sel, apart));
}

}  // namespace

TEST_F(Shapes, DragOutlinesLineChainsAndWhiteRectangles) {
  KVOPoint first[3] = {{0, 0}, {10, 10}, {20, 0}};
  KVORect box{};
  IPVis* a = ipPagePreviewPolyline(page, first, 3, &box, nullptr, nullptr);
  ASSERT_NE(a, nullptr);
  // Unlike a detached shape, the outline is linked into the page while it is shown.
  EXPECT_EQ(last(), a);
  EXPECT_EQ(a->paint, IP_PATH_STROKE);
  EXPECT_NEAR(box.right, 20, 1);
  KVOPoint second[2] = {{0, 0}, {30, 30}};
  // Passing the previous outline makes the call replace it, so a must not be used after this.
  IPVis* b = ipPagePreviewPolyline(page, second, 2, nullptr, a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(page->first, b);  // the previous outline is gone
  EXPECT_EQ(b->next, nullptr);
  // One point is too few for an outline, yet the previous one is removed all the same. A failed
  // call therefore leaves the page empty, and b is no longer valid.
  EXPECT_EQ(ipPagePreviewPolyline(page, second, 1, nullptr, b, nullptr), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_INVALID_DATA);
  EXPECT_EQ(page->first, nullptr);

  KVOPoint seg1[2] = {{0, 0}, {5, 0}}, seg2[2] = {{5, 0}, {5, 5}};
  // A null predecessor starts a new chain; the second call hangs its line behind the first,
  // linking both ways.
  IPVis* l1 = ipPageMakeLineAfter(page, nullptr, seg1, nullptr, nullptr);
  IPVis* l2 = ipPageMakeLineAfter(page, l1, seg2, nullptr, nullptr);
  ASSERT_TRUE(l1 && l2);
  EXPECT_EQ(l1->next, l2);
  EXPECT_EQ(l2->prev, l1);
  // Without a style the width falls back to 1.
  EXPECT_FLOAT_EQ(l2->lineWidth, 1.0f);
  EXPECT_EQ(page->first, nullptr);  // the chain stays off the page

  KVORect r = rectOf(10, 10, 40, 20), flat = rectOf(0, 5, 10, 5);
  // A rectangle without height is skipped quietly: the result is 0, as for success, so callers
  // cannot tell from it whether anything was added.
  EXPECT_EQ(ipPageAddWhiteRect(page, &flat), 0);
  EXPECT_EQ(page->first, nullptr);
  EXPECT_EQ(ipPageAddWhiteRect(page, &r), 0);
  IPVis* white = last();
  ASSERT_NE(white, nullptr);
  EXPECT_EQ(white->paint, IP_PATH_EOFILL);
  EXPECT_FLOAT_EQ(white->fill.c[0], 1);
  // Width 0 goes with a fill-only paint kind, so the white area gets no visible edge.
  EXPECT_FLOAT_EQ(white->lineWidth, 0);
  // None of the outlines, chains or white rectangles above may show up as something the user can
  // undo.
  EXPECT_EQ(ipSelectUndoCount(sel), 0);
}
