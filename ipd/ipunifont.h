// The UniFont: a private outline font file with one glyph per Unicode value, used to draw the
// program's own Unicode font (text typed by the user). The file ("UniFont" in the built-in font
// folder) holds, per character, the glyph as page-content path operators, then a
// cross-reference of (code, offset) lines, a trailer dictionary with the FontMatrix and, in its
// last 8 bytes, the offset of the cross-reference line in hexadecimal.
#pragma once
#include <cstdint>

#include "ipd/ipmatrix.h"

struct IPDoc;
struct IPFont;
struct IPPage;
struct IPVis;
struct RawFontStruct;

struct IPUniFontEntry {
  int32_t code;
  int32_t offset;
};

struct IPUniFont {
  IPDoc* doc;
  RawFontStruct* raw;  // kind 32, kept in the document's program list
  void* file;          // the open file (FILE*)
  IPUniFontEntry* xref;
  int32_t count;
  IPMatrix matrix;
  const char* box;     // outline of codes the file lacks: a filled box
  const char* hollow;  // the same box unpainted (kept for callers)
};

// The document's UniFont program, loading the file on first use from the built-in font folder
// (the folder given, else the Unicode-font folder setting, else the installation's "fonts").
// Null without an error when there is no file; null with the error for a damaged one.
RawFontStruct* ipFontGetUniFont(IPDoc* doc, IPFont* font, const char* folder = nullptr);
// Reads the header, the cross-reference (sorted by code) and the trailer of the record's open
// file. 0, or 14 with "ipFontLoadUniFont", "XREF start missing from UniFont", "Offsets in
// UniFont" or "Bad XREF entry '%s'", 11 "EOF reading UniXref", 35 "Dictionary required for
// Unifont", 34 "No FontMatrix in UniFont".
int ipFontLoadUniFont(IPUniFont* record);
// The document's loaded UniFont record, or null.
IPUniFont* ipDocGetUniFont(const IPDoc* doc);
// The glyph of a Unicode value as a path object of the page's list arena, in glyph units
// (multiply by the record's matrix): parsed from the file with the page's parse state; codes
// the file lacks give the filled box. Null for the space (no error), and with 15 "Unifont not
// loaded", 14 "Bad glyph data in UniFont '%s'" or 14 "Expected path from Unifont glyph".
IPVis* ipUniFontGetGlyphPath(IPDoc* doc, IPPage* page, uint32_t code);
// Closes the file and frees the record (the program stays in the document's list).
void ipDocFreeUniFont(IPDoc* doc);
