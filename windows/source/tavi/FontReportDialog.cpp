// The font problem report (see FontReportDialog.h).
#include "windows/source/tavi/FontReportDialog.h"

#include <sys/stat.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipcolor.h"
#include "ipd/ipcolourarray.h"
#include "ipd/ipfontfix.h"
#include "platform/ui/ui.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoEditFind.h"
#include "runway2/kvoFontAudit.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FontDlg.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/launch.h"
#include "windows/source/utils/strTable.h"

namespace {

// Checks a document's fonts against a character set file, fixes what the engine can, writes an
// HTML report and then steps through the text whose fonts lack characters. Report frees the old
// results, runs Check, applies the fixes and, if there were some, runs Check again, because they
// make the first audit out of date. The audit left in examined_ feeds NextProblem, which keeps its
// place between presses in position_, problem_ and find_. SetContext belongs before DoModal, and
// the audits are released through FreeResults, which each new run and the destructor call.
enum : int { kAllText = 1015, kTokenText = 1637, kFields = 1638, kStart = 1639, kEnd = 1640, kBoldItalic = 1091,
             kColourSpaces = 1142, kCharset = 1656, kBrowse = 1657, kNext = 1235, kFont = 1177, kApplyAll = 1237,
             kHelp = 3153 };
constexpr const char kPosition[] = "FontReportDialog";

// Only a regular file passes: an empty path, a folder or a path that stat cannot read is refused.
bool fileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string fileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // In /docs/a.pdf the last slash is at 5, so a.pdf is returned; a name without a slash comes back
  // whole.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

FontReportDialog::FontReportDialog(wxWindow* parent) : CBCGPDialogStyled(4100, parent, "Problem Report") {
  auto* top = new wxBoxSizer(wxVERTICAL);
  allText_ = new wxRadioButton(this, kAllText, "&All Text", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  top->Add(allText_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  auto* tokens = new wxBoxSizer(wxHORIZONTAL);
  tokenText_ = new wxRadioButton(this, kTokenText, "&Token Text: start:");
  startToken_ = new wxTextCtrl(this, kStart, "", wxDefaultPosition, wxSize(80, -1));
  startToken_->SetName("start");
  endToken_ = new wxTextCtrl(this, kEnd, "", wxDefaultPosition, wxSize(80, -1));
  endToken_->SetName("end");
  tokens->Add(tokenText_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  tokens->Add(startToken_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  tokens->Add(new wxStaticText(this, wxID_ANY, "&end:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  tokens->Add(endToken_, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(tokens, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  fields_ = new wxRadioButton(this, kFields, "Text &Fields");
  top->Add(fields_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  boldItalicBox_ = new wxCheckBox(this, kBoldItalic, "Check for Bold/Italic versions of fonts");
  colourSpacesBox_ = new wxCheckBox(this, kColourSpaces, "List document colour spaces");
  top->Add(boldItalicBox_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  top->Add(colourSpacesBox_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  auto* charsetRow = new wxBoxSizer(wxHORIZONTAL);
  charsetRow->Add(new wxStaticText(this, wxID_ANY, "C&harset file:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  charset_ = new wxTextCtrl(this, kCharset, "", wxDefaultPosition, wxSize(260, -1));
  charset_->SetName("Charset file");
  charsetRow->Add(charset_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  auto* browse = new wxButton(this, kBrowse, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
  browse->SetToolTip("Choose the character set file");
  charsetRow->Add(browse, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(charsetRow, 0, wxEXPAND | wxALL, 10);
  auto* problems = new wxBoxSizer(wxHORIZONTAL);
  next_ = new wxButton(this, kNext, "Next Problem");
  font_ = new CCustFontComboBox(0);
  font_->Create(this, kFont, wxEmptyString, wxDefaultPosition, wxSize(200, -1), 0, nullptr, wxCB_READONLY);
  font_->SetName("Problem font");
  applyAll_ = new wxButton(this, kApplyAll, "Apply to All");
  problems->Add(next_, 0, wxRIGHT, 6);
  problems->Add(font_, 1, wxRIGHT, 6);
  problems->Add(applyAll_, 0);
  top->Add(problems, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, kHelp, "&Help"), 0);
  buttons->AddStretchSpacer();
  auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  buttons->Add(cancel, 0, wxRIGHT, 6);
  buttons->Add(ok, 0);
  top->Add(buttons, 0, wxEXPAND | wxALL, 10);
  SetSizerAndFit(top);
  SetEscapeId(wxID_CANCEL);
  // The toolkit ties no label to its box: the label's mnemonic reaches the file box here.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    // The handled key is not skipped, so Alt+H goes to the file box and not to the Help button,
    // which has the same mnemonic.
    if (e.AltDown() && !e.ControlDown() && e.GetKeyCode() == 'H') charset_->SetFocus();
    else e.Skip();
  });

  for (int id : {kAllText, kTokenText, kFields})
    Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { UpdateTokenEdits(); }, id);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { boldItalic_ = boldItalicBox_->GetValue() ? 1 : 0; }, kBoldItalic);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    wxFileDialog pick(this, "Charset file", "", charset_->GetValue(), "*", wxFD_OPEN);
    if (pick.ShowModal() == wxID_OK) charset_->SetValue(pick.GetPath());
  }, kBrowse);
  // The handler does not skip the event, so the toolkit's default handling, which would end the
  // modal loop, does not run.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { (void)Report(); }, wxID_OK);  // OK does not close
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { NextProblem(); }, kNext);
  Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) {
    // Choosing a font changes no text: the view takes the keys again.
    if (view_) view_->SetFocus();
  }, kFont);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { uiEventLog("help topic=FontReport"); }, kHelp);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    wxRect r = GetRect();
    saveWindowPosition(kPosition, r.x, r.y, r.width, r.height, false);
    EndModal(wxID_CANCEL);
  }, wxID_CANCEL);
  // The problem font list stays disabled until Next Problem: it is filled right after the
  // dialog is first drawn (reading the document's and the installed fonts was most of the
  // opening's time), after this idle round's showing line.
  Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
    event.Skip();
    if (!fontsPending_ || !IsShownOnScreen()) return;
    // Idle events can queue this call more than once, and NextProblem may fill the list first, so
    // the flag is tested again inside.
    CallAfter([this] {
      if (fontsPending_) FillFontList();
    });
  });
  LogWhenShown("FontReportDialog");
}

