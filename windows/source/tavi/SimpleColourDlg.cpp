// The simple colour dialog (see SimpleColourDlg.h). The desktop's chooser takes no added
// controls, so the dialog is our own: a colour button that opens the chooser, the box and the
// width under it.
#include "windows/source/tavi/SimpleColourDlg.h"

#include <cstdlib>
#include <string>

#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "global/utils.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/NumSpinCtrl.h"
#include "windows/source/utils/strTable.h"

namespace {

// Runs a modal dialog for one colour, with an optional "no colour" box and line width. The
// constructors only store the starting values; ShowModal builds the controls, so the public
// options must be set before it. Changes in the controls run track, which copies their state into
// kind_ and lineWidth, while the chooser's handler sets chosen_ itself. Callers read the result
// from those members after the run. Colours are held with red in the low byte, so 0x0080FF is red
// 255, green 128, blue 0.
wxColour fromBGR(uint32_t c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
uint32_t toBGR(const wxColour& c) { return c.Red() | (c.Green() << 8) | (c.Blue() << 16); }

}  // namespace

ZephsPicker::ZephsPicker(uint32_t colour, wxWindow* parent)
    : CBCGPDialogStyled(0, parent, wxString()), initial_(colour), chosen_(colour), lastSeen_(colour) {}

ZephsPicker::ZephsPicker(int mode, const PickerColour& colour, wxWindow* parent)
    : CBCGPDialogStyled(0, parent, wxString()), mode_(mode) {
  float r = 0, g = 0, b = 0;
  kind_ = colour.Get(PICKER_MODEL_RGB, &r, &g, &b);
  // Clamps to 0 to 255 and drops the fraction: 300 gives 255, -4 gives 0 and 127.9 gives 127.
  auto byte = [](float v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  // All three start equal, so track sees no new colour until the chooser changes chosen_.
  initial_ = chosen_ = lastSeen_ = byte(r) | (byte(g) << 8) | (byte(b) << 16);
}

int ZephsPicker::ShowModal() {
  build();
  return CBCGPDialogStyled::ShowModal();
}

void ZephsPicker::build() {
  SetTitle(mode_ == 1 ? "Fill Colour" : "Line Colour");
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "&Colour:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(8));
  chooser_ = new wxColourPickerCtrl(this, wxID_ANY, fromBGR(chosen_));
  chooser_->SetName("Colour");
  row->Add(chooser_, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(row, 0, wxALL, FromDIP(10));
  if (!plain) {
    box_ = new wxCheckBox(this, 1234, mode_ == 1 ? "No Fill" : "No Outline", wxDefaultPosition, wxDefaultSize,
                          wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER);
    if (noColourDisabled) {
      box_->Set3StateValue(wxCHK_UNCHECKED);
      box_->Disable();
    } else {
      // A mixed kind shows as the undetermined state, which track leaves alone, so it survives
      // unless the user changes the box or the colour.
      box_->Set3StateValue(kind_ == PICKER_KIND_NONE    ? wxCHK_CHECKED
                           : kind_ == PICKER_KIND_MIXED ? wxCHK_UNDETERMINED
                                                        : wxCHK_UNCHECKED);
    }
    top->Add(box_, 0, wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
    if (mode_ == 0) {
      auto* line = new wxBoxSizer(wxHORIZONTAL);
      line->Add(new wxStaticText(this, wxID_ANY, "Line Width:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
      width_ = new wxTextCtrl(this, 1313, wxString(), wxDefaultPosition, wxSize(GetTextExtent("000.0").x + FromDIP(16), -1));
      width_->SetName("Line Width");
      line->Add(width_, 0, wxALIGN_CENTER_VERTICAL);
      spin_ = new CNumSpinCtrl(this, width_, 1235);
      spin_->SetDecimals(1);
      spin_->SetRange(0, 100, 1);
      // A negative width is not passed on, so no starting width is set.
      if (lineWidth >= 0) spin_->SetPos(lineWidth);
      line->Add(spin_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
      line->Add(new wxStaticText(this, wxID_ANY, "pts"), 0, wxALIGN_CENTER_VERTICAL);
      top->Add(line, 0, wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
      // Bound after the starting width is set, so filling the field does not run track.
      width_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { track(); });
    }
    box_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { track(); });
  }
  top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, FromDIP(10));
  SetSizerAndFit(top);
  chooser_->Bind(wxEVT_COLOURPICKER_CHANGED, [this](wxColourPickerEvent&) {
    // Stored before track runs, because track compares chosen_ with lastSeen_. In plain mode this
    // is the only change made, as track returns at once.
    chosen_ = toBGR(chooser_->GetColour());
    track();
  });
  uiEventLog("simple-colour shown mode=%d kind=%d", mode_, kind_);
  LogWhenShown("SimpleColour");
}

void ZephsPicker::track() {
  if (plain) return;
  // Choosing a colour clears "no colour".
  if (chosen_ != initial_ && chosen_ != lastSeen_ && box_) box_->Set3StateValue(wxCHK_UNCHECKED);
  // Remembers the colour already dealt with. Without it, ticking the box after choosing a colour
  // would be undone by the next call of track.
  lastSeen_ = chosen_;
  if (mode_ == 0 && width_) {
    std::string typed(width_->GetValue().utf8_str());
    // An empty field or a text that is not a number keeps the last good width, so half-typed input
    // does no harm.
    if (!typed.empty() && kvoIsNumber(typed.c_str())) lineWidth = static_cast<float>(strtod(typed.c_str(), nullptr));
  }
  if (box_) {
    wxCheckBoxState state = box_->Get3StateValue();
    if (state == wxCHK_UNCHECKED) kind_ = PICKER_KIND_COLOUR;
    else if (state == wxCHK_CHECKED) kind_ = PICKER_KIND_NONE;
  }
}

void ZephsPicker::GetPickerColour(PickerColour* out) const {
  // The colour's components are written even when the kind says there is no colour.
  out->Set(PICKER_MODEL_RGB, kind_, static_cast<float>(chosen_ & 0xFF), static_cast<float>((chosen_ >> 8) & 0xFF),
           static_cast<float>((chosen_ >> 16) & 0xFF));
}
