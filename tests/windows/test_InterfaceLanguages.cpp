// The interface-language choice over installation folders made by the test: which catalogues
// count as installed, when the user is asked, and which row's texts end up in the table.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "support/testsupport.h"
#include "windows/source/tavi/InterfaceLanguages.h"
#include "windows/source/utils/strTable.h"

namespace {

// Runs the language choice over one throwaway installation folder per case, then checks the
// returned row, whether the chooser was called and which text 2357 gives. Install writes each
// catalogue to lang/<name>.txt and points TARVO_HOME at the folder; its destructor unsets the
// variable and sets the string table up again, so one case's texts do not carry into the next. The
// English text is read before the first case, as the reference for rows that expect no
// translation.
struct Install {
  tarvotest::TempDir dir;
  Install(std::initializer_list<std::pair<const char*, const char*>> catalogues) {
    mkdir(dir.file("lang").c_str(), 0755);
    for (const auto& c : catalogues) tarvotest::writeFile(dir.file("lang/" + std::string(c.first) + ".txt"), c.second);
    setenv("TARVO_HOME", dir.path.c_str(), 1);
  }
  ~Install() {
    unsetenv("TARVO_HOME");
    strTableInit();
  }
};

}  // namespace

TEST(InterfaceLanguages, ChoiceByInstalledCataloguesAndStoredName) {
  std::string english = getCorvanString(2357);
  const struct {
    const char* what;
    std::initializer_list<std::pair<const char*, const char*>> catalogues;
    const char* name;
    const char* answer;  // the chooser's answer (null: cancel); "-" when it must not be asked
    int row;
    const char* text2357;  // null: the English text
  } cases[] = {
      {"nothing installed", {}, "", "-", 0, nullptr},
      {"one catalogue loads unasked", {{"deu", "2357\tDeutsch\n"}}, "", "-", 2, "Deutsch"},
      {"an empty file is no catalogue", {{"deu", ""}, {"FRA", "2357\tFr\n"}}, "", "-", 9, "Fr"},
      {"two: the user picks", {{"deu", "2357\tDe\n"}, {"FRA", "2357\tFr\n"}}, "", "FRA", 9, "Fr"},
      {"two: English picked", {{"deu", "2357\tDe\n"}, {"FRA", "2357\tFr\n"}}, "", "en", 0, nullptr},
      {"two: cancelled", {{"deu", "2357\tDe\n"}, {"FRA", "2357\tFr\n"}}, "", nullptr, -1, nullptr},
      {"stored name, any case", {{"deu", "2357\tDe\n"}, {"FRA", "2357\tFr\n"}}, "DEU", "-", 2, "De"},
      {"stored name without catalogue", {{"FRA", "2357\tFr\n"}}, "deu", "-", 0, nullptr},
      {"stored English", {{"deu", "2357\tDe\n"}, {"FRA", "2357\tFr\n"}}, "en", "-", 0, nullptr},
  };
  for (const auto& c : cases) {
    Install install(c.catalogues);
    bool asked = false;
    std::vector<std::pair<std::string, std::string>> offered;
    int row = selectInterfaceLanguage(install.dir.path, c.name, [&](const auto& languages, std::string* chosen) {
      asked = true;
      offered = languages;
      // Returning false is the cancel: chosen stays unwritten and the expected row is -1, which
      // also skips the text check below.
      if (!c.answer) return false;
      *chosen = c.answer;
      return true;
    });
    EXPECT_EQ(row, c.row) << c.what;
    EXPECT_EQ(asked, c.answer == nullptr || std::string(c.answer) != "-") << c.what;
    if (row >= 0) {
      EXPECT_EQ(getCorvanString(2357), c.text2357 ? c.text2357 : english) << c.what;
    }
    if (asked) {
      // Each case that asks installs deu and FRA, so English in front makes three; the assertion
      // also guards the indexing that follows.
      ASSERT_EQ(offered.size(), 3u) << c.what;
      EXPECT_EQ(offered[0], std::make_pair(std::string("en"), std::string("English")));
      EXPECT_EQ(offered[1], std::make_pair(std::string("deu"), std::string("Deutsch")));
      // The literal is split because a hex escape runs on over hex digits and would take in the
      // 'a'.
      EXPECT_EQ(offered[2], std::make_pair(std::string("FRA"), std::string("Fran\xc3\xa7" "ais")));
    }
  }
  EXPECT_EQ(languageRowLocale(0), 2057);
  // The language sits in the low ten bits and the sublanguage above them: 1024 + 7 = 1031 for
  // German, as 2057 is 2048 + 9.
  EXPECT_EQ(languageRowLocale(2), (1 << 10) | 7);
  EXPECT_STREQ(languageRowCode(9), "FRA");
  EXPECT_EQ(languageRowEnglishName(9), "French");
}
