// Text objects: accessors of the text payload, the Unicode view of a run through its font,
// the paint tests (filled, stroked, shown colour, pattern paint), render mode and invisibility
// changes, and the horizontal scale of the text matrix. Copies handed out come from the heap
// (caller frees). Functions accept null objects and objects of other types and then answer 0.
#include "ipd/iptext.h"
#include "ipd/ipcolourarray.h"
#include "ipd/iptextops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipdmutil.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipcolor.h"
#include "ipd/ipfont.h"
#include "ipd/ipglyph.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "global/kvoMemNozzle.h"
#include "ipd/ipannot.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipfreetypeoutline.h"
#include "ipd/ipsettings.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlfield.h"
#include <cstdio>

namespace {

// Reads, cuts and joins the text objects of a page and answers questions about how they look and
// what they stand for. A text holds a string of codes with start and end points; textOf guards
// nearly every entry point, giving null for other objects. Codes become Unicode through the font,
// which keeps recent answers on itself. Cutting goes through cutRun. Joining links texts by
// continuation, and mergeChain then folds them into the first, while ipTextSplitAtRect leaves a
// chain of pieces over an unbroken run. Records and strings that stay on the page come from its
// arena.
const IPText* textOf(const IPVis* vis) { return vis && vis->type == IP_VIS_TEXT ? &vis->u.text : nullptr; }
IPText* textOf(IPVis* vis) { return vis && vis->type == IP_VIS_TEXT ? &vis->u.text : nullptr; }

// The low four bits hold the mode; ipTextSetRenderMode keeps bit 0x10 beside them.
int renderMode(const IPVis* vis) { return vis->textRender & 0x0F; }

// capacity must be at least the count of codes, as the copy is not bounded again. Null codes give
// an empty string.
CodeString* heapCopy(const CodeString* codes, int32_t capacity) {
  CodeString* out = codeStringCreate(capacity, nullptr);
  if (out && codes) {
    memcpy(out->chars, codes->chars, sizeof(CodeChar) * static_cast<size_t>(codes->count));
    out->count = codes->count;
  }
  return out;
}

}  // namespace

IPFont* ipTextGetFont(const IPVis* vis) { return textOf(vis) ? textOf(vis)->font : nullptr; }
float ipTextGetFontSize(const IPVis* vis) { return textOf(vis) ? textOf(vis)->fontSize : 0; }
int32_t ipTextGetGalleyID(const IPVis* vis) { return textOf(vis) ? textOf(vis)->galleyId : 0; }
void ipTextClearGalleyID(IPVis* vis) {
  if (vis && vis->type == IP_VIS_TEXT) vis->u.text.galleyId = 0;
}
IPMatrix ipTextGetMatrix(const IPVis* vis) {
  IPMatrix zero{};
  return textOf(vis) ? textOf(vis)->matrix : zero;
}
float ipTextGetRise(const IPVis* vis) { return textOf(vis) ? textOf(vis)->rise : 0; }
uint16_t ipTextGetFlags(const IPVis* vis) { return textOf(vis) ? textOf(vis)->flags : 0; }
int ipTextGetRenderMode(const IPVis* vis) { return textOf(vis) ? renderMode(vis) : 0; }
void ipTextSetRenderMode(IPVis* vis, int mode) {
  // Setting mode 1 on 0x13 gives 0x11: the mode is replaced and bit 0x10 stays.
  if (textOf(vis)) vis->textRender = static_cast<uint8_t>((vis->textRender & 0x10) | (mode & 0x0F));
}
int ipTextGetCharCount(const IPVis* vis) {
  const IPText* t = textOf(vis);
  return t && t->codes ? t->codes->count : 0;
}
// 0 also answers for an empty text, so the count has to be asked where code 0 matters.
int32_t ipTextGetFirstCode(const IPVis* vis) {
  const IPText* t = textOf(vis);
  return t && t->codes && t->codes->count > 0 ? t->codes->chars[0].code : 0;
}
void ipTextSetColours(IPVis* vis, const IPColour* fill, const IPColour* stroke) {
  if (!textOf(vis)) return;
  if (fill) vis->fill = *fill;
  if (stroke) vis->stroke = *stroke;
}

int ipTextUsesUnicodeFont(const IPVis* vis) { return textOf(vis) && ipFontIsUnicodeFont(textOf(vis)->font); }

int ipTextUsesRawCodes(const IPVis* vis) {
  const IPText* t = textOf(vis);
  return t && (t->flags & IP_TEXT_RAW_CODES) && !ipFontIsUnicodeFont(t->font);
}

// A text without codes gives an empty string; null means no text object or no memory.
CodeString* ipTextGetCodeString(const IPVis* vis) {
  const IPText* t = textOf(vis);
  if (!t) return nullptr;
  return heapCopy(t->codes, t->codes ? t->codes->count : 0);
}

namespace {

// The units a font's code stands for, as ipFontGetUnicode answers (at most 16), or -1 for a
// code its ToUnicode map maps to nothing. Every word of every page asks for the same few
// codes: the font keeps the short answers by the code's low byte until a character map or
// encoding changes.
int fontCodeUnits(IPDoc* doc, IPFont* font, uint32_t code, char16_t units[16]) {
  const uint32_t edits = ipFontCharMapEdits();
  // The document is part of the key because the lookup is asked with it; a change of either drops
  // all 256 slots.
  if (font->textUnicodeEdits != edits || font->textUnicodeDoc != doc) {
    // Slot i is searched with codes whose low byte is i. The filler has low byte 255 - i, and as
    // 255 is odd the two can never be equal, so an unused slot cannot answer.
    for (uint32_t i = 0; i < 256; i++) font->textUnicodeCodes[i] = ~i;  // low byte 255 - i: none
    font->textUnicodeEdits = edits;
    font->textUnicodeDoc = doc;
  }
  // Codes 0x0041 and 0x0141 share slot 0x41 and push each other out. That costs a lookup but
  // cannot mix up their answers, since the full code is compared.
  const uint32_t slot = code & 0xFF;
  if (font->textUnicodeCodes[slot] == code) {
    const uint8_t k = font->textUnicodeCount[slot];
    // The count doubles as a marker here, keeping mapped to nothing apart from a count of 0, which
    // means unknown.
    if (k == IP_FONT_MAPS_TO_NOTHING) return -1;
    units[0] = font->textUnicodeUnits[slot][0];
    units[1] = font->textUnicodeUnits[slot][1];
    return k;
  }
  int n = ipFontGetUnicode(doc, font, code, units, 16);
  if (n < 0) n = 0;
  bool nothing = n == 0 && font->toUnicode && ipCMapMapsToNothing(font->toUnicode, code);
  // Looking up may itself change the font (a program's encoding taken on first need): then
  // the answer is not kept.
  if (n <= 2 && ipFontCharMapEdits() == edits) {
    // Just two units fit in a slot; longer answers, such as a three-letter ligature, are looked up
    // again each time.
    font->textUnicodeCodes[slot] = code;
    font->textUnicodeCount[slot] = nothing ? IP_FONT_MAPS_TO_NOTHING : static_cast<uint8_t>(n);
    font->textUnicodeUnits[slot][0] = n > 0 ? units[0] : 0;
    font->textUnicodeUnits[slot][1] = n > 1 ? units[1] : 0;
  }
  return nothing ? -1 : n;
}

}  // namespace

