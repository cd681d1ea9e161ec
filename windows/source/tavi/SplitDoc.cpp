// The split dialog (see SplitDoc.h).
#include "windows/source/tavi/SplitDoc.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <string>

#include "global/kvoError.h"
#include "global/ichar.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ActiveDocument.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

// Asks how many pages each new file gets and hands the number to the view. TransferDataToWindow
// fills the field from the profile when the dialog comes up, OnText turns each edit into
// pagesPerFile, and OnOK parses once more, refuses an unusable number, then stores it and starts
// the split. All three share pagesPerFile, which keeps its former value while the field holds
// nothing that parses.
CSplitDoc::CSplitDoc(wxWindow* parent) : CBCGPDialogStyled(4759, parent, "Split Document") {
  LogWhenShown("SplitDocument");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, wxID_ANY, "Split the PDF into a number of files. \nThe original PDF will not be affected by this."),
           0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, 4671, "&Number of pages in each new file:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  number_ = new wxTextCtrl(this, 1047, "");
  number_->SetMaxLength(6);
  number_->Bind(wxEVT_CHAR, taviDigitsOnly);
  number_->SetMinSize(wxSize(number_->GetSizeFromTextSize(number_->GetTextExtent("0000000").x).x, -1));
  number_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnText(); });
  row->Add(number_, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(row, 0, wxALL, 2 * gap);
  top->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, gap);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, &CSplitDoc::OnOK, this, wxID_OK);
}

bool CSplitDoc::TransferDataToWindow() {
  pagesPerFile = profileGetInt("SplitDocDialog", "splitNum", 2);
  CCorvanTaviDoc* doc = getActiveDocument();
  const int count = doc ? doc->GetPageCount() : 0;
  // A remembered number larger than the document falls back to 2: with 50 stored and 10 pages
  // open, 2 is offered.
  if (count < pagesPerFile) pagesPerFile = 2;
  // ChangeValue raises no text event, so OnText does not run here; pagesPerFile already holds the
  // number shown.
  number_->ChangeValue(wxString::Format("%d", pagesPerFile));
  number_->SetFocus();
  number_->SelectAll();
  return true;
}

void CSplitDoc::OnText() {
  const std::u16string text = taviToUtf16(number_->GetValue());
  // An emptied field leaves the last number in pagesPerFile, which is why OnOK tests for an empty
  // field separately.
  if (text.empty() || !istrIsNumber(text.c_str())) return;
  pagesPerFile = static_cast<int>(atof(std::string(number_->GetValue().utf8_str()).c_str()));
}

void CSplitDoc::OnOK(wxCommandEvent&) {
  OnText();
  // Each file takes at least one page: the split divides the page count by this number.
  if (number_->GetValue().empty() || pagesPerFile < 1) {
    uiMessageBox(this, getCorvanString(2563), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    uiEventLog("split refused number=%s", static_cast<const char*>(number_->GetValue().utf8_str()));
    number_->SetFocus();
    number_->SelectAll();
    return;
  }
  profileWriteInt("SplitDocDialog", "splitNum", pagesPerFile);
  // The handler runs on after EndModal, so the split starts from here with the dialog already
  // dismissed.
  EndModal(wxID_OK);
  if (CMainFrame* frame = GetMainFrame())
    if (CCorvanTaviView* view = frame->GetTaviView()) view->SplitDocument(pagesPerFile);
}
