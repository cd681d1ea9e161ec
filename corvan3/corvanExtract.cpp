// Content export driver (see corvanExtract.h).
#include "corvan3/corvanExtract.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "corvan3/corvanStyle.h"
#include "global/appshell.h"
#include "global/file.h"
#include "global/gstr.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoFileNozzle.h"
#include "global/kvoInputMap.h"
#include "global/kvoMalloc.h"
#include "global/kvoOutputMap.h"
#include "global/kvoProgress.h"
#include "global/nozzle.h"
#include "global/prefs.h"
#include "global/prefsRead.h"
#include "global/prefsWrite.h"
#include "global/utils.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfobject.h"
#include "ipd/ipglyph.h"
#include "ipd/ipimage.h"
#include "global/kvoImageStream.h"
#include "runway2/ditem.h"
#include "runway2/picEnum.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoLinks.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPic.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/kvoStyle.h"
#include "runway2/output.h"
#include "runway2/runway.h"
#include "runway2/styleMacros.h"

namespace {

// Turns named settings into one export run and supplies the steps the exporters share. Settings
// arrive by key through a setter table, and small rule functions derive the effective options from
// them. corvanExportOpen then builds the run's document, style, character maps and progress record
// inside ExportSettings, the markup and picture functions work on that state, and
// corvanExportClose takes it down. Errors travel as return codes beside a recorded error, which
// corvanCurrentCode prefers. Format codes index several tables here, so their order is fixed.
struct FormatRow {
  const char* name;
  const char* extension;
};
// Indexed by the output format code. The last row has an extension but no name, which is why
// corvanFormatExtension accepts 11 and getExportFormatName stops at 10.
const FormatRow kFormats[12] = {
    {"Plain Text", ".txt"}, {"Simple HTML", ".html"}, {"HTML 3", ".html"},   {"HTML 4", ".html"},
    {"HTML 4 - CSS", ".html"}, {"Epub", ".epub"},     {"Epub - CSS", ".epub"}, {"RTF", ".rtf"},
    {"Microsoft Word", ".doc"}, {"Lexoria", ".lxd"},  {"Palm Doc", ".pdb"},  {"", ".txt"},
};
// Indexed by the image format code, which corvanPictureFlags and the names in corvanOptionSummary
// use as well; a new format needs an entry in all three.
const char* const kImageExtensions[7] = {".jpg", ".jpg", ".tif", ".tif", ".bmp", ".png", ".eps"};

// Null and a failed conversion both give an empty string, so a setter built on this cannot report
// bad text.
std::u16string u16Of(const char* text) {
  std::u16string out;
  ichar* wide = utf8toistrAlloc(text ? text : "");
  if (wide) {
    out = wide;
    free(wide);
  }
  return out;
}

// Null and text without a leading number give 0, and trailing text is ignored: "12px" gives 12.
int toInt(const char* v) { return v ? static_cast<int>(strtol(v, nullptr, 10)) : 0; }

// The settings keys: name -> setter.
struct KeySetter {
  const char* key;
  // The setters are lambdas without captures, which is what lets them convert to this plain
  // function pointer and sit in a constant table.
  void (*set)(ExportSettings*, const char*);
};
#define INT_KEY(k, f) {k, [](ExportSettings* s, const char* v) { s->f = toInt(v); }}
// The value is cut to eight bits, so 256 is stored as 0 and -1 as 255.
#define BYTE_KEY(k, f) {k, [](ExportSettings* s, const char* v) { s->f = static_cast<uint8_t>(toInt(v)); }}
#define STR_KEY(k, f) {k, [](ExportSettings* s, const char* v) { s->f = v ? v : ""; }}
#define ISTR_KEY(k, f) {k, [](ExportSettings* s, const char* v) { s->f = u16Of(v); }}
// Both ways of filling the settings go through this table, so a new setting needs one row here.
// The keys are compared exactly, including case and spaces.
const KeySetter kKeys[] = {
    INT_KEY("Output Format", outputFormat),
    INT_KEY("Output Text", outputText),
    INT_KEY("Output Images", outputImages),
    INT_KEY("File Per Page", filePerPage),
    INT_KEY("Include Captions", includeCaptions),
    INT_KEY("Preserve Line Breaks", preserveLineBreaks),
    INT_KEY("Complex", complex),
    INT_KEY("Right2Left Reading", right2Left),
    INT_KEY("RenderPage", renderPage),
    INT_KEY("Character Encoding", characterEncoding),
    INT_KEY("Interpret as a book", interpretAsBook),
    INT_KEY("Illustrations", illustrations),
    INT_KEY("Render Rez", renderRez),
    INT_KEY("Ignore Text", ignoreText),
    INT_KEY("Image Format", imageFormat),
    INT_KEY("XScale", xScale),
    INT_KEY("YScale", yScale),
    INT_KEY("Scale Mode", scaleMode),
    INT_KEY("Render Depth", renderDepth),
    BYTE_KEY("Page Header", pageHeader),
    BYTE_KEY("Page Footer", pageFooter),
    STR_KEY("Page Header File", pageHeaderFile),
    STR_KEY("Page Footer File", pageFooterFile),
    BYTE_KEY("Hyperlinks", hyperlinks),
    BYTE_KEY("Bookmarks", bookmarks),
    BYTE_KEY("OPI Names", opiNames),
    ISTR_KEY("Link text for previous", linkPrevious),
    ISTR_KEY("Link text for first", linkFirst),
    ISTR_KEY("Link text for next", linkNext),
    BYTE_KEY("Image borders in HTML", imageBorders),
    {"Background color in HTML",
     [](ExportSettings* s, const char* v) {
       // The text "(null)" stands for no colour. The key still counts as present, and an empty
       // colour is not a plain background for corvanIsPlainBackground, so corvanSetAnalysisFlags
       // clears 0x200000 for the HTML formats in this case too.
       s->backgroundColour = v && strcmp(v, "(null)") != 0 ? v : "";
       s->hasBackgroundColour = true;
     }},
    {"Background image in HTML",
     [](ExportSettings* s, const char* v) { s->backgroundImage = v && strcmp(v, "(null)") != 0 ? v : ""; }},
    BYTE_KEY("Page Breaks", pageBreaks),
    ISTR_KEY("PageBreakText", pageBreakText),
    BYTE_KEY("Dehyphenation", dehyphenation),
    BYTE_KEY("Use Frames", useFrames),
    BYTE_KEY("Add Page links", addPageLinks),
    INT_KEY("Font Size Limit", fontSizeLimit),
    INT_KEY("Retain Layout", retainLayout),
    INT_KEY("ImageSubfolder", imageSubfolder),
    INT_KEY("JPEG Quality", jpegQuality),
};

// Character encodings: display name, converter, HTML charset, RTF character set.
struct EncodingRow {
  const char* name;
  const char* converter;
  const char* charset;
  int32_t rtf;
};
// Rows are referred to by position once loaded (corvanUtf8EncodingRow returns one,
// corvanIsUnicodeEncoding takes one), so a row inserted in the middle renumbers those after it.
const EncodingRow kEncodingRows[] = {
    {"Unicode (UTF-8)", "UTF8", "UTF-8", 0},
    {"Unicode (UTF-16 big-endian)", "UTF-16BE", "UTF-16BE", 0},
    {"Western European (ISO)", "ISO-8859-1", "ISO-8859-1", 0},
    {"Western European (Windows)", "CP1252", "windows-1252", 0},
    {"Central European (ISO)", "ISO-8859-2", "ISO-8859-2", 238},
    {"Central European (Windows)", "CP1250", "windows-1250", 238},
    {"Baltic (ISO)", "ISO-8859-4", "ISO-8859-4", 186},
    {"Baltic (Windows)", "CP1257", "windows-1257", 186},
    {"Cyrillic (ISO)", "ISO-8859-5", "ISO-8859-5", 204},
    {"Cyrillic (Windows)", "CP1251", "windows-1251", 204},
    {"Cyrillic (KOI8-R)", "KOI8-R", "KOI8-R", 204},
    {"Cyrillic (KOI8-U)", "KOI8-U", "KOI8-U", 204},
    {"Arabic (ISO)", "ISO-8859-6", "ISO-8859-6", 178},
    {"Arabic (Windows)", "CP1256", "windows-1256", 178},
    {"Greek (ISO)", "ISO-8859-7", "ISO-8859-7", 161},
    {"Greek (Windows)", "CP1253", "windows-1253", 161},
    {"Hebrew (ISO)", "ISO-8859-8", "ISO-8859-8", 177},
    {"Hebrew (Windows)", "CP1255", "windows-1255", 177},
    {"Turkish (ISO)", "ISO-8859-9", "ISO-8859-9", 162},
    {"Turkish (Windows)", "CP1254", "windows-1254", 162},
    {"Nordic (ISO)", "ISO-8859-10", "ISO-8859-10", 0},
    {"Thai (Windows)", "CP874", "windows-874", 222},
    {"Baltic Rim (ISO)", "ISO-8859-13", "ISO-8859-13", 186},
    {"Celtic (ISO)", "ISO-8859-14", "ISO-8859-14", 0},
    {"Western European (ISO-8859-15)", "ISO-8859-15", "ISO-8859-15", 0},
    {"Romanian (ISO)", "ISO-8859-16", "ISO-8859-16", 238},
    {"Vietnamese (Windows)", "CP1258", "windows-1258", 163},
    {"Japanese (Shift-JIS)", "SHIFT_JIS", "Shift_JIS", 128},
    {"Japanese (EUC)", "EUC-JP", "EUC-JP", 128},
    {"Japanese (JIS)", "ISO-2022-JP", "ISO-2022-JP", 128},
    {"Korean (EUC)", "EUC-KR", "EUC-KR", 129},
    {"Chinese Simplified (GB2312)", "GB2312", "GB2312", 134},
    {"Chinese Simplified (GBK)", "GBK", "GBK", 134},
    {"Chinese Simplified (GB18030)", "GB18030", "GB18030", 134},
    {"Chinese Traditional (Big5)", "BIG5", "Big5", 136},
    {"Western European (Mac)", "MACINTOSH", "macintosh", 77},
    {"DOS Latin US", "CP437", "IBM437", 255},
    {"DOS Latin 1", "CP850", "IBM850", 255},
};

// corvanOptionSummary returns this buffer itself, so the text lasts until the next call and must
// be copied to be kept.
char g_summary[1024];
// The same holds for the result of corvanImageHref: the next call overwrites it.
char g_href[512];

// Appends to a buffer that must already hold a terminated string. Text that does not fit is cut
// and the buffer stays terminated: with 500 of 512 bytes used, 11 more characters go in. A full
// buffer is left unchanged.
void appendF(char* buffer, size_t size, const char* format, ...) {
  size_t used = strlen(buffer);
  if (used + 1 >= size) return;
  va_list args;
  va_start(args, format);
  vsnprintf(buffer + used, size - used, format, args);
  va_end(args);
}

// Writes a text expanded by the caller; empty or short-ended texts give the current code.
int putExpanded(nozzle* n, istr text, int32_t units) {
  // The function takes ownership of the text and frees it on every path. Null means that the
  // expansion failed, and the recorded error is preferred to the general code.
  if (!text) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
  int rc = 0;
  // The reported count must match the real length. A count of 10 with a zero unit at index 4 gives
  // a length of 4 and is treated as a failure, so a cut text is not written. An empty text passes
  // and writes nothing.
  if (text[units] != 0 || static_cast<int32_t>(istrlen(text)) != units) rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
  if (!rc && units > 0 && kvoNozzlePut(n, text) < 0) rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_WRITE;
  free(text);
  return rc;
}

const ichar* sectionText(ExportSettings* s, int32_t kind, int start) {
  return s->style ? kvoStyleGetSectionText(s->style, kind, start) : nullptr;
}

}  // namespace

