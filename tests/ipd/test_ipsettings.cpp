// Engine settings: defaults per thread, password limits, colours, folders and font paths, the
// last-file marker, user stamps and the font style words read from the resource folder.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <thread>

#include "ipdtest.h"

using ipdtest::Engine;

// Drives the engine's settings through its free functions, on a fixture that adds nothing to
// Engine. Most tests write a value and read it back through the matching getter, so what they pin
// down is the value after it has been normalised, cut to length or rejected. Settings belong to
// the calling thread, and expected previous values rely on the defaults still being in place when
// a test starts. Tests that read files build a temporary folder and point the engine at it first.
class Settings : public Engine {};

TEST_F(Settings, Defaults) {
  // These getters share one signature, so a single loop can compare them and name the failing one.
  // Settings of another type are checked after the loop.
  struct Flag {
    const char* name;
    int32_t (*get)(void);
    int32_t value;
  } flags[] = {
      {"show invisibles", ipGetShowInvisibles, 1}, {"detect tables", ipGetDetectTables, 0},
      {"detect tabs", ipGetDetectTabs, 1},         {"wrap single", ipGetWrapSingleLineParas, 1},
      {"include cropped", ipGetIncludeCroppedText, 1}, {"subset fonts", ipGetSubsetFonts, 1},
      {"remove unused", ipGetRemoveUnusedResources, 1}, {"optimise", ipGetOptimiseOnSave, 1},
      {"assign ids", ipGetAssignUIDs, 1},          {"keep ids", ipGetKeepUIDs, 0},
      {"complexity", ipGetPageComplexityLimit, 4000000}, {"std mapping", ipGetStdFontMapping, 1},
      {"glyphs complete", ipGetGlyphsComplete, 1}, {"layout level", ipGetLayoutInfoLevel, 0},
      {"clip deletion", ipGetClipDeletion, 1},     {"text transform", ipGetTextTransformMode, 1},
      {"tline builder", ipGetTLineBuilderSwitch, 1}, {"justify", ipGetJustifySwitch, 0},
  };
  for (const Flag& f : flags) EXPECT_EQ(f.get(), f.value) << f.name;
  EXPECT_FLOAT_EQ(ipGetDrawScale(), 5.0f);
  EXPECT_STREQ(ipGetDefaultFontName(), "Arial");
  IPColour* inv = ipGetInvisiblesColour();
  ASSERT_NE(inv, nullptr);
  // EXPECT_FLOAT_EQ tolerates only a few units in the last place, so the stored component must be
  // the four-digit 0.6392. The fuller 163/255, about 0.63922, would fail.
  EXPECT_FLOAT_EQ(inv->c[1], 0.6392f);
  IPColour ff;
  float opacity = 0;
  ipGetFormFieldColour(&ff, &opacity);
  EXPECT_FLOAT_EQ(opacity, 0.75f);
  EXPECT_FLOAT_EQ(ff.c[0], 0.8667f);
  // The result tells whether a change colour has been set; it is 0 until ipSetChangeCol has run.
  EXPECT_EQ(ipGetChangeCol(&ff), 0);
}

TEST_F(Settings, WorkerThreadsStartFromTheDefaults) {
  ipSetShowInvisibles(0);
  ipSetDetectTables(1);
  // The value -1 is neither a default nor a value set here, so a worker that never stored its
  // results cannot pass.
  int32_t invisibles = -1, tables = -1;
  std::thread worker([&] {
    // The worker needs its own init and terminate, as its settings are separate from those of the
    // main thread.
    ipdInit();
    invisibles = ipGetShowInvisibles();
    tables = ipGetDetectTables();
    ipdTerminate();
  });
  worker.join();
  EXPECT_EQ(invisibles, 1);
  EXPECT_EQ(tables, 0);
  // The worker's init and terminate must leave this thread's changed value alone.
  EXPECT_EQ(ipGetShowInvisibles(), 0);
}

TEST_F(Settings, SettersThatReturnThePreviousValue) {
  EXPECT_EQ(ipSetAssignUIDs(0), 1);
  EXPECT_EQ(ipSetAssignUIDs(1), 0);
  EXPECT_EQ(ipSetSavePDF14(1), 0);
  EXPECT_EQ(ipGetSavePDF14(), 1);
  ipSetWrapSingleLineParas(5);
  EXPECT_EQ(ipGetWrapSingleLineParas(), 1);  // normalised to 0/1
  // The serial returns its value before counting up, so the first is 0, while the first bump of
  // the generation already returns 1.
  EXPECT_EQ(ipNextVisSerial(), 0);
  EXPECT_EQ(ipNextVisSerial(), 1);
  EXPECT_EQ(ipBumpVisGeneration(), 1);
  // Setter and getter use different scales: 2 reads back as 4. The zero passed next is ignored and
  // the 4 stays.
  ipSetDrawScale(2.0f);
  EXPECT_FLOAT_EQ(ipGetDrawScale(), 4.0f);
  ipSetDrawScale(0);
  EXPECT_FLOAT_EQ(ipGetDrawScale(), 4.0f);
  ipSetGlyphsMissing(3);
  EXPECT_EQ(ipGetGlyphsComplete(), 0);
}

