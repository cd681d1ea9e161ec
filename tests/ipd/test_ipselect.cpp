// Selection and undo over hand-built display lists on a real one-page document: exact path
// geometry against rectangles and points, rectangle selection with promotion and toggling,
// deletion as one undo step and its undo, steps, suspension, forgetting a freed page, scaling
// and page resizing with content; and on a corpus file: resizing checked with pdfinfo after a
// save, and extraction of a page checked with qpdf, pdfinfo and pdftotext.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pageopsfixture.h"
#include "global/kvoMalloc.h"
#include "ipd/ipdocextract.h"
#include "ipd/ipguides.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipselect.h"
#include "ipd/iptlgalley.h"
#include "ipd/ipserialise.h"
#include "ipd/ipundo.h"
#include "ipd/ipvisual.h"
#include "ipd/ipselectedit.h"
#include "ipd/ipselectquery.h"
#include "ipd/ipselectpieces.h"
#include "ipd/ipfarray.h"
#include "ipd/ippath.h"
#include "ipd/iputils.h"

using dmtest::DocTest;

namespace {

using pageopstest::str;

KVORect rectOf(float l, float b, float r, float t) { return KVORect{t, l, b, r}; }

class Select : public pageopstest::PageOps {
 protected:
  IPSelect* sel = nullptr;
  void SetUp() override {
    PageOps::SetUp();
    sel = ipDocGetSelect(doc);
    ASSERT_NE(sel, nullptr);
  }
  IPVis* path(std::vector<KVOPoint> pts, uint8_t paint, float width = 0, IPVis* group = nullptr) {
    IPVis* v = ipPathCreate(page, 1, pts.data(), static_cast<int32_t>(pts.size()), paint);
    v->lineWidth = width;
    ipVisUpdateBounds(nullptr, v);
    place(v, group);
    return v;
  }
  IPVis* square(float l, float b, float r, float t, IPVis* group = nullptr) {
    return path({{l, b}, {r, b}, {r, t}, {l, t}, {l, b}}, IP_PAINT_FILL, 0, group);
  }
  IPVis* group(uint8_t kind, KVORect bbox) {
    IPVis* g = PageOps::group(kind);
    g->bbox = bbox;
    return g;
  }
};

// ---- exact path geometry ----

TEST_F(Select, PathGeometryAgainstRectanglesAndPoints) {
  IPVis* diagonal = path({{0, 0}, {100, 100}}, IP_PAINT_STROKE);
  IPVis* triangle = path({{0, 0}, {100, 0}, {0, 100}}, IP_PAINT_FILL);
  IPVis* outline = path({{0, 0}, {100, 0}, {0, 100}, {0, 0}}, IP_PAINT_STROKE);
  IPVis* thick = path({{0, 0}, {100, 0}}, IP_PAINT_STROKE, 10);
  // A square drawn twice round: winding number 2 inside, two crossings.
  IPVis* twice = path({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}, IP_PAINT_FILL);
  IPVis* twiceEO = path({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}, IP_PAINT_FILL);
  twiceEO->evenOdd = 1;
  IPVis* text = box(IP_VIS_TEXT, 0, 0, 100, 100);

  struct RectCase {
    const char* what;
    IPVis* vis;
    KVORect rect;
    int meets;
  } rects[] = {
      {"diagonal: rectangle in its box, off its segment", diagonal, rectOf(60, 0, 90, 30), 0},
      {"diagonal: rectangle across its segment", diagonal, rectOf(40, 40, 60, 60), 1},
      {"diagonal: rectangle given upside down", diagonal, rectOf(60, 60, 40, 40), 1},
      {"filled triangle: rectangle inside the fill, no edge", triangle, rectOf(10, 10, 20, 20), 1},
      {"filled triangle: rectangle beyond the hypotenuse", triangle, rectOf(70, 70, 90, 90), 0},
      {"stroked triangle: rectangle inside, no edge", outline, rectOf(10, 10, 20, 20), 0},
      {"thick line: within half its width", thick, rectOf(40, 3, 60, 8), 1},
      {"thick line: beyond half its width", thick, rectOf(40, 6, 60, 8), 0},
      {"text: by its box", text, rectOf(70, 70, 90, 90), 1},
  };
  for (const RectCase& c : rects) {
    EXPECT_EQ(ipVisHitRect(c.vis, &c.rect), c.meets) << c.what;
    EXPECT_EQ(ipPageObjectMeetsRect(c.vis, &c.rect), c.meets) << c.what;
  }
  // The fault the geometry mends: the diagonal's box does meet the first rectangle.
  KVORect off = rectOf(60, 0, 90, 30);
  EXPECT_TRUE(kvoRectsIntersect(&diagonal->bbox, &off));

  struct PointCase {
    const char* what;
    IPVis* vis;
    KVOPoint p;
    float tolerance;
    int hit;
  } points[] = {
      {"filled triangle: inside", triangle, {20, 20}, 0, 1},
      {"filled triangle: in its box, outside the fill", triangle, {80, 80}, 0, 0},
      {"filled triangle: just outside, within the tolerance", triangle, {-1, 50}, 2, 1},
      {"stroked triangle: inside, far from the edges", outline, {20, 20}, 2, 0},
      {"diagonal: within the tolerance", diagonal, {50, 51}, 2, 1},
      {"diagonal: beyond the tolerance", diagonal, {50, 60}, 2, 0},
      {"diagonal: past its end", diagonal, {103, 103}, 2, 0},
      {"thick line: inside the stroke", thick, {50, 4}, 0, 1},
      {"square drawn twice: nonzero fills it", twice, {5, 5}, 0, 1},
      {"square drawn twice: even-odd leaves it empty", twiceEO, {5, 5}, 0, 0},
      {"text: by its box grown by the tolerance", text, {101, 50}, 2, 1},
  };
  for (const PointCase& c : points) EXPECT_EQ(ipVisHitPointTol(c.vis, &c.p, c.tolerance), c.hit) << c.what;
}

TEST_F(Select, PageHitTestFollowsTheGeometry) {
  IPVis* under = box(IP_VIS_TEXT, 50, 50, 95, 95);
  IPVis* triangle = path({{0, 0}, {100, 0}, {0, 100}}, IP_PAINT_FILL);
  IPVis* line = path({{200, 200}, {300, 300}}, IP_PAINT_STROKE);
  // In the triangle's box but outside its fill the text drawn before it is the one hit.
  EXPECT_EQ(ipPageHitTest(page, 80, 80, 0), under);
  EXPECT_EQ(ipPageHitTest(page, 20, 20, 0), triangle);
  EXPECT_EQ(ipPageHitTest(page, 280, 220, 1), nullptr);
  EXPECT_EQ(ipPageHitTest(page, 250, 250, 1), line);
}

// ---- selection ----

// What a selection holds, for the ribbon's context category: groups are looked into, a text
// box counts whole, clipping paths and paths that paint nothing are no other content.
TEST_F(Select, ContentKindsOfTheSelection) {
  IPVis* image = box(IP_VIS_IMAGE, 0, 0, 10, 10);
  IPVis* galley = group(IP_GROUP_GALLEY, rectOf(20, 20, 40, 40));
  box(IP_VIS_TEXT, 20, 20, 40, 40, galley);
  IPVis* drawing = square(50, 50, 60, 60);
  IPVis* helpers = group(IP_GROUP_SELECT, rectOf(70, 70, 90, 90));
  path({{70, 70}, {90, 70}, {90, 90}}, IP_PATH_NO_PAINT, 0, helpers);
  box(IP_VIS_IMAGE, 70, 70, 90, 90, helpers);
  struct Case {
    const char* what;
    std::vector<IPVis*> objects;
    int only, hasImage, hasTextBox;
  } cases[] = {
      {"image and text box", {image, galley}, 1, 1, 1},
      {"text box alone (its text is not other content)", {galley}, 1, 0, 1},
      {"group of an image and a path that paints nothing", {helpers}, 1, 1, 0},
      {"a drawing", {drawing}, 0, 0, 0},
      {"a drawing and an image", {drawing, image}, 0, 1, 0},
  };
  for (const Case& c : cases) {
    ipSelectClear(sel);
    for (IPVis* v : c.objects) ASSERT_EQ(ipSelectAddRaw(sel, page, v), 0) << c.what;
    int hasImage = -1, hasTextBox = -1;
    EXPECT_EQ(ipSelectGetContentKinds(sel, &hasImage, &hasTextBox), c.only) << c.what;
    EXPECT_EQ(hasImage, c.hasImage) << c.what;
    EXPECT_EQ(hasTextBox, c.hasTextBox) << c.what;
  }
}

TEST_F(Select, RectangleSelectionTogglesPromotesAndSkips) {
  IPVis* a = square(10, 10, 20, 20);
  IPVis* diagonal = path({{0, 0}, {100, 100}}, IP_PAINT_STROKE);
  IPVis* locked = square(12, 12, 14, 14);
  locked->locked = 1;
  IPVis* g = group(IP_GROUP_SELECT, rectOf(5, 5, 8, 8));
  IPVis* inner = square(5, 5, 8, 8, g);
  IPVis* clip = group(IP_GROUP_CLIP, rectOf(0, 0, 50, 50));
  IPVis* clipPath = path({{0, 0}, {50, 0}, {50, 50}, {0, 50}}, IP_PAINT_NONE, 0, clip);
  clipPath->clip = 1;
  IPVis* clipped = box(IP_VIS_TEXT, 15, 2, 22, 4, clip);
  IPVis* far = square(400, 400, 410, 410);
  // Text reaching into the rectangle whose own clip path lies outside it is not touched.
  IPVis* clippedAway = box(IP_VIS_TEXT, 20, 20, 40, 30);
  clippedAway->clipPath = square(30, 20, 40, 30);
  ipPageRemoveVisObject(page, clippedAway->clipPath);

  KVORect r = rectOf(0, 0, 25, 25);
  ASSERT_EQ(ipSelectRect(sel, 0, &r), 0) << kvoErrorMessage();
  // Clip groups are entered, the Select group is taken whole, locked objects are refused.
  for (IPVis* v : {a, diagonal, g, clipPath, clipped}) EXPECT_TRUE(ipSelectIsSelected(sel, v));
  EXPECT_TRUE(ipSelectIsSelected(sel, inner));  // through its selected group
  EXPECT_FALSE(ipSelectIsSelected(sel, locked));
  EXPECT_FALSE(ipSelectIsSelected(sel, far));
  EXPECT_FALSE(ipSelectIsSelected(sel, clippedAway));
  EXPECT_FALSE(ipSelectIsSelected(sel, clip));
  EXPECT_EQ(ipSelectGetCount(sel), 5);
  EXPECT_EQ(ipSelectGetPage(sel), 0);

  // The same rectangle again toggles them off; a rectangle that only meets the diagonal's box
  // selects nothing.
  ASSERT_EQ(ipSelectRect(sel, 0, &r), 0);
  EXPECT_EQ(ipSelectGetCount(sel), 0);
  KVORect off = rectOf(60, 5, 90, 30);
  ASSERT_EQ(ipSelectRect(sel, 0, &off), 0);
  EXPECT_EQ(ipSelectGetCount(sel), 0);

  // Adding a group's child promotes it to the group, once.
  ASSERT_EQ(ipSelectAdd(sel, page, inner, 0), 0);
  ASSERT_EQ(ipSelectAdd(sel, page, g, 0), 0);
  EXPECT_EQ(ipSelectGetCount(sel), 1);
  EXPECT_TRUE(ipSelectIsSelected(sel, g));
  ipSelectClear(sel);
  EXPECT_EQ(ipSelectGetCount(sel), 0);
  EXPECT_EQ(ipSelectRect(sel, 5, &r), KVO_ERR_RANGE);  // no such page
}

TEST_F(Select, RectangleSelectionEnclosesInItsSecondMode) {
  IPVis* inside = square(10, 10, 20, 20);
  IPVis* across = square(20, 20, 40, 40);
  IPVis* diagonal = path({{0, 0}, {100, 100}}, IP_PAINT_STROKE);
  KVORect r = rectOf(0, 0, 25, 25);
  ipSetRectSelectMode(1);
  ASSERT_EQ(ipSelectRect(sel, 0, &r), 0) << kvoErrorMessage();
  ipSetRectSelectMode(0);
  EXPECT_TRUE(ipSelectIsSelected(sel, inside));
  EXPECT_FALSE(ipSelectIsSelected(sel, across));
  EXPECT_FALSE(ipSelectIsSelected(sel, diagonal));
  EXPECT_EQ(ipSelectGetCount(sel), 1);
  // Back in the touch mode the same band takes the objects reaching into it too.
  ipSelectClear(sel);
  ASSERT_EQ(ipSelectRect(sel, 0, &r), 0);
  EXPECT_EQ(ipSelectGetCount(sel), 3);
  // The mode is the calling thread's own.
  ipSetRectSelectMode(1);
  int other = -1;
  std::thread([&other] { other = ipGetRectSelectMode(); }).join();
  ipSetRectSelectMode(0);
  EXPECT_EQ(other, 0);
}

TEST_F(Select, ObjectsInRectsTakeWhatLiesInsideWithinOneUnit) {
  IPVis* inside = square(10, 10, 20, 20);
  IPVis* over = square(10, 10, 30, 20);          // 10 units out on the right
  IPVis* edge = square(10, 10, 20.5f, 20);       // half a unit out
  IPVis* textUp = box(IP_VIS_TEXT, 40, 15, 90, 20.5f);   // text half a unit above, wider
  IPVis* textBoth = box(IP_VIS_TEXT, 40, 8.5f, 60, 21.5f);  // out at both ends
  // A group whose first member lies inside but whose second reaches far out is not taken
  // (deleting it would remove what lies outside); one wholly inside is.
  IPVis* wide = group(IP_GROUP_SELECT, rectOf(1, 1, 300, 19));
  square(1, 1, 5, 5, wide);
  square(200, 1, 300, 19, wide);
  IPVis* small = group(IP_GROUP_SELECT, rectOf(1, 1, 9, 9));
  square(1, 1, 5, 5, small);
  square(6, 6, 9, 9, small);
  KVORect rects[2] = {rectOf(0, 0, 20, 20), rectOf(35, 10, 60, 20)};
  ASSERT_EQ(ipSelectRects(0, sel, rects, 2), 0);
  EXPECT_FALSE(ipSelectIsSelected(sel, wide));
  EXPECT_TRUE(ipSelectIsSelected(sel, small));
  EXPECT_TRUE(ipSelectIsSelected(sel, inside));
  EXPECT_FALSE(ipSelectIsSelected(sel, over));
  EXPECT_TRUE(ipSelectIsSelected(sel, edge));
  EXPECT_TRUE(ipSelectIsSelected(sel, textUp));
  EXPECT_FALSE(ipSelectIsSelected(sel, textBoth));
}

// ---- deletion and the undo stack ----

TEST_F(Select, DeleteAsStepAndUndoPutsObjectsBack) {
  IPVis* a = square(0, 0, 10, 10);
  IPVis* b = square(20, 0, 30, 10);
  IPVis* g = group(IP_GROUP_CLIP, rectOf(0, 0, 100, 100));
  IPVis* c1 = square(40, 0, 50, 10, g);
  IPVis* c2 = square(60, 0, 70, 10, g);
  IPVis* d = square(80, 0, 90, 10);
  const std::vector<IPVis*> before = order();
  ASSERT_EQ(page->last, d);

  // Two neighbours, a group's first child and the page's last object, as one step.
  for (IPVis* v : {a, b, c1, d}) ASSERT_EQ(ipSelectAdd(sel, page, v, 1), 0);
  KVORect area;
  ASSERT_EQ(ipSelectDelete(sel, 0, "delete", &area), 0) << kvoErrorMessage();
  EXPECT_EQ(str(area), "0 0 90 10");
  EXPECT_EQ(order(), (std::vector<IPVis*>{g, c2}));
  EXPECT_EQ(page->last, c2);
  EXPECT_EQ(ipSelectGetCount(sel), 0);
  EXPECT_EQ(ipSelectUndoCount(sel), 1);
  EXPECT_STREQ(ipSelectUndoGetTopLabel(sel), "delete");

  int32_t changes = sel->undoChangeCount;
  IPUndoInfo* info = ipSelectUndo(sel);
  ASSERT_NE(info, nullptr) << kvoErrorMessage();
  EXPECT_EQ(str(info->repaint), "0 0 90 10");
  EXPECT_EQ(info->page, 0);
  ipUndoInfoFree(info);
  EXPECT_EQ(order(), before);
  EXPECT_EQ(page->last, d);
  EXPECT_EQ(g->child, c1);
  EXPECT_EQ(c1->parent, g);
  EXPECT_EQ(ipSelectUndoCount(sel), 0);
  EXPECT_GT(sel->undoChangeCount, changes);
  // Nothing left: null with no error.
  EXPECT_EQ(ipSelectUndo(sel), nullptr);
  EXPECT_EQ(kvoErrorCode(), 0);
  // Undo selects the deleted objects again; with nothing selected there is no step at all.
  EXPECT_EQ(ipSelectGetCount(sel), 4);
  ipSelectClear(sel);
  ASSERT_EQ(ipSelectDelete(sel, 0, "delete", nullptr), 0);
  EXPECT_EQ(ipSelectUndoCount(sel), 0);
}

TEST_F(Select, PageDeletionsRecordWhatUndoNeeds) {
  IPVis* a = square(0, 0, 10, 10);
  IPVis* b = square(20, 0, 30, 10);
  IPVis* c = square(40, 0, 50, 10);
  ASSERT_EQ(ipPageDeleteObject(page, b), 0);
  EXPECT_STREQ(ipSelectUndoGetTopLabel(sel), "Delete");
  IPUndoEntry* e = ipSelectUndoPeek(sel);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, IP_UNDO_DELETE);
  EXPECT_EQ(e->object, b);
  EXPECT_EQ(e->previous, a);
  EXPECT_EQ(e->next, c);
  EXPECT_EQ(e->pageRecord, page);
  EXPECT_EQ(order(), (std::vector<IPVis*>{a, c}));

