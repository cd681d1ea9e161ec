// The export pages dialog (see ExportContentDialog.h).
#include "windows/source/tavi/ExportContentDialog.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <iterator>

#include "global/kvoError.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ExportArticlesDialog.h"
#include "windows/source/tavi/ExportServices.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"

namespace {
// Builds the page export dialog on top of the page range controls and turns its state into public
// result fields. The constructor fills the controls from the profile and the preferences, and
// "Format..." opens the preferences and then renews the summary text. Accepting runs OnOK, which
// checks the range, stores the format index and closes the dialog. The range and index fields hold
// the user's choice only after the dialog has ended with wxID_OK.
const char* const kFormats[] = {"Plain Text", "HTML 3",    "HTML 4", "HTML 4 CSS", "HTML 4 CSS with layout",
                                "RTF",        "Full Page TIFF (Multi-page)", "Full Page JPEG"};
}  // namespace

CExportContentDialog::CExportContentDialog(wxWindow* parent, CCorvanTaviView* view)
    : PageRangeDialog(parent, "Export Pages") {
  LogWhenShown("Export Pages");
  SetDocument(view);
  auto* top = new wxBoxSizer(wxVERTICAL);
  AddRangeControls(top, kRangeAll | kRangeCurrent | kRangeFromTo, "&All", "&Current Page");
  format_ = new wxChoice(this, 1143);
  for (const char* name : kFormats) format_->Append(name);
  int stored = profileGetInt("Export", "Format", 4);
  // The profile holds a position in kFormats, not a name, so reordering that list changes what a
  // stored number selects. A value outside 0 to 7 falls back to 4, "HTML 4 CSS with layout".
  format_->SetSelection(stored >= 0 && stored < static_cast<int>(std::size(kFormats)) ? stored : 4);
  format_->Hide();
  top->Add(format_, 0, wxLEFT, 10);
  auto* settings = new wxStaticBoxSizer(wxVERTICAL, this, "Export settings");
  summary_ = new wxStaticText(static_cast<wxWindow*>(settings->GetStaticBox()), 1068, " ");
  settings->Add(summary_, 0, wxEXPAND | wxALL, 6);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* help = new wxButton(static_cast<wxWindow*>(settings->GetStaticBox()), 3153, "&Help");
  auto* format = new wxButton(static_cast<wxWindow*>(settings->GetStaticBox()), 1071, "&Format...");
  row->Add(help, 0, wxRIGHT, 6);
  row->AddStretchSpacer();
  row->Add(format, 0);
  settings->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 6);
  top->Add(settings, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  SetSummary(exportSettingsSummaryW(0));
  // The whole document is proposed.
  FinishLayout(top, false);
  ShowRange(1, pageCount_);
  // The button is found by its id because this class keeps no pointer to it; the cast relies on
  // 1485 being a radio button.
  if (wxWindow* all = FindWindow(1485)) static_cast<wxRadioButton*>(all)->SetValue(true);
  // Button events travel up from the static box to the dialog, so binding by id here also catches
  // the two buttons inside it.
  Bind(wxEVT_BUTTON, &CExportContentDialog::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, &CExportContentDialog::OnFormat, this, 1071);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { ShowHelpTopic("ConvertingfromPDF"); }, 3153);
}

void CExportContentDialog::SetSummary(const std::u16string& summary) {
  showExportSummary(this, summary_, summary);
  uiEventLog("export-summary %s", taviFromUtf16(summary).utf8_str().data());
}

void CExportContentDialog::OnFormat(wxCommandEvent&) {
  if (CMainFrame* frame = GetMainFrame()) frame->ShowPreferences(false, false, true);
  SetSummary(exportSettingsSummaryW(0));
}

void CExportContentDialog::OnOK(wxCommandEvent&) {
  // A refused range leaves the dialog open, with the format index and the profile untouched.
  if (!GetRange(&first, &last, nullptr)) return;
  formatIndex = format_->GetSelection();
  // A failed write does not stop the export; the error is cleared so that it is not left behind
  // for later code.
  if (profileWriteInt("Export", "Format", formatIndex) != 0) kvoClearError();
  taviSavePosition(this, "CExportContentDialog");
  EndModal(wxID_OK);
}
