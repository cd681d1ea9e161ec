// OutputMap: character output maps. A map holds one optional replacement text for each of
// the 65,536 16-bit codes (ligatures split into letters, typographic quotes made plain,
// characters an output format cannot carry spelled out), a case mode applied before the
// replacements, and the escape settings an exporter hands to the thread's text-output state
// (double-byte escape start and end, decimal or hexadecimal escapes, UTF-8 output, encoding
// name). Maps are built in code, loaded from the "CHAR MAP" section of a settings file and
// saved back to it. The map owns its replacements; a null entry lets the code pass unchanged
// and an empty one removes it. U+E002 stands for code 0 in every lookup, since 0 cannot occur
// inside an istr. Failures are recorded for the calling thread: 1 no room, 4 memory, 24 bad
// case mode or argument, 28 entry or escape text too long, 36 duplicate or malformed entry
// in a settings section. A map is used by one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "global/ichar.h"

struct KVOBuffer;
struct nozzle;
struct prefs;

// Number of 16-bit codes, one replacement slot each.
constexpr int32_t KVO_OUTPUT_MAP_CODES = 65536;
// Longest double-byte escape start or end (the thread's escape prefix and suffix hold as much).
constexpr size_t KVO_OUTPUT_MAP_ESC_MAX = 19;
// Longest encoding name.
constexpr size_t KVO_OUTPUT_MAP_ENCODING_MAX = 102;
// Flag bits (the thread's escape-mode bits of icharconv.h).
constexpr int32_t KVO_OUTPUT_MAP_DECIMAL = 8;  // double-byte escapes written in decimal
constexpr int32_t KVO_OUTPUT_MAP_UTF8 = 16;    // output is UTF-8
// Longest byte-string replacement kvoOutputMapSetCharC takes.
constexpr size_t KVO_OUTPUT_MAP_CHARC_MAX = 99;
// Units of a replacement kvoOutputMapApply keeps.
constexpr size_t KVO_OUTPUT_MAP_APPLY_MAX = 11;
// Settings section the map is read from and written to.
constexpr const char KVO_CHAR_MAP_SECTION[] = "CHAR MAP";

struct OutputMap {
  istr replacements[KVO_OUTPUT_MAP_CODES];  // owned; null = unchanged, empty = removed
  int32_t caseMode;                         // 0 none, 1 upper, 2 lower, 3 title case
  int32_t titleState;                       // 1 when the next letter starts a word
  char escStart[KVO_OUTPUT_MAP_ESC_MAX + 1];  // Latin-1, empty by default
  char escEnd[KVO_OUTPUT_MAP_ESC_MAX + 1];
  int32_t flags;  // KVO_OUTPUT_MAP_DECIMAL | KVO_OUTPUT_MAP_UTF8
  char encoding[KVO_OUTPUT_MAP_ENCODING_MAX + 1];  // Latin-1, empty by default
};

// An extra code pair of a map; an OutputMap has none (see kvoOutputMapGetPairs).
struct OutputMapPair {
  ichar from;
  ichar to;
};

// Callback of kvoOutputMapRunCodes for a code without a replacement: a new istr (the caller
// frees it) or null to keep the record as it is.
typedef istr (*KvoOutputMapCodeFn)(ichar code, void* userData);

// ---- life cycle and entries ----
// New map (tag "OutputMap") whose only replacement is U+E001 -> a space. Null with error 4.
OutputMap* kvoOutputMapCreate(void);
// Frees every replacement and the map (null is ignored); also closes the calling thread's
// character-set converter.
void kvoOutputMapFree(OutputMap* map);
// Stores a copy of the replacement (null clears the entry), freeing the old one. 0, 24 for a
// null map, or the current code when the copy fails (the old entry then stays).
[[nodiscard]] int kvoOutputMapSetChar(OutputMap* map, ichar code, const ichar* replacement);
// The same from a zero-terminated Latin-1 byte text of at most 99 characters; a longer one
// gives error 28 "CHAR MAP entry too long" and leaves the entry unchanged.
[[nodiscard]] int kvoOutputMapSetCharC(OutputMap* map, ichar code, const char* replacement);
// Copies at most size - 1 units of the code's replacement into buffer and terminates it;
// returns the units copied, or -1 when the code has no replacement (or size is 0).
int32_t kvoOutputMapGetChar(const OutputMap* map, ichar code, ichar* buffer, size_t size);
// The lowest code whose replacement equals text, or -1.
int32_t kvoOutputMapFindStr(const OutputMap* map, const ichar* text);
// The lowest code whose replacement begins with '-', or 0 when none.
int32_t kvoOutputMapFindHyphen(const OutputMap* map);
// Copies every replacement of source into dest (replacing dest's). 0 or the code of a failed copy.
[[nodiscard]] int kvoOutputMapMerge(OutputMap* dest, const OutputMap* source);
// Direct access to the 65,536 entries (borrowed; the map keeps ownership). Null for null.
istr* kvoOutputMapGetTable(OutputMap* map);
// The map's extra code pairs: an OutputMap has none, so *count is 0 and the result null.
const OutputMapPair* kvoOutputMapGetPairs(const OutputMap* map, int32_t* count);

