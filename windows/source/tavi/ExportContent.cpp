// The content export commands (see ExportContent.h).
#include "windows/source/tavi/ExportContent.h"

#include <stdlib.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "corvan3/corvanExtract.h"
#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "ipd/ipdoc.h"
#include "platform/ui/ui.h"
#include "runway2/kvoDoc.h"
#include "runway2/runway.h"
#include "windows/source/tavi/ActiveDocument.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanProgress.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/ExportArticlesDialog.h"
#include "windows/source/tavi/ExportContentDialog.h"
#include "windows/source/tavi/ExportServices.h"
#include "windows/source/tavi/FileDialogs.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/StyledBases.h"
#include "windows/source/utils/strTable.h"

namespace {

// Takes the export commands from their dialogs to the finished files. exportContent and
// exportArticles follow one path: they show the options, fill an ExportSettings from the
// preferences, let chooseTarget put the destination into it and hand it to runInProgress, which
// runs the export under a progress dialog and cleans up afterwards. The settings live on the
// command's stack and are only lent to the progress dialog, so the run must end before the command
// returns. The page-range functions stand apart and only turn a small dialog into a count and
// flags.
std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // A path without a slash lies in the current folder, and a slash at the very start must give the
  // root, not an empty string: "/a.pdf" gives "/" and "/x/a.pdf" gives "/x".
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The document's file name without folder and extension ("Untitled" for a new one).
std::string baseName(const CCorvanTaviDoc* doc) {
  std::string name = nameOf(doc->GetPathName());
  size_t dot = name.rfind('.');
  // Only the last extension goes, and a leading dot is part of the name: "report.v2.pdf" becomes
  // "report.v2" while ".notes" stays whole.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name.empty() ? "Untitled" : name;
}

// The application's last path comes first, then the frame's dialog folder; without either the
// result is empty, and chooseTarget then sets no starting folder for the file dialog.
std::string lastFilePath(CMainFrame* frame) {
  const std::u16string& last = wxGetApp().GetLastFilePath();
  if (!last.empty()) return taviFromUtf16(last).utf8_string();
  return frame ? frame->FileDialogFolder().utf8_string() : std::string();
}

void setLastFilePath(const std::string& folder) {
  wxGetApp().SetLastFilePath(utf8ToU16(folder));
  if (CMainFrame* frame = GetMainFrame()) frame->RememberFolder(wxString::FromUTF8(folder.c_str()));
}

// The target of an export: one file (its folder and name; for EPUB the content goes into a new
// temporary folder first) or a folder. False when a dialog was cancelled or failed.
bool chooseTarget(CMainFrame* frame, CCorvanTaviDoc* doc, ExportSettings* s, bool singleFile, int titleId,
                  std::string* temporary) {
  const char* extension = corvanFormatExtension(s->outputFormat);
  s->extension = extension;
  if (!singleFile) {
    std::string folder;
    if (!BrowseForFolder(frame, 2004, &folder, lastFilePath(frame))) return false;
    setLastFilePath(folder);
    s->outputFolder = folder;
    s->outputName.clear();
    return true;
  }
  // The dialog takes the extension without its dot, while the proposed name needs it: ".html"
  // gives "html" and "report.html".
  const std::string bare = extension[0] == '.' ? extension + 1 : extension;
  CBCGPFileDialogExFPath dialog(false, bare, baseName(doc) + extension, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                                exportFileFilter(extension), frame, getOpenFileNameSize());
  dialog.SetMessage(wxString::FromUTF8(getCorvanString(titleId).c_str()));
  const std::string start = lastFilePath(frame);
  if (!start.empty()) dialog.SetDirectory(wxString::FromUTF8(start.c_str()));
  if (dialog.ShowModal() != wxID_OK) return false;
  const std::string path = dialog.GetPathName();
  if (path.empty()) return false;
  const std::string folder = folderOf(path);
  setLastFilePath(folder);
  s->outputName = nameOf(path);
  size_t dot = s->outputName.rfind('.');
  // An extension in the chosen name overrides the format's: "page.htm" sets ".htm", while "page"
  // keeps the format's own.
  if (dot != std::string::npos && dot > 0) s->extension = s->outputName.substr(dot);
  if (corvanIsEpubFormat(s->outputFormat)) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/tarvo-epub-XXXXXX";
    // mkdtemp writes the real name over the X's, so it needs a writable buffer with its own
    // terminating zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) {
      KVO_SET_ERROR(KVO_ERR_WRITE, "Cannot make a temporary folder in %s", pattern.c_str());
      AlertLastError();
      return false;
    }
    *temporary = buffer.data();
    // The export writes to the temporary folder while epubTarget holds the user's; runInProgress
    // takes an empty epubTarget to mean that outputFolder is the user's.
    s->outputFolder = *temporary;
    s->epubTarget = folder;
  } else {
    s->outputFolder = folder;
  }
  return true;
}

