// Do: form XObjects run nested inside the page parse under a form group that remembers the
// form's stream, its resource name and the CTM at the Do; image XObjects become image
// objects. Forms nest at most 50 deep.
#include "ipd/ipform.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "global/file.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/ipcompress.h"
#include "ipd/ipcontent.h"
#include "ipd/ipgstate.h"
#include "ipd/ipcontentwriter.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipgstate.h"
#include "ipd/ipimageload.h"
#include "ipd/ipmarked.h"
#include "ipd/ipnametree.h"
#include "ipd/ipopsupport.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ippath.h"
#include "ipd/ippathops.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"

namespace {

// Whether a form group holds anything but its BBox clip.
bool drawsSomething(const IPVis* group);

// Where the page's object arena stood before a form ran, with the parse state that must be
// the same after it for the form's memory to be given back: nothing made during the form may
// be reachable once it is gone.
struct FormMark {
  uint8_t* at;  // the arena's free position; null: nothing is given back
  // Compared by identity after the form has run: a different head means something was registered
  // on the arena in between, and then nothing is given back.
  KVOClearPtr* clearPtrs;
  // This pointer and its top are put back instead of compared, so a change made during the form
  // does not stop the release.
  IPDict** extGShared;
  int32_t extGSharedTop;
  // Depths of the parse's stacks. A difference after the form means it left an entry open or took
  // one off, and the release is skipped.
  int32_t opsTop, dictTop, tagTop, groupTop, markTop;
  // A changed owner does not stop the release either; it makes formGiveBack drop the page's layer
  // cache first.
  IPDict* ocOwner;
  IPVis* shadeClip;
};

FormMark formMark(IPParseContext* ctx, IPPage* page);
void formGiveBack(IPParseContext* ctx, IPPage* page, const FormMark& mark, IPVis* group);

}  // namespace

// Expects the form's Matrix to be joined to the page's CTM already and the form's group to be
// open. The clip group it returns is left open, so that the content run next lands inside it;
// ipFormRun closes it together with the groups the form forgot. Null means the form runs without a
// BBox clip, which is no error for the caller.
IPVis* ipFormAddBBoxClip(IPPage* page, IPDict* form) {
  if (!page || !form) return nullptr;
  IPObj* bv = ipdm::probe(form, "BBox");
  KVORect box;
  if (!bv || bv->type != IP_ARRAY || ipRectFromArray(&box, bv->u.array) != 0) {
    kvoClearError();
    return nullptr;
  }
  // Each corner is transformed on its own because the CTM may rotate or skew the box. A 10 by 10
  // box turned by 45 degrees becomes a diamond about 14.1 wide, and clipping to the rectangle
  // around it would let through twice the area.
  const IPMatrix& m = page->gstate.ctm;
  const float corners[4][2] = {{box.left, box.top}, {box.right, box.top}, {box.right, box.bottom}, {box.left, box.bottom}};
  KVOPoint pts[4];
  for (int i = 0; i < 4; i++) ipMatrixTransformPoint(&pts[i].x, &pts[i].y, corners[i][0], &m, corners[i][1]);
  for (const KVOPoint& p : pts)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return nullptr;
  // A path under construction at the Do is left alone.
  IPCurrentPath* cp = ipPageCurrentPath(page);
  // The clip is built in the page's current path, which is cleared at the end; segments or a clip
  // still waiting there would be lost.
  if (!cp || cp->first || cp->pendingClip) return nullptr;
  IPVis* group = ipGroupOpen(page, IP_GROUP_CLIP, nullptr);
  if (!group) {
    kvoClearError();
    return nullptr;
  }
  IPVis* path = nullptr;
  // If the clip path cannot be made, the group is discarded, so the form's objects do not end up
  // in a clip group without its clip.
  if (buildPolyPath(page, pts, 4, 1) != 0 || ipPathPaint(page, 0, IP_PATH_EOCLIP, &path) != 0 || !path) {
    ipGroupDiscard(page, group);
    kvoClearError();
    group = nullptr;
  }
  ipPageClearPath(page);
  return group;
}

// Feeds the form's content to the page's own parser, nested inside the parse that met the Do, and
// comes back when that content is used up or fails.
int ipFormRunStream(IPPage* page, IPStream* stream) {
  if (!page || !stream) return 0;
  if (ipStreamReset(stream) != 0) {
    kvoClearError();  // an unreadable form draws nothing
    return 0;
  }
  // The pending change id is put back after the run, so a value set by the form's content does not
  // carry over to the objects behind the Do.
  IPMarkedPending* pending = ipMarkedPending(page->parser);
  uint16_t changeId = pending ? pending->changeId : 0;
  int rc = ipInterpretFeed(page->parser, stream, 1);
  if (pending) pending->changeId = changeId;
  // Reached after a failed run too, since the result is handed on only afterwards.
  ipStreamCloseFeeds(stream);
  return rc;
}

