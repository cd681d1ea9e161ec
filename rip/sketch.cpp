// The page pass and the display-list walk: a pass record per rendering (document, page, first
// object, media and crop boxes), the page prepared once (parsed on first use, its parse
// error kept), and each band drawn by beginning it, walking the display list object by
// object, and ending it. The walker hands each visible object to the callbacks: paths
// (fills, strokes, clips), images, groups (entered between a clip save and a restore). An
// object that fails to draw is given up and the walk goes on; an image that fails marks the
// page with 72. Objects marked to be skipped or hidden, and those whose box misses the band
// and the open clip, are not drawn; clip paths are always applied. For bilevel output the
// preparation leaves out long runs (50 and more) of filled paths of one shape whose colours
// drift slightly, the usual fake of a smooth shading; those marks go when the rendering ends.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ipd/ipcolor.h"
#include "ipd/ipcompare.h"

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "global/utils.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfontsample.h"
#include "ipd/ipguides.h"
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

// Text whose render mode adds it to the clip (4 to 7).
bool isClipText(const IPVis* v) { return v && v->type == IP_VIS_TEXT && (v->textRender & 0x0F) >= 4; }

bool objectVisible(RENDER* r, const IPVis* v) {
  KVORect box = ipRectNormalised(v->bbox);
  double x0, y0, x1, y1;
  ripObjectDeviceBox(r, &box, &x0, &y0, &x1, &y1);
  // Strokes and anti-aliasing reach a little past the box.
  double grow = 2 + (v->type == IP_VIS_PATH ? std::fabs(v->lineWidth) * r->scaleY : 0);
  return ripDeviceBoxMeets(r, x0 - grow, y0 - grow, x1 + grow, y1 + grow);
}

int walk(RENDER* r, IPVis* first, int flag, int depth);

// The clip path of a clip group outlined, while clip paths are shown. 0 or 4.
int drawGroupClip(RENDER* r, IPVis* group) {
  if (!r->showClipPaths || group->groupKind != IP_GROUP_CLIP) return 0;
  IPVis* path = group->child;
  if (!path || !isClipPath(path) || path->hidden) return 0;
  IPVis* current = r->currentObject;
  r->currentObject = path;
  r->drawingClipOfGroup = 1;
  int rc = ripDrawPath(r, path);
  r->drawingClipOfGroup = 0;
  r->currentObject = current;
  kvoClearError();
  return rc == 4 ? rc : 0;
}

