// Small utilities used everywhere in the engine: narrow-text helpers, path splitting,
// whole-text wildcard matching, number tests and the number formatting that all output is
// written with, Base64, base 62 and roman numerals, PDF dates, random names, a shell sort
// and running an outside program. Texts returned in the global record's buffers (font-name
// result, PDF date, the ring of 100 formatted numbers) are overwritten by later calls on any
// thread and must be copied at once. Functions given null return their neutral result (0,
// null or -1) unless stated. Narrow case mapping touches ASCII letters only, so UTF-8
// sequences pass through unchanged.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

struct IPSTRING;

// ---- Narrow texts -------------------------------------------------------------------------

// New copy (tag "kvoStrdup"); null gives null; failure records error 4 "No memory for
// string dup". The caller frees with free(). (The two-argument form in kvoMalloc.h takes a tag.)
char* kvoStrdup(const char* text);
// Copy all of source, or at most n bytes, into destination and always terminate (the
// destination holds at least n + 1 bytes); return the bytes copied; a null argument gives 0.
size_t kvoStrcpy(char* destination, const char* source);
size_t kvoStrncpy(char* destination, const char* source, size_t n);
// Copies the whole text into destination (size bytes), or nothing: a text that does not fit
// leaves destination "" and records error 1 with the text as its message (a path cut short
// names another file). 0, 1, or 24 for a null argument or size 0 (nothing recorded).
int kvoStrcpyWhole(char* destination, size_t size, const char* text);
// ASCII case-insensitive comparisons: <0, 0 or >0. kvoStrnicmp compares at most n bytes
// and stops at the end of either text.
int kvoStricmp(const char* a, const char* b);
int kvoStrnicmp(const char* a, const char* b, size_t n);
// Offset of the first occurrence of pattern in text ignoring case, -1 when absent; an
// empty pattern gives 0.
long kvoStrFindNoCase(const char* pattern, const char* text);
// Address of the first occurrence of pattern in text ignoring case, or null.
const char* kvoStristr(const char* text, const char* pattern);
// In place; return text.
char* kvoStrlwr(char* text);
char* kvoStrupr(char* text);
// New lower-case copy (tag "kvoStrlwrCopy"); null on failure (error 4).
char* kvoStrlwrCopy(const char* text);
char* kvoSpacesToUnderscores(char* text);
char* kvoRemoveSpaces(char* text);
// The first ' ' of the text, or its terminator.
const char* kvoSkipToSpace(const char* text);
// Drops leading bytes outside 33..126 and every later byte outside 32..126; returns the
// new length (0 when nothing printable).
size_t kvoKeepPrintable(char* bytes, size_t length);
// 1 when no byte is above 126; null gives 0.
int kvoIsAscii(const char* text);
// The font name after a six-letter subset tag ("ABCDEF+Name" gives "Name"), except for
// names whose text from index 6 is exactly "+FPEF"; otherwise the name itself.
const char* kvoSkipSubsetPrefix(const char* fontName);
// In the global record's result buffer (overwritten by the next call; "" without a
// record): the name up to the first ',', with a space before every upper-case letter that
// follows a character that is neither upper case, '-' nor a space.
const char* kvoSplitFontName(const char* name);
// New UTF-8 text without trailing characters below 32 (tag "kvoTrimControlUTF8").
char* kvoTrimControlUTF8(const char* text);
// In place on UTF-8 text, through 16-bit units: remove white space; keep only letters and
// digits; drop everything before the first letter or digit. The text is replaced only when
// the result is not longer. Return text.
char* kvoRemoveSpacesUTF8(char* text);
char* kvoKeepAlnumUTF8(char* text);
char* kvoSkipToAlnumUTF8(char* text);
// Offset of a narrow text in the bytes of a PDF string, ASCII case ignored, or -1; an empty
// text gives 0.
long kvoIpStringFindNoCase(const IPSTRING* string, const char* text);

// ---- 16-bit texts ---------------------------------------------------------------------------

