// The header and footer numbering options (see PageNumDateFormat.h).
#include "windows/source/tavi/PageNumDateFormat.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "global/ichar.h"
#include "windows/source/tavi/HeaderFooterDlg.h"
#include "windows/source/tavi/NumSpinCtrl.h"
#include "windows/source/utils/strTable.h"

namespace {
constexpr int kFormat = 1136, kStart = 1304, kSpin = 4674, kDate = 1135, kNote = 4685;
}  // namespace

CPageNumDateFormat::CPageNumDateFormat(int date, int format, int start, wxWindow* parent)
    : CBCGPDialogStyled(4733, parent, "Numbering Options"), dateIndex(date), formatIndex(format), startNumber(start) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(3, 6, 6);
  grid->AddGrowableCol(1, 1);
  format_ = new wxChoice(this, kFormat);
  // The items of text 935, up to the first empty one.
  for (int i = 0; i < 100; i++) {
    // Item 0 is added whatever it is; after that a plain "%d" marks the end of the texts.
    std::string item = PageNumberFormatText(i);
    if (i > 0 && item == "%d") break;
    format_->Append(wxString::FromUTF8(item.c_str()));
  }
  grid->Add(new wxStaticText(this, wxID_ANY, "&Format:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(format_, 1, wxEXPAND);
  // Fills the third cell of the Format row, so that the next label starts a new row of the
  // three-column grid.
  grid->AddSpacer(0);
  start_ = new wxTextCtrl(this, kStart, "", wxDefaultPosition, wxSize(FromDIP(90), -1));
  spin_ = new CNumSpinCtrl(this, start_, kSpin);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Start Number:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(start_, 1, wxEXPAND);
  grid->Add(spin_, 0, wxEXPAND);
  top->Add(grid, 0, wxEXPAND | wxALL, 10);
  date_ = new wxChoice(this, kDate);
  for (int i = 0; i < kHeaderDateFormats; i++) date_->Append(headerDateFormatShown(i));
  // The hidden list carries the date index through to OK; an index out of range becomes 0.
  date_->SetSelection(dateIndex >= 0 && dateIndex < kHeaderDateFormats ? dateIndex : 0);
  date_->Hide();
  date_->Disable();
  top->Add(new wxStaticText(this, kNote, "During processing, %d will be replaced with a page number"), 0,
           wxLEFT | wxRIGHT | wxBOTTOM, 10);
  wxButton* ok = nullptr;
  wxSizer* buttons = taviButtonRow(this, "OK", "Cancel", "", &ok);
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(top);
  spin_->SetDecimals(0);
  // The upper limit is the largest 32-bit int, the most startNumber can hold.
  spin_->SetRange(0, 2147483647.0, 1);
  spin_->SetPos(startNumber);
  format_->SetSelection(formatIndex >= 0 && formatIndex < static_cast<int>(format_->GetCount()) ? formatIndex : 0);
  // Bound after SetPos, so filling the box on opening does not run this handler.
  start_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    // A number's whole part; other text leaves the start number.
    std::u16string wide = utf8ToU16(std::string(start_->GetValue().utf8_str()));
    if (wide.size() >= 100 || !istrIsNumber(reinterpret_cast<const ichar*>(wide.c_str()))) return;
    long value = 0;
    // 12.75 gives 12. A text that begins with the point has no whole part, so ToLong fails and the
    // earlier number stays.
    if (start_->GetValue().BeforeFirst('.').ToLong(&value) && value >= 0 && value <= 2147483647L)
      startNumber = static_cast<int>(value);
  });
  // startNumber is not read here because the text handler has kept it up to date. It therefore
  // follows the typing even if the dialog is then cancelled, and counts only after OK.
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    dateIndex = date_->GetSelection();
    formatIndex = format_->GetSelection() < 0 ? 0 : format_->GetSelection();
    EndModal(wxID_OK);
  });
  LogWhenShown("PageNumDateFormat");
}
