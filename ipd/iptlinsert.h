// Character insertion into text lines: every char that enters a text box (typed, inserted by
// other engine parts, a hyphen added by justification, the markers layout adds) is made as a
// copy of a nearby style char with the font, code, size and colours asked for, stored at an
// index of the line, placed after its predecessor and linked into the display list. The line
// is only marked changed; the caller reflows. One thread per page.
#pragma once
#include <cstdint>

#include "ipd/ipcolor.h"

struct IPDict;
struct IPFont;
struct IPPage;
struct IPVis;
struct tline;

// One keystroke of the text editor; an array ends with a record of code 0. The stroke counts
// only with a non-zero kind.
struct IPInsertCharInfo {
  uint16_t code;
  uint16_t style;
  IPFont* font;
  float size;
  float shift;
  IPColour fill;
  IPColour stroke;
};

// Copied text: the char objects in order with a null entry at each line end; duplicate 0
// makes insertion reuse the objects of this page (a move) instead of copying them.
struct IPTLClip {
  IPVis** chars;
  int32_t count;
  int32_t duplicate;
};

// ---- insertion ----
// The editor's entry: the chars inserted (the count so far when one fails); -1 for a null
// line or page.
int32_t ipTLInsertChars(tline* line, int32_t index, const IPInsertCharInfo* infos);
// A string in one font (null: the position's), size (0: keep) and colours (may be null); the
// chars inserted, -1 on a null line or a failed insertion.
int32_t ipTLInsertStr(tline* line, int32_t index, const char16_t* text, IPFont* font, float size,
                      const IPColour* fill, const IPColour* stroke);
// Inserts copied text at the index (>= 0): a null entry becomes a space unless it follows a
// paragraph mark or line break. 0 or the error (the chars inserted so far stay).
int ipTLInsertClip(tline* line, int32_t index, const IPTLClip* clip);
// One character at the index (past the end: the end); 0 or the error; a negative index does
// nothing.
int ipTLInsertChar(tline* line, int32_t index, uint32_t code, IPFont* font, float size, const IPColour* fill,
                   const IPColour* stroke);
// The code stored unchanged in the font (codes below 32, 0xE001 and 0x200E become markers;
// with fontCode a code below 32 is the font's own glyph code, as subset fonts number them).
int ipTLInsertCharInFont(tline* line, int32_t index, uint32_t code, IPFont* font, float size, bool fontCode = false);
// Ends the line with a marker of the code: a trailing 10, 13 or 1 is changed in place for 10
// and 1, any other code goes before it; else the marker is appended. 0 or the error.
int ipTLEndWithMarker(tline* line, int32_t code);
// Ends the line with a U+E001 space (nothing for vertical text); other (may be null) keeps
// the properties when they equal the style char's.
int ipTLEndWithSpace(tline* line, IPVis* other);
// Ends the line with a hyphen ('-' or U+00AD) in a font that shows one; the retry callback
// (font, 0, user) may ask for another try. 15 "No Hyphen character in font" when none does.
int ipTLAddHyphen(tline* line, int (*retry)(IPFont* font, int flag, void* user), void* user);
// A new line after this one on its page and galley, at its origin and extents.
int ipTLAppendLine(tline* line);
int ipTLInsertLineAfter(tline* line);
// A new free paragraph mark (code 10) of the page at (x, y) of the size in the own Unicode
// font, invisible, with a private copy of the style (may be null). Null on failure.
IPVis* ipTLCreateParaMark(IPPage* page, IPDict* style, float size, float x, float y);
// Whether the font (null: the position's) shows every character of the text; failed (may be
// null) receives the first that it cannot show.
int ipTLCanShowStr(tline* line, int32_t index, const char16_t* text, IPFont* font, uint32_t* failed);
// The font's code for the Unicode value; 0xE001 for a space the font lacks; -1 with 26.
int32_t ipFontCodeForUnicode(IPFont* font, uint32_t unicode);

// ---- sizes ----
// Rescales the char to the size (a superscript stores 0.625 of it) with its spacing.
void ipTextSetSize(IPVis* ch, float size);
// The same for sizes above 0, recording the size as the base size.
void ipTextSetSizeAndOrig(IPVis* ch, float size);
// The size before a superscript reduction.
float ipTextGetNominalSize(const IPVis* ch);
float ipTextNominalSizeOf(const IPVis* ch, float size);

// ---- line ends ----
// The last char is a marker of code 10 or 13; 13; 10; 10 or 1.
bool ipTLEndsWithBreak(const tline* line);
bool ipTLEndsWithLineBreak(const tline* line);
bool ipTLEndsWithParaMark(const tline* line);
bool ipTLEndsWithStyleMarker(const tline* line);

// ---- steps shared with layout ----
// A new char for the Unicode value U (-1: an exact copy of the style char) modelled on the
// style char; null on failure.
IPVis* ipTLMakeChar(tline* line, IPVis* styleChar, int32_t unicode, IPFont* font, const IPColour* fill,
                    const IPColour* stroke);
IPVis* ipTLCloneChar(tline* line, IPVis* styleChar, int32_t unicode, IPFont* font, const IPColour* fill,
                     const IPColour* stroke, int32_t stored, int raw);
// Stores the char at the index, pens it after its predecessor and links it into the display
// list. 0 or the error (the line unchanged).
int ipTLPlaceChar(tline* line, int32_t index, IPVis* ch);
void ipTLRepositionChars(tline* line, int32_t from);
// A run of insertions on this thread: while one is open, the box of a line that gets chars is
// computed once, when the outermost run closes, instead of after every char. Runs nest.
class IPTLInsertRun {
 public:
  IPTLInsertRun();
  ~IPTLInsertRun();
  IPTLInsertRun(const IPTLInsertRun&) = delete;
  IPTLInsertRun& operator=(const IPTLInsertRun&) = delete;
};
// Computes the boxes a run has put off, and while it lives lets every insertion compute its
// line's box at once: for work inside a run that reads the box of the line being built.
class IPTLInsertRunPause {
 public:
  IPTLInsertRunPause();
  ~IPTLInsertRunPause();
  IPTLInsertRunPause(const IPTLInsertRunPause&) = delete;
  IPTLInsertRunPause& operator=(const IPTLInsertRunPause&) = delete;

 private:
  int depth_;
};
void ipTLRepositionRange(tline* line, int32_t from, int32_t to);
void ipTLRepositionLine(tline* line);
// The last non-marker char of the lines before this one, else this line's first char.
IPVis* ipTLFindStyleChar(tline* line);
// A U+E001 space marker of the chain, or null.
IPVis* ipTLFindSpaceMarkChar(tline* line);
// Another font of the chain's text that shows the character under the font's display name.
IPFont* ipTLFindAlternateFont(tline* line, IPFont* font, uint32_t unicode);
IPFont* ipTLFindFontUse(tline* line, IPFont* font, uint32_t unicode);
