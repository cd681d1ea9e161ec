// Selection paragraph and line operations, deletion, translation segments, invisible markers
// and display-list isolation.
#include "ipd/iptlselpara.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipform.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/iptlattr.h"
#include "ipd/iptldelete.h"
#include "ipd/iptlfield.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptllist.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselset.h"
#include "ipd/iptlspacing.h"
#include "ipd/iptltab.h"
#include "ipd/iptlundo.h"
#include "ipd/ipvisual.h"

namespace {

// Upper bound for the line walks below (4,194,304 steps), so that a chain linked into a ring
// cannot keep them running forever.
constexpr int32_t kMaxSteps = 1 << 22;

IPDoc* docOf(const tline* l) { return l && l->page ? l->page->doc : nullptr; }
int32_t pageIndex(const tline* l) { return l && l->page ? l->page->index : -1; }

// An error already set by the failing call says more than the fallback, so it wins.
int fail(int fallback) { return kvoErrorCode() ? kvoErrorCode() : fallback; }

// The line holding the selection's last char (and its index), or null.
tline* endLine(IPTLSelection* sel, int32_t* index) {
  *index = 0;
  // The slot is compared with the char itself, so a search that ends elsewhere counts as not
  // found. The index is already 0 then, so callers have to test the line, not the index.
  if (!sel || !sel->tline || !sel->last) return nullptr;
  tline* l = ipTLFindChar(sel->tline, sel->last, index);
  return l && *index >= 0 && *index < l->count && l->chars[*index] == sel->last ? l : nullptr;
}

// Calls fn(line) for every line from the widened selection's first line to its last; fn
// returning non-zero stops with that value.
template <typename Fn>
int eachWideLine(IPTLSelection* sel, Fn fn) {
  IPTLSelection* whole = ipTLSelectWholeParas(sel);
  if (!whole) return 0;
  int32_t ei = 0;
  tline* end = endLine(whole, &ei);
  int rc = 0;
  int32_t steps = 0;
  // `fn` runs before the test for the end, so the end line is included. When the last char cannot
  // be found, no line is visited and the result is 0.
  for (tline* l = sel->tline; end && l && steps++ < kMaxSteps; l = l->next) {
    if ((rc = fn(l))) break;
    if (l == end) break;
  }
  free(whole);
  return rc;
}

}  // namespace

// ---- paragraph attributes ----

int ipTLSelectSetParaAttr(IPTLSelection* sel, const char* key, const IPObj* value, int relayout) {
  if (!sel || !sel->tline || !key || !value) return 0;
  IPDoc* doc = docOf(sel->tline);
  IPDict* changed = nullptr;
  bool any = false;
  int rc = eachWideLine(sel, [&](tline* l) {
    // The style is read at the lines that end in a break, so the other lines of a paragraph, and
    // empty ones, are passed over.
    if (l->count <= 0 || !ipTLIsBreakAt(l, l->count - 1)) return 0;
    IPVis* marker = nullptr;
    IPDict* style = ipTLGetParaStyle(l, &marker);
    if (!style || !marker) return 0;
    // Paragraphs can share one style dictionary. If the last change already went into this one,
    // the value is there and needs no second undo record.
    if (style == changed) return 0;
    IPObj* current = ipStyleGet(style, key);
    // An equal value leaves `any` false, so setting what is already set costs neither undo records
    // nor a relayout.
    if (current && ipObjEqual(current, value)) return 0;
    // Both records describe the line as it is now, so they come before the style is touched.
    if (doc && ipDocTLUndoOn(doc)) {
      ipTLRecordSnapShots(l);
      if (int r = ipTLRecordLineReflow(l)) return r;
    }
    if (int r = ipTLSetParaStyleValue(l, style, marker, key, value)) return r;
    // Read again instead of reusing `style`, so that the comparison above works with the
    // dictionary now in force.
    changed = ipTLGetParaStyle(l, nullptr);
    any = true;
    return 0;
  });
  if (rc) return rc;
  if (any && relayout) {
    // The selection is widened once more so that whole paragraphs are laid out, not only the
    // selected lines.
    if (IPTLSelection* whole = ipTLSelectWholeParas(sel)) {
      ipTLSelectRelayout(whole);
      free(whole);
    }
  }
  return 0;
}