// Puts the form's Matrix in front of the matrix of each shading path found, or takes it off again
// with undo. The effect adds up: two calls without undo apply the Matrix twice, so each call needs
// its counterpart.
int ipFormApplyMatrixToShadings(IPVis* group, int undo) {
  IPFormRecord* rec = ipFormGetRecord(group);
  if (!rec || !rec->stream || !rec->stream->dict) return 0;
  IPObj* mv = ipdm::probeRaw(rec->stream->dict, "Matrix");
  if (!mv || mv->type != IP_ARRAY) return 0;
  IPMatrix m;
  if (int rc = ipArrayGetMatrix(&m, mv->u.array)) return rc;
  if (undo) {
    IPMatrix inverse;
    // An error from the inversion returns before the first path is touched, so the shadings are
    // not left half converted.
    if (int rc = calcInverseMatrix(&inverse, &m)) return rc;
    m = inverse;
  }
  // Shade groups among the children and inside their clip groups.
  auto apply = [&](IPVis* shade) {
    for (IPVis* p = shade->child; p; p = p->next)
      if (p->type == IP_VIS_PATH && p->paint == IP_PATH_SHADE) {
        IPMatrix joined;
        ipMatrixConcat(&joined, &m, &p->u.path.matrix);
        p->u.path.matrix = joined;
      }
  };
  for (IPVis* c = group->child; c; c = c->next) {
    if (c->type != IP_VIS_GROUP) continue;
    if (c->groupKind == IP_GROUP_SHADE) apply(c);
    else if (c->groupKind == IP_GROUP_CLIP)
      for (IPVis* k = c->child; k; k = k->next)
        if (k->type == IP_VIS_GROUP && k->groupKind == IP_GROUP_SHADE) apply(k);
  }
  return 0;
}

namespace {

// Whether a form group holds anything but its BBox clip.
bool drawsSomething(const IPVis* group) {
  // The BBox clip is a lone clip group whose first child is the clip path. With that path alone
  // inside, the answer is false; with the path and one image it is true, as it is when the form
  // has a second child beside the clip group.
  const IPVis* c = group->child;
  if (!c) return false;
  if (c->next || c->type != IP_VIS_GROUP || c->groupKind != IP_GROUP_CLIP) return true;
  const IPVis* clip = c->child;
  return clip && (clip->next || !clip->clip);
}

// Read for the pictures alone, a page of hundreds of small forms that draw only paths would
// keep every form's group, BBox clip and record (some 5 KiB a form) until the page goes.
FormMark formMark(IPParseContext* ctx, IPPage* page) {
  // Starts zeroed, so a page that is not read for its pictures alone gets a null position and
  // formGiveBack does nothing.
  FormMark m{};
  // The current path is made once in the arena: made before the mark, it outlives the form.
  if (!page->picturesOnly || !page->objectArena || !ipPageCurrentPath(page)) return m;
  // Asking for zero bytes yields the arena's free position without taking space; it is the address
  // released to later.
  m.at = static_cast<uint8_t*>(kvoChainAllocr(page->objectArena, 0));
  m.clearPtrs = page->objectArena->clearPtrs;
  m.extGShared = page->extGShared;
  m.extGSharedTop = page->extGSharedTop;
  m.opsTop = ctx->opsTop;
  m.dictTop = ctx->dictTop;
  m.tagTop = ctx->tagTop;
  m.groupTop = ctx->groupTop;
  m.markTop = page->markTop;
  m.ocOwner = ctx->ocOwner;
  m.shadeClip = ipPageCurrentPath(page)->shadeClip;
  return m;
}

// The arena from the mark on is given back when the form's group was taken out and the parse
// holds nothing made during the form: no operand, dictionary, tag, layer or marked-content
// entry left open, no path under construction, no pointer registered for clearing, the same
// shading clip. The pointers into the arena the page keeps across objects are put back.
void formGiveBack(IPParseContext* ctx, IPPage* page, const FormMark& m, IPVis* group) {
  if (!m.at) return;
  auto* path = static_cast<IPCurrentPath*>(page->path);
  if (page->objectArena->clearPtrs != m.clearPtrs || ctx->opsTop != m.opsTop || ctx->dictTop != m.dictTop ||
      ctx->tagTop != m.tagTop || ctx->groupTop != m.groupTop || page->markTop != m.markTop || !path ||
      path->first || path->shadeClip != m.shadeClip)
    return;
  // The enclosing group may still remember the unlinked form group as its tail, and that pointer
  // must go before the memory does.
  if (page->groupTop >= 0 && page->groupStack[page->groupTop].tail == group) page->groupStack[page->groupTop].tail = nullptr;
  page->extGShared = m.extGShared;
  page->extGSharedTop = m.extGSharedTop;
  // The cache was used for another dictionary during the form and may refer to things made then,
  // so it is cleared ahead of the release.
  if (ctx->ocOwner != m.ocOwner) ipPageClearOCCache(page);
  kvoChainRelease(page->objectArena, m.at);
}

// The state the form's content starts with; the line width back in the units of the form's
// parent (the state keeps it in page units).
void recordInherited(const IPGState& gs, const IPMatrix& ctm, IPFormInherited* out) {
  // Must be called before the form's content runs, because operators in it change the state. The
  // CTM passed in is the one at the Do, without the form's Matrix, since the width is wanted in
  // the parent's units.
  out->recorded = 1;
  out->fill = gs.fill;
  out->stroke = gs.stroke;
  float sx = 0, sy = 0;
  ipMatrixGetScale(&ctm, &sx, &sy);
  float scale = sx < sy ? sx : sy;
  // A width of 6 in page units under a CTM that scales by 2 and 3 is recorded as 6 / 2 = 3. A
  // scale that is zero or not finite cannot be divided by, so the page width is kept as it is.
  out->lineWidth = scale > 0 && std::isfinite(scale) ? gs.lineWidth / scale : gs.lineWidth;
  out->lineJoin = gs.lineJoin;
  out->lineCap = gs.lineCap;
  out->renderMode = gs.renderMode;
  out->miterLimit = gs.miterLimit;
  out->dash = gs.dash;
  out->dashPhase = gs.dashPhase;
  out->font = gs.font;
  out->fontSize = gs.fontSize;
  out->charSpacing = gs.charSpacing;
  out->wordSpacing = gs.wordSpacing;
  out->horizScaling = gs.horizScaling;
  out->leading = gs.leading;
  out->rise = gs.rise;
}

}  // namespace