FontReportDialog::~FontReportDialog() { FreeResults(); }

void FontReportDialog::FreeResults() {
  if (find_) kvoFindFree(find_);
  find_ = nullptr;
  // Points into examined_, so it must not outlive that array.
  problem_ = nullptr;
  position_ = 0;
  // Must be worked out while tokens_ is still alive: in token and field mode examined_ is the
  // token result's own array, and freeing both would release it twice.
  bool examinedIsTokens = tokens_ && examined_ == tokens_->audit;
  if (!examinedIsTokens) ipFontAuditFree(examined_, examinedCount_);
  examined_ = nullptr;
  examinedCount_ = 0;
  if (tokens_) ipTokenCheckResultFree(tokens_);
  tokens_ = nullptr;
  ipFontAuditFree(allFonts_, allFontsCount_);
  allFonts_ = nullptr;
  allFontsCount_ = 0;
  free(colourSpaces_);
  colourSpaces_ = nullptr;
  colourSpaceCount_ = 0;
}

void FontReportDialog::SetContext(CMainFrame* frame, CCorvanTaviView* view, CorvanPreferences* prefs) {
  // Results of an earlier context must not reach NextProblem under the new frame and view.
  FreeResults();
  frame_ = frame;
  view_ = view;
  prefs_ = prefs;
  charset_->ChangeValue(wxString::FromUTF8(prefs ? prefs->charsetFile : ""));
  boldItalic_ = prefs ? prefs->searchBoldItalic : 0;
}

int FontReportDialog::DoModal() {
  allText_->SetValue(true);
  boldItalicBox_->SetValue(boldItalic_ != 0);
  UpdateTokenEdits();
  next_->Disable();
  applyAll_->Disable();
  font_->Clear();
  font_->Disable();
  fontsPending_ = true;  // filled once the dialog is on screen
  // The boxes hold their values now: the dialog takes the size they ask for.
  // The file box shows its whole path.
  int pathWidth = charset_->GetTextExtent(charset_->GetValue()).x + 24;
  // At normal scale a path 400 pixels wide asks for 424 and wins over 260, while a short path
  // leaves the box at 260.
  charset_->SetMinSize(wxSize(std::max(FromDIP(260), pathWidth), -1));
  GetSizer()->SetSizeHints(this);
  restoreWindowPosition(kPosition, this);
  return ShowModal();
}

