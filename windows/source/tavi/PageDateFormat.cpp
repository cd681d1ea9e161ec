// The header and footer date options (see PageDateFormat.h).
#include "windows/source/tavi/PageDateFormat.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "windows/source/tavi/HeaderFooterDlg.h"

CPageDateFormat::CPageDateFormat(int date, wxWindow* parent)
    : CBCGPDialogStyled(4750, parent, "Date Options"), dateIndex(date) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  list_ = new wxChoice(this, 1135);
  for (int i = 0; i < kHeaderDateFormats; i++) list_->Append(headerDateFormatShown(i));
  // An index outside the list, such as -1, shows the first format, while dateIndex itself keeps
  // the value passed in until OK is pressed.
  list_->SetSelection(dateIndex >= 0 && dateIndex < kHeaderDateFormats ? dateIndex : 0);
  row->Add(new wxStaticText(this, wxID_ANY, "&Format:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(list_, 1);
  top->Add(row, 0, wxEXPAND | wxALL, 10);
  wxButton* ok = nullptr;
  wxSizer* buttons = taviButtonRow(this, "OK", "Cancel", "", &ok);
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(top);
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // GetSelection gives -1 when nothing is selected; that is stored as 0, so after OK dateIndex
    // is an index the list has. Cancel does not come through here and leaves dateIndex as it was.
    dateIndex = list_->GetSelection() < 0 ? 0 : list_->GetSelection();
    EndModal(wxID_OK);
  });
  LogWhenShown("PageDateFormat");
}
