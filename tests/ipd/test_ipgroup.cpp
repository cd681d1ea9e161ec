// Group and list operations on content read from a page: dissolving, clip wrapping and
// rectangle clips as the writer then writes them, group quads that follow a common angle,
// identifiers, insertion before an object, the margin-line lock, images wrapped in Multiply
// forms and an inserted signature group placed in view.
#include "ipd/ipgroup.h"

#include <cmath>
#include <string>
#include <vector>

#include "contentfixture.h"
#include "global/kvoQuad.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipgstate.h"
#include "ipd/ipmatrix.h"
#include "ipd/ippath.h"
#include "ipd/ipselectedit.h"
#include "ipd/iplayers.h"
#include "ipd/ipselect.h"
#include "ipd/ipselectquery.h"
#include "ipd/ipselecttransform.h"
#include "ipd/ippagesvc.h"

namespace {

using contenttest::ContentPage;

const char* kFont = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

TEST_F(ContentPage, ClipWrappingAndRectangleClipsAreWrittenAsClips) {
  ASSERT_EQ(load("10 10 5 5 re f 20 20 5 5 re f 30 30 5 5 re f"), 0);
  IPVis* first = page->first;
  // A rectangle clip over the objects after the first one.
  KVORect clipBox{};
  clipBox.left = 0;
  clipBox.bottom = 0;
  clipBox.right = 22;
  clipBox.top = 40;
  ASSERT_EQ(ipVisClipRangeToRect(page, first, nullptr, &clipBox, 0), 0);
  ASSERT_TRUE(ipVisIsClipGroup(first->next));
  EXPECT_EQ(first->next->next, nullptr);
  EXPECT_EQ(ipGroupCountLeaves(first->next, 0), 3);  // the clip path and both squares
  EXPECT_EQ(ipVisGetTopAncestor(page->last), first->next);
  std::string out = write();
  EXPECT_NE(out.find("W*"), std::string::npos) << out;
  // Taking the clip path out lets the clipped squares take the group's place.
  ipGroupUnlinkClipPath(page, first->next->child);
  EXPECT_EQ(ipVisCountList(page->first), 3);
  EXPECT_EQ(write().find("W"), std::string::npos);
  // Wrapping a path makes it the clip of a new group in its place.
  IPVis* g = ipGroupWrapInClip(page, page->first);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(page->first, g);
  EXPECT_TRUE(ipVisIsClipPath(g->child));
}

TEST_F(ContentPage, DissolvingAndInsertingKeepTheListsLinked) {
  ASSERT_EQ(load("1 0 0 rg 10 10 5 5 re f 20 20 5 5 re f 30 30 5 5 re f"), 0);
  IPVis* a = page->first;
  IPVis* b = a->next;
  IPVis* c = b->next;
  IPVis* outer = ipPageGroupRange(page, a, c);
  ASSERT_NE(outer, nullptr);
  IPVis* inner = ipPageGroupRange(page, a, b);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(outer->child, inner);
  // Dissolving the first child group makes its first child the outer group's first child.
  EXPECT_EQ(ipGroupDissolve(inner), c);
  EXPECT_EQ(outer->child, a);
  EXPECT_EQ(a->parent, outer);
  EXPECT_EQ(b->next, c);
  EXPECT_EQ(c->prev, b);
  EXPECT_EQ(ipGroupCountLeavesAll(outer), 3);
  // Inserting before the first child of a group.
  IPVis* d = ipVisCopy(page, nullptr, c, 0, 0);
  ASSERT_NE(d, nullptr);
  ipVisInsertBefore(page, nullptr, d, a);
  EXPECT_EQ(outer->child, d);
  EXPECT_EQ(d->next, a);
  EXPECT_EQ(ipVisCountDeep(page->first), 5);
  EXPECT_EQ(ipVisGetPrevDeep(a), d);
  EXPECT_EQ(ipVisGetPrevDeep(d), outer);
  // The copy is drawn first, the square it copies last.
  std::string out = write();
  EXPECT_LT(out.find("30 30 m"), out.find("10 10 m")) << out;
  EXPECT_NE(out.find("30 30 m"), out.rfind("30 30 m")) << out;
}

TEST_F(ContentPage, GroupQuadsFollowTheirMembersCommonAngle) {
  const std::string turned = "BT /F1 12 Tf 0.7071 0.7071 -0.7071 0.7071 100 100 Tm (abc) Tj ET ";
  ASSERT_EQ(load(turned + "BT /F1 12 Tf 0.7071 0.7071 -0.7071 0.7071 150 100 Tm (def) Tj ET", kFont), 0);
  IPVis* g = ipPageGroupRange(page, page->first, page->first->next);
  ASSERT_NE(g, nullptr);
  EXPECT_NEAR(kvoQuadGetAngle(&g->quad), 45, 0.1);
  // A level member among them: the quad is the plain box of both.
  ASSERT_EQ(load(turned + "BT /F1 12 Tf 150 100 Td (def) Tj ET", kFont), 0);
  g = ipPageGroupRange(page, page->first, page->first->next);
  ASSERT_NE(g, nullptr);
  EXPECT_NEAR(kvoQuadGetAngle(&g->quad), 0, 1e-3);
}

TEST(VisIds, PageAndSerialInBase62) {
  struct Case {
    int32_t page;
    uint32_t serial;
    const char* id;
  } cases[] = {{0, 0, "A-"}, {62, 62, "BA-BA"}, {1, 61, "B-9"}, {0, 26, "A-a"}};
  for (const Case& c : cases) {
    IPPage page{};
    page.index = c.page;
    char id[32];
    ipVisMakeId(id, sizeof id, &page, c.serial);
    EXPECT_STREQ(id, c.id);
  }
}

TEST_F(ContentPage, MarginLinesStayLocked) {
  ASSERT_EQ(load("0 0 m 10 10 l S"), 0);
  IPVis* line = page->first;
  line->guideFlags = 0x38;
  line->locked = 1;
  EXPECT_NE(ipVisSetLocked(line, 0), 0);
  EXPECT_EQ(line->locked, 1);
  IPVis* g = ipPageGroupRange(page, line, line);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(ipVisSetLocked(g, 0), 0);
  EXPECT_EQ(line->locked, 1);
  EXPECT_EQ(g->locked, 0);
}

}  // namespace

