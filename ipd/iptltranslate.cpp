// Translation export: context, pages, stories, paragraphs, characters, font table, word count,
// formatting runs and character styles.
#include "ipd/iptltranslate.h"

#include <unicode/ubrk.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "global/gstr.h"
#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoOutputMap.h"
#include "global/kvoProgress.h"
#include "global/file.h"
#include "global/prefsRead.h"
#include "global/prefsWrite.h"
#include "global/srep.h"
#include "global/utils.h"
#include "ipd/ipcolor.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipfontfix.h"
#include "ipd/ipfontsubset.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipglyph.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ipsavesvc.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/iptextdecoration.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlfield.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselpara.h"
#include "ipd/iptlselquery.h"
#include "ipd/iptltransmacros.h"
#include "ipd/ipvisual.h"
#include "runway2/markup.h"

namespace {

constexpr const char kGalleyPassKey[] = "TransGalleyCount";
constexpr const char kMarkKey[] = "MarkForExport";

// ---- small helpers ----

// UTF-8 of n units of 16-bit text (surrogate pairs joined).
void appendUtf8(std::string* out, const ichar* text, size_t n) {
  std::u16string units(reinterpret_cast<const char16_t*>(text), n);
  char* utf8 = istrtoUTF8Alloc(units.c_str());
  if (utf8) out->append(utf8);
  free(utf8);
}

int writeBytes(IPTranslate* t, const std::string& bytes) {
  if (!t->out || bytes.empty()) return 0;
  if (fwrite(bytes.data(), 1, bytes.size(), t->out) != bytes.size()) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "Cannot write %s", t->outputPath);
    return KVO_ERR_WRITE;
  }
  return 0;
}

// Expands a record text and writes it as UTF-8 to the file.
int writeExpanded(IPTranslate* t, const ichar* text) {
  if (!text || !*text) return 0;
  ichar* expanded = parseMacros2UTF8(t, text);
  if (!expanded) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  std::string bytes;
  appendUtf8(&bytes, expanded, istrlen(expanded));
  free(expanded);
  return writeBytes(t, bytes);
}

// Expands a record text and appends it to the paragraph buffer.
int appendExpanded(IPTranslate* t, const ichar* text) {
  if (!text || !*text) return 0;
  ichar* expanded = parseMacros2UTF8(t, text);
  if (!expanded) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  int rc = kvoBufferAppend(t->buffer, expanded, istrlen(expanded) * sizeof(ichar));
  free(expanded);
  return rc;
}

// Writes the paragraph buffer as UTF-8 and clears it.
int flushBuffer(IPTranslate* t) {
  size_t units = kvoBufferGetLength(t->buffer) / sizeof(ichar);
  std::string bytes;
  appendUtf8(&bytes, reinterpret_cast<const ichar*>(kvoBufferGetData(t->buffer)), units);
  kvoBufferClear(t->buffer);
  return writeBytes(t, bytes);
}

bool nameIsSymbolic(const char* name) {
  static const char* const kWords[] = {"wingdings", "webdings", "symbol", "dingbats"};
  for (const char* w : kWords)
    if (name && cstristr(name, w)) return true;
  return false;
}

// What the export asks of a font for every character: its display name and whether it is
// symbolic. While a PageFonts lives (one page's stories being written, no font renamed), each
// font's are worked out once.
struct FontFacts {
  const IPFont* font;
  std::string name;
  bool symbolic;
  int style = -1;  // ipFontNameGetStyle of the name, asked on first need
  // Whether each one-byte code's Unicode text runs past 16 bits (-1: not asked yet), valid at
  // the character map edits rawEdits.
  uint32_t rawEdits = 0;
  std::array<int8_t, 256> raw;
};

// A deque: the facts of a font stay where they are while others are added.
thread_local std::deque<FontFacts>* tPageFonts = nullptr;

class PageFonts {
 public:
  PageFonts() : outer_(tPageFonts) { tPageFonts = &fonts_; }
  ~PageFonts() { tPageFonts = outer_; }
  PageFonts(const PageFonts&) = delete;
  PageFonts& operator=(const PageFonts&) = delete;

 private:
  std::deque<FontFacts> fonts_;
  std::deque<FontFacts>* outer_;
};

std::string displayNameNow(const IPFont* font) {
  char name[256] = "";
  if (font) ipFontGetDisplayName(font, name, sizeof name);
  return name;
}

bool fontIsSymbolicNow(const IPFont* font) {
  if (!font) return false;
  return ipFontIsSymbolic(font) || nameIsSymbolic(displayNameNow(font).c_str());
}

// The font's facts kept for the page, or null outside a PageFonts.
FontFacts* pageFontFacts(const IPFont* font) {
  if (!tPageFonts || !font) return nullptr;
  for (FontFacts& f : *tPageFonts)
    if (f.font == font) return &f;
  FontFacts& made = tPageFonts->emplace_back();
  made.font = font;
  made.name = displayNameNow(font);
  made.symbolic = fontIsSymbolicNow(font);
  made.rawEdits = ipFontCharMapEdits();
  made.raw.fill(-1);
  return &made;
}

bool fontIsSymbolic(const IPFont* font) {
  const FontFacts* kept = pageFontFacts(font);
  return kept ? kept->symbolic : fontIsSymbolicNow(font);
}

// Whether each font met is symbolic, worked out once per font: a story's many chars share a
// few fonts, and the font's display name is made anew each time it is asked for. The Unicode
// text of each one-byte code of a font is kept too, asked once: a page's chars repeat a few
// codes of a few fonts. Kept no longer than the fonts' page, over which nothing remaps a font.
class FontAnswers {
 public:
  bool of(const IPFont* font) {
    for (const auto& [known, symbolic] : fonts_)
      if (known == font) return symbolic;
    bool symbolic = fontIsSymbolic(font);
    fonts_.push_back({font, symbolic});
    return symbolic;
  }

  // ipFontGetUnicodeUnits's answer for the font's code. A lookup that changes a character map
  // (a font program's encoding taken on first need) forgets the answers kept and keeps none.
  int units(IPFont* font, uint32_t code, char16_t out[IP_FONT_UNICODE_UNITS + 1]) {
    if (!font || code >= kCodes) return ipFontGetUnicodeUnits(font, code, out);
    CodeUnits* codes = nullptr;
    for (auto& [known, table] : units_)
      if (known == font) codes = table.get();
    if (!codes) {
      // Only the counts are cleared: a text is read once its count is set.
      units_.push_back({font, std::unique_ptr<CodeUnits>(new CodeUnits)});
      codes = units_.back().second.get();
      codes->edits = ipFontCharMapEdits();
      codes->n.fill(-1);
    }
    const uint32_t edits = ipFontCharMapEdits();
    if (codes->edits != edits) {
      codes->n.fill(-1);
      codes->edits = edits;
    }
    // The units and their closing 0.
    if (const int kept = codes->n[code]; kept >= 0) {
      memcpy(out, codes->text[code], static_cast<size_t>(kept + 1) * sizeof(char16_t));
      return kept;
    }
    const int n = ipFontGetUnicodeUnits(font, code, out);
    if (ipFontCharMapEdits() == edits && n >= 0 && n <= IP_FONT_UNICODE_UNITS) {
      codes->n[code] = static_cast<int8_t>(n);
      memcpy(codes->text[code], out, static_cast<size_t>(n + 1) * sizeof(char16_t));
    }
    return n;
  }

 private:
  static constexpr uint32_t kCodes = 256;
  static_assert(IP_FONT_UNICODE_UNITS < 128, "a kept count fits a signed byte");
  struct CodeUnits {
    uint32_t edits;                                    // the character map edits the answers were read at
    std::array<int8_t, kCodes> n;                      // units of each code's text, -1 not asked yet
    char16_t text[kCodes][IP_FONT_UNICODE_UNITS + 1];  // read only where n is set
  };
  std::vector<std::pair<const IPFont*, bool>> fonts_;
  std::vector<std::pair<const IPFont*, std::unique_ptr<CodeUnits>>> units_;
};

std::string displayName(const IPFont* font) {
  const FontFacts* kept = pageFontFacts(font);
  return kept ? kept->name : displayNameNow(font);
}

