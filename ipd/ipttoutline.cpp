// TrueType glyph outlines. A slot's point arrays are made once and kept with the raw font;
// compound glyphs gather their components' points into a scratch list each time they are
// drawn. Every read stays inside the glyph's own data (its loca extent).
#include "ipd/ipttoutline.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcidfont.h"
#include "ipd/ipcmap.h"
#include "ipd/ipdmutil.h"
#include "ipd/iperror.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipglyph.h"
#include "ipd/ipops.h"
#include "ipd/ipfontbytes.h"
#include "ipd/iprawfont.h"
#include "ipd/iptruetype.h"
#include "ipd/iptype1.h"
#include "ipd/ipvisual.h"

namespace {


// Signed fixed point with 14 fraction bits: 16384 gives 1.0, 24576 gives 1.5, and the range runs
// from -2 to just under 2.
float f2dot14(int16_t v) { return v / 16384.0f; }


// Reads contour ends, instruction length, flags, then x steps and y steps, in the order they lie
// in the data. A false return may leave arrays already hung on the slot; ipTTReadGlyphData frees
// them, so another caller would have to do the same.
bool readSimple(IPByteView& g, TTGlyphSlot* s, int16_t contours, float scale) {
  size_t at = 10;
  int32_t last = -1;
  for (int16_t i = 0; i < contours; i++) {
    int32_t e = g.u16(at + 2 * static_cast<size_t>(i));
    // Contour ends must rise: anything else would place points outside the arrays.
    if (e <= last) return false;
    last = e;
  }
  // The largest contour end gives the point count: ends 3 and 7 mean 8 points. A failed read is
  // looked for here, before that count sizes an allocation.
  at += 2 * static_cast<size_t>(contours);
  if (g.bad || last < 0) return false;
  int32_t points = last + 1;
  uint16_t instr = g.u16(at);
  at += 2 + instr;
  // The flags first: a glyph whose flags run past its data is dropped before the point arrays
  // are made (every entry of those is written below).
  uint8_t* flags = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(points), "glyph gFlags"));
  if (!flags) return false;
  // Flags are stored run-length coded: bit 8 says the next byte counts further copies. A flag with
  // a repeat byte of 3 fills four entries, so the data may hold far fewer flag bytes than there
  // are points.
  for (int32_t p = 0; p < points;) {
    uint8_t f = g.u8(at++);
    flags[p++] = f;
    if (f & 8) {
      uint8_t repeat = g.u8(at++);
      // A run must end within the array: with 10 points and 8 flags placed, a repeat of 3 would
      // write an eleventh entry, so the glyph is refused.
      if (p + repeat > points) {
        free(flags);
        return false;
      }
      for (int r = 0; r < repeat; r++) flags[p++] = f;
    }
    // Flags running past the glyph's data: unreadable (not tens of thousands of points read
    // from nothing).
    if (g.bad) {
      free(flags);
      return false;
    }
  }
  s->xs = static_cast<float*>(kvoMalloc(sizeof(float) * static_cast<size_t>(points), "glyphdata pts"));
  s->ys = static_cast<float*>(kvoMalloc(sizeof(float) * static_cast<size_t>(points), "glyphdata pts"));
  s->onCurve = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(points), "glyphdata onCurve"));
  // Zeroed, unlike the other arrays, because only the entries of contour ends are written later.
  s->contourEnd = static_cast<uint8_t*>(kvoCalloc(static_cast<size_t>(points), "endPoints array"));
  if (!s->xs || !s->ys || !s->onCurve || !s->contourEnd) {
    free(flags);
    return false;
  }
  for (int32_t p = 0; p < points; p++) {
    uint8_t f = flags[p];
    float v = 0;
    // Bit 2 marks a one-byte step whose sign comes from bit 0x10. Without bit 2, a set 0x10 means
    // the x is unchanged and no bytes are stored, and a clear one means a signed 16-bit step. Byte
    // 200 with 0x10 clear is a step of -200.
    if (f & 2) {
      v = g.u8(at++);
      if (!(f & 0x10)) v = -v;
    } else if (!(f & 0x10)) {
      v = g.s16(at);
      at += 2;
    }
    // Font units become thousandths of an em: with 2048 units per em the scale is 2.048, so a step
    // of 1024 becomes 500.
    s->xs[p] = v / scale;
  }
  // The y steps begin only after the last x step, so the two loops cannot be merged. Here bit 4
  // marks the one-byte form and 0x20 plays the part that 0x10 has for x.
  for (int32_t p = 0; p < points; p++) {
    uint8_t f = flags[p];
    float v = 0;
    if (f & 4) {
      v = g.u8(at++);
      if (!(f & 0x20)) v = -v;
    } else if (!(f & 0x20)) {
      v = g.s16(at);
      at += 2;
    }
    s->ys[p] = v / scale;
    s->onCurve[p] = f & 1;
  }
  free(flags);
  if (g.bad) return false;
  at = 10;
  // The ends are read a second time. They were checked to rise, so the last one is the largest and
  // each index is below the point count.
  for (int16_t i = 0; i < contours; i++) s->contourEnd[g.u16(at + 2 * static_cast<size_t>(i))] = 1;
  s->pointCount = static_cast<uint16_t>(points);
  return true;
}

