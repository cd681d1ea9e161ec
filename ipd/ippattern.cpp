// Shadings and patterns of page content (see ippattern.h).
#include "ipd/ippattern.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcontent.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipfunction.h"
#include "ipd/ipgstate.h"
#include "ipd/ipimageload.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipopsupport.h"
#include "ipd/ippage.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ippath.h"
#include "ipd/ipvisual.h"
#include "ipd/iputils.h"

using ipdm::probe;
using ipdm::probeQuietDict;
using ipdm::probeRaw;

namespace {

// Keeps a more exact error that a callee has already recorded; the fallback makes sure the caller
// still returns a failure when none was.
int errOr(int fallback) { return kvoErrorCode() ? kvoErrorCode() : fallback; }

// The page's own parser comes first, so evaluation during a parse uses the running context;
// otherwise the document's context serves. A null page gives null.
IPParseContext* contextOf(IPPage* page) {
  if (page && page->parser) return page->parser;
  return page ? ipDocGetParseContext(page->doc) : nullptr;
}

// The space of a shading dictionary into the record's colour.
int shadingSpace(IPPage* page, IPDict* shading, IPT2P* t2p) {
  // The entry may still be a reference here; ipShadingReadSpace loads it.
  IPObj* cs = probeRaw(shading, "ColorSpace");
  if (!cs) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "invalid type2 pattern: no colourspace");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  if (ipShadingReadSpace(page, cs, &t2p->colour)) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "type2 pattern colourspace");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  return 0;
}

// Gives -1 without recording an error, since the two callers report a missing type under different
// codes. The value itself is not range-checked.
int shadingType(IPDict* shading, int32_t* out) {
  IPObj* v = probe(shading, "ShadingType");
  if (!v || v->type != IP_INT) return -1;
  *out = v->u.i;
  return 0;
}

// n numbers of an array entry into out. 0, or -1 when missing, -2 when not numbers.
int numbers(IPDict* dict, const char* key, float* out, int n) {
  IPObj* v = probe(dict, key);
  if (!v) return -1;
  // A longer array is accepted and its extra entries are ignored. On -2, out may already be partly
  // written.
  if (v->type != IP_ARRAY || ipArrayGetCount(v->u.array) < n) return -2;
  for (int i = 0; i < n; i++) {
    IPObj* e = ipArrayGet(v->u.array, i);
    // Elements may themselves be references and are loaded one by one.
    if (e && e->type == IP_REF) e = ipDocGetObj(dict->doc, e->u.ref);
    if (!e || ipObjToReal(&out[i], e)) return -2;
  }
  return 0;
}

// With m = (2, 0, 0, 2, 5, 0) the point (10, 10) becomes (25, 20).
KVOPoint apply(const IPMatrix& m, float x, float y) { return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f}; }

// A missing Domain means 0 to 1, while one that is present but too short or not numeric is an
// error; this is why numbers() keeps -1 and -2 apart.
int loadDomain(IPDict* shading, IPT2P* t2p) {
  float d[2];
  int rc = numbers(shading, "Domain", d, 2);
  if (rc == -1) {
    t2p->domainStart = 0;
    t2p->domainEnd = 1;
    return 0;
  }
  if (rc) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "t2 pattern: unable to get domain array");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  t2p->domainStart = d[0];
  t2p->domainEnd = d[1];
  return 0;
}

