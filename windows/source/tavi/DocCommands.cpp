// The frame's document-level commands: close, revert to the saved file and reload, the work
// modes, the status bar, the problem report with its results window, saving as PDF/A and
// comparing two PDF files; and the command-state glue that greys the commands of the table
// that nothing carries out yet (see CommandStates). Members of CMainFrame (MainFrm.h).
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/splitter.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "global/appshell.h"
#include "global/file.h"
#include "global/kvoError.h"
#include "global/diag.h"
#include "ipd/ipacroform.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdoccollection.h"
#include "ipd/ipflightcheck.h"
#include "ipd/ippage.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlfield.h"
#include "ipd/iptlselect.h"
#include "ipd/ipsecurity.h"
#include "ipd/ipsettings.h"
#include "platform/ui/ui.h"
#include "ipd/ipdocmerge.h"
#include "runway2/kvoAnnotItem.h"
#include "runway2/kvoComparePDFs.h"
#include "runway2/kvoEditFind.h"
#include "windows/source/tavi/CompareDialog.h"
#include "windows/source/tavi/FindResults.h"
#include "windows/source/tavi/UserConfigDialog.h"
#include "windows/source/tavi/DictAttributesDlg.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/tavi/InsertPageNumField.h"
#include "windows/source/tavi/FlightCheckDialog.h"
#include "runway2/runway.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/ComparisonView.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "ipd/ipselect.h"
#include "windows/source/tavi/DownsampleImgDlg.h"
#include "windows/source/tavi/DuplicateAcrossPagesDialog.h"
#include "windows/source/tavi/CommandStates.h"
#include "windows/source/tavi/CommandTable.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/LinkDialog.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/ObjectDialogs.h"
#include "windows/source/tavi/Panes.h"
#include "windows/source/tavi/TaskDialogs.h"
#include "windows/source/tavi/TaviCommands.h"
#include "windows/source/tavi/ToolbarLayout.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {
// Object > Image > Tag > Ordering and Text > Tag > Ordering.
constexpr int kImageTagOrdering = 3238, kTextTagOrdering = 3249;
// Edit > Go To Next Field (Ctrl+Tab); Document > Update Fields.
constexpr int kGoToNextField = 3298, kUpdateFields = 4156;
}  // namespace

// ---- commands ----

void CMainFrame::OnImageTagOrdering() {
  if (!view_ || !doc_->GetPDDoc()) return;
  // The command is a switch: while the order is shown, choosing it again ends the mode and no
  // dialog opens.
  if (view_->IsImageOrderShown()) {
    view_->ShowImageOrder(false, true);
    return;
  }
  NameImagesDlg dialog(this, view_);
  dialog.ShowModal();
}

void CMainFrame::OnTextTagOrdering() {
  if (!view_ || !doc_->GetPDDoc()) return;
  if (view_->IsFieldOrderShown()) {
    view_->ShowFieldOrder(false, true);
    return;
  }
  view_->StartFieldOrdering();
  // StartFieldOrdering may leave the mode off, so the task dialog is shown only when the order is
  // really on. A negative answer from the dialog is not reported: its error is cleared and the
  // ordering goes on.
  if (view_->IsFieldOrderShown() && showOrderFieldsTaskDlg(this) < 0) kvoClearError();
}

// The condition is tested again here because RunDocumentCommand calls this handler without looking
// at the command's state.
void CMainFrame::OnFormExport() {
  if (doc_ && doc_->GetPDDoc() && view_ && Condition(TaviCondition::MayAnnotate)) view_->ExtractFormData();
}

void CMainFrame::OnFormImport() {
  if (doc_ && doc_->GetPDDoc() && view_ && Condition(TaviCondition::MayAnnotate)) view_->ImportFormData();
}

void CMainFrame::OnUpdateFormData(wxUpdateUIEvent& event) {
  TaviCommandContext c;
  FillCommandContext(&c, false);
  TaviCommandState s;
  // The result is not looked at: for an id that taviCommandState does not know, s.enable keeps
  // whatever value it has.
  taviCommandState(fromWxCommand(event.GetId()), c, &s);
  event.Enable(s.enable);
}

