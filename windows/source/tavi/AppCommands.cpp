// The application's file commands (members of CCorvanTaviApp, see CorvanTaviApp.h): new,
// open, open in a new window, compare, save as template and as final, attach to e-mail and
// the recovered copy; the file prompts of the document manager (CDocManagerEx). The frame
// hands every command that no window before it carried out to CCorvanTaviApp::OnAppCommand.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/aboutdlg.h>
#include <wx/filedlg.h>

#include <string>
#include <vector>

#include "global/appshell.h"
#include "global/kvoError.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipdoc.h"
#include "ipd/iprestrictions.h"
#include "ipd/ipsettings.h"
#include "ipd/ipundo.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ActiveDocument.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/AppServices.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/TarvoAboutDialog.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/DownsampleImgDlg.h"
#include "windows/source/tavi/ExportContent.h"
#include "windows/source/tavi/FileDialogs.h"
#include "windows/source/tavi/InsertImageDialog.h"
#include "windows/source/utils/profile.h"
#include "global/file.h"
#include "windows/source/tavi/NewDocumentDialog.h"
#include "windows/source/tavi/InsertNewPageDialog.h"
#include "windows/source/tavi/TaskDialogs.h"
#include "windows/source/tavi/TaviCommands.h"
#include "windows/source/tavi/TaviCommandLineInfo.h"
#include "windows/source/utils/launch.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Carries out the application's commands on files, pages and images, and tells the menus which of
// them can be used now. OnCmdMsg hands an executed id to OnAppCommand, which runs one handler. The
// handlers fetch the frame, view and active document anew, return quietly when one they need is
// absent, ask for a path and leave the real work to the view, document or frame. OnFileNew and
// OnFileOpen pass SaveModified before they replace the open document. Copies for e-mail are
// tracked in mailFolder_ and mailCopies_ until RemoveMailCopies deletes them.
wxString wxText(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

// The filter of the open dialog: every PDF and template, PDF, templates, the pictures, all.
std::string openFilter() {
  // A null extension falls back to "pdf", while an empty one is kept and handled separately below.
  std::string ext = getTemplateExtension() ? getTemplateExtension() : "pdf";
  std::string all = getCorvanString(61442) + "|*.*|";
  // With an empty extension the template entries would end in a bare "*.", so only the PDF and
  // all-files entries are offered.
  if (ext.empty()) return getCorvanString(2323) + all;
  std::string images = getCorvanString(315);
  // The picture list may end in "||". One bar is dropped so that the all-files entry can follow:
  // "A|*.a||" becomes "A|*.a|". Left in place, the second bar would put an empty entry in the
  // middle of the filter.
  if (images.size() >= 2 && images.compare(images.size() - 2, 2, "||") == 0) images.pop_back();
  return getCorvanString(2545) + "(*.pdf, *." + ext + ")|*.pdf; *." + ext + "|" + getCorvanString(2323) +
         getCorvanString(2497) + " (*." + ext + ")|*." + ext + "|" + images + all;
}

// A folder counts as existing too, and a link is followed to its target. Every failure of stat
// gives false, including a path the user has no right to look up.
bool pathExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

void taviTellFileNotFound(wxWindow* parent, const std::string& path, const std::string& caption) {
  bool found = false;
  std::string text = getCorvanString(2422, &found);
  // The fallback carries its own %s, so strFormat has a place for the path when the string table
  // has no text or an empty one.
  if (!found || text.empty()) text = "%s\nFile not found\nPlease verify the correct file name was given";
  uiMessageBox(parent, strFormat(text, {path}), caption, UI_MB_OK | UI_MB_ICONWARNING);
}

// Runs the open dialog until it gives an existing file or is cancelled; the path or "".
std::string chooseExistingFile(wxWindow* parent, const std::string& title, const std::string& filter,
                               const wxString& folder) {
  CBCGPFileDialogExFPath dialog(true, "", "", OFN_HIDEREADONLY, filter, parent, getOpenFileNameSize());
  dialog.SetMessage(wxText(title));
  // An empty folder is not passed on, which leaves the dialog its own starting place.
  if (!folder.empty()) dialog.SetDirectory(folder);
  for (;;) {
    if (dialog.ShowModal() != wxID_OK) return std::string();
    std::string path = dialog.GetPathName();
    // The test is made here because the dialog is created without a must-exist flag. The same
    // dialog object is shown again after the warning.
    if (pathExists(path)) return path;
    taviTellFileNotFound(parent, path, title);
  }
}

// Codes other than kCmdExecute give false and do nothing. Whether a command is enabled is answered
// by OnUpdateAppCommand instead.
bool CCorvanTaviApp::OnCmdMsg(int id, int code, int /*extra*/, wxUpdateUIEvent* /*state*/) {
  return code == kCmdExecute && OnAppCommand(id);
}

// True means that the id belongs to the application, not that the work was done: a handler that
// returns early or is cancelled still yields true. Only an id that is not listed gives false.
bool CCorvanTaviApp::OnAppCommand(int id) {
  switch (id) {
    case 57600:
    case 40023: OnFileNew(); return true;
    case ID_FILE_OPEN: OnFileOpen(); return true;
    case 3182: OnOpenInNewWindow(); return true;
    case 40356: OnCompareFile(); return true;
    case 3015: OnSaveAsTemplate(); return true;
    case 40048: OnSaveFinal(); return true;
    case 40357: OnSaveReducedSize(); return true;
    case 4716: OnAttachToEmail(); return true;
    case 40438:
      // Without a recovered copy the command does nothing, yet it still counts as handled.
      if (!recoveredPath_.empty()) OpenDocumentFile(recoveredPath_);
      return true;
    case 57664: showAboutBox(); return true;
    // The value -1 leaves the stored "LastPane" as it is.
    case 3185: ShowPreferences(-1); return true;
    case ID_DOCUMENT_INSERTPAGES: OnInsertPages(); return true;
    case ID_DOCUMENT_INSERTNEWPAGE: OnInsertNewPage(); return true;
    case ID_PAGES_REPLACE: OnReplacePages(); return true;
    case ID_DOCUMENT_PLACEPAGE: OnPlacePage(); return true;
    case 3056:
    // Null asks for a new image, while command 3114 below passes the object that the image is to
    // replace.
    case 4713: InsertImageFromFile(nullptr); return true;
    case 3114: {
      CCorvanTaviView* view = GetMainFrame() ? GetMainFrame()->GetTaviView() : nullptr;
      // The selection is read only through an existing view. With nothing selected, first stays
      // null and the command ends without a prompt.
      IPVis* first = view && view->HasSelectedObjects() ? view->GetFirstSelectedObject() : nullptr;
      if (first) InsertImageFromFile(first);
      return true;
    }
    case 3321: OnAddResourcePage(); return true;
    case 3323: OnRemoveResourcePage(); return true;
    case 3240: OnCreateTextOutlines(); return true;
    case 4758:
      if (CCorvanTaviView* view = GetMainFrame() ? GetMainFrame()->GetTaviView() : nullptr) view->ToggleShowWidgets();
      return true;
    case 4469: OnExportPages(); return true;
    case 4470: OnExportArticles(); return true;
    default: return false;
  }
}

void CCorvanTaviApp::OnInsertPages() {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviView* view = frame ? frame->GetTaviView() : nullptr;
  // The frame is taken to hold a document object at all times, so GetActiveDocument is not tested.
  // A null GetPDDoc is what says that no PDF is open. The page handlers below begin with the same
  // test.
  if (!view || !frame->GetActiveDocument()->GetPDDoc()) return;
  std::string path = chooseExistingFile(frame, getCorvanString(254), getCorvanString(2323), frame->FileDialogFolder());
  if (path.empty()) return;
  view->InsertPagesFromFile(path);
  // The pages of another file make it another document for the online service.
  if (IPDoc* doc = frame->GetActiveDocument()->GetPDDoc()) ipDocRemoveDocUid(doc);
}

// Returns true at once when no document is open or nothing has changed. Otherwise the user is
// asked, and any answer but Yes returns false, which makes the resource page commands stop before
// they touch the document.
bool CCorvanTaviApp::SaveBeforeResourceChange() {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviDoc* doc = getActiveDocument();
  if (!doc || !doc->GetPDDoc() || !doc->IsModified()) return true;
  const char* path = ipDocGetPath(doc->GetPDDoc());
  const std::string question = strFormat(getCorvanString(2476), {path ? path : ""});
  if (uiMessageBox(frame, question, getCorvanString(2002), UI_MB_YESNO | UI_MB_ICONWARNING) != UI_IDYES) return false;
  if (path && *path) doc->OnSaveDocument(path);
  return true;
}

void CCorvanTaviApp::OnAddResourcePage() {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviView* view = frame ? frame->GetTaviView() : nullptr;
  // SaveBeforeResourceChange stands last in the condition, so the user is not asked about saving
  // when there is no view or no PDF to work on.
  if (!view || !frame->GetActiveDocument()->GetPDDoc() || !SaveBeforeResourceChange()) return;
  std::string path = chooseExistingFile(frame, getCorvanString(256), getCorvanString(2323), frame->FileDialogFolder());
  if (!path.empty()) view->AddResourcePageFromFile(path);
}

void CCorvanTaviApp::OnRemoveResourcePage() {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviView* view = frame ? frame->GetTaviView() : nullptr;
  if (!view || !frame->GetActiveDocument()->GetPDDoc()) return;
  // The removal is confirmed before the save question, so declining it ends the command without
  // any offer to save.
  if (!AlertMessage(getCorvanString(2549), true, false)) return;
  if (SaveBeforeResourceChange()) view->RemoveResourcePage();
}

void CCorvanTaviApp::OnCreateTextOutlines() {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviView* view = frame ? frame->GetTaviView() : nullptr;
  if (!view || !frame->GetActiveDocument()->GetPDDoc()) return;
  if (uiMessageBox(frame, getCorvanString(106), getCorvanString(107), UI_MB_YESNO | UI_MB_ICONQUESTION) == UI_IDYES)
    view->CreateTextOutlines();
}

void CCorvanTaviApp::OnInsertNewPage() {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviView* view = frame ? frame->GetTaviView() : nullptr;
  if (!view || !frame->GetActiveDocument()->GetPDDoc()) return;
  InsertNewPageDialog dialog(frame);
  dialog.SetDefaults(view, this);
  // The result is not looked at: nothing more is done here after the dialog closes, and the dialog
  // works with the view and application it was given above.
  dialog.ShowModal();
}

void CCorvanTaviApp::OnReplacePages() {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviView* view = frame ? frame->GetTaviView() : nullptr;
  if (!view || !frame->GetActiveDocument()->GetPDDoc()) return;
  std::string path = chooseExistingFile(frame, getCorvanString(649), getCorvanString(2323), frame->FileDialogFolder());
  if (!path.empty()) view->ReplacePagesFromFile(path);
}

void CCorvanTaviApp::OnPlacePage() {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviView* view = frame ? frame->GetTaviView() : nullptr;
  if (!view || !frame->GetActiveDocument()->GetPDDoc()) return;
  std::string path = chooseExistingFile(frame, getCorvanString(255), getCorvanString(2323), frame->FileDialogFolder());
  if (!path.empty()) view->PlacePageFromFile(path);
}

void CCorvanTaviApp::InsertImageFromFile(IPVis* replace) {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviView* view = frame ? frame->GetTaviView() : nullptr;
  // A negative current page means there is no page to receive the image. The page number goes into
  // the request at the end, so it has to be valid.
  if (!view || !frame->GetActiveDocument()->GetPDDoc() || view->GetCurrentPage() < 0) return;
  // A path that does not exist comes back, to be named below (see OFN_FILEMUSTEXIST).
  InsertImageDialog dialog(true, "", "", OFN_EXPLORER | OFN_HIDEREADONLY, getCorvanString(315), frame,
                           getOpenFileNameSize());
  // The text serves twice, as the heading of the dialog and as the caption of the warning about a
  // missing file.
  const std::string title = "Select file to insert into document";
  dialog.SetMessage(wxString::FromUTF8(title.c_str()));
  const int stored = profileGetInt("Image Dialog", "Image Format", 0);
  // The profile counts the formats from 1 and the dialog from 0, so a stored 3 selects index 2. A
  // 0 (nothing stored) or a value above 5 leaves the dialog's default.
  if (stored > 0 && stored < 6) dialog.SetFilterIndex(stored - 1);
  std::string path;
  for (;;) {
    // Cancelling leaves the loop instead of the method, so the chosen format is still stored
    // below.
    if (dialog.ShowModal() != wxID_OK) break;
    const std::string chosen = dialog.GetPathName();
    if (kvoFileExists(chosen.c_str())) {
      path = chosen;
      break;
    }
    taviTellFileNotFound(frame, chosen, title);
  }
  // Index 2 is written as 3, the counterpart of the reading above. A failed write only loses the
  // remembered format, so its error is cleared and the insertion goes on.
  if (profileWriteInt("Image Dialog", "Image Format", dialog.GetFilterIndex() + 1) != 0) kvoClearError();
  if (path.empty()) return;
  // The mode changes only once a path is chosen, so a cancelled prompt leaves the mouse tool
  // alone.
  view->SetObjectSelectMode();
  CCorvanTaviView::InsertImageRequest request;
  request.path = path;
  // For a new image the anchor is null and replace is false. For 3114 the anchor is the selected
  // object and replace is true.
  request.anchor = replace;
  request.replace = replace != nullptr;
  request.page = view->GetCurrentPage();
  view->InsertImage(request);
}

// Returning false means that the id is not decided here, and *enable is then left untouched. The
// pointer must not be null. The list differs from that of OnAppCommand: inserting and replacing
// pages, for instance, reach the default case here.
bool CCorvanTaviApp::OnUpdateAppCommand(int id, bool* enable) {
  switch (id) {
    case 57600:
    case 40023:
    case 40110:
    case ID_FILE_OPEN:
    case 3182:
    case 3185:
    case 57664: *enable = true; return true;
    case 40356:
    case 3015:
    case 40048:
    case 40357:
    case 4716:
    case 4469:
    case 4470:
    case 3240: *enable = isDocumentOpen(); return true;
    case 4758: {
      // Only a page with form fields has any to show or hide.
      CCorvanTaviView* view = GetMainFrame() ? GetMainFrame()->GetTaviView() : nullptr;
      *enable = isDocumentOpen() && view && view->GetCurrentPage() >= 0 && view->CurrentPageHasFormFields();
      return true;
    }
    case 3321:
    case 3323: {
      // The frame is used only after isDocumentOpen has said yes, because && stops at the first
      // false.
      CMainFrame* frame = GetMainFrame();
      *enable = isDocumentOpen() && frame->CanChangeDocument();
      return true;
    }
    case 3056:
    case 4713:
    case 3114: {
      CMainFrame* frame = GetMainFrame();
      // A view can only have come from a frame, so testing the view first also covers the use of
      // the frame below. Command 3114 needs a selected object in addition, the same condition
      // under which OnAppCommand acts on it.
      CCorvanTaviView* view = frame ? frame->GetTaviView() : nullptr;
      *enable = view && view->GetCurrentIPPage() && frame->CanChangeDocument() &&
                (id != 3114 || (view->HasSelectedObjects() && view->GetFirstSelectedObject()));
      return true;
    }
    default: return false;
  }
}

void CCorvanTaviApp::OnExportPages() {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviView* view = frame ? frame->GetTaviView() : nullptr;
  CCorvanTaviDoc* doc = getActiveDocument();
  if (!view || !doc || !doc->GetKvoDoc()) return;
  // The article mode is left before the restriction is tested, so the tool changes even when the
  // export is then refused.
  if (view->GetMouseMode() == CCorvanTaviView::kModeArticle) frame->SetMouseTool(3155);
  if (documentForbidsExport(doc->GetKvoDoc())) {
    uiMessageBox(frame, getCorvanString(42), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  exportContent();
}

void CCorvanTaviApp::OnExportArticles() {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviView* view = frame ? frame->GetTaviView() : nullptr;
  CCorvanTaviDoc* doc = getActiveDocument();
  // EndTextEditing comes last because it acts on the view: it runs only when view and document are
  // there, and a false from it stops the export.
  if (!view || !doc || !doc->GetKvoDoc() || !view->EndTextEditing()) return;
  if (view->GetMouseMode() == CCorvanTaviView::kModeArticle) frame->SetMouseTool(3155);
  if (documentForbidsExport(doc->GetKvoDoc())) {
    uiMessageBox(frame, getCorvanString(1014), getCorvanString(2002), UI_MB_OK | UI_MB_ICONERROR);
    return;
  }
  exportArticles();
}

void CCorvanTaviApp::ShowPreferences(int page) {
  // The page is not an argument of the frame's ShowPreferences. It travels through the profile and
  // so has to be written before the dialog is opened.
  if (page >= 0) profileWriteInt("TarvoPrefs", "LastPane", page);
  CMainFrame* frame = GetMainFrame();
  if (!frame) return;
  frame->ShowPreferences(true, false, false);
  // The rulers, the document's display units and what shows the selection follow the unit.
  CorvanPreferences* prefs = getCorvanPreferences();
  // This and the two updates below run after the dialog has closed, whether or not anything was
  // changed in it, and read the preferences as they are then.
  rulerUnitIndex_ = prefsGetUnitIndex(prefs, 0);
  if (IPDoc* doc = frame->GetActiveDocument()->GetPDDoc()) ipDocSetDisplayUnits(doc, prefs->rulerUnits.c_str());
  if (CCorvanTaviView* view = frame->GetTaviView()) frame->OnSelectionChanged(view);
}

// Asks nothing about unsaved changes itself, so a caller that wants the question calls
// SaveModified first, as OnFileOpen does. The title is refreshed after a failed open as well, and
// the result tells whether the open succeeded.
bool CCorvanTaviApp::OpenDocumentFile(const std::string& path) {
  CMainFrame* frame = GetMainFrame();
  if (!frame || path.empty()) return false;
  bool opened = frame->GetActiveDocument()->OnOpenDocument(path.c_str());
  frame->UpdateFrameTitle();
  return opened;
}

// Gives 1 with *path set, or 0 with *path empty when the prompt is cancelled. A purpose of 1
// selects the title used for comparing, and any other value the one for opening.
int CCorvanTaviApp::ChoosePdfFile(std::string* path, int purpose) {
  if (!path) return 0;
  path->clear();
  CMainFrame* frame = GetMainFrame();
  *path = chooseExistingFile(frame, getCorvanString(purpose == 1 ? 755 : 252), getCorvanString(2323),
                             frame ? frame->FileDialogFolder() : wxString());
  return path->empty() ? 0 : 1;
}

void CCorvanTaviApp::OnFileNew() {
  CMainFrame* frame = GetMainFrame();
  if (!frame) return;
  // These values go to NewDocument unchanged when no document is open, since the dialog is then
  // skipped: a size of 0 by 0 and one page.
  float width = 0, height = 0;
  int pages = 1;
  if (frame->GetActiveDocument()->GetKvoDoc() && frame->GetTaviView()) {
    // The New Document dialog asks for the pages; with its "new window" box a second instance
    // makes the document from the built-in template.
    NewDocumentDialog dialog(frame);
    dialog.SetDefaults(this, frame->GetTaviView());
    if (dialog.ShowModal() != wxID_OK) return;
    // This branch returns before SaveModified because the document in this window stays open.
    if (dialog.newWindow) {
      const char* fonts = GetBuiltInFontsDir();
      std::string templatePath = std::string(fonts ? fonts : "") + "/New Document.pdt";
      // The size is passed in whole units, so a width of 595.28 arrives as 595. The 1 after the
      // page count marks a new document, while OnOpenInNewWindow passes 0 there.
      openInNewWindow(templatePath, dialog.pages, 1, 0, static_cast<int>(dialog.width),
                      static_cast<int>(dialog.height));
      return;
    }
    width = dialog.width;
    height = dialog.height;
    pages = dialog.pages;
  }
  // The new document replaces the open one in this window.
  if (!frame->SaveModified()) return;
  frame->GetActiveDocument()->NewDocument(width, height, pages);
  frame->UpdateFrameTitle();
}

void CCorvanTaviApp::OnFileOpen() {
  CMainFrame* frame = GetMainFrame();
  if (!frame) return;
  // Here the save question comes before the file prompt. Refusing it ends the command, and
  // cancelling the prompt afterwards keeps the current document open.
  if (!frame->SaveModified()) return;
  std::string path = chooseExistingFile(frame, getCorvanString(252), openFilter(), frame->FileDialogFolder());
  if (path.empty()) return;
  size_t slash = path.rfind('/');
  // For "/home/docs/a.pdf" the folder "/home/docs" is remembered. This happens before the open, so
  // it holds even if the file turns out to be unreadable.
  if (slash != std::string::npos) frame->RememberFolder(wxText(path.substr(0, slash)));
  OpenDocumentFile(path);
}

void CCorvanTaviApp::OnOpenInNewWindow() {
  std::string path;
  // The document in this window is not touched, so there is no save question.
  if (ChoosePdfFile(&path, 0) == 1) openInNewWindow(path, 1, 0, 0, 0, 0);
}

void CCorvanTaviApp::OnCompareFile() {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviDoc* doc = getActiveDocument();
  if (!frame || !doc || !doc->GetPDDoc()) return;
  std::string path;
  if (ChoosePdfFile(&path, 1) != 1) return;
  // A path longer than 511 bytes is not opened. It ends like a file that cannot be read, with the
  // message below.
  IPDoc* other = path.size() <= 511 ? ipDocOpen(path.c_str()) : nullptr;
  // Only documents with equal page counts are compared, so 10 pages against 12 gives the message.
  // The other file is opened for this count alone and freed again, since the comparison gets
  // paths.
  bool same = other && ipDocGetPageCount(other) == ipDocGetPageCount(doc->GetPDDoc());
  if (other) ipDocFree(other);
  // A failed open may leave an error behind. The message box below reports the case, so the error
  // is dropped.
  kvoClearError();
  if (!same) {
    uiMessageBox(frame, getCorvanString(756), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  frame->RunComparison(doc->GetPathName(), path, compareOptionsFromProfile());
}

void CCorvanTaviApp::OnSaveAsTemplate() {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviDoc* doc = getActiveDocument();
  if (!frame || !doc || !doc->GetKvoDoc()) return;
  std::string suffix = getTemplateSuffix() ? getTemplateSuffix() : "";
  std::string ext = getTemplateExtension() ? getTemplateExtension() : "pdf";
  std::string name = doc->GetTitle().empty() ? "Untitled" : doc->GetTitle();
  // The search starts at 1 so that a leading dot is not taken for the start of an extension.
  // "plan.v2.pdf" is cut to "plan" and ".notes.pdf" to ".notes"; the template suffix and extension
  // are added afterwards.
  size_t dot = name.find('.', 1);
  if (dot != std::string::npos) name.erase(dot);
  name += suffix;
  // The template carries its restrictions: the mark stays when the save is cancelled.
  ipDocSetUserRestriction(doc->GetPDDoc(), "Template", 1);
  std::string filter = getCorvanString(2497) + " (*." + ext + ")|*." + ext + "|" + getCorvanString(61442) + "|*.*|";
  std::string path;
  if (!CDocManagerEx::DoPromptFileName(&path, name + "." + ext, 2496, false, filter)) return;
  if (doc->DoSave(path.c_str())) uiEventLog("saved-template %s", path.c_str());
  frame->UpdateFrameTitle();
}

void CCorvanTaviApp::OnSaveFinal() {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviDoc* doc = getActiveDocument();
  if (!frame || !doc || !doc->GetKvoDoc()) return;
  // No result is taken from this dialog, so the save prompt follows however it is closed.
  showSaveFinalTaskDlg(frame);
  std::string path;
  std::string proposed = doc->GetTitle().empty() ? "Untitled.pdf" : doc->GetTitle();
  if (!CDocManagerEx::DoPromptFileName(&path, proposed, ID_FILE_SAVE_AS, false, getCorvanString(2323))) return;
  // The setting names no document, so it would also apply to later saves. It is switched on just
  // for this DoSave and off again whether the save succeeds or fails.
  ipSetSaveFinal(1);
  bool saved = doc->DoSave(path.c_str());
  ipSetSaveFinal(0);
  if (saved) uiEventLog("saved-final %s", path.c_str());
  frame->UpdateFrameTitle();
}

void CCorvanTaviApp::OnSaveReducedSize() {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviDoc* doc = getActiveDocument();
  CCorvanTaviView* view = frame ? frame->GetTaviView() : nullptr;
  if (!frame || !doc || !doc->GetKvoDoc() || !view) return;
  // The dialog stays up while the save-as runs; the save resamples first, which closes it.
  DownsampleImgDlg dialog(frame);
  dialog.applyNow = 0;
  dialog.SetDocument(view, false);
  // The step holds a reference to the local dialog. It must be taken off the document before this
  // method returns, or a later save would call into a destroyed object.
  doc->SetResampleStep([&dialog] { dialog.Resample(); });
  dialog.ShowModal();
  doc->SetResampleStep(nullptr);
}

void CCorvanTaviApp::OnAttachToEmail() {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviDoc* doc = getActiveDocument();
  if (!frame || !doc || !doc->GetKvoDoc()) return;
  // The copies go to a folder of this run, open to the user only; they stay until the
  // program ends, since the mail program reads the file after its starter has returned.
  if (mailFolder_.empty()) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/tarvo-mail-XXXXXX";
    // mkdtemp replaces the six X in place, so it needs a writable, zero-terminated buffer and not
    // the string's constant text.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    // On failure mailFolder_ stays empty, so the next attempt tries to make the folder again.
    if (!mkdtemp(buffer.data())) return;
    mailFolder_ = buffer.data();
  }
  // "/docs/a.pdf" gives "a.pdf". Without a slash rfind returns npos, and npos + 1 wraps to 0,
  // which takes the whole name.
  std::string name = doc->GetPathName().empty() ? "Untitled.pdf" : doc->GetPathName().substr(doc->GetPathName().rfind('/') + 1);
  // Earlier copies are still in the folder, so a second mail of "a.pdf" gets "a (1).pdf" instead
  // of overwriting a file the mail program may be reading.
  std::string target = emailCopyPath(mailFolder_, name, [](const std::string& p) { return pathExists(p); });
  if (target.empty()) return;
  int code = saveKvoDocToFile(target.c_str(), doc->GetKvoDoc());
  if (code != 0) {
    uiMessageBox(frame, strFormat(getCorvanString(565), {target, std::to_string(code)}), getCorvanString(2002),
                 UI_MB_OK | UI_MB_ICONWARNING);
    // A failed save can leave part of a file behind. It is not in mailCopies_ yet, so it has to be
    // deleted here.
    unlink(target.c_str());
    return;
  }
  // Recorded before the mail program is started, so the copy is removed at the end even if the
  // start fails.
  mailCopies_.push_back(target);
  uiEventLog("mail %s", target.c_str());
  if (launchMailWithAttachment(target) != 42)
    uiMessageBox(frame, getCorvanString(562), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
}

// The files go first because rmdir removes only an empty folder. Clearing both members lets a
// later attachment begin with a new folder and leaves a second call nothing to do.
void CCorvanTaviApp::RemoveMailCopies() {
  for (const std::string& path : mailCopies_) unlink(path.c_str());
  mailCopies_.clear();
  if (!mailFolder_.empty()) rmdir(mailFolder_.c_str());
  mailFolder_.clear();
}

void showAboutBox(void) {
  int major = 0, minor = 0, build = 0;
  getProductVersion(&major, &minor, &build);
  CTarvoAboutDialog dialog(wxString::Format("%d.%d.%d", major, minor, build), GetMainFrame());
  dialog.ShowModal();
}

void openInNewWindow(const std::string& path, int pageCount, int newDocument, int viewId, int width, int height) {
  CMainFrame* frame = GetMainFrame();
  // The new window is given this frame's position, or 0, 0 without a frame. Note that y is passed
  // before x.
  wxPoint at = frame ? frame->GetPosition() : wxPoint(0, 0);
  // An argument vector, never a command text: a path with blanks or quotes stays one argument.
  launchProgramInstanceWith(newWindowArguments(path, at.y, at.x, pageCount, newDocument, viewId, width, height));
}

// With open set the result is an existing file; otherwise PromptSave is used and the file need not
// exist yet. False goes with an empty *fileName, except for a null pointer, which is refused
// before any prompt.
bool CDocManagerEx::DoPromptFileName(std::string* fileName, const std::string& proposed, int titleId, bool open,
                                     const std::string& filter) {
  if (!fileName) return false;
  CMainFrame* frame = GetMainFrame();
  std::string title = getCorvanString(titleId);
  if (title.empty()) title = getCorvanString(2002);
  if (open) {
    *fileName = chooseExistingFile(frame, title, filter, frame ? frame->FileDialogFolder() : wxString());
    return !fileName->empty();
  }
  *fileName = PromptSave(title, proposed, filter);
  return !fileName->empty();
}

// Returns "" when the prompt is cancelled. The dialog itself asks before an existing file is
// chosen for overwriting.
std::string CDocManagerEx::PromptSave(const std::string& title, const std::string& proposed, const std::string& filter) {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviDoc* doc = getActiveDocument();
  bool redacted = doc && doc->GetPDDoc() && ipDocHasRedactions(doc->GetPDDoc());
  // For a document with redactions the proposal gets an extra word, so that accepting it does not
  // overwrite the unredacted file by habit.
  std::string name = proposeSaveName(proposed, redacted, getCorvanString(593));
  // The default extension goes on a name chosen without one.
  CBCGPFileDialogExFPath dialog(false, "pdf", name, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter, frame,
                                getOpenFileNameSize());
  dialog.SetMessage(wxText(title));
  if (dialog.ShowModal() != wxID_OK) return std::string();
  std::string path = dialog.GetPathName();
  return path;
}
