// The view's portfolio operations: deleting, adding and reordering members, a new portfolio from
// files and writing members out as files. The engine changes the portfolio's entries; the
// portfolio pane's records follow each change that succeeded. Member names become file names
// only without folder separators and never as "." or "..". A failure is told once the view
// shows a document again, naming the member and the engine's cause.
#include <wx/utils.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "global/file.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdoccollection.h"
#include "ipd/ipdocextract.h"
#include "platform/ui/ui.h"
#include "runway2/kvoDoc.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/CollectionPane.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FileDialogs.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/StyledBases.h"
#include "windows/source/utils/alertText.h"
#include "windows/source/utils/strTable.h"

namespace {

// The portfolio of the shown document: its parent, or itself when it is one; else null.
IPDoc* portfolioOf(IPDoc* shown) {
  if (!shown) return nullptr;
  if (IPDoc* parent = ipDocGetCollectionParent(shown)) return parent;
  return ipDocIsCollection(shown) ? shown : nullptr;
}

CollectionPane* portfolioPane(CMainFrame* frame) {
  return frame ? static_cast<CollectionPane*>(frame->GetPane(CMainFrame::kPanePortfolio, false)) : nullptr;
}

// A member name as a file name: separators become "_", "." and ".." (and nothing) a numbered
// name.
std::string memberFileName(const char* name, int index) {
  std::string out = name ? name : "";
  std::replace(out.begin(), out.end(), '/', '_');
  std::replace(out.begin(), out.end(), '\\', '_');
  if (out.empty() || out == "." || out == "..") out = "member " + std::to_string(index + 1);
  return out;
}

// The engine's message of the last error after the string, read now.
std::string failureText(int stringId, const std::string& subject) {
  std::string text = alertMessageText(getCorvanString(stringId) + subject, true);
  kvoClearError();
  return text;
}

// Writes member i of the portfolio to target: a PDF member with all its pages, any other its
// file unchanged. 0 or the error.
int writeMember(IPDoc* portfolio, int i, const std::string& target) {
  int32_t count = 0;
  IPCollectionEntry* entries = ipDocGetCollectionEntries(portfolio, &count);
  if (!entries || i < 0 || i >= count) return KVO_ERR_RANGE;
  if (entries[i].kind != IP_COLLECTION_PDF) {
    const char* file = entries[i].rawPath[0] ? entries[i].rawPath : entries[i].path;
    return kvoCopyFile(file, target.c_str(), nullptr);
  }
  IPDoc* member = ipDocGetCollectionMember(portfolio, i);
  if (!member) return kvoErrorCode() ? kvoErrorCode() : 5;
  return ipDocExtractPages(member, target.c_str(), 0, ipDocGetPageCount(member), 0, 0, 0, nullptr);
}

}  // namespace

void CCorvanTaviView::DeletePortfolioDocs(const int* indexes, int count) {
  IPDoc* shown = doc_ ? doc_->GetPDDoc() : nullptr;
  IPDoc* portfolio = portfolioOf(shown);
  if (!indexes || count <= 0 || !portfolio || ipDocGetCollectionCount(portfolio) <= 0) return;
  const int s = ipDocGetCollectionIndex(shown);
  ClearSelection();
  // The view lets go of the shown member before the engine may free it.
  doc_->ReleaseKvoDoc();
  int showIndex = -1;
  bool shownDeleted = false;
  std::string failure;
  std::vector<int> deleted;
  for (int i = count - 1; i >= 0; i--) {
    const int e = indexes[i];
    int32_t n = 0;
    IPCollectionEntry* entries = ipDocGetCollectionEntries(portfolio, &n);
    std::string name = entries && e >= 0 && e < n ? entries[e].name : "";
    if (frame_) frame_->ShowStatusText(strFormat("deleting doc %s from portfolio", {std::to_string(e + 1)}));
    if (ipDocDeletePortfolio(portfolio, e) != 0) {
      failure = failureText(625, name);
      break;
    }
    deleted.insert(deleted.begin(), e);
    if (e == s) {
      shownDeleted = true;
      showIndex = e + 1;
    }
  }
  if (CollectionPane* pane = portfolioPane(frame_); pane && !deleted.empty())
    pane->RemoveInfoRecords(deleted.data(), static_cast<int>(deleted.size()));
  // The view shows the portfolio again: the member that took the deleted one's place (the last
  // when it was the last, none when none is left), else the member that was shown.
  doc_->AttachKvoDoc(portfolio);
  const int left = ipDocGetCollectionCount(portfolio);
  int member = -1;
  if (shownDeleted) member = std::min(left, showIndex) - 1;
  else if (shown) member = ipDocGetCollectionIndex(shown);
  if (member >= 0 && member < left) doc_->OpenCollectionItem(member);
  else doc_->SetPageCount(doc_->GetKvoDoc() ? kvoDocGetNumPages(doc_->GetKvoDoc()) : 0);
  if (frame_) frame_->ShowStatusText(getCorvanString(57345));
  doc_->SetModifiedFlag(true);
  Refresh();
  uiEventLog("portfolio-deleted %d left=%d shown=%d", static_cast<int>(deleted.size()), left, member);
  if (!failure.empty()) AlertMessage(failure, false, false);
}

