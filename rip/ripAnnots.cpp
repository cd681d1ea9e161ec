// Annotation and widget appearances drawn over the page. Annotations other than links,
// pop-ups and widgets are drawn from the page's annotation records (their normal display
// lists, in annotation-local coordinates, placed at the record's rectangle and scaled by its
// scales) when they are to be seen (not hidden; with the print flag when printing; not no-view
// on screen or in a printing rendering of the page as viewed; text notes only when printing), each composited as one group at the record's
// opacity, a highlight multiplying with the page under it, clipped to its rectangle and the
// placed list's box. A FreeText record without a display list is offered to the caller's
// FreeText callback. Form widgets are drawn from their normal appearance streams (the state
// their AS names when N holds several), placed as PDF places a form appearance: the BBox
// through its Matrix fitted onto the Rect, clipped to the Rect; a widget without one is drawn
// from its record's plain list of its value when printing, or on screen for an editable text
// field; a text or choice field of a form that asks for appearances to be made
// (NeedAppearances) is always drawn from that list of its value. Widgets drawn as
// placeholders (signature fields, or every field while the thread shows widgets) are light
// blue boxes at opacity 0.7; other widgets are then left to the caller. Appearances are copied
// once per rendering into display lists of the rendering's own arena and walked in every band.
// Drawing never changes the document. Errors of single annotations are not reported.
#include <cmath>
#include <cstring>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/ipacroform.h"
#include "ipd/ipannot.h"
#include "ipd/ipannoticon.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfannot.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipgstate.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "ipd/ipwidgetform.h"
#include "rip/ripimp.h"

#if __has_include("ipd/ippattern.h")
#include "ipd/ippattern.h"
#define RIP_HAVE_APPEARANCES 1
#endif