// Also serves as the test for a form group: callers pass objects of other kinds, or null, and get
// null back.
IPFormRecord* ipFormGetRecord(const IPVis* group) {
  if (!group || group->type != IP_VIS_GROUP || group->groupKind != IP_GROUP_FORM) return nullptr;
  return static_cast<IPFormRecord*>(group->u.group.form);
}

// Sets up in a fixed order: Matrix, layer, saved graphics state, group, BBox clip, content; the
// end of the function undoes this in reverse. The group is handed out through out only if it stays
// on the page, so out can be null after a return of 0.
int ipFormRun(IPParseContext* ctx, IPStream* stream, IPName* name, IPVis** out) {
  if (out) *out = nullptr;
  IPPage* page = ipContentPage(ctx);
  if (!page || !stream || !stream->dict) return 0;
  // A form whose content draws itself ends here with an error instead of recursing without bound.
  // Nothing has been pushed yet, so there is nothing to undo.
  if (page->formTop + 1 >= IP_PAGE_FORM_STACK) {
    IP_ERR(KVO_ERR_STACK_OVERFLOW, "Too many nested forms");
    return KVO_ERR_STACK_OVERFLOW;
  }
  IPMatrix m;
  ipMatrixSetIdentity(&m);
  // Without a Matrix array the identity stays in force; an array that cannot be read as a matrix
  // fails the form.
  IPObj* mv = ipDictGet(stream->dict, "Matrix", IP_ARRAY);
  if (mv) {
    if (int rc = ipArrayGetMatrix(&m, mv->u.array)) return rc;
  } else {
    kvoClearError();
  }
  IPDict* layer = nullptr;
  IPDictEntry* oc = ipDictFindEntry(stream->dict, ipNameFromStr("OC"));
  // Taken before the form's own layer is pushed: it is used both to find the layer around the Do
  // and to unwind at the end.
  int32_t layerTop = ctx->groupTop;
  if (oc) {
    IPObj v = oc->value;
    IPDict* d = ipObjGetDictResolved(page->doc, &v);
    // The layer is remembered only when it was really pushed, so the end of the function takes off
    // no layer that belongs to someone else. At the limit of 100 the form is drawn without its
    // layer.
    if (d && ipPushOptionalContent(ctx, d) && ctx->groupTop + 1 < 100) {
      ipParseContextGroupPush(ctx, d);
      layer = d;
    }
    kvoClearError();
  }
  // Read before the save, so that unwinding to this depth removes that save and also those the
  // content left without a restore.
  int32_t depth = page->gstateDepth;
  if (int rc = ipfSaveGState(ctx)) return rc;
  // A form's text belongs to no stored galley or paragraph of the page.
  ctx->galleyId = 0;
  ctx->paraStyle = nullptr;
  ctx->textAttribs = nullptr;
  // The CTM at the Do is kept apart from the joined one; the record and the group's matrix need it
  // without the form's Matrix.
  IPMatrix ctm = page->gstate.ctm;
  IPMatrix joined;
  // The form's Matrix acts first, then the CTM. With a Matrix scaling by 2 and a CTM moving by
  // (10, 0), the form's point (1, 1) lands at (2 + 10, 2) = (12, 2).
  ipMatrixConcat(&joined, &m, &ctm);
  page->gstate.ctm = joined;
  // The form's objects go into its group; its BBox clips them.
  FormMark mark = formMark(ctx, page);
  // Opened after the mark was taken, so the group and its record lie in the part of the arena that
  // can be given back.
  IPVis* group = ipGroupOpen(page, IP_GROUP_FORM, nullptr);
  int rc = 0;
  if (!group) {
    rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  } else {
    IPFormRecord* rec = static_cast<IPFormRecord*>(kvoChainCalloc(page->objectArena, sizeof(IPFormRecord)));
    if (!rec) {
      rc = KVO_ERR_MEMORY;
    } else {
      rec->stream = stream;
      rec->name = name;
      rec->ctm = ctm;
      recordInherited(page->gstate, ctm, &rec->inherited);
      group->u.group.form = rec;
      group->u.group.matrix = ctm;
      ipContentStampObject(ctx, group);
      // The group is drawn under the layer in force at its Do; the form's own OC stays its own.
      group->layer = layerTop >= 0 ? ctx->groupStack[layerTop] : nullptr;
      // The form's dictionary stays on the stack while its content runs. A failing run does not
      // return early, so the pop below is reached in that case as well.
      ipPagePushForm(page, stream->dict);
      (void)ipFormAddBBoxClip(page, stream->dict);
      rc = ipFormRunStream(page, stream);
      ipPagePopForm(page);
    }
    // Groups the form left open end with it; a form that draws nothing leaves no group.
    while (page->groupTop >= 0 && page->groupStack[page->groupTop].group != group) ipGroupClose(page, nullptr);
    ipGroupClose(page, group);
    // Content drawn before an error stays on the page with its group. A kept form stays even when
    // empty, because ipFormKeepCurrent asked for it while the form ran.
    if (drawsSomething(group) || (rec && rec->kept)) {
      if (out) *out = group;
    } else {
      // The group is unlinked before its memory can be released. After an error the memory is left
      // alone and goes with the page.
      ipVisUnlink(page, group);
      if (!rc) formGiveBack(ctx, page, mark, group);
    }
  }
  while (page->gstateDepth > depth) ipfRestoreGState(ctx);
  // The top is set back instead of popped once, which also drops layers the content opened above
  // the form's own and did not close.
  if (layer) ctx->groupTop = layerTop;
  return rc;
}

