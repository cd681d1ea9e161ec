// Bidirectional text in text lines (see iptlbidi.h). ICU objects are opened and closed within
// each call; the switch is per thread.
#include "ipd/iptlbidi.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoQuad.h"
#include "global/utils.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfont.h"
#include "ipd/ipfreetypeoutline.h"
#include "ipd/ipglyph.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/iptext.h"
#include "ipd/iptlattr.h"
#include "ipd/iptldelete.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptlshape.h"
#include "ipd/ipvisual.h"

namespace {

constexpr int32_t kMaxLines = 1000000;
constexpr char16_t kLTRMark = 0x200E;

bool isText(const IPVis* v) { return v && v->type == IP_VIS_TEXT; }

// One UTF-16 unit per char, so that text offsets are char indexes. Markers other than tabs
// stand as U+2028 (white space, never a paragraph separator to ICU: lines must not cross one).
char16_t unitOf(const tline* l, int32_t k) {
  if (ipTLIsMarkerAt(l, k)) return ipTLCharCode(l->chars[k]) == IP_TL_MARK_TAB ? u'\t' : char16_t(0x2028);
  uint32_t u = ipTLGetUnicode(l, k);
  if (u == IP_TL_SPACE_MARK) return u' ';
  return u < 0x10000 ? static_cast<char16_t>(u) : char16_t(0xFFFD);
}

// The lines of the line's paragraph: from its start to the line ending with a paragraph mark.
std::vector<tline*> paraLines(const tline* line) {
  std::vector<tline*> out;
  tline* s = ipTLGetParaStart(line);
  if (!s) s = const_cast<tline*>(line);
  for (tline* l = s; l && static_cast<int32_t>(out.size()) < kMaxLines; l = l->next) {
    out.push_back(l);
    if (l->count > 0 && ipTLIsParaBreakAt(l, l->count - 1)) break;
  }
  return out;
}

std::u16string paraText(const std::vector<tline*>& lines) {
  std::u16string s;
  for (tline* l : lines)
    for (int32_t k = 0; k < l->count; k++) s.push_back(unitOf(l, k));
  return s;
}

float firstStartX(const IPVis* c) {
  const IPText* t = isText(c) ? &c->u.text : nullptr;
  if (t && t->codes && t->codes->count > 0) return t->codes->chars[0].startX;
  if (c && c->glyphs && c->glyphCount > 0) return c->glyphs[0].box.left;
  return c ? c->bbox.left : 0;
}

float lastEndX(const IPVis* c) {
  const IPText* t = isText(c) ? &c->u.text : nullptr;
  if (t && t->codes && t->codes->count > 0) return t->codes->chars[t->codes->count - 1].endX;
  if (c && c->glyphs && c->glyphCount > 0) return c->glyphs[c->glyphCount - 1].box.right;
  return c ? c->bbox.right : 0;
}

float quadWidth(const IPVis* c) {
  return static_cast<float>(std::hypot(c->quad.p[3].x - c->quad.p[0].x, c->quad.p[3].y - c->quad.p[0].y));
}

bool isLineEndMarker(const tline* l, int32_t k) {
  if (!ipTLIsMarkerAt(l, k)) return false;
  int32_t c = ipTLCharCode(l->chars[k]);
  return c == IP_TL_MARK_PARA || c == IP_TL_MARK_LINE;
}

// Places char c (a space moved to the line's end) before the left-most char.
void placeLeftOf(tline* l, IPVis* c, const IPVis* leftMost, float width) {
  ipTLShiftChars(c, firstStartX(leftMost) - width - firstStartX(c));
}

// A line read in display order holds each char's spacing to its right-hand neighbour; laid out
// in reading order, a char's spacing separates it from the char that follows it in reading
// order. Each char of the new order takes the spacing of the left-hand one of it and its
// follower (in right-to-left runs, the follower's), so that the gaps stay where they were.
void moveSpacingToReadingOrder(const tline* l, const std::vector<IPVis*>& order) {
  struct Spacing {
    float applied, word, setChar, setWord;
  };
  std::unordered_map<const IPVis*, std::pair<int32_t, Spacing>> before;
  for (int32_t k = 0; k < l->count; k++) {
    const IPText& t = l->chars[k]->u.text;
    before[l->chars[k]] = {k, Spacing{t.charSpacing, t.wordSpacing, t.setCharSpacing, t.setWordSpacing}};
  }
  for (size_t k = 0; k + 1 < order.size(); k++) {
    const auto& a = before[order[k]];
    const auto& b = before[order[k + 1]];
    const Spacing& from = a.first < b.first ? a.second : b.second;
    IPText& t = order[k]->u.text;
    t.charSpacing = from.applied;
    t.wordSpacing = from.word;
    t.setCharSpacing = from.setChar;
    t.setWordSpacing = from.setWord;
  }
}

// A mark of no advance drawn over a right-to-left letter follows the letter in reading order.
// In display order (left to right, as the line holds its chars) the marks after a letter that
// stand within its width go before it, the last first, so that reversing the run puts the
// letter first and its marks after it in their order.
void marksBeforeTheirLetters(tline* l) {
  auto isMark = [](uint32_t u) {
    return u_getIntPropertyValue(static_cast<UChar32>(u), UCHAR_GENERAL_CATEGORY) == U_NON_SPACING_MARK;
  };
  std::vector<IPVis*> out;
  out.reserve(static_cast<size_t>(l->count));
  int32_t letter = -1, group = -1;  // the last letter in out, and where its marks begin
  bool moved = false;
  for (int32_t k = 0; k < l->count; k++) {
    IPVis* c = l->chars[k];
    const uint32_t u = ipTLGetUnicode(l, k);
    if (!isMark(u)) {
      const int32_t d = u_getIntPropertyValue(static_cast<UChar32>(u), UCHAR_BIDI_CLASS);
      const bool rtl = d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
      letter = rtl && !ipTLIsMarkerAt(l, k) ? static_cast<int32_t>(out.size()) : -1;
      group = letter;
      out.push_back(c);
      continue;
    }
    const float x = firstStartX(c);
    const IPVis* base = letter >= 0 ? out[static_cast<size_t>(letter)] : nullptr;
    if (base && std::fabs(lastEndX(c) - x) < 0.01f && x >= firstStartX(base) - 0.01f && x <= lastEndX(base) + 0.01f) {
      out.insert(out.begin() + group, c);
      letter++;
      moved = true;
      continue;
    }
    letter = group = -1;
    out.push_back(c);
  }
  if (!moved) return;
  for (int32_t k = 0; k < l->count; k++) l->chars[k] = out[static_cast<size_t>(k)];
}

void toLogical(const std::vector<tline*>& lines) {
  for (tline* l : lines) marksBeforeTheirLetters(l);
  std::u16string text = paraText(lines);
  int32_t n = static_cast<int32_t>(text.size());
  if (n < 2) return;
  UBiDiDirection base = ubidi_getBaseDirection(text.data(), n);
  int16_t ordinal = 0;
  for (tline* l : lines)
    for (int32_t k = 0; k < l->count; k++) ipVisSetIndex(l->chars[k], ordinal < 32767 ? ordinal++ : ordinal);
  UErrorCode err = U_ZERO_ERROR;
  UBiDi* para = ubidi_openSized(n, 0, &err);
  UBiDi* lineObj = U_SUCCESS(err) ? ubidi_openSized(n, 0, &err) : nullptr;
  if (!para || !lineObj || U_FAILURE(err)) {
    if (para) ubidi_close(para);
    if (lineObj) ubidi_close(lineObj);
    return;
  }
  ubidi_setInverse(para, 1);
  ubidi_setReorderingOptions(para, UBIDI_OPTION_INSERT_MARKS);
  ubidi_setPara(para, text.data(), n, UBIDI_DEFAULT_LTR, nullptr, &err);
  int32_t s = 0;
  for (size_t li = 0; li < lines.size() && U_SUCCESS(err); li++) {
    tline* l = lines[li];
    int32_t count = l->count;
    if (count > 0) {
      ubidi_setLine(para, s, s + count, lineObj, &err);
      if (U_FAILURE(err)) break;
      if (ubidi_getDirection(lineObj) != UBIDI_LTR) {
        int32_t runs = ubidi_countRuns(lineObj, &err);
        if (U_FAILURE(err)) break;
        std::vector<IPVis*> out;
        out.reserve(static_cast<size_t>(count));
        for (int32_t r = 0; r < runs; r++) {
          int32_t start = 0, length = 0;
          UBiDiDirection d = ubidi_getVisualRun(lineObj, r, &start, &length);
          for (int32_t k = 0; k < length; k++) {
            int32_t at = d == UBIDI_RTL ? start + length - 1 - k : start + k;
            if (at < 0 || at >= count) continue;
            IPVis* c = l->chars[at];
            c->u.text.level = d == UBIDI_RTL ? 1 : 0;
            out.push_back(c);
          }
        }
        if (static_cast<int32_t>(out.size()) == count) {
          // Line-end markers go to the end.
          std::vector<IPVis*> marks, rest;
          for (IPVis* c : out) {
            bool end = ipTLCharIsMarker(c) &&
                       (ipTLCharCode(c) == IP_TL_MARK_PARA || ipTLCharCode(c) == IP_TL_MARK_LINE);
            (end ? marks : rest).push_back(c);
          }
          rest.insert(rest.end(), marks.begin(), marks.end());
          moveSpacingToReadingOrder(l, rest);
          for (int32_t k = 0; k < count; k++) l->chars[k] = rest[static_cast<size_t>(k)];
        }
      } else {
        for (int32_t k = 0; k < count; k++) l->chars[k]->u.text.level = 0;
      }
    }
    s += count;
    // In a right-to-left paragraph a leading space of a wrapped line belongs at its end.
    if (s < n && base == UBIDI_RTL && l->count > 1 && ipTLGetUnicode(l, 0) == 32) {
      uint32_t last = ipTLGetUnicode(l, l->count - 1);
      if (last != 32 && !ipTLIsMarkerAt(l, l->count - 1)) {
        IPVis* sp = l->chars[0];
        for (int32_t k = 1; k < l->count; k++) l->chars[k - 1] = l->chars[k];
        l->chars[l->count - 1] = sp;
        const IPVis* leftMost = l->chars[ipTLGetLeftMostChar(l)];
        if (leftMost != sp) placeLeftOf(l, sp, leftMost, quadWidth(leftMost));
      }
    }
  }
  ubidi_close(lineObj);
  ubidi_close(para);
}

// Levels of visual runs without reordering, one ICU line per tline.
void setLevels(const std::vector<tline*>& lines) {
  std::u16string text = paraText(lines);
  int32_t n = static_cast<int32_t>(text.size());
  if (n == 0) return;
  UErrorCode err = U_ZERO_ERROR;
  UBiDi* para = ubidi_openSized(n, 0, &err);
  UBiDi* lineObj = U_SUCCESS(err) ? ubidi_openSized(n, 0, &err) : nullptr;
  if (para && lineObj && U_SUCCESS(err)) {
    ubidi_setReorderingOptions(para, UBIDI_OPTION_INSERT_MARKS);
    ubidi_setPara(para, text.data(), n, UBIDI_DEFAULT_LTR, nullptr, &err);
    int32_t s = 0;
    for (tline* l : lines) {
      if (U_FAILURE(err)) break;
      if (l->count > 0) {
        ubidi_setLine(para, s, s + l->count, lineObj, &err);
        if (U_FAILURE(err)) break;
        bool ltr = ubidi_getDirection(lineObj) == UBIDI_LTR;
        for (int32_t k = 0; k < l->count; k++)
          l->chars[k]->u.text.level = ltr ? 0 : (ubidi_getLevelAt(lineObj, k) & 1);
      }
      s += l->count;
    }
  }
  if (lineObj) ubidi_close(lineObj);
  if (para) ubidi_close(para);
}

int compareByX(const void* pa, const void* pb) {
  const IPVis* a = *static_cast<IPVis* const*>(pa);
  const IPVis* b = *static_cast<IPVis* const*>(pb);
  float xa = firstStartX(a), xb = firstStartX(b);
  if (xa < xb) return -1;
  if (xa > xb) return 1;
  bool ma = ipTLCharCode(a) == kLTRMark, mb = ipTLCharCode(b) == kLTRMark;
  if (ma != mb) return ma ? -1 : 1;
  int ia = ipVisGetIndex(a), ib = ipVisGetIndex(b);
  return ia > ib ? -1 : (ia < ib ? 1 : 0);
}

bool invisibleGlyph(const IPVis* c) {
  if (!isText(c) || !c->u.text.font) return false;
  int32_t code = ipTLCharCode(c);
  if (code < 0) return false;
  return ipFontGlyphHasOutline(c->u.text.font, static_cast<uint32_t>(code), 0) == IP_GLYPH_BLANK;
}

}  // namespace

