// Text lines: creation in the page's text arena and building from text objects, char arrays
// kept in a KVOBuffer of object pointers (`chars` refreshed from the buffer after every change),
// char access and line text, chain links and navigation, text positions, caret and char boxes,
// hit tests and chain upkeep. Chars are display-list objects owned by the page's object arena;
// a line only points at them and keeps their `line` back link right. Chars come either from a
// split text object (their code string holds the one glyph) or from a glyph run; both forms
// are read here. Errors: 4 when the arena or the buffer cannot grow, 19 for indexes out of
// range, 3 for caret queries on empty lines. One thread per page.
#include "ipd/iptline.h"
#include "ipd/iptllist.h"
#include "ipd/iptltab.h"
#include "ipd/iptlundo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfont.h"
#include "ipd/ipform.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ipselect.h"
#include "ipd/ipselectpieces.h"
#include "ipd/ipsettings.h"
#include "ipd/iptext.h"
#include "ipd/iptextops.h"
#include "ipd/iptldecorate.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptlspacing.h"
#include "ipd/iptlselect.h"
#include "ipd/ipvisual.h"

namespace {

// Longest walk over a chain: a damaged chain could loop.
constexpr int32_t kMaxChainSteps = 1 << 22;
// Undo entry kind of one char's state.
constexpr int32_t kUndoCharState = 0x8021;

// An empty buffer gives a null array, not a pointer to old storage, so loops over chars must be
// bounded by count, and count has to be kept in step with the buffer's byte length by whoever
// changes either one.
void refreshChars(tline* line) {
  line->chars = line->charsBuffer && kvoBufferGetLength(line->charsBuffer)
                    ? reinterpret_cast<IPVis**>(line->charsBuffer->data)
                    : nullptr;
}

// Null for a null object and for one that is no text, which lets the helpers below take any entry
// of a line or display list and answer with a neutral value.
const IPText* textOf(const IPVis* v) { return v && v->type == IP_VIS_TEXT ? &v->u.text : nullptr; }

}  // namespace

// The code string wins over the glyph run when a char has both. -1 means there is no code to read,
// so a caller can compare the result with a mark constant without testing the type first.
int32_t ipTLCharCode(const IPVis* v) {
  const IPText* t = textOf(v);
  if (!t) return -1;
  if (t->codes && t->codes->count > 0) return t->codes->chars[0].code;
  if (v->glyphs && v->glyphCount > 0) return v->glyphs[0].code;
  return -1;
}

// A space built by makeSpaceChar has ownFont set and answers true here too. Code that looks for
// paragraph or line breaks must therefore compare the code as well, as ipTLIsBreakAt does, and not
// stop at this test alone.
bool ipTLCharIsMarker(const IPVis* v) {
  const IPText* t = textOf(v);
  return t && (v->ownFont || (t->font && (t->font->kind & IP_FONT_UNICODE)));
}

namespace {

// An ordinary char gives -1 whatever its code is, so a letter whose code happens to equal a mark
// constant is not taken for that mark.
int32_t markerCode(const IPVis* v) { return ipTLCharIsMarker(v) ? ipTLCharCode(v) : -1; }

// The Unicode value of the first glyph; 0 when it maps to nothing.
uint32_t charUnicode(const IPVis* v) {
  const IPText* t = textOf(v);
  if (!t) return 0;
  // Codes of a code string have to be mapped to Unicode, while glyph runs carry the value with
  // each glyph.
  if (t->codes && t->codes->count > 0) return ipTextGetFirstChar(v);
  if (v->glyphs && v->glyphCount > 0) return v->glyphs[0].unicode;
  return 0;
}

// Two values count as a space: the plain 32 found in page text, and the mark that makeSpaceChar
// writes into the spaces it makes.
bool isSpaceValue(uint32_t u) { return u == 32 || u == IP_TL_SPACE_MARK; }

// A text size of 0 means the size is not set there, and the object's own fontSize stands in.
float charSize(const IPVis* v) {
  const IPText* t = textOf(v);
  if (!t) return 0;
  return t->fontSize != 0 ? t->fontSize : v->fontSize;
}

// Objects that are no text have no flags set, so the flag tests built on this answer false for
// them.
uint16_t charFlags(const IPVis* v) { return textOf(v) ? v->u.text.flags : 0; }

bool isListLabel(const IPVis* v) { return (charFlags(v) & IP_TL_CHAR_LIST_LABEL) != 0; }

bool isHidden(const IPVis* v) { return (charFlags(v) & IP_TL_CHAR_HIDDEN) != 0; }

// The first glyph's start and end points (the box's baseline corners for glyph runs).
void glyphEnds(const IPVis* v, KVOPoint* start, KVOPoint* end) {
  const IPText* t = textOf(v);
  // Positions in the code string are the glyph's pen start and end, which stay right for turned
  // text. Without codes the lower left and lower right corners of the quad, p[0] and p[3], take
  // their place.
  if (t && t->codes && t->codes->count > 0) {
    const CodeChar& c = t->codes->chars[0];
    *start = KVOPoint{c.startX, c.startY};
    *end = KVOPoint{c.endX, c.endY};
    return;
  }
  *start = v ? v->quad.p[0] : KVOPoint{0, 0};
  *end = v ? v->quad.p[3] : KVOPoint{0, 0};
}

// Differs from the end given by glyphEnds once an object holds several glyphs: for a word not yet
// cut apart this is the end of its last letter, which is what a gap to the next object is measured
// from.
void lastGlyphEnd(const IPVis* v, KVOPoint* end) {
  const IPText* t = textOf(v);
  if (t && t->codes && t->codes->count > 0) {
    const CodeChar& c = t->codes->chars[t->codes->count - 1];
    *end = KVOPoint{c.endX, c.endY};
    return;
  }
  *end = v ? v->quad.p[3] : KVOPoint{0, 0};
}

const QuadSpace* spaceOf(const tline* line) { return line && line->page ? line->page->quadSpace : nullptr; }

// Page space and display space are the same when the page has no quad space or its transform is
// off; the quad is then left alone. fromDisplay is the inverse and tests the same condition, so a
// round trip gives the quad back.
void toDisplay(const tline* line, KVOQuad* q) {
  const QuadSpace* qs = spaceOf(line);
  if (qs && qs->transform) kvoQuadRotate(qs, q);
}

void fromDisplay(const tline* line, KVOQuad* q) {
  const QuadSpace* qs = spaceOf(line);
  if (qs && qs->transform) kvoQuadUnrotate(qs, q);
}

// The quad comes in by value, so the caller's copy stays in page space. It is turned before its
// bounds are taken, which makes the result a box that is upright as the page is shown.
KVORect displayRect(const tline* line, KVOQuad q) {
  toDisplay(line, &q);
  KVORect r{};
  kvoQuadBBox(&r, &q);
  return r;
}

// Turns about the origin. Both results are worked out before either is stored, because the new y
// needs the old x. With s = 1 and c = 0 (90 degrees) the point (1, 0) becomes (0, 1).
void turnPointBy(KVOPoint* p, double s, double c) {
  double x = p->x * c - p->y * s;
  double y = p->x * s + p->y * c;
  p->x = static_cast<float>(x);
  p->y = static_cast<float>(y);
}

// The turn is about the origin and not about the text, so the turned point can only be compared
// with points and quads turned by the same angle.
void turnPoint(KVOPoint* p, double degrees) {
  double s = 0, c = 1;
  kvoSinCos(kvoDegToRad(degrees), &s, &c);
  turnPointBy(p, s, c);
}

// The four corners by one sine and cosine.
void turnQuad(KVOQuad* q, double degrees) {
  double s = 0, c = 1;
  kvoSinCos(kvoDegToRad(degrees), &s, &c);
  for (KVOPoint& p : q->p) turnPointBy(&p, s, c);
}

KVOPoint quadCentre(const KVOQuad& q) {
  KVOPoint c{};
  kvoQuadGetCentre(&c, &q);
  return c;
}


IPDoc* docOf(const tline* line) { return line && line->page ? line->page->doc : nullptr; }

// Made on first use and kept in the document, so its markers and made spaces share one font. When
// creation fails the result is null and the next call tries again; callers then keep the font the
// char already has.
IPFont* ownUnicodeFont(IPDoc* doc) {
  if (!doc) return nullptr;
  if (!doc->markerFont) doc->markerFont = ipFontCreateUnicodeFont(doc);
  return doc->markerFont;
}

// The histogram mode of the gaps between a glyph's end and the next glyph's start over the
// objects in order (bins of 0.3); 0 when no bin holds more than one value.
float commonGlyphGap(IPVis** objects, int32_t n) {
  // Each gap goes to its bin as it is met: the bins, in the order first met, are all the mode
  // needs (a line's gaps fall in a handful of them).
  std::vector<std::pair<long, int>> bins;
  bins.reserve(16);
  bool have = false;
  KVOPoint prevEnd{};
  KVOPoint prevStart{};
  for (int32_t i = 0; i < n; i++) {
    // Null entries (word gaps) and non-text entries are passed over without forgetting the
    // previous glyph, so the distance between the words on either side of them is counted as a gap
    // too.
    const IPText* t = textOf(objects ? objects[i] : nullptr);
    if (!t || !t->codes) continue;
    for (int32_t k = 0; k < t->codes->count; k++) {
      const CodeChar& c = t->codes->chars[k];
      if (have) {
        float dx = prevEnd.x - prevStart.x, dy = prevEnd.y - prevStart.y;
        float len = std::sqrt(dx * dx + dy * dy);
        float gx = c.startX - prevEnd.x, gy = c.startY - prevEnd.y;
        // The gap is measured along the previous glyph's own advance, which makes it independent
        // of how the line is turned. A glyph without advance has no direction, and the plain x
        // difference is used instead.
        float g = len > 0 ? (gx * dx + gy * dy) / len : gx;
        // Rounding down keeps overlaps apart from small gaps. A gap of 0.5 gives 1.67 and lands in
        // bin 1; an overlap of -0.1 gives -0.33 and lands in bin -1, not in bin 0.
        long bin = std::lround(std::floor(g / 0.3f));
        bool found = false;
        for (auto& e : bins)
          if (e.first == bin) {
            e.second++;
            found = true;
            break;
          }
        if (!found) bins.emplace_back(bin, 1);
      }
      prevStart = KVOPoint{c.startX, c.startY};
      prevEnd = KVOPoint{c.endX, c.endY};
      have = true;
    }
  }
  if (bins.empty()) return 0;
  long best = 0;
  int count = 1;
  for (const auto& e : bins)
    if (e.second > count) {
      best = e.first;
      count = e.second;
    }
  // The middle of the winning bin is returned: bin 1 covers 0.3 to 0.6 and gives 0.45. As count
  // starts at 1 and only a larger count replaces it, gaps that each occur once give 0, and of
  // equally full bins the one met first wins.
  return count > 1 ? (static_cast<float>(best) + 0.5f) * 0.3f : 0.0f;
}

bool isTabEntry(const IPVis* v) {
  return v && v->type == IP_VIS_TEXT && ((charFlags(v) & IP_TL_CHAR_PENDING_TAB) || ipTextIsTabChar(v));
}

// Gap from the previous entry's last glyph end to the next entry's first glyph start.
float entryGap(const IPVis* prev, const IPVis* next) {
  // Taken along the previous char's advance, the same measure as in commonGlyphGap; buildLine
  // compares the two values, so both must be changed together.
  KVOPoint end{}, start{}, dummy{};
  lastGlyphEnd(prev, &end);
  glyphEnds(next, &start, &dummy);
  KVOPoint s0{}, e0{};
  glyphEnds(prev, &s0, &e0);
  float dx = e0.x - s0.x, dy = e0.y - s0.y;
  float len = std::sqrt(dx * dx + dy * dy);
  float gx = start.x - end.x, gy = start.y - end.y;
  return len > 0 ? (gx * dx + gy * dy) / len : gx;
}

// Spaces covered by the char before them are dropped (the page drew them under it).
void removeCoveredSpaces(tline* line, bool reading = false) {
  bool removed = false;
  // The first and the last char are never candidates: a space needs a char before it to be
  // covered, and a trailing space stays with the line.
  for (int32_t i = 1; i < line->count - 1; i++) {
    IPVis* c = line->chars[i];
    if (!isSpaceValue(charUnicode(c))) continue;
    KVOPoint s{}, e{}, prevEnd{};
    glyphEnds(c, &s, &e);
    lastGlyphEnd(line->chars[i - 1], &prevEnd);
    float width = e.x - s.x;
    // A space without width would make the division below meaningless. Spaces that buildLine has
    // just made start out that way.
    if (std::fabs(width) < 1e-6f) continue;
    const IPVis* before = line->chars[i - 1];
    // The share of the space's width, in percent, that the char before it reaches over. For a
    // space from 50 to 53 a previous end at 54 gives 133 and the space goes; an end at 52 gives 67
    // and it stays. A right-to-left char before it keeps the space, as its end does not lie on
    // that side.
    if (100.0f / width * (prevEnd.x - s.x) > 100.0f && !(charFlags(before) & IP_TEXT_RTL)) {
      (void)ipTLRemoveCharAt(line, i);
      if (!reading) ipPageRemoveVisObject(line->page, c);  // a read line's chars are in no list
      removed = true;
      // The next char has moved into this index and has to be looked at as well.
      i--;
    }
  }
  // Spacing is worked out once after all removals. A read line has no spacing to keep up to date.
  if (removed && !reading) (void)ipTLComputeSpacing(line);
}

// Fill and stroke of every space char after the first follow the char before it.
void inheritSpaceColours(tline* line) {
  for (int32_t i = 1; i < line->count; i++) {
    IPVis* c = line->chars[i];
    // The glyph name catches fonts whose space does not map to 32. Going forward hands a colour on
    // through a run of spaces, since each one copies from a neighbour that is already done.
    const char* name = textOf(c) && c->u.text.font ? ipFontGetGlyphName(c->u.text.font, ipTLCharCode(c)) : nullptr;
    if (charUnicode(c) == 32 || (name && std::strcmp(name, "space") == 0)) {
      c->fill = line->chars[i - 1]->fill;
      c->stroke = line->chars[i - 1]->stroke;
    }
  }
}

// Serves as the whole loop condition: it ends a walk on a null line and also after 4194303 steps
// (2 to the 22nd, less one), so a chain linked into a ring cannot hang the caller. The counter
// must start at 0 for each walk.
bool chainWalk(const tline* line, int32_t* steps) { return line && ++*steps < kMaxChainSteps; }

}  // namespace

