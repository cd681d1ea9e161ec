// The preferences record of the program: one process-wide record, filled once at start-up
// from the settings file "<user data folder>/Tarvo.cfg" (section "PREFS"; the installation's
// "Tarvo.cfg" is copied there when the user has none) over the built-in defaults, saved by the
// preference dialogs and at exit. Also the units table and the spelling-language table that
// interpret two of its keys. User-interface thread only.
#pragma once
#include <cstddef>
#include <map>
#include <string>

struct Runway;
struct KVOAnnotItem;
struct InputMap;
struct prefs;

struct CorvanPreferences {
  // Editor preferences.
  std::string language, rulerUnits, paraUnits;
  int hyphenation = 0, ignoreNumbers = 0, ignoreUppercase = 0, ignoreNonLatin = 0;
  int showChanges = 0, showTextPopups = 0, changeColour = 0, defaultTool = 0, showFields = 0;
  int diagnosticMode = 0;  // run-time switch of the preferences dialog, never stored
  int markForExport = 0;   // run-time: text boxes are being marked for translation export
  int clippedTextAnswer = 0;  // run-time: 1 remove the clips hiding text, 0 keep them
  int toolbarReset = 0;    // the profile's toolbar-reset flag at this start (never stored)
  int rulerVisible = 0, doAutoSave = 0, autoSaveInterval = 0, wordWrapSingleLine = 0;
  int removeRedundantClips = 0, subsetFonts = 1, addProductInfo = 0, backupOnSave = 0;
  int showTextBoxes = 0, showOutlines = 0, searchBoldItalic = 0, smartQuotes = 0;
  int showInvisibles = 0, pasteWithFormatting = 0, pasteInOriginalPos = 0;
  std::string charsetFile, fontName, fontSize, textPlusFontName, textPlusFontSize;
  std::string userStampsDir;  // "User Defined Stamps Dir" (read only here)
  int defaultZoom = 0, overrideOpenAction = 0, includeCroppedText = 0, detectTabs = 0, detectLists = 0;
  int detectBold = 0, detectUnderlines = 0, smoothLines = 0, redactColour = 0;
  std::u16string redactLabel;
  bool hasRedactLabel = false;
  int savePDF14 = 0, checkForOverset = 0, oversetAsk = 0, oversetRemedy = 0, numBatchPages = 0;
  int updateCheck = 0, jpegQuality = 0;
  std::string transXMLConfig, transTextConfig;  // absolute once read
  // Export settings, kept as their texts in file order of the key list.
  std::map<std::string, std::string> exportValues;
  // Paths derived at start.
  std::string fontFolder, fontIndex, wordMapPath, dataFilePath, settingsPath;

  Runway* runway = nullptr;      // shared engine instance (made at the first load)
  // The application's list of annotation items (each item's own next link); the items belong
  // to their documents.
  KVOAnnotItem* annotItems = nullptr;
  InputMap* inputMap = nullptr;  // "FONT MAP" sections

  // Writes the record to the settings file; 0 or the writer's error.
  int Save();
  // Reads the settings file again and replaces the input map by its "FONT MAP" sections
  // (the other fields stay); when the file cannot be read and a copy is given (CopyInputMap),
  // the map becomes the copy's. 0, or the error when neither worked (the old map then stays).
  int ReloadInputMap(const prefs* copy = nullptr);
  // The input map as it stands, in a settings record of its own ("FONT MAP" sections) for
  // ReloadInputMap to fall back on; null when it could not be made. Freed with prefsFree.
  prefs* CopyInputMap() const;
  // At exit: saves, then frees what the record owns.
  void Free();
};

// The static record (all defaults zero until initCorvanPreferences).
CorvanPreferences* getCorvanPreferences(void);
// Fills the record from the settings file; null with error 6 "Corvan Prefs File Invalid"
// for a file of another owner or a newer version, or with the reader's error when a copied
// file cannot be read.
CorvanPreferences* initCorvanPreferences(void);
// The same with an explicit settings path and installation folder (tests).
CorvanPreferences* initCorvanPreferencesAt(const char* settingsPath, const char* installFolder);

struct UnitRow {
  const char* name;
  const char* sizeFormat;
  const char* abbreviation;
  double pointsPerUnit;
  int code;
};
extern const UnitRow kUnits[5];
// Units-table index of the ruler units (paragraph 0) or the paragraph units (1); a missing or
// unknown name is replaced in the record by "Centimeters" (1) or "Millimeters" (2).
int prefsGetUnitIndex(CorvanPreferences* p, int paragraph);
int prefsGetUnitCode(CorvanPreferences* p, int paragraph);

struct LanguageRow {
  const char* code;
  const char* patternFile;
  const char* englishName;
};
extern const LanguageRow kSpellLanguages[];
// Index of the row whose code equals the record's language exactly, or -1.
int prefsGetLanguage(const CorvanPreferences* p, const LanguageRow** row);
// The row's English name ("" for null).
const char* prefsLanguageName(const LanguageRow* row);
// An export setting as a number (0 when unset).
int prefsGetExportInt(const CorvanPreferences* p, const char* key);
// The name of an export image format: "JPEG" 0, "JPEG (progressive)" 1, "Tiff" 2,
// "Tiff (multipage)" 3, "PNG" 5, "EPS" 6, "" for any other code; imageFormatCode is the
// inverse (0 for an unknown name).
const char* imageFormatName(int code);
int imageFormatCode(const char* name);
// "<installation folder>/sigtemp".
void getSignatureTempFolder(char* buffer, size_t size);
