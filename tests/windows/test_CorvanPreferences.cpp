// Preferences record: defaults, read rules, the installation's copy, header checks and the
// write rules, against real settings files.
#include <gtest/gtest.h>

#include "global/kvoError.h"
#include "global/kvoInputMap.h"
#include "global/prefsWrite.h"
#include "support/testsupport.h"
#include "windows/source/tavi/CorvanPreferences.h"

namespace {
// The reader accepts these three lines as they stand. ForeignOrNewerFilesAreRefused changes only
// the owner, or raises the version to 101, and gets null with error 6.
const char kHeader[] = "KESTU PREFS\nOWNER:TARVO\nVERSION:100\n";

// Settings-file text: "key =value;" lines in the section, then its end mark.
std::string settings(const std::string& entries) { return std::string(kHeader) + "\n[PREFS]\n" + entries + "[-- END --]\n"; }
}  // namespace

TEST(Preferences, ReadRulesAndDefaults) {
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  tarvotest::writeFile(dir.file("Tarvo.cfg"),
                       settings("Ruler Units =Metres;\nNum Batch Pages =0;\nShow Outlines =true;\n"
                                "Language =en_gb;\nBackup On Save =false;\nDo Auto Save =1;\n"));
  CorvanPreferences* p = initCorvanPreferencesAt(dir.file("Tarvo.cfg").c_str(), dir.path.c_str());
  ASSERT_NE(p, nullptr);
  // The unknown name Metres is replaced in the record itself, so the index 1 and the stored text
  // Centimeters agree.
  EXPECT_EQ(prefsGetUnitIndex(p, 0), 1);
  EXPECT_EQ(p->rulerUnits, "Centimeters");
  // Index and code are separate numberings: the setting picked by 1, absent from the file, has
  // index 2 but code 3.
  EXPECT_EQ(prefsGetUnitIndex(p, 1), 2);
  EXPECT_EQ(prefsGetUnitCode(p, 1), 3);
  // The 0 in the file is not kept; 150 takes its place.
  EXPECT_EQ(p->numBatchPages, 150);
  EXPECT_EQ(p->autoSaveInterval, 15);  // the default, not the read rule's 9
  // The word true does not switch a flag on; doAutoSave below is given as the digit 1.
  EXPECT_EQ(p->showOutlines, 0);
  EXPECT_EQ(prefsGetLanguage(p, nullptr), -1);  // case matters
  EXPECT_EQ(p->backupOnSave, 0);
  EXPECT_EQ(p->doAutoSave, 1);
  EXPECT_EQ(p->defaultZoom, 1);
  EXPECT_EQ(p->subsetFonts, 1);
  // Not in the file, so the path is built from the directory passed as the second argument.
  EXPECT_EQ(p->transXMLConfig, dir.path + "/transXML.cfg");
  p->Free();
}

TEST(Preferences, MissingFileUsesTheInstallationCopyOrDefaults) {
  tarvotest::GlobalScope global;
  tarvotest::TempDir user, install;
  // Neither directory holds a settings file yet, so the values checked next are the built-in
  // defaults.
  CorvanPreferences* p = initCorvanPreferencesAt(user.file("Tarvo.cfg").c_str(), install.path.c_str());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->language, "en_GB");
  EXPECT_EQ(p->backupOnSave, 1);
  const LanguageRow* row = nullptr;
  EXPECT_EQ(prefsGetLanguage(p, &row), 6);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->englishName, "English (UK)");
  // This reaches the record only while the user's own file is still missing, so the first call
  // must not have created one.
  tarvotest::writeFile(install.file("Tarvo.cfg"), settings("Default Zoom =2;\n"));
  p = initCorvanPreferencesAt(user.file("Tarvo.cfg").c_str(), install.path.c_str());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->defaultZoom, 2);
  // The user's file is a plain copy of the installation's one entry, not a record saved with all
  // its settings.
  EXPECT_EQ(tarvotest::readFile(user.file("Tarvo.cfg")), tarvotest::readFile(install.file("Tarvo.cfg")));
  p->Free();
}

