// Guides, margins and the grid. Positions come from files, so every array element is type-
// checked before use; margins that invert the CropBox fall back to its edges; grid lines are
// counted with integer steps (never by adding floats, which stops advancing on huge boxes)
// and capped at IP_GRID_MAX_LINES; a spacing of 0 or less or zero divisions is refused
// wherever it could enter (file, setter), so snapping never divides by zero. Guide and grid
// lines are path objects of the page's display list made through the page-content services.
// Page functions accept a null page. One thread per document; no locks.
#include "ipd/ipguides.h"

#include <cmath>
#include <cstring>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ippage.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"

namespace {

// The order matches IPGuideArray, because ipPageLoadGuides and ipPageStoreGuides use one index
// both for the key here and for page->guides. Changing one order alone would file positions under
// a layers key.
const char* const kGuideKeys[4] = {"X", "XLayers", "Y", "YLayers"};

// Stroke colour of guide and margin lines.
constexpr float kGuideRGB[3] = {0.5843f, 0.7843f, 0.7373f};
constexpr float kGuideWidth = 0.5f;
// Grey runs from 0 (black) to 1 (white), so major lines come out slightly darker than minor ones.
constexpr float kGridMajorGray = 0.9f;
constexpr float kGridMinorGray = 0.95f;

using ipdm::number;

// The page's own resources pointer wins over the Resources entry of its dictionary. The result is
// null when there is no page or no guide dictionary, and callers pass that null on to the probe
// functions.
IPDict* guidesResource(IPPage* page) {
  if (!page) return nullptr;
  IPDict* resources = page->resources ? page->resources : ipdm::probeDict(page->dict, "Resources");
  return ipdm::probeDict(resources, "KestuGuides");
}

// Position i of an X or Y array, or 0 (an empty slot) for anything but a number.
float positionAt(IPArray* array, int32_t i) {
  float v = 0;
  IPObj* item = ipArrayGet(array, i);
  if (!number(item, &v) || !std::isfinite(v)) v = 0;
  return v;
}

// Rotation is counted in quarter turns, so 1 and 3 are the cases in which the displayed horizontal
// axis is the page's vertical one.
bool turned(const IPPage* page) { return page->rotation == 1 || page->rotation == 3; }

// ---- line objects ----

void setRGB(IPColour* c, const float* rgb) {
  c->kind = IP_COLOUR_RGB;
  c->count = 3;
  for (int i = 0; i < 3; i++) c->c[i] = rgb[i];
}

void setGray(IPColour* c, float gray) {
  c->kind = IP_COLOUR_GRAY;
  c->count = 1;
  c->c[0] = gray;
}

// A straight guide or grid line across the CropBox at the position.
IPVis* makeLine(IPPage* page, bool horizontal, float position, const float* rgb, float gray, float width,
                uint8_t flags) {
  KVOPoint pts[2];
  const KVORect& c = page->cropBox;
  if (horizontal) {
    pts[0] = {c.left, position};
    pts[1] = {c.right, position};
  } else {
    pts[0] = {position, c.bottom};
    pts[1] = {position, c.top};
  }
  // The new path joins the list in page->first and page->last and takes its memory from
  // page->objectArena. ipPageBuildGrid depends on this when it redirects those fields to collect
  // grid lines.
  IPVis* line = ipPathCreate(page, 0, pts, 2, IP_PAINT_STROKE);
  if (!line) return nullptr;
  line->lineWidth = width;
  if (rgb)
    setRGB(&line->stroke, rgb);
  else
    setGray(&line->stroke, gray);
  line->guideFlags = flags;
  ipVisUpdateBounds(nullptr, line);
  return line;
}

IPVis* makeGuide(IPPage* page, bool horizontal, float position, int32_t index, IPArray* layers) {
  IPVis* line = makeLine(page, horizontal, position, kGuideRGB, 0, kGuideWidth,
                         IP_GUIDE_USER | (horizontal ? IP_GUIDE_HORIZONTAL : IP_GUIDE_VERTICAL));
  if (!line) return nullptr;
  IPDict* layer = nullptr;
  // The layers array can be shorter than the positions array, and its entry can be null. In both
  // cases the guide is still made, just without a layer.
  if (index < ipArrayGetCount(layers)) {
    IPObj* l = ipArrayGet(layers, index);
    if (l && l->type == IP_DICT) layer = l->u.dict;
  }
  kvoClearError();
  line->layer = layer;
  return line;
}

void drawMargins(IPPage* page) {
  KVORect r;
  ipPageGetMarginRect(page, &r);
  // The first corner is repeated as the fifth point, so the stroke covers all four sides without a
  // close operator.
  KVOPoint pts[5] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
  IPVis* box = ipPathCreate(page, 0, pts, 5, IP_PAINT_STROKE);
  if (!box) return;
  box->lineWidth = 0;
  setRGB(&box->stroke, kGuideRGB);
  box->guideFlags = IP_GUIDE_MARGIN;
  box->locked = 1;
  ipVisUpdateBounds(nullptr, box);
}

// Removes the guide lines of the page's list: the margin rectangle only, or every guide line.
void removeGuideLines(IPPage* page, bool marginsOnly) {
  IPVis* v = ipPageGetFirstVisObject(page, nullptr);
  while (v) {
    // The successor is read before the object is unlinked, as the walk could not rely on the
    // object's link afterwards.
    IPVis* next = ipVisGetNext(v);
    uint8_t flags = ipPathGetGuideFlags(v);
    // The margin value 0x38 contains both direction bits (0x10 and 0x20), so it has to be
    // recognised by equality. A user guide is 0x11 or 0x21; a bit test alone would count the
    // margin rectangle as a guide too.
    bool margin = flags == IP_GUIDE_MARGIN;
    bool guide = (flags & (IP_GUIDE_VERTICAL | IP_GUIDE_HORIZONTAL)) != 0;
    if (margin || (!marginsOnly && guide)) ipVisUnlink(page, v);
    v = next;
  }
}

void drawGuideLines(IPPage* page) {
  // Axis 0 reads the X positions and makes vertical lines, axis 1 reads Y and makes horizontal
  // ones. Empty slots are skipped but still counted in i, so each position keeps the index of its
  // layer entry.
  for (int axis = 0; axis < 2; axis++) {
    IPArray* positions = page->guides[axis == 0 ? IP_GUIDES_X : IP_GUIDES_Y];
    IPArray* layers = page->guides[axis == 0 ? IP_GUIDES_XLAYERS : IP_GUIDES_YLAYERS];
    int32_t n = ipArrayGetCount(positions);
    for (int32_t i = 0; i < n; i++) {
      float p = positionAt(positions, i);
      if (p != 0) makeGuide(page, axis == 1, p, i, layers);
    }
  }
  kvoClearError();
}

struct GridBuild {
  IPPage* page;
};

// The callback that turns each position reported by ipGridForEachLine into a path object. The null
// colour makes makeLine use the grey value, and flags of 0 keep grid lines from being taken for
// guides.
void gridLine(bool horizontal, bool major, float position, void* userData) {
  GridBuild* b = static_cast<GridBuild*>(userData);
  makeLine(b->page, horizontal, position, nullptr, major ? kGridMajorGray : kGridMinorGray, kGuideWidth, 0);
}

// Emits lines a + k * step for the multiples a of the spacing inside (low, high) (upwards
// from 0 while below high, downwards from -spacing while above low); counted in integers.
struct Emitter {
  IPGridLineFn fn;
  void* userData;
  int32_t count = 0;
  // The count runs on through every emitAxis call made with the same Emitter, so the limit applies
  // to the whole grid and not to one direction.
  bool full() const { return count >= IP_GRID_MAX_LINES; }
  void emit(bool horizontal, bool major, float position) {
    if (full()) return;
    fn(horizontal, major, position, userData);
    count++;
  }
};

void emitAxis(Emitter* e, bool horizontal, bool major, double low, double high, double s, int32_t d) {
  double step = s / d;
  // Upwards from 0 while below high, then downwards from -s while above low.
  for (int pass = 0; pass < 2 && !e->full(); pass++) {
    // The upward pass begins at multiple 0 and the downward pass at -1, so the line at 0 is made
    // once. Each position is computed afresh from the integer i, so rounding errors do not add up
    // along the axis.
    for (int64_t i = pass == 0 ? 0 : -1; !e->full(); i += pass == 0 ? 1 : -1) {
      double a = static_cast<double>(i) * s;
      if (pass == 0 ? !(a < high) : !(a > low)) break;
      if (major) {
        e->emit(horizontal, true, static_cast<float>(a));
        continue;
      }
      // k stops short of 0 and d because those positions are multiples of the spacing, which the
      // major run draws. One division therefore gives no minor lines.
      for (int32_t k = 1; k < d && !e->full(); k++) {
        double v = a + k * step;
        // When a is so large that adding the step is lost in rounding, v is no longer below the
        // next multiple, and the rest of this cell is skipped instead of repeating one position.
        if (!(v < a + s)) break;
        e->emit(horizontal, false, static_cast<float>(v));
      }
    }
  }
}

// Undoes and redoes the page's rotation on a point (a page without QuadSpace is unturned).
void unrotate(const IPPage* page, KVOPoint* p) {
  if (page->quadSpace) kvoPointUnrotate(page->quadSpace, p);
}
void rotate(const IPPage* page, KVOPoint* p) {
  if (page->quadSpace) kvoPointRotate(page->quadSpace, p);
}
void rotateRect(const IPPage* page, KVORect* r) {
  if (page->quadSpace) kvoRectRotate(page->quadSpace, r);
}
void unrotateRect(const IPPage* page, KVORect* r) {
  if (page->quadSpace) kvoRectUnrotate(page->quadSpace, r);
}

// Takes a point as the page is displayed and stores it in page space. On a page turned by a
// quarter, a guide that looks vertical is horizontal in page space, so after the point is turned
// back its y goes into the Y array.
void addGuide(IPPage* page, KVOPoint p, bool wantVertical) {
  if (!page) return;
  unrotate(page, &p);
  bool vertical = turned(page) ? !wantVertical : wantVertical;
  IPArray* positions = page->guides[vertical ? IP_GUIDES_X : IP_GUIDES_Y];
  IPArray* layers = page->guides[vertical ? IP_GUIDES_XLAYERS : IP_GUIDES_YLAYERS];
  // The arrays may not have been taken from the resources yet, so they are loaded here on first
  // need. If they still cannot be had, nothing is added.
  if (!positions || !layers) {
    ipPageLoadGuides(page);
    positions = page->guides[vertical ? IP_GUIDES_X : IP_GUIDES_Y];
    layers = page->guides[vertical ? IP_GUIDES_XLAYERS : IP_GUIDES_YLAYERS];
    if (!positions || !layers) return;
  }
  IPObj v, none;
  // Positions and layers are read by the same index, so each new position is accompanied by a null
  // layer entry that ipPageSetGuideLayer can later replace.
  none.type = IP_NULL;
  none.u.pos = 0;
  if (ipArrayAppend(positions, ipObjSetReal(vertical ? p.x : p.y, &v))) return;
  if (ipArrayAppend(layers, &none)) return;
  makeGuide(page, !vertical, vertical ? p.x : p.y, ipArrayGetCount(positions) - 1, layers);
  ipPageSetModified(page);
}

// Snaps value to the first position p > 0 of the array with |p - value| < t.
bool snapToPositions(IPArray* positions, float t, float* value) {
  // The first position within the tolerance wins, even if a later one is closer. A value already
  // exactly on that guide returns false, so ipPageSnapPoint treats it as not moved. Empty slots
  // (0) never attract a point.
  int32_t n = ipArrayGetCount(positions);
  for (int32_t i = 0; i < n; i++) {
    float p = positionAt(positions, i);
    if (p > 0 && std::fabs(p - *value) < t) {
      bool moved = p != *value;
      *value = p;
      return moved;
    }
  }
  return false;
}

bool snapToEdge(float edge, float t, float* value) {
  if (std::fabs(edge - *value) < t && edge != *value) {
    *value = edge;
    return true;
  }
  return false;
}

bool snapToGrid(float step, float t, float* value) {
  // Adding half and truncating picks the nearest multiple for values of 0 or more. With step 9, 44
  // gives 4.89 + 0.5 = 5.39, so 5 and a line at 45; 40 gives 4.94, so 4 and a line at 36.
  float g = step * std::trunc(*value / step + 0.5f);
  float diff = std::fabs(g - *value);
  // A value already on a line has a difference of 0 and reports no move; the tolerance itself is
  // excluded.
  if (diff > 0 && diff < t) {
    *value = g;
    return true;
  }
  return false;
}

}  // namespace

