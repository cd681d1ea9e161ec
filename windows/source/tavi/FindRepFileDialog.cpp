// "Find & Replace In Files" and its "Setup Folders" (see FindRepFileDialog.h).
#include "windows/source/tavi/FindRepFileDialog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/button.h>
#include <wx/dir.h>
#include <wx/log.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "global/appshell.h"
#include "global/file.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipdoc.h"
#include "ipd/ipsecurity.h"
#include "ipd/ipsettings.h"
#include "platform/ui/ui.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoEditFind.h"
#include "runway2/kvoReplace.h"
#include "runway2/runway.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/FileDialogs.h"
#include "windows/source/tavi/FindResultRows.h"
#include "windows/source/tavi/FindResults.h"
#include "windows/source/tavi/ListCtrls.h"
#include "windows/source/tavi/XHyperLink.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Finds or replaces text or hyperlinks in a list of PDF files, one list row per file.
// FindAllInFiles and ReplaceAllInFiles set replaceMode_, lock the controls and call RunFiles,
// which passes the rows one after another to FindAllInFile or ReplaceInFile. Those read
// currentPath_ and leave matchCount_, processedPath_ and lastErrorText_, from which RunFiles fills
// the row and the counters. A replaced file is written to a temporary file that is renamed to its
// destination. Stopping works through stopRequested_, which the progress callback and the loops
// check.
constexpr int kIdHelp = 686;
constexpr int kIdIgnoreErrors = 1600;
constexpr int kIdAdd = 1578;
constexpr int kIdAddFolder = 1580;
constexpr int kIdDelete = 1612;
constexpr int kIdDeleteAll = 4625;
constexpr int kIdView = 1583;
constexpr int kIdList = 1206;
constexpr int kIdFindPrevious = 1270;
constexpr int kFindRepByText = 1360;
constexpr int kFindRepReplaceText = 1547;
constexpr int kFindRepReplaceFormat = 1562;
constexpr int kFindRepRange = 1575;
constexpr int kCounterIds[4] = {1332, 1335, 1624, 1626};  // processed, skipped, failed, unprocessed
constexpr int kCounterLabels[4] = {9460, 9461, 9462, 9463};

// Row statuses (string ids) and their colours (0xBBGGRR).
constexpr int kNotProcessed = 4638;
// A row keeps its state as the text of one of these strings in column 1. ColourRow,
// DeleteSelectedFiles, ResetStatuses and RunFiles read it back by comparing texts, so the strings
// must differ from each other.
constexpr int kProcessing = 2561;
constexpr int kProcessed = 512;
constexpr int kFailed = 513;
constexpr int kError = 514;
constexpr uint32_t kGreen = 0x008B00;
// The item data of a row a Replace All processed.
constexpr long kReplacedRow = 1;
// In the 0xBBGGRR order the lowest byte is red, so this is pure red and not blue.
constexpr uint32_t kRed = 0x0000FF;

constexpr int kErrBadName = 6;
constexpr int kErrOpenInWindow = 11;
constexpr int kErrNoEditing = 40;
// FindAllInFile and ReplaceBatch return this for a stopped file, and RunFiles then asks the user
// even when errors are being ignored.
constexpr int kErrStopped = 31;

wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }
std::string utf8(const wxString& value) { return std::string(value.utf8_str()); }

std::string fileNameOf(const std::string& path) {
  // "/in/a.pdf" gives "a.pdf"; a path without a slash is already the name.
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
  // "/in/a.pdf" gives "/in", "/a.pdf" gives "/" and "a.pdf" gives ".", so the result can be joined
  // with a name again without changing where it points.
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  // A folder that ends in a slash gets no second one: "/" and "a.pdf" make "/a.pdf".
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool endsWithPdf(const std::string& name) {
  // The length test keeps the pointer from starting before the name. The comparison ignores case,
  // so "A.PDF" counts.
  return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".pdf") == 0;
}

// The engine's page progress of a file run: the status line and the frame's status bar; a
// requested stop is its cancel answer.
int filesProgress(const char* message, int32_t page, void* user) {
  (void)page;
  // The user pointer is the dialog that CreateFileSearch registered together with this callback.
  auto* dialog = static_cast<CFindRepFileDialog*>(user);
  if (CMainFrame* frame = GetMainFrame()) frame->SetStatusText(message ? message : "");
  return dialog->PollStatus(message ? message : "") ? kErrStopped : 0;
}

// A new empty file beside target ("<folder>/.<name>.XXXXXX", passed over by Add Folder);
// "" when none can be made (the reason recorded).
std::string makeTemporaryBeside(const std::string& target) {
  // The temporary file lies in the target's own folder so that the later rename stays within one
  // file system and can replace the target in a single step.
  std::string pattern = joinPath(folderOf(target), "." + fileNameOf(target) + ".XXXXXX");
  // mkstemp writes the final name over the X characters, so it needs a writable buffer with its
  // own terminating zero.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  int fd = mkstemp(name.data());
  if (fd < 0) {
    kvoSetError(__FILE__, __LINE__, 16, "Failed creating temporary file: %s", strerror(errno));
    return "";
  }
  // Only the name is needed from here on. The empty file stays on disk, and the caller has to
  // rename it or remove it.
  close(fd);
  return name.data();
}

// Copies source to target keeping the source's access and modification times. 0 or the error.
int copyKeepingTimes(const std::string& source, const std::string& target) {
  // Only a failed copy is an error. If the times cannot be read or set, the copy stands with new
  // ones and the answer is still 0.
  int rc = kvoCopyFile(source.c_str(), target.c_str(), nullptr);
  if (rc) return rc;
  struct stat st;
  if (stat(source.c_str(), &st) != 0) return 0;  // copied without them
  int fd = open(target.c_str(), O_WRONLY);
  if (fd < 0) return 0;
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  (void)futimens(fd, times);
  close(fd);
  return 0;
}

}  // namespace

// ---- Setup Folders ----

CFileOptions::CFileOptions(wxWindow* parent) : CBCGPDialogStyled(4000, parent, text(9464)) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, 6, 6);
  grid->AddGrowableCol(0, 1);
  auto row = [this, grid](int checkId, int checkText, int editId, int browseId, int browseText, wxCheckBox** check,
                          wxTextCtrl** edit, wxButton** browse) {
    *check = new wxCheckBox(this, checkId, text(checkText));
    grid->Add(*check, 0, wxALIGN_CENTER_VERTICAL);
    // The grid has two columns. This empty cell completes the check box's row, so the edit box and
    // its Browse button land together on the next one.
    grid->AddSpacer(0);
    *edit = new wxTextCtrl(this, editId, "", wxDefaultPosition, wxSize(FromDIP(320), -1));
    grid->Add(*edit, 1, wxEXPAND);
    *browse = new wxButton(this, browseId, text(browseText));
    grid->Add(*browse, 0);
    (*check)->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateEnables(); });
  };
  row(1603, 9465, 1631, 1263, 9466, &processedCheck_, &processedEdit_, &processedBrowse_);
  row(1281, 9467, 1628, 1246, 9468, &errorCheck_, &errorEdit_, &errorBrowse_);
  top->Add(grid, 1, wxEXPAND | wxALL, 10);
  processedBrowse_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Browse(processedEdit_, &processedFolder, 2492); });
  errorBrowse_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Browse(errorEdit_, &errorFolder, 2493); });
  FinishWithOkCancel(top, text(9469));
  Bind(wxEVT_BUTTON, &CFileOptions::OnOK, this, wxID_OK);
  LogWhenShown("SetupFolders");
}

