// Engine settings: folders and files the engine reads, passwords, highlight colours, user
// options copied from the preferences, and switches that engine operations set around their
// work. They live per thread in IPGlobal (IPSettings below): every accessor fetches the
// calling thread's context, so a setting made in one thread is not seen by another. Without
// an engine context setters do nothing (returning 0) and getters return the default's zero
// value. Texts are copied into fixed fields and cut at their limits. Setters that say
// "returns previous" return the value they replaced.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ipd/ipservices.h"

struct KVOHyphenDict;
struct InputMap;

// Limits of the text settings (characters, terminator not counted).
constexpr int IP_FOLDER_MAX = 511;
constexpr int IP_PASSWORD_MAX = 127;
constexpr int IP_APP_VERSION_MAX = 20;
constexpr int IP_APP_NAME_MAX = 50;
constexpr int IP_APP_PLATFORM_MAX = 50;
constexpr int IP_STYLE_WORD_MAX = 99;

// One word of a font-style list; a list ends with an entry whose length is 0.
struct IPStyleWord {
  char16_t* word;
  int32_t length;
};

// Callback through which the application enumerates installed fonts for the engine; the font
// module defines its arguments.
typedef int (*IPFontEnumCallback)(void* context);

struct IPSettings {
  // folders and files
  char resourceFolder[IP_FOLDER_MAX + 1];
  char cmapFolder[IP_FOLDER_MAX + 1];
  char unicodeFontFolder[IP_FOLDER_MAX + 1];
  char** systemFontPaths;  // count + 1 entries, each a heap copy
  int32_t systemFontPathCount;
  char fontCachePath[IP_FOLDER_MAX + 1];
  char defaultFontName[IP_FOLDER_MAX + 1];
  char lastFilePath[IP_FOLDER_MAX + 1];
  KVOHyphenDict* hyphenator;
  char16_t** userStamps;
  int32_t userStampCount;
  char userStampFolder[IP_FOLDER_MAX + 1];
  IPStyleWord* styleWords[3];
  int32_t styleWordsRead;  // 0 not yet, 1 read, -1 failed (not retried)
  void* ecnames;
  void* ecnamesData;
  void* unicodeFont;
  InputMap* inputMap;
  IPFontEnumCallback fontEnum;
  char appVersion[IP_APP_VERSION_MAX + 1];
  char appName[IP_APP_NAME_MAX + 1];
  char appPlatform[IP_APP_PLATFORM_MAX + 1];
  char* userName;  // UTF-8, heap
  // passwords
  char16_t userPassword[IP_PASSWORD_MAX + 1];
  int32_t userPasswordLength;
  char16_t ownerPassword[IP_PASSWORD_MAX + 1];
  int32_t ownerPasswordLength;
  // colours (heap records)
  IPColour* invisiblesColour;
  IPColour* formFieldColour;
  float formFieldOpacity;
  IPColour* changeColour;
  IPColour* redactColour;
  int32_t redactOption;
  int32_t redactStrings;  // saved strings pass through the document's redactions (1 at start)
  char16_t redactText[40];  // the label a text redaction shows (empty: none)
  // user options
  int32_t outlinePreview, showFields, showWidgets, showInvisibles, smartQuotes;
  int32_t wrapSingleLineParas, detectTabs, detectLists, detectTables, includeCroppedText;
  int32_t noParaInference;  // paragraph breaks are not inferred from line geometry
  int32_t subsetFonts, scaleLineWidth, layoutInfoLevel, oversetRemedy, noSystemFonts;
  int32_t savePDF14, saveFinal, pdfaMode, bidi, silentSave, removeUnusedResources;
  int32_t optimiseOnSave, decorations, smoothLines, buildTextLines, boldDetection;
  // operation switches and counters
  int32_t assignUIDs, keepUIDs, glyphsComplete, insertionCount, fontSubstMode;
  int32_t keepMissingGlyphs, quoteContextChar, removeTextClips;
  int32_t translationFontMode, stdFontMapping, translationLayout, ignoreOversetImport;
  int32_t postReplaceFit, pageComplexityLimit, placementChecks, textTransformMode;
  int32_t coarseCurves, visSerial, visGeneration, docSerial, combineThinImages, formEdit, pageProcessing;
  void* modifiedForm;
  float drawScale;
  int32_t fontPreview, stampSwitch, comboListSwitch1, comboListSwitch2;
  int32_t compareSkipImages, compareSkipText;
  char16_t spaceChar;
  int32_t clipDeletion;
  int32_t layoutInProgress;  // raised while a range of lines is laid out as one paragraph
  int32_t strictFit;         // a no-wrap line not ending a paragraph counts as overset
  int32_t scaleGalleyText;   // transforming a text box transforms its text too
  int32_t lazySwatches, formParse;  // colour catalogue grows as pages are drawn; a form is read apart
  void* collectionHF;
  int32_t openResetFlag, brandingToolbarFlag, prefsCopyValue;
  uint8_t scratch[256];
};

