// Selection queries and setters over hand-built lines: shown sizes and their tolerance,
// super- and subscript sizes and rises with undo, spacing per mille, colour states, stroke
// width and property undo, galley ids, paragraph attributes on shared styles, indents, and
// deleting across paragraphs.
#include <cmath>
#include <cstdlib>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipselect.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstyle.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselpara.h"
#include "ipd/iptlselquery.h"
#include "ipd/iptlselset.h"
#include "ipd/iptlundo.h"
#include "ipd/ipvisual.h"
#include "tlinefixture.h"

namespace {

using tlinetest::TextLines;

struct Sel {
  IPTLSelection* s;
  explicit Sel(IPTLSelection* p) : s(p) {}
  ~Sel() { free(s); }
  IPTLSelection* get() const { return s; }
};

class SelAttr : public TextLines {
 protected:
  IPSelect* undoStack() { return ipDocGetSelect(doc); }
  int undo() {
    IPUndoInfo* info = ipSelectUndo(undoStack());
    if (!info) return kvoErrorCode() ? kvoErrorCode() : -1;
    ipUndoInfoFree(info);
    return 0;
  }
  static float size(const IPVis* c) { return c->u.text.fontSize; }
  static IPColour rgb(uint32_t v) {
    IPColour c{};
    ipColourFromRGB24(&c, v);
    c.inUse = -3;
    return c;
  }
};

TEST_F(SelAttr, CommonSizeToleranceAndShownSizeOfSuperscripts) {
  galley* g = box(0, 0, 300, 300);
  tline* l = line(g, u"abcd", 10, 200);
  struct Case {
    float other;
    float expected;
  } cases[] = {{12.04f, 12.0f}, {12.05f, -1.0f}, {11.96f, 12.0f}};
  for (const Case& k : cases) {
    l->chars[2]->u.text.fontSize = k.other;
    Sel s(ipTLSelectRange(l, 3, l, 0));
    float got = 0;
    ipTLSelectGetCommonFont(s.get(), &got);
    EXPECT_FLOAT_EQ(got, k.expected) << k.other;
  }
  l->chars[2]->u.text.fontSize = 12;
  // A superscript of nominal size 7.5 compares as 12 pt.
  ASSERT_EQ(ipTLSetCharStyleSuperScript(l, l->chars[1], 1), 0);
  l->chars[1]->u.text.fontSize = 7.5f;
  l->chars[1]->u.text.nominalSize = 7.5f;
  Sel s(ipTLSelectRange(l, 3, l, 0));
  float got = 0;
  ipTLSelectGetCommonFont(s.get(), &got);
  EXPECT_FLOAT_EQ(got, 12.0f);
}

TEST_F(SelAttr, SuperscriptSizesRisesAndUndo) {
  galley* g = box(0, 0, 300, 300);
  tline* l = line(g, u"abcdef", 10, 200);
  // No superscript around: 0.625 of the size, a rise of half the size.
  ASSERT_EQ(ipSelectUndoBegin(undoStack(), "super"), 0);
  Sel cd(ipTLSelectRange(l, 3, l, 2));
  ASSERT_EQ(ipTLSelectSetSuperScript(cd.get(), 1), 0);
  ASSERT_EQ(ipSelectUndoEnd(undoStack()), 0);
  EXPECT_FLOAT_EQ(size(l->chars[2]), 7.5f);
  EXPECT_FLOAT_EQ(l->chars[2]->u.text.rise, 0.5f);
  float rise = 0;
  int32_t super = 0;
  EXPECT_TRUE(ipTLSelectGetRise(cd.get(), &rise, &super));
  EXPECT_FLOAT_EQ(rise, 0.5f);
  EXPECT_EQ(super, 1);
  // Over mixed text the rise is not shared.
  Sel all(ipTLSelectRange(l, 5, l, 0));
  EXPECT_FALSE(ipTLSelectGetRise(all.get(), &rise, &super));
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_CANCEL);

