// Named limits of the PDF object engine: the sizes of the interpreter's stacks and scratch
// area that the engine's design fixes, and the bounds that keep hostile files from exhausting
// the C stack, memory or time. Each constant says why it has its value.
#pragma once
#include <cstddef>
#include <cstdint>

// Longest PDF name (without the slash): the interned-name record holds at most this many.
constexpr int IP_NAME_MAX = 255;

// The parse context's scratch area in which the scanner builds one token.
constexpr size_t IP_SCRATCH_SIZE = 262144;
// Bytes of one ordinary token collected before the token is cut (the area less a margin).
constexpr size_t IP_TOKEN_MAX = 262139;
// Literal and hexadecimal strings may be longer than the scratch area: the area grows for
// them up to this size. Real strings (metadata, scripts, form data) stay far below; beyond it
// the string fails with error 28 instead of eating memory.
constexpr size_t IP_STRING_TOKEN_MAX = 32u * 1024u * 1024u;

// Operand stack: first capacity, and the highest index a push may reach (131,071).
constexpr int32_t IP_OPSTACK_INITIAL = 1024;
constexpr int32_t IP_OPSTACK_MAX_TOP = 0x1ffff;
// Fixed stacks of the parse context.
constexpr int32_t IP_DICTSTACK_SIZE = 512;
constexpr int32_t IP_EXECSTACK_SIZE = 100;
constexpr int32_t IP_TAGSTACK_SIZE = 1000;
constexpr int32_t IP_GROUPSTACK_SIZE = 100;
// CMaps under construction at one time (a CMap program inside another's definition).
constexpr int32_t IP_CMAPSTACK_SIZE = 5;

// Open "[" and "{" at one time. Real files nest arrays a handful of levels; the bound keeps
// the recursive walks over a parsed value (copies, merges, renderings) off the C stack's end.
constexpr int32_t IP_MAX_ARRAY_NESTING = 256;
// Deepest value the recursive functions (copies, merges, walks) descend into. Dictionaries
// nest at most 512 deep through the dictionary stack and arrays 256 deep, so every parsed
// value fits; anything deeper was built by a program loop and is refused with error 28.
constexpr int32_t IP_MAX_NESTING = 1024;

// Work one interpretation run may spend in operators whose cost is not bounded by the input
// size ("for" iterations, "copy", "roll", "array" and "string" sizes). Type 1 programs and
// calculator functions need a few thousand units; beyond the budget the run fails with 28.
constexpr int64_t IP_MAX_RUN_WORK = 1000000;
// Largest array or string the "array" and "string" operators make (the PostScript
// implementation limit): a four-byte operand must not allocate gigabytes.
constexpr int32_t IP_MAX_PS_COMPOSITE = 65535;

// Unknown names skipped in one run before the run fails with 36.
constexpr int IP_UNKNOWN_NAME_LIMIT = 10;

// Number of keywords in the interpreter's table.
constexpr int IP_KEYWORD_COUNT = 185;
// Slots of the keyword hash: a power of two, at least twice the keywords.
constexpr int IP_KEYWORD_SLOTS = 512;
static_assert(IP_KEYWORD_COUNT < 255 && 2 * IP_KEYWORD_COUNT <= IP_KEYWORD_SLOTS, "keyword slots");

// Indirect object table growth step (items).
constexpr int32_t IP_OBJTABLE_GROW = 500;

// Buffer size for ipObjToDebugStr: the longest rendering (a 255-character name, or a string
// snippet with its address) fits with room to spare.
constexpr size_t IP_DEBUG_STR_SIZE = 320;
// Longest text of ipObjToString, terminator included.
constexpr size_t IP_OBJ_STRING_SIZE = 256;
