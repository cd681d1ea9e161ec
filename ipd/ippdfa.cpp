// PDF/A saving. The conversion walks every page's display list (fetching the page parses its
// content), annotations and form fields; the colour rule converts through the device-colour
// resolution of the colour module; marked content is taken out of the list; objects that need
// rendering go through the application's callback. Every walk through forms' resources and
// through the form-field tree keeps the objects met, so a form that reaches itself or a field
// that is its own kid ends. The XMP packet is built as UTF-8 with LF line ends and written with
// CR LF; Info texts put into it are cleaned of control characters (and written back, so that
// Info and XMP agree) and have "&", "<" and ">" escaped. No state of its own.
#include "ipd/ippdfa.h"

#include "ipd/ipimage.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "global/appshell.h"
#include "global/file.h"
#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoChainBuff.h"
#include "global/kvoColor.h"
#include "global/kvoProgress.h"
#include "global/utils.h"
#include "ipd/ipacroform.h"
#include "ipd/ippattern.h"
#include "ipd/ipwidgetform.h"
#include "ipd/ipcolor.h"
#include "ipd/ipcompress.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfontpdfa.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinfo.h"
#include "ipd/iperror.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipflightcheck.h"
#include "ipd/ipfont.h"
#include "ipd/ipform.h"
#include "ipd/ipfstream.h"
#include "ipd/ipgroup.h"
#include "ipd/ipgstate.h"
#include "ipd/ipinsertimage.h"
#include "ipd/iplayers.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/ipsecurity.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"
#include "ipd/iptext.h"
#include "ipd/ipvisual.h"
#include "ipd/ipxref.h"

namespace {

using ipdm::errOr;

int notAvailable(const char* what) {
  IP_ERRF(KVO_ERR_NOT_AVAILABLE, "%s is not available for PDF/A", what);
  return KVO_ERR_NOT_AVAILABLE;
}

IPDict* dictOrStreamDict(IPObj* v) {
  if (!v) return nullptr;
  if (v->type == IP_DICT) return v->u.dict;
  if (v->type == IP_STREAM && v->u.stream) return v->u.stream->dict;
  return nullptr;
}

// ---- forms reachable through resources ----

void removeTransparencyGroup(IPDict* form) {
  if (!form) return;
  IPDict* group = ipdm::probeQuietDict(form, "Group");
  if (group && ipdm::nameIs(group, "S", "Transparency")) ipdm::remove(form, "Group");
  kvoClearError();
}

// Removes a transparency Group from the form dictionary and SMask from every XObject reachable
// through its resources (each object once).
void clearFormTransparency(IPDict* form, ipdm::KeySet* seen, int32_t depth) {
  if (!form || depth > 64 || seen->add(ipdm::keyOf(form)) != 1) return;
  removeTransparencyGroup(form);
  IPDict* xobjects = ipdm::probeQuietDict(ipdm::probeQuietDict(form, "Resources"), "XObject");
  for (IPDictEntry* e = xobjects ? ipDictFirstEntry(xobjects) : nullptr; e; e = ipDictNextEntry(e)) {
    IPObj* x = e->value.type == IP_REF ? ipDocGetObj(xobjects->doc, e->value.u.ref) : &e->value;
    IPDict* d = dictOrStreamDict(x);
    if (!d) {
      kvoClearError();
      continue;
    }
    ipdm::remove(d, "SMask");
    clearFormTransparency(d, seen, depth + 1);
  }
}

void clearFormTransparency(IPDict* form) {
  ipdm::KeySet seen;
  clearFormTransparency(form, &seen, 0);
}

// ---- fonts ----

bool fontEmbedded(IPDoc* doc, IPDict* font) {
  if (!font) return true;
  const char* subtype = ipdm::probeName(font, "Subtype");
  kvoClearError();
  if (subtype && strcmp(subtype, "Type3") == 0) return true;
  if (subtype && strcmp(subtype, "Type0") == 0) {
    IPArray* d = ipdm::probeQuietArray(font, "DescendantFonts");
    IPObj* first = ipArrayGetCount(d) > 0 ? ipArrayGet(d, 0) : nullptr;
    kvoClearError();
    font = first && first->type == IP_DICT ? first->u.dict : nullptr;
    if (!font) return false;
  }
  IPDict* fd = ipdm::probeQuietDict(font, "FontDescriptor");
  for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
    IPObj* f = fd ? ipdm::probeQuiet(fd, key) : nullptr;
    if (f && f->type == IP_STREAM) return true;
  }
  kvoClearError();
  return false;
}

// The first font of the resources (and of forms they reach) that is not embedded, or null.
IPDict* unembeddedFontIn(IPDoc* doc, IPDict* resources, ipdm::KeySet* seen, int32_t depth) {
  if (!resources || depth > 64 || seen->add(ipdm::keyOf(resources)) != 1) return nullptr;
  IPDict* fonts = ipdm::probeQuietDict(resources, "Font");
  for (IPDictEntry* e = fonts ? ipDictFirstEntry(fonts) : nullptr; e; e = ipDictNextEntry(e)) {
    IPObj* f = e->value.type == IP_REF ? ipDocGetObj(doc, e->value.u.ref) : &e->value;
    kvoClearError();
    if (f && f->type == IP_DICT && !fontEmbedded(doc, f->u.dict)) return f->u.dict;
  }
  IPDict* xobjects = ipdm::probeQuietDict(resources, "XObject");
  for (IPDictEntry* e = xobjects ? ipDictFirstEntry(xobjects) : nullptr; e; e = ipDictNextEntry(e)) {
    IPObj* x = e->value.type == IP_REF ? ipDocGetObj(doc, e->value.u.ref) : &e->value;
    kvoClearError();
    IPDict* d = x && x->type == IP_STREAM && x->u.stream ? x->u.stream->dict : nullptr;
    if (!d || !ipdm::nameIs(d, "Subtype", "Form")) continue;
    if (IPDict* bad = unembeddedFontIn(doc, ipdm::probeQuietDict(d, "Resources"), seen, depth + 1)) return bad;
  }
  return nullptr;
}

int fontNotEmbedded(IPDict* font) {
  const char* name = ipdm::probeName(font, "BaseFont");
  kvoClearError();
  IP_ERRF(KVO_ERR_NOT_AVAILABLE, "Font %s is not embedded: PDF/A font conversion is not available",
          name ? name : "(unnamed)");
  return KVO_ERR_NOT_AVAILABLE;
}

// ---- display list ----

// Marked-content sequences open while a page is walked, at most this deep (deeper ones are
// dropped with their ends).
constexpr int32_t kMarkedDepth = 64;

struct Walk {
  IPPage* page;
  IPRenderToPNG render;
  IPConvertImageColours convert;
  void* user;
  bool changed;
  // Open sequences: whether each was kept (it carries replacement text in an inline
  // property list, which the page's text needs), innermost last.
  bool kept[kMarkedDepth];
  int32_t open;
};

// A marked-content begin whose inline property list gives ActualText: dropping it would change
// the page's text.
bool carriesText(const IPVis* vis) {
  return vis->type == IP_VIS_BDC && vis->u.marked.type == IP_DICT && ipdm::probeRaw(vis->u.marked.u.dict, "ActualText");
}

bool deviceKind(uint8_t kind) { return kind == IP_COLOUR_GRAY || kind == IP_COLOUR_RGB; }

// A pattern or shading paint: no device colour stands for it.
bool patternColour(const IPColour& c) {
  return c.kind == IP_COLOUR_PATTERN || c.kind == IP_COLOUR_SHADE || c.patternName || c.patternDict || c.patternStream;
}

// The colour rule: a colour outside DeviceGray and DeviceRGB becomes a device colour, RGB when
// it is not gray; an ICC-based colour through its embedded profile, as the renderer shows it.
void convertColour(Walk* w, IPVis* vis, IPColour* colour) {
  if (deviceKind(colour->kind) || patternColour(*colour)) return;
  IPColour resolved = *colour;
  ipColourResolveManaged(w->page, colour, &resolved, nullptr);
  if (resolved.kind == IP_COLOUR_CMYK) {
    // As the images beside it: through the CMYK profile, process black included (the colour
    // readers show for it, not the pure black of the on-screen shortcut).
    uint8_t in[4], out[3];
    for (int i = 0; i < 4; i++) in[i] = static_cast<uint8_t>(std::clamp(resolved.c[i], 0.0f, 1.0f) * 255.0f);
    convertCMYKtoRGB(out, in, 4);
    ipColourSetRGB(&resolved, out[0] / 255.0f, out[1] / 255.0f, out[2] / 255.0f);
  } else if (!deviceKind(resolved.kind)) {
    ipColourToRGB(&resolved, &resolved);
  }
  resolved.base = nullptr;
  resolved.tint = nullptr;
  resolved.lookup = nullptr;
  resolved.space = nullptr;
  resolved.spaceName = nullptr;
  resolved.patternName = nullptr;
  resolved.patternDict = nullptr;
  resolved.patternStream = nullptr;
  resolved.resources = nullptr;
  resolved.resourceKind = 0;
  resolved.colourant = nullptr;
  resolved.inUse = colour->inUse;
  *colour = resolved;
  kvoClearError();
  w->changed = true;
  ipFormMarkModified(vis);
}