TEST(Preferences, ForeignOrNewerFilesAreRefused) {
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  for (const char* header : {"KESTU PREFS\nOWNER:OTHER\nVERSION:100\n", "KESTU PREFS\nOWNER:TARVO\nVERSION:101\n"}) {
    tarvotest::writeFile(dir.file("Tarvo.cfg"), std::string(header) + "\n[PREFS]\nLanguage =en_GB;\n[-- END --]\n");
    // Cleared on each pass, so that the second header cannot succeed on the 6 left by the first.
    kvoClearError();
    EXPECT_EQ(initCorvanPreferencesAt(dir.file("Tarvo.cfg").c_str(), dir.path.c_str()), nullptr) << header;
    EXPECT_EQ(kvoErrorCode(), 6);
  }
}

TEST(Preferences, SaveWritesWhatIsReadBack) {
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  tarvotest::writeFile(dir.file("Tarvo.cfg"), settings("Font Size Limit =0;\nAuto Save Interval =3;\n"));
  CorvanPreferences* p = initCorvanPreferencesAt(dir.file("Tarvo.cfg").c_str(), dir.path.c_str());
  ASSERT_NE(p, nullptr);
  // The default is 1, so a 0 after reopening can only have come through the saved file.
  p->backupOnSave = 0;
  ASSERT_EQ(p->Save(), 0);
  std::string text = tarvotest::readFile(dir.file("Tarvo.cfg"));
  // The 0 read from the file was replaced by 40 on reading, and Save writes the replacement.
  EXPECT_NE(text.find("Font Size Limit =40;"), std::string::npos) << text;
  // Only the file name is written, although the record holds the path with its directory.
  EXPECT_NE(text.find("Trans XML Config =transXML.cfg;"), std::string::npos);
  EXPECT_EQ(text.find("Format Visible"), std::string::npos);
  p = initCorvanPreferencesAt(dir.file("Tarvo.cfg").c_str(), dir.path.c_str());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->autoSaveInterval, 3);
  EXPECT_EQ(p->backupOnSave, 0);
  p->Free();
}

// Cancel of the glyph remapping reads the input map back from the settings file; when the file
// cannot be read, the copy taken at the dialog's opening comes back instead of the remappings
// made since (without a copy the map stays as it is and the error is told).
TEST(Preferences, InputMapReloadFallsBackOnTheOpeningCopy) {
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  tarvotest::writeFile(dir.file("Tarvo.cfg"), settings(""));
  CorvanPreferences* p = initCorvanPreferencesAt(dir.file("Tarvo.cfg").c_str(), dir.path.c_str());
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->inputMap, nullptr);
  ASSERT_EQ(kvoInputMapSetChar(p->inputMap, "Times", 'a', u"b", nullptr), 0);
  // Taken between the remappings: it holds 'a' but neither 'c' nor the Courier font.
  prefs* opening = p->CopyInputMap();
  ASSERT_NE(opening, nullptr);
  ASSERT_EQ(kvoInputMapSetChar(p->inputMap, "Times", 'c', u"d", nullptr), 0);
  ASSERT_EQ(kvoInputMapSetChar(p->inputMap, "Courier", 'e', u"f", nullptr), 0);
  // The directory gone does not exist, so reading the settings must fail.
  p->settingsPath = dir.file("gone/Tarvo.cfg");
  ichar buf[KVO_INPUT_MAP_CHAR_BUFFER] = {};
  EXPECT_NE(p->ReloadInputMap(), 0);
  kvoClearError();
  EXPECT_EQ(kvoInputMapGetChar(p->inputMap, "Courier", 'e', buf), 1);
  // Returns 0 although the file is still unreadable, because the copy stands in for it.
  ASSERT_EQ(p->ReloadInputMap(opening), 0);
  EXPECT_EQ(kvoInputMapGetChar(p->inputMap, "Times", 'a', buf), 1);
  EXPECT_EQ(std::u16string(buf), u"b");
  EXPECT_EQ(kvoInputMapGetChar(p->inputMap, "Times", 'c', buf), -1);
  EXPECT_FALSE(kvoInputMapHasFont(p->inputMap, "Courier"));
  // The copy stays the caller's after the reload and is freed here.
  prefsFree(opening);
  p->settingsPath = dir.file("Tarvo.cfg");
  p->Free();
}
