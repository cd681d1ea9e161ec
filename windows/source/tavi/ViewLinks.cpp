// The view's link, box and article operations: the box items under the pointer, made, edited
// and deleted; article beads; the pages' link hit windows and the link status text. Members
// of CCorvanTaviView (CorvanTaviView.h).
#include "ipd/ipannot.h"
#include "runway2/kvoPage.h"
#include "windows/source/tavi/CorvanTaviView.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "global/kvoQuad.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipthread.h"
#include "platform/ui/ui.h"
#include "runway2/kvoAnnotItem.h"
#include "runway2/kvoDoc.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/ArticleDialogs.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/strTable.h"

namespace {
// The page under a scroll-area point and the point in that page's user space (unrotated), as
// a rectangle of no size; -1 without a page.
int userPointAt(CCorvanTaviView* view, IPDoc* doc, const wxPoint& at, KVORect* out) {
  int page = view->GetPageAtPoint(at);
  KVOPoint pt;
  if (!doc || page < 0 || view->DocPointToPDFOnPage(page, at, &pt) < 0) return -1;
  *out = KVORect{pt.y, pt.x, pt.y, pt.x};
  // The point is still turned the way the page is shown, while links, boxes and beads keep their
  // areas unturned. It has to go back through the page's quad space before it is compared with any
  // of them.
  QuadSpace qs;
  ipDocGetPageQuadSpace(doc, page, &qs);
  kvoRectUnrotate(&qs, out);
  kvoRectNormalise(out);
  return page;
}
}  // namespace

// Hit tests the page under the pointer, which need not be the current page. The first item in list
// order that fits is returned, unlike GetBeadAtPoint, which searches from the end of its list. The
// result is null over empty space or off the pages.
KVOAnnotItem* CCorvanTaviView::GetBoxItemAtPoint(const wxPoint& doc, int mode, wxRect* out) {
  KVODoc* kvo = RectDocument();
  if (!kvo || currentPage_ < 0) return nullptr;
  KVORect at{};
  int page = userPointAt(this, Doc(), doc, &at);
  if (page < 0) return nullptr;
  // A null kind lets items of any kind through the test below; snapshot mode asks with -1 because
  // it is handled like a caller that names no tool.
  const char* wanted = mode == kModeLink ? KVO_ANNOT_LINK : boxKindOfMode(mode == kModeSnapshot ? -1 : mode);
  for (KVOAnnotItem* item = kvoDocBuildAnnotItems(kvo); item; item = kvoAnnotItemNext(item)) {
    const char* kind = nullptr;
    KVORect runway{}, r{};
    KVORange range{};
    kvoAnnotGetInfo(item, &kind, &runway, &range, nullptr);
    // An item carries a range of pages and shows its box on each of them, so the range is tested
    // and not a single page number.
    if ((wanted && (!kind || strcmp(kind, wanted))) || !kvoRangeContains(page, RectPageCount(), &range)) continue;
    // The item's rectangle comes with its coordinates in another order than KVORect has here.
    // After the swap it is normalised, because the comparison below relies on left <= right and
    // bottom <= top.
    kvoRectSwapCopy(&r, &runway);
    kvoRectNormalise(&r);
    if (at.left < r.left || at.left > r.right || at.top < r.bottom || at.top > r.top) continue;
    CorvanEdges e;
    // The item counts as found even when its area cannot be converted; *out is then left as the
    // caller had it.
    if (out && RectUserToDoc(page, r, &e)) {
      // A wxRect made from two corner points includes both of them, hence the minus one: edges 10
      // and 30 give 29 - 10 + 1 = 20 pixels.
      e.Order();
      *out = wxRect(wxPoint(e.left, e.top), wxPoint(e.right - 1, e.bottom - 1));
    }
    return item;
  }
  kvoClearError();
  return nullptr;
}

void CCorvanTaviView::SetBoxCorners(const wxPoint& start, const wxPoint& end, CCorvanRect* rect) {
  rect->SetTopLeft(start.x, start.y);
  rect->SetBottomRight(end.x, end.y);
}