// Transforms the coordinates by t2p->matrix as it reads them, so the matrix must be set
// beforehand. Then it loads the domain and the functions, stopping at the first failure. An axial
// shading gets 0 as the third value of both ends.
int loadGeometry(IPPage* page, IPDict* shading, IPT2P* t2p, bool radial) {
  if (!shading || !t2p) return 0;
  float c[6];
  int n = radial ? 6 : 4;
  int rc = numbers(shading, "Coords", c, n);
  if (rc == -1) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "t2 pattern: no coords array\n");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  if (rc) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "t2 pattern: unable to get the coords array");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  const IPMatrix& m = t2p->matrix;
  KVOPoint a = apply(m, c[0], c[1]);
  // Coords holds x y r x y r for a radial shading and x y x y for an axial one, so the second
  // point starts at index 3 or at index 2.
  KVOPoint b = radial ? apply(m, c[3], c[4]) : apply(m, c[2], c[3]);
  float scale = std::fabs(m.a);
  t2p->start[0] = a.x;
  t2p->start[1] = a.y;
  t2p->start[2] = radial ? std::fabs(scale * c[2]) : 0;
  t2p->end[0] = b.x;
  t2p->end[1] = b.y;
  t2p->end[2] = radial ? std::fabs(scale * c[5]) : 0;
  if (int e = loadDomain(shading, t2p)) return e;
  return ipT2PLoadFunctions(page, shading, t2p->functions, &t2p->functionCount);
}

// Loads one function given as a stream, a dictionary or a reference to either. Null may come
// without a recorded error, so callers go through errOr.
IPFunction* loadOne(IPPage* page, const IPObj* value) {
  IPObj v = *value;
  if (v.type == IP_REF) {
    IPObj* loaded = ipDocGetObj(page->doc, v.u.ref);
    if (!loaded) return nullptr;
    v = *loaded;
  }
  IPParseContext* ctx = contextOf(page);
  if (v.type == IP_STREAM) return ipFunctionGet(ctx, v.u.stream, nullptr);
  // The value as it was passed goes in, not the loaded copy, so a reference reaches
  // ipFunctionFromObj as a reference.
  if (v.type == IP_DICT) return ipFunctionFromObj(ctx, value);
  IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "t2 pattern: invalid mapping function type");
  return nullptr;
}

}  // namespace

// The colour is zeroed before anything is read, so after a failure its earlier contents are gone.
// A null colour is accepted and does nothing.
int ipShadingReadSpace(IPPage* page, const IPObj* space, IPColour* colour) {
  if (!colour) return 0;
  memset(colour, 0, sizeof *colour);
  IPObj v = space ? *space : IPObj{};
  if (v.type == IP_REF) {
    // Loading a reference takes the page's document, so without a page a reference fails while a
    // direct name or array can still go on.
    IPObj* loaded = page ? ipDocGetObj(page->doc, v.u.ref) : nullptr;
    if (!loaded) return errOr(KVO_ERR_NO_SUCH_OBJECT);
    v = *loaded;
  }
  if (v.type != IP_NAME && v.type != IP_ARRAY) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Bad colourspace");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  if (int rc = ipColourFromSpaceObj(page, &v, colour)) return rc;
  // A shading paints its own colours: a pattern space cannot be its space.
  if (colour->kind == IP_COLOUR_BAD || colour->kind == IP_COLOUR_PATTERN) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Bad colourspace");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  return 0;
}

// A record is filled in order: ipT2PFromPattern or ipT2PFromShading, then ipT2PSetMatrix where the
// matrix is not yet right, then the axial or radial load, and then evaluation.
IPT2P* ipT2PCreate(void) { return static_cast<IPT2P*>(kvoCalloc(sizeof(IPT2P), "ipT2PCreate")); }