// Whether two fonts show under one display name; the names kept for the page are compared
// where they are, not copied.
bool sameDisplayName(const IPFont* a, const IPFont* b) {
  if (a == b) return true;
  const FontFacts* ka = pageFontFacts(a);
  const FontFacts* kb = pageFontFacts(b);
  if (ka && kb) return ka->name == kb->name;
  return displayName(a) == displayName(b);
}

bool isWhite(ichar c) { return c == 32 || c == 9 || c == 0xA0 || c == 0xE001 || c == 13 || c == 10 || iisspace(c); }

// A character of a line: its object and line.
struct StoryChar {
  IPVis* ch;
  tline* line;
};

int collectChar(IPVis* ch, tline* line, int32_t, void* user) {
  static_cast<std::vector<StoryChar>*>(user)->push_back({ch, line});
  return 0;
}

// A soft line end inside a paragraph between two characters that stand for text on both sides
// (no space, tab or hyphen at the end of the line, no space at the start of the next): the
// words are apart on the page, so a space stands for the line end in the exported text.
bool needsLineSpace(const IPVis* last, const IPVis* next) {
  if (!last || !next || ipTLCharIsMarker(last) || ipTLCharIsMarker(next)) return false;
  if (ipTextIsInvisibleGlyph(last) || ipTextIsInvisibleGlyph(next) || ipTextIsTab(last) || ipTextIsTab(next))
    return false;
  if (ipTextIsSoftHyphen(last)) return false;
  uint32_t a = ipTextGetFirstChar(last), b = ipTextGetFirstChar(next);
  return !isWhite(static_cast<ichar>(a)) && !isWhite(static_cast<ichar>(b)) && !iishyphen(static_cast<ichar>(a));
}

bool isParaMarker(const IPVis* ch) { return ipTLCharIsMarker(ch) && ipTLCharCode(ch) == IP_TL_MARK_PARA; }

int32_t listLevelOf(const tline* line) {
  IPDict* style = line ? ipTLGetParaStyle(line, nullptr) : nullptr;
  return style ? ipStyleGetInt(style, "ListLevel") : 0;
}

const IPColour* shownColour(const IPVis* ch) { return ipTextGetShownColour(ch); }

bool underlined(const IPVis* ch) {
  auto* d = static_cast<const IPTextDecoration*>(ch->u.text.decoration);
  return d && d->half[IP_DECORATION_UNDERLINE].on;
}

float scaleOf(const IPVis* ch) { return ipTextGetHorizontalScale(ch); }

int styleOfChar(const IPVis* ch) {
  IPFont* font = ipTextGetFont(ch);
  int style = 0;
  if (FontFacts* kept = pageFontFacts(font)) {
    if (kept->style < 0) kept->style = ipFontNameGetStyle(kept->name.c_str(), font);
    style = kept->style;
  } else {
    style = ipFontNameGetStyle(displayName(font).c_str(), font);
  }
  if (ipTextGetSimulatedBold(ch)) style |= 1;
  return style;
}

// Whether the font shows each character of the text (a byte each) with a visible glyph.
bool fontSetsEach(IPFont* font, const char* letters) {
  for (const char* p = letters; *p; p++) {
    int visible = 1;
    const int rc = ipFontCheckChar(font, static_cast<unsigned char>(*p), nullptr, &visible, 0);
    kvoClearError();
    if (rc != 0 || !visible) return false;
  }
  return true;
}

// The replacement text a drawn char carries (from a Span with ActualText), or null.
const char16_t* replacementText(const IPVis* ch) {
  if (!ch || ch->type != IP_VIS_TEXT || ipTLCharIsMarker(ch)) return nullptr;
  return ch->u.text.actualText;
}

}  // namespace

// ---- character text ----

bool ipTranslateCharIsRaw(IPVis* ch) {
  if (ipTextIsInvisibleGlyph(ch) || ipTLCharIsMarker(ch) || replacementText(ch)) return false;
  IPFont* font = ipTextGetFont(ch);
  if (!font) return false;
  if (fontIsSymbolic(font)) return true;
  const auto code = static_cast<uint32_t>(ipTLCharCode(ch));
  // A page's chars repeat a few codes of a few fonts: each one-byte code is asked once, unless
  // the lookup changes a character map (a font program's encoding taken on first need).
  FontFacts* kept = code < 256 ? pageFontFacts(font) : nullptr;
  const uint32_t edits = ipFontCharMapEdits();
  if (kept && kept->rawEdits != edits) {
    kept->raw.fill(-1);
    kept->rawEdits = edits;
  }
  if (kept && kept->raw[code] >= 0) return kept->raw[code] != 0;
  char16_t* text = ipFontGetUnicodeStr(font, code);
  bool raw = false;
  for (char16_t* p = text; p && *p; p++)
    if (*p >= 0xD800 && *p <= 0xDFFF) raw = true;
  free(text);
  if (kept && ipFontCharMapEdits() == edits) kept->raw[code] = raw ? 1 : 0;
  return raw;
}

namespace {

// A char's text as ipTranslateCharText gives it, appended to out; symbolic answers for its font
// when given. False without memory.
bool appendCharText(std::u16string& out, IPVis* ch, bool* rawCodes, FontAnswers* symbolic) {
  if (rawCodes) *rawCodes = false;
  if (ipTextIsInvisibleGlyph(ch)) {
    out += u'\uE001';  // a word gap made into a space
    return true;
  }
  if (const char16_t* actual = replacementText(ch)) {
    // The text the glyphs were drawn for ("" on the further chars of such a run).
    for (const char16_t* p = actual; *p; p++) out += *p < 32 && *p != 13 ? u' ' : *p;
    return true;
  }
  IPFont* font = ipTextGetFont(ch);
  uint32_t code = static_cast<uint32_t>(ipTLCharCode(ch));
  if (!font || ipTLCharIsMarker(ch) || (symbolic ? symbolic->of(font) : fontIsSymbolic(font))) {
    ichar unit = static_cast<ichar>(code);
    if (rawCodes && font && !ipTLCharIsMarker(ch)) *rawCodes = true;
    if (!ipTLCharIsMarker(ch) && unit < 32 && unit != 13) unit = 32;
    if (unit) out += unit;
    return true;
  }
  char16_t text[IP_FONT_UNICODE_UNITS + 1];
  const int n = symbolic ? symbolic->units(font, code, text) : ipFontGetUnicodeUnits(font, code, text);
  bool surrogate = false;
  for (int i = 0; i < n; i++)
    if (text[i] >= 0xD800 && text[i] <= 0xDFFF) surrogate = true;
  if (surrogate) {
    // The raw codes of every glyph of the text object.
    int32_t count = ch->glyphCount > 0 ? ch->glyphCount : 1;
    CodeString* codes = ipTextGetCodeString(ch);
    if (rawCodes) *rawCodes = true;
    for (int32_t i = 0; i < count; i++) {
      ichar raw = static_cast<ichar>(codes && i < codes->count ? codes->chars[i].code : code);
      if (raw < 32 && raw != 13) raw = 32;
      out += raw;
    }
    free(codes);
    return true;
  }
  // A ligature is written as its letters. A character that stands for one other (the minus
  // sign for a hyphen) is written so only when the font sets that one: the import asks the font
  // for the text it reads back, and a maths font's minus sign has no hyphen beside it.
  if (n == 1) {
    if (const char* expansion = getLigatureExpansion(text[0]);
        expansion && (strlen(expansion) > 1 || fontSetsEach(font, expansion))) {
      istr letters = istrdupc(expansion);
      if (!letters) return false;
      out += reinterpret_cast<const char16_t*>(letters);
      free(letters);
      return true;
    }
  }
  // Control codes other than CR cannot stand in a translation file (XML forbids them): spaces.
  for (int i = 0; i < n; i++) out += text[i] < 32 && text[i] != 13 ? u' ' : text[i];
  return true;
}

// The same as a new text (the caller frees), or null without memory.
istr charText(IPVis* ch, bool* rawCodes, FontAnswers* symbolic) {
  std::u16string text;
  if (!appendCharText(text, ch, rawCodes, symbolic)) return nullptr;
  return istrdup(reinterpret_cast<const ichar*>(text.c_str()));
}

}  // namespace

istr ipTranslateCharText(IPTranslate*, IPVis* ch, bool* rawCodes) { return charText(ch, rawCodes, nullptr); }

