// Glyph clusters and complex-script shaping. With complex-script support on (ipGetBidi),
// reflow shapes each line with HarfBuzz on the font's FreeType face and hangs on each char the
// list of glyphs (cluster glyphs) it shows; widths, justification and drawing then use those
// glyphs instead of the char's own code. Latin text is never shaped.
#pragma once
#include <cstdint>

struct CodeString;
struct IPFont;
struct IPVis;
struct tline;

// One glyph of a char's cluster list (advances and offsets in units of the 1000-unit shaping
// size).
struct IPClusterGlyph {
  float xOffset, yOffset;
  float xAdvance, yAdvance;
  uint8_t flag;       // set for glyphs added outside the shaper (invisible or fallback glyphs)
  uint32_t glyphId;
  uint16_t charId;    // the font's code for the glyph
  IPClusterGlyph* next;
};

// A font problem met while shaping, listed once for the view.
struct IPFontProblem {
  int status;         // 0 "No Error", 1 "Cannot shape font", other "Error in font"
  uint8_t reported;
  IPFont* font;
  IPFontProblem* next;
};

// Appends a glyph to the char's list; charId 0 looks the code up from the glyph id. A failed
// allocation drops the glyph.
void ipTextAddClusterGlyph(IPVis* c, uint16_t charId, float xOffset, uint32_t glyphId, float yOffset, float xAdvance,
                           float yAdvance, uint8_t flag);
// Complex-script support on, a list on the char and its first character not white space.
bool ipTextIsClusterGlyph(const IPVis* c);
// A new heap code string of one entry per cluster glyph (caller frees), or null without a list;
// *flagged is raised when a glyph has its flag set.
CodeString* ipTextGetClusterGlyphs(const IPVis* c, int* flagged);
// The codes a shaped char shows: its cluster glyphs' codes as a new heap code string (caller
// frees); null when the char is not shaped or a glyph has no code in the font yet.
CodeString* ipTextShownCodes(const IPVis* c);
void ipTextClusterWidth(const IPClusterGlyph* list, float* x, float* y);
int32_t ipTextClusterCount(const IPClusterGlyph* list);
IPClusterGlyph* ipTextClusterNth(const IPVis* c, int32_t n);
IPClusterGlyph* ipTextClusterNext(const IPClusterGlyph* g);
uint8_t ipTextClusterGetFlag(const IPClusterGlyph* g);
// Sets the glyph's character id and returns the old one; both ids.
uint16_t ipTextClusterSetCharId(IPClusterGlyph* g, uint16_t charId);
void ipTextClusterSetIds(IPClusterGlyph* g, uint16_t charId, uint32_t glyphId);
// The code the font writes for the cluster glyph: its character id.
uint16_t ipTextClusterGlyphCode(const IPClusterGlyph* g);
// Whether the char's first cluster glyph has glyph id 0.
bool ipTextClusterIsNotdef(const IPVis* c);
// Drops the lists of the chain from this line up to its paragraph end / of one char (the
// glyphs live in the page's object arena).
void ipTLFreeClusters(tline* line);
void ipTextFreeClusters(IPVis* c);
// Shapes every line of the paragraph up to its paragraph mark / one line.
void ipTLShapePara(tline* line);
int ipTLShapeLine(tline* line);
// The line's text as a new zero-terminated string (caller frees): a tab counts as one unit,
// 0xE001 becomes a space.
char16_t* ipTLShapingText(const tline* line);
const char* ipShapingErrorText(int status);
IPFontProblem* ipGetFontProblems(void);
// The calling thread's shaping font fallback (off at start): a run its font cannot show takes
// an installed equivalent of the font that shows it.
void ipSetShapingFontFallback(int32_t flag);  // 0/1
int32_t ipGetShapingFontFallback(void);
bool ipFontProblemIsReported(const IPFontProblem* p);
void ipFontProblemSetReported(IPFontProblem* p);
// Some char takes its codes as they are.
bool ipTLHasRawCodes(const tline* line);
// Gives the cluster glyphs of the line's chars codes of their fonts, for writing.
void ipTLMapClusterGlyphs(tline* line);