// ---- creation and building ----

namespace {

// An empty line of the page made in the arena (the page's text arena, or a reading's scratch).
tline* lineInArena(IPPage* page, KVOChain* arena, const char* who) {
  tline* line = static_cast<tline*>(kvoChainCalloc(arena, sizeof(tline)));
  if (!line) {
    IP_ERR(KVO_ERR_MEMORY, who);
    return nullptr;
  }
  // The line lives as long as its arena, but the pointer buffer is allocated apart from it. It
  // must be given back through ipTLReadFree or ipTLChainFreeChars, or it outlives the line.
  line->charsBuffer = kvoBufferCreateX();
  if (!line->charsBuffer) return nullptr;
  line->page = page;
  line->bidiOrder = 1;
  line->charSqueeze = line->wordSqueeze = 1.0f;
  return line;
}

}  // namespace

tline* ipTLCreate(IPPage* page) {
  // A line that will be edited has to live in the page's text arena; without one there is no line,
  // and no error is raised.
  if (!page || !page->textArena) return nullptr;
  return lineInArena(page, page->textArena, "ipTLCreate");
}

namespace {

// The replacement text of a "Span" sequence whose inline property list holds ActualText and
// which encloses the text object alone (begin right before it, end right after), copied into
// the arena (the document's when null); null otherwise. *span is the sequence's begin.
const char16_t* enclosingActualText(IPPage* page, IPVis* text, IPVis** span, KVOChain* arena = nullptr) {
  *span = nullptr;
  IPVis* begin = text->prev;
  IPVis* end = text->next;
  if (!begin || !end || begin->type != IP_VIS_BDC || end->type != IP_VIS_EMC || !begin->tag ||
      strcmp(begin->tag, "Span") != 0 || !begin->properties)
    return nullptr;
  const IPObj* value = ipdm::probeQuiet(begin->properties, "ActualText");
  if (!value || value->type != IP_STRING) return nullptr;
  char16_t* units = ipObjGetIString(value, nullptr);
  // A string that cannot be converted does not stop the edit. The error is cleared and the object
  // is handled as if it had no replacement text.
  if (!units) {
    kvoClearError();
    return nullptr;
  }
  const size_t bytes = (istrlen(units) + 1) * sizeof(char16_t);
  auto* kept = static_cast<char16_t*>(kvoChainMemdup(arena ? arena : ipDocGetObjArena(page->doc), units, bytes));
  free(units);
  // The sequence is reported only once its text has been copied. ipTLExplodeInto unlinks the
  // sequence it is told about, so reporting it earlier could lose the text.
  if (kept) *span = begin;
  return kept;
}

}  // namespace

// Replaces one text object in the display list by one object per char and returns how many there
// are, or -1. The line may be null: the chars then only take the object's place on the page. A
// failure after the cut leaves the pieces in the display list, so the caller has to treat the line
// as unusable.
int32_t ipTLExplodeInto(IPPage* page, IPVis* text, tline* line) {
  if (!page || !text || text->type != IP_VIS_TEXT) return -1;
  // Read before the cut, because the object is unlinked afterwards and the value is then set on
  // each of its chars.
  int32_t superScript = ipTLCharSuperScript(text);
  // Replacement text around the object goes with its chars, which galleys move away from the
  // sequence: the first char carries it, the others add nothing.
  IPVis* span = nullptr;
  // An object that carries replacement text already keeps it, and the sequence around it is left
  // in place.
  const char16_t* actual = text->u.text.actualText ? nullptr : enclosingActualText(page, text, &span);
  int32_t count = 0;
  IPVis** pieces = ipTextExplode(page->objectArena, text, &count);
  if (!pieces) return -1;
  IPVis* after = text;
  // Each piece goes in behind the one before it, starting from the object itself, which keeps the
  // reading and drawing order. The object serves as the anchor and can only be unlinked after this
  // loop; when the cut gave no pieces it stays.
  for (int32_t k = 0; k < count; k++) {
    ipVisInsertAfter(page, after, pieces[k]);
    after = pieces[k];
    if (actual) pieces[k]->u.text.actualText = k == 0 ? actual : u"";
  }
  if (count > 0) ipVisUnlink(page, text);
  // What the done steps did to the object they undo on its chars.
  if (count > 0 && page->doc && page->doc->select &&
      ipSelectUndoObjectReplaced(page->doc->select, text, pieces, count)) {
    free(pieces);
    return -1;
  }
  if (count > 0 && span) {
    // The pieces went in between the object and the sequence's end, so what follows the last piece
    // is that end. Begin and end are unlinked together, otherwise the page would hold an
    // unbalanced sequence.
    ipVisUnlink(page, after->next);  // the sequence's end
    ipVisUnlink(page, span);
  }
  for (int32_t k = 0; k < count; k++) {
    if (superScript && ipTextSetProp(page->doc, pieces[k], "SuperScript", superScript)) {
      free(pieces);
      return -1;
    }
    // The pieces are in the display list by now, so ipTLAppendChar finds them linked and does not
    // append them to the galley's group a second time.
    if (line && ipTLAppendChar(line, pieces[k])) {
      free(pieces);
      return -1;
    }
  }
  free(pieces);
  return count;
}

namespace {

// A char copied into the arena from another, holding none of its links, glyph run,
// continuation, actual text or decorations.
IPVis* charCopyIn(KVOChain* arena, const IPVis* from) {
  // A flat copy: whatever is not cleared here, such as the code string and the property list, is
  // still shared with the source char. Both callers give the copy a code string of its own before
  // they write to it.
  IPVis* c = static_cast<IPVis*>(kvoChainMemdup(arena, from, sizeof(IPVis)));
  if (!c) return nullptr;
  c->next = c->prev = c->parent = nullptr;
  c->glyphs = nullptr;
  c->glyphCount = 0;
  IPText& t = c->u.text;
  t.continuation = nullptr;
  t.actualText = nullptr;
  t.decoration = nullptr;
  return c;
}

// ipTLMakeSpaceChar in the arena; a read line's space shares its model's property list. A word
// gap made between words is no decorated char: the words on either side keep their own
// decorations (a space of the selection is never decorated either).
IPVis* makeSpaceChar(IPPage* page, KVOChain* arena, bool reading, const IPVis* model, float x, float y) {
  // The result is one char that runs from the model's end to (x, y), with the model's look, the
  // own Unicode font and the space mark as its code. Null comes back when the model is no text or
  // memory runs out.
  if (!page || !textOf(model)) return nullptr;
  IPVis* c = charCopyIn(arena, model);
  if (!c) {
    IP_ERR(KVO_ERR_MEMORY, "ipTLMakeSpaceChar");
    return nullptr;
  }
  c->line = nullptr;
  IPText& t = c->u.text;
  // A tab's properties would make the space a tab as well, so they are dropped. Otherwise an
  // edited line needs its own list, since removing a key from the space (as buildLine does with
  // "TabLeader") must not reach the model, while a read line may share.
  if (t.properties) t.properties = ipTextIsTabChar(model) ? nullptr : reading ? t.properties : ipDictDup(t.properties);
  IPFont* own = ownUnicodeFont(page->doc);
  if (own) t.font = own;
  // From here on ipTLCharIsMarker is true for the space.
  c->ownFont = 1;
  t.flags = static_cast<uint16_t>(t.flags & ~IP_TL_CHAR_PENDING_TAB);
  // Spacing copied from the model would add to an extent that the caller has already fixed.
  t.charSpacing = t.wordSpacing = 0;
  t.codes = codeStringCreate(1, arena);
  if (!t.codes) return nullptr;
  KVOPoint start{}, end{};
  glyphEnds(model, &start, &end);
  t.codes->chars[0] = CodeChar{static_cast<uint16_t>(IP_TL_SPACE_MARK), static_cast<uint16_t>(IP_TL_SPACE_MARK),
                               end.x, end.y, x, y, 0};
  t.codes->count = 1;
  // The model's matrix keeps size and slant; only its origin moves to where the model ends. A copy
  // is handed on as the pen, so the char's own matrix is not the one being advanced.
  IPMatrix m = t.matrix;
  m.e = end.x;
  m.f = end.y;
  t.matrix = m;
  IPMatrix pen = m;
  ipTextPositionChars(c, &pen);
  // The glyph runs where the caller said, whatever the font's advance.
  t.codes->chars[0].startX = end.x;
  t.codes->chars[0].startY = end.y;
  t.codes->chars[0].endX = x;
  t.codes->chars[0].endY = y;
  // The box has to follow the quad, because line boxes and redraw areas are gathered from it.
  kvoQuadBBox(&c->bbox, &c->quad);
  return c;
}

}  // namespace

IPVis* ipTLMakeSpaceChar(IPPage* page, const IPVis* model, float x, float y) {
  return page ? makeSpaceChar(page, page->objectArena, false, model, x, y) : nullptr;
}

namespace {

// Both words belong to one decorated run read back from the page's marks.
bool oneDecoratedRun(const IPVis* a, const IPVis* b) {
  // Run number 0 means the decoration belongs to no run, so two words that both have 0 are not
  // joined. Equal runs must also look the same and have at least one half switched on.
  const IPTextDecoration* ra = textOf(a) ? static_cast<const IPTextDecoration*>(a->u.text.decoration) : nullptr;
  const IPTextDecoration* rb = textOf(b) ? static_cast<const IPTextDecoration*>(b->u.text.decoration) : nullptr;
  return ra && rb && ra->run != 0 && ra->run == rb->run && ipTDEqual(ra, rb) &&
         (ra->half[0].on || ra->half[1].on);
}

}  // namespace

