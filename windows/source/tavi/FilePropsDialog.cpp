// The portfolio member's file properties (see FilePropsDialog.h).
#include "windows/source/tavi/FilePropsDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

#include "global/file.h"
#include "ipd/ipdoccollection.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"

// Shows one portfolio member's name, file, type and size in read-only boxes. The constructor
// builds the empty fields and restores the window's place; SetEntry then fills them from the
// member. Closing through OnOK stores the place under the same key that the constructor reads.
FilePropsDialog::FilePropsDialog(wxWindow* parent) : CBCGPDialogStyled(4727, parent, "File Properties") {
  LogWhenShown("FileProperties");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, gap, gap * 2);
  grid->AddGrowableCol(1, 1);
  auto field = [&](int labelId, const char* label, int id) {
    grid->Add(new wxStaticText(this, labelId, label), 0, wxALIGN_CENTER_VERTICAL);
    auto* edit = new wxTextCtrl(this, id, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    edit->SetMinSize(wxSize(FromDIP(360), -1));
    grid->Add(edit, 1, wxEXPAND);
    return edit;
  };
  name_ = field(4670, "Name in  Portfolio:", 1515);
  file_ = field(wxID_ANY, "File name:", 1509);
  type_ = field(wxID_ANY, "File Type:", 1510);
  size_ = field(wxID_ANY, "File Size:", 1524);
  top->Add(grid, 1, wxEXPAND | wxALL, gap * 2);
  auto* buttons = new wxStdDialogButtonSizer();
  auto* ok = new wxButton(this, wxID_OK, "OK");
  buttons->SetAffirmativeButton(ok);
  auto* help = new wxButton(this, wxID_HELP, "&Help");
  buttons->AddButton(help);
  buttons->Realize();
  top->Add(buttons, 0, wxEXPAND | wxALL, gap * 2);
  ok->SetDefault();
  // Escape acts as the OK button, so leaving that way also goes through OnOK and saves the
  // window's place.
  SetEscapeId(wxID_OK);
  SetSizerAndFit(top);
  CentreOnParent();
  // Comes after fitting and centring, which would otherwise override the restored place.
  restoreWindowPosition("FilePropsDialog", this);
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
  help->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { uiEventLog("help topic=Properties5"); });
  ok->SetFocus();
}

// For example, 1572864 bytes give "1.50 MB (1536.0 KB)". Below about 5 KB the first figure rounds
// to 0.00, and the second still shows the size.
wxString FilePropsDialog::SizeText(int64_t bytes) {
  const double k = static_cast<double>(bytes) / 1024.0;
  const double m = k / 1024.0;
  return wxString::Format("%.2f MB (%.1f KB)", m, k);
}

void FilePropsDialog::SetEntry(CCorvanTaviView* view, CCorvanTaviDoc* doc, const IPCollectionEntry* entry) {
  view_ = view;
  doc_ = doc;
  entry_ = entry;
  // Without a member the text boxes keep what they held. The entry is kept as a plain pointer, not
  // a copy.
  if (!entry) return;
  // The raw path is preferred and the other used only when it is empty; the size is read from this
  // same file.
  const char* file = entry->rawPath[0] ? entry->rawPath : entry->path;
  name_->ChangeValue(wxString::FromUTF8(entry->name));
  file_->ChangeValue(wxString::FromUTF8(file));
  // The type comes from the member's name in the portfolio, not from the file path shown above it.
  type_->ChangeValue(wxString::FromUTF8(ipCollectionMimeForPath(entry->name)));
  int64_t bytes = kvoFileSize(file);
  // A negative size from kvoFileSize is shown as zero.
  size_->ChangeValue(SizeText(bytes < 0 ? 0 : bytes));
  uiEventLog("fileprops name=%s type=%s size=%s", entry->name, ipCollectionMimeForPath(entry->name),
             std::string(size_->GetValue().utf8_str()).c_str());
}

void FilePropsDialog::OnOK() {
  wxRect r = GetRect();
  saveWindowPosition("FilePropsDialog", r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
  uiEventLog("fileprops closed");
  EndModal(wxID_OK);
}
