// Text selections over chains of text lines.
#include "ipd/iptlselect.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoQuad.h"
#include "global/kvoGeom.h"
#include "ipd/ipdmutil.h"
#include "ipd/iperror.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfont.h"
#include "ipd/iptext.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlundo.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/ipstring.h"
#include "ipd/ipvisual.h"

namespace {

// Longest walk over a chain: a damaged chain could loop.
constexpr int32_t kMaxSteps = 1 << 22;

// Tests the pointer before counting, so a null ends the walk without using a step. The caller's
// counter must start at 0, and reaching the limit looks to the caller like the end of the chain.
bool walk(const void* p, int32_t* steps) { return p && (*steps)++ < kMaxSteps; }

// Gives null for a null line and for an index below 0 or at the count or beyond, so callers test
// one pointer instead of checking the range themselves.
IPVis* charAt(const tline* l, int32_t i) { return l && i >= 0 && i < l->count ? l->chars[i] : nullptr; }

bool softHyphen(const IPVis* c) { return c && ipTextIsSoftHyphen(c); }

// A text char qualifies through its own-font flag or through a font of the Unicode kind; a missing
// font is allowed and simply fails the second test.
bool ownFontChar(const IPVis* c) {
  if (!c || c->type != IP_VIS_TEXT) return false;
  const IPText& t = c->u.text;
  return c->ownFont || (t.font && (t.font->kind & IP_FONT_UNICODE));
}

// Index of the char in the line, or -1.
int32_t indexOf(const tline* l, const IPVis* c) {
  for (int32_t k = 0; l && k < l->count; k++)
    if (l->chars[k] == c) return k;
  return -1;
}

// Where the char stands: the chain of `from` first, then the galleys of the document.
tline* locate(tline* from, const IPVis* c, int32_t* i) {
  *i = 0;
  if (!from || !c) return nullptr;
  int32_t k = 0;
  tline* l = ipTLFindChar(from, c, &k);
  // A hit counts only when the line really holds the char at the index found, so callers may use
  // l->chars[*i] without checking it again.
  if (l && (k < 0 || k >= l->count || l->chars[k] != c)) l = nullptr;
  *i = l ? k : 0;
  return l;
}

IPTLSelection* newRecord(const char* tag) {
  return static_cast<IPTLSelection*>(kvoCalloc(sizeof(IPTLSelection), tag));
}

bool lineEndsWithSoftHyphen(const tline* l) { return l && l->count > 0 && softHyphen(l->chars[l->count - 1]); }

// The selection length between two char positions, both included.
int32_t lengthBetween(tline* s, int32_t si, tline* e, int32_t ei) {
  // Each non-empty line left behind adds one for its line end, unless it ends with a soft hyphen,
  // where the word runs on. From index 2 of a 5-char line to index 1 of the next: 3 + 1 + 2 = 6,
  // or 5 after a soft hyphen. The start must not come after the end; the code does not reorder
  // them.
  if (!s || !e) return 0;
  if (s == e) return ei + 1 - si;
  int32_t n = 0;
  int32_t steps = 0;
  tline* l = s;
  for (; walk(l, &steps) && l != e; l = l->next) {
    if (l->count <= 0) continue;
    n += l->count - (l == s ? si : 0);
    if (!lineEndsWithSoftHyphen(l)) n++;
  }
  return n + ei + 1;
}

// The position one step forward (false: the chain's end, position kept).
bool stepForward(tline** l, int32_t* i) { return ipTLNextPos(l, i); }

// Moves to the char before the position, crossing to the previous non-empty line when needed. When
// there is no such line it returns false and leaves the position as it was.
bool stepBack(tline** l, int32_t* i) {
  tline* line = *l;
  if (!line) return false;
  // An index equal to the count is the place just after the last char and steps onto that char: 5
  // becomes 4 in a 5-char line. Index 0 and negative indices go to the previous line instead.
  if (*i > 0 && *i <= line->count) {
    (*i)--;
    return true;
  }
  tline* p = ipTLGetPrevNonEmpty(line);
  if (!p) return false;
  *l = p;
  *i = p->count - 1;
  return true;
}

// Normalises an index at or past the line's count: the next position, else the last char.
void normaliseHigh(tline** l, int32_t* i) {
  // Negative indices pass through untouched, as the callers deal with them first. On an empty line
  // with no text after it the index becomes -1, which charAt then turns into null.
  if (*i < (*l)->count) return;
  if (tline* n = ipTLGetNextNonEmpty(*l)) {
    *l = n;
    *i = 0;
  } else {
    *i = (*l)->count - 1;
  }
}

// Chain order of two positions: -1 when a comes first, 1 when b does, 0 when equal.
int comparePositions(tline* a, int32_t ia, tline* b, int32_t ib) {
  // On one line the indices decide; otherwise the first of the two lines met from the chain's
  // start does. If the walk meets neither, the result is -1, which keeps the order the caller
  // gave.
  if (a == b) return ia < ib ? -1 : ia > ib ? 1 : 0;
  int32_t steps = 0;
  for (tline* l = ipTLGetFirst(a); walk(l, &steps); l = l->next) {
    if (l == a) return -1;
    if (l == b) return 1;
  }
  return -1;
}

}  // namespace

// ---- making selections ----

