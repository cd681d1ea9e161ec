// The font, colour, RTF, page and position macros over a document whose statistics and macro
// cursor the test sets: sizes in units, families, colours in their formats, RTF tables with
// names that need escaping, page numbers, positions in units, and media changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "runway2/analyse.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoStyle.h"
#include "runway2/runway.h"
#include "runway2/stats.h"
#include "runway2/styleMacrosInfotable.h"
#include "support/testsupport.h"

namespace {

class MacroModules : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  Runway* r = nullptr;
  KVODoc* doc = nullptr;
  KVOStyle* style = nullptr;
  KVOPage* page = nullptr;
  std::vector<std::u16string> texts;

  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    r = runwayCreate(nullptr);
    ASSERT_NE(r, nullptr);
    doc = kvoDocOpen(r, (tarvotest::corpusDir() + "/qpdf/11-pages.pdf").c_str(), 0);
    ASSERT_NE(doc, nullptr);
    style = kvoStyleCreate(r);
    ASSERT_NE(style, nullptr);
    runwaySetCurrentDoc(r, doc);
    runwaySetCurrentStyle(r, style);
    page = kvoDocGetPage(doc, 2);
    ASSERT_NE(page, nullptr);
  }
  void TearDown() override {
    kvoPageFree(page);
    kvoStyleFree(style);
    kvoDocFree(doc);
    runwayFree(r);
    ipdTerminate();
  }
  void word(const char* name, float size, int n) {
    texts.emplace_back(static_cast<size_t>(n), u'x');
    PageWord w{};
    w.fontSize = size;
    w.chars = texts.back().data();
    statsAddWord(doc, &w, 0, name);
    doc->stats.needsSort = 1;
  }
  std::string expand(const std::string& text) {
    int32_t n = 0;
    kvoClearError();
    char* out = runwayExpandMacros(r, text.c_str(), &n);
    if (!out) return "error " + std::to_string(kvoErrorCode());
    std::string s(out);
    free(out);
    return s;
  }
};

TEST_F(MacroModules, FontSizesAndFamilies) {
  word("TimesNewRomanPS-BoldMT", 12, 500);
  word("Helvetica-Condensed", 20, 40);
  word("Helvetica-Condensed", 12.5f, 30);  // a condensed font at or below 16 points
  statsSort(doc);
  style->currentFont = 0;
  EXPECT_EQ(expand("[FONTSIZE]|[FONTSIZE rtf]|[FONTSIZE %]|[FONTSIZE html]|[FONTSIZE 1.5]"), "12|24|100|3|18.00");
  EXPECT_EQ(expand("[FONTBASESIZE rtf]|[FONTFAMILY]|[FONTNAME]|[FONTNAME index]"), "24|Times|TimesNewRomanPS-BoldMT|0");
  EXPECT_EQ(expand("[FONTFAMILY rtf]|[FONTFAMILY html]|[HTMLFONTFAMILY]"), "swiss|sans-serif|sans-serif");
  style->currentFont = 1;
  EXPECT_EQ(expand("[FONTSIZE adjust]|[FONTSIZE html]|[FONTSIZE adjust rtf]"), "14.00|5|28");
  style->currentFont = 2;
  EXPECT_EQ(expand("[FONTSIZE adjust]"), "12.50");
  EXPECT_EQ(expand("[FONTSIZE points]"), "error 12");
  EXPECT_EQ(expand("[FONTSIZE a b c]"), "error 7");
  EXPECT_EQ(expand("[FONTNAME other]"), "error 24");
  EXPECT_EQ(expand("[FONTFAMILY css]"), "error 12");
  style->currentFont = -1;
  EXPECT_EQ(expand("[FONTSIZE rtf]"), "error 25");
}

TEST_F(MacroModules, Colours) {
  style->currentColour = 0x00FF80;
  EXPECT_EQ(expand("[COLOR]|[COLOUR grn]|[COLOR grn dec]|[COLOR grn %]|[COLOR blu]|[COLOR red]"),
            "00ff80|ff|255|100|80|0");
  EXPECT_EQ(expand("[COLOR %]"), "error 12");
  EXPECT_EQ(expand("[COLOR red blu]"), "error 12");
  EXPECT_EQ(expand("[COLOR mauve]"), "error 24");
  EXPECT_EQ(expand("[COLOR red dec hex %]"), "error 7");
  uint32_t black = 0x000000, white = 0xFFFFFF, green = 0x00FF80;
  statsAddColour(doc, &black);
  statsAddColour(doc, &white);
  statsAddColour(doc, &green);
  EXPECT_EQ(expand("[COLORINDEX]|[COLOURINDEX 1]"), "2|3");
  EXPECT_EQ(expand("[RTFCOLORTABLE]"), "{\\colortbl;\\red0\\green0\\blue0;\\red230\\green230\\blue230;\\red0\\green255\\blue128;}\n");
}

// Font names go into the RTF table escaped: a name cannot close the group or start a control
// word, and characters beyond ASCII are \u escapes.
TEST_F(MacroModules, RtfFontTableEscapesNames) {
  statsAddFamily(doc, "TimesNewRoman,Bold", 2);
  statsAddFamily(doc, "Evil}{\\fonttbl", 0);
  statsAddFamily(doc, "Caf\xc3\xa9Mono", 1);
  EXPECT_EQ(expand("[RTFFONTTABLE]"),
            "{\\fonttbl\n"
            "{\\f0\\froman\\fcharset0 Times New Roman;}\n"
            "{\\f1\\fswiss\\fcharset0 Evil\\}\\{\\\\fonttbl;}\n"
            "{\\f2\\fmodern\\fcharset0 Caf\\u233?Mono;}\n"
            "}\n");
  EXPECT_EQ(expand("[RTFFONTTABLE 238]").substr(0, 41), "{\\fonttbl\n{\\f0\\froman\\fcharset238 Times N");
  EXPECT_EQ(expand("[RTFFONTTABLE x]"), "error 12");
}

