// Type 3 fonts: fonts whose glyphs are content streams in the font's CharProcs dictionary. The
// font gets a program record of kind 4 (glyph procedures, a program dictionary with FontName
// and FontMatrix); a glyph is run through the page's content reader into a display list of
// its own, which the renderer draws with the text's matrix and colour.
#pragma once
#include <cstdint>

struct IPColour;
struct IPDict;
struct IPDoc;
struct IPFont;
struct IPMatrix;
struct IPObj;
struct IPPage;
struct IPVis;
struct KVOChain;
struct RawFontStruct;

// Glyph procedures nested inside glyph procedures (a procedure showing its own font) at most.
constexpr int IP_TYPE3_MAX_DEPTH = 8;

// The program record of a Type 3 font (kept by the document). Null without CharProcs, without
// a FontMatrix in the font dictionary, or on failure. A font without Name gets the generated
// name "Type3Font_N" (N counts up from 0 over the process).
RawFontStruct* ipType3CreateRawFont(IPDoc* doc, IPFont* font, IPDict* charProcs);
// The glyph procedures, or null for no program.
IPDict* ipType3GetCharProcs(const RawFontStruct* raw);
// Whether the code's glyph has a procedure: 0 yes (also for codes of 256 or more), 73 when
// CharProcs has no stream under its glyph name, 15 for missing arguments or a code without a
// glyph name.
int ipType3HasCharProc(const IPFont* font, uint32_t code, const RawFontStruct* raw);
// Runs the glyph procedure (a stream object) over the page's content reader into a separate
// display list allocated from the chain, with the matrix concatenated to the current
// transformation and the fill colour (when given) in force; the font's Resources are searched
// first; the page's own list and state are left as they were. The first object of the list, or
// null (an empty procedure, or a failure with the error recorded). Every call that returns a
// list counts as one open glyph of the thread until ipType3DoneCharProc: a glyph drawn while
// IP_TYPE3_MAX_DEPTH glyphs are open (a procedure that shows its own font) gives null with
// 28 "Type 3 glyph procedures nested too deeply".
IPVis* ipType3RunCharProc(IPPage* page, IPFont* font, const IPObj* charProc, KVOChain* chain,
                          const IPMatrix* matrix, const IPColour* fill);
// Ends a glyph that ipType3RunCharProc returned a list for (after it has been drawn).
void ipType3DoneCharProc(void);