bool hasSoftMask(const IPVis* vis) {
  for (int16_t i = vis->extGTop; vis->extGStates && i >= 0; i--) {
    IPObj* s = vis->extGStates[i] ? ipdm::probeQuiet(vis->extGStates[i], "SMask") : nullptr;
    if (s && !ipdm::nameIs(s, "None")) return true;
  }
  kvoClearError();
  return false;
}

// An image drawn through its own soft mask.
bool imageSoftMask(const IPVis* vis) {
  if (vis->type != IP_VIS_IMAGE && vis->type != IP_VIS_INLINE_IMAGE) return false;
  IPDict* d = vis->u.image->stream ? vis->u.image->stream->dict : nullptr;
  IPObj* mask = d ? ipdm::probeRaw(d, "SMask") : nullptr;
  return mask && mask->type != IP_NULL && !ipdm::nameIs(mask, "None");
}

bool transparent(IPVis* vis) {
  if (imageSoftMask(vis)) return true;
  float opacity = ipVisComputeTransparency(vis);
  return hasSoftMask(vis) || opacity < 0.9995f || opacity > 1.0005f || ipVisGetBlendMode(vis) != IP_BLEND_NORMAL;
}

// An uncoloured tiling pattern over a gray or RGB colour whose cells draw with nothing PDF/A
// forbids (no graphics states, shadings, pictures or patterns of their own): it stays a pattern,
// and its hatching stays lines.
bool keptPattern(const IPColour& c) {
  if (c.kind != IP_COLOUR_PATTERN || !c.base || !deviceKind(c.base->kind)) return false;
  IPDict* d = c.patternStream ? ipStreamGetDict(c.patternStream) : c.patternDict;
  float type = 0, paint = 0;
  if (!d || !ipdm::number(ipdm::probeQuiet(d, "PatternType"), &type) ||
      !ipdm::number(ipdm::probeQuiet(d, "PaintType"), &paint) || type != 1 || paint != 2) {
    kvoClearError();
    return false;
  }
  IPDict* resources = ipdm::probeQuietDict(d, "Resources");
  bool plain = true;
  for (const char* key : {"ExtGState", "Shading", "XObject", "Pattern"})
    if (resources && ipdm::probeQuiet(resources, key)) plain = false;
  kvoClearError();
  return plain;
}

// An ExtGState that sets nothing a stroke needs kept once its fill is drawn as an image: only
// the fill opacity, an opaque stroke, the normal blend mode and no soft mask.
bool onlyFillOpacity(const IPDict* d) {
  for (IPDictEntry* e = ipDictFirstEntry(d); e; e = ipDictNextEntry(e)) {
    const char* key = e->key;
    const IPObj& v = e->value;
    float number = -1;
    if (strcmp(key, "Type") == 0 || strcmp(key, "ca") == 0) continue;
    if (strcmp(key, "CA") == 0 && ipdm::number(&v, &number) && number == 1) continue;
    if (strcmp(key, "BM") == 0 && v.type == IP_NAME &&
        (strcmp(ipNameGetStr(v.u.name), "Normal") == 0 || strcmp(ipNameGetStr(v.u.name), "Compatible") == 0))
      continue;
    if (strcmp(key, "SMask") == 0 && v.type == IP_NAME && strcmp(ipNameGetStr(v.u.name), "None") == 0) continue;
    return false;
  }
  return true;
}

// The object no longer draws through any graphics state (its opacity, blend mode, soft mask).
void dropStates(IPVis* vis) {
  vis->extGStates = nullptr;
  vis->extGTop = -1;
  vis->smaskCTM = nullptr;
  vis->opacity = 1.0f;
  vis->opacityFixed = 0;
  vis->blendMode = IP_BLEND_NORMAL;
}

// A path filled through a fill opacity and stroked opaquely: its stroke is split off into a
// copy drawn after it without those states, so that only the fill becomes an image and thin
// outlines stay lines. The copy, or null when the path is not such a path.
IPVis* splitOpaqueStroke(Walk* w, IPVis* vis) {
  if (vis->paint != IP_PATH_FILL_STROKE && vis->paint != IP_PATH_EOFILL_STROKE) return nullptr;
  if (patternColour(vis->stroke) || hasSoftMask(vis) || ipVisGetBlendMode(vis) != IP_BLEND_NORMAL) return nullptr;
  if (!vis->extGStates || vis->extGTop < 0) return nullptr;
  for (int16_t i = 0; i <= vis->extGTop; i++)
    if (vis->extGStates[i] && !onlyFillOpacity(vis->extGStates[i])) return nullptr;
  IPVis* stroke = ipVisCopy(w->page, nullptr, vis, 0, 0);
  if (!stroke) {
    kvoClearError();
    return nullptr;
  }
  ipVisRemoveFill(stroke);
  dropStates(stroke);
  ipVisRemoveStroke(vis);
  vis->opacityFixed = 0;
  ipVisInsertAfter(w->page, vis, stroke);
  ipFormMarkModified(vis);
  return stroke;
}

// Leaves out of drawing the clips around the object (pure clip paths and runs of clip text), saving
// their marks in *saved, or puts the saved marks back (on = false).
void hideEnclosingClips(IPVis* vis, std::vector<std::pair<IPVis*, uint8_t>>* saved, bool on) {
  if (!on) {
    for (auto it = saved->rbegin(); it != saved->rend(); ++it) it->first->skipRender = it->second;
    saved->clear();
    return;
  }
  const IPVis* at = vis;
  for (int depth = 0; depth < 1024; depth++) {
    IPVis* clip = ipVisGetClipPath(at);
    if (!clip) return;
    if (ipVisIsPureClipPath(clip)) {
      saved->push_back({clip, clip->skipRender});
      clip->skipRender = 1;
    } else if (clip->type == IP_VIS_TEXT) {
      for (IPVis* t = clip; t && t->type == IP_VIS_TEXT && ipVisIsTextClip(t); t = t->next) {
        saved->push_back({t, t->skipRender});
        t->skipRender = 1;
      }
    }
    at = clip;
  }
}

// A filled rectangle over the object's box with the object's fill and graphics states, linked
// right after it, drawn in its stead when its picture is to be shown through its own outline;
// null when none can be made. A path's copy keeps its paint and matrices; a text's fill becomes
// a path's.
IPVis* coverOf(Walk* w, IPVis* vis) {
  KVORect box = ipRectNormalised(vis->bbox);
  const float margin = 4;
  KVORect grown{box.top + margin, box.left - margin, box.bottom - margin, box.right + margin};
  IPVis* rect = ipGroupMakeEmptyRectClip(w->page, &grown);
  IPVis* shape = rect ? rect->child : nullptr;
  IPVis* cover = nullptr;
  if (shape && vis->type == IP_VIS_PATH) {
    cover = ipVisCopy(w->page, nullptr, vis, 0, 0);
    if (cover) cover->u.path.nodes = shape->u.path.nodes;
  } else if (shape && vis->type == IP_VIS_TEXT) {
    cover = shape;
    cover->fill = vis->fill;
    ipVisCopyGStateRefs(vis, cover);
    cover->layer = vis->layer;
  }
  if (!cover) {
    kvoClearError();
    return nullptr;
  }
  cover->parent = nullptr;
  cover->next = cover->prev = nullptr;
  cover->paint = IP_PATH_FILL;
  cover->clip = 0;
  cover->skipRender = 0;
  // The same area as the object's: the picture is placed over the object's box.
  cover->bbox = vis->bbox;
  cover->quad = vis->quad;
  ipVisComputeTransparency(cover);
  ipVisInsertAfter(w->page, vis, cover);
  return cover;
}

// The object rendered to a PNG file that takes its place; the object standing there after, or
// null with the error. The clips around it stay around its picture, so they are left out of the
// drawing: drawn through them a second time, the picture's edges along them would be smoothed
// twice. With a cover (coverOf), the cover is drawn in the object's stead and taken out again.
IPVis* rasterise(Walk* w, IPVis* vis, IPVis** next, IPVis* cover = nullptr) {
  KVORect area;
  // A group read from the content has no box yet: it is measured from its children (a form by
  // its BBox clip).
  if (vis->type == IP_VIS_GROUP && !ipPDFAObjectArea(w->page, vis, &area)) ipGroupComputeQuad(vis, 0);
  if (!ipPDFAObjectArea(w->page, vis, &area)) {
    // Nothing of it shows on the page: it goes.
    if (cover) ipVisUnlink(w->page, cover);
    ipFormMarkModified(vis);
    ipVisUnlink(w->page, vis);
    w->changed = true;
    return vis;
  }
  if (!w->render) {
    if (cover) ipVisUnlink(w->page, cover);
    notAvailable("Rendering transparent objects and shadings");
    return nullptr;
  }
  char path[KVO_PATH_SIZE];
  int rc = kvoTmpNameExt(path, sizeof path, ".png");
  if (!rc) {
    ipDocAddTempFile(ipPageGetDoc(w->page), path);
    std::vector<std::pair<IPVis*, uint8_t>> clips;
    hideEnclosingClips(vis, &clips, true);
    uint8_t skip = vis->skipRender;
    if (cover) vis->skipRender = 1;
    rc = w->render(w->user, cover ? cover : vis, path, w->page);
    vis->skipRender = skip;
    hideEnclosingClips(vis, &clips, false);
    if (rc) errOr(KVO_ERR_RENDER);
  }
  if (cover) ipVisUnlink(w->page, cover);
  if (rc) return nullptr;
  w->changed = true;
  IPVis* image = replaceVisWithImage(w->page, path, vis);
  if (image) *next = image->next;
  return image;
}