std::vector<IPTransKeptGlyph> ipTranslateKeptGlyphs(IPTLSelection* para) {
  std::vector<IPTransKeptGlyph> kept;
  bool open = false;  // the char before belongs to the last glyph
  ipTLSelectEach(para, [&](IPVis* ch, tline*, int32_t) {
    const char16_t* actual = replacementText(ch);
    bool beyond = false;
    for (const char16_t* p = actual; p && *p && !beyond; p++) beyond = *p >= 0xD800 && *p <= 0xDFFF;
    if (beyond) {
      istr text = ipTranslateCharText(nullptr, ch, nullptr);
      open = text != nullptr;
      if (text) kept.push_back({text, {ch}});
      free(text);
    } else if (open && actual && !*actual) {
      kept.back().chars.push_back(ch);
    } else {
      open = false;
    }
    return 0;
  });
  kvoClearError();
  return kept;
}

std::vector<IPTransKeptAt> ipTranslateFindKept(const char16_t* text, int32_t start, int32_t end,
                                               const std::vector<std::u16string>& texts) {
  std::vector<IPTransKeptAt> found;
  for (int32_t k = start < 0 ? 0 : start; text && k <= end && text[k];) {
    int32_t best = -1, bestLength = 0;
    for (size_t g = 0; g < texts.size(); g++) {
      const auto n = static_cast<int32_t>(texts[g].size());
      if (n > bestLength && k + n - 1 <= end &&
          texts[g].compare(0, texts[g].size(), text + k, static_cast<size_t>(n)) == 0) {
        best = static_cast<int32_t>(g);
        bestLength = n;
      }
    }
    if (best < 0) {
      k++;
      continue;
    }
    found.push_back({k, bestLength, best});
    k += bestLength;
  }
  return found;
}

std::string ipTranslateFontName(IPDoc* doc, const IPFont* font) {
  std::string name = displayName(font);
  if (!name.empty() || !doc || !font) return name;
  // Making the list names such a font in its dictionary.
  int32_t count = 0;
  FontListEntry* list = ipDocGetFontList(doc, &count);
  kvoClearError();
  name = displayName(font);
  for (int32_t i = 0; name.empty() && list && i < count; i++)
    if (list[i].font == font || (font->fontDict && list[i].fontDict == font->fontDict)) name = list[i].name;
  return name;
}

namespace {
// The number of the document's standard fallback font, shown for text whose own font resource
// makes no font: it is in no list of the document's fonts, so it takes a number past theirs.
constexpr int32_t kFallbackFontNumber = 0xffff;
}  // namespace

int32_t ipTranslateFontNumber(IPDoc* doc, const IPFont* font) {
  if (!doc || !font) return -1;
  int32_t count = 0;
  FontListEntry* list = ipDocGetFontList(doc, &count);
  for (int32_t i = 0; list && i < count; i++)
    if (list[i].font == font) return i;
  std::string name = displayName(font);
  for (int32_t i = 0; list && i < count; i++) {
    if (!list[i].font) continue;
    if (displayName(list[i].font) == name) return i;
  }
  kvoClearError();
  return font->fallback ? kFallbackFontNumber : -1;
}

uint32_t ipTranslateCharLink(IPVis* ch, char* out, size_t size) {
  if (out && size) out[0] = 0;
  if (!ch || !ch->line || !ch->line->page) return 0;
  char buffer[64];
  if (!ipTextGetLinkId(ch->line->page, buffer, sizeof buffer, ch)) return 0;
  if (out) snprintf(out, size, "%s", buffer);
  const char* colon = strchr(buffer, ':');
  return colon ? static_cast<uint32_t>(strtoul(colon + 1, nullptr, 16)) : 0;
}

// ---- context ----

IPTranslate* ipTranslateBegin(IPDoc* doc, const char* outputPath, const char* templatePath) {
  auto* t = static_cast<IPTranslate*>(kvoCalloc(sizeof(IPTranslate), "ipTranslateBegin"));
  if (!t) return nullptr;
  t->doc = doc;
  t->currentFontIndex = -1;
  t->paraId = -1;
  t->paragraphsLeft = -1;
  t->openTop = -1;
  t->fieldsOnly = 1;
  ipTLAutoFitInit(&t->autoFit);
  t->wrapSingleLineParas = ipGetWrapSingleLineParas();
  ipSetWrapSingleLineParas(0);
  t->undoWasOff = doc && !ipDocTLUndoOn(doc);
  if (doc) ipDocSetTLUndoOff(doc, 1);
  t->styleNumbers = new (std::nothrow) std::unordered_map<const IPVis*, int32_t>();
  bool ok = t->styleNumbers != nullptr;
  if (ok && outputPath) {
    t->out = kvoFOpen(outputPath, "wb");
    ok = t->out != nullptr;
    if (ok) {
      snprintf(t->outputPath, sizeof t->outputPath, "%s", outputPath);
      static const unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};
      ok = fwrite(kBom, 1, 3, t->out) == 3;
      if (!ok) KVO_SET_ERROR(KVO_ERR_WRITE, "Cannot write %s", outputPath);
    }
  }
  if (ok) {
    if (templatePath) {
      ok = prefsReadFile(&t->templ, templatePath, nullptr, nullptr) == 0 && t->templ;
    } else {
      ok = prefsParse(&t->templ, "", nullptr, nullptr, nullptr) == 0 && t->templ;
    }
  }
  if (ok) ok = (t->map = kvoOutputMapCreate()) != nullptr && kvoOutputMapLoad(t->map, t->templ) == 0;
  if (ok) ok = (t->markup = markupCreate(TRANS_MARKUP_COUNT)) != nullptr && markupLoad(t->markup, t->templ) == 0;
  if (ok) {
    ok = (t->fontLut = markupCreate(1)) != nullptr;
    if (ok) {
      t->fontLut->name = "FONTLUT";
      istr start = prefsGetIstr(t->templ, "FONTLUT", "Start");
      if (start) {
        istr prefix = prefsGetIstr(t->templ, "FONTLUT", "Prefix");
        istr end = prefsGetIstr(t->templ, "FONTLUT", "End");
        ok = markupSet(t->fontLut, start, prefix, nullptr, end, 0) == 0;
        free(prefix);
        free(end);
        free(start);
      }
      kvoClearError();
    }
    if (ok) t->markup[TRANS_TEXT_SCALE].runState = 100;
    t->openScale = 100;
  }
  if (ok) ok = (t->buffer = kvoBufferCreateX()) != nullptr;
  if (ok) ok = (t->srep = srepCreate()) != nullptr && ipTranslateRegisterMacros(t) == 0;
  if (!ok) {
    int code = kvoErrorCode();
    ipTranslateEnd(t);
    if (code) KVO_SET_ERROR(code, "%s", kvoErrorMessage());
    return nullptr;
  }
  t->firstPage = 0;
  t->lastPage = doc ? doc->pageCount - 1 : -1;
  return t;
}

void ipTranslateEnd(IPTranslate* t) {
  if (!t) return;
  if (t->out) kvoFClose(t->out);
  kvoBufferFree(t->buffer);
  srepFree(t->srep);
  ipFontAuditFree(t->fontProblems, t->problemCount);
  if (t->map) kvoOutputMapFree(t->map);
  markupFree(t->markup, TRANS_MARKUP_COUNT);
  markupFree(t->fontLut, 1);
  if (t->templ) prefsFree(t->templ);
  for (TransFontLut* e = t->fontLutList; e;) {
    TransFontLut* next = e->next;
    free(e);
    e = next;
  }
  free(t->importPath);
  free(t->textTemplatePath);
  free(t->currentFontName);
  ipCharStylesFree(t->styles, t->styleCount);
  delete t->styleNumbers;
  delete t->unchangedParas;
  delete t->keptTexts;
  if (t->doc) ipDocSetTLUndoOff(t->doc, t->undoWasOff);
  ipSetWrapSingleLineParas(t->wrapSingleLineParas);
  free(t);
}

void ipTranslateSetPageRange(IPTranslate* t, int32_t first, int32_t last) {
  if (!t) return;
  t->firstPage = first;
  t->lastPage = last;
}

void ipTranslateGetPageRange(IPTranslate* t, int32_t* first, int32_t* last) {
  if (!t) return;
  if (first) *first = t->firstPage;
  if (last) *last = t->lastPage;
}

