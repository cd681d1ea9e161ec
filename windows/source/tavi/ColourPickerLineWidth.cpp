// The colour picker (see ColourPickerLineWidth.h).
#include "windows/source/tavi/ColourPickerLineWidth.h"

#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "platform/ui/ui.h"
#include "windows/source/utils/strTable.h"

namespace {
wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }
// A negative value means no colour, and the button then starts at black. Unticking the "none" box
// without choosing a colour therefore gives black, 0, and no longer -1.
wxColour colourOf(long rgb) {
  return rgb < 0 ? *wxBLACK : wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}
long rgbOf(const wxColour& c) { return (long(c.Red()) << 16) | (long(c.Green()) << 8) | c.Blue(); }
}  // namespace

CColourPickerLineWidth::CColourPickerLineWidth(wxWindow* parent, long fill, long line, double width)
    : wxDialog(parent, wxID_ANY, text(9470)) {
  auto* grid = new wxFlexGridSizer(3, 6, 8);
  grid->Add(new wxStaticText(this, wxID_ANY, text(9471)), 0, wxALIGN_CENTER_VERTICAL);
  fill_ = new wxColourPickerCtrl(this, wxID_ANY, colourOf(fill));
  grid->Add(fill_);
  noFill_ = new wxCheckBox(this, wxID_ANY, text(9472));
  noFill_->SetValue(fill < 0);
  grid->Add(noFill_, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxStaticText(this, wxID_ANY, text(9473)), 0, wxALIGN_CENTER_VERTICAL);
  line_ = new wxColourPickerCtrl(this, wxID_ANY, colourOf(line));
  grid->Add(line_);
  noLine_ = new wxCheckBox(this, wxID_ANY, text(9474));
  noLine_->SetValue(line < 0);
  grid->Add(noLine_, 0, wxALIGN_CENTER_VERTICAL);
  // With a negative width the box is not made and width_ stays null, which GetLineWidth reports as
  // -1.
  if (width >= 0) {
    grid->Add(new wxStaticText(this, wxID_ANY, text(9475)), 0, wxALIGN_CENTER_VERTICAL);
    width_ = new wxSpinCtrlDouble(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 100, width, 0.5);
    width_->SetDigits(2);
    grid->Add(width_);
    // Fills the third column, so the width row has three cells like the two colour rows.
    grid->AddSpacer(0);
  }
  // Choosing a colour takes back its "none".
  fill_->Bind(wxEVT_COLOURPICKER_CHANGED, [this](wxColourPickerEvent&) {
    // wxCheckBox::SetValue sends no wxEVT_CHECKBOX, so the box's own handler does not run here and
    // the flag has to be set in this one.
    noFill_->SetValue(false);
    fillChanged_ = true;
  });
  line_->Bind(wxEVT_COLOURPICKER_CHANGED, [this](wxColourPickerEvent&) {
    noLine_->SetValue(false);
    lineChanged_ = true;
  });
  // Ticking the box and unticking it again still counts as a change: the flag is set on a click
  // and not cleared.
  noFill_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { fillChanged_ = true; });
  noLine_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { lineChanged_ = true; });
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(grid, 0, wxALL, 10);
  top->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);
  // Where the boxes are on the screen once shown (for the tests that click them).
  Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
    // Lets wxWidgets go on with its own idle work after this handler.
    event.Skip();
    wxWindow* ok = FindWindow(wxID_OK);
    // Idle events keep coming, some perhaps before the dialog is visible. Waiting for the box to
    // be on screen gives real coordinates, and the flag limits the log to one line.
    if (placesLogged_ || !ok || !noFill_->IsShownOnScreen()) return;
    placesLogged_ = true;
    auto centre = [](wxWindow* w) {
      wxRect r = w->GetScreenRect();
      return wxPoint(r.x + r.width / 2, r.y + r.height / 2);
    };
    wxPoint f = centre(noFill_), l = centre(noLine_), o = centre(ok);
    uiEventLog("colour-picker boxes no-fill=%d,%d no-line=%d,%d ok=%d,%d", f.x, f.y, l.x, l.y, o.x, o.y);
  });
}

// A ticked "none" box wins over the button, which keeps its colour underneath.
long CColourPickerLineWidth::GetFill() const { return noFill_->GetValue() ? -1 : rgbOf(fill_->GetColour()); }
long CColourPickerLineWidth::GetLine() const { return noLine_->GetValue() ? -1 : rgbOf(line_->GetColour()); }
double CColourPickerLineWidth::GetLineWidth() const { return width_ ? width_->GetValue() : -1; }