// A name that is not found is skipped and the page goes on, while an operand that is no name, or
// an XObject that is no stream, stops with a type error.
int ipOpDo(IPParseContext* ctx) {
  IPObj name;
  if (int rc = ipPopInto(ctx, &name)) return rc;
  if (name.type != IP_NAME) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Do requires a name");
    return KVO_ERR_TYPE_CHECK;
  }
  IPPage* page = ipContentPage(ctx);
  if (!page) return 0;
  IPObj* v = ipPageFindResource(page, "XObject", ipNameGetStr(name.u.name), nullptr);
  if (!v) {
    kvoClearError();
    return 0;  // an unknown XObject is skipped
  }
  if (v->type != IP_STREAM) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "XObject must be a stream");
    return KVO_ERR_TYPE_CHECK;
  }
  IPStream* stream = v->u.stream;
  IPObj* subtype = ipDictGet(stream->dict, "Subtype", IP_NAME);
  if (!subtype) return kvoErrorCode();
  // A subtype other than these two, such as PS, draws nothing and counts as success.
  const char* kind = ipNameGetStr(subtype->u.name);
  if (strcmp(kind, "Form") == 0) return ipFormRun(ctx, stream, name.u.name, nullptr);
  if (strcmp(kind, "Image") == 0) return ipImageAddXObject(ctx, stream, name.u.name);
  return 0;
}

// ---- changed forms ----

namespace {

IPObj* streamKey(const IPVis* group, const char* key) {
  IPFormRecord* rec = ipFormGetRecord(group);
  return rec && rec->stream && rec->stream->dict ? ipdm::probe(rec->stream->dict, key) : nullptr;
}

// Looks at v and the siblings behind it, and goes into groups of every kind, nested forms
// included. Text counts when its attribute dictionary has an integer FID.
bool hasFieldText(const IPVis* v) {
  for (; v; v = v->next) {
    if (v->type == IP_VIS_TEXT && v->attributes.type == IP_DICT) {
      IPObj* fid = ipdm::probe(v->attributes.u.dict, "FID");
      if (fid && fid->type == IP_INT) return true;
    }
    if (v->type == IP_VIS_GROUP && hasFieldText(v->child)) return true;
  }
  return false;
}

// The union of the boxes of the drawn objects of a run (groups through their children).
void unionBoxes(const IPVis* v, KVORect* box, bool* any) {
  // The box means something only once any is true; callers start from a zero box and keep it when
  // nothing is drawn.
  for (; v; v = v->next) {
    if (v->type == IP_VIS_GROUP) {
      unionBoxes(v->child, box, any);
      continue;
    }
    if (v->type != IP_VIS_TEXT && v->type != IP_VIS_PATH && v->type != IP_VIS_IMAGE && v->type != IP_VIS_INLINE_IMAGE)
      continue;
    KVORect b = ipRectNormalised(v->bbox);
    // The first box is copied, not joined to the initial zero box: an object spanning 100 to 200
    // would otherwise give 0 to 200.
    if (!*any) *box = b;
    else ipRectAddBox(box, &b);
    *any = true;
  }
}

IPArray* realArray(IPDoc* doc, const float* values, int n) {
  IPArray* a = ipArrayCreate(doc, n);
  IPObj v;
  for (int i = 0; a && i < n; i++) ipArrayPut(a, i, ipObjSetReal(values[i], &v));
  return a;
}

// Accepts the null of a failed array creation and turns it into an error code, so callers can pass
// a new array straight in.
int putArray(IPDict* dict, const char* key, IPArray* array) {
  if (!array) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  IPObj v;
  v.type = IP_ARRAY;
  v.u.array = array;
  return ipDictPut(dict, ipNameFromStr(key), &v);
}

int putBBox(IPDoc* doc, IPDict* dict, const KVORect& box) {
  // A PDF rectangle is written left, bottom, right, top, which puts the lower left corner first.
  const float b[4] = {box.left, box.bottom, box.right, box.top};
  return putArray(dict, "BBox", realArray(doc, b, 4));
}

}  // namespace

