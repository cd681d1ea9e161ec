// The text rise dialog (see TextRiseDlg.h).
#include "windows/source/tavi/TextRiseDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>
#include <cstdlib>

#include "global/kvoError.h"
#include "ipd/iptlselquery.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/ObjectDialogs.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/utils/strTable.h"

// Edits the rise of the selected text, or of the word at the caret when nothing is selected. The
// constructor picks that target and keeps its rise in percent, where -10000 means none could be
// read and leaves the box empty. OnOK compares the typed number with this starting figure and
// calls the text editor only when they differ. Without an editor or a target, OK just closes the
// dialog.
CTextRiseDlg::CTextRiseDlg(CCorvanTaviView* view) : CBCGPDialogStyled(4457, view, "Text Rise") {
  LogWhenShown("TextRise");
  editor_ = view ? view->GetTextEditor() : nullptr;
  selection_ = editor_ ? editor_->GetSelection() : nullptr;
  if (!selection_ && editor_ && editor_->GetCaretLine()) {
    selection_ = TextEditor::SelectWordAt(editor_->GetCaretLine(), editor_->GetCaretIndex());
    // A selection made here belongs to the dialog and is released in the destructor; one handed
    // out by the editor must not be freed.
    ownSelection_ = selection_ != nullptr;
  }
  float rise = 0;
  int32_t superScript = 0;
  if (selection_ && ipTLSelectGetRise(selection_, &rise, &superScript)) percent = rise * 100;
  kvoClearError();

  const int gap = FromDIP(6);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "&Rise:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  rise_ = new wxTextCtrl(this, 4462, percent == -10000.0f ? wxString() : wxString::Format("%.2f", percent));
  row->Add(rise_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(new wxStaticText(this, wxID_ANY, "%"), 0, wxALIGN_CENTER_VERTICAL);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(row, 0, wxEXPAND | wxALL, 2 * gap);
  top->Add(new wxStaticText(this, wxID_ANY, "Enter a percentage of the letter height."), 0, wxLEFT | wxRIGHT, 2 * gap);
  top->Add(new wxStaticText(this, wxID_ANY, "A negative value will place a character below its baseline."), 0,
           wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 2 * gap);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, &CTextRiseDlg::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    taviSavePosition(this, "TextRise");
    event.Skip();
  }, wxID_CANCEL);
  CentreOnParent();
  restoreWindowPosition("TextRise", this);
  rise_->SetFocus();
  rise_->SelectAll();
}

CTextRiseDlg::~CTextRiseDlg() {
  if (ownSelection_) free(selection_);
}

void CTextRiseDlg::OnOK(wxCommandEvent&) {
  taviSavePosition(this, "TextRise");
  if (rise_->GetValue().Trim().Trim(false).IsEmpty()) {
    EndModal(wxID_CANCEL);
    return;
  }
  double number = 0;
  // Refused text returns without EndModal, so the dialog stays open with the text selected for
  // retyping.
  if (!taviDialogNumber(rise_->GetValue(), &number)) {
    kvoClearError();
    uiEventLog("text-rise refused");
    taviNotANumber(this);
    rise_->SetFocus();
    rise_->SelectAll();
    return;
  }
  const float value = static_cast<float>(number / 100.0);
  int rc = 0;
  // The comparison is made on fractions, and 0.00005 is half of the last digit shown, so OK on the
  // untouched rounded text writes nothing: 33.333 is shown as 33.33, and 0.3333 differs from
  // 0.33333 by only 0.00003. With no starting rise, whatever number is typed counts as changed.
  bool changed = percent == -10000.0f || std::fabs(value - percent / 100.0f) >= 0.00005f;
  if (changed && editor_ && selection_) rc = editor_->SetRise(selection_, value);
  kvoClearError();
  uiEventLog("text-rise ok percent=%.2f changed=%d rc=%d", number, changed ? 1 : 0, rc);
  EndModal(wxID_OK);
}
