// Text fields: field dictionaries, char and page marking, the walk from field to field, and
// the page's private form widgets.
#include "ipd/iptlfield.h"

#include <cstdlib>
#include <cstring>

#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/ipvisual.h"

namespace {

// Null comes back for a null pointer and for an object that isn't text, so callers can pass either
// and the property lookups below then simply find nothing.
IPDict* propsOf(const IPVis* v) { return v && v->type == IP_VIS_TEXT ? v->u.text.properties : nullptr; }

// The property dictionary's own document is preferred; the line's page serves for a char without
// one. Null when neither leads to a document.
IPDoc* docOfChar(const IPVis* ch) {
  IPDict* p = propsOf(ch);
  if (p && p->doc) return p->doc;
  return ch && ch->line && ch->line->page ? ch->line->page->doc : nullptr;
}

// The field dictionary of an ID among the document's named "Field" styles, or null.
IPDict* findField(IPDoc* doc, int32_t id) {
  IPDict* d = ipDocFindField(doc, id);
  // A number with no dictionary is an ordinary answer here, so the error state is cleared and the
  // caller sees only null.
  kvoClearError();
  return d;
}

// The id >= 0 test matters because ipTLCharGetFieldID gives -1 for an unmarked char: without it, a
// search for -1 would match every char that has no field.
bool fidIs(const IPVis* v, int32_t id) { return ipTLCharGetFieldID(v) == id && id >= 0; }

// Every field dictionary of the document, references resolved.
template <typename Fn>
void eachField(IPDoc* doc, Fn fn) {
  IPName* type = doc ? ipNameFromStr("Field") : nullptr;
  IPArray* fields = type ? ipDocGetStyleArray(doc, type) : nullptr;
  for (int32_t i = 0; fields && i < ipArrayGetCount(fields); i++) {
    IPObj* e = ipArrayGet(fields, i);
    // The array may hold the dictionaries directly or by reference; entries that resolve to
    // something else are skipped.
    if (e && e->type == IP_REF) e = ipDocGetObj(doc, e->u.ref);
    if (e && e->type == IP_DICT) fn(e->u.dict);
  }
  kvoClearError();
}

}  // namespace

IPDict* ipTLFieldCreateDict(IPPage* page, const char* calloutName) {
  IPDoc* doc = page ? page->doc : nullptr;
  if (!doc) return nullptr;
  int32_t id = ipDocNextStyleNumber(doc, "Field");
  // IDs start at 1 because ipTLFieldGetID uses 0 for "no ID", and ipTLSelectSetField and
  // ipTLDocFindFieldPage turn a field with ID 0 away.
  if (id < 1) id = 1;
  IPDict* dict = ipDocNewDictObj(doc);
  if (!dict) return nullptr;
  if (ipdm::putName(dict, "Type", "Field") || ipdm::putInt(dict, "ID", id)) return nullptr;
  if (calloutName && ipStyleSetStr(dict, "CalloutName", calloutName)) return nullptr;
  // Registration comes last, so the dictionary joins the document's fields with its type, ID and
  // optional callout name already in it.
  if (ipStyleRegisterField(dict)) return nullptr;
  return dict;
}

// 0 stands for a null dictionary or an ID that is missing or not an integer.
int32_t ipTLFieldGetID(IPDict* dict) {
  IPObj* v = ipdm::probeQuiet(dict, "ID");
  return v && v->type == IP_INT ? v->u.i : 0;
}

// Unlike ipTLFieldGetID, the "none" value is -1, so callers test for a negative result and not for
// 0.
int32_t ipTLCharGetFieldID(const IPVis* ch) {
  IPObj* v = ipdm::probeQuiet(propsOf(ch), "FID");
  return v && v->type == IP_INT ? v->u.i : -1;
}

// The char stores only the number; the dictionary is looked up in the document at each call. Null
// when the char is unmarked or no field has that number.
IPDict* ipTLCharGetField(const IPVis* ch) {
  int32_t id = ipTLCharGetFieldID(ch);
  return id < 0 ? nullptr : findField(docOfChar(ch), id);
}

IPDict* ipTLPageGetFieldAt(IPPage* page, const KVOPoint* point) {
  if (!page || !point) return nullptr;
  IPDict* field = nullptr;
  for (galley* g = ipTLPageGetGalleys(page); g && !field; g = g->next) {
    if (g->deleted || !g->first) continue;
    // The box is normalised first, since the comparisons below need left <= right and bottom <=
    // top. Points on an edge count as inside.
    const KVORect box = ipRectNormalised(g->group.bbox);
    if (point->x < box.left || point->x > box.right || point->y < box.bottom || point->y > box.top) continue;
    tline* line = ipTLFindLineAtPoint(g->first, page, point);
    const int32_t i = line ? ipTLFindCharAtPoint(line, point) : -1;
    // The bounds check drops positions that are not on a char, such as one past the last. If the
    // char has no field, the loop goes on to the next galley, which may overlap this one.
    if (line && i >= 0 && i < line->count) field = ipTLCharGetField(line->chars[i]);
  }
  kvoClearError();
  return field;
}

