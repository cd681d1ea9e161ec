// Paragraph justification (see ipd/iptljustify.h). The state owns the entry array, the break
// text and iterator, and the best configuration found; lines are value records copied into
// candidate configurations, so a dropped candidate frees itself. The search counts its steps
// against a fixed budget (no clock: the same paragraph always gives the same lines); when the
// budget is spent the best configuration so far is used, and when none was found the greedy
// layout runs. A paragraph that cannot be laid out gets its chars back in their lines.
#include "ipd/iptljustify.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "global/hyphenate.h"
#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipglyph.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/iptextops.h"
#include "ipd/iptlattr.h"
#include "ipd/iptldelete.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptline.h"
#include "ipd/iptlrunaround.h"
#include "ipd/iptlundo.h"
#include "ipd/iptltab.h"
#include "ipd/ipvisual.h"

namespace {

constexpr double kFail = 100000.0;
constexpr double kGrowPenalty = 1000.0;
// Word steps one paragraph's search may take before it settles for the best found so far:
// enough for every choice of a few hundred words, small enough to stay well under a second.
constexpr int64_t kSearchBudget = 400000;
constexpr int32_t kExhaustiveEntries = 850;
constexpr int32_t kMaxHyphenWord = 256;
constexpr int32_t kMaxParaLines = 1 << 20;



int32_t markerOf(const IPVis* v) { return ipTLCharIsMarker(v) ? ipTLCharCode(v) : -1; }

uint32_t unicodeOf(const IPVis* v) {
  if (!v || v->type != IP_VIS_TEXT) return 0;
  if (ipTLCharIsMarker(v)) return static_cast<uint32_t>(ipTLCharCode(v));
  uint32_t u = 0;
  if (v->u.text.codes && v->u.text.codes->count > 0)
    u = ipTextGetFirstChar(v);
  else if (v->glyphs && v->glyphCount > 0)
    u = v->glyphs[0].unicode;
  return u ? u : IP_TL_SPACE_MARK;
}

bool isTab(const IPTLJEntry& e) { return markerOf(e.ch) == IP_TL_MARK_TAB; }
bool isBreak(const IPTLJEntry& e) {
  int32_t m = markerOf(e.ch);
  return m == IP_TL_MARK_PARA || m == IP_TL_MARK_LINE;
}
bool isMarker(const IPTLJEntry& e) { return e.ch && ipTLCharIsMarker(e.ch); }
bool spaceLike(const IPTLJEntry& e) {
  if (e.unicode == 0 || e.unicode == 32 || e.unicode == IP_TL_SPACE_MARK || e.unicode == 0xA0) return true;
  if (isMarker(e) && !isTab(e)) return true;
  return false;
}

// Unit length of the char's x direction (page units per text unit of the matrix).
float xScale(const IPVis* ch) {
  const IPMatrix& m = ch->u.text.matrix;
  return std::sqrt(m.a * m.a + m.b * m.b);
}
float textSize(const IPVis* ch) { return ch->u.text.setSize != 0 ? ch->u.text.setSize : 1.0f; }

// Advance of the char along its direction with its applied spacing, page units.
float advanceOf(IPVis* ch) {
  IPMatrix m = ch->u.text.matrix;
  IPMatrix pen = m;
  ipTextPositionChars(ch, &pen);
  float len = xScale(ch);
  if (len <= 0) return 0;
  return ((pen.e - m.e) * m.a + (pen.f - m.f) * m.b) / len;
}

// The char's own character spacing in page units (the last letter of a line counts without).
float spacingOf(const IPVis* ch) {
  if (!ch) return 0;
  return ch->u.text.setCharSpacing * xScale(ch) / textSize(ch);
}

float nominalHeight(const IPVis* ch) {
  float size = ipTextGetNominalSize(ch);
  float rise = std::fabs(ch->u.text.rise);
  return size - rise * size;
}

bool fontShows(IPFont* font, uint32_t u) {
  if (!font) return false;
  if (font->kind & IP_FONT_UNICODE) return true;
  int rc = ipFontCheckChar(font, u, nullptr, nullptr, 0);
  if (rc) kvoClearError();
  return rc == 0;
}

}  // namespace

// A word piece of a line: copied entries, the last may be an added hyphen (no char).
struct IPTLJPiece {
  std::vector<IPTLJEntry> entries;
  IPTLJMeasure measure;
};

// A tab of a line and the stop it goes to: the segment after it starts at the stop (kind 'L'),
// ends at it ('R') or is centred on it ('C').
struct IPTLJTab {
  size_t piece;  // the tab's own piece
  int kind;
  float pos;
  float segmentStart;  // the line's end when the tab was placed
};

struct IPTLJLine {
  float right = 0, endX = 0, height = 0, baseline = 0, startX = 0;
  std::vector<IPTLJPiece> pieces;
  std::vector<IPTLJTab> tabs;
  uint8_t hyphenated = 0;
  uint8_t galleyFirst = 0;  // the first line of its text box
  uint8_t forced = 0;       // ends with a line break
  uint8_t squeezed = 0;
  uint8_t respaced = 0;  // set again from the paragraph's tightest word gap (settleBreaks)
  double wordRatio = 1.0, letterRatio = 1.0;
  double wordAdjust = 0, letterAdjust = 0;
  tline* line = nullptr;  // the line whose limits it takes
  galley* gal = nullptr;
};

// The saved content of a line before it was emptied.
struct IPTLJSaved {
  tline* line;
  std::vector<IPVis*> chars;
  std::vector<KVOPoint> starts;
};

struct IPTLJState {
  double minWord = 1, maxWord = 100, minLetter = 1, maxLetter = 100;
  int32_t maxHyphenLines = 1, minHyphenLength = 3;
  double hyphenPenalty = 200, linePenalty = 0.5;
  float textIndent = 0, startIndent = 0, endIndent = 0;
  IPTLHyphenApprove approve = nullptr;
  void* approveUser = nullptr;
  tline* first = nullptr;
  float sentinelBaseline = 0;
  int32_t startsPara = 0;
  const char* leadingMode = nullptr;
  float leadingValue = 0;
  IPDict* style = nullptr;  // the paragraph style (its tab stops)
  IPTLJEntry* entries = nullptr;
  int32_t count = 0;
  UChar* breakText = nullptr;
  UBreakIterator* breaks = nullptr;
  int32_t hyphensLeft = 0;
  double bestScore = kFail;
  std::vector<IPTLJLine> best;
  int64_t steps = 0;
  int32_t exhaustive = 0;
  int32_t lastInside = 1;
  int32_t grew = 0;
  int32_t bidi = 0;
  int letter = 'L';
  std::vector<IPTLJSaved> saved;
  std::vector<tline*> lines;  // the paragraph's lines as gathered
  std::vector<int32_t> lineStarts;  // the entry each gathered line after the first began at
  size_t drawnLines = 0;  // a paragraph read from its page: the lines it was drawn on (0: any)
  // Drawn hyphens that only break a word at their line's end: their entries while the drawn
  // breaks are tried, then (dropped for a new search) the entries their words go on at, where
  // the word may break again with a hyphen.
  std::vector<int32_t> drawnHyphens;
  std::vector<int32_t> drawnPoints;
  std::vector<IPVis*> droppedHyphens;
  bool drawnPointsOnly = false;  // no hyphenation of its own, only at the drawn points
};