void ipTranslateSetMarkedOnly(IPTranslate* t, int32_t flag) {
  if (t) t->markedOnly = flag;
}
void ipTranslateSetEditHooks(IPTranslate* t, KVOEditHooks* hooks) {
  if (t) t->hooks = hooks;
}
void ipTranslateReleaseDonePage(IPTranslate* t, IPPage* page, bool made) {
  if (!t || !page) return;
  // The paragraph last written is done with: nothing may point into a page that goes.
  t->currentLine = nullptr;
  t->currentChar = nullptr;
  t->currentGalley = nullptr;
  t->selection = nullptr;
  if (made && t->hooks && t->hooks->releasePage && !ipPageUsesFontsToSubset(page)) {
    // On failure the page keeps its modified mark and stays loaded: the save writes it and
    // reports.
    if (ipPageSaveContentNow(page) != 0) kvoClearError();
    t->hooks->releasePage(t->hooks->doc, ipPageGetIndex(page));
  }
  ipPageRelease(page);
}
void ipTranslateSetSelection(IPTranslate* t, IPTLSelection* selection) {
  if (t) t->selection = selection;
}
void ipTranslateSetDocument(IPTranslate* t, IPDoc* doc) {
  if (t) t->doc = doc;
}
void ipTranslateSetAutoFit(IPTranslate* t, const IPAutoFit* settings, int32_t fit) {
  if (!t) return;
  if (settings) t->autoFit = *settings;
  t->fitAfterImport = t->autoFit.doStretch || t->autoFit.doShrink || fit;
}
void ipTranslateSetResetSpacing(IPTranslate* t, int32_t flag) {
  if (t) t->resetSpacing = flag;
}
void ipTranslateSetPage(IPTranslate* t, IPPage* page) {
  if (t) t->page = page;
}
void ipTranslateSetImportFile(IPTranslate* t, const char* path) {
  if (!t) return;
  free(t->importPath);
  t->importPath = path ? strdup(path) : nullptr;
  // What was learnt of the file read before does not hold for another.
  t->fontsChecked = false;
  t->paragraphsLeft = -1;
}
void ipTranslateSetParaId(IPTranslate* t, int32_t id) {
  if (t) t->paraId = id;
}
void ipTranslateSetParaTotal(IPTranslate* t, int32_t total) {
  if (t) t->parasTotal = total;
}
void ipTranslateSetTextTemplate(IPTranslate* t, const char* path) {
  if (!t) return;
  free(t->textTemplatePath);
  t->textTemplatePath = path ? strdup(path) : nullptr;
}
void ipTranslateSetRichReplaceOption(IPTranslate* t, int32_t option) {
  if (t) t->richReplaceOption = option;
}
int32_t ipTranslateSetReplaceMissingFonts(IPTranslate* t, int32_t flag) {
  if (!t) return 0;
  int32_t previous = t->replaceMissingFonts;
  t->replaceMissingFonts = static_cast<uint8_t>(flag != 0);
  return previous;
}
int32_t ipTranslateGetReplaceMissingFonts(IPTranslate* t) { return t ? t->replaceMissingFonts : 0; }
void ipTranslateSetTargetLang(IPTranslate* t, const char* code) {
  if (!t) return;
  snprintf(t->targetLang, sizeof t->targetLang, "%.10s", code ? code : "");
}
const char* ipTranslateGetTargetLang(IPTranslate* t) { return t ? t->targetLang : ""; }
void ipTranslateSetDefaultFont(IPTranslate* t, const char* name) {
  if (!t) return;
  snprintf(t->defaultFont, sizeof t->defaultFont, "%s", name ? name : "");
}
const char* ipTranslateGetDefaultFont(IPTranslate* t) { return t && t->defaultFont[0] ? t->defaultFont : nullptr; }
int32_t ipTranslateGetImportCount(IPTranslate* t) { return t ? t->importedCount : 0; }

int32_t ipTranslateGetPass(IPDoc* doc) { return doc ? doc->translatePass : 0; }

// ---- runs ----

void ipTranslateRunOpen(IPTranslate* t, int32_t record) {
  if (t->openTop + 1 < TRANS_OPEN_STACK) t->openStack[++t->openTop] = record;
  if (t->openCount < TRANS_RUN_QUEUE) t->openQueue[t->openCount++] = &t->markup[record];
}

void ipTranslateRunClose(IPTranslate* t, int32_t record) {
  int32_t at = -1;
  for (int32_t i = t->openTop; i >= 0; i--)
    if (t->openStack[i] == record) {
      at = i;
      break;
    }
  if (at < 0) return;
  while (t->openTop >= at) {
    int32_t r = t->openStack[t->openTop--];
    if (t->closeCount < TRANS_RUN_QUEUE) t->closeQueue[t->closeCount++] = &t->markup[r];
  }
}

namespace {

// Forgets the state kept beside the record when its run closes.
void clearRunValue(IPTranslate* t, const Markup* m) {
  int32_t r = static_cast<int32_t>(m - t->markup);
  switch (r) {
    case TRANS_FONT: t->openFont = nullptr; break;
    case TRANS_FONT_SIZE: t->openSize = 0; break;
    case TRANS_COLOUR: t->openColour = nullptr; break;
    case TRANS_TEXT_RISE: t->openRise = 0; break;
    case TRANS_TEXT_SCALE: t->openScale = 0; break;
    case TRANS_CHARSTYLE_USE: t->openStyle = 0; break;
    case TRANS_HREF: t->openLink = 0; break;
    default: break;
  }
}

}  // namespace

int ipTranslateRunsWriteCloses(IPTranslate* t) {
  int rc = 0;
  for (int32_t i = 0; i < t->closeCount && !rc; i++) {
    rc = appendExpanded(t, t->closeQueue[i]->end);
    t->closeQueue[i]->runState = 0;
    clearRunValue(t, t->closeQueue[i]);
  }
  t->closeCount = 0;
  return rc;
}

int ipTranslateRunsWriteOpens(IPTranslate* t) {
  int rc = 0;
  for (int32_t i = 0; i < t->openCount && !rc; i++) rc = appendExpanded(t, t->openQueue[i]->start);
  t->openCount = 0;
  return rc;
}

int ipTranslateRunsCloseAll(IPTranslate* t) {
  while (t->openTop >= 0) ipTranslateRunClose(t, t->openStack[t->openTop]);
  return ipTranslateRunsWriteCloses(t);
}