// ---- direction tests ----

UBiDi* ipBidiOpenPara(const char16_t* text) {
  int32_t n = static_cast<int32_t>(istrlen(text));
  if (n <= 0) return nullptr;
  UErrorCode err = U_ZERO_ERROR;
  UBiDi* b = ubidi_openSized(n, 0, &err);
  if (!b || U_FAILURE(err)) {
    if (b) ubidi_close(b);
    return nullptr;
  }
  ubidi_setPara(b, text, n, UBIDI_DEFAULT_LTR, nullptr, &err);
  if (U_FAILURE(err)) {
    ubidi_close(b);
    return nullptr;
  }
  return b;
}

int ipBidiStrDirection(const char16_t* text) {
  if (!ipGetBidi()) return IP_BIDI_LTR;
  UBiDi* b = ipBidiOpenPara(text);
  if (!b) return IP_BIDI_UNKNOWN;
  int d = ubidi_getDirection(b);
  ubidi_close(b);
  return d;
}

bool ipBidiStrIsLTR(const char16_t* text) { return ipBidiStrDirection(text) == IP_BIDI_LTR; }

int ipTLGetBidiDirection(const tline* line) {
  if (!ipGetBidi() || !line || line->count == 0) return IP_BIDI_LTR;
  if (line->count == 1) return IP_BIDI_UNKNOWN;
  std::u16string text = paraText(paraLines(line));
  return ipBidiStrDirection(text.c_str());
}

