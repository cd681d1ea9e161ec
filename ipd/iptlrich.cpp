/*
 * Turns rich-text XML into plain UTF-8 text plus style spans, and applies such spans to text lines
 * that already hold the text. The Flattener walks the elements in document order, and describe
 * works out each piece's look from the innermost element outwards. A span's start and end count
 * 16-bit units from the start of the text, end included, so ipTLRichApply needs a selection that
 * begins where that text begins. Applying prepares lists and reflow, handles the spans one by one,
 * then converts chars still marked as raw codes when the missing-glyph setting is on.
 */
#include "ipd/iptlrich.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>

#include "global/ezxml.h"
#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoColor.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcolor.h"
#include "ipd/ipcolourarray.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipfreetypeoutline.h"
#include "ipd/ipglyph.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/ipreplacedict.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlcopy.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptline.h"
#include "ipd/iptllist.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselfont.h"
#include "ipd/iptlselquery.h"
#include "ipd/iptlselpara.h"
#include "ipd/iptlselset.h"
#include "ipd/ipvisual.h"

namespace {

// Gives a non-zero code even when the failing call recorded no error, so a caller cannot take the
// failure for success.
int currentError() { return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY; }

// ---- flattening ----

// The growing text: grown by the piece (at least 1,024 bytes) whenever it would not fit.
struct TextBuf {
  char* data = nullptr;
  size_t length = 0, capacity = 0;
  // Advanced by Flattener::piece, not by append, which knows bytes only.
  int32_t units = 0;  // 16-bit units so far
  // Sticky: once set, later appends are refused, so the text cannot go on with a gap in it. A span
  // that could not be stored sets it too.
  bool failed = false;
  bool append(const char* bytes, size_t n) {
    if (failed) return false;
    // The 10 spare bytes cover the terminator. With 1,000 bytes held in 1,024, a 20-byte piece
    // needs 1,030, so the capacity becomes 1,000 + 20 + 1,024 = 2,044. An empty piece on a new
    // buffer allocates as well (10 > 0), which yields a terminated empty string.
    if (length + n + 10 > capacity) {
      size_t want = length + n + 1024;
      char* grown = static_cast<char*>(kvoRealloc(data, want, "ipTLRichTextFromXml"));
      if (!grown) return !(failed = true);
      data = grown;
      capacity = want;
    }
    memcpy(data + length, bytes, n);
    length += n;
    data[length] = 0;
    return true;
  }
};

// 16-bit units of UTF-8 bytes: a lead byte counts one, a four-byte sequence two.
int32_t utf16Units(const char* bytes, size_t n) {
  int32_t units = 0;
  for (size_t i = 0; i < n; i++) {
    auto b = static_cast<unsigned char>(bytes[i]);
    // Continuation bytes (binary 10xxxxxx) add nothing, as their lead byte was counted. An
    // accented letter in two bytes gives 1, a three-byte character 1, and an emoji starting with
    // 0xF0 gives 2 for its surrogate pair.
    if ((b & 0xC0) == 0x80) continue;
    units += b >= 0xF0 ? 2 : 1;
  }
  return units;
}

// Ignores case and accepts a null element or name. The tests with strcmp elsewhere in this file
// are case-sensitive on purpose of their result: "P" and "p" are treated differently in piece.
bool nameIs(const ezxml* e, const char* name) { return e && e->name && strcasecmp(e->name, name) == 0; }

// A number after a key (spaces allowed first); false when none follows.
bool numberAfter(const char* p, float* out) {
  while (*p == ' ') p++;
  char* end = nullptr;
  double v = strtod(p, &end);
  // strtod leaves end at the start when it read no number; out is then untouched, so the caller's
  // old value stands.
  if (end == p) return false;
  *out = static_cast<float>(v);
  return true;
}

// Copies up to the stop character (or the end), at most max bytes, trimmed at the right.
void copyUntil(char* out, size_t size, const char* p, const char* stops) {
  // Stopping at n + 1 == size keeps one byte for the terminator, so a longer value is cut rather
  // than overrun.
  size_t n = 0;
  while (p[n] && !strchr(stops, p[n]) && n + 1 < size) n++;
  memcpy(out, p, n);
  while (n > 0 && out[n - 1] == ' ') n--;
  out[n] = 0;
}

// The longest matching name wins, whatever the table order: "justifyAll" matches both "justify" (7
// letters) and "justifyAll" (10) and gives 'A'. Only the start of the value is compared, so text
// after the keyword does no harm, and an unknown value gives 'L'.
int alignFromCss(const char* value) {
  static const struct {
    const char* name;
    int letter;
  } kNames[] = {{"left", 'L'},    {"center", 'C'},     {"right", 'R'},
                {"justify", 'F'}, {"justifyAll", 'A'}, {"justifyRight", 'f'}};
  int best = 'L';
  size_t bestLength = 0;
  for (const auto& n : kNames) {
    size_t len = strlen(n.name);
    if (strncasecmp(value, n.name, len) == 0 && len > bestLength) best = n.letter, bestLength = len;
  }
  return best;
}

// Fills in the properties whose pending bit is still set and clears the bit once a property is
// settled. Because describe calls it from the innermost element outwards, an inner style wins over
// an outer one. Properties are found by substring search, so their order in the style does not
// matter.
void readStyle(IPRichSpan* s, const char* style) {
  if (!style) return;
  const char* p;
  if ((s->pending & IP_RICH_UNDERLINE) && strstr(style, "text-decoration: underline")) {
    s->underline = 1;
    s->pending &= ~IP_RICH_UNDERLINE;
  }
  if ((s->pending & IP_RICH_UNDERLINE) && (p = strstr(style, "underline:"))) {
    s->underline = atoi(p + 10) != 0;
    s->pending &= ~IP_RICH_UNDERLINE;
  }
  float v;
  // The bit is cleared only when a number was read, so an unreadable rise leaves the property open
  // for an outer element.
  if ((s->pending & IP_RICH_RISE) && (p = strstr(style, "text-rise:")) && numberAfter(p + 10, &v)) {
    s->rise = v;
    s->pending &= ~IP_RICH_RISE;
  }
  if ((s->pending & IP_RICH_COLOUR) && (p = strstr(style, "color:"))) {
    p += 6;
    while (*p == ' ') p++;
    s->colour = kvoColorFromHexStr(p) & 0xFFFFFF;
    s->colourGiven = 1;
    s->pending &= ~IP_RICH_COLOUR;
  }
  if ((s->pending & IP_RICH_FAMILY) && (p = strstr(style, "font-family:"))) {
    p += 12;
    while (*p == ' ') p++;
    copyUntil(s->family, sizeof s->family, p, ";");
    s->pending &= ~IP_RICH_FAMILY;
  }
  if ((s->pending & IP_RICH_SCALE) && (p = strstr(style, "text-scale:")) && numberAfter(p + 11, &v)) {
    s->scale = v;
    s->pending &= ~IP_RICH_SCALE;
  }
  if ((s->pending & IP_RICH_SIZE) && (p = strstr(style, "font-size:"))) {
    p += 10;
    while (*p == ' ') p++;
    char value[64];
    copyUntil(value, sizeof value, p, ";");
    static const struct {
      const char* name;
      float rel;
    } kSizes[] = {{"xx-small", 0.57f}, {"x-small", 0.71f}, {"small", 0.86f}, {"medium", 1.0f},
                  {"large", 1.29f},    {"x-large", 1.71f}, {"xx-large", 2.57f}};
    // A keyword sets relSize, a factor that ipTLRichApply multiplies by the selection's common
    // size; a number sets size, in absolute terms.
    bool keyword = false;
    for (const auto& k : kSizes)
      if (strncasecmp(value, k.name, strlen(k.name)) == 0) {
        s->relSize = k.rel;
        keyword = true;
        break;
      }
    if (!keyword) {
      // Cuts the value at its unit: "14pt" becomes "14" and size 14.
      char* pt = strstr(value, "pt");
      if (pt) *pt = 0;
      if (numberAfter(value, &v)) s->size = v;
    }
    // Cleared even when the value held no number, so a font-size that cannot be read still hides
    // the sizes of outer elements.
    s->pending &= ~IP_RICH_SIZE;
  }
  // Reads the shorthand in the fixed order slant, weight, size, family. "font: italic bold 12pt
  // Arial; ..." sets italic, then bold, then 12, steps over "pt" and takes "Arial". The separate
  // font-size and font-family were read above, so they win over the shorthand within one style.
  if ((p = strstr(style, "font:"))) {
    p += 5;
    while (*p == ' ') p++;
    if (s->pending & IP_RICH_ITALIC) {
      if (strncmp(p, "italic", 6) == 0 || strncmp(p, "oblique", 7) == 0) {
        s->italic = 1;
        while (*p && *p != ' ') p++;
        while (*p == ' ') p++;
      }
      // Cleared whether or not the word was there: a shorthand without "italic" means upright and
      // stops an outer em from applying. Bold works the same way below.
      s->pending &= ~IP_RICH_ITALIC;
    }
    if (s->pending & IP_RICH_BOLD) {
      if (strncmp(p, "bold", 4) == 0) {
        s->bold = 1;
        while (*p && *p != ' ') p++;
        while (*p == ' ') p++;
      }
      s->pending &= ~IP_RICH_BOLD;
    }
    char* end = nullptr;
    double size = strtod(p, &end);
    // Without a number p stays put, so "font: Arial" still reaches the family.
    if (end != p && size != 0) {
      if (s->pending & IP_RICH_SIZE) s->size = static_cast<float>(size), s->pending &= ~IP_RICH_SIZE;
      p = end;
      while (*p && *p != ' ' && *p != ',' && *p != ';') p++;  // a unit after the number
      while (*p == ' ') p++;
    }
    if ((s->pending & IP_RICH_FAMILY) && *p && *p != ',' && *p != ';') {
      copyUntil(s->family, sizeof s->family, p, ",;");
      s->pending &= ~IP_RICH_FAMILY;
    }
  }
  if ((s->pending & IP_RICH_LINK) && (p = strstr(style, "link:"))) {
    p += 5;
    while (*p == ' ') p++;
    const char* semi = strchr(p, ';');
    // A link counts only when a semicolon ends it; otherwise the property stays pending. At most
    // 200 bytes are copied.
    if (semi) {
      size_t n = static_cast<size_t>(semi - p);
      if (n > 200) n = 200;
      memcpy(s->link, p, n);
      s->link[n] = 0;
      s->pending &= ~IP_RICH_LINK;
    }
  }
  if ((s->pending & IP_RICH_ALIGN) && (p = strstr(style, "text-align:"))) {
    p += 11;
    while (*p == ' ') p++;
    s->align = alignFromCss(p);
    s->pending &= ~IP_RICH_ALIGN;
  }
  // Has no pending bit: any element on the way out can switch it on and none can switch it off.
  if (strstr(style, "israwchars:1")) s->rawChars = 1;
}

// Takes a colour swatch number from a class such as "colid:7". The first one found, from the
// inside out, is kept, and clearing the colour bit stops outer styles from setting a colour. When
// a span has both a swatch and an RGB value, ipTLRichApply tries the swatch first.
void readClass(IPRichSpan* s, const char* cls) {
  const char* p = cls ? strstr(cls, "colid:") : nullptr;
  if (!p || s->swatch != -1) return;
  s->swatch = atoi(p + 6);
  s->colourGiven = 1;
  s->pending &= ~IP_RICH_COLOUR;
}

// Climbs from the piece's own element to the root, stopping at an element named exactly "Text".
// Each property is taken from the nearest element that gives it.
void describe(IPRichSpan* s, ezxml* inner) {
  for (ezxml* e = inner; e && !(e->name && strcmp(e->name, "Text") == 0); e = e->parent) {
    if (nameIs(e, "strong")) {
      if (s->pending & IP_RICH_BOLD) s->bold = 1, s->pending &= ~IP_RICH_BOLD;
    } else if (nameIs(e, "em")) {
      if (s->pending & IP_RICH_ITALIC) s->italic = 1, s->pending &= ~IP_RICH_ITALIC;
    } else if (nameIs(e, "u")) {
      if (s->pending & IP_RICH_UNDERLINE) s->underline = 1, s->pending &= ~IP_RICH_UNDERLINE;
    } else if (nameIs(e, "span")) {
      readStyle(s, ezxml_attr(e, "style"));
      readClass(s, ezxml_attr(e, "class"));
    } else if (nameIs(e, "ul")) {
      // Counts the lists around an item, and only if the climb began at an li, which set the level
      // to 1. For li in ul the result is 2, for a list nested in another 3; ipTLRichApply takes
      // one off again.
      if (s->listLevel > 0) s->listLevel++;
    } else if (nameIs(e, "li")) {
      // Only the innermost li describes the span; an li further out belongs to an enclosing item,
      // whose style and id must not leak in.
      if (e == inner) {
        readStyle(s, ezxml_attr(e, "style"));
        const char* id = ezxml_attr_nocase(e, "id");
        if (id) s->paraId = atoi(id);
        s->listLevel = 1;
      }
    } else if (nameIs(e, "p")) {
      // Read while no alignment is known, so a paragraph outside an aligned one is not consulted.
      if (s->align == 0) {
        readStyle(s, ezxml_attr(e, "style"));
        const char* id = ezxml_attr_nocase(e, "id");
        if (id) s->paraId = atoi(id);
      }
    }
  }
}

// Collects the text and its spans in one walk. spans may be null when only the text is wanted;
// keep can refuse a span, but its text stays, so the positions of later spans are not affected.
struct Flattener {
  TextBuf text;
  KVOBuffer* spans;
  bool (*keep)(const IPRichSpan*, void*) = nullptr;
  void* keepData = nullptr;
  int depth = 0;