// A scratch rectangle makes the item, then the view's own boxRect_ takes the same corners and is
// attached to the result, so the new box is at once the one being edited. Null means failure, with
// the error left pending for the caller.
KVOAnnotItem* CCorvanTaviView::CreateBoxItem(int mode, const KVORange* range, const wxPoint& start, const wxPoint& end,
                                             int flag) {
  // BoxButtonUp reads kvoErrorCode() when no item comes back. An older error left standing here
  // would be reported as the reason.
  kvoClearError();
  CAnnotRect scratch;
  scratch.SetView(this);
  SetBoxCorners(start, end, &scratch);
  scratch.MarkChanged();
  // A range may have several parts; the rectangle is measured on the first page of the first part.
  if (range) scratch.SetPageIndex(kvoRangePartFirst(range, 0));
  SetBoxCorners(start, end, &boxRect_);
  auto* item = static_cast<KVOAnnotItem*>(scratch.Finish(mode, flag, range));
  if (!item) return nullptr;
  boxRect_.SetPage(item);
  KVORect r{};
  const KVORange* pages = nullptr;
  boxRect_.GetPDFRect(&r, &pages, nullptr);
  const char* kind = nullptr;
  kvoAnnotGetInfo(item, &kind, nullptr, nullptr, nullptr);
  uiEventLog("box %d %s %.1f,%.1f,%.1f,%.1f", kvoAnnotItemGetPage(item) + 1, kind ? kind : "", r.left, r.bottom,
             r.right, r.top);
  return item;
}

// Makes a link on pages first to last, counted from zero and both included, optionally in place of
// an existing one. Mode 0 makes nothing: it lets go of the dragged box and repaints.
KVOAnnotItem* CCorvanTaviView::MakeEditedLink(KVOAnnotItem* replaced, int mode, int linkKind, int first, int last,
                                              const wxPoint& start, const wxPoint& end) {
  boxRect_.Detach();
  boxRect_.Reset();
  if (mode == 0) {
    Refresh();
    return nullptr;
  }
  kvoClearError();
  // The range is checked before the replaced link is touched, so a bad range leaves that link
  // alone. In a document of 10 pages last may be 9 at most; 10 is refused.
  if (!Doc() || first < 0 || last < first || last >= GetPageCount()) {
    KVO_SET_ERROR(KVO_ERR_MISSING_ARGS, "Please enter a valid page range");
    return nullptr;
  }
  if (replaced) {
    // The page number is read first because DeleteBoxItem frees the item.
    int page = kvoAnnotItemGetPage(replaced);
    DeleteBoxItem(replaced);
    RefreshPageLinks(page);
  }
  KVORange range{};
  if (kvoRangeAdd(&range, first, last)) return nullptr;
  KVOAnnotItem* item = CreateBoxItem(mode, &range, start, end, linkKind);
  if (!item) return nullptr;
  RefreshPageLinks(first);
  PageEdited("link-made", first);
  return item;
}

void CCorvanTaviView::DeleteBoxItem(KVOAnnotItem* item) {
  // Its annotation leaves the page, the item the application's and the document's lists (the
  // document's frees it).
  if (!item) return;
  // The annotation and its page are reached through the item, so this comes before the item is
  // taken off the lists.
  IPDict* annot = kvoAnnotGetIPAnnot(item);
  IPPage* page = annot && Doc() ? ipDocGetPage(Doc(), kvoAnnotItemGetPage(item)) : nullptr;
  if (page) {
    int32_t at = ipPageFindAnnotIndex(page, annot);
    // Deletion goes by position in the page's annotation list, so the position is looked up right
    // before it; a negative one means the annotation is not on that page.
    if (at >= 0) ipPageDeleteAnnot(page, at, 0);
    ipPageRelease(page);
  }
  if (auto* app = dynamic_cast<CCorvanTaviApp*>(wxTheApp))
    app->SetAnnotItems(kvoAnnotItemsRemove(app->GetAnnotItems(), item));
  // This goes last because it frees the item; the application's list must have let go of it by
  // then.
  if (KVODoc* kd = RectDocument()) kvoDocDeleteAnnotItem(kd, item);
  kvoClearError();
}

int CCorvanTaviView::RectLinkViewKind() { return frame_ ? frame_->GetLinkViewKind() : 1; }

