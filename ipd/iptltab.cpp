// Tab stops of paragraph styles, tab markers and leader objects of lines, trailing leaders and
// the detection of tabs in text read from a page.
#include "ipd/iptltab.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoQuad.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipmatrix.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/iptextops.h"
#include "ipd/iptlattr.h"
#include "ipd/iptldelete.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlspacing.h"
#include "ipd/iptlundo.h"
#include "ipd/ipvisual.h"

namespace {

// Keeps tab stops as small dictionaries in the "Tabs" array of a paragraph style and turns them
// into what stands on the line. A style without such an array falls back to the document's default
// stops when the next stop is looked up. Detection reads dot runs and aligned gaps from the glyph
// positions, writes stops to the styles and leaves tab markers in the lines; applying leaders
// later widens a marker into one char holding many leader glyphs. Trailers are separate chars hung
// on the line, outside its char array. Positions are measured from the left edge of the galley, so
// chars and stops can be compared directly.
struct TypeName {
  char letter;
  const char* name;
};
// Maps both ways between the letter used in calls and the name stored under "Type". Whatever is
// not found here, letter or name, is treated as Left.
constexpr TypeName kTypes[] = {{'L', "Left"}, {'R', "Right"}, {'C', "Center"}, {'D', "Decimal"}, {'S', "Special"}};

// A leader never has more glyphs than this.
constexpr int32_t kMaxLeaderGlyphs = 500;
// Two positions less than this apart are one stop, so a position that went through float
// arithmetic still finds its stop.
constexpr float kSameStop = 0.01f;
// The document's default stops: every 72 points up to 3600.
constexpr int kDefaultStops = 50;
constexpr float kDefaultStep = 72;

// Null for a null array and for an entry that is not a dictionary. The getters below accept that
// null, so loops can pass the result on unchecked.
IPDict* stopAt(IPArray* tabs, int32_t i) {
  IPObj* v = tabs ? ipArrayGet(tabs, i) : nullptr;
  return v && v->type == IP_DICT ? v->u.dict : nullptr;
}

int32_t countOf(IPArray* tabs) { return tabs ? ipArrayGetCount(tabs) : 0; }

IPDoc* docOf(const IPDict* dict) { return dict ? ipDictGetDoc(dict) : nullptr; }

IPDict* styleOf(const tline* line) { return line ? ipTLGetParaStyle(line, nullptr) : nullptr; }

bool isText(const IPVis* v) { return v && v->type == IP_VIS_TEXT; }

// First glyph of a char.
const CodeChar* firstGlyph(const IPVis* v) {
  return isText(v) && v->u.text.codes && v->u.text.codes->count > 0 ? &v->u.text.codes->chars[0] : nullptr;
}

// Origin of all positions compared with stops; 0 for a line without a galley.
float galleyLeft(const tline* line) { return line && line->gal ? line->gal->group.bbox.left : 0; }

// The line that ends the paragraph of the line (the line itself when it ends with a mark).
template <typename Fn>
void forParaLines(tline* line, Fn fn) {
  // The cap ends the walk even if the line links should form a ring. The line that carries the
  // paragraph mark is still handed to fn.
  int32_t steps = 0;
  for (tline* l = line; l && ++steps < 100000; l = l->next) {
    fn(l);
    if (ipTLEndsWithParaMark(l)) break;
  }
}

bool isSpaceCode(uint32_t u) { return u == 32 || u == IP_TL_SPACE_MARK; }

bool isTabMarker(const IPVis* v) { return v && ipTLCharIsMarker(v) && ipTLCharCode(v) == IP_TL_MARK_TAB; }

// Gives 0 for a missing or non-integer property, so a missing "Len" and a "Len" of 0 mean the same
// to the callers.
int32_t intProp(const IPVis* v, const char* key) {
  IPObj* o = isText(v) ? ipdm::probeQuiet(v->u.text.properties, key) : nullptr;
  return o && o->type == IP_INT ? o->u.i : 0;
}

// Length of the matrix's x axis: page units per text-space unit along the baseline.
float axisLength(const IPMatrix& m) { return std::sqrt(m.a * m.a + m.b * m.b); }

// The advance of one glyph of the code in the char's font and matrix units, with the char's set
// character spacing.
float glyphAdvance(const IPVis* ch, IPFont* font, int32_t code) {
  const IPText& t = ch->u.text;
  float a = font && font->fontMatrix.a != 0 ? font->fontMatrix.a : 0.001f;
  float tfs = t.setSize != 0 ? t.setSize : 1;
  // The set spacing is divided by the size to match the scaled glyph width. With width 500, font
  // matrix 0.001, spacing 1 and size 10 the advance is 0.5 + 0.1 = 0.6. Multiply by axisLength to
  // get page units.
  return a * ipFontGetCharWidth(font, code, nullptr) + t.setCharSpacing / tfs;
}

}  // namespace

// Starts from the given font, or from a default one when it is null or a marker font, and returns
// it if it has the char, else a system equivalent. Errors are cleared on the way, so failure shows
// only as null.
IPFont* ipTLFontForChar(IPDoc* doc, IPFont* font, uint32_t ch) {
  if (!doc) return nullptr;
  if (!font || (font->kind & IP_FONT_UNICODE)) {
    // The installed font of the default name, else the document's default font.
    const char* name = ipGetDefaultFontName();
    font = name ? ipFindFontInstalledFirst(doc, name) : nullptr;
    if (!font) font = ipDocGetDefaultFont(doc);
  }
  kvoClearError();
  if (!font) return nullptr;
  if (ipFontMapsUnicode(font, ch)) return font;
  IPFont* equivalent = ipFontLoadSystemEquivalent(doc, font, ch);
  kvoClearError();
  return equivalent;
}

// ---- stops ----

IPArray* ipTLStyleGetTabs(IPDict* style) {
  // The array may be inherited and so belong to another style. Code that adds or removes entries
  // must look at the style's own "Tabs" instead, as ipTLTabAdd and ipTLTabRemove do.
  if (!style) return nullptr;
  IPObj* v = ipStyleGet(style, "Tabs");
  kvoClearError();
  if (v && v->type == IP_REF) v = ipDocGetObj(docOf(style), v->u.ref);
  return v && v->type == IP_ARRAY ? v->u.array : nullptr;
}