// Reloads the check boxes and paths from the "Batch" profile section for each showing.
// UpdateEnables has to be called by hand, because setting a check box from code sends no event.
int CFileOptions::ShowModal() {
  processedEdit_->ChangeValue(wxString::FromUTF8(processedFolder.c_str()));
  errorEdit_->ChangeValue(wxString::FromUTF8(errorFolder.c_str()));
  processedCheck_->SetValue(profileGetInt("Batch", "Processed Check", 0) != 0);
  errorCheck_->SetValue(profileGetInt("Batch", "Error Check", 0) != 0);
  processedEdit_->ChangeValue(wxString::FromUTF8(profileGetString("Batch", "Processed Path", "").c_str()));
  errorEdit_->ChangeValue(wxString::FromUTF8(profileGetString("Batch", "Error Path", "").c_str()));
  UpdateEnables();
  return CBCGPDialogStyled::ShowModal();
}

void CFileOptions::UpdateEnables() {
  processedEdit_->Enable(processedCheck_->GetValue());
  processedBrowse_->Enable(processedCheck_->GetValue());
  errorEdit_->Enable(errorCheck_->GetValue());
  errorBrowse_->Enable(errorCheck_->GetValue());
}

void CFileOptions::Browse(wxTextCtrl* edit, std::string* folder, int titleId) {
  // The old folder is dropped before the choice, so cancelling the folder dialog empties both the
  // stored folder and the edit box.
  folder->clear();
  std::string chosen;
  if (!BrowseForFolder(this, titleId, &chosen, fileDialogFolder())) chosen.clear();
  *folder = chosen;
  edit->ChangeValue(wxString::FromUTF8(chosen.c_str()));
}

// Returns true when the folder exists or has just been made. A refusal or a failed creation
// returns false, which keeps Setup Folders open.
bool CFileOptions::EnsureFolder(const std::string& path) {
  if (kvoIsDirectory(path.c_str())) return true;
  if (uiMessageBox(this, strFormat(getCorvanString(113), {path}), getCorvanString(2002),
                   UI_MB_YESNO | UI_MB_ICONQUESTION) != UI_IDYES)
    return false;
  // An older error is cleared first, so that the message shown below comes from this attempt.
  kvoClearError();
  if (kvoMkdirs(path.c_str()) != 0) {
    uiMessageBox(this, kvoErrorMessage() ? kvoErrorMessage() : path, getCorvanString(2002), UI_MB_OK | UI_MB_ICONERROR);
    kvoClearError();
    return false;
  }
  return true;
}

