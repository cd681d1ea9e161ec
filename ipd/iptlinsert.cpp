// Character insertion into text lines: style chars, chars made as copies of them, placing and
// re-placing chars along their text matrices, markers, hyphens and spaces at line ends, new
// lines, and the font codes and sizes of new chars.
#include "ipd/iptlinsert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipfontencoding.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipform.h"
#include "ipd/ipglyph.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/ipsettings.h"
#include "ipd/iptext.h"
#include "ipd/iptextops.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlreplace.h"
#include "ipd/iptline.h"
#include "ipd/iptlundo.h"
#include "ipd/ipvisual.h"

namespace {

// Bound on every walk along prev/next links: a chain whose links ran in a circle ends the walk
// after about four million lines (2 to the 22nd) instead of hanging the program.
constexpr int32_t kMaxChainSteps = 1 << 22;
constexpr uint32_t kLeftToRightMark = 0x200E;
// A superscript's fontSize is this part of its nominal size: nominal 12 is drawn at 7.5, and 7.5 /
// 0.625 gives 12 back.
constexpr float kSuperScriptRatio = 0.625f;



// -1 stands for "not a marker", so callers can compare the result with marker codes without asking
// first whether the char is one.
int32_t markerOf(const IPVis* v) { return ipTLCharIsMarker(v) ? ipTLCharCode(v) : -1; }

// A null line, an empty line and a line ending in an ordinary char all give -1, so every line-end
// test built on this answers false for them.
int32_t lastMarker(const tline* line) {
  return line && line->count > 0 ? markerOf(line->chars[line->count - 1]) : -1;
}

// Wider than ipTLEndsWithBreak: the style mark 1 counts too, because it also has to stay the last
// char when something is added at the line's end.
bool breakLike(int32_t m) { return m == IP_TL_MARK_PARA || m == IP_TL_MARK_LINE || m == IP_TL_MARK_STYLE; }

// Made on first need and kept in the document, so all markers of a document share one font. While
// the document has none, each call tries again.
IPFont* ownFont(IPDoc* doc) {
  if (!doc) return nullptr;
  if (!doc->markerFont) doc->markerFont = ipFontCreateUnicodeFont(doc);
  return doc->markerFont;
}

bool superScript(const IPVis* v) { return ipTLCharSuperScript(v) != 0; }

float round2(float v) { return std::floor(v * 100.0f + 0.5f) / 100.0f; }

// The first code's Unicode value of the char.
uint32_t unicodeOf(const IPVis* v) {
  if (!v || v->type != IP_VIS_TEXT) return 0;
  if (v->u.text.codes && v->u.text.codes->count > 0) return ipTextGetFirstChar(v);
  // A char without stored codes is judged by its glyph array; with neither the answer is 0.
  return v->glyphs && v->glyphCount > 0 ? v->glyphs[0].unicode : 0;
}

bool fontShows(IPFont* font, uint32_t u) {
  if (!font) return false;
  // A font of the Unicode kind is taken to show every value, with no lookup.
  if (font->kind & IP_FONT_UNICODE) return true;
  int rc = ipFontCheckChar(font, u, nullptr, nullptr, 0);
  // A miss is an answer here and not a failure. The recorded error has to go, or a caller that
  // later returns kvoErrorCode() would report it.
  if (rc) kvoClearError();
  return rc == 0;
}

// Links the char into the display list next to the line's chars (see ipTLPlaceChar).
void linkChar(tline* line, int32_t index, IPVis* ch) {
  IPPage* page = line->page;
  // By now the char already stands in line->chars at index, so its neighbours are index - 1 and
  // index + 1. The left one is preferred.
  if (index > 0) {
    ipVisInsertAfter(page, line->chars[index - 1], ch);
    return;
  }
  if (index + 1 < line->count) {
    ipVisInsertBefore(page, nullptr, ch, line->chars[index + 1]);
    return;
  }
  // The char is alone on its line: the nearest later line with chars on the same page gives the
  // place, then the nearest earlier one. Lines of other pages are passed over, since their chars
  // belong to another display list.
  int32_t steps = 0;
  for (tline* n = line->next; n && ++steps < kMaxChainSteps; n = n->next)
    if (n->page == page && n->count > 0) {
      ipVisInsertBefore(page, nullptr, ch, n->chars[0]);
      return;
    }
  steps = 0;
  for (tline* p = line->prev; p && ++steps < kMaxChainSteps; p = p->prev)
    if (p->page == page && p->count > 0) {
      ipVisInsertAfter(page, p->chars[p->count - 1], ch);
      return;
    }
  if (line->gal) {
    IPVis* group = &line->gal->group;
    ipGroupAppendChild(group, ch);
    // page->last has to name the page's last object. If it is the group or lies anywhere inside
    // it, which the climb through the parents finds out, the child just appended to the group's
    // end takes over that role.
    bool lastInGroup = false;
    for (const IPVis* v = page->last; v && !lastInGroup; v = v->parent) lastInGroup = v == group;
    if (lastInGroup) page->last = ch;
  }
}

// The pen after the char: its matrix advanced past its glyphs.
IPMatrix penAfter(IPVis* ch) {
  // ipTextPositionChars advances the matrix it is handed, so it works on a copy and the char's own
  // matrix stays at the char's start.
  IPMatrix m = ch->u.text.matrix;
  ipTextPositionChars(ch, &m);
  return m;
}

// Only the translation comes from the pen. The scale and turn in a to d stay the char's own, so
// chars of different sizes can follow one another on a line.
void placeAt(IPVis* ch, const IPMatrix& pen) {
  IPMatrix m = ch->u.text.matrix;
  m.e = pen.e;
  m.f = pen.f;
  ch->u.text.matrix = m;
  // A second copy, because positioning moves the matrix past the glyphs while t.matrix must keep
  // the start point.
  IPMatrix p = m;
  ipTextPositionChars(ch, &p);
}

}  // namespace

// ---- line ends ----

bool ipTLEndsWithBreak(const tline* line) {
  int32_t m = lastMarker(line);
  return m == IP_TL_MARK_PARA || m == IP_TL_MARK_LINE;
}
bool ipTLEndsWithLineBreak(const tline* line) { return lastMarker(line) == IP_TL_MARK_LINE; }
bool ipTLEndsWithParaMark(const tline* line) { return lastMarker(line) == IP_TL_MARK_PARA; }
// A line break 13 does not count: of the end marks only 10 and 1 carry a paragraph style.
bool ipTLEndsWithStyleMarker(const tline* line) {
  int32_t m = lastMarker(line);
  return m == IP_TL_MARK_PARA || m == IP_TL_MARK_STYLE;
}

