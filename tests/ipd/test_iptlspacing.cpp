// Spacing and paragraph inference over hand-built lines: spacing measured between chars, the
// leading of line pairs, paragraph breaks where the leading jumps, alignment from line edges,
// and paragraphs stored bottom-up turned round.
#include <cstring>
#include <string>
#include <vector>

#include "ipd/ipdmutil.h"
#include "ipd/ipfdict.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptline.h"
#include "ipd/iptlspacing.h"
#include "tlinefixture.h"

namespace {

using tlinetest::TextLines;

class Spacing : public TextLines {
 protected:
  // Lines of the galley, one per y, each starting at its x; the last ends its paragraph and
  // carries a fresh style.
  std::vector<tline*> para(galley* g, const std::vector<float>& ys, const std::vector<float>& xs,
                           std::vector<std::u16string> texts) {
    if (texts.back().empty() || texts.back().back() != u'\n') texts.back() += u'\n';
    std::vector<tline*> out;
    for (size_t k = 0; k < ys.size(); k++) out.push_back(line(g, texts[k], xs[k], ys[k]));
    EXPECT_EQ(ipTLSetParaStyle(out.front(), ipDictCreate(doc)), 0);
    return out;
  }
  static std::string mode(const tline* l) {
    const char* m = ipdm::nameOf(ipTLGetParaStyle(l, nullptr), "LeadingMode");
    return m ? m : "";
  }
};

TEST_F(Spacing, SpacesTakeTheGapAsCharOrWordSpacing) {
  struct Case {
    float spaceGap;
    float charSpacing;
    float wordSpacing;
    float setSize;  // the text state's size: 1 for a 12-point font set as 1 Tf in a 12-times matrix
  };
  // Letters 0.3 apart; a wide gap after the space is all char spacing, a narrow one splits,
  // measured on the page whatever size the text state has (spacing is in its text space).
  const Case cases[] = {{2.5f, 2.5f, 0.0f, 12}, {0.8f, 0.3f, 0.5f, 12}, {2.5f, 2.5f, 0.0f, 1}};
  for (const Case& c : cases) {
    tline* l = ipTLCreate(page);
    float x = 10;
    for (char16_t u : std::u16string(u"ab c")) {
      IPVis* v = ch(u, x, 100);
      v->u.text.setSize = c.setSize;
      ASSERT_EQ(ipTLAppendChar(l, v), 0);
      x += 6 + (u == u' ' ? c.spaceGap : 0.3f);
    }
    const float unit = 12 / c.setSize;  // points per unit of the text state's spacing
    EXPECT_EQ(ipTLComputeSpacing(l), 4);
    EXPECT_NEAR(l->chars[0]->u.text.charSpacing * unit, 0.3f, 1e-4);
    EXPECT_NEAR(l->chars[2]->u.text.charSpacing * unit, c.charSpacing, 1e-4) << c.setSize;
    EXPECT_NEAR(l->chars[2]->u.text.wordSpacing * unit, c.wordSpacing, 1e-4) << c.setSize;
    EXPECT_GT(l->charSqueeze, 1.0f);
    ipTLChainFreeChars(l);
  }
}

// A word gap made by the line builder runs from one word's end to the next word's start; its
// measured spacing is the gap beyond the marker font's advance (250 units), and a justified
// paragraph keeps that width as the spacing its layout starts from.
TEST_F(Spacing, WordGapsKeepTheirMeasuredWidth) {
  galley* g = box(0, 0, 500, 500);
  const float gaps[] = {5.0f, 5.2f, 5.0f};
  std::vector<tline*> lines;
  for (int k = 0; k < 3; k++) {
    float y = 400 - 15.0f * static_cast<float>(k);
    tline* l = ipTLGalleyAddLine(g);
    for (int i = 0; i < 3; i++) ASSERT_EQ(ipTLAppendChar(l, ch(u"abc"[i], 10 + 6.0f * static_cast<float>(i), y)), 0);
    float next = 28 + gaps[k];
    IPVis* gap = ipTLMakeSpaceChar(page, l->chars[2], next, y);
    ASSERT_NE(gap, nullptr);
    ASSERT_EQ(ipTLAppendChar(l, gap), 0);
    for (int i = 0; i < 3; i++) ASSERT_EQ(ipTLAppendChar(l, ch(u"def"[i], next + 6.0f * static_cast<float>(i), y)), 0);
    if (k == 2) ASSERT_EQ(ipTLAppendChar(l, ch(u'\n', next + 18, y)), 0);
    if (!lines.empty()) ipTLLink(lines.back(), l);
    l->baseline = y;
    l->origin = KVOPoint{10, y};
    ipTLComputeBox(l);
    l->size = ipTLGetFontSize(l);
    (void)ipTLComputeSpacing(l);
    const IPText& t = l->chars[3]->u.text;
    EXPECT_NEAR(t.charSpacing + t.wordSpacing, gaps[k] - 3.0f, 1e-3) << k;
    lines.push_back(l);
  }
  ASSERT_EQ(ipTLSetParaStyle(lines.front(), ipDictCreate(doc)), 0);
  ASSERT_EQ(ipTLDetectAlign(lines.front()), 0);
  EXPECT_EQ(ipTLGetParaAlign(lines.front()), 'F');
  for (int k = 0; k < 3; k++) {
    const IPText& t = lines[k]->chars[3]->u.text;
    EXPECT_NEAR(t.setCharSpacing + t.setWordSpacing, gaps[k] - 3.0f, 1e-3) << k;
    // Letters keep what was measured of their own: none here.
    EXPECT_EQ(lines[k]->chars[1]->u.text.setCharSpacing, 0.0f);
  }
}

TEST_F(Spacing, LeadingOfLinePairs) {
  struct Case {
    float pitch;
    const char* mode;
    float value;
  };
  const Case cases[] = {{14.4f, "Auto", 1.2f}, {21.6f, "Auto", 1.8f}, {18, "Exactly", 18},
                        {15, "Exactly", 15},   {1.5f, "Auto", 1.2f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    tline* a = line(nullptr, u"ab", 10, 400);
    tline* b = line(nullptr, u"cd", 10, 400 - c.pitch, 12, a);
    const char* m = nullptr;
    EXPECT_NEAR(ipTLLineLeading(a, b, &m), c.value, 1e-3);
    EXPECT_STREQ(m, c.mode);
    ipTLChainFreeChars(a);
  }
  // A line ending its paragraph has no leading to the next.
  tline* a = line(nullptr, u"ab\n", 10, 400);
  tline* b = line(nullptr, u"cd", 10, 385, 12, a);
  const char* m = "kept";
  EXPECT_EQ(ipTLLineLeading(a, b, &m), 0);
  EXPECT_STREQ(m, "kept");
  ipTLChainFreeChars(a);
}

TEST_F(Spacing, LeadingJumpsBreakParagraphs) {
  struct Case {
    std::vector<float> pitches;
    int breakAfter;  // index of the line that gets a paragraph mark, -1 none
  };
  const Case cases[] = {{{15, 15, 15.5f}, -1}, {{15, 15, 16.5f}, 2}, {{14.4f, 14.4f, 15}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.breakAfter);
    galley* g = box(0, 0, 500, 500);
    std::vector<float> ys{400};
    for (float p : c.pitches) ys.push_back(ys.back() - p);
    std::vector<tline*> lines = para(g, ys, std::vector<float>(ys.size(), 10),
                                     std::vector<std::u16string>(ys.size(), u"abc"));
    ASSERT_EQ(ipTLDetectLeading(lines.front()), 0);
    for (size_t k = 0; k + 1 < lines.size(); k++)
      EXPECT_EQ(ipTLEndsWithParaMark(lines[k]), static_cast<int>(k) == c.breakAfter) << k;
    if (c.breakAfter < 0) {
      EXPECT_EQ(mode(lines.front()), "Exactly");
      // The mean pitch: the last pair's alone would move every line of the reflowed paragraph.
      EXPECT_NEAR(ipTLGetParaReal(lines.front(), "Leading"), (15 + 15 + 15.5f) / 3, 1e-3);
    } else {
      // The paragraph after the break starts over at automatic leading.
      EXPECT_EQ(mode(lines.back()), "Auto");
    }
  }
}

TEST_F(Spacing, AlignmentFromLineEdges) {
  struct Case {
    const char* name;
    std::vector<float> xs;
    std::vector<std::u16string> texts;
    char align;
  };
  const Case cases[] = {
      // Ends at the same x, starts apart.
      {"end", {50, 62, 74}, {u"abcdef", u"abcd", u"ab\n"}, 'R'},
      {"centred", {82, 88, 94}, {u"abcdef", u"abcd", u"ab\n"}, 'C'},
      {"justified", {10, 10, 10}, {u"abcdef", u"abcdef", u"ab\n"}, 'F'},
      {"left", {10, 10, 10}, {u"abcdef", u"abc", u"abcde\n"}, 'L'},
      // Lines of one letter under a long line: their right edges are measured too.
      {"one letter a line", {10, 10, 10}, {u"abcdefghij", u"a", u"a\n"}, 'L'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    galley* g = box(0, 0, 500, 500);
    std::vector<tline*> lines = para(g, {400, 385, 370}, c.xs, c.texts);
    ASSERT_EQ(ipTLDetectAlign(lines.front()), 0);
    EXPECT_EQ(ipTLGetParaAlign(lines.front()), c.align);
    // A justified paragraph whose lines stop short of the box's right side keeps the distance
    // as its end indent, or its lines would run to the side when laid out.
    ASSERT_EQ(ipTLComputeIndents(lines.front()), 0);
    float end = c.align == 'F' ? 500 - lines.front()->box.right : 0;
    EXPECT_NEAR(ipTLGetParaReal(lines.front(), "EndIndent"), end, 0.01);
    if (c.align != 'C') continue;
    // A centred paragraph with no like neighbours stays on its own axis (x 100 here, not the
    // box's 250): the end indent takes the difference of its widest line's margins.
    ipTLFixCentredLines(lines.front());
    const KVORect& widest = lines.front()->box;
    EXPECT_NEAR(ipTLGetParaReal(lines.front(), "StartIndent"), 0, 0.01);
    EXPECT_NEAR(ipTLGetParaReal(lines.front(), "EndIndent"), (500 - widest.right) - widest.left, 0.01);
  }
}

// A justified paragraph whose loose line sets the gap after a sentence's end much wider than
// its other gaps (as a typesetter does) is still justified; the same gap between two words of
// a sentence says the gaps are not even (a table's row), and the paragraph starts its lines.
TEST_F(Spacing, SentenceGapsDoNotUnevenAJustifiedParagraph) {
  struct Word {
    std::u16string text;
    float gap;  // after the word
  };
  // Three lines from x 10 to x 54 (the last shorter), 12-point letters 6 wide.
  auto spaced = [&](galley* g, const std::vector<Word>& words, float y) {
    tline* l = ipTLGalleyAddLine(g);
    float x = 10;
    for (const Word& w : words) {
      for (char16_t u : w.text) {
        EXPECT_EQ(ipTLAppendChar(l, ch(u, x, y)), 0);
        x += 6;
      }
      if (w.gap > 0) {
        EXPECT_EQ(ipTLAppendChar(l, ch(u' ', x, y)), 0);
        x += w.gap;
      }
    }
    l->baseline = y;
    l->origin = KVOPoint{10, y};
    ipTLComputeBox(l);
    l->size = ipTLGetFontSize(l);
    return l;
  };
  for (char16_t before : {u'.', u'b'}) {
    SCOPED_TRACE(static_cast<char>(before));
    galley* g = box(0, 0, 500, 500);
    tline* a = spaced(g, {{u"ab", 4}, {u"cd", 4}, {u"ef", 0}}, 400);
    tline* b = spaced(g, {{std::u16string(u"a") + before, 14}, {u"b", 6}, {u"c", 0}}, 385);
    tline* c = spaced(g, {{u"ab", 4}, {u"cd\n", 0}}, 370);
    ipTLLink(a, b);
    ipTLLink(b, c);
    ASSERT_EQ(ipTLSetParaStyle(a, ipDictCreate(doc)), 0);
    ASSERT_EQ(ipTLDetectAlign(a), 0);
    EXPECT_EQ(ipTLGetParaAlign(a), before == u'.' ? 'F' : 'L');
  }
}

// The measured spacing a justified paragraph's layout starts from: a letter's spacing before a
// word gap is the gap's (no glyph moves); other paragraphs keep theirs as measured, and detecting
// a justified paragraph leaves the paragraphs after it alone.
TEST_F(Spacing, MeasuredSpacingIsWhatLayoutStartsFrom) {
  for (char align : {'F', 'L'}) {
    SCOPED_TRACE(align);
    galley* g = box(0, 0, 500, 500);
    std::vector<tline*> lines = para(g, {400}, {10}, {u"ab cd\n"});
    ASSERT_EQ(ipTLSetAlign(lines.front(), align), 0);
    IPVis** c = lines.front()->chars;
    c[0]->u.text.charSpacing = 0.05f;
    c[1]->u.text.charSpacing = 0.5f;  // before the gap
    c[2]->u.text.charSpacing = 0.7f;
    ipTLKeepSpacing(lines.front());
    bool justified = align == 'F';
    EXPECT_NEAR(c[0]->u.text.setCharSpacing, 0.05f, 1e-5);
    EXPECT_NEAR(c[1]->u.text.setCharSpacing, justified ? 0.0f : 0.5f, 1e-5);
    EXPECT_NEAR(c[2]->u.text.setCharSpacing, justified ? 1.2f : 0.7f, 1e-5);
    EXPECT_NEAR(c[1]->u.text.charSpacing + c[2]->u.text.charSpacing, 1.2f, 1e-5);
  }
  galley* g = box(0, 0, 500, 500);
  std::vector<tline*> just = para(g, {400, 385, 370}, {10, 10, 10}, {u"abcdef", u"abcdef", u"ab\n"});
  tline* next = line(g, u"abc\n", 10, 355);
  next->chars[1]->u.text.charSpacing = 0.4f;  // as measured on the page
  ASSERT_EQ(ipTLDetectAlign(just.front()), 0);
  EXPECT_EQ(ipTLGetParaAlign(just.front()), 'F');
  EXPECT_NEAR(next->chars[1]->u.text.charSpacing, 0.4f, 1e-6);
}

// Inside a common-font scope each chain is answered from its own count (two chains asked in
// turn), and once the scope is gone a chain is counted again.
TEST_F(Spacing, CommonFontScopeAnswersEachChainFromItsOwnCount) {
  galley* small = box(0, 0, 500, 500);
  tline* a1 = line(small, u"abcd", 10, 400);
  tline* a2 = line(small, u"efgh", 10, 385);
  galley* large = box(0, 0, 500, 300);
  tline* b1 = line(large, u"ijkl", 10, 200, 20);
  float size = 0;
  {
    IPTLCommonFontScope scope;
    for (int round = 0; round < 2; round++) {
      (void)ipTLGetMostCommonFont(a2, &size);
      EXPECT_FLOAT_EQ(size, 12.0f);
      (void)ipTLGetMostCommonFont(b1, &size);
      EXPECT_FLOAT_EQ(size, 20.0f);
      EXPECT_FLOAT_EQ(ipTLAlignTolerance(a1), 3.0f);
    }
  }
  // The first chain's lines now mostly set at 20 pt.
  for (int k = 0; k < 10; k++) ASSERT_EQ(ipTLAppendChar(a1, ch(u'x', 40 + 10.0f * k, 400, 20)), 0);
  (void)ipTLGetMostCommonFont(a2, &size);
  EXPECT_FLOAT_EQ(size, 20.0f);
}

TEST_F(Spacing, ParagraphsStoredBottomUpAreTurnedRound) {
  galley* g = box(0, 0, 500, 500);
  tline* low = line(g, u"ab\r", 10, 300);
  tline* high = line(g, u"cd", 10, 315);
  ASSERT_EQ(ipTLSetParaStyle(low, ipDictCreate(doc)), 0);
  ipTLNormalisePara(low);
  EXPECT_EQ(g->first, high);
  EXPECT_EQ(high->next, low);
  EXPECT_EQ(low->prev, high);
  EXPECT_EQ(ipTLGetUnicode(low, 2), 0xE001u);  // the line break became a private space
  EXPECT_TRUE(ipTLEndsWithParaMark(low));      // the paragraph's style moved to its new end
  EXPECT_FALSE(ipTLEndsWithParaMark(high));
  // Top-down paragraphs stay as they are.
  galley* h = box(0, 0, 500, 500);
  tline* top = line(h, u"ab", 10, 315);
  tline* bottom = line(h, u"cd", 10, 300);
  ipTLNormalisePara(top);
  EXPECT_EQ(top->next, bottom);
  // So does one whose first line holds a glyph whose box reaches below the next line's foot
  // (a symbol font's minus in a table row): the lines were laid out in reverse before.
  galley* t = box(0, 0, 500, 500);
  tline* row = line(t, u"ab", 10, 315);
  IPVis* tall = row->chars[1];
  tall->bbox.bottom = 290;
  kvoQuadFromRect(&tall->quad, &tall->bbox);
  ipTLComputeBox(row);
  tline* below = line(t, u"cd", 10, 300);
  ASSERT_LT(row->quad.p[0].y + 2, below->quad.p[0].y);
  ipTLNormalisePara(row);
  EXPECT_EQ(t->first, row);
  EXPECT_EQ(row->next, below);
}

}  // namespace
