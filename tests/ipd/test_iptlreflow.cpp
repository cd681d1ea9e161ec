// Reflow and justification over chars in a real font (Helvetica's metrics): lines broken to
// the box, justified lines flush at both edges, nothing lost or doubled, fit states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "global/hyphenate.h"
#include "ipd/ipfont.h"
#include "ipd/ippage.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipfdict.h"
#include "ipd/ipstyle.h"
#include "ipd/iptlautofit.h"
#include "ipd/iptext.h"
#include "ipd/iptextops.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptljustify.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptltab.h"
#include "tlinefixture.h"

namespace {

using tlinetest::TextLines;

class Reflow : public TextLines {
 protected:
  IPFont* font = nullptr;
  void SetUp() override {
    TextLines::SetUp();
    IPDict* d = ipDictCreate(doc);
    ipStyleSetNameValue(d, "Type", "Font");
    ipStyleSetNameValue(d, "Subtype", "Type1");
    ipStyleSetNameValue(d, "BaseFont", "Helvetica");
    font = ipFontFromDict(doc, d, nullptr);
    ASSERT_NE(font, nullptr);
  }
  // A char of the font at (x, y); x receives the pen after it.
  IPVis* fch(char16_t u, float* x, float y, float size) {
    IPVis* v = ipVisCreate(page, nullptr, IP_VIS_TEXT);
    IPText& t = v->u.text;
    t.codes = codeStringCreate(1, page->objectArena);
    t.codes->chars[0] = CodeChar{u, u, *x, y, *x, y, 0};
    t.codes->count = 1;
    t.font = font;
    t.fontSize = t.setSize = t.baseSize = size;
    t.horizScaling = 100;
    v->fontSize = size;
    t.matrix = IPMatrix{size, 0, 0, size, *x, y};
    IPMatrix m = t.matrix;
    ipTextPositionChars(v, &m);
    *x = m.e;
    return v;
  }
  // One paragraph on one line of the galley, ended by a paragraph mark, aligned as asked.
  tline* para(galley* g, const std::u16string& text, int align, float size = 12) {
    tline* l = ipTLGalleyAddLine(g);
    KVORect r;
    ipTLGalleyGetBBox(g, &r);
    float x = r.left, y = r.top - size;
    for (char16_t u : text) {
      IPVis* c = fch(u, &x, y, size);
      if (u == u'\t') ipTLTabMakeMarker(page, c);
      EXPECT_EQ(ipTLAppendChar(l, c), 0);
    }
    l->baseline = y;
    l->origin = KVOPoint{r.left, y};
    EXPECT_EQ(ipTLEndWithMarker(l, IP_TL_MARK_PARA), 0);
    EXPECT_EQ(ipTLSetParaStyle(l, ipDictCreate(doc)), 0);
    EXPECT_EQ(ipTLSetAlign(l, align), 0);
    ipTLComputeBox(l);
    l->size = ipTLGetFontSize(l);
    l->changed = 1;
    return l;
  }
  // The text of the chain's lines, markers dropped, one string per line with chars.
  static std::vector<std::u16string> texts(tline* first) {
    std::vector<std::u16string> out;
    for (tline* l = first; l; l = l->next) {
      if (l->count == 0) continue;
      std::u16string s;
      for (int32_t i = 0; i < l->count; i++)
        if (!ipTLIsMarkerAt(l, i)) s += static_cast<char16_t>(ipTLGetUnicode(l, i));
      out.push_back(s);
    }
    return out;
  }
  // The end of the last visible char's glyph.
  static float contentEnd(const tline* l) {
    for (int32_t i = l->count - 1; i >= 0; i--) {
      uint32_t u = ipTLGetUnicode(l, i);
      if (ipTLIsMarkerAt(l, i) || u == 32 || u == IP_TL_SPACE_MARK) continue;
      return l->chars[i]->u.text.codes->chars[0].endX;
    }
    return 0;
  }
  static std::u16string joined(const std::vector<std::u16string>& v) {
    std::u16string s;
    for (const auto& t : v) s += t;
    return s;
  }
};

std::string shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

const std::u16string kText =
    u"The quick brown fox jumps over the lazy dog while seven wise owls watch from an old oak tree and "
    u"count every leaf that falls in the cold autumn wind before the long night comes";

TEST_F(Reflow, AlignmentsBreakIntoTheBoxAndKeepEveryChar) {
  for (int align : {'L', 'F', 'C', 'R', 'A'}) {
    SCOPED_TRACE(static_cast<char>(align));
    galley* g = box(100, 100, 250, 700);
    tline* l = para(g, kText, align);
    ASSERT_EQ(ipTLReflow(l, nullptr), 0) << kvoErrorMessage();
    tline* first = ipTLGetFirst(l);
    std::vector<std::u16string> lines = texts(first);
    ASSERT_GT(lines.size(), 3u);
    // Every char once, in order (the breaks took no char and added none but markers).
    std::u16string all = joined(lines);
    std::u16string expect = kText;
    EXPECT_EQ(all, expect);
    int k = 0;
    float prevBase = 10000;
    for (tline* t = first; t; t = t->next) {
      if (t->count == 0) continue;
      bool last = !ipTLGetNextNonEmpty(t) || t->next == nullptr;
      float left = t->chars[0]->u.text.matrix.e, right = contentEnd(t);
      EXPECT_GE(left, 100 - 0.01f) << k;
      EXPECT_LE(right, 250 + 0.5f) << k;
      EXPECT_LT(t->baseline, prevBase) << k;
      prevBase = t->baseline;
      if (align == 'L') EXPECT_NEAR(left, 100, 0.01f) << k;
      if (align == 'R') EXPECT_NEAR(right, 250, 0.5f) << k;
      if (align == 'C') EXPECT_NEAR((left - 100) - (250 - right), 0, 0.6f) << k;
      if ((align == 'F' || align == 'A') && !last) {
        EXPECT_NEAR(left, 100, 0.01f) << k;
        EXPECT_NEAR(right, 250, 0.5f) << k;
      }
      EXPECT_FALSE(t->changed) << k;
      k++;
    }
    EXPECT_EQ(ipTLGetFitState(first, nullptr), IP_TL_FIT_ROOM);
    ipTLChainFreeChars(first);
  }
}

// Tabs take their width from the paragraph's stops: the text after a start stop begins at it,
// after a centre stop is centred on it, after an end stop ends at it; without stops of its own
// the paragraph uses the document's (every 72 points); a stop beyond the line gives no width.
TEST_F(Reflow, TabsAdvanceToTheirStops) {
  struct Stop {
    int kind;
    float pos;
  };
  struct Case {
    const char16_t* text;
    std::vector<Stop> stops;
    std::vector<std::pair<int, float>> want;  // 'L' start, 'C' centre, 'R' end of each segment after a tab
  } cases[] = {
      {u"Ab\tCd\tEfgh\tIj", {{'L', 60}, {'C', 150}, {'R', 280}}, {{'L', 60}, {'C', 150}, {'R', 280}}},
      {u"A\tB\tC", {}, {{'L', 72}, {'L', 144}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)).c_str());
    galley* g = box(100, 100, 400, 700);
    tline* l = para(g, c.text, 'L');
    for (const Stop& s : c.stops) ASSERT_NE(ipTLTabAdd(ipTLGetParaStyle(l, nullptr), s.kind, s.pos), nullptr);
    ASSERT_EQ(ipTLReflow(l, nullptr), 0) << kvoErrorMessage();
    tline* t = ipTLGetFirst(l);
    while (t && t->count == 0) t = t->next;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(texts(t).size(), 1u);
    // Segments: the chars between one tab and the next (or the line's end).
    size_t seg = 0;
    for (int32_t i = 0; i < t->count; i++) {
      if (ipTLCharCode(t->chars[i]) != IP_TL_MARK_TAB || !ipTLIsMarkerAt(t, i)) continue;
      ASSERT_LT(seg, c.want.size());
      int32_t last = i + 1;
      while (last + 1 < t->count && !ipTLIsMarkerAt(t, last + 1)) last++;
      float start = t->chars[i + 1]->u.text.codes->chars[0].startX - 100;
      float end = t->chars[last]->u.text.codes->chars[0].endX - 100;
      float tabStart = t->chars[i]->u.text.codes->chars[0].startX - 100;
      auto [kind, pos] = c.want[seg];
      if (pos < 0)
        EXPECT_LT(start - tabStart, 6.0f) << seg;  // no more than the marker's own advance
      else if (kind == 'L')
        EXPECT_NEAR(start, pos, 0.05f) << seg;
      else if (kind == 'C')
        EXPECT_NEAR((start + end) / 2, pos, 0.05f) << seg;
      else
        EXPECT_NEAR(end, pos, 0.05f) << seg;
      seg++;
    }
    EXPECT_EQ(seg, c.want.size());
    ipTLChainFreeChars(t);
  }
}

