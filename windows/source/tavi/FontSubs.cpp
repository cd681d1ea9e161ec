// The font substitutions dialog (see FontSubs.h).
#include "windows/source/tavi/FontSubs.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <string>

#include "global/kvoError.h"
#include "ipd/ipfdict.h"
#include "ipd/ipreplacedict.h"
#include "ipd/iptlselquery.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/FileDialogs.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"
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
    CBCGPFileDialogExFPath pick(true, "", "", OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, "Text (*.txt)|*.txt|All Files (*.*)|*||",
                                this, getOpenFileNameSize());
    pick.SetMessage("Font substitution file");
    if (pick.ShowModal() != wxID_OK || !doc_) return;
    if (ipReplaceDictReadFile(doc_, pick.GetPathName().c_str()) != 0) {
      bool found = false;
      std::string text = getCorvanString(440, &found);
      uiMessageBox(this, found ? text : "Error during font substitutions", "Font Substitutions", UI_MB_OK | UI_MB_ICONWARNING);
      kvoClearError();
    }
    ShowCount();
  });
  save->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    CBCGPFileDialogExFPath pick(false, "", "", OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, "Text (*.txt)|*.txt|All Files (*.*)|*||",
                                this, getOpenFileNameSize());
    pick.SetMessage("Font substitution file");
    if (pick.ShowModal() != wxID_OK || !doc_) return;
    if (ipReplaceDictWriteFile(doc_, pick.GetPathName().c_str()) != 0) {
      uiMessageBox(this, kvoErrorMessage() ? kvoErrorMessage() : "", "Font Substitutions", UI_MB_OK | UI_MB_ICONWARNING);
      kvoClearError();
    }
  });
}

void CFontSubs::ShowCount() {
  count_->SetLabel(wxString::Format("Font substitutions: %d", transFontSubstitutionCount(doc_)));
}

MissingCharsDlg::MissingCharsDlg(wxWindow* parent, IPDoc* doc, const IPTLSelection* selection,
                                 const std::string& fontName, bool noIgnore)
    : CBCGPDialogStyled(4105, parent, "Missing Characters"), doc_(doc) {
  if (selection) {
    selection_ = *selection;
    hasSelection_ = true;
  }
  std::string remembered = profileGetString("MissingCharsDialog", "LastFontUsed", fontName.c_str());
  auto* top = new wxBoxSizer(wxVERTICAL);
  wxString intro = "This font does not contain all the characters needed.";
  if (!fontName.empty())
    intro = wxString::Format("The font \"%s\" does not contain all the characters needed.", wxString::FromUTF8(fontName));
  top->Add(new wxStaticText(this, 1658, intro), 0, wxLEFT | wxRIGHT | wxTOP, 8);
  top->Add(new wxStaticText(this, 1659, "Please try choosing a different font from the menu below:"), 0, wxALL, 8);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, 1558, "Alternative:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  combo_ = new wxComboBox(this, 1147, "", wxDefaultPosition, wxSize(260, -1), 0, nullptr, wxCB_READONLY);
  row->Add(combo_, 1);
  top->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  lacks_ = new wxStaticText(this, 1657, "This font lacks the required characters");
  lacks_->SetForegroundColour(wxColour(255, 0, 0));
  lacks_->Hide();
  top->Add(lacks_, 0, wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  ok_ = new wxButton(this, wxID_OK, "OK");
  auto* ignore = new wxButton(this, 1230, "Ignore");
  buttons->Add(ok_, 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxRIGHT, 6);
  buttons->Add(ignore, 0);
  ignore->Enable(!noIgnore);
  top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
  SetSizerAndFit(top);
  ok_->SetDefault();
  fillFontComboBox(combo_, &fonts_, doc_, nullptr, false, false);
  if (combo_->GetCount() > 0) {
    int found = remembered.empty() || remembered == "EditControl" ? wxNOT_FOUND
                                                                  : combo_->FindString(wxString::FromUTF8(remembered), true);
    combo_->SetSelection(found == wxNOT_FOUND ? 0 : found);
  }
  Check();
  combo_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { Check(); });
  ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (!Check()) return;
    profileWriteString("MissingCharsDialog", "LastFontUsed", combo_->GetValue().utf8_str());
    EndModal(1);
  });
  ignore->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(5); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(2); }, wxID_CANCEL);
  restoreWindowPosition("MissingCharsDialog", this);
}

bool MissingCharsDlg::Check() {
  font_ = fontForComboItem(combo_, combo_->GetSelection(), &fonts_);
  bool acceptable = font_ && (!hasSelection_ || ipTLSelectFontCanShow(&selection_, font_));
  kvoClearError();
  if (!acceptable) font_ = nullptr;
  ok_->Enable(acceptable);
  lacks_->Show(!acceptable);
  Layout();
  return acceptable;
}

int MissingCharsDlg::DoModal() {
  int answer = ShowModal();
  wxRect r = GetRect();
  saveWindowPosition("MissingCharsDialog", r.x, r.y, r.width, r.height, false);
  return answer == 1 || answer == 5 ? answer : 2;
}
