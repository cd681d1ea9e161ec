// Selection attribute setters and the re-layout, stamp and split machinery behind them.
#include "ipd/iptlselset.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfobject.h"
#include "ipd/ipform.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/iptext.h"
#include "ipd/iptextdecoration.h"
#include "ipd/iptextops.h"
#include "ipd/iptlattr.h"
#include "ipd/iptldelete.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselpara.h"
#include "ipd/iptlundo.h"
#include "ipd/ipvisual.h"

namespace {

// Applied when a char is raised or lowered and divided out again when it is cleared: 12 becomes
// 7.5, and 7.5 / 0.625 gives 12 back.
constexpr float kSuperScriptRatio = 0.625f;

bool isText(const IPVis* v) { return v && v->type == IP_VIS_TEXT; }
bool marker(const IPVis* v) { return ipTLCharIsMarker(v); }
// The private space mark is let through here, so fill colour and decoration changes reach it while
// other markers keep theirs.
bool markerNotSpace(const IPVis* v) { return marker(v) && static_cast<uint32_t>(ipTLCharCode(v)) != IP_TL_SPACE_MARK; }
bool listLabel(const IPVis* v) { return ipTLCharIsListLabel(v); }

float sizeOf(const IPVis* v) { return ipTextGetFontSize(v); }
int32_t superScriptOf(const IPVis* v) { return ipTLCharSuperScript(v); }

IPDoc* docOf(const tline* l) { return l && l->page ? l->page->doc : nullptr; }
IPDoc* docOf(const IPTLSelection* s) { return s ? docOf(s->tline) : nullptr; }
int32_t pageIndex(const tline* l) { return l && l->page ? l->page->index : -1; }

// The undo stack while the document records text-layout undo, else null.
IPSelect* undoOf(const tline* l) {
  // Null also when the document has no object selection. The helpers below take null as "change
  // without recording", not as an error.
  IPDoc* doc = docOf(l);
  return doc && ipDocTLUndoOn(doc) ? doc->select : nullptr;
}

// Falls back to the memory code, so a failed allocation that recorded no error is still reported
// to the caller.
int fail() { return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY; }

// Calls fn(ch, line, index) for every selected char; fn returning non-zero stops the walk and
// that value is returned.
template <typename Fn>
int each(IPTLSelection* sel, Fn fn) {
  return ipTLSelectEach(sel, fn);
}

// Selection, galley snapshots and a reflow step, before a change that reflows.
void recordReflowing(IPTLSelection* sel, int32_t mode) {
  // These must run before the first char changes, since the selection and the snapshots have to
  // hold the state that undo returns to.
  ipTLRecordSelection(sel);
  ipTLSelectRecordSnapShots(sel);
  ipTLRecordReflow(sel, mode);
}

void modified(tline* l) {
  if (l && l->page) ipPageSetModified(l->page);
}

// Both ends of the selection; false when either cannot be found.
bool ends(IPTLSelection* sel, tline** s, int32_t* si, tline** e, int32_t* ei) {
  *s = nullptr;
  *si = 0;
  // The start line is cleared first, so a start that is not found shows up as null in the test
  // below.
  ipTLSelectGetStart(sel, s, si);
  if (!*s || !sel->last) return false;
  *e = ipTLFindChar(*s, sel->last, ei);
  // The index is checked against the char itself: callers use it as a loop bound and must not run
  // on a position that does not hold sel->last.
  return *e && *ei >= 0 && *ei < (*e)->count && (*e)->chars[*ei] == sel->last;
}

// Returns 0 when nothing is being recorded, so callers go on to make the change; a non-zero result
// means the old value was not saved and the change must not be made.
int saveFloat(tline* l, IPVis* c, float value, uint16_t kind) {
  IPSelect* undo = undoOf(l);
  return undo ? ipTLUndoSave(undo, c, &value, sizeof value, kind, pageIndex(l)) : 0;
}

// Font size with undo; the char's base size follows.
int setSize(tline* l, IPVis* c, float size) {
  if (IPSelect* undo = undoOf(l)) {
    // Shown, base and set size are saved together, before the call below overwrites them. If
    // saving fails, the char keeps its size.
    const IPTLSizeUndo was{sizeOf(c), c->u.text.baseSize, c->u.text.setSize};
    if (int rc = ipTLUndoSave(undo, c, &was, sizeof was, IP_TLUNDO_FONT_SIZE, pageIndex(l))) return rc;
  }
  ipTextSetSizeAndOrig(c, size);
  modified(l);
  return 0;
}

int setRise(tline* l, IPVis* c, float rise) {
  if (int rc = saveFloat(l, c, c->u.text.rise, IP_TLUNDO_RISE)) return rc;
  c->u.text.rise = rise;
  return 0;
}

}  // namespace

