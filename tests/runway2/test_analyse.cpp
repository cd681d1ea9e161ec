// Page analysis over small pages written here from content streams: words, lines and blocks,
// scripts, drop capitals, ruling lines, the driver's reuse and failures, list markers, block
// splits and the class cross-reference.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoOutputMap.h"
#include "global/kvoProgress.h"
#include "ipd/ipd.h"
#include "ipd/ippage.h"
#include "ipd/iptltable.h"
#include "ipd/iptext.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/tree.h"
#include "runway2/galley.h"
#include "runway2/geom_collect.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoStyle.h"
#include "runway2/line.h"
#include "runway2/runway.h"
#include "runway2/stylexref.h"
#include "runway2/wordList.h"
#include "runway2/wordrun.h"
#include "support/testsupport.h"

namespace {

// A one-page PDF (612 x 792, Helvetica as /F1) of the content stream; the stream dictionary
// and the page dictionary take extra entries (a filter, a rotation), the font resources more
// fonts.
std::string makePdf(const std::string& content, const std::string& streamExtra = "", const std::string& pageExtra = "",
                    const std::string& fonts = "") {
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R " + fonts +
          " >> >> /Contents 4 0 R" +
          pageExtra + " >>",
      "<< /Length " + std::to_string(content.size()) + streamExtra + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objs.size(); i++) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t o : offsets) {
    snprintf(line, sizeof(line), "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return out;
}

std::string utf8(const ichar* text) {
  std::string s;
  for (const ichar* c = text; c && *c; c++) {
    if (*c == WORD_SEPARATOR) continue;
    s += *c == WORD_INSERTED_SPACE ? ' ' : static_cast<char>(*c < 128 ? *c : '?');
  }
  return s;
}

class AnalyseTest : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  Runway* runway = nullptr;
  KVODoc* doc = nullptr;
  KVOPage* page = nullptr;
  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    runway = runwayCreate(nullptr);
    ASSERT_NE(runway, nullptr);
  }
  void TearDown() override {
    kvoPageFree(page);
    kvoDocFree(doc);
    runwayFree(runway);
    ipdTerminate();
  }
  // Opens the page of the content; null on failure.
  KVOPage* open(const std::string& content, uint8_t option = 1, const std::string& streamExtra = "",
                const std::string& pageExtra = "", const std::string& fonts = "") {
    std::string path = dir.file("page.pdf");
    tarvotest::writeFile(path, makePdf(content, streamExtra, pageExtra, fonts));
    doc = kvoDocOpen(runway, path.c_str(), 0);
    if (!doc) return nullptr;
    doc->optionByte = option;
    page = kvoDocGetPage(doc, 0);
    return page;
  }
  // The texts of all lines of all blocks, oldest block first, and each line's block index.
  std::vector<std::pair<int, std::string>> lines() {
    std::vector<DItemBlock*> blocks;
    for (DItemBlock* b = page->blocks; b; b = b->nextBlock) blocks.insert(blocks.begin(), b);
    std::vector<std::pair<int, std::string>> out;
    for (size_t i = 0; i < blocks.size(); i++)
      for (PageLine* l = blocks[i]->firstLine; l; l = l->next) out.emplace_back(static_cast<int>(i), utf8(l->text));
    return out;
  }
  PageLine* lineWith(const std::string& text) {
    for (DItemBlock* b = page->blocks; b; b = b->nextBlock)
      for (PageLine* l = b->firstLine; l; l = l->next)
        if (utf8(l->text).find(text) != std::string::npos) return l;
    return nullptr;
  }
  PageWord* word(const std::string& text) {
    for (int32_t i = 0; i < page->wordCount; i++)
      if (utf8(page->words[i].chars) == text) return &page->words[i];
    return nullptr;
  }
};

// H, a lowered smaller 2, O; a word far right of a 10-point line; a 40-point capital before
// four body lines.
const char kScripts[] =
    "BT /F1 12 Tf 72 672 Td (H) Tj 8.664 -3 Td /F1 8 Tf (2) Tj 4.45 3 Td /F1 12 Tf (O is water) Tj ET "
    "BT /F1 10 Tf 72 600 Td (Left) Tj 110 0 Td (far) Tj ET "
    "BT /F1 40 Tf 72 500 Td (L) Tj ET "
    "BT /F1 10 Tf 98 528 Td (orem ipsum dolor sit amet consectetur) Tj 0 -12 Td (adipiscing elit sed do eiusmod) Tj "
    "0 -12 Td (incididunt ut labore et dolore) Tj -26 -12 Td (aliqua ut enim ad minim veniam) Tj ET";

TEST_F(AnalyseTest, LinesKeepScriptsAndDropCapitals) {
  ASSERT_NE(open(kScripts), nullptr) << kvoErrorMessage();
  ASSERT_EQ(kvoPageAnalyse(page), 0) << kvoErrorMessage();
  ASSERT_NE(word("2"), nullptr);
  EXPECT_EQ(word("2")->script, WORD_SUBSCRIPT);
  ASSERT_NE(lineWith("H2O is water"), nullptr);
  // 110 points right of a 10-point line: a block of its own
  PageLine* left = lineWith("Left");
  PageLine* far = lineWith("far");
  ASSERT_TRUE(left && far);
  EXPECT_NE(left->owner, far->owner);
  // the capital opens its paragraph's first line (drop capitals attached by default)
  PageLine* cap = lineWith("Lorem ipsum");
  ASSERT_NE(cap, nullptr);
  EXPECT_TRUE(cap->flags & LINE_DROP_CAP);
  EXPECT_EQ(utf8(cap->text).rfind("Lorem", 0), 0u);
  EXPECT_EQ(lineWith("aliqua")->owner, cap->owner);

  // without attached drop capitals the body word starts its own line marked as following one
  kvoPageResetAnalysis(page, 1);
  doc->flags1 &= ~0x40000u;
  ASSERT_EQ(kvoPageAnalyse(page), 0);
  PageLine* body = lineWith("orem ipsum");
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(body->flags & LINE_DROP_CAP);
  EXPECT_EQ(utf8(body->text).rfind("orem", 0), 0u);
}

