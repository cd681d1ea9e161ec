// Glyph clusters and complex-script shaping (see iptlshape.h). HarfBuzz and FreeType are
// loaded on first use (global/kvoLazyLib.cpp).
#include "ipd/iptlshape.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>
#include <unicode/uchar.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/ichar.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoQuad.h"
#include "ipd/ipcidfont.h"
#include "ipd/ipcmap.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipfreetype.h"
#include "ipd/ipglyph.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/iprawfont.h"
#include "ipd/iptext.h"
#include "ipd/ipUniGidMap.h"
#include "ipd/iptline.h"
#include "ipd/iptlselfont.h"
#include "ipd/iptlselect.h"
#include "ipd/ipvisual.h"

namespace {

constexpr int32_t kMaxLines = 1000000;

// The shared empty glyph: a char of a cluster that shows no glyph of its own. Never freed.
IPClusterGlyph gEmptyGlyph{0, 0, 0, 0, 0, 0, 0, nullptr};

// The thread's font-problem list (the per-thread settings hold no pointer for it).
thread_local IPFontProblem* gProblems = nullptr;
// Shaping gives a run that its font cannot show an installed font that shows it.
thread_local int32_t gFontFallback = 0;

bool isText(const IPVis* v) { return v && v->type == IP_VIS_TEXT; }

bool markerOrTab(const tline* l, int32_t k) {
  return ipTLIsMarkerAt(l, k) || ipTextIsTab(l->chars[k]);
}

bool realFont(const IPVis* c) {
  return isText(c) && c->u.text.font && !ipTLCharIsMarker(c) && !ipFontIsUnicodeFont(c->u.text.font);
}


IPDoc* docOf(const tline* l) { return l && l->page ? l->page->doc : nullptr; }

void noteProblem(IPFont* font, int status) {
  for (IPFontProblem* p = gProblems; p; p = p->next)
    if (p->font == font) return;
  auto* p = static_cast<IPFontProblem*>(calloc(1, sizeof(IPFontProblem)));
  if (!p) return;
  p->status = status;
  p->font = font;
  p->next = gProblems;
  gProblems = p;
}

// The font's code for a glyph id: the char's own code when it draws that glyph, else the
// CID that maps to it (CID-keyed fonts), else 0 (made when the page is written).
uint16_t codeForGlyph(IPFont* font, void* face, uint32_t gid, const IPVis* c) {
  int32_t own = ipTLCharCode(c);
  if (own >= 0 && ipFTGlyphIndex(font, face, static_cast<uint32_t>(own), 0) == static_cast<int32_t>(gid))
    return static_cast<uint16_t>(own);
  if (font->cidToGid || ipFontIsCID(font)) {
    int32_t cid = ipCIDFontCIDForGID(font, static_cast<uint16_t>(gid), own);
    if (cid >= 0) return static_cast<uint16_t>(cid);
  }
  return 0;
}

struct Run {
  int32_t a, b;  // chars a..b of the line
};

// A new code of a CID-keyed TrueType font for a glyph: a free CID mapped to the glyph, with the
// glyph's width and, in the font's ToUnicode map, the text it stands for in text extraction
// (none: mapped to nothing). 0 when the font cannot take one.
uint16_t newCodeForGlyph(IPDoc* doc, IPFont* font, const IPClusterGlyph* g, const std::u16string& text) {
  RawFontStruct* raw = ipFontGetRawFont(font);
  kvoClearError();
  if (!ipFontIsCID(font) || !raw || raw->kind != IP_RAW_CIDTRUETYPE || g->glyphId == 0 || g->glyphId > 0xFFFF)
    return 0;
  const auto glyph = static_cast<uint16_t>(g->glyphId);
  const auto count = static_cast<int32_t>(text.size());
  const int32_t known = ipUniGidMapCIDForText(doc, font, glyph, text.data(), count);
  if (known > 0) return static_cast<uint16_t>(known);
  int32_t cid = ipCIDFontSetGlyph(font, -1, glyph);
  if (cid <= 0 || cid > 0xFFFF) return 0;
  ipCIDFontAddWidth(font, static_cast<uint32_t>(cid), std::round(g->xAdvance));
  if (font->toUnicode) (void)ipUniGidMapAddText(doc, font, static_cast<uint16_t>(cid), glyph, text.data(), count);
  kvoClearError();
  return static_cast<uint16_t>(cid);
}

// The char's Unicode value as UTF-16 units.
std::u16string unitsOf(const tline* l, int32_t k) {
  const uint32_t u = ipTLGetUnicode(l, k);
  if (u < 0x10000) return std::u16string(1, static_cast<char16_t>(u));
  if (u > 0x10FFFF) return std::u16string(1, char16_t(0xFFFD));
  return {static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10)), static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF))};
}

