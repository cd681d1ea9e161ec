// The mouse tools' view interface, its XOR feedback layer and the view without a window.
#include "windows/source/tavi/TaviToolView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "global/kvoQuad.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinsert.h"
#include "ipd/ipinsertimage.h"
#include "ipd/ipplacepage.h"
#include "ipd/ipvisual.h"
#include "ipd/ippage.h"
#include "windows/source/tavi/TaviTrackers.h"

// Keeps the drawing state that the mouse tools share, places files on pages and supplies a view
// that needs no window. XorDraw toggles shapes in one list, while labels and export marks are
// stored as client rectangles until they are cleared. In the windowless view PageLayout stacks the
// displayed pages from top to bottom, and hit testing, both point conversions and the visible
// rectangle all build on it. Pages read by AnalysePage are held until that view is destroyed.
bool TaviXorShape::operator==(const TaviXorShape& o) const {
  if (kind != o.kind || rgb != o.rgb || filled != o.filled || style != o.style || points.size() != o.points.size())
    return false;
  for (size_t i = 0; i < points.size(); i++)
    if (points[i].x != o.points[i].x || points[i].y != o.points[i].y) return false;
  return true;
}

bool TaviToolView::XorDraw(const TaviXorShape& shape) {
  if (!CanDraw()) return false;
  // The search compares colour, style and every point exactly, so a tool erases a shape only by
  // passing the same shape again. A shape computed anew from a moved pointer would be added beside
  // the old one.
  auto it = std::find(xor_.begin(), xor_.end(), shape);
  if (it != xor_.end()) xor_.erase(it);
  else xor_.push_back(shape);
  XorChanged();
  return true;
}

namespace {
// The client rectangle {top, left, bottom, right} (top < bottom) of a page rectangle.
KVORect clientBox(TaviToolView* view, int page, const KVORect& pageRect) {
  // Two opposite corners are enough, but a turned page can swap which of them is left or upper in
  // the client, so the minimum and maximum put the sides in order.
  const KVOPoint a = view->PageToClient(page, KVOPoint{pageRect.left, pageRect.bottom});
  const KVOPoint b = view->PageToClient(page, KVOPoint{pageRect.right, pageRect.top});
  return KVORect{std::min(a.y, b.y), std::min(a.x, b.x), std::max(a.y, b.y), std::max(a.x, b.x)};
}
}  // namespace

void TaviToolView::DrawLabel(int page, const KVORect& pageRect, const std::string& text, int height) {
  if (text.empty()) return;
  labels_.push_back(TaviLabel{clientBox(this, page, pageRect), text, height});
}

void TaviToolView::EraseLabel(int page, const KVORect& pageRect) {
  KVORect r = pageRect;
  // The sides are put in order before the growth below; on a reversed rectangle the same offsets
  // would shrink the area instead of widening it.
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.bottom > r.top) std::swap(r.bottom, r.top);
  r.left -= 20, r.right += 20, r.bottom -= 2, r.top += 2;
  Invalidate(page, r);
}

void TaviToolView::DrawExportMark(int page, const KVORect& pageRect) {
  marks_.push_back(clientBox(this, page, pageRect));
}

bool TaviToolView::PointToEdge(int edge, float inset, KVOPoint* point) {
  KVORect r = VisibleClientRect();  // {top, left, bottom, right}
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  switch (edge) {
    case 0: point->x = r.left + inset; break;
    case 1: point->x = r.right - inset; break;
    case 2: point->y = r.top + inset; break;
    case 3: point->y = r.bottom - inset; break;
    default: return false;
  }
  return true;
}

int64_t TaviToolView::ClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void TaviToolView::ClearXor() {
  xor_.clear();
  XorChanged();
}

int TaviToolView::PlaceFile(const char* path, int sourcePage, int page, const KVORect* target) {
  IPDoc* doc = GetDocument();
  if (!doc || !path || page < 0 || page >= ipDocGetPageCount(doc)) {
    KVO_SET_ERROR(KVO_ERR_MISSING_ARGS, "Nothing to place");
    return KVO_ERR_MISSING_ARGS;
  }
  char head[5] = {0};
  if (FILE* f = std::fopen(path, "rb")) {
    // A short read clears the first byte, so a file under four bytes cannot match the PDF mark.
    // Such a file, or one that cannot be opened, goes on to the image branch, whose result is
    // returned.
    if (std::fread(head, 1, 4, f) != 4) head[0] = 0;
    std::fclose(f);
  }
  KVORect area{};
  if (target) area = ipRectNormalised(*target);
  if (std::memcmp(head, "%PDF", 4) == 0) {
    PlacePageInfo info{};
    info.targetDoc = doc;
    info.targetIndex = page;
    info.sourcePath = path;
    info.sourceIndex = sourcePage;
    // The request points at the local area, which therefore has to live until the call returns.
    // Null stands for no target.
    info.targetRect = target ? &area : nullptr;
    info.kind = IP_PLACE_FIT;
    return ipDocPlacePageFromFile(&info, 0);
  }
  IPInsertImageInfo info{};
  info.doc = doc;
  info.pageNum = page;
  info.path = path;
  if (target) {
    info.targetRect = area;
    info.hasTarget = 1;
  }
  info.fitMode = IP_IMAGE_FIT_FIT;
  // The placement tool records the paste itself afterwards, so the insertion must not add an undo
  // step of its own.
  info.noUndo = 1;
  return ipPageInsertImage(&info);
}