// Carries out the command with this id by offering it to each group in turn, then to the table
// below; the first taker wins. True means the id is known, not that something was done: a handler
// that finds no document or view returns quietly and the answer is still true. False leaves the id
// to the caller.
bool CMainFrame::RunDocumentCommand(int id) {
  if (RunTranslateCommand(id)) return true;
  if (taviWorkModeOfCommand(id) >= 0) {
    OnWorkMode(id);
    return true;
  }
  if (ShowPaletteMenu(id)) return true;
  if (RunPageCommand(id)) return true;
  if (RunImageCommand(id)) return true;
  if (RunOcrCommand(id)) return true;
  switch (id) {
    case ID_FILE_CLOSEPDF: OnClosePDF(); return true;
    case ID_REVERT_TO_SAVED: OnRevertToSaved(); return true;
    case ID_RELOAD_DOCUMENT: OnReloadDocument(); return true;
    case ID_VIEW_STATUS_BAR:
      if (wxStatusBar* bar = GetStatusBar()) {
        bar->Show(!bar->IsShown());
        // The frame lays itself out again, so that its content takes up or gives back the bar's
        // strip.
        SendSizeEvent();
      }
      return true;
    case ID_FILE_CHECKFORPRINT: OnProblemReport(); return true;
    case 3006: OnUserConfig(); return true;
    case kUpdateFields: OnUpdateFields(); return true;
    case 3299:
    case 3300: OnTagAttributes(); return true;
    case 3026: OnPageAttributes(); return true;
    case 4159:
      // Without a text editor in the view there is no place for the field, and the command does
      // nothing.
      if (view_ && view_->GetTextEditor()) {
        InsertPageNumField dialog(this, view_);
        dialog.ShowModal();
      }
      return true;
    case kGoToNextField: OnGoToNextField(); return true;
    case ID_FILE_SAVEASPDFA: OnSaveAsPDFA(); return true;
    case ID_SOLID_EXPORT: wxGetApp().OnSolidExport(); return true;
    case ID_SOLID_OCR: wxGetApp().OnSolidOcr(); return true;
    case ID_SOLID_PDFA: wxGetApp().SaveAsPdfA(); return true;
    case ID_COMPAREPDFS: OnComparePDFs(); return true;
    case kCmdComparisonRefresh: OnRefreshComparison(); return true;
    case kCmdToggleDiffs: OnToggleDifferences(); return true;
    case kCmdToggleComparisonPane: ShowPane(kPaneDifferences, !IsPaneVisible(kPaneDifferences)); return true;
    case kCmdCompareSideBySide: OnCompareSideBySide(); return true;
    case kCmdCompareTopBottom: OnCompareTopBottom(); return true;
    case 3150: OnSecurity(); return true;
    case 3149: OnDocProperties(); return true;
    case 4480: OnJoinPDFs(); return true;
    case 40019: OnAddBatesNumbering(); return true;
    case 40005: OnCreateCollection(); return true;
    case 40156: OnFormExport(); return true;
    case 40157: OnFormImport(); return true;
    case 40004: OnExportCollectionItems(); return true;
    case 40110: OnFileNewChoice(); return true;
    case ID_EDIT_FIND: OnFind(); return true;
    case ID_EDIT_REPEAT: OnFindAgain(); return true;
    case ID_TEXT_REPLACE: OnReplace(); return true;
    case ID_EDIT_FINDREPLACEINFILES: OnTextReplaceInFiles(); return true;
    case ID_VIEW_FINDRESULTS: OnShowFindResults(); return true;
    case ID_FINDHYPERLINKS: OnFindRepHyperlinks(); return true;
    case ID_FINDREDACT_MENU:
    case ID_TOOLBAR_FINDREDACT:
    case ID_FINDREDACT_OTHER: OnFindRedact(); return true;
    case ID_FINDREPBOOKMARKS: OnFindRepBookmarks(); return true;
    case ID_FINDREPANNOTS: OnFindRepAnnots(); return true;
    case ID_TEXT_FINDREPFONT: OnFindRepFont(); return true;
    case ID_FINDREPFONTSIZE: OnFindRepFontSize(); return true;
    case ID_FINDREPLACE_COLOURS: OnFindRepColours(); return true;
    case ID_TRANSFORM: OnTransform(); return true;
    case ID_OBJECT_ROTATESELECTION: OnRotateObject(); return true;
    case ID_OBJECT_SCALESELECTION: OnScaleObject(); return true;
    case 4485: OnGridSpacing(); return true;
    case ID_IMAGE_PROPS: OnImageProps(); return true;
    case kImageTagOrdering: OnImageTagOrdering(); return true;
    case kTextTagOrdering: OnTextTagOrdering(); return true;
    case ID_CLOSE_NOTE_EDITING: OnCloseNoteEditing(); return true;
    case ID_ADDWATERMARK:
      // The right to change the document is tested at the moment of the command, as the menu state
      // may be older.
      if (view_ && CanChangeDocument()) view_->AddWatermark();
      return true;
    case ID_REMOVEWATERMARK:
      if (view_ && CanChangeDocument()) view_->RemoveWatermarks();
      return true;
    case ID_OBJECT_DUPLICATEACROSSPAGES: OnDuplicateAcrossPages(); return true;
    case ID_OBJECT_DELETEACROSSPAGES: OnDeleteAcrossPages(); return true;
    default: return false;
  }
}

// ---- command states ----

CMainFrame::CommandRound::CommandRound(CMainFrame* frame) : frame_(frame) {
  // Rounds may be nested, so they are counted. While at least one is open, FillCommandContext
  // answers from a single reading of the frame's state.
  if (frame_) frame_->commandRounds_++;
}

CMainFrame::CommandRound::~CommandRound() {
  // Only the end of the outermost round drops the shared reading; the next round reads afresh. A
  // change made to the document or view during a round is not seen in the states asked for later
  // in it.
  if (frame_ && --frame_->commandRounds_ == 0) frame_->roundContextRead_ = false;
}

void CMainFrame::FillCommandContext(TaviCommandContext* c, bool watermark) {
  // Outside a round nothing is kept: each call reads the state anew.
  if (commandRounds_ <= 0) {
    ReadCommandContext(c, watermark);
    return;
  }
  if (!roundContextRead_) {
    // Afresh: the reading leaves the fields without a document or a view as they come.
    roundContext_ = TaviCommandContext();
    // The shared reading leaves the watermark out, because it serves callers that do not ask for
    // it. With forty commands updated in one round, this line runs once.
    ReadCommandContext(&roundContext_, false);
    roundContextRead_ = true;
  }
  *c = roundContext_;
  // Set for each caller on its own copy, so the view is searched for a watermark only when the
  // caller asks, and the shared context stays as it was read.
  c->watermark = watermark && view_ && view_->HasWatermark();
}