// A subscript moved down in the line's own size (half a line, as a typesetter's down-motion
// sets it) is a subscript of the line like a smaller one when it touches the letter before; a
// word only jittered off the baseline stays a plain word of the line, and a same-size glyph set
// a word space off on a lower baseline (a chart's cell) is neither.
TEST_F(AnalyseTest, SubscriptsInTheLinesOwnSize) {
  struct Case {
    const char* name;
    float drop;  // points below the baseline
    float size;  // of the "2"
    float gap;   // after "H"
    bool subscript;
    bool oneLine;  // "H2O and salt" reads as one line
  };
  const Case cases[] = {{"half a line, same size", 5, 10, 0, true, true},
                        {"a third of a line, same size", 3.4f, 10, 0, true, true},
                        {"jitter, same size", 1.2f, 10, 0, false, true},
                        {"smaller", 3, 7, 0, true, true},
                        {"same size, a word space off", 5, 10, 3, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // "Most held H" is 53.35 points wide in 10-point Helvetica, a 10-point "2" 5.56
    char content[512];
    snprintf(content, sizeof(content),
             "BT /F1 10 Tf 72 672 Td (Most held H) Tj ET BT /F1 %.2f Tf %.2f %.2f Td (2) Tj ET "
             "BT /F1 10 Tf %.2f 672 Td (O and salt) Tj ET BT /F1 10 Tf 72 660 Td (next line) Tj ET",
             c.size, 125.35 + c.gap, 672 - c.drop, 125.35 + c.gap + 0.556 * c.size);
    ASSERT_NE(open(content), nullptr) << kvoErrorMessage();
    ASSERT_EQ(kvoPageAnalyse(page), 0) << kvoErrorMessage();
    ASSERT_NE(word("2"), nullptr);
    EXPECT_EQ(word("2")->script == WORD_SUBSCRIPT, c.subscript);
    PageLine* line = lineWith("Most held");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(utf8(line->text).find("H2O and salt") != std::string::npos, c.oneLine) << utf8(line->text);
    if (c.oneLine) EXPECT_EQ(lineWith("next line")->owner, line->owner);
    kvoPageFree(page);
    kvoDocFree(doc);
    page = nullptr;
    doc = nullptr;
  }
}

// A digit set in a font whose bounding box is four ems high (as mathematical fonts give) in
// the middle of a line: its word box is cut to a glyph's usual extent about the baseline, so
// the digit stays in its line and the line under it is not drawn into it.
TEST_F(AnalyseTest, DigitOfATallFontStaysInItsLine) {
  const std::string tall =
      "/F2 << /Type /Font /Subtype /Type1 /BaseFont /TallMath /FirstChar 48 /LastChar 57 "
      "/Widths [500 500 500 500 500 500 500 500 500 500] /FontDescriptor << /Type /FontDescriptor "
      "/FontName /TallMath /Flags 4 /FontBBox [-500 -1500 1500 2500] /ItalicAngle 0 /Ascent 2500 "
      "/Descent -1500 /CapHeight 700 /StemV 80 >> >>";
  // "set it to a value of" is 88.95 points wide in 10-point Helvetica
  const char content[] =
      "BT /F1 10 Tf 72 672 Td (set it to a value of) Tj ET BT /F2 10 Tf 163.73 672 Td (5) Tj ET "
      "BT /F1 10 Tf 171.51 672 Td (means that words) Tj ET "
      "BT /F1 10 Tf 72 660 Td (of six letters and more) Tj 0 -12 Td (are hyphenated here) Tj ET";
  ASSERT_NE(open(content, 1, "", "", tall), nullptr) << kvoErrorMessage();
  ASSERT_EQ(kvoPageAnalyse(page), 0) << kvoErrorMessage();
  PageWord* five = word("5");
  ASSERT_NE(five, nullptr);
  EXPECT_NEAR(five->box.bottom, 669, 0.1);
  EXPECT_NEAR(five->box.top, 682, 0.1);
  PageLine* line = lineWith("value of");
  ASSERT_NE(line, nullptr);
  EXPECT_NE(utf8(line->text).find("value of 5 means that"), std::string::npos) << utf8(line->text);
  ASSERT_NE(lineWith("six letters"), nullptr);
  EXPECT_EQ(lineWith("six letters")->owner, line->owner);
  EXPECT_EQ(line->next, lineWith("six letters"));
}

// The ground-truth page: two columns under a heading, a footnote at the foot of the left one.
// The left column goes on in the right one; the note is read after both, not as the left
// column's continuation; "H" + "2" lowered half a line + "O" stays one line of its paragraph.
TEST_F(AnalyseTest, ColumnsChainPastAFootnote) {
  doc = kvoDocOpen(runway, (std::string(TARVO_SOURCE_DIR) + "/tests/runway2/data/analysis/ground.pdf").c_str(), 0);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  kvoDocSetFlags(doc, 0x740431, 7);
  page = kvoDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(kvoPageAnalyse(page), 0) << kvoErrorMessage();
  auto galleyWith = [&](const std::string& text) -> DItemGalley* {
    GalleyInfo* info = page->galleyInfo;
    for (int32_t i = 0; info && i < info->galleyCount; i++)
      for (int32_t p = 0; p < info->galleys[i]->paraCount; p++)
        for (PageLine* l = info->galleys[i]->paras[p]; l; l = l->next)
          if (utf8(l->text).find(text) != std::string::npos) return info->galleys[i];
    return nullptr;
  };
  DItemGalley* left = galleyWith("The harbour board met");
  DItemGalley* right = galleyWith("would warn the ferries");
  DItemGalley* note = galleyWith("The logs are kept");
  ASSERT_TRUE(left && right && note);
  EXPECT_NE(left, note);
  EXPECT_EQ(left->nextInChain, right);
  EXPECT_EQ(note->prevInChain, nullptr);
  EXPECT_TRUE(note->paras[0]->flags & LINE_FOOTNOTE);
  EXPECT_EQ(galleyWith("Salt water samples"), left);
  ASSERT_NE(lineWith("than H2O and common salt"), nullptr);
  EXPECT_EQ(word("2")->script, WORD_SUBSCRIPT);
}

// A one-number block standing just left of and above a paragraph's first line is its footnote
// mark only when set smaller than that line: a font chart's row label "7" in the size of the
// column heads a line under it (their boxes touch) stays a line of its own, while a 7-point "7"
// raised before a 10-point note opens the note.
TEST_F(AnalyseTest, RowLabelOverTheLineBelowIsNoFootnoteMark) {
  struct Case {
    const char* name;
    float size;  // of the "7"
    float y;     // its baseline; the line below stands on 700
    bool mark;
  };
  const Case cases[] = {{"row label, same size, a line up", 10, 711, false}, {"smaller, raised", 7, 704, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char content[512];
    snprintf(content, sizeof(content),
             "BT /F1 %.2f Tf 72 %.2f Td (7) Tj ET BT /F1 10 Tf 300 711 Td (z) Tj 120 0 Td (7) Tj ET "
             "BT /F1 10 Tf 90 700 Td (0) Tj 20 0 Td (1) Tj 20 0 Td (2) Tj 20 0 Td (3) Tj 20 0 Td (4) Tj ET",
             c.size, c.y);
    ASSERT_NE(open(content), nullptr) << kvoErrorMessage();
    ASSERT_EQ(kvoPageAnalyse(page), 0) << kvoErrorMessage();
    PageLine* heads = lineWith("0 1 2 3 4");
    ASSERT_NE(heads, nullptr);
    EXPECT_EQ(utf8(heads->text).rfind("7", 0) == 0, c.mark) << utf8(heads->text);
    EXPECT_EQ((heads->flags & LINE_FOOTNOTE) != 0, c.mark);
    kvoPageFree(page);
    kvoDocFree(doc);
    page = nullptr;
    doc = nullptr;
  }
}

// A letter a little larger than the body text, drawn after a tiny label over it (a table's
// figure over a formula's last "f"), is no drop capital of the label: it stays out of the
// label's line, which keeps its own text.
TEST_F(AnalyseTest, LetterBesideATinyLabelIsNoDropCapital) {
  const char content[] =
      "BT /F1 10 Tf 72 700 Td (Body text of the page in its own size) Tj 0 -12 Td (goes on for a line or two) Tj "
      "0 -12 Td (and ends here before the table) Tj ET "
      "BT /F1 12 Tf 72 600 Td (lu) Tj ET BT /F1 4 Tf 83 610 Td (0.872) Tj ET BT /F1 12 Tf 82.3 600 Td (f) Tj ET";
  ASSERT_NE(open(content), nullptr) << kvoErrorMessage();
  ASSERT_EQ(kvoPageAnalyse(page), 0) << kvoErrorMessage();
  PageLine* label = lineWith("0.872");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(utf8(label->text), "0.872");
  EXPECT_FALSE(label->flags & LINE_DROP_CAP);
}

// A 24-point drop capital and the word beside it read as one word when the body text stands
// close to the capital (3.4 points: "L" + "orem"); a one-letter word set a word space further
// off (6 points: "A" + "orem") keeps its space. The same whether the capital is drawn before its
// paragraph (joined while words are placed) or after it (attached once the galleys are made).
TEST_F(AnalyseTest, DropCapitalReadsWithItsWordUnlessSetApart) {
  struct Case {
    const char* capital;
    float bodyX;  // Helvetica 24 pt: "L" ends at 85.34, "A" at 88.01
    bool capitalFirst;
    const char* expected;
  };
  const Case cases[] = {
      {"L", 88.7f, true, "Lorem ipsum"},
      {"A", 94.0f, true, "A orem ipsum"},
      {"L", 88.7f, false, "Lorem ipsum"},
      {"A", 94.0f, false, "A orem ipsum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.capital) + (c.capitalFirst ? " drawn first" : " drawn last"));
    std::string capital = std::string("BT /F1 24 Tf 72 500 Td (") + c.capital + ") Tj ET ";
    char body[400];
    snprintf(body, sizeof(body),
             "BT /F1 10 Tf %.2f 512 Td (orem ipsum dolor sit amet consectetur) Tj 0 -12 Td (adipiscing elit sed do "
             "eiusmod) Tj 0 -12 Td (incididunt ut labore et dolore) Tj %.2f -12 Td (aliqua ut enim ad minim veniam) Tj ET ",
             c.bodyX, 72 - c.bodyX);
    std::string content = c.capitalFirst ? capital + body : body + capital;
    kvoPageFree(page);
    page = nullptr;
    kvoDocFree(doc);
    ASSERT_NE(open(content), nullptr) << kvoErrorMessage();
    ASSERT_EQ(kvoPageAnalyse(page), 0) << kvoErrorMessage();
    PageLine* line = lineWith("orem ipsum");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->flags & LINE_DROP_CAP);
    EXPECT_EQ(utf8(line->text).rfind(c.expected, 0), 0u) << utf8(line->text);
  }
}

// Lines of a page turned a quarter (its text runs up the view), and lines drawn at 90 degrees
// on an upright page: each line stays a line of its own and the lines read in order.
TEST_F(AnalyseTest, TurnedTextKeepsItsLinesApart) {
  const std::string body = "(red rectangle at media) Tj 0 -15 Td (green at crop) Tj 0 -15 Td (blue at bleed) Tj ET";
  const struct {
    const char* pageExtra;
    std::string content;
  } cases[] = {
      {" /Rotate 270", "BT /F1 12 Tf 144 380 Td " + body},
      {"", "BT /F1 12 Tf 0 1 -1 0 300 144 Tm " + body},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pageExtra);
    kvoPageFree(page);
    page = nullptr;
    kvoDocFree(doc);
    ASSERT_NE(open(c.content, 1, "", c.pageExtra), nullptr) << kvoErrorMessage();
    ASSERT_EQ(kvoPageAnalyse(page), 0) << kvoErrorMessage();
    std::vector<std::string> texts;
    for (const auto& [block, text] : lines()) texts.push_back(text);
    EXPECT_EQ(texts, (std::vector<std::string>{"red rectangle at media", "green at crop", "blue at bleed"}));
  }
}

TEST_F(AnalyseTest, RulingLinesKeepColumnsApartAndFramesDoNot) {
  const std::string content =
      "1 w 150 750 m 150 600 l S BT /F1 12 Tf 72 650 Td (Left side) Tj ET BT /F1 12 Tf 160 650 Td (Right) Tj ET "
      "390 500 m 510 500 l S 510 500 m 510 400 l S 510 400 m 390 400 l S 390 400 m 390 500 l S "
      "BT /F1 12 Tf 400 450 Td (In) Tj ET BT /F1 12 Tf 460 450 Td (frame) Tj ET";
  ASSERT_NE(open(content, 7), nullptr);
  ASSERT_EQ(kvoPageAnalyse(page), 0);
  int rules = 0;
  for (PageRule* r = page->rules; r; r = r->next) rules++;
  EXPECT_EQ(rules, 1);  // the four strokes of the frame meet at their ends and go
  EXPECT_NE(lineWith("Left side"), lineWith("Right"));
  EXPECT_NE(lineWith("In frame"), nullptr);
  // without ruling lines collected the column joins the line
  kvoPageResetAnalysis(page, 1);
  doc->optionByte = 1;
  ASSERT_EQ(kvoPageAnalyse(page), 0);
  EXPECT_EQ(page->rules, nullptr);
  EXPECT_NE(lineWith("Left side Right"), nullptr);
}

// Separator segments of table detection (page buffer of float pairs) part words like ruling
// lines; a dotted leader runs across one and removes it; a list number cut off its item by one
// is repaired: the separator goes, the number stays apart and a rescan is asked for.
TEST_F(AnalyseTest, PageSeparatorsPartWordsUntilRemoved) {
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (Heading line above all) Tj ET "
      "BT /F1 12 Tf 72 650 Td (Left side) Tj ET BT /F1 12 Tf 160 650 Td (Right) Tj ET "
      "BT /F1 12 Tf 72 600 Td (Contents .....) Tj ET BT /F1 12 Tf 160 600 Td (12) Tj ET "
      "BT /F1 12 Tf 72 550 Td (1.) Tj ET BT /F1 12 Tf 160 550 Td (First ) Tj 30 0 Td (item ) Tj 30 0 Td (here) Tj ET "
      "BT /F1 12 Tf 72 450 Td (A closing paragraph below everything) Tj ET";
  ASSERT_NE(open(content), nullptr);
  IPPage* ip = page->ippage;
  ASSERT_NE(ip, nullptr);
  ip->buffers[IP_PAGE_SEPARATOR_BUFFER] = kvoBufferCreateX();
  const float seps[] = {150, 660, 150, 640, 150, 610, 150, 590, 150, 560, 150, 540};
  ASSERT_EQ(kvoBufferAppend(ip->buffers[IP_PAGE_SEPARATOR_BUFFER], seps, sizeof(seps)), 0);
  int fromPage = 0;
  EXPECT_TRUE(rulesBetween(page, KVOPoint{100, 650}, KVOPoint{170, 650}, &fromPage));
  EXPECT_EQ(fromPage, 1);
  EXPECT_FALSE(rulesBetween(page, KVOPoint{100, 500}, KVOPoint{170, 500}, &fromPage));

  ASSERT_EQ(kvoPageAnalyse(page), 0) << kvoErrorMessage();
  EXPECT_EQ(lineWith("Left side Right"), nullptr);
  EXPECT_NE(lineWith("Right"), nullptr);
  // the leader joins its page number and takes the separator away
  EXPECT_NE(lineWith("Contents ..... 12"), nullptr);
  int32_t n = 0;
  const float* pts = ipPageGetTableLines(ip, &n);
  ASSERT_EQ(n, 6);
  EXPECT_FLOAT_EQ(pts[0], 150);
  EXPECT_FLOAT_EQ(pts[4], -1000000.0f);
  EXPECT_FLOAT_EQ(pts[6], -1000000.0f);
  EXPECT_FLOAT_EQ(pts[8], 150);

  page->rescan = 0;
  EXPECT_EQ(pageFixBrokenLists(page), 1);
  EXPECT_EQ(page->rescan, 1);
  EXPECT_FLOAT_EQ(pts[8], -1000000.0f);
  ASSERT_NE(word("1."), nullptr);
  EXPECT_TRUE(ipTextHasLayoutMark(word("1.")->text));
  EXPECT_EQ(pageFixBrokenLists(page), 0);  // nothing left to repair
}

TEST_F(AnalyseTest, WordsGapsDuplicatesAndOffPageText) {
  // a wide kerning gap inside one shown string, an overprinted copy, a word off the page
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (Twice) Tj ET BT /F1 12 Tf 72.5 700 Td (Twice) Tj ET "
      "BT /F1 12 Tf 72 650 Td [(Ga) -250 (p)] TJ ET BT /F1 12 Tf 900 650 Td (Gone) Tj ET";
  ASSERT_NE(open(content), nullptr);
  ASSERT_EQ(kvoPageAnalyse(page), 0);
  int twice = 0;
  for (int32_t i = 0; i < page->wordCount; i++) twice += utf8(page->words[i].chars) == "Twice";
  EXPECT_EQ(twice, 1);
  EXPECT_EQ(word("Gone"), nullptr);
  EXPECT_NE(lineWith("Ga p"), nullptr);
  // without duplicate removal both copies stay
  kvoPageResetAnalysis(page, 1);
  doc->flags1 &= ~0x400u;
  ASSERT_EQ(kvoPageAnalyse(page), 0);
  twice = 0;
  for (int32_t i = 0; i < page->wordCount; i++) twice += utf8(page->words[i].chars) == "Twice";
  EXPECT_EQ(twice, 2);
}

TEST_F(AnalyseTest, EmptyPageAndReuseOfAnAnalysis) {
  ASSERT_NE(open("0 0 m 10 10 l S"), nullptr);
  ASSERT_EQ(kvoPageAnalyse(page), 0);
  EXPECT_TRUE(kvoPageIsAnalysed(page));
  EXPECT_EQ(page->galleyInfo->galleyCount, 0);
  EXPECT_EQ(page->blocks, nullptr);
  kvoPageFree(page);
  kvoDocFree(doc);
  doc = nullptr;
  page = nullptr;
  ASSERT_NE(open(kScripts), nullptr);
  ASSERT_EQ(kvoPageAnalyse(page), 0);
  ASSERT_GT(page->galleyInfo->galleyCount, 0);
  DItemGalley* first = page->galleyInfo->galleys[0];
  first->visited = 1;
  ASSERT_EQ(kvoPageAnalyse(page), 0);
  // the same records; only the visited marks were cleared
  EXPECT_EQ(page->galleyInfo->galleys[0], first);
  EXPECT_EQ(first->visited, 0);
}

TEST_F(AnalyseTest, FailedStatisticsPreScanReturnsItsCode) {
  ASSERT_NE(open(kScripts), nullptr);
  // a cancelled progress record makes the statistics pre-scan of the page fail
  ProgBar* progress = kvoProgressCreate(100);
  ASSERT_NE(progress, nullptr);
  runwaySetProgress(runway, progress);
  kvoProgressCancel(progress);
  EXPECT_EQ(kvoPageAnalyse(page), KVO_ERR_CANCEL);
  EXPECT_FALSE(kvoPageIsAnalysed(page));
  EXPECT_EQ(page->blocks, nullptr);
  runwaySetProgress(runway, nullptr);
  kvoProgressFree(progress);
  // once the pre-scan can run, the page is analysed
  EXPECT_EQ(kvoPageAnalyse(page), 0);
  EXPECT_TRUE(kvoPageIsAnalysed(page));
}

TEST_F(AnalyseTest, BlocksSplitWhereLinesStandApart) {
  ASSERT_NE(open("BT /F1 10 Tf 72 700 Td (a) Tj ET"), nullptr);
  ASSERT_EQ(kvoPageAnalyse(page), 0);
  // synthetic words of 100 units, lines 12 apart, the second shifted sideways
  for (float shift : {40.0f, 50.0f}) {
    kvoPageResetAnalysis(page, 0);
    PageWord words[2] = {};
    ichar text[] = u"word";
    for (int i = 0; i < 2; i++) {
      float left = 72 + (i ? 100 + shift : 0), bottom = 700 - 12.0f * i;
      words[i].chars = text;
      words[i].fontSize = 10;
      words[i].box = {bottom + 10, left, bottom, left + 100};
      words[i].quad = {{{left, bottom}, {left, bottom + 10}, {left + 100, bottom + 10}, {left + 100, bottom}}};
      ASSERT_NE(createNewLine(page, &words[i]), nullptr);
    }
    blockSplitApart(page);
    ASSERT_EQ(blockEnd(page), 0);
    EXPECT_EQ(page->blockCount, shift > 44 ? 2 : 1) << shift;
    if (shift > 44) EXPECT_TRUE(page->blocks->firstLine->flags & LINE_SPLIT);
    analysisFreeRecords(page);
  }
}

// A last line that draws nothing is dropped whole (its word arrays with it: the leak checker
// catches a line record freed without them).
TEST_F(AnalyseTest, BlankLastLineIsDroppedWhole) {
  ASSERT_NE(open("BT /F1 10 Tf 72 700 Td (a) Tj ET"), nullptr);
  ASSERT_EQ(kvoPageAnalyse(page), 0);
  kvoPageResetAnalysis(page, 0);
  PageWord words[2] = {};
  ichar text[] = u"word", blank[] = u" ";
  for (int i = 0; i < 2; i++) {
    float bottom = 700 - 12.0f * i;
    words[i].chars = i ? blank : text;
    words[i].fontSize = 10;
    words[i].box = {bottom + 10, 72, bottom, 172};
    words[i].quad = {{{72, bottom}, {72, bottom + 10}, {172, bottom + 10}, {172, bottom}}};
    ASSERT_NE(createNewLine(page, &words[i]), nullptr);
  }
  PageLine* first = page->firstLine;
  blockSplitApart(page);
  EXPECT_EQ(page->lastLine, first);
  EXPECT_EQ(first->next, nullptr);
  ASSERT_EQ(blockEnd(page), 0);
  analysisFreeRecords(page);
}

// A word processor's page in subset fonts, whose glyph codes start at 1: the last line of every
// paragraph of several lines stays in its block (codes of 32 or less are not spaces there).
TEST_F(AnalyseTest, LastLinesOfSubsetFontParagraphsStay) {
  doc = kvoDocOpen(runway, (std::string(TARVO_SOURCE_DIR) + "/tests/ipd/data/text/paragraphs.pdf").c_str(), 0);
  ASSERT_NE(doc, nullptr);
  page = kvoDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(kvoPageAnalyse(page), 0);
  std::vector<std::pair<int, std::string>> all = lines();
  int ends = 0;
  for (const auto& [block, text] : all) ends += text.find("alone.") != std::string::npos;
  EXPECT_EQ(ends, 7);  // seven paragraphs, each ending "... from the text alone."
  EXPECT_EQ(all.size(), 25u);
}

// A centred 24-point title over body lines: its line is set in a heading font, its galley becomes a
// headline, and with the heading-tree flag the analysis files it as a synthetic bookmark.
TEST_F(AnalyseTest, HeadingFontsMakeHeadlinesAndBookmarks) {
  const std::string body =
      "BT /F1 24 Tf 230 720 Td (Annual Report) Tj ET "
      "BT /F1 10 Tf 72 680 Td (The year brought steady growth in every region we serve today.) Tj "
      "0 -12 Td (Sales rose while costs stayed level through the second half of the year.) Tj "
      "0 -12 Td (We thank our staff and partners for their work over these twelve months.) Tj "
      "0 -12 Td (The board proposes a dividend in line with the policy set last spring.) Tj ET";
  for (bool tree : {false, true}) {
    kvoPageFree(page);
    kvoDocFree(doc);
    page = nullptr;
    ASSERT_NE(open(body), nullptr);
    if (tree) doc->flags1 |= ANALYSE_HEADING_TREE;
    ASSERT_EQ(kvoPageAnalyse(page), 0);
    PageLine* title = lineWith("Annual Report");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->flags & LINE_HEADING_FONT);
    PageLine* plain = lineWith("steady growth");
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->flags & LINE_HEADING_FONT);
    int32_t headline = entityFindId(runway, "Headline"), headlines = 0;
    for (int32_t i = 0; i < page->galleyInfo->galleyCount; i++)
      if (page->galleyInfo->galleys[i]->head.entity == headline) headlines++;
    EXPECT_EQ(headlines, 1);
    EXPECT_EQ(kvoDocCountSyntheticBookmarks(doc), tree ? 1 : 0);
  }
}