// ---- sizes ----

float ipTextNominalSizeOf(const IPVis* ch, float size) {
  if (!ch || ch->type != IP_VIS_TEXT) return 0;
  return superScript(ch) ? size / kSuperScriptRatio : ch->u.text.fontSize;
}

// For a superscript with fontSize 7.5 this gives 12; any other text char answers its fontSize.
// Null and non-text objects give 0.
float ipTextGetNominalSize(const IPVis* ch) { return ch ? ipTextNominalSizeOf(ch, ch->u.text.fontSize) : 0; }

// The size asked for is the nominal one. Everything measured in text size is scaled by r = new /
// old nominal size. A superscript drawn at 7.5 (nominal 12) set to 24 has r = 2: fontSize becomes
// 0.625 * 24 = 15, and its spacings and matrix double.
void ipTextSetSize(IPVis* ch, float size) {
  if (!ch || ch->type != IP_VIS_TEXT) return;
  IPText& t = ch->u.text;
  // Has to be read before fontSize changes, as r is worked out from it. With a nominal size of 0
  // there is no ratio, and the size itself serves as the factor.
  float nominal = ipTextGetNominalSize(ch);
  float r = nominal != 0 ? size / nominal : size;
  t.charSpacing *= r;
  t.wordSpacing *= r;
  t.setCharSpacing *= r;
  t.setWordSpacing *= r;
  t.fontSize = round2(superScript(ch) ? kSuperScriptRatio * size : size);
  ch->fontSize = t.fontSize;
  t.setSize = round2(t.setSize * r);
  IPMatrix scale{};
  ipMatrixSetIdentity(&scale);
  scale.a = scale.d = r;
  IPMatrix m{};
  ipMatrixConcat(&m, &scale, &t.matrix);
  // The old translation is put back, so the char grows or shrinks about its start point and does
  // not wander on the page.
  m.e = t.matrix.e;
  m.f = t.matrix.f;
  t.matrix = m;
}

// baseSize receives the nominal size, not the reduced one of a superscript. A size of 0 or less
// leaves the char untouched.
void ipTextSetSizeAndOrig(IPVis* ch, float size) {
  if (!ch || size <= 0) return;
  ipTextSetSize(ch, size);
  ch->u.text.baseSize = size;
}

// ---- font codes ----

int32_t ipFontCodeForUnicode(IPFont* font, uint32_t unicode) {
  // Tries the font's own mapping first and glyph names second. The result is the code to store in
  // a char, or -1 with an error recorded, which callers that have a substitute must clear.
  if (!font) {
    IP_ERR(KVO_ERR_NOT_AVAILABLE, "No such character in font");
    return -1;
  }
  int32_t code = ipFontMapCharToGlyph(font, unicode, 0);
  if (code >= 0) return code;
  kvoClearError();
  // A font without a space still gets an answer: the private space mark, which needs no glyph.
  if (unicode == 32) return static_cast<int32_t>(IP_TL_SPACE_MARK);
  // The standard table: the glyph name of the value, then the font's code of that name.
  for (int c = 1; c < 256; c++) {
    // The way round by names: for U+0041 the standard table gives the name "A", and the font's
    // codes 0 to 255 are searched for a glyph of that name, which may sit at another code than 65.
    // Only the first standard name with the value is tried.
    const char* name = ipEncodingGlyphName(c, 0);
    if (!name || ipGlyphNameToUnicode(name) != unicode) continue;
    for (int k = 0; k < 256; k++) {
      const char* have = ipFontGetCodeGlyphName(font, static_cast<uint32_t>(k));
      if (have && std::strcmp(have, name) == 0) return k;
    }
    break;
  }
  IP_ERR(KVO_ERR_NOT_AVAILABLE, "No such character in font");
  return -1;
}

// ---- style chars and fonts ----

IPVis* ipTLFindStyleChar(tline* line) {
  // Looks for the nearest ordinary char on the earlier lines. The line's own first char is only
  // the last resort and may be a marker; null means that neither exists.
  if (!line) return nullptr;
  int32_t steps = 0;
  for (tline* p = line->prev; p && ++steps < kMaxChainSteps; p = p->prev)
    for (int32_t k = p->count - 1; k >= 0; k--)
      if (!ipTLCharIsMarker(p->chars[k])) return p->chars[k];
  return line->count > 0 ? line->chars[0] : nullptr;
}

// Searches from the start of the chain, not from the line, so the first private space of the whole
// text flow is the one returned.
IPVis* ipTLFindSpaceMarkChar(tline* line) {
  int32_t steps = 0;
  for (tline* l = ipTLGetFirst(line); l && ++steps < kMaxChainSteps; l = l->next)
    for (int32_t k = 0; k < l->count; k++)
      if (ipTLCharIsMarker(l->chars[k]) && ipTLCharCode(l->chars[k]) == static_cast<int32_t>(IP_TL_SPACE_MARK))
        return l->chars[k];
  return nullptr;
}

// Looks for a different font with the same display name that already sets this value somewhere in
// the chain. A letter missing from one subset of a face can then be typed in another subset that
// is known to have it.
IPFont* ipTLFindFontUse(tline* line, IPFont* font, uint32_t unicode) {
  if (!line || !font) return nullptr;
  // The display names of the fonts' own names: another subset of the same face (made from
  // no name, every font's was empty, and a word typed into a line took each letter from
  // whichever face of the chain showed it).
  char want[128] = {}, have[128] = {};
  ipFontGetDisplayName(font, want, sizeof want);
  // Without a name nothing can be matched: two nameless fonts would compare equal although they
  // are unrelated.
  if (!want[0]) return nullptr;
  auto check = [&](tline* l) -> IPFont* {
    for (int32_t k = 0; k < l->count; k++) {
      IPVis* c = l->chars[k];
      IPFont* f = c->u.text.font;
      // Markers are set in the program's own font and say nothing about the face, and the font
      // asked about is what the caller has already.
      if (!f || f == font || ipTLCharIsMarker(c) || unicodeOf(c) != unicode) continue;
      ipFontGetDisplayName(f, have, sizeof have);
      if (std::strcmp(want, have) == 0) return f;
    }
    return nullptr;
  };
  int32_t steps = 0;
  // Earlier lines come first, nearest first. The second walk starts at the line itself and goes on
  // to the chain's end.
  for (tline* l = line->prev; l && ++steps < kMaxChainSteps; l = l->prev)
    if (IPFont* f = check(l)) return f;
  steps = 0;
  for (tline* l = line; l && ++steps < kMaxChainSteps; l = l->next)
    if (IPFont* f = check(l)) return f;
  return nullptr;
}

