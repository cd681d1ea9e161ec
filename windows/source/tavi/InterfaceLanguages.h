// The interface languages: a fixed table of the languages the program's texts can be shown in,
// the scan of the installation folder for their catalogues ("lang/<code>.txt"; English is
// built in), and the choice of one at start-up. The table is written only by the scan (the
// availability column), on the user-interface thread during start-up, and read afterwards.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct InterfaceLanguage {
  const char* code;         // catalogue name; row 0 "en" is the built-in language
  int primary, sub;         // language identifiers (the locale is (sub << 10) | primary)
  int available;            // a catalogue is installed (row 0 always)
  const char* englishName;  // UTF-8
  const char* isoCode;
  const char* nativeName;   // UTF-8
};

// Number of rows of the table.
int languageRowCount(void);
const InterfaceLanguage* languageRow(int row);  // null outside the table
// The table accessors of the preference pages.
bool languageRowHasLibrary(int row);
const char* languageRowCode(int row);
std::string languageRowEnglishName(int row);
// The locale identifier of a row: (sub << 10) | primary; British English (2057) for row 0.
int languageRowLocale(int row);

// Sets the availability of rows 1 onwards from the catalogues "<install>/lang/<code>.txt"
// (present and not empty); gives 1 plus the number found.
int countLanguageLibraries(const std::string& installFolder);

// Asks the user for one of the installed languages: the (code, native name) pairs, English
// first; gives the chosen code, or false when the user cancelled.
using LanguageChooser = std::function<bool(const std::vector<std::pair<std::string, std::string>>& languages,
                                           std::string* chosen)>;

// Chooses and loads the interface language. With an empty name and at least two installed
// catalogues besides English, the chooser asks; "en" keeps English. Then the rows are tried in
// table order (with a name only the row whose code equals it ignoring case): the first whose
// catalogue loads into the string table is the result. None: English, row 0. -1 when the user
// cancelled the choice.
int selectInterfaceLanguage(const std::string& installFolder, const std::string& name, const LanguageChooser& chooser);
