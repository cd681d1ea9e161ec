// Galley attributes in page content (see ipd/iptlgalleyattr.h). The point is written with a
// fixed format, never through the message translation table: a translated format would write
// content that no reader understands.
#include "ipd/iptlgalleyattr.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfont.h"
#include "ipd/ippage.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstyle.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptline.h"
#include "ipd/ipvisual.h"

namespace {

constexpr int32_t kMaxChainSteps = 1 << 22;

bool walk(const tline* l, int32_t* steps) { return l && ++*steps < kMaxChainSteps; }

void setInt(IPDict* d, const char* key, int32_t v) { (void)ipStyleSetInt(d, key, v); }
void drop(IPDict* d, const char* key) {
  if (IPName* k = ipNameFromStr(key)) (void)ipDictRemove(d, k);
  kvoClearError();
}

void putQuad(IPDict* d, const KVOQuad& q) {
  // Quad order of the stored form: top-left, bottom-left, top-right, bottom-right.
  const KVOPoint pts[4] = {q.p[1], q.p[0], q.p[2], q.p[3]};
  IPArray* a = ipdm::probeArray(d, "Quad");
  bool made = !(a && ipArrayGetCount(a) == 8);
  if (made) a = ipArrayCreate(d->doc, 8);  // eight null slots, filled below
  if (!a) return;
  // Thousandths of a point, each corner moved away from the centre: the box read back holds
  // all of the text it held (a line that just fitted must not wrap when the box is read back).
  // A corner that is already a stored thousandth (as read back) keeps it: saving again must not
  // grow the box.
  const double cx = (pts[0].x + pts[1].x + pts[2].x + pts[3].x) / 4.0;
  const double cy = (pts[0].y + pts[1].y + pts[2].y + pts[3].y) / 4.0;
  IPObj v;
  for (int i = 0; i < 8; i++) {
    double f = i % 2 ? pts[i / 2].y : pts[i / 2].x;
    double c = i % 2 ? cy : cx;
    double k = f * 1000.0;
    const double nearest = std::round(k);
    if (static_cast<float>(nearest / 1000.0) == static_cast<float>(f))
      k = nearest;
    else
      k = f < c ? std::floor(k) : std::ceil(k);
    if (IPObj* slot = ipArrayGetRaw(a, i)) *slot = *ipObjSetReal(static_cast<float>(k / 1000.0), &v);
  }
  if (made) (void)ipDictPut(d, ipNameFromStr("Quad"), ipObjSetArray(a, &v));
}

tline* lastLine(const galley* g) { return ipTLGalleyGetLastTLine(g); }

IPTLWriteState* state(IPPage* page) { return ipTLPageWriteState(page); }

}  // namespace

void ipPageGIDArrayAdd(IPPage* page, int32_t id) {
  if (!page || !page->galleyIds) return;
  if (ipPageGIDArrayFind(page->galleyIds, id) >= 0) return;
  IPObj v;
  (void)ipArrayAppend(page->galleyIds, ipObjSetInt(id, &v));
}

int32_t ipPageGIDArrayFind(const IPArray* array, int32_t id) {
  if (!array) return -1;
  // Asked for every box a page writes: the items are read in place (an entry stored as a
  // reference is looked up as before).
  int32_t n = ipArrayGetCount(array);
  const IPObj* items = n > 0 ? ipArrayGetRaw(array, 0) : nullptr;
  for (int32_t i = 0; items && i < n; i++) {
    const IPObj* v = items[i].type == IP_REF ? ipArrayGet(array, i) : &items[i];
    if (v && v->type == IP_INT && (v->u.i == id || v->u.i == -id)) return i;
  }
  return -1;
}

int ipPageHasGalleyID(IPPage* page, int32_t id) {
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next)
    if (g->id == std::abs(id)) return 1;
  return 0;
}

