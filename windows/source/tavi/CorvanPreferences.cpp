// Preferences record (see CorvanPreferences.h). The defaults go into a settings structure
// first and the file is read over them, so a key with a default is never missing; keys
// without a default take the value their read rule gives.
#include "windows/source/tavi/CorvanPreferences.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/appshell.h"
#include "global/file.h"
#include "global/gstr.h"
#include "global/kvoError.h"
#include "global/kvoInputMap.h"
#include "global/kvoMalloc.h"
#include "global/prefsRead.h"
#include "global/prefsWrite.h"

namespace {

// Keeps one settings record for the process and moves it between memory and a settings file.
// Loading goes from the default tables into a prefs structure, then the file over them, then field
// by field into g_prefs; saving builds a new prefs structure from the record and writes that. The
// input map travels in the same kind of structure, so it can be copied or reloaded apart from the
// other fields. Initialisation has to come before saving, because it sets the path that Save and
// ReloadInputMap use. The lookups near the end turn stored unit, language and image format texts
// into table positions or codes.
constexpr const char* kSection = "PREFS";
constexpr const char* kOwner = "TARVO";
constexpr int kVersion = 100;

CorvanPreferences g_prefs;

// The type has no effect on how a default is stored: storeDefaults passes on the text form, and
// the getter used for a key converts it on reading.
enum Type { B, I, S };
struct Default {
  const char* key;
  Type type;
  const char* value;  // text form; null = "%s/fonts/characterset.pdf" of the installation
};

const Default kEditorDefaults[] = {
    {"Language", S, "en_GB"}, {"Ruler Units", S, "Centimeters"}, {"Para Units", S, "Millimeters"},
    {"Hyphenation", B, "1"}, {"Ignore numbers", B, "1"}, {"Ignore Uppercase", B, "1"}, {"Ignore non latin", B, "1"},
    {"Smart Quotes", B, "1"}, {"Show Changes", B, "0"}, {"Show Text Popups", B, "1"}, {"Show Fields", B, "0"},
    {"Show Outlines", B, "0"}, {"Show Text Boxes", B, "0"}, {"Do Auto Save", B, "0"}, {"Auto Save Interval", I, "15"},
    {"Word-wrap Single-Line Paras", B, "0"}, {"Remove Redundant Clips", B, "1"}, {"Subset Fonts", B, "1"},
    {"Format Visible", B, "1"}, {"Ruler Visible", B, "1"}, {"Overset Ask", B, "1"}, {"Check for Overset", B, "1"},
    {"Paste With Formatting", I, "1"}, {"Paste in Original Pos", I, "0"}, {"Add Tarvo Info", I, "2"},
    {"Charset File", S, nullptr}, {"Search Bold Italic", I, "0"}, {"Redact Colour", I, "0"}, {"JPEG Quality", I, "85"},
    {"Num Batch Pages", I, "150"}, {"Update Check", I, "0"},
};

// Export settings: read with their defaults and written back as text.
const Default kExportDefaults[] = {
    {"File Per Page", S, "1"}, {"Output Format", S, "2"}, {"Output Images", S, "1"}, {"Output Text", S, "1"},
    {"Include Captions", S, "0"}, {"Preserve Line Breaks", S, "0"}, {"Complex", S, "0"}, {"Image Format", S, "0"},
    {"Illustrations", S, "0"}, {"Render Rez", S, "1"}, {"Ignore Text", S, "1"}, {"XScale", I, "0"}, {"YScale", I, "0"},
    {"Scale Mode", B, "0"}, {"HTML 4.0 Tab.", B, "0"}, {"Page Header", S, "0"}, {"Page Footer", S, "0"},
    {"Page Header File", S, ""}, {"Page Footer File", S, ""}, {"User Defined Stamps Dir", S, ""}, {"Hyperlinks", I, "1"},
    {"Bookmarks", I, "1"}, {"Add Page links", I, "1"}, {"Link text for previous", S, "&lt;- Previous"},
    {"Link text for first", S, "First"}, {"Link text for next", S, "Next -&gt;"}, {"Image borders in HTML", I, "0"},
    {"Background color in HTML", S, "white"}, {"Background image in HTML", S, ""}, {"Page Breaks", I, "0"},
    {"Dehyphenation", I, "1"}, {"Use Threads if Found", I, "0"}, {"Use Frames", I, "0"}, {"Interpret as a book", I, "0"},
    {"Character Encoding", I, "-1"}, {"Font Size Limit", I, "40"}, {"Right2Left Reading", B, "0"}, {"RenderPage", B, "0"},
    {"Subfolder", B, "0"}, {"ImageSubfolder", B, "0"}, {"OPI Names", B, "0"}, {"Render Depth", I, "4"},
    {"Retain Layout", I, "0"}, {"PageBreakText", S, ""},
};
// Defaults stored in the structure but neither read into the record nor written back.
const Default kUnwritten[] = {{"Force Encoding", S, "0"}};

std::string charsetDefault(const std::string& install) { return install + "/fonts/characterset.pdf"; }

// prefsGetStr hands over a heap string, which is copied and then freed here. An absent key gives
// the missing text, where null counts as empty.
std::string getStr(const prefs* p, const char* key, const char* missing) {
  char* v = prefsGetStr(p, kSection, key);
  if (!v) return missing ? missing : "";
  std::string s(v);
  free(v);
  return s;
}

bool has(const prefs* p, const char* key) { return prefsFindEntry(prefsFindSection(p, kSection), key) != nullptr; }

// Looks for the entry first, so that the fallback applies to an absent key and not to a stored 0.
int getInt(const prefs* p, const char* key, int missing) { return has(p, key) ? prefsGetInt(p, kSection, key) : missing; }
int getBool(const prefs* p, const char* key, int missing) { return prefsGetBoolDefault(p, kSection, key, missing); }

// Undoes the folder prefix that readRecord adds: "/opt/t/transXML.cfg" gives "transXML.cfg", and a
// text without a slash comes back whole.
std::string fileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Has to run on a new structure before the file is read into it; the other way round the defaults
// would replace the user's values.
void storeDefaults(prefs* p, const std::string& install) {
  for (const Default& d : kEditorDefaults) {
    std::string v = d.value ? d.value : charsetDefault(install);
    (void)prefsSetStr(p, kSection, d.key, v.c_str());
  }
  // These values go on without the null test of the loop above, and Save builds a std::string from
  // them too, so an entry of kExportDefaults must have a text, if only an empty one.
  for (const Default& d : kExportDefaults) (void)prefsSetStr(p, kSection, d.key, d.value);
  for (const Default& d : kUnwritten) (void)prefsSetStr(p, kSection, d.key, d.value);
}

// Where a key is in the default tables, the getter's last argument does not come into play,
// because storeDefaults has set the key already: without the key in the file, "Auto Save Interval"
// gives 15 and not 9, "Add Tarvo Info" 2 and not 1. The argument counts for keys outside the
// tables, such as "Font Name" or "Default Zoom". To change a default, look in the tables first.
void readRecord(CorvanPreferences& r, const prefs* p, const std::string& install) {
  r.language = getStr(p, "Language", "");
  r.userStampsDir = getStr(p, "User Defined Stamps Dir", "");
  r.rulerUnits = getStr(p, "Ruler Units", "");
  r.paraUnits = getStr(p, "Para Units", "");
  r.hyphenation = getBool(p, "Hyphenation", 0);
  r.ignoreNumbers = getBool(p, "Ignore numbers", 0);
  r.ignoreUppercase = getBool(p, "Ignore Uppercase", 0);
  r.ignoreNonLatin = getBool(p, "Ignore non latin", 0);
  r.smartQuotes = getBool(p, "Smart Quotes", 0);
  r.showChanges = getBool(p, "Show Changes", 0);
  r.showTextPopups = getBool(p, "Show Text Popups", 1);
  r.showFields = getBool(p, "Show Fields", 0);
  (void)getBool(p, "Show Outlines", 0);
  r.showOutlines = 0;  // outlines always start hidden
  r.showTextBoxes = getBool(p, "Show Text Boxes", 0);
  r.doAutoSave = getBool(p, "Do Auto Save", 0);
  r.autoSaveInterval = getInt(p, "Auto Save Interval", 9);
  r.wordWrapSingleLine = getBool(p, "Word-wrap Single-Line Paras", 0);
  r.removeRedundantClips = getBool(p, "Remove Redundant Clips", 0);
  // Set to 1 whatever the file holds, so a stored 0 does not survive a restart.
  r.subsetFonts = 1;
  r.rulerVisible = getBool(p, "Ruler Visible", 1);
  r.oversetAsk = getBool(p, "Overset Ask", 0);
  r.checkForOverset = getBool(p, "Check for Overset", 1);
  r.pasteWithFormatting = getInt(p, "Paste With Formatting", 1);
  r.pasteInOriginalPos = getInt(p, "Paste in Original Pos", 0);
  r.addProductInfo = getInt(p, "Add Tarvo Info", 1);
  r.charsetFile = getStr(p, "Charset File", charsetDefault(install).c_str());
  r.searchBoldItalic = getInt(p, "Search Bold Italic", 0);
  r.redactColour = getInt(p, "Redact Colour", 0);
  r.jpegQuality = getInt(p, "JPEG Quality", 85);
  r.numBatchPages = getInt(p, "Num Batch Pages", 150);
  // A stored 0 is replaced by the same 150 that an absent key gives.
  if (r.numBatchPages == 0) r.numBatchPages = 150;
  r.updateCheck = getInt(p, "Update Check", 0);
  r.backupOnSave = getBool(p, "Backup On Save", 1);
  r.showInvisibles = getBool(p, "Show Invisibles", 0);
  r.changeColour = getInt(p, "Change Colour", 0);
  r.defaultTool = getInt(p, "Default Tool", 0);
  r.fontName = getStr(p, "Font Name", "Times New Roman");
  r.fontSize = getStr(p, "Font Size", "12");
  r.textPlusFontName = getStr(p, "Text Plus Font Name", "Times New Roman");
  r.textPlusFontSize = getStr(p, "Text Plus Font Size", "12");
  r.includeCroppedText = getBool(p, "Include Cropped Text", 1);
  r.detectLists = 0;
  r.detectTabs = getBool(p, "Detect Tabs", 1);
  r.detectBold = getBool(p, "Detect Bold", 1);
  r.detectUnderlines = getBool(p, "Detect Underlines", 1);
  r.savePDF14 = getBool(p, "Save as PDF 1.4", 0);
  r.oversetRemedy = getInt(p, "Overset Remedy", 0);
  r.smoothLines = getBool(p, "Smooth Lines", 1);
  // The file holds a bare name, the record the full path. Save cuts the folder off again with
  // fileNameOf; otherwise it would be put in front once more at each start.
  r.transXMLConfig = install + "/" + getStr(p, "Trans XML Config", "transXML.cfg");
  r.transTextConfig = install + "/" + getStr(p, "Trans Text Config", "transText.cfg");
  r.defaultZoom = getInt(p, "Default Zoom", 1);
  r.overrideOpenAction = getBool(p, "Override Open Action", 0);
  // Null means that the key is absent, which hasRedactLabel keeps apart from an empty label. The
  // text is copied before the heap string is freed, and free accepts null.
  char16_t* label = prefsGetIstr(p, kSection, "Redact Label");
  r.hasRedactLabel = label != nullptr;
  r.redactLabel = label ? std::u16string(label) : std::u16string();
  free(label);
  r.exportValues.clear();
  for (const Default& d : kExportDefaults) r.exportValues[d.key] = getStr(p, d.key, d.value);
  // The link texts pass through the message translation of the interface language.
  for (const char* key : {"Link text for previous", "Link text for first", "Link text for next"})
    r.exportValues[key] = ipGStrTranslate(r.exportValues[key].c_str());
  // The literal text "(null)" stands for no value in these two keys and becomes an empty text, so
  // it is not taken for a colour or file name.
  if (r.exportValues["Background color in HTML"] == "(null)") r.exportValues["Background color in HTML"] = "";
  if (r.exportValues["Background image in HTML"] == "(null)") r.exportValues["Background image in HTML"] = "";
}

std::string settingsFileName() {
  return "Tarvo.cfg";  // the product is Tarvo; an edition's name would give "<name>.cfg"
}

}  // namespace

