// The font substitutions dialog: the document's font replacements ("old -> new", its
// ReplaceFonts dictionary) as a list of rows edited through two font lists, Add/Change and
// Delete; Load... reads a substitution file into them and Save... writes them to one. The
// dictionary is rewritten from the list on OK, before Load and before Save; Cancel leaves it
// as the last of those left it. Other entries of the dictionary (its switches) are kept.
// User-interface thread only.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "ipd/iptlselect.h"
#include "windows/source/tavi/FontNameBox.h"
#include "windows/source/tavi/StyledBases.h"

struct IPDoc;
struct IPFont;
class CCustFontComboBox;
class wxButton;
class wxComboBox;
class wxListCtrl;
class wxStaticText;

class CFontSubs : public CBCGPDialogStyled {
 public:
  CFontSubs(wxWindow* parent, IPDoc* doc);
  // The rows (font to replace, replacement) as the list shows them.
  std::vector<std::pair<std::string, std::string>> Rows() const;

 private:
  // The list from the dictionary, and the dictionary from the list (rows naming one font
  // twice make no entry). Write gives 0 or the engine's error.
  void FillFromDictionary();
  int WriteDictionary();
  void SelectRow(long row);
  void FollowCombos();
  void OnAdd();
  void OnDelete();
  void OnLoad();
  void OnSave();
  IPDoc* doc_;
  long selected_ = -1;
  wxListCtrl* list_ = nullptr;             // 1201
  CCustFontComboBox* original_ = nullptr;  // 1135
  CCustFontComboBox* replacement_ = nullptr;  // 1136
  wxButton* add_ = nullptr;                // 1263
  wxButton* delete_ = nullptr;             // 1262
};

// The number of font replacements the document records (0 without a list; none is made).
int transFontSubstitutionCount(IPDoc* doc);

// The missing-characters dialog: typed or pasted characters have no glyph in the current font,
// and the user picks a font that has them from the document's and the installed fonts. The
// font is acceptable when it shows every char of the request's selection; OK stays disabled
// (with a red note) until it does. The last font chosen is remembered ("MissingCharsDialog",
// "LastFontUsed").
class MissingCharsDlg : public CBCGPDialogStyled {
 public:
  // The request: the document, the chars' selection (copied; null: the characters of the
  // view's selected text objects, which every font passes here), the current font's name (may
  // be empty) and whether "Ignore" is disabled.
  MissingCharsDlg(wxWindow* parent, IPDoc* doc, const IPTLSelection* selection, const std::string& fontName,
                  bool noIgnore);
  // 1 OK (the font readable through GetFont), 2 Cancel, 5 Ignore.
  int DoModal();
  IPFont* GetFont() const { return font_; }

 private:
  // Whether the combo's font is acceptable; OK and the note follow.
  bool Check();
  IPDoc* doc_;
  IPTLSelection selection_{};
  bool hasSelection_ = false;
  IPFont* font_ = nullptr;
  TaviFontBoxState fonts_;
  wxComboBox* combo_ = nullptr;
  wxStaticText* lacks_ = nullptr;
  wxButton* ok_ = nullptr;
};