bool CFileOptions::TakeFolder(wxTextCtrl* edit, int emptyMessage, const char* key, std::string* folder) {
  std::string chosen = utf8(edit->GetValue());
  if (chosen.empty()) {
    uiMessageBox(this, getCorvanString(emptyMessage), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    return false;
  }
  *folder = chosen;
  // The path is written to the profile before the folder is checked, so it is offered again next
  // time even if the user declines to create it now.
  profileWriteString("Batch", key, chosen.c_str());
  return EnsureFolder(chosen);
}

void CFileOptions::OnOK(wxCommandEvent&) {
  // Each early return leaves the dialog open for another try. An unchecked box means an empty
  // folder string, which ReplaceInFile and CopyToFolder take as "no folder".
  if (!errorCheck_->GetValue()) errorFolder.clear();
  else if (!TakeFolder(errorEdit_, 132, "Error Path", &errorFolder)) return;
  if (processedCheck_->GetValue()) {
    if (!TakeFolder(processedEdit_, 2506, "Processed Path", &processedFolder)) return;
  } else {
    processedFolder.clear();
    // Without a folder for processed files, ReplaceInFile writes each result over its source, so
    // the user has to agree first.
    if (uiMessageBox(this, getCorvanString(2505), getCorvanString(2002), UI_MB_YESNO | UI_MB_ICONQUESTION) != UI_IDYES)
      return;
  }
  // The check boxes are remembered only once both folders are accepted, unlike the paths, which
  // TakeFolder stores as it goes.
  profileWriteInt("Batch", "Error Check", errorCheck_->GetValue() ? 1 : 0);
  profileWriteInt("Batch", "Processed Check", processedCheck_->GetValue() ? 1 : 0);
  uiEventLog("setup-folders processed=%s error=%s", processedFolder.c_str(), errorFolder.c_str());
  EndModal(wxID_OK);
}

// ---- the dialog ----

CFindRepFileDialog::CFindRepFileDialog(CMainFrame* frame)
    : CFindRepDialog(frame, 4108, "FindRepFile", "Find Replace File", 488, "FindReplaceFileDialog") {
  // Made once and kept with the dialog, because RunFiles reads the two chosen folders from it
  // after its window has closed.
  folderOptions_ = std::make_unique<CFileOptions>(this);
  // One match at a time has no place here: Find Next, Find Previous and Replace go.
  for (int id : {int(kFindRepFindNext), kIdFindPrevious, int(kFindRepReplace)}) {
    EnableControl(id, false);
    ShowControl(id, false);
  }
  // Find All (the default) heads the buttons, Help ends them.
  wxSizer* buttons = FindWindow(kFindRepReplaceAll)->GetContainingSizer();
  auto* findAll = static_cast<wxButton*>(FindWindow(kFindRepFindAll));
  findAll->SetLabel(text(511));
  // Detach takes the button out of the sizer without destroying it, so the same window can go back
  // in at the top.
  buttons->Detach(findAll);
  buttons->Insert(0, findAll, 0, wxEXPAND | wxBOTTOM, 6);
  // Its Find All lists counts per file in its own list, not rows in the results list.
  ShowControl(kFindRepShowResults, false);
  EnableControl(kFindRepShowResults, false);
  findAll->SetDefault();
  SetCaption(kFindRepReplaceAll, text(508));
  buttons->Add(new wxButton(this, kIdHelp, text(9490)), 0, wxEXPAND | wxBOTTOM, 6);
  // Nothing is shown in the view: no zoom. "Hyperlinks" below the other options.
  zoom_->Hide();
  wxSizer* options = zoom_->GetContainingSizer();
  hyperlinks_ = new wxCheckBox(this, kFindRepHyperlinks, text(9491));
  // The position counts from the end, so the box goes in front of the last two items: with 6 items
  // it is inserted at index 4.
  options->Insert(options->GetItemCount() - 2, hyperlinks_, 0, wxLEFT | wxRIGHT | wxTOP, 8);
  InitOptions();
  // Read after InitOptions, so that the mode agrees with the box as it stands at the end of the
  // set-up.
  hyperlinkMode_ = hyperlinks_->GetValue() ? 1 : 0;
  // The file list with its buttons and counters under the find controls.
  wxSizer* upper = GetSizer();
  // The false argument keeps the old sizer alive while it is released from the window. It then
  // becomes the upper part of the new one; without it the find controls would lose their layout.
  SetSizer(nullptr, false);
  auto* whole = new wxBoxSizer(wxVERTICAL);
  whole->Add(upper, 0, wxEXPAND);
  ignoreErrors_ = new wxCheckBox(this, kIdIgnoreErrors, text(9492));
  ignoreErrors_->SetValue(profileGetInt("FindRepFile", "Ignore Errors", 0) != 0);
  whole->Add(ignoreErrors_, 0, wxLEFT | wxRIGHT, 8);
  list_ = new CKestuListCtrl(this, kIdList, wxLC_REPORT);
  list_->SetMinSize(wxSize(FromDIP(440), FromDIP(160)));
  list_->InsertColumn(0, text(263), wxLIST_FORMAT_LEFT, FromDIP(140));
  list_->InsertColumn(1, text(4637), wxLIST_FORMAT_CENTRE, FromDIP(90));
  list_->InsertColumn(2, text(147), wxLIST_FORMAT_LEFT, FromDIP(170));
  // Two columns of zero width carry data for the code. Column 3 is the source path, by which
  // AddFile recognises duplicates; column 4 is the path of the result, which ViewFile prefers.
  list_->InsertColumn(3, "UnProcessedPathName", wxLIST_FORMAT_CENTRE, 0);
  list_->InsertColumn(4, "ProcessedPathName", wxLIST_FORMAT_CENTRE, 0);
  list_->EnableTooltips();
  whole->Add(list_, 1, wxEXPAND | wxALL, 8);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  const std::pair<int, int> listButtons[] = {
      {kIdAdd, 9493}, {kIdAddFolder, 9494}, {kIdDelete, 9495}, {kIdDeleteAll, 9496}, {kIdView, 9477}};
  for (const auto& [id, label] : listButtons) row->Add(new wxButton(this, id, text(label)), 0, wxRIGHT, 6);
  whole->Add(row, 0, wxLEFT | wxRIGHT, 8);
  auto* counts = new wxBoxSizer(wxHORIZONTAL);
  for (int i = 0; i < 4; i++) {
    counts->Add(new wxStaticText(this, wxID_ANY, text(kCounterLabels[i])), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    counters_[i] = new wxStaticText(this, kCounterIds[i], "0");
    counts->Add(counters_[i], 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 16);
  }
  whole->Add(counts, 0, wxALL, 8);
  SetSizer(whole);
  // Commands.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AddFiles(); }, kIdAdd);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AddFolderFiles(); }, kIdAddFolder);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { DeleteSelectedFiles(); }, kIdDelete);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (uiMessageBox(this, getCorvanString(116), getCorvanString(2002), UI_MB_OKCANCEL | UI_MB_ICONQUESTION) != UI_IDOK)
      return;
    list_->DeleteAllItems();
    processedCount = unprocessedCount = failedCount = skippedCount = 0;
    UpdateCounts();
    UpdateListButtons();
  }, kIdDeleteAll);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ViewFile(); }, kIdView);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { ShowHelpTopic("InFiles"); }, kIdHelp);
  list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { ViewFile(); });
  list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { UpdateListButtons(); });
  list_->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateListButtons(); });
  list_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
    // A key press does not pass through the disabled Delete button, so busy_ is tested here.
    // Removing rows during a run would shift the indexes RunFiles is counting through.
    if ((event.GetKeyCode() == WXK_DELETE || event.GetKeyCode() == WXK_BACK) && !busy_) DeleteSelectedFiles();
    else event.Skip();
  });
  ignoreErrors_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    profileWriteInt("FindRepFile", "Ignore Errors", ignoreErrors_->GetValue() ? 1 : 0);
  });
  hyperlinks_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    hyperlinkMode_ = hyperlinks_->GetValue() ? 1 : 0;
    // Switching the mode changes which options apply, so the text and format options are enabled
    // or disabled afresh before the run buttons are updated.
    EnableFilesControls(true);
    UpdateButtons();
  });
  replace_->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
    // The event is passed on, so that other handlers of the replace box still receive it.
    event.Skip();
    UpdateButtons();
  });
  EnableControl(kFindRepReplace, false);
  EnableFilesControls(true);
  UpdateListButtons();
  UpdateCounts();
  SetChangeText("");
  folderOptions_->processedFolder.clear();
  folderOptions_->errorFolder.clear();
  Layout();
  Fit();
}

CFindRepFileDialog::~CFindRepFileDialog() {
  // A level of 0 or more means the dialog still holds the engine's layout setting; HideWindow sets
  // -1 after giving it back, so it is not restored twice.
  if (savedLayoutLevel_ >= 0) ipSetLayoutInfoLevel(savedLayoutLevel_);
}

void CFindRepFileDialog::OnFirstShown() {
  // The screen centres of the controls the tests click.
  std::string places = ControlPlaces({{"find", kFindRepFindBox},      {"replace", kFindRepReplaceBox},
                                      {"case", kFindRepMatchCase},    {"words", kFindRepWholeWords},
                                      {"findall", kFindRepFindAll},   {"all", kFindRepReplaceAll},
                                      {"ignore", kIdIgnoreErrors},    {"add", kIdAdd},
                                      {"folder", kIdAddFolder},       {"links", kFindRepHyperlinks},
                                      {"list", kIdList},              {"format", kFindRepReplaceFormat}});
  uiEventLog("files-dialog places%s", places.c_str());
}

void CFindRepFileDialog::ShowFilesReplaceMode() {
  if (!IsShown()) {
    Show();
    Raise();
  }
  if (!replaceMode_) {
    ShowReplaceControls(true);
    SetTitle(text(488));
    ShowControl(kFindRepReplace, false);
    if (rangeLabel_) rangeLabel_->Show(false);  // a file run always covers the whole document
    Layout();
    Fit();
  }
  // Written PDFs carry no private layout information while the dialog is open.
  if (savedLayoutLevel_ < 0) savedLayoutLevel_ = ipGetLayoutInfoLevel();
  ipSetLayoutInfoLevel(0);
  if (!find_->GetValue().empty()) replace_->SetFocus();
  else find_->SetFocus();
  UpdateCounts();
  uiEventLog("files-dialog shown");
}