  int32_t edits = page->editCount;
  ASSERT_EQ(ipPageDeleteObjectUndoable(page, c), 0);
  e = ipSelectUndoPeek(sel);
  EXPECT_EQ(e->type, IP_TLUNDO_DELETE_OBJECT);
  EXPECT_EQ(e->previous, a);
  EXPECT_EQ(page->last, a);
  EXPECT_EQ(page->editCount, edits);  // unlinked, not marked changed
  EXPECT_EQ(ipSelectUndoCount(sel), 2);

  // Each undone in turn, last first.
  ipUndoInfoFree(ipSelectUndo(sel));
  EXPECT_EQ(order(), (std::vector<IPVis*>{a, c}));
  EXPECT_EQ(page->last, c);
  ipUndoInfoFree(ipSelectUndo(sel));
  EXPECT_EQ(order(), (std::vector<IPVis*>{a, b, c}));
  EXPECT_EQ(ipSelectUndoCount(sel), 0);

  // A record saved for an object that stays in its list (a character whose clip is taken off)
  // does not link it twice when undone.
  ASSERT_EQ(ipSelectUndoSaveChar(sel, b, 0, nullptr, 0, nullptr), 0);
  ipUndoInfoFree(ipSelectUndo(sel));
  EXPECT_EQ(order(), (std::vector<IPVis*>{a, b, c}));
  EXPECT_EQ(b->next, c);
}

TEST_F(Select, StepsNestAndEmptyStepsLeaveNoTrace) {
  IPVis* a = square(0, 0, 10, 10);
  IPVis* b = square(20, 0, 30, 10);
  // An empty step: 26 and the stack as it was.
  ASSERT_EQ(ipSelectUndoBegin(sel, "nothing"), 0);
  EXPECT_EQ(ipSelectUndoEnd(sel), KVO_ERR_NOT_AVAILABLE);
  EXPECT_EQ(sel->undoTop, 0);
  EXPECT_EQ(sel->stepLevel, 0);
  // Ending with nothing on the stack at all.
  EXPECT_EQ(ipSelectUndoEnd(sel), KVO_ERR_NOT_AVAILABLE);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_STACK_UNDERFLOW);
  kvoClearError();

  // Two nested steps, each with an entry, count and undo as one.
  ASSERT_EQ(ipSelectUndoBegin(sel, "outer"), 0);
  ASSERT_EQ(ipPageDeleteObject(page, a), 0);
  ASSERT_EQ(ipSelectUndoBegin(sel, "inner"), 0);
  ASSERT_EQ(ipPageDeleteObject(page, b), 0);
  ASSERT_EQ(ipSelectUndoEnd(sel), 0);
  EXPECT_STREQ(ipSelectUndoGetTopLabel(sel), "inner");
  ASSERT_EQ(ipSelectUndoEnd(sel), 0);
  EXPECT_STREQ(ipSelectUndoGetTopLabel(sel), "outer");
  EXPECT_EQ(ipSelectUndoCount(sel), 1);
  EXPECT_EQ(page->first, nullptr);
  ipUndoInfoFree(ipSelectUndo(sel));
  EXPECT_EQ(order(), (std::vector<IPVis*>{a, b}));
  EXPECT_EQ(sel->undoTop, 0);

  // Labels keep at most 39 bytes, never half a character.
  std::string fifty(50, 'x');
  ASSERT_EQ(ipSelectUndoBegin(sel, fifty.c_str()), 0);
  EXPECT_EQ(std::string(ipSelectUndoGetTopLabel(sel)), fifty.substr(0, 39));
  std::string accented = std::string(38, 'y') + "\xC3\xA9z";  // the 39th byte starts a character
  ASSERT_EQ(ipSelectUndoBegin(sel, accented.c_str()), 0);
  EXPECT_EQ(std::string(ipSelectUndoGetTopLabel(sel)), std::string(38, 'y'));
  // A begin mark alone on top (a step left open) is dropped by undo.
  ipUndoInfoFree(ipSelectUndo(sel));
  ipUndoInfoFree(ipSelectUndo(sel));
  EXPECT_EQ(sel->undoTop, 0);
}