// ---- settings

int corvanSettingSet(ExportSettings* settings, const char* key, const char* value) {
  for (const KeySetter& k : kKeys) {
    if (strcmp(k.key, key) == 0) {
      k.set(settings, value);
      return 0;
    }
  }
  // An unknown key is an error here and changes nothing, whereas corvanSettingsFromValues passes
  // over unknown keys without a word.
  KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "Unknown export setting %s", key);
  return KVO_ERR_INVALID_ARG;
}

void corvanSettingsFromValues(ExportSettings* settings, const std::map<std::string, std::string>& values) {
  // This flag is decided anew from the map on each call. Other settings whose keys are absent keep
  // the values they had.
  settings->hasBackgroundColour = values.count("Background color in HTML") != 0;
  for (const KeySetter& k : kKeys) {
    auto it = values.find(k.key);
    if (it != values.end()) k.set(settings, it->second.c_str());
  }
}

// ---- tables

const char* corvanFormatExtension(int32_t code) { return code >= 0 && code <= 11 ? kFormats[code].extension : ""; }
const char* corvanImageExtension(int32_t code) { return code >= 0 && code <= 6 ? kImageExtensions[code] : ""; }
// An unknown code gives an empty string and not null, so the result can be passed straight to
// "%s".
const char* getExportFormatName(int32_t code) { return code >= 0 && code <= 10 ? kFormats[code].name : ""; }

// ---- derived rules