// The object itself is not considered, even if it is a form group, so calling this again with the
// result climbs one form outward each time.
IPVis* ipVisGetEnclosingForm(const IPVis* vis) {
  for (IPVis* p = vis ? vis->parent : nullptr; p; p = p->parent)
    if (p->type == IP_VIS_GROUP && p->groupKind == IP_GROUP_FORM) return p;
  return nullptr;
}

// Marks the innermost open form. This works only while the form's content is running, as it
// searches the stack of open groups; 0 means no form is open.
int ipFormKeepCurrent(IPPage* page) {
  for (int32_t k = page ? page->groupTop : -1; k >= 0; k--)
    if (IPFormRecord* rec = ipFormGetRecord(page->groupStack[k].group)) {
      rec->kept = 1;
      return 1;
    }
  return 0;
}

int ipPageHasKeptForm(const IPPage* page) {
  for (IPVis* v = page ? page->first : nullptr; v; v = ipVisNextInOrder(v))
    if (IPFormRecord* rec = ipFormGetRecord(v))
      if (rec->kept) return 1;
  return 0;
}

int ipPageKeptFormChanged(const IPPage* page) {
  // Besides the modified mark, a hidden group or field text inside counts as a change, since
  // neither has to pass through ipFormMarkModified.
  for (IPVis* v = page ? page->first : nullptr; v; v = ipVisNextInOrder(v))
    if (IPFormRecord* rec = ipFormGetRecord(v))
      if (rec->kept && (rec->modified || v->hidden || ipFormHasFieldText(v))) return 1;
  return 0;
}

void ipFormMarkModified(IPVis* vis) {
  // While the edit flag is set, objects can be moved without marking their forms, as
  // ipFormCreateFromObjects does for its shift there and back.
  if (ipGetFormEditFlag()) return;
  // Goes on to the outermost form: a change in a nested form changes what the forms around it
  // show.
  for (IPVis* g = ipVisGetEnclosingForm(vis); g; g = ipVisGetEnclosingForm(g))
    if (IPFormRecord* rec = ipFormGetRecord(g)) rec->modified = 1;
}

void ipPageClearFormModified(IPPage* page) {
  for (IPVis* v = page ? page->first : nullptr; v; v = ipVisNextInOrder(v))
    if (IPFormRecord* rec = ipFormGetRecord(v)) rec->modified = 0;
}

IPDict* ipFormGetResources(const IPVis* group) {
  IPFormRecord* rec = ipFormGetRecord(group);
  if (!rec) return nullptr;
  // While ipFormModifyStream writes, names must go to the Resources of the stream being made. For
  // a form that had none, the old dictionary would give null here.
  if (rec->writing) return rec->writing;
  return rec->stream && rec->stream->dict ? ipdm::probeQuietDict(rec->stream->dict, "Resources") : nullptr;
}

int ipFormFlushTmpResources(const IPVis* group) { return TmpResFlush(ipFormGetResources(group)); }

int ipFormIsWidget(const IPVis* group) {
  (void)group;  // interactive-form widgets draw their appearances outside the page's forms
  return 0;
}

int ipFormHasGroup(const IPVis* group) {
  int has = streamKey(group, "Group") != nullptr;
  kvoClearError();
  return has;
}

// Multiplies the ca values of the graphics state dictionaries on the group; one without ca counts
// as 1. Values of 0.5 and 0.8 give 0.4, which is translucent, while 0.9996 differs from 1 by
// 0.0004, below the tolerance, and counts as opaque.
int ipFormIsTranslucent(const IPVis* group) {
  if (!group || !group->extGStates) return 0;
  float product = 1;
  for (int i = 0; i <= group->extGTop; i++) {
    IPObj* ca = ipdm::probe(group->extGStates[i], "ca");
    if (ca && (ca->type == IP_REAL || ca->type == IP_INT)) product *= ca->type == IP_REAL ? ca->u.r : static_cast<float>(ca->u.i);
  }
  return std::fabs(product - 1) >= 0.0005f;
}

int ipFormHasFieldText(const IPVis* group) { return group && hasFieldText(group->child) ? 1 : 0; }