// Reads the parts common to pattern shadings: the shading dictionary, the combined matrix, the
// type and the colour space. Geometry and functions are left to ipT2PLoadAxial or ipT2PLoadRadial,
// which take the dictionary handed back in shadingOut.
int ipT2PFromPattern(IPPage* page, IPDict* pattern, IPDict** shadingOut, IPT2P* t2p, const IPColour* patternColour) {
  if (shadingOut) *shadingOut = nullptr;
  if (!page || !pattern || !t2p) return 0;
  IPObj* sv = probe(pattern, "Shading");
  // A shading may be a plain dictionary or a stream; for a stream its dictionary carries the
  // entries.
  IPDict* shading = !sv ? nullptr : sv->type == IP_DICT ? sv->u.dict : sv->type == IP_STREAM ? ipStreamGetDict(sv->u.stream) : nullptr;
  if (!shading) {
    kvoSetError(__FILE__, __LINE__, KVO_ERR_NO_SUCH_OBJECT, "%s", "invalid type2 pattern: no shading dictionary");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  // Handed out before the remaining checks, so it can be set although the call then fails; the
  // return value decides.
  if (shadingOut) *shadingOut = shading;
  IPMatrix pm;
  ipMatrixSetIdentity(&pm);
  IPObj* mv = probe(pattern, "Matrix");
  // A missing Matrix leaves the identity, but one that is not an array or cannot be read is an
  // error.
  if (mv && (mv->type != IP_ARRAY || ipArrayGetMatrix(&pm, mv->u.array))) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "an error occurred parsing the pattern matrix");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  IPMatrix colourMatrix;
  ipMatrixSetIdentity(&colourMatrix);
  // An all-zero matrix in the colour counts as not set. Combined as it stands, it would collapse
  // every point of the shading into one.
  if (patternColour && !ipMatrixIsZero(&patternColour->matrix)) colourMatrix = patternColour->matrix;
  ipMatrixConcat(&t2p->matrix, &pm, &colourMatrix);
  if (shadingType(shading, &t2p->shadingType)) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "invalid type2 pattern: no shading type\n");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  return shadingSpace(page, shading, t2p);
}

// For a shading used without a pattern around it. Unlike ipT2PFromPattern it leaves the record's
// matrix alone, so the caller supplies one through ipT2PSetMatrix before loading the geometry.
int ipT2PFromShading(IPPage* page, IPDict* shading, IPT2P* t2p) {
  if (!page || !shading || !t2p) return 0;
  if (shadingType(shading, &t2p->shadingType)) {
    IP_ERR(KVO_ERR_NOT_AVAILABLE, "invalid pattern: no pattern type in dict");
    return KVO_ERR_NOT_AVAILABLE;
  }
  return shadingSpace(page, shading, t2p);
}

// Has to come before ipT2PLoadAxial or ipT2PLoadRadial: they store points already transformed, and
// a matrix set later does not move them.
void ipT2PSetMatrix(IPT2P* t2p, const IPMatrix* matrix) {
  if (t2p && matrix) t2p->matrix = *matrix;
}

int ipT2PLoadAxial(IPPage* page, IPDict* shading, IPT2P* t2p) { return loadGeometry(page, shading, t2p, false); }

int ipT2PLoadRadial(IPPage* page, IPDict* shading, IPT2P* t2p) { return loadGeometry(page, shading, t2p, true); }

// Accepts one function or an array of them. The count rises after each stored entry, so after a
// failure it still tells how many entries of functions are filled.
int ipT2PLoadFunctions(IPPage* page, IPDict* dict, IPFunction** functions, int32_t* count) {
  if (count) *count = 0;
  if (!page || !dict || !functions || !count) return 0;
  IPObj* raw = probeRaw(dict, "Function");
  // The loaded object decides between array and single function, but raw is kept because loadOne
  // below wants the entry as it was written.
  IPObj* f = raw && raw->type == IP_REF ? ipDocGetObj(page->doc, raw->u.ref) : raw;
  if (!f) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "t2 pattern: no function in shading dict");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  if (f->type == IP_ARRAY) {
    int32_t n = ipArrayGetCount(f->u.array);
    // Tested before anything is stored, so an array over the limit writes no entries.
    if (n >= IP_T2P_MAX_FUNCTIONS) {
      kvoSetError(__FILE__, __LINE__, KVO_ERR_LIMIT, "Too many subfuncs, max %d", IP_T2P_MAX_FUNCTIONS);
      return KVO_ERR_LIMIT;
    }
    // An empty array succeeds with a count of 0; evaluation then leaves the colour's components as
    // they are.
    for (int32_t i = 0; i < n; i++) {
      IPObj* e = ipArrayGet(f->u.array, i);
      IPFunction* fn = e ? loadOne(page, e) : nullptr;
      if (!fn) return errOr(KVO_ERR_NO_SUCH_OBJECT);
      functions[i] = fn;
      *count = i + 1;
    }
    return 0;
  }
  IPFunction* fn = loadOne(page, raw);
  if (!fn) return errOr(KVO_ERR_NO_SUCH_OBJECT);
  functions[0] = fn;
  *count = 1;
  return 0;
}

