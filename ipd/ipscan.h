// The lexical scanner: cuts the bytes of a stream's head feed into PDF tokens in the parse
// context's scratch area and turns each token into a value (name, string, real, integer, or
// whatever the interpreter resolves the text to). It keeps no state between tokens except in
// the parse context (scratch area, stop-at-zero flag, procedure depth, last token, open object).
// Literal and hexadecimal strings longer than the scratch area grow it, up to
// IP_STRING_TOKEN_MAX bytes; a longer string fails with error 28 and no token.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ipd/ipfobject.h"

// Reads one token from the stream's head feed: its text in the scratch area (terminated; a
// string token may hold zero bytes, so use *length) or null when no token could be read (end
// of data before any character, an unterminated hexadecimal string: 12, a string beyond
// IP_STRING_TOKEN_MAX: 28, or memory: 4).
const char* ipScanToken(IPParseContext* ctx, IPStream* stream, size_t* length);
// Reads the rest of a name after its slash into out (at most limit bytes, decoding #xx
// escapes); returns the bytes stored. The stopping byte is pushed back.
size_t ipScanName(IPStream* stream, char* out, size_t limit);
// The byte value of the escape after a backslash in a literal string, -2 for a line
// continuation, or -1 at the end of data.
int ipScanEscape(IPStream* stream);
// Reads one token and fills the value; returns out, or null at the end of data or on failure
// (the error recorded).
IPObj* ipScanObject(IPParseContext* ctx, IPStream* stream, IPObj* out);
