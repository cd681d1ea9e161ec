// Selection queries: geometry, text and the attributes shared by the selected chars.
#include "ipd/iptlselquery.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/ichar.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipglyph.h"
#include "ipd/ippage.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/iptextdecoration.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptlselect.h"
#include "ipd/ipvisual.h"

namespace {

// Accepts null, so isText(sel->first) in the queries below also covers a selection without a first
// char.
bool isText(const IPVis* v) { return v && v->type == IP_VIS_TEXT; }
bool marker(const IPVis* v) { return ipTLCharIsMarker(v); }
bool listLabel(const IPVis* v) { return ipTLCharIsListLabel(v); }
// A marker other than the private space (which counts as text where colours are concerned).
bool markerNotSpace(const IPVis* v) { return marker(v) && static_cast<uint32_t>(ipTLCharCode(v)) != IP_TL_SPACE_MARK; }

float sizeOf(const IPVis* v) { return ipTextGetFontSize(v); }
int32_t superScriptOf(const IPVis* v) { return ipTLCharSuperScript(v); }

// The size a char shows as: a super- or subscript its nominal size.
float shownSize(const IPVis* v) {
  if (superScriptOf(v) == 0) return sizeOf(v);
  // A nominalSize of 7.5 gives 7.5 / 0.625 = 12. A nominalSize of 0 counts as not set, and the
  // char's own font size is divided instead.
  float nominal = v->u.text.nominalSize != 0 ? v->u.text.nominalSize : sizeOf(v);
  return nominal / 0.625f;
}

// Spacing in thousandths of the font size: 0.6 at size 12 gives 50. A size of 0 gives 0 instead of
// a division by zero.
float perMille(float spacing, const IPVis* v) {
  float s = sizeOf(v);
  return s != 0 ? spacing * 1000.0f / s : 0;
}

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3, so equal spacings of
// opposite sign round to opposite values.
int32_t roundHalfAway(float v) { return static_cast<int32_t>(v < 0 ? std::ceil(v - 0.5f) : std::floor(v + 0.5f)); }

// Calls fn(ch, line, index) for every selected char; fn returning true stops the walk. True
// when it stopped.
template <typename Fn>
bool each(IPTLSelection* sel, Fn fn) {
  return ipTLSelectEach(sel, [&](IPVis* c, tline* l, int32_t i) { return fn(c, l, i) ? 1 : 0; }) != 0;
}

// Sets the error code with an empty message. It does not end the query: the caller still returns
// its own "no common value" result.
void mismatch(int code) { kvoSetError(__FILE__, __LINE__, code, "%s", ""); }

// Null as soon as a link from the selection over its line and page to the document is missing.
IPDoc* docOf(const IPTLSelection* sel) {
  return sel && sel->tline && sel->tline->page ? sel->tline->page->doc : nullptr;
}

// The quad of a char in page space.
KVOQuad pageQuad(const tline* line, const IPVis* c) {
  // Works on a copy, so the rotation into page space leaves the char's stored quad alone. Without
  // a quadSpace the quad is returned as stored.
  KVOQuad q = c->quad;
  if (line->page && line->page->quadSpace) kvoQuadRotate(line->page->quadSpace, &q);
  return q;
}

// The page a query names, fetched (and given back by the destructor) so that it is loaded.
struct PageUse {
  IPPage* page = nullptr;
  // A null document leaves page null, which the queries test before they walk. The destructor then
  // gives the page back on whichever return path is taken.
  PageUse(IPDoc* doc, int32_t n) { page = doc ? ipDocGetPage(doc, n) : nullptr; }
  ~PageUse() {
    if (page) ipPageRelease(page);
  }
};

// Copies the vector's bytes into a kvoMalloc block that the caller releases with free, so T must
// be trivially copyable. On empty input or failed allocation it returns null and leaves *count
// alone, which is why callers set the count to 0 first.
template <typename T>
T* toArray(const std::vector<T>& v, const char* tag, int32_t* count) {
  if (v.empty()) return nullptr;
  auto* out = static_cast<T*>(kvoMalloc(sizeof(T) * v.size(), tag));
  if (!out) return nullptr;
  memcpy(out, v.data(), sizeof(T) * v.size());
  if (count) *count = static_cast<int32_t>(v.size());
  return out;
}

}  // namespace