IPFont* ipTLFindAlternateFont(tline* line, IPFont* font, uint32_t unicode) {
  // A font whose dictionary holds "OffDisc" is never exchanged for another subset.
  if (!font || !font->fontDict || ipdm::probeQuiet(font->fontDict, "OffDisc")) return nullptr;
  return ipTLFindFontUse(line, font, unicode);
}

// ---- making and placing chars ----

IPVis* ipTLCloneChar(tline* line, IPVis* styleChar, int32_t unicode, IPFont* font, const IPColour* fill,
                     const IPColour* stroke, int32_t stored, int raw) {
  // The new char starts as a flat copy of the style char in the page's object arena; then whatever
  // belongs to the model alone is cut or duplicated, and the code, font and colours are set. The
  // result is in no line and no display list until ipTLPlaceChar puts it there.
  if (!line || !line->page || !styleChar) return nullptr;
  IPPage* page = line->page;
  IPDoc* doc = page->doc;
  IPVis* c = static_cast<IPVis*>(kvoChainMemdup(page->objectArena, styleChar, sizeof(IPVis)));
  if (!c) {
    IP_ERR(KVO_ERR_MEMORY, "ipTLCloneChar");
    return nullptr;
  }
  int after = 0;
  // With -1 the new char stands in for the model itself, so a caret attached to the model moves
  // over to it, on the same side.
  if (unicode == -1 && ipDocGetCaretChar(doc, &after) == styleChar) ipDocSetCaretChar(c, doc, after);
  // The flat copy brought the model's links, line and glyph array along. Left in place, they would
  // make the new char pass for a member of the list and let two chars share one glyph array.
  c->next = c->prev = c->parent = nullptr;
  c->line = nullptr;
  c->glyphs = nullptr;
  c->glyphCount = 0;
  IPText& t = c->u.text;
  t.continuation = nullptr;
  t.actualText = nullptr;  // the new char's own code is its text
  t.font = font ? font : t.font;
  t.tabAdvance = 0;
  // Properties of a tab or of a list label describe that char only and are not handed on. Other
  // chars get a duplicate, so a later change to one char's properties does not reach the other.
  bool tabOrLabel = ipTextIsTab(styleChar) || (t.flags & IP_TL_CHAR_LIST_LABEL);
  t.properties = !tabOrLabel && t.properties ? ipDictDup(t.properties) : nullptr;
  // The low four bits of textRender are the render mode; bit 0x10 stands apart and is carried
  // through. Hidden document text makes the copy invisible too. Otherwise an invisible model, such
  // as a paragraph mark, yields mode 0, so that text typed beside a mark can be seen.
  if (ipDocIsTextHidden(doc)) {
    c->textRender = static_cast<uint8_t>((c->textRender & 0x10) | IP_TEXT_RENDER_INVISIBLE);
  } else if ((c->textRender & 0x0F) == IP_TEXT_RENDER_INVISIBLE) {
    c->textRender = static_cast<uint8_t>(c->textRender & 0x10);
  }
  c->skipRender = 0;
  uint32_t u = unicode < 0 ? static_cast<uint32_t>(ipTLCharCode(styleChar)) : static_cast<uint32_t>(unicode);
  // Codes below 32 are markers only when not raw: a raw code is a font's own code, and there a
  // value below 32 can be a real glyph.
  bool marker = u == IP_TL_SPACE_MARK || u == kLeftToRightMark || (u < 32 && !raw);
  if (marker) {
    t.font = ownFont(doc);
    c->ownFont = 1;
    // Marks 10 and 1 carry the paragraph style, so they get a duplicate of it and ownStyle says
    // that the dictionary is theirs. The other markers carry none.
    if (u == IP_TL_MARK_PARA || u == IP_TL_MARK_STYLE) {
      IPDict* style = ipTLGetParaStyle(line, nullptr);
      IPDict* copy = style ? ipDictDup(style) : nullptr;
      c->attributes.type = copy ? IP_DICT : IP_NULL;
      c->attributes.u.dict = copy;
      t.ownStyle = copy ? 1 : 0;
    } else {
      t.ownStyle = 0;
      c->attributes.type = IP_NULL;
    }
    // The private space stands among the visible text and keeps the model's colour and render
    // mode; the remaining markers take the invisibles colour and are not drawn.
    if (u != IP_TL_SPACE_MARK) {
      if (const IPColour* inv = ipGetInvisiblesColour()) c->fill = *inv;
      c->textRender = static_cast<uint8_t>((c->textRender & 0x10) | IP_TEXT_RENDER_INVISIBLE);
    }
    t.rise = 0;
  } else {
    c->ownFont = 0;
    // An ordinary char modelled on one with its own style gets its own dictionary, so that editing
    // it leaves the model's style alone.
    if (t.ownStyle && c->attributes.type == IP_DICT) {
      IPDict* copy = ipDictDup(c->attributes.u.dict);
      if (copy) c->attributes.u.dict = copy;
    }
    // Markers other than the private space may hold the invisibles colour, which must not pass to
    // real text, so the fill starts again as a one-component colour.
    if (ipTLCharIsMarker(styleChar) && markerOf(styleChar) != static_cast<int32_t>(IP_TL_SPACE_MARK)) {
      c->fill = IPColour{};
      c->fill.count = 1;
    }
    bool hasFill = fill && fill->kind != 0;
    bool hasStroke = stroke && stroke->kind != 0;
    // The colours given decide the mode: fill and stroke give 2, fill alone 0, stroke alone 1. A
    // colour of kind 0 counts as not given, and with neither the mode found above stands.
    int mode = c->textRender & 0x0F;
    if (hasFill) c->fill = *fill;
    if (hasStroke) c->stroke = *stroke;
    if (hasFill && hasStroke) mode = 2;
    else if (hasFill) mode = 0;
    else if (hasStroke) mode = 1;
    c->textRender = static_cast<uint8_t>((ipGetShowInvisibles() ? 0x10 : 0) | mode);
  }
  // The flat copy still points to the model's code string; writing into that would change the
  // model. The new string comes from the same arena as the char, so both live equally long.
  t.codes = codeStringCreate(1, page->objectArena);
  if (!t.codes) return nullptr;
  KVOPoint start{t.matrix.e, t.matrix.f};
  // Holds the Unicode value and the font's code side by side: "A" in a font that keeps it at 3 is
  // stored as 65 and 3. Start and end point are equal until the char is positioned.
  t.codes->chars[0] = CodeChar{static_cast<uint16_t>(u), static_cast<uint16_t>(stored), start.x, start.y,
                               start.x, start.y, 0};
  t.codes->count = 1;
  // Text modelled on a soft hyphen must not become one: the attributes go back to the dictionary
  // under "Parent", or to none. That dictionary is shared, hence ownStyle 0.
  if (ipTextIsSoftHyphen(c) && c->attributes.type == IP_DICT) {
    IPDict* parent = ipdm::probeQuietDict(c->attributes.u.dict, "Parent");
    c->attributes.type = parent ? IP_DICT : IP_NULL;
    c->attributes.u.dict = parent;
    t.ownStyle = 0;
  }
  if (raw)
    t.flags = static_cast<uint16_t>(t.flags | IP_TEXT_RAW_CODES);
  else
    t.flags = static_cast<uint16_t>(t.flags & ~IP_TEXT_RAW_CODES);
  // Text typed next to a generated bullet or number is ordinary text and must not be taken for
  // part of the label.
  t.flags = static_cast<uint16_t>(t.flags & ~IP_TL_CHAR_LIST_LABEL);
  return c;
}