// Returns the bead's dictionary, or null when the point is off the pages or on no bead. With a
// result, *out gets the bead's area in scroll-area pixels if it can be converted.
IPDict* CCorvanTaviView::GetBeadAtPoint(const wxPoint& doc, wxRect* out) {
  IPDoc* d = Doc();
  if (!d || currentPage_ < 0) return nullptr;
  KVORect at{};
  int page = userPointAt(this, d, doc, &at);
  if (page < 0) return nullptr;
  // The topmost bead: the last one met that holds the point.
  std::vector<TaviBead> beads = pageBeads(d, page);
  for (auto it = beads.rbegin(); it != beads.rend(); ++it) {
    const KVORect& r = it->rect;
    if (at.left < r.left || at.left > r.right || at.top < r.bottom || at.top > r.top) continue;
    // A TaviBead holds indices for its thread and its place in it, so the dictionary is fetched
    // just for a bead that was hit. If that gives nothing, the search goes on with the bead below.
    IPDict* bead = ipThreadGetBead(ipDocGetThread(d, it->thread), it->bead);
    kvoClearError();
    if (!bead) continue;
    CorvanEdges e;
    if (out && RectUserToDoc(page, r, &e)) {
      e.Order();
      *out = wxRect(wxPoint(e.left, e.top), wxPoint(e.right - 1, e.bottom - 1));
    }
    return bead;
  }
  return nullptr;
}

// Returns 0 when a bead was made or the drag did not amount to one, otherwise an error code.
// Failure without a pending code becomes 31, which ArticleButtonUp passes over without an alert.
int CCorvanTaviView::FinishArticleBead(const wxPoint& start, const wxPoint& end) {
  if (!articleRect_.IsComplete(true)) {
    articleRect_.EraseDragRect();
    articleRect_.Reset();
    return 0;
  }
  kvoClearError();
  SetBoxCorners(start, end, &articleRect_);
  if (articleRect_.FinishOnPage(kModeArticle, currentPage_)) return 0;
  return kvoErrorCode() ? kvoErrorCode() : 31;
}

// Ends the continuing of a thread begun with the "+" of a bead. False tells the caller that there
// was nothing to end: another tool, no attached bead, or no thread being continued.
bool CCorvanTaviView::EndThreadMode() {
  if (mouseMode_ != kModeArticle || !articleRect_.IsValid() || !articleRect_.IsContinuing()) return false;
  articleRect_.Invalidate();
  articleRect_.SetBead(nullptr);
  SetCursorForMode(kModeArticle);
  uiEventLog("bead-thread-end");
  return true;
}

void CCorvanTaviView::EditArticleProperties() {
  if (!articleRect_.IsValid()) return;
  // Taken before the dialog runs, so that the cursor is set according to the state the user
  // started from.
  bool continuing = articleRect_.IsContinuing();
  int rc = articleRect_.EditProperties();
  if (rc == 0) {
    if (continuing) SetCursorForMode(kModeArticle);
    if (doc_) doc_->SetModifiedFlag(true);
    uiEventLog("article-properties");
    // The thread's title shows on its beads: those are drawn again.
    int thread = ipDocGetThreadIndex(Doc(), articleRect_.GetThread());
    // The index lookup may leave an error behind. A negative index means the thread's beads cannot
    // be picked out, and the whole view is repainted instead.
    kvoClearError();
    if (thread >= 0) DrawThreadBeads(thread);
    else Refresh();
  } else if (rc != 31) {
    // The pending error is reported here and cleared below; the other way round there would be
    // nothing left to report. Code 31 stays silent.
    AlertLastError();
  }
  kvoClearError();
}

void CCorvanTaviView::DeleteArticleBead() {
  if (!articleRect_.IsValid() || !CheckPermission(TAVI_PERM_MODIFY)) return;
  int rc = articleRect_.DeleteWithDialog();
  if (rc == 0) {
    if (doc_) doc_->SetModifiedFlag(true);
    uiEventLog("article-delete threads=%d", Doc() ? ipDocGetThreadCount(Doc()) : 0);
  } else if (rc != 31) {
    AlertStringId(423, false, true);
  }
  kvoClearError();
  Refresh();
}

