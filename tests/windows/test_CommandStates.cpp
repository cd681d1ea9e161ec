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

// The menu is one flat array, so nesting is rebuilt with a depth counter that rises at an open
// entry and falls at a close. Each item's id is looked up with taviFindCommand, and the ids it
// does not find are gathered for one comparison at the end.
TEST(CommandTable, MenusAreBalancedAndEveryItemIsRouted) {
  int n = 0;
  const TaviMenuEntry* e = taviMainMenu(&n);
  std::vector<std::string> tops;
  std::set<int> unrouted;
  int depth = 0;
  for (int i = 0; i < n; i++) {
    if (e[i].kind == kMenuOpen) {
      // The text is taken before the depth rises, so only a menu opened at depth 0 counts as a
      // top-level title. A submenu opens at depth 1 or more and stays out of the list.
      if (depth == 0) tops.push_back(e[i].text);
      depth++;
    } else if (e[i].kind == kMenuClose) {
      // Checked at every close, because the final depth alone would miss a close that comes before
      // its open: the count would go to -1 and back to 0.
      ASSERT_GT(depth, 0) << i;
      depth--;
    } else if (e[i].kind == kMenuItem) {
      // A set, so an id that stands in several menus is counted once and the order of the items
      // does not matter.
      if (!taviFindCommand(e[i].id)) unrouted.insert(e[i].id);
    }
  }
  // A menu that is opened and not closed leaves the depth above 0 here.
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(tops, (std::vector<std::string>{"&File", "&Edit", "&View", "&Document", "&Pages", "&Text", "&Object",
                                            "T&ranslate", "&Help"}));
  // Items outside the frame's table are the application's: open, open in a new window,
  // template, preferences, e-mail, recent files, about, the toolbar list and the status bar.
  EXPECT_EQ(unrouted, (std::set<int>{3015, 3182, 3185, 4716, 57601, 57616, 57664, 59392, 59393}));
  // The signature list's placeholder lies in the signature range.
  EXPECT_TRUE(taviFindCommand(TAVI_MENU_SIGNATURES));

  // Both e and n are reused for the second menu. The count is asserted before entries 0 and 1 are
  // read.
  e = taviThumbnailsMenu(&n);
  ASSERT_EQ(n, 9);
  EXPECT_STREQ(e[0].text, "Pages");
  EXPECT_EQ(e[1].id, 3146);
}

