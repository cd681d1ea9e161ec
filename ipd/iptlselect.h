// Text selections: a run of chars of a chain of text lines, held as its first and last char
// objects (positions are looked up again on every use, since indexes change with each edit)
// and its length. Positions step with ipTLNextPos/ipTLPrevPos; chars are found with
// ipTLFindChar. A selection is a plain record (tag "ipTLCreateSelection") freed with free().
#pragma once
#include <cstdint>

struct IPObj;
struct KVORect;
struct IPVis;
struct tline;

struct IPTLSelection {
  struct tline* tline;  // a line of the chain, the one holding the first char when made
  IPVis* first;    // first selected char (inclusive)
  IPVis* last;     // last selected char (inclusive)
  int32_t count;   // selection length: chars, plus one per line end that is no soft hyphen
};

// The selection from charA to charB (ordered by their place in the chain). A soft hyphen at
// either end moves one position outward. Null for a null char or chars that cannot be found
// (no error); 19 "Cannot reach start/end of selection" when they lie outside the chain.
IPTLSelection* ipTLCreateSelection(tline* line, IPVis* charA, IPVis* charB);
// The position of `first`; nothing written without a line or first char.
void ipTLSelectGetStart(const IPTLSelection* sel, tline** line, int32_t* index);
// The position after `last` (on `last` at the chain's end); a null line when it cannot be found.
void ipTLSelectGetEnd(const IPTLSelection* sel, tline** line, int32_t* index);
// The selection length; 0 when either end cannot be found.
int32_t ipTLSelectGetNumChars(const IPTLSelection* sel);

// callback(char, line, index, user) for every selected char in order (empty lines skipped); a
// non-zero result stops the walk, which then returns the current error code. Else 0.
typedef int (*IPTLSelectCharFn)(IPVis* ch, tline* line, int32_t index, void* user);
int ipTLSelectEnumChars(const IPTLSelection* sel, IPTLSelectCharFn callback, void* user);

// The text field around the char at the index: the run of neighbouring chars (across lines)
// whose "FID" equals this char's. Null outside the line or without a "FID".
IPTLSelection* ipTLSelectField(tline* line, int32_t index);

// The value of the key in the first char's property dictionary when every selected char but
// paragraph marks has an equal value there; else null.
IPObj* ipTLSelectGetProp(const IPTLSelection* sel, const char* key);
// Puts the value under the key in every selected char's property dictionary (one is made for
// a char without); an empty value (null, empty name or string, false, 0) removes the key. A
// char whose dictionary holds another "FID" gets a copy first so that the rest of its old
// field keep theirs. Marks the page modified and each line changed. 0 or the error code.
int ipTLSelectSetProp(const IPTLSelection* sel, const char* key, const IPObj* value);
// One page-space box per line of the selection on the page (0-based number): the union of its
// selected chars' boxes, the top lowered to the previous box's bottom where a line of the same
// galley overlaps it; wholly hidden lines add none. A new array (tag "ipTLSelectionGetBBoxes",
// caller frees) and its count, or null and 0.
KVORect* ipTLSelectionGetBBoxes(const IPTLSelection* sel, int32_t pageNumber, int32_t* count);
