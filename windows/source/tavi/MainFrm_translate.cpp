// The local translation commands (see MainFrm_translate.h): the export and import dialogs
// choose, the translation engine exports and imports, and the document is saved with the text
// fields (layout level 2) that let a later import find its paragraphs again.
#include "windows/source/tavi/MainFrm_translate.h"

#include <wx/filedlg.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "global/appshell.h"
#include "global/file.h"
#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipfdict.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipsettings.h"
#include "ipd/iptlfield.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselpara.h"
#include "ipd/iptltransimport.h"
#include "ipd/iptltranslate.h"
#include "ipd/ippage.h"
#include "ipd/ippageflip.h"
#include "ipd/iptransmt.h"
#include "platform/ui/ui.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoEdit.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanProgress.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/InstantTrans.h"
#include "windows/source/tavi/Plumex.h"
#include "windows/source/tavi/TargetLangDlg.h"
#include "windows/source/tavi/FontSubs.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TaskDialogs.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/tavi/TransExportDlg.h"
#include "windows/source/tavi/TransImport.h"
#include "windows/source/tavi/WordCountDlg.h"
#include "windows/source/tavi/FontReplaceDlg.h"
#include "ipd/iptltransflight.h"
#include "windows/source/utils/strTable.h"

namespace {

// Runs the translation commands of the main frame that work on the open document itself.
// RunTranslateCommand sends an id to its handler, after comparisons and service commands have had
// their turn. Export and import each ask for a file, fill a job struct and call a worker while a
// TransProgress holds the progress record; an import that fails for missing fonts is repeated once
// substitutes are agreed. Instant translation prepares the current page, then runs its worker from
// a modal progress dialog. Engine settings changed for a run, such as the overset remedy,
// invisibles and table detection, are put back afterwards.
constexpr int kExport = 3245, kImport = 3305, kRefreshStory = 3423, kFontSubs = 4154;
constexpr int kMarkForExport = 4735, kUnmarkAll = 4739, kWordCount = 3247, kObjectTool = 3163;
constexpr int kAutoTranslate = 40358, kHandTool = 3155, kRecogniseText = 4726;
constexpr int kFontsMissing = 46;

// The document of the last successful instant translation: translating it again asks for no
// backup confirmation.
const KVODoc* lastTranslated = nullptr;

// The found flag decides, not the text, so an entry that exists but is empty is returned as it is
// and the fallback serves a missing id.
std::string tr(int id, const char* fallback) {
  bool found = false;
  std::string s = getCorvanString(id, &found);
  return found ? s : fallback;
}

// An empty path, a folder and a path that stat cannot read all answer false, so callers can pass
// an unset preference or a remembered name directly.
bool isFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A template the preferences name: their path, else the same name among the installed
// translation templates.
std::string templatePath(const std::string& configured, const char* name) {
  // A configured path wins as long as it names a regular file; the installed copy is a fallback
  // whose existence is not checked here.
  if (isFile(configured)) return configured;
  char folder[1024] = "";
  getInstallFolder(folder, sizeof folder);
  size_t slash = configured.find_last_of('/');
  // Keeps the file name of a configured path that has gone: "/old/place/my.cfg" becomes "my.cfg"
  // and is looked for under the installed "translate" folder. With no preference the default name
  // is used.
  std::string file = configured.empty() ? name : configured.substr(slash == std::string::npos ? 0 : slash + 1);
  return std::string(folder) + "/translate/" + file;
}

// The dot is searched after the folder is cut off, so dots in folder names do not count:
// "/a.b/readme" gives "readme", and "/docs/report.v2.pdf" gives "report.v2" because just the last
// dot ends the name.
std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Gives an empty string both for a bare file name and for a file directly under the root, since
// the slash itself is not kept.
std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Joins the heading and the pending kvo error with a line break, or shows whichever of the two
// there is. The error is cleared after the box closes, so callers must not read the error code
// once they have called this.
void showError(wxWindow* parent, const std::string& heading) {
  std::string text = heading;
  if (kvoErrorMessage() && *kvoErrorMessage()) text += (text.empty() ? "" : "\n") + std::string(kvoErrorMessage());
  uiMessageBox(parent, text, "Tarvo", UI_MB_OK | UI_MB_ICONWARNING);
  kvoClearError();
}

// The caret's text box chain of the view's editor, or null.
tline* caretLine(CCorvanTaviView* view) {
  // Null stands for no view, no editor or no caret alike; callers use it to tell a story command
  // from a whole-document one.
  TextEditor* editor = view ? view->GetTextEditor() : nullptr;
  return editor ? editor->GetCaretLine() : nullptr;
}

// The progress record of a long operation, installed for the engine and the document layer
// while it lives.
class TransProgress {
 public:
  // The records that were in force are fetched before the new one is installed, for the runway and
  // the ipd layer separately, since the two need not be the same. When BeginProgress gives no
  // record, nothing is installed and the destructor restores nothing.
  TransProgress(CMainFrame* frame, const std::string& title) : frame_(frame) {
    bar_ = frame_->BeginProgress(title);
    runway_ = getCorvanPreferences()->runway;
    previousRunway_ = runwayGetProgress(runway_);
    if (bar_) {
      runwaySetProgress(runway_, bar_);
      previous_ = ipGetProgress();  // ipSetProgress answers the record it installs
      ipSetProgress(bar_);
    }
  }
  ~TransProgress() {
    // The earlier records go back before EndProgress is called, so neither layer still points at
    // this bar when the frame is done with it.
    if (bar_) {
      ipSetProgress(previous_);
      runwaySetProgress(runway_, previousRunway_);
    }
    frame_->EndProgress(bar_);
  }
  // A copy would restore the records and end the progress a second time, so copying is ruled out.
  TransProgress(const TransProgress&) = delete;
  TransProgress& operator=(const TransProgress&) = delete;
  ProgBar* bar() const { return bar_; }