TEST_F(Settings, PasswordsKeep127Units) {
  std::u16string longer(200, u'p');
  // Index 126 holds the 127th unit. Marking it shows that the cut keeps exactly 127 units and puts
  // the terminator at index 127.
  longer[126] = u'x';
  ipSetUserPassword(longer.data(), 200);
  // The getter is given no buffer size, so callers must have room for the longest password and its
  // terminator.
  char16_t buffer[IP_PASSWORD_MAX + 1];
  EXPECT_EQ(ipGetUserPassword(buffer), 127);
  EXPECT_EQ(buffer[126], u'x');
  EXPECT_EQ(buffer[127], 0);
  // Without a buffer the result is 0 even though a password is set, so this call cannot be used to
  // ask for the length.
  EXPECT_EQ(ipGetUserPassword(nullptr), 0);
  // A null pointer clears the password, whatever length comes with it.
  ipSetUserPassword(nullptr, 5);
  EXPECT_EQ(ipGetUserPassword(buffer), 0);
  ipSetOwnerPassword(u"owner", 5);
  EXPECT_EQ(ipGetOwnerPassword(buffer), 5);
  EXPECT_EQ(std::u16string(buffer), u"owner");
}

TEST_F(Settings, Colours) {
  IPColour c;
  // Components from an index run on a 0 to 255 scale and are not rounded to whole numbers, as the
  // 212.5 of index 6 shows.
  struct Case {
    int index;
    float r, g, b;
  } cases[] = {{0, 255, 204, 204}, {1, 204, 255, 255}, {2, 204, 255, 204}, {6, 212.5f, 170, 170}};
  for (const Case& k : cases) {
    ipColourFromIndex(&c, k.index);
    EXPECT_EQ(c.kind, IP_COLOUR_RGB);
    EXPECT_NEAR(c.c[0], k.r, 0.01) << k.index;
    EXPECT_NEAR(c.c[1], k.g, 0.01) << k.index;
    EXPECT_NEAR(c.c[2], k.b, 0.01) << k.index;
  }
  // The redaction colour is given as 0 to 255 but stored as 0 to 1, so 255 becomes 1.0. The change
  // colour below is passed as fractions already.
  ASSERT_EQ(ipSetRedactCol(255, 0, 0), 0);
  EXPECT_FLOAT_EQ(ipGetRedactCol()->c[0], 1.0f);
  EXPECT_FLOAT_EQ(ipGetRedactCol()->c[1], 0.0f);
  ASSERT_EQ(ipSetChangeCol(0.1f, 0.2f, 0.3f), 0);
  EXPECT_EQ(ipGetChangeCol(&c), 1);
  EXPECT_FLOAT_EQ(c.c[2], 0.3f);
}

