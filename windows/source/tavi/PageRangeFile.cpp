// The header and footer page-range dialog (see PageRangeFile.h).
#include "windows/source/tavi/PageRangeFile.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/utils/strTable.h"

namespace {
// Lets the user choose between all pages and a from-to range, with an even or odd restriction, for
// a caller that reads the answer from public fields. The constructor copies the starting values
// into those fields and shows them in the controls. OnOK checks the typed range, writes the fields
// back and only then ends the modal loop, so after a refusal or a cancel they still hold the
// values passed in.
constexpr int kAll = 1485, kPages = 1564, kFrom = 1573, kTo = 1574, kRestrict = 1153;
}  // namespace

CPageRangeFile::CPageRangeFile(int flag, int from, int to, int parity, wxWindow* parent)
    : CBCGPDialogStyled(4732, parent, "Page Range"), rangeFlag(flag), fromPage(from), toPage(to), evenOdd(parity) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  all_ = new wxRadioButton(this, kAll, "&All pages", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  top->Add(all_, 0, wxALL, 10);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // Made after all_ without wxRB_GROUP, so it joins that button's group although it sits in
  // another sizer.
  pages_ = new wxRadioButton(this, kPages, "&Page:");
  from_ = new wxTextCtrl(this, kFrom, "", wxDefaultPosition, wxSize(FromDIP(60), -1));
  to_ = new wxTextCtrl(this, kTo, "", wxDefaultPosition, wxSize(FromDIP(60), -1));
  for (wxTextCtrl* e : {from_, to_}) e->Bind(wxEVT_CHAR, taviDigitsOnly);
  row->Add(pages_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(from_, 0, wxRIGHT, 6);
  row->Add(new wxStaticText(this, wxID_ANY, "&to"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(to_, 0);
  top->Add(row, 0, wxLEFT | wxRIGHT, 10);
  auto* restrictRow = new wxBoxSizer(wxHORIZONTAL);
  restrictRow->Add(new wxStaticText(this, wxID_ANY, "&Restrict to:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  // The position in this list is the stored evenOdd value: 0 both, 1 even, 2 odd.
  const wxString parities[] = {"Even and Odd pages", "Even pages only", "Odd pages only"};
  restrict_ = new wxChoice(this, kRestrict, wxDefaultPosition, wxDefaultSize, 3, parities);
  restrictRow->Add(restrict_, 1);
  top->Add(restrictRow, 0, wxEXPAND | wxALL, 10);
  wxButton* ok = nullptr;
  wxSizer* buttons = taviButtonRow(this, "OK", "Cancel", "", &ok);
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(top);
  // Any flag but 1 selects all pages and shows 1 to 1, ignoring the numbers passed in.
  if (rangeFlag == 1) {
    from_->SetValue(wxString::Format("%d", fromPage));
    to_->SetValue(wxString::Format("%d", toPage));
    pages_->SetValue(true);
  } else {
    from_->SetValue("1");
    to_->SetValue("1");
    all_->SetValue(true);
  }
  restrict_->SetSelection(evenOdd >= 0 && evenOdd <= 2 ? evenOdd : 0);
  for (wxTextCtrl* e : {from_, to_})
    e->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& ev) {
      // Entering either box picks the range choice, so typed numbers are not ignored under "All
      // pages". Skip lets the text control do its own focus handling.
      pages_->SetValue(true);
      restrict_->Enable(true);
      ev.Skip();
    });
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
  LogWhenShown("PageRangeFile");
}

// An empty box reads as 0, so an empty first box is refused, and so is 5 to an empty box (0 < 5).
// With all pages chosen the check is passed over, yet fromPage and toPage still take the box
// contents; callers must look at rangeFlag first.
void CPageRangeFile::OnOK() {
  long from = 0, to = 0;
  from_->GetValue().ToLong(&from);
  to_->GetValue().ToLong(&to);
  if (pages_->GetValue() && (to < from || from == 0)) {
    uiEventLog("page-range refused from=%ld to=%ld", from, to);
    uiMessageBox(this, getCorvanString(140), getProductName(), UI_MB_OK | UI_MB_ICONINFORMATION);
    return;
  }
  fromPage = static_cast<int>(from);
  toPage = static_cast<int>(to);
  rangeFlag = all_->GetValue() ? 0 : 1;
  // No selection is reported as a negative index and becomes 0, no restriction.
  evenOdd = restrict_->GetSelection() < 0 ? 0 : restrict_->GetSelection();
  EndModal(wxID_OK);
}
