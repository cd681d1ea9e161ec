// The page pass and the display-list walk: a pass record per rendering (document, page, first
// object, media and crop boxes), the page prepared once (parsed on first use, its parse
// error kept), and each band drawn by beginning it, walking the display list object by
// object, and ending it. The walker hands each visible object to the callbacks: paths
// (fills, strokes, clips), images, groups (entered between a clip save and a restore). An
// object that fails to draw is given up and the walk goes on; an image that fails marks the
// page with 72. Objects marked to be skipped or hidden, and those whose box misses the band
// and the open clip, are not drawn; clip paths are always applied.
#include <cmath>
#include <cstdlib>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/ipvisual.h"
#include "rip/ripimp.h"

namespace {

// Depth of nested groups walked: deeper groups are not drawn (a display list is a tree, but
// a damaged one must not exhaust the stack).
constexpr int kMaxGroupDepth = 200;

bool isClipPath(const IPVis* v) {
  if (v->type != IP_VIS_PATH) return false;
  int k = ipPathGetPaintKind(v);
  return k >= IP_PATH_CLIP && k <= IP_PATH_CLIP_EOFILL;
}

bool objectVisible(RENDER* r, const IPVis* v) {
  KVORect box = ipRectNormalised(v->bbox);
  double x0, y0, x1, y1;
  ripObjectDeviceBox(r, &box, &x0, &y0, &x1, &y1);
  // Strokes and anti-aliasing reach a little past the box.
  double grow = 2 + (v->type == IP_VIS_PATH ? std::fabs(v->lineWidth) * r->scaleY : 0);
  return ripDeviceBoxMeets(r, x0 - grow, y0 - grow, x1 + grow, y1 + grow);
}

int walk(RENDER* r, IPVis* first, int flag, int depth);

int drawObject(RENDER* r, IPVis* v, int flag, int depth) {
  switch (v->type) {
    case IP_VIS_TEXT:
      if (r->hideText || r->clipBox.top >= r->clipBox.bottom) return 0;
      return ripDrawText(r, v);
    case IP_VIS_PATH:
      if (v->guideFlags) return 0;  // guide paths are drawn only on screen with guides shown
      return ripDrawPath(r, v);
    case IP_VIS_IMAGE:
    case IP_VIS_INLINE_IMAGE:
      if (r->clipBox.top >= r->clipBox.bottom) return 0;
      if (ripDrawImageObject(r, v) != 0) r->parseError = RIP_ERR_PAGE_PARTLY;
      return 0;
    case IP_VIS_GROUP: {
      if (depth >= kMaxGroupDepth) return 0;
      bool galley = v->groupKind == IP_GROUP_GALLEY;
      if (!galley) ripSaveClip(r);
      int rc = walk(r, v->child, flag, depth + 1);
      if (!galley) ripRestoreClip(r);
      return rc;
    }
    default: return 0;
  }
}

struct WalkState {
  int flag, depth;
};

int drawCallback(RENDER* r, IPVis* v, void* user) {
  auto* state = static_cast<WalkState*>(user);
  return drawObject(r, v, state->flag, state->depth);
}

int walk(RENDER* r, IPVis* first, int flag, int depth) {
  for (IPVis* v = first; v; v = v->next) {
    if (v->skipRender || v->hidden) {
      r->previousObject = v;
      continue;
    }
    r->currentObject = v;
    bool always = isClipPath(v) ||
                  (v->type == IP_VIS_GROUP && (v->groupKind == IP_GROUP_CLIP || v->groupKind == IP_GROUP_INTERACTIVE ||
                                               v->groupKind == IP_GROUP_FORM || v->groupKind == IP_GROUP_SELECT ||
                                               v->groupKind == IP_GROUP_GALLEY || v->groupKind == IP_GROUP_SHADE));
    if (!always && !objectVisible(r, v)) {
      r->previousObject = v;
      continue;
    }
    WalkState state{flag, depth};
    int rc = ripDrawTransparent(r, v, drawCallback, &state);
    // A failing object is given up; allocation failures end the band.
    if (rc == 4) return rc;
    kvoClearError();
    rc = ripAreaUpdate(r, v, 0);
    if (rc) return rc;
    r->previousObject = v;
  }
  return 0;
}

}  // namespace

Render* ripRenderCreate(IPDoc* doc, IPPage* page) {
  if (!doc || !page) return nullptr;
  auto* pass = static_cast<Render*>(kvoCalloc(sizeof(Render), "Render"));
  if (!pass) return nullptr;
  pass->doc = doc;
  pass->page = page;
  return pass;
}

void ripPassFree(Render* pass) { free(pass); }

int ripPassPrepare(RENDER* r, Render* pass) {
  r->parseError = 0;
  int code = 0;
  IPVis* first = ipPageGetFirstVisObject(pass->page, &code);
  r->parseError = code;
  if (!first && code) {
    if (!kvoErrorCode()) KVO_SET_ERROR(code, "%s", "An error occured when parsing the page");
    return kvoErrorCode();
  }
  pass->first = first;
  ipPageGetMediaBox(pass->page, &pass->mediaBox);
  ipPageGetCropBox(pass->page, &pass->cropBox);
  return 0;
}

int ripPassRun(RENDER* r, Render* pass) {
  r->clipPending = 0;
  int rc = ripBandBegin(r, &pass->mediaBox, &pass->cropBox);
  if (rc) return rc;
  r->firstObject = pass->first;
  r->opacity = 1.0f;
  r->strokeOpacity = 1.0f;
  r->blendMode = 0;
  r->gsBase = nullptr;
  r->gsBaseTop = -1;
  r->dirtyTime = ripClockMs();
  rc = kvoProcessDisplayListX(r, pass->first, 0);
  // Unbalanced saves of a damaged list must not leak into the next band.
  while (r->saveDepth > 0 || r->saveOverflow > 0) ripRestoreClip(r);
  if (rc) return rc;
  rc = ripAreaUpdate(r, nullptr, 1);
  if (rc) return rc;
  kvoClearError();
  return ripBandEnd(r);
}

int kvoProcessDisplayListX(RENDER* r, IPVis* first, int flag) { return walk(r, first, flag, 0); }