// A text that fills through a transparency (opacity, blend mode; not a soft mask, not a pattern),
// outside text lines: drawn as a picture through its own glyphs.
bool textFlattens(IPVis* vis) {
  if (vis->type != IP_VIS_TEXT || (vis->textRender & 0x0F) != 0 || vis->line || ipVisIsGalley(vis->parent)) return false;
  return !hasSoftMask(vis) && !patternColour(vis->fill) && transparent(vis);
}

// The text's picture (its fill over its box, through the transparency) drawn through a clip-only
// copy of the text: the text stays text, its edges the glyphs' own.
int flattenText(Walk* w, IPVis* vis, IPVis** next) {
  IPVis* clip = ipVisCopy(w->page, nullptr, vis, 0, 0);
  IPVis* cover = clip ? coverOf(w, vis) : nullptr;
  kvoClearError();
  if (!cover) return rasterise(w, vis, next) ? 0 : errOr(KVO_ERR_RENDER);
  IPVis* image = rasterise(w, vis, next, cover);
  if (!image) return errOr(KVO_ERR_RENDER);
  if (image == vis) return 0;
  clip->textRender = static_cast<uint8_t>((clip->textRender & 0xF0) | 7);
  dropStates(clip);
  clip->parent = nullptr;
  clip->next = clip->prev = nullptr;
  ipVisInsertBefore(w->page, nullptr, clip, image);
  IPVis* group = ipGroupCreate(w->page, IP_GROUP_SELECT);
  if (!group) return errOr(KVO_ERR_MEMORY);
  ipGroupTakeRun(w->page, group, clip, image);
  ipFormMarkModified(group);
  *next = group->next;
  return 0;
}

// The one object of the group's subtree that paints (clip paths, unpainted paths, invisible or
// clip-only text and marked-content points paint nothing; select, clip and form groups are
// looked into); false when more than one paints or one is a group of another kind.
bool findPainter(IPVis* first, IPVis** found, int depth) {
  for (IPVis* v = first; v; v = v->next) {
    switch (v->type) {
      case IP_VIS_PATH:
        if (v->clip || ipVisIsClipPath(v) || ipVisIsNoPaintPath(v)) continue;
        break;
      case IP_VIS_TEXT:
        if ((v->textRender & 0x0F) == IP_TEXT_RENDER_INVISIBLE || (v->textRender & 0x0F) == 7) continue;
        break;
      case IP_VIS_IMAGE:
      case IP_VIS_INLINE_IMAGE:
        break;
      case IP_VIS_GROUP:
        if (v->groupKind == IP_GROUP_SELECT || v->groupKind == IP_GROUP_CLIP || v->groupKind == IP_GROUP_FORM) {
          if (depth >= 64 || !findPainter(v->child, found, depth + 1)) return false;
          continue;
        }
        if (v->groupKind != IP_GROUP_SHADE) return false;
        break;
      case IP_VIS_BDC:
      case IP_VIS_BMC:
      case IP_VIS_EMC:
      case IP_VIS_MP:
      case IP_VIS_DP:
        continue;
      default:
        return false;
    }
    if (*found) return false;
    *found = v;
  }
  return true;
}

// A transparent select, clip or form group that paints through one object only, which carries the
// group's graphics states and is drawn as a picture itself: the picture of that object holds the
// group's transparency, so the rest of the group (its clips) stays as it is.
bool paintsAlone(IPVis* group) {
  uint8_t kind = group->groupKind;
  if (kind != IP_GROUP_SELECT && kind != IP_GROUP_CLIP && kind != IP_GROUP_FORM) return false;
  IPVis* painter = nullptr;
  if (!findPainter(group->child, &painter, 0) || !painter) return false;
  switch (painter->type) {
    case IP_VIS_PATH:
    case IP_VIS_IMAGE:
    case IP_VIS_INLINE_IMAGE: return transparent(painter);
    case IP_VIS_TEXT: return textFlattens(painter);
    default: return painter->groupKind == IP_GROUP_SHADE;
  }
}

uint8_t imageSpaceKind(const IPColour* c) {
  for (int i = 0; c && i < 8; i++) {
    if ((c->kind == IP_COLOUR_INDEXED || c->kind == IP_COLOUR_ICC) && c->base) {
      c = c->base;
      continue;
    }
    return c->kind;
  }
  return IP_COLOUR_BAD;
}

int fixList(Walk* w, IPVis* first);

// Fixes one object; *next receives the object to continue after. 0 or the error.
int fixObject(Walk* w, IPVis* vis, IPVis** next) {
  *next = vis->next;
  switch (vis->type) {
    case IP_VIS_TEXT: {
      if (ipTextIsFilled(vis)) convertColour(w, vis, &vis->fill);
      if (ipTextIsStroked(vis)) convertColour(w, vis, &vis->stroke);
      IPFont* font = vis->u.text.font;
      if (!font) return 0;
      // A font the file does not embed is replaced by an embeddable one; an embedded one repaired.
      if (int rc = ipTextMakeFontPDFACompatible(w->page, vis, nullptr, nullptr)) {
        if (rc != 50 || vis->textRender == IP_TEXT_RENDER_INVISIBLE) {
          kvoClearError();
          return rc == 50 ? 0 : rc;
        }
        return fontNotEmbedded(font->fontDict);
      }
      w->changed = true;
      return textFlattens(vis) ? flattenText(w, vis, next) : 0;
    }
    case IP_VIS_PATH: {
      // A path that only clips paints nothing, and its group needs it as the clip; one that
      // clips and paints stays a path too.
      if (vis->clip || ipVisIsClipPath(vis) || ipVisIsNoPaintPath(vis)) {
        if (ipPathIsFilled(vis)) convertColour(w, vis, &vis->fill);
        if (ipPathIsStroked(vis, 0)) convertColour(w, vis, &vis->stroke);
        return 0;
      }
      // A pattern paint has no device colour to become: the path is drawn as an image too.
      bool translucent = transparent(vis);
      if (hasSoftMask(vis) || vis->paint == IP_PATH_SHADE || translucent ||
          (ipPathIsFilled(vis) && patternColour(vis->fill) && !keptPattern(vis->fill)) ||
          (ipPathIsStroked(vis, 0) && patternColour(vis->stroke) && !keptPattern(vis->stroke))) {
        if (translucent) splitOpaqueStroke(w, vis);
        // A path that only fills (its stroke split off or none) is drawn as a picture of its
        // paint over its box through the fill's own outline: the outline's edges stay the fill's,
        // and the picture's rectangle does not cover the outlines drawn before it.
        bool evenOdd = vis->paint == IP_PATH_EOFILL;
        bool fills = evenOdd || vis->paint == IP_PATH_FILL;
        IPVis* outline = fills ? ipVisCopy(w->page, nullptr, vis, 0, 0) : nullptr;
        IPVis* cover = outline ? coverOf(w, vis) : nullptr;
        kvoClearError();
        IPVis* image = rasterise(w, vis, next, cover);
        if (!image) return errOr(KVO_ERR_RENDER);
        if (cover && image != vis) {
          ipVisInsertAfter(w->page, image, outline);
          IPVis* group = ipGroupWrapInClip(w->page, outline);
          if (!group) return errOr(KVO_ERR_MEMORY);
          outline->paint = evenOdd ? IP_PATH_EOCLIP : IP_PATH_CLIP;
          ipVisUnlink(w->page, image);
          ipGroupAddChild(group, image);
          *next = group->next;
        }
        return 0;
      }
      if (ipPathIsFilled(vis)) convertColour(w, vis, &vis->fill);
      if (ipPathIsStroked(vis, 0)) convertColour(w, vis, &vis->stroke);
      return 0;
    }
    case IP_VIS_IMAGE:
    case IP_VIS_INLINE_IMAGE: {
      if (transparent(vis)) {
        if (!rasterise(w, vis, next)) return errOr(KVO_ERR_RENDER);
        return 0;
      }
      if (vis->u.image->imageMask) {
        uint8_t kind = vis->fill.kind;
        if (kind == IP_COLOUR_PATTERN || kind == IP_COLOUR_SHADE) {
          if (!rasterise(w, vis, next)) return errOr(KVO_ERR_RENDER);
          return 0;
        }
        convertColour(w, vis, &vis->fill);
        return 0;
      }
      IPColour space;
      ipImageGetColourSpace(w->page, vis, &space);
      if (vis->type == IP_VIS_INLINE_IMAGE && space.kind != IP_COLOUR_BAD && !deviceKind(imageSpaceKind(&space))) {
        if (!w->convert) return notAvailable("Converting inline image colours");
        if (w->convert(w->page, vis, w->user) != 0) return errOr(KVO_ERR_INVALID_IMAGE);
        w->changed = true;
      }
      return 0;
    }
    case IP_VIS_BDC:
    case IP_VIS_BMC:
    case IP_VIS_EMC: {
      bool keep = false;
      if (vis->type == IP_VIS_EMC) {
        if (w->open > 0) keep = w->kept[--w->open];
      } else {
        keep = carriesText(vis) && w->open < kMarkedDepth;
        if (w->open < kMarkedDepth) w->kept[w->open++] = keep;
      }
      if (keep) return 0;
      ipFormMarkModified(vis);
      ipVisUnlink(w->page, vis);
      w->changed = true;
      return 0;
    }
    case IP_VIS_GROUP: {
      uint8_t kind = vis->groupKind;
      if (kind != IP_GROUP_SHADE && transparent(vis) && paintsAlone(vis)) {
        // Its one painting object becomes a picture with the group's transparency drawn in; the
        // group then draws opaquely.
        if (int rc = fixList(w, ipGroupGetFirstChild(vis))) return rc;
        dropStates(vis);
        if (IPFormRecord* form = ipFormGetRecord(vis)) removeTransparencyGroup(form->stream ? form->stream->dict : nullptr);
        ipFormMarkModified(vis);
        w->changed = true;
        return 0;
      }
      if (kind == IP_GROUP_SHADE || transparent(vis)) {
        if (!rasterise(w, vis, next)) return errOr(KVO_ERR_RENDER);
        return 0;
      }
      if (kind == IP_GROUP_SELECT || kind == IP_GROUP_CLIP || kind == IP_GROUP_FORM || kind == IP_GROUP_GALLEY) {
        if (int rc = fixList(w, ipGroupGetFirstChild(vis))) return rc;
        if (kind == IP_GROUP_FORM) {
          IPFormRecord* form = ipFormGetRecord(vis);
          IPDict* d = form && form->stream ? form->stream->dict : nullptr;
          if (d) {
            ipdm::remove(d, "OPI");
            ipdm::remove(d, "Subtype2");
            ipdm::remove(d, "PS");
            clearFormTransparency(d);
          }
        }
      }
      return 0;
    }
    default:
      return 0;
  }
}