CodeString* ipTextGetUnicode(IPDoc* doc, const IPVis* vis, int* unmapped) {
  if (unmapped) *unmapped = 0;
  const IPText* t = textOf(vis);
  if (!t) return nullptr;
  int32_t count = t->codes ? t->codes->count : 0;
  // In these copies the code field is the Unicode value and the unicode field is left as it was;
  // ipTextGetIStr chooses its field accordingly.
  if (ipTextUsesRawCodes(vis) || ipFontIsUnicodeFont(t->font)) return heapCopy(t->codes, count);
  // A code may stand for several characters (ligatures): room grows as needed.
  int32_t capacity = count > 0 ? count + 8 : 1;
  CodeString* out = codeStringCreate(capacity, nullptr);
  if (!out) return nullptr;
  for (int32_t i = 0; i < count; i++) {
    const CodeChar& in = t->codes->chars[i];
    if (ipCodeIsLetterSpacingMarker(in)) continue;  // letter-spacing markers stand for no character
    char16_t units[16];
    int n = 0;
    if (in.code == IP_CODE_BLANK_GLYPH) {
      units[0] = 32;
      n = 1;
    } else if (t->font) {
      n = fontCodeUnits(doc, t->font, in.code, units);
    }
    // Mapped to nothing: the code leaves no character and is not counted as unmapped, unlike the
    // case below.
    if (n < 0) continue;
    if (n <= 0) {
      // A code nothing maps stands for itself, as a code no CMap entry covers does; counted.
      units[0] = static_cast<char16_t>(in.code);
      n = 1;
      if (unmapped) (*unmapped)++;
    }
    // Ten codes start with room for 18; if three units no longer fit, the new room is 18 * 2 + 3 =
    // 39, so the loop below cannot overrun.
    if (out->count + n > out->capacity) {
      CodeString* grown = codeStringCreate(out->capacity * 2 + n, nullptr);
      if (!grown) {
        free(out);
        return nullptr;
      }
      memcpy(grown->chars, out->chars, sizeof(CodeChar) * static_cast<size_t>(out->count));
      grown->count = out->count;
      free(out);
      out = grown;
    }
    for (int k = 0; k < n; k++) {
      // Every unit carries the whole record, so the letters of a ligature share its code and
      // position.
      CodeChar c = in;
      // Control values below 32 are shown as a space.
      c.unicode = units[k] < 32 ? 32 : units[k];
      out->chars[out->count++] = c;
    }
  }
  return out;
}

int ipTextIsFilled(const IPVis* vis) {
  if (!textOf(vis)) return 0;
  int mode = renderMode(vis);
  return mode == 0 || mode == 2 || mode == 4 || mode == 6;
}

int ipTextIsStroked(const IPVis* vis) {
  if (!textOf(vis)) return 0;
  int mode = renderMode(vis);
  return mode == 1 || mode == 2 || mode == 6;
}

const IPColour* ipTextGetShownColour(const IPVis* vis) {
  if (!textOf(vis)) return nullptr;
  int mode = renderMode(vis);
  // Modes 2 and 6 fill and stroke; the fill is the colour given for them.
  return mode == 1 || mode == 5 || mode >= 8 ? &vis->stroke : &vis->fill;
}

int ipTextIsPatternPainted(const IPVis* vis) {
  if (!textOf(vis)) return 0;
  auto pattern = [](const IPColour& c) { return c.kind == IP_COLOUR_PATTERN || c.kind == IP_COLOUR_SHADE; };
  // A pattern set for a side the mode does not paint is ignored.
  return (ipTextIsFilled(vis) && pattern(vis->fill)) || (ipTextIsStroked(vis) && pattern(vis->stroke));
}

int ipTextIsInvisible(const IPVis* vis) { return (ipTextGetFlags(vis) & IP_TEXT_INVISIBLE) != 0; }

int ipTextSetInvisible(IPPage* page, IPVis* vis, int on) {
  IPText* t = textOf(vis);
  if (!t) return 0;
  bool now = (t->flags & IP_TEXT_INVISIBLE) != 0;
  // 1 is returned only for a real change, so an unchanged text does not mark the page modified.
  if (now == (on != 0)) return 0;
  if (on) {
    t->flags |= IP_TEXT_INVISIBLE;
  } else {
    t->flags = static_cast<uint16_t>(t->flags & ~IP_TEXT_INVISIBLE);
    // Clearing the flag alone would leave text hidden whose render mode is the invisible one.
    if (renderMode(vis) == IP_TEXT_RENDER_INVISIBLE) ipTextSetRenderMode(vis, 0);
  }
  if (page) ipPageSetModified(page);
  return 1;
}

float ipTextGetHorizontalScale(const IPVis* vis) {
  const IPText* t = textOf(vis);
  if (!t) return 0;
  float sx = 0, sy = 0;
  ipMatrixGetScale(&t->matrix, &sx, &sy);
  // Scales of 9 across and 12 up give 75 percent; a zero height counts as 100.
  return sy != 0 ? 100.0f * sx / sy : 100.0f;
}

void ipTextSetHorizontalScale(IPVis* vis, float percent) {
  IPText* t = textOf(vis);
  if (!t) return;
  float current = ipTextGetHorizontalScale(vis);
  // A width of zero cannot be scaled back and would be divided by below.
  if (current == 0) return;
  IPMatrix scale{};
  ipMatrixSetIdentity(&scale);
  // The factor works on the present scale: from 75 to 150 percent it is 1.5 * 1.3333 = 2.
  scale.a = (percent / 100.0f) * (100.0f / current);
  IPMatrix old = t->matrix;
  ipMatrixConcat(&t->matrix, &scale, &old);
  t->horizScaling = percent;
}

int ipFontSizeEqual(float a, float b) { return std::fabs(a - b) <= 0.1f; }

// ---- pieces, splitting and joining ----