// ---- machinery ----

void ipTLSelectReposition(IPTLSelection* sel, IPMatrix* matrix) {
  // When an end cannot be found, nothing moves and matrix is not written.
  tline *s, *e;
  int32_t si, ei;
  if (!ends(sel, &s, &si, &e, &ei)) return;
  IPMatrix pen{};
  int32_t steps = 0;
  // The step limit (about 4.2 million lines) ends the walk even if the chain never reaches e.
  for (tline* l = s; l && steps++ < (1 << 22); l = l->next) {
    // The range is half open. With a selection from index 3 of the first line to index 5 of the
    // last, the first line runs from 3 to its count and the last from 0 to 6.
    int32_t from = l == s ? si : 0;
    int32_t to = l == e ? ei + 1 : l->count;
    if (l->count > 0 && from < l->count) {
      // The pen runs along the baseline: rises are left out while placing, then each char is
      // placed again at its own origin with its rise.
      std::vector<float> rises;
      // The old rises are kept in range order, so the entry for index k is found at k - from when
      // they are put back.
      for (int32_t k = from; k < to; k++) {
        rises.push_back(l->chars[k]->u.text.rise);
        l->chars[k]->u.text.rise = 0;
      }
      ipTLRepositionRange(l, from, to);
      for (int32_t k = from; k < to; k++) {
        IPVis* c = l->chars[k];
        c->u.text.rise = rises[static_cast<size_t>(k - from)];
        // A copy is passed because the positioning call takes a matrix it can advance; the char's
        // own origin must stay where the placing pass put it.
        IPMatrix at = c->u.text.matrix;
        ipTextPositionChars(c, &at);
      }
      // The last char is positioned once more from its own origin, this time into pen, which
      // leaves pen behind that char. Each later line overwrites it, so the caller gets the pen of
      // the last line that had chars to place.
      IPVis* last = l->chars[to - 1];
      pen = last->u.text.matrix;
      ipTextPositionChars(last, &pen);
    }
    if (l == e) break;
  }
  if (matrix) *matrix = pen;
}

void ipTLSelectRelayout(IPTLSelection* sel) {
  tline *s, *e;
  int32_t si, ei;
  if (!ends(sel, &s, &si, &e, &ei)) return;
  // Placing comes first because the line sizes and boxes computed below have to reflect the new
  // positions.
  ipTLSelectReposition(sel, nullptr);
  int32_t steps = 0;
  for (tline* l = s; l && l->chars && steps++ < (1 << 22); l = l->next) {
    l->size = ipTLGetFontSize(l);
    ipTLComputeBox(l);
    l->dirty = 1;
    ipTLSetChanged(l);
    if (l == e) break;
  }
}

