// The view's page operations: inserting, deleting, turning, moving and cropping pages, and
// placing a file on a page. Members of CCorvanTaviView (CorvanTaviView.h).
#include "windows/source/tavi/CorvanTaviView.h"

#include <wx/filedlg.h>
#include <wx/utils.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinsert.h"
#include "global/file.h"
#include "ipd/ipclipboard.h"
#include "ipd/ippage.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipplacepage.h"
#include "ipd/iprespage.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "ipd/ipselect.h"
#include "ipd/ipundo.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CropPageDialog.h"
#include "windows/source/tavi/FontDlg.h"
#include "windows/source/tavi/InsertImageDialog.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/ThumbnailPane.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/InsertPagesDialog.h"
#include "windows/source/tavi/PlacePageDialog.h"
#include "windows/source/tavi/ReplacePageDialog.h"
#include "windows/source/tavi/ViewModes.h"
#include "windows/source/tavi/TaviSelectObj.h"
#include "windows/source/tavi/TaviTrackers.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {
// Turns a null engine message into an empty string, because building a std::string from a null
// pointer is undefined. The callers here append the result to their alert text without a check.
std::string engineErrorText() {
  const char* message = kvoErrorMessage();
  return message ? message : "";
}

// The page count of a PDF file opened once to count them; 0 (the engine's error kept) when it
// does not open.
int sourcePageCount(const std::string& path) {
  // The file is open only for the count. A failed open leaves the engine's error set, so the
  // caller must read or clear it; insertableSource and the two count checks further down do.
  IPDoc* source = ipDocOpen(path.c_str());
  const int count = source ? ipDocGetPageCount(source) : 0;
  if (source) ipDocFree(source);
  return count;
}

// A file whose pages can go into the document; one that does not open as a PDF is told
// (before any dialog).
bool insertableSource(const std::string& path) {
  // A file that opens but has no pages is turned down in the same way as one that does not open.
  // The error text goes into the alert before kvoClearError wipes it.
  if (sourcePageCount(path) > 0) return true;
  AlertMessage("Unable To Insert Page/s into Document\n" + path + "\n" + engineErrorText(), false, false);
  kvoClearError();
  return false;
}
}  // namespace

// Shared last step of the insert, delete, reorder and resize operations. They save the current
// page and tool, call LetPagesGo, change the document and rebuild the display document; then they
// pass the page to show and the saved tool here. An index out of range is accepted: show 9 in a
// document of 5 pages becomes page 4.
void CCorvanTaviView::PagesRebuilt(int show, int mode) {
  if (!doc_ || !doc_->GetKvoDoc()) return;
  // A new page count starts the view over in its first tool: the user's tool comes back.
  if (mouseMode_ != mode && !(frame_ && frame_->SelectMouseMode(mode))) SetMouseMode(mode, false);
  ReleaseObjectSelection();
  PageGeometryChanged();
  const int count = doc_->GetPageCount();
  if (count > 0) {
    // The page at that index may be another one now: it is loaded again. The view scrolls
    // there first: a paint the page change lets through takes the page nearest the centre.
    const int page = std::clamp(show, 0, count - 1);
    // The old page goes before the index is reset to -1. With no current page recorded, an equal
    // index cannot pass for the page that lay there before the change.
    ReleaseCurrentPage();
    currentPage_ = -1;
    ScrollToPageTop(page);
    GoToPageIndex(page, true);
  }
  if (frame_) {
    frame_->ReloadPanes();
    frame_->SetStatusText("");
  }
  doc_->SetModifiedFlag(true);
  InvalidateAll();
}

// Drops what the view holds of the document's pages: selection, text editor, hit windows, held
// pages and the current page. The operations that change the page list call it before the engine
// does so, because what the view holds belongs to the pages as they were. PagesRebuilt then loads
// the page to show.
void CCorvanTaviView::LetPagesGo() {
  ReleaseObjectSelection();
  if (textEditor_) EndTextEditing();
  DestroyHitWindows(-1);
  ReleaseHeldPages();
  ReleaseCurrentPage();
}