// The slot of a glyph, or -1 when it has no data.
int32_t slotOf(const TrueTypeTables* tt, int32_t gid) {
  // Glyph 0 is the only glyph that may use slot 0. For the others a location entry below 1 means
  // there is no outline, and the range test must come before loca is indexed.
  if (gid <= 0 || gid >= tt->numGlyphs || !tt->loca) return gid == 0 && tt->loca && tt->loca[0] >= 0 ? 0 : -1;
  int32_t s = tt->loca[gid];
  return s >= 1 && s < tt->slotCount ? s : -1;
}

// Appends the absolute points of glyph gid (components placed) to out. 0, 19 for a component
// outside the font, -1 when the glyph has no usable data.
int collect(TrueTypeTables* tt, int32_t gid, int depth, TTPoints* out) {
  // Works by recursion: a simple glyph adds its points directly, while a compound glyph collects
  // each component into a list of its own, transforms it, moves it and appends it. No bearing
  // shift is applied here, so components keep their own coordinates; glyphPoints shifts the
  // finished glyph once.
  int32_t slot = slotOf(tt, gid);
  if (slot < 0) return -1;
  TTGlyphSlot* s = ipTTReadGlyphData(tt, slot);
  if (!s) return -1;
  if (s->componentCount == 0) {
    if (!out->grow(s->pointCount)) return -1;
    // Steps are summed across the whole glyph, not per contour: the first point of a contour is
    // relative to the last point of the one before.
    float x = 0, y = 0;
    for (int32_t p = 0; p < s->pointCount; p++) {
      x += s->xs[p], y += s->ys[p];
      out->x[out->n] = x, out->y[out->n] = y;
      out->on[out->n] = s->onCurve[p], out->end[out->n] = s->contourEnd[p];
      out->n++;
    }
    return 0;
  }
  // Ends the recursion for a glyph that contains itself. The level above sees -1 and leaves out
  // just that component.
  if (depth >= IP_TT_MAX_NESTING) return -1;
  // The components are copied: reading a nested glyph may use this slot's neighbours.
  int count = s->componentCount;
  TTComponent comps[IP_TT_MAX_COMPONENTS];
  memcpy(comps, s->components, sizeof(TTComponent) * static_cast<size_t>(count));
  for (int i = 0; i < count; i++) {
    const TTComponent& c = comps[i];
    // A bad glyph index fails the whole outline, because the positive code is passed up through
    // the levels. A component merely without data is skipped below and the rest are still placed.
    if (c.glyphIndex < 0 || c.glyphIndex >= tt->numGlyphs) {
      IP_ERR(KVO_ERR_RANGE, "index into fonts loca table out of range");
      return KVO_ERR_RANGE;
    }
    TTPoints part;
    int rc = collect(tt, c.glyphIndex, depth + 1, &part);
    if (rc > 0) return rc;
    if (rc < 0 || part.n == 0) continue;
    for (int32_t p = 0; p < part.n; p++) {
      // Both coordinates are saved first, since the new y needs the old x. With xscale 0, scale01
      // 1, scale10 -1 and yscale 0, the point (100, 0) becomes (0, 100), a quarter turn.
      float x = part.x[p], y = part.y[p];
      part.x[p] = c.xscale * x + c.scale10 * y;
      part.y[p] = c.scale01 * x + c.yscale * y;
    }
    float dx, dy;
    if (c.xyValues) {
      // Placed at the exact offset: cutting it to whole units would add up over nested
      // components.
      dx = c.offX, dy = c.offY;
      // Sends the offset through the same matrix as the points: at a scale of 0.5 an offset of 200
      // moves the component by 100.
      if (c.scaledOffset) {
        float tx = c.xscale * dx + c.scale10 * dy, ty = c.scale01 * dx + c.yscale * dy;
        dx = tx, dy = ty;
      }
    } else {
      // Matching by point number needs points already placed in this compound, so a first
      // component of this kind is left out and the loop goes on.
      if (out->n == 0) {
        IP_ERR(KVO_ERR_RANGE, "uninitialised truetype character data");
        continue;
      }
      // Point numbers too high are cut to the last point: 40 with 12 points placed becomes 11.
      // They cannot be negative, as getCompoundGlyphData reads them unsigned.
      int32_t a = c.arg1 < out->n ? c.arg1 : out->n - 1;
      int32_t b = c.arg2 < part.n ? c.arg2 : part.n - 1;
      // Moves the component so that its point b, already transformed, lands on point a: x 300
      // against x 50 gives a move of 250.
      dx = out->x[a] - part.x[b], dy = out->y[a] - part.y[b];
    }
    if (!out->grow(part.n)) return -1;
    for (int32_t p = 0; p < part.n; p++) {
      out->x[out->n] = part.x[p] + dx, out->y[out->n] = part.y[p] + dy;
      out->on[out->n] = part.on[p], out->end[out->n] = part.end[p];
      out->n++;
    }
  }
  return 0;
}