// ---- geometry ----

KVOQuad* ipTLSelectionGetQuads(IPTLSelection* sel, int32_t pageNumber, int32_t* count) {
  if (count) *count = 0;
  PageUse use(docOf(sel), pageNumber);
  if (!use.page) return nullptr;
  std::vector<KVOQuad> quads;
  // The line whose quad is being gathered in q. A char of another line closes it through flush, so
  // the result has one quad per run of chars on the same line.
  tline* open = nullptr;
  KVOQuad q{};
  auto flush = [&]() {
    // Hidden lines are dropped here, when the line is closed, so the union step needs no test of
    // its own.
    if (open && !ipTLIsAllHidden(open)) quads.push_back(q);
    open = nullptr;
  };
  each(sel, [&](IPVis* c, tline* l, int32_t) {
    // Returning false goes on with the walk: chars on other pages are passed over, and chars of
    // the wanted page may still follow.
    if (l->page != use.page) return false;
    if (open != l) {
      flush();
      open = l;
      q = pageQuad(l, c);
    } else {
      KVOQuad cq = pageQuad(l, c);
      kvoQuadUnion(&q, &q, &cq);
    }
    return false;
  });
  // The last line has no following line to close it, so without this call its quad would be lost.
  flush();
  return toArray(quads, "ipTLSelectionGetQuads", count);
}

// One quad per char instead of one per line. With no union to build, the page and hidden tests are
// made directly for each char. The caller frees the array.
KVOQuad* ipTLSelectionGetCharQuads(IPTLSelection* sel, int32_t pageNumber, int32_t* count) {
  if (count) *count = 0;
  PageUse use(docOf(sel), pageNumber);
  if (!use.page) return nullptr;
  std::vector<KVOQuad> quads;
  each(sel, [&](IPVis* c, tline* l, int32_t) {
    if (l->page == use.page && !ipTLIsAllHidden(l)) quads.push_back(pageQuad(l, c));
    return false;
  });
  return toArray(quads, "ipTLSelectionGetQuads", count);
}

// Unites the per-line boxes of the page into one rectangle. rect is written only when at least one
// box was found.
int ipTLSelectGetBBox(IPTLSelection* sel, KVORect* rect, int32_t pageNumber) {
  int32_t n = 0;
  KVORect* boxes = ipTLSelectionGetBBoxes(sel, pageNumber, &n);
  if (!boxes || n == 0) {
    free(boxes);
    return kvoErrorCode();
  }
  KVORect u{};
  for (int32_t i = 0; i < n; i++) kvoRectUnion(&u, &u, &boxes[i]);
  free(boxes);
  if (rect) *rect = u;
  return 0;
}

// ---- text ----

istr ipTLSelectGetStr(IPTLSelection* sel) {
  tline* s = nullptr;
  int32_t si = 0;
  ipTLSelectGetStart(sel, &s, &si);
  if (!s) return nullptr;
  std::u16string text;
  // Tells an empty selection from one without text: no selected char returns null, while a
  // selection of soft hyphens alone returns an empty string.
  bool found = false;
  each(sel, [&](IPVis* c, tline* l, int32_t i) {
    found = true;
    if (ipTextIsSoftHyphen(c)) return false;
    if (istr u = ipTLGetUnicharStr(l, i)) {
      text += u;
      // The string for the char is a separate allocation owned here, so it is freed as soon as it
      // has been appended.
      free(u);
    }
    return false;
  });
  if (!found) return nullptr;
  // One unit more than the text holds, for the terminator that c_str() supplies to the copy below.
  // The caller frees the result.
  auto* out = static_cast<char16_t*>(kvoMalloc(sizeof(char16_t) * (text.size() + 1), "ipTLSelectGetStr"));
  if (!out) return nullptr;
  memcpy(out, text.c_str(), sizeof(char16_t) * (text.size() + 1));
  return out;
}

// ---- fonts ----