// ---- grid values ----

bool ipGridSpacingValid(float spacing) { return std::isfinite(spacing) && spacing > 0; }

bool ipGridDivisionsValid(int32_t divisions) { return divisions >= 1; }

int32_t ipGridForEachLine(const KVORect* box, float spacing, int32_t divisions, IPGridLineFn fn, void* userData) {
  if (!box || !fn || !ipGridSpacingValid(spacing) || !ipGridDivisionsValid(divisions)) return 0;
  if (!std::isfinite(box->top) || !std::isfinite(box->bottom) || !std::isfinite(box->left) || !std::isfinite(box->right))
    return 0;
  // On a 612 by 792 box from the origin with spacing 72 and 8 divisions there are 9 vertical and
  // 11 horizontal major lines. Each begins a cell of 7 minor lines, which gives 77 + 63 + 11 + 9 =
  // 160 calls.
  Emitter e{fn, userData};
  emitAxis(&e, true, false, box->bottom, box->top, spacing, divisions);
  emitAxis(&e, false, false, box->left, box->right, spacing, divisions);
  emitAxis(&e, true, true, box->bottom, box->top, spacing, divisions);
  emitAxis(&e, false, true, box->left, box->right, spacing, divisions);
  return e.count;
}

// ---- guides ----

void ipPageLoadGuides(IPPage* page) {
  // An array made here belongs only to the page at first; it reaches the resources when
  // ipPageStoreGuides puts it there. Errors left by looking for absent entries are cleared at the
  // end, since a page without guides is normal.
  if (!page) return;
  IPDict* kg = guidesResource(page);
  for (int i = 0; i < 4; i++) {
    IPArray* a = ipdm::probeArray(kg, kGuideKeys[i]);
    // Made with the document, not in the parse context's pool: that pool is the page's object
    // arena, which every parse of the page empties.
    if (!a) a = ipArrayCreate(page->doc, 0);
    page->guides[i] = a;
  }
  kvoClearError();
}