// Turns absolute points into path nodes that hold steps. The current position carries over from
// one contour to the next, so a new contour's move is relative to where the previous one ended.
struct Emitter {
  IPFontPath* rec;
  float cx = 0, cy = 0;  // end of the last node
  void to(uint32_t kind, float x, float y) {
    float v[2] = {x - cx, y - cy};
    ipCharPathAddNode(rec, kind, v, 2);
    cx = x, cy = y;
  }
  void quad(float ctlx, float ctly, float x, float y) {
    // The control point is stored relative to the current point, and the end relative to the
    // control point: from (0, 0) by (50, 100) to (100, 0) gives 50, 100, 50, -100.
    float v[4] = {ctlx - cx, ctly - cy, x - ctlx, y - ctly};
    ipCharPathAddNode(rec, IP_PATH_NODE_TWO, v, 4);
    cx = x, cy = y;
  }
  // Curves through the off-curve run (xs, ys) from the current point to (ex, ey).
  void run(const float* xs, const float* ys, int k, float ex, float ey) {
    // Between two neighbouring off-curve points lies an implied on-curve point halfway: (0, 100)
    // and (100, 100) join at (50, 100). Only the last curve ends at (ex, ey).
    for (int i = 0; i < k; i++) {
      float endx = i + 1 < k ? (xs[i] + xs[i + 1]) / 2 : ex;
      float endy = i + 1 < k ? (ys[i] + ys[i + 1]) / 2 : ey;
      quad(xs[i], ys[i], endx, endy);
    }
  }
};


}  // namespace