namespace {

// The paragraph style's font of the selection's line (the marker font without a style).
IPFont* styleFont(const IPTLSelection* sel) {
  // Reads sel and sel->first without testing them; both callers have checked isText(sel->first)
  // before they get here.
  IPDict* style = sel->tline ? ipTLGetParaStyle(sel->tline, nullptr) : nullptr;
  if (IPFont* f = style ? ipStyleGetFont(style) : nullptr) return f;
  return ipTextGetFont(sel->first);
}

std::string displayName(const IPFont* font) {
  // A null font gives an empty name, so chars without a font compare as equal to one another.
  char buf[256] = "";
  if (font) ipFontGetDisplayName(font, buf, sizeof buf);
  return buf;
}

}  // namespace

// Font and size are judged separately: a selection in one size but two fonts returns null with a
// valid *size, and one font in two sizes returns the font with *size at -1.
IPFont* ipTLSelectGetCommonFont(IPTLSelection* sel, float* size) {
  if (size) *size = -1.0f;
  if (!sel || !isText(sel->first)) return nullptr;
  IPVis* first = sel->first;
  // A selection starting on a marker reports the font of the paragraph style, and the chars are
  // then not compared with it. Their sizes still are.
  IPFont* font = marker(first) ? styleFont(sel) : ipTextGetFont(first);
  float ref = shownSize(first);
  bool sameFont = true, sameSize = true;
  each(sel, [&](IPVis* c, tline*, int32_t) {
    if (listLabel(c)) return false;
    if (!marker(c) && sameFont && !marker(first) && ipTextGetFont(c) != font) sameFont = false;
    // Sizes up to 0.05 apart count as the same: 12 and 12.04 agree, 12 and 12.1 do not.
    if (!marker(c) && sameSize && std::fabs(shownSize(c) - ref) > 0.05f) sameSize = false;
    // The walk ends early only when both answers are already negative, because one of them may
    // still hold.
    return !sameFont && !sameSize;
  });
  if (!sameFont || !sameSize) mismatch(KVO_ERR_MISMATCH);
  if (size) *size = sameSize ? ref : -1.0f;
  return sameFont ? font : nullptr;
}

// Compares display names, not font objects, so two separate font objects showing the same name
// count as one font. The returned string is the caller's to free.
char* ipTLSelectGetCommonFontName(IPTLSelection* sel, int* fromStyle) {
  if (fromStyle) *fromStyle = 0;
  if (!sel || !isText(sel->first)) return nullptr;
  std::string ref = displayName(ipTextGetFont(sel->first));
  // A marker or the name "EditControl" cannot serve as the reference. In that case the first char
  // that is neither marker nor list label supplies it during the walk.
  bool started = ref != "EditControl" && !marker(sel->first);
  bool same = true;
  each(sel, [&](IPVis* c, tline*, int32_t) {
    if (marker(c) || listLabel(c)) return false;
    std::string name = displayName(ipTextGetFont(c));
    if (!started) {
      ref = name;
      started = true;
      return false;
    }
    if (name != ref) same = false;
    return !same;
  });
  if (!same) {
    mismatch(KVO_ERR_MISMATCH);
    return nullptr;
  }
  IPFont* font = ipTextGetFont(sel->first);
  // The walk skipped markers, so a leading marker has no compared font of its own. The style's
  // font is named instead, and *fromStyle tells the caller so.
  if (marker(sel->first)) {
    font = styleFont(sel);
    if (fromStyle) *fromStyle = 1;
  }
  char base[256] = "";
  if (font) ipFontGetName(font, base, sizeof base);
  // The result points into base, a local buffer, hence the copy below. A subset name such as
  // ABCDEF+Name is returned as Name.
  const char* name = ipFontSkipSubsetPrefix(base);
  size_t n = strlen(name);
  auto* out = static_cast<char*>(kvoMalloc(n + 1, "ipTLSelectGetCommonFontName"));
  if (out) memcpy(out, name, n + 1);
  return out;
}

char* ipTLSelectGetFontName(IPTLSelection* sel, int* fromStyle) { return ipTLSelectGetCommonFontName(sel, fromStyle); }