namespace {

// A char appended to a read line: its place and text only (a read line has no box).
int appendReadChar(tline* line, IPVis* obj) {
  if (int rc = kvoBufferAppendPtr(line->charsBuffer, obj)) return rc;
  refreshChars(line);
  line->count++;
  obj->line = line;
  return 0;
}

// The chars of a text object cut apart for reading only: in the arena, sharing the object's
// property list, neither in the display list nor in the undo record; the object itself stays
// as it is drawn. With the spacing cleared as ipTLCreateFromObjects clears it before cutting.
int32_t readInto(IPPage* page, KVOChain* arena, IPVis* text, tline* line) {
  IPText& t = text->u.text;
  // The four values are put back right after the cut and before its result is tested, so the drawn
  // object is unchanged on failure too. An early return must not be added between the two places.
  const float spacing[4] = {t.charSpacing, t.wordSpacing, t.setCharSpacing, t.setWordSpacing};
  t.charSpacing = t.wordSpacing = t.setCharSpacing = t.setWordSpacing = 0;
  IPVis* span = nullptr;
  const char16_t* actual = t.actualText ? nullptr : enclosingActualText(page, text, &span, arena);
  int32_t count = 0;
  IPVis** pieces = ipTextExplodeShared(arena, text, &count);
  t.charSpacing = spacing[0];
  t.wordSpacing = spacing[1];
  t.setCharSpacing = spacing[2];
  t.setWordSpacing = spacing[3];
  if (!pieces) return -1;
  for (int32_t k = 0; k < count; k++) {
    if (actual) pieces[k]->u.text.actualText = k == 0 ? actual : u"";
    // A tab leader the edit drops (tabs not detected) is no tab of the read line either.
    IPDict* props = pieces[k]->u.text.properties;
    if (props && !ipGetDetectTabs() && ipdm::probeRaw(props, "TabLeader")) {
      // The pieces share the property list of the object on the page. Removing the key from the
      // shared list would change the page during a mere reading, so this piece gets its own list
      // first.
      IPDict* own = ipDictDup(props);
      if (!own) {
        free(pieces);
        return -1;
      }
      ipdm::remove(own, "TabLeader");
      pieces[k]->u.text.properties = own;
    }
    if (appendReadChar(line, pieces[k])) {
      free(pieces);
      return -1;
    }
  }
  free(pieces);
  return count;
}

// ipTLCreateFromObjects; with an arena the line is read only (ipTLReadFromObjects): its chars
// and spaces are made in the arena and left out of the display list, the objects stay as
// drawn, and only what decides the line's text is worked out (no box, spacing, scripts or
// colours).
tline* buildLine(IPPage* page, IPVis** objects, int32_t n, void* owner, KVOChain* reading) {
  tline* line = reading ? lineInArena(page, reading, "ipTLReadFromObjects") : ipTLCreate(page);
  if (!line) return nullptr;
  // Measured before anything is cut or added, while the entries are still those of the page. It is
  // the yardstick for the word gaps below.
  float common = commonGlyphGap(objects, n);
  IPVis* prevEntry = nullptr;  // the last text entry met
  bool prevWasTab = false;
  for (int32_t i = 0; i < n; i++) {
    IPVis* obj = objects ? objects[i] : nullptr;
    if (!obj) {
      // A word gap: a space when the following entry asks for one or the gap is wide.
      IPVis* following = i + 1 < n && objects ? objects[i + 1] : nullptr;
      // Nothing is made for a gap before the line's first char, at its end or in front of
      // something that is no text: a space needs a char to copy and a word to lead to.
      if (!following || following->type != IP_VIS_TEXT || line->count == 0) continue;
      uint16_t ff = charFlags(following);
      // A tab on either side already separates the words, and the following entry can refuse a
      // space through its flag.
      if (isTabEntry(following) || (ff & IP_TL_CHAR_NO_SPACE) || prevWasTab) continue;
      bool wide = (ff & IP_TL_CHAR_FORCE_SPACE) != 0;
      // With a usual gap of 0.45, a distance of 2.8 between the words makes a space and one of 0.4
      // does not. The force flag of the following entry skips the measurement.
      if (!wide && i > 0 && prevEntry) wide = entryGap(prevEntry, following) > common;
      if (!wide) continue;
      IPVis* last = line->chars[line->count - 1];
      // A word that ends with a space has its gap already.
      if (isSpaceValue(charUnicode(last))) continue;
      KVOPoint s{}, e{};
      glyphEnds(last, &s, &e);
      // The space begins and ends at the last char's end, so it has no width yet;
      // ipTLComputeSpacing runs once the line is complete.
      IPVis* space = makeSpaceChar(page, reading ? reading : page->objectArena, reading != nullptr, last, e.x, e.y);
      if (!space) {
        if (reading) ipTLReadFree(line);
        else ipTLChainFreeChars(line);
        return nullptr;
      }
      if (reading) {
        if (appendReadChar(line, space)) {
          ipTLReadFree(line);
          return nullptr;
        }
        continue;
      }
      // Linked into the display list behind its model before it is appended, since ipTLAppendChar
      // treats an unlinked char as new to the galley's group.
      ipVisInsertAfter(page, last, space);
      // A gap inside one decorated run lies under its line as well: the line stays whole.
      if (oneDecoratedRun(last, following))
        space->u.text.decoration = ipTDCopy(page->objectArena, static_cast<IPTextDecoration*>(last->u.text.decoration));
      if (!ipGetDetectTabs() && textOf(space)->properties) ipdm::remove(space->u.text.properties, "TabLeader");
      if (ipTLAppendChar(line, space)) {
        ipTLChainFreeChars(line);
        return nullptr;
      }
      continue;
    }
    if (obj->type != IP_VIS_TEXT) continue;
    bool tab = isTabEntry(obj);
    // Only a tab directly behind another tab entry is dropped. Text between them clears
    // prevWasTab, and a word gap between them adds no space.
    if (tab && prevWasTab && line->count > 0) {
      if (!reading) ipVisUnlink(page, obj);  // runs of tabs collapse to one
      continue;
    }
    if (reading) {
      if (readInto(page, reading, obj, line) < 0) {
        ipTLReadFree(line);
        return nullptr;
      }
    } else {
      IPText& t = obj->u.text;
      t.charSpacing = t.wordSpacing = t.setCharSpacing = t.setWordSpacing = 0;
      if (!ipGetDetectTabs() && t.properties) ipdm::remove(t.properties, "TabLeader");
      if (ipTLExplodeInto(page, obj, line) < 0) {
        ipTLChainFreeChars(line);
        return nullptr;
      }
    }
    // A glyph of no advance (a mark drawn over the letter before it) does not end the word.
    IPVis* last = line->count > 0 ? line->chars[line->count - 1] : obj;
    KVOPoint s{}, e{};
    glyphEnds(last, &s, &e);
    // The char the next gap is measured from moves on only when the new one has an advance. For
    // "e" from 10 to 15 and an accent that starts and ends at 12, the next gap is still measured
    // from 15.
    if (!prevEntry || s.x != e.x || s.y != e.y) prevEntry = last;
    prevWasTab = tab;
  }
  line->owner = owner;
  if (reading) {
    // A read line ends here: nothing below may run for it, as those steps work on chars that are
    // linked into the page. Its bidiOrder also stays at the starting value 1.
    removeCoveredSpaces(line, true);
    return line;
  }
  IPDoc* doc = page->doc;
  // Box, spacing and scripts are worked out from the page and are no steps of the user, so
  // recording is suspended around them. The two calls form a pair; a return between them would
  // leave undo switched off.
  if (doc && doc->select) ipSelectUndoSuspend(doc->select, 1);
  ipTLComputeBox(line);
  (void)ipTLComputeSpacing(line);
  ipTLDetectSuperScript(line);
  inheritSpaceColours(line);
  if (doc && doc->select) ipSelectUndoSuspend(doc->select, 0);
  // Starts the damage afresh from the box, replacing what ipTLComputeBox gathered on top of the
  // zeroed field of a new line.
  line->damage = line->box;
  if (line->count > 0) {
    const IPText& t = line->chars[0]->u.text;
    line->origin = KVOPoint{t.matrix.e, t.matrix.f};
    // The origin stays in page space, while the baseline is the height of the same point as the
    // page is shown. On a page without a transform both have the same y.
    KVOPoint o = line->origin;
    const QuadSpace* qs = page->quadSpace;
    if (qs && qs->transform) kvoPointRotate(qs, &o);
    line->baseline = o.y;
  }
  line->size = ipTLGetFontSize(line);
  // A text field never ends with a trailing space.
  for (int32_t i = 0; i + 1 < line->count; i++) {
    IPVis* c = line->chars[i];
    if (charUnicode(c) == IP_TL_SPACE_MARK && ipTextHasField(c) && !ipTextHasField(line->chars[i + 1]))
      ipdm::remove(c->u.text.properties, "FID");
  }
  removeCoveredSpaces(line);
  line->bidiOrder = 0;
  line->changed = 1;
  return line;
}

}  // namespace

tline* ipTLCreateFromObjects(IPPage* page, IPVis** objects, int32_t n, void* owner) {
  return buildLine(page, objects, n, owner, nullptr);
}

tline* ipTLReadFromObjects(IPPage* page, IPVis** objects, int32_t n, KVOChain* arena) {
  // buildLine relies on ipTLCreate to refuse a null page, a step that reading does not take, so
  // the test is made here. The finished line is emptied with ipTLReadFree, and its memory goes
  // with the arena.
  if (!page || !arena) {
    IP_ERR(KVO_ERR_INVALID_ARG, "ipTLReadFromObjects");
    return nullptr;
  }
  return buildLine(page, objects, n, nullptr, arena);
}

// Gives a read line the paragraph mark at its end that an edited line would have. An empty line
// and one that ends with a break already are left as they are, with 0 as the answer.
int ipTLReadEndPara(tline* line, KVOChain* arena) {
  if (!line || !arena || line->count <= 0 || ipTLEndsWithBreak(line)) return 0;
  IPVis* last = line->chars[line->count - 1];
  if (ipTLCharIsMarker(last) && ipTLCharCode(last) == IP_TL_MARK_STYLE) {
    // A style mark at the end becomes the paragraph's mark, as ipTLEndWithMarker makes it.
    IPVis* m = static_cast<IPVis*>(kvoChainMemdup(arena, last, sizeof(IPVis)));
    CodeString* codes = m ? codeStringCreate(1, arena) : nullptr;
    if (!codes) return KVO_ERR_MEMORY;
    // The new mark keeps the glyph position of the style mark; only code and Unicode value change.
    // It takes the old mark's slot in the array, so the count stays the same.
    codes->chars[0] = last->u.text.codes && last->u.text.codes->count > 0 ? last->u.text.codes->chars[0] : CodeChar{};
    codes->chars[0].code = codes->chars[0].unicode = static_cast<uint16_t>(IP_TL_MARK_PARA);
    codes->count = 1;
    m->u.text.codes = codes;
    m->line = line;
    line->chars[line->count - 1] = m;
    return 0;
  }
  IPVis* m = charCopyIn(arena, last);
  if (!m) return KVO_ERR_MEMORY;
  IPText& t = m->u.text;
  // The mark must not pass for part of a tab or a field, which it could if it kept the last char's
  // properties.
  t.properties = nullptr;
  if (IPFont* own = ownUnicodeFont(line->page ? line->page->doc : nullptr)) t.font = own;
  m->ownFont = 1;
  t.codes = codeStringCreate(1, arena);
  if (!t.codes) return KVO_ERR_MEMORY;
  KVOPoint s{}, e{};
  glyphEnds(last, &s, &e);
  // Start and end coincide at the last char's end, so the mark takes no room on the line.
  t.codes->chars[0] = CodeChar{static_cast<uint16_t>(IP_TL_MARK_PARA), static_cast<uint16_t>(IP_TL_MARK_PARA), e.x, e.y, e.x, e.y, 0};
  t.codes->count = 1;
  return appendReadChar(line, m);
}

// Frees the pointer buffer only. Chars and line belong to the arena, and the chars still point
// back at the line, which is empty from now on and must not outlive the arena in use.
void ipTLReadFree(tline* line) {
  if (!line) return;
  kvoBufferFree(line->charsBuffer);
  line->charsBuffer = nullptr;
  line->chars = nullptr;
  line->count = 0;
}

// Adds the char at the end in logical order. A null line or char is accepted and gives 0, so only
// a failed allocation is reported. The box just grows by the char's bounds here; ipTLComputeBox
// sets it exactly once the line is complete.
int ipTLAppendChar(tline* line, IPVis* obj) {
  if (!line || !obj) return 0;
  if (!line->charsBuffer) {
    line->charsBuffer = kvoBufferCreateX();
    if (!line->charsBuffer) return KVO_ERR_MEMORY;
  }
  if (int rc = kvoBufferAppendPtr(line->charsBuffer, obj)) return rc;
  refreshChars(line);
  line->count++;
  obj->line = line;
  ipRectAddBox(&line->box, &obj->bbox);
  kvoQuadFromRect(&line->quad, &line->box);
  IPPage* page = line->page;
  bool linked = ipVisIsLinked(page, obj) != 0;
  // A char that is not yet on the page joins the galley's group. Without a galley it stays out of
  // the display list, and linking it is the caller's task.
  if (!linked && line->gal) {
    IPVis* group = &line->gal->group;
    ipGroupAppendChild(group, obj);
    // When the page's last object is the group or inside it, the new last child follows it.
    bool lastInGroup = false;
    for (const IPVis* v = page ? page->last : nullptr; v && !lastInGroup; v = v->parent) lastInGroup = v == group;
    if (lastInGroup) page->last = obj;
  }
  return 0;
}

