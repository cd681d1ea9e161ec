// Text lines: a `tline` is an ordered array of char objects (single-glyph text objects of the
// page's display list) with the line's geometry, doubly linked into a chain through which text
// flows from text box to text box (`galley`, ipd/iptlgalley.h). Lines live in the page's text
// arena and die when it is reset; each line's char array is a KVOBuffer of object pointers that
// ipTLChainFreeChars frees, so every line must be freed before the arena goes. Invariants: chars
// equals the buffer's data and holds count entries; each char's `line` names the line holding
// it; the prev/next links are symmetric; the lines of a galley lie on the galley's page.
// Paragraph and line ends are marker chars (chars in the program's own Unicode font): code 10
// ends a paragraph and carries its style, 13 ends a line, 1 carries a style without ending the
// paragraph, 9 is a tab. A text position is (line, index), index 0 before the first char and
// index count after the last. Functions accept null lines and then do nothing or answer
// 0/null/false; allocation failures record error 4. One thread per page.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"

struct IPDoc;
struct IPFont;
struct IPPage;
struct IPVis;
struct IPDict;
struct KVOBuffer;
struct KVOChain;
struct galley;
typedef char16_t* istr;

// Marker codes of own-font chars.
constexpr int32_t IP_TL_MARK_PARA = 10;
constexpr int32_t IP_TL_MARK_LINE = 13;
constexpr int32_t IP_TL_MARK_STYLE = 1;
constexpr int32_t IP_TL_MARK_TAB = 9;
// The private space: a space without a visible glyph, in any font.
constexpr uint32_t IP_TL_SPACE_MARK = 0xE001;
// Char flags read here.
constexpr uint16_t IP_TL_CHAR_HIDDEN = 0x0001;
constexpr uint16_t IP_TL_CHAR_PENDING_TAB = 0x0020;
constexpr uint16_t IP_TL_CHAR_LIST_LABEL = 0x0800;
constexpr uint16_t IP_TL_CHAR_FORCE_SPACE = 0x2000;
constexpr uint16_t IP_TL_CHAR_NO_SPACE = 0x4000;

struct tline {
  IPPage* page;          // the page whose display list holds the chars
  void* owner;           // whoever built the line; copied to lines split off it, not read here
  KVOBuffer* charsBuffer;
  IPVis** chars;         // the buffer's data
  int32_t count;
  KVOQuad quad;          // outline of the line in page space, in its own orientation
  KVORect box;           // bounding rectangle of the quad, display orientation
  KVORect damage;        // area covered since the last repaint
  KVORect fullBox;       // all chars, trailing blanks and markers included
  float leftExtent;      // limits the line is laid out between (display orientation)
  float rightExtent;
  KVOPoint origin;       // text-space origin of the first char
  float baseline;        // y of the first char's origin in display orientation
  float size;            // largest size of the visible non-space chars
  float charSqueeze;     // (glyph width + added char spacing) / glyph width
  float wordSqueeze;     // (space width + added word spacing) / space width
  uint8_t dirty;         // changed since the page content was last written
  uint8_t changed;       // must be laid out again
  uint8_t runaround;     // shortened by runaround
  uint8_t tabTrailers;   // broke at a tab whose stop it could not reach
  uint8_t squeezed;      // letter or word ratio fell below its limit
  uint8_t leaderTab;     // a dot leader was recognised on the line
  uint8_t softMaskChecked;
  uint8_t snap;          // line snap: layout keeps the baseline at `reference` when within 0.25 pt
  float reference;       // the baseline line snap holds the line to
  int32_t bidiOrder;     // 1 while the chars stand in logical order
  IPVis* trailer;        // char carrying the trailing leaders, or null
  galley* gal;           // owning text box, or null
  int32_t noWrap;        // laid out as one unbroken line
  void* justification;   // justification record while one exists
  tline* prev;
  tline* next;
};