namespace {

// ---- galley geometry ----

void galleyRect(const galley* gal, KVORect* r) {
  *r = KVORect{0, 0, 0, 0};
  if (gal) ipTLGalleyGetBBox(gal, r);
}

galley* nextGalley(const tline* from, const galley* gal) {
  int32_t steps = 0;
  for (const tline* l = from; l && ++steps < kMaxParaLines; l = l->next)
    if (l->gal && l->gal != gal) return l->gal;
  return nullptr;
}

float lineSpacing(const IPTLJState* js, float height) {
  float s = ipTLApplyLeading(js->leadingMode, height, js->leadingValue);
  return s > 0 ? s : height * 1.2f;
}

// Recomputes the limits of the line for its galley.
void computeLimits(IPTLJState* js, IPTLJLine* l, int first) {
  KVORect r;
  galleyRect(l->gal, &r);
  float width = (r.right - r.left) - js->startIndent - js->endIndent;
  // The first line starts at the first-line indent and ends where the others do: a hanging
  // (negative) indent widens it by as much as a positive one narrows it.
  if (first) width -= js->textIndent;
  if (width < 1) width = 50;
  l->startX = js->startIndent + (first ? js->textIndent : 0);
  l->right = l->startX + width;
  if (l->right <= l->startX) std::swap(l->right, l->startX);
}

// Narrows the line's limits to the galley's runaround profile at the line's baseline: text keeps
// off the images and boxes lying over the galley. The limits stay as they are where the profile
// does not narrow the line.
void applyRunaround(IPTLJState* js, IPTLJLine* l) {
  tline* t = l->line;
  if (!t || !l->gal || t->gal != l->gal || !ipTLGalleyHasProfile(l->gal)) return;
  // A line without a box yet has no height to test against the profile.
  float w = 0, h = 0;
  kvoQuadGetSize(&t->quad, &w, &h);
  if (h <= 0.01f) return;
  if (!ipTLApplyRunaround(t, 0, l->baseline)) return;
  KVORect r;
  galleyRect(l->gal, &r);
  float left = t->leftExtent - r.left, right = t->rightExtent - r.left;
  (void)js;
  if (left > l->startX) l->startX = left;
  if (right < l->right) l->right = right;
  if (l->right <= l->startX) l->right = l->startX + 1;
  if (l->endX < l->startX) l->endX = l->startX;
}

// The baseline of the line for a height, from the line before it (or the sentinel).
float baselineFor(const IPTLJState* js, const std::vector<IPTLJLine>& cfg, size_t k, float height) {
  const IPTLJLine& l = cfg[k];
  if (l.galleyFirst) {
    KVORect r;
    galleyRect(l.gal, &r);
    return r.top - height;
  }
  float prev = k == 0 ? js->sentinelBaseline : cfg[k - 1].baseline;
  return prev - lineSpacing(js, height);
}

// ---- measures and ratios ----

void measureEntries(IPTLJMeasure* m, const IPTLJEntry* e, int32_t n) {
  *m = IPTLJMeasure{0, 0, 0, 0, 0};
  int32_t lastLetter = -1;
  for (int32_t i = 0; i < n; i++)
    if (isTab(e[i]) || (!spaceLike(e[i]) && !isBreak(e[i]))) lastLetter = i;
  for (int32_t i = 0; i < n; i++) {
    const IPTLJEntry& x = e[i];
    if (isBreak(x)) continue;
    if (isTab(x)) {
      m->letters++;
      continue;
    }
    if (i <= lastLetter && !spaceLike(x)) {
      m->letterWidth += x.advance;
      m->letters++;
      if (x.ch) {
        float h = nominalHeight(x.ch);
        if (h > m->height) m->height = h;
      }
    } else if (i > lastLetter) {
      m->spaceWidth += x.advance;
      m->spaces++;
    } else {
      // A space inside the word (non-breaking): counts as a letter.
      m->letterWidth += x.advance;
      m->letters++;
    }
  }
  if (m->height == 0 && n > 0 && e[0].ch) m->height = ipTextGetNominalSize(e[0].ch);
}

float wordWidth(const IPTLJMeasure& m) { return m.letterWidth; }

// Fitting ratios of the line; true when fillable.
bool fitRatios(const IPTLJState* js, IPTLJLine* l) {
  double n = 0, W = 0, s = 0, S = 0;
  float lastSpacing = 0;
  for (size_t p = 0; p < l->pieces.size(); p++) {
    const IPTLJMeasure& m = l->pieces[p].measure;
    n += m.letters;
    W += m.letterWidth;
    if (p + 1 < l->pieces.size()) {
      s += m.spaces;
      S += m.spaceWidth;
    }
    for (const IPTLJEntry& e : l->pieces[p].entries)
      if (e.ch && !spaceLike(e) && !isBreak(e)) lastSpacing = spacingOf(e.ch);
  }
  W -= lastSpacing;
  double A = l->right - l->startX;
  l->wordRatio = l->letterRatio = 1.0;
  l->wordAdjust = l->letterAdjust = 0;
  if (n == 0) return false;
  if (n == 1 && s == 0) return S + W - A < 0.1;
  double G = S;
  if (s > 0) {
    double adj = (A - W - S) / s;
    double lo = S / s * (js->minWord - 1), hi = S / s * (js->maxWord - 1);
    if (adj < lo) adj = lo;
    if (adj > hi) adj = hi;
    G = adj * s + S;
  }
  double ladj = n > 1 ? (A - W - G) / (n - 1) : 0;
  double avg = W / n;
  double llo = avg * (js->minLetter - 1), lhi = avg * (js->maxLetter - 1);
  if (ladj < llo - 0.03) ladj = llo;
  if (ladj > lhi) ladj = lhi;
  double L = (n - 1) * ladj + W;
  l->letterRatio = W > 0 ? L / W : 1.0;
  l->letterAdjust = ladj;
  if (s > 0) {
    double wadj = (A - L - S) / s;
    l->wordAdjust = wadj;
    l->wordRatio = S > 0 ? (A - L) / S : 1.0;
    if (js->minWord - l->wordRatio > 0.001) return false;
    G = wadj * s + S;
  } else {
    l->wordRatio = 1.0;
  }
  return std::fabs(L + G - A) < 0.1;
}

struct ScoreCounters {
  int32_t hyphenated = 0;
  double emptyCarry = 0;
};

double lineScore(const IPTLJState* js, const IPTLJLine& l, bool last, ScoreCounters* c) {
  double score = 0;
  double w = l.wordRatio, lr = l.letterRatio;
  double div = w < 1 ? 1 - js->minWord : js->maxWord - 1;
  if (div != 0) score += std::fabs(1 - w) / div * 100 * 0.25;
  double ldiv = lr < 1 ? std::max(0.01, 1 - js->minLetter) : js->maxLetter - 1;
  ldiv += 0.01;
  score += std::fabs(1 - lr) / ldiv * 100 * 0.5;
  if (l.hyphenated) {
    if (c->hyphenated >= js->maxHyphenLines) return kFail;
    score += js->hyphenPenalty;
    c->hyphenated++;
  }
  if (l.endX > l.right + 0.01f) {
    score += 5;
  } else if (!last || js->letter == 'A') {
    double D = l.right - l.startX, R = D - l.endX;
    if (R > 0 && D > 0 && !l.forced) score += R / D * js->hyphenPenalty;
  }
  if (!l.pieces.empty()) {
    score += js->linePenalty + c->emptyCarry;
    c->emptyCarry = 0;
  } else {
    c->emptyCarry += 50;
  }
  return score;
}

double totalScore(const IPTLJState* js, const std::vector<IPTLJLine>& cfg, size_t upTo, bool complete) {
  ScoreCounters c;
  double total = 0;
  for (size_t k = 0; k < upTo && k < cfg.size(); k++) {
    double s = lineScore(js, cfg[k], complete && k + 1 == cfg.size(), &c);
    if (s >= kFail) return kFail;
    total += s;
  }
  return total;
}

// ---- words ----

// The word from entry n: its length and kind (1 tab, 2 line break, 0 plain).
int32_t wordAt(const IPTLJState* js, int32_t n, int32_t* kind) {
  *kind = 0;
  int32_t a = n;
  const UChar* t = js->breakText;
  for (; a < js->count; a++) {
    const IPTLJEntry& e = js->entries[a];
    if (isTab(e)) {
      if (a == n) {
        *kind = 1;
        return 1;
      }
      return a - n;
    }
    UChar u = t[a];
    if (u == 13 && (spaceLike(e) || isBreak(e))) {
      *kind = 2;
      return a + 1 - n;
    }
    if (u < 32 || u == IP_TL_SPACE_MARK) continue;
    if (a > n) {
      if (t[a - 1] <= 32 && u != 32) return a - n;
      if (u != 32 && js->breaks && ubrk_isBoundary(js->breaks, a)) return a - n;
    }
  }
  return a - n;
}

// The hyphen candidate of the word's first keep entries: they and a '-' entry with the advance
// of the entry it replaces.
IPTLJPiece hyphenPiece(const IPTLJEntry* word, int32_t keep) {
  IPTLJPiece p;
  p.entries.assign(word, word + keep);
  IPTLJEntry h{'-', word[keep].advance, nullptr};
  p.entries.push_back(h);
  measureEntries(&p.measure, p.entries.data(), static_cast<int32_t>(p.entries.size()));
  // The hyphen counts as a letter of the last kept letter's height.
  p.measure.letters++;
  p.measure.letterWidth += h.advance;
  return p;
}

void addPiece(const IPTLJState* js, std::vector<IPTLJLine>& cfg, IPTLJPiece&& piece) {
  IPTLJLine& l = cfg.back();
  float add = piece.measure.letterWidth * static_cast<float>(js->minLetter > 1 ? js->minLetter : 1.0);
  add += piece.measure.spaceWidth * static_cast<float>(js->minWord > 1 ? js->minWord : 1.0);
  l.endX += add;
  float h = std::max(l.height, piece.measure.height);
  l.height = h;
  l.pieces.push_back(std::move(piece));
  float b = baselineFor(js, cfg, cfg.size() - 1, h);
  l.baseline = b;
  // Each piece's spaces count; the end of a line sits after its last letter.
}

void newLine(const IPTLJState* js, std::vector<IPTLJLine>& cfg) {
  IPTLJLine n;
  const IPTLJLine& prev = cfg.back();
  n.gal = prev.gal;
  n.line = prev.line;
  float height = prev.height > 0 ? prev.height : 0;
  computeLimits(const_cast<IPTLJState*>(js), &n, 0);
  n.endX = n.startX;
  cfg.push_back(std::move(n));
  IPTLJLine& l = cfg.back();
  l.baseline = baselineFor(js, cfg, cfg.size() - 1, height);
  applyRunaround(const_cast<IPTLJState*>(js), &l);
}

// The line's end once the segment after its last tab is placed at the tab's stop: an end
// segment reaches at least the stop, a centred one half its width past it.
float segmentEnd(const IPTLJLine& l) {
  if (l.tabs.empty()) return l.endX;
  const IPTLJTab& t = l.tabs.back();
  if (t.kind == 'R') return std::max(l.endX, t.pos);
  if (t.kind == 'C') return std::max(l.endX, t.pos + (l.endX - t.segmentStart) / 2);
  return l.endX;
}

// A tab just placed on the line: the next stop of the paragraph after the line's end gives the
// segment after it its place. A start stop moves the line's end to it; an end or centre stop
// keeps it (the segment is moved when the line is written). Without a stop within the line,
// or at a decimal stop, the line broke before the tab, and a tab starting a line keeps no width.
void tabStep(const IPTLJState* js, IPTLJLine* l) {
  float from = segmentEnd(*l);
  IPDict* stop = ipTLTabNext(js->style, from);
  kvoClearError();
  if (!stop) return;
  float pos = ipTLTabGetPos(stop);
  int kind = ipTLTabGetType(stop);
  if (pos > l->right + 0.01f || kind == 'D') return;
  if (kind != 'R' && kind != 'C') kind = 'L';
  l->endX = from;
  l->tabs.push_back(IPTLJTab{l->pieces.size() - 1, kind, pos, from});
  if (kind == 'L') l->endX = pos;
}

// A tab on the line would find a stop it can use: one within the line's right limit, not a
// decimal stop. Otherwise the line breaks before the tab (an empty line keeps it, with no width).
bool tabStopFits(const IPTLJState* js, const IPTLJLine& l) {
  IPDict* stop = ipTLTabNext(js->style, segmentEnd(l));
  kvoClearError();
  return stop && ipTLTabGetPos(stop) <= l.right + 0.01f && ipTLTabGetType(stop) != 'D';
}

bool breaksBeforeTab(const IPTLJState* js, const IPTLJLine& l) {
  return !l.pieces.empty() && !(l.line && l.line->noWrap) && !tabStopFits(js, l);
}

// Adds the word of len entries at idx to the last line; a forced break (kind 2) closes the line.
void placeWord(const IPTLJState* js, std::vector<IPTLJLine>& cfg, int32_t idx, int32_t len, const IPTLJMeasure& m,
               int32_t kind) {
  IPTLJPiece p;
  p.entries.assign(js->entries + idx, js->entries + idx + len);
  p.measure = m;
  addPiece(js, cfg, std::move(p));
  if (kind == 1) tabStep(js, &cfg.back());
  if (kind == 2) {
    cfg.back().forced = 1;
    fitRatios(js, &cfg.back());
    newLine(js, cfg);
  }
}

bool hyphenShowable(const IPTLJState* js, const IPTLJPiece& p) {
  if (p.entries.size() < 3) return false;
  IPVis* last = nullptr;
  for (const IPTLJEntry& e : p.entries)
    if (e.ch) last = e.ch;
  IPFont* font = last ? last->u.text.font : nullptr;
  if (fontShows(font, 0xAD) || fontShows(font, '-')) return true;
  if (font && last && last->line && last->line->page) {
    // An installed equivalent that shows the soft hyphen.
    if (ipFontLoadSystemEquivalent(last->line->page->doc, font, 0xAD)) return true;
    kvoClearError();
  }
  return js->approve && js->approve(font, 1, js->approveUser) != 0;
}

// The word from entry idx: its length (0 at the end), kind and measure (a tab counts as one
// letter of no width).
int32_t measuredWord(const IPTLJState* js, int32_t idx, IPTLJMeasure* m, int32_t* kind) {
  *kind = 0;
  const int32_t len = idx < js->count ? wordAt(js, idx, kind) : 0;
  if (len <= 0) return 0;
  measureEntries(m, js->entries + idx, len);
  if (*kind == 1) *m = IPTLJMeasure{0, 0, 1, 0, 0};
  return len;
}

double searchRun(IPTLJState* js, std::vector<IPTLJLine> cfg, int32_t idx);

// The best hyphenation of the word at idx: with the search on each point searches the rest;
// off, each candidate line is scored alone. Returns the best score; *bestCfg receives the
// configuration with the candidate line (and, off, a new line for the rest), *next the entry
// where the rest starts.
double tryHyphenate(IPTLJState* js, const std::vector<IPTLJLine>& cfg, int32_t idx, int32_t len,
                    std::vector<IPTLJLine>* bestCfg, int32_t* next) {
  const IPTLJLine& cur = cfg.back();
  if (len >= kMaxHyphenWord || js->hyphensLeft <= 0 || js->maxHyphenLines == 0 || (cur.line && cur.line->noWrap))
    return kFail;
  std::vector<IPTLJEntry> word(js->entries + idx, js->entries + idx + len);
  word.push_back(IPTLJEntry{0, 0, nullptr});
  int32_t letters = 0;
  while (letters < len && !spaceLike(word[letters]) && !isBreak(word[letters]) && !isTab(word[letters])) letters++;
  // Where the page broke the word with a hyphen it may break there again (bit 2).
  uint8_t points[256];
  bool own = !js->drawnPointsOnly && len >= js->minHyphenLength && ipTLJustifyHyphenPoints(word.data(), points);
  if (!own) memset(points, 0, sizeof points);
  bool drawn = false;
  for (int32_t p : js->drawnPoints)
    if (p > idx && p - idx < letters && p - idx <= 255) points[p - idx - 1] |= 2, drawn = true;
  if (!own && !drawn) return kFail;
  double best = kFail;
  KVORect r;
  galleyRect(cur.gal, &r);
  for (int32_t i = 0; i + 1 < letters && i < 255; i++) {
    if (!(points[i] & 2) && (i < 1 || i + 3 > letters || !(points[i] & 1))) continue;
    std::vector<IPTLJLine> c = cfg;
    IPTLJPiece piece = hyphenPiece(word.data(), i + 1);
    if (!hyphenShowable(js, piece)) continue;
    addPiece(js, c, std::move(piece));
    if (c.back().baseline < r.bottom - 0.01f) break;
    c.back().hyphenated = 1;
    if (c.back().endX > c.back().right + 0.2f) continue;
    fitRatios(js, &c.back());
    double s;
    if (js->exhaustive) {
      js->hyphensLeft--;
      newLine(js, c);
      s = searchRun(js, c, idx + i + 1);
      js->hyphensLeft++;
    } else {
      ScoreCounters fresh;
      s = lineScore(js, c.back(), false, &fresh);
    }
    if (s < best - 0.1) {
      best = s;
      if (bestCfg) *bestCfg = c;
      if (next) *next = idx + i + 1;
    }
  }
  return best;
}

void recordBest(IPTLJState* js, const std::vector<IPTLJLine>& cfg, double score) {
  if (js->bestScore - score > 0.1) {
    js->bestScore = score;
    js->best = cfg;
  }
}

// The end of the entries: a trailing empty line dropped, the last line's ratios set (at most
// 1 unless justified all), the squeezed lines marked; the configuration's score.
double finishLayout(const IPTLJState* js, std::vector<IPTLJLine>& cfg) {
  while (cfg.size() > 1 && cfg.back().pieces.empty()) cfg.pop_back();
  IPTLJLine& last = cfg.back();
  fitRatios(js, &last);
  if (js->letter != 'A') {
    if (last.wordRatio > 1) last.wordRatio = 1;
    if (last.letterRatio > 1) last.letterRatio = 1;
  }
  for (IPTLJLine& l : cfg)
    l.squeezed = (!l.line || !l.line->noWrap) && (l.letterRatio < 0.9 || l.wordRatio < 0.6) ? 1 : 0;
  double score = totalScore(js, cfg, cfg.size(), true);
  // A paragraph read from its page grows by a line only where no layout on its own lines fits:
  // a line more moves every line under it.
  if (js->drawnLines && score < kFail && cfg.size() > js->drawnLines)
    score = std::min(kFail - 1, score + kGrowPenalty * static_cast<double>(cfg.size() - js->drawnLines));
  return score;
}

bool mayOverrun(const IPTLJState* js, const IPTLJLine& l, size_t k) {
  if (!l.line || !l.line->noWrap || ipGetWrapSingleLineParas() || k != 0) return false;
  if (l.gal && ipTLGalleyGetInt(l.gal, "CanGrow")) return false;
  return !nextGalley(js->first, js->first ? js->first->gal : nullptr);
}

// The word of len entries at idx goes onto the line squeezed: the line with it can be filled
// with a letter ratio at least the minimum.
bool squeezesOnto(const IPTLJState* js, const IPTLJLine& cur, int32_t idx, int32_t len, const IPTLJMeasure& m) {
  IPTLJLine trial = cur;
  IPTLJPiece p;
  p.entries.assign(js->entries + idx, js->entries + idx + len);
  p.measure = m;
  trial.pieces.push_back(std::move(p));
  trial.endX += m.letterWidth + m.spaceWidth;
  return fitRatios(js, &trial) && trial.letterRatio >= js->minLetter - 1e-6;
}

// The greedy break before the word of len entries at idx that does not fit the last line: the
// word squeezed onto it, else hyphenated where that scores below the line without it (both
// scored alone), else the line ends before it. A new line follows; the entry it starts at.
int32_t greedyBreak(IPTLJState* js, std::vector<IPTLJLine>& cfg, int32_t idx, int32_t len, const IPTLJMeasure& m,
                    bool squeezable) {
  if (squeezable) {
    IPTLJPiece p;
    p.entries.assign(js->entries + idx, js->entries + idx + len);
    p.measure = m;
    addPiece(js, cfg, std::move(p));
    fitRatios(js, &cfg.back());
    newLine(js, cfg);
    return idx + len;
  }
  std::vector<IPTLJLine> hy;
  int32_t next = 0;
  const double hs = tryHyphenate(js, cfg, idx, len, &hy, &next);
  IPTLJLine without = cfg.back();
  fitRatios(js, &without);
  ScoreCounters fresh;
  if (hs < lineScore(js, without, false, &fresh)) {
    cfg = std::move(hy);
    js->hyphensLeft--;
    newLine(js, cfg);
    return next;
  }
  fitRatios(js, &cfg.back());
  newLine(js, cfg);
  return idx;
}

// The search from entry idx on the configuration's last line (see the header).
double searchRun(IPTLJState* js, std::vector<IPTLJLine> cfg, int32_t idx) {
  for (;;) {
    IPTLJLine& cur = cfg.back();
    if (cur.right <= 0 || cur.right <= cur.startX) return kFail;
    if (++js->steps > kSearchBudget) return kFail;
    if (js->exhaustive && js->bestScore < kFail && totalScore(js, cfg, cfg.size() - 1, false) > js->bestScore)
      return kFail;
    int32_t kind = 0;
    IPTLJMeasure m;
    const int32_t len = measuredWord(js, idx, &m, &kind);
    if (len <= 0) break;
    if (kind == 1 && breaksBeforeTab(js, cur)) {
      fitRatios(js, &cur);
      newLine(js, cfg);
      continue;
    }
    float h = std::max(cur.height, m.height);
    float trial = baselineFor(js, cfg, cfg.size() - 1, h);
    bool fits = cur.right - cur.endX - wordWidth(m) > -0.2f;
    bool empty = cur.pieces.empty();
    bool take = fits;
    if (!fits) {
      if (mayOverrun(js, cur, cfg.size() - 1)) {
        take = true;
        js->grew = 1;
      } else if (empty) {
        take = true;
      }
    }
    KVORect r;
    galleyRect(cur.gal, &r);
    bool inside = trial >= r.bottom - 0.01f;
    js->lastInside = inside;
    if (take && !inside && empty) {
      if (galley* g = nextGalley(cur.line, cur.gal)) {
        cur.gal = g;
        cur.galleyFirst = 1;
        cur.line = g->first;
        computeLimits(js, &cur, cfg.size() == 1);
        cur.endX = cur.startX;
        cur.baseline = baselineFor(js, cfg, cfg.size() - 1, h);
        applyRunaround(js, &cur);
        continue;
      }
    }
    if (take) {
      placeWord(js, cfg, idx, len, m, kind);
      idx += len;
      continue;
    }
    // The word does not fit: the line breaks here.
    bool squeezable = squeezesOnto(js, cur, idx, len, m);
    if (!js->exhaustive) {
      idx = greedyBreak(js, cfg, idx, len, m, squeezable);
      continue;
    }
    // Branch: squeeze, hyphenate, break before the word.
    if (js->bestScore < kFail && !js->best.empty() && js->bestScore / static_cast<double>(js->best.size()) < 1.15)
      return kFail;
    double best = kFail;
    if (js->lastInside && squeezable) {
      std::vector<IPTLJLine> c = cfg;
      IPTLJPiece p;
      p.entries.assign(js->entries + idx, js->entries + idx + len);
      p.measure = m;
      addPiece(js, c, std::move(p));
      fitRatios(js, &c.back());
      if (kind == 2) c.back().forced = 1;
      newLine(js, c);
      best = std::min(best, searchRun(js, std::move(c), idx + len));
    }
    best = std::min(best, tryHyphenate(js, cfg, idx, len, nullptr, nullptr));
    if (!empty && !(cur.line && cur.line->noWrap)) {
      std::vector<IPTLJLine> c = cfg;
      fitRatios(js, &c.back());
      newLine(js, c);
      best = std::min(best, searchRun(js, std::move(c), idx));
    }
    return best;
  }
  double score = finishLayout(js, cfg);
  recordBest(js, cfg, score);
  return score;
}

// Lays the words from entry idx out on their present line breaks (next: the first of the drawn
// line starts after idx; the configuration's last line is empty or the paragraph's first). They
// hold when every line takes its words at their natural widths inside its box and no line could
// have taken the first word of the line after it (and, justified, every line but the last can
// be filled). True when they hold to the paragraph's end; false with *failed the line they stop
// holding on.
bool layDrawn(IPTLJState* js, std::vector<IPTLJLine>& cfg, int32_t idx, size_t next, size_t* failed) {
  bool justified = js->letter == 'A' || js->letter == 'F' || js->letter == 'f';
  auto fail = [&] {
    if (failed) *failed = cfg.size() - 1;
    return false;
  };
  while (idx < js->count) {
    int32_t kind = 0;
    IPTLJMeasure m;
    const int32_t len = measuredWord(js, idx, &m, &kind);
    if (len <= 0) break;
    if (next < js->lineStarts.size() && js->lineStarts[next] == idx) {
      next++;
      IPTLJLine& cur = cfg.back();
      if (!cur.pieces.empty()) {
        if (cur.right - cur.endX - wordWidth(m) > -0.2f) return fail();  // the word would have fitted
        if (!fitRatios(js, &cur) && justified) return fail();
        newLine(js, cfg);
      }
    }
    if (next < js->lineStarts.size() && js->lineStarts[next] < idx + len) return fail();  // a break inside a word
    IPTLJLine& cur = cfg.back();
    if (!(cur.right - cur.endX - wordWidth(m) > -0.2f)) return fail();
    if (kind == 1 && breaksBeforeTab(js, cur)) return fail();  // the line would break before the tab
    KVORect r;
    galleyRect(cur.gal, &r);
    if (baselineFor(js, cfg, cfg.size() - 1, std::max(cur.height, m.height)) < r.bottom - 0.01f) return fail();
    placeWord(js, cfg, idx, len, m, kind);
    idx += len;
  }
  if (next < js->lineStarts.size()) return fail();
  return true;
}

// The paragraph laid out again on its present line breaks (layDrawn from its start): a
// paragraph that was not changed then keeps its lines, however else the search would have
// broken it. True with the configuration recorded as the best; false when the breaks do not
// hold.
bool keepBreaks(IPTLJState* js, std::vector<IPTLJLine> cfg) {
  if (!layDrawn(js, cfg, 0, 0, nullptr)) return false;
  double score = finishLayout(js, cfg);
  if (score >= kFail) return false;
  js->bestScore = score;
  js->best = std::move(cfg);
  return true;
}

// The drawn hyphen among the entries [from, to) (-1: none).
int32_t drawnHyphenIn(const IPTLJState* js, int32_t from, int32_t to) {
  for (int32_t h : js->drawnHyphens)
    if (h >= from && h < to) return h;
  return -1;
}

// A word gap of the entries: a space with an advance of its own.
bool wordGap(const IPTLJEntry& e) { return e.ch && (e.unicode == 32 || e.unicode == IP_TL_SPACE_MARK) && e.advance > 0; }

// The entries with the word gaps of each drawn line brought down to the paragraph's tightest
// line (by the difference of their mean gaps between words): a justified page's lines carry the
// spacing that filled them, so words moved onto another line take the spacing the page set at
// its tightest. A gap after a drawn line's last letter (its width is no gap the page drew
// between words) is at most that tightest mean.
std::vector<IPTLJEntry> tightEntries(const IPTLJState* js) {
  std::vector<IPTLJEntry> t(js->entries, js->entries + js->count + 1);
  std::vector<int32_t> bounds{0};
  bounds.insert(bounds.end(), js->lineStarts.begin(), js->lineStarts.end());
  bounds.push_back(js->count);
  const size_t lines = bounds.size() - 1;
  std::vector<double> mean(lines, -1);
  std::vector<int32_t> lastLetter(lines, -1);
  double least = -1;
  for (size_t k = 0; k < lines; k++) {
    for (int32_t i = bounds[k]; i < bounds[k + 1]; i++)
      if (!spaceLike(t[static_cast<size_t>(i)]) && !isBreak(t[static_cast<size_t>(i)])) lastLetter[k] = i;
    double sum = 0;
    int32_t n = 0;
    for (int32_t i = bounds[k]; i < lastLetter[k]; i++)
      if (wordGap(t[static_cast<size_t>(i)])) sum += t[static_cast<size_t>(i)].advance, n++;
    if (n == 0) continue;
    mean[k] = sum / n;
    if (least < 0 || mean[k] < least) least = mean[k];
  }
  if (least < 0) return t;
  for (size_t k = 0; k < lines; k++)
    for (int32_t i = bounds[k]; i < bounds[k + 1]; i++) {
      IPTLJEntry& e = t[static_cast<size_t>(i)];
      if (!wordGap(e)) continue;
      if (i > lastLetter[k])
        e.advance = std::min(e.advance, static_cast<float>(least));
      else if (mean[k] >= 0)
        e.advance = std::max(e.advance * 0.5f, e.advance - static_cast<float>(mean[k] - least));
    }
  return t;
}

// A changed paragraph set again with the least change to its drawn lines: the lines before the
// first one whose breaks no longer hold keep them; from that line on the words fill the lines
// (squeezed onto a line where it can take them, as the search's greedy pass does) only until a
// line starts where a drawn line started and the drawn lines from there hold again, and those
// keep their breaks. A word the page broke with a hyphen is whole again where a line set again
// takes it (its hyphen's char in *dropped), else broken at the drawn point; where the lines
// leave the box there is no such layout. True with the configuration and its score.
bool settleBreaks(IPTLJState* js, const std::vector<IPTLJLine>& start, std::vector<IPTLJLine>* out, double* score,
                  std::vector<IPVis*>* dropped) {
  std::vector<IPTLJLine> cfg = start;
  size_t from = 0;
  if (layDrawn(js, cfg, 0, 0, &from)) return false;
  int32_t idx = 0;
  if (from > 0) {
    if (from > js->lineStarts.size() || from >= cfg.size()) return false;
    cfg.resize(from);
    newLine(js, cfg);
    idx = js->lineStarts[from - 1];
  } else {
    cfg = start;
  }
  const size_t firstSetAgain = cfg.size() - 1;
  struct Hyphens {
    IPTLJState* js;
    int32_t left;
    ~Hyphens() { js->hyphensLeft = left; }
  } hyphens{js, js->hyphensLeft};
  // The lines set again measure their words with the tight gaps; the drawn lines as drawn.
  std::vector<IPTLJEntry> tight = tightEntries(js);
  struct Entries {
    IPTLJState* js;
    IPTLJEntry* drawn;
    ~Entries() { js->entries = drawn; }
  } keep{js, js->entries};
  js->entries = tight.data();
  size_t settledAt = 0;  // the first line of the drawn ones kept after the lines set again
  while (idx < js->count) {
    IPTLJLine& cur = cfg.back();
    if (cur.pieces.empty() && cfg.size() - 1 > firstSetAgain) {
      const auto at = std::find(js->lineStarts.begin(), js->lineStarts.end(), idx);
      if (at != js->lineStarts.end()) {
        std::vector<IPTLJLine> rest = cfg;
        js->entries = keep.drawn;
        const bool holds = layDrawn(js, rest, idx, static_cast<size_t>(at - js->lineStarts.begin()) + 1, nullptr);
        js->entries = tight.data();
        if (holds) {
          settledAt = cfg.size() - 1;
          cfg = std::move(rest);
          break;
        }
      }
    }
    int32_t kind = 0;
    IPTLJMeasure m;
    const int32_t len = measuredWord(js, idx, &m, &kind);
    if (len <= 0) break;
    if (kind == 1 && breaksBeforeTab(js, cur)) {
      fitRatios(js, &cur);
      newLine(js, cfg);
      continue;
    }
    KVORect r;
    galleyRect(cur.gal, &r);
    if (baselineFor(js, cfg, cfg.size() - 1, std::max(cur.height, m.height)) < r.bottom - 0.01f) return false;
    // A drawn hyphen ends its word's letters and its line.
    const int32_t hyphen = drawnHyphenIn(js, idx, idx + len);
    if (hyphen >= 0)
      for (int32_t k = hyphen + 1; k < idx + len; k++)
        if (!spaceLike(js->entries[k]) && !isBreak(js->entries[k])) return false;
    const bool fits = cur.right - cur.endX - wordWidth(m) > -0.2f;
    if (hyphen >= 0) {
      // The word whole again (its hyphen dropped) where the line takes it; else broken at the
      // drawn point where its start fits, else on the next line.
      int32_t kind2 = 0;
      const int32_t len2 = idx + len < js->count ? wordAt(js, idx + len, &kind2) : 0;
      IPTLJPiece whole;
      whole.entries.assign(js->entries + idx, js->entries + hyphen);
      whole.entries.insert(whole.entries.end(), js->entries + hyphen + 1, js->entries + idx + len + len2);
      measureEntries(&whole.measure, whole.entries.data(), static_cast<int32_t>(whole.entries.size()));
      const bool joins = len2 > 0 && hyphen + 1 == idx + len;  // nothing drawn after the hyphen
      if (joins && (cur.pieces.empty() || cur.right - cur.endX - wordWidth(whole.measure) > -0.2f)) {
        addPiece(js, cfg, std::move(whole));
        dropped->push_back(js->entries[hyphen].ch);
        idx += len + len2;
        if (kind2 == 1) tabStep(js, &cfg.back());
        if (kind2 == 2) {
          cfg.back().forced = 1;
          fitRatios(js, &cfg.back());
          newLine(js, cfg);
        }
        continue;
      }
      if (!fits) {
        if (cur.pieces.empty()) return false;
        fitRatios(js, &cur);
        newLine(js, cfg);
        continue;
      }
      placeWord(js, cfg, idx, len, m, kind);
      idx += len;
      if (kind != 2) {
        fitRatios(js, &cfg.back());
        newLine(js, cfg);
      }
      continue;
    }
    if (!fits && !cur.pieces.empty()) {
      if (cur.line && cur.line->noWrap) return false;
      // The search's greedy break (its hyphenation scored line by line).
      const int32_t exhaustive = js->exhaustive;
      js->exhaustive = 0;
      idx = greedyBreak(js, cfg, idx, len, m, squeezesOnto(js, cur, idx, len, m));
      js->exhaustive = exhaustive;
      continue;
    }
    placeWord(js, cfg, idx, len, m, kind);
    idx += len;
    if (!fits && kind != 2) {
      fitRatios(js, &cfg.back());
      newLine(js, cfg);
    }
  }
  js->entries = keep.drawn;
  for (size_t k = firstSetAgain; k < (settledAt ? settledAt : cfg.size()); k++) cfg[k].respaced = 1;
  const double s = finishLayout(js, cfg);
  if (s >= kFail) return false;
  *out = std::move(cfg);
  *score = s;
  return true;
}

// The drawn hyphens that only broke a word at a line end are dropped from the entries once
// the drawn breaks do not hold: the word is one word again, which may break at its drawn point
// (or where hyphenation puts it) with a hyphen of the layout's own, never keep a hyphen inside
// a line. The hyphens' chars leave the page once the new lines are written.
int dropDrawnHyphens(IPTLJState* js) {
  if (js->drawnHyphens.empty()) return 0;
  int32_t k = 0;
  size_t h = 0;
  for (int32_t i = 0; i < js->count; i++) {
    if (h < js->drawnHyphens.size() && js->drawnHyphens[h] == i) {
      js->droppedHyphens.push_back(js->entries[i].ch);
      js->drawnPoints.push_back(k);
      h++;
      continue;
    }
    js->entries[k++] = js->entries[i];
  }
  js->entries[k] = IPTLJEntry{};
  js->count = k;
  js->drawnHyphens.clear();
  // Hyphenation off for the paragraph or the document: the words only join.
  if (js->maxHyphenLines == 0 && !js->drawnPointsOnly) js->drawnPoints.clear();
  int32_t need = static_cast<int32_t>(js->drawnPoints.size());
  if (js->drawnPointsOnly || js->maxHyphenLines < need) js->maxHyphenLines = std::max(js->maxHyphenLines, need);
  js->hyphensLeft = js->maxHyphenLines;
  free(js->breakText);
  js->breakText = nullptr;
  if (js->breaks) ubrk_close(js->breaks);
  js->breaks = nullptr;
  return createJWords(js);
}

void unlinkDroppedHyphens(IPTLJState* js) {
  for (IPVis* c : js->droppedHyphens) {
    tline* l = c ? c->line : nullptr;
    bool placed = false;
    for (int32_t i = 0; l && i < l->count && !placed; i++) placed = l->chars[i] == c;
    if (placed) continue;
    IPPage* page = nullptr;
    for (const IPTLJSaved& s : js->saved)
      for (IPVis* v : s.chars)
        if (v == c) page = s.line->page;
    if (page) ipVisUnlink(page, c);
    c->line = nullptr;
  }
  js->droppedHyphens.clear();
}

// ---- saved line state ----

void saveLine(IPTLJState* js, tline* l) {
  IPTLJSaved s;
  s.line = l;
  for (int32_t i = 0; i < l->count; i++) {
    IPVis* c = l->chars[i];
    s.chars.push_back(c);
    KVOPoint p{0, 0};
    if (c && c->type == IP_VIS_TEXT && c->u.text.codes && c->u.text.codes->count > 0)
      p = KVOPoint{c->u.text.codes->chars[0].startX, c->u.text.codes->chars[0].startY};
    else if (c)
      p = KVOPoint{c->u.text.matrix.e, c->u.text.matrix.f};
    s.starts.push_back(p);
  }
  js->saved.push_back(std::move(s));
}

// 0 when the line holds what was saved (glyphs within 0.01), 1 otherwise.
int compareLine(const tline* l, const IPTLJSaved* s) {
  if (!s || l->count == 0 || static_cast<size_t>(l->count) != s->chars.size()) return 1;
  for (int32_t i = 0; i < l->count; i++) {
    IPVis* c = l->chars[i];
    if (c != s->chars[i] && !(ipTextIsSoftHyphen(c) && ipTextIsSoftHyphen(s->chars[i]))) return 1;
    KVOPoint p{c->u.text.matrix.e, c->u.text.matrix.f};
    if (c->u.text.codes && c->u.text.codes->count > 0)
      p = KVOPoint{c->u.text.codes->chars[0].startX, c->u.text.codes->chars[0].startY};
    if (std::fabs(p.x - s->starts[i].x) > 0.01f || std::fabs(p.y - s->starts[i].y) > 0.01f) return 1;
  }
  return 0;
}

void emptyLine(tline* l) {
  l->count = 0;
  if (l->charsBuffer) l->charsBuffer->length = 0;
}

// Puts every saved char back into its line (a paragraph that could not be laid out).
void restoreLines(IPTLJState* js) {
  for (IPTLJSaved& s : js->saved) {
    emptyLine(s.line);
    for (IPVis* c : s.chars) (void)ipTLAppendChar(s.line, c);
    ipTLComputeBox(s.line);
  }
}

void freeState(IPTLJState* js) {
  free(js->entries);
  js->entries = nullptr;
  free(js->breakText);
  js->breakText = nullptr;
  if (js->breaks) ubrk_close(js->breaks);
  js->breaks = nullptr;
}

// ---- writing lines back ----

void setSpacing(IPVis* ch, float charSpacing, float wordSpacing) {
  ch->u.text.charSpacing = charSpacing;
  ch->u.text.wordSpacing = wordSpacing;
}

bool wordSpaceCode(const IPVis* ch) {
  int32_t c = ipTLCharCode(ch);
  return !ipTLCharIsMarker(ch) && c == 32;
}

// The pen after the char, less the spacing that follows it, from the box's left edge.
float penEnd(IPVis* c, float left) { return c->u.text.matrix.e + advanceOf(c) - spacingOf(c) - left; }

// Gives each tab of the written line the width that brings the segment after it to its stop:
// the tab's applied character spacing grows by the distance (the chars are placed again).
void placeTabSegments(const IPTLJLine& l, tline* t, const std::vector<IPVis*>& chars, float left) {
  if (l.tabs.empty()) return;
  // The index in chars of each piece's first char.
  std::vector<int32_t> firstOf(l.pieces.size() + 1, 0);
  int32_t n = 0;
  for (size_t p = 0; p < l.pieces.size(); p++) {
    firstOf[p] = n;
    for (const IPTLJEntry& e : l.pieces[p].entries) n += e.ch ? 1 : 0;
  }
  firstOf[l.pieces.size()] = n;
  for (size_t k = 0; k < l.tabs.size(); k++) {
    const IPTLJTab& tab = l.tabs[k];
    int32_t ti = firstOf[tab.piece];
    int32_t from = ti + 1;
    int32_t to = k + 1 < l.tabs.size() ? firstOf[l.tabs[k + 1].piece] : n;  // the segment: [from, to)
    if (ti >= n || !isTab(IPTLJEntry{0, 0, chars[static_cast<size_t>(ti)]}) || from >= n) continue;
    int32_t last = to - 1;
    while (last >= from) {
      IPTLJEntry e{static_cast<uint16_t>(unicodeOf(chars[static_cast<size_t>(last)])), 0, chars[static_cast<size_t>(last)]};
      if (!spaceLike(e) && !isBreak(e)) break;
      last--;
    }
    float start = chars[static_cast<size_t>(from)]->u.text.matrix.e - left;
    float width = last >= from ? penEnd(chars[static_cast<size_t>(last)], left) - start : 0;
    float target = tab.kind == 'R' ? tab.pos - width : tab.kind == 'C' ? tab.pos - width / 2 : tab.pos;
    float move = target - start;
    if (move <= 0.001f) continue;
    IPVis* tc = chars[static_cast<size_t>(ti)];
    float toText = textSize(tc) / (xScale(tc) > 0 ? xScale(tc) : 1.0f);
    tc->u.text.charSpacing += move * toText;
    ipTLRepositionChars(t, ti);  // the line holds the chars in this order
  }
}

// Writes one line's chars into the text line at its baseline with its spacing.
// The baseline of a line with line snap on: its reference, which follows the layout only
// where the two lie within 0.25 points; any other line's own.
float snappedBaseline(tline* t, float laidOut) {
  if (!t->snap) return laidOut;
  if (std::fabs(laidOut - t->reference) < 0.25f) t->reference = laidOut;
  return t->reference;
}

constexpr float kKeptLineSlack = 0.5f;

int writeLine(IPTLJState* js, const IPTLJLine& l, tline* t, bool lastLine) {
  KVORect r;
  galleyRect(l.gal, &r);
  std::vector<IPVis*> chars;
  for (const IPTLJPiece& p : l.pieces)
    for (const IPTLJEntry& e : p.entries)
      if (e.ch) chars.push_back(e.ch);
  if (l.respaced) {
    // A line set again from the tight gaps: its gaps' spacing starts from them (undo gives
    // the drawn spacing back).
    IPDoc* doc = t->page ? t->page->doc : nullptr;
    IPSelect* select = doc && ipDocTLUndoOn(doc) ? ipDocGetSelect(doc) : nullptr;
    for (const IPTLJPiece& p : l.pieces)
      for (const IPTLJEntry& e : p.entries) {
        if (!wordGap(e) || e.ch->type != IP_VIS_TEXT) continue;
        const float less = advanceOf(e.ch) - e.advance;
        if (less <= 0.001f) continue;
        if (select)
          if (int rc = ipTLUndoSaveTextState(select, e.ch, t->page ? t->page->index : -1)) return rc;
        IPText& tx = e.ch->u.text;
        const float toText = textSize(e.ch) / (xScale(e.ch) > 0 ? xScale(e.ch) : 1.0f);
        if (wordSpaceCode(e.ch))
          tx.wordSpacing = tx.setWordSpacing = tx.setWordSpacing - less * toText;
        else
          tx.charSpacing = tx.setCharSpacing = tx.setCharSpacing - less * toText;
      }
  }
  for (IPVis* c : chars)
    if (int rc = ipTLAppendChar(t, c)) return rc;
  t->gal = l.gal;
  const float baseline = snappedBaseline(t, l.baseline);
  t->baseline = baseline;
  t->squeezed = l.squeezed;
  if (chars.empty()) return 0;
  int a = js->letter;
  bool spread = false, startLike = false;
  double shift = 0;
  bool ratiosOff = (l.wordRatio < 1 && l.letterRatio <= 1) || (l.wordRatio <= 1 && l.letterRatio < 0.99);
  if (ratiosOff && !js->grew) {
    spread = true;
  } else if (a == 'A' || a == 'F' || a == 'f') {
    if ((!lastLine || (t->noWrap)) && !l.forced)
      spread = true;
    else if (lastLine && a == 'A')
      spread = true;
    else if (lastLine && a == 'f')
      shift = 1;
    else
      startLike = true;
  } else if (a == 'C') {
    shift = 2;
  } else if (a == 'R') {
    shift = 1;
  } else {
    startLike = true;
  }
  // The last visible char and the chars after it (trailing spaces and markers) take no spacing.
  int32_t lastVisible = static_cast<int32_t>(chars.size()) - 1;
  while (lastVisible > 0) {
    IPTLJEntry e{static_cast<uint16_t>(unicodeOf(chars[lastVisible])), 0, chars[lastVisible]};
    if (!spaceLike(e) && !isBreak(e)) break;
    lastVisible--;
  }
  // A justified line that, with the spacing its chars ask for, already ends within half a
  // point of its right limit keeps that spacing: a page justified by its maker within its own
  // rounding is not moved by up to that half point on every reflow, and the line stands as
  // the same text always stands, whatever was done before. Any other line is spread, and so
  // is a hyphenated line (its hyphen comes after) or one with tab segments.
  if (spread && !ratiosOff && !l.hyphenated && l.tabs.empty()) {
    for (IPVis* c : chars) setSpacing(c, c->u.text.setCharSpacing, c->u.text.setWordSpacing);
    chars[0]->u.text.matrix.e = r.left + l.startX;
    chars[0]->u.text.matrix.f = baseline;
    ipTLRepositionChars(t, 0);
    float unfilled = l.right - penEnd(chars[lastVisible], r.left);
    if (unfilled > -0.05f && unfilled < kKeptLineSlack) spread = false;
  }
  for (size_t k = 0; k < chars.size(); k++) {
    IPVis* c = chars[k];
    IPText& tx = c->u.text;
    float toText = textSize(c) / (xScale(c) > 0 ? xScale(c) : 1.0f);
    IPTLJEntry e{static_cast<uint16_t>(unicodeOf(c)), 0, c};
    bool space = spaceLike(e) && (!isMarker(e) || ipTLCharCode(c) == static_cast<int32_t>(IP_TL_SPACE_MARK));
    if (spread && static_cast<int32_t>(k) < lastVisible) {
      float la = static_cast<float>(l.letterAdjust) * toText;
      float wa = static_cast<float>(l.wordAdjust) * toText;
      if (!space)
        setSpacing(c, tx.setCharSpacing + la, tx.setWordSpacing);
      else if (wordSpaceCode(c))
        setSpacing(c, tx.setCharSpacing, tx.setWordSpacing + wa);
      else
        setSpacing(c, tx.setCharSpacing + wa, tx.setWordSpacing);
    } else if (!spread && !startLike && !shift && (a == 'A' || a == 'F' || a == 'f')) {
      setSpacing(c, tx.setCharSpacing, tx.setWordSpacing);  // a kept justified line
    } else {
      setSpacing(c, tx.setCharSpacing, (a == 'F' || a == 'f') && !startLike ? 0 : tx.setWordSpacing);
      if (startLike && (a == 'F' || a == 'f')) tx.wordSpacing = tx.setWordSpacing;
    }
  }
  float x = r.left + l.startX;
  IPVis* first = chars[0];
  first->u.text.matrix.e = x;
  first->u.text.matrix.f = baseline;
  ipTLRepositionChars(t, 0);
  placeTabSegments(l, t, chars, r.left);
  if (shift != 0) {
    // Content end: the pen after the last visible char.
    IPVis* lv = chars[lastVisible];
    float end = lv->u.text.matrix.e + advanceOf(lv) - spacingOf(lv) - r.left;
    float move = (l.right - end) / static_cast<float>(shift);
    if (move < 0 && !t->noWrap) move = 0;
    first->u.text.matrix.e = x + move;
    ipTLRepositionChars(t, 0);
  }
  t->origin = KVOPoint{first->u.text.matrix.e, baseline};
  if (l.hyphenated) {
    int rc = ipTLAddHyphen(t, js->approve, js->approveUser);
    if (rc == 0 && t->count > 0) {
      IPVis* h = t->chars[t->count - 1];
      (void)ipVisSetAttrInt(t->page ? t->page->doc : nullptr, h, "SoftHyphen", 1);
      ipTLRepositionChars(t, 0);
    } else {
      kvoClearError();
    }
  }
  ipTLComputeBox(t);
  return 0;
}

// A fresh line for the galley placed before its first line (the galley's new first line).
tline* galleyHead(galley* gal, tline* after) {
  tline* head = gal->first;
  if (head && head->count == 0) return head;
  if (int rc = ipTLInsertLineAfter(after)) {
    (void)rc;
    return nullptr;
  }
  tline* n = after->next;
  n->gal = gal;
  // The line lies on the galley's page (the line it follows may lie on another).
  if (IPPage* page = head ? head->page : gal->page) n->page = page;
  if (head && head->prev == after) gal->first = n;
  return n;
}

void unlinkLine(tline* l) {
  if (l->gal && l->gal->first == l) {
    tline* n = l->next;
    l->gal->first = n && n->gal == l->gal ? n : nullptr;
    if (!l->gal->first) l->gal->first = l;  // a galley keeps a line
    if (l->gal->first == l) return;
  }
  tline* p = l->prev;
  tline* n = l->next;
  if (p) p->next = n;
  if (n) n->prev = p;
  l->prev = l->next = nullptr;
  l->charsBuffer = kvoBufferFree(l->charsBuffer);
  l->chars = nullptr;
  l->count = 0;
}

// Matches the configuration's lines to text lines and writes them; the last line used.
int writeBack(IPTLJState* js, const std::vector<IPTLJLine>& cfg, tline** lastOut) {
  std::vector<tline*>& P = js->lines;
  std::vector<bool> used(P.size(), false);
  tline* cur = nullptr;
  size_t nextP = 0;
  for (size_t k = 0; k < cfg.size(); k++) {
    const IPTLJLine& l = cfg[k];
    tline* t = nullptr;
    if (k == 0) {
      t = P[0];
      nextP = 1;
    } else if (l.gal != cur->gal) {
      // Skip the rest of this galley's paragraph lines; the line takes the new galley's head.
      while (nextP < P.size() && P[nextP]->gal == cur->gal) nextP++;
      if (nextP < P.size() && P[nextP]->gal == l.gal) {
        t = P[nextP++];
      } else {
        t = galleyHead(l.gal, cur);
        if (!t) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
      }
    } else if (nextP < P.size() && P[nextP] == cur->next && P[nextP]->gal == cur->gal) {
      t = P[nextP++];
    } else {
      if (int rc = ipTLInsertLineAfter(cur)) return rc;
      t = cur->next;
      t->gal = cur->gal;
    }
    for (size_t q = 0; q < P.size(); q++)
      if (P[q] == t) used[q] = true;
    if (int rc = writeLine(js, l, t, k + 1 == cfg.size())) return rc;
    cur = t;
  }
  for (size_t q = 0; q < P.size(); q++)
    if (!used[q] && P[q]->count == 0) unlinkLine(P[q]);
  *lastOut = cur;
  return 0;
}

// The paragraph style carries squeeze limits measured from its page's lines.
bool measuredSqueeze(IPDict* style) {
  for (const char* key : {"MinCharSqueeze", "MaxCharSqueeze", "MinWordSqueeze", "MaxWordSqueeze"})
    if (style && ipStyleGet(style, key)) return true;
  return false;
}

void setParameters(IPTLJState* js, int letter) {
  js->letter = letter;
  if (letter == 'A' || letter == 'F' || letter == 'f') {
    js->minWord = 0.95, js->maxWord = 1.5, js->minLetter = 0.925, js->maxLetter = 1.1;
    js->maxHyphenLines = 8, js->minHyphenLength = 3, js->hyphenPenalty = 110.0;
  } else if (letter == 'C') {
    js->minWord = 1, js->maxWord = 1, js->minLetter = 1, js->maxLetter = 2;
    js->maxHyphenLines = 0, js->minHyphenLength = 100, js->hyphenPenalty = 200.0;
  } else {
    js->minWord = 1, js->maxWord = 100, js->minLetter = 1, js->maxLetter = 100;
    js->maxHyphenLines = 1, js->minHyphenLength = 3, js->hyphenPenalty = 200.0;
  }
  js->linePenalty = 0.5;
  if (ipGetLayoutInProgress()) js->minWord = 0.6, js->minLetter = 0.5;
}

int hyphenApprove(IPFont* font, int flag, void* user) {
  (void)font;
  (void)flag;
  (void)user;
  return 0;
}

int runEntry(tline** line, float x, void* user, int letter) {
  (void)x;
  if (!line || !*line) return 0;
  IPTLJState js;
  setParameters(&js, letter);
  js.approve = hyphenApprove;
  js.approveUser = user;
  int rc = ipTLJustify(&js, *line);
  if (rc == 0 && !js.lines.empty()) {
    // ipTLJustify leaves the paragraph's last line in first.
    *line = js.first;
  }
  return rc;
}

}  // namespace

