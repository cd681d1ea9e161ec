// The translation import dialog (see TransImport.h). "&Fitting..." edits the document's own
// fitting settings (its private dictionary's "Fitting" entry); the other choices are read by
// the caller after OK.
#include "windows/source/tavi/TransImport.h"
#include "windows/source/tavi/CorvanTaviApp.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <sys/stat.h>

#include "global/kvoError.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/FontSubs.h"
#include "windows/source/tavi/GalleyFittingSimple.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TransExportDlg.h"
#include "windows/source/utils/strTable.h"

namespace {

// Controls of dialog 4104.
constexpr int kFile = 1465, kBrowse = 1649, kAutoFit = 1648, kFitting = 1650, kReset = 1655;
constexpr int kFontCount = 1363, kFonts = 1636, kLanguageText = 1362, kLanguage = 1233, kHelp = 3153;

std::string tr(int id, const char* fallback) {
  bool found = false;
  std::string s = getCorvanString(id, &found);
  return found ? s : fallback;
}

// Looked up at each use instead of being kept in the dialog. It is null without a main frame or an
// active document, and OnFitting tests for that.
IPDoc* activeDoc() {
  CMainFrame* frame = GetMainFrame();
  return frame && frame->GetActiveDocument() ? frame->GetActiveDocument()->GetPDDoc() : nullptr;
}

// Only regular files pass: an empty path, a missing file or a folder gives false. stat follows
// symbolic links, so a link to a regular file passes.
bool fileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

CTransImport::CTransImport(const std::string& captionText, wxWindow* parent)
    : CBCGPDialogStyled(4104, parent, wxString::FromUTF8(captionText.c_str())), caption(captionText) {
  // The defaults go in first, so that the two shrink flags set next are not overwritten. These
  // values hold until OnFitting reads settings stored in the document.
  ipTLAutoFitInit(&fitting);
  fitting.doShrink = fitting.shrinkFonts = 1;
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
  fileRow->Add(new wxStaticText(this, wxID_ANY, "&Translated file:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  file_ = new wxTextCtrl(this, kFile, "", wxDefaultPosition, wxSize(320, -1));
  fileRow->Add(file_, 1, wxRIGHT, 6);
  fileRow->Add(new wxButton(this, kBrowse, "&Browse..."), 0);
  top->Add(fileRow, 0, wxEXPAND | wxALL, 8);
  auto* fitRow = new wxBoxSizer(wxHORIZONTAL);
  autoFitBox_ = new wxCheckBox(this, kAutoFit, "&Automatically fit text where needed");
  fittingButton_ = new wxButton(this, kFitting, "&Fitting...");
  fitRow->Add(autoFitBox_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  fitRow->Add(fittingButton_, 0);
  top->Add(fitRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  resetBox_ = new wxCheckBox(this, kReset, "&Reset letter spacing");
  top->Add(resetBox_, 0, wxALL, 8);
  auto* fontRow = new wxBoxSizer(wxHORIZONTAL);
  fonts_ = new wxStaticText(this, kFontCount, "Font substitutions: 0");
  fontRow->Add(fonts_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  fontRow->Add(new wxButton(this, kFonts, "&Fonts..."), 0);
  top->Add(fontRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  auto* langRow = new wxBoxSizer(wxHORIZONTAL);
  language_ = new wxStaticText(this, kLanguageText, "Current language:");
  langRow->Add(language_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  langRow->Add(new wxButton(this, kLanguage, "&Language..."), 0);
  top->Add(langRow, 0, wxEXPAND | wxALL, 8);
  top->Add(new wxStaticText(this, wxID_ANY,
                            "For best results, ensure current spellcheck and hyphenation language matches the language of "
                            "the file being imported"),
           0, wxLEFT | wxRIGHT, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, kHelp, "&Help"), 0, wxRIGHT, 6);
  buttons->AddStretchSpacer();
  auto* ok = new wxButton(this, wxID_OK, "&OK");
  ok->SetDefault();
  buttons->Add(ok, 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, wxID_CANCEL, "&Cancel"), 0);
  top->Add(buttons, 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);

  // autoFit follows the box at once, because "&Fitting..." may be used only while automatic
  // fitting is on.
  autoFitBox_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    autoFit = autoFitBox_->GetValue() ? 1 : 0;
    fittingButton_->Enable(autoFit != 0);
  });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBrowse(); }, kBrowse);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnFitting(); }, kFitting);
  // The count is refreshed however the font dialog was closed, so the label matches the
  // substitutions as they now stand.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    CFontSubs subs(this, activeDoc());
    subs.ShowModal();
    ShowFontCount();
  }, kFonts);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // The result is not needed: after a cancelled choice the label is simply written again with
    // the same name.
    transChooseLanguage(this);
    language_->SetLabel(wxString::FromUTF8(("Current language: " + transCurrentLanguageName()).c_str()));
  }, kLanguage);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { uiEventLog("help Importing"); }, kHelp);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent&) { OnInitDialog(); });
}