// Runs the export in a modal progress dialog with Stop; a failed or stopped run takes back
// the files it wrote. threads: -1 the pages, 1 every article, 0 those starting on the current
// page. The export's code (31 when stopped).
int runInProgress(CMainFrame* frame, ExportSettings* s, int threads, const std::string& temporary) {
  const std::string target = s->epubTarget.empty() ? s->outputFolder : s->epubTarget;
  // Taken before the export starts, because exportRemoveWritten gets it after a failure; taken
  // later, it would already include files of this run.
  const ExportFolderState before = exportFolderState(target);
  auto* dialog = new CCorvanProgress(s, frame);
  dialog->SetTitle(threads < 0 ? "Exporting Pages" : "Exporting Articles");
  dialog->exportPages = threads < 0;
  dialog->threadArgument = threads;
  // The bridge of the frame's long operations drives the dialog.
  s->progress = progressCreateForDialog(dialog, 10001);
  s->progressMode = 2;
  setRunningProgressDialog(dialog);
  kvoClearError();
  int rc = dialog->RunModal();
  setRunningProgressDialog(nullptr);
  // Copied now because the clean-up below may change the error state; it is set again just before
  // the alert. A stop shows no alert and needs no text.
  std::string message = rc && rc != KVO_ERR_CANCEL ? std::string(kvoErrorMessage()) : std::string();
  kvoProgressFree(s->progress);  // the run frees its record; a run that never began does not
  s->progress = nullptr;
  // A runway the settings do not own is left to its owner; the pointer is cleared in both cases,
  // so the settings keep no stale one.
  if (s->runway && s->ownsRunway) runwayFree(s->runway);
  s->runway = nullptr;
  dialog->End();
  // The temporary EPUB content goes after a good run too. For other targets the path is empty and
  // must not reach the tree removal.
  if (!temporary.empty()) exportRemoveTree(temporary);
  if (rc) {
    int removed = exportRemoveWritten(target, before);
    uiEventLog("export-failed rc=%d removed=%d", rc, removed);
    if (rc != KVO_ERR_CANCEL) {
      KVO_SET_ERROR(rc, "%s", message.c_str());
      AlertLastError();
    }
  } else {
    uiEventLog("exported first=%d last=%d format=%d to=%s", s->firstPage + 1, s->lastPage + 1, s->outputFormat,
               (target + "/" + s->outputName).c_str());
  }
  if (frame && frame->GetTaviView()) frame->GetTaviView()->Refresh();
  return rc;
}

// The export settings of the preferences for the active document.
void settingsForDocument(ExportSettings* s, CCorvanTaviDoc* doc) {
  CorvanPreferences* prefs = getCorvanPreferences();
  corvanSettingsFromValues(s, prefs->exportValues);
  s->prefsInputMap = prefs->inputMap;
  s->doc = doc->GetKvoDoc();
}

}  // namespace

int exportContent(void) {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviDoc* doc = getActiveDocument();
  CCorvanTaviView* view = docGetView(doc);
  if (!frame || !doc || !doc->GetKvoDoc() || !view) return KVO_ERR_CANCEL;
  CExportContentDialog dialog(frame, view);
  if (dialog.ShowModal() != wxID_OK) return KVO_ERR_CANCEL;
  // Read after the dialog: its "Format..." may have changed them.
  ExportSettings s;
  settingsForDocument(&s, doc);
  std::string temporary;
  if (!chooseTarget(frame, doc, &s, exportWantsSingleFile(&s, 0), 208, &temporary)) return KVO_ERR_CANCEL;
  // The dialog counts pages from 1 and the settings from 0: pages 3 to 5 are stored as 2 and 4.
  s.firstPage = dialog.first - 1;
  s.lastPage = dialog.last - 1;
  return runInProgress(frame, &s, -1, temporary);
}