// Resource searches pass over plain forms and go on to what surrounds them. A transparency group
// or an alpha makes a form not plain unless it is locked; field text does so even when locked.
int ipFormIsPlain(const IPVis* group) {
  if (!ipFormGetRecord(group)) return 0;
  if ((ipFormIsWidget(group) || ipFormHasGroup(group) || ipFormIsTranslucent(group)) && !group->locked) return 0;
  return ipFormHasFieldText(group) ? 0 : 1;
}

int ipFormAddTmpResource(IPPage* page, IPVis* vis, const IPObj* value, const char* category, IPName** name) {
  if (name) *name = nullptr;
  if (!page || !value) return 0;
  IPDict* res = nullptr;
  // Climbs past plain forms and past forms without Resources; the page's Resources are the last
  // resort.
  for (IPVis* g = ipVisGetEnclosingForm(vis); g && !res; g = ipVisGetEnclosingForm(g))
    if (!ipFormIsPlain(g)) res = ipFormGetResources(g);
  if (!res) res = page->resources;
  IPName* made = ipResDictAddTmpWithSuffix(res, page->doc, value, category, nullptr, page->index + 1);
  if (!made) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  if (name) *name = made;
  return 0;
}

namespace {

// The Resources of the nearest enclosing form of the object that is not plain, or null.
IPDict* editableFormResources(IPVis* vis, IPVis** form = nullptr) {
  // Stops at the first form that is not plain even if that form has no Resources; the callers deal
  // with the null.
  for (IPVis* g = ipVisGetEnclosingForm(vis); g; g = ipVisGetEnclosingForm(g))
    if (!ipFormIsPlain(g)) {
      if (form) *form = g;
      return ipFormGetResources(g);
    }
  return nullptr;
}

IPObj dictValue(IPDict* dict) {
  IPObj v;
  ipObjSetDict(dict, &v);
  // A dictionary with an object number is searched for by its reference, a direct one as the
  // dictionary itself.
  if (uint32_t ref = ipDictGetRef(dict)) ipObjSetRef(ref, &v);
  return v;
}

}  // namespace

const char* ipFormFindExtGStateName(IPDict* formDict, const IPObj* extGState) {
  IPDict* res = formDict ? ipdm::probeQuietDict(formDict, "Resources") : nullptr;
  return res && extGState ? ipResDictFindName(res, "ExtGState", extGState) : nullptr;
}

const char* ipFormFindResourceName(IPPage* page, IPVis* vis, IPDict* dict, const char* category) {
  if (!page || !dict || !category) return nullptr;
  IPObj v = dictValue(dict);
  // The page's Resources are used only when the form search gives none. A miss in the form's
  // Resources returns null, whereas ipFormFindResourceNameByValue goes on to the page.
  IPDict* res = editableFormResources(vis);
  if (!res) res = page->resources;
  return res ? ipResDictFindName(res, category, &v) : nullptr;
}

const char* ipFormFindResourceNameByValue(IPPage* page, IPVis* vis, const IPObj* value, const char* category) {
  if (!page || !value || !category) return nullptr;
  if (IPDict* res = editableFormResources(vis))
    if (const char* name = ipResDictFindName(res, category, value)) return name;
  return ipPageFindResourceName(page, category, value);
}

IPName* ipFormFindTmpResourceName(IPPage* page, IPVis* vis, uint32_t ref, const char* category) {
  // 0 is no object reference, so it finds nothing.
  if (!page || !ref || !category) return nullptr;
  IPObj v;
  ipObjSetRef(ref, &v);
  IPDict* res = editableFormResources(vis);
  if (res)
    if (IPName* name = ipResDictFindTmp(res, &v, category)) return name;
  return page->resources ? ipResDictFindTmp(page->resources, &v, category) : nullptr;
}

IPDict* ipFormFindXObject(IPPage* page, IPVis* vis, const IPName* name) {
  if (!page || !name) return nullptr;
  auto lookIn = [&](IPDict* res) -> IPDict* {
    if (!res) return nullptr;
    IPObj* v = ipResDictLookup(res, "XObject", const_cast<IPName*>(name));
    if (!v) {
      kvoClearError();  // a probe: the miss is not the caller's failure
      return nullptr;
    }
    if (v->type != IP_STREAM || !v->u.stream) return nullptr;
    IPDict* d = ipStreamGetDict(v->u.stream);
    IPObj* sub = d ? ipdm::probeRaw(d, "Subtype") : nullptr;
    return sub && sub->type == IP_NAME && strcmp(ipNameGetStr(sub->u.name), "Form") == 0 ? d : nullptr;
  };
  // Inner forms win over outer ones, and the page comes last. A name that stands for an image or
  // another non-form in one Resources does not end the search; the next one outward is tried.
  for (IPVis* g = ipVisGetEnclosingForm(vis); g; g = ipVisGetEnclosingForm(g))
    if (!ipFormIsPlain(g))
      if (IPDict* d = lookIn(ipFormGetResources(g))) return d;
  return lookIn(page->resources);
}