void CFindRepFileDialog::HideWindow() {
  if (savedLayoutLevel_ >= 0) {
    const CorvanPreferences* prefs = getCorvanPreferences();
    // The current preference wins over the saved level, so a change made while the dialog was open
    // takes effect. The saved level serves when there are no preferences.
    ipSetLayoutInfoLevel(prefs ? prefs->addProductInfo : savedLayoutLevel_);
    savedLayoutLevel_ = -1;
  }
  taviSavePosition(this, "FindReplaceFileDialog");
  Hide();
}

// Answers 0 until the constructor has made the list, so that updates during the set-up see an
// empty one.
int CFindRepFileDialog::RowCount() const { return list_ ? list_->GetItemCount() : 0; }

std::string CFindRepFileDialog::RowText(int row, int column) const { return utf8(list_->GetItemText(row, column)); }

// Text options and the format choice are enabled only outside hyperlink mode. Delete and View are
// switched off here but not on again, since they depend on the selection; the callers follow with
// UpdateListButtons for that.
void CFindRepFileDialog::EnableFilesControls(bool on) {
  for (int id : {kFindRepReplaceText, kFindRepByText, kFindRepReplaceFormat, int(kFindRepWholeWords), int(kFindRepWildcards)})
    EnableControl(id, on && !hyperlinkMode_);
  for (int id : {int(kFindRepFindBox), int(kFindRepReplaceBox), int(kFindRepMatchCase), kIdIgnoreErrors, kFindRepRange,
                 int(kFindRepHyperlinks), kIdAdd, kIdAddFolder})
    EnableControl(id, on);
  EnableControl(kIdDeleteAll, on && RowCount() > 0);
  if (!on) {
    EnableControl(kIdDelete, false);
    EnableControl(kIdView, false);
    return;
  }
  // The captions are also state: OnFindAllButton and OnReplaceAllButton read them to tell a start
  // from a stop. Putting the normal captions back is what ends the Stop role.
  SetCaption(kFindRepReplaceAll, text(508));
  SetCaption(kFindRepFindAll, text(511));
  if (!hyperlinkMode_) UpdateWholeWords(find_->GetValue());
}

void CFindRepFileDialog::UpdateListButtons() {
  // RunFiles selects and deselects rows as it goes, and those events arrive here. Without this
  // test they would enable Add and Delete in the middle of a run.
  if (busy_) return;
  bool selected = list_->GetSelectedItemCount() > 0;
  EnableControl(kIdDelete, selected);
  EnableControl(kIdView, selected);
  EnableControl(kIdAdd, true);
  EnableControl(kIdAddFolder, true);
  EnableControl(kIdDeleteAll, RowCount() > 0);
}

void CFindRepFileDialog::UpdateButtons() {
  if (!list_) return;  // still being made
  bool idle = !busy_;
  bool criteria = HasCriteria();
  bool rows = RowCount() > 0;
  EnableControl(kFindRepFindAll, idle && criteria && rows);
  // Replace All needs what Find All needs, and its replace-text box must be checked as well.
  EnableControl(kFindRepReplaceAll, idle && criteria && rows && replaceText_->GetValue());
  if (!hyperlinkMode_) UpdateWholeWords(find_->GetValue());
}

void CFindRepFileDialog::ShowCounters() {
  const int values[4] = {processedCount, skippedCount, failedCount, unprocessedCount};
  for (int i = 0; i < 4; i++) {
    wxString now = wxString::Format("%d", values[i]);
    // The label is set only when the number has changed, which spares needless redrawing, as this
    // is called after each file.
    if (counters_[i]->GetLabel() != now) counters_[i]->SetLabel(now);
  }
}

// An empty list resets the counters and switches off the commands that need rows. With rows the
// buttons are refreshed only when idle, because during a run one of them serves as Stop.
void CFindRepFileDialog::UpdateCounts() {
  if (RowCount() == 0) {
    for (int id : {int(kFindRepReplaceAll), int(kFindRepFindAll), kIdDeleteAll}) EnableControl(id, false);
    processedCount = failedCount = skippedCount = unprocessedCount = 0;
  } else if (!busy_) {
    UpdateButtons();
    EnableControl(kIdDeleteAll, true);
  }
  ShowCounters();
}

void CFindRepFileDialog::ColourRow(int row) {
  // The colour follows from the status text alone: Processed is green, Failed and Error are red,
  // and anything else falls back to 0, black.
  std::string status = RowText(row, 1);
  uint32_t colour = 0;
  if (status == getCorvanString(kProcessed)) colour = kGreen;
  else if (status == getCorvanString(kFailed) || status == getCorvanString(kError)) colour = kRed;
  list_->SetRowTextColour(row, colour);
}

void CFindRepFileDialog::SetRowStatus(int row, int statusId) {
  list_->SetItem(row, 1, text(statusId));
  ColourRow(row);
}

void CFindRepFileDialog::AddFiles() {
  CBCGPFileDialogExFPath dialog(true, "pdf", "*.pdf",
                                OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                                "PDF (*.pdf)|*.pdf||", this, getOpenFileNameSize());
  dialog.SetMessage(text(2146));
  if (dialog.ShowModal() != wxID_OK) return;
  for (const std::string& path : dialog.GetPathNames()) AddFile(path);
  SetFocus();
}

void CFindRepFileDialog::AddFolderFiles() {
  std::string folder;
  if (BrowseForFolder(this, 2504, &folder, profileGetString("FindReplaceFileDialog", "lastFolder", ""))) {
    wxBusyCursor wait;
    // The set guards one Add Folder command, so the same folder can be added again later to pick
    // up new files.
    seenFolders_.clear();
    AddFolder(folder);
    profileWriteString("FindReplaceFileDialog", "lastFolder", folder.c_str());
  }
  UpdateListButtons();
}

void CFindRepFileDialog::AddFolder(const std::string& folder) {
  // A folder reached again (through a link to it or to a folder above) is not searched twice.
  char real[PATH_MAX];
  // realpath resolves links, and insert reports whether the result is new. If "/a/link" points to
  // "/a", it resolves to "/a", which is already in the set, and the recursion ends there. A folder
  // that cannot be resolved is left out.
  if (!realpath(folder.c_str(), real) || !seenFolders_.insert(real).second) return;
  wxArrayString names;
  wxDir dir;
  std::vector<std::string> entries;
  {
    // Silences wxWidgets' own messages about folders that cannot be opened; they are passed over.
    // It lasts to the end of this block.
    wxLogNull quiet;
    if (!wxDir::Exists(wxString::FromUTF8(folder.c_str())) || !dir.Open(wxString::FromUTF8(folder.c_str()))) return;
    wxString name;
    for (bool more = dir.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN); more;
         more = dir.GetNext(&name))
      entries.push_back(utf8(name));
  }
  // Directory order is arbitrary, so the names are sorted. The comparison is by bytes, which puts
  // "B.pdf" before "a.pdf".
  std::sort(entries.begin(), entries.end());
  for (const std::string& name : entries) {
    if (name.empty() || name[0] == '.') continue;
    std::string path = joinPath(folder, name);
    // The folder test comes first, so a folder named "old.pdf" is searched and not listed as a
    // file.
    if (kvoIsDirectory(path.c_str())) AddFolder(path);
    else if (endsWithPdf(name)) AddFile(path);
  }
}

