// The clone and delete-across-pages dialog (see DuplicateAcrossPagesDialog.h).
#include "windows/source/tavi/DuplicateAcrossPagesDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "global/file.h"
#include "global/kvoError.h"
#include "global/kvoGeom.h"
#include "global/ichar.h"
#include "ipd/ipclipboard.h"
#include "ipd/ipdoc.h"
#include "ipd/ipheaderfooter.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/ipselecttransform.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Repeats or deletes the selected objects of one page over a range of pages, from a modal dialog
// that stays open while the work runs. The constructor wires the buttons to OnRun and OnClose;
// OnRun asks for confirmation, switches the controls with SetRunning and calls Run, which reads
// the range, has SizesAgreed compare the pages and then goes page by page. Stop and a close during
// the run only set cancelled, which the page loop reads before it begins the next page. Page
// numbers count from 1 in the range and from 0 in the engine calls.
bool keeps(int page, int restriction) { return restriction == 0 || (restriction == 1) == (page % 2 == 0); }

// A string-table text as the 16-bit label of an undo step.
std::u16string label(int id) { return utf8ToU16(getCorvanString(id)); }

}  // namespace

CDuplicateAcrossPagesDialog::CDuplicateAcrossPagesDialog(wxWindow* parent, CCorvanTaviView* view, bool deleteMode)
    : PageRangeDialog(parent, deleteMode ? "Delete Across Pages" : "Clone Across Pages"), deleteMode_(deleteMode) {
  SetDocument(view);
  auto* top = new wxBoxSizer(wxVERTICAL);
  AddRangeControls(top);
  // The source is the current page's selection: only ranges are offered.
  if (wxWindow* current = FindWindow(1452)) current->Hide();
  deleteExisting_ = new wxCheckBox(this, 1654, "&Delete existing objects before cloning");
  top->Add(deleteExisting_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  // In delete mode the box stays unchecked and out of reach; Run deletes there because of
  // deleteMode_, not because of the box.
  if (deleteMode_) {
    deleteExisting_->Hide();
    deleteExisting_->Disable();
  }
  RunControls run = AddRunControls(top, deleteMode_ ? "&Delete" : "&Clone");
  gauge_ = run.gauge;
  close_ = run.close;
  stop_ = run.stop;
  run_ = run.run;
  SetSizer(top);
  // The whole document by default.
  ShowRange(1, pageCount_);
  SetRunning(false);
  top->SetSizeHints(this);
  Fit();
  restoreWindowPosition("CDuplicateAcrossPagesDialog", this);
  run_->SetFocus();

  deleteExisting_->Bind(wxEVT_CHECKBOX,
                        [this](wxCommandEvent&) { EnableRangeControls(deleteExisting_->GetValue() ? 10000 : pageCount_); });
  if (auto* restriction = FindWindow(1153))
    restriction->Bind(wxEVT_CHOICE, [](wxCommandEvent& event) {
      uiEventLog("across-pages-restriction %d", event.GetSelection());
      // Passes the event on, so that other handlers of the list still see the choice.
      event.Skip();
    });
  run_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRun(); });
  stop_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { cancelled = true; });
  close_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnClose(); });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnClose(); });
  StopOrCloseOnEscape([this] { OnClose(); });
  LogWhenShown(deleteMode_ ? "DeleteAcrossPages" : "CloneAcrossPages");
}

void CDuplicateAcrossPagesDialog::OnFirstShown() {
  // Screen centres of the restriction list and the run button, for the window tests.
  std::string line = "clone-dialog at=";
  for (wxWindow* w : {FindWindow(1153), static_cast<wxWindow*>(run_)}) {
    // A missing control counts as an empty rectangle and is logged as 0,0, which keeps the run
    // button in second place. A control at 100,40 of size 80 by 20 gives "140,50;".
    wxRect r = w ? w->GetScreenRect() : wxRect();
    line += std::to_string(r.x + r.width / 2) + "," + std::to_string(r.y + r.height / 2) + ";";
  }
  uiEventLog("%s", line.c_str());
}

