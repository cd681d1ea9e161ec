// The trusted-certificates dialog (see DigitalSigTrustMan.h).
#include "windows/source/tavi/DigitalSigTrustMan.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "global/file.h"
#include "global/kvoError.h"
#include "ipd/ipdigsig.h"
#include "ipd/ipdigsigtrust.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/FileDialogs.h"
#include "windows/source/tavi/InsertImageDialog.h"
#include "windows/source/utils/KestuWinUtils.h"
#include "windows/source/utils/strTable.h"

namespace {

// Edits the user's two lists of trusted certificates on working copies and writes them back on OK.
// LoadLists fills certs_ and the list controls from the trust object; index 0 is the anchors and 1
// the self-signed certificates, in certs_, lists_ and the tabs alike. Add and Delete work on the
// shown tab and change both the row and the certs_ entry, so a row number is also an index into
// certs_. Each entry holds one reference of its own, released on deletion or in the destructor.
// ApplyLists replaces the stored lists on OK, while an update from the web goes straight to the
// trust object.
constexpr int kTabs = 4831, kAnchorList = 4832, kSelfList = 4833, kDelete = 1262, kAdd = 1232, kStatus = 4834;
constexpr int kUpdateNow = 4836, kHelp = 3153;
// Indexed by tab, so a new certificate is marked with the source of the list it is added to.
constexpr int kSources[2] = {kTrustUserAnchor, kTrustUserSelfSign};

std::string tr(int id, const char* fallback) {
  bool found = false;
  std::string s = getCorvanString(id, &found);
  return found ? s : fallback;
}

wxString wx(const std::string& s) { return wxString::FromUTF8(s.c_str()); }

// Takes over an allocated string from the certificate functions and frees it; null gives an empty
// text.
std::string owned(char* text) {
  std::string s = text ? text : "";
  free(text);
  return s;
}

}  // namespace

CDigitalSigTrustMan::CDigitalSigTrustMan(SignatureTrust* trust, wxWindow* parent)
    : CBCGPDialogStyled(4843, parent, "Manage Trusted Certificates"), trust_(trust) {}

// Gives back the references still held in certs_, whether the dialog ended with OK or Cancel.
CDigitalSigTrustMan::~CDigitalSigTrustMan() {
  for (auto& list : certs_)
    for (X509* c : list) X509_free(c);
}

// The result is used as an array index, so no selection (-1) or no notebook yet counts as tab 0.
int CDigitalSigTrustMan::Shown() const { return tabs_ ? std::max(0, tabs_->GetSelection()) : 0; }

int CDigitalSigTrustMan::DoModal() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  tabs_ = new wxNotebook(this, kTabs);
  const int ids[2] = {kAnchorList, kSelfList};
  const char* names[2] = {"Your Trusted Anchors", "User Self Signed"};
  for (int i = 0; i < 2; i++) {
    lists_[i] = new wxListCtrl(tabs_, ids[i], wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
    lists_[i]->AppendColumn(wx(tr(263, "Name")));
    lists_[i]->AppendColumn(wx(tr(4843, "Certificate Issuer")));
    lists_[i]->AppendColumn(wx(tr(4844, "Expires")));
    // The first column takes what the division leaves over: at a scale of 1, 520 / 3 gives 173,
    // and the first column gets 520 - 346 = 174.
    const int width = FromDIP(520), third = width / 3;
    lists_[i]->SetColumnWidth(0, width - 2 * third);
    lists_[i]->SetColumnWidth(1, third);
    lists_[i]->SetColumnWidth(2, third);
    tabs_->AddPage(lists_[i], wx(tr(904 + i, names[i])));
    lists_[i]->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { UpdateDeleteButton(); });
    lists_[i]->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateDeleteButton(); });
  }
  tabs_->SetMinSize(FromDIP(wxSize(540, 240)));
  top->Add(tabs_, 1, wxEXPAND | wxALL, 10);
  auto* edits = new wxBoxSizer(wxHORIZONTAL);
  delete_ = new wxButton(this, kDelete, "&Delete");
  edits->Add(delete_, 0, wxRIGHT, 6);
  edits->Add(new wxButton(this, kAdd, "&Add..."), 0);
  top->Add(edits, 0, wxLEFT | wxRIGHT, 10);
  auto* update = new wxBoxSizer(wxHORIZONTAL);
  status_ = new wxStaticText(this, kStatus, "Adobe and european trusted certificates last updated on dd/mm/yy hh:mm");
  update->Add(status_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  update->Add(new wxButton(this, kUpdateNow, "&Update now"), 0);
  top->Add(update, 0, wxEXPAND | wxALL, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, kHelp, "&Help"), 0);
  buttons->AddStretchSpacer();
  buttons->Add(new wxButton(this, wxID_CANCEL, "&Cancel"), 0, wxRIGHT, 6);
  auto* ok = new wxButton(this, wxID_OK, "&OK");
  ok->SetDefault();
  buttons->Add(ok, 0);
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);

  tabs_->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
    // The shown list takes the column widths of the other; the other's selection goes.
    int shown = e.GetSelection(), hidden = 1 - shown;
    if (shown >= 0 && shown < 2) {
      for (int c = 0; c < 3; c++) lists_[shown]->SetColumnWidth(c, lists_[hidden]->GetColumnWidth(c));
      // Delete acts on the shown list, but the button looks at the selection of both, so a
      // selection left on the hidden tab would enable it with nothing to delete.
      for (long r = -1; (r = lists_[hidden]->GetNextItem(r, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;)
        lists_[hidden]->SetItemState(r, 0, wxLIST_STATE_SELECTED);
    }
    UpdateDeleteButton();
    e.Skip();
  });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDelete(); }, kDelete);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(); }, kAdd);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnUpdateNow(); }, kUpdateNow);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { uiEventLog("help Managetrustedcertificates"); }, kHelp);
  // The one place where the edited lists are applied; leaving the dialog another way discards the
  // additions and deletions.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    ApplyLists();
    EndModal(wxID_OK);
  }, wxID_OK);
  // The lists and the update time are filled in before SetSizerAndFit, so the dialog is sized for
  // the real status text.
  LoadLists();
  ShowUpdateTime();
  UpdateDeleteButton();
  SetSizerAndFit(top);
  CentreOnParent();
  LogWhenShown("DigitalSigTrustMan");
  uiEventLog("trustman shown anchors=%d selfsigned=%d", static_cast<int>(certs_[0].size()),
             static_cast<int>(certs_[1].size()));
  return ShowModal();
}

