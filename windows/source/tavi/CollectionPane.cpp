// The portfolio pane (see CollectionPane.h).
#include "windows/source/tavi/CollectionPane.h"

#include <wx/artprov.h>
#include <wx/dcmemory.h>
#include <wx/dnd.h>
#include <wx/imaglist.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "global/file.h"
#include "global/global.h"
#include "global/kvoError.h"
#include "global/kvoQuad.h"
#include "global/kvoThreads.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdoccollection.h"
#include "ipd/ippage.h"
#include "platform/ui/ui.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/kvoStyle.h"
#include "runway2/runway.h"
#include "windows/source/tavi/CollectionDlg.h"
#include "windows/source/tavi/FilePropsDialog.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/DocPropsDialog.h"
#include "windows/source/tavi/FileDialogs.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/strTable.h"

namespace {

constexpr int kRowSize = 150;         // row bitmap side
constexpr int kThumbSide = 105;       // longer side of a thumbnail
// 22 + 105 = 127, which leaves 23 of the 150 pixels below the tallest picture for its shadow and
// the label.
constexpr int kPictureOffset = 22;    // the picture box inside the row bitmap
constexpr int kToolbarId = 4768;
constexpr int kListId = 3;
// Stands in for the picture's real place when a placeholder is labelled. Its bottom row is 119, so
// the label starts at 119 + 4 = 123.
const wxRect kPlaceholderArea(37, 13, 113 - 37, 120 - 13);
// The colour outside the mask (never drawn: the list's background shows there).
const wxColour kMaskKey(255, 0, 255);

wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }

// Only the tooltip part of a "prompt\ntooltip" string.
wxString tooltipOf(int id) {
  // A string without a line feed is used whole.
  std::string s = getCorvanString(id);
  size_t nl = s.find('\n');
  return wxString::FromUTF8((nl == std::string::npos ? s : s.substr(nl + 1)).c_str());
}

// Takes files dropped on the pane. The window owns its drop target, so the raw pane pointer is
// valid for as long as the target exists.
class PaneDropTarget : public wxFileDropTarget {
 public:
  explicit PaneDropTarget(CollectionPane* pane) : pane_(pane) {}
  bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
    std::vector<std::string> list;
    for (const wxString& n : names) list.push_back(std::string(n.utf8_str()));
    // Queued so that the drop ends first; handling the files may open documents and take a while.
    pane_->CallAfter([pane = pane_, list] { pane->OnDropFiles(list); });
    return true;
  }

 private:
  CollectionPane* pane_;
};

}  // namespace

// ---- toolbar ----

CMFCKestuToolBar::CMFCKestuToolBar(wxWindow* parent, int id)
    : wxAuiToolBar(parent, id, wxDefaultPosition, wxDefaultSize, wxAUI_TB_HORIZONTAL | wxAUI_TB_PLAIN_BACKGROUND) {}

// Adds a button for each table row even when its picture is missing: the themed name is tried
// first, then the fallback, then the stock missing-image picture. A false result therefore tells
// of a missing picture, not of a missing button.
bool CMFCKestuToolBar::LoadToolBar(int resourceId, const std::vector<Button>& buttons) {
  (void)resourceId;  // the buttons' table stands for the toolbar resource
  SetToolBitmapSize(wxSize(16, 16));
  bool all = true;
  for (const Button& b : buttons) {
    wxBitmap picture = wxArtProvider::GetBitmap(b.art, wxART_TOOLBAR, wxSize(16, 16));
    if (!picture.IsOk() && b.fallbackArt) picture = wxArtProvider::GetBitmap(b.fallbackArt, wxART_TOOLBAR, wxSize(16, 16));
    if (!picture.IsOk()) {
      picture = wxArtProvider::GetBitmap(wxART_MISSING_IMAGE, wxART_TOOLBAR, wxSize(16, 16));
      all = false;
    }
    std::string s = getCorvanString(b.stringId);
    size_t nl = s.find('\n');
    wxString prompt = wxString::FromUTF8((nl == std::string::npos ? s : s.substr(0, nl)).c_str());
    AddTool(toWxCommand(b.command), tooltipOf(b.stringId), picture, tooltipOf(b.stringId), wxITEM_NORMAL);
    SetToolLongHelp(toWxCommand(b.command), prompt);
  }
  Realize();
  return all;
}

// ---- records ----

PortfolioThumbInfo::~PortfolioThumbInfo() {
  // The temporary thumbnail file belongs to the record and goes with it. The acquire load pairs
  // with the release store in LoadThumbnails, so the file name is complete once rendered reads
  // true.
  if (rendered.load(std::memory_order_acquire) && !thumbnailFile.empty()) unlink(thumbnailFile.c_str());
}

// ---- the list ----

CollectionList::CollectionList(CollectionPane* pane, int id)
    : wxListCtrl(pane, id, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_NO_HEADER | wxBORDER_NONE),
      pane_(pane),
      timer_(this, 1) {
  Bind(wxEVT_LIST_BEGIN_DRAG, &CollectionList::BeginDrag, this);
  Bind(wxEVT_MOTION, &CollectionList::OnMouseMove, this);
  Bind(wxEVT_LEFT_UP, &CollectionList::OnLButtonUp, this);
  Bind(wxEVT_TIMER, &CollectionList::OnTimer, this, 1);
  // Losing the mouse to another window ends the drag without moving anything. wxWidgets requires a
  // window that captures the mouse to handle this event.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { EndDrag(); });
}

// The name is painted into the row's bitmap by MakeLabelAndMask, so the list itself has no text to
// draw.
wxString CollectionList::OnGetItemText(long, long) const { return wxString(); }

