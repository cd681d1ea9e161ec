// The frame's bars as data: dock lists cleaned and split into rows, the default layout naming
// only known bars, the status indicator sets and what the security panes show; the menus of
// the menu buttons.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "windows/source/tavi/ContextMenus.h"
#include "windows/source/tavi/ToolbarLayout.h"

using Rows = std::vector<std::vector<std::string>>;

TEST(ToolbarLayout, DockListsAreCleanedAndSplit) {
  std::string text = " Menu Bar\r\nAnnotBar ,\tRedactBar\n\n,StdBar,";
  EXPECT_EQ(taviDockRows(&text), (Rows{{"MenuBar"}, {"AnnotBar", "RedactBar"}, {"StdBar"}}));
  EXPECT_EQ(text, "MenuBar\nAnnotBar,RedactBar\n\n,StdBar,");  // the text itself loses its blanks
  std::string hidden = "CompareBar, DrawBar,,";
  EXPECT_EQ(taviBarList(&hidden), (std::vector<std::string>{"CompareBar", "DrawBar"}));
}

TEST(ToolbarLayout, DefaultLayoutPlacesEveryBarOnceAndShowsFive) {
  int count = 0;
  const TaviToolbarDef* bars = taviToolbars(&count);
  ASSERT_EQ(count, 13);
  std::set<std::string> placed;
  for (const char* list : {kTaviDockTop, kTaviDockBottom}) {
    std::string text = list;
    for (const auto& row : taviDockRows(&text))
      for (const std::string& name : row) {
        // Only the menu bar and the signature bar have no toolbar of the table.
        if (name != "MenuBar" && name != "SignatureBar") EXPECT_NE(taviFindToolbar(name), nullptr) << name;
        EXPECT_TRUE(placed.insert(name).second) << name << " placed twice";
      }
  }
  std::string hidden = kTaviHiddenBars;
  std::vector<std::string> names = taviBarList(&hidden);
  std::set<std::string> shown;
  for (int i = 0; i < count; i++) {
    // Every bar is docked in a row or hidden (the bullets bar only hidden).
    bool hiddenBar = false;
    for (const std::string& n : names) hiddenBar |= n == bars[i].name;
    EXPECT_TRUE(placed.count(bars[i].name) || hiddenBar) << bars[i].name;
    shown.insert(bars[i].name);
  }
  for (const std::string& n : names) shown.erase(n);
  EXPECT_EQ(shown, (std::set<std::string>{"NavBar", "PagesBar", "StdBar", "TextFormatBar", "ToolBar"}));
}

TEST(ToolbarLayout, StatusSetsAndSecurityPanes) {
  EXPECT_EQ(taviStatusIndicators(0), (std::vector<int>{0, 4510, 4509, 4511, 3433, 59137, 59138, 59139}));
  EXPECT_EQ(taviStatusIndicators(1).size(), 9u);
  EXPECT_EQ(taviStatusIndicators(2)[1], 877);
  EXPECT_EQ(taviStatusPane(4509).tipString, 210);
  EXPECT_EQ(taviStatusPane(0).width, -1);
  struct Case {
    bool secured;
    int status;
    int set, icon, tip, text, bitmap;
    unsigned background;
  } cases[] = {
      {false, -1, 1, 4679, 598, 0, 0, 0},
      {true, -1, 1, 2886, 215, 0, 0, 0},
      {true, 0, 2, 2886, 215, 879, 4838, 0x96FF96},
      {false, 1, 2, 4679, 598, 880, 4839, 0xFFC896},
      {false, 7, 2, 4679, 598, 881, 4840, 0xFF9696},
  };
  for (const Case& c : cases) {
    TaviSecurityPanes p = taviSecurityPanes(c.secured, c.status);
    EXPECT_EQ(p.set, c.set) << c.status;
    EXPECT_EQ(p.iconBitmap, c.icon);
    EXPECT_EQ(p.iconTip, c.tip);
    EXPECT_EQ(p.signatureText, c.text);
    EXPECT_EQ(p.signatureBitmap, c.bitmap);
    EXPECT_EQ(p.background, c.background);
  }
}

// The menu buttons' menus: every palette button sits on its toolbar and opens a menu with one
// label per command; the stamps menu is the stamp popup's first submenu, closed where it
// closes, holding the user-stamp entry and the 23 built-in stamps.
TEST(ToolbarLayout, MenuButtonsOpenWholeMenus) {
  for (int menu : {4683, 4836, 4414, 4417, 4674, 4684}) {
    const TaviPaletteButton* p = taviPaletteOfMenu(menu);
    ASSERT_NE(p, nullptr) << menu;
    EXPECT_EQ(taviPaletteOfCommand(p->command), p) << menu;
    ASSERT_GT(p->itemCount, 0) << menu;
    for (int i = 0; i < p->itemCount; i++) EXPECT_NE(p->labels[i], nullptr) << menu << " item " << i;
    bool onBar = false;
    int count = 0;
    const TaviToolbarDef* bars = taviToolbars(&count);
    for (int b = 0; b < count; b++)
      for (int k = 0; k < bars[b].buttonCount; k++)
        onBar = onBar || (bars[b].resource == p->toolbar && bars[b].buttons[k] == p->command);
    EXPECT_TRUE(onBar) << "button " << p->command << " is not on toolbar " << p->toolbar;
  }
  EXPECT_EQ(taviPaletteOfMenu(4464), nullptr);

  int n = 0;
  const TaviMenuEntry* stamps = taviContextMenu(4464, &n);
  ASSERT_NE(stamps, nullptr);
  CBCGPToolbarMenuButton button(3432, taviFirstSubmenu(stamps, n), 3432, "Stamps");
  ASSERT_FALSE(button.GetMenu().empty());
  EXPECT_EQ(button.GetMenu().front().kind, kMenuOpen);
  EXPECT_EQ(button.GetMenu().back().kind, kMenuClose);
  std::vector<int> ids = button.GetItemCommands();
  ASSERT_EQ(ids.size(), 24u);
  EXPECT_EQ(ids.front(), 20000);
  EXPECT_EQ(ids.back(), 4622);
  // A table without a submenu has none to give.
  const TaviMenuEntry flat[] = {{kMenuItem, 1, "a"}, {kMenuSeparator, 0, nullptr}};
  EXPECT_TRUE(taviFirstSubmenu(flat, 2).empty());
}
