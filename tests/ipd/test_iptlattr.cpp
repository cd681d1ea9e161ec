// Paragraph and character attributes: the style on the paragraph's mark, copy-on-write of named
// styles with change marking and undo entries, leading and squeeze arithmetic, space-after
// statistics and the private markings written before chars.
#include <cmath>
#include <string>

#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipselect.h"
#include "ipd/ipstyle.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlfield.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlundo.h"
#include "pageopsfixture.h"

namespace {

using pageopstest::PageOps;

class Attrs : public PageOps {
 protected:
  static IPVis* ch(IPPage* p, uint32_t u, float x, float y) {
    IPGlyph g{static_cast<int32_t>(u), u, KVORect{y + 10, x, y, x + 5}};
    return ipTextCreate(p, &g, 1, 12);
  }
  galley* box() {
    KVORect rc{700, 0, 0, 500};
    return ipTLGalleyNew(page, &rc);
  }
  // A line of one char per letter; '\n' is a paragraph mark, '\r' a line break.
  static tline* line(galley* gal, const std::string& text, float y) {
    tline* l = ipTLGalleyAddLine(gal);
    for (size_t i = 0; i < text.size(); i++) {
      uint32_t u = text[i] == '\n' ? 10 : text[i] == '\r' ? 13 : static_cast<unsigned char>(text[i]);
      IPVis* c = ch(gal->page, u, 10 + 6 * i, y);
      if (u == 10 || u == 13) c->ownFont = 1;
      EXPECT_EQ(ipTLAppendChar(l, c), 0);
    }
    return l;
  }
  IPDict* namedStyle(float leading) {
    IPDict* s = ipDocNewNamedStyle(doc, ipNameFromStr("Para"));
    EXPECT_EQ(ipStyleArrayAppend("Para", s), 0);
    EXPECT_EQ(ipStyleSetNameValue(s, "LeadingMode", "Auto"), 0);
    EXPECT_EQ(ipStyleSetReal(s, "Leading", leading), 0);
    return s;
  }
  static void clearMarks(std::initializer_list<tline*> lines) {
    for (tline* l : lines) l->changed = l->dirty = 0;
  }
};

// A named style is copied before its first change; the change marks the paragraph's first line
// and the next paragraph's; EditCount marks nothing; reals are kept to thousandths; the old
// value goes on the undo stack.
TEST_F(Attrs, NamedStylesAreCopiedOnWriteWithMarksAndUndo) {
  galley* g = box();
  tline* a1 = line(g, "ab", 600);
  tline* a2 = line(g, "cd\n", 585);
  tline* b1 = line(g, "ef\n", 570);
  IPDict* named = namedStyle(1.2f);
  ASSERT_EQ(ipTLSetParaStyle(a2, named), 0);
  ASSERT_EQ(ipTLSetParaStyle(b1, named), 0);
  IPVis* mark = nullptr;
  EXPECT_EQ(ipTLGetParaStyle(a1, &mark), named);
  EXPECT_EQ(mark, a2->chars[2]);

  clearMarks({a1, a2, b1});
  ASSERT_EQ(ipTLSetParaReal(a1, "SpaceAfter", 6.0f), 0);
  IPDict* local = ipTLGetParaStyle(a1, nullptr);
  ASSERT_NE(local, named);
  EXPECT_EQ(ipStyleGetParent(local), named);
  EXPECT_FLOAT_EQ(ipTLGetParaReal(a1, "SpaceAfter"), 6.0f);
  EXPECT_EQ(ipStyleGet(named, "SpaceAfter"), nullptr);
  EXPECT_EQ(ipTLGetParaStyle(b1, nullptr), named);  // the other paragraph keeps the named style
  EXPECT_TRUE(a1->changed && b1->changed);
  EXPECT_FALSE(a2->changed);

  clearMarks({a1, a2, b1});
  IPObj v;
  ASSERT_EQ(ipTLSetParaAttr(a2, "EditCount", ipObjSetInt(3, &v)), 0);
  EXPECT_FALSE(a1->changed || b1->changed);

  struct {
    float in, stored;
  } rounding[] = {{14.4004f, 14.4f}, {-1.2345f, -1.234f}, {-1.234f, -1.234f}};
  for (const auto& r : rounding) {
    ASSERT_EQ(ipTLSetParaReal(a1, "Leading", r.in), 0);
    EXPECT_FLOAT_EQ(ipTLGetParaReal(a1, "Leading"), r.stored);
  }
  IPUndoEntry* e = ipSelectUndoPeek(doc->select);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, IP_TLUNDO_ATTRIBUTE);
  EXPECT_EQ(e->object, mark);
  auto* saved = static_cast<const IPTLAttrUndo*>(e->side);
  ASSERT_NE(saved, nullptr);
  EXPECT_STREQ(ipNameGetStr(saved->key), "Leading");
  EXPECT_FLOAT_EQ(saved->oldValue.u.r, 14.4f);
  EXPECT_EQ(saved->owner, local);

