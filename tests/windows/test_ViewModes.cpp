// Mouse-mode rules of the view: the first mode of a loaded document, the default tool's mode
// and the permission test, on real files qpdf protects.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "support/testsupport.h"
#include "windows/source/tavi/ViewModes.h"
#include "windows/source/tavi/CommandStates.h"

TEST(ViewModes, InitialMode) {
  struct Case {
    bool manual, modify, extract, forms;
    int given, tool, want;
  } cases[] = {
      {false, true, true, false, 0, 0, 10},    // default tool: text edit
      {false, true, true, false, 0, 1, 0},     // hand
      {false, true, true, false, 0, 2, 12},    // object select
      {false, true, true, false, 0, 3, 11},    // typewriter
      {false, true, true, false, 0, 7, 10},    // any other value: text edit
      {false, true, true, false, 17, 1, 17},   // a given mode wins over the preference
      {true, true, true, false, 17, 2, 0},     // placed by the command line: hand
      {false, false, false, false, 17, 2, 0},  // neither modify nor extraction: hand
      {false, true, true, true, 17, 2, 0},     // forms opened for filling: hand
      {false, false, true, false, 0, 2, 11},   // extraction only: typewriter
      {false, false, true, false, 12, 2, 12},  // extraction only, a mode given
  };
  for (const Case& c : cases) {
    InitialModeInputs in;
    in.placedByCommandLine = c.manual;
    in.mayModify = c.modify;
    in.mayExtract = c.extract;
    in.fillsForms = c.forms;
    in.givenMode = c.given;
    in.defaultTool = c.tool;
    EXPECT_EQ(chooseInitialMouseMode(in), c.want)
        << c.manual << c.modify << c.extract << c.forms << " given " << c.given << " tool " << c.tool;
  }
}

TEST(ViewModes, KeyboardCancelOfASlowPage) {
  struct Case {
    int key;
    bool busy;
    int page, count;
    bool want;
  } cases[] = {
      {27, false, 0, 3, true},  {27, true, 1, 3, true},    // Escape always stops
      {0, false, 1, 3, false},  {65, false, 1, 3, false},  // no key, another key
      {37, false, 1, 3, true},  {37, false, 0, 3, false},  // Left, not on the first page
      {39, false, 1, 3, true},  {39, false, 2, 3, false},  // Right, not on the last page
      {37, true, 1, 3, false},  {39, true, 1, 3, false},   // editing or selecting: arrows go on
  };
  for (const Case& c : cases)
    EXPECT_EQ(keyboardCancelsRendering(c.key, c.busy, c.page, c.count), c.want)
        << c.key << " busy " << c.busy << " page " << c.page << "/" << c.count;
}