int ipPageStoreGuides(IPPage* page) {
  if (!page || ipGetSaveFinal()) return 0;
  IPDict* kg = guidesResource(page);
  for (int i = 0; i < 4; i++) {
    IPArray* a = page->guides[i];
    if (!a) continue;
    bool exists = ipdm::probeRaw(kg, kGuideKeys[i]) != nullptr;
    // A page that never had guides gains no empty entries. A key that already exists is written
    // even when its array is empty, so that removing the last guide also reaches the file.
    if (!exists && ipArrayGetCount(a) == 0) continue;
    IPObj v;
    if (int rc = ipPagePutGuidesResource(page, kGuideKeys[i], ipObjSetArray(a, &v))) return rc;
    // Looked up again because the put may have created the dictionary, and the next key must be
    // probed in the current one.
    kg = guidesResource(page);
  }
  return 0;
}

void ipPageClearGuides(IPPage* page) {
  if (!page) return;
  bool any = false;
  for (int i = 0; i < 4; i++) {
    if (page->guides[i] && ipArrayGetCount(page->guides[i])) {
      any = true;
      ipArrayClear(page->guides[i]);
    }
  }
  if (page->parsed) {
    // This also takes out the margin rectangle, which is why it is drawn again right after. Only a
    // parsed page has lines in its list to remove.
    removeGuideLines(page, false);
    if (!page->suppressMargins) drawMargins(page);
  }
  if (any) ipPageSetModified(page);
}