int fixList(Walk* w, IPVis* first) {
  IPVis* next = nullptr;
  for (IPVis* v = first; v; v = next)
    if (int rc = fixObject(w, v, &next)) return rc;
  return 0;
}

// ---- annotations and fields ----

bool keptSubtype(const char* s) {
  static const char* const kKept[] = {"Text",   "Link",     "FreeText",  "StrikeOut",      "Square",      "Ink",
                                      "Circle", "Line",     "Polygon",   "Popup",          "Widget",      "Highlight",
                                      "Stamp",  "Underline", "Caret",    "Squiggly",       "PolyLine",    "FileAttachment",
                                      "PrinterMark", "TrapNet", "Watermark", "3D",         "Redact"};
  if (!s) return false;
  for (const char* k : kKept)
    if (strcmp(s, k) == 0) return true;
  return false;
}


bool resolvesToDict(IPDoc* doc, IPObj* v) {
  if (v && v->type == IP_REF) v = ipDocGetObj(doc, v->u.ref);
  kvoClearError();
  return v && v->type == IP_DICT;
}

// Replaces the unembedded fonts of a widget's appearance stream by embeddable ones (under
// their resource names) and writes the stream again from its display list. 0 or the error.
int refontWidgetAppearance(IPDoc* doc, IPDict* widget, IPStream* stream, IPDict* resources,
                           std::vector<const IPDict*>* shown) {
  uint32_t ref = ipFieldGetPageRef(widget);
  IPPage* page = ref ? ipDocGetPageOfRef(doc, ref) : nullptr;
  kvoClearError();
  if (!page) return KVO_ERR_NOT_AVAILABLE;
  int rc = 0;
  KVOChain* arena = kvoChainCreate(0x4000);
  IPVis* list = arena ? ipParseStreamToList(page, stream, arena, nullptr, nullptr) : nullptr;
  if (!list) rc = arena ? KVO_ERR_NOT_AVAILABLE : KVO_ERR_MEMORY;
  for (IPVis* v = list; !rc && v; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_TEXT || !v->u.text.font) continue;
    rc = ipTextMakeFontPDFACompatible(page, v, widget, resources);
  }
  // The fonts its text shows after the replacement.
  for (IPVis* v = list; !rc && v; v = ipVisNextInOrder(v))
    if (v->type == IP_VIS_TEXT && v->u.text.font) shown->push_back(v->u.text.font->fontDict);
  if (!rc) {
    AppearanceJob job{};
    job.doc = doc;
    job.page = page;
    job.widget = widget;
    IPObj* rect = ipdm::probeQuiet(widget, "Rect");
    if (rect && rect->type == IP_ARRAY) (void)ipdm::rectFromArray(rect->u.array, &job.rect);
    job.list = list;
    rc = ipAppearanceJobWrite(&job);
  }
  ipVisListFreeGalleys(list);
  kvoChainFree(arena);
  ipPageRelease(page);
  return rc;
}

// The widget's appearance: N (the Off state of a state dictionary) becomes the only entry of
// AP; a widget without AP whose appearance the form layer would have to write stops the save;
// an appearance whose fonts are not embedded gets embeddable ones and is written again (a font
// that cannot be replaced stops the save). 0 or the error.
int fixWidgetAppearance(IPDoc* doc, IPDict* widget) {
  IPDict* ap = ipdm::probeQuietDict(widget, "AP");
  if (!ap) {
    // A widget the form layer knows gets its appearance written from its record now, and is
    // then fixed as one that had it; one the form layer does not know, and that shows on its
    // page, stops the save.
    uint32_t ref = ipFieldGetPageRef(widget);
    IPPage* page = ref ? ipDocGetPageOfRef(doc, ref) : nullptr;
    kvoClearError();
    IPAcroForm* record = page ? ipPageFindWidgetRecord(page, widget) : nullptr;
    bool needs;
    if (record) {
      const KVORect& r = record->rect;
      bool empty = r.right - r.left == 0 && r.top - r.bottom == 0;
      needs = ipWidgetNeedsPDFAAppearance(page, record) || (!empty && ipWidgetLacksPDFAAppearance(page, record));
    } else {
      // Not a field the form layer knows: nothing would write its appearance.
      IPObj* rect = ipdm::probeQuiet(widget, "Rect");
      KVORect r = {};
      needs = rect && rect->type == IP_ARRAY && ipdm::rectFromArray(rect->u.array, &r) &&
              (r.right - r.left != 0 || r.top - r.bottom != 0);
    }
    int rc = 0;
    if (needs && record) {
      rc = ipAcroFormRegenerate(page, record);
      if (rc == 0) ipPageSetModified(page);
    }
    if (page) ipPageRelease(page);
    if (rc) return rc;
    kvoClearError();
    if (!needs) return 0;
    if (!record) return notAvailable("Writing a widget appearance");
    ap = ipdm::probeQuietDict(widget, "AP");
    kvoClearError();
    if (!ap) return notAvailable("Writing a widget appearance");
  }
  IPObj* n = ipdm::probeRaw(ap, "N");
  IPObj* taken = n && n->type == IP_REF ? ipDocGetObj(doc, n->u.ref) : n;
  kvoClearError();
  IPObj keep = n ? *n : ipdm::nullValue();
  if (taken && taken->type == IP_DICT) {
    IPObj* off = ipdm::probeRaw(taken->u.dict, "Off");
    if (off) {
      keep = *off;
      taken = off->type == IP_REF ? ipDocGetObj(doc, off->u.ref) : off;
      kvoClearError();
    }
  }
  ipDictClear(ap);
  if (keep.type != IP_NULL) {
    if (int rc = ipdm::put(ap, "N", &keep)) return rc;
  }
  IPDict* form = dictOrStreamDict(taken);
  ipdm::KeySet seen;
  IPDict* resources = ipdm::probeQuietDict(form, "Resources");
  IPDict* bad = unembeddedFontIn(doc, resources, &seen, 0);
  if (!bad) return 0;
  // The appearance's text takes embeddable fonts as the page's text does, and the appearance
  // is written again; a font that cannot be replaced stops the save.
  IPStream* stream = taken && taken->type == IP_STREAM ? taken->u.stream : nullptr;
  if (!stream || !resources) return fontNotEmbedded(bad);
  std::vector<const IPDict*> shown;
  if (int rc = refontWidgetAppearance(doc, widget, stream, resources, &shown)) {
    kvoClearError();
    return fontNotEmbedded(bad);
  }
  // The appearance written again may be a new stream with resources of its own.
  IPObj* now = ipdm::probeRaw(ap, "N");
  now = now && now->type == IP_REF ? ipDocGetObj(doc, now->u.ref) : now;
  kvoClearError();
  IPDict* current = dictOrStreamDict(now);
  IPDict* written = ipdm::probeQuietDict(current, "Resources");
  if (!written) written = resources;
  // Fonts the appearance lists but none of its text shows (an empty field's default font, in
  // a font dictionary it shares with the form) are left out of a font dictionary of its own.
  IPDict* fonts = ipdm::probeQuietDict(written, "Font");
  std::vector<const char*> unused;
  for (IPDictEntry* e = fonts ? ipDictFirstEntry(fonts) : nullptr; e; e = ipDictNextEntry(e)) {
    IPObj* f = e->value.type == IP_REF ? ipDocGetObj(doc, e->value.u.ref) : &e->value;
    if (f && f->type == IP_DICT && !fontEmbedded(doc, f->u.dict) &&
        std::find(shown.begin(), shown.end(), f->u.dict) == shown.end())
      unused.push_back(e->key);
  }
  kvoClearError();
  if (!unused.empty() && current) {
    IPDict* ownFonts = ipDictDup(fonts);
    IPDict* ownResources = ownFonts ? ipDictDup(written) : nullptr;
    if (!ownResources) return ipdm::errOr(KVO_ERR_MEMORY);
    for (const char* key : unused) ipdm::remove(ownFonts, key);
    if (int rc = ipdm::putDict(ownResources, "Font", ownFonts)) return rc;
    if (int rc = ipdm::putDict(current, "Resources", ownResources)) return rc;
    written = ownResources;
  }
  kvoClearError();
  ipdm::KeySet again;
  if (IPDict* still = unembeddedFontIn(doc, written, &again, 0)) return fontNotEmbedded(still);
  return 0;
}