IPVis* ipTLMakeChar(tline* line, IPVis* styleChar, int32_t unicode, IPFont* font, const IPColour* fill,
                    const IPColour* stroke) {
  // Works out the code to store and the raw flag, then leaves the building to ipTLCloneChar. -1
  // copies the model's own code, markers store their value, a real font gives its own code, and a
  // value that a font lacks is stored as it is and flagged raw.
  if (!line || !styleChar) return nullptr;
  int32_t stored = 0;
  int raw = 0;
  int32_t u = unicode;
  if (unicode == static_cast<int32_t>(IP_TL_SPACE_MARK)) {
    stored = unicode;
  } else if (unicode == -1) {
    stored = ipTLCharCode(styleChar);
    // A tab becomes plain code 9 whatever code the model holds for it.
    if (ipTextIsTab(styleChar)) stored = u = 9;
  } else if (unicode < 32) {
    stored = unicode;
  } else if (ipGetKeepMissingGlyphs()) {
    // While missing glyphs are to be kept, no font is asked: the Unicode value itself is stored as
    // a raw code.
    stored = unicode;
    raw = 1;
  } else if (font && !(font->kind & IP_FONT_UNICODE)) {
    stored = ipFontCodeForUnicode(font, static_cast<uint32_t>(unicode));
    if (stored < 0) {
      kvoClearError();
      stored = unicode;
      raw = 1;
    }
  } else {
    // Without a real font: the paragraph style's font, or the code itself.
    const IPObj* f = ipTLGetParaAttr(line, "Font");
    // The "Font" attribute is usable only when the object is of operator type; its pointer is then
    // the font itself.
    IPFont* styleFont = f && f->type == IP_OPERATOR ? static_cast<IPFont*>(f->u.ptr) : nullptr;
    stored = unicode;
    if (styleFont && !(styleFont->kind & IP_FONT_UNICODE)) {
      font = styleFont;
      int32_t code = ipFontCodeForUnicode(styleFont, static_cast<uint32_t>(unicode));
      if (code >= 0) stored = code;
      kvoClearError();
    }
  }
  return ipTLCloneChar(line, styleChar, u, font, fill, stroke, stored, raw);
}

void ipTLRepositionRange(tline* line, int32_t from, int32_t to) {
  if (!line || line->count <= 0) return;
  if (from < 0) from = 0;
  if (to > line->count) to = line->count;
  // The pen starts behind the char before the range, or at the first char's own start when the
  // range begins the line. From there each char is set against the end of the one before it; a
  // range starting at count moves nothing.
  IPMatrix pen = from > 0 ? penAfter(line->chars[from - 1]) : line->chars[from]->u.text.matrix;
  for (int32_t k = from; k < to; k++) {
    placeAt(line->chars[k], pen);
    pen = penAfter(line->chars[k]);
  }
}

void ipTLRepositionChars(tline* line, int32_t from) { ipTLRepositionRange(line, from, line ? line->count : 0); }

void ipTLRepositionLine(tline* line) {
  if (!line || line->count <= 0) return;
  IPMatrix pen = line->chars[0]->u.text.matrix;
  for (int32_t k = 0; k < line->count; k++) {
    IPText& t = line->chars[k]->u.text;
    float rise = t.rise;
    // Rise is taken out while the char is placed and the pen advanced, and put back afterwards, so
    // that it has no part in the positions along the line.
    t.rise = 0;
    placeAt(line->chars[k], pen);
    pen = penAfter(line->chars[k]);
    t.rise = rise;
  }
  ipTLComputeBox(line);
}

namespace {
// The open insertion runs of this thread and the lines whose box they put off.
struct InsertRunState {
  // Runs may nest; only the end of the outermost one computes the boxes.
  int depth = 0;
  // Each line is entered once. The pointers are used when the run ends, so a line must not be
  // freed before then.
  std::vector<tline*> pending;
};
thread_local InsertRunState insertRun;

void computePendingBoxes() {
  std::vector<tline*> lines;
  // The list is emptied before the work starts, so a line put off meanwhile would land in a new
  // list and not disturb the one being walked.
  lines.swap(insertRun.pending);
  for (tline* l : lines) ipTLComputeBox(l);
}

// Puts off the line's box while a run is open; false: compute it now.
bool deferBox(tline* line, const IPVis* ch) {
  if (insertRun.depth <= 0) return false;
  if (std::find(insertRun.pending.begin(), insertRun.pending.end(), line) == insertRun.pending.end())
    insertRun.pending.push_back(line);
  // The area to repaint still covers the new char until the box is computed.
  KVORect damage{};
  kvoRectUnion(&damage, &line->damage, &ch->bbox);
  line->damage = damage;
  return true;
}
}  // namespace

IPTLInsertRun::IPTLInsertRun() { insertRun.depth++; }

// As a destructor this also runs on early returns, so an insertion that breaks off still leaves
// its lines with computed boxes.
IPTLInsertRun::~IPTLInsertRun() {
  if (--insertRun.depth == 0) computePendingBoxes();
}

