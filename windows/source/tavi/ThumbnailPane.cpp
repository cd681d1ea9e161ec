// The page thumbnails pane and its render worker (see ThumbnailPane.h). Rendered pictures are
// temporary JPEG files, deleted when their entry goes. A picture that cannot be made or read
// leaves the blank page in its cell, and its entry is not tried again until the entries are made
// again (a reload).
#include "windows/source/tavi/ThumbnailPane.h"

#include <wx/artprov.h>
#include <wx/dcmemory.h>
#include <wx/dnd.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/imagjpeg.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/timer.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <cstring>

#include "global/file.h"
#include "global/global.h"
#include "global/kvoError.h"
#include "global/kvoQuad.h"
#include "global/kvoThreads.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ippagelabel.h"
#include "ipd/ipsettings.h"
#include "platform/ui/ui.h"
#include "rip/rip.h"
#include "runway2/kvoAnnotItem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/kvoStyle.h"
#include "runway2/runway.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/ClassToolBar.h"
#include "windows/source/tavi/CollectionPane.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/StyledBases.h"
#include "windows/source/utils/strTable.h"

namespace {

// Commands of the pane's toolbar (resource 4771), in order.
const int kToolbarCommands[] = {3147, 3180, 3144, 4728, 3146, 40050, 3145};
// The context menu "Pages" (resource 4837): command and text.
const std::pair<int, const char*> kContextMenu[] = {
    {3146, "&Extract..."}, {4469, "&Export As..."}, {3145, "&Delete..."},  {40050, "Replace..."},
    {3147, "&Rotate..."},  {3148, "Resi&ze..."},    {3168, "Re-&order..."},
};
// System colour numbers of the visual manager's lookup.
constexpr int kColourWindow = 5;
constexpr int kColourWindowText = 8;
constexpr int kColourShadow = 16;
constexpr int kColourHighlight = 13;
// Where the blank page's opaque part lies in its cell.
const wxRect kBlankRect(37, 13, 113 - 37, 120 - 13);
// The scroll timer of a drag.
constexpr int kDragTimerMs = 75;

wxColour toColour(uint32_t bgr) { return wxColour(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// The blank page of cells without a picture: a white sheet with a folded corner.
wxBitmap makeBlankPage() {
  wxBitmap bitmap(ThumbnailPane::kCell, ThumbnailPane::kCell, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(wxBrush(toColour(GetVisualManagerColour(kColourWindow))));
  dc.Clear();
  dc.SetPen(wxPen(wxColour(160, 160, 160)));
  dc.SetBrush(*wxWHITE_BRUSH);
  const wxRect& r = kBlankRect;
  wxPoint sheet[] = {{r.x, r.y}, {r.GetRight() - 14, r.y}, {r.GetRight(), r.y + 14}, {r.GetRight(), r.GetBottom()},
                     {r.x, r.GetBottom()}};
  dc.DrawPolygon(5, sheet);
  dc.DrawLine(r.GetRight() - 14, r.y, r.GetRight() - 14, r.y + 14);
  dc.DrawLine(r.GetRight() - 14, r.y + 14, r.GetRight(), r.y + 14);
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

// Where a picture of cx by cy pixels goes in its cell: centred in the picture square.
wxRect pictureRectOf(int cx, int cy) {
  int x = ThumbnailPane::kInset + (cx < ThumbnailPane::kPicture ? (ThumbnailPane::kPicture - cx) / 2 : 0);
  int y = ThumbnailPane::kInset + (cy < ThumbnailPane::kPicture ? (ThumbnailPane::kPicture - cy) / 2 : 0);
  return wxRect(x, y, cx, cy);
}

// Files dropped on the pane.
class ThumbnailDropTarget : public wxFileDropTarget {
 public:
  explicit ThumbnailDropTarget(ThumbnailPane* pane) : pane_(pane) {}
  bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) override {
    wxArrayString copy = files;
    pane_->CallAfter([pane = pane_, copy] { pane->DropFiles(copy); });
    return true;
  }

 private:
  ThumbnailPane* pane_;
};

// The page commands the pane's toolbar and menu forward to the frame.
bool isPageCommand(int id) {
  for (int c : kToolbarCommands)
    if (c == id) return true;
  for (const auto& item : kContextMenu)
    if (item.first == id) return true;
  return false;
}

}  // namespace

// ---- the render style ----

KVOStyle* CollectionPane::MakeThumbnailStyle(KVODoc* doc, IPDoc* ipdoc, KVOPicStyle** picStyle) {
  *picStyle = nullptr;
  // A thumbnail never shows the marks of a comparison.
  if (ipdoc && ipDocSetChangeHighlightRange(ipdoc, 0)) kvoClearError();
  // On the opened document's own Runway: a worker never shares one with the user-interface
  // thread.
  KVOStyle* style = doc ? kvoStyleCreate(doc->runway) : nullptr;
  if (!style) return nullptr;
  KVOPicStyle* pic = kvoPicStyleCreate();
  if (!pic) {
    kvoStyleFree(style);
    return nullptr;
  }
  kvoPicStyleSetFlags(pic, 0x3001);
  if (kvoPicStyleSetColourFormat(pic, 4)) kvoClearError();
  kvoPicStyleSetOption(pic, 10);
  kvoDocSetFlags(doc, 0x4000101, kvoDefaultDocFlags2);
  kvoStyleSetPicStyle(style, pic);
  *picStyle = pic;
  return style;
}

// ---- the worker ----

namespace {

// Renders one page of the opened file into a new temporary picture; false when it cannot.
bool renderEntry(KVODoc* doc, KVOStyle* style, KVOPicStyle* pic, int32_t index, ThumbnailResult* out) {
  kvoDocSetCurrentPage(doc, index);
  KVOPage* page = kvoDocGetPage(doc, index);
  if (!page || !page->ippage) {
    kvoPageFree(page);
    return false;
  }
  KVORect box{};
  ipPageGetCropBox(page->ippage, &box);
  QuadSpace qs{};
  if (ipPageGetQuadSpace(page->ippage, &qs) == 0) kvoRectRotate(&qs, &box);
  kvoRectNormalise(&box);
  float w = box.right - box.left, h = box.top - box.bottom;
  if (!(w > 0) || !(h > 0)) {
    kvoPageFree(page);
    return false;
  }
  // The longer side takes the picture square.
  float cx = w >= h ? ThumbnailPane::kPicture : ThumbnailPane::kPicture * w / h;
  float cy = w >= h ? ThumbnailPane::kPicture * h / w : ThumbnailPane::kPicture;
  kvoPicStyleSetScaling(pic, 1, static_cast<int32_t>(cx + 0.5f), static_cast<int32_t>(cy + 0.5f));
  char name[512] = "";
  if (kvoTmpNameExt(name, sizeof name, ".jpg")) {
    kvoPageFree(page);
    return false;
  }
  KVOZoneRender request{};
  request.page = page;
  request.zone = nullptr;  // the crop box
  request.style = style;
  request.outputPath = name;
  request.resolution = ThumbnailPane::kPicture * 72.0 / std::max(w, h);
  request.antiAlias = 1;
  // The glyph maps of fonts this page does not use are let go after it: the cache holds the
  // fonts of the pages at hand, not of every page of a long file.
  IPDoc* ipdoc = kvoDocGetIPDoc(doc);
  const uint32_t mark = ripGlyphCacheMark(ipdoc);
  int rc = kvoPageRenderZone(&request);
  ripTrimGlyphCache(ipdoc, mark);
  kvoPageFree(page);
  if (rc) {
    kvoUnlink(name);
    return false;
  }
  out->file = name;
  out->pageBox = box;
  out->size = KVORect{0, cx, 0, cy};
  return true;
}

}  // namespace

void ThumbnailPane::ThumbnailRenderThread(ThumbnailPane* pane, ThumbnailThreadArgs args) {
  kvoGlobalAttach(args.global);
  if (KVO_LOCK_WRITE(pane->renderLock_) == 0) {
    std::vector<bool> done(args.jobs.size(), false);
    auto deliver = [pane](ThumbnailResult result) {
      std::lock_guard<std::mutex> hold(pane->resultsMutex_);
      pane->results_.push_back(std::move(result));
      if (!pane->drainPosted_.exchange(true)) pane->CallAfter([pane] { pane->DrainResults(); });
    };
    while (!pane->stop_) {
      size_t i = 0;
      while (i < done.size() && done[i]) i++;
      if (i == done.size()) break;
      // One render run: every job of this file, with an engine context of its own.
      const std::string path = args.jobs[i].path;
      bool opened = false;
      if (ipdInit() == 0) {
        if (!args.password.empty())
          ipSetUserPassword(args.password.c_str(), static_cast<int32_t>(args.password.size()));
        Runway* runway = runwayCreate(nullptr);
        KVODoc* doc = runway ? kvoDocOpen(runway, path.c_str(), kvoDefaultDocFlags & ~0x400u) : nullptr;
        KVOPicStyle* pic = nullptr;
        KVOStyle* style = doc ? CollectionPane::MakeThumbnailStyle(doc, kvoDocGetIPDoc(doc), &pic) : nullptr;
        if (style) {
          opened = true;
          // The copy is only drawn: the link and box items its opening made of every page's
          // annotations (thousands in a long manual) are given back for the rendering to use.
          kvoAnnotItemsFree(doc->annotItems);
          doc->annotItems = nullptr;
          if (!args.fontsDir.empty() && runwaySetBaseDir(runway, args.fontsDir.c_str())) kvoClearError();
          for (size_t k = i; k < done.size() && !pane->stop_; k++) {
            if (done[k] || args.jobs[k].path != path) continue;
            ThumbnailResult result{args.jobs[k].entry, std::string(), KVORect{}, KVORect{}};
            if (!renderEntry(doc, style, pic, args.jobs[k].page, &result)) kvoClearError();
            done[k] = true;
            deliver(std::move(result));
          }
        }
        kvoPicStyleFree(pic);
        kvoStyleFree(style);
        kvoDocFree(doc);
        runwayFree(runway);
        ipdTerminate();
      }
      if (!opened) {
        // The file gives no pictures: its entries keep the blank page.
        for (size_t k = i; k < done.size(); k++)
          if (!done[k] && args.jobs[k].path == path) {
            done[k] = true;
            deliver(ThumbnailResult{args.jobs[k].entry, std::string(), KVORect{}, KVORect{}});
          }
      }
      kvoClearError();
    }
    kvoThreadLocalFree(pane->renderLock_);
    if (kvoLockUnlock(pane->renderLock_)) kvoClearError();
    kvoLockThreadExit(pane->renderLock_);
  }
  kvoClearError();
  kvoGlobalThreadDetach();
  pane->workerRunning_ = false;
  if (!pane->drainPosted_.exchange(true)) pane->CallAfter([pane] { pane->DrainResults(); });
}

void ThumbnailPane::StartWorker() {
  if (workerRunning_ || !doc_) return;
  if (worker_.joinable()) worker_.join();  // the last run ended by itself
  workerStarted_ = true;
  args_.jobs.clear();
  for (size_t i = 0; i < entries_.size(); i++) {
    const ThumbnailInfo& e = entries_[i];
    if (e.renderedFile.empty() && !e.sourcePath.empty() && !e.failed)
      args_.jobs.push_back({static_cast<int32_t>(i), e.sourcePath, e.sourcePage});
  }
  if (args_.jobs.empty()) {
    uiEventLog("thumbs done");
    return;
  }
  args_.global = kvoGlobalGet();
  CorvanPreferences* prefs = getCorvanPreferences();
  args_.fontsDir = prefs ? prefs->fontFolder : std::string();
  char16_t password[128] = u"";
  int32_t length = ipGetUserPassword(password);
  args_.password.assign(password, static_cast<size_t>(std::clamp<int32_t>(length, 0, 127)));
  stop_ = false;
  workerRunning_ = true;
  try {
    worker_ = std::thread(&ThumbnailPane::ThumbnailRenderThread, this, args_);
  } catch (const std::system_error&) {
    workerRunning_ = false;
    KVO_SET_ERROR(16, "Thread 1");
  }
}

void ThumbnailPane::DrainResults() {
  std::vector<ThumbnailResult> results;
  {
    std::lock_guard<std::mutex> hold(resultsMutex_);
    results.swap(results_);
    drainPosted_ = false;
  }
  for (ThumbnailResult& r : results) {
    if (r.entry < 0 || static_cast<size_t>(r.entry) >= entries_.size()) {
      if (!r.file.empty()) kvoUnlink(r.file.c_str());
      continue;
    }
    ThumbnailInfo& e = entries_[static_cast<size_t>(r.entry)];
    if (r.file.empty()) {
      e.failed = true;
      uiEventLog("thumb %d failed", r.entry + 1);
      continue;
    }
    DropEntryFile(e);
    e.renderedFile = r.file;
    e.pageBox = r.pageBox;
    e.thumbnailSize = r.size;
    DropCell(e);
    uiEventLog("thumb %d %s", r.entry + 1, r.file.c_str());
    if (list_) list_->RefreshRow(static_cast<size_t>(r.entry));
  }
  if (!workerRunning_ && worker_.joinable()) {
    worker_.join();
    if (!stop_) uiEventLog("thumbs done");
  }
}

void ThumbnailPane::WaitForRenderThread() { StopWorker(true); }

void ThumbnailPane::StopWorker(bool pump) {
  // The window stays responsive while the worker reaches its next stop check (between two
  // pages); in the middle of a page command nothing else may run, so nothing is dispatched.
  stop_ = true;
  while (true) {
    int rc = KVO_LOCK_TRY_WRITE(renderLock_);
    if (rc == 0) break;
    kvoClearError();
    if (pump && wxTheApp) wxTheApp->SafeYieldFor(nullptr, wxEVT_CATEGORY_UI | wxEVT_CATEGORY_TIMER);
    wxMilliSleep(5);
  }
  if (worker_.joinable()) worker_.join();
  // What it finished before stopping is kept.
  DrainResults();
  stop_ = false;
}

void ThumbnailPane::ReleaseRenderLock() {
  if (kvoLockUnlock(renderLock_)) kvoClearError();
}

void ThumbnailPane::HoldWorker() {
  if (holds_++ == 0) WaitForRenderThread();
}

void ThumbnailPane::ResumeWorker() {
  if (holds_ <= 0 || --holds_ > 0) return;
  ReleaseRenderLock();
  Load();
}

ThumbnailHold::ThumbnailHold(ThumbnailPane* pane) : pane_(pane) {
  if (pane_) pane_->HoldWorker();
}

ThumbnailHold::~ThumbnailHold() {
  if (pane_) pane_->ResumeWorker();
}

// ---- the pane ----

ThumbnailPane::ThumbnailPane(wxWindow* parent, CCorvanTaviDoc* doc) : TaviPane(parent, doc) {
  renderLock_ = kvoLockCreate("ThumbnailPane");
  // The worker writes JPEG pictures.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
  blank_ = makeBlankPage();
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // The page commands, with the desktop's or the program's own icons.
  toolbar_ = new CClassToolBar(this, 4771, kToolbarCommands, std::size(kToolbarCommands));
  sizer->Add(toolbar_, 0, wxEXPAND);
  list_ = new ThumbnailList(this, 2);
  sizer->Add(list_, 1, wxEXPAND | wxTOP, 1);
  SetSizer(sizer);
  SetDropTarget(new ThumbnailDropTarget(this));
  // The page commands go to the frame's handlers (and take their states from there).
  Bind(wxEVT_MENU, [](wxCommandEvent& e) {
    CMainFrame* frame = GetMainFrame();
    if (frame && isPageCommand(e.GetId())) frame->GetEventHandler()->ProcessEvent(e);
    else e.Skip();
  });
  Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) {
    CMainFrame* frame = GetMainFrame();
    if (frame && isPageCommand(e.GetId())) frame->GetEventHandler()->ProcessEvent(e);
    else e.Skip();
  });
  list_->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& e) {
    wxMenu menu;
    for (const auto& item : kContextMenu) menu.Append(item.first, item.second);
    wxPoint at = e.GetPosition() == wxDefaultPosition ? wxPoint(0, 0) : ScreenToClient(e.GetPosition());
    PopupMenu(&menu, at);
  });
  list_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
    if (!PreTranslateMessage(e)) e.Skip();
  });
  list_->Bind(wxEVT_KEY_UP, [this](wxKeyEvent& e) {
    if (!PreTranslateMessage(e)) e.Skip();
  });
  list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& e) { OnItemSelected(e.GetInt()); });
  // Shown after being hidden: the pictures not made yet are made now.
  Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
    e.Skip();
    if (e.IsShown() && !entries_.empty() && !workerRunning_)
      CallAfter([this] {
        if (IsShownOnScreen()) StartWorker();
      });
  });
  list_->Bind(wxEVT_PAINT, [this](wxPaintEvent& e) {
    e.Skip();
    OnListPaint();
  });
  list_->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    e.Skip();
    CallAfter([this] { AdjustLayout(); });
  });
}

