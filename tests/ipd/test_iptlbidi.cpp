// Bidirectional text in lines, reading-line order of loose text and runaround profiles, on
// hand-built chars of a real page.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "ipd/ipline.h"
#include "ipd/ipsettings.h"
#include "ipd/ipnametree.h"
#include "ipd/ipstyle.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlbidi.h"
#include "ipd/iptlbold.h"
#include "ipd/iptltable.h"
#include "global/kvoBuffer.h"
#include <algorithm>
#include <cmath>
#include "ipd/iptlgalley.h"
#include "ipd/iptlmaint.h"
#include "ipd/iptlspacing.h"
#include "ipd/iptlrunaround.h"
#include "ipd/iptlshape.h"
#include "ipd/iptextops.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipglyph.h"
#include "tlinefixture.h"

namespace {

using tlinetest::TextLines;

class Bidi : public TextLines {
 protected:
  void SetUp() override {
    TextLines::SetUp();
    was = ipGetBidi();
    ipSetBidi(1);
  }
  void TearDown() override {
    ipSetBidi(was);
    TextLines::TearDown();
  }
  // Gives the line's paragraph a style of its own, so that attributes can be set.
  void styled(tline* l) { ASSERT_EQ(ipTLSetParaStyle(l, ipDocNewNamedStyle(doc, ipNameFromStr("Para"))), 0); }
  int32_t was = 0;
};

TEST_F(Bidi, DirectionOfTexts) {
  struct {
    const char16_t* text;
    int direction;
  } cases[] = {
      {u"hello", IP_BIDI_LTR},
      {u"\u05E9\u05DC\u05D5\u05DD", IP_BIDI_RTL},
      {u"abc \u05E9\u05DC\u05D5\u05DD", IP_BIDI_MIXED},
      {u"", IP_BIDI_UNKNOWN},
  };
  for (const auto& c : cases) EXPECT_EQ(ipBidiStrDirection(c.text), c.direction) << (c.text[0] ? "text" : "empty");
  ipSetBidi(0);
  EXPECT_EQ(ipBidiStrDirection(u"\u05E9\u05DC\u05D5\u05DD"), IP_BIDI_LTR);  // switch off
}

// A Hebrew word read in display order (its last letter leftmost) comes out in reading order
// with right-to-left levels; an English word before it keeps its order and level 0.
TEST_F(Bidi, DisplayOrderToLogical) {
  galley* g = box(0, 0, 400, 100);
  // Display: "ab " then shin-lamed-vav-mem reversed (mem, vav, lamed, shin) then a paragraph mark.
  tline* l = line(g, u"ab \u05DD\u05D5\u05DC\u05E9\n", 10, 80);
  l->bidiOrder = 0;
  ipTLParaBidiPrepare(l);
  EXPECT_EQ(l->bidiOrder, 1);
  EXPECT_EQ(text(l), u"ab \u05E9\u05DC\u05D5\u05DD\n");
  for (int32_t k = 3; k < 7; k++) EXPECT_EQ(l->chars[k]->u.text.level, 1) << k;
  for (int32_t k = 0; k < 2; k++) EXPECT_EQ(l->chars[k]->u.text.level, 0) << k;
  EXPECT_TRUE(ipTLChainHasRTL(l));

  // Back to display order: the chars and their display-list objects follow x again.
  ipBidiTLineToVisual(l);
  EXPECT_EQ(text(l), u"ab \u05DD\u05D5\u05DC\u05E9\n");
  for (int32_t k = 0; k + 2 < l->count; k++) EXPECT_EQ(l->chars[k]->next, l->chars[k + 1]) << k;
}

TEST_F(Bidi, SwitchOffLeavesOrder) {
  galley* g = box(0, 0, 400, 100);
  tline* l = line(g, u"\u05DD\u05D5\u05DC\u05E9\n", 10, 80);
  l->bidiOrder = 0;
  ipSetBidi(0);
  ipTLParaBidiPrepare(l);
  EXPECT_EQ(text(l), u"\u05DD\u05D5\u05DC\u05E9\n");
  EXPECT_EQ(l->bidiOrder, 1);
}

// Equal start x: a left-to-right mark first whichever side it is on, else the larger ordinal.
TEST_F(Bidi, SortByXTieBreaks) {
  IPVis* a = ch(u'a', 10, 0);
  IPVis* b = ch(u'b', 10, 0);
  IPVis* m = ch(char16_t(0x200E), 10, 0);
  IPVis* c = ch(u'c', 5, 0);
  ipVisSetIndex(a, 1);
  ipVisSetIndex(b, 2);
  ipVisSetIndex(m, 0);
  IPVis* v[] = {a, m, b, c};
  ipTLSortCharsByX(v, 4);
  EXPECT_EQ(v[0], c);
  EXPECT_EQ(v[1], m);
  EXPECT_EQ(v[2], b);
  EXPECT_EQ(v[3], a);
}

// In a left-to-right paragraph a right-to-left run is mirrored in place within its span.
TEST_F(Bidi, PlaceRunsReversesRunInLTRParagraph) {
  galley* g = box(0, 0, 400, 100);
  tline* l = line(g, u"ab \u05E9\u05DC\n", 0, 80);
  for (int32_t k = 3; k < 5; k++) l->chars[k]->u.text.level = 1;
  float s3 = l->chars[3]->u.text.codes->chars[0].startX, s4 = l->chars[4]->u.text.codes->chars[0].startX;
  ipTLParaPlaceRuns(l);
  EXPECT_FLOAT_EQ(l->chars[3]->u.text.codes->chars[0].startX, s4);
  EXPECT_FLOAT_EQ(l->chars[4]->u.text.codes->chars[0].startX, s3);
  EXPECT_FLOAT_EQ(l->chars[0]->u.text.codes->chars[0].startX, 0);
}

// A right-to-left paragraph laid out from the box's left in reading order is mirrored about
// the box: its first letter ends at the box's right edge, the others follow leftwards.
TEST_F(Bidi, PlaceRunsPutsRightToLeftLineAtTheBoxStart) {
  galley* g = box(0, 0, 400, 100);
  tline* l = line(g, u"\u05E9\u05DC\u05D5\u05DD\n", 0, 80);
  for (int32_t k = 0; k < 4; k++) l->chars[k]->u.text.level = 1;
  const CodeChar first = l->chars[0]->u.text.codes->chars[0];
  ipTLParaPlaceRuns(l);
  const CodeChar placed = l->chars[0]->u.text.codes->chars[0];
  EXPECT_NEAR(placed.endX, 400, 0.01f);
  EXPECT_NEAR(placed.endX - placed.startX, first.endX - first.startX, 0.01f);
  for (int32_t k = 1; k < 4; k++)
    EXPECT_LT(l->chars[k]->u.text.codes->chars[0].startX, l->chars[k - 1]->u.text.codes->chars[0].startX) << k;
}

// Two one-line right-to-left paragraphs with a number inside (text of mixed direction), each
// filling its box to within a fraction of a point, are start-aligned: neither their own
// alignment nor the page's column pass reads them as centred.
TEST_F(Bidi, FullRightToLeftLinesWithDigitsAreNotCentred) {
  galley* g = box(72, 600, 438.4f, 720);
  std::u16string text;
  while (text.size() < 61) text += u"\u05E9\u05DC\u05D5\u05DD 2024 ";
  text.resize(61);  // 61 half-size glyphs: 366 points
  tline* first = line(g, text + u"\n", 72.1f, 700);
  tline* second = line(g, text + u"\n", 72, 680);
  for (tline* l : {first, second}) {
    styled(l);
    ASSERT_EQ(ipTLDetectAlign(l), 0);
    EXPECT_EQ(ipTLGetParaAlign(l), 'L') << l->baseline;
  }
  ASSERT_EQ(ipTLPageDetectColumns(page), 0);
  for (tline* l : {first, second}) EXPECT_NE(ipTLGetParaAlign(l), 'C') << l->baseline;
}

TEST_F(Bidi, DisplayAlignLetters) {
  galley* g = box(0, 0, 400, 100);
  tline* l = line(g, u"ab\n", 0, 80);
  styled(l);
  struct {
    int set, shown;
  } cases[] = {{'C', 'C'}, {'R', 'R'}, {'L', 'L'}, {'A', 'L'}};
  for (const auto& c : cases) {
    ASSERT_EQ(ipTLSetAlign(l, c.set), 0);
    EXPECT_EQ(ipTLGetDisplayAlign(l), c.shown) << char(c.set);
  }
  l->chars[0]->u.text.level = 1;
  EXPECT_EQ(ipTLGetDisplayAlign(l), 'R');  // 'A' with right-to-left chars
}

TEST_F(Bidi, FlipAlignSwapsIndents) {
  galley* g = box(0, 0, 400, 100);
  tline* l = line(g, u"\u05E9\u05DC\u05D5\u05DD\n", 0, 80);
  styled(l);
  ASSERT_EQ(ipTLSetAlign(l, 'L'), 0);
  ASSERT_EQ(ipTLSetParaReal(l, "StartIndent", 20), 0);
  ipTLParaFlipAlign(l);
  EXPECT_EQ(ipTLGetParaAlign(l), 'R');
  EXPECT_FLOAT_EQ(ipTLGetParaReal(l, "StartIndent"), 0);
  EXPECT_FLOAT_EQ(ipTLGetParaReal(l, "EndIndent"), 20);
}

// ---- reading lines of loose text ----

TEST_F(TextLines, OrderTextByLines) {
  // Three words of one line given right to left, then a word on a lower line.
  IPVis* w3 = ch(u'c', 60, 100);
  IPVis* w2 = ch(u'b', 30, 100);
  IPVis* w1 = ch(u'a', 0, 100);
  IPVis* low = ch(u'd', 0, 80);
  IPVis* path = ipVisCreate(page, nullptr, IP_VIS_PATH);
  IPVis* in[] = {w3, path, w2, w1, low};
  int32_t n = 5;
  IPVis** out = ipOrderTextByLines(in, &n);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(out[0], w1);
  EXPECT_EQ(out[1], w2);
  EXPECT_EQ(out[2], w3);
  EXPECT_EQ(out[3], low);
  free(out);

  IPVis* only[] = {path};
  n = 1;
  EXPECT_EQ(ipOrderTextByLines(only, &n), nullptr);
  EXPECT_EQ(n, 0);
}

// A raised char overlapping the line by 80 percent stays in it; by 70 percent it starts a line.
TEST_F(TextLines, OrderTextByLinesOverlapThreshold) {
  for (float overlap : {0.8f, 0.7f}) {
    IPVis* a = ch(u'a', 0, 100);  // box 97.6 .. 109.6 (12 high)
    IPVis* sup = ch(u'b', 30, 100 + 12 * (1 - overlap));
    IPVis* before = ch(u'c', -30, 100);
    IPVis* in[] = {a, sup, before};
    int32_t n = 3;
    IPVis** out = ipOrderTextByLines(in, &n);
    ASSERT_EQ(n, 3);
    if (overlap > 0.75f) {
      EXPECT_EQ(out[0], before);  // one line, sorted
      EXPECT_EQ(out[1], a);
      EXPECT_EQ(out[2], sup);
    } else {
      EXPECT_EQ(out[0], a);  // the raised char broke the line
      EXPECT_EQ(out[1], sup);
      EXPECT_EQ(out[2], before);
    }
    free(out);
  }
}

// ---- runaround ----

class Runaround : public TextLines {
 protected:
  IPVis* image(float l, float b, float r, float t) {
    IPVis* v = ipVisCreate(page, nullptr, IP_VIS_IMAGE);
    KVORect rc{t, l, b, r};
    v->bbox = rc;
    kvoQuadFromRect(&v->quad, &rc);
    return v;
  }
};

TEST_F(Runaround, SplitLineCases) {
  KVOPoint line[2] = {{0, 0}, {100, 0}};
  struct {
    float o0, o1;
    bool meets;
    float s, e;
  } cases[] = {
      {120, 150, false, 0, 0},  // beyond the line
      {-10, 110, true, 0, 100}, // past both ends: the whole line
      {60, 120, true, 0, 60},   // over the right end: the left part
      {-20, 30, true, 30, 100}, // over the left end: the right part
      {40, 60, true, 60, 100},  // centred: the right side on equal room
      {70, 80, true, 0, 70},    // inside, nearer the right: the wider left part
  };
  for (const auto& c : cases) {
    KVOPoint span[2] = {{c.o0, 0}, {c.o1, 0}}, out[2];
    ASSERT_EQ(ipRunaroundSplitLine(out, line, 0, span, 0), c.meets) << c.o0;
    if (!c.meets) continue;
    EXPECT_NEAR(out[0].x, c.s, 1e-3) << c.o0;
    EXPECT_NEAR(out[1].x, c.e, 1e-3) << c.o0;
  }
}

// A galley 120 high with 12-point text gets 20 entries; an image over its right half, with an
// offset of 5, raises right insets where it lies and nothing elsewhere.
TEST_F(Runaround, ProfileFromImage) {
  galley* g = box(0, 0, 200, 120);
  for (int i = 0; i < 9; i++) line(g, u"words of text\n", 0, 110 - 12.0f * i);
  IPVis* img = image(150, 60, 260, 100);
  ASSERT_EQ(ipPageComputeGalleyRunaround(g, img, 5, &img->quad), 0);
  ASSERT_EQ(g->runaroundCount, 20);
  auto* e = static_cast<IPRunaroundEntry*>(g->runaround);
  EXPECT_NEAR(e[1].t, 0.05, 1e-9);
  for (int32_t i = 0; i < 20; i++) {
    double y = e[i].t * 120;
    bool covered = y >= 55 && y <= 105;
    EXPECT_NEAR(e[i].right, covered ? 55 : 0, 0.01) << i;
    EXPECT_EQ(e[i].left, 0) << i;
  }
  // A line at the image's height is narrowed; one below it is not.
  KVOPoint ext[2];
  float li = 0, ri = 0;
  KVORect at{90, 0, 78, 200}, below{30, 0, 18, 200};
  KVOQuad qa, qb;
  kvoQuadFromRect(&qa, &at);
  kvoQuadFromRect(&qb, &below);
  EXPECT_TRUE(ipTLRunaroundInsets(ext, &li, &ri, &qa, g));
  EXPECT_NEAR(ri, 55, 0.01);
  EXPECT_NEAR(ext[1].x, 145, 0.01);
  EXPECT_FALSE(ipTLRunaroundInsets(ext, &li, &ri, &qb, g));

  // Mirroring twice restores; freeing empties.
  ipTLGalleyMirrorProfile(g);
  EXPECT_NEAR(e[15].left, 55, 0.01);
  ipTLGalleyMirrorProfile(g);
  EXPECT_NEAR(e[15].right, 55, 0.01);
  ipTLGalleyFreeProfile(g);
  EXPECT_FALSE(ipTLGalleyHasProfile(g));
}

// Tiny text does not make an unbounded profile.
TEST_F(Runaround, ProfileEntriesCapped) {
  galley* g = box(0, 0, 200, 700);
  line(g, u"x\n", 0, 690, 0.01f);
  IPVis* img = image(150, 60, 260, 100);
  ASSERT_EQ(ipPageComputeGalleyRunaround(g, img, 0, &img->quad), 0);
  EXPECT_EQ(g->runaroundCount, IP_RUNAROUND_MAX_ENTRIES);
}

}  // namespace

