// Temporary private stand-ins for utility functions that other branches are adding to the
// core library (hex digits, number formatting, PDF dates, random bytes, byte and UTF-8 text
// conversions). They follow the contracts of those functions; each call site switches to the
// core function once it is in the tree, and this file is removed.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ipstub {

// 0..15 for 0-9, a-f, A-F, else -1.
int hexDigit(int c);
// The value formatted with a printf format of one double, in the C locale, trailing zeros and
// then a trailing point removed, "-0" as "0". Writes into out (size bytes).
const char* formatFloat(char* out, size_t size, const char* format, double x);
// "D:%Y%m%d%H%M%S" of the local time into out (at least 24 bytes).
const char* pdfDateNow(char* out, size_t size);
// Bytes from the system's random source; 0, or 32 "Random source failed: %s".
int randomBytes(void* buffer, size_t n);
// size - 1 characters of the random-name alphabet and a terminator; 0 or 32.
int randomName(char* buffer, size_t size);
// Bytes to units: FE FF or FF FE select UTF-16 BE/LE for the rest, else Latin-1 up to a zero
// byte or n bytes. dest holds n + 1 units; always terminated; returns the units written.
size_t ctoistrn(char16_t* dest, const char* bytes, size_t n);
// Units in a 16-bit text.
size_t istrlen(const char16_t* text);
// New UTF-8 text of a 16-bit text (heap, caller frees); null for null or on failure (4).
char* istrToUTF8Alloc(const char16_t* text, const char* tag);
// New 16-bit text of n bytes of UTF-8 (heap); malformed sequences become U+FFFD.
char16_t* utf8ToIstrAlloc(const char* text, size_t n, const char* tag);

}  // namespace ipstub
