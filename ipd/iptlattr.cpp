// Character and paragraph style attributes: the paragraph style on its marker, single attribute
// reads and copy-on-write writes with undo and change marking, leading and space after, squeeze
// limits, colours and font for new text, space-after statistics and the private markings
// written before each char's text.
#include "ipd/iptlattr.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/ipcolor.h"
#include "ipd/ipcolourarray.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfont.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipselect.h"
#include "ipd/ipserialise.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/iptlautofit.h"
#include "ipd/iptlfield.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptlspacing.h"
#include "ipd/iptlundo.h"
#include "ipd/ipvisual.h"

namespace {

// The marker code of an own-font char (10, 13, 1, 9), else -1.
// Chars come as split text objects (a code string) or as glyph runs.
int32_t markerCode(const IPVis* v) {
  if (!v || v->type != IP_VIS_TEXT) return -1;
  // Only a char in its own font, or in a font with this kind bit, can be a marker. Ordinary text
  // that happens to hold the same code gives -1.
  if (!v->ownFont && !(v->u.text.font && (v->u.text.font->kind & 0x80))) return -1;
  // The code string goes before the glyph run, and the first entry decides.
  if (v->u.text.codes && v->u.text.codes->count > 0) return v->u.text.codes->chars[0].code;
  return v->glyphs && v->glyphCount > 0 ? v->glyphs[0].code : -1;
}

// Writes to the same place that markerCode reads, again codes before glyphs, and sets the code and
// its Unicode value alike. A char with neither is left unchanged.
void setMarkerCode(IPVis* v, int32_t code) {
  if (v->u.text.codes && v->u.text.codes->count > 0) {
    v->u.text.codes->chars[0].code = v->u.text.codes->chars[0].unicode = static_cast<uint16_t>(code);
  } else if (v->glyphs && v->glyphCount > 0) {
    v->glyphs[0].code = code;
    v->glyphs[0].unicode = static_cast<uint32_t>(code);
  }
}

// The paragraph style a marker holds as its own attribute dictionary, or null.
IPDict* markerDict(const IPVis* v) {
  // The paragraph style sits in the marker's attributes and counts only with ownStyle set. The
  // properties of a char, which charDict returns, are a separate dictionary.
  return v && v->type == IP_VIS_TEXT && v->u.text.ownStyle && v->attributes.type == IP_DICT ? v->attributes.u.dict
                                                                                              : nullptr;
}

void setMarkerDict(IPVis* v, IPDict* d) {
  if (!v || v->type != IP_VIS_TEXT) return;
  // Flag, type and pointer change together, since markerDict tests the first two before it reads
  // the third. A null style clears all three.
  v->u.text.ownStyle = d ? 1 : 0;
  v->attributes.type = d ? IP_DICT : IP_NULL;
  v->attributes.u.dict = d;
}

bool isStyleMarker(const IPVis* v) {
  int32_t code = markerCode(v);
  return code == IP_TL_MARK_PARA || code == IP_TL_MARK_STYLE;
}

// The char's attribute dictionary (for a style marker: the paragraph style), or null.
IPDict* charDict(const IPVis* v) { return v && v->type == IP_VIS_TEXT ? v->u.text.properties : nullptr; }

void setCharDict(IPVis* v, IPDict* d) {
  if (v && v->type == IP_VIS_TEXT) v->u.text.properties = d;
}

// The char's own property dictionary: made (with a null Parent) when it has none, copied when
// it shares one without a Parent with other chars. Null when it cannot be made.
IPDict* ownPropDict(IPDoc* doc, IPVis* ch) {
  IPDict* dict = charDict(ch);
  if (!dict) {
    if (!doc || !(dict = ipDictCreate(doc))) return nullptr;
    // The null Parent sets this dictionary apart as the char's own: the branch below copies one
    // that has no Parent entry, as other chars may share it.
    IPObj none = ipdm::nullValue();
    if (ipStyleSet(dict, "Parent", &none)) return nullptr;
    setCharDict(ch, dict);
  } else if (!ipdm::probeRaw(dict, "Parent")) {
    IPDict* copy = ipDictDup(dict);
    if (!copy) return nullptr;
    dict = copy;
    setCharDict(ch, dict);
  }
  return dict;
}

IPDoc* docOf(const tline* line) { return line && line->page ? line->page->doc : nullptr; }

float roundThousandths(float v) {
  // floor (v x 1000 + 0.5) / 1000 of the value as written (the float's own error removed first:
  // -1.2345 is held as -1.23449993). Truncation toward zero would move a negative value that is
  // already rounded by another thousandth each time it is stored again.
  double scaled = std::round(static_cast<double>(v) * 1000.0 * 1000.0) / 1000.0;
  // For example 1.2345, held as 1.23449993, becomes 1234.5 in the line above and then 1.235;
  // without that step it would fall to 1.234. Halves go up for negative values too, so -1.2345
  // gives -1.234.
  return static_cast<float>(std::floor(scaled + 0.5) / 1000.0);
}

IPObj* realValue(float v, IPObj* out) { return ipObjSetReal(roundThousandths(v), out); }

// The paragraph's first line: back while the previous line does not end with a paragraph mark.
tline* paraStart(tline* line) {
  while (line && line->prev && !ipTLEndsWithParaMark(line->prev)) line = line->prev;
  return line;
}

// The line after the paragraph's last line (the first from this one that ends with a mark).
tline* nextPara(tline* line) {
  while (line && !ipTLEndsWithParaMark(line)) line = line->next;
  // Null when the paragraph is the last one, or when no line from here on ends with a mark.
  return line ? line->next : nullptr;
}

void markChanged(tline* line) {
  if (!line) return;
  line->changed = 1;
  line->dirty = 1;
}

// The previous line with chars, or null.
tline* prevNonEmpty(const tline* line) {
  tline* p = line ? line->prev : nullptr;
  while (p && p->count == 0) p = p->prev;
  // Empty lines are passed over because they have no chars that could give a size or a style.
  return p;
}

// Vertical justification and autofit of the line's galley chain.
int fitMode(const tline* line) { return line && line->gal ? ipTLAutoFitMode(line->gal) : 0; }

float galleyReal(const tline* line, const char* key) {
  // A line without a galley reads 0, which the callers take as no adjustment.
  return line && line->gal ? ipStyleGetReal(line->gal->dict, key) : 0.0f;
}

bool isMode(const char* mode, const char* name) { return mode && !strcmp(mode, name); }

}  // namespace