// Flags, actions and appearance of a kept annotation. 0 or the error.
int fixAnnot(IPDoc* doc, IPDict* annot) {
  const char* subtype = ipdm::probeName(annot, "Subtype");
  kvoClearError();
  bool link = subtype && strcmp(subtype, "Link") == 0;
  bool text = subtype && strcmp(subtype, "Text") == 0;
  bool widget = subtype && strcmp(subtype, "Widget") == 0;
  int32_t flags = IP_ANNOT_PRINT;
  if (!link) {
    IPObj* f = ipdm::probeQuiet(annot, "F");
    flags = (text ? IP_ANNOT_PRINT | IP_ANNOT_NOZOOM | IP_ANNOT_NOROTATE : IP_ANNOT_PRINT) |
            (f && f->type == IP_INT ? f->u.i : 0);
    flags &= ~(IP_ANNOT_INVISIBLE | IP_ANNOT_HIDDEN | IP_ANNOT_NOVIEW | IP_ANNOT_TOGGLENOVIEW);
  }
  if (int rc = ipdm::putInt(annot, "F", flags)) return rc;
  if (widget) {
    if (int rc = fixWidgetAppearance(doc, annot)) return rc;
  }
  IPDict* action = ipdm::probeQuietDict(annot, "A");
  if (action && (ipdm::nameIs(action, "S", "ResetForm") || ipdm::nameIs(action, "S", "JavaScript"))) ipdm::remove(annot, "A");
  ipdm::remove(annot, "AA");
  IPDict* ap = ipdm::probeQuietDict(annot, "AP");
  IPDict* normal = ap ? dictOrStreamDict(ipdm::probeQuiet(ap, "N")) : nullptr;
  if (normal) clearFormTransparency(normal);
  kvoClearError();
  return 0;
}

// Fields of an array (and their Kids): fields without a page are removed, others fixed.
int fixFields(IPDoc* doc, IPArray* fields, ipdm::KeySet* seen, int32_t depth) {
  if (!fields || depth > 64) return 0;
  for (int32_t i = 0; i < ipArrayGetCount(fields);) {
    IPObj* item = ipArrayGet(fields, i);
    kvoClearError();
    if (!item || item->type != IP_DICT) {
      i++;
      continue;
    }
    IPDict* field = item->u.dict;
    if (seen->add(ipdm::keyOf(field)) != 1) {
      i++;
      continue;
    }
    IPArray* kids = ipdm::probeQuietArray(field, "Kids");
    IPObj* p = ipWidgetFindPageEntry(field);
    // A field that only groups its kids has no page of its own: it stays when its kids do.
    if (!p && kids && ipArrayGetCount(kids) > 0) {
      if (int rc = fixFields(doc, kids, seen, depth + 1)) return rc;
      i++;
      continue;
    }
    if (!p || !resolvesToDict(doc, p)) {
      if (int rc = ipArrayDelete(fields, i)) return rc;
      continue;
    }
    if (kids) {
      if (int rc = fixFields(doc, kids, seen, depth + 1)) return rc;
    }
    if (int rc = fixAnnot(doc, field)) return rc;
    i++;
  }
  return 0;
}

// ---- XMP ----

// Info text cleaned of control characters (written back when anything was removed), as UTF-8
// with entities; false when the entry is absent.
bool dropped(char16_t u) { return u < 32 || u == 137 || u == 138 || u == 157 || u == 159; }

// The Info entry as 16-bit text without control characters, read from the whole string (the
// text readers stop at a zero byte, which some files end their titles with); *removed tells
// whether anything was left out. Null when the entry is absent.
char16_t* cleanInfoText(IPDoc* doc, const char* key, bool* removed) {
  *removed = false;
  IPDict* info = ipDocGetInfoDict(doc);
  IPObj* v = info ? ipdm::probeQuiet(info, key) : nullptr;
  kvoClearError();
  if (!info || !v || v->type != IP_STRING || !v->u.string) return ipDocGetInfoStr(doc, key);
  const IPSTRING* str = v->u.string;
  const uint8_t* b = str->bytes;
  uint32_t n = str->length;
  if (n >= 2 && b[0] == '<' && b[n - 1] == '>') return ipDocGetInfoStr(doc, key);
  char16_t* t = static_cast<char16_t*>(kvoMalloc((static_cast<size_t>(n) + 1) * sizeof(char16_t), "ipDocAddPDFAMetaData"));
  if (!t) return nullptr;
  size_t k = 0;
  if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    for (uint32_t i = 2; i + 1 < n; i += 2) {
      char16_t u = static_cast<char16_t>(b[i] << 8 | b[i + 1]);
      if (dropped(u)) *removed = true;
      else t[k++] = u;
    }
    t[k] = 0;
    return t;
  }
  // PDFDocEncoding: control bytes out first (the decoder stops at a zero byte), then decoded.
  uint8_t* kept = reinterpret_cast<uint8_t*>(t);
  for (uint32_t i = 0; i < n; i++) {
    if (b[i] < 24 || b[i] == 127) *removed = true;
    else kept[k++] = b[i];
  }
  char16_t* decoded = k ? ipICharFromPDFDoc(kept, static_cast<uint32_t>(k)) : nullptr;
  free(t);
  kvoClearError();
  if (!decoded) return istrdup(u"");
  return decoded;
}

bool infoText(IPDoc* doc, const char* key, std::string* out) {
  bool removed = false;
  char16_t* t = cleanInfoText(doc, key, &removed);
  kvoClearError();
  if (!t) return false;
  size_t n = istrlen(t), k = 0;
  for (size_t i = 0; i < n; i++) {
    char16_t u = t[i];
    if (dropped(u)) {
      removed = true;
      continue;
    }
    t[k++] = u;
  }
  t[k] = 0;
  if (removed) {
    IPDict* info = ipDocGetInfoDict(doc);
    if (info) ipDictPutTextW(info, key, t);
    kvoClearError();
  }
  char* utf8 = istrtoUTF8Alloc(t);
  free(t);
  if (!utf8) return false;
  char* escaped = nullptr;
  int rc = escapeApersandsInString(utf8, &escaped);
  free(utf8);
  if (rc) return false;
  *out = escaped;
  free(escaped);
  return true;
}

void putInfoDate(IPDoc* doc, const char* key, const std::string& text) {
  IPDict* info = ipDocGetInfoDict(doc);
  if (info) ipDictPutText(info, key, text.c_str());
  kvoClearError();
}

// "YYYY-MM-DDTHH:MM:SS" of the 14 digits after an optional "D:".
std::string xmpStamp(const std::string& pdfDate) {
  const char* p = pdfDate.c_str();
  if (p[0] == 'D' && p[1] == ':') p += 2;
  char d[15] = "00000000000000";
  for (int i = 0; i < 14 && isdigit(static_cast<unsigned char>(p[i])); i++) d[i] = p[i];
  char out[32];
  snprintf(out, sizeof out, "%.4s-%.2s-%.2sT%.2s:%.2s:%.2s", d, d + 4, d + 6, d + 8, d + 10, d + 12);
  return out;
}

// The XMP date of an Info date (the Info entry corrected where the rules say); false when the
// entry is absent.
bool infoDate(IPDoc* doc, const char* key, std::string* out) {
  char16_t* t = ipDocGetInfoStr(doc, key);
  kvoClearError();
  if (!t) return false;
  std::string s;
  for (const char16_t* u = t; *u; u++)
    if (*u < 128) s += static_cast<char>(*u);
  free(t);
  struct tm fields = {};
  if (kvoParsePDFDate(&fields, s.c_str(), nullptr) != 0) s = kvoPDFDateNow();
  kvoClearError();
  bool z = s.find('Z') != std::string::npos;
  size_t plus = s.find('+'), minus = s.find('-');
  bool hasPlus = plus != std::string::npos, hasMinus = minus != std::string::npos;
  if (!z && !hasPlus && !hasMinus) {
    s += "Z";
    putInfoDate(doc, key, s);
    *out = xmpStamp(s) + "Z";
  } else if (hasPlus && hasMinus) {
    s = std::string(kvoPDFDateNow()) + "Z";
    putInfoDate(doc, key, s);
    *out = xmpStamp(s) + "Z";
  } else if (hasPlus || hasMinus) {
    size_t at = hasPlus ? plus : minus;
    std::string tail;
    for (size_t i = at; i < s.size(); i++)
      if (static_cast<unsigned char>(s[i]) >= 32) tail += s[i];
    std::string hours = "00", minutes = "00";
    if (tail.size() >= 3 && isdigit(static_cast<unsigned char>(tail[1])) && isdigit(static_cast<unsigned char>(tail[2])))
      hours = tail.substr(1, 2);
    size_t quote = tail.find('\'');
    if (quote != std::string::npos && quote + 2 < tail.size() && isdigit(static_cast<unsigned char>(tail[quote + 1])) &&
        isdigit(static_cast<unsigned char>(tail[quote + 2])))
      minutes = tail.substr(quote + 1, 2);
    if (tail.find('Z') != std::string::npos) {
      minutes = "00";
      putInfoDate(doc, key, s.substr(0, at) + tail[0] + hours + "'00'");
    }
    *out = xmpStamp(s) + tail[0] + hours + ":" + minutes;
  } else {
    *out = xmpStamp(s) + "Z";
  }
  return true;
}