bool corvanRetainLayout(const ExportSettings* s) {
  // The stored setting alone is not the answer: Palm output and thread runs (threadCount above 0)
  // ignore it. Code that wants the effective layout should ask here and not read retainLayout.
  return s->outputFormat != CORVAN_PALM && s->threadCount == 0 && s->retainLayout != 0;
}
bool corvanFilePerPage(const ExportSettings* s) {
  // HTML 4 with CSS and a retained layout is split by page even when "File Per Page" is off, and
  // Epub is not split even when it is on. Elsewhere the setting decides.
  if (s->outputFormat == CORVAN_HTML4_CSS && s->retainLayout && s->threadCount == 0) return true;
  if (corvanIsEpubFormat(s->outputFormat)) return false;
  return s->filePerPage != 0;
}
bool corvanUsesPageLinks(const ExportSettings* s) { return corvanFilePerPage(s) || s->useFrames; }
// Codes 1 to 9 cover the HTML, Epub and RTF families; plain text (0), Palm (10) and 11 fall
// outside. corvanExportOpen uses this to decide whether links are loaded.
bool corvanIsTextFormat(int32_t code) { return code >= 1 && code <= 9; }
bool corvanIsHtmlFormat(int32_t code) { return code >= 1 && code <= 4; }
bool corvanHasHtmlText(const ExportSettings* s) {
  return s->outputText && s->outputFormat >= 1 && s->outputFormat <= 6;
}
bool corvanIsEpubFormat(int32_t code) { return code == CORVAN_EPUB || code == CORVAN_EPUB_CSS; }
bool corvanIsCssFormat(int32_t code) { return code == CORVAN_HTML4_CSS || code == CORVAN_EPUB_CSS; }
bool corvanIsPalmFormat(int32_t code) { return code == CORVAN_PALM; }
// A range test, so it depends on the RTF, Word and Lexoria codes staying next to each other.
bool corvanIsRtfFamily(int32_t code) { return code >= CORVAN_RTF && code <= CORVAN_LEXORIA; }
bool corvanIsLayoutFormat(int32_t code, int32_t flag) {
  // Leaves out Simple HTML (1) and HTML 4 with CSS (4). Callers pass either the stored layout
  // setting or the result of corvanRetainLayout, which differ in thread runs.
  return (code == 2 || code == 3 || code == 5 || code == 6) && flag != 0;
}
bool corvanIncludeCaptions(const ExportSettings* s) { return !corvanRetainLayout(s) && s->includeCaptions; }
bool corvanDehyphenate(const ExportSettings* s) {
  // Kept line breaks win over dehyphenation. With a retained layout it is also off for formats 0,
  // 1 and 4.
  if (!s->dehyphenation || s->preserveLineBreaks) return false;
  if (corvanRetainLayout(s) && (s->outputFormat == 0 || s->outputFormat == 1 || s->outputFormat == 4)) return false;
  return true;
}
bool corvanIsSimpleImageMode(int32_t value) { return value == 0 || value == 1 || value == 5; }
bool corvanPositionedLayout(const ExportSettings* s) {
  // All conditions must hold together: no page rendering, image mode 0, 1 or 5, HTML 4 with CSS,
  // an effective retained layout and text output. corvanSetAnalysisFlags and corvanExportOpen both
  // branch on this result.
  return !s->renderPage && corvanIsSimpleImageMode(s->outputImages) && s->outputFormat == CORVAN_HTML4_CSS &&
         corvanRetainLayout(s) && s->outputText;
}
bool corvanIsPlainBackground(const char* text) {
  return text && (strcasecmp(text, "white") == 0 || strcasecmp(text, "#000000") == 0);
}
bool corvanIsUnicodeEncoding(const ExportSettings* s, int32_t row) {
  // A row outside the table counts as not Unicode, which includes every row while
  // corvanLoadEncodings has not run.
  if (row < 0 || row >= static_cast<int32_t>(s->encodings.size())) return false;
  const std::string& c = s->encodings[static_cast<size_t>(row)].converter;
  return strcasecmp(c.c_str(), "UTF8") == 0 || strcasecmp(c.c_str(), "UTF-16BE") == 0;
}

// ---- encodings

int32_t corvanUtf8EncodingRow(const ExportSettings* settings) {
  for (size_t i = 0; i < settings->encodings.size(); i++)
    if (strcasecmp(settings->encodings[i].converter.c_str(), "UTF8") == 0) return static_cast<int32_t>(i);
  // Also the answer while the encodings are not loaded.
  return -1;
}

int corvanLoadEncodings(ExportSettings* settings) {
  // A filled table is kept, so repeated calls are cheap and do not add the rows twice.
  if (!settings->encodings.empty()) return 0;
  for (const EncodingRow& r : kEncodingRows)
    settings->encodings.push_back({u16Of(r.name), r.converter, r.charset, r.rtf});
  return 0;
}

void corvanFreeEncodings(ExportSettings* settings) {
  settings->encodings.clear();
  // Clearing alone keeps the capacity; this asks for the memory back. corvanLoadEncodings can fill
  // the table again afterwards.
  settings->encodings.shrink_to_fit();
}

void corvanFreeSectionTexts(ExportSettings* settings) {
  // The loop runs over the addresses of the fields so that the fields themselves become null,
  // which makes a second call harmless.
  for (istr* t : {&settings->threadStart, &settings->threadEnd, &settings->pageStart, &settings->pageEnd}) {
    free(*t);
    *t = nullptr;
  }
}

void corvanPrefsFreeStrings(ExportSettings* settings) {
  settings->pageHeaderFile.clear();
  settings->pageFooterFile.clear();
  settings->linkPrevious.clear();
  settings->linkFirst.clear();
  settings->linkNext.clear();
  settings->backgroundColour.clear();
  settings->backgroundImage.clear();
  settings->pageBreakText.clear();
  settings->fontsFolder.clear();
  settings->fontsIndex.clear();
  corvanFreeSectionTexts(settings);
  settings->prefsInputMap = nullptr;  // the preferences own it
}

// ---- run

void corvanSetRunwayLimits(ExportSettings* settings) {
  Runway* r = settings->runway;
  bool retain = corvanRetainLayout(settings);
  int32_t f = settings->outputFormat;
  runwaySetLimit(r, RUNWAY_LIMIT_TABLE_SPACING, f == 0 && retain ? 2 : 1);
  runwaySetLimit(r, RUNWAY_LIMIT_FONT_SIZE_DIFF, f == 4 && retain ? 10 : 19);
  // A font size limit of 0 means not set and gives 20.
  runwaySetLimit(r, RUNWAY_LIMIT_MIN_FONT_SIZE, settings->fontSizeLimit ? settings->fontSizeLimit : 20);
  if (retain) {
    runwaySetLimit(r, RUNWAY_LIMIT_BIG_GAP_RATIO, 3);
    runwayMarkLimitSet(r, RUNWAY_LIMIT_BIG_GAP_RATIO);
  }
}

ProgBar* corvanQuietProgress(void) { return kvoProgressCreate(100); }

int corvanCreateProgress(ExportSettings* settings) {
  // An existing record is kept, so a caller can supply its own before the run opens.
  if (!settings->progress) {
    settings->progress = kvoProgressCreate(10001);
    if (!settings->progress) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  }
  // The amount shared out among the pages: a run of 8 pages gets 1250 for each. It stays one below
  // the 10001 the record was created with.
  settings->progressTotal = 10000.0f;
  // The application hangs its status-bar or dialog callbacks on the record (progressMode).
  runwaySetProgress(settings->runway, settings->progress);
  return 0;
}

