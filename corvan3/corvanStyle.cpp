// Output styles of the content exporter (see corvanStyle.h).
#include "corvan3/corvanStyle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corvan3/corvanExtract.h"
#include "corvan3/corvanPage.h"
#include "corvan3/corvanStyleEPUB.h"
#include "global/gstr.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoOutputMap.h"
#include "runway2/kvoStyle.h"
#include "runway2/markup.h"
#include "runway2/runway.h"
#include "runway2/styleMacros.h"

namespace {

// ---- output-map tables

const CorvanMapRow kPlainRows[] = {
    {0xE002, ""}, {0xFB00, "ff"}, {0xFB01, "fi"}, {0xFB02, "fl"}, {0xFB03, "ffi"}, {0xFB04, "ffl"},
    {0xFB05, "ft"}, {0xFB06, "st"}, {0x0131, "i"}, {0x0132, "IJ"}, {0x0133, "ij"}, {0x013D, "L\x92"},
    {0x013E, "l\x92"}, {0x013F, "L\xB7"}, {0x0140, "l\xB7"}, {0x0141, "L"}, {0x0142, "l"}, {0x0149, "\x92n"},
    {0x0152, "\x8C"}, {0x0153, "\x9C"}, {0x0160, "\x8A"}, {0x0161, "\x9A"}, {0x0178, "\xFF"}, {0x017D, "Z"},
    {0x017E, "\x9E"}, {0x0192, "\x83"}, {0x01A0, "O'"}, {0x01A1, "o'"}, {0x01AF, "U'"}, {0x01B0, "u'"},
    {0x01C4, "DZ"}, {0x01C5, "D\x9E"}, {0x01C6, "d\x9E"}, {0x01C7, "LJ"}, {0x01C8, "Lj"}, {0x01C9, "lj"},
    {0x01CA, "NJ"}, {0x01CA, "NJ"}, {0x01CB, "Nj"}, {0x01CC, "nj"}, {0x01F1, "DZ"}, {0x01F2, "Dz"},
    {0x01F3, "dz"}, {0x2013, "\x96"}, {0x2014, "\x97"}, {0x2019, "\x92"}, {0x201A, ","}, {0x201C, "\x93"},
    {0x201D, "\x94"}, {0x201E, "\x84"}, {0x2018, "'"}, {0x2020, "\x86"}, {0x2021, "/"}, {0x2022, "\x95"},
    {0x2024, "."}, {0x2025, ".."}, {0x2026, "\x85"}, {0x2027, "\xB7"}, {0x2030, "\x89"}, {0x2032, "\x92"},
    {0x2033, "\x94"}, {0x2034, "\x92\x92\x92"}, {0x2035, "\x91"}, {0x2036, "\x93"}, {0x2037, "\x91\x91\x91"},
    {0x2038, "^"}, {0x2039, "\x8B"}, {0x203A, "\x9B"}, {0x203C, "!!"}, {0x203D, "?!"}, {0x203E, "-"},
    {0x2044, "/"}, {0x2070, "0"}, {0x2071, "1"}, {0x2072, "2"}, {0x2073, "3"}, {0x2074, "4"}, {0x2075, "5"},
    {0x2076, "6"}, {0x2077, "7"}, {0x2078, "8"}, {0x2079, "9"}, {0x2080, "0"}, {0x2081, "1"}, {0x2082, "2"},
    {0x2083, "3"}, {0x2084, "4"}, {0x2085, "5"}, {0x2086, "6"}, {0x2087, "7"}, {0x2088, "8"}, {0x2089, "9"},
    {0x20AC, "\x80"}, {0x2100, "a/c"}, {0x2101, "a/s"}, {0x2102, "C"}, {0x2103, "\xB0" "C"}, {0x2105, "c/o"},
    {0x2106, "c/u"}, {0x2109, "\xB0" "F"}, {0x2114, "lb"}, {0x2115, "'N'"}, {0x2116, "No"}, {0x2117, "(p)"},
    {0x2120, "SM"}, {0x2121, "TEL"}, {0x2122, "\x92"}, {0x2153, "1/3"}, {0x2154, "2/3"}, {0x2155, "1/5"},
    {0x2156, "2/5"}, {0x2157, "3/5"}, {0x2158, "4/5"}, {0x2159, "1/6"}, {0x215A, "5/6"}, {0x215B, "1/8"},
    {0x215C, "3/8"}, {0x215D, "5/8"}, {0x215E, "7/8"}, {0x215F, "1/"}, {0x2160, "I"}, {0x2161, "II"},
    {0x2162, "III"}, {0x2163, "IV"}, {0x2164, "V"}, {0x2165, "VI"}, {0x2166, "VII"}, {0x2167, "VIII"},
    {0x2168, "IX"}, {0x2169, "X"}, {0x216A, "XI"}, {0x216B, "XII"}, {0x2171, "ii"}, {0x2172, "iii"},
    {0x2173, "iv"}, {0x2174, "v"}, {0x2175, "vi"}, {0x2176, "vii"}, {0x2177, "viii"}, {0x2178, "ix"},
    {0x2179, "x"}, {0x217A, "xi"}, {0x217B, "xii"}, {0x2212, "-"}, {0x02BB, "'"}, {0x02BC, "'"},
    {0x02BD, "`"}, {0x02C4, "^"},
};

// Latin-1 entity names from U+00A0.
const char* const kEntityNames[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};
// Latin-1 codes of the HTML map that take their entity.
bool htmlEntityRow(int c) {
  // The codes left out fall through to a numeric reference in corvanOutputMapAddTable: U+00A0,
  // U+00A6, U+00A7, U+00AD, U+00B7, U+00C2 and U+00ED keep it, while the others (such as U+00B2,
  // U+00BC and U+00D0) get their own text from kHtmlRows afterwards. A code added here also needs
  // its name at index code - 0xA0 of kEntityNames.
  return (c >= 0xA1 && c <= 0xA5) || (c >= 0xA8 && c <= 0xAC) || (c >= 0xAE && c <= 0xB1) || (c >= 0xB4 && c <= 0xB6) ||
         c == 0xB8 || c == 0xBA || c == 0xBB || (c >= 0xBF && c <= 0xC1) || (c >= 0xC3 && c <= 0xCF) ||
         (c >= 0xD1 && c <= 0xDD) || (c >= 0xDF && c <= 0xEC) || c == 0xEE || c == 0xEF || (c >= 0xF1 && c <= 0xFD) ||
         c == 0xFF;
}

// Set after the loop over 0x80..0xFF, so a row here replaces the entity or numeric reference the
// loop gave that code: U+00B2 first becomes a numeric reference and ends as a small superscript 2.
// The texts stay within ASCII because this map serves pages that declare no encoding.
const CorvanMapRow kHtmlRows[] = {
    {0x0022, "&quot;"}, {0x0026, "&amp;"}, {0x003C, "&lt;"}, {0x003E, "&gt;"}, {0x2014, "&mdash;"},
    {0x2020, "&dagger;"}, {0x2021, "&Dagger;"}, {0x20AC, "&euro;"}, {0xE002, ""},
    {0x00B2, "<small><sup>2</sup></small>"}, {0x00B3, "<small><sup>3</sup></small>"},
    {0x00B9, "<small><sup>1</sup></small>"}, {0x00BC, "<small><sup>1</sup></small>/<small>4</small>"},
    {0x00BD, "<small><sup>1</sup></small>/<small>2</small>"}, {0x00BE, "<small><sup>3</sup></small>/<small>4</small>"},
    {0x00D0, "&lt;Eth&gt;"}, {0x00DE, "&Thorn;"}, {0x00F0, "&lt;eth&gt;"}, {0x00FE, "&Thorn;"}, {0xFB00, "ff"},
    {0xFB01, "fi"}, {0xFB02, "fl"}, {0xFB05, "ft"}, {0x0131, "i"}, {0x0132, "IJ"}, {0x0133, "ij"}, {0x013D, "L'"},
    {0x013E, "l'"}, {0x013F, "L."}, {0x0140, "l."}, {0x0141, "L"}, {0x0142, "l"}, {0x0149, "'n"}, {0x0152, "OE"},
    {0x0153, "oe"}, {0x0160, "S"}, {0x0161, "s"}, {0x0178, "y"}, {0x017D, "Z"}, {0x017E, "z"}, {0x0192, "<i>fl</i>"},
    {0x01A0, "O'"}, {0x01A1, "o'"}, {0x01AF, "U'"}, {0x01B0, "u'"}, {0x01C4, "DZ"}, {0x01C5, "Dz"}, {0x01C6, "dz"},
    {0x01C7, "LJ"}, {0x01C8, "Lj"}, {0x01C9, "lj"}, {0x01CA, "NJ"}, {0x01CB, "Nj"}, {0x01CC, "nj"}, {0x01F1, "DZ"},
    {0x01F2, "Dz"}, {0x01F3, "dz"}, {0x02BB, "'"}, {0x02BC, "'"}, {0x02BD, "`"}, {0x2013, "-"}, {0x2018, "'"},
    {0x2019, "'"}, {0x201A, ","}, {0x201C, "&quot;"}, {0x201D, "&quot;"}, {0x201E, "&quot;"}, {0x2022, "*"},
    {0x2024, "."}, {0x2025, ".."}, {0x2026, "..."}, {0x2027, "."}, {0x2030, "%thou"}, {0x2032, "'"},
    {0x2033, "&quot;"}, {0x2034, "'''"}, {0x2035, "'"}, {0x2036, "&quot;"}, {0x2037, "'''"}, {0x2038, "'^'"},
    {0x2039, "&lt;"}, {0x203A, "&gt;"}, {0x203C, "!!"}, {0x203D, "?!"}, {0x203E, "-"}, {0x2044, "/"},
    {0x2100, "a/c"}, {0x2101, "a/s"}, {0x2102, "'C'"}, {0x2103, "<sup><small>o</small></sup>C"}, {0x2105, "c/o"},
    {0x2106, "c/u"}, {0x2109, "<sup><small>o</small></sup>F"}, {0x2114, "lb"}, {0x2115, "N"}, {0x2116, "No"},
    {0x2117, "(p)"}, {0x2120, "<sup><small>SM</small></sup>"}, {0x2121, "TEL"},
    {0x2122, "<sup><small>TM</small></sup>"}, {0x2212, "-"},
};

// For pages that declare an encoding. The characters with a meaning in HTML must still be escaped,
// but accented letters and dashes have no row here and are left to the text encoding that
// corvanSetEncoding selects.
const CorvanMapRow kEncodedHtmlRows[] = {
    {0xE002, ""},   {0x0022, "&quot;"}, {0x0026, "&amp;"},     {0x003C, "&lt;"},     {0x003E, "&gt;"},     {0xFB01, "fi"},
    {0xFB02, "fl"}, {0x02BB, "&#x2018;"}, {0x02BC, "&#x2019;"}, {0x02BD, "&#x201B;"}, {0x02C4, "^"},
};

// Backslash and the braces are RTF syntax, so they must be escaped or document text would open
// groups and control words. The range 161 to 255 is not listed, as corvanOutputMapAddTable
// generates those rows in a loop.
const CorvanMapRow kRtfRows[] = {
    {0x005C, "\\\\"}, {0x007B, "\\{"}, {0x007D, "\\}"}, {0x02C4, "^"}, {0xFB00, "ff"}, {0xFB01, "fi"}, {0xFB02, "fl"},
    {0xFB05, "ft"},   {0x0132, "IJ"}, {0x0133, "ij"}, {0x0152, "OE"}, {0x0153, "oe"}, {0x0192, "fl"},
};

// Stops at the first row that cannot be set and returns its error code. The rows set before it
// stay in the map, so a caller that gets an error should discard the map, as
// corvanOutputMapFromTable does.
int setRows(OutputMap* map, const CorvanMapRow* rows, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (int rc = kvoOutputMapSetCharC(map, rows[i].code, rows[i].text)) return rc;
  return 0;
}

// The rows of the plain text map from U+2070 to U+217B that the HTML map shares.
int setSharedHtmlRows(OutputMap* map) {
  // The two ranges are picked because their texts are pure ASCII and the HTML table has no rows
  // for them. U+2153 is taken over as 1/3, while U+2122 lies outside both ranges: its plain text
  // is a code-page byte and kHtmlRows has a superscript TM for it.
  for (const CorvanMapRow& r : kPlainRows) {
    bool digits = r.code >= 0x2070 && r.code <= 0x2089;
    bool numbers = r.code >= 0x2153 && r.code <= 0x217B;
    if (digits || numbers)
      if (int rc = kvoOutputMapSetCharC(map, r.code, r.text)) return rc;
  }
  return 0;
}

// ---- style setters over byte texts (UTF-8)

struct Builder {
  // Borrowed: the runway is passed on with section markup, and the page and article texts are
  // stored in slots of these settings, not in the style.
  ExportSettings* s;
  // Belongs to the builder until finish, which either hands it to the caller or frees it together
  // with its output map.
  KVOStyle* style;
  // The first error sticks. Every setter returns at once while it is non-zero, so the style
  // functions can make long runs of calls without checks and learn the outcome from finish.
  int rc = 0;