int ipTLSelectStampEdit(IPTLSelection* sel, int relayout) {
  if (!sel || !sel->tline || !sel->tline->page) return 0;
  IPDoc* doc = docOf(sel);
  if (!doc) return 0;
  IPObj ci{};
  // Paragraphs and chars get the same number, the document's current one; this function does not
  // advance it.
  ipObjSetInt(doc->contentIdCurrent, &ci);
  // Paragraphs are stamped first; if that fails, no char identifier has been touched yet.
  if (int rc = ipTLSelectSetParaAttr(sel, "CI", &ci, relayout)) return rc;
  return each(sel, [&](IPVis* c, tline* l, int32_t) {
    // The identifier with an undo record while undo is recorded, else directly.
    if (ipDocTLUndoOn(doc)) {
      if (int rc = ipTextAssignContentId(doc, c)) return rc;
    } else if (isText(c) && !doc->contentIdOff) {
      // With contentIdOff set the char keeps its old identifier, but its line and page are still
      // marked below.
      c->u.text.contentId = doc->contentIdCurrent;
    }
    ipTLSetChanged(l);
    modified(l);
    return 0;
  });
}

int ipTLSelectSplitChars(IPTLSelection* sel) {
  tline *s, *e;
  int32_t si, ei;
  if (!ends(sel, &s, &si, &e, &ei)) return 0;
  // The original last char is remembered because sel->last is moved to a new char when that one is
  // split, and the loop must still recognise where to stop.
  IPVis* stop = sel->last;
  tline* l = s;
  int32_t i = si;
  for (int32_t guard = 0; l && guard < (1 << 22); guard++) {
    // The count is read again on each turn, since insertions lengthen the line during the walk.
    // Empty lines are passed over here too.
    if (i >= l->count) {
      if (l == e || !l->next) break;
      l = l->next;
      i = 0;
      continue;
    }
    IPVis* c = l->chars[i];
    // Markers and non-text objects count as one and are never split.
    int n = isText(c) && !marker(c) ? ipTextGetCharCount(c) : 1;
    if (n > 1) {
      istr text = ipTextGetIStr(c);
      size_t len = text ? istrlen(text) : 0;
      if (len > 1) {
        // The char keeps its first code; the rest follow as chars of their own.
        CodeString* codes = c->u.text.codes;
        // Codes and glyphs are cut to the first before the rest is inserted, otherwise the
        // remaining characters would appear twice.
        if (codes && codes->count > 1) codes->count = 1;
        if (c->glyphs && c->glyphCount > 1) c->glyphCount = 1;
        // For "abc" at index 4, b goes to 5 and c to 6. The new chars take the font, nominal size,
        // fill and stroke of the char they come from.
        for (size_t k = 1; k < len; k++) {
          if (int rc = ipTLInsertChar(l, i + static_cast<int32_t>(k), text[k], c->u.text.font, ipTextGetNominalSize(c),
                                      ipTextIsFilled(c) ? &c->fill : nullptr, ipTextIsStroked(c) ? &c->stroke : nullptr)) {
            free(text);
            return rc;
          }
        }
        l->dirty = 1;
        ipTLSetChanged(l);
        // The selection must still cover the whole text, so its end moves to the last piece.
        // sel->first needs no change, as the split char stays in place as the first piece.
        if (c == stop) sel->last = l->chars[i + static_cast<int32_t>(len) - 1];
        // Moves to the last inserted piece, so that the i++ below lands on the next original char:
        // from 4 with three pieces to 6, then 7.
        i += static_cast<int32_t>(len) - 1;
      }
      free(text);
    }
    if (c == stop) break;
    i++;
  }
  return 0;
}

// ---- character attributes ----

int ipTLSelectSetFontSize(IPTLSelection* sel, float size) {
  if (!sel) return 0;
  recordReflowing(sel, 2);
  // Non-text objects and chars without a positive size are passed over.
  int rc = each(sel, [&](IPVis* c, tline* l, int32_t) { return isText(c) && sizeOf(c) > 0 ? setSize(l, c, size) : 0; });
  // Runs even after a failed walk, so that chars already resized are placed and their lines
  // measured; the error is returned afterwards.
  ipTLSelectRelayout(sel);
  return rc;
}