// Prepares the Runway for a run, either the caller's or a new one. A new one is marked with
// ownsRunway, because closing the run does not free it and whoever holds the settings must.
static int corvanRunwayInit(ExportSettings* settings) {
  if (!settings->runway) {
    settings->runway = runwayCreate(settings->dataFile.empty() ? nullptr : settings->dataFile.c_str());
    if (!settings->runway) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    settings->ownsRunway = 1;
  }
  // The result is dropped on purpose: an unusable fonts folder does not stop the export.
  if (!settings->fontsFolder.empty()) (void)runwaySetBaseDir(settings->runway, settings->fontsFolder.c_str());
  corvanSetRunwayLimits(settings);
  int rc = corvanCreateProgress(settings);
  if (rc) return rc;
  // Names from an earlier run must go, since corvanDeleteWrittenImages unlinks whatever this list
  // holds.
  runwayClearImageNames(settings->runway);
  if (!settings->wordMapFile.empty() && runwayLoadWordMap(settings->runway, settings->wordMapFile.c_str()))
    kvoClearError();  // a missing word map is not an error of the export
  // Crop boxes of earlier runs go as well. A box meant for this run can therefore be added only
  // after corvanExportOpen, as addTableCropBox does.
  runwayFreeAnnotItems(settings->runway);
  return 0;
}

void corvanSetAnalysisFlags(ExportSettings* settings) {
  // Starts with the defaults plus a fixed set of bits, then clears each bit whose condition fails.
  // A few bits are set again further down, so the order of the statements matters.
  uint32_t f = kvoDefaultDocFlags | 0x8672f995u;
  bool R = corvanRetainLayout(settings);
  int32_t F = settings->outputFormat;
  bool positioned = corvanPositionedLayout(settings);
  if (F == 0 || (R && F == 1)) f &= ~0x400000u;
  if (!settings->complex || corvanIsLayoutFormat(F, R)) f &= ~0x20u;
  if (!corvanIncludeCaptions(settings)) f &= ~0x10u;
  if (!corvanDehyphenate(settings)) f &= ~0x1u;
  if ((F == 1 || F == 2 || F == 10) && !settings->preserveLineBreaks) f &= ~0x4u;
  if (!settings->illustrations || !settings->outputImages) f &= ~0x80u;
  // Cleared unless text is ignored, and cleared for positioned output in any case. The last test
  // for renderPage sets the same two bits again.
  if (!settings->ignoreText || positioned) f &= ~0x80000100u;
  if (R) f &= ~0x800u;
  if (R || F == 5 || F == 6 || F == 10) f &= ~0x1000u;
  if (!R) f &= ~0x2000u;
  if (!corvanIsCssFormat(F)) f &= ~0x4000u;
  if (!settings->preserveLineBreaks || (R && (F == 0 || F == 1))) f &= ~0x8000u;
  // Stays set only when bookmarks are wanted and the document has none of its own, so the document
  // must be in the settings before this runs.
  if (!settings->bookmarks || (settings->doc && kvoDocGetBookmarkCount(settings->doc) > 0)) f &= ~0x20000u;
  if (!settings->interpretAsBook) f &= ~0x100000u;
  if ((settings->hasBackgroundColour && !corvanIsPlainBackground(settings->backgroundColour.c_str()) && F >= 1 &&
       F <= 4) ||
      positioned)
    f &= ~0x200000u;
  if (!positioned) {
    f &= ~0x2000000u;
  } else if (settings->right2Left) {
    f |= 0x40u;
  }
  if (!settings->renderPage && !(positioned && settings->threadCount == 0)) f &= ~0x4000000u;
  // Reading from right to left counts when no layout is retained, or when the format is one of
  // those corvanIsLayoutFormat names.
  if (settings->right2Left && (!R || corvanIsLayoutFormat(F, settings->retainLayout))) f |= 0x8000000u;
  // Must stay below the ignoreText test, which would otherwise clear these bits again for a
  // rendered page.
  if (settings->renderPage) f |= 0x80000100u;
  kvoDocSetFlags(settings->doc, f, kvoDefaultDocFlags2);
}

void corvanLoadConfig(ExportSettings* settings) {
  char folder[512] = "";
  // A folder given in the settings wins over the installed one. If neither can be found the run
  // goes on without the configuration.
  if (!settings->installFolder.empty()) {
    snprintf(folder, sizeof folder, "%s", settings->installFolder.c_str());
  } else if (getInstallFolder(folder, sizeof folder)) {
    kvoClearError();
    return;
  }
  std::string path = std::string(folder) + "/export/CorvanX.cfg";
  prefs* config = nullptr;
  if (prefsReadFile(&config, path.c_str(), nullptr, nullptr) || !config) {
    kvoClearError();  // an unreadable configuration is not an error
    return;
  }
  runwayReadLimits(settings->runway, config);
  // The flags are read back, changed and stored, so the configuration file adjusts what
  // corvanSetAnalysisFlags chose. Calling the two in the other order would lose the file's
  // changes.
  uint32_t f1 = 0, f2 = 0;
  kvoDocGetFlags(settings->doc, &f1, &f2);
  kvoDocReadFeatures(config, &f1);
  kvoDocReadXFeatures(config, &f2);
  kvoDocSetFlags(settings->doc, f1, f2);
  prefsFree(config);
}

// Builds the map that makes symbol fonts readable in the output. For a markup style it leads from
// Unicode back to the font's one-byte code; otherwise it leads from the code to a character or a
// bracketed glyph name. One failed entry discards the whole map and gives null.
InputMap* corvanSymbolInputMap(ExportSettings* settings) {
  InputMap* map = kvoInputMapCreate();
  if (!map) return nullptr;
  static const ichar kEmpty[1] = {0};
  auto set = [&](const char* font, ichar code, const ichar* text) {
    return kvoInputMapSetChar(map, font, code, text, nullptr) == 0;
  };
  bool ok = true;
  const char* names[256];
  bool markup = settings->style && kvoStyleGetMarkupFlag(settings->style);
  if (markup) {
    // Unicode of each glyph of the two built-in encodings back to its one-byte code.
    const struct {
      const char* pattern;
      int encoding;
    } tables[2] = {{"*Symbol", 4}, {"*Zapf*Dingbats*", 5}};
    for (const auto& t : tables) {
      // Mapped to empty text, so this character vanishes from the output.
      ok = ok && set(t.pattern, 0xE002, kEmpty);
      ipGetEncodingGlyphNames(names, t.encoding);
      for (int code = 1; ok && code < 256; code++) {
        if (!names[code] || strcmp(names[code], ".notdef") == 0) continue;
        uint32_t u = ipGlyphNameToUnicode(names[code]);
        // Names without a Unicode value are left out, and so are values above 0xFFFF, which do not
        // fit one ichar.
        if (!u || u > 0xFFFF) continue;
        ichar byte[2] = {static_cast<ichar>(code), 0};
        // In the Symbol encoding "alpha" has code 0x61, so U+03B1 is mapped to the one character
        // "a", which the Symbol font shows as alpha again.
        ok = set(t.pattern, static_cast<ichar>(u), byte);
      }
    }
  } else {
    ok = set("*Symbol", 0xE002, kEmpty);
    ipGetEncodingGlyphNames(names, 4);
    for (int code = 1; ok && code < 256; code++) {
      if (!names[code] || strcmp(names[code], ".notdef") == 0) continue;
      uint32_t u = ipGlyphNameToUnicode(names[code]);
      ichar text[80];
      // Code 0x31 is "one", U+0031, and stays "1". Code 0x61 is "alpha", U+03B1, so code and
      // Unicode differ and the text becomes "[.alpha]".
      if (u == static_cast<uint32_t>(code) && code >= 0x20 && code < 0x7F) {
        text[0] = static_cast<ichar>(code);
        text[1] = 0;
      } else {
        char bracket[80];
        snprintf(bracket, sizeof bracket, "[.%s]", names[code]);
        ctoistr(text, bracket);
      }
      ok = set("*Symbol", static_cast<ichar>(code), text);
    }
  }
  if (!ok) {
    kvoInputMapFree(map);
    return nullptr;
  }
  return map;
}