int ipTLSelectSetParaReal(IPTLSelection* sel, const char* key, float value) {
  struct Ctx {
    const char* key;
    float value;
  } ctx{key, value};
  // The callback turns the setter's error code into 1, which just stops the walk; the enumeration
  // then returns the current error code. `ctx` can live on the stack because the walk ends before
  // this method returns.
  return ipTLSelectEnumParaStyles(
      sel,
      [](tline* l, IPDict*, void* u) {
        auto* c = static_cast<Ctx*>(u);
        return ipTLSetParaReal(l, c->key, c->value) ? 1 : 0;
      },
      &ctx);
}

int ipTLSelectSetLeadingMode(IPTLSelection* sel, const char* mode) {
  return ipTLSelectEnumParaStyles(
      sel, [](tline* l, IPDict*, void* u) { return ipTLSetLeadingMode(l, static_cast<const char*>(u)) ? 1 : 0; },
      const_cast<char*>(mode));
}

int ipTLSelectSetListType(IPTLSelection* sel, int32_t type) {
  if (!sel) return 0;
  // The caller's own record is overwritten with the widened selection, so it covers whole
  // paragraphs after the call, also when an error is returned later.
  IPTLSelection* whole = ipTLSelectWholeParas(sel);
  if (!whole) return 0;
  *sel = *whole;
  free(whole);
  int32_t ei = 0;
  tline* end = endLine(sel, &ei);
  int32_t steps = 0;
  // One pass handles one paragraph: `last` runs forward to its break or to the selection's end,
  // and the loop continues on the line after it. The list is therefore set once per paragraph, not
  // once per line.
  for (tline* l = sel->tline; end && l && steps++ < kMaxSteps; l = l->next) {
    tline* start = ipTLGetParaStart(l);
    tline* last = l;
    while (last != end && !(last->count > 0 && ipTLIsParaBreakAt(last, last->count - 1)) && last->next) last = last->next;
    int32_t chars = 0;
    for (tline* k = start; k; k = k->next) {
      chars += k->count;
      if (k == last) break;
    }
    // A paragraph whose lines hold no chars is skipped.
    if (chars > 0) {
      ipTLSetParaChanged(start);
      IPDict* style = ipTLGetParaStyle(start, nullptr);
      // A null result alone is not a failure; it counts only together with an error code. An old
      // error therefore has to be cleared first.
      kvoClearError();
      if (!ipTLParaSetList(start, style, type, -1) && kvoErrorCode()) return kvoErrorCode();
    }
    if (last == end) break;
    l = last;
  }
  return 0;
}

int ipTLChangeIndent(tline* line, float delta) {
  if (!line || line->count <= 0) return 0;
  ipTLSetParaChanged(line);
  IPDict* style = ipTLGetParaStyle(line, nullptr);
  if (!style) return 0;
  if (ipStyleGet(style, "ListType") && ipStyleGetInt(style, "ListType") != 0) {
    int32_t level = ipStyleGetInt(style, "ListLevel");
    // For a list paragraph only the sign of `delta` matters: from level 1, a delta of 18 leads to
    // level 2 just as a delta of 5 does.
    int32_t to = delta > 0 ? level + 1 : level - 1;
    kvoClearError();
    if (!ipTLParaSetList(line, style, ipStyleGetInt(style, "ListType"), to) && kvoErrorCode()) return kvoErrorCode();
    // The amount asked for is replaced by the distance between the two list levels, so that the
    // tabs below move with the level.
    delta = ipDocBulletIndentDelta(docOf(line), level, to);
  } else {
    if (int rc = ipTLRecordIndent(line, delta)) return rc;
    float indent = ipTLGetParaReal(line, "StartIndent");
    // The indent stops at the margin: 10 with a delta of -18 gives 0, not -8.
    if (int rc = ipTLSetParaReal(line, "StartIndent", std::max(0.0f, indent + delta))) return rc;
  }
  return ipTLParaShiftTabs(line, delta);
}

