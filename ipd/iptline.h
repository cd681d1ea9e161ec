// Text lines: a `tline` is an ordered array of char objects (single-glyph text objects of the
// page's display list) with the line's geometry, doubly linked into a chain through which text
// flows from text box to text box (`galley`, ipd/iptlgalley.h). Lines live in the page's text
// arena and die when it is reset; each line's char array is a KVOBuffer of object pointers that
// ipTLLinesClear frees, so every line must be cleared before the arena goes. Invariants: chars
// equals the buffer's data and holds count entries; each char's `line` names the line holding
// it; the prev/next links are symmetric; the lines of a galley lie on the galley's page.
// Paragraph breaks are marker chars (own-font chars whose glyph code is 10). Functions accept
// null lines and then do nothing or answer 0/null; allocation failures record error 4.
// One thread per page.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"

struct IPDoc;
struct IPPage;
struct IPVis;
struct IPDict;
struct KVOBuffer;
struct galley;

// Marker codes of own-font chars.
constexpr int32_t IP_TL_MARK_PARA = 10;
constexpr int32_t IP_TL_MARK_LINE = 13;
constexpr int32_t IP_TL_MARK_STYLE = 1;
constexpr int32_t IP_TL_MARK_TAB = 9;

struct tline {
  IPPage* page;          // the page whose display list holds the chars
  void* owner;           // whoever built the line; not read here
  KVOBuffer* charsBuffer;
  IPVis** chars;         // the buffer's data
  int32_t count;
  KVOQuad quad;          // outline of the line in page space
  KVORect box;           // union of the char boxes
  uint8_t dirty;         // changed since the page content was last written
  uint8_t changed;       // must be laid out again
  IPDict* paraStyle;     // paragraph style of the paragraph the line belongs to, or null
  galley* gal;           // owning text box, or null
  tline* prev;
  tline* next;
};

// A new empty line of the page (text arena) with an empty char buffer; null on failure.
tline* ipTLCreate(IPPage* page);
// One line built from a run of text objects and word-gap entries (null): every text object is
// split into one char per glyph, the chars taking its place in the display list, and appended;
// a null entry between two words leaves the gap the page drew between them (no space char is
// made yet). Entries that are not text objects are skipped. The line's owner is set. Null on
// failure (chars already moved into the display list stay there).
tline* ipTLCreateFromObjects(IPPage* page, IPVis** objects, int32_t n, void* owner);
// Appends a char object: its `line` becomes this line and the line's box grows by the char's
// box. A char not yet in any list is put in the display list as the last child of the line's
// galley group. 0, or 4 (the line is unchanged).
int ipTLAppendChar(tline* line, IPVis* obj);
// Removes the entry at index (its char's `line` is cleared). 0, or 19 for a bad index.
int ipTLRemoveCharAt(tline* line, int32_t index);
// The char at i (an index past the end gives the last); null with 19 "ipTLGetChar" for an
// empty line.
IPVis* ipTLGetChar(const tline* line, int32_t i);
int32_t ipTLGetNumChars(const tline* line);
galley* ipTLGetGalley(const tline* line);
// The first line of the line's chain.
tline* ipTLGetFirst(const tline* line);
tline* ipTLGetNext(const tline* line);
// a.next := b, b.prev := a (either may be null); nothing when a equals b.
void ipTLLink(tline* a, tline* b);
// Cuts the chain at both ends of the run of lines sharing the line's galley, so that the
// galley's lines form a chain of their own (before the galley goes).
void ipTLGalleyDetach(tline* line);
// Frees and empties the char lists of the line and of every line after it (next links).
void ipTLLinesClear(tline* line);
// The line's last char is a paragraph-break marker (the marker carries its paragraph's style).
int ipTLEndsWithParaBreak(const tline* line);
// The line holding a char object and its index there (out may be null); null when no line of
// the page's galleys holds it.
tline* ipTLFindGlyphEntry(IPPage* page, const IPVis* glyph, int32_t* index);

// The line size: the largest size among chars that are neither markers nor blanks (U+0020,
// U+E001); 0 leads to the previous lines in turn; at the chain start the first char's size; 0
// for an empty line.
float ipTLGetFontSize(const tline* line);
// The char whose look text typed at the position takes: backward from the position the nearest
// char that is no marker (a blank one only when nothing else is found, also given in *blank),
// else forward; null when none.
IPVis* ipTLGetStyleChar(const tline* line, int32_t index, IPVis** blank);
// Whether the document records text-layout undo.
int ipDocTLUndoOn(IPDoc* doc);
// Leading of a line pair from their baseline pitch: "Auto" (a multiple of 1.2) when the pitch is
// 1, 1.5 or 2 times b's size x 1.2, else "Exactly" and the pitch in points; *mode receives the name.
float ipTLLineLeading(const tline* a, const tline* b, const char** mode);
// The extra space between a and the following line b: a's baseline - b's baseline - b's
// effective leading (plus a's space after when a ends a paragraph); *leading (may be null)
// receives that leading. 0 when either line starts with a break marker after more chars.
float ipTLGetLineGap(const tline* a, const tline* b, float* leading);
// Appends a marker char of the code (the last char's size, else 12) at the line's end.
// 0 or the error.
int ipTLEndWithMarker(tline* line, int32_t code);

// Tidy steps run over a chain after content changed hands. The tab-stop and list layouts are
// not kept by these records yet, so each step has nothing to bring in line and returns 0.
int ipTLTidyBegin(tline* chain);
int ipTLTidyEnd(tline* chain);
int ipTLTidyPage(IPPage* page, tline* chain);
int ipTLTabsTidy(tline* chain);
int ipTLListsTidy(tline* chain);
int ipTLGalleyPageTidy(IPPage* page);