// ---- finding and setting the style ----

IPDict* ipTLGetParaStyle(const tline* line, IPVis** marker) {
  // Cleared first, so a caller can tell the cases apart: no marker at all, or a marker without a
  // style, where the result is null but marker is set.
  if (marker) *marker = nullptr;
  for (const tline* l = line; l; l = l->next) {
    // A paragraph keeps its style at its end, so the search goes forward to the first line whose
    // last char is a style marker. A line in the middle of a paragraph therefore finds the style
    // of the paragraph it belongs to.
    if (l->count == 0 || !isStyleMarker(l->chars[l->count - 1])) continue;
    int32_t i = l->count - 1;
    while (i > 0 && isStyleMarker(l->chars[i - 1])) i--;
    // When several markers close the line, the first of them holds the style: with chars a, b, M,
    // M the index goes back from 3 to 2.
    IPVis* m = l->chars[i];
    if (marker) *marker = m;
    return markerDict(m);
  }
  return nullptr;
}

int ipTLSetParaStyle(tline* line, IPDict* style) {
  if (!line) return 0;
  IPVis* marker = nullptr;
  ipTLGetParaStyle(line, &marker);
  // The last line with chars receives the marker if there is none yet. If the whole chain is
  // empty, this stays the line that was passed in.
  tline* last = line;
  for (tline* l = line; l; l = l->next)
    if (l->count > 0) last = l;
  if (!marker) {
    if (int rc = ipTLEndWithMarker(last, IP_TL_MARK_STYLE)) return rc;
    // Searched again, because ipTLEndWithMarker returns just an error code. A marker still missing
    // then is an internal error.
    ipTLGetParaStyle(last, &marker);
    if (!marker) {
      IP_ERR(KVO_ERR_INTERNAL, "No paragraph mark");
      return KVO_ERR_INTERNAL;
    }
    // The chain now ends with a paragraph break.
    setMarkerCode(marker, IP_TL_MARK_PARA);
    // The marker may stand on another line than the one it was asked for, and that line is the one
    // to be marked as changed.
    if (marker->line && marker->line->count > 0) last = marker->line;
  }
  setMarkerDict(marker, style);
  markChanged(last);
  tline* own = marker->line ? marker->line : last;
  // A style without a Leading takes over what the text already shows: the distance to the previous
  // line of the same galley, with the mode that ipTLLineLeading reports. A Leading other than 0 is
  // kept as given.
  if (own->prev && own->prev->gal == own->gal && style && ipStyleGetReal(style, "Leading") == 0) {
    const char* mode = nullptr;
    float leading = ipTLLineLeading(own->prev, own, &mode);
    if (leading > 0 && mode) {
      if (int rc = ipStyleSetNameValue(style, "LeadingMode", mode)) return rc;
      IPObj v;
      if (int rc = ipStyleSet(style, "Leading", realValue(leading, &v))) return rc;
    }
  }
  return 0;
}

IPObj* ipTLGetParaAttr(const tline* line, const char* key) { return ipStyleGet(ipTLGetParaStyle(line, nullptr), key); }

float ipTLGetParaReal(const tline* line, const char* key) {
  float f = 0;
  // A missing entry, or one that is no number, reads as 0, so callers cannot tell it from a stored
  // 0.
  return ipdm::number(ipTLGetParaAttr(line, key), &f) ? f : 0.0f;
}

int ipTLGetParaAlign(const tline* line) {
  IPObj* v = ipTLGetParaAttr(line, "TextAlign");
  return ipStyleAlignFromName(v && v->type == IP_NAME ? ipNameGetStr(v->u.name) : nullptr);
}

int ipTLGetAlign(const tline* line) { return ipTLGetParaAlign(line); }