TEST_F(Select, RollbackDropsTheLatestStepWithoutUndoingIt) {
  IPVis* a = square(0, 0, 10, 10);
  IPVis* b = square(20, 0, 30, 10);
  IPVis* c = square(40, 0, 50, 10);
  // A plain entry below; then an open outer step holding an entry and a closed inner step.
  ASSERT_EQ(ipPageDeleteObject(page, a), 0);
  ASSERT_EQ(ipSelectUndoBegin(sel, "outer"), 0);
  ASSERT_EQ(ipPageDeleteObject(page, b), 0);
  int32_t pages[] = {0};
  ASSERT_EQ(ipSelectUndoSaveRotatePage(sel, pages, 1), 0);  // its heap page list must not leak
  ASSERT_EQ(ipSelectUndoBegin(sel, "inner"), 0);
  ASSERT_EQ(ipPageDeleteObject(page, c), 0);
  ASSERT_EQ(ipSelectUndoEnd(sel), 0);
  ASSERT_EQ(sel->undoTop, 7);
  ASSERT_EQ(sel->stepLevel, 1);

  // The closed inner step goes with both marks; nothing comes back.
  ipSelectUndoRollback(sel);
  EXPECT_EQ(sel->undoTop, 4);
  EXPECT_EQ(sel->stepLevel, 1);
  // The open outer step: its entries and begin mark; the level returns to the mark's.
  ipSelectUndoRollback(sel);
  EXPECT_EQ(sel->undoTop, 1);
  EXPECT_EQ(sel->stepLevel, 0);
  EXPECT_EQ(page->first, nullptr);
  // Suspended: nothing. Without any mark: the top entry alone.
  ipSelectUndoSuspend(sel, 1);
  ipSelectUndoRollback(sel);
  EXPECT_EQ(sel->undoTop, 1);
  ipSelectUndoSuspend(sel, 0);
  ipSelectUndoRollback(sel);
  EXPECT_EQ(sel->undoTop, 0);
  ipSelectUndoRollback(sel);  // empty stack
  EXPECT_EQ(sel->undoTop, 0);
  EXPECT_EQ(page->first, nullptr);
  // The arena space comes back: a new step undoes normally.
  IPVis* d = square(60, 0, 70, 10);
  ASSERT_EQ(ipSelectUndoBegin(sel, "again"), 0);
  ASSERT_EQ(ipPageDeleteObject(page, d), 0);
  ASSERT_EQ(ipSelectUndoEnd(sel), 0);
  ipUndoInfoFree(ipSelectUndo(sel));
  EXPECT_EQ(order(), (std::vector<IPVis*>{d}));
}

// A scaled object that later becomes pieces of itself (a text exploded into its chars when its
// page is made editable) hands its entry to each piece: the copies are made after the step
// opened above them, so when that step closes empty and gives its mark back, the copies must
// stay (they went with it, and the next entries took their space).
TEST_F(Select, CopiesForAnObjectsPiecesOutliveAnEmptyStepAboveThem) {
  using Slots = std::vector<std::pair<int, IPVis*>>;
  IPVis* word = square(0, 0, 30, 10);
  IPVis* a = square(0, 0, 10, 10);
  IPVis* b = square(10, 0, 20, 10);
  IPVis* c = square(20, 0, 30, 10);
  IPVis* other = square(40, 0, 50, 10);
  // A step of count entries of the type about the object.
  auto step = [&](const char* label, uint16_t type, IPVis* object, int count) {
    ASSERT_EQ(ipSelectUndoBegin(sel, label), 0);
    for (int i = 0; i < count; i++) {
      IPUndoEntry* e = ipSelectUndoNewEntry(sel, type, label);
      ASSERT_NE(e, nullptr);
      e->object = object;
      ASSERT_EQ(ipSelectUndoPush(sel, e), 0);
    }
    ASSERT_EQ(ipSelectUndoEnd(sel), 0);
  };
  ASSERT_NO_FATAL_FAILURE(step("scale", IP_UNDO_SCALE, word, 1));
  // The edit session's step: the word becomes three pieces, nothing else is recorded.
  ASSERT_EQ(ipSelectUndoBegin(sel, "edit"), 0);
  IPVis* pieces[] = {a, b, c};
  ASSERT_EQ(ipSelectUndoObjectReplaced(sel, word, pieces, 3), 0);
  EXPECT_EQ(ipSelectUndoEnd(sel), KVO_ERR_NOT_AVAILABLE);
  kvoClearError();
  // The next step's entries come from the arena after that.
  ASSERT_NO_FATAL_FAILURE(step("next", IP_UNDO_MOVE, other, 3));
  auto slots = [&] {
    Slots seen;
    auto** entries = reinterpret_cast<IPUndoEntry**>(kvoBufferGetData(sel->undo));
    for (int32_t i = 0; i < sel->undoTop; i++) seen.emplace_back(entries[i]->type, entries[i]->object);
    return seen;
  };
  const Slots scaled = {
      {IP_UNDO_SCALE, a}, {IP_UNDO_SCALE, b}, {IP_UNDO_SCALE, c}};
  Slots now = slots();
  ASSERT_EQ(now.size(), 10u);
  EXPECT_EQ(Slots(now.begin() + 1, now.begin() + 4), scaled);
  EXPECT_EQ(ipSelectUndoCount(sel), 2);
  // The step above dropped, and another recorded in its place: the copies stay.
  ipSelectUndoRollback(sel);
  ASSERT_NO_FATAL_FAILURE(step("next again", IP_UNDO_MOVE, other, 1));
  now = slots();
  ASSERT_EQ(now.size(), 8u);
  EXPECT_EQ(Slots(now.begin() + 1, now.begin() + 4), scaled);
  // Both steps dropped: the space comes back and a new step is recorded and undone as before.
  ipSelectUndoRollback(sel);
  ipSelectUndoRollback(sel);
  EXPECT_EQ(sel->undoTop, 0);
  ASSERT_EQ(ipSelectUndoBegin(sel, "again"), 0);
  ASSERT_EQ(ipPageDeleteObject(page, other), 0);
  ASSERT_EQ(ipSelectUndoEnd(sel), 0);
  ipUndoInfoFree(ipSelectUndo(sel));
  EXPECT_EQ(sel->undoTop, 0);
}

// Whether the document is as saved follows the undo stack: back at the saved position after
// undoing what was done, never again once undone below it (there is no redo), and changed for
// good by a change no undo step takes back.
TEST_F(Select, SavedPositionSaysWhetherTheDocumentIsAsSaved) {
  // An edit as one step: the object deleted and the page marked, as the editor does.
  auto step = [&](const char* label) {
    IPVis* v = square(0, 0, 10, 10);
    ASSERT_EQ(ipSelectUndoBegin(sel, label), 0);
    ASSERT_EQ(ipPageDeleteObject(page, v), 0);
    ipPageSetModified(page);
    ASSERT_EQ(ipSelectUndoEnd(sel), 0);
  };
  auto undo = [&] { ipUndoInfoFree(ipSelectUndo(sel)); };
  struct Case {
    const char* what;
    std::function<void()> run;
    bool asSaved;
  };
  const std::vector<Case> cases = {
      {"nothing done", [] {}, true},
      {"a step", [&] { step("a"); }, false},
      {"a step undone", [&] { step("a"); undo(); }, true},
      {"two steps, both undone", [&] { step("a"); step("b"); undo(); undo(); }, true},
      {"two steps, one undone", [&] { step("a"); step("b"); undo(); }, false},
      {"undone below the save", [&] { step("a"); ipSelectUndoMarkSaved(sel); undo(); }, false},
      {"a new step after undoing below the save",
       [&] { step("a"); ipSelectUndoMarkSaved(sel); undo(); step("b"); }, false},
      {"saved after a step, a step done and undone",
       [&] { step("a"); ipSelectUndoMarkSaved(sel); step("b"); undo(); }, true},
      // The undo marks the page again: that is the undo's own work.
      {"a mark while undoing", [&] { step("a"); ipSelectUndoReversing(sel, 1); ipPageSetModified(page);
                                     ipSelectUndoReversing(sel, 0); undo(); }, true},
      {"a change outside every step, then a step undone",
       [&] { ipDocSetModified(doc); step("a"); undo(); }, false},
      {"a change while recording is suspended",
       [&] { ipSelectUndoSuspend(sel, 1); ipPageSetModified(page); ipSelectUndoSuspend(sel, 0); }, false},
      {"an empty step around a change", [&] {
         ASSERT_EQ(ipSelectUndoBegin(sel, "empty"), 0);
         ipDocSetModified(doc);
         EXPECT_EQ(ipSelectUndoEnd(sel), KVO_ERR_NOT_AVAILABLE);
       }, false},
      {"an empty step", [&] {
         ASSERT_EQ(ipSelectUndoBegin(sel, "empty"), 0);
         EXPECT_EQ(ipSelectUndoEnd(sel), KVO_ERR_NOT_AVAILABLE);
       }, true},
      {"a step rolled back", [&] { step("a"); ipSelectUndoRollback(sel); }, false},
      {"an open step that changed nothing rolled back", [&] {
         ASSERT_EQ(ipSelectUndoBegin(sel, "open"), 0);
         ipSelectUndoRollback(sel);
       }, true},
      {"the stack emptied at the saved position, then a step undone",
       [&] { ipSelectUndoClear(sel); step("a"); undo(); }, true},
      {"the stack emptied away from it", [&] { step("a"); ipSelectUndoClear(sel); }, false},
      {"a step whose page record is forgotten", [&] {
         step("a");
         ipSelectUndoForgetPage(sel, page);
         undo();
       }, false},
      {"a change outside every step, then saved", [&] { ipDocSetModified(doc); ipSelectUndoMarkSaved(sel); }, true},
      // Text made editable is a step of the editor's own: as saved it stays as saved.
      {"the editor's own step, then an edit undone", [&] {
         const int32_t height = sel->undoTop;
         step("prepare");
         ipSelectUndoKeepSaved(sel, height);
         step("a");
         undo();
       }, true},
      // Undone to the start, the document is as opened (Ctrl+Z once more than the user typed).
      {"the editor's own step undone as well", [&] {
         const int32_t height = sel->undoTop;
         step("prepare");
         ipSelectUndoKeepSaved(sel, height);
         step("a");
         undo();
         undo();
       }, true},
      {"two pages made editable, both undone", [&] {
         for (int i = 0; i < 2; i++) {
           const int32_t height = sel->undoTop;
           step("prepare");
           ipSelectUndoKeepSaved(sel, height);
         }
         undo();
         undo();
       }, true},
      {"an edit saved, the editor's own step, undone below the save", [&] {
         step("a");
         ipSelectUndoMarkSaved(sel);
         const int32_t height = sel->undoTop;
         step("prepare");
         ipSelectUndoKeepSaved(sel, height);
         undo();
         undo();
       }, false},
      {"the editor's own step after an edit", [&] {
         step("a");
         const int32_t height = sel->undoTop;
         step("prepare");
         ipSelectUndoKeepSaved(sel, height);
       }, false},
  };
  for (const Case& c : cases) {
    ipSelectUndoClear(sel);
    ipSelectUndoMarkSaved(sel);
    c.run();
    EXPECT_EQ(ipSelectUndoIsAtSaved(sel), c.asSaved ? 1 : 0) << c.what;
    kvoClearError();
  }
}

