// The online translation service's windows (see TarvoOnlineLogin.h).
#include "windows/source/tavi/TarvoOnlineLogin.h"
#include "windows/source/tavi/CorvanTaviApp.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "global/kvoError.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/FileDialogs.h"
#include "windows/source/utils/launch.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Controls of the four dialogs.
constexpr int kEmail = 1489, kPassword = 1490, kServer = 1491, kRemember = 4697, kHelp = 686, kReset = 4687;
// Ids need to be unique only within one dialog: 4 is the password link in the login dialog and the
// Buy Credits button in the purchase dialog.
constexpr int kForgotten = 4, kRegister = 5;
constexpr int kSourceList = 4692, kTargetList = 4693;
constexpr int kCredit = 4411, kCost = 4702, kBalanceLabel = 4703, kBalance = 1131, kRefresh = 3, kBuyHelp = 3153;
constexpr int kFeeText = 4727, kWhy = 4726, kBuyCredits = 4;
constexpr int kPath = 1515, kBrowse = 1649;

// Looks up a string by id and uses the fallback only when the table has no such entry. An entry
// that exists but is empty is returned as empty.
std::string tr(int id, const char* fallback) {
  bool found = false;
  std::string s = getCorvanString(id, &found);
  return found ? s : fallback;
}

std::string utf8(const wxString& s) { return std::string(s.utf8_str()); }

void showHelpTopic(const char* topic) { uiEventLog("help %s", topic); }

