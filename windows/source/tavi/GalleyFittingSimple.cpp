// The simple text-fitting settings dialog (see GalleyFittingSimple.h).
#include "windows/source/tavi/GalleyFittingSimple.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>

// Shows the caller's six fitting settings as check boxes and writes them back only on OK, so
// cancelling leaves them as they were. The constructor fills the boxes and keeps the pointer for
// the OK handler, so the settings must outlive the dialog. Fields, labels and boxes are matched by
// position, and the handler's array must keep the same order.
CGalleyFittingSimple::CGalleyFittingSimple(wxWindow* parent, IPAutoFit* settings)
    : CBCGPDialogStyled(4120, parent, "Text Fitting"), settings_(settings) {
  int32_t* fields[6] = {&settings->doShrink, &settings->shrinkFonts, &settings->shrinkLeading,
                        &settings->doStretch, &settings->stretchFonts, &settings->stretchLeading};
  const char* labels[6] = {"&Shrink text that does not fit", "Shrink &fonts", "Shrink &leading",
                           "S&tretch text to fill its box", "Stretch f&onts", "Stretch l&eading"};
  auto* top = new wxBoxSizer(wxVERTICAL);
  for (int i = 0; i < 6; i++) {
    boxes_[i] = new wxCheckBox(this, wxID_ANY, labels[i]);
    boxes_[i]->SetValue(*fields[i] != 0);
    // Boxes 0 and 3 get the wider gap of 8, which sets the shrink and stretch groups apart.
    top->Add(boxes_[i], 0, wxLEFT | wxRIGHT | wxTOP, i % 3 == 0 ? 8 : 4);
  }
  top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    int32_t* out[6] = {&settings_->doShrink, &settings_->shrinkFonts, &settings_->shrinkLeading,
                       &settings_->doStretch, &settings_->stretchFonts, &settings_->stretchLeading};
    for (int i = 0; i < 6; i++) *out[i] = boxes_[i]->GetValue() ? 1 : 0;
    EndModal(wxID_OK);
  }, wxID_OK);
}