TEST_F(Select, SixteenBitLabelsAndToolCodesReachTheUndo) {
  IPVis* a = square(0, 0, 10, 10);
  ASSERT_EQ(ipSelectUndoBeginICharPage(sel, u"Gr\u00f6\u00dfe \u00e4ndern", 12), 0);
  ASSERT_EQ(ipPageDeleteObject(page, a), 0);
  ASSERT_EQ(ipSelectUndoEnd(sel), 0);
  EXPECT_STREQ(ipSelectUndoGetTopLabel(sel), "Gr\xC3\xB6\xC3\x9F" "e \xC3\xA4ndern");
  IPUndoInfo* info = ipSelectUndo(sel);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->tool, 12);
  ipUndoInfoFree(info);
  // The plain 16-bit form reports no tool; a null label is an empty one.
  ASSERT_EQ(ipSelectUndoBeginIChar(sel, u"move"), 0);
  ASSERT_EQ(ipPageDeleteObject(page, a), 0);
  ASSERT_EQ(ipSelectUndoBeginIChar(sel, nullptr), 0);
  EXPECT_STREQ(ipSelectUndoGetTopLabel(sel), "");
  ASSERT_EQ(ipSelectUndoEnd(sel), KVO_ERR_NOT_AVAILABLE);
  ASSERT_EQ(ipSelectUndoEnd(sel), 0);
  EXPECT_STREQ(ipSelectUndoGetTopLabel(sel), "move");
  info = ipSelectUndo(sel);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->tool, 0);
  ipUndoInfoFree(info);
}

TEST_F(Select, UndoForDisplayTurnsTheRepaintAreaAndRecordsNothing) {
  // Page space (10 20)-(30 40) on a page turned a quarter: display x is page y, display y is
  // the page width less x.
  struct Case {
    int32_t rotate;
    KVORect want;
  } cases[] = {{0, rectOf(10, 20, 30, 40)}, {90, rectOf(20, 582, 40, 602)}, {180, rectOf(582, 752, 602, 772)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotate);
    ASSERT_EQ(ipPageSetRotate(page, c.rotate), 0);
    IPVis* a = square(10, 20, 30, 40);
    ASSERT_EQ(ipPageDeleteObject(page, a), 0);
    IPUndoInfo* info = ipSelectUndoForDisplay(sel);
    ASSERT_NE(info, nullptr) << kvoErrorMessage();
    EXPECT_NEAR(info->repaint.left, c.want.left, 0.01);
    EXPECT_NEAR(info->repaint.right, c.want.right, 0.01);
    EXPECT_NEAR(info->repaint.bottom, c.want.bottom, 0.01);
    EXPECT_NEAR(info->repaint.top, c.want.top, 0.01);
    EXPECT_TRUE(kvoRectIsEmpty(&info->second));
    ipUndoInfoFree(info);
    EXPECT_EQ(sel->undoTop, 0);
    EXPECT_EQ(sel->suspended, 0);
    EXPECT_EQ(order().back(), a);
  }
  // Nothing to undo: null, no error.
  EXPECT_EQ(ipSelectUndoForDisplay(sel), nullptr);
  EXPECT_EQ(kvoErrorCode(), 0);
}

TEST_F(Select, SuspensionNestsAndRecordsNothing) {
  IPVis* a = square(0, 0, 10, 10);
  IPVis* b = square(20, 0, 30, 10);
  ipSelectUndoSuspend(sel, 1);
  ipSelectUndoSuspend(sel, 1);
  EXPECT_EQ(ipSelectUndoBegin(sel, "hidden"), 0);
  EXPECT_EQ(ipPageDeleteObject(page, a), 0);
  EXPECT_EQ(ipSelectUndoEnd(sel), 0);
  EXPECT_EQ(sel->undoTop, 0);
  EXPECT_EQ(sel->stepLevel, 0);
  ipSelectUndoSuspend(sel, 0);
  EXPECT_EQ(ipSelectUndoIsSuspended(sel), 1);
  ipSelectUndoSuspend(sel, 0);
  ipSelectUndoSuspend(sel, 0);  // not below 0
  EXPECT_EQ(sel->suspended, 0);
  EXPECT_EQ(ipPageDeleteObject(page, b), 0);
  EXPECT_EQ(ipSelectUndoCount(sel), 1);
  EXPECT_EQ(page->first, nullptr);
}

TEST_F(Select, FreedPageDropsItsSelectionAndRecords) {
  IPVis* a = square(0, 0, 10, 10);
  IPVis* b = square(20, 0, 30, 10);
  ASSERT_EQ(ipSelectAdd(sel, page, b, 1), 0);
  ASSERT_EQ(ipPageDeleteObject(page, a), 0);
  // The record is freed with its last use once its changes are saved (or given up).
  ipPageClearModified(page);
  ipPageRelease(page);
  page = nullptr;
  ASSERT_EQ(ipDocGetLoadedPage(doc, 0), nullptr);
  kvoClearError();
  EXPECT_EQ(ipSelectGetCount(sel), 0);
  EXPECT_FALSE(ipSelectIsSelected(sel, b));
  IPUndoEntry* e = ipSelectUndoPeek(sel);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, IP_UNDO_FORGOTTEN);
  EXPECT_EQ(e->object, nullptr);
  // Its entry still pops cleanly and touches nothing.
  IPUndoInfo* info = ipSelectUndo(sel);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->page, 0);
  ipUndoInfoFree(info);
  EXPECT_EQ(sel->undoTop, 0);
}

// Emptying a page's display list (unparse, or a parse that starts over) ends its objects:
// the selection and the undo records must not keep pointing at them, and its galleys go too.
TEST_F(Select, EmptiedDisplayListDropsSelectionRecordsAndGalleys) {
  IPVis* a = square(0, 0, 10, 10);
  IPVis* b = square(20, 0, 30, 10);
  KVORect area = rectOf(100, 100, 200, 150);
  galley* gal = ipTLGalleyNew(page, &area);
  ASSERT_NE(gal, nullptr) << kvoErrorMessage();
  ASSERT_NE(ipTLGalleyAddLine(gal), nullptr);
  ASSERT_EQ(ipSelectAdd(sel, page, b, 1), 0);
  ASSERT_EQ(ipPageDeleteObject(page, a), 0);
  ipPageUnparse(page);
  EXPECT_EQ(page->galleys, nullptr);
  EXPECT_EQ(ipSelectGetCount(sel), 0);
  EXPECT_FALSE(ipSelectIsSelected(sel, b));
  IPUndoEntry* e = ipSelectUndoPeek(sel);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->object, nullptr);
  IPUndoInfo* info = ipSelectUndo(sel);
  ASSERT_NE(info, nullptr);
  ipUndoInfoFree(info);
  EXPECT_EQ(page->first, nullptr);
}

// ---- scaling and resizing with content ----

TEST_F(Select, ScaleAboutAnAnchorAndUndo) {
  IPVis* a = square(10, 10, 20, 20);
  IPVis* t = box(IP_VIS_TEXT, 30, 30, 40, 35);
  ASSERT_EQ(ipSelectAdd(sel, page, a, 1), 0);
  ASSERT_EQ(ipSelectAdd(sel, page, t, 1), 0);
  KVOPoint anchor{10, 10};
  KVORect out;
  ASSERT_EQ(ipSelectScale(sel, &anchor, 2, 0.5, &anchor, 0, 1), 0);
  ASSERT_TRUE(ipSelectGetBBox(sel, 0, &out));
  EXPECT_EQ(str(a->bbox), "10 10 30 15");
  EXPECT_EQ(str(t->bbox), "50 20 70 22.5");
  EXPECT_EQ(str(out), "10 10 70.25 22.75");  // grown by half the line width
  EXPECT_EQ(ipSelectUndoCount(sel), 1);
  EXPECT_STREQ(ipSelectUndoGetTopLabel(sel), "scale");
  // Locked objects keep their place.
  a->locked = 1;
  ASSERT_EQ(ipSelectScale(sel, &anchor, 2, 2, &anchor, 0, 0), 0);
  EXPECT_EQ(str(a->bbox), "10 10 30 15");
  a->locked = 0;
  ASSERT_EQ(ipSelectScale(sel, &anchor, 0.5, 0.5, &anchor, 0, 0), 0);  // back for t
  ipUndoInfoFree(ipSelectUndo(sel));
  EXPECT_EQ(str(a->bbox), "10 10 15 15");  // the step's inverse applied over the later change
  EXPECT_EQ(str(t->bbox), "30 30 40 35");
}

TEST_F(Select, ResizeModeZeroScalesTheContentAsOneStep) {
  IPVis* a = square(100, 100, 200, 200);
  IPVis* outside = square(700, 100, 710, 110);  // right of the MediaBox
  ASSERT_EQ(ipSelectAdd(sel, page, outside, 1), 0);  // cleared first
  ASSERT_EQ(ipPageResize(page, sel, 0.5, 2, 0, page->quadSpace, 1), 0) << kvoErrorMessage();
  EXPECT_EQ(str(page->mediaBox), "0 0 1224 396");
  EXPECT_EQ(str(page->cropBox), "0 0 1200 350");
  EXPECT_EQ(str(a->bbox), "200 50 400 100");
  EXPECT_EQ(str(outside->bbox), "700 100 710 110");
  EXPECT_EQ(ipSelectGetCount(sel), 0);
  EXPECT_EQ(ipSelectUndoCount(sel), 1);
  ipUndoInfoFree(ipSelectUndo(sel));
  EXPECT_EQ(str(a->bbox), "100 100 200 200");
  // Without a selection only the boxes change.
  ASSERT_EQ(ipPageResize(page, nullptr, 2, 0.5, 0, page->quadSpace, 1), 0);
  EXPECT_EQ(str(page->mediaBox), "0 0 612 792");
  EXPECT_EQ(str(a->bbox), "100 100 200 200");
}

TEST_F(Select, ExtractMatchingRestoresSkipStatesAndEdits) {
  IPVis* a = square(0, 0, 10, 10);
  IPVis* b = square(20, 0, 30, 10);
  b->skipRender = 1;
  page->editCount = 2;
  std::string out = dir.file("matching.pdf");
  IPVis* set[1] = {a};
  ASSERT_EQ(ipPageExtractMatching(page, set, 1, out.c_str()), 0) << kvoErrorMessage();
  EXPECT_EQ(a->skipRender, 0);
  EXPECT_EQ(b->skipRender, 1);
  EXPECT_EQ(page->editCount, 2);
  tarvotest::RunResult check = tarvotest::runProgram({"qpdf", "--check", out});
  EXPECT_EQ(check.status, 0) << check.out;
  std::string info = tarvotest::runProgram({"pdfinfo", "-box", out}).out;
  EXPECT_NE(info.find("Page size:       600 x 700 pts"), std::string::npos) << info;
}

// ---- corpus files ----