// Fills a settings record with the defaults (folders empty, flags as documented) and makes
// the invisibles and form-field colours. 0, or 4 when a colour cannot be allocated.
int ipSettingsInit(IPSettings* s);
// Frees everything a settings record owns (lists, colours, texts, hyphenator, ecnames).
void ipSettingsFree(IPSettings* s);

// ---- folders and files ----
// A null argument leaves the folder unchanged.
void ipSetResourceFolder(const char* folder);
const char* ipGetResourceFolder(void);
// The path of a resource file: in the resource folder when one is set, else in the
// installation folder (just the name when neither is known). Cut to size bytes.
void ipGetResourcePath(const char* name, char* out, size_t size);
// Setting a new folder that exists reads "ecnames.txt" from it; a missing folder records
// 15 "'%s'" and returns 15 (the folder is kept).
int ipSetCMapFolder(const char* folder);
const char* ipGetCMapFolder(void);
// A missing folder records 5 "'%s'" and returns 5 (the folder is kept).
int ipSetUnicodeFontFolder(const char* folder);
const char* ipGetUnicodeFontFolder(void);
// Keeps, in order, copies of the folders that exist; folders shorter than 5 characters and
// missing ones are skipped. A null entry drops the list and records 5 "font path undefined".
// No folders: the current error code. Returns 0 or the error.
int ipSetSystemFontPath(const char* const* folders, int32_t count);
char** ipGetSystemFontPaths(int32_t* count);
void ipSetFontCachePath(const char* path);
const char* ipGetFontCachePath(void);
void ipSetDefaultFontName(const char* name);
// The default font name; "Arial" while none was set.
const char* ipGetDefaultFontName(void);
// The marker file "lastFileOpenned.txt" in the user data folder: setting the folder deletes
// the file at once; the document opener writes the path of the file being opened into it.
void ipSetLastFileFolder(const char* folder);
const char* ipGetLastFilePath(void);
// The marker file's first line (at most 511 bytes) as a new 16-bit text (caller frees);
// null when there is no file or no line.
char16_t* ipReadLastFile(void);
// Opens the hyphenation dictionary at the path after closing the previous one; an empty or
// null path only closes it. 0 or the opener's error code.
int ipSetHyphenationDict(const char* path);
KVOHyphenDict* ipGetHyphenationDict(void);
// User stamp names: an array of n empty entries that the application fills with heap
// 16-bit texts (the list owns them). 0 or 4.
int ipUserStampsCreate(int32_t n);
void ipUserStampsFree(void);
char16_t** ipGetUserStamps(int32_t* count);
// Entry i as new UTF-8 (caller frees); null outside the list or for an empty entry.
char* ipGetUserStampUTF8(int32_t i);
void ipSetUserStampFolder(const char* folder);
const char* ipGetUserStampFolder(void);
// One of the three font-style word lists (0, 1, 2) read from "fontFamilyNames.txt" in the
// resource folder on first use; null when the file could not be read (not retried).
const IPStyleWord* ipGetFontStyleWords(int32_t which);
// Replaces (and frees) the ecnames table.
void ipSetECNames(void* record, void* data);
void* ipGetECNames(void** data);
void ipSetUnicodeFont(void* font);
void* ipGetUnicodeFont(void);
InputMap* ipSetInputMap(InputMap* map);  // returns previous
InputMap* ipGetInputMap(void);
void ipSetFontEnumCallback(IPFontEnumCallback callback);
IPFontEnumCallback ipGetFontEnumCallback(void);
void ipSetAppVersion(const char* text);
const char* ipGetAppVersion(void);
void ipSetAppName(const char* text);
const char* ipGetAppName(void);
void ipSetAppPlatform(const char* text);
const char* ipGetAppPlatform(void);
// Stored as UTF-8; null clears it.
void ipSetUserName(const char16_t* name);
const char* ipGetUserName(void);

