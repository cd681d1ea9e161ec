// Page labels: the names a reader sees for pages (i, ii, 1, 2, A-1 ...), kept in the Catalog's
// PageLabels number tree as {S style, P prefix, St start} dictionaries keyed by the 0-based
// index of each range's first page. Reads the label of a page, formats label texts, and edits
// the ranges for the page-labels dialog (written as one root with a Nums array). A label text
// never exceeds IP_LABEL_MAX_UNITS units, whatever the number or prefix. Missing trees, entries
// or dictionaries give null or 0 without an error; only allocation and put failures of the
// editing calls return a code. One thread per document.
#pragma once
#include <cstdint>

struct IPDoc;
struct IPDict;
struct IPPage;

// Longest label text in 16-bit units (the dialogs and the page box hold this many).
constexpr int32_t IP_LABEL_MAX_UNITS = 99;

// The label dictionary whose range covers page index of the document (the entry with the
// greatest key at or below the index, over every leaf of the tree), its first page in *first;
// null when there is none or the entry is not a dictionary. The thread's error is left clear.
IPDict* ipDocGetPageLabelDict(IPDoc* doc, int32_t index, int32_t* first);
// The same for a page record.
IPDict* ipPageGetLabelDict(IPPage* page, int32_t* first);
// New label text (caller frees) of page index in the range of the dictionary starting at
// first: prefix, then the number St + (index - first) in the style S (none without S). At most
// IP_LABEL_MAX_UNITS units. Null only when memory runs out (error 4).
char16_t* ipPageLabelGetStr(IPDict* label, int32_t first, int32_t index);
// New text: the label followed by " (n)", or a copy of the label when it is the decimal number
// n itself. Null only when memory runs out.
char16_t* ipPageLabelAddPageNumber(const char16_t* label, int32_t n);
// New C text (tag "alphaIndexStr") of letters for n: 'A' + (n - 1) mod 26 repeated
// (n - 1) / 26 + 1 times, at most IP_LABEL_MAX_UNITS letters; "" for n below 1.
char* alphaIndexStr(int32_t n);

// The numeral maker of the roman label styles: a lower-case numeral (capitals may stand for
// thousands) or decimal digits for a number it cannot write. The document engine installs its
// own at set-up; null restores the built-in one (1 to 3999, decimal beyond).
typedef const char* (*IPRomanNumeralFn)(int32_t n);
void ipPageLabelSetRomanFn(IPRomanNumeralFn fn);

// Pair i of the root's Nums array: 1 with the start page, St (1 when absent), the prefix (new
// 16-bit text or null, caller frees) and the style name (or null); 0 when pair i does not exist
// or its key is not an integer or its value not a dictionary.
int ipDocGetPageLabelEntry(IPDoc* doc, int32_t i, int32_t* start, int32_t* st, char16_t** prefix, const char** style);
// Sets the range starting at page start: style name (null: no number), St (1 when 0 or less),
// prefix (null: none). Makes PageLabels with Nums [0 <<>>] when missing. 0 or the error.
int ipDocSetPageLabel(IPDoc* doc, int32_t start, int32_t st, const char16_t* prefix, const char* style);
// Removes the first pair of the root's Nums whose key is start; nothing without PageLabels.
void ipDocRemovePageLabel(IPDoc* doc, int32_t start);
