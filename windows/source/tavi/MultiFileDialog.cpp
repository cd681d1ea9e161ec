// The multi-file dialog (see MultiFileDialog.h).
#include "windows/source/tavi/MultiFileDialog.h"

#include <sys/stat.h>

#include <wx/button.h>
#include <wx/dnd.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "global/findInDir.h"
#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdoccollection.h"
#include "ipd/ipsecurity.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ActiveDocument.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/FileDialogs.h"
#include "windows/source/tavi/ListCtrls.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Controls of dialog 4458.
constexpr int kList = 1206, kAdd = 1578, kAddFolder = 1580, kDelete = 1612, kUp = 1613, kDown = 1614,
              kFileCount = 4464, kPageCount = 4465, kProgress1 = 4411, kProgress2 = 4412, kGauge = 4466;
// The list control itself is the store of the files: column 0 shows the name, 1 the pages, 2 the
// page range or progress, and this zero-width column holds the full path. AddFile's duplicate
// check, MoveRow and GetPaths all read it, so the index must match the order in which OnInitDialog
// inserts the columns.
constexpr int kPathColumn = 3;
// Engine code of a PDF whose permissions password was not given.
constexpr int kNeedsOwner = 59;
// Bytes of a folder entry's name.
constexpr int kNameMax = 512;

wxString wxText(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

// "/a/b.pdf" gives "b.pdf"; a path without a slash is returned whole.
std::string splitName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// stat follows links, so a link to a folder counts as a folder. A path that cannot be examined
// counts as none.
bool isFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Files dropped on the dialog go to its list.
class MultiFileDrop : public wxFileDropTarget {
 public:
  // The pointer is borrowed. The dialog owns its drop target, so the target does not outlive it.
  explicit MultiFileDrop(CMultiFileDialog* dialog) : dialog_(dialog) {}
  bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
    // A drop during a batch would change the rows whose progress is being shown, so it is refused.
    if (dialog_->IsBusy()) return false;
    std::vector<std::string> paths;
    for (const wxString& n : names) paths.emplace_back(n.utf8_str());
    dialog_->OnDropFilesArg(paths);
    return true;
  }

 private:
  CMultiFileDialog* dialog_;
};

}  // namespace

// Columns, totals and initial files wait for the init event, so settings such as showRangeColumn_
// and initialFiles_ can still be made after construction.
CMultiFileDialog::CMultiFileDialog(wxWindow* parent)
    : CBCGPDialogStyled(4458, parent, "Join Files") {
  BuildControls();
  Bind(wxEVT_INIT_DIALOG, &CMultiFileDialog::OnInitDialogEvent, this);
  Bind(wxEVT_CLOSE_WINDOW, &CMultiFileDialog::OnClose, this);
  Bind(wxEVT_CHAR_HOOK, &CMultiFileDialog::OnKey, this);
}

CMultiFileDialog::~CMultiFileDialog() = default;

