// The shared part of the two modeless dialogs that replace formatting instead of text: the font
// to find (control 1650: "Any", then the document's fonts), the status and change lines, the
// "Re&place All" button (it reads "&Stop" while running), "&Close" and the page-batch Replace
// All of the base over the whole document. The search matches words by font name and size
// instead of text; the replacement restyles them (a new font or size), their text kept. Each
// subclass adds its own controls and says what the replacement is. Owned by the main frame,
// shown through the subclasses' Show. User-interface thread only.
#pragma once
#include <string>

#include "windows/source/tavi/FindRepBaseDlg.h"

class CCustFontComboBox;
class wxBoxSizer;
class wxButton;
class wxFlexGridSizer;

class FindRepFormatDlg : public FindRepBaseDlg {
 public:
  // place: the profile key of the window's placement.
  FindRepFormatDlg(int templateId, CMainFrame* frame, const char* section, const char* place, const wxString& title);

  void AddToHistory(int control, const wxString& text) override;
  bool NeedsBackupWarning() override;
  void GetPageSpan(int* first, int* last) override;
  KVOFind* CreateSearch(bool fromSelectionStart, bool batched) override;
  void RestartSearchOnDoc(bool fromSelectionStart, bool keepStart) override;

 protected:
  // The size a search looks for (0: any).
  virtual float SizeToFind() { return 0; }
  // Fills the font-to-find list with the document's fonts after "Any" and selects the display
  // name of fontName ("Any" for an empty one).
  void FillFindFonts(const std::string& fontName);
  // The common first steps of Show: centred over the view, placement restored, the run
  // button's caption and state, the status emptied, the cached names dropped.
  void BeginShow();
  // Lays out: the subclass's rows, the hint, status and change lines, and the buttons.
  void FinishLayout(wxFlexGridSizer* rows);
  // A new replacement record with the format edit kind (no text, case not carried over).
  void NewFormatInfo();
  // The display name of a font list's selection in UTF-8; empty for "Any" or none.
  static std::string SelectedName(const CCustFontComboBox* box);
  // Runs after a Replace All ended (the run's total in RunningTotal()).
  virtual void AfterReplaceAll() {}
  // Runs when the window is closed (before its placement is stored).
  virtual void BeforeClose() {}
  void OnReplaceAllButton();
  void OnClose();

  std::string place_;
  CCustFontComboBox* findFont_ = nullptr;  // 1650
  std::string findName_;                    // the run's font to find (UTF-8), "" for any
  bool findNameCached_ = false;
  wxButton* run_ = nullptr;                 // 1278
  wxButton* close_ = nullptr;               // 2
};
