// The "Search Range" dialog of the find dialogs: where a search runs (the selected text, the
// current story, the current page, all pages of the document or of every document of the
// portfolio, or pages from..to, optionally only the even or the odd ones). The caller sets the
// fields before opening it and reads them after OK; description then holds the text to show
// ("Search pages 2 - 5 odd pages only"). A from-to range outside the document is refused
// ("Invalid page number") and the dialog stays open; Cancel leaves the fields as they were.
#pragma once
#include <string>

#include "windows/source/tavi/StyledBases.h"

class wxChoice;
class wxRadioButton;
class wxTextCtrl;

class CPageRange : public CBCGPDialogStyled {
 public:
  explicit CPageRange(wxWindow* parent);

  std::string description = "all pages in current document";
  std::string fromText, toText;
  // 0 selected text, 1 current story, 2 current page, 3 all pages, 4 all documents of the
  // portfolio, 5 pages from-to.
  int choice = 3;
  int restriction = 0;  // 0 even and odd, 1 even only, 2 odd only
  int pageCount = 0;    // 9999: the search runs over several files
  bool portfolio = false;

 private:
  bool TransferDataToWindow() override;
  void OnOK(wxCommandEvent& event);
  void Pick(int index);

  int picked_ = 3;  // the radio chosen, taken on OK
  wxRadioButton* radios_[6] = {};  // 1577, 1570, 1452, 1485, 1486, 1564
  wxTextCtrl* from_ = nullptr;     // 1573
  wxTextCtrl* to_ = nullptr;       // 1574
  wxChoice* restrict_ = nullptr;   // 1153
};
