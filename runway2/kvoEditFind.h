// Text search over a Runway document. A KVOFind looks for a pattern (match case, whole words,
// wildcards ? * +) and optional format criteria (font name, family, style, size, fill and
// stroke colours) in the analysed galleys of the document's pages and gives each match as a
// KVOFindMatch: the page, the galley, the matched units of the galley's text, their text and
// the rectangle they cover. A galley's text is its paragraphs' lines in order, the words of a
// line parted by a space and lines by a space (with the document's "De-hyphenation" feature, a
// line ending in a letter and a hyphen runs on without the hyphen into a next line that begins
// with a lower-case letter); a character whose unit the search's OutputMap replaces (Latin
// ligatures) contributes the replacement, and so does a character of the pattern. Searches run over a page range
// (mode 1), the whole document from a page with wrap-around (mode 2) or inside a match
// (mode 3). The search holds one page (one use) at a time. With kvoFindSetEditText a page
// loop begins an edit session on each page it searches and matches the text lines of the
// page's text galleys instead (chain by chain, from the oldest galley of the page's list):
// such a match also carries a text selection over the matched chars, which the replace module
// (runway2/kvoReplace.h) changes in place. Failures: null results; 4 "Could not allocate
// memory for Find".
#pragma once
#include <cstdint>

#include "global/ichar.h"
#include "global/kvoGeom.h"
#include "ipd/ipheaderfooter.h"

struct DItemGalley;
struct IPDict;
struct IPTLSelection;
struct galley;
struct IPVis;
struct KVODoc;
struct KVOPage;
struct OutputMap;
struct PageWord;

// Modes of a search.
constexpr int32_t KVO_FIND_RANGE = 1;
constexpr int32_t KVO_FIND_DOCUMENT = 2;
constexpr int32_t KVO_FIND_SELECTION = 3;
// Longest font-name and family patterns kept.
constexpr int32_t KVO_FIND_NAME_MAX = 128;
// Colour channels within this distance match.
constexpr int32_t KVO_FIND_COLOUR_TOLERANCE = 12;
// Progress reports are at most this far apart (milliseconds of process clock).
constexpr int32_t KVO_FIND_PROGRESS_MS = 333;

// Format criteria every matched character must meet.
struct KVOFindCriteria {
  char fontName[KVO_FIND_NAME_MAX];  // pattern over the font's name; "" for any
  char family[KVO_FIND_NAME_MAX];    // pattern over the family name; "" for any
  int32_t style;                     // -1 for any
  float size;                        // 0 for any; otherwise within 0.1
  int32_t hasFill;
  uint8_t fill[3];                   // red, green, blue 0-255
  int32_t hasStroke;
  uint8_t stroke[3];
  int32_t noStroke;                  // with a stroke colour: stroked characters fail
  int32_t noFill;                    // with a fill colour: filled characters fail
};

// The text of one galley as the search sees it: units, and for each unit the word it comes
// from (null for a space between words or lines) and its index in the word's text; in edited
// text the char object of each unit instead (null for a space standing for a line end).
struct KVOFindText {
  ichar* units;
  PageWord** words;
  int32_t* chars;
  IPVis** objects;
  int32_t length;
};

// A match (also the range of a selection search): units first..last - 1 of the galley's text.
struct KVOFindMatch {
  int32_t page;            // 0-based
  DItemGalley* galley;
  int32_t first;
  int32_t last;
  istr text;               // owned
  KVORect rect;            // page space, engine order
  // Edited text: the text galley that holds the first matched char and the selection of the
  // matched chars (owned by the search, valid until the next call); null otherwise.
  struct galley* box;
  IPTLSelection* sel;
};

// Progress callback: text, 1-based page number, user data; non-zero cancels.
typedef int (*KVOFindProgressFn)(const char* text, int32_t page, void* userData);

struct KVOFind {
  istr pattern;            // owned; null for a format-only search
  int32_t patternPos;
  int32_t skipCount;
  int32_t keepCount;
  KVOFindCriteria criteria;
  int32_t hasCriteria;
  int32_t matchCase;
  int32_t wholeWord;
  int32_t wildcards;
  int32_t ignoreSpaces;
  int32_t callouts;
  char* calloutName;       // owned
  int32_t startPage;       // -1 when the search began at the document's start
  int32_t firstPage;
  int32_t lastPage;
  IPVis* startText;        // start position of kvoFindRestart and kvoFindSetFromText
  int32_t startIndex;
  int32_t mode;
  KVODoc* doc;
  KVOPage* page;           // held page (one use)
  KVOPage* startHold;      // the start page of a document search, held until it wraps
  void* user;
  int32_t currentPage;
  int32_t evenOnly;
  int32_t oddOnly;
  KVOFindMatch selection;  // range of a selection search
  KVOFindMatch match;      // the last match (owned)
  KVOFindProgressFn progress;
  void* progressData;
  int64_t lastReport;      // milliseconds of process clock
  int32_t spinner;
  int32_t cancelled;
  int32_t done;
  int32_t matchCount;
  int32_t galleyIndex;     // next galley of the held page, counting down; -1 before the page
  DItemGalley* lastGalley;
  OutputMap* map;
  uint16_t firstUnit;
  uint16_t lastUnit;
  KVOFindText text;        // text of the galley being searched
  int32_t textPos;         // where its search goes on
  // Edited text (kvoFindSetEditText): the text galley whose chain is being searched, the next
  // galley of the page to take (walking to newer ones) and, after a replacement, the char the
  // search goes on at (null: after the chain's end) once the chain's text is read again.
  int32_t editText;
  struct galley* chainGalley;
  struct galley* nextGalley;
  int32_t galleysStarted;
  IPVis* resumeAt;
  int32_t resumePending;
  int32_t linkIndex;       // next link source of the current page (link search)
  // Edited text from a char (kvoFindRestart): the chain that holds it is searched first, from
  // there; after the wrap its text up to stopUnits (its units before that char) is searched
  // last while stopPending. chainEnd: where the current chain's search ends (-1: its end).
  struct galley* stopChain;
  int32_t stopUnits;
  int32_t stopPending;
  int32_t chainEnd;
};

