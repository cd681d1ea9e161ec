// Text objects read from page content: their paint tests, render-mode and invisibility
// changes, the horizontal scale of the matrix, and the Unicode view of their codes.
#include "ipd/iptext.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "contentfixture.h"
#include "global/icharconv.h"
#include "global/kvoChainBuff.h"
#include "ipd/ipcmap.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipglyph.h"
#include "support/testsupport.h"

namespace {

using contenttest::ContentPage;

std::vector<IPVis*> texts(IPPage* page) {
  std::vector<IPVis*> out;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v))
    if (v->type == IP_VIS_TEXT) out.push_back(v);
  return out;
}

const char* kFont = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>";

TEST_F(ContentPage, TextPaintFollowsTheRenderMode) {
  struct Case {
    int mode;
    bool filled, stroked, strokeShown;
  } cases[] = {
      {0, true, false, false}, {1, false, true, true},  {2, true, true, false}, {3, false, false, false},
      {4, true, false, false}, {5, false, false, true}, {6, true, true, false}, {7, false, false, false},
  };
  std::string content = "BT /F1 12 Tf 1 0 0 rg 0 0 1 RG ";
  for (const Case& c : cases) content += std::to_string(c.mode) + " Tr (x) Tj ";
  content += "ET";
  ASSERT_EQ(load(content, kFont), 0);
  std::vector<IPVis*> t = texts(page);
  ASSERT_EQ(t.size(), std::size(cases));
  for (size_t i = 0; i < t.size(); i++) {
    const Case& c = cases[i];
    EXPECT_EQ(ipTextGetRenderMode(t[i]), c.mode);
    EXPECT_EQ(ipTextIsFilled(t[i]) != 0, c.filled) << c.mode;
    EXPECT_EQ(ipTextIsStroked(t[i]) != 0, c.stroked) << c.mode;
    EXPECT_EQ(ipTextGetShownColour(t[i]) == &t[i]->stroke, c.strokeShown) << c.mode;
    EXPECT_FALSE(ipTextIsPatternPainted(t[i]));
  }
  // Bit 0x10 survives a change of mode; clearing invisibility turns mode 3 into 0.
  t[3]->textRender |= 0x10;
  ipTextSetRenderMode(t[3], 3);
  EXPECT_EQ(t[3]->textRender, 0x13);
  EXPECT_EQ(ipTextSetInvisible(page, t[3], 1), 1);
  EXPECT_EQ(ipTextSetInvisible(page, t[3], 1), 0);
  EXPECT_TRUE(ipTextIsInvisible(t[3]));
  EXPECT_EQ(ipTextSetInvisible(page, t[3], 0), 1);
  EXPECT_EQ(t[3]->textRender, 0x10);
  EXPECT_EQ(ipTextGetRenderMode(nullptr), 0);
}

TEST_F(ContentPage, HorizontalScaleRescalesTheMatrix) {
  ASSERT_EQ(load("BT /F1 10 Tf 2 0 0 2 100 100 Tm (ab) Tj ET", kFont), 0);
  std::vector<IPVis*> t = texts(page);
  ASSERT_EQ(t.size(), 1u);
  t[0]->u.text.matrix = IPMatrix{20, 0, 0, 20, 100, 100};
  EXPECT_NEAR(ipTextGetHorizontalScale(t[0]), 100, 1e-3);
  float a = t[0]->u.text.matrix.a, d = t[0]->u.text.matrix.d;
  ipTextSetHorizontalScale(t[0], 50);
  EXPECT_NEAR(t[0]->u.text.matrix.a, a / 2, 1e-4);
  EXPECT_NEAR(t[0]->u.text.matrix.d, d, 1e-4);
  EXPECT_NEAR(ipTextGetHorizontalScale(t[0]), 50, 1e-3);
  EXPECT_EQ(t[0]->u.text.horizScaling, 50);
}