namespace {

bool placeholder(const CodeChar& c) { return ipCodeIsLetterSpacingMarker(c); }

// The nearest record at or before i that is a glyph (placeholders have no place), or -1.
int32_t realAtOrBefore(const CodeString* cs, int32_t i) {
  for (; i >= 0; i--)
    if (!placeholder(cs->chars[i])) return i;
  return -1;
}

int32_t realAtOrAfter(const CodeString* cs, int32_t i) {
  for (; i < cs->count; i++)
    if (!placeholder(cs->chars[i])) return i;
  return -1;
}

void moveSide(KVOQuad* q, int first, float dx, float dy) {
  // first 0: the start side (bottom-left, top-left); 2: the end side (top-right, bottom-right)
  q->p[first].x += dx;
  q->p[first].y += dy;
  q->p[first + 1].x += dx;
  q->p[first + 1].y += dy;
}

void setOrigin(IPVis* v) {
  IPText& t = v->u.text;
  int32_t i = t.codes ? realAtOrAfter(t.codes, 0) : -1;
  // The matrix origin follows the first glyph; a text of placeholders alone keeps its old one.
  if (i < 0) return;
  t.matrix.e = t.codes->chars[i].startX;
  t.matrix.f = t.codes->chars[i].startY;
}

// Cuts the code-string run of v before index: a copy of the record (arena) takes the
// characters from index on (a placeholder at index dropped), v keeps those before; quads,
// boxes, origins and saved quads follow. The copy is linked nowhere. Null without memory.
IPVis* cutRun(KVOChain* arena, IPVis* v, int32_t index) {
  IPText& t = v->u.text;
  CodeString* cs = t.codes;
  int32_t n = cs->count;
  // index must lie inside the run, as its record is read here. A dropped mark at the very end
  // would leave an empty second part.
  int32_t from = index + (cs->chars[index].code == IP_CODE_OBJECT_MARK && placeholder(cs->chars[index]) ? 1 : 0);
  // Both allocations come before v is touched, so a failure leaves it whole.
  IPVis* second = static_cast<IPVis*>(kvoChainMemdup(arena, v, sizeof(IPVis)));
  CodeString* rest = second ? codeStringCreate(n - from, arena) : nullptr;
  if (!rest) {
    IP_ERR(KVO_ERR_MEMORY, "ipTextSplitAt");
    return nullptr;
  }
  if (n > from) memcpy(rest->chars, cs->chars + from, sizeof(CodeChar) * static_cast<size_t>(n - from));
  rest->count = n - from;
  IPText& r = second->u.text;
  r.codes = rest;
  r.continuation = nullptr;
  // The marks read before the object (breaks, word gap, tab) stand before its first part only.
  r.flags = static_cast<uint16_t>(r.flags & ~(IP_TEXT_LINE_BREAK | IP_TEXT_LINE_WRAP | IP_TEXT_TAB | IP_TEXT_TAB_TRAILERS |
                                              IP_TEXT_PARA_BREAK | IP_TEXT_LINE_HYPHEN | IP_TEXT_SPACE));
  r.lineBreaks = 0;
  // The links are cleared on both parts; a caller cutting inside a chain must save the follower
  // first, as ipTextSplitAtRect does.
  t.continuation = nullptr;
  second->line = nullptr;
  second->next = second->prev = second->parent = nullptr;
  // The first part's end side goes back by the extent of what moved out.
  int32_t last = realAtOrBefore(cs, n - 1), before = realAtOrBefore(cs, index - 1);
  if (last >= 0 && before >= 0)
    moveSide(&v->quad, 2, -(cs->chars[last].endX - cs->chars[before].endX),
             -(cs->chars[last].endY - cs->chars[before].endY));
  // The second part's start side moves to its first glyph.
  int32_t firstOld = realAtOrAfter(cs, 0), firstNew = realAtOrAfter(rest, 0);
  // second was copied before v's end side moved, so its own end side is already right and only its
  // start has to change.
  if (firstOld >= 0 && firstNew >= 0)
    moveSide(&second->quad, 0, rest->chars[firstNew].startX - cs->chars[firstOld].startX,
             rest->chars[firstNew].startY - cs->chars[firstOld].startY);
  // Shortens the run without freeing or clearing the tail, which lets ipTextSplitAtRect restore it
  // by setting the count back.
  cs->count = index;
  kvoQuadBBox(&v->bbox, &v->quad);
  kvoQuadBBox(&second->bbox, &second->quad);
  setOrigin(v);
  setOrigin(second);
  t.savedQuad = v->quad;
  r.savedQuad = second->quad;
  return second;
}

// The Unicode value of the character at i for the run's font (the code itself for raw codes
// and the Unicode font); 0 when unknown.
uint32_t unicodeAt(const IPPage* page, const IPVis* v, int32_t i) {
  const IPText& t = v->u.text;
  const CodeChar& c = t.codes->chars[i];
  // The object replacement character, above 32, so ipTextSplitAtSpaces does not cut at a
  // placeholder.
  if (placeholder(c)) return 0xFFFC;
  if (!t.font || ipTextUsesRawCodes(v) || ipFontIsUnicodeFont(t.font)) return c.code;
  char16_t units[8];
  int n = ipFontGetUnicode(page ? page->doc : nullptr, t.font, c.code, units, 8);
  // Only the first unit counts: a value beyond the basic plane shows as its high surrogate.
  return n > 0 ? units[0] : 0;
}

// Whether the code is a space for the run's font: its Unicode value is white space, or a
// simple font without a mapping shows code 32.
bool codeIsSpace(const IPVis* v, int32_t i) {
  const IPText& t = v->u.text;
  const CodeChar& c = t.codes->chars[i];
  if (c.code == IP_CODE_BLANK_GLYPH) return true;
  uint32_t u = unicodeAt(nullptr, v, i);
  // Without a Unicode value, code 32 is believed for a simple font, but in a CID font it may be
  // any glyph.
  if (u == 0) return c.code == 32 && !ipFontIsCID(t.font);
  return u == 32 || u == 0xA0 || (u >= 0x2000 && u <= 0x200B) || u == 0x3000;
}

bool near(float a, float b) { return std::fabs(a - b) <= 0.0005f; }

bool hasFieldId(const IPText& t) { return t.properties && ipdm::probeRaw(t.properties, "FID"); }

void turn(KVOQuad* q, double degrees) {
  double sn, cs;
  // Turns by the negative angle about the page origin, so a quad at 30 degrees turned by 30 lies
  // level.
  kvoSinCos(-degrees * M_PI / 180.0, &sn, &cs);
  for (KVOPoint& p : q->p) {
    double x = p.x * cs - p.y * sn, y = p.x * sn + p.y * cs;
    p.x = static_cast<float>(x);
    p.y = static_cast<float>(y);
  }
}

// Ends a chain of joined texts: the first text takes every character, the union of the
// pieces' quads and its piece starts; its continuation is cleared.
int mergeChain(IPPage* page, IPVis* head) {
  IPText& h = head->u.text;
  // A text that joined nothing is left as it is, so callers may pass any head.
  if (!h.continuation) return 0;
  int64_t total = 0;
  for (IPVis* p = head; p; p = p->u.text.continuation) total += p->u.text.codes ? p->u.text.codes->count : 0;
  if (total > INT32_MAX / 2) {
    IP_ERR(KVO_ERR_LIMIT, "Text run too long");
    return KVO_ERR_LIMIT;
  }
  // Taken before a record changes; on failure the chain stays linked as it was.
  CodeString* all = codeStringCreate(static_cast<int32_t>(total), page->objectArena);
  if (!all) return ipdm::errOr(KVO_ERR_MEMORY);
  KVOQuad quad = head->quad;
  for (IPVis* p = head; p; p = p->u.text.continuation) {
    IPText& t = p->u.text;
    // Pieces of 5, 3 and 4 codes get the starts 0, 5 and 8, offsets into the joined string.
    t.pieceStart = static_cast<uint32_t>(all->count);
    if (t.codes && t.codes->count) {
      memcpy(all->chars + all->count, t.codes->chars, sizeof(CodeChar) * static_cast<size_t>(t.codes->count));
      all->count += t.codes->count;
    }
    if (p != head) {
      KVOQuad u;
      kvoQuadUnion(&u, &quad, &p->quad);
      quad = u;
    }
  }
  h.codes = all;
  // The first piece's own quad is kept here before the union replaces it.
  h.savedQuad = head->quad;
  head->quad = quad;
  kvoQuadBBox(&head->bbox, &head->quad);
  h.continuation = nullptr;
  return 0;
}

}  // namespace

int32_t ipTextGetPieceCount(const IPVis* text) {
  if (!textOf(text)) return 0;
  int32_t n = 0;
  for (const IPVis* p = text; p; p = p->u.text.continuation) n++;
  return n;
}

IPVis* ipTextGetPiece(const IPVis* text, int32_t n) {
  if (!textOf(text) || n < 0) return nullptr;
  const IPVis* p = text;
  while (p && n-- > 0) p = p->u.text.continuation;
  return const_cast<IPVis*>(p);
}

bool ipTextGetPieceQuad(KVOQuad* out, const IPVis* text, int32_t n) {
  // The first piece of a chain answers with its saved quad, because its own quad spans the whole
  // run while a continuation is set.
  IPVis* p = ipTextGetPiece(text, n);
  if (!p || !out) return false;
  *out = n == 0 && text->u.text.continuation ? text->u.text.savedQuad : p->quad;
  return true;
}

int32_t ipTextGetPieceStarts(const IPVis* text, uint32_t* starts, int32_t capacity) {
  int32_t n = 0;
  if (!textOf(text) || !starts) return 0;
  for (const IPVis* p = text; p && n < capacity; p = p->u.text.continuation) starts[n++] = p->u.text.pieceStart;
  return n;
}