  // Next to an existing 7 pt superscript: its size and rise.
  l->chars[3]->u.text.fontSize = 7.0f;
  l->chars[3]->u.text.rise = 0.4f;
  Sel e(ipTLSelectRange(l, 4, l, 4));
  ASSERT_EQ(ipTLSelectSetSuperScript(e.get(), 1), 0);
  EXPECT_FLOAT_EQ(size(l->chars[4]), 7.0f);
  EXPECT_FLOAT_EQ(l->chars[4]->u.text.rise, 0.4f);

  // Back to normal after 12 pt text: 12 pt and that text's rise.
  Sel e2(ipTLSelectRange(l, 4, l, 4));
  ASSERT_EQ(ipTLSelectSetSuperScript(e2.get(), 0), 0);
  EXPECT_FLOAT_EQ(size(l->chars[4]), 12.0f);
  EXPECT_FLOAT_EQ(l->chars[4]->u.text.rise, 0.0f);

  // Undoing the first step restores c's size, rise and SuperScript.
  while (ipSelectUndoCount(undoStack()) > 0 && size(l->chars[2]) != 12.0f) ASSERT_EQ(undo(), 0);
  EXPECT_FLOAT_EQ(size(l->chars[2]), 12.0f);
  EXPECT_FLOAT_EQ(l->chars[2]->u.text.rise, 0.0f);
  EXPECT_EQ(ipTLCharSuperScript(l->chars[2]), 0);
}

// A size step undone on a box laid out before it: the layout after the undo (which sets every
// char to its base size) keeps the old size, and the text-state size is the old one too.
TEST_F(SelAttr, SizeUndoneOnALaidOutBoxSurvivesTheNextLayout) {
  galley* g = box(0, 0, 300, 300);
  tline* l = line(g, u"Hello World", 10, 200, 24);
  ASSERT_EQ(ipTLReflow(l, nullptr), 0);  // the first layout: no snapshot of the box as read
  l = g->first;
  const float setBefore = l->chars[8]->u.text.setSize;
  for (float to : {14.0f, 16.0f}) {
    ASSERT_EQ(ipSelectUndoBegin(undoStack(), "size"), 0);
    Sel world(ipTLSelectRange(l, 10, l, 6));
    ASSERT_EQ(ipTLSelectSetFontSize(world.get(), to), 0);
    ASSERT_EQ(ipSelectUndoEnd(undoStack()), 0);
    ASSERT_EQ(ipTLReflow(g->first, nullptr), 0);
    l = g->first;
  }
  ASSERT_FLOAT_EQ(size(l->chars[8]), 16.0f);
  while (ipSelectUndoCount(undoStack()) > 0) {
    ASSERT_EQ(undo(), 0);
    ASSERT_EQ(ipTLReflow(g->first, nullptr), 0);
  }
  int32_t steps = 0;
  for (tline* k = g->first; k && steps++ < 10; k = k->next)
    for (int32_t i = 0; i < k->count; i++) {
      SCOPED_TRACE(i);
      EXPECT_FLOAT_EQ(size(k->chars[i]), 24.0f);
      EXPECT_FLOAT_EQ(k->chars[i]->u.text.matrix.d, g->first->chars[0]->u.text.matrix.d);
    }
  EXPECT_FLOAT_EQ(g->first->chars[8]->u.text.setSize, setBefore);
}