// Takes the char out of the line only: it stays in the display list and the line's box is not
// worked out again. removeCoveredSpaces shows the full order, with the page object removed and the
// spacing redone afterwards.
int ipTLRemoveCharAt(tline* line, int32_t index) {
  if (!line) return 0;
  if (index < 0 || index >= line->count) {
    IP_ERR(KVO_ERR_RANGE, "Out of range");
    return KVO_ERR_RANGE;
  }
  // The back link is cleared only while it names this line, because the char may have been given
  // to another line already.
  if (line->chars[index]->line == line) line->chars[index]->line = nullptr;
  std::memmove(&line->chars[index], &line->chars[index + 1],
               static_cast<size_t>(line->count - index - 1) * sizeof(IPVis*));
  line->count--;
  // The buffer's length is in bytes, so it shrinks by one pointer while count shrinks by one.
  line->charsBuffer->length -= static_cast<uint32_t>(sizeof(IPVis*));
  refreshChars(line);
  return 0;
}

// ---- access ----

IPVis* ipTLGetChar(const tline* line, int32_t i) {
  // An index outside the line is moved to the nearest end: -5 gives the first char and count the
  // last one. Only an empty line is an error, as it has no char to give.
  if (!line) return nullptr;
  if (line->count <= 0 || !line->chars) {
    IP_ERR(KVO_ERR_RANGE, "ipTLGetChar");
    return nullptr;
  }
  if (i < 0) i = 0;
  if (i >= line->count) i = line->count - 1;
  return line->chars[i];
}

int32_t ipTLGetNumChars(const tline* line) { return line ? line->count : 0; }
IPPage* ipTLGetPage(const tline* line) { return line ? line->page : nullptr; }
IPDoc* ipTLGetDoc(const tline* line) { return docOf(line); }
KVOQuad* ipTLGetQuad(tline* line) { return line ? &line->quad : nullptr; }
KVORect* ipTLGetBox(tline* line) { return line ? &line->box : nullptr; }
KVOQuad* ipTLGetGalleyQuad(const tline* line) { return line && line->gal ? &line->gal->group.quad : nullptr; }
galley* ipTLGetGalley(const tline* line) { return line ? line->gal : nullptr; }

tline* ipTLGetFirst(const tline* line) {
  if (!line) return nullptr;
  // The walk stops when it comes back to the line it started from. A ring further up the chain
  // that misses this line is ended by the step limit.
  const tline* start = line;
  int32_t steps = 0;
  while (line->prev && line->prev != start && chainWalk(line, &steps)) line = line->prev;
  return const_cast<tline*>(line);
}

tline* ipTLGetNext(const tline* line) { return line ? line->next : nullptr; }

galley* ipTLPageGetLastGalley(const IPPage* page) {
  galley* g = page ? ipTLPageGetGalleys(page) : nullptr;
  while (g && g->next) g = g->next;
  return g;
}

uint32_t ipTLGetUnicode(const tline* line, int32_t i) {
  if (!line || i < 0 || i >= line->count) return 0;
  uint32_t u = charUnicode(line->chars[i]);
  // A char that maps to nothing reads as the space mark, so 0 is left to mean that there is no
  // char at this index.
  return u ? u : IP_TL_SPACE_MARK;
}

// The string belongs to the caller, who frees it. A char may give several units, such as a
// ligature, and one that maps to nothing through the fallback below gives an empty string.
istr ipTLGetUnicharStr(const tline* line, int32_t i) {
  if (!line || i < 0 || i >= line->count) return nullptr;
  const IPVis* c = line->chars[i];
  const IPText* t = textOf(c);
  // Raw codes and the own Unicode font store the character itself; a char without a font has
  // nothing to map its code through.
  if (t && t->codes && t->font) return ipTextUsesRawCodes(c) ? ipTextGetCodeIStr(c) : ipTextGetIStr(c);
  istr s = istrAlloc(2, "ipTLGetUnicharStr");
  if (!s) return nullptr;
  s[0] = static_cast<char16_t>(charUnicode(c));
  s[1] = 0;
  return s;
}

bool ipTLIsMarkerAt(const tline* line, int32_t i) {
  return line && i >= 0 && i < line->count && ipTLCharIsMarker(line->chars[i]);
}

namespace {
// An index at or past the count means the last char. That is why callers can pass a line's own
// count to ask how the line ends, as in ipTLIsParaBreakAt(l, l->count). An empty line gives null,
// and the tests built on this answer false.
const IPVis* clampedChar(const tline* line, int32_t i) {
  if (!line || line->count <= 0) return nullptr;
  if (i < 0) i = 0;
  return line->chars[i >= line->count ? line->count - 1 : i];
}
}  // namespace

bool ipTLIsBreakAt(const tline* line, int32_t i) {
  int32_t m = markerCode(clampedChar(line, i));
  return m == IP_TL_MARK_PARA || m == IP_TL_MARK_LINE;
}

bool ipTLIsParaBreakAt(const tline* line, int32_t i) { return markerCode(clampedChar(line, i)) == IP_TL_MARK_PARA; }

bool ipTLIsSoftHyphenAt(const tline* line, int32_t i) {
  const IPVis* c = clampedChar(line, i);
  return c && ipTextIsSoftHyphen(c);
}

// The largest size among the chars that show something. A line with only markers and spaces takes
// the size of the nearest line before it that has one: a blank line below text of 12 and 18 points
// gives 18.
float ipTLGetFontSize(const tline* line) {
  if (!line || line->count <= 0) return 0;
  // A loop, not a recursion: long runs of blank lines must not exhaust the stack.
  int32_t steps = 0;
  for (const tline* l = line; chainWalk(l, &steps); l = l->prev) {
    // An empty line ends the search with 0, even when lines before it have a size.
    if (l->count <= 0) return 0;
    float best = 0;
    for (int32_t i = 0; i < l->count; i++) {
      const IPVis* c = l->chars[i];
      float s = charSize(c);
      // The char's text (a font lookup) only for a size that would count.
      if (s <= best || ipTLCharIsMarker(c) || isSpaceValue(charUnicode(c))) continue;
      best = s;
    }
    if (best > 0) return best;
    // Nothing visible up to the chain's start: the size of the first char of the line reached last
    // has to do, though that char is a space or marker.
    if (!l->prev || l->prev == line) return charSize(l->chars[0]);
  }
  return 0;
}

istr ipTLGetStr(const tline* line, int32_t n) {
  std::u16string out;
  if (line) {
    // Too large a count is cut to the line; 0 or less gives an empty string, not null.
    if (n > line->count) n = line->count;
    for (int32_t i = 0; i < n; i++) {
      istr s = ipTLGetUnicharStr(line, i);
      size_t k = s ? istrlen(s) : 0;
      // A char that stands for several units is put in angle brackets, so a ligature reads as
      // <ffi> and can be told from three separate letters. Chars without text add nothing.
      if (k == 1) {
        out += s[0];
      } else if (k > 1) {
        out += u'<';
        out.append(s, k);
        out += u'>';
      }
      free(s);
    }
  }
  istr r = istrAlloc(out.size() + 1, "ipTLGetStr");
  if (!r) return nullptr;
  std::memcpy(r, out.data(), out.size() * sizeof(char16_t));
  r[out.size()] = 0;
  return r;
}

istr ipTLGetText(const tline* line) { return ipTLGetStr(line, line ? line->count : 0); }

int32_t ipTLCountGlyphs(const tline* line) {
  int32_t n = 0;
  for (int32_t i = 0; line && i < line->count; i++) {
    const IPText* t = textOf(line->chars[i]);
    n += t && t->codes ? t->codes->count : line->chars[i]->glyphCount;
  }
  return n;
}

const char* ipTLDebugStr(const tline* line) {
  if (!line) return "(NULL)";
  istr s = ipTLGetText(line);
  const char* out = istrsnippet(s);
  free(s);
  return out;
}

int32_t ipTLGetParaNumChars(const tline* line) {
  int32_t n = 0;
  int32_t steps = 0;
  // Counts from the given line and not from the paragraph's start, and includes the paragraph mark
  // itself.
  for (const tline* l = line; chainWalk(l, &steps); l = l->next) {
    n += l->count;
    if (ipTLIsParaBreakAt(l, l->count)) break;
  }
  return n;
}

bool ipTLEndsWithHyphen(const tline* line) {
  // A line that holds a lone hyphen does not count: there would be no word for it to break.
  if (!line || line->count < 2) return false;
  int32_t i = line->count - 1;
  while (i > 0 && isSpaceValue(charUnicode(line->chars[i]))) i--;
  uint32_t u = charUnicode(line->chars[i]);
  return u == '-' || u == 0xAD;
}

// A hyphen that only breaks a word at the end of a line inside a paragraph: a soft hyphen, or a
// '-' (or U+00AD) that is the line's last char before its trailing spaces, with a letter before
// it and the next line of the paragraph starting with a letter of the same case (a capital
// before it and a small letter after it, or a digit on either side, keep the hyphen as text).
// It is no part of the paragraph's text: laying the paragraph out again puts it where a word
// breaks then.
bool ipTLHyphenBreaksWord(const tline* line, const IPVis* ch) {
  if (!ch || ipTLCharIsMarker(ch)) return false;
  if (ipTextIsSoftHyphen(ch)) return true;
  if (!line || !line->next || line->next->count <= 0) return false;
  // Searches from the end for the char itself. Anything but unmarked space met before it means the
  // hyphen stands inside the line and is text.
  int32_t at = -1;
  for (int32_t i = line->count - 1; i >= 0 && at < 0; i--) {
    if (line->chars[i] == ch) at = i;
    else if (ipTLCharIsMarker(line->chars[i]) || (ipTLGetUnicode(line, i) != 32 && ipTLGetUnicode(line, i) != IP_TL_SPACE_MARK))
      return false;
  }
  // Either the char is not in the line, or it is the first one and has no letter before it.
  if (at < 1) return false;
  uint32_t u = ipTLGetUnicode(line, at);
  if (u != u'-' && u != 0xAD) return false;
  uint32_t before = ipTLGetUnicode(line, at - 1);
  const tline* next = line->next;
  int32_t j = 0;
  while (j < next->count && !ipTLCharIsMarker(next->chars[j]) &&
         (ipTLGetUnicode(next, j) == 32 || ipTLGetUnicode(next, j) == IP_TL_SPACE_MARK))
    j++;
  if (j >= next->count || ipTLCharIsMarker(next->chars[j])) return false;
  uint32_t after = ipTLGetUnicode(next, j);
  if (before > 0xFFFF || after > 0xFFFF) return false;
  auto b = static_cast<ichar>(before), a = static_cast<ichar>(after);
  if (!iisalpha(b) || !iisalpha(a)) return false;
  // "exam-" followed by "ple" is a broken word, small letter to small letter. "Jean-" followed by
  // "Paul" keeps its hyphen, as does "X-" followed by "ray". Letters without case fall through to
  // the end and count as broken.
  if (iislower(b)) return iislower(a) != 0;
  if (iisupper(b)) return iisupper(a) != 0;
  return true;
}

bool ipTLIsAllHidden(const tline* line) {
  if (!line || line->count <= 0) return false;
  for (int32_t i = 0; i < line->count; i++)
    if (!isHidden(line->chars[i])) return false;
  return true;
}

bool ipTLIsOnPage(const tline* line) {
  // The first char stands for the whole line, since a line's chars are linked into the page
  // together.
  return line && line->count > 0 && ipVisIsLinked(line->page, line->chars[0]) != 0;
}

bool ipTLIsLoneFirstLine(const tline* line) {
  if (!line || line->prev || line->count > 1) return false;
  int32_t steps = 0;
  // The line may hold one char, such as a paragraph mark. Empty lines after it must lie in the
  // same galley; the first line with text ends the test.
  for (const tline* l = line->next; l && l->count == 0 && chainWalk(l, &steps); l = l->next)
    if (l->gal != line->gal) return false;
  return true;
}