// For code inside a run that needs true boxes: those outstanding are computed now, and with depth
// 0 later insertions compute theirs at once.
IPTLInsertRunPause::IPTLInsertRunPause() : depth_(insertRun.depth) {
  computePendingBoxes();
  insertRun.depth = 0;
}

// The depth is overwritten, not added to, so a run opened during the pause must have ended before
// the pause does.
IPTLInsertRunPause::~IPTLInsertRunPause() { insertRun.depth = depth_; }

// The one place where a char enters a line: array entry, position, display list, box and flags, in
// that order. The position comes from the left neighbour, and linking and the box need the array
// and the position to be in place. Returns 0 or the error code.
int ipTLPlaceChar(tline* line, int32_t index, IPVis* ch) {
  if (!line || !ch) return 0;
  if (index < 0) index = 0;
  if (index > line->count) index = line->count;
  if (!line->charsBuffer) {
    line->charsBuffer = kvoBufferCreateX();
    if (!line->charsBuffer) return KVO_ERR_MEMORY;
  }
  // Appending only makes room and may move the buffer's data, so line->chars is read afresh. With
  // count 3 and index 1, entries 1 and 2 then move to 2 and 3, and the char goes to 1.
  if (int rc = kvoBufferAppendPtr(line->charsBuffer, ch)) return rc;
  line->chars = reinterpret_cast<IPVis**>(line->charsBuffer->data);
  std::memmove(&line->chars[index + 1], &line->chars[index], static_cast<size_t>(line->count - index) * sizeof(IPVis*));
  line->chars[index] = ch;
  line->count++;
  ch->line = line;
  if (index > 0) {
    placeAt(ch, penAfter(line->chars[index - 1]));
  } else {
    IPMatrix own = ch->u.text.matrix;
    placeAt(ch, own);
  }
  kvoQuadBBox(&ch->bbox, &ch->quad);
  // With line undo off, the chars behind are pushed along at once. With it on they keep their
  // places here, and the changed flag below asks for the layout.
  if (!ipDocTLUndoOn(line->page ? line->page->doc : nullptr)) ipTLRepositionChars(line, index);
  // A char that is already in the page's display list keeps its place there; linking it again
  // would put it in twice.
  if (!ipVisIsLinked(line->page, ch)) linkChar(line, index, ch);
  if (!deferBox(line, ch)) ipTLComputeBox(line);
  line->dirty = line->changed = 1;
  ipFormMarkModified(ch);
  return 0;
}

// ---- insertion ----

int ipTLInsertChar(tline* line, int32_t index, uint32_t code, IPFont* font, float size, const IPColour* fill,
                   const IPColour* stroke) {
  if (!line || !line->page || index < 0) return 0;
  if (index > line->count) index = line->count;
  IPDoc* doc = line->page->doc;
  IPVis* blank = nullptr;
  IPVis* styleChar = ipTLGetStyleChar(line, index, &blank);
  IPVis* neighbour = nullptr;
  // Without a model at the position the earlier lines are searched, and only then is a mark made
  // up.
  if (!styleChar) styleChar = ipTLFindStyleChar(line);
  if (!styleChar) {
    // An empty chain: a paragraph mark of the line's size stands as the model.
    styleChar = ipTLCreateParaMark(line->page, ipTLGetParaStyle(line, nullptr), line->size > 0 ? line->size : 12.0f,
                                   line->origin.x, line->origin.y);
    if (!styleChar) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  }
  if (!font) font = styleChar->u.text.font;
  // Smart quotes.
  if ((code == u'"' || code == u'\'') && ipGetSmartQuotes()) {
    // Quotes stay straight if any char of the chain is flagged right-to-left, since opening and
    // closing cannot be told from the char before in such text.
    bool bidi = false;
    int32_t steps = 0;
    for (tline* l = ipTLGetFirst(line); l && !bidi && ++steps < kMaxChainSteps; l = l->next)
      for (int32_t k = 0; k < l->count && !bidi; k++) bidi = (l->chars[k]->u.text.flags & IP_TEXT_RTL) != 0;
    if (!bidi) {
      // A context char set beforehand wins over the char really standing before the position. The
      // start of the text counts as a space: a double quote there becomes U+201C, after a letter
      // U+201D.
      uint32_t before = static_cast<uint32_t>(ipGetQuoteContextChar());
      if (!before) {
        tline* pl = line;
        int32_t pk = index;
        before = ipTLPrevPos(&pl, &pk) && pk < pl->count ? ipTLGetUnicode(pl, pk) : u' ';
      }
      bool opens = before < 0x10000 && iisspace(static_cast<ichar>(before));
      code = code == u'"' ? (opens ? 0x201C : 0x201D) : (opens ? 0x2018 : 0x2019);
    }
  }
  int keepMissing = ipGetKeepMissingGlyphs();
  int32_t unicode = static_cast<int32_t>(code);
  bool markerCode = code == IP_TL_MARK_STYLE || code == IP_TL_MARK_PARA || code == IP_TL_MARK_LINE ||
                    code == IP_TL_SPACE_MARK;
  // The marker codes are set in the program's own font and need no search for a glyph.
  if (!markerCode) {
    if (IPFont* alt = ipTLFindAlternateFont(line, font, code)) font = alt;
    else if (!font || (font->kind & IP_FONT_UNICODE)) {
      IPFont* at = ipTLGetFontAt(line, index, nullptr, nullptr);
      if (at) font = at;
    }
    int visible = 1;
    // rc says whether the font has the character at all, visible whether it would show. Fonts of
    // the Unicode kind are not checked.
    int rc = font && !(font->kind & IP_FONT_UNICODE) ? ipFontCheckChar(font, code, nullptr, &visible, 0) : 0;
    if (rc) kvoClearError();
    // A character the font's program shows but its encoding lacks gets a new code of the font.
    if (rc != 0 && code > 32 && font && !(font->kind & IP_FONT_UNICODE) && ipFontAddGlyphCode(code, font, 0) >= 0)
      rc = 0;
    // The substitutes in order: a private space already in the chain, a system font equal to this
    // one, a new private space, the letters of a ligature, and last the bare code kept as a
    // missing glyph.
    if (rc != 0 || !visible) {
      IPVis* spaceMark = code == 32 && rc == 0 ? ipTLFindSpaceMarkChar(line) : nullptr;
      IPFont* equivalent = spaceMark ? nullptr : ipFontLoadSystemEquivalent(doc, font, code);
      if (spaceMark) {
        // The space mark becomes the model, so the char that really stands at the position is
        // remembered; its decoration and properties are put on the new space further down.
        neighbour = styleChar;
        styleChar = spaceMark;
        font = spaceMark->u.text.font;
        unicode = -1;
      } else if (equivalent) {
        font = equivalent;
      } else if (code == 32) {
        unicode = static_cast<int32_t>(IP_TL_SPACE_MARK);
      } else if (const char* expansion = code < 0x10000 ? getLigatureExpansion(static_cast<ichar>(code)) : nullptr) {
        int32_t made = 0;
        for (size_t k = 0; expansion[k]; k++) {
          // The inner call adds to the inserted count, so it is set to 0 for each letter. U+FB01
          // is inserted as "f" and "i"; the total 2 is stored at the end, and callers use it to
          // move their index on.
          ipSetInsertedCount(0);
          if (int e = ipTLInsertChar(line, index + made, static_cast<unsigned char>(expansion[k]), font, size, fill,
                                     stroke))
            return e;
          made += ipGetInsertedCount();
        }
        ipSetInsertedCount(made);
        return 0;
      } else {
        // Turning the setting on makes ipTLMakeChar store the code raw. The old value is put back
        // right after the char is made.
        ipSetGlyphsMissing(1);
        (void)ipSetKeepMissingGlyphs(1);
      }
    }
  }
  IPVis* ch = ipTLMakeChar(line, styleChar, unicode, font, fill, stroke);
  (void)ipSetKeepMissingGlyphs(keepMissing);
  if (!ch) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  if (neighbour) {
    ch->u.text.decoration = neighbour->u.text.decoration;
    ch->u.text.properties = neighbour->u.text.properties ? ipDictDup(neighbour->u.text.properties) : nullptr;
  }
  uint32_t u = unicodeOf(ch);
  if (u == 32 || u == IP_TL_SPACE_MARK) styleChar->u.text.charSpacing = styleChar->u.text.wordSpacing = 0;
  // Baseline of the line; at index 0 the line's start.
  IPMatrix m = ch->u.text.matrix;
  // Only the first place on a line needs a start point, as later chars follow their left neighbour
  // in ipTLPlaceChar. An empty line gives its origin, or the left extent and the baseline where
  // the origin is 0; otherwise the present first char's start is taken.
  if (index == 0 && line->count == 0) {
    m.e = line->origin.x != 0 || line->origin.y != 0 ? line->origin.x : line->leftExtent;
    m.f = line->origin.y != 0 ? line->origin.y : line->baseline;
  } else if (index == 0 && line->count > 0) {
    m.e = line->chars[0]->u.text.matrix.e;
    m.f = line->chars[0]->u.text.matrix.f;
  }
  ch->u.text.matrix = m;
  // The line after a new paragraph mark now begins another paragraph and has to be laid out again.
  if (code == IP_TL_MARK_PARA) ipTLSetChanged(line->next);
  // A size of 0 means "as the model"; the small limit keeps rounding remains from counting as a
  // size.
  if (std::fabs(size) >= 0.0005f) ipTextSetSizeAndOrig(ch, size);
  if (int rc = ipTLPlaceChar(line, index, ch)) return rc;
  ipSetInsertedCount(ipGetInsertedCount() + 1);
  // Recorded only after the char has been placed, since the record names its line and index.
  if (ipDocTLUndoOn(doc)) (void)ipTLRecordCharPos(IP_TLREC_INSERT, line, index, ch);
  return 0;
}

