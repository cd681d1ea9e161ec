// Text output primitives and character markup over a real document: the nozzle stack, section
// output switched off, the expansion bound, markup nesting on style changes, font bands and
// WordMap replacements.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMemNozzle.h"
#include "global/kvoOutputMap.h"
#include "ipd/ipd.h"
#include "ipd/ipfont.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoStyle.h"
#include "runway2/markup.h"
#include "runway2/output.h"
#include "runway2/runway.h"
#include "runway2/stylexref.h"
#include "runway2/wordrun.h"
#include "support/testsupport.h"

namespace {

std::string utf8(const ichar* s) {
  std::string out;
  for (; s && *s; ++s) {
    char b[4];
    int n = iUTF8Encode(*s, b);
    out.append(b, static_cast<size_t>(n));
  }
  return out;
}

class Output : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  Runway* r = nullptr;
  KVODoc* doc = nullptr;
  KVOStyle* style = nullptr;
  OutputMap* map = nullptr;
  KVOPage* page = nullptr;
  nozzle* sink = nullptr;

  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    r = runwayCreate(nullptr);
    ASSERT_NE(r, nullptr);
    doc = kvoDocOpen(r, (tarvotest::corpusDir() + "/qpdf/11-pages.pdf").c_str(), 0);
    ASSERT_NE(doc, nullptr);
    style = kvoStyleCreate(r);
    map = kvoOutputMapCreate();
    ASSERT_TRUE(style && map);
    kvoStyleSetOutputMap(style, map);
    page = kvoDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    runwaySetCurrentDoc(r, doc);
    runwaySetCurrentStyle(r, style);
    sink = kvoMemNozzleCreate();
    ASSERT_EQ(runwayPushNozzle(r, sink), 0);
  }
  void TearDown() override {
    runwayPopAllNozzles(r);
    kvoPageFree(page);
    kvoStyleFree(style);
    kvoOutputMapFree(map);
    kvoDocFree(doc);
    runwayFree(r);
    ipdTerminate();
  }
  std::string written() {
    int32_t n = 0;
    ichar* t = kvoMemNozzleGetText(sink, &n);
    std::string s = utf8(t);
    free(t);
    return s;
  }
  void charMarkup(int32_t index, const char16_t* start, const char16_t* end, int32_t level) {
    ASSERT_EQ(kvoStyleSetMarkup(style, index, start, end, level), 0);
  }
  // The document's base, largest and smallest font sizes, with class spans on.
  void classSpansOver(float base, float largest, float smallest) {
    doc->stats.baseSize = base;
    doc->stats.largestSize = largest;
    doc->stats.smallestSize = smallest;
    uint32_t f1 = 0, f2 = 0;
    kvoDocGetFlags(doc, &f1, &f2);
    kvoDocSetFlags(doc, f1 | 0x4000, f2);
  }
};

// With no nozzle on the stack text is refused; nothing lands in a file of the current folder.
TEST_F(Output, EmptyNozzleStackFailsWithoutWritingAFile) {
  runwayPopAllNozzles(r);
  sink = nullptr;
  tarvotest::TempDir dir;
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  int rc = outputTextC(doc, style, "lost text");
  EXPECT_EQ(access("output.txt", F_OK), -1);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(rc, KVO_ERR_STACK_UNDERFLOW);
  EXPECT_STREQ(kvoErrorMessage(), "Nozzle stack");
  sink = kvoMemNozzleCreate();
  ASSERT_EQ(runwayPushNozzle(r, sink), 0);
}

TEST_F(Output, TextNeedsAnOutputMapAndExpandsMacros) {
  ASSERT_EQ(outputTextC(doc, style, "a[REPEAT 3 b]c\xE9"), 0);
  kvoStyleSetOutputMap(style, nullptr);
  EXPECT_EQ(outputTextC(doc, style, "x"), KVO_ERR_SYNTAX);
  EXPECT_STREQ(kvoErrorMessage(), "No output map set in style");
  kvoStyleSetOutputMap(style, map);
  EXPECT_EQ(written(), "abbbc\xC3\xA9");
}