// Opens a run in a fixed order: Runway, document, permission, thread count, style, maps, flags,
// links, configuration. On success the settings own all of it until corvanExportClose. The later
// failures release the run but leave the progress record, so callers close after a failed open as
// well.
int corvanExportOpen(ExportSettings* settings, IPDoc* ipdoc, int32_t kind) {
  // The application's document stays the application's: the record holds the run's own
  // document from here on, or none, so that closing a failed run never frees the caller's.
  KVODoc* appDoc = settings->doc;
  settings->doc = nullptr;
  int rc = corvanRunwayInit(settings);
  if (rc) {
    kvoProgressFree(settings->progress);
    settings->progress = nullptr;
    return rc;
  }
  uint32_t openFlag =
      (corvanPositionedLayout(settings) || settings->renderPage) && settings->threadCount == 0 ? 0x4000000u : 0;
  KVODoc* doc = ipdoc ? kvoDocCreateFromIPDoc(settings->runway, ipdoc, openFlag) : nullptr;
  if (!doc) {
    rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT;
    kvoProgressFree(settings->progress);
    settings->progress = nullptr;
    runwaySetProgress(settings->runway, nullptr);
    return rc;
  }
  bool encrypted = ipdoc->encrypted || ipDocGetEncryptDict(ipdoc) != nullptr;
  // 0x10 is the PDF permission bit for copying and extracting text and graphics. It is tested only
  // for encrypted documents, since it means nothing in others.
  if (encrypted && !(ipDocGetPermissions(ipdoc) & 0x10)) {
    kvoDocFree(doc);
    const char* name = appDoc ? kvoDocGetFileName(appDoc) : nullptr;
    KVO_SET_ERROR(KVO_ERR_READ, "%s is protected. Extraction is not permitted", name && *name ? name : "The document");
    kvoProgressFree(settings->progress);
    settings->progress = nullptr;
    runwaySetProgress(settings->runway, nullptr);
    return KVO_ERR_READ;
  }
  if (kind == 1) {
    int32_t threads = kvoDocGetThreadCount(doc);
    // A document without threads still counts as one, because a threadCount of 0 means a page run
    // wherever the settings are read.
    settings->threadCount = threads > 0 ? threads : 1;
  } else {
    settings->threadCount = 0;
  }
  // The document the settings name keeps its file name for the export's macros.
  if (appDoc && kvoDocGetFileName(appDoc)[0]) kvoDocSetFileName(doc, kvoDocGetFileName(appDoc));
  corvanFreeSectionTexts(settings);
  settings->doc = doc;
  OutputMap* outputMap = nullptr;
  KVOStyle* style = corvanCreateStyle(settings, &outputMap);
  if (!style) {
    rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
    // Taken out of the settings before it is freed, so that the caller's corvanExportClose does
    // not free it a second time.
    settings->doc = nullptr;
    kvoDocFree(doc);
    corvanFreeSectionTexts(settings);
    kvoProgressFree(settings->progress);
    settings->progress = nullptr;
    runwaySetProgress(settings->runway, nullptr);
    return rc;
  }
  kvoStyleSetOutputMap(style, outputMap);
  settings->style = style;
  settings->outputMap = outputMap;
  InputMap* input = corvanSymbolInputMap(settings);
  // The preferences' map is merged into the run's own and not used directly, because
  // corvanReleaseRun frees inputMap while the preferences keep theirs.
  if (input && settings->prefsInputMap && (rc = kvoInputMapMerge(input, settings->prefsInputMap)) != 0) {
    kvoInputMapFree(input);
    corvanReleaseRun(settings);
    return rc;
  }
  if (!input) {
    rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    corvanReleaseRun(settings);
    return rc;
  }
  settings->inputMap = input;
  // Needs the document and the thread count in place, as the rules behind the flags read both.
  corvanSetAnalysisFlags(settings);
  kvoProgressReset(settings->progress);
  runwaySetProgress(settings->runway, settings->progress);
  if (settings->hyperlinks && settings->threadCount == 0 && corvanIsTextFormat(settings->outputFormat)) {
    rc = kvoDocLoadLinks(doc);
    if (rc) {
      corvanReleaseRun(settings);
      return rc;
    }
  }
  corvanLoadConfig(settings);
  int32_t pages = settings->lastPage - settings->firstPage + 1;
  // An empty or reversed range counts as one page, which avoids dividing by zero.
  settings->pageShare = settings->progressTotal / static_cast<float>(pages > 0 ? pages : 1);
  // Errors left by optional steps are dropped here, as corvanCurrentCode would report such a
  // leftover instead of the code of a later failure.
  kvoClearError();
  return 0;
}

// May run twice for one run, first when corvanExportOpen fails and again in corvanExportClose,
// which is why each pointer is set to null once released. The Runway survives, and so does the
// progress record, which is only detached from it.
void corvanReleaseRun(ExportSettings* settings) {
  // The Runway's references to the document and style are removed first, so that it is not left
  // pointing at freed objects.
  if (settings->runway && runwayGetCurrentDoc(settings->runway) == settings->doc)
    runwaySetCurrentDoc(settings->runway, nullptr);
  if (settings->runway && runwayGetCurrentStyle(settings->runway) == settings->style)
    runwaySetCurrentStyle(settings->runway, nullptr);
  kvoDocFree(settings->doc);
  settings->doc = nullptr;
  // Only forgotten here, not freed: the code that fetched the page has to free it, and before this
  // call, since its document is already gone.
  settings->page = nullptr;
  kvoStyleFree(settings->style);  // frees an owned picture style
  settings->style = nullptr;
  settings->picStyle = nullptr;
  kvoOutputMapFree(settings->outputMap);
  settings->outputMap = nullptr;
  kvoInputMapFree(settings->inputMap);
  settings->inputMap = nullptr;
  corvanFreeSectionTexts(settings);
  if (settings->runway) runwaySetProgress(settings->runway, nullptr);
}