// Reads component records from byte 10 until one lacks the continuation bit 0x20 or the array is
// full. Returns the number stored, or -1 without memory. The caller goes by this count, so a glyph
// cut short keeps the components read before the cut.
int getCompoundGlyphData(IPByteView& g, TTGlyphSlot* s, float scale) {
  s->components = static_cast<TTComponent*>(kvoCalloc(sizeof(TTComponent) * IP_TT_MAX_COMPONENTS, "getCompoundGlyphData"));
  if (!s->components) return -1;
  size_t at = 10;
  int count = 0;
  uint16_t flags;
  do {
    flags = g.u16(at);
    TTComponent c{};
    c.glyphIndex = g.u16(at + 2);
    at += 4;
    int32_t a1, a2;
    if (flags & 1) {
      a1 = g.s16(at), a2 = g.s16(at + 2);
      // Point numbers are unsigned and offsets signed, hence the second read: the byte 254 is
      // offset -2 or point 254.
      if (!(flags & 2)) a1 = g.u16(at), a2 = g.u16(at + 2);
      at += 4;
    } else {
      a1 = static_cast<int8_t>(g.u8(at)), a2 = static_cast<int8_t>(g.u8(at + 1));
      if (!(flags & 2)) a1 = g.u8(at), a2 = g.u8(at + 1);
      at += 2;
    }
    c.xyValues = (flags & 2) ? 1 : 0;
    // Offsets are in whole thousandths of an em.
    c.arg1 = c.xyValues ? static_cast<int32_t>(a1 / scale) : a1;
    c.arg2 = c.xyValues ? static_cast<int32_t>(a2 / scale) : a2;
    c.offX = c.xyValues ? a1 / scale : 0;
    c.offY = c.xyValues ? a2 / scale : 0;
    // Scaled offsets only when asked for and not refused (SCALED / UNSCALED_COMPONENT_OFFSET).
    c.scaledOffset = (flags & 0x800) && !(flags & 0x1000);
    // Identity unless a scale flag follows; the two cross terms are already zero from the
    // initialiser.
    c.xscale = c.yscale = 1;
    if (flags & 8) {
      c.xscale = c.yscale = f2dot14(g.s16(at));
      at += 2;
    } else if (flags & 0x40) {
      c.xscale = f2dot14(g.s16(at)), c.yscale = f2dot14(g.s16(at + 2));
      at += 4;
    } else if (flags & 0x80) {
      // The four values are stored as xscale, scale01, scale10, yscale. Swapping the middle two
      // would turn rotations the other way.
      c.xscale = f2dot14(g.s16(at)), c.scale01 = f2dot14(g.s16(at + 2));
      c.scale10 = f2dot14(g.s16(at + 4)), c.yscale = f2dot14(g.s16(at + 6));
      at += 8;
    }
    // Leaves before the record is stored, so a component whose bytes run out is dropped instead of
    // being kept with made-up values.
    if (g.bad) break;
    s->components[count++] = c;
  } while ((flags & 0x20) && count < IP_TT_MAX_COMPONENTS);
  return count;
}

// Walks the points contour by contour, picks a start, and emits lines between on-curve points and
// curves through off-curve runs. When memory runs out it returns the record with no nodes added,
// so a non-null result does not prove that something was drawn.
IPFontPath* ipTTEmitContours(IPFontPath* rec, const TTPoints& pts) {
  if (!rec) return nullptr;
  Emitter em{rec};
  // A contour may consist of off-curve points alone, so the run buffers have room for all points.
  // An empty list still asks for one entry, so that a null result means failure.
  float* offx = static_cast<float*>(kvoMalloc(sizeof(float) * static_cast<size_t>(pts.n ? pts.n : 1), "tt curve points"));
  float* offy = static_cast<float*>(kvoMalloc(sizeof(float) * static_cast<size_t>(pts.n ? pts.n : 1), "tt curve points"));
  if (!offx || !offy) {
    free(offx), free(offy);
    return rec;
  }
  int32_t first = 0;
  while (first < pts.n) {
    int32_t last = first;
    while (last < pts.n - 1 && !pts.end[last]) last++;
    int32_t count = last - first + 1;
    // A lone point encloses nothing and adds no nodes; it only leaves a note on the record.
    if (count == 1) rec->notes |= IP_GLYPH_NOTE_ONEPOINT;
    if (count >= 2) {
      float sx, sy;
      int32_t from, to;
      // A contour must start on the curve. If the first point is off it, the last one serves and
      // is taken out of the loop; if both are off, the start is their midpoint, so (0, 0) and
      // (100, 0) give (50, 0), and both remain as control points.
      if (pts.on[first]) sx = pts.x[first], sy = pts.y[first], from = first + 1, to = last;
      else if (pts.on[last]) sx = pts.x[last], sy = pts.y[last], from = first, to = last - 1;
      else sx = (pts.x[first] + pts.x[last]) / 2, sy = (pts.y[first] + pts.y[last]) / 2, from = first, to = last;
      em.to(IP_PATH_NODE_MOVE, sx, sy);
      int k = 0;
      for (int32_t p = from; p <= to; p++) {
        if (pts.on[p]) {
          if (k == 0) em.to(IP_PATH_NODE_LINE, pts.x[p], pts.y[p]);
          else em.run(offx, offy, k, pts.x[p], pts.y[p]);
          k = 0;
        } else {
          offx[k] = pts.x[p], offy[k] = pts.y[p], k++;
        }
      }
      // Closes the contour: a pending run curves back to the start, otherwise a line is added
      // unless the last node already ended there.
      if (k > 0) em.run(offx, offy, k, sx, sy);
      else if (em.cx != sx || em.cy != sy) em.to(IP_PATH_NODE_LINE, sx, sy);
    }
    first = last + 1;
  }
  free(offx), free(offy);
  return rec;
}