IPTLSelection* ipTLCreateSelection(tline* line, IPVis* charA, IPVis* charB) {
  // Builds the record the other selection makers end up with, taking the two chars in either
  // order. The caller owns the result and releases it with free; null comes back when a char is
  // null, cannot be located or cannot be ordered.
  if (!charA || !charB) return nullptr;
  IPTLSelection* s = newRecord("ipTLCreateSelection");
  if (!s) return nullptr;
  // Chain order: charA first when met first, or when neither is met.
  tline* chainFirst = ipTLGetFirst(line);
  int32_t steps = 0;
  bool aFirst = true;
  for (tline* l = chainFirst; walk(l, &steps); l = l->next) {
    int32_t ia = indexOf(l, charA), ib = indexOf(l, charB);
    if (ia < 0 && ib < 0) continue;
    // With both chars on the line the lower index wins; with only one there, that one is first.
    aFirst = ia >= 0 && (ib < 0 || ia <= ib);
    break;
  }
  IPVis* early = aFirst ? charA : charB;
  IPVis* late = aFirst ? charB : charA;
  int32_t ei = 0, li = 0;
  tline* el = locate(chainFirst, early, &ei);
  tline* ll = locate(chainFirst, late, &li);
  // Both chars must be found before the record is filled in; the half-made record is released here
  // because no caller has seen it.
  if (!el || !ll) {
    free(s);
    return nullptr;
  }
  if (el == ll) {
    s->tline = el;
    // Both chars are on the same line, so only the chars and their indices are exchanged; the line
    // pointers are equal already.
    if (li < ei) {
      std::swap(early, late);
      std::swap(ei, li);
    }
  } else {
    // locate can find a char outside this chain, so the order is checked again with the lines
    // actually found. Whichever line comes up first from the chain's start holds the start of the
    // selection.
    tline* met = nullptr;
    steps = 0;
    for (tline* l = chainFirst; walk(l, &steps); l = l->next)
      if (l == el || l == ll) {
        met = l;
        break;
      }
    if (!met) {
      IP_ERR(KVO_ERR_RANGE, "Cannot reach start/end of selection");
      free(s);
      return nullptr;
    }
    if (met == ll) {  // the chain says the other one comes first
      std::swap(early, late);
      std::swap(el, ll);
      std::swap(ei, li);
    }
    s->tline = el;
  }
  // Never start or end on a soft hyphen.
  if (softHyphen(early)) {
    // The start moves outward, to the char before the soft hyphen, so the hyphen stays inside the
    // selection. At the chain's start there is nothing to step to and the start stays put.
    tline* l = el;
    int32_t i = ei;
    if (stepBack(&l, &i)) {
      el = l;
      ei = i;
      early = charAt(l, i);
    }
  }
  // This is tested after the start has moved. A selection of one soft hyphen inside a chain
  // therefore grows to the neighbours on both sides, while one at the chain's very start, whose
  // start could not move, is left as it is.
  if (softHyphen(late) && !(ll == el && li == ei)) {
    tline* l = ll;
    int32_t i = li;
    if (stepForward(&l, &i)) {
      ll = l;
      li = i;
      late = charAt(l, i);
    }
  }
  s->first = early;
  s->last = late;
  // The length is taken from the final positions, so it includes chars gained by stepping off soft
  // hyphens.
  s->count = lengthBetween(el, ei, ll, li);
  return s;
}

// Selects from the start to the end, both included; note that the end comes first in the
// arguments. An index of -1 means the last char of the previous non-empty line, and an index at or
// past the count means the first char of the next one, so callers may pass index - 1 or index + 1
// without handling line ends.
IPTLSelection* ipTLSelectRange(tline* endLine, int32_t endIndex, tline* startLine, int32_t startIndex) {
  if (!endLine || !startLine) return nullptr;
  tline* sl = startLine;
  int32_t si = startIndex;
  tline* el = endLine;
  int32_t ei = endIndex;
  for (int round = 0; round < 3; round++) {
    if (si < 0) {
      // A start before the beginning of the chain is pulled up to index 0.
      if (!stepBack(&sl, &si)) si = 0;
    } else {
      normaliseHigh(&sl, &si);
    }
    if (!charAt(sl, si)) return nullptr;
    if (ei >= 0) {
      // An end that is not negative needs no further turn of the loop; only a reversed range goes
      // round again.
      normaliseHigh(&el, &ei);
      break;
    }
    tline* l = el;
    int32_t i = 0;
    if (stepBack(&l, &i)) {
      el = l;
      ei = i;
      break;
    }
    // The end lies before the chain's start: the range is reversed.
    if (el == sl && si == 0) return nullptr;
    // The old end becomes the start at index 0, and the new end is the char before the old start.
    // With the end at -1 and the start at 3 on the chain's first line, chars 0 to 2 are selected.
    // If the old start was index 0 of a later line, the new end is -1 and the next round resolves
    // it to the line before.
    tline* oldStart = sl;
    int32_t oldIndex = si;
    sl = el;
    si = 0;
    el = oldStart;
    ei = oldIndex - 1 < -1 ? -1 : oldIndex - 1;
  }
  IPVis* a = charAt(sl, si);
  IPVis* b = charAt(el, ei);
  if (!a || !b) return nullptr;
  return ipTLCreateSelection(sl, a, b);
}

// Takes the positions as places between chars, in either order, so the char at the later one is
// left out: 2 and 5 on one line select chars 2 to 4.
IPTLSelection* ipTLSelectBetween(tline* lineA, int32_t indexA, tline* lineB, int32_t indexB) {
  if (!lineA || !lineB) return nullptr;
  int order = comparePositions(lineA, indexA, lineB, indexB);
  // Equal positions have no char between them, so there is no selection to make.
  if (order == 0) return nullptr;
  if (order > 0) {
    std::swap(lineA, lineB);
    std::swap(indexA, indexB);
  }
  // A later index of 0 becomes -1 here, which ipTLSelectRange reads as the end of the previous
  // non-empty line.
  return ipTLSelectRange(lineB, indexB - 1, lineA, indexA);
}