// Page indexes are zero-based, and the engine's flag is the reverse of after: 0 puts the pages
// after at, 1 before it. The result is the engine's code, or KVO_ERR_MEMORY when only the rebuild
// failed. A document that is not this view's gives 0 and changes nothing.
int CCorvanTaviView::InsertPages(IPDoc* doc, const char* path, int32_t at, bool after, int32_t first, int32_t last) {
  if (!doc || !path || !doc_ || doc != Doc()) return 0;
  // Taken before LetPagesGo and the rebuild, which disturb the current page and the tool. The page
  // count is needed later to work out how many pages went in.
  const int current = currentPage_, mode = mouseMode_, before = doc_->GetPageCount();
  int32_t inserted = -1;
  std::string error;
  int rc;
  // Lives until the function returns, so it spans the insertion, the rebuild, the pane's new
  // entries and PagesRebuilt.
  ThumbnailHold hold(frame_ ? frame_->GetThumbnailPane() : nullptr);
  {
    wxBusyCursor wait;
    LetPagesGo();
    rc = ipDocInsertPagesFromFile(doc, path, at, after ? 0 : 1, &inserted, first, last, 1);
    // The text is copied at once, because the engine's error is cleared before the rebuild and the
    // alert comes only at the end.
    if (rc) error = engineErrorText();
    kvoClearError();
    if (!doc_->RebuildKvoDoc()) return rc ? rc : KVO_ERR_MEMORY;
  }
  // Counted from the document itself, so it is right even when the engine stopped with an error
  // after some pages. With 10 pages before and 13 now, added is 3; if the first new page is at
  // index 2 and page 4 was current, the view goes to page 7. New pages starting at index 5 leave
  // it on page 4.
  const int added = doc_->GetPageCount() - before;
  // The new pages' thumbnails come from the file they came from.
  if (ThumbnailPane* thumbnails = frame_ ? frame_->GetThumbnailPane() : nullptr; thumbnails && added > 0 && inserted >= 0)
    thumbnails->InsertPageEntries(doc_->GetKvoDoc(), path, inserted, true, added, std::max<int32_t>(first, 0));
  // Pages that went in before the current page move it on: the same page stays in view.
  PagesRebuilt(inserted >= 0 && inserted <= current ? current + added : current, mode);
  uiEventLog("pages-inserted at=%d count=%d pages=%d", inserted + 1, added, doc_->GetPageCount());
  // The new pages' fonts in the frame's lists (read once for all of them).
  if (added > 0) AfterPagesInserted(nullptr, nullptr);
  // Said once the document is whole again.
  if (rc) AlertMessage("Unable To Insert Page/s into Document\n" + error, false, false);
  return rc;
}

void CCorvanTaviView::InsertPagesFromFile(const std::string& path) {
  IPDoc* doc = Doc();
  if (!doc || path.empty() || !insertableSource(path)) return;
  InsertPagesDialog dialog(frame_ ? static_cast<wxWindow*>(frame_) : this);
  // With no current page the index is -1, so the dialog is given page 0 instead.
  dialog.SetSource(frame_, this, doc, path, std::max(currentPage_, 0));
  dialog.ShowModal();
}

void CCorvanTaviView::ReplacePagesFromFile(const std::string& path) {
  IPDoc* doc = Doc();
  if (!doc || path.empty() || !insertableSource(path)) return;
  ReplacePageDialog dialog(frame_ ? static_cast<wxWindow*>(frame_) : this);
  dialog.SetSource(frame_, this, doc, path, std::max(currentPage_, 0));
  dialog.ShowModal();
}

// Needs a current page, since that is the target. A source of one page is placed without asking;
// with two or more the dialog gets the count and the target page.
void CCorvanTaviView::PlacePageFromFile(const std::string& path) {
  IPDoc* doc = Doc();
  if (!doc || path.empty() || currentPage_ < 0) return;
  const int count = sourcePageCount(path);
  if (count <= 0) {
    AlertStringId(424, false, true);
    kvoClearError();
    return;
  }
  PlacementRequest request;
  request.targetDoc = doc;
  request.sourcePath = path;
  request.placementMode = 2;
  request.targetPage = currentPage_;
  if (count < 2) {
    // One page: placed at once.
    PlacePageAndSelect(request);
    return;
  }
  PlacePageDialog dialog(frame_ ? static_cast<wxWindow*>(frame_) : this);
  dialog.SetSource(frame_, this, doc, path, count, currentPage_);
  dialog.ShowModal();
}

