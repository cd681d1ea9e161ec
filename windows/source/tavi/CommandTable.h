// The program's command table and main menu as data: every command id the frame answers (one
// id or a range), with the symbolic name of the ribbon definition and its menu text or
// tooltip where it has one, and whether the frame holds only an update entry for it (the
// command being carried out by the view, the document or the application); the menu bar's
// nine menus with their items, submenus and separators; and the thumbnails pane's menu. No
// window code: the frame builds its menus from these tables.
#pragma once

struct TaviCommandEntry {
  int first, last;     // one id (first == last) or a range
  const char* name;    // symbolic name, or null
  const char* text;    // menu text (with its access-key ampersand) or tooltip, or null
  int updateOnly;      // the frame only updates it; the command is carried out elsewhere
};

// The table in id order of its first entry for each id; null when the id is not in it.
const TaviCommandEntry* taviCommandEntries(int* count);
const TaviCommandEntry* taviFindCommand(int id);

enum TaviMenuKind : int { kMenuOpen = 1, kMenuItem, kMenuSeparator, kMenuClose };

// One line of a menu description: kMenuOpen starts a menu (a top-level menu at depth 0, else a
// submenu of the menu it lies in) with its title in text; items carry id and text; kMenuClose
// ends the innermost open menu.
struct TaviMenuEntry {
  int kind;
  int id;
  const char* text;
};

// The main menu bar (nine top-level menus) and the thumbnails pane's menu ("Pages").
const TaviMenuEntry* taviMainMenu(int* count);
const TaviMenuEntry* taviThumbnailsMenu(int* count);
// True when the id is a command of the table or an item of one of the menus.
bool taviIsProgramCommand(int id);
// Ids whose items are filled at run time: the recent files, the toolbar list and the signature
// list under Edit > Signature > Insert.
constexpr int TAVI_MENU_RECENT_FILE = 57616;
constexpr int TAVI_MENU_TOOLBARS = 59392;
constexpr int TAVI_MENU_SIGNATURES = 15000;
