// The graphics state: defaults and accessors, the gs operator with its merged ExtGState and
// stack, the stacks objects take (shared while unchanged), opacity and blend modes computed
// from them, the default ExtGState, and array conversions. Stack arrays live in the page's
// object arena; the page's shared copy is forgotten whenever a parse starts.
#include "ipd/ipgstate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoQuad.h"
#include "ipd/ipcontent.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipopsupport.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"
#include "ipd/ippath.h"
#include "ipd/ipparsecontext.h"
#include "ipd/iptext.h"
#include "ipd/iputils.h"
#include "ipd/ipvisual.h"

// Clears the whole state first, so only fields with a nonzero start need a line below. A null or
// all-zero initial matrix gives the identity, since a zero CTM would map the whole page onto one
// point.
void ipvGStateInit(IPGState* state, const IPMatrix* initial) {
  if (!state) return;
  memset(state, 0, sizeof(*state));
  if (initial && !ipMatrixIsZero(initial))
    state->ctm = *initial;
  else
    ipMatrixSetIdentity(&state->ctm);
  // This is the index of the top entry, not a count: -1 means an empty stack, and a stack with top
  // n holds n + 1 dictionaries.
  state->extGTop = -1;
  state->extGPending = 1;
  ipColourSetGray(&state->fill, 0);
  ipColourSetGray(&state->stroke, 0);
  state->lineWidth = 1.0f;
  state->miterLimit = 10.0f;
  // A percentage, so 100 leaves the text width unscaled.
  state->horizScaling = 100.0f;
  ipMatrixSetIdentity(&state->textMatrix);
  ipMatrixSetIdentity(&state->lineMatrix);
}

IPGState* ipvGStateCreate(void) { return static_cast<IPGState*>(kvoCalloc(sizeof(IPGState), "ipvGStateCreate")); }

// Differs from ipvGStateInit with a null matrix only in the stroke colour, which is zeroed with a
// component count of 1 instead of being set to gray 0.
void ipvGStateReset(IPGState* state) {
  if (!state) return;
  ipvGStateInit(state, nullptr);
  memset(&state->stroke, 0, sizeof(state->stroke));
  state->stroke.count = 1;
}

// Only a stroke of kind IP_COLOUR_BAD is replaced, by gray 0 (black); a stroke colour of another
// kind is kept.
void ipvGStateEnsureStroke(IPGState* state) {
  if (state && state->stroke.kind == IP_COLOUR_BAD) ipColourSetGray(&state->stroke, 0);
}

void ipvGStateSetFillColour(IPGState* state, const IPColour* colour) {
  if (state && colour) state->fill = *colour;
}
void ipvGStateSetStrokeColour(IPGState* state, const IPColour* colour) {
  if (state && colour) state->stroke = *colour;
}
void ipvGStateGetFillColour(const IPGState* state, IPColour* colour) {
  if (state && colour) *colour = state->fill;
}
void ipvGStateGetStrokeColour(const IPGState* state, IPColour* colour) {
  if (state && colour) *colour = state->stroke;
}
void ipvGStateSetLineWidth(IPGState* state, float width) {
  if (state) state->lineWidth = width;
}
float ipvGStateGetLineWidth(const IPGState* state) { return state ? state->lineWidth : 0; }
// A null colour leaves the current one in place, but the width is assigned in each case.
void ipvGStateSetColours(IPGState* state, const IPColour* fill, float width, const IPColour* stroke) {
  if (!state) return;
  ipvGStateSetFillColour(state, fill);
  ipvGStateSetStrokeColour(state, stroke);
  state->lineWidth = width;
}

// ---- gs ----

// ---- save and restore ----

int ipGStatePush(IPPage* page) {
  if (!page) return 0;
  // The limit is tested before growing. The growth below is capped at the same limit, so it could
  // not add a slot once the depth has reached it.
  if (page->gstateDepth >= IP_PAGE_GSTATE_STACK) {
    IP_ERR(KVO_ERR_STACK_OVERFLOW, "GState stack");
    return KVO_ERR_STACK_OVERFLOW;
  }
  if (page->gstateDepth >= page->gstateCapacity) {
    // Most pages nest a few levels: the stack starts small and doubles.
    int32_t capacity = page->gstateCapacity ? std::min(page->gstateCapacity * 2, IP_PAGE_GSTATE_STACK) : 8;
    // The new pointer goes into a local first: if the reallocation fails, the page still owns its
    // old array and the saved levels in it.
    auto* grown = static_cast<IPGState*>(
        kvoRealloc(page->gstateStack, sizeof(IPGState) * static_cast<size_t>(capacity), "GState stack"));
    if (!grown) return KVO_ERR_MEMORY;  // recorded by the allocation
    page->gstateStack = grown;
    page->gstateCapacity = capacity;
  }
  // The merged ExtGState is copied on write by gs, so the saved level keeps its own.
  page->gstateStack[page->gstateDepth++] = page->gstate;
  return 0;
}