IPDict* ipTLTabFindNear(IPDict* style, float pos, float tol) {
  // Position 0 matches nothing, which is also what ipTLTabGetPos returns for a stop without a
  // position. The first stop within the tolerance wins, not the nearest.
  if (pos == 0) return nullptr;
  IPArray* tabs = ipTLStyleGetTabs(style);
  for (int32_t i = 0; i < countOf(tabs); i++) {
    IPDict* s = stopAt(tabs, i);
    if (s && std::fabs(ipTLTabGetPos(s) - pos) < tol) return s;
  }
  return nullptr;
}

IPDict* ipTLTabFind(IPDict* style, float pos) { return ipTLTabFindNear(style, pos, kSameStop); }

IPDict* ipTLTabFindBullet(IPDict* style) {
  IPArray* tabs = ipTLStyleGetTabs(style);
  for (int32_t i = 0; i < countOf(tabs); i++) {
    const char* name = ipTLTabGetName(stopAt(tabs, i));
    if (name && strcmp(name, "Bullet") == 0) return stopAt(tabs, i);
  }
  return nullptr;
}

IPDict* ipTLTabNext(IPDict* style, float pos) {
  IPArray* tabs = ipTLStyleGetTabs(style);
  // The defaults step in only when the style has no array; an empty array means no stops at all.
  if (!tabs) {
    IPDoc* doc = docOf(style);
    tabs = doc ? ipdm::probeQuietArray(doc->defaultTabs, "Tabs") : nullptr;
  }
  // The array is in the order of adding, not of position, so every entry is compared. A stop must
  // lie more than 0.05 beyond pos, or a tab already standing on a stop would find that same stop
  // again: with the default stops, 71.97 leads to 144, not to 72.
  IPDict* best = nullptr;
  float distance = 1000000;
  for (int32_t i = 0; i < countOf(tabs); i++) {
    IPDict* s = stopAt(tabs, i);
    float p = ipTLTabGetPos(s);
    if (s && p > pos + 0.05f && p - pos < distance) {
      distance = p - pos;
      best = s;
    }
  }
  return best;
}

IPDict* ipTLTabAdd(IPDict* style, int type, float pos) {
  if (!style) return nullptr;
  if (IPDict* s = ipTLTabFind(style, pos)) {
    ipTLTabSetType(s, type);
    return s;
  }
  IPDoc* doc = docOf(style);
  IPArray* tabs = ipdm::probeQuietArray(style, "Tabs");
  if (!tabs) {
    // A style that inherits its stops gets its own copy of them before it changes.
    IPArray* inherited = ipTLStyleGetTabs(style);
    tabs = ipArrayCreate(doc, 0);
    if (!tabs) return nullptr;
    IPObj v;
    for (int32_t i = 0; i < countOf(inherited); i++) {
      IPDict* copy = stopAt(inherited, i) ? ipDictDup(stopAt(inherited, i)) : nullptr;
      // A failed copy returns before the style is touched, so it goes on inheriting. An inherited
      // entry that is not a dictionary ends the call in the same way.
      if (!copy || ipArrayAppend(tabs, ipObjSetDict(copy, &v))) return nullptr;
    }
    if (ipdm::putArray(style, "Tabs", tabs)) return nullptr;
    // Fetched again, so that the append below goes to the array the style really holds.
    tabs = ipdm::probeQuietArray(style, "Tabs");
  }
  IPDict* stop = ipDictCreate(doc);
  IPObj v;
  if (!stop || ipTLTabSetType(stop, type) || ipTLTabSetPos(stop, pos) || ipArrayAppend(tabs, ipObjSetDict(stop, &v)))
    return nullptr;
  // Hands out the entry as the array holds it, because ipTLTabRemove recognises a stop by its
  // pointer.
  return stopAt(tabs, countOf(tabs) - 1);
}

IPDict* ipTLTabAddBullet(IPDict* style, float pos) {
  // A stop already at this position is reused: it becomes a left stop and takes the name "Bullet".
  IPDict* s = ipTLTabAdd(style, 'L', pos);
  if (s && ipdm::putName(s, "Name", "Bullet")) return nullptr;
  return s;
}

int ipTLTabRemove(IPDict* style, IPDict* stop) {
  // Looks only in the style's own array, so inherited stops stay. Not finding the stop counts as
  // success.
  IPArray* tabs = style && stop ? ipdm::probeQuietArray(style, "Tabs") : nullptr;
  for (int32_t i = 0; i < countOf(tabs); i++)
    if (stopAt(tabs, i) == stop) return ipArrayDelete(tabs, i);
  return 0;
}

int ipTLTabGetType(const IPDict* stop) {
  IPObj* v = stop ? ipdm::probeQuiet(stop, "Type") : nullptr;
  const char* name = v && v->type == IP_NAME ? ipNameGetStr(v->u.name) : nullptr;
  for (const TypeName& t : kTypes)
    if (name && strcmp(name, t.name) == 0) return t.letter;
  return 'L';
}

int ipTLTabSetType(IPDict* stop, int letter) {
  if (!stop) return 0;
  const char* name = "Left";
  for (const TypeName& t : kTypes)
    if (t.letter == letter) name = t.name;
  return ipdm::putName(stop, "Type", name);
}

float ipTLTabGetPos(const IPDict* stop) {
  float pos = 0;
  if (stop) ipdm::number(ipdm::probeQuiet(stop, "Pos"), &pos);
  return pos;
}

int ipTLTabSetPos(IPDict* stop, float pos) { return stop ? ipdm::putReal(stop, "Pos", pos) : 0; }

uint16_t ipTLTabGetLeader(const IPDict* stop) {
  IPObj* v = stop ? ipdm::probeQuiet(stop, "TabLeader") : nullptr;
  return v && v->type == IP_INT ? static_cast<uint16_t>(v->u.i) : 0;
}

int ipTLTabSetLeader(IPDict* stop, uint16_t leader) { return stop ? ipdm::putInt(stop, "TabLeader", leader) : 0; }

bool ipTLTabGetTrailers(const IPDict* stop) {
  IPObj* v = stop ? ipdm::probeQuiet(stop, "TabTrailers") : nullptr;
  return v && v->type == IP_BOOL && v->u.i;
}

int ipTLTabSetTrailers(IPDict* stop, bool on) { return stop ? ipdm::putBool(stop, "TabTrailers", on) : 0; }