namespace {

// ---- overprinted bold text and table separators ----

class LooseText : public TextLines {
 protected:
  // A text of several glyphs from (x, y), each half the size wide, at the end of the page.
  IPVis* word(const std::u16string& s, float x, float y, float size = 12) {
    IPVis* v = ipVisCreate(page, nullptr, IP_VIS_TEXT);
    IPText& t = v->u.text;
    float w = size / 2;
    t.codes = codeStringCreate(static_cast<int32_t>(s.size()), page->objectArena);
    for (size_t i = 0; i < s.size(); i++)
      t.codes->chars[i] = CodeChar{s[i], s[i], x + w * i, y, x + w * (i + 1), y, 0};
    t.codes->count = static_cast<int32_t>(s.size());
    t.fontSize = t.setSize = size;
    v->fontSize = size;
    t.matrix = IPMatrix{size, 0, 0, size, x, y};
    KVORect r{y + 0.8f * size, x, y - 0.2f * size, x + w * s.size()};
    kvoQuadFromRect(&v->quad, &r);
    v->bbox = r;
    ipVisInsertAfter(page, page->last, v);
    return v;
  }
  int32_t textCount() {
    int32_t n = 0;
    for (IPVis* v = page->first; v; v = ipVisGetNextDeep(v)) n += v->type == IP_VIS_TEXT;
    return n;
  }
};

// A word drawn twice 0.3 apart becomes one copy of each glyph, each a one-glyph text marked
// bold; the same word drawn again in another colour is left alone.
TEST_F(LooseText, DetectBoldMergesOverprintedWord) {
  int32_t was = ipGetBoldDetection();
  ipSetDetectBold(1);
  word(u"bold", 100, 500);
  word(u"bold", 100.3f, 500);
  IPVis* red1 = word(u"red", 100, 300);
  IPVis* red2 = word(u"red", 100.3f, 300);
  red2->fill.c[0] = 1;
  red2->fill.count = 1;
  (void)red1;
  EXPECT_TRUE(ipPageDetectBoldText(page));
  int32_t bold = 0, boldGlyphs = 0;
  for (IPVis* v = page->first; v; v = ipVisGetNextDeep(v))
    if (v->type == IP_VIS_TEXT && ipTextGetBold(v)) {
      bold++;
      boldGlyphs += v->u.text.codes->count;
    }
  EXPECT_EQ(bold, 4);
  EXPECT_EQ(boldGlyphs, 4);
  EXPECT_EQ(textCount(), 4 + 2);  // the two red words stay
  ipSetDetectBold(was);
}

TEST_F(LooseText, EmboldenMakesShiftedCopies) {
  IPVis* t = word(u"a", 100, 500, 10);
  ipTextSetBold(t, 1);
  ipPageEmboldenTexts(page);
  ASSERT_EQ(textCount(), 3);
  float a = t->next->u.text.codes->chars[0].startX, b = t->next->next->u.text.codes->chars[0].startX;
  EXPECT_NEAR(std::min(a, b), 99.8f, 1e-4);
  EXPECT_NEAR(std::max(a, b), 100.2f, 1e-4);
}

// Five rows whose second column starts at one x give one separator; four give none.
TEST_F(LooseText, AlignedColumnStartsGiveSeparator) {
  for (int rows : {5, 4}) {
    ipPageResetDisplayList(page, 1);
    kvoBufferClear(page->buffers[IP_PAGE_SEPARATOR_BUFFER]);
    for (int r = 0; r < rows; r++) {
      word(u"name", 50, 600 - 20.0f * r);
      word(u"12", 200, 600 - 20.0f * r);
    }
    ASSERT_EQ(ipPageComputeTables(page), 0);
    int32_t n = 0;
    float* p = ipPageGetTableLines(page, &n);
    if (rows == 5) {
      ASSERT_EQ(n, 4);  // two segments: each column's starts line up
      bool found = false;
      for (int32_t i = 0; i + 1 < n; i += 2) found = found || (std::fabs(p[2 * i] - 200) < 0.01f);
      EXPECT_TRUE(found);
    } else {
      EXPECT_EQ(n, 0);
    }
  }
}

// Two one-line boxes stacked about one centre line form a column: with table detection on the
// narrower widens about its centre to the wider's width; a box off the centre line is left.
TEST_F(TextLines, StackedOneLineBoxesTakeTheColumnWidth) {
  int was = ipGetDetectTables();
  ipSetDetectTables(1);
  galley* wide = box(100, 600, 300, 620);
  line(wide, u"A wide heading\n", 100, 605);
  galley* narrow = box(150, 570, 250, 590);
  line(narrow, u"Narrow\n", 150, 575);
  galley* aside = box(400, 540, 450, 560);
  line(aside, u"Off\n", 400, 545);
  EXPECT_EQ(ipPageAlignGalleyColumns(page), 0);
  ipSetDetectTables(was);
  KVORect r;
  ipTLGalleyGetBBox(narrow, &r);
  EXPECT_NEAR(r.left, 100, 0.01);
  EXPECT_NEAR(r.right, 300, 0.01);
  ipTLGalleyGetBBox(aside, &r);
  EXPECT_NEAR(r.left, 400, 0.01);
  EXPECT_NEAR(r.right, 450, 0.01);
}

// ---- shaping ----

constexpr const char* kArabicFont = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
constexpr const char* kLatinFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class Shaping : public Bidi {
 protected:
  IPFont* load(const char* path) {
    IPFontLoadRequest req{};
    req.doc = doc;
    req.path = path;
    return ipLoadFontFileFont(&req);
  }
  // The line's chars take the font and its codes for their characters, at the level given.
  void useFont(tline* l, IPFont* font, uint8_t level) {
    for (int32_t k = 0; k < l->count; k++) {
      IPVis* c = l->chars[k];
      if (c->ownFont) continue;
      uint16_t u = c->u.text.codes->chars[0].unicode;
      int32_t code = ipFontMapCharToGlyph(font, u, 0);
      ASSERT_GE(code, 0) << std::hex << u;
      c->u.text.font = font;
      c->u.text.codes->chars[0].code = static_cast<uint16_t>(code);
      c->u.text.level = level;
    }
  }
  // The char's advance along the line as text widths measure it.
  static float advance(IPVis* c) {
    IPMatrix pen = c->u.text.matrix;
    ipTextPositionChars(c, &pen);
    return pen.e - c->u.text.matrix.e;
  }
};

// An Arabic word of three joining letters takes the glyphs and advances HarfBuzz gives the
// font (each glyph on the letter of its cluster); its widths and drawn codes follow them.
TEST_F(Shaping, ArabicWordTakesShapedGlyphs) {
  if (!tarvotest::haveProgram("hb-shape") || access(kArabicFont, R_OK) != 0) GTEST_SKIP() << "no hb-shape or font";
  IPFont* font = load(kArabicFont);
  ASSERT_NE(font, nullptr);
  galley* g = box(0, 0, 400, 100);
  const std::u16string word = u"\u0643\u062A\u0628";
  tline* l = line(g, word + u"\n", 10, 80, 20);
  useFont(l, font, 1);
  ASSERT_EQ(ipTLShapeLine(l), 0);

  tarvotest::RunResult hb = tarvotest::runProgram(
      {"hb-shape", "--font-size=1000", "--output-format=json", "--no-glyph-names", kArabicFont, "\u0643\u062A\u0628"});
  ASSERT_EQ(hb.status, 0);
  std::regex glyph(R"re("g":(\d+),"cl":(\d+),"dx":(-?\d+),"dy":(-?\d+),"ax":(-?\d+))re");
  std::vector<float> widths(3, 0);
  int32_t glyphs = 0;
  for (auto it = std::sregex_iterator(hb.out.begin(), hb.out.end(), glyph); it != std::sregex_iterator(); ++it) {
    uint32_t gid = static_cast<uint32_t>(std::stoul((*it)[1]));
    int32_t cl = std::stoi((*it)[2]);
    float ax = std::stof((*it)[5]);
    ASSERT_LT(cl, 3);
    IPClusterGlyph* cg = l->chars[cl]->u.text.cluster;
    ASSERT_NE(cg, nullptr) << cl;
    EXPECT_EQ(cg->glyphId, gid) << cl;
    EXPECT_NEAR(cg->xAdvance, ax, 0.5f) << cl;
    widths[static_cast<size_t>(cl)] += ax;
    glyphs++;
  }
  ASSERT_EQ(glyphs, 3) << hb.out;
  for (int32_t k = 0; k < 3; k++) {
    IPVis* c = l->chars[k];
    EXPECT_NEAR(advance(c), widths[static_cast<size_t>(k)] * 20 / 1000, 0.01f) << k;
    // Every glyph has a code of the font to be drawn and written with.
    CodeString* shown = ipTextShownCodes(c);
    ASSERT_NE(shown, nullptr) << k;
    EXPECT_NE(shown->chars[0].code, 0) << k;
    free(shown);
  }
  // The marker is not shaped.
  EXPECT_EQ(l->chars[3]->u.text.cluster, nullptr);
}

// With the font-fallback setting on, a run its font cannot show (a subset of the font without
// the Arabic letters) takes the installed font of that name, which shows them, and is shaped in
// it; with the setting off the run keeps its font.
TEST_F(Shaping, FallbackGivesARunTheInstalledFontThatShowsIt) {
  if (!tarvotest::haveProgram("hb-subset") || access(kArabicFont, R_OK) != 0) GTEST_SKIP() << "no hb-subset or font";
  tarvotest::TempDir dir;
  const std::string installed = dir.file("installed");
  ASSERT_EQ(mkdir(installed.c_str(), 0700), 0);
  ASSERT_EQ(symlink(kArabicFont, (installed + "/NotoSansArabic-Regular.ttf").c_str()), 0);
  ASSERT_EQ(tarvotest::runProgram({"hb-subset", "--unicodes=20", "--output-file=" + dir.file("sub.ttf"), kArabicFont})
                .status,
            0);
  const char* folders[] = {installed.c_str()};
  ASSERT_EQ(ipSetSystemFontPath(folders, 1), 0);
  ipSetFontCachePath(dir.file("fontcache").c_str());
  IPFont* sub = load(dir.file("sub.ttf").c_str());
  ASSERT_NE(sub, nullptr);
  ASSERT_FALSE(ipFontMapsUnicode(sub, 0x0643));
  galley* g = box(0, 0, 400, 100);
  for (int32_t fallback : {0, 1}) {
    tline* l = line(g, u"\u0643\u062A\u0628\n", 10, 80.0f - 30.0f * static_cast<float>(fallback), 20);
    for (int32_t k = 0; k < 3; k++) {
      l->chars[k]->u.text.font = sub;
      l->chars[k]->u.text.level = 1;
    }
    ipSetShapingFontFallback(fallback);
    EXPECT_EQ(ipTLShapeLine(l), 0);
    ipSetShapingFontFallback(0);
    for (int32_t k = 0; k < 3; k++) {
      IPFont* now = l->chars[k]->u.text.font;
      if (!fallback) {
        EXPECT_EQ(now, sub) << k;
        continue;
      }
      EXPECT_NE(now, sub) << k;
      EXPECT_TRUE(ipFontMapsUnicode(now, ipTLGetUnicode(l, k))) << k;
      ASSERT_NE(l->chars[k]->u.text.cluster, nullptr) << k;
      EXPECT_NE(l->chars[k]->u.text.cluster->glyphId, 0u) << k;
    }
  }
  installedFontsOff();
}

// A left-to-right run that shapes into fewer glyphs than it has chars (a conjunct) and puts a
// vowel sign's glyph, named after the sign (a variant of "uni093F"), into the cluster of the
// consonant before it: the glyph goes to the sign's own char, the consonant keeps its own glyph.
TEST_F(Shaping, GlyphNamedAfterTheNextCharGoesToIt) {
  constexpr const char* kFont = "/usr/share/fonts/truetype/noto/NotoSerifDevanagari-Regular.ttf";
  if (!tarvotest::haveProgram("hb-shape") || access(kFont, R_OK) != 0) GTEST_SKIP() << "no hb-shape or font";
  IPFont* font = load(kFont);
  ASSERT_NE(font, nullptr);
  const char* utf8 = "\u0915\u093F \u0915\u094D\u0937";
  auto glyphs = [&](bool names) {
    std::vector<std::string> args = {"hb-shape", "--output-format=json", kFont, utf8};
    if (!names) args.insert(args.begin() + 1, "--no-glyph-names");
    tarvotest::RunResult r = tarvotest::runProgram(args);
    std::vector<std::string> out;
    std::regex g(R"re("g":"?([^",]+))re");
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), g); it != std::sregex_iterator(); ++it)
      out.push_back((*it)[1]);
    return out;
  };
  std::vector<std::string> names = glyphs(true), ids = glyphs(false);
  ASSERT_EQ(names.size(), ids.size());
  ASSERT_GE(names.size(), 2u);
  ASSERT_EQ(names[0].rfind("uni093F", 0), 0u) << "the font no longer names its glyphs so";
  ASSERT_EQ(names[1], "uni0915");
  galley* g = box(0, 0, 400, 100);
  tline* l = line(g, u"\u0915\u093F \u0915\u094D\u0937\n", 10, 80, 20);
  useFont(l, font, 0);
  ASSERT_EQ(ipTLShapeLine(l), 0);
  const IPClusterGlyph* ka = l->chars[0]->u.text.cluster;
  const IPClusterGlyph* sign = l->chars[1]->u.text.cluster;
  ASSERT_NE(ka, nullptr);
  ASSERT_NE(sign, nullptr);
  EXPECT_EQ(ipTextClusterCount(ka), 1);
  EXPECT_EQ(ka->glyphId, std::stoul(ids[1]));
  EXPECT_EQ(sign->glyphId, std::stoul(ids[0]));
}

// Latin text gets no cluster lists, and so keeps its own widths.
TEST_F(Shaping, LatinIsNotShaped) {
  if (access(kLatinFont, R_OK) != 0) GTEST_SKIP() << "no font";
  IPFont* font = load(kLatinFont);
  ASSERT_NE(font, nullptr);
  galley* g = box(0, 0, 400, 100);
  tline* l = line(g, u"Word\n", 10, 80, 20);
  useFont(l, font, 0);
  float before = advance(l->chars[0]);
  ASSERT_EQ(ipTLShapeLine(l), 0);
  for (int32_t k = 0; k < l->count; k++) EXPECT_EQ(l->chars[k]->u.text.cluster, nullptr) << k;
  EXPECT_FLOAT_EQ(advance(l->chars[0]), before);
}

}  // namespace