// Every row uses image 0. OnGetDispInfo puts this row's bitmap into that slot just before it is
// drawn, so one 150 x 150 image serves a list of any length.
int CollectionList::OnGetItemImage(long item) const {
  pane_->OnGetDispInfo(item);
  return 0;
}

// The rows come in ascending order, which RemoveInfoRecords and MoveSelection rely on.
std::vector<int> CollectionList::SelectedRows() const {
  std::vector<int> rows;
  for (long i = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
       i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    rows.push_back(static_cast<int>(i));
  return rows;
}

void CollectionList::BeginDrag(wxListEvent& event) {
  if (dragging_) return;
  draggedRows_ = SelectedRows();
  if (draggedRows_.empty()) return;
  // With the mouse captured, moves and the release still arrive here when the pointer has left the
  // list, which scrolling at the edges needs.
  CaptureMouse();
  dragging_ = true;
  dragRow_ = static_cast<int>(event.GetIndex());
  dropRow_ = -1;
  ticks_ = 0;
  SetCursor(wxCursor(wxCURSOR_HAND));
  timer_.Start(75);
  uiEventLog("portfolio-drag rows=%d", static_cast<int>(draggedRows_.size()));
}

void CollectionList::OnMouseMove(wxMouseEvent& event) {
  if (!dragging_) {
    event.Skip();
    return;
  }
  int flags = 0;
  long row = HitTest(event.GetPosition(), flags);
  // Repaints the old and the new drop row, and nothing while the pointer stays on one row. HitTest
  // gives -1 when the pointer is on no row.
  if (row != dropRow_) {
    if (dropRow_ >= 0) RefreshItem(dropRow_);
    dropRow_ = static_cast<int>(row);
    if (dropRow_ >= 0) RefreshItem(dropRow_);
  }
}

void CollectionList::OnTimer(wxTimerEvent&) {
  if (!dragging_) return;
  ticks_++;
  const wxPoint p = ScreenToClient(wxGetMousePosition());
  const int top = 0, bottom = GetClientSize().GetHeight();
  int direction = 0, u = 0;
  if (p.y < top + 10) {
    direction = -1;
    // The farther out the pointer, the faster the scrolling. At y = 5, u is 0 and the list scrolls
    // on every sixth tick, about every 450 ms; at y = -100, u is 110 / 20 = 5 and it scrolls on
    // every tick of 75 ms.
    u = (top - p.y + 10) / 20;
  } else if (p.y > bottom - 10) {
    direction = 1;
    u = (p.y - (bottom - 10)) / 20;
  }
  if (!direction) return;
  const int every = u < 6 ? 6 - u : 1;
  if (ticks_ % every) return;
  wxRect first;
  // One step scrolls by a row's height, taken from row 0, or by the bitmap's side if that row has
  // no rectangle.
  const int line = GetItemRect(0, first) ? first.GetHeight() : kRowSize;
  ScrollList(0, direction * line);
}

void CollectionList::EndDrag() {
  if (!dragging_) return;
  dragging_ = false;
  // After a lost capture this window no longer holds the mouse, and releasing it then would be an
  // error in wxWidgets.
  if (HasCapture()) ReleaseMouse();
  timer_.Stop();
  SetCursor(wxNullCursor);
  if (dropRow_ >= 0) RefreshItem(dropRow_);
}

void CollectionList::OnLButtonUp(wxMouseEvent& event) {
  if (dragging_) {
    int flags = 0;
    long row = HitTest(event.GetPosition(), flags);
    EndDrag();
    // The drag is finished and its rows are held locally before the reorder, because waiting for
    // the thumbnail worker there handles messages and could let another drag begin.
    std::vector<int> rows = std::move(draggedRows_);
    draggedRows_.clear();
    // A release outside the rows moves nothing.
    if (row >= 0 && !rows.empty()) {
      CCorvanTaviView* view = getActiveView();
      pane_->ReorderCollections(view, rows.data(), static_cast<int>(rows.size()), static_cast<int>(row));
    }
    dragRow_ = dropRow_ = -1;
  }
  event.Skip();
}

// ---- the pane ----

CollectionPane::CollectionPane(wxWindow* parent, CCorvanTaviDoc* doc) : TaviPane(parent, doc) {
  lock_ = kvoLockCreate("CollectionPane");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  toolbar_ = new CClassToolBar(this, kToolbarId);
  toolbar_->LoadToolBar(kToolbarId, {{40009, "list-add", wxART_NEW, 40009},
                                     {40010, "list-remove", wxART_DELETE, 40010},
                                     {40004, "document-save-as", wxART_FILE_SAVE_AS, 40004},
                                     {40012, "document-properties", wxART_INFORMATION, 40012}});
  sizer->Add(toolbar_, 0, wxEXPAND);
  list_ = new CollectionList(this, kListId);
  list_->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
  list_->InsertColumn(0, wxString(), wxLIST_FORMAT_CENTRE, kRowSize);
  images_ = new wxImageList(kRowSize, kRowSize, true, 1);
  wxBitmap blank(kRowSize, kRowSize);
  // Fills slot 0, which OnGetDispInfo later replaces. SetImageList leaves the ownership here, so
  // the destructor deletes the list.
  images_->Add(blank);
  list_->SetImageList(images_, wxIMAGE_LIST_SMALL);
  sizer->Add(list_, 1, wxEXPAND | wxALL, 1);
  SetSizer(sizer);
  SetDropTarget(new PaneDropTarget(this));

  list_->Bind(wxEVT_LIST_ITEM_SELECTED, &CollectionPane::OnItemChanged, this);
  list_->Bind(wxEVT_KEY_DOWN, &CollectionPane::OnKey, this);
  // Releases are needed as well as presses, for OnKey to know when Shift is let go.
  list_->Bind(wxEVT_KEY_UP, &CollectionPane::OnKey, this);
  // The pane's own toolbar commands; export goes on to the frame.
  Bind(wxEVT_TOOL, [this](wxCommandEvent&) { OnAddItems(); }, toWxCommand(40009));
  Bind(wxEVT_TOOL, [this](wxCommandEvent&) { DeleteCollections(); }, toWxCommand(40010));
  Bind(wxEVT_TOOL, [this](wxCommandEvent&) { OnItemProperties(); }, toWxCommand(40012));
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
    if (CMainFrame* frame = GetMainFrame()) frame->EnableIfDocumentOpen(e);
  }, toWxCommand(40009));
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(list_->GetSelectedItemCount() > 0); },
       toWxCommand(40010));
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
    // The document-properties command decides first.
    CMainFrame* frame = GetMainFrame();
    bool enable = frame && frame->GetActiveDocument() && frame->GetActiveDocument()->GetPDDoc();
    e.Enable(enable && list_->GetSelectedItemCount() > 0);
  }, toWxCommand(40012));
}