  // A paragraph without a mark: setting fails with 3; setting a style gives it a mark.
  galley* h = box();
  tline* c1 = line(h, "gh", 500);
  EXPECT_EQ(ipTLSetParaReal(c1, "SpaceAfter", 1.0f), 3);
  EXPECT_STREQ(kvoErrorMessage(), "No paragraph style");
  kvoClearError();
  ASSERT_EQ(ipTLSetParaStyle(c1, named), 0);
  EXPECT_TRUE(ipTLEndsWithParaMark(c1));
  EXPECT_EQ(ipTLGetParaStyle(c1, nullptr), named);
}

TEST_F(Attrs, LeadingArithmetic) {
  struct {
    const char* mode;
    float height, value, pitch;
  } apply[] = {{"AtLeast", 12, 10, 12}, {"AtLeast", 12, 15, 15}, {"Auto", 12, 0, 12},
               {"Auto", 10, 1.5f, 15},  {"Exactly", 12, 9, 9}};
  for (const auto& a : apply) EXPECT_FLOAT_EQ(ipTLApplyLeading(a.mode, a.height, a.value), a.pitch) << a.mode;

  galley* g = box();
  tline* l1 = line(g, "ab", 600);
  tline* l2 = line(g, "cd\n", 585);
  ASSERT_EQ(ipTLSetParaStyle(l2, namedStyle(1.2f)), 0);
  int fixed = 5;
  EXPECT_NEAR(ipTLGetLeadingPoints(l1, &fixed), 14.4f, 1e-4);
  EXPECT_EQ(fixed, -1);
  int up = 1;
  ASSERT_EQ(ipTLStepLeading(l1, nullptr, &up), 0);
  EXPECT_FLOAT_EQ(ipTLGetParaReal(l1, "Leading"), 1.32f);

  ASSERT_EQ(ipTLSetLeadingMode(l1, "Exactly"), 0);
  ASSERT_EQ(ipTLSetParaReal(l1, "Leading", 14.0f), 0);
  up = 0;
  ASSERT_EQ(ipTLStepLeading(l1, nullptr, &up), 0);
  EXPECT_FLOAT_EQ(ipTLGetLeadingPoints(l1, &fixed), 13.0f);
  EXPECT_EQ(fixed, 1);
  EXPECT_EQ(ipTLLeadingToAuto(l1), 1);
  EXPECT_STREQ(ipTLGetLeadingMode(l1), "Auto");
  EXPECT_NEAR(ipTLGetParaReal(l1, "Leading"), 13.0f / 12.0f, 0.001f);
  EXPECT_EQ(ipTLLeadingToAuto(l1), 0);

  // Squeeze limits widen only; missing limits count as 1.
  ASSERT_EQ(ipTLSetSqueezeLimits(l1, 0.9f, 1.05f, 1.2f, 0.8f), 0);
  ASSERT_EQ(ipTLSetSqueezeLimits(l1, 0.95f, 1.02f, 0.7f, 1.3f), 0);
  float mc = 0, xc = 0, mw = 0, xw = 0;
  ipTLGetSqueezeLimits(l1, &mc, &xc, &mw, &xw);
  EXPECT_FLOAT_EQ(mc, 0.9f);
  EXPECT_FLOAT_EQ(xc, 1.05f);
  EXPECT_FLOAT_EQ(mw, 0.7f);
  EXPECT_FLOAT_EQ(xw, 1.3f);
}

TEST_F(Attrs, SpaceAfterStatisticsTakeTheMostCountedValue) {
  IPDict* s = namedStyle(1.2f);
  for (float v : {3.0f, 6.0f, 6.0004f, 2.0f, 6.0f}) ASSERT_EQ(ipTLStatRecordAdd(s, v), 0);
  ASSERT_EQ(ipTLChooseSpaceAfter(s), 0);
  EXPECT_FLOAT_EQ(ipStyleGetReal(s, "SpaceAfter"), 6.0f);
  EXPECT_EQ(ipStyleGet(s, "StatRecord"), nullptr);
  EXPECT_EQ(ipTLChooseSpaceAfter(s), 0);  // no record: nothing
}

// Paragraph styles with a parent that the content reader registers take their most counted
// space after when the document resolves them.
TEST_F(Attrs, AnonymousStylesResolveTheirSpaceAfter) {
  IPDict* child = ipStyleDerive(namedStyle(1.2f));
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(ipStyleRegisterPara(nullptr, child), 0);
  ASSERT_EQ(ipDocGetAnonStyleCount(doc), 1);
  IPDict* anon = reinterpret_cast<IPDict**>(kvoBufferGetData(doc->anonStyles))[0];
  for (float v : {4.0f, 9.0f, 4.0f}) ASSERT_EQ(ipTLStatRecordAdd(anon, v), 0);
  ASSERT_EQ(ipDocResolveAnonStyles(doc), 0);
  EXPECT_FLOAT_EQ(ipStyleGetReal(anon, "SpaceAfter"), 4.0f);
  EXPECT_EQ(ipStyleGet(anon, "StatRecord"), nullptr);
}

