// The portfolio-creation dialog (see CreateCollectionDlg.h).
#include "windows/source/tavi/CreateCollectionDlg.h"

#include <wx/button.h>
#include <wx/utils.h>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdoccollection.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ActiveDocument.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CollectionDlg.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FileDialogs.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/strTable.h"

// Builds a portfolio file from a list of files, and exports items from an open portfolio. The main
// frame shows the dialog modally; OnOK asks for an output path, starts the engine, then creates
// and saves the portfolio inside RunBatch. The result goes back through resultPath, which is set
// only after a successful save and a true answer to the closing alert. RunCreateCollectionDialog
// reads it once ShowModal returns and opens that file.
CreateCollectionDlg::CreateCollectionDlg(wxWindow* parent) : CMultiFileDialog(parent) {
  SetSearchPattern();
  placementKey_ = "CreateCollectionDlg";
  showRangeColumn_ = false;
  minimumFileCount_ = 2;
  helpTopic_ = "Creation";
  LogWhenShown("CreateCollection");
}

void CreateCollectionDlg::OnInitDialog() {
  CMultiFileDialog::OnInitDialog();
  SetTitle(wxString::FromUTF8(getCorvanString(620).c_str()));
  bool found = false;
  std::string create = getCorvanString(915, &found);
  okButton_->SetLabel(wxString::FromUTF8(found ? create.c_str() : "Create"));
}

// Judges by name when there is one, otherwise by path.
bool CreateCollectionDlg::AcceptFile(const std::string& name, const std::string& path) {
  const std::string& file = name.empty() ? path : name;
  return ipCollectionIsSupportedPath(file.c_str()) != 0;
}

void CreateCollectionDlg::OnOK() {
  CBCGPFileDialogExFPath save(false, "", getCorvanString(611), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                              getCorvanString(238), this, getOpenFileNameSize());
  save.SetMessage(wxString::FromUTF8(getCorvanString(612).c_str()));
  if (save.ShowModal() != wxID_OK) return;
  if (StartEngine(true) != 0) return;
  SetFocus();
  std::string output = save.GetPathName();
  if (!taviFirstPdfEndsName(output)) output += ".pdf";
  std::vector<std::string> paths = GetPaths();
  const char* fonts = wxGetApp().GetBuiltInFontsDir();
  std::string templatePath = std::string(fonts ? fonts : "") + "/New Document.pdt";
  int rc = RunBatch([&](ProgBar*) {
    // These pointers borrow the text held in paths, so paths must stay unchanged until the create
    // call returns.
    std::vector<const char*> list;
    for (const std::string& p : paths) list.push_back(p.c_str());
    IPDoc* made;
    {
      wxBusyCursor wait;
      made = ipDocCreateCollection(list.data(), static_cast<int32_t>(list.size()), templatePath.c_str(), nullptr);
    }
    // A null document must not yield 0, which the code below takes as success, so 4 stands in when
    // no error code is set.
    if (!made) return kvoErrorCode() ? kvoErrorCode() : 4;
    int saved = ipDocSaveCollection(output.c_str(), made, 0, 0, 0, 0, 1);
    // The document is freed whether or not the save worked; saved carries the outcome out.
    ipDocFree(made);
    return saved;
  });
  uiEventLog("portfolio done rc=%d files=%d output=%s", rc, GetFileCount(), output.c_str());
  // Failure returns before EndModal, so the dialog stays open with its file list. Clearing the
  // error keeps an old code out of the next attempt.
  if (rc != 0) {
    AlertLastError();
    kvoClearError();
    return;
  }
  SetProgressLine(0, strFormat(getCorvanString(122), {std::to_string(GetFileCount())}));
  EndModal(wxID_OK);
  if (AlertStringId(121, true, false)) resultPath = output;
}

void CMainFrame::OnCreateCollection() { RunCreateCollectionDialog(0, {}); }

void CMainFrame::RunCreateCollectionDialog(int startKind, const std::vector<std::string>& startList) {
  (void)startKind;  // the files say what they are
  CreateCollectionDlg dialog(this);
  dialog.SetInitialFiles(startList);
  dialog.ShowModal();
  // If SaveModified returns false, the current document stays and the new portfolio remains on
  // disk, unopened.
  if (dialog.resultPath.empty() || !SaveModified()) return;
  wxGetApp().OpenDocumentFile(dialog.resultPath);
}

void CMainFrame::OnExportCollectionItems() {
  IPDoc* doc = doc_->GetPDDoc();
  if (!doc || !view_) return;
  // For a document with a collection parent, work on that parent; otherwise the document itself
  // serves as the portfolio.
  IPDoc* portfolio = ipDocGetCollectionParent(doc) ? ipDocGetCollectionParent(doc) : doc;
  CollectionDlg dialog(this, portfolio, 1, doc);
  if (dialog.ShowModal() != wxID_OK) return;
  view_->ExtractPortfolioDocs(portfolio);
  ipDocResetCollectionWriteBack(portfolio);
}