// A tab whose next stop lies beyond the line's end, or is a decimal stop, starts the next line;
// there, with no stop it can use, it keeps no more than its own advance.
TEST_F(Reflow, TabWithoutAUsableStopBreaksTheLineBeforeIt) {
  struct Case {
    const char* name;
    int kind;
    float pos;
  } cases[] = {{"beyond the line", 'L', 500}, {"decimal", 'D', 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    galley* g = box(100, 100, 400, 700);
    tline* l = para(g, u"Ab\tCd", 'L');
    ASSERT_NE(ipTLTabAdd(ipTLGetParaStyle(l, nullptr), c.kind, c.pos), nullptr);
    ASSERT_EQ(ipTLReflow(l, nullptr), 0) << kvoErrorMessage();
    tline* t = ipTLGetFirst(l);
    while (t && t->count == 0) t = t->next;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(texts(t), (std::vector<std::u16string>{u"Ab", u"Cd"}));
    tline* second = t->next;
    while (second && second->count == 0) second = second->next;
    ASSERT_NE(second, nullptr);
    ASSERT_GE(second->count, 2);
    EXPECT_TRUE(ipTLIsMarkerAt(second, 0) && ipTLCharCode(second->chars[0]) == IP_TL_MARK_TAB);
    float tabStart = second->chars[0]->u.text.codes->chars[0].startX;
    EXPECT_LT(second->chars[1]->u.text.codes->chars[0].startX - tabStart, 6.0f);
    ipTLChainFreeChars(t);
  }
}

TEST_F(Reflow, ReflowIsStableAndOnlyChangedParagraphsMove) {
  galley* g = box(100, 100, 250, 700);
  tline* l = para(g, kText, 'F');
  ASSERT_EQ(ipTLReflow(l, nullptr), 0);
  tline* first = ipTLGetFirst(l);
  std::vector<float> xs;
  for (tline* t = first; t; t = t->next)
    for (int32_t i = 0; i < t->count; i++) xs.push_back(t->chars[i]->u.text.matrix.e);
  for (tline* t = first; t; t = t->next) t->dirty = 0;
  first->changed = 1;
  ASSERT_EQ(ipTLReflow(first, nullptr), 0);
  std::vector<float> again;
  for (tline* t = first; t; t = t->next)
    for (int32_t i = 0; i < t->count; i++) again.push_back(t->chars[i]->u.text.matrix.e);
  ASSERT_EQ(xs.size(), again.size());
  for (size_t i = 0; i < xs.size(); i++) EXPECT_NEAR(xs[i], again[i], 0.01f) << i;
  for (tline* t = first; t; t = t->next) EXPECT_FALSE(t->dirty);  // nothing moved, nothing redrawn
  ipTLChainFreeChars(first);
}

// A paragraph laid out again in place leaves the text after it where it is drawn, though that
// text stands at a gap of its own (a footnote below the text): only a move of the gap after
// the paragraph sets the next one again (every later paragraph was set again, and a footnote
// drawn at other than its inferred leading moved).
TEST_F(Reflow, TextAfterAParagraphLaidOutInPlaceStays) {
  galley* g = box(100, 100, 400, 700);
  tline* a = para(g, u"First paragraph", 'L');
  ASSERT_EQ(ipTLReflow(a, nullptr), 0);
  auto lineAt = [&](const std::u16string& text, float y, bool ends) {
    tline* l = ipTLGalleyAddLine(g);
    float x = 100;
    for (char16_t u : text) EXPECT_EQ(ipTLAppendChar(l, fch(u, &x, y, 8)), 0);
    l->baseline = y;
    l->origin = KVOPoint{100, y};
    if (ends) EXPECT_EQ(ipTLEndWithMarker(l, IP_TL_MARK_PARA), 0);
    ipTLComputeBox(l);
    l->size = ipTLGetFontSize(l);
    return l;
  };
  tline* note = lineAt(u"A note far below ", 600, false);
  tline* more = lineAt(u"and its second line", 590.1f, true);
  ASSERT_EQ(ipTLSetParaStyle(note, ipDictCreate(doc)), 0);
  const float drawn[] = {note->chars[0]->u.text.matrix.f, more->chars[0]->u.text.matrix.f};
  tline* first = ipTLGetFirst(a);
  for (tline* t = first; t; t = t->next) t->changed = 0;
  first->changed = 1;
  ASSERT_EQ(ipTLReflow(first, nullptr), 0);
  ASSERT_EQ(texts(first), (std::vector<std::u16string>{u"First paragraph", u"A note far below ", u"and its second line"}));
  EXPECT_FLOAT_EQ(note->chars[0]->u.text.matrix.f, drawn[0]);
  EXPECT_FLOAT_EQ(more->chars[0]->u.text.matrix.f, drawn[1]);
  ipTLChainFreeChars(first);
}

// An empty line between two paragraphs of a box (left by a deletion) is closed up: the text
// after it moves up into it; the spare lines at the box's foot stay.
TEST_F(Reflow, EmptyLinesBetweenTextCloseUp) {
  galley* g = box(100, 100, 400, 700);
  tline* a = para(g, u"First paragraph", 'L');
  tline* gap = ipTLGalleyAddLine(g);
  ASSERT_NE(gap, nullptr);
  tline* b = para(g, u"Second paragraph", 'L');
  (void)b;
  ASSERT_EQ(ipTLReflow(a, nullptr), 0);
  tline* first = ipTLGetFirst(a);
  ASSERT_NE(first->next, nullptr);
  EXPECT_GT(first->next->count, 0);
  EXPECT_EQ(texts(first), (std::vector<std::u16string>{u"First paragraph", u"Second paragraph"}));
  ipTLChainFreeChars(first);
}

// A justified line whose words, at the spacing they ask for, already end within half a point
// of the box's right edge keeps that spacing (a maker's justification, off by its rounding, is
// not redone on every reflow); one that ends further short is spread to the edge.
TEST_F(Reflow, NearlyFullJustifiedLineKeepsItsSpacing) {
  const std::u16string firstLine = u"alpha beta gamma";
  float x = 100;
  for (char16_t u : firstLine) fch(u, &x, 0, 12);
  const float natural = x - 100;  // the line's words at their own spacing
  struct Case {
    float slack;
    bool kept;
  };
  const Case cases[] = {{0.3f, true}, {0.8f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slack);
    galley* g = box(100, 100, 100 + natural + c.slack, 700);
    tline* l = para(g, firstLine + u" delta epsilon zeta", 'F');
    ASSERT_EQ(ipTLReflow(l, nullptr), 0) << kvoErrorMessage();
    tline* first = ipTLGetFirst(l);
    ASSERT_EQ(texts(first).front(), firstLine + u" ");
    EXPECT_NEAR(contentEnd(first), c.kept ? 100 + natural : 100 + natural + c.slack, 0.02f);
    ipTLChainFreeChars(first);
  }
}

TEST_F(Reflow, OverflowIsHiddenAndReportedOverset) {
  galley* g = box(100, 640, 250, 700);  // room for about four lines
  tline* l = para(g, kText + u" " + kText, 'L');
  ASSERT_EQ(ipTLReflow(l, nullptr), 0);
  tline* first = ipTLGetFirst(l);
  float amount = 0;
  EXPECT_EQ(ipTLGetFitState(first, &amount), IP_TL_FIT_OVERSET);
  EXPECT_GT(amount, 0);
  EXPECT_EQ(ipTLGalleyGetOverset(g), 1);
  EXPECT_EQ(joined(texts(first)), kText + u" " + kText);  // hidden, not lost
  ipTLChainFreeChars(first);
}

// Saved, the hidden overflow stays in the file as invisible text: it reads back, but nothing
// is painted below the box (where it would run over what lies there, a page number).
TEST_F(Reflow, HiddenOverflowIsSavedUnpainted) {
  galley* g = box(100, 640, 250, 700);
  tline* l = para(g, kText + u" " + kText, 'L');
  ASSERT_EQ(ipTLReflow(l, nullptr), 0);
  ASSERT_EQ(ipTLGalleyGetOverset(g), 1);
  page->contentComplete = 1;
  ipPageSetModified(page);
  std::string out = dir.file("overset.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  std::string text = shell("pdftotext '" + out + "' - 2>&1");
  EXPECT_NE(text.find("night comes"), std::string::npos) << text;
  // Grey at 36 dpi: two points a pixel.
  std::string pgm = shell("pdftoppm -r 36 -gray -singlefile '" + out + "' 2>/dev/null");
  int w = 0, h = 0, maxv = 0, used = 0;
  ASSERT_EQ(sscanf(pgm.c_str(), "P5 %d %d %d%n", &w, &h, &maxv, &used), 3) << pgm.substr(0, 40);
  ASSERT_EQ(pgm.size(), static_cast<size_t>(used + 1) + static_cast<size_t>(w) * h);
  const unsigned char* px = reinterpret_cast<const unsigned char*>(pgm.data()) + used + 1;
  auto inked = [&](float left, float bottom, float right, float top) {
    int n = 0;
    for (int y = static_cast<int>(h - top / 2); y < static_cast<int>(h - bottom / 2); y++)
      for (int x = static_cast<int>(left / 2); x < static_cast<int>(right / 2); x++)
        if (y >= 0 && y < h && x >= 0 && x < w && px[y * w + x] < 128) n++;
    return n;
  };
  EXPECT_GT(inked(100, 640, 250, 700), 0);
  EXPECT_EQ(inked(90, 300, 260, 636), 0);
  ipTLChainFreeChars(ipTLGetFirst(l));
}

TEST_F(Reflow, AWordLongerThanTheLineIsPlacedAnyway) {
  galley* g = box(100, 100, 130, 700);
  tline* l = para(g, u"Incomprehensibilities abc", 'L');
  ASSERT_EQ(ipTLReflow(l, nullptr), 0);
  std::vector<std::u16string> lines = texts(ipTLGetFirst(l));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], u"Incomprehensibilities ");
  ipTLChainFreeChars(ipTLGetFirst(l));
}