namespace {

bool isOpen(IPTranslate* t, int32_t record) {
  for (int32_t i = 0; i <= t->openTop; i++)
    if (t->openStack[i] == record) return true;
  return false;
}

// The reference number of a link text ipTranslateCharLink gives ("xref:REF"), or 0.
uint32_t linkNumber(const char* link) {
  const char* colon = strchr(link, ':');
  return colon ? static_cast<uint32_t>(strtoul(colon + 1, nullptr, 16)) : 0;
}

// charStyle, when given, is the char's character style: a char shares its style's raw-code flag
// and link, which are then not asked again.
int runUpdate(IPTranslate* t, bool white, const IPCharStyle* charStyle) {
  IPVis* ch = t->currentChar;
  if (!ch || (ipTLCharIsMarker(ch) && !ipTextIsInvisibleGlyph(ch))) return 0;
  IPFont* font = ipTextGetFont(ch);
  int style = styleOfChar(ch);
  bool bold = style & 1, italic = style & 2;
  float size = ipTextGetFontSize(ch);
  const IPColour* colour = shownColour(ch);
  float rise = ipTextGetRise(ch);
  float scale = scaleOf(ch);
  bool under = underlined(ch);
  bool raw = charStyle ? charStyle->rawCodes != 0 : ipTranslateCharIsRaw(ch);
  uint32_t link = charStyle ? linkNumber(charStyle->link) : ipTranslateCharLink(ch, nullptr, 0);
  Markup* m = t->markup;
  // Closes.
  if (!white) {
    if (isOpen(t, TRANS_FONT) && t->openFont && !sameDisplayName(t->openFont, font)) ipTranslateRunClose(t, TRANS_FONT);
    if (isOpen(t, TRANS_BOLD) && !bold) ipTranslateRunClose(t, TRANS_BOLD);
    if (isOpen(t, TRANS_ITALIC) && !italic) ipTranslateRunClose(t, TRANS_ITALIC);
    if (isOpen(t, TRANS_FONT_SIZE) && std::fabs(size - t->openSize) > 0.1f) ipTranslateRunClose(t, TRANS_FONT_SIZE);
    if (isOpen(t, TRANS_HREF) && link != t->openLink) ipTranslateRunClose(t, TRANS_HREF);
    if (isOpen(t, TRANS_COLOUR) && (!colour || !t->openColour || ipColourCompare(colour, t->openColour) != 0)) {
      ipTranslateRunClose(t, TRANS_COLOUR_ID);
      ipTranslateRunClose(t, TRANS_COLOUR);
    }
    if (isOpen(t, TRANS_TEXT_RISE) && t->openRise != 0 && std::fabs(rise - t->openRise) > 0.1f)
      ipTranslateRunClose(t, TRANS_TEXT_RISE);
    if (isOpen(t, TRANS_TEXT_SCALE) && t->openScale != 0 && std::fabs(scale - t->openScale) > 10)
      ipTranslateRunClose(t, TRANS_TEXT_SCALE);
    if (isOpen(t, TRANS_CHARSTYLE_USE) && t->styleNumber != t->openStyle) ipTranslateRunClose(t, TRANS_CHARSTYLE_USE);
    if (!raw && isOpen(t, TRANS_IS_RAW_CHAR)) ipTranslateRunClose(t, TRANS_IS_RAW_CHAR);
  }
  if (isOpen(t, TRANS_UNDERLINE) && !under) ipTranslateRunClose(t, TRANS_UNDERLINE);
  if (int rc = ipTranslateRunsWriteCloses(t)) return rc;
  // Opens.
  if (!white) {
    if (!isOpen(t, TRANS_FONT) || !t->openFont || !sameDisplayName(t->openFont, font)) {
      ipTranslateRunOpen(t, TRANS_FONT);
      t->openFont = font;
      m[TRANS_FONT].runState = 1;
    }
    if (!isOpen(t, TRANS_BOLD) && bold) {
      ipTranslateRunOpen(t, TRANS_BOLD);
      m[TRANS_BOLD].runState = 1;
    }
    if (!isOpen(t, TRANS_ITALIC) && italic) {
      ipTranslateRunOpen(t, TRANS_ITALIC);
      m[TRANS_ITALIC].runState = 1;
    }
    if (!isOpen(t, TRANS_FONT_SIZE) && size != 0) {
      ipTranslateRunOpen(t, TRANS_FONT_SIZE);
      t->openSize = size;
      m[TRANS_FONT_SIZE].runState = 1;
    }
    if (link && link != t->openLink) {
      ipTranslateRunOpen(t, TRANS_HREF);
      t->openLink = link;
      m[TRANS_HREF].runState = static_cast<int32_t>(link);
    }
    if (!isOpen(t, TRANS_COLOUR) && colour) {
      if (ipColourIsBlack(colour)) {
        t->defaultColour = 1;
      } else {
        ipTranslateRunOpen(t, TRANS_COLOUR);
        ipTranslateRunOpen(t, TRANS_COLOUR_ID);
        t->openColour = colour;
        m[TRANS_COLOUR].runState = 1;
        m[TRANS_COLOUR_ID].runState = 1;
        t->defaultColour = 0;
      }
    } else {
      t->defaultColour = 0;
    }
    if (rise != 0 && std::fabs(rise - t->openRise) > 0.1f) {
      ipTranslateRunOpen(t, TRANS_TEXT_RISE);
      t->openRise = rise;
    }
    if (std::fabs(scale - t->openScale) > 10) {
      ipTranslateRunOpen(t, TRANS_TEXT_SCALE);
      t->openScale = scale;
    }
    if (t->styleNumber != t->openStyle) {
      ipTranslateRunOpen(t, TRANS_CHARSTYLE_USE);
      t->openStyle = t->styleNumber;
    }
    if (raw && !isOpen(t, TRANS_IS_RAW_CHAR)) ipTranslateRunOpen(t, TRANS_IS_RAW_CHAR);
  }
  if (!isOpen(t, TRANS_UNDERLINE) && under) {
    ipTranslateRunOpen(t, TRANS_UNDERLINE);
    m[TRANS_UNDERLINE].runState = 1;
  }
  return ipTranslateRunsWriteOpens(t);
}

}  // namespace

void ipTranslateRunUpdate(IPTranslate* t, bool whiteSpace) {
  if (t) runUpdate(t, whiteSpace, nullptr);
}

// ---- character styles ----

int ipCharStyleAdd(IPCharStyle** array, int32_t index, const IPCharStyle* style) {
  if (!array || !style) return KVO_ERR_INVALID_ARG;
  auto* copy = static_cast<IPCharStyle*>(kvoMalloc(sizeof(IPCharStyle), "ipCharStyleAdd"));
  if (!copy) return KVO_ERR_MEMORY;
  *copy = *style;
  array[index] = copy;
  return 0;
}

void ipCharStylesFree(IPCharStyle** array, int32_t count) {
  if (!array) return;
  for (int32_t i = 0; i < count; i++) free(array[i]);
  free(array);
}

namespace {

bool sameFont(const IPFont* a, const IPFont* b) { return a == b || (a && b && sameDisplayName(a, b)); }

bool stylesMatch(const IPCharStyle& a, const IPCharStyle& b, bool lenient) {
  if (std::fabs(a.textRise - b.textRise) > 0.01f || a.underline != b.underline) return false;
  if (std::abs(a.textScale - b.textScale) > 10 || std::fabs(a.fontSize - b.fontSize) > 0.5f) return false;
  if (a.rawCodes != b.rawCodes || strcmp(a.link, b.link) != 0) return false;
  if (lenient) return true;
  if (!sameFont(a.font, b.font)) return false;
  if (!a.colour || !b.colour) return a.colour == b.colour;
  return ipColourCompare(a.colour, b.colour) == 0;
}

void describeChar(IPVis* ch, IPCharStyle* s) {
  memset(s, 0, sizeof *s);
  s->sample = ch;
  s->textScale = static_cast<int32_t>(std::lround(scaleOf(ch)));
  s->fontSize = std::trunc(ipTextGetFontSize(ch) * 10) / 10;
  s->textRise = std::trunc(ipTextGetRise(ch) * 10) / 10;
  s->colour = shownColour(ch);
  s->font = ipTextGetFont(ch);
  s->underline = underlined(ch);
  s->rawCodes = ipTranslateCharIsRaw(ch);
  ipTranslateCharLink(ch, s->link, sizeof s->link);
}

}  // namespace

IPCharStyle** ipTLComputeCharStyles(tline* line, int32_t* count, std::unordered_map<const IPVis*, int32_t>* numbers) {
  if (count) *count = 0;
  if (!line) return nullptr;
  tline* first = ipTLGetParaStart(line);
  std::vector<StoryChar> chars;
  for (tline* l = first; l; l = l->next) {
    bool ends = false;
    for (int32_t i = 0; i < l->count; i++) {
      IPVis* ch = l->chars[i];
      if (ipTLCharIsMarker(ch) && !ipTextIsInvisibleGlyph(ch)) {
        if (ipTLCharCode(ch) == IP_TL_MARK_PARA) ends = true;
        continue;
      }
      chars.push_back({ch, l});
    }
    if (ends) break;
  }
  auto** styles = static_cast<IPCharStyle**>(kvoCalloc((chars.size() + 1) * sizeof(IPCharStyle*), "ipTLComputeCharStyles"));
  if (!styles) return nullptr;
  int32_t n = 0, current = -1;
  for (size_t k = 0; k < chars.size(); k++) {
    IPCharStyle s;
    describeChar(chars[k].ch, &s);
    IPVis* ch = chars[k].ch;
    bool white = ipTextIsInvisibleGlyph(ch) || ipTextIsTab(ch) || isWhite(static_cast<ichar>(ipTextGetFirstChar(ch)));
    int32_t taken = -1;
    if (!white) {
      for (int32_t j = 0; j < n && taken < 0; j++)
        if (stylesMatch(*styles[j], s, false)) taken = j;
    } else if (current >= 0 && stylesMatch(*styles[current], s, true)) {
      taken = current;
    } else {
      for (int32_t j = 0; j < n && taken < 0; j++)
        if (stylesMatch(*styles[j], s, true)) taken = j;
    }
    if (taken < 0) {
      // Named after the word around the character.
      int32_t index = 0;
      for (int32_t i = 0; i < chars[k].line->count; i++)
        if (chars[k].line->chars[i] == chars[k].ch) index = i;
      if (IPTLSelection* word = ipTLSelectWord(chars[k].line, index)) {
        if (istr text = ipTLSelectGetStr(word)) {
          istrncpy(s.name, text, 29);
          s.name[29] = 0;
          free(text);
        }
        free(word);
      }
      if (ipCharStyleAdd(styles, n, &s)) {
        ipCharStylesFree(styles, n);
        return nullptr;
      }
      taken = n++;
    }
    current = taken;
    if (numbers) (*numbers)[chars[k].ch] = taken;
  }
  if (count) *count = n;
  return styles;
}

