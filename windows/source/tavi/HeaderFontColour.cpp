// The header and footer font and colour dialog (see HeaderFontColour.h).
#include "windows/source/tavi/HeaderFontColour.h"

#include <cmath>
#include <cstdlib>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "ipd/ipcolor.h"
#include "windows/source/tavi/ColourButton.h"
#include "windows/source/tavi/ColourPicker.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/ActiveDocument.h"

namespace {

// Lets the user choose a font, a size and the fill and outline colours, and keeps the result in
// public fields. The constructor turns the engine colours into picker colours, fills the controls
// from the fields and only then connects the events. PickColour changes a colour field at once and
// repaints the buttons, while font, size and the two ticks stay in the controls until OnOK copies
// them out. The fields are therefore meaningful only after wxID_OK.
constexpr int kFont = 1147, kSize = 1216, kFill = 1115, kFillButton = 1273, kStroke = 1287, kStrokeButton = 1251;

// The picker colour of an engine colour: a real colour in the model of its space, the device
// components scaled as the picker keeps them.
PickerColour pickerOf(const IPColour& c) {
  switch (c.kind) {
    // Grey runs the other way in the picker: the engine's 0 is black and becomes 100, 0.25 becomes
    // 75 and white, 1, becomes 0.
    case IP_COLOUR_GRAY: return PickerColour(PICKER_MODEL_GREY, PICKER_KIND_COLOUR, 100 - c.c[0] * 100);
    case IP_COLOUR_CMYK:
      return PickerColour(PICKER_MODEL_CMYK, PICKER_KIND_COLOUR, c.c[0] * 100, c.c[1] * 100, c.c[2] * 100, c.c[3] * 100);
    case IP_COLOUR_LAB:
      return PickerColour(PICKER_MODEL_LAB, PICKER_KIND_COLOUR, c.c[0] * 255, c.c[1] * 255, c.c[2] * 255);
    default: return PickerColour(PICKER_MODEL_RGB, PICKER_KIND_COLOUR, c.c[0] * 255, c.c[1] * 255, c.c[2] * 255);
  }
}

// Packs the colour's RGB form with red in the lowest byte, the form the colour buttons are given.
// Channels are on a scale of 0 to 255, clamped and rounded: 255, 127.6 and 0 give 0x0080FF.
uint32_t bgrOf(const PickerColour& p) {
  float r = 0, g = 0, b = 0;
  p.Get(PICKER_MODEL_RGB, &r, &g, &b);
  auto byte = [](float v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5f); };
  return byte(r) | (byte(g) << 8) | (byte(b) << 16);
}

}  // namespace

