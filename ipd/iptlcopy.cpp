#include "ipd/iptlcopy.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "global/icharconv.h"
#include "global/ichar.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcolor.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipglyph.h"
#include "ipd/iptlattr.h"
#include "ipd/iptext.h"
#include "ipd/iptextdecoration.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselpara.h"
#include "ipd/ipvisual.h"

namespace {

// The codes of a char: its code string, else its glyph run.
int32_t codeCount(const IPVis* v) {
  if (!v || v->type != IP_VIS_TEXT) return 0;
  if (v->u.text.codes) return v->u.text.codes->count;
  return v->glyphs ? v->glyphCount : 0;
}

uint32_t codeAt(const IPVis* v, int32_t k) {
  if (v->u.text.codes) return v->u.text.codes->chars[k].code;
  return v->glyphs[k].code;
}

// A char in the program's own Unicode font other than the private space.
bool ownFontChar(const IPVis* v) { return ipTLCharIsMarker(v); }

void appendUnicodeOf(std::u16string& out, IPFont* font, uint32_t code) {
  char16_t s[IP_FONT_UNICODE_UNITS + 2] = {};
  (void)ipFontGetUnicodeUnits(font, code, s);
  out += s;
}

istr toIstr(const std::u16string& text) {
  istr out = istrAlloc(text.size() + 1, "ipTLClipGetText");
  if (!out) return nullptr;
  memcpy(out, text.data(), text.size() * sizeof(char16_t));
  out[text.size()] = 0;
  return out;
}

void appendAscii(std::u16string& out, const char* text) {
  for (const char* p = text; *p; p++) out += static_cast<char16_t>(static_cast<unsigned char>(*p));
}

// Markup characters of text and of attribute values written as entities.
void appendEscaped(std::u16string& out, const char16_t* text) {
  for (const char16_t* p = text; p && *p; p++) switch (*p) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      default: out += *p;
    }
}

void appendEscapedAscii(std::u16string& out, const char* text) {
  std::u16string wide;
  appendAscii(wide, text);
  appendEscaped(out, wide.c_str());
}

// The look of a run: its font's look (an index into the writer's FontLooks), colour and size.
// A look not yet set (font SIZE_MAX) matches none.
struct SpanLook {
  size_t font = SIZE_MAX;
  uint32_t rgb = 0;
  float size = 0;
};

// The family, weight and style a font gives its text.
struct FontLook {
  const IPFont* font = nullptr;
  std::string family, weight, style;
};

// The looks of the fonts met so far, the last one asked about first (a copy's chars come in
// runs of a few fonts: the text's, and the editor's own for word gaps and marks).
struct FontLooks {
  std::vector<FontLook> looks;
  size_t lastHit = 0;
  // The index of the font's look in looks.
  size_t of(IPFont* font) {
    if (lastHit < looks.size() && looks[lastHit].font == font) return lastHit;
    for (size_t k = 0; k < looks.size(); k++)
      if (looks[k].font == font) return lastHit = k;
    char name[256] = "";
    char display[256] = "";
    char family[256] = "";
    if (font && ipFontGetName(font, name, sizeof name) > 0)
      ipFontMakeDisplayName(font, display, sizeof display, name, family, sizeof family, 1, nullptr);
    FontLook look{font, family[0] ? family : display, "", ""};
    switch (ipFontGetStyle(display, font)) {
      case 3: look.weight = "bold", look.style = "italic"; break;
      case 1: look.weight = "bold"; break;
      case 2: look.style = "italic"; break;
      default: break;
    }
    looks.push_back(std::move(look));
    return lastHit = looks.size() - 1;
  }
  // Whether two looks write the same span: fonts of the same family, weight and style.
  bool same(const SpanLook& a, const SpanLook& b) const {
    if (a.font >= looks.size() || b.font >= looks.size() || a.rgb != b.rgb || a.size != b.size) return false;
    if (a.font == b.font) return true;
    const FontLook& x = looks[a.font];
    const FontLook& y = looks[b.font];
    return x.family == y.family && x.weight == y.weight && x.style == y.style;
  }
};

// The shown colour of the chars met last and its RGB value: a copy's chars come in runs of
// one colour, and nothing it points to changes while the copy is written.
struct ColourCache {
  const IPColour* shown = nullptr;
  uint32_t rgb = 0;
  bool known = false;
};

// The look of a char; the font's part (family, weight, style) from fontChar, which differs
// from ch for a space of the editor's own marker font: it shows in the run around it.
SpanLook lookOf(const IPVis* ch, const IPVis* fontChar, IPPage* page, FontLooks* cache, ColourCache* colours) {
  SpanLook look;
  look.font = cache->of(fontChar->u.text.font);
  const IPColour* shown = ipTextGetShownColour(ch);
  if (!colours->known || shown != colours->shown) {
    uint32_t rgb = 0;
    if (shown && ipColourGetRGB24(page, shown, &rgb) != 0) {
      kvoClearError();
      rgb = 0;
    }
    colours->shown = shown;
    colours->rgb = rgb & 0xFFFFFF;  // the span's colour shows six hex digits
    colours->known = true;
  }
  look.rgb = colours->rgb;
  look.size = ipTextGetNominalSize(ch);
  return look;
}

