// The view's drawing tools and crop tool (see TaviTrackers.h).
#include "windows/source/tavi/TaviTrackers.h"

#include <cmath>

#include "global/kvoError.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdoc.h"
#include "ipd/ipgstate.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/ipshapes.h"
#include "ipd/ipundo.h"
#include "ipd/ipvisual.h"

void TaviMouseTracker::Begin(int page, const KVOPoint& point) {
  page_ = page;
  anchor_ = current_ = point;
  moved_ = false;
}

void TaviMouseTracker::TrackTo(const KVOPoint& point, bool constrain) {
  KVOPoint p = point;
  if (constrain) {
    // A square on the pointer's side: the side is the vertical distance, whole units.
    float d = std::trunc(anchor_.y - p.y);
    bool belowRight = p.y < anchor_.y && p.x > anchor_.x;
    bool aboveLeft = p.y > anchor_.y && p.x < anchor_.x;
    p.x = (belowRight || aboveLeft) ? anchor_.x + d : anchor_.x - d;
  }
  if (p.x != current_.x || p.y != current_.y) moved_ = true;
  current_ = p;
}

KVORect TaviMouseTracker::GetBand() const {
  return ipRectNormalised(KVORect{anchor_.y, anchor_.x, current_.y, current_.x});
}

namespace {

// Selects the new object alone and reports the area it covers.
TaviShapeResult selected(IPDoc* doc, int pageIndex, IPVis* object) {
  TaviShapeResult r;
  if (!object) return r;
  r.object = object;
  r.area = ipRectNormalised(object->bbox);
  IPSelect* select = ipDocGetSelect(doc);
  IPPage* page = ipDocGetLoadedPage(doc, pageIndex);
  if (select && page) {
    ipSelectClear(select);
    if (ipSelectAdd(select, page, object, 1)) kvoClearError();
  }
  if (!page) kvoClearError();
  return r;
}

// The tool's page, loaded (caller releases); null when it cannot be had.
IPPage* toolPage(IPDoc* doc, int index) {
  IPPage* page = doc ? ipDocGetPage(doc, index) : nullptr;
  if (!page) kvoClearError();
  return page;
}

}  // namespace

TaviShapeResult RectTracker::End(IPDoc* doc, const IPGState* gstate) {
  if (!moved_) return {};
  IPPage* page = toolPage(doc, page_);
  if (!page) return {};
  KVORect band = GetBand();
  IPVis* v = ipPageAddRectangle(page, &band, gstate, "add rectangle", IP_SHAPE_KEEP, nullptr, nullptr, 0);
  TaviShapeResult r = selected(doc, page_, v);
  ipPageRelease(page);
  return r;
}

TaviShapeResult EllipseTracker::End(IPDoc* doc, const IPGState* gstate) {
  if (!moved_) return {};
  IPPage* page = toolPage(doc, page_);
  if (!page) return {};
  KVORect band = GetBand();
  IPVis* v = ipPageAddEllipse(page, &band, gstate, IP_SHAPE_KEEP, nullptr, nullptr, 0);
  TaviShapeResult r = selected(doc, page_, v);
  ipPageRelease(page);
  return r;
}

void LineTracker::TrackTo(const KVOPoint& point, bool constrain) {
  KVOPoint p = point;
  if (constrain) {
    float dx = p.x - anchor_.x, dy = p.y - anchor_.y;
    if (std::fabs(dx) > 4 * std::fabs(dy)) {
      p.y = anchor_.y;
    } else if (std::fabs(dy) > 4 * std::fabs(dx)) {
      p.x = anchor_.x;
    } else {
      p.x = anchor_.x + (dx < 0 ? -std::fabs(dy) : std::fabs(dy));
    }
  }
  if (p.x != current_.x || p.y != current_.y) moved_ = true;
  current_ = p;
}

TaviShapeResult LineTracker::End(IPDoc* doc, const IPGState* gstate) {
  if (!moved_) return {};
  IPPage* page = toolPage(doc, page_);
  if (!page) return {};
  KVOPoint ends[2] = {anchor_, current_};
  IPVis* v = ipPageAddLine(page, ends, gstate, IP_SHAPE_KEEP, nullptr, nullptr, 0);
  TaviShapeResult r = selected(doc, page_, v);
  ipPageRelease(page);
  return r;
}

void FreehandTracker::Begin(int page, const KVOPoint& point) {
  TaviMouseTracker::Begin(page, point);
  points_.assign(1, point);
}

void FreehandTracker::TrackTo(const KVOPoint& point, bool) {
  const KVOPoint& last = points_.back();
  if (std::hypot(point.x - last.x, point.y - last.y) <= 1.0) return;
  points_.push_back(point);
  current_ = point;
  moved_ = true;
}

namespace {
// Adds the points as a polygon path ("add polygon"; a closed shape ends on its first point)
// and selects it.
TaviShapeResult addPolygon(IPDoc* doc, int pageIndex, const std::vector<KVOPoint>& pts, const IPGState* gstate) {
  IPPage* page = toolPage(doc, pageIndex);
  if (!page) return {};
  IPPolygonRequest request{};
  request.points = pts.data();
  request.count = static_cast<int32_t>(pts.size());
  request.gstate = gstate;
  request.add = IP_SHAPE_KEEP;
  IPVis* v = ipPageAddPolygon(page, &request);
  TaviShapeResult r = selected(doc, pageIndex, v);
  ipPageRelease(page);
  return r;
}
}  // namespace