// The image names and annotation items are dropped here, so anything that needs them, such as
// inserting pictures into an RTF file or corvanDeleteWrittenImages, must come earlier.
void corvanExportClose(ExportSettings* settings) {
  corvanReleaseRun(settings);
  kvoProgressFree(settings->progress);
  settings->progress = nullptr;
  if (settings->runway) {
    runwayClearImageNames(settings->runway);
    runwayFreeAnnotItems(settings->runway);
  }
  // Thread mode switched "Retain Layout" off for its own run only.
  if (settings->savedRetainLayout >= 0) {
    // A saved value of -1 means that nothing was saved; resetting it keeps a second close from
    // overwriting a setting changed in between.
    settings->retainLayout = settings->savedRetainLayout;
    settings->savedRetainLayout = -1;
  }
}

// ---- document and page markup

int corvanPutDocumentStart(nozzle* n, ExportSettings* s) {
  int32_t units = 0;
  istr t = kvoDocExpandText(s->style, s->doc, sectionText(s, KVO_SECTION_DOCUMENT, 1), &units);
  return putExpanded(n, t, units);
}
int corvanPutDocumentEnd(nozzle* n, ExportSettings* s) {
  int32_t units = 0;
  istr t = kvoDocExpandText(s->style, s->doc, sectionText(s, KVO_SECTION_DOCUMENT, 0), &units);
  return putExpanded(n, t, units);
}
int corvanPutDocumentText(nozzle* n, ExportSettings* s, const ichar* text) {
  // No text is nothing to do. Without this test putExpanded could take a null expansion for a
  // failure.
  if (!text || !*text) return 0;
  int32_t units = 0;
  istr t = kvoDocExpandText(s->style, s->doc, text, &units);
  return putExpanded(n, t, units);
}
// Expands the same document section as corvanPutDocumentStart, but through the current page, so
// s->page must be set.
int corvanPutPageDocumentStart(nozzle* n, ExportSettings* s) {
  int32_t units = 0;
  istr t = kvoPageExpandText(s->page, s->style, sectionText(s, KVO_SECTION_DOCUMENT, 1), &units);
  return putExpanded(n, t, units);
}
int corvanPutPageDocumentEnd(nozzle* n, ExportSettings* s) {
  int32_t units = 0;
  istr t = kvoPageExpandText(s->page, s->style, sectionText(s, KVO_SECTION_DOCUMENT, 0), &units);
  return putExpanded(n, t, units);
}
int corvanPutPageMarkup(nozzle* n, ExportSettings* s, int start) {
  int32_t units = 0;
  istr t = kvoPageExpandText(s->page, s->style, sectionText(s, KVO_SECTION_PAGE, start), &units);
  return putExpanded(n, t, units);
}

int corvanWriteCss(ExportSettings* settings) {
  int rc = CSSStyleWrite(settings->doc, settings->style, settings->outputFolder.c_str());
  // This code is taken to mean that there is no style sheet to write, and it must not fail the
  // export.
  if (rc == KVO_ERR_NO_SUCH_OBJECT) {
    kvoClearError();
    return 0;
  }
  return rc;
}

// Both names must lie on one file system, as rename() cannot move between two. On failure the
// temporary file stays, and corvanWritePictures removes it itself.
int corvanReplaceFile(const char* target, const char* temporary) {
  // rename() replaces the target in one step: nothing is deleted before the new file is there.
  if (rename(temporary, target) != 0) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "rename: %s", strerror(errno));
    return KVO_ERR_OPEN;
  }
  return 0;
}

void corvanDeleteWrittenImages(ExportSettings* settings) {
  // Only the RTF family's pictures are removed; for the other formats the picture files stay on
  // disk.
  if (!corvanIsRtfFamily(settings->outputFormat) || !settings->runway) return;
  int32_t count = 0;
  // One block of strings, each ended by a zero byte and followed directly by the next, so adding
  // the length plus one reaches the next name.
  const char* names = runwayGetImageNames(settings->runway, &count);
  for (int32_t i = 0; names && i < count; i++) {
    unlink(names);
    names += strlen(names) + 1;
  }
}

// ---- pictures

uint32_t corvanPictureFlags(const ExportSettings* s) {
  int32_t format = s->imageFormat;
  // RTF text takes JPEG or PNG only, so the other formats get the PNG flag. corvanPictureFileName
  // and corvanWritePictures make the same switch to format 5, and all three must agree or the
  // extension would not match the contents.
  if (corvanIsRtfFamily(s->outputFormat) && s->outputText && format != 0 && format != 1) return 0x10;
  switch (format) {
    case 0: return 0x1001;
    case 1: return 0x1041;
    case 2: return 0x2004;
    case 3: return 0x402004;
    case 4: return 0x20;
    case 5: return 0x10;
    case 6: return 0x2;
    default: return 0;
  }
}

int32_t corvanResolutionDpi(int32_t index) {
  static const int32_t kDpi[9] = {72, 100, 150, 300, 400, 600, 720, 800, 1200};
  // Index 3 gives 300. An index outside 1 to 8 gives 72, the same as entry 0.
  return index >= 1 && index <= 8 ? kDpi[index] : 72;
}

int corvanSetupPicStyle(KVOStyle* style, ExportSettings* settings) {
  KVOPicStyle* pic = kvoPicStyleCreate();
  if (!pic) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  kvoStyleSetPicStyle(style, pic);
  // From here the style frees the picture style. The pointer in the settings is a second
  // reference, which corvanReleaseRun only clears.
  style->ownsPicStyle = 1;
  settings->picStyle = pic;
  uint32_t flags = corvanPictureFlags(settings);
  kvoPicStyleSetFlags(pic, flags);
  int32_t depth = settings->renderDepth;
  // Flag 0x1 marks the two JPEG formats, which get at least depth 3, greyscale: a bitmap depth of
  // 1 becomes 3.
  if ((flags & 0x1) && depth < 3) depth = 3;
  // Flag 0x4 marks the two TIFF formats, the only ones that keep depth 5, cmyk. PNG has flags
  // 0x10, so its 5 becomes 4.
  if (depth == 5 && !(flags & 0x4)) depth = 4;
  // The corrected depth goes back into the settings, so corvanOptionSummary names the depth really
  // used.
  settings->renderDepth = depth;
  if (kvoPicStyleSetColourFormat(pic, depth)) kvoClearError();
  // In mode 4 the resolution takes the place of the horizontal scale, and xScale and yScale are
  // not used.
  if (settings->scaleMode == 4)
    kvoPicStyleSetScaling(pic, 4, corvanResolutionDpi(settings->renderRez), 0);
  else
    kvoPicStyleSetScaling(pic, settings->scaleMode, settings->xScale, settings->yScale);
  if (settings->outputImages) {
    if (!corvanIncludeCaptions(settings) || corvanIsLayoutFormat(settings->outputFormat, settings->retainLayout)) {
      std::string first = ipGStrTranslate("Extracted on [TODAY]");
      kvoPicStyleSetCaptions(pic, first.c_str(), ipGStrTranslate("Taken from:[FILENAME], [TITLE] page [PAGENUM]"));
    } else {
      kvoPicStyleSetCaptions(pic, "Caption:[CAPTION]", ipGStrTranslate("Taken from:'[TITLE]' page [PAGENUM]"));
    }
  }
  kvoPicStyleSetQuality(pic, settings->jpegQuality);
  kvoPicStyleSetValue(pic, 0);
  return 0;
}