// An inch has 72 points, so a centimetre has 72 / 2.54 = 28.346457 and a millimetre a tenth of
// that. Keep the row order: prefsGetUnitIndex returns 1 and 2 as fixed fallbacks, and
// prefsGetUnitCode relies on the code being the index plus 1.
const UnitRow kUnits[5] = {
    {"Inches", "%.2f x %.2f in", "in", 72, 1},
    {"Centimeters", "%.2f x %.2f cm", "cm", 28.346457, 2},
    {"Millimeters", "%.1f x %.1f mm", "mm", 2.8346457, 3},
    {"Points", "%.0f x %.0f pts", "pts", 1, 4},
    {"Picas", "%.1f x %.1f picas", "picas", 12, 5},
};

// The row of nulls ends the table and is what stops the search in prefsGetLanguage. An empty
// pattern file name, as for Arabic, Farsi and Hebrew, means the row names no hyphenation file.
// Callers receive row positions, so a row inserted in the middle shifts the indexes after it.
const LanguageRow kSpellLanguages[] = {
    {"ar", "", "Arabic"}, {"bg", "hyph-bg.tex", "Bulgarian"}, {"hr", "hyph-hr.tex", "Croation"},
    {"cs", "hyph-cs.tex", "Czech"}, {"da", "hyph-da.tex", "Danish"}, {"nl", "hyph-nl.tex", "Dutch"},
    {"en_GB", "hyph-en-gb.tex", "English (UK)"}, {"en_US", "hyph-en-us.tex", "English (US)"},
    {"et", "hyph-et.tex", "Estonian"}, {"fa", "", "Farsi(Persian)"}, {"fi", "hyph-fi.tex", "Finnish"},
    {"fr_FR", "hyph-fr.tex", "French"}, {"de_DE", "hyph-de-1996.tex", "German"}, {"he", "", "Hebrew"},
    {"hu", "hyph-hu.tex", "Hungarian"}, {"is", "hyph-is.tex", "Icelandic"}, {"ga", "hyph-ga.tex", "Irish"},
    {"it", "hyph-it.tex", "Italian"}, {"pl", "hyph-pl.tex", "Polish"}, {"pt_PT", "hyph-pt.tex", "Portuguese"},
    {"pt_BR", "hyph-pt.tex", "Portuguese (Brazilian)"}, {"ro", "hyph-ro.tex", "Romanian"},
    {"ru", "hyph-ru.tex", "Russian"}, {"sl", "hyph-sl.tex", "Slovene"}, {"es", "hyph-es.tex", "Spanish"},
    {"sv", "hyph-sv.tex", "Swedish"}, {"tr", "hyph-tr.tex", "Turkish"}, {"uk", "hyph-uk.tex", "Ukrainian"},
    {"cy", "hyph-cy.tex", "Welsh"}, {nullptr, nullptr, nullptr},
};

