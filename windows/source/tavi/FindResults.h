// "Find Results": the list every Find All of the find dialogs fills, one row per hit with its
// page and the text around it. A double click, Return or "&View" on a row goes to its page and
// selects the hit again through a search restricted to that page (a hyperlink hit: the link
// marked). An Escape in the window while a Find All runs stops it at the next hit.
#pragma once
#include <string>

#include "windows/source/tavi/ResultsBaseDlg.h"
#include "windows/source/tavi/RunPacing.h"

class FindRepBaseDlg;
struct FindResultRow;

class CFindResults : public CResultsBaseDlg {
 public:
  explicit CFindResults(CMainFrame* frame);

  // Appends a row; true when the user pressed Escape in this window since the last call (the
  // caller stops its search).
  bool AddResult(const std::string& path, const wxString& fileName, const wxString& pageText, int occurrence,
                 const std::u16string& location, int linkNumber, const std::string& member);
  bool AddResult(const FindResultRow& row);
  // A search ended: "No Matches Found" without rows, "&View" enabled.
  void FinishResults();
  void ClearList() override;
  void FillList() override {}
  // Shows or hides the "File Name" column.
  void ShowFileColumn(bool show);
  void ViewResult() override;
  // Shows the window when hidden, hides it when shown; the find dialogs' buttons follow.
  void Toggle();
  void ShowResults(bool show);
  // The dialog whose Find All filled the list: its options make the search that goes to a row.
  void SetSource(FindRepBaseDlg* dialog);

 protected:
  bool ColumnHidden(int column) const override;
  void OnEscape() override;

 private:
  bool escapePressed_ = false;
  // The rows and their count shown during a run (a thousand hits drawn one by one took most
  // of a files run's time).
  RunPacing shown_;
  FindRepBaseDlg* source_ = nullptr;
  void GoToOccurrence(int row);
};