namespace {

// Style bits as the queries below read them: 1 is bold, 2 is italic. A char without a font gives
// 0.
int styleOf(const IPVis* c) {
  IPFont* f = ipTextGetFont(c);
  return f ? ipFontGetStyle(nullptr, f) : 0;
}

// The last selected char passing the filter.
template <typename Filter>
IPVis* lastChar(IPTLSelection* sel, Filter keep) {
  IPVis* last = nullptr;
  each(sel, [&](IPVis* c, tline*, int32_t) {
    if (keep(c)) last = c;
    return false;
  });
  return last;
}

}  // namespace

// -1 stands for "no char seen yet". Mixed styles, or a selection of markers and labels alone, give
// 0.
int ipTLSelectGetFontStyle(IPTLSelection* sel) {
  int style = -1;
  bool same = true;
  each(sel, [&](IPVis* c, tline*, int32_t) {
    if (marker(c) || listLabel(c)) return false;
    int s = styleOf(c);
    if (style < 0) style = s;
    else if (s != style) same = false;
    return !same;
  });
  if (!same || style < 0) return 0;
  // Simulated bold is a property of the char and not of its font's style, so the bold bit is added
  // from ipTLSelectIsBold, which goes by the last counted char.
  if (!(style & 1) && ipTLSelectIsBold(sel)) style |= 1;
  return style;
}

// Decided by the last char that is neither marker nor list label; the chars before it have no
// influence on the answer.
bool ipTLSelectIsBold(IPTLSelection* sel) {
  IPVis* c = lastChar(sel, [](const IPVis* v) { return !marker(v) && !listLabel(v); });
  if (!c) return false;
  return c->u.text.simulatedBold || (styleOf(c) & 1);
}

// Also decided by one char, but only markers are passed over: when the last remaining char is a
// list label the answer is false.
bool ipTLSelectIsItalic(IPTLSelection* sel) {
  IPVis* c = lastChar(sel, [](const IPVis* v) { return !marker(v); });
  if (!c || listLabel(c)) return false;
  return (styleOf(c) & 2) != 0;
}

namespace {

bool fontShows(IPFont* font, uint32_t u) {
  int visible = 0;
  bool ok = ipFontCheckChar(font, u, nullptr, &visible, 0) == 0;
  // A char the font lacks is an ordinary answer here, so the error state is cleared and does not
  // reach the caller.
  kvoClearError();
  return ok;
}

}  // namespace

bool ipTLSelectFontCanShow(IPTLSelection* sel, IPFont* font) {
  IPDoc* doc = docOf(sel);
  if (!font || !doc) return false;
  // The callback returns true for the first char that cannot be shown, which stops the walk, and
  // the negation turns that into false. Markers and spaces need no glyph.
  return !each(sel, [&](IPVis* c, tline* l, int32_t i) {
    if (marker(c)) return false;
    uint32_t u = ipTLGetUnicode(l, i);
    if (u == 32 || fontShows(font, u)) return false;
    // A char missing from the font still passes when a system equivalent can be loaded for it. A
    // failed attempt may leave an error, cleared on the next line.
    if (ipFontLoadSystemEquivalent(doc, font, u)) return false;
    kvoClearError();
    // The range test keeps the cast to ichar from cutting off the high bits of a code above
    // 0xFFFF. A ligature passes when the font shows every char of its expansion.
    if (u < 0x10000) {
      if (const char* exp = getLigatureExpansion(static_cast<ichar>(u))) {
        for (const char* p = exp; *p; p++)
          if (!fontShows(font, static_cast<unsigned char>(*p))) return true;
        return false;
      }
    }
    return true;
  });
}

int32_t ipTLSelectCountRawChars(IPTLSelection* sel) {
  int32_t n = 0;
  each(sel, [&](IPVis* c, tline*, int32_t) {
    if (ipTextUsesRawCodes(c)) n++;
    return false;
  });
  return n;
}

// ---- spacing and position ----

namespace {

// Compares the rounded per-mille values, not the raw spacing: 0.6 at size 12 and 0.5 at size 10
// are both 50 and count as common. *value is written only on success.
bool commonPerMille(IPTLSelection* sel, int32_t* value, bool word) {
  if (!sel || !isText(sel->first)) return false;
  auto of = [word](const IPVis* c) {
    return roundHalfAway(perMille(word ? c->u.text.wordSpacing : c->u.text.charSpacing, c));
  };
  int32_t ref = of(sel->first);
  bool differs = each(sel, [&](IPVis* c, tline*, int32_t) { return isText(c) && of(c) != ref; });
  if (differs) return false;
  if (value) *value = ref;
  return true;
}

}  // namespace

