// Text-layout services for document-wide state, over the galley records of ipd/iptlgalley.h:
// the page's galley list. Reflow and anonymous paragraph styles wait for the layout engine
// and report that there is nothing to do. Failures of dictionary writes are left recorded.
#include "ipd/iptlservices.h"

#include "ipd/ipdmutil.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"

#include <algorithm>
#include <cmath>

namespace {

galley* asGalley(void* obj) { return ipTLGalleyFromGroup(static_cast<IPVis*>(obj)); }

}  // namespace

void* ipTLGalleyGetNext(void* galleyObj) {
  galley* gal = asGalley(galleyObj);
  return gal ? gal->next : nullptr;
}

namespace {

void turn(KVOPoint* p, double degrees) {
  double r = degrees * 3.14159265358979323846 / 180.0;
  double c = std::cos(r), s = std::sin(r);
  double x = p->x * c - p->y * s, y = p->x * s + p->y * c;
  p->x = static_cast<float>(x);
  p->y = static_cast<float>(y);
}

void quadLimits(KVOQuad q, double degrees, float* bottom, float* top) {
  for (KVOPoint& p : q.p) turn(&p, degrees);
  *bottom = std::min({q.p[0].y, q.p[1].y, q.p[2].y, q.p[3].y});
  *top = std::max({q.p[0].y, q.p[1].y, q.p[2].y, q.p[3].y});
}

}  // namespace

bool ipTLLineOverset(const tline* line, int* state, float* amount) {
  galley* gal = line ? line->gal : nullptr;
  if (!gal || gal->layoutCount == 0) return false;
  // Only the chain's last galley holds lines below itself.
  for (const tline* l = line->next; l; l = l->next)
    if (l->gal && l->gal != gal) return false;
  double angle = -kvoQuadGetAngle(&gal->group.quad);
  float galleyBottom = 0, galleyTop = 0, lineBottom = 0, lineTop = 0;
  quadLimits(gal->group.quad, angle, &galleyBottom, &galleyTop);
  quadLimits(line->quad, angle, &lineBottom, &lineTop);
  KVOPoint origin = line->origin;
  turn(&origin, angle);
  float d = galleyBottom - lineBottom;
  float tol = 0.2f * (lineTop - origin.y);
  if (amount) *amount = d;
  if (state) *state = d > tol ? 1 : d < -tol ? 2 : 3;
  return d > tol;
}

int ipTLReflow(void* tline, void* stop) {
  (void)tline;
  (void)stop;
  return 0;
}

int ipAnonStyleResolve(const char* key, IPObj* style, const char* targetKey) {
  (void)key;
  (void)style;
  (void)targetKey;
  return 0;
}