namespace {

// A char of the same kind (rise of mode's sign) to take size and rise from: the char just
// before the position, else the one nearest the target size before and then after it (used
// only when within 1.4 of the target).
IPVis* superScriptReference(tline* line, int32_t index, int32_t mode, float target) {
  // A rise within 0.0005 of zero counts as none, so rounding residue does not make a normal char a
  // reference.
  auto sameSign = [mode](const IPVis* v) {
    float r = isText(v) ? v->u.text.rise : 0;
    return std::fabs(r) > 0.0005f && (mode > 0 ? r > 0 : r < 0);
  };
  tline* pl = line;
  int32_t pi = index;
  // The direct neighbour wins whatever its size, so a run stays uniform: once the first char of a
  // selection is raised, the next one finds it here and copies its size and rise.
  if (ipTLPrevPos(&pl, &pi) && !(pl == line && pi == index) && pi < pl->count && sameSign(pl->chars[pi]))
    return pl->chars[pi];
  IPVis* best = nullptr;
  float bestDiff = 0;
  bool done = false;
  auto consider = [&](IPVis* v) {
    if (done || !sameSign(v)) return;
    float d = std::fabs(sizeOf(v) - target);
    // The strict comparison keeps the earlier find on a tie. For target 7.5, a 7.0 before the
    // position beats an 8.0 after it.
    if (!best || d < bestDiff) {
      best = v;
      bestDiff = d;
    }
    // An exact size match ends both searches at once.
    if (d <= 0.0005f) done = true;
  };
  // Before the position, walking back through the chain; then after it.
  for (tline* l = line; l && !done; l = l->prev)
    for (int32_t k = (l == line ? index : l->count) - 1; k >= 0 && !done; k--) consider(l->chars[k]);
  for (tline* l = line; l && !done; l = l->next)
    for (int32_t k = l == line ? index + 1 : 0; k < l->count && !done; k++) consider(l->chars[k]);
  // For target 7.5 a best match of 8.5 is used, but one of 9.0 is 1.5 away and gives null, so the
  // caller falls back to the fixed ratio.
  return best && bestDiff < 1.4f ? best : nullptr;
}

// The nearest char before the position (across lines) that is neither super- nor subscript.
IPVis* normalBefore(tline* line, int32_t index) {
  // Chars are cleared in selection order, so one that has just been cleared can serve as the
  // reference for the next.
  for (tline* l = line; l; l = l->prev)
    for (int32_t k = (l == line ? index : l->count) - 1; k >= 0; k--)
      if (isText(l->chars[k]) && !marker(l->chars[k]) && superScriptOf(l->chars[k]) == 0) return l->chars[k];
  return nullptr;
}

}  // namespace