CorvanPreferences* getCorvanPreferences(void) { return &g_prefs; }

CorvanPreferences* initCorvanPreferences(void) {
  // Both buffers start empty, so a folder that is not filled in reads as "". Without a data folder
  // the path is the bare "Tarvo.cfg", relative to the working directory; without an installation
  // folder no copy is looked for.
  char data[512] = "", install[512] = "";
  getUserDataFolder(data, sizeof data);
  getInstallFolder(install, sizeof install);
  std::string path = data[0] ? std::string(data) + "/" + settingsFileName() : settingsFileName();
  return initCorvanPreferencesAt(path.c_str(), install);
}

// The record is left alone until the file has been accepted, so a null return leaves the earlier
// settings in place. settingsPath must not be null, nor point into the record's own settingsPath,
// because the reset below replaces that string before the parameter is used for the last time.
CorvanPreferences* initCorvanPreferencesAt(const char* settingsPath, const char* installFolder) {
  std::string install = installFolder ? installFolder : "";
  prefs* p = prefsCreate(kOwner, kVersion);
  if (!p) return nullptr;
  storeDefaults(p, install);
  char owner[PREFS_OWNER_SIZE] = "";
  int version = 0;
  bool checkHeader = true;
  if (prefsReadFile(&p, settingsPath, owner, &version) != 0) {
    // No readable file: take the installation's copy, else run on the defaults alone.
    std::string copy = install + "/" + settingsFileName();
    if (!install.empty() && kvoFileExists(copy.c_str()) && kvoCopyFile(copy.c_str(), settingsPath, nullptr) == 0) {
      // The reader gets the address of p and may leave it null after a failure, in which case the
      // defaults have to be laid down again before the second read.
      if (!p) {
        p = prefsCreate(kOwner, kVersion);
        if (!p) return nullptr;
        storeDefaults(p, install);
      }
      // The copy was made but cannot be read either: give up and leave the reader's error standing
      // for the caller.
      if (prefsReadFile(&p, settingsPath, owner, &version) != 0) {
        prefsFree(p);
        return nullptr;
      }
    } else {
      // Starts over with a new structure, so that nothing a failed read may have put into the old
      // one mixes with the defaults.
      prefsFree(p);
      p = prefsCreate(kOwner, kVersion);
      if (!p) return nullptr;
      storeDefaults(p, install);
      // No header has been read, so owner is not to be relied on and the comparison below would
      // reject a run on plain defaults.
      checkHeader = false;
    }
    kvoClearError();
  }
  // The owner must match exactly, while the version may be older: 100 and below pass, 101 is
  // refused.
  if (checkHeader && (strcmp(owner, kOwner) != 0 || version > kVersion)) {
    prefsFree(p);
    KVO_SET_ERROR(6, "Corvan Prefs File Invalid");
    return nullptr;
  }
  CorvanPreferences& r = g_prefs;
  Runway* keepRunway = r.runway;
  InputMap* oldMap = r.inputMap;
  // Resets the run-time switches and annotItems along with the stored fields. Only the runway is
  // carried over, since it is made elsewhere and outlives a reload; the old map's pointer was
  // saved above so that it can be freed.
  r = CorvanPreferences();
  r.runway = keepRunway;
  readRecord(r, p, install);
  if (oldMap) kvoInputMapFree(oldMap);
  r.inputMap = kvoInputMapCreate();
  // A map that fails to load does not fail the start; the record keeps the map object and the
  // error is cleared. This has to happen before prefsFree, as the map is read from p.
  if (r.inputMap && kvoInputMapLoad(r.inputMap, p) != 0) kvoClearError();
  prefsFree(p);
  r.settingsPath = settingsPath;
  r.fontFolder = install.empty() ? "fonts" : install + "/fonts";
  r.fontIndex = r.fontFolder + "/fonts.dir";
  r.wordMapPath = install + "/wordmap.txt";
  char data[512] = "";
  getUserDataFolder(data, sizeof data);
  r.dataFilePath = data[0] ? std::string(data) + "/Tarvo.dat" : "Tarvo.dat";
  return &r;
}

