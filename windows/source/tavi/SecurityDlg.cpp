// The document security dialog (see SecurityDlg.h).
#include "windows/source/tavi/SecurityDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ipd/ipcatalog.h"
#include "ipd/ipdoc.h"
#include "ipd/ipsecurity.h"
#include "ipd/ipsettings.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TaviDialogs.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Controls of dialog 4052.
constexpr int kLevel = 1163, kUserCheck = 1112, kUserLabel = 1503, kUserEdit = 1310, kMasterCheck = 1118,
              kMasterLabel = 1502, kMasterEdit = 1499, kEditing = 1299, kChanges40 = 1165, kChanges = 1160,
              kPrinting = 1364, kQuality = 1156, kCopying = 1293, kAccessibility = 1297, kMetadata = 1301,
              kUnlocking = 1298, kUnlock = 2164, kHelp = 3153;

// The levels of the list: the engine's encryption kind and, for kind 4, the AES filter.
struct Level {
  int kind;
  bool aes;
};
// The list's selection is used directly as an index here, so the entries must stay in the order of
// the level names in the constructor. UpdateControls and Apply also compare the index as a number,
// such as 1 for the 40-bit level.
constexpr Level kLevels[] = {{0, false}, {1, false}, {2, false}, {4, false}, {4, true}, {5, true}};
constexpr int kLevelCount = static_cast<int>(sizeof kLevels / sizeof kLevels[0]);

wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }

// The getter fills the buffer and returns the length; zero or a negative result gives an empty
// string. The buffer holds one place more than IP_PASSWORD_MAX, the limit the constructor also
// sets on the edit fields.
std::u16string readPassword(IPDoc* doc, int (*get)(IPDoc*, char16_t*)) {
  char16_t buffer[IP_PASSWORD_MAX + 1] = {};
  int n = get(doc, buffer);
  return std::u16string(buffer, n > 0 ? n : 0);
}

}  // namespace