void element(std::string* x, int indent, const char* name, const std::string& value) {
  *x += std::string(static_cast<size_t>(indent), ' ') + "<" + name + ">" + value + "</" + name + ">\n";
}

void listElement(std::string* x, const char* name, const char* kind, const char* li, const std::string& value) {
  *x += std::string("         <") + name + ">\n";
  *x += std::string("            <rdf:") + kind + ">\n";
  *x += std::string("               <") + li + ">" + value + "</rdf:li>\n";
  *x += std::string("            </rdf:") + kind + ">\n";
  *x += std::string("         </") + name + ">\n";
}

void partAndConformance(int32_t mode, int* part, char* conformance) {
  switch (mode) {
    case 4: *part = 2; *conformance = 'B'; break;
    case 5: *part = 2; *conformance = 'U'; break;
    case 7: *part = 3; *conformance = 'B'; break;
    case 8: *part = 3; *conformance = 'U'; break;
    default: *part = 1; *conformance = 'B'; break;
  }
}

}  // namespace

int ipPDFAPart(int32_t mode) {
  int part = 1;
  char conformance = 'B';
  partAndConformance(mode, &part, &conformance);
  return part;
}

namespace {

std::string buildXMP(IPDoc* doc) {
  std::string x;
  x += "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
  x += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 4.2.1-c041 52.342996, 2008/05/07-20:48:00        \">\n";
  x += "   <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
  x += "      <rdf:Description rdf:about=\"\"\n";
  x += "\t        xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
  x += "\t     <dc:format>application/pdf</dc:format>\n";
  std::string v;
  if (infoText(doc, "Author", &v)) listElement(&x, "dc:creator", "Seq", "rdf:li", v);
  if (infoText(doc, "Subject", &v)) listElement(&x, "dc:description", "Alt", "rdf:li xml:lang=\"x-default\"", v);
  if (infoText(doc, "Title", &v)) listElement(&x, "dc:title", "Alt", "rdf:li xml:lang=\"x-default\"", v);
  x += "      </rdf:Description>\n";

  std::string created, modified, tool;
  bool hasCreated = infoDate(doc, "CreationDate", &created);
  bool hasModified = infoDate(doc, "ModDate", &modified);
  bool hasTool = infoText(doc, "Creator", &tool);
  if (hasCreated || hasModified || hasTool) {
    x += "      <rdf:Description rdf:about=\"\"\n";
    x += "            xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n";
    if (hasCreated) element(&x, 9, "xmp:CreateDate", created);
    if (hasModified) element(&x, 9, "xmp:ModifyDate", modified);
    if (hasTool) element(&x, 9, "xmp:CreatorTool", tool);
    x += "      </rdf:Description>\n";
  }

  std::string producer, keywords;
  bool hasProducer = infoText(doc, "Producer", &producer);
  bool hasKeywords = infoText(doc, "Keywords", &keywords);
  if (hasProducer || hasKeywords) {
    x += "    <rdf:Description rdf:about=\"\"\n";
    x += "            xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n";
    if (hasProducer) element(&x, 9, "pdf:Producer", producer);
    if (hasKeywords) element(&x, 9, "pdf:Keywords", keywords);
    x += "       </rdf:Description>\n";
  }

  int part = 1;
  char conformance = 'B';
  partAndConformance(ipGetPDFAMode(), &part, &conformance);
  x += "      <rdf:Description rdf:about=\"\"\n";
  x += "            xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n";
  element(&x, 9, "pdfaid:part", std::to_string(part));
  element(&x, 9, "pdfaid:conformance", std::string(1, conformance));
  x += "      </rdf:Description>\n";
  x += "   </rdf:RDF>\n";
  x += "</x:xmpmeta>\n";
  x += "<?xpacket end=\"w\"?>\n";
  return x;
}


// ---- graphics states left behind ----

// A graphics-state dictionary that draws transparently: an opacity other than 1, a soft mask
// other than None, a blend mode other than Normal or Compatible.
bool transparentState(IPDict* gs) {
  for (const char* key : {"ca", "CA"}) {
    IPObj* v = ipdm::probeQuiet(gs, key);
    float f = !v ? 1 : v->type == IP_INT ? static_cast<float>(v->u.i) : v->type == IP_REAL ? v->u.r : 1;
    if (f < 0.9995f || f > 1.0005f) return true;
  }
  IPObj* mask = ipdm::probeQuiet(gs, "SMask");
  if (mask && !ipdm::nameIs(mask, "None")) return true;
  IPObj* bm = ipdm::probeQuiet(gs, "BM");
  if (bm && bm->type == IP_ARRAY && ipArrayGetCount(bm->u.array) > 0) bm = ipArrayGet(bm->u.array, 0);
  kvoClearError();
  return bm && !ipdm::nameIs(bm, "Normal") && !ipdm::nameIs(bm, "Compatible");
}

// Every Resources dictionary reachable from the pages (through forms), each once.
void collectResources(IPDoc* doc, IPDict* res, std::unordered_set<const void*>* seen, std::vector<IPDict*>* out,
                      int32_t depth) {
  if (!res || depth > 64 || !seen->insert(res).second) return;
  out->push_back(res);
  IPDict* xobjects = ipdm::probeQuietDict(res, "XObject");
  for (IPDictEntry* e = xobjects ? ipDictFirstEntry(xobjects) : nullptr; e; e = ipDictNextEntry(e)) {
    IPObj* x = e->value.type == IP_REF ? ipDocGetObj(doc, e->value.u.ref) : &e->value;
    kvoClearError();
    IPDict* d = dictOrStreamDict(x);
    if (d && ipdm::nameIs(d, "Subtype", "Form"))
      collectResources(doc, ipdm::probeQuietDict(d, "Resources"), seen, out, depth + 1);
  }
}

// What the objects drawn as images used stays in the resources (other pages and forms may
// name it), but must not draw transparently: every graphics state that no painting object of
// any page draws with loses its opacity, soft mask and blend mode, and every image that no object draws
// loses its soft mask. Nothing visible changes, because nothing draws with them. Skipped when
// a page's content could not be read whole (its objects are not all known). 0 or the error.
int neutraliseUnused(IPDoc* doc) {
  std::unordered_set<const void*> usedStates, drawnImages, seen;
  std::vector<IPDict*> resources;
  int32_t pages = ipDocGetPageCount(doc);
  for (int32_t i = 0; i < pages; i++) {
    IPPage* page = ipDocGetPage(doc, i);
    if (!page) return errOr(KVO_ERR_NO_SUCH_OBJECT);
    int code = 0;
    IPVis* first = ipPageGetFirstVisObject(page, &code);
    bool whole = page->parsed && page->contentComplete && !ipPageHasKeptForm(page);
    for (IPVis* v = first; v; v = ipVisNextInOrder(v)) {
      // Only what paints draws with its states (clip paths and groups paint nothing themselves).
      bool paints = v->type == IP_VIS_TEXT || v->type == IP_VIS_IMAGE || v->type == IP_VIS_INLINE_IMAGE ||
                    (v->type == IP_VIS_PATH && !ipVisIsPureClipPath(v) && !ipVisIsNoPaintPath(v));
      // A state whose transparency a later entry of the stack undoes (ca 1 after ca 0.5) draws
      // nothing transparently through this object.
      if (paints && v->extGStates && v->extGTop >= 0 && !transparent(v)) paints = false;
      for (int16_t k = 0; paints && v->extGStates && k <= v->extGTop; k++) usedStates.insert(v->extGStates[k]);
      if (v->type == IP_VIS_IMAGE && v->u.image->stream) drawnImages.insert(v->u.image->stream->dict);
    }
    collectResources(doc, ipPageGetResources(page), &seen, &resources, 0);
    kvoClearError();
    ipPageRelease(page);
    if (!whole) return 0;
  }
  IPObj one, none, normal;
  ipObjSetInt(1, &one);
  ipObjSetName("None", &none);
  ipObjSetName("Normal", &normal);
  for (IPDict* res : resources) {
    IPDict* states = ipdm::probeQuietDict(res, "ExtGState");
    for (IPDictEntry* e = states ? ipDictFirstEntry(states) : nullptr; e; e = ipDictNextEntry(e)) {
      IPObj* v = e->value.type == IP_REF ? ipDocGetObj(doc, e->value.u.ref) : &e->value;
      kvoClearError();
      IPDict* gs = v && v->type == IP_DICT ? v->u.dict : nullptr;
      if (!gs || !transparentState(gs) || usedStates.count(gs)) continue;
      int rc = 0;
      if (ipdm::probeRaw(gs, "ca")) rc = ipdm::put(gs, "ca", &one);
      if (!rc && ipdm::probeRaw(gs, "CA")) rc = ipdm::put(gs, "CA", &one);
      if (!rc && ipdm::probeRaw(gs, "SMask")) rc = ipdm::put(gs, "SMask", &none);
      if (!rc && ipdm::probeRaw(gs, "BM")) rc = ipdm::put(gs, "BM", &normal);
      if (rc) return rc;
    }
    IPDict* xobjects = ipdm::probeQuietDict(res, "XObject");
    for (IPDictEntry* e = xobjects ? ipDictFirstEntry(xobjects) : nullptr; e; e = ipDictNextEntry(e)) {
      IPObj* x = e->value.type == IP_REF ? ipDocGetObj(doc, e->value.u.ref) : &e->value;
      kvoClearError();
      IPDict* d = x && x->type == IP_STREAM && x->u.stream ? x->u.stream->dict : nullptr;
      if (d && ipdm::nameIs(d, "Subtype", "Image") && !drawnImages.count(d)) ipdm::remove(d, "SMask");
    }
  }
  kvoClearError();
  return 0;
}

}  // namespace

