// Mouse-mode rules of the view: the first mode of a loaded document, the default tool's mode
// and the permission test, on real files qpdf protects.
#include <gtest/gtest.h>

#include <string>

#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipsettings.h"
#include "support/testsupport.h"
#include "windows/source/tavi/ViewModes.h"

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
