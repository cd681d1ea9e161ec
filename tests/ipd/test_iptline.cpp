// Text lines over hand-built chars on a real page: char access and marker tests, positions and
// paragraph navigation across lines of a chain, the font size of blank lines, line and caret
// boxes, hit tests, the style char for typing, and marker upkeep of a chain.
#include <cstdlib>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlinsert.h"
#include "tlinefixture.h"

namespace {

using tlinetest::TextLines;

TEST_F(TextLines, CharAccessAndMarkerTests) {
  galley* g = box(0, 0, 300, 300);
  tline* abc = line(g, u"abc", 10, 200);
  EXPECT_EQ(ipTLGetChar(abc, 7), abc->chars[2]);
  tline* empty = ipTLGalleyAddLine(g);
  kvoClearError();
  EXPECT_EQ(ipTLGetChar(empty, 0), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_RANGE);
  EXPECT_EQ(text(abc), u"abc");

  tline* br = line(g, u"ab\r", 10, 180);
  EXPECT_TRUE(ipTLIsBreakAt(br, 99));  // clamped to the last char
  EXPECT_FALSE(ipTLIsParaBreakAt(br, 99));
  EXPECT_FALSE(ipTLIsBreakAt(empty, 0));
  EXPECT_TRUE(ipTLIsMarkerAt(br, 2));
  EXPECT_FALSE(ipTLIsMarkerAt(br, 3));
  EXPECT_TRUE(ipTLEndsWithBreak(br));
  EXPECT_TRUE(ipTLEndsWithLineBreak(br));
  EXPECT_FALSE(ipTLEndsWithParaMark(br));

  struct Case {
    std::u16string text;
    bool hyphen;
  };
  const Case cases[] = {{u"co-", true}, {u"co\u00AD  ", true}, {u"co\uE001", false}, {u"-", false}, {u"co", false}};
  for (const Case& c : cases) {
    tline* l = line(nullptr, c.text, 10, 100);
    EXPECT_EQ(ipTLEndsWithHyphen(l), c.hyphen) << c.text.size();
    ipTLChainFreeChars(l);
  }
}

TEST_F(TextLines, PositionsStepAcrossLinesAndSkipEmptyOnes) {
  galley* g = box(0, 0, 300, 300);
  tline* a = line(g, u"ab", 10, 200);
  tline* gap = line(g, u"", 10, 185);
  tline* c = line(g, u"c\r", 10, 170);
  tline* d = line(g, u"d\n", 10, 155);
  (void)gap;
  tline* l = a;
  int32_t i = 1;
  ASSERT_TRUE(ipTLNextPos(&l, &i));
  EXPECT_EQ(l, c);
  EXPECT_EQ(i, 0);
  l = d;
  i = 1;
  EXPECT_FALSE(ipTLNextPos(&l, &i));  // the last char of the last line
  EXPECT_EQ(l, d);
  EXPECT_EQ(i, 1);
  l = a;
  i = 0;
  EXPECT_FALSE(ipTLPrevPos(&l, &i));
  EXPECT_EQ(l, a);
  EXPECT_EQ(i, 0);
  l = c;
  i = 0;
  ASSERT_TRUE(ipTLPrevPos(&l, &i));
  EXPECT_EQ(l, a);
  EXPECT_EQ(i, 1);
  // Past the end: the end, or before a trailing line break.
  l = c;
  i = c->count + 2;
  ASSERT_TRUE(ipTLPrevPos(&l, &i));
  EXPECT_EQ(i, c->count - 1);
  l = a;
  i = 5;
  ASSERT_TRUE(ipTLPrevPos(&l, &i));
  EXPECT_EQ(i, 2);
  // Char steps pass break markers.
  l = c;
  i = 0;
  ASSERT_TRUE(ipTLNextCharPos(&l, &i));
  EXPECT_EQ(l, d);
  EXPECT_EQ(i, 0);
  ASSERT_TRUE(ipTLPrevCharPos(&l, &i));
  EXPECT_EQ(l, c);
  EXPECT_EQ(i, 0);
}

TEST_F(TextLines, WordStepsStopAtWordStarts) {
  tline* l = line(nullptr, u"ab cd ef\n", 10, 100);
  tline* at = l;
  int32_t i = 0;
  ASSERT_TRUE(ipTLNextWordPos(&at, &i));
  EXPECT_EQ(i, 3);
  ASSERT_TRUE(ipTLNextWordPos(&at, &i));
  EXPECT_EQ(i, 6);
  ASSERT_TRUE(ipTLNextWordPos(&at, &i));
  EXPECT_EQ(i, 8);  // the paragraph mark ends the last word
  i = 5;
  ASSERT_TRUE(ipTLPrevWordPos(&at, &i));
  EXPECT_EQ(i, 3);
  ASSERT_TRUE(ipTLPrevWordPos(&at, &i));
  EXPECT_EQ(i, 0);
  EXPECT_FALSE(ipTLPrevWordPos(&at, &i));
  ipTLChainFreeChars(l);
}

TEST_F(TextLines, ParagraphNavigation) {
  galley* g = box(0, 0, 300, 300);
  tline* a = line(g, u"aa", 10, 200);
  tline* b = line(g, u"bb\n", 10, 185);
  tline* c = line(g, u"cc", 10, 170);
  tline* d = line(g, u"dd", 10, 155);
  tline* tail = line(g, u"", 10, 140);
  EXPECT_EQ(ipTLGetParaStart(b), a);
  EXPECT_EQ(ipTLGetParaStart(d), c);
  EXPECT_EQ(ipTLGetNextPara(a), c);
  EXPECT_EQ(ipTLGetNextPara(c), nullptr);
  EXPECT_EQ(ipTLCountParaLines(a), 2);
  EXPECT_EQ(ipTLCountParaLines(tail), 2);  // the chain ends without a paragraph mark
  EXPECT_EQ(ipTLGetParaNumChars(a), 5);
  EXPECT_EQ(ipTLGetBreakRunStart(d), c);
  EXPECT_EQ(ipTLGetLast(a), d);
  EXPECT_EQ(ipTLGalleyGetLine(g, -1), tail);
  EXPECT_EQ(ipTLGalleyGetLine(g, 1), b);
  EXPECT_EQ(ipTLGalleyGetLine(g, 9), nullptr);
  EXPECT_EQ(ipTLGetNextNonEmpty(d), nullptr);
  EXPECT_EQ(ipTLGetPrevNonEmpty(tail), d);
}

TEST_F(TextLines, FontSizeOfBlankLinesComesFromEarlierLinesWithoutDeepCalls) {
  tline* first = line(nullptr, u"Ab", 10, 700, 14);
  IPVis* space = ch(u' ', 10, 680, 9);
  // Long runs of blank lines: the size is looked for line by line backwards.
  tline* last = first;
  for (int k = 0; k < 100000; k++) {
    tline* l = ipTLCreate(page);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(ipTLAppendChar(l, space), 0);
    ipTLLink(last, l);
    last = l;
  }
  EXPECT_FLOAT_EQ(ipTLGetFontSize(last), 14);
  // A blank line at the chain start takes its first char's size.
  tline* lone = line(nullptr, u"  ", 10, 600, 9);
  EXPECT_FLOAT_EQ(ipTLGetFontSize(lone), 9);
  tline* none = ipTLCreate(page);
  EXPECT_FLOAT_EQ(ipTLGetFontSize(none), 0);
  ipTLChainFreeChars(none);
  ipTLChainFreeChars(first);
  ipTLChainFreeChars(lone);
}

TEST_F(TextLines, BoxesOfLinesCharsAndCarets) {
  tline* empty = ipTLCreate(page);
  empty->baseline = 100;
  empty->leftExtent = 50;
  ipTLComputeBox(empty);
  EXPECT_FLOAT_EQ(empty->size, 12);
  EXPECT_NEAR(empty->box.bottom, 97.6f, 1e-4);
  EXPECT_NEAR(empty->box.top, 112.0f, 1e-4);
  EXPECT_FLOAT_EQ(empty->box.left, 50);
  EXPECT_FLOAT_EQ(empty->box.right, 50);
  KVORect r{};
  ASSERT_NE(ipTLGetCharBBox(empty, 0, &r), nullptr);
  EXPECT_FLOAT_EQ(r.left, r.right);
  kvoClearError();
  EXPECT_EQ(ipTLGetCharBBox(empty, 1, &r), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_RANGE);
  KVOQuad q{};
  EXPECT_EQ(ipTLGetCaretQuad(empty, 0, &q, nullptr, nullptr), KVO_ERR_NO_SUCH_OBJECT);

  // Trailing blanks count for the full box only; a private space at the end is not drawn.
  tline* l = line(nullptr, u"ab \uE001", 10, 100);
  EXPECT_NEAR(l->box.right, 22, 1e-4);
  EXPECT_NEAR(l->fullBox.right, 34, 1e-4);
  EXPECT_LT(l->box.bottom, 97.6f);  // the outline reaches a little below the descent
  EXPECT_EQ(l->chars[3]->skipRender, 1);
  EXPECT_EQ(l->chars[0]->skipRender, 0);
  ASSERT_NE(ipTLGetCharBBox(l, 4, &r), nullptr);  // at the end: a zero-width box after the last char
  EXPECT_NEAR(r.left, 34, 1e-4);
  EXPECT_FLOAT_EQ(r.left, r.right);
  EXPECT_EQ(ipTLGetCaretQuad(l, 5, &q, nullptr, nullptr), KVO_ERR_RANGE);
  ASSERT_EQ(ipTLGetCaretQuad(l, 4, &q, nullptr, nullptr), 0);
  EXPECT_NEAR(q.p[0].x, 28, 1e-4);
  ipTLChainFreeChars(empty);
  ipTLChainFreeChars(l);
}

TEST_F(TextLines, HitTestsFindTheLineHoldingThePointAndTheNearestChar) {
  galley* g = box(0, 0, 300, 300);
  tline* shortLine = line(g, u"ab", 10, 80);
  tline* longLine = line(g, u"abcdefghijklmn", 10, 72);  // overlaps the first line's box
  KVOPoint p{12, 78};
  // Both lines hold the point; the later one wins though the first one's centre is nearer.
  EXPECT_EQ(ipTLFindLineAtPoint(shortLine, page, &p), longLine);
  KVOPoint below{40, 20};
  EXPECT_EQ(ipTLFindLineAtPoint(shortLine, page, &below), longLine);
  KVOPoint above{40, 250};
  EXPECT_EQ(ipTLFindLineAtPoint(shortLine, page, &above), shortLine);
  KVOPoint onB{20.5f, 82};
  EXPECT_EQ(ipTLFindCharAtPoint(shortLine, &onB), 1);
  // Hidden lines take no hits.
  ipTLSetHidden(longLine, 1);
  EXPECT_TRUE(ipTLIsAllHidden(longLine));
  EXPECT_EQ(ipTLFindLineAtPoint(shortLine, page, &p), shortLine);
}

TEST_F(TextLines, StyleCharPrefersTheNearestVisibleCharBefore) {
  tline* l = line(nullptr, u"x y", 10, 100);
  EXPECT_EQ(ipTLGetStyleChar(l, 2, nullptr), l->chars[0]);  // between the space and "y"
  tline* prev = line(nullptr, u"p\n", 10, 120);
  tline* para = line(nullptr, u"Ab", 10, 100, 12, prev);
  EXPECT_EQ(ipTLGetStyleChar(para, 0, nullptr), para->chars[0]);
  // At a paragraph's end the char before the mark.
  EXPECT_EQ(ipTLGetStyleChar(prev, 1, nullptr), prev->chars[0]);
  ipTLChainFreeChars(l);
  ipTLChainFreeChars(prev);
}

TEST_F(TextLines, StylesHangOnParagraphMarksAndValidatingAnEmptyChainAddsOne) {
  IPDict* style = ipDictCreate(doc);
  tline* a = line(nullptr, u"ab", 10, 120);
  tline* b = line(nullptr, u"cd", 10, 100, 12, a);
  ASSERT_EQ(ipTLSetParaStyle(a, style), 0);
  EXPECT_TRUE(ipTLEndsWithParaMark(b));  // the paragraph ran to the chain end: it got a mark
  EXPECT_FALSE(ipTLEndsWithParaMark(a));
  IPVis* marker = nullptr;
  EXPECT_EQ(ipTLGetParaStyle(a, &marker), style);
  EXPECT_EQ(marker, b->chars[2]);
  EXPECT_TRUE(b->changed);

  tline* empty = ipTLCreate(page);
  tline* at = empty;
  int32_t i = 3;
  ipTLValidatePos(&at, &i);
  EXPECT_EQ(at, empty);
  EXPECT_EQ(i, 0);
  EXPECT_TRUE(ipTLEndsWithParaMark(empty));
  ipTLChainFreeChars(a);
  ipTLChainFreeChars(empty);
}

TEST_F(TextLines, StrippingMarkersKeepsTheLastLinesAndCaretFollowsItsChar) {
  galley* g = box(0, 0, 300, 300);
  tline* a = line(g, u"ab\r", 10, 200);
  tline* b = line(g, u"cd\n", 10, 185);
  IPVis* mark = a->chars[2];
  ipTLChainStripMarkers(a);
  EXPECT_EQ(text(a), u"ab");
  EXPECT_EQ(b->count, 3);
  EXPECT_FALSE(ipVisIsLinked(page, mark));

  ipTLSetCaret(b, 2);
  int32_t i = -1;
  EXPECT_EQ(ipTLGetCaret(a, &i), b);
  EXPECT_EQ(i, 2);
  ipTLSetCaret(a, a->count);  // after the last char
  EXPECT_EQ(ipTLGetCaret(b, &i), a);
  EXPECT_EQ(i, a->count);
  int32_t at = -1;
  EXPECT_EQ(ipTLFindCharOnPage(page, b->chars[1], &at), b);
  EXPECT_EQ(at, 1);
}

}  // namespace