void CMultiFileDialog::BuildControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* middle = new wxBoxSizer(wxHORIZONTAL);
  list_ = new CKestuListCtrl(this, kList, wxLC_REPORT);
  list_->SetMinSize(FromDIP(wxSize(420, 220)));
  middle->Add(list_, 1, wxEXPAND | wxRIGHT, 8);
  auto* side = new wxBoxSizer(wxVERTICAL);
  add_ = new wxButton(this, kAdd, "&Add Files...");
  addFolder_ = new wxButton(this, kAddFolder, "Add Fol&der...");
  delete_ = new wxButton(this, kDelete, "Dele&te");
  up_ = new wxButton(this, kUp, "&Up");
  down_ = new wxButton(this, kDown, "Do&wn");
  for (wxButton* b : {add_, addFolder_, delete_, up_, down_}) side->Add(b, 0, wxEXPAND | wxBOTTOM, 4);
  middle->Add(side, 0);
  top->Add(middle, 1, wxEXPAND | wxALL, 10);

  auto* totals = new wxFlexGridSizer(4, 4, 12);
  totals->Add(new wxStaticText(this, wxID_ANY, "Files:"), 0, wxALIGN_CENTER_VERTICAL);
  // The sample number takes part in the fitted layout below and is replaced by UpdateTotals before
  // the user works with the dialog.
  fileTotal_ = new wxStaticText(this, kFileCount, "2000");
  totals->Add(fileTotal_, 0, wxALIGN_CENTER_VERTICAL);
  totals->Add(new wxStaticText(this, wxID_ANY, "Pages:"), 0, wxALIGN_CENTER_VERTICAL);
  pageTotal_ = new wxStaticText(this, kPageCount, "5000");
  totals->Add(pageTotal_, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(totals, 0, wxLEFT | wxRIGHT, 10);
  // Without automatic resizing the line keeps its width as the text changes, and long text is
  // shortened in the middle.
  progress1_ = new wxStaticText(this, kProgress1, "Level one progress...", wxDefaultPosition, wxDefaultSize,
                                wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
  progress2_ = new wxStaticText(this, kProgress2, "Level 2 progress...", wxDefaultPosition, wxDefaultSize,
                                wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
  top->Add(progress1_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  top->Add(progress2_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 4);
  gauge_ = new wxGauge(this, kGauge, 100);
  top->Add(gauge_, 0, wxEXPAND | wxALL, 10);

  top->Add(taviButtonRow(this, "&Join", "&Cancel", "&Help", &okButton_), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  // The Help button is looked up by id and used unchecked below, so the button row must contain
  // wxID_HELP.
  help_ = static_cast<wxButton*>(FindWindow(wxID_HELP));
  SetSizerAndFit(top);
  SetMinSize(GetSize());

  add_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedAdd(); });
  addFolder_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedAddFolder(); });
  delete_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { DeleteSelected(); });
  up_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MoveUp(); });
  down_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { MoveDown(); });
  help_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { uiEventLog("help topic=%s", helpTopic_.c_str()); });
  okButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (!busy_) OnOK();
  });
  // Cancel is not blocked while busy: OnCancel then turns it into a request to stop the batch.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
  list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { UpdateButtons(); });
  list_->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateButtons(); });
  // The hidden path column cannot be widened.
  list_->Bind(wxEVT_LIST_COL_BEGIN_DRAG, [](wxListEvent& e) {
    if (e.GetColumn() >= kPathColumn) e.Veto();
    else e.Skip();
  });
  list_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
    if (!busy_ && (e.GetKeyCode() == WXK_DELETE || e.GetKeyCode() == WXK_BACK)) DeleteSelected();
    else e.Skip();
  });
  // The window takes ownership of the drop target and deletes it.
  SetDropTarget(new MultiFileDrop(this));
}

void CMultiFileDialog::OnInitDialogEvent(wxInitDialogEvent& event) {
  OnInitDialog();
  // Skipping lets the default handling of the init event run as well.
  event.Skip();
}

void CMultiFileDialog::OnInitDialog() {
  loadProductName();
  list_->InsertColumn(0, wxText(getCorvanString(263)), wxLIST_FORMAT_LEFT);
  list_->InsertColumn(1, wxText(getCorvanString(150)), wxLIST_FORMAT_CENTRE, FromDIP(50));
  // Inserted even when its heading is empty: the path column must keep index 3, and progress
  // writes "Done" here.
  list_->InsertColumn(2, showRangeColumn_ ? wxText(getCorvanString(264)) : wxString(), wxLIST_FORMAT_CENTRE, FromDIP(80));
  list_->InsertColumn(kPathColumn, "UnProcessedPathName", wxLIST_FORMAT_CENTRE, 0);
  list_->EnableTooltips();
  UpdateButtons();
  UpdateTotals();
  // Restored before the widths are worked out, because column 0 takes what the client area leaves
  // over. At 420 pixels without scaling that is 420 - 50 - 80 - 20 = 270, and it never goes below
  // 100.
  restoreWindowPosition(placementKey_.c_str(), this);
  int width = list_->GetClientSize().x - FromDIP(50) - FromDIP(80) - 20;
  list_->SetColumnWidth(0, width > FromDIP(100) ? width : FromDIP(100));
  progress1_->SetLabel(wxString());
  progress2_->SetLabel(wxString());
  // Deferred until this event has been handled, since adding files can open message boxes of its
  // own.
  if (!initialFiles_.empty()) CallAfter([this] { OnDropFilesArg(initialFiles_); });
}

