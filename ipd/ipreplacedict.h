// Font replacements recorded in the document: the private dictionary "ReplaceFonts" of the
// program's Catalog dictionary maps a replaced font's name to [ /Replacement (identifier)
// [used codes] ], and can be written to and read from a plain text file of "old -> new" lines.
#pragma once
#include <cstddef>
#include <cstdint>

struct IPArray;
struct IPDict;
struct IPDoc;
struct IPTLSelection;

// The ReplaceFonts dictionary, made when missing; null on failure.
IPDict* ipReplaceDictGet(IPDoc* doc);
int ipReplaceDictExists(IPDoc* doc);
// The same dictionary under the document's name for it (the font substitutions); null without
// a document.
IPDict* ipDocGetReplaceFontsDict(IPDoc* doc);
// Whether ReplaceFonts holds a boolean SubstituteAllChars.
int ipReplaceDictSubstituteAll(IPDoc* doc);
// Records old -> new (identifier "0" when null); nothing when the names are equal. 0 or the
// error code.
int ipReplaceDictAdd(IPDoc* doc, const char* oldName, const char* newName, const char* identifier);
// The replacement of the name (one step), or null; its identifier (at most 19 characters, empty
// when shorter than 2) into identifierOut (20 bytes) when given. With fromTarget the identifier
// comes from the first entry, in key order, that names the same replacement.
const char* ipReplaceDictLookup(IPDoc* doc, const char* name, char* identifierOut, int fromTarget);
// The entry's used-code array (made when the entry has two elements); null without an entry,
// with 31 for an empty name or 14 when the third element is no array.
IPArray* ipReplaceDictGetUsedCharArray(IPDoc* doc, const char* name);
// Adds the code of each selected char's first glyph to the name's used-code array, and for a
// char the shaper gave a cluster of glyphs each glyph's code too; each code once, in the order
// first met. 0 or the error code (those of ipReplaceDictGetUsedCharArray; 31 without a selection).
int ipReplaceDictAddUsedChars(IPDoc* doc, const char* name, IPTLSelection* sel);
// Replaces the entry's identifier. 0, 31 for an empty name, or the error code.
int ipReplaceDictUpdateFontUID(IPDoc* doc, const char* name, const char* identifier);
// Writes the replacement file (header and one "old -> new" line per entry). 0 or the error.
int ipReplaceDictWriteFile(IPDoc* doc, const char* path);
// Reads a replacement file, adding every "old -> new" line. 0 or the first error.
int ipReplaceDictReadFile(IPDoc* doc, const char* path);
