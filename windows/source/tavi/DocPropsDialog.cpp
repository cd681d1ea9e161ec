// The document properties dialog (see DocPropsDialog.h).
#include "windows/source/tavi/DocPropsDialog.h"

#include <cstdlib>

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "global/file.h"
#include "global/kvoError.h"
#include "global/utils.h"
#include "ipd/ipacroform.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdoccollection.h"
#include "ipd/ipdocinfo.h"
#include "ipd/iprespage.h"
#include "ipd/iprestrictions.h"
#include "ipd/ipsecurity.h"
#include "ipd/ipsettings.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ActiveDocument.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/ChangeLog.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/XHyperLink.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Controls of dialog 4067.
constexpr int kTitle = 1514, kSubject = 1525, kAuthor = 1526, kKeywords = 1513, kModified = 1520, kSecurity = 1527,
              kRestrictions = 1536;
// The same key is used to restore the window's place in OnInitDialog and to save it in OnOK and
// OnCancel; if they differed, the saved place would not be found again.
constexpr const char* kPlacement = "DocPropsDialog";

wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }
// Takes the int answers of the ipDoc queries as they come: any nonzero value reads as string 295,
// zero as 296.
wxString yesNo(int yes) { return text(yes ? 295 : 296); }

// The Info entry as a window text ("" when absent).
wxString infoText(IPDoc* doc, const char* key) {
  // The returned buffer belongs to the caller, so it is converted to a wxString first and freed
  // afterwards.
  char16_t* value = ipDocGetInfoStr(doc, key);
  if (!value) {
    // An absent entry is an ordinary case here, so the error is cleared rather than left for a
    // later call to trip over.
    kvoClearError();
    return wxString();
  }
  wxString shown = taviFromUtf16(value);
  free(value);
  return shown;
}

// A date entry as the date format shows it; the raw text when it cannot be read; "" when
// absent or when it holds characters outside 100 bytes of Latin text.
wxString dateText(IPDoc* doc, const char* key) {
  char16_t* value = ipDocGetInfoStr(doc, key);
  if (!value) {
    kvoClearError();
    return wxString();
  }
  // The UTF-16 value is narrowed to one byte per character for pdDate2Str. Exactly 100 characters
  // still pass; the 101st, or one above 0xFF, clears latin and the whole value is dropped rather
  // than shown cut short.
  std::string raw;
  bool latin = true;
  for (const char16_t* p = value; *p; p++) {
    if (*p > 0xFF || raw.size() >= 100) latin = false;
    else raw += static_cast<char>(*p);
  }
  free(value);
  if (!latin) return wxString();
  char shown[200] = "";
  // A nonzero result means the date could not be read. The fallback turns each byte back into the
  // character of the same value, undoing the narrowing above.
  if (pdDate2Str(shown, sizeof shown, getCorvanString(322).c_str(), raw.c_str()) != 0) {
    kvoClearError();
    return wxString::From8BitData(raw.c_str());
  }
  return wxString::FromUTF8(shown);
}

}  // namespace

