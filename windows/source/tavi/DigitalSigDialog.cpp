// The Sign Document dialog (see DigitalSigDialog.h). The remembered file entries live in the
// profile section "DigitalSig" as five lists of lines (display texts, paths, organisations,
// valid-from and valid-to texts; an empty value is a single blank); the profile keeps one line
// per value, so the line breaks are written as "\n" (and a backslash as "\\").
#include "windows/source/tavi/DigitalSigDialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <openssl/x509.h>

#include <algorithm>
#include <cstring>

#include "global/appshell.h"
#include "global/file.h"
#include "global/findInDir.h"
#include "global/kvoError.h"
#include "ipd/ipdigsig.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/DigitalSigWinCert.h"
#include "windows/source/tavi/FileDialogs.h"
#include "windows/source/tavi/InsertImageDialog.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/SigPasswordDlg.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Lets the user pick a signing identity in a modal dialog and hands it over already loaded.
// DoModal builds the controls, then OnInitDialog fills them, the remembered files first and the
// token store's certificates after them. records_ and the certificate choice share one index, so
// an entry must enter or leave both together while the dialog is open. Sign saves the list, asks
// for a password or PIN while it is refused, moves the loaded identity into chosen_ and closes.
// Cancel drops the records and leaves chosen_ null, so the results are read after DoModal returns
// wxID_OK.
constexpr int kCertList = 4827, kBrowse = 4121, kOrganisation = 1037, kValidFrom = 1020, kValidTo = 1021;
constexpr int kAppearance = 4826, kImage = 1135, kDefine = 4689, kHelp = 3153;
constexpr const char* kSection = "DigitalSig";
constexpr size_t kMaxEntries = 20;  // entries of the list before the oldest file entry goes
// The one status that makes the password and PIN loops ask again; any other nonzero status ends
// the attempt with a message.
constexpr int kWrongPassword = 61;

// The fallback stands in only when the table has no such entry: a string that is found but empty
// is returned empty.
std::string tr(int id, const char* fallback) {
  bool found = false;
  std::string s = getCorvanString(id, &found);
  return found ? s : fallback;
}

wxString wx(const std::string& s) { return wxString::FromUTF8(s.c_str()); }

// The lines of a remembered list (escaped line breaks).
std::vector<std::string> readLines(const char* key) {
  // Undoes appendLine. A line is added only at its "\n" mark, so text after the last mark is
  // dropped. A stored C:\\new\n reads back as C:\new: the first backslash makes the second
  // literal, "new" is plain text, and the final pair ends the line.
  std::string text = profileGetString(kSection, key, ""), line;
  std::vector<std::string> lines;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char next = text[++i];
      if (next == 'n') {
        // A single blank stands for an empty value, which keeps the five lists the same length.
        lines.push_back(line == " " ? std::string() : line);
        line.clear();
      } else {
        line += next;
      }
    } else {
      line += text[i];
    }
  }
  return lines;
}

// Adds one value and its end mark in the form readLines expects. Backslashes are doubled so that a
// path part such as \new is not taken for an end mark, and real line breaks become blanks because
// the profile keeps a value on one line.
void appendLine(std::string* text, const std::string& value) {
  std::string v = value.empty() ? " " : value;
  for (char c : v) {
    if (c == '\\') *text += "\\\\";
    else if (c == '\n' || c == '\r') *text += ' ';
    else *text += c;
  }
  *text += "\\n";
}

// Certificate times are in UTC, hence timegm rather than mktime, which would shift them by the
// local offset. The null test is needed because ASN1_TIME_to_tm takes a null time as the current
// time. A missing or unreadable time gives an empty text.
std::string dateText(const ASN1_TIME* t) {
  struct tm tm {};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return std::string();
  std::string text;
  formatDateTimeText(static_cast<int64_t>(timegm(&tm)), &text);
  return text;
}

void showHelpTopic(const char* topic) { uiEventLog("help %s", topic); }

}  // namespace

// Defined here and not in the header, where ipDigitalSigWinCert is only declared: the unique_ptr
// in the record needs the complete type to delete it.
CertificateData::CertificateData() = default;
CertificateData::~CertificateData() = default;

// Used both to list the templates and to build the chosen one's path in OnOK, so the two agree on
// the folder.
std::string appearanceTemplateFolder() {
  char folder[512] = "";
  getInstallFolder(folder, sizeof folder);
  return std::string(folder) + "/sigtemp";
}

DigitalSigDialog::DigitalSigDialog(wxWindow* parent) : CBCGPDialogStyled(4834, parent, "Sign Document") {}

