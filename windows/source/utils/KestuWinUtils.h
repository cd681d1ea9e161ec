// Small services of the program's shell that its windows, the document and the export code
// share: the program's further folders, system error texts, date and time texts in the
// user's locale, translated form-field type names, code-page repair of list texts, fields of
// a separated text, the system font folder and whole-file reads. GUI-free. Every text handed
// back in a caller's buffer is bounded by that buffer and terminated; texts in a buffer of
// the function's own live in the calling thread's buffer.
#pragma once
#include <cstddef>
#include <ctime>
#include <string>

// ---- folders (UTF-8, no final '/') ----

// The shared data folder (trust store, crash report): the user's data folder, which this
// system uses for both; not created here. 0, or the error of getLocalAppDataFolder.
int getSharedDataFolder(char* out, size_t size = 512);
// Well-known folders by their system numbers, each followed by '/': 0x1C local application
// data ($XDG_DATA_HOME), 0x1A roaming application data ($XDG_CONFIG_HOME), 0x23 common
// application data (the first of $XDG_DATA_DIRS), 0x05 documents, 0x10 desktop (their
// folders under $HOME when they exist, else $HOME), 0x14 fonts (/usr/share/fonts). Another
// number, or a folder that is not there, leaves out unchanged and gives false.
bool getSpecialFolder(char* out, size_t size, int id);
// The spelling dictionaries' folders: the shared one (the installed dictionaries' folder)
// and the user's ("Aspell" in the roaming application data). A buffer whose folder is not
// available stays unchanged.
void getAspellFolders(char* shared, char* user, size_t size = 512);

// ---- system errors and waiting ----

// The system's message for an error number; text 2000 when the system has none.
std::string systemErrorText(int code);
// A new UTF-16 text (freed with free) of the calling thread's last system error (errno);
// null when it is 0.
char16_t* lastSystemErrorText(void);
void sleepSeconds(unsigned n);
void sleepMilliseconds(unsigned n);
// UTF-8 (null gives "") to UTF-16.
std::u16string utf8ToWideString(const char* text);

// ---- dates and times ----

// The date or time by a pattern of letter runs: d dd ddd dddd (day, two digits, short and
// full day name), M MM MMM MMMM (month likewise), y yy yyyy (year's last digit, last two,
// full), H HH h hh (hour 0-23 and 1-12), m mm s ss (minutes, seconds), t tt (first letter
// of the AM/PM designator, whole designator). Longer runs (and "yyy") give nothing; other
// characters are copied. A null time gives zeros in a date and -1 in a time.
std::string formatTimePattern(const std::string& pattern, const struct tm* t, bool timeOfDay);
// The user's short-date and time patterns: the locale's date and time formats read as such
// patterns.
std::string userShortDatePattern(void);
std::string userTimePattern(void);
// The local date or time of t in the user's patterns.
std::string formatShortDate(time_t t);
std::string formatShortTime(time_t t);

// ---- texts ----

// The translated name of a form-field type ("Text", "Button", "Check Box", "Combo", "Group",
// "List Box", "Choice": texts 822-828) in the calling thread's 64-byte buffer (cut to 63
// bytes on a character boundary); another name is given back itself.
const char* formFieldTypeText(const char* name);
// Field n (from 0) of a text: fields end at each separator; the next field's search starts
// one character after the separator's first character. A final separator makes no empty
// last field. "" when there are fewer fields.
std::string nthField(const std::string& text, const std::string& separator, int n);
// The code-page number of a locale's character set (65001 UTF-8, 1252, 28591 ISO-8859-1,
// ...), 0 when unknown. A null or empty locale name is the user's locale.
int ansiCodePageOfLocale(const char* locale);
// The character set that a code-page number names for iconv, or null.
const char* codePageCharset(int codePage);
// A list text whose characters each hold one byte of the code page, decoded with it; the
// text itself when the code page is 0, 1252 or UTF-8, or the bytes do not decode.
std::u16string recodeAsCodePage(const std::u16string& bytes, int codePage);

// ---- files ----

// The system font folder as a new UTF-8 text (free), or null: /usr/share/fonts, then
// /usr/local/share/fonts, then the one word of "fontpath.txt" in the installation folder.
// Logs what it finds in the diagnostic log.
char* getSystemFontPath(void);
// A whole text file as a new zero-terminated text (free), or null when it does not open.
char* loadFileStr(const char* path);
// The operating system's name ("Linux"), code 0 (no Windows release) and version text
// "%u.%u.%u" of its release numbers. False only for a null argument or when the system
// does not answer (name then "unknown Windows version").
bool getWindowsVersionName(std::string* name, int* code, std::string* version);
// Bounded copy of the file-name part of a path (what follows the last '/') into size bytes,
// always terminated; "" for a null path.
size_t copyFileNamePart(char* out, size_t size, const char* path);