 private:
  CMainFrame* frame_;
  ProgBar* bar_ = nullptr;
  ProgBar* previous_ = nullptr;
  Runway* runway_ = nullptr;
  ProgBar* previousRunway_ = nullptr;
};

}  // namespace

// Both sides are lowered for the test, but the path is returned with its own case: "Report.XML"
// with "xml" finds ".xml" at 6, which is 10 - 4, and stays as it is, while "notes" becomes
// "notes.xml". The fixed 4 is a dot plus a three-letter extension, which is what the callers here
// pass.
std::string transWithExtension(const std::string& path, const std::string& extension) {
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string ext = extension;
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t at = lower.find("." + ext);
  if (at != std::string::npos && lower.size() >= 4 && at == lower.size() - 4) return path;
  return path + "." + extension;
}

// Walks the page range in a loop, exporting one slice per pass and saving the document between
// passes. The first error of the engine or of a save ends the run and is returned; the context
// stays with the caller, who must end it.
int transExportDocumentWorker(TransExportJob* job) {
  if (!job || !job->context || !job->document) return KVO_ERR_MEMORY;
  // A zero or negative slice would keep the loop from advancing properly, so it falls back to 150.
  int32_t slice = job->slicePages > 0 ? job->slicePages : 150;
  char saveName[KVO_PATH_SIZE] = "";
  // The numbered name is chosen once and used for each save in between. If none can be made, the
  // name is left empty and the export goes on without those saves.
  if (kvoNextSplitName(saveName, job->document->GetPathName().c_str(), sizeof saveName) != 0) saveName[0] = 0;
  int first = job->firstPage;
  bool continuing = false;
  for (;;) {
    // Hooks and document are handed over again on each pass, and GetPDDoc is asked anew, because a
    // DoSave may have run since the last slice.
    ipTranslateSetEditHooks(job->context, job->hooks);
    ipTranslateSetDocument(job->context, job->document->GetPDDoc());
    // The last page is inclusive. For pages 0 to 399 with a slice of 150 the passes cover 0-150,
    // 151-301 and 302-399; in the third, min(150, 97) stops at the end of the range.
    int sliceLast = first + std::min(slice, job->lastPage - first);
    bool finishing = sliceLast >= job->lastPage;
    ipTranslateSetPageRange(job->context, first, sliceLast);
    // The two flags tell the engine whether output is being continued and whether this is the end.
    // Three slices give 0/0, 1/0 and 1/1; a short document gives 0/1 in a single call.
    if (int rc = ipTranslateExport(job->context, continuing ? 1 : 0, finishing ? 1 : 0)) return rc;
    uiEventLog("trans-export slice %d-%d", first + 1, sliceLast + 1);
    if (finishing) return 0;
    // Pages are inclusive at both ends, so the next slice starts one past the last to avoid
    // exporting a page twice.
    first = sliceLast + 1;
    continuing = true;
    std::string saving = tr(509, "Saving results so far...");
    if (CMainFrame* frame = GetMainFrame()) frame->ShowStatusText(saving);
    kvoProgressMessage(ipGetProgress(), 0, "%hs", saving.c_str());
    if (!saveName[0]) continue;
    // Silent mode is on for just this save and is switched off before the result is looked at, so
    // a failed save does not leave it on.
    ipSetSilentSave(1);
    bool saved = job->document->DoSave(saveName);
    ipSetSilentSave(0);
    // A failed save must not look like success, so 22 is returned when DoSave left no error code.
    if (!saved) return kvoErrorCode() ? kvoErrorCode() : 22;
  }
}