void CMultiFileDialog::Warn(const std::string& text, int icon) {
  uiMessageBox(this, text, getProductName(), UI_MB_OK | icon);
}

void CMultiFileDialog::AppendRow(const std::string& path, int pages) {
  long row = list_->InsertItem(list_->GetItemCount(), wxText(splitName(path)));
  // Must stay a plain decimal number: UpdateTotals reads the page count back from this text.
  list_->SetItem(row, 1, wxString::Format("%d", pages));
  list_->SetItem(row, kPathColumn, wxText(path));
  list_->EnsureVisible(row);
  UpdateTotals();
  UpdateButtons();
}

// Starts the engine through the active document and gives 0 or an error code, 4 when no document
// is active. With the runway preference set it reports success at once. The alert is optional
// because AddFile calls this for each file.
int CMultiFileDialog::StartEngine(bool alert) {
  if (getCorvanPreferences()->runway) return 0;
  CCorvanTaviDoc* active = getActiveDocument();
  int rc;
  {
    // The inner block ends the busy cursor before an alert can appear.
    wxBusyCursor wait;
    rc = active ? active->InitEngine() : 4;
  }
  if (rc != 0) {
    if (alert) AlertStringId(438, false, true);
    kvoClearError();
    return rc;
  }
  // A missing hyphenation dictionary does not stop the work; only its error is cleared.
  if (SetHyphenationDictionary() != 0) kvoClearError();
  return 0;
}

// Gives kNeedsOwner so that the caller can collect such paths for one message, or the engine's
// code when it does not start. 0 does not prove that a row was added: a path already listed and a
// file refused with a warning give it too.
int CMultiFileDialog::AddFile(const std::string& path) {
  if (int rc = StartEngine(false)) return rc;
  // Paths are compared as text, so the same file reached by another spelling counts as a different
  // one.
  for (long row = 0; row < list_->GetItemCount(); row++)
    if (std::string(list_->GetItemText(row, kPathColumn).utf8_str()) == path) return 0;
  IPDoc* doc;
  {
    wxBusyCursor wait;
    doc = path.size() <= 511 ? ipDocOpen(path.c_str()) : nullptr;
  }
  if (doc) {
    int pages = ipDocGetPageCount(doc);
    // Needs the open document, as does the collection count below; each way out frees it exactly
    // once.
    if (!ipDocHasOwnerRights(doc)) {
      ipDocFree(doc);
      return kNeedsOwner;
    }
    if (ipDocIsCollection(doc)) pages = ipDocCollectionTotalPages(doc);
    ipDocFree(doc);
    AppendRow(path, pages);
    return 0;
  }
  // Code and message are copied out before the error is cleared, because the warning further down
  // still needs them.
  int code = kvoErrorCode();
  std::string message = kvoErrorMessage() ? kvoErrorMessage() : "";
  kvoClearError();
  // A file the engine cannot open may still be accepted by AcceptFile; it then counts as one page.
  if (AcceptFile(splitName(path), path)) {
    AppendRow(path, 1);
    return 0;
  }
  uiEventLog("multifile refused %s code=%d", path.c_str(), code);
  Warn(strFormat(getCorvanString(156), {path, loadEngineErrorTextC(code), message}), UI_MB_ICONWARNING);
  return 0;
}

void CMultiFileDialog::ShowEncrypted(const std::string& paths) {
  if (paths.empty()) return;
  uiEventLog("multifile encrypted %s", paths.c_str());
  Warn(strFormat(getCorvanString(100), {paths}), UI_MB_ICONERROR);
}

void CMultiFileDialog::OnBnClickedAdd() {
  CBCGPFileDialogExFPath dialog(true, "*.*", "", OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                                getCorvanString(317), this, getOpenFileNameSize());
  dialog.SetMessage(wxText(getCorvanString(2146)));
  if (dialog.ShowModal() != wxID_OK) return;
  std::string encrypted;
  // Refusals for a missing permissions password are gathered, so a selection of many files ends in
  // one message instead of one for each.
  for (const std::string& path : dialog.GetPathNames())
    if (AddFile(path) == kNeedsOwner) encrypted += path + "\n";
  ShowEncrypted(encrypted);
  SetFocus();
}