// Gives each glyph of the run's clusters a code whose ToUnicode text is what the glyph stands
// for, so that text extraction reads the letters typed, not the shaped forms: a glyph that the
// font's character map gives one of its cluster's chars stands for that char (a mark keeps its
// own letter); the first other glyph stands for the cluster's remaining chars in their order (a
// joined form its letter, a ligature its letters); further glyphs stand for nothing. The
// cluster is its first char and the following chars that show no glyph of their own. A glyph
// whose code already means its text keeps it; a font that cannot take new codes keeps its codes.
void giveClusterTexts(tline* l, Run run, IPFont* font, FT_Face face) {
  IPDoc* doc = docOf(l);
  for (int32_t k = run.a; k <= run.b; k++) {
    IPVis* c = l->chars[k];
    IPClusterGlyph* list = c->u.text.cluster;
    if (markerOrTab(l, k) || !list || list == &gEmptyGlyph || list->flag) continue;
    std::vector<int32_t> chars{k};
    for (int32_t j = k + 1; j <= run.b && !markerOrTab(l, j); j++) {
      const IPClusterGlyph* h = l->chars[j]->u.text.cluster;
      if (!h || !h->flag || h->next) break;
      chars.push_back(j);
    }
    std::vector<IPClusterGlyph*> glyphs;
    for (IPClusterGlyph* g = list; g; g = g->next) glyphs.push_back(g);
    std::vector<int32_t> owner(glyphs.size(), -1);
    std::vector<bool> taken(chars.size(), false);
    for (size_t i = 0; i < glyphs.size(); i++)
      for (size_t j = 0; j < chars.size() && owner[i] < 0; j++)
        if (!taken[j] && FT_Get_Char_Index(face, ipTLGetUnicode(l, chars[j])) == glyphs[i]->glyphId) {
          owner[i] = static_cast<int32_t>(j);
          taken[j] = true;
        }
    std::u16string rest;
    for (size_t j = 0; j < chars.size(); j++)
      if (!taken[j]) rest += unitsOf(l, chars[j]);
    std::vector<std::u16string> texts(glyphs.size());
    bool given = rest.empty();
    for (size_t i = 0; i < glyphs.size(); i++) {
      if (owner[i] >= 0) {
        texts[i] = unitsOf(l, chars[static_cast<size_t>(owner[i])]);
      } else if (!given) {
        texts[i] = rest;
        given = true;
      }
    }
    // Every glyph stands for a char of its own, and chars are left (a joiner the shaper
    // dropped): the first glyph takes them as well.
    if (!given) texts[0] += rest;
    for (size_t i = 0; i < glyphs.size(); i++) {
      IPClusterGlyph* g = glyphs[i];
      const std::u16string& t = texts[i];
      if (g->charId && ipFontCodeHasText(doc, font, g->charId, t.data(), static_cast<int32_t>(t.size()))) continue;
      if (uint16_t code = newCodeForGlyph(doc, font, g, t)) g->charId = code;
    }
  }
}

// With the fallback setting on, a run whose font cannot show its first character takes an
// installed equivalent of that font that shows it (the chars' font changes through a
// selection). The run's font afterwards.
IPFont* fallbackFont(tline* l, Run run, IPFont* font) {
  if (!gFontFallback) return font;
  uint32_t u = ipTLGetUnicode(l, run.a);
  if (ipFontMapsUnicode(font, u)) return font;
  IPFont* other = ipFontLoadSystemEquivalent(docOf(l), font, u);
  kvoClearError();
  if (!other || other == font) return font;
  IPTLSelection sel{l, l->chars[run.a], l->chars[run.b], run.b - run.a + 1};
  int changed = 0;
  if (ipTLSelectSetFont(&sel, other, 1, 0, &changed) != 0) {
    kvoClearError();
    return font;
  }
  return other;
}