// Finds the char whose style new text at the position takes over. A visible char or tab before the
// position wins, then a real char from the position on, then a blank before it. For "ab " with the
// position at the end the result is "b", and *blank names the space passed on the way.
IPVis* ipTLGetStyleChar(tline* line, int32_t i, IPVis** blank) {
  if (blank) *blank = nullptr;
  if (!line) return nullptr;
  IPVis* result = nullptr;
  // Forward look: the first real char from the position, within the paragraph.
  if (i < line->count) {
    tline* l = line;
    int32_t k = i < 0 ? 0 : i;
    int32_t steps = 0;
    while (l && k < l->count && chainWalk(l, &steps)) {
      IPVis* c = l->chars[k];
      int32_t m = markerCode(c);
      if (m == IP_TL_MARK_PARA) break;
      // Markers and list labels have a look of their own that typed text must not take over.
      if (m < 0 && !isListLabel(c)) {
        result = c;
        break;
      }
      if (!ipTLNextPos(&l, &k)) break;
    }
  }
  // Backward look: the nearest visible char before the position wins.
  tline* l = line;
  int32_t k = i < line->count ? i : line->count;
  int32_t steps = 0;
  // Steps back before it looks, so the char at the position itself is judged only by the forward
  // look.
  while (ipTLPrevPos(&l, &k) && chainWalk(l, &steps)) {
    if (k < 0 || k >= l->count) break;
    IPVis* c = l->chars[k];
    int32_t m = markerCode(c);
    if (m == IP_TL_MARK_PARA) {
      // With a char from the forward look in hand, the previous paragraph is not asked. Without
      // one the search goes on past the mark, so an empty paragraph takes its style from the text
      // above.
      if (result) break;
      continue;
    }
    if (m >= 0 || isListLabel(c)) continue;
    bool isBlank = charUnicode(c) == IP_TL_SPACE_MARK || isSpaceValue(charUnicode(c)) || ipTextIsBlank(c);
    if (!isBlank || ipTextIsTab(c)) return c;
    if (!result) {
      result = c;
      if (blank) *blank = c;
    }
  }
  return result;
}

IPFont* ipTLGetFontAt(tline* line, int32_t i, IPTLSelection* selection, float* size) {
  if (size) *size = 0;
  if (i == -1) return nullptr;
  if (selection) {
    // The selection's end position stands for the position.
    tline* end = nullptr;
    int32_t at = 0;
    ipTLSelectGetEnd(selection, &end, &at);
    if (end) {
      line = end;
      i = at;
    }
  }
  if (!line) return nullptr;
  tline* l = line;
  // An index past the end is cut to the count, so that the first step back lands on the last char.
  int32_t k = i > line->count ? line->count : i;
  int32_t steps = 0;
  IPFont* found = nullptr;
  while (ipTLPrevPos(&l, &k) && chainWalk(l, &steps)) {
    if (k < 0 || k >= l->count) break;
    IPVis* c = l->chars[k];
    int32_t m = markerCode(c);
    if (m == IP_TL_MARK_PARA) break;
    if (m < 0) {
      found = c->u.text.font;
      if (size) *size = charSize(c);
      break;
    }
    // A style mark keeps the font chosen for text not typed yet. One without a font entry does not
    // end the search, and the char before it is asked next.
    if (m == IP_TL_MARK_STYLE) {
      const IPDict* style = c->u.text.ownStyle && c->attributes.type == IP_DICT ? c->attributes.u.dict : nullptr;
      IPObj* f = style ? ipdm::probeRaw(style, "Font") : nullptr;
      // The font is held in the dictionary as a bare pointer under this object type; the type has
      // to be tested before the cast.
      if (f && f->type == IP_OPERATOR) {
        found = static_cast<IPFont*>(f->u.ptr);
        float s = 0;
        if (size && ipdm::number(ipdm::probeQuiet(style, "FontSize"), &s)) *size = s;
        break;
      }
    }
  }
  // Reached at the start of a paragraph, where the first step back meets the mark of the paragraph
  // before. The paragraph's own style then gives font and size; *size stays 0 when no number is
  // found.
  if (!found) {
    IPDict* style = ipTLGetParaStyle(line, nullptr);
    IPObj* f = style ? ipdm::probeRaw(style, "Font") : nullptr;
    if (f && f->type == IP_OPERATOR) found = static_cast<IPFont*>(f->u.ptr);
    float s = 0;
    if (size && style && ipdm::number(ipdm::probeQuiet(style, "FontSize"), &s)) *size = s;
  }
  return found;
}

// ---- chain navigation ----

tline* ipTLGetNextNonEmpty(const tline* line) {
  int32_t steps = 0;
  for (tline* l = line ? line->next : nullptr; chainWalk(l, &steps); l = l->next)
    if (l->count > 0) return l;
  return nullptr;
}

tline* ipTLGetPrevNonEmpty(const tline* line) {
  int32_t steps = 0;
  for (tline* l = line ? line->prev : nullptr; chainWalk(l, &steps); l = l->prev)
    if (l->count > 0) return l;
  return nullptr;
}

tline* ipTLGetLast(const tline* line) {
  tline* first = ipTLGetFirst(line);
  tline* end = first;
  int32_t steps = 0;
  while (end && end->next && chainWalk(end, &steps)) end = end->next;
  steps = 0;
  for (tline* l = end; chainWalk(l, &steps); l = l->prev)
    if (l->count > 0) return l;
  // No line of the chain has chars, so its first line is given; the result is null only for a null
  // line.
  return first;
}

tline* ipTLGetParaStart(const tline* line) {
  if (!line) return nullptr;
  int32_t steps = 0;
  // Goes back as long as the line before does not end with a paragraph mark. Empty lines end with
  // nothing and are passed over as part of the same paragraph.
  while (line->prev && !ipTLIsParaBreakAt(line->prev, line->prev->count) && chainWalk(line, &steps))
    line = line->prev;
  return const_cast<tline*>(line);
}

tline* ipTLGetNextPara(const tline* line) {
  int32_t steps = 0;
  for (const tline* l = line; chainWalk(l, &steps); l = l->next)
    if (ipTLIsParaBreakAt(l, l->count)) return l->next;
  return nullptr;
}

int32_t ipTLCountParaLines(const tline* line) {
  if (!line) return 0;
  int32_t n = 1;
  int32_t steps = 0;
  for (const tline* l = line; chainWalk(l, &steps); l = l->next) {
    if (ipTLIsParaBreakAt(l, l->count)) return n;
    n++;
  }
  return n;
}

tline* ipTLGetBreakRunStart(const tline* line) {
  if (!line) return nullptr;
  int32_t steps = 0;
  // Breaks of either kind end the walk here, and so does an empty line, unlike in
  // ipTLGetParaStart.
  while (line->prev && line->prev->count > 0 && !ipTLIsBreakAt(line->prev, line->prev->count) &&
         chainWalk(line, &steps))
    line = line->prev;
  return const_cast<tline*>(line);
}

tline* ipTLGetNextGalleyLine(const tline* line) {
  int32_t steps = 0;
  for (tline* l = line ? line->next : nullptr; chainWalk(l, &steps); l = l->next)
    if (l->gal != line->gal) return l;
  return nullptr;
}

tline* ipTLGalleyGetLine(const galley* gal, int32_t n) {
  if (!gal || n < -1) return nullptr;
  tline* last = nullptr;
  int32_t k = 0;
  int32_t steps = 0;
  // The lines of a galley are one unbroken stretch of the chain, so the first line with another
  // galley ends the search. -1 asks for the last line, and an index past the end gives null.
  for (tline* l = gal->first; l && l->gal == gal && chainWalk(l, &steps); l = l->next, k++) {
    if (k == n) return l;
    last = l;
  }
  return n == -1 ? last : nullptr;
}

// Either side may be null, which ends the chain there. Former neighbours are not told and still
// point at these lines, so a caller that moves lines has to set their links as well.
void ipTLLink(tline* a, tline* b) {
  if (a == b) return;
  if (a) a->next = b;
  if (b) b->prev = a;
}

// Cuts the whole stretch of the line's galley out of the chain. The parts before and after it are
// not joined: for galleys A, B and C, detaching B leaves three separate chains, and ipTLLink has
// to connect A and C when they belong together.
void ipTLDetachGalleyLines(tline* line) {
  if (!line) return;
  galley* gal = line->gal;
  tline* first = line;
  int32_t steps = 0;
  while (first->prev && first->prev->gal == gal && first->prev != line && chainWalk(first, &steps)) first = first->prev;
  tline* last = line;
  steps = 0;
  while (last->next && last->next->gal == gal && last->next != line && chainWalk(last, &steps)) last = last->next;
  if (first->prev) {
    first->prev->next = nullptr;
    first->prev = nullptr;
  }
  if (last->next) {
    last->next->prev = nullptr;
    last->next = nullptr;
  }
}

// ---- positions ----

bool ipTLNextPos(tline** line, int32_t* i) {
  if (!line || !*line || !i) return false;
  tline* l = *line;
  // The walk stays on chars: the place behind a line's last char is never a result. From the last
  // char it goes to index 0 of the next line that has chars, and at the chain's end line and index
  // keep their values.
  if (*i < l->count - 1) {
    *i = *i + 1;
    return true;
  }
  tline* n = ipTLGetNextNonEmpty(l);
  if (!n) return false;
  *line = n;
  *i = 0;
  return true;
}

bool ipTLPrevPos(tline** line, int32_t* i) {
  if (!line || !*line || !i) return false;
  tline* l = *line;
  // An index beyond the end is brought back first, and that already counts as the step. In a line
  // of three chars that ends with a mark, 9 becomes 2, before the mark; without a mark it becomes
  // 3, behind the last char.
  if (*i > l->count) {
    *i = l->count > 0 && (ipTLIsBreakAt(l, l->count - 1) || ipTLIsSoftHyphenAt(l, l->count - 1)) ? l->count - 1
                                                                                                 : l->count;
    return true;
  }
  if (*i > 0) {
    *i = *i - 1;
    return true;
  }
  tline* p = ipTLGetPrevNonEmpty(l);
  if (!p) return false;
  *line = p;
  *i = p->count - 1;
  return true;
}

namespace {
bool breakOrSoft(const tline* l, int32_t i) {
  if (!l || i < 0 || i >= l->count) return false;
  int32_t m = markerCode(l->chars[i]);
  return m == IP_TL_MARK_PARA || m == IP_TL_MARK_LINE || ipTextIsSoftHyphen(l->chars[i]);
}

// Repeats a step until it reaches a char that need not be skipped. It works on copies, so the
// caller's position changes only on success and survives a search that runs off the chain.
template <typename Step>
bool stepUntil(tline** line, int32_t* i, Step step, bool (*skip)(const tline*, int32_t)) {
  tline* l = *line;
  int32_t k = *i;
  int32_t steps = 0;
  while (step(&l, &k) && chainWalk(l, &steps)) {
    if (!skip(l, k)) {
      *line = l;
      *i = k;
      return true;
    }
  }
  return false;
}

bool listLabelAt(const tline* l, int32_t i) { return l && i >= 0 && i < l->count && isListLabel(l->chars[i]); }
}  // namespace

bool ipTLNextCharPos(tline** line, int32_t* i) {
  if (!line || !*line || !i) return false;
  return stepUntil(line, i, ipTLNextPos, breakOrSoft);
}

bool ipTLPrevCharPos(tline** line, int32_t* i) {
  if (!line || !*line || !i) return false;
  return stepUntil(line, i, ipTLPrevPos, breakOrSoft);
}

bool ipTLNextCaretPos(tline** line, int32_t* i, bool logical) {
  if (!line || !*line || !i) return false;
  // With bidi on, the caret follows what is seen: next means to the right on the page, which can
  // be backwards in the text. The logical flag asks for text order instead. List labels are passed
  // in both cases, so the caret cannot stand in them.
  if (ipGetBidi() && !logical) return stepUntil(line, i, ipTLGotoRightChar, listLabelAt);
  return stepUntil(line, i, ipTLNextPos, listLabelAt);
}

bool ipTLPrevCaretPos(tline** line, int32_t* i, bool logical) {
  if (!line || !*line || !i) return false;
  if (ipGetBidi() && !logical) return stepUntil(line, i, ipTLGotoLeftChar, listLabelAt);
  return stepUntil(line, i, ipTLPrevPos, listLabelAt);
}

namespace {
// The chars' logical indexes in display order (left to right by their visual quads).
std::vector<int32_t> displayOrder(const tline* line) {
  std::vector<int32_t> order(static_cast<size_t>(line->count));
  for (int32_t k = 0; k < line->count; k++) order[static_cast<size_t>(k)] = k;
  // The centres are compared after turning the line level, so the order holds for text at any
  // angle. Equal centres, as with marks that have no width, keep their logical order through the
  // stable sort.
  double angle = kvoQuadGetAngle(&line->quad);
  std::vector<float> xs(order.size());
  for (int32_t k = 0; k < line->count; k++) {
    KVOPoint c = quadCentre(line->chars[k]->quad);
    turnPoint(&c, -angle);
    xs[static_cast<size_t>(k)] = c.x;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return xs[static_cast<size_t>(a)] < xs[static_cast<size_t>(b)]; });
  return order;
}
}  // namespace