TEST_F(Output, ExpansionPastTheBoundFails) {
  ichar* text = istrdupc("[REPEAT 9000000 a]");
  int32_t units = 0;
  EXPECT_EQ(outputExpandText(doc, map, text, &units), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_BUFFER_TOO_SMALL);
  EXPECT_NE(std::string(kvoErrorMessage()).find("bytes required"), std::string::npos);
  free(text);
}

// Text written through the style comes out as its expansion would, whether it holds no macro
// (written as it stands), a literal bracket, or a result too long for the first buffer; with a
// small first size, a plain text past it takes the retries and still comes out whole.
TEST_F(Output, WrittenTextIsItsExpansion) {
  const std::string plain4095(4095, 'p'), plain4096(4096, 'q');
  struct Case {
    int32_t minBuff;
    std::string text;
  } cases[] = {
      {4096, "</span>"},  {4096, plain4095},  {4096, plain4096},       {4096, "a[[b"},
      {4096, "[REPEAT 5000 r]"}, {8, "a longer plain text"}, {8, "x[REPEAT 20 y]z"},
  };
  for (const Case& c : cases) {
    runwaySetLimit(r, RUNWAY_LIMIT_MIN_BUFF_SIZE, c.minBuff);
    kvoMemNozzleReset(sink);
    ichar* text = istrdupc(c.text.c_str());
    int32_t units = 0;
    ichar* expected = outputExpandText(doc, map, text, &units);
    ASSERT_NE(expected, nullptr) << c.text;
    EXPECT_EQ(outputText(doc, style, text), 0) << c.text;
    EXPECT_EQ(written(), utf8(expected)) << c.text.substr(0, 40);
    free(expected);
    free(text);
  }
  runwaySetLimit(r, RUNWAY_LIMIT_MIN_BUFF_SIZE, 4096);
}

// Section output off: markup is not written but its macros run; a SECTION macro that switches
// output back on lets its own text through; a paragraph end becomes one space.
TEST_F(Output, SectionOutputOff) {
  kvoDocSetCurrentPage(doc, 0);
  ASSERT_EQ(kvoStyleSetSectionMarkup(r, style, KVO_SECTION_GALLEY, u"<g>", u"</g>"), 0);
  ASSERT_EQ(kvoStyleSetSectionMarkup(r, style, KVO_SECTION_PAGE, u"[SECTION on]<page>", u"</page>"), 0);
  kvoStyleSetOutputSwitch(style, 0);
  ASSERT_EQ(outputSectionMarkup(doc, style, KVO_SECTION_GALLEY, 1), 0);
  uint8_t open = 1;
  ASSERT_EQ(outputParaEnd(page, style, 255, &open), 0);
  EXPECT_EQ(open, 0);
  ASSERT_EQ(outputSectionMarkup(doc, style, KVO_SECTION_PAGE, 1), 0);
  EXPECT_EQ(style->sectionSwitch, 1);
  ASSERT_EQ(outputSectionMarkup(doc, style, KVO_SECTION_GALLEY, 0), 0);
  EXPECT_EQ(written(), " <page></g>");
}