namespace {

// Hit tests of paths read from content, judged by their geometry: fills by their rule, curves
// flattened, rectangles closed, strokes by half their width.
TEST_F(ContentPage, PathsAreHitByTheirGeometry) {
  struct Case {
    const char* content;
    KVOPoint p;
    int hit;
    const char* what;
  } cases[] = {
      // A ring of two squares: nonzero fills the hole (same direction), even-odd leaves it.
      {"0 0 m 100 0 l 100 100 l 0 100 l h 25 25 m 75 25 l 75 75 l 25 75 l h f", {50, 50}, 1, "nonzero hole"},
      {"0 0 m 100 0 l 100 100 l 0 100 l h 25 25 m 75 25 l 75 75 l 25 75 l h f*", {50, 50}, 0, "even-odd hole"},
      {"0 0 m 100 0 l 100 100 l 0 100 l h 25 25 m 75 25 l 75 75 l 25 75 l h f*", {10, 50}, 1, "even-odd ring"},
      // An unclosed triangle is filled as if closed.
      {"0 0 m 100 0 l 50 100 l f", {50, 30}, 1, "open fill"},
      // A curve bulging to the right: its inside and beyond its bulge.
      {"0 0 m 100 0 100 100 0 100 c f", {60, 50}, 1, "inside curve"},
      {"0 0 m 100 0 100 100 0 100 c f", {90, 50}, 0, "outside curve"},
      // A rectangle node, and a stroke of width 10 reached within 5.
      {"10 10 80 80 re f", {50, 50}, 1, "inside re"},
      {"10 10 80 80 re f", {95, 50}, 0, "outside re"},
      {"10 w 0 0 m 100 0 l S", {50, 4.5f}, 1, "within half the width"},
      {"10 w 0 0 m 100 0 l S", {50, 6}, 0, "beyond half the width"},
      {"10 w 0 0 m 100 0 l 100 100 l S", {50, 50}, 0, "open stroke not closed"},
      {"10 w 0 0 m 100 0 l 100 100 l h S", {50, 48}, 1, "closing edge stroked"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(load(c.content), 0) << c.what;
    EXPECT_EQ(ipVisHitPointTol(page->first, &c.p, 0), c.hit) << c.what;
  }
  // Rectangles: one inside a fill, one in the even-odd hole, one crossing the stroke.
  ASSERT_EQ(load("0 0 m 100 0 l 100 100 l 0 100 l h 25 25 m 75 25 l 75 75 l 25 75 l h f*"), 0);
  KVORect inHole{};
  inHole.left = 40;
  inHole.bottom = 40;
  inHole.right = 60;
  inHole.top = 60;
  KVORect inRing = inHole;
  inRing.left = 5;
  inRing.right = 15;
  EXPECT_EQ(ipVisHitRect(page->first, &inHole), 0);
  EXPECT_EQ(ipVisHitRect(page->first, &inRing), 1);
  ASSERT_EQ(load("10 w 0 0 m 100 0 l S"), 0);
  KVORect above = inRing;
  above.bottom = 4;
  above.top = 8;
  EXPECT_EQ(ipVisHitRect(page->first, &above), 1);
  above.bottom = 6;
  EXPECT_EQ(ipVisHitRect(page->first, &above), 0);
}

TEST_F(ContentPage, OptionalContentHidesThroughItsParentChain) {
  // Squares at 10, 100, 200: the first in g1 (object 5) whose Parent g2 (6) is off, the
  // third in g3 (7), the second in no layer.
  std::string content = "/OC /L1 BDC 10 10 20 20 re f EMC 100 10 20 20 re f /OC /L3 BDC 200 10 20 20 re f EMC";
  std::vector<std::string> b = dmtest::pagesDoc(
      1, "/OCProperties << /OCGs [5 0 R 6 0 R 7 0 R] /D << /OFF [6 0 R] >> >>",
      {"<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /OCG /Name (g1) /Parent 6 0 R >>", "<< /Type /OCG /Name (g2) >>", "<< /Type /OCG /Name (g3) >>"});
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
         "/Resources << /Properties << /L1 5 0 R /L3 7 0 R >> >> >>";
  doc = open(dmtest::makePdf(b));
  ASSERT_TRUE(doc);
  page = ipDocGetPage(doc, 0);
  ASSERT_EQ(ipPageParse(page), 0);
  std::vector<IPVis*> squares;
  for (IPVis* v = page->first; v; v = v->next)
    if (v->type == IP_VIS_PATH) squares.push_back(v);
  ASSERT_EQ(squares.size(), 3u);
  auto hidden = [&] {
    std::string out;
    for (IPVis* v : squares) out += ipVisIsHidden(page, v) ? '1' : '0';
    return out;
  };
  EXPECT_EQ(hidden(), "100");
  // Rectangle selection passes the hidden square over.
  IPSelect* select = ipDocGetSelect(doc);
  KVORect all{};
  all.right = 612;
  all.top = 792;
  ASSERT_EQ(ipSelectRect(select, 0, &all), 0);
  EXPECT_EQ(ipSelectGetCount(select), 2);
  EXPECT_EQ(ipSelectIsSelected(select, squares[0]), 0);
  ipSelectClear(select);
  // Switching layers is seen at once, though the last answer is cached.
  ipOCSetState(dict(doc, 6), 1);
  EXPECT_EQ(hidden(), "000");
  ipOCSetState(dict(doc, 7), 0);
  EXPECT_EQ(hidden(), "001");
  // The hidden byte still hides an object of a visible layer or of none.
  ipVisSetHidden(squares[1], 1);
  ipVisSetHidden(squares[0], 1);
  EXPECT_EQ(hidden(), "111");
  ipPageClearOCCache(page);
  EXPECT_EQ(ipVisIsHidden(nullptr, squares[2]), 0);  // no page: the byte alone
}

// The list as kinds: p path, t text, groups by kind letter with their children.
std::string shape(const IPVis* v) {
  std::string out;
  for (; v; v = v->next) {
    if (!out.empty()) out += " ";
    if (v->type == IP_VIS_GROUP)
      out += std::string(1, "?SCHFT"[v->groupKind < 6 ? v->groupKind : 0]) + "(" + shape(v->child) + ")";
    else
      out += v->type == IP_VIS_TEXT ? "t" : v->type == IP_VIS_PATH ? "p" : "o";
  }
  return out;
}

TEST_F(ContentPage, FormShadeAndClipStructureEdits) {
  // Form groups over a run, and a run that stop does not end.
  ASSERT_EQ(load("10 10 5 5 re f 20 20 5 5 re f 30 30 5 5 re f"), 0);
  IPVis* a = page->first;
  IPVis* c = a->next->next;
  EXPECT_EQ(ipGroupCreateFormGroup(page, c, a, 1), nullptr);
  IPVis* form = ipGroupCreateFormGroup(page, a, c, 1);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(shape(page->first), "F(p p) p");
  EXPECT_EQ(form->u.group.formOpacity, 1.0f);
  EXPECT_EQ(page->last, c);
  // Flattening the form gives its objects back to the page.
  ipVisFlattenForms(page, a);
  EXPECT_EQ(shape(page->first), "p p p");

  // A shade group over a stroked path and its follower, with a stroking copy after the clip.
  ASSERT_EQ(load("2 w 10 10 50 50 re B 20 20 5 5 re f 80 80 5 5 re f"), 0);
  a = page->first;
  IPVis* last = a->next->next;
  ASSERT_EQ(ipVisMakeShadeGroup(page, a, last), 0);
  EXPECT_EQ(shape(page->first), "H(C(p p) p) p");
  IPVis* copy = page->first->child->next;
  EXPECT_EQ(copy->paint, IP_PATH_STROKE);
  EXPECT_EQ(page->last, last);

  // Removing a clipped square from its clip, as one undo step, and undoing it.
  ASSERT_EQ(load("q 0 0 100 100 re W n 10 10 20 20 re f 50 50 20 20 re f Q 200 200 5 5 re f"), 0);
  std::string first = write();
  IPSelect* select = ipDocGetSelect(doc);
  IPVis* clip = page->first;
  ASSERT_EQ(shape(clip), "C(p p p) p");
  KVORect area{0, 0, 0, 0};
  ASSERT_EQ(ipSelectUndoBegin(select, "remove from clipping mask"), 0);
  ASSERT_EQ(ipVisRemoveFromClip(page, select, clip->child->next, &area, 0), 0);
  ASSERT_EQ(ipSelectUndoEnd(select), 0);
  EXPECT_EQ(shape(page->first), "C(p p) p p");
  EXPECT_NEAR(area.left, 10, 0.01);
  IPUndoInfo* info = ipSelectUndo(select);
  ASSERT_NE(info, nullptr);
  ipUndoInfoFree(info);
  EXPECT_EQ(write(), first);

  // A top-level text clip gives up clipping; undo makes it clip again.
  ASSERT_EQ(load("BT 7 Tr /F1 12 Tf 10 10 Td (AB) Tj ET 0 0 100 100 re f", kFont), 0);
  ASSERT_EQ(page->first->type, IP_VIS_GROUP);
  IPVis* text = page->first->child;
  ASSERT_EQ(text->type, IP_VIS_TEXT);
  ASSERT_EQ(shape(page->first), "S(t p)");
  select = ipDocGetSelect(doc);
  ASSERT_EQ(ipSelectUndoBegin(select, "remove from clipping mask"), 0);
  ASSERT_EQ(ipVisRemoveFromClip(page, select, page->first, nullptr, 0), 0);
  ASSERT_EQ(ipSelectUndoEnd(select), 0);
  EXPECT_EQ(ipTextGetRenderMode(text), 0);
  info = ipSelectUndo(select);
  ASSERT_NE(info, nullptr);
  ipUndoInfoFree(info);
  EXPECT_EQ(ipTextGetRenderMode(text), 7);
}

}  // namespace

namespace {

// The BM name of the innermost ExtGState of an object's stack, or "".
std::string blendOf(const IPVis* v) {
  if (!v->extGStates || v->extGTop < 0) return "";
  IPObj* bm = ipdm::probe(v->extGStates[v->extGTop], "BM");
  return bm && bm->type == IP_NAME ? ipNameGetStr(bm->u.name) : "";
}

TEST_F(ContentPage, ImagesAreWrappedInMultiplyForms) {
  // An image first on the page, a square, and an image inside a clip: both images end up alone
  // in Multiply forms of opacity 1, the square is left as it was, and the page's first object
  // is the first image's form.
  const std::vector<std::pair<std::string, std::string>> image = {
      {"<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
       std::string(1, '\x40')}};
  ASSERT_EQ(load("q 10 0 0 10 0 0 cm /Im Do Q 50 50 5 5 re f q 0 0 100 100 re W n q 20 0 0 20 30 30 cm /Im Do Q Q",
                 "<< /XObject << /Im 5 0 R >> >>", image),
            0);
  IPVis* first = page->first;
  ASSERT_EQ(first->type, IP_VIS_IMAGE);
  IPVis* head = ipVisListMultiplyImages(page, first);
  EXPECT_EQ(kvoErrorCode(), 0) << kvoErrorMessage();
  ASSERT_NE(head, first);
  EXPECT_EQ(page->first, head);
  std::vector<IPVis*> forms;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v))
    if (v->type == IP_VIS_IMAGE) forms.push_back(v->parent);
  ASSERT_EQ(forms.size(), 2u);
  for (IPVis* f : forms) {
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->type, IP_VIS_GROUP);
    EXPECT_EQ(f->groupKind, IP_GROUP_FORM);
    EXPECT_EQ(f->child->next, nullptr);  // the image alone
    EXPECT_EQ(blendOf(f), "Multiply");
    EXPECT_FLOAT_EQ(f->opacity, 1.0f);
    EXPECT_EQ(f->blendMode, IP_BLEND_MULTIPLY);
  }
  EXPECT_EQ(forms[1]->parent->groupKind, IP_GROUP_CLIP);
  EXPECT_EQ(head->next->type, IP_VIS_PATH);
  // Each form is drawn under its own ExtGState.
  std::string out = write();
  size_t gs = 0;
  for (size_t at = out.find(" gs"); at != std::string::npos; at = out.find(" gs", at + 1)) gs++;
  EXPECT_EQ(gs, 2u) << out;
  EXPECT_EQ(ipVisListMultiplyImages(page, nullptr), nullptr);  // an empty list
}

