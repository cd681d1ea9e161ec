// The Bates numbering options dialog (see BatesOptions.h).
#include "windows/source/tavi/BatesOptions.h"

#include <climits>

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "global/ichar.h"
#include "windows/source/tavi/NumSpinCtrl.h"
#include "windows/source/utils/strTable.h"

namespace {

// Controls of dialog 4728.
constexpr int kDigits = 1314, kDigitsSpin = 1446, kStart = 4673, kStartSpin = 4674, kPrefix = 4472, kSuffix = 4473;

// The integer part of the leading decimal number of a text that passes the number test;
// false (value untouched) for any other text.
bool leadingInteger(const wxString& text, int* value) {
  // The number test reads 16-bit units, hence the conversion from UTF-8.
  std::u16string wide = utf8ToU16(std::string(text.utf8_str()));
  // Texts of 100 or more units are refused before the number test sees them.
  if (wide.size() >= 100 || !istrIsNumber(reinterpret_cast<const ichar*>(wide.c_str()))) return false;
  size_t i = 0;
  while (i < wide.size() && (wide[i] == u' ' || wide[i] == u'\t')) i++;
  // The sign is noted before the next step skips it.
  bool negative = i < wide.size() && wide[i] == u'-';
  if (i < wide.size() && (wide[i] == u'-' || wide[i] == u'+')) i++;
  // A digit must follow the blanks and sign, so ".5" is refused even if it passes the number test,
  // while "-12.7" gives -12.
  if (i >= wide.size() || wide[i] < u'0' || wide[i] > u'9') return false;
  long long n = 0;
  // Accumulation stops once n reaches INT_MAX. The largest value still multiplied is 2147483646,
  // which fits easily in a long long, and the clamp below brings any excess back to INT_MAX.
  // "99999999999" therefore gives 2147483647.
  for (; i < wide.size() && wide[i] >= u'0' && wide[i] <= u'9'; i++)
    if (n < INT_MAX) n = n * 10 + (wide[i] - u'0');
  if (n > INT_MAX) n = INT_MAX;
  *value = static_cast<int>(negative ? -n : n);
  return true;
}

}  // namespace

CBatesOptions::CBatesOptions(const std::string& prefixText, const std::string& suffixText, int digitCount, int start,
                             wxWindow* parent)
    : CBCGPDialogStyled(4728, parent, "Bates Numbering Options"),
      prefix(prefixText),
      suffix(suffixText),
      digits(digitCount),
      startNumber(start) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  // Three columns, filled row by row as label, edit, spin button, so the order of the Add calls
  // fixes the layout; only the edit column grows.
  auto* grid = new wxFlexGridSizer(3, 6, 6);
  grid->AddGrowableCol(1, 1);
  digitsEdit_ = new wxTextCtrl(this, kDigits, "", wxDefaultPosition, wxSize(FromDIP(90), -1));
  // The edit has to exist first, because its spin control is built around it.
  digitsSpin_ = new CNumSpinCtrl(this, digitsEdit_, kDigitsSpin);
  startEdit_ = new wxTextCtrl(this, kStart, "", wxDefaultPosition, wxSize(FromDIP(90), -1));
  startSpin_ = new CNumSpinCtrl(this, startEdit_, kStartSpin);
  grid->Add(new wxStaticText(this, 4671, "Number of &Digits:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(digitsEdit_, 1, wxEXPAND);
  grid->Add(digitsSpin_, 0, wxEXPAND);
  grid->Add(new wxStaticText(this, 4672, "&Start Number:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(startEdit_, 1, wxEXPAND);
  grid->Add(startSpin_, 0, wxEXPAND);
  top->Add(grid, 0, wxEXPAND | wxALL, 10);
  // Prefix and suffix are kept with the dialog but not offered.
  prefixEdit_ = new wxTextCtrl(this, kPrefix, wxString::FromUTF8(prefix.c_str()));
  suffixEdit_ = new wxTextCtrl(this, kSuffix, wxString::FromUTF8(suffix.c_str()));
  prefixEdit_->Hide();
  suffixEdit_->Hide();
  wxButton* ok = nullptr;
  wxSizer* buttons = taviButtonRow(this, "&OK", "Cancel", "", &ok);
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(top);
  // Runs before the text handlers are bound, so filling the edits with the starting values does
  // not write back into digits and startNumber.
  OnInitDialog();
  // Both numbers follow the typing at once, not on OK. After a cancel they may already differ from
  // the values passed in, so a caller should use them only when the dialog returns wxID_OK.
  digitsEdit_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnNumberChanged(digitsEdit_, &digits); });
  startEdit_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnNumberChanged(startEdit_, &startNumber); });
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // Only prefix and suffix are collected here; the numbers are already in their fields.
    prefix = std::string(prefixEdit_->GetValue().utf8_str());
    suffix = std::string(suffixEdit_->GetValue().utf8_str());
    EndModal(wxID_OK);
  });
  LogWhenShown("BatesOptions");
}

void CBatesOptions::OnInitDialog() {
  for (CNumSpinCtrl* spin : {digitsSpin_, startSpin_}) {
    // Both values are whole numbers, so the spin controls are set to no decimals before they
    // receive a range and position.
    spin->SetDecimals(0);
    spin->trim = true;
  }
  // The upper limit is INT_MAX, the same ceiling leadingInteger clamps to.
  startSpin_->SetRange(0, 2147483647.0, 1);
  startSpin_->SetPos(startNumber);
  digitsSpin_->SetRange(0, 100, 1);
  digitsSpin_->SetPos(digits);
  digitsEdit_->SetFocus();
  digitsEdit_->SelectAll();
}

void CBatesOptions::OnNumberChanged(wxTextCtrl* edit, int* field) {
  int value = 0;
  // While the edit is empty or holds just a sign, the field keeps its last good number, so
  // clearing "6" to type "8" leaves 6 in place until the new digit arrives.
  if (leadingInteger(edit->GetValue(), &value)) *field = value;
}
