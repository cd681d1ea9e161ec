// The horizontal text scale dialog (see HorizScaleDlg.h).
#include "windows/source/tavi/HorizScaleDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>
#include <cstdlib>

#include "global/kvoError.h"
#include "ipd/iptlselquery.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CommandStates.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/ObjectDialogs.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/utils/strTable.h"

CHorizScaleDlg::CHorizScaleDlg(CCorvanTaviView* view) : CBCGPDialogStyled(4089, view, "Text Scale") {
  LogWhenShown("HorizScale");
  editor_ = view ? view->GetTextEditor() : nullptr;
  selection_ = editor_ ? editor_->GetSelection() : nullptr;
  // With no selection, the word at the caret is selected for this dialog alone; ownSelection_
  // records that the destructor has to free it.
  if (!selection_ && editor_ && editor_->GetCaretLine()) {
    selection_ = TextEditor::SelectWordAt(editor_->GetCaretLine(), editor_->GetCaretIndex());
    ownSelection_ = selection_ != nullptr;
  }
  float scale = 0;
  // Rounded to whole percent, so 99.6 shows as 100. When the query fails, percent stays at -10000
  // and the box starts empty.
  if (selection_ && ipTLSelectGetHorizScale(selection_, &scale)) percent = static_cast<int>(std::lround(scale));
  kvoClearError();

  const int gap = FromDIP(6);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "&Horizontal scale:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  scale_ = new wxTextCtrl(this, 1437, percent == -10000 ? wxString() : wxString::Format("%d", percent));
  // This filters typed characters only; pasted text sends no such event, which is why OnOK checks
  // the number again.
  scale_->Bind(wxEVT_CHAR, taviDigitsOnly);
  row->Add(scale_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(new wxStaticText(this, wxID_ANY, "%"), 0, wxALIGN_CENTER_VERTICAL);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(row, 0, wxEXPAND | wxALL, 2 * gap);
  top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, &CHorizScaleDlg::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    taviSavePosition(this, "HorizScale");
    // Skip lets the standard Cancel handling close the dialog after the position is saved.
    event.Skip();
  }, wxID_CANCEL);
  // Centring goes first so that a remembered position can replace it.
  CentreOnParent();
  restoreWindowPosition("HorizScale", this);
  scale_->SetFocus();
  scale_->SelectAll();
}

CHorizScaleDlg::~CHorizScaleDlg() {
  // A selection obtained from GetSelection belongs to the editor and must not be freed here.
  if (ownSelection_) free(selection_);
}

void CHorizScaleDlg::OnOK(wxCommandEvent&) {
  taviSavePosition(this, "HorizScale");
  const wxString text = scale_->GetValue().Trim().Trim(false);
  if (text.IsEmpty()) {
    EndModal(wxID_CANCEL);
    return;
  }
  // Digits only; a scale of 0 (or one too long to be a percentage) would flatten the text.
  long value = 0;
  // Accepts 1 to 100000; anything else keeps the dialog open with the text selected for retyping.
  if (!text.ToLong(&value) || value <= 0 || value > 100000) {
    uiEventLog("horiz-scale refused \"%s\"", text.utf8_str().data());
    taviNotPositive(this);
    scale_->SetFocus();
    scale_->SelectAll();
    return;
  }
  int rc = 0;
  // Compares with the rounded figure, so a real scale of 99.6 shown as 100 is left alone if the
  // user just presses OK. When percent is still -10000, every accepted value differs from it and
  // is applied.
  if (value != percent && editor_ && selection_) rc = editor_->SetHorizontalScale(selection_, static_cast<float>(value));
  kvoClearError();
  uiEventLog("horiz-scale ok percent=%ld changed=%d rc=%d", value, value != percent ? 1 : 0, rc);
  EndModal(wxID_OK);
}