int ipGStatePop(IPPage* page) {
  if (!page) return 0;
  if (page->gstateDepth <= 0) return 0;  // an unbalanced Q restores nothing
  // The depth must drop before the loop below compares against it. Popping from depth 3 restores
  // entry 2 and leaves depth 2: a clip group opened at depth 3 is closed, one opened at depth 2
  // stays. A form group stops the loop, so groups beneath it on the stack stay open as well.
  page->gstate = page->gstateStack[--page->gstateDepth];
  // Groups opened by clips at a deeper level end with their state.
  while (page->groupTop >= 0 && page->groupStack[page->groupTop].gstateDepth > page->gstateDepth &&
         page->groupStack[page->groupTop].group->groupKind != IP_GROUP_FORM) {
    ipGroupClose(page, nullptr);
    // The next clipping text after the restore opens a group of its own.
    page->textClipOpen = 0;
  }
  return 0;
}

int ipfSaveGState(IPParseContext* ctx) { return ipGStatePush(ipContentPage(ctx)); }

int ipfRestoreGState(IPParseContext* ctx) { return ipGStatePop(ipContentPage(ctx)); }

// Copies the stack's dictionaries from the bottom up, so a key in a later one replaces the same
// key from an earlier one: {ca 0.5} followed by {ca 1} gives ca 1. On failure the state's own
// merged dictionary is returned, so a caller must not take the result for a new dictionary that it
// alone holds.
IPDict* ipGStateMergeExtGStates(IPDoc* doc, const IPGState* state, KVOChain* arena) {
  if (!state) return nullptr;
  IPDict* merged = arena ? ipDictCreateInPool(doc, arena) : ipDictCreate(doc);
  if (!merged) return state->mergedExtGState;
  for (int32_t i = 0; i <= state->extGTop && i < IP_GSTATE_EXTG_STACK; i++)
    if (state->extGStack[i] && ipDictCopyEntries(merged, state->extGStack[i])) return state->mergedExtGState;
  return merged;
}

// Gap lengths sit at the odd positions, and one nonzero gap is enough. [4 0] has none. [3] stands
// for 3 on, 3 off: its span is 2 and position 1 wraps to element 0, so it has gaps. A nonzero
// phase returns 1 before the array is looked at.
int ipDashArrayHasGaps(const IPArray* dash, float phase) {
  if (phase != 0) return 1;
  int32_t n = dash ? ipArrayGetCount(const_cast<IPArray*>(dash)) : 0;
  // An odd-length array repeats: its elements take both positions.
  int32_t span = n % 2 ? 2 * n : n;
  for (int32_t i = 1; i < span; i += 2) {
    const IPObj* e = ipArrayGet(const_cast<IPArray*>(dash), i % n);
    // A missing or non-numeric element counts as length 0, that is, as no gap.
    float v = !e ? 0 : e->type == IP_INT ? static_cast<float>(e->u.i) : e->type == IP_REAL ? e->u.r : 0;
    if (v != 0) return 1;
  }
  return 0;
}