// The page text reads a superscript set against its letter and an accent drawn over a letter
// with that letter ("x" with a raised "2" as x2, a tilde drawn before the H after it as H with a
// combining tilde); a page number drawn after a header whose logo lowers a letter stays out of
// the header line (it is level with the header's first word, not a footnote mark before it).
TEST_F(AnalyseTest, PageTextReadsScriptsAndAccentsWithTheirLetters) {
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (area x) Tj ET BT /F1 8 Tf 105.9 705 Td (2) Tj ET "
      "BT /F1 12 Tf 173 702 Td (\\304) Tj ET BT /F1 12 Tf 172 700 Td (H) Tj ET "
      "BT /F1 10 Tf 100 100 Td (The T) Tj ET BT /F1 10 Tf 126 97.8 Td (E) Tj ET "
      "BT /F1 10 Tf 132.5 100 Td (X manual) Tj ET BT /F1 10 Tf 72 100 Td (208) Tj ET";
  ASSERT_NE(open(content), nullptr) << kvoErrorMessage();
  istr text = kvoPageGetText(page);
  ASSERT_NE(text, nullptr);
  std::u16string got(reinterpret_cast<const char16_t*>(text));
  free(text);
  EXPECT_NE(got.find(u"area x2"), std::u16string::npos);
  EXPECT_NE(got.find(u"H\u0303"), std::u16string::npos);
  EXPECT_EQ(got.find(u"\u02DC"), std::u16string::npos);
  ASSERT_EQ(kvoPageAnalyse(page), 0) << kvoErrorMessage();
  PageLine* header = lineWith("The T");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(utf8(header->text).rfind("The", 0), 0u) << utf8(header->text);
  ASSERT_NE(word("208"), nullptr);
  EXPECT_NE(word("208")->script, WORD_SUPERSCRIPT);
}

