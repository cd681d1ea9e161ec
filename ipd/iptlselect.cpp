// Text selections over chains of text lines.
#include "ipd/iptlselect.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "global/kvoError.h"
#include "global/kvoGeom.h"
#include "global/kvoMalloc.h"
#include "global/kvoQuad.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/ipstring.h"
#include "ipd/iptext.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/ipvisual.h"

namespace {

IPDict* propsOf(const IPVis* v) { return v && v->type == IP_VIS_TEXT ? v->u.text.properties : nullptr; }

bool isSoftHyphen(const IPVis* v) { return v && ipTextIsSoftHyphen(v); }

// Walks the chain from its first line looking for either char; 0 when a comes first (or
// neither is met), 1 when b does.
int order(tline* line, const IPVis* a, const IPVis* b) {
  int32_t guard = 0;
  for (tline* l = ipTLGetFirst(line); l && guard < 1 << 24; l = l->next, guard++) {
    for (int32_t i = 0; i < l->count; i++) {
      if (l->chars[i] == a) return 0;
      if (l->chars[i] == b) return 1;
    }
  }
  return 0;
}

// The selection length from (s, i) to (e, j), both inclusive.
int32_t lengthOf(tline* s, int32_t i, tline* e, int32_t j) {
  if (!s || !e) return 0;
  if (s == e) return j + 1 - i;
  int32_t n = 0;
  int32_t guard = 0;
  for (tline* l = s; l && l != e && guard < 1 << 24; l = l->next, guard++) {
    if (l->count == 0) continue;
    int32_t from = l == s ? i : 0;
    n += l->count - from;
    if (!isSoftHyphen(l->chars[l->count - 1])) n++;
  }
  return n + j + 1;
}

bool locate(const IPTLSelection* sel, const IPVis* ch, tline** line, int32_t* index) {
  if (!sel || !sel->tline || !ch) return false;
  *line = ipTLFindChar(sel->tline, ch, index);
  return *line != nullptr;
}

bool emptyValue(const IPObj* v) {
  if (!v) return true;
  switch (v->type) {
    case IP_NULL:
      return true;
    case IP_NAME: {
      const char* t = ipNameGetStr(v->u.name);
      return !t || !*t;
    }
    case IP_STRING:
      return !v->u.string || v->u.string->length == 0;
    case IP_BOOL:
    case IP_INT:
      return v->u.i == 0;
    case IP_REAL:
      return v->u.r == 0.0f;
    default:
      return false;
  }
}

}  // namespace

IPTLSelection* ipTLCreateSelection(tline* line, IPVis* charA, IPVis* charB) {
  if (!line || !charA || !charB) return nullptr;
  auto* sel = static_cast<IPTLSelection*>(kvoCalloc(sizeof(IPTLSelection), "ipTLCreateSelection"));
  if (!sel) return nullptr;
  IPVis* a = charA;
  IPVis* b = charB;
  if (order(line, a, b) == 1) std::swap(a, b);
  tline* first = ipTLGetFirst(line);
  int32_t ia = 0, ib = 0;
  tline* la = ipTLFindChar(first, a, &ia);
  tline* lb = la ? ipTLFindChar(first, b, &ib) : nullptr;
  if (!la || !lb) {
    free(sel);
    return nullptr;
  }
  if (la == lb) {
    sel->tline = la;
    if (ib < ia) {
      std::swap(a, b);
      std::swap(ia, ib);
    }
  } else {
    int32_t guard = 0;
    for (tline* l = first; l && guard < 1 << 24; l = l->next, guard++) {
      if (l == la) break;
      if (l == lb) {
        std::swap(a, b);
        std::swap(la, lb);
        std::swap(ia, ib);
        break;
      }
    }
    bool reached = false;
    guard = 0;
    for (tline* l = first; l && guard < 1 << 24; l = l->next, guard++)
      if (l == la) reached = true;
    if (!reached) {
      free(sel);
      KVO_SET_ERROR(KVO_ERR_RANGE, "Cannot reach start/end of selection");
      return nullptr;
    }
    sel->tline = la;
  }
  if (isSoftHyphen(a)) {
    tline* l = la;
    int32_t i = ia;
    if (ipTLPrevPos(&l, &i) && i >= 0 && i < l->count) {
      la = l;
      ia = i;
      a = l->chars[i];
      sel->tline = la;
    }
  }
  if (isSoftHyphen(b)) {
    tline* l = lb;
    int32_t i = ib;
    if (ipTLNextPos(&l, &i) && i < l->count) {
      lb = l;
      ib = i;
      b = l->chars[i];
    }
  }
  sel->first = a;
  sel->last = b;
  sel->count = lengthOf(la, ia, lb, ib);
  return sel;
}