namespace {

// Whether merging the stack's entries 0..index in order gives exactly the merged entries,
// for the smallest such index; -1 when no prefix does. Every key of a stack entry is in the
// merged dictionary (both travel together through q and Q), so a prefix matches when each
// merged key's last value in the prefix equals the merged value.
int matchingPrefix(const IPGState& gs, const IPDict* merged) {
  std::vector<const IPDictEntry*> keys;
  for (IPDictEntry* e = ipDictFirstEntry(merged); e; e = ipDictNextEntry(e)) keys.push_back(e);
  // current[k] is the value key k has after the entries handled so far. It carries over from one
  // index to the next, so testing a longer prefix costs one more dictionary, not a new merge.
  std::vector<const IPObj*> current(keys.size(), nullptr);
  // Example: the stack holds {ca 0.5} and {ca 1}, and the merged result is ca 0.5 again. Index 0
  // already matches, so 0 is returned. With an empty stack the loop does not run and the result is
  // -1, even for a merged dictionary without keys.
  for (int32_t index = 0; index <= gs.extGTop; index++) {
    const IPDict* d = gs.extGStack[index];
    bool all = true;
    for (size_t k = 0; k < keys.size(); k++) {
      IPDictEntry* e = d ? ipDictFindEntry(d, ipNameFromStr(keys[k]->key)) : nullptr;
      if (e) current[k] = &e->value;
      // A mismatch must not end the inner loop: the remaining keys still have to record their
      // values from this dictionary for the next index.
      if (!current[k] || !ipObjEqual(current[k], &keys[k]->value)) all = false;
    }
    if (all) return index;
  }
  return -1;
}

}  // namespace

// The gs operator. It keeps two views of the selected dictionaries in step: one merged dictionary
// with the effective values, and a stack of the source dictionaries that objects take over through
// ipVisSetExtGStateStack.
int ipfSetExtGState(IPParseContext* ctx) {
  IPObj v;
  if (int rc = ipPopInto(ctx, &v)) return rc;
  if (v.type != IP_NAME) {
    IP_ERR(KVO_ERR_SYNTAX, "Extended GState should be a name");
    return KVO_ERR_SYNTAX;
  }
  IPPage* page = ipContentPage(ctx);
  if (!page) return 0;
  IPObj* found = ipPageFindResource(page, "ExtGState", ipNameGetStr(v.u.name), nullptr);
  if (!found || found->type != IP_DICT) {
    // An unknown resource, or one that is not a dictionary, is ignored: the state stays as it was
    // and the content goes on without an error.
    kvoClearError();
    return 0;
  }
  IPGState& gs = page->gstate;
  IPDict* dict = found->u.dict;
  // A soft mask is bound to the CTM in force when gs selects it (selected again, to the new one).
  if (IPDictEntry* mask = ipDictFindEntry(dict, ipNameFromStr("SMask"))) {
    // A name such as None switches the mask off; a value of another type counts as a mask.
    gs.smaskSet = mask->value.type == IP_NAME ? 0 : 1;
    gs.smaskCTM = gs.ctm;
  }
  // Selecting the current dictionary again changes no entry, so the merge is skipped. This test
  // has to follow the soft mask step, because the CTM may have changed since the last gs.
  if (gs.extGState == dict) return 0;
  gs.extGState = dict;
  // A new merged dictionary each time: the saved states keep theirs.
  IPDict* merged = ipDictCreateInPool(page->doc, page->objectArena);
  if (!merged) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  if (gs.mergedExtGState && ipDictCopyEntries(merged, gs.mergedExtGState)) return kvoErrorCode();
  // Copied after the old merged entries so that the new values win, while keys this dictionary
  // does not mention keep their earlier values.
  if (ipDictCopyEntries(merged, dict)) return kvoErrorCode();
  gs.mergedExtGState = merged;
  gs.extGPending = 1;
  int prefix = matchingPrefix(gs, merged);
  if (prefix >= 0) {
    // The entries above the prefix add nothing to the result and are cut off. Content that
    // switches back and forth between a few states therefore does not keep growing the stack.
    gs.extGTop = prefix;
    return 0;
  }
  // No prefix gives the merged values, so the dictionary goes on top, where its entries override
  // those below.
  if (gs.extGTop + 1 < IP_GSTATE_EXTG_STACK) gs.extGStack[++gs.extGTop] = dict;
  return 0;
}

// Null never passes the sharing test in ipVisSetExtGStateStack, so the next object with a nonempty
// stack gets a fresh copy.
void ipPageResetExtGStateShare(IPPage* page) {
  if (!page) return;
  page->extGShared = nullptr;
  page->extGSharedTop = -1;
}

