// The view's right-click menus and the preparation every popup menu goes through before it is
// shown. The menus are tables (the same entries as the menu bar's: every item is an ordinary
// command of the frame's command table); which one a right click opens depends on the mouse
// mode. Before a popup is shown, three kinds of run-time entries are filled in (user stamps
// 20000-21000, defined signatures 15000-16000, font names 10000-11000), submenus without a
// usable entry are removed and separators are tidied, at every level. The signature list is
// read from the user's "signatures" folder: each NAME.pdf with its info file NAME.txt (line 1
// the identifier, lines 2-5 the matrix values a, b, c, d). No window code.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "windows/source/tavi/CommandTable.h"

// View context menus by resource id: 4464 stamps, 4679 object tool, 4680 text, 4681 hand,
// 4682 text connect. Null for any other id.
const TaviMenuEntry* taviContextMenu(int id, int* count);
// The menu a right click opens in the mouse mode: 4682 while text boxes are being linked and
// the document may be modified, else by mode (0 hand, 10 and 11 text, 12 object, 36 stamps);
// 0 for none.
int taviContextMenuForMode(int mode, bool linkingTextBoxes, bool mayModify);
// A stamp name's place among the built-in stamps of menu 4464 (its item id - 4600): the
// item whose text without spaces is the name ("NotApproved": "Not Approved"); -1 for none.
int taviBuiltInStampIndex(const char* name);
// The toolbars' rules for every bar and menu: IsCommandPermitted is false for the commands
// that may not be put on toolbars or menus by customisation.
class wxAuiToolBarItem;
struct CBCGPToolBar {
  static bool IsCommandPermitted(int id);
  // The buttons of the command on every toolbar of the main frame (the frame's window code);
  // their number.
  static int GetCommandButtons(int id, std::vector<wxAuiToolBarItem*>* buttons);
};
// The toolbars' edit boxes: the text of the first one of the command ("" for none).
struct CBCGPToolbarEditBoxButton {
  static std::string GetContentsAll(int id);
};

// One entry of a prepared popup (kinds of TaviMenuEntry; texts owned).
struct PopupEntry {
  int kind;
  int id;
  std::string text;
};

// A popup level as a tree while it is prepared: a submenu holds its entries.
struct PopupMenuItem {
  int kind;
  int id;
  std::string text;
  std::vector<PopupMenuItem> children;
};
using PopupMenuLevel = std::vector<PopupMenuItem>;

// The preparation every popup menu goes through before it is shown, without windows: the
// frame derives from it and gives the run-time lists (user stamps, defined signatures, the
// text format bar's font names).
class PopupMenuPreparer {
 public:
  virtual ~PopupMenuPreparer() = default;
  // Prepares the popup of entries [0, count): fills and tidies every level. False when it is
  // not to be shown (a font menu during customisation).
  bool PreparePopup(const TaviMenuEntry* entries, int count, std::vector<PopupEntry>* out);
  // The user stamps' submenu (its one entry has command 20000): one entry per stamp,
  // 20000 + i, or "Set source folder..." (20000) when there are none. True.
  virtual bool FillStampsMenu(PopupMenuLevel* menu) = 0;
  // The signatures' submenu (holds command 15000): the signature list is read first when it
  // is not loaded; one entry per signature, 15000 + i, or "No Signatures Defined". True.
  virtual bool FillSignaturesMenu(PopupMenuLevel* menu) = 0;
  // True for a submenu without a usable entry: one with a text, not itself an empty
  // submenu, whose command customisation may place.
  static bool IsEmptySubmenu(const PopupMenuItem& item);

 protected:
  // The menu becomes the run-time entries first, first + 1, ... named by names, or the one
  // entry first with the string-table text none (fallback when the table lacks it).
  static void FillRunTimeList(PopupMenuLevel* menu, int first, const std::vector<std::string>& names, int none,
                              const char* fallback);
  // The text format bar's font box: false when there is none; its items ("-..." items are
  // separator lines).
  virtual bool PopupFontNames(std::vector<std::string>* names) = 0;
  // Toolbar customisation is under way (the font menu is not shown then).
  virtual bool PopupCustomizing() { return false; }

 private:
  bool Prepare(PopupMenuLevel* items);
};

// One defined signature.
struct SignatureEntry {
  std::string name;        // file name without ".pdf" (at most 511 bytes)
  float a, b, c, d, e, f;  // placement matrix (e, f zero)
  std::string identifier;  // info file's first line without its line break (at most 99 bytes)
};
// Reads the signature list of folder (the user data folder's "signatures"): one entry per PDF
// with its info file beside it (a PDF without one is passed over), in name order. False when
// no entry was read.
bool taviLoadSignatureList(const std::string& folder, std::vector<SignatureEntry>* list);
// An info file's text: line 1 the identifier (without its line break), lines 2 to 5 a, b, c
// and d of the placement matrix; each line cut at 99 characters; missing lines give "" and 0.
void taviParseSignatureInfo(const char* data, size_t size, SignatureEntry* entry);