bool ipTLSelectGetCharSpace(IPTLSelection* sel, int32_t* value) { return commonPerMille(sel, value, false); }
bool ipTLSelectGetWordSpace(IPTLSelection* sel, int32_t* value) { return commonPerMille(sel, value, true); }

// Means over the text chars, in thousandths of each char's size. Without a text char it returns
// false and leaves the outputs alone.
bool ipTLSelectGetAvgSpacing(IPTLSelection* sel, float* charSpace, float* wordSpace, float* charDeviation,
                             float* wordDeviation) {
  double cs = 0, ws = 0;
  int32_t n = 0;
  each(sel, [&](IPVis* c, tline*, int32_t) {
    if (!isText(c)) return false;
    cs += perMille(c->u.text.charSpacing, c);
    ws += perMille(c->u.text.wordSpacing, c);
    n++;
    return false;
  });
  if (n == 0) return false;
  float cm = static_cast<float>(cs / n), wm = static_cast<float>(ws / n);
  if (charSpace) *charSpace = cm;
  if (wordSpace) *wordSpace = wm;
  // Mean absolute deviation, which needs the finished means and so a second walk; it is made only
  // when both outputs are wanted. Values 10 and 30 have mean 20 and deviation 10. The filter must
  // match the first walk's, since n is reused.
  if (charDeviation && wordDeviation) {
    double cd = 0, wd = 0;
    each(sel, [&](IPVis* c, tline*, int32_t) {
      if (!isText(c)) return false;
      cd += std::fabs(perMille(c->u.text.charSpacing, c) - cm);
      wd += std::fabs(perMille(c->u.text.wordSpacing, c) - wm);
      return false;
    });
    *charDeviation = static_cast<float>(cd / n);
    *wordDeviation = static_cast<float>(wd / n);
  }
  return true;
}

// The null deviation pointers spare the second walk.
bool ipTLSelectGetAvgCharSpace(IPTLSelection* sel, float* value) {
  return ipTLSelectGetAvgSpacing(sel, value, nullptr, nullptr, nullptr);
}

// *scale receives the first char's value before the comparison, so it is set even when the chars
// differ and the result is false.
bool ipTLSelectGetHorizScale(IPTLSelection* sel, float* scale) {
  if (!sel || !isText(sel->first)) return false;
  float ref = ipTextGetHorizontalScale(sel->first);
  if (scale) *scale = ref;
  return !each(sel, [&](IPVis* c, tline*, int32_t) {
    return isText(c) && std::fabs(ipTextGetHorizontalScale(c) - ref) >= 0.0005f;
  });
}

// Only the rise is compared; *superScript is taken from the first char. Both outputs are written
// only when the rises agree to within 0.0005.
bool ipTLSelectGetRise(IPTLSelection* sel, float* rise, int32_t* superScript) {
  if (!sel || !isText(sel->first)) return false;
  float ref = sel->first->u.text.rise;
  bool differs = each(sel, [&](IPVis* c, tline* l, int32_t i) {
    // List labels and line breaks may sit at another rise without making the selection mixed.
    if (listLabel(c) || ipTLIsBreakAt(l, i)) return false;
    return isText(c) && std::fabs(c->u.text.rise - ref) >= 0.0005f;
  });
  if (differs) {
    mismatch(KVO_ERR_CANCEL);
    return false;
  }
  if (rise) *rise = ref;
  if (superScript) *superScript = superScriptOf(sel->first);
  return true;
}

// kind indexes the two halves of a decoration, so it is checked before the walk uses it. The first
// char must have a decoration record, and each char that is neither marker nor label must have
// that half on.
bool ipTLSelectHasDecoration(IPTLSelection* sel, int kind) {
  if (!sel || !isText(sel->first) || !sel->first->u.text.decoration || kind < 0 || kind > 1) return false;
  return !each(sel, [&](IPVis* c, tline*, int32_t) {
    if (marker(c) || listLabel(c)) return false;
    auto* d = static_cast<const IPTextDecoration*>(c->u.text.decoration);
    return !d || !d->half[kind].on;
  });
}