CodeString* ipTextGetPieceCodes(const IPVis* text, int32_t n) {
  IPVis* p = ipTextGetPiece(text, n);
  const CodeString* cs = textOf(text) ? text->u.text.codes : nullptr;
  if (!p || !cs) return nullptr;
  // The codes are cut from the first text's string by the starts: with starts 0, 4 and 9 in 12
  // codes, piece 1 is codes 4 to 8 and piece 2 is 9 to 11.
  int64_t from = p->u.text.pieceStart;
  int64_t to = p->u.text.continuation ? p->u.text.continuation->u.text.pieceStart : cs->count;
  if (to > cs->count) to = cs->count;
  // An empty piece gives null, as a failed allocation does.
  if (from >= to) return nullptr;
  CodeString* out = codeStringCreate(static_cast<int32_t>(to - from), nullptr);
  if (!out) return nullptr;
  memcpy(out->chars, cs->chars + from, sizeof(CodeChar) * static_cast<size_t>(to - from));
  out->count = static_cast<int32_t>(to - from);
  return out;
}

IPVis* ipTextSplitAt(IPPage* page, IPVis* text, int32_t index) {
  // Cutting at 0 or at the end would leave an empty part and is refused. Null therefore means a
  // bad index or no memory, and callers here report the latter.
  if (!page || !textOf(text) || !page->objectArena || index <= 0) return nullptr;
  IPVis* second = nullptr;
  if (text->u.text.codes) {
    if (index >= text->u.text.codes->count) return nullptr;
    second = cutRun(page->objectArena, text, index);
    if (!second) return nullptr;
  } else {
    if (index >= text->glyphCount) return nullptr;
    second = static_cast<IPVis*>(kvoChainMemdup(page->objectArena, text, sizeof(IPVis)));
    if (!second) {
      IP_ERR(KVO_ERR_MEMORY, "ipTextSplitAt");
      return nullptr;
    }
    // The second part's glyphs are the tail of the same run: the first part simply ends earlier.
    second->glyphs = text->glyphs + index;
    second->glyphCount = text->glyphCount - index;
    second->line = nullptr;  // a text line holds single-glyph chars, never the new part
    second->next = second->prev = nullptr;
    text->glyphCount = index;
    ipTextUpdateBounds(text);
    ipTextUpdateBounds(second);
  }
  ipVisInsertAfter(page, text, second);
  if (page->last == text) page->last = second;
  return second;
}

int ipTextSplitAtRect(IPPage* page, IPVis* text, const KVORect* rect) {
  if (!page || !textOf(text) || !text->u.text.codes || !rect) return 0;
  IPText& t = text->u.text;
  // cutRun shortens the run and shrinks its quad; these are put back at the end, so the pieces lie
  // over an unbroken text.
  int32_t whole = t.codes->count;
  KVOQuad quad = text->quad;
  KVORect box = text->bbox;
  KVORect r = ipRectNormalised(*rect);
  KVORect after = r;
  after.left = r.right;
  after.right = std::max(r.right, ipRectNormalised(box).right);
  // Two cuts: at the first glyph inside the rectangle, then at the first one to its right. Ten
  // glyphs with 3 to 5 covered give piece starts 0, 3 and 6.
  for (const KVORect& area : {r, after}) {
    // The first glyph of a piece longer than one glyph whose reference point lies in the area.
    for (IPVis* p = text; p; p = p->u.text.continuation) {
      CodeString* cs = p->u.text.codes;
      if (!cs || cs->count < 2) continue;
      int32_t hit = -1;
      for (int32_t i = 0; i < cs->count && hit < 0; i++) {
        const CodeChar& c = cs->chars[i];
        if (placeholder(c)) continue;
        // A glyph belongs to the area by the middle of its advance and its end height, not by its
        // box.
        float x = (c.startX + c.endX) / 2, y = c.endY;
        if (x >= area.left && x <= area.right && y >= area.bottom && y <= area.top) hit = i;
      }
      if (hit < 0) continue;
      if (hit > 0) {
        // Saved because cutRun clears the link; the new piece is then put between p and the
        // follower.
        IPVis* follower = p->u.text.continuation;
        IPVis* piece = cutRun(page->objectArena, p, hit);
        if (!piece) return ipdm::errOr(KVO_ERR_MEMORY);
        // hit counts from the start of p: a hit at 3 in a piece starting at 3 starts the new one
        // at 6.
        piece->u.text.pieceStart = p->u.text.pieceStart + static_cast<uint32_t>(hit);
        piece->u.text.continuation = follower;
        p->u.text.continuation = piece;
      }
      // Also reached when hit is 0: the piece already begins there and needs no cut.
      break;
    }
  }
  // The text holds its whole run again; its saved quad is the quad of its first part.
  t.savedQuad = text->quad;
  // The characters behind the shortened count are still there, and the pieces hold their own
  // copies.
  t.codes->count = whole;
  text->quad = quad;
  text->bbox = box;
  setOrigin(text);
  return 0;
}

int ipTextDeleteGlyph(IPPage* page, IPVis* text, int32_t index, IPVis** cursorText, int32_t* cursorCount) {
  if (!page || !textOf(text) || !text->u.text.codes) return 0;
  CodeString* cs = text->u.text.codes;
  int32_t n = cs->count;
  if (index < 0 || index >= n) return 0;
  if (n == 1) {
    // The emptied text stays on the page with its old quad.
    cs->count = 0;
  } else if (index == 0) {
    float dx = cs->chars[1].startX - cs->chars[0].startX, dy = cs->chars[1].startY - cs->chars[0].startY;
    // The start side moves to where the second glyph starts; with a placeholder involved, which
    // has no place, it stays.
    if (placeholder(cs->chars[0]) || placeholder(cs->chars[1])) dx = dy = 0;
    moveSide(&text->quad, 0, dx, dy);
    memmove(cs->chars, cs->chars + 1, sizeof(CodeChar) * static_cast<size_t>(n - 1));
    cs->count = n - 1;
    setOrigin(text);
  } else if (index == n - 1) {
    int32_t before = realAtOrBefore(cs, n - 2);
    if (before >= 0 && !placeholder(cs->chars[n - 1]))
      moveSide(&text->quad, 2, -(cs->chars[n - 1].endX - cs->chars[before].endX),
               -(cs->chars[n - 1].endY - cs->chars[before].endY));
    cs->count = n - 1;
  } else {
    // Read before the split, which may drop the placeholder.
    bool mark = placeholder(cs->chars[index]);
    // A middle glyph goes by splitting there and deleting the first glyph of the new part, so what
    // follows keeps its position on the page.
    IPVis* second = ipTextSplitAt(page, text, index);
    if (!second) return ipdm::errOr(KVO_ERR_MEMORY);
    // A placeholder at the split went with it; a glyph is the second part's first.
    if (!mark)
      if (int rc = ipTextDeleteGlyph(page, second, 0, nullptr, nullptr)) return rc;
    // A cursor after 7 characters with index 4 deleted lands after 7 - 5 = 2 in the second part.
    // The other cases leave the cursor to the caller.
    if (cursorText && cursorCount && *cursorText == text && *cursorCount > index) {
      *cursorText = second;
      *cursorCount -= index + 1;
    }
  }
  kvoQuadBBox(&text->bbox, &text->quad);
  ipPageSetModified(page);
  return 0;
}

int ipTextSplitAtSpaces(IPPage* page, IPVis* text) {
  if (!page || !textOf(text) || !text->u.text.codes) return 0;
  IPVis* v = text;
  for (int32_t i = 1; i < v->u.text.codes->count - 1; i++) {
    // The first and last characters are never tested, so no part is empty. A value of 0, for
    // unknown, cuts as a space does; 0xA0 does not.
    if (unicodeAt(page, v, i) > 32) continue;
    IPVis* second = ipTextSplitAt(page, v, i);
    if (!second) return ipdm::errOr(KVO_ERR_MEMORY);
    v = second;
    // The new part begins with the space, which the loop then steps over: ab cd ef becomes ab,
    // space cd and space ef.
    i = 0;
  }
  return 0;
}