// A shaper that gave fewer glyphs than chars may tie a glyph to a neighbour of its char: a
// glyph named after a character ("uni0915", or a variant of it such as "uni093F.03") that is
// not its char's but the previous or next char's goes to that char. The glyph's char index.
int32_t correctedIndex(hb_font_t* hf, uint32_t gid, const tline* l, int32_t k, Run run) {
  char name[64];
  if (!hb_font_get_glyph_name(hf, gid, name, sizeof name) || std::strncmp(name, "uni", 3) != 0) return k;
  char* end = nullptr;
  unsigned long v = std::strtoul(name + 3, &end, 16);
  if (end == name + 3 || (*end && *end != '.') || v >= 0x1000 || v == ipTLGetUnicode(l, k)) return k;
  if (k > run.a && ipTLGetUnicode(l, k - 1) == v) return k - 1;
  if (k < run.b && ipTLGetUnicode(l, k + 1) == v) return k + 1;
  return k;
}

// Arabic presentation forms: a glyph already shaped (text read back from a page that shows
// shaped words through codes of the joined forms).
bool presentationForm(char16_t u) { return (u >= 0xFB50 && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF); }

// A char whose code stands for several characters, or for none, in its font's ToUnicode map.
bool notOneLetter(IPDoc* doc, const IPVis* c) {
  const IPText& t = c->u.text;
  if (!t.font || !t.codes || t.codes->count != 1) return false;
  const uint32_t code = t.codes->chars[0].code;
  char16_t units[4];
  const int n = ipFontGetUnicode(doc, t.font, code, units, 4);
  kvoClearError();
  if (n == 0) return t.font->toUnicode && ipCMapMapsToNothing(t.font->toUnicode, code);
  return n > 2 || (n == 2 && !(units[0] >= 0xD800 && units[0] <= 0xDBFF));
}

void shapeRun(tline* l, const std::u16string& text, Run run) {
  IPVis* first = l->chars[run.a];
  if (run.a == run.b && iisspace(static_cast<ichar>(text[static_cast<size_t>(run.a)]))) return;
  // A run holding joined forms, or glyphs read back that stand for several letters or for none
  // (a ligature, a conjunct), is shaped already: its chars keep their own glyphs (shaping the
  // forms again would give their letters' glyphs to the marks beside them, and shaping a
  // ligature's first letter alone would lose the others).
  for (int32_t k = run.a; k <= run.b; k++)
    if (presentationForm(text[static_cast<size_t>(k)]) || notOneLetter(docOf(l), l->chars[k])) return;
  IPFont* font = fallbackFont(l, run, first->u.text.font);
  IPDoc* doc = docOf(l);
  auto face = static_cast<FT_Face>(ipFTGetFontFace(doc, font));
  kvoClearError();
  if (!face) {
    noteProblem(font, 1);
    return;
  }
  // A program without a Unicode map (a subset that maps the page's codes only) would give the
  // shaper's missing glyph for every letter: its chars keep their own glyphs.
  FT_CharMap kept = face->charmap;
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
    if (kept) FT_Set_Charmap(face, kept);
    noteProblem(font, 1);
    return;
  }
  FT_Set_Char_Size(face, 0, 1000 * 64, 72, 72);
  hb_font_t* hf = hb_ft_font_create_referenced(face);
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()),
                      static_cast<unsigned>(run.a), run.b - run.a + 1);
  hb_buffer_guess_segment_properties(buf);
  if (hb_buffer_get_script(buf) == HB_SCRIPT_LATIN) {
    hb_buffer_destroy(buf);
    hb_font_destroy(hf);
    return;
  }
  hb_shape(hf, buf, nullptr, 0);
  unsigned int n = 0;
  hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  const float unit = 1.0f / 64.0f;  // 26.6 at 1000 units
  const bool backward = HB_DIRECTION_IS_BACKWARD(hb_buffer_get_direction(buf));
  const bool fewer = static_cast<int32_t>(n) < run.b - run.a + 1;
  for (unsigned int g = 0; g < n; g++) {
    int32_t k = static_cast<int32_t>(info[g].cluster);
    if (k >= l->count) break;
    if (k < run.a || k > run.b) continue;
    if (!backward && fewer) k = correctedIndex(hf, info[g].codepoint, l, k, run);
    IPVis* c = l->chars[k];
    if (markerOrTab(l, k)) continue;
    uint16_t code = codeForGlyph(font, face, info[g].codepoint, c);
    ipTextAddClusterGlyph(c, code, pos[g].x_offset * unit, info[g].codepoint, pos[g].y_offset * unit,
                          pos[g].x_advance * unit, pos[g].y_advance * unit, 0);
  }
  // A char of a cluster that got no glyph of its own shows nothing.
  for (int32_t k = run.a; k <= run.b; k++) {
    IPVis* c = l->chars[k];
    if (markerOrTab(l, k) || c->u.text.cluster) continue;
    bool inCluster = false;
    for (unsigned int g = 0; g < n && !inCluster; g++) inCluster = static_cast<int32_t>(info[g].cluster) < k;
    if (inCluster) {
      // A zero-width joiner or similar that the shaper dropped: one invisible glyph.
      uint32_t u = ipTLGetUnicode(l, k);
      uint32_t gid = FT_Get_Char_Index(face, 0x200B);
      if (!gid) gid = FT_Get_Char_Index(face, 0x20);
      (void)u;
      ipTextAddClusterGlyph(c, 0, 0, gid, 0, 1.0f, 0, 1);
    }
  }
  if (font->toUnicode) giveClusterTexts(l, run, font, face);
  for (int32_t k = run.a; k <= run.b; k++) {
    IPVis* c = l->chars[k];
    if (c->u.text.cluster && c->u.text.level == 1) {
      uint32_t u = ipTLGetUnicode(l, k);
      UChar32 m = u_charMirror(static_cast<UChar32>(u));
      if (static_cast<uint32_t>(m) != u) {
        int32_t code = ipFontMapCharToGlyph(font, static_cast<uint32_t>(m), 0);
        kvoClearError();
        uint32_t gid = FT_Get_Char_Index(face, static_cast<FT_ULong>(m));
        if (code >= 0 && gid) ipTextClusterSetIds(c->u.text.cluster, static_cast<uint16_t>(code), gid);
      }
    }
    c->u.text.charSpacing = 0;
    c->u.text.wordSpacing = 0;
  }
  hb_buffer_destroy(buf);
  hb_font_destroy(hf);
}

}  // namespace