// Gives the object the ExtGState stack in force, along with the rendering intent and the soft mask
// matrix. Consecutive objects drawn with an unchanged stack point to one array, so that array must
// not be edited through one of them.
int ipVisSetExtGStateStack(IPPage* page, IPVis* vis) {
  if (!page || !vis) return 0;
  const IPGState& gs = page->gstate;
  vis->intent = gs.intent;
  vis->smaskCTM = nullptr;
  if (gs.extGTop < 0) {
    vis->extGStates = nullptr;
    vis->extGTop = -1;
    return 0;
  }
  if (gs.smaskSet) {
    // The matrix is a separate allocation for each object, even when the stack array is shared.
    auto* m = static_cast<IPMatrix*>(kvoChainAlloc(page->objectArena, sizeof(IPMatrix)));
    if (!m) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    *m = gs.smaskCTM;
    vis->smaskCTM = m;
  }
  bool same = page->extGShared && page->extGSharedTop == gs.extGTop;
  // Compares dictionary pointers, not contents: two equal dictionaries at different addresses lead
  // to a new copy.
  for (int32_t i = 0; same && i <= gs.extGTop; i++) same = page->extGShared[i] == gs.extGStack[i];
  if (!same) {
    // Must come before the memcpy, which would otherwise read past the fixed array in the graphics
    // state.
    if (gs.extGTop + 1 > IP_GSTATE_EXTG_STACK) {
      vis->extGStates = nullptr;
      vis->extGTop = -1;
      IP_ERR(KVO_ERR_RANGE, "ExtGStack Overflow");
      return KVO_ERR_RANGE;
    }
    size_t size = sizeof(IPDict*) * static_cast<size_t>(gs.extGTop + 1);
    IPDict** copy = static_cast<IPDict**>(kvoChainAlloc(page->objectArena, size));
    if (!copy) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    memcpy(copy, gs.extGStack, size);
    // Objects that took the previous array keep it; only later ones see this copy.
    page->extGShared = copy;
    page->extGSharedTop = gs.extGTop;
  }
  vis->extGStates = page->extGShared;
  vis->extGTop = static_cast<int16_t>(gs.extGTop);
  return 0;
}

// Copies pointers only, so both objects then use the same stack array and mask matrix, which must
// outlive both. The computed opacity and blend mode are not carried over.
void ipVisCopyGStateRefs(const IPVis* from, IPVis* to) {
  if (!from || !to) return;
  to->intent = from->intent;
  to->extGStates = from->extGStates;
  to->extGTop = from->extGTop;
  to->smaskCTM = from->smaskCTM;
}

// Spells out the PDF initial values, so that an object using this dictionary depends on no earlier
// ExtGState.
IPDict* ipDocCreateDefaultExtGState(IPDoc* doc) {
  if (!doc) return nullptr;
  IPDict* d = ipDocNewDictObj(doc);
  if (!d) return nullptr;
  IPObj v;
  ipDictPut(d, ipNameFromStr("AIS"), ipObjSetBool(0, &v));
  ipDictPut(d, ipNameFromStr("BM"), ipObjSetName("Normal", &v));
  ipDictPut(d, ipNameFromStr("CA"), ipObjSetReal(1.0f, &v));
  ipDictPut(d, ipNameFromStr("OP"), ipObjSetBool(0, &v));
  ipDictPut(d, ipNameFromStr("OPM"), ipObjSetInt(0, &v));
  ipDictPut(d, ipNameFromStr("SA"), ipObjSetBool(1, &v));
  ipDictPut(d, ipNameFromStr("SMask"), ipObjSetName("None", &v));
  ipDictPut(d, ipNameFromStr("Type"), ipObjSetName("ExtGState", &v));
  ipDictPut(d, ipNameFromStr("ca"), ipObjSetReal(1.0f, &v));
  ipDictPut(d, ipNameFromStr("op"), ipObjSetBool(0, &v));
  // The results of the puts are not tested one by one; this single check turns a recorded memory
  // error into a null result.
  if (kvoErrorCode() == KVO_ERR_MEMORY) return nullptr;
  return d;
}

// Created on first use and kept in the document, so later calls return the same dictionary. After
// a failure the field stays null and the next call tries again.
IPDict* ipDocGetDefaultExtGState(IPDoc* doc) {
  if (!doc) return nullptr;
  if (!doc->defaultExtGState) doc->defaultExtGState = ipDocCreateDefaultExtGState(doc);
  return doc->defaultExtGState;
}

// The object gets a one-entry stack (top 0) in the document's arena. The array is new for each
// call, the dictionary in it is shared. The object's intent and mask matrix are left alone.
int ipVisSetDefaultExtGState(IPDoc* doc, IPVis* vis) {
  if (!doc || !vis) return 0;
  IPDict* d = ipDocGetDefaultExtGState(doc);
  if (!d) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  IPDict** stack = static_cast<IPDict**>(kvoChainAlloc(ipDocGetArena(doc), sizeof(IPDict*)));
  if (!stack) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  stack[0] = d;
  vis->extGStates = stack;
  vis->extGTop = 0;
  return 0;
}