bool ipTLParaIsRightToLeft(const tline* line) {
  if (!ipGetBidi() || !line) return false;
  std::u16string text = paraText(paraLines(line));
  return !text.empty() && ubidi_getBaseDirection(text.data(), static_cast<int32_t>(text.size())) == UBIDI_RTL;
}

bool ipTLChainHasRTL(const tline* line) {
  int32_t steps = 0;
  for (const tline* l = line; l && ++steps < kMaxLines; l = l->next)
    for (int32_t k = 0; k < l->count; k++)
      if (isText(l->chars[k]) && l->chars[k]->u.text.level) return true;
  return false;
}

int ipTLGetDisplayAlign(const tline* line) {
  switch (ipTLGetParaAlign(line)) {
    case 'A': return ipTLChainHasRTL(line) ? 'R' : 'L';
    case 'C': return 'C';
    case 'R':
    case 'f': return 'R';
    default: return 'L';
  }
}

void ipTLParaFlipAlign(tline* line) {
  if (!line || ipTLGetBidiDirection(line) == IP_BIDI_LTR) return;
  int a = ipTLGetParaAlign(line);
  if (a == 'L') (void)ipTLSetAlignFlipIndents(line, 'R');
  else if (a == 'F') (void)ipTLSetAlignFlipIndents(line, 'f');
}