// ---- cluster lists ----

void ipTextAddClusterGlyph(IPVis* c, uint16_t charId, float xOffset, uint32_t glyphId, float yOffset, float xAdvance,
                           float yAdvance, uint8_t flag) {
  // Lists live in the page's object arena with the chars they belong to.
  if (!isText(c) || !c->line || !c->line->page) return;
  auto* g = static_cast<IPClusterGlyph*>(kvoChainCalloc(c->line->page->objectArena, sizeof(IPClusterGlyph)));
  if (!g) {
    kvoSetError(__FILE__, __LINE__, KVO_ERR_MEMORY, "ipTextAddClusterGlyph");
    return;
  }
  *g = IPClusterGlyph{xOffset, yOffset, xAdvance, yAdvance, flag, glyphId, charId, nullptr};
  IPClusterGlyph** at = &c->u.text.cluster;
  if (*at == &gEmptyGlyph) *at = nullptr;
  while (*at) at = &(*at)->next;
  *at = g;
}

bool ipTextIsClusterGlyph(const IPVis* c) {
  if (!ipGetBidi() || !isText(c) || !c->u.text.cluster) return false;
  uint32_t u = ipTextGetFirstChar(c);
  return !(u < 0x10000 && iisspace(static_cast<ichar>(u)));
}