// Reads the document's passwords first, then builds the controls and binds the events. The current
// settings reach the controls in OnInitDialog, and Apply writes them back.
SecurityDlg::SecurityDlg(IPDoc* doc, wxWindow* parent) : CBCGPDialogStyled(4052, parent, "Document Security"), doc_(doc) {
  currentUser_ = readPassword(doc, ipDocGetUserPassword);
  currentMaster_ = readPassword(doc, ipDocGetOwnerPassword);
  // The owner check is run with length 0; if it fails, a master password is needed to change the
  // settings.
  masterRequired_ = !ipDocCheckOwnerPassword(doc, u"", 0);
  userRequired_ = !ipDocUserPasswordEmpty(doc);

  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* levelRow = new wxBoxSizer(wxHORIZONTAL);
  levelRow->Add(new wxStaticText(this, wxID_ANY, "Security &Level:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  const wxString levels[] = {"None", "Acrobat 3 onwards (40-bit)", "Acrobat 5 onwards (128-bit)",
                             "Acrobat 6 onwards (128-bit)", "Acrobat 7 onwards (128-bit AES)",
                             "Acrobat X onwards (256-bit AES)"};
  level_ = new wxChoice(this, kLevel, wxDefaultPosition, wxDefaultSize, kLevelCount, levels);
  levelRow->Add(level_, 1);
  top->Add(levelRow, 0, wxEXPAND | wxALL, 10);

  top->Add(new wxStaticText(this, wxID_ANY, "Passwords:"), 0, wxLEFT | wxRIGHT, 10);
  auto* passwords = new wxFlexGridSizer(3, 6, 6);
  passwords->AddGrowableCol(2, 1);
  userCheck_ = new wxCheckBox(this, kUserCheck, "Required to &Open Document");
  userLabel_ = new wxStaticText(this, kUserLabel, "&User:");
  userEdit_ = new wxTextCtrl(this, kUserEdit, "", wxDefaultPosition, wxSize(160, -1), wxTE_PASSWORD);
  masterCheck_ = new wxCheckBox(this, kMasterCheck, "&Required to Change Security");
  masterLabel_ = new wxStaticText(this, kMasterLabel, "&Master:");
  masterEdit_ = new wxTextCtrl(this, kMasterEdit, "", wxDefaultPosition, wxSize(160, -1), wxTE_PASSWORD);
  for (wxTextCtrl* edit : {userEdit_, masterEdit_}) edit->SetMaxLength(IP_PASSWORD_MAX);
  passwords->Add(userCheck_, 0, wxALIGN_CENTER_VERTICAL);
  passwords->Add(userLabel_, 0, wxALIGN_CENTER_VERTICAL);
  passwords->Add(userEdit_, 1, wxEXPAND);
  passwords->Add(masterCheck_, 0, wxALIGN_CENTER_VERTICAL);
  passwords->Add(masterLabel_, 0, wxALIGN_CENTER_VERTICAL);
  passwords->Add(masterEdit_, 1, wxEXPAND);
  top->Add(passwords, 0, wxEXPAND | wxALL, 10);

  top->Add(new wxStaticText(this, wxID_ANY, "Allow:"), 0, wxLEFT | wxRIGHT, 10);
  auto* allow = new wxFlexGridSizer(2, 6, 6);
  allow->AddGrowableCol(1, 1);
  editing_ = new wxCheckBox(this, kEditing, "&Editing:");
  const wxString changes40[] = {"Content Only", "Comments & Form-Filling", "Everything"};
  changes40_ = new wxChoice(this, kChanges40, wxDefaultPosition, wxDefaultSize, 3, changes40);
  const wxString changes[] = {"Only Document Assembly", "Only Form-Filling & Signing",
                              "Commenting, Form-Filling & Signing", "Everything"};
  changes_ = new wxChoice(this, kChanges, wxDefaultPosition, wxDefaultSize, 4, changes);
  // Both change lists share one grid cell, since the 40-bit level offers other choices than the
  // later ones; the code keeps one of them hidden.
  auto* changeLists = new wxBoxSizer(wxVERTICAL);
  changeLists->Add(changes40_, 0, wxEXPAND);
  changeLists->Add(changes_, 0, wxEXPAND);
  allow->Add(editing_, 0, wxALIGN_CENTER_VERTICAL);
  allow->Add(changeLists, 1, wxEXPAND);
  printing_ = new wxCheckBox(this, kPrinting, "&Printing:");
  const wxString qualities[] = {"High Quality", "Low Quality"};
  quality_ = new wxChoice(this, kQuality, wxDefaultPosition, wxDefaultSize, 2, qualities);
  allow->Add(printing_, 0, wxALIGN_CENTER_VERTICAL);
  allow->Add(quality_, 1, wxEXPAND);
  top->Add(allow, 0, wxEXPAND | wxALL, 10);
  copying_ = new wxCheckBox(this, kCopying, "&Copying / Extracting Content");
  accessibility_ = new wxCheckBox(this, kAccessibility, "&Accessibility");
  metadata_ = new wxCheckBox(this, kMetadata, "&Searchable Metadata");
  unlocking_ = new wxCheckBox(this, kUnlocking, "&Unlocking Locked Objects");
  for (wxCheckBox* box : {copying_, accessibility_, metadata_, unlocking_}) top->Add(box, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, kHelp, "&Help"), 0, wxRIGHT, 6);
  unlock_ = new wxButton(this, kUnlock, "&Unlock...");
  buttons->Add(unlock_, 0);
  buttons->AddStretchSpacer();
  auto* standard = new wxStdDialogButtonSizer();
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  standard->AddButton(ok);
  standard->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
  standard->Realize();
  buttons->Add(standard, 0);
  top->Add(buttons, 0, wxEXPAND | wxALL, 10);
  SetSizerAndFit(top);

  Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent&) { OnInitDialog(); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Unlock(); }, kUnlock);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { uiEventLog("help topic=Security"); }, kHelp);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { UpdateControls(); }, kLevel);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateControls(); }, kEditing);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateControls(); }, kPrinting);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnPasswordCheck(true); }, kUserCheck);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnPasswordCheck(false); }, kMasterCheck);
  // Escape while locked (Cancel disabled) still closes the dialog without applying.
  SetEscapeId(wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
  LogWhenShown("Security");
}

// Asks the document each time, using the password held in currentMaster_ and not the text in the
// edit field. Typing a new master password therefore does not alter the rights.
bool SecurityDlg::HasOwnerRights() const {
  return ipDocCheckOwnerPassword(doc_, currentMaster_.c_str(), static_cast<int>(currentMaster_.size())) != 0;
}