void ipTTFreeGlyphSlot(TTGlyphSlot* s) {
  if (!s) return;
  free(s->xs), free(s->ys), free(s->onCurve), free(s->contourEnd), free(s->components);
  // Clears the loaded and unreadable marks as well, so the slot would be read afresh on its next
  // use.
  memset(s, 0, sizeof *s);
}

// Reads a slot on first use and returns the kept one afterwards. The result belongs to the record
// and lasts until the slot is freed. An offset of 0 means no data. The contour count picks the
// form: negative for compound, positive for simple, and zero counts as unreadable.
TTGlyphSlot* ipTTReadGlyphData(TrueTypeTables* tt, int32_t slot) {
  if (!tt->slots || slot < 0 || slot >= tt->slotCount) return nullptr;
  TTGlyphSlot* s = &tt->slots[slot];
  if (s->loaded) return s;
  if (s->unreadable || tt->glyphOffsets[slot] == 0) return nullptr;
  IPByteView all{tt->data, tt->dataLength};
  IPByteView g = all.sub(tt->glyphOffsets[slot], tt->glyphLengths[slot]);
  int16_t contours = g.s16(0);
  bool ok;
  if (g.bad) ok = false;
  else if (contours < 0) {
    int count = getCompoundGlyphData(g, s, tt->scale);
    ok = count > 0;
    s->componentCount = static_cast<uint8_t>(count > 0 ? count : 0);
  } else if (contours == 0) {
    ok = false;
  } else {
    ok = readSimple(g, s, contours, tt->scale);
  }
  if (!ok) {
    // Freeing must come first: it zeroes the slot and would wipe the mark set on the next line.
    ipTTFreeGlyphSlot(s);
    s->unreadable = 1;
    return nullptr;
  }
  s->loaded = 1;
  return s;
}

namespace {

// The move that puts a glyph's left edge at its left side bearing (a glyph whose xMin differs
// from its bearing is moved to it, as rasterisers place it).
float bearingShift(const TrueTypeTables* tt, int32_t gid) {
  // The stored xMin is in font units and is scaled before the comparison. With 1000 units per em,
  // an xMin of 50 and a bearing of 30 give a shift of -20.
  const int32_t slot = slotOf(tt, gid);
  if (slot < 0 || !tt->hMetrics) return 0;
  IPByteView all{tt->data, tt->dataLength};
  IPByteView g = all.sub(tt->glyphOffsets[slot], tt->glyphLengths[slot]);
  const float xMin = g.s16(2) / tt->scale;
  return g.bad ? 0 : tt->hMetrics[2 * gid + 1] - xMin;
}

// The absolute points of glyph gid moved to its bearing. 0, 19, or -1 without usable data.
int glyphPoints(TrueTypeTables* tt, int32_t gid, TTPoints* pts) {
  if (gid <= 0 || !tt->loca) return -1;  // glyph 0 draws nothing
  const int rc = collect(tt, gid, 0, pts);
  if (rc != 0) return rc;
  const float shift = bearingShift(tt, gid);
  if (shift != 0)
    for (int32_t p = 0; p < pts->n; p++) pts->x[p] += shift;
  return 0;
}

// The width is replaced but sumX grows, so a second call for the same glyph would count its
// advance twice.
void takeAdvance(const TrueTypeTables* tt, IPFontPath* rec, int32_t gid) {
  const float adv = ipTTAdvance(tt, gid);
  rec->advX = rec->width = adv;
  rec->advY = 0;
  rec->sumX += adv;
}

// The glyph of the slot (the glyph whose location entry is the slot).
int32_t glyphOfSlot(const TrueTypeTables* tt, const TTGlyphSlot* slot) {
  if (!tt->slots || !tt->loca || slot < tt->slots || slot >= tt->slots + tt->slotCount) return -1;
  const int32_t s = static_cast<int32_t>(slot - tt->slots);
  // Searches from glyph 1, so slot 0 yields -1. If several glyphs share a slot the lowest is
  // returned, and its bearing is the one applied.
  for (int32_t g = 1; g < tt->numGlyphs; g++)
    if (tt->loca[g] == s) return g;
  return -1;
}

}  // namespace

