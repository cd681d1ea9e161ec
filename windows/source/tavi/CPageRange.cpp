// The "Search Range" dialog (see CPageRange.h).
#include "windows/source/tavi/CPageRange.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <string>

#include "platform/ui/ui.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/utils/strTable.h"

// Lets the user narrow a search to part of the text and hands the answer back through public
// fields. The constructor builds the controls once; TransferDataToWindow, which wxWidgets runs as
// the dialog is shown, loads the fields into them. Clicks, focus changes and loading go through
// Pick, which keeps picked_ and the even/odd box in step with the radio buttons. OnOK judges by
// picked_ and sets choice, restriction and description after the range check has passed.
CPageRange::CPageRange(wxWindow* parent) : CBCGPDialogStyled(4082, parent, "Search Range") {
  LogWhenShown("SearchRange");
  const int gap = FromDIP(6);
  const int ids[6] = {1577, 1570, 1452, 1485, 1486, 1564};
  const char* labels[6] = {"&Selected text only", "Current &story only", "C&urrent page only",
                           "&All pages in current document", "All pages in all &documents in portfolio", "&Pages:"};
  auto* top = new wxBoxSizer(wxVERTICAL);
  for (int i = 0; i < 6; i++) {
    // The group style on the first button ties the six together, although the sixth is laid out
    // later in the row of the page boxes.
    radios_[i] = new wxRadioButton(this, ids[i], labels[i], wxDefaultPosition, wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
    radios_[i]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { Pick(i); });
    if (i < 5) top->Add(radios_[i], 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  }
  from_ = new wxTextCtrl(this, 1573, "");
  to_ = new wxTextCtrl(this, 1574, "");
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(radios_[5], 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  for (wxTextCtrl* box : {from_, to_}) {
    // Nine digits at most: 999999999 still fits the int that OnOK converts the text to.
    box->SetMaxLength(9);
    box->Bind(wxEVT_CHAR, taviDigitsOnly);
    box->SetMinSize(wxSize(box->GetSizeFromTextSize(box->GetTextExtent("000000").x).x, -1));
    // A page box taking the focus picks the from-to range.
    box->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
      // SetValue sends no radio event, so Pick has to be called by hand. Skip lets the text box
      // finish taking the focus.
      radios_[5]->SetValue(true);
      Pick(5);
      event.Skip();
    });
  }
  row->Add(from_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(new wxStaticText(this, 1572, "&to"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(to_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(new wxStaticText(this, 4120, "of"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(new wxStaticText(this, 1504, "9999"), 0, wxALIGN_CENTER_VERTICAL);
  top->Add(row, 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  auto* restrictRow = new wxBoxSizer(wxHORIZONTAL);
  restrictRow->Add(new wxStaticText(this, 4865, "&Restrict to:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  restrict_ = new wxChoice(this, 1153);
  restrict_->Append("Even and Odd pages");
  restrict_->Append("Even pages only");
  restrict_->Append("Odd pages only");
  restrictRow->Add(restrict_, 1);
  top->Add(restrictRow, 0, wxEXPAND | wxALL, 2 * gap);
  top->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, gap);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, &CPageRange::OnOK, this, wxID_OK);
}

void CPageRange::Pick(int index) {
  picked_ = index;
  // The even/odd box is open for choices 3 to 5 (all pages, all documents, from-to) and grey for 0
  // to 2.
  restrict_->Enable(index >= 3);
}

bool CPageRange::TransferDataToWindow() {
  // A search over several files has no one selection, story or current page, so those three
  // choices go grey.
  const bool severalFiles = pageCount == 9999;
  for (int i : {0, 1, 2}) radios_[i]->Enable(!severalFiles);
  radios_[4]->Enable(portfolio);
  // Unless a from-to range was chosen before, the boxes offer the whole document: 12 pages give
  // "1" and "12".
  if (choice != 5) {
    fromText = "1";
    toText = std::to_string(pageCount);
  }
  from_->ChangeValue(wxString::FromUTF8(fromText.c_str()));
  to_->ChangeValue(wxString::FromUTF8(toText.c_str()));
  if (auto* count = dynamic_cast<wxStaticText*>(FindWindow(1504))) count->SetLabel(wxString::Format("%d", pageCount));
  // A choice outside 0 to 5 is shown as 3, just as a restriction outside 0 to 2 is shown as 0
  // below.
  const int shown = choice >= 0 && choice < 6 ? choice : 3;
  radios_[shown]->SetValue(true);
  restrict_->SetSelection(restriction >= 0 && restriction <= 2 ? restriction : 0);
  Pick(shown);
  // The real page count may be wider or narrower than the "9999" the label was laid out with.
  Fit();
  return true;
}

void CPageRange::OnOK(wxCommandEvent&) {
  const std::string from(from_->GetValue().utf8_str()), to(to_->GetValue().utf8_str());
  const int a = static_cast<int>(strtol(from.c_str(), nullptr, 10)), b = static_cast<int>(strtol(to.c_str(), nullptr, 10));
  // The numbers matter for the from-to choice alone, so the other choices pass whatever the boxes
  // hold. An empty box reads as 0.
  if (picked_ == 5 && !taviSearchRangeValid(a, b, pageCount)) {
    uiMessageBox(this, getCorvanString(140), getCorvanString(2002), UI_MB_OK | UI_MB_ICONINFORMATION);
    return;
  }
  choice = picked_;
  fromText = from;
  toText = to;
  restriction = restrict_->GetSelection();
  description = taviSearchRangeDescription(choice, fromText, toText, restriction);
  uiEventLog("search-range %s", description.c_str());
  EndModal(wxID_OK);
}
