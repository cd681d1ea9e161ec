// The program's string table: user-visible texts loaded by number. English is built into the
// program; another interface language is a text file "lang/<code>.txt" of the installation
// folder in the same form ("id<TAB>text" lines, '#' comments, \n \r \t \\ escapes) whose
// entries replace the English ones. The table is built on the user-interface thread during
// start-up and only read afterwards; every reader copies into its own bounded buffer.
#pragma once
#include <cstddef>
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