// The server address from the installation's settings; empty when none is set.
std::string defaultServer() { return readProductRegValue("OnlineServer", ""); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Login (4737).

TarvoOnlineLogin::TarvoOnlineLogin(OnlineSession* session, const std::string& user, const std::string& pw,
                                   int forceDialog, const char* srv, bool editable, wxWindow* parent)
    : CBCGPDialogStyled(4737, parent, "Login to Lunvex"),
      userName(user),
      password(pw),
      server(srv ? srv : ""),
      forceLoginDialog(forceDialog),
      serverEditable(editable),
      session_(session) {
  // Remembered credentials are used only if the caller gave neither name nor password, so a
  // remembered password is never paired with a different user's name. The server is settled in
  // order: the caller's, then the remembered one, then the installation's default.
  if (userName.empty() && password.empty()) {
    OnlineCredentials r = onlineRememberedCredentials();
    userName = r.user;
    password = r.password;
    if (server.empty()) server = r.server;
  }
  if (server.empty()) server = defaultServer();
}

// Logs in with the current member values, so callers must set userName, password and server first.
// The session answers through one string: the session id on success, the error text on failure. A
// failure also empties sessionId, so an id from an earlier login cannot linger.
bool TarvoOnlineLogin::remoteLogin(std::string* error) {
  OnlineCredentials c{userName, password, server};
  std::string reply;
  bool ok;
  {
    // The block limits the busy cursor to the call itself, so it is gone before a caller shows a
    // message.
    wxBusyCursor wait;
    ok = session_->remoteLogin(c, &reply);
  }
  sessionId = ok ? reply : std::string();
  if (!ok && error) *error = reply;
  return ok;
}

// Tries to log in without a window, using whatever credentials the constructor settled on, the
// caller's as well as remembered ones. False means the caller should go on to DoModal, either
// because the dialog is forced or because the login failed.
bool TarvoOnlineLogin::tryRememberedLogin(std::string* sessionIdOut) {
  if (forceLoginDialog) return false;
  std::string error;
  if (!remoteLogin(&error)) {
    // The failure is not reported to the user here, so the pending error is cleared to keep it
    // from surfacing in some later operation.
    kvoClearError();
    return false;
  }
  if (sessionIdOut) *sessionIdOut = sessionId;
  forceLoginDialog = 0;
  return true;
}

// Creates the controls here rather than in the constructor, so a successful tryRememberedLogin
// needs none of them and the fields show the member values as they are now. Each call adds a full
// set of controls, so call it once per object.
int TarvoOnlineLogin::DoModal() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, 6, 6);
  grid->AddGrowableCol(1);
  grid->Add(new wxStaticText(this, wxID_ANY, "Email:"), 0, wxALIGN_CENTER_VERTICAL);
  email_ = new wxTextCtrl(this, kEmail, wxString::FromUTF8(userName.c_str()), wxDefaultPosition, wxSize(280, -1));
  grid->Add(email_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "Password:"), 0, wxALIGN_CENTER_VERTICAL);
  password_ = new wxTextCtrl(this, kPassword, wxString::FromUTF8(password.c_str()), wxDefaultPosition, wxDefaultSize,
                             wxTE_PASSWORD);
  grid->Add(password_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "Server:"), 0, wxALIGN_CENTER_VERTICAL);
  auto* serverRow = new wxBoxSizer(wxHORIZONTAL);
  server_ = new wxTextCtrl(this, kServer, wxString::FromUTF8(server.c_str()));
  serverRow->Add(server_, 1, wxRIGHT, 6);
  reset_ = new wxButton(this, kReset, "&Reset");
  serverRow->Add(reset_, 0);
  grid->Add(serverRow, 1, wxEXPAND);
  top->Add(grid, 0, wxEXPAND | wxALL, 8);
  remember_ = new wxCheckBox(this, kRemember, "Remember &me");
  top->Add(remember_, 0, wxLEFT | wxRIGHT, 8);
  auto* links = new wxBoxSizer(wxHORIZONTAL);
  auto* forgotten = new wxHyperlinkCtrl(this, kForgotten, "Forgotten your password?", "");
  forgotten->SetToolTip(wxString::FromUTF8(tr(690, "Click to reset your password.").c_str()));
  auto* signUp = new wxHyperlinkCtrl(this, kRegister, "Need a new account?", "");
  signUp->SetToolTip(wxString::FromUTF8(tr(691, "Sign-up for a free Lunvex account").c_str()));
  links->Add(forgotten, 0, wxRIGHT, 12);
  links->Add(signUp, 0);
  top->Add(links, 0, wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, kHelp, "&Help"), 0);
  buttons->AddStretchSpacer();
  login_ = new wxButton(this, wxID_OK, "&Login");
  login_->SetDefault();
  buttons->Add(login_, 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0);
  top->Add(buttons, 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);

  email_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { UpdateLoginButton(); });
  password_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { UpdateLoginButton(); });
  // Skip passes the event on; without it the native text control would miss its own focus
  // handling.
  server_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    OnServerLeft();
    e.Skip();
  });
  // Reset changes only the field. The server member and the session take the new value in OnLogin.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { server_->SetValue(wxString::FromUTF8(defaultServer().c_str())); },
       kReset);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { showHelpTopic("UsingLunvexcom"); }, kHelp);
  // Replaces the stock closing on OK, so a refused login leaves the dialog open for another try.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnLogin(); }, wxID_OK);
  Bind(wxEVT_HYPERLINK, [this](wxHyperlinkEvent&) { OpenAccountPage("/accounts/password/reset/"); }, kForgotten);
  Bind(wxEVT_HYPERLINK, [this](wxHyperlinkEvent&) { OpenAccountPage("/accounts/register/"); }, kRegister);
  // Called directly, after the controls exist and before the window is shown, because it reads and
  // sets those controls.
  OnInitDialog();
  return ShowModal();
}

void TarvoOnlineLogin::OnInitDialog() {
  // The box starts ticked when there are credentials to show, so logging in again with them keeps
  // them remembered by default.
  remember_->SetValue(!userName.empty() || !password.empty());
  server_->Enable(serverEditable);
  reset_->Enable(serverEditable);
  UpdateLoginButton();
  email_->SetFocus();
  // With the text selected, typing replaces the address already there.
  email_->SelectAll();
  uiEventLog("online-login dialog user=%s server=%s remember=%d", userName.c_str(), server.c_str(),
             remember_->GetValue() ? 1 : 0);
}

// Runs on each edit of either field and once at start. The button needs both fields filled; the
// server is not part of the test, and spaces count as text.
void TarvoOnlineLogin::UpdateLoginButton() {
  login_->Enable(!email_->GetValue().empty() && !password_->GetValue().empty());
}

void TarvoOnlineLogin::OnServerLeft() {
  wxString text = server_->GetValue();
  // Only https addresses are contacted: a server typed without a scheme gets that one.
  if (!text.Upper().Contains("HTTP")) server_->ChangeValue("https://" + text);
}

