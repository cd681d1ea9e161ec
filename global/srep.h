// The bracketed macro engine. A text holds macros in square brackets: a name and at most nine
// arguments, split at white space outside nested macros; quoted runs ('...' or "...") keep
// white space and brackets as text, a nested macro is one argument however many spaces it
// holds, and two opening brackets stand for one literal bracket inside and outside macros.
// Each macro is a target registered by another module: a match function on the name and two
// expansion functions (without and with arguments). The engine owns the syntax, the
// expansion of arguments (inner macros first), the lookup of targets through a
// move-to-front list of recently used names, the output mapping of results and every syntax
// error. Expansion writes into a caller's 16-bit buffer; a text that does not fit gives code
// 1 and the caller retries with a larger buffer, so a target must write nothing that cannot
// be repeated. Codes: 1 full buffer or oversized arguments, 2 missing ']', 4 memory or too
// many targets, 7 too many arguments, 8 missing quote, 9 unknown name, 10 missing arguments,
// 12 name too long. An engine is used by one thread at a time; errors are the thread's.
#pragma once
#include <cstddef>
#include <cstdint>

#include "global/ichar.h"

struct OutputMap;

// Target slots of an engine; one fewer can be registered.
constexpr int32_t SREP_MAX_TARGETS = 150;
// Longest macro name, in units.
constexpr size_t SREP_MAX_NAME = 100;
// Words of one macro: the name and nine arguments.
constexpr int32_t SREP_MAX_WORDS = 10;
// Units shared by the expanded arguments of one macro, terminators included.
constexpr size_t SREP_ARG_UNITS = 512;

// Name test: non-zero when the target handles the name (it may note which name in data).
typedef int (*SrepMatchFn)(const ichar* name, void* data);
// Writes at *cursor and advances it; the text and one terminating unit must fit below end,
// else error 1 (empty message) and 1. The engine writes the terminator.
typedef int (*SrepExpandFn)(ichar** cursor, ichar* end, void* data);
typedef int (*SrepExpandArgsFn)(ichar** cursor, ichar* end, int count, ichar** args, void* data);
typedef void (*SrepFreeFn)(void* data);

struct SrepTarget {
  SrepMatchFn match;
  SrepExpandFn expand;          // null: the macro needs arguments
  SrepExpandArgsFn expandArgs;  // null: the macro takes none
  SrepFreeFn release;           // for data; null: free() when ownsData
  void* data;
  int32_t mapOutput;            // 1: top-level results pass through the output map
  int32_t ownsData;             // 1: data is freed with the engine
  char name[SREP_MAX_NAME];     // name of the latest invocation (for messages)
};

struct SrepHotEntry {
  SrepTarget* target;
  ichar name[SREP_MAX_NAME + 1];
  SrepHotEntry* next;
};

struct Srep {
  char open;   // '['
  char close;  // ']'
  SrepTarget* targets[SREP_MAX_TARGETS];
  int32_t count;
  int32_t depth;      // > 0 while the arguments of a macro are expanded
  int32_t checkOnly;  // parse and look up only; nothing is invoked or written
  OutputMap* map;     // map of the latest expansion call (borrowed)
  SrepHotEntry* hot;
};

// New engine with the date target (TODAY, TOMORROW, YESTERDAY) as target 0. Null with error 4
// "No memory for search & replace module", or the date target's error.
Srep* srepCreate(void);
// Frees the hot list, every target (its release function, or free() of owned data) and the
// engine. Null is ignored.
void srepFree(Srep* engine);
// New target with both flags 1; null with error 4. Freed by the engine once added.
SrepTarget* srepCreateTarget(SrepMatchFn match, SrepExpandFn expand, SrepExpandArgsFn expandArgs, void* data);
// Appends the target; 4 "Too many macros defined" (the target is not taken) when 149 are held.
int srepAddTarget(Srep* engine, SrepTarget* target);
void srepSetTargetFree(SrepTarget* target, SrepFreeFn release);
// Frees a target that was not added (its data as srepFree would). Null is ignored.
void srepFreeTarget(SrepTarget* target);
// Expands text into out. On entry *length is the capacity of out in units, on return the
// units written (0 in check-only mode). map (may be null) maps the top-level results of
// targets that ask for it. 0 or an error code; the output holds what was written before a
// failure.
int srepExpand(Srep* engine, ichar* out, int32_t* length, const ichar* text, OutputMap* map);

// Expansion helpers for targets: copy a text, or n units of it, at *cursor when it fits below
// end with a terminating unit to spare; else error 1 (empty message) and 1.
int srepWrite(ichar** cursor, ichar* end, const ichar* text);
int srepWriteN(ichar** cursor, ichar* end, const ichar* text, size_t n);
// The same for a narrow (ASCII or Latin-1) text, one unit per byte.
int srepWriteC(ichar** cursor, ichar* end, const char* text);

// Writes a position macro's value given in points in the unit: "cm", "mm", "in", "tw"
// (twips, at most 31600, written as a rounded integer) or anything else for points; other
// units are written with two decimals. The output must have room for 20 units, else error 1
// (empty message) and 1.
int srepWritePosition(ichar** cursor, ichar* end, double points, const char* unit);

// Argument readers for targets. srepArgInt reads a decimal integer like atoi (leading white
// space, a sign, digits; saturating at the 32-bit bounds; 0 when none). srepArgNumber reads a
// decimal number like strtod in the C locale; *read (may be null) is set to 0 when no number
// could be read.
int32_t srepArgInt(const ichar* text);
double srepArgNumber(const ichar* text, int* read);