int ipT2PEvalColour(IPParseContext* ctx, IPT2P* t2p, float t) {
  if (!t2p) return 0;
  // The outputs of function i land from component i on (those it does not write keep their
  // values), in the record and the block the record owns (made with its space).
  IPColour& colour = t2p->colour;
  float values[IP_COLOUR_MAX_COMPONENTS];
  // Starts from the present components so that those no function writes survive the write back.
  for (int32_t k = 0; k < IP_COLOUR_MAX_COMPONENTS; k++) values[k] = static_cast<const IPColour&>(colour).c[k];
  int rc = 0;
  // Three functions with one output each fill values[0], values[1] and values[2]; a single
  // function with three outputs fills the same slots in one call. The last argument shrinks with i
  // so that it matches the room left in values.
  for (int32_t i = 0; !rc && i < t2p->functionCount && i < IP_COLOUR_MAX_COMPONENTS; i++)
    rc = ipFunctionEval(ctx, t2p->functions[i], &t, &values[i], 1, IP_COLOUR_MAX_COMPONENTS - i);
  // Components past the inline ones are written just when the colour has a block for them. The
  // write back happens before rc is tested, so a failed evaluation can still change the record.
  for (int32_t k = 0; k < IP_COLOUR_MAX_COMPONENTS && (k < IP_COLOUR_INLINE || colour.c.more); k++)
    colour.c[k] = values[k];
  if (rc) return rc;
  // An Indexed shading's function gives fractional indices: the nearest entry serves.
  if (t2p->colour.kind == IP_COLOUR_INDEXED && t2p->colour.c[0] >= 0) t2p->colour.c[0] = std::floor(t2p->colour.c[0] + 0.5f);
  return 0;
}

// Stands in one colour for a whole shading, taken at the middle of the domain: 0 to 1 is evaluated
// at 0.5, and 2 to 6 at 4. The evaluation overwrites the record's own colour on the way.
int ipT2PFlatColour(IPPage* page, IPT2P* t2p, IPColour* fill) {
  if (!t2p || !fill) return 0;
  float t = t2p->domainStart + (t2p->domainEnd - t2p->domainStart) * 0.5f;
  if (int rc = ipT2PEvalColour(contextOf(page), t2p, t)) return rc;
  IPColour c = t2p->colour;
  // The value comes from the shading, but the fill keeps its link to the resource and pattern name
  // it was set from.
  c.resourceKind = fill->resourceKind;
  c.resources = fill->resources;
  c.patternName = fill->patternName;
  // The fill is kept: its components past the fourth go to a block of its own, since the
  // shading's record is written again by the next evaluation.
  if (c.count > IP_COLOUR_INLINE) {
    float values[IP_COLOUR_MAX_COMPONENTS];
    ipColourGetValues(&t2p->colour, values, c.count);
    // Detaches the copy from the record's block first, so that setting the values cannot write
    // into it.
    c.c.more = nullptr;
    // The fill is assigned after this step, so a failure here leaves it unchanged.
    if (int rc = ipColourSetValues(&c, page && page->doc ? ipDocGetArena(page->doc) : nullptr, values, c.count)) return rc;
  }
  *fill = c;
  return 0;
}

int32_t ipT2PGetFunctionCount(const IPT2P* t2p) { return t2p ? t2p->functionCount : 0; }

// Bounded by the number of functions loaded, so after a partial load the unfilled slots are not
// handed out.
IPFunction* ipT2PGetFunction(const IPT2P* t2p, int32_t index) {
  if (!t2p || index < 0 || index >= t2p->functionCount) return nullptr;
  return t2p->functions[index];
}

