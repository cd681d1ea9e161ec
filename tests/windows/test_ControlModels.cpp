// The shared small controls' decisions: tip text, tip timing, list colours, colour numbers,
// the toolbar's colour memory and the font list's entries.
#include "windows/source/tavi/ControlModels.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "runway2/kvoDownsampleImg.h"

TEST(ControlModels, TipTextBreaksAfterThirtyCharacters) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"exactly thirty characters here", u"exactly thirty characters here"},
      // More than 30 counted: the next blank breaks the line; the count starts again there.
      {u"The quick brown fox jumps over the lazy dog and runs on and on and on",
       u"The quick brown fox jumps over the\nlazy dog and runs on and on and\non"},
      // A line feed starts the count again.
      {u"short line\nThe quick brown fox jumps over the lazy dog",
       u"short line\nThe quick brown fox jumps over the\nlazy dog"},
      // A backspace at the start marks its line as never broken.
      {u"\bThe quick brown fox jumps over the lazy dog", u"\bThe quick brown fox jumps over the lazy dog"},
  };
  for (const Case& c : cases) EXPECT_EQ(taviWrapTipText(c.in), c.out);
}

TEST(ControlModels, TipLinesExpandTabsAndBreakWideLines) {
  auto width = [](const std::u16string& s) { return static_cast<int>(s.size()) * 10; };
  EXPECT_EQ(taviTipLines(u"a\tb\n\bc", 2000, width), (std::vector<std::u16string>{u"a     b", u"c"}));
  // 100 pixels: broken at the last blank within them; a word wider than that stays whole.
  EXPECT_EQ(taviTipLines(u"abcd efgh ijkl", 100, width), (std::vector<std::u16string>{u"abcd efgh", u"ijkl"}));
  EXPECT_EQ(taviTipLines(u"abcdefghijklmnop", 100, width), (std::vector<std::u16string>{u"abcdefghijklmnop"}));
}

TEST(ControlModels, TipDelayStartsOnlyForNewItemsAndPoints) {
  TaviTipState tip;
  EXPECT_TRUE(tip.Request(7, 10, 10));
  EXPECT_FALSE(tip.Request(7, 10, 10));  // the same point: the delay runs on
  EXPECT_TRUE(tip.Elapsed());
  EXPECT_TRUE(tip.shown);
  EXPECT_FALSE(tip.Request(7, 20, 20));  // shown already
  EXPECT_TRUE(tip.Hide());
  EXPECT_FALSE(tip.Hide());
  EXPECT_TRUE(tip.Request(-1, 30, 30));  // anonymous item at a new point
  EXPECT_TRUE(tip.Elapsed());
}

TEST(ControlModels, ListRowAndCellColours) {
  std::vector<TaviRowColour> rows;
  taviSetRowTextColour(&rows, 2, 0x0000FF);
  taviSetRowTextColour(&rows, 2, 0x00FF00);  // replaces the row's entry
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(taviRowColours(rows, 2, 1, 2).text, 0x00FF00u);
  EXPECT_EQ(taviRowColours(rows, 2, 1, 2).background, 0xFFFFFFu);
  EXPECT_EQ(taviRowColours(rows, 3, 1, 2).text, 1u);

  // A whole-row entry, then one cell's entry added afterwards overrides it for that cell.
  std::vector<TaviCellColour> cells = {{1, -1, 0, 0x0000FF}, {1, 2, 0, 0x00FF00}};
  EXPECT_EQ(taviCellColours(cells, 1, 0).background, 0x0000FFu);
  EXPECT_EQ(taviCellColours(cells, 1, 2).background, 0x00FF00u);
  EXPECT_EQ(taviCellColours(cells, 0, 2).background, 0xFFFFFFu);
}

TEST(ControlModels, CellTipsHonourNoTipAndRedirect) {
  auto text = [](int row, int column) { return std::u16string(100, static_cast<char16_t>(u'a' + column + row)); };
  EXPECT_EQ(taviCellTipText(0, 4, 4, 2, 0, text), u"");
  EXPECT_EQ(taviCellTipText(0, 2, 4, 2, 0, text), std::u16string(79, u'a'));
  EXPECT_EQ(taviCellTipText(0, 1, 4, 2, 0, text), std::u16string(79, u'b'));
  EXPECT_NE(taviCellTipId(1, 3), taviCellTipId(1, 4));
  EXPECT_GT(taviCellTipId(0, 0), 0);
}

TEST(ControlModels, VisualColourNumbersShareTheirPairs) {
  EXPECT_EQ(taviVisualColourSlot(2), taviVisualColourSlot(29));
  EXPECT_EQ(taviVisualColourSlot(3), taviVisualColourSlot(17));
  EXPECT_EQ(taviVisualColourSlot(4), taviVisualColourSlot(5));
  EXPECT_EQ(taviVisualColourSlot(8), taviVisualColourSlot(18));
  EXPECT_EQ(taviVisualColourSlot(6), -1);
}