// New search of the whole document from page 0 (pattern copied, through the plus expansion
// when wildcards are set later). Null with 4 "Could not allocate memory for Find".
KVOFind* kvoFindCreate(KVODoc* doc, const ichar* pattern, int32_t matchCase, int32_t wholeWord);
void kvoFindFree(KVOFind* find);
// Starts over on another document from page 0.
void kvoFindSetDoc(KVOFind* find, KVODoc* doc);
KVODoc* kvoFindGetDoc(const KVOFind* find);
// Page-range search over first..last (0-based).
void kvoFindSetStart(KVOFind* find, int32_t first, int32_t last);
// Document search from the page to the last page, then from page 0 back to where it began;
// with a text object the search begins in its galley at the index. Over edited text
// (kvoFindSetEditText) the object is a char of a text line on that page: the search begins at
// the char (index 0) or just after it (index 1) and ends there after the wrap.
void kvoFindRestart(KVOFind* find, int32_t page, IPVis* text, int32_t index);
// The same start at a char of the page's edited text, searching only that page from there to
// its end (no wrap, the text before the char not searched): what lies at or after the caret.
void kvoFindRestartOnPage(KVOFind* find, int32_t page, IPVis* text, int32_t index);
// Search inside a copy of a match's range.
void kvoFindSetSelection(KVOFind* find, const KVOFindMatch* selection);
// Search inside the galley of the text object (on the held or a loaded page) from the index;
// kvoFindSetFromText also remembers the start.
void kvoFindSetTextRange(KVOFind* find, IPVis* text, int32_t index);
void kvoFindSetFromText(KVOFind* find, IPVis* text, int32_t index);
void kvoFindEvenPages(KVOFind* find);
void kvoFindOddPages(KVOFind* find);
void kvoFindSetWildcards(KVOFind* find, int32_t on);
void kvoFindSetIgnoreSpaces(KVOFind* find);
void kvoFindSetCallouts(KVOFind* find, int32_t on);
// Searches the edited text lines (an edit session on each page searched) instead of the
// analysed text; page loops only.
void kvoFindSetEditText(KVOFind* find, int32_t on);
// After the text of the last match was replaced by the selection's chars: the chain's text
// is read again before the next match and the search goes on after the new text.
void kvoFindResumeAfter(KVOFind* find, IPTLSelection* replaced);
void kvoFindSetUser(KVOFind* find, void* user);
void* kvoFindGetUser(const KVOFind* find);
void kvoFindSetProgress(KVOFind* find, KVOFindProgressFn fn, void* userData);
KVOFindCriteria* kvoFindGetCriteria(KVOFind* find);
// Fills criteria: font name (subset prefix dropped; may be null), fill and stroke colours as
// 0xRRGGBB (negative for none) with their must-not flags, and the size (0 any). The page is
// accepted for the engine's display-name rule and may be null.
void kvoFindSetCriteria(KVOPage* page, KVOFindCriteria* criteria, const char* fontName, int32_t fill, int32_t noFill,
                        int32_t stroke, int32_t noStroke, float size);
// The next match (owned by the search, valid until the next call), or null when there is none,
// the search was cancelled or it is complete.
const KVOFindMatch* kvoFindNext(KVOFind* find);
// The next text field not yet visited, as a new selection (the caller frees it): first on the
// page (made editable by an edit session unless the text object already lies on it), then on
// each following page with fields (wrap passed to that step; each made editable in turn). The
// field found is marked visited, and its page keeps one use (kvoPageFree drops it once the
// selection is done with). Null when none is left.
IPTLSelection* kvoFindNextField(KVODoc* doc, int32_t pageIndex, IPVis* text, int32_t wrap);
// Recalculates the fields whose text the document computes (page numbers, Bates numbers and
// dates: kvoFieldMacrosUpdate) on every page that holds fields; only on page (0-based) when it
// is not -1, and only on the page holding field when a field is given. Each such page is made
// editable first (an edit session), so that its fields lie in text boxes. progress is asked
// with the 1-based page number before each page (non-zero cancels). 0, 31 when cancelled, or
// the error code.
int kvoDocUpdateFields(KVODoc* doc, IPDict* field, KVOFieldMacroProgressFn progress, int32_t page,
                       void* user = nullptr);
