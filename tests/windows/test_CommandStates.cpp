// The command table and menus as data (nine menus, every item routed: in the frame's table or
// one of the application's own commands), lookups of single ids before ranges, and the states
// of the commands the frame carries out, with everything else greyed.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "windows/source/tavi/CommandStates.h"
#include "windows/source/tavi/CommandTable.h"
#include "windows/source/tavi/TaviCommands.h"

TEST(CommandTable, MenusAreBalancedAndEveryItemIsRouted) {
  int n = 0;
  const TaviMenuEntry* e = taviMainMenu(&n);
  std::vector<std::string> tops;
  std::set<int> unrouted;
  int depth = 0;
  for (int i = 0; i < n; i++) {
    if (e[i].kind == kMenuOpen) {
      if (depth == 0) tops.push_back(e[i].text);
      depth++;
    } else if (e[i].kind == kMenuClose) {
      ASSERT_GT(depth, 0) << i;
      depth--;
    } else if (e[i].kind == kMenuItem) {
      if (!taviFindCommand(e[i].id)) unrouted.insert(e[i].id);
    }
  }
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(tops, (std::vector<std::string>{"&File", "&Edit", "&View", "&Document", "&Pages", "&Text", "&Object",
                                            "T&ranslate", "&Help"}));
  // Items outside the frame's table are the application's: open, open in a new window,
  // template, preferences, e-mail, recent files, about, the toolbar list and the status bar.
  EXPECT_EQ(unrouted, (std::set<int>{3015, 3182, 3185, 4716, 57601, 57616, 57664, 59392, 59393}));
  // The signature list's placeholder lies in the signature range.
  EXPECT_TRUE(taviFindCommand(TAVI_MENU_SIGNATURES));

  e = taviThumbnailsMenu(&n);
  ASSERT_EQ(n, 9);
  EXPECT_STREQ(e[0].text, "Pages");
  EXPECT_EQ(e[1].id, 3146);
}

TEST(CommandTable, SingleIdsComeBeforeRanges) {
  struct Case {
    int id, first, last;
    const char* text;
  } cases[] = {
      {3118, 3118, 3118, "&Manual"},        // listed alone and in the range 3118-3119
      {3119, 3119, 3119, "&Automatic"},
      {3091, 3090, 3107, nullptr},          // font sizes
      {1670, 1670, 1670, "1.&5"},
      {52000, 50000, 55000, nullptr},       // the branding library's ribbon
      {3112, 3112, 3112, "&No Fill\tCtrl+4"},
  };
  for (const Case& c : cases) {
    const TaviCommandEntry* e = taviFindCommand(c.id);
    ASSERT_TRUE(e) << c.id;
    EXPECT_EQ(e->first, c.first) << c.id;
    EXPECT_EQ(e->last, c.last) << c.id;
    if (c.text) {
      EXPECT_STREQ(e->text, c.text) << c.id;
    }
  }
  EXPECT_FALSE(taviFindCommand(999));
  EXPECT_FALSE(taviFindCommand(57601));  // the application's, not the frame's
  const TaviCommandEntry* save = taviFindCommand(ID_FILE_SAVE);
  ASSERT_TRUE(save);
  EXPECT_EQ(save->updateOnly, 1);
}