// The target must be this view's document, and a null targetDoc stands for it. There are two
// routes: through the page's objects, with selection and undo, or straight into the page's
// content. A failure is told to the user here, except for a watermark.
bool CCorvanTaviView::PlacePage(PlacementRequest& request) {
  IPDoc* doc = request.targetDoc ? request.targetDoc : Doc();
  // When the caller brings its own settings record, the source is looked for there and the
  // request's own source fields are not consulted.
  const bool haveSource = request.settings ? request.settings->sourcePath || request.settings->sourceDoc
                                           : !request.sourcePath.empty() || request.sourceDoc;
  if (!doc || doc != Doc() || !haveSource || request.targetPage < 0 || request.targetPage >= ipDocGetPageCount(doc))
    return false;
  wxBusyCursor wait;
  // The engine's record: the caller's, carried between placements, or one for this placement.
  PlacePageInfo own{};
  PlacePageInfo& info = request.settings ? *request.settings : own;
  // The record borrows the characters of request.sourcePath, so that string must stay unchanged
  // until the engine call is over. A record from the caller keeps the source it already has.
  if (!request.settings) {
    info.sourcePath = request.sourcePath.c_str();
    info.sourceDoc = request.sourceDoc;
    info.sourceIndex = request.sourcePage;
    info.kind = static_cast<uint8_t>(request.placementMode);
  }
  // Written on every call, so a record carried from page to page is aimed at the new target each
  // time.
  info.targetDoc = doc;
  info.targetIndex = request.targetPage;
  if (request.watermark) {
    // A copy of the source page, marked and shared by the pages of the run; the source's
    // structure does not come along.
    info.copyMode = 1;
    info.mode = 1;
    info.mergeFonts = 1;
  }
  // Through the objects when they are what is shown, hold unsaved changes or are read already
  // (the view may hold them); otherwise into the page's content, which is not read. (A turned
  // source is turned through its objects.)
  IPPage* loaded = ipDocGetLoadedPage(doc, request.targetPage);
  // A page that is not loaded is an ordinary case here. An error left by the lookup would
  // otherwise be picked up by the kvoErrorCode checks below.
  if (!loaded) kvoClearError();
  // The rotation test ignores full turns: 360 leaves a remainder of 0 and does not force the
  // object route, while 90 does.
  const bool throughObjects = request.placementKind != 0 || request.targetPage == currentPage_ ||
                              (loaded && (ipPageIsModified(loaded) || ipPageIsParsed(loaded))) ||
                              info.rotation % 360 != 0;
  // Selecting is for an ordinary placement through objects. A watermark leaves the user's
  // selection and tool as they are.
  const bool selecting = request.placementKind == 0 && !request.watermark && throughObjects;
  if (throughObjects && !request.watermark) {
    ReleaseObjectSelection();
    if (selecting && mouseMode_ != kModeObject && !(frame_ && frame_->SelectMouseMode(kModeObject)))
      SetMouseMode(kModeObject, true);
  }
  IPPage* page = nullptr;
  IPVis* before = nullptr;
  int rc = 0;
  if (throughObjects) {
    // This reference is held until the placement is recorded, and each way out below has to
    // release it.
    page = ipDocGetPage(doc, request.targetPage);
    // The fallback code ensures that a missing page cannot come out as 0, which would read as
    // success and lead to the use of a null page.
    rc = page ? 0 : (kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT);
    if (page) ipPageGetFirstVisObject(page, &rc);
    // The last object before the placement marks where the new ones begin. On a page with three
    // objects it is the third, and the placed one is its next; on an empty page it is null, and
    // the placed one is the page's first.
    before = page && !rc ? ipVisListGetLast(page->first) : nullptr;
    if (!rc) rc = ipDocPlacePageFromFile(&info, request.engineOption);
  } else {
    rc = ipPageImportAsForm(&info);
  }
  if (rc) {
    if (page) ipPageRelease(page);
    uiEventLog("place-failed code=%d", rc);
    // A watermark caller gets the failure without an alert and with the engine's error still set,
    // so it can report it itself.
    if (request.watermark) return false;
    const std::string error = engineErrorText();
    kvoClearError();
    AlertMessage("Unable To Insert Page/s into Document\n" + error, false, false);
    return false;
  }
  // Without the object route, or for a watermark, the work ends here: nothing is selected and no
  // undo step is recorded. The page pointer is null on the content route, hence the check.
  if (!throughObjects || request.watermark) {
    if (page) {
      ipPageSetModified(page);
      ipPageRelease(page);
    }
    if (doc_) doc_->SetModifiedFlag(true);
    // A watermark run repaints once when it is over: a repaint asked for here would be drawn
    // during the run by the first status or progress line that updates the window at once.
    if (request.targetPage == currentPage_ && !request.watermark) InvalidateAll();
    return true;
  }
  IPSelect* select = ipDocGetSelect(doc);
  request.placed = before ? before->next : page->first;
  int selected = 0;
  if (selecting) {
    ipSelectClear(select);
    selected = ipSelectPastedObjects(select, page, before, 0);
  }
  // One undo step takes the placed objects away again.
  int recorded = ipSelectRecordPaste(select, page, before, 0);
  // Whether the undo step was recorded is kept in recorded, so the engine's error is no longer
  // needed.
  kvoClearError();
  ipPageSetModified(page);
  ipPageRelease(page);
  if (objectTool_ && selecting && (selected == 0 || selected == 70)) {
    objectTool_->SetSelectionActive(1);
    objectTool_->UpdateHandles();
  }
  AfterPagesInserted(nullptr, nullptr);
  PageEdited("placed", request.targetPage);
  uiEventLog("page-placed page=%d source=%d undo=%d", request.targetPage + 1, request.sourcePage + 1, recorded ? 0 : 1);
  InvalidateAll();
  // On this route the result tells whether the undo step was recorded; the objects are on the page
  // by now in either case.
  return recorded == 0;
}

