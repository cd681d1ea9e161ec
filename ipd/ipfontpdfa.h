// PDF/A font conversion, document pass: when a document is saved in a PDF/A mode, every font
// the pages show gets what its descriptor lacks: a CIDSet for each CID font, an Identity
// CIDToGIDMap where none is given, a CharSet for Type 1 and CFF fonts.
#pragma once
#include <cstddef>
#include <cstdint>

struct IPDoc;
struct IPFont;
struct IPSubsetFontData;

// Whether the descriptor's Flags have the Symbolic bit (4).
bool ipFontHasSymbolicFlag(IPFont* font);
// The same; with make set, a font whose Encoding dictionary has Differences gets Flags with
// Nonsymbolic (32) cleared and Symbolic set, and answers true.
bool ipFontCheckSymbolicFlag(IPDoc* doc, IPFont* font, int make);
// The document font pass (progress "converting document fonts to PDF/A"). 0 or the first error.
int ipDocMakeFontsPDFACompatible(IPDoc* doc);
// Writes the CIDSet of the record's CID font: every CID its program holds (the glyphs an
// Identity map or the CIDToGIDMap reaches; CFF programs their charset), the used values when the
// program cannot say. 0 or the error.
int ipFontAddCIDSet(IPDoc* doc, IPSubsetFontData* record);
// Puts the bitmap as a Flate-compressed "CIDSet" stream into the descendant's descriptor. 0, 5
// when its file cannot be made, or the current error without a descendant descriptor.
int ipCIDFontAddCIDSetStreamToDescriptor(IPDoc* doc, IPFont* font, const uint8_t* bytes, size_t length);
// The CharSet string ("/name" per glyph of the program, .notdef left out) of a Type 1 or CFF
// font's descriptor. 0 or the error.
int ipFontWriteCharSet(IPDoc* doc, IPFont* font);