int32_t superScriptOf(const IPVis* v) { return ipTLCharSuperScript(v); }

bool underlined(const IPVis* v) {
  const auto* d = static_cast<const IPTextDecoration*>(v->u.text.decoration);
  return d && d->half[IP_DECORATION_UNDERLINE].on;
}

// The HTML writer's state: what the output has open.
struct HtmlWriter {
  std::u16string out;
  IPPage* page = nullptr;
  bool paraStart = true;
  bool span = false, underline = false;
  bool supRun = false, subRun = false;  // the script run the text is in
  bool supTag = false, subTag = false;  // the tag written and not yet closed
  SpanLook last;
  FontLooks fontLooks;
  ColourCache colours;

  void closeUnderline() {
    if (underline) out += u"</U>";
    underline = false;
  }
  // Closes a written sup/sub tag (underline inside it first).
  void closeScriptTags() {
    if (supTag || subTag) closeUnderline();
    if (supTag) out += u"</sup>";
    if (subTag) out += u"</sub>";
    supTag = subTag = false;
  }
  void closeSpan() {
    closeUnderline();
    closeScriptTags();
    if (span) out += u"</span>";
    span = false;
  }

  void openSpan(const SpanLook& look) {
    closeSpan();
    char size[32];
    snprintf(size, sizeof size, "%d", static_cast<int>(std::lround(look.size)));
    static const char kHex[] = "0123456789ABCDEF";
    char colour[8] = {'#'};
    for (int k = 0; k < 6; k++) colour[1 + k] = kHex[(look.rgb >> (20 - 4 * k)) & 0xF];
    const FontLook& font = fontLooks.looks[look.font];
    out += u"<span style = \"font-family: ";
    appendEscapedAscii(out, font.family.c_str());
    out += u";";
    if (!font.weight.empty()) appendAscii(out, ("font-weight: " + font.weight + ";").c_str());
    if (!font.style.empty()) appendAscii(out, ("font-style: " + font.style + ";").c_str());
    appendAscii(out, ("font-size: " + std::string(size) + "px;color: " + std::string(colour, 7) + ";\">").c_str());
    if (supRun) {
      out += u"<sup>";
      supTag = true;
    } else if (subRun) {
      out += u"<sub>";
      subTag = true;
    }
    last = look;
    span = true;
  }

  void marker(uint32_t code) {
    if (code == 10) {
      closeSpan();
      supRun = subRun = false;
      last = SpanLook();
      out += u"</p>\n";
      paraStart = true;
    } else if (code == 13) {
      out += u"<br>";
    }
  }

  void glyph(const IPVis* ch, uint32_t code, const IPVis* fontChar) {
    SpanLook look = lookOf(ch, fontChar, page, &fontLooks, &colours);
    bool force = false;
    switch (superScriptOf(ch)) {
      case 1:
        if (subRun) {
          if (subTag) closeUnderline(), out += u"</sub>", subTag = false;
          subRun = false;
        }
        if (!supRun) supRun = true, force = true;
        break;
      case -1:
        if (supRun) {
          if (supTag) closeUnderline(), out += u"</sup>", supTag = false;
          supRun = false;
        }
        if (!subRun) subRun = true, force = true;
        break;
      default:
        if (supRun || subRun) {
          closeScriptTags();
          supRun = subRun = false;
          force = true;
        }
    }
    if (force || !span || !fontLooks.same(look, last)) openSpan(look);
    bool u = underlined(ch);
    if (u && !underline) out += u"<U>", underline = true;
    if (!u && underline) closeUnderline();
    char16_t s[IP_FONT_UNICODE_UNITS + 2] = {};
    (void)ipFontGetUnicodeUnits(ch->u.text.font, code, s);
    appendEscaped(out, s);
  }

  void finish() {
    closeSpan();
    if (!paraStart) out += u"</p>";
  }
};

}  // namespace