// Fields that depend on a document or a view are not written when there is none, so the caller
// must pass a newly made context; a used one would keep old answers.
void CMainFrame::ReadCommandContext(TaviCommandContext* c, bool watermark) {
  IPDoc* pd = doc_ ? doc_->GetPDDoc() : nullptr;
  c->document = pd != nullptr;
  c->view = view_ != nullptr;
  c->untitled = !doc_ || doc_->GetPathName().empty();
  c->problemReportRunning = problemReportRunning_;
  c->statusBarShown = GetStatusBar() && GetStatusBar()->IsShown();
  c->workMode = workMode_;
  c->pageShown = view_ && view_->GetCurrentIPPage() != nullptr;
  c->findIdle = FindDialogsIdle();
  c->findResultsShown = findResults_ && findResults_->IsShown();
  c->findCriteria = FindHasCriteria();
  c->textEditor = view_ && view_->GetTextEditor() != nullptr;
  c->objectSelection = view_ && view_->HasSelectedObjects();
  // objectSelection is true only with a view, which makes the use of view_ behind it good without
  // another test.
  c->textObjects = c->objectSelection && view_->SelectionHasTextObjects();
  c->lockLeft = c->objectSelection && LockLeft();
  c->noTextResize = c->objectSelection && NoTextResize();
  c->linkEditorShown = IsLinkEditorShown();
  c->pageCount = doc_ ? doc_->GetPageCount() : 0;
  if (pd) {
    c->ownerRights = ipDocHasOwnerRights(pd) != 0;
    c->permissions = ipDocGetPermissions(pd);
    c->mayChangePages = ipDocUserMayChangePages(pd) != 0;
    c->mayAnnotate = ipDocUserMayAnnotate(pd) != 0;
    c->formFields = ipDocHasFormFields(pd) != 0;
    // A document opened from a portfolio counts the entries of its parent; a document with no
    // parent is asked itself.
    IPDoc* portfolio = ipDocGetCollectionParent(pd) ? ipDocGetCollectionParent(pd) : pd;
    c->portfolioEntries = ipDocIsCollection(portfolio) && ipDocGetCollectionCount(portfolio) > 0;
  }
  if (view_) {
    c->textEditMode = view_->IsTextEditMode();
    c->textBox = c->textEditMode && view_->HasActiveTextBox();
    c->textSelection = c->textBox && view_->HasTextSelection();
    c->commentsAllowed = view_->CanAddComments();
    c->imageProperties = view_->CanShowImageProperties();
    c->watermark = watermark && view_->HasWatermark();
  }
}

// Builds a whole context for one answer unless a round is open, so tests in a row are cheaper
// inside a CommandRound.
bool CMainFrame::Condition(TaviCondition condition) {
  TaviCommandContext c;
  FillCommandContext(&c, false);
  return taviCondition(condition, c);
}

void CMainFrame::OnFileNewChoice() {
  if (doc_->GetPDDoc() && view_) ActivateView(view_);
  int answer = showNewDocumentTaskDlg(this);
  uiEventLog("new-choice %d", answer);
  // Only these three answers are commands to pass on; with another answer, such as the dialog
  // being dismissed, nothing happens. 40005 is the id that RunDocumentCommand hands to
  // OnCreateCollection.
  if (answer == 57600 || answer == 4727 || answer == 40005) PostCommand(answer, 0);
}

void CMainFrame::EnableIfDocumentOpen(wxUpdateUIEvent& cmd) { cmd.Enable(doc_ && doc_->GetPDDoc() != nullptr); }

// True only with a document, a view and a current page together. Callers rely on it to use view_
// without a test of their own.
bool CMainFrame::HasPageView() { return doc_ && doc_->GetPDDoc() && view_ && view_->GetCurrentIPPage() != nullptr; }

bool CMainFrame::CanChangeDocument() { return Condition(TaviCondition::DocumentChangeable); }

bool CMainFrame::IsLinkEditorShown() const { return linkEditor_ && linkEditor_->IsShown(); }

// Opens the link editor on an existing link, or with a null item, which skips the test of the
// kind. The two points are handed on to the editor as they are.
void CMainFrame::ShowLinkEditor(KVOAnnotItem* item, const wxPoint& first, const wxPoint& second) {
  if (!view_ || !doc_ || !doc_->GetPDDoc()) return;
  // A link of a kind the editor cannot edit (a link to another file, a zone box, ...) is left alone.
  if (item && !ipAnnotIsEditableLink(item)) {
    uiEventLog("link-editor refused");
    uiMessageBox(this, getCorvanString(2550), getCorvanString(2002), UI_MB_OK | UI_MB_ICONINFORMATION);
    return;
  }
  // One editor is made at the first use and kept: later calls open the same window on another
  // link, and IsLinkEditorShown must therefore ask whether it is visible, not whether it exists.
  if (!linkEditor_) linkEditor_ = new CLinkDialog(this);
  auto* editor = static_cast<CLinkDialog*>(linkEditor_);
  editor->Open(view_, item, first, second);
  editor->Show();
  editor->Raise();
  // Return confirms at once.
  if (wxWindow* ok = editor->FindWindow(wxID_OK)) ok->SetFocus();
  uiEventLog("link-editor shown");
}

// Gives 1 until an editor has been made; after that the editor's own value, even while it is
// hidden.
int CMainFrame::GetLinkViewKind() const {
  return linkEditor_ ? static_cast<CLinkDialog*>(linkEditor_)->GetZoomKind() : 1;
}

// HasPageView comes first because it also makes sure that view_ is not null before the view is
// asked.
void CMainFrame::UpdateFromView(wxUpdateUIEvent& cmd) { cmd.Enable(HasPageView() && view_->GetCommandState(cmd)); }

void CMainFrame::OnWorkMode(int id) {
  int mode = taviWorkModeOfCommand(id);
  // A negative mode means that the id is not a work mode command; workMode_ is then left as it is.
  if (mode < 0) return;
  workMode_ = mode;
  ApplyWorkMode();
}

void CMainFrame::OnUpdateWorkMode(wxUpdateUIEvent& cmd) {
  cmd.Check(taviWorkModeOfCommand(fromWxCommand(cmd.GetId())) == workMode_);
  cmd.Enable(true);
}

void CMainFrame::OnUpdateAlwaysEnabled(wxUpdateUIEvent& cmd) { cmd.Enable(true); }