void ipTLSelectGetStart(const IPTLSelection* sel, tline** line, int32_t* index) {
  if (!sel || !sel->tline || !sel->first || !line || !index) return;
  tline* l = nullptr;
  int32_t i = 0;
  if (!locate(sel, sel->first, &l, &i)) return;
  *line = l;
  *index = i;
}

void ipTLSelectGetEnd(const IPTLSelection* sel, tline** line, int32_t* index) {
  if (!line || !index) return;
  *line = nullptr;
  *index = 0;
  tline* l = nullptr;
  int32_t i = 0;
  if (!locate(sel, sel ? sel->last : nullptr, &l, &i)) return;
  ipTLNextPos(&l, &i);
  *line = l;
  *index = i;
}

int32_t ipTLSelectGetNumChars(const IPTLSelection* sel) {
  tline *s = nullptr, *e = nullptr;
  int32_t i = 0, j = 0;
  if (!locate(sel, sel ? sel->first : nullptr, &s, &i) || !locate(sel, sel->last, &e, &j)) return 0;
  return lengthOf(s, i, e, j);
}

int ipTLSelectEnumChars(const IPTLSelection* sel, IPTLSelectCharFn callback, void* user) {
  if (!sel || !callback) return 0;
  tline *l = nullptr, *e = nullptr;
  int32_t i = 0, j = 0;
  if (!locate(sel, sel->first, &l, &i) || !locate(sel, sel->last, &e, &j)) return 0;
  int32_t guard = 0;
  for (; l && guard < 1 << 24; l = l->next, i = 0, guard++) {
    int32_t end = l == e ? j : l->count - 1;
    for (int32_t k = i; k <= end && k < l->count; k++)
      if (callback(l->chars[k], l, k, user)) return kvoErrorCode();
    if (l == e) break;
  }
  return 0;
}

IPTLSelection* ipTLSelectField(tline* line, int32_t index) {
  if (!line || index < 0 || index >= line->count) return nullptr;
  IPObj* fid = ipdm::probeQuiet(propsOf(line->chars[index]), "FID");
  if (!fid) return nullptr;
  auto same = [fid](const IPVis* v) {
    IPObj* other = ipdm::probeQuiet(propsOf(v), "FID");
    return other && ipObjEqual(fid, other);
  };
  tline* sl = line;
  int32_t si = index;
  for (;;) {
    tline* l = sl;
    int32_t i = si;
    if (!ipTLPrevPos(&l, &i) || i < 0 || i >= l->count || (l == sl && i == si)) break;
    if (!same(l->chars[i])) break;
    sl = l;
    si = i;
  }
  tline* el = line;
  int32_t ei = index;
  for (;;) {
    tline* l = el;
    int32_t i = ei;
    if (!ipTLNextPos(&l, &i) || i >= l->count || !same(l->chars[i])) break;
    el = l;
    ei = i;
  }
  kvoClearError();
  return ipTLCreateSelection(sl, sl->chars[si], el->chars[ei]);
}

IPObj* ipTLSelectGetProp(const IPTLSelection* sel, const char* key) {
  if (!sel || !sel->first || !key) return nullptr;
  IPObj* value = ipdm::probeQuiet(propsOf(sel->first), key);
  if (!value) return nullptr;
  struct Walk {
    const char* key;
    IPObj* value;
    bool equal;
  } walk{key, value, true};
  ipTLSelectEnumChars(
      sel,
      [](IPVis* ch, tline* line, int32_t index, void* user) {
        auto* w = static_cast<Walk*>(user);
        if (ipTLIsParaBreakAt(line, index)) return 0;
        IPObj* v = ipdm::probeQuiet(propsOf(ch), w->key);
        if (v && ipObjEqual(v, w->value)) return 0;
        w->equal = false;
        return 1;
      },
      &walk);
  kvoClearError();
  return walk.equal ? value : nullptr;
}