CollectionPane::~CollectionPane() {
  // The worker holds raw pointers to the records, so it must be finished before they are cleared.
  // The call returns with the lock held, and the lock is released before it is destroyed.
  StopThumbnailThread();
  infos_.clear();
  ReleaseLock();
  if (lock_) {
    kvoLockThreadExit(lock_);
    kvoLockDestroy(lock_);
  }
  // The list window outlives this body, as the base class destroys the children, so it must let go
  // of the images before they are deleted.
  list_->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
  delete images_;
}

// The document in view is either a member, whose parent is the portfolio, or the portfolio itself.
// Null when no document is open.
IPDoc* CollectionPane::Portfolio() const {
  IPDoc* shown = doc_ ? doc_->GetPDDoc() : nullptr;
  if (!shown) return nullptr;
  return ipDocGetCollectionParent(shown) ? ipDocGetCollectionParent(shown) : shown;
}

// Looks the entry up afresh on each call and gives null for a row outside the array. The pointer
// goes into the portfolio's own array, so it should not be kept across changes to the members.
IPCollectionEntry* CollectionPane::Entry(int row) const {
  int32_t count = 0;
  IPDoc* portfolio = Portfolio();
  IPCollectionEntry* entries = portfolio ? ipDocGetCollectionEntries(portfolio, &count) : nullptr;
  return entries && row >= 0 && row < count ? &entries[row] : nullptr;
}

void CollectionPane::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

void CollectionPane::ReleaseLock() {
  if (lock_) kvoLockUnlock(lock_);
}

// Waits until no worker is running and returns with the write lock held by this thread, so each
// call must be followed by ReleaseLock. It handles messages while waiting, so other handlers of
// the interface can run before it returns. Without a lock it returns at once.
void CollectionPane::StopThumbnailThread() {
  if (!lock_) return;
  stop_.store(1);
  // The worker's pass ends on its own (it asks nothing of this thread); the interface stays
  // alive meanwhile. A worker that has not begun yet sees the flag and does nothing; it is
  // joined before the flag is cleared, so no worker can take the lock after this thread and
  // then work on records that are gone.
  while (workerRunning_.load()) PumpMessagesBriefly(this, 0);
  JoinWorker();
  // Tries instead of blocking, so that the window keeps responding. The error left by a failed try
  // is dropped each time.
  while (KVO_LOCK_TRY_WRITE(lock_) != 0) {
    kvoClearError();
    PumpMessagesBriefly(this, 0);
  }
  stop_.store(0);
}

// A text that stands for the portfolio and its members in order: address, path, then each name and
// path. Load compares it with membersKey_ to decide whether the thumbnails can stay. The path
// tells apart a new document that happens to get an old one's address.
std::string CollectionPane::MembersKey(IPDoc* portfolio) {
  if (!portfolio) return std::string();
  int32_t count = 0;
  IPCollectionEntry* entries = ipDocGetCollectionEntries(portfolio, &count);
  const char* path = ipDocGetPath(portfolio);
  std::string key = std::to_string(reinterpret_cast<uintptr_t>(portfolio)) + "\n" + (path ? path : "");
  for (int32_t i = 0; entries && i < count; i++) key += std::string("\n") + entries[i].name + "\t" + entries[i].path;
  return key;
}

void CollectionPane::Empty() {
  // Switching members closes one member and opens the next: the records wait for Load, which
  // keeps them when they stand for the same members.
  StopThumbnailThread();
  // While filling_ is set, OnItemChanged ignores selection changes, so a change made by the code
  // does not open a member.
  filling_ = true;
  list_->SetItemCount(0);
  filling_ = false;
  ReleaseLock();
}

void CollectionPane::Load() {
  KVODoc* kdoc = doc_ ? doc_->GetKvoDoc() : nullptr;
  IPDoc* portfolio = Portfolio();
  // Other members (or none) than the records stand for: start again from empty.
  if (!portfolio || MembersKey(portfolio) != membersKey_) Clear(false);
  LoadPortfolio(kdoc);
}

// Drops the records and their thumbnail files. The records are cleared between StopThumbnailThread
// and ReleaseLock, when no worker can be using them, and the empty key makes the next Load start
// afresh.
void CollectionPane::Clear(bool redraw) {
  StopThumbnailThread();
  infos_.clear();
  membersKey_.clear();
  filling_ = true;
  list_->SetItemCount(0);
  filling_ = false;
  ReleaseLock();
  if (redraw) Refresh();
}