// ---- export ----

namespace {

int writeParagraph(IPTranslate* t, const std::vector<StoryChar>& para, const StoryChar* after) {
  IPVis* firstChar = para.front().ch;
  IPDict* field = ipTLCharGetField(firstChar);
  if (!field) return 0;
  t->openTop = -1;
  t->currentLine = para.front().line;
  t->fieldId = ipTLFieldGetID(field);
  Markup* m = t->markup;
  int rc = 0;
  IPTLSelection* sel = ipTLCreateSelection(para.front().line, firstChar, para.back().ch);
  IPTLSelection* previous = t->selection;
  if (t->fieldId != 0) {
    t->alignment = static_cast<char>(ipTLGetParaAlign(t->currentLine));
    int32_t boxes = 0;
    IPPage* page = ipTLGetPage(t->currentLine);
    KVORect* rects = sel && page ? ipTLSelectionGetBBoxes(sel, page->index, &boxes) : nullptr;
    t->paraBox = KVORect{};
    for (int32_t i = 0; i < boxes; i++) {
      if (i == 0) t->paraBox = ipRectNormalised(rects[i]);
      else ipRectAddBox(&t->paraBox, &rects[i]);
    }
    free(rects);
    kvoClearError();
    int32_t level = listLevelOf(t->currentLine);
    while (m[TRANS_BULLET_LIST].runState < level && !rc) {
      rc = appendExpanded(t, m[TRANS_BULLET_LIST].start);
      m[TRANS_BULLET_LIST].runState++;
    }
    t->selection = sel;
    t->currentGalley = ipTLGetGalley(t->currentLine);
    if (!rc) rc = appendExpanded(t, m[TRANS_BULLET_LIST].runState ? m[TRANS_LIST_ITEM].start : m[TRANS_PARA].start);
    t->defaultColour = 0;
  }
  // Character styles of the paragraph (CHARSTYLE_DEFS, STYLENUM and the style runs).
  ipCharStylesFree(t->styles, t->styleCount);
  t->styles = nullptr;
  t->styleCount = 0;
  t->styleNumbers->clear();
  t->styles = ipTLComputeCharStyles(t->currentLine, &t->styleCount, t->styleNumbers);
  for (size_t k = 0; k < para.size() && !rc; k++) {
    IPVis* ch = para[k].ch;
    if (ipTextGetFlags(ch) & IP_TL_CHAR_LIST_LABEL) continue;
    t->currentChar = ch;
    t->currentLine = para[k].line;
    auto found = t->styleNumbers->find(ch);
    t->styleNumber = found == t->styleNumbers->end() ? 0 : found->second;
    const IPCharStyle* style =
        found != t->styleNumbers->end() && found->second >= 0 && found->second < t->styleCount && t->styles
            ? t->styles[found->second]
            : nullptr;
    bool raw = false;
    bool gap = ipTextIsInvisibleGlyph(ch);
    istr text = ipTLCharIsMarker(ch) && !gap ? nullptr : ipTranslateCharText(t, ch, &raw);
    bool white = ipTextIsTab(ch) || (text && text[0] && isWhite(text[0]) && !text[1]);
    rc = runUpdate(t, white, style);
    if (rc) {
      free(text);
      break;
    }
    // The character itself.
    if (ipTextIsTab(ch)) {
      const ichar tab[2] = {9, 0};
      rc = kvoOutputMapRunToBuffer(t->map, t->buffer, tab);
    } else if (ipTLCharIsMarker(ch) && !gap) {
      if (ipTLCharCode(ch) == IP_TL_MARK_LINE) rc = kvoBufferAppendIstr(t->buffer, u"<BR/>");
    } else if (!ipTLHyphenBreaksWord(para[k].line, ch) && text && text[0]) {
      rc = kvoOutputMapRunToBuffer(t->map, t->buffer, text);
    }
    free(text);
    if (!rc && k + 1 < para.size() && para[k + 1].line != para[k].line && needsLineSpace(ch, para[k + 1].ch)) {
      const ichar space[2] = {32, 0};
      rc = kvoOutputMapRunToBuffer(t->map, t->buffer, space);
    }
  }
  if (!rc) rc = ipTranslateRunsCloseAll(t);
  if (!rc && t->fieldId != 0) {
    rc = appendExpanded(t, m[TRANS_BULLET_LIST].runState ? m[TRANS_LIST_ITEM].end : m[TRANS_PARA].end);
    int32_t next = after ? listLevelOf(after->line) : 0;
    while (!rc && m[TRANS_BULLET_LIST].runState > next) {
      rc = appendExpanded(t, m[TRANS_BULLET_LIST].end);
      m[TRANS_BULLET_LIST].runState--;
    }
  }
  t->selection = previous;
  t->currentChar = nullptr;
  free(sel);
  if (!rc) t->parasWritten++;
  return rc;
}

bool paraIsBlank(IPTranslate* t, const std::vector<StoryChar>& para) {
  for (const StoryChar& c : para) {
    if (ipTLCharIsMarker(c.ch) || ipTextIsInvisibleGlyph(c.ch)) continue;
    if (ipTextIsTab(c.ch) || ipTextIsSoftHyphen(c.ch)) continue;
    istr text = ipTranslateCharText(t, c.ch, nullptr);
    bool blank = true;
    for (ichar* p = text; p && *p; p++)
      if (!isWhite(*p)) blank = false;
    free(text);
    if (!blank) return false;
  }
  return true;
}

// Writes a story: the selection widened to whole paragraphs, every paragraph without a field
// given one.
int writeStory(IPTranslate* t, IPTLSelection* selection) {
  IPTLSelection* whole = ipTLSelectWholeParas(selection);
  if (!whole) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  int rc = ipTLSelectMarkSegments(whole);
  std::vector<StoryChar> chars;
  if (!rc) rc = ipTLSelectEnumChars(whole, collectChar, &chars);
  IPTLSelection* previous = t->selection;
  t->selection = whole;
  t->currentLine = chars.empty() ? whole->tline : chars.front().line;
  t->currentGalley = t->currentLine ? ipTLGetGalley(t->currentLine) : nullptr;
  if (!rc) rc = writeExpanded(t, t->markup[TRANS_STORY].start);
  size_t start = 0;
  for (size_t k = 0; k <= chars.size() && !rc; k++) {
    bool end = k == chars.size() || isParaMarker(chars[k].ch);
    if (!end) continue;
    std::vector<StoryChar> para(chars.begin() + static_cast<std::ptrdiff_t>(start),
                                chars.begin() + static_cast<std::ptrdiff_t>(k));
    const StoryChar* after = k + 1 < chars.size() ? &chars[k + 1] : nullptr;
    start = k + 1;
    if (para.empty() || paraIsBlank(t, para)) continue;
    rc = writeParagraph(t, para, after);
    if (!rc) rc = flushBuffer(t);
  }
  kvoBufferClear(t->buffer);
  if (!rc) {
    t->selection = whole;
    rc = writeExpanded(t, t->markup[TRANS_STORY].end);
  }
  t->selection = previous;
  free(whole);
  return rc;
}

int writeFontTable(IPTranslate* t) {
  std::string bytes = "1FONTS2\n";
  int32_t count = 0;
  FontListEntry* list = ipDocGetFontList(t->doc, &count);
  kvoClearError();
  for (int32_t i = 0; list && i < count; i++) {
    std::string name = list[i].font ? ipTranslateFontName(t->doc, list[i].font) : "";
    if (name.empty()) name = list[i].name;
    char entry[300];
    snprintf(entry, sizeof entry, "%04x%s9F ", static_cast<unsigned>(i), name.c_str());
    bytes += entry;
  }
  // The fallback font, made when some text needed it.
  if (IPFont* fallback = t->doc && t->doc->fallbackFont ? ipDocGetFallbackFont(t->doc) : nullptr) {
    char name[256] = "";
    ipFontGetDisplayName(fallback, name, sizeof name);
    char entry[300];
    snprintf(entry, sizeof entry, "%04x%s9F ", static_cast<unsigned>(kFallbackFontNumber), name);
    bytes += entry;
  }
  kvoClearError();
  return writeBytes(t, bytes);
}

// Stores the pass in every galley the chars pass through.
void markGalleys(const std::vector<StoryChar>& chars, int32_t pass) {
  galley* last = nullptr;
  for (const StoryChar& c : chars) {
    galley* g = c.line ? ipTLGetGalley(c.line) : nullptr;
    if (!g || g == last) continue;
    last = g;
    if (IPDict* dict = ipTLGalleyGetDict(g)) ipStyleSetInt(dict, kGalleyPassKey, pass);
  }
  kvoClearError();
}

void markChain(IPTLSelection* sel, int32_t pass) {
  std::vector<StoryChar> chars;
  ipTLSelectEnumChars(sel, collectChar, &chars);
  markGalleys(chars, pass);
}

bool boxesOverlap(const KVORect& a, const KVORect& b) {
  return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

// Gets a page with galleys; made says whether the hooks made them.
IPPage* pageWithGalleys(IPTranslate* t, int32_t index, bool* made, int* rc) {
  *made = false;
  *rc = 0;
  IPPage* page = ipDocGetPage(t->doc, index);
  if (!page) {
    *rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_RANGE;
    return nullptr;
  }
  if (!ipTLPageGetGalleys(page)) {
    if (!t->hooks || !t->hooks->beginEdit || t->hooks->beginEdit(t->hooks->doc, index) != 0) {
      *rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NOT_AVAILABLE;
      if (!t->hooks) KVO_SET_ERROR(*rc, "No galleys on page %d", index + 1);
      ipPageRelease(page);
      return nullptr;
    }
    *made = true;
    ipPageDeleteGalleyClips(page);
  }
  return page;
}

}  // namespace

int ipTranslateExport(IPTranslate* t, bool continuing, bool finishing) {
  if (!t || !t->doc) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "ipTranslateExport");
    return KVO_ERR_INVALID_ARG;
  }
  int32_t pass = ++t->doc->translatePass;
  ProgBar* progress = ipGetProgress();
  int rc = 0;
  if (!continuing) rc = writeExpanded(t, t->markup[TRANS_DOC].start);
  t->storiesWritten = 0;
  for (int32_t index = t->firstPage; index <= t->lastPage && !rc; index++) {
    kvoProgressMessage(progress, 0, "Exporting page %d", index + 1);
    kvoProgressStep(progress, 1);
    if (kvoProgressCheckCancel(progress)) {
      KVO_SET_ERROR(KVO_ERR_CANCEL, "User cancelled operation");
      rc = KVO_ERR_CANCEL;
      break;
    }
    bool made = false;
    IPPage* page = pageWithGalleys(t, index, &made, &rc);
    if (!page) break;
    KVORect crop = ipRectNormalised(page->cropBox);
    {
      // Every character asks for its link and its font's name: the page's annotations and each
      // font's facts are read once while its stories are written.
      IPTextLinkScope links;
      PageFonts fonts;
      for (galley* g = ipTLPageGetLastGalley(page); g && !rc; g = ipTLGalleyGetPrev(g, page)) {
        if (!g->first || ipTLGalleyIsDeleted(g)) continue;
        kvoProgressMessage(progress, 1, "exporting story %d from page %d", t->storiesWritten + 1, index + 1);
        if (ipTLGalleyGetInt(g, kGalleyPassKey) == pass) continue;
        if (t->markedOnly && ipTLGalleyGetInt(g, kMarkKey) == 0) continue;
        KVORect box{};
        ipTLGalleyGetBBox(g, &box);
        if (!boxesOverlap(ipRectNormalised(box), crop)) continue;
        IPTLSelection* chain = ipTLSelectAll(g->first);
        if (!chain) continue;
        markChain(chain, pass);
        rc = writeStory(t, chain);
        free(chain);
        if (!rc) t->storiesWritten++;
      }
    }
    // Letting the page go may clear the error a failed story set: it is kept to report, with
    // the page it came from.
    std::string message = rc && kvoErrorCode() && kvoErrorMessage() ? kvoErrorMessage() : "";
    ipTranslateReleaseDonePage(t, page, made);
    if (rc) KVO_SET_ERROR(rc, "Page %d: %s", index + 1, message.empty() ? kvoErrorText(rc) : message.c_str());
  }
  if (!rc && finishing) rc = writeExpanded(t, t->markup[TRANS_DOC].end);
  if (!rc && finishing && t->fontLut->start && t->fontLut->start[0]) rc = writeFontTable(t);
  if (t->out) fflush(t->out);
  kvoProgressMessage(progress, 0, "%hs", "");
  return rc;
}