void CMultiFileDialog::OnBnClickedAddFolder() {
  help_->Enable(false);
  std::string folder;
  if (BrowseForFolder(this, 2504, &folder, std::string())) {
    std::string encrypted;
    {
      wxBusyCursor wait;
      std::set<std::pair<unsigned long, unsigned long>> seen;
      encrypted = addSubFolderContents(folder, 0, &seen);
    }
    ShowEncrypted(encrypted);
  }
  help_->Enable(true);
}

// Adds the accepted files of a folder and its subfolders, and returns the paths that need the
// permissions password, one per line. The caller passes depth 0 and an empty set, which the whole
// recursion shares.
std::string CMultiFileDialog::addSubFolderContents(const std::string& folder, int depth,
                                                   std::set<std::pair<unsigned long, unsigned long>>* seen) {
  // A folder reached twice (through a link, or a bind mount) is searched once; the depth is
  // bounded as well.
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return std::string();
  // Device and inode together identify a folder whatever path led to it; a failed insertion means
  // that it was already visited.
  if (!seen->insert({static_cast<unsigned long>(st.st_dev), static_cast<unsigned long>(st.st_ino)}).second)
    return std::string();
  if (depth > kMultiFileMaxDepth) {
    uiEventLog("multifile too-deep %s", folder.c_str());
    return std::string();
  }
  std::string encrypted;
  char name[kNameMax];
  // Hides the isFolder helper inside this method.
  int isFolder = 0;
  std::string spec = folder + "/" + searchPattern_;
  // Entries are collected first and the search is closed before any file is opened or subfolder
  // entered, so nested folders do not hold searches open.
  std::vector<std::pair<std::string, bool>> entries;
  for (FindInDir* search = findInDirFirst(spec.c_str(), name, sizeof name, 1, &isFolder); search;) {
    entries.emplace_back(name, isFolder != 0);
    if (!findInDirNext(search, name, sizeof name, &isFolder)) {
      findInDirClose(search);
      break;
    }
  }
  // Drops an error the search may have left, so that it is not taken for the cause of a later
  // failure.
  kvoClearError();
  for (const auto& [entry, sub] : entries) {
    // Leaves out "." and "..", which would lead back to this folder or its parent, along with
    // other names that begin with a dot.
    if (entry.empty() || entry[0] == '.') continue;
    std::string path = folder + "/" + entry;
    if (sub) {
      encrypted += addSubFolderContents(path, depth + 1, seen);
    } else if (AcceptFile(entry, path)) {
      if (AddFile(path) == kNeedsOwner) encrypted += path + "\n";
    }
  }
  return encrypted;
}

void CMultiFileDialog::OnDropFilesArg(const std::vector<std::string>& paths) {
  std::string encrypted;
  for (const std::string& path : paths) {
    if (isFolder(path)) {
      // Each dropped folder starts with a fresh set; a file path met again is still caught by
      // AddFile's duplicate check.
      std::set<std::pair<unsigned long, unsigned long>> seen;
      encrypted += addSubFolderContents(path, 0, &seen);
    } else if (AcceptFile(path, path)) {
      // The path itself is handed on: a subclass that opens the file to judge it needs it.
      if (AddFile(path) == kNeedsOwner) encrypted += path + "\n";
    }
  }
  ShowEncrypted(encrypted);
}

// The target index counts after the removal. Moving row 1 down calls this with 1 and 2: the old
// row 2 slides to 1, and inserting at 2 lands behind it. The texts must be read before the row is
// deleted.
void CMultiFileDialog::MoveRow(long from, long to) {
  wxString texts[4];
  for (int c = 0; c < 4; c++) texts[c] = list_->GetItemText(from, c);
  list_->DeleteItem(from);
  long row = list_->InsertItem(to, texts[0]);
  for (int c = 1; c < 4; c++) list_->SetItem(row, c, texts[c]);
  list_->EnsureVisible(row);
  list_->SetFocus();
  list_->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  UpdateTotals();
  UpdateButtons();
}

void CMultiFileDialog::MoveUp() {
  long row = GetFirstSelectedItem(list_);
  // Covers both no selection (a negative row) and the top row, which cannot move up.
  if (row <= 0) return;
  MoveRow(row, row - 1);
}