// ---- colours ----

int ipTLSelectGetColours(IPTLSelection* sel, IPColour* fill, IPColour* stroke, int32_t* fillState,
                         int32_t* strokeState, int32_t* hasStroke) {
  if (!sel || !sel->first) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "No Text Selection");
    return KVO_ERR_TYPE_CHECK;
  }
  IPVis* first = sel->first;
  IPColour rf{}, rs{};
  // States for fill and stroke: -1 absent, -3 present in one colour, -2 mixed. hasStroke follows
  // with 0, 1 and -2.
  int32_t fs = -1, ss = -1, hs = 0;
  if (ipVisIsFilled(first) && !markerNotSpace(first)) {
    ipVisGetFillColour(first, &rf);
    fs = -3;
  }
  if (ipVisIsStroked(first) && !markerNotSpace(first)) {
    ipVisGetStrokeColour(first, &rs);
    ss = -3;
    hs = 1;
  }
  // Tells whether rf and rs hold a real colour yet, so that the first coloured char is not
  // compared with the blank initial value.
  bool refFill = fs == -3, refStroke = ss == -3;
  each(sel, [&](IPVis* c, tline*, int32_t) {
    if (marker(c)) return false;
    IPColour col{};
    ipVisGetStrokeColour(c, &col);
    int32_t present = ipVisIsStroked(c) ? -3 : -1;
    // Mixed is final: once the state is -2, no later char can change it back.
    if (present != ss && ss != -2) {
      ss = -2;
      hs = -2;
    }
    if (present == -3) {
      if (refStroke && ipColourCompare(&rs, &col) != 0) {
        ss = -2;
        hs = -2;
      }
      rs = col;
      refStroke = true;
    }
    ipVisGetFillColour(c, &col);
    present = ipVisIsFilled(c) ? -3 : -1;
    if (present != fs && fs != -2) fs = -2;
    if (present == -3) {
      if (refFill && ipColourCompare(&rf, &col) != 0) fs = -2;
      // The reference moves on to the latest filled char, so neighbours are compared. Fills red,
      // red, blue end in state -2 with blue in *fill.
      rf = col;
      refFill = true;
    }
    return false;
  });
  if (fill) *fill = rf;
  if (stroke) *stroke = rs;
  if (fillState) *fillState = fs;
  if (strokeState) *strokeState = ss;
  if (hasStroke) *hasStroke = hs;
  return 0;
}

// A mix of widths is not an error: *width becomes -1 and the result is still 0. Only a missing
// selection returns an error code.
int ipTLSelectGetStrokeWidth(IPTLSelection* sel, float* width) {
  if (!sel || !sel->first) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "No Text Selection");
    return KVO_ERR_TYPE_CHECK;
  }
  float ref = sel->first->lineWidth;
  bool differs = each(sel, [&](IPVis* c, tline*, int32_t) {
    return !marker(c) && std::fabs(c->lineWidth - ref) >= 0.0005f;
  });
  if (width) *width = differs ? -1.0f : ref;
  return 0;
}

// ---- paragraphs ----

namespace {

// Calls fn(style) for every paragraph-ending line of the selection widened to whole paragraphs
// that has a style; fn returning true stops.
template <typename Fn>
void eachParaStyle(IPTLSelection* sel, Fn fn) {
  // The enumerator takes a plain function and a void pointer, so the callable travels by address
  // in Ctx. It lives on this stack frame, which is enough because the enumeration ends before the
  // return.
  struct Ctx {
    Fn* fn;
  } ctx{&fn};
  ipTLSelectEnumParaStyles(
      sel, [](tline*, IPDict* style, void* u) { return (*static_cast<Ctx*>(u)->fn)(style) ? 1 : 0; }, &ctx);
}

// A style's Name, through its parents.
const IPObj* styleName(IPDict* style) {
  // The limit of 64 steps ends the search even when the parent links form a loop.
  for (int guard = 0; style && guard < 64; guard++, style = ipStyleGetParent(style))
    if (IPObj* n = ipDictGet(style, "Name", IP_NAME)) return n;
  return nullptr;
}

}  // namespace