// PlacePage changes the tool only when it selects what it placed. After a placement into page
// content the tool is still the old one, so object mode is set here.
bool CCorvanTaviView::PlacePageAndSelect(PlacementRequest& request) {
  if (!PlacePage(request)) return false;
  if (request.placementKind == 0 && mouseMode_ != kModeObject) SetObjectSelectMode();
  return true;
}

// firstPage is one-based, unlike the indexes of the other operations: firstPage 3 with count 2
// means indexes 2 and 3 and needs at least 4 pages. The result is 0 for a request that does not
// fit, 31 when the user declines the warning, and otherwise the first error met.
int CCorvanTaviView::ResizePages(float width, IPDoc* doc, int unit, float height, int firstPage, int count,
                                 bool undoable, bool scaleContent) {
  if (!doc || doc != Doc() || !doc_ || !objectTool_ || count <= 0 || firstPage < 1 ||
      firstPage - 1 + count > doc_->GetPageCount())
    return 0;
  const CorvanPreferences* prefs = getCorvanPreferences();
  // A missing preference, or one of zero or less, gives 150. This also keeps the remainder by
  // batch further down from dividing by zero.
  const int batch = prefs && prefs->numBatchPages > 0 ? prefs->numBatchPages : 150;
  const int current = currentPage_, mode = mouseMode_;
  bool renamed = false;
  // The limit itself still allows undo: with a batch of 150, resizing 150 pages can be undone and
  // 151 cannot.
  if (count > batch) {
    // Saved part by part under new names: no undo.
    undoable = false;
    if (!AlertMessage("Please ensure you have a backup of this document \nsince you will not be able to Undo these "
                      "changes.\n\nAre you sure you want to continue?",
                      true, false))
      return 31;
  }
  IPSelect* select = ipDocGetSelect(doc);
  int rc = 0;
  std::string error;
  LetPagesGo();
  bool stepOpen = false;
  if (undoable) {
    // The undo record gets one-based numbers, so firstPage 3 and count 2 give 3 and 4. It is saved
    // before the loop touches a page, while the old sizes are still there.
    std::vector<int32_t> numbers;
    for (int i = 0; i < count; i++) numbers.push_back(firstPage + i);
    rc = ipSelectUndoBegin(select, "Resize Page/s");
    if (!rc) {
      // Kept apart from rc, so that a step once opened is closed again even if saving the pages or
      // resizing them fails.
      stepOpen = true;
      rc = ipSelectUndoSaveResizePage(select, numbers.data(), count);
    }
  }
  int done = 0;
  for (int i = 0; i < count && !rc; i++) {
    const int index = firstPage - 1 + i;
    if (frame_) frame_->SetStatusText(strFormat("resizing page %d", {std::to_string(index + 1)}));
    IPPage* page = ipDocGetPage(doc, index);
    if (!page) {
      rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT;
      break;
    }
    double sx = 1, sy = 1;
    pageScaleFactors(page, unit, width, height, &sx, &sy);
    // Factors within 0.0005 of 1 count as no change: 1.0004 leaves the page alone, 1.001 resizes
    // it. A page left alone still counts as done.
    if (std::fabs(sx - 1) >= 0.0005 || std::fabs(sy - 1) >= 0.0005) {
      if (scaleContent) {
        // Despite its name, parsed receives an error code. A page whose objects cannot be read is
        // logged and the resize is still tried.
        int parsed = 0;
        ipPageGetFirstVisObject(page, &parsed);
        if (parsed) {
          uiEventLog("resize-analysis-failed page=%d", index + 1);
          kvoClearError();
        }
      }
      QuadSpace qs{};
      ipPageGetQuadSpace(page, &qs);
      // The order of the factors matters: sy is passed ahead of sx. The selection record goes
      // along only when the contents are scaled.
      rc = ipPageResize(page, scaleContent ? select : nullptr, sy, sx, scaleContent ? 0 : 1, &qs, undoable ? 1 : 0);
      if (!rc) ipPageSetModified(page);
    }
    ipPageRelease(page);
    if (!rc) done++;
    // A batch done and pages left: the work so far is saved under the next free part name.
    if (!rc && done % batch == 0 && i + 1 < count) {
      // For 400 pages in batches of 150, parts are saved after 150 and 300. The last 100 stay as
      // unsaved changes, because no save is made once the final page is done.
      if (frame_) frame_->SetStatusText("Saving results so far...");
      char name[KVO_PATH_SIZE];
      std::string from = doc_->GetPathName();
      struct stat st;
      // Each try starts from the name tried before, so the names move on until stat finds no file
      // there.
      do {
        if (kvoNextSplitName(name, from.c_str(), sizeof name)) break;
        from = name;
      } while (stat(name, &st) == 0);
      // Silent saving is switched on for this one save and off again before its result is looked
      // at, so a failure does not leave it on.
      ipSetSilentSave(1);
      const bool saved = name[0] && doc_->DoSave(name);
      ipSetSilentSave(0);
      if (!saved) {
        rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_WRITE;
        break;
      }
      renamed = true;
      // The document and its selection are fetched again after the save, and the view's pages let
      // go, so the next batch does not run on pointers from before it.
      doc = Doc();
      select = ipDocGetSelect(doc);
      LetPagesGo();
    }
  }
  if (rc) error = engineErrorText();
  kvoClearError();
  // An open step means count is not above batch, so no part was saved on the way and select is
  // still the one the step was opened on.
  if (stepOpen) ipSelectUndoEnd(select);
  if (frame_) frame_->SetStatusText("");
  if (!doc_->RebuildKvoDoc()) return rc ? rc : KVO_ERR_MEMORY;
  // If at least one page was done, the view goes to the first of the range; otherwise it returns
  // to the page it was on.
  PagesRebuilt(done ? firstPage - 1 : current, mode);
  uiEventLog("pages-resized first=%d count=%d size=%.2fx%.2f unit=%d contents=%d rc=%d", firstPage, done, width, height,
             unit, scaleContent ? 1 : 0, rc);
  if (rc) AlertMessage("Unable To Resize Page/s\n" + error, false, false);
  else if (renamed)
    AlertMessage("Please note that the document has been renamed.\n\nThe original document is still available should\n"
                 "you need to go back to it.",
                 false, false);
  return rc;
}