void SecurityDlg::OnInitDialog() {
  restoreWindowPosition("Security", this);
  bool unlocked = !masterRequired_ || HasOwnerRights();
  // The button's enabled state doubles as the locked flag: OnOK applies nothing while Unlock is
  // enabled.
  unlock_->Enable(!unlocked);
  if (wxWindow* cancel = FindWindow(wxID_CANCEL)) cancel->Enable(unlocked);
  masterCheck_->SetValue(masterRequired_);
  userCheck_->SetValue(userRequired_);
  // These selections remain for an unencrypted document, so choosing a level there starts from
  // Everything and High Quality.
  changes_->SetSelection(3);
  changes40_->SetSelection(2);
  quality_->SetSelection(0);
  int kind = ipDocGetEncryption(doc_, nullptr);
  if (kind == 0) {
    for (wxCheckBox* box : {accessibility_, copying_, printing_, editing_}) box->SetValue(true);
    level_->SetSelection(0);
    changes40_->Hide();
  } else {
    // For kinds 1, 2 and 5 the list index equals the kind; kind 4 covers indexes 3 and 4, told
    // apart by the AES setting.
    if (kind == 1 || kind == 2 || kind == 5) level_->SetSelection(kind);
    else if (kind == 4) level_->SetSelection(ipDocUsesAES(doc_) ? 4 : 3);
    // Kind 3 has no entry: nothing is selected and OK leaves the document as it is.
    metadata_->SetValue(!ipDocGetEncryptMetadata(doc_));
    accessibility_->SetValue(ipDocGetAccessibilityPermission(doc_) != 0);
    copying_->SetValue(ipDocGetCopyPermission(doc_) != 0);
    int high = 1;
    printing_->SetValue(ipDocGetPrintPermission(doc_, &high) != 0);
    quality_->SetSelection(high ? 0 : 1);
    unlocking_->SetValue(ipDocAllowsLocking(doc_) != 0);
    int change = ipDocGetEditLevel(doc_);
    editing_->SetValue(change != 0);
    if (kind == 1) {
      // Edit level 1 shows as Content Only, 4 as Comments & Form-Filling and the rest as
      // Everything; Apply maps the entries back to 1, 4 and 5.
      changes40_->SetSelection(change == 1 ? 0 : change == 4 ? 1 : 2);
      changes_->Hide();
    } else {
      // Levels 2 to 4 lie two above their entries, so level 4 selects entry 2. Other values select
      // entry 3, Everything, which Apply writes as 5.
      changes_->SetSelection(change >= 2 && change <= 4 ? change - 2 : 3);
      changes40_->Hide();
    }
    // With the current passwords filled in, Apply sees an untouched field as unchanged and neither
    // confirms nor writes it.
    masterEdit_->SetValue(taviFromUtf16(currentMaster_));
    userEdit_->SetValue(taviFromUtf16(currentUser_));
  }
  // Setting values in code sends no choice or checkbox events, so the enabling must be run here,
  // once the values are in place.
  UpdateControls();
  // Only one of the change lists is shown: the dialog keeps no room for the other.
  Fit();
  level_->SetFocus();
}

// Works out afresh which controls can be used, from the owner rights, the level and the password,
// Editing and Printing boxes. It runs after loading, after unlocking and when the level, Editing
// or Printing changes. The level list depends on owner rights alone, so encryption can be turned
// on from None.
void SecurityDlg::UpdateControls() {
  bool owner = HasOwnerRights();
  level_->Enable(owner);
  userEdit_->Enable(userCheck_->IsChecked());
  masterEdit_->Enable(masterCheck_->IsChecked());
  int level = level_->GetSelection();
  if (level > 0 && owner) {
    for (wxWindow* w : std::initializer_list<wxWindow*>{userCheck_, masterCheck_, userLabel_, masterLabel_, editing_, printing_})
      w->Enable(true);
    copying_->Enable(true);
    // The state for the 40-bit level is set first; levels from 2 up then change it below.
    accessibility_->Enable(false);
    changes40_->Show();
    changes_->Hide();
    quality_->Enable(false);
    metadata_->Enable(false);
    // At the 40-bit level the box cannot be set by hand: it copies Editing, replacing its earlier
    // value.
    if (level == 1) accessibility_->SetValue(editing_->IsChecked());
    if (level >= 2) {
      accessibility_->Enable(true);
      changes_->Show();
      changes40_->Hide();
      quality_->Enable(printing_->IsChecked());
    }
    // Indexes from 3 up are kinds 4 and 5; below them the box is disabled but keeps its tick.
    if (level >= 3) metadata_->Enable(true);
    unlocking_->Enable(true);
    changes40_->Enable(editing_->IsChecked());
    changes_->Enable(editing_->IsChecked());
  } else {
    // Reached for None, for no selection (-1) and without owner rights. Ticks and texts are kept,
    // so picking a level again brings them back into use.
    for (wxWindow* w : std::initializer_list<wxWindow*>{userCheck_, masterCheck_, userLabel_, masterLabel_, userEdit_, masterEdit_,
                                                        editing_, changes40_, changes_, printing_, quality_, unlocking_,
                                                        copying_, accessibility_, metadata_})
      w->Enable(false);
    if (wxWindow* ok = FindWindow(wxID_OK)) ok->SetFocus();
  }
  Layout();
}

