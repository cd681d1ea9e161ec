// Interface-language dialog (see GUILangDlg.h). A list rather than a drop-down: every installed
// language is in sight, the arrow keys move the choice and Return takes it.
#include "windows/source/tavi/GUILangDlg.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/ui/ui.h"

CGUILangDlg::CGUILangDlg(wxWindow* parent, const char* title, const char* prompt)
    : CBCGPDialogStyled(4811, parent, wxString::FromUTF8(title)), prompt_(prompt) {}

int CGUILangDlg::ShowModal() {
  if (codes.empty() || codes.size() != names.size()) return wxID_CANCEL;
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(prompt_.c_str())), 0, wxALL, 10);
  top->Add(new wxStaticText(this, 1169, "&Language:"), 0, wxLEFT | wxRIGHT, 10);
  list_ = new wxListBox(this, 1275, wxDefaultPosition, wxSize(260, 160));
  top->Add(list_, 1, wxALL | wxEXPAND, 10);
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  top->Add(ok, 0, wxALL | wxALIGN_RIGHT, 10);
  SetSizerAndFit(top);
  // No Cancel button: Escape and the close box cancel (the toolkit would turn Escape into OK).
  SetEscapeId(wxID_NONE);
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE) EndModal(wxID_CANCEL);
    else e.Skip();
  });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(wxID_CANCEL); });
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
  // A double click chooses too.
  list_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnOK(); });
  list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { uiEventLog("language-dialog selected=%d", list_->GetSelection()); });
  Bind(wxEVT_INIT_DIALOG, &CGUILangDlg::OnInitDialog, this);
  CentreOnScreen();
  LogWhenShown("GUILang");
  uiEventLog("language-dialog shown count=%zu", codes.size());
  int answer = CBCGPDialogStyled::ShowModal();
  if (answer != wxID_OK) uiEventLog("language-dialog cancelled");
  else uiEventLog("language-dialog chosen=%s", chosenCode.c_str());
  return answer;
}

void CGUILangDlg::OnInitDialog(wxInitDialogEvent& event) {
  // The names in array order; the chosen position (the first) selected.
  for (const std::string& name : names) list_->Append(wxString::FromUTF8(name.c_str()));
  if (chosenIndex < 0 || static_cast<size_t>(chosenIndex) >= names.size()) chosenIndex = 0;
  list_->SetSelection(chosenIndex);
  chosenCode = codes[static_cast<size_t>(chosenIndex)];
  list_->SetFocus();
  event.Skip();
}

void CGUILangDlg::OnOK() {
  int selection = list_->GetSelection();
  if (selection < 0 || static_cast<size_t>(selection) >= codes.size()) return;
  chosenIndex = selection;
  chosenCode = codes[static_cast<size_t>(selection)];
  EndModal(wxID_OK);
}