// A signature group takes its placement about its lower-left corner, then the selection
// holding it moves so that its box is centred in the target cut to the crop box (the crop box
// when they do not meet); anything but a signature group is refused.
TEST_F(ContentPage, SignatureGroupsArePlacedInTheTarget) {
  ASSERT_EQ(load("110 110 100 50 re f 120 120 5 5 re f"), 0);
  IPVis* group = ipPageGroupRange(page, page->first, page->first->next);
  ASSERT_NE(group, nullptr);
  KVORect out{};
  const IPMatrix identity{1, 0, 0, 1, 0, 0};
  const KVORect anywhere{500, 0, 0, 500};
  EXPECT_NE(ipSignaturePlace(page, group, &identity, &anywhere, &out), 0);  // not yet a signature
  kvoClearError();
  ASSERT_EQ(ipGroupMakeSignature(page, group, "Alpha"), 0);
  ASSERT_EQ(ipSelectAdd(ipDocGetSelect(doc), page, group, 1), 0);
  struct Case {
    const char* what;
    IPMatrix placement;
    KVORect target;  // top, left, bottom, right
    float left, bottom, right, top;
  } const cases[] = {
      // 100 x 50 centred on (250, 250).
      {"identity", {1, 0, 0, 1, 0, 0}, {500, 0, 0, 500}, 200, 225, 300, 275},
      // Turned a quarter about its lower-left corner: 50 x 100, centred on (50, 100).
      {"turned", {0, 1, -1, 0, 0, 0}, {200, 0, 0, 100}, 25, 50, 75, 150},
      // Beyond the page: the crop box's centre (306, 396).
      {"off the page", {1, 0, 0, 1, 0, 0}, {900, 700, 800, 900}, 281, 346, 331, 446},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ipSignaturePlace(page, group, &c.placement, &c.target, &out), 0) << kvoErrorMessage();
    EXPECT_NEAR(out.left, c.left, 0.5);
    EXPECT_NEAR(out.bottom, c.bottom, 0.5);
    EXPECT_NEAR(out.right, c.right, 0.5);
    EXPECT_NEAR(out.top, c.top, 0.5);
  }
  EXPECT_STREQ(ipGroupGetSignatureID(group), "Alpha");
}