// Both targets need room for the whole stored array: x, y and radius, the points already
// transformed by the matrix and the radius 0 for an axial shading. Either may be null.
void ipT2PGetPoints(const IPT2P* t2p, float* start, float* end) {
  if (!t2p) return;
  if (start) memcpy(start, t2p->start, sizeof t2p->start);
  if (end) memcpy(end, t2p->end, sizeof t2p->end);
}

// Points into the record rather than at a copy, so the next ipT2PEvalColour changes what the
// caller sees.
IPColour* ipT2PGetColour(IPT2P* t2p) { return t2p ? &t2p->colour : nullptr; }
float ipT2PGetDomainStart(const IPT2P* t2p) { return t2p ? t2p->domainStart : 0; }
float ipT2PGetDomainEnd(const IPT2P* t2p) { return t2p ? t2p->domainEnd : 0; }

// Sets the colour on the object and on dest, each of which may be null. A path object also
// remembers the fill it had before; for other types the old fill is just replaced.
void ipVisApplyFillColour(IPPage* page, IPVis* vis, const IPColour* colour, IPColour* dest) {
  if (!colour) return;
  if (vis) {
    if (vis->type == IP_VIS_PATH && page) {
      IPColour* saved = static_cast<IPColour*>(kvoChainAlloc(page->objectArena, sizeof(IPColour)));
      // Without memory for the copy the new colour is still applied and savedFill keeps its old
      // value.
      if (saved) {
        *saved = vis->fill;
        vis->u.path.savedFill = saved;
      }
    }
    vis->fill = *colour;
  }
  if (dest) *dest = *colour;
}

// Besides setting the stroke, links the new colour to a copy of the one it replaces, through base.
// newColour is therefore modified, and the copy lives in the document's arena.
void ipVisApplyStrokeColour(IPPage* page, IPVis* vis, IPColour* current, IPColour* newColour) {
  if (!newColour) return;
  if (current && page && page->doc) {
    IPColour* copy = static_cast<IPColour*>(kvoChainAlloc(ipDocGetArena(page->doc), sizeof(IPColour)));
    if (copy) {
      *copy = *current;
      // As a base the copy is written by resolution: it needs a block of its own.
      if (copy->count > IP_COLOUR_INLINE) {
        float values[IP_COLOUR_MAX_COMPONENTS];
        ipColourGetValues(current, values, copy->count);
        copy->c.more = nullptr;
        if (ipColourSetValues(copy, ipDocGetArena(page->doc), values, copy->count)) kvoClearError();
      }
      newColour->base = copy;
    }
  }
  // Both assignments follow the linking, so the object and the current colour carry the base too.
  // Had current been overwritten earlier, the base would be a copy of the new colour.
  if (vis) vis->stroke = *newColour;
  if (current) *current = *newColour;
}

// ---- sh ----