int ipTLSelectChangeIndent(IPTLSelection* sel, float delta) {
  return ipTLSelectEnumParaStyles(
      sel, [](tline* l, IPDict*, void* u) { return ipTLChangeIndent(ipTLGetParaStart(l), *static_cast<float*>(u)) ? 1 : 0; },
      &delta);
}

// ---- lines ----

namespace {

bool endsPara(const tline* l) { return l && l->count > 0 && ipTLIsParaBreakAt(l, l->count - 1); }
bool endsBreak(const tline* l) { return l && l->count > 0 && ipTLIsBreakAt(l, l->count - 1); }

// Runaround extents of one line from its neighbours.
void runaroundExtents(tline* t) {
  tline* p = t->prev;
  tline* n = t->next;
  bool go = true;
  if (endsPara(t)) {
    if (p) {
      float x = p->box.right + ipTLGalleyOffset(p, t);
      bool have = true;
      float d = 0;
      // The previous line's right edge is taken only when a second line confirms it within 0.25.
      // With zero offsets, edges of 300 and 300.1 agree and the extent becomes 300; with 300 and
      // 280 the line keeps its own edge.
      if (n) d = x + ipTLGalleyOffset(t, n) - n->box.right;
      else if (p->prev) d = ipTLGalleyOffset(p->prev, t) + p->prev->box.right - x;
      else have = false;
      if (have) {
        if (std::fabs(d) < 0.25f) t->rightExtent = x;
        go = endsBreak(p);
      }
    }
  } else if (p) {
    go = endsBreak(p);
  }
  // `go` holds when the line before ends with a break or there is none, so this is a first line.
  // With its left edge at 90, the next line's at 72 and a TextIndent of 18, the extent becomes 72.
  if (go && n && t->leftExtent > n->box.left) t->leftExtent -= ipTLGetParaReal(t, "TextIndent");
}

}  // namespace

int ipTLSelectSetRunaround(IPTLSelection* sel, int on) {
  if (!sel || !sel->tline) return 0;
  int32_t ei = 0;
  tline* end = endLine(sel, &ei);
  int32_t steps = 0;
  for (tline* l = sel->tline; l && steps++ < kMaxSteps; l = l->next) {
    // The old extents have to be recorded before the next two lines overwrite them.
    if (int rc = ipTLRecordExtents(l)) return rc;
    l->leftExtent = l->box.left;
    l->rightExtent = l->box.right;
    if ((l->runaround != 0) != (on != 0)) ipTLSetChanged(l);
    l->runaround = on ? 1 : 0;
    if (on) runaroundExtents(l);
    // If the last char cannot be found there is no line to stop at, so only the first line is
    // changed instead of the rest of the chain.
    if (l == end || !end) break;
  }
  return 0;
}

namespace {

int setExtent(IPTLSelection* sel, float x, bool left) {
  struct Ctx {
    float x;
    bool left;
  } ctx{x, left};
  int rc = ipTLSelectEnumLines(
      sel,
      [](tline* l, void* u) {
        auto* c = static_cast<Ctx*>(u);
        // Recorded line by line just before the overwrite; an error stops the walk and the
        // relayout is left out.
        if (int rc = ipTLRecordExtents(l)) return rc;
        (c->left ? l->leftExtent : l->rightExtent) = c->x;
        return 0;
      },
      &ctx);
  if (rc) return rc;
  ipTLSelectRelayout(sel);
  return 0;
}

}  // namespace

int ipTLSelectSetLeftExtent(IPTLSelection* sel, float x) { return setExtent(sel, x, true); }
int ipTLSelectSetRightExtent(IPTLSelection* sel, float x) { return setExtent(sel, x, false); }