TEST_F(Attrs, SuperScriptGetsTheCharItsOwnDictionary) {
  galley* g = box();
  tline* l = line(g, "x2\n", 600);
  IPVis* two = l->chars[1];
  ASSERT_EQ(ipTLSetCharStyleSuperScript(l, two, 1), 0);
  IPDict* d = two->u.text.properties;
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ipStyleGetInt(d, "SuperScript"), 1);
  int32_t entries = ipSelectUndoCount(doc->select);
  ASSERT_EQ(ipTLSetCharStyleSuperScript(l, two, 1), 0);  // unchanged: no entry
  EXPECT_EQ(ipSelectUndoCount(doc->select), entries);
  EXPECT_EQ(l->chars[0]->u.text.properties, nullptr);
}

// Equal property dictionaries in a row give one TextAttribs marking, a char without properties
// closes it; a paragraph's style is written once, a wrapped line on the same page writes nothing
// and a line after a line break writes nothing either: the break char writes its own point, and a
// second point would read back as a second break.
TEST_F(Attrs, MarkingsBeforeChars) {
  galley* g = box();
  tline* l1 = line(g, "ab\r", 600);
  tline* l2 = line(g, "cd", 585);
  tline* l3 = line(g, "ef\n", 570);
  ASSERT_EQ(ipTLSetParaStyle(l1, namedStyle(1.2f)), 0);
  IPDict* props = ipDictCreate(doc);
  ASSERT_EQ(ipStyleSetInt(props, "SuperScript", 1), 0);
  l1->chars[0]->u.text.properties = props;
  l1->chars[1]->u.text.properties = ipDictDup(props);

  IPTLWriteState* st = ipTLPageWriteState(page);
  ASSERT_NE(st, nullptr);
  st->gal = g;
  std::string out;
  EXPECT_EQ(ipTLWriteParaMarking(&out, page, l1->chars[0]), 1);
  EXPECT_NE(out.find("/KestuObject <<\n/Type /Para\n/Name /Para"), std::string::npos) << out;
  std::string attrs;
  ASSERT_EQ(ipTLWriteTextAttribs(&attrs, page, l1->chars[0]), 0);
  ASSERT_EQ(ipTLWriteTextAttribs(&attrs, page, l1->chars[1]), 0);
  ASSERT_EQ(ipTLWriteTextAttribs(&attrs, page, l2->chars[0]), 0);
  EXPECT_EQ(attrs, "/KestuObject <<\n/SuperScript 1\n/Type /TextAttribs\n>> DP\n\n/TextAttribsEnd MP\n");

  out.clear();
  EXPECT_EQ(ipTLWriteParaMarking(&out, page, l1->chars[1]), 0);
  EXPECT_EQ(ipTLWriteParaMarking(&out, page, l2->chars[0]), 0);
  EXPECT_EQ(out, "");
  out.clear();
  EXPECT_EQ(ipTLWriteParaMarking(&out, page, l3->chars[0]), 0);
  EXPECT_EQ(out, "");

  // The char of a text field lists the field's ID with its page.
  IPDict* field = ipTLFieldCreateDict(page, nullptr);
  IPDict* marked = ipDictCreate(doc);
  ASSERT_EQ(ipStyleSetInt(marked, "FID", ipTLFieldGetID(field)), 0);
  l3->chars[1]->u.text.properties = marked;
  std::string fieldAttrs;
  ASSERT_EQ(ipTLWriteTextAttribs(&fieldAttrs, page, l3->chars[1]), 0);
  EXPECT_NE(fieldAttrs.find("/FID 1"), std::string::npos) << fieldAttrs;
  EXPECT_TRUE(ipTLPageHasFieldID(page, ipTLFieldGetID(field)));
}

TEST_F(Attrs, UndoSaveRefusesWhatItCannotRecordWhole) {
  IPSelect* sel = doc->select;
  EXPECT_EQ(ipTLUndoSave(sel, nullptr, nullptr, 0, IP_TLUNDO_ATTRIBUTE, 0), 3);
  kvoClearError();
  galley* g = box();
  tline* l = line(g, "a\n", 600);
  int32_t before = ipSelectUndoCount(sel);
  EXPECT_EQ(ipTLUndoSave(sel, l->chars[1], nullptr, 0, 0x800A, 0), 0);  // a paragraph mark: nothing
  EXPECT_EQ(ipSelectUndoCount(sel), before);
  char shortRecord[16] = {};
  EXPECT_EQ(ipTLUndoSave(sel, l->chars[0], shortRecord, sizeof shortRecord, IP_TLUNDO_DECORATION, 0), 24);
  kvoClearError();
  EXPECT_EQ(ipSelectUndoCount(sel), before);
  EXPECT_EQ(ipTLUndoSave(sel, l->chars[0], l->chars, l->count, IP_TLUNDO_LINE_CHARS, 0), 0);
  IPUndoEntry* e = ipSelectUndoPeek(sel);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->count, 2);
  EXPECT_EQ(e->object, l->chars[0]);
  EXPECT_NE(e->side, nullptr);
}

}  // namespace