  void piece(ezxml* e, const char* bytes, size_t n) {
    // Text directly inside upper-case P, UL or LI is dropped altogether, while lower-case p, ul
    // and li go through. Nothing is added to the unit count, so text and positions stay in step.
    if (e->name && (strcmp(e->name, "P") == 0 || strcmp(e->name, "UL") == 0 || strcmp(e->name, "LI") == 0)) return;
    int32_t startUnits = text.units;
    if (!text.append(bytes, n)) return;
    int32_t units = utf16Units(bytes, n);
    text.units += units;
    // A piece of stray continuation bytes holds no character: a span over it would end
    // before it starts.
    if (n == 0 || units == 0 || !spans || (e->name && strcmp(e->name, "Text") == 0)) return;
    IPRichSpan s{};
    s.pending = 0xFFFFFFFFu;
    s.start = startUnits;
    // The end is inclusive: two units starting at 5 give 5 to 6.
    s.end = startUnits + units - 1;
    // -1 marks relSize, swatch and scale as not given; the apply step tests for it, since 0 is a
    // valid swatch and scale.
    s.relSize = -1.0f;
    s.swatch = -1;
    s.scale = -1.0f;
    snprintf(s.tag, sizeof s.tag, "%s", e->name ? e->name : "");
    s.element = e;
    describe(&s, e);
    if (keep && !keep(&s, keepData)) return;
    if (kvoBufferAppend(spans, &s, sizeof s) != 0) text.failed = true;
  }