int ipTranslateWritePara(IPTranslate* t, IPTLSelection* para) {
  if (!t || !para) return 0;
  std::vector<StoryChar> chars;
  if (int rc = ipTLSelectEnumChars(para, collectChar, &chars)) return rc;
  while (!chars.empty() && isParaMarker(chars.back().ch)) chars.pop_back();
  if (chars.empty()) return 0;
  // One paragraph alone: list levels open and close inside it.
  t->markup[TRANS_BULLET_LIST].runState = 0;
  IPTextLinkScope links;
  PageFonts fonts;
  return writeParagraph(t, chars, nullptr);
}

int ipTranslateExportSelection(IPTranslate* t) {
  if (!t || !t->selection) return 0;
  IPTLSelection* sel = t->selection;
  int rc = writeExpanded(t, t->markup[TRANS_DOC].start);
  if (!rc) rc = writeStory(t, sel);
  t->selection = sel;
  if (!rc) rc = writeExpanded(t, t->markup[TRANS_DOC].end);
  if (!rc && t->fontLut->start && t->fontLut->start[0]) rc = writeFontTable(t);
  if (t->out) fflush(t->out);
  kvoProgressMessage(ipGetProgress(), 0, "%hs", "");
  return rc;
}

// ---- word count ----

namespace {

// Words of texts by ICU's word breaks for "en_us": every boundary except the text's end and
// those before punctuation or white space. One iterator serves every text of a count (opening
// one reads its rules again: a tenth of the count's time).
class WordBreaks {
 public:
  WordBreaks() {
    UErrorCode err = U_ZERO_ERROR;
    bi_ = ubrk_open(UBRK_WORD, "en_us", nullptr, 0, &err);
    if (U_FAILURE(err) && bi_) {
      ubrk_close(bi_);
      bi_ = nullptr;
    }
  }
  ~WordBreaks() {
    if (bi_) ubrk_close(bi_);
  }
  WordBreaks(const WordBreaks&) = delete;
  WordBreaks& operator=(const WordBreaks&) = delete;

  // The words of text; its letters and digits are added to *letters when given.
  int32_t count(const ichar* text, int32_t* letters) {
    int32_t n = static_cast<int32_t>(istrlen(text));
    if (letters)
      for (int32_t i = 0; i < n; i++)
        if (iisalnum(text[i])) (*letters)++;
    if (n == 0) return 0;
    UErrorCode err = U_ZERO_ERROR;
    if (bi_) ubrk_setText(bi_, reinterpret_cast<const UChar*>(text), n, &err);
    if (!bi_ || U_FAILURE(err)) {
      // Without the iterator: runs of letters and digits.
      int32_t words = 0;
      for (int32_t i = 0; i < n; i++)
        if (iisalnum(text[i]) && (i == 0 || !iisalnum(text[i - 1]))) words++;
      return words;
    }
    int32_t words = 0;
    for (int32_t i = ubrk_first(bi_); i != UBRK_DONE && i < n; i = ubrk_next(bi_)) {
      ichar c = text[i];
      if (iisspace(c) || c == 0xE001 || iispunct(c)) continue;
      words++;
    }
    return words;
  }