IPDict* ipDocNewTransparencyExtGState(IPPage* page, uint8_t blend, float opacity) {
  IPDoc* doc = page ? page->doc : nullptr;
  if (!doc) return nullptr;
  IPDict* d = ipDocNewDictObj(doc);
  if (!d) return nullptr;
  IPObj v;
  // The || chain runs strictly left to right, which is what lets all puts share the one variable
  // v. The first failing put ends the chain, and the partly filled dictionary is not returned.
  // Opacity is written as both CA and ca so that strokes and fills get the same value.
  if (ipDictPut(d, ipNameFromStr("AIS"), ipObjSetBool(1, &v)) || ipDictPut(d, ipNameFromStr("SA"), ipObjSetBool(1, &v)) ||
      ipDictPut(d, ipNameFromStr("OP"), ipObjSetBool(0, &v)) || ipDictPut(d, ipNameFromStr("op"), ipObjSetBool(0, &v)) ||
      ipDictPut(d, ipNameFromStr("OPM"), ipObjSetInt(1, &v)) ||
      ipDictPut(d, ipNameFromStr("SMask"), ipObjSetName("None", &v)) ||
      ipDictPut(d, ipNameFromStr("Type"), ipObjSetName("ExtGState", &v)) ||
      ipDictPut(d, ipNameFromStr("CA"), ipObjSetReal(opacity, &v)) ||
      ipDictPut(d, ipNameFromStr("ca"), ipObjSetReal(opacity, &v)) ||
      ipDictPut(d, ipNameFromStr("BM"), ipObjSetName(ipBlendModeName(blend), &v)))
    return nullptr;
  return d;
}

// ---- transparency ----