// The range of the entry that was found tells which entry answered. For 3118 a result of 3118-3118
// is the single entry, while 3118-3119 would mean that the range had won. An id listed only in a
// range, such as 3091, has to give the bounds of that range, 3090-3107.
TEST(CommandTable, SingleIdsComeBeforeRanges) {
  struct Case {
    int id, first, last;
    // A null text means that the entry's text is not compared.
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
    // The entry is dereferenced below, so a failed lookup has to end the test here.
    ASSERT_TRUE(e) << c.id;
    EXPECT_EQ(e->first, c.first) << c.id;
    EXPECT_EQ(e->last, c.last) << c.id;
    // EXPECT_STREQ with a null expected string passes only when the other string is null too, so
    // rows without a text must skip it.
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

// Each context is a copy of an earlier one with a few fields changed, so that two cases for the
// same command can differ in just the condition under test. A copy takes the values of that
// moment, so the order of the assignments below matters.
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
  // The other contexts leave workMode at its default. The cases for 4747 and 4745 on the open
  // document need that default to be the editing mode.
  viewing.workMode = 0;
  viewing.statusBarShown = false;
  TaviCommandContext searching = open;
  searching.findIdle = false;
  // A search text is present here, so its absence cannot be what greys "find again" while a search
  // runs.
  searching.findCriteria = true;
  TaviCommandContext findText = open;
  findText.findCriteria = true;
  findText.pageShown = true;
  // Pages: a changeable document of one page and of two, and one whose link editor is shown.
  TaviCommandContext onePage = open;
  onePage.pageShown = true;
  onePage.ownerRights = true;
  // One page is the limit case: deleting and splitting are refused with a count of 1 and allowed
  // with 2, while rotating and resizing work with a single page.
  onePage.pageCount = 1;
  TaviCommandContext twoPages = onePage;
  TaviCommandContext watermarked = onePage;
  watermarked.watermark = true;
  // Set before linking is copied from it. That context therefore has two pages as well, and its
  // refusals come from the link editor and not from the page count.
  twoPages.pageCount = 2;
  TaviCommandContext linking = twoPages;
  linking.linkEditorShown = true;
  // Form values: a document whose fields the user may fill, and one without fields.
  TaviCommandContext fillable = open;
  fillable.mayAnnotate = true;
  fillable.commentsAllowed = true;
  TaviCommandContext noFields = fillable;
  // Set after noFields was copied and before restricted is. The first therefore lacks form fields,
  // while the second has them and is refused only for the missing right to annotate.
  fillable.formFields = true;
  TaviCommandContext restricted = fillable;
  restricted.mayAnnotate = false;
  // The font browser: a text box being edited, selected text boxes, selected other objects.
  TaviCommandContext editing = onePage;
  editing.textEditMode = editing.textBox = editing.textEditor = true;
  TaviCommandContext textBoxes = onePage;
  // The selection of text boxes and the one of shapes below differ only in textObjects, the field
  // that decides whether the font commands are enabled.
  textBoxes.objectSelection = textBoxes.textObjects = true;
  TaviCommandContext shapes = onePage;
  shapes.objectSelection = true;
  TaviCommandContext noPage = editing;
  // Text is still being edited in this context, so the missing page alone has to grey the font
  // label.
  noPage.pageShown = false;
  struct Case {
    const char* name;
    const TaviCommandContext* context;
    int id;
    bool enable;
    // The expected check mark: 1 is marked, 0 is unmarked, and -1 is for a command that has no
    // mark to set, which is different from an unmarked one.
    int check;
  } cases[] = {
      {"close without a document", &none, ID_FILE_CLOSEPDF, false, -1},
      {"font label while text is edited", &editing, ID_FONTNAME, true, -1},
      {"font label over selected text boxes", &textBoxes, ID_FONTNAME, true, -1},
      {"font label over other objects", &shapes, ID_FONTNAME, false, -1},
      {"font label without a page", &noPage, ID_FONTNAME, false, -1},
      {"Fonts... as the label", &textBoxes, ID_TEXT_FONTS, true, -1},
      {"Fonts... with nothing selected", &onePage, ID_TEXT_FONTS, false, -1},
      {"close", &open, ID_FILE_CLOSEPDF, true, -1},
      {"revert", &open, ID_REVERT_TO_SAVED, true, -1},
      {"revert of a new document", &untitled, ID_REVERT_TO_SAVED, false, -1},
      {"reload always", &none, ID_RELOAD_DOCUMENT, true, -1},
      {"exit always", &none, ID_APP_EXIT, true, -1},
      {"compare always", &none, ID_COMPAREPDFS, true, -1},
      {"PDF/A without a document", &none, ID_FILE_SAVEASPDFA, false, -1},
      {"PDF/A", &open, ID_FILE_SAVEASPDFA, true, -1},
      {"problem report", &open, ID_FILE_CHECKFORPRINT, true, -1},
      {"security without a document", &none, 3150, false, -1},
      {"security", &viewing, 3150, true, -1},
      {"properties without a document", &none, 3149, false, -1},
      {"properties", &viewing, 3149, true, -1},
      {"join and Bates numbering always", &none, 4480, true, -1},
      {"Bates numbering always", &none, 40019, true, -1},
      {"new portfolio always", &none, 40005, true, -1},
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
      {"replace", &open, ID_TEXT_REPLACE, true, -1},
      {"replace while a search runs", &searching, ID_TEXT_REPLACE, false, -1},
      {"transform without a page", &open, ID_TRANSFORM, false, -1},
      {"transform", &findText, ID_TRANSFORM, true, -1},
      {"delete keeps the one page", &onePage, ID_DOCUMENT_DELETEPAGES, false, -1},
      {"delete", &twoPages, ID_DOCUMENT_DELETEPAGES, true, -1},
      {"rotate", &onePage, ID_DOCUMENT_ROTATEPAGES, true, -1},
      {"rotate left without a page shown", &open, ID_ROTATE_LEFT, false, -1},
      {"re-order while linking", &linking, ID_DOCUMENT_REORDERPAGES, false, -1},
      {"insert new", &twoPages, ID_DOCUMENT_INSERTNEWPAGE, true, -1},
      {"insert while linking", &linking, ID_DOCUMENT_INSERTPAGES, false, -1},
      {"exact crop", &twoPages, ID_CROP_EXACT, true, -1},
      {"split keeps a one-page document whole", &onePage, ID_SPLITDOCUMENT, false, -1},
      {"split", &twoPages, ID_SPLITDOCUMENT, true, -1},
      {"resize without a page shown", &open, ID_DOCUMENT_RESIZEPAGES, false, -1},
      {"resize", &onePage, ID_DOCUMENT_RESIZEPAGES, true, -1},
      {"replace while linking", &linking, ID_PAGES_REPLACE, false, -1},
      {"margins of any open document", &open, ID_PAGES_MARGINS, true, -1},
      {"form export", &fillable, 40156, true, -1},
      {"form import", &fillable, 40157, true, -1},
      {"form export without fields", &noFields, 40156, false, -1},
      {"form import restricted", &restricted, 40157, false, -1},
      {"form export without a document", &none, 40156, false, -1},
      {"remove watermarks without one on the page", &onePage, ID_REMOVEWATERMARK, false, -1},
      {"remove watermarks", &watermarked, ID_REMOVEWATERMARK, true, -1},
      {"add a watermark", &onePage, ID_ADDWATERMARK, true, -1},
      {"next field", &open, 3298, true, -1},
      {"next field without a document", &none, 3298, false, -1},
  };
  for (const Case& c : cases) {
    // A new state for each row, so no value can be left over from the row before. It is read only
    // after taviCommandState has returned true.
    TaviCommandState s;
    ASSERT_TRUE(taviCommandState(c.id, *c.context, &s)) << c.name;
    EXPECT_EQ(s.enable, c.enable) << c.name;
    EXPECT_EQ(s.check, c.check) << c.name;
    // A command whose state is answered must also count as built; the two functions have to be
    // kept in step when a command is added.
    EXPECT_TRUE(taviCommandBuilt(c.id)) << c.name;
  }
  EXPECT_EQ(taviWorkModeOfCommand(4746), 1);
  // 4748 follows directly after the work mode ids used above, so this checks the upper end of
  // their range.
  EXPECT_EQ(taviWorkModeOfCommand(4748), -1);
  // Commands nothing carries out are greyed; the frame's own ones are answered there.
  for (int id : {3073, 4800, 3182})
    EXPECT_TRUE(taviIsProgramCommand(id) && !taviCommandBuilt(id) && !taviCommandState(id, open, nullptr)) << id;
  // Ids of neither table (controls of panes and dialogs) are left alone.
  for (int id : {5100, 11000 + 1, 999}) EXPECT_FALSE(taviIsProgramCommand(id)) << id;
  // Being built does not imply that taviCommandState answers: for these ids it returns false
  // although taviCommandBuilt is true. A caller needs both answers to tell them from the greyed
  // commands above.
  for (int id : {ID_FILE_SAVE, ID_ZOOM_IN, ID_NAV_HIST_BACK, ID_VIEW_BOOKMARKS})
    EXPECT_TRUE(taviCommandBuilt(id) && !taviCommandState(id, open, nullptr)) << id;
}

// Rotate... and Scale... of the Object menu: enabled with an object selection unless the
// document locks the objects' left edge (and, for scaling, their text size).
TEST(CommandStates, ObjectRotateAndScaleFollowTheSelectionAndRestrictions) {
  // Three inputs, then the two expected results. The last row separates the commands: with
  // noTextResize alone, rotating stays enabled and scaling does not. A locked left edge stops
  // both.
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
    // The message prints the three inputs as digits, so 101 is a selection with noTextResize set
    // and lockLeft clear.
    EXPECT_EQ(rotate.enable, c.rotate) << c.selection << c.lockLeft << c.noTextResize;
    EXPECT_EQ(scale.enable, c.scale) << c.selection << c.lockLeft << c.noTextResize;
    EXPECT_TRUE(taviCommandBuilt(ID_OBJECT_ROTATESELECTION) && taviCommandBuilt(ID_OBJECT_SCALESELECTION));
  }
}