void CDigitalSigTrustMan::OnFirstShown() {
  // Screen places of Add and OK for the tests.
  auto centre = [](wxWindow* w) {
    // Gives the middle of the control: one at 100,200 of size 80 by 30 is logged as 140,215. A
    // control that is not found gives -1,-1.
    wxPoint p = w ? w->GetScreenPosition() + wxPoint(w->GetSize().x / 2, w->GetSize().y / 2) : wxPoint(-1, -1);
    return std::to_string(p.x) + "," + std::to_string(p.y);
  };
  uiEventLog("trustman at add=%s ok=%s", centre(FindWindow(kAdd)).c_str(), centre(FindWindow(wxID_OK)).c_str());
}

// Inserts after the last row, matching the push_back on certs_ that goes with each call. An expiry
// of 0 leaves the cell blank instead of showing a date in 1970.
void CDigitalSigTrustMan::AppendRow(int list, X509* cert) {
  wxListCtrl* l = lists_[list];
  long row = l->InsertItem(l->GetItemCount(), wx(owned(ipCertGetDisplayName(cert))));
  l->SetItem(row, 1, wx(owned(ipCertGetIssuerText(cert))));
  int64_t expires = ipCertGetNotAfter(cert);
  l->SetItem(row, 2, expires ? wx(formatShortDate(static_cast<time_t>(expires))) : wxString());
}

void CDigitalSigTrustMan::LoadLists() {
  if (!trust_) return;
  // Both stores are released at the end of the loop below, while the object stack read from them
  // is only borrowed.
  X509_STORE* stores[2] = {trust_->getUserAnchors(), trust_->getUserSelfSigned()};
  for (int i = 0; i < 2; i++) {
    if (!stores[i]) continue;
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(stores[i]);
    for (int k = 0; k < sk_X509_OBJECT_num(objects); k++) {
      X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, k));
      // A store can also hold revocation lists, for which the certificate is null. The extra
      // reference keeps the certificate alive after the store is freed.
      if (!cert || !X509_up_ref(cert)) continue;
      certs_[i].push_back(cert);
      AppendRow(i, cert);
    }
    X509_STORE_free(stores[i]);
  }
}

void CDigitalSigTrustMan::ApplyLists() {
  if (!trust_) return;
  // The stored lists are emptied first; otherwise certificates deleted in the dialog would remain.
  // With no trust object nothing is applied.
  trust_->resetUserCerts();
  for (X509* c : certs_[0]) trust_->addTrustedCert(c);
  for (X509* c : certs_[1]) trust_->addUserSelfSigned(c);
  uiEventLog("trustman applied anchors=%d selfsigned=%d", static_cast<int>(certs_[0].size()),
             static_cast<int>(certs_[1].size()));
}