void CCorvanTaviView::AddPortfolioFiles(const std::vector<std::string>& paths) {
  IPDoc* portfolio = portfolioOf(doc_ ? doc_->GetPDDoc() : nullptr);
  if (!portfolio || paths.empty()) return;
  CollectionPane* pane = portfolioPane(frame_);
  std::vector<const char*> list;
  for (const std::string& p : paths) list.push_back(p.c_str());
  int rc;
  int32_t leftOut = 0;
  {
    wxBusyCursor wait;
    // The worker reads the entries' files: its pass ends before they change.
    if (pane) pane->StopThumbnailThread();
    rc = ipDocAddToCollection(portfolio, list.data(), static_cast<int32_t>(list.size()), &leftOut);
    if (pane) pane->ReleaseLock();
  }
  std::string failure = rc ? failureText(619, "") : std::string();
  if (!rc) doc_->SetModifiedFlag(true);
  if (pane) pane->Reload(doc_->GetKvoDoc());
  if (frame_) frame_->ShowStatusText(getCorvanString(57345));
  uiEventLog("portfolio-added rc=%d files=%d left-out=%d count=%d", rc, static_cast<int>(paths.size()),
             static_cast<int>(leftOut), static_cast<int>(ipDocGetCollectionCount(portfolio)));
  if (!failure.empty()) AlertMessage(failure, false, false);
}

int CCorvanTaviView::ReorderPortfolio(IPDoc* portfolio, int from, int to, int before) {
  if (!portfolio) return KVO_ERR_RANGE;
  if (frame_) frame_->ShowStatusText("re-ordering collection");
  int rc = ipDocCollectionMoveEntry(portfolio, from, to, before);
  if (rc != 0) {
    std::string failure = failureText(2448, "");
    if (frame_) frame_->ShowStatusText(getCorvanString(57345));
    AlertMessage(failure, false, false);
    return rc;
  }
  if (frame_) frame_->ShowStatusText(getCorvanString(57345));
  if (CollectionPane* pane = portfolioPane(frame_)) pane->MoveInfoRecord(from, to, before);
  doc_->SetModifiedFlag(true);
  return 0;
}

void CCorvanTaviView::CreatePortfolio(const std::vector<std::string>& items, int option) {
  if (frame_) frame_->RunCreateCollectionDialog(option, items);
}

void CCorvanTaviView::ExtractPortfolioDocs(IPDoc* portfolio) {
  int32_t count = 0;
  IPCollectionEntry* entries = portfolio ? ipDocGetCollectionEntries(portfolio, &count) : nullptr;
  std::vector<int> marked;
  for (int32_t i = 0; entries && i < count; i++)
    if (entries[i].writeBack) marked.push_back(i);
  if (marked.empty()) return;
  const char* own = ipDocGetPath(portfolio);
  std::string folder = own && *own ? std::filesystem::path(own).parent_path().string() : std::string();
  std::string failure;
  if (marked.size() > 1) {
    if (!BrowseForFolder(frame_, 552, &folder, folder)) return;
    wxBusyCursor wait;
    int written = 0;
    for (int i : marked) {
      std::string target = folder + "/" + memberFileName(entries[i].name, i);
      if (writeMember(portfolio, i, target) != 0) {
        if (failure.empty()) failure = failureText(2464, " " + target);
        else kvoClearError();
        continue;
      }
      written++;
      entries = ipDocGetCollectionEntries(portfolio, &count);  // opening a member may move them
    }
    uiEventLog("portfolio-exported %d of %zu to %s", written, marked.size(), folder.c_str());
  } else {
    const int i = marked.front();
    const bool pdf = entries[i].kind == IP_COLLECTION_PDF;
    if (pdf && !ipDocGetCollectionMember(portfolio, i)) {
      kvoClearError();
      return;
    }
    CBCGPFileDialogExFPath dialog(false, "", memberFileName(entries[i].name, i), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                                  "All Files (*.*)|*.*|PDF (*.PDF)||", frame_, getOpenFileNameSize());
    dialog.SetMessage("Choose a filename for the extracted page(s)");
    if (!folder.empty()) dialog.SetDirectory(wxString::FromUTF8(folder.c_str()));
    if (dialog.ShowModal() != wxID_OK) return;
    std::string target = dialog.GetPathName();
    if (pdf && !taviFirstPdfEndsName(target)) target += ".pdf";
    int rc;
    {
      wxBusyCursor wait;
      rc = writeMember(portfolio, i, target);
    }
    uiEventLog("portfolio-exported rc=%d to %s", rc, target.c_str());
    if (rc != 0) failure = failureText(2464, " " + target);
    else if (pdf) openInNewWindow(target, 0, 0, 0, 0, 0);
  }
  if (!failure.empty()) AlertMessage(failure, false, false);
}