int ipTextSplitLeadingSpaces(IPPage* page, IPVis* text) {
  if (!page || !textOf(text) || !text->u.text.codes) return 0;
  int32_t n = text->u.text.codes->count, i = 0;
  while (i < n && iisspace(static_cast<ichar>(unicodeAt(page, text, i)))) i++;
  // Nothing to do without leading space, and a text of white space alone stays whole.
  if (i == 0 || i == n) return 0;
  return ipTextSplitAt(page, text, i) ? 0 : ipdm::errOr(KVO_ERR_MEMORY);
}

int ipPageSplitTextsAtLeadingSpaces(IPPage* page) {
  if (!page) return 0;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v))
    if (v->type == IP_VIS_TEXT)
      if (int rc = ipTextSplitLeadingSpaces(page, v)) return rc;
  return 0;
}

int ipPageSplitTextAtMarks(IPPage* page) {
  if (!page) return 0;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_TEXT || !v->u.text.codes) continue;
    CodeString* cs = v->u.text.codes;
    for (int32_t i = 0; i < cs->count; i++) {
      CodeChar& c = cs->chars[i];
      if (c.code != IP_CODE_OBJECT_MARK || !placeholder(c)) continue;
      if (i == 0 || i == cs->count - 1) {
        // A mark at either end has no text to part, so it is recoded and not taken for a split
        // point again.
        c.code = static_cast<uint16_t>(IP_CODE_EDGE_MARK);
        continue;
      }
      // The new part is visited next, as the object after this one.
      if (!ipTextSplitAt(page, v, i)) return ipdm::errOr(KVO_ERR_MEMORY);
      break;
    }
  }
  return 0;
}

bool ipTextCanJoin(const IPVis* a, const IPVis* b) {
  const IPText* ta = textOf(a);
  const IPText* tb = textOf(b);
  if (!ta || !tb || !ta->codes || !tb->codes) return false;
  if (ta->codes->count < 2 || tb->codes->count < 2) return false;
  if (ta->contentId != tb->contentId || hasFieldId(*ta) || hasFieldId(*tb) || ta->properties != tb->properties)
    return false;
  if (renderMode(a) != renderMode(b)) return false;
  // Colours matter only for the sides the mode paints; a nonzero comparison means they differ.
  if (ipTextIsStroked(a) && ipColourCompare(&a->stroke, &b->stroke)) return false;
  if (ipTextIsFilled(a) && ipColourCompare(&a->fill, &b->fill)) return false;
  // The cheap tests first: the space tests look the characters up in the font's maps.
  if (ta->font != tb->font) return false;
  const IPMatrix& ma = ta->matrix;
  const IPMatrix& mb = tb->matrix;
  // Scale and slant have to agree; e and f are left out, as two texts start at different places.
  if (!near(ma.a, mb.a) || !near(ma.b, mb.b) || !near(ma.c, mb.c) || !near(ma.d, mb.d)) return false;
  if (!near(ta->charSpacing, tb->charSpacing) || !near(ta->wordSpacing, tb->wordSpacing)) return false;
  if (codeIsSpace(b, 0) || codeIsSpace(a, ta->codes->count - 1)) return false;
  KVOQuad u;
  if (!kvoQuadUnion(&u, &a->quad, &b->quad)) return false;
  if (ta->font && ta->font->kind == IP_FONT_TYPE3 && ta->fontSize < 2) return false;
  if (ipVisDifferentClip(a, b)) return false;
  float g = 0;
  if (!ipTextIsNextOnLine(a, b, &g)) return false;
  float size = ta->fontSize;
  // Size 12 allows a gap of 0.69; above 40 the share is cut to 0.8, so size 70 allows 3.2 and not
  // 4.
  float limit = size > 40 ? 0.8f * size / 17.5f : size / 17.5f;
  return g < limit;
}

bool ipTextIsNextOnLine(const IPVis* a, const IPVis* b, float* gap) {
  const IPText* ta = textOf(a);
  if (!ta || !textOf(b)) return false;
  KVOQuad qa = a->quad, qb = b->quad;
  // The quads are the page's own, unturned: levelled by a's angle, a's text reads along x
  // whatever the page's rotation shows it as.
  double angle = kvoQuadGetAngle(&a->quad);
  turn(&qa, angle);
  turn(&qb, angle);
  // Corners: 0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right.
  float size = ta->fontSize;
  // From a's top right corner to b's top left one; negative when they overlap. It is stored even
  // when the answer turns out false.
  float g = qb.p[1].x - qa.p[2].x;
  if (gap) *gap = g;
  // The bottom right corners may differ by 0.5 in height. Gaps to the right are unlimited here,
  // and an overlap may reach size / 17.5, 2 units at size 35.
  bool aligned = std::fabs(qa.p[3].y - qb.p[3].y) <= 0.5f && (std::fabs(g) <= size / 17.5f || g >= 0);
  if (!aligned) return false;
  // The overlap may not be wider than a itself, which bites when a is very narrow.
  return g >= qa.p[1].x - qa.p[2].x;
}

int ipPageJoinTexts(IPPage* page) {
  if (!page) return 0;
  IPVis* head = nullptr;  // first text of the chain being built
  IPVis* tail = nullptr;  // its last text
  KVOQuad running{};
  for (IPVis* v = page->first; v;) {
    // Fetched first, because joining unlinks v from the page.
    IPVis* next = ipVisNextInOrder(v);
    if (v->type != IP_VIS_TEXT || !v->u.text.codes) {
      // An object other than a text with codes ends the chain, so texts are not joined across it.
      if (head)
        if (int rc = mergeChain(page, head)) return rc;
      head = tail = nullptr;
      v = next;
      continue;
    }
    KVOQuad joined;
    // v is measured against the last text of the chain, not its first, and the union so far must
    // also take it in.
    if (tail && ipTextCanJoin(tail, v) && kvoQuadUnion(&joined, &running, &v->quad)) {
      // v leaves the page but lives on as a link until mergeChain has copied its codes.
      tail->u.text.continuation = v;
      ipVisUnlink(page, v);
      v->u.text.continuation = nullptr;
      tail = v;
      running = joined;
    } else {
      if (head)
        if (int rc = mergeChain(page, head)) return rc;
      head = tail = v;
      running = v->quad;
    }
    v = next;
  }
  if (head)
    if (int rc = mergeChain(page, head)) return rc;
  return 0;
}