int ipOpShade(IPParseContext* ctx) {
  IPPage* page = ipContentPage(ctx);
  IPObj name;
  // The name is popped before any early return, so the operand does not stay behind for the next
  // operator.
  if (int rc = ipPopInto(ctx, &name)) return rc;
  if (!page) return 0;
  IPCurrentPath* cp = ipPageCurrentPath(page);
  if (!cp) return errOr(KVO_ERR_MEMORY);
  // The last clip was refused as a single line, which encloses no area, so the shading has nothing
  // to cover.
  if (cp->singleLineClip) return 0;
  if (name.type != IP_NAME) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "shade fill operator with no name");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  IPObj* value = ipPageFindResource(page, "Shading", ipNameGetStr(name.u.name), nullptr);
  IPDict* dict = nullptr;
  IPStream* stream = nullptr;
  if (value && value->type == IP_DICT) dict = value->u.dict;
  // A shading stream is recorded together with its dictionary, as later use may need the stream's
  // data as well as the entries.
  if (value && value->type == IP_STREAM) stream = value->u.stream, dict = ipStreamGetDict(stream);
  if (!dict) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "shading dictionary in shading resources");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  // The area: the innermost clip's box, else the media box (the clip a nested parse was given
  // when no clip of its own is open).
  KVORect area;
  IPVis* clipPath = cp->shadeClip;
  // Walks from the innermost group outwards and stops at the first clip group whose first child is
  // marked as a clip by ipPathPaint. Groups of other kinds are passed over.
  for (int32_t i = page->groupTop; i >= 0; i--) {
    IPVis* g = page->groupStack[i].group;
    if (g && g->groupKind == IP_GROUP_CLIP && g->child && g->child->clip) {
      clipPath = g->child;
      break;
    }
  }
  if (clipPath) area = clipPath->bbox;
  else ipPageGetMediaBox(page, &area);
  // The margin below is added outwards by side, which works only when left is below right and
  // bottom below top.
  area = ipRectNormalised(area);
  IPVis* vis = ipVisCreate(page, nullptr, IP_VIS_PATH);
  if (!vis) return errOr(KVO_ERR_MEMORY);
  // An area from 0 to 100 becomes -5 to 105. The rectangle node built from this holds left,
  // bottom, right and top, not a width and a height.
  float box[4] = {area.left - 5, area.bottom - 5, area.right + 5, area.top + 5};
  IPPathNode* node = ipPathNodeCreate(page, IP_PATH_NODE_RECT, box, 4);
  if (!node) return errOr(KVO_ERR_MEMORY);
  vis->u.path.nodes = node;
  vis->paint = IP_PATH_SHADE;
  vis->lineWidth = 1;
  vis->u.path.drawnLineWidth = 1;
  vis->quad = KVOQuad{{{box[0], box[1]}, {box[0], box[3]}, {box[2], box[3]}, {box[2], box[1]}}};
  // The members are filled in the order top, left, bottom, right, unlike box, which runs left,
  // bottom, right, top.
  vis->bbox = {box[3], box[0], box[1], box[2]};
  IPColour& fill = vis->fill;
  memset(&fill, 0, sizeof fill);
  fill.kind = IP_COLOUR_SHADE;
  fill.count = 3;
  // No colour is evaluated here: the fill records the name, the dictionary, the stream if there is
  // one, and the CTM of this moment, so a later cm does not shift the shading.
  fill.resourceKind = IP_COLOUR_SHADE;
  fill.patternName = name.u.name;
  fill.patternDict = dict;
  fill.patternStream = stream;
  fill.matrix = page->gstate.ctm;
  vis->stroke = page->gstate.stroke;
  vis->u.path.matrix = page->gstate.ctm;
  vis->u.path.readMatrix = page->gstate.ctm;
  ipContentStampObject(ctx, vis);
  ipContentAppend(page, vis);
  // sh leaves no current path behind, even if one was under construction.
  ipPageClearPath(page);
  return 0;
}

// ---- nested content ----

IPVis* ipParseStreamToList(IPPage* page, IPStream* stream, KVOChain* arena, const IPMatrix* matrix, IPVis* obj) {
  if (!page || !stream || !arena || !page->parser) return nullptr;
  // Refuses one level before the form stack is full, so a stream that includes itself ends here
  // instead of running past the stack. No error is recorded for it.
  if (page->formTop + 1 >= IP_PAGE_FORM_STACK) return nullptr;
  int rc = 0;
  IPVis* made = ipPageParseNested(page, stream, arena, matrix, nullptr, ipStreamGetDict(stream), obj, 0, &rc);
  // On a failed parse the objects already made are not returned, so a caller gets the complete
  // list or null.
  return rc ? nullptr : made;
}

// ---- patterns ----