// Unticking leaves the text in the field, but Apply then reads that password as empty and clears
// it.
void SecurityDlg::OnPasswordCheck(bool user) {
  wxCheckBox* box = user ? userCheck_ : masterCheck_;
  wxTextCtrl* edit = user ? userEdit_ : masterEdit_;
  (user ? userLabel_ : masterLabel_)->Enable(box->IsChecked());
  edit->Enable(box->IsChecked());
  if (box->IsChecked()) {
    edit->SetSelection(-1, -1);
    edit->ShowPosition(0);
    edit->SetFocus();
  }
}

// Prompts until a password passes the owner check or the user cancels, which leaves the dialog
// locked. The prompt is given the attempt number, 0 the first time. Success switches the open
// dialog to its unlocked state.
void SecurityDlg::Unlock() {
  for (int attempt = 0;; attempt++) {
    PasswordDlg prompt(this, attempt, "Master Password", text(2525));
    if (prompt.ShowModal() != wxID_OK) return;
    std::u16string given = prompt.GetPassword();
    if (!ipDocCheckOwnerPassword(doc_, given.c_str(), static_cast<int>(given.size()))) continue;
    ipSetOwnerPassword(given.c_str(), static_cast<int32_t>(given.size()));
    // Must be set before UpdateControls, which asks HasOwnerRights and would otherwise judge by
    // the old password.
    currentMaster_ = given;
    unlock_->Enable(false);
    if (wxWindow* cancel = FindWindow(wxID_CANCEL)) cancel->Enable(true);
    masterEdit_->SetValue(taviFromUtf16(given));
    char16_t user[IP_PASSWORD_MAX + 1] = {};
    int n = ipGetUserPassword(user);
    userEdit_->SetValue(taviFromUtf16(std::u16string(user, n > 0 ? n : 0)));
    UpdateControls();
    level_->SetFocus();
    uiEventLog("security unlocked");
    return;
  }
}

// Has the new password typed again until it matches exactly. Only cancelling gives false, and
// Apply then returns before writing anything.
bool SecurityDlg::Confirm(const std::u16string& password, int promptId) {
  for (int attempt = 0;; attempt++) {
    PasswordDlg prompt(this, attempt, text(831), text(promptId));
    if (prompt.ShowModal() != wxID_OK) return false;
    if (prompt.GetPassword() == password) return true;
  }
}

// Checks the input, asks for confirmations, then writes passwords, encryption kind and
// permissions. False keeps the dialog open for another try. True also covers the case of no level,
// which OnOK tells apart by the selection.
bool SecurityDlg::Apply() {
  int index = level_->GetSelection();
  // No level chosen (a kind the list does not offer): the document stays as it is.
  if (index < 0 || index >= kLevelCount) return true;
  std::u16string master = masterCheck_->IsChecked() ? taviToUtf16(masterEdit_->GetValue()) : std::u16string();
  std::u16string user = userCheck_->IsChecked() ? taviToUtf16(userEdit_->GetValue()) : std::u16string();
  if (!user.empty() && user == master) {
    uiEventLog("security refused same-passwords");
    uiMessageBox(this, getCorvanString(794), "Document Security", UI_MB_OK | UI_MB_ICONERROR);
    return false;
  }
  // Every check and confirmation comes before the first write: a refusal leaves the document
  // as it was.
  if (index >= 2 && user.size() == 3) {
    uiEventLog("security refused short-user-password level=%d", index);
    uiMessageBox(this, getCorvanString(2458), "Document Security", UI_MB_OK | UI_MB_ICONWARNING);
    userEdit_->SetFocus();
    return false;
  }
  bool none = index == 0;
  // Each password is cleared (None or empty), set (different from the one the dialog holds) or
  // left alone. With an unchanged master and a new user password, only the user password is
  // confirmed and written.
  bool clearMaster = none || master.empty(), newMaster = !clearMaster && master != currentMaster_;
  bool clearUser = none || user.empty(), newUser = !clearUser && user != currentUser_;
  if (newMaster && !Confirm(master, 2525)) return false;
  if (newUser && !Confirm(user, 2439)) return false;

  if (clearMaster) ipDocSetOwnerPassword(doc_, u"", 0, 1);
  else if (newMaster) ipDocSetOwnerPassword(doc_, master.c_str(), static_cast<int>(master.size()), 1);
  if (clearUser) ipDocSetUserPassword(doc_, u"", 0, 1);
  else if (newUser) ipDocSetUserPassword(doc_, user.c_str(), static_cast<int>(user.size()), 1);
  ipDocSetEncryption(doc_, kLevels[index].kind);
  // Two list entries share kind 4, so the AES choice has to be written for that kind.
  if (kLevels[index].kind == 4) ipDocSetAES(doc_, kLevels[index].aes ? 1 : 0);

  ipDocSetAccessibilityPermission(doc_, accessibility_->IsChecked() ? 1 : 0);
  ipDocSetLimitLocking(doc_, unlocking_->IsChecked() ? 1 : 0);
  ipDocSetCopyPermission(doc_, copying_->IsChecked() ? 1 : 0);
  ipDocSetPrintPermission(doc_, printing_->IsChecked() ? 1 : 0, quality_->GetSelection() == 1 ? 0 : 1);
  // Turns the chosen entry into the edit level that OnInitDialog reads: 0 without editing or
  // encryption, 1, 4 or 5 at the 40-bit level, entry plus 2 above it. Entry 1, Only Form-Filling &
  // Signing, becomes 3.
  int change = 0;
  if (!editing_->IsChecked() || none) change = 0;
  else if (index == 1) change = changes40_->GetSelection() == 0 ? 1 : changes40_->GetSelection() == 1 ? 4 : 5;
  else change = changes_->GetSelection() >= 0 && changes_->GetSelection() <= 3 ? changes_->GetSelection() + 2 : 5;
  ipDocSetEditLevel(doc_, change);
  // The box is the opposite of the setting: a tick for searchable metadata writes 0 for encrypting
  // it.
  ipDocSetEncryptMetadata(doc_, metadata_->IsChecked() ? 0 : 1);
  uiEventLog("security applied level=%d user=%d master=%d print=%d high=%d copy=%d edit=%d", index,
             static_cast<int>(user.size()), static_cast<int>(master.size()), printing_->IsChecked() ? 1 : 0,
             quality_->GetSelection() == 1 ? 0 : 1, copying_->IsChecked() ? 1 : 0, change);
  return true;
}