bool ipTLTabGetInheritsFID(const IPDict* stop) {
  IPObj* v = stop ? ipdm::probeQuiet(stop, "TabInheritsFID") : nullptr;
  // On unless the dictionary explicitly says false, unlike the trailers flag, which is off when
  // missing.
  return !(v && v->type == IP_BOOL && !v->u.i);
}

int ipTLTabSetInheritsFID(IPDict* stop, bool on) { return stop ? ipdm::putBool(stop, "TabInheritsFID", on) : 0; }

const char* ipTLTabGetName(const IPDict* stop) {
  IPObj* v = stop ? ipdm::probeQuiet(stop, "Name") : nullptr;
  return v && v->type == IP_NAME ? ipNameGetStr(v->u.name) : nullptr;
}

int ipTLParaShiftTabs(tline* line, float delta) {
  IPDict* style = styleOf(line);
  IPArray* tabs = ipTLStyleGetTabs(style);
  IPDict* bullet = ipTLTabFindBullet(style);
  for (int32_t i = 0; i < countOf(tabs); i++) {
    IPDict* s = stopAt(tabs, i);
    // The bullet's stop keeps its place while the others move by delta.
    if (s && s != bullet)
      if (int rc = ipTLTabSetPos(s, ipTLTabGetPos(s) + delta)) return rc;
  }
  return 0;
}

int ipDocCreateDefaultTabs(IPDoc* doc) {
  if (!doc) return 0;
  IPDict* tabs = ipDictCreate(doc);
  IPArray* stops = tabs ? ipArrayCreate(doc, 0) : nullptr;
  if (!stops) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj v;
  for (int i = 0; i < kDefaultStops; i++) {
    IPDict* stop = ipDictCreate(doc);
    if (!stop) return ipdm::errOr(KVO_ERR_MEMORY);
    int rc = ipTLTabSetType(stop, 'L');
    if (!rc) rc = ipTLTabSetPos(stop, kDefaultStep * static_cast<float>(i + 1));
    if (!rc) rc = ipArrayAppend(stops, ipObjSetDict(stop, &v));
    if (rc) return rc;
  }
  if (int rc = ipdm::putArray(tabs, "Tabs", stops)) return rc;
  // Set last, so a failure while the stops are being built leaves the document's previous value in
  // place.
  doc->defaultTabs = tabs;
  return 0;
}

// ---- stops over a selection ----

namespace {

// Entry k of both vectors belongs together: the style and the line it was reported with.
// Collecting first means the styles are changed after the enumeration has finished.
struct StyleVisit {
  std::vector<IPDict*> styles;
  std::vector<tline*> lines;
};

int collectStyle(tline* line, IPDict* style, void* user) {
  auto* v = static_cast<StyleVisit*>(user);
  v->styles.push_back(style);
  v->lines.push_back(line);
  return 0;
}

StyleVisit visitStyles(IPTLSelection* selection) {
  StyleVisit v;
  ipTLSelectEnumParaStyles(selection, collectStyle, &v);
  return v;
}

}  // namespace

IPArray* ipTLSelectGetTabs(IPTLSelection* selection) {
  StyleVisit v = visitStyles(selection);
  if (v.styles.empty()) return nullptr;
  IPArray* first = ipTLStyleGetTabs(v.styles[0]);
  std::vector<IPDict*> common;
  for (int32_t i = 0; i < countOf(first); i++) {
    IPDict* s = stopAt(first, i);
    bool everywhere = s != nullptr;
    // Only the position has to agree; type and leader may differ between the styles. The stops
    // returned are those of the first style, so their other values speak for that one alone.
    for (size_t k = 1; k < v.styles.size() && everywhere; k++) everywhere = ipTLTabFind(v.styles[k], ipTLTabGetPos(s));
    if (everywhere) common.push_back(s);
  }
  if (common.empty()) return nullptr;
  IPArray* out = ipArrayCreate(docOf(v.styles[0]), 0);
  IPObj o;
  for (IPDict* s : common)
    if (!out || ipArrayAppend(out, ipObjSetDict(s, &o))) return nullptr;
  return out;
}

IPDict* ipTLSelectAddTab(IPTLSelection* selection, int type, float pos) {
  StyleVisit v = visitStyles(selection);
  IPDict* result = nullptr;
  for (size_t k = 0; k < v.styles.size(); k++) {
    IPDict* s = ipTLTabAdd(v.styles[k], type, pos);
    // Styles handled before the failure keep their new stop; nothing is rolled back here.
    if (!s) return nullptr;
    if (k == 0) result = s;
    ipTLSetParaChanged(v.lines[k]);
  }
  return result;
}

int ipTLSelectRemoveTab(IPTLSelection* selection, IPDict* stop) {
  if (!stop) return 0;
  // The stop passed in serves only for its position, as each style has to find its own entry
  // there.
  float pos = ipTLTabGetPos(stop);
  StyleVisit v = visitStyles(selection);
  for (size_t k = 0; k < v.styles.size(); k++) {
    if (IPDict* s = ipTLTabFind(v.styles[k], pos)) {
      if (int rc = ipTLTabRemove(v.styles[k], s)) return rc;
      ipTLSetParaChanged(v.lines[k]);
    }
  }
  return 0;
}

int ipTLSelectMoveTab(IPTLSelection* selection, IPDict* stop, float newPos) {
  if (!stop) return 0;
  // Read before the loop, because the stop passed in may be one of those moved. Read later, it
  // would give the new position and the remaining styles would find nothing there.
  float pos = ipTLTabGetPos(stop);
  StyleVisit v = visitStyles(selection);
  for (size_t k = 0; k < v.styles.size(); k++) {
    IPDict* s = ipTLTabFind(v.styles[k], pos);
    if (!s) continue;
    // Recorded before the change, while the stop still has its old position.
    if (int rc = ipTLRecordTab(v.lines[k], s)) return rc;
    if (int rc = ipTLTabSetPos(s, newPos)) return rc;
    ipTLSetParaChanged(v.lines[k]);
  }
  return 0;
}

namespace {

// Applies fn to the stop at the same position in each selected style, recording it first. Styles
// without such a stop are passed over, and the first error ends the walk with earlier changes
// kept.
template <typename Fn>
int changeStops(IPTLSelection* selection, IPDict* stop, Fn fn) {
  if (!stop) return 0;
  float pos = ipTLTabGetPos(stop);
  StyleVisit v = visitStyles(selection);
  for (size_t k = 0; k < v.styles.size(); k++) {
    IPDict* s = ipTLTabFind(v.styles[k], pos);
    if (!s) continue;
    if (int rc = ipTLRecordTab(v.lines[k], s)) return rc;
    if (int rc = fn(s)) return rc;
    ipTLSetParaChanged(v.lines[k]);
  }
  return 0;
}

}  // namespace