IPDict* ipTLSelectGetField(IPTLSelection* sel) {
  IPObj* fid = ipTLSelectGetProp(sel, "FID");
  if (!fid || fid->type != IP_INT) return nullptr;
  IPDoc* doc = sel->tline && sel->tline->page ? sel->tline->page->doc : docOfChar(sel->first);
  return findField(doc, fid->u.i);
}

// Marking has three steps: list the ID on each page touched, give the selected chars a common
// property dictionary, then set "FID". A null field skips the first two and sets a null "FID".
// Returns the selection itself, or null on failure.
IPTLSelection* ipTLSelectSetField(IPDict* field, IPTLSelection* sel) {
  if (!sel || !sel->first) return nullptr;
  IPObj value = ipdm::nullValue();
  if (field) {
    int32_t id = ipTLFieldGetID(field);
    if (id == 0) return nullptr;
    ipObjSetInt(id, &value);
    struct Walk {
      int32_t id;
      IPDict* shared;
      IPPage* listed;  // the page that lists the ID already
    } walk{id, nullptr, nullptr};
    // Every page with selected chars lists the field (the page's list searched once per run
    // of its chars, not once a char).
    int rc = ipTLSelectEnumChars(
        sel,
        [](IPVis*, tline* line, int32_t, void* user) {
          auto* w = static_cast<Walk*>(user);
          // Only the last page is remembered. A selection running over pages A, A, B searches two
          // lists; coming back to A would merely search again, as ipTLPageAddFieldID adds no
          // duplicate.
          if (line->page && line->page == w->listed) return 0;
          if (ipTLPageAddFieldID(line->page, w->id)) return 1;
          w->listed = line->page;
          return 0;
        },
        &walk);
    if (rc) return nullptr;
    // The selected chars share one property dictionary.
    IPDict* firstProps = propsOf(sel->first);
    if (firstProps) {
      // The first char's dictionary is copied, not reused, so chars outside the selection that
      // point to the original don't share the new one. Every selected text char then takes on the
      // first char's properties.
      walk.shared = ipDictDup(firstProps);
      if (!walk.shared) return nullptr;
      rc = ipTLSelectEnumChars(
          sel,
          [](IPVis* ch, tline*, int32_t, void* user) {
            if (ch->type == IP_VIS_TEXT) ch->u.text.properties = static_cast<Walk*>(user)->shared;
            return 0;
          },
          &walk);
    } else if (sel->first->type == IP_VIS_TEXT) {
      tline* line = sel->tline;
      IPDict* made = ipDictCreate(line && line->page ? line->page->doc : docOfChar(sel->first));
      if (!made) return nullptr;
      sel->first->u.text.properties = made;
    }
    if (rc) return nullptr;
  }
  if (ipTLSelectSetProp(sel, "FID", &value)) return nullptr;
  return sel;
}

void ipTLFieldGetColour(IPDict* dict, IPColour* colour) {
  if (!colour) return;
  IPArray* rgb = ipdm::probeQuietArray(dict, "Colour");
  float c[3] = {0, 0, 0};
  if (rgb) {
    // Components that are missing or not numbers count as 0: an array holding only 0.5 gives (0.5,
    // 0, 0). Without an array, the colour is derived from the field's ID.
    for (int32_t k = 0; k < 3 && k < ipArrayGetCount(rgb); k++)
      if (!ipdm::number(ipArrayGet(rgb, k), &c[k])) c[k] = 0;
    ipColourSetRGB(colour, c[0], c[1], c[2]);
  } else {
    ipColourFromIndex(colour, ipTLFieldGetID(dict));
  }
  kvoClearError();
}

