// Text objects: the payload of a display-list text object (its code string, font, sizes,
// matrix and text state) and the flags the program's own markers leave on it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"
#include "ipd/ipmatrix.h"

struct CodeString;
struct IPColour;
struct IPDict;
struct IPDoc;
struct IPFont;
struct IPPage;
struct IPVis;
struct KVOChain;
struct galley;
typedef char16_t* istr;

// Text flags.
constexpr uint16_t IP_TEXT_INVISIBLE = 0x0001;
constexpr uint16_t IP_TEXT_LINE_BREAK = 0x0008;
constexpr uint16_t IP_TEXT_LINE_WRAP = 0x0010;
constexpr uint16_t IP_TEXT_TAB = 0x0020;
constexpr uint16_t IP_TEXT_TAB_TRAILERS = 0x0040;
constexpr uint16_t IP_TEXT_PARA_BREAK = 0x0080;
constexpr uint16_t IP_TEXT_RAW_CODES = 0x0200;
constexpr uint16_t IP_TEXT_LINE_HYPHEN = 0x0400;
constexpr uint16_t IP_TEXT_ANALYSED = 0x1000;
constexpr uint16_t IP_TEXT_SPACE = 0x2000;
constexpr uint16_t IP_TEXT_LTR = 0x4000;
constexpr uint16_t IP_TEXT_RTL = 0x8000;
// Special codes of a code string.
constexpr uint32_t IP_CODE_OBJECT_MARK = 0xFFFC;
constexpr uint32_t IP_CODE_BLANK_GLYPH = 0xE001;
constexpr uint32_t IP_CODE_EDGE_MARK = 0xE002;

// The payload of a text object. Its paint (fill, stroke, line width) and render mode live in
// the object's header with the other paint of the display list.
struct IPText {
  // (Fields in order of size: a laid-out character is a text object of its own.)
  CodeString* codes;     // one record per glyph: code, Unicode value, origin and advance end
  IPFont* font;
  IPDict* properties;    // private text attributes in force, or null
  void* decoration;
  void* structRecord;
  IPVis* continuation;   // next piece of a split run
  struct IPClusterGlyph* cluster;  // glyphs the shaper gave the char, or null
  // Stored layout met before the object was read: the paragraph style in force, or null (the
  // galley it belongs to is galleyId below).
  IPDict* paraStyle;
  // The text the glyphs stand for, from a "Span" marked-content sequence with ActualText
  // around the object as read (null-terminated, in the document's arena; "" for the further
  // pieces of such an object, which add nothing), or null. Written back as such a span.
  const char16_t* actualText;
  IPMatrix matrix;       // text space to page, font size included
  KVOQuad savedQuad;
  float fontSize;        // effective size on the page
  float setSize;         // the size the font operator gave
  float horizScaling;    // percent
  float charSpacing;     // applied character spacing (drawn and measured)
  float wordSpacing;     // applied word spacing
  float setCharSpacing;  // character spacing the paragraph asks for (justification starts here)
  float setWordSpacing;  // word spacing the paragraph asks for
  float baseSize;        // the size font adjustment scales from
  float rise;
  float nominalSize;
  float tabAdvance;
  uint32_t pieceStart;   // index of this piece's first glyph in the whole run
  uint16_t flags;        // IP_TEXT_*
  uint16_t contentId;
  uint16_t structNumber;
  // The stored galley the object belongs to (low 16 bits of the ID, 0 none).
  uint16_t galleyId;
  // Where the copy of it struck again a little aside (bold made by striking twice) stood, in
  // thousandths of its size along its own axes; 0 0 for none. The copy is drawn with it.
  int16_t overprintX, overprintY;
  uint8_t lineJoin;
  uint8_t lineCap;
  uint8_t simulatedBold;
  uint8_t runMark;
  uint8_t lineBreaks;
  uint8_t ownStyle;      // the object's attribute dictionary is its own (a marker's paragraph style)
  uint8_t bold;          // marked bold (overprinted copies merged into it)
  uint8_t level;         // bidirectional level: 0 left-to-right, 1 right-to-left
};