int ipTLSelectSetTabType(IPTLSelection* selection, IPDict* stop, int letter) {
  return changeStops(selection, stop, [&](IPDict* s) { return ipTLTabSetType(s, letter); });
}

int ipTLSelectSetTabLeader(IPTLSelection* selection, IPDict* stop, uint16_t leader) {
  return changeStops(selection, stop, [&](IPDict* s) { return ipTLTabSetLeader(s, leader); });
}

// ---- tab chars and leaders ----

bool ipTLHasTab(const tline* line) {
  for (int32_t i = 0; line && i < line->count; i++)
    if (ipTextIsTabOrLeader(line->chars[i])) return true;
  return false;
}

bool ipTLHasLeader(const tline* line) {
  for (int32_t i = 0; line && i < line->count; i++) {
    const IPVis* c = line->chars[i];
    // A leader here is one char with several glyphs and the property; a bare tab marker does not
    // count, although ipTLHasTab finds it.
    if (isText(c) && c->u.text.codes && c->u.text.codes->count > 1 &&
        ipdm::probeQuiet(c->u.text.properties, "TabLeader"))
      return true;
  }
  return false;
}

float ipTLCharX(const tline* line, int32_t i) {
  if (!line || i < 0 || i >= line->count) return 0;
  return line->chars[i]->bbox.left - galleyLeft(line);
}

int32_t ipTLIndexAtX(const tline* line, float x) {
  if (!line || line->count == 0) return -1;
  // -2 means the whole line starts to the right of x, -1 that no char starts there. This test
  // comes before the tolerance: with the first char at 36, x = 35.8 gives -2 and x = 36.3 gives
  // index 0. ipTLCountAlignedLines treats both alike.
  if (x < ipTLCharX(line, 0)) return -2;
  for (int32_t i = 0; i < line->count; i++)
    if (std::fabs(ipTLCharX(line, i) - x) <= 0.4f) return i;
  return -1;
}

void ipTLCharGap(const tline* line, int32_t i, float* spaceGap, float* leadGap) {
  *spaceGap = *leadGap = 0;
  if (!line || i < 0 || i + 1 >= line->count) return;
  const IPVis* a = line->chars[i];
  const IPVis* b = line->chars[i + 1];
  const CodeChar* ga = firstGlyph(a);
  const CodeChar* gb = firstGlyph(b);
  IPMatrix inv{};
  // Going through the inverse of a's matrix measures the gap in a's own text space, so the result
  // does not depend on the size or rotation of the text.
  if (!ga || !gb || calcInverseMatrix(&inv, &a->u.text.matrix) != 0) return;
  float ax = 0, ay = 0, bx = 0, by = 0;
  ipMatrixTransformPoint(&ax, &ay, ga->endX, &inv, ga->endY);
  ipMatrixTransformPoint(&bx, &by, gb->startX, &inv, gb->startY);
  float d = bx - ax;
  if (d == 0) return;
  IPFont* font = a->u.text.font;
  float a1000 = font && font->fontMatrix.a != 0 ? font->fontMatrix.a : 0.001f;
  float space = a1000 * ipFontGetCharWidth(font, ipFontCodeForUnicode(font, 32) >= 0 ? ipFontCodeForUnicode(font, 32) : 32, nullptr);
  kvoClearError();
  // Gaps under half a space are taken for ordinary spacing and reported as 0. With a space of 0.25
  // the limit is 0.125. Larger gaps keep their sign, so an overlap comes out negative.
  if (std::fabs(d) < space / 2) return;
  if (isSpaceCode(ga->unicode) || isSpaceCode(ga->code))
    *spaceGap = d;
  else if (!isTabMarker(b))
    *leadGap = d;
}

void ipTLTabMakeMarker(IPPage* page, IPVis* ch) {
  if (!isText(ch) || !ch->u.text.codes || ch->u.text.codes->count == 0) return;
  IPText& t = ch->u.text;
  t.codes->count = 1;
  t.codes->chars[0].unicode = t.codes->chars[0].code = IP_TL_MARK_TAB;
  IPDoc* doc = page ? page->doc : nullptr;
  if (doc && !doc->markerFont) doc->markerFont = ipFontCreateUnicodeFont(doc);
  if (doc && doc->markerFont) t.font = doc->markerFont;
  ch->ownFont = 1;
  t.flags = static_cast<uint16_t>(t.flags & ~(IP_TEXT_TAB | IP_TEXT_RAW_CODES));
  // ipTLTabClearLeader deletes "Len" chars after the tab, so the count must go to 0 here, or
  // clearing the marker again would delete real text.
  if (t.properties && ipdm::probeRaw(t.properties, "Len")) ipdm::putInt(t.properties, "Len", 0);
  // A copy, because ipTextPositionChars moves the matrix it is given on to the end of the char.
  IPMatrix m = t.matrix;
  ipTextPositionChars(ch, &m);
}

bool ipTLTabClearLeader(tline* line, IPVis* ch, int32_t index) {
  if (!line || !isText(ch)) return false;
  bool deleted = false;
  int32_t len = intProp(ch, "Len");
  // Only a single-glyph tab still has its leader as separate chars behind it; a leader built by
  // ipTLTabMakeLeader lies inside the char and just collapses. A "Len" reaching past the end of
  // the line deletes nothing: at index 4 with "Len" 9 the line needs at least 14 chars.
  if (ch->u.text.codes && ch->u.text.codes->count == 1 && len != 0 && len != 1 && index + len < line->count) {
    // Leaders read from a page arrive as the tab followed by its L chars.
    for (int32_t k = 0; k < len; k++) ipTLDeleteChar(line, index + 1);
    deleted = true;
  }
  ipTLTabMakeMarker(line->page, ch);
  return deleted;
}