// Markup opens and closes in nesting order: lower levels are outer.
TEST_F(Output, CharacterMarkupNests) {
  charMarkup(0, u"<b>", u"</b>", 5);   // bold
  charMarkup(1, u"<i>", u"</i>", 6);   // italic
  charMarkup(8, u"<c>", u"</c>", 1);   // colour
  charMarkup(9, u"{id}", u"{/id}", 2); // colour id
  struct Step {
    uint32_t bits, colour;
    const char* want;
  } steps[] = {
      {0x1, 0, "<b>"},
      {0x3, 0, "<i>"},                             // bold -> bold italic: italic only
      {0x0, 0, "</i></b>"},                        // italic closes before bold
      {0x1, 0xFF0000, "<c>{id}<b>"},               // colour outside bold
      {0x1, 0x00FF00, "</b>{/id}</c><c>{id}<b>"},  // a new colour inside bold reopens bold
      {0x1, 0, "</b>{/id}</c><b>"},                // black has no colour markup
  };
  for (const Step& s : steps) {
    std::string before = written();
    ASSERT_EQ(styleCloseRuns(doc, style, s.bits, 0, s.colour, 10, nullptr, 255, 0), 0);
    ASSERT_EQ(styleOpenRuns(doc, style, s.bits, 0, s.colour, 10, nullptr, 255, 0), 0);
    EXPECT_EQ(written().substr(before.size()), s.want) << s.bits << " " << s.colour;
  }
  std::string before = written();
  ASSERT_EQ(styleCloseRuns(doc, style, 0, -1, 0, 0, nullptr, 255, 0), 0);
  EXPECT_EQ(written().substr(before.size()), "</b>");
  EXPECT_EQ(style->runs.bits, 0u);
}

// With class spans the span names its row of the class table, and the font band opened with
// it closes again (at a font change and when everything closes).
TEST_F(Output, ClassSpansNameTheirClassAndCloseTheirBand) {
  ASSERT_EQ(kvoStyleSetBands(style, 3, 2), 0);
  ASSERT_EQ(kvoStyleSetBand(style, 1, u"<h>", u"</h>", 4), 0);
  charMarkup(11, u"<s[GENSETINDEX]>", u"</s>", 3);
  classSpansOver(10, 20, 8);
  ASSERT_EQ(classXrefAdd(doc, 0, 0, 0x8), 0);
  ASSERT_EQ(classXrefAdd(doc, 1, 0, 0x8), 0);
  ASSERT_EQ(styleOpenRuns(doc, style, 0x8, 1, 0, 20, nullptr, 255, 0), 0);
  EXPECT_EQ(written(), "<s1><h>");
  ASSERT_EQ(styleCloseRuns(doc, style, 0x8, 0, 0, 10, nullptr, 255, 0), 0);
  ASSERT_EQ(styleOpenRuns(doc, style, 0x8, 0, 0, 10, nullptr, 255, 0), 0);
  EXPECT_EQ(written(), "<s1><h></h></s><s0>");
  ASSERT_EQ(styleCloseRuns(doc, style, 0, -1, 0, 0, nullptr, 255, 0), 0);
  EXPECT_EQ(written(), "<s1><h></h></s><s0></s>");
}

// With class spans, a font band that opens or closes inside a subscript (the index digit of
// U<sub>j1</sub> set smaller) closes the subscript first and opens it again, so the tags nest.
TEST_F(Output, FontBandsChangingInsideASubscriptNest) {
  ASSERT_EQ(kvoStyleSetBands(style, 5, 3), 0);
  ASSERT_EQ(kvoStyleSetBand(style, 5, u"<small>", u"</small>", 0), 0);
  charMarkup(5, u"<sub>", u"</sub>", 5);
  classSpansOver(10, 20, 6);
  struct Step {
    uint32_t bits;
    int32_t font;
    float size;
    const char* want;
  } steps[] = {
      {0x20, 0, 10, "<sub>"},
      {0x20, 1, 6, "</sub><small><sub>"},
      {0x20, 0, 10, "</sub></small><sub>"},
      {0, -1, 0, "</sub>"},
  };
  for (const Step& s : steps) {
    std::string before = written();
    ASSERT_EQ(styleCloseRuns(doc, style, s.bits, s.font, 0, s.size, nullptr, 255, 0), 0);
    if (s.font >= 0) ASSERT_EQ(styleOpenRuns(doc, style, s.bits, s.font, 0, s.size, nullptr, 255, 0), 0);
    EXPECT_EQ(written().substr(before.size()), s.want) << s.font << " " << s.size;
  }
}

