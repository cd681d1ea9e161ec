// Interface languages (see InterfaceLanguages.h). A catalogue is named only by a code of the
// fixed table, so nothing outside the installation's "lang" folder is ever read as one.
#include "windows/source/tavi/InterfaceLanguages.h"

#include <strings.h>
#include <sys/stat.h>

#include "global/diag.h"
#include "windows/source/utils/strTable.h"

namespace {

// Decides which catalogue supplies the interface texts and answers questions about the known
// languages. selectInterfaceLanguage scans the installation folder, which rewrites the
// availability column, asks the user if the choice is open, and loads the first suitable row. The
// accessors read the same table, so before the scan they give the availability written here. Row 0
// must stay the built-in language, because the code tests for index 0, and the order of the rows
// decides which catalogue is tried first. A native name is split into two literals where its next
// letter would be read as part of the hex escape.
InterfaceLanguage g_languages[] = {
    {"en", 0, 0, 1, "English (UK)", "en", "English"},
    {"enu", 9, 1, 1, "English (US)", "en", "English (US)"},
    {"deu", 7, 1, 0, "German", "de", "Deutsch"},
    {"CHS", 4, 2, 0, "Chinese (Simplified)", "zh-CN", "\xe4\xb8\xad\xe6\x96\x87 (\xe7\xae\x80\xe4\xbd\x93)"},
    {"CHT", 4, 1, 0, "Chinese (Traditional)", "zh-TW", "\xe7\xb9\x81\xe9\xab\x94\xe4\xb8\xad\xe6\x96\x87"},
    {"csy", 5, 1, 1, "Czech", "cs", "\xc4\x8c" "e\xc5\xa1tina"},
    {"dan", 6, 1, 0, "Danish", "da", "Dansk"},
    {"ESN", 10, 1, 0, "Spanish", "es", "Espa\xc3\xb1ol"},
    {"FIN", 11, 1, 0, "Finnish", "fi", "Suomalainen"},
    {"FRA", 12, 1, 0, "French", "fr", "Fran\xc3\xa7" "ais"},
    {"HUN", 14, 1, 0, "Hungarian", "hu", "Magyar"},
    {"ITA", 16, 1, 0, "Italian", "it", "Italiano"},
    {"nld", 19, 1, 0, "Dutch", "nl", "Nederlands"},
    {"PLK", 21, 1, 0, "Polish", "pl", "Polskie"},
    {"PT", 22, 2, 0, "Portuguese", "pt", "Portugu\xc3\xaas"},
    {"PTB", 22, 1, 0, "Portuguese (Brazil)", "pt-BR", "Portugu\xc3\xaas (Brasil)"},
    {"ROM", 24, 1, 0, "Romanian", "ro", "Rom\xc3\xa2n\xc4\x83"},
    {"rus", 25, 1, 0, "Russian", "ru", "\xd0\xa0\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9"},
    {"SKY", 27, 1, 0, "Slovak", "sk", "slovensk\xc3\xbd"},
    {"SLV", 36, 1, 0, "Slovenian", "sl", "Sloven\xc5\xa1\xc4\x8dina"},
    {"SRM", 26, 9, 0, "Serbian", "sr-RS", "\xd0\xa1\xd1\x80\xd0\xbf\xd1\x81\xd0\xba\xd0\xb8"},
    {"SVE", 29, 1, 0, "Swedish", "sv", "svenska"},
    {"TRK", 31, 1, 0, "Turkish", "tr", "T\xc3\xbcrk"},
};
// Taken from the table itself, so a new row is covered by every loop and range check.
constexpr int kRows = static_cast<int>(sizeof g_languages / sizeof g_languages[0]);
constexpr int kBritishEnglish = 2057;

bool catalogueInstalled(const std::string& folder, const char* code) {
  struct stat st;
  std::string path = folder + "/lang/" + code + ".txt";
  // A folder of that name or an empty file does not count as a catalogue.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace

int languageRowCount(void) { return kRows; }

// The pointer leads into the static table: it stays valid while the program runs and must not be
// freed.
const InterfaceLanguage* languageRow(int row) { return row >= 0 && row < kRows ? &g_languages[row] : nullptr; }

bool languageRowHasLibrary(int row) { return row >= 0 && row < kRows && g_languages[row].available != 0; }

const char* languageRowCode(int row) { return row >= 0 && row < kRows ? g_languages[row].code : nullptr; }

std::string languageRowEnglishName(int row) { return row >= 0 && row < kRows ? g_languages[row].englishName : ""; }

int languageRowLocale(int row) {
  // Row 0 and rows outside the table share this answer. For German the line below gives (1 << 10)
  // | 7 = 1031.
  if (row <= 0 || row >= kRows) return kBritishEnglish;
  return (g_languages[row].sub << 10) | g_languages[row].primary;
}

int countLanguageLibraries(const std::string& installFolder) {
  // Starts at 1 for the built-in row, which the loop leaves out and so keeps available. With two
  // catalogues found the result is 3.
  int count = 1;
  for (int i = 1; i < kRows; i++) {
    g_languages[i].available = catalogueInstalled(installFolder, g_languages[i].code) ? 1 : 0;
    count += g_languages[i].available;
  }
  return count;
}

int selectInterfaceLanguage(const std::string& installFolder, const std::string& requested,
                            const LanguageChooser& chooser) {
  std::string name = requested;
  int count = countLanguageLibraries(installFolder);
  // The count includes English, so 3 means two catalogues to choose from. With only one (count 2)
  // nothing is asked and the loop below tries that one.
  if (name.empty() && count >= 3) {
    std::vector<std::pair<std::string, std::string>> offered;
    for (int i = 0; i < kRows; i++)
      if (g_languages[i].available) offered.emplace_back(g_languages[i].code, g_languages[i].nativeName);
    // A missing chooser counts as a cancelled choice; the string table has not been touched at
    // this point.
    if (!chooser || !chooser(offered, &name)) return -1;
    if (name == "en") return 0;
  }
  for (int i = 0; i < kRows; i++) {
    // An empty name passes every row, so the first installed catalogue that loads wins. A
    // requested "en" matches only row 0, which is skipped, and ends in the built-in result below.
    if (!name.empty() && strcasecmp(g_languages[i].code, name.c_str()) != 0) continue;
    if (i == 0 || !g_languages[i].available) continue;  // built in, or no catalogue
    // Run before each attempt and once more after the loop, so that a failed load is followed by a
    // new initialisation.
    strTableInit();
    if (strTableLoadLanguage(g_languages[i].code) == 0) {
      kvoDiagPrintf(__FILE__, __LINE__, __func__, "Loaded language catalogue : %s.txt", g_languages[i].code);
      return i;
    }
  }
  strTableInit();
  kvoDiagPrintf(__FILE__, __LINE__, __func__, "No language catalogue loaded");
  return 0;
}
