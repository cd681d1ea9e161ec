// InputMap: per-font rules for text taken from a document's fonts. Each rule is a FontMap
// chosen by a font-name pattern ('*' any run, '?' any one character, case ignored);
// it turns raw character codes into real characters through its own OutputMap and carries
// font properties the font program does not state (symbol, monospace, serif, superscript,
// subscript, named glyphs), how glyph names are written, the font's hyphen, or that text in
// the font is to be dropped. A font's rule is the matching entry with the longest pattern
// (the most recently added among equally long ones). Maps are read from and written to
// "FONT MAP:" sections of a settings file. The map owns its entries, and each entry its
// texts, pattern and OutputMap. Failures record the code for the calling thread: 1 no room,
// 3 no entry, 4 memory, 24 bad argument, 28 pattern too long to save, 36 malformed code key.
// Getters never fail. A map is used by one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "global/ichar.h"

struct OutputMap;
struct prefs;

// Longest default glyph start or end text of an InputMap.
constexpr size_t KVO_INPUT_MAP_GLYPH_DEFAULT_MAX = 49;
// Longest pattern that can be saved (its section name "FONT MAP:" + pattern fits 59 characters).
constexpr size_t KVO_FONT_MAP_PATTERN_MAX = 50;
// Units kvoInputMapGetChar's buffer holds (29 units and the terminator).
constexpr size_t KVO_INPUT_MAP_CHAR_BUFFER = 30;
// Units of a replacement kvoInputMapSave writes.
constexpr size_t KVO_INPUT_MAP_SAVE_UNITS = 149;
// Prefix of the settings sections of the font maps.
constexpr const char KVO_FONT_MAP_SECTION[] = "FONT MAP:";

struct FontMap {
  int8_t ignore;              // non-zero: text in this font is dropped
  int8_t preserveLineBreaks;  // flag
  int8_t symbol;              // 1 yes, 0 no, -1 unknown
  int8_t monospace;           // 1, 0 or -1
  int8_t serif;               // 1, 0 or -1
  int8_t superscript;         // flag
  int8_t subscript;           // flag
  int8_t glyphNames;          // flag: the font's glyphs are named
  istr glyphStart;            // owned or null; null while glyphFormat is set
  istr glyphEnd;              // owned or null; null while glyphFormat is set
  istr glyphFormat;           // owned or null
  ichar hyphen;               // the code acting as the hyphen; 0 means '-'
  char* pattern;              // owned font-name pattern
  OutputMap* outputMap;       // owned code replacements
  FontMap* next;
};

struct InputMap {
  FontMap* fontMaps;  // newest first
  ichar defaultGlyphStart[KVO_INPUT_MAP_GLYPH_DEFAULT_MAX + 1];  // "[" at creation
  ichar defaultGlyphEnd[KVO_INPUT_MAP_GLYPH_DEFAULT_MAX + 1];    // "]" at creation
};

// ---- life cycle and entries ----
// New empty map (tag "InputMap") with the defaults "[" and "]"; null with error 4 "kvoInputMapCreate".
InputMap* kvoInputMapCreate(void);
// Frees every entry and the map; null is ignored.
void kvoInputMapFree(InputMap* map);
// Frees one entry: its texts, its OutputMap and its pattern (not the entries after it).
void kvoFontMapFree(FontMap* entry);
// Adds an entry at the front: pattern a copy of the name, flags 0, glyph texts "[" and "]",
// a new OutputMap. Borrowed result (the map owns it); null with error 4 "kvoInputMapSetTable"
// or 24 for null arguments.
FontMap* kvoInputMapSetTable(InputMap* map, const char* fontName);
// The entry whose pattern matches the whole name with the longest pattern, or null. Borrowed.
FontMap* kvoInputMapFind(const InputMap* map, const char* fontName);
bool kvoInputMapHasFont(const InputMap* map, const char* fontName);
// Unlinks and frees the entry kvoInputMapFind gives, if any.
void kvoInputMapRemove(InputMap* map, const char* fontName);
// Merges every source entry, in list order, into the destination entry of the same pattern
// (created when missing): ignore, the other seven flags, the hyphen, the glyph start and end
// when the source has them, and the replacements. 0 or a code.
[[nodiscard]] int kvoInputMapMerge(InputMap* dest, const InputMap* source);

// ---- replacements ----
// Copies the code's replacement in the font's entry (at most 29 units) into buffer (30
// units); its length, or -1 when the font has no entry or the code no replacement.
int32_t kvoInputMapGetChar(const InputMap* map, const char* fontName, ichar code, ichar* buffer);
// Sets the code's replacement (null clears it) in the font's entry, made when missing;
// *created (may be null) gets 1 when it was made, else 0. 0 or a code.
[[nodiscard]] int kvoInputMapSetChar(InputMap* map, const char* fontName, ichar code, const ichar* text,
                                     int* created);
