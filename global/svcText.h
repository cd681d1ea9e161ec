// Small 16-bit text helpers shared by the spell-check, HTTP and regular-expression modules:
// length, copy and comparison of istr texts and their conversion to and from UTF-8. Surrogate
// pairs become one 4-byte sequence and 4-byte sequences become a pair, so text outside the
// basic plane survives the round trip through the libraries; a lone surrogate is encoded on
// its own as three bytes. Allocations are tagged; failure records error 4 and returns null.
// Pure functions, callable from any thread.
#pragma once
#include <cstddef>

size_t svcIstrLen(const char16_t* text);
bool svcIstrEqual(const char16_t* a, const char16_t* b);
// New copy (free with free()); null for null.
char16_t* svcIstrDup(const char16_t* text, const char* tag);
// New UTF-8 text (free with free()); null for null.
char* svcIstrToUtf8(const char16_t* text, const char* tag);
// New istr decoded from length bytes of UTF-8 (free with free()). A byte that does not start
// a complete sequence is taken as the unit of the same value.
char16_t* svcUtf8ToIstr(const char* text, size_t length, const char* tag);