namespace {

// Pairs a PDF blend mode name with its internal code. Several names may share one code.
struct BlendName {
  const char* name;
  uint8_t code;
};
// The order matters: ipBlendModeName takes the first entry that fits a code. Since codes are
// shared, reading and writing do not always give back the same name: Compatible reads as 0, which
// is written as Normal.
const BlendName kBlendRead[] = {
    {"Normal", 0}, {"Compatible", 0}, {"Multiply", 1}, {"ColorBurn", 1}, {"Darken", 2},  {"Screen", 3},
    {"Lighten", 4}, {"Overlay", 5},   {"SoftLight", 6}, {"HardLight", 7}, {"ColorDodge", 8}, {"Color", 11},
    {"Hue", 12},   {"Saturation", 13}, {"Luminosity", 14},
};

// A number entry of the dictionary: 1 with *out set, else 0.
int numberEntry(const IPDict* d, const char* key, float* out) {
  IPDictEntry* e = d ? ipDictFindEntry(d, ipNameFromStr(key)) : nullptr;
  if (!e) return 0;
  if (e->value.type == IP_REAL) *out = e->value.u.r;
  else if (e->value.type == IP_INT) *out = static_cast<float>(e->value.u.i);
  else return 0;
  return 1;
}

// Whatever is not a path goes to the text test, images and groups included;
// ipVisComputeTransparency therefore adds its own conditions for those types.
bool isFilled(const IPVis* v) {
  if (v->type == IP_VIS_PATH) return ipPathIsFilled(v);
  return ipTextIsFilled(v);
}
bool isStroked(const IPVis* v) {
  if (v->type == IP_VIS_PATH) return ipPathIsStroked(v, 0);
  return ipTextIsStroked(v);
}
bool isClipGroup(const IPVis* v) { return v->type == IP_VIS_GROUP && v->groupKind == IP_GROUP_CLIP; }
bool isFormGroup(const IPVis* v) { return v->type == IP_VIS_GROUP && v->groupKind == IP_GROUP_FORM; }

// Removes the fill of a path or text (the stroke stays).
void removeFill(IPVis* v) {
  if (v->type == IP_VIS_PATH) {
    v->paint = ipPathIsStroked(v, 0) ? IP_PATH_STROKE : IP_PATH_NO_PAINT;
  } else if (v->type == IP_VIS_TEXT) {
    // Render mode 1 strokes the glyphs, 3 paints nothing.
    ipTextSetRenderMode(v, ipTextIsStroked(v) ? 1 : 3);
  }
  v->fill.inUse = IP_COLOUR_NOT_USED;
}

void removeStroke(IPVis* v) {
  if (v->type == IP_VIS_PATH) {
    // Each case drops the stroke but keeps the fill rule and any clipping: an even-odd fill with
    // stroke becomes an even-odd fill.
    switch (v->paint) {
      case IP_PATH_FILL_STROKE: v->paint = IP_PATH_FILL; break;
      case IP_PATH_EOFILL_STROKE: v->paint = IP_PATH_EOFILL; break;
      case IP_PATH_STROKE: v->paint = IP_PATH_NO_PAINT; break;
      case IP_PATH_CLIP_FILL_STROKE: v->paint = IP_PATH_CLIP_FILL; break;
      case IP_PATH_CLIP_EOFILL_STROKE: v->paint = IP_PATH_CLIP_EOFILL; break;
      default:
        if (!ipPathIsFilled(v)) v->paint = IP_PATH_NO_PAINT;
    }
  } else if (v->type == IP_VIS_TEXT) {
    // The mode is read before it is changed, because 6 (fill, stroke and clip) has to become 4
    // (fill and clip) for the text to go on clipping.
    int mode = ipTextGetRenderMode(v);
    if (ipTextIsStroked(v)) ipTextSetRenderMode(v, mode == 6 ? 4 : 0);
    else if (!ipTextIsFilled(v)) ipTextSetRenderMode(v, 3);
  }
  v->stroke.inUse = IP_COLOUR_NOT_USED;
}

// Walk of the list operations: a lone form group alone, else every selectable object that is
// not a pure clip path, entering groups other than forms and shadings.
template <typename Fn>
void walkOpacity(IPVis* first, Fn fn) {
  if (!first) return;
  // A form alone in its list is passed on without the selectable test. The recursion applies this
  // to child lists too.
  if (isFormGroup(first) && !first->next) {
    fn(first);
    return;
  }
  for (IPVis* v = first; v; v = v->next) {
    // These groups are only entered; the callback gets their contents, not the group. A form or
    // shading among siblings goes on to the tests below and is handled as one object, with its
    // children untouched.
    if (v->type == IP_VIS_GROUP && v->groupKind != IP_GROUP_FORM && v->groupKind != IP_GROUP_SHADE) {
      walkOpacity(v->child, fn);
      continue;
    }
    if (!ipVisIsSelectable(v)) continue;
    if (v->type == IP_VIS_PATH && (v->paint == IP_PATH_CLIP || v->paint == IP_PATH_EOCLIP)) continue;
    fn(v);
  }
}

}  // namespace

// A null name or one not in the table gives IP_BLEND_NORMAL, so an unknown mode is no error.
uint8_t ipBlendModeFromName(const char* name) {
  if (!name) return IP_BLEND_NORMAL;
  for (const BlendName& b : kBlendRead)
    if (strcmp(b.name, name) == 0) return b.code;
  return IP_BLEND_NORMAL;
}

// Code 0 and codes without an entry give Normal. ColorBurn is skipped, so code 1 is written as
// Multiply.
const char* ipBlendModeName(uint8_t code) {
  for (const BlendName& b : kBlendRead)
    if (b.code == code && code != 0 && strcmp(b.name, "ColorBurn") != 0) return b.name;
  return "Normal";
}