TEST_F(MacroModules, PageNumbers) {
  EXPECT_EQ(expand("[PAGENUM]|[PAGENUM 1 2]|[PAGENUM 20]|[PAGENUM -5]|[PAGECOUNT]"), "0003|04|0011|0001|11");
  EXPECT_EQ(expand("[PAGENUM 1 2 3]"), "error 7");
  std::string oid = expand("[PAGEOID]");
  EXPECT_EQ(oid.size(), 19u) << oid;
  EXPECT_EQ(expand("[PAGEOID]"), oid);  // stored on first request
  kvoDocSetCurrentPage(doc, -1);
  EXPECT_EQ(expand("[PAGENUM]"), "error 25");
}

TEST_F(MacroModules, PositionsInUnits) {
  page->currentRect = KVORect{500, 360, 400, 432};  // top, left, bottom, right
  EXPECT_EQ(expand("[POSX tw]|[POSX]|[POSYR]|[WIDTH cm]|[WIDTH 0.5]|[HEIGHT mm]"), "7200|360.00|400.00|2.54|36.00|35.28");
  page->currentRect.left = 2000;
  page->currentRect.right = 2100;
  EXPECT_EQ(expand("[POSX tw]"), "31600");
  EXPECT_EQ(expand("[PAGEWIDTH]|[PAGEHEIGHT]|[PAGEHEIGHT in]|[PAGEWIDTH cm]"), "612.00|792.00|11.00|21.59");
  EXPECT_EQ(expand("[POSY]"), "292.00");
  EXPECT_EQ(expand("[POSX 0]"), "error 12");
}

TEST_F(MacroModules, MediaChange) {
  EXPECT_EQ(expand("[MEDIARESET][MEDIACHANGE new same]"), "");
  EXPECT_EQ(expand("[MEDIACHANGE new same]"), "same");
  KVOPage* other = kvoDocGetPage(doc, 3);  // the same size
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(expand("[MEDIACHANGE new same]"), "same");
  kvoPageFree(other);
  EXPECT_EQ(expand("[MEDIACHANGE]"), "error 10");
  EXPECT_EQ(expand("[MEDIACHANGE a b c]"), "error 7");
}

// Info tables: one line per row of a kind, the cursor pointing at each row in turn; the index
// and IGIS macros read the row; paragraph classes merge paragraphs written alike.
TEST_F(MacroModules, InfoTablesAndIndexMacros) {
  auto setTemplate = [this](int32_t kind, const char* text) {
    free(style->infoTemplates[kind]);
    style->infoTemplates[kind] = istrdupc(text);
  };
  word("Times-Roman", 10, 50);
  word("Helvetica", 14, 5);
  setTemplate(INFO_FONT, "f[IINDEX]=[FONTINDEX]");
  EXPECT_EQ(expand("[INFOTABLE FontDef]"), "f0=0\nf1=1\n");
  EXPECT_EQ(expand("[FONTINDEX]|[FONTINDEX 2]|[IINDEX 3]"), "-1|1|4");  // cursor cleared afterwards
  EXPECT_EQ(expand("[INFOTABLE]"), "error 24");
  EXPECT_EQ(expand("[INFOTABLE Tables]"), "error 24");
  EXPECT_EQ(expand("[INFOTABLE FontDef GalleyDef]"), "error 7");

  doc->stats.genSet = kvoBufferCreateX();
  GenSetEntry plain{0, nullptr, 0x1};
  GenSetEntry red{1, reinterpret_cast<void*>(static_cast<uintptr_t>(0xFF0000)), 0x2 | 0x20};
  kvoBufferAppend(doc->stats.genSet, &plain, sizeof plain);
  kvoBufferAppend(doc->stats.genSet, &red, sizeof red);
  doc->stats.genSetCount = 2;
  setTemplate(INFO_GENSET, "[GENSETINDEX]:[IGISBOLD b n][IGISBASECOL * c][IGISSUPSCR ^]");
  EXPECT_EQ(expand("[INFOTABLE GenSetDef]"), "0:b\n1:nc^\n");
  EXPECT_EQ(expand("[IGISBOLD b]"), "error 25");  // outside INFOTABLE

  // Page-level kinds over the analysed page: its galleys and paragraph classes.
  EXPECT_EQ(expand("[INFOTABLE GalleyDef]"), "");  // nothing analysed yet: no rows
  ASSERT_EQ(kvoPageAnalyse(page), 0);
  ASSERT_NE(page->galleyInfo, nullptr);
  ASSERT_GT(page->galleyInfo->galleyCount, 0);
  setTemplate(INFO_GALLEY, "g[GALLEYINDEX]/[GALLEYINDEX 1]");
  EXPECT_EQ(expand("[INFOTABLE GalleyDef]"), "g0/1\n");  // one galley; offsets up to the count
  EXPECT_EQ(expand("[GALLEYINDEX]"), "error 15");  // the cursor points at no galley
  setTemplate(INFO_PARA, "p");
  EXPECT_EQ(expand("[INFOTABLE ParaDef]"), "p\n");  // every paragraph written alike: one class
  int32_t n = 0;
  EXPECT_EQ(createParaStatList(page, &n), 0);
  EXPECT_GT(n, 0);
  for (const ParaStat* st = page->paraStats; st; st = st->next) EXPECT_EQ(st->classIndex, 0);
  page->currentPara = page->paraStats ? page->paraStats->para : nullptr;
  EXPECT_EQ(expand("[PARAINDEX]"), "0");
}

}  // namespace