// Sets codes 0..255 of the font's entry (made when missing) from the 256 texts; a null text
// clears that code. 0 or a code.
[[nodiscard]] int kvoInputMapSetCodes(InputMap* map, const char* fontName, const ichar* const* texts);
// The font's OutputMap (borrowed), or null.
OutputMap* kvoInputMapGetOutputMap(const InputMap* map, const char* fontName);

// ---- flags: setters make the entry when missing; 0 or a code ----
[[nodiscard]] int kvoInputMapSetIgnore(InputMap* map, const char* fontName, int8_t value);
[[nodiscard]] int kvoInputMapSetPreserveLineBreaks(InputMap* map, const char* fontName, int8_t value);
[[nodiscard]] int kvoInputMapSetSymbol(InputMap* map, const char* fontName, int8_t value);
[[nodiscard]] int kvoInputMapSetMonospace(InputMap* map, const char* fontName, int8_t value);
[[nodiscard]] int kvoInputMapSetSerif(InputMap* map, const char* fontName, int8_t value);
[[nodiscard]] int kvoInputMapSetSuperscript(InputMap* map, const char* fontName, int8_t value);
[[nodiscard]] int kvoInputMapSetSubscript(InputMap* map, const char* fontName, int8_t value);
[[nodiscard]] int kvoInputMapSetGlyphNames(InputMap* map, const char* fontName, int8_t value);
// The field, or 0 when the font has no entry.
int8_t kvoInputMapGetPreserveLineBreaks(const InputMap* map, const char* fontName);
int8_t kvoInputMapGetSymbol(const InputMap* map, const char* fontName);
int8_t kvoInputMapGetSuperscript(const InputMap* map, const char* fontName);
int8_t kvoInputMapGetSubscript(const InputMap* map, const char* fontName);
int8_t kvoInputMapGetGlyphNames(const InputMap* map, const char* fontName);
// The field, or -1 when the font has no entry.
int8_t kvoInputMapGetMonospace(const InputMap* map, const char* fontName);
int8_t kvoInputMapGetSerif(const InputMap* map, const char* fontName);
// False for a null name, true for "EditControl", else the entry's ignore field (false without one).
bool kvoInputMapIgnore(const InputMap* map, const char* fontName);

// ---- glyph names and hyphen ----
// With a format: stores a copy of it and clears start and end; without: stores copies of
// start and end (null allowed) and clears the format. Entry made when missing. 0 or a code.
[[nodiscard]] int kvoInputMapSetGlyphFormat(InputMap* map, const char* fontName, const ichar* start,
                                            const ichar* end, const ichar* format);
// Borrowed texts (each out may be null): no entry gives the map's defaults and a null
// format; an entry with a format gives it and null start and end; otherwise the entry's
// start and end and a null format.
void kvoInputMapGetGlyphFormat(const InputMap* map, const char* fontName, const ichar** start, const ichar** end,
                               const ichar** format);
// Stores the code ('-' for 0) in the matching entry; error 3 "Font Map: '%s'" when none
// matches (none is made here).
[[nodiscard]] int kvoInputMapSetHyphen(InputMap* map, const char* fontName, ichar code);
// The entry's hyphen, or '-' without an entry or when it is 0.
ichar kvoInputMapGetHyphen(const InputMap* map, const char* fontName);

// ---- running text and settings ----
// Maps text for the font into [out, end): an ignored font gives the empty text (0), a font
// with an entry its OutputMap's run; without an entry the text is copied when its length
// plus two units fit, else error 1 "kvoInputMapRun". Units written, or -1.
int32_t kvoInputMapRun(InputMap* map, const char* fontName, ichar* out, ichar* end, const ichar* text);
// Reads every "FONT MAP:" section into the entry of its pattern (made when missing): flags,
// glyph texts, replacements (codes 0..255 set as a whole, later keys replacing earlier ones)
// and the hyphen. 0 or a code (36 for a malformed code key); entries read so far stay.
[[nodiscard]] int kvoInputMapLoad(InputMap* map, const prefs* p);
// Writes one "FONT MAP:" section per entry in list order: the flags ("true"/"false"; an
// unknown tri-state is left out so that it reads back unknown), the glyph texts that are
// set, and a "d%03d" key for every code with a replacement (cut to 149 units). An entry
// whose pattern is longer than 50 characters is skipped and gives 28 after the others are
// written. 0 or a code.
[[nodiscard]] int kvoInputMapSave(const InputMap* map, prefs* p);