namespace {

bool apostrophe(uint32_t u) { return u == 0x27 || u == 0xB4 || u == 0x2019 || u == 0x2032; }

// The space mark and code points from 0x10000 up are ruled out before the character class is
// asked, so both end a word.
bool letterOrDigit(uint32_t u) { return u != IP_TL_SPACE_MARK && u < 0x10000 && iisalnum(static_cast<ichar>(u)); }

// Letters, digits and soft hyphens (apostrophes are judged by the caller).
bool wordCoreAt(const tline* l, int32_t i) {
  // Counting soft hyphens as part of the word lets the scans run through a word divided at a line
  // end.
  return letterOrDigit(ipTLGetUnicode(l, i)) || softHyphen(charAt(l, i));
}

bool hyphenValue(uint32_t u) { return u == 0x2D || u == 0xAD; }

}  // namespace

// Finds the start by scanning back from the index and the end by scanning forward, then hands both
// to ipTLSelectRange. A word divided by a soft hyphen is followed across lines both ways. When the
// char at the position belongs to no word, that one char is selected.
IPTLSelection* ipTLSelectWord(tline* line, int32_t index) {
  if (!line || line->count <= 0 || index < 0) return nullptr;
  // An index past the end is clamped to the last char and then moved left over codes up to 32, so
  // a position in trailing spaces picks the word before them. Index 0 is kept whatever it holds.
  int32_t n = index >= line->count ? line->count - 1 : index;
  while (n > 0 && ipTLGetUnicode(line, n) <= 32) n--;
  // Backward scan.
  tline* sl = line;
  int32_t si = n;
  tline* scan = line;
  int32_t k = n;
  // Set when the backward scan moves onto an earlier line. The forward scan then begins at the
  // position asked for instead of at the start found.
  bool crossed = false;
  for (int32_t guard = 0; guard < kMaxSteps; guard++) {
    uint32_t u = ipTLGetUnicode(scan, k);
    bool word = wordCoreAt(scan, k);
    if (!word && apostrophe(u)) {
      // Two apostrophes in a row end the word.
      uint32_t after = 0;
      // The char after an apostrophe may be on the next line. At the chain's end it stays 0, which
      // is no apostrophe, so a final one still counts as part of the word here.
      if (k + 1 < scan->count) {
        after = ipTLGetUnicode(scan, k + 1);
      } else if (tline* next = ipTLGetNextNonEmpty(scan)) {
        after = ipTLGetUnicode(next, 0);
      }
      word = !apostrophe(after);
    }
    if (!word) {
      // The very first char tested is not part of a word, so it becomes the start itself instead
      // of the char after it.
      if (scan == line && k == n) {
        si = n;
      } else if (k + 1 < scan->count) {
        // The scan stopped one char before the word. In "ab cd" from index 4 it stops at the
        // space, index 2, and the word starts at 3.
        sl = scan;
        si = k + 1;
      } else {
        sl = ipTLGetNextNonEmpty(scan);
        si = 0;
        if (!sl) {
          sl = scan;
          si = k;
        }
      }
      break;
    }
    if (k > 0) {
      k--;
      continue;
    }
    // Index 0 reached: a hyphen ending the previous line carries the word on.
    tline* p = ipTLGetPrevNonEmpty(scan);
    if (p && ipTLEndsWithHyphen(p)) {
      // Only a soft hyphen is crossed, and the scan goes on from the hyphen itself. Any other
      // hyphen ending the previous line leaves the start at index 0 of this line.
      if (softHyphen(p->chars[p->count - 1])) {
        scan = p;
        k = p->count - 1;
        crossed = true;
        continue;
      }
      sl = scan;
      si = 0;
      break;
    }
    sl = scan;
    // An apostrophe opening the line is taken as a quote and left out, unless it is the line's
    // only char.
    si = apostrophe(u) && scan->count > 1 ? 1 : 0;
    break;
  }
  // Forward scan.
  tline* fl = crossed ? line : sl;
  int32_t fi = crossed ? n : si;
  tline* from = fl;
  int32_t fromIndex = fi;
  for (int32_t guard = 0; guard < kMaxSteps; guard++) {
    if (fi >= fl->count) {
      const IPVis* lastChar = fl->count > 0 ? fl->chars[fl->count - 1] : nullptr;
      tline* next = ipTLGetNextNonEmpty(fl);
      // At a line's end the word goes on only over a soft hyphen; a plain hyphen is no word char
      // and has already stopped the scan.
      if (next && lastChar && (hyphenValue(ipTLGetUnicode(fl, fl->count - 1)) && softHyphen(lastChar))) {
        fl = next;
        fi = 0;
        continue;
      }
      break;
    }
    uint32_t u = ipTLGetUnicode(fl, fi);
    // Apostrophes are accepted here without looking at the char after them, unlike in the backward
    // scan.
    if (!(wordCoreAt(fl, fi) || apostrophe(u))) break;
    fi++;
  }
  tline* el = fl;
  int32_t ei = fi;
  // The scan stops one past the word, so the end is stepped back, except when it never moved and
  // the start is the only char. If it stopped at index 0 of a continuation line the end becomes
  // -1, which ipTLSelectRange takes as the end of the line before.
  if (!(fl == from && fi == fromIndex)) ei = fi - 1;
  if (ei >= el->count) ei = el->count - 1;
  return ipTLSelectRange(el, ei, sl, si);
}

IPTLSelection* ipTLSelectWordAtPoint(tline* line, float x, float y) {
  if (!line) return nullptr;
  KVOPoint p{x, y};
  tline* l = ipTLFindLineAtPoint(line, line->page, &p);
  if (!l || l->count <= 0) return nullptr;
  int32_t i = ipTLFindCharAtPoint(l, &p);
  // A point beyond the last char counts as being on it; a negative index means no char was hit.
  if (i >= l->count) i = l->count - 1;
  if (i < 0) return nullptr;
  return ipTLSelectWord(l, i);
}

