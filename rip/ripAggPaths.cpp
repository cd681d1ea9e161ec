// Coverage through AGG: device-space polygons are filled (non-zero or even-odd), stroked
// (AGG's stroker with PDF caps, joins and miter limit) or drawn as clips into the scratch clip
// map. The rasteriser always clips against the whole output, never against the band, so a
// path covers exactly the same pixels whichever band is being drawn; only the band's rows are
// swept. Without anti-aliasing coverage is thresholded at one half. Coordinates are clipped
// in double precision before AGG's fixed point, so far-away points cannot overflow it.
#include <cstring>

#include <agg_conv_stroke.h>
#include <agg_gamma_functions.h>
#include <agg_path_storage.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_rasterizer_sl_clip.h>
#include <agg_scanline_u.h>

#include "rip/ripimp.h"

namespace {

using Rasteriser = agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl>;

void buildPath(const RipPolygon& poly, agg::path_storage* ps, bool closeAll) {
  int32_t begin = 0;
  for (size_t s = 0; s < poly.ends.size(); s++) {
    int32_t end = poly.ends[s];
    if (end - begin >= 1) {
      ps->move_to(poly.xy[2 * begin], poly.xy[2 * begin + 1]);
      for (int32_t i = begin + 1; i < end; i++) ps->line_to(poly.xy[2 * i], poly.xy[2 * i + 1]);
      if (closeAll || poly.closed[s]) ps->close_polygon();
    }
    begin = end;
  }
}

void setUp(const RENDER* r, Rasteriser* ras, bool evenOdd) {
  ras->clip_box(0, 0, r->outputColumns, r->outputRows);
  ras->filling_rule(evenOdd ? agg::fill_even_odd : agg::fill_non_zero);
  if (!r->antiAlias || (r->device & 0xFF) == RIP_DEVICE_BIT) ras->gamma(agg::gamma_threshold(0.5));
}

// Hands the band's rows of the rasterised shape to fn(row, x, length, covers).
template <class Fn>
void sweepBand(const RENDER* r, Rasteriser* ras, Fn fn) {
  if (!ras->rewind_scanlines()) return;
  if (ras->max_y() < r->bandStart || ras->min_y() >= r->bandEnd) return;
  if (ras->min_y() < r->bandStart && !ras->navigate_scanline(r->bandStart)) return;
  agg::scanline_u8 sl;
  sl.reset(ras->min_x(), ras->max_x());
  while (ras->sweep_scanline(sl)) {
    int y = sl.y();
    if (y >= r->bandEnd) break;
    if (y < r->bandStart) continue;
    unsigned spans = sl.num_spans();
    auto span = sl.begin();
    for (;;) {
      fn(y - r->bandStart, span->x, static_cast<int>(span->len), span->covers);
      if (--spans == 0) break;
      ++span;
    }
  }
}

bool meetsBand(const RENDER* r, const RipPolygon& poly, double grow) {
  return !poly.xy.empty() && poly.maxY + grow >= r->bandStart && poly.minY - grow < r->bandEnd &&
         poly.maxX + grow >= 0 && poly.minX - grow < r->outputColumns;
}

// The polygon's closed subpaths added to the rasteriser under the fill rule.
void fillPolygon(const RENDER* r, Rasteriser* ras, const RipPolygon& poly, bool evenOdd) {
  setUp(r, ras, evenOdd);
  agg::path_storage ps;
  buildPath(poly, &ps, true);
  ras->add_path(ps);
}

}  // namespace

namespace {

// Hands the swept coverage to the paint: a flat colour span by span, a varying paint pixel by pixel.
void paintSpans(RENDER* r, Rasteriser* ras, const RipPaint& paint) {
  if (paint.flat) {
    sweepBand(r, ras, [&](int row, int x, int len, const uint8_t* covers) { ripCoverSpan(r, x, row, len, covers, &paint.colour); });
    return;
  }
  sweepBand(r, ras, [&](int row, int x, int len, const uint8_t* covers) {
    for (int i = 0; i < len; i++) {
      RipDeviceColour c;
      unsigned alpha = 255;
      if (paint.source(x + i, row + r->bandStart, &c, &alpha)) ripPaintPixel(r, x + i, row, &c, covers[i] * alpha / 255);
    }
  });
}

}  // namespace