int drawObject(RENDER* r, IPVis* v, int flag, int depth) {
  switch (v->type) {
    case IP_VIS_TEXT:
      if (r->hideText || r->clipBox.top >= r->clipBox.bottom) return 0;
      return ripDrawText(r, v, r->textClip);
    case IP_VIS_PATH:
      // Guide paths are drawn only on screen with guides shown, over the content.
      if (v->guideFlags && !r->drawingGuides) return 0;
      return ripDrawPath(r, v);
    case IP_VIS_IMAGE:
    case IP_VIS_INLINE_IMAGE: {
      if (r->clipBox.top >= r->clipBox.bottom) return 0;
      // The outline preview shows an image as its frame with both diagonals, unless the
      // image is the content of clipping text.
      if (r->outlinePreview && !(v->parent && v->parent->child && isClipText(v->parent->child)))
        return ripDrawImageOutline(r, v);
      // The OCR-correction mode shows images faint under the text.
      float opacity = r->opacity;
      if (r->textHidden) r->opacity *= 0.25f;
      if (ripDrawImageObject(r, v) != 0) r->parseError = RIP_ERR_PAGE_PARTLY;
      r->opacity = opacity;
      return 0;
    }
    case IP_VIS_GROUP: {
      if (depth >= kMaxGroupDepth) return 0;
      bool galley = v->groupKind == IP_GROUP_GALLEY;
      if (!galley) ripSaveClip(r);
      // With clip paths shown, a clip group's clip path is outlined before and after its
      // content.
      int rc = drawGroupClip(r, v);
      if (!rc) rc = walk(r, v->child, flag, depth + 1);
      if (!rc) rc = drawGroupClip(r, v);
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

}  // namespace

int ripDrawObjectCallback(RENDER* r, IPVis* v, void* user) {
  (void)user;
  return drawObject(r, v, 0, 0);
}

namespace {

// The progress step after an object of the page (not of a glyph procedure or a tiling
// cell): 1 when the walk is to end.
inline int step(RENDER* r, int flag) {
  if (flag || r->inGroup || r->drawingGuides || !r->progressState.progress) return 0;
  return ripProgressStep(r);
}

int walk(RENDER* r, IPVis* first, int flag, int depth) {
  for (IPVis* v = first; v; v = v->next) {
    // A cancel ends the walks of every level.
    if (r->progressState.cancelled) return 0;
    if (v->skipRender) {
      r->previousObject = v;
      continue;
    }
    if (ipVisIsHidden(r->page, v)) {  // hidden, or in a layer switched off
      r->previousObject = v;
      if (step(r, flag)) return 0;
      continue;
    }
    r->currentObject = v;
    // A run of clipping text gathers its outlines; the clip applies after its last object.
    bool clipText = isClipText(v);
    RipPolygon runClip;
    if (clipText && !r->textClip) r->textClip = &runClip;
    bool runEnds = clipText && r->textClip == &runClip;
    bool always = clipText || isClipPath(v) ||
                  (v->type == IP_VIS_GROUP && (v->groupKind == IP_GROUP_CLIP || v->groupKind == IP_GROUP_INTERACTIVE ||
                                               v->groupKind == IP_GROUP_FORM || v->groupKind == IP_GROUP_SELECT ||
                                               v->groupKind == IP_GROUP_GALLEY || v->groupKind == IP_GROUP_SHADE));
    if (!always && !objectVisible(r, v)) {
      r->previousObject = v;
      if (step(r, flag)) return 0;
      continue;
    }
    WalkState state{flag, depth};
    // The outline preview draws everything opaque.
    int rc = r->outlinePreview ? drawObject(r, v, flag, depth) : ripDrawTransparent(r, v, drawCallback, &state);
    if (runEnds) {
      // The run goes on over the following clipping text objects.
      IPVis* last = v;
      while (rc != 4 && last->next && isClipText(last->next)) {
        last = last->next;
        r->currentObject = last;
        if (!last->skipRender && !ipVisIsHidden(r->page, last))
          rc = r->outlinePreview ? drawObject(r, last, flag, depth) : ripDrawTransparent(r, last, drawCallback, &state);
      }
      r->textClip = nullptr;
      kvoClearError();
      if (rc != 4) rc = ripApplyClip(r, runClip, false);
      v = last;
    }
    // A failing object is given up; allocation failures end the band.
    if (rc == 4) return rc;
    kvoClearError();
    rc = ripAreaUpdate(r, v, 0);
    if (rc) return rc;
    r->previousObject = v;
    if (step(r, flag)) return 0;
  }
  return 0;
}

// The clip of a band with nothing narrowing it.
void openBandClip(RENDER* r) {
  r->clipBox = {static_cast<float>(r->bandStart), 0, static_cast<float>(r->bandEnd), static_cast<float>(r->outputColumns)};
  r->clipMapFresh = 1;
}

// The page's grid and guide list (screen only), walked as guides.
int drawGuideList(RENDER* r, IPPage* page) {
  int rc = 0;
  for (IPVis* list : {page->gridRoot, ipPageGetGuideFirstObject(page)}) {
    if (!list || rc) continue;
    RipPreviewOff previewOff(r);
    r->drawingGuides = 1;
    rc = kvoProcessDisplayListX(r, list, 0);
    r->drawingGuides = 0;
    while (r->saveDepth > 0 || r->saveOverflow > 0) ripRestoreClip(r);
  }
  return rc;
}

// A run needs this many matches to be left out of a 1-bit rendering.
constexpr int kRepeatRun = 50;
// Colour components closer than this are alike.
constexpr float kRepeatColourTolerance = 0.005f;

int nodeCount(const IPVis* path) {
  int n = 0;
  for (const IPPathNode* node = path->u.path.nodes; node; node = node->next) n++;
  return n;
}

// Marks the objects of a suppressed run (those not marked already), remembered so that the
// marks go again when the rendering ends.
void suppress(RENDER* r, IPVis* from, IPVis* to) {
  for (IPVis* v = from;; v = v->next) {
    if (!v->skipRender) {
      v->skipRender = 1;
      r->repeatSkipped.push_back(v);
    }
    if (v == to) break;
  }
}

// The repeated-path rule of bilevel output over a list and its groups.
void skipRepeats(RENDER* r, IPVis* first, int depth) {
  for (IPVis* v = first; v; v = v->next) {
    if (v->type == IP_VIS_GROUP && depth < kMaxGroupDepth) skipRepeats(r, v->child, depth + 1);
    if (v->type == IP_VIS_PATH) v = ripSkipRepeatedPaths(r, v);
  }
}

}  // namespace

int ripPathsAlike(const RENDER* r, const IPVis* earlier, const IPVis* later, bool* exactColours) {
  (void)r;
  if (!earlier || !later || earlier->type != IP_VIS_PATH || later->type != IP_VIS_PATH) return 0;
  int kind = ipPathGetPaintKind(later);
  if (kind != IP_PATH_FILL && kind != IP_PATH_EOFILL) return 0;
  // Fill colours as the objects keep them: same space, same count, components within 0.005.
  const IPColour& a = earlier->fill;
  const IPColour& b = later->fill;
  if (a.kind != b.kind || a.count != b.count || a.kind == IP_COLOUR_PATTERN || a.kind == IP_COLOUR_SHADE) return 0;
  for (int i = 0; i < a.count && i < IP_COLOUR_MAX_COMPONENTS; i++) {
    float d = std::fabs(a.c[i] - b.c[i]);
    if (!(d <= kRepeatColourTolerance)) return 0;
    if (d != 0) *exactColours = false;
  }
  // The same segments in the same order; coordinates are not compared.
  const IPPathNode* p = earlier->u.path.nodes;
  const IPPathNode* q = later->u.path.nodes;
  for (; p && q; p = p->next, q = q->next)
    if (ipPathNodeKind(p) != ipPathNodeKind(q)) return 0;
  return !p && !q && nodeCount(earlier) > 0 ? 1 : 0;
}

IPVis* ripSkipRepeatedPaths(RENDER* r, IPVis* path) {
  int code = r->device & 0xFF;
  if (code != RIP_DEVICE_BIT && code != RIP_DEVICE_DITHER) return path;
  bool exact = true;
  int matches = 0;
  IPVis* last = path;
  while (last->next && ripPathsAlike(r, last, last->next, &exact) == 1) {
    last = last->next;
    matches++;
  }
  if (matches < kRepeatRun || exact) return path;
  suppress(r, path, last);
  return last;
}

void ripClearRepeatMarks(RENDER* r) {
  for (IPVis* v : r->repeatSkipped) v->skipRender = 0;
  r->repeatSkipped.clear();
}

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
  // A font-sample rendering marks the page up for the font (in the area turned back through
  // the page's rotation); the marks stay on the page.
  if (r->fontSampleName) {
    IPMatrix back;
    if (calcInverseMatrix(&back, &r->matrix) == 0) {
      KVORect a = r->area, area{};
      kvoRectNormalise(&a);
      double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
      for (double x : {a.left, a.right})
        for (double y : {a.bottom, a.top}) {
          double px = back.a * x + back.c * y + back.e, py = back.b * x + back.d * y + back.f;
          x0 = std::fmin(x0, px), x1 = std::fmax(x1, px), y0 = std::fmin(y0, py), y1 = std::fmax(y1, py);
        }
      area = {static_cast<float>(y1), static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1)};
      ipPageMarkFontSample(pass->page, r->fontSampleName, first, &area);
    }
    kvoClearError();
  }
  // Bilevel output leaves out long runs of fills that fake a smooth shading.
  skipRepeats(r, first, 0);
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
  r->transparencyMemo.stack = nullptr;
  r->dirtyTime = ripClockMs();
  if (r->bandIndex == 1 && r->progressState.progress) ripProgressStart(r);
  // A cancel leaves this band and every later one empty; each is still ended (written).
  ipPageClearOCCache(r->page);  // layer states may have changed since the last pass
  bool screen = !r->printing && !r->objectBitmap;
  if (!ripProgressCancelled(r)) {
    // On screen the page's grid and guide list lie under the content.
    if (screen) rc = drawGuideList(r, pass->page);
    if (!rc) rc = kvoProcessDisplayListX(r, pass->first, 0);
    while (r->saveDepth > 0 || r->saveOverflow > 0) ripRestoreClip(r);
    if (!rc && screen) rc = ripDrawGuidePaths(r, pass->first);
  }
  // Unbalanced saves of a damaged list must not leak into the next band.
  while (r->saveDepth > 0 || r->saveOverflow > 0) ripRestoreClip(r);
  if (rc) return rc;
  // The comparison's difference boxes and the page's annotations over its content (not over
  // an object bitmap's list nor over a single exported image).
  if (!r->objectBitmap && !r->imageAlone && !r->progressState.cancelled) {
    openBandClip(r);
    rc = ripDrawComparisonBoxes(r);
    if (!rc) rc = ripDrawAnnotations(r);
    while (r->saveDepth > 0 || r->saveOverflow > 0) ripRestoreClip(r);
    if (rc) return rc;
  }
  rc = ripAreaUpdate(r, nullptr, 1);
  if (rc) return rc;
  kvoClearError();
  return ripBandEnd(r);
}

