// Settings-file reader: reads a settings file (plain or scrambled) into a `prefs` structure,
// with nested "#include" files, and gives typed access to its entries. Errors: 4 out of
// memory, 5 a file or include that cannot be opened, 12 an entry without '=', 14 a bad
// header, 28 include nesting too deep or an include cycle, 24 null arguments.
#pragma once
#include <cstddef>

#include "global/prefs.h"

// Size of the owner out-buffers of the readers (49 characters and the terminator).
constexpr size_t PREFS_OWNER_SIZE = PREFS_OWNER_MAX + 1;
// Marker that starts a scrambled settings file.
constexpr const char PREFS_SCRAMBLED_MARKER[] = "<:KESTU ENCRYPTED:>";
// Nesting of "#include" files below the top file: deeper than any real settings tree; bounds
// the recursion on hostile files.
constexpr int PREFS_MAX_INCLUDE_DEPTH = 16;
// Include files read by one parse, counting repeats: stops a fan-out of repeated includes.
constexpr int PREFS_MAX_INCLUDES = 256;

// Reads the file at path (unscrambling it when it starts with the marker) and parses it as
// prefsParse does into *pp; on success records the path in the structure. The owner out
// (PREFS_OWNER_SIZE bytes) and version out may be null. 0 or an error code (see prefsParse);
// 5 with "Cannot read prefs file '%s': %s" when the file cannot be opened or read.
[[nodiscard]] int prefsReadFile(prefs** pp, const char* path, char* owner, int* version);
// Parses a zero-terminated settings text. The header must start with "KESTU PREFS" and hold
// "OWNER:" and "VERSION:" (else 14, *pp untouched); its owner and version go to the outs.
// When *pp is null a structure is made from the header, otherwise entries are added to *pp.
// Includes are read first, then the sections. On any later failure a structure made by the
// call is freed and *pp is set to null (a structure passed in is not freed: the caller keeps
// its own reference). name is the text's path, for messages and for finding includes beside
// it; null or empty falls back to the structure's recorded path.
[[nodiscard]] int prefsParse(prefs** pp, const char* text, char* owner, int* version, const char* name);
// prefsParse over at most length bytes of text (ending early at a zero byte); no byte at or
// after text + length is read.
[[nodiscard]] int prefsParseBuffer(prefs** pp, const char* text, size_t length, char* owner, int* version,
                                   const char* name);

// Finds a file by the include rules: the name as it stands, beside folder, its file-name part,
// and its file-name part beside folder; the first regular file is written to out (size bytes).
bool prefsResolveInclude(char* out, size_t size, const char* name, const char* folder);

// The value as a new zero-terminated byte text: units up to 255 as bytes, others as escapes in
// the calling thread's escape style. Null when the key is missing (nothing recorded) or memory
// runs out (error 4). Free with free().
char* prefsGetStr(const prefs* p, const char* section, const char* key);
// A new copy of the value, or null when the key is missing. Free with free().
char16_t* prefsGetIstr(const prefs* p, const char* section, const char* key);
// The value read as an integer like "%i" (decimal, "0x" hexadecimal, leading-zero octal; out
// of range saturates); 0 when missing, empty or not a number.
int prefsGetInt(const prefs* p, const char* section, const char* key);
// After leading blanks and tabs: a leading decimal number as that number; else 1 for "true"
// (ASCII case ignored) and 0 for anything else; 0 when missing.
int prefsGetBool(const prefs* p, const char* section, const char* key);
// prefsGetBool, or the default when the key is missing.
int prefsGetBoolDefault(const prefs* p, const char* section, const char* key, int def);
// The value of key "Path" as a new UTF-8 text with leading blanks removed and every '\' or
// '/' written as '/'. Null when missing. Free with free().
char* prefsGetPath(const prefs* p, const char* section);
// Entries of the section; 0 when it is missing.
int prefsCountEntries(const prefs* p, const char* section);
// Whether a section "LIMITS" exists.
bool prefsHasLimits(const prefs* p);
// Whether section "PREFS" has the key "Override Open Action".
bool prefsHasOverrideOpenAction(const prefs* p);

// Section iteration from the front: cursor = prefsFirstSection(p); while
// (prefsNextSection(&cursor, name)) ... Each step copies the name (PREFS_SECTION_MAX + 1
// bytes) and advances; false at the end.
PrefsSection* prefsFirstSection(const prefs* p);
bool prefsNextSection(PrefsSection** cursor, char* name);
// Entry iteration in order: each step copies the key (PREFS_KEY_MAX + 1 bytes), gives a new
// copy of the value (free with free()) and advances; false at the end or when the copy cannot
// be made (error 4).
PrefsEntry* prefsFirstEntry(const prefs* p, const char* section);
bool prefsNextEntry(PrefsEntry** cursor, char* key, char16_t** value);

// Unscrambles length bytes in place: the text after the marker when the buffer starts with it
// (moved to the start), otherwise from the first byte. The transform is its own inverse, so
// applying it to a plain text scrambles it. The buffer must hold length + 1 bytes: the result
// is zero-terminated. Returns the new length.
size_t prefsUnscramble(char* buffer, size_t length);
