// The character palette: a font list (the document's fonts, a separator, the installed fonts),
// browsing buttons, the character grid, the selected glyph's name, characters and font, a
// search by character, and Insert, which types the chosen glyph at the text editor's caret in
// its font. In remap mode the same dialog is the base of the glyph remapping dialog, which
// shows only the fonts of the selected text when there is one. The dialog borrows the view,
// the frame, the document and the text editor; it owns the grid. The frame keeps the dialog
// for its next showing: closing, it drops the fonts and the page it borrowed, and each showing
// fills the font list and the grid afresh. User-interface thread.
#pragma once
#include <cstdint>
#include <string>

#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class CMainFrame;
class CInsertCharWnd;
class TextEditor;
struct FontListEntry;
struct IPDoc;
struct IPFont;
class wxButton;
class wxStaticText;
class wxSizer;
class wxTextCtrl;

class InsertCharDialog : public CBCGPDialogStyled {
 public:
  // templateId 4045 (the palette) or the remapping dialog's; comboStyle as the font list's
  // option; the active document's view and document are taken at once.
  InsertCharDialog(int templateId, int comboStyle, wxWindow* parent);
  ~InsertCharDialog() override;
  // The view, the frame, the text editor (may be null) and a font name to show first (may be
  // null); clears the font shown last. Before the dialog is shown.
  void SetContext(int templateId, CCorvanTaviView* view, CMainFrame* frame, TextEditor* editor, const char16_t* fontName);
  // "&Remap..." may open the remapping dialog.
  void AllowRemap(bool allowed) { remapAllowed_ = allowed; }
  bool IsRemapMode() const { return remapMode_; }

  // The name of the current list entry (UTF-8; empty for none or the separator).
  std::string GetSelectedFontName() const;
  // The engine font of the current entry (GetFontAt: of an entry), null when there is none.
  IPFont* GetSelectedFont() const;
  IPFont* GetFontAt(int index) const;
  // Moves the focus to the next (3213) or previous (3214) control.
  void FocusNextControl(int command);

  // Inserts the grid's selected character at the editor's caret (Insert, Enter, a double click
  // in the grid): 0, or the alert's string id when the font cannot take it (nothing inserted).
  int InsertSelected();
  // The search and its reset (the buttons' work).
  void Search(const std::u16string& text);
  void ResetSearch();
  // Shows list entry index (the separator moves on to a neighbour) and updates the buttons.
  void ChooseFont(int index);
  int GetCurrentIndex() const { return current_; }
  CInsertCharWnd* GetGrid() const { return grid_; }
  wxButton* GetInsertButton() const { return insert_; }
  IPDoc* GetDocument() const { return doc_; }

  // The labels the grid writes.
  void SetGlyphText(const wxString& text);
  void SetCharacterText(const wxString& text);
  void SetFontText(const wxString& text);
  // The remapping dialog's export fields of the selected glyph: its one mapped character, or
  // none (several or none); the palette shows no such fields.
  virtual void SetExportFields(const std::u16string* single) { (void)single; }
  // The remapping dialog's "Auto Correct" is offered when a shown font is embedded.
  virtual void ShowAutoCorrect(bool shown) { (void)shown; }
  // The grid remapped a cell of the current font.
  virtual void MarkRemapped() {}
  // "&Remap..." closed the palette: the entry whose remapping the frame is to open (empty for
  // none).
  const std::u16string& RemapRequest() const { return remapRequest_; }
  // The font list's entry count and the separator's index (-1 without).
  int EntryCount() const;
  int Separator() const;

 protected:
  // Builds the controls and fills the fonts; false ends the dialog (cancelled).
  virtual bool OnInitDialog();
  void OnCloseDialog(int code);
  // Logs the grid's place on the screen for the tests ("charpalette grid X Y W H").
  void OnFirstShown() override;
  // The remapping dialog's own controls, between the labels and the buttons.
  virtual void AddRemapControls(wxSizer* top) { (void)top; }
  // The buttons: Insert (the remapping dialog: OK) and Close (Cancel).
  virtual void OnInsertButton() { InsertSelected(); }
  virtual void OnCloseButton() { OnCloseDialog(wxID_CANCEL); }
  // Alt+letter for a label's mnemonic (the toolkit ties no label to its box): true when taken.
  virtual bool OnLabelMnemonic(int key);
  bool remapMode_ = false;
  TextEditor* editor_ = nullptr;
  CCorvanTaviView* view_ = nullptr;
  CMainFrame* frame_ = nullptr;
  CCustFontComboBox* fontList_ = nullptr;  // 1177

 private:
  void Build();
  // A kept dialog shown again: its state as the dialog was made (the font list, the grid and
  // the labels are filled afresh).
  void ResetForShowing();
  bool FillFonts();
  void ShowFont(int index);
  void UpdateButtons();
  void OnKey(wxKeyEvent& event);

  IPDoc* doc_ = nullptr;
  // The fonts of the edited text's selection (remap mode with a selection), owned.
  FontListEntry* selectionFonts_ = nullptr;
  int32_t selectionFontCount_ = 0;
  std::u16string remapRequest_;
  std::u16string fontName_;
  std::string lastShown_;
  int templateId_ = 4045;
  int comboStyle_ = 0;
  bool remapAllowed_ = false;
  int current_ = -1;
  CInsertCharWnd* grid_ = nullptr;
  wxButton* previous_ = nullptr;            // 1191 "<<"
  wxButton* next_ = nullptr;                // 1196 ">>"
  wxStaticText* counter_ = nullptr;         // 1260
  wxWindow* gridArea_ = nullptr;            // 1175
  wxStaticText* glyph_ = nullptr;           // 1243
  wxStaticText* character_ = nullptr;       // 1181
  wxStaticText* fontInfo_ = nullptr;        // 1244
  wxButton* invert_ = nullptr;              // 1188
  wxButton* insert_ = nullptr;              // 3 (OK in the remapping dialog)
  wxButton* close_ = nullptr;               // 1 "Close"
  wxButton* help_ = nullptr;                // 1189
  wxButton* remap_ = nullptr;               // 40046
  wxTextCtrl* searchText_ = nullptr;        // 1169
  wxButton* search_ = nullptr;              // 1192
  wxButton* resetSearch_ = nullptr;         // 1193
};