int ipVisHasPatternFill(const IPVis* vis) {
  if (!vis) return 0;
  bool patternFill = vis->fill.kind == IP_COLOUR_PATTERN || vis->fill.kind == IP_COLOUR_SHADE;
  if (vis->type == IP_VIS_PATH) {
    // An object made by sh counts whatever its fill kind says.
    if (vis->paint == IP_PATH_SHADE) return 1;
    return ipPathIsFilled(vis) && patternFill ? 1 : 0;
  }
  if (vis->type == IP_VIS_TEXT) {
    // The low four bits hold the render mode; 3 and 7 neither fill nor stroke. A textRender of
    // 0x12 gives mode 2, which counts here and in ipVisHasPatternStroke.
    int mode = vis->textRender & 0x0F;
    bool filled = mode == 0 || mode == 2 || mode == 4 || mode == 6;
    return filled && patternFill ? 1 : 0;
  }
  return 0;
}

// Counterpart of ipVisHasPatternFill for the stroke colour, with the text modes that stroke: 1, 2,
// 5 and 6.
int ipVisHasPatternStroke(const IPVis* vis) {
  if (!vis) return 0;
  bool pattern = vis->stroke.kind == IP_COLOUR_PATTERN || vis->stroke.kind == IP_COLOUR_SHADE;
  if (vis->type == IP_VIS_PATH) return ipPathIsStroked(vis, 1) && pattern ? 1 : 0;
  if (vis->type == IP_VIS_TEXT) {
    int mode = vis->textRender & 0x0F;
    bool stroked = mode == 1 || mode == 2 || mode == 5 || mode == 6;
    return stroked && pattern ? 1 : 0;
  }
  return 0;
}

namespace {

// A dictionary recorded in the colour wins; otherwise the one of the cell stream is used. Null
// when the colour has neither.
IPDict* patternDictOf(const IPColour& c) {
  if (c.patternDict) return c.patternDict;
  return c.patternStream ? ipStreamGetDict(c.patternStream) : nullptr;
}

}  // namespace

// True for filled paths whose pattern dictionary has the integer PatternType 1. A shading pattern,
// or a fill of the shade kind, gives 0.
int ipPathHasTilingPattern(const IPVis* path) {
  if (!path || path->type != IP_VIS_PATH || !ipPathIsFilled(path) || path->fill.kind != IP_COLOUR_PATTERN) return 0;
  IPDict* d = patternDictOf(path->fill);
  IPObj* type = d ? probe(d, "PatternType") : nullptr;
  return type && type->type == IP_INT && type->u.i == 1 ? 1 : 0;
}

// Finds the first image among the cell's XObject resources without reading the cell's content, so
// an image counts even if it is not drawn. Images inside nested forms are not looked for.
IPStream* ipPatternFindImage(IPPage* page, const IPVis* path) {
  if (!path || !ipPathHasTilingPattern(path)) return nullptr;
  IPDoc* doc = page ? page->doc : nullptr;
  IPDict* d = patternDictOf(path->fill);
  IPDict* res = d ? probeQuietDict(d, "Resources") : nullptr;
  IPDict* xobjects = res ? probeQuietDict(res, "XObject") : nullptr;
  if (!xobjects) return nullptr;
  // Key order: the entries sorted by name.
  std::vector<IPDictEntry*> entries;
  for (IPDictEntry* e = ipDictFirstEntry(xobjects); e; e = ipDictNextEntry(e)) entries.push_back(e);
  // Sorting makes the choice independent of the order in which the dictionary stores its entries.
  // The comparison is by bytes, so Im10 comes before Im2.
  std::sort(entries.begin(), entries.end(),
            [](IPDictEntry* a, IPDictEntry* b) { return strcmp(a->key, b->key) < 0; });
  for (IPDictEntry* e : entries) {
    IPObj v = e->value;
    if (v.type == IP_REF) {
      // ipPatternHasImage passes no page, and then the resource dictionary's own document resolves
      // the reference.
      IPObj* loaded = ipDocGetObj(doc ? doc : xobjects->doc, v.u.ref);
      if (!loaded) {
        // An entry that cannot be loaded is skipped, and its error is cleared so that it does not
        // outlive a successful search.
        kvoClearError();
        continue;
      }
      v = *loaded;
    }
    if (v.type != IP_STREAM) continue;
    IPObj* sub = probe(ipStreamGetDict(v.u.stream), "Subtype");
    if (sub && sub->type == IP_NAME && !strcmp(ipNameGetStr(sub->u.name), "Image")) return v.u.stream;
  }
  return nullptr;
}