TEST_F(SelAttr, SpacingPerMilleAndHorizontalScale) {
  galley* g = box(0, 0, 300, 300);
  tline* l = line(g, u"abcd", 10, 200);
  Sel s(ipTLSelectRange(l, 3, l, 0));
  ASSERT_EQ(ipTLSelectSetCharSpace(s.get(), 2, 50, 0), 0);
  EXPECT_FLOAT_EQ(l->chars[1]->u.text.charSpacing, 0.6f);  // 50 per mille of 12
  EXPECT_FLOAT_EQ(l->chars[1]->u.text.setCharSpacing, 0.6f);
  // A delta adds to the present spacing.
  ASSERT_EQ(ipTLSelectSetCharSpace(s.get(), 2, 0, 20), 0);
  int32_t cs = 0;
  EXPECT_TRUE(ipTLSelectGetCharSpace(s.get(), &cs));
  EXPECT_EQ(cs, 70);
  // One char differs: no common value, but a mean.
  l->chars[0]->u.text.charSpacing = 0;
  EXPECT_FALSE(ipTLSelectGetCharSpace(s.get(), &cs));
  float mean = 0;
  EXPECT_TRUE(ipTLSelectGetAvgCharSpace(s.get(), &mean));
  EXPECT_NEAR(mean, 52.5f, 0.01f);

  ASSERT_EQ(ipTLSelectSetWordSpace(s.get(), 2, 100), 0);
  int32_t ws = 0;
  EXPECT_TRUE(ipTLSelectGetWordSpace(s.get(), &ws));
  EXPECT_EQ(ws, 100);

  ASSERT_EQ(ipTLSelectSetHorizScale(s.get(), 80), 0);
  float scale = 0;
  EXPECT_TRUE(ipTLSelectGetHorizScale(s.get(), &scale));
  EXPECT_NEAR(scale, 80.0f, 0.01f);
}

TEST_F(SelAttr, ColourStatesAndStrokeWidthUndo) {
  galley* g = box(0, 0, 300, 300);
  tline* l = line(g, u"abcd", 10, 200);
  Sel s(ipTLSelectRange(l, 3, l, 0));
  IPColour red = rgb(0xFF0000), blue = rgb(0x0000FF);
  ASSERT_EQ(ipTLSelectSetFillColour(s.get(), &red, 0), 0);
  IPColour fill{}, stroke{};
  int32_t fs = 0, ss = 0, hs = 0;
  ASSERT_EQ(ipTLSelectGetColours(s.get(), &fill, &stroke, &fs, &ss, &hs), 0);
  EXPECT_EQ(fs, -3);
  EXPECT_EQ(ss, -1);
  EXPECT_EQ(hs, 0);
  // Mixed fill; some chars stroked.
  Sel cd(ipTLSelectRange(l, 3, l, 2));
  ASSERT_EQ(ipTLSelectSetFillColour(cd.get(), &blue, 0), 0);
  ASSERT_EQ(ipTLSelectSetStrokeColour(cd.get(), &blue, 0), 0);
  ASSERT_EQ(ipTLSelectGetColours(s.get(), &fill, &stroke, &fs, &ss, &hs), 0);
  EXPECT_EQ(fs, -2);
  EXPECT_EQ(ss, -2);
  EXPECT_EQ(hs, -2);
  // No selection: error 35.
  IPTLSelection empty{};
  EXPECT_EQ(ipTLSelectGetColours(&empty, &fill, &stroke, &fs, &ss, &hs), KVO_ERR_TYPE_CHECK);

  // Stroke width is recorded for undo.
  float before = l->chars[2]->lineWidth;
  ASSERT_EQ(ipSelectUndoBegin(undoStack(), "width"), 0);
  ASSERT_EQ(ipTLSelectSetStrokeWidth(cd.get(), 3.0f), 0);
  ASSERT_EQ(ipSelectUndoEnd(undoStack()), 0);
  float w = 0;
  ASSERT_EQ(ipTLSelectGetStrokeWidth(cd.get(), &w), 0);
  EXPECT_FLOAT_EQ(w, 3.0f);
  EXPECT_EQ(ipTextGetRenderMode(l->chars[2]) & 0xF, 2);
  ASSERT_EQ(undo(), 0);
  EXPECT_FLOAT_EQ(l->chars[2]->lineWidth, before);
  ASSERT_EQ(ipTLSelectGetStrokeWidth(s.get(), &w), 0);
  EXPECT_FLOAT_EQ(w, l->chars[0]->lineWidth == before ? before : -1.0f);
}