// Justified lines in a narrow box break long words at the dictionary's points; centred
// paragraphs and paragraphs marked NoHyphenate never do; the text itself stays as it was.
TEST_F(Reflow, HyphenationFollowsTheDictionaryWithinItsLimits) {
  ASSERT_EQ(ipSetHyphenationDict("/usr/share/texlive/texmf-dist/tex/generic/hyphen/hyphen.tex"), 0);
  const std::u16string words =
      u"Extraordinary circumstances necessitate comprehensive documentation whenever international "
      u"organizations reconsider institutional responsibilities concerning environmental sustainability";
  struct Case {
    int align;
    bool noHyphenate;
    bool expectHyphens;
  } cases[] = {{'F', false, true}, {'C', false, false}, {'F', true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<char>(c.align));
    galley* g = box(100, 100, 250, 700);
    tline* l = para(g, words, c.align);
    if (c.noHyphenate) {
      IPObj v;
      ASSERT_EQ(ipTLSetParaAttr(l, "NoHyphenate", ipObjSetBool(1, &v)), 0);
    }
    ASSERT_EQ(ipTLReflow(l, nullptr), 0) << kvoErrorMessage();
    tline* first = ipTLGetFirst(l);
    int hyphenated = 0;
    std::u16string all;
    for (tline* t = first; t; t = t->next) {
      if (t->count == 0) continue;
      if (ipTLIsSoftHyphenAt(t, t->count - 1)) {
        hyphenated++;
        // The break leaves at least two letters on either side.
        std::u16string s = texts(t)[0];
        ASSERT_GE(s.size(), 3u);
        EXPECT_NE(s[s.size() - 3], u' ');
      }
      for (int32_t i = 0; i < t->count; i++)
        if (!ipTLIsMarkerAt(t, i) && !ipTLIsSoftHyphenAt(t, i)) all += static_cast<char16_t>(ipTLGetUnicode(t, i));
    }
    EXPECT_EQ(all, words);
    if (c.expectHyphens) {
      EXPECT_GE(hyphenated, 1);
      EXPECT_LE(hyphenated, 8);
    } else {
      EXPECT_EQ(hyphenated, 0);
    }
    ipTLChainFreeChars(first);
  }
  ASSERT_EQ(ipSetHyphenationDict(nullptr), 0);
}