int ipTLSetAlignFlipIndents(tline* line, int letter) {
  int rc = ipTLSetAlign(line, letter);
  if (rc) return rc;
  float start = ipTLGetParaReal(line, "StartIndent");
  float end = ipTLGetParaReal(line, "EndIndent");
  if (start != 0 && end == 0) {
    rc = ipTLSetParaReal(line, "StartIndent", end);
    if (!rc) rc = ipTLSetParaReal(line, "EndIndent", start);
  }
  return rc;
}

float ipTLGetParaTextIndent(const IPDict* style) {
  IPObj* v = style ? ipDictGetNumber(style, "TextIndent") : nullptr;
  return v ? ipObjGetReal(v) : 0.0f;
}

// ---- ordering ----

void ipTLSortCharsByX(IPVis** chars, int32_t count) {
  if (chars && count > 1) (void)shell_sort(chars, static_cast<size_t>(count), sizeof(IPVis*), compareByX);
}

void ipTLInsertLTRMarks(tline* line) {
  if (!ipGetBidi() || !line || line->count == 0) return;
  for (int32_t k = 0; k < line->count; k++) {
    IPVis* c = line->chars[k];
    if (!isText(c) || !(c->u.text.flags & IP_TEXT_LTR)) continue;
    c->u.text.flags &= static_cast<uint16_t>(~IP_TEXT_LTR);
    if (ipTLInsertChar(line, k, kLTRMark, nullptr, 0, nullptr, nullptr) == 0) k++;
  }
}