// The turn a selected signature group receives is handed out once (then the identity again);
// a move alone hands out no turn; another identifier, or no selected signature, gives nothing.
TEST_F(ContentPage, SignatureGroupsHandOutTheTransformTheyReceived) {
  ASSERT_EQ(load("10 10 100 50 re f 20 20 5 5 re f"), 0);
  IPVis* group = ipPageGroupRange(page, page->first, page->first->next);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(ipGroupMakeSignature(page, group, "Alpha"), 0);
  IPSelect* select = ipDocGetSelect(doc);
  IPMatrix m{};
  EXPECT_FALSE(ipSelectTakeSignatureMatrix(page, select, &m, "Alpha"));  // not selected
  ASSERT_EQ(ipSelectAdd(select, page, group, 1), 0);
  ASSERT_TRUE(ipSelectTakeSignatureMatrix(page, select, &m, "Alpha"));  // as read: the identity
  EXPECT_TRUE(ipMatrixIsIdentity(&m));
  KVOPoint centre{60, 35};
  ASSERT_EQ(ipSelectRotate(select, &centre, M_PI / 2, 0), 0);
  ASSERT_EQ(ipSelectMove(select, 30, -5, 0), 0);
  EXPECT_FALSE(ipSelectTakeSignatureMatrix(page, select, &m, "Beta"));
  ASSERT_TRUE(ipSelectTakeSignatureMatrix(page, select, &m, "Alpha"));
  EXPECT_NEAR(m.a, 0, 1e-4);
  EXPECT_NEAR(std::fabs(m.b), 1, 1e-4);
  EXPECT_NEAR(m.c, -m.b, 1e-4);
  EXPECT_NEAR(m.d, 0, 1e-4);
  ASSERT_TRUE(ipSelectTakeSignatureMatrix(page, select, &m, "Alpha"));
  EXPECT_TRUE(ipMatrixIsIdentity(&m));
  ASSERT_EQ(ipSelectMove(select, 10, 10, 0), 0);
  ASSERT_TRUE(ipSelectTakeSignatureMatrix(page, select, &m, "Alpha"));
  EXPECT_NEAR(m.a, 1, 1e-4);
  EXPECT_NEAR(m.b, 0, 1e-4);
  EXPECT_NEAR(m.c, 0, 1e-4);
  EXPECT_NEAR(m.d, 1, 1e-4);
}
}  // namespace