TEST_F(ContentPage, UnicodeOfRawCodesIsTheCodes) {
  ASSERT_EQ(load("BT /F1 10 Tf (A\001B) Tj ET", kFont), 0);
  std::vector<IPVis*> t = texts(page);
  ASSERT_EQ(t.size(), 1u);
  t[0]->u.text.flags |= IP_TEXT_RAW_CODES;
  int unmapped = -1;
  CodeString* u = ipTextGetUnicode(doc, t[0], &unmapped);
  ASSERT_NE(u, nullptr);
  ASSERT_EQ(u->count, 3);
  EXPECT_EQ(u->chars[1].unicode, 1);  // control codes kept
  EXPECT_EQ(unmapped, 0);
  free(u);
}

// Codes a font cannot map stand for themselves (counted as unmapped), control values become
// spaces, and a ToUnicode U+FFFD gives the code itself.
TEST_F(ContentPage, UnicodeOfUnmappedCodesIsTheCodes) {
  const std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap ";
  const std::string simpleMap = cmap +
                                "1 begincodespacerange <00> <FF> endcodespacerange 2 beginbfchar <41> <FFFD> "
                                "<43> <0063> endbfchar endcmap end end";
  const std::string cidMap = cmap +
                             "1 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfchar <0001> <0078> "
                             "endbfchar endcmap end end";
  const std::string res =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
      "/Encoding << /Differences [4 /zzr 192 /zzq] >> >> "
      "/F2 << /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding /ToUnicode 5 0 R >> "
      "/F3 << /Type /Font /Subtype /Type0 /BaseFont /Ident /Encoding /Identity-H /ToUnicode 6 0 R "
      "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Ident /CIDSystemInfo "
      "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>] >> >> >>";
  struct Case {
    const char* text;
    std::u16string unicode;
    int unmapped;
  } cases[] = {
      {"/F1 10 Tf (a\300\004b) Tj", u"a\u00c0 b", 2},  // unknown names: the codes (4 as a space)
      {"/F2 10 Tf (ACD) Tj", u"AcD", 0},                 // U+FFFD, mapped, base encoding
      {"/F3 10 Tf <00010102> Tj", u"x\u0102", 1},        // a CID no map covers
  };
  for (const Case& c : cases) {
    ASSERT_EQ(load(std::string("BT ") + c.text + " ET", res, {{"<< >>", simpleMap}, {"<< >>", cidMap}}), 0) << c.text;
    std::vector<IPVis*> t = texts(page);
    ASSERT_EQ(t.size(), 1u) << c.text;
    int unmapped = -1;
    CodeString* u = ipTextGetUnicode(doc, t[0], &unmapped);
    ASSERT_NE(u, nullptr) << c.text;
    std::u16string got;
    for (int32_t i = 0; i < u->count; i++) got += static_cast<char16_t>(u->chars[i].unicode);
    free(u);
    EXPECT_TRUE(got == c.unicode) << c.text;
    EXPECT_EQ(unmapped, c.unmapped) << c.text;
  }
}

