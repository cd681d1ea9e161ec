// The comparison view (see ComparisonView.h).
#include "windows/source/tavi/ComparisonView.h"

#include <sys/mman.h>
#include <unistd.h>

#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/settings.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "global/appshell.h"
#include "global/kvoError.h"
#include "global/kvoGeom.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocmerge.h"
#include "ipd/ippage.h"
#include "platform/ui/ui.h"
#include "rip/rip.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"

namespace {

// The visible box of a page as shown (turned by /Rotate), in points.
bool shownSize(IPPage* page, float* w, float* h) {
  // The crop box is first clipped to the media box; if the two have no intersection, the crop box
  // is used as it stands. An odd rotation value swaps the sides: a crop of 700 x 800 over a media
  // box of 612 x 792, both from the origin, gives 612 x 792, and 792 x 612 when turned once. False
  // means the page has no area and must be given no room.
  KVORect crop{}, media{};
  ipPageGetCropBox(page, &crop);
  ipPageGetMediaBox(page, &media);
  kvoRectNormalise(&crop);
  kvoRectNormalise(&media);
  KVORect visible;
  if (kvoRectIntersection(&visible, &crop, &media)) crop = visible;
  *w = crop.right - crop.left;
  *h = crop.top - crop.bottom;
  if (ipPageGetRotation(page) & 1) std::swap(*w, *h);
  return *w > 0 && *h > 0;
}

}  // namespace

CComparisonView::CComparisonView(wxWindow* parent, CCorvanTaviDoc* doc, CCorvanTaviView* view)
    : wxScrolledCanvas(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxHSCROLL | wxVSCROLL | wxBORDER_SUNKEN | wxCLIP_CHILDREN, "ComparisonView"),
      doc_(doc),
      view_(view) {
  // wxAutoBufferedPaintDC in OnPaint requires this background style; OnPaint then has to clear the
  // whole background itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // Pixel steps, like the document view's, so that this view can stand where it stands.
  SetScrollRate(1, 1);
  Bind(wxEVT_PAINT, &CComparisonView::OnPaint, this);
  Bind(wxEVT_IDLE, &CComparisonView::OnIdle, this);
  Bind(wxEVT_MOUSEWHEEL, &CComparisonView::OnMouseWheel, this);
  // Thumb tracking is among the types so that the document view follows while the bar is still
  // being dragged, not only when it is let go.
  for (auto type : {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP, wxEVT_SCROLLWIN_LINEDOWN,
                    wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN, wxEVT_SCROLLWIN_THUMBTRACK,
                    wxEVT_SCROLLWIN_THUMBRELEASE})
    Bind(type, &CComparisonView::OnScrollWin, this);
  Relayout();
}

CComparisonView::~CComparisonView() = default;

void CComparisonView::SetShowLinked(bool linked) {
  if (linked == showLinked_) return;
  showLinked_ = linked;
  // The bitmaps are keyed by page index alone, so those of the other document must not survive the
  // switch. PageBitmap would drop them when it next sees a different document; clearing here frees
  // them at once.
  pages_.clear();
  Relayout();
  Refresh();
}

IPDoc* CComparisonView::ShownDocument() const {
  IPDoc* doc = doc_ ? doc_->GetPDDoc() : nullptr;
  IPDoc* compare = doc ? ipDocGetComparisonDoc(doc) : nullptr;
  if (compare && showLinked_) {
    if (IPDoc* source = ipDocGetComparisonSource(compare)) return source;
  }
  return compare;
}

// Sets the scroll range from the widest page and the sum of the page heights. The sizes are cut to
// whole pixels exactly as in OnPaint, so the range matches what is drawn: a 612 x 792 page at zoom
// 1.5 counts as 918 x 1188 plus the gaps. A page without a size takes no room in either place.
void CComparisonView::Relayout() {
  IPDoc* doc = ShownDocument();
  float zoom = view_ ? view_->GetZoom() : 1.0f;
  int width = 0, height = CCorvanTaviView::kTopMargin;
  for (int i = 0; doc && i < ipDocGetPageCount(doc); i++) {
    IPPage* page = ipDocGetPage(doc, i);
    float w = 0, h = 0;
    if (page && shownSize(page, &w, &h)) {
      width = std::max(width, static_cast<int>(w * zoom) + 2 * CCorvanTaviView::kPageGap);
      height += static_cast<int>(h * zoom) + CCorvanTaviView::kPageGap;
    }
    if (page) ipPageRelease(page);
  }
  // Pages that fail are simply left out, so an error they may have set is not left behind for
  // later code to find.
  kvoClearError();
  SetVirtualSize(width, height);
}