int ipTLTabMakeLeader(tline* line, int32_t index, uint16_t leader) {
  // The width is the distance to the next char, so a tab at the end of the line cannot become a
  // leader.
  if (!line || index < 0 || index + 1 >= line->count || leader == 0) return 0;
  IPVis* ch = line->chars[index];
  const CodeChar* g0 = firstGlyph(ch);
  const CodeChar* g1 = firstGlyph(line->chars[index + 1]);
  if (!g0 || !g1) return 0;
  IPText& t = ch->u.text;
  float len = axisLength(t.matrix);
  if (len <= 0) return 0;
  // The gap along the baseline, in matrix units.
  float ux = t.matrix.a / len, uy = t.matrix.b / len;
  // The first division made a unit vector, this one turns page units into text-space units. With
  // matrix a = 12, b = 0 and glyphs starting 120 apart, w is 10.
  float w = ((g1->startX - g0->startX) * ux + (g1->startY - g0->startY) * uy) / len;
  if (w <= 0) return 0;
  IPFont* font = ipTLGetFontAt(line, index, nullptr, nullptr);
  if (!font || (font->kind & IP_FONT_UNICODE) || ipFontCodeForUnicode(font, leader) < 0) {
    kvoClearError();
    font = ipTLFontForChar(ipTLGetDoc(line), nullptr, leader);
  }
  if (!font) {
    kvoClearError();
    return 0;
  }
  int32_t code = ipFontCodeForUnicode(font, leader);
  kvoClearError();
  if (code < 0) code = leader;
  IPFont* oldFont = t.font;
  t.font = font;
  float g = glyphAdvance(ch, font, code);
  // Put back, so the early returns below leave the char as it was.
  t.font = oldFont;
  if (g <= 0) return 0;
  int32_t n = static_cast<int32_t>(w / g);
  // Too many glyphs means no leader at all here, while ipTLMakeTabTrailer cuts the number down to
  // the limit.
  if (n == 0 || n > kMaxLeaderGlyphs) return 0;
  float tfs = t.setSize != 0 ? t.setSize : 1;
  // The invisible first glyph may still have an advance in the leader font: the tab width
  // takes it back.
  float a1000 = font->fontMatrix.a != 0 ? font->fontMatrix.a : 0.001f;
  float blank = a1000 * ipFontGetCharWidth(font, static_cast<int32_t>(IP_TL_SPACE_MARK), nullptr);
  // What the whole glyphs do not fill goes into the tab advance, so the text after the tab keeps
  // its place. With w = 10.1, g = 0.25, no blank width and size 12: n = 40, and 0.1 x 12 = 1.2
  // remains.
  t.tabAdvance = (w - static_cast<float>(n) * g - blank) * tfs;
  if (t.codes->capacity < n + 1) {
    CodeString* cs = codeStringCreate(2 * n + 2, line->page->objectArena);
    if (!cs) return ipdm::errOr(KVO_ERR_MEMORY);
    t.codes = cs;
  }
  t.codes->count = n + 1;
  t.codes->chars[0] = CodeChar{static_cast<uint16_t>(IP_TL_SPACE_MARK), static_cast<uint16_t>(IP_TL_SPACE_MARK), 0, 0, 0, 0, 0};
  for (int32_t k = 1; k <= n; k++)
    t.codes->chars[k] = CodeChar{leader, static_cast<uint16_t>(code), 0, 0, 0, 0, 0};
  t.font = font;
  ch->ownFont = 0;
  t.flags = static_cast<uint16_t>((t.flags | IP_TEXT_TAB) & ~IP_TEXT_RAW_CODES);
  // The marker may carry the colour for invisible chars, so colour and render mode come from the
  // char that sets the style at this place.
  if (IPVis* style = ipTLGetStyleChar(line, index, nullptr); style && style != ch) {
    ch->fill = style->fill;
    ch->stroke = style->stroke;
    ch->textRender = style->textRender;
  } else {
    ch->textRender = static_cast<uint8_t>(ch->textRender & 0x10);
  }
  IPTLSelection* sel = ipTLSelectBetween(line, index, line, index + 1);
  IPObj v;
  int rc = 0;
  if (sel) {
    // On a char this property is a plain flag of 1; on a stop the same key holds the leader's
    // character code.
    rc = ipTLSelectSetProp(sel, "TabLeader", ipObjSetInt(1, &v));
    if (!rc) rc = ipTLSelectSetProp(sel, "Len", ipObjSetInt(n, &v));
    free(sel);
  }
  // Along the char's own matrix: the leader starts where the tab did.
  IPMatrix own = t.matrix;
  ipTextPositionChars(ch, &own);
  ipTLRepositionRange(line, index + 1, line->count);
  return rc;
}

int32_t ipTLParaClearLeaders(tline* line) {
  int32_t deleted = 0;
  forParaLines(line, [&](tline* l) {
    // The count is read afresh on each turn because clearing a leader shortens the line. The
    // result counts leaders whose chars were deleted, not the chars.
    for (int32_t i = 0; i < l->count; i++)
      if (ipTextIsTabOrLeader(l->chars[i]) && ipTLTabClearLeader(l, l->chars[i], i)) deleted++;
  });
  return deleted;
}

void ipTLParaApplyLeaders(tline* line) {
  forParaLines(line, [&](tline* l) {
    IPDict* style = styleOf(l);
    for (int32_t i = 0; i < l->count; i++) {
      IPVis* c = l->chars[i];
      // Only bare markers are converted, so leaders built earlier have to go through
      // ipTLParaClearLeaders before a changed stop can take effect.
      if (!isTabMarker(c)) continue;
      const CodeChar* g = firstGlyph(c);
      IPDict* stop = g ? ipTLTabNext(style, g->startX - galleyLeft(l)) : nullptr;
      if (uint16_t leader = ipTLTabGetLeader(stop)) {
        ipTLTabMakeLeader(l, i, leader);
      } else if (c->u.text.properties && ipDictGetCount(c->u.text.properties) > 1 &&
                 ipdm::probeRaw(c->u.text.properties, "TabLeader")) {
        ipdm::remove(c->u.text.properties, "TabLeader");
        ipdm::remove(c->u.text.properties, "Len");
        ipTLSetChanged(l);
      }
    }
  });
}

int32_t ipTLParaRemoveTabs(tline* line) {
  int32_t removed = 0;
  forParaLines(line, [&](tline* l) {
    // Backwards, so that a removal does not shift the chars still to be looked at.
    for (int32_t i = l->count - 1; i >= 0; i--)
      if (ipTextIsTabOrLeader(l->chars[i]) && ipTLRemoveChar(l, i) == 0) removed++;
  });
  return removed;
}

// ---- trailing leaders ----