// A font keeps the first characters of its codes and the Unicode of its codes: edits of its
// character map made in place (a map two fonts share, a remapped code) and of its encoding are
// seen at once, and two codes kept in one place (the same low byte) each keep their own answer.
TEST_F(ContentPage, FirstCharFollowsCharacterMapEdits) {
  const std::string map =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <00> <FF> "
      "endcodespacerange 1 beginbfchar <41> <0061> endbfchar endcmap end end";
  const std::string cidMap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> <FFFF> "
      "endcodespacerange 2 beginbfchar <0141> <0078> <0241> <0079> endbfchar endcmap end end";
  const std::string res =
      "<< /Font << /F1 << /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding /ToUnicode 5 0 R >> "
      "/F2 << /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold /Encoding /WinAnsiEncoding /ToUnicode 5 0 R >> "
      "/F3 << /Type /Font /Subtype /Type0 /BaseFont /Ident /Encoding /Identity-H /ToUnicode 6 0 R "
      "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Ident /CIDSystemInfo "
      "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>] >> "
      "/F4 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  ASSERT_EQ(load("BT /F1 10 Tf (A) Tj /F2 10 Tf (A) Tj /F3 10 Tf <0141> Tj <0241> Tj /F4 10 Tf (B) Tj ET", res,
                 {{"<< >>", map}, {"<< >>", cidMap}}),
            0);
  std::vector<IPVis*> t = texts(page);
  ASSERT_EQ(t.size(), 5u);
  auto firsts = [&] {
    std::u16string out, unicode;
    for (int round = 0; round < 2; round++)  // asked again: answered from what the font kept
      for (IPVis* v : t) {
        out += static_cast<char16_t>(ipTextGetFirstChar(v));
        CodeString* u = ipTextGetUnicode(doc, v, nullptr);
        for (int32_t i = 0; u && i < u->count; i++) unicode += static_cast<char16_t>(u->chars[i].unicode);
        free(u);
      }
    EXPECT_TRUE(unicode == out);  // each run is one character
    return out;
  };
  EXPECT_EQ(firsts(), u"aaxyBaaxyB");
  // One map for both simple fonts or one each: a code remapped in the first font's map.
  IPFont* f1 = ipTextGetFont(t[0]);
  IPFont* f2 = ipTextGetFont(t[1]);
  const bool shared = f1->toUnicode == f2->toUnicode;
  ASSERT_EQ(ipCMapRemapCode(f1->toUnicode, 0x41, u'q'), 0);
  EXPECT_EQ(firsts(), shared ? u"qqxyBqqxyB" : u"qaxyBqaxyB");
  ASSERT_EQ(ipCMapRemapCode(ipTextGetFont(t[2])->toUnicode, 0x0241, u'z'), 0);
  EXPECT_EQ(firsts(), shared ? u"qqxzBqqxzB" : u"qaxzBqaxzB");
  // An encoding read again: code 66 named anew by /Differences.
  IPFont* f4 = ipTextGetFont(t[4]);
  IPDict* enc = ipDictCreate(doc);
  ASSERT_NE(enc, nullptr);
  IPArray* diffs = ipArrayCreate(doc, 2);
  ASSERT_NE(diffs, nullptr);
  IPObj v{};
  ASSERT_EQ(ipArrayAppend(diffs, ipObjSetInt(66, &v)), 0);
  ASSERT_EQ(ipArrayAppend(diffs, ipObjSetName("Z", &v)), 0);
  ASSERT_EQ(ipdm::putArray(enc, "Differences", diffs), 0);
  ASSERT_EQ(ipdm::putDict(ipFontGetDict(f4), "Encoding", enc), 0);
  ASSERT_EQ(ipFontReadEncoding(doc, f4, 0), 0);
  EXPECT_EQ(ipTextGetFirstChar(t[4]), u'Z');
  CodeString* u = ipTextGetUnicode(doc, t[4], nullptr);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->count, 1);
  EXPECT_EQ(u->count > 0 ? u->chars[0].unicode : 0, u'Z');
  free(u);
}

// The run's Unicode text (placeholders left out).
std::string textOf(IPDoc* doc, const IPVis* v) {
  CodeString* u = ipTextGetUnicode(doc, v, nullptr);
  std::string out;
  for (int32_t i = 0; u && i < u->count; i++) out += static_cast<char>(u->chars[i].unicode);
  free(u);
  return out;
}

std::string pageText(IPDoc* doc, IPPage* page) {
  std::string out;
  for (IPVis* v : texts(page)) out += (out.empty() ? "" : "|") + textOf(doc, v);
  return out;
}

// A gap placeholder record, as the reader makes them.
CodeChar placeholder() {
  CodeChar c{};
  c.code = 0xFFFC;
  c.startX = 99;
  c.startY = 98;
  c.endX = 97;
  c.endY = 96;
  return c;
}