// Shrinking by font steps of 5 % until the overflow fits; the sizes stay inside the range.
TEST_F(Reflow, ShrinkScalesFontsUntilTheTextFits) {
  galley* g = box(100, 600, 250, 700);
  tline* l = para(g, kText + u" " + kText, 'L');
  IPDict* d = ipTLGalleyGetDict(g);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(ipStyleSetInt(d, "DoShrink", 1), 0);
  ASSERT_EQ(ipStyleSetInt(d, "ShrinkFonts", 1), 0);
  g->baseQuad = g->group.quad;
  ASSERT_EQ(ipTLAutoFitMode(g), 3);
  ASSERT_EQ(ipTLReflow(l, nullptr), 0) << kvoErrorMessage();
  tline* first = ipTLGetFirst(l);
  EXPECT_NE(ipTLGetFitState(first, nullptr), IP_TL_FIT_OVERSET);
  float scale = ipTLGalleyGetTextScale(g);
  EXPECT_LT(scale, 1.0f);
  EXPECT_GE(scale, 0.7f * 0.95f);
  for (tline* t = first; t; t = t->next)
    for (int32_t i = 0; i < t->count; i++) {
      EXPECT_LE(t->chars[i]->u.text.fontSize, 12.0f + 1e-3f);
      EXPECT_GE(t->chars[i]->u.text.fontSize, 12.0f * 0.66f);
    }
  EXPECT_EQ(joined(texts(first)), kText + u" " + kText);
  ipTLChainFreeChars(first);
}

