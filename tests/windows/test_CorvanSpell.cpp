// Dictionary word check over the user's dictionary folder ($XDG_DATA_HOME/tarvo/aspell): a
// language without dictionaries is unavailable and the callback knows no word of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "global/file.h"
#include "global/spellcheck.h"
#include "support/testsupport.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanSpell.h"

namespace {

TEST(CorvanSpell, LanguagesAndWords) {
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  const char* old = getenv("XDG_DATA_HOME");
  std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
  CorvanPreferences* prefs = getCorvanPreferences();
  std::string language = prefs->language;

  EXPECT_EQ(corvanSpellLanguageAvailable("xx"), 0);
  prefs->language = "xx";
  EXPECT_EQ(corvanIsDictionaryWord(u"hello"), 0);

  kvoSpellCheckerDestroy();
  prefs->language = language;
  if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

}  // namespace
