// PDF/A font conversion, document pass: when a document is saved in a PDF/A mode, every font
// the pages show gets what its descriptor lacks: a CIDSet for each CID font, an Identity
// CIDToGIDMap where none is given, a CharSet for Type 1 and CFF fonts.
#pragma once
#include <cstddef>
#include <cstdint>

struct IPDict;
struct IPDoc;
struct IPFont;
struct IPPage;
struct IPSubsetFontData;
struct IPVis;
struct RawFontStruct;

// Makes the font of a text object fit for PDF/A: a font whose program is not embedded is
// replaced by the OpenType twin of its built-in program or the installed font it was found as
// (loaded as a Type 0 font whose codes are Unicode values) and the text re-encoded for it;
// an embedded font is repaired (makeEmbeddedFontPDFACompatible). With an appearance resource
// dictionary the font is looked up there and replaced under its name (the field then gets
// RewriteAppearance for a CID replacement). Characters the replacement lacks are counted
// (ipTextPDFALostCharacters). 0, 50 "unable to unembed font for PDF/A conversion", or the error.
int ipTextMakeFontPDFACompatible(IPPage* page, IPVis* text, IPDict* field, IPDict* apResources);
// Repairs an embedded font by its raw kind: Type 1 and CFF programs get a CharSet (with
// .notdef, once: "CharsetUpdated"); a TrueType font that is or can be made symbolic loses its
// Encoding. 0, 10 "arguments missing for makeEmbeddedFontPDFACompatible", or the error.
int makeEmbeddedFontPDFACompatible(IPPage* page, IPVis* text, RawFontStruct* raw);
// Characters dropped or left without a glyph by re-encoding since the count was last reset
// (reset: true sets it to 0 after reading).
int32_t ipTextPDFALostCharacters(bool reset);
// Frees the document's list of installed OpenType files.
void ipDocFreeOpenTypeFontList(IPDoc* doc);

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
