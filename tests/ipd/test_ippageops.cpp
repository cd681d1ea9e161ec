// Page operations over hand-built display lists on a real one-page document: list editing that
// keeps the page's last object right, arrays of unmarked objects, content boxes through clips
// and white paths, hit tests, marks and skip-render states, the clean-up passes for empty marked
// content and needless clip groups, recopying into the page arena and the dominant colour kind.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "global/kvoChainBuff.h"
#include "global/kvoMalloc.h"
#include "ipd/ippage.h"
#include "ipd/ipfont.h"
#include "ipd/ippageops.h"
#include "ipd/ipvisual.h"
#include "pageopsfixture.h"

namespace {

using pageopstest::PageOps;
using pageopstest::str;

TEST_F(PageOps, AppendRemoveAndReplaceKeepLastRight) {
  IPVis* a = rect(0, 0, 10, 10);
  IPVis* g = group(IP_GROUP_SELECT);
  IPVis* c1 = rect(20, 20, 30, 30, IP_PAINT_FILL, g);
  IPVis* c2 = rect(40, 40, 50, 50, IP_PAINT_FILL, g);
  page->last = c2;  // the interpreter leaves last on the nested object
  // Appending on a parsed page raises last to its top-level ancestor first.
  IPVis* b = box(IP_VIS_TEXT, 0, 0, 5, 5);
  EXPECT_EQ(b->parent, nullptr);
  EXPECT_EQ(b->prev, g);
  EXPECT_EQ(page->last, b);
  EXPECT_EQ(order(), (std::vector<IPVis*>{a, g, c1, c2, b}));
  EXPECT_EQ(ipPageGetLastAncestor(page), b);

  // Removing last moves it to the object drawn before: the group's deepest last child.
  int32_t edits = page->editCount;
  ipPageRemoveVisObject(page, b);
  EXPECT_EQ(page->last, c2);
  EXPECT_EQ(page->editCount, edits + 1);
  EXPECT_EQ(ipPageGetLastAncestor(page), g);
  // Removing the group that holds last moves it before the group.
  ipPageRemoveVisObject(page, g);
  EXPECT_EQ(page->last, a);
  EXPECT_EQ(order(), (std::vector<IPVis*>{a}));

  // A group's first child replaced by two objects: they become its first children.
  IPVis* g2 = group(IP_GROUP_SELECT);
  IPVis* k1 = rect(0, 0, 1, 1, IP_PAINT_FILL, g2);
  IPVis* k2 = rect(0, 0, 2, 2, IP_PAINT_FILL, g2);
  IPVis* n1 = ipVisCreate(page, nullptr, IP_VIS_TEXT);
  IPVis* n2 = ipVisCreate(page, nullptr, IP_VIS_IMAGE);
  IPVis* arr[2] = {n1, n2};
  ipPageReplaceObject(page, k1, arr, 0);  // count 0: nothing
  ipPageReplaceObject(page, k1, arr, 2);
  EXPECT_EQ(g2->child, n1);
  EXPECT_EQ(n1->parent, g2);
  EXPECT_EQ(n2->next, k2);
  EXPECT_EQ(k2->prev, n2);
  EXPECT_EQ(order(), (std::vector<IPVis*>{a, g2, n1, n2, k2}));
  // Replacing the first top-level object by one changes the page's head.
  IPVis* r = ipVisCreate(page, nullptr, IP_VIS_PATH);
  ipPageReplaceObjectByOne(a, page, r);
  EXPECT_EQ(page->first, r);
  EXPECT_EQ(r->next, g2);
  EXPECT_EQ(g2->prev, r);
  // Cutting the tail recomputes last.
  ipPageReplaceTail(page->first, r, page, nullptr);
  EXPECT_EQ(page->last, r);
  EXPECT_EQ(order(), (std::vector<IPVis*>{r}));
}

TEST_F(PageOps, ArraysCountsAndMarks) {
  IPVis* t1 = box(IP_VIS_TEXT, 0, 0, 5, 5);
  IPVis* g = group(IP_GROUP_FORM);
  IPVis* t2 = box(IP_VIS_TEXT, 0, 0, 5, 5, g);
  t2->textRender = IP_TEXT_RENDER_INVISIBLE;
  IPVis* t3 = box(IP_VIS_TEXT, 0, 0, 5, 5);
  t3->ownFont = 1;
  // A hidden mark of the text editor, in the engine's Unicode font.
  IPFont unicodeFont{};
  unicodeFont.kind = IP_FONT_UNICODE;
  IPVis* mark = box(IP_VIS_TEXT, 0, 0, 5, 5);
  mark->u.text.font = &unicodeFont;
  mark->textRender = IP_TEXT_RENDER_INVISIBLE;
  rect(0, 0, 1, 1);

  int32_t n = -1;
  IPVis** texts = ipPageCollectTextObjects(page->first, &n);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(texts[0], t1);
  EXPECT_EQ(texts[1], t2);
  free(texts);
  int32_t visible = -1;
  EXPECT_EQ(ipPageCountTextObjects(page, &visible), 2);  // the program's own fonts are left out
  EXPECT_EQ(visible, 1);
  t2->textFlags = 1;
  EXPECT_EQ(ipPageCountTextObjects(page, &visible), 2);
  EXPECT_EQ(visible, 2);

  EXPECT_EQ(ipPageCountVisObjects(page->first), 6);
  g->flags = 0x41;
  ipPageSetMarks(page);
  EXPECT_EQ(g->flags, 0xC1);
  EXPECT_EQ(ipPageCountVisObjects(page->first), 0);
  // All marked: null, count 0 and no error left.
  KVO_SET_ERROR(3, "earlier");
  n = -1;
  EXPECT_EQ(ipPageGetVisObjects(page->first, &n), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(kvoErrorCode(), 0);
  ipPageClearMarks(page);
  EXPECT_EQ(g->flags, 0x01);  // only the lowest bit stays
  t1->flags = IP_VIS_MARK;
  IPVis** all = ipPageGetVisObjectArray(page, &n);
  ASSERT_EQ(n, 5);
  EXPECT_EQ(all[0], g);
  EXPECT_EQ(all[1], t2);
  free(all);
}

TEST_F(PageOps, ContentBoxesThroughClipsAndWhitePaths) {
  rect(100, 100, 200, 200);
  IPVis* white = rect(0, 0, 610, 790);
  white->fill = pageopstest::colour(IP_COLOUR_RGB, {1, 1, 1});
  rect(300, 300, 900, 900, IP_PAINT_NONE);  // paints nothing: never counts
  IPVis* cg = group(IP_GROUP_CLIP);
  clipRect(cg, 50, 50, 150, 150);
  rect(20, 20, 120, 120, IP_PAINT_FILL, cg);
  IPVis* galley = group(IP_GROUP_GALLEY);
  galley->bbox = KVORect{650, 500, 640, 580};

  EXPECT_TRUE(ipPathIsWhiteOnly(white));
  struct Colour {
    IPColour c;
    bool white;
  } colours[] = {{pageopstest::colour(IP_COLOUR_GRAY, {0.9996f}), true},
                 {pageopstest::colour(IP_COLOUR_GRAY, {0.999f}), false},
                 {pageopstest::colour(IP_COLOUR_CMYK, {0, 0, 0, 0.0004f}), true},
                 {pageopstest::colour(IP_COLOUR_CMYK, {0, 0.01f, 0, 0}), false}};
  for (const Colour& c : colours) {
    white->fill = c.c;
    EXPECT_EQ(ipPathIsWhiteOnly(white), c.white ? 1 : 0) << int(c.c.kind);
  }
  white->fill = pageopstest::colour(IP_COLOUR_GRAY, {1});

  // The clip group's content counts only inside its clip; the galley by its own box; the
  // result is cut to the CropBox.
  KVORect r;
  ipPageGetContentBBox(page, &r);
  EXPECT_EQ(str(r), "50 50 580 650");
  // The clip-only walk ignores the clip path's narrowing but still leaves white paths out.
  ipPageGetClipBBox(page, &r);
  EXPECT_EQ(str(r), "20 20 580 650");

  // Objects box: galleys are not entered and count by box; a clip path ends its level with
  // the union of what follows cut to the clip.
  ipPageGetContentBBoxInCrop(page, &r);
  EXPECT_EQ(str(r), "50 50 580 650");
  // From the first object to itself, with and without half the line width of a stroke.
  IPVis* s = rect(10, 10, 20, 20, IP_PAINT_STROKE);
  s->lineWidth = 4;
  ipPageGetObjectsBBox(page, s, s, &r, nullptr, 0, 1);
  EXPECT_EQ(str(r), "10 10 20 20");
  ipPageGetObjectsBBox(page, s, s, &r, nullptr, 1, 1);
  EXPECT_EQ(str(r), "8 8 22 22");
  KVORect far{5, 0, 0, 5};
  EXPECT_EQ(ipPageObjectMeetsRect(s, &far), 0);
  KVORect near{12, 0, 0, 12};
  EXPECT_EQ(ipPageObjectMeetsRect(s, &near), 1);
}

TEST_F(PageOps, HitTests) {
  IPVis* bigText = box(IP_VIS_TEXT, 0, 0, 100, 100);
  IPVis* small1 = box(IP_VIS_TEXT, 10, 10, 20, 20);
  box(IP_VIS_TEXT, 10, 10, 20, 20);  // same area: the earlier one stays
  IPVis* img = box(IP_VIS_IMAGE, 0, 0, 50, 50);
  EXPECT_EQ(ipPageFindTextAt(page, 15, 15), small1);
  EXPECT_EQ(ipPageFindTextAt(page, 50, 50), bigText);
  EXPECT_EQ(ipPageFindTextAt(page, 150, 150), nullptr);
  EXPECT_EQ(ipPageFindImageAt(page, 15, 15), img);

  IPVis* g = group(IP_GROUP_CLIP);
  clipRect(g, 0, 0, 300, 300);
  IPVis* p = rect(200, 200, 210, 210, IP_PAINT_FILL, g);
  EXPECT_EQ(ipPageHitTest(page, 205, 205, 0), p);
  EXPECT_EQ(ipPageHitTest(page, 211, 205, 2), p);
  EXPECT_EQ(ipPageHitTest(page, 250, 250, 0), nullptr);  // only the clip path is there
  EXPECT_EQ(ipPageFindLockedObjectAt(page, 205, 205), nullptr);
  EXPECT_EQ(ipPageHasLockedObjects(page), 0);
  p->locked = 1;
  EXPECT_EQ(ipPageHitTest(page, 205, 205, 0), nullptr);
  EXPECT_EQ(ipPageFindLockedObjectAt(page, 205, 205), p);
  EXPECT_EQ(ipPageHasLockedObjects(page), 1);
  // A form group is tested as one object: its box hides the locked child within.
  IPVis* form = group(IP_GROUP_FORM);
  form->bbox = KVORect{400, 0, 0, 400};
  IPVis* inner = rect(5, 5, 6, 6, IP_PAINT_FILL, form);
  inner->locked = 1;
  p->locked = 0;
  EXPECT_EQ(ipPageFindLockedObjectAt(page, 5.5f, 5.5f), nullptr);
}

TEST_F(PageOps, SkipRenderStates) {
  IPVis* a = rect(0, 0, 1, 1);
  IPVis* g = group(IP_GROUP_CLIP);
  IPVis* clip = clipRect(g, 0, 0, 5, 5);
  IPVis* in = rect(1, 1, 2, 2, IP_PAINT_FILL, g);
  IPVis* sel = group(IP_GROUP_SELECT);
  IPVis* deep = rect(1, 1, 2, 2, IP_PAINT_FILL, sel);

  ipPageSetSkipRenderAll(page, 1);
  ipPageSaveSkipRender(page);
  IPVis* set[2] = {clip, sel};
  ipPageSetSkipRenderMatching(page, set, 2);
  EXPECT_EQ(a->skipRender, 1);
  EXPECT_EQ(clip->skipRender, 0);
  EXPECT_EQ(g->skipRender, 0);  // the clip path's group is drawn with it
  EXPECT_EQ(in->skipRender, 1);
  EXPECT_EQ(deep->skipRender, 0);  // inside a group of the set
  ipPageRestoreSkipRender(page);
  for (IPVis* v : order()) EXPECT_EQ(v->skipRender, 1);
}

TEST_F(PageOps, RemovingEmptyMarkedContent) {
  IPVis* outer = box(IP_VIS_BDC, 0, 0, 0, 0);
  box(IP_VIS_BDC, 0, 0, 0, 0);
  box(IP_VIS_EMC, 0, 0, 0, 0);
  IPVis* outerEnd = box(IP_VIS_EMC, 0, 0, 0, 0);
  IPVis* np = rect(0, 0, 1, 1, IP_PAINT_NONE);
  rect(0, 0, 2, 2, IP_PAINT_NONE);
  rect(0, 0, 3, 3, IP_PAINT_NONE);
  IPVis* kept = rect(0, 0, 4, 4);
  IPVis* keptBdc = box(IP_VIS_BDC, 0, 0, 0, 0);
  IPVis* t = box(IP_VIS_TEXT, 0, 0, 5, 5);
  IPVis* keptEmc = box(IP_VIS_EMC, 0, 0, 0, 0);
  (void)outer;
  (void)outerEnd;
  ipPageRemoveEmptyMarkedContent(page);
  // The nested empty pair goes, then the pair around it; no-paint runs keep their first.
  EXPECT_EQ(order(), (std::vector<IPVis*>{np, kept, keptBdc, t, keptEmc}));
  EXPECT_EQ(page->last, keptEmc);

  // A marked pair is found by nesting: the inner pair stays.
  IPVis* b1 = box(IP_VIS_BDC, 0, 0, 0, 0);
  IPVis* b2 = box(IP_VIS_BMC, 0, 0, 0, 0);
  IPVis* x = box(IP_VIS_TEXT, 0, 0, 1, 1);
  IPVis* e2 = box(IP_VIS_EMC, 0, 0, 0, 0);
  box(IP_VIS_EMC, 0, 0, 0, 0);
  IPVis* y = box(IP_VIS_TEXT, 0, 0, 1, 1);
  ipPageRemoveMarkedPair(page, b1);
  EXPECT_EQ(order(), (std::vector<IPVis*>{np, kept, keptBdc, t, keptEmc, b2, x, e2, y}));
}

TEST_F(PageOps, ClipGroupsThatClipNothingAreRemoved) {
  IPVis* empty = group(IP_GROUP_CLIP);
  // A rectangle that holds its content: unwrapped, content in the group's place.
  IPVis* g1 = group(IP_GROUP_CLIP);
  clipRect(g1, 0, 0, 100, 100);
  IPVis* a = rect(10, 10, 20, 20, IP_PAINT_FILL, g1);
  // A nested clip inside a clip that cuts its content: the inner one goes, the outer stays.
  IPVis* g2 = group(IP_GROUP_CLIP);
  IPVis* c2 = clipRect(g2, 0, 0, 50, 50);
  IPVis* b = rect(40, 40, 60, 60, IP_PAINT_FILL, g2);
  IPVis* g3 = group(IP_GROUP_CLIP, g2);
  clipRect(g3, 0, 0, 50, 50);
  IPVis* c = rect(1, 1, 2, 2, IP_PAINT_FILL, g3);
  // A clip that is not a rectangle stays.
  IPVis* g4 = group(IP_GROUP_CLIP);
  KVOPoint tri[3] = {{0, 0}, {10, 0}, {5, 10}};
  IPVis* triClip = ipPathCreate(page, 1, tri, 3, IP_PAINT_NONE);
  triClip->clip = 1;
  ipGroupAppendChild(g4, triClip);
  IPVis* d = rect(1, 1, 2, 2, IP_PAINT_FILL, g4);
  (void)empty;

  ipPageRemoveEmptyClips(page);
  EXPECT_EQ(order(), (std::vector<IPVis*>{a, g2, c2, b, c, g4, triClip, d}));
  EXPECT_EQ(page->first, a);
  EXPECT_EQ(a->parent, nullptr);
  EXPECT_EQ(c->parent, g2);
  EXPECT_EQ(b->next, c);
  EXPECT_EQ(page->last, g4);
}

TEST_F(PageOps, RecopyAndDominantColour) {
  EXPECT_EQ(ipPageDominantColourIndex(page), -1);
  IPVis* a = rect(0, 0, 1, 1, IP_PAINT_STROKE);
  a->stroke = pageopstest::colour(IP_COLOUR_RGB, {1, 0, 0});
  IPVis* t = box(IP_VIS_TEXT, 0, 0, 1, 1);  // filled text counts twice
  t->fill = pageopstest::colour(IP_COLOUR_CMYK, {0, 0, 0, 1});
  IPVis* b = rect(0, 0, 2, 2, IP_PAINT_STROKE);
  b->stroke = pageopstest::colour(IP_COLOUR_RGB, {0, 1, 0});
  EXPECT_EQ(ipPageDominantColourIndex(page), IP_COLOUR_RGB);  // 2 against 2: the lower kind
  t->fill.kind = IP_COLOUR_GRAY;
  EXPECT_EQ(ipPageDominantColourIndex(page), IP_COLOUR_GRAY);

  // An object from another arena is copied into the page's and takes the old one's place.
  KVOChain* other = kvoChainCreate(4096);
  IPVis* g = ipVisCreate(nullptr, other, IP_VIS_GROUP);
  g->groupKind = IP_GROUP_SELECT;
  ipPageReplaceObjectByOne(t, page, g);
  IPVis* child = rect(5, 5, 6, 6, IP_PAINT_FILL, g);
  EXPECT_FALSE(ipPageOwnsObject(page, g));
  EXPECT_TRUE(ipPageOwnsObject(page, child));
  ipPageSetModified(page);
  ASSERT_EQ(ipPageRecopyObjects(page), 0);
  kvoChainFree(other);  // nothing may point into it any more
  IPVis* copy = a->next;
  EXPECT_TRUE(ipPageOwnsObject(page, copy));
  EXPECT_EQ(copy->type, IP_VIS_GROUP);
  EXPECT_EQ(copy->child, child);
  EXPECT_EQ(child->parent, copy);
  EXPECT_EQ(b->prev, copy);
  EXPECT_EQ(order(), (std::vector<IPVis*>{a, copy, child, b}));
}

}  // namespace

namespace {

class TextClips : public PageOps {
 protected:
  // A clip group: rectangle clip path, no-paint path, then a text object of box 0 0 100 10.
  IPVis* textClip(float clipRight, IPVis** text) {
    IPVis* g = group(IP_GROUP_CLIP);
    clipRect(g, 0, 0, clipRight, 10);
    rect(0, 0, 1, 1, IP_PAINT_NONE, g);
    box(IP_VIS_BDC, 0, 0, 0, 0, g);
    *text = box(IP_VIS_TEXT, 0, 0, 100, 10, g);
    box(IP_VIS_EMC, 0, 0, 0, 0, g);
    return g;
  }
};

TEST_F(TextClips, TextMostlyInsideItsClipIsUnclipped) {
  struct Case {
    float clipRight;
    bool unwrapped;
  } cases[] = {{96, true}, {95, false}, {100, true}, {40, false}};
  for (const Case& c : cases) {
    ipPageResetDisplayList(page, 1);
    IPVis* text = nullptr;
    IPVis* g = textClip(c.clipRight, &text);
    ipPageUnwrapTextClips(page);
    if (c.unwrapped) {
      EXPECT_EQ(text->parent, nullptr) << c.clipRight;
      EXPECT_EQ(page->first->type, IP_VIS_BDC);
      EXPECT_EQ(ipPageCountVisObjects(page->first), 3);
      EXPECT_EQ(page->last->type, IP_VIS_EMC);
    } else {
      EXPECT_EQ(text->parent, g) << c.clipRight;
      EXPECT_EQ(page->first, g);
    }
  }
  // Nothing after the two paths: the group goes; a nested one is found inside a Select group.
  ipPageResetDisplayList(page, 1);
  IPVis* sel = group(IP_GROUP_SELECT);
  IPVis* g = group(IP_GROUP_CLIP, sel);
  clipRect(g, 0, 0, 5, 5);
  rect(0, 0, 1, 1, IP_PAINT_NONE, g);
  IPVis* keep = rect(0, 0, 1, 1, IP_PAINT_FILL, sel);
  ipPageUnwrapTextClips(page);
  EXPECT_EQ(sel->child, keep);
  EXPECT_EQ(ipPageCountVisObjects(page->first), 2);
}

TEST_F(PageOps, TakingThePendingObject) {
  IPVis* a = rect(0, 0, 10, 10);
  IPVis* p = rect(5, 5, 20, 20);
  page->pending = p;
  EXPECT_EQ(ipPageHasPending(page), 1);
  EXPECT_EQ(ipPageIsUnderPending(page, a), 1);
  KVORect r;
  int32_t edits = page->editCount;
  ipPageTakePending(page, &r);
  EXPECT_EQ(str(r), "5 5 20 20");
  EXPECT_EQ(ipPageHasPending(page), 0);
  EXPECT_EQ(order(), (std::vector<IPVis*>{a}));
  EXPECT_EQ(page->last, a);
  EXPECT_EQ(page->editCount, edits + 1);
}

}  // namespace

namespace {

TEST_F(PageOps, NestedSpansWithCharacterIndexesMerge) {
  IPDict* withCI = dict(doc, 4);
  IPDict* stringCI = dict(doc, 5);
  ASSERT_NE(withCI, nullptr);
  auto span = [&](IPDict* props) {
    IPVis* v = box(IP_VIS_BDC, 0, 0, 0, 0);
    v->tag = "Span";
    v->properties = props;
    return v;
  };
  IPVis* outer = span(withCI);
  IPVis* inner = span(withCI);
  IPVis* t = box(IP_VIS_TEXT, 0, 0, 1, 1);
  IPVis* innerEnd = box(IP_VIS_EMC, 0, 0, 0, 0);
  box(IP_VIS_EMC, 0, 0, 0, 0);
  IPVis* s1 = span(withCI);
  IPVis* s2 = span(stringCI);
  IPVis* u = box(IP_VIS_TEXT, 0, 0, 1, 1);
  IPVis* e2 = box(IP_VIS_EMC, 0, 0, 0, 0);
  IPVis* e1 = box(IP_VIS_EMC, 0, 0, 0, 0);
  (void)outer;
  ipPageRemoveEmptyMarkedContent(page);
  EXPECT_EQ(order(), (std::vector<IPVis*>{inner, t, innerEnd, s1, s2, u, e2, e1}));
  EXPECT_EQ(page->last, e1);
  EXPECT_EQ(kvoErrorCode(), 0);
}

}  // namespace

// A new path goes to the end of the top-level list even when the last object is nested, and
// unlinking hands `last` to the object drawn before whatever leaves.
TEST_F(PageOps, NewPathsJoinTheTopLevelAndUnlinkKeepsTheLast) {
  IPVis* a = rect(0, 0, 5, 5);
  IPVis* g = group(IP_GROUP_SELECT);
  IPVis* inner = rect(0, 0, 10, 10, IP_PAINT_FILL, g);
  page->last = inner;  // the text layout leaves the last object inside a group
  KVOPoint pts[2] = {{0, 0}, {5, 5}};
  IPVis* p = ipPathCreate(page, 0, pts, 2, IP_PAINT_STROKE);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->parent, nullptr);
  EXPECT_EQ(p->prev, g);
  EXPECT_EQ(g->next, p);
  EXPECT_EQ(inner->next, nullptr);
  EXPECT_EQ(page->last, p);
  EXPECT_EQ(order(), (std::vector<IPVis*>{a, g, inner, p}));

  ipVisUnlink(page, p);
  EXPECT_EQ(page->last, inner);
  ipVisUnlink(page, g);
  EXPECT_EQ(page->last, a);
  EXPECT_EQ(order(), (std::vector<IPVis*>{a}));
}