namespace {

// Steps from stop to stop until none follows, since the array need not be sorted. A style without
// stops of its own ends at the last default stop, 3600.
IPDict* lastStop(IPDict* style) {
  IPDict* last = nullptr;
  float pos = 0;
  for (int steps = 0; steps < 10000; steps++) {
    IPDict* s = ipTLTabNext(style, pos);
    if (!s) break;
    last = s;
    pos = ipTLTabGetPos(s);
  }
  return last;
}

}  // namespace

int ipTLMakeTabTrailer(tline* line, uint16_t leader) {
  if (!line || line->count == 0 || !line->gal || line->trailer) return 0;
  IPVis* e = line->chars[line->count - 1];
  if (!isText(e)) return 0;
  KVOQuad* quad = ipTLGetGalleyQuad(line);
  double angle = quad ? kvoQuadGetAngle(quad) : 0;
  IPMatrix m = e->u.text.matrix;
  ipTextPositionChars(e, &m);
  // ipTextPositionChars has moved m to the pen position after the last char. Turning that point
  // and the galley corner back by the galley's angle makes the free width a plain difference in x,
  // also for rotated text.
  KVOPoint after{m.e, m.f};
  ipPointRotateAboutPoint(&after, 0, 0, -angle);
  KVOPoint topRight = quad ? quad->p[2] : KVOPoint{line->gal->group.bbox.right, line->gal->group.bbox.top};
  ipPointRotateAboutPoint(&topRight, 0, 0, -angle);
  float w = topRight.x - after.x - ipTLGetParaReal(line, "EndIndent");
  if (w <= 0) return 0;
  IPFont* typing = ipTLGetFontAt(line, line->count - 1, nullptr, nullptr);
  IPFont* font = ipTLFontForChar(ipTLGetDoc(line), typing, leader);
  if (!font) {
    kvoClearError();
    return 0;
  }
  int32_t code = ipFontCodeForUnicode(font, leader);
  kvoClearError();
  if (code < 0) return 0;
  IPVis* model = e;
  IPVis* t = ipTLMakeChar(line, model, leader, font, nullptr, nullptr);
  if (!t) return ipdm::errOr(KVO_ERR_MEMORY);
  float len = axisLength(e->u.text.matrix);
  // Unlike in ipTLTabMakeLeader, the width here is in page units, hence the factor. A width of 120
  // and an advance of 3 give 40 glyphs.
  float g = glyphAdvance(e, font, code) * len;
  if (g <= 0) return 0;
  int32_t n = static_cast<int32_t>(w / g);
  if (n <= 0) return 0;
  if (n > kMaxLeaderGlyphs) n = kMaxLeaderGlyphs;
  CodeString* cs = codeStringCreate(n, line->page->objectArena);
  if (!cs) return ipdm::errOr(KVO_ERR_MEMORY);
  for (int32_t k = 0; k < n; k++) cs->chars[k] = CodeChar{leader, static_cast<uint16_t>(code), 0, 0, 0, 0, 0};
  cs->count = n;
  t->u.text.codes = cs;
  t->u.text.font = font;
  t->ownFont = 0;
  // A marker's colour and render mode are meant for the marker, so the trailer gets a plain
  // one-component colour and mode 0 instead.
  if (ipTLCharIsMarker(e)) {
    t->fill = IPColour{};
    t->fill.count = 1;
    t->textRender = 0;
  }
  ipVisInsertAfter(line->page, e, t);
  // Held by this pointer and not in line->chars, so loops over the chars do not meet it. Its
  // presence also keeps a second call from adding another.
  line->trailer = t;
  IPMatrix pen = e->u.text.matrix;
  ipTextPositionChars(e, &pen);
  IPMatrix tm = t->u.text.matrix;
  // The trailer keeps its own scale and rotation and takes only its origin from the pen after the
  // last char.
  tm.e = pen.e;
  tm.f = pen.f;
  t->u.text.matrix = tm;
  ipTextPositionChars(t, &tm);
  return 0;
}

void ipPageMakeTabTrailers(IPPage* page) {
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next)
    for (tline* l = g->first; l && l->gal == g; l = l->next) {
      // The last line of a chain gets no trailer.
      if (!l->tabTrailers || !l->next) continue;
      IPDict* stop = lastStop(styleOf(l));
      uint16_t leader = ipTLTabGetLeader(stop);
      if (ipTLTabGetTrailers(stop) && leader != 0 && leader != ' ') ipTLMakeTabTrailer(l, leader);
    }
}

void ipPageRemoveTabTrailers(IPPage* page) {
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next)
    for (tline* l = g->first; l && l->gal == g; l = l->next)
      if (l->trailer) {
        ipVisUnlink(page, l->trailer);
        l->trailer = nullptr;
      }
}

// The counterpart for text read from a page, where trailers arrive as ordinary chars: the leader
// chars at the end of a line are taken off, so that they are not treated as text.
void ipPageStripTabTrailers(IPPage* page) {
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next)
    for (tline* l = g->first; l && l->gal == g; l = l->next) {
      if (!l->tabTrailers || l->trailer || l->count < 2) continue;
      IPDict* stop = ipTLTabNext(styleOf(l), l->box.left - galleyLeft(l));
      if (!ipTLTabGetTrailers(stop)) continue;
      uint16_t leader = ipTLTabGetLeader(stop);
      int32_t start = l->count - 1;
      uint32_t u = ipTLGetUnicode(l, start);
      if (u == 0) continue;
      if (isSpaceCode(u)) start--;
      if (start <= 0 || ipTLGetUnicode(l, start) != leader) continue;
      IPFont* font = l->chars[start]->u.text.font;
      int32_t k = start;
      // Goes back while char and font stay the same and stops at index 0, so a line is never
      // emptied. For "Total....." k ends at 4 and 5 chars remain.
      while (k > 0 && ipTLGetUnicode(l, k) == leader && l->chars[k]->u.text.font == font) {
        ipVisUnlink(page, l->chars[k]);
        k--;
      }
      l->count = k + 1;
      // The buffer's length is in bytes and has to follow the char count.
      l->charsBuffer->length = static_cast<uint32_t>(l->count * sizeof(IPVis*));
      l->tabTrailers = 0;
    }
}

// ---- detection ----

