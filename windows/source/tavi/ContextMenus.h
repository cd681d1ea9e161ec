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
// Commands that may not be put on toolbars or menus by customisation.
bool taviCommandPermitted(int id);

// One entry of a prepared popup (kinds of TaviMenuEntry; texts owned).
struct PopupEntry {
  int kind;
  int id;
  std::string text;
};

// What the run-time entries are filled from.
struct PopupSources {
  std::vector<std::string> stamps;      // user stamp names
  std::vector<std::string> signatures;  // defined signature names
  bool fontBox = false;                 // the text format bar's font box exists
  std::vector<std::string> fonts;       // its items ("-..." items are separator lines)
  bool customizing = false;             // toolbar customisation is under way
  std::string noStamps = "Set source folder...", noSignatures = "No Signatures Defined", noFonts = "No fonts";
};

// Prepares the popup of entries [0, count): fills and tidies every level. False when it is not
// to be shown (a font menu during customisation).
bool taviPreparePopup(const TaviMenuEntry* entries, int count, const PopupSources& sources,
                      std::vector<PopupEntry>* out);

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