TEST_F(ContentPage, NeighbouringRunsJoinByGapLookAndBaseline) {
  // Helvetica A and B are 667 units wide: "AB" at size s ends 1.334 s after its start.
  struct Case {
    float size, gap;
    const char* second;
    const char* look;  // graphics state before the second run
    const char* expect;
  } cases[] = {
      {12, 0.6f, "CD", "", "ABCD"},
      {12, -0.6f, "CD", "", "ABCD"},
      {12, 1.2f, "CD", "", "AB|CD"},
      {12, 0.6f, " D", "", "AB| D"},
      {12, 0.6f, "CD", "1 0 0 rg", "AB|CD"},
      {12, 0.6f, "CD", "0 0.3 Td", "ABCD"},  // baseline 0.3 away: bottoms within 0.5
      {12, 0.6f, "CD", "0 1 Td", "AB|CD"},
      {12, 0.6f, "C", "", "AB|C"},
      {50, 2.5f, "CD", "", "AB|CD"},
      {50, 2.0f, "CD", "", "ABCD"},
  };
  // A page turned for viewing joins as upright: the runs read along their own baseline (on a
  // page turned 180 degrees every word gap was taken as a join).
  for (int turned : {0, 90, 180, 270})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(turned) + ": " + std::to_string(c.size) + " " + std::to_string(c.gap) + " " + c.second + " " + c.look);
    float x = 100 + 1.334f * c.size + c.gap;
    std::string content = "BT /F1 " + std::to_string(c.size) + " Tf 100 100 Td (AB) Tj ET BT " + c.look + " /F1 " +
                          std::to_string(c.size) + " Tf " + std::to_string(x) + " 100 Td (" + c.second + ") Tj ET";
    ASSERT_EQ(load(content, kFont, {}, "4 0 R /Rotate " + std::to_string(turned)), 0);
    std::string got = pageText(doc, page);
    EXPECT_EQ(got, c.expect);
    if (got != "ABCD" || turned) continue;
    // The joined run covers both and is written back with every glyph where it stood.
    IPVis* t = texts(page)[0];
    EXPECT_NEAR(t->bbox.right, x + 1.444f * c.size, 0.05);  // C and D are 722 units wide
    EXPECT_EQ(page->last, t) << (page->last ? page->last->type : -1);
    std::vector<float> starts;
    for (int32_t i = 0; i < t->u.text.codes->count; i++) starts.push_back(t->u.text.codes->chars[i].startX);
    std::string written = write();
    ASSERT_EQ(load(written, kFont), 0);
    IPVis* again = texts(page)[0];
    ASSERT_EQ(again->u.text.codes->count, 4);
    for (int32_t i = 0; i < 4; i++) EXPECT_NEAR(again->u.text.codes->chars[i].startX, starts[i], 0.01);
  }
}