// Builds the controls and their event handlers with empty texts; nothing here reads a document.
// SetDocument must follow before the dialog is shown, as it picks the document and fills the
// controls.
DocPropsDialog::DocPropsDialog(wxWindow* parent) : CBCGPDialogStyled(4067, parent, "Document Properties") {
  auto* top = new wxBoxSizer(wxVERTICAL);
  // The grid fills its two columns in the order of the Add calls, so each caption must be followed
  // by exactly one value cell. Leaving one out would shift every later row.
  auto* grid = new wxFlexGridSizer(2, 6, 10);
  grid->AddGrowableCol(1, 1);
  auto label = [&](const char* caption) {
    auto* l = new wxStaticText(this, wxID_ANY, caption);
    grid->Add(l, 0, wxALIGN_CENTER_VERTICAL);
    return l;
  };
  auto value = [&](int id = wxID_ANY) {
    auto* v = new wxStaticText(this, id, "");
    grid->Add(v, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    return v;
  };
  // Both name captions share one grid cell, and OnInitDialog shows one and hides the other, so
  // switching between them does not disturb the rows.
  auto* names = new wxBoxSizer(wxVERTICAL);
  fileLabel_ = new wxStaticText(this, 1509, "File Name:");
  portfolioLabel_ = new wxStaticText(this, 4670, "Name in  Portfolio:");
  names->Add(fileLabel_);
  names->Add(portfolioLabel_);
  grid->Add(names, 0, wxALIGN_CENTER_VERTICAL);
  // Two lines of text at any text size.
  const int twoLines = GetCharHeight() * 2 + 14;
  name_ = new wxTextCtrl(this, 1515, "", wxDefaultPosition, wxSize(FromDIP(320), -1), wxTE_MULTILINE | wxTE_READONLY);
  name_->SetMinSize(wxSize(FromDIP(320), twoLines));
  grid->Add(name_, 1, wxEXPAND);
  label("File Size:");
  size_ = value(1524);
  label("&Title:");
  title_ = new wxTextCtrl(this, kTitle, "");
  grid->Add(title_, 1, wxEXPAND);
  label("&Subject:");
  subject_ = new wxTextCtrl(this, kSubject, "", wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
  subject_->SetMinSize(wxSize(-1, twoLines));
  grid->Add(subject_, 1, wxEXPAND);
  label("&Author:");
  author_ = new wxTextCtrl(this, kAuthor, "");
  grid->Add(author_, 1, wxEXPAND);
  label("&Keywords:");
  keywords_ = new wxTextCtrl(this, kKeywords, "");
  grid->Add(keywords_, 1, wxEXPAND);
  label("Creator:");
  creator_ = new wxTextCtrl(this, 1516, "", wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
  grid->Add(creator_, 1, wxEXPAND);
  label("Producer:");
  producer_ = new wxTextCtrl(this, 1517, "", wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
  grid->Add(producer_, 1, wxEXPAND);
  label("Created:");
  created_ = value(1518);
  label("Modified:");
  modifiedLink_ = new CXHyperLink(this, kModified, "");
  grid->Add(modifiedLink_, 0, wxALIGN_CENTER_VERTICAL);
  label("Security:");
  securityLink_ = new CXHyperLink(this, kSecurity, "");
  grid->Add(securityLink_, 0, wxALIGN_CENTER_VERTICAL);
  label("PDF Version:");
  version_ = value(1528);
  label("Number of Pages:");
  pages_ = value(1529);
  label("Linearized:");
  linearised_ = value(1530);
  label("Tagged:");
  tagged_ = value(1531);
  label("Form:");
  form_ = value(1539);
  label("Resource Page:");
  resourcePage_ = value(1533);
  label("Layout Info:");
  layout_ = value(1081);
  // The user restrictions line stays hidden, as its template has it.
  restrictionsLink_ = new CXHyperLink(this, kRestrictions, "");
  restrictionsLink_->Hide();
  top->Add(grid, 1, wxEXPAND | wxALL, 10);
  wxButton* ok = nullptr;
  wxSizer* buttons = taviButtonRow(this, "OK", "Cancel", "&Help", &ok);
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizer(top);

  // Only typing should raise the flag. OnInitDialog fills these boxes with ChangeValue, which
  // sends no wxEVT_TEXT, where SetValue would.
  for (wxTextCtrl* edit : {title_, subject_, author_, keywords_})
    edit->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { infoEdited_ = true; });
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { uiEventLog("help topic=Properties"); }, wxID_HELP);
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
  // Closing the window takes the same path as Cancel, so the placement is saved then too.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
  // The event's int carries the id of the clicked link, which OnLinkClicked compares with
  // kModified and kSecurity.
  Bind(wxEVT_XHYPERLINK_CLICKED, [this](wxCommandEvent& e) { OnLinkClicked(e.GetInt()); });
  LogWhenShown("DocProps");
}

// Sets active_ to the open document and doc_ to the one described. For a member M of portfolio P,
// usePortfolio gives active_ = M and doc_ = P; otherwise both are the same. With no document open,
// doc_ is null and the controls stay blank, since OnInitDialog needs a document.
void DocPropsDialog::SetDocument(bool usePortfolio, CCorvanTaviView* frameView, CCorvanTaviView* view) {
  frameView_ = frameView;
  view_ = view;
  CCorvanTaviDoc* active = getActiveDocument();
  active_ = active ? active->GetPDDoc() : nullptr;
  doc_ = active_;
  if (usePortfolio && doc_ && ipDocGetCollectionParent(doc_)) doc_ = ipDocGetCollectionParent(doc_);
  if (doc_) OnInitDialog();
}

void DocPropsDialog::OnInitDialog() {
  loadProductName();
  title_->ChangeValue(infoText(doc_, "Title"));
  author_->ChangeValue(infoText(doc_, "Author"));
  subject_->ChangeValue(infoText(doc_, "Subject"));
  keywords_->ChangeValue(infoText(doc_, "Keywords"));
  creator_->ChangeValue(infoText(doc_, "Creator"));
  producer_->ChangeValue(infoText(doc_, "Producer"));
  created_->SetLabel(dateText(doc_, "CreationDate"));
  encryption_ = ipDocGetEncryption(doc_, nullptr);
  // The entry name describes the active member, so it is looked up only when that member itself is
  // shown. When its portfolio is shown instead, the file name branch below runs.
  const char* entry = doc_ != active_ ? nullptr : ipDocGetCollectionEntryName(active_, nullptr);
  if (entry && *entry) {
    name_->ChangeValue(wxString::FromUTF8(entry));
    portfolioLabel_->Show();
    fileLabel_->Hide();
  } else {
    fileLabel_->Show();
    portfolioLabel_->Hide();
    CCorvanTaviDoc* active = getActiveDocument();
    bool untitled = !active || active->GetPathName().empty() || active->GetTitle() == getCorvanString(297) ||
                    active->GetTitle() == "Untitled";
    const char* path = ipDocGetPath(doc_);
    // The untitled test looks at the active document, so it counts only when that is the one
    // shown; a portfolio standing in for its member shows its own path.
    name_->ChangeValue(untitled && doc_ == active_ ? text(297) : wxString::FromUTF8(path ? path : ""));
  }
  const char* path = ipDocGetPath(doc_);
  // A document without a path counts as 0 bytes, and so does a file whose size cannot be read (a
  // negative result).
  int64_t bytes = path ? kvoFileSize(path) : 0;
  if (bytes < 0) {
    kvoClearError();
    bytes = 0;
  }
  // For example, 1572864 bytes give 1536 KB and read "1.50 MB (1536.0 KB)".
  double kb = static_cast<double>(bytes) / 1024.0;
  size_->SetLabel(wxString::Format("%.2f MB (%.1f KB)", kb / 1024.0, kb));
  pages_->SetLabel(wxString::Format("%d", ipDocGetPageCount(doc_)));
  linearised_->SetLabel(yesNo(ipDocIsLinearized(doc_)));
  form_->SetLabel(yesNo(ipDocHasFormFields(doc_)));
  tagged_->SetLabel(yesNo(ipDocIsTagged(doc_)));
  resourcePage_->SetLabel(yesNo(ipDocHasResourcePages(doc_)));
  // Layout records that no longer match the pages read "Invalid".
  layout_->SetLabel(ipDocHasValidStructure(doc_) ? text(295) : ipDocHasTarvoDict(doc_) ? text(298) : text(296));
  version_->SetLabel(wxString::Format("%.1f", ipDocGetVersion(doc_)));
  restoreWindowPosition(kPlacement, this);
  UpdateSecurity();
  restrictionsLink_->SetWindowText(yesNo(ipDocHasUserRestrictions(doc_)));
  // The two arrays run in parallel: 301 goes with the restrictions link, 300 with the modified
  // link and 302 with the security link. Reorder them together.
  const int tips[3] = {301, 300, 302};
  CXHyperLink* links[3] = {restrictionsLink_, modifiedLink_, securityLink_};
  for (int i = 0; i < 3; i++) {
    links[i]->SetNotifyParent(true);
    links[i]->EnableURL(false);
    // What is set here is a string table text, not an address; clicks are acted on in
    // OnLinkClicked.
    links[i]->SetURL(getCorvanString(tips[i]));
    links[i]->SetUnderline(1);
  }
  restrictionsLink_->SetAutoSize(true);
  modifiedLink_->SetAutoSize(true);
  modifiedLink_->SetWindowText(dateText(doc_, "ModDate"));
  kvoClearError();
  // Reset once the boxes are filled, so that OnOK writes only what the user changed afterwards.
  infoEdited_ = false;
  // Fits the window to its contents and makes that its minimum size, so it comes after the texts
  // that determine the widths.
  GetSizer()->SetSizeHints(this);
}

// Runs on filling the dialog and again after the security dialog reports a change, so it reads
// everything afresh from doc_.
void DocPropsDialog::UpdateSecurity() {
  encryption_ = ipDocGetEncryption(doc_, nullptr);
  // Level 4 depends on the cipher: with AES it reads string 336, without it 337. Any level not
  // listed also falls through to 337.
  int id = encryption_ == 0   ? 332
           : encryption_ == 1 ? 333
           : encryption_ == 2 ? 334
           : encryption_ == 3 ? 335
           : encryption_ == 5 ? 857
           : encryption_ == 4 && ipDocUsesAES(doc_) ? 336
                                                    : 337;
  securityLink_->SetWindowText(text(id));
  char16_t master[IP_PASSWORD_MAX + 1] = {};
  int n = ipDocGetOwnerPassword(doc_, master);
  // An unencrypted document is editable without a password check. Otherwise the password the
  // document holds is tested, and a length of zero or below is passed as an empty password.
  bool editable = encryption_ == 0 || ipDocCheckOwnerPassword(doc_, master, n > 0 ? n : 0) != 0;
  for (wxTextCtrl* edit : {title_, subject_, author_, keywords_}) edit->Enable(editable);
  uiEventLog("docprops security level=%d editable=%d", encryption_, editable ? 1 : 0);
}

// Clicks from any other link id are ignored. Both dialogs work on doc_, which may be the portfolio
// rather than the active member.
void DocPropsDialog::OnLinkClicked(int id) {
  if (id == kModified) {
    CChangeLog log(doc_, this);
    log.ShowModal();
  } else if (id == kSecurity) {
    CMainFrame* frame = GetMainFrame();
    // The security line and the editable state are refreshed only when RunSecurityDialog returns
    // true.
    if (frame && getActiveDocument() && frame->RunSecurityDialog(doc_, this)) UpdateSecurity();
  }
}

// Writes the entries only if one was edited. If the document refuses them, the dialog stays open
// with the typed texts and infoEdited_ still set, so OK can be tried again; otherwise the
// placement is saved and the dialog ends.
void DocPropsDialog::OnOK() {
  if (infoEdited_) {
    std::u16string fields[4];
    wxTextCtrl* edits[4] = {title_, subject_, author_, keywords_};
    // The order of edits must match the arguments of ipDocSetInfo: title, subject, author,
    // keywords. All four are written even when only one changed.
    for (int i = 0; i < 4; i++) fields[i] = utf8ToU16(std::string(edits[i]->GetValue().utf8_str()));
    int rc = ipDocSetInfo(doc_, fields[0].c_str(), fields[1].c_str(), fields[2].c_str(), fields[3].c_str());
    if (rc != 0) {
      // The message is copied before kvoClearError, because the text is still needed for the box
      // below.
      std::string message = kvoErrorMessage() ? kvoErrorMessage() : "";
      kvoClearError();
      uiEventLog("docprops refused rc=%d", rc);
      uiMessageBox(this, strFormat(getCorvanString(2469), {message}), getProductName(), UI_MB_OK | UI_MB_ICONERROR);
      return;
    }
    if (CCorvanTaviDoc* active = getActiveDocument()) active->SetModifiedFlag(true);
    if (CMainFrame* frame = GetMainFrame()) frame->UpdateFrameTitle();
    uiEventLog("docprops applied");
  }
  wxRect r = GetScreenRect();
  saveWindowPosition(kPlacement, r.x, r.y, r.width, r.height, false);
  EndModal(wxID_OK);
}

// Discards the typed texts but leaves infoEdited_ as it is, so IsInfoEdited can still be true
// after a cancel.
void DocPropsDialog::OnCancel() {
  wxRect r = GetScreenRect();
  saveWindowPosition(kPlacement, r.x, r.y, r.width, r.height, false);
  EndModal(wxID_CANCEL);
}

void DocPropsDialog::OnFirstShown() {
  // Screen places of the controls the tests click: the Title box, the Author box, the
  // security link, OK.
  auto at = [](wxWindow* w) {
    // The centre of the control: a box at x 100 with width 50 gives 125.
    wxRect r = w->GetScreenRect();
    return std::to_string(r.x + r.width / 2) + "," + std::to_string(r.y + r.height / 2);
  };
  // The four places are logged in a fixed order: Title, Author, security link, OK. The editable
  // value reflects what UpdateSecurity last set on the Title box.
  uiEventLog("docprops shown editable=%d at=%s;%s;%s;%s", title_->IsEnabled() ? 1 : 0, at(title_).c_str(),
             at(author_).c_str(), at(securityLink_).c_str(), at(FindWindow(wxID_OK)).c_str());
}

// Does nothing without an open PDF. The dialog lives on the stack, so its edited state can still
// be read after ShowModal returns.
void CMainFrame::OnDocProperties() {
  if (!doc_ || !doc_->GetPDDoc()) return;
  DocPropsDialog dialog(this);
  dialog.SetDocument(true, view_, view_);
  int answer = dialog.ShowModal();
  uiEventLog("docprops answer=%d edited=%d", answer == wxID_OK ? 1 : 0, dialog.IsInfoEdited() ? 1 : 0);
}