// ---- entries and words ----

IPTLJEntry* createJCFromTLine(IPTLJState* js, tline* first, int32_t* count) {
  if (count) *count = 0;
  if (!js || !first) return nullptr;
  std::vector<tline*> lines;
  int32_t n = 0;
  int32_t steps = 0;
  for (tline* l = first; l && ++steps < kMaxParaLines; l = l->next) {
    lines.push_back(l);
    n += l->count;
    if (ipTLEndsWithParaMark(l)) break;
  }
  if (n == 0) {
    IP_ERR(KVO_ERR_RANGE, "Nothing to justify");
    return nullptr;
  }
  IPTLJEntry* e = static_cast<IPTLJEntry*>(kvoCalloc((static_cast<size_t>(n) + 1) * sizeof(IPTLJEntry), "createJCFromTLine"));
  if (!e) return nullptr;
  int32_t k = 0;
  for (tline* l : lines) {
    if (k > 0 && l->count > 0) js->lineStarts.push_back(k);
    for (int32_t i = 0; i < l->count; i++) {
      IPVis* c = l->chars[i];
      if (!c || c->type != IP_VIS_TEXT) continue;
      if (ipTextIsSoftHyphen(c)) {
        if (l->page) ipVisUnlink(l->page, c);
        c->line = nullptr;
        continue;
      }
      if (l != lines.back() && ipTLHyphenBreaksWord(l, c)) js->drawnHyphens.push_back(k);
      uint32_t u = unicodeOf(c);
      // Justification starts from the spacing the paragraph asks for. A space whose glyph has
      // no width of its own (a private space standing for a word gap) is as wide as its
      // spacing makes it: that spacing is what it asks for.
      bool space = u == 32 || u == IP_TL_SPACE_MARK;
      bool privateSpace = ipTLCharIsMarker(c) && ipTLCharCode(c) == static_cast<int32_t>(IP_TL_SPACE_MARK);
      if (space && (!ipTLCharIsMarker(c) || privateSpace)) {
        float applied = advanceOf(c);
        c->u.text.charSpacing = c->u.text.setCharSpacing;
        c->u.text.wordSpacing = c->u.text.setWordSpacing;
        float natural = advanceOf(c);
        if (natural < 0.05f * ipTextGetNominalSize(c) && applied > natural) {
          c->u.text.charSpacing = c->u.text.setCharSpacing = c->u.text.charSpacing + (applied - natural) * textSize(c) / (xScale(c) > 0 ? xScale(c) : 1.0f);
        }
      } else {
        c->u.text.charSpacing = c->u.text.setCharSpacing;
        c->u.text.wordSpacing = c->u.text.setWordSpacing;
      }
      e[k].unicode = static_cast<uint16_t>(u > 0xFFFF ? 0xFFFD : u);
      e[k].advance = ipTLCharIsMarker(c) && !privateSpace ? 0 : advanceOf(c);
      e[k].ch = c;
      k++;
    }
  }
  for (tline* l : lines) {
    // Soft hyphens were dropped above: the saved state holds what stays.
    IPTLJSaved s;
    saveLine(js, l);
    (void)s;
    std::vector<IPVis*>& saved = js->saved.back().chars;
    std::vector<KVOPoint>& starts = js->saved.back().starts;
    for (size_t q = saved.size(); q-- > 0;)
      if (!saved[q]->line && ipTextIsSoftHyphen(saved[q])) {
        saved.erase(saved.begin() + static_cast<long>(q));
        starts.erase(starts.begin() + static_cast<long>(q));
      }
    emptyLine(l);
  }
  js->lines = lines;
  if (count) *count = k;
  return e;
}