int ipTLSetLineSnap(IPTLSelection* sel, int on) {
  ipTLSelectEnumLines(
      sel,
      [](tline* l, void* u) {
        // The present baseline becomes the line's reference, whether the snap is switched on or
        // off.
        l->reference = l->baseline;
        l->snap = *static_cast<int*>(u) ? 1 : 0;
        ipTLSetChanged(l);
        return 0;
      },
      &on);
  return 0;
}

// ---- deleting ----

int ipTLSelectDelete(IPTLSelection* sel) {
  if (!sel) return 0;
  tline* s = nullptr;
  int32_t si = -1;
  ipTLSelectGetStart(sel, &s, &si);
  int32_t ei = -1;
  // ipTLSelectGetEnd would give the position after the last char; the deletion needs the position
  // of the last char itself.
  tline* e = endLine(sel, &ei);
  if (!s || !e || si < 0 || ei < 0) return 0;
  ipTLRecordSelection(sel);
  ipTLSelectRecordSnapShots(sel);
  if (s->count > 0) ipFormMarkModified(s->chars[0]);
  // The flag stays raised while chars are deleted, so each return from here on has to put the
  // saved value back first.
  int32_t savedForm = ipSetFormEditFlag(1);
  // A list label at the start of a paragraph takes the paragraph's list with it.
  {
    int32_t steps = 0;
    for (tline* l = s; l && steps++ < kMaxSteps; l = l->next) {
      int32_t from = l == s ? si : 0;
      int32_t to = l == e ? ei : l->count - 1;
      // Checked before any char goes, while the label can still be recognised. It counts only if
      // the selection covers index 0 of a paragraph's first line.
      if (from == 0 && l->count > 0 && to >= 0 && (l->chars[0]->u.text.flags & IP_TL_CHAR_LIST_LABEL) &&
          ipTLGetParaStart(l) == l) {
        IPDict* style = ipTLGetParaStyle(l, nullptr);
        if (style) (void)ipTLParaSetList(l, style, 0, 0);
      }
      if (l == e) break;
    }
  }
  if (!ipGetPageProcessing()) (void)ipTLStyleFromText(s);
  IPDict* keep = nullptr;
  // When the deletion starts inside a paragraph, removing its mark joins it with the text that
  // follows, whose mark carries another style. The style noted here is given back at the end. A
  // deletion from a paragraph's start notes none.
  if (si > 0 || (s->prev && !endsPara(s->prev))) keep = ipTLGetParaStyle(s, nullptr);
  // The end char, so that the end index can be found again as lines merge.
  IPVis* lastChar = sel->last;
  int32_t i = si;
  tline* l = s;
  for (int32_t steps = 0; l && steps++ < kMaxSteps;) {
    int32_t at = 0;
    // Looked up anew on each pass, since deleting chars can move the end char to another index.
    bool isEnd = ipTLFindChar(l, lastChar, &at) == l && at >= 0 && at < l->count && l->chars[at] == lastChar;
    int32_t last = isEnd ? at : l->count - 1;
    // Nothing is left to delete in this line, so the walk moves on to the start of the next one.
    if (last < i || i >= l->count) {
      if (isEnd || !l->next) break;
      l = l->next;
      i = 0;
      continue;
    }
    // Deletes at the same index again and again, as the following chars move up. With i = 2 and
    // last = 5, three chars go here and the fourth goes through ipTLRemoveChar below.
    for (int32_t k = i; k < last && i < l->count; k++) {
      int32_t before = l->count;
      if (int rc = ipTLDeleteChar(l, i)) {
        ipSetFormEditFlag(savedForm);
        return rc;
      }
      if (l->count == before) i++;  // kept (the chain's last paragraph mark)
    }
    // Tested again because chars that were kept or moved can leave `i` at the line's end.
    if (i < l->count) ipTLRemoveChar(l, i);
    if (isEnd || !l->next) break;
    l = l->next;
    i = 0;
  }
  // A deletion over several lines joins what is left of them into the start line: the lines it
  // emptied close up, so that the rest of the text follows on from the start.
  if (l && l != s) {
    // If the start line was emptied itself, closing up begins there, otherwise at the line after
    // it. A line that still has chars is left alone.
    tline* gap = s->count == 0 ? s : s->next;
    if (gap && gap->count == 0)
      if (int rc = ipTLCloseUpLine(gap)) {
        ipSetFormEditFlag(savedForm);
        return rc;
      }
  }
  ipSetFormEditFlag(savedForm);
  IPDoc* doc = docOf(s);
  if (keep && doc && ipDocTLUndoOn(doc)) {
    IPVis* marker = nullptr;
    IPDict* now = ipTLGetParaStyle(s, &marker);
    // A differing dictionary means that the mark now ending the paragraph came from another one.
    // Its present style is saved for undo before it is replaced.
    if (marker && now != keep) {
      if (int rc = ipTLUndoSave(doc->select, marker, now, 0, IP_TLUNDO_PARA_STYLE, pageIndex(s))) return rc;
      ipObjSetDict(keep, &marker->attributes);
      marker->u.text.ownStyle = 1;
    }
  }
  if (s->page) ipPageSetModified(s->page);
  return 0;
}

