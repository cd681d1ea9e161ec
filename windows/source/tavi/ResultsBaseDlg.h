// The base of the modeless result-list windows (find results, problem report): a report list
// of seven columns with full-row selection, the count line under it and "&View", the opening
// of the document a row belongs to and the window's placement under the subclass's key. The
// frame keeps one of each for the life of the program and only shows and hides it.
#pragma once
#include <array>
#include <string>
#include <vector>

#include <wx/string.h>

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
  // The cells of one row, in column order.
  using Row = std::array<wxString, kColumns>;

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
  // The rows the list shows.
  int RowCount() const;
  // Selects and focuses a row.
  void SelectRow(int row);

 protected:
  // The widths a hidden column keeps (0); the others as the user leaves them.
  virtual bool ColumnHidden(int column) const;
  void HideWindow();
  // Escape in the window: hides it.
  virtual void OnEscape() { HideWindow(); }
  // Keeps a row at the end; the list shows it from the next ShowRows.
  void AppendRow(Row row);
  // The list shows every row kept (and draws them when the window is next painted).
  void ShowRows();
  void ClearRows();
  // Rows kept, shown or not yet.
  int KeptRows() const { return static_cast<int>(rows_.size()); }

  CMainFrame* frame_;
  std::string placementKey_;
  bool fileColumnShown_ = false;
  wxListCtrl* list_ = nullptr;
  wxStaticText* count_ = nullptr;
  wxButton* view_ = nullptr;
  bool placed_ = false;

 private:
  // The list asks for the text of the cells it draws: a list holding its own items measures
  // every cell set, which cost more than the search of a long Find All.
  std::vector<Row> rows_;
  void OnActivated(wxListEvent& event);
  void OnColumnDrag(wxListEvent& event);
};