int ipTLSelectSetProp(const IPTLSelection* sel, const char* key, const IPObj* value) {
  if (!sel || !key) return KVO_ERR_INVALID_ARG;
  tline* start = nullptr;
  int32_t i = 0;
  ipTLSelectGetStart(sel, &start, &i);
  if (start && start->page) ipPageSetModified(start->page);
  struct Walk {
    const char* key;
    const IPObj* value;
    bool remove;
  } walk{key, value, emptyValue(value)};
  return ipTLSelectEnumChars(
      sel,
      [](IPVis* ch, tline* line, int32_t, void* user) {
        auto* w = static_cast<Walk*>(user);
        if (ch->type != IP_VIS_TEXT) return 0;
        IPDict* props = ch->u.text.properties;
        if (w->remove) {
          if (props && ipdm::remove(props, w->key)) ipTLSetChanged(line);
          return 0;
        }
        if (!props) {
          IPDoc* doc = line->page ? line->page->doc : nullptr;
          props = ipDictCreate(doc);
          if (!props) return 1;
          ch->u.text.properties = props;
        } else if (std::strcmp(w->key, "FID") == 0) {
          IPObj* old = ipdm::probeQuiet(props, "FID");
          if (old && !ipObjEqual(old, w->value)) {
            props = ipDictDup(props);
            if (!props) return 1;
            ch->u.text.properties = props;
          }
        }
        if (ipdm::put(props, w->key, w->value)) return 1;
        ipTLSetChanged(line);
        return 0;
      },
      &walk);
}

namespace {

// The boxes of a selection's lines on one page, built line by line.
struct BoxWalk {
  int32_t page;
  tline* line = nullptr;  // line of the box being built
  bool open = false;
  KVORect box{};
  KVORect* boxes = nullptr;
  int32_t n = 0;
  int32_t capacity = 0;
  galley* lastGal = nullptr;  // galley of the last box kept
  bool failed = false;
};

void flushBox(BoxWalk* w) {
  if (!w->open) return;
  w->open = false;
  if (ipTLIsAllHidden(w->line)) return;
  KVORect b = w->box;
  galley* gal = w->line->gal;
  if (w->n > 0 && gal && w->lastGal == gal && b.top > w->boxes[w->n - 1].bottom) b.top = w->boxes[w->n - 1].bottom;
  if (w->n == w->capacity) {
    int32_t cap = w->capacity ? w->capacity * 2 : 8;
    auto* grown = static_cast<KVORect*>(kvoRealloc(w->boxes, sizeof(KVORect) * static_cast<size_t>(cap),
                                                   "ipTLSelectionGetBBoxes"));
    if (!grown) {
      w->failed = true;
      return;
    }
    w->boxes = grown;
    w->capacity = cap;
  }
  w->boxes[w->n++] = b;
  w->lastGal = gal;
}

}  // namespace

KVORect* ipTLSelectionGetBBoxes(const IPTLSelection* sel, int32_t pageNumber, int32_t* count) {
  if (count) *count = 0;
  BoxWalk w;
  w.page = pageNumber;
  ipTLSelectEnumChars(
      sel,
      [](IPVis* ch, tline* line, int32_t, void* user) {
        auto* w = static_cast<BoxWalk*>(user);
        if (!line->page || line->page->index != w->page) return 0;
        KVORect r = ch->bbox;
        if (line->page->quadSpace && line->page->quadSpace->transform) kvoRectRotate(line->page->quadSpace, &r);
        kvoRectNormalise(&r);
        if (w->open && w->line != line) flushBox(w);
        if (w->failed) return 1;
        if (!w->open) {
          w->open = true;
          w->line = line;
          w->box = r;
        } else {
          kvoRectUnionRaw(&w->box, &w->box, &r);
        }
        return 0;
      },
      &w);
  flushBox(&w);
  if (w.failed || w.n == 0) {
    free(w.boxes);
    return nullptr;
  }
  if (count) *count = w.n;
  return w.boxes;
}