void ipPageSuppressMargins(IPPage* page) {
  if (!page) return;
  // The flag stays set, and the functions here that draw margins test it, so a later refresh does
  // not bring the rectangle back.
  page->suppressMargins = 1;
  if (page->parsed) removeGuideLines(page, true);
}

void ipPageDrawGuides(IPPage* page) {
  if (!page || !ipGetPlacementChecks()) return;
  // Guide positions and CropBox edges are page-space values, so whatever transformation the
  // content left behind must not apply to them. The previous CTM is not put back.
  ipMatrixSetIdentity(&page->gstate.ctm);
  drawGuideLines(page);
  if (!page->suppressMargins) drawMargins(page);
}

void ipPageAddVerticalGuide(IPPage* page, float position) { addGuide(page, KVOPoint{position, 0}, true); }

void ipPageAddHorizontalGuide(IPPage* page, float position) { addGuide(page, KVOPoint{0, position}, false); }

void ipPageSetGuideLayer(IPPage* page, IPVis* line, const IPObj* entry, IPDict* layer) {
  if (!page || !line || !entry) return;
  uint8_t flags = ipPathGetGuideFlags(line);
  // The margin value 0x38 lacks the user bit 0x01, so the margin rectangle is turned away here
  // along with ordinary paths.
  if (!(flags & IP_GUIDE_USER)) return;
  bool vertical = (flags & IP_GUIDE_VERTICAL) != 0;
  IPArray* positions = page->guides[vertical ? IP_GUIDES_X : IP_GUIDES_Y];
  IPArray* layers = page->guides[vertical ? IP_GUIDES_XLAYERS : IP_GUIDES_YLAYERS];
  // The entry is looked up among the positions, and its index then selects the slot in the layers
  // array. If the entry is not found or the layers array is too short, nothing changes.
  int32_t i = ipArrayFind(positions, entry);
  if (i < 0 || i >= ipArrayGetCount(layers)) {
    kvoClearError();
    return;
  }
  IPObj v;
  if (layer && layer->ref) {
    ipObjSetRef(layer->ref, &v);
  } else {
    v.type = IP_NULL;
    v.u.pos = 0;
  }
  (void)ipArrayPut(layers, i, &v);
  line->layer = layer;
}