  void walk(ezxml* e) {
    // Deeply nested fragments are flattened no further than a sane depth.
    if (!e || text.failed || depth >= 256) return;
    depth++;
    const char* txt = e->txt ? e->txt : "";
    size_t total = strlen(txt), pos = 0;
    // An ezxml element keeps its own text in one string, and each child's off says where in it the
    // child stood. For <span>ab<em>cd</em>ef</span> the text is "abef" and off is 2, so the pieces
    // come out as "ab", "cd", "ef".
    for (ezxml* c = e->child; c; c = c->ordered) {
      // Clamped so that an offset past the text cannot make the piece read beyond it.
      size_t off = c->off < total ? c->off : total;
      if (off > pos) piece(e, txt + pos, off - pos);
      if (off > pos) pos = off;
      walk(c);
    }
    if (total > pos) piece(e, txt + pos, total - pos);
    depth--;
  }
};

// ---- applying ----

bool isSymbolFamily(const char* family) {
  static const char* kSymbols[] = {"wingdings", "webdings", "symbol", "dingbats"};
  for (const char* s : kSymbols)
    if (cstristr(family, s)) return true;
  return false;
}

// The font of a family: the document's when asked to keep it or for symbol fonts, an installed
// one, else any of that name.
IPFont* findFamilyFont(IPDoc* doc, const char* family, bool ignore) {
  IPFont* font = nullptr;
  if (ignore || isSymbolFamily(family)) font = ipDocFindFontInDocList(doc, family);
  if (!font) font = ipSystemFontLoadByName(nullptr, 0, doc, family, 1, 0);
  if (!font) font = ipDocFindFont(doc, family);
  // A lookup that found nothing may leave an error behind; null is the only sign of failure here,
  // and a stale code would be picked up by later checks such as currentError.
  kvoClearError();
  return font;
}

// Symbol fonts are compared by raw code, others by Unicode value. 0 stands for no text or no
// codes.
uint32_t firstValue(const IPVis* ch, bool raw) {
  if (!ch || ch->type != IP_VIS_TEXT || !ch->u.text.codes || ch->u.text.codes->count == 0) return 0;
  return raw ? ch->u.text.codes->chars[0].code : ch->u.text.codes->chars[0].unicode;
}

// A char of the span with the same first value as a char of the clip already in the font takes
// that font and that char's codes (the first match only).
void carryFromClip(IPTLSelection* spanSel, const IPTLClip* clip, IPFont* font, bool symbol) {
  if (!clip || !font) return;
  struct Ctx {
    const IPTLClip* clip;
    IPFont* font;
    bool symbol, done;
  } ctx{clip, font, symbol, false};
  ipTLSelectEnumChars(
      spanSel,
      [](IPVis* ch, tline* line, int32_t, void* user) {
        auto* c = static_cast<Ctx*>(user);
        uint32_t v = firstValue(ch, c->symbol);
        for (int32_t k = 0; k < c->clip->count; k++) {
          IPVis* src = c->clip->chars[k];
          if (!src || src->u.text.font != c->font || firstValue(src, c->symbol) != v) continue;
          // Codes live in the page's object arena with their chars: the copy goes there too and
          // the old codes are left to the arena.
          KVOChain* arena = line && line->page ? line->page->objectArena : nullptr;
          if (!arena) return 0;
          CodeString* copy = codeStringDup(src->u.text.codes, arena);
          if (!copy) return 0;
          ch->u.text.font = c->font;
          ch->u.text.codes = copy;
          // The copied codes already belong to this font, and without the flag the final transfer
          // pass leaves the char alone.
          ch->u.text.flags &= ~IP_TEXT_RAW_CODES;
          c->done = true;
          return 1;
        }
        return 0;
      },
      &ctx);
  kvoClearError();
}

// The font the engine falls back on for characters no font of the text shows, when the caller
// names none.
constexpr const char* kDefaultMissingFont = "DejaVu Sans";

// Whether the font has a glyph for every code (raw codes, or Unicode values).
bool fontShows(IPFont* font, const CodeString* codes, bool unicode) {
  if (!font || !codes) return false;
  for (int32_t i = 0; i < codes->count; i++) {
    const CodeChar& c = codes->chars[i];
    uint32_t v = unicode ? c.unicode : c.code;
    // Space marks and the blank glyph need no outline, so they do not count as missing.
    if (v == IP_TL_SPACE_MARK || v == IP_CODE_BLANK_GLYPH) continue;
    int rc = ipFontGlyphHasOutline(font, v, unicode ? 1 : 0);
    kvoClearError();
    // Only result 15 means a missing glyph; other results count as shown. An empty code string
    // therefore counts as shown too.
    if (rc == 15) return false;
  }
  return true;
}

// Mode 1 of the missing-font transfer for a char with raw codes: codes its font shows are
// converted (transfer mode 1); a char the font cannot show is converted, then a space becomes
// the invisible space glyph, any other char takes the font the replacement table names or the
// missing-glyph font, where it keeps its raw codes and is filled red. 0 or the error.
int transferMissingChar(IPDoc* doc, IPVis* ch, const char* missingName, int32_t transferMode) {
  IPFont* font = ch->u.text.font;
  CodeString* codes = ch->u.text.codes;
  char display[256] = {0};
  if (font) ipFontGetDisplayName(font, display, sizeof display);
  // With replace-all on, a font listed in the replacement table is treated as able to show the
  // char, so its missing glyphs do not lead to the red missing-glyph font.
  bool listed = display[0] && ipReplaceDictSubstituteAll(doc) && ipReplaceDictLookup(doc, display, nullptr, 0);
  kvoClearError();
  if (listed || fontShows(font, codes, false)) {
    if (transferMode == 1) {
      ipCodeStringRemap(codes, font);
      ch->u.text.flags &= ~IP_TEXT_RAW_CODES;
    }
    return 0;
  }
  // Read before the remap, which overwrites the Unicode values with font codes; afterwards a space
  // could no longer be recognised.
  uint32_t first = codes->count > 0 ? codes->chars[0].unicode : 0;
  ipCodeStringRemap(codes, font);
  ch->u.text.flags &= ~IP_TEXT_RAW_CODES;
  if (fontShows(font, codes, true) && fontShows(font, codes, false)) return 0;
  if (first == ' ' || first == 0xA0) {
    for (int32_t i = 0; i < codes->count; i++) codes->chars[i].code = static_cast<uint16_t>(IP_CODE_BLANK_GLYPH);
    return 0;
  }
  // The replacement the table names for the font, else the missing-glyph font.
  const char* replacement = display[0] ? ipReplaceDictLookup(doc, display, nullptr, 0) : nullptr;
  IPFont* other = replacement ? ipSystemFontLoadByName(nullptr, 0, doc, replacement, 1, 0) : nullptr;
  kvoClearError();
  if (other) {
    char uid[20] = {0};
    (void)ipReplaceDictLookup(doc, display, uid, 0);
    (void)ipTLRichUpdateFontUid(doc, other, display, 0, uid);
    ch->u.text.font = other;
    return 0;
  }
  const char* name = missingName && *missingName ? missingName : kDefaultMissingFont;
  IPFont* missing = ipSystemFontLoadByName(nullptr, 0, doc, name, 1, 0);
  if (!missing || !missing->fontDict) {
    // Returned as an error, so the pass in ipTLRichApply stops at this char. 26 is used when the
    // loader set no code.
    int rc = kvoErrorCode() ? kvoErrorCode() : 26;
    ch->u.text.flags |= IP_TEXT_RAW_CODES;  // the char stays as it was
    KVO_SET_ERROR(rc, "Unable to locate MissingFont: %s", name);
    return rc;
  }
  IPSTRING* mark = ipStringCreate(doc ? doc->arena : nullptr, "MissingFontTransfx", 18);
  IPObj v;
  if (mark) (void)ipDictPut(missing->fontDict, ipNameFromStr("KSUID"), ipObjSetString(mark, &v));
  ch->u.text.font = missing;
  ch->u.text.flags |= IP_TEXT_RAW_CODES;
  // Clears the low four bits and keeps the high four, for example 0x13 becomes 0x10.
  ch->textRender = static_cast<uint8_t>(ch->textRender & 0xF0);
  IPColour red{};
  red.kind = IP_COLOUR_RGB;
  red.count = 3;
  red.c[0] = 1;
  ch->fill = red;
  return 0;
}

// The missing-font transfer of one char. 0 or the error.
int transferChar(IPDoc* doc, IPVis* ch, int32_t missingMode, const char* missingName, int32_t transferMode,
                 bool rawChars) {
  // Chars without the raw-codes flag are finished. Both paths below clear the flag, so a second
  // pass does not convert the same char again.
  if (!ch || ch->type != IP_VIS_TEXT || !(ch->u.text.flags & IP_TEXT_RAW_CODES) || !ch->u.text.codes) return 0;
  if (missingMode == 1) return transferMissingChar(doc, ch, missingName, transferMode);
  IPFont* font = ch->u.text.font;
  if (rawChars) {
    uint32_t code = ch->u.text.codes->count > 0 ? ch->u.text.codes->chars[0].code : 0;
    IPFont* alt = missingName && *missingName ? ipDocFindFont(doc, missingName) : nullptr;
    kvoClearError();
    // The font is switched only if the current one lacks the code and the named one has it; if
    // neither has it, the char keeps its font.
    if (font && ipFontCodeForUnicode(font, code) < 0 && alt && ipFontCodeForUnicode(alt, code) >= 0)
      ch->u.text.font = alt;
    kvoClearError();
  } else {
    ipCodeStringRemap(ch->u.text.codes, font);
  }
  ch->u.text.flags &= ~IP_TEXT_RAW_CODES;
  return 0;
}

}  // namespace