// Fixed leading keeps the lines apart however small the fonts get: once the font limit is
// reached the leading turns relative and the text fits, every line inside the box, rather than
// running on below it at the smallest size.
TEST_F(Reflow, ShrinkPastTheFontLimitTurnsFixedLeadingRelative) {
  galley* g = box(100, 580, 250, 700);
  tline* l = para(g, kText + u" " + kText, 'L');
  ASSERT_EQ(ipTLSetLeadingMode(l, "Exactly"), 0);
  ASSERT_EQ(ipTLSetParaReal(l, "Leading", 14.4f), 0);
  IPDict* d = ipTLGalleyGetDict(g);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(ipStyleSetInt(d, "DoShrink", 1), 0);
  ASSERT_EQ(ipStyleSetInt(d, "ShrinkFonts", 1), 0);
  g->baseQuad = g->group.quad;
  ASSERT_EQ(ipTLReflow(l, nullptr), 0) << kvoErrorMessage();
  tline* first = ipTLGetFirst(l);
  EXPECT_NE(ipTLGetFitState(first, nullptr), IP_TL_FIT_OVERSET);
  EXPECT_STREQ(ipTLGetLeadingMode(first), "Auto");
  float scale = ipTLGalleyGetTextScale(g);
  EXPECT_GE(scale, 0.7f);
  EXPECT_LT(scale, 1.0f);
  for (tline* t = first; t; t = t->next) {
    if (t->count == 0) continue;
    EXPECT_GE(t->baseline, 580.0f);
    for (int32_t i = 0; i < t->count; i++) EXPECT_FALSE(ipTextIsInvisible(t->chars[i]));
  }
  EXPECT_EQ(joined(texts(first)), kText + u" " + kText);
  ipTLChainFreeChars(first);
}