TEST_F(SelAttr, PropertiesAreRecordedForUndo) {
  galley* g = box(0, 0, 300, 300);
  tline* l = line(g, u"abc", 10, 200);
  Sel s(ipTLSelectRange(l, 2, l, 0));
  IPObj v{};
  ipObjSetInt(5, &v);
  ASSERT_EQ(ipSelectUndoBegin(undoStack(), "prop"), 0);
  ASSERT_EQ(ipTLSelectSetProp(s.get(), "Tag", &v), 0);
  ASSERT_EQ(ipSelectUndoEnd(undoStack()), 0);
  ASSERT_NE(ipTLSelectGetProp(s.get(), "Tag"), nullptr);
  ASSERT_EQ(undo(), 0);
  EXPECT_EQ(ipTLSelectGetProp(s.get(), "Tag"), nullptr);
  EXPECT_EQ(l->chars[1]->u.text.properties, nullptr);
}

TEST_F(SelAttr, GalleyIdsAndQuads) {
  galley* g1 = box(0, 150, 300, 300);
  galley* g2 = box(0, 0, 300, 140);
  g1->id = 3;
  g2->id = 7;
  tline* a = line(g1, u"ab", 10, 200);
  tline* b = line(g2, u"cd", 10, 100, 12, nullptr);
  ipTLLink(a, b);
  Sel s(ipTLSelectRange(b, 1, a, 0));
  char* ids = ipTLSelectGalleyIdText(s.get());
  ASSERT_NE(ids, nullptr);
  EXPECT_STREQ(ids, "3,7");
  free(ids);
  int32_t n = 0;
  KVOQuad* quads = ipTLSelectionGetQuads(s.get(), 0, &n);
  EXPECT_EQ(n, 2);
  free(quads);
  quads = ipTLSelectionGetCharQuads(s.get(), 0, &n);
  EXPECT_EQ(n, 4);
  free(quads);
  KVORect r{};
  ASSERT_EQ(ipTLSelectGetBBox(s.get(), &r, 0), 0);
  EXPECT_GT(r.top - r.bottom, 100.0f);
  istr text = ipTLSelectGetStr(s.get());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"abcd");
  free(text);
}

TEST_F(SelAttr, ParagraphAttributesOnSharedStylesAndIndents) {
  galley* g = box(0, 0, 300, 300);
  tline* a = line(g, u"ab\n", 10, 200);
  tline* b = line(g, u"cd\n", 10, 185);
  tline* c = line(g, u"ef\n", 10, 170);
  // One local style shared by all three marks: changed once.
  IPDict* named = ipDictCreate(doc);
  IPDict* local = ipDictCreate(doc);
  IPObj parent{};
  ipObjSetDict(named, &parent);
  ASSERT_EQ(ipStyleSet(local, "Parent", &parent), 0);
  ASSERT_EQ(ipStyleSetReal(local, "StartIndent", 20), 0);
  ASSERT_EQ(ipTLSetParaStyle(a, local), 0);
  ASSERT_EQ(ipTLGetParaStyle(a, nullptr), local);
  for (tline* l : {b, c}) ipObjSetDict(local, &l->chars[l->count - 1]->attributes);
  for (tline* l : {b, c}) l->chars[l->count - 1]->u.text.ownStyle = 1;
  Sel all(ipTLSelectRange(c, 2, a, 0));
  IPObj v{};
  ipObjSetInt(9, &v);
  ASSERT_EQ(ipTLSelectSetParaAttr(all.get(), "Marker", &v, 0), 0);
  EXPECT_EQ(ipTLGetParaStyle(a, nullptr), local);
  EXPECT_EQ(ipTLGetParaStyle(c, nullptr), local);
  IPObj* got = ipTLSelectGetParaAttr(all.get(), "Marker", nullptr);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->u.i, 9);

  // A plain indent never goes below 0.
  Sel first(ipTLSelectRange(a, 1, a, 0));
  ASSERT_EQ(ipTLChangeIndent(a, -50), 0);
  EXPECT_FLOAT_EQ(ipTLGetParaReal(a, "StartIndent"), 0.0f);
  ASSERT_EQ(ipTLSelectChangeIndent(first.get(), 30), 0);
  EXPECT_FLOAT_EQ(ipTLGetParaReal(a, "StartIndent"), 30.0f);
}