// Gaps and baselines in the page text: a gap of an italic correction (0.14 em) goes on the word,
// a word space (0.25 em) parts it; glyphs stacked half a size apart or more are lines of their own
// though their boxes overlap; an accent that ends a word and stands over the next word's first
// letter reads as that letter's combining mark; words on a turned baseline are measured along and
// across it (their bounding boxes overlap).
TEST_F(AnalyseTest, PageTextGapsBaselinesAndTrailingAccents) {
  const std::string content =
      "BT /F1 10 Tf 72 700 Td (F) Tj ET BT /F1 10 Tf 79.51 700 Td (\(x\)) Tj ET "
      "BT /F1 10 Tf 72 650 Td (G) Tj ET BT /F1 10 Tf 82.28 650 Td (y) Tj ET "
      "BT /F1 10 Tf 300 600 Td (p) Tj ET BT /F1 10 Tf 300 594.5 Td (q) Tj ET "
      "BT /F1 10 Tf 72 550 Td (H\\301) Tj ET BT /F1 10 Tf 79.5 550 Td (an here) Tj ET "
      // kerned back 0.06 em: one word; set back 0.7 em over the word before: a label drawn over it
      "BT /F1 10 Tf 72 500 Td (T) Tj ET BT /F1 10 Tf 77.51 500 Td (ext) Tj ET "
      "BT /F1 10 Tf 72 450 Td (88') Tj ET BT /F1 10 Tf 78 450.5 Td (8'') Tj ET "
      // turned 45 degrees: "turn" and "ed" 0.05 em apart, "words" 0.25 em on, "next" a line above
      "BT /F1 10 Tf 0.7071 0.7071 -0.7071 0.7071 300 300 Tm (turn) Tj ET "
      "BT /F1 10 Tf 0.7071 0.7071 -0.7071 0.7071 312.537 312.537 Tm (ed) Tj ET "
      "BT /F1 10 Tf 0.7071 0.7071 -0.7071 0.7071 322.168 322.168 Tm (words) Tj ET "
      "BT /F1 10 Tf 0.7071 0.7071 -0.7071 0.7071 291.515 308.485 Tm (next) Tj ET";
  ASSERT_NE(open(content), nullptr) << kvoErrorMessage();
  istr text = kvoPageGetText(page);
  ASSERT_NE(text, nullptr);
  std::u16string got(reinterpret_cast<const char16_t*>(text));
  free(text);
  std::string shown = utf8(reinterpret_cast<const ichar*>(got.c_str()));
  EXPECT_NE(got.find(u"F(x)"), std::u16string::npos) << shown;
  EXPECT_NE(got.find(u"G y"), std::u16string::npos) << shown;
  EXPECT_NE(got.find(u"p\nq"), std::u16string::npos) << shown;
  EXPECT_NE(got.find(u"Ha\u0300n here"), std::u16string::npos) << shown;
  EXPECT_NE(got.find(u"Text"), std::u16string::npos) << shown;
  EXPECT_NE(got.find(u"88\u2019 8\u2019\u2019"), std::u16string::npos) << shown;
  EXPECT_NE(got.find(u"turned words\nnext"), std::u16string::npos) << shown;
}