ThumbnailPane::~ThumbnailPane() {
  if (workerRunning_ || worker_.joinable()) {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
    // The worker has released the lock.
  }
  {
    std::lock_guard<std::mutex> hold(resultsMutex_);
    for (ThumbnailResult& r : results_)
      if (!r.file.empty()) kvoUnlink(r.file.c_str());
    results_.clear();
  }
  for (ThumbnailInfo& e : entries_) DropEntryFile(e);
  kvoLockThreadExit(renderLock_);
  if (kvoLockDestroy(renderLock_)) kvoClearError();
}

void ThumbnailPane::AdjustLayout() {
  if (!list_) return;
  // The cells are centred across the list's width.
  list_->RefreshAll();
}

void ThumbnailPane::DropCell(ThumbnailInfo& entry) {
  entry.picture = wxBitmap();
  entry.label.clear();
  entry.placeholder = false;
}

void ThumbnailPane::DropEntryFile(ThumbnailInfo& entry) {
  if (!entry.renderedFile.empty()) kvoUnlink(entry.renderedFile.c_str());
  entry.renderedFile.clear();
  DropCell(entry);
}

void ThumbnailPane::UpdateCount() {
  if (!list_) return;
  list_->SetItemCount(entries_.size());
  list_->RefreshAll();
}