namespace {

// Annotation flags.
constexpr int kHidden = 2, kPrint = 4, kNoView = 32;
// Annotations read from one page at most.
constexpr int32_t kMaxAnnots = 10000;

// Parent levels searched for an inherited field type.
constexpr int kMaxFieldDepth = 32;
// The placeholder box of a form field: light blue at opacity 0.7.
constexpr float kPlaceholderRGB[3] = {221 / 255.0f, 228 / 255.0f, 1.0f};
constexpr float kPlaceholderOpacity = 0.7f;

#ifdef RIP_HAVE_APPEARANCES
// The field type (FT) of a widget, inherited from its parents.
const char* fieldType(IPDict* annot) {
  IPDict* d = annot;
  for (int depth = 0; d && depth < kMaxFieldDepth; depth++) {
    if (const char* ft = ipdm::probeName(d, "FT")) return ft;
    d = ipdm::probeQuietDict(d, "Parent");
  }
  return nullptr;
}

// Whether a widget is drawn as a placeholder box: signature fields, and every field while the
// thread shows form widgets as placeholders.
bool placeholderKind(IPDict* annot) {
  if (ipGetShowWidgets()) return true;
  const char* ft = fieldType(annot);
  return ft && !strcmp(ft, "Sig");
}

bool shown(const RENDER* r, IPDict* annot) {
  const char* subtype = ipdm::probeName(annot, "Subtype");
  if (!subtype || !strcmp(subtype, "Link") || !strcmp(subtype, "Popup")) return false;
  // On screen the view draws notes itself, as icons.
  if (!strcmp(subtype, "Text") && !r->printing) return false;
  float f = 0;
  ipdm::number(ipdm::probeQuiet(annot, "F"), &f);
  int flags = static_cast<int>(f);
  if (flags & kHidden) return false;
  bool printRules = r->printing && !r->viewAnnotations;
  if (printRules ? !(flags & kPrint) : (flags & kNoView) != 0) return false;
  return true;
}

// The normal appearance stream: N itself, or the state AS names among N's entries.
IPStream* normalAppearance(IPDict* annot) {
  IPDict* ap = ipdm::probeQuietDict(annot, "AP");
  IPObj* n = ap ? ipdm::probeQuiet(ap, "N") : nullptr;
  if (!n) return nullptr;
  if (n->type == IP_STREAM) return n->u.stream;
  if (n->type != IP_DICT) return nullptr;
  const char* state = ipdm::probeName(annot, "AS");
  IPObj* s = state ? ipdm::probeQuiet(n->u.dict, state) : nullptr;
  return s && s->type == IP_STREAM ? s->u.stream : nullptr;
}

// The matrix that takes the appearance's form space onto the annotation's Rect.
bool placement(IPDict* annot, IPStream* stream, IPMatrix* out, KVORect* rect) {
  IPArray* r = ipdm::probeQuietArray(annot, "Rect");
  if (!r || !ipdm::rectFromArray(r, rect)) return false;
  *rect = ipRectNormalised(*rect);
  IPDict* form = ipStreamGetDict(stream);
  KVORect bbox;
  IPArray* b = ipdm::probeQuietArray(form, "BBox");
  if (!b || !ipdm::rectFromArray(b, &bbox)) return false;
  IPMatrix m{1, 0, 0, 1, 0, 0};
  ripDictMatrix(form, &m);
  // The BBox through the Matrix, and the box it spans.
  double xs[4] = {bbox.left, bbox.right, bbox.left, bbox.right}, ys[4] = {bbox.bottom, bbox.bottom, bbox.top, bbox.top};
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (int i = 0; i < 4; i++) {
    double x = m.a * xs[i] + m.c * ys[i] + m.e, y = m.b * xs[i] + m.d * ys[i] + m.f;
    x0 = std::fmin(x0, x), x1 = std::fmax(x1, x), y0 = std::fmin(y0, y), y1 = std::fmax(y1, y);
  }
  if (!(x1 - x0 > 1e-6) || !(y1 - y0 > 1e-6)) return false;
  double sx = (rect->right - rect->left) / (x1 - x0), sy = (rect->top - rect->bottom) / (y1 - y0);
  IPMatrix fit{static_cast<float>(sx), 0, 0, static_cast<float>(sy), static_cast<float>(rect->left - x0 * sx),
               static_cast<float>(rect->bottom - y0 * sy)};
  ipMatrixConcat(out, &m, &fit);
  return std::isfinite(out->a) && std::isfinite(out->d) && std::isfinite(out->e) && std::isfinite(out->f);
}
#endif

// The device polygon of a page rectangle.
RipPolygon rectPolygon(const RENDER* r, const KVORect& rect) {
  const IPMatrix& m = r->deviceMatrix;
  RipPolygon poly;
  double xs[4] = {rect.left, rect.right, rect.right, rect.left};
  double ys[4] = {rect.bottom, rect.bottom, rect.top, rect.top};
  for (int k = 0; k < 4; k++) {
    poly.xy.push_back(m.a * xs[k] + m.c * ys[k] + m.e);
    poly.xy.push_back(m.b * xs[k] + m.d * ys[k] + m.f);
  }
  poly.ends.push_back(4);
  poly.closed.push_back(1);
  ripPolygonBounds(&poly);
  return poly;
}

// One annotation over the band, clipped to its rectangle: its appearance group at its
// opacity and blend mode, or its placeholder box. 0 or 4.
int drawOne(RENDER* r, const RipAnnotList& a) {
  RipPolygon box = rectPolygon(r, a.rect);
  int rc = 0;
  if (!a.list) {
    IPColour colour;
    ipColourSetRGB(&colour, kPlaceholderRGB[0], kPlaceholderRGB[1], kPlaceholderRGB[2]);
    RipPaint paint;
    paint.paints = ripColourToDevice(r, &colour, &paint.colour);
    float opacity = r->opacity;
    r->opacity = a.opacity;
    rc = ripAggFill(r, box, false, paint);
    r->opacity = opacity;
  } else {
    ripSaveClip(r);
    rc = ripApplyClip(r, box, false);
    RipTransparency t;
    t.fillAlpha = t.strokeAlpha = a.opacity;
    t.blend = a.blend;
    if (!rc) rc = ripDrawWithTransparency(r, a.list, t, ripDrawObjectCallback, nullptr);
    ripRestoreClip(r);
  }
  kvoClearError();
  return rc == 4 ? rc : 0;
}

#ifdef RIP_HAVE_APPEARANCES
// A form group of the rendering's arena holding the list.
IPVis* wrapInGroup(RENDER* r, IPVis* list, const KVORect& rect) {
  auto* group = static_cast<IPVis*>(kvoChainCalloc(r->annotArena, sizeof(IPVis)));
  if (!group) return nullptr;
  group->type = IP_VIS_GROUP;
  group->groupKind = IP_GROUP_FORM;
  group->child = list;
  group->bbox = rect;
  group->opacity = 1;
  group->extGTop = -1;
  for (IPVis* v = list; v; v = v->next) v->parent = group;
  return group;
}

// The record of the annotation: its very dictionary, else the one of the same object number
// (a dictionary loaded again after its object was released).
AnnotItem* recordOf(IPPage* page, IPDict* annot) {
  if (AnnotItem* item = ipPageFindAnnotItem(page, annot)) return item;
  uint32_t ref = ipDictGetRef(annot);
  for (AnnotItem* i = ref ? ipPageGetAnnotList(page) : nullptr; i; i = i->next)
    if (ipDictGetRef(i->dict) == ref) return i;
  return nullptr;
}

// The widget's record on the rendered page, or null.
IPAcroForm* widgetRecord(RENDER* r, IPDict* annot) {
  IPAcroForm* record = nullptr;
  uint32_t ref = ipDictGetRef(annot);
  for (IPAcroForm* a = ipPageGetAcroFormList(r->page); a && !record; a = ipAcroFormGetNext(a))
    if (a->widget == annot || (ref && a->widget && ipDictGetRef(a->widget) == ref)) record = a;
  kvoClearError();
  return record;
}

// Whether the widget's appearance is made from its value rather than read from its stream: a
// text or choice field of a form that asks readers to make the appearances.
bool madeFromValue(RENDER* r, IPDict* annot) {
  if (!ipDocNeedsAppearances(ipPageGetDoc(r->page))) return false;
  const char* ft = fieldType(annot);
  return ft && (!strcmp(ft, "Tx") || !strcmp(ft, "Ch"));
}

// A widget without an appearance to draw: when printing, on screen for an editable text field,
// or always when its appearance is made from its value, a copy of its record's plain list of
// its value (built afresh) placed at its rectangle. 0 or 4.
int readPlainWidget(RENDER* r, IPDict* annot, float opacity, bool always) {
  IPAcroForm* record = widgetRecord(r, annot);
  if (!record || !(always || r->printing || ipAcroFormIsEditableText(record))) return 0;
  IPVis* plain = ipAcroFormBuildDisplayList(r->page, record);
  kvoClearError();
  if (!plain) return 0;
  if (!r->annotArena) {
    r->annotArena = kvoChainCreate(64 * 1024);
    if (!r->annotArena) return 4;
  }
  IPVis* first = nullptr;
  IPVis* last = nullptr;
  for (IPVis* v = plain; v; v = v->next) {
    IPVis* c = ipVisCopy(r->page, r->annotArena, v, 1, 0);
    if (!c) break;
    if (!first) first = c;
    else {
      last->next = c;
      c->prev = last;
    }
    last = c;
  }
  ipVisListFreeGalleys(plain);
  kvoClearError();
  if (!first) return 0;
  KVORect rect = record->rect;
  IPMatrix m{1, 0, 0, 1, rect.left, rect.bottom};
  KVOChain* arena = r->page->objectArena;
  r->page->objectArena = r->annotArena;  // the transform allocates in the list's arena
  int wasEditing = ipSetFormEditFlag(1);
  ipVisListTransform(r->page, first, nullptr, 1, &m);
  ipSetFormEditFlag(wasEditing);
  r->page->objectArena = arena;
  kvoClearError();
  IPVis* group = wrapInGroup(r, first, rect);
  if (!group) return 4;
  r->annotLists.push_back({group, rect, opacity, 0});
  return 0;
}

// One annotation record: a copy of its normal list placed on the page. 0 or 4.
int readRecord(RENDER* r, AnnotItem* item) {
  IPDict* annot = item->dict;
  if (!annot || !shown(r, annot)) return 0;
  if (item->kind == ANNOT_TEXT && r->notesByCaller) return 0;
  if (!item->normal.list && item->kind == ANNOT_FREETEXT) {
    if (r->freeTextCallback) r->freeTextCallback(r->callbackUser, r->page, annot);
    kvoClearError();
    return 0;
  }
  if (!item->normal.list) return 0;
  if (!r->annotArena) {
    r->annotArena = kvoChainCreate(64 * 1024);
    if (!r->annotArena) return 4;
  }
  IPVis* first = nullptr;
  IPVis* last = nullptr;
  for (IPVis* v = item->normal.list; v; v = v->next) {
    IPVis* c = ipVisCopy(r->page, r->annotArena, v, 1, 0);
    if (!c) {
      kvoClearError();
      return 0;
    }
    if (!first) first = c;
    else {
      last->next = c;
      c->prev = last;
    }
    last = c;
  }
  float sx = std::fabs(item->scaleX) < 0.0005f ? 1.0f : item->scaleX;
  float sy = std::fabs(item->scaleY) < 0.0005f ? 1.0f : item->scaleY;
  // A highlight's list is always built from its quads in annotation-local coordinates, so it
  // is always placed at its rectangle (whatever its appearance stream's Matrix says).
  bool offset = item->kind == ANNOT_FREETEXT ? ipAnnotFreeTextNeedsOffset(r->page, item) : true;
  IPMatrix m{sx, 0, 0, sy, offset ? item->rect.left : 0, offset ? item->rect.bottom : 0};
  KVOChain* arena = r->page->objectArena;
  r->page->objectArena = r->annotArena;  // the transform allocates in the list's arena
  int wasEditing = ipSetFormEditFlag(1);
  ipVisListTransform(r->page, first, nullptr, sy, &m);
  ipSetFormEditFlag(wasEditing);
  r->page->objectArena = arena;
  kvoClearError();
  KVORect box{};
  ipVisListGetPaintedBBox(&box, first);
  KVORect clip = item->rect;
  ipRectAddBox(&clip, &box);
  IPVis* group = wrapInGroup(r, first, clip);
  if (!group) return 4;
  uint8_t blend = item->kind == ANNOT_HIGHLIGHT ? ipBlendModeFromName("Multiply") : 0;
  float opacity = std::fmin(1.0f, std::fmax(0.0f, item->opacity));
  r->annotLists.push_back({group, clip, opacity, blend});
  return 0;
}
#endif

}  // namespace