// ---- passwords: at most 127 units kept; a null text clears ----
void ipSetUserPassword(const char16_t* text, int32_t length);
// Copies the units into buffer (IP_PASSWORD_MAX + 1 units), terminates them and returns the
// count; a null buffer gives 0.
int32_t ipGetUserPassword(char16_t* buffer);
void ipSetOwnerPassword(const char16_t* text, int32_t length);
int32_t ipGetOwnerPassword(char16_t* buffer);

// ---- colours ----
IPColour* ipGetInvisiblesColour(void);
void ipSetInvisiblesColour(const IPColour* colour);
void ipSetFormFieldColour(float r, float g, float b, float opacity);
// Copies the colour into *out and the opacity into *opacity (either may be null).
void ipGetFormFieldColour(IPColour* out, float* opacity);
// 0, or 4 when the record cannot be allocated.
int ipSetChangeCol(float r, float g, float b);
// Copies the change colour into *out: 1, or 0 when none is set.
int ipGetChangeCol(IPColour* out);
// Components 0-255, stored divided by 255. 0 or 4.
int ipSetRedactCol(int r, int g, int b);
IPColour* ipGetRedactCol(void);
void ipSetRedactOption(int32_t value);
int32_t ipGetRedactOption(void);
// The label of text redactions (at most 39 units; null or empty: none).
void ipSetRedactText(const char16_t* label);
const char16_t* ipGetRedactText(void);
// Whether saved strings pass through the document's recorded redactions (1 at engine start);
// the setter returns the old value.
int32_t ipGetRedactStrings(void);
int32_t ipSetRedactStrings(int32_t on);
// A distinct colour (0-255 scale) from a small index; returns colour.
IPColour* ipColourFromIndex(IPColour* colour, int32_t index);

