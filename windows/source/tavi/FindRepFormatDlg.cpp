// The shared part of the format replacement dialogs (see FindRepFormatDlg.h).
#include "windows/source/tavi/FindRepFormatDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <string>

#include "global/kvoError.h"
#include "ipd/ipsettings.h"
#include "platform/ui/ui.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoEditFind.h"
#include "runway2/kvoReplace.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FontDlg.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/StyledBases.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Searches text by font and size instead of by words and runs Replace All over the whole document
// for the dialogs built on it. A subclass constructor creates its controls and then calls
// FinishLayout; its Show calls BeginShow and FillFindFonts before the window appears. A run starts
// in OnReplaceAllButton, takes its searches from CreateSearch and its record from NewFormatInfo,
// and ends with AfterReplaceAll. busy_ decides whether the button, Escape and closing act at once
// or only ask the run to stop.
wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }

}  // namespace

FindRepFormatDlg::FindRepFormatDlg(int templateId, CMainFrame* frame, const char* section, const char* place,
                                   const wxString& title)
    : FindRepBaseDlg(templateId, frame, section, title), place_(place) {
  // Created here but placed by the subclass, which adds it to the rows it hands to FinishLayout.
  findFont_ = new CCustFontComboBox();
  findFont_->Create(this, 1650, "", wxDefaultPosition, wxSize(FromDIP(240), -1), 0, nullptr, wxCB_READONLY);
}

// Call it once, as the last layout step of a subclass constructor: run_ and close_ are null before
// it, and the rows must already hold their controls.
void FindRepFormatDlg::FinishLayout(wxFlexGridSizer* rows) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* body = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxVERTICAL);
  left->Add(rows, 0, wxEXPAND | wxALL, 8);
  auto* hint = new wxStaticText(this, 1330, "e.g.\"Arial\",  \"Times*\" or \"Font?\"");
  hint->Disable();
  left->Add(hint, 0, wxLEFT | wxRIGHT, 8);
  auto* status = new wxStaticText(this, kFindRepStatus, "", wxDefaultPosition, wxSize(FromDIP(300), -1),
                                  wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
  auto* changes = new wxStaticText(this, kFindRepChanges, "", wxDefaultPosition, wxSize(FromDIP(300), -1),
                                   wxST_NO_AUTORESIZE);
  left->Add(status, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);
  left->Add(changes, 0, wxEXPAND | wxALL, 8);
  body->Add(left, 1, wxEXPAND);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  run_ = new wxButton(this, kFindRepReplaceAll, text(508));
  close_ = new wxButton(this, wxID_CANCEL, "&Close");
  buttons->Add(run_, 0, wxEXPAND | wxBOTTOM, 6);
  buttons->Add(close_, 0, wxEXPAND);
  body->Add(buttons, 0, wxALL, 8);
  top->Add(body, 1, wxEXPAND);
  SetSizer(top);
  run_->SetDefault();
  top->SetSizeHints(this);
  run_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnReplaceAllButton(); });
  close_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnClose(); });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnClose(); });
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() != WXK_ESCAPE) {
      // Other keys are passed on; without Skip the hook would swallow typing in the boxes.
      event.Skip();
      return;
    }
    if (busy_) RequestStop();
    else OnClose();
  });
}

void FindRepFormatDlg::AddToHistory(int control, const wxString& value) {
  (void)control;
  (void)value;  // the font and size lists keep no history
}

bool FindRepFormatDlg::NeedsBackupWarning() {
  const CorvanPreferences* prefs = getCorvanPreferences();
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  // Missing preferences or a batch size of 0 or less count as 150 pages.
  const int batch = prefs && prefs->numBatchPages > 0 ? prefs->numBatchPages : 150;
  // True only if the document needs more than one batch: with 150 pages a batch, 150 pages give
  // false and 151 give true.
  return doc && batch < doc->GetPageCount();
}

void FindRepFormatDlg::GetPageSpan(int* first, int* last) {
  // Pages count from 0 and the last one is included, so a document of 10 pages gives 0 to 9.
  // Without a document both ends are 0.
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  *first = 0;
  *last = doc ? doc->GetPageCount() - 1 : 0;
}