// The direct way in: the code is stored as given, with no smart quotes, substitute fonts or
// ligature letters. It leaves the inserted count alone and makes no insert record.
int ipTLInsertCharInFont(tline* line, int32_t index, uint32_t code, IPFont* font, float size, bool fontCode) {
  if (!line || !line->page || index < 0) return 0;
  if (index > line->count) index = line->count;
  IPVis* styleChar = nullptr;
  if (index > 0) styleChar = line->chars[index - 1];
  if (!styleChar) styleChar = ipTLGetStyleChar(line, index, nullptr);
  if (!styleChar) styleChar = ipTLFindStyleChar(line);
  if (!styleChar) return KVO_ERR_NO_SUCH_OBJECT;
  // With fontCode and a font, a value below 32 is one of that font's codes and not a marker.
  bool marker = (code < 32 && !(fontCode && font)) || code == IP_TL_SPACE_MARK || code == kLeftToRightMark;
  IPVis* ch = ipTLCloneChar(line, styleChar, static_cast<int32_t>(code), marker ? nullptr : font, nullptr, nullptr,
                            static_cast<int32_t>(code), fontCode && !marker ? 1 : 0);
  if (!ch) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  if (code == 32 || code == IP_TL_SPACE_MARK) styleChar->u.text.charSpacing = styleChar->u.text.wordSpacing = 0;
  if (std::fabs(size) >= 0.0005f) ipTextSetSizeAndOrig(ch, size);
  return ipTLPlaceChar(line, index, ch);
}

// The records end with one whose code is 0. An insertion that fails ends the loop, and the count
// returned covers the chars placed until then; -1 is kept for a line without a page.
int32_t ipTLInsertChars(tline* line, int32_t index, const IPInsertCharInfo* infos) {
  if (!line || !line->page) return -1;
  ipSetGlyphsMissing(0);
  int32_t count = 0;
  IPTLInsertRun run;
  for (const IPInsertCharInfo* r = infos; r && r->code; r++) {
    // ipTLInsertChar adds to this count, so it must start from 0 for each record; the index then
    // moves on by the chars really made.
    ipSetInsertedCount(0);
    bool para = r->code == IP_TL_MARK_PARA;
    // A paragraph mark takes no font or colours from its record, because it is set in the
    // program's own font.
    const IPColour* stroke = !para && r->stroke.kind != 0 ? &r->stroke : nullptr;
    if (ipTLInsertChar(line, index, r->code, para ? nullptr : r->font, r->size, para ? nullptr : &r->fill, stroke))
      break;
    ipTLSaveCharUndo(line, index);
    if (!para && index < line->count && std::fabs(r->shift) > 0) line->chars[index]->u.text.rise = r->shift;
    int32_t made = ipGetInsertedCount();
    // The record's style (face, decorations, script; a paragraph mark's alignment) on the new
    // chars (several for a ligature typed as its letters).
    for (int32_t k = index; k < index + made && k < line->count; k++) ipTLApplyInsertStyle(line, line->chars[k], r);
    index += made;
    count += made;
  }
  ipPageSetModified(line->page);
  return count;
}