// Sets the object's opacity, and its blend mode where one is given, from its ExtGState stack. It
// is more than a query: a fill or stroke with opacity 0 is removed from the object. The opacity is
// 1 when no entry applies.
float ipVisComputeTransparency(IPVis* vis) {
  if (!vis) return 1.0f;
  // A fixed opacity is returned untouched, and the blend mode is not recomputed either.
  if (vis->opacityFixed == 1) return vis->opacity;
  float result = 1.0f;
  bool blendSet = false;
  if (vis->extGStates && vis->extGTop >= 0) {
    bool image = vis->type == IP_VIS_IMAGE || vis->type == IP_VIS_INLINE_IMAGE;
    // Images and form groups have no fill of their own here, yet they are painted with the
    // nonstroking opacity ca.
    bool readFill = (isFilled(vis) && !isClipGroup(vis)) || image || isFormGroup(vis);
    bool readStroke = isStroked(vis) && !isClipGroup(vis);
    // Runs from the newest entry down and stops at the first one with a usable opacity. With {ca
    // 0.5} at the bottom and {BM Multiply} on top, the top entry sets the blend mode and the
    // bottom one then gives opacity 0.5.
    for (int i = vis->extGTop; i >= 0; i--) {
      const IPDict* d = vis->extGStates[i];
      if (!d) continue;
      float ca = -1, CA = -1;
      bool found = false;
      if (readFill && numberEntry(d, "ca", &ca)) {
        found = true;
        if (ca == 0) {
          removeFill(vis);
          ca = 1.0f;
        }
      }
      if (readStroke && numberEntry(d, "CA", &CA)) {
        found = true;
        if (CA == 0) {
          removeStroke(vis);
          CA = 1.0f;
        }
      }
      // -1 marks a value that was not read. One value alone is taken as it is; of two the larger
      // wins, so ca 0.3 with CA 0.6 gives 0.6.
      if (found) result = CA < 0 ? ca : (ca < 0 ? CA : (ca > CA ? ca : CA));
      if (!blendSet) {
        IPDictEntry* bm = ipDictFindEntry(d, ipNameFromStr("BM"));
        if (bm && bm->value.type == IP_NAME) {
          vis->blendMode = ipBlendModeFromName(ipNameGetStr(bm->value.u.name));
          blendSet = true;
        } else if (bm && bm->value.type == IP_ARRAY) {
          // An array of names (an older form): its first name.
          IPObj* first = ipArrayGet(bm->value.u.array, 0);
          if (first && first->type == IP_NAME) {
            vis->blendMode = ipBlendModeFromName(ipNameGetStr(first->u.name));
            blendSet = true;
          }
        }
      }
      if (found) break;
    }
  }
  vis->opacity = result;
  // Errors the lookups may have recorded are dropped, since the function reports only an opacity.
  kvoClearError();
  return result;
}

// Each object is computed from its own stack. A group's opacity is not multiplied into its
// children.
void ipVisListComputeTransparency(IPVis* first) {
  for (IPVis* v = first; v; v = v->next) {
    ipVisComputeTransparency(v);
    if (v->type == IP_VIS_GROUP) ipVisListComputeTransparency(v->child);
  }
}

void ipPageComputeTransparency(IPPage* page) {
  if (page) ipVisListComputeTransparency(page->first);
}

uint8_t ipVisGetBlendMode(const IPVis* vis) { return vis ? vis->blendMode : 0; }

// Multiplies the opacity already stored, so repeated calls add up: 0.8 scaled by 0.5 twice ends at
// 0.2. With flag 1 the result survives a later ipVisComputeTransparency; with another value that
// call computes it afresh from the stack.
void ipVisListScaleOpacity(IPVis* first, int flag, float factor) {
  walkOpacity(first, [&](IPVis* v) {
    v->opacityFixed = static_cast<uint8_t>(flag);
    v->opacity *= factor;
  });
}

// Removes the entries from the dictionaries themselves, not from a copy, so other objects whose
// stacks hold the same dictionaries lose them too. The stored opacity stays until it is computed
// again.
void ipVisRemoveOpacity(IPVis* vis) {
  if (!vis || !vis->extGStates) return;
  IPName* ca = ipNameFromStr("ca");
  IPName* CA = ipNameFromStr("CA");
  for (int i = vis->extGTop; i >= 0; i--) {
    IPDict* d = vis->extGStates[i];
    if (!d) continue;
    ipDictRemove(d, CA);
    ipDictRemove(d, ca);
  }
}

void ipVisListRemoveOpacity(IPVis* first) { walkOpacity(first, [](IPVis* v) { ipVisRemoveOpacity(v); }); }

int ipVisGetOverprintMode(const IPVis* vis) {
  if (!vis || !vis->extGStates || vis->extGTop < 0 || !vis->extGStates[vis->extGTop]) return 0;
  for (int i = vis->extGTop; i >= 0; i--) {
    float v = 0;
    // The topmost number decides, even when it is 0; lower entries are then not consulted.
    if (numberEntry(vis->extGStates[i], "OPM", &v)) return static_cast<int>(v);
  }
  return 0;
}

// Looks for mode 1 exactly, testing a group's own stack before its children, and stops at the
// first hit.
int ipVisListUsesOverprintMode(const IPVis* first) {
  for (const IPVis* v = first; v; v = v->next) {
    if (ipVisGetOverprintMode(v) == 1) return 1;
    if (v->type == IP_VIS_GROUP && ipVisListUsesOverprintMode(v->child)) return 1;
  }
  return 0;
}