// ---- conversion ----

int ipDocConvertToPDFA(IPDoc* doc, IPRenderToPNG renderToPNG, IPConvertImageColours convertImageColours,
                       void* userData) {
  if (!doc) return errOr(KVO_ERR_MISSING_ARGS);
  if (ipDocGetEncryption(doc, nullptr) != 0) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "This document is Encrypted, please remove the encryption before saving as PDF/A");
    return KVO_ERR_TYPE_CHECK;
  }
  // PDF/A takes no NeedAppearances: the fields' appearances are made from their values first,
  // so that what readers would have made is in the file.
  if (int rc = ipDocMakeNeededAppearances(doc)) return rc;
  ProgBar* progress = ipGetProgress();
  int32_t pages = ipDocGetPageCount(doc);
  for (int32_t i = 0; i < pages; i++) {
    kvoProgressMessage(progress, 0, ipGStrTranslate("Converting page %d to PDF/A"), static_cast<int>(i + 1));
    if (kvoProgressCheckCancel(progress)) return KVO_ERR_CANCEL;
    IPPage* page = ipDocGetPage(doc, i);
    if (!page) return errOr(KVO_ERR_NO_SUCH_OBJECT);
    int rc = ensureAnnotsArePDFACompatible(page);
    if (rc == 0) {
      IPDict* dict = ipPageGetDict(page);
      ipdm::remove(ipPageGetResources(page), "Properties");
      ipdm::remove(dict, "Group");
      ipdm::remove(dict, "AA");
      int code = 0;
      IPVis* first = ipPageGetFirstVisObject(page, &code);
      Walk w = {page, renderToPNG, convertImageColours, userData, false, {}, 0};
      if (first) rc = fixList(&w, first);
      kvoClearError();
      if (rc == 0 && w.changed && !(page->parsed && page->contentComplete && !ipPageHasKeptForm(page))) {
        // What was changed would not be written: the page keeps its old content.
        IP_ERRF(KVO_ERR_NOT_AVAILABLE, "Page %d: its content could not be read whole, so it cannot be saved as PDF/A",
                static_cast<int>(i + 1));
        rc = KVO_ERR_NOT_AVAILABLE;
      }
      if (rc == 0 && w.changed) ipPageSetModified(page);
    }
    ipPageRelease(page);
    if (rc) return rc;
  }
  IPDict* catalog = ipDocGetCatalog(doc);
  IPDict* acroForm = ipdm::probeQuietDict(catalog, "AcroForm");
  if (acroForm) {
    IPObj* fields = ipDictGet(acroForm, "Fields", IP_ARRAY);
    if (!fields) return errOr(KVO_ERR_MISSING_KEY);
    ipdm::KeySet seen;
    if (int rc = fixFields(doc, fields->u.array, &seen, 0)) return rc;
  }
  if (int rc = neutraliseUnused(doc)) return rc;
  IPDict* names = ipdm::probeQuietDict(catalog, "Names");
  ipdm::remove(names, "JavaScript");
  ipdm::remove(names, "EmbeddedFiles");
  kvoProgressMessage(progress, 0, "%hs", "");
  kvoClearError();
  if (int rc = ipDocAddPDFAOutputIntent(doc)) return rc;
  if (int rc = ipDocEnsureID(doc)) return rc;
  if (int rc = ipDocRemoveOCProperties(doc)) return rc;
  ipDocSetModified(doc);
  return 0;
}

int ensureAnnotsArePDFACompatible(IPPage* page) {
  if (!page) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "missing args for ensureAnnotsArePDFACompatible");
    return KVO_ERR_MISSING_ARGS;
  }
  IPDoc* doc = ipPageGetDoc(page);
  IPDict* pageDict = ipPageGetDict(page);
  IPArray* annots = ipdm::probeQuietArray(pageDict, "Annots");
  for (int32_t i = 0; i < ipArrayGetCount(annots);) {
    IPObj* item = ipArrayGet(annots, i);
    kvoClearError();
    const char* subtype = item && item->type == IP_DICT ? ipdm::probeName(item->u.dict, "Subtype") : nullptr;
    kvoClearError();
    if (!item || item->type != IP_DICT || !keptSubtype(subtype)) {
      if (int rc = ipArrayDelete(annots, i)) return rc;
      continue;
    }
    IPDict* annot = item->u.dict;
    if (strcmp(subtype, "Widget") == 0) {
      IPObj* p = ipWidgetFindPageEntry(annot);
      if (!p && ipDictGetRef(pageDict)) {
        // A widget listed in the page's Annots belongs to that page.
        if (int rc = ipdm::putRef(annot, "P", ipDictGetRef(pageDict))) return rc;
      } else if (!resolvesToDict(doc, p)) {
        if (int rc = ipArrayDelete(annots, i)) return rc;
        continue;
      }
    }
    if (int rc = fixAnnot(doc, annot)) return rc;
    i++;
  }
  return 0;
}

IPVis* replaceVisWithImage(IPPage* page, const char* imagePath, IPVis* object) {
  if (!page || !imagePath || !object) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "arguments missing for replaceVisWithImage");
    return nullptr;
  }
  IPVis* result = nullptr;
  if (int rc = ipPDFAPutImageOver(page, imagePath, object, static_cast<uint8_t>(ipVisGetPictureAlignV(object)),
                                  static_cast<uint8_t>(ipVisGetPictureAlignH(object)), &result)) {
    errOr(rc);
    return nullptr;
  }
  return result;
}

int ipPDFAPutImageOver(IPPage* page, const char* imagePath, IPVis* object, uint8_t alignV, uint8_t alignH,
                       IPVis** result) {
  // Over the object's box within the crop box, in the object's place; the image is opaque, so
  // it does not take the object's graphics states (their opacity and soft mask are drawn in).
  KVORect crop;
  ipPageGetCropBox(page, &crop);
  IPInsertImageInfo info = {};
  info.doc = ipPageGetDoc(page);
  info.page = page;
  info.pageNum = ipPageGetIndex(page);
  info.anchor = object;
  info.path = imagePath;
  info.clipRect = &crop;
  ipPDFAObjectArea(page, object, &info.targetRect);
  info.hasTarget = 1;
  info.fitMode = IP_IMAGE_FIT_FIT;
  info.alignV = alignV;
  info.alignH = alignH;
  info.noUndo = 1;
  info.ownGeometry = 1;
  info.keepExtGState = 1;
  int rc = ipPageInsertImage(&info);
  if (!rc && result) *result = info.result;
  return rc;
}

int ipPDFAObjectArea(IPPage* page, const IPVis* object, KVORect* out) {
  KVORect crop, box = ipRectNormalised(object->bbox);
  if (box.right <= box.left || box.top <= box.bottom) return 0;
  // What the clips around the object let show of it.
  KVORect visible, cut;
  if (ipVisGetVisibleRect(page, object, &visible) && kvoRectIntersection(&cut, &box, &visible)) box = cut;
  kvoClearError();
  // A margin of what lies beneath: the picture's edges fall on that, not on the object's
  // anti-aliased edges, which a viewer would draw as a hard step where the picture ends.
  const float margin = 3;
  box.left -= margin;
  box.bottom -= margin;
  box.right += margin;
  box.top += margin;
  ipPageGetCropBox(page, &crop);
  crop = ipRectNormalised(crop);
  out->left = std::max(box.left, crop.left);
  out->bottom = std::max(box.bottom, crop.bottom);
  out->right = std::min(box.right, crop.right);
  out->top = std::min(box.top, crop.top);
  return out->right > out->left && out->top > out->bottom ? 1 : 0;
}

int ipWidgetNeedsPDFAAppearance(IPPage* page, IPAcroForm* record) {
  if (!ipGetPDFAMode() || !record || record->kind == IP_FIELD_TEXT || record->kind == 10) return 0;
  bool empty = record->rect.right - record->rect.left == 0 && record->rect.top - record->rect.bottom == 0;
  return !empty && !ipAcroFormGetAppearanceStream(record) ? 1 : 0;
}

int ipWidgetLacksPDFAAppearance(IPPage* page, IPAcroForm* record) {
  if (!ipGetPDFAMode() || !record) return 0;
  return ipAcroFormGetAppearanceStream(record) ? 0 : 1;
}

int ipWidgetRewritePDFAAppearance(IPAcroForm* record) {
  if (!ipGetPDFAMode() || !record || !record->widget) return 0;
  return ipdm::probeRaw(record->widget, "RewriteAppearance") ? 1 : 0;
}