// Accepts only a loaded simple slot. Points are running sums, so starting x at shiftX moves the
// whole outline.
IPVis* ipTTSimpleGlyphPath(const IPVis* text, IPFontPath* rec, const TTGlyphSlot* slot, float shiftX) {
  if (!rec || !slot || !slot->loaded || slot->componentCount) return nullptr;
  TTPoints pts;
  if (!pts.grow(slot->pointCount)) return nullptr;
  float x = shiftX, y = 0;
  for (int32_t p = 0; p < slot->pointCount; p++) {
    x += slot->xs[p], y += slot->ys[p];
    pts.x[pts.n] = x, pts.y[pts.n] = y;
    pts.on[pts.n] = slot->onCurve[p], pts.end[pts.n] = slot->contourEnd[p];
    pts.n++;
  }
  ipTTEmitContours(rec, pts);
  return ipCharPathEnd(text, rec);
}

IPVis* ipTTCompoundGlyphPath(const IPVis* text, RawFontStruct* raw, IPFontPath* rec, const TTGlyphSlot* slot) {
  if (!raw || !rec || !slot) return nullptr;
  TrueTypeTables* tt = &raw->tt;
  // The slot does not hold its glyph number, which is needed for the bearing, so it is looked up
  // from the location table.
  const int32_t gid = glyphOfSlot(tt, slot);
  if (gid <= 0) return nullptr;
  TTPoints pts;
  if (glyphPoints(tt, gid, &pts) != 0) return nullptr;
  ipTTEmitContours(rec, pts);
  return ipCharPathEnd(text, rec);
}

// Adds advance and outline of one glyph to the record. A glyph without usable data is not an
// error: 0 is returned with the advance set and no nodes.
int ipTTGlyphPath(RawFontStruct* raw, IPFontPath* rec, int32_t gid) {
  TrueTypeTables* tt = &raw->tt;
  if (!tt->hMetrics) return 0;
  if (gid < 0 || gid >= tt->numGlyphs) {
    IP_ERR(KVO_ERR_RANGE, "index into fonts loca table out of range");
    return KVO_ERR_RANGE;
  }
  // Taken before the outline is looked at, so that blank glyphs such as a space still move the
  // text on.
  takeAdvance(tt, rec, gid);
  if (gid == 0 || !tt->loca) return 0;  // glyph 0 draws nothing
  const int32_t slot = slotOf(tt, gid);
  const TTGlyphSlot* s = slot >= 1 ? ipTTReadGlyphData(tt, slot) : nullptr;
  if (!s) return 0;
  if (s->componentCount == 0) {
    ipTTSimpleGlyphPath(nullptr, rec, s, bearingShift(tt, gid));
    return 0;
  }
  // A null path can also mean missing data or memory, which pass as a blank glyph; only the range
  // error is handed on.
  if (!ipTTCompoundGlyphPath(nullptr, raw, rec, s) && kvoErrorCode() == KVO_ERR_RANGE) return KVO_ERR_RANGE;
  return 0;
}

// True only when the outline data shows there is nothing to draw. Where it cannot tell, as for
// other font kinds, glyph 0 or a missing location table, it answers false.
bool ipTTGlyphDrawsNothing(const RawFontStruct* raw, int32_t gid) {
  if (!raw || (raw->kind != IP_RAW_TRUETYPE && raw->kind != IP_RAW_CIDTRUETYPE) || raw->program) return false;
  const TrueTypeTables* tt = &raw->tt;
  if (gid == 0 || !tt->loca) return false;
  // Fonts with these tables may draw a glyph from bitmaps although its outline is empty.
  if (ipTTFindTable(tt, "EBDT") || ipTTFindTable(tt, "CBDT") || ipTTFindTable(tt, "sbix")) return false;
  const int32_t slot = slotOf(tt, gid);
  if (slot < 0) return true;
  IPByteView all{tt->data, tt->dataLength};
  IPByteView g = all.sub(tt->glyphOffsets[slot], tt->glyphLengths[slot]);
  const int16_t contours = g.s16(0);
  return g.bad || contours == 0;
}