// Sets the state of one command. The groups are asked in the order RunDocumentCommand uses, so
// that the group that carries out an id also decides whether it is enabled; special cases follow,
// and the general command table comes last. An id that none of them knows keeps its state.
void CMainFrame::UpdateDocumentCommand(int id, wxUpdateUIEvent& event) {
  if (UpdateTranslateCommand(id, event)) return;
  if (UpdatePageCommand(id, event)) return;
  if (UpdateImageCommand(id, event)) return;
  if (UpdateOcrCommand(id, event)) return;
  if (taviWorkModeOfCommand(id) >= 0) {
    OnUpdateWorkMode(event);
    return;
  }
  if (taviCommandAlwaysEnabled(id)) {
    OnUpdateAlwaysEnabled(event);
    return;
  }
  if (id == 3299 || id == 3300) {
    OnUpdateFieldAttributes(event);
    return;
  }
  bool appEnable = false;
  // The application is asked before the table; when it knows the id, its answer is final and the
  // document's context is not read.
  if (wxGetApp().OnUpdateAppCommand(id, &appEnable)) {
    event.Enable(appEnable);
    return;
  }
  if (id == kImageTagOrdering || id == kTextTagOrdering) {
    // The view decides, and checks the item while its ordering mode is on.
    bool hasDoc = doc_ && doc_->GetPDDoc();
    if (hasDoc && view_) view_->GetCommandState(event);
    else event.Enable(false);
    return;
  }
  if (id == 40156 || id == 40157) {
    OnUpdateFormData(event);
    return;
  }
  TaviCommandContext c;
  // Only this command needs to know about a watermark, so only for it is the view searched.
  FillCommandContext(&c, id == ID_REMOVEWATERMARK);
  TaviCommandState s;
  if (taviCommandState(id, c, &s)) {
    event.Enable(s.enable);
    // A negative check means that the command has no check mark; calling Check for it would give
    // the item one.
    if (s.check >= 0) event.Check(s.check != 0);
  } else if (!taviCommandBuilt(id) && (taviIsProgramCommand(id) || taviIsToolbarCommand(id))) {
    // A command of the table, the menus or the toolbars that nothing carries out yet (other
    // ids, such as controls of panes, are left alone).
    event.Enable(false);
  }
}

void CMainFrame::ApplyWorkMode() {
  // Viewing and commenting leave the editing tools: the hand tool takes over.
  // Without a document the view's mode is set directly (no tool can be selected then).
  if (workMode_ < 2 && view_ && !SelectMouseMode(0)) view_->SetMouseMode(0, true);
  // The mode is stored at each change, even when the view was already in a suitable tool.
  profileWriteInt("TarvoPrefs", "WorkMode", workMode_);
  uiEventLog("workmode %d", workMode_);
}

// Closes the shown document, asking first about unsaved changes. False means that it is still
// open, because the saving step or the close itself was refused; callers must not go on as if it
// were gone. Without a view there is nothing to close and the answer is true.
bool CMainFrame::closeFile() {
  if (!view_) return true;
  if (!SaveModifiedDocument()) return false;
  kvoDiagPrintf(__FILE__, __LINE__, "CMainFrame::closeFile", "%s", "Closing PDF");
  if (!doc_->ClosePDF(false)) return false;  // a find still searches it
  SaveKeyboardState();
  // The results window is kept after the close, so its records of the closed document are taken
  // away here.
  if (results_) results_->SetRecords(nullptr, view_);
  UpdateFrameTitle();
  view_->Refresh();
  uiEventLog("closed");
  return true;
}

void CMainFrame::OnRevertToSaved() {
  if (!doc_->GetPDDoc()) return;
  if (uiMessageBox(this, getCorvanString(2410), getCorvanString(2002), UI_MB_OKCANCEL | UI_MB_ICONQUESTION) != UI_IDOK)
    return;
  // The question is asked only here: ID_RELOAD_DOCUMENT goes straight to OnReloadDocument, which
  // gives up the changes without asking.
  OnReloadDocument();
}

void CMainFrame::OnReloadDocument() {
  IPDoc* doc = doc_->GetPDDoc();
  if (!doc) return;
  // A portfolio member reloads its whole portfolio.
  IPDoc* parent = ipDocGetCollectionParent(doc);
  const char* own = parent ? ipDocGetPath(parent) : ipDocGetPath(doc);
  // The path is held as a string of its own, since the document it was read from is closed before
  // the file is opened again. A document without a path of its own falls back on the frame
  // document's.
  std::string path = own && *own ? own : doc_->GetPathName();
  // A document that was never saved has no file to return to, so it is left as it is.
  if (path.empty()) return;
  ipDocDeleteAutosave(path.c_str());
  // The changes are given up: nothing is asked before the file replaces them.
  if (!doc_->ClosePDF(false)) return;  // a find still searches it
  doc_->OnOpenDocument(path.c_str());
  UpdateFrameTitle();
  view_->Refresh();
  uiEventLog("reverted %s", path.c_str());
}

void CMainFrame::OnClosePDF() {
  // The split goes first, because its comparison view works on the document about to be closed and
  // closeFile does not touch it. Closing it also gives the document view back to the frame.
  CloseComparison();
  closeFile();
}

void CMainFrame::OnUserConfig() {
  if (!doc_->GetPDDoc() || !view_) return;
  // Tool and text editor are put at rest before the modal dialog opens, so no edit is in progress
  // while it works on the view.
  view_->SetHandMode();
  if (TextEditor* editor = view_->GetTextEditor()) editor->Reset();
  UserConfigDialog dialog(this);
  dialog.SetView(view_);
  dialog.ShowModal();
}