// Starts from an empty structure and not from the file's earlier content, so a new preference has
// to be added here as well as in readRecord. The setters' results are dropped; the return value
// tells how the final write went.
int CorvanPreferences::Save() {
  prefs* p = prefsCreate(kOwner, kVersion);
  if (!p) return kvoErrorCode();
  auto s = [&](const char* k, const std::string& v) { (void)prefsSetStr(p, kSection, k, v.c_str()); };
  auto i = [&](const char* k, int v) { (void)prefsSetInt(p, kSection, k, v); };
  auto b = [&](const char* k, int v) { (void)prefsSetBool(p, kSection, k, v); };
  s("Language", language); s("Ruler Units", rulerUnits); s("Para Units", paraUnits);
  b("Hyphenation", hyphenation); b("Ignore numbers", ignoreNumbers); b("Ignore Uppercase", ignoreUppercase);
  b("Ignore non latin", ignoreNonLatin); b("Smart Quotes", smartQuotes); b("Show Changes", showChanges);
  b("Show Text Popups", showTextPopups); b("Show Fields", showFields); b("Show Outlines", showOutlines);
  b("Show Text Boxes", showTextBoxes); b("Do Auto Save", doAutoSave); i("Auto Save Interval", autoSaveInterval);
  b("Word-wrap Single-Line Paras", wordWrapSingleLine); b("Remove Redundant Clips", removeRedundantClips);
  b("Subset Fonts", subsetFonts); b("Ruler Visible", rulerVisible); b("Overset Ask", oversetAsk);
  b("Check for Overset", checkForOverset); i("Paste With Formatting", pasteWithFormatting);
  i("Paste in Original Pos", pasteInOriginalPos); i("Add Tarvo Info", addProductInfo); s("Charset File", charsetFile);
  i("Search Bold Italic", searchBoldItalic); b("Backup On Save", backupOnSave); b("Show Invisibles", showInvisibles);
  i("Change Colour", changeColour); i("Default Tool", defaultTool); s("Font Name", fontName); s("Font Size", fontSize);
  s("Text Plus Font Name", textPlusFontName); s("Text Plus Font Size", textPlusFontSize);
  b("Include Cropped Text", includeCroppedText); b("Detect Lists", detectLists); b("Detect Tabs", detectTabs);
  b("Detect Bold", detectBold); b("Detect Underlines", detectUnderlines); b("Smooth Lines", smoothLines);
  b("Save as PDF 1.4", savePDF14); i("Overset Remedy", oversetRemedy); i("Default Zoom", defaultZoom);
  b("Override Open Action", overrideOpenAction);
  s("Trans XML Config", fileNameOf(transXMLConfig)); s("Trans Text Config", fileNameOf(transTextConfig));
  // Goes by the table and not by the map, so a key that is in exportValues but not in
  // kExportDefaults is not written. userStampsDir is not consulted either: its key is saved from
  // exportValues.
  for (const Default& d : kExportDefaults) {
    auto it = exportValues.find(d.key);
    std::string v = it == exportValues.end() ? d.value : it->second;
    // A limit of 0, or a text without a leading number, which atoi also reads as 0, is stored as
    // 40.
    if (strcmp(d.key, "Font Size Limit") == 0 && atoi(v.c_str()) == 0) v = "40";
    s(d.key, v);
  }
  if (inputMap) (void)kvoInputMapSave(inputMap, p);
  i("Redact Colour", redactColour);
  // Written only when there is a label, so that an absent key stays absent at the next start.
  if (hasRedactLabel) (void)prefsSetIstr(p, kSection, "Redact Label", redactLabel.c_str());
  i("JPEG Quality", jpegQuality); i("Num Batch Pages", numBatchPages); i("Update Check", updateCheck);
  // Without a slash rfind gives npos and substr returns the whole path, which the comparison below
  // recognises as having no folder. "/Tarvo.cfg" gives an empty folder and is skipped as well.
  std::string folder = settingsPath.substr(0, settingsPath.rfind('/'));
  if (!folder.empty() && folder != settingsPath) kvoMkdirs(folder.c_str());
  int rc = prefsWrite(p, settingsPath.c_str());
  prefsFree(p);
  return rc;
}