int kvoProcessDisplayListX(RENDER* r, IPVis* first, int flag) { return walk(r, first, flag, 0); }

int ripCountObjects(const IPVis* first) {
  int n = 0;
  // Groups nest as deep as the walk enters them.
  struct Level {
    const IPVis* v;
    int depth;
  };
  std::vector<Level> todo;
  if (first) todo.push_back({first, 0});
  while (!todo.empty()) {
    Level l = todo.back();
    todo.pop_back();
    for (const IPVis* v = l.v; v; v = v->next) {
      if (v->skipRender) continue;
      n++;
      if (v->type == IP_VIS_GROUP && v->child && l.depth + 1 < kMaxGroupDepth) todo.push_back({v->child, l.depth + 1});
    }
  }
  return n;
}

void ripProgressStart(RENDER* r) {
  RipProgress& p = r->progressState;
  int n = ripCountObjects(r->firstObject);
  float d = static_cast<float>(r->bandCount) * static_cast<float>(std::min(n, 10));
  const char* path = r->doc ? ipDocGetPath(r->doc) : nullptr;
  const char* name = path ? kvoFileNamePart(path) : nullptr;
  snprintf(p.fileName, sizeof p.fileName, "%s", name ? name : path ? path : "");
  p.step = d > 0 ? p.share / d : p.share;
  p.increment = n > 0 ? 10.0f / static_cast<float>(n) : 0.0f;
  p.doneShare = 0;
  p.counter = 0;
  p.lastStep = 0;
  p.lastPercent = -1;
  if (p.areaProgress)
    snprintf(p.text, sizeof p.text, "%s", "Rendering image ... ");
  else
    snprintf(p.text, sizeof p.text, "Rendering page %d...", ipPageGetIndex(r->page) + 1);
  if (kvoProgressMessagePercent(p.progress, 1, p.text, 100, 0)) p.cancelled = 1;
}