void CFindRepFileDialog::AddFile(const std::string& path) {
  // The paths are compared as text, exactly. A file already listed under the same path is ignored,
  // so the counters do not change for it.
  for (int row = 0; row < RowCount(); row++)
    if (RowText(row, 3) == path) return;
  long row = list_->InsertItem(RowCount(), wxString::FromUTF8(fileNameOf(path).c_str()));
  list_->SetItem(row, 3, wxString::FromUTF8(path.c_str()));
  list_->SetRowTextColour(static_cast<int>(row), 0);
  list_->EnsureVisible(row);
  unprocessedCount++;
  UpdateCounts();
  uiEventLog("files-added %s rows=%d", path.c_str(), RowCount());
}

void CFindRepFileDialog::DeleteSelectedFiles() {
  // Goes from the last row to the first, since deleting a row moves up those below it, and they
  // have already been looked at.
  for (long row = RowCount() - 1; row >= 0; row--) {
    if (!(list_->GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED)) continue;
    std::string status = RowText(static_cast<int>(row), 1);
    if (status == getCorvanString(kProcessed)) {
      processedCount--;
    } else if (status == getCorvanString(kFailed)) {
      failedCount--;
      unprocessedCount--;
    } else if (status == getCorvanString(kError)) {
      skippedCount--;
      unprocessedCount--;
    } else {
      unprocessedCount--;
    }
    list_->DeleteItem(row);
    ShowCounters();
  }
  for (int row = 0; row < RowCount(); row++) ColourRow(row);
  UpdateCounts();
  UpdateListButtons();
}