namespace {

// The pieces of ipTextExplode; with shareProperties each piece points at the object's own
// property list instead of a copy of it (pieces read, never changed, and dropped with the arena).
IPVis** explodeText(KVOChain* arena, IPVis* text, int32_t* count, bool shareProperties) {
  if (count) *count = 0;
  IPText* t = textOf(text);
  if (!t || !t->codes || !arena) return nullptr;
  int32_t n = t->codes->count;
  // One slot at least, so an empty run gives an empty array rather than null.
  auto** out = static_cast<IPVis**>(kvoMalloc(sizeof(IPVis*) * static_cast<size_t>(n > 0 ? n : 1), "ipTextExplode"));
  if (!out) return nullptr;
  uint16_t flags = t->flags;
  uint8_t breaks = t->lineBreaks;
  // How the codes are read and written (two bytes each, raw) holds for every piece; the marks
  // read before the object go to its first piece only.
  t->flags = static_cast<uint16_t>(flags & (0x100 | IP_TEXT_RAW_CODES));
  t->lineBreaks = 0;
  int32_t made = 0;
  IPFont* font = t->font;
  float sx = 0, sy = 0;
  ipMatrixGetScale(&t->matrix, &sx, &sy);
  bool failed = false;
  for (int32_t i = 0; i < n && !failed; i++) {
    const CodeChar& c = t->codes->chars[i];
    if (placeholder(c)) continue;
    IPVis* piece = static_cast<IPVis*>(kvoChainMemdup(arena, text, sizeof(IPVis)));
    if (!piece) {
      failed = true;
      break;
    }
    IPText& p = piece->u.text;
    p.continuation = nullptr;
    piece->next = piece->prev = piece->parent = nullptr;
    piece->line = nullptr;
    if (t->properties && !shareProperties) {
      p.properties = ipDictDup(t->properties);
      if (!p.properties) {
        failed = true;
        break;
      }
    }
    p.codes = codeStringCreate(1, arena);
    if (!p.codes) {
      failed = true;
      break;
    }
    p.codes->chars[0] = c;
    p.codes->count = 1;
    IPMatrix m = t->matrix;
    m.e = c.startX;
    m.f = c.startY;
    if (std::fabs(t->rise) > 0.0005f && t->setSize != 0) {
      // The origin carries the rise: the matrix moves down across the line by it.
      float len = std::sqrt(m.c * m.c + m.d * m.d);
      // With rise 3, set size 12 and a vertical scale of 12 the origin drops by 3, and the piece
      // keeps a rise of 0.25 in units of the size.
      float down = t->rise * sy / t->setSize;
      if (len > 0) {
        m.e -= m.c / len * down;
        m.f -= m.d / len * down;
      }
      p.rise = t->rise / t->setSize;
    }
    // ipTextPositionChars gets a copy, so m stays as computed for the lines below.
    IPMatrix placed = m;
    ipTextPositionChars(piece, &placed);
    if (font && font->vertical) {
      float w = ipFontGetWidth(font, c.code);
      float v = font->verticalDefaults[1] ? static_cast<float>(font->verticalDefaults[1]) : -1000.0f;
      // For vertical writing the origin goes to the middle of the glyph's width: width 1000 at
      // 0.001 and scale 12 moves it 6 across, and the default -1000 moves it 12 up.
      m.e += w * font->fontMatrix.a * m.a * 0.5f;
      m.f += -(v * m.d * font->fontMatrix.d);
    }
    p.matrix = m;  // the box was set with the quad
    out[made++] = piece;
  }
  t->flags = flags;
  t->lineBreaks = breaks;
  if (failed) {
    IP_ERR(KVO_ERR_MEMORY, "ipTextExplode");
    free(out);
    return nullptr;
  }
  if (made > 0) {
    // The first piece made gets them, even where placeholders came before it.
    out[0]->u.text.flags = flags;
    out[0]->u.text.lineBreaks = breaks;
  }
  if (count) *count = made;
  return out;
}

}  // namespace

IPVis** ipTextExplode(KVOChain* arena, IPVis* text, int32_t* count) { return explodeText(arena, text, count, false); }

IPVis** ipTextExplodeShared(KVOChain* arena, IPVis* text, int32_t* count) {
  return explodeText(arena, text, count, true);
}

bool ipTextGetGlyphQuad(KVOQuad* out, IPVis* text, int32_t index) {
  if (!out || !textOf(text) || !text->u.text.codes || index < 0 || index >= text->u.text.codes->count) return false;
  KVOChain* arena = kvoChainCreate(32768);
  if (!arena) return false;
  int32_t n = 0;
  IPVis** pieces = ipTextExplode(arena, text, &n);
  // Placeholders make no piece: the glyph's piece is counted among the glyphs before it.
  int32_t k = 0;
  // For index 5 with two placeholders before it the piece is number 3.
  for (int32_t i = 0; i < index; i++)
    if (!placeholder(text->u.text.codes->chars[i])) k++;
  bool ok = pieces && !placeholder(text->u.text.codes->chars[index]) && k < n;
  // Copied out before the arena with the pieces goes.
  if (ok) *out = pieces[k]->quad;
  free(pieces);
  kvoChainFree(arena);
  return ok;
}

// ---- accessors of the reading state ----

int ipTextGetRunMark(const IPVis* vis) { return textOf(vis) ? textOf(vis)->runMark : 0; }
int ipTextGetLineBreakCount(const IPVis* vis) { return textOf(vis) ? textOf(vis)->lineBreaks : 0; }
int ipTextGetSimulatedBold(const IPVis* vis) { return textOf(vis) ? textOf(vis)->simulatedBold : 0; }
void ipTextSetSimulatedBold(IPVis* vis, int on) {
  if (IPText* t = textOf(vis)) t->simulatedBold = on ? 1 : 0;
}

// ---- characters as text ----

namespace {

// A heap istr of the code string's first values (count units); null with error 4.
istr codesToIStr(const CodeString* codes, bool unicode) {
  int32_t n = codes ? codes->count : 0;
  auto* out = static_cast<char16_t*>(kvoMalloc(sizeof(char16_t) * static_cast<size_t>(n + 1), "ipTextGetIStr"));
  if (!out) return nullptr;
  for (int32_t i = 0; i < n; i++) out[i] = unicode ? codes->chars[i].unicode : codes->chars[i].code;
  out[n] = 0;
  return out;
}

IPDoc* fontDoc(const IPText* t) { return t && t->font && t->font->fontDict ? t->font->fontDict->doc : nullptr; }

}  // namespace

istr ipTextGetIStr(const IPVis* vis) {
  const IPText* t = textOf(vis);
  if (!t) return nullptr;
  CodeString* u = ipTextGetUnicode(fontDoc(t), vis, nullptr);
  if (!u) return nullptr;
  // The stored codes of raw runs and of the Unicode font are the Unicode view itself.
  bool asStored = ipTextUsesRawCodes(vis) || ipFontIsUnicodeFont(t->font);
  istr out = codesToIStr(u, !asStored);
  free(u);
  return out;
}

istr ipTextGetCodeIStr(const IPVis* vis) {
  const IPText* t = textOf(vis);
  if (!t) return nullptr;
  return codesToIStr(t->codes, false);
}

bool ipTextGetStartPoint(const IPVis* vis, float* x, float* y) {
  const IPText* t = textOf(vis);
  if (!t || !t->codes || t->codes->count <= 0) return false;
  if (x) *x = t->codes->chars[0].startX;
  if (y) *y = t->codes->chars[0].startY;
  return true;
}

uint32_t ipTextGetFirstChar(const IPVis* vis) {
  const IPText* t = textOf(vis);
  if (!t || !t->codes || t->codes->count == 0) return 0;
  uint32_t code = t->codes->chars[0].code;
  if (ipTextUsesRawCodes(vis) || !t->font) return code;
  if (ipFontIsUnicodeFont(t->font)) return code;
  // Asked for nearly every char the text lines meet: the font keeps the answers by the code's
  // low byte until a character map or encoding changes.
  IPFont* font = t->font;
  const uint32_t edits = ipFontCharMapEdits();
  // The document is not part of this key, unlike in fontCodeUnits, as it is found through the font
  // itself.
  if (font->firstCharEdits != edits) {
    for (uint32_t i = 0; i < 256; i++) font->firstCharCodes[i] = ~i;  // low byte 255 - i: none
    font->firstCharEdits = edits;
  }
  const uint32_t slot = code & 0xFF;
  if (font->firstCharCodes[slot] == code) return font->firstCharValues[slot];
  char16_t units[8];
  int n = ipFontGetUnicode(fontDoc(t), font, code, units, 8);
  uint32_t value = 0;
  // A surrogate pair is put together: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
  if (n >= 2 && units[0] >= 0xD800 && units[0] < 0xDC00 && units[1] >= 0xDC00 && units[1] < 0xE000)
    value = 0x10000 + ((static_cast<uint32_t>(units[0]) - 0xD800) << 10) + (units[1] - 0xDC00);
  else if (n > 0)
    value = units[0];
  // Looking up may itself change the font (a program's encoding taken on first need): then
  // the answer is not kept.
  if (ipFontCharMapEdits() == edits) {
    font->firstCharCodes[slot] = code;
    // 0 is kept too, so a code without a value is not looked up again.
    font->firstCharValues[slot] = value;
  }
  return value;
}

