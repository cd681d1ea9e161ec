// Matrices, CMap code lengths and the FreeType and ecnames hooks the object engine calls.
// Matrix and CMap functions are pure; the FreeType and ecnames functions are stand-ins that
// the font module replaces (no library is started, no file is read).
#include "ipd/ipservices.h"

#include <cmath>

#include "ipd/iplimits.h"

void ipMatrixSetIdentity(IPMatrix* m) {
  if (!m) return;
  *m = IPMatrix{1, 0, 0, 1, 0, 0};
}

void ipMatrixConcat(IPMatrix* result, const IPMatrix* first, const IPMatrix* second) {
  if (!result || !first || !second) return;
  const IPMatrix p = *first;
  const IPMatrix q = *second;
  result->a = p.a * q.a + p.b * q.c;
  result->b = p.a * q.b + p.b * q.d;
  result->c = p.c * q.a + p.d * q.c;
  result->d = p.c * q.b + p.d * q.d;
  result->e = p.e * q.a + p.f * q.c + q.e;
  result->f = p.e * q.b + p.f * q.d + q.f;
}

void ipMatrixGetScale(float* sx, float* sy, const IPMatrix* m) {
  if (!m) return;
  if (sx) *sx = static_cast<float>(std::hypot(static_cast<double>(m->a), static_cast<double>(m->b)));
  if (sy) *sy = static_cast<float>(std::hypot(static_cast<double>(m->c), static_cast<double>(m->d)));
}

int ipCMapCodeLength(const IPCMap* cmap, int byte) {
  int links = 0;
  for (const IPCMap* c = cmap; c && links <= IP_MAX_NESTING; c = c->parent, links++) {
    for (int32_t i = 0; i < c->rangeCount; i++) {
      const IPCodeSpaceRange& r = c->ranges[i];
      if (r.bytes == 1 && static_cast<uint32_t>(byte) >= r.low && static_cast<uint32_t>(byte) <= r.high) return 1;
    }
  }
  return 2;
}

int ipReadECNames(void) { return 0; }
