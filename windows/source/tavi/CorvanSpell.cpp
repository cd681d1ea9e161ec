// Dictionary word check: each question opens the checker (the spell checker keeps the open
// dictionary for reuse) and releases it again.
#include "windows/source/tavi/CorvanSpell.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "global/appshell.h"
#include "global/file.h"
#include "global/kvoError.h"
#include "global/spellcheck.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/utils/KestuWinUtils.h"

namespace {
// The checker looks for its data and dictionaries in the program folder's "Data" and
// "Dictionaries"; the system's Aspell keeps both in one folder. The program folder is therefore
// "system" in the user's folder with both names linked to the system's folder (made when
// missing); without a user folder, the system folder itself.
std::string programFolder(const std::string& user, const char* shared) {
  if (user.empty() || !shared[0]) return shared;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = fs::path(user) / "system";
  fs::create_directories(folder, ec);
  for (const char* name : {"Data", "Dictionaries"}) {
    const fs::path link = folder / name;
    if (fs::is_symlink(link, ec) && fs::read_symlink(link, ec) == fs::path(shared)) continue;
    fs::remove(link, ec);
    fs::create_directory_symlink(shared, link, ec);
    if (ec) return shared;
  }
  return folder.string();
}
}  // namespace

KVOSpellChecker* corvanOpenSpellChecker(const char* language, int64_t documentKey) {
  char shared[512] = "", data[512] = "";
  getAspellFolders(shared, nullptr, sizeof shared);
  if (getUserDataFolder(data, sizeof data) != 0) kvoClearError();
  std::string user = data[0] ? std::string(data) + "/aspell" : std::string();
  const std::string program = programFolder(user, shared);
  KVOSpellChecker* checker = kvoSpellCheckerCreate(program.c_str(), user.c_str(), language, documentKey);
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