CodeString* ipCodeStringDropPlaceholders(const CodeString* codes) {
  if (!codes) return nullptr;
  CodeString* out = codeStringCreate(codes->count > 0 ? codes->count : 1, nullptr);
  if (!out) return nullptr;
  for (int32_t i = 0; i < codes->count; i++)
    if (!ipCodeIsLetterSpacingMarker(codes->chars[i])) out->chars[out->count++] = codes->chars[i];
  return out;
}

void ipTextNoteFirstChar(const IPVis* vis) {
  const IPText* t = textOf(vis);
  if (!t || !t->font) return;
  ipFontNoteSampleCode(t->font, static_cast<uint16_t>(ipTextGetFirstCode(vis)));
}

// ---- character tests ----

namespace {

IPObj* property(const IPText* t, const char* key) { return t && t->properties ? ipdm::probeQuiet(t->properties, key) : nullptr; }
bool intProperty(const IPText* t, const char* key) {
  IPObj* v = property(t, key);
  return v && v->type == IP_INT;
}
bool unicodeFirst(const IPVis* vis, int32_t code) {
  return ipTextUsesUnicodeFont(vis) && ipTextGetCharCount(vis) > 0 && ipTextGetFirstCode(vis) == code;
}

}  // namespace

int ipTextIsTabChar(const IPVis* vis) {
  const IPText* t = textOf(vis);
  return t && (unicodeFirst(vis, 9) || intProperty(t, "TabLeader")) ? 1 : 0;
}

int ipTextIsTab(const IPVis* vis) {
  const IPText* t = textOf(vis);
  if (!t) return 0;
  // A text that is no tab character still counts when it carries the tab flag with a positive
  // advance.
  return ipTextIsTabChar(vis) || ((t->flags & IP_TEXT_TAB) && t->tabAdvance > 0) ? 1 : 0;
}

int ipTextIsTabOrLeader(const IPVis* vis) { return ipTextIsTab(vis); }

int ipTextHasTabFlag(const IPVis* vis) {
  const IPText* t = textOf(vis);
  if (!t) return 0;
  return ((t->flags & IP_TEXT_TAB) && t->tabAdvance > 0) || (t->flags & IP_TEXT_TAB_TRAILERS) ? 1 : 0;
}

int ipTextIsSoftHyphen(const IPVis* vis) { return textOf(vis) && ipVisGetAttrInt(vis, "SoftHyphen", 0) != 0 ? 1 : 0; }

int ipTextHasField(const IPVis* vis) { return intProperty(textOf(vis), "FID") ? 1 : 0; }

int ipTextGetFieldColour(const IPVis* vis, IPColour* colour) {
  if (!colour) return 0;
  const IPText* t = textOf(vis);
  IPObj* fid = property(t, "FID");
  if (!fid || fid->type != IP_INT) {
    // colour is set even when 0 is returned, so the caller has a usable value either way.
    ipColourFromIndex(colour, 0);
    return 0;
  }
  // The field's own colour goes first; without a field the FID number itself picks one.
  if (IPDict* field = ipTLCharGetField(vis))
    ipTLFieldGetColour(field, colour);
  else
    ipColourFromIndex(colour, fid->u.i);
  return 1;
}

int ipTextIsInvisibleGlyph(const IPVis* vis) {
  return ipTextGetCharCount(vis) > 0 && static_cast<uint32_t>(ipTextGetFirstCode(vis)) == IP_CODE_BLANK_GLYPH ? 1 : 0;
}
int ipTextIsLineFeed(const IPVis* vis) { return unicodeFirst(vis, 10) ? 1 : 0; }
int ipTextIsLineEnd(const IPVis* vis) { return unicodeFirst(vis, 10) || unicodeFirst(vis, 13) ? 1 : 0; }

int ipTextHasUnicodeSource(const IPVis* vis) {
  const IPText* t = textOf(vis);
  return t ? ipFontHasUnicodeSource(t->font) : 0;
}

int ipTextIsChartFont(const IPVis* vis) {
  const IPText* t = textOf(vis);
  const char* name = t && t->font ? ipdm::nameOf(t->font->fontDict, "BaseFont") : nullptr;
  if (!name) return 0;
  char lower[101];
  size_t n = 0;
  // Lowers ASCII letters of at most 100 characters; the rest of a longer name is not searched.
  for (; name[n] && n < 100; n++) lower[n] = name[n] >= 'A' && name[n] <= 'Z' ? static_cast<char>(name[n] + 32) : name[n];
  lower[n] = 0;
  return std::strstr(lower, "chartwell") ? 1 : 0;
}

int ipTextIsBlank(const IPVis* vis) {
  const IPText* t = textOf(vis);
  if (!t) return 0;
  int unicode = ipFontIsUnicodeFont(t->font) ? 1 : 0;
  for (int32_t i = 0; t->codes && i < t->codes->count; i++) {
    const CodeChar& c = t->codes->chars[i];
    if (ipCodeIsLetterSpacingMarker(c) || c.code == IP_CODE_BLANK_GLYPH) continue;
    // Whatever is not known to be blank counts as visible, a missing font included.
    if (!t->font || ipFontGlyphHasOutline(t->font, c.code, unicode) != IP_GLYPH_BLANK) {
      kvoClearError();
      return 0;
    }
  }
  // An empty text and one of placeholders alone are blank.
  return 1;
}

int ipTextIsStronglySkewed(const IPVis* vis) {
  const IPText* t = textOf(vis);
  return t && ipMatrixIsStronglySkewed(&t->matrix) ? 1 : 0;
}

// ---- structure and layout marks ----

int ipTextHasStructure(const IPDoc* doc, const IPVis* vis) {
  return ipTextGetStructureNumber(doc, vis) != 0 ? 1 : 0;
}

int ipTextGetStructureNumber(const IPDoc* doc, const IPVis* vis) {
  const IPText* t = textOf(vis);
  // The stored number is hidden, not cleared, while structureValid is off.
  return t && doc && doc->structureValid ? t->structNumber : 0;
}

void* ipTextGetStructureRecord(const IPDoc* doc, const IPVis* vis) {
  const IPText* t = textOf(vis);
  return t && doc && doc->structureValid ? t->structRecord : nullptr;
}

int ipTextHasStructureRecord(const IPVis* vis) { return textOf(vis) && textOf(vis)->structRecord ? 1 : 0; }

void ipTextClearStructureNumber(IPVis* vis) {
  if (IPText* t = textOf(vis)) t->structNumber = 0;
}

void ipTextClearStructureRecord(IPVis* vis) {
  if (IPText* t = textOf(vis)) t->structRecord = nullptr;
}

void ipGalleyClearInvisible(galley* gal) {
  if (!gal) return;
  // Stops at the first line of another galley, as next may run on past the end of this one.
  for (tline* line = gal->first; line && line->gal == gal; line = line->next)
    for (int32_t i = 0; i < line->count; i++) ipTextSetInvisible(nullptr, line->chars[i], 0);
}

void ipTextSetLayoutMark(IPVis* vis, int on) {
  IPText* t = textOf(vis);
  if (!t) return;
  t->flags = static_cast<uint16_t>(on ? (t->flags | IP_TEXT_ANALYSED) : (t->flags & ~IP_TEXT_ANALYSED));
}

int ipTextHasLayoutMark(const IPVis* vis) { return (ipTextGetFlags(vis) & IP_TEXT_ANALYSED) ? 1 : 0; }