  // Null texts count as empty. The converted copies are freed right after the call, whatever it
  // returned, so the style does not take them over. Setting the same kind again is how a derived
  // style replaces the markup of its base.
  void sec(int32_t kind, const char* start, const char* end) {
    if (rc) return;
    istr a = utf8toistrAlloc(start ? start : "");
    istr b = utf8toistrAlloc(end ? end : "");
    rc = a && b ? kvoStyleSetSectionMarkup(s->runway, style, kind, a, b) : KVO_ERR_MEMORY;
    free(a);
    free(b);
  }
  // Looks the markup up by its name, so the name must match one of markupCharName exactly;
  // otherwise index stays -1 and is what kvoStyleSetMarkup gets. Unlike sec, null texts are not
  // replaced by empty ones here, so callers pass an empty string for no markup.
  void chr(const char* name, const char* start, const char* end, int32_t level) {
    if (rc) return;
    int32_t index = -1;
    for (int32_t i = 0; i < MARKUP_CHAR_COUNT; i++)
      if (strcmp(markupCharName(i), name) == 0) index = i;
    istr a = utf8toistrAlloc(start), b = utf8toistrAlloc(end);
    // If either conversion failed, the result is a memory error and the style is left as it was.
    // Freeing both afterwards is fine in that case too, since free accepts null.
    rc = a && b ? kvoStyleSetMarkup(style, index, a, b, level) : KVO_ERR_MEMORY;
    free(a);
    free(b);
  }
  // Sets how many font size bands there are and which one is body text. The style functions call
  // it before band, whose n runs from 1 to this count.
  void bands(int32_t count, int32_t normal) {
    if (!rc) rc = kvoStyleSetBands(style, count, normal);
  }
  void band(int32_t n, const char* start, const char* end, int32_t level) {
    if (rc) return;
    istr a = utf8toistrAlloc(start), b = utf8toistrAlloc(end);
    rc = a && b ? kvoStyleSetBand(style, n, a, b, level) : KVO_ERR_MEMORY;
    free(a);
    free(b);
  }
  void link(int32_t kind, const char* start, const char* end, int32_t level) {
    if (rc) return;
    istr a = utf8toistrAlloc(start), b = utf8toistrAlloc(end);
    rc = a && b ? kvoStyleSetLinkMarkup(style, kind, a, b, level) : KVO_ERR_MEMORY;
    free(a);
    free(b);
  }
  // The text goes to the style as bytes, without the conversion the other setters make.
  void forced(const char* text) {
    if (!rc) rc = kvoStyleSetForcedBreak(style, text);
  }
  // Defines the text that an [INFOTABLE key] macro in the document start or stylesheet refers to.
  // The key must be spelled as in that macro, for example ParaDef, GenSetDef or ColorDef.
  void def(const char* key, const char* text) {
    if (rc) return;
    istr a = utf8toistrAlloc(text);
    rc = a ? cssStyleSetDef(style, key, a) : KVO_ERR_MEMORY;
    free(a);
  }
  // Path of the stylesheet file. Styles that need no separate file pass NONE here and an empty
  // format to cssFormat.
  void cssPath(const char* path) {
    if (!rc) rc = cssStyleSetPath(style, path);
  }
  void cssFormat(const char* text) {
    if (rc) return;
    istr a = utf8toistrAlloc(text);
    rc = a ? cssStyleSetFormat(style, a) : KVO_ERR_MEMORY;
    free(a);
  }
  // The texts around pages and articles (null: none; "": an empty text).
  void text(istr* slot, const char* value) {
    // After an earlier error the slot keeps its old text, so it never points at freed memory.
    if (rc) return;
    // The slot owns its text, so the old one is released before the new one is stored. A value
    // taken from the slot itself must therefore be copied first, as corvanCreateStyle does when it
    // extends the article texts.
    free(*slot);
    *slot = value ? utf8toistrAlloc(value) : nullptr;
    // A null slot is an error only when a text was asked for; with a null value it is the wanted
    // result.
    if (value && !*slot) rc = KVO_ERR_MEMORY;
  }
  // Ends every build: returns the style, or null after freeing it. Texts already stored in the
  // settings are not rolled back on failure.
  KVOStyle* finish() {
    if (!rc) return style;
    // An error recorded by the failing call says more than this general one, so it is kept if
    // there is one.
    if (!kvoErrorCode()) KVO_SET_ERROR(rc, "Output style");
    // The map has to be fetched before the style is freed, because the style holds the pointer,
    // and it is freed separately.
    OutputMap* map = kvoStyleGetOutputMap(style);
    kvoStyleFree(style);
    kvoOutputMapFree(map);
    return nullptr;
  }
};

// The pattern is a printf format that may hold up to two %s, both filled with the same text, and
// any literal percent sign in it must be doubled. The result is cut at 4095 bytes.
std::string format1(const char* pattern, const char* a) {
  char buffer[4096];
  snprintf(buffer, sizeof buffer, pattern, a, a);
  return buffer;
}

// A failed conversion gives an empty string rather than an error. The text slots of the settings
// can be null, and a null pointer cannot become a u16string, so callers test them first.
std::string utf8Of(const std::u16string& text) {
  char* u = istrtoUTF8Alloc(text.c_str());
  std::string out = u ? u : "";
  free(u);
  return out;
}

bool threadMode(const ExportSettings* s) { return s->threadCount != 0; }

// The generator lines (second: the title texts' variant).
const char* generatorLines(bool second) {
  return second ? "<META NAME=\"description\" CONTENT=\"[SUBJECT]\">\n<META NAME=\"keywords\" CONTENT=\"[KEYWORDS]\">\n"
                  "<META NAME=\"author\" CONTENT=\"[AUTHOR]\">\n<META NAME=\"generator\" CONTENT=\"Kestu Technology: "
                  "CorvanTavi\">\n"
                : "<META NAME=\"description\" CONTENT=\"[SUBJECT]\">\n<META NAME=\"keywords\" CONTENT=\"[KEYWORDS]\">\n"
                  "<META NAME=\"author\" CONTENT=\"[AUTHOR]\">\n<META NAME=\"generator\" CONTENT=\"Kestu Technology: "
                  "Corvan\">\n";
}

// Title texts added to the DOCUMENT start and end being built.
void addTitleTexts(Builder& b, std::string& start, std::string& end) {
  ExportSettings* s = b.s;
  // One file per article: the article is the document, so its number and title go into the page
  // title and nothing is written around the article in the body.
  if (threadMode(s) && s->filePerPage) {
    b.text(&s->threadStart, nullptr);
    b.text(&s->threadEnd, nullptr);
    start += "\n<TITLE>[THREAD_ID]: [THREAD]</TITLE>\n";
    start += generatorLines(true);
    return;
  }
  // All articles in one file: each one starts with a named anchor and a heading. Article 3 gets
  // the anchor article_3, and the page title below is that of the document.
  if (threadMode(s)) {
    b.text(&s->threadEnd, nullptr);
    b.text(&s->threadStart, "<a name=\"article_[THREAD_ID]\">\n<h3>Article [THREAD_ID]: [THREAD]</h3></a>\n");
  }
  start += "\n<TITLE>[TITLE]</TITLE>\n";
  end += "</BODY>";
  start += generatorLines(true);
}

std::string imageTag(const ExportSettings* s) { return s->imageBorders ? "<IMG BORDER=\"1\" " : "<IMG "; }

// The map of the HTML styles. Without a chosen encoding it is the table that writes ASCII alone;
// with one, just the HTML syntax characters and a few others are replaced. The caller owns the
// result, and null means nothing is left to free.
OutputMap* htmlMap(ExportSettings* s) {
  OutputMap* map = corvanOutputMapFromTable(s->characterEncoding != -1 ? CORVAN_MAP_ENCODED_HTML : CORVAN_MAP_HTML, s);
  // corvanOutputMapAddTable ends by turning the control codes into spaces, line feed included, so
  // the line feed has to be put back after it.
  if (map && kvoOutputMapSetCharC(map, 10, "\n")) {
    kvoOutputMapFree(map);
    return nullptr;
  }
  return map;
}

KVOStyle* newStyle(ExportSettings* s) { return kvoStyleCreate(s->runway); }

// Frees the section texts of a base style, keeping the rest.
void clearSections(KVOStyle* style) {
  // Character markup, bands, links and the output map of the base survive this. A derived style
  // must set again each section it still wants, pictures and captions included.
  for (int32_t k = 0; k < KVO_SECTION_COUNT; k++) (void)kvoStyleSetSectionMarkup(nullptr, style, k, nullptr, nullptr);
}

// This buffer and the next hold the last result of corvanCharsetMeta and corvanBodyTag. The next
// call overwrites it, so callers append the text to their own string at once.
char g_charset[256];
char g_body[1024];
// Heap copy returned by corvanNewlines, kept here so that the next call can free it.
char* g_newlines = nullptr;

}  // namespace