// ---- creation and building ----
// A new empty line of the page (text arena) with an empty char buffer, bidi order 1; null on
// failure.
tline* ipTLCreate(IPPage* page);
// One line built from a run of text objects and word-gap entries (null): a gap wider than the
// run's common glyph gap (or before an object flagged 0x2000) becomes a U+E001 space char, runs
// of tabs collapse to one, every text object is split into one char per glyph in its place in
// the display list; then box, spacing and superscripts are computed. Null on failure (chars
// already moved into the display list stay there).
tline* ipTLCreateFromObjects(IPPage* page, IPVis** objects, int32_t n, void* owner);
// The same line read only: its chars and spaces are made in the arena (which the caller owns and
// frees after ipTLReadFree) and put in no list, the objects stay as drawn and nothing goes in
// the undo record; the chars give the text, codes and places the edited line would hold, with
// no box, spacing or scripts worked out. Null on failure.
tline* ipTLReadFromObjects(IPPage* page, IPVis** objects, int32_t n, KVOChain* arena);
// Ends a read line with a paragraph mark (in the arena) unless it ends with a break, as
// ipTLEndWithMarker ends an edited one. 0 or 4.
int ipTLReadEndPara(tline* line, KVOChain* arena);
// Frees a read line's char list (the chars and the record are the arena's). Null is ignored.
void ipTLReadFree(tline* line);
// Splits the text object into one char per glyph in its place in the display list, appends
// them to the line when given and copies the object's "SuperScript" onto each. The number of
// chars made, or -1.
int32_t ipTLExplodeInto(IPPage* page, IPVis* text, tline* line);
// A U+E001 space in the document's own Unicode font modelled on the char, running from the
// model's first-glyph end point to (x, y); not in any list. Null on failure.
IPVis* ipTLMakeSpaceChar(IPPage* page, const IPVis* model, float x, float y);
// Appends a char object: its `line` becomes this line and the line's box grows by the char's
// box. A char not yet in any list is put in the display list as the last child of the line's
// galley group. 0, or 4 (the line is unchanged).
int ipTLAppendChar(tline* line, IPVis* obj);
// Removes the entry at index (its char's `line` is cleared). 0, or 19 for a bad index.
int ipTLRemoveCharAt(tline* line, int32_t index);

// ---- access ----
// The char at i (an index past the end gives the last); null with 19 "ipTLGetChar" for an
// empty line.
IPVis* ipTLGetChar(const tline* line, int32_t i);
int32_t ipTLGetNumChars(const tline* line);
IPPage* ipTLGetPage(const tline* line);
IPDoc* ipTLGetDoc(const tline* line);
KVOQuad* ipTLGetQuad(tline* line);
KVORect* ipTLGetBox(tline* line);
// The galley's visual quad; null without a galley.
KVOQuad* ipTLGetGalleyQuad(const tline* line);
galley* ipTLGetGalley(const tline* line);
// The first line of the line's chain.
tline* ipTLGetFirst(const tline* line);
tline* ipTLGetNext(const tline* line);
// The end of the page's galley list.
galley* ipTLPageGetLastGalley(const IPPage* page);
// The Unicode value of the char's first code (U+E001 when the font gives 0); 0 out of range.
uint32_t ipTLGetUnicode(const tline* line, int32_t i);
// A new string of the char's text (its code itself for raw codes); null out of range.
istr ipTLGetUnicharStr(const tline* line, int32_t i);
// A char object set in the engine's own marker font (paragraph and attribute marks), and the
// stored code of a char's first glyph (-1 for none).
bool ipTLCharIsMarker(const IPVis* v);
// A char flagged as a generated list label (bullet or number).
bool ipTLCharIsListLabel(const IPVis* v);
int32_t ipTLCharCode(const IPVis* v);
// Marker tests at an index; the break tests clamp an index past the end to the last char.
bool ipTLIsMarkerAt(const tline* line, int32_t i);
bool ipTLIsBreakAt(const tline* line, int32_t i);       // marker 10 or 13
bool ipTLIsParaBreakAt(const tline* line, int32_t i);   // marker 10
bool ipTLIsSoftHyphenAt(const tline* line, int32_t i);  // "SoftHyphen"
// The largest size among visible non-space chars; a line without one takes the size of the
// nearest earlier line that has one, the chain's first line its first char's size; 0 empty.
float ipTLGetFontSize(const tline* line);
// New strings of the line's text (first n chars): a char of several units is written "<...>".
istr ipTLGetText(const tline* line);
istr ipTLGetStr(const tline* line, int32_t n);
int32_t ipTLCountGlyphs(const tline* line);
// A short printable form of the text for traces; "(NULL)" for null.
const char* ipTLDebugStr(const tline* line);
// Chars from this line to the end of its paragraph.
int32_t ipTLGetParaNumChars(const tline* line);
// Skipping trailing spaces, the last char is "-" or U+00AD (lines of 2 chars or more).
bool ipTLEndsWithHyphen(const tline* line);
// A soft hyphen, or a drawn '-' (U+00AD) ending the line before its trailing spaces between
// letters of one case, the next line of the paragraph going on with the word: it only breaks
// that word at this line end.
bool ipTLHyphenBreaksWord(const tline* line, const IPVis* ch);
bool ipTLIsAllHidden(const tline* line);
// The first char is still in the page's display list.
bool ipTLIsOnPage(const tline* line);
// Starts its chain with at most one char, the empty lines up to the next non-empty one all in
// its galley.
bool ipTLIsLoneFirstLine(const tline* line);
// The char whose look text typed at the position takes over; blank (may be null) receives a
// blank char met on the way back when nothing better is found.
IPVis* ipTLGetStyleChar(tline* line, int32_t i, IPVis** blank);
// The font typing at the position uses (size through size, may be null); selection (may be
// null) is a text selection whose end position replaces the position.
IPFont* ipTLGetFontAt(tline* line, int32_t i, struct IPTLSelection* selection, float* size);

