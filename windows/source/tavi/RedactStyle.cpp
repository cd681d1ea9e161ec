// The redaction style dialog (see RedactStyle.h).
#include "windows/source/tavi/RedactStyle.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/FindRepBaseDlg.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Edits two fields of a CorvanPreferences record, the redaction colour index and the label text.
// The constructor builds the controls and fills them from the record and from a stored label
// history. On OK, wxWidgets calls TransferDataFromWindow, which writes the controls back and
// updates that history. Loading and saving the history must use the same key and template number,
// or earlier labels are not found again.
constexpr int kTemplate = 4718;
constexpr int kIdColour = 1144;
constexpr int kIdLabel = 4468;
constexpr int kIdHelp = 9;
const char kHistoryKey[] = "RedactStyleDialog";

wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }

}  // namespace

CRedactStyle::CRedactStyle(wxWindow* parent, CorvanPreferences* prefs)
    : CBCGPDialogStyled(kTemplate, parent, text(9661)), prefs_(prefs) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, 8, 8);
  grid->AddGrowableCol(1, 1);
  grid->Add(new wxStaticText(this, wxID_ANY, text(9662)), 0, wxALIGN_CENTER_VERTICAL);
  colour_ = new wxChoice(this, kIdColour);
  for (int i = 0; i < kFindRepRedactColours; i++) colour_->Append(wxString::FromUTF8(findRepRedactColour(i).name));
  int index = prefs_ ? prefs_->redactColour : 0;
  // The row number is the colour index itself, so rows must be appended in findRepRedactColour
  // order. An index outside the list shows row 0.
  colour_->SetSelection(index >= 0 && index < kFindRepRedactColours ? index : 0);
  grid->Add(colour_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, text(9663)), 0, wxALIGN_CENTER_VERTICAL);
  label_ = new wxComboBox(this, kIdLabel, "", wxDefaultPosition, wxSize(FromDIP(220), -1));
  wxGetApp().LoadComboHistory(label_, kHistoryKey, kTemplate);
  int initial = profileGetInt(kHistoryKey, "Initial Selection", -1);
  // The remembered row wins over the record's label. It counts only if the loaded history has that
  // row: with 3 entries, 2 is accepted, while 3 and -1 fall through to the record.
  if (initial >= 0 && initial < static_cast<int>(label_->GetCount())) label_->SetSelection(initial);
  else if (prefs_ && prefs_->hasRedactLabel) label_->ChangeValue(taviFromUtf16(prefs_->redactLabel));
  grid->Add(label_, 1, wxEXPAND);
  top->Add(grid, 1, wxEXPAND | wxALL, 10);
  // Help at the start of the button row, OK and Cancel in the desktop's order.
  auto* buttons = new wxStdDialogButtonSizer();
  auto* ok = new wxButton(this, wxID_OK, text(9469));
  buttons->SetAffirmativeButton(ok);
  buttons->SetCancelButton(new wxButton(this, wxID_CANCEL, text(9664)));
  // Realize places the registered buttons, so both must be set before it.
  buttons->Realize();
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxButton(this, kIdHelp, text(9490)), 0, wxALIGN_CENTER_VERTICAL);
  row->AddStretchSpacer(1);
  row->Add(buttons, 0);
  top->Add(row, 0, wxEXPAND | wxALL, 10);
  ok->SetDefault();
  SetSizerAndFit(top);
  CentreOnParent();
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { ShowHelpTopic("Redactionstyle"); }, kIdHelp);
  colour_->SetFocus();
  LogWhenShown("RedactStyle");
}

bool CRedactStyle::TransferDataFromWindow() {
  if (!prefs_) return true;
  // With no row chosen GetSelection gives -1, which is stored as 0 to keep the index usable.
  prefs_->redactColour = colour_->GetSelection() >= 0 ? colour_->GetSelection() : 0;
  wxString value = label_->GetValue();
  prefs_->redactLabel = taviToUtf16(value);
  // Set for an empty label too, so that a cleared label counts as a choice.
  prefs_->hasRedactLabel = true;
  // The label to the top of its history, where the next showing selects it again (the list's
  // selection before the move would name another label than the one in force).
  if (!value.empty()) {
    findRepHistoryInsert(label_, value);
    wxGetApp().SaveComboHistory(label_, kHistoryKey, kTemplate);
  }
  // An empty label stores -1; the next constructor then skips the history and shows the record's
  // empty label.
  profileWriteInt(kHistoryKey, "Initial Selection", value.empty() ? -1 : label_->GetSelection());
  uiEventLog("redact-style colour=%d label=%s", prefs_->redactColour, value.utf8_str().data());
  return true;
}