int transExportStoryWorker(TransExportJob* job) {
  // A missing job or context gives the same error code as in the other workers, which lets
  // transExport treat both kinds of export alike.
  return job && job->context ? ipTranslateExportSelection(job->context) : KVO_ERR_MEMORY;
}

int transImportWorker(TransImportJob* job) {
  if (!job || !job->request) return KVO_ERR_MEMORY;
  // The remedy is a setting of the engine, not of the request, so the old value is kept and
  // restored after the import whether it succeeded or not.
  int32_t old = ipGetOversetRemedy();
  ipSetOversetRemedy(0);
  int rc = ipTranslateImportChecked(job->request, job->path.c_str());
  ipSetOversetRemedy(old);
  return rc;
}

// ---- the commands ----

bool CMainFrame::IsTranslateCommand(int id) {
  // Comparison commands are absent here because they depend on the open document; callers test
  // them with IsServiceComparison first.
  return IsOnlineCommand(id) || id == kExport || id == kImport || id == kRefreshStory || id == kFontSubs || id == kMarkForExport ||
         id == kUnmarkAll || id == kWordCount || id == kAutoTranslate;
}

// True means the id was dealt with here, even if nothing was done; false leaves it for other
// handlers.
bool CMainFrame::RunTranslateCommand(int id) {
  // Comparisons come first, since IsTranslateCommand does not know their ids and would turn them
  // away.
  if (IsServiceComparison(id)) {
    OnCompareServiceDocument(id);
    return true;
  }
  if (!IsTranslateCommand(id)) return false;
  // Service commands run ahead of the document test because some, such as opening the account
  // page, need no document.
  if (RunOnlineCommand(id)) return true;
  // With no document the command is still claimed, so the handlers below can count on GetPDDoc
  // being set at this point.
  if (!doc_->GetPDDoc()) return true;
  switch (id) {
    case kExport: OnTransExport(); break;
    case kImport: OnTransImport(); break;
    case kRefreshStory: OnTransRefreshStory(); break;
    case kFontSubs: OnFontSubstitutions(); break;
    case kMarkForExport: OnMarkForExport(); break;
    case kUnmarkAll: OnUnmarkAll(); break;
    case kWordCount: OnWordCount(); break;
    case kAutoTranslate: OnAutoTranslate(); break;
    default: break;
  }
  return true;
}

bool CMainFrame::UpdateTranslateCommand(int id, wxUpdateUIEvent& event) {
  if (IsServiceComparison(id)) {
    event.Enable(true);
    return true;
  }
  if (!IsTranslateCommand(id)) return false;
  // Instant translation is not among the ids the online update knows, so it falls through to its
  // own test below.
  if (UpdateOnlineCommand(id, event)) return true;
  if (id == kAutoTranslate) {
    OnUpdateAutoTranslate(event);
    return true;
  }
  bool hasDoc = doc_->GetPDDoc() != nullptr;
  // Refreshing needs a caret inside a story, because transImport finds the story through the
  // caret's line.
  if (id == kRefreshStory) event.Enable(hasDoc && caretLine(view_) != nullptr);
  else event.Enable(hasDoc);
  if (id == kMarkForExport) event.Check(hasDoc && getCorvanPreferences()->markForExport != 0);
  return true;
}

void CMainFrame::OnTransExport() {
  TransExportDlg dialog(this);
  // The presence of a caret sets the dialog's first choice; the value read back after the dialog
  // is the one that counts, and 0 means the whole document.
  dialog.story = caretLine(view_) ? 1 : 0;
  if (dialog.ShowModal() != wxID_OK) return;
  if (!transExport(dialog.story == 0, dialog.format, dialog.markedOnly != 0, dialog.firstPage, dialog.lastPage)) return;
  // A negative answer means the notice could not be shown; its error is dropped because the export
  // itself has succeeded.
  if (showExportXMLTaskDlg(this) < 0) kvoClearError();
  // Exporting changes the document as well as writing the file, so it is saved at once.
  if (doc_->DoSave(nullptr)) uiEventLog("saved %s", doc_->GetPathName().c_str());
}