int ripProgressStep(RENDER* r) {
  RipProgress& p = r->progressState;
  if (ripProgressCancelled(r)) return 1;
  p.counter += p.increment;
  if (static_cast<int>(p.counter) == p.lastStep) return 0;
  p.lastStep = static_cast<int>(p.counter);
  if (kvoProgressStep(p.progress, p.step)) p.cancelled = 1;
  p.doneShare += p.step;
  int percent;
  if (p.areaProgress)
    percent = static_cast<int>(p.share > 0 ? p.doneShare * 100 / p.share : p.doneShare * 100);
  else
    percent = static_cast<int>(kvoProgressGetDone(p.progress));
  if (percent != p.lastPercent) {
    p.lastPercent = percent;
    if (kvoProgressMessagePercent(p.progress, 1, p.text, 100, percent)) p.cancelled = 1;
  }
  return p.cancelled;
}

int ripProgressCancelled(RENDER* r) {
  RipProgress& p = r->progressState;
  if (!p.cancelled && p.progress && kvoProgressCheckCancel(p.progress)) p.cancelled = 1;
  return p.cancelled;
}

int ripDrawGuidePaths(RENDER* r, IPVis* first) {
  if (!r->doc || !ipDocGetShowGuides(r->doc)) return 0;
  // The guide lines and margins are top-level paths, drawn over the content whatever it clipped.
  openBandClip(r);
  float opacity = r->opacity, strokeOpacity = r->strokeOpacity;
  uint8_t blend = r->blendMode;
  r->drawingGuides = 1;
  int rc = 0;
  for (IPVis* v = first; v && !rc; v = v->next) {
    if (v->type != IP_VIS_PATH || !v->guideFlags || v->hidden) continue;
    r->currentObject = v;
    r->opacity = r->strokeOpacity = 1.0f;
    r->blendMode = 0;
    rc = ripDrawPath(r, v) == 4 ? 4 : 0;  // a line that fails is given up, as any object
    kvoClearError();
  }
  r->drawingGuides = 0;
  r->opacity = opacity;
  r->strokeOpacity = strokeOpacity;
  r->blendMode = blend;
  return rc;
}