void CMainFrame::OnUpdateFields() {
  KVODoc* kdoc = doc_->GetKvoDoc();
  IPDoc* pd = doc_->GetPDDoc();
  if (!kdoc || !pd || !view_ || !view_->GetTextEditor() || view_->GetCurrentPage() < 0) return;
  wxBusyCursor wait;
  // The fields' text boxes are laid out again: the editor lets go of its caret first.
  view_->GetTextEditor()->Reset();
  // Read before the update, so that the modified flag is set below only when the update itself
  // caused the first change; a document already modified needs nothing.
  const bool wasModified = ipDocIsModified(pd) != 0;
  int rc = kvoDocUpdateFields(kdoc, nullptr, nullptr, -1);
  uiEventLog("update-fields rc=%d", rc);
  // A cancelled update is not reported as a failure. In each case the error is cleared and the
  // view redrawn, since fields may have changed before the update stopped.
  if (rc && rc != KVO_ERR_CANCEL) AlertMessage("Unable to update the fields of the document\n", false, true);
  kvoClearError();
  if (!wasModified && ipDocIsModified(pd)) doc_->SetModifiedFlag(true);
  view_->InvalidateAll();
}

void CMainFrame::OnTagAttributes() {
  // The text block's tag (being edited or selected), else the selected image's.
  if (!view_ || !doc_->GetPDDoc()) return;
  // True means that a text block was found and dealt with; the image is tried only when there was
  // none.
  if (view_->EditTextBlockAttributes()) return;
  if (view_->CanShowImageProperties()) view_->ShowImageAttributes();
}

// Looks for a reason to enable the command, from the most specific to the most general: selected
// text, a field at the caret, selected text objects, and at last an image. Each later test runs
// only while none before it has succeeded. The image comes last here because OnTagAttributes tries
// it last too.
void CMainFrame::OnUpdateFieldAttributes(wxUpdateUIEvent& event) {
  bool on = false;
  const bool active = doc_->GetPDDoc() && view_ && view_->IsTextEditMode() && view_->HasActiveTextBox();
  TextEditor* editor = active ? view_->GetTextEditor() : nullptr;
  if (editor && editor->HasSelection()) {
    on = true;
  } else if (editor && editor->GetCaretLine()) {
    IPVis* ch = ipTLGetChar(editor->GetCaretLine(), editor->GetCaretIndex());
    on = ch && ipTLCharGetField(ch);
    // The lookup of the character may leave an error behind, for instance with the caret at the
    // end of a line; it must not surface later from a mere state update.
    kvoClearError();
  }
  if (!on && doc_->GetPDDoc() && view_) on = view_->SelectionHasTextObjects() || view_->CanSetFieldAttributes();
  if (!on) {
    // The image tag that the command opens otherwise.
    TaviCommandContext c;
    FillCommandContext(&c);
    on = c.view && c.pageShown && c.imageProperties;
  }
  event.Enable(on);
}

void CMainFrame::OnPageAttributes() {
  // The current page's attributes in its own dictionary.
  IPDoc* doc = doc_->GetPDDoc();
  if (!doc || !view_ || view_->GetCurrentPage() < 0) return;
  IPPage* page = ipDocGetPage(doc, view_->GetCurrentPage());
  if (!page) {
    AlertLastError();
    return;
  }
  DictAttributesDlg dialog(doc, ipPageGetDict(page), nullptr, "PageAttributes",
                           wxString::FromUTF8(getCorvanString(349).c_str()), view_, this);
  // The page is marked as modified only when the dialog is confirmed. It is released after the
  // dialog has gone, since the dialog works on the page's own dictionary.
  if (dialog.ShowModal() == wxID_OK) ipPageSetModified(page);
  ipPageRelease(page);
  kvoClearError();
}

void CMainFrame::ShowAreaAttributes(KVOAnnotItem* box) {
  IPDoc* doc = doc_->GetPDDoc();
  if (!doc || !box || !box->annot) return;
  DictAttributesDlg dialog(doc, box->annot, nullptr, "AreaAttributes", wxString::FromUTF8(getCorvanString(350).c_str()),
                           view_, this);
  // There is no page at hand here, so the change is recorded on the document as a whole, unlike in
  // OnPageAttributes.
  if (dialog.ShowModal() == wxID_OK) doc_->SetModifiedFlag(true);
  kvoClearError();
}

void CMainFrame::OnProblemReport() {
  IPDoc* doc = doc_->GetPDDoc();
  if (!doc || !view_ || !view_->CheckPermission(8) || problemReportRunning_) return;
  // The flag stops a second report from starting while one runs, and ReadCommandContext passes it
  // on to the command states. It must be cleared after the call, or no further report could be
  // started.
  problemReportRunning_ = true;
  view_->FlightCheckForReport(doc, nullptr, 1);
  problemReportRunning_ = false;
}

void CMainFrame::ShowFlightCheckResults(IPFlightCheck* items, const void*, int) {
  // Asking with true makes the window when needed, which is why results_ can be used on the next
  // line without a test.
  GetResultsWindow(true)->SetRecords(items, view_);
  results_->ShowReport();
}

// With make false the answer is null until a first report has been shown. The window is made
// hidden; ShowFlightCheckResults shows it once it has its records.
CFlightCheckDialog* CMainFrame::GetResultsWindow(bool make) {
  if (!results_ && make) {
    results_ = new CFlightCheckDialog(this);
    results_->Hide();
  }
  return results_;
}

