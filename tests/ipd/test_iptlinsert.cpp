// Typing into hand-built lines: smart quotes by the character before, a char in an empty line
// at its start and linked before the next line's text, paragraph marks copying the style and
// marking the next line, and sizes of new and raised chars.
#include <cstring>
#include <string>

#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipsettings.h"
#include "ipd/iptlattr.h"
#include "ipd/iptext.h"
#include "ipd/iptltab.h"
#include "ipd/iptlinsert.h"
#include "tlinefixture.h"

namespace {

using tlinetest::TextLines;

TEST_F(TextLines, SmartQuotesOpenAfterSpaceAndAtTheStart) {
  int32_t was = ipSetSmartQuotes(1);
  struct Case {
    int32_t at;
    uint32_t quote;
  };
  const Case cases[] = {{2, 0x201C}, {1, 0x201D}, {0, 0x201C}};
  for (const Case& c : cases) {
    tline* l = line(nullptr, u"a b", 10, 100);
    ASSERT_EQ(ipTLInsertChar(l, c.at, u'"', nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(l->count, 4);
    EXPECT_EQ(ipTLGetUnicode(l, c.at), c.quote) << c.at;
    ipTLChainFreeChars(l);
  }
  (void)ipSetSmartQuotes(was);
}

TEST_F(TextLines, TypingIntoAnEmptyLineStartsAtItsOriginBeforeTheNextLine) {
  galley* g = box(0, 0, 300, 300);
  tline* a = line(g, u"ab", 10, 200);
  tline* empty = line(g, u"", 10, 185);
  tline* c = line(g, u"cd", 10, 170);
  empty->origin = KVOPoint{40, 185};
  ASSERT_EQ(ipTLInsertChar(empty, 0, u'x', nullptr, 0, nullptr, nullptr), 0);
  ASSERT_EQ(empty->count, 1);
  IPVis* x = empty->chars[0];
  EXPECT_FLOAT_EQ(x->u.text.matrix.e, 40);
  EXPECT_FLOAT_EQ(x->u.text.matrix.f, 185);
  EXPECT_EQ(x->next, c->chars[0]);  // linked before the next line's first char
  EXPECT_TRUE(empty->changed && empty->dirty);
  (void)a;
}

TEST_F(TextLines, ParagraphMarksCopyTheStyleAndMarkTheNextLine) {
  galley* g = box(0, 0, 300, 300);
  tline* a = line(g, u"abcd", 10, 200);
  tline* b = line(g, u"ef\n", 10, 185);
  IPDict* style = ipDictCreate(doc);
  ASSERT_EQ(ipTLSetParaStyle(a, style), 0);
  b->changed = 0;
  ASSERT_EQ(ipTLInsertChar(a, 2, IP_TL_MARK_PARA, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_TRUE(ipTLIsParaBreakAt(a, 2));
  EXPECT_TRUE(b->changed);
  // The new mark holds a private copy of the paragraph's style (reflow splits the line there).
  const IPVis* mark = a->chars[2];
  EXPECT_EQ(mark->u.text.ownStyle, 1);
  ASSERT_EQ(mark->attributes.type, IP_DICT);
  EXPECT_NE(mark->attributes.u.dict, style);
  EXPECT_EQ(ipTLGetParaStyle(b, nullptr), style);
}

TEST_F(TextLines, ARiseLiftsItsGlyphsNotThePen) {
  // b and c raised by half their size: every char stays on the baseline however often the line
  // is placed again (each reflow places it), and only the raised glyphs stand higher.
  tline* l = line(nullptr, u"abcd", 10, 100);
  l->chars[1]->u.text.rise = l->chars[2]->u.text.rise = 0.5f;
  for (int pass = 0; pass < 3; pass++) ipTLRepositionChars(l, 0);
  for (int32_t k = 0; k < 4; k++) {
    EXPECT_NEAR(l->chars[k]->u.text.matrix.f, 100, 0.001) << k;
    float lift = l->chars[k]->u.text.codes->chars[0].startY - 100;
    EXPECT_NEAR(lift, k == 1 || k == 2 ? 0.5f * l->chars[k]->u.text.fontSize : 0, 0.01) << k;
  }
  ipTLChainFreeChars(l);
}

TEST_F(TextLines, SizesOfNewAndRaisedChars) {
  tline* l = line(nullptr, u"ab", 10, 100);
  ASSERT_EQ(ipTLInsertChar(l, 2, u'c', nullptr, 0.0004f, nullptr, nullptr), 0);
  EXPECT_FLOAT_EQ(l->chars[2]->u.text.fontSize, 12);  // too small to count: the style char's
  IPVis* raised = l->chars[1];
  ASSERT_EQ(ipTextSetProp(doc, raised, "SuperScript", 1), 0);
  raised->u.text.fontSize = 6.25f;
  ipTextSetSizeAndOrig(raised, 12);
  EXPECT_FLOAT_EQ(raised->u.text.fontSize, 7.5f);
  EXPECT_FLOAT_EQ(ipTextGetNominalSize(raised), 12);
  EXPECT_FLOAT_EQ(raised->u.text.baseSize, 12);
  ipTLChainFreeChars(l);
}

}  // namespace

namespace {

// A palette's glyph code below 32 (subset fonts number their glyphs from 1) goes in as the
// font's own code; without that flag such a code stays a marker, as tab and break codes are.
TEST_F(TextLines, FontCodesBelow32AreGlyphsNotMarkers) {
  tarvotest::TempDir dir;
  installedFontsOn(dir);
  IPFont* font = ipTLFontForChar(doc, nullptr, 'L');
  ASSERT_NE(font, nullptr);
  tline* l = line(nullptr, u"ab", 10, 100);
  ASSERT_EQ(ipTLInsertCharInFont(l, 1, 1, font, 0, true), 0);
  ASSERT_EQ(l->count, 3);
  IPVis* glyph = l->chars[1];
  EXPECT_EQ(glyph->u.text.font, font);
  EXPECT_FALSE(glyph->ownFont);
  EXPECT_TRUE(glyph->u.text.flags & IP_TEXT_RAW_CODES);
  ASSERT_EQ(ipTLInsertCharInFont(l, 1, 9, font, 0), 0);
  EXPECT_TRUE(l->chars[1]->ownFont);  // a tab: a marker in the line's own font
  ipTLChainFreeChars(l);
  installedFontsOff();
}

}  // namespace

namespace {
void expectSameGeometry(const tline* got, const tline* want) {
  EXPECT_EQ(std::memcmp(&got->box, &want->box, sizeof got->box), 0);
  EXPECT_EQ(std::memcmp(&got->fullBox, &want->fullBox, sizeof got->fullBox), 0);
  EXPECT_EQ(std::memcmp(&got->quad, &want->quad, sizeof got->quad), 0);
  ASSERT_EQ(got->count, want->count);
  for (int32_t k = 0; k < got->count; k++) EXPECT_EQ(got->chars[k]->skipRender, want->chars[k]->skipRender) << k;
}
}  // namespace

TEST_F(TextLines, AnInsertionRunLeavesTheLineAsCharByCharInsertionDoes) {
  // Trailing blanks stay out of the box but in the full box; the last blank is not drawn.
  const char16_t* typed = u"Wide xy  ";
  for (int32_t at : {0, 2, 4}) {
    tline* each = line(nullptr, u"abcd", 10, 100);
    for (int32_t k = 0; typed[k]; k++) ASSERT_EQ(ipTLInsertChar(each, at + k, typed[k], nullptr, 0, nullptr, nullptr), 0);
    tline* plain = line(nullptr, u"abcd", 10, 100);
    ASSERT_EQ(ipTLInsertStr(plain, at, typed, nullptr, 0, nullptr, nullptr), 9);
    expectSameGeometry(plain, each);
    tline* nested = line(nullptr, u"abcd", 10, 100);
    KVORect before = nested->box;
    {
      IPTLInsertRun outer;  // runs nest: the box waits for the outermost
      ASSERT_EQ(ipTLInsertStr(nested, at, typed, nullptr, 0, nullptr, nullptr), 9);
      EXPECT_EQ(std::memcmp(&before, &nested->box, sizeof before), 0) << at;
    }
    expectSameGeometry(nested, each);
    for (tline* l : {each, plain, nested}) ipTLChainFreeChars(l);
  }
}
