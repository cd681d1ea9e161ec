// Line analysis: whether a word joins a line, superscripts and subscripts, ruling lines that
// keep text apart, footnote marks and drop capitals attached to their lines, list checks.
#pragma once
#include <cstdint>

struct IPVis;
struct KVOPage;

// Records the ruling lines of a path object (document options 0x2 vertical, 0x4 horizontal).
void pageCollectRules(KVOPage* page, IPVis* path);
// Removes rules that meet another at an end point and are not in line with it.
void pageRulesDropJoined(KVOPage* page);

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"

struct PageLine;
struct PageWord;

// Whether a word of the page's word list holds a right-to-left character (any unit of its
// text, however long).
bool pageWordsHoldRightToLeft(const KVOPage* page);
// Whether the word joins the line; lineBox is the line's box in and (after a join) out.
// *reason becomes 1 when a ruling line keeps the word off the line.
bool pageLineAcceptsWord(PageLine* line, KVORect* lineBox, PageWord* word, int* reason);
// Superscript and subscript tests of a word against its line.
bool wordIsSuperscript(const PageLine* line, const KVORect* lineBox, const PageWord* word, const KVORect* wordBox);
bool wordIsSubscript(const PageLine* line, const KVORect* lineBox, const PageWord* word);
// Marks the superscripts and subscripts of the page's last line.
void lineMarkScripts(KVOPage* page);
// The word the line's scripts are measured against (first word without a modal baseline).
const PageWord* lineReferenceWord(const PageLine* line);
// The baseline y most words share (turned level when the line is at an angle to the view);
// false without words.
bool lineModalBaseline(const PageLine* line, float* baseline);
// The word's box with its bottom at the first character's baseline; false without characters.
bool wordBaselineBox(const KVOPage* page, const PageWord* word, KVORect* box);
// New array ("getWordWidths") of the widths of the line's space-separated words; null with
// count 0 when there are none or on failure.
float* getWordWidths(const PageLine* line, int32_t* count);
float lineLastWordWidth(const PageLine* line);
float lineFirstWordWidth(const PageLine* line);
// A rule whose first x lies between the points' x and whose extent covers both y; else a
// vertical separator segment of the page (table detection's) crossing a-b (fromPage 1).
bool rulesBetween(KVOPage* page, KVOPoint a, KVOPoint b, int* fromPage);
// Removes every vertical separator segment of the page that crosses the segment between the
// centres of the two boxes.
void pageRemoveSeparators(KVOPage* page, KVORect a, KVORect b);
// A rule whose y lies between the points' y and whose x extent covers both x.
bool ruleAcross(KVOPage* page, KVOPoint a, KVOPoint b);
// Whether a ruling line stands between the two boxes (and none crosses a).
bool ruleSeparates(KVOPage* page, KVORect a, KVORect b);
// Puts a word in front of a line (shifting its arrays), with a space after it when it stands
// more than spaceGap off (half its size when spaceGap is negative); the line becomes a paragraph
// start.
void lineInsertWordFirst(PageWord* word, PageLine* line, float spaceGap = -1);
// A drop capital and the word it stands before read as one word ("W" + "inter"): the layout
// keeps the body text close to the capital. A one-letter word ("A" + "new") is set a word
// space further off; from this gap on the capital keeps a space after it.
constexpr float DROP_CAP_SPACE_GAP = 5.0f;
// Whether a word sits raised before the line's start like a footnote number or prefix.
bool wordIsRaisedPrefix(const KVORect* wordBox, const PageLine* line);
// Takes a word that does not continue the line as a superscript in front of it when it is a
// raised prefix of the line; true when taken.
bool lineAbsorbRaisedPrefix(PageLine* line, PageWord* word);
// Footnote numbers moved into the lines they belong to; one-line blocks of them merged.
void pageAttachFootnoteMarks(KVOPage* page);
// Footnote marks first, then single-letter blocks put in front of the paragraph they open.
void pageAttachDropCaps(KVOPage* page);
// Doubles the typical spacing of a size after a run of spaced one-line paragraphs (rescan).
void pageCheckListSpacing(KVOPage* page);
// A short list-marker line cut off its item by a page separator: the separator is removed, the
// line's first text kept apart from the item, and a rescan requested. Returns how many.
int32_t pageFixBrokenLists(KVOPage* page);
// A one-line "Text" galley between two like galleys that continue through it is merged into
// them.
void galleysMergeLoneText(KVOPage* page);
