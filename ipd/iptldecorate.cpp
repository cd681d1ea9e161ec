// Text decorations: the per-char record, its content property string and private content
// marks, and decorations set over a selection.
#include "ipd/iptldecorate.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/icharconv.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipmatrix.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ipselect.h"
#include "ipd/ipstring.h"
#include "ipd/iptext.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselset.h"
#include "ipd/iptlundo.h"
#include "ipd/ipvisual.h"

namespace {

constexpr size_t kLabelUnits = 40;
constexpr size_t kUidChars = 10;

bool validKind(int kind) { return kind == IP_DECORATION_UNDERLINE || kind == IP_DECORATION_STRIKETHROUGH; }

IPTextDecoration* recordOf(const IPVis* v) {
  return v && v->type == IP_VIS_TEXT ? static_cast<IPTextDecoration*>(v->u.text.decoration) : nullptr;
}

bool colourEqual(const IPColour& a, const IPColour& b) {
  if (a.kind != b.kind || a.count != b.count) return false;
  for (int i = 0; i < a.count; i++)
    if (std::fabs(a.c[i] - b.c[i]) > 0.0005f) return false;
  return true;
}

IPColour black() {
  IPColour c{};
  c.kind = IP_COLOUR_GRAY;
  c.count = 1;
  c.c[0] = 0;
  return c;
}

// The number in the engine's compact form.
std::string number(float v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.4f", static_cast<double>(v));
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// UTF-8 bytes of the label written as the inside of a literal string: the delimiters and the
// backslash escaped, bytes outside printable ASCII as octal escapes.
std::string escapedLabel(const char16_t* label) {
  std::string utf8;
  for (size_t i = 0; i < kLabelUnits && label[i]; i++) {
    uint32_t c = label[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < kLabelUnits && label[i + 1] >= 0xDC00 && label[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (label[++i] - 0xDC00);
    char bytes[8];
    int n = iUTF8EncodePoint(c, bytes);
    utf8.append(bytes, n > 0 ? static_cast<size_t>(n) : 0);
  }
  std::string out;
  for (unsigned char b : utf8) {
    if (b == '(' || b == ')' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b < 32 || b > 126) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\%03o", b);
      out += esc;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

}  // namespace

float ipTDDefaultOffset(int kind, float size) {
  return kind == IP_DECORATION_STRIKETHROUGH ? size * 0.33333334f : -0.0757f * size;
}
float ipTDDefaultWidth(float size) { return 0.0493f * size; }

void ipTDInit(IPTextDecoration* r) {
  if (!r) return;
  memset(r, 0, sizeof *r);
  for (IPTextDecorationHalf& h : r->half) {
    h.autoOffset = h.autoWidth = h.colourFollowsText = 1;
    h.colour = black();
  }
}

int ipTDIsOn(const IPTextDecoration* r, int kind) { return r && validKind(kind) ? r->half[kind].on : 0; }

float ipTDGetOffset(const IPTextDecoration* r, int kind, float size, int* autoFlag) {
  bool a = !r || !validKind(kind) || r->half[kind].autoOffset;
  if (autoFlag) *autoFlag = a;
  return a ? ipTDDefaultOffset(kind, size) : r->half[kind].offset;
}

float ipTDGetWidth(const IPTextDecoration* r, int kind, float size, int* autoFlag) {
  bool a = !r || !validKind(kind) || r->half[kind].autoWidth;
  if (autoFlag) *autoFlag = a;
  return a ? ipTDDefaultWidth(size) : r->half[kind].width;
}

void ipTDGetExtensions(const IPTextDecoration* r, int kind, float* left, float* right) {
  bool ok = r && validKind(kind);
  if (left) *left = ok ? r->half[kind].leftExtension : 0;
  if (right) *right = ok ? r->half[kind].rightExtension : 0;
}

void ipTDGetColour(const IPTextDecoration* r, int kind, IPColour* out) {
  if (out) *out = r && validKind(kind) ? r->half[kind].colour : black();
}

int ipTDGetColourFollowsText(const IPTextDecoration* r, int kind) {
  return r && validKind(kind) ? r->half[kind].colourFollowsText : 1;
}

#define TD_SETTER(fn, type, field, bit)                                  \
  void fn(IPTextDecoration* r, int kind, type value) {                   \
    if (!r || !validKind(kind)) return;                                  \
    r->half[kind].field = value;                                         \
    r->half[kind].mixedMask = static_cast<uint8_t>(r->half[kind].mixedMask & ~(bit)); \
  }
TD_SETTER(ipTDSetWidth, float, width, IP_DECORATION_MIXED_WIDTH)
TD_SETTER(ipTDSetOffset, float, offset, IP_DECORATION_MIXED_OFFSET)
#undef TD_SETTER

void ipTDSetAutoOffset(IPTextDecoration* r, int kind, int on) {
  if (!r || !validKind(kind)) return;
  r->half[kind].autoOffset = on ? 1 : 0;
  ipTDClearMixed(r, kind, IP_DECORATION_MIXED_AUTO_OFFSET);
}

void ipTDSetAutoWidth(IPTextDecoration* r, int kind, int on) {
  if (!r || !validKind(kind)) return;
  r->half[kind].autoWidth = on ? 1 : 0;
  ipTDClearMixed(r, kind, IP_DECORATION_MIXED_AUTO_WIDTH);
}

void ipTDSetColourFollowsText(IPTextDecoration* r, int kind, int on) {
  if (!r || !validKind(kind)) return;
  r->half[kind].colourFollowsText = on ? 1 : 0;
  ipTDClearMixed(r, kind, IP_DECORATION_MIXED_FOLLOWS_TEXT);
}

void ipTDSetColour(IPTextDecoration* r, int kind, const IPColour* colour) {
  if (!r || !validKind(kind) || !colour) return;
  r->half[kind].colour = *colour;
  ipTDClearMixed(r, kind, IP_DECORATION_MIXED_COLOUR);
}

void ipTDSetLabel(IPTextDecoration* r, const char16_t* label) {
  if (!r) return;
  IPTextDecorationHalf& h = r->half[IP_DECORATION_STRIKETHROUGH];
  size_t n = 0;
  while (label && n + 1 < kLabelUnits && label[n]) {
    h.label[n] = label[n];
    n++;
  }
  h.label[n] = 0;
  ipTDClearMixed(r, IP_DECORATION_STRIKETHROUGH, IP_DECORATION_MIXED_LABEL);
}

int ipTDFieldIsCommon(const IPTextDecoration* r, int kind, uint8_t bit) {
  return r && validKind(kind) ? (r->half[kind].mixedMask & bit) == 0 : 1;
}

void ipTDClearMixed(IPTextDecoration* r, int kind, uint8_t bits) {
  if (r && validKind(kind)) r->half[kind].mixedMask = static_cast<uint8_t>(r->half[kind].mixedMask & ~bits);
}

void ipTDClear(IPTextDecoration* r) {
  if (r) r->half[0].on = r->half[1].on = 0;
}

int ipTDHalfEqual(const IPTextDecorationHalf* a, const IPTextDecorationHalf* b) {
  if (!a || !b) return a == b;
  if (a->on != b->on) return 0;
  if (!a->on) return 1;
  return a->autoOffset == b->autoOffset && a->autoWidth == b->autoWidth &&
         a->colourFollowsText == b->colourFollowsText && a->coversTrailingSpace == b->coversTrailingSpace &&
         (a->autoOffset || a->offset == b->offset) && (a->autoWidth || a->width == b->width) &&
         a->leftExtension == b->leftExtension && a->rightExtension == b->rightExtension &&
         memcmp(a->label, b->label, sizeof a->label) == 0 && strncmp(a->uid, b->uid, kUidChars) == 0 &&
         (a->colourFollowsText || colourEqual(a->colour, b->colour));
}

int ipTDEqual(const IPTextDecoration* a, const IPTextDecoration* b) {
  if (!a || !b) {
    const IPTextDecoration* r = a ? a : b;
    return !r || (!r->half[0].on && !r->half[1].on);
  }
  return ipTDHalfEqual(&a->half[0], &b->half[0]) && ipTDHalfEqual(&a->half[1], &b->half[1]);
}

IPTextDecoration* ipTDCopy(KVOChain* arena, const IPTextDecoration* r) {
  if (!r) return nullptr;
  auto* c = static_cast<IPTextDecoration*>(kvoChainMemdup(arena, r, sizeof *r));
  if (!c) IP_ERR(KVO_ERR_MEMORY, "ipTDCopy");
  return c;
}

void ipTDScale(IPTextDecoration* r, const IPMatrix* m) {
  if (!r || !m) return;
  float sx = std::sqrt(m->a * m->a + m->b * m->b);
  float sy = std::sqrt(m->c * m->c + m->d * m->d);
  for (IPTextDecorationHalf& h : r->half) {
    if (!h.autoWidth) h.width *= sy;
    if (!h.autoOffset) h.offset *= sy;
    h.leftExtension *= sx;
    h.rightExtension *= sx;
  }
}

int ipTextHasUnderline(const IPVis* text) { return ipTDIsOn(recordOf(text), IP_DECORATION_UNDERLINE); }
int ipTextHasStrike(const IPVis* text) { return ipTDIsOn(recordOf(text), IP_DECORATION_STRIKETHROUGH); }

int ipTextSetDecorationOn(IPPage* page, IPVis* text, int kind, int on) {
  if (!text || text->type != IP_VIS_TEXT || !validKind(kind)) return 0;
  if ((text->u.text.flags & IP_TL_CHAR_LIST_LABEL) || ipTLCharIsMarker(text)) return 0;
  IPTextDecoration* r = recordOf(text);
  if (!r) {
    if (!on) return 0;
    if (!page) return KVO_ERR_INVALID_ARG;
    r = static_cast<IPTextDecoration*>(kvoChainAlloc(page->objectArena, sizeof *r));
    if (!r) {
      IP_ERR(KVO_ERR_MEMORY, "ipTextSetDecorationOn");
      return KVO_ERR_MEMORY;
    }
    ipTDInit(r);
    text->u.text.decoration = r;
  }
  if (page && ipDocTLUndoOn(page->doc)) ipTLUndoSave(ipDocGetSelect(page->doc), text, nullptr, 0, IP_TLUNDO_CONTENT_ID, page->index);
  r->half[kind].on = on ? 1 : 0;
  text->u.text.contentId++;
  return 0;
}

char* ipTDToStr(IPVis* text, int kind) {
  if (!validKind(kind)) return nullptr;
  char* out = static_cast<char*>(kvoMalloc(500, "ipTDToStr"));
  if (!out) return nullptr;
  out[0] = 0;
  IPTextDecoration* r = recordOf(text);
  if (!r) return out;
  IPTextDecorationHalf& h = r->half[kind];
  std::string s;
  if (!h.autoOffset) s += "/o " + number(h.offset) + " ";
  if (!h.autoWidth) s += "/w " + number(h.width) + " ";
  if (!h.colourFollowsText) {
    if (!h.uid[0] && kvoRandomName(h.uid, sizeof h.uid) != 0) h.uid[0] = 0;
    h.uid[kUidChars - 1] = 0;
    s += std::string("/uid /") + h.uid + " ";
  }
  if (h.label[0]) s += "/l (" + escapedLabel(h.label) + ") ";
  if (s.size() >= 500) s.resize(499);
  memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

void ipTDFromDict(IPTextDecorationHalf* h, IPDict* d) {
  if (!h || !d) return;
  float v = 0;
  if (ipdm::number(ipdm::probeQuiet(d, "o"), &v)) {
    h->offset = v;
    h->autoOffset = 0;
  }
  if (ipdm::number(ipdm::probeQuiet(d, "w"), &v)) {
    h->width = v;
    h->autoWidth = 0;
  }
  IPObj* uid = ipdm::probeQuiet(d, "uid");
  if (uid && uid->type == IP_NAME) {
    snprintf(h->uid, sizeof h->uid, "%.9s", ipNameGetStr(uid->u.name));
    h->colourFollowsText = 0;
  }
  IPObj* l = ipdm::probeQuiet(d, "l");
  if (l && l->type == IP_STRING && l->u.string) {
    const IPSTRING* str = l->u.string;
    std::string bytes(reinterpret_cast<const char*>(str->bytes), str->length);
    size_t n = 0;
    for (size_t at = 0; at < bytes.size() && n + 1 < kLabelUnits;) {
      int len = 0;
      uint32_t c = iUTF8DecodePoint(bytes.c_str() + at, &len);
      at += len > 0 ? static_cast<size_t>(len) : 1;
      if (c >= 0x10000) {
        if (n + 2 >= kLabelUnits) break;
        c -= 0x10000;
        h->label[n++] = static_cast<char16_t>(0xD800 + (c >> 10));
        h->label[n++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
      } else {
        h->label[n++] = static_cast<char16_t>(c);
      }
    }
    h->label[n] = 0;
  }
}

int ipTextApplyDecorationDict(IPPage* page, IPVis* text, IPDict* dict) {
  if (!text || text->type != IP_VIS_TEXT) return 0;
  const char* keys[2] = {"TDUnder", "TDStrike"};
  for (int kind = 0; kind < 2; kind++) {
    IPObj* v = dict ? ipdm::probeQuiet(dict, keys[kind]) : nullptr;
    if (int rc = ipTextSetDecorationOn(page, text, kind, v ? 1 : 0)) return rc;
    IPTextDecoration* r = recordOf(text);
    if (v && r) {
      if (v->type == IP_DICT) ipTDFromDict(&r->half[kind], v->u.dict);
    }
  }
  return 0;
}

namespace {

bool isPoint(const IPVis* v, const char* tag) {
  if (!v || (v->type != IP_VIS_DP && v->type != IP_VIS_MP)) return false;
  const char* t = v->tag ? v->tag
                         : (v->attributes.type == IP_NAME ? ipNameGetStr(v->attributes.u.name) : nullptr);
  return t && strcmp(t, tag) == 0;
}

IPDict* pointDict(const IPVis* v) {
  if (v->markedDict) return v->markedDict;
  return v->u.marked.type == IP_DICT ? v->u.marked.u.dict : nullptr;
}

}  // namespace

void ipPageReadDecorationTags(IPPage* page) {
  if (!page) return;
  IPDict* current = nullptr;
  bool inRun = false;
  for (IPVis* v = page->first; v;) {
    IPVis* next = ipVisGetNextDeep(v);
    if (isPoint(v, "KvoTDD")) {
      current = pointDict(v);
      inRun = true;
      ipVisUnlink(page, v);
    } else if (inRun && v->type == IP_VIS_TEXT) {
      ipTextApplyDecorationDict(page, v, current);
    }
    v = next;
  }
}

void ipPageReadDecorationColours(IPPage* page) {
  if (!page) return;
  for (IPVis* v = page->first; v;) {
    IPVis* next = ipVisGetNextDeep(v);
    if (!isPoint(v, "KvoTDA")) {
      v = next;
      continue;
    }
    IPDict* d = pointDict(v);
    IPObj* uid = d ? ipdm::probeQuiet(d, "uid") : nullptr;
    IPVis* path = v->next;
    if (uid && uid->type == IP_NAME && path && path->type == IP_VIS_PATH) {
      const char* name = ipNameGetStr(uid->u.name);
      for (IPVis* t = page->first; t; t = ipVisGetNextDeep(t)) {
        IPTextDecoration* r = recordOf(t);
        for (int k = 0; r && k < 2; k++)
          if (strncmp(r->half[k].uid, name, kUidChars - 1) == 0) r->half[k].colour = path->stroke;
      }
      if (next == path) next = ipVisGetNextDeep(path);
      ipVisUnlink(page, path);
    }
    ipVisUnlink(page, v);
    v = next;
  }
}

namespace {

struct CommonWalk {
  int kind;
  IPTextDecoration* out;
  bool first = true;
};

int commonChar(IPVis* ch, tline* line, int32_t index, void* user) {
  (void)line;
  (void)index;
  auto* w = static_cast<CommonWalk*>(user);
  if (ipTLCharIsMarker(ch)) return 0;
  IPTextDecorationHalf h{};
  if (IPTextDecoration* r = recordOf(ch)) {
    h = r->half[w->kind];
  } else {
    IPTextDecoration d;
    ipTDInit(&d);
    h = d.half[w->kind];
    h.width = ipTDDefaultWidth(ch->u.text.fontSize);
    h.offset = ipTDDefaultOffset(w->kind, ch->u.text.fontSize);
  }
  IPTextDecorationHalf& o = w->out->half[w->kind];
  if (w->first) {
    o = h;
    o.mixedMask = 0;
    w->first = false;
    return 0;
  }
  uint8_t m = 0;
  if (!colourEqual(o.colour, h.colour)) m |= IP_DECORATION_MIXED_COLOUR;
  if (std::fabs(o.offset - h.offset) > 0.0005f) m |= IP_DECORATION_MIXED_OFFSET;
  if (std::fabs(o.width - h.width) > 0.0005f) m |= IP_DECORATION_MIXED_WIDTH;
  if (o.on != h.on) m |= IP_DECORATION_MIXED_ON;
  if (o.autoOffset != h.autoOffset) m |= IP_DECORATION_MIXED_AUTO_OFFSET;
  if (o.autoWidth != h.autoWidth) m |= IP_DECORATION_MIXED_AUTO_WIDTH;
  if (o.colourFollowsText != h.colourFollowsText) m |= IP_DECORATION_MIXED_FOLLOWS_TEXT;
  if (memcmp(o.label, h.label, sizeof o.label) != 0) m |= IP_DECORATION_MIXED_LABEL;
  o.mixedMask |= m;
  return 0;
}

struct SetWalk {
  const IPTextDecoration* record;
  int kind;
  int rc = 0;
};

int setChar(IPVis* ch, tline* line, int32_t index, void* user) {
  (void)index;
  auto* w = static_cast<SetWalk*>(user);
  if (ipTLCharIsMarker(ch) || (ch->u.text.flags & IP_TL_CHAR_LIST_LABEL)) return 0;
  IPPage* page = line ? line->page : nullptr;
  if (page && ipDocTLUndoOn(page->doc) && recordOf(ch))
    ipTLUndoSave(ipDocGetSelect(page->doc), ch, recordOf(ch), sizeof(IPTextDecoration), IP_TLUNDO_DECORATION, page->index);
  const IPTextDecorationHalf& src = w->record->half[w->kind];
  auto common = [&](uint8_t bit) { return (src.mixedMask & bit) == 0; };
  if (common(IP_DECORATION_MIXED_ON))
    if ((w->rc = ipTextSetDecorationOn(page, ch, w->kind, src.on)) != 0) return 1;
  IPTextDecoration* r = recordOf(ch);
  if (!r) return 0;
  IPTextDecorationHalf& h = r->half[w->kind];
  if (common(IP_DECORATION_MIXED_AUTO_OFFSET)) h.autoOffset = src.autoOffset;
  if (common(IP_DECORATION_MIXED_LABEL) && w->kind == IP_DECORATION_STRIKETHROUGH) memcpy(h.label, src.label, sizeof h.label);
  if (common(IP_DECORATION_MIXED_AUTO_WIDTH)) h.autoWidth = src.autoWidth;
  if (common(IP_DECORATION_MIXED_FOLLOWS_TEXT)) h.colourFollowsText = src.colourFollowsText;
  if (common(IP_DECORATION_MIXED_OFFSET)) h.offset = src.offset;
  if (common(IP_DECORATION_MIXED_WIDTH)) h.width = src.width;
  if (common(IP_DECORATION_MIXED_COLOUR)) h.colour = src.colour;
  if (line) ipTLSetChanged(line);
  return 0;
}

}  // namespace

IPTextDecoration* ipTLSelectGetCommonDecoration(IPTLSelection* selection, int kind) {
  if (!selection || !validKind(kind)) return nullptr;
  auto* out = static_cast<IPTextDecoration*>(kvoMalloc(sizeof(IPTextDecoration), "ipTLSelectGetCommonDecoration"));
  if (!out) return nullptr;
  ipTDInit(out);
  CommonWalk w{kind, out};
  ipTLSelectEnumChars(selection, commonChar, &w);
  return out;
}

int ipTLSelectSetDecoration(IPTLSelection* selection, const IPTextDecoration* record, int kind) {
  if (!selection || !record || !validKind(kind)) return 0;
  ipTLRecordSelection(selection);
  SetWalk w{record, kind};
  ipTLSelectEnumChars(selection, setChar, &w);
  if (w.rc) return w.rc;
  return ipTLSelectStampEdit(selection, 0);
}