// Defined here for the same reason as the record's destructor: chosen_ and records_ hold types the
// header only declares.
DigitalSigDialog::~DigitalSigDialog() = default;

// The certificate stays the caller's; only the texts are copied. The name and organisation come as
// allocated strings and are freed here, also when the name is empty. On false the record is
// unchanged, so a caller can simply discard it.
bool DigitalSigDialog::AddToCombo(void* certificate, CertificateData* record) {
  X509* cert = static_cast<X509*>(certificate);
  char* name = cert ? ipCertGetDisplayName(cert) : nullptr;
  if (!name || !*name) {
    free(name);
    return false;
  }
  record->display = name;
  free(name);
  char* organisation = ipCertGetOrganisation(cert);
  record->organisation = organisation ? organisation : "";
  free(organisation);
  record->validFrom = dateText(X509_get0_notBefore(cert));
  record->validTo = dateText(X509_get0_notAfter(cert));
  return true;
}

// The controls must exist before OnInitDialog runs, since it fills and selects in them, and the
// certificate list is fitted after that, once its longest entry is known.
int DigitalSigDialog::DoModal() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(3, 6, 8);
  grid->AddGrowableCol(1);
  auto label = [&](const char* text) { grid->Add(new wxStaticText(this, wxID_ANY, text), 0, wxALIGN_CENTER_VERTICAL); };
  label("&Certificate:");
  certificates_ = new wxChoice(this, kCertList);
  grid->Add(certificates_, 1, wxEXPAND);
  grid->Add(new wxButton(this, kBrowse, "Bro&wse..."), 0);
  auto detail = [&](const char* text, int id, wxTextCtrl** box) {
    label(text);
    *box = new wxTextCtrl(this, id, "", wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    grid->Add(*box, 1, wxEXPAND);
    grid->AddSpacer(0);
  };
  detail("Organisation:", kOrganisation, &organisation_);
  detail("Valid from:", kValidFrom, &validFrom_);
  detail("Valid to:", kValidTo, &validTo_);
  label("&Appearance:");
  appearances_ = new wxChoice(this, kAppearance);
  grid->Add(appearances_, 1, wxEXPAND);
  grid->AddSpacer(0);
  label("Signature &image:");
  images_ = new wxChoice(this, kImage);
  grid->Add(images_, 1, wxEXPAND);
  grid->Add(new wxButton(this, kDefine, "&Define..."), 0);
  top->Add(grid, 1, wxEXPAND | wxALL, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, kHelp, "&Help"), 0);
  buttons->AddStretchSpacer();
  // The desktop's order: Cancel, then the default button at the end.
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxRIGHT, 6);
  auto* sign = new wxButton(this, wxID_OK, "&Sign");
  sign->SetDefault();
  buttons->Add(sign, 0);
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizer(top);

  // This event comes from the user's choice only; SetSelection in the code does not raise it. So a
  // password accepted in AddCertificateFile survives the selection of the new entry and is lost
  // once the user picks in the list.
  certificates_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    // Another entry: a password kept for the one before is forgotten.
    for (auto& r : records_) r->password.clear();
    ShowDetails();
  });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBrowse(); }, kBrowse);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefine(); }, kDefine);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { showHelpTopic("DigitalSignatures"); }, kHelp);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  // Remember is not called here, so files added before Cancel are not written to the profile.
  // Clearing the records also drops their passwords and token identities.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    records_.clear();
    kvoClearError();
    taviSavePosition(this, "DigitalSig");
    EndModal(wxID_CANCEL);
  }, wxID_CANCEL);
  OnInitDialog();
  FitCertificateList();
  CentreOnParent();
  LogWhenShown("DigitalSig");
  return ShowModal();
}

// The choice caches its best size, so the cache is dropped before measuring. A height of -1 leaves
// the height to the control, and SetSizeHints then resizes the dialog around the new width.
void DigitalSigDialog::FitCertificateList() {
  // The list is as wide as its longest entry (at any text size), at least a useful width.
  certificates_->InvalidateBestSize();
  certificates_->SetMinSize(wxSize(std::max(FromDIP(320), certificates_->GetBestSize().x), -1));
  GetSizer()->SetSizeHints(this);
  Layout();
}

// Fills one field by position: line i belongs to record i. It has to run while records_ holds just
// the file entries, or a surplus line would land in a token entry. Where a list is shorter, the
// remaining records keep an empty field.
void DigitalSigDialog::LoadCertificateData(const char* key, std::string CertificateData::*field) {
  std::vector<std::string> lines = readLines(key);
  for (size_t i = 0; i < lines.size() && i < records_.size(); i++) records_[i].get()->*field = lines[i];
}