void ipTLTrimInvisibleSpaces(tline* line) {
  if (!line || line->count <= 1) return;
  while (line->count >= 2 && ipTLGetUnicode(line, 0) == 32 && invisibleGlyph(line->chars[0]))
    if (ipTLDeleteChar(line, 0)) return;
  int32_t i = line->count - 1;
  for (; i > 0; i--) {
    uint32_t u = ipTLGetUnicode(line, i);
    bool spaceLike = u == 32 || u == IP_TL_SPACE_MARK || invisibleGlyph(line->chars[i]);
    if (!spaceLike || ipTextIsTab(line->chars[i])) break;
  }
  for (int32_t j = i + 2; j < line->count;) {
    uint32_t before = ipTLGetUnicode(line, j - 1);
    if (before != 32 && before != IP_TL_SPACE_MARK && invisibleGlyph(line->chars[j - 1])) break;
    uint32_t u = ipTLGetUnicode(line, j);
    if (u == IP_TL_SPACE_MARK || (u == 32 && invisibleGlyph(line->chars[j]))) {
      if (ipTLDeleteChar(line, j)) return;
    } else {
      j++;
    }
  }
}

// ---- logical order ----

void ipTLShiftChars(IPVis* c, float dx) {
  if (!c || dx == 0) return;
  kvoQuadOffset(&c->quad, dx, 0);
  c->bbox.left += dx;
  c->bbox.right += dx;
  if (isText(c)) {
    IPText* t = &c->u.text;
    t->matrix.e += dx;
    if (t->codes)
      for (int32_t g = 0; g < t->codes->count; g++) {
        t->codes->chars[g].startX += dx;
        t->codes->chars[g].endX += dx;
      }
  }
  for (int32_t g = 0; c->glyphs && g < c->glyphCount; g++) {
    c->glyphs[g].box.left += dx;
    c->glyphs[g].box.right += dx;
  }
}

void ipTLParaMirrorChars(tline* line) {
  // A page that maps each drawn glyph to the character it stands for in reading order (as text
  // extraction reads it) already has its brackets paired in logical order: mirroring would
  // turn them round. Only a closing bracket met before its opening one in the right-to-left
  // text says the page mapped the glyphs by their shapes.
  std::vector<tline*> lines = paraLines(line);
  int32_t depth = 0;
  bool byShape = false;
  for (tline* l : lines)
    for (int32_t k = 0; l && k < l->count && !byShape; k++) {
      const IPVis* c = l->chars[k];
      if (!isText(c) || c->u.text.level != 1 || ipTLCharIsMarker(c)) continue;
      auto u = static_cast<UChar32>(ipTLGetUnicode(l, k));
      int32_t type = u_getIntPropertyValue(u, UCHAR_BIDI_PAIRED_BRACKET_TYPE);
      if (type == U_BPT_OPEN) depth++;
      if (type == U_BPT_CLOSE && --depth < 0) byShape = true;
    }
  if (!byShape) return;
  for (tline* l : lines) ipTLMirrorChars(l);
}

void ipTLMirrorChars(tline* line) {
  if (!ipGetBidi() || !line) return;
  for (int32_t k = 0; k < line->count; k++) {
    IPVis* c = line->chars[k];
    if (!isText(c) || c->u.text.level != 1 || !c->u.text.font || !c->u.text.codes || c->u.text.codes->count == 0)
      continue;
    if (ipTLCharIsMarker(c)) continue;
    uint32_t u = ipTLGetUnicode(line, k);
    UChar32 m = u_charMirror(static_cast<UChar32>(u));
    if (static_cast<uint32_t>(m) == u) continue;
    int32_t code = ipFontMapCharToGlyph(c->u.text.font, static_cast<uint32_t>(m), 0);
    if (code >= 0) c->u.text.codes->chars[0].code = static_cast<uint16_t>(code);
    kvoClearError();
  }
}

