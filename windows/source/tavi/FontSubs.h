// The font substitutions dialog: the number of font replacements the active document records
// ("old -> new"), a substitution file read into them and the list written to a file.
// User-interface thread only.
#pragma once
#include <string>

#include "ipd/iptlselect.h"
#include "windows/source/tavi/FontNameBox.h"
#include "windows/source/tavi/StyledBases.h"

struct IPDoc;
struct IPFont;
class wxButton;
class wxComboBox;
class wxStaticText;

class CFontSubs : public CBCGPDialogStyled {
 public:
  CFontSubs(wxWindow* parent, IPDoc* doc);

 private:
  void ShowCount();
  IPDoc* doc_;
  wxStaticText* count_ = nullptr;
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