void ipPageFitGuide(IPPage* page, IPVis* line) {
  if (!page || !line) return;
  uint8_t flags = ipPathGetGuideFlags(line);
  KVOPoint* pts = line->points;
  if (line->pointCount < 2 || !pts) return;
  // Only the coordinate along the line changes; the guide's position stays. The margin value has
  // the vertical bit as well, so callers must leave the margin rectangle out, as
  // ipPageRefreshGuides does.
  if (flags & IP_GUIDE_VERTICAL) {
    pts[0].y = page->cropBox.bottom;
    pts[1].y = page->cropBox.top;
  } else if (flags & IP_GUIDE_HORIZONTAL) {
    pts[0].x = page->cropBox.left;
    pts[1].x = page->cropBox.right;
  }
  ipVisUpdateBounds(nullptr, line);
}

// ---- margins ----

int ipPageGetMargins(IPPage* page, KVORect* insets) {
  if (insets) *insets = KVORect{0, 0, 0, 0};
  if (!page || !page->dict || !insets) return 0;
  IPArray* m = ipdm::probeArray(page->dict, "Margins");
  if (!m) {
    // Reading can change the page: a missing array is created with four zeros and stored. It comes
    // from the dictionary's own arena, so it lasts as long as the dictionary that refers to it.
    IPArray* made = ipArrayCreateInPool(page->doc, 4, page->dict->arena);
    if (!made) return 0;
    IPObj zero;
    ipObjSetReal(0, &zero);
    for (int i = 0; i < 4; i++) (void)ipArrayPut(made, i, &zero);
    if (ipdm::putArray(page->dict, "Margins", made)) return 0;
    return 1;
  }
  // All four numbers are checked before any inset is set, so one bad element leaves the result at
  // zeros and not half filled.
  float v[4];
  if (ipArrayGetCount(m) != 4) return 0;
  for (int i = 0; i < 4; i++) {
    if (!number(ipArrayGet(m, i), &v[i]) || !std::isfinite(v[i])) {
      kvoClearError();
      return 0;
    }
  }
  // The array is ordered left, bottom, right, top, while KVORect is initialised as top, left,
  // bottom, right. ipPageSetMargins writes in the same array order, and the two must stay in step.
  insets->left = v[0];
  insets->bottom = v[1];
  insets->right = v[2];
  insets->top = v[3];
  return 1;
}