// Moves the ends of the selection inward to the word and returns where the next letter or digit
// stands on the end line, or that line's count, or -1 on failure. For "-foo, bar" with chars 0 to
// 4 selected, the selection becomes chars 1 to 3 and the result is 6. Only first and last are
// rewritten, not the stored count or line.
int32_t ipTLSelectTrimWord(IPTLSelection* selection) {
  if (!selection) return -1;
  tline* s = nullptr;
  int32_t i = 0;
  ipTLSelectGetStart(selection, &s, &i);
  tline* e = nullptr;
  int32_t j = 0;
  ipTLSelectGetEnd(selection, &e, &j);
  if (!s || !e) return -1;
  // The end position is after the last char: j names the last char when the end stayed on it.
  tline* lastLine = nullptr;
  int32_t lastIndex = 0;
  lastLine = locate(selection->tline, selection->last, &lastIndex);
  if (lastLine) {
    e = lastLine;
    j = lastIndex;
  }
  // On a single line the search for the first char must not pass the last one; otherwise it may
  // use the whole start line.
  int32_t limit = s == e ? j + 1 : s->count;
  int32_t lower = 0;
  int32_t k = i;
  while (k < limit) {
    uint32_t u = ipTLGetUnicode(s, k);
    if (!(u == 0x2D || u == 0xAD || u == 0x27)) break;
    k++;
  }
  // The start side held nothing but hyphens and apostrophes, so the word is looked for from the
  // beginning of the end line.
  if (k >= limit) {
    s = e;
    i = 0;
    lower = 0;
  } else {
    i = k;
    // On one line the end may not be trimmed past the start, so at least one char stays selected.
    lower = s == e ? i : 0;
  }
  while (j > lower && !letterOrDigit(ipTLGetUnicode(e, j))) j--;
  IPVis* first = charAt(s, i);
  IPVis* last = charAt(e, j);
  if (!first && !last) return -1;
  selection->first = first ? first : charAt(e, 0);
  selection->last = last ? last : (s->count > 0 ? s->chars[s->count - 1] : nullptr);
  for (int32_t n = j + 1; n < e->count; n++)
    if (letterOrDigit(ipTLGetUnicode(e, n))) return n;
  return e->count;
}

// Selects from the word at the line's first char to the word at its last, so it can reach into
// neighbouring lines where a word is divided. The two helper selections are temporary and are
// released here.
IPTLSelection* ipTLSelectLineWords(tline* line) {
  if (!line || line->count <= 0) return nullptr;
  if (line->count == 1) return ipTLCreateSelection(line, line->chars[0], line->chars[0]);
  IPTLSelection* a = ipTLSelectWord(line, 0);
  IPTLSelection* b = ipTLSelectWord(line, line->count - 1);
  IPTLSelection* out = nullptr;
  if (a && b) {
    tline* el = nullptr;
    int32_t ei = 0;
    ipTLSelectGetEnd(b, &el, &ei);
    IPVis* endChar = charAt(el, ei);
    if (el == line && !ipTLIsBreakAt(line, line->count - 1)) endChar = line->chars[line->count - 1];
    if (endChar) out = ipTLCreateSelection(line, a->first, endChar);
  }
  // Either helper may be null when its word was not found, which free accepts.
  free(a);
  free(b);
  return out;
}

namespace {

// The last char of the paragraph holding the line: forward to a line ending with a paragraph
// mark, stopping before an empty line or at the chain's end.
IPVis* paraEndChar(tline* line) {
  tline* l = line;
  int32_t steps = 0;
  while (walk(l, &steps)) {
    if (l->count > 0 && ipTLIsParaBreakAt(l, l->count - 1)) break;
    // An empty line bounds the paragraph just as a paragraph mark does.
    if (!l->next || l->next->count <= 0) break;
    l = l->next;
  }
  while (l && l->count <= 0 && l != line) l = l->prev;
  return l && l->count > 0 ? l->chars[l->count - 1] : nullptr;
}

IPVis* firstCharFrom(tline* l) {
  if (l && l->count > 0) return l->chars[0];
  tline* n = ipTLGetNextNonEmpty(l);
  return n ? n->chars[0] : nullptr;
}

}  // namespace

// Runs from the first char of the paragraph to its last, and the paragraph mark is included when
// there is one.
IPTLSelection* ipTLSelectPara(tline* line) {
  if (!line) return nullptr;
  tline* start = ipTLGetParaStart(line);
  IPVis* a = firstCharFrom(start);
  IPVis* b = paraEndChar(line);
  if (!a || !b) return nullptr;
  return ipTLCreateSelection(start, a, b);
}

// Widens to the start of the first paragraph and the end of the last, as a new record that the
// caller frees; the selection passed in is unchanged.
IPTLSelection* ipTLSelectWholeParas(const IPTLSelection* selection) {
  if (!selection || !selection->tline) return nullptr;
  int32_t i = 0;
  tline* lastLine = locate(selection->tline, selection->last, &i);
  // When the last char can no longer be found, only the paragraph holding the selection's line is
  // taken.
  if (!lastLine) lastLine = selection->tline;
  tline* start = ipTLGetParaStart(selection->tline);
  IPVis* a = firstCharFrom(start);
  IPVis* b = paraEndChar(lastLine);
  if (!a || !b) return nullptr;
  return ipTLCreateSelection(start, a, b);
}

