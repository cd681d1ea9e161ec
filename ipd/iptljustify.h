// Paragraph justification: a paragraph's chars are taken out of their text lines into a flat
// array of entries (Unicode value, advance, char), read word by word through ICU's line-break
// iterator, broken into lines that fit the paragraph's text boxes (greedily, or for justified
// alignments by a branch-and-bound search over break, squeeze and hyphenation choices with a
// score per line), and written back into the lines with their positions and spacing. The
// state, its lines and word pieces live for one call; between emptying and refilling the
// lines nothing else may touch them. Widths and positions run along the line from the text
// box's left edge; text boxes are laid out upright (unrotated). Errors: 19 "Nothing to
// justify" / "Cannot justify text" (the chars go back into their lines), 24 for an ICU
// failure, 4 for memory. One thread per page; the search is bounded by a fixed step budget.
#pragma once
#include <cstdint>

struct IPFont;
struct IPDict;
struct IPVis;
struct tline;
struct galley;
struct UBreakIterator;

// One char of a paragraph (an array ends with unicode 0 and a null char).
struct IPTLJEntry {
  uint16_t unicode;  // 0xE001 for a char whose font gives 0
  float advance;     // along the line, page units, set spacing included
  IPVis* ch;
};

// The measure of a run of entries.
struct IPTLJMeasure {
  float letterWidth;
  float spaceWidth;  // the spaces after the last letter
  int32_t letters;
  int32_t spaces;
  float height;
};

struct IPTLJState;
struct IPTLJLine;

// Hyphen approval callback: (font, 1, user) non-zero when a hyphen may be shown.
typedef int (*IPTLHyphenApprove)(IPFont* font, int flag, void* user);

// ---- entries and words ----
// The entries of the paragraph from the first line up to the line that ends it with a
// paragraph mark (or the chain end): soft hyphens of an earlier layout leave the display
// list, each line's state is saved and the lines are emptied. A new array (caller frees with
// free()), its count through count; null with 19 "Nothing to justify" (lines untouched) or 4.
IPTLJEntry* createJCFromTLine(IPTLJState* js, tline* first, int32_t* count);
// Opens the line-break iterator over the entries' break text. 0, or 24 "ICU error:
// (createJWords) %d", 4.
int createJWords(IPTLJState* js);
// A new copy of the word from entry index n (caller frees), its length and kind (1 tab, 2
// ends with a line break, else 0); null at the end.
IPTLJEntry* ipTLJustifyNextWord(IPTLJState* js, int32_t n, int32_t* length, int32_t* kind);
// The measure of the zero-terminated entries.
void ipTLJustifyMeasureWord(IPTLJMeasure* measure, const IPTLJEntry* entries);
// Hyphenation points of the zero-terminated word: points[i] odd marks a break after letter i
// (0-based). Non-zero when the word may be hyphenated and the dictionary gave points.
int ipTLJustifyHyphenPoints(const IPTLJEntry* word, uint8_t points[256]);

// ---- lines ----
// A new justification line for the line at the baseline, its limits computed (first: the
// paragraph's first line). Null with 4.
IPTLJLine* createJLine(IPTLJState* js, tline* line, float baseline, int first);
// Appends a word piece (its entries copied) and updates the line's end, height and baseline.
// 0 or 4.
int addJCWordToLine(IPTLJState* js, IPTLJLine* line, const IPTLJEntry* word, const IPTLJMeasure* measure);

// ---- entries of layout ----
// Lays out the paragraph of the line with the alignment letter (L C R F A f); 0 or the error.
// line receives the line that ends the paragraph.
int ipTLJustify(IPTLJState* js, tline* line);
// The paragraph entries: set the alignment's parameters and run ipTLJustify; *line in: the
// paragraph's first line, out: the line ending the paragraph. x and user pass through to the
// tab step. 0 or the error (recorded).
int ipTLJustifyPara(tline** line, float x, void* user, int letter);
int ipTLJustifyStart(tline** line, float x, void* user);
int ipTLJustifyEnd(tline** line, float x, void* user);
int ipTLJustifyCentre(tline** line, float x, void* user);