// Unlike Load, gives up the records even when the members are the same, so the thumbnails are made
// again.
void CollectionPane::Reload(KVODoc* doc) {
  Clear(false);
  LoadPortfolio(doc);
}

void CollectionPane::LoadPortfolio(KVODoc* kdoc) {
  if (!kdoc) return;
  IPDoc* shown = kvoDocGetIPDoc(kdoc);
  IPDoc* portfolio = ipDocGetCollectionParent(shown) ? ipDocGetCollectionParent(shown) : shown;
  // The last worker's pass ends before its arguments are written again.
  StopThumbnailThread();
  // The lock was wanted only to wait the last worker out. The new worker takes it for itself and
  // would be held up if this thread kept it.
  ReleaseLock();
  int32_t count = ipDocGetCollectionCount(portfolio);
  IPCollectionEntry* entries = ipDocGetCollectionEntries(portfolio, &count);
  const char* fonts = wxGetApp().GetBuiltInFontsDir();
  if (CorvanPreferences* prefs = getCorvanPreferences(); prefs && prefs->runway && fonts)
    runwaySetBaseDir(prefs->runway, fonts);
  // Records are made only when there are none. Kept ones stay paired with the entries by index, so
  // record i must stand for entry i.
  if (infos_.empty()) {
    for (int32_t i = 0; i < count; i++) infos_.push_back(std::make_unique<PortfolioThumbInfo>());
  }
  membersKey_ = MembersKey(portfolio);
  args_ = PortfolioThreadArgs();
  bool work = false;
  // Paths and kinds are copied for the worker, while the records are passed as raw pointers. That
  // is why they may be removed only after StopThumbnailThread.
  for (int32_t i = 0; i < count && i < GetCount(); i++) {
    args_.paths.push_back(entries[i].path);
    args_.kinds.push_back(entries[i].kind);
    args_.infos.push_back(infos_[i].get());
    // A failed member alone does not start a worker, but a pass started for another member tries
    // it again. Members that are not PDF files never become rendered, so they count as work on
    // each load.
    if (!infos_[i]->rendered.load() && !infos_[i]->failed.load()) work = true;
  }
  args_.pane = this;
  args_.global = kvoGlobalGet();
  args_.fontsDir = fonts ? fonts : "";
  ipSetProgress(nullptr);
  if (CCorvanTaviView* view = GetMainFrame() ? GetMainFrame()->GetTaviView() : nullptr) view->DeleteSelection();
  // A pane that is not on the screen starts no worker; its rows wait for a later load.
  if (IsShownOnScreen() && work) {
    // Set before the thread starts, so that StopThumbnailThread cannot overlook a worker that has
    // not run yet. If the thread cannot be created, the flag is taken back and the rows keep their
    // placeholders.
    workerRunning_.store(true);
    try {
      worker_ = std::thread(&CollectionPane::ThumbnailThread, &args_);
    } catch (const std::exception&) {
      workerRunning_.store(false);
      KVO_SET_ERROR(16, "Thread 1");
    }
  }
  filling_ = true;
  list_->SetItemCount(GetCount());
  int32_t current = ipDocGetCollectionIndex(shown);
  // The list may still hold an earlier selection; it is cleared so that the member in view ends up
  // as the only selected row.
  for (long i : list_->SelectedRows()) list_->SetItemState(i, 0, wxLIST_STATE_SELECTED);
  if (current >= 0 && current < GetCount()) {
    list_->SetItemState(current, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                        wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    list_->EnsureVisible(current);
  }
  list_->Refresh();
  filling_ = false;
  kvoClearError();
  uiEventLog("pane portfolio items=%d current=%d", static_cast<int>(count), static_cast<int>(current));
  CallAfter([this] { LogRows(); });
}

void CollectionPane::LogRows() {
  // Where the rows and the toolbar's buttons are on the screen (for the window tests).
  std::string tools;
  for (size_t i = 0; i < toolbar_->GetToolCount(); i++) {
    wxAuiToolBarItem* item = toolbar_->FindToolByIndex(static_cast<int>(i));
    wxRect r = item ? toolbar_->GetToolRect(item->GetId()) : wxRect();
    wxPoint c = toolbar_->ClientToScreen(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
    tools += (i ? ";" : "") + std::to_string(c.x) + "," + std::to_string(c.y);
  }
  uiEventLog("portfolio-tools %s", tools.c_str());
  for (int i = 0; i < GetCount(); i++) {
    wxRect r;
    if (!list_->GetItemRect(i, r)) continue;
    wxPoint p = list_->ClientToScreen(r.GetTopLeft());
    uiEventLog("portfolio-row %d %d %d %d %d", i, p.x, p.y, r.width, r.height);
  }
}

// ---- the worker ----

void CollectionPane::ThumbnailThread(PortfolioThreadArgs* args) {
  // args points into the pane and is rewritten only after this thread has been joined, so it can
  // be read without a copy.
  CollectionPane* pane = args->pane;
  kvoGlobalAttach(args->global);
  // The write lock is held for the whole pass, so whoever gets it in StopThumbnailThread knows
  // that no record is being worked on.
  if (KVO_LOCK_WRITE(pane->lock_) == 0) {
    if (!pane->stop_.load()) {
      // A member that cannot be rendered keeps its placeholder; the others go on.
      for (size_t i = 0; i < args->paths.size(); i++) {
        if (MakeThumbnail(args, i) != 0) {
          args->infos[i]->failed.store(true);
          kvoClearError();
        }
      }
    }
    kvoThreadLocalFree(pane->lock_);
    kvoLockUnlock(pane->lock_);
  }
  kvoLockThreadExit(pane->lock_);
  // The last use of the pane: StopThumbnailThread goes on to join as soon as it sees false.
  pane->workerRunning_.store(false);
}

int CollectionPane::MakeThumbnail(PortfolioThreadArgs* args, size_t index) {
  PortfolioThumbInfo* info = args->infos[index];
  CollectionPane* pane = args->pane;
  // Stored for members that are not rendered too, because OnGetDispInfo picks their icon by it.
  info->kind.store(args->kinds[index]);
  // Repaints through the interface thread. RefreshRecord looks the pointer up among the present
  // records before using it, so a call that arrives after the record is gone does nothing.
  auto refresh = [pane, info] { pane->CallAfter([pane, info] { pane->RefreshRecord(info); }); };
  if (args->kinds[index] != IP_COLLECTION_PDF || info->rendered.load()) {
    refresh();
    return 0;
  }
  int rc = ipdInit();
  if (rc) return rc;
  // The worker opens the file by its path with a Runway of its own instead of using the document
  // shown in the window.
  Runway* runway = runwayCreate(nullptr);
  KVODoc* doc = runway ? kvoDocOpen(runway, args->paths[index].c_str(), kvoDefaultDocFlags & ~0x400u) : nullptr;
  if (!doc) {
    // 4 stands in when no error was recorded, so a failed open does not return 0 and pass for
    // success.
    rc = kvoErrorCode() ? kvoErrorCode() : 4;
    runwayFree(runway);
    ipdTerminate();
    refresh();
    return rc;
  }
  KVOPicStyle* pic = nullptr;
  KVOStyle* style = MakeThumbnailStyle(doc, kvoDocGetIPDoc(doc), &pic);
  if (!args->fontsDir.empty()) runwaySetBaseDir(runway, args->fontsDir.c_str());
  rc = style ? LoadThumbnails(info, doc, style, pic) : (kvoErrorCode() ? kvoErrorCode() : 4);
  // The style lets go of the picture style before both are freed separately. Then the document,
  // its Runway and the library are closed, in the reverse order of their opening.
  if (style) kvoStyleSetPicStyle(style, nullptr);
  kvoPicStyleFree(pic);
  kvoStyleFree(style);
  kvoDocFree(doc);
  runwayFree(runway);
  ipdTerminate();
  refresh();
  return rc;
}

// Renders the first page into a temporary JPEG file whose longer side is 105 pixels and records
// its path. On failure the record stays unrendered and no file is kept.
int CollectionPane::LoadThumbnails(PortfolioThumbInfo* info, KVODoc* doc, KVOStyle* style, KVOPicStyle* pic) {
  if (info->rendered.load()) return 0;
  KVOPage* page = kvoDocGetPage(doc, 0);
  if (!page) return kvoErrorCode() ? kvoErrorCode() : 4;
  KVORect box{};
  ipPageGetCropBox(page->ippage, &box);
  QuadSpace qs{};
  // The crop box is turned with the page, so a portrait page shown sideways is measured as
  // landscape.
  if (ipPageGetQuadSpace(page->ippage, &qs) == 0) kvoRectRotate(&qs, &box);
  kvoRectNormalise(&box);
  info->pageRect = box;
  const double w = std::fabs(box.right - box.left), h = std::fabs(box.top - box.bottom);
  int width = kThumbSide, height = kThumbSide;
  // A page without width or height would make the divisions below fail.
  if (w <= 0 || h <= 0) {
    kvoPageFree(page);
    KVO_SET_ERROR(19, "The first page has no area");
    return 19;
  }
  // A page of 612 x 792 points gives 105 * 612 / 792, cut to 81, so 81 x 105 pixels; turned
  // sideways it gives 105 x 81. The minimum of 1 keeps a very thin page from vanishing.
  if (h >= w) width = std::max(1, static_cast<int>(kThumbSide * w / h));
  else height = std::max(1, static_cast<int>(kThumbSide * h / w));
  info->thumbRect = KVORect{0, 0, static_cast<float>(height), static_cast<float>(width)};
  kvoPicStyleSetScaling(pic, 1, width, height);
  char path[512] = "";
  if (kvoTmpNameExt(path, sizeof path, ".jpg") != 0) {
    kvoPageFree(page);
    return kvoErrorCode() ? kvoErrorCode() : 4;
  }
  KVOZoneRender request{};
  request.page = page;
  request.zone = nullptr;
  request.style = style;
  request.outputPath = path;
  // Pixels per inch that bring the page to that width: 72 * 81 / 612 is about 9.5, and 8.5 inches
  // at that rate make 81 pixels.
  request.resolution = 72.0 * width / w;
  request.printing = 1;
  request.antiAlias = 1;
  int rc = kvoPageRenderZone(&request);
  kvoPageFree(page);
  if (rc != 0) {
    // The record takes charge of the file only on success, so a partly written one is removed
    // here.
    unlink(path);
    return rc;
  }
  info->thumbnailFile = path;
  // Must come after the path and the rectangles are written: the release store makes them visible
  // to a thread that reads rendered with acquire.
  info->rendered.store(true, std::memory_order_release);
  return 0;
}

// ---- rows ----

void CollectionPane::RefreshRecord(PortfolioThumbInfo* info) {
  // Finds the record's present row, since rows may have been moved or removed after the worker
  // posted the call.
  for (int i = 0; i < GetCount(); i++) {
    if (infos_[i].get() != info) continue;
    list_->RefreshItem(i);
    if (info->rendered.load(std::memory_order_acquire))
      uiEventLog("portfolio-thumb %d file=%s size=%dx%d", i, info->thumbnailFile.c_str(),
                 static_cast<int>(info->thumbRect.right), static_cast<int>(info->thumbRect.bottom));
    return;
  }
}

bool CollectionPane::LoadThumbnailBitmap(PortfolioThumbInfo* info) {
  // Added only if missing, since the image handlers are shared by the whole program.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
  wxImage picture;
  if (!wxFileExists(wxString::FromUTF8(info->thumbnailFile.c_str())) ||
      !picture.LoadFile(wxString::FromUTF8(info->thumbnailFile.c_str()), wxBITMAP_TYPE_ANY))
    return false;
  const int w = picture.GetWidth(), h = picture.GetHeight();
  // Centres the picture in the 105-pixel box: one 81 wide starts at 22 + 24 / 2 = 34, and one of
  // full width at 22.
  const int x = w < kThumbSide ? kPictureOffset + (kThumbSide - w) / 2 : kPictureOffset;
  const int y = h < kThumbSide ? kPictureOffset + (kThumbSide - h) / 2 : kPictureOffset;
  info->rowBitmap = std::make_unique<wxBitmap>(kRowSize, kRowSize, 24);
  {
    // The inner block ends the drawing context, and so frees the bitmap from it, before the bitmap
    // is used elsewhere.
    wxMemoryDC dc(*info->rowBitmap);
    dc.SetBackground(wxBrush(kMaskKey));
    dc.Clear();
    dc.DrawBitmap(wxBitmap(picture), x, y);
  }
  info->placement = wxRect(x, y, w, h);
  return true;
}

bool CollectionPane::LoadKindBitmap(PortfolioThumbInfo* info, int kind) {
  const char* art = kind == IP_COLLECTION_IMAGE   ? "image-x-generic"
                    : kind == IP_COLLECTION_MEDIA ? "video-x-generic"
                    : kind == IP_COLLECTION_OTHER ? "text-x-generic"
                                                  : "application-pdf";
  wxBitmap picture = wxArtProvider::GetBitmap(art, wxART_OTHER, wxSize(64, 64));
  if (!picture.IsOk()) picture = wxArtProvider::GetBitmap(wxART_NORMAL_FILE, wxART_OTHER, wxSize(64, 64));
  if (!picture.IsOk()) return false;
  const int w = picture.GetWidth(), h = picture.GetHeight();
  // Centred like a thumbnail: a 64-pixel icon starts at 22 + 41 / 2 = 42 in whole numbers.
  const int x = kPictureOffset + (kThumbSide - w) / 2, y = kPictureOffset + (kThumbSide - h) / 2;
  info->rowBitmap = std::make_unique<wxBitmap>(kRowSize, kRowSize, 24);
  {
    wxMemoryDC dc(*info->rowBitmap);
    dc.SetBackground(wxBrush(kMaskKey));
    dc.Clear();
    // The icon's soft edges blend into the list's colour, not into the mask's key.
    dc.SetBrush(wxBrush(list_->GetBackgroundColour()));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(x, y, w, h);
    dc.DrawBitmap(picture, x, y, true);
  }
  info->placement = wxRect(x, y, w, h);
  return true;
}

// Finishes a row bitmap with its label, shadow and mask. It needs rowBitmap and either placement
// or the placeholder flag to be set. The mask also marks the bitmap as finished: OnGetDispInfo
// calls this for a real picture only while it has none.
void CollectionPane::MakeLabelAndMask(PortfolioThumbInfo* info, int row) {
  IPCollectionEntry* entry = Entry(row);
  if (info->label.empty() && entry) info->label = wxString::FromUTF8(entry->name);
  const wxRect area = info->placeholder ? kPlaceholderArea : info->placement;
  wxMemoryDC dc(*info->rowBitmap);
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  font.SetPixelSize(wxSize(0, 12));
  dc.SetFont(font);
  wxSize extent = dc.GetTextExtent(info->label);
  // Centred on 75: a name 60 wide starts at 45. One wider than the row starts at 0 and its box is
  // held to 150.
  wxRect label(std::max(0, kRowSize / 2 - extent.x / 2), area.GetBottom() + 4, std::min(extent.x, kRowSize),
               extent.y);
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.DrawRectangle(label);
  dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
  dc.DrawLabel(info->label, label, wxALIGN_CENTRE);
  if (!info->placeholder) {
    // The picture's shadow.
    dc.SetBrush(*wxBLACK_BRUSH);
    dc.DrawRectangle(area.x + 2, area.GetBottom() + 1, area.width, 2);
    dc.DrawRectangle(area.GetRight() + 1, area.y + 2, 2, area.height);
  }
  // The bitmap has to leave the drawing context before a mask is made from it. Pixels of the key
  // colour then let the list's background through.
  dc.SelectObject(wxNullBitmap);
  info->rowBitmap->SetMask(new wxMask(*info->rowBitmap, kMaskKey));
}

// Makes sure the row has a bitmap and puts it into the shared image slot. A rendered thumbnail
// comes first, then an icon for a known kind other than PDF, then the PDF placeholder. The bitmap
// is kept in the record, so later draws only copy it.
void CollectionPane::OnGetDispInfo(long row) {
  if (row < 0 || row >= GetCount()) return;
  PortfolioThumbInfo* info = infos_[row].get();
  bool made = false;
  // A placeholder must go before the real picture is tried, or the test for an existing rowBitmap
  // would keep it for good.
  auto dropPlaceholder = [info] {
    if (info->placeholder) {
      info->rowBitmap.reset();
      info->placeholder = false;
    }
  };
  if (info->rendered.load(std::memory_order_acquire)) {
    dropPlaceholder();
    made = info->rowBitmap || LoadThumbnailBitmap(info);
    if (made && info->rowBitmap && !info->rowBitmap->GetMask()) MakeLabelAndMask(info, static_cast<int>(row));
  } else {
    int kind = info->kind.load();
    if (kind >= IP_COLLECTION_IMAGE && kind <= IP_COLLECTION_OTHER) {
      dropPlaceholder();
      made = info->rowBitmap || LoadKindBitmap(info, kind);
      if (made && info->rowBitmap && !info->rowBitmap->GetMask()) MakeLabelAndMask(info, static_cast<int>(row));
    }
  }
  if (!made && !info->rowBitmap) {
    // The placeholder: the PDF picture until the worker has been there.
    if (LoadKindBitmap(info, IP_COLLECTION_PDF)) {
      info->placeholder = true;
      MakeLabelAndMask(info, static_cast<int>(row));
    }
  }
  if (info->rowBitmap) images_->Replace(0, *info->rowBitmap);
}

// ---- commands ----

void CollectionPane::OnItemChanged(wxListEvent& event) {
  // Selections made by the code or during a drag must not switch members.
  if (filling_ || list_->IsDragging()) return;
  int row = static_cast<int>(event.GetIndex());
  IPCollectionEntry* entry = Entry(row);
  IPDoc* shown = doc_ ? doc_->GetPDDoc() : nullptr;
  if (!entry || !shown) return;
  const char* path = ipDocGetPath(shown);
  // The member already in view is not opened again.
  if (path && strcmp(path, entry->path) == 0) return;
  // Shown once the list's event is over (the switch reloads this pane).
  ChooseMember(row);
}

void CollectionPane::ChooseMember(int n) {
  if (!doc_ || n < 0) return;
  CallAfter([this, n] {
    uiEventLog("portfolio-choose %d", n);
    if (CCorvanTaviView* view = getActiveView()) view->OpenPortfolioItem(n);
    else doc_->OpenCollectionItem(n);
  });
}

void CollectionPane::OnItemProperties() {
  std::vector<int> rows = list_->SelectedRows();
  if (rows.empty()) return;
  // With several rows selected, the first one is described.
  const int row = rows.front();
  IPCollectionEntry* entry = Entry(row);
  if (!entry) return;
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviView* view = frame ? frame->GetTaviView() : nullptr;
  // The kind comes from the record, where the worker stored it, so a row the worker has not
  // reached yet is judged by the record's initial value.
  if (infos_[row]->kind.load() == IP_COLLECTION_PDF && doc_->GetPDDoc() && view) {
    DocPropsDialog dialog(frame);
    dialog.SetDocument(false, view, view);
    dialog.ShowModal();
  } else {
    FilePropsDialog dialog(frame);
    dialog.SetEntry(view, doc_, entry);
    dialog.ShowModal();
  }
}

void CollectionPane::MoveSelection(int key) {
  const int count = GetCount();
  if (count <= 0) return;
  std::vector<int> rows = list_->SelectedRows();
  for (int r : rows) list_->SetItemState(r, 0, wxLIST_STATE_SELECTED);
  int row;
  // Steps from the edge of the selection: with rows 2 and 3 of five selected, down goes to 4 and
  // up to 1. The first and last rows are the limits.
  if (key == WXK_DOWN || key == WXK_LEFT) row = rows.empty() ? 0 : std::min(rows.back() + 1, count - 1);
  else row = rows.empty() || rows.front() == 0 ? 0 : rows.front() - 1;
  // filling_ is not set here, so the selection reaches OnItemChanged and opens the member.
  list_->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  list_->EnsureVisible(row);
  list_->Refresh();
}

void CollectionPane::OnKey(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  const bool down = event.GetEventType() == wxEVT_KEY_DOWN;
  // The list's inner window hands its key events on to the list as well: one press, one act.
  if (down && event.GetTimestamp() && event.GetTimestamp() == lastKeyTime_ && key == lastKey_) return;
  if (down) {
    // Only presses are remembered. A press with the same key and the same non-zero time stamp is
    // the same one handed on again.
    lastKeyTime_ = event.GetTimestamp();
    lastKey_ = key;
  }
  if (key == WXK_SHIFT) {
    shift_ = down;
    event.Skip();
    return;
  }
  // On the key's press, as the desktop's lists do (the release would come again once the
  // question closes).
  if (key == WXK_BACK || key == WXK_DELETE) {
    // The delete keys are not passed on, neither the press nor the release, so the list does not
    // act on them as well.
    if (down && list_->GetSelectedItemCount() > 0) DeleteCollections();
    return;
  }
  // Arrows with Shift go on to the list, which extends the selection itself.
  if (down && !shift_ && !event.ShiftDown() &&
      (key == WXK_UP || key == WXK_DOWN || key == WXK_LEFT || key == WXK_RIGHT)) {
    MoveSelection(key);
    return;
  }
  event.Skip();
}

void CollectionPane::OnAddItems() {
  CBCGPFileDialogExFPath dialog(true, "*.*", "", OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST,
                                getCorvanString(317), this, getOpenFileNameSize());
  dialog.SetMessage(text(621));
  if (dialog.ShowModal() != wxID_OK) return;
  std::vector<std::string> paths = dialog.GetPathNames();
  CMainFrame* frame = GetMainFrame();
  if (frame && frame->GetTaviView() && !paths.empty()) frame->GetTaviView()->AddPortfolioFiles(paths);
  SetFocus();
}

// Folders and unsupported files are left out first. With a document open, the rest are added to
// the portfolio in one call.
void CollectionPane::OnDropFiles(const std::vector<std::string>& names) {
  std::vector<std::string> accepted;
  for (const std::string& name : names) {
    if (kvoIsDirectory(name.c_str())) continue;
    if (ipCollectionIsSupportedPath(name.c_str())) accepted.push_back(name);
  }
  uiEventLog("portfolio-drop names=%d accepted=%d", static_cast<int>(names.size()), static_cast<int>(accepted.size()));
  if (accepted.empty()) return;
  CMainFrame* frame = GetMainFrame();
  if (!frame) return;
  if (doc_->GetPDDoc() && frame->GetTaviView()) {
    frame->GetTaviView()->AddPortfolioFiles(accepted);
    return;
  }
  // Without a document, the files are taken in order and the state is checked again for each.
  // Given a.png, b.pdf and c.pdf, the first is passed over, the second is opened, and the third is
  // inserted as pages once this pane has a document.
  for (const std::string& path : accepted) {
    if (!doc_->GetPDDoc()) {
      std::string lower = path;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      if (lower.find(".pdf") != std::string::npos) wxGetApp().OpenDocumentFile(path);
    } else if (frame->GetTaviView()) {
      frame->GetTaviView()->InsertPagesFromFile(path);
    }
  }
}

void CollectionPane::DeleteCollections() {
  if (uiMessageBox(this, getCorvanString(623), getCorvanString(2002), UI_MB_YESNO | UI_MB_ICONQUESTION) != UI_IDYES)
    return;
  // Read after the question has closed, so the rows are those selected at that moment.
  std::vector<int> rows = list_->SelectedRows();
  if (rows.empty()) return;
  // A portfolio keeps at least one member, so a selection of all rows is refused as a whole.
  if (static_cast<int>(rows.size()) >= GetCount()) {
    uiEventLog("portfolio-delete refused all=%d", GetCount());
    uiMessageBox(this, getCorvanString(624), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  StopThumbnailThread();
  // The worker is finished, and the lock is given back at once because LoadPortfolio below takes
  // it again for itself.
  ReleaseLock();
  CMainFrame* frame = GetMainFrame();
  if (frame && frame->GetTaviView())
    frame->GetTaviView()->DeletePortfolioDocs(rows.data(), static_cast<int>(rows.size()));
  if (doc_->GetKvoDoc()) LoadPortfolio(doc_->GetKvoDoc());
}

void CollectionPane::RemoveInfoRecords(const int* rows, int count) {
  StopThumbnailThread();
  // Goes from the last row to the first, so an erased record does not shift those still to be
  // erased: for rows 1 and 3, record 3 goes first. The rows must be in ascending order.
  for (int i = count - 1; i >= 0; i--)
    if (rows[i] >= 0 && rows[i] < GetCount()) infos_.erase(infos_.begin() + rows[i]);
  filling_ = true;
  list_->SetItemCount(GetCount());
  filling_ = false;
  // The key follows the new member list; otherwise the next Load would take it for another
  // portfolio and throw the thumbnails away.
  membersKey_ = MembersKey(Portfolio());
  ReleaseLock();
  list_->Refresh();
}

// Moves the selected rows to the drop row one at a time through the view. Dragged downward they
// land after that row, upward before it, and they keep their order. The direction is judged by the
// first row, and dropping on that row does nothing.
void CollectionPane::ReorderCollections(CCorvanTaviView* view, const int* rows, int count, int drop) {
  if (!view || count <= 0 || drop == rows[0]) return;
  IPDoc* portfolio = Portfolio();
  if (!portfolio) return;
  const bool downward = rows[0] < drop;
  StopThumbnailThread();
  wxBusyCursor wait;
  for (int i = 0; i < count; i++) list_->SetItemState(rows[i], 0, wxLIST_STATE_SELECTED);
  std::vector<int> s(rows, rows + count);
  int t = drop;
  for (int k = 0; k < count; k++) {
    // Taking row s[k] out shifts the later sources that lie before the target. Rows 0 and 1
    // dropped on 3: after the first move the second source has become row 0, and it too goes after
    // row 3, so A B C D E becomes C D A B E.
    for (int j = k + 1; j < count; j++)
      if (s[j] < t || (downward && s[j] == t)) s[j]--;
    view->ReorderPortfolio(portfolio, s[k], t, downward ? 0 : 1);
    // After an upward move the next row must land behind the one just placed. Rows 3 and 4 dropped
    // on 1 go before 1 and then before 2, giving A D E B C.
    if (s[k] > t) t++;
  }
  filling_ = true;
  // The last moved row: t itself after a downward drag, t - 1 after an upward one, where t has
  // already stepped past it. The selection is rebuilt backwards from there.
  const int last = downward ? t : t - 1;
  for (int i = 0; i < count && last - i >= 0; i++)
    list_->SetItemState(last - i, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  filling_ = false;
  stop_.store(0);
  ReleaseLock();
  list_->Refresh();
  uiEventLog("portfolio-reorder rows=%d drop=%d", count, drop);
}

// Repeats a single move of a member on the records, so that record i still stands for entry i and
// the finished thumbnails are kept.
void CollectionPane::MoveInfoRecord(int from, int to, int before) {
  const int count = GetCount();
  if (from < 0 || from >= count || to < 0 || to >= count || from == to) return;
  // Moving the unique_ptr leaves the record at its address, so raw pointers to it stay good.
  std::unique_ptr<PortfolioThumbInfo> moved = std::move(infos_[from]);
  infos_.erase(infos_.begin() + from);
  // The record that was at `to` moved down by one when `from` was above it.
  int target = from < to ? to - 1 : to;
  // With five records, moving 0 after 3 gives target 2 and inserts at 3: B C D A E. Moving 3
  // before 1 inserts at 1: A D B C E.
  infos_.insert(infos_.begin() + (before ? target : target + 1), std::move(moved));
  membersKey_ = MembersKey(Portfolio());
  list_->Refresh();
}