void ThumbnailPane::Load() {
  // While the pane itself changes the entries (it holds the render lock), a reload of the panes
  // waits for its end.
  if (holds_ > 0) return;
  LoadThumbnails(doc_ ? doc_->GetKvoDoc() : nullptr, false);
}

void ThumbnailPane::LoadThumbnails(KVODoc* doc, bool noPaths) {
  IPDoc* ipdoc = doc ? kvoDocGetIPDoc(doc) : nullptr;
  CMainFrame* frame = GetMainFrame();
  if (!ipdoc || !frame || !frame->GetTaviView()) return;
  const int32_t count = ipDocGetPageCount(ipdoc);
  if (count < 0) {
    kvoClearError();
    return;
  }
  // Entries that no longer match the pages (a page command this pane did not follow) are made
  // again: blank until the next save, never another page's picture.
  if (entriesMade_ && static_cast<int32_t>(entries_.size()) != count) {
    ClearThumbnails(false);
    noPaths = true;
  }
  if (!entriesMade_) {
    const char* path = ipDocGetPath(ipdoc);
    entries_.assign(static_cast<size_t>(count), ThumbnailInfo{});
    for (int32_t i = 0; i < count; i++) {
      entries_[static_cast<size_t>(i)].sourcePage = i;
      if (!noPaths && path) entries_[static_cast<size_t>(i)].sourcePath = path;
    }
    entriesMade_ = true;
  }
  if (IsShownOnScreen()) StartWorker();
  UpdateCount();
  uiEventLog("pane thumbnails items=%d", count);
  LogPlace();
}