// Switches the dialog between input and run: the run button and Stop trade places, and the
// controls that set the range are off while busy is set. busy also makes OnClose stop instead of
// close, and OnRun ignore a second press.
void CDuplicateAcrossPagesDialog::SetRunning(bool running) {
  busy = running;
  run_->Show(!running);
  stop_->Show(running);
  stop_->Enable(running);
  close_->Enable(!running);
  // The constructor disabled the box for delete mode, and enabling it here would undo that.
  if (!deleteMode_) deleteExisting_->Enable(!running);
  for (int id : {1485, 1564, 1573, 1574, 1153, 4127})
    if (wxWindow* w = FindWindow(id)) w->Enable(!running);
  // Comes after the loop above, which enables the range controls alike whichever range choice is
  // set.
  if (!running) ReapplyRangeChoice();
  Layout();
}

// During a run this only asks for a stop: Run is still on the stack and goes on using the dialog's
// controls, so the modal loop must not end under it. When idle, it keeps the window position and
// ends the dialog as cancelled.
void CDuplicateAcrossPagesDialog::OnClose() {
  if (busy) {
    cancelled = true;
    return;
  }
  wxRect r = GetRect();
  saveWindowPosition("CDuplicateAcrossPagesDialog", r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
  EndModal(wxID_CANCEL);
}

void CDuplicateAcrossPagesDialog::OnRun() {
  if (busy) return;
  // Asked before a plain clone and, as the box is unchecked there, before a delete run; a clone
  // that deletes the existing objects starts without it.
  if (!deleteExisting_->GetValue() &&
      uiMessageBox(this, getCorvanString(110), getCorvanString(2002), UI_MB_OKCANCEL | UI_MB_ICONQUESTION) != UI_IDOK)
    return;
  // A stop in an earlier run leaves this set, and the page loop would then end before its first
  // page.
  cancelled = false;
  SetRunning(true);
  bool ended;
  {
    wxBusyCursor wait;
    ended = Run();
  }
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviDoc* doc = frame ? frame->GetActiveDocument() : nullptr;
  SetRunning(false);
  // False, as after a refused range or an engine error, skips the closing below, so the user can
  // try again. A stopped run returns true and closes the dialog like a complete one.
  if (!ended) return;
  wxRect r = GetRect();
  saveWindowPosition("CDuplicateAcrossPagesDialog", r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
  EndModal(wxID_OK);
  if (view_) {
    view_->ReleaseObjectSelection();
    view_->InvalidateAll();
  }
  if (doc && frame) frame->UpdateFrameTitle();
}

// Compares the crop box and rotation of the range's pages with the source page's and asks whether
// to go on when some differ. A page that cannot be opened is passed over, and a source page that
// cannot be opened counts as agreement, which leaves such errors to the run.
bool CDuplicateAcrossPagesDialog::SizesAgreed(IPDoc* doc, int source, int first, int last, int restriction) {
  IPPage* from = ipDocGetPage(doc, source);
  if (!from) return true;
  KVORect box;
  ipPageGetCropBox(from, &box);
  const int32_t turn = ipPageGetRotate(from);
  ipPageRelease(from);
  std::vector<int> differ;
  // Three differing pages are as many as the messages name, so the scan of a long range ends
  // there.
  for (int p = first; p <= last && differ.size() < 3; p++) {
    // Restriction 0 keeps every page, 1 the even ones and any other value the odd ones, by the
    // number counted from 1: of pages 1 to 6, restriction 1 keeps 2, 4 and 6.
    if (!keeps(p, restriction)) continue;
    IPPage* page = ipDocGetPage(doc, p - 1);
    if (!page) continue;
    KVORect other;
    ipPageGetCropBox(page, &other);
    bool same = other.left == box.left && other.right == box.right && other.top == box.top && other.bottom == box.bottom &&
                ipPageGetRotate(page) == turn;
    ipPageRelease(page);
    if (!same) differ.push_back(p);
  }
  // A page that failed to open may have left an error behind, which must not show up later as the
  // run's own.
  kvoClearError();
  if (differ.empty()) return true;
  // There is one text for each number of differing pages, one to three: two pages give 531 for a
  // clone and 534 for a delete.
  const int id = (deleteMode_ ? 533 : 530) + static_cast<int>(differ.size()) - 1;
  std::vector<std::string> numbers;
  for (int p : differ) numbers.push_back(std::to_string(p));
  std::string text = getCorvanString(id);
  for (const std::string& n : numbers) {
    // Each number takes the first placeholder still left, so the pages appear in ascending order;
    // a number without a placeholder is dropped.
    size_t at = text.find("%d");
    if (at != std::string::npos) text.replace(at, 2, n);
  }
  return uiMessageBox(this, text, getCorvanString(2002), UI_MB_YESNO | UI_MB_ICONQUESTION) == UI_IDYES;
}

// Up to the opening of the undo step, each exit after the rectangles are fetched frees them
// itself. From there on, every way out of the page loop leads through the common clean-up at the
// end, so a new failure inside the loop must set failed and break, not return.
bool CDuplicateAcrossPagesDialog::Run() {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviDoc* document = frame ? frame->GetActiveDocument() : nullptr;
  IPSelect* select = view_ ? view_->GetSelectContext() : nullptr;
  IPDoc* doc = document ? document->GetPDDoc() : nullptr;
  if (!select || !doc) return false;
  CorvanPreferences* prefs = getCorvanPreferences();
  // Zero or less would break the remainder by batch in the page loop, so 150 takes its place.
  const int batch = prefs->numBatchPages > 0 ? prefs->numBatchPages : 150;
  const int source = ipSelectGetPage(select) >= 0 ? ipSelectGetPage(select) : currentPage_;
  int first = 0, last = 0, restriction = 0;
  if (!GetRange(&first, &last, &restriction)) return false;
  if (!SizesAgreed(doc, source, first, last, restriction)) return false;

  // What is deleted on each page: where the selected objects are on the source page.
  int32_t rectCount = 0;
  KVORect* rects = ipSelectGetRefreshRectArray(select, source, &rectCount);
  if (!rects || rectCount <= 0) {
    free(rects);
    kvoClearError();
    return false;
  }
  rectCount = kvoRectSimplify(rects, rectCount);
  const bool clone = !deleteMode_;
  const bool deleteFirst = deleteMode_ || deleteExisting_->GetValue();
  const int count = static_cast<int>(getPages(first, last, restriction).size());
  bool undoable = true;
  std::string batchName, copyFile;
  bool fields = false;
  if (clone) {
    // The engine's copy of the selection; a file of it too when the document is to be read
    // back from batch saves (which end the engine's copy).
    if (ipSelectCopy(select, source, nullptr, 0)) {
      AlertMessage(getCorvanString(2382), false, true);
      kvoClearError();
      free(rects);
      return false;
    }
    fields = ipSelectHasGalleys(select, 0) != 0;
    // With a batch of 150, a clone onto 150 pages is still one undo step and one onto 151 is a
    // batch run. A delete run does not come through here and stays undoable whatever its length.
    if (count > batch) {
      undoable = false;
      // The batch file's name is made from the document's path, so a document without one cannot
      // be run in batches and the dialog ends.
      if (document->GetPathName().empty()) {
        uiMessageBox(this, getCorvanString(131), getCorvanString(2002), UI_MB_OK | UI_MB_ICONERROR);
        free(rects);
        EndModal(wxID_CANCEL);
        return false;
      }
      batchName = taviBatchSaveName(document->GetPathName());
      char made[KVO_PATH_SIZE];
      if (batchName.empty() || kvoTmpNameExt(made, sizeof made, ".pdf") ||
          ipSelectWriteClipboardFile(select, source, made, 0)) {
        AlertMessage(getCorvanString(2382), false, true);
        kvoClearError();
        free(rects);
        return false;
      }
      copyFile = made;
      if (uiMessageBox(this, getCorvanString(2480), getCorvanString(2002), UI_MB_OKCANCEL | UI_MB_ICONQUESTION) != UI_IDOK) {
        unlink(copyFile.c_str());
        free(rects);
        return false;
      }
    }
  }
  bool stepOpen = false;
  // A batch run cannot be undone: nothing is recorded for it.
  if (!undoable) ipSelectUndoSuspend(select, 1);
  if (undoable) {
    std::u16string name = label(deleteMode_ ? 371 : 372);
    // A step that fails to open does not stop the run; stepOpen then keeps the end call below from
    // closing a step that never began.
    stepOpen = ipSelectUndoBeginICharPage(select, reinterpret_cast<const ichar*>(name.c_str()), view_->GetMouseMode()) == 0;
  }
  uiEventLog("across-pages-run mode=%s first=%d last=%d restriction=%d pages=%d batch=%s", clone ? "clone" : "delete", first,
             last, restriction, count, batchName.c_str());
  gauge_->SetRange(count > 0 ? count : 1);
  gauge_->SetValue(0);
  const std::string deleteLabel = getCorvanString(365);
  // engineCopy tells whether the paste can use the engine's copy or must read copyFile. For an
  // unrestricted range from page 1 in batches of 150, pages 1 to 150 use the copy, page 151 reads
  // the file, and the copy taken from that page serves up to page 300.
  bool failed = false, engineCopy = true;
  int done = 0;
  for (int p = first; p <= last && !cancelled && !failed; p++) {
    if (!keeps(p, restriction)) continue;
    const int index = p - 1;
    // The test comes before a page is begun, so a save waits until a page beyond the batch is due:
    // 310 pages in batches of 150 are saved after 150 and 300, and the last 10 stay in the open
    // document, marked as modified.
    if (!batchName.empty() && done > 0 && done % batch == 0) {
      // A batch done: the document goes to the batch file and is read back from it.
      std::string saving = getCorvanString(509);
      if (frame) frame->SetStatusText(saving);
      ShowProgress(saving);
      // The preference is off only while DoSave runs and is put back before the result is looked
      // at, so a failed save does not leave it off.
      const int overset = prefs->checkForOverset;
      prefs->checkForOverset = 0;
      bool ok = document->DoSave(batchName.c_str());
      prefs->checkForOverset = overset;
      uiEventLog("across-pages-batch-saved %s ok=%d pages=%d", batchName.c_str(), ok ? 1 : 0, done);
      if (!ok || !document->GetPDDoc()) {
        AlertMessage(getCorvanString(2382), false, true);
        kvoClearError();
        failed = true;
        break;
      }
      // The document was read back, so the pointers from before the save must not be used again;
      // undo is then suspended on the selection context fetched here.
      doc = document->GetPDDoc();
      select = view_->GetSelectContext();
      if (!select) {
        failed = true;
        break;
      }
      ipSelectUndoSuspend(select, 1);
      // The next paste reads the copy's file (the paste keeps a copy of it with the document).
      engineCopy = false;
    }
    // Counted before the work, so a page that fails is included, and the document is marked as
    // modified at the end even if only that page was begun.
    done++;
    uiEventLog("across-pages-progress page=%d", p);
    if (ShowProgress(strFormat(getCorvanString(clone ? 91 : 92), {std::to_string(p)}))) break;
    gauge_->SetValue(done);
    IPPage* page = ipDocGetPage(doc, index);
    // The error code can be 0 although no page came back; the fallback keeps that from passing as
    // success.
    int rc = page ? ipPageParse(page) : (kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT);
    if (!rc && deleteFirst) {
      // The objects lying where the selected ones are: selected there, then deleted.
      ipSelectClear(select);
      rc = ipSelectRects(index, select, rects, rectCount);
      // Finding nothing under the rectangles is no error: the page is left as it is or, in a
      // clone, goes on to the paste.
      if (!rc && ipSelectGetCount(select) > 0) rc = ipSelectDelete(select, index, deleteLabel.c_str(), nullptr);
    }
    if (!rc && clone) {
      KVORect crop, pasted{}, placed{};
      ipPageGetCropBox(page, &crop);
      int placement = 2;  // where the source has it, from the crop box's corner
      rc = ipSelectPaste(select, index, engineCopy ? nullptr : copyFile.c_str(), &crop, &pasted, getDefaultGState(),
                         &placement, &placed);
      if (rc == 70) rc = 0;  // off the crop box of a page of another size: pasted all the same
      // After a file paste the engine's copy comes from what was pasted.
      if (!rc && !engineCopy) engineCopy = ipSelectCopy(select, index, nullptr, 0) == 0;
      // The field macros are updated on this page alone; a failure there is cleared and does not
      // stop the run.
      if (!rc && fields && kvoFieldMacrosUpdate(doc, nullptr, nullptr, nullptr, index, index)) kvoClearError();
    }
    if (page) {
      if (!rc) ipPageSetModified(page);
      ipPageRelease(page);
    }
    if (rc) {
      uiEventLog("across-pages-failed page=%d code=%d", p, rc);
      AlertMessage(getCorvanString(2382), false, true);
      kvoClearError();
      failed = true;
    }
  }
  if (stepOpen && ipSelectUndoEnd(select)) kvoClearError();
  // select is null when no context came back after a batch save, hence the test here and on the
  // next line.
  if (!undoable && select) ipSelectUndoSuspend(select, 0);
  if (select) ipSelectClear(select);
  free(rects);
  if (!copyFile.empty()) unlink(copyFile.c_str());
  uiEventLog("across-pages-done pages=%d cancelled=%d failed=%d", done, cancelled ? 1 : 0, failed ? 1 : 0);
  if (done > 0) document->SetModifiedFlag(true);
  if (frame) frame->SetStatusText("");
  return !failed;
}