// ---- user options ----
void ipSetOutlinePreview(int32_t flag);
int32_t ipGetOutlinePreview(void);
void ipSetShowFields(int32_t flag);
int32_t ipGetShowFields(void);
void ipSetShowWidgets(int32_t flag);
int32_t ipGetShowWidgets(void);
void ipSetShowInvisibles(int32_t flag);
int32_t ipGetShowInvisibles(void);
int32_t ipSetSmartQuotes(int32_t flag);  // returns previous
int32_t ipGetSmartQuotes(void);
void ipSetWrapSingleLineParas(int32_t flag);  // 0/1
int32_t ipGetWrapSingleLineParas(void);
int32_t ipSetDetectTabs(int32_t flag);  // returns previous
int32_t ipGetDetectTabs(void);
// Suppresses inferring paragraph breaks from line geometry (analysis profiles).
int32_t ipSetNoParaInference(int32_t flag);  // returns previous
int32_t ipGetNoParaInference(void);
void ipSetDetectLists(int32_t flag);
int32_t ipGetDetectLists(void);
int32_t ipSetDetectTables(int32_t flag);  // returns previous
int32_t ipGetDetectTables(void);
void ipSetIncludeCroppedText(int32_t flag);
int32_t ipGetIncludeCroppedText(void);
int32_t ipSetSubsetFonts(int32_t flag);  // returns previous
int32_t ipGetSubsetFonts(void);
void ipSetScaleLineWidth(int32_t flag);
int32_t ipGetScaleLineWidth(void);
void ipSetLayoutInfoLevel(int32_t level);
int32_t ipGetLayoutInfoLevel(void);
void ipSetOversetRemedy(int32_t value);
int32_t ipGetOversetRemedy(void);
void ipSetNoSystemFonts(int32_t flag);
int32_t ipGetNoSystemFonts(void);
int32_t ipSetSavePDF14(int32_t flag);  // returns previous
int32_t ipGetSavePDF14(void);
void ipSetSaveFinal(int32_t flag);
int32_t ipGetSaveFinal(void);
void ipSetPDFAMode(int32_t mode);
int32_t ipGetPDFAMode(void);
void ipSetBidi(int32_t flag);  // 0/1
// Paragraph layout of a range of lines in progress (justification then uses looser minimum
// spacing ratios).
void ipSetLayoutInProgress(int32_t flag);
int32_t ipGetLayoutInProgress(void);
// Strict fitting (set by translation import): a no-wrap line without a paragraph end is overset.
void ipSetStrictFit(int32_t flag);
int32_t ipGetStrictFit(void);
// Transforming a text box transforms its text too (off: only the box; set by translation import).
void ipSetScaleGalleyText(int32_t flag);
int32_t ipGetScaleGalleyText(void);
int32_t ipGetBidi(void);
void ipSetSilentSave(int32_t flag);
int32_t ipIsSilentSave(void);
int32_t ipSetRemoveUnusedResources(int32_t flag);  // returns previous
int32_t ipGetRemoveUnusedResources(void);
int32_t ipSetOptimiseOnSave(int32_t flag);  // returns previous
int32_t ipGetOptimiseOnSave(void);
void ipSetDetectUnderlines(int32_t flag);
int32_t ipGetDecorations(void);
void ipSetSmoothLines(int32_t flag);  // 0/1
int32_t ipGetSmoothLines(void);
void ipSetMakeTextLines(int32_t flag);
int32_t ipGetBuildTextLines(void);
void ipSetDetectBold(int32_t flag);
int32_t ipGetBoldDetection(void);