namespace {

// Takes ownership of the text and frees it. Failure and an empty expansion look the same, so
// callers that need a name treat an empty result as an error.
std::string expandUtf8(istr text) {
  std::string out;
  if (!text) return out;
  char* u = istrtoUTF8Alloc(text);
  if (u) out = u;
  free(u);
  free(text);
  return out;
}

}  // namespace

// Builds the target path and creates its subfolder if needed. The buffer must hold at least 512
// bytes. With folder "out", the image subfolder on, the name "report", [PAGENUM] giving "3",
// picture 4 and JPEG, an HTML export gets "out/images/report3-04.jpg".
int corvanPictureFileName(ExportSettings* s, char* path, DItemPicture* picture) {
  std::string folder = s->outputFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string sub;
  bool rtfText = corvanIsRtfFamily(s->outputFormat) && s->outputText;
  // Epub pictures go to the package's own folder whatever the setting says, and the RTF family
  // gets no subfolder at all.
  if (corvanIsEpubFormat(s->outputFormat))
    sub = "OPS/images/";
  else if (s->imageSubfolder && !corvanIsRtfFamily(s->outputFormat))
    sub = "images/";
  if (!sub.empty())
    if (int rc = kvoMkdirs((folder + "/" + sub).c_str())) return rc;
  int32_t units = 0;
  std::string page = expandUtf8(kvoPageExpandTextC(s->page, s->style, "[PAGENUM]", &units));
  if (page.empty()) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
  char number[32];
  snprintf(number, sizeof number, "-%02d", picture->picNumber);  // as [PIC_NUM] writes it
  int32_t format = s->imageFormat;
  if (rtfText && format != 0 && format != 1) format = 5;
  std::string name;
  if (corvanIsEpubFormat(s->outputFormat)) {
    name = "image" + page + number;
  } else if (rtfText) {
    // Pictures for RTF text get names without the document's name, such as "_T_3-04.png", because
    // they are meant to be embedded in the file.
    name = "_T_" + page + number;
  } else {
    name = expandUtf8(kvoDocExpandTextC(s->style, s->doc, "[HTTP_SAFE [CLEAN_FILENAME]]", &units));
    if (name.empty()) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
    name += page + number;
  }
  snprintf(path, 512, "%s/%s%s%s", folder.c_str(), sub.c_str(), name.c_str(), corvanImageExtension(format));
  kvoLimitFileName(path);
  return 0;
}

int corvanWritePictures(ExportSettings* s, DItemPicture** pictures, float share, int32_t count) {
  if (!pictures || count <= 0) return 0;
  int32_t savedFormat = s->imageFormat;
  // Changed for the whole loop so that names and picture data agree. Failures leave by break and
  // not by return, so the old format is put back below.
  if (corvanIsRtfFamily(s->outputFormat) && s->outputText && s->imageFormat != 0 && s->imageFormat != 1)
    s->imageFormat = 5;
  float step = share / static_cast<float>(count);
  int rc = 0;
  for (int32_t i = 0; i < count && !rc; i++) {
    DItemPicture* pic = pictures[i];
    IPPage* ippage = s->page ? s->page->ippage : nullptr;
    // The image's samples: its XObject stream (inline images and rendered areas have none).
    IPStream* stream = pic && pic->vis ? ipImageGetStreamObj(static_cast<IPVis*>(pic->vis)) : nullptr;
    // Skipped pictures still step the progress, so the steps of a full run add up to the share the
    // caller gave.
    if (!stream || !ippage) {
      kvoProgressStep(s->progress, step);
      continue;
    }
    char path[512];
    if ((rc = corvanPictureFileName(s, path, pic)) != 0) break;
    // The temporary file lies beside its target, so the rename replaces it in one step.
    std::string temporary = std::string(path) + ".part";
    IPObj value{};
    ipObjSetStream(stream, &value);
    PictureInfo* info = pictureFromStream(ippage, &value);
    if (!info) {
      kvoClearError();  // an image no exporter writes is passed over
      kvoProgressStep(s->progress, step);
      continue;
    }
    // The stream carries only the samples. Number, displayed size and flips belong to this use of
    // the image on the page and are copied from the item.
    info->image = pic->vis;
    info->pictureNumber = static_cast<uint32_t>(pic->picNumber);
    info->displayWidth = pic->displayWidth;
    info->displayHeight = pic->displayHeight;
    info->flipVertical = pic->flipVertical;
    info->flipHorizontal = pic->flipHorizontal;
    rc = kvoPicWriteFile(info, s->style, temporary.c_str());
    pictureFree(info);
    if (rc) {
      unlink(temporary.c_str());
      break;
    }
    // Writing can succeed without producing a file; then there is nothing to rename or to record.
    if (access(temporary.c_str(), F_OK) != 0) {
      kvoProgressStep(s->progress, step);
      continue;  // nothing to write for this picture
    }
    if ((rc = corvanReplaceFile(path, temporary.c_str())) != 0) {
      unlink(temporary.c_str());
      break;
    }
    // Recorded only after the rename, so the list names finished files and not temporary ones.
    if (s->runway && (rc = runwayAddImageName(s->runway, path)) != 0) break;
    kvoProgressStep(s->progress, step);
    // Checked after the picture is complete, so cancelling leaves whole files behind.
    if (kvoProgressCheckCancel(s->progress)) rc = KVO_ERR_CANCEL;
  }
  s->imageFormat = savedFormat;
  return rc;
}

int corvanFinishMultipageTiff(ExportSettings* s) {
  KVOImageStream* stream = s->picStyle ? kvoPicStyleGetOutput(s->picStyle) : nullptr;
  // No open stream means that no multipage file was written, which is not an error.
  if (!stream) return 0;
  std::string written = stream->path;
  // Frees the stream, so its path is copied first. The file is moved to its final name only after
  // this.
  kvoPicStyleFreeOutput(s->picStyle);
  std::string sub;
  if (s->imageSubfolder && !corvanIsRtfFamily(s->outputFormat)) {
    sub = "images/";
    if (int rc = kvoMkdirs((s->outputFolder + "/" + sub).c_str())) return rc;
  }
  int32_t units = 0;
  std::string name = expandUtf8(kvoDocExpandTextC(s->style, s->doc, "[FILENAME]", &units));
  if (name.empty()) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
  char target[512];
  snprintf(target, sizeof target, "%s/%s%s.tif", s->outputFolder.c_str(), sub.c_str(), name.c_str());
  return corvanReplaceFile(target, written.c_str());
}

