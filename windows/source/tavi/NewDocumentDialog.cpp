// The New Document dialog (see NewDocumentDialog.h).
#include "windows/source/tavi/NewDocumentDialog.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "windows/source/tavi/CommandStates.h"

NewDocumentDialog::NewDocumentDialog(wxWindow* parent) : wxDialog(parent, wxID_ANY, "New Document") {
  auto* grid = new wxFlexGridSizer(2, 4, 8);
  grid->Add(new wxStaticText(this, wxID_ANY, "Width (points):"), 0, wxALIGN_CENTER_VERTICAL);
  widthBox_ = new wxTextCtrl(this, wxID_ANY);
  grid->Add(widthBox_);
  grid->Add(new wxStaticText(this, wxID_ANY, "Height (points):"), 0, wxALIGN_CENTER_VERTICAL);
  heightBox_ = new wxTextCtrl(this, wxID_ANY);
  grid->Add(heightBox_);
  grid->Add(new wxStaticText(this, wxID_ANY, "Number of pages:"), 0, wxALIGN_CENTER_VERTICAL);
  pagesBox_ = new wxSpinCtrl(this, wxID_ANY, "1", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 9999, 1);
  grid->Add(pagesBox_);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(grid, 0, wxALL, 10);
  newWindowBox_ = new wxCheckBox(this, wxID_ANY, "Open in a new window");
  column->Add(newWindowBox_, 0, wxLEFT | wxRIGHT, 10);
  column->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 10);
  SetSizerAndFit(column);
  SetDefaults();
}

void NewDocumentDialog::SetDefaults() {
  newWindow = false;
  width = 595;
  height = 842;
  pages = 1;
  newWindowBox_->SetValue(false);
  widthBox_->ChangeValue("595");
  heightBox_->ChangeValue("842");
  pagesBox_->SetValue(1);
}

bool NewDocumentDialog::TransferDataFromWindow() {
  float w = 0, h = 0;
  if (!taviParsePositiveNumber(std::string(widthBox_->GetValue().utf8_str()), &w) ||
      !taviParsePositiveNumber(std::string(heightBox_->GetValue().utf8_str()), &h) || pagesBox_->GetValue() < 1) {
    wxBell();
    return false;
  }
  width = w;
  height = h;
  pages = pagesBox_->GetValue();
  newWindow = newWindowBox_->GetValue();
  return true;
}
