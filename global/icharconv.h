// Character classes, text conversions and code strings. Classes and case mappings of a
// UTF-16 unit come from ICU's character properties; conversions go between istr and narrow
// texts (Latin-1, UTF-16 with a byte-order mark), UTF-8 and other encodings (ICU
// converters). The per-thread text-output state (KVOLocal in global.h: escape mode, escape
// prefix and suffix, optional converter) decides how units that 8-bit output cannot hold
// are written: as escapes (prefix, number, suffix), as UTF-8 (mode bit 16), or through the
// thread's converter. CodeString is the counted array of character records that fonts and
// text layout pass around. Conversions never fail on bad input: malformed UTF-8 is decoded
// unit by unit and never past its terminator; kvoUTF8Check is the strict test to use first.
// Failures: error 1 (escape too long, istrtoc overflow), 3 (unknown encoding), 4 (memory),
// 22 (file writes), 32 (converter callback). State is per thread, except icharName's result,
// which lies in the shared global record.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "global/ichar.h"

struct KVOChain;

// ---- character classes (1 or 0) ----
int iisalpha(ichar c);
int iisdigit(ichar c);
ichar itolower(ichar c);
ichar itoupper(ichar c);
int iisupper(ichar c);  // a letter equal to its upper-case mapping
int iislower(ichar c);  // a letter equal to its lower-case mapping
int iisalnum(ichar c);
int iisspace(ichar c);
// List bullets and dashes: hyphen, soft hyphen, the Unicode dashes, bullets, squares, circles,
// triangles, stars and similar signs.
int iisbullet(ichar c);  // 9 10 13 32, U+0080..U+00A0, U+2000..U+200D, U+E001, ICU white space
int iispunct(ichar c);  // neither iisspace nor iisalnum
int iishyphen(ichar c);
int iisapostrophe(ichar c);
int iisRTL(ichar c);
int iisLatin(ichar c);
int iismirrored(ichar c);
int iisdiacritic(ichar c);
int iisBullet(ichar c);
// Unicode character name in the global record's 100-byte scratch buffer (borrowed,
// overwritten by the next call on any thread); "" without a global record.
const char* icharName(ichar c);

// ---- per-thread text-output state ----
// Mode bits: 8 decimal escapes ("%s%d%s"), else four hex digits ("%s%04x%s"); 16 UTF-8 output.
constexpr int32_t KVO_ESC_DECIMAL = 8;
constexpr int32_t KVO_ESC_UTF8 = 16;
// Longest escape prefix or suffix, without the terminator.
constexpr size_t KVO_ESC_MAX = 19;

// Stores mode, prefix and suffix (null as empty). 0, or 1 (error 1) when prefix or suffix
// has 20 characters or more, keeping what was stored before the failure; 4 without a
// thread state.
int istrSetEscape(int32_t mode, const char* prefix, const char* suffix);
// Copies the state out; each out may be null; prefix and suffix need 20 bytes. Returns 0.
int istrGetEscape(int32_t* mode, char* prefix, char* suffix);
// Opens the thread's ICU converter by name (empty or null: none). 0, 3 unknown name, 4, 32.
// "UTF8", when ICU does not know it, switches the thread to UTF-8 output mode instead.
int istrSetEncoding(const char* name);
// Closes the converter and frees its buffer; 1 when one was open, else 0.
int istrCloseEncoding(void);
// Decodes count bytes with the thread's converter into its 64 Ki-unit buffer (borrowed,
// overwritten by the next call); null when no converter is open or nothing was decoded.
const ichar* istrFromEncoding(const char* bytes, int32_t count);

// ---- istr and narrow texts ----
// Bytes to units: a leading FE FF or FF FE selects UTF-16 (big or little endian) for the
// rest, else Latin-1 up to a zero byte or n bytes. dest needs n + 1 units. Always
// terminates; returns the units written.
size_t ctoistrn(ichar* dest, const char* bytes, size_t n);
size_t ctoistr(ichar* dest, const char* text);
// New istr (tag "istrdupc") from a narrow text; null gives null; error 4 "istrFromC".
ichar* istrdupc(const char* text);
// Units below 256 become bytes, others escapes in the thread's style. Always terminated
// within size bytes. 0, or 1 (error 1 "istrtoc") when an escape did not fit.
int istrtoc(char* dest, size_t size, const ichar* text);
// Bytes istrtoc needs, without the terminator.
size_t istrtocLength(const ichar* text);
// New narrow text (tag "istrtocAlloc"); null on failure (error 4 "istrtocAlloc") or for null.
char* istrtocAlloc(const ichar* text);
// New istr of the code string's Unicode values (0 becomes a space), in the chain or, for a
// null chain, on the heap (caller frees). Error 4 "istrdupcs".
ichar* istrdupcs(const CodeString* codes, KVOChain* chain);