// The marks read before a text object (a paragraph break, a word gap) stand before its first
// part when the object is cut: a later part starts no paragraph of its own. What the whole run
// is (its direction) stays with every part.
TEST_F(ContentPage, MarksBeforeATextStayWithItsFirstPart) {
  ASSERT_EQ(load("BT /F1 10 Tf 100 100 Td (ABCD) Tj ET", kFont), 0);
  IPVis* t = texts(page)[0];
  t->u.text.flags |= IP_TEXT_PARA_BREAK | IP_TEXT_SPACE | IP_TEXT_LTR;
  t->u.text.lineBreaks = 1;
  IPVis* second = ipTextSplitAt(page, t, 2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(t->u.text.flags & (IP_TEXT_PARA_BREAK | IP_TEXT_SPACE), IP_TEXT_PARA_BREAK | IP_TEXT_SPACE);
  EXPECT_EQ(ipTextGetLineBreakCount(t), 1);
  EXPECT_EQ(second->u.text.flags & (IP_TEXT_PARA_BREAK | IP_TEXT_SPACE), 0);
  EXPECT_EQ(ipTextGetLineBreakCount(second), 0);
  EXPECT_NE(second->u.text.flags & IP_TEXT_LTR, 0);
}

TEST_F(ContentPage, GapPlaceholdersSplitRunsAndEdgeMarksStay) {
  // Character spacing wider than a space: every letter stands alone, and stays where it was.
  ASSERT_EQ(load("BT /F1 12 Tf 20 Tc 100 100 Td (ABC) Tj ET", kFont), 0);
  EXPECT_EQ(pageText(doc, page), "A|B|C");
  std::vector<float> starts;
  for (IPVis* v : texts(page)) starts.push_back(v->u.text.codes->chars[0].startX);
  ASSERT_EQ(load(write(), kFont), 0);
  ASSERT_EQ(texts(page).size(), 3u);
  for (size_t i = 0; i < 3; i++) EXPECT_NEAR(texts(page)[i]->u.text.codes->chars[0].startX, starts[i], 0.01);

  // A placeholder at either end of a run becomes an edge mark that is neither text nor drawn.
  ASSERT_EQ(load("BT /F1 12 Tf 100 100 Td (AB) Tj ET", kFont), 0);
  IPVis* t = texts(page)[0];
  CodeString* cs = codeStringCreate(4, page->objectArena);
  cs->chars[0] = placeholder();
  cs->chars[1] = t->u.text.codes->chars[0];
  cs->chars[2] = t->u.text.codes->chars[1];
  cs->chars[3] = placeholder();
  cs->count = 4;
  t->u.text.codes = cs;
  ASSERT_EQ(ipPageSplitTextAtMarks(page), 0);
  EXPECT_EQ(texts(page).size(), 1u);
  EXPECT_EQ(cs->chars[0].code, 0xE002);
  EXPECT_EQ(cs->chars[3].code, 0xE002);
  EXPECT_EQ(textOf(doc, t), "AB");
  ASSERT_EQ(load(write(), kFont), 0);
  ASSERT_EQ(texts(page).size(), 1u);
  EXPECT_EQ(texts(page)[0]->u.text.codes->count, 2);
}

TEST_F(ContentPage, SplittingDeletingAndCuttingIntoPieces) {
  ASSERT_EQ(load("BT /F1 10 Tf 100 100 Td (Hello World) Tj ET", kFont), 0);
  IPVis* t = texts(page)[0];
  const CodeChar space = t->u.text.codes->chars[5];
  float right = t->bbox.right;
  EXPECT_EQ(ipTextSplitAt(page, t, 0), nullptr);
  EXPECT_EQ(ipTextSplitAt(page, t, 11), nullptr);
  ASSERT_EQ(ipTextSplitAtSpaces(page, t), 0);
  ASSERT_EQ(pageText(doc, page), "Hello| World");
  IPVis* second = t->next;
  EXPECT_NEAR(t->bbox.right, space.startX, 0.01);
  EXPECT_NEAR(second->bbox.left, space.startX, 0.01);
  EXPECT_NEAR(second->bbox.right, right, 0.01);
  EXPECT_NEAR(second->u.text.matrix.e, space.startX, 0.01);
  EXPECT_EQ(page->last, second);
  ASSERT_EQ(ipTextSplitLeadingSpaces(page, second), 0);
  EXPECT_EQ(pageText(doc, page), "Hello| |World");

  // Deleting: the first glyph, the last one, and one in the middle with the cursor behind it.
  ASSERT_EQ(load("BT /F1 10 Tf 100 100 Td (ABCDEFG) Tj ET", kFont), 0);
  t = texts(page)[0];
  float bStart = t->u.text.codes->chars[1].startX;
  ASSERT_EQ(ipTextDeleteGlyph(page, t, 0, nullptr, nullptr), 0);
  EXPECT_NEAR(t->bbox.left, bStart, 0.01);
  EXPECT_NEAR(t->u.text.matrix.e, bStart, 0.01);
  float fEnd = t->u.text.codes->chars[4].endX;
  ASSERT_EQ(ipTextDeleteGlyph(page, t, 5, nullptr, nullptr), 0);
  EXPECT_NEAR(t->bbox.right, fEnd, 0.01);
  IPVis* cursor = t;
  int32_t at = 4;
  ASSERT_EQ(ipTextDeleteGlyph(page, t, 1, &cursor, &at), 0);  // BCDEF without C
  EXPECT_EQ(pageText(doc, page), "B|DEF");
  EXPECT_EQ(cursor, t->next);
  EXPECT_EQ(at, 2);

  // Pieces: the run cut before and after the part in a rectangle, the text kept whole.
  ASSERT_EQ(load("BT /F1 10 Tf 100 100 Td (ABCDEFGH) Tj ET", kFont), 0);
  t = texts(page)[0];
  KVORect box = t->bbox;
  const CodeString* cs = t->u.text.codes;
  KVORect r{};
  r.left = cs->chars[2].startX + 0.5f;
  r.right = cs->chars[4].endX - 0.5f;
  r.bottom = 90;
  r.top = 110;
  ASSERT_EQ(ipTextSplitAtRect(page, t, &r), 0);
  ASSERT_EQ(ipTextGetPieceCount(t), 3);
  uint32_t starts[3];
  ASSERT_EQ(ipTextGetPieceStarts(t, starts, 3), 3);
  EXPECT_EQ(starts[1], 2u);
  EXPECT_EQ(starts[2], 5u);
  CodeString* middle = ipTextGetPieceCodes(t, 1);
  ASSERT_NE(middle, nullptr);
  EXPECT_EQ(middle->count, 3);
  EXPECT_EQ(middle->chars[0].code, 'C');
  free(middle);
  EXPECT_EQ(t->u.text.codes->count, 8);
  EXPECT_EQ(t->bbox.right, box.right);
  KVOQuad first;
  ASSERT_TRUE(ipTextGetPieceQuad(&first, t, 0));
  EXPECT_NEAR(first.p[2].x, cs->chars[1].endX, 0.01);
}

TEST_F(ContentPage, ExplodeMakesOneTextPerGlyph) {
  ASSERT_EQ(load("BT /F1 10 Tf 100 100 Td 2 Ts (ABCD) Tj ET", kFont), 0);
  IPVis* t = texts(page)[0];
  // A placeholder third: four glyphs, five records.
  CodeString* cs = codeStringCreate(5, page->objectArena);
  cs->chars[0] = t->u.text.codes->chars[0];
  cs->chars[1] = t->u.text.codes->chars[1];
  cs->chars[2] = placeholder();
  cs->chars[3] = t->u.text.codes->chars[2];
  cs->chars[4] = t->u.text.codes->chars[3];
  cs->count = 5;
  t->u.text.codes = cs;
  // Read as two-byte codes: every piece is written back with two bytes a code.
  t->u.text.flags |= IP_TEXT_LINE_BREAK | 0x100;
  KVOChain* arena = kvoChainCreate(32768);
  int32_t n = 0;
  IPVis** pieces = ipTextExplode(arena, t, &n);
  ASSERT_NE(pieces, nullptr);
  ASSERT_EQ(n, 4);
  const int source[] = {0, 1, 3, 4};
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    const CodeChar& g = pieces[i]->u.text.codes->chars[0];
    EXPECT_EQ(g.code, cs->chars[source[i]].code);
    EXPECT_NEAR(g.startX, cs->chars[source[i]].startX, 0.01);
    EXPECT_NEAR(g.startY, cs->chars[source[i]].startY, 0.01);  // the rise kept
    EXPECT_NEAR(g.endX, cs->chars[source[i]].endX, 0.01);
    EXPECT_EQ(pieces[i]->u.text.flags & IP_TEXT_LINE_BREAK, i == 0 ? IP_TEXT_LINE_BREAK : 0);
    EXPECT_EQ(pieces[i]->u.text.flags & 0x100, 0x100);
  }
  EXPECT_EQ(t->u.text.flags & IP_TEXT_LINE_BREAK, IP_TEXT_LINE_BREAK);
  KVOQuad q;
  ASSERT_TRUE(ipTextGetGlyphQuad(&q, t, 3));
  EXPECT_NEAR(q.p[0].x, cs->chars[3].startX, 0.01);
  EXPECT_FALSE(ipTextGetGlyphQuad(&q, t, 2));
  free(pieces);
  kvoChainFree(arena);
}

}  // namespace