// Opens a page of the server now in the field, even before any login; an empty field falls back to
// the session's server. path must begin with a slash: trailing slashes of the base are removed
// first, so the two join with exactly one.
void TarvoOnlineLogin::OpenAccountPage(const char* path) {
  std::string base = utf8(server_->GetValue());
  if (base.empty()) base = session_->getOnlineServer();
  while (!base.empty() && base.back() == '/') base.pop_back();
  launchDesktopOpen(base + path);
}

void TarvoOnlineLogin::OnLogin() {
  // The fields go into the members first because remoteLogin reads only those. After a refusal the
  // members therefore hold the refused values.
  userName = utf8(email_->GetValue());
  password = utf8(password_->GetValue());
  server = utf8(server_->GetValue());
  std::string error;
  if (remoteLogin(&error)) {
    if (remember_->GetValue()) {
      // Failing to store the credentials is only logged; the login itself has succeeded and
      // carries on.
      if (!onlineRememberCredentials({userName, password, server}))
        uiEventLog("online login: no secret store, the password is not remembered");
    } else
      onlineRememberCredentials({});
    // The session gets the credentials only after the server has accepted them, so a refused
    // attempt leaves its previous ones in place.
    session_->userName = userName;
    session_->password = password;
    session_->server = server;
    uiEventLog("online-login ok server=%s", server.c_str());
    EndModal(wxID_OK);
    return;
  }
  // The refusal is shown in the box below, so the pending error is cleared to avoid reporting it
  // twice. The dialog then stays open.
  kvoClearError();
  uiEventLog("online-login refused");
  uiMessageBox(this, error.empty() ? tr(665, "Invalid Username or Password.") : error, "Login to Lunvex",
               UI_MB_OK | UI_MB_ICONWARNING);
}

// ---------------------------------------------------------------------------------------
// Export as XLIFF (4744).

TarvoOnlineExport::TarvoOnlineExport(const OnlineLanguage* table, int count, bool automatic, wxWindow* parent)
    : CBCGPDialogStyled(4744, parent, "Export as XLIFF"), table_(table), count_(count) {
  (void)automatic;  // the automatic-translation controls stay hidden in this program
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* note = new wxStaticText(this, 4812,
                                "Your document will be uploaded to the 'cloud' where the XLIFF will be generated from it "
                                "and returned to you immediately.");
  note->Wrap(380);
  top->Add(note, 0, wxALL, 8);
  auto* grid = new wxFlexGridSizer(2, 6, 6);
  grid->AddGrowableCol(1);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Original Language:"), 0, wxALIGN_CENTER_VERTICAL);
  source_ = new wxChoice(this, kSourceList, wxDefaultPosition, wxSize(260, -1));
  grid->Add(source_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Target Language:"), 0, wxALIGN_CENTER_VERTICAL);
  target_ = new wxChoice(this, kTargetList, wxDefaultPosition, wxSize(260, -1));
  grid->Add(target_, 1, wxEXPAND);
  top->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, kHelp, "&Help"), 0);
  buttons->AddStretchSpacer();
  auto* ok = new wxButton(this, wxID_OK, "&Export");
  ok->SetDefault();
  buttons->Add(ok, 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, wxID_CANCEL, "&Cancel"), 0);
  top->Add(buttons, 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);

  std::string source = profileGetString("GeneralInfo", "SourceLang");
  std::string target = profileGetString("GeneralInfo", "TargetLang");
  // Each item pairs a display text with a row of the language table. sourceRows_ and targetRows_
  // grow in step with the two controls, so a selection index leads to its table row; sorting the
  // controls or skipping an item in just one place would break that.
  for (const auto& item : onlineLanguageItems(table_, count_)) {
    wxString text = wxString::FromUTF8(item.first.c_str());
    source_->Append(text);
    target_->Append(text);
    sourceRows_.push_back(item.second);
    targetRows_.push_back(item.second);
    // The entry just appended is the last one, hence the count minus 1. The test for an empty text
    // keeps a blank entry from being selected when no language has been saved yet.
    if (!item.first.empty() && item.first == source) source_->SetSelection(source_->GetCount() - 1);
    if (!item.first.empty() && item.first == target) target_->SetSelection(target_->GetCount() - 1);
  }
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnExport(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { showHelpTopic("ExportingXLIFF"); }, kHelp);
  uiEventLog("online-export dialog items=%u source=%d target=%d", source_->GetCount(), source_->GetSelection(),
             target_->GetSelection());
}