bool transExport(bool wholeDocument, int format, bool markedOnly, int firstPage, int lastPage) {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviDoc* document = frame ? frame->GetActiveDocument() : nullptr;
  CCorvanTaviView* view = frame ? frame->GetTaviView() : nullptr;
  if (!document || !view) return false;
  IPDoc* doc = document->GetPDDoc();
  tline* line = caretLine(view);
  // A story export cannot go on without a caret line, while a whole-document export ignores it.
  if (!doc || (!wholeDocument && !line)) return false;
  std::string proposed = baseName(document->GetPathName());
  std::string title = tr(233, "Save Exported Text As");
  if (!wholeDocument) {
    char name[600];
    galley* g = ipTLGetGalley(line);
    // Page index 2 and galley 12 of "manual" give "manual pge-003 stry-012". The page is counted
    // from 1 for the reader, the galley id is used as stored, and a missing galley counts as 0.
    snprintf(name, sizeof name, "%s pge-%03d stry-%03d", proposed.c_str(), view->GetCurrentPage() + 1,
             g ? ipTLGalleyGetID(g) : 0);
    proposed = name;
    title = tr(234, "Export Current Story");
  }
  const bool plain = format == 2;
  std::string filter = plain ? tr(235, "Plain Text (*.txt)|*.txt|") : "XML (*.xml)|*.xml|";
  // The filter strings end in a bar, but wxFileDialog expects description and pattern pairs with
  // bars just between them.
  if (!filter.empty() && filter.back() == '|') filter.pop_back();
  wxFileDialog pick(frame, wxString::FromUTF8(title.c_str()), frame->FileDialogFolder(), wxString::FromUTF8(proposed.c_str()),
                    wxString::FromUTF8(filter.c_str()), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  uiEventLog("save-dialog %s", proposed.c_str());
  if (pick.ShowModal() != wxID_OK) return false;
  frame->RememberFolder(pick.GetDirectory());
  CorvanPreferences* prefs = getCorvanPreferences();
  // Must be set before the context is begun and pages are written, as it governs the layout
  // information that goes with the exported text.
  ipSetLayoutInfoLevel(2);
  std::string path = transWithExtension(std::string(pick.GetPath().utf8_str()), plain ? "txt" : "xml");
  std::string templ = plain ? templatePath(prefs->transTextConfig, "transText.cfg") : templatePath(prefs->transXMLConfig, "transXML.cfg");
  // From here on the context belongs to this function: both the failure and the success path below
  // end it exactly once.
  IPTranslate* t = ipTranslateBegin(doc, path.c_str(), templ.c_str());
  if (!t) {
    showError(frame, "");
    return false;
  }
  KVOEditHooks hooks{};
  kvoDocGetEditHooks(document->GetKvoDoc(), &hooks);
  // A page done is written with its text boxes and fields and let go (the view's pages stay).
  hooks.releasePage = taviReleasePageDone;
  TransExportJob job;
  job.context = t;
  job.document = document;
  job.hooks = &hooks;
  job.firstPage = firstPage;
  job.lastPage = lastPage;
  job.slicePages = prefs->numBatchPages > 0 ? prefs->numBatchPages : 150;
  int rc = 0;
  IPTLSelection* chain = nullptr;
  {
    TransProgress progress(frame, wholeDocument ? "Exporting Document" : "Exporting Story");
    if (wholeDocument) {
      ipTranslateSetEditHooks(t, &hooks);
      ipTranslateSetPageRange(t, firstPage, lastPage);
      ipTranslateSetMarkedOnly(t, markedOnly ? 1 : 0);
      // Both page numbers are inclusive, so pages 4 to 9 count as 6 steps.
      if (progress.bar()) kvoProgressSetTotal(progress.bar(), lastPage - firstPage + 1);
      rc = transExportDocumentWorker(&job);
    } else {
      // Going back to the first line makes the selection cover the whole chain, wherever in it the
      // caret stands.
      chain = ipTLSelectAll(ipTLGetFirst(line));
      ipTranslateSetSelection(t, chain);
      // A selection that could not be made is reported with its own error, or as lack of memory,
      // instead of running the worker on nothing.
      rc = chain ? transExportStoryWorker(&job) : (kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY);
    }
  }
  // The selection is released once the worker is finished with it; for a whole-document export it
  // is null, which free accepts.
  free(chain);
  if (rc) {
    // The error is shown before the context is ended and the file removed, so that neither step
    // can replace the message. The output file is deleted because a failed run may have left it
    // half written.
    showError(frame, "");
    ipTranslateEnd(t);
    remove(path.c_str());
    return false;
  }
  // The counters live in the context, so they are logged before it is ended.
  uiEventLog("trans-export %s stories=%d paragraphs=%d loaded=%d", path.c_str(), t->storiesWritten, t->parasWritten,
             taviLoadedPageCount(doc));
  ipTranslateEnd(t);
  view->Refresh();
  return true;
}

void CMainFrame::OnTransImport() { transImport(caretLine(view_) == nullptr, true); }

void CMainFrame::OnTransRefreshStory() { transImport(false, false); }

void transImport(bool wholeDocument, bool alwaysAsk) {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviDoc* document = frame ? frame->GetActiveDocument() : nullptr;
  CCorvanTaviView* view = frame ? frame->GetTaviView() : nullptr;
  if (!document || !view) return;
  IPDoc* doc = document->GetPDDoc();
  if (!doc) return;
  // An import finds its paragraphs through what an export put into the document, so a document
  // without segments is turned away with advice before any file is asked for.
  if (!ipDocHasTranslationSegments(doc)) {
    kvoClearError();
    uiMessageBox(frame,
                 tr(2017, "Document has not been exported.\n\nPlease choose: Document->Translate->CAT Export...\nbefore trying "
                          "to import translated text"),
                 "Tarvo", UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  tline* line = wholeDocument ? nullptr : caretLine(view);
  if (!wholeDocument && !line) return;
  std::string caption = tr(547, "Import Document Translation");
  if (!wholeDocument) {
    galley* g = ipTLGetGalley(line);
    // Stories are counted from 1 for the reader: galley id 4 is shown as story 5, and a missing
    // galley as story 1.
    caption = strFormat(tr(548, "Import Translation for Story %d"), {std::to_string((g ? ipTLGalleyGetID(g) : 0) + 1)});
  }
  CTransImport dialog(caption, frame);
  // The returned string belongs to the caller, so it is copied and freed at once.
  char* last = ipDocGetTarvoString(doc, "Last Import XML File", "");
  std::string lastFile = last ? last : "";
  free(last);
  if (!lastFile.empty()) {
    char* fit = ipDocGetTarvoString(doc, "Import XML Auto-fit", "0");
    dialog.autoFit = fit && atoi(fit) != 0 ? 1 : 0;
    free(fit);
    // A remembered file that has since gone is forgotten here, which also makes a refresh fall
    // back to showing the dialog.
    if (isFile(lastFile)) dialog.translatedFile = lastFile;
    else lastFile.clear();
  }
  // Skipping the dialog takes all three: a refresh, a story, and a remembered file that still
  // exists. The file and auto-fit then come from the document.
  bool skipDialog = !alwaysAsk && !wholeDocument && !lastFile.empty();
  if (!skipDialog && dialog.ShowModal() != wxID_OK) return;
  const int pageIndex = view->GetCurrentPage() >= 0 ? view->GetCurrentPage() : 0;
  // The selection is dropped before the import changes the text it refers to.
  view->ClearSelection();
  frame->RememberFolder(wxString::FromUTF8(folderOf(dialog.translatedFile).c_str()));
  // The fitting settings: the document's own when it has them, else the dialog's.
  IPAutoFit fitting = dialog.fitting;
  if (IPDict* priv = ipDocHasTarvoDict(doc) ? ipDocGetTarvoDict(doc) : nullptr)
    if (IPDict* stored = ipdm::probeDict(priv, "Fitting")) {
      // The settings are reset before reading, so values from the dialog do not mix with those
      // stored in the document.
      ipTLAutoFitInit(&fitting);
      ipTLAutoFitRead(&fitting, stored);
    }
  kvoClearError();
  CorvanPreferences* prefs = getCorvanPreferences();
  KVOEditHooks hooks{};
  kvoDocGetEditHooks(document->GetKvoDoc(), &hooks);
  TransImportRequest rq{};
  rq.doc = doc;
  // A story import begins at the page in view, a whole import at page 0; both may run to the last
  // page, since a story can continue on later pages.
  rq.firstPage = wholeDocument ? 0 : pageIndex;
  rq.lastPage = doc->pageCount - 1;
  snprintf(rq.templatePath, sizeof rq.templatePath, "%s", templatePath(prefs->transXMLConfig, "transXML.cfg").c_str());
  snprintf(rq.textTemplatePath, sizeof rq.textTemplatePath, "%s",
           templatePath(prefs->transTextConfig, "transText.cfg").c_str());
  rq.hooks = &hooks;
  // A null pointer is how the request says that auto-fit is off. Otherwise it points at the local
  // copy, which outlives the loop below.
  rq.autoFit = dialog.autoFit ? &fitting : nullptr;
  rq.resetSpacing = dialog.resetLetterSpacing ? 1 : 0;
  rq.detectTables = 1;
  if (!wholeDocument) {
    rq.oneParagraph = 1;
    // The story is identified by the field id of the first character in its first line, so it is
    // the same wherever the caret stands in the chain.
    rq.paraId = ipTLCharGetFieldID(ipTLGetChar(ipTLGetFirst(line), 0));
  }
  TransImportJob job;
  job.request = &rq;
  job.path = dialog.translatedFile;
  int rc = 0;
  // Each pass is a complete import with its own progress. The loop ends on any result but missing
  // fonts, on an empty problem list, or when the user cancels; a retry uses the same request with
  // whatever was agreed.
  for (;;) {
    {
      TransProgress progress(frame, "Importing");
      rc = transImportWorker(&job);
    }
    // Fonts without the translation's characters: installed fonts that have them may stand in
    // for them once the user agrees, or the user picks a substitute for each (the font problems
    // dialog, over the check's list the document keeps); the import then runs again.
    if (rc != 46) break;
    kvoClearError();
    // The question is put until the user says yes. If fonts are still missing after that, asking
    // again would change nothing, so the substitute dialog follows directly.
    if (!rq.replaceMissingFonts) {
      int answer = uiMessageBox(frame,
                                "Some fonts of the document lack characters of the translation.\n"
                                "Replace them with installed fonts that have them?\n"
                                "(No: choose a substitute for each font.)",
                                caption, UI_MB_YESNOCANCEL | UI_MB_ICONQUESTION);
      // Cancelling leaves the function at once, so the choices of this run are not remembered in
      // the document.
      if (answer == UI_IDCANCEL) return;
      if (answer == UI_IDYES) {
        rq.replaceMissingFonts = 1;
        continue;
      }
    }
    int32_t problems = 0;
    if (!ipDocGetFontProblems(doc, &problems) || problems == 0) break;
    FontReplaceDlg substitutes(frame);
    substitutes.SetContext(frame, view, doc);
    if (substitutes.DoModal() != wxID_OK) return;
  }
  // Cancelling counts as a quiet end, not an error. Paragraphs may have been imported before it,
  // so the count decides whether the document is marked as modified.
  if (rc == 0 || rc == KVO_ERR_CANCEL) {
    kvoClearError();
    view->Refresh();
    if (rq.importedCount > 0) document->SetModifiedFlag(true);
  } else {
    showError(frame, tr(2565, "Unable to import for translation"));
  }
  uiEventLog("trans-import %s rc=%d imported=%d", dialog.translatedFile.c_str(), rc, rq.importedCount);
  // These strings feed the next import: the file name and auto-fit flag are read back at the top
  // of this function.
  ipDocPutTarvoString(doc, "Import XML Auto-fit", dialog.autoFit ? "1" : "0");
  ipDocPutTarvoString(doc, "Import XML Reset Spacing", dialog.resetLetterSpacing ? "1" : "0");
  ipDocPutTarvoString(doc, "Last Import XML File", dialog.translatedFile.c_str());
  kvoClearError();
  // The caret line is looked up again instead of reusing the one from before the import, which has
  // rewritten text in between.
  if (tline* caret = caretLine(view)) ipTLShowInvisibles(ipTLGetFirst(caret));
}

void CMainFrame::OnFontSubstitutions() {
  CFontSubs dialog(this, doc_->GetPDDoc());
  dialog.ShowModal();
}

void CMainFrame::OnMarkForExport() {
  CorvanPreferences* prefs = getCorvanPreferences();
  // The preference is the single state behind this command: it is flipped here, and
  // UpdateTranslateCommand reads it for the menu's check mark.
  prefs->markForExport = prefs->markForExport ? 0 : 1;
  SelectToolMode(kObjectTool);
  uiEventLog("mark-for-export %d", prefs->markForExport);
  view_->Refresh();
}

void CMainFrame::OnUnmarkAll() {
  int answer = uiMessageBox(this, tr(596, "Clear the \"Mark For Export\" state of all text boxes throughout the document?"),
                            "Tarvo", UI_MB_OKCANCEL | UI_MB_ICONQUESTION);
  if (answer != UI_IDOK) return;
  KVOEditHooks hooks{};
  kvoDocGetEditHooks(doc_->GetKvoDoc(), &hooks);
  {
    // The block ends the progress display before the view is redrawn.
    TransProgress progress(this, "Clearing marked text");
    ipDocClearMarkForExport(doc_->GetPDDoc(), &hooks);
  }
  kvoClearError();
  view_->Refresh();
}

void CMainFrame::OnWordCount() {
  if (!doc_ || !doc_->GetPDDoc()) return;
  // The story being edited: the editor's selection, else the whole chain of the caret's line.
  IPTLSelection* story = nullptr;
  // ownStory records who frees the selection: one taken from the editor is borrowed, one made from
  // the caret's line belongs to this function. Outside text editing the story stays null.
  bool ownStory = false, textPlusOnly = false;
  if (view_ && view_->IsTextEditMode()) {
    if (TextEditor* editor = view_->GetTextEditor()) {
      textPlusOnly = editor->GetTypewriterMode() != 0;
      if (editor->GetSelection()) {
        story = editor->GetSelection();
      } else if (editor->GetCaretLine()) {
        story = ipTLSelectAll(editor->GetCaretLine());
        ownStory = story != nullptr;
      }
    }
  }
  {
    // The dialog is given the raw selection pointer, so this block makes sure it is destroyed
    // before the selection is freed.
    WordCountDlg dialog(this);
    dialog.SetContext(this, view_, doc_.get(), story, textPlusOnly);
    dialog.ShowModal();
  }
  if (ownStory) free(story);
}

// ---- instant translation ----

namespace {

// Carries the two pointers through the dialog's void* argument. It lives on the stack of
// instantTransRun, which stays in RunModal while the worker uses it.
struct InstantTransJob {
  MTSettings* settings;
  IPPage* page;
};

// Invisible characters are turned off for the run and the former state restored on each outcome. A
// failed flip skips the translation, and its code is returned as the result.
int instantTransWorker(void* data) {
  auto* job = static_cast<InstantTransJob*>(data);
  int32_t invisibles = ipGetShowInvisibles();
  ipSetShowInvisibles(0);
  int rc = 0;
  if (job->settings->flipPage) rc = ipPageFlipHorizontal(job->page);
  if (!rc) rc = ipMTTranslatePage(job->settings, job->page);
  ipSetShowInvisibles(invisibles);
  return rc;
}

}  // namespace

bool instantTransRun(CMainFrame* frame, MTSettings* settings, KVOPage* page) {
  if (!frame || !settings || !page || !page->ippage) return false;
  CCorvanProgress dialog(frame, strFormat(tr(926, "Automatic Translation [?] -> %s"), {settings->target.nativeName}));
  // The dialog gets the settings' own field rather than a finished text, since the source language
  // becomes known during the run.
  dialog.SetDetailSource(settings->detectedLanguage);
  ProgBar* bar = createOnlineProgress(&dialog);
  Runway* runway = getCorvanPreferences()->runway;
  ProgBar* previousRunway = runwayGetProgress(runway);
  ProgBar* previous = nullptr;
  // The record is installed in the runway and the ipd layer; both earlier records are kept so that
  // they can be put back after the run. Without a record the translation still runs.
  if (bar) {
    runwaySetProgress(runway, bar);
    previous = ipGetProgress();  // ipSetProgress answers the record it installs
    ipSetProgress(bar);
  }
  InstantTransJob job{settings, page->ippage};
  dialog.SetWorker(instantTransWorker, &job);
  int rc = dialog.RunModal();
  // Must be read before the empty progress message below, which would otherwise take the place of
  // the last status.
  std::string lastMessage = dialog.LastMessage();
  if (bar) {
    kvoProgressMessage(bar, 0, "%hs", "");
    ipSetProgress(previous);
    runwaySetProgress(runway, previousRunway);
  }
  dialog.End();
  uiEventLog("auto-translate rc=%d detected=%s requests=%d imported=%d", rc, settings->detectedLanguage,
             settings->requestCount, settings->importedCount);
  // Missing fonts get a message of their own. For other errors the text in the settings is
  // preferred over the general kvo message.
  if (rc == kFontsMissing) {
    uiMessageBox(frame,
                 tr(932, "Your system fonts do not have all the characters required for this translation."),
                 "Tarvo", UI_MB_OK | UI_MB_ICONERROR);
  } else if (rc) {
    std::string text = settings->errorText[0] ? settings->errorText : (kvoErrorMessage() ? kvoErrorMessage() : "");
    uiMessageBox(frame, text, "Tarvo", UI_MB_OK | UI_MB_ICONERROR);
  } else if (dialog.IsStopped()) {
    uiMessageBox(frame, strFormat(tr(927, "Automatic Translation Failed\n\n%s"), {"\n" + lastMessage + "\n"}), "Tarvo",
                 UI_MB_OK | UI_MB_ICONERROR);
  }
  // The record is freed last, when neither layer nor the dialog refers to it any longer.
  if (bar) kvoProgressFree(bar);
  kvoClearError();
  return rc == 0;
}

// Opens the current page for editing, lets the user choose a language, and hands the page to
// instantTransRun. The page reference obtained here is released on each path that got one, and
// table detection is restored before the normal end.
void CMainFrame::OnAutoTranslate() {
  // A plug-in can stop the command by answering 0.
  if (plumex_ && plumex_->GetMainFrameHooks()->CanAutoTranslate(this, 0) == 0) return;
  KVODoc* kdoc = doc_->GetKvoDoc();
  int pageIndex = view_->GetCurrentPage() >= 0 ? view_->GetCurrentPage() : 0;
  KVOPage* page = kdoc ? kvoDocGetPage(kdoc, pageIndex) : nullptr;
  if (!page) {
    showError(this, "");
    return;
  }
  const bool modified = doc_->IsModified();
  // A successful run marks the document as modified, so translating another page of it would bring
  // up the backup question each time; this flag prevents that.
  const bool sameAsLast = kdoc == lastTranslated;
  TargetLangDlg dialog(this);
  if (!instantTransPrepare(&dialog.settings, plumex_)) {
    showError(this, "");
    kvoPageFree(page);
    return;
  }
  // Tables are found and text runs around objects while the page is analysed for the run.
  int32_t tables = ipSetDetectTables(1);
  int rc = 0;
  {
    wxBusyCursor wait;
    int32_t made = 0;
    // Page content is looked at only after this succeeds, because the galleys tested below tell
    // whether the page has editable text.
    rc = kvoEditBegin(page, &made);
  }
  bool translated = false;
  if (rc) {
    showError(this, "");
  } else if (!page->ippage || !page->ippage->galleys) {
    int answer = uiMessageBox(this,
                              tr(2440, "There is no editable text on this page.\n\nWould you like to convert to editable "
                                       "text (OCR)?"),
                              "Tarvo", UI_MB_YESNO | UI_MB_ICONQUESTION);
    // The recognition command is posted rather than run here, so this handler can first release
    // the page and restore the table setting.
    if (answer == UI_IDYES) PostCommand(kRecogniseText, 0);
  } else if (dialog.ShowModal() == wxID_OK) {
    int answer = UI_IDOK;
    // The warning is for unsaved edits made before this run: a document unchanged since its last
    // save is translated without asking.
    if (!sameAsLast && modified)
      answer = uiMessageBox(this,
                            tr(2480, "Please ensure you have a backup of this document \nsince you will not be able to "
                                     "Undo these changes.\n\nAre you sure you want to continue?"),
                            "Tarvo", UI_MB_OKCANCEL | UI_MB_ICONQUESTION);
    if (answer == UI_IDOK) {
      // The dialog's choices are copied into the settings just before the run, because
      // instantTransRun takes both language and flip from there.
      dialog.settings.target = dialog.chosen;
      dialog.settings.flipPage = static_cast<uint8_t>(dialog.flip);
      translated = instantTransRun(this, &dialog.settings, page);
    }
  }
  if (translated) {
    if (!plumex_ || !plumex_->IsLoaded())
      if (instantTransReportUsage(&dialog.settings, dialog.settings.detectedLanguage, dialog.settings.target.code) != 1)
        kvoClearError();
    SelectToolMode(kObjectTool);
    // Two switches in a row leave the hand tool selected in the end.
    SelectToolMode(kHandTool);
    doc_->SetModifiedFlag(true);
    // The stored layout belongs to the text before translation, so it is dropped before the view
    // is redrawn.
    view_->ClearLayoutTable();
    view_->InvalidateAll();
    lastTranslated = kdoc;
  }
  ipSetDetectTables(tables);
  kvoPageFree(page);
}