// Carries the public fields into the controls when the dialog is shown, so the caller can set
// autoFit, resetLetterSpacing, caption and translatedFile after construction.
void CTransImport::OnInitDialog() {
  autoFitBox_->SetValue(autoFit != 0);
  // Setting the box from code sends no checkbox event, so the button's state has to be set here as
  // well.
  fittingButton_->Enable(autoFit != 0);
  resetBox_->SetValue(resetLetterSpacing != 0);
  SetTitle(wxString::FromUTF8(caption.c_str()));
  file_->ChangeValue(wxString::FromUTF8(translatedFile.c_str()));
  language_->SetLabel(wxString::FromUTF8(("Current language: " + transCurrentLanguageName()).c_str()));
  ShowFontCount();
  uiEventLog("trans-import-dialog autofit=%d file=%s", autoFit, translatedFile.c_str());
}

void CTransImport::ShowFontCount() {
  fonts_->SetLabel(wxString::Format("Font substitutions: %d", transFontSubstitutionCount(activeDoc())));
}

// Asks until an existing file is picked or the user cancels. Only a file that passes fileExists
// reaches translatedFile; cancelling leaves the earlier path in place.
void CTransImport::OnBrowse() {
  CMainFrame* frame = GetMainFrame();
  std::string proposed = translatedFile;
  for (;;) {
    // A new file dialog is made in each round, so that it opens with the current proposal as its
    // file name.
    wxFileDialog pick(this, wxString::FromUTF8(tr(232, "Select XML or text translation to import").c_str()),
                      frame ? frame->FileDialogFolder() : wxString(), wxString::FromUTF8(proposed.c_str()),
                      "Translations (*.txt;*.xml)|*.txt;*.xml|Text (.txt)|*.txt|XML (*.xml)|*.xml|All Files (*.*)|*",
                      wxFD_OPEN);
    uiEventLog("open-dialog translation");
    if (pick.ShowModal() != wxID_OK) return;
    std::string path(pick.GetPath().utf8_str());
    if (fileExists(path)) {
      translatedFile = path;
      file_->ChangeValue(wxString::FromUTF8(path.c_str()));
      return;
    }
    taviTellFileNotFound(this, path, caption);
    // The missing path becomes the next proposal, so that a mistyped name can be corrected instead
    // of entered again.
    proposed = path;
  }
}

// Reads the stored settings, lets the user edit them and writes them back to the document. Without
// a document or its private dictionary it returns without a message.
void CTransImport::OnFitting() {
  IPDoc* doc = activeDoc();
  if (!doc) return;
  IPDict* priv = ipDocGetTarvoDict(doc);
  if (!priv) return;
  IPDict* stored = ipdm::probeDict(priv, "Fitting");
  // With nothing stored, fitting keeps its present values: the constructor's defaults or those of
  // an earlier visit.
  if (stored) ipTLAutoFitRead(&fitting, stored);
  // The dialog gets the address of the member, so what it changes is what gets written below and
  // what the caller finds in fitting.
  CGalleyFittingSimple dialog(this, &fitting);
  if (dialog.ShowModal() != wxID_OK) return;
  // An existing dictionary is reused and a new one is created only for a document without one, and
  // only after OK, so cancelling adds nothing to the document.
  IPDict* dict = stored ? stored : ipDictCreate(doc);
  // The steps run in order and stop at the first failure, nonzero being failure: a dictionary that
  // could not be filled is never put under "Fitting".
  if (!dict || ipTLAutoFitWrite(&fitting, dict) != 0 || ipdm::putDict(priv, "Fitting", dict) != 0) {
    // The message is fetched before the error is cleared, and a null message becomes an empty text
    // because a string cannot be built from null.
    uiMessageBox(this, kvoErrorMessage() ? kvoErrorMessage() : "", caption, UI_MB_OK | UI_MB_ICONWARNING);
    kvoClearError();
    return;
  }
  // Reached only once the settings are stored. Both the IPDoc and the frame's document keep a
  // modified state, so both are told.
  ipDocSetModified(doc);
  if (CMainFrame* frame = GetMainFrame())
    if (frame->GetActiveDocument()) frame->GetActiveDocument()->SetModifiedFlag(true);
  uiEventLog("fitting stored shrink=%d", fitting.doShrink);
}

// The two check boxes are stored before the path is tested, so after an empty path they are
// already up to date while translatedFile is unchanged and the dialog stays open.
void CTransImport::OnOK() {
  autoFit = autoFitBox_->GetValue() ? 1 : 0;
  resetLetterSpacing = resetBox_->GetValue() ? 1 : 0;
  std::string path(file_->GetValue().utf8_str());
  // A typed path is tested only for being empty; fileExists is applied in OnBrowse alone, so the
  // caller must be ready for a file that cannot be opened.
  if (path.empty()) {
    uiMessageBox(this, tr(96, "Please choose a translated file to import"), caption, UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  translatedFile = path;
  EndModal(wxID_OK);
}
