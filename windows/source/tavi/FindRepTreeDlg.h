// The shared design of the two modeless dialogs that find and replace text in the items of a
// pane's tree: the comments dialog (annotation contents, CFindRepAnnotDlg) and the bookmarks
// dialog (bookmark titles, CFindRepBookmarkDlg). Find text and replace text with their
// histories (profile "Find Save" and "Replace Save" of the template), "Whole words", "Match
// case" and "Use wildcards" (kept in the subclass's profile section), Find Next (the next item
// whose text holds a hit, the search starting over after any change), Replace (the shown hit's
// item changed, then the next found) and Replace All (every item whose text changes, counted
// once; captioned "&Stop" while it runs). A replacement is one left-to-right pass over the
// text, so a replace text that holds the find text cannot run away. While a step runs the
// dialog is busy and the frame's find commands are disabled. User-interface thread only.
#pragma once
#include <wx/treebase.h>

#include <string>

#include "windows/source/tavi/StyledBases.h"

class CMainFrame;
class wxButton;
class wxCheckBox;
class wxComboBox;
class wxStaticText;
struct IPDoc;

class FindRepTreeDlg : public CBCGPDialogStyled {
 public:
  bool IsBusy() const { return busy_; }
  bool IsReplaceMode() const { return replaceMode_; }
  // Replace mode: the replace label, box and Replace All shown.
  void ShowReplace();
  // Find mode: those hidden, Find Next the default.
  void HideReplace();
  // Drops the search (the document changed or closed).
  void Reset();
  // One Find Next step: true when an item was found and shown.
  bool FindNext();
  // Replace of the shown hit, then Find Next.
  void ReplaceOne();
  // Replace All over the pane's items: the number of items changed.
  int ReplaceAll();
  // text with every hit of the find text replaced in one left-to-right pass; false (out
  // untouched) when there is no hit. Without a replacement (find only) out is left alone.
  bool Replace(const std::u16string& text, const std::u16string* replacement, std::u16string* out) const;

 protected:
  // templateId, title, profile section (options and placement), help topic, the message of
  // Replace All ("Replaced %d occurrences in ...") and the event-log name.
  FindRepTreeDlg(CMainFrame* frame, int templateId, const wxString& title, const char* section, const char* helpTopic,
                 int replacedMessage, const char* logName);
  ~FindRepTreeDlg() override;

  // ---- what each subclass gives ----
  // Makes its pane visible and filled; false when there is none.
  virtual bool TakePane() = 0;
  // The first item and the one after an item, in the pane's order (invalid at the end).
  virtual wxTreeItemId FirstItem() = 0;
  virtual wxTreeItemId NextItem(const wxTreeItemId& item) = 0;
  // The item's text; false for an item without one (a group).
  virtual bool ItemText(const wxTreeItemId& item, std::u16string* text) = 0;
  // An identity of what the item stands for: items of one thing are visited once per pass.
  virtual const void* ItemKey(const wxTreeItemId& item) = 0;
  // Selects the item and shows what it stands for in the view.
  virtual void ShowItem(const wxTreeItemId& item) = 0;
  // Gives the item the text; false when the change was refused (reported).
  virtual bool StoreText(const wxTreeItemId& item, const std::u16string& text) = 0;
  // Whether replacing is allowed now (both replace buttons follow it).
  virtual bool ReplaceAllowed() const = 0;

  CMainFrame* frame_;
  std::string logName_;

 private:
  void UpdateButtons();
  void EnableInputs(bool on);
  void StartSearch();
  void EndSearch();
  void AddToHistory(wxComboBox* box);
  // Outside the editing work mode the work-mode message; false then.
  bool CheckWorkMode();
  void OnReplaceButton();
  void OnReplaceAllButton();
  void OnClose(wxCloseEvent& event);
  void OnKey(wxKeyEvent& event);
  void OnFirstShown() override;

  int templateId_;
  std::string section_;
  std::string helpTopic_;
  int replacedMessage_;
  wxComboBox* find_ = nullptr;
  wxComboBox* replace_ = nullptr;
  wxStaticText* replaceLabel_ = nullptr;
  wxCheckBox* wholeWords_ = nullptr;
  wxCheckBox* matchCase_ = nullptr;
  wxCheckBox* wildcards_ = nullptr;
  wxButton* findNext_ = nullptr;
  wxButton* replaceButton_ = nullptr;
  wxButton* replaceAll_ = nullptr;
  wxStaticText* count_ = nullptr;

  bool searching_ = false;  // a search is under way (current item valid or at the start)
  bool newSearch_ = true;
  wxTreeItemId current_;
  std::u16string pattern_;
  bool optCase_ = false, optWords_ = false, optWild_ = false;
  IPDoc* startDoc_ = nullptr;
  bool busy_ = false;
  bool stop_ = false;
  bool replaceMode_ = false;
  int replaced_ = 0;
};