TEST_F(SelAttr, DeleteAcrossParagraphsKeepsTheFirstStyle) {
  galley* g = box(0, 0, 300, 300);
  tline* a = line(g, u"abc\n", 10, 200);
  tline* b = line(g, u"def\n", 10, 185);
  tline* c = line(g, u"gh\n", 10, 170);
  IPDict* s1 = ipDictCreate(doc);
  IPDict* s2 = ipDictCreate(doc);
  ASSERT_EQ(ipStyleSetReal(s1, "StartIndent", 11), 0);
  ASSERT_EQ(ipStyleSetReal(s2, "StartIndent", 22), 0);
  ASSERT_EQ(ipTLSetParaStyle(a, s1), 0);
  ASSERT_EQ(ipTLSetParaStyle(b, s2), 0);
  ASSERT_EQ(ipTLSetParaStyle(c, ipDictCreate(doc)), 0);
  // From "c" to "e": "ab" + "f\n" remain, one paragraph with the first style.
  Sel s(ipTLSelectRange(b, 1, a, 2));
  ASSERT_EQ(ipTLSelectDelete(s.get()), 0);
  EXPECT_EQ(text(a), u"ab");
  EXPECT_EQ(text(b), u"f\n");
  EXPECT_FLOAT_EQ(ipTLGetParaReal(a, "StartIndent"), 11.0f);
}

// A deletion over several lines of one paragraph closes up the lines it emptied: the rest of
// the text follows on from the start line, and undo brings the text back.
TEST_F(SelAttr, DeleteOverSeveralLinesClosesUpTheEmptiedLines) {
  galley* g = box(0, 0, 300, 300);
  tline* a = line(g, u"abc ", 10, 200);
  tline* b = line(g, u"def ", 10, 185);
  tline* c = line(g, u"ghi ", 10, 170);
  tline* d = line(g, u"jk\n", 10, 155);
  ASSERT_EQ(ipTLSetParaStyle(a, ipDictCreate(doc)), 0);
  // From "b" to "h": line b is emptied; "i " and "jk" move up behind "a".
  ASSERT_EQ(ipSelectUndoBegin(undoStack(), "delete"), 0);
  Sel s(ipTLSelectRange(c, 1, a, 1));
  ASSERT_EQ(ipTLSelectDelete(s.get()), 0);
  ASSERT_EQ(ipSelectUndoEnd(undoStack()), 0);
  EXPECT_EQ(text(a), u"a");
  EXPECT_EQ(text(b), u"i ");
  EXPECT_EQ(text(c), u"jk\n");
  EXPECT_EQ(text(d), u"");
  // Undo brings the text back (laid out again in the box).
  ASSERT_EQ(undo(), 0);
  std::u16string all;
  int32_t n = 0;
  for (tline* l = g->first; l && n++ < 10; l = l->next) all += text(l);
  EXPECT_EQ(all, u"abc def ghi jk\n");
}

TEST_F(SelAttr, InvisiblesFollowTheSetting) {
  galley* g = box(0, 0, 300, 300);
  tline* a = line(g, u"ab\n", 10, 200);
  IPVis* mark = a->chars[2];
  ipTextSetRenderMode(mark, 3);
  int32_t old = ipGetShowInvisibles();
  ipSetShowInvisibles(0);
  ipTLShowInvisibles(a);
  EXPECT_EQ(ipTextGetRenderMode(mark) & 0xF, 3);
  ipSetShowInvisibles(1);
  ipTLShowInvisibles(a);
  EXPECT_EQ(ipTextGetRenderMode(mark) & 0xF, 0);
  EXPECT_TRUE(a->chars[0]->textRender & 0x10);
  ipTLHideInvisibles(a);
  EXPECT_EQ(ipTextGetRenderMode(mark) & 0xF, 3);
  EXPECT_FALSE(a->chars[0]->textRender & 0x10);
  ipSetShowInvisibles(old);
}

}  // namespace
