// Substitute programs for fonts without a usable embedded program: an installed font whose
// display name matches, a built-in font of the program's font folder (described by its
// "fonts.dir" file), and a large CJK font as the fallback of composite fonts. A substitute is
// the font's program only in memory: it is never written into the document. Substitutes are
// shared by every font of the document that chooses the same installed entry or built-in
// record.
#pragma once
#include <cstddef>
#include <cstdint>

struct IPDict;
struct IPDoc;
struct IPFont;
struct RawFontStruct;

// ---- program cache of large installed font files ----
// An installed font file of at least 1 MiB (IP_PROGRAM_CACHE_MIN) is read once into its
// program (a collection's face cut out as a font of its own, else the whole file) and kept
// Flate-compressed in the program cache, the folder of the font cache file
// (ipGetFontCachePath); later loads read the cache file instead. A cache file is named by a
// hash of the source's path, size, modification time and face, and carries them with the
// program's length and a CRC-32 of the compressed data: a cache file that does not match its
// source in every respect, or whose data or inflated length are wrong, is ignored and
// replaced. Without a font cache path, or for smaller files, the file is read directly.
constexpr uint64_t IP_PROGRAM_CACHE_MIN = 0x100000;
enum IPProgramSource {
  IP_PROGRAM_FROM_FILE = 0,       // read from the font file, no cache involved
  IP_PROGRAM_FROM_CACHE = 1,      // a verified cache file
  IP_PROGRAM_CACHE_WRITTEN = 2,   // read from the font file and written to the cache
};
// The program of the installed font file's face: the bytes (kvoMalloc, the caller frees) and
// their length; *faceOut is the face to read inside them (0 once cut out of a collection),
// *source how they were found (either may be null). Null with the error set (5 for a missing
// file, 19 for a face outside the collection).
uint8_t* ipInstalledFontProgram(const char* path, int32_t face, size_t* length, int32_t* faceOut, int* source);
// The program cache file of the source's face, into out (empty when no font cache path is
// set or the source cannot be found). Returns out.
char* ipFontProgramCacheFile(const char* path, int32_t face, char* out, size_t size);

// The built-in font folder is the one given, else the Unicode-font folder setting, else the
// installation's "fonts" folder (getInstallFolder); "" when there is none. Returns the folder
// (the given one, the setting, or buffer).
const char* ipBuiltinFontFolder(const char* folder, char* buffer, size_t size);
// The substitute of a font by name, trying in turn: an installed font of exactly that display
// name (with "TimesNewRoman"/"Arial" forms of times, arial and helvetica names), the built-in
// font matching the name, the installed font best containing the name, and the built-in best
// guess from the descriptor (or from the name alone). Marked as a substitute. Null when none.
RawFontStruct* ipFontLoadSubstitute(IPDoc* doc, IPFont* font, const char* name, IPDict* descriptor,
                                    const char* folder);
// One font of the built-in table ("fonts.dir" of the built-in font folder).
struct BuiltinRecord;
// The built-in record a font name chooses: the records whose family the lower-cased name holds
// (Courier only for fixed-pitch fonts), narrowed to those with the name's weight word, then the
// one whose italic mark matches an italic name (else the first). Null without a match or a
// table. The descriptor form takes the first italic record when the descriptor's integer
// /ItalicAngle is not 0.
BuiltinRecord* ipBuiltinMatchName(IPDoc* doc, IPFont* font, const char* name, const char* folder);
BuiltinRecord* ipBuiltinMatchDescriptor(IPDoc* doc, IPFont* font, const char* name, IPDict* descriptor,
                                        const char* folder);
// The installed font whose display name equals the name's (with exactOnly 0, else the shortest
// one containing it). Names of two characters or fewer, and the bare style words "Bold",
// "Italic", "BoldItalic" and "Black", find nothing.
RawFontStruct* loadBestGuessFont(IPDoc* doc, IPFont* font, const char* name, bool exactOnly);
// The built-in font whose family the name names (null when none does).
RawFontStruct* loadBestGuessFont(IPDoc* doc, IPFont* font, const char* name, const char* folder);
// The built-in font chosen by the descriptor's flags and angle (or by the name alone without a
// descriptor); the first font of the table when nothing fits better. Null without a table.
RawFontStruct* loadBestGuessFont(IPDoc* doc, IPFont* font, IPDict* descriptor, const char* folder);
// The CJK fallback: the installed "SimSun", else the largest installed non-collection font file
// below the size limit, at least 8 MiB; chosen once per document.
// A file that cannot be read, or (other than SimSun) maps fewer than 256 characters, gives way
// to the next smaller file.
RawFontStruct* ipFontLoadCJKFallback(IPDoc* doc, IPFont* font, uint64_t sizeLimit);
// The name of the CJK fallback: the one chosen, else the installed "SimSun" or "宋体", else the
// font of the largest installed non-collection file (at most 2147483646 bytes); kept in the
// document. Null without installed fonts.
const char* ipFontGetCJKFallbackName(IPDoc* doc);
// That font loaded into the document by its display name (ipSystemFontLoadByName).
IPFont* ipFontLoadCJKFallbackByName(IPDoc* doc);
// The display key of a font name for substitute matching: its display name (PostScript endings
// removed, ipd/ipfontclassify.h), lower-cased. Returns out.
char* ipFontSubstituteKey(const char* name, char* out, size_t size);
// A test and configuration hook that renames a font before the installed fonts are searched
// (for example Arial to Liberation Sans); it writes the new name into out and returns 1, or
// returns 0 to keep the name. Null removes the hook.
using IPFontNameSubstHook = int (*)(const char* name, char* out, size_t size);
void ipFontNameSubstHook(IPFontNameSubstHook hook);
// The installed hook, or null.
IPFontNameSubstHook ipFontGetNameSubstHook(void);
// Frees the document's built-in table and fallback record (their programs belong to the
// document's program list).
void ipDocFreeBuiltinFonts(IPDoc* doc);