bool ipTLGotoAdjacentChar(tline** line, int32_t* i, int step) {
  if (!line || !*line || !i || !ipGetBidi() || (*line)->count <= 0) return false;
  tline* l = *line;
  // The place behind the last char counts as the last char here.
  int32_t index = *i < 0 ? 0 : (*i >= l->count ? l->count - 1 : *i);
  std::vector<int32_t> order = displayOrder(l);
  int32_t v = 0;
  for (int32_t k = 0; k < l->count; k++)
    if (order[static_cast<size_t>(k)] == index) v = k;
  // v is the char's place in display order, counted from the left, and the step moves in that
  // order. The place reached is turned back into a logical index for the caller.
  int32_t to = v + step;
  if (to >= 0 && to < l->count) {
    *i = order[static_cast<size_t>(to)];
    return true;
  }
  tline* nl = l;
  int32_t ni = 0;
  if (step < 0) {
    // At the line's edge, a char whose display place equals its index means the text runs left to
    // right there, so going left leads to the line before.
    if (index == v) {
      if (!ipTLPrevPos(&nl, &ni)) return false;
    } else {
      // In a right-to-left line of five chars the display order is 4, 3, 2, 1, 0 and the left edge
      // holds index 4. The text goes on from there to the next line, which is entered at its right
      // end.
      ni = l->count - 1;
      if (!ipTLNextPos(&nl, &ni)) return false;
      ni = ipTLGetRightMostChar(nl);
    }
  } else {
    if (index == v) {
      ni = l->count - 1;
      if (!ipTLNextPos(&nl, &ni)) return false;
    } else {
      // The mirror case: the right edge of a right-to-left line is its beginning, so the caret
      // goes to the line before and enters it from the left.
      if (!ipTLPrevPos(&nl, &ni)) return false;
      ni = ipTLGetLeftMostChar(nl);
    }
  }
  *line = nl;
  *i = ni;
  return true;
}

bool ipTLGotoLeftChar(tline** line, int32_t* i) { return ipTLGotoAdjacentChar(line, i, -1); }
bool ipTLGotoRightChar(tline** line, int32_t* i) { return ipTLGotoAdjacentChar(line, i, 1); }

int32_t ipTLGetEndMostChar(const tline* line, bool first) {
  if (!line || line->count <= 0 || !ipGetBidi()) return 0;
  std::vector<int32_t> order = displayOrder(line);
  return first ? order.front() : order.back();
}

int32_t ipTLGetLeftMostChar(const tline* line) { return ipTLGetEndMostChar(line, true); }
int32_t ipTLGetRightMostChar(const tline* line) { return ipTLGetEndMostChar(line, false); }

namespace {
bool wordChar(const tline* l, int32_t i) {
  if (!l || i < 0 || i >= l->count) return false;
  // Soft hyphens are tested before markers and count as part of the word, so a word broken at a
  // line's end is passed as one. Values above 0xFFFF end a word.
  if (ipTextIsSoftHyphen(l->chars[i])) return true;
  if (ipTLCharIsMarker(l->chars[i])) return false;
  uint32_t u = ipTLGetUnicode(l, i);
  return u < 0x10000 && iisalnum(static_cast<ichar>(u));
}
}  // namespace

bool ipTLNextWordPos(tline** line, int32_t* i) {
  if (!line || !*line || !i) return false;
  tline* l = *line;
  int32_t k = *i;
  int32_t steps = 0;
  // Letters, digits and soft hyphens are passed; the first other char ends the word.
  while (chainWalk(l, &steps)) {
    tline* nl = l;
    int32_t nk = k;
    // The chain ends inside the word: the position goes as far as it got, and the answer is false.
    if (!ipTLNextCaretPos(&nl, &nk, false)) {
      *line = l;
      *i = k;
      return false;
    }
    l = nl;
    k = nk;
    if (wordChar(l, k)) continue;
    // A paragraph mark is a stop of its own, so the caret rests at the paragraph's end instead of
    // jumping into the next one.
    if (k < l->count && markerCode(l->chars[k]) == IP_TL_MARK_PARA) break;
    tline* al = l;
    int32_t ak = k;
    // One char behind the word is passed. In "ab cd" the walk from 0 finds the space at 2 and ends
    // on the "c" at 3; in "ab, cd" it ends on the space behind the comma.
    if (ipTLNextCaretPos(&al, &ak, false)) {
      l = al;
      k = ak;
    } else {
      k = k + 1;  // after the chain's last char
    }
    break;
  }
  *line = l;
  *i = k;
  return true;
}

bool ipTLPrevWordPos(tline** line, int32_t* i) {
  if (!line || !*line || !i) return false;
  tline* l = *line;
  int32_t k = *i;
  if (!ipTLPrevCaretPos(&l, &k, false)) return false;
  int32_t steps = 0;
  // Separators before the word are passed first.
  while (!wordChar(l, k) && chainWalk(l, &steps)) {
    tline* pl = l;
    int32_t pk = k;
    if (!ipTLPrevCaretPos(&pl, &pk, false)) break;
    l = pl;
    k = pk;
  }
  // Goes back while the char before still belongs to the word, so the position ends on its first
  // letter. From the "c" of "ab cd" the separators lead to "b" and this loop to "a". Both loops
  // share one step count.
  while (chainWalk(l, &steps)) {
    tline* pl = l;
    int32_t pk = k;
    if (!ipTLPrevCaretPos(&pl, &pk, false)) break;
    if (!wordChar(pl, pk)) break;
    l = pl;
    k = pk;
  }
  *line = l;
  *i = k;
  return true;
}

// Makes any position one that the caret can take. An empty line is left for the start of the next
// line with chars, or else for the end of the nearest one before it.
void ipTLValidatePos(tline** line, int32_t* i) {
  if (!line || !*line || !i) return;
  tline* l = *line;
  if (l->count > 0) {
    if (*i > l->count) (void)ipTLPrevPos(line, i);
    if (*i < 0) *i = 0;
    return;
  }
  tline* n = ipTLGetNextNonEmpty(l);
  if (n) {
    *line = n;
    *i = 0;
    return;
  }
  tline* p = ipTLGetPrevNonEmpty(l);
  if (p) {
    *line = p;
    *i = p->count;
    (void)ipTLPrevPos(line, i);
    *i = p->count;
    // Behind the last char is a valid place only when that char is no break or soft hyphen;
    // otherwise the caret belongs in front of it.
    if (ipTLIsBreakAt(p, p->count - 1) || ipTLIsSoftHyphenAt(p, p->count - 1)) *i = p->count - 1;
    return;
  }
  // The whole chain is empty: it takes the document's paragraph styles and a paragraph mark.
  IPDoc* doc = docOf(l);
  IPArray* paras = doc && doc->namedStyles ? ipdm::probeQuietArray(doc->namedStyles, "Para") : nullptr;
  IPDict* style = nullptr;
  for (int32_t k = 0; paras && k < ipArrayGetCount(paras); k++) {
    IPObj* v = ipArrayGet(paras, k);
    // No early exit, so the last dictionary in the list is the one that is used.
    if (v && v->type == IP_DICT) style = v->u.dict;
  }
  // The style is set only once the mark exists. If the mark cannot be made, the line stays empty
  // and the index is 0 all the same.
  if (ipTLEndWithMarker(l, IP_TL_MARK_PARA) == 0 && style) (void)ipTLSetParaStyle(l, style);
  *i = 0;
}

tline* ipTLGetNearestRealChar(tline* line, int32_t* i) {
  if (!line || !i) return line;
  auto real = [](const tline* l, int32_t k) {
    return k >= 0 && k < l->count && !ipTLCharIsMarker(l->chars[k]) && !isListLabel(l->chars[k]);
  };
  tline* l = line;
  int32_t k = *i;
  int32_t steps = 0;
  while (chainWalk(l, &steps)) {
    tline* pl = l;
    int32_t pk = k;
    // The step comes before the test, so a char before the position is preferred to the one at the
    // position, which only the forward search looks at.
    if (!ipTLPrevPos(&pl, &pk)) break;
    l = pl;
    k = pk;
    if (real(l, k)) {
      *i = k;
      return l;
    }
    if (markerCode(l->chars[k]) == IP_TL_MARK_PARA) break;
  }
  // Forward from where the backward search stopped.
  steps = 0;
  // Starting at the paragraph mark that ended the first search, this pass covers the position's
  // own paragraph from its beginning up to its mark. When it finds nothing, the given line comes
  // back and the index is untouched.
  while (chainWalk(l, &steps)) {
    tline* nl = l;
    int32_t nk = k;
    if (!ipTLNextPos(&nl, &nk)) break;
    l = nl;
    k = nk;
    if (real(l, k)) {
      *i = k;
      return l;
    }
    if (markerCode(l->chars[k]) == IP_TL_MARK_PARA) break;
  }
  return line;
}

namespace {
bool indexIn(const tline* l, const IPVis* ch, int32_t* i) {
  // Compares the objects themselves and not their text. The index is written only on a match, so
  // callers set their own value for not found beforehand.
  for (int32_t k = 0; k < l->count; k++)
    if (l->chars[k] == ch) {
      if (i) *i = k;
      return true;
    }
  return false;
}

tline* findInGalleys(IPPage* page, const IPVis* ch, int32_t* i) {
  for (galley* gal = ipTLPageGetGalleys(page); gal; gal = gal->next) {
    int32_t steps = 0;
    for (tline* l = gal->first; l && l->gal == gal && chainWalk(l, &steps); l = l->next)
      if (indexIn(l, ch, i)) return l;
  }
  return nullptr;
}

galley* enclosingGalley(const IPVis* ch) {
  // Goes outward through the parents, so with nested groups the innermost galley is found.
  for (const IPVis* v = ch ? ch->parent : nullptr; v; v = v->parent)
    if (galley* g = ipTLGalleyFromGroup(v)) return g;
  return nullptr;
}
}  // namespace

tline* ipTLFindChar(tline* line, const IPVis* ch, int32_t* i) {
  if (i) *i = 0;
  if (!line || !ch) return nullptr;
  int32_t steps = 0;
  // The chain is searched first, as the char is normally there; only then are the galleys of each
  // page of the document walked, which costs far more. Not found is null with index 0, while
  // ipTLGalleyFindChar gives -1.
  for (tline* l = ipTLGetFirst(line); chainWalk(l, &steps); l = l->next)
    if (indexIn(l, ch, i)) return l;
  IPDoc* doc = docOf(line);
  for (int32_t p = 0; doc && doc->pages && p < doc->pageCount; p++) {
    if (!doc->pages[p]) continue;
    if (tline* l = findInGalleys(doc->pages[p], ch, i)) return l;
  }
  if (i) *i = 0;
  return nullptr;
}

tline* ipTLGalleyFindChar(IPPage* page, const IPVis* ch, int32_t* i) {
  if (i) *i = -1;
  if (!ch) return nullptr;
  // The back link is the quick way but is not trusted blindly: the char must really be in that
  // line. A link that is out of date falls through to the enclosing galley and then to the whole
  // page.
  if (ch->line && indexIn(ch->line, ch, i)) return ch->line;
  galley* gal = enclosingGalley(ch);
  if (gal) {
    int32_t steps = 0;
    for (tline* l = gal->first; l && l->gal == gal && chainWalk(l, &steps); l = l->next)
      if (indexIn(l, ch, i)) return l;
  }
  return page ? findInGalleys(page, ch, i) : nullptr;
}

tline* ipTLFindCharOnPage(IPPage* page, const IPVis* ch, int32_t* i) {
  if (i) *i = -1;
  if (!page || !ipTLPageGetGalleys(page)) {
    // Chars of a line still kept by a line without galleys are found through their link.
    if (ch && ch->line && indexIn(ch->line, ch, i)) return ch->line;
    return nullptr;
  }
  return ipTLGalleyFindChar(page, ch, i);
}

void ipTLSetCaret(tline* line, int32_t i) {
  IPDoc* doc = docOf(line);
  if (!doc) return;
  if (line->count <= 0) {
    ipDocSetCaretChar(nullptr, doc, 0);
    return;
  }
  int32_t k = i < 0 ? 0 : (i >= line->count ? line->count - 1 : i);
  // The caret is kept as a char and a flag for behind it, not as line and index, so it stays at
  // its letter when layout moves chars between lines. In a line of five chars index 5 is stored as
  // char 4 with the flag, and ipTLGetCaret turns that back into 5.
  ipDocSetCaretChar(line->chars[k], doc, i >= line->count);
}