// The caller owns the returned text and releases it with free. A null or nameless node gives an
// empty string. When memory runs out the partial text is dropped for an empty string, and null is
// returned only if even that cannot be allocated.
char* ipTLRichTextFromXml(ezxml* node, KVOBuffer* spans, bool (*keep)(const IPRichSpan*, void*), void* keepData) {
  Flattener f;
  f.spans = spans;
  f.keep = keep;
  f.keepData = keepData;
  f.text.append("", 0);
  if (node && node->name) f.walk(node);
  if (f.text.failed) {
    free(f.text.data);
    f.text = TextBuf();
    f.text.append("", 0);
  }
  return f.text.data;
}

char* ipTLReadRichText(ezxml* node, KVOBuffer* runs) { return ipTLRichTextFromXml(node, runs); }

// Neither 2 nor 3 equals 0, the one mode in which ipTLRichApply stops for a missing bold or italic
// variant.
int ipTLApplyRichText(IPDoc* doc, KVOBuffer* runs, IPTLSelection* sel, IPFontAudit*, int32_t, const IPTLClip* clip,
                      int32_t option, const char* defaultFont, int32_t replaceMissing) {
  // Characters no font shows go to the default font (mode 2), or stay as they are when missing
  // fonts are not replaced; a style variant a font lacks is not an error here.
  return ipTLRichApply(doc, runs, sel, option, 0, clip, replaceMissing ? 2 : 3, defaultFont, 0);
}