void ThumbnailPane::LogPlace() {
  // Logged as the list is painted: the time it took to be seen, not to the next idle time
  // (which repaints of the view and of arriving pictures put off).
  placePending_ = true;
}

void ThumbnailPane::OnListPaint() {
  if (!placePending_ || !list_ || !list_->IsShownOnScreen()) return;
  placePending_ = false;
  wxPoint origin = list_->ClientToScreen(wxPoint(0, 0));
  const long ms = showAsked_ > 0 ? static_cast<long>((wxGetLocalTimeMillis() - showAsked_).GetValue()) : -1;
  showAsked_ = 0;
  uiEventLog("thumbs list at=%d,%d cell=%d first=%d ms=%ld", origin.x, origin.y, kCell,
             static_cast<int>(list_->GetVisibleRowsBegin()), ms);
}

void ThumbnailPane::ClearThumbnails(bool redraw) {
  if (holds_ == 0 && (workerRunning_ || worker_.joinable())) {
    StopWorker(false);
    ReleaseRenderLock();
  }
  for (ThumbnailInfo& e : entries_) DropEntryFile(e);
  entries_.clear();
  entriesMade_ = false;
  workerStarted_ = false;
  if (list_) {
    list_->SetItemCount(0);
    if (redraw) list_->RefreshAll();
  }
}