// ---- accessors (0 or null for no text object) ----
// The stored galley ID a text object was read with (0 none, or no text object); the clear
// sets it to 0 (nothing for other objects).
int32_t ipTextGetGalleyID(const IPVis* vis);
void ipTextClearGalleyID(IPVis* vis);
IPFont* ipTextGetFont(const IPVis* vis);
float ipTextGetFontSize(const IPVis* vis);
IPMatrix ipTextGetMatrix(const IPVis* vis);  // the zero matrix for none
float ipTextGetRise(const IPVis* vis);
uint16_t ipTextGetFlags(const IPVis* vis);
int ipTextGetRenderMode(const IPVis* vis);
// Sets the low four bits of the render mode; bit 0x10 stays.
void ipTextSetRenderMode(IPVis* vis, int mode);
int ipTextGetCharCount(const IPVis* vis);
int32_t ipTextGetFirstCode(const IPVis* vis);
// The start point of the first character record (text space of the page), without copying the
// code string; false for no text or no characters.
bool ipTextGetStartPoint(const IPVis* vis, float* x, float* y);
// Either colour may be null (left as it is).
void ipTextSetColours(IPVis* vis, const IPColour* fill, const IPColour* stroke);

// ---- characters ----
int ipTextUsesUnicodeFont(const IPVis* vis);
// Raw-codes flag set and the font is not the program's Unicode font.
int ipTextUsesRawCodes(const IPVis* vis);
// A heap copy of the code string (caller frees); null on failure.
CodeString* ipTextGetCodeString(const IPVis* vis);
// A heap copy in Unicode (caller frees): raw codes and Unicode-font codes as stored; otherwise
// each code mapped through the font (several records for a code that stands for several
// characters, each with the glyph's points), values below 32 becoming 32. A code the font
// cannot map (or a run without a font) stands for itself, counted in *unmapped (may be null);
// a code whose ToUnicode text is empty gives no record. Null on failure (4).
CodeString* ipTextGetUnicode(IPDoc* doc, const IPVis* vis, int* unmapped);

// ---- tests ----
int ipTextIsFilled(const IPVis* vis);   // render modes 0, 2, 4, 6
int ipTextIsStroked(const IPVis* vis);  // render modes 1, 2, 6
// The stroke colour for render modes 1 and 5 (and 8 or more), else the fill colour.
const IPColour* ipTextGetShownColour(const IPVis* vis);
int ipTextIsPatternPainted(const IPVis* vis);
int ipTextIsInvisible(const IPVis* vis);
// Sets or clears the invisible flag (clearing it turns render mode 3 into 0); the page, when
// given, is marked modified. 1 when something changed.
int ipTextSetInvisible(IPPage* page, IPVis* vis, int on);
// 100 x sx / sy of the text matrix; setting it rescales the matrix's x axis and stores it.
float ipTextGetHorizontalScale(const IPVis* vis);
void ipTextSetHorizontalScale(IPVis* vis, float percent);
// Sizes within 0.1 of each other.
int ipFontSizeEqual(float a, float b);