int createJWords(IPTLJState* js) {
  if (!js) return KVO_ERR_INVALID_ARG;
  UChar* t = static_cast<UChar*>(kvoMalloc((static_cast<size_t>(js->count) + 1) * sizeof(UChar), "createJWords"));
  if (!t) return KVO_ERR_MEMORY;
  for (int32_t i = 0; i < js->count; i++) {
    const IPTLJEntry& e = js->entries[i];
    UChar u = e.unicode;
    if (isTab(e))
      u = 9;
    else if (u == IP_TL_SPACE_MARK || u == 10)
      u = 32;
    t[i] = u;
  }
  t[js->count] = 0;
  js->breakText = t;
  UErrorCode err = U_ZERO_ERROR;
  js->breaks = ubrk_open(UBRK_LINE, "zh_CN", t, js->count, &err);
  if (U_FAILURE(err)) {
    js->breaks = nullptr;
    IP_ERRF(KVO_ERR_INVALID_ARG, "ICU error: (createJWords) %d", static_cast<int>(err));
    return KVO_ERR_INVALID_ARG;
  }
  return 0;
}

IPTLJEntry* ipTLJustifyNextWord(IPTLJState* js, int32_t n, int32_t* length, int32_t* kind) {
  int32_t k = 0;
  if (length) *length = 0;
  if (kind) *kind = 0;
  if (!js || n < 0 || n >= js->count) return nullptr;
  int32_t len = wordAt(js, n, &k);
  if (len <= 0) return nullptr;
  IPTLJEntry* w = static_cast<IPTLJEntry*>(kvoCalloc((static_cast<size_t>(len) + 1) * sizeof(IPTLJEntry), "ipTLJustifyNextWord"));
  if (!w) return nullptr;
  memcpy(w, js->entries + n, static_cast<size_t>(len) * sizeof(IPTLJEntry));
  if (length) *length = len;
  if (kind) *kind = k;
  return w;
}