TEST(ViewModes, AltCodesStopAtTheLastCodePoint) {
  auto typed = [](const char* digits) {
    int v = 0;
    for (const char* p = digits; *p; p++) v = altCodeAddDigit(v, *p - '0');
    return v;
  };
  struct Case {
    const char* digits;
    bool character;
    int code;  // when a character
  } cases[] = {
      {"0233", true, 233},       {"65", true, 65},          {"1114111", true, 0x10FFFF},
      {"1114112", false, 0},     {"0", false, 0},           {"55296", false, 0},  // a surrogate
      {"57343", false, 0},       {"57344", true, 0xE000},
      // Many digits: a value cut to 16 bits would give 'A' (65601 & 0xFFFF = 65); it is no
      // character, and the value does not overflow.
      {"65601", true, 65601},    {"4295032897", false, 0},  {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    int v = typed(c.digits);
    EXPECT_EQ(altCodeIsCharacter(v), c.character) << c.digits;
    if (c.character) EXPECT_EQ(v, c.code) << c.digits;
  }
}

TEST(ViewModes, PermissionsFollowTheFileAndTheWorkMode) {
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  ASSERT_EQ(ipdInit(), 0);
  std::string plain = tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf";
  std::string locked = dir.file("locked.pdf");
  ASSERT_EQ(tarvotest::runProgram({"qpdf", "--encrypt", "user", "owner", "256", "--modify=none", "--form=n", "--",
                                   plain, locked})
                .status,
            0);
  EXPECT_FALSE(checkDocPermission(nullptr, TAVI_WORK_EDITING, TAVI_PERM_MODIFY));

  IPDoc* doc = ipDocOpen(plain.c_str());
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_TRUE(checkDocPermission(doc, TAVI_WORK_EDITING, TAVI_PERM_MODIFY | TAVI_PERM_FILL_FORMS));
  EXPECT_FALSE(checkDocPermission(doc, TAVI_WORK_VIEWING, TAVI_PERM_MODIFY));
  EXPECT_TRUE(checkDocPermission(doc, TAVI_WORK_VIEWING, TAVI_PERM_PRINT));
  EXPECT_TRUE(checkDocPermission(doc, TAVI_WORK_COMMENTING, TAVI_PERM_FILL_FORMS));
  EXPECT_FALSE(checkDocPermission(doc, TAVI_WORK_COMMENTING, TAVI_PERM_MODIFY));
  ipDocFree(doc);

  // The user password: the file's own restrictions; the owner password: everything.
  ipSetUserPassword(u"user", 4);
  doc = ipDocOpen(locked.c_str());
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_FALSE(checkDocPermission(doc, TAVI_WORK_EDITING, TAVI_PERM_MODIFY));
  EXPECT_FALSE(checkDocPermission(doc, TAVI_WORK_EDITING, TAVI_PERM_FILL_FORMS));
  EXPECT_TRUE(checkDocPermission(doc, TAVI_WORK_EDITING, TAVI_PERM_PRINT));
  ipDocFree(doc);
  // The owner password typed where the user's is asked.
  ipSetUserPassword(u"owner", 5);
  doc = ipDocOpen(locked.c_str());
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_TRUE(checkDocPermission(doc, TAVI_WORK_EDITING, TAVI_PERM_MODIFY | TAVI_PERM_FILL_FORMS));
  EXPECT_FALSE(checkDocPermission(doc, TAVI_WORK_VIEWING, TAVI_PERM_MODIFY));
  ipDocFree(doc);
  ipSetUserPassword(nullptr, 0);
  ipdTerminate();
}

// Auto-scroll: ticks of a 50 ms timer with the cursor at various distances from the client's
// top (100) and bottom (500) edges; the period shrinks by one tick per 20 pixels beyond.
TEST(ViewModes, AutoScrollScrollsMoreOftenTheFurtherTheCursorIsPastTheEdge) {
  struct Case {
    const char* what;
    int pos;
    int period;     // ticks between scrolls (0: never)
    int direction;
  } cases[] = {
      {"inside, away from the edges", 300, 0, 0},
      {"10 pixels inside the top", 110, 0, 0},
      {"5 pixels inside the top", 105, 6, -1},
      {"9 pixels above the top", 91, 6, -1},
      {"10 pixels above the top", 90, 5, -1},
      {"69 pixels below the bottom", 569, 3, 1},
      {"89 pixels below the bottom", 589, 2, 1},
      {"90 pixels below the bottom", 590, 1, 1},
      {"far below", 2000, 1, 1},
  };
  for (const Case& c : cases) {
    std::string got;
    for (int tick = 1; tick <= 12; tick++) got += std::to_string(autoScrollLines(c.pos, 100, 500, tick)) + " ";
    std::string want;
    for (int tick = 1; tick <= 12; tick++)
      want += std::to_string(c.period && tick % c.period == 0 ? c.direction : 0) + " ";
    EXPECT_EQ(got, want) << c.what;
  }
}

// The zoom band's edge scroll: 35 pixels towards the near edges, at most every 100 ms.
TEST(ViewModes, EdgeScrollOfADragIsRateLimitedAndFollowsTheNearEdges) {
  long long last = -1000;
  int dx = 0, dy = 0;
  EXPECT_FALSE(edgeScrollDuringDrag(300, 200, 800, 600, 0, &last, &dx, &dy)) << "away from the edges";
  EXPECT_TRUE(edgeScrollDuringDrag(5, 590, 800, 600, 0, &last, &dx, &dy));
  EXPECT_EQ(dx, -35);
  EXPECT_EQ(dy, 35);
  EXPECT_FALSE(edgeScrollDuringDrag(5, 590, 800, 600, 99, &last, &dx, &dy)) << "within 100 ms of the last";
  EXPECT_TRUE(edgeScrollDuringDrag(795, 10, 800, 600, 100, &last, &dx, &dy));
  EXPECT_EQ(dx, 35);
  EXPECT_EQ(dy, -35);
  // Near both side edges of a narrow window: no horizontal scroll.
  edgeFlagsToScroll(edgeFlags(10, 300, 25, 600), &dx, &dy);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
}

// The wheel with three lines a notch (a step is 90): one notch scrolls one line and keeps 30,
// three notches scroll four lines in all; turning the other way drops what was kept; a turn
// smaller than a step does nothing but is kept; with Ctrl the steps zoom.
TEST(ViewModes, WheelStepsScrollOrZoomAndKeepTheRest) {
  struct Step {
    int delta, lines;
    bool ctrl;
    int scroll, zoom, accumulator;
  };
  const std::vector<std::vector<Step>> runs = {
      {{-120, 3, false, 1, 0, -30}, {-120, 3, false, 1, 0, -60}, {-120, 3, false, 2, 0, 0}},
      {{-120, 3, false, 1, 0, -30}, {120, 3, false, -1, 0, 30}},  // the 30 down are dropped
      {{60, 3, false, 0, 0, 60}, {60, 3, false, -1, 0, 30}},      // half a step waits for the next
      {{120, 3, true, 0, 1, 30}, {-200, 1, true, 0, -6, -20}},    // Ctrl: zoom in, then out
      {{0, 3, false, 0, 0, 0}},
  };
  for (size_t r = 0; r < runs.size(); r++) {
    int accumulator = 0;
    for (const Step& s : runs[r]) {
      WheelTurn turn = wheelTurn(&accumulator, s.delta, s.lines, s.ctrl);
      EXPECT_EQ(turn.scrollLines, s.scroll) << "run " << r << " delta " << s.delta;
      EXPECT_EQ(turn.zoomSteps, s.zoom) << "run " << r << " delta " << s.delta;
      EXPECT_EQ(accumulator, s.accumulator) << "run " << r << " delta " << s.delta;
    }
  }
}

TEST(ViewModes, PagesEnteringAndLeavingTheView) {
  using V = std::vector<int>;
  EXPECT_EQ(pagesMissingFrom(V{1, 2, 3}, V{2, 3, 4}), V{1});
  EXPECT_EQ(pagesMissingFrom(V{2, 3, 4}, V{1, 2, 3}), V{4});
  EXPECT_TRUE(pagesMissingFrom(V{}, V{0, 1}).empty());
  EXPECT_EQ(pagesMissingFrom(V{0, 1}, V{}), (V{0, 1}));
  EXPECT_TRUE(pagesMissingFrom(V{5}, V{5}).empty());
}

// Page space <-> scroll area: the displayed box of a turned page (landscape here) maps exactly
// onto its layout rectangle at fractional zooms, its top-left corner comes back as (left, top),
// and points between map to the nearest pixel and back within half a pixel.
TEST(ViewModes, PageBoxMapsOntoItsLayoutRectangle) {
  struct Case {
    KVORect box;
    float zoom;
    int left, top;
  } cases[] = {
      {{612, 0, 0, 792}, 1.3333f, 15, 15},      // Letter turned by 90 degrees
      {{842, 30, 50, 625}, 0.7071f, 233, 1200},  // A4 with a crop box away from the origin
      {{100, -20, -80, 40}, 5.5f, 0, 47},
  };
  for (const Case& c : cases) {
    float w = (c.box.right - c.box.left) * c.zoom, h = (c.box.top - c.box.bottom) * c.zoom;
    int layout[4] = {c.left, c.top, static_cast<int>(c.left + w), static_cast<int>(c.top + h)};
    int out[4];
    pageRectToLayout(c.box, layout, c.box, out);
    EXPECT_EQ(std::vector<int>(out, out + 4), std::vector<int>(layout, layout + 4)) << c.zoom;
    KVOPoint corner = layoutPointToPage(c.box, layout, layout[0], layout[1]);
    EXPECT_FLOAT_EQ(corner.x, c.box.left);
    EXPECT_FLOAT_EQ(corner.y, c.box.top);
    KVOPoint mid{c.box.left + (c.box.right - c.box.left) / 3, c.box.bottom + (c.box.top - c.box.bottom) / 4};
    pageRectToLayout(c.box, layout, KVORect{mid.y, mid.x, mid.y, mid.x}, out);
    KVOPoint back = layoutPointToPage(c.box, layout, out[0], out[1]);
    float pixel = (c.box.right - c.box.left) / (layout[2] - layout[0]);
    EXPECT_NEAR(back.x, mid.x, pixel * 0.51f);
    EXPECT_NEAR(back.y, mid.y, pixel * 0.51f);
  }
}

TEST(ViewModes, CentringOnARectangleMovesOnlyTheAxesThatAreFarOff) {
  struct Case {
    int rect[4];
    bool exactly;
    bool scrolls;
    int dx, dy;
  } cases[] = {
      {{350, 250, 450, 350}, false, false, 0, 0},    // centred already
      {{500, 300, 600, 340}, false, false, 0, 0},    // 150 right, 20 down: within half a window
      {{800, 290, 900, 310}, false, true, 450, 0},   // far right: only x moves
      {{380, -700, 420, -600}, false, true, 0, -950},  // far above: only y moves
      {{500, 300, 600, 340}, true, true, 150, 20},   // exactly: any difference moves
      {{390, 290, 410, 310}, true, false, 0, 0},
  };
  for (const Case& c : cases) {
    int dx = -1, dy = -1;
    EXPECT_EQ(centreOnRectScroll(c.rect, 800, 600, c.exactly, &dx, &dy), c.scrolls) << c.rect[0] << "," << c.rect[1];
    EXPECT_EQ(dx, c.dx) << c.rect[0] << "," << c.rect[1];
    EXPECT_EQ(dy, c.dy) << c.rect[0] << "," << c.rect[1];
  }
}

// Units of the page dialogs on a page turned by 270 degrees: percent scales x by the crop box's
// height and y by its width; points and unknown codes change nothing; the conversions go back
// and forth; the scale factors of a new size apply to the unturned page.
TEST(ViewModes, PageUnitsFollowTheTurnedPage) {
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  ASSERT_EQ(ipdInit(), 0);
  std::string plain = tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf";
  std::string turned = dir.file("turned.pdf");
  ASSERT_EQ(tarvotest::runProgram({"qpdf", plain, turned, "--rotate=270:1"}).status, 0);
  IPDoc* doc = ipDocOpen(turned.c_str());
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  IPPage* page = ipDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  KVORect crop;
  ipPageGetCropBox(page, &crop);
  float w = crop.right - crop.left, h = crop.top - crop.bottom;
  ASSERT_NE(w, h);
  struct Case {
    int unit;
    float x, y, wantX, wantY;
    int result;
  } cases[] = {
      {0, 50, 25, h / 2, w / 4, 3}, {1, 2, 0.5f, 144, 36, 1},         {2, 1, 2, 28.346457f, 56.692914f, 2},
      {3, 10, 1, 28.346457f, 2.8346457f, 3}, {4, 7, 9, 7, 9, 4},       {5, 1, 2, 12, 24, 5},
      {9, 7, 9, 7, 9, 9},
  };
  for (const Case& c : cases) {
    float x = c.x, y = c.y;
    EXPECT_EQ(pageUnitsToPoints(page, c.unit, &x, &y), c.result) << c.unit;
    EXPECT_NEAR(x, c.wantX, 1e-3) << c.unit;
    EXPECT_NEAR(y, c.wantY, 1e-3) << c.unit;
    pointsToPageUnits(page, c.unit, &x, &y);
    EXPECT_NEAR(x, c.x, 1e-3) << c.unit;
    EXPECT_NEAR(y, c.y, 1e-3) << c.unit;
  }
  // A new size of half the shown width and the whole shown height, in points: the unturned
  // page's x factor is the shown height's (1), its y factor the shown width's (0.5).
  double sx = 0, sy = 0;
  pageScaleFactors(page, 4, h / 2, w, &sx, &sy);
  EXPECT_NEAR(sx, 1.0, 1e-4);
  EXPECT_NEAR(sy, 0.5, 1e-4);
  ipPageRelease(page);
  ipDocFree(doc);
  ipdTerminate();
}

// Three stacked pages 100 pixels high with 30-pixel gaps: edges belong to the page, a gap
// point to the nearer page (a tie to the upper one), the top margin to the first page, the
// area below the last page to the last; no pages, no answer.
TEST(ViewModes, PageUnderAPointFollowsTheGaps) {
  auto span = [](int i, int* top, int* bottom) {
    *top = 15 + i * 130;
    *bottom = *top + 100;
  };
  const int cases[][2] = {{15, 0}, {115, 0}, {5, 0}, {129, 0}, {130, 0}, {131, 1}, {145, 1},
                          {260, 1}, {261, 2}, {375, 2}, {5000, 2}};
  for (const auto& c : cases) EXPECT_EQ(pageAtPointY(c[0], 3, span), c[1]) << "y " << c[0];
  EXPECT_EQ(pageAtPointY(50, 0, span), -1);
}

TEST(ViewModes, CommentsFollowTheChangeLevelAndTheWorkMode) {
  // revision, P, level
  const struct { int revision; int32_t p; int level; } levels[] = {
      {3, 0x400 | 0x4, 2},   // assembly alone (print does not count)
      {3, 0x100, 3},         // form filling alone
      {2, 0x400, 0},         // the revision-2 handler knows no such levels
      {3, 0x28, 5},  {2, 0x20 | 0x4, 4}, {4, 0x8, 1}, {6, 0x4, 0},
      {3, 0x528, 5},         // everything: the masked value is neither 0x400 nor 0x100
  };
  for (const auto& c : levels) EXPECT_EQ(docChangeLevel(c.revision, c.p), c.level) << c.revision << " " << c.p;
  for (int level = 0; level <= 5; level++) {
    EXPECT_EQ(taviCommentsAllowed(TAVI_WORK_EDITING, false, 2, level), level >= 4) << level;
    EXPECT_EQ(taviCommentsAllowed(TAVI_WORK_EDITING, false, 5, level), level == 1 || level >= 4) << level;
  }

  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  ASSERT_EQ(ipdInit(), 0);
  std::string plain = tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf";
  std::string locked = dir.file("locked.pdf"), notes = dir.file("notes.pdf");
  ASSERT_EQ(tarvotest::runProgram({"qpdf", "--encrypt", "u", "o", "256", "--modify=none", "--", plain, locked}).status, 0);
  ASSERT_EQ(tarvotest::runProgram({"qpdf", "--encrypt", "u", "o", "256", "--modify=annotate", "--", plain, notes}).status,
            0);
  EXPECT_FALSE(docAllowsComments(nullptr, TAVI_WORK_EDITING));
  IPDoc* doc = ipDocOpen(plain.c_str());
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_FALSE(docAllowsComments(doc, TAVI_WORK_VIEWING));
  EXPECT_TRUE(docAllowsComments(doc, TAVI_WORK_COMMENTING));
  EXPECT_TRUE(docAllowsComments(doc, TAVI_WORK_EDITING));
  ipDocFree(doc);
  ipSetUserPassword(u"u", 1);
  for (const auto& [path, allowed] : {std::pair{locked, false}, std::pair{notes, true}}) {
    doc = ipDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
    EXPECT_EQ(docAllowsComments(doc, TAVI_WORK_EDITING), allowed) << path;
    EXPECT_FALSE(docAllowsComments(doc, TAVI_WORK_VIEWING)) << path;
    ipDocFree(doc);
  }
  ipSetUserPassword(nullptr, 0);
  ipdTerminate();
}

TEST(ViewModes, CaretBlinksAtMostEveryQuarterSecondWhileEditing) {
  long long last = 0;
  EXPECT_EQ(caretBlinkStep(true, true, 1000, &last), 1);
  EXPECT_EQ(last, 1000);
  EXPECT_EQ(caretBlinkStep(true, true, 1249, &last), 0) << "too soon";
  EXPECT_EQ(caretBlinkStep(true, true, 1250, &last), 1);
  EXPECT_EQ(caretBlinkStep(true, false, 5000, &last), 0) << "blinking off: the caret stays";
  EXPECT_EQ(last, 1250);
  EXPECT_EQ(caretBlinkStep(false, true, 1300, &last), -1) << "no text: hidden";
  EXPECT_EQ(last, 0);
  EXPECT_EQ(caretBlinkStep(true, true, 1300, &last), 1) << "a new text blinks at once";
}

TEST(ViewModes, DownloadAddressCarriesTheProgramAndRefusesLongAddresses) {
  std::string out = "unchanged";
  EXPECT_EQ(downloadAddress("https://h.example/f.zip", "tarvo", 3, &out), 0);
  EXPECT_EQ(out, "https://h.example/f.zip?app=tarvo&ver=3");
  EXPECT_EQ(downloadAddress("https://h.example/get?f=1", "tarvo", 3, &out), 0);
  EXPECT_EQ(out, "https://h.example/get?f=1&app=tarvo&ver=3");
  std::string base = "https://h.example/";
  EXPECT_EQ(downloadAddress(base + std::string(511 - base.size(), 'a'), "tarvo", 3, &out), 0);
  out = "unchanged";
  EXPECT_EQ(downloadAddress(base + std::string(512 - base.size(), 'a'), "tarvo", 3, &out), 1);
  EXPECT_EQ(out, "unchanged");
}

TEST(ViewModes, CommandStateFollowsTheSelectionPermissionsAndWorkMode) {
  // An editing document in the object tool with two objects selected.
  ViewCommandInputs base;
  base.document = true;
  base.mode = 12;
  base.mayModify = base.mayCopy = base.mayExtract = true;
  base.objectTool = true;
  base.selected = 2;
  base.pageCount = 4;
  base.undoSteps = 1;
  base.undoLabel = "move";
  struct Case {
    const char* what;
    int id;
    void (*change)(ViewCommandInputs&);
    bool enabled;
  };
  const Case cases[] = {
      {"document properties always", 3149, [](ViewCommandInputs& in) { in.workMode = 0; }, true},
      {"select all in the object tool", 3203, [](ViewCommandInputs& in) { in.workMode = 0; }, true},
      {"select all in the hand tool", 3203, [](ViewCommandInputs& in) { in.mode = 0; }, false},
      {"select all while a text is edited", 3203, [](ViewCommandInputs& in) { in.mode = 10, in.textBox = true; }, true},
      {"deselect in viewing mode follows the copy bits", 3059, [](ViewCommandInputs& in) { in.workMode = 0; }, true},
      {"group", 3046, [](ViewCommandInputs&) {}, true},
      {"group in viewing mode", 3046, [](ViewCommandInputs& in) { in.workMode = 0; }, false},
      {"group in commenting mode", 3046, [](ViewCommandInputs& in) { in.workMode = 1; }, false},
      {"group of one object", 3046, [](ViewCommandInputs& in) { in.selected = 1; }, false},
      {"group of guides", 3046, [](ViewCommandInputs& in) { in.guides = true; }, false},
      {"bring to front of guides", 3052, [](ViewCommandInputs& in) { in.guides = true; }, false},
      {"bring to front at the top", 3052, [](ViewCommandInputs& in) { in.atTop = true; }, false},
      {"send to back", 3053, [](ViewCommandInputs&) {}, true},
      {"align guides", 3221, [](ViewCommandInputs& in) { in.guides = true; }, false},
      {"align under LockLeft", 3223, [](ViewCommandInputs& in) { in.lockLeft = true; }, false},
      {"lock guides", 3028, [](ViewCommandInputs& in) { in.guides = true; }, true},
      {"hide guides", 3044, [](ViewCommandInputs& in) { in.guides = true; }, true},
      {"delete guides", 3123, [](ViewCommandInputs& in) { in.guides = true; }, true},
      {"delete without a selection", 3123, [](ViewCommandInputs& in) { in.selected = 0; }, false},
      {"delete while tag order is shown", 3123, [](ViewCommandInputs& in) { in.orderShown = true; }, false},
      {"scale under NoTextResize", 3023, [](ViewCommandInputs& in) { in.noTextResize = true; }, false},
      {"rotate under NoTextResize", 3021, [](ViewCommandInputs& in) { in.noTextResize = true; }, true},
      {"delete pages of four", 3145, [](ViewCommandInputs&) {}, true},
      {"delete the only page", 3145, [](ViewCommandInputs& in) { in.pageCount = 1; }, false},
      {"copy", 57634, [](ViewCommandInputs&) {}, true},
      {"copy guides", 57634, [](ViewCommandInputs& in) { in.guides = true; }, false},
      {"copy text in the text tool", 57634, [](ViewCommandInputs& in) { in.mode = 10, in.textSelection = true; }, true},
      {"copy nothing in the text tool", 57634, [](ViewCommandInputs& in) { in.mode = 10; }, false},
      {"paste copied objects in the hand tool", 57637, [](ViewCommandInputs& in) { in.mode = 0, in.clipboardObjects = true; },
       true},
      {"paste with an empty clipboard", 57637, [](ViewCommandInputs& in) { in.mode = 0; }, false},
      {"paste in the link tool", 57637, [](ViewCommandInputs& in) { in.mode = 6, in.clipboardObjects = true; }, false},
      {"undo", 57643, [](ViewCommandInputs&) {}, true},
      {"undo without steps", 57643, [](ViewCommandInputs& in) { in.undoSteps = 0; }, false},
      {"undo in the link tool", 57643, [](ViewCommandInputs& in) { in.mode = 6; }, false},
      {"undo in viewing mode", 57643, [](ViewCommandInputs& in) { in.workMode = 0; }, false},
      {"undo without modify or extraction", 57643, [](ViewCommandInputs& in) { in.mayModify = in.mayExtract = false; },
       false},
      {"a font of the menu with selected text", 10003,
       [](ViewCommandInputs& in) { in.mode = 10, in.textEdit = in.textSelection = true; }, true},
  };
  for (const Case& c : cases) {
    ViewCommandInputs in = base;
    c.change(in);
    std::string label = "x";
    EXPECT_EQ(viewCommandState(c.id, in, &label), c.enabled) << c.what;
    EXPECT_EQ(label, c.id == 57643 && c.enabled ? "move" : "") << c.what;
  }

  ViewCommandInputs in = base;
  EXPECT_TRUE(viewCanCopy(in));
  EXPECT_TRUE(viewCanAlign(in));
  EXPECT_FALSE(viewCanDistribute(in)) << "distributing needs three objects";
  in.selected = 3;
  EXPECT_TRUE(viewCanDistribute(in));
  in.guides = true;
  EXPECT_FALSE(viewCanDistribute(in));
  EXPECT_FALSE(viewCanBringForward(in));
  EXPECT_TRUE(viewCanModifySelectedObjects(in)) << "guides may still be changed";
  in = base;
  in.mayCopy = false;
  EXPECT_FALSE(viewCanCopy(in));
  in = base;
  in.mode = 0;
  EXPECT_FALSE(viewCanModifySelectedObjects(in)) << "the hand tool";
}

TEST(ViewModes, NamesOfExtractedFiles) {
  // The stored filter row of the image extraction.
  EXPECT_EQ(taviImageFilterIndex("3"), 3);
  EXPECT_EQ(taviImageFilterIndex("1"), 1);
  for (const char* other : {"", "0", "5", "12", "x"}) EXPECT_EQ(taviImageFilterIndex(other), 5) << other;
  struct Case {
    const char* chosen;
    int index, count, filter;
    const char* file;
  } cases[] = {
      {"/d/pic", 0, 2, 2, "/d/pic 0.jpg"},
      {"/d/pic", 1, 2, 2, "/d/pic 1.jpg"},
      {"/d/pic", 0, 1, 1, "/d/pic.png"},
      {"/d/pic.PNG", 0, 1, 1, "/d/pic.PNG"},
      {"/d/pic.jpeg", 0, 1, 2, "/d/pic.jpeg"},
      {"/d/pic.png", 0, 1, 3, "/d/pic.tif"},
      {"/d/pic.v2", 0, 1, 4, "/d/pic.v2.bmp"},
      {"/d.x/pic", 0, 1, 5, "/d.x/pic.png"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(taviImageFileName(c.chosen, c.index, c.count, c.filter), c.file) << c.chosen << " " << c.index;
  EXPECT_EQ(taviSelectionPdfName("/d/Out.PDF"), "/d/Out.PDF");
  EXPECT_EQ(taviSelectionPdfName("/d/out"), "/d/out.pdf");
  EXPECT_EQ(taviSelectionPdfName("/d/pdf"), "/d/pdf.pdf");
}