KVOFind* FindRepFormatDlg::CreateSearch(bool fromSelectionStart, bool batched) {
  (void)fromSelectionStart;
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  KVODoc* kdoc = doc ? doc->GetKvoDoc() : nullptr;
  // A document alone is not enough; without a view there is no search either, and callers must
  // expect null.
  if (!kdoc || !frame_->GetTaviView()) return nullptr;
  KVOFind* search = kvoFindCreate(kdoc, nullptr, 0, 0);
  if (!search) return nullptr;
  kvoFindSetWildcards(search, 0);
  // The list is read once and the name kept, so that all batches of a run look for the same font.
  // The flag is separate because an empty name is a valid cached answer, meaning any font.
  if (!findNameCached_) {
    findName_ = SelectedName(findFont_);
    findNameCached_ = true;
  }
  kvoFindSetCriteria(nullptr, kvoFindGetCriteria(search), findName_.empty() ? nullptr : findName_.c_str(), -1, 0, -1, 0,
                     SizeToFind());
  // A batched search gets no page range here; otherwise it covers the whole document.
  if (!batched) kvoFindSetStart(search, 0, doc->GetPageCount() - 1);
  kvoFindSetUser(search, this);
  return search;
}

void FindRepFormatDlg::RestartSearchOnDoc(bool fromSelectionStart, bool keepStart) {
  (void)fromSelectionStart;
  (void)keepStart;
}

std::string FindRepFormatDlg::SelectedName(const CCustFontComboBox* box) {
  if (!box) return "";
  std::u16string name;
  box->GetSelectedFontName(&name);
  std::string utf8 = taviFromUtf16(name).ToStdString(wxConvUTF8);
  // "Any" is recognised by its displayed text and becomes an empty name, which CreateSearch passes
  // on as null.
  return utf8 == getCorvanString(364) ? std::string() : utf8;
}

void FindRepFormatDlg::FillFindFonts(const std::string& fontName) {
  FontDlg* fonts = frame_->GetFontDlg();
  // The document's fonts only: the system fonts are kept out while the list is built.
  const int32_t noSystem = ipGetNoSystemFonts();
  ipSetNoSystemFonts(1);
  if (fonts) fonts->LoadFontLists();
  findFont_->Initialise(fonts ? fonts->documentFonts : nullptr, fonts ? fonts->documentCount : 0, nullptr, 0,
                        utf8ToU16(getCorvanString(364)), 0);
  // The setting is global, so it is put back before the second load. That load returns FontDlg to
  // its full lists, which the font dialog reads for its replacement list right after this call.
  ipSetNoSystemFonts(noSystem);
  if (fonts) fonts->LoadFontLists();
  // Entry 0 is "Any"; it stays selected when fontName is empty.
  findFont_->SetSelection(0);
  if (!fontName.empty()) findFont_->SelectFontByName(utf8ToU16(fontName));
}

void FindRepFormatDlg::BeginShow() {
  if (frame_->GetTaviView()) CentreOnParent();
  restoreWindowPosition(place_.c_str(), this);
  SetCaption(kFindRepReplaceAll, text(508));
  EnableControl(kFindRepReplaceAll, true);
  ClearStatus();
  findName_.clear();
  findNameCached_ = false;
}

void FindRepFormatDlg::NewFormatInfo() {
  // The previous record is freed first, so pointers to it are dead after this call. Creation can
  // fail, hence the null test in the subclasses.
  kvoReplaceInfoFree(replaceInfo_);
  replaceInfo_ = kvoReplaceInfoCreate();
  if (!replaceInfo_) return;
  replaceInfo_->editKind = KVO_REPLACE_EDIT_FORMAT;
  replaceInfo_->adaptCase = 0;
  replaceInfo_->fitMode = KVO_REPLACE_FIT_REFLOW;
  replaceInfo_->user = this;
}

void FindRepFormatDlg::OnReplaceAllButton() {
  // The same button starts and stops: a press during a run only sets the request, and the run
  // itself ends later.
  if (busy_) {
    RequestStop();
    return;
  }
  if (IsStopCaption()) return;
  if (uiMessageBox(this, getCorvanString(110), getCorvanString(2002), UI_MB_OKCANCEL | UI_MB_ICONQUESTION) != UI_IDOK)
    return;
  // A stop left over from an earlier run would otherwise end this one at once.
  stopRequested_ = false;
  ClearStatus();
  close_->Disable();
  ReplaceAll();
  ClearStatus();
  // AfterReplaceAll comes before the cached name is dropped, and the next run then reads the font
  // list afresh.
  AfterReplaceAll();
  findName_.clear();
  findNameCached_ = false;
  close_->Enable();
}

// The window is hidden, not destroyed, so the object and its controls serve the next Show. During
// a run it stays open and has to be closed again once the run has stopped.
void FindRepFormatDlg::OnClose() {
  if (busy_) {
    RequestStop();
    return;
  }
  BeforeClose();
  wxRect r = GetRect();
  saveWindowPosition(place_.c_str(), r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
  Hide();
}
