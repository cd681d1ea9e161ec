// Save dialogs of the box exports (see ExportDialogs.h).
#include "windows/source/tavi/ExportDialogs.h"

#include <wx/filedlg.h>
#include <wx/filename.h>

#include <cstdio>

#include "corvan3/corvanBox.h"
#include "corvan3/corvanExtract.h"
#include "global/kvoError.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/strTable.h"

namespace {

// Connects the box exports to the main frame through a set of callbacks that show save dialogs and
// warnings and report the current page and file name. installBoxDialogs must run first: it sets
// this pointer, which the callbacks read in place of their context argument. Both save paths end
// in runSave, which shows the dialog and remembers the folder. The pointer is not owned, so null
// has to be installed before the frame goes away.
CMainFrame* gFrame = nullptr;

// The table formats in the order of the dialog's filters.
constexpr int32_t kTableFormats[] = {CORVAN_TEXT, CORVAN_HTML_SIMPLE, CORVAN_HTML3, CORVAN_HTML4, CORVAN_RTF, CORVAN_SYLK};
// The filters pair by position with kTableFormats, so both lists must change together. Three of
// them share the html extension, so only the filter's position tells those formats apart.
constexpr char kTableFilters[] =
    "Tabbed Text (*.DIF)|*.dif|Simple HTML (*.html)|*.html|HTML 3.2 (*.HTML)|*.html|HTML 4 (*.HTML)|*.html|"
    "RTF (*.RTF)|*.rtf|SYLK (*.SLK)|*.slk";

// With filterIndex, the value passed in preselects a filter and the user's filter comes back in
// it. On cancel the path, the index and the remembered folder stay as they were.
int runSave(std::string* path, const char* title, const char* proposed, const wxString& filter, int* filterIndex) {
  wxWindow* parent = gFrame;
  wxFileDialog dialog(parent, wxString::FromUTF8(title ? title : ""), gFrame ? gFrame->FileDialogFolder() : wxString(),
                      wxString::FromUTF8(proposed ? proposed : ""), filter, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (filterIndex) dialog.SetFilterIndex(*filterIndex);
  uiEventLog("save-dialog %s", proposed ? proposed : "");
  if (dialog.ShowModal() != wxID_OK) return KVO_ERR_CANCEL;
  *path = std::string(dialog.GetPath().utf8_str());
  if (gFrame) gFrame->RememberFolder(dialog.GetDirectory());
  if (filterIndex) *filterIndex = dialog.GetFilterIndex();
  return 0;
}

int imageSave(void*, const char* title, const char* proposed, int32_t* format, std::string* path) {
  return saveExportDialog(path, title, proposed, format);
}

int tableSave(void*, const char* title, const char* proposed, int32_t* format, std::string* path) {
  return saveTableDialog(path, title, proposed, format);
}

void warning(void*, const char* text) { uiMessageBox(gFrame, text ? text : "", "Tarvo", UI_MB_OK | UI_MB_ICONWARNING); }

// Gives 0 when there is no frame or no view.
int32_t activePage(void*) {
  CCorvanTaviView* view = gFrame ? gFrame->GetTaviView() : nullptr;
  return view ? view->GetCurrentPage() : 0;
}

std::string activeFileName(void*) {
  CCorvanTaviDoc* doc = gFrame ? gFrame->GetActiveDocument() : nullptr;
  return doc ? doc->GetPathName() : std::string();
}

}  // namespace

int saveExportDialog(std::string* path, const char* title, const char* proposed, int32_t* format) {
  const char* extension = corvanImageExtension(format ? *format : 5);
  // An empty extension must be replaced before the next step, because extension + 1 would point
  // past the end of an empty string.
  if (!*extension) extension = ".png";
  char filter[64];
  // For ".png" this gives "png(*.png)|*.png".
  snprintf(filter, sizeof filter, "%s(*%s)|*%s", extension + 1, extension, extension);
  std::string name = std::string(proposed ? proposed : "") + extension;
  return runSave(path, title, name.c_str(), wxString::FromUTF8(filter), nullptr);
}

int saveTableDialog(std::string* path, const char* title, const char* proposed, int32_t* format) {
  int index = 0;
  // Turns the format code into a filter position, for example CORVAN_RTF into 4. A null or
  // unlisted format starts at 0, tabbed text.
  for (int i = 0; i < 6; i++)
    if (format && kTableFormats[i] == *format) index = i;
  int rc = runSave(path, title, proposed, wxString::FromUTF8(kTableFilters), &index);
  if (rc) return rc;
  // Keeps the table lookups below in bounds whatever index the dialog reports.
  if (index < 0 || index > 5) index = 0;
  if (format) *format = kTableFormats[index];
  wxFileName chosen(wxString::FromUTF8(path->c_str()));
  if (chosen.GetExt().empty()) *path += corvanFormatExtension(kTableFormats[index]);
  return 0;
}

void installBoxDialogs(CMainFrame* frame) {
  gFrame = frame;
  if (!frame) {
    corvanSetBoxDialogs(nullptr);
    return;
  }
  CorvanBoxDialogs dialogs{imageSave, tableSave, warning, activePage, activeFileName, frame};
  corvanSetBoxDialogs(&dialogs);
}