HeaderFontColour::HeaderFontColour(const std::string& name, int hasFill, const IPColour& fill, int hasStroke,
                                   const IPColour& stroke, wxWindow* parent, int templateId, float size)
    : CBCGPDialogStyled(templateId, parent, "Header/Footer Font and Color"),
      fontName(name),
      fontSize(size),
      fillCheck(hasFill),
      strokeCheck(hasStroke),
      fillColour(pickerOf(fill)),
      strokeColour(pickerOf(stroke)) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, 6, 6);
  grid->AddGrowableCol(1, 1);
  fonts_ = new CCustFontComboBox();
  fonts_->Create(this, kFont, "", wxDefaultPosition, wxSize(FromDIP(220), -1), 0, nullptr, wxCB_READONLY);
  CCorvanTaviDoc* active = getActiveDocument();
  fonts_->FillWithInstalledFonts(active ? active->GetPDDoc() : nullptr);
  grid->Add(new wxStaticText(this, wxID_ANY, "F&ont:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(fonts_, 1, wxEXPAND);
  const wxString sizes[] = {"2", "4", "6", "8", "9", "10", "12", "14", "16", "18", "20", "24", "28", "32", "36", "48", "72"};
  // This box can be typed into, so OnOK parses its text instead of using the list index. The 17
  // must match the number of entries in sizes.
  size_ = new wxComboBox(this, kSize, "", wxDefaultPosition, wxDefaultSize, 17, sizes);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Size:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(size_, 1, wxEXPAND);
  fillBox_ = new wxCheckBox(this, kFill, "&Fill");
  fillButton_ = new CColourButton(this, kFillButton);
  grid->Add(fillBox_, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(fillButton_, 0);
  strokeBox_ = new wxCheckBox(this, kStroke, "Stro&ke");
  strokeButton_ = new CColourButton(this, kStrokeButton);
  grid->Add(strokeBox_, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(strokeButton_, 0);
  top->Add(grid, 0, wxEXPAND | wxALL, 10);
  wxButton* ok = nullptr;
  wxSizer* buttons = taviButtonRow(this, "&OK", "Cancel", "&Help", &ok);
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(top);

  fonts_->SelectFontByName(utf8ToU16(fontName));
  // A font that is not in the list gives way to the first entry, so that the read-only combo does
  // not open without a choice.
  if (fonts_->GetSelection() == wxNOT_FOUND && fonts_->GetCount() > 0) fonts_->SetSelection(0);
  // A size of 0 or less picks the first entry, 2. Otherwise a whole size shows no decimals: 12
  // gives "12" and 10.5 gives "10.5".
  if (fontSize <= 0) size_->SetSelection(0);
  else size_->SetValue(std::fabs(fontSize - std::round(fontSize)) > 0.001f ? wxString::Format("%.1f", fontSize)
                                                                           : wxString::Format("%.0f", fontSize));
  fillBox_->SetValue(fillCheck != 0);
  strokeBox_->SetValue(strokeCheck != 0);
  PaintButtons();
  // Has to follow the two SetValue calls, since it derives the enabled states from the ticks.
  UpdateEnabling();
  fillBox_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateEnabling(); });
  strokeBox_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateEnabling(); });
  fillButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { PickColour(false); });
  strokeButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { PickColour(true); });
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) {}, wxID_HELP);
  // The handler does not skip the event, so it ends at the button and the dialog's standard OK
  // handling does not run as well.
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
  LogWhenShown("HeaderFontColour");
}

void HeaderFontColour::UpdateEnabling() {
  // The last ticked box cannot be cleared: each box is open only while the other is ticked.
  fillButton_->Enable(fillBox_->IsChecked());
  // With both ticked, both boxes are open. Clearing Fill closes its colour button and locks Stroke
  // as ticked until Fill is ticked again.
  strokeBox_->Enable(fillBox_->IsChecked());
  strokeButton_->Enable(strokeBox_->IsChecked());
  fillBox_->Enable(strokeBox_->IsChecked());
}

void HeaderFontColour::PaintButtons() {
  fillButton_->SetColour(bgrOf(fillColour), fillColour.GetKind() == PICKER_KIND_NONE);
  strokeButton_->SetColour(bgrOf(strokeColour), strokeColour.GetKind() == PICKER_KIND_NONE);
}

void HeaderFontColour::PickColour(bool stroke) {
  CCorvanTaviDoc* active = getActiveDocument();
  CColourPicker picker(this, active ? active->GetPDDoc() : nullptr, strokeColour, fillColour, false, stroke, false);
  if (picker.ShowModal() != wxID_OK) return;
  if (stroke) strokeColour = picker.GetStroke();
  else fillColour = picker.GetFill();
  PaintButtons();
}

void HeaderFontColour::OnOK() {
  // The font combo's text: the chosen font's display name, else what stands in it.
  std::u16string name;
  fonts_->GetSelectedFontName(&name);
  std::string chosen = name.empty() ? std::string(fonts_->GetValue().utf8_str()) : std::string(taviFromUtf16(name).utf8_str());
  // An empty font name, or a size that is no number or not above 0, leaves the field at its
  // earlier value.
  if (!chosen.empty()) fontName = chosen;
  double size = 0;
  if (size_->GetValue().ToCDouble(&size) && size > 0) fontSize = static_cast<float>(size);
  fillCheck = fillBox_->IsChecked() ? 1 : 0;
  strokeCheck = strokeBox_->IsChecked() ? 1 : 0;
  EndModal(wxID_OK);
}
