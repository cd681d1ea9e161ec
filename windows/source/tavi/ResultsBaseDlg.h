// The base of the modeless result-list windows (find results, problem report): a report list
// of seven columns with full-row selection, the count line under it and "&View", the opening
// of the document a row belongs to and the window's placement under the subclass's key. The
// frame keeps one of each for the life of the program and only shows and hides it.
#pragma once
#include <string>

#include "windows/source/tavi/StyledBases.h"

class CMainFrame;
class wxButton;
class wxListCtrl;
class wxListEvent;
class wxStaticText;

class CResultsBaseDlg : public CBCGPDialogStyled {
 public:
  // Control ids of the window.
  enum : int { kList = 1604, kCount = 1606, kView = 1267 };
  // Columns of the list.
  enum : int { kColPath, kColOccurrence, kColFileName, kColLocation, kColPage, kColMember, kColLink, kColumns };

  CResultsBaseDlg(CMainFrame* frame, int templateId, const char* placementKey, const wxString& title);

  // Takes the user to the selected row.
  virtual void ViewResult() = 0;
  // Fills the list from the current results.
  virtual void FillList() = 0;
  // Empties the list.
  virtual void ClearList() = 0;

  // Makes the document of the row the current one: true when a document was opened, false
  // when the row's document is the current one already, none is open or the user kept it.
  bool OpenResultDocument(int row, const std::string& path);
  // The list's text in a cell.
  std::string CellText(int row, int column) const;
  int SelectedRow() const;
  int RowCount() const;
  // Selects and focuses a row.
  void SelectRow(int row);

 protected:
  // The widths a hidden column keeps (0); the others as the user leaves them.
  virtual bool ColumnHidden(int column) const;
  void HideWindow();
  // Escape in the window: hides it.
  virtual void OnEscape() { HideWindow(); }

  CMainFrame* frame_;
  std::string placementKey_;
  bool fileColumnShown_ = false;
  wxListCtrl* list_ = nullptr;
  wxStaticText* count_ = nullptr;
  wxButton* view_ = nullptr;
  bool placed_ = false;

 private:
  void OnActivated(wxListEvent& event);
  void OnColumnDrag(wxListEvent& event);
};