// ---- output intent, identifier, metadata ----

int ipDocIsPDFA(IPDoc* doc) {
  IPArray* intents = doc ? ipdm::probeQuietArray(ipDocGetCatalog(doc), "OutputIntents") : nullptr;
  for (int32_t i = 0; i < ipArrayGetCount(intents); i++) {
    IPObj* item = ipArrayGet(intents, i);
    const char* s = item && item->type == IP_DICT ? ipdm::probeName(item->u.dict, "S") : nullptr;
    if (s && strcasestr(s, "PDFA")) return 1;
  }
  kvoClearError();
  return 0;
}

int addOutputProfileStream(IPDoc* doc, IPDict* intent) {
  char sourcePath[KVO_PATH_SIZE];
  ipGetResourcePath("outputintent.txt", sourcePath, sizeof sourcePath);
  std::string source = sourcePath;
  if (!kvoFileExists(source.c_str())) {
    kvoClearError();
    kvoSetError(__FILE__, __LINE__, KVO_ERR_MISSING_ARGS, "%s", "output intent file missing addOutputProfileStream()");
    return KVO_ERR_MISSING_ARGS;
  }
  char tmp[KVO_PATH_SIZE];
  if (kvoTmpName(tmp, sizeof tmp)) {
    IP_ERRF(KVO_ERR_OPEN, "ipFormCreateContentStream: %s", strerror(errno));
    return KVO_ERR_OPEN;
  }
  ipDocAddTempFile(doc, tmp);
  if (int rc = kvoCopyFile(source.c_str(), tmp, nullptr)) return rc;
  IPStream* stream = _compressFile(doc, tmp, nullptr, "addOutputProfileStream");
  if (!stream) return errOr(KVO_ERR_CREATE);
  IPDict* d = stream->dict;
  IPArray* range = ipArrayCreateInPool(doc, 6, ipDocGetObjArena(doc));
  if (!range) return errOr(KVO_ERR_MEMORY);
  IPObj v;
  for (int32_t i = 0; i < 6; i++)
    if (int rc = ipArrayPut(range, i, ipObjSetReal(static_cast<float>(i % 2), &v))) return rc;
  if (int rc = ipdm::putInt(d, "N", 3)) return rc;
  if (int rc = ipdm::putArray(d, "Range", range)) return rc;
  return ipdm::putRef(intent, "DestOutputProfile", ipDictGetRef(d));
}

int ipDocAddPDFAOutputIntent(IPDoc* doc) {
  IPDict* catalog = doc ? ipDocGetCatalog(doc) : nullptr;
  if (!catalog) return errOr(KVO_ERR_NO_SUCH_OBJECT);
  ProgBar* progress = ipGetProgress();
  kvoProgressMessage(progress, 0, "%hs", "Adding PDF/A colour profile");
  IPDict* intent = ipDictCreateInPool(doc, ipDocGetObjArena(doc));
  IPArray* intents = ipArrayCreateInPool(doc, 0, ipDocGetObjArena(doc));
  if (!intent || !intents) return errOr(KVO_ERR_MEMORY);
  IPObj v;
  int rc = ipdm::putName(intent, "Type", "OutputIntent");
  if (!rc) rc = ipdm::putName(intent, "S", "GTS_PDFA1");
  if (!rc) rc = ipDictPutText(intent, "OutputConditionIdentifier", "Custom");
  if (!rc) rc = ipDictPutText(intent, "OutputCondition", "");
  if (!rc) rc = ipDictPutText(intent, "RegistryName", "http://www.color.org");
  if (!rc) rc = ipDictPutText(intent, "Info", "sRGB IEC61966-2.1");
  if (!rc) rc = addOutputProfileStream(doc, intent);
  if (!rc) rc = ipArrayAppend(intents, ipObjSetDict(intent, &v));
  uint32_t ref = 0;
  if (!rc && !ipDocAddObj(doc, ipObjSetArray(intents, &v), &ref)) rc = errOr(KVO_ERR_MEMORY);
  if (!rc) rc = ipdm::putRef(catalog, "OutputIntents", ref);
  kvoProgressMessage(progress, 0, "%hs", "");
  kvoClearError();
  return rc;
}

int ipDocEnsureID(IPDoc* doc) {
  if (!doc) return errOr(KVO_ERR_MISSING_ARGS);
  IPDict* trailer = ipXRefGetTrailer(doc);
  if (!trailer) trailer = ipXRefMakeTrailer(doc);
  if (!trailer) return errOr(KVO_ERR_MEMORY);
  IPObj* id = ipdm::probeQuiet(trailer, "ID");
  if (id && id->type == IP_ARRAY) return 0;
  // The path and the current date, each read as hexadecimal digits.
  const char* texts[2] = {doc->path, kvoPDFDateNow()};
  IPArray* a = ipArrayCreateInPool(doc, 2, ipDocGetObjArena(doc));
  if (!a) return errOr(KVO_ERR_MEMORY);
  IPObj v;
  for (int i = 0; i < 2; i++) {
    const char* t = texts[i] && texts[i][0] ? texts[i] : "0";
    IPSTRING* s = ipStringFromHex(ipDocGetObjArena(doc), t, static_cast<uint32_t>(strlen(t)));
    if (!s) return errOr(KVO_ERR_MEMORY);
    if (int rc = ipArrayPut(a, i, ipObjSetString(s, &v))) return rc;
  }
  return ipdm::putArray(trailer, "ID", a);
}

char* ipDocBuildPDFAXMP(IPDoc* doc) {
  if (!doc) return nullptr;
  std::string x = buildXMP(doc);
  char* out = static_cast<char*>(kvoMalloc(x.size() + 1, "ipDocAddPDFAMetaData"));
  if (out) memcpy(out, x.c_str(), x.size() + 1);
  return out;
}

int ipDocAddPDFAMetaData(IPDoc* doc) {
  IPDict* catalog = doc ? ipDocGetCatalog(doc) : nullptr;
  if (!catalog) return errOr(KVO_ERR_NO_SUCH_OBJECT);
  ProgBar* progress = ipGetProgress();
  kvoProgressMessage(progress, 0, "%hs", ipGStrTranslate("adding PDF/A metadata to document"));
  std::string x = buildXMP(doc);
  char path[KVO_PATH_SIZE];
  if (kvoTmpName(path, sizeof path)) {
    IP_ERRF(KVO_ERR_OPEN, "ipDocAddPDFAMetaData: %s", strerror(errno));
    return KVO_ERR_OPEN;
  }
  ipDocAddTempFile(doc, path);
  FILE* f = kvoFOpen(path, "wb");
  if (!f) return errOr(KVO_ERR_OPEN);
  bool ok = true;
  for (char c : x) {
    if (c == '\n' && fputc('\r', f) == EOF) ok = false;
    if (fputc(c, f) == EOF) ok = false;
  }
  if (kvoFClose(f) != 0) ok = false;
  if (!ok) {
    IP_ERRF(KVO_ERR_WRITE, "ipDocAddPDFAMetaData: %s", strerror(errno));
    return KVO_ERR_WRITE;
  }
  int64_t size = kvoFileSize(path);
  IPStream* stream = ipStreamCreate(doc, ipDocGetArena(doc));
  IPDict* dict = ipDictCreate(doc);
  IPFeed* feed = stream && dict ? ipFileFeedCreate(path, 0, size) : nullptr;
  if (!feed) return errOr(KVO_ERR_MEMORY);
  stream->dict = dict;
  ipStreamSetFeed(stream, feed);
  stream->length = size;
  stream->dataOffset = 0;
  IPObj v;
  int rc = ipdm::putName(dict, "Type", "Metadata");
  if (!rc) rc = ipdm::putName(dict, "Subtype", "XML");
  if (!rc) rc = ipdm::putInt(dict, "Length", static_cast<int32_t>(size));
  uint32_t ref = 0;
  if (!rc && !ipDocAddObj(doc, ipObjSetStream(stream, &v), &ref)) rc = errOr(KVO_ERR_MEMORY);
  if (!rc) rc = ipdm::putRef(catalog, "Metadata", ref);
  kvoProgressMessage(progress, 0, "%hs", "");
  kvoClearError();
  return rc;
}

int escapeApersandsInString(const char* text, char** out) {
  *out = nullptr;
  size_t n = text ? strlen(text) : 0;
  size_t room = 5 * n + 1;
  char* o = static_cast<char*>(kvoMalloc(room, "escapeApersandsInString"));
  if (!o) return errOr(KVO_ERR_MEMORY);
  size_t k = 0;
  for (size_t i = 0; i < n; i++) {
    const char* rep = text[i] == '&' ? "&amp;" : text[i] == '<' ? "&lt;" : text[i] == '>' ? "&gt;" : nullptr;
    size_t len = rep ? strlen(rep) : 1;
    if (k + len + 1 > room) {
      free(o);
      kvoSetError(__FILE__, __LINE__, KVO_ERR_BUFFER_TOO_SMALL, "%s", "escapeApersandsInString");
      return KVO_ERR_BUFFER_TOO_SMALL;
    }
    if (rep) memcpy(o + k, rep, len);
    else o[k] = text[i];
    k += len;
  }
  o[k] = 0;
  *out = o;
  return 0;
}