void CMainFrame::OnSaveAsPDFA() {
  IPDoc* doc = doc_->GetPDDoc();
  if (!doc) return;
  showSavePDFATaskDlg(this);
  int revision = 0;
  // PDF/A does not allow encryption, so an encrypted document is refused before a file name is
  // asked for.
  if (ipDocGetEncryption(doc, &revision) > 0) {
    kvoClearError();
    uiMessageBox(this, getCorvanString(870), getCorvanString(868), UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  kvoClearError();
  std::string proposed = doc_->GetTitle().empty() ? "Untitled.pdf" : doc_->GetTitle();
  std::string path = ChooseSavePath(getCorvanString(868), proposed, getCorvanString(2323));
  if (path.empty()) return;
  // The mode is a setting of the library, not of this document: it is switched on for this one
  // save and off again before the result is looked at, so that a failed save does not turn later
  // ones into PDF/A.
  ipSetPDFAMode(1);
  bool saved = doc_->DoSave(path.c_str());
  ipSetPDFAMode(0);
  if (saved) uiEventLog("saved-pdfa %s", path.c_str());
  UpdateFrameTitle();
}

TaviCompareOptions compareOptionsFromProfile() {
  TaviCompareOptions options;
  // The stored setting has the opposite sense: CompareAppearance 1, also the default, gives
  // textOnly 0, and 0 gives textOnly 1.
  options.textOnly = profileGetInt("Compare", "CompareAppearance", 1) == 0 ? 1 : 0;
  options.ignoreImages = profileGetInt("Compare", "IgnoreImages", 0) != 0;
  options.ignoreText = profileGetInt("Compare", "IgnoreText", 0) != 0;
  options.ignoreStyle = profileGetInt("Compare", "IgnoreStyle", 0) != 0;
  return options;
}

void CMainFrame::OnComparePDFs() {
  // The shown document (saved first when the user wants its changes compared) against a
  // second file, both named in the comparison dialog.
  std::string first;
  if (doc_->GetPDDoc()) {
    IPDoc* doc = GetDocumentForComparison();
    if (!doc) return;  // its save failed: nothing is compared
    first = doc_->GetPathName();
  }
  CCompareDialog dialog(this, first, std::string());
  if (dialog.ShowModal() != wxID_OK) return;
  TaviCompareOptions options;
  // The options come from the dialog here, while OnRefreshComparison takes them from the profile.
  dialog.GetOptions(&options);
  RunComparison(dialog.FirstPath(), dialog.SecondPath(), options);
}

void CMainFrame::ShowDifferences(const float* values, int count) {
  // The pane is made if it does not exist yet, then shown, then filled.
  auto* pane = static_cast<CDifferenceView*>(GetPane(kPaneDifferences, true));
  ShowPane(kPaneDifferences, true);
  pane->Fill(values, count);
}

// Runs the attached comparison again. It needs both the comparison document and the path of the
// second file; with either missing, or after a failed save, it does nothing.
void CMainFrame::OnRefreshComparison() {
  IPDoc* doc = GetDocumentForComparison();
  IPDoc* compare = doc ? ipDocGetComparisonDoc(doc) : nullptr;
  const char* second = doc ? ipDocGetComparisonPath(doc) : nullptr;
  if (!compare || !second) return;
  ipDocFreeDiffs(compare);
  // Both paths are kept as strings of this function, because RunComparison takes references and
  // may open or attach documents while it still uses them.
  std::string first = doc_->GetPathName(), other = second;
  RunComparison(first, other, compareOptionsFromProfile());
}

void CMainFrame::OnToggleDifferences() {
  if (!view_ || !view_->FindComparisonView()) return;
  IPDoc* doc = doc_->GetPDDoc();
  IPDoc* compare = doc ? ipDocGetComparisonDoc(doc) : nullptr;
  int32_t diffs = 0;
  // Existing differences are only switched between shown and hidden; when there are none to show,
  // the comparison is run again instead.
  if (compare && (ipDocGetComparisonSource(compare) || ipDocGetDiffs(compare, &diffs)))
    comparisonView_->SetShowLinked(!comparisonView_->IsShowingLinked());
  else
    OnRefreshComparison();
  kvoClearError();
}

void CMainFrame::CompareLayout(bool sideBySide) {
  IPDoc* doc = doc_->GetPDDoc();
  if (!doc) return;
  getCorvanPreferences()->showFields = false;
  if (!sideBySide) PostCommand(ID_ZOOM_PAGEWIDTH, 0);
  // The comparison attached to the document is shown again in this orientation (asking for the
  // one shown closes it); without one there is nothing to show here (the translation preview
  // is the online service's).
  IPDoc* compare = ipDocGetComparisonDoc(doc);
  // The null path tells ShowComparison to attach nothing and only arrange what is already
  // attached.
  if (compare) ShowComparison(sideBySide, nullptr, nullptr, nullptr);
  uiEventLog("compare-layout side-by-side=%d split=%d", sideBySide ? 1 : 0, comparisonOrientation_);
}

void CMainFrame::OnCompareSideBySide() { CompareLayout(true); }
void CMainFrame::OnCompareTopBottom() { CompareLayout(false); }

void CMainFrame::OnUpdateCompareLayout(wxUpdateUIEvent& event, bool sideBySide) {
  IPDoc* doc = doc_->GetPDDoc();
  event.Enable(doc && ipDocGetComparisonDoc(doc));
  // comparisonOrientation_ is 1 side by side, 2 one above the other and 0 without a split, so at
  // most one of the two items is checked.
  event.Check(comparisonSplit_ && comparisonOrientation_ == (sideBySide ? 1 : 2));
}

IPDoc* CMainFrame::GetDocumentForComparison() {
  IPDoc* doc = doc_->GetPDDoc();
  // The question is asked only for a modified document, and only the answer 6 saves. With another
  // answer, or when no file name is chosen (2 from SaveActiveDocumentAs), the document is still
  // returned and its file is compared as it stands on disk.
  if (doc && doc_->IsModified() && showCompareSaveTaskDlg(this, doc_->GetPathName().c_str()) == 6) {
    // A save that failed was reported: the document is not compared as if it were saved.
    if (SaveActiveDocumentAs() == 0) return nullptr;
  }
  // Asked for again instead of using doc, because saving may have replaced the document.
  return doc_->GetPDDoc();
}

// Gives 1 when saved, 0 when the save failed (already reported to the user) and 2 when no file was
// chosen. GetDocumentForComparison stops only at 0.
int CMainFrame::SaveActiveDocumentAs() {
  std::string name = doc_->GetTitle().empty() ? std::string("Untitled") : doc_->GetTitle();
  size_t slash = name.rfind('/'), dot = name.rfind('.');
  // A dot counts as the start of an extension only behind the last slash: "plan.v2.doc" becomes
  // "plan.v2" and then "plan.v2.pdf", while "a.b/plan" loses nothing and becomes "a.b/plan.pdf".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
  name += ".pdf";
  wxBeginBusyCursor();
  std::string path = ChooseSavePath(getCorvanString(912), name, getCorvanString(306));
  wxEndBusyCursor();
  if (path.empty()) return 2;
  if (path.find(".pdf") == std::string::npos && path.find(".PDF") == std::string::npos) path += ".pdf";
  bool saved = doc_->OnSaveDocument(path.c_str());
  UpdateFrameTitle();
  if (!saved) {
    uiEventLog("compare-save-failed %s", path.c_str());
    AlertMessage(getCorvanString(912), false, true);
    return 0;
  }
  uiEventLog("saved %s", path.c_str());
  return 1;
}

bool CMainFrame::EnsureComparisonEngine() {
  CorvanPreferences* prefs = getCorvanPreferences();
  // The engine is made once and kept in the preferences, so later comparisons skip this step. Both
  // the result and the pointer are tested, as RunComparison uses the pointer without a test.
  if (!prefs->runway) {
    wxBusyCursor wait;
    if (doc_->InitEngine() != 0 || !prefs->runway) {
      AlertStringId(438, false, true);
      return false;
    }
  }
  char folder[512];
  // Set at each call, also for an engine made elsewhere. Without an install folder the engine
  // keeps its base directory, and a failure here does not stop the comparison.
  if (getInstallFolder(folder, sizeof folder) == 0) (void)runwaySetBaseDir(prefs->runway, (std::string(folder) + "/fonts").c_str());
  kvoClearError();
  return true;
}

// Compares two files and shows the outcome. The result is 0 whether or not the files differ,
// otherwise an error code; it is kept in rc because the recorded error is cleared at the end. The
// shown document is replaced only when differences were found and it is not the first file.
int CMainFrame::RunComparison(const std::string& first, const std::string& second, const TaviCompareOptions& options) {
  KVOCompare job = {};
  // Paths that do not fit with their closing zero are refused, since snprintf would cut them and
  // another file might be compared. Nothing has been acquired yet, so there is nothing to undo.
  if (first.size() >= sizeof job.firstPath || second.size() >= sizeof job.secondPath) return KVO_ERR_RANGE;
  snprintf(job.firstPath, sizeof job.firstPath, "%s", first.c_str());
  snprintf(job.secondPath, sizeof job.secondPath, "%s", second.c_str());
  job.mode = options.textOnly ? KVO_COMPARE_TEXT : KVO_COMPARE_VISUAL;
  job.ignoreImages = options.ignoreImages ? 1 : 0;
  job.ignoreText = options.ignoreText ? 1 : 0;
  job.ignoreAttributes = options.ignoreStyle ? 1 : 0;
  // Appearance: the differences document goes to a new temporary file, made on the template
  // of a new document.
  char output[512] = "";
  // A text comparison makes no file: output stays empty, and the later tests of output[0] tell
  // whether there is a temporary file to look after.
  if (!options.textOnly) {
    char folder[512];
    if (getInstallFolder(folder, sizeof folder) == 0)
      snprintf(job.basePath, sizeof job.basePath, "%s/fonts/New Document.pdt", folder);
    if (kvoTmpNameExt(output, sizeof output, ".pdf") != 0) {
      AlertLastError();
      return kvoErrorCode();
    }
    snprintf(job.outputPath, sizeof job.outputPath, "%s", output);
  }
  if (!EnsureComparisonEngine()) {
    // The temporary file already exists on disk at this point, so it must be removed on this early
    // way out.
    if (output[0]) kvoUnlink(output);
    return KVO_ERR_NOT_READY;
  }
  job.runway = getCorvanPreferences()->runway;
  // The engine is shared, so its own progress bar is remembered and put back after the run, before
  // EndProgress finishes the one made here; otherwise the engine would keep a pointer to a
  // finished bar.
  ProgBar* saved = runwayGetProgress(job.runway);
  ProgBar* bar = BeginProgress("Compare PDFs");
  if (bar) runwaySetProgress(job.runway, bar);
  wxBeginBusyCursor();
  int rc = kvoCompareRun(&job);
  wxEndBusyCursor();
  runwaySetProgress(job.runway, saved);
  EndProgress(bar);
  // The temporary file is made empty: the comparison writes it only when the files differ.
  struct stat written;
  bool exists = output[0] && stat(output, &written) == 0 && written.st_size > 0;
  // In text mode the number of difference records decides; in appearance mode a successful run
  // that wrote something to the output file.
  bool differs = options.textOnly ? kvoCompareDifferenceCount(&job) > 0 : rc == 0 && exists;
  std::string pages;
  // Lists the page numbers, counted from 1, for the log: the values 0, 0.02 and 0.5 give "2,3".
  // The array may be null, which gives an empty list.
  for (int32_t i = 0; job.diffPages && i < job.comparedPages; i++)
    if (job.diffPages[i] >= 0.01f) pages += (pages.empty() ? "" : ",") + std::to_string(i + 1);
  uiEventLog("compare rc=%d average=%.3f differs=%d pages=%s", rc, static_cast<double>(job.average), differs ? 1 : 0,
             pages.c_str());
  if (rc != 0 && rc != KVO_ERR_CANCEL) {
    // 91: the files differ, but no differences document could be made.
    if (rc == 91) uiMessageBox(this, getCorvanString(908), getCorvanString(2002), UI_MB_OK | UI_MB_ICONINFORMATION);
    else AlertLastError();
  }
  // Equal files have nothing to show side by side, so a split left from an earlier comparison is
  // closed before the message.
  if (rc == 0 && !differs) {
    CloseComparison();
    uiMessageBox(this, getCorvanString(906), getCorvanString(2002), UI_MB_OK | UI_MB_ICONINFORMATION);
  }
  if (rc == 0 && differs) {
    // The first file is shown with the second beside it; the differences document goes with
    // the shown document.
    if (doc_->GetPathName() != first || !doc_->GetPDDoc()) {
      if (!doc_->OnOpenDocument(first.c_str())) {
        kvoCompareClear(&job);
        kvoUnlink(output);
        return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_OPEN;
      }
    }
    UpdateFrameTitle();
    view_->Refresh();
    // From here on the temporary file belongs to the shown document's list of temporary files and
    // is not deleted in this function.
    if (exists) (void)ipDocAddTempFile(doc_->GetPDDoc(), output);
    ShowComparison(true, second.c_str(), exists ? output : nullptr, nullptr);
    if (comparisonView_) comparisonView_->SetShowLinked(!options.textOnly);
    auto* pane = static_cast<CDifferenceView*>(GetPane(kPaneDifferences, true));
    ShowPane(kPaneDifferences, true);
    // The pane keeps the text records while shown: they stay with the frame until the next run.
    if (lastComparison_) kvoCompareClear(lastComparison_.get());
    // A plain copy of the structure: for a moment job and lastComparison_ point to the same
    // arrays. The earlier run's records were cleared just before, and the pane is given the new
    // ones below.
    lastComparison_ = std::make_unique<KVOCompare>(job);
    // With these two pointers taken out of job, the kvoCompareClear at the end cannot free the
    // arrays that lastComparison_ and the pane go on using.
    job.diffPages = nullptr;
    job.differences = nullptr;
    if (options.textOnly)
      pane->FillText(kvoCompareGetDifference(lastComparison_.get(), 0), kvoCompareDifferenceCount(lastComparison_.get()));
    else
      pane->Fill(lastComparison_->diffPages, lastComparison_->comparedPages);
  } else if (output[0]) {
    // No differences are shown, because of equal files, an error or a cancelled run, so nobody
    // else takes care of the temporary file.
    kvoUnlink(output);
  }
  kvoCompareClear(&job);
  kvoClearError();
  return rc;
}

// Attaches a comparison when a path is given, then brings the split into the wanted orientation. A
// null path stands for a change of layout alone, and that is the only case in which asking for the
// orientation already shown closes the split.
void CMainFrame::ShowComparison(bool sideBySide, const char* path, const char* differencesPath, KVOBuffer* differences) {
  IPDoc* doc = doc_->GetPDDoc();
  if (!doc) return;
  if (path) {
    // When attaching fails, the split is left as it was.
    if (ipDocAttachComparison(doc, path, 1, differencesPath, differences) != 0) {
      AlertLastError();
      kvoClearError();
      return;
    }
  }
  int orientation = sideBySide ? 1 : 2;
  // The other orientation replaces a split; asking again for the one shown closes it.
  bool linked = comparisonView_ && comparisonView_->IsShowingLinked();
  // linked was read before this close, which sets comparisonView_ to null; the new view below
  // takes the setting over. A new path with the same orientation keeps the existing split.
  if (comparisonSplit_ && comparisonOrientation_ != orientation) CloseComparisonSplit();
  else if (comparisonSplit_ && !path) {
    CloseComparisonSplit();
    Layout();
    return;
  }
  if (!comparisonSplit_) CreateComparisonSplit(sideBySide, linked);
  Layout();
}

void CMainFrame::CreateComparisonSplit(bool sideBySide, bool linked) {
  if (comparisonSplit_ || !aui_) return;
  comparisonSplit_ = new CComparisonSplitterWnd(this);
  comparisonView_ = new CComparisonView(comparisonSplit_, doc_.get(), view_);
  comparisonView_->SetShowLinked(linked);
  // view_ must leave the frame's pane manager before the splitter takes it in, because the manager
  // would otherwise go on placing a window that now has another parent. The splitter then takes
  // the centre under the same pane name.
  aui_->DetachPane(view_);
  if (sideBySide) comparisonSplit_->CreateSideBySide(this, comparisonView_, view_);
  else comparisonSplit_->CreateStacked(this, comparisonView_, view_);
  // Read back from the splitter, so the frame records the orientation it really has.
  comparisonOrientation_ = comparisonSplit_->GetOrientation();
  aui_->AddPane(comparisonSplit_, wxAuiPaneInfo().Name("view").CenterPane());
  aui_->Update();
  view_->SetFocus();
  uiEventLog("comparison-split orientation=%d", comparisonOrientation_);
}

void CMainFrame::CloseComparisonSplit() {
  if (!comparisonSplit_) return;
  aui_->DetachPane(comparisonSplit_);
  // The document view goes back to the frame before Destroy, since a wxWidgets window destroys its
  // children with it and view_ is used for the whole life of the frame.
  comparisonSplit_->ReleaseDocumentView(this);
  comparisonSplit_->Destroy();  // with the comparison view
  // The pointers are cleared at once, because other methods take a non-null comparisonSplit_ or
  // comparisonView_ as the sign that a comparison is shown.
  comparisonSplit_ = nullptr;
  comparisonView_ = nullptr;
  comparisonOrientation_ = 0;
  aui_->AddPane(view_, wxAuiPaneInfo().Name("view").CenterPane());
  aui_->Update();
  uiEventLog("comparison-split closed");
}

// Closes the split and lays out the frame; without a split it does nothing. The comparison
// attached to the document is not removed, so CompareLayout can show it again.
void CMainFrame::CloseComparison() {
  if (!comparisonSplit_) return;
  CloseComparisonSplit();
  Layout();
}