void ThumbnailPane::ReloadThumbnails(KVODoc* doc, bool noPaths) {
  ClearThumbnails(false);
  LoadThumbnails(doc, noPaths);
}

void ThumbnailPane::SelectPage(int item) {
  if (!list_ || item < 0 || static_cast<size_t>(item) >= entries_.size()) return;
  list_->DeselectAll();
  list_->Select(static_cast<size_t>(item));
  list_->MakeCurrent(item);
  list_->ScrollToRow(static_cast<size_t>(item));
}

void ThumbnailPane::FollowPage(int item) {
  if (list_ && item >= 0 && static_cast<size_t>(item) < entries_.size() && !list_->IsSelected(static_cast<size_t>(item)))
    SelectPage(item);
}

bool ThumbnailPane::GetSelectedRange(int* first, int* last) const {
  *first = *last = -1;
  std::vector<int32_t> rows = list_ ? list_->SelectedItems() : std::vector<int32_t>();
  if (rows.empty()) return false;
  *first = rows.front();
  *last = rows.back();
  return true;
}

void ThumbnailPane::OnItemSelected(int item) {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviView* view = frame ? frame->GetTaviView() : nullptr;
  if (!view || item < 0 || !doc_ || !doc_->GetPDDoc()) return;
  if (view->GetCurrentPage() != item) view->GoToPage(item + 1, true);
}

// ---- cells ----

wxString ThumbnailPane::LabelOf(int item) {
  IPDoc* doc = doc_ ? doc_->GetPDDoc() : nullptr;
  if (!doc || item < 0 || item >= ipDocGetPageCount(doc)) return wxString();
  int32_t first = 0;
  IPDict* label = ipDocGetPageLabelDict(doc, item, &first);
  wxString out;
  if (label) {
    char16_t* text = ipPageLabelGetStr(label, first, item);
    if (text && text[0]) {
      char16_t* numbered = ipPageLabelAddPageNumber(text, item + 1);
      if (numbered) out = taviFromUtf16(numbered);
      free(numbered);
    }
    free(text);
  }
  kvoClearError();
  if (out.empty()) out = wxString::Format("(%d)", item + 1);
  return out;
}

const wxBitmap& ThumbnailPane::CellOf(int item) {
  static const wxBitmap none;
  if (item < 0 || static_cast<size_t>(item) >= entries_.size()) return none;
  ThumbnailInfo& e = entries_[static_cast<size_t>(item)];
  if (e.picture.IsOk() && !(e.placeholder && !e.renderedFile.empty())) return e.picture;
  wxColour window = toColour(GetVisualManagerColour(kColourWindow));
  wxImage image;
  if (!e.renderedFile.empty()) {
    wxLogNull quiet;
    if (!image.LoadFile(wxString::FromUTF8(e.renderedFile.c_str()), wxBITMAP_TYPE_ANY) || !image.IsOk()) image = wxImage();
  }
  wxBitmap cell(kCell, kCell, 24);
  wxMemoryDC dc(cell);
  wxRect picture;
  if (image.IsOk()) {
    dc.SetBackground(wxBrush(window));
    dc.Clear();
    picture = pictureRectOf(image.GetWidth(), image.GetHeight());
    dc.DrawBitmap(wxBitmap(image), picture.x, picture.y);
    // The shadow: two pixels below and right of the picture.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxBLACK_BRUSH);
    dc.DrawRectangle(picture.x + 2, picture.GetBottom() + 1, picture.width, 2);
    dc.DrawRectangle(picture.GetRight() + 1, picture.y + 2, 2, picture.height);
    e.placeholder = false;
  } else {
    dc.DrawBitmap(blank_, 0, 0);
    picture = kBlankRect;
    e.placeholder = true;
  }
  e.pictureRect = picture;
  if (e.label.empty()) e.label = LabelOf(item);
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  font.SetPixelSize(wxSize(0, 12));
  dc.SetFont(font);
  wxSize extent = dc.GetTextExtent(e.label);
  wxRect labelRect((kCell - extent.x) / 2, picture.GetBottom() + 1 + 4, extent.x, extent.y);
  dc.SetTextForeground(toColour(GetVisualManagerColour(kColourWindowText)));
  dc.SetTextBackground(window);
  dc.DrawText(e.label, labelRect.x, labelRect.y);
  dc.SelectObject(wxNullBitmap);
  e.picture = cell;
  DropFarCells();
  return e.picture;
}