IPTLSelection* ipTLGalleySelectAll(galley* gal) {
  if (!gal || !gal->first) return nullptr;
  tline* first = gal->first;
  tline* last = ipTLGalleyGetLastTextLine(gal);
  // With no text line in the galley this falls back to the first line, and an empty first line
  // then gives null below.
  if (!last) last = first;
  IPVis* a = first->count > 0 ? first->chars[0] : (last->count > 0 ? last->chars[0] : nullptr);
  IPVis* b = last->count > 0 ? last->chars[last->count - 1] : nullptr;
  if (!a || !b) return nullptr;
  return ipTLCreateSelection(first, a, b);
}

IPTLSelection* ipTLSelectGalley(tline* line) { return line ? ipTLGalleySelectAll(line->gal) : nullptr; }

IPTLSelection* ipTLSelectAll(tline* line) {
  if (!line) return nullptr;
  tline* first = ipTLGetFirst(line);
  tline* last = ipTLGetLast(line);
  IPVis* a = firstCharFrom(first);
  IPVis* b = last && last->count > 0 ? last->chars[last->count - 1] : nullptr;
  if (!a || !b) return nullptr;
  return ipTLCreateSelection(first, a, b);
}

namespace {
const IPObj* fieldId(const IPVis* c) {
  if (!c || c->type != IP_VIS_TEXT || !c->u.text.properties) return nullptr;
  // The id returned belongs to the char's properties; walkField and ipTLSelectField only compare
  // it.
  return ipdm::probeQuiet(c->u.text.properties, "FID");
}
}  // namespace

namespace {

// Walks from the position while the chars carry the field id, one way (forward or back), and
// leaves the last such position. Marks without an id of their own (the word gaps analysis puts
// at wrapped line ends) are passed over when the field goes on after them.
void walkField(tline** line, int32_t* index, const IPObj* id, bool forward) {
  tline* l = *line;
  int32_t i = *index;
  for (int32_t guard = 0; guard < kMaxSteps; guard++) {
    if (!(forward ? stepForward(&l, &i) : stepBack(&l, &i))) break;
    const IPVis* c = charAt(l, i);
    const IPObj* o = fieldId(c);
    // The caller's position is not updated for a mark, so a mark is included only when the field
    // resumes after it. Chars F, F, mark, F end at index 3; F, F, mark, X end at index 1.
    if (!o && c && ipTLCharIsMarker(c)) continue;
    // Ids are compared by value, so neighbouring runs with equal ids are taken as one field.
    if (!o || !ipObjEqual(o, id)) break;
    *line = l;
    *index = i;
  }
}

}  // namespace

IPTLSelection* ipTLSelectField(tline* line, int32_t index) {
  if (!line || index < 0 || index >= line->count) return nullptr;
  const IPObj* id = fieldId(line->chars[index]);
  if (!id) return nullptr;
  tline* al = line;
  int32_t ai = index;
  walkField(&al, &ai, id, false);
  tline* bl = line;
  int32_t bi = index;
  walkField(&bl, &bi, id, true);
  return ipTLCreateSelection(al, al->chars[ai], bl->chars[bi]);
}

// A positive count runs forward from the index and a negative one backward, with the char at the
// index counted in both cases: index 2 with 3 covers chars 2 to 4, and index 4 with -3 covers the
// same chars. Zero makes an empty selection.
void ipTLSelectSetFromCount(IPTLSelection* selection, tline* line, int32_t index, int32_t count) {
  if (!selection || !line || line->count <= 0) return;
  if (index < 0) index = 0;
  if (index >= line->count) index = line->count - 1;
  selection->tline = line;
  if (count == 0) {
    selection->first = selection->last = line->chars[0];
    selection->count = 0;
    return;
  }
  IPVis* at = line->chars[index];
  tline* l = line;
  int32_t i = index;
  if (count > 0) {
    selection->first = at;
    // The loop starts at 1 because the char at the index is already the first of the count.
    for (int32_t k = 1; k < count; k++)
      if (!stepForward(&l, &i)) break;
    if (IPVis* c = charAt(l, i)) selection->last = c;
  } else {
    selection->last = at;
    for (int32_t k = 1; k < -count; k++)
      if (!stepBack(&l, &i)) break;
    if (IPVis* c = charAt(l, i)) {
      selection->first = c;
      // Going backward, the start may land on an earlier line, and the record's line must follow
      // it.
      selection->tline = l;
    }
  }
  selection->count = count < 0 ? -count : count;
}

IPTLSelection* ipTLSelectDup(const IPTLSelection* selection) {
  if (!selection) return nullptr;
  IPTLSelection* s = newRecord("ipTLSelectDup");
  // A shallow copy: both records point at the same line and chars, and each record is freed on its
  // own.
  if (s) *s = *selection;
  return s;
}

// ---- reading ----

void ipTLSelectGetStart(const IPTLSelection* selection, tline** line, int32_t* index) {
  // On failure the outputs are left untouched, so callers set them to null and 0 beforehand.
  // ipTLSelectGetEnd, by contrast, writes them in either case.
  if (!selection || !selection->tline || !selection->first) return;
  int32_t i = 0;
  tline* l = locate(selection->tline, selection->first, &i);
  if (!l) return;
  if (line) *line = l;
  if (index) *index = i;
}

