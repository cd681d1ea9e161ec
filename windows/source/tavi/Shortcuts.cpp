// The keyboard-shortcut list (see Shortcuts.h).
#include "windows/source/tavi/Shortcuts.h"

#include <wx/listctrl.h>
#include <wx/sizer.h>

#include <string>
#include <vector>

#include "windows/source/tavi/CommandTable.h"
#include "windows/source/tavi/MouseTools.h"
#include "windows/source/tavi/TaviCommands.h"

namespace {
// A menu text without its access-key ampersand.
wxString plainText(const char* text) {
  wxString s = wxString::FromUTF8(text ? text : "");
  // A doubled ampersand is a literal one, so it is parked as \x01 while the single access-key
  // marks are removed, then put back: "Save && E&xit" becomes "Save & Exit". Stripping first would
  // lose both.
  s.Replace("&&", "\x01");
  s.Replace("&", "");
  s.Replace("\x01", "&");
  return s;
}
}  // namespace

CShortcuts::CShortcuts(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Keyboard Shortcuts", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  auto* list = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(FromDIP(460), FromDIP(360)),
                              wxLC_REPORT | wxLC_SINGLE_SEL);
  list->AppendColumn("Command");
  list->AppendColumn("Keys");
  std::vector<AccelKey> keys;
  // When the table cannot be loaded the list stays empty, RowCount() gives 0 and the dialog still
  // opens.
  if (loadAccelTable(ACCEL_NORMAL, &keys)) {
    for (const AccelKey& k : keys) {
      const TaviCommandEntry* entry = taviFindCommand(k.command);
      // A command without an entry or menu text is shown by its number, so its key still gets a
      // row.
      wxString name = entry && entry->text ? plainText(entry->text) : wxString::Format("%d", k.command);
      long row = list->InsertItem(list->GetItemCount(), name);
      list->SetItem(row, 1, wxString::FromUTF8(accelKeyText(k.mods, k.vk).c_str()));
    }
  }
  // Both the row count and the automatic column widths depend on the rows, so they are taken after
  // the list is filled.
  rows_ = list->GetItemCount();
  list->SetColumnWidth(0, wxLIST_AUTOSIZE);
  list->SetColumnWidth(1, wxLIST_AUTOSIZE);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(list, 1, wxEXPAND | wxALL, FromDIP(10));
  wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer();
  auto* close = new wxButton(this, wxID_CLOSE);
  buttons->SetCancelButton(close);
  buttons->Realize();
  close->SetDefault();
  // Escape acts as a press of Close, so both end the modal loop through the handler below.
  SetEscapeId(wxID_CLOSE);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_CLOSE); }, wxID_CLOSE);
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
  SetSizerAndFit(top);
  CentreOnParent();
}
