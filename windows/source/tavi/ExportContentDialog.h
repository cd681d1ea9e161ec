// The export pages dialog ("Export Pages"): the pages to export (all, the current page, or
// from one page to another, checked against the document), the summary of the export
// settings with "&Format..." to change them in the export preferences, and "&Help". The
// format index (a hidden list) is kept in the profile as "Export" / "Format".
#pragma once
#include <string>

#include "windows/source/tavi/PageRangeDialog.h"

class wxChoice;
class wxStaticText;

class CExportContentDialog : public PageRangeDialog {
 public:
  CExportContentDialog(wxWindow* parent, CCorvanTaviView* view);
  // The summary shown under the range.
  void SetSummary(const std::u16string& summary);
  // After OK: the pages chosen (1-based, first <= last) and the format index.
  int first = 1, last = 1;
  int formatIndex = 4;

 private:
  void OnOK(wxCommandEvent& event);
  void OnFormat(wxCommandEvent& event);
  wxStaticText* summary_ = nullptr;  // 1068
  wxChoice* format_ = nullptr;       // 1143, hidden
};