// The work mode takes bits away before the document's P is asked; owner rights lift every
// restriction in editing mode only.
TEST(CommandStates, PermissionsFollowTheWorkMode) {
  // Bits 0x4 to 0x800 are all set, so a refusal with this P can only come from the work mode.
  const int32_t all = 0xFFC;
  const int32_t printOnly = 0x4;
  // All requested bits must be granted together: 0x8 | 0x10 against a P of 0x8 is refused, since
  // 0x10 is missing. Owner rights make up for a P without 0x8 in mode 2, but 0x8 stays refused in
  // mode 0 even with owner rights and a full P.
  struct Case {
    int32_t bits;
    int workMode;
    bool owner;
    int32_t p;
    bool granted;
  } cases[] = {
      {0x8, 2, false, all, true},       {0x8, 1, false, all, false},      {0x8, 0, false, all, false},
      {0x8, 0, true, all, false},       {0x4, 0, false, all, true},       {0x4, 0, false, 0, false},
      {0x20, 1, false, all, true},      {0x400, 1, false, all, false},    {0x10, 1, false, all, true},
      {0x10, 1, false, printOnly, false}, {0x8, 2, true, printOnly, true}, {0x8 | 0x10, 2, false, 0x8, false},
      {0x100, 0, false, all, false},    {0x100, 1, false, all, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(taviPermissionGranted(c.bits, c.workMode, c.owner, c.p), c.granted)
        << c.bits << " mode " << c.workMode << " owner " << c.owner << " P " << c.p;
  // Comments: never while viewing; owner rights; kind 2 levels 4 and 5; else all but 0, 2, 3.
  EXPECT_FALSE(taviCommentsAllowed(0, true, 0, 5));
  // Kind 2 with level 0 is refused without owner rights, as the loop below shows, so the rights
  // alone allow it here.
  EXPECT_TRUE(taviCommentsAllowed(1, true, 2, 0));
  // Level 1 is where the two kinds part: kind 4 allows comments there and kind 2 does not. Levels
  // 0, 2 and 3 are refused for both, 4 and 5 allowed for both.
  for (int level = 0; level <= 5; level++) {
    EXPECT_EQ(taviCommentsAllowed(2, false, 2, level), level >= 4) << level;
    EXPECT_EQ(taviCommentsAllowed(2, false, 4, level), level == 1 || level >= 4) << level;
  }
}

TEST(CommandStates, NamedConditions) {
  TaviCommandContext none;  // no document: every condition is false
  none.view = true;
  // These fields are set so that the missing document is what makes the conditions false, and not
  // some other field that was left at its default.
  none.pageShown = none.objectSelection = none.textEditMode = none.textBox = none.textSelection = true;
  none.ownerRights = none.mayChangePages = none.mayAnnotate = none.commentsAllowed = true;
  none.permissions = 0xFFC;
  TaviCommandContext open;
  open.document = open.view = open.pageShown = true;
  open.permissions = 0xFFC;
  open.mayChangePages = true;
  TaviCommandContext linking = open;
  linking.linkEditorShown = true;
  TaviCommandContext locked = open;  // P allows nothing and the document forbids page changes
  locked.permissions = 0;
  locked.mayChangePages = false;
  // Copied from the locked context, so P is still 0 and page changes are still forbidden. Whatever
  // is true for it and false for the locked one comes from the owner rights.
  TaviCommandContext owner = locked;
  owner.ownerRights = true;
  TaviCommandContext commenting = owner;
  // Owner rights are kept, which shows that the work mode comes first: CanModify is true for the
  // owner while editing and false in mode 1.
  commenting.workMode = 1;
  TaviCommandContext typing = open;
  typing.textEditMode = typing.textBox = true;
  TaviCommandContext selecting = typing;
  selecting.textSelection = true;
  TaviCommandContext noBox = open;  // text-edit mode before a box is picked
  noBox.textEditMode = true;
  noBox.textSelection = true;
  TaviCommandContext noView = open;
  // The document and pageShown stay set. Both PageShown and DocumentChangeable have to be false
  // from the missing view alone.
  noView.view = false;
  using C = TaviCondition;
  struct Case {
    const char* name;
    const TaviCommandContext* context;
    C condition;
    bool value;
  } cases[] = {
      {"open", &open, C::DocumentOpen, true},
      {"page", &open, C::PageShown, true},
      {"page without a view", &noView, C::PageShown, false},
      {"changeable", &open, C::DocumentChangeable, true},
      {"changeable while linking", &linking, C::DocumentChangeable, false},
      {"link editor", &linking, C::LinkEditorShown, true},
      {"find idle", &open, C::FindDialogsIdle, true},
      {"find idle while linking", &linking, C::FindDialogsIdle, false},
      {"changeable, restricted", &locked, C::DocumentChangeable, false},
      {"changeable with owner rights", &owner, C::DocumentChangeable, true},
      {"changeable without a view", &noView, C::DocumentChangeable, false},
      {"editing", &open, C::EditingMode, true},
      {"commenting is not editing", &commenting, C::EditingMode, false},
      {"modify", &open, C::CanModify, true},
      {"modify, restricted", &locked, C::CanModify, false},
      {"modify with owner rights", &owner, C::CanModify, true},
      {"modify while commenting", &commenting, C::CanModify, false},
      {"fill while commenting", &commenting, C::CanModifyOrFill, false},
      {"copy", &open, C::CanCopy, true},
      {"assemble while commenting", &commenting, C::CanAssemble, false},
      {"text box", &typing, C::TextBoxActive, true},
      {"no text box", &noBox, C::TextBoxActive, false},
      {"text selected", &selecting, C::TextSelected, true},
      {"selection without a box", &noBox, C::TextSelected, false},
      {"no text selected", &typing, C::TextSelected, false},
      {"objects", &open, C::ObjectsSelected, false},
  };
  for (const Case& c : cases) EXPECT_EQ(taviCondition(c.condition, *c.context), c.value) << c.name;
  // Walks the enumerators by number up to CommentsAllowed. A condition placed after that one would
  // not be covered until this bound is moved.
  for (int i = 0; i <= static_cast<int>(C::CommentsAllowed); i++)
    EXPECT_FALSE(taviCondition(static_cast<C>(i), none)) << i;
  // Fill-in permission alone passes CanModifyOrFill while editing.
  TaviCommandContext forms = open;
  // Replaces the full permissions, while mayChangePages stays true from the copied context. That
  // flag therefore does not satisfy CanModify by itself.
  forms.permissions = 0x100;
  EXPECT_TRUE(taviCondition(C::CanModifyOrFill, forms));
  EXPECT_FALSE(taviCondition(C::CanModify, forms));
}

// The whole text has to be a number, with spaces around it allowed: " 13.5 " gives 13.5, but
// "12pt" is refused for its tail. "nan" and "inf" are refused too, although the C library's number
// parsing accepts them, so a successful parse is not enough.
TEST(CommandStates, SizesAboveZeroOnly) {
  struct Case {
    const char* text;
    bool ok;
    float size;
  } cases[] = {
      {"12", true, 12}, {" 13.5 ", true, 13.5f}, {"0.5", true, 0.5f}, {"0", false, 0}, {"0.0", false, 0},
      {"-4", false, 0}, {"", false, 0},           {"abc", false, 0},  {"12pt", false, 0}, {"nan", false, 0},
      {"inf", false, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value that no row expects, so a call that reports success without storing the
    // size is caught. After a refusal the size is not looked at.
    float size = -1;
    EXPECT_EQ(taviParsePositiveNumber(c.text, &size), c.ok) << c.text;
    if (c.ok) {
      EXPECT_FLOAT_EQ(size, c.size) << c.text;
    }
  }
}

// For "Auto" the leading is divided by 1.2 and the quotient picks the kind: 1.2 gives 1 and kind
// 0, 1.8 gives 1.5 and kind 1, 2.4 gives 2 and kind 2. A leading of 1.5 gives 1.25, which matches
// none of them and returns -1.
TEST(CommandStates, LineSpacingKindOfSelectedText) {
  EXPECT_EQ(taviLineSpacingKind("Auto", 1.8f), 1);   // 1.8 / 1.2 = 1.5
  EXPECT_EQ(taviLineSpacingKind("Auto", 1.2f), 0);
  EXPECT_EQ(taviLineSpacingKind("Auto", 2.4f), 2);
  EXPECT_EQ(taviLineSpacingKind("Auto", 1.5f), -1);  // another automatic spacing: custom
  EXPECT_EQ(taviLineSpacingKind("Auto", -1.0f), 3);  // no common leading
  // The same 1.2 that is kind 0 under "Auto" gives 3 here, so the mode's name is decisive before
  // the number is.
  EXPECT_EQ(taviLineSpacingKind("Exactly", 1.2f), 3);
  EXPECT_EQ(taviLineSpacingKind(nullptr, 1.2f), 3);
}

// The ribbon's context category of an object selection from what it holds.
TEST(CommandStates, SelectionCategoryOfItsContent) {
  // With the first flag set, image and box choose between four kinds: both 4, image 2, box 3,
  // neither 1. With it clear, either of them gives 1, and 5 is left for the case where all three
  // are false.
  struct Case {
    bool only, image, box;
    int kind;
  } cases[] = {{true, true, true, 4},  {true, true, false, 2},  {true, false, true, 3},  {true, false, false, 1},
               {false, false, false, 5}, {false, true, false, 1}, {false, false, true, 1}, {false, true, true, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(taviSelectionCategory(c.only, c.image, c.box), c.kind) << c.only << c.image << c.box;
}

// The checked items of the line-width and border lists for the selection's common width, and
// the line-width choices that change nothing.
TEST(CommandStates, LineAndBorderWidthItems) {
  // Widths near a list entry are not all treated alike: 4.4 still marks the item for 4, while 5.6
  // does not count as 6 and gives 5, the result for a width that is not in the list. 6.3 has a
  // result of its own, -2. The 0.9998 row keeps a small rounding error from losing the item for 1.
  struct Line {
    float width;
    int item;
  } lines[] = {{1, 0}, {2, 1}, {4, 2}, {4.4f, 2}, {8, 4}, {6.0f, 3}, {6.3f, -2}, {5.6f, 5}, {3, 5},
               {0.9998f, 0}, {0, 5}, {-1, -1}};
  for (const Line& c : lines) EXPECT_EQ(taviLineWidthItem(c.width), c.item) << c.width;
  // The first argument is an item index as in the table above and not a width, so 2 stands for 4
  // pt and 3 for 6 pt.
  EXPECT_TRUE(taviLineWidthUnchanged(2, 4.0f)) << "4 pt chosen on 4 pt lines";
  EXPECT_FALSE(taviLineWidthUnchanged(2, 5.0f));
  EXPECT_TRUE(taviLineWidthUnchanged(3, 6.0f));
  EXPECT_FALSE(taviLineWidthUnchanged(3, 6.3f)) << "6 only when exactly 6";
  EXPECT_FALSE(taviLineWidthUnchanged(0, -1)) << "mixed widths take any choice";

  // The tolerance is much tighter than for lines: 2.0004 still counts as 2, 2.0006 does not. The
  // indexes differ as well, since 3 means "no listed width" here but 6 pt in the line list. A
  // width of -1 gives 4 when the none flag is set and -1 otherwise.
  struct Border {
    float width;
    bool none;
    int item;
  } borders[] = {{1, false, 0},     {2.0004f, false, 1}, {2.0006f, false, 3}, {3, false, 2},
                 {0.5f, false, 3},  {-1, true, 4},       {-1, false, -1}};
  for (const Border& c : borders) EXPECT_EQ(taviBorderWidthItem(c.width, c.none), c.item) << c.width << c.none;
}