// Reports the position after the last char. It may rewrite selection->last when that char is gone,
// which is why it takes the selection without const and why other readers call it as a repair.
void ipTLSelectGetEnd(IPTLSelection* selection, tline** line, int32_t* index) {
  tline* l = nullptr;
  int32_t i = 0;
  if (selection && selection->tline) {
    l = locate(selection->tline, selection->last, &i);
    if (!l) {
      // The last char has gone: found again from the first char and the length.
      tline* fl = locate(selection->tline, selection->first, &i);
      l = fl;
      if (l) {
        int32_t si = i;
        // Goes count - 1 steps on from the first char. Since the count also includes line ends,
        // this can overshoot when lines are crossed.
        for (int32_t k = 1; k < selection->count; k++)
          if (!stepForward(&l, &i)) break;
        // Backs up until the measured length fits. With 5-char and 4-char lines, a start at index
        // 2 and a count of 6, five steps reach index 2 of the second line, length 7; one step back
        // gives index 1 and length 6.
        for (int32_t guard = 0; selection->count != 0 && guard < kMaxSteps; guard++) {
          selection->last = charAt(l, i);
          if (lengthBetween(fl, si, l, i) <= selection->count) break;
          if (!stepBack(&l, &i)) break;
        }
      }
    }
    // At the chain's end the step fails and the position stays on the last char.
    if (l) stepForward(&l, &i);
  }
  if (line) *line = l;
  if (index) *index = l ? i : 0;
}

// Measures the length from the chars as they now stand instead of returning the stored count, and
// line ends are counted as in lengthBetween.
int32_t ipTLSelectGetNumChars(IPTLSelection* selection) {
  if (!selection) return 0;
  tline* s = nullptr;
  int32_t si = 0;
  ipTLSelectGetStart(selection, &s, &si);
  if (!s) return 0;
  int32_t ei = 0;
  tline* e = locate(selection->tline, selection->last, &ei);
  if (!e) {
    tline* l = nullptr;
    ipTLSelectGetEnd(selection, &l, &ei);  // repairs `last`
    // Looked up again because ipTLSelectGetEnd gave the position after the last char, while the
    // length needs the char's own position.
    e = locate(selection->tline, selection->last, &ei);
    if (!e) return 0;
  }
  return lengthBetween(s, si, e, ei);
}

bool ipTLSelectIsValid(const IPTLSelection* selection) {
  int32_t i = 0;
  // Only the first char is checked: a missing last char can be rebuilt from it and the count.
  return selection && locate(selection->tline, selection->first, &i) != nullptr;
}

bool ipTLSelectEqual(const IPTLSelection* a, const IPTLSelection* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  // Compares the line and the end chars by identity; the stored count plays no part.
  return a->tline == b->tline && a->first == b->first && a->last == b->last;
}

namespace {

// Walks the selected chars in order; fn returning true stops the walk (and true is returned).
template <typename Fn>
bool eachChar(IPTLSelection* selection, Fn fn) {
  // The common walk behind the char enumerations. It steps on from the same line and index after
  // each call, so fn must not move or delete chars or lines.
  tline* l = nullptr;
  int32_t i = 0;
  ipTLSelectGetStart(selection, &l, &i);
  if (!l) return false;
  int32_t ei = 0;
  tline* e = locate(selection->tline, selection->last, &ei);
  if (!e) {
    tline* dummy = nullptr;
    // Called only for its repair of the last char; the position it returns is not used.
    ipTLSelectGetEnd(selection, &dummy, &ei);
    e = locate(selection->tline, selection->last, &ei);
    if (!e) return false;
  }
  for (int32_t guard = 0; guard < kMaxSteps; guard++) {
    if (fn(l->chars[i], l, i)) return true;
    // Tested after fn has run, so the last char is visited too.
    if (l == e && i >= ei) break;
    if (!stepForward(&l, &i)) break;
  }
  return false;
}

}  // namespace

bool ipTLSelectHasChar(IPTLSelection* selection, const IPVis* ch) {
  if (!selection || !ch) return false;
  return eachChar(selection, [ch](IPVis* c, tline*, int32_t) { return c == ch; });
}

bool ipTLSelectIsSingleLine(IPTLSelection* selection) {
  tline* s = nullptr;
  int32_t si = 0;
  ipTLSelectGetStart(selection, &s, &si);
  tline* e = nullptr;
  int32_t ei = 0;
  ipTLSelectGetEnd(selection, &e, &ei);
  return s && s == e;
}

bool ipTLSelectIsMarker(const IPTLSelection* selection) {
  // First and last must be the same char, so only a selection of exactly one char can be a marker.
  if (!selection || !selection->first || selection->first != selection->last) return false;
  const IPVis* c = selection->first;
  if (!ownFontChar(c)) return false;
  int32_t code = -1;
  const IPText& t = c->u.text;
  // The code is read from the text codes when there are any and from the glyphs otherwise; the
  // space mark does not count as a marker.
  if (t.codes && t.codes->count > 0) code = t.codes->chars[0].code;
  else if (c->glyphs && c->glyphCount > 0) code = c->glyphs[0].code;
  return static_cast<uint32_t>(code) != IP_TL_SPACE_MARK;
}

bool ipTLSelectHasHiddenLine(IPTLSelection* selection) {
  if (!selection || !selection->tline) return false;
  int32_t i = 0;
  tline* end = locate(selection->tline, selection->last, &i);
  int32_t steps = 0;
  for (tline* l = selection->tline; walk(l, &steps); l = l->next) {
    if (l->count > 0 && ipTLIsAllHidden(l)) return true;
    // If the last char cannot be found the walk stops after the first line, instead of running on
    // to the chain's end.
    if (l == end || !end) break;
  }
  return false;
}

// ---- enumerations ----

int ipTLSelectEnumChars(IPTLSelection* selection, IPTLSelCharFn fn, void* user) {
  if (!selection || !fn) return 0;
  bool stopped = eachChar(selection, [&](IPVis* c, tline* l, int32_t i) { return fn(c, l, i, user) != 0; });
  // A stop is reported as the current error code, so it reads as a failure only if fn had an error
  // set. A callback may therefore also stop early just because it has its answer.
  return stopped ? kvoErrorCode() : 0;
}