// Returns true only when the certificate has been added to the shown list; a file that cannot be
// read and a duplicate are each reported in a message.
bool CDigitalSigTrustMan::AddCertificate(const std::string& path) {
  const std::string title = tr(923, "Could not add the certificate");
  std::u16string wide = utf8ToU16(path);
  ipTrustedCert read(wide.c_str());
  if (read.getStatus() != 0 || !read.getCert()) {
    std::string text = tr(921, "Could not parse \"%s\" as a trusted certificate");
    size_t at = text.find("%s");
    // The path is put in by replacement and not used as a format, so a percent sign in a file name
    // does no harm.
    if (at != std::string::npos) text.replace(at, 2, path);
    kvoClearError();
    uiEventLog("trustman refused %s", path.c_str());
    uiMessageBox(this, text, title, UI_MB_OK | UI_MB_ICONWARNING);
    return false;
  }
  int list = Shown();
  // Only the shown list is searched, so the same certificate may stand in both lists.
  for (X509* c : certs_[list])
    if (X509_cmp(c, read.getCert()) == 0) {
      uiEventLog("trustman already %s", path.c_str());
      uiMessageBox(this, tr(922, "Certificate is already in this trust list!"), title, UI_MB_OK | UI_MB_ICONWARNING);
      return false;
    }
  X509* cert = read.getCert();
  // The reader releases its certificate at the end of this method, so the list needs its own
  // reference. It is taken before the lists change, and a failure leaves them as they were.
  if (!X509_up_ref(cert)) return false;
  ipTrustSetSource(cert, kSources[list]);
  certs_[list].push_back(cert);
  AppendRow(list, cert);
  uiEventLog("trustman added list=%d %s", list, path.c_str());
  return true;
}

void CDigitalSigTrustMan::OnAdd() {
  std::string path =
      chooseExistingFile(this, tr(920, "Trusted Certificate (*.P7C;*.CER)|*.p7c;*.cer;*.P7C;*.CER||"),
                         tr(919, "Select a certificate to add as a trusted certificate"), "Manage Trusted Certificates");
  if (!path.empty()) AddCertificate(path);
}

void CDigitalSigTrustMan::OnDelete() {
  int list = Shown();
  wxListCtrl* l = lists_[list];
  // From the last selected row up, so the indices of the rows still to go stay.
  for (long r = l->GetItemCount() - 1; r >= 0; r--) {
    // An unselected row is passed over. For a selected one, the row, its reference and its certs_
    // entry go together, or the later rows would point at the wrong certificates.
    if (!(l->GetItemState(r, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED)) continue;
    l->DeleteItem(r);
    X509_free(certs_[list][static_cast<size_t>(r)]);
    certs_[list].erase(certs_[list].begin() + r);
  }
  UpdateDeleteButton();
}

void CDigitalSigTrustMan::OnUpdateNow() {
  int rc;
  {
    // The inner block ends the busy cursor before a message box opens. A missing trust object is
    // treated like a failed update.
    wxBusyCursor wait;
    rc = trust_ ? trust_->update() : KVO_ERR_MISSING_ARGS;
  }
  if (rc != 0) {
    uiEventLog("trustman update failed code=%d", rc);
    kvoClearError();
    uiMessageBox(this, tr(925, "Could not update trusted root certificates from the web!"), "",
                 UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  // Read again from the trust object, as the update has changed the time. The two user lists are
  // not reloaded, so unsaved edits stay.
  ShowUpdateTime();
  uiMessageBox(this, tr(931, "The trusted certificates have been updated."), "", UI_MB_OK | UI_MB_ICONINFORMATION);
}

void CDigitalSigTrustMan::ShowUpdateTime() {
  int64_t when = trust_ ? trust_->getUpdateTime() : 0;
  if (when == 0) return;  // never updated: the placeholder text stays
  std::string text = tr(924, "Adobe and european trusted certificates last updated %s at %s");
  std::string date = formatShortDate(static_cast<time_t>(when)), time = formatShortTime(static_cast<time_t>(when));
  // The first "%s" takes the date, which leaves the second as the next one found for the time. A
  // translated text with fewer marks is shown without the missing part.
  size_t a = text.find("%s");
  if (a != std::string::npos) text.replace(a, 2, date);
  size_t b = text.find("%s");
  if (b != std::string::npos) text.replace(b, 2, time);
  status_->SetLabel(wx(text));
}

// Looks at both lists; the page change handler clears the hidden one's selection first. The null
// tests cover a call made before all controls exist, as the list events are bound before the
// button is created.
void CDigitalSigTrustMan::UpdateDeleteButton() {
  bool any = false;
  for (wxListCtrl* l : lists_)
    if (l && l->GetSelectedItemCount() > 0) any = true;
  if (delete_) delete_->Enable(any);
}