void ipTextListSetRenderMode(IPVis* obj, int mode) {
  if (!obj) return;
  IPVis* first = obj;
  if (obj->type == IP_VIS_GROUP) {
    first = obj->child;
    if (ipVisIsGalley(first)) first = first->child;  // a galley's characters
  }
  // A lone object starts the walk at itself, and its following siblings are changed too.
  for (IPVis* v = first; v; v = v->next) {
    if (v->type != IP_VIS_TEXT) continue;
    ipTextSetRenderMode(v, mode);
    // Text in other than Unicode fonts is also made black.
    if (!ipFontIsUnicodeFont(v->u.text.font)) ipColourSetGray(&v->fill, 0);
  }
}

// ---- colours and geometry ----

void ipTextGetColours(const IPVis* vis, IPColour* fill, IPColour* stroke, int always) {
  if (!textOf(vis)) return;
  // In outline preview both colours come back black and unpainted; always asks for the true ones.
  if (ipGetOutlinePreview() && !always) {
    for (IPColour* c : {fill, stroke}) {
      if (!c) continue;
      *c = IPColour{};
      ipColourSetGray(c, 0);
      c->inUse = IP_COLOUR_UNPAINTED;
    }
    return;
  }
  if (fill) {
    *fill = vis->fill;
    fill->inUse = ipTextIsFilled(vis) ? IP_COLOUR_PAINTED : IP_COLOUR_UNPAINTED;
  }
  if (stroke) {
    *stroke = vis->stroke;
    stroke->inUse = ipTextIsStroked(vis) ? IP_COLOUR_PAINTED : IP_COLOUR_UNPAINTED;
  }
}

void ipTextGetColourIndexes(IPDoc* doc, const IPVis* vis, int32_t* fill, int32_t* stroke) {
  IPColour f{}, st{};
  ipTextGetColours(vis, &f, &st, 1);
  if (fill) *fill = ipDocGetColourSwatch(doc, &f);
  if (stroke) *stroke = ipDocGetColourSwatch(doc, &st);
}

double ipTextGetAngle(const IPVis* vis) {
  const IPText* t = textOf(vis);
  return t ? ipMatrixGetAngle(&t->matrix) * 180.0 / M_PI : 0;
}

float ipTextGetGapTo(const IPVis* a, const IPVis* b) {
  const IPText* ta = textOf(a);
  const IPText* tb = textOf(b);
  if (!ta || !tb || !ta->codes || !tb->codes || ta->codes->count == 0 || tb->codes->count == 0) return 0;
  const CodeChar& last = ta->codes->chars[ta->codes->count - 1];
  const CodeChar& first = tb->codes->chars[0];
  // Measured from end to end, so the advance of b's first character is part of it: ends at 100 and
  // 106 on one line give 6.
  return static_cast<float>(std::hypot(first.endX - last.endX, first.endY - last.endY));
}

float ipTextListGetCommonPitch(IPVis* const* texts, int32_t n) {
  KVOHistogram h = kvoHistogramCreate(0.3f);
  const CodeChar* prev = nullptr;
  for (int32_t k = 0; texts && k < n; k++) {
    const IPText* t = textOf(texts[k]);
    for (int32_t i = 0; t && t->codes && i < t->codes->count; i++) {
      const CodeChar& c = t->codes->chars[i];
      // prev runs on from one text to the next, so the step between texts is counted as well. A
      // failed add gives 0.
      if (prev && kvoHistogramAdd(&h, static_cast<float>(std::hypot(c.endX - prev->endX, c.endY - prev->endY)))) {
        kvoHistogramFree(&h);
        return 0;
      }
      prev = &c;
    }
  }
  float mode = kvoHistogramMode(&h);
  kvoHistogramFree(&h);
  return mode;
}

namespace {

// One annotation of a page as the link test reads it: its normalised rectangle and packed
// reference.
struct LinkTarget {
  KVORect rect;
  uint32_t ref;
};

}  // namespace

// The annotations of the page last asked about inside an IPTextLinkScope; the page, its
// dictionary, its Annots array and that array's length tell whether they still apply.
struct IPTextLinkTargets {
  IPPage* page = nullptr;
  IPDict* dict = nullptr;
  IPArray* annots = nullptr;
  int32_t count = -1;
  std::vector<LinkTarget> targets;
};

namespace {

// Null outside a scope; then ipTextGetLinkId reads the annotations anew on each call.
thread_local IPTextLinkTargets* tLinkTargets = nullptr;

void readLinkTargets(IPArray* annots, std::vector<LinkTarget>* out) {
  out->clear();
  for (int32_t i = 0; annots && i < ipArrayGetCount(annots); i++) {
    // The raw item shows the reference, which the resolved one no longer has; a direct dictionary
    // is asked for its own.
    IPObj* raw = ipArrayGetRaw(annots, i);
    IPObj* a = ipArrayGet(annots, i);
    if (!a || a->type != IP_DICT) continue;
    KVORect r{};
    if (ipAnnotGetRect(a->u.dict, &r)) continue;
    out->push_back({ipRectNormalised(r), raw && raw->type == IP_REF ? raw->u.ref : ipDictGetRef(a->u.dict)});
  }
}

}  // namespace

// The outer scope's targets are set aside, so scopes nest and must end in reverse order on the
// same thread.
IPTextLinkScope::IPTextLinkScope() : outer_(tLinkTargets) { tLinkTargets = new IPTextLinkTargets(); }

IPTextLinkScope::~IPTextLinkScope() {
  delete tLinkTargets;
  tLinkTargets = outer_;
}

int ipTextGetLinkId(IPPage* page, char* buffer, size_t size, const IPVis* vis) {
  if (!page || !buffer || size == 0 || !textOf(vis)) return 0;
  KVORect box = ipRectNormalised(vis->bbox);
  double area = static_cast<double>(box.right - box.left) * (box.top - box.bottom);
  if (area <= 0) return 0;
  IPArray* annots = ipdm::probeQuietArray(page->dict, "Annots");
  std::vector<LinkTarget> own;
  const std::vector<LinkTarget>* targets = &own;
  if (IPTextLinkTargets* kept = tLinkTargets) {
    // -1 tells a missing array from an empty one.
    int32_t count = annots ? ipArrayGetCount(annots) : -1;
    // An annotation moved without a change of count is not noticed, so a scope must not span such
    // edits.
    if (kept->page != page || kept->dict != page->dict || kept->annots != annots || kept->count != count) {
      readLinkTargets(annots, &kept->targets);
      kept->page = page;
      kept->dict = page->dict;
      kept->annots = annots;
      kept->count = count;
    }
    targets = &kept->targets;
  } else {
    readLinkTargets(annots, &own);
  }
  double best = 0;
  uint32_t bestRef = 0;
  for (const LinkTarget& t : *targets) {
    const KVORect& r = t.rect;
    double w = std::min(r.right, box.right) - std::max(r.left, box.left);
    double h = std::min(r.top, box.top) - std::max(r.bottom, box.bottom);
    // Touching edges do not count, and of equal overlaps the first is kept.
    if (w <= 0 || h <= 0 || w * h <= best) continue;
    best = w * h;
    bestRef = t.ref;
  }
  kvoClearError();
  // More than half the text must be covered: a box of 50 by 10 needs over 250, so 30 by 10 is
  // enough.
  if (best <= 0.5 * area) return 0;
  // The reference is written in hex; a small buffer cuts it short but still answers 1.
  std::snprintf(buffer, size, "%s:%x", "xref", bestRef);
  return 1;
}

IPVis* ipTextDup(IPVis* vis, IPPage* page) {
  if (!textOf(vis) || !page) return vis;
  IPVis* copy = ipVisCopy(page, nullptr, vis, 0, 0);
  if (!copy) {
    kvoClearError();
    // The original comes back when no copy can be made, so the caller has to compare pointers to
    // tell.
    return vis;
  }
  return copy;
}
