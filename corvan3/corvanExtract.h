// The content exporter's spine: the export settings (the "PREFS" keys of the export, read
// from the preferences' texts) with the working and run fields of one export, the format and
// picture-format codes, the rules derived from the settings, and the export run: the Runway
// instance, the output style, the export's own document with its analysis flags, the
// exporter's configuration file "CorvanX.cfg", progress, and releasing it all again. Also the
// export pictures (picture style, file names, references) and the one-line option summary.
// Failures are recorded for the calling thread. One export runs at a time: several texts are
// returned in shared static buffers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "global/ichar.h"

struct DItemPicture;
struct InputMap;
struct IPDoc;
struct KVODoc;
struct KVOPage;
struct KVOPicStyle;
struct KVOStyle;
struct OutputMap;
struct ProgBar;
struct Runway;
struct nozzle;

// Format codes ("Output Format").
enum CorvanFormat : int32_t {
  CORVAN_TEXT = 0,
  CORVAN_HTML_SIMPLE = 1,
  CORVAN_HTML3 = 2,
  CORVAN_HTML4 = 3,
  CORVAN_HTML4_CSS = 4,
  CORVAN_EPUB = 5,
  CORVAN_EPUB_CSS = 6,
  CORVAN_RTF = 7,
  CORVAN_WORD = 8,
  CORVAN_LEXORIA = 9,
  CORVAN_PALM = 10,
  CORVAN_SYLK = 11,
};

// One row of the character encodings table.
struct CorvanEncoding {
  std::u16string displayName;
  std::string converter;  // istrSetEncoding name, e.g. "UTF8"
  std::string charset;    // written into HTML heads
  int32_t rtfCharset;     // RTF font-table character set
};

// Export settings, working fields and run fields of one export. The settings start from the
// preferences' defaults.
struct ExportSettings {
  // ---- settings ("PREFS" keys)
  int32_t outputFormat = 2;        // "Output Format"
  int32_t outputText = 1;          // "Output Text"
  int32_t outputImages = 1;        // "Output Images"
  int32_t filePerPage = 1;         // "File Per Page"
  int32_t includeCaptions = 0;     // "Include Captions"
  int32_t preserveLineBreaks = 0;  // "Preserve Line Breaks"
  int32_t complex = 0;             // "Complex"
  int32_t right2Left = 0;          // "Right2Left Reading"
  int32_t renderPage = 0;          // "RenderPage"
  int32_t characterEncoding = -1;  // "Character Encoding"
  int32_t interpretAsBook = 0;     // "Interpret as a book"
  int32_t illustrations = 0;       // "Illustrations"
  int32_t renderRez = 1;           // "Render Rez"
  int32_t ignoreText = 1;          // "Ignore Text"
  int32_t imageFormat = 0;         // "Image Format"
  int32_t xScale = 0, yScale = 0;  // "XScale", "YScale"
  int32_t scaleMode = 0;           // "Scale Mode"
  int32_t renderDepth = 4;         // "Render Depth"
  uint8_t pageHeader = 0, pageFooter = 0;            // "Page Header", "Page Footer"
  std::string pageHeaderFile, pageFooterFile;        // "Page Header File", "Page Footer File"
  uint8_t hyperlinks = 1;          // "Hyperlinks"
  uint8_t bookmarks = 1;           // "Bookmarks"
  uint8_t opiNames = 0;            // "OPI Names"
  std::u16string linkPrevious = u"&lt;- Previous";  // "Link text for previous"
  std::u16string linkFirst = u"First";              // "Link text for first"
  std::u16string linkNext = u"Next -&gt;";          // "Link text for next"
  uint8_t imageBorders = 0;        // "Image borders in HTML"
  std::string backgroundColour = "white";  // "Background color in HTML"
  bool hasBackgroundColour = true;  // the key is present (an empty text counts)
  std::string backgroundImage;     // "Background image in HTML"
  uint8_t pageBreaks = 0;          // "Page Breaks"
  std::u16string pageBreakText;    // "PageBreakText"
  uint8_t dehyphenation = 1;       // "Dehyphenation"
  uint8_t useFrames = 0;           // "Use Frames"
  uint8_t addPageLinks = 1;        // "Add Page links"
  int32_t fontSizeLimit = 40;      // "Font Size Limit"
  int32_t retainLayout = 0;        // "Retain Layout"
  int32_t imageSubfolder = 0;      // "ImageSubfolder"
  int32_t jpegQuality = 85;        // "JPEG Quality"