// A laid-out box saved with layout information: the file checks clean, the page lists the
// galley, the content carries its attribute point and paragraph style, and the text reads
// back with the line breaks where the layout put them.
TEST_F(Reflow, LaidOutBoxIsSavedWithItsStructure) {
  galley* g = box(100, 100, 250, 700);
  tline* l = para(g, kText, 'F');
  ASSERT_EQ(ipTLReflow(l, nullptr), 0);
  tline* first = ipTLGetFirst(l);
  std::vector<std::u16string> lines = texts(first);
  page->contentComplete = 1;
  ipPageSetModified(page);
  int32_t level = ipGetLayoutInfoLevel();
  ipSetLayoutInfoLevel(1);
  std::string out = dir.file("laid.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  ipSetLayoutInfoLevel(level);
  std::string check = shell("qpdf --check '" + out + "' 2>&1");
  EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
  std::string pageObj = shell("qpdf --show-object=3 '" + out + "' 2>&1");
  EXPECT_NE(pageObj.find("/GIDArray [ " + std::to_string(g->id) + " ]"), std::string::npos) << pageObj;
  std::string qdf = shell("qpdf --qdf --object-streams=disable '" + out + "' - 2>&1");
  EXPECT_NE(qdf.find("/KestuObject"), std::string::npos);
  EXPECT_NE(qdf.find("/Type /Galley"), std::string::npos);
  EXPECT_NE(qdf.find("/Type /Para"), std::string::npos);
  std::string text = shell("pdftotext -layout '" + out + "' - 2>&1");
  std::vector<std::string> got;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string row = text.substr(at, nl - at);
    size_t b = row.find_first_not_of(" \f"), e = row.find_last_not_of(' ');
    if (b != std::string::npos) got.push_back(row.substr(b, e - b + 1));
    at = nl + 1;
  }
  ASSERT_EQ(got.size(), lines.size()) << text;
  for (size_t k = 0; k < lines.size(); k++) {
    std::string want;
    for (char16_t c : lines[k]) want += static_cast<char>(c);
    while (!want.empty() && want.back() == ' ') want.pop_back();
    std::string row = got[k];
    // pdftotext may widen the gaps of a justified line.
    std::string squeezed;
    for (char c : row)
      if (!(c == ' ' && !squeezed.empty() && squeezed.back() == ' ')) squeezed += c;
    EXPECT_EQ(squeezed, want) << k;
  }
}