int ipVisHasAlphaMask(const IPVis* vis) {
  if (!vis || !vis->extGStates) return 0;
  for (int i = vis->extGTop; i >= 0; i--) {
    const IPDict* d = vis->extGStates[i];
    if (!d) continue;
    IPDictEntry* ais = ipDictFindEntry(d, ipNameFromStr("AIS"));
    // A boolean AIS settles the question, true or false, before SMask is looked at. A dictionary
    // from ipDocNewTransparencyExtGState thus gives 1, the default ExtGState gives 0.
    if (ais && ais->value.type == IP_BOOL) return ais->value.u.i != 0;
    IPDictEntry* mask = ipDictFindEntry(d, ipNameFromStr("SMask"));
    if (mask) {
      // The mask may be stored directly or as a reference, which is resolved through the document
      // owning the ExtGState. A name such as None yields no dictionary.
      IPDict* m = mask->value.type == IP_DICT ? mask->value.u.dict
                                              : (mask->value.type == IP_REF ? ipObjGetDictResolved(d->doc, &mask->value)
                                                                            : nullptr);
      IPDictEntry* s = m ? ipDictFindEntry(m, ipNameFromStr("S")) : nullptr;
      if (s && s->value.type == IP_NAME && strcmp(ipNameGetStr(s->value.u.name), "Alpha") == 0) return 1;
    }
  }
  kvoClearError();
  return 0;
}

int ipVisListUsesAlphaShape(const IPVis* first) {
  for (const IPVis* v = first; v; v = v->next) {
    if (ipVisHasAlphaMask(v)) return 1;
    if (v->type == IP_VIS_GROUP && ipVisListUsesAlphaShape(v->child)) return 1;
  }
  return 0;
}

// ---- arrays ----

int ipRectFromArrayObj(KVORect* rect, const IPObj* value) {
  // The type has to be checked before u.array is read, because the value is a union.
  if (!value || value->type != IP_ARRAY) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Array required for ipRectFromArrayObj");
    return KVO_ERR_TYPE_CHECK;
  }
  return ipRectFromArray(rect, value->u.array);
}

int ipQuadFromArray(KVOQuad* quad, const IPArray* array) {
  if (!quad) return 0;
  if (ipArrayGetCount(array) != 8) {
    IP_ERR(KVO_ERR_SYNTAX, "Cannot convert array to quad");
    return KVO_ERR_SYNTAX;
  }
  float n[8];
  int rc = 0;
  // All eight elements are converted before the quad is written, so a bad element leaves the
  // caller's quad unchanged.
  for (int32_t i = 0; i < 8; i++) rc |= ipObjToReal(&n[i], ipArrayGet(array, i));
  if (rc) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_TYPE_CHECK;
  // Array order: top-left, bottom-left, top-right, bottom-right.
  const int slot[4] = {1, 0, 2, 3};
  // The first two points trade places: [0 10 0 0 5 10 5 0] gives p[1] = (0, 10), p[0] = (0, 0),
  // p[2] = (5, 10) and p[3] = (5, 0).
  for (int i = 0; i < 4; i++) quad->p[slot[i]] = KVOPoint{n[2 * i], n[2 * i + 1]};
  return 0;
}

int ipQuadToArray(const KVOQuad* quad, IPArray* array) {
  if (!quad || !array) return 0;
  // The elements are overwritten, not appended, so the caller must pass an array that already
  // holds eight.
  if (ipArrayGetCount(array) != 8) {
    IP_ERR(KVO_ERR_SYNTAX, "Cannot convert quad to array");
    return KVO_ERR_SYNTAX;
  }
  // The same table as in ipQuadFromArray. Swapping two slots is its own inverse, so a quad written
  // here reads back with its points in place; a change to one table must be made in both.
  const int slot[4] = {1, 0, 2, 3};
  for (int i = 0; i < 4; i++) {
    IPObj v;
    if (int rc = ipArrayPut(array, 2 * i, ipObjSetReal(quad->p[slot[i]].x, &v))) return rc;
    if (int rc = ipArrayPut(array, 2 * i + 1, ipObjSetReal(quad->p[slot[i]].y, &v))) return rc;
  }
  return 0;
}