// The cache holds one document at one zoom; a change of either empties it. The returned reference
// points into the map and is good only until the next clear.
const wxBitmap& CComparisonView::PageBitmap(IPDoc* doc, int index, float zoom) {
  if (doc != cachedDoc_ || zoom != cachedZoom_) {
    pages_.clear();
    cachedDoc_ = doc;
    cachedZoom_ = zoom;
  }
  auto found = pages_.find(index);
  if (found != pages_.end()) return found->second;
  // The entry is made before rendering, so a page that fails stays cached as an empty bitmap and
  // is not rendered again at every paint.
  wxBitmap& bitmap = pages_[index];
  IPPage* page = ipDocGetPage(doc, index);
  float w = 0, h = 0;
  // The renderer and wxImage both work with a file name, so the anonymous memory file is reached
  // through its /proc/self/fd path. The descriptor has to stay open until the image is loaded;
  // closing it gives the memory back.
  int file = page && shownSize(page, &w, &h) ? memfd_create("kvo", MFD_CLOEXEC) : -1;
  if (file >= 0) {
    std::string path = "/proc/self/fd/" + std::to_string(file);
    char fonts[512] = "";
    std::string folder = getInstallFolder(fonts, sizeof fonts) == 0 ? std::string(fonts) + "/fonts" : std::string();
    KVORect area{h, 0, 0, w};
    RipJob job{};
    job.doc = doc;
    job.page = page;
    snprintf(job.outputPath, sizeof job.outputPath, "%s", path.c_str());
    // The job keeps only a pointer, so the folder string must outlive ripRender.
    job.resourceFolder = folder.c_str();
    job.outputFormat = RIP_OUTPUT_PNG;
    job.colourDevice = RIP_DEVICE_RGB;
    job.area = &area;
    job.width = w * zoom;
    job.height = h * zoom;
    // A point is 1/72 inch, so zoom 1 is one pixel to the point and zoom 1.5 gives 108 dots per
    // inch.
    job.resolution = static_cast<int>(72 * zoom);
    job.bandBudget = 20000;
    job.antiAlias = 4;
    int rc = ripRender(&job);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxImage image;
    // A render that returns an error is still used when the job is marked as completed. LoadFile
    // needs the PNG handler registered above.
    if ((rc == 0 || job.completed) && image.LoadFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_PNG))
      bitmap = wxBitmap(image);
    close(file);
  }
  if (page) ipPageRelease(page);
  kvoClearError();
  return bitmap;
}

// The bitmap is placed at the rectangle's corner and not stretched, so the rectangle must have
// been computed at the same zoom.
bool CComparisonView::DrawPage(wxDC& dc, IPDoc* doc, int index, const wxRect& rect, float zoom) {
  if (!doc || rect.IsEmpty()) return false;
  const wxBitmap& bitmap = PageBitmap(doc, index, zoom);
  if (!bitmap.IsOk()) return false;
  dc.DrawBitmap(bitmap, rect.x, rect.y);
  return true;
}

void CComparisonView::ScrollToPosition(int x, int y) {
  Refresh(false);
  Scroll(x, y);
  // Once the document view has scrolled to the same place, OnIdle finds the positions equal and
  // does not scroll a second time.
  followed_ = wxPoint(x, y);
}

void CComparisonView::ScrollWith(int dx, int dy) {
  wxPoint at = GetViewStart();
  // Only the lower end is held at 0 here; the far end is left to Scroll.
  ScrollToPosition(std::max(0, at.x + dx), std::max(0, at.y + dy));
}

void CComparisonView::OnScrollBy(int dx, int dy) {
  ScrollWith(dx, dy);
  // The position is read again after scrolling, so the document view gets the place really
  // reached, not the one asked for.
  if (view_) view_->FollowScroll(GetViewStart().x, GetViewStart().y);
}