int32_t ipTLFindDotRun(const tline* line, int32_t* first, int32_t* last) {
  int32_t bestLen = 0, bestFirst = -1, bestLast = -1;
  int32_t n = line ? line->count : 0;
  for (int32_t i = 0; i < n;) {
    if (ipTLGetUnicode(line, i) != '.') {
      i++;
      continue;
    }
    // Spaces are bridged only after two dots and before another dot with the same code. ".. . ."
    // is one run of 6, while ". . . ." falls into runs of 1 and is not reported. On equal length
    // the first run wins.
    int32_t start = i, dots = 0, j = i;
    int32_t dotCode = ipTLCharCode(line->chars[i]);
    while (j < n) {
      uint32_t u = ipTLGetUnicode(line, j);
      if (u == '.') {
        dots++;
        j++;
      } else if (isSpaceCode(u) && dots > 1 && j + 1 < n && ipTLGetUnicode(line, j + 1) == '.' &&
                 ipTLCharCode(line->chars[j + 1]) == dotCode) {
        j++;  // one bridged space counts as a member of the run
      } else {
        break;
      }
    }
    if (j - start > bestLen) {
      bestLen = j - start;
      bestFirst = start;
      bestLast = j - 1;
    }
    i = j;
  }
  // Fewer than 4 members, such as the three dots of an ellipsis, are not a leader.
  if (bestLen < 4) return 0;
  if (first) *first = bestFirst;
  if (last) *last = bestLast;
  return bestLen;
}

int ipTLDotRunAlign(tline* line, int32_t last) {
  if (!line || last < 0 || last >= line->count) return 'R';
  const IPVis* end = line->chars[last];
  const CodeChar* ge = firstGlyph(end);
  float sumA = 0, sumB = 0;
  int32_t n = 0;
  for (tline* l = ipTLGetFirst(line); l; l = l->next) {
    if (l == line) continue;
    int32_t f = 0, e = 0;
    if (!ipTLFindDotRun(l, &f, &e)) continue;
    const IPVis* other = l->chars[e];
    if (other->u.text.font != end->u.text.font || std::fabs(other->u.text.fontSize - end->u.text.fontSize) > 0.0005f)
      continue;
    const CodeChar* go = firstGlyph(other);
    if (!ge || !go) continue;
    sumA += std::fabs(line->box.right - l->box.right);
    sumB += std::fabs(ge->endX - go->endX);
    n++;
  }
  if (n == 0) return 'R';
  float a = sumA / static_cast<float>(n), b = sumB / static_cast<float>(n);
  // Run ends that agree while right edges vary mean that the text after the dots starts at a
  // common place, so a left stop. Run ends 0.2 apart with right edges 12 apart give 'L'; page
  // numbers flush at the right give 'R', as does a chain with nothing to compare.
  return b < 1 && a > 1 ? 'L' : 'R';
}

int32_t ipTLChainDetectLeaders(tline* first) {
  int32_t converted = 0;
  int32_t steps = 0;
  for (tline* l = first; l && ++steps < 100000; l = l->next) {
    int32_t a = 0, b = 0;
    int32_t runLen = ipTLFindDotRun(l, &a, &b);
    if (!runLen) continue;
    int type = ipTLDotRunAlign(l, b);
    // A right stop lies at the end of the text after the dots, a left stop at the end of the dots
    // themselves.
    int32_t edge = type == 'R' ? ipTLLastVisibleIndex(l) : b;
    if (edge < 0) continue;
    // A tline read from a page may have no extents yet: its galley's left edge stands for them.
    float left = l->leftExtent != 0 ? l->leftExtent : galleyLeft(l);
    float pos = l->chars[edge]->bbox.right - left;
    IPDict* style = styleOf(l);
    IPDict* stop = ipTLTabFindNear(style, pos, 3.0f);
    // A stop already near this position with another type or leader is respected, and the line
    // stays as it is.
    if (stop && !(ipTLTabGetLeader(stop) == '.' && ipTLTabGetType(stop) == type)) continue;
    if (a == 0 && l->prev && !ipTLEndsWithBreak(l->prev)) ipTLEndWithMarker(l->prev, IP_TL_MARK_LINE);
    if (!stop) {
      stop = ipTLTabAdd(style, type, pos);
      if (!stop) return converted;
      ipTLTabSetLeader(stop, '.');
    }
    IPVis* c = l->chars[a];
    IPText& t = c->u.text;
    if (!t.properties) t.properties = ipDocNewDictObj(ipTLGetDoc(l));
    if (t.properties) {
      ipdm::putInt(t.properties, "TabLeader", 1);
      // The first dot becomes the tab and "Len" counts those behind it. A run from 6 to 15 has 10
      // members, so "Len" is 9, and ipTLTabClearLeader later deletes 9 chars at index 7.
      ipdm::putInt(t.properties, "Len", runLen - 1);
    }
    t.charSpacing = t.wordSpacing = t.setCharSpacing = t.setWordSpacing = 0;
    ipTLSetAlign(l, 'L');
    if (ipTLEndsWithLineBreak(l)) {
      ipTLEndWithMarker(l, IP_TL_MARK_PARA);
      int32_t k = l->count - 1;
      while (k >= 0 && ipTLIsBreakAt(l, k) && ipTLIsMarkerAt(l, k)) k--;
      if (k >= 0 && ipTLGetUnicode(l, k) == IP_TL_SPACE_MARK && ipTLCharCode(l->chars[k]) == static_cast<int32_t>(IP_TL_SPACE_MARK))
        ipTLRemoveChar(l, k);
      // Splitting the paragraph changes what was inferred from its lines, so indents and space
      // after are measured again from here to the end of the chain.
      for (tline* p = ipTLGetParaStart(l); p; p = ipTLGetNextPara(p)) {
        ipTLComputeIndents(p);
        ipTLDetectSpaceAfter(p);
        if (!p->next) break;
      }
    }
    l->leaderTab = 1;
    converted++;
  }
  if (converted) {
    steps = 0;
    // Only now are the dots deleted: ipTLDotRunAlign compares each line with the runs of all
    // others in the chain, earlier ones included, so they must stay until the last line is judged.
    for (tline* l = first; l && ++steps < 100000; l = l->next) ipTLParaClearLeaders(l);
  }
  return converted;
}