  // ---- working fields, set by the caller
  int32_t firstPage = 0, lastPage = 0;  // 0-based range
  std::string outputFolder;             // receives the files (EPUB: a temporary folder)
  std::string epubTarget;               // EPUB: the folder the user chose
  std::string outputName;               // the single output file's name
  std::string extension;                // of per-page and side files, with its dot
  // When set, page files are named after it ("STEM-01" + extension) instead of the document,
  // and the single output file is referred to by outputName.
  std::string pageFileStem;
  int32_t threadCount = 0;              // 0 page export
  KVODoc* doc = nullptr;                // the application's document, then the run's own
  InputMap* prefsInputMap = nullptr;    // "FONT MAP" sections of the preferences (not owned)
  std::string dataFile, fontsFolder, fontsIndex, wordMapFile;
  std::string installFolder;            // "CorvanX.cfg" is read from here (empty: the application's)
  std::vector<CorvanEncoding> encodings;  // corvanLoadEncodings

  // ---- run fields
  Runway* runway = nullptr;
  uint8_t ownsRunway = 0;
  KVOPage* page = nullptr;
  KVOStyle* style = nullptr;
  OutputMap* outputMap = nullptr;
  InputMap* inputMap = nullptr;
  KVOPicStyle* picStyle = nullptr;
  int32_t progressMode = 0;  // 1 status bar, 2 progress dialog (0: no callbacks)
  ProgBar* progress = nullptr;
  float progressTotal = 10000.0f;
  float pageShare = 0;
  float mergeShare = 0;    // RTF pictures merged into a single file after the pages
  float packageShare = 0;  // EPUB: making the package
  istr threadStart = nullptr, threadEnd = nullptr, pageStart = nullptr, pageEnd = nullptr;
  int32_t savedRetainLayout = -1;  // thread mode switched "Retain Layout" off; restored at close
};

// ---- settings from the preferences' texts
// Sets one setting from its "PREFS" key and text; 0, or 24 "Unknown export setting %s".
int corvanSettingSet(ExportSettings* settings, const char* key, const char* value);
// Sets every key of the preferences' export texts (unknown keys are passed over). A missing
// "Background color in HTML" marks the key absent.
void corvanSettingsFromValues(ExportSettings* settings, const std::map<std::string, std::string>& values);

// ---- code tables
const char* corvanFormatExtension(int32_t code);  // ".txt" ... ; "" outside 0 .. 11
const char* corvanImageExtension(int32_t code);   // ".jpg" ... ; "" outside 0 .. 6
const char* getExportFormatName(int32_t code);       // "Plain Text" ... ; "" outside 0 .. 10

// ---- derived rules
bool corvanRetainLayout(const ExportSettings* s);
bool corvanFilePerPage(const ExportSettings* s);
bool corvanUsesPageLinks(const ExportSettings* s);
bool corvanIsTextFormat(int32_t code);
bool corvanIsHtmlFormat(int32_t code);
bool corvanHasHtmlText(const ExportSettings* s);
bool corvanIsEpubFormat(int32_t code);
bool corvanIsCssFormat(int32_t code);
bool corvanIsPalmFormat(int32_t code);
bool corvanIsRtfFamily(int32_t code);
bool corvanIsLayoutFormat(int32_t code, int32_t flag);
bool corvanIncludeCaptions(const ExportSettings* s);
bool corvanDehyphenate(const ExportSettings* s);
bool corvanIsSimpleImageMode(int32_t value);
bool corvanPositionedLayout(const ExportSettings* s);
bool corvanIsPlainBackground(const char* text);
bool corvanIsUnicodeEncoding(const ExportSettings* s, int32_t row);
// The row of the UTF-8 encoding in the loaded list, -1 when it is missing.
int32_t corvanUtf8EncodingRow(const ExportSettings* settings);