void CComparisonView::OnScrollWin(wxScrollWinEvent& event) {
  // The toolkit scrolls this view; the document view follows once it has.
  event.Skip();
  // The position is still the old one while the event is being handled, so it is read only after
  // the toolkit has scrolled.
  CallAfter([this] {
    wxPoint at = GetViewStart();
    followed_ = at;
    Refresh(false);
    if (view_) view_->FollowScroll(at.x, at.y);
  });
}

void CComparisonView::OnMouseWheel(wxMouseEvent& event) {
  // The wheel scrolls the document view, which this view follows.
  if (!view_) return;
  // The event is passed on in the document view's name and not skipped, so this view does not also
  // scroll by itself.
  event.SetEventObject(view_);
  view_->GetEventHandler()->ProcessEvent(event);
}

void CComparisonView::OnIdle(wxIdleEvent& event) {
  event.Skip();
  // The pages scroll with the document view's: both lay their pages out from the same top.
  if (!view_) return;
  // Comparing positions at idle time also catches scrolling that did not come through
  // ScrollToPosition. The start value of -1, -1 makes the first idle event align the views.
  wxPoint at = view_->GetViewStart();
  if (at == followed_) return;
  followed_ = at;
  Scroll(at.x, at.y);
  Refresh(false);
}

void CComparisonView::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  DoPrepareDC(dc);
  dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_APPWORKSPACE)));
  dc.Clear();
  IPDoc* doc = ShownDocument();
  if (!doc) return;
  float zoom = view_ ? view_->GetZoom() : 1.0f;
  // PageBitmap is what updates the cached zoom, so the layout is renewed here before the first
  // page is drawn at a new zoom.
  if (zoom != cachedZoom_) Relayout();
  int vx = 0, vy = 0;
  GetViewStart(&vx, &vy);
  int ux = 0, uy = 0;
  GetScrollPixelsPerUnit(&ux, &uy);
  wxRect visible(vx * ux, vy * uy, GetClientSize().x, GetClientSize().y);
  int top = CCorvanTaviView::kTopMargin;
  int drawn = 0;
  for (int i = 0; i < ipDocGetPageCount(doc); i++) {
    IPPage* page = ipDocGetPage(doc, i);
    float w = 0, h = 0;
    bool sized = page && shownSize(page, &w, &h);
    // Only the size was needed; PageBitmap fetches the page again by its index if it has to render
    // it.
    if (page) ipPageRelease(page);
    if (!sized) continue;
    wxRect r(CCorvanTaviView::kPageGap, top, static_cast<int>(w * zoom), static_cast<int>(h * zoom));
    // The top moves on before the visibility test, so pages out of sight still push the later ones
    // down but are never rendered.
    top += r.height + CCorvanTaviView::kPageGap;
    if (!r.Intersects(visible)) continue;
    // A black shadow 4 pixels right and down, the page in white, then the page drawn.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxBLACK_BRUSH);
    dc.DrawRectangle(r.x + 4, r.y + 4, r.width, r.height);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(r);
    // When the page cannot be rendered the white sheet stays as its place holder.
    DrawPage(dc, doc, i, r, zoom);
    drawn++;
  }
  kvoClearError();
  uiEventLog("comparison-view drawn=%d linked=%d top=%d", drawn, showLinked_ ? 1 : 0, visible.y);
}

void CCorvanTaviView::SetScrollSizesWithCompanion(const wxSize& total, const wxSize& page) {
  // The companion's range only grows here, to the larger of its own and the document view's, so
  // that it can reach every position the document view can. Its own Relayout sets it back to its
  // pages' size.
  if (CComparisonView* companion = FindComparisonView()) {
    const wxSize own = companion->GetVirtualSize();
    companion->SetVirtualSize(std::max(own.x, total.x), std::max(own.y, total.y));
    companion->SetScrollPageSize(wxVERTICAL, page.y);
    companion->SetScrollPageSize(wxHORIZONTAL, page.x);
  }
  SetVirtualSize(std::max(0, total.x), std::max(0, total.y));
  SetScrollPageSize(wxVERTICAL, page.y);
  SetScrollPageSize(wxHORIZONTAL, page.x);
}

