// Tab stops of paragraph styles (lookups, the document's defaults, changes over a selection with
// undo), leader objects built over a tab and taken back, and dot-leader detection in a table of
// contents read from a page.
#include <cmath>
#include <cstdlib>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipselect.h"
#include "ipd/ipsettings.h"
#include "ipd/iptext.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/iptltab.h"
#include "ipd/iptlundo.h"
#include "tlinefixture.h"

namespace {

using tlinetest::TextLines;

class Tabs : public TextLines {
 protected:
  tarvotest::TempDir dir;
  void SetUp() override {
    TextLines::SetUp();
    installedFontsOn(dir);
  }
  void TearDown() override {
    installedFontsOff();
    TextLines::TearDown();
  }
  IPSelect* sel() { return ipDocGetSelect(doc); }
  IPDict* style() { return ipDictCreate(doc); }
  // A paragraph line ending with its mark, with a style of its own.
  tline* para(galley* g, const std::u16string& text, float y) {
    tline* l = line(g, text + u"\n", 10, y);
    EXPECT_EQ(ipTLSetParaStyle(l, style()), 0);
    return l;
  }
  static int32_t intProp(const IPVis* v, const char* key) {
    IPObj* o = ipdm::probeQuiet(v->u.text.properties, key);
    return o && o->type == IP_INT ? o->u.i : -1;
  }
};

TEST_F(Tabs, StopLookupsAndChanges) {
  IPDict* s = style();
  // No "Tabs": the document's default stops, every 72 points.
  EXPECT_FLOAT_EQ(ipTLTabGetPos(ipTLTabNext(s, 100)), 144);
  EXPECT_FLOAT_EQ(ipTLTabGetPos(ipTLTabNext(s, 0)), 72);
  EXPECT_EQ(ipTLTabNext(s, 3600), nullptr);

  IPDict* near = ipTLTabAdd(s, 'R', 72.04f);
  IPDict* at144 = ipTLTabAdd(s, 'L', 144);
  ASSERT_TRUE(near && at144);
  EXPECT_EQ(ipTLTabNext(s, 72), at144);  // must lie beyond pos + 0.05
  EXPECT_EQ(ipTLTabNext(s, 0), near);
  // A stop within 0.01 only takes the new type.
  EXPECT_EQ(ipTLTabAdd(s, 'C', 144.005f), at144);
  EXPECT_EQ(ipTLTabGetType(at144), 'C');
  EXPECT_EQ(ipArrayGetCount(ipTLStyleGetTabs(s)), 2);
  EXPECT_EQ(ipTLTabFind(s, 0), nullptr);
  EXPECT_EQ(ipTLTabFindNear(s, 146, 3), at144);

  struct {
    int in, out;
  } letters[] = {{'L', 'L'}, {'R', 'R'}, {'C', 'C'}, {'D', 'D'}, {'S', 'S'}, {'X', 'L'}};
  for (const auto& c : letters) {
    ASSERT_EQ(ipTLTabSetType(near, c.in), 0);
    EXPECT_EQ(ipTLTabGetType(near), c.out) << static_cast<char>(c.in);
  }

  // Neutral answers of a null stop and of missing keys.
  EXPECT_EQ(ipTLTabGetType(nullptr), 'L');
  EXPECT_EQ(ipTLTabGetPos(nullptr), 0);
  EXPECT_EQ(ipTLTabGetLeader(nullptr), 0);
  EXPECT_TRUE(ipTLTabGetInheritsFID(nullptr));
  EXPECT_TRUE(ipTLTabGetInheritsFID(at144));
  EXPECT_FALSE(ipTLTabGetTrailers(at144));
  ASSERT_EQ(ipTLTabSetInheritsFID(at144, false), 0);
  ASSERT_EQ(ipTLTabSetTrailers(at144, true), 0);
  EXPECT_FALSE(ipTLTabGetInheritsFID(at144));
  EXPECT_TRUE(ipTLTabGetTrailers(at144));

  // The bullet stop stays where it is when the paragraph's stops shift.
  galley* g = box(0, 0, 400, 400);
  tline* l = line(g, u"ab\n", 10, 300);
  ASSERT_EQ(ipTLSetParaStyle(l, s), 0);
  IPDict* bullet = ipTLTabAddBullet(ipTLGetParaStyle(l, nullptr), 36);
  ASSERT_NE(bullet, nullptr);
  EXPECT_STREQ(ipTLTabGetName(bullet), "Bullet");
  IPDict* ps = ipTLGetParaStyle(l, nullptr);
  EXPECT_EQ(ipTLTabFindBullet(ps), bullet);
  ASSERT_EQ(ipTLParaShiftTabs(l, 10), 0);
  EXPECT_FLOAT_EQ(ipTLTabGetPos(bullet), 36);
  EXPECT_NEAR(ipTLTabGetPos(ipTLTabFind(ps, 154)), 154, 0.001);
  ASSERT_EQ(ipTLTabRemove(ps, bullet), 0);
  EXPECT_EQ(ipTLTabFindBullet(ps), nullptr);
}

TEST_F(Tabs, InheritedStopsAreCopiedBeforeAChange) {
  IPDict* parent = style();
  ASSERT_NE(ipTLTabAdd(parent, 'R', 200), nullptr);
  IPDict* child = style();
  IPObj v;
  ASSERT_EQ(ipdm::put(child, "Parent", ipObjSetDict(parent, &v)), 0);
  EXPECT_NE(ipTLTabFind(child, 200), nullptr);
  ASSERT_NE(ipTLTabAdd(child, 'L', 50), nullptr);
  EXPECT_EQ(ipArrayGetCount(ipTLStyleGetTabs(child)), 2);
  EXPECT_EQ(ipArrayGetCount(ipTLStyleGetTabs(parent)), 1);
}

TEST_F(Tabs, SelectionStopsAndUndoOfAMove) {
  galley* g = box(0, 0, 400, 400);
  tline* a = para(g, u"one", 300);
  tline* b = para(g, u"two", 285);
  ipTLLink(a, b);
  IPTLSelection* all = ipTLSelectRange(b, 1, a, 0);
  ASSERT_NE(all, nullptr);
  IPDict* first = ipTLSelectAddTab(all, 'L', 100);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, ipTLTabFind(ipTLGetParaStyle(a, nullptr), 100));
  ASSERT_NE(ipTLTabAdd(ipTLGetParaStyle(a, nullptr), 'R', 250), nullptr);
  // Only the stop both paragraphs have is common; the array is sized by the stops.
  IPArray* common = ipTLSelectGetTabs(all);
  ASSERT_NE(common, nullptr);
  ASSERT_EQ(ipArrayGetCount(common), 1);
  EXPECT_FLOAT_EQ(ipTLTabGetPos(ipArrayGet(common, 0)->u.dict), 100);