void CMultiFileDialog::MoveDown() {
  long row = GetFirstSelectedItem(list_);
  if (row < 0 || row >= list_->GetItemCount() - 1) return;
  MoveRow(row, row + 1);
}

void CMultiFileDialog::DeleteSelected() {
  long last = -1;
  // Indexes shift with each deletion, so the selection is asked for again each time. With rows 1
  // and 3 of five selected, row 1 goes, the old row 3 is then found at 2, and afterwards row 2,
  // the old row 4, becomes selected.
  for (long row = GetFirstSelectedItem(list_); row >= 0; row = GetFirstSelectedItem(list_)) {
    list_->DeleteItem(row);
    last = row;
  }
  if (last >= 0 && last < list_->GetItemCount())
    list_->SetItemState(last, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  UpdateTotals();
  UpdateButtons();
}

void CMultiFileDialog::SetNumberText(wxWindow* window, int id, int number) {
  wxWindow* control = window ? window->FindWindow(id) : nullptr;
  if (!control) return;
  wxString text = wxString::Format("%d", number);
  // Setting the label only when it differs avoids needless repainting.
  if (control->GetLabel() != text) control->SetLabel(text);
}

// Cancel is left out, so it stays usable to stop a batch.
void CMultiFileDialog::EnableControls(bool enable) {
  for (wxWindow* w : std::initializer_list<wxWindow*>{add_, addFolder_, delete_, up_, down_, help_, okButton_})
    w->Enable(enable);
}

// Recounts everything from the rows, so it must follow each change of the list. Files of 3 and 5
// pages get the ranges 1-3 and 4-8, with a total of 8.
void CMultiFileDialog::UpdateTotals() {
  fileCount_ = list_->GetItemCount();
  SetNumberText(this, kFileCount, fileCount_);
  long total = 0;
  std::string ranges;
  for (long row = 0; row < fileCount_; row++) {
    long pages = 0;
    list_->GetItemText(row, 1).ToLong(&pages);
    if (showRangeColumn_) {
      wxString range = wxString::Format("%ld-%ld", total + 1, total + pages);
      list_->SetItem(row, 2, range);
      ranges += (ranges.empty() ? "" : ",") + std::string(range.utf8_str());
    }
    total += pages;
  }
  SetNumberText(this, kPageCount, static_cast<int>(total));
  progress1_->SetLabel(wxString());
  if (showRangeColumn_) uiEventLog("multifile ranges=%s", ranges.c_str());
  else uiEventLog("multifile files=%d pages=%ld", fileCount_, total);
}

void CMultiFileDialog::UpdateButtons() {
  // Selection events also arrive during a batch, as the progress callback moves the selection.
  // Returning here keeps them from enabling the buttons that RunBatch disabled.
  if (busy_) {
    okButton_->Hide();
    okButton_->Enable(false);
    return;
  }
  long selected = GetFirstSelectedItem(list_);
  long count = list_->GetItemCount();
  delete_->Enable(selected >= 0);
  add_->Enable(true);
  addFolder_->Enable(true);
  okButton_->Enable(count >= minimumFileCount_);
  okButton_->Show();
  down_->Enable(selected >= 0 && selected < count - 1);
  up_->Enable(selected > 0);
}

// Row order is the order of the result, so moves made in the list carry over to the work.
std::vector<std::string> CMultiFileDialog::GetPaths() const {
  std::vector<std::string> out;
  for (long row = 0; row < list_->GetItemCount(); row++) out.emplace_back(list_->GetItemText(row, kPathColumn).utf8_str());
  return out;
}

void CMultiFileDialog::SetProgressLine(int level, const std::string& text) {
  wxStaticText* line = level == 0 ? progress1_ : progress2_;
  line->SetLabel(wxText(text));
  // Paints at once, because the batch occupies this thread and an ordinary repaint would have to
  // wait.
  line->Update();
}

int CMultiFileDialog::RunBatch(const std::function<int(ProgBar*)>& work) {
  // One step more than there are files: with four files the range is 5 and progress reaches at
  // most 4. The count comes from the last UpdateTotals.
  gauge_->SetRange(fileCount_ + 1);
  gauge_->SetValue(0);
  ProgBar* bar = kvoProgressCreate(fileCount_);
  if (!bar) {
    AlertLastError();
    kvoClearError();
    return 4;
  }
  kvoProgressSetCallbacks(bar, multiFileProgressMessage, multiFileProgressPercent, multiFileCancelQuery, nullptr, this);
  ProgBar* previous = ipGetProgress();  // ipSetProgress answers the record it installs
  ipSetProgress(bar);
  cancelRequested_ = false;
  // No row matches -1, so the first progress report is always drawn.
  lastProgressRow_ = -1;
  kvoProgressSetDone(bar, 0);
  multiFileProgressMessage(this, 0, "0");
  EnableControls(false);
  busy_ = true;
  UpdateButtons();
  // Runs on this thread until done; meanwhile the dialog responds only through the progress
  // callbacks.
  int rc = work(bar);
  progress1_->SetLabel(wxString());
  progress2_->SetLabel(wxString());
  // The earlier record is put back before the bar is freed, or the engine would keep pointing at
  // freed memory.
  ipSetProgress(previous);
  kvoProgressFree(bar);
  UpdateTotals();
  // Must be cleared before UpdateButtons, which would otherwise return early and leave Join
  // hidden. EnableControls turns everything on, and UpdateButtons then narrows that to what the
  // selection allows.
  busy_ = false;
  EnableControls(true);
  UpdateButtons();
  return rc;
}

void CMultiFileDialog::OnCancel() {
  if (busy_) {
    // Only sets the flag; the work learns of it through multiFileCancelQuery.
    cancelRequested_ = true;
    uiEventLog("multifile cancel-requested");
    return;
  }
  EndModal(wxID_CANCEL);
}

void CMultiFileDialog::OnClose(wxCloseEvent& event) {
  if (busy_) {
    // The batch holds this dialog as the context of its callbacks, so the dialog must not go away
    // while the work runs.
    event.Veto();
    return;
  }
  wxRect r = GetScreenRect();
  saveWindowPosition(placementKey_.c_str(), r.x, r.y, r.width, r.height, false);
  EndModal(wxID_CANCEL);
}

void CMultiFileDialog::OnKey(wxKeyEvent& event) {
  if (!busy_) {
    event.Skip();
    return;
  }
  // During a batch Escape cancels it and every other key is dropped.
  if (event.GetKeyCode() == WXK_ESCAPE) cancelRequested_ = true;
}

// The record calls back with the pointer given in RunBatch. Level 0 writes the upper line and any
// other level the lower one.
void multiFileProgressMessage(void* dialog, int level, const char* text) {
  auto* d = static_cast<CMultiFileDialog*>(dialog);
  if (d) d->SetProgressLine(level, text ? text : "");
}

void multiFileProgressPercent(void* dialog, int percent) {
  auto* d = static_cast<CMultiFileDialog*>(dialog);
  long count = d ? d->list_->GetItemCount() : 0;
  if (count <= 0) return;
  // Maps the percentage to a row, rounded: with four rows, 50 gives row 2, while 100 gives 4 and
  // is held to the last row, 3.
  long row = static_cast<long>(percent * count / 100.0 + 0.5);
  if (row > count - 1) row = count - 1;
  if (row < 0) row = 0;
  // Many reports fall on the same row; skipping them spares the list a redraw.
  if (row == d->lastProgressRow_) return;
  d->lastProgressRow_ = static_cast<int>(row);
  d->list_->Freeze();
  for (long r = 0; r < count; r++) {
    if (r != row) d->list_->SetItemState(r, 0, wxLIST_STATE_SELECTED);
    if (r < row) d->list_->SetItem(r, 2, "Done");
  }
  d->list_->EnsureVisible(row);
  d->list_->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  d->list_->Thaw();
  d->list_->Update();
  d->gauge_->SetValue(static_cast<int>(row + 1));
}

int multiFileCancelQuery(void* dialog) {
  auto* d = static_cast<CMultiFileDialog*>(dialog);
  if (!d) return 0;
  if (d->cancelRequested_) return 1;
  // The dialog's own input (its Cancel button, Escape) is handled now; other keys are
  // dropped by the dialog while it is busy.
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
  // Read again because the yield may just have run OnCancel or OnKey.
  return d->cancelRequested_ ? 1 : 0;
}