// A hanging indent: the first line starts at the box's left and runs to the same right edge as
// the others, so it holds what a paragraph without indents holds on its first line; the others
// start at the start indent.
TEST_F(Reflow, HangingIndentKeepsTheFirstLineFullWidth) {
  const std::u16string words = u"aa bb cc dd ee ff gg hh ii jj kk ll mm nn oo pp qq rr ss tt uu vv ww xx yy zz";
  galley* plainBox = box(100, 100, 250, 700);
  tline* plain = para(plainBox, words, 'L');
  ASSERT_EQ(ipTLReflow(plain, nullptr), 0) << kvoErrorMessage();
  galley* g = box(100, 100, 250, 700);
  tline* l = para(g, words, 'L');
  ASSERT_EQ(ipTLSetParaReal(l, "StartIndent", 40), 0);
  ASSERT_EQ(ipTLSetParaReal(l, "TextIndent", -40), 0);
  ASSERT_EQ(ipTLReflow(l, nullptr), 0) << kvoErrorMessage();
  tline* first = ipTLGetFirst(l);
  std::vector<std::u16string> lines = texts(first);
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines[0], texts(ipTLGetFirst(plain))[0]);
  EXPECT_NEAR(first->chars[0]->u.text.matrix.e, 100, 0.01f);
  EXPECT_LE(contentEnd(first), 250 + 0.5f);
  tline* second = ipTLGetNextNonEmpty(first);
  ASSERT_NE(second, nullptr);
  EXPECT_NEAR(second->chars[0]->u.text.matrix.e, 140, 0.01f);
  ipTLChainFreeChars(ipTLGetFirst(plain));
  ipTLChainFreeChars(first);
}