void DigitalSigDialog::OnInitDialog() {
  // The remembered files first, in their order.
  for (const std::string& display : readLines("Certificate")) {
    // AddToCombo refuses a certificate without a display name, so Remember writes no empty name
    // and skipping one here does not shift the lists that follow.
    if (display.empty()) continue;
    auto record = std::make_unique<CertificateData>();
    record->display = display;
    records_.push_back(std::move(record));
  }
  LoadCertificateData("CertificateFileName", &CertificateData::path);
  LoadCertificateData("Organisations", &CertificateData::organisation);
  LoadCertificateData("StartTimes", &CertificateData::validFrom);
  LoadCertificateData("EndTimes", &CertificateData::validTo);
  // Then the certificates of the token store.
  {
    ipDigitalSigWinCert walk;
    // A nonzero status after construction means there is no current certificate, and the loop is
    // not entered. The continue statements below still advance through NextCertificate.
    for (bool more = walk.status == 0; more; more = walk.NextCertificate()) {
      auto record = std::make_unique<CertificateData>();
      if (!AddToCombo(walk.cert, record.get())) continue;
      record->kind = 1;
      // The walk moves on and ends with this block, so the record takes a clone of its own to load
      // at Sign.
      record->identity.reset(walk.CloneCurrent());
      if (!record->identity) continue;
      // Added after AddToCombo, which sets the display text anew. The label tells apart equal
      // names on different tokens.
      record->display += " [" + walk.GetTokenLabel() + "]";
      records_.push_back(std::move(record));
    }
    kvoClearError();  // a store that does not open or is empty adds nothing
  }
  for (auto& r : records_) certificates_->Append(wx(r->display));
  // The stored index counts files and token certificates together. With a token absent it can lie
  // past the end: a stored 4 with 3 records selects entry 0.
  int selected = profileGetInt(kSection, "initCertificateSel", 0);
  if (selected >= 0 && selected < static_cast<int>(records_.size())) certificates_->SetSelection(selected);
  else if (!records_.empty()) certificates_->SetSelection(0);
  // Called directly because setting the selection in code raises no choice event.
  ShowDetails();

  // Appearance templates, in the folder's order.
  std::string folder = appearanceTemplateFolder();
  char name[512];
  int isFolder = 0;
  if (FindInDir* find = findInDirFirst((folder + "/*.pdf").c_str(), name, sizeof name, 0, &isFolder)) {
    do {
      std::string n = name;
      // Cuts the four characters of ".pdf": "Plain.pdf" is shown as "Plain", and OnOK puts the
      // extension back. A name of four characters or fewer would leave nothing to show and is
      // skipped.
      if (n.size() > 4) templates_.push_back(n.substr(0, n.size() - 4));
    } while (findInDirNext(find, name, sizeof name, &isFolder));
    findInDirClose(find);
  }
  for (const std::string& t : templates_) appearances_->Append(wx(t));
  int index = std::max(0, profileGetInt(kSection, "signatureFileIndex", 0));
  if (index < static_cast<int>(templates_.size())) appearances_->SetSelection(index);
  else if (!templates_.empty()) appearances_->SetSelection(0);
  FillSignatureImages();
  certificates_->SetFocus();
  uiEventLog("digsig shown entries=%d selected=%d templates=%d images=%d", static_cast<int>(records_.size()),
             certificates_->GetSelection(), static_cast<int>(templates_.size()),
             static_cast<int>(images_->GetCount()));
}

// Rebuilds the list from the main frame's signatures and selects the name last signed with,
// matched with case, or the first if that name is gone. With no signatures the choice is disabled
// and has no selection, which OnOK tests for.
void DigitalSigDialog::FillSignatureImages() {
  images_->Clear();
  std::vector<std::string> names;
  if (CMainFrame* frame = GetMainFrame()) names = frame->SignatureNames();
  for (const std::string& n : names) images_->Append(wx(n));
  std::string wanted = profileGetString(kSection, "SignatureImage", "");
  int at = wanted.empty() ? wxNOT_FOUND : images_->FindString(wx(wanted), true);
  if (!names.empty()) images_->SetSelection(at == wxNOT_FOUND ? 0 : at);
  images_->Enable(!names.empty());
}