int CCorvanTaviView::InsertBlankPages(IPDoc* doc, int32_t at, bool after, bool keepCurrent, float width, float height) {
  if (!doc || !doc_ || doc != Doc()) return 0;
  const int current = currentPage_, mode = mouseMode_;
  std::string error;
  int rc;
  {
    wxBusyCursor wait;
    LetPagesGo();
    rc = ipDocInsertNewPage(doc, at, after ? 0 : 1, current, width, height);
    if (rc) error = engineErrorText();
    kvoClearError();
    if (!doc_->RebuildKvoDoc()) return rc ? rc : KVO_ERR_MEMORY;
  }
  // Index of the new page: after page 3 it is 4; before page 3 it is 3, and the old page 3 becomes
  // 4.
  const int made = after ? at + 1 : at;
  // With page 4 current and the new page at 2, keepCurrent shows page 5, which is the same page as
  // before; without it the view goes to 2. After a failure the index stays as it was.
  PagesRebuilt(rc ? current : keepCurrent ? (made <= current ? current + 1 : current) : made, mode);
  uiEventLog("page-new at=%d size=%.1fx%.1f pages=%d", made + 1, width, height, doc_->GetPageCount());
  if (rc) AlertMessage("Unable To Insert Page/s into Document\n" + error, false, false);
  return rc;
}

// Moves a run of number pages, starting at first, to one side of destination. The engine takes 0
// for after and 1 for before, and the thumbnail and page helpers are likewise given the reverse of
// after.
int CCorvanTaviView::ReorderPages(IPDoc* doc, int32_t first, int32_t number, int32_t destination, bool after) {
  if (!doc || !doc_ || doc != Doc()) return 0;
  const int current = currentPage_, mode = mouseMode_;
  if (frame_) frame_->SetStatusText("re-ordering pages");
  std::string error;
  int rc;
  ThumbnailHold hold(frame_ ? frame_->GetThumbnailPane() : nullptr);
  {
    wxBusyCursor wait;
    LetPagesGo();
    rc = ipDocMovePages(doc, first, number, destination, after ? 0 : 1);
    if (rc) error = engineErrorText();
    kvoClearError();
    // The thumbnails follow only a move that succeeded; after a failure their order must stay that
    // of the unmoved pages.
    if (!rc)
      if (ThumbnailPane* thumbnails = frame_ ? frame_->GetThumbnailPane() : nullptr)
        thumbnails->MovePageEntries(first, number, destination, !after);
    if (!doc_->RebuildKvoDoc()) return rc ? rc : KVO_ERR_MEMORY;
  }
  // The page that was current stays in view where it now lies.
  PagesRebuilt(rc ? current : taviPageAfterMove(current, first, number, destination, !after), mode);
  uiEventLog("pages-moved first=%d count=%d to=%d %s rc=%d", first + 1, number, destination + 1,
             after ? "after" : "before", rc);
  if (rc) AlertMessage("Unable To Reorder Pages/s\n" + error, false, false);
  return rc;
}