// ---- pieces, splitting and joining ----
// A run cut into pieces is a chain through the continuation link; the text is piece 0, its
// pieces lie in no list. Gap placeholders (code 0xFFFC or 0xE002 with the points (99, 98) and
// (97, 96)) stand for no glyph.
int32_t ipTextGetPieceCount(const IPVis* text);  // 1 without a chain, 0 for no text
IPVis* ipTextGetPiece(const IPVis* text, int32_t n);
// Piece 0 of a chain: its saved quad; otherwise the piece's quad. False for n out of range.
bool ipTextGetPieceQuad(KVOQuad* out, const IPVis* text, int32_t n);
// The piece start of every piece, at most capacity of them (size the list by the piece
// count); the number written.
int32_t ipTextGetPieceStarts(const IPVis* text, uint32_t* starts, int32_t capacity);
// A new heap code string (caller frees) of piece n's characters, taken from the text's own
// code string; null when empty or out of range.
CodeString* ipTextGetPieceCodes(const IPVis* text, int32_t n);
// Splits a run before the character at index (0 < index < count): the text keeps the
// characters before it, a copy (page arena) takes the rest (a placeholder at index dropped)
// and is linked right after it; quads, boxes, matrix origins and saved quads follow. Runs of
// glyph entries (text layout) split over their shared storage. The new object, or null for
// an index out of range or without memory (4).
IPVis* ipTextSplitAt(IPPage* page, IPVis* text, int32_t index);
// Cuts the text's run into pieces before and after the part whose glyphs (by the middle of
// their advance on their baseline) lie in the rectangle; the text keeps its whole run, box
// and quad, its chain marks the cuts. 0 or 4.
int ipTextSplitAtRect(IPPage* page, IPVis* text, const KVORect* rect);
// Removes the glyph at index (a middle one by a split); a cursor in the split text beyond the
// split moves to the second part. 0, or 4.
int ipTextDeleteGlyph(IPPage* page, IPVis* text, int32_t index, IPVis** cursorText, int32_t* cursorCount);
// Cuts the run before every inner character whose Unicode value is 32 or below. 0 or 4.
int ipTextSplitAtSpaces(IPPage* page, IPVis* text);
// White space opening a run with other characters after it becomes a text of its own. 0 or 4.
int ipTextSplitLeadingSpaces(IPPage* page, IPVis* text);
int ipPageSplitTextsAtLeadingSpaces(IPPage* page);
// The passes after a page's content is read: runs split at their gap placeholders (a
// placeholder at either end becomes 0xE002), then neighbouring texts of the same look on one
// baseline joined into one run. 0 or 4.
int ipPageSplitTextAtMarks(IPPage* page);
int ipPageJoinTexts(IPPage* page);
// Whether b can be joined after a.
bool ipTextCanJoin(const IPVis* a, const IPVis* b);
// Whether b follows a on a's line: with both quads (the page's own, whatever its rotation)
// turned level by a's angle, their baselines within 0.5 and b starting no further back than
// a's width. *gap (may be null) gets the gap from a's end to b's start.
bool ipTextIsNextOnLine(const IPVis* a, const IPVis* b, float* gap);
// One new text object per glyph (placeholders left out) in the arena, in a heap array (caller
// frees); count receives their number. Only the first carries the run's flags and line
// breaks. Null without memory.
IPVis** ipTextExplode(KVOChain* arena, IPVis* text, int32_t* count);
// As ipTextExplode, the pieces sharing the object's property list (no copies): for pieces that
// are read and dropped with the arena, never put in a display list or changed.
IPVis** ipTextExplodeShared(KVOChain* arena, IPVis* text, int32_t* count);
// The quad of the glyph at index; false out of range or without memory.
bool ipTextGetGlyphQuad(KVOQuad* out, IPVis* text, int32_t index);

// ---- reading state (0 for no text object) ----
int ipTextGetRunMark(const IPVis* vis);
int ipTextGetLineBreakCount(const IPVis* vis);
// 1 when a bold style was asked for and the regular face is used instead.
int ipTextGetSimulatedBold(const IPVis* vis);
void ipTextSetSimulatedBold(IPVis* vis, int on);

// ---- characters as text ----
// The Unicode view (ipTextGetUnicode) as a new istr (caller frees); null for no text or with
// error 4.
istr ipTextGetIStr(const IPVis* vis);
// The stored codes as a new istr (caller frees); null for no text or with error 4.
istr ipTextGetCodeIStr(const IPVis* vis);
// The first code for raw codes, the Unicode font or no font; else the first Unicode value of
// the first code through the font (0 when it maps to nothing).
uint32_t ipTextGetFirstChar(const IPVis* vis);
// A new heap code string without the gap placeholder records (caller frees); null for none or
// with error 4.
CodeString* ipCodeStringDropPlaceholders(const CodeString* codes);
// Adds the first code to its font's sample codes.
void ipTextNoteFirstChar(const IPVis* vis);

