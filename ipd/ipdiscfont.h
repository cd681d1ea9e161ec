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
// The installed font whose display name equals the name's (with exactOnly 0, else the shortest
// one containing it). Names of two characters or fewer, and the bare style words "Bold",
// "Italic", "BoldItalic" and "Black", find nothing.
RawFontStruct* ipFontLoadInstalledByName(IPDoc* doc, IPFont* font, const char* name, bool exactOnly);
// The built-in font whose family the name names (null when none does).
RawFontStruct* ipFontLoadBuiltinByName(IPDoc* doc, IPFont* font, const char* name, const char* folder);
// The built-in font chosen by the descriptor's flags and angle (or by the name alone without a
// descriptor); the first font of the table when nothing fits better. Null without a table.
RawFontStruct* ipFontLoadBuiltinByDescriptor(IPDoc* doc, IPFont* font, IPDict* descriptor, const char* folder);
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
void ipDocFreeSubstitutes(IPDoc* doc);