tline* ipTLGetCaret(tline* line, int32_t* i) {
  if (i) *i = 0;
  IPDoc* doc = docOf(line);
  int after = 0;
  IPVis* ch = ipDocGetCaretChar(doc, &after);
  if (!ch) return nullptr;
  tline* from = line->gal && line->gal->first ? line->gal->first : line;
  int32_t k = 0;
  tline* found = ipTLFindChar(from, ch, &k);
  if (!found) return nullptr;
  // The flag stands for one place further on, so that the end of a line can be told from its last
  // char.
  if (after && k < found->count) k++;
  if (i) *i = k;
  return found;
}

// ---- geometry ----

void ipTLComputeBox(tline* line) {
  if (!line) return;
  KVOQuad q{};
  int32_t last = 0;
  if (line->count > 0) {
    q = line->chars[0]->quad;
    // Trailing blanks are left out of the line's box. The search goes down to index 1, which is
    // tested separately below, and char 0 always counts, so a line of spaces still has a box.
    for (last = line->count - 1; last > 1; last--) {
      istr s = ipTLGetUnicharStr(line, last);
      bool visible = false;
      for (size_t k = 0; s && s[k]; k++)
        if (s[k] > 32 && s[k] != IP_TL_SPACE_MARK) visible = true;
      free(s);
      if (visible) break;
    }
    if (last == 1) {
      // Stopping at index 1: a char 1 that is blank counts only when it is visible.
      istr s = ipTLGetUnicharStr(line, 1);
      bool visible = false;
      for (size_t k = 0; s && s[k]; k++)
        if (s[k] > 32 && s[k] != IP_TL_SPACE_MARK) visible = true;
      free(s);
      if (!visible) last = 0;
    }
    for (int32_t k = 1; k <= last; k++) {
      KVOQuad u{};
      kvoQuadUnion(&u, &q, &line->chars[k]->quad);
      q = u;
    }
    const IPText* t = textOf(line->chars[0]);
    if (!(t && t->font && t->font->vertical)) {
      // Room below the baseline corners: the quad is turned level, its bottom lowered by a tenth
      // of its height and the quad turned back. A bottom at 100 and a top at 112 give a new bottom
      // of 98.8. Lines in a vertical font are left out.
      double angle = kvoQuadGetAngle(&q);
      turnQuad(&q, -angle);
      float h = q.p[1].y - q.p[0].y;
      q.p[0].y -= 0.1f * h;
      q.p[3].y -= 0.1f * h;
      turnQuad(&q, angle);
    }
  } else {
    // An empty line still needs a height for the caret. With size 12 and the baseline at 100 the
    // box runs from 97.6 to 112 and has no width. Baseline and extent are in display orientation,
    // so the quad is turned back to page space before it is stored.
    if (line->size == 0) line->size = 12.0f;
    float bottom = line->baseline - 0.2f * line->size;
    KVORect r{bottom + 1.2f * line->size, line->leftExtent, bottom, line->leftExtent};
    kvoQuadFromRect(&q, &r);
    fromDisplay(line, &q);
  }
  line->quad = q;
  line->box = displayRect(line, q);
  // Adds the trailing blanks that the box leaves out. The damage is built from this larger box,
  // since a trailing char can have been drawn or selected there.
  KVOQuad full = q;
  for (int32_t k = last + 1; k < line->count; k++) {
    KVOQuad u{};
    kvoQuadUnion(&u, &full, &line->chars[k]->quad);
    full = u;
  }
  line->fullBox = displayRect(line, full);
  KVORect damage{};
  // Damage only grows here: it collects the places the line has had since ipTLGetRedrawRect last
  // took it, so that old positions are painted over too.
  kvoRectUnion(&damage, &line->damage, &line->fullBox);
  line->damage = damage;
  // Only a blank last char is left undrawn; the blank test reads the char's text, so it is
  // made for that char alone.
  for (int32_t k = 0; k + 1 < line->count; k++) line->chars[k]->skipRender = 0;
  if (line->count > 0) {
    IPVis* c = line->chars[line->count - 1];
    bool blank = charUnicode(c) == IP_TL_SPACE_MARK || ipTLCharCode(c) == static_cast<int32_t>(IP_TL_SPACE_MARK) ||
                 (textOf(c) && c->u.text.codes && ipTextIsBlank(c));
    // A blank marker at the end is not flagged, only an ordinary blank char. The loop above has
    // cleared the flag on the other chars, which matters for a char that was last before more text
    // was added.
    c->skipRender = !ipTLCharIsMarker(c) && blank ? 1 : 0;
  }
}

KVORect* ipTLGetCharBBox(const tline* line, int32_t i, KVORect* rect) {
  if (!line || !rect) return nullptr;
  if (i < 0 || i > line->count) {
    IP_ERR(KVO_ERR_RANGE, "ipTLGetCharBBox");
    return nullptr;
  }
  if (i < line->count) {
    *rect = displayRect(line, line->chars[i]->quad);
  } else if (line->count > 0) {
    *rect = displayRect(line, line->chars[line->count - 1]->quad);
    // The place behind the last char is a rectangle without width at that char's right edge: a
    // last char from 70 to 80 gives left and right 80. An empty line gives its box's left edge in
    // the same way.
    rect->left = rect->right;
  } else {
    *rect = line->box;
    rect->right = rect->left;
  }
  return rect;
}

int ipTLGetCaretQuad(const tline* line, int32_t i, KVOQuad* quad, bool* vertical, bool* rtl) {
  // Both flags are set before any test, so they have a value when an error is returned.
  if (vertical) *vertical = false;
  if (rtl) *rtl = false;
  if (!line || line->count <= 0) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Line is empty");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  if (i < 0 || i > line->count) {
    IP_ERR(KVO_ERR_RANGE, "caret pos undefined");
    return KVO_ERR_RANGE;
  }
  // Behind the last char the caret gets that char's full quad, not a collapsed one. The caller
  // knows from the index which side to draw on, and from *rtl which side the text runs to.
  const IPVis* c = line->chars[i == line->count ? line->count - 1 : i];
  if (quad) {
    *quad = c->quad;
    toDisplay(line, quad);
  }
  const IPText* first = textOf(line->chars[0]);
  if (vertical) *vertical = first && first->font && first->font->vertical;
  if (rtl) *rtl = (charFlags(c) & IP_TEXT_RTL) != 0;
  return 0;
}

KVORect* ipTLGetLayoutRect(const tline* line, KVORect* rect) {
  if (!line || !rect) return nullptr;
  *rect = line->box;
  // Height comes from the text and width from the room that layout gave the line, so the rectangle
  // can be wider than the text.
  rect->left = line->leftExtent;
  rect->right = line->rightExtent;
  return rect;
}

void ipTLGetExtents(const tline* line, float* left, float* right) {
  if (left) *left = line ? line->leftExtent : 0;
  if (right) *right = line ? line->rightExtent : 0;
}

void ipTLSetExtents(tline* line, float left, float right) {
  if (!line) return;
  line->leftExtent = left;
  line->rightExtent = right;
  // The dirty flag is what ipTLChainCommit looks for when it decides whether the page was edited;
  // the changed flag is the one ipTLTakeChanged hands out.
  line->dirty = line->changed = 1;
}

bool ipTLGetRedrawRect(tline* line, KVORect* rect) {
  if (!line || !rect) return false;
  KVORect band = line->box;
  if (line->gal) {
    KVORect g{};
    kvoQuadBBox(&g, &line->gal->group.quad);
    // The whole width of the galley is taken, as text on the line may move sideways anywhere
    // within it.
    band.left = g.left;
    band.right = g.right;
  }
  KVOQuad dq{};
  kvoQuadFromRect(&dq, &line->damage);
  KVORect r = displayRect(line, dq);
  bool empty = r.left >= r.right && r.bottom >= r.top;
  if (empty) {
    r = band;
  } else {
    KVORect u{};
    kvoRectUnion(&u, &r, &band);
    r = u;
  }
  // Glyph bounds are added one by one, because a char can reach beyond the line's box.
  for (int32_t k = 0; k < line->count; k++) {
    KVORect u{};
    kvoRectUnion(&u, &r, &line->chars[k]->bbox);
    r = u;
  }
  *rect = r;
  // Taking the rectangle uses up the damage: it shrinks to where the line is now. Call this once
  // per redraw, as a second call no longer covers the places the line has left.
  line->damage = line->fullBox;
  return true;
}

tline* ipTLFindLineAtPoint(tline* line, const IPPage* page, const KVOPoint* point) {
  if (!line || !page || !point) return nullptr;
  tline* best = nullptr;
  double bestDistance = 1000000.0;
  int bestClass = 0;
  int32_t steps = 0;
  // Ranks the lines in three classes: 2 for a line that holds the point, 1 for a line whose galley
  // holds it, 0 for the rest. A higher class beats any distance, and within classes 0 and 1 the
  // nearest line wins.
  for (tline* l = ipTLGetFirst(line); chainWalk(l, &steps); l = l->next) {
    if (l->page != page || ipTLIsAllHidden(l)) continue;
    const KVOQuad* gq = l->gal ? &l->gal->group.quad : nullptr;
    bool inGalley = gq && kvoQuadContainsPoint(gq, point);
    bool inLine = kvoQuadContainsPoint(&l->quad, point);
    int cls = 0;
    double distance = 0;
    if ((inGalley && inLine) || (!inGalley && kvoQuadContainsPointTol(&l->quad, point, 1.0f))) {
      cls = 2;
      double angle = kvoQuadGetAngle(&l->quad);
      KVOPoint p = *point;
      KVOQuad q = l->quad;
      turnPoint(&p, -angle);
      turnQuad(&q, -angle);
      KVOPoint c = quadCentre(q);
      distance = kvoPointDistance(p.x, p.y, c.x, c.y);
    } else {
      double angle = gq ? kvoQuadGetAngle(gq) : 0;
      KVOQuad g = gq ? *gq : l->quad;
      KVOQuad q = l->quad;
      KVOPoint p = *point;
      turnQuad(&g, -angle);
      turnQuad(&q, -angle);
      turnPoint(&p, -angle);
      KVORect gb{}, lb{};
      kvoQuadBBox(&gb, &g);
      kvoQuadBBox(&lb, &q);
      // The line is widened to its galley, so a click to the right of a short line picks that line
      // by its height and not a longer one near it.
      lb.left = gb.left;
      lb.right = gb.right;
      if (kvoRectContainsPointTol(&gb, &p, 1.0f)) {
        cls = 1;
        distance = kvoPointDistance(p.x, p.y, (lb.left + lb.right) / 2, (lb.top + lb.bottom) / 2);
      } else {
        distance = kvoRectPointDistance(&lb, p.x, p.y);
      }
    }
    // Empty lines cannot be the answer, as they have no char for a caret.
    if (l->count <= 0) continue;
    // Among several lines that hold the point, the one latest in the chain is kept, whatever the
    // distances are.
    if (!best || cls > bestClass || (cls == bestClass && distance < bestDistance) || cls == 2) {
      best = l;
      bestClass = cls;
      bestDistance = distance;
    }
  }
  return best;
}

// Picks the char with the nearest centre; the result is its index and does not say on which side
// of the char the point lies. List labels cannot be hit.
int32_t ipTLFindCharAtPoint(const tline* line, const KVOPoint* point) {
  if (!line || !point) return 0;
  double angle = kvoQuadGetAngle(&line->quad);
  KVOPoint p = *point;
  turnPoint(&p, -angle);
  int32_t best = -1;
  double bestDistance = 1000000.0;
  for (int32_t k = 0; k < line->count; k++) {
    if (isListLabel(line->chars[k])) continue;
    KVOQuad q = line->chars[k]->quad;
    turnQuad(&q, -angle);
    KVOPoint c = quadCentre(q);
    double d = kvoPointDistance(p.x, p.y, c.x, c.y);
    if (d < bestDistance) {
      bestDistance = d;
      best = k;
    }
  }
  if (best >= 0) return best;
  // Only labels or nothing at all: the answer is the end of the line, in front of a break if it
  // has one.
  return line->count > 0 && ipTLIsBreakAt(line, line->count - 1) ? line->count - 1 : line->count;
}

// ---- state flags and chain upkeep ----

void ipTLSetChanged(tline* line) {
  if (line) line->changed = 1;
}

// Only the paragraph's first line gets the flag; it stands for the whole paragraph.
void ipTLSetParaChanged(tline* line) { ipTLSetChanged(ipTLGetParaStart(line)); }

int ipTLTakeChanged(tline* line) {
  if (!line) return 0;
  // Reading clears the flag, so each change is reported once and a second call gives 0.
  int was = line->changed;
  line->changed = 0;
  return was;
}

bool ipTLChainIsDirty(const tline* line) {
  int32_t steps = 0;
  // Any line of the chain will do as the argument, since the search starts at the chain's first
  // line.
  for (const tline* l = ipTLGetFirst(line); chainWalk(l, &steps); l = l->next)
    if (l->dirty) return true;
  return false;
}