// ---- character tests (0 for no text object) ----
// The Unicode font with first code 9, or an integer "TabLeader" property.
int ipTextIsTabChar(const IPVis* vis);
// ipTextIsTabChar, or the "Tab" flag with a tab advance above 0.
int ipTextIsTab(const IPVis* vis);
// A tab char or a leader object (ipTextIsTab).
int ipTextIsTabOrLeader(const IPVis* vis);
// The "Tab" flag with a tab advance above 0, or the "TabTrailers" flag.
int ipTextHasTabFlag(const IPVis* vis);
// The integer attribute "SoftHyphen" is nonzero.
int ipTextIsSoftHyphen(const IPVis* vis);
// The properties hold an integer "FID" (the text belongs to a text field).
int ipTextHasField(const IPVis* vis);
// For a text in a field: its field's "Colour" (three numbers, DeviceRGB) or, without one,
// the distinct colour of the field's number, and 1. Otherwise the distinct colour of 0, and 0.
int ipTextGetFieldColour(const IPVis* vis, IPColour* colour);
int ipTextIsInvisibleGlyph(const IPVis* vis);  // first code 0xE001
int ipTextIsLineFeed(const IPVis* vis);        // Unicode font, first code 10
int ipTextIsLineEnd(const IPVis* vis);         // Unicode font, first code 10 or 13
// The run's font has a Unicode source (a Unicode font, ToUnicode or a UCS CMap).
int ipTextHasUnicodeSource(const IPVis* vis);
// The font's BaseFont (first 100 characters), lower-cased, contains "chartwell".
int ipTextIsChartFont(const IPVis* vis);
// Every glyph of the run has no outline (true for a run without codes).
int ipTextIsBlank(const IPVis* vis);
int ipTextIsStronglySkewed(const IPVis* vis);

// ---- structure and layout marks ----
// The structure number (record) when the document's structure is valid, else 0 (null).
int ipTextHasStructure(const IPDoc* doc, const IPVis* vis);
int ipTextGetStructureNumber(const IPDoc* doc, const IPVis* vis);
void* ipTextGetStructureRecord(const IPDoc* doc, const IPVis* vis);
int ipTextHasStructureRecord(const IPVis* vis);
void ipTextClearStructureNumber(IPVis* vis);
void ipTextClearStructureRecord(IPVis* vis);
// Clears the invisible flag of every character of the galley's lines.
void ipGalleyClearInvisible(galley* gal);
// Sets or clears flag 0x1000 (the page analysis's mark) and reads it.
void ipTextSetLayoutMark(IPVis* vis, int on);
int ipTextHasLayoutMark(const IPVis* vis);
// Every text of obj's list (of its child list when obj is a group; of a galley's characters
// when that list starts with a galley) gets the mode (bit 0x10 kept); texts not in the
// Unicode font also get the fill DeviceGray 0. Groups are not entered.
void ipTextListSetRenderMode(IPVis* obj, int mode);

// ---- colours and geometry ----
// Copies the colours out (either may be null), each in use (-3) when the text fills (strokes)
// with it and -1 otherwise; with outline preview on and always 0 both are DeviceGray 0, -1.
void ipTextGetColours(const IPVis* vis, IPColour* fill, IPColour* stroke, int always);
// The swatch numbers of the text's fill and stroke colours in the document's colour catalogue
// (-1 for a colour the text does not paint with; either output may be null).
void ipTextGetColourIndexes(IPDoc* doc, const IPVis* vis, int32_t* fill, int32_t* stroke);
// The text matrix's angle in degrees.
double ipTextGetAngle(const IPVis* vis);
// Distance from the advance end of a's last glyph record to the advance end of b's first.
float ipTextGetGapTo(const IPVis* a, const IPVis* b);
// The most frequent distance (tolerance 0.3) between the advance ends of consecutive glyph
// records over the texts in order; 0 when no distance occurs twice.
float ipTextListGetCommonPitch(IPVis* const* texts, int32_t n);
// When an annotation of the page covers more than half of the text's box (the one with the
// largest overlap), writes "xref:%x" with its packed reference and returns 1; else 0.
int ipTextGetLinkId(IPPage* page, char* buffer, size_t size, const IPVis* vis);
// While one lives, ipTextGetLinkId on its thread reads each page's annotation rectangles once
// and keeps them until it is asked about another page (or that page's Annots array changes):
// for work that asks about many texts and edits no annotation's rectangle meanwhile. Scopes
// nest; each keeps its own.
struct IPTextLinkTargets;
class IPTextLinkScope {
 public:
  IPTextLinkScope();
  ~IPTextLinkScope();
  IPTextLinkScope(const IPTextLinkScope&) = delete;
  IPTextLinkScope& operator=(const IPTextLinkScope&) = delete;

 private:
  IPTextLinkTargets* outer_;
};
// A copy in the page's arena with its own code string; the source itself when it cannot be
// made.
IPVis* ipTextDup(IPVis* vis, IPPage* page);