CComparisonView* CCorvanTaviView::FindComparisonView() const {
  // A sibling in the frame's comparison split.
  wxWindow* parent = GetParent();
  for (wxWindow* child : parent ? parent->GetChildren() : wxWindowList())
    if (auto* view = dynamic_cast<CComparisonView*>(child)) return view;
  return nullptr;
}

// ---- the comparison's split ----

CComparisonSplitterWnd::CComparisonSplitterWnd(wxWindow* frame)
    : wxSplitterWindow(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_3D | wxSP_LIVE_UPDATE) {
  SetMinimumPaneSize(50);
  SetSashGravity(0.5);
  Bind(wxEVT_SIZE, &CComparisonSplitterWnd::OnSize, this);
}

void CComparisonSplitterWnd::CreateSideBySide(wxWindow* frame, wxWindow* comparisonView, wxWindow* documentView) {
  // The orientation must be set before Create, which does nothing while it is 0.
  orientation_ = 1;
  secondRow_ = 0;
  secondColumn_ = 1;
  Create(frame, comparisonView, documentView);
}

void CComparisonSplitterWnd::CreateStacked(wxWindow* frame, wxWindow* comparisonView, wxWindow* documentView) {
  orientation_ = 2;
  secondRow_ = 1;
  secondColumn_ = 0;
  Create(frame, comparisonView, documentView);
}

void CComparisonSplitterWnd::Create(wxWindow* frame, wxWindow* comparisonView, wxWindow* documentView) {
  if (orientation_ == 0 || !frame || !comparisonView || !documentView) return;
  comparisonId_ = comparisonView->GetId();
  documentId_ = documentView->GetId();
  // A splitter's panes must be its children, hence the move before the split.
  if (comparisonView->GetParent() != this) comparisonView->Reparent(this);
  if (documentView->GetParent() != this) documentView->Reparent(this);
  wxSize size = frame->GetClientSize();
  // Half the frame, but at least 50: a client width of 900 puts the sash at 450, one of 80 at 50.
  if (orientation_ == 1) SplitVertically(comparisonView, documentView, std::max(50, size.x / 2));
  else SplitHorizontally(comparisonView, documentView, std::max(50, size.y / 2));
  documentView->SetFocus();
}

wxWindow* CComparisonSplitterWnd::GetFirstPane() const { return orientation_ ? GetWindow1() : nullptr; }
wxWindow* CComparisonSplitterWnd::GetSecondPane() const { return orientation_ ? GetWindow2() : nullptr; }

// The view is unsplit before it is moved, so that the splitter no longer holds it as a pane.
// Unsplit hides the pane it removes, so the view returns to the frame hidden. With the orientation
// back at 0 both pane getters return null.
void CComparisonSplitterWnd::ReleaseDocumentView(wxWindow* frame) {
  wxWindow* view = GetSecondPane();
  if (!view || !frame) return;
  Unsplit(view);
  view->Reparent(frame);
  if (documentId_) view->SetId(documentId_);
  orientation_ = 0;
}

bool CComparisonSplitterWnd::OnSashPositionChange(int) { return false; }  // the bar cannot be dragged

void CComparisonSplitterWnd::Equalise() {
  // The call arrives deferred from OnSize, so the split may be gone by now.
  if (orientation_ == 0 || !IsSplit()) return;
  wxSize size = GetClientSize();
  int whole = orientation_ == 1 ? size.x : size.y;
  if (whole <= 0) return;
  // The sash's own width is taken off first: 900 pixels with a sash of 6 gives 447 for the first
  // pane.
  SetSashPosition(std::max(50, (whole - GetSashSize()) / 2));
  wxSize first = GetWindow1()->GetSize(), second = GetWindow2()->GetSize();
  uiEventLog("comparison-panes orientation=%d first=%dx%d second=%dx%d", orientation_, first.x, first.y, second.x,
             second.y);
}

void CComparisonSplitterWnd::OnSize(wxSizeEvent& event) {
  event.Skip();
  wxTopLevelWindow* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(this));
  // A minimised window or an empty size would squeeze the panes to nothing useful, so the sash is
  // left alone.
  if ((top && top->IsIconized()) || event.GetSize().x <= 0 || event.GetSize().y <= 0) return;
  // Deferred so that the base class, which gets the skipped event, has laid out the panes at the
  // new size first.
  CallAfter([this] { Equalise(); });
}