void ThumbnailPane::DropFarCells() {
  if (!list_) return;
  // A cell is some 90 kB: kept for every page of a long document scrolled through they would
  // take tens of MB. Rows far from the view are drawn again from their picture files.
  const size_t begin = list_->GetVisibleRowsBegin(), end = list_->GetVisibleRowsEnd();
  const size_t from = begin > kKeptRows ? begin - kKeptRows : 0, to = end + kKeptRows;
  for (size_t i = 0; i < entries_.size(); i++)
    if ((i < from || i >= to) && entries_[i].picture.IsOk()) entries_[i].picture = wxBitmap();
}

// ---- page edits ----

void ThumbnailPane::ReorderPages(CCorvanTaviView* view, std::vector<int32_t> pages, int target) {
  IPDoc* doc = doc_ ? doc_->GetPDDoc() : nullptr;
  if (!view || !doc || pages.empty() || target == pages.front()) return;
  HoldWorker();
  {
    wxBusyCursor wait;
    const bool before = pages.front() > target;
    const int count = static_cast<int>(pages.size());
    list_->DeselectAll();
    int ins = target;
    for (int k = 0; k < count; k++) {
      const int cur = pages[static_cast<size_t>(k)];
      for (int j = k + 1; j < count; j++) {
        int32_t& later = pages[static_cast<size_t>(j)];
        if (later < ins || (!before && later == ins)) later--;
      }
      if (view->ReorderPages(doc, cur, 1, ins, !before)) break;
      if (cur > ins) ins++;
    }
    const int last = before ? ins - 1 : ins;
    for (int i = std::max(0, last - count + 1); i <= last && static_cast<size_t>(i) < entries_.size(); i++)
      list_->Select(static_cast<size_t>(i));
    uiEventLog("thumbs moved to=%d last=%d", target + 1, last + 1);
    for (size_t i = 0; i < entries_.size(); i++)
      uiEventLog("thumb-cell %zu %s", i + 1, entries_[i].renderedFile.empty() ? "-" : entries_[i].renderedFile.c_str());
  }
  ResumeWorker();
  list_->RefreshAll();
}

void ThumbnailPane::MovePageEntries(int from, int count, int to, bool before) {
  const int n = static_cast<int>(entries_.size());
  if (from < 0 || count <= 0 || from + count > n || to < 0 || to >= n || (to >= from && to < from + count)) return;
  bool took = holds_ == 0;
  if (took) StopWorker(false);
  // The order the engine gives: the block taken out, then put before or after the target.
  std::vector<int> order;
  for (int i = 0; i < n; i++)
    if (i < from || i >= from + count) order.push_back(i);
  int at = static_cast<int>(std::find(order.begin(), order.end(), to) - order.begin()) + (before ? 0 : 1);
  std::vector<int> block;
  for (int i = from; i < from + count; i++) block.push_back(i);
  order.insert(order.begin() + at, block.begin(), block.end());
  std::vector<ThumbnailInfo> moved;
  moved.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    moved.push_back(std::move(entries_[static_cast<size_t>(order[static_cast<size_t>(i)])]));
    if (order[static_cast<size_t>(i)] != i) DropCell(moved.back());  // a new page number
  }
  entries_.swap(moved);
  if (took && kvoLockUnlock(renderLock_)) kvoClearError();
  if (list_) list_->RefreshAll();
}

void ThumbnailPane::RemovePageEntries(const int32_t* pages, int count) {
  if (!pages || count <= 0) return;
  bool took = holds_ == 0;
  if (took) StopWorker(false);
  for (int k = count - 1; k >= 0; k--) {
    int32_t p = pages[k];
    if (p < 0 || static_cast<size_t>(p) >= entries_.size()) continue;
    DropEntryFile(entries_[static_cast<size_t>(p)]);
    entries_.erase(entries_.begin() + p);
    for (size_t i = static_cast<size_t>(p); i < entries_.size(); i++) DropCell(entries_[i]);
  }
  if (took && kvoLockUnlock(renderLock_)) kvoClearError();
  UpdateCount();
}