TEST_F(Settings, FoldersAndFontPaths) {
  tarvotest::TempDir dir;
  EXPECT_EQ(ipSetCMapFolder(dir.path.c_str()), 0);
  EXPECT_EQ(ipSetCMapFolder(dir.file("missing").c_str()), 15);
  // Unlike a refusal, the error still leaves the missing folder stored, as the next check shows.
  EXPECT_EQ(ipSetUnicodeFontFolder(dir.file("missing").c_str()), 5);
  EXPECT_EQ(std::string(ipGetUnicodeFontFolder()), dir.file("missing"));
  // 700 characters are cut to 511. The null passed afterwards is ignored and keeps that folder.
  std::string longFolder(700, 'f');
  ipSetResourceFolder(longFolder.c_str());
  EXPECT_EQ(strlen(ipGetResourceFolder()), 511u);
  ipSetResourceFolder(nullptr);
  EXPECT_EQ(strlen(ipGetResourceFolder()), 511u);

  mkdir(dir.file("fonts").c_str(), 0700);
  std::string fonts = dir.file("fonts");
  std::string nope = dir.file("nope");
  // Unusable entries are dropped without failing the call: four go in, two are kept, and the first
  // of those is the real folder.
  const char* folders[] = {fonts.c_str(), "/x", nope.c_str(), fonts.c_str()};
  ASSERT_EQ(ipSetSystemFontPath(folders, 4), 0);
  int32_t n = 0;
  char** kept = ipGetSystemFontPaths(&n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(std::string(kept[0]), fonts);
  // A null entry fails the whole call and also discards the list kept before, so the getter then
  // returns null and a count of 0.
  const char* withNull[] = {fonts.c_str(), nullptr};
  EXPECT_EQ(ipSetSystemFontPath(withNull, 2), 5);
  EXPECT_EQ(std::string(kvoErrorMessage()).substr(0, 19), "font path undefined");
  EXPECT_EQ(ipGetSystemFontPaths(&n), nullptr);
  EXPECT_EQ(n, 0);
}

TEST_F(Settings, LastFileMarker) {
  tarvotest::TempDir dir;
  std::string marker = dir.file("lastFileOpenned.txt");
  // The marker must exist beforehand, or its deletion by the next call could not be seen.
  tarvotest::writeFile(marker, "old");
  ipSetLastFileFolder(dir.path.c_str());
  EXPECT_EQ(std::string(ipGetLastFilePath()), marker);
  struct stat st;
  EXPECT_NE(stat(marker.c_str(), &st), 0);  // setting the folder deletes the marker
  EXPECT_EQ(ipReadLastFile(), nullptr);
  // Only the first line is returned, without its newline and converted from UTF-8: the bytes C3 A9
  // become the single unit U+00E9.
  tarvotest::writeFile(marker, "/docs/caf\xC3\xA9.pdf\nsecond line\n");
  char16_t* line = ipReadLastFile();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(std::u16string(line), u"/docs/caf\u00e9.pdf");
  // The caller owns the returned line.
  free(line);
}

TEST_F(Settings, UserStampsAndName) {
  ASSERT_EQ(ipUserStampsCreate(2), 0);
  int32_t n = 0;
  char16_t** stamps = ipGetUserStamps(&n);
  ASSERT_EQ(n, 2);
  // Four units hold the three characters and the terminator. The slot is filled directly through
  // the array, and the string is left to ipUserStampsFree.
  stamps[0] = static_cast<char16_t*>(malloc(4 * sizeof(char16_t)));
  memcpy(stamps[0], u"Ok\u00e9", 4 * sizeof(char16_t));
  char* utf8 = ipGetUserStampUTF8(0);
  EXPECT_STREQ(utf8, "Ok\xC3\xA9");
  free(utf8);
  // Slot 1 exists but was never filled and index 2 lies past the end; both give null.
  EXPECT_EQ(ipGetUserStampUTF8(1), nullptr);
  EXPECT_EQ(ipGetUserStampUTF8(2), nullptr);
  ipUserStampsFree();
  EXPECT_EQ(ipGetUserStamps(&n), nullptr);
  ipSetUserName(u"Ann\u00e9");
  EXPECT_STREQ(ipGetUserName(), "Ann\xC3\xA9");
  ipSetAppName(std::string(80, 'a').c_str());
  EXPECT_EQ(strlen(ipGetAppName()), 50u);
  EXPECT_EQ(ipSetHyphenationDict("/nonexistent/hyph.tex"), 5);
  EXPECT_EQ(ipGetHyphenationDict(), nullptr);
  EXPECT_EQ(ipSetHyphenationDict(""), 0);
}

TEST_F(Settings, FontStyleWords) {
  tarvotest::TempDir dir;
  tarvotest::writeFile(dir.file("fontFamilyNames.txt"),
                       "\xEF\xBB\xBF" "Bold\r\nHeavy\r\n\r\nItalic\nOblique\n\nCondensed\nSchm\xC3\xA4l\n");
  // A blank line ends a group, with either kind of line ending, and the leading byte order mark is
  // not part of the first word. Group 0 is Bold and Heavy, group 1 Italic and Oblique, group 2
  // Condensed and Schmäl, and group 3 does not exist.
  ipSetResourceFolder(dir.path.c_str());
  const IPStyleWord* bold = ipGetFontStyleWords(0);
  ASSERT_NE(bold, nullptr);
  EXPECT_EQ(std::u16string(bold[0].word), u"Bold");
  EXPECT_EQ(bold[1].length, 5);
  // An entry of length 0 ends each list, so callers can walk it without a count.
  EXPECT_EQ(bold[2].length, 0);
  const IPStyleWord* third = ipGetFontStyleWords(2);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(std::u16string(third[1].word), u"Schm\u00e4l");
  EXPECT_EQ(ipGetFontStyleWords(3), nullptr);
}

TEST_F(Settings, FailedStyleWordsAreNotRetried) {
  tarvotest::TempDir dir;
  ipSetResourceFolder(dir.path.c_str());
  EXPECT_EQ(ipGetFontStyleWords(0), nullptr);
  // The file appears only after the first lookup has failed. That failure is remembered, so the
  // second lookup still finds nothing.
  tarvotest::writeFile(dir.file("fontFamilyNames.txt"), "\xEF\xBB\xBF" "Bold\n");
  EXPECT_EQ(ipGetFontStyleWords(0), nullptr);
}
