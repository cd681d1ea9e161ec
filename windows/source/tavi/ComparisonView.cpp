// The comparison view (see ComparisonView.h).
#include "windows/source/tavi/ComparisonView.h"

#include <sys/mman.h>
#include <unistd.h>

#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/settings.h>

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
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // Pixel steps, like the document view's, so that this view can stand where it stands.
  SetScrollRate(1, 1);
  Bind(wxEVT_PAINT, &CComparisonView::OnPaint, this);
  Bind(wxEVT_IDLE, &CComparisonView::OnIdle, this);
  Relayout();
}

CComparisonView::~CComparisonView() = default;

void CComparisonView::SetShowLinked(bool linked) {
  if (linked == showLinked_) return;
  showLinked_ = linked;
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
  kvoClearError();
  SetVirtualSize(width, height);
}

const wxBitmap& CComparisonView::PageBitmap(IPDoc* doc, int index, float zoom) {
  if (doc != cachedDoc_ || zoom != cachedZoom_) {
    pages_.clear();
    cachedDoc_ = doc;
    cachedZoom_ = zoom;
  }
  auto found = pages_.find(index);
  if (found != pages_.end()) return found->second;
  wxBitmap& bitmap = pages_[index];
  IPPage* page = ipDocGetPage(doc, index);
  float w = 0, h = 0;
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
    job.resourceFolder = folder.c_str();
    job.outputFormat = RIP_OUTPUT_PNG;
    job.colourDevice = RIP_DEVICE_RGB;
    job.area = &area;
    job.width = w * zoom;
    job.height = h * zoom;
    job.resolution = static_cast<int>(72 * zoom);
    job.bandBudget = 20000;
    job.antiAlias = 4;
    int rc = ripRender(&job);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxImage image;
    if ((rc == 0 || job.completed) && image.LoadFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_PNG))
      bitmap = wxBitmap(image);
    close(file);
  }
  if (page) ipPageRelease(page);
  kvoClearError();
  return bitmap;
}

void CComparisonView::OnIdle(wxIdleEvent& event) {
  event.Skip();
  // The pages scroll with the document view's: both lay their pages out from the same top.
  if (!view_) return;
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
    if (page) ipPageRelease(page);
    if (!sized) continue;
    wxRect r(CCorvanTaviView::kPageGap, top, static_cast<int>(w * zoom), static_cast<int>(h * zoom));
    top += r.height + CCorvanTaviView::kPageGap;
    if (!r.Intersects(visible)) continue;
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(r.Inflate(1));
    const wxBitmap& bitmap = PageBitmap(doc, i, zoom);
    if (bitmap.IsOk()) dc.DrawBitmap(bitmap, r.x, r.y);
    drawn++;
  }
  kvoClearError();
  uiEventLog("comparison-view drawn=%d linked=%d top=%d", drawn, showLinked_ ? 1 : 0, visible.y);
}

CComparisonView* CCorvanTaviView::FindComparisonView() const {
  // A sibling in the frame's comparison split.
  wxWindow* parent = GetParent();
  for (wxWindow* child : parent ? parent->GetChildren() : wxWindowList())
    if (auto* view = dynamic_cast<CComparisonView*>(child)) return view;
  return nullptr;
}
