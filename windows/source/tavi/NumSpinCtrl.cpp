// The numeric spin control (see NumSpinCtrl.h).
#include "windows/source/tavi/NumSpinCtrl.h"

#include <clocale>

#include <wx/textctrl.h>

CNumSpinCtrl::CNumSpinCtrl(wxWindow* parent, wxTextCtrl* buddy, wxWindowID id, long style)
    : wxSpinButton(parent, id, wxDefaultPosition, wxDefaultSize, style | wxSP_ARROW_KEYS), buddy_(buddy) {
  // Only the first byte of the C locale's decimal point is kept; an empty one leaves the default
  // '.'.
  if (const lconv* conv = localeconv(); conv && conv->decimal_point && conv->decimal_point[0])
    decimalPoint_ = conv->decimal_point[0];
  Bind(wxEVT_SPIN_UP, &CNumSpinCtrl::OnArrow, this);
  Bind(wxEVT_SPIN_DOWN, &CNumSpinCtrl::OnArrow, this);
  SetRange(range_.minimum, range_.maximum, range_.step);
}

void CNumSpinCtrl::SetBuddy(wxTextCtrl* buddy) {
  buddy_ = buddy;
  SetRange(range_.minimum, range_.maximum, range_.step);
}

void CNumSpinCtrl::SetRange(double minimum, double maximum, double step) {
  taviSpinSetRange(&range_, minimum, maximum, step);
  // A step of 0 would give no positions to count, so the control keeps its old range and position.
  if (step == 0) return;
  wxSpinButton::SetRange(0, range_.positions);
  positionFromValue(GetPos());
}

void CNumSpinCtrl::positionFromValue(double value) {
  int pos = taviSpinPositionOf(range_, value, wxSpinButton::GetValue());
  if (pos != wxSpinButton::GetValue()) wxSpinButton::SetValue(pos);
}

void CNumSpinCtrl::SetPos(double value) {
  // ChangeValue sends no wxEVT_TEXT, unlike SetValue, so a value set by the owner stays silent and
  // OnArrow has to send the event itself.
  if (buddy_) buddy_->ChangeValue(wxString::FromUTF8(FormatValue(value).c_str()));
  positionFromValue(value);
}

double CNumSpinCtrl::GetPos() const {
  if (!buddy_) return 0.0;
  return taviSpinParse(std::string(buddy_->GetValue().utf8_str()));
}

std::string CNumSpinCtrl::FormatValue(double value) const {
  return taviSpinFormat(value, decimals_, trim, suffix, decimalPoint_, format_);
}

void CNumSpinCtrl::OnArrow(wxSpinEvent& event) {
  int delta = event.GetEventType() == wxEVT_SPIN_UP ? 1 : -1;
  // The step starts from the buddy's text and not from the control's position, so a number typed
  // since the last arrow counts.
  double value = taviSpinStep(range_, GetPos(), delta, HasFlag(wxSP_WRAP));
  SetPos(value);
  // The buddy changed: its owner hears it as a text change of the buddy.
  if (buddy_) {
    // Sent under the buddy's id and object, after SetPos, so that a handler already reads the new
    // text.
    wxCommandEvent changed(wxEVT_TEXT, buddy_->GetId());
    changed.SetEventObject(buddy_);
    changed.SetString(buddy_->GetValue());
    buddy_->GetEventHandler()->ProcessEvent(changed);
  }
  event.Skip();
}