int32_t ipTLInsertStr(tline* line, int32_t index, const char16_t* text, IPFont* font, float size,
                      const IPColour* fill, const IPColour* stroke) {
  if (!line || !line->page) return -1;
  if (line->count > 0) ipFormMarkModified(line->chars[0]);
  // The previous value is restored after the loop, which is why a failure breaks out and does not
  // return at once.
  int32_t was = ipSetFormEditFlag(1);
  int32_t count = 0;
  int32_t result = 0;
  IPTLInsertRun run;
  IPSelect* select = line->page->doc ? line->page->doc->select : nullptr;
  for (size_t k = 0; text && text[k]; k++) {
    ipSetInsertedCount(0);
    if (ipTLInsertChar(line, index, text[k], font, size, fill, stroke)) {
      // The chars inserted before the failure stay in the line although the answer is -1.
      result = -1;
      break;
    }
    int32_t made = ipGetInsertedCount();
    // The selection's own undo recording is held off just while the char's change identifier is
    // saved.
    if (select) ipSelectUndoSuspend(select, 1);
    ipTLSaveCharUndo(line, index);
    if (select) ipSelectUndoSuspend(select, 0);
    for (int32_t m = 0; m < made && index + m < line->count; m++) {
      IPVis* c = line->chars[index + m];
      // Markers keep the colour they were made with; the colours asked for are meant for the text.
      if (ipTLCharIsMarker(c)) continue;
      if (fill && fill->kind != 0) c->fill = *fill;
      if (stroke && stroke->kind != 0) c->stroke = *stroke;
    }
    index += made;
    count += made;
  }
  (void)ipSetFormEditFlag(was);
  ipPageSetModified(line->page);
  return result < 0 ? -1 : count;
}

int ipTLInsertClip(tline* line, int32_t index, const IPTLClip* clip) {
  if (!line || !clip || index < 0) return 0;
  if (index > line->count) index = line->count;
  IPPage* page = line->page;
  int32_t start = index;
  int32_t prevMark = -1;
  for (int32_t k = 0; k < clip->count; k++) {
    IPVis* src = clip->chars ? clip->chars[k] : nullptr;
    if (!src) {
      // A null entry is a word gap: "a", null, "b" gives "a b". No space is made after a paragraph
      // or line end, nor for a gap that closes the clip.
      if (prevMark != IP_TL_MARK_PARA && prevMark != IP_TL_MARK_LINE && k + 1 < clip->count) {
        if (int rc = ipTLInsertChar(line, index, 32, nullptr, 0, nullptr, nullptr)) return rc;
        index++;
      }
      prevMark = -1;
      continue;
    }
    prevMark = markerOf(src);
    IPVis* ch = src;
    // The source char itself is moved in only if it is in this page's display list and no
    // duplicate was asked for. Otherwise a copy is made, with -1 keeping the source's code.
    if (clip->duplicate || !page || !ipVisIsLinked(page, src)) {
      ch = ipTLMakeChar(line, src, -1, nullptr, nullptr, nullptr);
      if (!ch) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    }
    // The char starts where the char before the insertion point (or the line) starts.
    IPMatrix at = index > 0 ? line->chars[index - 1]->u.text.matrix
                            : (line->count > 0 ? line->chars[0]->u.text.matrix : ch->u.text.matrix);
    if (index == 0 && line->count == 0) at.e = line->origin.x, at.f = line->origin.y;
    ch->u.text.matrix.e = at.e;
    ch->u.text.matrix.f = at.f;
    if (int rc = ipTLPlaceChar(line, index, ch)) return rc;
    index++;
  }
  // Done once all chars stand in the line, so each index is final when it is used.
  for (int32_t i = start; i < index; i++) ipTLSaveCharUndo(line, i);
  if (page) ipPageSetModified(page);
  return 0;
}

// An end mark already there is rewritten when a paragraph or style mark is asked for: a line
// ending in 13 and asked for 10 keeps its length. Any other code, hyphens and spaces included,
// becomes a new char.
int ipTLEndWithMarker(tline* line, int32_t code) {
  if (!line || !line->page) return 0;
  int32_t last = lastMarker(line);
  if (breakLike(last) && (code == IP_TL_MARK_PARA || code == IP_TL_MARK_STYLE)) {
    IPVis* m = line->chars[line->count - 1];
    if (m->u.text.codes && m->u.text.codes->count > 0)
      m->u.text.codes->chars[0].code = m->u.text.codes->chars[0].unicode = static_cast<uint16_t>(code);
    else if (m->glyphs && m->glyphCount > 0)
      m->glyphs[0].code = code, m->glyphs[0].unicode = static_cast<uint32_t>(code);
    // The mark may have shared its style dictionary with another char; as a paragraph mark it gets
    // its own copy.
    if (code == IP_TL_MARK_PARA && m->u.text.ownStyle && m->attributes.type == IP_DICT) {
      IPDict* copy = ipDictDup(m->attributes.u.dict);
      if (!copy) return KVO_ERR_MEMORY;
      m->attributes.u.dict = copy;
    }
    line->changed = line->dirty = 1;
    return 0;
  }
  // An end mark has to stay last: in "ab" plus mark (count 3) a hyphen goes in at index 2, giving
  // "ab-" plus mark.
  int32_t at = breakLike(last) ? line->count - 1 : line->count;
  return ipTLInsertChar(line, at, static_cast<uint32_t>(code), nullptr, 0, nullptr, nullptr);
}

int ipTLEndWithSpace(tline* line, IPVis* other) {
  if (!line) return 0;
  IPVis* styleChar = line->count > 0 ? line->chars[line->count - 1] : ipTLFindStyleChar(line);
  IPFont* f = styleChar ? styleChar->u.text.font : nullptr;
  // Lines set in a vertical font get no space at the end.
  if (f && f->vertical) return 0;
  if (f && !(f->kind & IP_FONT_UNICODE)) {
    (void)ipFontMapCharToGlyph(f, 32, 0);
    kvoClearError();
  }
  int32_t before = line->count;
  if (int rc = ipTLEndWithMarker(line, static_cast<int32_t>(IP_TL_SPACE_MARK))) return rc;
  // Looked at only if the line really grew; otherwise there is no new space whose properties could
  // be corrected.
  if (line->count > before) {
    // The new space stands before a trailing break marker, or at the end.
    int32_t at = breakLike(lastMarker(line)) && line->count >= 2 ? line->count - 2 : line->count - 1;
    IPVis* space = line->chars[at];
    // The space keeps the properties it inherited only if the other char points to the same
    // properties as the line's last char, or both have none; otherwise the space would carry one
    // side's properties across a boundary.
    bool keep = other && styleChar && other->u.text.properties == styleChar->u.text.properties;
    if (!keep) space->u.text.properties = nullptr;
  }
  return 0;
}