TEST(ListMarkers, KindsAndLeaders) {
  KVODoc doc{};
  doc.flags2 = 1;
  struct Case {
    const char16_t* text;
    int kind;
  } cases[] = {{u"iv.", 8}, {u"(b)", 4}, {u"12.", 2}, {u"- Item", 2}, {u"e.g.", 0}, {u"\u2022", 1},
               {u"7 Apples", 2}, {u"100.", 0}, {u"word", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(listMarkerKind(&doc, reinterpret_cast<const ichar*>(c.text), nullptr), c.kind)
        << std::string(c.text, c.text + 6).c_str();
  doc.flags2 = 0;
  EXPECT_EQ(listMarkerKind(&doc, reinterpret_cast<const ichar*>(u"12."), nullptr), 0);
  EXPECT_TRUE(textIsDottedLeader(reinterpret_cast<const ichar*>(u"Title . . . . . 12")));
  EXPECT_FALSE(textIsDottedLeader(reinterpret_cast<const ichar*>(u"a.b.c.d.e.f")));
  EXPECT_TRUE(istrEndsSentence(reinterpret_cast<const ichar*>(u"It ends. ")));
  EXPECT_FALSE(istrEndsSentence(reinterpret_cast<const ichar*>(u"goes on,")));
  EXPECT_TRUE(lineEndsWithHyphen(reinterpret_cast<const ichar*>(u"inter-\uE000"), nullptr));
  EXPECT_FALSE(lineEndsWithHyphen(reinterpret_cast<const ichar*>(u"inter"), nullptr));
}

// A manual's page in one column (the build manual of the TeX packages, page 60): running head and
// folio, the indented end of a definition carried over from the page before, a margin label with its
// indented definition, then a heading and full-width body. Reading order goes down the page: the
// running head must not chain to the label past the carried-over text (it was read last).
// Numbered code lines set in a smaller face (a small line number before each line, taken for a
// footnote number) under a paragraph go on from it; they are no footnote at the foot of a column,
// since more text follows below them.
TEST_F(AnalyseTest, NumberedCodeUnderAParagraphIsNoFootnote) {
  const char* manual = "/usr/share/doc/texlive-doc/latex/mflogo/mflogo.pdf";
  FILE* probe = fopen(manual, "rb");
  if (!probe) GTEST_SKIP() << "texlive-base's manuals are not installed";
  fclose(probe);
  doc = kvoDocOpen(runway, manual, 0);
  ASSERT_NE(doc, nullptr);
  page = kvoDocGetPage(doc, 3);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(kvoPageAnalyse(page), 0) << kvoErrorMessage();
  GalleyInfo* info = page->galleyInfo;
  ASSERT_NE(info, nullptr);
  std::vector<std::string> order;  // the lines, chain after chain
  for (int32_t c = 0; c < info->chainCount; c++)
    for (DItemGalley* g = info->chains[c]; g; g = g->nextInChain) {
      for (int32_t p = 0; p < g->paraCount; p++)
        for (PageLine* l = g->paras[p]; l; l = l->next) order.push_back(utf8(l->text));
      if (g->nextInChain == info->chains[c]) break;
    }
  auto at = [&](const char* start) {
    for (size_t i = 0; i < order.size(); i++)
      if (order[i].rfind(start, 0) == 0) return static_cast<int>(i);
    return -1;
  };
  ASSERT_GE(at("In the de"), 0);
  ASSERT_GE(at("31h"), 0);
  EXPECT_LT(at("In the de"), at("31h"));
  EXPECT_LT(at("31h"), at("Finally, we de"));
}

// Borderless tables of texlive-base's manuals (skipped when they are not installed), read as
// page text. luatex p39: a row whose right cell runs to two lines, then a row read as one
// line with its cells, then the text under the table; "5" of a mathematical font in a line of
// text. dvipdfmx p20: operand, operator and description rows, the first two rows' cells
// standing apart, then the caption.
TEST_F(AnalyseTest, BorderlessTableRowsReadInOrder) {
  struct Case {
    const char* manual;
    int32_t page;
    std::vector<std::u16string> order;
  };
  const Case cases[] = {
      {"/usr/share/doc/texlive-doc/luatex/base/luatex.pdf", 38,
       {u"include the saved box object", u"include the saved image object", u"the index of the last saved box",
        u"2.9.5", u"value of 5 means"}},
      {"/usr/share/doc/texlive-doc/dvipdfmx/dvipdfmx.pdf", 19,
       {u"Operands", u"m Begin", u"l Append", u"c Append", u"Table 3.3"}}};
  for (const Case& c : cases) {
    FILE* probe = fopen(c.manual, "rb");
    if (!probe) GTEST_SKIP() << "texlive-base's manuals are not installed";
    fclose(probe);
  }
  KVOStyle* style = kvoStyleCreate(runway);  // the plain text style of the text export
  OutputMap* map = kvoOutputMapCreate();
  ASSERT_NE(style, nullptr);
  ASSERT_NE(map, nullptr);
  kvoStyleSetOutputMap(style, map);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manual);
    doc = kvoDocOpen(runway, c.manual, 0);
    ASSERT_NE(doc, nullptr);
    kvoDocSetFlags(doc, 0x740401, 7);
    page = kvoDocGetPage(doc, c.page);
    ASSERT_NE(page, nullptr);
    int32_t units = 0;
    istr text = kvoPageOutputText(page, style, &units);
    ASSERT_NE(text, nullptr) << kvoErrorMessage();
    std::u16string got(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(units));
    free(text);
    size_t at = 0;
    for (const std::u16string& piece : c.order) {
      size_t found = got.find(piece);
      ASSERT_NE(found, std::u16string::npos) << std::string(piece.begin(), piece.end());
      EXPECT_GE(found, at) << std::string(piece.begin(), piece.end());  // each piece once on its page
      at = found;
    }
    kvoPageFree(page);
    kvoDocFree(doc);
    page = nullptr;
    doc = nullptr;
  }
  kvoStyleFree(style);
  kvoOutputMapFree(map);
}