namespace {

bool idsHold(IPArray* ids, int32_t id) {
  for (int32_t i = 0; ids && i < ipArrayGetCount(ids); i++) {
    IPObj* item = ipArrayGet(ids, i);
    // An entry matches with either sign, so a list holding -5 holds field 5.
    if (item && item->type == IP_INT && (item->u.i == id || item->u.i == -id)) return true;
  }
  return false;
}

// Whether the document's page holds the ID: the loaded page's FIDArray, else the one in its
// dictionary (the array a page made from it would hold), so a search loads no page it passes.
bool docPageHoldsFieldID(IPDoc* doc, int32_t index, int32_t id) {
  // A loaded page is asked through its own list; the dictionary is read only when the page isn't
  // in memory. The index must lie within the page count, as the pointer array is read unchecked.
  IPPage* loaded = doc->pages ? doc->pages[index] : nullptr;
  if (loaded) return idsHold(loaded->fieldIds, id);
  IPDict* dict = ipDocGetPageDict(doc, index);
  return dict && idsHold(ipdm::probeQuietArray(dict, "FIDArray"), id);
}

}  // namespace

bool ipTLPageHasFieldID(const IPPage* page, int32_t id) { return page && idsHold(page->fieldIds, id); }

int ipTLPageAddFieldID(IPPage* page, int32_t id) {
  if (!page || !page->dict) return 0;
  if (!page->fieldIds) {
    IPArray* made = ipArrayCreateInPool(page->doc, 0, ipDocGetObjArena(page->doc));
    if (!made) return ipdm::errOr(KVO_ERR_MEMORY);
    if (int rc = ipdm::putArray(page->dict, "FIDArray", made)) return rc;
    // The pointer is read back from the dictionary so that later appends go to the very array the
    // dictionary holds.
    page->fieldIds = ipdm::probeArray(page->dict, "FIDArray");
    if (!page->fieldIds) return ipdm::errOr(KVO_ERR_MEMORY);
  }
  // Keeps the list free of duplicates. An entry of -id also counts as present, so nothing is added
  // then.
  if (ipTLPageHasFieldID(page, id)) return 0;
  IPObj v;
  ipObjSetInt(id, &v);
  return ipArrayAppend(page->fieldIds, &v);
}

int32_t ipTLDocFindFieldPage(IPDoc* doc, IPDict* dict) {
  int32_t id = ipTLFieldGetID(dict);
  if (!doc || id == 0) return -1;
  for (int32_t i = 0; i < doc->pageCount; i++) {
    IPPage* page = ipDocGetPage(doc, i);
    if (!page) continue;
    bool found = ipTLPageHasFieldID(page, id);
    // The page is released before the result is looked at, so the caller gets an index and holds
    // no page.
    ipPageRelease(page);
    if (found) return i;
  }
  kvoClearError();
  return -1;
}

// The starting page comes back without an extra use. Any other page comes back with the use taken
// here, which the caller must release; ipTLFindFieldSelection does so or hands it on in
// request->held.
IPPage* ipTLFindFieldPage(IPPage* page, int32_t id) {
  if (!page || !page->doc) return nullptr;
  if (ipTLPageHasFieldID(page, id)) return page;
  IPDoc* doc = page->doc;
  for (int32_t k = 1; k < doc->pageCount; k++) {
    // Walks forward and wraps round: from index 3 of 5 pages the order is 4, 0, 1, 2.
    int32_t index = (page->index + k) % doc->pageCount;
    if (!docPageHoldsFieldID(doc, index, id)) continue;
    IPPage* next = ipDocGetPage(doc, index);
    // The loaded page is asked again, because the first answer may have come from its dictionary
    // alone. If it doesn't list the ID, its use is given back and the search goes on.
    if (next && ipTLPageHasFieldID(next, id)) return next;
    if (next) ipPageRelease(next);
  }
  kvoClearError();
  return nullptr;
}

IPVis* ipTLPageFindFieldChar(IPPage* page, int32_t id) {
  if (!page || !ipTLPageGetGalleys(page)) return nullptr;
  int code = 0;
  for (IPVis* v = ipPageGetFirstVisObject(page, &code); v; v = ipVisNextInOrder(v))
    if (v->type == IP_VIS_TEXT && fidIs(v, id) && ipTLGalleyFromVis(page, v)) return v;
  kvoClearError();
  return nullptr;
}

// The index holds plain char pointers, so a page's entry must go before the page is released or
// its chars or their field marks change.
void ipTLFieldIndexForget(IPTLFieldIndex* index, const IPPage* page) {
  if (index) index->pages.erase(page);
}

