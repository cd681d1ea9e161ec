// The export articles dialog (see ExportArticlesDialog.h).
#include "windows/source/tavi/ExportArticlesDialog.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "windows/source/tavi/ExportServices.h"
#include "windows/source/tavi/MainFrm.h"

// Builds the modal choice between all articles and those starting on the current page, with a text
// on the export settings. The caller sets the page choice and the text before showing the dialog
// and reads choice after OK; the format button opens the preferences and then writes the text
// anew.
CExportArticlesDialog::CExportArticlesDialog(wxWindow* parent) : CBCGPDialogStyled(4012, parent, "Export Articles") {
  LogWhenShown("Export Articles");
  auto* top = new wxBoxSizer(wxVERTICAL);
  all_ = new wxRadioButton(this, 1015, "&All articles in the document", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  page_ = new wxRadioButton(this, 1017, "Articles starting on this &page");
  all_->SetValue(true);
  // Off until SetStartsOnPage allows it, so choice stays 1 unless the caller offers the page.
  page_->Disable();
  top->Add(all_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  top->Add(page_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  auto* settings = new wxStaticBoxSizer(wxVERTICAL, this, "Export settings");
  description_ = new wxStaticText(static_cast<wxWindow*>(settings->GetStaticBox()), 1068, " ");
  settings->Add(description_, 0, wxEXPAND | wxALL, 6);
  auto* format = new wxButton(static_cast<wxWindow*>(settings->GetStaticBox()), 1071, "&Format...");
  settings->Add(format, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 6);
  top->Add(settings, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  FinishWithOkCancel(top, "OK");
  // One handler serves both buttons and reads the state of all_, not which button sent the event.
  for (wxRadioButton* radio : {all_, page_})
    radio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { choice = all_->GetValue() ? 1 : 0; });
  format->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (CMainFrame* frame = GetMainFrame()) frame->ShowPreferences(false, true, false);
    SetDescription(exportSettingsSummaryW(1));
  });
}

void CExportArticlesDialog::SetStartsOnPage(bool starts) { page_->Enable(starts); }

void showExportSummary(wxWindow* dialog, wxStaticText* label, const std::u16string& text) {
  label->SetLabel(taviFromUtf16(text));
  // Wrap breaks the text the label holds now, so it must follow each SetLabel.
  label->Wrap(dialog->FromDIP(360));
  // Without a sizer there is nothing to lay out or fit, and only the label changes.
  if (dialog->GetSizer()) {
    dialog->Layout();
    dialog->GetSizer()->Fit(dialog);
  }
}

void CExportArticlesDialog::SetDescription(const std::u16string& text) { showExportSummary(this, description_, text); }
