// The glyph remapping dialog: the character palette in remap mode, for the fonts of the
// selected text or for the document's fonts. Each cell shows the character its code stands
// for; a character typed into a cell, or a number in the export fields, remaps that code in the
// thread's input map; Reset forgets a font's remapping, Reset All every listed font's. OK writes
// the remapped fonts' encodings into the document (marking it modified) and drops their
// input-map entries; Cancel reads the saved input map back (the map as the dialog found it when
// the settings file cannot be read), so nothing stays. User-interface thread.
#pragma once
#include <string>
#include <vector>

#include "windows/source/tavi/InsertCharDialog.h"

class wxButton;
class wxStaticText;
class wxTextCtrl;
struct prefs;

class FontEncodingDlg : public InsertCharDialog {
 public:
  explicit FontEncodingDlg(wxWindow* parent);
  ~FontEncodingDlg() override;
  // The view, the frame, the text editor (its selection's fonts; may be null) and the font to
  // show first (may be null).
  void SetContext(CCorvanTaviView* view, CMainFrame* frame, TextEditor* editor, const char16_t* fontName);
  void SetExportFields(const std::u16string* single) override;
  void ShowAutoCorrect(bool shown) override;
  void MarkRemapped() override;

  // The export fields' work on leaving one of them (decimal 1168, octal 1170, hex 1172): a
  // valid number different from its partner field's remaps the selected cell, anything else
  // is rewritten from the partner.
  void ExportFieldLeft(int field);
  // Reset (the current font) and Reset All (every listed font).
  void ResetFont();
  void ResetAllFonts();
  // Auto Correct, after the confirmation: each cell's glyph read and its code remapped to the
  // character read (an empty glyph to the space), or flagged for review when not read surely.
  // The number of cells remapped; 0 and nothing changed when the reader cannot start (the
  // user is told why).
  // Opened over a text selection, Auto Correct reads the selection's lines instead
  // (AutoCorrectSelection), without the confirmation.
  int AutoCorrect();
  // Auto Correct over the text selection: each selected line's region drawn alone (only its
  // chars, at 600 dpi), read as one line, and the characters read remapped to the line's chars
  // of the grid's cells in order; the cells of chars that could not be paired are flagged for
  // review. The number of cells remapped; 0 and nothing changed when the reader cannot start
  // (error 32 recorded, the user told why).
  int AutoCorrectSelection();
  // OK: the remapped fonts' encodings written into the document; the number of fonts updated.
  int Apply();

 protected:
  bool OnInitDialog() override;
  void AddRemapControls(wxSizer* top) override;
  void OnInsertButton() override;
  void OnCloseButton() override;
  bool OnLabelMnemonic(int key) override;

 private:
  std::vector<int> remapped_;  // per font-list entry
  prefs* opening_ = nullptr;   // the input map as the dialog found it, for Cancel
  wxTextCtrl* decimal_ = nullptr;  // 1168
  wxTextCtrl* hex_ = nullptr;      // 1172
  wxTextCtrl* octal_ = nullptr;    // 1170
  wxButton* reset_ = nullptr;      // 1186
  wxButton* resetAll_ = nullptr;   // 1187
  wxButton* autoCorrect_ = nullptr;  // 40047
  wxStaticText* progress_ = nullptr;  // 4686
  wxStaticText* systemFont_ = nullptr;  // 4867
};