// ---- word enumeration (word-count and spelling dialogs) ----
// The walk over the words between two positions; a range ending before its start on the same
// line wraps round the chain's end. Heap record, freed with free().
struct IPTLWordEnum {
  tline* line;       // current position (null: finished)
  int32_t index;
  tline* endLine;
  int32_t endIndex;
  int32_t wrapped;
  tline* wrapStart;  // the start line of a wrapping range while the walk has not left it
};
// A new enumeration from the start to the end position; null without memory.
IPTLWordEnum* ipTLEnumWords(tline* startLine, int32_t startIndex, tline* endLine, int32_t endIndex);
// The next word: word receives its text (a new string, caller frees) and selection its
// selection (caller frees), both null for an empty word; false when the walk is over.
bool ipTLEnumNextWord(IPTLWordEnum* e, istr* word, struct IPTLSelection** selection);
// Moves the walk to the position, then on to the next letter.
void ipTLSkipToWord(IPTLWordEnum* e, tline* line, int32_t i);

// ---- chain navigation ----
tline* ipTLGetNextNonEmpty(const tline* line);
tline* ipTLGetPrevNonEmpty(const tline* line);
// From the chain end, the last line with chars (the first line when all are empty).
tline* ipTLGetLast(const tline* line);
tline* ipTLGetParaStart(const tline* line);
// The line after the first line (from this one) ending with a paragraph break; null at the end.
tline* ipTLGetNextPara(const tline* line);
int32_t ipTLCountParaLines(const tline* line);
// Back while the previous line has chars and does not end with a break.
tline* ipTLGetBreakRunStart(const tline* line);
tline* ipTLGetNextGalleyLine(const tline* line);
// The n-th line (from 0) of the galley's run, -1 for its last; null out of range.
tline* ipTLGalleyGetLine(const galley* gal, int32_t n);
// a.next := b, b.prev := a (either may be null); nothing when a equals b.
void ipTLLink(tline* a, tline* b);
// Cuts the chain at both ends of the run of lines sharing the line's galley, so that the
// galley's lines form a chain of their own.
void ipTLDetachGalleyLines(tline* line);