// Writes thread, bead and page counted from one, then the rectangle: the first bead of the first
// thread, lying on the third page, starts "bead 1 1 3".
void CCorvanTaviView::LogBead(IPDict* bead) {
  IPDoc* d = Doc();
  IPDict* thread = bead ? ipBeadGetThread(bead) : nullptr;
  if (!d || !thread) return;
  KVORect r{};
  ipAnnotGetRect(bead, &r);
  uiEventLog("bead %d %d %d %.1f,%.1f,%.1f,%.1f", ipDocGetThreadIndex(d, thread) + 1, ipBeadGetIndex(bead) + 1,
             ipBeadGetPageIndex(d, bead) + 1, r.left, r.bottom, r.right, r.top);
  kvoClearError();
}

// The attached bead's own handles are tried before the beads under the pointer, so a "+" or a
// corner that overlaps another bead still works on the attached one. Then comes a bead to move,
// and last a new one.
void CCorvanTaviView::ArticleButtonDown(const wxPoint& p) {
  if (articleRect_.IsValid()) {
    if (articleRect_.IsOnPlus(p.x, p.y)) {
      // The "+" of the attached bead: the next drag continues its thread.
      articleRect_.SetContinuing(1);
      uiEventLog("bead-continue");
      return;
    }
    if (articleRect_.HitCorner(p.x, p.y)) {
      articleRect_.BeginResize(p.x, p.y);
      return;
    }
  }
  if (IPDict* bead = GetBeadAtPoint(p, nullptr)) {
    // While continuing only the thread's own beads are taken.
    if (articleRect_.IsContinuing() && !articleRect_.IsInThread(bead)) return;
    // SetBead may refuse the bead; then no move begins, and the press does not start a new bead
    // over it either.
    if (articleRect_.SetBead(bead)) articleRect_.BeginMoveBead();
    return;
  }
  articleRect_.BeginNewBead(p.x, p.y);
  articleRect_.SetPageIndex(GetPageAtPoint(p));
}

void CCorvanTaviView::DragArticleRect(const wxPoint& client) {
  // Scrolling comes first: it changes which scroll-area point lies under the same client point,
  // and the rectangle has to follow the new one.
  EdgeScrollDuringDrag(client, &articleRect_);
  DragRect(&articleRect_, ClientToDocPoint(client));
}

void CCorvanTaviView::ArticleButtonUp(const wxPoint& at) {
  // 31 stands until something is carried out, so a release after a press that began no drag
  // neither marks the document modified nor alerts.
  int result = 31;
  if (articleRect_.IsCreating()) {
    articleRect_.TrackTo(at.x, at.y);
    CorvanEdges r = articleRect_.GetRect();
    // A drag may run in any direction. One from (300,200) to (100,50) is ordered to left 100, top
    // 50, right 300, bottom 200 before it is passed on as start and end.
    r.Order();
    articleRect_.EraseDragRect();
    if (!CheckPermission(TAVI_PERM_MODIFY)) {
      articleRect_.Reset();
    } else {
      result = FinishArticleBead(wxPoint(r.left, r.top), wxPoint(r.right, r.bottom));
      if (result == 0 && articleRect_.IsValid()) LogBead(articleRect_.GetBead());
    }
  } else if (articleRect_.IsResizing()) {
    result = articleRect_.EndTrack();
  } else if (articleRect_.IsMoving()) {
    result = articleRect_.ApplyTrack();
  }
  if (result == 0 && articleRect_.IsValid()) {
    if (doc_) doc_->SetModifiedFlag(true);
  } else if (result != 31 && result != 0) {
    AlertStringId(423, false, true);
  }
  kvoClearError();
  ClearDragMarks();
}