TEST_F(AnalyseTest, IndentedContinuationAtThePageTopIsReadFirst) {
  const char* manual = "/usr/share/doc/texlive-doc/texlive/tlbuild/tlbuild.pdf";
  FILE* probe = fopen(manual, "rb");
  if (!probe) GTEST_SKIP() << "texlive-base's manuals are not installed";
  fclose(probe);
  doc = kvoDocOpen(runway, manual, 0);
  ASSERT_NE(doc, nullptr);
  doc->flags1 = 0x740401;
  doc->flags2 = 7;
  page = kvoDocGetPage(doc, 59);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(kvoPageAnalyse(page), 0) << kvoErrorMessage();
  GalleyInfo* info = page->galleyInfo;
  ASSERT_NE(info, nullptr);
  std::vector<std::string> order;  // the lines, chain after chain
  for (int32_t c = 0; c < info->chainCount; c++)
    for (DItemGalley* g = info->chains[c]; g; g = g->nextInChain) {
      for (int32_t p = 0; p < g->paraCount; p++)
        for (PageLine* l = g->paras[p]; l; l = l->next) order.push_back(utf8(l->text));
      if (g->nextInChain == info->chains[c]) break;
    }
  auto at = [&](const char* start) {
    for (size_t i = 0; i < order.size(); i++)
      if (order[i].rfind(start, 0) == 0) return static_cast<int>(i);
    return -1;
  };
  ASSERT_GE(at("localrev"), 0);
  EXPECT_LT(at("localrev"), at("At this writing"));
  EXPECT_LT(at("At this writing"), at("In case --json"));
  EXPECT_LT(at("In case --json"), at("B.6.11"));
  EXPECT_LT(at("B.6.11"), at("B.6.12"));
}

TEST(ClassXref, SameTripleOnce) {
  KVODoc doc{};
  EXPECT_EQ(classXrefFind(&doc, 1, 0xFF0000, 1), -1);
  ASSERT_EQ(classXrefAdd(&doc, 1, 0xFF0000, 1), 0);
  ASSERT_EQ(classXrefAdd(&doc, 1, 0x00FF00, 1), 0);
  ASSERT_EQ(classXrefAdd(&doc, 1, 0xFF0000, 1), 0);
  EXPECT_EQ(doc.stats.genSetCount, 2);
  EXPECT_EQ(classXrefFind(&doc, 1, 0xFF0000, 1), 0);
  EXPECT_EQ(classXrefFind(&doc, 1, 0x00FF00, 1), 1);
  kvoBufferFree(doc.stats.genSet);
}

}  // namespace