int ipTLSetAlign(tline* line, int letter) {
  IPObj v;
  // The name object is checked by the type it ends up with, so a letter that yields no usable name
  // is refused before the style is touched.
  if (ipObjSetName(ipStyleAlignName(letter), &v)->type != IP_NAME) return ipdm::errOr(KVO_ERR_LIMIT);
  return ipTLSetParaAttr(line, "TextAlign", &v);
}

int32_t ipTLGetNoHyphenate(const tline* line) {
  IPObj* v = ipTLGetParaAttr(line, "NoHyphenate");
  // Integer and boolean values are both read through the integer field; other types count as 0.
  return v && (v->type == IP_INT || v->type == IP_BOOL) ? v->u.i : 0;
}

int32_t ipGalleyGetNoHyphenate(const galley* gal) {
  // The first line's paragraph speaks for the whole galley, and a galley without lines gives 0.
  tline* first = gal ? ipTLGalleyGetFirstLine(gal) : nullptr;
  return first ? ipTLGetNoHyphenate(first) : 0;
}

const char* ipTLGetLeadingMode(const tline* line) {
  IPObj* v = ipTLGetParaAttr(line, "LeadingMode");
  // No default is put in here: null tells ipTLGetLeading that the paragraph has no mode of its
  // own.
  return v && v->type == IP_NAME ? ipNameGetStr(v->u.name) : nullptr;
}

int ipTLSetParaAttr(tline* line, const char* key, const IPObj* value) {
  IPVis* marker = nullptr;
  // The marker is fetched along with the style, because a write may swap a shared style for a
  // local copy and the marker must then hold the copy.
  IPDict* style = ipTLGetParaStyle(line, &marker);
  if (!style) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "No paragraph style");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  return ipTLSetParaStyleValue(line, style, marker, key, value);
}

int ipTLSetParaReal(tline* line, const char* key, float value) {
  IPObj v;
  return ipTLSetParaAttr(line, key, realValue(value, &v));
}

int ipTLSetLeadingMode(tline* line, const char* name) {
  IPObj v;
  if (!name || ipObjSetName(name, &v)->type != IP_NAME) return ipdm::errOr(KVO_ERR_INVALID_ARG);
  return ipTLSetParaAttr(line, "LeadingMode", &v);
}

int ipTLSetParaStyleValue(tline* line, IPDict* style, IPVis* marker, const char* key, const IPObj* value) {
  if (!style || !key || !value) return KVO_ERR_INVALID_ARG;
  IPObj stored = *value;
  // Rounded before the comparison below. Otherwise a value such as 1.23449993 would differ from
  // the stored 1.235 each time and count as a change.
  if (stored.type == IP_REAL) stored.u.r = roundThousandths(stored.u.r);
  IPDict* holder = nullptr;
  IPName* keyName = ipNameFromStr(key);
  if (!keyName) return ipdm::errOr(KVO_ERR_LIMIT);
  // holder receives the dictionary in which the value was found. The undo record needs it.
  IPObj* current = ipStyleLookup(style, keyName, &holder);
  // An equal value ends here: no copy of the style is made, no line is marked and no undo step is
  // saved.
  if (current && current->type == stored.type && ipObjEqual(current, &stored)) return 0;
  if (!ipStyleHasParent(style)) {
    // A named style is shared: the paragraph gets a local copy first.
    IPDict* local = ipStyleMakeEditable(style);
    if (!local) return ipdm::errOr(KVO_ERR_MEMORY);
    style = local;
    setMarkerDict(marker, style);
    // Looked up again, because the old value and its holder were found through the shared style,
    // while the write below goes to the copy.
    current = ipStyleLookup(style, keyName, &holder);
  }
  // EditCount is stored without marking lines. For other keys the paragraph's first line and the
  // first line of the next paragraph are marked.
  if (strcmp(key, "EditCount") != 0) {
    tline* first = paraStart(line);
    markChanged(first);
    markChanged(nextPara(first));
  }
  IPDoc* doc = docOf(line);
  if (doc && marker && ipDocTLUndoOn(doc)) {
    IPTLAttrUndo saved{};
    // Saved before the new value is written. A null owner with a null value records that the key
    // was absent. If saving fails, the value is not written, so no change goes by without its undo
    // step.
    saved.oldValue = current ? *current : ipdm::nullValue();
    saved.owner = current ? holder : nullptr;
    saved.key = keyName;
    if (int rc = ipTLUndoSave(doc->select, marker, &saved, sizeof saved, IP_TLUNDO_ATTRIBUTE,
                              line && line->page ? line->page->index : -1))
      return rc;
  }
  return ipStyleSet(style, key, &stored);
}

void ipTLGetSqueezeLimits(const tline* line, float* minChar, float* maxChar, float* minWord, float* maxWord) {
  IPDict* style = ipTLGetParaStyle(line, nullptr);
  const char* keys[4] = {"MinCharSqueeze", "MaxCharSqueeze", "MinWordSqueeze", "MaxWordSqueeze"};
  float* outs[4] = {minChar, maxChar, minWord, maxWord};
  for (int i = 0; i < 4; i++) {
    float f = 0;
    // An output is written only when the style has a number for it, so callers fill in their
    // defaults first. Outputs that are not wanted can be null.
    if (outs[i] && ipdm::number(ipStyleGet(style, keys[i]), &f)) *outs[i] = f;
  }
}