TEST_F(Reflow, InnerBreakMovesTheRestToTheNextLine) {
  galley* g = box(100, 100, 400, 700);
  tline* l = line(g, u"ab\ncd", 100, 600);
  tline* n = line(g, u"ef", 100, 585);
  ASSERT_EQ(ipTLSplitAtBreaks(l), 0);
  EXPECT_EQ(text(l), u"ab\n");
  EXPECT_EQ(l->next, n);
  EXPECT_EQ(text(n).substr(0, 2), u"cd");
  ipTLChainFreeChars(ipTLGetFirst(l));
}

TEST_F(Reflow, FitStateFromTheLastTextLine) {
  struct Case {
    float bottom;  // the line's box bottom; the galley's bottom is 100
    int state;
  } cases[] = {{98, IP_TL_FIT_OVERSET}, {99, IP_TL_FIT_FITS}, {103, IP_TL_FIT_ROOM}};
  for (const Case& c : cases) {
    galley* g = box(0, 100, 300, 300);
    g->layoutCount = 1;
    tline* t = line(g, u"abc", 10, 150);
    t->origin.y = c.bottom + 2;
    t->box.bottom = c.bottom;
    t->box.top = c.bottom + 10;  // 8 above the baseline: tolerance 1.6
    EXPECT_EQ(ipTLGetFitState(t, nullptr), c.state) << c.bottom;
    t->squeezed = 1;
    float amount = 0;
    EXPECT_EQ(ipTLGetFitState(t, &amount), IP_TL_FIT_OVERSET);
    EXPECT_FLOAT_EQ(amount, 1000000.0f);
    ipTLChainFreeChars(t);
  }
}

}  // namespace

namespace {

using tlinetest::TextLines;

TEST_F(TextLines, AutoFitSettingsDefaultsDependOnTheRegime) {
  IPAutoFit init;
  ipTLAutoFitInit(&init);
  EXPECT_EQ(init.maxCharSpace, 50);
  EXPECT_FLOAT_EQ(init.minLeading, 0.8f);
  EXPECT_FLOAT_EQ(init.maxFontSize, 5.0f);
  IPAutoFit read;
  ipTLAutoFitInit(&read);
  IPDict* d = ipDictCreate(doc);
  ipTLAutoFitRead(&read, d);  // no fitting keys: the justify-fit ranges
  EXPECT_EQ(read.minCharSpace, -35);
  EXPECT_EQ(read.maxCharSpace, 85);
  EXPECT_FLOAT_EQ(read.minLeading, 0.75f);
  EXPECT_FLOAT_EQ(read.maxLeading, 2.0f);
  EXPECT_FLOAT_EQ(read.minFontSize, -3.0f);
  EXPECT_EQ(read.doLeading, 1);
  // Writing what the dictionary already reads back writes nothing.
  ASSERT_EQ(ipTLAutoFitWrite(&read, d), 0);
  EXPECT_EQ(ipDictFirstEntry(d), nullptr);
  read.doShrink = 1;
  ASSERT_EQ(ipTLAutoFitWrite(&read, d), 0);
  EXPECT_EQ(ipStyleGetInt(d, "DoShrink"), 1);
}

}  // namespace