int ripDrawComparisonBoxes(RENDER* r) {
  if (!r->comparisonBoxes) return 0;
  int32_t count = 0;
  const IPCompareRecord* records = ipDocGetCompareRecords(r->page, &count);
  if (!records || count <= 0) return 0;
  KVORect a = r->area;
  kvoRectNormalise(&a);
  IPColour red;
  ipColourSetRGB(&red, 1, 0, 0);
  RipPaint paint;
  paint.paints = ripColourToDevice(r, &red, &paint.colour);
  float opacity = r->opacity;
  r->opacity = 0.5f;
  int rc = 0;
  for (int32_t i = 0; i < count && !rc; i++) {
    // The box turned with the page, a tenth of its height taken off at the top and bottom.
    const KVORect& b = records[i].box;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (double x : {b.left, b.right})
      for (double y : {b.bottom, b.top}) {
        double tx = r->matrix.a * x + r->matrix.c * y + r->matrix.e, ty = r->matrix.b * x + r->matrix.d * y + r->matrix.f;
        x0 = std::fmin(x0, tx), x1 = std::fmax(x1, tx), y0 = std::fmin(y0, ty), y1 = std::fmax(y1, ty);
      }
    double h = y1 - y0;
    double bottom = y0 + h / 10, top = y1 - h / 10;
    double left = (x0 - a.left) * r->scaleX, right = (x1 - a.left) * r->scaleX;
    double dyBottom = (a.top - bottom) * r->scaleY, dyTop = (a.top - top) * r->scaleY;
    if (!std::isfinite(left + right + dyBottom + dyTop)) continue;
    RipPolygon frame;
    frame.xy = {left, dyBottom, right, dyBottom, right, dyTop, left, dyTop, left, dyBottom};
    frame.ends.push_back(5);
    frame.closed.push_back(1);
    ripPolygonBounds(&frame);
    rc = ripAggStroke(r, frame, 1, 0, 0, 10, paint) == 4 ? 4 : 0;
    kvoClearError();
  }
  r->opacity = opacity;
  return rc;
}