namespace {

// A new input map from the record's "FONT MAP" sections; null on failure.
InputMap* loadedInputMap(const prefs* p) {
  // Unlike the start-up code, this treats a failed load as no map at all, so that ReloadInputMap
  // can go on to its copy.
  InputMap* map = p ? kvoInputMapCreate() : nullptr;
  if (map && kvoInputMapLoad(map, p) != 0) {
    kvoInputMapFree(map);
    map = nullptr;
  }
  return map;
}

}  // namespace

// Without an input map the result is an empty structure, not null. The caller owns it.
prefs* CorvanPreferences::CopyInputMap() const {
  prefs* p = prefsCreate(kOwner, kVersion);
  if (p && inputMap && kvoInputMapSave(inputMap, p) != 0) {
    prefsFree(p);
    return nullptr;
  }
  return p;
}

// The new map is complete before the old one is freed, so each failing path leaves the record's
// map usable. A file that reads well but whose map does not load also leads to the copy.
int CorvanPreferences::ReloadInputMap(const prefs* copy) {
  prefs* p = prefsCreate(kOwner, kVersion);
  // Falls back on 4 when no error code is set, because 0 would tell the caller that the reload
  // worked.
  if (!p) return kvoErrorCode() ? kvoErrorCode() : 4;
  char owner[PREFS_OWNER_SIZE] = "";
  int version = 0;
  int rc = prefsReadFile(&p, settingsPath.c_str(), owner, &version);
  InputMap* map = rc == 0 ? loadedInputMap(p) : nullptr;
  if (p) prefsFree(p);
  // The settings file is gone or unreadable: the map as it was when the copy was made.
  if (!map && copy) {
    // Remembers the file's error, since it is the one to report if the copy fails without setting
    // an error of its own.
    int error = kvoErrorCode();
    map = loadedInputMap(copy);
    if (map) kvoClearError();
    else if (error && !kvoErrorCode()) return error;
  }
  if (!map) return kvoErrorCode() ? kvoErrorCode() : 4;
  if (inputMap) kvoInputMapFree(inputMap);
  inputMap = map;
  return 0;
}