void ipTLJustifyMeasureWord(IPTLJMeasure* measure, const IPTLJEntry* entries) {
  if (!measure) return;
  int32_t n = 0;
  while (entries && (entries[n].unicode != 0 || entries[n].ch)) n++;
  measureEntries(measure, entries, n);
}

int ipTLJustifyHyphenPoints(const IPTLJEntry* word, uint8_t points[256]) {
  if (!word || !points) return 0;
  memset(points, 0, 256);
  char16_t text[kMaxHyphenWord + 1];
  int32_t n = 0;
  while (n < kMaxHyphenWord && (word[n].unicode != 0 || word[n].ch)) {
    char16_t u = word[n].unicode;
    text[n++] = u < 32 ? u'.' : u;
  }
  text[n] = 0;
  int32_t letters = 0;
  while (letters < n && text[letters] != 32 && text[letters] != IP_TL_SPACE_MARK && text[letters] != '.') letters++;
  for (int32_t i = 0; i < letters; i++)
    if (u_isdigit(text[i])) return 0;
  auto lower = [](char16_t c) { return u_tolower(c) == c && u_toupper(c) != c; };
  auto upper = [](char16_t c) { return u_toupper(c) == c && u_tolower(c) != c; };
  if (letters >= 2) {
    if (lower(text[1])) {
      for (int32_t i = 2; i < letters; i++)
        if (upper(text[i])) return 0;
    } else if (upper(text[1])) {
      for (int32_t i = 0; i < letters; i++)
        if (lower(text[i])) return 0;
    }
  }
  KVOHyphenDict* dict = ipGetHyphenationDict();
  if (!dict) return 0;
  // The dictionary's patterns are lower case.
  char16_t low[kMaxHyphenWord + 1];
  for (int32_t i = 0; i <= n; i++) low[i] = static_cast<char16_t>(u_tolower(text[i]));
  int32_t out[KVO_HYPHEN_MAX_WORD];
  memset(out, 0, sizeof out);
  if (letters >= KVO_HYPHEN_MAX_WORD) return 0;
  if (!kvoHyphenateWord(dict, low, out)) return 0;
  int any = 0;
  for (int32_t i = 0; i + 1 < letters && i < 255; i++) {
    points[i] = static_cast<uint8_t>(out[i] & 0xFF);
    if (out[i] & 1) any = 1;
  }
  return any;
}