// Without a valid selection the three boxes are emptied, so they never show the details of an
// entry that is gone.
void DigitalSigDialog::ShowDetails() {
  int i = certificates_->GetSelection();
  const CertificateData* r = i >= 0 && i < static_cast<int>(records_.size()) ? records_[i].get() : nullptr;
  organisation_->ChangeValue(r ? wx(r->organisation) : wxString());
  validFrom_->ChangeValue(r ? wx(r->validFrom) : wxString());
  validTo_->ChangeValue(r ? wx(r->validTo) : wxString());
}

// True means that the password was not refused, not that the file loaded: a damaged file also
// returns true, with its code in *status, and the caller must check the load itself. For a
// protected file, attempt -1 tries the kept password silently, a refusal brings the first question
// as attempt 0, and the next refusal asks again as attempt 1. False means the user cancelled.
bool DigitalSigDialog::loadPfxWithPassword(const std::string& path, std::string* password, int* status) {
  // The kept password first (empty for a new file), then the user's while it is refused.
  for (int attempt = -1;; attempt++) {
    if (attempt >= 0) {
      SigPasswordDlg ask(this, attempt);
      if (ask.DoModal() != wxID_OK) {
        kvoClearError();
        return false;
      }
      *password = ask.password;
    }
    ipDigitalSigPfx probe(path.c_str(), password->c_str());
    *status = probe.status;
    uiEventLog("sig-load file=%s status=%d", path.c_str(), probe.status);
    if (probe.status != kWrongPassword) return true;
  }
}

// Keeps the choice and records_ in step. The text is passed on before the record is moved, as the
// pointer is null afterwards.
void DigitalSigDialog::InsertEntry(size_t at, std::unique_ptr<CertificateData> record) {
  certificates_->Insert(wx(record->display), static_cast<unsigned>(at));
  records_.insert(records_.begin() + static_cast<long>(at), std::move(record));
  certificates_->SetSelection(static_cast<int>(at));
}

bool DigitalSigDialog::AddCertificateFile(const std::string& path) {
  std::string password;
  int status = 0;
  if (!loadPfxWithPassword(path, &password, &status)) return false;
  // The probe inside loadPfxWithPassword is gone by now, so the file is opened again to read its
  // certificate and to catch failures other than a refused password.
  ipDigitalSigPfx identity(path.c_str(), password.c_str());
  if (identity.status != 0) {
    uiMessageBox(this, kvoErrorMessage() ? kvoErrorMessage() : path, tr(898, "Signature Loading Error"),
                 UI_MB_OK | UI_MB_ICONWARNING);
    kvoClearError();
    return false;
  }
  auto record = std::make_unique<CertificateData>();
  if (!AddToCombo(identity.cert, record.get())) return false;
  record->kind = 0;
  record->path = path;
  record->password = password;
  // The same file once only; the oldest file entry goes when the list is full.
  for (size_t i = 0; i < records_.size(); i++)
    if (records_[i]->kind == 0 && records_[i]->path == path) {
      records_.erase(records_.begin() + static_cast<long>(i));
      certificates_->Delete(static_cast<unsigned>(i));
      break;
    }
  if (records_.size() >= kMaxEntries) {
    // New files go in at the top, so the last file entry is the oldest. Token entries count
    // towards the limit but are not removed; if there is no file entry, the list grows past it.
    for (size_t i = records_.size(); i-- > 0;)
      if (records_[i]->kind == 0) {
        records_.erase(records_.begin() + static_cast<long>(i));
        certificates_->Delete(static_cast<unsigned>(i));
        break;
      }
  }
  InsertEntry(0, std::move(record));
  FitCertificateList();
  ShowDetails();
  uiEventLog("digsig added file=%s", path.c_str());
  return true;
}

void DigitalSigDialog::OnBrowse() {
  std::string path = chooseExistingFile(this, tr(894, "Certificates (*.PFX;*.P12)|*.pfx;*.p12;*.PFX;*.P12||"),
                                        tr(895, "Select a certificate file to sign the document with"), "Sign Document");
  if (!path.empty()) AddCertificateFile(path);
}