  ASSERT_EQ(ipTLSelectSetTabLeader(all, first, '.'), 0);
  ASSERT_EQ(ipSelectUndoBegin(sel(), "Tab"), 0);
  ASSERT_EQ(ipTLSelectMoveTab(all, first, 120), 0);
  ASSERT_EQ(ipTLSelectSetTabType(all, ipTLTabFind(ipTLGetParaStyle(a, nullptr), 120), 'D'), 0);
  ASSERT_EQ(ipSelectUndoEnd(sel()), 0);
  for (tline* l : {a, b}) {
    IPDict* s = ipTLTabFind(ipTLGetParaStyle(l, nullptr), 120);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ipTLTabGetType(s), 'D');
  }
  IPUndoInfo* info = ipSelectUndo(sel());
  ASSERT_NE(info, nullptr) << kvoErrorMessage();
  ipUndoInfoFree(info);
  for (tline* l : {a, b}) {
    IPDict* s = ipTLTabFind(ipTLGetParaStyle(l, nullptr), 100);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ipTLTabGetType(s), 'L');
    EXPECT_EQ(ipTLTabGetLeader(s), '.');
  }

  ASSERT_EQ(ipTLSelectRemoveTab(all, first), 0);
  EXPECT_EQ(ipTLTabFind(ipTLGetParaStyle(b, nullptr), 100), nullptr);
  EXPECT_EQ(ipTLSelectGetTabs(all), nullptr);
  free(all);
}