// ---- lines ----

IPTLJLine* createJLine(IPTLJState* js, tline* line, float baseline, int first) {
  if (!js) return nullptr;
  IPTLJLine* l = new (std::nothrow) IPTLJLine();
  if (!l) {
    IP_ERR(KVO_ERR_MEMORY, "createJLine");
    return nullptr;
  }
  l->line = line;
  l->gal = line ? line->gal : nullptr;
  l->baseline = baseline;
  computeLimits(js, l, first);
  l->endX = l->startX;
  return l;
}

int addJCWordToLine(IPTLJState* js, IPTLJLine* line, const IPTLJEntry* word, const IPTLJMeasure* measure) {
  if (!js || !line || !word) return KVO_ERR_INVALID_ARG;
  std::vector<IPTLJLine> one{*line};
  IPTLJPiece p;
  int32_t n = 0;
  while (word[n].unicode != 0 || word[n].ch) n++;
  p.entries.assign(word, word + n);
  if (measure)
    p.measure = *measure;
  else
    measureEntries(&p.measure, word, n);
  addPiece(js, one, std::move(p));
  *line = std::move(one.back());
  return 0;
}

// ---- layout ----

int ipTLJustify(IPTLJState* js, tline* line) {
  if (!js || !line) return 0;
  tline* first = line;
  IPDoc* doc = ipTLGetDoc(first);
  js->startsPara = !first->prev || ipTLEndsWithParaMark(first->prev);
  js->textIndent = ipTLGetParaReal(first, "TextIndent");
  js->startIndent = ipTLGetParaReal(first, "StartIndent");
  js->endIndent = ipTLGetParaReal(first, "EndIndent");
  if (!js->startsPara) js->textIndent = 0;
  ipTLGetLeading(first, &js->leadingMode, &js->leadingValue);
  int32_t steps = 0;
  for (tline* l = first; l && ++steps < kMaxParaLines; l = l->next) {
    l->squeezed = 0;
    if (ipTLEndsWithParaMark(l)) break;
  }
  // Leading empty lines are skipped.
  while (first && first->count == 0 && first->next && first->next->gal == first->gal && !ipTLEndsWithParaMark(first))
    first = first->next;
  if (!first || first->count == 0) return 0;
  js->first = first;
  // Read while the lines still hold the paragraph mark that carries the style.
  js->style = ipTLGetParaStyle(first, nullptr);
  // A paragraph whose squeeze was measured on its page squeezes its letters no tighter than
  // the page did (a typeset page justifies by its word gaps alone).
  if (measuredSqueeze(js->style)) {
    float minChar = 1.0f, unused = 0;
    ipTLGetSqueezeLimits(first, &minChar, &unused, &unused, &unused);
    js->minLetter = std::max(js->minLetter, std::min(1.0, static_cast<double>(minChar)));
  }
  bool hyphenationOff = (doc && doc->hyphenationOff) || ipTLGetNoHyphenate(first);
  if (hyphenationOff) js->maxHyphenLines = 0;
  else if (js->maxHyphenLines == 0) js->drawnPointsOnly = true;
  js->entries = createJCFromTLine(js, first, &js->count);
  if (!js->entries) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_RANGE;
  if (measuredSqueeze(js->style)) js->drawnLines = js->lineStarts.size() + 1;
  js->exhaustive = (js->letter == 'A' || js->letter == 'F' || js->letter == 'f') && js->count < kExhaustiveEntries;
  if (int rc = createJWords(js)) {
    restoreLines(js);
    freeState(js);
    return rc;
  }
  // The sentinel: the galley top for a galley's first line, else the line before's baseline
  // less the space after its paragraph.
  tline* before = first->prev;
  bool galleyFirst = !before || before->gal != first->gal || (first->gal && first->gal->first == first);
  if (!galleyFirst) {
    js->sentinelBaseline = before->baseline;
    if (!ipTLEndsWithLineBreak(before) && ipTLEndsWithParaMark(before)) js->sentinelBaseline -= ipTLGetSpaceAfter(before);
  }
  js->hyphensLeft = js->maxHyphenLines;

  auto start = [&](std::vector<IPTLJLine>* cfg) {
    cfg->clear();
    IPTLJLine l;
    l.line = first;
    l.gal = first->gal;
    l.galleyFirst = galleyFirst ? 1 : 0;
    computeLimits(js, &l, js->startsPara);
    l.endX = l.startX;
    cfg->push_back(l);
    cfg->back().baseline = baselineFor(js, *cfg, 0, first->size > 0 ? first->size : 0);
    applyRunaround(js, &cfg->back());
  };
  std::vector<IPTLJLine> cfg;
  start(&cfg);
  double score = 0;
  // A paragraph read from its page whose drawn breaks no longer hold (its text changed) settles
  // back onto them after the change; the search sets it anew only when that would add a line,
  // and its layout is taken when it needs fewer lines, or as many and scores better.
  std::vector<IPTLJLine> settled;
  std::vector<IPVis*> settledDrops;
  double settledScore = kFail;
  bool settles = false;
  if (!keepBreaks(js, cfg)) {
    settles = js->drawnLines && settleBreaks(js, cfg, &settled, &settledScore, &settledDrops);
    if (!settles || settled.size() > js->drawnLines) {
      if (int rc = dropDrawnHyphens(js)) {
        restoreLines(js);
        freeState(js);
        return rc;
      }
      score = searchRun(js, cfg, 0);
    } else {
      js->best = std::move(settled);
      js->bestScore = settledScore;
      js->droppedHyphens = settledDrops;
      settles = false;
    }
  }
  if (js->best.empty() && js->exhaustive) {
    // The budget ran out before any layout was complete: lay out greedily.
    js->exhaustive = 0;
    js->steps = 0;
    start(&cfg);
    score = searchRun(js, cfg, 0);
  }
  if (js->best.empty()) {
    bool cleared = false;
    for (tline* l : js->lines)
      if (l->noWrap) l->noWrap = 0, cleared = true;
    if (cleared) {
      js->steps = 0;
      js->exhaustive = 0;
      start(&cfg);
      score = searchRun(js, cfg, 0);
    }
  }
  (void)score;
  if (settles && (js->best.empty() || js->best.size() > settled.size() ||
                  (js->best.size() == settled.size() && js->bestScore >= settledScore))) {
    js->best = std::move(settled);
    js->bestScore = settledScore;
    for (IPVis* c : settledDrops)
      if (std::find(js->droppedHyphens.begin(), js->droppedHyphens.end(), c) == js->droppedHyphens.end())
        js->droppedHyphens.push_back(c);
  }
  if (js->best.empty()) {
    // Nothing lost: the chars go back where they were.
    restoreLines(js);
    freeState(js);
    IP_ERR(KVO_ERR_RANGE, "Cannot justify text");
    return KVO_ERR_RANGE;
  }
  tline* lastLine = nullptr;
  int rc = writeBack(js, js->best, &lastLine);
  if (rc) {
    freeState(js);
    return rc;
  }
  unlinkDroppedHyphens(js);
  // Lines whose chars moved are redrawn and written; layout is done for all of them.
  steps = 0;
  for (tline* l = first; l && ++steps < kMaxParaLines; l = l->next) {
    const IPTLJSaved* s = nullptr;
    for (const IPTLJSaved& v : js->saved)
      if (v.line == l) s = &v;
    if (compareLine(l, s)) l->dirty = 1;
    l->changed = 0;
    ipTLComputeBox(l);
    l->size = ipTLGetFontSize(l);
    if (l == lastLine) break;
  }
  IPObj v;
  int32_t edits = ipTLGetParaReal(lastLine, "EditCount") > 0 ? static_cast<int32_t>(ipTLGetParaReal(lastLine, "EditCount")) : 0;
  (void)ipTLSetParaAttr(lastLine, "EditCount", ipObjSetInt(edits + 1, &v));
  kvoClearError();
  js->first = lastLine;
  freeState(js);
  return 0;
}

int ipTLJustifyPara(tline** line, float x, void* user, int letter) {
  if (letter != 'A' && letter != 'F' && letter != 'f') letter = 'F';
  return runEntry(line, x, user, letter);
}
int ipTLJustifyStart(tline** line, float x, void* user) { return runEntry(line, x, user, 'L'); }
int ipTLJustifyEnd(tline** line, float x, void* user) { return runEntry(line, x, user, 'R'); }
int ipTLJustifyCentre(tline** line, float x, void* user) { return runEntry(line, x, user, 'C'); }
