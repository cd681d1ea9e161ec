// The online translation service's commands on the main frame (see MainFrm_translate_online.h):
// the session and its queries (forwarded to OnlineSession, whose windows and messages are the
// frame's), the XLIFF export, the import of a translated XLIFF, the preview and final PDFs, the
// Buy Final command and the account pages.
#include "windows/source/tavi/MainFrm_translate_online.h"

#include <wx/filedlg.h>
#include <wx/utils.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "global/file.h"
#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocmerge.h"
#include "platform/ui/ui.h"
#include "runway2/runway.h"
#include "windows/source/CWebAccess/CWebAccess.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanProgress.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/OnlineService.h"
#include "windows/source/tavi/TarvoOnlineLogin.h"
#include "windows/source/tavi/TaskDialogs.h"
#include "windows/source/utils/launch.h"
#include "windows/source/utils/strTable.h"

namespace {

// Carries out the commands that exchange documents with the translation service. Handlers make
// sure the shared engine runs and the user is logged in, then pass an OnlineJob to
// runOnlineWorker, which runs the upload, import or PDF worker behind a progress dialog. The
// frame's single OnlineSession holds what the steps share, above all the session id and the target
// id, where -1 means no target yet. An export sets that target, and the preview and Buy Final
// steps rely on it. Error state is mostly cleared once the user has been told.
constexpr int kExportXliff = 4803, kImportXliff = 4804, kBuyFinal = 4805, kGoToAccount = 4806, kFontIssues = 4809;
constexpr int kCompareHorizontal = 4807, kCompareVertical = 4808, kNormalView = 40146, kProblemReport = 3032;
// The comparison commands run in automatic-translation mode.
constexpr int kCompareHorizontalAuto = 40360, kCompareVerticalAuto = 40361;
constexpr int kNoComparison = 64;
constexpr int kModifyPermission = 8;

std::string tr(int id, const char* fallback) {
  bool found = false;
  std::string s = getCorvanString(id, &found);
  return found ? s : fallback;
}

// Just the last extension goes, so "offer.en.pdf" gives "offer.en"; the result serves as the base
// of the proposed XLIFF name and as the session's document name.
std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The message hook of the session: a message box of the frame.
bool sessionMessage(wxWindow* parent, const std::string& text, const std::string& title, OnlineMessageKind kind) {
  int flags = kind == ONLINE_MSG_QUESTION  ? UI_MB_YESNO | UI_MB_ICONQUESTION
              : kind == ONLINE_MSG_WARNING ? UI_MB_OK | UI_MB_ICONWARNING
                                           : UI_MB_OK | UI_MB_ICONERROR;
  uiEventLog("online-message %s: %s", title.c_str(), text.c_str());
  // The result has a meaning for questions alone; warnings and errors have a single OK button and
  // so answer false.
  return uiMessageBox(parent, text, title, flags) == UI_IDYES;
}

// A worker of a progress dialog with its job: the progress record made for the dialog
// replaces the shared engine's while the dialog is up.
// The record outlives the dialog (the caller frees it): its callbacks are taken off before the
// dialog goes, and whether it was cancelled is handed back.
int runOnlineWorker(CMainFrame* frame, OnlineJob* job, const std::string& title, int (*worker)(OnlineJob*),
                    std::string* lastMessage = nullptr, bool* cancelled = nullptr) {
  CCorvanProgress dialog(frame, title);
  Runway* runway = getCorvanPreferences()->runway;
  // The runway may not exist yet, in which case the worker runs without a record being installed
  // there.
  ProgBar* previous = runway ? runwayGetProgress(runway) : nullptr;
  job->progress = createOnlineProgress(&dialog);
  job->dialog = &dialog;
  if (runway && job->progress) runwaySetProgress(runway, job->progress);
  // The dialog takes a plain function with a void* argument, while the workers take an OnlineJob.
  // This small struct carries both, and the lambda below, which captures nothing, unpacks them. It
  // stays valid because RunModal returns before the function does.
  struct Call {
    OnlineJob* job;
    int (*worker)(OnlineJob*);
  } call{job, worker};
  dialog.SetWorker([](void* data) -> int {
    auto* c = static_cast<Call*>(data);
    return c->worker(c->job);
  }, &call);
  int rc = dialog.RunModal();
  // Copied before the empty message that follows replaces the last status; the upload shows it
  // when it was stopped.
  if (lastMessage) *lastMessage = dialog.LastMessage();
  kvoProgressMessage(job->progress, 0, "%hs", "");
  if (runway) runwaySetProgress(runway, previous);
  // The worker's own error stays the thread's error.
  int code = kvoErrorCode();
  std::string message = kvoErrorMessage() ? kvoErrorMessage() : "";
  bool stopped = job->progress && kvoProgressCheckCancel(job->progress);
  if (code) KVO_SET_ERROR(code, "%s", message.c_str());
  if (cancelled) *cancelled = stopped;
  // The record lives on in the job after this function, but its callbacks lead to the local
  // dialog, so they are removed first.
  if (job->progress) kvoProgressSetCallbacks(job->progress, nullptr, nullptr, nullptr, nullptr, nullptr);
  // The dialog is a local object; clearing the pointer keeps the caller's job from referring to it
  // after the return.
  job->dialog = nullptr;
  dialog.End();
  return rc;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The session and its queries.

OnlineSession* CMainFrame::GetOnlineSession() {
  // The session is made on first use and then kept for the frame, so login and target survive from
  // one command to the next. Its hooks hold plain pointers to the frame and to the session itself,
  // so neither may be moved or outlived by a copy of them.
  if (online_) return online_.get();
  online_ = std::make_unique<OnlineSession>();
  OnlineSession* s = online_.get();
  s->remembered = [] { return onlineRememberedCredentials(); };
  // The credentials and session id are written back after OK alone; a cancelled login leaves the
  // caller's values as they were and answers false.
  s->loginDialog = [this, s](OnlineCredentials* c, bool editable, std::string* id) {
    TarvoOnlineLogin dialog(s, c->user, c->password, s->forceLoginDialog, c->server.c_str(), editable, this);
    if (dialog.DoModal() != wxID_OK) return false;
    c->user = dialog.userName;
    c->password = dialog.password;
    c->server = dialog.server;
    *id = dialog.sessionId;
    return true;
  };
  s->alert = [](const std::string& text) { AlertMessage(text, false, false); };
  s->message = [this](const std::string& text, const std::string& title, OnlineMessageKind kind) {
    return sessionMessage(this, text, title, kind);
  };
  // The reason text is set before the dialog is shown, and true means the user accepted.
  s->buyFinal = [this, s](int credit, int cost, int target, int mode, int used, int ocrCredit, const std::string& why) {
    TarvoOnlineBuyFinal dialog(s, credit, cost, target, mode, used, ocrCredit, this);
    dialog.setExplanation(why);
    return dialog.DoModal() == wxID_OK;
  };
  s->chooseSavePath = [this](const std::string& title, const std::string& proposed, const std::string& filter) {
    return ChooseSavePath(title, proposed, filter);
  };
  return s;
}

// This and the following query methods forward to the session, creating it if needed, so they can
// be called before any login.
void CMainFrame::getOnlineServer(std::string* out) { *out = GetOnlineSession()->getOnlineServer(); }
bool CMainFrame::loginOnline(const char* serverOverride) { return GetOnlineSession()->loginOnline(serverOverride); }
OnlineLanguage* CMainFrame::GetTranslateOnlineLanguages(int32_t* count) {
  return GetOnlineSession()->GetTranslateOnlineLanguages(count);
}
int CMainFrame::getOnlineUserDetails() { return GetOnlineSession()->getOnlineUserDetails(); }
int CMainFrame::getOnlineFinalFee(int* feePages, int* credit, int targetId, std::string* fileName, int* issues,
                                  std::string* details) {
  return GetOnlineSession()->getOnlineFinalFee(feePages, credit, targetId, fileName, issues, details);
}
int CMainFrame::getOnlineOcrFee(int* feePages, int* credit, int* ocrsUsed, int* ocrCredit, int targetId) {
  return GetOnlineSession()->getOnlineOcrFee(feePages, credit, ocrsUsed, ocrCredit, targetId);
}
int CMainFrame::getOnlineOldest(bool* success, std::string* document) {
  return GetOnlineSession()->getOnlineOldest(success, document);
}
int CMainFrame::deleteOnlineOldest(bool* success, std::string* message) {
  return GetOnlineSession()->deleteOnlineOldest(success, message);
}
bool CMainFrame::validateOnlineUid(IPDoc* doc, bool forComparison, bool showMessage) {
  return GetOnlineSession()->validateOnlineUid(doc, forComparison, showMessage);
}
int CMainFrame::getOnlineTargetHistory(int targetId) { return GetOnlineSession()->getOnlineTargetHistory(targetId); }

int CMainFrame::ensureSharedRunway() {
  // Zero means the engine is ready and nonzero that it could not be started. The failure has then
  // been shown and cleared, so callers simply return.
  if (getCorvanPreferences()->runway) return 0;
  int rc;
  {
    wxBusyCursor wait;
    rc = doc_->InitEngine();
  }
  if (rc) {
    AlertMessage(tr(438, "Unable to start processing"), false, true);
    kvoClearError();
  }
  return rc;
}

// ---------------------------------------------------------------------------------------
// Commands.

bool CMainFrame::IsOnlineCommand(int id) {
  // The same five ids must be handled in RunOnlineCommand and UpdateOnlineCommand below, since
  // IsTranslateCommand builds on this list.
  return id == kExportXliff || id == kImportXliff || id == kBuyFinal || id == kGoToAccount || id == kFontIssues;
}

bool CMainFrame::RunOnlineCommand(int id) {
  switch (id) {
    case kExportXliff: OnTranslateExportXLIFF(); return true;
    case kImportXliff: OnTranslateImportXLIFF(); return true;
    case kBuyFinal: OnTranslateBuyFinal(); return true;
    case kGoToAccount: OnTranslateGoToAccount(); return true;
    case kFontIssues: OnTranslateFontIssues(); return true;
    // False lets RunTranslateCommand go on to the local commands.
    default: return false;
  }
}

bool CMainFrame::UpdateOnlineCommand(int id, wxUpdateUIEvent& event) {
  switch (id) {
    case kExportXliff: OnUpdateTranslateExportXLIFF(event); return true;
    case kBuyFinal: OnUpdateTranslateBuyFinal(event); return true;
    case kImportXliff:
    case kGoToAccount:
    case kFontIssues: OnUpdateTranslateOnline(event); return true;
    default: return false;
  }
}

void CMainFrame::OnUpdateTranslateExportXLIFF(wxUpdateUIEvent& event) { event.Enable(doc_->GetPDDoc() != nullptr); }

void CMainFrame::OnUpdateTranslateOnline(wxUpdateUIEvent& event) { event.Enable(true); }

void CMainFrame::OnUpdateAutoTranslate(wxUpdateUIEvent& event) {
  event.Enable(!getCorvanPreferences()->diagnosticMode && doc_->GetPDDoc() != nullptr);
}

void CMainFrame::OnUpdateTranslateBuyFinal(wxUpdateUIEvent& event) {
  IPDoc* doc = doc_->GetPDDoc();
  // Returns without calling Enable, so for such a document the event carries no enabled state and
  // the target test below is not reached.
  if (view_ && doc && isOnlineServiceDocument(doc) && !view_->CheckPermission(kModifyPermission)) return;
  event.Enable(GetOnlineSession()->targetId != -1);
}

bool CMainFrame::IsServiceComparison(int id) {
  // The four comparison ids are claimed for service documents alone; for other documents false is
  // returned and the ids remain free for the ordinary comparison.
  if (id != kCompareHorizontal && id != kCompareVertical && id != kCompareHorizontalAuto && id != kCompareVerticalAuto)
    return false;
  IPDoc* doc = doc_->GetPDDoc();
  bool service = doc && isOnlineServiceDocument(doc);
  // The check may leave an error behind, which must not be taken for a failure of the command that
  // follows.
  kvoClearError();
  return service;
}

void CMainFrame::OnCompareServiceDocument(int id) {
  IPDoc* doc = doc_->GetPDDoc();
  if (!doc) return;
  OnlineSession* s = GetOnlineSession();
  // The mode is changed for the validation and the download, then set back before any result is
  // examined, so the early returns below cannot leave it switched.
  const uint8_t oldMode = s->autoTransMode;
  if (id == kCompareHorizontalAuto || id == kCompareVerticalAuto) s->autoTransMode = 1;
  bool valid = validateOnlineUid(doc, true, true);
  // The original is fetched after a successful validation, as the request needs the session id.
  int attached = valid ? downloadOnlineOriginal(doc) : 0;
  s->autoTransMode = oldMode;
  uiEventLog("online compare %d valid=%d attached=%d", id, valid ? 1 : 0, attached);
  // No alert here: validation was called with its message switched on.
  if (!valid) {
    kvoClearError();
    return;
  }
  if (!attached) {
    // downloadOnlineOriginal clears its errors and returns just 0, so an error is set here for
    // AlertLastError to show.
    KVO_SET_ERROR(kNoComparison, "Unable to download comparison PDF");
    AlertLastError();
    kvoClearError();
    return;
  }
  // The source is attached, which makes the document a read-only preview; there is no
  // side-by-side view to show it in, so the translation stays in the normal view.
  if (view_) view_->InvalidateAll();
  ShowStatusText("The original document is attached; the translation is shown in the normal view");
}

bool CMainFrame::IsPreviewDocument(IPDoc* doc) { return isReadOnlyServiceDocument(view_, doc); }

void CMainFrame::OnTranslateExportXLIFF() {
  GetOnlineSession()->autoTransMode = 0;
  // A pass answers true when the user chose to delete the oldest document on the server to make
  // way for this one; the whole export is then tried again. Any other outcome ends the loop.
  while (translateExportXLIFFBase()) {
  }
  uiEventLog("CMainFrame::OnTranslateExportXLIFF OUT");
}

// Takes one upload from saving to the finished XLIFF: save, log in, fetch languages, choose,
// upload, download. The order matters because the language query needs a login and the upload
// reads the file on disk.
bool CMainFrame::translateExportXLIFFBase() {
  OnlineSession* s = GetOnlineSession();
  uiEventLog("CMainFrame::translateExportXLIFFBase IN");
  IPDoc* doc = doc_->GetPDDoc();
  if (!doc || ensureSharedRunway()) return false;
  // The job uploads the file at the document's path, so edits still in memory would be missing
  // from the translation.
  if (doc_->IsModified()) {
    if (uiMessageBox(this,
                     tr(811, "Your document has been edited and must be saved before continuing.\n\nSave changes now?"),
                     "Tarvo", UI_MB_YESNO | UI_MB_ICONQUESTION) != UI_IDYES)
      return false;
    if (!saveDocumentBeforeUpload(this)) return false;
    doc = doc_->GetPDDoc();
  }
  uiEventLog("CMainFrame::translateExportXLIFFBase Logging in");
  if (!loginOnline(nullptr)) return false;
  uiEventLog("CMainFrame::translateExportXLIFFBase Getting languages");
  int32_t count = 0;
  OnlineLanguage* table = GetTranslateOnlineLanguages(&count);
  // An empty table is treated like a failed query, because the dialog would have no language to
  // offer.
  if (!table || count == 0) {
    uiMessageBox(this,
                 tr(767, "Auto-translation is not available.\nUnable to get list of languages from the translation "
                         "server."),
                 "Tarvo", UI_MB_OK | UI_MB_ICONERROR);
    return false;
  }
  TarvoOnlineExport dialog(table, count, false, this);
  if (dialog.DoModal() != wxID_OK) return false;
  OnlineJob job;
  job.session = s;
  // Read after the save above, which may have given the document a new path.
  job.path = doc_->GetPathName();
  job.sourceLangId = dialog.sourceLangId;
  job.sourceLangCode = dialog.sourceLangCode;
  job.target = dialog.targetLangId;
  job.targetLangCode = dialog.targetLangCode;
  job.targetLangText = dialog.targetText;
  uiEventLog("CMainFrame::translateExportXLIFFBase About to upload PDF");
  std::string lastMessage;
  bool cancelled = false;
  int rc = runOnlineWorker(this, &job, tr(735, "Uploading Document"), uploadDocumentOnline, &lastMessage, &cancelled);
  uiEventLog("online upload rc=%d cancelled=%d target=%d", rc, cancelled ? 1 : 0, job.target);
  // Cancelling is tested before the result code, since a stopped upload may also return an error
  // and should not lead to the offer to delete a document.
  if (cancelled) {
    // Stopped: told already (51), else the account page is offered with the last status.
    if (rc != ONLINE_TOLD_USER) {
      std::string detail = "\n" + (lastMessage.empty() ? std::string() : lastMessage + "\n");
      if (uiMessageBox(this,
                       strFormat(tr(729, "There was a problem processing your PDF.\n%s\nWould you like to visit your "
                                         "Lunvex account?"),
                                 {detail}),
                       "Tarvo", UI_MB_YESNO | UI_MB_ICONERROR) == UI_IDYES)
        PostCommand(kGoToAccount, 0);
    }
    kvoProgressFree(job.progress);
    kvoClearError();
    return false;
  }
  // runOnlineWorker leaves the record to its caller; the cancelled branch above frees it too, so
  // each path frees it once.
  kvoProgressFree(job.progress);
  if (rc) {
    // The text is copied first, because the query for the oldest document may set an error of its
    // own.
    std::string error = kvoErrorMessage() ? kvoErrorMessage() : "";
    kvoClearError();
    bool ok = false;
    std::string oldest;
    // When the server cannot name an oldest document there is nothing to offer, so the upload
    // error is shown plainly.
    if (getOnlineOldest(&ok, &oldest) != 0) {
      kvoClearError();
      AlertMessage(error, false, false);
      return false;
    }
    int answer = showLunvexErrorTaskDlg(this, error.c_str(), oldest.c_str());
    // Answer 6 deletes the oldest document and asks for another try, 4 opens the account page, and
    // anything else gives up.
    if (answer == 6) {
      std::string message;
      if (deleteOnlineOldest(&ok, &message)) AlertLastError();
      return true;
    }
    if (answer == 4) PostCommand(kGoToAccount, 0);
    kvoClearError();
    return false;
  }
  // Kept in the session so that a later import or purchase knows which translation is meant.
  s->targetId = job.target;
  downloadOnlineXliff(s->targetId, s->targetLangText, baseName(job.path));
  return false;
}

void CMainFrame::downloadOnlineXliff(int targetId, const std::string& targetLang, const std::string& base) {
  OnlineSession* s = GetOnlineSession();
  char temp[1024] = "";
  std::string failed = tr(672, "Unable to download XLIFF");
  // A nonzero result is a failure here, as with the other kvo calls in this function.
  if (kvoTmpName(temp, sizeof temp)) {
    AlertMessage(failed, false, true);
    kvoClearError();
    return;
  }
  int rc;
  {
    wxBusyCursor wait;
    // The XLIFF goes to a temporary file first, so the user is asked for a name once there is
    // something to save, and a failed download never touches the chosen file.
    rc = downloadOnlineXliffTo(s, targetId, temp);
  }
  if (rc) {
    unlink(temp);
    AlertMessage(failed, false, true);
    kvoClearError();
    return;
  }
  wxFileDialog dialog(this, wxString::FromUTF8(tr(671, "Save XLIFF").c_str()), FileDialogFolder(),
                      wxString::FromUTF8(onlineXliffName(base, targetLang).c_str()), "XLIFF (*.xlf)|*.xlf",
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  uiEventLog("save-dialog %s", onlineXliffName(base, targetLang).c_str());
  if (dialog.ShowModal() != wxID_OK) {
    // Declining the save discards the download; the upload on the server is unaffected.
    unlink(temp);
    return;
  }
  std::string path(dialog.GetPath().utf8_str());
  // The comparison ignores case, so "offer.XLF" is kept and "offer" becomes "offer.xlf". The
  // length test guards the step back of four characters for short names.
  if (path.size() < 4 || strcasecmp(path.c_str() + path.size() - 4, ".xlf") != 0) path += ".xlf";
  if (kvoCopyFile(temp, path.c_str(), nullptr)) {
    AlertMessage(failed, false, true);
    kvoClearError();
    return;
  }
  unlink(temp);
  uiEventLog("online xliff saved %s", path.c_str());
  // The closing notice is optional: a negative answer has its error cleared, and the file is shown
  // in its folder regardless.
  if (showXliffExportTaskDlg(this) < 0) kvoClearError();
  showFileInExplorer(path);
}

void CMainFrame::OnTranslateImportXLIFF() {
  if (ensureSharedRunway()) return;
  TarvoOnlineUploadXLIFF dialog(this);
  if (dialog.DoModal() != wxID_OK) return;
  std::string path = dialog.path.substr(0, 511);
  importXliff(path.c_str());
}

void CMainFrame::importDroppedXliff(const char* path) {
  // Same route as the menu command, but the path is already known, so no dialog is shown.
  if (!path || ensureSharedRunway()) return;
  importXliff(path);
}

void CMainFrame::importXliff(const char* path) {
  OnlineSession* s = GetOnlineSession();
  // The XLIFF may name the server it came from, and the login then goes there. An empty name is
  // passed on as null, meaning no override.
  std::string server = getServerFromXLIFF(path);
  if (!loginOnline(server.empty() ? nullptr : server.c_str())) return;
  // Zero stands for uploaded and preview wanted; an upload error and a declined preview are both
  // nonzero and stop here. The target must be known too, as the preview is requested by it.
  if (uploadXliffOnline(path) == 0 && s->targetId != -1) {
    // The current document is replaced only by a preview that arrived.
    downloadTranslatedPdf(s->targetId, false, false);
  }
}

int CMainFrame::uploadXliffOnline(const char* path) {
  OnlineSession* s = GetOnlineSession();
  // A summary left from an earlier import is dropped first, so that a summary found after the
  // worker belongs to this file.
  free(s->importSummary);
  s->importSummary = nullptr;
  OnlineJob job;
  job.session = s;
  job.path = path ? path : "";
  int rc = runOnlineWorker(this, &job, "Uploading XLIFF", TProcessXLF);
  kvoProgressFree(job.progress);
  if (rc) {
    // The code is taken before the error is cleared, with the worker's own result as a substitute,
    // so a failure never comes back as 0.
    int code = kvoErrorCode() ? kvoErrorCode() : rc;
    AlertMessage(tr(673, "Unable to upload document"), false, true);
    kvoClearError();
    return code;
  }
  s->docFileName = baseName(job.path);
  // With nothing to report the question is left out and the caller goes straight on to the
  // preview.
  if (!s->importSummary) return 0;
  // Copied into a string before the session's buffer is freed and its pointer reset.
  std::string summary = s->importSummary;
  free(s->importSummary);
  s->importSummary = nullptr;
  bool yes = sessionMessage(this,
                            strFormat(tr(701, "%s\n\nDo you want to view the (read-only) PDF preview?"), {summary}),
                            tr(710, "XLIFF Import Results"), ONLINE_MSG_QUESTION);
  // A refused preview is returned as cancelled, although the upload itself has succeeded.
  return yes ? 0 : ONLINE_CANCELLED;
}

void CMainFrame::downloadTranslatedPdf(int targetId, bool final, bool sideBySide) {
  // -1 means no translation has been chosen in this session, so there is nothing to build.
  if (targetId == -1) return;
  OnlineJob job;
  job.session = GetOnlineSession();
  job.target = targetId;
  job.finalFlag = final ? 2 : 0;
  job.sideBySide = sideBySide;
  int rc = runOnlineWorker(this, &job, final ? tr(854, "Building Final PDF") : tr(850, "Building PDF Preview"),
                           translateOnlinePdf);
  kvoProgressFree(job.progress);
  uiEventLog("online pdf rc=%d path=%s", rc, rc ? "" : job.path.c_str());
  // The document on screen stays untouched after a failure or a cancelled build, because opening
  // the result comes further down.
  if (rc) {
    kvoClearError();
    return;
  }
  int view = kNormalView;
  if (!sideBySide) {
    // The question is left out for a side-by-side file. A negative answer means it could not be
    // shown, and the normal view is taken instead.
    view = showTranslatedViewTaskDlg(this);
    if (view < 0) {
      kvoClearError();
      view = kNormalView;
    }
  }
  // Opening the downloaded file replaces the current document: it closes only now that the
  // download is in place.
  bool opened = doc_->OnOpenDocument(job.path.c_str());
  UpdateFrameTitle();
  if (opened) {
    if (view_) view_->InvalidateAll();
    // A comparison is posted as a command of its own, after the new document has become the
    // current one, because IsServiceComparison tests that document.
    if (view == kCompareHorizontal || view == kCompareVertical) PostCommand(view, 0);
  }
  if (final) ExecuteCommand(kProblemReport, 0);
}

// Settles everything that could stand in the way before the final PDF is built: target, engine,
// login, font problems and payment, in that order. Backing out at any of these steps leaves the
// open document as it is.
void CMainFrame::OnTranslateBuyFinal() {
  IPDoc* doc = doc_->GetPDDoc();
  if (!doc) return;
  OnlineSession* s = GetOnlineSession();
  int target = ipDocReadTargetLang(doc);
  // The target stored in the document comes first; 0 means it has none and the session's is used,
  // which may still be -1.
  if (target == 0) target = s->targetId;
  if (target == -1 || ensureSharedRunway()) return;
  char16_t* wide = ipDocGetServerUrl(doc);
  std::string server;
  // The stored address is UTF-16 and is narrowed to ASCII: "a" stays "a", while a character such
  // as U+00E9 becomes "?". A null address leaves the string empty, and the login then gets no
  // override.
  for (const char16_t* p = wide; p && *p; p++) server += static_cast<char>(*p < 0x80 ? *p : '?');
  free(wide);
  if (!loginOnline(server.empty() ? nullptr : server.c_str())) return;
  int fee = 0, credit = 0, issues = 0;
  std::string details;
  // A nonzero result means the fee is unknown, so the purchase stops before anything is offered.
  if (getOnlineFinalFee(&fee, &credit, target, nullptr, &issues, &details)) return;
  if (issues != 0) {
    int answer = showFontProblemsTaskDlg(this);
    // Answer 7 opens the font issues instead of buying, 6 goes on despite them, and any other
    // answer gives up.
    if (answer == 7) {
      PostCommand(kFontIssues, 0);
      return;
    }
    if (answer != 6) return;
  }
  // With no fee to pay the purchase dialog is skipped and the final PDF is built directly.
  if (fee > 0) {
    TarvoOnlineBuyFinal dialog(s, credit, fee, target, 2, 0, 0, this);
    dialog.setExplanation(details);
    if (dialog.DoModal() != wxID_OK) return;
  }
  downloadTranslatedPdf(target, true, false);
}

void CMainFrame::OnTranslateGoToAccount() {
  std::string server;
  getOnlineServer(&server);
  // Without a server the address would consist of the page path alone, so the missing setting is
  // reported instead.
  if (server.empty()) {
    AlertMessage("The setting \"OnlineServer\" names no address", false, false);
    return;
  }
  launchDesktopOpen(server + "/segments/list");
}

void CMainFrame::OnTranslateFontIssues() {
  OnlineSession* s = GetOnlineSession();
  IPDoc* doc = doc_->GetPDDoc();
  // The page is opened with the current session id, so without a login or a document the command
  // does nothing.
  if (s->sessionId.empty() || !doc) return;
  int target = ipDocReadTargetLang(doc);
  if (target == 0) target = s->targetId;
  // The session id is escaped so that characters such as "&" cannot end the parameter early.
  launchDesktopOpen(s->getOnlineServer() + "/segments/view_user_font_issues/?session_id=" +
                    webAccessEscape(s->sessionId) + "&target_lang=" + std::to_string(target));
}

int CMainFrame::downloadOnlineOriginal(IPDoc* doc) {
  // The document's uid is what the server finds the original by; without one the answer is 0, no
  // original.
  const char* uid = doc ? ipDocReadDocUid(doc) : nullptr;
  if (!uid || !*uid) return 0;
  // An original that is already attached counts as success, so repeating a comparison does not
  // download it again.
  if (ipDocGetComparisonDoc(doc)) return 1;
  char temp[1024] = "";
  if (kvoTmpName(temp, sizeof temp)) {
    kvoClearError();
    return 0;
  }
  OnlineSession* s = GetOnlineSession();
  std::string url = s->getOnlineServer() + "/segments/remote_download_original/?session_id=" +
                    webAccessEscape(s->sessionId) + "&uid=" + webAccessEscape(uid);
  // The view performs the download, so without a view the attempt fails like any other and the
  // temporary file is removed.
  if (!view_ || view_->DownloadFile(temp, url.c_str(), "Downloading Comparison Document") != 0) {
    unlink(temp);
    kvoClearError();
    return 0;
  }
  struct stat st {};
  // An empty file is treated as a failed download and is not attached.
  if (stat(temp, &st) != 0 || st.st_size == 0) {
    unlink(temp);
    return 0;
  }
  // Mode 0: the downloaded file goes with the document.
  if (ipDocAttachComparison(doc, temp, 0, nullptr, nullptr)) {
    AlertLastError();
    kvoClearError();
  }
  return 1;
}

bool isReadOnlyServiceDocument(CCorvanTaviView* view, IPDoc* doc) {
  if (!doc) return false;
  // Lack of the modify permission is not enough: the document must also have an attached original
  // or come from the service, so an ordinary protected PDF is not taken for a preview.
  if (!ipDocGetComparisonDoc(doc) && !isOnlineServiceDocument(doc)) return false;
  // Without a view the permission cannot be asked, and the answer is false.
  return view && !view->CheckPermission(kModifyPermission);
}

void showFileInExplorer(const std::string& path) { launchShowInFileManager(path); }

bool saveDocumentBeforeUpload(CMainFrame* frame) {
  CCorvanTaviDoc* doc = frame ? frame->GetActiveDocument() : nullptr;
  if (!doc || !doc->GetPDDoc()) return false;
  // An untitled document gets a proposed name, since the upload needs a file to read.
  std::string proposed = doc->GetTitle().empty() ? "Untitled.pdf" : doc->GetTitle();
  std::string path = frame->ChooseSavePath("Save Document", proposed, "PDF Document (*.pdf)|*.pdf");
  // An empty path means the user cancelled; the caller then stops the export without a message.
  if (path.empty()) return false;
  if (doc->DoSave(path.c_str())) return true;
  AlertLastError();
  return false;
}