int CCorvanTaviView::MoveThumbnails(const int32_t* pages, int32_t count, int32_t destination) {
  IPDoc* doc = Doc();
  const int32_t total = doc ? ipDocGetPageCount(doc) : 0;
  if (!doc || !pages || count <= 0 || destination < 0 || destination >= total) return 0;
  // The whole list is checked before the first move, so one bad index means that nothing is moved.
  for (int32_t i = 0; i < count; i++)
    if (pages[i] < 0 || pages[i] >= total) return 0;
  // The moves run one by one, each with its own rebuild, so the indexes of each must fit the order
  // its predecessors left. An error ends the run, and the moves already made remain.
  for (const TaviPageMove& move : taviPlanPageMoves(pages, count, destination))
    if (int rc = ReorderPages(doc, move.from, 1, move.target, move.after)) return rc;
  return 0;
}

void CCorvanTaviView::AddResourcePageFromFile(const std::string& path) {
  if (!Doc() || path.empty()) return;
  // The file is opened once beforehand, so one that is unreadable or has no pages is reported
  // without touching the document.
  if (sourcePageCount(path) <= 0) {
    AlertStringId(425, false, true);
    kvoClearError();
    return;
  }
  AddResourcePage(Doc(), path);
}

void CCorvanTaviView::AddResourcePage(IPDoc* doc, const std::string& path) {
  if (!doc || doc != Doc()) return;
  {
    wxBusyCursor wait;
    if (ipDocSetResourcePages(doc, path.c_str())) {
      uiMessageBox(frame_ ? static_cast<wxWindow*>(frame_) : this, "Error: unable to add resource page",
                   getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
      kvoClearError();
    }
  }
  if (doc_) doc_->SetModifiedFlag(true);
  uiEventLog("resource-pages added=%s", path.c_str());
}

void CCorvanTaviView::RemoveResourcePage() {
  IPDoc* doc = Doc();
  if (!doc) return;
  if (ipDocRemoveResourcePages(doc)) {
    uiMessageBox(frame_ ? static_cast<wxWindow*>(frame_) : this, "Error: unable to remove resource page",
                 getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    kvoClearError();
  }
  if (doc_) doc_->SetModifiedFlag(true);
  uiEventLog("resource-pages removed");
}

// With a page and an object, that object's fonts are added to the page first, and a failure there
// is dropped. With nulls, as the callers above pass, it only reloads the font lists, if the font
// dialog exists.
void CCorvanTaviView::AfterPagesInserted(IPPage* page, IPVis* object) {
  if (page && object && ipPageAddObjectFonts(page, object)) kvoClearError();
  CMainFrame* frame = GetMainFrame();
  if (frame && frame->GetFontDlg()) frame->GetFontDlg()->LoadFontLists();
}

// The document does the deleting and reports through deleted how many pages went. A deletion that
// stops half-way still runs through PagesRebuilt, and its error is told at the end.
int CCorvanTaviView::DeletePages(const int32_t* pages, int32_t count) {
  if (!doc_ || !Doc() || !pages || count <= 0) return 0;
  const int current = currentPage_, mode = mouseMode_;
  int32_t deleted = 0;
  std::string error;
  int rc;
  ThumbnailHold hold(frame_ ? frame_->GetThumbnailPane() : nullptr);
  {
    wxBusyCursor wait;
    LetPagesGo();
    // The engine document is away while the pages go: nothing is shown until it is back.
    rc = doc_->DeletePages(
        pages, count,
        [this](int32_t page) {
          if (frame_) frame_->SetStatusText(strFormat("deleting page %d", {std::to_string(page + 1)}));
        },
        &deleted, &error);
  }
  if (!doc_->GetKvoDoc()) return rc;  // no document could be made again: it closed
  // The deleted pages' thumbnails go (all of them when the deletion stopped half-way: the rest
  // are made again, blank until the next save).
  if (ThumbnailPane* thumbnails = frame_ ? frame_->GetThumbnailPane() : nullptr; thumbnails && deleted == count)
    thumbnails->RemovePageEntries(pages, count);
  // The number really deleted is passed along with the number asked for, so the page to show can
  // be worked out after a partial deletion too.
  PagesRebuilt(taviPageAfterDeletion(current, pages, count, deleted, doc_->GetPageCount()), mode);
  uiEventLog("pages-deleted count=%d pages=%d rc=%d", deleted, doc_->GetPageCount(), rc);
  if (rc) AlertMessage("Unable To Delete Page/s\n" + error, false, false);
  return rc;
}

// Turns each page both in the engine document and, if loaded there, in the display document.
// Without interactive there is no undo step, no reload of the current page and no modified flag,
// so these are left to the caller.
bool CCorvanTaviView::RotatePages(const int32_t* pages, int32_t count, int direction, bool interactive) {
  IPDoc* doc = Doc();
  if (!doc || !pages || count <= 0) return false;
  wxBusyCursor wait;
  // One angle for each page, in the order of the list, all worked out before the first page is
  // turned. The array belongs to this function and is released with free after the loop.
  int32_t* angles = ipPageRangeGetRotationAngles(doc, pages, count, direction);
  if (!angles) {
    AlertMessage("Unable To Rotate Page/s\n" + engineErrorText(), false, false);
    kvoClearError();
    return false;
  }
  // Recorded before the loop, while the pages still have their old rotations.
  if (interactive) {
    // The pages' rotations are the undo step "Rotate Page" (a failure to record is not told).
    if (ipSelectUndoSaveRotatePage(ipDocGetSelect(doc), pages, count)) kvoClearError();
    ReleaseObjectSelection();
  }
  KVODoc* kdoc = doc_->GetKvoDoc();
  int rc = 0, turned = 0;
  bool currentTurned = false;
  std::string error;
  for (int32_t i = 0; i < count && !rc; i++) {
    if (frame_) frame_->SetStatusText(strFormat("rotating page %d", {std::to_string(i + 1)}));
    IPPage* page = ipDocGetPage(doc, pages[i]);
    rc = page ? ipPageSetRotate(page, angles[i]) : (kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT);
    // Only a page already loaded for display is adjusted, so turning many pages does not load them
    // all.
    if (!rc && kdoc && kvoDocIsPageLoaded(kdoc, pages[i])) {
      KVOPage* shown = kvoDocGetPage(kdoc, pages[i]);
      rc = shown ? kvoPageSetRotation(shown, angles[i]) : kvoErrorCode();
      kvoPageFree(shown);
    }
    if (page) ipPageRelease(page);
    if (rc) {
      error = engineErrorText();
      kvoClearError();
      break;
    }
    // Reached only when both copies of the page took the angle. If page 4 of 6 fails, turned stays
    // 3 and those three keep their new rotation.
    turned++;
    if (pages[i] == currentPage_) currentTurned = true;
  }
  free(angles);
  if (frame_) frame_->SetStatusText("");
  PageGeometryChanged();
  if (interactive && currentTurned) {
    if (textEditor_ && textEditor_->HasTextBox()) EndTextEditing();
    const int current = currentPage_;
    ReleaseCurrentPage();
    currentPage_ = -1;
    GoToPageIndex(current, true);
  }
  if (interactive && turned) {
    doc_->SetModifiedFlag(true);
    uiEventLog("pages-rotated first=%d count=%d direction=%d", pages[0] + 1, turned, direction);
  }
  InvalidateAll();
  if (rc) AlertMessage("Unable To Rotate Page/s\n" + error, false, false);
  return rc == 0;
}

// Copies rotations from the engine document to the pages loaded for display, leaving the engine's
// pages as they are.
void CCorvanTaviView::SyncPageRotation(const int32_t* pages, int32_t count, bool withBoxes) {
  KVODoc* kdoc = doc_ ? doc_->GetKvoDoc() : nullptr;
  IPDoc* doc = Doc();
  if (!kdoc || !doc || !pages) return;
  bool changed = false;
  for (int32_t i = 0; i < count; i++) {
    if (!kvoDocIsPageLoaded(kdoc, pages[i])) continue;
    KVOPage* shown = kvoDocGetPage(kdoc, pages[i]);
    IPPage* page = shown ? ipDocGetPage(doc, pages[i]) : nullptr;
    int rc = 0;
    if (page) {
      // The engine's rotation is in quarter turns, so 3 becomes 270 degrees. With withBoxes the
      // rotation is set even if it already agrees.
      int degrees = ipPageGetRotation(page) * 90;
      if (withBoxes || kvoPageGetRotationCode(shown) * 90 != degrees) {
        rc = kvoPageSetRotation(shown, degrees);
        changed = true;
      }
      ipPageRelease(page);
    }
    kvoPageFree(shown);
    if (rc) {
      AlertMessage("Unable To Rotate Page/s\n" + engineErrorText(), false, false);
      kvoClearError();
      break;
    }
  }
  // A page the engine could not give is skipped without an alert, and the error it may have left
  // is cleared here.
  kvoClearError();
  if (changed) {
    PageGeometryChanged();
    InvalidateAll();
  }
}

void CCorvanTaviView::EditCropMargins() {
  if (!cropTool_ || !cropTool_->HasBox()) return;
  // The page and the rectangle are copied out before Cancel, since the dialog needs them after the
  // tool has let its box go. Without permission to modify, no dialog opens but the view still
  // returns to the hand tool.
  int page = cropTool_->GetBoxPage();
  KVORect box = cropTool_->GetCropRect();
  cropTool_->Cancel();
  overlay_.Reset();
  Refresh();
  if (frame_ && CheckPermission(TAVI_PERM_MODIFY)) frame_->OpenCropDialog(1, &box, page);
  SetMouseMode(kModeHand, true);
}

void CCorvanTaviView::PagesCropped(int first, int last) {
  PageGeometryChanged();
  uiEventLog("cropped pages=%d-%d", first + 1, last + 1);
  PageEdited("crop", first);
}

// Acts only in the placing tool and while no placement is under way, so a second call cannot start
// another over it.
void CCorvanTaviView::ChoosePlacementFile() {
  if (mouseMode_ != kModePlace || placeTool_ || !Doc()) return;
  InsertImageDialog dialog(true, "", "", OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                           "Images and PDF files (*.jpg;*.jpeg;*.png;*.tif;*.tiff;*.bmp;*.pdf)|"
                           "*.jpg;*.jpeg;*.png;*.tif;*.tiff;*.bmp;*.pdf;*.JPG;*.JPEG;*.PNG;*.TIF;*.TIFF;*.BMP;*.PDF|"
                           "All files (*)|*||",
                           this, getOpenFileNameSize());
  dialog.SetMessage("Place File");
  // The file type chosen last time comes first again.
  int stored = profileGetInt("Image Dialog", "Image Format", 0);
  if (stored > 0) dialog.SetFilterIndex(stored);
  int answer = dialog.ShowModal();
  // The file type is remembered even when the dialog is cancelled, and written only if it changed.
  // Failing to store it does not stop the placement.
  if (dialog.fileType != 0 && dialog.fileType != stored)
    if (profileWriteInt("Image Dialog", "Image Format", dialog.fileType) != 0) kvoClearError();
  // Cancelling and a placement that cannot start end alike: the view leaves the placing tool.
  if (answer != wxID_OK || !StartPlacement(dialog.GetPathName(), 0))
    SetHandMode();
}

void CCorvanTaviView::RemoveCrop() {
  if (!Doc()) return;
  CropPageDialog dialog(frame_ ? static_cast<wxWindow*>(frame_) : this, this, 1);
  dialog.ShowModal();
}

void CCorvanTaviView::AutoCrop() {
  if (!Doc()) return;
  CropPageDialog dialog(frame_ ? static_cast<wxWindow*>(frame_) : this, this, 2);
  dialog.ShowModal();
}

// When margins are given they decide the crop, and box and withMedia are not used. The result is
// true once at least one page was cropped, even if a later one failed and an alert was shown.
bool CCorvanTaviView::CropPages(const std::vector<int32_t>& pages, const KVORect* box, bool withMedia, bool automatic,
                                const float* margins) {
  IPDoc* doc = Doc();
  if (!doc || !cropTool_) return false;
  cropTool_->Cancel();
  ReleaseObjectSelection();
  int cropped = 0;
  auto progress = [this](int counter) {
    if (frame_) frame_->SetStatusText(strFormat("cropping page %d", {std::to_string(counter)}));
  };
  int rc = margins ? taviCropPagesToMargins(doc, pages, margins, &cropped, progress)
                   : taviCropPages(doc, pages, box, withMedia, automatic, &cropped, progress);
  // A helper may return a code without setting the engine's error. It is set here so that the
  // error state holds a text when the alert below is raised.
  if (rc && !kvoErrorCode()) KVO_SET_ERROR(rc, "%s", loadEngineErrorTextC(rc).c_str());
  if (frame_) frame_->SetStatusText("");
  // At least one cropped page also means the list is not empty, which front and back rely on.
  if (cropped > 0) {
    if (textEditor_ && textEditor_->HasTextBox()) EndTextEditing();
    PageGeometryChanged();
    uiEventLog("cropped pages=%d-%d count=%d kind=%s", pages.front() + 1, pages.back() + 1, cropped,
               automatic ? "auto" : margins ? "margins" : box ? "box" : "remove");
    PageEdited("crop", pages.front());
  }
  if (rc) {
    uiEventLog("crop-error code=%d", rc);
    AlertMessage("Unable To Crop Page/s\n", false, true);
    kvoClearError();
  }
  return cropped > 0;
}
