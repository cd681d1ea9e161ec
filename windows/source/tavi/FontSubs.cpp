// The font substitutions dialog (see FontSubs.h).
#include "windows/source/tavi/FontSubs.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <string>

#include "global/kvoError.h"
#include "ipd/ipfdict.h"
#include "ipd/ipreplacedict.h"
#include "platform/ui/ui.h"
#include "windows/source/utils/strTable.h"

int transFontSubstitutionCount(IPDoc* doc) {
  if (!doc || !ipReplaceDictExists(doc)) return 0;
  IPDict* dict = ipDocGetReplaceFontsDict(doc);
  return dict ? ipDictGetCount(dict) : 0;
}

CFontSubs::CFontSubs(wxWindow* parent, IPDoc* doc) : CBCGPDialogStyled(4154, parent, "Font Substitutions"), doc_(doc) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  count_ = new wxStaticText(this, wxID_ANY, "");
  top->Add(count_, 0, wxALL, 8);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* load = new wxButton(this, wxID_OPEN, "&Load...");
  auto* save = new wxButton(this, wxID_SAVE, "&Save...");
  row->Add(load, 0, wxRIGHT, 6);
  row->Add(save, 0);
  top->Add(row, 0, wxLEFT | wxRIGHT, 8);
  top->Add(CreateStdDialogButtonSizer(wxOK), 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);
  ShowCount();
  load->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    wxFileDialog pick(this, "Font substitution file", "", "", "Text (*.txt)|*.txt|All Files (*.*)|*", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (pick.ShowModal() != wxID_OK || !doc_) return;
    if (ipReplaceDictReadFile(doc_, pick.GetPath().utf8_str()) != 0) {
      bool found = false;
      std::string text = getCorvanString(440, &found);
      uiMessageBox(this, found ? text : "Error during font substitutions", "Font Substitutions", UI_MB_OK | UI_MB_ICONWARNING);
      kvoClearError();
    }
    ShowCount();
  });
  save->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    wxFileDialog pick(this, "Font substitution file", "", "", "Text (*.txt)|*.txt|All Files (*.*)|*", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (pick.ShowModal() != wxID_OK || !doc_) return;
    if (ipReplaceDictWriteFile(doc_, pick.GetPath().utf8_str()) != 0) {
      uiMessageBox(this, kvoErrorMessage() ? kvoErrorMessage() : "", "Font Substitutions", UI_MB_OK | UI_MB_ICONWARNING);
      kvoClearError();
    }
  });
}

void CFontSubs::ShowCount() {
  count_->SetLabel(wxString::Format("Font substitutions: %d", transFontSubstitutionCount(doc_)));
}