// ---- case ----
// Modes 0..3 are stored and the title state set to 1; others give error 24 "Case mode invalid".
[[nodiscard]] int kvoOutputMapSetCaseMode(OutputMap* map, int32_t mode);
// Sets the title state to 1: call at the start of each new text block.
void kvoOutputMapResetCase(OutputMap* map);

// ---- settings ----
// Reads section "CHAR MAP": nothing changes when it has no entries. Otherwise takes the
// escape texts, format, UTF-8 flag and encoding, clears every replacement and sets one per
// code key ("d" decimal, a digit octal, "'" one byte, "x" hexadecimal; other keys skipped).
// 0 or: 36 for a second definition of a code below 255 or a code key whose number is not
// a valid 16-bit code, 28 for an escape text longer than 19 or an encoding name longer than
// 102 characters, 24 for such texts holding units above 255, 4. A failed load keeps what
// it read so far.
[[nodiscard]] int kvoOutputMapLoad(OutputMap* map, const prefs* p);
// Writes every replacement in ascending code order and the five named keys into "CHAR MAP".
// ASCII letters and digits get the key "'%c'" (octal instead when the key would equal an
// earlier one ignoring case, as settings keys are compared), every other code "%03o".
[[nodiscard]] int kvoOutputMapSave(const OutputMap* map, prefs* p);

// ---- running text through the map ----
// Maps text into [start, end): the case change, then the replacements. Returns the units
// written (terminated), or -1 with error 1 "Output mapping ran out of space" when the
// mapped text and its terminator do not fit.
int32_t kvoOutputMapRun(OutputMap* map, ichar* start, ichar* end, const ichar* text);
// Appends the mapped text (no terminator) to the buffer as 16-bit units. 0 or a code.
[[nodiscard]] int kvoOutputMapRunToBuffer(OutputMap* map, KVOBuffer* buffer, const ichar* text);
// Sends the mapped text to a sink: replacements through put-string, other units through
// put-character; with a null map the whole text through put-string. 0 or the sink's code.
[[nodiscard]] int kvoOutputMapRunFn(OutputMap* map, nozzle* sink, const ichar* text);
// Maps character records into out (from its first record), each output record a copy of its
// input record with the Unicode value replaced: a replacement gives one record per unit (an
// empty one none), a code without one is offered to the callback (when given) and otherwise
// kept. 0, or 1 (error 1 "Output mapping ran out of space", out->count not updated) when an
// input record finds the output full.
int kvoOutputMapRunCodes(OutputMap* map, CodeString* out, const CodeString* in, KvoOutputMapCodeFn callback,
                         void* userData);
// New text (tag "kvoOutputMapApply") with each replaced unit given at most the first 11
// units of its replacement; no case change. Null for a null text or with error 4.
istr kvoOutputMapApply(const OutputMap* map, const ichar* text);
// New standard simplification map: ligatures split, typographic quotes made plain.
OutputMap* kvoOutputMapCreateStandard(void);
// kvoOutputMapApply with a standard map made and freed for the call. Null for null or error 4.
istr istrSimplify(const ichar* text);

// ---- shared with the input maps ----
// Frees every replacement and the map like kvoOutputMapFree, leaving the thread's converter
// open: for maps that no exporter set the thread's encoding from (font maps, the
// simplification map). Null is ignored.
void kvoOutputMapRelease(OutputMap* map);
// Kinds of a settings key as a code key.
enum KvoMapKeyKind : int32_t {
  KVO_MAP_KEY_NONE = 0,     // not a code key: skipped
  KVO_MAP_KEY_CODE = 1,     // *code holds the code
  KVO_MAP_KEY_INVALID = -1  // a code form whose number is malformed or above 0xFFFF
};
// Works out the code of a settings key. Code forms: "d" then decimal digits, a leading digit
// then octal digits, "x" then hexadecimal digits, "'" then one byte (the code). The digits
// must run to the end of the key. With decimalNeedsDigit set, "d" not followed by a digit
// is no code form (the font-map rule); otherwise every key beginning with "d" is one.
KvoMapKeyKind kvoOutputMapKeyCode(const char* key, int decimalNeedsDigit, int32_t* code);
