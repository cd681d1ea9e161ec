// The frame's find dialog for the text of the open document: a modeless window (made hidden
// with the frame's first find command, shown and hidden after) with the text to find and its
// history, "Whole words" and "Match case", and Find Next. Each step searches from the match
// before (a new search, after the text or an option changed, starts at the top of the view's
// current page), marks the found text in the view and scrolls it into view; a search that
// finds nothing says so, and one that comes back to its start says that and ends.
#pragma once
#include <wx/dialog.h>

#include <memory>
#include <string>

#include "windows/source/tavi/TaviFind.h"

class CMainFrame;
class wxCheckBox;
class wxComboBox;
class wxStaticText;

class CFindRepDialog : public wxDialog {
 public:
  explicit CFindRepDialog(CMainFrame* frame);
  ~CFindRepDialog() override;

  // Shows the window in find mode with the find box selected.
  void ShowFindMode();
  // One search step (backwards for Find Previous); true when text was found.
  bool FindNext(bool backwards);
  // A search text is entered.
  bool HasCriteria() const;
  // A search step is under way.
  bool IsBusy() const { return busy_; }
  // Drops the search and what it kept of the document (after a save, a close or a release
  // of the document); the found text's mark goes too.
  void Reset();

 private:
  void OnFindNext(wxCommandEvent& event);
  void OnFindPrevious(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnCloseButton(wxCommandEvent& event);
  void AddToHistory(const wxString& text);

  CMainFrame* frame_;
  wxComboBox* find_ = nullptr;
  wxCheckBox* wholeWords_ = nullptr;
  wxCheckBox* matchCase_ = nullptr;
  wxStaticText* status_ = nullptr;
  std::unique_ptr<TaviTextFinder> finder_;
  std::u16string lastText_;
  TaviFindOptions lastOptions_;
  bool busy_ = false;
};

// UTF-16 of a toolkit text (characters beyond the first plane as surrogate pairs).
std::u16string taviToUtf16(const wxString& text);