// A word written right after the last one without a space (a capital in a larger font, a
// letter in another font) continues it: the band the word opened stays open through it, so
// no heading block starts inside the word; the next word after a space changes band again.
TEST_F(Output, AWordContinuedInAnotherFontKeepsItsBand) {
  ASSERT_EQ(kvoStyleSetBands(style, 5, 4), 0);
  ASSERT_EQ(kvoStyleSetBand(style, 1, u"<H1>", u"</H1>", 0), 0);
  charMarkup(1, u"<I>", u"</I>", 2);
  doc->stats.baseSize = 10;
  doc->stats.largestSize = 20;
  doc->stats.smallestSize = 6;
  struct Step {
    bool continues;
    uint32_t bits;
    int32_t font;
    float size;
    const char* want;
  } steps[] = {
      {false, 0, 0, 20, "<H1>"},   // "K" of a small-capital word
      {true, 0x2, 1, 10, "<I>"},   // "orea" right after it, another font and size
      {false, 0, 1, 10, "</I></H1>"},
      {false, 0, -1, 0, ""},
  };
  for (const Step& s : steps) {
    std::string before = written();
    style->runs.keepBand = s.continues ? 1 : 0;
    ASSERT_EQ(styleCloseRuns(doc, style, s.bits, s.font, 0, s.size, nullptr, 255, 0), 0);
    if (s.font >= 0) ASSERT_EQ(styleOpenRuns(doc, style, s.bits, s.font, 0, s.size, nullptr, 255, 0), 0);
    style->runs.keepBand = 0;
    EXPECT_EQ(written().substr(before.size()), s.want) << s.font << " " << s.size;
  }
}

TEST_F(Output, FontBandsFollowTheDocumentSizes) {
  ASSERT_EQ(kvoStyleSetBands(style, 5, 3), 0);
  doc->stats.baseSize = 10;
  doc->stats.largestSize = 20;
  doc->stats.smallestSize = 6;
  struct {
    float size;
    int32_t band;
  } cases[] = {{10, 3}, {10.4f, 3}, {14, 2}, {20, 1}, {30, 1}, {8, 4}, {6, 5}};
  for (auto c : cases) EXPECT_EQ(fontBandForSize(doc, style, c.size), c.band) << c.size;
}

// Style bits of a run's font: bold and italic from the font, then one of fixed pitch, serif or
// sans serif (descriptor flags first for pitch, the name or flags for serif), highlight on top.
TEST_F(Output, FontStyleBitsFromDescriptorAndName) {
  struct Case {
    const char* name;
    int32_t flags;
    int16_t angle;
    uint32_t bits;
  } cases[] = {
      {"Helvetica", 0, 0, 0x8},
      {"Times-Roman", 2, 0, 0x4},
      {"DejaVuSerif", 0, 0, 0x4},
      {"DejaVuSansSerif-Bold", 0, 0, 0x8 | 0x1},
      {"Courier-Oblique", 1, 0, 0x10 | 0x2},
      {"Courier", 1 | 2, 0, 0x10},
      {"Plain", 0x40000, -12, 0x8 | 0x2 | 0x1},
  };
  for (const Case& c : cases) {
    IPFont font{};
    font.flags = c.flags;
    font.italicAngle = c.angle;
    EXPECT_EQ(fontStyleBits(&font, c.name, r), c.bits) << c.name;
  }
  EXPECT_EQ(fontStyleBits(nullptr, "NimbusSerif-Bold", r), 0x4u | 0x1u) << "no font: the name decides";
  r->highlightCount = 2;
  EXPECT_EQ(fontStyleBits(nullptr, "Arial", r), 0x8u | 0x80u);
  r->highlightCount = 0;
}

TEST_F(Output, WordMapKeepsTheCapital) {
  tarvotest::TempDir dir;
  tarvotest::writeFile(dir.file("words.txt"), "colour:color\nharbour:harbor\n");
  ASSERT_EQ(runwayLoadWordMap(r, dir.file("words.txt").c_str()), 0);
  ichar* text = istrdupc("Colour of the harbour.");
  ASSERT_EQ(outputViaWordMap(doc, style, text, 0), 0);
  free(text);
  EXPECT_EQ(written(), "Color of the harbor.");
}

}  // namespace