// In place (simple lower-case mapping of every unit); returns text.
char16_t* istrToLower(char16_t* text);
// Upper-cases the first unit and every unit that follows a white-space unit, in place.
char16_t* istrCapitaliseWords(char16_t* text);
// Removes white-space units in place.
char16_t* istrRemoveSpaces(char16_t* text);
// Skips to the first ' ', then over ' ' units, then over one '('.
const char16_t* istrSkipWord(const char16_t* text);
// In place: CR LF becomes CR, a lone LF becomes CR.
char16_t* istrNormaliseLineEnds(char16_t* text);

// ---- Paths ------------------------------------------------------------------------------------
// Separators are '/' and '\\'. Out buffers hold at least as many bytes (units) as the path.

// Splits at the last separator at index 1 or later; without one the folder is empty and
// the name is the whole path. Either out may be null.
void kvoSplitPath(char* folder, char* name, const char* path);
void istrSplitPath(char16_t* folder, char16_t* name, const char16_t* path);
// The text after the last '\\' (or, when there is none, after the last '/'); null when
// neither occurs.
const char* kvoFileNamePart(const char* path);
// Splits at the last '.' at index 1 or later; the extension excludes the dot and is empty
// without one. Either out may be null.
void kvoSplitExtension(char* name, char* extension, const char* text);
void istrSplitExtension(char16_t* name, char16_t* extension, const char16_t* text);
// The file name without folder and extension.
char* kvoBaseName(char* destination, const char* path);
// In place: while the name part is longer than 511 bytes, removes the byte at half its
// length minus one; then writes back folder, '/' (unless the folder ends with a separator)
// and name. Returns path.
char* kvoLimitFileName(char* path);

// ---- Numbers and encodings ----------------------------------------------------------------

// 0..15 for 0-9, a-f, A-F, else -1.
int kvoHexDigit(int character);
// The value of the leading hexadecimal digits (wraps past 32 bits).
uint32_t kvoHexToInt(const char* text);
int iisxdigit(char16_t unit);
// Optional sign then one or more digits and nothing else.
int kvoIsInteger(const char* text);
// Optional sign, digits with exactly one '.'; or digits and dots up to an 'E'/'e' after
// which one character is skipped and the rest must pass kvoIsInteger.
int kvoIsDecimal(const char* text);
int kvoIsNumber(const char* text);
// Decimal with ',' between groups of three digits; destination holds 27 bytes.
char* kvoFormatThousands(char* destination, uint64_t number);
// Base 62 with the digits A-Z a-z 0-9 (0 is "A"); destination holds 12 bytes; returns the
// digit count.
int kvoToBase62(char* destination, uint64_t number);
// Standard Base64 with '=' padding into a new text (tag "base64_encode"), *text null on
// failure. 0, or 4 "unable to decode string".
int base64_encode(const uint8_t* bytes, size_t count, char** text);
// Decodes into a new terminated byte block (tag "base64_decode"); characters outside the
// alphabet are skipped. 0, 42 (bad padding or an incomplete group) or 4; on failure *bytes
// is null. Message "unable to decode string".
int base64_decode(const char* text, size_t length, uint8_t** bytes, size_t* count);
// Lower-case roman numeral (upper-case letters for thousands) right-aligned in a buffer of
// 32 bytes; returns its start, null above 3,999,999 or below 0; 0 gives "".
char* kvoRomanNumeral(long number, char buffer[32]);
uint32_t kvoReadBE32(const uint8_t* bytes);
double kvoVectorLength(double x, double y);
// Fills ceil(byteCount / 4) 32-bit words with 0x00FFFFFF.
void kvoFillRGBWhite(uint32_t* words, size_t byteCount);