void ipTLChainClearDirty(tline* line) {
  int32_t steps = 0;
  for (tline* l = ipTLGetFirst(line); chainWalk(l, &steps); l = l->next) l->dirty = 0;
}

void ipTLSetHidden(tline* line, int hidden) {
  if (!line) return;
  bool any = false;
  for (int32_t k = 0; k < line->count; k++)
    if (ipTextSetInvisible(nullptr, line->chars[k], hidden ? 1 : 0)) any = true;
  if (any) ipTLSetChanged(line);
}

int32_t ipTLSetInvisiblesBit(tline* line, int bit) {
  if (!line) return 0;
  for (int32_t k = 0; k < line->count; k++) {
    IPVis* c = line->chars[k];
    // The other bits of the field are kept. The bit lasts until ipTLChainCommit, which takes it
    // off the chars of the whole chain.
    c->textRender = static_cast<uint8_t>((c->textRender & ~0x10) | (bit ? 0x10 : 0));
  }
  ipTLSetChanged(line);
  return line->count;
}

void ipTLSaveCharUndo(tline* line, int32_t i) {
  IPDoc* doc = docOf(line);
  // Quietly does nothing without a document or selection, with undo switched off or for an index
  // outside the line, so callers need no tests of their own. Markers are not recorded either.
  if (!doc || !doc->select || !ipDocTLUndoOn(doc) || i < 0 || i >= line->count) return;
  IPVis* c = line->chars[i];
  if (ipTLCharIsMarker(c)) return;
  // The char's own insert record on top: undoing it takes the char out again.
  const IPUndoEntry* top = ipSelectUndoPeek(doc->select);
  if (top && top->type == IP_TLUNDO_RECORD && top->side &&
      top->count >= static_cast<int32_t>(sizeof(IPTLUndoRecord))) {
    const auto* record = static_cast<const IPTLUndoRecord*>(top->side);
    if (record->kind == IP_TLREC_INSERT && record->ch == c) return;
  }
  (void)ipTLUndoSave(doc->select, c, nullptr, 0, kUndoCharState, line->page->index);
}

int ipDocSetTLUndoOff(IPDoc* doc, int off) {
  if (!doc) return 0;
  // The former state is returned so that a caller can put it back afterwards; that keeps nested
  // switches right.
  int was = doc->tlUndoOff;
  doc->tlUndoOff = off ? 1 : 0;
  return was;
}

bool ipDocTLUndoOn(const IPDoc* doc) { return doc && doc->tlUndoOff == 0; }

// Empties the given line and those after it, not the ones before. The chars themselves stay in the
// display list and the arena; only the lines let go of them. A line emptied this way can be filled
// again, because ipTLAppendChar makes a new buffer.
void ipTLChainFreeChars(tline* line) {
  int32_t steps = 0;
  for (; chainWalk(line, &steps); line = line->next) {
    for (int32_t i = 0; i < line->count; i++)
      if (line->chars[i] && line->chars[i]->line == line) line->chars[i]->line = nullptr;
    line->charsBuffer = kvoBufferFree(line->charsBuffer);
    line->chars = nullptr;
    line->count = 0;
  }
}

// The copy takes the char's place in the display list and its link to the line, but the line's
// array still holds the old pointer; the caller has to replace it, as ipTLChainAdoptChars does.
// When no copy is made the char itself comes back.
IPVis* ipTLAdoptChar(IPPage* page, IPVis* ch) {
  if (!page || !ch) return ch;
  IPVis* copy = ipTextDup(ch, page);
  if (!copy || copy == ch) return ch;
  copy->u.text.continuation = nullptr;
  copy->next = copy->prev = copy->parent = nullptr;
  // The old char marks the place for the copy, so it can be unlinked only after the copy is in.
  ipVisInsertAfter(page, ch, copy);
  ipVisUnlink(page, ch);
  copy->line = ch->line;
  return copy;
}

void ipTLChainAdoptChars(tline* line) {
  int32_t steps = 0;
  for (tline* l = ipTLGetFirst(line); chainWalk(l, &steps); l = l->next) {
    if (!l->page) continue;
    for (int32_t k = 0; k < l->count; k++) {
      IPVis* c = l->chars[k];
      // A char that lives in another arena could vanish with it while the line still points at it.
      // Each line is checked against its own page, because a chain can run over several pages.
      if (kvoChainContains(l->page->objectArena, c)) continue;
      IPVis* copy = ipTLAdoptChar(l->page, c);
      if (copy != c) {
        l->chars[k] = copy;
        copy->line = l;
      }
    }
  }
}

int ipTLChainCommit(tline* line) {
  if (!line) return 0;
  // Done before the test for changes, so the chars belong to their pages even when there is
  // nothing else to commit.
  ipTLChainAdoptChars(line);
  tline* first = ipTLGetFirst(line);
  bool pageModified = first->page && first->page->editCount > first->page->editMark;
  // An edit counter above its mark on the first line's page is enough, and so is one dirty line
  // anywhere in the chain.
  if (!pageModified && !ipTLChainIsDirty(first)) return 0;
  galley* seen = nullptr;
  int32_t steps = 0;
  for (tline* l = first; chainWalk(l, &steps); l = l->next) {
    if (l->page) ipPageSetModified(l->page);
    // A galley's lines follow one another, so remembering the last galley seen is enough to mark
    // each group once.
    if (l->gal && l->gal != seen) {
      ipFormMarkModified(&l->gal->group);
      seen = l->gal;
    }
    for (int32_t k = 0; k < l->count; k++) {
      IPVis* c = l->chars[k];
      c->textRender = static_cast<uint8_t>(c->textRender & ~0x10);
    }
  }
  ipTLClearWordSpacing(first);
  return 0;
}

void ipTLChainStripMarkers(tline* line) {
  int32_t steps = 0;
  // The loop ends before the chain's last line, whose markers are kept. Spaces made by
  // makeSpaceChar count as markers and go with the others.
  for (tline* l = ipTLGetFirst(line); chainWalk(l, &steps) && l->next; l = l->next) {
    int32_t kept = 0;
    for (int32_t k = 0; k < l->count; k++) {
      IPVis* c = l->chars[k];
      if (ipTLCharIsMarker(c)) {
        if (c->line == l) c->line = nullptr;
        ipPageRemoveVisObject(l->page, c);
      } else {
        // The remaining chars close up in the same array; kept never runs ahead of k, so no entry
        // is overwritten before it is read.
        l->chars[kept++] = c;
      }
    }
    if (kept != l->count) {
      // Length in bytes first, then the count, then the array pointer, which becomes null if no
      // char is left.
      l->charsBuffer->length = static_cast<uint32_t>(kept * sizeof(IPVis*));
      l->count = kept;
      refreshChars(l);
    }
  }
}

int ipTLTidyBegin(tline* chain) {
  (void)chain;
  return 0;
}

int ipTLTidyEnd(tline* chain) {
  (void)chain;
  return 0;
}

int ipTLTidyPage(IPPage* page, tline* chain) {
  (void)page;
  (void)chain;
  return 0;
}

int ipTLTabsTidy(tline* chain) {
  // Leader objects follow the stops of their paragraphs again.
  int32_t steps = 0;
  // One call per paragraph, with its first line. A last paragraph without a mark ends the loop,
  // because there is no next one to find.
  for (tline* l = ipTLGetFirst(chain); l && chainWalk(l, &steps); l = ipTLGetNextPara(l)) ipTLParaApplyLeaders(l);
  return 0;
}

int ipTLListsTidy(tline* chain) {
  // Labels of changed list paragraphs follow their list type and level again.
  ipTLChainUpdateLists(ipTLGetFirst(chain));
  return 0;
}

int ipTLGalleyPageTidy(IPPage* page) {
  (void)page;
  return 0;
}

// ---- word enumeration ----

namespace {

// Steps on to the next letter; false when stepping failed.
bool toLetter(tline** line, int32_t* i) {
  int32_t steps = 0;
  for (;;) {
    // The position given is tested first, so one that is on a letter already does not move. Digits
    // are no letters here, and a number between words is passed over. When stepping fails, the
    // position stays at the last char reached.
    uint32_t u = ipTLGetUnicode(*line, *i);
    if (u != IP_TL_SPACE_MARK && u < 0x10000 && iisalpha(static_cast<ichar>(u))) return true;
    if (!ipTLNextPos(line, i) || !chainWalk(*line, &steps)) return false;
  }
}

}  // namespace

IPTLWordEnum* ipTLEnumWords(tline* startLine, int32_t startIndex, tline* endLine, int32_t endIndex) {
  auto* e = static_cast<IPTLWordEnum*>(kvoCalloc(sizeof(IPTLWordEnum), "ipTLEnumWords"));
  if (!e) return nullptr;
  e->line = startLine;
  e->index = startIndex;
  e->endLine = endLine;
  e->endIndex = endIndex;
  e->wrapped = 0;
  // Set when the range starts and ends in one line with the end before the start, for example from
  // 10 to 3. Being past the end index in that line must not stop the walk at once, so the line is
  // exempt until the walk has left it.
  e->wrapStart = startLine && startLine == endLine && endIndex < startIndex ? startLine : nullptr;
  return e;
}

// Hands out the word at the current position and then moves on to the next one. False means the
// walk was over before the call; the last word is still returned with true.
bool ipTLEnumNextWord(IPTLWordEnum* e, istr* word, IPTLSelection** selection) {
  if (word) *word = nullptr;
  if (selection) *selection = nullptr;
  if (!e || !e->line) return false;
  // Takes the whole word around the position, so a start in the middle of a word gives all of it.
  IPTLSelection* sel = ipTLSelectWord(e->line, e->index);
  if (!sel) return false;
  IPVis* lastChar = sel->last;
  tline* endLine = nullptr;
  int32_t endIndex = 0;
  ipTLSelectGetEnd(sel, &endLine, &endIndex);
  if (endLine) e->line = endLine;
  // The word's text, soft hyphens left out.
  std::u16string text;
  ipTLSelectEnumChars(
      sel,
      [](IPVis* c, tline* l, int32_t k, void* user) {
        if (!ipTextIsSoftHyphen(c)) {
          uint32_t u = ipTLGetUnicode(l, k);
          if (u != IP_TL_SPACE_MARK) static_cast<std::u16string*>(user)->push_back(static_cast<char16_t>(u));
        }
        return 0;
      },
      &text);
  // No text in the selection: *word and *selection stay null although the answer is true, so
  // callers have to test the word itself.
  if (ipTLSelectGetNumChars(sel) <= 0 || text.empty()) {
    free(sel);
  } else {
    istr w = istrAlloc(static_cast<int32_t>(text.size()) + 1, "ipTLEnumNextWord");
    if (w) {
      std::copy(text.begin(), text.end(), w);
      w[text.size()] = 0;
    }
    // Whatever the caller asks for becomes the caller's to free; what is not asked for is freed
    // here.
    if (word) *word = w;
    else free(w);
    if (selection) *selection = sel;
    else free(sel);
  }
  e->index = endIndex;
  // At the chain's end the end position stays on the word's last char: nothing follows it (a
  // walk from there would find the same word again and again).
  bool atChainEnd = endLine && endIndex >= 0 && endIndex < endLine->count && endLine->chars[endIndex] == lastChar;
  bool stepped = !atChainEnd && toLetter(&e->line, &e->index);
  // Once the walk has left the starting line, that line ends the range like any other when it is
  // reached again.
  if (e->line != e->wrapStart) e->wrapStart = nullptr;
  bool onEnd = e->line == e->endLine;
  if (!stepped) {
    // A null line makes the next call return false. The index tells why the walk ended: 0 when the
    // chain had no further letter, 1 when the range's end was reached.
    e->line = nullptr;
    e->index = 0;
  } else if (((onEnd && e->index >= e->endIndex) || (e->wrapped && !onEnd)) && e->line != e->wrapStart) {
    e->line = nullptr;
    e->index = 1;
  } else if (onEnd && e->index < e->endIndex && e->line != e->wrapStart) {
    // The walk is in the end line but still before the end index. Leaving that line from now on
    // means the end was passed, and the test above stops there.
    e->wrapped = 1;
  }
  return true;
}

void ipTLSkipToWord(IPTLWordEnum* e, tline* line, int32_t i) {
  if (!e || !line) return;
  e->line = line;
  e->index = i;
  // The result is not needed: without a further letter the position stays at the last char
  // reached, and the next call goes on from there.
  toLetter(&e->line, &e->index);
}

bool ipTLCharIsListLabel(const IPVis* v) { return isListLabel(v); }