// ---- maps

int corvanOutputMapAddTable(OutputMap* map, int32_t table, const ExportSettings* s) {
  // Order matters: first the rows of the table, then the control codes common to all tables, then
  // the spreadsheet exceptions to those. The first failure ends the work and leaves the map partly
  // filled.
  int rc = 0;
  switch (table) {
    case CORVAN_MAP_PLAIN:
      rc = setRows(map, kPlainRows, sizeof kPlainRows / sizeof kPlainRows[0]);
      break;
    case CORVAN_MAP_ENCODED_TEXT:
      // Takes the leading eight rows, U+E002 and the ligatures U+FB00 to U+FB06. Inserting or
      // moving rows at the head of kPlainRows therefore changes this map as well.
      rc = setRows(map, kPlainRows, 8);
      break;
    case CORVAN_MAP_RTF:
      rc = setRows(map, kRtfRows, sizeof kRtfRows / sizeof kRtfRows[0]);
      for (int n = 161; !rc && n <= 255; n++) {
        char text[32];
        snprintf(text, sizeof text, "\\uc1\\u%d\\'%02x", n, n);
        rc = kvoOutputMapSetCharC(map, static_cast<ichar>(n), text);
      }
      break;
    case CORVAN_MAP_HTML:
      // The page declares no encoding, so no byte past ASCII may be written raw: the codes up
      // to U+00FF without an entity (U+00A0, U+00ED, ...) become numeric references.
      for (int c = 0x80; !rc && c <= 0xFF; c++) {
        char text[16];
        // The name table starts at U+00A0, hence the offset: 0xE9 - 0xA0 = 73 gives eacute. Codes
        // from 0x80 to 0xA0 and those htmlEntityRow rejects get four hex digits, so 0xED becomes
        // the reference x00ed.
        if (c >= 0xA1 && htmlEntityRow(c))
          snprintf(text, sizeof text, "&%s;", kEntityNames[c - 0xA0]);
        else
          snprintf(text, sizeof text, "&#x%04x;", static_cast<unsigned>(c));
        rc = kvoOutputMapSetCharC(map, static_cast<ichar>(c), text);
      }
      // Has to follow the loop, since it replaces some of the texts the loop has just set.
      if (!rc) rc = setRows(map, kHtmlRows, sizeof kHtmlRows / sizeof kHtmlRows[0]);
      if (!rc) rc = setSharedHtmlRows(map);
      break;
    case CORVAN_MAP_ENCODED_HTML:
      rc = setRows(map, kEncodedHtmlRows, sizeof kEncodedHtmlRows / sizeof kEncodedHtmlRows[0]);
      break;
    case CORVAN_MAP_SPREADSHEET:
      // Null settings count as no chosen encoding. With an encoding, characters reach the file
      // through the converter, so the code-page bytes of the plain rows must stay out.
      if (s && s->characterEncoding != -1)
        rc = kvoOutputMapSetCharC(map, 0xE002, "");
      else
        rc = setRows(map, kPlainRows, sizeof kPlainRows / sizeof kPlainRows[0]);
      break;
    default:
      // Returns before the control codes are set, so an unknown table leaves the map unchanged.
      KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "Unknown output map table %d", table);
      return KVO_ERR_INVALID_ARG;
  }
  // Codes 1 to 31 become a space, so tabs and line feeds inside document text cannot disturb the
  // output. The pass for 0 is used to map U+E002 to nothing instead of setting code 0.
  for (int c = 0; !rc && c < 32; c++) rc = kvoOutputMapSetCharC(map, static_cast<ichar>(c ? c : 0xE002), c ? " " : "");
  if (!rc && table == CORVAN_MAP_SPREADSHEET) {
    // In SYLK a semicolon separates fields and a quote ends a text value, so both are doubled: a;b
    // is written as a;;b. A line feed would end the record in the middle of a cell, so it is
    // dropped, replacing the space set just above.
    rc = kvoOutputMapSetCharC(map, ';', ";;");
    if (!rc) rc = kvoOutputMapSetCharC(map, '"', "\"\"");
    if (!rc) rc = kvoOutputMapSetCharC(map, 10, "");
  }
  return rc;
}

// Returns a new map that the caller owns, or null. A map whose filling failed is freed here, so no
// half-filled map gets out.
OutputMap* corvanOutputMapFromTable(int32_t table, const ExportSettings* settings) {
  OutputMap* map = kvoOutputMapCreate();
  if (!map) return nullptr;
  if (corvanOutputMapAddTable(map, table, settings)) {
    kvoOutputMapFree(map);
    return nullptr;
  }
  return map;
}

// ---- shared pieces

char* corvanNewString(int32_t length) {
  // The length excludes the terminator, for which one byte is added. It is cast to an unsigned
  // size, so it must not be negative.
  return static_cast<char*>(kvoCalloc(static_cast<size_t>(length) + 1, "New char string"));
}

// The result stays owned by this module and lasts until the next call. The old copy is freed
// before the new one is made, so the argument must not be the pointer an earlier call returned.
const char* corvanNewlines(const char* text) {
  free(g_newlines);
  g_newlines = strdup(text ? text : "");
  return g_newlines ? g_newlines : "";
}

// Makes a plain copy and changes no characters. Null gives an empty string, and the caller frees
// the result, which is null when memory runs out.
char* mapCRNew(const char* text) {
  size_t n = strlen(text ? text : "");
  char* copy = static_cast<char*>(kvoMalloc(n + 1, "mapCRNew allocation"));
  if (copy) memcpy(copy, text ? text : "", n + 1);
  return copy;
}

// Builds the include macro for a page header or footer file, with the line break in front for a
// header and behind for a footer. The caller frees the result.
char* corvanIncludeText(const char* file, int before) {
  std::string name = ipGStrTranslate(file ? file : "");
  // The 14 extra bytes are the 13 fixed characters (line feed, the ten up to the opening quote,
  // closing quote and bracket) and the terminator. Any change to the pattern must change both
  // sizes.
  char* out = static_cast<char*>(kvoMalloc(name.size() + 14, "temp str"));
  if (!out) return nullptr;
  snprintf(out, name.size() + 14, before ? "\n[INCLUDE '%s']" : "[INCLUDE '%s']\n", name.c_str());
  return out;
}

// Gives an empty text when no encoding is chosen or the row is outside the list, so callers can
// append the result without a test.
const char* corvanCharsetMeta(const ExportSettings* s) {
  g_charset[0] = 0;
  int32_t row = s->characterEncoding;
  if (row >= 0 && row < static_cast<int32_t>(s->encodings.size()))
    snprintf(g_charset, sizeof g_charset, "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=%s\">\n",
             s->encodings[static_cast<size_t>(row)].charset.c_str());
  return g_charset;
}

// Each attribute is written just when its setting is non-empty. With neither colour nor image the
// result is a bare body tag, so there is always a tag for the end markup to close.
const char* corvanBodyTag(const ExportSettings* s) {
  const std::string& c = s->backgroundColour;
  const std::string& i = s->backgroundImage;
  if (!c.empty() && !i.empty())
    snprintf(g_body, sizeof g_body, "<BODY bgcolor=\"%s\" background=\"%s\">\n", c.c_str(), i.c_str());
  else if (!c.empty())
    snprintf(g_body, sizeof g_body, "<BODY bgcolor=\"%s\">\n", c.c_str());
  else if (!i.empty())
    snprintf(g_body, sizeof g_body, "<BODY background=\"%s\">\n", i.c_str());
  else
    snprintf(g_body, sizeof g_body, "<BODY>\n");
  return g_body;
}

// ---- HTML builders

namespace {
// Five font bands, normal band 4: headings for the three largest, small text for the smallest.
// A heading is a block, and a block closes the open paragraph: the heading's end opens the
// paragraph again, so the paragraph's own end tag still has one to close.
void headingBands(Builder& b, const char* smallStart, const char* smallEnd) {
  // Band 4 is body text and gets no markup. The markup for band 5 is passed in because the callers
  // differ in the case of their tags.
  b.bands(5, 4);
  b.band(1, "<H1>", "</H1><P>", 0);
  b.band(2, "<H2>", "</H2><P>", 0);
  b.band(3, "<H3>", "</H3><P>", 0);
  b.band(4, "", "", 0);
  b.band(5, smallStart, smallEnd, 0);
}
}  // namespace

