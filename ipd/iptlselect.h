// Text selections: a run of chars in a chain of text lines, held as its first and last char
// objects (both included) rather than as indexes, which change with every edit. Positions
// (line, index) are looked up again from the char objects on every use; the line field only
// says where a search starts. The length counts the selected chars plus one for every line end
// passed that is not a soft hyphen. Records are owned by the caller and freed with free().
// Out-of-range indexes are normalised, not reported; chars that cannot be found give null
// without an error. Editing thread only.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct tline;
struct galley;
struct IPObj;
struct IPVis;
struct IPDict;
struct KVOFind;

struct IPTLSelection {
  struct tline* tline;  // the line that held the first char when the selection was made
  IPVis* first;         // first selected char (included)
  IPVis* last;          // last selected char (included)
  int32_t count;        // selection length; recovers the end when `last` has gone
};

// ---- making selections (a new record, or null) ----
// The chars in chain order; error 19 "Cannot reach start/end of selection" when both are found
// but neither line lies in this chain. A soft hyphen at either end is passed over.
IPTLSelection* ipTLCreateSelection(tline* line, IPVis* charA, IPVis* charB);
// From a start position to an end position, both included; indexes out of range are normalised
// to neighbouring positions, and an end before the chain's start reverses the range.
IPTLSelection* ipTLSelectRange(tline* endLine, int32_t endIndex, tline* startLine, int32_t startIndex);
// Between two caret positions: the earlier is the start, the end the char before the later;
// null when both are the same position.
IPTLSelection* ipTLSelectBetween(tline* lineA, int32_t indexA, tline* lineB, int32_t indexB);
// The word around the char (letters, digits, apostrophes, soft hyphens; a word split by a
// hyphen at a line end continues on the next line); at a space, the word before it.
IPTLSelection* ipTLSelectWord(tline* line, int32_t index);
// The word around the char nearest the page point (the line's page); null without one.
IPTLSelection* ipTLSelectWordAtPoint(tline* line, float x, float y);
// Trims a word selection in place to its letters and digits; the index in the end line of the
// next letter or digit after the word (the line's count when none), or -1 when nothing is left.
int32_t ipTLSelectTrimWord(IPTLSelection* selection);
// The line widened to whole words.
IPTLSelection* ipTLSelectLineWords(tline* line);
// The paragraph holding the line.
IPTLSelection* ipTLSelectPara(tline* line);
// From the start of the paragraph holding the selection's line to the end of the paragraph
// holding its last char.
IPTLSelection* ipTLSelectWholeParas(const IPTLSelection* selection);
// All text of a galley / of the galley owning the line / of the whole chain.
IPTLSelection* ipTLGalleySelectAll(galley* gal);
IPTLSelection* ipTLSelectGalley(tline* line);
IPTLSelection* ipTLSelectAll(tline* line);
// The text field around the char: its neighbours (across lines) with an equal "FID"; null
// outside the line or for a char without one.
IPTLSelection* ipTLSelectField(tline* line, int32_t index);
// Fills the record from a position and a signed count (see the implementation); an empty line
// leaves it untouched.
void ipTLSelectSetFromCount(IPTLSelection* selection, tline* line, int32_t index, int32_t count);
IPTLSelection* ipTLSelectDup(const IPTLSelection* selection);

// ---- reading ----
// The position of the first char; nothing written when it cannot be found.
void ipTLSelectGetStart(const IPTLSelection* selection, tline** line, int32_t* index);
// The position after the last char (the last char itself at the chain's end). A last char that
// has gone is found again from the first char and the length, and stored. Null line and 0
// when neither can be found.
void ipTLSelectGetEnd(IPTLSelection* selection, tline** line, int32_t* index);
// The selection length; 0 when an end cannot be found.
int32_t ipTLSelectGetNumChars(IPTLSelection* selection);
bool ipTLSelectIsValid(const IPTLSelection* selection);
// Same record, or the same line, first and last (the length is not compared).
bool ipTLSelectEqual(const IPTLSelection* a, const IPTLSelection* b);
bool ipTLSelectHasChar(IPTLSelection* selection, const IPVis* ch);
// Start and end position (as ipTLSelectGetEnd gives it) lie in the same line.
bool ipTLSelectIsSingleLine(IPTLSelection* selection);
// A caret on a marker: one char of the own Unicode font that is not the private space.
bool ipTLSelectIsMarker(const IPTLSelection* selection);
// Some line of the selection has chars and all of them are hidden.
bool ipTLSelectHasHiddenLine(IPTLSelection* selection);

// ---- enumerations: a non-zero callback result stops the walk with the current error code ----
typedef int (*IPTLSelCharFn)(IPVis* ch, tline* line, int32_t index, void* user);
typedef int (*IPTLSelLineFn)(tline* line, void* user);
typedef int (*IPTLSelStyleFn)(tline* line, IPDict* paraStyle, void* user);
int ipTLSelectEnumChars(IPTLSelection* selection, IPTLSelCharFn fn, void* user);
// Every line from the selection's line to the line holding the last char.
int ipTLSelectEnumLines(IPTLSelection* selection, IPTLSelLineFn fn, void* user);
// Per paragraph, its selected chars (soft hyphens left out) go to the search's paragraph matcher.
int ipTLSelectEnumPara(IPTLSelection* selection, KVOFind* find);
// Over the selection widened to whole paragraphs: every line ending with a paragraph or line
// break that has a paragraph style.
int ipTLSelectEnumParaStyles(IPTLSelection* selection, IPTLSelStyleFn fn, void* user);
// ipTLSelectEnumChars with a callable fn(ch, line, index) returning int: a non-zero result
// stops the walk and is returned (0 when the walk ran through).
template <typename Fn>
int ipTLSelectEach(IPTLSelection* selection, Fn fn) {
  struct Ctx {
    Fn* fn;
    int rc;
  } ctx{&fn, 0};
  ipTLSelectEnumChars(
      selection,
      [](IPVis* c, tline* l, int32_t i, void* u) {
        auto* x = static_cast<Ctx*>(u);
        x->rc = (*x->fn)(c, l, i);
        return x->rc ? 1 : 0;
      },
      &ctx);
  return ctx.rc;
}

// The document search's paragraph matcher (the Runway engine's search builds its matching on
// it): the chars of one paragraph, the index of the last and the search; 0 goes on. No pattern
// is matched here yet: 0.
int kvoFindMatchPara(IPVis** chars, int32_t last, KVOFind* find);

// ---- character properties and line boxes
// The value of the key in the first char's property dictionary when every selected char but
// paragraph marks has an equal value there; else null.
IPObj* ipTLSelectGetProp(const IPTLSelection* sel, const char* key);
// Puts the value under the key in every selected char's property dictionary (one is made for
// a char without); an empty value (null, empty name or string, false, 0) removes the key. A
// char whose dictionary holds another "FID" gets a copy first so that the rest of its old
// field keep theirs. Each char's old dictionary is kept for undo. Marks the page modified
// and each line changed. 0 or the error code.
int ipTLSelectSetProp(const IPTLSelection* sel, const char* key, const IPObj* value);
// One page-space box per line of the selection on the page (0-based number): the union of its
// selected chars' boxes, the top lowered to the previous box's bottom where a line of the same
// galley overlaps it; wholly hidden lines add none. A new array (tag "ipTLSelectionGetBBoxes",
// caller frees) and its count, or null and 0.
KVORect* ipTLSelectionGetBBoxes(const IPTLSelection* sel, int32_t pageNumber, int32_t* count);