int ripReadAnnotations(RENDER* r) {
  r->annotsRead = 1;
#ifdef RIP_HAVE_APPEARANCES
  IPArray* annots = ipdm::probeQuietArray(ipPageGetDict(r->page), "Annots");
  int32_t count = annots ? ipArrayGetCount(annots) : 0;
  if (count > kMaxAnnots) count = kMaxAnnots;
  IPMatrix initial = r->page->initialMatrix, inverse{};
  if (initial.a == 0 && initial.b == 0 && initial.c == 0 && initial.d == 0) initial = {1, 0, 0, 1, 0, 0};
  if (calcInverseMatrix(&inverse, &initial) != 0) {
    kvoClearError();
    return 0;
  }
  if (!r->skipAnnotations) (void)ipPageGetAnnotList(r->page);
  kvoClearError();
  for (int32_t i = 0; i < count; i++) {
    IPObj* a = ipArrayGet(annots, i);
    kvoClearError();
    if (!a || a->type != IP_DICT || !shown(r, a->u.dict)) continue;
    IPDict* annot = a->u.dict;
    const char* subtype = ipdm::probeName(annot, "Subtype");
    bool widget = subtype && !strcmp(subtype, "Widget");
    // Without annotations the form widgets are still drawn.
    if (r->skipAnnotations && !widget) continue;
    if (!widget) {
      // Annotations are drawn from their records, in the order of the page's Annots.
      if (AnnotItem* item = recordOf(r->page, annot)) {
        if (int rc = readRecord(r, item)) return rc;
      }
      continue;
    }
    float opacity = 1;
    if (ipdm::number(ipdm::probeQuiet(annot, "CA"), &opacity)) opacity = std::fmin(1.0f, std::fmax(0.0f, opacity));
    else opacity = 1;
    if (widget && r->fieldsAsPlaceholders) {
      // The caller shows the fields; only placeholder kinds are drawn, as their box.
      KVORect rect{};
      IPArray* rectArray = ipdm::probeQuietArray(annot, "Rect");
      if (placeholderKind(annot) && rectArray && ipdm::rectFromArray(rectArray, &rect))
        r->annotLists.push_back({nullptr, ipRectNormalised(rect), kPlaceholderOpacity, 0});
      kvoClearError();
      continue;
    }
    if (madeFromValue(r, annot)) {
      if (int rc = readPlainWidget(r, annot, opacity, true)) return rc;
      continue;
    }
    IPStream* stream = normalAppearance(annot);
    if (!stream && subtype && !strcmp(subtype, "FreeText") && r->freeTextCallback) {
      // A free-text annotation without an appearance: the caller may draw it itself.
      r->freeTextCallback(r->callbackUser, r->page, annot);
      kvoClearError();
      continue;
    }
    IPMatrix place{};
    KVORect rect{};
    if (!stream || !placement(annot, stream, &place, &rect)) {
      kvoClearError();
      if (int rc = readPlainWidget(r, annot, opacity, false)) return rc;
      continue;
    }
    if (!r->annotArena) {
      r->annotArena = kvoChainCreate(64 * 1024);
      if (!r->annotArena) return 4;
    }
    IPMatrix listMatrix;
    ipMatrixConcat(&listMatrix, &place, &inverse);
    IPVis* list = ipParseStreamToList(r->page, stream, r->annotArena, &listMatrix, nullptr);
    kvoClearError();
    if (!list) continue;
    // One group holds the appearance, so that its opacity and blend mode apply to it whole.
    auto* group = static_cast<IPVis*>(kvoChainCalloc(r->annotArena, sizeof(IPVis)));
    if (!group) return 4;
    group->type = IP_VIS_GROUP;
    group->groupKind = IP_GROUP_FORM;
    group->child = list;
    group->bbox = rect;
    group->opacity = 1;
    group->extGTop = -1;
    for (IPVis* v = list; v; v = v->next) v->parent = group;
    uint8_t blend = subtype && !strcmp(subtype, "Highlight") ? ipBlendModeFromName("Multiply") : 0;
    r->annotLists.push_back({group, rect, opacity, blend});
  }
#endif
  return 0;
}

int ripDrawAnnotations(RENDER* r) {
  if (!r->annotsRead) {
    int rc = ripReadAnnotations(r);
    if (rc) return rc;
  }
  // Clip paths of appearances are not shown, and appearances are drawn as they are, not as
  // preview outlines.
  uint8_t showClipPaths = r->showClipPaths;
  r->showClipPaths = 0;
  int rc = 0;
  {
    RipPreviewOff previewOff(r);
    for (const RipAnnotList& a : r->annotLists) {
      rc = drawOne(r, a);
      if (rc) break;
    }
  }
  r->showClipPaths = showClipPaths;
  return rc;
}
