// An up-down control for decimal values beside its buddy edit: a floating-point range and
// step mapped onto the control's integer positions, the value written into the buddy with a
// chosen number of decimals (or automatically, or by an explicit format), trailing zeros
// trimmed with the locale's decimal point, and an optional "%" or degree suffix. The arrows
// step the buddy's value and stop at the bounds, or wrap round with the wrap style. The
// arithmetic lives in ControlModels (taviSpin*). User-interface thread.
#pragma once
#include <string>

#include <wx/spinbutt.h>

#include "windows/source/tavi/ControlModels.h"

class wxTextCtrl;

class CNumSpinCtrl : public wxSpinButton {
 public:
  // style takes wxSP_WRAP for wrapping arrows; buddy may be set later.
  CNumSpinCtrl(wxWindow* parent, wxTextCtrl* buddy = nullptr, wxWindowID id = wxID_ANY, long style = wxSP_VERTICAL);
  void SetBuddy(wxTextCtrl* buddy);
  wxTextCtrl* GetBuddy() const { return buddy_; }
  // Stores the range; with a step other than 0 the positions and the control's range follow,
  // and the control's position is set from the buddy's value.
  void SetRange(double minimum, double maximum, double step);
  // Writes the value into the buddy and sets the control's position from it.
  void SetPos(double value);
  // The buddy's text as a number (0 for anything else or without a buddy).
  double GetPos() const;
  void SetDecimals(int decimals) { decimals_ = decimals; }
  void SetFormat(const std::string& format) { format_ = format; }
  void ClearFormat() { format_.clear(); }
  std::string FormatValue(double value) const;
  // Set directly by the owner: trailing zeros trimmed; suffix 0 none, 1 "%", 2 degrees.
  bool trim = true;
  int suffix = 0;
  const TaviSpinRange& GetSpinRange() const { return range_; }

 private:
  void OnArrow(wxSpinEvent& event);
  void positionFromValue(double value);

  wxTextCtrl* buddy_ = nullptr;
  TaviSpinRange range_;
  int decimals_ = -1;
  std::string format_;
  char decimalPoint_ = '.';
};