int ThumbnailPane::InsertPageEntries(KVODoc* doc, const std::string& sourcePath, int at, bool before, int count,
                                     int firstSource) {
  IPDoc* ipdoc = doc ? kvoDocGetIPDoc(doc) : nullptr;
  if (!ipdoc || !entriesMade_ || count <= 0) return -1;
  bool took = holds_ == 0;
  if (took) StopWorker(false);
  const int p = std::clamp(before ? at : at + 1, 0, static_cast<int>(entries_.size()));
  std::vector<ThumbnailInfo> added(static_cast<size_t>(count));
  for (int k = 0; k < count; k++) {
    added[static_cast<size_t>(k)].sourcePath = sourcePath;
    added[static_cast<size_t>(k)].sourcePage = firstSource + k;
  }
  entries_.insert(entries_.begin() + p, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  for (size_t i = static_cast<size_t>(p + count); i < entries_.size(); i++) DropCell(entries_[i]);
  UpdateCount();
  if (took && kvoLockUnlock(renderLock_)) kvoClearError();
  if (holds_ == 0) LoadThumbnails(doc, false);
  return p;
}

void ThumbnailPane::RefreshLabels() {
  if (entries_.empty()) {
    Load();
    return;
  }
  {
    ThumbnailHold hold(this);
    for (ThumbnailInfo& e : entries_) DropCell(e);
  }
  if (list_) list_->RefreshAll();
}

void ThumbnailPane::DeletePages() {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviView* view = frame ? frame->GetTaviView() : nullptr;
  if (!view || !doc_ || !doc_->GetPDDoc()) return;
  if (uiMessageBox(this, getCorvanString(595), getCorvanString(2002), UI_MB_YESNO | UI_MB_ICONQUESTION) != UI_IDYES)
    return;
  std::vector<int32_t> pages = list_->SelectedItems();
  if (pages.empty()) return;
  if (pages.size() >= entries_.size()) {
    uiEventLog("thumbs delete refused");
    uiMessageBox(this, getCorvanString(609), getCorvanString(2002), UI_MB_OK | UI_MB_ICONERROR);
    return;
  }
  // The view deletes them last first and drops their entries.
  ThumbnailHold hold(this);
  view->DeletePages(pages.data(), static_cast<int32_t>(pages.size()));
}

bool ThumbnailPane::PreTranslateMessage(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  const bool down = event.GetEventType() == wxEVT_KEY_DOWN;
  if (key == WXK_SHIFT) {
    shift_ = down;
    return false;
  }
  if (key == WXK_DELETE || key == WXK_BACK || key == WXK_NUMPAD_DELETE) {
    if (!down) CallAfter([this] { DeletePages(); });
    return true;
  }
  if (!down || event.ShiftDown() || entries_.empty()) return false;
  const bool previous = key == WXK_UP || key == WXK_RIGHT;
  const bool next = key == WXK_DOWN || key == WXK_LEFT;
  if (!previous && !next) return false;
  std::vector<int32_t> selected = list_->SelectedItems();
  const int last = static_cast<int>(entries_.size()) - 1;
  int item = 0;
  if (previous) item = selected.empty() ? 0 : std::max(0, selected.front() - 1);
  else item = selected.empty() ? 0 : std::min(last, selected.back() + 1);
  SelectPage(item);
  OnItemSelected(item);
  list_->Refresh();
  return true;
}

void ThumbnailPane::DropFiles(const wxArrayString& files) {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviView* view = frame ? frame->GetTaviView() : nullptr;
  for (const wxString& file : files) {
    // The path as given; only names ending in ".pdf" (any case) are taken.
    if (wxDirExists(file) || !file.Lower().EndsWith(".pdf")) continue;
    std::string path(file.utf8_str());
    uiEventLog("thumbs drop %s", path.c_str());
    if (view && doc_ && doc_->GetPDDoc()) view->InsertPagesFromFile(path);
    else if (doc_) doc_->OnOpenDocument(path.c_str());
  }
}

// ---- the list ----

ThumbnailList::ThumbnailList(ThumbnailPane* pane, wxWindowID id)
    : wxVListBox(pane, id, wxDefaultPosition, wxDefaultSize, wxLB_MULTIPLE), pane_(pane), timer_(this, 1) {
  SetBackgroundColour(toColour(GetVisualManagerColour(kColourWindow)));
  Bind(wxEVT_LEFT_DOWN, &ThumbnailList::OnLeftDown, this);
  Bind(wxEVT_MOTION, &ThumbnailList::OnMotion, this);
  Bind(wxEVT_LEFT_UP, &ThumbnailList::OnLeftUp, this);
  Bind(wxEVT_TIMER, &ThumbnailList::OnTimer, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { EndDrag(); });
}

std::vector<int32_t> ThumbnailList::SelectedItems() const {
  std::vector<int32_t> out;
  unsigned long cookie = 0;
  for (int i = GetFirstSelected(cookie); i != wxNOT_FOUND; i = GetNextSelected(cookie)) out.push_back(i);
  std::sort(out.begin(), out.end());
  return out;
}

wxCoord ThumbnailList::OnMeasureItem(size_t) const { return ThumbnailPane::kCell; }

void ThumbnailList::OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const {
  bool selected = IsSelected(n);
  bool target = dragging_ && static_cast<int>(n) == dropTarget_;
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(selected ? toColour(GetVisualManagerColour(kColourHighlight))
                               : toColour(GetVisualManagerColour(kColourWindow))));
  dc.DrawRectangle(rect);
  if (target) {
    dc.SetPen(wxPen(toColour(GetVisualManagerColour(kColourShadow)), 2));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(wxRect(rect).Deflate(1));
  }
}