TEST(ControlModels, ColourMemoryUpdatesOnlyOnChange) {
  TaviColourMemory memory;
  const float black[6] = {0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(memory.Update(black));  // the first update always goes through
  EXPECT_FALSE(memory.Update(black));
  const float nearly[6] = {0.0004f, 0, 0, 0, 0, 0};
  EXPECT_FALSE(memory.Update(nearly));
  const float red[6] = {1, 0, 0, -1, 0, 0};
  EXPECT_TRUE(memory.Update(red));
}

TEST(ControlModels, FontEntriesNeverAnswerTheSeparator) {
  TaviFontEntries fonts;
  fonts.entries = {u"ABCDEF+Times-Roman", taviFontSeparator(), u"DejaVu Sans", u"Liberation Serif"};
  fonts.separator = 1;
  auto display = [](const std::u16string& s) { return s.size() > 7 && s[6] == u'+' ? s.substr(7) : s; };
  EXPECT_EQ(fonts.NameAt(1), u"");
  EXPECT_EQ(fonts.NameAt(2), u"DejaVu Sans");
  EXPECT_EQ(fonts.FindByName(u"", display), 0);
  EXPECT_EQ(fonts.FindByName(u"EditControl", display), 0);
  EXPECT_EQ(fonts.FindByName(u"Times-Roman", display), 0);  // by display name
  EXPECT_EQ(fonts.FindByName(u"Liberation Serif", display), 3);
  EXPECT_EQ(fonts.FindByName(taviFontSeparator(), display), -1);
  EXPECT_EQ(fonts.FindExact(u"Times-Roman"), -1);
  EXPECT_EQ(fonts.FindExact(u"DejaVu Sans"), 2);
  EXPECT_EQ(TaviFontEntries{}.FindExact(u""), -1);
}

TEST(ControlModels, FontNameBoxList) {
  // Recent names that are document fonts are passed over, repeated document names once; the
  // separator index follows them.
  TaviFontBoxList list = taviFontBoxList("Current", {"Recent", "Doc A"}, {"Doc A", "Doc A", "Doc B"},
                                         {"Sys 1", "Sys 2"}, false, false);
  std::vector<std::string> want = {"Current", "Recent", "Doc A", "Doc B", std::string(71, '-'), "Sys 1", "Sys 2"};
  EXPECT_EQ(list.items, want);
  EXPECT_EQ(list.separator, 4);
  EXPECT_EQ(list.total, 6);
  // With the blank entry; without system fonts no separator line.
  list = taviFontBoxList(nullptr, {}, {"Doc"}, {}, true, true);
  EXPECT_EQ(list.items, (std::vector<std::string>{"Doc", " "}));
  EXPECT_EQ(list.separator, 1);
  EXPECT_EQ(list.total, 2);
  // A total of 1 has no separator either.
  list = taviFontBoxList(nullptr, {}, {"Doc"}, {}, false, false);
  EXPECT_EQ(list.items, (std::vector<std::string>{"Doc"}));
}

TEST(ControlModels, FontNameMovesToTop) {
  std::vector<std::string> box = {"A", "B", "C"}, second = {"X", "B", "Y"};
  int separator = 2;
  EXPECT_TRUE(taviMoveFontToTop(&box, &second, "B", &separator));
  EXPECT_EQ(box, (std::vector<std::string>{"B", "A", "C"}));
  EXPECT_EQ(second, (std::vector<std::string>{"X", "B", "Y"}));
  EXPECT_EQ(separator, 3);
  // Already first in either box: nothing changes.
  EXPECT_FALSE(taviMoveFontToTop(&box, &second, "B", &separator));
  EXPECT_FALSE(taviMoveFontToTop(&box, &second, "X", &separator));
  EXPECT_EQ(separator, 3);
  // A name in neither box is inserted.
  EXPECT_TRUE(taviMoveFontToTop(&box, nullptr, "New", nullptr));
  EXPECT_EQ(box.front(), "New");
}

// The resample dialog's fields become the view's record and the engine's settings: a JPEG
// quality outside 1-100 is refused only where the format is JPEG, a class without a limit has
// no resolution limit but keeps its format, and a class not treated leaves its images alone.
TEST(ControlModels, ResampleSettingsFromTheDialogsFields) {
  auto with = [](void (*change)(TaviResampleFields*)) {
    TaviResampleFields f;
    change(&f);
    return f;
  };
  struct Case {
    const char* what;
    TaviResampleFields fields;
    int refusal;
    int32_t colourThreshold, colourTarget, colourFormat, greyThreshold, monoThreshold, toGrey;
  } cases[] = {
      {"defaults", TaviResampleFields{}, 0, 72, 72, 0, 72, 72, 0},
      {"colour JPEG quality 0", with([](TaviResampleFields* f) { f->colour.format = 1, f->colour.quality = 0; }), 573, 0, 0, 0, 0, 0, 0},
      {"grey JPEG quality 101", with([](TaviResampleFields* f) { f->grey.format = 1, f->grey.quality = 101; }), 574, 0, 0, 0, 0, 0, 0},
      {"quality 0 without JPEG", with([](TaviResampleFields* f) { f->colour.format = 2, f->colour.quality = 0; }), 0, 72,
       72, 2, 72, 72, 0},
      {"colour unlimited", with([](TaviResampleFields* f) { f->colour.limit = false, f->colour.format = 1; }), 0, 0, 0,
       1, 72, 72, 0},
      {"colour and mono off", with([](TaviResampleFields* f) { f->colour.treat = f->mono.treat = false, f->toGrey = true; }),
       0, INT32_MAX, 0, 0, 72, INT32_MAX, 0},
      {"to grey", with([](TaviResampleFields* f) { f->toGrey = true, f->grey.dpi = 150; }), 0, 72, 72, 0, 150, 72, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TaviResampleSettings s;
    s.pages = {0, 2};
    ASSERT_EQ(taviResampleSettingsFromFields(c.fields, &s), c.refusal);
    if (c.refusal) continue;
    EXPECT_EQ(s.pages, (std::vector<int32_t>{0, 2}));
    IPDownsampleInfo info;
    taviDownsampleInfoFor(s, &info);
    EXPECT_EQ(info.colourThreshold, c.colourThreshold);
    EXPECT_EQ(info.colourTarget, c.colourTarget);
    EXPECT_EQ(info.colourFormat, c.colourFormat);
    EXPECT_EQ(info.greyThreshold, c.greyThreshold);
    EXPECT_EQ(info.monoThreshold, c.monoThreshold);
    EXPECT_EQ(info.toGrey, c.toGrey);
    EXPECT_EQ(info.colourQuality, 75);
    EXPECT_EQ(info.perPageProgress, 0);
  }
}

TEST(ControlModels, PageRangesAreCheckedAndRestricted) {
  struct Case {
    const char* what;
    int choice;
    std::u16string from, to;
    bool ok;
    int first, last;
  } cases[] = {
      {"current page", 0, u"", u"", true, 4, 4},
      {"all pages", 1, u"x", u"", true, 1, 9},
      {"from-to", 2, u"2", u"7", true, 2, 7},
      {"leading blanks and trailing letters", 2, u" 3", u"5a", true, 3, 5},
      {"first after last", 2, u"3", u"2", false, 3, 2},
      {"page 0", 2, u"0", u"2", false, 0, 2},
      {"past the end", 2, u"1", u"10", false, 1, 10},
      {"no digits", 2, u"abc", u"2", false, -1, 2},
      {"roman numeral passes the number test but is no page", 2, u"iv", u"5", false, 0, 5},
      {"empty box", 2, u"", u"5", false, -1, 5},
  };
  for (const Case& c : cases) {
    int first = -9, last = -9;
    EXPECT_EQ(taviReadPageRange(c.choice, c.from, c.to, 3, 9, &first, &last), c.ok) << c.what;
    EXPECT_EQ(first, c.first) << c.what;
    EXPECT_EQ(last, c.last) << c.what;
  }
  EXPECT_EQ(getPages(2, 7, 2), (std::vector<int32_t>{2, 4, 6})) << "odd pages 3, 5, 7";
  EXPECT_EQ(getPages(1, 6, 1), (std::vector<int32_t>{1, 3, 5})) << "even pages 2, 4, 6";
  EXPECT_EQ(getPages(1, 3, 0), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_TRUE(getPages(2, 2, 2).empty()) << "an even page alone with odd pages only";
}

TEST(ControlModels, PageSizesAreNumbersWithinWhatAPageHolds) {
  struct Case {
    std::u16string text;
    bool strict, ok;
    float value;
  } cases[] = {
      {u"", true, true, -1},          {u"8.5", true, true, 8.5f},  {u" 12 ", true, true, 12},
      {u"abc", true, false, 0},       {u"abc", false, true, 0},    {u"1e40", false, true, 1e38f},
  };
  for (const Case& c : cases) {
    float value = 0;
    EXPECT_EQ(taviReadSizeText(c.text, c.strict, &value), c.ok);
    if (c.ok && c.value < 1e37f) EXPECT_FLOAT_EQ(value, c.value);
  }
  // 1e40 points overflowed the old lower-bound-only check: a side lies within 3 to 14,400.
  float huge = 0;
  ASSERT_TRUE(taviReadSizeText(u"1e40", false, &huge));
  EXPECT_FALSE(taviPageSideAllowed(huge));
  EXPECT_FALSE(taviPageSideAllowed(2.99f));
  EXPECT_TRUE(taviPageSideAllowed(3));
  EXPECT_TRUE(taviPageSideAllowed(14400));
  EXPECT_FALSE(taviPageSideAllowed(14400.5f));
  EXPECT_EQ(taviSizeText(8.0f, true), "8");
  EXPECT_EQ(taviSizeText(8.0f, false), "8.00");
  EXPECT_EQ(taviSizeText(27.94f, true), "27.94");
  EXPECT_EQ(taviSizeText(-1, true), "");
  EXPECT_EQ(taviDefaultSizeIndex("English", "Canada"), 6);
  EXPECT_EQ(taviDefaultSizeIndex("English", "United Kingdom"), 1);
  EXPECT_EQ(taviDefaultSizeIndex("Spanish", "United States"), 1);
  EXPECT_FLOAT_EQ(kTaviPageSizes[4].width, 624.24f) << "Envelope DL is stored wider than tall";
}

TEST(ControlModels, SearchRangeDescriptions) {
  EXPECT_EQ(taviSearchRangeDescription(5, "2", "5", 2), "Search pages 2 - 5 odd pages only");
  EXPECT_EQ(taviSearchRangeDescription(3, "", "", 1), "Search all pages in current document even pages only");
  EXPECT_EQ(taviSearchRangeDescription(2, "", "", 2), "Search current page only") << "no restriction on one page";
  EXPECT_EQ(taviSearchRangeDescription(0, "", "", 0), "Search selected text only");
  EXPECT_FALSE(taviSearchRangeValid(4, 2, 9));
  EXPECT_FALSE(taviSearchRangeValid(0, 2, 9));
  EXPECT_FALSE(taviSearchRangeValid(2, 10, 9));
  EXPECT_TRUE(taviSearchRangeValid(2, 5, 9));
}

TEST(ControlModels, SpinRangeFormatAndSteps) {
  TaviSpinRange range;
  taviSpinSetRange(&range, 0, 100, 0.25);
  EXPECT_EQ(range.positions, 400);
  EXPECT_EQ(taviSpinPositionOf(range, 50.1, 0), 200);
  EXPECT_EQ(taviSpinPositionOf(range, -3, 7), 0);
  EXPECT_EQ(taviSpinPositionOf(range, 300, 7), 400);
  taviSpinSetRange(&range, 0, 1000000, 1);
  EXPECT_EQ(range.positions, 0x7FFF);
  taviSpinSetRange(&range, 0, 10, 0);  // a zero step keeps the positions
  EXPECT_EQ(range.positions, 0x7FFF);

  struct Format {
    double value;
    int decimals;
    bool trim;
    int suffix;
    const char* text;
  };
  const Format formats[] = {
      {2.5, 2, true, 0, "2.5"}, {3, 2, true, 0, "3"},      {2, 1, false, 0, "2.0"},
      {1e-20, 2, true, 0, "1e-20"}, {1.5e-20, 3, false, 0, "1.500e-20"}, {12.5, 1, true, 1, "12.5%"},
      {90, 0, true, 2, "90\xC2\xB0"}, {0.1, -1, true, 1, "0.1"},
  };
  for (const Format& f : formats)
    EXPECT_EQ(taviSpinFormat(f.value, f.decimals, f.trim, f.suffix, '.'), f.text) << f.value;
  EXPECT_EQ(taviSpinFormat(3.25, 2, true, 0, '.', "%.3f pt"), "3.250 pt");

  EXPECT_EQ(taviSpinParse("abc"), 0.0);
  EXPECT_EQ(taviSpinParse("12.75"), 12.75);

  taviSpinSetRange(&range, 0, 100, 1);
  EXPECT_EQ(taviSpinStep(range, 100, 1, false), 100);
  EXPECT_EQ(taviSpinStep(range, 100, 1, true), 0);
  EXPECT_EQ(taviSpinStep(range, 0, -1, true), 100);
  EXPECT_EQ(taviSpinStep(range, 41.5, -1, false), 40.5);
}

TEST(ControlModels, ColourButtonGeometry) {
  TaviBox stroke, fill;
  taviFillOrLineSquares({0, 0, 30, 30}, &stroke, &fill);
  EXPECT_EQ(stroke.right, 20);
  EXPECT_EQ(stroke.bottom, 20);
  EXPECT_EQ(fill.left, 10);
  EXPECT_EQ(fill.top, 10);
  TaviBox cells[9];
  taviOriginCells({0, 0, 40, 40}, cells);
  EXPECT_EQ(taviOriginHit(cells, 1, 1), 1);
  EXPECT_EQ(taviOriginHit(cells, 20, 20), 5);
  EXPECT_EQ(taviOriginHit(cells, 39, 39), 9);
  EXPECT_EQ(taviOriginHit(cells, 12, 2), 0);  // the gap between two cells
}

// The colour button's swatch: 5 pixels inside the button, a grey border, the colour inside,
// or white crossed from the top right towards the bottom left for no colour.
TEST(ControlModels, ColourButtonSwatch) {
  int w = 0, h = 0;
  std::vector<uint32_t> none = taviColourSwatch(27, 23, 0x00FF00, true, &w, &h);
  ASSERT_EQ(w, 17);
  ASSERT_EQ(h, 13);
  auto at = [&](const std::vector<uint32_t>& p, int x, int y) { return p[static_cast<size_t>(y) * w + x]; };
  for (int x = 0; x < w; x++) EXPECT_EQ(at(none, x, 0), 0xC0C0C0u) << x;
  for (int y = 0; y < h; y++) EXPECT_EQ(at(none, w - 1, y), 0xC0C0C0u) << y;
  EXPECT_EQ(at(none, 1, 1), 0xFFFFFFu);
  // Row 1 holds the stroke at 14..16 less the border pixel; row 11 near the left edge.
  EXPECT_EQ(at(none, 14, 1), 0x000080u);
  EXPECT_EQ(at(none, 15, 1), 0x000080u);
  EXPECT_EQ(at(none, 13, 1), 0xFFFFFFu);
  for (int x = 4; x <= 6; x++) EXPECT_EQ(at(none, x, 11), 0x000080u) << x;
  EXPECT_EQ(at(none, 3, 11), 0xFFFFFFu);
  EXPECT_EQ(at(none, 7, 11), 0xFFFFFFu);
  int strokes = 0;
  for (uint32_t p : none) strokes += p == 0x000080u;
  EXPECT_EQ(strokes, 3 * 11 - 1);

  std::vector<uint32_t> red = taviColourSwatch(27, 23, 0x0000FF, false, &w, &h);
  EXPECT_EQ(at(red, 0, 5), 0xC0C0C0u);
  for (int y = 1; y < h - 1; y++)
    for (int x = 1; x < w - 1; x++) ASSERT_EQ(at(red, x, y), 0x0000FFu) << x << "," << y;
}

// The page shown after deletions and moves: the current page where it now lies, or the page
// that took a deleted current page's place.
TEST(PageShow, AfterDeletionAndMove) {
  struct Case {
    const char* what;
    int current;
    std::vector<int32_t> pages;
    int deleted, remaining, shown;
  };
  const Case cases[] = {
      {"current page deleted: the one that followed", 3, {3}, 1, 9, 3},
      {"current page second to last: the one before", 8, {8}, 1, 9, 7},
      {"last page deleted: the new last page", 9, {9}, 1, 9, 8},
      {"first page deleted", 0, {0}, 1, 9, 0},
      {"pages before the current one: the same page", 7, {2, 5}, 2, 8, 5},
      {"pages after the current one: the same page", 2, {5, 6}, 2, 8, 2},
      {"the run stopped after the last page of the list", 7, {2, 5}, 1, 9, 6},
  };
  for (const Case& c : cases)
    EXPECT_EQ(taviPageAfterDeletion(c.current, c.pages.data(), static_cast<int32_t>(c.pages.size()), c.deleted,
                                    c.remaining),
              c.shown)
        << c.what;
  // Page 8 of 12 moved before page 1 is first; the pages it passed move one on.
  EXPECT_EQ(taviPageAfterMove(7, 7, 1, 0, true), 0);
  EXPECT_EQ(taviPageAfterMove(0, 7, 1, 0, true), 1);
  EXPECT_EQ(taviPageAfterMove(9, 7, 1, 0, true), 9);
  // Pages 2-3 after page 6: page 4 moves back two, page 6 too, page 2 comes after it.
  EXPECT_EQ(taviPageAfterMove(3, 1, 2, 5, false), 1);
  EXPECT_EQ(taviPageAfterMove(5, 1, 2, 5, false), 3);
  EXPECT_EQ(taviPageAfterMove(1, 1, 2, 5, false), 4);
  // Listed pages brought to a place one at a time keep their listed order there.
  struct Plan {
    const char* what;
    std::vector<int32_t> pages;
    int destination;
    std::vector<int> order;  // of 10 pages afterwards
  };
  const Plan plans[] = {
      {"to the front, out of order", {7, 2, 5}, 0, {7, 2, 5, 0, 1, 3, 4, 6, 8, 9}},
      {"towards the end: after the destination", {1, 2}, 8, {0, 3, 4, 5, 6, 7, 8, 1, 2, 9}},
      {"from both sides", {9, 0}, 4, {1, 2, 3, 9, 0, 4, 5, 6, 7, 8}},
      {"already in place", {3}, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Plan& p : plans) {
    std::vector<int> order = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (const TaviPageMove& m : taviPlanPageMoves(p.pages.data(), static_cast<int32_t>(p.pages.size()), p.destination)) {
      std::vector<int> moved(order.size());
      for (int i = 0; i < static_cast<int>(order.size()); i++)
        moved[taviPageAfterMove(i, m.from, 1, m.target, !m.after)] = order[i];
      order = moved;
    }
    EXPECT_EQ(order, p.order) << p.what;
  }
}

TEST(CharGrid, ScrollRangeKeysAndPages) {
  // The scroll bar's rows: none below five characters, three for five to fourteen.
  EXPECT_EQ(taviCharGridRows(4), 0);
  EXPECT_EQ(taviCharGridRows(5), 3);
  EXPECT_EQ(taviCharGridRows(14), 3);
  EXPECT_EQ(taviCharGridRows(17), 3);
  EXPECT_EQ(taviCharGridRows(31), 6);

  TaviCharGrid grid;
  taviCharGridReset(&grid, 17);
  EXPECT_EQ(grid.selected, 0);
  EXPECT_EQ(grid.end, 15);
  // End selects the 17th and shows the page of cells 15 to 29.
  EXPECT_TRUE(taviCharGridKey(&grid, kGridEnd));
  EXPECT_EQ(grid.selected, 16);
  EXPECT_EQ(grid.first, 15);
  EXPECT_EQ(grid.end, 17);
  // Right on the last character and Down within the last five do nothing.
  EXPECT_FALSE(taviCharGridKey(&grid, kGridRight));
  grid.selected = 13;
  EXPECT_FALSE(taviCharGridKey(&grid, kGridDown));
  // Up from a cell above the shown range brings its row into view first, then moves.
  EXPECT_TRUE(taviCharGridKey(&grid, kGridUp));
  EXPECT_EQ(grid.selected, 8);
  EXPECT_LE(grid.first, 8);
  EXPECT_GT(grid.end, 8);
  EXPECT_TRUE(taviCharGridKey(&grid, kGridHome));
  EXPECT_EQ(grid.selected, 0);
  EXPECT_EQ(grid.first, 0);
  // A move past the shown range scrolls one row.
  grid.selected = 14;
  EXPECT_TRUE(taviCharGridKey(&grid, kGridRight));
  EXPECT_EQ(grid.selected, 15);
  EXPECT_EQ(grid.first, 5);
  // Page keys: nothing with fewer than 16 characters.
  TaviCharGrid small;
  taviCharGridReset(&small, 15);
  EXPECT_FALSE(taviCharGridKey(&small, kGridPageDown));
  EXPECT_FALSE(taviCharGridKey(&small, kGridPageUp));
  TaviCharGrid big;
  taviCharGridReset(&big, 40);
  EXPECT_TRUE(taviCharGridKey(&big, kGridPageDown));
  EXPECT_EQ(big.selected, 15);
  EXPECT_EQ(big.first, 15);
  EXPECT_TRUE(taviCharGridKey(&big, kGridPageDown));
  EXPECT_EQ(big.selected, 30);
  EXPECT_EQ(big.first, 30);  // the last page of 40 cells (9 rows)
  EXPECT_TRUE(taviCharGridKey(&big, kGridPageDown));  // 45 is no character: the last page, selection kept
  EXPECT_EQ(big.selected, 30);
  EXPECT_TRUE(taviCharGridKey(&big, kGridPageUp));
  EXPECT_EQ(big.selected, 15);
  EXPECT_EQ(big.first, 15);
  // The scroll box dragged one row down shows cells 5 to 19.
  taviCharGridReset(&big, 40);
  taviCharGridScrollRows(&big, 1);
  EXPECT_EQ(big.first, 5);
  EXPECT_EQ(big.end, 20);
  // Clicks: a point past the last character hits nothing.
  EXPECT_EQ(taviCharGridHit(big, 130, 70, 60, 50), 1 * 5 + 5 + 2);
  TaviCharGrid few;
  taviCharGridReset(&few, 7);
  EXPECT_EQ(taviCharGridHit(few, 10, 60, 60, 50), 5);
  EXPECT_EQ(taviCharGridHit(few, 130, 60, 60, 50), -1);
}

TEST(CharGrid, SearchListsEachSearchCharacterInTurn) {
  // Cells 0..3 mapped to "b", "a", "ab", "c": "aab" searches for a, then b.
  const std::u16string cells[] = {u"b", u"a", u"ab", u"c"};
  std::vector<int> found = taviCharSearch(u"aab", 4, [&](int i) { return cells[i]; });
  EXPECT_EQ(found, (std::vector<int>{1, 2, 0, 2}));
  EXPECT_TRUE(taviCharSearch(u"z", 4, [&](int i) { return cells[i]; }).empty());
}

TEST(CharGrid, ExportFieldValues) {
  struct Case {
    const char* text;
    int base;
    long value;
  };
  // Characters from 1 to 0x10FFFF; 0, the surrogates and values past the last character are
  // no characters.
  const Case cases[] = {{"41", 16, 0x41},         {"65", 10, 65},           {"101", 8, 65},
                        {"9", 8, -1},             {"", 10, -1},             {"6x", 10, -1},
                        {"ff", 16, 255},          {"FFFF", 16, 65535},      {"10000", 16, 0x10000},
                        {"1F600", 16, 0x1F600},   {"10FFFF", 16, 0x10FFFF}, {"1114111", 10, 0x10FFFF},
                        {"4177777", 8, 0x10FFFF}, {"110000", 16, -1},       {"1114112", 10, -1},
                        {"0", 10, -1},            {"00", 16, -1},           {"D800", 16, -1},
                        {"55296", 10, -1},        {"dfff", 16, -1},         {"E000", 16, 0xE000}};
  for (const Case& c : cases) EXPECT_EQ(taviExportValue(c.text, c.base), c.value) << c.text << " base " << c.base;
  // The cell's character and back: one unit, a surrogate pair, and what is no one character.
  EXPECT_EQ(taviSingleCodePoint(u"A"), 0x41);
  EXPECT_EQ(taviSingleCodePoint(u"\U0001F600"), 0x1F600);
  EXPECT_EQ(taviSingleCodePoint(u"AB"), -1);
  EXPECT_EQ(taviSingleCodePoint(std::u16string(1, u'\xD800')), -1);
  EXPECT_EQ(taviSingleCodePoint(std::u16string{u'\xDC00', u'\xD800'}), -1);
  EXPECT_EQ(taviSingleCodePoint(u""), -1);
  EXPECT_EQ(taviCodePointUnits(0x1F600), u"\U0001F600");
  EXPECT_EQ(taviCodePointUnits(0x10FFFF), (std::u16string{u'\xDBFF', u'\xDFFF'}));
  EXPECT_EQ(taviCodePointUnits(0x41), u"A");
  for (long bad : {0L, 0xD800L, 0xDFFFL, 0x110000L, -5L}) EXPECT_TRUE(taviCodePointUnits(bad).empty()) << bad;
}

// The text read from a selected line's image against the line's chars ("_" a word gap): one
// for one when the counts agree (gaps and blanks aside), word by word when only the word
// counts agree (a ligature read as two letters leaves its word unpaired), else the words from
// either end that agree in length.
TEST(ControlModels, ReadLineTextPairsWithTheLinesChars) {
  struct Case {
    const char* line;
    std::u16string read;
    std::vector<std::u16string> want;  // per char of line
  };
  const Case cases[] = {
      {"ab_c", u"xy z\n", {u"x", u"y", u"", u"z"}},
      {"ab_c", u"xyz", {u"x", u"y", u"", u"z"}},             // a gap not read: still as many
      {"_ab__c_", u"  x\ty\u00A0z ", {u"", u"x", u"y", u"", u"", u"z", u""}},
      {"ab_cde", u"xy c\U0001F600e", {u"x", u"y", u"", u"c", u"\U0001F600", u"e"}},
      {"a_fve_b", u"a five b", {u"a", u"", u"", u"", u"", u"", u"b"}},  // the ligature's word
      {"ab_c", u"x y zw", {u"", u"", u"", u""}},
      {"ab_c", u"x y z w", {u"", u"", u"", u"w"}},
      // "five dozen" with a ligature and no gap: the words around it still pair.
      {"ab_fvedozen_cd", u"ab five dozen cd",
       {u"a", u"b", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"c", u"d"}},
      {"ab_cd", u"ab cd ef", {u"a", u"b", u"", u"c", u"d"}},  // a stray word after the line's
      {"ab", u"", {u"", u""}},
  };
  for (const Case& c : cases) {
    std::vector<bool> spaces;
    for (const char* p = c.line; *p; p++) spaces.push_back(*p == '_');
    EXPECT_EQ(taviPairLineText(spaces, c.read), c.want) << c.line;
  }
}

// The drawing rules of the form-field and bitmap buttons: a pressed face at 70 % (255 gives
// 179), item heights at the zoom, the mark of each check character (others by the control's
// kind), mark sizes, the check outline on its square, the star's points and the idle copies of
// an icon (black stays black).
TEST(ControlModels, FieldButtonDrawing) {
  EXPECT_EQ(taviDarkenColour(0x0000FF), 0x0000B3u);
  EXPECT_EQ(taviDarkenColour(0xFFE4DD), 0xB3A09Bu);
  EXPECT_EQ(taviZoomedItemHeight(14, 2.0), 28);
  EXPECT_EQ(taviZoomedItemHeight(15, 1.5), 23);
  struct Mark {
    char16_t c;
    bool checkBox;
    int style;
  } marks[] = {{u'4', false, 1}, {u'l', true, 2}, {u'8', true, 3}, {u'u', true, 4}, {u'n', true, 5},
               {u'H', true, 6}, {u'x', true, 1}, {u'x', false, 2}, {0, false, 2}};
  for (const Mark& m : marks) EXPECT_EQ(taviCheckMarkStyle(m.checkBox, m.c), m.style) << static_cast<int>(m.c);
  EXPECT_EQ(taviCheckMarkSize(20, 30, true), 16);
  EXPECT_EQ(taviCheckMarkSize(20, 30, false), 12);
  EXPECT_EQ(taviCheckMarkSize(1, 1, false), 1);
  std::vector<TaviPointF> check = taviCheckOutline(10, 20, 100);
  ASSERT_EQ(check.size(), 6u);
  EXPECT_DOUBLE_EQ(check[3].x, 95.9);
  EXPECT_DOUBLE_EQ(check[3].y, 20);
  EXPECT_DOUBLE_EQ(check[5].y, 120);
  std::vector<TaviPointF> star = taviStarOutline(50, 50, 10);
  ASSERT_EQ(star.size(), 10u);
  EXPECT_NEAR(star[0].x, 50, 1e-9);
  EXPECT_NEAR(star[0].y, 40, 1e-9);
  EXPECT_NEAR(std::hypot(star[1].x - 50, star[1].y - 50), 4, 1e-9);
  EXPECT_EQ(taviIdleIconPixel(0, -2), 0u);
  EXPECT_EQ(taviIdleIconPixel(0x0000FF, -2), 0x4C4C4Cu);  // 0.299 x 255 = 76.2
  EXPECT_EQ(taviIdleIconPixel(0x808080, -3), 0x606060u);
}

// Batch saves take the next part name and pass over names in use.
TEST(ControlModels, BatchSaveNamesPassOverExistingFiles) {
  char folder[] = "/tmp/batchnamesXXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  std::string dir = folder;
  EXPECT_EQ(taviBatchSaveName(dir + "/doc.pdf"), dir + "/doc-01.pdf");
  EXPECT_EQ(taviBatchSaveName(dir + "/cl-3.pdf"), dir + "/cl-04.pdf");
  FILE* f = fopen((dir + "/cl-04.pdf").c_str(), "w");
  ASSERT_TRUE(f);
  fclose(f);
  EXPECT_EQ(taviBatchSaveName(dir + "/cl-3.pdf"), dir + "/cl-05.pdf");
  EXPECT_EQ(taviBatchSaveName(""), "");
  unlink((dir + "/cl-04.pdf").c_str());
  rmdir(folder);
}

// The progress bar's place: single-precision share of the range, rounded half up.
TEST(ControlModels, ProgressBarPosition) {
  struct Case {
    int low, high, percent, want;
  } cases[] = {{0, 1000, 50, 500}, {0, 1000, 100, 1000}, {0, 100, 0, 0}, {0, 3, 50, 2}, {0, 7, 33, 2}, {10, 20, 50, 5}};
  for (const Case& c : cases)
    EXPECT_EQ(taviProgressBarPosition(c.low, c.high, c.percent), c.want) << c.high << " " << c.percent;
}

// The replacement text's escapes: only \\, \r and \n are read; other backslashes stay.
TEST(ControlModels, ReplaceUnescape) {
  struct Case {
    std::u16string in, want;
  } cases[] = {{u"a\\nb", u"a\nb"},   {u"a\\rb", u"a\rb"},   {u"a\\\\nb", u"a\\nb"},
               {u"a\\tb", u"a\\tb"},  {u"end\\", u"end\\"},  {u"\\\\\\n", u"\\\n"},
               {u"", u""}};
  for (const Case& c : cases) EXPECT_EQ(taviReplaceUnescape(c.in), c.want);
}

// The Loading page's zoom list: the stored destination shows as its item (exactly 100% is
// "Actual Size", 99% and 101% "100%"; 3200% is never shown for a stored zoom), and each item
// writes the destination it names.
TEST(ControlModels, PreferencesZoomItems) {
  struct Case {
    int kind;
    float zoom;
    int item;
  } cases[] = {{0, 1.0f, 0},    {1, 1.0f, 2},   {5, 0, 3},      {4, 0, 4},      {3, 1.0f, 0},   {2, 0, 0},
               {2, 1.0f, 1},    {2, 0.99f, 8},  {2, 1.01f, 8},  {2, 0.37f, 5},  {2, 0.38f, 6},  {2, 0.63f, 6},
               {2, 0.64f, 7},   {2, 0.88f, 8},  {2, 1.13f, 9},  {2, 1.38f, 10}, {2, 1.76f, 11}, {2, 3.0f, 11},
               {2, 3.01f, 12},  {2, 12.0f, 13}, {2, 20.0f, 14}, {2, 28.0f, 15}, {2, 32.0f, 17}, {2, 0.005f, 0}};
  for (const Case& c : cases) EXPECT_EQ(prefsZoomItemOfView(c.kind, c.zoom), c.item) << c.kind << " " << c.zoom;
  struct Dest {
    int item, kind;
    float zoom;
  } dests[] = {{0, 2, 0}, {1, 2, 1}, {2, 1, 0}, {3, 5, 0}, {4, 4, 0}, {5, 2, 0.25f}, {8, 2, 1}, {16, 2, 32}, {17, 2, 64}};
  for (const Dest& d : dests) {
    int kind = -1;
    float zoom = -1;
    prefsViewOfZoomItem(d.item, &kind, &zoom);
    EXPECT_EQ(kind, d.kind) << d.item;
    EXPECT_FLOAT_EQ(zoom, d.zoom) << d.item;
    // Every item shows again as itself but "100%" (a stored 100% is "Actual Size") and "3200%"
    // (shown as "6400%").
    if (d.item != 8 && d.item != 16) EXPECT_EQ(prefsZoomItemOfView(kind, zoom), d.item);
  }
}

// The numbers typed in the preference pages: the leading digits only, within the limit.
TEST(ControlModels, PreferencesLeadingNumber) {
  struct Case {
    std::string text;
    size_t limit;
    int want;
  } cases[] = {{"5", 99, 5}, {"  12 minutes", 99, 12}, {"", 99, 0}, {"abc", 99, 0}, {"-3", 99, 0},
               {"0", 99, 0}, {"12345", 3, 123}, {"99999999999", 99, INT_MAX}, {"7x", 99, 7}};
  for (const Case& c : cases) EXPECT_EQ(prefsLeadingNumber(c.text, c.limit), c.want) << c.text;
}

// A missing spelling dictionary is named by the system package that holds it.
TEST(ControlModels, SpellDictionaryPackage) {
  EXPECT_EQ(spellDictionaryPackage("cy"), "aspell-cy");
  EXPECT_EQ(spellDictionaryPackage("en_GB"), "aspell-en");
  EXPECT_EQ(spellDictionaryPackage("fr_FR"), "aspell-fr");
  EXPECT_EQ(spellDictionaryPackage("pt_BR"), "aspell-pt-br");
  EXPECT_EQ(spellDictionaryPackage("pt_PT"), "aspell-pt-pt");
}

// Example pictures are named by installed fonts' family and style names: each stays one file
// name inside the example folder.
TEST(ControlModels, FontExamplePathIsOneComponentPerName) {
  char out[256];
  const struct {
    const char* family;
    const char* style;
    const char* path;
  } cases[] = {
      {"DejaVu Sans", "Bold", "data/font-example/DejaVu Sans-Bold.bmp"},
      {"..", "../../x", "data/font-example/_..-_.._.._x.bmp"},
      {"a/b\\c", "", "data/font-example/a_b_c-_.bmp"},
      {"<Unknown>", nullptr, "data/font-example/<Unknown>-_.bmp"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(fontExamplePath(out, sizeof out, "data", c.family, c.style)) << c.family;
    EXPECT_STREQ(out, c.path);
  }
  EXPECT_FALSE(fontExamplePath(out, 20, "data", "DejaVu Sans", "Bold"));
  EXPECT_STREQ(out, "");
}

// The view's hover tips: a field's entries in the tooltip and on one status line, a
// paragraph segment's own first entry, the names only with a reflow mode; a named image's
// attributes with "None" for a missing value, nothing for an unnamed image.
TEST(ViewTips, FieldAndImageTipTexts) {
  TaviFieldTip full;
  full.id = 7;
  full.calloutName = "Price";
  full.hasReflow = true;
  full.reflow = "Line";
  full.align = "Right";
  full.lines = "Single";
  full.repeatable = 1;
  full.description = "Unit price";
  TaviFieldTip para;
  para.id = 12;
  para.calloutName = "TRANSEG";
  para.align = "Left";  // without a reflow mode the names are not shown
  struct Case {
    const TaviFieldTip* tip;
    bool tooltip;
    const char* text;
    bool field;
  };
  const Case cases[] = {
      {&full, true, "Field 07: Price\nReflow  : Line\nAlign   : Right\nLines   : Single\nRepeatable\nUnit price", true},
      {&full, false, "Field 07: Price, Reflow  : Line, Align   : Right, Lines   : Single, Repeatable, Unit price", true},
      {&para, true, "Para 12\n", false},
  };
  for (const Case& c : cases) {
    bool field = !c.field;
    EXPECT_EQ(taviFieldTipText(*c.tip, c.tooltip, &field), c.text);
    EXPECT_EQ(field, c.field) << c.text;
  }
  EXPECT_EQ(taviTipStatusText(taviFieldTipText(full, false, nullptr), true),
            "Field 07: Price, Reflow : Line, Align : Right, Lines : Single, Repeatable, Unit price");

  std::vector<TaviImageTipRow> rows(3);
  rows[0].name = "Caption";
  rows[0].value = "Logo";
  rows[0].hasValue = true;
  rows[1].name = "Credit";
  rows[2].value = "no name, skipped";
  rows[2].hasValue = true;
  EXPECT_EQ(taviImageTipText("KestuPic1", rows, true), "\bCaption: Logo\n\bCredit: None\n");
  EXPECT_EQ(taviTipStatusText(taviImageTipText("KestuPic1", rows, false), false), "Caption: Logo, Credit: None, ");
  EXPECT_EQ(taviImageTipText("", rows, true), "");
  EXPECT_EQ(taviImageTipText("KestuPic1", {}, true), "");
}