// Turns a span's offsets into a selection by stepping the caret from the start of sel. A span 3 to
// 5 takes three steps to its first char and two more to its last. On failure out is left
// untouched.
int ipTLRichSelectSpan(IPTLSelection* sel, const IPRichSpan* span, IPTLSelection* out) {
  if (!sel || !span || !out) return 0;
  tline* line = nullptr;
  int32_t index = -1;
  ipTLSelectGetStart(sel, &line, &index);
  auto fail = [] {
    IP_ERR(32, "Applying format to tokenised replace failed");
    return 32;
  };
  if (!line || index < 0 || span->start < 0 || span->end < span->start) return fail();
  // Moves n positions, and passes over list label chars without counting them, because labels are
  // not part of the flattened text. It fails when the caret stops moving, which also keeps the
  // inner loop from running for ever, or when it ends past the last char of a line, where there is
  // no char to select.
  auto step = [&](int32_t n) {
    for (int32_t k = 0; k < n; k++) {
      do {
        tline* was = line;
        int32_t at = index;
        if (!ipTLNextCaretPos(&line, &index, true) || (line == was && index == at)) return false;
      } while (index < line->count && (line->chars[index]->u.text.flags & IP_TL_CHAR_LIST_LABEL));
    }
    return index < line->count;
  };
  if (!step(span->start)) return fail();
  tline* firstLine = line;
  IPVis* first = line->chars[index];
  if (!step(span->end - span->start)) return fail();
  IPTLSelection* made = ipTLCreateSelection(firstLine, first, line->chars[index]);
  if (!made) return currentError();
  *out = *made;
  // The fields were copied to out, so just the record itself is released.
  free(made);
  return 0;
}

