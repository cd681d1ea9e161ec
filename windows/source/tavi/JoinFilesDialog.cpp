// The join dialog (see JoinFilesDialog.h).
#include "windows/source/tavi/JoinFilesDialog.h"

#include <strings.h>
#include <sys/stat.h>

#include <wx/button.h>
#include <wx/utils.h>

#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinsert.h"
#include "ipd/ipserialise.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ActiveDocument.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/FileDialogs.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/strTable.h"

namespace {

// Output paths longer than this are refused, as the engine's path buffers are.
constexpr size_t kPathMax = 511;

// The extension after the last '.' of the file name part; "" when none or longer than 11.
std::string extensionOf(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/a.b/file" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  std::string ext = path.substr(dot + 1);
  return ext.size() > 11 ? std::string() : ext;
}

// Whether two paths name the same file (the same text, or the same file through links).
bool sameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat sa, sb;
  // Device and inode together identify a file, which catches links and different spellings of one
  // path. If either path does not exist, as with a new output name, the answer is false.
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

CJoinFilesDialog::CJoinFilesDialog(wxWindow* parent) : CMultiFileDialog(parent) {
  SetSearchPattern();
  placementKey_ = "JoinFilesDialog";
  showRangeColumn_ = true;
  // Sets the limit kept by the base dialog: joining needs two files.
  minimumFileCount_ = 2;
  helpTopic_ = "JoiningPDFfiles";
  LogWhenShown("JoinFiles");
}

void CJoinFilesDialog::OnInitDialog() {
  // The base set-up runs first, so the title and button text set after it are the ones that
  // remain.
  CMultiFileDialog::OnInitDialog();
  SetTitle("Join Files");
  okButton_->SetLabel("&Join");
}

bool CJoinFilesDialog::AcceptFile(const std::string& name, const std::string& path) {
  // The full path is used when there is one, the bare name otherwise.
  const std::string& file = path.empty() ? name : path;
  std::string ext = extensionOf(file);
  if (ext.empty()) return false;
  // A PDF must also pass taviOpensAsPdf, while pictures are accepted by their extension alone.
  // Case is ignored in both.
  if (strcasecmp(ext.c_str(), "pdf") == 0) return taviOpensAsPdf(file);
  for (const char* picture : {"jpg", "png", "jpeg", "tif", "tiff", "bmp"})
    if (strcasecmp(ext.c_str(), picture) == 0) return true;
  return false;
}

// Runs the whole join: ask for the output, start the engine, check the name against the inputs,
// join and save, then report. Leaving early at any step keeps the dialog and its file list open.
void CJoinFilesDialog::OnOK() {
  CBCGPFileDialogExFPath save(false, "", getCorvanString(537), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                              getCorvanString(238), this, getOpenFileNameSize());
  save.SetMessage(wxString::FromUTF8(getCorvanString(239).c_str()));
  if (save.ShowModal() != wxID_OK) return;
  if (StartEngine(true) != 0) return;
  SetFocus();
  std::string output = save.GetPathName();
  if (output.size() > kPathMax) output.resize(kPathMax);
  // ".pdf" goes on unless the first ".pdf" ends the name.
  if (!taviFirstPdfEndsName(output)) output += ".pdf";
  // Read after the output has its final ending, so the comparison below sees the name that will be
  // written.
  std::vector<std::string> paths = GetPaths();
  // Writing over a file that is being joined would lose it: refused, naming it.
  for (const std::string& input : paths)
    if (sameFile(output, input)) {
      uiEventLog("join refused output=%s", output.c_str());
      Warn(strFormat(getCorvanString(9361), {output}), UI_MB_ICONWARNING);
      return;
    }
  const char* fonts = wxGetApp().GetBuiltInFontsDir();
  std::string templatePath = std::string(fonts ? fonts : "") + "/New Document.pdt";
  int rc = RunBatch([&](ProgBar* bar) {
    std::vector<const char*> list;
    // The list holds pointers into paths, which therefore must not change until the join has
    // finished.
    for (const std::string& p : paths) list.push_back(p.c_str());
    IPDoc* joined;
    {
      // The inner block ends the busy cursor as soon as the join is over, before the saving
      // message appears.
      wxBusyCursor wait;
      joined = ipDocJoinFiles(list.data(), static_cast<int32_t>(list.size()), templatePath.c_str(), getDefaultGState(), 0);
      kvoProgressSetPercent(bar, 1, 1);
    }
    // A failed join must not return 0, which would count as success, so 4 stands in when no error
    // code was set.
    if (!joined) return kvoErrorCode() ? kvoErrorCode() : 4;
    kvoProgressMessage(bar, 0, "%hs", strFormat(getCorvanString(536), {output}).c_str());
    int saved = ipDocSave(output.c_str(), joined, 0, 0, 0, 0, 1);
    // The joined document belongs to this function and is freed whether or not the save worked;
    // the save's result is kept for the return.
    ipDocFree(joined);
    return saved;
  });
  struct stat st;
  bool exists = stat(output.c_str(), &st) == 0;
  uiEventLog("join done rc=%d files=%d output=%s", rc, GetFileCount(), output.c_str());
  // Success needs both a zero result and a file that is really there.
  if (rc == 0 && exists) {
    SetProgressLine(0, strFormat(getCorvanString(122), {std::to_string(GetFileCount())}));
    // Only a true answer stores the path and closes the dialog; otherwise it stays open, with the
    // joined file already written.
    if (AlertStringId(121, true, false)) {
      resultPath = output;
      EndModal(wxID_OK);
    }
  } else if (rc != 31) {
    // Also reached when the result is 0 but no file exists. Result 31 ends without an alert.
    AlertLastError();
  }
  kvoClearError();
}

void CMainFrame::OnJoinPDFs() { RunJoinDialog(0, {}); }

void CMainFrame::RunJoinDialog(int startKind, const std::vector<std::string>& startList) {
  (void)startKind;  // the files say what they are
  CJoinFilesDialog dialog(this);
  dialog.SetInitialFiles(startList);
  dialog.ShowModal();
  // The stored path, not the dialog's return value, tells whether there is a file to open. If
  // SaveModified returns false the joined file stays on disk unopened.
  if (dialog.resultPath.empty() || !SaveModified()) return;
  wxGetApp().OpenDocumentFile(dialog.resultPath);
}