namespace {

// ipTLPageFindFieldChar's answer, from the index when one is given (the page walked once).
IPVis* fieldChar(IPPage* page, int32_t id, IPTLFieldIndex* index) {
  if (!index) return ipTLPageFindFieldChar(page, id);
  if (!page || !ipTLPageGetGalleys(page) || id < 0) return nullptr;
  auto kept = index->pages.find(page);
  if (kept == index->pages.end()) {
    std::unordered_map<int32_t, IPVis*> firsts;
    int code = 0;
    for (IPVis* v = ipPageGetFirstVisObject(page, &code); v; v = ipVisNextInOrder(v)) {
      if (v->type != IP_VIS_TEXT) continue;
      const int32_t fid = ipTLCharGetFieldID(v);
      // The first char in page order wins for each ID; the count test also spares the galley
      // lookup for IDs already recorded.
      if (fid >= 0 && !firsts.count(fid) && ipTLGalleyFromVis(page, v)) firsts.emplace(fid, v);
    }
    kvoClearError();
    // A page without field chars gets an empty map, so it too is walked only once.
    kept = index->pages.emplace(page, std::move(firsts)).first;
  }
  auto found = kept->second.find(id);
  return found == kept->second.end() ? nullptr : found->second;
}

IPTLSelection* selectFieldByID(IPPage* page, int32_t id, IPTLFieldIndex* index) {
  if (!page) return nullptr;
  IPPage* holder = page;
  IPVis* ch = fieldChar(page, id, index);
  // When the page lists the ID but has no such char, the other pages are tried, though only those
  // already in memory. They are searched without the index.
  for (int32_t p = 0; !ch && page->doc && p < page->doc->pageCount; p++) {
    IPPage* loaded = ipDocGetLoadedPage(page->doc, p);
    if (!loaded || loaded == page) continue;
    ch = ipTLPageFindFieldChar(loaded, id);
    if (ch) holder = loaded;
  }
  if (!ch) return nullptr;
  int32_t at = -1;
  tline* line = ipTLFindCharOnPage(holder, ch, &at);
  return line ? ipTLSelectField(line, at) : nullptr;
}

}  // namespace

IPTLSelection* ipTLSelectFieldByID(IPPage* page, int32_t id) { return selectFieldByID(page, id, nullptr); }

IPTLSelection* ipTLFindFieldSelection(IPPage* page, int32_t id, IPTLFieldRequest* request) {
  // Cleared first, so that every early return leaves the caller with no page to release.
  if (request) request->held = nullptr;
  IPTLFieldIndex* index = request ? request->index : nullptr;
  IPPage* found = ipTLFindFieldPage(page, id);
  if (!found) return nullptr;
  auto letGo = [&] {
    // The starting page belongs to the caller and is never released here. For another page the
    // index entry goes first, since its char pointers mustn't outlive the page.
    if (found == page) return;
    ipTLFieldIndexForget(index, found);
    ipPageRelease(found);
  };
  // The callback is asked only when the page found has no galleys yet. It gets the page number
  // counted from 1, and a nonzero result ends the search.
  if (!ipTLPageGetGalleys(found) && request && request->fn && request->fn(request->user, found->index + 1)) {
    letGo();
    return nullptr;
  }
  IPTLSelection* sel = selectFieldByID(found, id, index);
  // Another page keeps its use while the selection over its chars lives.
  if (!sel) {
    letGo();
    return nullptr;
  }
  // Trailing paragraph marks are left out; a field of only a mark gives no selection.
  for (int guard = 0; guard < 1 << 20; guard++) {
    tline* line = nullptr;
    int32_t i = 0;
    line = ipTLFindChar(sel->tline, sel->last, &i);
    if (!line || !ipTLIsParaBreakAt(line, i) || i >= line->count) break;
    // Checked before stepping back, so the end can't move in front of the start. With "ab" and two
    // marks, two passes move the end to "b" and the third stops there.
    if (sel->last == sel->first) {
      free(sel);
      letGo();
      return nullptr;
    }
    if (!ipTLPrevPos(&line, &i) || i < 0 || i >= line->count) break;
    sel->last = line->chars[i];
    sel->count = ipTLSelectGetNumChars(sel);
  }
  if (request && found != page) request->held = found;
  return sel;
}

// Progress is kept as "Visited" marks in the field dictionaries: each call starts again at the
// page's first object and skips marked fields. The marks belong to the document, so a field met on
// one page is also skipped on the next until they are cleared.
int ipTLPageNextField(IPPage* page, tline** line, int32_t* index) {
  if (!page) return 0;
  int code = 0;
  for (IPVis* v = ipPageGetFirstVisObject(page, &code); v; v = ipVisNextInOrder(v)) {
    // The cast makes bit 0x80 of locked the sign, so objects with that bit set are left out.
    if (v->type != IP_VIS_TEXT || static_cast<int8_t>(v->locked) < 0) continue;
    IPDict* field = ipTLCharGetField(v);
    if (!field || ipTLFieldIsVisited(field)) continue;
    ipTLFieldSetVisited(field);
    int32_t i = -1;
    tline* l = ipTLFindCharOnPage(page, v, &i);
    if (line) *line = l;
    if (index) *index = i;
    return 1;
  }
  // With nothing left, all marks are removed and the next call starts a new round. A caller that
  // stops earlier must call ipTLClearVisited itself.
  ipTLClearVisited(page->doc);
  return 0;
}