// ---- positions (in/out line and index) ----
bool ipTLNextPos(tline** line, int32_t* i);
bool ipTLPrevPos(tline** line, int32_t* i);
bool ipTLNextCharPos(tline** line, int32_t* i);
bool ipTLPrevCharPos(tline** line, int32_t* i);
bool ipTLNextCaretPos(tline** line, int32_t* i, bool logical);
bool ipTLPrevCaretPos(tline** line, int32_t* i, bool logical);
// Display-order steps (bidirectional text on); false when off or the line is empty.
bool ipTLGotoAdjacentChar(tline** line, int32_t* i, int step);
bool ipTLGotoLeftChar(tline** line, int32_t* i);
bool ipTLGotoRightChar(tline** line, int32_t* i);
// Logical index of the visually first (first true) or last char; 0 with bidi off or empty.
int32_t ipTLGetEndMostChar(const tline* line, bool first);
int32_t ipTLGetLeftMostChar(const tline* line);
int32_t ipTLGetRightMostChar(const tline* line);
bool ipTLNextWordPos(tline** line, int32_t* i);
bool ipTLPrevWordPos(tline** line, int32_t* i);
// Makes a position usable for the caret; an empty chain gets a paragraph mark.
void ipTLValidatePos(tline** line, int32_t* i);
// The nearest char around the position that is neither a marker nor a list label.
tline* ipTLGetNearestRealChar(tline* line, int32_t* i);
// The line holding the char: along the chain, then every galley of the loaded pages.
tline* ipTLFindChar(tline* line, const IPVis* ch, int32_t* i);
// The line and index of a char within the galleys of the page (FindCharOnPage needs galleys).
tline* ipTLFindCharOnPage(IPPage* page, const IPVis* ch, int32_t* i);
tline* ipTLGalleyFindChar(IPPage* page, const IPVis* ch, int32_t* i);
void ipTLSetCaret(tline* line, int32_t i);
tline* ipTLGetCaret(tline* line, int32_t* i);

// ---- geometry ----
void ipTLComputeBox(tline* line);
// The char's box at i (i = count: a zero-width box at the end); null with 19 out of range.
KVORect* ipTLGetCharBBox(const tline* line, int32_t i, KVORect* rect);
// The caret quad at i; 0, 3 "Line is empty" or 19 "caret pos undefined".
int ipTLGetCaretQuad(const tline* line, int32_t i, KVOQuad* quad, bool* vertical, bool* rtl);
KVORect* ipTLGetLayoutRect(const tline* line, KVORect* rect);
void ipTLGetExtents(const tline* line, float* left, float* right);
void ipTLSetExtents(tline* line, float left, float right);
bool ipTLGetRedrawRect(tline* line, KVORect* rect);
tline* ipTLFindLineAtPoint(tline* line, const IPPage* page, const KVOPoint* point);
int32_t ipTLFindCharAtPoint(const tline* line, const KVOPoint* point);

// ---- state flags and chain upkeep ----
void ipTLSetChanged(tline* line);
void ipTLSetParaChanged(tline* line);
int ipTLTakeChanged(tline* line);
bool ipTLChainIsDirty(const tline* line);
void ipTLChainClearDirty(tline* line);
void ipTLSetHidden(tline* line, int hidden);
int32_t ipTLSetInvisiblesBit(tline* line, int bit);
// Records the change identifier of the line's char i (entry 0x8021) so that undo gives it
// back; nothing for a marker, nor for the char whose insert record is on top of the stack (the
// undo of that record takes the char out again, so a typed char costs one entry, not two).
void ipTLSaveCharUndo(tline* line, int32_t i);
int ipDocSetTLUndoOff(IPDoc* doc, int off);
bool ipDocTLUndoOn(const IPDoc* doc);
// Frees the char lists of every line of the chain; the chars stay in the display list.
void ipTLChainFreeChars(tline* line);
void ipTLChainAdoptChars(tline* line);
IPVis* ipTLAdoptChar(IPPage* page, IPVis* ch);
int ipTLChainCommit(tline* line);
void ipTLChainStripMarkers(tline* line);

// Tidy steps run over a chain after content changed hands: the tab step rebuilds leader
// objects from their paragraphs' stops, the list step rewrites labels of changed list
// paragraphs; the others have nothing to bring in line. Each returns 0.
int ipTLTidyBegin(tline* chain);
int ipTLTidyEnd(tline* chain);
int ipTLTidyPage(IPPage* page, tline* chain);
int ipTLTabsTidy(tline* chain);
int ipTLListsTidy(tline* chain);
int ipTLGalleyPageTidy(IPPage* page);
