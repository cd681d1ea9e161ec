// The frame's bars as data: the toolbars the frame builds itself when the branding library
// builds no ribbon (name, toolbar resource, title and buttons), the three dock lists that
// place them in rows and hide some, and the status bar's indicator sets with the security and
// signature panes. No window code: the frame builds its bars from these tables.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "windows/source/tavi/CommandTable.h"

struct TaviToolbarDef {
  const char* name;      // name in the dock lists and the frame's toolbar map
  int resource;          // toolbar resource, also the bar's control id
  int titleString;       // string-table text of the title, or 0
  const char* title;     // title when it has no string
  const int* buttons;    // command ids in order; 0 is a separator
  int buttonCount;
};

// The docked toolbars in the order the frame creates them (the menu bar, which the dock lists
// also name "MenuBar", is not among them).
const TaviToolbarDef* taviToolbars(int* count);
const TaviToolbarDef* taviFindToolbar(const std::string& name);
// The line-style palettes the drawing toolbar's buttons open (start arrows, end arrows, line
// dashes, line widths): not docked, not in the map.
const TaviToolbarDef* taviPalettes(int* count);

// A toolbar button that a reset of its toolbar turns into a palette menu button: the button's
// command, the menu it opens (resource and its commands), the button's text (string and the
// text without one), the command whose picture it shows, the tear-off id (0 none) and rows.
struct TaviPaletteButton {
  int toolbar;
  int command;
  int menu;
  int textString;
  const char* text;
  int imageCommand;
  int tearOff;
  int rows;
  const int* items;
  const char* const* labels;  // the menu's texts, one per command
  int itemCount;
};
// The palette buttons of a toolbar (its resource id); null with *count 0 for none.
const TaviPaletteButton* taviPaletteButtons(int toolbar, int* count);
// The palette button whose menu's first command is the id, among a toolbar's; null for none.
const TaviPaletteButton* taviFindPaletteButton(int toolbar, int firstItem);
// The palette button opening the menu resource; null for none.
const TaviPaletteButton* taviPaletteOfMenu(int menu);
// The palette button of the command, on any toolbar; null for none.
const TaviPaletteButton* taviPaletteOfCommand(int command);

// A toolbar button that opens a menu: its command (-1: the button only opens the menu), the
// menu (TaviMenuEntry lines starting with the menu's own kMenuOpen and ending with its
// kMenuClose; the texts are the tables' own), the command whose picture it shows and its text.
// A palette shows its items in rows (as check items); a tear-off id lets the menu be torn off.
class CBCGPToolbarMenuButton {
 public:
  CBCGPToolbarMenuButton(int command, std::vector<TaviMenuEntry> menu, int imageCommand, std::string text)
      : command_(command), menu_(std::move(menu)), imageCommand_(imageCommand), text_(std::move(text)) {}
  void SetMenuPaletteMode(bool palette, int rows) {
    palette_ = palette;
    rows_ = palette ? rows : 0;
  }
  void SetTearOff(int id) { tearOff_ = id; }
  int GetCommand() const { return command_; }
  const std::vector<TaviMenuEntry>& GetMenu() const { return menu_; }
  int GetImageCommand() const { return imageCommand_; }
  const std::string& GetText() const { return text_; }
  bool IsPalette() const { return palette_; }
  int GetRows() const { return rows_; }
  int GetTearOff() const { return tearOff_; }
  // The commands of the menu's items, at every level.
  std::vector<int> GetItemCommands() const;

 private:
  int command_;
  std::vector<TaviMenuEntry> menu_;
  int imageCommand_;
  std::string text_;
  bool palette_ = false;
  int rows_ = 0;
  int tearOff_ = 0;
};
// The first submenu of a menu table (from its kMenuOpen to the matching kMenuClose); empty for
// a table without one.
std::vector<TaviMenuEntry> taviFirstSubmenu(const TaviMenuEntry* entries, int count);

// True when the id is a button of one of the toolbars or palettes.
bool taviIsToolbarCommand(int id);

// Default dock lists: rows docked at the top, rows at the bottom, bars hidden at start.
extern const char* const kTaviDockTop;
extern const char* const kTaviDockBottom;
extern const char* const kTaviHiddenBars;
// A dock list's rows: blanks, tabs and carriage returns are removed from the text (the text
// itself is changed), rows are split at line feeds and names at commas; empty names dropped.
std::vector<std::vector<std::string>> taviDockRows(std::string* text);
// The names of a comma-separated list, cleaned the same way.
std::vector<std::string> taviBarList(std::string* text);

// Status-bar panes: the message pane (id 0) and the indicators of set 0; set 1 puts the
// security icon (4508) first, set 2 the security icon and the signature state (877).
std::vector<int> taviStatusIndicators(int set);
struct TaviStatusPane {
  int id;
  int width;    // pixels; -1 takes the rest of the bar
  int tipString;
};
TaviStatusPane taviStatusPane(int id);

// What the security and signature panes show.
struct TaviSecurityPanes {
  int set;              // indicator set 1 or 2
  int iconBitmap;       // 2886 secured, 4679 unsecured
  int iconTip;          // string 215 or 598
  int signatureText;    // string 879, 880 or 881; 0 without the signature pane
  int signatureBitmap;  // 4838, 4839 or 4840; 0 without
  unsigned background;  // 0xRRGGBB of the signature pane
};
// signatureStatus: -1 the pane is hidden (not signed, or its state could not be read); 0
// certified; 1 a signature has problems; anything else an invalid signature.
TaviSecurityPanes taviSecurityPanes(bool secured, int signatureStatus);