class SelectCorpus : public DocTest {
 protected:
  std::string source;
  IPDoc* doc = nullptr;
  void SetUp() override {
    DocTest::SetUp();
    source = dir.file("src.pdf");
    tarvotest::writeFile(source,
                         tarvotest::readFile(tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf"));
    doc = openPath(source);
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  }
  static std::string run(const std::vector<std::string>& argv) {
    tarvotest::RunResult r = tarvotest::runProgram(argv);
    EXPECT_EQ(r.status, 0) << argv[0];
    return r.out;
  }
  // The four numbers pdfinfo prints after the label, or empty.
  static std::vector<double> boxOf(const std::string& info, const std::string& name) {
    size_t at = info.find(name);
    if (at == std::string::npos) return {};
    double v[4];
    if (sscanf(info.c_str() + at + name.size(), "%lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3]) != 4) return {};
    return {v[0], v[1], v[2], v[3]};
  }
  static void expectBox(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
    ASSERT_EQ(got.size(), 4u) << what;
    for (int i = 0; i < 4; i++) EXPECT_NEAR(got[i], want[i], 0.01) << what << " " << i;
  }
};

TEST_F(SelectCorpus, ResizeModesReachTheSavedFile) {
  struct Case {
    int mode;
    double sx, sy;
    std::vector<double> box;  // MediaBox and CropBox alike (the file has no CropBox of its own)
  } cases[] = {
      {0, 2, 0.5, {0, 0, 1190.56, 420.945}},
      {1, 0.5, 0.5, {148.82, 210.4725, 446.46, 631.4175}},
      {2, 1, 1.5, {0, -420.945, 595.28, 841.89}},
  };
  for (const Case& c : cases) {
    IPDoc* d = openPath(source);
    ASSERT_NE(d, nullptr);
    IPPage* p = ipDocGetPage(d, 0);
    ASSERT_NE(p, nullptr);
    KVOPoint centre{(p->mediaBox.left + p->mediaBox.right) / 2, (p->mediaBox.bottom + p->mediaBox.top) / 2};
    ASSERT_EQ(ipPageResize(p, ipDocGetSelect(d), c.sy, c.sx, c.mode, p->quadSpace, 1), 0) << kvoErrorMessage();
    if (c.mode == 1) {
      EXPECT_NEAR((p->mediaBox.left + p->mediaBox.right) / 2, centre.x, 0.01);
      EXPECT_NEAR((p->mediaBox.bottom + p->mediaBox.top) / 2, centre.y, 0.01);
      EXPECT_NEAR((p->cropBox.left + p->cropBox.right) / 2, centre.x, 0.01);
      EXPECT_NEAR((p->cropBox.bottom + p->cropBox.top) / 2, centre.y, 0.01);
    }
    std::string out = dir.file("resized" + std::to_string(c.mode) + ".pdf");
    ASSERT_EQ(ipDocSave(out.c_str(), d, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
    p->editCount = 0;
    ipPageRelease(p);
    std::string info = run({"pdfinfo", "-box", "-f", "1", "-l", "1", out});
    expectBox(boxOf(info, "Page    1 MediaBox:"), c.box, "MediaBox");
    expectBox(boxOf(info, "Page    1 CropBox:"), c.box, "CropBox");
    EXPECT_NE(info.find("Pages:           4"), std::string::npos);
  }
}

TEST_F(SelectCorpus, ExtractMatchingWritesTheOnePage) {
  IPPage* p = ipDocGetPage(doc, 1);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(ipPageParse(p), 0);
  p->editCount = 3;  // unsaved changes: the extraction leaves the count as it found it
  // Nothing of an empty set is drawn; a set of every top-level object draws the whole page.
  std::string none = dir.file("none.pdf");
  ASSERT_EQ(ipPageExtractMatching(p, nullptr, 0, none.c_str()), 0) << kvoErrorMessage();
  EXPECT_EQ(run({"pdftotext", none, "-"}), "\f");
  std::vector<IPVis*> all;
  for (IPVis* v = p->first; v; v = v->next) all.push_back(v);
  std::string out = dir.file("one.pdf");
  ASSERT_EQ(ipPageExtractMatching(p, all.data(), static_cast<int32_t>(all.size()), out.c_str()), 0)
      << kvoErrorMessage();
  EXPECT_EQ(p->editCount, 3);
  p->editCount = 0;
  ipPageRelease(p);

  tarvotest::RunResult check = tarvotest::runProgram({"qpdf", "--check", out});
  EXPECT_EQ(check.status, 0) << check.out;
  std::string info = run({"pdfinfo", out});
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  EXPECT_NE(info.find("Creator:         TeX"), std::string::npos) << info;
  EXPECT_EQ(run({"pdftotext", out, "-"}), run({"pdftotext", "-f", "2", "-l", "2", source, "-"}));
  // The source is left as it was.
  EXPECT_EQ(ipDocGetPageCount(doc), 4);

  // Errors: a run past the end, and missing arguments.
  EXPECT_EQ(ipDocExtractPages(doc, out.c_str(), 3, 2, 0, 0, 0, nullptr), KVO_ERR_RANGE);
  EXPECT_STREQ(kvoErrorMessage(), "Document only has 4 pages\n");
  EXPECT_EQ(ipDocExtractPages(doc, nullptr, 0, 1, 0, 0, 0, nullptr), KVO_ERR_TYPE_CHECK);
  EXPECT_STREQ(kvoErrorMessage(), "ipDocExtractPages");
  EXPECT_EQ(ipDocExtractPages(doc, out.c_str(), 0, 0, 0, 0, 0, nullptr), KVO_ERR_TYPE_CHECK);
}

TEST_F(SelectCorpus, ExtractingAPagesTextLeavesItsImagesOut) {
  // A page of text and an image: its text objects alone give the same text and no image.
  std::string src = tarvotest::corpusDir() + "/samples/003-pdflatex-image_pdflatex-image.pdf";
  IPDoc* d = openPath(src);
  ASSERT_NE(d, nullptr);
  IPPage* p = ipDocGetPage(d, 0);
  ASSERT_EQ(ipPageParse(p), 0);
  std::vector<IPVis*> texts;
  for (IPVis* v = p->first; v; v = ipVisNextInOrder(v))
    if (v->type == IP_VIS_TEXT) texts.push_back(v);
  ASSERT_FALSE(texts.empty());
  std::string out = dir.file("text.pdf");
  ASSERT_EQ(ipPageExtractMatching(p, texts.data(), static_cast<int32_t>(texts.size()), out.c_str()), 0)
      << kvoErrorMessage();
  ipPageRelease(p);
  EXPECT_EQ(run({"pdftotext", out, "-"}), run({"pdftotext", "-f", "1", "-l", "1", src, "-"}));
  std::string images = run({"pdfimages", "-list", out});
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2) << images;  // the heading alone
  EXPECT_NE(run({"pdfimages", "-list", "-f", "1", "-l", "1", src}), images);
}

TEST_F(DocTest, ExtractionFromAnEncryptedFileStaysEncrypted) {
  std::string source = tarvotest::corpusDir() + "/qpdf/V4-aes-clearmeta.pdf";
  IPDoc* doc = openPath(source);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  std::string out = dir.file("page3.pdf");
  ASSERT_EQ(ipDocExtractPages(doc, out.c_str(), 2, 1, 0, 0, 0, nullptr), 0) << kvoErrorMessage();
  tarvotest::RunResult check = tarvotest::runProgram({"qpdf", "--check", out});
  EXPECT_EQ(check.status, 0) << check.out;
  tarvotest::RunResult enc = tarvotest::runProgram({"qpdf", "--show-encryption", out});
  EXPECT_EQ(enc.out.find("not encrypted"), std::string::npos) << enc.out;
  tarvotest::RunResult text = tarvotest::runProgram({"pdftotext", out, "-"});
  tarvotest::RunResult want = tarvotest::runProgram({"pdftotext", "-f", "3", "-l", "3", source, "-"});
  EXPECT_EQ(text.out, want.out);
  EXPECT_NE(tarvotest::runProgram({"pdfinfo", out}).out.find("Pages:           1"), std::string::npos);
}


// ---- membership, queries and colour replacement ----

IPColour rgb(float r, float g, float b, uint8_t kind = IP_COLOUR_RGB) {
  IPColour c{};
  c.kind = kind;
  c.count = 3;
  c.inUse = IP_COLOUR_PAINTED;
  c.c[0] = r;
  c.c[1] = g;
  c.c[2] = b;
  return c;
}

TEST_F(Select, ToggleRefusesLockedAndHiddenGuidesAndReportsRemoval) {
  IPVis* a = square(0, 0, 10, 10);
  IPVis* g = group(IP_GROUP_SELECT, rectOf(20, 20, 40, 40));
  IPVis* inner = square(20, 20, 40, 40, g);
  IPVis* locked = square(50, 50, 60, 60);
  locked->locked = 1;
  IPVis* guide = path({{0, 100}, {600, 100}}, IP_PATH_STROKE);
  guide->guideFlags = 0x20;
  ipDocSetShowGuides(doc, 0);

  int removed = -1;
  EXPECT_EQ(ipSelectToggleObject(sel, locked, page, &removed), 0);
  EXPECT_EQ(ipSelectToggleObject(sel, guide, page, &removed), 0);
  EXPECT_EQ(ipSelectGetCount(sel), 0);
  EXPECT_EQ(removed, 0);
  // A member of a select group brings its group.
  ASSERT_EQ(ipSelectToggleObject(sel, inner, page, &removed), 0);
  EXPECT_EQ(ipSelectGetFirst(sel), g);
  ASSERT_EQ(ipSelectToggle(sel, a, page), 0);
  EXPECT_EQ(ipSelectGetCount(sel), 2);
  // Toggling a selected object takes it out: its slot becomes empty.
  ASSERT_EQ(ipSelectToggleObject(sel, g, page, &removed), 0);
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(ipSelectGetCount(sel), 1);
  EXPECT_EQ(ipSelectGetFirst(sel), a);
  ASSERT_EQ(ipSelectToggleObject(sel, g, page, &removed), 0);
  EXPECT_EQ(removed, 0);
  EXPECT_TRUE(ipSelectIsSelected(sel, inner));
  // A guide selected with drawings is dropped; guides alone stay.
  ipDocSetShowGuides(doc, 1);
  ASSERT_EQ(ipSelectToggle(sel, guide, page), 0);
  EXPECT_FALSE(ipSelectIsSelected(sel, guide));
  ipSelectClear(sel);
  ASSERT_EQ(ipSelectToggle(sel, guide, page), 0);
  EXPECT_TRUE(ipSelectIsSelected(sel, guide));
  EXPECT_EQ(ipSelectGetGuideFlags(sel), 0x20);
  EXPECT_EQ(ipSelectIsLockExempt(sel), 1) << "guides alone are exempt from lock-left";
  ASSERT_EQ(ipSelectToggle(sel, a, page), 0);
  EXPECT_EQ(ipSelectIsLockExempt(sel), 0) << "a drawing is not";
  ipSelectClear(sel);
  EXPECT_EQ(ipSelectIsLockExempt(sel), 0) << "nor an empty selection";
  ASSERT_EQ(ipSelectToggle(sel, guide, page), 0);
  // The document's selection follows a replaced object.
  IPVis* b = square(70, 70, 80, 80);
  ipSelectReplaceObject(doc, guide, b);
  EXPECT_EQ(ipSelectGetFirst(sel), b);
}

TEST_F(Select, ClickingThroughStackedObjectsCyclesBackToTheTop) {
  IPVis* bottom = square(0, 0, 100, 100);
  IPVis* clip = group(IP_GROUP_CLIP, rectOf(0, 0, 100, 100));
  clipRect(clip, 0, 0, 100, 100);
  IPVis* clipped = square(10, 10, 90, 90, clip);
  IPVis* locked = square(20, 20, 80, 80);
  locked->locked = 1;
  IPVis* outline = path({{30, 30}, {70, 30}, {70, 70}, {30, 70}, {30, 30}}, IP_PATH_NO_PAINT);
  IPVis* far = square(200, 200, 300, 300);
  IPVis* top = square(40, 40, 60, 60);
  (void)outline;
  (void)far;
  KVOPoint at{50, 50};
  // Locked, unpainted and untouched objects are passed; the clip group is entered.
  std::vector<IPVis*> want = {clipped, bottom, top, clipped};
  IPVis* v = top;
  for (IPVis* w : want) {
    v = ipSelectNextUnderPoint(page, v, &at);
    EXPECT_EQ(v, w);
  }
  // Alone under the point, an object gives itself.
  KVOPoint corner{250, 250};
  EXPECT_EQ(ipSelectNextUnderPoint(page, far, &corner), far);
  EXPECT_TRUE(ipPageHasTextAtPoint(page, &at) == 0);
  EXPECT_EQ(ipPageGetTopPathOrTextAt(page, page->first, &at, 1), top);
}

TEST_F(Select, CommonPaintAndLineWidthOfPaths) {
  const IPColour red = rgb(1, 0, 0), blue = rgb(0, 0, 1);
  std::vector<IPVis*> paths;
  for (int i = 0; i < 3; i++) {
    IPVis* p = path({{i * 20.0f, 0}, {i * 20.0f + 10, 0}, {i * 20.0f + 10, 10}}, IP_PATH_FILL_STROKE, 2);
    p->fill = red;
    p->stroke = blue;
    paths.push_back(p);
  }
  ASSERT_EQ(ipSelectAll(sel, 0), 0);
  ASSERT_EQ(ipSelectGetCount(sel), 3);
  struct Result {
    int32_t fill, stroke, stroked;
    float width;
  };
  auto query = [&]() {
    IPColour f{}, s{};
    Result r{};
    ipSelectGetCommonPaint(sel, 0, &f, &s, &r.fill, &r.stroke, &r.width, &r.stroked);
    float alone = 0;
    ipSelectGetCommonLineWidth(sel, 0, &alone);
    EXPECT_EQ(alone, r.width);
    if (r.fill == 0) EXPECT_EQ(f.c[0], 1.0f);
    if (r.stroke == 0) EXPECT_EQ(s.c[2], 1.0f);
    return r;
  };
  Result same = query();
  EXPECT_EQ(same.fill, 0);
  EXPECT_EQ(same.stroke, 0);
  EXPECT_EQ(same.stroked, 1);
  EXPECT_EQ(same.width, 2.0f);

  IPVis* last = paths[2];
  struct Case {
    const char* what;
    std::function<void()> change;
    Result want;
  } cases[] = {
      {"another fill colour", [&] { last->fill = rgb(0, 1, 0); }, {-2, 0, 1, 2}},
      {"the same components in another space", [&] { last->fill = rgb(1, 0, 0, IP_COLOUR_CALRGB); }, {-2, 0, 1, 2}},
      {"another stroke colour", [&] { last->stroke = red; }, {0, -2, 1, 2}},
      {"another line width", [&] { last->lineWidth = 3; }, {0, 0, 1, -1}},
      {"stroke only", [&] { last->paint = IP_PATH_STROKE; }, {-2, 0, 1, 2}},
      {"fill only", [&] { last->paint = IP_PATH_FILL; }, {0, -2, -2, 2}},
  };
  for (const Case& c : cases) {
    c.change();
    Result got = query();
    EXPECT_EQ(got.fill, c.want.fill) << c.what;
    EXPECT_EQ(got.stroke, c.want.stroke) << c.what;
    EXPECT_EQ(got.stroked, c.want.stroked) << c.what;
    EXPECT_EQ(got.width, c.want.width) << c.what;
    last->fill = red;
    last->stroke = blue;
    last->lineWidth = 2;
    last->paint = IP_PATH_FILL_STROKE;
  }
  int32_t components = 0;
  EXPECT_EQ(ipSelectGetColourModel(sel, &components, 0), IP_COLOUR_RGB);
  EXPECT_EQ(components, 3);

  // Beyond 4,000 leaves nothing is common.
  IPVis* crowd = group(IP_GROUP_SELECT, rectOf(0, 0, 10, 10));
  for (int i = 0; i < 4001; i++) path({{0, 0}, {1, 1}}, IP_PATH_STROKE, 2, crowd);
  ipSelectClear(sel);
  ASSERT_EQ(ipSelectAdd(sel, page, crowd, 0), 0);
  Result many = query();
  EXPECT_EQ(many.fill, -1);
  EXPECT_EQ(many.stroke, -1);
  EXPECT_EQ(many.width, -1);
}

TEST_F(Select, QueriesOfShapeAndPlace) {
  IPVis* back = square(0, 0, 100, 100);
  IPVis* line = path({{10, 10}, {10, 90}}, IP_PATH_STROKE, 1);
  IPVis* line2 = path({{10.5f, 0}, {10.5f, 50}}, IP_PATH_STROKE, 1);
  ASSERT_EQ(ipSelectAdd(sel, page, back, 0), 0);
  EXPECT_TRUE(ipSelectIsAtBack(sel, 0));
  EXPECT_FALSE(ipSelectIsAtFront(sel, 0));
  EXPECT_TRUE(ipSelectIsSingleNonClip(sel));
  EXPECT_FALSE(ipSelectHasStroked(sel));
  ipSelectClear(sel);
  ASSERT_EQ(ipSelectAdd(sel, page, line, 0), 0);
  KVOPoint a, b;
  ASSERT_TRUE(ipSelectGetLineEnds(sel, &a, &b));
  EXPECT_EQ(a.y, 10);
  EXPECT_EQ(b.y, 90);
  ASSERT_EQ(ipSelectAdd(sel, page, line2, 0), 0);
  EXPECT_TRUE(ipSelectIsVerticalLines(sel));
  EXPECT_FALSE(ipSelectIsHorizontalLines(sel));
  EXPECT_FALSE(ipSelectGetLineEnds(sel, &a, &b));
  EXPECT_TRUE(ipSelectCanMakeClip(sel, 0));
  EXPECT_TRUE(ipSelectHasStrokedPaths(sel));
  ASSERT_EQ(ipSelectAdd(sel, page, back, 0), 0);
  EXPECT_FALSE(ipSelectIsVerticalLines(sel));
  EXPECT_TRUE(ipSelectCanMakeClip(sel, 0));  // line2 is drawn last
  int32_t groups = -1;
  EXPECT_EQ(ipSelectCountLeaves(sel, &groups, 0), 3);
  EXPECT_EQ(groups, 0);
  // Refresh rectangles grow by half the line width; the box is their union.
  int32_t n = 0;
  KVORect* rects = ipSelectGetRefreshRectArray(sel, 0, &n);
  ASSERT_NE(rects, nullptr);
  EXPECT_EQ(n, 3);
  free(rects);
  KVORect box;
  ASSERT_TRUE(ipSelectGetBBox(sel, 0, &box));
  // line2's box (which already holds half its width) reaches 0.5 below 0, and grows again.
  EXPECT_EQ(str(box), "0 -1 100 100");
  EXPECT_FALSE(ipSelectGetBBox(sel, 1, &box));
  KVOPoint inside{50, 50}, outside{150, 150};
  EXPECT_TRUE(ipSelectContainsPoint(sel, &inside));
  EXPECT_FALSE(ipSelectContainsPoint(sel, &outside));
  EXPECT_TRUE(ipSelectHitsSelection(sel, 0, &inside, 1));
  EXPECT_EQ(ipSelectGetRotation(sel), 0);
}

TEST_F(Select, ColourReplacementTakesColoursWithinTwelveAndUndoes) {
  auto grey = [](int level) { return rgb(level / 255.0f, level / 255.0f, level / 255.0f); };
  IPVis* exact = square(0, 0, 10, 10);
  IPVis* near = square(20, 0, 30, 10);
  IPVis* away = square(40, 0, 50, 10);
  for (IPVis* v : {exact, near, away}) v->paint = IP_PATH_FILL;
  exact->fill = grey(100);
  near->fill = grey(112);
  away->fill = grey(113);
  IPColour find = grey(100), red = rgb(1, 0, 0);
  IPColourReplace request{};
  request.find = &find;
  ASSERT_EQ(ipColourGetRGBComponents(page, &find, &request.red, &request.green, &request.blue), 0);
  EXPECT_EQ(request.red, 100);
  request.replaceFill = 1;
  request.replacement = &red;
  request.graphics = 1;
  int32_t changed = 0;
  ASSERT_EQ(ipSelectUndoBegin(sel, "find/replace colour"), 0);
  ASSERT_EQ(ipPageReplaceColours(page, sel, &request, 1, &changed), 0);
  ASSERT_EQ(ipSelectUndoEnd(sel), 0);
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(request.changedCount, 2);
  EXPECT_EQ(str(request.changedBounds), "0 0 30 10");
  EXPECT_EQ(exact->fill.c[0], 1.0f);
  EXPECT_EQ(near->fill.c[0], 1.0f);
  EXPECT_NE(away->fill.c[0], 1.0f);
  IPUndoInfo* info = ipSelectUndo(sel);
  ASSERT_NE(info, nullptr);
  ipUndoInfoFree(info);
  EXPECT_FLOAT_EQ(exact->fill.c[0], 100 / 255.0f);
  EXPECT_FLOAT_EQ(near->fill.c[0], 112 / 255.0f);
  EXPECT_EQ(ipPageReplaceColours(nullptr, sel, &request, 0, &changed), 10);
  EXPECT_STREQ(kvoErrorMessage(), "missing arguments for ipPageReplaceColours");
}

TEST_F(Select, MarksGiveTheirLabelAndLevelAndTransformsNeedASelection) {
  IPVis* a = square(0, 0, 10, 10);
  IPMatrix move{1, 0, 0, 1, 5, 5};
  EXPECT_EQ(ipSelectUndoSaveTransform(sel, 0, a, IP_UNDO_MOVE, "move", &move, 1), 0);
  EXPECT_EQ(ipSelectUndoPeek(sel), nullptr);
  ASSERT_EQ(ipSelectAdd(sel, page, a, 0), 0);
  ASSERT_EQ(ipSelectUndoBegin(sel, "outer"), 0);
  ASSERT_EQ(ipSelectUndoBegin(sel, "inner"), 0);
  char label[IP_UNDO_LABEL];
  int32_t level = -1;
  ASSERT_EQ(ipSelectUndoGetMark(ipSelectUndoPeek(sel), label, &level), 0);
  EXPECT_STREQ(label, "inner");
  EXPECT_EQ(level, 1);
  ASSERT_EQ(ipSelectUndoSaveTransform(sel, 0, a, IP_UNDO_MOVE, "move", &move, 1), 0);
  EXPECT_EQ(ipSelectUndoGetMark(ipSelectUndoPeek(sel), label, &level), 35);
  EXPECT_STREQ(kvoErrorMessage(), "Not a mark");
  ASSERT_EQ(ipSelectUndoEnd(sel), 0);
  ASSERT_EQ(ipSelectUndoGetMark(ipSelectUndoPeek(sel), label, &level), 0);
  EXPECT_STREQ(label, "inner");
  EXPECT_EQ(level, 1);
  ASSERT_EQ(ipSelectUndoEnd(sel), 0);
}

TEST_F(Select, UndoingAnImageInsertionPutsTheReplacedObjectBack) {
  IPVis* before = square(0, 0, 10, 10);
  IPVis* anchor = square(100, 100, 200, 200);
  IPVis* after = square(300, 300, 310, 310);
  IPVis* image = ipVisCreate(page, nullptr, IP_VIS_IMAGE);
  image->bbox = rectOf(400, 400, 500, 450);
  // The image takes the anchor's place, as image insertion does.
  ASSERT_EQ(ipSelectUndoSaveInsertImage(sel, 0, image, anchor), 0);
  ipVisInsertAfter(page, anchor, image);
  ipVisUnlink(page, anchor);
  ASSERT_EQ(before->next, image);
  IPUndoInfo* info = ipSelectUndo(sel);
  ASSERT_NE(info, nullptr) << kvoErrorMessage();
  EXPECT_EQ(before->next, anchor);
  EXPECT_EQ(anchor->next, after);
  EXPECT_FALSE(ipVisIsLinked(page, image));
  EXPECT_EQ(str(info->repaint), "400 400 500 450");
  EXPECT_EQ(str(info->second), "100 100 200 200");  // apart from the image's area
  EXPECT_EQ(info->page, 0);
  ipUndoInfoFree(info);
  // Without a replaced object the image just goes; a page not loaded records nothing.
  ipVisInsertAfter(page, after, image);
  ASSERT_EQ(ipSelectUndoSaveInsertImage(sel, 0, image, nullptr), 0);
  info = ipSelectUndo(sel);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(after->next, nullptr);
  EXPECT_EQ(page->last, after);
  ipUndoInfoFree(info);
  EXPECT_NE(ipSelectUndoSaveInsertImage(sel, 5, image, nullptr), 0);
  EXPECT_EQ(ipSelectUndoPeek(sel), nullptr);
}

// ---- every page of the corpus sample ----

// The objects of a page in click-through order: its lists with clip groups entered in place.
void clickOrder(IPVis* first, std::vector<IPVis*>* out) {
  for (IPVis* v = first; v; v = v->next) {
    if (v->type == IP_VIS_GROUP && v->groupKind == IP_GROUP_CLIP)
      clickOrder(v->child, out);
    else
      out->push_back(v);
  }
}

TEST_F(DocTest, SelectAllBoxTogglesAndClickThroughOnEverySamplePage) {
  int pages = 0, stacks = 0;
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(tarvotest::corpusDir() + "/samples"))
    if (e.path().extension() == ".pdf") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const std::string& file : files) {
    IPDoc* d = openPath(file);
    if (!d) {  // the password-protected sample
      kvoClearError();
      continue;
    }
    IPSelect* s = ipDocGetSelect(d);
    for (int32_t p = 0, n = ipDocGetPageCount(d); p < n; p++) {
      SCOPED_TRACE(file + " page " + std::to_string(p));
      // The view holds the page while objects of it are selected.
      IPPage* page = ipDocGetPage(d, p);
      ASSERT_NE(page, nullptr) << kvoErrorMessage();
      std::unique_ptr<IPPage, void (*)(IPPage*)> hold(page, [](IPPage* q) { ipPageRelease(q); });
      ASSERT_EQ(ipSelectAll(s, p), 0) << kvoErrorMessage();
      int32_t count = 0;
      IPVis** chosen = ipSelectGetVisArray(s, &count);
      if (count == 0) continue;
      pages++;
      // The box is the union of the objects' quads, each grown by half its line width.
      KVORect want{0, 0, 0, 0}, got;
      for (int32_t i = 0; i < count; i++) {
        KVORect q;
        ipQuadGetBBox(&q, &chosen[i]->quad);
        float w = chosen[i]->lineWidth;
        if (w != 0) kvoRectInflate(&q, w / 2, w / 2);
        ipRectAddBox(&want, &q);
      }
      ASSERT_TRUE(ipSelectGetBBox(s, p, &got));
      EXPECT_NEAR(got.left, want.left, 0.01);
      EXPECT_NEAR(got.bottom, want.bottom, 0.01);
      EXPECT_NEAR(got.right, want.right, 0.01);
      EXPECT_NEAR(got.top, want.top, 0.01);
      // Toggling an object twice gives the same selection.
      std::vector<IPVis*> before(chosen, chosen + count);
      std::sort(before.begin(), before.end());
      for (IPVis* v : {chosen[0], chosen[count / 2], chosen[count - 1]}) {
        ASSERT_EQ(ipSelectToggle(s, v, page), 0);
        EXPECT_EQ(ipSelectGetCount(s), count - 1);
        ASSERT_EQ(ipSelectToggle(s, v, page), 0);
        int32_t after = 0;
        IPVis** again = ipSelectGetVisArray(s, &after);
        std::vector<IPVis*> now(again, again + after);
        std::sort(now.begin(), now.end());
        EXPECT_TRUE(now == before);
        free(again);
      }
      free(chosen);
      // Clicking through the objects stacked at the centre of one of them visits each, top to
      // bottom, and comes back to the top.
      std::vector<IPVis*> order;
      clickOrder(page->first, &order);
      for (size_t i = 0; i < order.size() && i < 200; i++) {
        const IPVis* o = order[i];
        if (!ipVisIsSelectable(o) || o->locked || ipVisIsNoPaintPath(o) || ipVisIsHidden(page, o)) continue;
        KVORect b = ipRectNormalised(o->bbox);
        KVOPoint at{(b.left + b.right) / 2, (b.bottom + b.top) / 2};
        std::vector<IPVis*> stack;
        for (IPVis* c : order)
          if (ipVisIsSelectable(c) && !c->locked && !ipVisIsNoPaintPath(c) && !ipVisIsHidden(page, c) &&
              ipVisHitPoint(c, &at))
            stack.push_back(c);
        kvoClearError();
        if (stack.size() < 2) continue;
        stacks++;
        IPVis* v = stack.back();
        for (size_t k = stack.size() - 1; k-- > 0;) {
          v = ipSelectNextUnderPoint(page, v, &at);
          EXPECT_EQ(v, stack[k]);
        }
        EXPECT_EQ(ipSelectNextUnderPoint(page, v, &at), stack.back());
        break;
      }
    }
  }
  EXPECT_GT(pages, 100);
  EXPECT_GT(stacks, 10);
  printf("pages with objects: %d, stacked points clicked through: %d\n", pages, stacks);
}

}  // namespace

// ---- stretching, alignment, distribution, clipping masks ----

namespace {

KVOQuad quadOf(float l, float b, float r, float t) { return KVOQuad{{{l, b}, {l, t}, {r, t}, {r, b}}}; }

}  // namespace

TEST_F(Select, StretchMirrorsAcrossTheAnchorAndRefusesAStrayAnchor) {
  IPVis* a = square(10, 10, 20, 20);
  ASSERT_EQ(ipSelectAdd(sel, page, a, 1), 0);
  KVOQuad old = quadOf(10, 10, 20, 20);
  // The right-edge handle dragged past the left edge: the old left edge is the new right edge.
  KVOPoint anchor{10, 15};
  KVOQuad dragged = quadOf(0, 10, 10, 20);
  ASSERT_EQ(ipSelectStretch(sel, &anchor, &old, &dragged, 0, 1, 1), 0) << kvoErrorMessage();
  EXPECT_EQ(str(a->bbox), "0 10 10 20");
  EXPECT_STREQ(ipSelectUndoGetTopLabel(sel), "scale");
  ipUndoInfoFree(ipSelectUndo(sel));
  EXPECT_EQ(str(a->bbox), "10 10 20 20");
  // 0.05 from the right edge counts as on it; 0.2 from every edge is refused.
  KVOQuad wider = quadOf(10, 10, 30, 20);
  KVOPoint nearEdge{29.95f, 15};
  ASSERT_EQ(ipSelectStretch(sel, &nearEdge, &old, &wider, 0, 0, 1), 0);
  KVOPoint stray{25, 15};
  EXPECT_EQ(ipSelectStretch(sel, &stray, &old, &wider, 0, 0, 1), KVO_ERR_FORMAT);
  EXPECT_STREQ(kvoErrorMessage(), "stretchfrom variable not valid");
}

TEST_F(Select, ScaleRecordsTheFactorNearerToOne) {
  IPVis* a = square(0, 0, 10, 10);
  ASSERT_EQ(ipSelectAdd(sel, page, a, 1), 0);
  KVOPoint anchor{0, 0};
  ASSERT_EQ(ipSelectScale(sel, &anchor, 2, 1.1, &anchor, 0, 1), 0);
  EXPECT_EQ(str(a->bbox), "0 0 20 11");
  const IPUndoEntry* top = nullptr;
  for (int32_t i = sel->undoTop - 1; i >= 0 && !top; i--) {
    const IPUndoEntry* e = static_cast<IPUndoEntry**>(static_cast<void*>(kvoBufferGetData(sel->undo)))[i];
    if (e->type == IP_UNDO_SCALE) top = e;
  }
  ASSERT_NE(top, nullptr);
  EXPECT_FLOAT_EQ(top->value, 1.1f);
}

TEST_F(Select, AlignAndDistribute) {
  IPVis* a = square(10, 10, 20, 20);
  IPVis* b = square(40, 30, 60, 40);
  IPVis* c = square(100, 50, 105, 55);
  for (IPVis* v : {a, b, c}) ASSERT_EQ(ipSelectAdd(sel, page, v, 1), 0);
  KVORect ref = rectOf(10, 10, 105, 55);
  ASSERT_EQ(ipSelectAlign(sel, &ref, 0, IP_ALIGN_LEFT), 0);
  EXPECT_EQ(str(b->bbox), "10 30 30 40");
  EXPECT_EQ(str(c->bbox), "10 50 15 55");
  ipUndoInfoFree(ipSelectUndo(sel));
  EXPECT_EQ(str(c->bbox), "100 50 105 55");
  // Equal gaps between unequal widths, the outer two in place: (95 - 35) / 2 = 30.
  ASSERT_EQ(ipSelectDistribute(sel, 0, IP_DISTRIBUTE_HORIZONTAL), 0);
  EXPECT_EQ(str(a->bbox), "10 10 20 20");
  EXPECT_EQ(str(b->bbox), "50 30 70 40");
  EXPECT_EQ(str(c->bbox), "100 50 105 55");
  // Two objects: nothing.
  ipSelectClear(sel);
  for (IPVis* v : {a, b}) ASSERT_EQ(ipSelectAdd(sel, page, v, 1), 0);
  int32_t steps = ipSelectUndoCount(sel);
  ASSERT_EQ(ipSelectDistribute(sel, 0, IP_DISTRIBUTE_VERTICAL), 0);
  EXPECT_EQ(ipSelectUndoCount(sel), steps);
  // One object aligns with the crop box; on a page turned by 90 degrees "left" means bottom.
  ipSelectClear(sel);
  ASSERT_EQ(ipSelectAdd(sel, page, a, 1), 0);
  page->rotation = 1;
  ASSERT_EQ(ipSelectAlign(sel, nullptr, 0, IP_ALIGN_LEFT), 0);
  EXPECT_EQ(a->bbox.bottom, page->cropBox.bottom);
  EXPECT_EQ(a->bbox.left, 10);
  page->rotation = 0;
}

TEST_F(Select, ClippingMaskMadeReleasedAndUndone) {
  IPVis* a = square(10, 10, 20, 20);
  IPVis* b = square(30, 10, 40, 20);
  IPVis* clip = square(0, 0, 25, 25);
  const std::vector<IPVis*> before = order();
  for (IPVis* v : {a, b, clip}) ASSERT_EQ(ipSelectAdd(sel, page, v, 1), 0);
  KVORect out;
  ASSERT_EQ(ipSelectMakeClip(sel, 0, &out), 0) << kvoErrorMessage();
  IPVis* g = page->first;
  ASSERT_TRUE(ipVisIsClipGroup(g));
  EXPECT_EQ(g->child, clip);
  EXPECT_TRUE(ipVisIsClipPath(clip));
  EXPECT_EQ(order(), (std::vector<IPVis*>{g, clip, a, b}));
  EXPECT_EQ(ipVisGetClipPath(b), clip);
  // Released: the group goes, the path becomes a thin black stroke; undo brings the clip back.
  ipSelectClear(sel);
  ASSERT_EQ(ipSelectAdd(sel, page, clip, 1), 0);
  ASSERT_EQ(ipSelectReleaseClip(sel, 0, &out), 0) << kvoErrorMessage();
  EXPECT_EQ(order(), (std::vector<IPVis*>{clip, a, b}));
  EXPECT_EQ(clip->paint, IP_PATH_STROKE);
  EXPECT_STREQ(ipSelectUndoGetTopLabel(sel), "convert from clipping mask");
  ipUndoInfoFree(ipSelectUndo(sel));
  EXPECT_EQ(order(), (std::vector<IPVis*>{g, clip, a, b}));
  EXPECT_TRUE(ipVisIsClipPath(clip));
  ipUndoInfoFree(ipSelectUndo(sel));
  EXPECT_EQ(order(), before);
  EXPECT_FALSE(ipVisIsClipPath(clip));
  // Nothing to release.
  ipSelectClear(sel);
  ASSERT_EQ(ipSelectAdd(sel, page, a, 1), 0);
  EXPECT_EQ(ipSelectReleaseClip(sel, 0, &out), KVO_ERR_NOT_AVAILABLE);
}

TEST_F(Select, AddToClipTakesOneObject) {
  IPVis* g = group(IP_GROUP_CLIP, rectOf(0, 0, 50, 50));
  IPVis* clip = path({{0, 0}, {50, 0}, {50, 50}, {0, 50}, {0, 0}}, IP_PATH_CLIP, 0, g);
  clip->clip = 1;
  IPVis* inside = square(10, 10, 20, 20, g);
  IPVis* a = square(60, 10, 70, 20);
  IPVis* b = square(80, 10, 90, 20);
  for (IPVis* v : {clip, a, b}) ASSERT_EQ(ipSelectAdd(sel, page, v, 1), 0);
  EXPECT_EQ(ipSelectAddToClip(sel, 0), KVO_ERR_INVALID_DATA);
  ipSelectClear(sel);
  for (IPVis* v : {clip, a}) ASSERT_EQ(ipSelectAdd(sel, page, v, 1), 0);
  ASSERT_EQ(ipSelectAddToClip(sel, 0), 0) << kvoErrorMessage();
  EXPECT_EQ(a->parent, g);
  EXPECT_EQ(inside->next, a);
  ipUndoInfoFree(ipSelectUndo(sel));
  EXPECT_EQ(a->parent, nullptr);
  EXPECT_EQ(a->next, b);
}

// ---- attribute edits ----

TEST_F(Select, DashesAreSetComparedAndRefusedWhenInvalid) {
  IPVis* a = path({{0, 0}, {100, 0}}, IP_PAINT_STROKE, 1);
  IPVis* b = path({{0, 10}, {100, 10}}, IP_PAINT_STROKE, 1);
  a->paint = b->paint = IP_PATH_STROKE;
  for (IPVis* v : {a, b}) ASSERT_EQ(ipSelectAdd(sel, page, v, 1), 0);
  const int32_t three[] = {3};
  ASSERT_EQ(ipSelectSetDash(sel, 0, three, 1), 0) << kvoErrorMessage();
  ASSERT_NE(a->u.path.dash, nullptr);
  EXPECT_EQ(ipArrayGetCount(a->u.path.dash), 2);  // [3] is stored as [3 3]
  EXPECT_EQ(ipObjToIntValue(ipArrayGet(a->u.path.dash, 1)), 3);
  EXPECT_EQ(ipSelectGetDashStyle(sel, 0), 3);
  // [2 2] and [2.4 1.6] agree once taken to whole numbers: preset 1.
  IPArray* d2 = ipArrayCreate(doc, 2);
  IPObj v{};
  v.type = IP_REAL;
  v.u.r = 2.4f;
  ipArrayPut(d2, 0, &v);
  v.u.r = 1.6f;
  ipArrayPut(d2, 1, &v);
  const int32_t two[] = {2, 2};
  ASSERT_EQ(ipSelectSetDash(sel, 0, two, 2), 0);
  b->u.path.dash = d2;
  EXPECT_EQ(ipSelectGetDashStyle(sel, 0), 1);
  int32_t count = 0;
  const int32_t* preset = ipDashPreset(2, &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(preset[1], 7);
  EXPECT_EQ(ipDashPreset(3, &count), nullptr);
  // [4 0] has no gap: every path of the operation loses its dash; undo brings them back.
  const int32_t noGap[] = {4, 0};
  ASSERT_EQ(ipSelectSetDash(sel, 0, noGap, 2), 0);
  EXPECT_EQ(a->u.path.dash, nullptr);
  EXPECT_EQ(b->u.path.dash, nullptr);
  EXPECT_EQ(ipSelectGetDashStyle(sel, 0), 0);
  ipUndoInfoFree(ipSelectUndo(sel));
  EXPECT_EQ(b->u.path.dash, d2);
  // Differing dashes.
  a->u.path.dash = nullptr;
  EXPECT_EQ(ipSelectGetDashStyle(sel, 0), -1);
}

TEST_F(Select, HideShowLockAndUnlockAllButMarginLines) {
  IPVis* a = square(0, 0, 10, 10);
  IPVis* margin = path({{0, 50}, {600, 50}}, IP_PAINT_STROKE, 1);
  margin->guideFlags = 0x38;
  margin->locked = 1;
  ASSERT_EQ(ipSelectAdd(sel, page, a, 1), 0);
  ASSERT_EQ(ipSelectHide(sel, 0), 0);
  EXPECT_TRUE(a->hidden);
  ASSERT_EQ(ipPageShowAll(sel, 0), 0);
  EXPECT_FALSE(a->hidden);
  EXPECT_EQ(ipPageShowAll(sel, 0), KVO_ERR_NOT_AVAILABLE);  // nothing hidden
  ipSelectClear(sel);
  ASSERT_EQ(ipSelectAdd(sel, page, a, 1), 0);
  ASSERT_EQ(ipSelectLock(sel, 0), 0);
  EXPECT_TRUE(a->locked);
  EXPECT_EQ(ipSelectGetCount(sel), 0);
  ASSERT_EQ(ipPageUnlockAll(sel, page), 0);
  EXPECT_FALSE(a->locked);
  EXPECT_TRUE(margin->locked);
  EXPECT_EQ(ipSelectGetCount(sel), 1);
  ipUndoInfoFree(ipSelectUndo(sel));
  EXPECT_TRUE(a->locked);
}

TEST_F(Select, RemovingFillAndStroke) {
  IPVis* a = path({{0, 0}, {10, 0}, {10, 10}, {0, 0}}, IP_PAINT_FILL, 1);
  a->paint = IP_PATH_FILL_STROKE;
  ASSERT_EQ(ipSelectAdd(sel, page, a, 1), 0);
  uint8_t before = a->paint;
  ASSERT_EQ(ipSelectRemoveFill(sel, 0), 0) << kvoErrorMessage();
  EXPECT_EQ(a->paint, IP_PATH_STROKE);
  ASSERT_EQ(ipSelectRemoveStroke(sel, 0), 0);
  EXPECT_EQ(a->paint, IP_PATH_NO_PAINT);
  ipUndoInfoFree(ipSelectUndo(sel));
  ipUndoInfoFree(ipSelectUndo(sel));
  EXPECT_EQ(a->paint, before);
  EXPECT_EQ(ipSelectHasPaintable(sel, 0), 1);
}

// Colour replacement reaches the saved file: on a page of two red shapes a shade apart and red
// text, (250,5,5) becomes blue in the fill of the shape and the text within 12 of it; the other
// shape keeps (230,0,0). The saved page passes qpdf --check, and pdftoppm draws blue where the
// first shape was and the second shape's red where it was.
TEST_F(DocTest, ColourReplacementReachesTheSavedFile) {
  if (!tarvotest::haveProgram("gs") || !tarvotest::haveProgram("qpdf") || !tarvotest::haveProgram("pdftoppm"))
    GTEST_SKIP() << "ghostscript, qpdf or poppler-utils missing";
  const std::string ps = dir.file("shapes.ps"), source = dir.file("shapes.pdf"), out = dir.file("blue.pdf");
  tarvotest::writeFile(ps,
                       "%!PS\n<< /PageSize [200 200] >> setpagedevice\n"
                       "0.98039 0.01961 0.01961 setrgbcolor 20 20 60 60 rectfill\n"
                       "0.90196 0 0 setrgbcolor 120 20 60 60 rectfill\n"
                       "/Helvetica findfont 12 scalefont setfont 0.98039 0.01961 0.01961 setrgbcolor 20 150 moveto (red) show\n"
                       "showpage\n");
  ASSERT_EQ(tarvotest::runProgram({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-o", source, ps}).status, 0);
  IPDoc* d = openPath(source);
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  IPPage* page = ipDocGetPage(d, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(ipPageParse(page), 0);
  IPColour find = rgb(250 / 255.0f, 5 / 255.0f, 5 / 255.0f), blue = rgb(0, 0, 1);
  IPColourReplace request{};
  request.find = &find;
  ASSERT_EQ(ipColourGetRGBComponents(page, &find, &request.red, &request.green, &request.blue), 0);
  request.replaceFill = 1;
  request.replaceStroke = 1;
  request.replacement = &blue;
  request.text = 1;
  request.graphics = 1;
  int32_t changed = 0;
  IPSelect* select = ipDocGetSelect(d);
  ASSERT_EQ(ipSelectUndoBegin(select, "find/replace colour"), 0);
  ASSERT_EQ(ipPageReplaceColours(page, select, &request, 1, &changed), 0) << kvoErrorMessage();
  ASSERT_EQ(ipSelectUndoEnd(select), 0);
  EXPECT_EQ(changed, 2) << "the first shape and the text";
  ipPageSetModified(page);
  ipPageRelease(page);
  ASSERT_EQ(ipDocSave(out.c_str(), d, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
  EXPECT_EQ(tarvotest::runProgram({"qpdf", "--check", out}).status, 0);
  const std::string qdf = tarvotest::runProgram({"qpdf", "--qdf", "--object-streams=disable", out, "-"}).out;
  EXPECT_NE(qdf.find("0 0 1 rg"), std::string::npos);
  ASSERT_EQ(tarvotest::runProgram({"pdftoppm", "-r", "72", "-singlefile", out, dir.file("blue")}).status, 0);
  const std::string ppm = tarvotest::readFile(dir.file("blue") + ".ppm");
  // P6 header "P6\n200 200\n255\n", then rows from the top.
  const size_t start = ppm.find("255\n") + 4;
  auto pixel = [&](int x, int yFromBottom) {
    const size_t at = start + (static_cast<size_t>(200 - 1 - yFromBottom) * 200 + x) * 3;
    return std::vector<int>{static_cast<unsigned char>(ppm[at]), static_cast<unsigned char>(ppm[at + 1]),
                            static_cast<unsigned char>(ppm[at + 2])};
  };
  const std::vector<int> first = pixel(50, 50), second = pixel(150, 50);
  EXPECT_LE(first[0], 2);
  EXPECT_LE(first[1], 2);
  EXPECT_GE(first[2], 253);
  EXPECT_NEAR(second[0], 230, 2);
  EXPECT_LE(second[1], 2);
  EXPECT_LE(second[2], 2);
}