// Finds the glyph of the code and draws it through ipTTGlyphPath. Null means no glyph, an error or
// no outline; in the last case the record already holds the advance.
IPVis* ipTTGetCharPath(const IPVis* text, RawFontStruct* raw, IPFontPath* rec, uint32_t code) {
  if (!raw || !rec) return nullptr;
  TrueTypeTables* tt = &raw->tt;
  if (!tt->hMetrics || !tt->loca) return nullptr;
  IPFont* font = text && text->type == IP_VIS_TEXT ? text->u.text.font : nullptr;
  const int32_t gid = ipFontGlyphIndexForCode(font, raw, code);
  if (gid < 0) return nullptr;
  if (ipTTGlyphPath(raw, rec, gid) != 0) return nullptr;
  // A first node shows that an outline was drawn, which the return value of ipTTGlyphPath does not
  // tell.
  if (rec->head) return ipCharPathEnd(text, rec);
  // The ligatures fi and fl (codes 222 and 223 of MacRomanEncoding) without an outline of
  // their own: "f" followed by "i" or "l", the second moved right by the largest x of the "f".
  const bool simple = font && !(font->kind & IP_FONT_CID_MASK) && raw->kind == IP_RAW_TRUETYPE;
  if (!simple || (code != 222 && code != 223)) return nullptr;
  const int32_t f = ipFontGlyphIndexForCode(font, raw, 102);
  const int32_t second = ipFontGlyphIndexForCode(font, raw, code == 222 ? 105 : 108);
  TTPoints pts, rest;
  // Both letters must exist and be readable. The pair is only a substitute, so an error raised
  // while trying it is cleared. The advance stays that of the ligature glyph, as glyphPoints does
  // not touch the record.
  if (f <= 0 || second <= 0 || glyphPoints(tt, f, &pts) != 0 || glyphPoints(tt, second, &rest) != 0) {
    kvoClearError();
    return nullptr;
  }
  float maxX = 0;
  for (int32_t p = 0; p < pts.n; p++)
    if (std::fabs(pts.x[p]) > maxX) maxX = std::fabs(pts.x[p]);
  if (!pts.grow(rest.n)) return nullptr;
  for (int32_t p = 0; p < rest.n; p++) {
    pts.x[pts.n] = rest.x[p] + maxX, pts.y[pts.n] = rest.y[p];
    pts.on[pts.n] = rest.on[p], pts.end[pts.n] = rest.end[p];
    pts.n++;
  }
  ipTTEmitContours(rec, pts);
  return ipCharPathEnd(text, rec);
}

// ---- glyphs of character codes ----

namespace {

// Rejects the -1 of the lookups but accepts glyph 0, so a lookup that answers 0 settles the matter
// for callers that test only this.
bool validGlyph(const TrueTypeTables* tt, int32_t g) { return g >= 0 && g < tt->numGlyphs; }

bool unicodeCmap(const TrueTypeTables* tt) {
  return tt->platform == 0 || (tt->platform == 3 && tt->encoding == 1);
}

// Glyph name of a code in a base encoding column (0 Standard, 1 MacRoman, 2 WinAnsi, 3 PDFDoc).
const char* encodingName(IPFont* font, uint32_t code) {
  if (code > 255) return nullptr;
  if (font->encoding == IP_ENC_STANDARD) return ipStandardEncodingName(static_cast<int>(code));
  return ipFontGetGlyphName(font, static_cast<int>(code));
}

// Last resorts, in order: the direct code table, the format 4 segments, and finally the code's
// position in the list of covered codes. A result outside the font becomes 0.
int32_t fallbacks(const TrueTypeTables* tt, uint32_t code) {
  const int32_t n = tt->numGlyphs;
  if (tt->codeTable && code < static_cast<uint32_t>(tt->codeCount) && (code < static_cast<uint32_t>(n) || code < 256)) {
    const int32_t e = tt->codeTable[code];
    if (e != 0 && e < n) return e;
  }
  int32_t g = tt->segCount ? ipTTFormat4Lookup(tt, code) : 0;
  if (g == 0 && tt->codeTable && code < static_cast<uint32_t>(n) && code < static_cast<uint32_t>(tt->codeCount))
    g = tt->codeTable[code];
  if (g > 0 && g < n) return g;
  const int32_t pos = ipTTCodeListIndex(tt, code);
  return pos < n ? pos : 0;
}

}  // namespace

// A linear search in which the first match wins. A null name gives -1, so callers can pass on
// encodingName's result unchecked.
int32_t ipTTGlyphForName(const TrueTypeTables* tt, const char* name) {
  if (!tt || !name || !tt->glyphNames) return -1;
  for (int32_t g = 0; g < tt->numGlyphs && tt->glyphNames[g]; g++)
    if (strcmp(tt->glyphNames[g], name) == 0) return g;
  return -1;
}