void ipPageSetMargins(IPPage* page, const KVORect* insets) {
  if (!page || !page->dict || !insets) return;
  KVORect unused;
  ipPageGetMargins(page, &unused);  // makes the array when missing
  IPArray* m = ipdm::probeArray(page->dict, "Margins");
  // An existing array of the wrong length is replaced by a new one, so the four puts below have
  // slots to fill.
  if (!m || ipArrayGetCount(m) != 4) {
    m = ipArrayCreateInPool(page->doc, 4, page->dict->arena);
    if (!m || ipdm::putArray(page->dict, "Margins", m)) return;
    m = ipdm::probeArray(page->dict, "Margins");
    if (!m) return;
  }
  const float v[4] = {insets->left, insets->bottom, insets->right, insets->top};
  for (int i = 0; i < 4; i++) {
    IPObj x;
    (void)ipArrayPut(m, i, ipObjSetReal(v[i], &x));
  }
  ipPageRefreshGuides(page);
}

void ipPageGetMarginRect(IPPage* page, KVORect* out) {
  if (!out) return;
  *out = KVORect{0, 0, 0, 0};
  if (!page) return;
  KVORect m;
  ipPageGetMargins(page, &m);
  const KVORect& c = page->cropBox;
  KVORect r{c.top - m.top, c.left + m.left, c.bottom + m.bottom, c.right - m.right};
  // Each pair of edges is judged separately. On a CropBox from 0 to 612, a left inset of 400 and a
  // right inset of 300 give edges 400 and 312, so both return to 0 and 612 while top and bottom
  // keep their insets.
  if (r.left > r.right) {
    r.left = c.left;
    r.right = c.right;
  }
  if (r.bottom > r.top) {
    r.bottom = c.bottom;
    r.top = c.top;
  }
  *out = r;
}

void ipPageGetViewMargins(IPPage* page, KVORect* insets) {
  if (!insets) return;
  *insets = KVORect{0, 0, 0, 0};
  if (!page) return;
  KVORect crop = page->cropBox;
  KVORect r;
  ipPageGetMarginRect(page, &r);
  // Both rectangles are turned first and compared afterwards, so each inset lands on the side
  // where the user sees it, with no separate case for each rotation.
  rotateRect(page, &crop);
  rotateRect(page, &r);
  insets->top = crop.top - r.top;
  insets->bottom = r.bottom - crop.bottom;
  insets->left = r.left - crop.left;
  insets->right = crop.right - r.right;
}

void ipPageSetViewMargins(IPPage* page, const KVORect* insets) {
  if (!page || !insets) return;
  KVORect crop = page->cropBox;
  rotateRect(page, &crop);
  // The reverse of ipPageGetViewMargins: the rectangle is built inside the turned CropBox, turned
  // back, and then measured against the unturned CropBox to get the insets to be stored.
  KVORect r{crop.top - insets->top, crop.left + insets->left, crop.bottom + insets->bottom, crop.right - insets->right};
  unrotateRect(page, &r);
  const KVORect& c = page->cropBox;
  KVORect m{c.top - r.top, r.left - c.left, r.bottom - c.bottom, c.right - r.right};
  ipPageSetMargins(page, &m);
}

void ipPageGetViewCropInsets(IPPage* page, KVORect* insets) {
  if (!insets) return;
  *insets = KVORect{0, 0, 0, 0};
  if (!page) return;
  KVORect media = page->mediaBox;
  KVORect crop = page->cropBox;
  rotateRect(page, &media);
  rotateRect(page, &crop);
  // These differences are not limited to 0, unlike those of ipPageRectToMargins: a CropBox
  // reaching past the MediaBox gives a negative inset.
  insets->top = media.top - crop.top;
  insets->bottom = crop.bottom - media.bottom;
  insets->left = crop.left - media.left;
  insets->right = media.right - crop.right;
}

void ipPageRectToMargins(IPPage* page, const KVORect* rect, KVORect* insets) {
  if (!insets) return;
  *insets = KVORect{0, 0, 0, 0};
  if (!page || !rect) return;
  KVORect media = page->mediaBox;
  KVORect r = *rect;
  rotateRect(page, &media);
  rotateRect(page, &r);
  auto atLeast0 = [](float v) { return v > 0 ? v : 0.0f; };
  insets->top = atLeast0(media.top - r.top);
  insets->bottom = atLeast0(r.bottom - media.bottom);
  insets->left = atLeast0(r.left - media.left);
  insets->right = atLeast0(media.right - r.right);
}

