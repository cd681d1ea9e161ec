// Interface-language dialog (see GUILangDlg.h). A list rather than a drop-down: every installed
// language is in sight, and the arrow keys move the choice.
#include "windows/source/tavi/GUILangDlg.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/ui/ui.h"

bool runGUILangDlg(wxWindow* parent, const std::vector<std::pair<std::string, std::string>>& languages,
                   std::string* chosen, const char* title, const char* prompt) {
  if (languages.empty()) return false;
  wxDialog dialog(parent, wxID_ANY, wxString::FromUTF8(title));
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(&dialog, wxID_ANY, wxString::FromUTF8(prompt)), 0, wxALL, 10);
  top->Add(new wxStaticText(&dialog, wxID_ANY, "&Language:"), 0, wxLEFT | wxRIGHT, 10);
  auto* list = new wxListBox(&dialog, 1275, wxDefaultPosition, wxSize(260, 160));
  for (const auto& l : languages) list->Append(wxString::FromUTF8(l.second.c_str()));
  list->SetSelection(0);
  top->Add(list, 1, wxALL | wxEXPAND, 10);
  auto* ok = new wxButton(&dialog, wxID_OK, "OK");
  ok->SetDefault();
  top->Add(ok, 0, wxALL | wxALIGN_RIGHT, 10);
  dialog.SetSizerAndFit(top);
  // No Cancel button: Escape and the close box cancel (the toolkit would turn Escape into OK).
  dialog.SetEscapeId(wxID_NONE);
  dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE) dialog.EndModal(wxID_CANCEL);
    else e.Skip();
  });
  dialog.Bind(wxEVT_CLOSE_WINDOW, [&dialog](wxCloseEvent&) { dialog.EndModal(wxID_CANCEL); });
  // A double click chooses too.
  list->Bind(wxEVT_LISTBOX_DCLICK, [&dialog](wxCommandEvent&) { dialog.EndModal(wxID_OK); });
  list->Bind(wxEVT_LISTBOX, [list](wxCommandEvent&) { uiEventLog("language-dialog selected=%d", list->GetSelection()); });
  dialog.Bind(wxEVT_INIT_DIALOG, [list](wxInitDialogEvent& e) {
    list->SetFocus();
    e.Skip();
  });
  dialog.CentreOnScreen();
  uiEventLog("language-dialog shown count=%zu", languages.size());
  int answer = dialog.ShowModal();
  int selection = list->GetSelection();
  if (answer != wxID_OK || selection < 0 || static_cast<size_t>(selection) >= languages.size()) {
    uiEventLog("language-dialog cancelled");
    return false;
  }
  *chosen = languages[static_cast<size_t>(selection)].first;
  uiEventLog("language-dialog chosen=%s", chosen->c_str());
  return true;
}