bool TaviHeadlessView::PageLayout(int page, KVORect* shown, float* top) {
  if (!doc_ || page < 0 || page >= ipDocGetPageCount(doc_)) return false;
  // The heights of the earlier pages add up to the top of this one: after pages 800 and 600 high,
  // page 2 starts at 1400. Each call loads every page up to the one asked for.
  float y = 0;
  for (int i = 0; i <= page; i++) {
    IPPage* p = ipDocGetPage(doc_, i);
    if (!p) return false;
    KVORect box;
    ipPageGetCropBox(p, &box);
    QuadSpace qs{};
    ipPageGetQuadSpace(p, &qs);
    // The crop box and the rotation are already in local variables, so the page can be given back
    // before they are used.
    ipPageRelease(p);
    kvoRectRotate(&qs, &box);
    if (i == page) {
      *shown = box;
      *top = y;
      return true;
    }
    y += std::fabs(box.top - box.bottom);
  }
  return false;
}

int TaviHeadlessView::PageAtPoint(const KVOPoint& client) {
  int count = doc_ ? ipDocGetPageCount(doc_) : 0;
  if (count <= 0) return -1;
  for (int i = 0; i < count; i++) {
    KVORect shown;
    float top;
    if (!PageLayout(i, &shown, &top)) return -1;
    // Only y decides. With a first page 800 high, y 799 is page 0 and y 800 is page 1; a point
    // above the stack gives page 0 and one below it the last page.
    if (client.y < top + std::fabs(shown.top - shown.bottom)) return i;
  }
  return count - 1;
}

bool TaviHeadlessView::ClientToPage(int page, const KVOPoint& client, KVOPoint* out) {
  KVORect shown;
  float top;
  if (!PageLayout(page, &shown, &top)) return false;
  // Client y grows downwards and page y upwards. On a first page shown from 0 to 800, client (10,
  // 30) becomes (10, 770), which is then turned back to the unrotated page space.
  KVOPoint p{shown.left + client.x, shown.top - (client.y - top)};
  QuadSpace qs{};
  ipDocGetPageQuadSpace(doc_, page, &qs);
  kvoPointUnrotate(&qs, &p);
  *out = p;
  return true;
}

KVOPoint TaviHeadlessView::PageToClient(int page, const KVOPoint& point) {
  KVORect shown;
  float top;
  // There is no way to report failure here, so a page without a layout gives the point back
  // unconverted.
  if (!PageLayout(page, &shown, &top)) return point;
  KVOPoint p = point;
  QuadSpace qs{};
  ipDocGetPageQuadSpace(doc_, page, &qs);
  kvoPointRotate(&qs, &p);
  return KVOPoint{p.x - shown.left, top + (shown.top - p.y)};
}

KVORect TaviHeadlessView::VisibleClientRect() {
  KVORect shown;
  float top;
  if (!PageLayout(currentPage_, &shown, &top)) return KVORect{};
  return KVORect{top, 0, top + std::fabs(shown.top - shown.bottom), std::fabs(shown.right - shown.left)};
}

int TaviHeadlessView::AnalysePage(int page) {
  if (!doc_ || page < 0 || page >= ipDocGetPageCount(doc_)) return 0;
  IPPage* p = ipDocGetPage(doc_, page);
  if (!p) return kvoErrorCode();
  int code = 0;
  ipPageGetFirstVisObject(p, &code);
  // Each page is held once however often it is analysed; the extra use from a repeated call is
  // released at once, and the destructor releases the held ones.
  if (std::find(held_.begin(), held_.end(), p) == held_.end()) held_.push_back(p);
  else ipPageRelease(p);
  return code;
}

TaviHeadlessView::~TaviHeadlessView() {
  for (IPPage* p : held_) ipPageRelease(p);
}

void TaviHeadlessView::Invalidate(int page, const KVORect& area) {
  (void)page;
  invalidated_.push_back(area);
}

void TaviHeadlessView::CropToBox(int page, const KVORect* box) {
  cropDialogs_++;
  cropPage_ = page;
  cropPreset_ = box != nullptr;
  cropBox_ = box ? *box : KVORect{};
  // The crop is carried out only when the simulated dialog accepts and a box was given; otherwise
  // the request is just recorded.
  if (acceptCrop_ && box) cropResult_ = taviCropPageToBox(doc_, page, *box);
}

bool TaviHeadlessView::HasRestriction(const char* name) {
  return name && std::find(restrictions_.begin(), restrictions_.end(), std::string(name)) != restrictions_.end();
}