int ipTLSelectSetSuperScript(IPTLSelection* sel, int32_t mode) {
  if (!sel) return 0;
  recordReflowing(sel, 2);
  // Clearing pass.
  int rc = each(sel, [&](IPVis* c, tline* l, int32_t i) {
    if (!isText(c) || superScriptOf(c) == 0) return 0;
    IPVis* ref = normalBefore(l, i);
    // The raised size is read before anything changes, since both the rise and the restored size
    // are worked out from it.
    float own = sizeOf(c);
    if (int r = ipTLSetCharStyleSuperScript(l, c, 0)) return r;
    if (ref) {
      if (int r = setRise(l, c, own != 0 ? sizeOf(ref) / own * ref->u.text.rise : 0)) return r;
      return setSize(l, c, sizeOf(ref));
    }
    if (int r = setRise(l, c, 0)) return r;
    // No normal char precedes this one, so the reduction is undone by calculation: 7.5 / 0.625 =
    // 12.
    return setSize(l, c, own / kSuperScriptRatio);
  });
  if (rc) return rc;
  // Every char is back at normal size by now. Without the clearing pass, a superscript set again
  // would shrink twice, from 12 to 7.5 to 4.6875.
  if (mode != 0) {
    float factor = mode > 0 ? 0.5f : -0.5f;
    rc = each(sel, [&](IPVis* c, tline* l, int32_t i) {
      if (!isText(c) || listLabel(c)) return 0;
      // Taken from the size before the change: 12 gives 7.5, which is also what the reference
      // search measures candidates against.
      float target = sizeOf(c) * kSuperScriptRatio;
      IPVis* ref = superScriptReference(l, i, mode, target);
      if (ref) {
        if (int r = setSize(l, c, sizeOf(ref))) return r;
        // The size was set just above, so sizeOf(c) is already the new one and the quotient is
        // about 1 when the size was taken over as given.
        if (int r = setRise(l, c, sizeOf(ref) / sizeOf(c) * ref->u.text.rise)) return r;
      } else {
        if (int r = setSize(l, c, target)) return r;
        float own = sizeOf(c);
        // Rise is a fraction of the char's own size. For the first selected char the quotient is
        // 1, giving plain 0.5 or -0.5.
        if (int r = setRise(l, c, own != 0 ? sizeOf(sel->first) / own * factor : 0)) return r;
      }
      if (int r = ipTLSetCharStyleSuperScript(l, c, mode)) return r;
      // The size just set is the raised glyphs' own: the size that font adjustment restores is
      // the nominal one.
      if (c->u.text.baseSize != 0) c->u.text.baseSize = ipTextGetNominalSize(c);
      return 0;
    });
    if (rc) return rc;
  }
  if ((rc = ipTLSelectStampEdit(sel, 1))) return rc;
  ipTLSelectRelayout(sel);
  return 0;
}

int ipTLSelectSetRise(IPTLSelection* sel, float rise) {
  // The first char's size is the unit of the rise, so the selection has to start on text.
  if (!sel || !isText(sel->first)) return 0;
  recordReflowing(sel, 2);
  float firstSize = sizeOf(sel->first);
  int rc = each(sel, [&](IPVis* c, tline* l, int32_t) {
    if (!isText(c) || listLabel(c) || sizeOf(c) == 0) return 0;
    // Converts the fraction so that all chars rise by the same distance. With a first size of 12
    // and rise 0.5, a char of size 8 gets 12 / 8 * 0.5 = 0.75, and both move by 6.
    return setRise(l, c, firstSize / sizeOf(c) * rise);
  });
  ipTLSelectRelayout(sel);
  if (rc) return rc;
  return ipTLSelectStampEdit(sel, 1);
}

namespace {

// A change recorded as one undo entry holding an array of per-char elements: fill(ch, line)
// changes a char and gives its element. The array has room for the selection length plus two.
template <typename Entry, typename Fill>
int arrayChange(IPTLSelection* sel, const char* tag, int32_t reflowMode, Fill fill,
                int (*save)(IPSelect*, const Entry*, int32_t)) {
  int32_t n = ipTLSelectGetNumChars(sel) + 2;
  auto* list = static_cast<Entry*>(kvoCalloc(sizeof(Entry) * static_cast<size_t>(n), tag));
  // Allocation comes before recording, so running out of memory leaves neither undo records nor
  // changed chars behind.
  if (!list) return fail();
  recordReflowing(sel, reflowMode);
  int32_t k = 0;
  each(sel, [&](IPVis* c, tline* l, int32_t) {
    if (!isText(c)) return 0;
    // Stops before a char is changed whose old value would have no room in the array.
    if (k >= n) return 1;
    list[k++] = fill(c, l);
    return 0;
  });
  int rc = 0;
  // Saved after the walk as one entry. An empty array is not saved, and without undo recording the
  // old values are simply dropped.
  if (k > 0 && undoOf(sel->tline)) rc = save(undoOf(sel->tline), list, k);
  free(list);
  ipTLSelectRelayout(sel);
  return rc;
}

}  // namespace