// Saving comes first because it still needs the map and exportValues. A Save after this would
// write the table defaults for the export keys. The runway and the annotation items are not freed
// here.
void CorvanPreferences::Free() {
  (void)Save();
  if (inputMap) kvoInputMapFree(inputMap);
  inputMap = nullptr;
  exportValues.clear();
  redactLabel.clear();
  hasRedactLabel = false;
}

// Works on a reference into the record, so an empty or unknown name is corrected there and the
// next Save writes the correction. p must not be null.
int prefsGetUnitIndex(CorvanPreferences* p, int paragraph) {
  std::string& v = paragraph ? p->paraUnits : p->rulerUnits;
  const char* fallback = paragraph ? "Millimeters" : "Centimeters";
  if (v.empty()) v = fallback;
  for (int i = 0; i < 5; i++)
    if (v == kUnits[i].name) return i;
  v = fallback;
  return paragraph ? 2 : 1;
}

int prefsGetUnitCode(CorvanPreferences* p, int paragraph) {
  int i = prefsGetUnitIndex(p, paragraph);
  // Index 3, Points, and anything out of range give 4; the others give index plus 1, so Inches is
  // 1 and Picas 5.
  return (i >= 0 && i < 5 && i != 3) ? i + 1 : 4;
}

// When nothing matches, row is left as it was, so callers have to test for -1 before using it.
int prefsGetLanguage(const CorvanPreferences* p, const LanguageRow** row) {
  if (p->language.empty()) return -1;
  for (int i = 0; kSpellLanguages[i].code; i++)
    if (p->language == kSpellLanguages[i].code) {
      if (row) *row = &kSpellLanguages[i];
      return i;
    }
  return -1;
}