void CFindRepFileDialog::ViewFile() {
  // The focused row is taken first and a selected one only when nothing has the focus.
  long mark = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
  if (mark < 0) mark = GetFirstSelectedItem(list_);
  if (mark < 0) return;
  for (int row = 0; row < RowCount(); row++) list_->SetItemState(row, 0, wxLIST_STATE_SELECTED);
  // The result of a replacement is shown when there is one; a row without a result path falls back
  // to its source.
  std::string path = RowText(static_cast<int>(mark), 4);
  if (path.empty()) path = RowText(static_cast<int>(mark), 3);
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  if (doc && doc->GetKvoDoc() && doc->GetPathName() == path) return;
  list_->SetItemState(mark, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  list_->SetFocus();
  if (doc && doc->GetKvoDoc()) {
    // SaveModified answers false when the present document may not be left, and then nothing is
    // opened.
    if (!frame_->SaveModified()) return;
    doc->SetModifiedFlag(false);
  }
  wxGetApp().OpenDocumentFile(path);
}

void CFindRepFileDialog::ResetStatuses() {
  wxBusyCursor wait;
  const wxString notProcessed = text(kNotProcessed);
  processedCount = failedCount = skippedCount = 0;
  for (int row = 0; row < RowCount(); row++) {
    // A file a Replace All has processed is not replaced again (a find counts every file).
    if (replaceMode_ && list_->GetItemData(row) == kReplacedRow && list_->GetItemText(row, 1) == text(kProcessed)) {
      processedCount++;
      continue;
    }
    list_->SetItemData(row, 0);
    if (list_->GetItemText(row, 1) == notProcessed) continue;
    list_->SetItem(row, 1, notProcessed);
    list_->SetItem(row, 2, "");
    list_->SetRowTextColour(row, 0);
    list_->EnsureVisible(row);
  }
  // Rows kept as processed are left out of the new run: 4 rows with 1 kept start at 3 unprocessed.
  unprocessedCount = RowCount() - processedCount;
}

void CFindRepFileDialog::OnFindNext(wxCommandEvent&) {
  // Return in the find box: Find All.
  if (!busy_ && FindWindow(kFindRepFindAll)->IsEnabled()) FindAllInFiles();
}

void CFindRepFileDialog::OnReplaceAllButton(wxCommandEvent&) {
  // During a replace run the button carries the Stop caption, so a click asks the run to end and
  // does not start a second one.
  if (Caption(kFindRepReplaceAll) == text(2495)) {
    RequestStop();
    return;
  }
  if (!busy_ && FindWindow(kFindRepReplaceAll)->IsEnabled()) ReplaceAllInFiles();
}

void CFindRepFileDialog::OnFindAllButton() {
  if (Caption(kFindRepFindAll) == text(2495)) RequestStop();
  else FindAllInFiles();
}

void CFindRepFileDialog::FindAllInFiles() {
  // Set before ResetStatuses and RunFiles, which both read it. It goes back to 1 afterwards, as
  // replace is the mode the dialog rests in.
  replaceMode_ = 0;
  SetCaption(kFindRepFindAll, text(2495));
  ResetStatuses();
  AddToHistory(kFindRepFindBox, find_->GetValue());
  // Called while busy_ is still false, so that UpdateButtons brings Replace All up to date before
  // its state is noted.
  UpdateCounts();
  // Replace All's state before the busy state disabled it.
  const bool replaceWasOn = FindWindow(kFindRepReplaceAll)->IsEnabled();
  SetBusy(true);
  // Every file's hits go to the results list, with the file (and portfolio member) named.
  CFindResults* results = frame_->GetFindResults(true);
  results->SetSource(this);
  results->ClearList();
  results->ShowFileColumn(true);
  results->ShowResults(true);
  results->Update();
  Raise();
  EnableFilesControls(false);
  EnableControl(kFindRepReplaceAll, false);
  EnableControl(kFindRepFindAll, true);  // it doubles as Stop
  RunFiles();
  // busy_ has to be cleared first: UpdateCounts leaves the buttons alone and UpdateListButtons
  // returns at once while it is set.
  SetBusy(false);
  replaceMode_ = 1;
  UpdateCounts();
  EnableFilesControls(true);
  EnableControl(kFindRepReplaceAll, replaceWasOn);
  UpdateListButtons();
}

void CFindRepFileDialog::ReplaceAllInFiles() {
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  // If the document open in the window is in the list, the whole run is refused before the folders
  // are asked for. ReplaceInFile tests again for each file, and then includes the destination.
  if (doc && doc->GetKvoDoc() && !doc->GetPathName().empty()) {
    for (int row = 0; row < RowCount(); row++) {
      if (RowText(row, 3) != doc->GetPathName()) continue;
      uiEventLog("files-refused open=%s", doc->GetPathName().c_str());
      uiMessageBox(this, getCorvanString(112), getCorvanString(2002), UI_MB_OK | UI_MB_ICONERROR);
      return;
    }
  }
  if (folderOptions_->ShowModal() != wxID_OK) return;
  // Has to precede ResetStatuses, which keeps the rows already replaced only in this mode.
  replaceMode_ = 1;
  SetCaption(kFindRepReplaceAll, text(2495));
  ResetStatuses();
  UpdateCounts();
  SetBusy(true);
  // The results list goes while the files change under its rows; it keeps them.
  if (CFindResults* results = frame_->GetFindResults(false); results && results->IsShown()) results->ShowResults(false);
  EnableFilesControls(false);
  EnableControl(kFindRepFindAll, false);
  EnableControl(kFindRepShowResults, false);
  EnableControl(kFindRepReplaceAll, true);  // it doubles as Stop
  RunFiles();
  SetBusy(false);
  UpdateCounts();
  EnableFilesControls(true);
  EnableControl(kFindRepShowResults, true);
  UpdateListButtons();
}

// Uses the recorded message only if it belongs to this code, and otherwise the general text for
// the code. A trailing note is cut off: "Cannot open a.pdf [CWD:/tmp]" becomes "Cannot open
// a.pdf".
std::string CFindRepFileDialog::ErrorText(int rc) const {
  const char* message = kvoErrorMessage();
  if (kvoErrorCode() == rc && message && *message) {
    std::string out = message;
    size_t cwd = out.find(" [CWD:");
    if (cwd != std::string::npos) out.erase(cwd);
    return out;
  }
  return loadEngineErrorTextC(rc);
}

void CFindRepFileDialog::RunFiles() {
  stopRequested_ = false;
  allPortfolioDocuments_ = 0;
  processedPath_.clear();
  CorvanPreferences* prefs = getCorvanPreferences();
  // The engine is started here if it is not yet running, as prefs->runway is needed to open the
  // files. If that fails, the run ends before any row is touched.
  if (!prefs->runway) {
    wxBusyCursor wait;
    if (frame_->GetActiveDocument()->InitEngine() != 0) {
      uiMessageBox(this, getCorvanString(438), getCorvanString(2002), UI_MB_OK | UI_MB_ICONERROR);
      return;
    }
  }
  char install[512] = "", data[512] = "";
  getInstallFolder(install, sizeof install);
  getUserDataFolder(data, sizeof data);
  setEngineResourcePaths(install, data);
  for (int row = 0; row < RowCount(); row++) list_->SetItemState(row, 0, wxLIST_STATE_SELECTED);
  int total = 0;
  lastPump_ = 0;
  {
    // Nothing else may change the documents meanwhile; the dialog takes input when it pumps.
    wxWindowDisabler others(this);
    for (int row = 0; row < RowCount(); row++) {
      // These are the rows ResetStatuses has kept from an earlier Replace All.
      if (RowText(row, 1) == getCorvanString(kProcessed)) continue;
      list_->EnsureVisible(row);
      list_->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
      // Drawn by the run's next pump, with the rows and counters changed meanwhile.
      SetRowStatus(row, kProcessing);
      currentPath_ = RowText(row, 3);
      // The source stands as the result until SaveBatchFile or CopyToFolder sets another path.
      processedPath_ = currentPath_;
      // An error left by earlier work would otherwise be taken for this file's.
      kvoClearError();
      int rc;
      if (replaceMode_) {
        rc = ReplaceInFile(folderOptions_->processedFolder, folderOptions_->errorFolder);
      } else {
        rc = FindAllInFile();
        processedPath_ = currentPath_;
      }
      bool end = false;
      if (rc != 0) {
        // Every failure is an error, also the engine's "missing key" (34).
        std::string why = ErrorText(rc);
        // Clean-up after a failure can clear or replace the recorded error. lastErrorText_ still
        // holds the text noted when the failure happened, and is then the better answer.
        if (kvoErrorCode() != rc && !lastErrorText_.empty()) why = lastErrorText_;
        list_->SetItem(row, 2, wxString::FromUTF8(why.c_str()));
        list_->SetRowTextColour(row, kRed);
        kvoClearError();
        // "Ignore Errors" suppresses the question for ordinary errors, not for a stop. Yes marks
        // the row Failed and ends the run; No, or no question, marks it Error, counts it as
        // skipped and goes on.
        bool askStop = !ignoreErrors_->GetValue() || rc == kErrStopped;
        if (askStop && uiMessageBox(this, strFormat(getCorvanString(114), {why}), getCorvanString(2002),
                                    UI_MB_YESNO | UI_MB_ICONQUESTION) == UI_IDYES) {
          SetRowStatus(row, kFailed);
          failedCount++;
          unprocessedCount = RowCount() - processedCount;
          ShowCounters();
          list_->SetItem(row, 4, wxString::FromUTF8(processedPath_.c_str()));
          end = true;
        } else {
          SetRowStatus(row, kError);
          skippedCount++;
          // The user chose to go on, so the pending stop is withdrawn; otherwise the next file
          // would be stopped at once.
          stopRequested_ = false;
        }
        uiEventLog("files-row %s status=%s count=0 error=%s", fileNameOf(currentPath_).c_str(),
                   end ? "Failed" : "Error", why.c_str());
      } else {
        SetRowStatus(row, kProcessed);
        // A find also ends in Processed, but with item data 0, so ResetStatuses does not keep the
        // file out of a later Replace All.
        list_->SetItemData(row, replaceMode_ ? kReplacedRow : 0);
        list_->SetItem(row, 2, wxString::Format("%d", matchCount_));
        processedCount++;
        total += matchCount_;
        uiEventLog("files-row %s status=Processed count=%d saved=%s", fileNameOf(currentPath_).c_str(), matchCount_,
                   replaceMode_ ? processedPath_.c_str() : "");
      }
      if (end) break;
      unprocessedCount = RowCount() - processedCount;
      ShowCounters();
      list_->SetItem(row, 4, wxString::FromUTF8(processedPath_.c_str()));
      list_->SetItemState(row, 0, wxLIST_STATE_SELECTED);
      // The file's document is gone: its memory goes back before the next one comes.
      kvoMallocGiveBack();
    }
  }
  for (int row = 0; row < RowCount(); row++) list_->SetItemState(row, 0, wxLIST_STATE_SELECTED);
  ClearStatus();
  Refresh();
  if (!replaceMode_) {
    if (CFindResults* results = frame_->GetFindResults(false)) results->FinishResults();
  }
  stopRequested_ = false;
  uiEventLog("files-run %s total=%d processed=%d skipped=%d failed=%d", replaceMode_ ? "replace" : "find", total,
             processedCount, skippedCount, failedCount);
}

// Makes a search over the whole document, which the caller releases with FreeSearch. The pattern
// is null when searching by text is off, and whole words and wildcards are ignored in hyperlink
// mode. A null answer means the engine could not make the search.
KVOFind* CFindRepFileDialog::CreateFileSearch(KVODoc* doc) {
  std::u16string pattern = taviToUtf16(find_->GetValue());
  KVOFind* search = kvoFindCreate(doc, byText_->GetValue() ? pattern.c_str() : nullptr, matchCase_->GetValue(),
                                  wholeWords_->GetValue() && !hyperlinkMode_);
  if (!search) return nullptr;
  if (wildcards_->GetValue() && !hyperlinkMode_) kvoFindSetWildcards(search, 1);
  // Both page numbers count from 0 and are included, so 10 pages are searched from 0 to 9.
  // ReplaceBatch narrows this range afterwards.
  kvoFindSetStart(search, 0, kvoDocGetNumPages(doc) - 1);
  kvoFindSetUser(search, this);
  kvoFindSetProgress(search, filesProgress, this);
  searchStartKind_ = 2;
  return search;
}

int CFindRepFileDialog::FindAllInFile() {
  matchCount_ = 0;
  lastErrorText_.clear();
  if (currentPath_.empty()) return kvoErrorCode() ? kvoErrorCode() : kErrBadName;
  FindFileDocuments file(getCorvanPreferences()->runway, currentPath_);
  if (int rc = file.Open()) return rc;
  // A portfolio is searched member by member, its rows naming the member.
  allPortfolioDocuments_ = file.IsPortfolio() ? 1 : 0;
  CFindResults* results = frame_->GetFindResults(false);
  int rc = 0;
  for (;;) {
    FreeSearch();
    search_ = CreateFileSearch(file.Document());
    if (!search_) {
      rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
      break;
    }
    const std::string member = file.Member();
    int hits = 0;
    // Called for each hit. hits counts one portfolio member for the log, matchCount_ the whole
    // file for its row. The answer passes a requested stop back to the code that produces the
    // rows.
    auto add = [this, results, &hits](const FindResultRow& row) {
      hits++;
      matchCount_++;
      if (results && results->AddResult(row)) stopRequested_ = true;
      return stopRequested_;
    };
    if (hyperlinkMode_) findResultLinkRows(search_, currentPath_, member, add);
    else findResultTextRows(search_, currentPath_, member, add);
    if (file.IsPortfolio())
      uiEventLog("files-member %s member=%s count=%d", fileNameOf(currentPath_).c_str(), member.c_str(), hits);
    // A stop can come from the search's progress callback or from the flag; both end the file with
    // the same code.
    if (search_->cancelled || stopRequested_) {
      rc = kErrStopped;
      break;
    }
    if (file.IsLast()) break;
    // The search was made on the present member's document, so it is released before Next moves to
    // another.
    FreeSearch();
    PollStatus("");
    if ((rc = file.Next()) != 0) break;
  }
  // Records the stop under its own code, so that ErrorText finds a matching message and not one
  // from an earlier step.
  if (rc == kErrStopped) kvoSetError("FindRepFileDialog", 0, kErrStopped, "%s", loadEngineErrorTextC(kErrStopped).c_str());
  FreeSearch();
  return rc;
}

// Files the source in the given folder and keeps its new path for the row. With no folder, the
// result path is the source itself; if the copy fails, the path stays as it was.
void CFindRepFileDialog::CopyToFolder(const std::string& folder, const std::string& fileName) {
  if (folder.empty()) {
    processedPath_ = currentPath_;
    return;
  }
  // The source as it was: a half-replaced document is never filed as the failed file.
  std::string target = joinPath(folder, fileName);
  // The copy below may record an error of its own, so code and message are set aside first. The
  // message is copied into a string because clearing the error may take its text away.
  int code = kvoErrorCode();
  std::string message = kvoErrorMessage() ? kvoErrorMessage() : "";
  if (kvoCopyFile(currentPath_.c_str(), target.c_str(), nullptr) == 0) processedPath_ = target;
  // The file's own error stays the one reported.
  kvoClearError();
  if (code) kvoSetError(__FILE__, __LINE__, code, "%s", message.c_str());
}

// Puts a batch's result in place: a temporary file beside the destination is filled, the document
// is freed, and the file is renamed. Once the document is freed here *doc is null; after an
// earlier failure it still belongs to the caller. Each failure also files the source in the error
// folder.
int CFindRepFileDialog::SaveBatchFile(KVODoc** doc, const std::string& opened, const std::string& destination,
                                      bool modified, const std::string& errorFolder) {
  PollStatus("");
  PollStatus(getCorvanString(520).c_str());
  const std::string fileName = fileNameOf(currentPath_);
  std::string temporary = makeTemporaryBeside(destination);
  if (temporary.empty()) {
    CopyToFolder(errorFolder, fileName);
    lastErrorText_ = "Failed creating temporary file";
    return kvoErrorCode() ? kvoErrorCode() : 16;
  }
  int rc;
  if (modified) {
    const int32_t level = ipGetLayoutInfoLevel();
    // Text that did not fit changes the layout level for this one save. The level found before is
    // put back straight after it, also when the save fails.
    if (replaceInfo_ && replaceInfo_->overset) ipSetLayoutInfoLevel(2);
    rc = saveKvoDocToFile(temporary.c_str(), *doc);
    ipSetLayoutInfoLevel(level);
  } else {
    // Without changes the file is copied as it is, times included, and not written anew by the
    // engine.
    rc = copyKeepingTimes(opened, temporary);
  }
  if (rc) {
    // The text is fetched before CopyToFolder and unlink, so that their work cannot affect it.
    std::string why = ErrorText(rc);
    CopyToFolder(errorFolder, fileName);
    unlink(temporary.c_str());
    lastErrorText_ = getCorvanString(518) + (why.empty() ? "" : ": " + why);
    kvoSetError(__FILE__, __LINE__, rc, "%s", lastErrorText_.c_str());
    return rc;
  }
  // The document goes before its file is replaced; the new file takes the destination's name
  // in one step (the destination stays whole until then).
  FreeSearch();
  kvoDocFree(*doc);
  *doc = nullptr;
  if (rename(temporary.c_str(), destination.c_str()) != 0) {
    // unlink may set errno again, so the reason for the failed rename is kept first.
    int err = errno;
    unlink(temporary.c_str());
    kvoSetError(__FILE__, __LINE__, 5, "Unable to rename file, %s", strerror(err));
    CopyToFolder(errorFolder, fileName);
    return 5;
  }
  SetChangeText("");
  processedPath_ = destination;
  return 0;
}

int CFindRepFileDialog::ReplaceBatch(KVODoc* doc, int start, int end, int* changed, bool* overset) {
  FreeSearch();
  search_ = CreateFileSearch(doc);
  FreeReplaceText();
  populateReplaceInfo(true, true);
  if (!search_ || !replaceInfo_) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  // CreateFileSearch has set the range to the whole document; this narrows it to the batch.
  kvoFindSetStart(search_, start, end);
  // Cleared per batch, because SaveBatchFile looks at it for the batch being saved. The overset
  // argument collects the answer for the whole file and is not reset here.
  replaceInfo_->overset = 0;
  replacing_ = 1;
  int32_t links = 0;
  // The two kinds of run report their number differently: links through an output argument, text
  // through the count in replaceInfo_.
  int rc = hyperlinkMode_ ? kvoReplaceAllLinks(search_, replaceInfo_, &links, nullptr) : kvoReplaceAll(search_, replaceInfo_);
  replacing_ = 0;
  *changed = hyperlinkMode_ ? links : replaceInfo_->count;
  if (replaceInfo_->overset) *overset = true;
  if (rc) {
    // If the engine returns some other error after a stop was requested, it is reported as the
    // stop, so that RunFiles treats it as one.
    if (rc == kErrStopped || stopRequested_) {
      rc = kErrStopped;
      kvoSetError("FindRepFileDialog", 0, kErrStopped, "%s", loadEngineErrorTextC(kErrStopped).c_str());
    }
    lastErrorText_ = ErrorText(rc);
  }
  return rc;
}

// Replaces in one file and saves the result. A plain file goes batch by batch, saved and reopened
// in between; a portfolio is changed member by member and saved at the end. On failure the source
// is filed in the error folder, except when the file is open in the window, and the code is
// returned for RunFiles to report.
int CFindRepFileDialog::ReplaceInFile(const std::string& processedFolder, const std::string& errorFolder) {
  matchCount_ = 0;
  lastErrorText_.clear();
  if (currentPath_.empty()) {
    kvoSetError(__FILE__, __LINE__, kErrBadName, "%s", "Bad filename");
    return kErrBadName;
  }
  const std::string fileName = fileNameOf(currentPath_);
  // "/in/a.pdf" with the folder "/out" goes to "/out/a.pdf"; with no folder the source is itself
  // the destination.
  const std::string destination = processedFolder.empty() ? currentPath_ : joinPath(processedFolder, fileName);
  CCorvanTaviDoc* shown = frame_->GetActiveDocument();
  // The destination is tested as well as the source, since the rename would otherwise exchange a
  // file under the document shown in the window.
  if (shown && shown->GetKvoDoc() && (shown->GetPathName() == currentPath_ || shown->GetPathName() == destination)) {
    processedPath_ = currentPath_;
    kvoSetError(__FILE__, __LINE__, kErrOpenInWindow, "%s", getCorvanString(516).c_str());
    return kErrOpenInWindow;
  }
  CorvanPreferences* prefs = getCorvanPreferences();
  std::string opened = currentPath_;
  auto file = std::make_unique<FindFileDocuments>(prefs->runway, opened);
  if (int rc = file->Open()) {
    // A file that does not open is filed unchanged with the others that failed.
    CopyToFolder(errorFolder, fileName);
    return rc;
  }
  if (!ipDocCanModify(kvoDocGetIPDoc(file->Document()))) {
    // The file is closed before its source is copied to the error folder, and the error is
    // recorded last so that it is the one reported.
    file.reset();
    CopyToFolder(errorFolder, fileName);
    kvoSetError(__FILE__, __LINE__, kErrNoEditing, "%s", getCorvanString(2328).c_str());
    return kErrNoEditing;
  }
  allPortfolioDocuments_ = file->IsPortfolio() ? 1 : 0;
  const int batch = prefs->numBatchPages > 0 ? prefs->numBatchPages : 150;
  AddToHistory(kFindRepReplaceBox, replace_->GetValue());
  AddToHistory(kFindRepFindBox, find_->GetValue());
  int rc = 0;
  bool overset = false;
  // A portfolio's changes, member by member, until it is saved once after its last member
  // (saving a member writes the whole portfolio).
  int portfolioChanges = 0;
  for (;;) {
    KVODoc* doc = file->Document();
    const int pages = kvoDocGetNumPages(doc);
    for (int start = 0; start < pages && !rc; start += batch) {
      // The last page of a batch is included and limited to the document: 400 pages in batches of
      // 150 give 0 to 149, 150 to 299 and 300 to 399.
      const int end = std::min(pages - 1, start + batch - 1);
      int changed = 0;
      rc = ReplaceBatch(doc, start, end, &changed, &overset);
      if (rc) {
        FreeSearch();
        // file is null from here on, which the test after the loop allows for.
        file.reset();
        CopyToFolder(errorFolder, fileName);
        break;
      }
      if (file->IsPortfolio()) {
        portfolioChanges += changed;
        continue;
      }
      // A plain file is saved after every batch and opened again for the next one.
      KVODoc* whole = file->Take();
      rc = SaveBatchFile(&whole, opened, destination, changed > 0, errorFolder);
      FreeSearch();
      kvoDocFree(whole);
      if (rc) break;
      // Counted after the save, so changes of a batch that was not written do not appear in the
      // row.
      matchCount_ += changed;
      if (end + 1 < pages) {
        // The next batch continues from the file just saved. Opening the source again would lose
        // the earlier batches' changes when the destination is another file.
        opened = destination;
        file = std::make_unique<FindFileDocuments>(prefs->runway, opened);
        rc = file->Open();
        doc = file->Document();
      }
    }
    if (rc || !file || !file->IsPortfolio()) break;
    if (file->IsLast()) {
      KVODoc* whole = file->Take();
      // The sum decides between saving and copying: members with 2, 0 and 3 changes give 5, so the
      // portfolio is saved although one member is untouched.
      rc = SaveBatchFile(&whole, opened, destination, portfolioChanges > 0, errorFolder);
      FreeSearch();
      kvoDocFree(whole);
      if (!rc) matchCount_ += portfolioChanges;
      break;
    }
    FreeSearch();
    PollStatus("");
    if ((rc = file->Next()) != 0) {
      file.reset();
      CopyToFolder(errorFolder, fileName);
      break;
    }
  }
  FreeSearch();
  file.reset();
  FreeReplaceText();
  kvoReplaceInfoFree(replaceInfo_);
  // Set to null after freeing, because SaveBatchFile tests this pointer before reading it.
  replaceInfo_ = nullptr;
  if (!rc && overset) {
    // The file has been saved by now. Returning this code still makes RunFiles show the row as an
    // error, so that the user learns that some text did not fit.
    kvoSetError(__FILE__, __LINE__, KVO_ERR_OVERSET, "%s", getCorvanString(519).c_str());
    lastErrorText_ = getCorvanString(519);
    return KVO_ERR_OVERSET;
  }
  return rc;
}