// Turns both selections into table rows, fills the result members for the caller and closes. A row
// below zero counts as no choice, whether nothing is selected or the selected entry carries such a
// row. The source is checked first, so one message appears at a time and nothing is saved until
// both are valid.
void TarvoOnlineExport::OnExport() {
  int s = source_->GetSelection(), t = target_->GetSelection();
  int sourceRow = s == wxNOT_FOUND ? -1 : sourceRows_[static_cast<size_t>(s)];
  int targetRow = t == wxNOT_FOUND ? -1 : targetRows_[static_cast<size_t>(t)];
  if (sourceRow < 0) {
    uiMessageBox(this, "Please choose the language of the document.", "Export as XLIFF", UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  if (targetRow < 0) {
    uiMessageBox(this, "Please choose the language to translate into.", "Export as XLIFF", UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  sourceLangId = table_[sourceRow].lang_id;
  // Language codes are cut to 29 characters, so a code of 35 loses its last 6.
  sourceLangCode = std::string(table_[sourceRow].lang_code).substr(0, 29);
  targetLangId = table_[targetRow].lang_id;
  targetLangCode = std::string(table_[targetRow].lang_code).substr(0, 29);
  targetText = utf8(target_->GetString(static_cast<unsigned>(t)));
  std::string sourceText = utf8(source_->GetString(static_cast<unsigned>(s)));
  // Saves the displayed text, not the code, because the constructor compares the saved value with
  // the display texts when it restores the selection.
  if (!sourceText.empty()) profileWriteString("GeneralInfo", "SourceLang", sourceText.c_str());
  if (!targetText.empty()) profileWriteString("GeneralInfo", "TargetLang", targetText.c_str());
  EndModal(wxID_OK);
}

// ---------------------------------------------------------------------------------------
// Buy Final (4749).

TarvoOnlineBuyFinal::TarvoOnlineBuyFinal(OnlineSession* session, int credit, int cost, int targetId, int mode,
                                         int ocrsUsed, int ocrCredit, wxWindow* parent)
    : CBCGPDialogStyled(4749, parent, "Buy Final Translation"),
      session_(session),
      credit_(credit),
      cost_(cost),
      target_(targetId),
      mode_(mode),
      ocrsUsed_(ocrsUsed),
      ocrCredit_(ocrCredit) {}

// Keeps at most the first 254 bytes. Call it before DoModal, which puts the text into the red
// label and hides that label when the text is empty.
void TarvoOnlineBuyFinal::setExplanation(const std::string& text) { explanation_ = text.substr(0, 254); }

int TarvoOnlineBuyFinal::DoModal() {
  // Mode 0 is the charge for OCR of a scanned document and gets its own title, text and button
  // label; other modes keep the title from the constructor.
  if (mode_ == 0) SetTitle(wxString::FromUTF8(tr(799, "Scanned Document Detected - OCR Required").c_str()));
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, 6, 12);
  grid->Add(new wxStaticText(this, 4705, "You have (credits):"));
  credit_text_ = new wxStaticText(this, kCredit, "");
  grid->Add(credit_text_);
  grid->Add(new wxStaticText(this, 4704, "Cost of this PDF:"));
  cost_text_ = new wxStaticText(this, kCost, "");
  grid->Add(cost_text_);
  balanceLabel_ = new wxStaticText(this, kBalanceLabel, "");
  grid->Add(balanceLabel_);
  balance_ = new wxStaticText(this, kBalance, "");
  grid->Add(balance_);
  top->Add(grid, 0, wxALL, 8);
  wxFont bold = cost_text_->GetFont();
  bold.SetWeight(wxFONTWEIGHT_BOLD);
  // Finds the figures and their captions by id, since the two fixed captions have no member
  // pointing to them.
  for (int id : {kCost, kCredit, kBalance, 4704, 4705, kBalanceLabel})
    if (wxWindow* w = FindWindow(id)) w->SetFont(bold);
  std::string text = mode_ == 0 ? tr(798, "Scanned documents need to undergo OCR to make them editable.\nTo reduce the load "
                                          "on our servers, we charge you for the final PDF up-front. You will not be "
                                          "charged again when you download the final PDF.\n")
                                : tr(797, "The final version carries no watermarks: it is ready for editing or for your "
                                          "client. Press Refresh to update the totals after buying credits.");
  top->Add(new wxTextCtrl(this, kFeeText, wxString::FromUTF8(text.c_str()), wxDefaultPosition, wxSize(380, 90),
                          wxTE_MULTILINE | wxTE_READONLY),
           0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  why_ = new wxStaticText(this, kWhy, wxString::FromUTF8(explanation_.c_str()));
  why_->SetForegroundColour(*wxRED);
  why_->Show(!explanation_.empty());
  top->Add(why_, 0, wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  refresh_ = new wxButton(this, kRefresh, "Refresh");
  buttons->Add(refresh_, 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, kBuyHelp, "&Help"), 0, wxRIGHT, 6);
  buyCredits_ = new wxButton(this, kBuyCredits, "Buy Cre&dits");
  buttons->Add(buyCredits_, 0, wxRIGHT, 6);
  buttons->AddStretchSpacer();
  buy_ = new wxButton(this, wxID_OK, "&Buy && Download");
  buy_->SetDefault();
  buttons->Add(buy_, 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0);
  top->Add(buttons, 0, wxEXPAND | wxALL, 8);
  SetSizer(top);
  // The amounts must be filled in before Fit, because the labels were created empty and the dialog
  // would otherwise be sized without them.
  ShowTotals();
  Fit();
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRefresh(); }, kRefresh);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBuyCredits(); }, kBuyCredits);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { showHelpTopic(mode_ == 2 ? "Buyingthetranslation" : "OCRScannedPDFs"); },
       kBuyHelp);
  Bind(wxEVT_BUTTON,
       [this](wxCommandEvent&) {
         // The dialog closes as a purchase only when the credit covers the cost; otherwise the
         // same action leads to the shop.
         if (enough_)
           EndModal(wxID_OK);
         else
           OnBuyCredits();
       },
       wxID_OK);
  return ShowModal();
}