int ipPageIsStackedResources(const IPDict* dict, const IPPage* page) {
  if (!dict || !page) return 0;
  for (int32_t i = 0; i <= page->formTop && i < IP_PAGE_FORM_STACK; i++) {
    IPDict* form = page->formStack[i];
    if (!form) continue;
    // Matches the running form's own dictionary as well as its Resources.
    if (form == dict || ipdm::probeQuietDict(form, "Resources") == dict) return 1;
  }
  return 0;
}

// Writes the group's present objects into a new stream and points the record at it. The old
// stream's data is left as it is, and the record changes only once the new stream has its entries,
// BBox and Matrix, so an earlier failure leaves it on the old stream.
int ipFormModifyStream(IPPage* page, IPVis* group) {
  IPFormRecord* rec = ipFormGetRecord(group);
  if (!page || !rec || !rec->stream || !rec->stream->dict) return 0;
  IPDoc* doc = page->doc;
  IPDict* old = rec->stream->dict;
  // The new stream's Resources: the old ones, or new ones for a form that had none.
  IPDict* res = ipdm::probeQuietDict(old, "Resources");
  bool newRes = !res;
  if (newRes && !(res = ipDictCreate(doc))) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  kvoClearError();
  // Makes ipFormGetResources return this dictionary during the writing; it is reset before the
  // result is checked, so a failure does not leave it set.
  rec->writing = res;
  std::string text;
  int rc = ipContentWriteObjects(page, group->child, nullptr, res, group, &text);
  rec->writing = nullptr;
  if (rc) return rc;
  IPStream* stream = ipCompressData(doc, text.data(), text.size(), nullptr, nullptr, "ipFormModifyStream");
  if (!stream) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_WRITE;
  for (IPDictEntry* e = ipDictFirstEntry(old); e; e = ipDictNextEntry(e)) {
    // These three describe how the old data was stored; copied over, they would make the new data
    // unreadable. The old BBox and Matrix are copied too but replaced further down.
    if (!strcmp(e->key, "Filter") || !strcmp(e->key, "Length") || !strcmp(e->key, "DecodeParms")) continue;
    if ((rc = ipDictPut(stream->dict, ipNameFromStr(e->key), &e->value))) return rc;
  }
  if (newRes) {
    IPObj v;
    if ((rc = ipDictPut(stream->dict, ipNameFromStr("Resources"), ipObjSetDict(res, &v)))) return rc;
  }
  KVORect box{0, 0, 0, 0};
  bool any = false;
  unionBoxes(group->child, &box, &any);
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  IPArray* matrix = ipArrayCreate(doc, 6);
  IPObj v;
  for (int i = 0; matrix && i < 6; i++) ipArrayPut(matrix, i, ipObjSetInt(static_cast<int32_t>(identity[i]), &v));
  if ((rc = putBBox(doc, stream->dict, box)) || (rc = putArray(stream->dict, "Matrix", matrix))) return rc;
  // The old name stays where it is: other drawings of the old form may use it.
  rec->stream = stream;
  // Content and BBox now hold page positions, so the old placement must not be applied again:
  // under a former scale of 2, an object at 100 would land at 200.
  ipMatrixSetIdentity(&rec->ctm);
  ipMatrixSetIdentity(&group->u.group.matrix);
  rec->modified = 0;
  IPObj ref;
  ipObjSetRef(ipStreamGetRef(stream), &ref);
  IPName* name = nullptr;
  // The search for Resources starts outside the group, so the new name goes where the form is
  // drawn from and not into the form's own Resources.
  if ((rc = ipFormAddTmpResource(page, group, &ref, "XObject", &name))) return rc;
  rec->name = name;
  return TmpResFlush(ipdm::probeQuietDict(stream->dict, "Resources"));
}

int ipFormCreateContentStream(IPPage* page, IPStream* stream, IPVis* first, IPVis* stop) {
  if (!page || !stream) return 0;
  // Names the content needs go into the stream's own Resources, or into the page's when it has
  // none.
  IPDict* res = stream->dict ? ipdm::probeQuietDict(stream->dict, "Resources") : nullptr;
  kvoClearError();
  std::string text;
  if (int rc = ipContentWriteObjects(page, first, stop, res ? res : page->resources, first ? first->parent : nullptr, &text))
    return rc;
  if (!ipCompressData(page->doc, text.data(), text.size(), nullptr, stream, "ipFormCreateContentStream"))
    return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_WRITE;
  return 0;
}

