// The extract-pages dialog (see ExtractPageDialog.h).
#include "windows/source/tavi/ExtractPageDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <string>

#include "global/kvoError.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {
std::u16string u16(const wxString& s) {
  std::u16string out;
  for (wxUniChar c : s) out += static_cast<char16_t>(c.GetValue() > 0xFFFF ? 0xFFFD : c.GetValue());
  return out;
}
}  // namespace

ExtractPageDialog::ExtractPageDialog(wxWindow* parent) : CBCGPDialogStyled(4063, parent, "Extract Pages") {
  LogWhenShown("ExtractPages");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, wxID_ANY, "Extract pages to a new PDF.\n(The original PDF will be unchanged.)"), 0,
           wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  from_ = new wxTextCtrl(this, 1020, "");
  to_ = new wxTextCtrl(this, 1021, "");
  for (wxTextCtrl* box : {from_, to_}) {
    box->SetMaxLength(9);
    box->Bind(wxEVT_CHAR, taviDigitsOnly);
    box->SetMinSize(wxSize(box->GetSizeFromTextSize(box->GetTextExtent("000000").x).x, -1));
  }
  row->Add(new wxStaticText(this, wxID_ANY, "&Page:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(from_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(new wxStaticText(this, wxID_ANY, "&to:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(to_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(new wxStaticText(this, wxID_ANY, "of"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(new wxStaticText(this, 1504, "9999"), 0, wxALIGN_CENTER_VERTICAL);
  top->Add(row, 0, wxALL, 2 * gap);
  perPage_ = new wxCheckBox(this, 1005, "&Save each page as a separate PDF");
  top->Add(perPage_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
  top->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, gap);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, &ExtractPageDialog::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    SavePosition();
    event.Skip();
  }, wxID_CANCEL);
}

void ExtractPageDialog::SetDocument(void* owner, CCorvanTaviView* view) {
  owner_ = owner;
  view_ = view;
  pageCount_ = view ? view->GetPageCount() : 0;
}

bool ExtractPageDialog::TransferDataToWindow() {
  int first = -1, last = -1;
  CMainFrame* frame = GetMainFrame();
  if (!frame || !frame->GetThumbnailSelection(&first, &last)) first = last = view_ ? std::max(view_->GetCurrentPage(), 0) : 0;
  from_->ChangeValue(wxString::Format("%d", first + 1));
  to_->ChangeValue(wxString::Format("%d", last + 1));
  if (auto* count = dynamic_cast<wxStaticText*>(FindWindow(1504))) count->SetLabel(wxString::Format("%d", pageCount_));
  Fit();
  from_->SetFocus();
  from_->SelectAll();
  return true;
}

void ExtractPageDialog::SavePosition() {
  const wxRect r = GetRect();
  saveWindowPosition("ExtractPageDialog", r.x, r.y, r.width, r.height, false);
}

void ExtractPageDialog::OnOK(wxCommandEvent&) {
  int first = 0, last = 0;
  if (!taviReadPageRange(2, u16(from_->GetValue()), u16(to_->GetValue()), 0, pageCount_, &first, &last)) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "Page Range");
    uiMessageBox(this, getCorvanString(2534), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    kvoClearError();
    uiEventLog("page-range refused from=%s to=%s", static_cast<const char*>(from_->GetValue().utf8_str()),
               static_cast<const char*>(to_->GetValue().utf8_str()));
    return;
  }
  SavePosition();
  EndModal(wxID_OK);
  CCorvanTaviView::ExtractPages(first - 1, last - first + 1, perPage_->GetValue());
}