TaviShapeResult FreehandTracker::End(IPDoc* doc, const IPGState* gstate) {
  if (points_.size() < 2) return {};
  std::vector<KVOPoint> pts = points_;
  const KVOPoint& first = pts.front();
  bool closed = pts.size() > 2 && std::hypot(pts.back().x - first.x, pts.back().y - first.y) < 4.0;
  if (closed) pts.back() = first;
  return addPolygon(doc, page_, pts, gstate);
}

void PolygonTracker::Begin(int page, const KVOPoint& point) {
  TaviMouseTracker::Begin(page, point);
  points_.assign(1, point);
  closing_ = false;
}

void PolygonTracker::TrackTo(const KVOPoint& point, bool constrain) {
  (void)constrain;
  current_ = point;
  const KVOPoint& first = points_.front();
  closing_ = points_.size() > 2 && std::hypot(point.x - first.x, point.y - first.y) < 4.0;
}

bool PolygonTracker::Click(const KVOPoint& point) {
  TrackTo(point, false);
  if (closing_) return true;
  const KVOPoint& last = points_.back();
  if (point.x != last.x || point.y != last.y) points_.push_back(point);
  moved_ = points_.size() > 1;
  return false;
}

TaviShapeResult PolygonTracker::Finish(IPDoc* doc, const IPGState* gstate) {
  if (points_.size() < 2) return {};
  std::vector<KVOPoint> pts = points_;
  if (closing_) pts.push_back(pts.front());
  return addPolygon(doc, page_, pts, gstate);
}

void CropTracker::Begin(int page, const KVOPoint& point) {
  keepBox_ = hasBox_ && page == boxPage_ && point.x >= box_.left && point.x <= box_.right && point.y >= box_.bottom &&
             point.y <= box_.top;
  if (!keepBox_) Reset();
  TaviMouseTracker::Begin(page, point);
}

void CropTracker::ButtonUp() {
  KVORect band = GetBand();
  bool keep = keepBox_;
  keepBox_ = false;
  if (!moved_ || band.right - band.left < 1 || band.top - band.bottom < 1) {
    if (!keep) Reset();
    return;
  }
  box_ = band;
  boxPage_ = page_;
  hasBox_ = true;
}

int CropTracker::Apply(IPDoc* doc) {
  if (!hasBox_) return 0;
  IPPage* page = toolPage(doc, boxPage_);
  if (!page) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT;
  KVORect media;
  ipPageGetMediaBox(page, &media);
  media = ipRectNormalised(media);
  KVORect crop;
  int rc = 0;
  if (!kvoRectIntersection(&crop, &box_, &media)) rc = KVO_ERR_RANGE;
  // The old crop box goes on the undo stack first: an edit that cannot be undone is not made.
  if (!rc) rc = ipSelectUndoSaveCropPage(ipDocGetSelect(doc), boxPage_, page, 0);
  if (!rc) rc = ipPageSetCropBox(page, &crop);
  if (!rc) {
    ipPageSetModified(page);
    ipDocSetModified(doc);
  }
  ipPageRelease(page);
  Reset();
  return rc;
}

void CropTracker::Reset() {
  hasBox_ = false;
  boxPage_ = -1;
  box_ = KVORect{};
}

int taviCropPagesToMargins(IPDoc* doc, int first, int last, const float margins[4], int* cropped) {
  *cropped = 0;
  if (!doc || first < 0 || last >= ipDocGetPageCount(doc) || first > last) return KVO_ERR_RANGE;
  IPSelect* select = ipDocGetSelect(doc);
  if (int rc = ipSelectUndoBegin(select, "crop")) return rc;
  int rc = 0;
  for (int index = first; index <= last && !rc; index++) {
    IPPage* page = ipDocGetPage(doc, index);
    if (!page) {
      rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT;
      break;
    }
    KVORect media;
    ipPageGetMediaBox(page, &media);
    media = ipRectNormalised(media);
    KVORect crop{media.top - margins[3], media.left + margins[0], media.bottom + margins[1], media.right - margins[2]};
    if (crop.right > crop.left && crop.top > crop.bottom) {
      // The old crop box goes on the undo stack first: an edit that cannot be undone is not made.
      rc = ipSelectUndoSaveCropPage(select, index, page, 0);
      if (!rc) rc = ipPageSetCropBox(page, &crop);
      if (!rc) {
        ipPageSetModified(page);
        (*cropped)++;
      }
    }
    ipPageRelease(page);
  }
  ipSelectUndoEnd(select);
  if (*cropped) ipDocSetModified(doc);
  return rc;
}

bool taviApplyPickedColours(IPGState* state, bool fillChanged, long fill, bool lineChanged, long line) {
  if (!state) return false;
  auto colourOf = [](long value) {
    IPColour colour{};
    colour.count = 1;
    if (value >= 0) ipColourFromRGB24(&colour, static_cast<uint32_t>(value));
    return colour;
  };
  IPColour nextFill = fillChanged ? colourOf(fill) : state->fill;
  IPColour nextLine = lineChanged ? colourOf(line) : state->stroke;
  bool kept = nextFill.kind || nextLine.kind;
  if (fillChanged && (fill >= 0 || kept)) state->fill = nextFill;
  if (lineChanged && (line >= 0 || kept)) state->stroke = nextLine;
  return kept;
}