 private:
  UBreakIterator* bi_ = nullptr;
};

// A space between two characters of its line that leave less than a tenth of its size between
// them on the page: a typesetter's kern drawn as a space moved back, no gap between words.
bool isKerningSpace(const std::vector<StoryChar>& chars, size_t k) {
  IPVis* ch = chars[k].ch;
  if (k == 0 || k + 1 >= chars.size() || ipTextGetFirstChar(ch) != 0x20) return false;
  IPVis* before = chars[k - 1].ch;
  IPVis* after = chars[k + 1].ch;
  if (chars[k - 1].line != chars[k].line || chars[k + 1].line != chars[k].line) return false;
  if (ipTLCharIsMarker(before) || ipTLCharIsMarker(after) || ipTextIsInvisibleGlyph(before) ||
      ipTextIsInvisibleGlyph(after) || ipTextIsTab(before) || ipTextIsTab(after))
    return false;
  if (isWhite(static_cast<ichar>(ipTextGetFirstChar(before))) || isWhite(static_cast<ichar>(ipTextGetFirstChar(after))))
    return false;
  float size = ipTextGetFontSize(ch), gap = 0;
  ipTextIsNextOnLine(before, after, &gap);  // along the text's own angle
  return size > 0 && gap < 0.1f * size;
}

// Where ipTLHyphenBreaksWord can find a char of the line: the spaces that end it and the char
// before them. Any other char breaks a word only as a soft hyphen; the tail is found once a line.
class LineTails {
 public:
  bool hyphenBreaksWord(const tline* line, const IPVis* ch) {
    if (!line || !line->next || line->next->count <= 0) return ipTLHyphenBreaksWord(line, ch);
    if (line != line_) {
      line_ = line;
      from_ = line->count - 1;
      while (from_ > 0 && !ipTLCharIsMarker(line->chars[from_]) &&
             (ipTLGetUnicode(line, from_) == 32 || ipTLGetUnicode(line, from_) == IP_TL_SPACE_MARK))
        from_--;
    }
    for (int32_t i = from_ < 0 ? 0 : from_; i < line->count; i++)
      if (line->chars[i] == ch) return ipTLHyphenBreaksWord(line, ch);
    return ch && !ipTLCharIsMarker(ch) && ipTextIsSoftHyphen(ch);
  }

 private:
  const tline* line_ = nullptr;
  int32_t from_ = 0;
};

// The text of a selection as the word count reads it: invisible glyphs, tabs and markers as
// spaces, a hyphen that breaks a word at a line end left out, a space between lines that need one.
std::u16string storyText(const std::vector<StoryChar>& chars, FontAnswers& symbolic) {
  std::u16string text;
  text.reserve(chars.size() + chars.size() / 8);
  LineTails tails;
  for (size_t k = 0; k < chars.size(); k++) {
    IPVis* ch = chars[k].ch;
    if (ipTextIsInvisibleGlyph(ch) || ipTextIsTab(ch) || (ipTLCharIsMarker(ch))) {
      text += u' ';
    } else if (isKerningSpace(chars, k)) {
      // Left out: the words either side touch on the page.
    } else if (!tails.hyphenBreaksWord(chars[k].line, ch)) {
      (void)appendCharText(text, ch, nullptr, &symbolic);
    }
    if (k + 1 < chars.size() && chars[k + 1].line != chars[k].line && needsLineSpace(ch, chars[k + 1].ch)) text += u' ';
  }
  return text;
}

std::u16string storyText(IPTLSelection* selection) {
  std::vector<StoryChar> chars;
  ipTLSelectEnumChars(selection, collectChar, &chars);
  FontAnswers symbolic;
  return storyText(chars, symbolic);
}

// A count's running state, for the chains of a page read without making it editable.
struct ChainCount {
  WordBreaks* breaks;
  FontAnswers* symbolic;
  ProgBar* progress;
  std::vector<StoryChar>* chars;
  int32_t* words;
  int32_t* letters;
  bool* cancelled;
};

// One chain read from a page: counted as a made chain is (its chars in line order, markers
// too), the total reported; a cancel stops the reading.
int countReadChain(tline* first, void* user) {
  auto* c = static_cast<ChainCount*>(user);
  c->chars->clear();
  for (tline* l = first; l; l = l->next)
    for (int32_t i = 0; i < l->count; i++) c->chars->push_back({l->chars[i], l});
  std::u16string text = storyText(*c->chars, *c->symbolic);
  *c->words += c->breaks->count(text.c_str(), c->letters);
  char thousands[40];
  kvoProgressMessage(c->progress, 1, "%hs", kvoFormatThousands(thousands, static_cast<uint64_t>(*c->words)));
  if (kvoProgressCheckCancel(c->progress)) {
    *c->cancelled = true;
    return KVO_ERR_CANCEL;
  }
  return 0;
}

}  // namespace

int32_t ipTLSelectCountWords(IPTLSelection* selection) {
  if (!selection) return 0;
  return WordBreaks().count(storyText(selection).c_str(), nullptr);
}

int32_t ipTLSelectCountChars(IPTLSelection* selection) {
  if (!selection) return 0;
  int32_t letters = 0;
  std::u16string text = storyText(selection);
  for (char16_t c : text)
    if (iisalnum(c)) letters++;
  return letters;
}

int32_t ipTranslateCountWords(IPDoc* doc, int32_t first, int32_t last, KVOEditHooks* hooks, int32_t textPlusOnly,
                              int32_t* letters) {
  if (letters) *letters = 0;
  if (!doc) return 0;
  int32_t pass = ++doc->translatePass;
  ProgBar* progress = ipGetProgress();
  int32_t words = 0, letterCount = 0;
  WordBreaks breaks;
  std::vector<StoryChar> chars;
  std::vector<galley*> galleys;
  bool cancelled = false;
  for (int32_t index = first; index <= last && !cancelled; index++) {
    kvoProgressSetPercent(progress, static_cast<float>(index - first), static_cast<float>(last - first + 1));
    IPPage* page = ipDocGetPage(doc, index);
    if (!page) break;
    bool made = false;
    if (!ipTLPageGetGalleys(page) && !textPlusOnly && hooks && hooks->readBoxes) {
      // The chains the page's boxes would hold, read without making the page editable: the
      // page stays as drawn and its chars go as soon as they are counted.
      PageFonts fonts;
      FontAnswers symbolic;
      ChainCount state{&breaks, &symbolic, progress, &chars, &words, &letterCount, &cancelled};
      int32_t stored = 0;
      int rc = hooks->readBoxes(hooks->doc, index, countReadChain, &state, &stored);
      if (!stored) {
        if (rc && !cancelled) {
          ipPageRelease(page);
          if (kvoProgressCheckCancel(progress)) break;
          if (letters) *letters = letterCount;
          return words;
        }
        if (hooks->releasePage) hooks->releasePage(hooks->doc, index);
        ipPageRelease(page);
        continue;
      }
    }
    if (!ipTLPageGetGalleys(page)) {
      if (!hooks || !hooks->beginEdit || hooks->beginEdit(hooks->doc, index) != 0) {
        ipPageRelease(page);
        if (kvoProgressCheckCancel(progress)) break;
        if (letters) *letters = letterCount;
        return words;
      }
      made = true;
    }
    // The page's fonts are asked once each whether they are symbolic (nothing renames a font
    // while its stories are counted).
    PageFonts fonts;
    FontAnswers symbolic;
    // The page's boxes from the last, listed once: counting adds and removes none, and asking
    // each box for the one before it walks the list from its head.
    galleys.clear();
    for (galley* g = ipTLPageGetGalleys(page); g; g = g->next) galleys.push_back(g);
    for (auto it = galleys.rbegin(); it != galleys.rend() && !cancelled; ++it) {
      galley* g = *it;
      if (!g->first || ipTLGalleyIsDeleted(g)) continue;
      if (textPlusOnly && !ipTLGalleyIsTextPlusByID(doc, g->id)) continue;
      if (ipTLGalleyGetInt(g, kGalleyPassKey) == pass) continue;
      IPTLSelection* chain = ipTLSelectAll(g->first);
      if (!chain) continue;
      // The chain's chars once: for the pass marks and for its text.
      chars.clear();
      ipTLSelectEnumChars(chain, collectChar, &chars);
      markGalleys(chars, pass);
      std::u16string text = storyText(chars, symbolic);
      words += breaks.count(text.c_str(), &letterCount);
      free(chain);
      char thousands[40];
      kvoProgressMessage(progress, 1, "%hs", kvoFormatThousands(thousands, static_cast<uint64_t>(words)));
      if (kvoProgressCheckCancel(progress)) cancelled = true;
    }
    if (made && hooks && hooks->releasePage) hooks->releasePage(hooks->doc, index);
    ipPageRelease(page);
  }
  kvoClearError();
  kvoProgressSetPercent(progress, 1, 1);
  if (letters) *letters = letterCount;
  return words;
}
