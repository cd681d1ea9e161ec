// Built-in standard-font metrics and their use by simple fonts without /Widths.
#include "ipd/ipstdfont.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "global/kvoError.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontclassify.h"
#include "ipd/iperror.h"
#include "ipd/ipglyph.h"

namespace {

// One row of a record's width table as stored: code, 1 + the glyph name's offset in
// kStdGlyphNames (0: no glyph), width.
struct StdWidthRow {
  int16_t code;
  uint16_t glyph;
  float width;
};

#include "ipd/ipstdmetrics.inc"

constexpr int32_t kRecordCount = static_cast<int32_t>(sizeof(kStdFontMetrics) / sizeof(kStdFontMetrics[0]));
constexpr int32_t kMaxRows = 400;  // rows of a record with its end row, at most (the generator checks)

// A record's IPFontWidth table is made from its stored rows on first use, in zeroed static
// storage that costs no memory until then.
IPFontWidth gRows[kRecordCount][kMaxRows];
// One flag per record, false at program start through static initialisation; it turns true once
// that record's row table is complete.
std::atomic<bool> gReady[kRecordCount];
std::mutex gReadyLock;

// Builds record n's table once and returns the record. The flag is tested without the lock first,
// so later calls cost one atomic load. n must be within 0 to kRecordCount - 1, which the callers
// here ensure.
const IPStdFontMetrics* ready(int32_t n) {
  IPStdFontMetrics* m = &kStdFontMetrics[n];
  if (gReady[n].load(std::memory_order_acquire)) return m;
  std::lock_guard<std::mutex> hold(gReadyLock);
  // Tested again under the lock, since another thread may have built the table while this one
  // waited.
  if (!gReady[n].load(std::memory_order_relaxed)) {
    IPFontWidth* out = gRows[n];
    for (const StdWidthRow* r = kStdRows[n];; r++, out++) {
      *out = IPFontWidth{r->code, r->width, r->glyph ? kStdGlyphNames + r->glyph : nullptr};
      // The test follows the copy, so the end row with code 0 is stored too; ipStdFontWidthOfName
      // needs it to stop.
      if (r->code == 0) break;
    }
    m->entries = gRows[n];
    // The release store comes last and pairs with the acquire load above: a thread that sees true
    // also sees the rows and the entries pointer.
    gReady[n].store(true, std::memory_order_release);
  }
  return m;
}

struct StdCompositeFont {
  const char* name;
  int32_t count;
  const int32_t (*entries)[IP_COMPOSITE_ENTRY_SIZE];  // sorted by composite glyph
};

#include "ipd/ipstdcomposite.inc"

// Exact, case-sensitive search that records no error, for callers that have a fallback. Only the
// record found has its table built.
const IPStdFontMetrics* findQuiet(const char* name) {
  if (!name) return nullptr;
  for (int32_t n = 0; n < kRecordCount; n++)
    if (strcmp(kStdFontMetrics[n].name, name) == 0) return ready(n);
  return nullptr;
}

// The standard font standing in by style: Times, Courier, else Helvetica, bold and italic
// from the name.
const char* styleChoice(const IPFont* font, const char* name) {
  // Rows are the family, columns bold (1) plus italic (2): a Courier name judged bold and italic
  // picks kChoices[1][3], "Courier-BoldOblique".
  static const char* const kChoices[3][4] = {
      {"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"},
      {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"},
      {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"},
  };
  const char* n = name ? name : "";
  const int family = strstr(n, "Times") ? 0 : (strstr(n, "Courier") ? 1 : 2);
  const int bold = ipFontIsBold(font, nullptr, n) ? 1 : 0;
  const int italic = ipFontIsItalic(font, nullptr, n) ? 2 : 0;
  return kChoices[family][bold + italic];
}

}  // namespace

const IPStdFontMetrics* ipStdFontFindMetrics(const char* name) {
  const IPStdFontMetrics* m = findQuiet(name);
  if (!m) IP_ERRF(KVO_ERR_NOT_EXIST, "Font '%s' description not found", name ? name : "");
  return m;
}

int32_t ipStdFontCount(void) { return kRecordCount; }

const IPStdFontMetrics* ipStdFontGet(int32_t n) { return n >= 0 && n < kRecordCount ? ready(n) : nullptr; }

// Searches by name through the encoded entries and the unencoded ones (code -1) alike, since only
// code 0 ends the loop. A result of 0 is a real width, -1 means not found.
float ipStdFontWidthOfName(const IPStdFontMetrics* metrics, const char* glyph) {
  if (!metrics || !glyph || strcmp(glyph, ".notdef") == 0) return -1;
  for (const IPFontWidth* e = metrics->entries; e->code != 0; e++)
    if (e->glyph && strcmp(e->glyph, glyph) == 0) return e->width;
  return -1;
}

const char* ipStdFontGlyphOfCode(const IPStdFontMetrics* metrics, int32_t code) {
  if (!metrics || code < metrics->firstChar || code > metrics->lastChar) return nullptr;
  // Entries lie one per code from firstChar on, so with firstChar 32 code 65 is entry 33. The
  // range test above keeps the index off the unencoded entries behind them.
  return metrics->entries[code - metrics->firstChar].glyph;
}

int ipFontUseStandardMetrics(IPFont* font, const char* name) {
  if (!font) return 0;
  const IPStdFontMetrics* m = nullptr;
  if (name && strcmp(name, "Symbol") == 0) m = findQuiet("Symbol");
  // Unlike findQuiet, a miss here records KVO_ERR_NOT_EXIST, though the style fallback below still
  // supplies metrics and the function returns 0.
  if (!m) m = ipStdFontFindMetrics(name);
  if (!m) {
    // The result is used unchecked below, so every name in kChoices must have a record.
    m = findQuiet(styleChoice(font, name));
    font->substituted = 1;
  }
  font->stdMetrics = m;
  // Points into the shared static table, which the font does not own and must not free or change.
  font->widths = m->entries;
  font->widthsCount = static_cast<uint16_t>(m->count);
  font->firstChar = static_cast<uint16_t>(m->firstChar);
  font->lastChar = static_cast<uint16_t>(m->lastChar);
  font->kind |= IP_FONT_BUILTIN_METRICS;
  font->defaultWidth = 250;
  return 0;
}

void ipFontFillStandardWidths(IPFont* font) {
  if (!font || !font->stdMetrics) return;
  for (int c = 0; c < 256; c++) {
    float w = -1;
    // A glyph name decides first, even if the record lacks that glyph; the lookup by code is only
    // for codes without a name.
    if (const char* g = font->glyphNames[c]) w = ipStdFontWidthOfName(font->stdMetrics, g);
    else if (font->encoding == IP_ENC_SPECIFIC || font->encoding == IP_ENC_SYMBOL || font->encoding == IP_ENC_DINGBATS)
      w = ipStdFontWidthOfName(font->stdMetrics, ipStdFontGlyphOfCode(font->stdMetrics, c));
    // Missing widths (-1) and zero widths are both stored as 0, which ipFontStandardWidth turns
    // back into -1.
    font->widthCache[c] = w > 0 ? w : 0;
  }
}

float ipFontStandardWidth(const IPFont* font, int32_t code) {
  if (!font || !font->stdMetrics || code < 0 || code > 255) return -1;
  return font->widthCache[code] > 0 ? font->widthCache[code] : -1;
}

const int32_t* ipStdFontFindComposite(const char* fontName, const char* glyphName) {
  if (!fontName || !glyphName) return nullptr;
  // Index 0 counts as an unknown glyph and ends the search early.
  const int32_t glyph = ipGlyphListIndex(glyphName);
  if (glyph == 0) return nullptr;
  for (const StdCompositeFont& f : kStdComposites) {
    if (strcmp(f.name, fontName) != 0) continue;
    // Binary search over the half-open range lo to hi; it relies on the entries being sorted by
    // composite glyph, and an empty table falls straight through to null.
    int32_t lo = 0, hi = f.count;
    while (lo < hi) {
      const int32_t mid = (lo + hi) / 2;
      if (f.entries[mid][0] == glyph) return f.entries[mid];
      if (f.entries[mid][0] < glyph) lo = mid + 1;
      else hi = mid;
    }
    return nullptr;
  }
  return nullptr;
}

const char* ipFontBuiltinFontName(int32_t flags) {
  // Bits 1, 2 and 64 are fixed pitch, serif and italic: 67 gives "Courier-Oblique", 66
  // "Times-Italic", and 1 alone "Helvetica", as Courier needs the serif bit too.
  const bool fixed = flags & 1, serif = flags & 2, italic = flags & 64;
  if (fixed && serif) return italic ? "Courier-Oblique" : "Courier";
  if (serif) return italic ? "Times-Italic" : "Times-Roman";
  return italic ? "Helvetica-Oblique" : "Helvetica";
}