IPTLClip* ipTLCopy(IPTLSelection* sel) {
  if (!sel) return nullptr;
  int32_t n = ipTLSelectGetNumChars(sel);
  if (n < 0) n = 0;
  size_t room = static_cast<size_t>(n) + 1;
  size_t bytes = sizeof(IPTLClip) + room * sizeof(IPVis*);
  auto* clip = static_cast<IPTLClip*>(kvoCalloc(bytes, "ipTLCopy"));
  if (!clip) return nullptr;
  clip->chars = reinterpret_cast<IPVis**>(clip + 1);
  clip->count = 0;
  clip->duplicate = 1;
  struct Walk {
    IPTLClip* clip;
    size_t room;
    tline* line;
    bool lastSoft;
  } walk{clip, room, nullptr, false};
  // A line left for the next: its end gets a null entry unless a char already shows it.
  auto lineEnd = [](Walk& w) {
    if (w.lastSoft || w.clip->count == 0) return;
    const IPVis* last = w.clip->chars[w.clip->count - 1];
    if (!last || ownFontChar(last)) return;
    uint32_t u = ipTextGetFirstChar(last);
    if (u == 0x20 || u == 0x2D || u == 0xAD || u == IP_TL_SPACE_MARK) return;
    if (static_cast<size_t>(w.clip->count) + 1 > w.room) return;
    w.clip->chars[w.clip->count++] = nullptr;
  };
  struct Ctx {
    Walk* w;
    decltype(lineEnd)* end;
  } ctx{&walk, &lineEnd};
  int rc = ipTLSelectEnumChars(
      sel,
      [](IPVis* ch, tline* line, int32_t, void* user) {
        auto* c = static_cast<Ctx*>(user);
        Walk& w = *c->w;
        if (w.line && line != w.line) (*c->end)(w);
        w.line = line;
        w.lastSoft = ipTextIsSoftHyphen(ch) != 0;
        if (w.lastSoft) return 0;
        if (static_cast<size_t>(w.clip->count) >= w.room) return 0;
        w.clip->chars[w.clip->count++] = ch;
        return 0;
      },
      &ctx);
  if (rc) {
    free(clip);
    return nullptr;
  }
  return clip;
}

IPTLClip* ipTLCut(IPTLSelection* sel) {
  IPTLClip* clip = ipTLCopy(sel);
  if (!clip) return nullptr;
  if (ipTLSelectDelete(sel) != 0) {
    free(clip);
    return nullptr;
  }
  return clip;
}

void ipTLClipSetMoved(IPTLClip* clip) {
  if (clip) clip->duplicate = 0;
}

KVOBuffer* ipTLClipToBuffer(IPTLSelection* sel) {
  IPTLClip* clip = ipTLCopy(sel);
  if (!clip) return nullptr;
  KVOBuffer* buffer = kvoBufferCreateX();
  for (int32_t k = 0; buffer && k < clip->count; k++)
    if (kvoBufferAppendPtr(buffer, clip->chars[k]) != 0) buffer = kvoBufferFree(buffer);
  free(clip);
  return buffer;
}

istr ipTLClipGetText(const IPTLClip* clip) {
  std::u16string text;
  for (int32_t k = 0; clip && k < clip->count; k++) {
    const IPVis* ch = clip->chars[k];
    if (!ch) {
      text += u' ';
      continue;
    }
    if (ipTextIsSoftHyphen(ch)) continue;
    bool own = ownFontChar(ch);
    for (int32_t i = 0; i < codeCount(ch); i++) {
      uint32_t code = codeAt(ch, i);
      if (!own || code == IP_TL_SPACE_MARK)
        appendUnicodeOf(text, ch->u.text.font, code);
      else if (code == 10 || code == 13)
        text += u'\n';
    }
  }
  return toIstr(text);
}

namespace {

// The char whose font a marker space at k shows in: the run before it in its paragraph, else
// the first one after it, else the space itself.
const IPVis* runFontChar(const IPTLClip* clip, int32_t k, const IPVis* before) {
  if (before) return before;
  for (int32_t j = k + 1; j < clip->count; j++)
    if (clip->chars[j] && !ownFontChar(clip->chars[j])) return clip->chars[j];
  return clip->chars[k];
}

}  // namespace

istr ipTLClipGetHtml(const IPTLClip* clip, IPPage* page) {
  HtmlWriter w;
  w.page = page;
  const IPVis* fontChar = nullptr;  // the last char in a font of the document
  for (int32_t k = 0; clip && k < clip->count; k++) {
    const IPVis* ch = clip->chars[k];
    if (!ch) {
      w.out += u' ';
      continue;
    }
    if (w.paraStart) w.out += u"<p>", w.paraStart = false;
    bool own = ownFontChar(ch);
    if (!own) fontChar = ch;
    for (int32_t i = 0; i < codeCount(ch); i++) {
      uint32_t code = codeAt(ch, i);
      if (own && code != IP_TL_SPACE_MARK) {
        w.marker(code);
        if (code == 10) fontChar = nullptr;  // a paragraph's spaces take its own runs' font
      } else {
        w.glyph(ch, code, own ? runFontChar(clip, k, fontChar) : ch);
      }
    }
  }
  w.finish();
  return toIstr(w.out);
}