namespace {

using doctest::DocTest;

std::string utf8(const char16_t* s) {
  std::string out;
  for (; s && *s; s++) out += *s < 128 ? static_cast<char>(*s) : '?';
  return out;
}

TEST_F(DocTest, TextQueriesOnTheSampleFiles) {
  struct Row {
    const char* file;
    const char* word;    // shown on page 1 (pdftotext)
    double angle;        // of the first text, degrees
    bool link;           // some text lies under a link annotation
  } rows[] = {
      {"001-trivial_minimal-document.pdf", "Lorem", 0, false},
      {"011-google-doc-document_google-doc-document.pdf", "Beautiful", 0, false},
      {"016-libre-office-link_libre-office-link.pdf", "awesome", 0, true},
      {"022-pdfkit_pdfkit.pdf", "Header", 0, false},
      {"026-latex-multicolumn_multicolumn.pdf", "Two-Column", 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    std::string path = tarvotest::corpusDir() + "/samples/" + row.file;
    if (tarvotest::haveProgram("pdftotext")) {
      std::string shown = tarvotest::runProgram({"pdftotext", "-f", "1", "-l", "1", path, "-"}).out;
      EXPECT_NE(shown.find(row.word), std::string::npos);
    }
    IPDoc* d = openPath(path);
    ASSERT_NE(d, nullptr);
    IPPage* p = ipDocGetPage(d, 0);
    ASSERT_EQ(ipPageParse(p), 0);
    std::vector<IPVis*> t = texts(p);
    ASSERT_FALSE(t.empty());
    EXPECT_NEAR(ipTextGetAngle(t[0]), row.angle, 1e-3);
    std::string all;
    bool linked = false;
    std::string linkId;
    for (IPVis* v : t) {
      char16_t* text = ipTextGetIStr(v);
      char16_t* codes = ipTextGetCodeIStr(v);
      ASSERT_NE(codes, nullptr);
      int n = 0;
      while (codes[n]) n++;
      EXPECT_LE(n, ipTextGetCharCount(v));
      // The first character is the first of the Unicode view (which shows controls as spaces).
      if (text && text[0] > 32 && ipTextGetCharCount(v) == 1 && text[1] == 0) EXPECT_EQ(ipTextGetFirstChar(v), text[0]);
      all += utf8(text);
      free(text);
      free(codes);
      EXPECT_FALSE(ipTextIsTab(v));
      EXPECT_FALSE(ipTextHasField(v));
      EXPECT_FALSE(ipTextIsStronglySkewed(v));
      EXPECT_EQ(ipTextHasStructure(d, v), ipTextGetStructureNumber(d, v) != 0);
      IPColour fill, stroke;
      ipTextGetColours(v, &fill, &stroke, 0);
      EXPECT_EQ(fill.inUse, ipTextIsFilled(v) ? IP_COLOUR_PAINTED : IP_COLOUR_UNPAINTED);
      EXPECT_EQ(stroke.inUse, ipTextIsStroked(v) ? IP_COLOUR_PAINTED : IP_COLOUR_UNPAINTED);
      char id[32];
      if (ipTextGetLinkId(p, id, sizeof id, v)) {
        linked = true;
        linkId = id;
      }
    }
    EXPECT_NE(all.find(row.word), std::string::npos) << all.substr(0, 200);
    EXPECT_EQ(linked, row.link);
    if (row.link) EXPECT_EQ(linkId, "xref:1000");  // the Link annotation is object 4
    // The pitch of a run of proportional text is no constant: no distance repeats often, or
    // the one that does is a positive length.
    EXPECT_GE(ipTextListGetCommonPitch(t.data(), static_cast<int32_t>(t.size())), 0);
    ipPageRelease(p);
  }
}

// Inside a link scope the page's annotations are read once: every text answers as it does
// outside, and an annotation taken out of the page's Annots array is no longer found.
TEST_F(DocTest, LinkScopeAnswersAsWithoutItAndSeesAnnotsChange) {
  IPDoc* d = openPath(tarvotest::corpusDir() + "/samples/016-libre-office-link_libre-office-link.pdf");
  ASSERT_NE(d, nullptr);
  IPPage* p = ipDocGetPage(d, 0);
  ASSERT_EQ(ipPageParse(p), 0);
  std::vector<IPVis*> t = texts(p);
  auto ids = [&] {
    std::vector<std::string> out;
    for (IPVis* v : t) {
      char id[32] = "";
      out.push_back(ipTextGetLinkId(p, id, sizeof id, v) ? id : "-");
    }
    return out;
  };
  std::vector<std::string> plain = ids();
  ASSERT_NE(std::find(plain.begin(), plain.end(), "xref:1000"), plain.end());
  {
    IPTextLinkScope scope;
    EXPECT_EQ(ids(), plain);
    EXPECT_EQ(ids(), plain);  // answered from what the scope kept
    IPArray* annots = ipdm::probeQuietArray(p->dict, "Annots");
    ASSERT_NE(annots, nullptr);
    while (ipArrayGetCount(annots) > 0) ASSERT_EQ(ipArrayDelete(annots, 0), 0);
    std::vector<std::string> none(t.size(), "-");
    EXPECT_EQ(ids(), none);
  }
  ipPageRelease(p);
}

TEST_F(ContentPage, TextMarksTabsAndPlaceholders) {
  ASSERT_EQ(load("BT /F1 12 Tf 20 Tc (AB) Tj 0 Tc ( C) Tj ET", kFont), 0);
  std::vector<IPVis*> t = texts(page);
  ASSERT_FALSE(t.empty());
  IPVis* v = t[0];
  EXPECT_FALSE(ipTextHasLayoutMark(v));
  ipTextSetLayoutMark(v, 1);
  EXPECT_TRUE(ipTextHasLayoutMark(v));
  ipTextSetLayoutMark(v, 0);
  EXPECT_FALSE(ipTextHasLayoutMark(v));
  ipTextSetSimulatedBold(v, 5);
  EXPECT_EQ(ipTextGetSimulatedBold(v), 1);
  v->u.text.flags |= IP_TEXT_TAB;
  EXPECT_FALSE(ipTextIsTab(v));  // a tab flag needs an advance
  v->u.text.tabAdvance = 1;
  EXPECT_TRUE(ipTextIsTab(v));
  EXPECT_TRUE(ipTextHasTabFlag(v));
  EXPECT_FALSE(ipTextIsTabChar(v));
  EXPECT_EQ(ipVisSetAttrInt(doc, v, "SoftHyphen", 1), 0);
  EXPECT_TRUE(ipTextIsSoftHyphen(v));
  v->u.text.structNumber = 12;
  doc->structureValid = 1;
  EXPECT_EQ(ipTextGetStructureNumber(doc, v), 12);
  doc->structureValid = 0;
  EXPECT_EQ(ipTextGetStructureNumber(doc, v), 0);
  ipVisListClearTextStructure(page->first, nullptr);
  EXPECT_EQ(v->u.text.structNumber, 0);
  // Placeholder records are left out of a copy of the codes.
  CodeString* cs = codeStringCreate(3, nullptr);
  ASSERT_NE(cs, nullptr);
  cs->count = 3;
  cs->chars[0] = CodeChar{65, 65, 0, 0, 1, 0, 0};
  cs->chars[1] = CodeChar{0xFFFC, 0xFFFC, 99, 98, 97, 96, 0};
  cs->chars[2] = CodeChar{66, 66, 1, 0, 2, 0, 0};
  CodeString* kept = ipCodeStringDropPlaceholders(cs);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->count, 2);
  EXPECT_EQ(kept->chars[1].code, 66);
  free(kept);
  free(cs);
  // Hiding a list's texts makes them invisible (mode 3).
  EXPECT_TRUE(ipVisListHideText(page->first));
  for (IPVis* x : texts(page)) EXPECT_EQ(ipTextGetRenderMode(x), 3);
  IPColour c;
  EXPECT_EQ(ipTextGetFieldColour(v, &c), 0);
  EXPECT_EQ(c.kind, IP_COLOUR_RGB);
}

}  // namespace