int ipTLSelectSetCharSpace(IPTLSelection* sel, int32_t reflowMode, float value, float delta) {
  if (!sel) return 0;
  return arrayChange<IPTLCharSpacing>(
      sel, "ipTLSelectSetCharSpace", reflowMode,
      [&](IPVis* c, tline*) {
        IPText& t = c->u.text;
        // The old values, with the char they belong to, are captured before the assignment below.
        IPTLCharSpacing old{t.charSpacing, t.setCharSpacing, c};
        // A non-zero delta makes value irrelevant. At size 10, value 50 gives 0.5; a delta of 20
        // on top of that gives 0.2 + 0.5 = 0.7.
        float v = delta == 0 ? sizeOf(c) * value / 1000.0f : sizeOf(c) * delta / 1000.0f + t.charSpacing;
        t.charSpacing = t.setCharSpacing = v;
        return old;
      },
      ipTLUndoSaveCharSpacing);
}

int ipTLSelectSetCharSpaceMode(IPTLSelection* sel, int32_t reflowMode, float value) {
  // Delta 0 selects the absolute branch, so value replaces the present spacing.
  return ipTLSelectSetCharSpace(sel, reflowMode, value, 0);
}

int ipTLSelectSetWordSpace(IPTLSelection* sel, int32_t reflowMode, float value) {
  if (!sel) return 0;
  recordReflowing(sel, reflowMode);
  int rc = each(sel, [&](IPVis* c, tline* l, int32_t) {
    if (!isText(c)) return 0;
    IPText& t = c->u.text;
    // Unlike character spacing, each char gets its own undo record here, so a failure stops the
    // walk before that char is changed.
    if (IPSelect* undo = undoOf(l)) {
      IPTLWordSpacingUndo saved{t.setWordSpacing, t.wordSpacing};
      if (int r = ipTLUndoSave(undo, c, &saved, sizeof saved, IP_TLUNDO_WORD_SPACING, pageIndex(l))) return r;
    }
    // At size 12, a value of 250 gives a word spacing of 3.
    t.wordSpacing = t.setWordSpacing = sizeOf(c) * value / 1000.0f;
    return 0;
  });
  ipTLSelectRelayout(sel);
  return rc;
}

int ipTLSelectSetHorizScale(IPTLSelection* sel, float scale) {
  // An object selection is required here even when undo is not being recorded; without one the
  // scale is left as it is.
  if (!sel || !sel->tline || !sel->tline->page || !docOf(sel) || !docOf(sel)->select) return 0;
  return arrayChange<IPTLHorizScale>(
      sel, "ipTLSelectSetHorizScale", 2,
      [&](IPVis* c, tline* l) {
        IPTLHorizScale old{ipTextGetHorizontalScale(c), c};
        ipTextSetHorizontalScale(c, scale);
        modified(l);
        return old;
      },
      ipTLUndoSaveHorizScale);
}

int ipTLSelectSetDecorKind(IPTLSelection* sel, int kind, int on) {
  // kind indexes the two halves of the decoration record, so other values must not get past this
  // point.
  if (!sel || kind < 0 || kind > 1) return 0;
  ipTLRecordSelection(sel);
  return each(sel, [&](IPVis* c, tline* l, int32_t) {
    if (!isText(c) || markerNotSpace(c)) return 0;
    auto* now = static_cast<IPTextDecoration*>(c->u.text.decoration);
    // A char without a record counts as off for both kinds, so switching off creates no record,
    // and a char already in the wanted state gets no undo entry.
    if ((now && now->half[kind].on) == (on != 0)) return 0;
    ipTLSetChanged(l);
    modified(l);
    // The old record is saved by content; length 0 stands for a char that had none.
    if (IPSelect* undo = undoOf(l)) {
      if (int r = ipTLUndoSave(undo, c, now, now ? static_cast<int32_t>(sizeof *now) : 0, IP_TLUNDO_DECORATION,
                               pageIndex(l)))
        return r;
    }
    // Records are shared between neighbouring chars: the char gets its own copy.
    auto* mine = l->page ? static_cast<IPTextDecoration*>(kvoChainAlloc(l->page->objectArena, sizeof(IPTextDecoration)))
                         : nullptr;
    if (!mine) return fail();
    // Copying the whole record keeps the other kind: switching strike-through on leaves an
    // existing underline as it was.
    if (now) {
      *mine = *now;
    } else {
      memset(mine, 0, sizeof *mine);
      // In a fresh record both halves start with automatic offset and width and follow the text
      // colour, including the kind that stays off.
      for (IPTextDecorationHalf& h : mine->half) h.autoOffset = h.autoWidth = h.colourFollowsText = 1;
    }
    mine->half[kind].on = on ? 1 : 0;
    c->u.text.decoration = mine;
    return 0;
  });
}

