// Smoothed paths (see ipsmoothpath.h).
#include "ipd/ipsmoothpath.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcontent.h"
#include "ipd/iperror.h"
#include "ipd/ippath.h"
#include "ipd/ippathops.h"

namespace {

// Takes the two coordinates separately, so (0, 0) and (4, 2) give (2, 1). Both the joint smoothing
// and the closing of a chain's ends rest on it.
KVOPoint mid(const KVOPoint& a, const KVOPoint& b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

}  // namespace

KVOPoint* smoothCurveCoords(KVOPoint* p, int32_t* count) {
  if (!p || !count) return p;
  // Works on a local count; *count is written only on success, so a failed allocation leaves it as
  // it was.
  int32_t n = *count;
  if (n <= 3) return p;
  KVOPoint* out = p;
  int32_t i = 2;
  // Moves p[3], p[6] and so on halfway between their two neighbours, which makes the tangent
  // continuous there. This writes into the caller's array, even when a new one is returned later.
  for (; i + 3 < n; i += 3) p[i + 1] = mid(p[i], p[i + 2]);
  if (n - i == 1) {
    p[i - 2] = p[i - 1];
    p[i - 1] = p[i];
    n--;
  } else if (n - i == 2) {
    out = static_cast<KVOPoint*>(kvoMalloc(sizeof(KVOPoint) * static_cast<size_t>(n + 1), "smoothCurveCoords"));
    if (!out) return nullptr;
    memcpy(out, p, sizeof(KVOPoint) * static_cast<size_t>(n - 2));
    // The last point moves one place on; the two before it repeat the one before them.
    out[n] = p[n - 1];
    out[n - 1] = p[n - 2];
    out[n - 2] = p[n - 3];
    // Must come after out[n - 2] is set, because the midpoint reads it.
    out[n - 3] = mid(out[n - 4], out[n - 2]);
    n++;
  }
  if (std::fabs(out[0].x - out[n - 1].x) < 0.0005f && std::fabs(out[0].y - out[n - 1].y) < 0.0005f)
    out[0] = out[n - 1] = mid(out[1], out[n - 2]);
  *count = n;
  return out;
}

int buildSmoothPolyPath(IPPage* page, const KVOPoint* points, int32_t count, int close) {
  if (count <= 3) return buildPolyPath(page, points, count, close);
  ipPageClearPath(page);
  IPCurrentPath* cp = ipPageCurrentPath(page);
  if (!cp) return KVO_ERR_MEMORY;
  // smoothCurveCoords writes in place, so it gets a copy and the caller's points stay unchanged.
  std::vector<KVOPoint> copy(points, points + count);
  int32_t n = count;
  KVOPoint* smooth = smoothCurveCoords(copy.data(), &n);
  if (!smooth) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  int rc = 0;
  float start[2] = {points[0].x, points[0].y};
  rc = ipPathAppendNode(page, IP_PATH_NODE_MOVE, start, 2);
  // k is one past the curve's end point: k = 4 draws smooth[1] to smooth[3], k = 7 draws smooth[4]
  // to smooth[6].
  for (int32_t k = 4; !rc && k <= n; k += 3) {
    float d[6] = {smooth[k - 3].x, smooth[k - 3].y, smooth[k - 2].x, smooth[k - 2].y, smooth[k - 1].x, smooth[k - 1].y};
    rc = ipPathAppendNode(page, IP_PATH_NODE_CURVE, d, 6);
    if (!rc) cp->open = 1;
  }
  // Only a separately allocated array is freed, the vector owns the other; this runs before the
  // error return so that both outcomes release it.
  if (smooth != copy.data()) free(smooth);
  if (rc) return rc;
  if (close) {
    cp->open = 1;
    return ipPathCloseSubpath(page);
  }
  return 0;
}