void ipTLParaBidiPrepare(tline* line) {
  if (!line || line->count == 0 || line->bidiOrder == 1) return;
  std::vector<tline*> lines = paraLines(line);
  int d = ipTLGetBidiDirection(line);
  if (d != IP_BIDI_LTR) {
    toLogical(lines);
    ipTLParaMirrorChars(line);
    ipTLFreeClusters(lines.front());
    ipTLShapePara(lines.front());
    int32_t steps = 0;
    for (tline* l = line; l && ++steps < kMaxLines; l = l->next) {
      if (l->count > 1 && isLineEndMarker(l, l->count - 1)) {
        IPVis* m = l->chars[l->count - 1];
        int32_t left = ipTLGetLeftMostChar(l);
        if (l->chars[left] != m) placeLeftOf(l, m, l->chars[left], 1.5f * quadWidth(m));
        ipTLComputeBox(l);
      }
    }
    // A mark read back raised or lowered stood where the shaper had put it: the spacing read
    // from the gaps between the glyphs as drawn placed the marks, and shaped again, the run's
    // glyphs take their places from the shaper, so the right-to-left shaped chars of such a
    // line lose that spacing (kept, it would step the pen back after each mark).
    for (tline* l : lines) {
      bool readBackMarks = false;
      for (int32_t k = 0; k < l->count && !readBackMarks; k++) {
        const IPVis* c = l->chars[k];
        if (!ipTextIsClusterGlyph(c) || !c->u.text.level || c->u.text.rise == 0) continue;
        uint32_t u = ipTLGetUnicode(l, k);
        readBackMarks = u < 0x10000 && iisdiacritic(static_cast<ichar>(u));
      }
      if (!readBackMarks) continue;
      for (int32_t k = 0; k < l->count; k++) {
        IPVis* c = l->chars[k];
        if (!ipTextIsClusterGlyph(c) || !c->u.text.level || ipTLCharIsMarker(c)) continue;
        IPText& t = c->u.text;
        t.charSpacing = t.wordSpacing = t.setCharSpacing = t.setWordSpacing = 0;
      }
    }
  }
  for (tline* l : lines) l->bidiOrder = 1;
}

void ipTLChainBidiPrepare(tline* line) {
  int32_t steps = 0;
  for (tline* l = ipTLGetFirst(line); l && ++steps < kMaxLines;) {
    std::vector<tline*> lines = paraLines(l);
    ipTLParaBidiPrepare(l);
    l = lines.back()->next;
  }
}

void ipPageBidiPrepare(IPPage* page) {
  if (!page || !ipGetBidi()) return;
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next)
    if (!g->deleted && g->first && (!g->first->prev || g->first->prev->gal != g)) ipTLChainBidiPrepare(g->first);
  page->bidiLogical = 1;
}

void ipTLParaSetLevels(tline* line) {
  if (!ipGetBidi() || !line) return;
  setLevels(paraLines(line));
}