int prefsGetExportInt(const CorvanPreferences* p, const char* key) {
  auto it = p->exportValues.find(key);
  // Takes the leading number of the text: "-1" gives -1, "white" gives 0, the same as an unset
  // key.
  return it == p->exportValues.end() ? 0 : static_cast<int>(strtol(it->second.c_str(), nullptr, 10));
}

namespace {
// The position is the code. The empty text at 4 keeps PNG at 5 and EPS at 6, and imageFormatCode
// cannot match it because it rejects an empty name.
const char* const kImageFormatNames[7] = {"JPEG", "JPEG (progressive)", "Tiff", "Tiff (multipage)", "", "PNG", "EPS"};
}  // namespace

const char* imageFormatName(int code) { return code >= 0 && code < 7 ? kImageFormatNames[code] : ""; }

int imageFormatCode(const char* name) {
  for (int code = 0; name && *name && code < 7; code++)
    if (strcmp(kImageFormatNames[code], name) == 0) return code;
  return 0;
}

const char* prefsLanguageName(const LanguageRow* row) { return row ? row->englishName : ""; }

void getSignatureTempFolder(char* buffer, size_t size) {
  char install[512] = "";
  getInstallFolder(install, sizeof install);
  // snprintf cuts the path to the buffer and ends it with a null as long as size is not 0.
  snprintf(buffer, size, "%s/%s", install, "sigtemp");
}