namespace {

// The ground-truth page written with markers around pages, galleys and paragraphs: every
// element closes in the order it opened, nothing is written outside the page, the word
// hyphenated at a line end comes out joined inside one paragraph, and the drop capital reads
// as the first letter of its word.
TEST(OutputPage, SectionsNestAndHyphensJoin) {
  tarvotest::GlobalScope global;
  ASSERT_EQ(ipdInit(), 0);
  Runway* r = runwayCreate(nullptr);
  ASSERT_NE(r, nullptr);
  KVODoc* doc = kvoDocOpen(r, (std::string(TARVO_SOURCE_DIR) + "/tests/runway2/data/analysis/ground.pdf").c_str(), 0);
  ASSERT_NE(doc, nullptr);
  kvoDocSetFlags(doc, 0x740431, 7);
  KVOStyle* style = kvoStyleCreate(r);
  OutputMap* map = kvoOutputMapCreate();
  kvoStyleSetOutputMap(style, map);
  ASSERT_EQ(kvoStyleSetSectionMarkup(r, style, KVO_SECTION_PAGE, u"{page}", u"{/page}"), 0);
  ASSERT_EQ(kvoStyleSetSectionMarkup(r, style, KVO_SECTION_GALLEY, u"{g}", u"{/g}"), 0);
  ASSERT_EQ(kvoStyleSetSectionMarkup(r, style, KVO_SECTION_PARA, u"{p}", u"{/p}"), 0);
  KVOPage* page = kvoDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  int32_t units = 0;
  istr text = kvoPageOutputText(page, style, &units);
  ASSERT_NE(text, nullptr) << kvoErrorMessage();
  std::string out = utf8(text);
  free(text);
  EXPECT_EQ(out.rfind("{page}", 0), 0u);
  EXPECT_EQ(out.size() - out.rfind("{/page}"), 7u);
  std::vector<std::string> stack;
  size_t paragraphs = 0;
  for (size_t i = out.find('{'); i != std::string::npos; i = out.find('{', i + 1)) {
    size_t e = out.find('}', i);
    ASSERT_NE(e, std::string::npos);
    std::string tag = out.substr(i + 1, e - i - 1);
    if (tag[0] == '/') {
      ASSERT_FALSE(stack.empty()) << tag;
      EXPECT_EQ(stack.back(), tag.substr(1)) << "at " << i;
      stack.pop_back();
    } else {
      stack.push_back(tag);
      if (tag == "p") paragraphs++;
    }
  }
  EXPECT_TRUE(stack.empty());
  EXPECT_GT(paragraphs, 5u);
  size_t at = out.find("international");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(out.find("inter-"), std::string::npos);
  // the 24-point drop capital opens its paragraph and reads with its word
  EXPECT_NE(out.find("{p}Winter storms"), std::string::npos) << out.substr(0, 200);
  // no empty stack was needed on the way: the Runway holds no nozzle afterwards
  EXPECT_EQ(r->nozzleTop, -1);
  kvoPageFree(page);
  kvoStyleFree(style);
  kvoOutputMapFree(map);
  kvoDocFree(doc);
  runwayFree(r);
  ipdTerminate();
}

// The table page draws some words in kerned pieces, each piece a text object of its own
// ("T" then "ide", "W" then "est"); the gaps between them are below the word-space threshold,
// so the text joins them into one word.
TEST(OutputPage, KernedPiecesOfAWordComeOutAsOneWord) {
  tarvotest::GlobalScope global;
  ASSERT_EQ(ipdInit(), 0);
  Runway* r = runwayCreate(nullptr);
  ASSERT_NE(r, nullptr);
  KVODoc* doc = kvoDocOpen(r, (std::string(TARVO_SOURCE_DIR) + "/tests/runway2/data/analysis/ground.pdf").c_str(), 0);
  ASSERT_NE(doc, nullptr);
  KVOStyle* style = kvoStyleCreate(r);
  OutputMap* map = kvoOutputMapCreate();
  kvoStyleSetOutputMap(style, map);
  KVOPage* page = kvoDocGetPage(doc, 1);
  ASSERT_NE(page, nullptr);
  int32_t units = 0;
  istr text = kvoPageOutputText(page, style, &units);
  ASSERT_NE(text, nullptr) << kvoErrorMessage();
  std::string out = utf8(text);
  free(text);
  EXPECT_NE(out.find("Tide"), std::string::npos) << out;
  EXPECT_NE(out.find("West"), std::string::npos) << out;
  EXPECT_EQ(out.find("T ide"), std::string::npos);
  EXPECT_EQ(out.find("W est"), std::string::npos);
  kvoPageFree(page);
  kvoStyleFree(style);
  kvoOutputMapFree(map);
  kvoDocFree(doc);
  runwayFree(r);
  ipdTerminate();
}

}  // namespace