// Base of the HTML family: corvanStyleHtml32 and corvanStyleHtmlLayout start from it, and
// corvanStyleHtml4 and corvanStyleHtml4Css start from the former, so links and character markup
// changed here reach those too. A non-zero R keeps the layout by writing pages as preformatted
// text.
KVOStyle* corvanStyleSimpleHtml(ExportSettings* s, int R) {
  KVOStyle* style = newStyle(s);
  if (!style) return nullptr;
  OutputMap* map = htmlMap(s);
  if (!map) {
    kvoStyleFree(style);
    return nullptr;
  }
  // From here on the style carries the map, and finish frees both on failure; before this point
  // each had to be released by hand.
  kvoStyleSetOutputMap(style, map);
  Builder b{s, style};
  // Must come before the first call of b.text, as it clears the slots which those calls fill.
  corvanFreeSectionTexts(s);
  b.forced(R ? " <BR>" : " \n");
  std::string start = "<HTML><HEAD>\n", end;
  start += corvanCharsetMeta(s);
  std::string titleEnd;
  // The closing texts are collected apart from end, because they have to sit between the closing
  // PRE tag and the closing HTML tag.
  addTitleTexts(b, start, titleEnd);
  start += "</HEAD>\n";
  if (!s->backgroundColour.empty())
    start += format1("<BODY bgcolor=\"%s\">\n", s->backgroundColour.c_str());
  else
    start += "<BODY>\n";
  end = std::string(R ? "</PRE>\n" : "") + titleEnd + "</HTML>\n";
  b.sec(KVO_SECTION_DOCUMENT, start.c_str(), end.c_str());
  b.sec(KVO_SECTION_PARA, s->right2Left ? "<P align=right dir=rtl>" : "<P>", "</P>\n\n");
  // The page texts go into the settings rather than the style. corvanSetPageMarkup later joins
  // them with the header and footer includes and makes them the page section.
  b.text(&s->pageStart, R ? "<PRE>" : "");
  std::string pageEnd = R ? "</PRE>" : "";
  // The user's page break text is handled here for this format, which is why corvanCreateStyle
  // leaves out format 1 when it applies that text. An empty text with page breaks on gives a rule.
  if (s->pageBreaks) pageEnd += s->pageBreakText.empty() ? "<HR>\n" : utf8Of(s->pageBreakText) + "\n";
  b.text(&s->pageEnd, pageEnd.c_str());
  b.sec(KVO_SECTION_HEADLINE, "", "<BR>\n");
  // The switch that is turned off in a start text is turned on again in the matching end text. The
  // two halves must stay paired, or the switch would remain off after the table or cell.
  if (R) {
    b.sec(KVO_SECTION_TABLE, "[SECTION off]", "[SECTION on]");
  } else {
    b.sec(KVO_SECTION_TABLE, "<P>", "</P>\n\n");
    b.sec(KVO_SECTION_ROW, "", "<BR>\n");
    b.sec(KVO_SECTION_CELL, "[SECTION off]", "[SECTION on]\t");
  }
  if (!b.rc) kvoStyleSetSpans(style, 1, 1);
  if (s->outputImages) {
    std::string pic = format1("<a href=\"%s\">", corvanImageHref(s));
    // The caption is added to the link text only when captions are wanted and the format does not
    // keep the layout.
    pic += !corvanIncludeCaptions(s) || corvanIsLayoutFormat(s->outputFormat, R) ? "Image [PIC_NUM]</a><br>\n"
                                                                                  : "Image [PIC_NUM]:[CAPTION]</a><br>\n";
    b.sec(KVO_SECTION_PIC, pic.c_str(), "");
  } else if (corvanIncludeCaptions(s)) {
    b.sec(KVO_SECTION_CAPTION, "", "<BR>");
    b.sec(KVO_SECTION_PIC, "Image:[CAPTION]<br>\n", "");
  }
  b.chr("SUPER SCRIPT MARKUP", "<sup>", "</sup>", 5);
  b.chr("SUB SCRIPT MARKUP", "<sub>", "</sub>", 4);
  b.chr("BOLD MARKUP", "<B>", "</B>", 3);
  b.chr("ITALIC MARKUP", "<I>", "</I>", 2);
  b.chr("MONO SPACED MARKUP", "<CODE>", "</CODE>", 1);
  b.chr("SERIF MARKUP", "", "", 2);
  b.chr("SANS SERIF MARKUP", "", "", 2);
  b.chr("COLOUR", "", "", 2);
  // Preformatted pages get a single band without markup, so large type does not turn into headings
  // that would break up the preformatted block.
  if (R) {
    b.bands(1, 1);
    b.band(1, "", "", 0);
  } else {
    headingBands(b, "<small>", "</small>");
  }
  kvoStyleSetOneSizePerWord(style, 1);
  b.link(KVO_LINK_BOOKMARK_ENTRY, "<LI>", "</LI>\n", 3);
  b.link(KVO_LINK_BOOKMARK_TREE, "<UL>", "</UL>\n", 3);
  b.link(KVO_LINK_FILE, "<a href=\"file:[URL]\">", "</a>", 3);
  b.link(KVO_LINK_WEB, "<a href=\"[URL]\">", "</a>", 3);
  b.link(KVO_LINK_DEST, "<a name=\"[HYPERDEST]\">", "</a>", 3);
  // Where a link points depends on where its target lands. In one file, or in an article run, it
  // is a bare anchor. With a file per page the page's file name comes first: with a link base of
  // p- and page reference 12 the link goes to p-12.html and the anchor there.
  if (!s->filePerPage || threadMode(s))
    b.link(KVO_LINK_SOURCE, "<a href=\"#[TARGET]\" [IFHYPERDEST 'name=\"[HYPERDEST]\"']>", "</a>", 9);
  else
    b.link(KVO_LINK_SOURCE,
           ("<a href=\"" + corvanPageLinkBase(s) + "[PAGEREF].html#[TARGET]\" [IFHYPERDEST 'name=\"[HYPERDEST]\"']>").c_str(),
           "</a>", 9);
  b.sec(KVO_SECTION_CAPTION, "[MARKUP off][SECTION off]", "[SECTION on][MARKUP on]<br>");
  return b.finish();
}

// Starts from the simple style without layout, drops its section texts and writes its own. The
// links and the one-size-per-word setting are inherited.
KVOStyle* corvanStyleHtml32(ExportSettings* s) {
  KVOStyle* style = corvanStyleSimpleHtml(s, 0);
  if (!style) return nullptr;
  clearSections(style);
  Builder b{s, style};
  std::string start = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\"><HTML><HEAD>", titleEnd;
  addTitleTexts(b, start, titleEnd);
  start += corvanCharsetMeta(s);
  start += "</HEAD>\n";
  start += corvanBodyTag(s);
  std::string end = "\n" + titleEnd + "</HTML>\n";
  b.sec(KVO_SECTION_DOCUMENT, start.c_str(), end.c_str());
  // A rule between pages makes sense just where several pages share a file. corvanCreateStyle may
  // still replace these texts by the user's page break text.
  bool separators = !s->filePerPage && s->pageBreaks;
  b.text(&s->pageStart, separators ? "\n" : "");
  b.text(&s->pageEnd, separators ? "<HR>\n" : "");
  b.sec(KVO_SECTION_HEADLINE, "", "");
  b.sec(KVO_SECTION_PARA, s->right2Left ? "\n<P dir=rtl>" : "\n<P>", "</P>\n");
  b.forced(" <BR>");
  b.sec(KVO_SECTION_TABLE, "\n<CENTER><TABLE BORDER=\"[ISTABBORDER \"1\" \"0\"]\" TITLE=\"[LABEL]\">",
        "</TABLE></CENTER>\n");
  b.sec(KVO_SECTION_ROW, "\t<TR>\n", "\t</TR>\n");
  b.sec(KVO_SECTION_CELL, "<TD COLSPAN=\"[COLSPAN]\" ROWSPAN=\"[ROWSPAN]\" VALIGN=\"TOP\">[ISEMPTYCELL \" \"][SECTION off]\n",
        "\n[SECTION on]</TD>\n\n");
  if (s->outputImages) {
    std::string ref = corvanImageHref(s);
    std::string pic;
    // Without a caption the picture is simply centred. With one it is wrapped in a one-cell table,
    // whose CAPTION element keeps the text below the picture.
    if (!corvanIncludeCaptions(s) || corvanIsLayoutFormat(s->outputFormat, s->retainLayout))
      pic = "\n<CENTER>" + imageTag(s) + "SRC=\"" + ref +
            "\" WIDTH=\"[WIDTH]\" HEIGHT=\"[HEIGHT]\" BORDER=0 ALT=\"[LABEL] " + ref +
            " [PIX_WIDTH]x[PIX_HEIGHT] (pixels)\"></CENTER>\n";
    else
      pic = "\n<CENTER><TABLE border=0>\n<CAPTION ALIGN=bottom>[CAPTION] [LABEL]</CAPTION>\n<TR><TD>\n" + imageTag(s) +
            "SRC=\"" + ref + "\" WIDTH=\"[WIDTH]\" HEIGHT=\"[HEIGHT]\" BORDER=0 ALT=\"[LABEL] " + ref +
            " [PIX_WIDTH]x[PIX_HEIGHT] (pixels)\">\n</TD></TR></TABLE></CENTER>\n";
    b.sec(KVO_SECTION_PIC, pic.c_str(), "");
  }
  // Colour takes level 1, and the five real markups after it each stand one level higher than in
  // the simple style.
  b.chr("COLOUR", "<FONT COLOR=\"#[COLOR]\">", "</FONT>", 1);
  b.chr("SUPER SCRIPT MARKUP", "<sup>", "</sup>", 6);
  b.chr("SUB SCRIPT MARKUP", "<sub>", "</sub>", 5);
  b.chr("BOLD MARKUP", "<B>", "</B>", 4);
  b.chr("ITALIC MARKUP", "<I>", "</I>", 3);
  b.chr("MONO SPACED MARKUP", "<CODE>", "</CODE>", 2);
  b.chr("SERIF MARKUP", "", "", 2);
  b.chr("SANS SERIF MARKUP", "", "", 2);
  // Repeats the bands with upper-case tags for the smallest one; the band count and the normal
  // band stay the same.
  headingBands(b, "<SMALL>", "</SMALL>");
  b.sec(KVO_SECTION_CAPTION, "[MARKUP off][SECTION off]", "[SECTION on][MARKUP on]<br>");
  return b.finish();
}

// The HTML 3.2 style with two changes: a font tag with face and size replaces the heading bands,
// and the paragraph markup differs. Everything else follows corvanStyleHtml32.
KVOStyle* corvanStyleHtml4(ExportSettings* s) {
  KVOStyle* style = corvanStyleHtml32(s);
  if (!style) return nullptr;
  Builder b{s, style};
  // Going from five bands to one puts all text through the same font tag, so large type is shown
  // by its size and no longer becomes a heading.
  b.bands(1, 1);
  b.band(1, "<FONT FACE=\"[FONTNAME],[FONTFAMILY],[HTMLFONTFAMILY]\" SIZE=\"[FONTSIZE html]\">", "</FONT>", 0);
  b.sec(KVO_SECTION_PARA, s->right2Left ? "<p dir=rtl align=right>" : "<p>", "</p>\n\n");
  return b.finish();
}

// Layout variant for formats 2 and 3, built on the preformatted simple style. Its sections are
// cleared, so the PRE tags vanish and positions are reproduced with borderless tables whose cells
// carry width and height.
KVOStyle* corvanStyleHtmlLayout(ExportSettings* s) {
  KVOStyle* style = corvanStyleSimpleHtml(s, 1);
  if (!style) return nullptr;
  clearSections(style);
  Builder b{s, style};
  std::string start = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\"><HTML><HEAD>";
  // The document title is enough here: corvanCreateStyle switches layout off for article runs
  // before it selects this style.
  start += "\n<TITLE>[TITLE]</TITLE>\n";
  start += generatorLines(false);
  start += corvanCharsetMeta(s);
  start += "</HEAD>\n";
  start += corvanBodyTag(s);
  b.sec(KVO_SECTION_DOCUMENT, start.c_str(), "</BODY></HTML>\n");
  b.text(&s->pageStart, "");
  b.text(&s->pageEnd, s->pageBreaks && !s->filePerPage ? "<HR>\n" : "");
  b.forced("&nbsp;<BR>");
  b.sec(KVO_SECTION_PARA, s->right2Left ? "<p dir=rtl align=right>" : "<p>", "</p>\n\n");
  b.sec(KVO_SECTION_TABLE, "<TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0 WIDTH=[WIDTH 2] TITLE=\"[LABEL]\">\n",
        "</TABLE>");
  b.sec(KVO_SECTION_ROW, "\t<TR>\n", "\t</TR>\n");
  b.sec(KVO_SECTION_CELL,
        "\t\t<TD COLSPAN=[COLSPAN] ROWSPAN=[ROWSPAN] WIDTH=[WIDTH 2] HEIGHT=[HEIGHT 2] VALIGN=TOP>\n\t\t\t",
        "\n\t\t</TD>\n");
  if (s->outputImages) {
    std::string ref = corvanImageHref(s);
    std::string pic = "<CENTER>" + imageTag(s) + "SRC=\"" + ref +
                      "\" WIDTH=\"[WIDTH]\" HEIGHT=\"[HEIGHT]\" BORDER=0 ALT=\"[LABEL] " + ref +
                      " [PIX_WIDTH]x[PIX_HEIGHT] (pixels)\"></CENTER>\n";
    b.sec(KVO_SECTION_PIC, pic.c_str(), "");
  }
  b.chr("COLOUR", "<FONT COLOR=\"#[COLOR]\">", "</FONT>", 1);
  b.chr("SUPER SCRIPT MARKUP", "<sup>", "</sup>", 5);
  b.chr("SUB SCRIPT MARKUP", "<sub>", "</sub>", 4);
  b.chr("BOLD MARKUP", "<B>", "</B>", 3);
  b.chr("ITALIC MARKUP", "<I>", "</I>", 2);
  b.chr("MONO SPACED MARKUP", "<CODE>", "</CODE>", 1);
  b.bands(1, 1);
  b.band(1, "<FONT FACE=\"[FONTNAME], [FONTFAMILY], [HTMLFONTFAMILY]\" SIZE=\"[FONTSIZE html]\">", "</FONT>", 0);
  kvoStyleSetMarkupFlag(style, 1);
  b.sec(KVO_SECTION_CAPTION, "[MARKUP off][SECTION off]", "[SECTION on][MARKUP on]<br>");
  return b.finish();
}

