// The Create Signature dialog (see SignatureDialog.h).
#include "windows/source/tavi/SignatureDialog.h"

#include <wx/radiobut.h>
#include <wx/sizer.h>

#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviView.h"

namespace {
constexpr int kFromSelection = 4621, kFromFile = 4622;
}  // namespace

SignatureDialog::SignatureDialog(CCorvanTaviView* view, wxWindow* parent)
    : CBCGPDialogStyled(4468, parent, "Create Signature"), view_(view) {}

int SignatureDialog::DoModal() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  // wxRB_GROUP opens the group and the second button joins it, so choosing one clears the other.
  selection_ = new wxRadioButton(this, kFromSelection, "From current &selection", wxDefaultPosition, wxDefaultSize,
                                 wxRB_GROUP);
  file_ = new wxRadioButton(this, kFromFile, "From &file");
  top->Add(selection_, 0, wxALL, 10);
  top->Add(file_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  selection_->SetValue(true);
  FinishWithOkCancel(top, "OK");
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  LogWhenShown("CreateSignature");
  return ShowModal();
}

void SignatureDialog::OnOK() {
  bool fromSelection = selection_->GetValue();
  uiEventLog("create-signature %s", fromSelection ? "selection" : "file");
  // The modal state is ended before the view starts its work, which may bring up windows of its
  // own. That work still runs inside this handler, so DoModal() returns after it, and wxID_OK
  // tells only that OK was pressed, not that a signature was created.
  EndModal(wxID_OK);
  if (!view_) return;
  if (fromSelection) view_->SignatureFromSelection();
  else view_->SignatureFromFile();
}