void ipTLParaPlaceRuns(tline* line) {
  if (!ipGetBidi() || !line) return;
  tline* next = ipTLGetNextPara(line);
  if (next == line) return;
  // A paragraph whose base direction is left-to-right reverses its right-to-left runs in
  // place; a right-to-left one mirrors its lines.
  int d = ipTLParaIsRightToLeft(line) ? IP_BIDI_RTL : IP_BIDI_LTR;
  int32_t steps = 0;
  for (tline* l = line; l && l != next && ++steps < kMaxLines; l = l->next) {
    int32_t n = l->count;
    if (n == 0) continue;
    if (d == IP_BIDI_LTR) {
      for (int32_t i = 0; i < n;) {
        if (!l->chars[i]->u.text.level) {
          i++;
          continue;
        }
        int32_t j = i;
        while (j + 1 < n && l->chars[j + 1]->u.text.level) j++;
        float L = firstStartX(l->chars[i]), R = lastEndX(l->chars[j]);
        for (int32_t k = i; k <= j; k++) {
          IPVis* c = l->chars[k];
          ipTLShiftChars(c, R - (lastEndX(c) - L) - firstStartX(c));
        }
        i = j + 1;
      }
    } else {
      float L = firstStartX(l->chars[0]);
      int32_t lastVisible = n - 1;
      while (lastVisible > 0 && (ipTLIsMarkerAt(l, lastVisible) || ipTLGetUnicode(l, lastVisible) == 32 ||
                                 ipTLGetUnicode(l, lastVisible) == IP_TL_SPACE_MARK))
        lastVisible--;
      float R = lastEndX(l->chars[lastVisible]);
      // The line was laid out from the box's left in reading order: it is mirrored about the
      // box, so that its start (and start alignment and indent) falls on the right.
      KVORect box{};
      if (l->gal) ipTLGalleyGetBBox(l->gal, &box);
      if (box.right > box.left) {
        L = box.left;
        R = box.right;
      }
      std::vector<float> start(static_cast<size_t>(n)), end(static_cast<size_t>(n));
      for (int32_t k = 0; k < n; k++) {
        start[static_cast<size_t>(k)] = firstStartX(l->chars[k]);
        end[static_cast<size_t>(k)] = lastEndX(l->chars[k]);
      }
      for (int32_t i = 0; i < n;) {
        int32_t j = i;
        if (!l->chars[i]->u.text.level)
          while (j + 1 < n && !l->chars[j + 1]->u.text.level) j++;
        float dx = R - (end[static_cast<size_t>(j)] - L) - start[static_cast<size_t>(i)];
        for (int32_t k = i; k <= j; k++) ipTLShiftChars(l->chars[k], dx);
        i = j + 1;
      }
    }
  }
}

// ---- back to display order ----

void ipBidiTLineToVisual(tline* line) {
  if (!ipGetBidi() || !line) return;
  if (ipTLGetBidiDirection(line) == IP_BIDI_LTR) return;
  int32_t e = line->count - (ipTLEndsWithBreak(line) ? 1 : 0);
  if (e < 2) return;
  ipTLSortCharsByX(line->chars, e);
  int32_t found = 0;
  for (int32_t k = 0; k < e; k++)
    if (line->chars[k]->next || line->chars[k]->prev) {
      found = k;
      break;
    }
  for (int32_t j = found + 2; j < e; j++) {
    IPVis* a = line->chars[j - 2];
    IPVis* b = line->chars[j - 1];
    const IPClusterGlyph* gb = b->u.text.cluster;
    if (gb && gb->xOffset != 0 && gb->xAdvance == 0 && a->u.text.cluster &&
        ipVisGetIndex(b) == ipVisGetIndex(a) + 1) {
      line->chars[j - 2] = b;
      line->chars[j - 1] = a;
    }
  }
  IPPage* page = line->page;
  IPVis* after = line->chars[found];
  for (int32_t k = found + 1; k < e; k++) {
    IPVis* c = line->chars[k];
    (void)ipVisUnlink(page, c);
    ipVisInsertAfter(page, after, c);
    after = c;
  }
}

void ipPageBidiToVisual(IPPage* page) {
  if (!page || !ipGetBidi() || ipDocIsRawCopy(page->doc)) return;
  (void)ipPageNumberObjects(page);
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next) {
    int32_t steps = 0;
    for (tline* l = g->first; l && l->gal == g && ++steps < kMaxLines; l = l->next) {
      if (l->bidiOrder != 1 || l->count == 0) continue;
      ipTLMapClusterGlyphs(l);
      ipBidiTLineToVisual(l);
      l->bidiOrder = 0;
    }
  }
  page->bidiLogical = 0;
}

// ---- other ----

bool ipTextIsShapedOrPlain(const IPVis* c) {
  if (!ipTextIsClusterGlyph(c)) return true;
  return c->u.text.cluster && c->u.text.cluster->flag == 0;
}

void ipPageExplodeNegativeSpacing(IPPage* page) {
  if (!page) return;
  std::vector<IPVis*> texts;
  for (IPVis* v = page->first; v; v = ipVisGetNextDeep(v))
    if (isText(v) && !v->line && v->u.text.codes && v->u.text.codes->count > 1 && v->u.text.charSpacing < 0)
      texts.push_back(v);
  for (IPVis* v : texts) (void)ipTLExplodeInto(page, v, nullptr);
}
