// The signatures pane's splitter and detail form (see Panes.h): the tree of the document's
// signatures above, the chosen signature's details below, and Add, which trusts a certificate
// of its chain and verifies the document again.
#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipdigsig.h"
#include "ipd/ipdigsigtrust.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/PaneLists.h"
#include "windows/source/tavi/Panes.h"
#include "windows/source/tavi/SignatureTrustWin.h"
#include "windows/source/tavi/XHtmlTreeWnd.h"

namespace {

// Splits the pane into a tree above and a detail form below, and lets the user trust a certificate
// from the chosen signature's chain. CreateTopPane has to run before CreateBottomPane, which gives
// null while there is no top window. A selection change in the tree goes through OnNotify to the
// owning pane, and ShowSignature fills the form from a signature. The form keeps the list rows,
// certs_ and chainOf_ in step, so one row number indexes all of them; OnAdd relies on that when it
// picks the certificate to trust.
std::string owned(char* text) {
  std::string s = text ? text : "";
  free(text);
  return s;
}

// Gives "x,y" in screen pixels: a window at 100,200 of size 80 by 30 gives "140,215".
std::string screenCentre(wxWindow* w) {
  wxPoint p = w->GetScreenPosition() + wxPoint(w->GetSize().x / 2, w->GetSize().y / 2);
  return std::to_string(p.x) + "," + std::to_string(p.y);
}

}  // namespace

// ---- splitter ----

CPaneSplitter::CPaneSplitter(CSignatureView* owner)
    : wxSplitterWindow(owner, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_3DSASH),
      owner_(owner) {
  SetMinimumPaneSize(40);
}

bool CPaneSplitter::CreateTopPane(wxWindow* window, long style, int width, int height, void* /*context*/) {
  if (!window) return false;
  if (window->GetParent() != this) window->Reparent(this);
  // The style bits are added to those the window already has; none are taken away.
  if (style) window->SetWindowStyleFlag(window->GetWindowStyleFlag() | style);
  window->SetSize(0, 0, width, height);
  Initialize(window);
  // The tree's messages come here first.
  if (auto* tree = dynamic_cast<CXHtmlTreeWnd*>(window))
    tree->onMessage = [this, tree](int message, HTREEITEM item, intptr_t) { OnNotify(tree, message, item); };
  return true;
}

bool CPaneSplitter::OnNotify(wxWindow* from, int message, XHtmlTreeItem* item) {
  // Only a selection change from the window now in the top pane is passed on; false tells the
  // caller that the message was not used.
  if (message != XHTMLTREE_SELCHANGED || !from || from != GetWindow1()) return false;
  owner_->OnTreeSelChange(item);
  return true;
}

CSignatureDetailForm* CPaneSplitter::CreateBottomPane(int width, int height) {
  wxWindow* top = GetWindow1();
  if (!top) return nullptr;
  auto* form = new CSignatureDetailForm(this, owner_);
  int wanted = std::max(height, form->GetBestSize().y);
  form->SetSize(width, wanted);
  // A negative position counts from the bottom edge, so the form gets the wanted height and the
  // tree the rest.
  SplitHorizontally(top, form, -wanted);
  // The form keeps its height as the pane grows; placed at its height once the pane has a size.
  SetSashGravity(1.0);
  Bind(wxEVT_SIZE, [this, form, wanted, placed = false](wxSizeEvent& e) mutable {
    // Skipped first so that the splitter's own size handling still runs.
    e.Skip();
    int h = e.GetSize().y;
    if (placed || h <= 0 || GetWindow2() != form) return;
    // With a pane 400 high, a form of 150 and a sash of 5, the sash goes to 245. A result below
    // the minimum pane size waits for a later, larger size event.
    int top = h - wanted - GetSashSize();
    if (top < GetMinimumPaneSize()) return;
    // Placed once only, so later resizing does not undo a sash position the user has dragged.
    placed = true;
    CallAfter([this, top] { SetSashPosition(top); });
  });
  return form;
}

// ---- detail form ----