void ipTLFieldSetVisited(IPDict* dict) {
  if (!dict) return;
  IPObj v{};
  // The mark is stored as an operator object, and ipTLFieldIsVisited accepts only that type with
  // value 1; a plain integer under the same key doesn't count.
  v.type = IP_OPERATOR;
  v.u.i = 1;
  ipdm::put(dict, "Visited", &v);
}

bool ipTLFieldIsVisited(IPDict* dict) {
  IPObj* v = ipdm::probeRaw(dict, "Visited");
  return v && v->type == IP_OPERATOR && v->u.i == 1;
}

void ipTLClearVisited(IPDoc* doc) {
  eachField(doc, [](IPDict* d) { ipdm::remove(d, "Visited"); });
}

void ipTLCharClearField(IPVis* ch) { ipdm::remove(propsOf(ch), "FID"); }

void ipTLClearFieldOnBreak(tline* line) {
  if (line && line->count > 0 && ipTLIsParaBreakAt(line, line->count - 1))
    ipTLCharClearField(line->chars[line->count - 1]);
}

void ipTLTrimFieldSpaces(tline* line) {
  if (!line) return;
  tline* l = ipTLGetFirst(line);
  int32_t i = 0;
  if (l && l->count == 0) l = ipTLGetNextNonEmpty(l);
  for (int guard = 0; l && guard < 1 << 24; guard++) {
    IPVis* ch = l->chars[i];
    tline* nl = l;
    int32_t ni = i;
    // The step must really move and land on a char; otherwise the chain's end is reached. The very
    // last char is therefore never tested, having no follower to compare with.
    bool more = ipTLNextPos(&nl, &ni) && (nl != l || ni != i) && ni < nl->count;
    if (!more) break;
    // A space keeps its field only if the next char has the same one. With IDs 4, 4 (space), -1
    // the space is cleared; with 4, 4 (space), 4 it stays.
    if (ipTLGetUnicode(l, i) == IP_TL_SPACE_MARK && ipTLCharGetFieldID(ch) >= 0 &&
        ipTLCharGetFieldID(ch) != ipTLCharGetFieldID(nl->chars[ni]))
      ipTLCharClearField(ch);
    l = nl;
    i = ni;
  }
  kvoClearError();
}

bool ipTLIsWidgetAnnot(IPDict* dict) {
  IPObj* v = ipdm::probeQuiet(dict, "AcroFormWidget");
  // The presence of a boolean decides, not whether it is true or false.
  return v && v->type == IP_BOOL;
}

int ipTLCollectPageWidgets(IPDoc* doc, IPPage* page, IPWidgetCollection* collection) {
  if (!doc || !page || !page->dict || !collection) return 0;
  IPArray* annots = ipdm::probeQuietArray(page->dict, "Annots");
  // No increment in the header: deleting an entry moves the next one to the same index, so i
  // advances only past annotations that stay.
  for (int32_t i = 0; annots && i < ipArrayGetCount(annots);) {
    IPObj* raw = ipArrayGetRaw(annots, i);
    IPObj* item = ipArrayGet(annots, i);
    IPDict* annot = item && item->type == IP_DICT ? item->u.dict : nullptr;
    if (!ipTLIsWidgetAnnot(annot)) {
      i++;
      continue;
    }
    // The reference in the array gives the object number; a dictionary stored directly supplies
    // its own. It is recorded before the entry is deleted, so a failed append leaves the
    // annotation on the page.
    uint32_t ref = raw && raw->type == IP_REF ? raw->u.ref : annot->ref;
    if (!collection->refs) collection->refs = kvoBufferCreateX();
    if (!collection->refs) return ipdm::errOr(KVO_ERR_MEMORY);
    if (int rc = kvoBufferAppendInt(collection->refs, ref)) return rc;
    ipdm::remove(annot, "AcroFormWidget");
    if (int rc = ipArrayDelete(annots, i)) return rc;
  }
  if (IPDict* form = ipdm::probeQuietDict(page->dict, "AcroForm")) {
    // The first form met is kept when several pages feed one collection, but the key is taken off
    // each page.
    if (!collection->form) collection->form = form;
    ipdm::remove(page->dict, "AcroForm");
  }
  kvoClearError();
  return 0;
}