void ThumbnailList::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
  const wxBitmap& cell = pane_->CellOf(static_cast<int>(n));
  if (!cell.IsOk()) return;
  int x = rect.x + std::max(0, (rect.width - ThumbnailPane::kCell) / 2);
  if (IsSelected(n)) {
    // The selection shows around the cell.
    dc.DrawBitmap(cell.GetSubBitmap(wxRect(4, 4, ThumbnailPane::kCell - 8, ThumbnailPane::kCell - 8)), x + 4, rect.y + 4);
  } else {
    dc.DrawBitmap(cell, x, rect.y);
  }
}

void ThumbnailList::OnLeftDown(wxMouseEvent& event) {
  pressed_ = true;
  downAt_ = event.GetPosition();
  dragItem_ = VirtualHitTest(event.GetPosition().y);
  // A press on a selected cell keeps the selection for a drag; a click without one selects it.
  if (dragItem_ != wxNOT_FOUND && IsSelected(static_cast<size_t>(dragItem_)) && !event.ShiftDown() &&
      !event.ControlDown()) {
    SetFocus();
    return;
  }
  event.Skip();
}

void ThumbnailList::OnMotion(wxMouseEvent& event) {
  event.Skip();
  if (!pressed_ || !event.LeftIsDown() || dragItem_ == wxNOT_FOUND) return;
  if (!dragging_) {
    wxPoint d = event.GetPosition() - downAt_;
    if (std::abs(d.x) < 5 && std::abs(d.y) < 5) return;
    if (!IsSelected(static_cast<size_t>(dragItem_))) return;
    dragging_ = true;
    dragged_ = SelectedItems();
    dropTarget_ = -1;
    ticks_ = 0;
    CaptureMouse();
    timer_.Start(kDragTimerMs);
    uiEventLog("thumbs drag from=%d count=%zu", dragItem_ + 1, dragged_.size());
  }
  int target = VirtualHitTest(event.GetPosition().y);
  if (target != dropTarget_) {
    int old = dropTarget_;
    dropTarget_ = target;
    if (old != wxNOT_FOUND && old >= 0) RefreshRow(static_cast<size_t>(old));
    if (target != wxNOT_FOUND) RefreshRow(static_cast<size_t>(target));
  }
}

void ThumbnailList::OnTimer(wxTimerEvent&) {
  if (!dragging_) return;
  ticks_++;
  // Near the top or bottom edge the list scrolls, faster the further out the pointer is.
  wxPoint at = ScreenToClient(wxGetMousePosition());
  int height = GetClientSize().y;
  auto every = [](int distance) {
    int d = distance / 20;
    return d < 6 ? 6 - d : 1;
  };
  if (at.y < 10) {
    if (ticks_ % every(10 - at.y) == 0 && GetVisibleRowsBegin() > 0) ScrollRows(-1);
  } else if (at.y > height - 10) {
    if (ticks_ % every(at.y - (height - 10)) == 0) ScrollRows(1);
  }
}

void ThumbnailList::EndDrag() {
  if (HasCapture()) ReleaseMouse();
  timer_.Stop();
  dragging_ = false;
  int old = dropTarget_;
  dropTarget_ = -1;
  if (old >= 0) RefreshRow(static_cast<size_t>(old));
}

void ThumbnailList::OnLeftUp(wxMouseEvent& event) {
  pressed_ = false;
  if (!dragging_) {
    // A press on a selected cell without a drag: that cell alone is chosen.
    if (dragItem_ != wxNOT_FOUND && VirtualHitTest(event.GetPosition().y) == dragItem_ && !event.ShiftDown() &&
        !event.ControlDown() && IsSelected(static_cast<size_t>(dragItem_))) {
      DeselectAll();
      Select(static_cast<size_t>(dragItem_));
      DoSetCurrent(dragItem_);
      pane_->OnItemSelected(dragItem_);
    }
    event.Skip();
    return;
  }
  int target = VirtualHitTest(event.GetPosition().y);
  std::vector<int32_t> pages = dragged_;
  EndDrag();
  dragged_.clear();
  dragItem_ = -1;
  if (target == wxNOT_FOUND) return;
  uiEventLog("thumbs drop-on %d", target + 1);
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviView* view = frame ? frame->GetTaviView() : nullptr;
  pane_->CallAfter([pane = pane_, view, pages, target] { pane->ReorderPages(view, pages, target); });
}