namespace {

// One colour step: fn(ch, line) changes a char after its colours were recorded.
template <typename Skip, typename Fn>
int colourStep(IPTLSelection* sel, const char* label, Skip skip, Fn fn) {
  if (!sel) return 0;
  IPDoc* doc = docOf(sel);
  IPSelect* select = doc ? doc->select : nullptr;
  // The step is opened before the walk, so the per-char colour records of one call are undone
  // together.
  if (select && ipSelectUndoBegin(select, label)) return fail();
  tline* touched = nullptr;
  int rc = each(sel, [&](IPVis* c, tline* l, int32_t) {
    if (!isText(c) || skip(c)) return 0;
    // The colours are recorded before fn runs; if that fails, this char keeps its colours and the
    // walk ends.
    if (IPSelect* undo = undoOf(l))
      if (int r = ipTLUndoSave(undo, c, nullptr, 0, IP_TLUNDO_COLOURS, pageIndex(l))) return r;
    fn(c, l);
    // Selected chars come line by line, so remembering the last line marks each one once rather
    // than once per char.
    if (touched != l) {
      ipTLSetChanged(l);
      touched = l;
    }
    modified(l);
    return 0;
  });
  // Reached after a failed walk too, so the step opened above is not left open.
  if (select) ipSelectUndoEnd(select);
  return rc;
}

}  // namespace

int ipTLSelectSetFillColour(IPTLSelection* sel, const IPColour* colour, int option) {
  if (!colour) return 0;
  // The private space mark is recoloured along with the text; the stroke setter below skips it
  // like the other markers.
  return colourStep(sel, "change colour", markerNotSpace, [&](IPVis* c, tline* l) {
    if (colour->inUse == -1) ipVisRemoveFill(c);
    else ipVisSetFillColour(c, l->page, colour, 2, option);
  });
}

int ipTLSelectSetStrokeColour(IPTLSelection* sel, const IPColour* colour, int option) {
  if (!colour) return 0;
  return colourStep(sel, "stroke colour", marker, [&](IPVis* c, tline* l) {
    if (colour->inUse == -1) ipVisRemoveStroke(c);
    else ipVisSetStrokeColour(c, l->page, colour, option);
  });
}

int ipTLSelectRemoveFill(IPTLSelection* sel) {
  // Chars without a fill are skipped before recording, so they add no undo entries.
  return colourStep(
      sel, "change colour", [](const IPVis* c) { return marker(c) || !ipTextIsFilled(c); },
      [](IPVis* c, tline*) { ipVisRemoveFill(c); });
}

int ipTLSelectRemoveStroke(IPTLSelection* sel) {
  return colourStep(
      sel, "remove stroke colour", [](const IPVis* c) { return marker(c) || !ipTextIsStroked(c); },
      [](IPVis* c, tline*) { ipVisRemoveStroke(c); });
}