int ripAggFill(RENDER* r, const RipPolygon& poly, bool evenOdd, const RipPaint& paint) {
  if (!paint.paints || !meetsBand(r, poly, 1)) return 0;
  Rasteriser ras;
  fillPolygon(r, &ras, poly, evenOdd);
  paintSpans(r, &ras, paint);
  return 0;
}

int ripAggStroke(RENDER* r, const RipPolygon& poly, double width, int cap, int join, double miterLimit,
                 const RipPaint& paint) {
  double grow = width + (miterLimit > 1 ? miterLimit * width : width) + 2;
  if (!paint.paints || !meetsBand(r, poly, grow)) return 0;
  Rasteriser ras;
  setUp(r, &ras, false);
  agg::path_storage ps;
  buildPath(poly, &ps, false);
  agg::conv_stroke<agg::path_storage> stroke(ps);
  stroke.width(width);
  stroke.line_cap(cap == 1 ? agg::round_cap : cap == 2 ? agg::square_cap : agg::butt_cap);
  stroke.line_join(join == 1 ? agg::round_join : join == 2 ? agg::bevel_join : agg::miter_join_revert);
  stroke.miter_limit(miterLimit >= 1 ? miterLimit : 10.0);
  ras.add_path(stroke);
  paintSpans(r, &ras, paint);
  return 0;
}

int ripAggClip(RENDER* r, const RipPolygon& poly, bool evenOdd, const RipBandBox& box) {
  if (!r->clipMapSaved || box.empty()) return 0;
  int w = r->clipMapWidth;
  for (int row = box.row0; row < box.row1; row++)
    memset(r->clipMapSaved + static_cast<size_t>(row) * static_cast<size_t>(w) + box.x0, 0, static_cast<size_t>(box.x1 - box.x0));
  if (!meetsBand(r, poly, 1)) return 0;
  Rasteriser ras;
  fillPolygon(r, &ras, poly, evenOdd);
  sweepBand(r, &ras, [&](int row, int x, int len, const uint8_t* covers) {
    if (row < box.row0 || row >= box.row1) return;
    if (x < box.x0) {
      covers += box.x0 - x;
      len -= box.x0 - x;
      x = box.x0;
    }
    if (x + len > box.x1) len = box.x1 - x;
    if (len > 0) memcpy(r->clipMapSaved + static_cast<size_t>(row) * static_cast<size_t>(w) + x, covers, static_cast<size_t>(len));
  });
  return 0;
}

int ripAggCoverage(const RipPolygon& poly, bool evenOdd, bool threshold, double dx, double dy, int width, int height,
                   uint8_t* out) {
  memset(out, 0, static_cast<size_t>(width) * static_cast<size_t>(height));
  if (poly.xy.empty() || width <= 0 || height <= 0) return 0;
  Rasteriser ras;
  ras.clip_box(0, 0, width, height);
  ras.filling_rule(evenOdd ? agg::fill_even_odd : agg::fill_non_zero);
  if (threshold) ras.gamma(agg::gamma_threshold(0.5));
  RipPolygon moved = poly;
  for (size_t i = 0; i + 1 < moved.xy.size(); i += 2) {
    moved.xy[i] += dx;
    moved.xy[i + 1] += dy;
  }
  agg::path_storage ps;
  buildPath(moved, &ps, true);
  ras.add_path(ps);
  if (!ras.rewind_scanlines()) return 0;
  agg::scanline_u8 sl;
  sl.reset(ras.min_x(), ras.max_x());
  while (ras.sweep_scanline(sl)) {
    int y = sl.y();
    if (y < 0 || y >= height) continue;
    unsigned spans = sl.num_spans();
    auto span = sl.begin();
    for (;;) {
      int x = span->x, len = static_cast<int>(span->len);
      const uint8_t* covers = span->covers;
      if (x < 0) {
        covers -= x;
        len += x;
        x = 0;
      }
      if (x + len > width) len = width - x;
      if (len > 0) memcpy(out + static_cast<size_t>(y) * static_cast<size_t>(width) + x, covers, static_cast<size_t>(len));
      if (--spans == 0) break;
      ++span;
    }
  }
  return 0;
}