namespace {
// A printf format: the %s takes the argument of the FONTSIZE macro and the doubled percent sign
// leaves the CSS unit. The class name textStyle plus index must match the one in the CLASS SPAN
// markup of the styles that use this rule.
const char kGenSetDef[] =
    ".textStyle[IINDEX] {\n[IGISMONOSPC \"\tfont-family: monospace;\n\"\t\"\tfont-family: '[FONTNAME]', [FONTFAMILY], "
    "[HTMLFONTFAMILY];\n\"]\tfont-size: [FONTSIZE %s]%%;\n[IGISBOLD \"\tfont-weight:bold;\n\"][IGISITALIC "
    "\"\tfont-style:italic;\n\"][IGISSUPSCR \"\tvertical-align:super;\n\"][IGISSUBSCR "
    "\"\tvertical-align:sub;\n\"][IGISBASECOL \"*\" \"\tcolor:#[COLOR];\n\"]}\n";
// With % the size reads [FONTSIZE %]%, with % adjust it reads [FONTSIZE % adjust]%. The buffer
// must hold the whole rule, since a cut one would lose its closing brace.
std::string genSetDef(const char* size) {
  char buffer[1024];
  snprintf(buffer, sizeof buffer, kGenSetDef, size);
  return buffer;
}
}  // namespace

// Replaces font tags by numbered style classes. Where the rules go depends on the file mode: with
// a file per page they are written to a shared stylesheet that each page links to, otherwise they
// are embedded in the head of the single file.
KVOStyle* corvanStyleHtml4Css(ExportSettings* s) {
  KVOStyle* style = corvanStyleHtml32(s);
  if (!style) return nullptr;
  clearSections(style);
  Builder b{s, style};
  kvoStyleSetParaSpacing(style, 2);
  const char* rtl = s->right2Left ? "text-align:right;\n" : "";
  std::string start = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 //EN\"><HTML><HEAD>";
  start += threadMode(s) ? "\n<TITLE>[THREAD]</TITLE>" : "\n<TITLE>[TITLE]</TITLE>";
  start += generatorLines(false);
  start += corvanCharsetMeta(s);
  if (s->filePerPage) {
    // This name must equal the path given to cssPath below, or the pages would link to a
    // stylesheet that is not written.
    start += "<LINK REL=STYLESHEET HREF=\"[HTTP_SAFE [CLEAN_FILENAME]].css\">\n";
    // The paragraph rules are numbered per page, so they are embedded in the page itself. Article
    // runs have no such classes and need no rules.
    if (!threadMode(s)) start += "<STYLE>\n[INFOTABLE ParaDef]\n</STYLE>\n";
  } else {
    start += std::string("<STYLE TYPE=\"text/css\">\nBODY {font-size: [FONTBASESIZE 1.5]px;\n\t\tpadding-left: 0pt;}\n"
                         "DIV {font-size: [FONTBASESIZE 1.5]px;\n\t\tpadding: 0px 0px 0px 0px;\n\t\tmargin: 0.1;}\n"
                         "P {font-size: [FONTBASESIZE 1.5]px;\n\t") +
             rtl + "\tmargin: 8px;}\nSPAN {font-size: inherit;}\n[INFOTABLE GenSetDef]\n</STYLE>\n";
    if (threadMode(s))
      b.text(&s->threadStart, "<a name=\"article_[THREAD_ID]\">\n<h3>Article [THREAD_ID]: [THREAD]</h3></a>\n");
  }
  start += "</HEAD>\n";
  start += corvanBodyTag(s);
  b.sec(KVO_SECTION_DOCUMENT, start.c_str(), "</BODY>\n</HTML>\n");
  b.text(&s->pageStart, "");
  b.text(&s->pageEnd, s->filePerPage || !s->pageBreaks ? "<BR>\n" : "<BR><HR><BR>\n");
  b.sec(KVO_SECTION_TABLE, "\n<TABLE ALIGN=\"CENTER\" BORDER=\"[ISTABBORDER \"1\" \"0\"]\" TITLE=\"[LABEL]\">",
        "</TABLE>\n\n");
  b.sec(KVO_SECTION_ROW, "\t<TR>\n", "\t</TR>\n");
  b.sec(KVO_SECTION_CELL, "\t\t<TD COLSPAN=[COLSPAN] ROWSPAN=[ROWSPAN] VALIGN=TOP>[ISEMPTYCELL \"&nbsp;\"]\n",
        "\n\t\t</TD>\n");
  // Each run of text gets a class whose number selects one of the rules generated from GenSetDef.
  b.chr("CLASS SPAN", "<SPAN CLASS=\"textStyle[GENSETINDEX]\">", "</SPAN>", 10);
  // The class rules already give weight, slant and font family, so the tags inherited from HTML
  // 3.2 are blanked to avoid saying it twice.
  for (const char* name : {"BOLD MARKUP", "ITALIC MARKUP", "MONO SPACED MARKUP", "SERIF MARKUP", "SANS SERIF MARKUP"})
    b.chr(name, "", "", 2);
  b.chr("SUPER SCRIPT MARKUP", "<sup>", "</sup>", 2);
  b.chr("SUB SCRIPT MARKUP", "<sub>", "</sub>", 2);
  b.sec(KVO_SECTION_HEADLINE, "", "");
  b.sec(KVO_SECTION_GALLEY, "", "");
  // Here the common rules go to the stylesheet file; they are nearly the same as those embedded
  // above for a single file, so a change to one usually belongs in the other.
  if (s->filePerPage) {
    std::string format = std::string("\nBODY {font-size: [FONTBASESIZE 1.5]px;\n\t\tpadding-left: 0pt;}\n"
                                     "DIV {font-size: [FONTBASESIZE 1.5]px;\n\t\tpadding: 0px 0px 0px 0px;\n\t\t"
                                     "margin: 0.1 0.1 0.1 0.1;}\nP {font-size: [FONTBASESIZE 1.5]px;\n\t") +
                         rtl + "\tmargin: 8px;}\nSPAN {font-size: inherit;}\n[INFOTABLE GenSetDef]\n";
    b.cssFormat(format.c_str());
    b.cssPath("[HTTP_SAFE [CLEAN_FILENAME]].css");
    // The selector must be built like the paragraph class below: paragraph 5 of page 3 has the
    // class pStyle3X5 and finds its indent under that name.
    b.def("ParaDef", ".pStyle[PAGENUM]X[IINDEX] {text-indent: [MARGINSIZE first 1.5]px; }");
  } else {
    // The rules are already in the head of the file, so no stylesheet is requested.
    b.cssPath("NONE");
    b.cssFormat("");
  }
  const char* dir = s->right2Left ? " dir=rtl" : "";
  // Three ways to show the first-line indent: spaces from the INDENT macro for articles, a class
  // per paragraph with a file per page, and none in a single file.
  if (threadMode(s))
    b.sec(KVO_SECTION_PARA, format1("<P%s>[INDENT &nbsp;&nbsp;]", dir).c_str(), "</P>\n\n");
  else if (s->filePerPage)
    b.sec(KVO_SECTION_PARA, format1("<P CLASS=\"pStyle[PAGENUM]X[PARAINDEX]\"%s>", dir).c_str(), "</P>\n\n");
  else
    b.sec(KVO_SECTION_PARA, format1("<P %s>", dir).c_str(), "</P>\n\n");
  b.def("GenSetDef", genSetDef("%").c_str());
  // The picture markup of the base style stays (its section text was cleared with the rest).
  if (s->outputImages) {
    std::string ref = corvanImageHref(s);
    std::string pic = "\n<CENTER>" + imageTag(s) + "SRC=\"" + ref +
                      "\" WIDTH=\"[WIDTH]\" HEIGHT=\"[HEIGHT]\" BORDER=0 ALT=\"[LABEL] " + ref +
                      " [PIX_WIDTH]x[PIX_HEIGHT] (pixels)\"></CENTER>\n";
    b.sec(KVO_SECTION_PIC, pic.c_str(), "");
  }
  b.sec(KVO_SECTION_CAPTION, "[MARKUP off][SECTION off]", "[SECTION on][MARKUP on]<br>");
  return b.finish();
}

