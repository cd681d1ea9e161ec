// Page flip: mirror matrix for the page, hooks that move galleys and paths to their mirrored
// place instead of mirroring them.
#include "ipd/ippageflip.h"

#include <cmath>

#include "global/kvoError.h"
#include "global/kvoQuad.h"
#include "ipd/ipmatrix.h"
#include "ipd/ippage.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlrunaround.h"
#include "ipd/ipvisual.h"
#include "ipd/ipvisualtransform.h"

namespace {

// Applies m to the object with the flip's hooks out of the way (a galley moves with its lines).
int moveObject(IPPage* page, IPVis* object, const IPMatrix* m) {
  // Both hooks are cleared because this code runs from inside them: with galleyHook still
  // installed, transforming a galley would call the hook again without end. Hooks and mode are put
  // back before rc is returned, so a failed move leaves them as they were.
  IPTransformHook galleyHook = ipSetGalleyTransformHook(nullptr);
  IPTransformHook pathHook = ipSetPathTransformHook(nullptr);
  int oldMode = ipSetGalleyTransformMode(1);
  int rc = ipVisTransform(page, object, 1.0f, m);
  ipSetGalleyTransformMode(oldMode);
  ipSetPathTransformHook(pathHook);
  ipSetGalleyTransformHook(galleyHook);
  return rc;
}

// A zero quad on anything but a group counts as unset, and the corners then come from the
// normalised box.
KVOQuad quadOf(IPVis* object) {
  if (object->type != IP_VIS_GROUP && kvoQuadIsZero(&object->quad)) {
    KVORect box = ipRectNormalised(object->bbox);
    KVOQuad q;
    kvoQuadFromRect(&q, &box);
    return q;
  }
  return object->quad;
}

int rotateAbout(IPPage* page, IPVis* object, const KVOPoint& centre, double radians) {
  IPMatrix turn;
  ipMatrixMakeRotationAboutPoint(&turn, &centre, radians);
  return moveObject(page, object, &turn);
}

int galleyHook(IPPage* page, IPVis* object, const IPMatrix*, float) {
  galley* gal = ipTLGalleyFromGroup(object);
  if (!gal) {
    KVO_SET_ERROR(14, "Expected Galley");
    return 14;
  }
  ipTLGalleyMirrorProfile(gal);
  ipTLGalleyMarkLines(gal);
  return ipVisFlipPlace(page, object);
}

int pathHook(IPPage* page, IPVis* object, const IPMatrix*, float) {
  (void)ipVisFlipPlace(page, object);
  // A path that cannot be moved must not stop the flip: a non-zero result would end the loop in
  // ipPageFlipHorizontal, so the error is dropped.
  kvoClearError();
  return 0;
}

}  // namespace

int ipVisFlipPlace(IPPage* page, IPVis* object) {
  if (!page || !object) return 0;
  KVORect media;
  ipPageGetMediaBox(page, &media);
  KVOQuad q = quadOf(object);
  double theta = kvoDegToRad(kvoQuadAngle(&q));
  bool turned = std::fabs(theta) > 1e-6;
  // A turned object is first set upright about p[0], and its quad is read again because that move
  // changed the corners.
  if (turned) {
    if (int rc = rotateAbout(page, object, q.p[0], -theta)) return rc;
    q = quadOf(object);
  }
  IPMatrix shift;
  // With a media box from 0 to 612 and corners at x = 72 and 272 the shift is 268: they land on
  // 340 and 540, 72 units from the other edge.
  ipMatrixSetTranslation(&shift, (media.left + media.right) - q.p[3].x - q.p[0].x, 0);
  if (int rc = moveObject(page, object, &shift)) return rc;
  if (turned) {
    q = quadOf(object);
    // The shift has put p[3] at the mirrored x of the first pivot p[0], so turning about p[3]
    // takes a box that stood at 30 degrees to -30 around the mirrored pivot.
    if (int rc = rotateAbout(page, object, q.p[3], -theta)) return rc;
  }
  return 0;
}

int ipPageFlipHorizontal(IPPage* page) {
  if (!page) return 0;
  int code = 0;
  IPVis* first = ipPageGetFirstVisObject(page, &code);
  if (code) return code;
  KVORect media, crop, flipped;
  ipPageGetMediaBox(page, &media);
  IPMatrix mirror;
  ipMatrixSetIdentity(&mirror);
  ipMatrixScaleAxes(&mirror, -1, 1);
  IPMatrix shift;
  ipMatrixSetTranslation(&shift, media.right - media.left, 0);
  // Negating x comes before the shift: on a page 612 wide a crop box from 36 to 500 becomes -500
  // to -36, then 112 to 576.
  ipMatrixConcat(&mirror, &mirror, &shift);
  ipPageGetCropBox(page, &crop);
  ipMatrixTransformRect(&flipped, &mirror, &crop);
  if (int rc = ipPageSetCropBox(page, &flipped)) return rc;
  IPTransformHook oldGalley = ipSetGalleyTransformHook(galleyHook);
  IPTransformHook oldPath = ipSetPathTransformHook(pathHook);
  int oldMode = ipSetGalleyTransformMode(1);
  int rc = 0;
  for (IPVis* v = first; v && !rc; v = v->next) rc = ipVisTransform(page, v, 1.0f, &mirror);
  ipSetGalleyTransformMode(oldMode);
  ipSetPathTransformHook(oldPath);
  ipSetGalleyTransformHook(oldGalley);
  if (rc) return rc;
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next)
    if (!g->deleted && g->first)
      if (int r = ipTLReflow(ipTLGetFirst(g->first), nullptr)) return r;
  return 0;
}