// Each file record adds exactly one line to each of the five lists, empty values included, since
// they are matched by position when read back. Passwords are not written. A missing selection (-1)
// is stored as 0.
void DigitalSigDialog::Remember() {
  profileWriteInt(kSection, "signatureFileIndex", std::max(0, appearances_->GetSelection()));
  profileWriteInt(kSection, "initCertificateSel", std::max(0, certificates_->GetSelection()));
  std::string display, paths, organisations, starts, ends;
  for (const auto& r : records_) {
    if (r->kind != 0) continue;  // token certificates are found again at each opening
    appendLine(&display, r->display);
    appendLine(&paths, r->path);
    appendLine(&organisations, r->organisation);
    appendLine(&starts, r->validFrom);
    appendLine(&ends, r->validTo);
  }
  profileWriteString(kSection, "Certificate", display.c_str());
  profileWriteString(kSection, "CertificateFileName", paths.c_str());
  profileWriteString(kSection, "Organisations", organisations.c_str());
  profileWriteString(kSection, "StartTimes", starts.c_str());
  profileWriteString(kSection, "EndTimes", ends.c_str());
}

void DigitalSigDialog::OnOK() {
  // Saved before the checks, so the list and selections are kept even when the identity then fails
  // to load.
  Remember();
  int i = certificates_->GetSelection();
  if (i < 0 || i >= static_cast<int>(records_.size())) {
    uiMessageBox(this, tr(896, "Please enter the file name of the Certificate to sign the document with"),
                 "Sign Document", UI_MB_OK | UI_MB_ICONERROR);
    return;
  }
  CertificateData* r = records_[static_cast<size_t>(i)].get();
  // The identity is loaded now: one that cannot sign is named here and the dialog stays.
  if (r->kind == 1) {
    // Repeats while the PIN is refused. Cancelling or another failure returns with the identity
    // still in its record, so the user can press Sign again.
    for (int attempt = 0;; attempt++) {
      std::string token = r->identity->GetTokenLabel();
      SigPasswordDlg ask(this, attempt, "PIN", "Enter the PIN of the token \"" + token + "\"");
      if (ask.DoModal() != wxID_OK) {
        kvoClearError();
        return;
      }
      if (r->identity->loadTokenCert(ask.password.c_str())) break;
      if (r->identity->status != kWrongPassword) {
        uiMessageBox(this, kvoErrorMessage() ? kvoErrorMessage() : r->display, tr(898, "Signature Loading Error"),
                     UI_MB_OK | UI_MB_ICONWARNING);
        kvoClearError();
        return;
      }
    }
    chosen_ = std::move(r->identity);
  } else {
    // Tested before loading, so a moved or deleted file is reported as such and no password is
    // asked for it.
    if (!kvoFileExists(r->path.c_str())) {
      uiMessageBox(this,
                   tr(897, "Cannot open certificate file.\nPlease check the file name and try again.\n\n") + r->display,
                   "Sign Document", UI_MB_OK | UI_MB_ICONERROR);
      return;
    }
    int status = 0;
    // A password accepted when the file was added is tried first, so the user is normally not
    // asked twice. For a remembered file it is empty at first.
    if (!loadPfxWithPassword(r->path, &r->password, &status)) return;
    auto identity = std::make_unique<ipDigitalSigPfx>(r->path.c_str(), r->password.c_str());
    if (identity->status != 0) {
      uiMessageBox(this, kvoErrorMessage() ? kvoErrorMessage() : r->path, tr(898, "Signature Loading Error"),
                   UI_MB_OK | UI_MB_ICONWARNING);
      kvoClearError();
      return;
    }
    chosen_ = std::move(identity);
  }
  int t = appearances_->GetSelection();
  // templates_ has the same order as the choice, so the selection indexes it directly.
  appearanceFile_ = t >= 0 && t < static_cast<int>(templates_.size())
                        ? appearanceTemplateFolder() + "/" + templates_[static_cast<size_t>(t)] + ".pdf"
                        : std::string();
  int image = images_->GetSelection();
  if (image != wxNOT_FOUND) {
    signatureImage_ = std::string(images_->GetString(static_cast<unsigned>(image)).utf8_str());
    profileWriteString(kSection, "SignatureImage", signatureImage_.c_str());
  }
  // Copied out first because clearing records_ destroys the record r points to; the log line below
  // still needs the kind.
  int kind = r->kind;
  records_.clear();
  taviSavePosition(this, "DigitalSig");
  uiEventLog("digsig sign entry=%d kind=%d appearance=%s", i, kind, appearanceFile_.c_str());
  EndModal(wxID_OK);
}

void DigitalSigDialog::OnDefine() {
  if (CMainFrame* frame = GetMainFrame()) frame->PostCommand(4132, 0);
  FillSignatureImages();
}

// Ownership passes to the caller with release, so a second call returns null.
ipDigitalSig* DigitalSigDialog::GetSigningIdentity() { return chosen_.release(); }

std::string DigitalSigDialog::GetAppearanceFile() const { return appearanceFile_; }