// ---- translation segments ----

int ipTLSelectMarkSegments(IPTLSelection* sel) {
  if (!sel || !sel->first) return 0;
  int32_t si = 0, ei = 0;
  // The first char is looked up again, since the selection's line field is only a starting point
  // for the search.
  tline* s = ipTLFindChar(sel->tline, sel->first, &si);
  tline* e = endLine(sel, &ei);
  if (!s || !e) return 0;
  int32_t steps = 0;
  for (tline* l = s; l && steps++ < kMaxSteps;) {
    IPTLSelection* para = ipTLSelectPara(l);
    if (!para) break;
    (void)ipTLSelectSetField(nullptr, para);
    // A paragraph that still reports a field after the removal above is left as it is.
    if (!ipTLSelectGetField(para)) {
      IPDict* field = ipTLFieldCreateDict(l->page, "TRANSEG");
      if (!field) {
        free(para);
        return fail(KVO_ERR_MEMORY);
      }
      std::string utf8;
      struct Ctx {
        std::string* out;
      } ctx{&utf8};
      ipTLSelectEnumChars(
          para,
          [](IPVis* c, tline* line, int32_t i, void* u) {
            // Soft hyphens are left out, so a word hyphenated at a line end appears whole in the
            // description.
            if (ipTextIsSoftHyphen(c)) return 0;
            char buf[8];
            uint32_t v = ipTLGetUnicode(line, i);
            if (ipTLIsMarkerAt(line, i)) {
              int32_t code = ipTLCharCode(c);
              // Line feed and carriage return are kept, code 1 becomes 0 and is skipped by the
              // test below, and any other marker turns into a space.
              v = code == 10 || code == 13 ? static_cast<uint32_t>(code) : code == 1 ? 0 : 32;
            } else if (v < 32 && v != 10 && v != 13) {
              // Other control characters, such as a tab (9), become spaces.
              v = 32;
            }
            if (v) static_cast<Ctx*>(u)->out->append(buf, iUTF8EncodePoint(v, buf));
            return 0;
          },
          &ctx);
      IPDoc* doc = docOf(l);
      IPSTRING* text = doc ? ipStringCreate(doc->arena, utf8.data(), static_cast<uint32_t>(utf8.size())) : nullptr;
      IPObj value{};
      if (!text || ipdm::put(field, "Description", ipObjSetString(text, &value))) {
        free(para);
        return fail(KVO_ERR_MEMORY);
      }
      (void)ipTLSelectSetField(field, para);
      // The page's content now carries the field: its lines are written at the next save.
      ipTLSelectEnumLines(
          para,
          [](tline* line, void*) {
            line->dirty = 1;
            if (line->page) ipPageSetModified(line->page);
            return 0;
          },
          nullptr);
    }
    // The paragraph selection is a new record on each pass, so it is freed here and on each error
    // return above.
    free(para);
    // On to the next paragraph, unless this one held the end.
    tline* last = l;
    while (last != e && !endsPara(last) && last->next) last = last->next;
    if (last == e || !last->next) break;
    l = last->next;
  }
  return 0;
}

