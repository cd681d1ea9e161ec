// Text decorations: the per-char record, its content property string and private content
// marks, and decorations set over a selection.
#include "ipd/iptldecorate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <new>
#include <vector>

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
#include "ipd/ipacroform.h"
#include "ipd/ipcontent.h"
#include "ipd/ipborder.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipgroup.h"
#include "ipd/ippath.h"
#include "ipd/ippathops.h"
#include "ipd/ipsettings.h"
#include "ipd/iptextops.h"
#include "ipd/iptlbold.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptltab.h"
#include "ipd/iptlinsert.h"
#include "ipd/ipfont.h"
#include "ipd/ipvisual.h"

namespace {

// Counted in UTF-16 units with the closing zero included, so a label holds at most 39 units of
// text.
constexpr size_t kLabelUnits = 40;
// Nine characters and a closing zero. Code that fills a uid forces the last place to 0, and the
// dictionary reader copies at most nine characters.
constexpr size_t kUidChars = 10;

bool validKind(int kind) { return kind == IP_DECORATION_UNDERLINE || kind == IP_DECORATION_STRIKETHROUGH; }

// The record hangs on the text as an untyped pointer. Null comes back both for an object that is
// no text and for a text that has no record yet, and callers take either as undecorated.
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
  // Four decimals are printed and then trimmed: 1.5 gives "1.5000" and ends as "1.5", 2 gives
  // "2.0000" and ends as "2" once the bare point is dropped. A tiny negative such as -0.00001
  // prints as "-0.0000", trims to "-0" and is returned as "0".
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
  // Works in two passes, first UTF-16 to UTF-8, then escaping byte by byte. A label of é followed
  // by an opening parenthesis becomes the bytes C3 A9 28 and is written as \303\251\( in the
  // result.
  std::string utf8;
  for (size_t i = 0; i < kLabelUnits && label[i]; i++) {
    uint32_t c = label[i];
    // A high and a low surrogate are joined and the index steps over the low one: D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = 0x1F600. The bound on i + 1 keeps the look-ahead inside the label
    // array.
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
      // Three octal digits, padded with zeros, so that a digit following in the label is not read
      // as part of the escape: byte 1 before the character 2 gives \0012.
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

// Offsets are measured from the baseline, positive upwards. At size 12 a strike-through sits at 4
// and an underline at about -0.908.
float ipTDDefaultOffset(int kind, float size) {
  return kind == IP_DECORATION_STRIKETHROUGH ? size * 0.33333334f : -0.0757f * size;
}
// Both kinds share this thickness, about 0.59 at size 12.
float ipTDDefaultWidth(float size) { return 0.0493f * size; }

// Zeroing leaves both halves off, without label, uid or mixed bits. The offset and width also stay
// 0, which does no harm while the automatic flags are set, because the getters then compute the
// value from the font size.
void ipTDInit(IPTextDecoration* r) {
  if (!r) return;
  memset(r, 0, sizeof *r);
  for (IPTextDecorationHalf& h : r->half) {
    h.autoOffset = h.autoWidth = h.colourFollowsText = 1;
    h.colour = black();
  }
}

int ipTDIsOn(const IPTextDecoration* r, int kind) { return r && validKind(kind) ? r->half[kind].on : 0; }

// A missing record or an unknown kind counts as automatic, so the caller gets a usable offset in
// either case. The size matters just for the automatic value; a stored offset is returned
// unscaled.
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

// Gives the stored colour even when the half follows the text colour, so a caller that draws has
// to ask for that flag first, as ipPageDrawDecoration does.
void ipTDGetColour(const IPTextDecoration* r, int kind, IPColour* out) {
  if (out) *out = r && validKind(kind) ? r->half[kind].colour : black();
}

int ipTDGetColourFollowsText(const IPTextDecoration* r, int kind) {
  return r && validKind(kind) ? r->half[kind].colourFollowsText : 1;
}

// Storing a value also clears its mixed bit, which is what makes ipTLSelectSetDecoration write the
// field to the selected chars. The automatic flag is left alone: a width set while autoWidth is 1
// is not returned by ipTDGetWidth until ipTDSetAutoWidth turns the flag off.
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

// The label belongs to the strike-through half alone, so there is no kind argument. Null or an
// empty string clears it, and longer text is cut after 39 units because the loop keeps one place
// for the closing zero.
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

// A set bit means the chars of a selection differed in that field. A null record or an unknown
// kind has no differences to report and counts as common.
int ipTDFieldIsCommon(const IPTextDecoration* r, int kind, uint8_t bit) {
  return r && validKind(kind) ? (r->half[kind].mixedMask & bit) == 0 : 1;
}

void ipTDClearMixed(IPTextDecoration* r, int kind, uint8_t bits) {
  if (r && validKind(kind)) r->half[kind].mixedMask = static_cast<uint8_t>(r->half[kind].mixedMask & ~bits);
}

// Just the two on flags are dropped. Offsets, colours, label and uid remain in the record and
// apply again when a half is turned back on.
void ipTDClear(IPTextDecoration* r) {
  if (r) r->half[0].on = r->half[1].on = 0;
}

// Compares what the half would draw rather than its raw fields. Two halves that are off are equal
// whatever they still hold, a stored offset or width is ignored while automatic, and the colour is
// ignored while it follows the text. The uid counts too, so two runs that look the same but carry
// different names are kept apart by ipPageDecorate.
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

// A missing record equals one with both halves off, so a text whose underline was turned off joins
// its never decorated neighbours in one run.
int ipTDEqual(const IPTextDecoration* a, const IPTextDecoration* b) {
  if (!a || !b) {
    const IPTextDecoration* r = a ? a : b;
    return !r || (!r->half[0].on && !r->half[1].on);
  }
  return ipTDHalfEqual(&a->half[0], &b->half[0]) && ipTDHalfEqual(&a->half[1], &b->half[1]);
}

// With a null record this returns null and records no error; null together with a recorded memory
// error means the arena could not supply the block.
IPTextDecoration* ipTDCopy(KVOChain* arena, const IPTextDecoration* r) {
  if (!r) return nullptr;
  auto* c = static_cast<IPTextDecoration*>(kvoChainMemdup(arena, r, sizeof *r));
  if (!c) IP_ERR(KVO_ERR_MEMORY, "ipTDCopy");
  return c;
}

// The factors are the lengths of the matrix's turned unit vectors, so rotation does not disturb
// them. Width and offset lie across the baseline and take sy, the extensions run along it and take
// sx: with a = 2 and d = 3 a width of 1 becomes 3 and an extension of 4 becomes 8. Automatic
// values are skipped since they come from the font size.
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

// Texts that take no decoration are passed over with 0, the same result as success, so a caller
// that needs the record must look for it afterwards. An error comes back just when a record has to
// be made and there is no page or no memory for it.
int ipTextSetDecorationOn(IPPage* page, IPVis* text, int kind, int on) {
  if (!text || text->type != IP_VIS_TEXT || !validKind(kind)) return 0;
  // Of the marker chars only the invisible space of a word gap takes one: a line drawn under
  // several words stays one line.
  if ((text->u.text.flags & IP_TL_CHAR_LIST_LABEL) || (ipTLCharIsMarker(text) && !ipTextIsInvisibleGlyph(text)))
    return 0;
  IPTextDecoration* r = recordOf(text);
  if (!r) {
    // Turning off a text that has no record changes nothing, so none is allocated.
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
  (void)ipTextSaveUndo(page, text);
  r->half[kind].on = on ? 1 : 0;
  // Raised on each call that gets this far, also when the on flag already had the value asked for.
  text->u.text.contentId++;
  return 0;
}

// Writes the half's settings as dictionary entries, for example "/o -1.5 /w 0.5 ". Automatic
// values are left out, so ipTDFromDict finds no key and keeps them automatic. The on flag is not
// looked at. The caller takes over the 500-byte buffer; it is an empty string for a text without a
// record, and null means an unknown kind or no memory.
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
    // The colour itself is not part of the string. The uid stands in for it, and
    // ipPageReadDecorationColours later fetches the colour from the path that carries the same
    // name. A name made here is kept in the record, so further calls and ipPageGetDecorationUid
    // give the same one.
    if (!h.uid[0] && kvoRandomName(h.uid, sizeof h.uid) != 0) h.uid[0] = 0;
    h.uid[kUidChars - 1] = 0;
    s += std::string("/uid /") + h.uid + " ";
  }
  if (h.label[0]) s += "/l (" + escapedLabel(h.label) + ") ";
  if (s.size() >= 500) s.resize(499);
  memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

// The counterpart of ipTDToStr. A key that is missing or of the wrong type leaves its field as it
// was, and each value found switches off the matching automatic flag. The on flag is the caller's
// business.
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
    // A uid is written just for a half with a colour of its own, so its presence is enough to stop
    // following the text. The colour is still the earlier one here until the marked path has been
    // read.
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
      // When the decoder reports no length the position still moves on by one byte, so malformed
      // input cannot keep the loop in place.
      at += len > 0 ? static_cast<size_t>(len) : 1;
      if (c >= 0x10000) {
        // A pair needs two units besides the closing zero: at n = 37 it fills 37 and 38 and the
        // zero goes to 39, at n = 38 it no longer fits and the label ends there instead of holding
        // half a pair.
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

// The presence of a key turns its half on, whatever the value's type; a dictionary as value adds
// the details. A missing key, or a null dictionary, turns the half off. The keys stand in the
// order of the halves, so the loop index serves as the kind.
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

// The tag is taken from the object's own tag string when it has one, otherwise from its attributes
// if those are a name.
bool isPoint(const IPVis* v, const char* tag) {
  if (!v || (v->type != IP_VIS_DP && v->type != IP_VIS_MP)) return false;
  const char* t = v->tag ? v->tag
                         : (v->attributes.type == IP_NAME ? ipNameGetStr(v->attributes.u.name) : nullptr);
  return t && strcmp(t, tag) == 0;
}

// A text whose chars begin with the label.
bool isLabelText(const IPVis* v, const char16_t* label) {
  if (!label || !label[0] || !v || v->type != IP_VIS_TEXT || !v->u.text.codes) return false;
  const CodeString* cs = v->u.text.codes;
  int32_t n = 0;
  while (label[n] && n < cs->count) {
    if (cs->chars[n].unicode != label[n]) return false;
    n++;
  }
  // Leaving the loop because the text ran out means it is shorter than the label, which is no
  // match. Text going on after the label is accepted.
  return label[n] == 0;
}

// The dictionary attached to the point wins over its operand. Null means the operand is of another
// type, which the readers treat as a mark without settings.
IPDict* pointDict(const IPVis* v) {
  if (v->markedDict) return v->markedDict;
  return v->u.marked.type == IP_DICT ? v->u.marked.u.dict : nullptr;
}

}  // namespace

// A point's dictionary applies to the texts that follow it, at whatever depth, up to the next such
// point. Texts before the first point are not touched. The points are taken off the page as they
// are read.
void ipPageReadDecorationTags(IPPage* page) {
  if (!page) return;
  IPDict* current = nullptr;
  bool inRun = false;
  int32_t run = 0;
  for (IPVis* v = page->first; v;) {
    // Fetched before the body runs, because a point is unlinked there and could no longer lead to
    // its successor.
    IPVis* next = ipVisGetNextDeep(v);
    if (isPoint(v, "KvoTDD")) {
      // A point without a dictionary makes this null, and the texts after it then have both halves
      // turned off.
      current = pointDict(v);
      inRun = true;
      // Counts from 1 and rises at each point, so two runs with identical settings still get
      // different numbers.
      run++;
      ipVisUnlink(page, v);
    } else if (inRun && v->type == IP_VIS_TEXT) {
      ipTextApplyDecorationDict(page, v, current);
      // The words of one run keep the gaps between them under its line (the line builder).
      if (IPTextDecoration* r = recordOf(v)) r->run = run;
    }
    v = next;
  }
}

// Gives records their colour back: the path right after a colour point holds it, and the point's
// uid names the records it belongs to. Point, path and label text are then removed, since
// ipPageDecorate draws the line again from the records. This needs the records' uids, so
// ipPageReadDecorationTags has to run first.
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
    // If there is no name, or the next sibling is not a path, just the point itself is removed and
    // the following object stays.
    if (uid && uid->type == IP_NAME && path && path->type == IP_VIS_PATH) {
      const char* name = ipNameGetStr(uid->u.name);
      const char16_t* label = nullptr;
      for (IPVis* t = page->first; t; t = ipVisGetNextDeep(t)) {
        IPTextDecoration* r = recordOf(t);
        // The whole page is searched, not just the neighbourhood, as several texts can share the
        // name. Both halves are compared because the point does not say which kind it belongs to.
        for (int k = 0; r && k < 2; k++)
          if (r->half[k].uid[0] && strncmp(r->half[k].uid, name, kUidChars - 1) == 0) {
            r->half[k].colour = path->stroke;
            if (k == IP_DECORATION_STRIKETHROUGH && r->half[k].label[0]) label = r->half[k].label;
          }
      }
      // A labelled strike-through's label text follows its path: it goes with it.
      IPVis* labelText = path->next && isLabelText(path->next, label) ? path->next : nullptr;
      // The successor found at the top may be the very path that is about to go. The walk is moved
      // past the path, and past its label text if there is one, while they are still linked.
      if (next == path) next = ipVisGetNextDeep(labelText ? labelText : path);
      if (labelText) ipVisUnlink(page, labelText);
      ipVisUnlink(page, path);
    }
    ipVisUnlink(page, v);
    v = next;
  }
}