namespace {

// A line of words (texts in the line with their spaces, no word records) owned by the test.
PageLine* makeLine(KVOPage* page, const std::u16string& words, uint32_t flags, float top) {
  PageLine* line = pageLineNew(LINE_MAX_WORDS, LINE_TEXT_UNITS, "test line");
  line->page = page;
  line->flags = flags;
  size_t n = 0;
  std::u16string w;
  auto add = [&]() {
    if (w.empty()) return;
    for (char16_t c : w) line->text[n++] = c;
    line->text[n++] = WORD_SEPARATOR;
    line->wordCount++;
    w.clear();
  };
  for (char16_t c : words) {
    w += c;
    if (c == u' ') add();  // a word keeps the space after it
  }
  add();
  line->text[n] = 0;
  line->textLength = static_cast<int32_t>(n);
  KVORect box{};
  box.top = top;
  box.bottom = top - 10;
  box.left = 72;
  box.right = 300;
  kvoQuadFromRect(&line->quad, &box);
  return line;
}

// A galley chain is read through to its end once; its successor, met again, writes nothing.
TEST_F(Output, GalleyChainIsWrittenOnce) {
  kvoDocSetFlags(doc, 0x740401 | 0x800, 7);  // paragraphs stay open across plain chained galleys
  ASSERT_EQ(kvoStyleSetSectionMarkup(r, style, KVO_SECTION_PARA, u"<p>", u"</p>"), 0);
  DItemGalley* a = reinterpret_cast<DItemGalley*>(ditemCreate(DITEM_GALLEY, page));
  DItemGalley* b = reinterpret_cast<DItemGalley*>(ditemCreate(DITEM_GALLEY, page));
  ASSERT_TRUE(a && b);
  a->head.entity = b->head.entity = ENTITY_NONE;
  PageLine* l1 = makeLine(page, u"one two", LINE_PARA_START, 700);
  PageLine* l2 = makeLine(page, u"three", 0, 688);
  PageLine* l3 = makeLine(page, u"four five", 0, 400);
  PageLine* l4 = makeLine(page, u"six", LINE_PARA_START, 388);
  l1->next = l2;
  l3->next = l4;
  a->paraCount = 1;
  a->paras[0] = l1;
  b->paraCount = 2;
  b->paras[0] = l3;
  b->paras[1] = l4;
  a->nextInChain = b;
  b->prevInChain = a;
  ASSERT_EQ(outputGalley(style, a), 0);
  ASSERT_EQ(outputGalley(style, b), 0);
  EXPECT_EQ(written(), "<p>one two\nthree\nfour five</p><p>six</p>");
  for (PageLine* l : {l1, l2, l3, l4}) pageLineFree(l);
  galleyFree(a);
  galleyFree(b);
}

// A galley comes out with its chain even where the position sort put it before its chain's head
// (a taller heading at the top of the next column); a circular chain keeps the sorted order.
TEST_F(Output, SortKeepsChainedGalleysAfterTheirHead) {
  auto galley = [&](float left, float top, float bottom) {
    auto* g = reinterpret_cast<DItemGalley*>(ditemCreate(DITEM_GALLEY, page));
    g->head.rect = KVORect{top, left, bottom, left + 200};
    return g;
  };
  DItemGalley* left = galley(90, 693, 160);
  DItemGalley* below = galley(90, 164, 146);
  DItemGalley* right = galley(315, 698, 450);
  ASSERT_TRUE(left && below && right);
  left->nextInChain = below;
  below->prevInChain = left;
  below->nextInChain = right;
  right->prevInChain = below;
  struct Case {
    bool circular;
    std::vector<DItemGalley*> sorted, expected;
  } cases[] = {
      {false, {right, left, below}, {left, below, right}},
      {false, {below, right, left}, {left, below, right}},
      {true, {right, left, below}, {right, left, below}},
  };
  for (const Case& c : cases) {
    left->nextInChain = below;
    below->nextInChain = right;
    right->nextInChain = c.circular ? left : nullptr;
    left->prevInChain = c.circular ? right : nullptr;
    auto** list = static_cast<DItem**>(malloc(sizeof(DItem*) * c.sorted.size()));
    for (size_t i = 0; i < c.sorted.size(); i++) list[i] = &c.sorted[i]->head;
    int32_t count = static_cast<int32_t>(c.sorted.size());
    ASSERT_EQ(sortBetweenGalleys(&list, &count, 0), 0);
    std::vector<DItemGalley*> got;
    for (int32_t i = 0; i < count; i++) got.push_back(reinterpret_cast<DItemGalley*>(list[i]));
    EXPECT_EQ(got, c.expected) << "circular " << c.circular;
    if (!c.circular) {
      EXPECT_EQ(left->nextInChain, below);
      EXPECT_EQ(below->nextInChain, right);
    }
    free(list);
  }
  galleyFree(left);
  galleyFree(below);
  galleyFree(right);
}

// A running head in two halves: the left half leads into the body below it, the right half is
// chained to nothing; it is read with the left half, not after the body's chain.
TEST_F(Output, SortReadsAGalleyBesideAChainBeforeItGoesOn) {
  auto galley = [&](float left, float right, float top, float bottom) {
    auto* g = reinterpret_cast<DItemGalley*>(ditemCreate(DITEM_GALLEY, page));
    g->head.rect = KVORect{top, left, bottom, right};
    return g;
  };
  DItemGalley* headLeft = galley(125, 224, 748, 736);
  DItemGalley* headRight = galley(296, 468, 748, 736);
  DItemGalley* body = galley(125, 468, 717, 633);
  DItemGalley* folio = galley(291, 302, 106, 94);
  DItemGalley* beside = galley(480, 560, 720, 640);  // on the body's rows: waits for its turn
  ASSERT_TRUE(headLeft && headRight && body && folio && beside);
  PageLine* head = makeLine(page, u"5.4. FONT LICENSING", LINE_PARA_START, 748);
  PageLine* text = makeLine(page, u"For Japanese font", LINE_PARA_START, 717);
  text->next = makeLine(page, u"restrictive.", 0, 705);
  headLeft->paraCount = body->paraCount = 1;
  headLeft->paras[0] = head;
  body->paras[0] = text;
  headLeft->nextInChain = body;
  body->prevInChain = headLeft;
  body->nextInChain = folio;
  folio->prevInChain = body;
  std::vector<DItemGalley*> sorted{headLeft, headRight, body, beside, folio};
  auto** list = static_cast<DItem**>(malloc(sizeof(DItem*) * sorted.size()));
  for (size_t i = 0; i < sorted.size(); i++) list[i] = &sorted[i]->head;
  int32_t count = static_cast<int32_t>(sorted.size());
  ASSERT_EQ(sortBetweenGalleys(&list, &count, 0), 0);
  std::vector<DItemGalley*> got;
  for (int32_t i = 0; i < count; i++) got.push_back(reinterpret_cast<DItemGalley*>(list[i]));
  EXPECT_EQ(got, (std::vector<DItemGalley*>{headLeft, headRight, body, folio, beside}));
  free(list);
  for (PageLine* l : {head, text->next, text}) pageLineFree(l);
  for (DItemGalley* g : sorted) galleyFree(g);
}

}  // namespace