// Tries the most specific route first: the raw code for symbolic fonts, then the encoding through
// Unicode or MacRoman, then glyph names, then fallbacks. The order matters, since an earlier
// route's valid answer hides the later ones.
int32_t ipTTGlyphForCode(IPFont* font, RawFontStruct* raw, uint32_t code, const char* fontName) {
  if (!font || !raw) return 0;
  TrueTypeTables* tt = &raw->tt;
  const bool symbolNamed = font->symbolic || ipFontIsSymbolName(fontName);
  if ((font->noEncoding && symbolNamed) || (font->flags & 4)) {
    const int32_t g = ipTTCmapLookup(tt, code);
    if (validGlyph(tt, g)) return g;
  }
  if (code > 256) return fallbacks(tt, code);
  bool tryNames = true;
  if (font->encoding == IP_ENC_MACROMAN || font->encoding == IP_ENC_WINANSI) {
    const uint32_t u = ipEncodingUnicode(font->encoding, code);
    if (unicodeCmap(tt)) {
      if (u) {
        const int32_t g = ipTTCmapLookup(tt, u);
        // Final once the code has a Unicode value: WinAnsi code 128 is looked up as 8364 (the euro
        // sign), and if that is absent the result is 0, without trying names.
        return validGlyph(tt, g) ? g : 0;
      }
    } else if (tt->platform == 1 && tt->encoding == 0) {
      // The subtable is keyed by MacRoman codes, so a WinAnsi code goes through Unicode: 233 (e
      // acute) becomes 142.
      const int32_t g = ipTTCmapLookup(tt, static_cast<uint32_t>(ipMacRomanCodeOfUnicode(u)));
      if (validGlyph(tt, g)) return g;
    } else {
      tryNames = false;
    }
  }
  if (tryNames && tt->glyphNames && font->encoding < 4) {
    const int32_t g = ipTTGlyphForName(tt, encodingName(font, code));
    if (validGlyph(tt, g)) return g;
  }
  return fallbacks(tt, code);
}

// An identity font uses the code itself or its CID map, where codes past the end give 0; a font
// with an encoding CMap takes the mapped value; others go the way of simple fonts. That last route
// reads font->rawFont, so tt must be the record of the same raw font for the range check to fit.
int32_t ipTTGlyphForCID(TrueTypeTables* tt, IPFont* font, uint32_t code) {
  if (!tt || !font) return 0;
  int32_t g;
  if (ipCIDFontIsIdentity(font)) {
    if (font->cidToGid) g = code < static_cast<uint32_t>(font->cidToGidCount) ? font->cidToGid[code] : 0;
    else g = static_cast<int32_t>(code);
  } else if (font->encodingCMap) {
    char16_t v = 0;
    g = ipCMapLookupChain(font->encodingCMap, nullptr, &v, 1, code) ? static_cast<int32_t>(v) : 0;
  } else {
    const char* name = font->fontDict ? ipdm::probeName(font->fontDict, "BaseFont") : nullptr;
    g = ipTTGlyphForCode(font, font->rawFont, code, name);
  }
  return g >= 0 && g < tt->numGlyphs ? g : 0;
}

// Here 0 from one source does not end the search: the direct table, the subtable lookup and the
// covered-code position are tried in turn, and 0 is returned only when none gives a usable glyph.
int32_t ipTTGlyphForUnicode(IPFont* font, RawFontStruct* raw, uint32_t unicode) {
  if (!font || !raw) return 0;
  const TrueTypeTables* tt = &raw->tt;
  const int32_t n = tt->numGlyphs;
  if (tt->codeTable && unicode < static_cast<uint32_t>(n) && unicode < static_cast<uint32_t>(tt->codeCount)) {
    const int32_t e = tt->codeTable[unicode];
    if (e > 0 && e < n) return e;
  }
  int32_t g = tt->segCount ? ipTTFormat4Lookup(tt, unicode) : ipTTCmapLookup(tt, unicode);
  if (g > 0 && g < n) return g;
  const int32_t pos = ipTTCodeListIndex(tt, unicode);
  return pos < n ? pos : 0;
}

uint32_t ipTTUnicodeForCode(const TrueTypeTables* tt, uint32_t code) {
  if (!tt || code > 256) return code;
  if (unicodeCmap(tt) || (tt->platform == 1 && tt->encoding == 0)) {
    // The code is read as WinAnsi, so 128 gives 8364. A code without a Unicode value, or a font
    // whose subtable is of another kind, returns the code unchanged.
    const uint32_t u = ipEncodingUnicode(IP_ENC_WINANSI, code);
    return u ? u : code;
  }
  return code;
}