int ipTLGalleyWriteAttributes(std::string* out, IPPage* page, galley* gal) {
  if (!out || !page || !gal || gal->deleted) return 0;
  IPDict* d = ipTLGalleyGetDict(gal);
  if (!d) {
    kvoClearError();
    return 0;
  }
  putQuad(d, gal->group.quad);
  int letter = gal->valign ? gal->valign : 'T';
  if (letter != 'T' || ipdm::probeQuiet(d, "VAlign")) (void)ipStyleSetNameValue(d, "VAlign", ipTLGalleyVAlignName(letter));
  if (!(gal->textScale > 0) || std::fabs(gal->textScale - 1) < 0.0005)
    drop(d, "TS");
  else
    (void)ipStyleSetReal(d, "TS", static_cast<float>(gal->textScale));
  IPTLWriteState* st = state(page);
  tline* first = gal->first;
  if (first && first->prev && first->prev->gal) {
    tline* p = first->prev;
    setInt(d, "PrevID", p->gal->id);
    if (p->page != first->page && p->gal->first && p->gal->first->page)
      setInt(d, "PrevPg", p->gal->first->page->index);
    else
      drop(d, "PrevPg");
  } else {
    drop(d, "PrevPg");
  }
  tline* last = lastLine(gal);
  if (!last) last = first;
  if (last && last->next && last->next->gal && last->next->gal != gal) {
    tline* n = last->next;
    setInt(d, "NextID", n->gal->id);
    if (n->page != last->page && n->page)
      setInt(d, "NextPg", n->page->index);
    else
      drop(d, "NextPg");
    tline* text = ipTLGalleyGetLastTextLine(gal);
    if (text && text->count > 0) {
      const char* how = ipTLEndsWithLineBreak(text) ? "LineBreak" : ipTLEndsWithParaMark(text) ? "ParaBreak" : "LineWrap";
      (void)ipStyleSetNameValue(d, "LastLine", how);
    }
  } else {
    drop(d, "NextPg");
  }
  // The translation pass that last visited the box counts passes of this session only: read
  // back in another session it would equal a new pass's number and hide the box from it.
  IPName* passKey = ipNameFromStr("TransGalleyCount");
  IPDictEntry* passEntry = passKey ? ipDictFindEntry(d, passKey) : nullptr;
  IPObj pass{};
  if (passEntry) {
    pass = passEntry->value;
    (void)ipDictRemove(d, passKey);
  }
  IPObj v;
  uint32_t length = 0;
  uint8_t* text = ipObjSerialiseToMem(page->doc, ipObjSetDict(d, &v), &length);
  if (passEntry) (void)ipDictPut(d, passKey, &pass);
  if (!text) {
    kvoClearError();
    return 0;
  }
  *out += "/KestuObject ";
  out->append(reinterpret_cast<const char*>(text), length);
  *out += " DP\n";
  free(text);
  ipPageGIDArrayAdd(page, gal->id);
  if (st) {
    st->gal = gal;
    st->lastStyle = nullptr;
  }
  kvoClearError();
  return 1;
}

int ipTLWriteAttributesForObject(std::string* out, IPPage* page, IPVis* obj) {
  if (!out || !page || !obj) return 0;
  IPTLWriteState* st = state(page);
  galley* gal = ipTLGalleyFromVis(page, obj);
  if (!gal) {
    if (st) st->gal = nullptr;
    return 0;
  }
  if (st && st->gal == gal) return 1;
  return ipTLGalleyWriteAttributes(out, page, gal);
}

int ipTLWriteRemainingGalleys(std::string* out, IPPage* page) {
  if (!out || !page) return 0;
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next) {
    if (!g->first || g->deleted || ipPageGIDArrayFind(page->galleyIds, g->id) >= 0) continue;
    if (ipTLGalleyWriteAttributes(out, page, g) && page->galleyIds) {
      int32_t n = ipArrayGetCount(page->galleyIds);
      IPObj* last = n > 0 ? ipArrayGetRaw(page->galleyIds, n - 1) : nullptr;
      if (last && last->type == IP_INT && last->u.i == g->id) last->u.i = -g->id;
    }
  }
  return 0;
}

int ipTLGalleyHasText(IPPage* page, IPVis* obj) {
  galley* gal = ipTLGalleyFromVis(page, obj);
  if (!gal) return 0;
  int32_t steps = 0;
  for (tline* l = gal->first; walk(l, &steps) && l->gal == gal; l = l->next)
    for (int32_t i = 0; i < l->count; i++) {
      IPVis* c = l->chars[i];
      bool marker = c->ownFont || (c->u.text.font && (c->u.text.font->kind & IP_FONT_UNICODE));
      if (!marker) return 1;
      if (c->u.text.codes && c->u.text.codes->count > 0 && c->u.text.codes->chars[0].code == IP_TL_MARK_TAB) return 1;
    }
  return 0;
}

int ipPageRecreateEmptyGalleys(IPPage* page) {
  if (!page || !page->galleyIds || !page->parsed || !page->doc || !ipDocLayoutIsCurrent(page->doc)) return 0;
  int32_t n = ipArrayGetCount(page->galleyIds);
  for (int32_t i = 0; i < n; i++) {
    IPObj* v = ipArrayGet(page->galleyIds, i);
    if (!v || v->type != IP_INT || v->u.i >= 0) continue;
    int32_t id = -v->u.i;
    if (ipPageHasGalleyID(page, id)) continue;
    (void)ipTLGalleyCreateEmpty(page, id);
  }
  kvoClearError();
  return 0;
}

void ipTLPageWriteBegin(IPPage* page) {
  if (!page || !ipTLPageGetGalleys(page)) return;
  IPTLWriteState* st = state(page);
  if (st) *st = IPTLWriteState{};
  page->galleyIds = ipArrayCreate(page->doc, 0);
}

int ipTLPageWriteEnd(IPPage* page) {
  if (!page || !page->dict || !page->galleyIds || !ipTLPageGetGalleys(page)) return 0;
  IPObj v;
  if (ipArrayGetCount(page->galleyIds) == 0) {
    drop(page->dict, "GIDArray");
    return 0;
  }
  return ipDictPut(page->dict, ipNameFromStr("GIDArray"), ipObjSetArray(page->galleyIds, &v));
}