// Works in two directions. A non-empty uid is stored in the font's dictionary as KSUID; an empty
// one sends the KSUID already in the font to the replacement table under displayName. A font
// without a dictionary is left alone and counts as success, a null uid is an error.
int ipTLRichUpdateFontUid(IPDoc* doc, IPFont* font, const char* displayName, int32_t, const char* uid) {
  if (!uid) {
    IP_ERR(65, "UID NULL for updateFontUid");
    return 65;
  }
  if (!font || !font->fontDict) return 0;
  if (*uid) {
    // An equal identifier is not written again, which spares the document a needless change.
    const IPObj* cur = ipdm::probeRaw(font->fontDict, "KSUID");
    if (cur && cur->type == IP_STRING && cur->u.string && cur->u.string->length == strlen(uid) &&
        memcmp(cur->u.string->bytes, uid, cur->u.string->length) == 0)
      return 0;
    IPSTRING* s = ipStringCreate(doc ? doc->arena : nullptr, uid, static_cast<uint32_t>(strlen(uid)));
    IPObj v;
    if (!s || ipDictPut(font->fontDict, ipNameFromStr("KSUID"), ipObjSetString(s, &v)) != 0) return currentError();
    return 0;
  }
  const IPObj* own = ipdm::probeRaw(font->fontDict, "KSUID");
  if (!own || own->type != IP_STRING || !own->u.string) return 0;
  std::string id(reinterpret_cast<const char*>(own->u.string->bytes), own->u.string->length);
  return ipReplaceDictUpdateFontUID(doc, displayName, id.c_str());
}

// Rewrites the codes in place for the font, closing gaps as it goes. A found code replaces both
// the code and the Unicode value, so a second run would look up font codes as if they were
// Unicode. A character the font lacks is kept as it is, except that control characters other than
// tab (9) and carriage return (13) are dropped.
void ipCodeStringRemap(CodeString* codes, IPFont* font) {
  if (!codes || !font) return;
  int32_t kept = 0;
  for (int32_t i = 0; i < codes->count; i++) {
    CodeChar c = codes->chars[i];
    uint32_t u = c.unicode;
    if (u != 0 && u != IP_TL_SPACE_MARK) {
      int32_t code = ipFontCodeForUnicode(font, u);
      kvoClearError();
      if (code >= 0) {
        c.code = c.unicode = static_cast<uint16_t>(code);
      } else if (u < 32 && u != 9 && u != 13) {
        continue;
      }
    }
    codes->chars[kept++] = c;
  }
  codes->count = kept;
}