// Null means either that the cell has no image or that the image could not be made.
IPVis* ipPatternGetImage(IPPage* page, const IPVis* path) {
  IPStream* stream = ipPatternFindImage(page, path);
  return stream ? ipImageFromXObject(page, stream, nullptr) : nullptr;
}

// Gives the colour a moved copy of its tiling pattern and leaves the original alone, since other
// objects may refer to it. Colours of another kind, other pattern types and patterns without a
// Matrix array are left unchanged with result 0.
int ipPatternTransform(IPColour* pattern, const IPMatrix* matrix) {
  if (!pattern || !matrix || pattern->kind != IP_COLOUR_PATTERN) return 0;
  IPDict* d = patternDictOf(*pattern);
  if (!d) return 0;
  IPObj* type = probe(d, "PatternType");
  if (!type || type->type != IP_INT) return kvoErrorCode();
  IPObj* mv = probe(d, "Matrix");
  if (type->u.i != 1 || !mv || mv->type != IP_ARRAY) return 0;
  IPMatrix pm;
  if (int rc = ipArrayGetMatrix(&pm, mv->u.array)) return rc;
  IPMatrix moved;
  // A pattern matrix that shifts by (10, 0) combined with a move by (5, 5) gives a shift of (15,
  // 5).
  ipMatrixConcat(&moved, &pm, matrix);
  IPDoc* doc = d->doc;
  if (!doc) return 0;
  // The copy: the pattern's entries (and for a cell stream its data) under a new number.
  IPDict* copy = ipDictDup(d);
  if (!copy) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  IPArray* array = ipArrayCreateInPool(doc, 0, ipDocGetObjArena(doc));
  if (!array) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  // The order must be a b c d e f, the order in which a matrix array is read back.
  const float values[6] = {moved.a, moved.b, moved.c, moved.d, moved.e, moved.f};
  for (float v : values) {
    IPObj r;
    ipObjSetReal(v, &r);
    if (int rc = ipArrayAppend(array, &r)) return rc;
  }
  IPObj av;
  ipObjSetArray(array, &av);
  // Put into the duplicate, so the original dictionary keeps its own Matrix.
  if (int rc = ipDictPut(copy, ipNameFromStr("Matrix"), &av)) return rc;
  IPObj value;
  IPStream* stream = nullptr;
  if (pattern->patternStream) {
    stream = ipStreamCreate(doc, ipDocGetArena(doc));
    if (!stream) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    if (int rc = ipStreamCopy(stream, pattern->patternStream)) return rc;
    stream->owner = doc;
    // Set after the stream copy, so the new stream ends up with the dictionary that has the moved
    // Matrix, whatever the copy brought along.
    stream->dict = copy;
    ipObjSetStream(stream, &value);
  } else {
    ipObjSetDict(copy, &value);
  }
  uint32_t ref = 0;
  IPObj* stored = ipDocAddObj(doc, &value, &ref);
  if (!stored) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  // The colour is redirected once every step has succeeded, so a failure leaves it on the old
  // pattern. It points at what the document stored, not at the local value.
  pattern->patternStream = stream ? stored->u.stream : nullptr;
  pattern->patternDict = stream ? ipStreamGetDict(stored->u.stream) : stored->u.dict;
  // The name belongs to the original pattern in the resources; looking it up again would lead back
  // to the unmoved one.
  pattern->patternName = nullptr;
  return 0;
}

int ipPatternHasImage(IPDoc* doc, const IPVis* path) {
  (void)doc;
  // No page is needed, because ipPatternFindImage falls back to the document of the resource
  // dictionary.
  return ipPatternFindImage(nullptr, path) ? 1 : 0;
}