int ipTLSelectEnumLines(IPTLSelection* selection, IPTLSelLineFn fn, void* user) {
  if (!selection || !fn || !selection->tline) return 0;
  int32_t i = 0;
  tline* end = locate(selection->tline, selection->last, &i);
  int32_t steps = 0;
  for (tline* l = selection->tline; walk(l, &steps); l = l->next) {
    // Lines come whole and empty ones are included, whatever part of them is selected. The return
    // value follows the same rule as in ipTLSelectEnumChars.
    if (fn(l, user)) return kvoErrorCode();
    if (l == end || !end) break;
  }
  return 0;
}

// Gathers the selected chars of one paragraph after another into a temporary array, without soft
// hyphens so that divided words read whole, and passes each array to kvoFindMatchPara.
int ipTLSelectEnumPara(IPTLSelection* selection, KVOFind* find) {
  if (!selection) return 0;
  tline* l = nullptr;
  int32_t i = 0;
  ipTLSelectGetStart(selection, &l, &i);
  if (!l) return 0;
  int32_t ei = 0;
  tline* e = locate(selection->tline, selection->last, &ei);
  if (!e) return 0;
  for (int32_t guard = 0; l && guard < kMaxSteps; guard++) {
    // The paragraph's lines: from l to a line ending with a paragraph mark or holding the end.
    int32_t total = 0;
    tline* stop = l;
    int32_t steps = 0;
    for (tline* k = l; walk(k, &steps); k = k->next) {
      total += k->count;
      stop = k;
      if (k == e || (k->count > 0 && ipTLIsParaBreakAt(k, k->count - 1))) break;
    }
    // The total counts whole lines, so it is an upper bound for what the second pass stores; the
    // extra entry keeps the size above zero.
    auto** chars = static_cast<IPVis**>(kvoCalloc(sizeof(IPVis*) * (total + 1), "ipTLSelectEnumPara Text Array"));
    if (!chars) return kvoErrorCode();
    int32_t n = 0;
    steps = 0;
    for (tline* k = l; walk(k, &steps); k = k->next) {
      // The start index applies only to the first line of the selection; it is reset to 0 before
      // the next paragraph.
      int32_t from = k == l ? i : 0;
      int32_t to = k == e ? ei : k->count - 1;
      for (int32_t m = from; m <= to && m < k->count; m++)
        if (!softHyphen(k->chars[m])) chars[n++] = k->chars[m];
      if (k == stop) break;
    }
    // The second argument is the index of the last char, not the count, so an empty array is
    // skipped rather than passed with -1.
    int r = n > 0 ? kvoFindMatchPara(chars, n - 1, find) : 0;
    free(chars);
    if (r) return kvoErrorCode();
    if (stop == e) break;
    l = ipTLGetNextNonEmpty(stop);
    i = 0;
  }
  return 0;
}

int ipTLSelectEnumParaStyles(IPTLSelection* selection, IPTLSelStyleFn fn, void* user) {
  if (!selection || !fn) return 0;
  // Widened first because the style sits on the paragraph's end marker, which a selection inside
  // the paragraph would not contain.
  IPTLSelection* whole = ipTLSelectWholeParas(selection);
  if (!whole) return 0;
  int32_t i = 0;
  tline* start = whole->tline;
  tline* end = locate(whole->tline, whole->last, &i);
  int rc = 0;
  int32_t steps = 0;
  for (tline* l = start; end && walk(l, &steps); l = l->next) {
    if (l->count > 0 && ipTLIsBreakAt(l, l->count - 1)) {
      // The style carried by this line's own marker.
      IPVis* marker = nullptr;
      IPDict* style = ipTLGetParaStyle(l, &marker);
      // The marker returned may stand on another line; requiring it on this one keeps a style from
      // being reported for a line that does not carry it.
      if (style && marker && indexOf(l, marker) >= 0 && fn(l, style, user)) {
        rc = kvoErrorCode();
        // Leaves the loop rather than returning, so that the widened selection is still freed
        // below.
        break;
      }
    }
    if (l == end) break;
  }
  free(whole);
  return rc;
}

int kvoFindMatchPara(IPVis** chars, int32_t last, KVOFind* find) {
  (void)chars;
  (void)last;
  (void)find;
  return 0;
}

// ---- character properties and line boxes of a selection