// Applies the spans in list order. A span that cannot be located, or an attribute that fails, is
// passed over and the rest continue; the calls that do end the work are a missing style variant in
// mode 0, a failed paragraph mark or list setting, and a failed char transfer.
int ipTLRichApply(IPDoc* doc, KVOBuffer* spans, IPTLSelection* sel, int32_t transferMode, int32_t,
                  const IPTLClip* clip, int32_t missingFontMode, const char* missingFontName, int32_t keepFont) {
  if (!sel) return 0;
  int32_t count = spans ? static_cast<int32_t>(kvoBufferGetLength(spans) / sizeof(IPRichSpan)) : 0;
  auto* list = spans ? reinterpret_cast<IPRichSpan*>(kvoBufferGetData(spans)) : nullptr;
  bool keepMissing = ipGetKeepMissingGlyphs() != 0;
  if (count > 0 || keepMissing) {
    tline* line = nullptr;
    int32_t index = -1;
    ipTLSelectGetStart(sel, &line, &index);
    // Paragraphs are first put to list kind 0, level 0, and lose their indents where that call
    // reports a positive result, so that the spans below set list levels from a plain start.
    if (count > 0 && ipGetDetectLists() && line) {
      struct Ctx {
        int rc;
      } ctx{0};
      ipTLSelectEnumParaStyles(
          sel,
          [](tline* l, IPDict* style, void* user) {
            if (ipTLParaSetList(l, style, 0, 0) > 0) {
              (void)ipTLSetParaReal(l, "TextIndent", 0);
              (void)ipTLSetParaReal(l, "StartIndent", 0);
              (void)ipTLSetParaReal(l, "EndIndent", 0);
            }
            (void)user;
            return 0;
          },
          &ctx);
      (void)ipTLChainSplitStyles(line);
    }
    bool anyAlign = false;
    for (int32_t i = 0; i < count; i++) anyAlign |= list[i].align != 0;
    if (anyAlign && line) {
      // Reflow can move chars to other lines, so the selection is rebuilt afterwards: the caret is
      // parked on the first char, that char is looked up again, and the saved count restores the
      // length.
      int32_t n = sel->count;
      ipDocSetCaretChar(sel->first, doc, 0);
      (void)ipTLReflow(ipTLGetFirst(line), nullptr);
      int after = 0;
      IPVis* caret = ipDocGetCaretChar(doc, &after);
      int32_t at = -1;
      tline* l = caret ? ipTLFindChar(line, caret, &at) : nullptr;
      if (l && at >= 0) ipTLSelectSetFromCount(sel, l, at, n);
    }
    // Taken before any span changes a size, so each relative size refers to the original one.
    // While it is 0, relative sizes are skipped.
    float base = 0;
    (void)ipTLSelectGetCommonFont(sel, &base);
    kvoClearError();
    // Each inserted paragraph mark pushes the later text on by one: after two marks a span 10 to
    // 14 is looked up at 12 to 16.
    int32_t marksInserted = 0;
    ezxml* currentPara = nullptr;
    bool seenPara = false;
    for (int32_t i = 0; i < count; i++) {
      // A copy, so that the mapped family and shifted positions do not alter the caller's buffer.
      IPRichSpan s = list[i];
      bool ignore = false;
      if (s.family[0]) {
        const char* mapped = ipReplaceDictLookup(doc, s.family, nullptr, 0);
        kvoClearError();
        // The table entry "(ignore)" means the document's own font of that name is preferred; any
        // other entry replaces the family name.
        if (mapped && strcmp(mapped, "(ignore)") == 0)
          ignore = true;
        else if (mapped && *mapped)
          snprintf(s.family, sizeof s.family, "%s", mapped);
      }
      s.start += marksInserted;
      s.end += marksInserted;
      bool paraTag = strcasecmp(s.tag, "p") == 0 || strcasecmp(s.tag, "li") == 0;
      // The first paragraph becomes the current one without a mark, since the selection already
      // starts in it.
      if ((!seenPara || s.end < s.start) && paraTag) currentPara = s.element, seenPara = true;
      if (s.end < s.start) continue;
      IPTLSelection spanSel{};
      if (ipTLRichSelectSpan(sel, &s, &spanSel) != 0) continue;
      bool failed = false;
      if (s.family[0]) {
        IPFont* font = findFamilyFont(doc, s.family, ignore);
        if (font) {
          carryFromClip(&spanSel, clip, font, isSymbolFamily(s.family));
          int changed = 0;
          if (ipTLSelectSetFontEx(&spanSel, font, ignore ? 1 : 0, 0, &changed, keepFont) != 0) failed = true;
          (void)ipDocNoteFontAdded(doc, font, s.family);
        }
      } else if (s.bold || s.italic) {
        int bits = (s.bold ? 1 : 0) | (s.italic ? 2 : 0);
        int ok = 1;
        if (ipTLSelectSetFontStyle(doc, &spanSel, bits, bits, &ok) != 0) failed = true;
        if (!ok && missingFontMode == 0) {
          istr t = ipTLSelectGetStr(&spanSel);
          std::string shown;
          for (const char16_t* p = t; p && *p && shown.size() < 20; p++) shown += *p < 0x80 && *p >= 0x20 ? char(*p) : '?';
          free(t);
          const char* which = s.bold && s.italic ? "Bold Italic" : s.bold ? "Bold" : "Italic";
          IP_ERRF(15, "Font weight: %s for '%s'", which, shown.c_str());
          return 15;
        }
      }
      if (s.colourGiven) {
        IPColour c{};
        bool have = s.swatch >= 0 && ipDocGetSwatchColour(&c, doc, s.swatch) == 0;
        if (!have) ipColourFromRGB24(&c, s.colour);
        if (ipTLSelectSetFillColour(&spanSel, &c, 0) != 0) failed = true;
      }
      // Set even when 0, which takes away a rise the text had before; the underline below is set
      // unconditionally for the same result. Scale is touched only when given.
      if (!failed && ipTLSelectSetRise(&spanSel, s.rise) != 0) failed = true;
      if (!failed && spanSel.first && ipTLCharSuperScript(spanSel.first))
        if (ipTLSelectSetSuperScriptProp(&spanSel, 0) != 0) failed = true;
      if (!failed && s.scale >= 0 && ipTLSelectSetHorizScale(&spanSel, s.scale) != 0) failed = true;
      if (!failed) {
        (void)ipTLSelectSetDecorKind(&spanSel, 0, s.underline);
        // Rounded to a whole size: "large" on 12 gives 1.29 x 12 = 15.48, plus 0.5 and floored,
        // 15.
        if (s.relSize > 0 && base > 0) (void)ipTLSelectSetFontSize(&spanSel, std::floor(s.relSize * base + 0.5f));
        if (s.size > 0) (void)ipTLSelectSetFontSize(&spanSel, s.size);
        if (s.link[0] && doc) {
          IPSTRING* str = ipStringCreate(doc->arena, s.link, static_cast<uint32_t>(strlen(s.link)));
          IPObj v;
          if (str) (void)ipTLSelectSetProp(&spanSel, "HREF", ipObjSetString(str, &v));
        }
        if (s.align) {
          IPObj v;
          (void)ipTLSelectSetParaAttr(&spanSel, "TextAlign", ipObjSetName(ipStyleAlignName(s.align), &v), 1);
        }
      }
      kvoClearError();
      if (paraTag) {
        tline* sl = nullptr;
        int32_t si = -1;
        ipTLSelectGetStart(&spanSel, &sl, &si);
        // A new paragraph element that starts inside a line needs a mark in front of it. At index
        // 0 the span already begins a line, so none is inserted.
        if (sl && si > 0 && s.element != currentPara) {
          if (int rc = ipTLInsertChar(sl, si, IP_TL_MARK_PARA, nullptr, 0, nullptr, nullptr)) return rc;
          (void)ipTLChainSplitStyles(sl);
          marksInserted++;
          currentPara = s.element;
          // The new mark moved the span's first char, so its line and index are fetched again
          // before the list level is set there.
          ipTLSelectGetStart(&spanSel, &sl, &si);
        } else if (strcasecmp(s.tag, "li") == 0 && sl && sl->prev && ipTLEndsWithLineBreak(sl->prev)) {
          (void)ipTLEndWithMarker(sl->prev, IP_TL_MARK_PARA);
        }
        if (sl) {
          IPDict* style = ipTLGetParaStyle(sl, nullptr);
          // Takes off the 1 that describe starts an item with: an li in one ul has 2 and becomes
          // level 1, in two nested lists 3 becomes 2. A p has 0 and gets no list.
          int32_t level = s.listLevel > 1 ? s.listLevel - 1 : s.listLevel;
          if (ipTLParaSetList(sl, style, level > 0 ? 2 : 0, level) < 0 && kvoErrorCode()) return kvoErrorCode();
        }
      }
    }
  }
  // Runs after the spans because the conversion depends on the font each char ended up with. It
  // covers the whole selection, including chars no span touched.
  if (keepMissing) {
    // The first span decides for the whole selection.
    bool raw = count > 0 && list[0].rawChars;
    struct Ctx {
      IPDoc* doc;
      int32_t mode;
      const char* name;
      int32_t transfer;
      bool raw;
      int rc;
    } ctx{doc, missingFontMode, missingFontName, transferMode, raw, 0};
    ipTLSelectEnumChars(
        sel,
        [](IPVis* ch, tline* line, int32_t, void* user) {
          auto* c = static_cast<Ctx*>(user);
          c->rc = transferChar(c->doc, ch, c->mode, c->name, c->transfer, c->raw);
          if (!c->rc && line) ipTLSetChanged(line);
          return c->rc ? 1 : 0;
        },
        &ctx);
    // Chars before the failing one keep their conversion; those after it are not reached.
    if (ctx.rc) return ctx.rc;
  }
  return 0;
}