void FontReportDialog::FillFontList() {
  // Cleared before the work, and even when there is no font dialog to read from, so the filling is
  // not tried again on every idle event.
  fontsPending_ = false;
  font_->Clear();
  if (frame_ && frame_->GetFontDlg()) {
    FontDlg* fonts = frame_->GetFontDlg();
    fonts->LoadFontLists();
    font_->Initialise(fonts->documentFonts, fonts->documentCount, fonts->installedFonts, fonts->installedCount, u"", 0);
  }
}

void FontReportDialog::UpdateTokenEdits() {
  bool tokens = tokenText_->GetValue();
  startToken_->Enable(tokens);
  endToken_->Enable(tokens);
}

// Expects empty result fields, so FreeResults comes first. On failure, whatever was already filled
// in stays there for the next FreeResults to release.
bool FontReportDialog::Check(const std::string& charset) {
  CCorvanTaviDoc* doc = frame_ ? frame_->GetActiveDocument() : nullptr;
  IPDoc* ipdoc = doc ? doc->GetPDDoc() : nullptr;
  KVODoc* kvo = doc ? doc->GetKvoDoc() : nullptr;
  if (!ipdoc) return false;
  int error = 0;
  if (allText_->GetValue()) {
    examined_ = ipDocCheckFontsCharSets(ipdoc, &examinedCount_, charset.c_str(), nullptr, 0, boldItalic_, &error);
  } else {
    bool fielded = fields_->GetValue();
    std::string start = startToken_->GetValue().utf8_string(), end = endToken_->GetValue().utf8_string();
    // Field mode passes null tokens, so the start and end boxes play no part in it.
    tokens_ = kvoDocCheckTokFieldFonts(kvo, fielded ? nullptr : start.c_str(), fielded ? nullptr : end.c_str(),
                                       fielded ? 1 : 0, charset.c_str(), boldItalic_, &error);
    if (!tokens_) return false;
    // The whole document is audited as well, since the report is given that audit beside the
    // narrower token result.
    allFonts_ = ipDocCheckFontsCharSets(ipdoc, &allFontsCount_, charset.c_str(), nullptr, 0, boldItalic_, &error);
    // Borrowed, not copied: FreeResults recognises this case by comparing the pointers.
    examined_ = tokens_->audit;
    examinedCount_ = tokens_->auditCount;
  }
  if (error) return false;
  if (colourSpacesBox_->GetValue()) colourSpaces_ = ipDocLoadColourSpaceArray(ipdoc, &colourSpaceCount_);
  // The checks succeeded, so an error left behind on the way must not turn up later as the cause
  // of something else.
  kvoClearError();
  return true;
}