// Places each paragraph and picture at its page position with CSS. It does not start from the
// simple style, so the map, links and page texts are set up here in full.
KVOStyle* corvanStyleHtml4CssLayout(ExportSettings* s) {
  KVOStyle* style = newStyle(s);
  if (!style) return nullptr;
  OutputMap* map = htmlMap(s);
  if (!map) {
    kvoStyleFree(style);
    return nullptr;
  }
  kvoStyleSetOutputMap(style, map);
  Builder b{s, style};
  corvanFreeSectionTexts(s);
  // Every paragraph has its own position and size, so no break text is needed within one.
  b.forced("");
  kvoStyleSetParaSpacing(style, 2);
  b.text(&s->pageStart, "");
  b.text(&s->pageEnd, "");
  char range[256];
  // The settings count pages from 0, readers from 1: firstPage 0 and lastPage 4 are shown as 1 -
  // 5.
  snprintf(range, sizeof range, "<META NAME=\"pageRange\" CONTENT=\"%s : %d - %d\">\n", ipGStrTranslate("Pages extracted:"),
           s->firstPage + 1, s->lastPage + 1);
  std::string start = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 //EN\">\n<HTML><HEAD>\n<TITLE>[TITLE]</TITLE>\n";
  start += generatorLines(false);
  start += range;
  start += "<LINK REL=STYLESHEET HREF=\"[HTTP_SAFE [CLEAN_FILENAME]].css\">\n<STYLE TYPE=\"text/css\">\n";
  if (s->outputImages) start += "[INFOTABLE PictureDef]\n";
  // The page sizer spans the whole page behind the text, since absolutely placed blocks give the
  // body no height of their own. The navigation block starts 20px below the page: if [PAGEHEIGHT
  // 1.5] yields 1188, its top is 1208px.
  start +=
      "[INFOTABLE ParaDef]\n\n#pageSizer { position: absolute; left: 0px; top: 0px; width: [PAGEWIDTH 1.5]px; height: "
      "[PAGEHEIGHT 1.5]px; z-index: -20; }\n#navSel { position: absolute; left: 0px; top: [ADD 20 [PAGEHEIGHT 1.5]]px; "
      "width: [PAGEWIDTH 1.5]px; z-index: 1000000;}\n</STYLE>\n";
  start += corvanCharsetMeta(s);
  start += "</HEAD>\n";
  start += corvanBodyTag(s);
  start += "<DIV ID=\"pageSizer\">&nbsp;</DIV>\n";
  b.sec(KVO_SECTION_DOCUMENT, start.c_str(), "</BODY>\n</HTML>\n");
  // The id ties the paragraph to its position rule: p[PARAINDEX] here must match #p[IINDEX] in
  // ParaDef, just as i[IMAGEINDEX] of the pictures must match #i[IINDEX] in PictureDef.
  b.sec(KVO_SECTION_PARA, "<P ID=\"p[PARAINDEX]\"><bdo dir=ltr>", "</bdo></p>\n\n");
  b.sec(KVO_SECTION_HEADLINE, "", "");
  b.sec(KVO_SECTION_TABLE, "", "");
  b.sec(KVO_SECTION_GALLEY, "<DIV>\n", "</DIV>\n\n");
  if (s->outputImages) {
    std::string pic = format1(
        "<DIV ID=\"i[IMAGEINDEX]\">\n<IMG SRC=\"%s\" WIDTH=\"[WIDTH 1.5]\" HEIGHT=\"[HEIGHT 1.5]\" BORDER=0 "
        "ALT=\"Background for [FTRUNC [CLEAN_FILENAME]] page [PAGENUM] [PIX_WIDTH]x[PIX_HEIGHT]\">\n</DIV>\n",
        corvanImageHref(s));
    b.sec(KVO_SECTION_PIC, pic.c_str(), "");
  } else {
    b.sec(KVO_SECTION_PIC, "", "");
  }
  b.chr("SUPER SCRIPT MARKUP", "<sup>", "</sup>", 11);
  b.chr("SUB SCRIPT MARKUP", "<sub>", "</sub>", 11);
  b.chr("CLASS SPAN", "<SPAN CLASS=\"textStyle[GENSETINDEX]\">", "</SPAN>", 10);
  kvoStyleSetOneSizePerWord(style, 0);
  b.link(KVO_LINK_BOOKMARK_ENTRY, "<LI>", "</LI>\n", 9);
  b.link(KVO_LINK_BOOKMARK_TREE, "<UL>", "</UL>\n\n", 9);
  b.link(KVO_LINK_FILE, "<a href=\"file:[URL]\">", "</a>", 9);
  b.link(KVO_LINK_WEB, "<a href=\"[URL]\">", "</a>", 9);
  b.link(KVO_LINK_DEST, "<a name=\"[HYPERDEST]\">", "</a>", 9);
  // Links name the target's page file in every case here, unlike in the simple style, which
  // shortens them to an anchor for a single file.
  b.link(KVO_LINK_SOURCE,
         ("<a href=\"" + corvanPageLinkBase(s) + "[PAGEREF].html#[TARGET]\" [IFHYPERDEST 'name=\"[HYPERDEST]\"']>").c_str(),
         "</a>", 9);
  b.cssPath("[HTTP_SAFE [CLEAN_FILENAME]].css");
  std::string format = std::string("\nBODY {font-size: [FONTBASESIZE 1.5]px;\n\t\tpadding-left: 0pt;}\n"
                                   "DIV {font-size: [FONTBASESIZE 1.5]px;\n\t\tpadding: 0px 0px 0px 0px;\n\t\tmargin: 0 0 0 "
                                   "0;\n}\nP {margin: 0 0 0 0;\n") +
                       (s->right2Left ? "\ttext-align: right;\n" : "") +
                       "\tfont-size: [FONTBASESIZE 1.5]px;}\nSPAN {font-size: inherit;}\n\n[INFOTABLE GenSetDef]\n\n";
  b.cssFormat(format.c_str());
  // The same rule text as in the flowing CSS style, but with the adjusted font size.
  b.def("GenSetDef", genSetDef("% adjust").c_str());
  // The z-index is the digits 100 followed by the index, not a sum: paragraph 7 gets 1007 and
  // paragraph 12 gets 10012. This puts text above pictures, whose z-index is their plain display
  // number. Both kinds are moved down by the same 30px, so they stay aligned.
  b.def("ParaDef",
        "#p[IINDEX] {position: absolute; left: [POSX 1.5]px; top: [PLUS [POSY 1.5] 30]px; width: [WIDTH 2]px; height: "
        "[HEIGHT 1.5]px; z-index: 100[IINDEX];}");
  b.def("PictureDef", s->outputImages
                          ? "#i[IINDEX] {position: absolute; left: [POSX 1.5]px; top: [PLUS [POSY 1.5] 30]px; width: "
                            "[WIDTH 1.5]px; height: [HEIGHT 1.5]px; z-index: [PIC_DISP_NUM];}"
                          : "#i[IINDEX] {position: absolute; left: [POSX 1.5]px; top: [PLUS [POSY 1.5] 30]px; width: "
                            "[WIDTH 1.5]px; height: [HEIGHT 1.5]px; clip: rect(0px, [WIDTH 1.5]px, [HEIGHT 1.5]px, 0px); "
                            "z-index: [PIC_DISP_NUM]; border : medium solid Black; text-align : center;}");
  return b.finish();
}

// ---- RTF, plain text, SYLK

