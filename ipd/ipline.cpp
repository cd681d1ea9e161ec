// Reading lines of loose text (see ipline.h).
#include "ipd/ipline.h"

#include <cstdlib>
#include <cstring>

#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoGeom.h"
#include "global/kvoQuad.h"
#include "global/utils.h"
#include "ipd/ipmatrix.h"
#include "ipd/iptext.h"
#include "ipd/ipvisual.h"

namespace {

// The object's visual quad turned by the angle about the origin.
KVOQuad uprightQuad(const IPVis* v, double angle) {
  KVOQuad q = ipVisGetQuad(v);
  // Turning about the origin, not the text's own centre, keeps texts of equal angle in their
  // relative places: text at 30 degrees is turned by -30 and reads level.
  ipQuadRotateAboutPoint(&q, -angle, 0, 0);
  return q;
}

KVORect uprightBox(const IPVis* v) {
  KVOQuad q = uprightQuad(v, ipTextGetAngle(v));
  KVORect r;
  ipQuadGetBBox(&r, &q);
  return r;
}

}  // namespace

int ipLineCompareX(const void* pa, const void* pb) {
  const IPVis* a = *static_cast<IPVis* const*>(pa);
  const IPVis* b = *static_cast<IPVis* const*>(pb);
  // One angle serves both quads, so their x values are measured in the same frame.
  double angle = ipTextGetAngle(a);
  KVOQuad qa = uprightQuad(a, angle), qb = uprightQuad(b, angle);
  return qa.p[1].x > qb.p[1].x ? 1 : 0;
}

int ipLineFlush(KVOBuffer* line, KVOBuffer* result) {
  uint32_t n = kvoBufferGetLength(line) / sizeof(IPVis*);
  if (n == 0) return 0;
  auto* items = reinterpret_cast<IPVis**>(kvoBufferGetData(line));
  (void)shell_sort(items, n, sizeof(IPVis*), ipLineCompareX);
  // The items still live in the line's own storage, so they must be copied to the result before
  // the clear.
  int rc = kvoBufferAppend(result, items, n * sizeof(IPVis*)) ? KVO_ERR_MEMORY : 0;
  kvoBufferClear(line);
  return rc;
}

IPVis** ipOrderTextByLines(IPVis** objects, int32_t* count) {
  if (!count) return nullptr;
  // Read before the reset below, so that every early or failed return leaves 0 in *count.
  int32_t n = *count;
  *count = 0;
  if (!objects || n <= 0) return nullptr;
  KVOBuffer* line = kvoBufferCreateX();
  KVOBuffer* result = kvoBufferCreateX();
  IPVis** out = nullptr;
  bool ok = line && result;
  KVORect prev{0, 0, 0, 0};
  for (int32_t i = 0; ok && i < n; i++) {
    IPVis* v = objects[i];
    if (!v || v->type != IP_VIS_TEXT) continue;
    KVORect box = uprightBox(v);
    float percent = 0;
    // Overlap is measured against the previous text only, not the whole line: 80 percent joins it,
    // 75 starts a new line. The first flush finds an empty line and does nothing.
    if (!kvoRectVerticalOverlap(&box, &prev, &percent) || percent < 75.5f) ok = ipLineFlush(line, result) == 0;
    ok = ok && kvoBufferAppendPtr(line, v) == 0;
    prev = box;
  }
  // No later text triggers the flush of the last line.
  if (ok) ok = ipLineFlush(line, result) == 0;
  uint32_t total = ok ? kvoBufferGetLength(result) / sizeof(IPVis*) : 0;
  if (total > 0) {
    uint32_t len = 0;
    out = reinterpret_cast<IPVis**>(kvoBufferCopyData(result, &len, "ipOrderTextByLines"));
    if (out) *count = static_cast<int32_t>(total);
  }
  kvoBufferFree(line);
  kvoBufferFree(result);
  return out;
}