// ---- the export run
// kind 1 opens for thread export, 2 for page export. 0 or the error code (11 for a document
// whose permissions withhold extraction, before any file is written).
int corvanExportOpen(ExportSettings* settings, IPDoc* ipdoc, int32_t kind);
void corvanExportClose(ExportSettings* settings);
void corvanReleaseRun(ExportSettings* settings);
void corvanFreeSectionTexts(ExportSettings* settings);
// The analysis flag words of the run's document from the settings.
void corvanSetAnalysisFlags(ExportSettings* settings);
void corvanSetRunwayLimits(ExportSettings* settings);
void corvanLoadConfig(ExportSettings* settings);
// Built-in Symbol and ZapfDingbats character maps for the style (null with error 4).
InputMap* corvanSymbolInputMap(ExportSettings* settings);
int corvanCreateProgress(ExportSettings* settings);
// A progress record of total 100 with no percent or finish callback.
ProgBar* corvanQuietProgress(void);

// ---- markup around documents and pages
int corvanPutDocumentStart(nozzle* n, ExportSettings* settings);
int corvanPutDocumentEnd(nozzle* n, ExportSettings* settings);
// A text expanded for the document and written into the nozzle (nothing for an empty text).
int corvanPutDocumentText(nozzle* n, ExportSettings* settings, const ichar* text);
int corvanPutPageDocumentStart(nozzle* n, ExportSettings* settings);
int corvanPutPageDocumentEnd(nozzle* n, ExportSettings* settings);
int corvanPutPageMarkup(nozzle* n, ExportSettings* settings, int start);

int corvanWriteCss(ExportSettings* settings);
// Renames temporary over target (the target is replaced in one step, nothing deleted first).
// 0 or 5 "rename: %s".
int corvanReplaceFile(const char* target, const char* temporary);
// RTF family: deletes the picture files this export recorded as written, in the output folder.
void corvanDeleteWrittenImages(ExportSettings* settings);

int corvanLoadEncodings(ExportSettings* settings);
void corvanFreeEncodings(ExportSettings* settings);
void corvanPrefsFreeStrings(ExportSettings* settings);

// ---- export pictures
uint32_t corvanPictureFlags(const ExportSettings* s);
int32_t corvanResolutionDpi(int32_t index);
int corvanSetupPicStyle(KVOStyle* style, ExportSettings* settings);
// Writes the pictures of the current page, each through a temporary file beside its target that
// then replaces it; every file written goes into the Runway's written-image list. Pictures
// without image samples of their own (rendered areas) are left to the renderer. 0, the
// export's code, 5 for a failed rename, 31 when cancelled.
int corvanWritePictures(ExportSettings* settings, DItemPicture** pictures, float share, int32_t count);
// The full path (512 bytes) of a picture's file; its folder is made.
int corvanPictureFileName(ExportSettings* settings, char* path, DItemPicture* picture);
// The multi-page TIFF collected by the picture style, renamed to "[FILENAME].tif".
int corvanFinishMultipageTiff(ExportSettings* settings);
const char* corvanImageHref(const ExportSettings* settings);

// ---- option summary
const char* corvanOptionSummary(const ExportSettings* settings, int noLayout);
const char* corvanRenderKindName(int32_t kind);

// ---- helpers of the page, thread and box exports
// The current error code, or fallback when none is recorded.
int corvanCurrentCode(int fallback);
// A text expanded for the run's document, as UTF-8; false with the error set.
bool corvanExpandDocText(ExportSettings* settings, const char* text, std::string* out);
// folder + "/" + name (name alone for an empty folder).
std::string corvanJoinPath(const std::string& folder, const char* name);
// A file nozzle typed "RTF " for the RTF family and "TEXT" otherwise; null with 16 formatted
// from message (path, system error text).
nozzle* corvanCreateFileNozzle(ExportSettings* settings, const char* path, const char* message);
// UTF-8 text into the nozzle. 0 or the nozzle's code.
int corvanPutUtf8(nozzle* n, const std::string& text);

