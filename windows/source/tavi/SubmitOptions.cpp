// The submit action's options (see SubmitOptions.h).
#include "windows/source/tavi/SubmitOptions.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>

#include "global/kvoError.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ResetOptions.h"

// Fills a modal dialog from an existing submit action and the field list it was given, then keeps
// the user's choices in members for the caller to read. The constructor builds the controls, loads
// the record's address and format, and sets the enabled states. The field chooser opens on demand
// and replaces the given list only when it is confirmed. OnOK copies the controls into the members
// behind the getters, so those answer with their defaults until OK is pressed. Nothing is written
// back to the record here.
SubmitOptions::SubmitOptions(wxWindow* parent, IPDoc* doc, IPAcroForm* record,
                             const std::vector<ResetFieldEntry>& given, bool exclude)
    : CBCGPDialogStyled(4769, parent, "Submit Form Options"), doc_(doc), record_(record), given_(given),
      exclude_(exclude) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* urlRow = new wxBoxSizer(wxHORIZONTAL);
  urlRow->Add(new wxStaticText(this, wxID_ANY, "&URL:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  address_ = new wxTextCtrl(this, 1553, wxEmptyString, wxDefaultPosition, wxSize(300, -1));
  address_->SetName("URL");
  urlRow->Add(address_, 1, wxEXPAND);
  top->Add(urlRow, 0, wxEXPAND | wxALL, 8);

  auto* formats = new wxStaticBoxSizer(wxHORIZONTAL, this, "Export Format");
  fdf_ = new wxRadioButton(formats->GetStaticBox(), 1479, "&FDF", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  html_ = new wxRadioButton(formats->GetStaticBox(), 1482, "&HTML");
  xfdf_ = new wxRadioButton(formats->GetStaticBox(), 1480, "&XFDF");
  pdf_ = new wxRadioButton(formats->GetStaticBox(), 1481, "&PDF");
  for (wxRadioButton* b : {fdf_, html_, xfdf_, pdf_}) formats->Add(b, 0, wxALL, 4);
  top->Add(formats, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

  auto* fields = new wxStaticBoxSizer(wxHORIZONTAL, this, "Field Selection");
  allFields_ = new wxRadioButton(fields->GetStaticBox(), 1449, "&All", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  onlyFields_ = new wxRadioButton(fields->GetStaticBox(), 1450, "&Only:");
  choose_ = new wxButton(fields->GetStaticBox(), 1012, "&Choose...");
  fields->Add(allFields_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
  fields->Add(onlyFields_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
  fields->Add(choose_, 0, wxALL, 4);
  top->Add(fields, 0, wxEXPAND | wxALL, 8);

  // The address is read only from a record that already is a submit action; otherwise the box
  // stays empty. The returned string belongs to this code and is released with free once the
  // control has its copy.
  if (record && ipAcroFormGetActionType(record) == IP_ACTION_SUBMIT) {
    if (char* u = ipAcroFormGetSubmitURLStr(record)) {
      address_->SetValue(wxString::FromUTF8(u));
      free(u);
    }
  }
  kvoClearError();
  (given_.empty() ? allFields_ : onlyFields_)->SetValue(true);
  // No record counts as 1, and any number outside 2 to 4 also lands on FDF, so one format is
  // always selected. The buttons stand in the order FDF, HTML, XFDF, PDF, which is not the numeric
  // order: XFDF is 2 and HTML is 3.
  switch (record ? ipAcroFormGetSubmitFormat(record) : 1) {
    case 2: xfdf_->SetValue(true); break;
    case 3: html_->SetValue(true); break;
    case 4: pdf_->SetValue(true); break;
    default: fdf_->SetValue(true); break;
  }
  // Setting a radio button from code raises no event, so the handler bound below does not run for
  // the starting values; its two steps are done by hand here.
  if (pdf_->GetValue()) allFields_->SetValue(true);
  UpdateStates();
  for (wxRadioButton* b : {fdf_, html_, xfdf_, pdf_, allFields_, onlyFields_})
    b->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
      if (pdf_->GetValue()) allFields_->SetValue(true);
      UpdateStates();
    });
  choose_->Bind(wxEVT_BUTTON, &SubmitOptions::OnChoose, this);
  FinishWithOkCancel(top, "OK");
  Bind(wxEVT_BUTTON, &SubmitOptions::OnOK, this, wxID_OK);
  uiEventLog("submit-options-open given=%d exclude=%d", static_cast<int>(given_.size()), exclude_ ? 1 : 0);
  address_->SetFocus();  // the address is what the dialog is opened for
  LogWhenShown("SubmitOptions");
}

void SubmitOptions::UpdateStates() {
  // A PDF goes whole: no field choice.
  onlyFields_->Enable(!pdf_->GetValue());
  choose_->Enable(onlyFields_->GetValue() && !pdf_->GetValue());
}

// The first visit starts from the given list with its exclude flag. Later visits start from the
// user's own choice, which lists the fields to include, so exclude is passed as false and
// GetExclude answers the same. Cancelling the chooser leaves the earlier state as it was.
void SubmitOptions::OnChoose(wxCommandEvent&) {
  ResetOptions chooser(this, doc_, record_, chosenByUser_ ? chosen_ : given_, chosenByUser_ ? false : exclude_, 1);
  if (chooser.ShowModal() != wxID_OK) return;
  chosen_ = chooser.GetFields();
  chosenByUser_ = true;
  uiEventLog("submit-fields count=%d", static_cast<int>(chosen_.size()));
}

std::vector<ResetFieldEntry> SubmitOptions::GetFields() const {
  if (all_) return {};
  return chosenByUser_ ? chosen_ : given_;
}

// Skip lets the standard handling of the OK button go on and close the dialog; without it the
// dialog would stay open. The format is worked out from the buttons with the same numbers the
// constructor reads, so HTML gives 3 and FDF, the last case, gives 1.
void SubmitOptions::OnOK(wxCommandEvent& event) {
  taviSavePosition(this, "SubmitOptions");
  url_ = std::string(address_->GetValue().utf8_str());
  all_ = allFields_->GetValue();
  format_ = xfdf_->GetValue() ? 2 : html_->GetValue() ? 3 : pdf_->GetValue() ? 4 : 1;
  event.Skip();
}