int ipPageSetCropFromInsets(IPPage* page, const KVORect* insets) {
  if (!page || !insets) return 0;
  KVORect media = page->mediaBox;
  rotateRect(page, &media);
  KVORect r{media.top - insets->top, media.left + insets->left, media.bottom + insets->bottom, media.right - insets->right};
  // The insets refer to the displayed page, so the finished rectangle is turned back before it
  // becomes the CropBox, which is kept in page space.
  unrotateRect(page, &r);
  return ipPageSetCropBox(page, &r);
}

// ---- grid and refreshing ----

void ipPageBuildGrid(IPPage* page) {
  if (!page || !page->doc) return;
  // Clearing comes before the checks, so settings that cannot make a grid leave the page with none
  // and not with an outdated one.
  ipPageClearGrid(page);
  if (!ipGridSpacingValid(page->doc->gridSpacing) || !ipGridDivisionsValid(page->doc->gridDivisions)) return;
  if (!page->gridArena) {
    page->gridArena = kvoChainCreate(IP_PAGE_GUIDE_ARENA);
    if (!page->gridArena) return;
  }
  // The lines are made with the page's list and arena pointed at the grid's.
  IPVis* first = page->first;
  IPVis* last = page->last;
  KVOChain* arena = page->objectArena;
  // While these fields are redirected, new paths form a list of their own in the grid's arena.
  // That lets ipPageClearGrid drop them all without touching page content. No return may be added
  // before the three fields are restored, or the page would lose its objects.
  page->first = page->last = nullptr;
  page->objectArena = page->gridArena;
  GridBuild b{page};
  ipGridForEachLine(&page->cropBox, page->doc->gridSpacing, page->doc->gridDivisions, gridLine, &b);
  page->gridRoot = page->first;
  page->first = first;
  page->last = last;
  page->objectArena = arena;
  kvoClearError();
}

void ipPageClearGrid(IPPage* page) {
  if (!page) return;
  // The root is dropped together with the arena contents, because the lines it leads to live in
  // that arena.
  page->gridRoot = nullptr;
  if (page->gridArena) kvoChainReset(page->gridArena);
}

void ipPageRefreshGuides(IPPage* page) {
  if (!page) return;
  // The grid has its own list and needs no parsed content, so it is rebuilt even when the page has
  // not been parsed.
  if (page->doc && page->doc->showGrid) ipPageBuildGrid(page);
  if (!page->parsed) return;
  removeGuideLines(page, true);
  for (IPVis* v = ipPageGetFirstVisObject(page, nullptr); v; v = ipVisGetNext(v)) {
    uint8_t flags = ipPathGetGuideFlags(v);
    // The margin value also passes the direction test, hence the explicit exclusion; the rectangle
    // is not stretched but removed and drawn anew.
    if (flags != IP_GUIDE_MARGIN && (flags & (IP_GUIDE_VERTICAL | IP_GUIDE_HORIZONTAL))) ipPageFitGuide(page, v);
  }
  if (!page->suppressMargins) drawMargins(page);
}

void ipPageResetGuides(IPPage* page) {
  if (!page) return;
  if (page->doc && page->doc->showGrid) ipPageBuildGrid(page);
  if (!page->parsed) return;
  removeGuideLines(page, false);
  if (!page->suppressMargins) drawMargins(page);
}

// ---- snapping ----