int ipTLSetSqueezeLimits(tline* line, float minChar, float maxChar, float minWord, float maxWord) {
  // With 1 as the default, the limits can only widen: a minimum is stored when it is below the
  // current one, a maximum when above. At a current minimum of 0.95, a new 0.97 is ignored and 0.9
  // is stored.
  float cur[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  ipTLGetSqueezeLimits(line, &cur[0], &cur[1], &cur[2], &cur[3]);
  struct {
    const char* key;
    float value;
    bool store;
  } sets[4] = {{"MinCharSqueeze", minChar, minChar < cur[0]},
               {"MaxCharSqueeze", maxChar, maxChar > cur[1]},
               {"MinWordSqueeze", minWord, minWord < cur[2]},
               {"MaxWordSqueeze", maxWord, maxWord > cur[3]}};
  for (const auto& s : sets)
    if (s.store)
      if (int rc = ipTLSetParaReal(line, s.key, s.value)) return rc;
  return 0;
}

// ---- leading and spacing ----

void ipTLGetLeading(const tline* line, const char** mode, float* value) {
  const char* m = ipTLGetLeadingMode(line);
  float v = ipTLGetParaReal(line, "Leading");
  // Under autofit the result is a factor of the font size: Exactly 18 at size 12 becomes Auto 1.5,
  // and a LeadingAdjust of 0.9 makes that 1.35. A size or adjustment of 0 is skipped.
  if (fitMode(line) != 0) {
    float size = line ? ipTLGetFontSize(line) : 0;
    if (size != 0 && isMode(m, "Exactly")) v /= size;
    m = "Auto";
    float adjust = galleyReal(line, "LeadingAdjust");
    if (adjust != 0) v *= adjust;
  }
  // A paragraph without a mode counts as Auto 1.2, and a Leading it may have is ignored.
  if (!m) {
    m = "Auto";
    v = 1.2f;
  }
  if (mode) *mode = m;
  if (value) *value = v;
}

float ipTLGetLeadingPoints(const tline* line, int* fixed) {
  const char* mode = nullptr;
  float value = 0;
  ipTLGetLeading(line, &mode, &value);
  const tline* sizeLine = line;
  // Without a leading, the previous line with chars lends its mode and value. These are read
  // straight from its style, so the galley's adjustment is not applied to them.
  if (value == 0) {
    if (const tline* before = prevNonEmpty(line)) {
      sizeLine = before;
      mode = ipTLGetLeadingMode(before);
      value = ipTLGetParaReal(before, "Leading");
    }
    // If that gives nothing either, the result is 1.2 times the size of the previous line with
    // chars, or of this line if there is none. fixed is not written on this path, so the caller
    // must set it beforehand.
    if (value == 0) return (sizeLine ? ipTLGetFontSize(sizeLine) : 0) * 1.2f;
  }
  if (!mode || isMode(mode, "Auto")) {
    // fixed gets -1 for Auto, 1 for Exactly and 0 for other modes. An Auto factor, even a borrowed
    // one, is applied to this line's own size: 1.2 at size 12 gives 14.4.
    if (fixed) *fixed = -1;
    return value * (line ? ipTLGetFontSize(line) : 0);
  }
  if (fixed) *fixed = isMode(mode, "Exactly") ? 1 : 0;
  return value;
}

float ipTLApplyLeading(const char* mode, float height, float value) {
  // A height of 10 gives 12 with Auto 1.2. AtLeast takes the larger of height and value, and any
  // other mode, null included, takes the value as it is. An Auto factor of 0 or less leaves the
  // height alone.
  if (isMode(mode, "Auto")) return value > 0 ? height * value : height;
  if (isMode(mode, "AtLeast")) return value > height ? value : height;
  return value;
}

float ipTLGetSpaceAfter(const tline* line) {
  float a = ipTLGetParaReal(line, "SpaceAfter");
  int mode = fitMode(line);
  if (mode == 1) {
    float c = galleyReal(line, "LeadingAdjust");
    // A negative space is divided, so that a factor below 1 tightens it as well: with 0.8, 10
    // becomes 8 and -4 becomes -5. ParaAdjust is then added, and the result does not go below 0.
    if (c != 0) a = a >= 0 ? a * c : a / c;
    float r = a + galleyReal(line, "ParaAdjust");
    return r > 0 ? r : 0.0f;
  }
  // In this mode the space is just multiplied and may stay negative. ParaAdjust is not used.
  if (mode == 3) {
    float c = galleyReal(line, "LeadingAdjust");
    if (c != 0) a *= c;
  }
  return a;
}

namespace {

// Exactly <-> Auto: the leading divided or multiplied by the line size (over the autofit scale).
int convertLeading(tline* line, const char* from, const char* to, bool divide) {
  if (!ipTLGetParaStyle(line, nullptr)) return 0;
  float s = ipTLGetFontSize(line);
  // A paragraph in another mode than the one to convert from is left alone, as is a line without a
  // font size, which would make the division impossible.
  if (s == 0 || !isMode(ipTLGetLeadingMode(line), from)) return 0;
  float k = line->gal ? ipStyleGetReal(line->gal->dict, "TS") : 0;
  // The line's size is divided by the galley's TS value where there is one: 9 with 0.75 gives 12.
  // An Exactly leading of 18 then becomes Auto 1.5, and 1.5 goes back to 18.
  float size = k != 0 ? s / k : s;
  float leading = ipTLGetParaReal(line, "Leading");
  float value = divide ? leading / size : leading * size;
  // The mode goes first, and the value is written only if that worked. A result of 1 means that
  // both were stored; 0 covers nothing to do as well as a failed write.
  if (ipTLSetLeadingMode(line, to) != 0 || ipTLSetParaReal(line, "Leading", value) != 0) return 0;
  return 1;
}

}  // namespace

int ipTLLeadingToAuto(tline* line) { return convertLeading(line, "Exactly", "Auto", true); }

int ipTLLeadingToExactly(tline* line) { return convertLeading(line, "Auto", "Exactly", false); }

int ipTLStepLeading(tline* line, IPDict* style, const int* up) {
  if (!style) style = ipTLGetParaStyle(line, nullptr);
  if (!style) return 0;
  // A null pointer counts as a step down. AtLeast and Exactly move by one point, Auto by a tenth:
  // 1.2 goes up to 1.32 or down to 1.08. Up and then down does not return to the start, as 1.32
  // goes to 1.188. Without a known mode the value stays.
  bool raise = up && *up;
  const char* mode = ipStyleGetName(style, "LeadingMode");
  float value = ipStyleGetReal(style, "Leading");
  if (isMode(mode, "AtLeast") || isMode(mode, "Exactly"))
    value += raise ? 1.0f : -1.0f;
  else if (isMode(mode, "Auto"))
    value *= raise ? 1.1f : 0.9f;
  IPVis* marker = nullptr;
  IPDict* own = ipTLGetParaStyle(line, &marker);
  IPObj v;
  // The paragraph's own style goes through the full write with local copy, marking and undo. Any
  // other dictionary is written directly.
  if (own == style) return ipTLSetParaStyleValue(line, style, marker, "Leading", realValue(value, &v));
  return ipStyleSet(style, "Leading", realValue(value, &v));
}

// ---- font and colour for new text ----

int ipTLGetParaSwatchColours(const tline* line, IPColour* fill, IPColour* stroke) {
  IPDoc* doc = docOf(line);
  IPDict* style = ipTLGetParaStyle(line, nullptr);
  // A missing entry means swatch 0 for the fill and -1 for the stroke, the same values that
  // ipTLStyleFromText stores when it looks up no colours.
  int32_t f = ipStyleGetIntDefault(style, "FSwatch", 0);
  int32_t s = ipStyleGetIntDefault(style, "SSwatch", -1);
  int gotFill = fill ? ipDocGetSwatchColour(fill, doc, f) : 0;
  int gotStroke = stroke ? ipDocGetSwatchColour(stroke, doc, s) : 0;
  // If neither colour is found, the fill falls back to a gray with one component. Errors of the
  // lookups are then cleared, and the result tells just whether a stroke colour was found.
  if (!gotFill && !gotStroke && fill) {
    fill->kind = IP_COLOUR_GRAY;
    fill->count = 1;
  }
  kvoClearError();
  return gotStroke ? 1 : 0;
}

int ipTLStyleFromText(tline* line) {
  IPDict* style = ipTLGetParaStyle(line, nullptr);
  // One char of the line serves as the sample for font, size and colours. Without a style or such
  // a char, nothing is changed.
  IPVis* ch = ipTLGetStyleChar(line, 0, nullptr);
  if (!style || !ch) return 0;
  if (IPFont* font = ipTextGetFont(ch))
    if (int rc = ipStyleSetFont(style, font)) return rc;
  IPObj v;
  if (int rc = ipStyleSet(style, "FontSize", realValue(ch->fontSize, &v))) return rc;
  int32_t fill = 0, stroke = -1;
  // For a char in its own font or a Unicode font the colours are not looked up, and the defaults
  // are stored.
  if (!ch->ownFont && !ipTextUsesUnicodeFont(ch)) {
    IPDoc* doc = docOf(line);
    fill = ipDocGetColourSwatch(doc, &ch->fill);
    stroke = ipDocGetColourSwatch(doc, &ch->stroke);
    kvoClearError();
  }
  if (int rc = ipStyleSetInt(style, "FSwatch", fill)) return rc;
  return ipStyleSetInt(style, "SSwatch", stroke);
}

int ipTLSetCharStyleSuperScript(tline* line, IPVis* ch, int32_t value) {
  if (!ch || ch->type != IP_VIS_TEXT) return 0;
  IPDoc* doc = docOf(line);
  // A caller without a line still gets undo, as long as the char knows its own line.
  if (!doc && ch->line) doc = docOf(ch->line);
  const IPObj* current = ipTextGetPropObj(ch, "SuperScript");
  // No change, no dictionary: a missing entry counts as 0, so storing 0 there ends here before
  // anything is made or copied.
  if ((current && current->type == IP_INT && current->u.i == value) || (!current && value == 0)) return 0;
  IPDict* dict = ownPropDict(doc, ch);
  if (!dict) return ipdm::errOr(KVO_ERR_MEMORY);
  if (doc && ipDocTLUndoOn(doc)) {
    IPTLAttrUndo saved{};
    IPDict* holder = nullptr;
    // Looked up after ownPropDict, so the undo record refers to the dictionary that is written
    // below and not to one shared with other chars.
    IPObj* old = ipStyleLookup(dict, ipNameFromStr("SuperScript"), &holder);
    saved.oldValue = old ? *old : ipdm::nullValue();
    saved.owner = old ? holder : nullptr;
    saved.key = ipNameFromStr("SuperScript");
    IPPage* page = line ? line->page : ch->line ? ch->line->page : nullptr;
    if (int rc = ipTLUndoSave(doc->select, ch, &saved, sizeof saved, IP_TLUNDO_ATTRIBUTE, page ? page->index : -1))
      return rc;
  }
  return ipStyleSetInt(dict, "SuperScript", value);
}

int32_t ipTLCharSuperScript(const IPVis* ch) { return ipTextGetProp(ch, "SuperScript"); }

int32_t ipTextGetProp(const IPVis* ch, const char* key) {
  const IPObj* o = ipTextGetPropObj(ch, key);
  // A value that is missing or no integer reads as 0, which matches the writers: they skip storing
  // a 0 where there is no entry.
  return o && o->type == IP_INT ? o->u.i : 0;
}

IPObj* ipTextGetPropObj(const IPVis* ch, const char* key) {
  IPDict* dict = charDict(ch);
  return dict && key ? ipStyleGet(dict, key) : nullptr;
}

int ipTextSetProp(IPDoc* doc, IPVis* ch, const char* key, int32_t value) {
  if (!ch || ch->type != IP_VIS_TEXT || !key) return 0;
  const IPObj* current = ipTextGetPropObj(ch, key);
  // The same early end as in ipTLSetCharStyleSuperScript, but this function saves no undo step.
  if ((current && current->type == IP_INT && current->u.i == value) || (!current && value == 0)) return 0;
  IPDict* dict = ownPropDict(doc, ch);
  return dict ? ipStyleSetInt(dict, key, value) : ipdm::errOr(KVO_ERR_MEMORY);
}

void ipTextSetRawCodes(IPVis* ch, int on) {
  if (!ch || ch->type != IP_VIS_TEXT) return;
  if (on)
    ch->u.text.flags |= IP_TEXT_RAW_CODES;
  else
    ch->u.text.flags &= static_cast<uint16_t>(~IP_TEXT_RAW_CODES);
}

// ---- space-after statistics ----

namespace {

// Kept as raw bytes one after another in a buffer, so the number of pairs is the buffer's length
// divided by this size.
struct StatPair {
  float value;
  int32_t count;
};

KVOBuffer* statRecord(IPDict* style, bool make) {
  IPObj* v = ipdm::probeRaw(style, "StatRecord");
  // The buffer hangs in the style as an in-memory value of operator type, a type that
  // ipTLWriteTextAttribs leaves out when it writes entries.
  if (v && v->type == IP_OPERATOR && v->u.ptr) return static_cast<KVOBuffer*>(v->u.ptr);
  if (!make || !style) return nullptr;
  KVOBuffer* made = kvoBufferCreateX();
  if (!made) return nullptr;
  if (ipStyleSetMemValue(style, "StatRecord", made) != 0) {
    // The style owns the buffer only once the entry is stored, so after a failure it must be freed
    // here.
    kvoBufferFree(made);
    return nullptr;
  }
  return made;
}

}  // namespace

int ipTLRecordSpaceAfterStats(tline* line) {
  for (tline* a = line; a; a = a->next) {
    tline* b = a->next;
    // Only the gap between two paragraphs counts: the line must end one, and the next line must be
    // in the same galley.
    if (!b || b->gal != a->gal || !ipTLEndsWithParaMark(a)) continue;
    IPDict* style = ipTLGetParaStyle(a, nullptr);
    if (!style) continue;
    // The gap is cut to hundredths, so 3.456 counts as 3.45 and small differences in position do
    // not split one spacing into many values. A negative sum is recorded as 0.
    float g100 = std::trunc(ipTLGetLineGap(a, b, nullptr) * 100.0f);
    float x = ipTLGetSpaceAfter(a) + g100 / 100.0f;
    if (int rc = ipTLStatRecordAdd(style, x > 0 ? x : 0.0f)) return rc;
  }
  IPDoc* doc = docOf(line);
  IPArray* paras = doc ? ipDocGetStyleArray(doc, ipNameFromStr("Para")) : nullptr;
  for (int32_t i = 0; paras && i < ipArrayGetCount(paras); i++) {
    IPObj* v = ipArrayGet(paras, i);
    // Once the lines are counted, each style in the Para array takes its most frequent value and
    // gives up its record.
    if (v && v->type == IP_DICT) ipTLChooseSpaceAfter(v->u.dict);
  }
  kvoClearError();
  return 0;
}

int ipTLStatRecordAdd(IPDict* style, float value) {
  if (!style) return 0;
  KVOBuffer* record = statRecord(style, true);
  if (!record) return ipdm::errOr(KVO_ERR_MEMORY);
  auto* pairs = reinterpret_cast<StatPair*>(kvoBufferGetData(record));
  size_t n = kvoBufferGetLength(record) / sizeof(StatPair);
  // Values within 0.0005 count as one, and the pair keeps the value that was met first. A new
  // value starts with count 1.
  for (size_t i = 0; i < n; i++)
    if (std::fabs(pairs[i].value - value) <= 0.0005f) {
      pairs[i].count++;
      return 0;
    }
  StatPair p{value, 1};
  return kvoBufferAppend(record, &p, sizeof p);
}

int ipTLChooseSpaceAfter(IPDict* style) {
  KVOBuffer* record = statRecord(style, false);
  if (!record) return 0;
  auto* pairs = reinterpret_cast<StatPair*>(kvoBufferGetData(record));
  size_t n = kvoBufferGetLength(record) / sizeof(StatPair);
  int rc = 0;
  if (n > 0) {
    size_t best = 0;
    // Only a larger count wins, so in a tie the value recorded first stays: 6 and 12 with three
    // uses each give 6.
    for (size_t i = 1; i < n; i++)
      if (pairs[i].count > pairs[best].count) best = i;
    IPObj v;
    rc = ipStyleSet(style, "SpaceAfter", realValue(pairs[best].value, &v));
  }
  // The record is freed and its entry removed even when storing SpaceAfter failed, so the next run
  // starts counting from nothing.
  kvoBufferFree(record);
  ipdm::remove(style, "StatRecord");
  return rc;
}

int ipTLCopyStyleEntry(const char* key, IPObj* value, void* target) {
  IPDict* to = static_cast<IPDict*>(target);
  // Skipped entries return 0, like copied ones. Parent is not carried over, and a key the target
  // already has keeps its own value.
  if (!key || !value || !to || !strcmp(key, "Parent") || ipdm::probeRaw(to, key)) return 0;
  IPObj copy;
  // The value is copied into the target's document first, since it may come from another one.
  if (int rc = ipDictCopyValueToDoc(to->doc, value, &copy)) return rc;
  return ipStyleSet(to, key, &copy);
}

// ---- writing into page content ----

IPTLWriteState* ipTLPageWriteState(IPPage* page) {
  if (!page) return nullptr;
  // Made at the first use and kept on the page, so that lastStyle and openAttribs carry over from
  // one written char to the next. It comes from the page's arena and is not freed here.
  if (!page->writerState) page->writerState = kvoChainCalloc(page->smallArena, sizeof(IPTLWriteState));
  if (!page->writerState) IP_ERR(KVO_ERR_MEMORY, "ipTLPageWriteState");
  return static_cast<IPTLWriteState*>(page->writerState);
}

namespace {

void putf(std::string* out, const char* format, const char* text) {
  // Output longer than the buffer is cut by snprintf, so this is meant for short names and not for
  // values.
  char buf[300];
  snprintf(buf, sizeof buf, format, text);
  *out += buf;
}

// The char's property dictionary as text attributes: null for a style marker and for a
// dictionary with nothing but its Type.
IPDict* attribsToWrite(const IPVis* ch) {
  IPDict* props = isStyleMarker(ch) ? nullptr : charDict(ch);
  int32_t n = props ? ipDictGetCount(props) : 0;
  // The writers below add a Type to the char's own dictionary. A dictionary left with nothing else
  // must still count as empty.
  if (n == 1 && ipdm::probeRaw(props, "Type")) n = 0;
  return n > 0 ? props : nullptr;
}

bool lastHasSoftHyphen(const tline* line) {
  IPDict* d = line && line->count > 0 ? charDict(line->chars[line->count - 1]) : nullptr;
  IPObj* v = d ? ipdm::probeRaw(d, "SoftHyphen") : nullptr;
  // An integer or boolean 0 means no soft hyphen; an entry of any other type counts as one.
  return v && !(v->type == IP_INT && v->u.i == 0) && !(v->type == IP_BOOL && v->u.i == 0);
}

}  // namespace

int ipTLWriteParaMarking(std::string* out, IPPage* page, IPVis* ch) {
  IPTLWriteState* st = ipTLPageWriteState(page);
  if (!out || !st || !st->gal || !ch) return 0;
  tline* line = nullptr;
  int32_t index = -1;
  // Called for every run written: the char's own line is searched (when the galley's chain
  // reaches it), every line's chars only when the char's record names no line of the chain.
  for (int pass = 0; pass < 2 && !line; pass++)
    for (tline* l = st->gal->first; l && !line; l = l->next) {
      // The first pass looks at the char's own line and skips the rest. The second takes the lines
      // one by one.
      if (pass == 0 && l != ch->line) continue;
      for (int32_t i = 0; i < l->count; i++)
        if (l->chars[i] == ch) {
          line = l;
          index = i;
          break;
        }
    }
  if (!line) return 0;
  IPDict* style = ipTLGetParaStyle(line, nullptr);
  if (!style) return 0;
  // Within the same paragraph style, only the first char of a line writes something: how the line
  // before it ended. The first line on a page counts as wrapped, as the line before it belongs to
  // another page.
  if (style == st->lastStyle) {
    if (index != 0) return 0;
    const tline* before = line->prev;
    if (!before || before->page != line->page)
      putf(out, "/%s MP\n", "LineWrap");
    else if (before->count > 0 && markerCode(before->chars[before->count - 1]) == IP_TL_MARK_LINE)
      ;  // the break char writes its own point: a second would read back as two breaks
    else if (lastHasSoftHyphen(before))
      putf(out, "/%s MP\n", "LineHyphen");
    return 0;
  }
  IPObj value;
  // An indirect style is named by its reference, a direct one is given as the dictionary. The
  // content stream then refers to it by the resource name.
  uint32_t ref = ipDictGetRef(style);
  if (ref)
    ipObjSetRef(ref, &value);
  else
    ipObjSetDict(style, &value);
  IPName* name = ipResDictAddTmpWithSuffix(page->resources, page->doc, &value, "Para", nullptr, page->index + 1);
  if (!name) return 0;
  putf(out, "/%s <<\n", "KestuObject");
  *out += "/Type /Para\n";
  putf(out, "/Name /%s\n", ipNameGetStr(name));
  *out += ">> DP\n";
  ipdm::remove(style, "StatRecord");
  // Remembered so that the following chars of the same style take the short way above. The result
  // is 1 only when a paragraph marking was written.
  st->lastStyle = style;
  if (ipStyleHasParent(style)) ipStyleRegisterParent(page->doc ? page->doc->parseContext : nullptr, style);
  return 1;
}

bool ipTLCharContinuesRun(IPPage* page, const IPVis* written, IPVis* ch) {
  IPTLWriteState* st = ipTLPageWriteState(page);
  if (!st || !st->gal || !written || !ch || ch->type != IP_VIS_TEXT || !ch->line || ch->line != written->line)
    return false;
  const tline* line = ch->line;
  // The first char of a line cannot continue a run, because ipTLWriteParaMarking may have to write
  // a point before it.
  if (line->gal != st->gal || line->count == 0 || line->chars[0] == ch) return false;
  IPDict* props = attribsToWrite(ch);
  // Without attributes of its own, the char continues the run only if none are open; otherwise the
  // end marking has to be written first.
  if (!props) return st->openAttribs == nullptr;
  if (!st->openAttribs) return false;
  // Type is part of what is written (see below): equal dictionaries compare equal with it.
  if (ipStyleSetNameValue(props, "Type", "TextAttribs")) return false;
  // ipDictEqual gives 0 for equal dictionaries, so 0 means that the char can join the run.
  return ipDictEqual(props, st->openAttribs) == 0;
}

int ipTLWriteTextAttribs(std::string* out, IPPage* page, IPVis* ch) {
  IPTLWriteState* st = ipTLPageWriteState(page);
  if (!out || !st) return 0;
  IPDict* props = attribsToWrite(ch);
  if (props) {
    // Type is part of what is written: set first, so that equal dictionaries compare equal.
    if (int rc = ipStyleSetNameValue(props, "Type", "TextAttribs")) return rc;
    // The same attributes are still open, so nothing is written. A different set is written
    // without an end marking before it and takes the place of the old one.
    if (st->openAttribs && ipDictEqual(props, st->openAttribs) == 0) return 0;
    putf(out, "/%s <<\n", "KestuObject");
    for (IPDictEntry* e = ipDictFirstEntry(props); e; e = ipDictNextEntry(e)) {
      if (e->value.type == IP_OPERATOR) continue;  // in-memory values are never written
      IPName* key = ipNameFromStr(e->key);
      if (!key) return ipdm::errOr(KVO_ERR_MEMORY);
      // Room for the longest name: each of 255 bytes can become a three-char # escape, plus the
      // slash and the terminator, 767 in all.
      char name[3 * 255 + 2];
      ipFormatName(key, name);
      uint32_t length = 0;
      uint8_t* text = ipObjSerialiseToMem(page->doc, &e->value, &length);
      if (!text) return ipdm::errOr(KVO_ERR_MEMORY);
      *out += name;
      *out += ' ';
      out->append(reinterpret_cast<const char*>(text), length);
      *out += '\n';
      free(text);
    }
    *out += ">> DP\n";
    // A pointer and not a copy is kept, so this dictionary must stay alive while later chars are
    // compared with it.
    st->openAttribs = props;
    IPObj* id = ipdm::probeQuiet(ipTLCharGetField(ch), "ID");
    if (id && id->type == IP_INT) ipTLPageAddFieldID(page, id->u.i);
    // Raw codes in the text are also noted on the page dictionary, so that the page itself shows
    // how its text is to be read.
    if (ipTextUsesRawCodes(ch) && page->dict) {
      IPObj t;
      ipStyleSet(page->dict, "TextIsUnicode", ipObjSetBool(1, &t));
    }
    return 0;
  }
  // A char without attributes closes the open set once. With openAttribs cleared, further plain
  // chars write nothing.
  if (st->openAttribs) {
    putf(out, "\n/%s MP\n", "TextAttribsEnd");
    st->openAttribs = nullptr;
  }
  return 0;
}