// Returns a template whose macros are expanded later, not a finished address.
const char* corvanImageHref(const ExportSettings* settings) {
  g_href[0] = 0;
  if (settings->imageSubfolder) appendF(g_href, sizeof g_href, "images/");
  // Must give the same name as corvanPictureFileName builds from name, page and picture number, or
  // the links would miss the files.
  const char* ref = "[HTTP_SAFE [FTRUNC [CLEAN_FILENAME][PAGENUM]-[PIC_NUM]]]";
  if (settings->opiNames)
    appendF(g_href, sizeof g_href, "[HTTP_SAFE [OPINAME %s]]", ref);
  else
    appendF(g_href, sizeof g_href, "%s", ref);
  appendF(g_href, sizeof g_href, "[PIC_EXT]");
  return g_href;
}

// ---- option summary

const char* corvanRenderKindName(int32_t kind) {
  switch (kind) {
    case 1: return ipGStrTranslate(", bitmap rendering");
    case 2: return ipGStrTranslate(", dithered rendering");
    case 3: return ipGStrTranslate(", greyscale rendering");
    case 5: return ipGStrTranslate(", cmyk rendering");
    default: return "";
  }
}

// Builds one line from the options in effect. RTF text with pictures and nothing else switched on
// reads "RTF + images.", and the closing full stop is there even when neither text nor images are
// on.
const char* corvanOptionSummary(const ExportSettings* s, int noLayout) {
  static const char* const kImageNames[7] = {"JPEG", "JPEG (progressive)", "Tiff", "Tiff (multipage)", "", "PNG", "EPS"};
  auto text = [](const char* words) { return ipGStrTranslate(words); };
  char* b = g_summary;
  const size_t n = sizeof g_summary;
  b[0] = 0;
  int32_t F = s->outputFormat;
  if (s->outputText) {
    appendF(b, n, "%s", getExportFormatName(F));
    if (s->retainLayout && !noLayout) appendF(b, n, "%s", text(" with layout"));
    if (s->preserveLineBreaks) appendF(b, n, "%s", text(", line-breaks"));
    if (s->interpretAsBook) appendF(b, n, "%s", text(", speech marks"));
    if (s->right2Left) appendF(b, n, "%s", text(", right-to-left"));
    if (corvanFilePerPage(s)) appendF(b, n, "%s", text(", create file for every page/article"));
    if (s->hyperlinks) appendF(b, n, "%s", text(", hyperlinks"));
    if (s->bookmarks) appendF(b, n, "%s", text(", bookmarks"));
    if (corvanIsHtmlFormat(F)) {
      if (s->useFrames) appendF(b, n, "%s", text(", use frames"));
      if (s->addPageLinks && corvanFilePerPage(s)) appendF(b, n, "%s", text(", page to page links"));
    }
  }
  if (s->outputImages) {
    if (b[0]) appendF(b, n, " + ");
    if (corvanIsRtfFamily(F))
      appendF(b, n, "images");
    else
      appendF(b, n, "%s", s->imageFormat >= 0 && s->imageFormat <= 6 ? kImageNames[s->imageFormat] : "");
    if (s->illustrations) appendF(b, n, "%s", text(", artwork included"));
    if (s->renderPage) appendF(b, n, "%s", text(", render pages"));
    if (s->scaleMode == 4) {
      char dpi[16];
      snprintf(dpi, sizeof dpi, "%d", corvanResolutionDpi(s->renderRez));
      appendF(b, n, "%s", text(", resampled to"));
      appendF(b, n, " %s %s", dpi, text("dpi"));
    } else if (s->scaleMode != 0 && (s->xScale || s->yScale)) {
      if (s->scaleMode == 3) {
        appendF(b, n, "%s", text(", scaled by"));
        if (s->xScale && s->yScale)
          appendF(b, n, " %d%%,%d%%", s->xScale, s->yScale);
        else
          appendF(b, n, " %d%%", s->xScale ? s->xScale : s->yScale);
      } else {
        // A side of 0 is free and shown as "*": mode 2 with width 800 and height 0 reads ", max
        // size 800,* pixels".
        if (s->scaleMode == 2) appendF(b, n, "%s", text(", max"));
        appendF(b, n, "%s", text(" size"));
        if (s->xScale && s->yScale)
          appendF(b, n, " %d,%d ", s->xScale, s->yScale);
        else if (s->xScale)
          appendF(b, n, " %d,* ", s->xScale);
        else
          appendF(b, n, " *,%d ", s->yScale);
        appendF(b, n, "%s", text("pixels"));
      }
    }
    appendF(b, n, "%s", corvanRenderKindName(s->renderDepth));
    if (s->imageSubfolder) appendF(b, n, "%s", text(", in subfolder"));
    if (s->opiNames && !s->renderPage) appendF(b, n, "%s", text(", using opi name"));
  }
  appendF(b, n, ".");
  return g_summary;
}

// ---- helpers of the page, thread and box exports

// A text expanded for the document, as UTF-8 (empty on failure, the error set).
bool corvanExpandDocText(ExportSettings* s, const char* text, std::string* out) {
  int32_t units = 0;
  istr t = kvoDocExpandTextC(s->style, s->doc, text, &units);
  // On failure *out keeps its old value, so callers must test the result before using it.
  if (!t) return false;
  char* u = istrtoUTF8Alloc(t);
  free(t);
  if (!u) return false;
  *out = u;
  free(u);
  return true;
}

std::string corvanJoinPath(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The message must hold exactly two "%s", for the path and the system's reason, in this order.
nozzle* corvanCreateFileNozzle(ExportSettings* s, const char* path, const char* message) {
  nozzle* n = kvoFileNozzleCreate(path);
  if (!n) {
    // errno is read straight after the failed creation, before another call can change it.
    KVO_SET_ERROR(KVO_ERR_CREATE, message, path, strerror(errno));
    return nullptr;
  }
  // File types of the platform's file records: "RTF " and "TEXT".
  kvoFileNozzleSetType(n, corvanIsRtfFamily(s->outputFormat) ? 0x52544620 : 0x54455854);
  return n;
}

int corvanPutUtf8(nozzle* n, const std::string& text) {
  istr t = utf8toistrAlloc(text.c_str());
  if (!t) return corvanCurrentCode(KVO_ERR_MEMORY);
  // Only a negative result is a failure, so an empty text that writes nothing passes.
  int written = kvoNozzlePut(n, t);
  free(t);
  return written < 0 ? corvanCurrentCode(KVO_ERR_WRITE) : 0;
}

// The recorded error wins because it is closer to the cause; the fallback serves when a callee
// failed without recording one.
int corvanCurrentCode(int fallback) { return kvoErrorCode() ? kvoErrorCode() : fallback; }