// Number texts for output, in the C locale whatever the process locale, from the global
// record's ring of 100 buffers (valid for the next 99 calls on any thread; "" without a
// record). The value is formatted with the printf format (one conversion of a double;
// anything else gives ""), trailing zeros and then a trailing '.' are removed, "-0" becomes
// "0", and a non-zero value that would read "0" becomes "0.0001" or "-0.0001". NaN is
// written as 0; infinities and magnitudes above the largest 32-bit float (the engine's real
// numbers) as that float; decimals that do not fit the 49 characters of a buffer are cut.
const char* kvoFormatFloat(const char* format, double x);
// snprintf in the C locale for the calling thread, whatever the process locale; the result
// of snprintf.
int kvoSnprintfC(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// With the global number format (default "%.3f").
const char* kvoFloatToStr(double x);
// As kvoFloatToStr, but a non-zero value whose text is "0" is formatted with "%f".
const char* kvoFloatToStrExact(double x);

// ---- Dates -------------------------------------------------------------------------------

// The current local time as "D:%Y%m%d%H%M%S" in the global record's date buffer ("" without
// a record).
const char* kvoPDFDateNow(void);
// Parses a PDF date ("D:" optional, then at least YYYYMMDDHHmmSS, then an optional offset
// +HH'mm or -HH'mm or Z) into fields; a time-zone offset is taken out so that the fields
// are universal time. work is unused (kept for callers that pass one). 0 or -1.
int kvoParsePDFDate(struct tm* fields, const char* text, char* work);
// Formats a PDF date with a strftime format into destination of size bytes. 0; 10
// "pdDate2Str" for a null argument; 89 "pdDate2Str" when the date cannot be parsed,
// converted or formatted.
int pdDate2Str(char* destination, size_t size, const char* format, const char* pdfDate);
// Calendar time of a PDF date: -1 for null, 0 when it cannot be parsed.
time_t kvoPDFDateToTime(const char* pdfDate);
// "%s %d %d" (month name, day, year) from "YYYYMMDD"; a month outside 2..12 gives January.
// destination holds 32 bytes.
char* kvoDateToWords(char* destination, const char* text);

// ---- Random names ------------------------------------------------------------------------
// From the system's random source (getrandom); there is no weaker fallback. Failures record
// error 32 "Random source failed: %s".

[[nodiscard]] int kvoRandom(uint32_t* value);
[[nodiscard]] int kvoRandomBytes(void* buffer, size_t n);
// size - 1 characters from the 53-character alphabet
// "_abcdefghjijklmnopqrstuvwxyABCDEFGHIJKLMNOPQRSTUVWXYZ" and a terminator; on failure the
// buffer holds "".
[[nodiscard]] int kvoRandomName(char* buffer, size_t size);
// 1 when every character is in that alphabet (an empty text gives 1); null gives 0.
int kvoIsRandomName(const char* text);

// ---- Lists, sorting, matching, versions and programs ---------------------------------------

// Array (tag "makeStringArray") of pointers to the terminated texts packed in block; a
// trailing unterminated piece is ignored; null for an empty block. The caller frees the
// array (not the texts) with free().
char** makeStringArray(const char* block, size_t length, int* count);
// Sorts in place with the gap sequence g = (5g - 1) / 11 (then 1); not stable. 0, or 4 when
// the held copy of an element larger than 128 bytes cannot be allocated (tag "shell_sort").
int shell_sort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));
// The same with a context for every comparison; elements of at most 128 bytes (24 otherwise).
int shell_sort_ctx(void* base, size_t count, size_t size,
                   int (*compare)(const void*, const void*, void*), void* context);
// For elements that are pointers to texts: higher first byte first.
int compareFirstByteDesc(const void* a, const void* b);
// 1 when the whole text matches the pattern: '?' any unit, '*' any run, '\\' makes the next
// unit literal, '^' a line feed, '$' a carriage return; line feeds and carriage returns in
// the text that the pattern does not match are skipped. The pattern is cut to 255 units.
int istrWildMatch(const char16_t* text, const char16_t* pattern, int ignoreCase);
// The same for UTF-8 texts.
int kvoWildMatch(const char* text, const char* pattern, int ignoreCase);
// 1 for 10..511 characters starting "www" or "http://www" (any case), then only letters,
// digits, '-', '_', '.' and '/', with at least two dots.
int kvoLooksLikeURL(const char* text);
// "%d.%d.%d" with the program's major, minor and build numbers; destination holds 36 bytes.
char* kvoVersionString(char* destination);

// Runs a program with an argument vector (no shell; argv[0] is searched on PATH when it has
// no '/'), standard input from /dev/null, and waits at most 8,000 ms. Returns its exit
// status 0..255, or -1 with error 5 (could not start), 60 (did not end in time: it is
// killed with its process group) or 32 (ended by a signal).
int kvoRunCommand(const char* const argv[]);
int kvoRunCommandTimeout(const char* const argv[], int timeoutMs);