// While the dialog is locked, OK closes it without applying and leaves changed as it was.
// Otherwise a refusal from Apply keeps it open. The caller therefore needs both the answer and
// changed.
void SecurityDlg::OnOK() {
  if (!unlock_->IsEnabled()) {
    if (!Apply()) return;
    // Without a level (a kind the list does not offer) nothing was written.
    changed = level_->GetSelection() != wxNOT_FOUND;
  }
  wxRect r = GetScreenRect();
  saveWindowPosition("Security", r.x, r.y, r.width, r.height, false);
  EndModal(wxID_OK);
}

void SecurityDlg::OnCancel() {
  wxRect r = GetScreenRect();
  saveWindowPosition("Security", r.x, r.y, r.width, r.height, false);
  EndModal(wxID_CANCEL);
}

// Logs the level, the locked state and the centres of five controls as x,y pairs: a control at x
// 100 that is 40 wide gives 120.
void SecurityDlg::OnFirstShown() {
  // Screen places of the controls the tests click.
  auto at = [](wxWindow* w) {
    wxRect r = w->GetScreenRect();
    return std::to_string(r.x + r.width / 2) + "," + std::to_string(r.y + r.height / 2);
  };
  uiEventLog("security shown level=%d locked=%d at=%s;%s;%s;%s;%s", level_->GetSelection(), unlock_->IsEnabled() ? 1 : 0,
             at(userCheck_).c_str(), at(masterCheck_).c_str(), at(quality_).c_str(), at(copying_).c_str(),
             at(FindWindow(wxID_OK)).c_str());
}

void CMainFrame::OnSecurity() {
  IPDoc* doc = doc_ ? doc_->GetPDDoc() : nullptr;
  if (doc) RunSecurityDialog(doc, this);
}

// Returns true only after OK with settings written. The document passed in may differ from the
// frame's, but doc_ must exist, since it is used without a check.
bool CMainFrame::RunSecurityDialog(IPDoc* doc, wxWindow* parent) {
  SecurityDlg dialog(doc, parent);
  int answer = dialog.ShowModal();
  uiEventLog("security answer=%d changed=%d", answer == wxID_OK ? 1 : 0, dialog.changed ? 1 : 0);
  if (answer != wxID_OK || !dialog.changed) return false;
  ipDocSetModified(doc);
  // The frame's document also holds the passwords, so they are read again after the change and
  // handed to it; those of another document are not.
  if (doc == doc_->GetPDDoc())
    doc_->SetPasswords(readPassword(doc, ipDocGetUserPassword), readPassword(doc, ipDocGetOwnerPassword));
  doc_->SetModifiedFlag(true);
  UpdateFrameTitle();
  if (view_) view_->Refresh();
  return true;
}