int32_t ipTLCountAlignedLines(tline* line, float x) {
  int32_t count = 0;
  tline* stopped = nullptr;
  for (tline* l = line; l; l = l->next) {
    int32_t i = ipTLIndexAtX(l, x);
    bool startsPara = !l->prev || ipTLEndsWithParaMark(l->prev);
    // A line that starts at x or to the right of it fits the stop, as the wrapped lines of a
    // hanging indent do.
    if (i == 0 || i == -2) {
      count++;
    } else if (i > 0) {
      // Exactly one space must stand before the char at x; two or more, or none, end the count.
      if (isSpaceCode(ipTLGetUnicode(l, i - 1)) && !(i >= 2 && isSpaceCode(ipTLGetUnicode(l, i - 2)))) {
        count++;
      } else {
        stopped = l;
        break;
      }
    } else if (!startsPara) {
      stopped = l;
      break;
    }
  }
  // The stop belongs to the paragraph style, so a paragraph that breaks the alignment in the
  // middle rejects the whole count.
  if (stopped && stopped->prev && !ipTLEndsWithParaMark(stopped->prev)) return 0;
  return count;
}

int ipTLMakeTabsAt(tline* line, int32_t n, float x) {
  tline* l = line;
  tline* lastLine = line;
  for (int32_t k = 0; k < n && l; k++, l = l->next) {
    lastLine = l;
    int32_t i = ipTLIndexAtX(l, x);
    if (i > 0 && isSpaceCode(ipTLGetUnicode(l, i - 1))) {
      IPVis* c = l->chars[i - 1];
      // The space just before x becomes the tab marker, and its spacing goes to 0 below because
      // the stop now sets the width.
      ipTLTabMakeMarker(l->page, c);
      if (const IPColour* inv = ipGetInvisiblesColour()) c->fill = *inv;
      IPText& t = c->u.text;
      t.charSpacing = t.wordSpacing = t.setCharSpacing = t.setWordSpacing = 0;
      c->textRender = 3;
      if (i >= 3 && isSpaceCode(ipTLGetUnicode(l, i - 2))) ipTLDeleteChar(l, i - 2);
    }
    if (k + 1 < n) ipTLComputeSpacing(l);
  }
  int32_t endIndex = lastLine->count > 0 ? lastLine->count - 1 : 0;
  // Runs from the start of the first line to the end of the last one handled, so each paragraph
  // style in between gets the stop.
  IPTLSelection* sel = ipTLSelectRange(lastLine, endIndex, line, 0);
  if (!sel) return 0;
  IPDict* stop = ipTLSelectAddTab(sel, 'L', x);
  free(sel);
  return stop ? 0 : ipdm::errOr(KVO_ERR_MEMORY);
}

int ipTLChainDetectTabs(tline* first) {
  if (!first || !ipGetDetectTabs()) return 0;
  // Leaders come first: their lines are flagged leaderTab and skipped below, and their dots are
  // gone before gaps are measured.
  int32_t leaders = ipTLChainDetectLeaders(first);
  int32_t steps = 0;
  for (tline* l = first; l && ++steps < 100000; l = l->next) {
    // Only the first line of a paragraph can start a tab column; the lines after it are checked by
    // ipTLCountAlignedLines.
    if (l->prev && !ipTLEndsWithParaMark(l->prev)) continue;
    if (l->leaderTab) continue;
    int32_t e = ipTLLastVisibleIndex(l);
    if (e < 2) continue;
    bool tabSeen = false;
    uint32_t prevCode = 0;
    for (int32_t i = 0; i < e - 1; i++) {
      IPVis* c = l->chars[i];
      uint32_t u = ipTLGetUnicode(l, i);
      if (ipTextIsTabOrLeader(c)) {
        tabSeen = true;
        continue;
      }
      if (c->u.text.codes && c->u.text.codes->count > 1) continue;
      int32_t raw = ipTLCharCode(c);
      bool space = isSpaceCode(u) && (raw == 32 || raw == static_cast<int32_t>(IP_TL_SPACE_MARK) || ipTextIsBlank(c));
      if (!space) {
        tabSeen = false;
        prevCode = u;
        continue;
      }
      // Blanks directly after a tab belong to its gap and must not produce a second tab.
      if (tabSeen) continue;
      int32_t j = i;
      while (j + 1 < l->count && ipTLCharCode(l->chars[j + 1]) == raw &&
             l->chars[j + 1]->u.text.font == c->u.text.font && !ipTextIsTabOrLeader(l->chars[j + 1]))
        j++;
      float x = 0, score = 0;
      if (i < j && j < e - 1) {
        x = ipTLCharX(l, j + 1);
        float w = x - ipTLCharX(l, i);
        float s = glyphAdvance(c, c->u.text.font, raw) * axisLength(c->u.text.matrix);
        if (s <= 0 || w <= s) {
          i = j;
          continue;
        }
        // A run of spaces is scored by how many space widths it covers: from 100 to 109 with a
        // space of 3 gives 3. A single space is scored below by the extra gap beside it, in
        // text-space units.
        score = w / s;
      } else {
        x = ipTLCharX(l, i + 1);
        float sg = 0, lg = 0;
        ipTLCharGap(l, i, &sg, &lg);
        score = sg + lg;
        if (score <= 0.2f) {
          // After a bullet even a narrow gap may be a tab, so it gets a base score of 0.2 and is
          // left to the alignment test.
          if (!iisBullet(static_cast<ichar>(prevCode))) {
            i = j;
            continue;
          }
          score = 0.2f + lg;
        }
      }
      int32_t h = ipTLCountAlignedLines(l->next, x);
      const char* align = ipTLGetParaAttr(l, "TextAlign") && ipTLGetParaAttr(l, "TextAlign")->type == IP_NAME
                              ? ipNameGetStr(ipTLGetParaAttr(l, "TextAlign")->u.name)
                              : nullptr;
      // Justified text has wide gaps by nature, so without an aligned line below them they prove
      // nothing.
      if (h == 0 && align && strcmp(align, "Justify") == 0) {
        i = j;
        continue;
      }
      // At least three lines must agree, this one included. Other scores are above 0.2 and then
      // pass the product anyway; it can fail only after a bullet with an overlap, as 3 x 0.1 =
      // 0.3.
      if (static_cast<float>(h + 1) * score > 0.4f && h + 1 > 2) {
        if (int rc = ipTLMakeTabsAt(l, h + 1, x)) return rc;
        // ipTLMakeTabsAt may have deleted a doubled space from this line, so the end of the scan
        // is looked up again.
        e = ipTLLastVisibleIndex(l);
      }
      i = j;
    }
  }
  // Converting leaders removes chars and leaves tabs to be laid out, so the chain is reflowed in
  // that case only.
  return leaders ? ipTLReflow(first, nullptr) : 0;
}