// first and last must be siblings with last not before first. With existing, no content is written
// and that stream is placed over the objects' box; otherwise the objects are written into a new
// form stream, which gets a temporary name in resources.
IPVis* ipFormCreateFromObjects(IPDoc* doc, IPPage* page, IPDict* resources, IPVis* first, IPVis* last,
                               IPStream* existing, int origin) {
  if (!doc || !page || !first || !last || !resources) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "ipFormCreateFromObjects: no page or objects");
    return nullptr;
  }
  IPVis* group = ipGroupCreate(page, IP_GROUP_FORM);
  IPFormRecord* rec = group ? static_cast<IPFormRecord*>(kvoChainCalloc(page->objectArena, sizeof(IPFormRecord))) : nullptr;
  if (!rec) return nullptr;
  // The run first .. last moves into the group, which takes its place.
  IPVis* prev = first->prev;
  IPVis* next = last->next;
  IPVis* parent = first->parent;
  group->prev = prev;
  group->next = next;
  group->parent = parent;
  if (prev) prev->next = group;
  else if (parent) parent->child = group;
  else page->first = group;
  if (next) next->prev = group;
  if (page->last == last) page->last = group;
  // Both ends are cut before the parents are set, because that loop runs to the end of the list
  // and would otherwise take in the objects behind last.
  first->prev = nullptr;
  last->next = nullptr;
  for (IPVis* v = first; v; v = v->next) v->parent = group;
  group->child = first;
  group->u.group.form = rec;
  KVORect box{0, 0, 0, 0};
  bool any = false;
  unionBoxes(first, &box, &any);
  group->bbox = box;
  kvoQuadFromRect(&group->quad, &box);
  ipMatrixSetIdentity(&group->u.group.matrix);
  ipMatrixSetIdentity(&rec->ctm);
  // With origin set, the form's lower left corner becomes its zero point. A box from (100, 200) to
  // (150, 260) gives dx = 100 and dy = 200, a BBox of 0 0 50 60 and a group matrix that moves by
  // (100, 200).
  float dx = origin ? box.left : 0, dy = origin ? box.bottom : 0;
  group->u.group.matrix.e += dx;
  group->u.group.matrix.f += dy;
  IPObj v;
  if (existing) {
    IPObj* name = existing->dict ? ipDictGet(existing->dict, "Name", IP_NAME) : nullptr;
    if (!name) return nullptr;
    rec->stream = existing;
    rec->name = name->u.name;
    if (ipResDictPut(resources, ipNameGetStr(name->u.name), ipObjSetRef(ipStreamGetRef(existing), &v), "XObject"))
      return nullptr;
    IPObj* bv = ipdm::probe(existing->dict, "BBox");
    KVORect b;
    // A BBox without width or height would divide by zero, so the matrix set above stays then. A
    // BBox of 0 0 50 50 over a box from (100, 100) to (200, 150) gives the scales 2 and 1 and a
    // move by (100, 100).
    if (bv && bv->type == IP_ARRAY && ipRectFromArray(&b, bv->u.array) == 0 && b.right != b.left && b.top != b.bottom) {
      IPMatrix& m = group->u.group.matrix;
      m = IPMatrix{(box.right - box.left) / (b.right - b.left), 0, 0, (box.top - box.bottom) / (b.top - b.bottom), box.left,
                   box.bottom};
    }
    kvoClearError();
    return group;
  }
  IPDict* res = ipDictCreate(doc);
  if (!res) return nullptr;
  IPMatrix shift{1, 0, 0, 1, -dx, -dy}, back{1, 0, 0, 1, dx, dy};
  int wasEditing = ipSetFormEditFlag(1);  // moving the objects changes no form
  // The objects take the form's coordinates only for the writing. They are moved back before the
  // result is looked at, so they return to their place on the page after a failure too.
  if (origin) ipVisListTransform(page, first, nullptr, 1, &shift);
  std::string text;
  int rc = ipContentWriteObjects(page, first, nullptr, res, group, &text);
  if (origin) ipVisListTransform(page, first, nullptr, 1, &back);
  ipSetFormEditFlag(wasEditing);
  IPStream* stream =
      rc ? nullptr : ipCompressData(doc, text.data(), text.size(), nullptr, nullptr, "ipFormCreateContentStream");
  if (!stream) return nullptr;
  IPDict* dict = stream->dict;
  IPObj ref;
  ipObjSetRef(ipStreamGetRef(stream), &ref);
  IPName* name = ipResDictAddTmp(resources, doc, &ref, "XObject", nullptr);
  if (!name) return nullptr;
  KVORect formBox = box;
  formBox.left -= dx;
  formBox.right -= dx;
  formBox.bottom -= dy;
  formBox.top -= dy;
  // The puts stop at the first failure. The Name entry repeats the name in resources, and it is
  // what a later call reads when it gets this stream as existing.
  if (ipDictPut(dict, ipNameFromStr("Type"), ipObjSetName("XObject", &v)) ||
      ipDictPut(dict, ipNameFromStr("Subtype"), ipObjSetName("Form", &v)) ||
      ipDictPut(dict, ipNameFromStr("FormType"), ipObjSetInt(1, &v)) ||
      ipDictPut(dict, ipNameFromStr("Name"), ipObjSetName(ipNameGetStr(name), &v)) ||
      ipDictPut(dict, ipNameFromStr("Resources"), ipObjSetDict(res, &v)) || putBBox(doc, dict, formBox))
    return nullptr;
  rec->stream = stream;
  rec->name = name;
  if (TmpResFlush(ipdm::probeQuietDict(dict, "Resources"))) return nullptr;
  return group;
}
