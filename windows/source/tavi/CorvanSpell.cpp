// Dictionary word check: each question opens the checker (the spell checker keeps the open
// dictionary for reuse) and releases it again.
#include "windows/source/tavi/CorvanSpell.h"

#include <string>

#include "global/appshell.h"
#include "global/file.h"
#include "global/kvoError.h"
#include "global/spellcheck.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/utils/KestuWinUtils.h"

KVOSpellChecker* corvanOpenSpellChecker(const char* language) {
  char shared[512] = "", data[512] = "";
  getAspellFolders(shared, nullptr, sizeof shared);
  if (getUserDataFolder(data, sizeof data) != 0) kvoClearError();
  std::string user = data[0] ? std::string(data) + "/aspell" : std::string();
  KVOSpellChecker* checker = kvoSpellCheckerCreate(shared, user.c_str(), language, -1);
  if (!checker) return nullptr;
  if (!user.empty() && kvoMkdirs((user + "/personal").c_str()) != 0) kvoClearError();
  return checker;
}

uint8_t corvanIsDictionaryWord(const char16_t* word, void*) {
  CorvanPreferences* prefs = getCorvanPreferences();
  KVOSpellChecker* checker = prefs ? corvanOpenSpellChecker(prefs->language.c_str()) : nullptr;
  if (!checker) {
    kvoClearError();
    return 0;
  }
  int found = word && *word ? kvoSpellCheckWord(checker, word, nullptr, nullptr, 0, 0, 0) : 0;
  kvoSpellCheckerRelease();
  return found != 0 ? 1 : 0;
}

int corvanSpellLanguageAvailable(const char* language) {
  KVOSpellChecker* checker = corvanOpenSpellChecker(language);
  if (!checker) {
    kvoClearError();
    return 0;
  }
  kvoSpellCheckerRelease();
  return 1;
}