// ---- invisible markers ----

namespace {

template <typename Fn>
void eachChainChar(tline* line, Fn fn) {
  int32_t steps = 0;
  // Starts at the first line of the chain, whichever line was passed in. Each line is marked
  // changed, even if none of its chars was altered.
  for (tline* l = ipTLGetFirst(line); l && steps++ < kMaxSteps; l = l->next) {
    for (int32_t i = 0; i < l->count; i++) fn(l->chars[i]);
    ipTLSetChanged(l);
  }
}

}  // namespace

void ipTLShowInvisibles(tline* line) {
  // Showing depends on the setting, hiding does not, so the markers can still be hidden once the
  // setting is off.
  if (!line || !ipGetShowInvisibles()) return;
  eachChainChar(line, [](IPVis* c) {
    if (c->type != IP_VIS_TEXT) return;
    if (ipTLCharIsMarker(c)) ipTextSetRenderMode(c, 0);
    // The bit is set on every text char, while the render mode changes for markers only.
    c->textRender |= 0x10;
  });
}

void ipTLHideInvisibles(tline* line) {
  if (!line) return;
  eachChainChar(line, [](IPVis* c) {
    if (c->type != IP_VIS_TEXT) return;
    // Render mode 3 draws neither fill nor outline, so the marker keeps its place in the line but
    // leaves no trace on the page.
    if (ipTLCharIsMarker(c)) ipTextSetRenderMode(c, 3);
    c->textRender &= static_cast<uint8_t>(~0x10);
  });
}

// ---- display-list isolation ----

void ipTLGetLineChars(tline* line, int32_t indexA, int32_t indexB, IPVis** charA, IPVis** charB) {
  // An index of -1 means the line's first char for A and its last for B. With 5 chars, B = -1
  // gives index 4. An empty or null line and other indexes out of range give null.
  auto at = [line](int32_t i) { return line && i >= 0 && i < line->count ? line->chars[i] : nullptr; };
  if (charA) *charA = at(indexA == -1 ? 0 : indexA);
  if (charB) *charB = at(indexB == -1 ? (line ? line->count - 1 : -1) : indexB);
}

void ipPageIsolateRun(IPPage* page, IPVis* charA, IPVis* charB, IPVis** prevA, IPVis** nextB, IPVis** oldFirst,
                      IPVis** oldLast) {
  // On a null argument the output pointers are not written. charA has to come before charB in the
  // page's list, or the cut-out run does not lead from one to the other.
  if (!page || !charA || !charB) return;
  *oldFirst = page->first;
  *oldLast = page->last;
  *prevA = charA->prev;
  *nextB = charB->next;
  // The old links and list ends are stored above before they are cut here; ipPageRestoreRun needs
  // all four. Until it is called, the page's list consists of this run alone.
  page->first = charA;
  ipVisSetPrev(charA, nullptr);
  ipVisSetNext(charB, nullptr);
  page->last = charB;
}

void ipPageRestoreRun(IPPage* page, IPVis* charA, IPVis* charB, IPVis* prevA, IPVis* nextB, IPVis* oldFirst,
                      IPVis* oldLast) {
  // Needs the same two chars and the four values that ipPageIsolateRun handed out. If runs are
  // isolated within each other, they have to be restored in reverse order.
  if (!page || !charA || !charB) return;
  ipVisSetPrev(charA, prevA);
  ipVisSetNext(charB, nextB);
  page->first = oldFirst;
  page->last = oldLast;
}