int ipTLAddHyphen(tline* line, int (*retry)(IPFont* font, int flag, void* user), void* user) {
  if (!line || !line->page) return 0;
  // Each round reads the font afresh, because the callback may have changed it. Eight rounds bound
  // a callback that goes on asking for another try.
  for (int tries = 0; tries < 8; tries++) {
    IPFont* font = ipTLGetFontAt(line, line->count, nullptr, nullptr);
    if (!font && line->count > 0) font = line->chars[line->count - 1]->u.text.font;
    // The plain hyphen is preferred, then U+00AD; both go in before a trailing break mark.
    if (fontShows(font, '-')) {
      if (int rc = ipTLEndWithMarker(line, '-')) return rc;
      ipTLComputeBox(line);
      return 0;
    }
    if (fontShows(font, 0xAD)) {
      if (int rc = ipTLEndWithMarker(line, 0xAD)) return rc;
      ipTLComputeBox(line);
      return 0;
    }
    if (retry && retry(font, 0, user)) continue;
    // The line's font has neither and the callback offers no further try: a system equivalent is
    // sought, here for U+00AD first.
    for (uint32_t h : {0xADu, static_cast<uint32_t>('-')}) {
      IPFont* eq = font ? ipFontLoadSystemEquivalent(line->page->doc, font, h) : nullptr;
      if (eq) {
        int32_t at = breakLike(lastMarker(line)) ? line->count - 1 : line->count;
        if (int rc = ipTLInsertChar(line, at, h, eq, 0, nullptr, nullptr)) return rc;
        ipTLComputeBox(line);
        return 0;
      }
    }
    break;
  }
  IP_ERR(KVO_ERR_NOT_EXIST, "No Hyphen character in font");
  return KVO_ERR_NOT_EXIST;
}

int ipTLInsertLineAfter(tline* line) {
  if (!line || !line->page) return 0;
  tline* n = ipTLCreate(line->page);
  // Nothing has been linked yet, so on failure the chain is as it was.
  if (!n) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  n->owner = line->owner;
  n->gal = line->gal;
  // The new line borrows the geometry of the one before it, so it has a usable place until layout
  // gives it its own.
  n->origin = line->origin;
  n->leftExtent = line->leftExtent;
  n->rightExtent = line->rightExtent;
  n->baseline = line->baseline;
  n->box = line->box;
  n->quad = line->quad;
  n->fullBox = line->fullBox;
  // The size comes from the paragraph's "FontSize", or 10 where that is 0, as an empty line has no
  // char to take it from.
  float size = ipTLGetParaReal(line, "FontSize");
  n->size = size != 0 ? size : 10.0f;
  // Has to be read before the first link call, which overwrites line->next.
  tline* after = line->next;
  ipTLLink(line, n);
  ipTLLink(n, after);
  if (!after) n->next = nullptr;
  n->changed = n->dirty = 1;
  return 0;
}

// The new line goes straight after the one given; that is the chain's end only if the line has no
// next.
int ipTLAppendLine(tline* line) { return ipTLInsertLineAfter(line); }

IPVis* ipTLCreateParaMark(IPPage* page, IPDict* style, float size, float x, float y) {
  // Builds a mark without a model char, for chains that have none. It belongs to no line yet;
  // ipTLInsertChar uses it as the style char.
  if (!page) return nullptr;
  IPVis* v = ipVisCreate(page, nullptr, IP_VIS_TEXT);
  if (!v) return nullptr;
  IPText& t = v->u.text;
  t.fontSize = t.setSize = t.baseSize = size;
  v->fontSize = size;
  t.horizScaling = 100.0f;
  IPMatrix scale{};
  ipMatrixSetIdentity(&scale);
  scale.a = scale.d = size;
  IPMatrix turn{};
  // The text matrix is the size followed by the page's quarter turn, so what is modelled on this
  // mark is turned with the page.
  ipMatrixSetQuarterTurn(&turn, page->rotation);
  ipMatrixConcat(&t.matrix, &scale, &turn);
  t.matrix.e = x;
  t.matrix.f = y;
  t.font = ownFont(page->doc);
  v->ownFont = 1;
  if (const IPColour* c = ipGetInvisiblesColour()) v->fill = v->stroke = *c;
  v->textRender = IP_TEXT_RENDER_INVISIBLE;
  if (style) {
    // The mark gets its own copy, so the style handed in stays independent of it.
    IPDict* copy = ipDictDup(style);
    if (!copy) return nullptr;
    v->attributes.type = IP_DICT;
    v->attributes.u.dict = copy;
    t.ownStyle = 1;
  }
  t.codes = codeStringCreate(1, page->objectArena);
  if (!t.codes) return nullptr;
  t.codes->chars[0] = CodeChar{IP_TL_MARK_PARA, IP_TL_MARK_PARA, x, y, x, y, 0};
  t.codes->count = 1;
  IPMatrix pen = t.matrix;
  ipTextPositionChars(v, &pen);
  return v;
}

int ipTLCanShowStr(tline* line, int32_t index, const char16_t* text, IPFont* font, uint32_t* failed) {
  // Goes through the same substitutes as ipTLInsertChar without changing the line. On 0, failed
  // holds the first value that cannot be shown, or 0 if no font was found at all.
  if (failed) *failed = 0;
  if (!font) font = ipTLGetFontAt(line, index, nullptr, nullptr);
  if (!font) return 0;
  IPDoc* doc = line && line->page ? line->page->doc : nullptr;
  for (size_t k = 0; text && text[k]; k++) {
    uint32_t c = text[k];
    // Controls, the space and the private space never fail, since insertion can set them without a
    // glyph of the font.
    if (c <= 32 || c == IP_TL_SPACE_MARK) continue;
    if (fontShows(font, c)) continue;
    if (doc && ipFontLoadSystemEquivalent(doc, font, c)) continue;
    const char* expansion = getLigatureExpansion(static_cast<ichar>(c));
    bool all = expansion && *expansion;
    // A ligature passes only if the font shows every letter of its expansion; one missing letter
    // is enough to refuse it.
    for (size_t e = 0; all && expansion[e]; e++) all = fontShows(font, static_cast<unsigned char>(expansion[e]));
    if (all) continue;
    if (failed) *failed = c;
    return 0;
  }
  return 1;
}
