// The program's string table: user-visible texts loaded by number. English is built into the
// program; another interface language is a text file "lang/<code>.txt" of the installation
// folder in the same form ("id<TAB>text" lines, '#' comments, \n \r \t \\ escapes) whose
// entries replace the English ones. The table is built on the user-interface thread during
// start-up and only read afterwards; every reader copies into its own bounded buffer.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <string>

// Loads the built-in English table (again). Called before the first lookup.
void strTableInit(void);
// Loads "lang/<code>.txt" of the installation folder over the English texts. 0 when loaded,
// 5 when there is no such file (English stays), 24 for a code that is not plain letters,
// digits, '-' or '_' (so that it cannot name another file).
int strTableLoadLanguage(const char* code);
// Parses one table text (the file format above) into the table; entries replace earlier ones.
// Returns the count of entries taken.
int strTableParse(const char* text, size_t length);

// The text of the id as UTF-8, or "" when the table has none (found set to false).
std::string getCorvanString(int id, bool* found = nullptr);
// Copies the text of the id as UTF-16 into out (units, terminator included), cut to fit and
// always terminated; returns the units copied (0 when the id has no text: out is "").
size_t loadStringW(int id, char16_t* out, size_t units);
// The text of an engine error code: string code + 2087 of the table, else the engine's own
// text for the code.
std::string loadEngineErrorTextC(int code);
// UTF-8 to UTF-16 (a cut sequence at the end gives U+FFFD).
std::u16string utf8ToU16(const std::string& text);
// Formatting helper: replaces each "%s" and "%d" of the format in order by the
// given texts (numbers already formatted by the caller). Missing arguments give "".
std::string strFormat(const std::string& format, std::initializer_list<std::string> args);

// ---- copies into callers' buffers; every copy is bounded by the buffer's size and always
// terminated (UTF-8 is cut on a character boundary) ----

// The text of the id as UTF-8 in buffer (size bytes). A null buffer gives the calling
// thread's own 512-byte buffer (overwritten by the thread's next such call). Returns the
// buffer used; an id without text gives "".
const char* loadStringUTF8(char* buffer, int id, size_t size = 512);
// The export engine's texts, numbered from 0: loadStringUTF8 of text n + 11.
const char* getCorvanString(char* buffer, int n, size_t size = 512);
// The text of the id as UTF-16 in buffer (units, terminator included); gives the buffer.
char16_t* loadStringIstr(char16_t* buffer, int id, size_t units = 512);
// Text 42, the copy-protection notice; gives the buffer.
char16_t* loadCopyProtectedText(char16_t* buffer, size_t units = 512);
// The text of an engine error code (text code + 2087, else the engine's own) as UTF-16.
char16_t* loadEngineErrorTextW(char16_t* buffer, int code, size_t units = 512);
// The highest output character map number (text 2322 less one) and the default map's
// number (text 2165 less one, -1): export keeps its map number between the two.
int maxOutputMapIndex(void);
int defaultOutputMapIndex(void);
// Copies UTF-8 into size bytes, cut on a character boundary, always terminated (size > 0).
// Returns the bytes copied.
size_t copyUTF8Bounded(char* to, const char* from, size_t size);