// Derives the whole state of the window from credit_ and cost_. Credit 10 and cost 4 leave 6 in
// black, with buying enabled. Credit 3 and cost 10 show 7 in red as the amount still to buy, with
// only Refresh and Buy Credits enabled. Equal amounts count as enough and leave 0.
void TarvoOnlineBuyFinal::ShowTotals() {
  enough_ = credit_ - cost_ >= 0;
  cost_text_->SetLabel(cost_ == 0 ? wxString::FromUTF8(tr(761, "Free").c_str()) : wxString::Format("%d", cost_));
  credit_text_->SetLabel(wxString::Format("%d", credit_));
  // The sign is dropped because the caption beside the number already says whether it is a
  // remainder or a shortfall.
  balance_->SetLabel(wxString::Format("%d", std::abs(credit_ - cost_)));
  balanceLabel_->SetLabel(wxString::FromUTF8(enough_ ? tr(771, "Leaving you with:").c_str()
                                                     : tr(772, "You need to buy:").c_str()));
  wxColour colour = enough_ ? *wxBLACK : *wxRED;
  balanceLabel_->SetForegroundColour(colour);
  balance_->SetForegroundColour(colour);
  refresh_->Enable(!enough_);
  buyCredits_->Enable(!enough_);
  buy_->Enable(enough_);
  if (mode_ == 0 && enough_) buy_->SetLabel(wxString::FromUTF8(tr(804, "Buy && OCR").c_str()));
  uiEventLog("buy-final credit=%d cost=%d enough=%d", credit_, cost_, enough_ ? 1 : 0);
}

void TarvoOnlineBuyFinal::OnRefresh() {
  credit_ = cost_ = 0;
  int rc;
  // Mode 2 asks for the fee of the final translation, which comes with an explanation; the other
  // modes ask for the OCR fee, which also updates the OCR counts.
  if (mode_ == 2) {
    std::string details;
    rc = session_->getOnlineFinalFee(&cost_, &credit_, target_, nullptr, nullptr, &details);
    if (rc == 0) setExplanation(details);
  } else {
    rc = session_->getOnlineOcrFee(&cost_, &credit_, &ocrsUsed_, &ocrCredit_, target_);
  }
  // Only a result of 0 redraws the totals; on failure the labels and buttons keep their previous
  // state.
  if (rc == 0) ShowTotals();
}