KVOStyle* corvanStyleRtf(ExportSettings* s) {
  // The RTF builder sets no output map; corvanCreateStyle makes it and attaches it afterwards. The
  // same holds for the plain text and SYLK builders.
  KVOStyle* style = newStyle(s);
  if (!style) return nullptr;
  Builder b{s, style};
  corvanFreeSectionTexts(s);
  int R = s->retainLayout;
  kvoStyleSetParaSpacing(style, 1);
  std::string start = "{\\rtf1\\ansi\\deff0\\uc0\\subfontbysize\\truncatefontheight ";
  int32_t row = s->characterEncoding;
  // Without a usable encoding row the font table macro gets no argument; otherwise it is given the
  // row's RTF character set number.
  if (row == -1 || row < 0 || row >= static_cast<int32_t>(s->encodings.size())) {
    start += "[RTFFONTTABLE]";
  } else {
    char table[64];
    snprintf(table, sizeof table, "[RTFFONTTABLE %d]", s->encodings[static_cast<size_t>(row)].rtfCharset);
    start += table;
  }
  // The colour table opens with three fixed entries: 0 automatic, 1 black and 2 blue. Document
  // colours follow from 3, which is the number in the COLORINDEX macro further down, and the links
  // rely on 1 and 2. An entry added in front would shift all of these.
  start +=
      "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;[INFOTABLE ColorDef]}{\\stylesheet \n"
      "{\\f0\\fs[FONTBASESIZE rtf] \\sbasedon222 Normal;}\n"
      "[INFOTABLE FontDef]{\\s253 \\level3 \\sbasedon0\\snext0 heading 3;}\n"
      "{\\s254 \\level2 \\sbasedon0\\snext0 heading 2;}\n"
      "{\\s255 \\level1 \\sbasedon0\\snext0 heading 1;}\n}[MEDIARESET]";
  // With a file per article the article's number and title become the document title, and the
  // original title moves into the comment. Otherwise the document keeps its own title, and each
  // article gets a heading line instead.
  if (threadMode(s) && s->filePerPage) {
    start +=
        "{\\info{\\title [THREAD_ID] [THREAD]}{\\subject [SUBJECT]}{\\author [AUTHOR]}{\\keywords [KEYWORDS]}{\\comment "
        "Original Document: [TITLE] Creator: [CREATOR] Producer: [PRODUCER]}}";
  } else {
    start +=
        "{\\info{\\title [TITLE]}{\\subject [SUBJECT]}{\\author [AUTHOR]}{\\keywords [KEYWORDS]}{\\comment Creator: "
        "[CREATOR] Producer: [PRODUCER]}}\n";
    if (threadMode(s)) {
      b.text(&s->threadStart, "\\par\\s255{Article [THREAD_ID]: [THREAD]}\\pard\n");
      b.text(&s->threadEnd, "\n");
    }
  }
  // Closes the group that the very first character of the start text opened.
  b.sec(KVO_SECTION_DOCUMENT, start.c_str(), "}\n");
  // With layout kept, the page start carries the paper size. In a single file it also begins the
  // new page, as a new section when the media changes and as a plain page break when it does not.
  if (R) {
    b.text(&s->pageEnd, "\\par \\pard");
    b.text(&s->pageStart, s->filePerPage ? "\\pgwsxn[PAGEWIDTH tw] \\pghsxn[PAGEHEIGHT tw] \\f0\\fs24 "
                                         : "\\pard [MEDIACHANGE \"\\sect\\sectd\" \"\\page\"]\\pgwsxn[PAGEWIDTH tw] "
                                           "\\pghsxn[PAGEHEIGHT tw] \\f0\\fs24 ");
  } else if (s->filePerPage || !s->pageBreaks) {
    b.text(&s->pageEnd, "\\par \\pard");
    b.text(&s->pageStart, "\\f0\\fs24 ");
  } else {
    b.text(&s->pageEnd, "\\par \\page \\pard");
    b.text(&s->pageStart, "\\pard \\f0\\fs24 ");
  }
  if (R)
    b.sec(KVO_SECTION_PARA,
          "\\plain\\pncf0\\faauto\\li[MARGINSIZE left 20]\\fi[MARGINSIZE first 20]\\sl[LEADING rtf]\\slmult0",
          "\\cf0 \\par\n");
  else
    b.sec(KVO_SECTION_PARA,
          "\\par\\pard\\plain\\nowidctlpar\\pncf0\\faauto\\sl[LEADING rtf]\\slmult0\\li[MARGINSIZE left 20]\\fi[MARGINSIZE "
          "first 20]\\ri[MARGINSIZE right 20]\\s[FONTINDEX 1] ",
          "\n");
  b.sec(KVO_SECTION_HEADLINE, "", "");
  b.forced("{\\f0\\fs[FONTBASESIZE rtf]\\line}\n");
  // With layout kept, each text block becomes a frame at an absolute page position. When line
  // breaks are preserved the width macro is given 1.3 instead of 1.05.
  if (R)
    b.sec(KVO_SECTION_GALLEY,
          s->preserveLineBreaks ? "\\par\\pard\\absw[WIDTH tw 1.3]\\absh[HEIGHT tw]\\phpg\\posx[POSX tw]\\pvpg\\posy[POSY "
                                  "tw]\\overlay "
                                : "\\par\\pard\\absw[WIDTH tw 1.05]\\absh[HEIGHT tw]\\phpg\\posx[POSX tw]\\pvpg\\posy[POSY "
                                  "tw]\\overlay ",
          "");
  else
    b.sec(KVO_SECTION_GALLEY, "", "");
  // The image format is changed for a moment so that corvanPictureFlags and corvanImageExtension
  // below answer for the format used in the RTF file. It is put back further down, so no return
  // may be added in between.
  int32_t savedFormat = s->imageFormat;
  if (s->imageFormat != 0 && s->imageFormat != 1 && s->outputText) s->imageFormat = 5;
  uint32_t flags = corvanPictureFlags(s) & 0x11;
  std::string caption = corvanIncludeCaptions(s) ? " \\par\\pard\\plain\\s2 [CAPTION]\\par" : "";
  // A picture is embedded only if one of the two flag bits kept above is set: bit 0x1 selects the
  // JPEG keyword, otherwise the PNG keyword is written.
  if (s->outputImages && flags) {
    std::string pic =
        R ? "\\par [ISINTABLE \"*\" \"\\pard \\absw[WIDTH tw clip]\\absh[HEIGHT tw clip]\\phpg\\posx[POSX "
            "tw]\\pvpg\\posy[POSY tw]\\nowrap\\dfrtext200\"] {"
          : "\\par [ISINTABLE \"*\" \"\\pard\"] \\nowidctlpar \\pncf0\\faauto \\plain \\qc \\f0\\fs24\\cf1  {";
    pic += (flags & 0x1) ? "\\pict\\jpegblip" : "\\pict\\pngblip";
    pic += "\\picw[PIX_WIDTH]\\pich[PIX_HEIGHT]\\picwgoal[WIDTH tw]\\pichgoal[HEIGHT tw]\n";
    // Where RTF expects the picture data, the markup has the picture's file name between two fixed
    // marks. Picture 1 of page 2 gives _T_2-1 and the extension of the format chosen above. The
    // marks must be kept character for character.
    pic += "*$aBY45$YPpu74FFd!!$[FTRUNC _T_[PAGENUM]-[PIC_NUM]";
    pic += corvanImageExtension(s->imageFormat);
    pic += "]$!!DFF47upPY$54YBa$*\n}";
    pic += caption;
    b.sec(KVO_SECTION_PIC, pic.c_str(), "");
  } else if (!caption.empty()) {
    b.sec(KVO_SECTION_PIC, caption.c_str(), "");
  }
  s->imageFormat = savedFormat;
  b.chr("BOLD MARKUP", "\\b ", "\\b0 ", 2);
  b.chr("ITALIC MARKUP", "\\i ", "\\i0 ", 2);
  b.chr("COLOUR", "\\cf[COLORINDEX 3] ", "\\cf0 ", 2);
  b.chr("SANS SERIF MARKUP", "", "", 2);
  b.chr("SERIF MARKUP", "", "", 2);
  b.chr("MONO SPACED MARKUP", "", "", 2);
  // Superscript and subscript are groups, so the closing brace restores the previous state,
  // whereas bold and italic are switched off by their own control words.
  b.chr("SUPER SCRIPT MARKUP", "{\\super ", "}", 15);
  b.chr("SUB SCRIPT MARKUP", "{\\sub ", "}", 15);
  b.sec(KVO_SECTION_TABLE, R ? "\\par \\pard \\phpg\\posx[POSX tw]\\pvpg\\posy[POSY tw]\\overlay " : "\\par\\pard\n",
        "\\pard\n\\par\n");
  b.sec(KVO_SECTION_ROW,
        "\\trowd \\trkeep [ISTABBORDER \"\\trbrdrt\\brdrs\\brdrw10 \\trbrdrl\\brdrs\\brdrw10 \\trbrdrb\\brdrs\\brdrw10 "
        "\\trbrdrr\\brdrs\\brdrw10 \\trbrdrh\\brdrs\\brdrw10 \\trbrdrv\\brdrs\\brdrw10\"] ",
        "\\row\n");
  // \clvmgf marks the first cell of a vertical merge and \clvmrg the cells continuing it. In RTF
  // these cell definitions, ending in \cellx with the right edge, describe the cell before its
  // text.
  std::string cell =
      "[SECTION off][ISROWSPAN \"\\clvmgf \" \"\\clvmrg \"][ISTABBORDER \"\\clbrdrt\\brdrs\\brdrw10 "
      "\\clbrdrl\\brdrs\\brdrw10 \\clbrdrb\\brdrs\\brdrw10 \\clbrdrr\\brdrs\\brdrw10\"]\\cellx[COLRIGHT 20]";
  cell += R ? " \\intbl " : "\\intbl\\li0 ";
  b.sec(KVO_SECTION_CELL, cell.c_str(), "\\cell [SECTION on]");
  if (!b.rc) kvoStyleSetSpans(style, 1, 0);
  const char* size = R ? "[FONTSIZE rtf adjust]" : "[FONTSIZE rtf]";
  // Bands 1 to 3 use the heading styles 255, 254 and 253 of the stylesheet written above, and band
  // 4, body text, uses the style numbers that FontDef generates.
  b.bands(4, 4);
  b.band(1, ("\\s255\\f[FONTNAME index]\\fs" + std::string(size) + " {").c_str(), "}", 1);
  b.band(2, ("\\s254\\f[FONTNAME index]\\fs" + std::string(size) + " {").c_str(), "}", 1);
  b.band(3, ("\\s253\\f[FONTNAME index]\\fs" + std::string(size) + " {").c_str(), "}", 1);
  b.band(4, ("\\s[FONTINDEX 1]\\f[FONTNAME index]\\fs" + std::string(size) + " {").c_str(), "}", 1);
  b.link(KVO_LINK_BOOKMARK_ENTRY, "", "", 3);
  b.link(KVO_LINK_BOOKMARK_TREE, "", "", 3);
  // The end text closes three groups: the character formatting, the field result and the field
  // itself. The instruction part is already closed in the start text.
  b.link(KVO_LINK_FILE, "{\\field{\\*\\fldinst { HYPERLINK \"[RTF_URL]\" }}{\\fldrslt {\\cs15\\ul\\cf1 ", "}}}", 3);
  b.link(KVO_LINK_WEB, "{\\field{\\*\\fldinst { HYPERLINK \"[RTF_URL]\" }}{\\fldrslt {\\ul\\cf2 ", "}}}", 3);
  b.link(KVO_LINK_DEST, "{\\*\\bkmkstart [HYPERDEST]}", "{\\*\\bkmkend [HYPERDEST]}", 3);
  // The doubled backslash reaches the file as an escaped one, so the field instruction reads \l,
  // which makes the target a bookmark in the same document. The bookmarks are set by the link
  // destination markup above.
  b.link(KVO_LINK_SOURCE, "{\\field{\\*\\fldinst { HYPERLINK \\\\l \"[TARGET]\" }}{\\fldrslt {\\ul\\cf1 ", "}}}", 3);
  b.cssPath("NONE");
  b.cssFormat("");
  b.def("FontDef", R ? "{\\s[FONTINDEX 1] \\f[FONTINDEX]\\fs[FONTSIZE rtf adjust] \\sbasedon0\\snext0 Style[FONTINDEX];}"
                     : "{\\s[FONTINDEX 1] \\f[FONTINDEX]\\fs[FONTSIZE rtf] \\sbasedon0\\snext0 Style[FONTINDEX];}");
  b.def("ColorDef", "\\red[COLOR red dec]\\green[COLOR grn dec]\\blue[COLOR blu dec];");
  return b.finish();
}

KVOStyle* corvanStylePlainText(ExportSettings* s) {
  KVOStyle* style = newStyle(s);
  if (!style) return nullptr;
  Builder b{s, style};
  corvanFreeSectionTexts(s);
  b.forced("\n");
  b.sec(KVO_SECTION_HEADLINE, "", "\n");
  // With line breaks kept, each paragraph ends with a single line feed and starts with its indent;
  // otherwise a blank line separates paragraphs.
  if (s->preserveLineBreaks)
    b.sec(KVO_SECTION_PARA, ipGStrTranslate("[INDENT \" \"]"), "\n");
  else
    b.sec(KVO_SECTION_PARA, "", "\n\n");
  // With a file per page the page borders are the files themselves, so the separator lines are
  // written only into a single file.
  if (s->filePerPage) {
    b.text(&s->pageStart, "");
    b.text(&s->pageEnd, "");
  } else {
    b.text(&s->pageStart, "--------------------------------------\n");
    b.text(&s->pageEnd, ipGStrTranslate("PAGE END\n"));
  }
  b.text(&s->threadStart, "");
  b.text(&s->threadEnd, "");
  std::string pic;
  if (s->outputImages) pic = format1("<IMAGE:%s>\n", corvanImageHref(s));
  if (corvanIncludeCaptions(s)) pic += ipGStrTranslate("Caption: [CAPTION]\n");
  b.sec(KVO_SECTION_PIC, pic.c_str(), "");
  b.sec(KVO_SECTION_TABLE, "", "\n");
  // Cells end with a tab and rows with a line feed, so a row holding a and b is written as a, tab,
  // b, tab, line feed.
  b.sec(KVO_SECTION_ROW, "", "\n");
  std::string cellStart = ipGStrTranslate("[SECTION off]");
  b.sec(KVO_SECTION_CELL, cellStart.c_str(), ipGStrTranslate("[SECTION on]\t"));
  if (!b.rc) kvoStyleSetSpans(style, 1, 1);
  b.bands(1, 1);
  b.band(1, "", "", 0);
  // Blanks the first seven character markups by index and colour by name, since plain text has no
  // way to show them. The link loop below relies on the kinds being numbered consecutively from
  // the bookmark tree to the file link.
  for (int32_t i = 0; i <= 6; i++) b.chr(markupCharName(i), "", "", 2);
  b.chr("COLOUR", "", "", 2);
  for (int32_t k = KVO_LINK_BOOKMARK_TREE; k <= KVO_LINK_FILE; k++) b.link(k, "", "", 9);
  return b.finish();
}