int exportArticles(void) {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviDoc* doc = getActiveDocument();
  CCorvanTaviView* view = docGetView(doc);
  if (!frame || !doc || !doc->GetPDDoc() || !view) return KVO_ERR_CANCEL;
  if (kvoDocGetThreadCount(doc->GetKvoDoc()) <= 0) {
    uiMessageBox(frame, getCorvanString(76), getCorvanString(2002), UI_MB_OK | UI_MB_ICONINFORMATION);
    return KVO_ERR_CANCEL;
  }
  CExportArticlesDialog dialog(frame);
  dialog.SetStartsOnPage(countThreadsOnPage(doc->GetPDDoc(), view->GetCurrentPage()) > 0);
  dialog.SetDescription(exportSettingsSummaryW(1));
  if (dialog.ShowModal() != wxID_OK) return KVO_ERR_CANCEL;
  ExportSettings s;
  settingsForDocument(&s, doc);
  std::string temporary;
  if (!chooseTarget(frame, doc, &s, !exportArticlesWantFolder(&s), 209, &temporary)) return KVO_ERR_CANCEL;
  // Both ends are the current page even when every article is wanted; the choice handed to
  // runInProgress tells the two cases apart. A negative page number becomes the first page.
  s.firstPage = std::max(view->GetCurrentPage(), 0);
  s.lastPage = s.firstPage;
  return runInProgress(frame, &s, dialog.choice, temporary);
}

// count, flag and number bring in the values that preset the controls and are written only after
// OK, so a cancelled dialog leaves them as they were.
bool choosePageRange(wxWindow* parent, int32_t* count, int* flag, int* number, int kind, int32_t currentPage,
                     int32_t pageCount) {
  static const char* const titles[] = {"Table box", "Table box", "Image box", "Crop box"};
  // A kind outside 1 to 3 falls back on the first title.
  wxDialog dialog(parent, wxID_ANY, titles[kind >= 1 && kind <= 3 ? kind : 0]);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* current = new wxRadioButton(&dialog, wxID_ANY, "&Current page", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  auto* toEnd = new wxRadioButton(&dialog, wxID_ANY, "Current page to &end");
  auto* toPage = new wxRadioButton(&dialog, wxID_ANY, "Current page to &page:");
  const int pages = std::max(pageCount, 1);
  // Summed in 64 bits because count may be INT32_MAX. currentPage counts from 0 and the result
  // from 1: currentPage 4 with count 3 covers pages 5 to 7 and presets 7, and after OK 7 - 4 gives
  // 3 again. The preset is capped at the last page.
  const int64_t last = static_cast<int64_t>(currentPage) + std::max(*count, 1);
  auto* page = new wxSpinCtrl(&dialog, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                              std::min(currentPage + 1, pages), pages, static_cast<int>(std::min<int64_t>(last, pages)));
  auto* shown = new wxCheckBox(&dialog, wxID_ANY, "Box is &visible");
  // Made only for a table box; for other kinds the pointer stays null and number is neither read
  // nor written.
  wxCheckBox* borders = kind == 1 ? new wxCheckBox(&dialog, wxID_ANY, "Ignore &borders when calculating table") : nullptr;
  (*count == INT32_MAX ? toEnd : *count <= 1 ? current : toPage)->SetValue(true);
  shown->SetValue(*flag != 0);
  if (borders) borders->SetValue(*number != 0);
  top->Add(current, 0, wxALL, 6);
  top->Add(toEnd, 0, wxALL, 6);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(toPage, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(page);
  top->Add(row, 0, wxALL, 6);
  top->Add(shown, 0, wxALL, 6);
  if (borders) top->Add(borders, 0, wxALL, 6);
  top->Add(dialog.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 6);
  dialog.SetSizerAndFit(top);
  dialog.CentreOnParent();
  uiEventLog("box-range-dialog kind=%d", kind);
  if (dialog.ShowModal() != wxID_OK) return false;
  *count = current->GetValue() ? 1 : toEnd->GetValue() ? INT32_MAX : std::max(page->GetValue() - currentPage, 1);
  *flag = shown->GetValue() ? 1 : 0;
  if (borders) *number = borders->GetValue() ? 1 : 0;
  return true;
}

int runPageRangeChoice(wxWindow* parent, int32_t* count, uint32_t* flags, int* number, int kind, int32_t currentPage,
                       int32_t pageCount) {
  // Only bit 0 passes through the dialog: flags 6 with the box ticked come back as 7, and on
  // cancel flags is not written.
  int visible = (*flags & 1u) ? 1 : 0;
  if (!choosePageRange(parent, count, &visible, number, kind, currentPage, pageCount)) return KVO_ERR_CANCEL;
  *flags = (*flags & ~1u) | (visible ? 1u : 0u);
  return 0;
}