// Opens the shop in the browser with the user's id in the address. The purchase happens outside
// the program, so for an id other than -1 the dialog stays open and Refresh can fetch the new
// credit afterwards.
void TarvoOnlineBuyFinal::OnBuyCredits() {
  int user = session_->getOnlineUserDetails();
  std::string shop = readProductRegValue("OnlineShop", "");
  // Without a configured shop there is no page to open, so the user is told which setting is empty
  // and the dialog stays as it was.
  if (shop.empty()) {
    uiMessageBox(this, "The setting \"OnlineShop\" names no address", "Buy Credits", UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  while (!shop.empty() && shop.back() == '/') shop.pop_back();
  launchDesktopOpen(shop + "/827/?scope=checkout&cart=157957&x-userid=" + std::to_string(user));
  if (user == -1) EndModal(wxID_OK);
}

// ---------------------------------------------------------------------------------------
// Import XLIFF (4740).

TarvoOnlineUploadXLIFF::TarvoOnlineUploadXLIFF(wxWindow* parent)
    : CBCGPDialogStyled(4740, parent, wxString::FromUTF8(("Import XLIFF via " + defaultServer()).c_str())) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, wxID_ANY, "Choose a XLIFF file that you have translated."), 0, wxALL, 8);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // Starts with the path of the last accepted import, which OnImport saves.
  edit_ = new wxTextCtrl(this, kPath, wxString::FromUTF8(profileGetString("UploadXLF", "Last XLF").c_str()),
                         wxDefaultPosition, wxSize(320, -1));
  row->Add(edit_, 1, wxRIGHT, 6);
  row->Add(new wxButton(this, kBrowse, "Browse..."), 0);
  top->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  auto* note = new wxStaticText(
      this, wxID_ANY, "The XLIFF file must have been originally generated from a document in your Lunvex account.");
  note->Wrap(380);
  top->Add(note, 0, wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, kHelp, "&Help"), 0);
  buttons->AddStretchSpacer();
  auto* ok = new wxButton(this, wxID_OK, "&Import");
  ok->SetDefault();
  buttons->Add(ok, 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, wxID_CANCEL, "&Cancel"), 0);
  top->Add(buttons, 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBrowse(); }, kBrowse);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnImport(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { showHelpTopic("ImportingXLIFF"); }, kHelp);
  uiEventLog("online-import dialog path=%s", utf8(edit_->GetValue()).c_str());
}

// Asks again until the user picks a path that exists or cancels. Cancelling leaves the field as it
// was. A rejected path is reported but not put into the field, so each new file dialog starts from
// the field's unchanged text.
void TarvoOnlineUploadXLIFF::OnBrowse() {
  std::string title = tr(666, "Select File to Upload");
  for (;;) {
    CBCGPFileDialogExFPath dialog(true, "", utf8(edit_->GetValue()), OFN_HIDEREADONLY,
                                  "XLIFF (*.xlf;*.xlif;*.xliff)|*.xlf;*.xlif;*.xliff||", this, getOpenFileNameSize());
    dialog.SetMessage(wxString::FromUTF8(title.c_str()));
    if (dialog.ShowModal() != wxID_OK) return;
    std::string chosen = dialog.GetPathName();
    struct stat st {};
    // stat returning 0 means that the path exists; only then does it replace the field's text.
    if (stat(chosen.c_str(), &st) == 0) {
      edit_->SetValue(wxString::FromUTF8(chosen.c_str()));
      return;
    }
    taviTellFileNotFound(this, chosen, title);
  }
}

// An empty field gives a message and keeps the dialog open. Otherwise path holds the text for the
// caller to use after OK; this dialog does not upload anything itself.
void TarvoOnlineUploadXLIFF::OnImport() {
  path = utf8(edit_->GetValue());
  if (path.empty()) {
    uiMessageBox(this, tr(667, "Please choose a file to upload"), "Tarvo", UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  // Saved only on acceptance, so browsing and then cancelling does not change the path offered
  // next time.
  profileWriteString("UploadXLF", "Last XLF", path.c_str());
  EndModal(wxID_OK);
}