int ipTLSelectSetStrokeWidth(IPTLSelection* sel, float width) {
  if (!sel || !sel->tline) return 0;
  // The whole galley's lines are marked once up front, so the walk below marks only pages.
  if (sel->tline->gal) ipTLGalleyMarkLines(sel->tline->gal);
  return each(sel, [&](IPVis* c, tline* l, int32_t) {
    if (!isText(c)) return 0;
    // The colour record keeps the render mode and, for this change, the line width.
    if (IPSelect* undo = undoOf(l))
      if (int r = ipTLUndoSave(undo, c, nullptr, 0, IP_TLUNDO_COLOURS, pageIndex(l))) return r;
    c->lineWidth = width;
    // Mode 2 fills and strokes, mode 1 strokes only. A char that had no stroke before gets one, as
    // the width would otherwise not show.
    ipTextSetRenderMode(c, ipTextIsFilled(c) ? 2 : 1);
    modified(l);
    return 0;
  });
}

int ipTLSelectChangeCase(IPTLSelection* sel, int mode) {
  if (!sel || mode < 0 || mode > 2) return 0;
  // The chars are collected first because the loop below inserts into and deletes from the very
  // lines the walk would be reading.
  std::vector<IPVis*> chars;
  each(sel, [&](IPVis* c, tline*, int32_t) {
    chars.push_back(c);
    return 0;
  });
  char16_t previous = IP_TL_SPACE_MARK;
  for (IPVis* c : chars) {
    if (!isText(c) || marker(c)) continue;
    int32_t i = 0;
    // The position is looked up afresh for each char, since earlier replacements may have shifted
    // the indexes. A char no longer found is skipped.
    tline* l = ipTLFindChar(sel->tline, c, &i);
    if (!l || i < 0 || i >= l->count || l->chars[i] != c) continue;
    istr text = ipTextGetIStr(c);
    if (!text || !*text) {
      free(text);
      continue;
    }
    istr converted = istrdup(text);
    if (!converted) {
      free(text);
      return fail();
    }
    bool upper = mode == 0 || (mode == 2 && iisspace(previous));
    if (upper) istrupr(converted);
    else istrlwr(converted);
    // Set before the test for an unchanged text, so that a space, which has no case, still counts
    // as the predecessor of the next char in title case.
    previous = converted[0];
    // The terminator is compared too, so a conversion that only adds characters counts as a
    // change.
    bool same = std::char_traits<char16_t>::compare(text, converted, istrlen(text) + 1) == 0;
    free(text);
    if (same) {
      free(converted);
      continue;
    }
    int32_t len = static_cast<int32_t>(istrlen(converted));
    int rc = 0;
    // The new chars go in behind the old one, which still supplies font, size and colours, and
    // only then is the old one deleted. With two characters at index 4, they go to 5 and 6 and end
    // up at 4 and 5.
    for (int32_t k = 0; k < len && !rc; k++)
      rc = ipTLInsertChar(l, i + 1 + k, converted[k], c->u.text.font, ipTextGetNominalSize(c),
                          ipTextIsFilled(c) ? &c->fill : nullptr, ipTextIsStroked(c) ? &c->stroke : nullptr);
    free(converted);
    if (!rc) rc = ipTLDeleteChar(l, i);
    if (rc) return rc;
    // The deleted char may have been an end of the selection, so that end is moved to the first or
    // last replacement: for index 4 and length 2, to 4 or 5.
    if (sel->first == c) sel->first = l->chars[i];
    if (sel->last == c) sel->last = l->chars[i + len - 1];
    // The stamp covers the whole word around the change, not just the replaced char. The temporary
    // selection is freed before its result is checked.
    if (IPTLSelection* word = ipTLSelectWord(l, i)) {
      rc = ipTLSelectStampEdit(word, 1);
      free(word);
      if (rc) return rc;
    }
  }
  return 0;
}

int ipTLSelectSetSuperScriptProp(IPTLSelection* sel, int32_t value) {
  // Size, rise and layout stay as they are, so no snapshot or reflow step is recorded.
  return each(sel, [&](IPVis* c, tline* l, int32_t) { return isText(c) ? ipTLSetCharStyleSuperScript(l, c, value) : 0; });
}
