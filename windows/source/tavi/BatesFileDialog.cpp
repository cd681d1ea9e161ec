// The Bates numbering file dialog (see BatesFileDialog.h).
#include "windows/source/tavi/BatesFileDialog.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <wx/button.h>
#include <wx/utils.h>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ActiveDocument.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/FileDialogs.h"
#include "windows/source/tavi/HeaderFooterDlg.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/strTable.h"

namespace {

// Cuts a path at its last slash: "/docs/a.pdf" gives "/docs", "/a.pdf" gives "/", and a bare
// "a.pdf" gives an empty string.
std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

CBatesFileDialog::CBatesFileDialog(wxWindow* parent) : CMultiFileDialog(parent) {
  // Called here because a virtual call made while the base constructor runs cannot reach this
  // class's override.
  SetSearchPattern();
  placementKey_ = "BatesFileDialog";
  showRangeColumn_ = false;
  minimumFileCount_ = 1;
  helpTopic_ = "Bates";
  LogWhenShown("BatesFiles");
}

void CBatesFileDialog::OnInitDialog() {
  // The base runs first so that its own setup cannot overwrite the title and button label set
  // below.
  CMultiFileDialog::OnInitDialog();
  SetTitle(wxString::FromUTF8(getCorvanString(631).c_str()));
  okButton_->SetLabel("&OK");
}

bool CBatesFileDialog::AcceptFile(const std::string& name, const std::string& path) {
  // The cheap name tests come first, so a file is only tried as a PDF once its name has passed.
  return !path.empty() && taviFirstPdfEndsName(name) && taviOpensAsPdf(path);
}

void CBatesFileDialog::OnOK() {
  std::vector<std::string> paths = GetPaths();
  // With nothing listed the dialog simply stays open.
  if (paths.empty()) return;
  std::string proposed = folderOf(paths.front());
  std::string folder;
  for (;;) {
    // Cancelling the folder choice returns to the dialog with its list intact and nothing run;
    // each refusal below loops back here with the refused folder proposed.
    if (!BrowseForFolder(GetMainFrame() ? static_cast<wxWindow*>(GetMainFrame()) : this, 632, &folder, proposed)) return;
    bool input = false;
    // One input lying directly in the chosen folder is enough to ask: "/docs/a.pdf" with folder
    // "/docs" sets the flag.
    for (const std::string& p : paths)
      if (folderOf(p) == folder) input = true;
    if (input && !AlertMessage(getCorvanString(812), true, false)) {
      proposed = folder;
      continue;
    }
    // A folder that cannot take the results is refused before anything runs.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
      // Saved at once, since the logging call may change errno before the warning uses it.
      int error = errno;
      uiEventLog("bates refused folder=%s", folder.c_str());
      Warn(strFormat(getCorvanString(9362), {folder, strerror(error)}), UI_MB_ICONWARNING);
      proposed = folder;
      continue;
    }
    break;
  }
  if (StartEngine(true) != 0) return;
  SetFocus();
  // The batch body returns the stamping dialog's result code, and rc then picks the ending: 0
  // reports the file count, 31 ends without a message, and other values show the last error.
  int rc = RunBatch([&](ProgBar*) {
    HeaderFooterDlg stamp(this);
    stamp.SetTargets(getActiveView(), paths, folder);
    stamp.ShowModal();
    return stamp.resultCode;
  });
  uiEventLog("bates done rc=%d files=%d folder=%s", rc, GetFileCount(), folder.c_str());
  // The modal loop is ended before any message appears, which is why the success message takes the
  // parent as its owner.
  EndModal(wxID_OK);
  if (rc == 31) {
    kvoClearError();
    return;
  }
  // The error must be shown before kvoClearError wipes it.
  if (rc != 0) AlertLastError();
  else
    uiMessageBox(GetParent(), strFormat(getCorvanString(633), {std::to_string(GetFileCount())}), getProductName(),
                 UI_MB_OK | UI_MB_ICONINFORMATION);
  kvoClearError();
}

void CMainFrame::OnAddBatesNumbering(const std::vector<std::string>& initialFiles) {
  CBatesFileDialog dialog(this);
  dialog.SetInitialFiles(initialFiles);
  dialog.ShowModal();
}