CSignatureDetailForm::CSignatureDetailForm(wxWindow* parent, CSignatureView* pane) : wxPanel(parent), pane_(pane) {
  auto* grid = new wxFlexGridSizer(2, wxSize(8, 4));
  grid->AddGrowableCol(1, 1);
  auto row = [&](const char* label) {
    grid->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(label)), 0, wxALIGN_TOP);
    auto* value = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxST_ELLIPSIZE_END);
    grid->Add(value, 1, wxEXPAND);
    return value;
  };
  signer_ = row("Signer:");
  time_ = row("Signed:");
  reason_ = row("Reason:");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(grid, 0, wxEXPAND | wxALL, 6);
  sizer->Add(new wxStaticText(this, wxID_ANY, "Certificate chain:"), 0, wxLEFT | wxRIGHT, 6);
  chain_ = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxSize(-1, 60), 0, nullptr, wxLB_SINGLE);
  sizer->Add(chain_, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 6);
  add_ = new wxButton(this, wxID_ADD, "&Add to Trusted Certificates");
  add_->SetToolTip("Trust the chosen certificate and check the signatures again");
  sizer->Add(add_, 0, wxALIGN_RIGHT | wxALL, 6);
  SetSizer(sizer);
  add_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(); });
  chain_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { add_->Enable(chain_->GetSelection() != wxNOT_FOUND); });
  ShowSignature(nullptr);
}

CSignatureDetailForm::~CSignatureDetailForm() { Release(); }

// Gives back the reference ShowSignature took on each certificate and empties both arrays
// together.
void CSignatureDetailForm::Release() {
  for (X509* c : certs_) X509_free(c);
  certs_.clear();
  chainOf_.clear();
}

void CSignatureDetailForm::ShowSignature(ipDocDigitalSig* sig, int chain) {
  Release();
  chain_->Clear();
  if (!sig) {
    signer_->SetLabel("");
    time_->SetLabel("");
    reason_->SetLabel("");
    add_->Disable();
    return;
  }
  ipDocSignatureField field{sig->getField(), nullptr, -1, sig->getValue()};
  std::string signer = sig->getSignerName();
  std::string when = field.getSigningTime();
  std::string reason = field.getReason();
  signer_->SetLabel(wxString::FromUTF8(signer));
  time_->SetLabel(wxString::FromUTF8(when));
  reason_->SetLabel(wxString::FromUTF8(reason));
  // The chain from its root down to the signer.
  for (int c = sig->getChainCount() - 1; c >= 0; c--) {
    X509* cert = sig->getChainCert(c);
    if (!cert) continue;
    // The form holds its own reference, so the certificate stays valid until Release. A missing
    // certificate is skipped before any of the three lists grows, which keeps their indexes equal.
    X509_up_ref(cert);
    certs_.push_back(cert);
    chainOf_.push_back(c);
    chain_->Append(wxString::FromUTF8(owned(ipCertGetDisplayName(cert))));
  }
  // Turns a chain index into a row. Three certificates are listed as chain indexes 2, 1, 0, so
  // chain 0 selects row 2; an index that is not listed selects row 0.
  auto chosen = std::find(chainOf_.begin(), chainOf_.end(), chain);
  if (!certs_.empty()) chain_->SetSelection(chosen == chainOf_.end() ? 0 : static_cast<int>(chosen - chainOf_.begin()));
  // Selecting a row from code sends no list box event, so the button's state is set here as well.
  add_->Enable(!certs_.empty());
  Layout();
  // Logged once laid out, with the form's screen rectangle.
  CallAfter([this, signer] {
    wxRect r = GetScreenRect();
    uiEventLog("sigform shown signer=%s chain=%d add=%s form=%d,%d,%d,%d", signer.c_str(),
               static_cast<int>(certs_.size()), screenCentre(add_).c_str(), r.x, r.y, r.width, r.height);
  });
}

void CSignatureDetailForm::OnAdd() {
  int n = chain_->GetSelection();
  SignatureTrust* trust = wxGetApp().GetSignatureTrust();
  if (n == wxNOT_FOUND || n >= static_cast<int>(certs_.size()) || !trust) return;
  X509* cert = certs_[n];
  std::string name = owned(ipCertGetDisplayName(cert));
  // Only a result of 1 leads to a save, but the pane is reloaded whatever the result.
  int added = trust->addTrustedCert(cert);
  // Kept at once: a later crash loses nothing the user chose.
  if (added == 1 && trust->save() != 0) kvoClearError();
  uiEventLog("sigform added %s result=%d", name.c_str(), added);
  // Verified again against the changed store (the form is refilled by the next choice).
  CSignatureView* pane = pane_;
  CallAfter([pane] { pane->Load(); });
}