KVOStyle* corvanStyleSylk(ExportSettings* s) {
  KVOStyle* style = newStyle(s);
  if (!style) return nullptr;
  Builder b{s, style};
  corvanFreeSectionTexts(s);
  // Resets the counter that holds the number of sheet rows already used, so each file begins at
  // the top.
  std::string start = "[COUNTER set 0]ID;PCORVAN\n";
  // Writes 4 + 1 + 7 * 4 = 33 font records: each of the seven sizes comes as plain, bold, italic
  // and bold italic. Their position in the file identifies them, so adding or reordering one
  // changes what the later ones mean.
  for (int i = 0; i < 4; i++) start += "P;FArial;M200\n";
  start += "P;EArial;M200\n";
  for (const char* size : {"M320", "M280", "M240", "M220", "M200", "M180", "M160"})
    for (const char* suffix : {"", ";SB", ";SI", ";SBI"}) start += std::string("P;EArial;") + size + suffix + "\n";
  b.sec(KVO_SECTION_DOCUMENT, start.c_str(), "E\n");
  // Moves the counter past the table just written. A cell's row is its row index plus the counter,
  // so after a table of 10 rows, row index 1 of the next one lands in row 11, not on top of the
  // first table.
  b.sec(KVO_SECTION_TABLE, "", "[COUNTER [NUMROWS]]");
  b.sec(KVO_SECTION_ROW, "", "");
  // The value field opens its quote only for a cell that is not empty, and the end text closes it
  // under the same condition. The two tests must stay alike, or a record would have an unmatched
  // quote.
  b.sec(KVO_SECTION_CELL,
        "F;W[COLINDEX] [COLINDEX] [CELLWIDTH]\nF;[SYLKFORMAT];X[COLINDEX];Y[PLUS [ROWINDEX] [COUNTER]]\n"
        "C;X[COLINDEX];Y[PLUS [ROWINDEX] [COUNTER]][ISEMPTYCELL '*' ';K\"']",
        "[ISEMPTYCELL '*' '\"']\n");
  // Breaks and paragraphs write nothing, because a line feed would split the cell's record.
  b.forced("");
  b.sec(KVO_SECTION_PARA, "", "");
  b.text(&s->pageStart, "");
  // Adds one more row at the end of a page, which leaves an empty row before the tables of the
  // next.
  b.text(&s->pageEnd, "[COUNTER 1]");
  if (!b.rc) kvoStyleSetSpans(style, 0, 0);
  for (int32_t i = 0; i <= 6; i++) b.chr(markupCharName(i), "", "", 2);
  b.chr("COLOUR", "", "", 2);
  // Seven bands for the seven sizes listed above; the normal band 5 corresponds to the fifth,
  // M200.
  b.bands(7, 5);
  for (int32_t n = 1; n <= 7; n++) b.band(n, "", "", 1);
  for (int32_t k : {KVO_LINK_BOOKMARK_ENTRY, KVO_LINK_BOOKMARK_TREE, KVO_LINK_FILE, KVO_LINK_WEB, KVO_LINK_DEST})
    b.link(k, "", "", 3);
  return b.finish();
}

// ---- selection

int corvanSetEncoding(ExportSettings* s) {
  // Selects the converter for the whole output and the form in which characters it cannot write
  // are escaped. It must run after corvanCreateStyle has settled the encoding row.
  int32_t F = s->outputFormat;
  int32_t row = s->characterEncoding;
  std::string name;
  if (row != -1 && row >= 0 && row < static_cast<int32_t>(s->encodings.size())) {
    const std::string& converter = s->encodings[static_cast<size_t>(row)].converter;
    // RTF writes characters beyond ASCII as escapes, so no UTF-8 converter is selected for it.
    if (corvanIsRtfFamily(F) && converter == "UTF8")
      name = "";
    else if (corvanIsEpubFormat(F) || F == CORVAN_PALM)
      name = "UTF8";
    else
      name = converter;
  } else if (corvanIsEpubFormat(F) || F == CORVAN_PALM) {
    name = row == -1 ? "" : "UTF8";
  }
  // An encoding that cannot be set ends the call, leaving the escape form as it was.
  if (int rc = istrSetEncoding(name.c_str())) return rc;
  bool unicode = corvanIsUnicodeEncoding(s, row);
  if (F == 0) return unicode ? istrSetEscape(16, "", "") : istrSetEscape(2, "[", "]");
  // The HTML formats use hexadecimal character references, which a browser turns back into the
  // character; with a Unicode encoding there is no wrapping.
  if (F >= 1 && F <= 4) return unicode ? istrSetEscape(16, "", "") : istrSetEscape(2, "&#x", ";");
  if (F == 5 || F == 6) return istrSetEscape(16, "", "");
  if (F >= 7 && F <= 9) return istrSetEscape(10, "\\uc1\\u", "\\'2a");
  return istrSetEscape(2, "[", "]");
}

// Joins the page texts in the settings with the header and footer includes and stores the result
// as the page section. The settings are only read, so their slots keep the texts without the
// includes.
void corvanSetPageMarkup(ExportSettings* s, KVOStyle* style) {
  std::string start = s->pageStart ? utf8Of(s->pageStart) : "";
  std::string end = s->pageEnd ? utf8Of(s->pageEnd) : "";
  if (corvanIsHtmlFormat(s->outputFormat)) {
    if (s->pageHeader) {
      char* inc = corvanIncludeText(s->pageHeaderFile.c_str(), 1);
      // The header goes after the page start and the footer before the page end, so both lie
      // inside whatever the page texts open and close.
      if (inc) start += inc;
      free(inc);
    }
    if (s->pageFooter) {
      char* inc = corvanIncludeText(s->pageFooterFile.c_str(), 0);
      if (inc) end = std::string(inc) + end;
      free(inc);
    }
  }
  Builder b{s, style};
  b.sec(KVO_SECTION_PAGE, start.c_str(), end.c_str());
}

KVOStyle* corvanCreateStyle(ExportSettings* s, OutputMap** outputMap) {
  *outputMap = nullptr;
  (void)runwayClearEntities(s->runway);
  // Articles run across pages, so page layout cannot be kept for them. This has to happen before R
  // is read below and before any builder looks at the setting.
  if (s->threadCount != 0 && s->retainLayout) {
    s->savedRetainLayout = s->retainLayout;  // put back by corvanExportClose
    s->retainLayout = 0;
  }
  (void)corvanLoadEncodings(s);
  // Needs the encoding list loaded just before. A row outside it counts as no choice, so the code
  // below may index the list with any row other than -1.
  if (s->characterEncoding < -1 || s->characterEncoding >= static_cast<int32_t>(s->encodings.size()))
    s->characterEncoding = -1;
  int32_t F = s->outputFormat;
  // No encoding chosen: the system's, which is UTF-8 here, so every character is written as
  // itself (RTF keeps its own escapes for anything beyond ASCII).
  if (s->characterEncoding == -1 && !corvanIsRtfFamily(F)) s->characterEncoding = corvanUtf8EncodingRow(s);
  // Formats run from 0 to 11, so the switch below has a case for each value that passes.
  if (F < 0 || F > 11) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "Invalid output format request.");
    return nullptr;
  }
  KVOStyle* style = nullptr;
  OutputMap* map = nullptr;
  int R = s->retainLayout;
  switch (F) {
    case 0:
      style = corvanStylePlainText(s);
      map = style ? corvanOutputMapFromTable(s->characterEncoding == -1 ? CORVAN_MAP_PLAIN : CORVAN_MAP_ENCODED_TEXT, s)
                  : nullptr;
      break;
    case 10:
      // With an encoding the file becomes UTF-8: the plain map's code-page bytes for quotes and
      // dashes would turn into control characters, so the encoded map is used, as for text.
      style = corvanStylePlainText(s);
      map = style ? corvanOutputMapFromTable(s->characterEncoding == -1 ? CORVAN_MAP_PLAIN : CORVAN_MAP_ENCODED_TEXT, s)
                  : nullptr;
      break;
    case 1:
      // The HTML builders attach their own map, so map stays null here and is read back from the
      // style after the switch.
      style = corvanStyleSimpleHtml(s, R);
      break;
    case 2:
      style = R ? corvanStyleHtmlLayout(s) : corvanStyleHtml32(s);
      break;
    case 3:
      style = R ? corvanStyleHtmlLayout(s) : corvanStyleHtml4(s);
      if (style) {
        kvoStyleSetMarkupFlag(style, 1);
        kvoStyleMarkFontTags(style);
      }
      break;
    case 4:
      style = R ? corvanStyleHtml4CssLayout(s) : corvanStyleHtml4Css(s);
      if (style) {
        kvoStyleSetMarkupFlag(style, 1);
        kvoStyleMarkFontTags(style);
      }
      break;
    case 5:
    case 6:
      style = corvanStyleEpub(s, &map);
      if (style && F == 6) kvoStyleSetMarkupFlag(style, 1);
      break;
    case 7:
    case 8:
    case 9:
      style = corvanStyleRtf(s);
      map = style ? corvanOutputMapFromTable(CORVAN_MAP_RTF, s) : nullptr;
      if (style) {
        kvoStyleSetMarkupFlag(style, 1);
        kvoStyleMarkFontTags(style);
      }
      break;
    case 11:
      style = corvanStyleSylk(s);
      map = style ? corvanOutputMapFromTable(CORVAN_MAP_SPREADSHEET, s) : nullptr;
      break;
  }
  if (!style) return nullptr;
  // Covers the builders that attached a map themselves. If there is none either, for instance
  // because creating one failed, the style is of no use and is freed.
  if (!map) map = kvoStyleGetOutputMap(style);
  if (!map) {
    kvoStyleFree(style);
    return nullptr;
  }
  kvoStyleSetOutputMap(style, map);
  // From here on the style and the map exist together, and each failure has to release both.
  auto fail = [&]() -> KVOStyle* {
    kvoStyleFree(style);
    kvoOutputMapFree(map);
    return nullptr;
  };
  if (corvanSetEncoding(s)) return fail();
  // Format 1 has already worked the page break text into its page end, and with a file per page
  // there is nothing to separate.
  if (F != 1 && !s->filePerPage) {
    if (s->pageBreaks && !s->pageBreakText.empty()) {
      std::u16string text = s->pageBreakText;
      // Works on a copy, since unescaping changes the text in place and the setting must stay as
      // the user gave it. The old page end is freed only once the copy exists.
      istr copy = istrdup(text.c_str());
      if (!copy) return fail();
      istrUnescape(copy);
      free(s->pageEnd);
      s->pageEnd = copy;
      free(s->pageStart);
      s->pageStart = istrdup(u"");
    } else if (!s->pageBreaks && !(corvanIsRtfFamily(F) && s->retainLayout)) {
      free(s->pageEnd);
      free(s->pageStart);
      s->pageEnd = istrdup(u"");
      s->pageStart = istrdup(u"");
    }
  }
  // Must follow all changes to the page texts above, since it copies them into the style.
  corvanSetPageMarkup(s, style);
  if (s->threadCount != 0) {
    // In an article run the page markup, includes and all, moves around the article: page start
    // then article start, and article end then page end. It is thus written once per article
    // instead of once per page.
    std::string pageStart = utf8Of(kvoStyleGetSectionText(style, KVO_SECTION_PAGE, 1));
    std::string pageEnd = utf8Of(kvoStyleGetSectionText(style, KVO_SECTION_PAGE, 0));
    std::string ts = pageStart + "\n" + (s->threadStart ? utf8Of(s->threadStart) : "");
    std::string te = (s->threadEnd ? utf8Of(s->threadEnd) : "") + "\n" + pageEnd;
    Builder b{s, style};
    b.text(&s->threadStart, ts.c_str());
    b.text(&s->threadEnd, te.c_str());
    // The page section can be emptied only after both of its texts have been read above.
    b.sec(KVO_SECTION_PAGE, "", "");
    if (b.rc) return fail();
  }
  if (kvoStyleSetSectionForce(style, KVO_SECTION_PIC, 1)) return fail();
  if (corvanSetupPicStyle(style, s)) return fail();
  *outputMap = map;
  return style;
}