bool FontReportDialog::Report(const std::string& reportPath) {
  wxBusyCursor wait;
  FreeResults();
  std::string charset = charset_->GetValue().utf8_string();
  // Tested before Check, so a wrong path gets its own message rather than the engine's last error.
  if (!fileExists(charset)) {
    uiMessageBox(this, getCorvanString(2511), "Problem Report", UI_MB_OK | UI_MB_ICONWARNING);
    return false;
  }
  if (!Check(charset)) {
    AlertLastError();
    return false;
  }
  // Check has succeeded, which takes a frame with an active document, so neither is tested again.
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  // What the engine can fix from the installed fonts is fixed first, then checked again.
  std::string fonts = prefs_ ? prefs_->fontFolder : "";
  std::string tmpl = fonts + "/New Document.pdt";
  int fixed = 0;
  // The second check runs only if the call returns 0 and fixed is nonzero; otherwise the first
  // audit is kept and reported as it stands.
  if (examined_ && ipDocPerformFontFixes(doc->GetPDDoc(), examined_, examinedCount_, charset.c_str(), tmpl.c_str(),
                                         &fixed, nullptr) == 0 &&
      fixed) {
    // The fixes may have changed the document's fonts, so the font dialog's lists are read again.
    if (frame_->GetFontDlg()) frame_->GetFontDlg()->LoadFontLists();
    doc->SetModifiedFlag(true);
    FreeResults();
    if (!Check(charset)) {
      AlertLastError();
      return false;
    }
  }
  kvoClearError();
  uiEventLog("font-report fixed=%d problems=%d", fixed, examinedCount_);
  // A document without a path goes by its title, which then also forms the suggested report name.
  std::string name = fileNameOf(doc->GetPathName().empty() ? doc->GetTitle() : doc->GetPathName());
  std::string path = reportPath;
  // A caller that names the file skips the dialog. Cancelling it keeps the audit in memory but
  // stores no preferences.
  if (path.empty()) {
    wxFileDialog pick(this, wxString::FromUTF8(getCorvanString(246)), frame_->FileDialogFolder(),
                      wxString::FromUTF8("report for " + name + ".html"), "HTML (*.html)|*.html", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    uiEventLog("save-dialog report for %s.html", name.c_str());
    if (pick.ShowModal() != wxID_OK) return false;
    path = pick.GetPath().utf8_string();
  }
  FILE* out = ipFontReportBegin(path.c_str(), name.c_str());
  if (!out) {
    AlertLastError();
    return false;
  }
  // Holds plain pointers to the names, in the order of colourSpaces_; when it is empty the report
  // gets a null pointer instead.
  std::vector<const char*> spaceNames;
  for (int32_t i = 0; i < colourSpaceCount_; i++) spaceNames.push_back(ipColourKindName(colourSpaces_[i].kind));
  ipFontReportWrite(examined_, examinedCount_, out, tokens_ ? tokens_->textInfo : nullptr, tokens_ ? tokens_->textInfoCount : 0,
                    allFonts_, allFontsCount_, boldItalic_, spaceNames.empty() ? nullptr : spaceNames.data(),
                    static_cast<int32_t>(spaceNames.size()));
  ipFontReportEnd(out);
  if (prefs_) {
    // Reached only after the report has been written, so a run that stops earlier leaves the
    // preferences alone.
    prefs_->charsetFile = charset;
    prefs_->searchBoldItalic = boldItalic_;
  }
  wxRect r = GetRect();
  saveWindowPosition(kPosition, r.x, r.y, r.width, r.height, false);
  uiEventLog("font-report saved=%s missing=%d", path.c_str(), HasMissingCharacters() ? 1 : 0);
  launchDesktopOpen(path);
  next_->Enable(HasMissingCharacters());
  return true;
}

// Without results the answer is false, and the audit function is not called with a null array.
bool FontReportDialog::HasMissingCharacters() const { return examined_ && ipFontAuditAnyMissing(examined_, examinedCount_); }

void FontReportDialog::NextProblem() {
  applyAll_->Disable();
  wxBusyCursor wait;
  CCorvanTaviDoc* doc = frame_ ? frame_->GetActiveDocument() : nullptr;
  KVODoc* kvo = doc ? doc->GetKvoDoc() : nullptr;
  if (!kvo || !view_) return;
  // SelectFontByName below needs the list, which is still empty if the deferred filling has not
  // run yet.
  if (fontsPending_) FillFontList();
  // start: a search for text in the next problem's font over every page.
  auto start = [&]() -> bool {
    // position_ is passed by address and carries the place in the audit from one problem to the
    // next.
    problem_ = ipFontAuditNextMissing(examined_, examinedCount_, &position_);
    if (!problem_) return false;
    find_ = kvoFindCreate(kvo, u"", 0, 0);
    if (!find_) return false;
    kvoFindSetEditText(find_, 1);
    // Pages count from 0 here: a document of five pages is searched from 0 to 4.
    kvoFindSetStart(find_, 0, doc->GetPageCount() - 1);
    kvoFindSetCriteria(nullptr, kvoFindGetCriteria(find_), problem_->name, -1, 0, -1, 0, 0);
    return true;
  };
  // A null find_ marks the first press or a finished walk. A search is then opened for the next
  // problem font, and if that fails there is nothing to step to.
  if (!find_ && !start()) {
    if (find_) kvoFindFree(find_);
    find_ = nullptr;
    font_->Disable();
    uiMessageBox(this, getCorvanString(135), "Problem Report", UI_MB_OK);
    return;
  }
  // One press takes one match; find_ stays open and holds the place for the next press.
  const KVOFindMatch* match = kvoFindNext(find_);
  if (!match) {
    // This font's text is done: on to the next problem's.
    kvoFindFree(find_);
    find_ = nullptr;
    if (!start()) {
      // Back to the top of the audit, so another press starts the walk again from the first
      // problem.
      position_ = 0;
      font_->Disable();
      uiMessageBox(this, getCorvanString(136), "Problem Report", UI_MB_OK);
      return;
    }
    match = kvoFindNext(find_);
    if (!match) return;
  }
  font_->Enable();
  font_->SelectFontByName(utf8ToU16(problem_->name));
  // The match counts pages from 0 and GoToPage from 1: a match on page 0 opens page 1.
  view_->GoToPage(match->page + 1, true);
  if (match->sel) view_->EnterTextEdit(match->sel, true);
  uiEventLog("font-report next font=%s page=%d", problem_->name, match->page + 1);
}