// ---- UTF-8 ----
// Characters above U+FFFF are one 4-byte UTF-8 sequence and a surrogate pair in an istr. The
// text conversions below join a high surrogate followed by a low one into one sequence and
// decode a well-formed 4-byte sequence (U+10000 to U+10FFFF) into a pair. A lone surrogate is
// encoded on its own as three bytes; every other malformed sequence is decoded as described
// at iUTF8Decode, so text within the basic plane converts exactly as it always has.

// Encodes one unit (1 to 3 bytes; a surrogate on its own) and a terminator into out
// (4 bytes). Returns the bytes written without the terminator.
int iUTF8Encode(ichar c, char* out);
// Encodes one code point (1 to 4 bytes; surrogate values as three bytes, values above
// U+10FFFF as U+FFFD) and a terminator into out (5 bytes). Returns the bytes written.
int iUTF8EncodePoint(uint32_t cp, char* out);
// Decodes one sequence of a zero-terminated text: lead below 0xC0 one byte taken as its
// value, below 0xE0 two bytes, else three bytes cut to 16 bits, except that a well-formed
// 4-byte sequence gives U+FFFD here (its character needs two units: see iUTF8DecodePoint).
// A sequence cut short by the terminator gives U+FFFD and consumes only the bytes before the
// terminator. *length (may be null) gets the bytes consumed (0 at the terminator).
ichar iUTF8Decode(const char* bytes, int* length);
// As iUTF8Decode, but a well-formed 4-byte sequence gives its code point (above U+FFFF).
uint32_t iUTF8DecodePoint(const char* bytes, int* length);
// Bytes for one unit on its own (1 below 0x80, 2 below 0x800, else 3), for one code point
// (1 to 4) and for one Latin-1 byte (1 or 2).
int iUTF8Width(ichar c);
int iUTF8PointWidth(uint32_t cp);
int cUTF8Width(char c);
// The code point at text: a high surrogate followed by a low one gives the character they
// stand for (*units 2); any other unit stands for itself (*units 1; 0 at the terminator).
// units may be null.
uint32_t istrCodePoint(const ichar* text, int* units);
// Writes a code point as one unit or, above U+FFFF, a surrogate pair (out holds 2 units).
// Returns the units written.
int istrPutCodePoint(ichar* out, uint32_t cp);
// Bytes for the whole text in UTF-8 plus 1; null gives 0.
size_t istrUTF8Length(const ichar* text);
size_t ctoUTF8Length(const char* text);
// Units the UTF-8 text decodes to plus 1; null gives 0.
size_t utf8istrlen(const char* text);
// Encodes while the next sequence and the terminator fit in size; terminates (size > 0).
// Returns the bytes written.
size_t istrtoUTF8(char* dest, size_t size, const ichar* text);
// New UTF-8 text (tag "istrtoUTF8Alloc"); null for null; error 4 "istrtoUTF8Alloc".
char* istrtoUTF8Alloc(const ichar* text);
char* istrtoUTF8Dup(const ichar* text);
// istrtoUTF8 into a 99-byte buffer; its length, or -1 for a null argument.
int istrtoUTF8Small(const ichar* text, char* buffer);
// Latin-1 to UTF-8 (dest needs ctoUTF8Length bytes); returns the bytes written.
size_t ctoUTF8(char* dest, const char* text);
char* ctoUTF8Alloc(const char* text);
// Decodes until the terminator (dest needs utf8istrlen units); returns the units written.
size_t utf8toistr(ichar* dest, const char* text);
// Decodes the first n bytes (a zero byte ends the text sooner) into dest (n + 1 units) and
// terminates; returns the units written. A sequence cut short by the end of the bytes gives
// U+FFFD as in utf8toistr or, with cutAsBytes, each of its bytes as the unit of that value.
size_t utf8ntoistr(ichar* dest, const char* bytes, size_t n, int cutAsBytes);
// New istr (tags "utf8toistrAlloc", "utf8towcharAlloc"); null gives null.
ichar* utf8toistrAlloc(const char* text);
ichar* utf8towcharAlloc(const char* text);
// The low byte of each unit read as UTF-8, into a new istr.
ichar* utf8inWideToistrAlloc(const ichar* text);
// 1 when the zero-terminated text is well-formed UTF-8 (Unicode's table of well-formed
// byte sequences: no overlong forms, surrogates, values above U+10FFFF or truncation).
int kvoUTF8Check(const char* text);

