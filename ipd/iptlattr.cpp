// Paragraph styles found on and set onto the style markers of text lines.
#include "ipd/iptlattr.h"

#include <cstdint>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipnametree.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfont.h"
#include "ipd/iptext.h"
#include "ipd/iptline.h"
#include "ipd/iptlinsert.h"
#include "ipd/ipvisual.h"

namespace {

constexpr int32_t kMaxChainSteps = 1 << 22;

bool styleMarker(const IPVis* v) {
  if (!v || v->type != IP_VIS_TEXT) return false;
  bool own = v->ownFont || (v->u.text.font && (v->u.text.font->kind & 0x80));
  if (!own) return false;
  int32_t code = v->u.text.codes && v->u.text.codes->count > 0 ? v->u.text.codes->chars[0].code
                 : v->glyphs && v->glyphCount > 0               ? v->glyphs[0].code
                                                                : -1;
  return code == IP_TL_MARK_PARA || code == IP_TL_MARK_STYLE;
}

}  // namespace

IPDict* ipTLGetParaStyle(const tline* line, IPVis** marker) {
  if (marker) *marker = nullptr;
  int32_t steps = 0;
  for (const tline* l = line; l && ++steps < kMaxChainSteps; l = l->next) {
    if (l->count <= 0 || !styleMarker(l->chars[l->count - 1])) continue;
    int32_t k = l->count - 1;
    while (k > 0 && styleMarker(l->chars[k - 1])) k--;
    IPVis* m = l->chars[k];
    if (marker) *marker = m;
    return m->u.text.ownStyle && m->attributes.type == IP_DICT ? m->attributes.u.dict : nullptr;
  }
  return nullptr;
}

int ipTLSetParaStyle(tline* line, IPDict* style) {
  if (!line) return 0;
  IPVis* marker = nullptr;
  (void)ipTLGetParaStyle(line, &marker);
  tline* last = ipTLGetLast(line);
  if (!marker) {
    if (int rc = ipTLEndWithMarker(last, IP_TL_MARK_STYLE)) return rc;
    (void)ipTLGetParaStyle(last, &marker);
    if (!marker) return 0;
    CodeString* cs = marker->u.text.codes;
    if (cs && cs->count > 0) cs->chars[0].code = cs->chars[0].unicode = IP_TL_MARK_PARA;
  }
  marker->u.text.ownStyle = style ? 1 : 0;
  marker->attributes.type = style ? IP_DICT : IP_NULL;
  marker->attributes.u.dict = style;
  if (last) last->dirty = last->changed = 1;
  return 0;
}

namespace {

const char* const kAlignNames[][2] = {{"L", "Start"},   {"C", "Center"},     {"R", "End"},
                                      {"F", "Justify"}, {"A", "JustifyAll"}, {"f", "JustifyRight"}};

float rounded(float v) { return static_cast<float>(static_cast<int64_t>(v * 1000.0f + 0.5f)) / 1000.0f; }

const char* nameText(const IPObj* v) { return v && v->type == IP_NAME ? ipNameGetStr(v->u.name) : nullptr; }

}  // namespace

IPObj* ipTLGetParaAttr(const tline* line, const char* key) {
  IPVis* marker = nullptr;
  if (!ipTLGetParaStyle(line, &marker) || !marker) return nullptr;
  return ipVisGetAttr(marker, key);
}

float ipTLGetParaReal(const tline* line, const char* key) {
  const IPObj* v = ipTLGetParaAttr(line, key);
  if (!v) return 0;
  if (v->type == IP_REAL) return v->u.r;
  if (v->type == IP_INT) return static_cast<float>(v->u.i);
  return 0;
}

int ipTLSetParaAttr(tline* line, const char* key, const IPObj* value) {
  IPDict* style = ipTLGetParaStyle(line, nullptr);
  if (!style) return kvoErrorCode();
  if (int rc = ipdm::put(style, key, value)) return rc;
  if (std::strcmp(key, "EditCount") != 0) {
    ipTLSetChanged(ipTLGetParaStart(line));
    ipTLSetChanged(ipTLGetNextPara(line));
  }
  return 0;
}

int ipTLSetParaReal(tline* line, const char* key, float v) {
  IPObj o;
  return ipTLSetParaAttr(line, key, ipObjSetReal(rounded(v), &o));
}

int ipTLSetLeadingMode(tline* line, const char* name) {
  IPDict* style = ipTLGetParaStyle(line, nullptr);
  if (!style) return kvoErrorCode();
  if (int rc = ipdm::putName(style, "LeadingMode", name)) return rc;
  ipTLSetChanged(ipTLGetParaStart(line));
  return 0;
}

char ipTLGetParaAlign(const tline* line) {
  const char* name = nameText(ipTLGetParaAttr(line, "TextAlign"));
  for (const auto& e : kAlignNames)
    if (name && std::strcmp(name, e[1]) == 0) return e[0][0];
  return 'L';
}

int ipTLSetAlign(tline* line, char letter) {
  IPDict* style = ipTLGetParaStyle(line, nullptr);
  if (!style) return kvoErrorCode();
  const char* name = "Start";
  for (const auto& e : kAlignNames)
    if (e[0][0] == letter) name = e[1];
  if (int rc = ipdm::putName(style, "TextAlign", name)) return rc;
  ipTLSetChanged(ipTLGetParaStart(line));
  return 0;
}

void ipTLSetSqueezeLimits(tline* line, float minChar, float maxChar, float minWord, float maxWord) {
  auto stored = [&](const char* key) {
    const IPObj* v = ipTLGetParaAttr(line, key);
    return v && v->type == IP_REAL ? v->u.r : (v && v->type == IP_INT ? static_cast<float>(v->u.i) : 1.0f);
  };
  if (minChar < stored("MinCharSqueeze")) (void)ipTLSetParaReal(line, "MinCharSqueeze", minChar);
  if (maxChar > stored("MaxCharSqueeze")) (void)ipTLSetParaReal(line, "MaxCharSqueeze", maxChar);
  if (minWord < stored("MinWordSqueeze")) (void)ipTLSetParaReal(line, "MinWordSqueeze", minWord);
  if (maxWord > stored("MaxWordSqueeze")) (void)ipTLSetParaReal(line, "MaxWordSqueeze", maxWord);
}

void ipTLGetLeading(const tline* line, const char** mode, float* value) {
  const char* m = nameText(ipTLGetParaAttr(line, "LeadingMode"));
  float v = ipTLGetParaReal(line, "Leading");
  if (!m) {
    m = "Auto";
    v = 1.2f;
  }
  if (mode) *mode = m;
  if (value) *value = v;
}

float ipTLGetLeadingPoints(const tline* line, int* fixed) {
  if (!line) return 0;
  const char* mode = nullptr;
  float value = 0;
  ipTLGetLeading(line, &mode, &value);
  if (value == 0) {
    tline* prev = const_cast<tline*>(line);
    int32_t i = 0;
    if (ipTLPrevPos(&prev, &i) && prev != line) ipTLGetLeading(prev, &mode, &value);
    if (value == 0) return line->size * 1.2f;
  }
  if (std::strcmp(mode, "Auto") == 0) {
    if (fixed) *fixed = -1;
    return value * line->size;
  }
  if (fixed) *fixed = std::strcmp(mode, "Exactly") == 0 ? 1 : 0;
  return value;
}

float ipTLGetSpaceAfter(const tline* line) { return ipTLGetParaReal(line, "SpaceAfter"); }