// A tab marker at x 22 followed by a char at x 100: the leader fills the gap with whole dots,
// the char after it stays where it was, and clearing gives the plain marker back.
TEST_F(Tabs, LeaderObjectsFillTheGapAndClear) {
  galley* g = box(0, 0, 400, 400);
  tline* l = line(g, u"ab\t", 10, 300);
  ipTLTabMakeMarker(page, l->chars[2]);
  ASSERT_EQ(ipTLAppendChar(l, ch(u'c', 100, 300)), 0);
  ASSERT_EQ(ipTLAppendChar(l, ch(u'\n', 106, 300)), 0);
  ASSERT_EQ(ipTLSetParaStyle(l, style()), 0);
  IPVis* tab = l->chars[2];
  EXPECT_TRUE(ipTLHasTab(l));
  EXPECT_FALSE(ipTLHasLeader(l));

  ASSERT_EQ(ipTLTabMakeLeader(l, 2, '.'), 0) << kvoErrorMessage();
  ASSERT_TRUE(ipTLHasLeader(l));
  int32_t n = intProp(tab, "Len");
  EXPECT_EQ(intProp(tab, "TabLeader"), 1);
  ASSERT_GT(n, 5);
  ASSERT_EQ(tab->u.text.codes->count, n + 1);
  EXPECT_EQ(tab->u.text.codes->chars[0].unicode, 0xE001);
  EXPECT_EQ(tab->u.text.codes->chars[n].unicode, '.');
  // The dots end within one dot of the next char, which has not moved.
  float dot = tab->u.text.codes->chars[1].endX - tab->u.text.codes->chars[1].startX;
  EXPECT_NEAR(l->chars[3]->u.text.codes->chars[0].startX, 100, 0.01);
  EXPECT_LE(100 - tab->u.text.codes->chars[n].endX, dot + 0.01);
  EXPECT_GE(100 - tab->u.text.codes->chars[n].endX, -0.01);

  EXPECT_EQ(ipTLParaClearLeaders(l), 0);
  EXPECT_FALSE(ipTLHasLeader(l));
  EXPECT_EQ(tab->u.text.codes->count, 1);
  EXPECT_EQ(ipTLCharCode(tab), 9);
  EXPECT_TRUE(ipTLCharIsMarker(tab));

  // After justification, a stop with a leader makes the leader again; a stop without leaves it.
  IPDict* ps = ipTLGetParaStyle(l, nullptr);
  IPDict* stop = ipTLTabAdd(ps, 'R', 95);
  ipTLParaApplyLeaders(l);
  EXPECT_FALSE(ipTLHasLeader(l));
  ASSERT_EQ(ipTLTabSetLeader(stop, '.'), 0);
  ipTLParaApplyLeaders(l);
  EXPECT_TRUE(ipTLHasLeader(l));
  ipTLParaClearLeaders(l);

  // A gap that needs more than 500 glyphs, or none, leaves a plain marker.
  for (float x : {5000.0f, tab->u.text.codes->chars[0].startX}) {
    IPText& t = l->chars[3]->u.text;
    t.matrix.e = x;
    t.codes->chars[0].startX = x;
    EXPECT_EQ(ipTLTabMakeLeader(l, 2, '.'), 0);
    EXPECT_FALSE(ipTLHasLeader(l)) << x;
  }
  EXPECT_EQ(ipTLParaRemoveTabs(l), 1);
  EXPECT_FALSE(ipTLHasTab(l));
}

// A leader read from a page: the tab char followed by its Len dot chars.
TEST_F(Tabs, ReadLeaderCollapsesIntoOneTab) {
  galley* g = box(0, 0, 400, 400);
  tline* l = line(g, u"ab....12\n", 10, 300);
  ASSERT_EQ(ipTLSetParaStyle(l, style()), 0);
  IPVis* first = l->chars[2];
  first->u.text.properties = ipDictCreate(doc);
  ASSERT_EQ(ipdm::putInt(first->u.text.properties, "TabLeader", 1), 0);
  ASSERT_EQ(ipdm::putInt(first->u.text.properties, "Len", 3), 0);
  EXPECT_TRUE(ipTLTabClearLeader(l, first, 2));
  EXPECT_EQ(l->count, 6);
  EXPECT_EQ(ipTLCharCode(l->chars[2]), 9);
  EXPECT_EQ(ipTLGetUnicode(l, 3), '1');
}

// A table of contents whose page numbers end at one right edge gets Right dot-leader stops and
// each dot run becomes one tab.
TEST_F(Tabs, DotLeadersOfAContentsPage) {
  galley* g = box(0, 0, 400, 400);
  tline* a = para(g, u"Ab ........ 12", 300);
  tline* b = para(g, u"Cdef ...... 34", 285);
  tline* c = para(g, u"Gh .. . . . 56", 270);
  ipTLLink(a, b);
  ipTLLink(b, c);
  int32_t first = 0, last = 0;
  EXPECT_EQ(ipTLFindDotRun(a, &first, &last), 8);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(ipTLFindDotRun(c, &first, &last), 8);  // single spaces after two dots are bridged
  tline* three = line(nullptr, u"a...b", 10, 100);
  EXPECT_EQ(ipTLFindDotRun(three, nullptr, nullptr), 0);
  ipTLChainFreeChars(three);

  EXPECT_EQ(ipTLDotRunAlign(a, 10), 'R');
  EXPECT_EQ(ipTLChainDetectLeaders(a), 3);
  for (tline* l : {a, b, c}) {
    EXPECT_TRUE(l->leaderTab);
    IPArray* tabs = ipTLStyleGetTabs(ipTLGetParaStyle(l, nullptr));
    ASSERT_EQ(ipArrayGetCount(tabs), 1);
    IPDict* s = ipArrayGet(tabs, 0)->u.dict;
    EXPECT_EQ(ipTLTabGetType(s), 'R');
    EXPECT_EQ(ipTLTabGetLeader(s), '.');
    EXPECT_EQ(ipTLGetAlign(l), 'L');
  }
  EXPECT_EQ(text(a), u"Ab \t 12\n");
  EXPECT_EQ(text(c), u"Gh \t 56\n");
}

}  // namespace