CodeString* ipTextGetClusterGlyphs(const IPVis* c, int* flagged) {
  if (flagged) *flagged = 0;
  if (!isText(c) || !c->u.text.cluster || c->u.text.cluster == &gEmptyGlyph) return nullptr;
  const IPText* t = &c->u.text;
  int32_t n = ipTextClusterCount(t->cluster);
  for (const IPClusterGlyph* g = t->cluster; g && flagged; g = g->next)
    if (g->flag) *flagged = 1;
  if (n == 1 && t->level == 1 && t->codes) {
    CodeString* s = codeStringDup(t->codes, nullptr);
    if (s && s->count > 0) s->chars[0].code = t->cluster->charId;
    return s;
  }
  CodeString* s = codeStringCreate(n, nullptr);
  if (!s) return nullptr;
  // Pen in text space of the 1000-unit font, turned to the page by the char's matrix; the
  // char's rise lifts its glyphs as it lifts its own codes (ipTextPositionChars), so every
  // shown code stands where the single-glyph copy above stands.
  float px = 0, py = 0;
  const IPMatrix& m = t->matrix;
  const float riseScale = std::sqrt(m.c * m.c + m.d * m.d);
  const float lift = riseScale > 0 ? t->rise * t->fontSize / riseScale : 0;
  auto page = [&](float x, float y, float* ox, float* oy) {
    x /= 1000.0f;
    y = y / 1000.0f + lift;
    *ox = m.a * x + m.c * y + m.e;
    *oy = m.b * x + m.d * y + m.f;
  };
  for (const IPClusterGlyph* g = t->cluster; g; g = g->next) {
    CodeChar& e = s->chars[s->count++];
    e = CodeChar{};
    e.code = g->charId;
    e.unicode = static_cast<uint16_t>(g->glyphId);
    page(px + g->xOffset, py + g->yOffset, &e.startX, &e.startY);
    page(px + g->xOffset + g->xAdvance, py + g->yOffset + g->yAdvance, &e.endX, &e.endY);
    px += g->xAdvance;
    py += g->yAdvance;
  }
  return s;
}

void ipTextClusterWidth(const IPClusterGlyph* list, float* x, float* y) {
  float sx = 0, sy = 0;
  for (const IPClusterGlyph* g = list; g; g = g->next) {
    sx += g->xAdvance;
    sy += g->yAdvance;
  }
  if (x) *x = sx;
  if (y) *y = sy;
}

int32_t ipTextClusterCount(const IPClusterGlyph* list) {
  int32_t n = 0;
  for (const IPClusterGlyph* g = list; g; g = g->next) n++;
  return n;
}

IPClusterGlyph* ipTextClusterNth(const IPVis* c, int32_t n) {
  if (!isText(c)) return nullptr;
  IPClusterGlyph* g = c->u.text.cluster;
  for (; g && n > 0; n--) g = g->next;
  return g;
}

IPClusterGlyph* ipTextClusterNext(const IPClusterGlyph* g) { return g ? g->next : nullptr; }
uint8_t ipTextClusterGetFlag(const IPClusterGlyph* g) { return g ? g->flag : 0; }

uint16_t ipTextClusterSetCharId(IPClusterGlyph* g, uint16_t charId) {
  if (!g || g == &gEmptyGlyph) return 0;
  uint16_t old = g->charId;
  g->charId = charId;
  return old;
}

void ipTextClusterSetIds(IPClusterGlyph* g, uint16_t charId, uint32_t glyphId) {
  if (!g || g == &gEmptyGlyph) return;
  g->charId = charId;
  g->glyphId = glyphId;
}

CodeString* ipTextShownCodes(const IPVis* text) {
  if (!ipTextIsClusterGlyph(text)) return nullptr;
  int flagged = 0;
  CodeString* shown = ipTextGetClusterGlyphs(text, &flagged);
  // A glyph the font has no code for yet is shown by the char's own code.
  for (int32_t i = 0; shown && i < shown->count; i++)
    if (shown->chars[i].code == 0) {
      free(shown);
      return nullptr;
    }
  // The invisible glyph of a char whose cluster's glyphs stand on another char is not shown
  // (nor written: it would be read as a character of its own).
  if (flagged && shown && shown->count == ipTextClusterCount(text->u.text.cluster)) {
    int32_t kept = 0, i = 0;
    for (const IPClusterGlyph* g = text->u.text.cluster; g; g = g->next, i++)
      if (!g->flag) shown->chars[kept++] = shown->chars[i];
    shown->count = kept;
  }
  return shown;
}

uint16_t ipTextClusterGlyphCode(const IPClusterGlyph* g) { return g ? g->charId : 0; }

bool ipTextClusterIsNotdef(const IPVis* c) {
  return isText(c) && c->u.text.cluster && c->u.text.cluster->glyphId == 0;
}

void ipTextFreeClusters(IPVis* c) {
  if (isText(c)) c->u.text.cluster = nullptr;  // the arena takes the glyphs back with the page
}

void ipTLFreeClusters(tline* line) {
  int32_t steps = 0;
  for (tline* l = line; l && ++steps < kMaxLines; l = l->next) {
    for (int32_t k = 0; k < l->count; k++) ipTextFreeClusters(l->chars[k]);
    if (l->count > 0 && ipTLIsParaBreakAt(l, l->count - 1)) break;
  }
}