int ipPageSnapPoint(IPPage* page, KVOPoint* point) {
  if (!page || !point || !page->doc) return 0;
  IPDoc* doc = page->doc;
  // The draw scale serves as the snapping distance. Guides are tried first, margins only if no
  // guide moved either coordinate, and the grid only if neither did.
  float t = ipGetDrawScale();
  if (doc->showGuides) {
    KVOPoint p = *point;
    unrotate(page, &p);
    bool moved = snapToPositions(page->guides[IP_GUIDES_X], t, &p.x);
    // The call stands before the || so that y is still tried when x has already moved; the other
    // way round, short-circuiting would skip it. The margin and grid steps follow the same
    // pattern.
    moved = snapToPositions(page->guides[IP_GUIDES_Y], t, &p.y) || moved;
    if (!moved) {
      KVORect m;
      ipPageGetMarginRect(page, &m);
      moved = snapToEdge(m.left, t, &p.x);
      moved = snapToEdge(m.right, t, &p.x) || moved;
      moved = snapToEdge(m.top, t, &p.y) || moved;
      moved = snapToEdge(m.bottom, t, &p.y) || moved;
    }
    if (moved) {
      rotate(page, &p);
      *point = p;
      return 1;
    }
  }
  if (doc->snapToGrid && ipGridSpacingValid(doc->gridSpacing) && ipGridDivisionsValid(doc->gridDivisions)) {
    // Snapping goes to minor lines as well: spacing 72 with 8 divisions gives a step of 9.
    float step = doc->gridSpacing / static_cast<float>(doc->gridDivisions);
    bool moved = snapToGrid(step, t, &point->x);
    moved = snapToGrid(step, t, &point->y) || moved;
    return moved ? 1 : 0;
  }
  return 0;
}

int ipDocSnapPoint(IPDoc* doc, int32_t pageIndex, KVOPoint* point) {
  IPPage* page = ipDocGetPage(doc, pageIndex);
  if (!page) return 0;
  int r = ipPageSnapPoint(page, point);
  // The page obtained from ipDocGetPage has to be given back, so the result is kept in r and
  // returned after the release.
  ipPageRelease(page);
  return r;
}

void ipPageSnapQuad(IPPage* page, KVOQuad* quad) {
  if (!page || !quad || !page->doc) return;
  if (!page->doc->showGuides && !page->doc->snapToGrid) return;
  static constexpr int kOrder[4] = {2, 0, 3, 1};  // top-right, bottom-left, bottom-right, top-left
  for (int c : kOrder) {
    // The corner is read from the quad as earlier corners have left it. If the first corner shifts
    // the quad by 2, the next one is tested at its shifted place and may move the whole quad
    // again.
    KVOPoint p = quad->p[c];
    if (ipPageSnapPoint(page, &p)) kvoQuadOffset(quad, p.x - quad->p[c].x, p.y - quad->p[c].y);
  }
}

// ---- document switches ----

int ipDocGetShowGuides(IPDoc* doc) { return doc ? doc->showGuides : 0; }
void ipDocSetShowGuides(IPDoc* doc, int on) {
  if (doc) doc->showGuides = on ? 1 : 0;
}
int ipDocGetSnapToGrid(IPDoc* doc) { return doc ? doc->snapToGrid : 0; }
void ipDocSetSnapToGrid(IPDoc* doc, int on) {
  if (doc) doc->snapToGrid = on ? 1 : 0;
}
int ipDocGetShowGrid(IPDoc* doc) { return doc ? doc->showGrid : 0; }

void ipDocSetShowGrid(IPDoc* doc, int on) {
  if (!doc) return;
  uint8_t v = on ? 1 : 0;
  // The switch is stored as 0 or 1, so any non-zero argument compares equal to an active grid, and
  // setting the same state again rebuilds nothing.
  if (v == doc->showGrid) return;
  doc->showGrid = v;
  for (int32_t i = 0; doc->pages && i < doc->pageCount; i++) {
    IPPage* page = doc->pages[i];
    // Slots without a loaded page are null and are passed over.
    if (!page) continue;
    ipPageClearGrid(page);
    if (v) ipPageBuildGrid(page);
  }
}

float ipDocGetGrid(IPDoc* doc, int32_t* divisions) {
  if (divisions) *divisions = doc ? doc->gridDivisions : IP_GRID_DEFAULT_DIVISIONS;
  return doc ? doc->gridSpacing : IP_GRID_DEFAULT_SPACING;
}

void ipDocSetGrid(IPDoc* doc, float spacing, int32_t divisions) {
  if (!doc) return;
  // The two values are checked independently: spacing 0 with 4 divisions keeps the old spacing and
  // takes the 4. Grids already built stay as they are until ipPageBuildGrid runs again.
  if (ipGridSpacingValid(spacing)) doc->gridSpacing = spacing;
  if (ipGridDivisionsValid(divisions)) doc->gridDivisions = divisions;
}