// ---- operation switches and counters ----
int32_t ipSetAssignUIDs(int32_t flag);  // returns previous
int32_t ipGetAssignUIDs(void);
void ipSetKeepUIDs(int32_t flag);
int32_t ipGetKeepUIDs(void);
// The glyphs-missing flag: raised when inserted text had a character no font shows.
void ipSetGlyphsMissing(int32_t value);
// True while the glyphs-missing flag is down.
int32_t ipGetGlyphsComplete(void);
// The number of chars the last character insertion made.
void ipSetInsertedCount(int32_t value);
int32_t ipGetInsertedCount(void);
// Characters no font shows are inserted with their Unicode value as a raw code.
int32_t ipSetKeepMissingGlyphs(int32_t flag);  // returns previous
int32_t ipGetKeepMissingGlyphs(void);
// Text replacement takes off the page the clips that cut the new text.
int32_t ipSetRemoveTextClips(int32_t flag);  // returns previous
int32_t ipGetRemoveTextClips(void);
// The character before a quote that text replacement supplies (0: none).
void ipSetQuoteContextChar(int32_t value);
int32_t ipGetQuoteContextChar(void);
void ipSetFontSubstMode(int32_t mode);
int32_t ipGetFontSubstMode(void);
void ipSetTranslationFontMode(int32_t mode);
int32_t ipGetTranslationFontMode(void);
int32_t ipGetStdFontMapping(void);
int32_t ipSetTranslationLayout(int32_t flag);  // returns previous
int32_t ipGetTranslationLayout(void);
void ipSetIgnoreOversetImport(int32_t flag);
int32_t ipGetIgnoreOversetImport(void);
int32_t ipSetPostReplaceFit(int32_t flag);  // returns previous
int32_t ipGetPostReplaceFit(void);
void ipSetPageComplexityLimit(int32_t limit);
int32_t ipGetPageComplexityLimit(void);
void ipSetPlacementChecks(int32_t flag);
int32_t ipGetPlacementChecks(void);
int32_t ipSetTextTransformMode(int32_t flag);  // returns previous
int32_t ipGetTextTransformMode(void);
// While non-zero the page parse chains thin image strips (off unless set).
void ipSetCombineThinImages(int32_t flag);
int32_t ipGetCombineThinImages(void);
void ipSetCoarseCurves(int32_t flag);
int32_t ipGetCoarseCurves(void);
// While set, edits do not mark their enclosing forms changed (returns the previous value).
int32_t ipSetFormEditFlag(int32_t flag);
int32_t ipGetFormEditFlag(void);
// Raised by the document engine while it processes a page (returns the previous value).
int32_t ipSetPageProcessing(int32_t flag);
int32_t ipGetPageProcessing(void);
// Returns the current display-list serial and raises it by one.
int32_t ipNextVisSerial(void);
// Raises the display-list generation by one and returns it.
int32_t ipBumpVisGeneration(void);
int32_t ipGetVisGeneration(void);
int32_t ipGetDocSerial(void);
void ipSetDocSerial(int32_t value);
void ipSetModifiedForm(void* group);
void* ipGetModifiedForm(void);
// Stores 8 divided by the zoom (a zoom of 0 or less leaves it unchanged).
void ipSetDrawScale(float zoom);
float ipGetDrawScale(void);
void ipSetFontPreview(int32_t value);
int32_t ipGetFontPreview(void);
void ipSetStampSwitch(int32_t value);
int32_t ipGetStampSwitch(void);
void ipSetComboListSwitch1(int32_t flag);  // 0/1
int32_t ipGetComboListSwitch1(void);
void ipSetComboListSwitch2(int32_t flag);  // 0/1
int32_t ipGetComboListSwitch2(void);
int32_t ipSetCompareSkipImages(int32_t flag);  // returns previous
int32_t ipGetCompareSkipImages(void);
int32_t ipSetCompareSkipText(int32_t flag);  // returns previous
int32_t ipGetCompareSkipText(void);
void ipSetSpaceChar(char16_t unit);
char16_t ipGetSpaceChar(void);
int32_t ipGetClipDeletion(void);
void ipSetCollectionHF(void* record);
void* ipGetCollectionHF(void);
// The colour catalogue's lazy switch (1 at engine start: the catalogue grows page by page as
// pages are drawn; the application clears it) and the form-parse switch (set while a form is
// read into a display list of its own: no catalogue work then). The setters return nothing.
void ipSetLazySwatches(int32_t on);
int32_t ipGetLazySwatches(void);
void ipSetFormParseFlag(int32_t on);
int32_t ipGetFormParseFlag(void);
// Write-only values (no engine code reads them).
void ipSetOpenResetFlag(int32_t flag);
void ipSetBrandingToolbarFlag(int32_t flag);  // 0/1
void ipSetPrefsCopyValue(int32_t value);
// A 256-byte zeroed per-thread record for the selection transform and page placement.
void* ipGetScratchRecord(void);
// Fixed switches.
int32_t ipGetTLineBuilderSwitch(void);
int32_t ipGetRenderSwitch(void);
int32_t ipGetAnalysisSwitch(void);
int32_t ipGetJustifySwitch(void);
int32_t ipGetSuppressParaBreak(void);
int32_t ipGetSuppressRawFont(void);