// ---- strict UTF-8 ----
// For text that meets the system and outside libraries (file names, messages): only
// well-formed UTF-8 is decoded, every ill-formed sequence (its maximal subpart: the longest
// start of a well-formed sequence, at least one byte) becoming U+FFFD as Unicode recommends;
// on the way out a lone surrogate becomes U+FFFD. The results are always well-formed.

// Decodes one character from at most avail bytes (a zero byte is a character here; pass
// SIZE_MAX for a zero-terminated text and stop at its terminator). *length (may be null)
// gets the bytes consumed, 0 for avail 0.
uint32_t iUTF8DecodeStrict(const char* bytes, size_t avail, int* length);
// Decodes n bytes into dest (n + 1 units) and terminates; returns the units written.
size_t utf8ntoistrStrict(ichar* dest, const char* bytes, size_t n);
// Encodes n units (surrogate pairs joined) while the next sequence and the terminator fit in
// size; terminates (size > 0). Returns the bytes written.
size_t istrntoUTF8Strict(char* dest, size_t size, const ichar* text, size_t n);
// New istr, or new UTF-8 text, allocated under the tag; null for null, or on failure with
// error 4 (the tag as its message). Free with free().
ichar* utf8toistrStrictAlloc(const char* text, const char* tag);
char* istrtoUTF8StrictAlloc(const ichar* text, const char* tag);

// ---- writing to files ----
// With a converter open: as UTF-8 (istrfputsUTF8); in UTF-8 mode each character as UTF-8
// (surrogate pairs joined); else units below 256 as bytes, others as escapes. Bytes written; on a failed write error 22
// with the system's reason and -1 (0 on the converter path).
int istrfputs(const ichar* text, FILE* file);
int istrfputc(ichar c, FILE* file);
// One unit as UTF-8; bytes written, 0 when the write fails.
int iUTF8Put(ichar c, FILE* file);
// The text as UTF-8 in one write; bytes written, 0 on failure (error 22 or 4).
int istrfputsUTF8(const ichar* text, FILE* file);

// ---- HTML character references in narrow texts ----
// Code point of an HTML 4.01 entity name (exact case), other than quot, amp, lt, gt; 0 if none.
uint32_t htmlEntityCode(const char* name);
// In place: known "&name;" references become the code point's UTF-8 bytes.
void kvoDecodeHtmlEntities(char* text);

// ---- code strings ----
// One character record: Unicode value, code in the font's encoding, then the metrics and
// flags that fonts and text layout fill (glyph origin, advance end in page space, mark word).
struct CodeChar {
  uint16_t unicode;
  uint16_t code;
  float startX;
  float startY;
  float endX;
  float endY;
  uint32_t mark;
};

struct CodeString {
  int32_t count;     // records in use
  int32_t capacity;  // records allocated
  CodeChar chars[];  // capacity records follow
};

// New empty code string with room for capacity records, in the chain or (null chain) on
// the heap (tag "CodeString", caller frees). Null on failure (4) or a negative capacity (24).
CodeString* codeStringCreate(int32_t capacity, KVOChain* chain);
// Code string of the text's units, each record's Unicode value and code the unit (the other
// fields cleared).
CodeString* codeStringFromIstr(const ichar* text, KVOChain* chain);
// Copy of the records in use; capacity equals count. Null gives null.
CodeString* codeStringDup(const CodeString* codes, KVOChain* chain);
// Copies count and records in use; 0, or 1 (error 1) when dest has no room for them.
int codeStringCopy(CodeString* dest, const CodeString* src);
void codeStringMemcpy(CodeChar* dest, const CodeChar* src, size_t n);

// ---- narrow-text helpers ----
size_t kvoStrlenSafe(const char* text);
// 1 when text starts with prefix ignoring case.
int kvoStrStartsNoCase(const char* text, const char* prefix);
// Drops bytes below 32 except tab, and except line feed unless noLineFeeds is set; returns
// the new length (terminated there when it shrank).
size_t kvoStripControlChars(char* bytes, size_t length, int noLineFeeds);