namespace {

IPDict* propsOf(const IPVis* v) { return v && v->type == IP_VIS_TEXT ? v->u.text.properties : nullptr; }

// Values that stand for "not set": null, an empty name or string, false and zero.
// ipTLSelectSetProp removes the key for these, so setting a property to 0 deletes it instead of
// storing 0.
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

// Returns the value held by the first char when the other selected chars have an equal one, else
// null. The object still belongs to that char's dictionary and must not be freed by the caller.
IPObj* ipTLSelectGetProp(const IPTLSelection* sel, const char* key) {
  if (!sel || !sel->first || !key) return nullptr;
  IPObj* value = ipdm::probeQuiet(propsOf(sel->first), key);
  if (!value) return nullptr;
  // The callback captures nothing, so that it converts to a plain function pointer; its state
  // travels through the user pointer.
  struct Walk {
    const char* key;
    IPObj* value;
    bool equal;
  } walk{key, value, true};
  ipTLSelectEnumChars(
      const_cast<IPTLSelection*>(sel),
      [](IPVis* ch, tline* line, int32_t index, void* user) {
        auto* w = static_cast<Walk*>(user);
        // Paragraph marks are passed over, so a mark without the property does not make the
        // selection look mixed.
        if (ipTLIsParaBreakAt(line, index)) return 0;
        IPObj* v = ipdm::probeQuiet(propsOf(ch), w->key);
        if (v && ipObjEqual(v, w->value)) return 0;
        w->equal = false;
        return 1;
      },
      &walk);
  // Differing values are an answer and not a failure, so no error is left set; one pending from
  // before the call is cleared as well.
  kvoClearError();
  return walk.equal ? value : nullptr;
}

// Sets the key on the selected text chars, or removes it when the value is empty. A failure stops
// the walk, and chars already handled keep their new value.
int ipTLSelectSetProp(const IPTLSelection* sel, const char* key, const IPObj* value) {
  if (!sel || !key) return KVO_ERR_INVALID_ARG;
  tline* start = nullptr;
  int32_t i = 0;
  ipTLSelectGetStart(sel, &start, &i);
  // Done before the walk, so the page is marked even if no char ends up different.
  if (start && start->page) ipPageSetModified(start->page);
  struct Walk {
    const char* key;
    const IPObj* value;
    bool remove;
  } walk{key, value, emptyValue(value)};
  return ipTLSelectEnumChars(
      const_cast<IPTLSelection*>(sel),
      [](IPVis* ch, tline* line, int32_t, void* user) {
        auto* w = static_cast<Walk*>(user);
        if (ch->type != IP_VIS_TEXT) return 0;
        IPDict* props = ch->u.text.properties;
        // Undo gives the char a copy of its dictionary as it was.
        IPDoc* doc = line->page ? line->page->doc : nullptr;
        // Saved before the change is made. Removing a key from a char without properties changes
        // nothing, so no undo record is written for it.
        if (doc && doc->select && ipDocTLUndoOn(doc) && (props || !w->remove)) {
          IPTLAttrUndo saved{};
          saved.oldValue = ipdm::nullValue();
          saved.key = ipNameFromStr(w->key);
          saved.properties = 1;
          saved.oldProperties = props ? ipDictDup(props) : nullptr;
          if (props && !saved.oldProperties) return 1;
          if (ipTLUndoSave(doc->select, ch, &saved, sizeof saved, IP_TLUNDO_ATTRIBUTE, line->page->index)) return 1;
        }
        if (w->remove) {
          // The line is marked changed only if the key was really there.
          if (props && ipdm::remove(props, w->key)) ipTLSetChanged(line);
          return 0;
        }
        if (!props) {
          props = ipDictCreate(doc);
          if (!props) return 1;
          ch->u.text.properties = props;
        } else if (std::strcmp(w->key, "FID") == 0) {
          // A different field id goes into a copy of the dictionary, so anything else holding the
          // old dictionary keeps its own id. The other keys are written in place.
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
  // Page index the boxes are wanted for; chars on other pages are passed over.
  int32_t page;
  tline* line = nullptr;  // line of the box being built
  // While this is false, line and box hold nothing to be flushed.
  bool open = false;
  KVORect box{};
  KVORect* boxes = nullptr;
  int32_t n = 0;
  int32_t capacity = 0;
  galley* lastGal = nullptr;  // galley of the last box kept
  bool failed = false;
};

// Closes the box being built and adds it to the array. It does nothing when no box is open, so it
// can be called at any line change and once more at the end.
void flushBox(BoxWalk* w) {
  if (!w->open) return;
  w->open = false;
  // A line whose chars are all hidden gets no box and does not become the reference for trimming
  // the next one.
  if (ipTLIsAllHidden(w->line)) return;
  KVORect b = w->box;
  galley* gal = w->line->gal;
  // Within one galley a box that reaches above the bottom of the box before it is cut there, so
  // the two do not overlap: with a previous bottom of 700, a top of 704 becomes 700.
  if (w->n > 0 && gal && w->lastGal == gal && b.top > w->boxes[w->n - 1].bottom) b.top = w->boxes[w->n - 1].bottom;
  if (w->n == w->capacity) {
    // The capacity goes 8, 16, 32 and so on, so the array is seldom moved.
    int32_t cap = w->capacity ? w->capacity * 2 : 8;
    auto* grown = static_cast<KVORect*>(kvoRealloc(w->boxes, sizeof(KVORect) * static_cast<size_t>(cap),
                                                   "ipTLSelectionGetBBoxes"));
    // The array pointer is replaced only on success, so the block already held can still be freed
    // by ipTLSelectionGetBBoxes.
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

// Returns one box per visible line of the selection on the page, in an array the caller frees.
// Null with a count of 0 means either that there are no boxes or that memory ran out.
KVORect* ipTLSelectionGetBBoxes(const IPTLSelection* sel, int32_t pageNumber, int32_t* count) {
  if (count) *count = 0;
  BoxWalk w;
  w.page = pageNumber;
  ipTLSelectEnumChars(
      const_cast<IPTLSelection*>(sel),
      [](IPVis* ch, tline* line, int32_t, void* user) {
        auto* w = static_cast<BoxWalk*>(user);
        if (!line->page || line->page->index != w->page) return 0;
        // Works on a copy, so turning and normalising leave the char's own box alone. Normalising
        // comes after the turn, which can exchange the sides, and before the union.
        KVORect r = ch->bbox;
        if (line->page->quadSpace && line->page->quadSpace->transform) kvoRectRotate(line->page->quadSpace, &r);
        kvoRectNormalise(&r);
        // Chars arrive line by line, so a new line means the previous box is complete.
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
  // The last line has no later char to close its box, so it is flushed here.
  flushBox(&w);
  if (w.failed || w.n == 0) {
    free(w.boxes);
    return nullptr;
  }
  if (count) *count = w.n;
  return w.boxes;
}