TEST(CommandStates, EnabledCheckedOrGreyed) {
  TaviCommandContext none;
  none.view = true;
  TaviCommandContext open = none;
  open.document = true;
  TaviCommandContext untitled = open;
  untitled.untitled = true;
  TaviCommandContext busy = open;
  busy.problemReportRunning = true;
  TaviCommandContext viewing = open;
  viewing.workMode = 0;
  viewing.statusBarShown = false;
  TaviCommandContext searching = open;
  searching.findIdle = false;
  searching.findCriteria = true;
  TaviCommandContext findText = open;
  findText.findCriteria = true;
  findText.pageShown = true;
  struct Case {
    const char* name;
    const TaviCommandContext* context;
    int id;
    bool enable;
    int check;
  } cases[] = {
      {"close without a document", &none, ID_FILE_CLOSEPDF, false, -1},
      {"close", &open, ID_FILE_CLOSEPDF, true, -1},
      {"revert", &open, ID_REVERT_TO_SAVED, true, -1},
      {"revert of a new document", &untitled, ID_REVERT_TO_SAVED, false, -1},
      {"reload always", &none, ID_RELOAD_DOCUMENT, true, -1},
      {"exit always", &none, ID_APP_EXIT, true, -1},
      {"compare always", &none, ID_COMPAREPDFS, true, -1},
      {"PDF/A without a document", &none, ID_FILE_SAVEASPDFA, false, -1},
      {"PDF/A", &open, ID_FILE_SAVEASPDFA, true, -1},
      {"problem report", &open, ID_FILE_CHECKFORPRINT, true, -1},
      {"problem report while one runs", &busy, ID_FILE_CHECKFORPRINT, false, -1},
      {"editing mode marked", &open, 4747, true, 1},
      {"viewing mode not marked in editing", &open, 4745, true, 0},
      {"viewing mode marked", &viewing, 4745, true, 1},
      {"work modes without a document", &none, 4746, true, 0},
      {"status bar shown", &open, ID_VIEW_STATUS_BAR, true, 1},
      {"status bar hidden", &viewing, ID_VIEW_STATUS_BAR, true, 0},
      {"partner menu", &none, 30100, true, -1},
      {"find", &open, ID_EDIT_FIND, true, -1},
      {"find without a document", &none, ID_EDIT_FIND, false, -1},
      {"find while a search runs", &searching, ID_EDIT_FIND, false, -1},
      {"find again without a text", &open, ID_EDIT_REPEAT, false, -1},
      {"find again", &findText, ID_EDIT_REPEAT, true, -1},
      {"find again while a search runs", &searching, ID_EDIT_REPEAT, false, -1},
      {"transform without a page", &open, ID_TRANSFORM, false, -1},
      {"transform", &findText, ID_TRANSFORM, true, -1},
  };
  for (const Case& c : cases) {
    TaviCommandState s;
    ASSERT_TRUE(taviCommandState(c.id, *c.context, &s)) << c.name;
    EXPECT_EQ(s.enable, c.enable) << c.name;
    EXPECT_EQ(s.check, c.check) << c.name;
    EXPECT_TRUE(taviCommandBuilt(c.id)) << c.name;
  }
  EXPECT_EQ(taviWorkModeOfCommand(4746), 1);
  EXPECT_EQ(taviWorkModeOfCommand(4748), -1);
  // Commands nothing carries out are greyed; the frame's own ones are answered there.
  for (int id : {3145, 3073, 3071, 4800, 40110, 3182})
    EXPECT_TRUE(taviIsProgramCommand(id) && !taviCommandBuilt(id) && !taviCommandState(id, open, nullptr)) << id;
  // Ids of neither table (controls of panes and dialogs) are left alone.
  for (int id : {5100, 11000 + 1, 999}) EXPECT_FALSE(taviIsProgramCommand(id)) << id;
  for (int id : {ID_FILE_SAVE, ID_ZOOM_IN, ID_NAV_HIST_BACK, ID_VIEW_BOOKMARKS})
    EXPECT_TRUE(taviCommandBuilt(id) && !taviCommandState(id, open, nullptr)) << id;
}

// Rotate... and Scale... of the Object menu: enabled with an object selection unless the
// document locks the objects' left edge (and, for scaling, their text size).
TEST(CommandStates, ObjectRotateAndScaleFollowTheSelectionAndRestrictions) {
  struct Case {
    bool selection, lockLeft, noTextResize, rotate, scale;
  } cases[] = {
      {false, false, false, false, false}, {true, false, false, true, true},
      {true, true, false, false, false},   {true, false, true, true, false},
  };
  for (const Case& c : cases) {
    TaviCommandContext context;
    context.document = context.view = context.pageShown = true;
    context.objectSelection = c.selection;
    context.lockLeft = c.lockLeft;
    context.noTextResize = c.noTextResize;
    TaviCommandState rotate, scale;
    ASSERT_TRUE(taviCommandState(ID_OBJECT_ROTATESELECTION, context, &rotate));
    ASSERT_TRUE(taviCommandState(ID_OBJECT_SCALESELECTION, context, &scale));
    EXPECT_EQ(rotate.enable, c.rotate) << c.selection << c.lockLeft << c.noTextResize;
    EXPECT_EQ(scale.enable, c.scale) << c.selection << c.lockLeft << c.noTextResize;
    EXPECT_TRUE(taviCommandBuilt(ID_OBJECT_ROTATESELECTION) && taviCommandBuilt(ID_OBJECT_SCALESELECTION));
  }
}