// ---- shaping ----

char16_t* ipTLShapingText(const tline* line) {
  int32_t n = line ? line->count : 0;
  char16_t* s = istrAlloc(static_cast<size_t>(n) + 1, "ipTLShapingText");
  if (!s) return nullptr;
  for (int32_t k = 0; k < n; k++) {
    uint32_t u = ipTextIsTab(line->chars[k]) ? 9 : ipTLGetUnicode(line, k);
    if (ipTLIsMarkerAt(line, k) && !ipTextIsTab(line->chars[k])) u = static_cast<uint32_t>(ipTLCharCode(line->chars[k]));
    if (u == IP_TL_SPACE_MARK) u = 32;
    s[k] = u < 0x10000 ? static_cast<char16_t>(u) : char16_t(0xFFFD);
  }
  s[n] = 0;
  return s;
}

bool ipTLHasRawCodes(const tline* line) {
  for (int32_t k = 0; line && k < line->count; k++)
    if (ipTextUsesRawCodes(line->chars[k])) return true;
  return false;
}

void ipTLShapePara(tline* line) {
  if (!ipGetBidi()) return;
  int32_t steps = 0;
  for (tline* l = line; l && ++steps < kMaxLines; l = l->next) {
    if (!ipTLHasRawCodes(l)) (void)ipTLShapeLine(l);
    if (l->count > 0 && ipTLIsParaBreakAt(l, l->count - 1)) break;
  }
}

int ipTLShapeLine(tline* line) {
  if (!ipGetBidi() || !line || line->count == 0) return 0;
  char16_t* raw = ipTLShapingText(line);
  if (!raw) return kvoErrorCode();
  std::u16string text(raw);
  free(raw);
  int32_t end = line->count;
  if (end > 0 && ipTLIsBreakAt(line, end - 1)) end--;
  int32_t k = 0;
  while (k < end && !realFont(line->chars[k])) k++;
  while (k < end) {
    while (k < end && markerOrTab(line, k)) k++;
    if (k >= end) break;
    Run run{k, k};
    const IPVis* a = line->chars[k];
    while (run.b + 1 < end) {
      const IPVis* nx = line->chars[run.b + 1];
      bool same = markerOrTab(line, run.b + 1) ||
                  (realFont(nx) && nx->u.text.font == a->u.text.font && nx->u.text.level == a->u.text.level &&
                   std::fabs(nx->u.text.fontSize - a->u.text.fontSize) <= 0.1f);
      if (!same) break;
      run.b++;
    }
    if (realFont(a)) shapeRun(line, text, run);
    k = run.b + 1;
  }
  // Glyphs the fonts have no code for get one, so they can be drawn and written.
  ipTLMapClusterGlyphs(line);
  return 0;
}

const char* ipShapingErrorText(int status) {
  return status == 0 ? "No Error" : (status == 1 ? "Cannot shape font" : "Error in font");
}

IPFontProblem* ipGetFontProblems(void) { return gProblems; }
void ipSetShapingFontFallback(int32_t flag) { gFontFallback = flag ? 1 : 0; }
int32_t ipGetShapingFontFallback(void) { return gFontFallback; }
bool ipFontProblemIsReported(const IPFontProblem* p) { return p && p->reported; }
void ipFontProblemSetReported(IPFontProblem* p) {
  if (p) p->reported = 1;
}

void ipTLMapClusterGlyphs(tline* line) {
  if (!line) return;
  for (int32_t k = 0; k < line->count; k++) {
    IPVis* c = line->chars[k];
    if (!ipTextIsClusterGlyph(c) || ipTextIsTab(c) || !realFont(c)) continue;
    if (ipTLGetUnicode(line, k) == 0x200E) continue;
    IPFont* font = c->u.text.font;
    void* face = ipFTGetFontFace(docOf(line), font);
    kvoClearError();
    for (IPClusterGlyph* g = c->u.text.cluster; g && g != &gEmptyGlyph; g = g->next) {
      if (g->charId != 0 || !face) continue;
      g->charId = codeForGlyph(font, face, g->glyphId, c);
      if (g->charId == 0) g->charId = newCodeForGlyph(docOf(line), font, g, unitsOf(line, k));
    }
  }
}