void CCorvanTaviView::BoxDoubleClick(const wxPoint& p) {
  KVOAnnotItem* item = GetBoxItemAtPoint(p, -1, nullptr);
  if (!item || !CheckPermission(TAVI_PERM_MODIFY)) return;
  // The box attached before is dropped when the double click lands on another one.
  if (item != boxRect_.GetItem()) boxRect_.Invalidate();
  boxRect_.SetPage(item);
  // Links and areas wait for their editors; the other boxes choose their pages.
  if (mouseMode_ == kModeLink || mouseMode_ == kModeInfoBox) return;
  std::string range;
  // Copies are edited, so the item keeps its flags until its new range has been accepted. The
  // three steps (ask, alter the range, write the item) each run just when the one before gave 0.
  int flags = item->flags, ignore = 0;
  int rc = boxRect_.EditPageRange(&range, &flags, &ignore);
  if (rc == 0) {
    rc = kvoAnnotItemAlter(item, range.c_str(), nullptr);
    if (rc == 0) {
      item->flags = flags;
      rc = kvoDocWriteAnnotItem(RectDocument(), item);
    }
  }
  if (rc == 0) {
    uiEventLog("box-range %s", range.c_str());
    if (doc_) doc_->SetModifiedFlag(true);
    Refresh();
  } else if (rc != 31) {
    const char* kind = nullptr;
    kvoAnnotGetInfo(item, &kind, nullptr, nullptr, nullptr);
    // The pending error says more than the return code and is preferred. The code also picks the
    // explanation: code 5 takes string 5 + 2087 = 2092.
    int code = kvoErrorCode() ? kvoErrorCode() : rc;
    std::string text = strFormat(getCorvanString(kind && !strcmp(kind, KVO_ANNOT_IMAGE_BOX) ? 48 : 49),
                                 {std::to_string(code), getCorvanString(code + 2087), kvoErrorMessage() ? kvoErrorMessage() : ""});
    uiMessageBox(frame_, text, getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
  }
  kvoClearError();
}

void CCorvanTaviView::BoxButtonDown(const wxPoint& p) {
  StartAutoScroll(false);
  // The corners of the attached box come first, so it can be resized even where another box lies
  // under the corner.
  if (boxRect_.GetItem() && boxRect_.HitCorner(p.x, p.y)) {
    boxRect_.BeginResize(p.x, p.y);
    return;
  }
  wxRect area;
  KVOAnnotItem* item = GetBoxItemAtPoint(p, -1, &area);
  // On empty space the item is null: the old box is let go, SetPage(nullptr) leaves none attached,
  // and the drag starts a new one.
  if (item != boxRect_.GetItem()) boxRect_.Invalidate();
  boxRect_.SetPage(item);
  if (!item) {
    boxRect_.BeginCreate(p.x, p.y);
    boxRect_.SetPageIndex(GetPageAtPoint(p));
    return;
  }
  boxRect_.DrawFrame(true, false, true);
  // Tested a second time because the box may have been attached just now: one press can both pick
  // a box and take hold of its corner.
  if (boxRect_.HitCorner(p.x, p.y)) boxRect_.BeginResize(p.x, p.y);
  else boxRect_.BeginMove();
}

void CCorvanTaviView::DragBoxRect(const wxPoint& p) { DragRect(&boxRect_, p); }

void CCorvanTaviView::BoxButtonUp(const wxPoint& at) {
  // The link and snapshot branches leave this at 31, so the end of this method neither marks the
  // document nor alerts for them.
  int result = 31;
  if (boxRect_.IsCreating()) {
    boxRect_.TrackTo(at.x, at.y);
    CorvanEdges r = boxRect_.GetRect();
    r.Order();
    // A drag must have width and height: from (50,50) to (50,90) the left and right edges are
    // equal, and nothing is made.
    bool area = !r.Unset() && r.left != r.right && r.top != r.bottom;
    // A drag that began off the pages has no page of its own and falls back to the current one.
    int page = boxRect_.GetPage() >= 0 ? boxRect_.GetPage() : currentPage_;
    boxRect_.EraseDragRect();
    if (area && mouseMode_ == kModeLink && CheckPermission(TAVI_PERM_MODIFY) && frame_) {
      // The link is made by the link editor, from the dragged rectangle.
      showLinkEditor(nullptr, wxPoint(r.left, r.top), wxPoint(r.right, r.bottom));
    } else if (!area || mouseMode_ == kModeLink || !CheckPermission(TAVI_PERM_MODIFY)) {
      // A click that never left the dead zone makes nothing.
      boxRect_.Detach();
      boxRect_.Reset();
    } else if (mouseMode_ == kModeSnapshot) {
      FinishSnapshot(wxPoint(r.left, r.top), wxPoint(r.right, r.bottom));
      if (RevertToObjectSetting() > 0) SetMouseMode(kModeObject, true);
    } else {
      KVORange range{};
      if (page >= 0 && !kvoRangeAdd(&range, page, page)) {
        KVOAnnotItem* item = CreateBoxItem(mouseMode_, &range, wxPoint(r.left, r.top), wxPoint(r.right, r.bottom), 1);
        result = item ? 0 : kvoErrorCode();
        // A new area box asks for its attributes at once.
        if (item && mouseMode_ == kModeInfoBox && frame_) frame_->ShowAreaAttributes(item);
      }
    }
  } else if (boxRect_.IsResizing()) {
    result = boxRect_.EndTrack();
  } else if (boxRect_.IsMoving()) {
    result = boxRect_.ApplyTrack();
    if (result == 0) uiEventLog("box-moved %d", boxRect_.GetPage() + 1);
  }
  // A finished snapshot may already have switched to the object tool above, which lets this test
  // pass; result is still 31 then, so neither branch runs.
  if (mouseMode_ != kModeSnapshot) {
    if (result == 0) {
      if (doc_) doc_->SetModifiedFlag(true);
    } else if (result != 31) {
      AlertStringId(2373, false, true);
    }
  }
  kvoClearError();
  ClearDragMarks();
}

// Brings the hit windows and box items in line with the pages in view: those of other pages are
// dropped, and pages lacking either are read. Pages that have both are not read again. Without a
// document everything goes.
void CCorvanTaviView::UpdateHitWindows(const std::vector<int>& pages) {
  IPDoc* doc = Doc();
  for (auto it = hitWindows_.begin(); it != hitWindows_.end();) {
    if (!doc || std::find(pages.begin(), pages.end(), it->first) == pages.end()) {
      // The captured window is remembered by page and index, so the page is forgotten before its
      // list is erased.
      if (capturedHitPage_ == it->first) capturedHitPage_ = -1;
      it = hitWindows_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = boxItems_.begin(); it != boxItems_.end();) {
    if (!doc || std::find(pages.begin(), pages.end(), it->first) == pages.end()) it = boxItems_.erase(it);
    else ++it;
  }
  if (!doc) return;
  for (int page : pages)
    if (!hitWindows_.count(page) || !boxItems_.count(page)) CreateHitWindows(page);
}

void CCorvanTaviView::CreateHitWindows(int page) {
  // One hit window over each link of a page in view (its area kept in page space, its window
  // placed at the layout of the moment), and the page's boxes.
  IPDoc* doc = Doc();
  if (!doc || page < 0 || page >= doc_->GetPageCount()) return;
  // The page's list is replaced below, and an index into the old one could point at a different
  // link.
  if (capturedHitPage_ == page) capturedHitPage_ = -1;
  std::vector<CCorvanHitWnd>& windows = hitWindows_[page] = pageHitWindows(doc, page);
  for (CCorvanHitWnd& w : windows) {
    w.SetDocument(doc_);
    CorvanEdges e;
    // A window that cannot be placed yet stays in the list uncreated; MoveHitWindows tries it
    // again.
    if (HitWindowPlace(w, &e)) w.CreateOverView(this, e.left, e.top, e.right - e.left, e.bottom - e.top);
  }
  boxItems_[page] = pageBoxItems(doc, page);
}

// Gives the client rectangle where a link's window belongs under the present scroll position and
// zoom. False means it has no place, and *out is then untouched.
bool CCorvanTaviView::HitWindowPlace(const CCorvanHitWnd& window, CorvanEdges* out) {
  IPDoc* doc = Doc();
  if (!doc || window.page < 0 || window.page >= ipDocGetPageCount(doc)) return false;
  // The link's area turned as the page is shown, then in scroll-area and client pixels.
  KVORect r = window.GetLinkRect();
  QuadSpace qs;
  ipDocGetPageQuadSpace(doc, window.page, &qs);
  kvoRectRotate(&qs, &r);
  // The width of -1 is a marker: if PDFRectToDocOnPage does not fill the area in, the test below
  // sees it.
  wxRect area(0, 0, -1, -1);
  PDFRectToDocOnPage(window.page, r, &area);
  if (area.width < 0) return false;
  wxRect client = DocToClientRect(area);
  *out = CorvanEdges{client.x, client.y, client.x + client.width, client.y + client.height};
  out->Order();
  return true;
}

void CCorvanTaviView::MoveHitWindows() {
  for (auto& [page, windows] : hitWindows_)
    for (CCorvanHitWnd& w : windows) {
      CorvanEdges e;
      if (!HitWindowPlace(w, &e)) continue;
      if (w.IsCreated()) w.MoveWindow(e);
      else w.CreateOverView(this, e.left, e.top, e.right - e.left, e.bottom - e.top);
    }
  // The layout the windows were placed for is noted, so that HitWindowAtClient can tell when they
  // need moving again.
  hitWindowsMove_ = false;
  hitPlacedScroll_ = GetScrollPositionLogical();
  hitPlacedSize_ = GetClientSize();
  hitPlacedZoom_ = zoom_;
}

// Drops the hit windows of one page, or of all pages for -1, and returns how many links went with
// them.
int CCorvanTaviView::DestroyHitWindows(int page) {
  int count = 0;
  for (auto it = hitWindows_.begin(); it != hitWindows_.end();) {
    if (page == -1 || it->first == page) {
      count += static_cast<int>(it->second.size());
      // Releasing clears the pressed state through the window itself, so it must happen while the
      // list still exists.
      if (capturedHitPage_ == it->first) ReleaseHitWindow();
      it = hitWindows_.erase(it);
    } else {
      ++it;
    }
  }
  hitWindowsMove_ = false;
  return count;
}

void CCorvanTaviView::RefreshPageLinks(int page) {
  IPDoc* doc = Doc();
  if (!doc || page < 0 || page >= doc_->GetPageCount()) return;
  // The page's links are read again (a link was made, moved or deleted) while it is in view.
  DestroyHitWindows(page);
  // Dropped even when the page is out of view; UpdateHitWindows reads a page lacking them once it
  // is shown.
  boxItems_.erase(page);
  if (std::find(visible_.begin(), visible_.end(), page) == visible_.end()) return;
  CreateHitWindows(page);
}

void CCorvanTaviView::RefreshPage(int page) {
  if (!Doc() || page < 0 || page >= doc_->GetPageCount()) return;
  RefreshPageLinks(page);
  InvalidateAll();
}

// Finds the link window under a client point. The pointer leads into the page's list and goes
// stale as soon as that list is rebuilt or erased, so it must not be kept across a refresh.
CCorvanHitWnd* CCorvanTaviView::HitWindowAtClient(const wxPoint& client) {
  if (!Doc() || hitWindows_.empty()) return nullptr;
  // Scrolling, zooming and a new window size move the pages under the windows.
  if (hitWindowsMove_ || hitPlacedScroll_ != GetScrollPositionLogical() || hitPlacedSize_ != GetClientSize() ||
      hitPlacedZoom_ != zoom_)
    MoveHitWindows();
  CCorvanHitWnd* found = nullptr;
  for (auto& [page, windows] : hitWindows_)
    for (CCorvanHitWnd& w : windows) {
      int ox, oy;
      w.ViewToOwn(client.x, client.y, &ox, &oy);
      if (w.ContainsOwn(ox, oy)) found = &w;  // the later one lies above
    }
  return found;
}

// Looks the window up afresh by page and index. If its list has been dropped or is now shorter,
// the answer is null and not a dangling pointer.
CCorvanHitWnd* CCorvanTaviView::CapturedHitWindow() {
  auto it = capturedHitPage_ >= 0 ? hitWindows_.find(capturedHitPage_) : hitWindows_.end();
  if (it == hitWindows_.end() || capturedHitIndex_ >= it->second.size()) return nullptr;
  return &it->second[capturedHitIndex_];
}

void CCorvanTaviView::CaptureHitWindow(CCorvanHitWnd* window) {
  capturedHitPage_ = -1;
  auto it = window ? hitWindows_.find(window->page) : hitWindows_.end();
  if (it == hitWindows_.end()) return;
  // Windows are matched by address, so the argument must be the element in hitWindows_ itself; a
  // copy would not be captured.
  for (size_t i = 0; i < it->second.size(); i++)
    if (&it->second[i] == window) {
      capturedHitPage_ = window->page;
      capturedHitIndex_ = i;
    }
  // Each CaptureMouse() needs its own ReleaseMouse(), so the mouse is not captured again while the
  // view already holds it.
  if (capturedHitPage_ >= 0 && !HasCapture()) CaptureMouse();
}

void CCorvanTaviView::ReleaseHitWindow() {
  // The press is cleared before the page is forgotten, since CapturedHitWindow needs the page to
  // find the window.
  if (CCorvanHitWnd* w = CapturedHitWindow()) w->ClearPress();
  bool held = capturedHitPage_ >= 0;
  capturedHitPage_ = -1;
  if (held && HasCapture()) ReleaseMouse();
}

void CCorvanTaviView::ShowLinkStatus(const wxPoint& client) {
  CCorvanHitWnd* link = HitWindowAtClient(client);
  // Over a link in the hand tool, OnSetCursor sets both text and cursor and answers true; in the
  // other cases the link text is taken down.
  if (link && link->OnSetCursor()) return;
  ShowLinkText(std::string());
}

void CCorvanTaviView::ShowLinkText(const std::string& text) {
  if (!text.empty()) {
    if (frame_) frame_->ShowStatusText(text);
    linkStatusShown_ = true;
  } else if (linkStatusShown_) {
    if (frame_) frame_->ShowStatusText(getCorvanString(57345));
    linkStatusShown_ = false;
  }
}

// ---- a link's hit window: its messages ----

bool CCorvanHitWnd::OnLButtonDown(int, int, int) {
  // Links respond in the hand tool alone; false leaves the press to the view.
  if (!view_ || view_->GetMouseMode() != CCorvanTaviView::kModeHand) return false;
  // The window holds the mouse while the link shows pressed.
  view_->SetFocus();
  view_->CaptureHitWindow(this);
  if (!pressed_) {
    pressed_ = 1;
    view_->Refresh();
  }
  view_->SetCursorForMode(CCorvanTaviView::kModeHand);
  return true;
}

bool CCorvanHitWnd::OnLButtonUp(int, int ox, int oy) {
  if (!view_ || view_->GetMouseMode() != CCorvanTaviView::kModeHand) return false;
  if (pressed_) {
    pressed_ = 0;
    view_->Refresh();
  }
  // The link is carried out only when the button comes up over it (not after leaving it). It
  // may take the view elsewhere, which drops this window: what it needs is copied first.
  bool over = ContainsOwn(ox, oy);
  // From here on the locals are used, not the members: DoLinkAction may destroy this object.
  CCorvanTaviView* view = view_;
  CCorvanTaviDoc* doc = doc_;
  ViewDest destination = dest;
  TaviLinkNode node = link;
  int onPage = page;
  // The mouse is given back before the link is followed, and also when the button came up outside
  // the link.
  view->ReleaseHitWindow();
  view->SetCursorForMode(CCorvanTaviView::kModeHand);
  if (!doc || !over) return true;
  uiEventLog("link page=%d kind=%d", onPage + 1, destination.kind);
  doc->DoLinkAction(&destination, &node, true);
  return true;
}

bool CCorvanHitWnd::OnLButtonDblClk(int, int, int) { return false; }

bool CCorvanHitWnd::OnRButtonDown(int, int, int) { return false; }

bool CCorvanHitWnd::OnMouseMove(int, int ox, int oy) {
  // Dragged out of the window while it holds the mouse: the status bar is idle again. The
  // view's move handling follows in every tool (the pointer's place, the cursor).
  if (view_ && view_->CapturedHitWindow() == this && !ContainsOwn(ox, oy)) view_->ShowLinkText(std::string());
  return false;
}

bool CCorvanHitWnd::OnSetCursor() {
  if (!view_ || view_->GetMouseMode() != CCorvanTaviView::kModeHand) return false;
  // Without a document the status text is made with an empty path.
  view_->ShowLinkText(hitWindowStatusText(*this, doc_ ? doc_->GetPathName() : std::string()));
  // The class cursor: the hand over a link (held: the pressed hand).
  view_->UseCursor(view_->CapturedHitWindow() == this ? 1010 : 1009);
  return true;
}