namespace {

// The output half doubles as the running reference: the first char that is no marker fills it, and
// later chars are compared with it.
struct CommonWalk {
  int kind;
  IPTextDecoration* out;
  bool first = true;
};

// Later chars never change the values, they just add mixed bits, so for a mixed field the result
// shows the first char's value. Marker chars are passed over and cannot make a field mixed.
int commonChar(IPVis* ch, tline* line, int32_t index, void* user) {
  (void)line;
  (void)index;
  auto* w = static_cast<CommonWalk*>(user);
  if (ipTLCharIsMarker(ch)) return 0;
  IPTextDecorationHalf h{};
  if (IPTextDecoration* r = recordOf(ch)) {
    h = r->half[w->kind];
  } else {
    // A char without a record is compared as if it had the defaults, with the offset and width
    // worked out for its size. Plain chars of size 12 and 10 therefore report a mixed width (0.592
    // against 0.493) while their automatic flags are common.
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

// The error is carried here because the callers do not use the enumeration's own result.
struct SetWalk {
  const IPTextDecoration* record;
  int kind;
  int rc = 0;
};

// Writes the fields that are common in the source record to one char and leaves the char's own
// value wherever the mixed bit is set. If a selection has widths 0.5 and 1 and the user sets just
// a colour, the two widths survive.
int setChar(IPVis* ch, tline* line, int32_t index, void* user) {
  (void)index;
  auto* w = static_cast<SetWalk*>(user);
  if (ipTLCharIsMarker(ch) || (ch->u.text.flags & IP_TL_CHAR_LIST_LABEL)) return 0;
  IPPage* page = line ? line->page : nullptr;
  // The old record is saved before any field changes. A char without a record has no bytes to save
  // here.
  if (page && ipDocTLUndoOn(page->doc) && recordOf(ch))
    ipTLUndoSave(ipDocGetSelect(page->doc), ch, recordOf(ch), sizeof(IPTextDecoration), IP_TLUNDO_DECORATION, page->index);
  const IPTextDecorationHalf& src = w->record->half[w->kind];
  auto common = [&](uint8_t bit) { return (src.mixedMask & bit) == 0; };
  // This comes first because it makes the record the other fields are written to. Where the half
  // is turned off and the char has none, there is still no record afterwards and the char is done.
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

// Made to be edited and handed back: the caller changes fields with the setters, which clear their
// mixed bits, and passes the record to ipTLSelectSetDecoration, which then writes just the fields
// without such a bit. The caller owns the record. If the walk meets no countable char, it holds
// the defaults of ipTDInit.
IPTextDecoration* ipTLSelectGetCommonDecoration(IPTLSelection* selection, int kind) {
  if (!selection || !validKind(kind)) return nullptr;
  auto* out = static_cast<IPTextDecoration*>(kvoMalloc(sizeof(IPTextDecoration), "ipTLSelectGetCommonDecoration"));
  if (!out) return nullptr;
  ipTDInit(out);
  CommonWalk w{kind, out};
  ipTLSelectEnumChars(selection, commonChar, &w);
  return out;
}

// The selection is recorded before the first char changes and the edit is stamped after the last.
// When a char fails, the error is returned without the stamp, and chars handled earlier keep their
// new decoration.
int ipTLSelectSetDecoration(IPTLSelection* selection, const IPTextDecoration* record, int kind) {
  if (!selection || !record || !validKind(kind)) return 0;
  ipTLRecordSelection(selection);
  SetWalk w{record, kind};
  ipTLSelectEnumChars(selection, setChar, &w);
  if (w.rc) return w.rc;
  return ipTLSelectStampEdit(selection, 0);
}

// ---- the decoration pass ----

namespace {

// One object the pass made.
struct DecorItem {
  int kind;  // 0 underline, 1 strike-through, 2 label, 3 other (bold copy, widget highlight)
  IPVis* object;
  IPTextDecoration* record;
  DecorItem* next;
};

// The pass's state, in the page's decoration arena.
struct DecorState {
  // First object of the run being gathered, or null when none is open. The run reaches up to, but
  // does not include, the object at which flushRun is called.
  IPVis* runStart;
  IPTextDecoration* runRecord;
  IPColour runFill;
  int lastKind;
  DecorItem* items;
  DecorItem* tail;
};

// A non-null result means a pass is in effect on the page; its absence is how the other functions
// know there is nothing to undo or look up.
DecorState* stateOf(const IPPage* page) { return page ? static_cast<DecorState*>(page->decorations) : nullptr; }

// Notes an object so that ipPageUndecorate can unlink it and ipPageGetDecorationUid can trace a
// path back to its record. Items join at the tail, which keeps them in the order they were noted,
// and they vanish with the arena.
void remember(IPPage* page, int kind, IPVis* object, IPTextDecoration* record) {
  DecorState* s = stateOf(page);
  if (!s || !object) return;
  auto* item = static_cast<DecorItem*>(kvoChainCalloc(page->decorationArena, sizeof(DecorItem)));
  if (!item) return;
  *item = DecorItem{kind, object, record, nullptr};
  if (s->tail) s->tail->next = item;
  else s->items = item;
  s->tail = item;
}

// The page's object arena is the pass's while it makes objects. The page's path under
// construction lives in its own arena and holds nothing of the pass's afterwards.
struct ArenaSwitch {
  IPPage* page;
  KVOChain* saved;
  explicit ArenaSwitch(IPPage* p) : page(p), saved(p->objectArena) {
    (void)ipPageCurrentPath(p);
    p->objectArena = p->decorationArena;
  }
  // The path is cleared while the pass's arena is still in place, then the page gets its own back.
  // Doing this in a destructor covers every way out of the block; an arena left switched would
  // place later page objects in memory that ipPageUndecorate resets.
  ~ArenaSwitch() {
    ipPageClearPath(page);
    page->objectArena = saved;
  }
};

bool isText(const IPVis* v) { return v && v->type == IP_VIS_TEXT; }

// The record that counts for the run: marker chars have none, the invisible space glyph does.
IPTextDecoration* runRecordOf(const IPVis* v) {
  if (!isText(v)) return nullptr;
  if (ipTLCharIsMarker(v) && !ipTextIsInvisibleGlyph(v)) return nullptr;
  return recordOf(v);
}

bool anyOn(const IPTextDecoration* r) { return r && (r->half[0].on || r->half[1].on); }

// Brings a point into a frame where the run's baseline is level, so that "same line" is a
// comparison of y and "left of" one of x, whatever the text's angle. unturned leads back to page
// coordinates.
KVOPoint turned(KVOPoint p, double angle) {
  ipPointRotateAboutPoint(&p, 0, 0, -angle);
  return p;
}

KVOPoint unturned(KVOPoint p, double angle) {
  ipPointRotateAboutPoint(&p, 0, 0, angle);
  return p;
}

// Letters, digits and underscores can stand in a name without escapes. An empty uid is refused.
bool validUid(const char* uid) {
  if (!uid[0]) return false;
  for (size_t i = 0; i < kUidChars && uid[i]; i++)
    if (!isalnum(static_cast<unsigned char>(uid[i])) && uid[i] != '_') return false;
  return true;
}

// Gives every record of the run one uid per decorated half (a random name when the first has
// none), so that the written marks of its chars and its path agree.
void shareUid(IPTextDecoration* record, IPVis* start, IPVis* end) {
  for (int k = 0; k < 2; k++) {
    IPTextDecorationHalf& h = record->half[k];
    if (!h.on) continue;
    if (!h.uid[0] && kvoRandomName(h.uid, sizeof h.uid) != 0) h.uid[0] = 0;
    h.uid[kUidChars - 1] = 0;
    // The objects ipPageDecorate compares within one run have equal uids already, so what matters
    // here is the run where none has a name yet. The record that supplies the name is skipped, as
    // memcpy must not copy a block onto itself.
    for (IPVis* v = start; v && v != end; v = ipVisGetNextDeep(v)) {
      IPTextDecoration* r = runRecordOf(v);
      if (r && r != record && r->half[k].on) memcpy(r->half[k].uid, h.uid, kUidChars);
    }
  }
}

// Draws the decorations of the gathered run. An undecorated stretch is gathered as a run too and
// drops out at the first test.
void flushRun(IPPage* page, IPVis* end) {
  DecorState* s = stateOf(page);
  if (!s || !s->runStart || !anyOn(s->runRecord)) return;
  double sum = 0, glyphs = 0;
  for (IPVis* v = s->runStart; v && v != end; v = ipVisGetNextDeep(v)) {
    if (!isText(v) || !v->u.text.codes) continue;
    // Sizes are weighted by the number of codes, so that a single small char hardly shifts the
    // line: three codes at 12 and one at 8 give 44 / 4 = 11, which then sets the automatic offset
    // and thickness.
    sum += v->u.text.codes->count * static_cast<double>(v->u.text.fontSize);
    glyphs += v->u.text.codes->count;
  }
  if (glyphs <= 0) return;
  float f = static_cast<float>(sum / glyphs);
  shareUid(s->runRecord, s->runStart, end);
  IPSelect* select = ipDocGetSelect(page->doc);
  // The lines are derived from the records and drawn anew with each pass, so making them must not
  // add undo steps.
  ipSelectUndoSuspend(select, 1);
  for (int k = 0; k < 2; k++)
    if (s->runRecord->half[k].on) ipPageDrawDecoration(page, s->runRecord, f, k, s->runStart, end);
  ipSelectUndoSuspend(select, 0);
}

// The galley group the run belongs to: the first one met walking back from its start.
IPVis* galleyBefore(IPVis* start) {
  for (IPVis* v = start; v; v = ipVisPrevInOrder(v))
    if (v->type == IP_VIS_GROUP && v->groupKind == IP_GROUP_GALLEY) return v;
  return nullptr;
}

}  // namespace

// Draws one path per baseline. Each round of the outer loop gathers two points per visible char,
// the ends of its stretch of line, and stops where the baseline jumps; the next round continues
// from there. Text that wraps over three lines thus gives three paths, all remembered with the
// same record.
void ipPageDrawDecoration(IPPage* page, const IPTextDecoration* record, float size, int kind, IPVis* start,
                          IPVis* end) {
  DecorState* s = stateOf(page);
  if (!s || !record || !validKind(kind) || !start) return;
  const IPTextDecorationHalf& half = record->half[kind];
  float o = ipTDGetOffset(record, kind, size, nullptr);
  float w = ipTDGetWidth(record, kind, size, nullptr);
  float L = 0, R = 0;
  ipTDGetExtensions(record, kind, &L, &R);
  IPVis* from = start;
  while (from) {
    std::vector<KVOPoint> points;
    IPVis* split = nullptr;
    IPVis* lastDrawn = nullptr;
    IPVis* firstVisible = nullptr;
    bool haveBase = false, prevBlank = false, cut = false;
    float base = 0;
    for (IPVis* v = from; v && v != end; v = ipVisGetNextDeep(v)) {
      if (!isText(v) || v->hidden) continue;
      if (ipTextIsInvisible(v) || ipVisIsHidden(page, v)) {
        cut = true;  // hidden text: nothing of this piece is drawn, nor anything after it
        break;
      }
      double angle = ipTextGetAngle(v);
      KVOPoint origin = turned(KVOPoint{v->u.text.matrix.e, v->u.text.matrix.f}, angle);
      // The origin is compared in the turned frame, so slanted text does not split. A step of more
      // than 0.1 ends the piece, and this char becomes the first of the next one.
      if (haveBase && std::fabs(origin.y - base) > 0.1f) {
        split = v;
        break;
      }
      // The reference moves along with each char, so it is the step from the previous char that
      // counts and not the distance from the first.
      base = origin.y;
      haveBase = true;
      if (!firstVisible) firstVisible = v;
      // Corners 0 and 3 are the ends of the quad's bottom edge. They are moved to the line's
      // height, and just these two become points: with the origin at 100, size 12 and an automatic
      // underline that height is about 99.09.
      KVOQuad q = v->quad;
      for (KVOPoint& p : q.p) p = turned(p, angle);
      q.p[0].y = q.p[3].y = origin.y + o;
      // The extensions are applied at every char. Inside the run the widened stretches overlap on
      // the same line, so they show just at the two ends.
      q.p[0].x -= L;
      q.p[1].x -= L;
      q.p[2].x += R;
      q.p[3].x += R;
      points.push_back(unturned(q.p[0], angle));
      points.push_back(unturned(q.p[3], angle));
      prevBlank = ipTextIsBlank(v) != 0;
      lastDrawn = v;
    }
    if (cut) return;
    // Takes back the two points of the last char when it is blank, so the line stops with the word
    // unless the record says it covers the trailing space.
    if (prevBlank && !half.coversTrailingSpace && points.size() >= 2) points.resize(points.size() - 2);
    if (!points.empty() && firstVisible) {
      IPColour colour;
      bool drawn = true;
      // One visible char can speak for the whole piece because ipPageDecorate starts a new run
      // where the fill of the visible text changes.
      if (half.colourFollowsText) colour = firstVisible->fill;
      else ipTDGetColour(record, kind, &colour);
      IPVis* path = nullptr;
      if (drawn) {
        ArenaSwitch arena(page);
        path = ipPathCreateFromPoints(page, 1, points.data(), static_cast<int32_t>(points.size()), 15, 0, 0);
      }
      if (path) {
        // The path is placed explicitly further down, so a link made during creation has to go
        // first.
        if (ipVisIsLinked(page, path)) ipVisUnlink(page, path);
        path->paint = 15;
        path->lineWidth = path->u.path.drawnLineWidth = w;
        path->u.path.dash = nullptr;
        path->u.path.dashPhase = 0;
        path->layer = start->layer;
        path->stroke = colour;
        path->extGStates = nullptr;
        path->extGTop = -1;
        path->smaskCTM = nullptr;
        s->lastKind = kind;
        remember(page, kind, path, const_cast<IPTextDecoration*>(record));
        // Underlines go into the text's galley group when there is one. A strike-through gets none
        // here and is put right after the last char it covers, so that it is painted over the
        // text.
        IPVis* galleyGroup = kind == IP_DECORATION_UNDERLINE ? galleyBefore(from) : nullptr;
        // A band reaching above the baseline into the glyphs is a box behind the text (a
        // highlight taken from a filled rectangle): drawn last it would paint over its text.
        bool behind = kind == IP_DECORATION_UNDERLINE && o + w / 2 > 0;
        if (galleyGroup && behind) ipGroupInsertFirstChild(galleyGroup, path);
        else if (galleyGroup) ipGroupAppendChild(galleyGroup, path);
        else if (lastDrawn) ipVisInsertAfter(page, lastDrawn, path);
        else ipVisInsertAfter(page, page->last ? ipVisGetTopAncestor(page->last) : nullptr, path);
        if (kind == IP_DECORATION_STRIKETHROUGH && half.label[0]) {
          IPVis* label = nullptr;
          {
            ArenaSwitch arena(page);
            label = ipPageMakeDecorationLabel(page, &half, points.data(), static_cast<int32_t>(points.size()), w,
                                              &colour);
          }
          if (label) {
            ipVisInsertAfter(page, path, label);
            remember(page, 2, label, const_cast<IPTextDecoration*>(record));
          } else {
            kvoClearError();
          }
        }
        ipPathComputeBounds(path);
      } else {
        kvoClearError();  // a run without a path is skipped
      }
    }
    // Null when the piece ran to the end of the range, which ends the outer loop.
    from = split;
  }
}

namespace {

// The label's width at the text's present size (its chars placed from its matrix).
float labelWidth(IPVis* t) {
  // The chars are positioned from a copy, so the text's own matrix is not handed out for writing.
  // The result is the straight distance from the origin to the last char's end and therefore holds
  // for turned text as well.
  IPMatrix m = t->u.text.matrix;
  ipTextPositionChars(t, &m);
  const CodeString* cs = t->u.text.codes;
  if (!cs || cs->count == 0) return 0;
  IPMatrix start = t->u.text.matrix;
  float dx = cs->chars[cs->count - 1].endX - start.e, dy = cs->chars[cs->count - 1].endY - start.f;
  return std::sqrt(dx * dx + dy * dy);
}

// Replaces the text's codes with those for the given string, one per unit. A unit the font has no
// code for gets code 0, and the error this may leave behind is cleared. The old codes are released
// with free(), so they must be a heap block and not the arena copy made later by
// ipPageMakeDecorationLabel.
void setCodes(IPVis* t, const std::u16string& text) {
  IPFont* font = t->u.text.font;
  CodeString* cs = codeStringCreate(static_cast<int32_t>(text.size()), nullptr);
  if (!cs) return;
  for (char16_t c : text) {
    int32_t code = ipFontCodeForUnicode(font, c);
    if (code < 0) code = 0;
    cs->chars[cs->count++] = CodeChar{static_cast<uint16_t>(c), static_cast<uint16_t>(code), 0, 0, 0, 0, 0};
  }
  kvoClearError();
  free(t->u.text.codes);
  t->u.text.codes = cs;
}

void setSizeAt(IPVis* t, float size, float x, float y) {
  t->u.text.fontSize = t->u.text.setSize = t->u.text.nominalSize = t->u.text.baseSize = size;
  t->u.text.horizScaling = 100;
  t->u.text.matrix = IPMatrix{size, 0, 0, size, x, y};
}

}  // namespace

// Fills the box with the label: copies separated by spaces are added while one more seems to fit,
// or the size is reduced until a single one does. All measuring is done with the box turned
// upright; the final matrix turns the result back. Nothing happens for an empty label or a box
// with no room inside.
void ipTextFitLabel(IPVis* t, const KVOQuad* box, const char16_t* label) {
  if (!isText(t) || !box || !label || !label[0]) return;
  // The box upright: its bottom-left corner and length along its bottom edge.
  KVOPoint a = box->p[0], b = box->p[3], top = box->p[1];
  double angle = std::atan2(b.y - a.y, b.x - a.x) * 180.0 / M_PI;
  KVOPoint ua = turned(a, angle), ub = turned(b, angle), ut = turned(top, angle);
  // Half a unit is kept free on each side, so a box 11 high leaves a height of 10 and a starting
  // size of 8.
  float left = ua.x + 0.5f, right = ub.x - 0.5f, bottom = ua.y + 0.5f, height = std::fabs(ut.y - ua.y) - 1.0f;
  float width = right - left;
  if (width <= 0 || height <= 0) return;
  std::u16string one(label), text = one;
  float size = 0.8f * height;
  bool appended = false;
  // The bound ends the search even if neither adding nor shrinking settles within it.
  for (int pass = 0; pass < 100; pass++) {
    setCodes(t, text);
    setSizeAt(t, size, left, bottom);
    float tw = labelWidth(t);
    // Estimates one more copy with its space from the average char width. "AB" measuring 10 gives
    // 10 / 2 * 3 = 15, so in a width of 30 the second copy is added (25); for "AB AB" the sum is
    // 25 + 15 = 40 and the loop stops.
    float copy = tw / static_cast<float>(text.size()) * static_cast<float>(one.size() + 1);
    if (tw + copy <= width) {
      text += u' ';
      text += one;
      appended = true;
      continue;
    }
    // The size shrinks just while there is a single copy. Once copies were added, one of them is
    // taken off again instead.
    if (tw > width && !appended) {
      size *= 0.8f;
      continue;
    }
    if (tw > width && appended) {  // the last copy did not fit after all
      text.resize(text.size() - one.size() - 1);
      setCodes(t, text);
      setSizeAt(t, size, left, bottom);
    }
    break;
  }
  float tw = labelWidth(t);
  // Centred along the line by the space left over. Across it the baseline is raised by half of 1.3
  // times the height less the font size: height 10 and size 8 give 2.5.
  KVOPoint origin{left + (width - tw) / 2, bottom + (1.3f * height - t->u.text.fontSize) / 2};
  origin = unturned(origin, angle);
  double rad = angle * M_PI / 180.0;
  float s = t->u.text.fontSize, c = static_cast<float>(std::cos(rad)), sn = static_cast<float>(std::sin(rad));
  t->u.text.matrix = IPMatrix{s * c, s * sn, -s * sn, s * c, origin.x, origin.y};
  IPMatrix m = t->u.text.matrix;
  ipTextPositionChars(t, &m);
}

// Makes the text in the page's current object arena, so the caller decides its lifetime:
// ipPageDrawDecoration wraps the call in an ArenaSwitch. The caller also inserts the text. Null
// comes back without two points, a label, the font or memory.
IPVis* ipPageMakeDecorationLabel(IPPage* page, const IPTextDecorationHalf* half, const KVOPoint* points, int32_t n,
                                 float width, const IPColour* colour) {
  if (!page || !half || !points || n < 2 || !half->label[0]) return nullptr;
  IPFont* font = ipSystemFontLoadByName(nullptr, 0, page->doc, "Arial", 1, 0);
  if (!font) {
    KVO_SET_ERROR(26, "Font %s not available", "Arial");
    return nullptr;
  }
  IPVis* t = ipVisCreate(page, nullptr, IP_VIS_TEXT);
  if (!t) return nullptr;
  t->u.text.font = font;
  t->textRender = 0;
  IPColour fill = colour ? *colour : black();
  // The label must stand out from the line it lies on: a black line (gray 0) gets a white label, a
  // line of gray 0.5 or lighter a black one.
  if (fill.count > 0) fill.c[0] = fill.c[0] < 0.5f ? 1.0f : 0.0f;
  t->fill = fill;
  // The box from the first to the last point, `width` high, centred on the line.
  KVOPoint a = points[0], b = points[n - 1];
  double angle = std::atan2(b.y - a.y, b.x - a.x) * 180.0 / M_PI;
  KVOPoint ua = turned(a, angle), ub = turned(b, angle);
  KVOQuad box;
  box.p[0] = unturned(KVOPoint{ua.x, ua.y - width / 2}, angle);
  box.p[1] = unturned(KVOPoint{ua.x, ua.y + width / 2}, angle);
  box.p[2] = unturned(KVOPoint{ub.x, ua.y + width / 2}, angle);
  box.p[3] = unturned(KVOPoint{ub.x, ua.y - width / 2}, angle);
  ipTextFitLabel(t, &box, half->label);
  if (!t->u.text.codes) return nullptr;
  // The code string lives in the page's (here: the pass's) arena with the object.
  CodeString* kept = static_cast<CodeString*>(kvoChainMemdup(
      page->objectArena, t->u.text.codes, sizeof(CodeString) + t->u.text.codes->count * sizeof(CodeChar)));
  // The fitting worked on a heap block, which is released now that the arena has its copy. The
  // copy has no spare room, hence the capacity equal to the count.
  free(t->u.text.codes);
  t->u.text.codes = kept;
  if (kept) kept->capacity = kept->count;
  return kept ? t : nullptr;
}

// Puts a filled rectangle in the form field colour over each widget that has a rectangle. The
// rectangles go behind the last top-level object in list order, so they are painted last, and are
// remembered without a record. A widget whose path cannot be made is skipped.
void ipPageAddWidgetHighlights(IPPage* page) {
  if (!page || !ipGetShowWidgets()) return;
  IPColour colour{};
  float opacity = 1;
  ipGetFormFieldColour(&colour, &opacity);
  for (IPAcroForm* form = ipPageGetAcroFormList(page); form; form = ipAcroFormGetNext(form)) {
    const KVORect* rect = ipAcroFormGetRect(form);
    if (!rect) continue;
    KVORect r = *rect;
    r = ipRectNormalised(r);
    KVOPoint pts[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
    IPVis* path = nullptr;
    {
      ArenaSwitch arena(page);
      path = ipPathCreateFromPoints(page, 1, pts, 4, 5, 1, 0);
    }
    if (!path) {
      kvoClearError();
      continue;
    }
    path->paint = 5;
    path->fill = colour;
    path->extGStates = nullptr;
    path->extGTop = -1;
    path->smaskCTM = nullptr;
    ipVisSetOpacity(page, path, opacity);
    ipVisInsertAfter(page, page->last ? ipVisGetTopAncestor(page->last) : nullptr, path);
    remember(page, 3, path, nullptr);
  }
}

// Does nothing on a page that is already decorated, so ipPageUndecorate has to come before a
// repeat. The walk cuts the objects from first up to stop into runs of equal record and fill and
// draws each run when the next one begins.
void ipPageDecorate(IPPage* page, IPVis* first, IPVis* stop) {
  if (!page || !first || page->decorations || !page->decorationArena) return;
  auto* s = static_cast<DecorState*>(kvoChainCalloc(page->decorationArena, sizeof(DecorState)));
  if (!s) return;
  s->lastKind = -1;
  page->decorations = s;
  // Text lines, tab trailers and bold copies are made just for a page with galleys; the widget
  // highlights below do not depend on that.
  if (ipTLPageGetGalleys(page)) {
    for (IPVis* v = first; v && v != stop; v = ipVisGetNextDeep(v)) {
      if (v->hidden) continue;
      IPTextDecoration* r = runRecordOf(v);
      // False as long as no run is open, so the first visible object starts one. An object that is
      // no text has no record and therefore ends a decorated run.
      bool sameRecord = s->runStart && ipTDEqual(r, s->runRecord);
      // A word gap's invisible glyph may have any fill without breaking the line under the words.
      bool sameFill = !isText(v) || ipTextIsInvisibleGlyph(v) ||
                      colourEqual(v->fill, s->runFill);
      if (sameRecord && sameFill) continue;
      // The finished run is drawn before its start, record and fill are overwritten.
      flushRun(page, v);
      s->runStart = v;
      s->runRecord = r;
      s->runFill = isText(v) ? v->fill : black();
    }
    flushRun(page, stop);
    s->runStart = nullptr;
    {
      ArenaSwitch arena(page);
      ipPageMakeTabTrailers(page);
      // The extra strokes of bold texts follow their texts: note them as the pass's own.
      std::vector<std::pair<IPVis*, IPVis*>> bold;
      for (IPVis* v = page->first; v; v = ipVisGetNextDeep(v))
        if (ipTextDrawsCopies(v)) bold.emplace_back(v, v->next);
      if (!bold.empty()) {
        ipPageEmboldenTexts(page, [](IPPage* p, IPVis* copy) { remember(p, 3, copy, nullptr); });
        for (auto& [text, after] : bold)
          for (IPVis* c = text->next; c && c != after; c = c->next) remember(page, 3, c, nullptr);
      }
    }
  }
  ipPageAddWidgetHighlights(page);
  kvoClearError();
}

// Takes the pass's objects off the page. The order is binding: objects, items and the state itself
// live in the decoration arena, so everything is unlinked and the page's pointer cleared before
// the arena is reset. Pointers to these objects are invalid afterwards.
void ipPageUndecorate(IPPage* page) {
  DecorState* s = stateOf(page);
  if (!s) return;
  ipPageRemoveTabTrailers(page);
  for (DecorItem* item = s->items; item; item = item->next)
    if (ipVisIsLinked(page, item->object)) ipVisUnlink(page, item->object);
  page->decorations = nullptr;
  kvoChainReset(page->decorationArena);
}

// Finds the name under which a drawn underline or strike-through is to be marked; labels, bold
// copies and highlights do not count. The caller's buffer must hold ten chars. A record without a
// name gets one now and keeps it. The result is 0 when the path is not the pass's or the name is
// unfit.
int ipPageGetDecorationUid(IPPage* page, const IPVis* path, char* uid) {
  DecorState* s = stateOf(page);
  if (!s || !path || !uid) return 0;
  for (DecorItem* item = s->items; item; item = item->next) {
    if (item->object != path || !item->record || !validKind(item->kind)) continue;
    IPTextDecorationHalf& h = item->record->half[item->kind];
    if (!h.uid[0] && kvoRandomName(h.uid, sizeof h.uid) != 0) h.uid[0] = 0;
    h.uid[kUidChars - 1] = 0;
    if (!validUid(h.uid)) return 0;
    memcpy(uid, h.uid, kUidChars);
    return 1;
  }
  return 0;
}

// ---- recognition ----

namespace {

// A char's origin and its first glyph's advance end, turned by minus the angle.
void charExtent(const IPVis* ch, double angle, KVOPoint* origin, float* endX) {
  *origin = turned(KVOPoint{ch->u.text.matrix.e, ch->u.text.matrix.f}, angle);
  const CodeString* cs = ch->u.text.codes;
  if (cs && cs->count > 0) *endX = turned(KVOPoint{cs->chars[0].endX, cs->chars[0].endY}, angle).x;
  else *endX = origin->x;
}

int32_t glyphCount(const IPVis* ch) { return ch->u.text.codes ? ch->u.text.codes->count : 0; }

// For these paint kinds the fill gives the line's colour and the height of its box the thickness;
// for the others the stroke and line width do.
bool pathFilled(const IPVis* p) { return p->paint == 3 || p->paint == 5 || p->paint == 6; }

// Paint kinds 3, 5, 6 and 15, not filled and stroked in different colours, straight or a
// rectangle.
bool candidatePath(const IPVis* p) {
  if (!p || p->type != IP_VIS_PATH || p->guideFlags) return false;
  if (p->paint != 3 && p->paint != 5 && p->paint != 6 && p->paint != 15) return false;
  if (p->paint == 3 && !colourEqual(p->fill, p->stroke)) return false;
  return ipPathIsStraight(p) || ipPathIsRectangle(p);
}

// Tests go from cheap to costly: an empty zone, the box corners, the path itself, then the paths
// connected with it. The last step rejects a rule that touches a larger drawing, such as a table
// grid, reaching out of the zone.
bool insideWithConnected(IPPage* page, const KVORect& zone, IPVis* path, double angle) {
  if (zone.right <= zone.left || zone.top <= zone.bottom) return false;
  // The path's box, turned, must lie in the zone (with the point test's tolerance) first.
  KVORect box = ipRectNormalised(path->bbox);
  // For stroked kinds half the line width is added: a rule 2 thick may stick out by 2.
  float tol = 1 + (path->paint == 15 || path->paint == 3 ? std::fabs(path->lineWidth) / 2 : 0);
  // Every run of a page is tried against every candidate path: for level text the corners are
  // their own turn (a turn by 0 moves no finite point), taken without the rotation.
  const bool level = angle == 0 && std::isfinite(box.left) && std::isfinite(box.right) && std::isfinite(box.top) &&
                     std::isfinite(box.bottom);
  for (KVOPoint c : {KVOPoint{box.left, box.bottom}, KVOPoint{box.left, box.top}, KVOPoint{box.right, box.top},
                     KVOPoint{box.right, box.bottom}}) {
    KVOPoint t = level ? c : turned(c, angle);
    if (t.x < zone.left - tol || t.x > zone.right + tol || t.y < zone.bottom - tol || t.y > zone.top + tol)
      return false;
  }
  if (!ipPathInsideRect(&zone, path, angle)) return false;
  int32_t n = 0;
  IPVis** connected = ipPathFindConnected(page, path, &n);
  // No connected paths counts as inside. The array is released here, while the paths in it stay
  // with the page.
  bool inside = !connected || ipPathsInsideRect(&zone, connected, angle, n);
  free(connected);
  kvoClearError();
  return inside;
}

// The paths that can be a decoration, in display-list order: candidates outside hidden objects,
// in selection, clip and form groups too, but not a clip group's clipping path.
void collectCandidates(IPVis* first, std::vector<IPVis*>* out) {
  for (IPVis* v = first; v; v = v->next) {
    if (v->hidden) continue;
    if (v->type == IP_VIS_GROUP) {
      // Other groups are skipped with everything in them, and so is whatever lies in a hidden
      // group.
      if (v->groupKind == IP_GROUP_SELECT || v->groupKind == IP_GROUP_CLIP || v->groupKind == IP_GROUP_FORM)
        collectCandidates(v->child, out);
      continue;
    }
    if (!candidatePath(v) || (v->parent && v->parent->groupKind == IP_GROUP_CLIP && v == v->parent->child)) continue;
    out->push_back(v);
  }
}

// The path's box turned by the run's angle.
KVORect turnedBox(const IPVis* path, double angle) {
  KVORect box = ipRectNormalised(path->bbox);
  // The fields are top, left, bottom, right, each starting at the wrong extreme so that the first
  // corner replaces them all.
  KVORect r{-1e30f, 1e30f, 1e30f, -1e30f};
  for (KVOPoint c : {KVOPoint{box.left, box.bottom}, KVOPoint{box.left, box.top}, KVOPoint{box.right, box.top},
                     KVOPoint{box.right, box.bottom}}) {
    KVOPoint t = turned(c, angle);
    r.left = std::min(r.left, t.x);
    r.right = std::max(r.right, t.x);
    r.bottom = std::min(r.bottom, t.y);
    r.top = std::max(r.top, t.y);
  }
  return r;
}

// A rule under the text that is the foot of a frame around it: a side of the frame stands on
// one of its ends and rises to the text's top (textTop). It is no underline of the text.
bool frameFoot(const std::vector<IPVis*>& candidates, const IPVis* path, double angle, float textTop) {
  KVORect p = turnedBox(path, angle);
  for (const IPVis* v : candidates) {
    if (v == path) continue;
    KVORect s = turnedBox(v, angle);
    // A side is at most 3 wide, reaches textTop and starts no higher than 1 above the foot. For a
    // foot from x 100 to 200 at y 50 and a text top of 58, an upright at x 99 to 100 from y 50 to
    // 70 qualifies and stands on the left end.
    if (s.right - s.left > 3 || s.top < textTop || s.bottom > p.top + 1) continue;
    bool atEnd = (s.right >= p.left - 1.5f && s.left <= p.left + 1.5f) || (s.right >= p.right - 1.5f && s.left <= p.right + 1.5f);
    if (atEnd) return true;
  }
  return false;
}

// Takes the candidates inside zone b (underlines) or else a (strike-throughs) for the run;
// the paths taken leave the page and the list.
void searchZones(tline* line, int32_t first, int32_t end, double angle, const KVORect& a, const KVORect& b,
                 float minThickness, std::vector<IPVis*>* candidates) {
  // Hits are gathered first and taken afterwards, because taking erases from the list being walked
  // and frameFoot needs the list complete. The underline zone is tried first; with the tolerance a
  // rule on the baseline can fit both zones, and a frame's foot found there is not tried as a
  // strike-through.
  std::vector<std::pair<IPVis*, int>> found;
  for (IPVis* v : *candidates) {
    if (insideWithConnected(line->page, b, v, angle)) {
      if (!frameFoot(*candidates, v, angle, a.top)) found.emplace_back(v, IP_DECORATION_UNDERLINE);
    } else if (insideWithConnected(line->page, a, v, angle)) {
      found.emplace_back(v, IP_DECORATION_STRIKETHROUGH);
    }
  }
  for (auto& [path, kind] : found)
    if (ipTLRunTakeDecorationPath(line, first, end, minThickness, angle, path, kind))
      candidates->erase(std::find(candidates->begin(), candidates->end(), path));
}

}  // namespace

// Turns a path into the decoration of the chars it covers. A result of 1 means the path has left
// the page and the caller must drop its pointer. m is the least thickness; with m = 0 the path's
// ends must also lie within 5 of the covered text's ends.
int ipTLRunTakeDecorationPath(tline* line, int32_t first, int32_t end, float m, double angle, IPVis* path, int kind) {
  if (!line || !line->page || !path || !validKind(kind) || first < 0 || end > line->count) return 0;
  IPPage* page = line->page;
  if (path->opacity <= 0) return 0;
  KVORect bounds{};
  ipPathGetBounds(&bounds, path);
  bounds = ipRectNormalised(bounds);
  float PL = 1e30f, PR = -1e30f, PB = 1e30f, PT = -1e30f;
  for (KVOPoint c : {KVOPoint{bounds.left, bounds.bottom}, KVOPoint{bounds.left, bounds.top},
                     KVOPoint{bounds.right, bounds.top}, KVOPoint{bounds.right, bounds.bottom}}) {
    KVOPoint t = turned(c, angle);
    PL = std::min(PL, t.x);
    PR = std::max(PR, t.x);
    PB = std::min(PB, t.y);
    PT = std::max(PT, t.y);
  }
  bool filled = pathFilled(path);
  float t = filled ? PT - PB : path->lineWidth;
  int32_t firstCovered = -1, lastCovered = -1;
  float h = 0;
  for (int32_t i = first; i < end; i++) {
    IPVis* ch = line->chars[i];
    if (!isText(ch) || ipTLCharIsMarker(ch)) continue;
    KVOPoint o;
    float endX;
    charExtent(ch, angle, &o, &endX);
    float mid = (o.x + endX) / 2;
    // The path ends before this char begins, give or take 2, so the chars further along the line
    // are not covered either.
    if (PR < o.x + 2) break;
    // Covered means the path starts no later than 2 into the char and passes its middle. For a
    // char from 100 to 110 a path from 101 to 108 covers it, one that ends at 104 does not.
    if (PL < o.x + 2 && PR > mid) {
      if (firstCovered < 0) {
        firstCovered = i;
        // How far the path starts before the first covered char, negative when it starts inside
        // it. With the char at 100 and the path at 98.5 this is 1.5, stored later as the left
        // extension.
        h = o.x - PL;
        if (m == 0 && std::fabs(h) > 5) return 0;
      }
      lastCovered = i;
    }
  }
  if (firstCovered < 0) return 0;
  // The path's right end lies within 5 of the covered text's end: a rule running on under
  // other text (a table line) is no decoration.
  KVOPoint lastOrigin;
  float lastEnd = 0;
  charExtent(line->chars[lastCovered], angle, &lastOrigin, &lastEnd);
  {
    const CodeString* cs = line->chars[lastCovered]->u.text.codes;
    // charExtent gives the end of the first glyph; a text object with several glyphs ends at its
    // last one.
    if (cs && cs->count > 0) lastEnd = turned(KVOPoint{cs->chars[cs->count - 1].endX, cs->chars[cs->count - 1].endY}, angle).x;
  }
  if (m == 0 && std::fabs(PR - lastEnd) > 5) return 0;
  double sum = 0, glyphs = 0;
  for (int32_t i = firstCovered; i <= lastCovered; i++) {
    IPVis* ch = line->chars[i];
    if (!isText(ch) || ipTLCharIsMarker(ch)) continue;
    sum += glyphCount(ch) * static_cast<double>(ch->u.text.fontSize);
    glyphs += glyphCount(ch);
  }
  float g = glyphs > 0 ? static_cast<float>(sum / glyphs) : line->chars[firstCovered]->u.text.fontSize;
  // With m = 0 this turns away a strike-through without any thickness.
  if (kind == IP_DECORATION_STRIKETHROUGH && !(t > m)) return 0;
  if (kind == IP_DECORATION_UNDERLINE && t < m) return 0;  // thinner than the box search asks
  float o = ipTDDefaultOffset(IP_DECORATION_UNDERLINE, g);
  if (kind == IP_DECORATION_STRIKETHROUGH) {
    // Among the char's following siblings or, once the chars moved into their box, made
    // after it from the content.
    IPVis* last = line->chars[lastCovered];
    // A strike-through has to be painted after its text. A higher serial shows that when the char
    // has one; with serial 0 just the walk over the following siblings decides.
    bool after = path->serial > last->serial && last->serial != 0;
    for (IPVis* v = last->next; v && !after; v = v->next) after = v == path;
    if (!after) return 0;
  }
  KVOPoint baseOrigin;
  float unused = 0;
  charExtent(line->chars[firstCovered], angle, &baseOrigin, &unused);
  // Distance of the path's middle from the baseline. A path from 98.8 to 99.4 over a baseline of
  // 100 gives -0.9; at size 12 the underline default is -0.908, so the offset is stored as
  // automatic, and so is the width of 0.6 against 0.592.
  float d = (PB + PT) / 2 - baseOrigin.y;
  IPColour colour = filled ? path->fill : path->stroke;
  bool undo = ipDocTLUndoOn(page->doc) != 0;
  IPSelect* select = ipDocGetSelect(page->doc);
  bool trailingSpace = ipTextIsBlank(line->chars[lastCovered]) != 0;
  for (int32_t i = firstCovered; i <= lastCovered; i++) {
    IPVis* ch = line->chars[i];
    // The word gaps between covered chars are under the path too: it is drawn again whole.
    if (!isText(ch) || (ipTLCharIsMarker(ch) && !ipTextIsInvisibleGlyph(ch))) continue;
    if (undo && recordOf(ch))
      ipTLUndoSave(select, ch, recordOf(ch), sizeof(IPTextDecoration), IP_TLUNDO_DECORATION, page->index);
    if (ipTextSetDecorationOn(page, ch, kind, 1) != 0) return 0;
    IPTextDecoration* r = recordOf(ch);
    // A list label char is refused without an error, so it can arrive here without a record.
    if (!r) continue;
    IPTextDecorationHalf& half = r->half[kind];
    half.on = 1;
    half.autoOffset = std::fabs(o - d) < 0.1f;
    half.offset = d;
    half.width = t;
    half.autoWidth = std::fabs(ipTDDefaultWidth(g) - t) < 0.1f;
    // Every covered char gets the extensions of the whole path, not its own share. The records
    // stay equal that way, and ipPageDecorate draws one line from them again.
    half.leftExtension = h;
    half.rightExtension = PR - lastEnd;
    half.coversTrailingSpace = trailingSpace;
    half.colour = colour;
    half.colourFollowsText = colourEqual(colour, ch->fill);
    // An earlier name would tie the char to another line; a fresh one is made when the decoration
    // is drawn or written.
    half.uid[0] = 0;
  }
  // From here on the line comes from the records, so the path has to go or it would be painted
  // twice. With undo on, the deletion takes the route that can be undone.
  if (undo) (void)ipPageDeleteObject(page, path);
  else ipPageRemoveVisObject(page, path);
  return 1;
}

namespace {

// Finds the decorations of a run among the page's candidate paths (collectCandidates).
void runFindDecorations(tline* line, int32_t first, double angle, int32_t end, std::vector<IPVis*>* candidates) {
  if (!line || !line->page || first < 0 || end > line->count || first >= end) return;
  double sum = 0, glyphs = 0;
  int32_t last = -1;
  for (int32_t i = first; i < end; i++) {
    IPVis* ch = line->chars[i];
    if (!isText(ch) || ipTLCharIsMarker(ch)) continue;
    sum += glyphCount(ch) * static_cast<double>(ch->u.text.fontSize);
    glyphs += glyphCount(ch);
    last = i;
  }
  if (glyphs <= 0 || last < 0) return;
  float f = static_cast<float>(sum / glyphs);
  KVOPoint o0, oLast;
  float end0 = 0, x1 = 0;
  charExtent(line->chars[first], angle, &o0, &end0);
  charExtent(line->chars[last], angle, &oLast, &x1);
  float x0 = o0.x, y0 = o0.y;
  auto rect = [](float left, float bottom, float right, float top) { return KVORect{top, left, bottom, right}; };
  // Zone a, for strike-throughs, lies above the baseline and zone b, for underlines, below it. For
  // size 12, baseline 100 and text from 50 to 150 both span x 48 to 153.96, with a from y 100 to
  // 108 and b from 94 to 100.
  KVORect a = rect(x0 - 2, y0, x1 + 0.33f * f, y0 + 2 * f / 3);
  KVORect b = rect(x0 - 2, y0 - f / 2, x1 + 0.33f * f, y0);
  // Only rules drawn under (or through) the text are its decorations: a filled box around a
  // line (a highlight, a table cell's shading) stays a drawing of its own.
  searchZones(line, first, end, angle, a, b, 0, candidates);
}

}  // namespace

// Gathers the page's candidates anew on each call. The search over whole galleys keeps one list in
// a scan instead.
void ipTLRunFindDecorations(tline* line, int32_t first, double angle, int32_t end) {
  if (!line || !line->page) return;
  std::vector<IPVis*> candidates;
  collectCandidates(line->page->first, &candidates);
  runFindDecorations(line, first, angle, end, &candidates);
}

// Holds the candidates of one page so that several galleys can share a single walk. It does not
// note which page that was, so a scan must not be used for another one. Its pointers stay good as
// long as the paths do; paths taken as decorations are erased from the list.
struct IPTLDecorationScan {
  bool ready = false;    // the page was walked
  bool search = false;   // rules are to be searched for
  std::vector<IPVis*> candidates;
};

// Null without memory, which ipTLComputeDecorationWith accepts: it then works with a scan of its
// own.
IPTLDecorationScan* ipTLDecorationScanNew(void) { return new (std::nothrow) IPTLDecorationScan; }
void ipTLDecorationScanFree(IPTLDecorationScan* scan) { delete scan; }

namespace {

// Reads the page's private decoration marks and gathers its candidate paths into scan: whether
// rules are to be searched for at all.
bool scanPage(IPPage* page, IPTLDecorationScan* scan) {
  // Set before anything can fail, so that a page found unfit is not walked again for the next
  // galley.
  scan->ready = true;
  scan->search = false;
  if (ipPageIsTooComplex(page)) return false;
  // One walk tells whether the page holds private decoration marks still to read, and counts
  // its painted objects (as ipPageCountPaintedObjects); reading colour marks removes their
  // paths, so the count is taken again after.
  bool tags = false, colours = false;
  int32_t painted = 0;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) {
    if (v->type == IP_VIS_DP || v->type == IP_VIS_MP) {
      tags = tags || isPoint(v, "KvoTDD");
      colours = colours || isPoint(v, "KvoTDA");
    } else if (ipVisIsFilled(v) || ipVisIsStroked(v)) {
      painted++;
    }
  }
  // The tags come first, because they put the uids into the records by which the colour marks find
  // them.
  if (tags) ipPageReadDecorationTags(page);
  if (colours) ipPageReadDecorationColours(page);
  // The private marks are read in any case; this setting governs just the search for drawn rules.
  if (!ipGetDecorations()) return false;
  if (colours) painted = ipPageCountPaintedObjects(page);
  // Up to 10000 painted objects are searched. Beyond that the page is marked, and later calls give
  // up early.
  if (painted >= 10001) {
    ipPageSetTooComplex(page);
    return false;
  }
  // Gathered last, since reading the colour marks removes paths that would otherwise stay in the
  // list.
  collectCandidates(page->first, &scan->candidates);
  scan->search = true;
  return true;
}

// Goes through all lines of the galley from its first one, whichever line was passed, and hands
// each stretch of text with one angle and no break to runFindDecorations.
void computeWith(tline* line, IPTLDecorationScan* scan) {
  if (!line || !line->page) return;
  IPPage* page = line->page;
  if (!scan->ready && !scanPage(page, scan)) return;
  if (!scan->search || ipPageIsTooComplex(page)) return;
  for (tline* l = ipTLGetFirst(line); l; l = l->next) {
    // A line whose first char has a soft mask matrix is left as it is.
    if (l->count == 0 || (l->chars[0] && l->chars[0]->smaskCTM)) continue;
    int32_t i = 0;
    while (i < l->count) {
      while (i < l->count && (!isText(l->chars[i]) || ipTLIsBreakAt(l, i))) i++;
      if (i >= l->count) break;
      int32_t start = i;
      // The first char sets the angle for its stretch and passes its own test, so each round moves
      // on by at least one char. A turn of 0.1 or more starts a new stretch.
      double angle = ipTextGetAngle(l->chars[start]);
      while (i < l->count && isText(l->chars[i]) && !ipTLIsBreakAt(l, i) &&
             std::fabs(ipTextGetAngle(l->chars[i]) - angle) < 0.1)
        i++;
      runFindDecorations(l, start, angle, i, &scan->candidates);
    }
  }
  kvoClearError();
}

}  // namespace

void computeDecoration(tline* line) {
  IPTLDecorationScan scan;
  computeWith(line, &scan);
}

void ipTLComputeDecoration(tline* line) { ipTLComputeDecorationWith(line, nullptr); }

// The outline preview is off and change tracking suspended during the search. Both get their
// previous values back rather than fixed ones, so a caller that had already suspended tracking
// stays suspended.
void ipTLComputeDecorationWith(tline* line, IPTLDecorationScan* scan) {
  if (!line || !line->page) return;
  IPDoc* doc = line->page->doc;
  int32_t preview = ipGetOutlinePreview();
  ipSetOutlinePreview(0);
  int suspended = ipDocSuspendModified(doc, 1);
  if (scan) computeWith(line, scan);
  else computeDecoration(line);
  ipDocSuspendModified(doc, suspended);
  ipSetOutlinePreview(preview);
}