// Styles count as common when their names are equal, even if they are different dictionaries; the
// first one met is returned, not a copy. A nameless style is returned for a single paragraph, but
// matches no second one.
IPDict* ipTLSelectGetCommonParaStyle(IPTLSelection* sel) {
  IPDict* first = nullptr;
  const IPObj* name = nullptr;
  bool same = true;
  eachParaStyle(sel, [&](IPDict* style) {
    const IPObj* n = styleName(style);
    if (!first) {
      first = style;
      name = n;
      return false;
    }
    if (!name || !n || !ipObjEqual(name, n)) same = false;
    return !same;
  });
  kvoClearError();
  return same ? first : nullptr;
}

IPObj* ipTLSelectGetParaAttr(IPTLSelection* sel, const char* key, const char* format) {
  if (!key) return nullptr;
  IPObj* value = nullptr;
  bool started = false, same = true;
  eachParaStyle(sel, [&](IPDict* style) {
    IPObj* v = ipStyleGet(style, key);
    if (!started) {
      started = true;
      value = v;
      // A first paragraph without the key settles the answer as null, so the walk stops. From the
      // second paragraph on, value is therefore known to be non-null.
      return !v;
    }
    // Two numbers are compared through the format when one is given, so they need only agree as
    // far as it distinguishes them. Other pairs need plain equality.
    bool equal = v && (format && ((v->type == IP_INT || v->type == IP_REAL) && (value->type == IP_INT ||
                                                                                   value->type == IP_REAL))
                           ? ipObjEqualFormatted(v, value, format) != 0
                           : ipObjEqual(v, value) != 0);
    if (!equal) same = false;
    return !same;
  });
  kvoClearError();
  return same ? value : nullptr;
}

// ---- galleys ----

galley** ipTLSelectGetGalleyIds(IPTLSelection* sel, int32_t* count) {
  if (count) *count = 0;
  std::vector<galley*> runs;
  each(sel, [&](IPVis*, tline* l, int32_t) {
    // Only neighbours are merged: lines in galleys 3, 3, 5, 3 give 3, 5, 3. A line without a
    // galley is skipped and does not split a run. The caller frees the array, not the galleys it
    // points to.
    if (l->gal && (runs.empty() || runs.back()->id != l->gal->id)) runs.push_back(l->gal);
    return false;
  });
  return toArray(runs, "ipTLSelectGetGalleyIds", count);
}

char* ipTLSelectGalleyIdText(IPTLSelection* sel) {
  int32_t n = 0;
  galley** ids = ipTLSelectGetGalleyIds(sel, &n);
  if (!ids) return nullptr;
  std::string text;
  char buf[16];
  for (int32_t i = 0; i < n; i++) {
    // The comma goes before every id but the first, giving "3,5,3". Sixteen bytes hold a comma, a
    // sign, ten digits and the terminator.
    snprintf(buf, sizeof buf, i ? ",%d" : "%d", ids[i]->id);
    text += buf;
  }
  free(ids);
  auto* out = static_cast<char*>(kvoMalloc(text.size() + 1, n == 1 ? "galleyIdGen 1" : "outputGalleyIds"));
  if (out) memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// Stops at the first line in such a galley. A true answer also leaves KVO_ERR_CANCEL set as the
// current error.
bool ipTLSelectInTextPlus(IPTLSelection* sel) {
  bool found = false;
  struct Ctx {
    bool* found;
  } ctx{&found};
  ipTLSelectEnumLines(
      sel,
      [](tline* l, void* u) {
        if (!l->gal || !ipTLGalleyIsTextPlus(l->gal)) return 0;
        *static_cast<Ctx*>(u)->found = true;
        mismatch(KVO_ERR_CANCEL);
        return 1;
      },
      &ctx);
  return found;
}

// Looks only at the galley of the selection's own tline; other selected lines are not consulted.
// Null when that line has no galley.
IPDict* ipTLSelectGetOCOwner(const IPTLSelection* sel) {
  if (!sel || !sel->tline || !sel->tline->gal) return nullptr;
  return ipVisGetOCOwner(&sel->tline->gal->group);
}
