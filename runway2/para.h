// Paragraphs: after lines are grouped into text blocks and blocks into galleys, these stages
// decide where paragraphs really begin and end. Indent breaks that were not real are removed,
// breaks are added where a line ends early or a list item, quotation or dash begins, paragraphs
// and lines that a column or galley boundary split are joined, gappy lines are split, and each
// galley paragraph is cut at its breaks. Results: LINE_PARA_START, LINE_BREAK_HELD and
// LINE_HELD_LIST on lines, and the galleys' paragraph lists. Failures are recorded for the
// calling thread: 4 "Gappy Line Split".
#pragma once
#include <cstdint>

struct DItemGalley;
struct KVOPage;
struct PageLine;
struct Runway;

// The line begins with a short lead set off by its widest word gap (list detection on, second
// analysis-flag word 0x1). bullet: the lead is a bullet; index: first non-blank word after the gap.
bool runInLead(int* bullet, const PageLine* line, int32_t* index);
// The statistics' name of the font carrying the most characters from the line to the end of its
// chain, with its size; null when the statistics have no entry.
const char* lineDominantFont(const PageLine* line, float* size);
// 1 centred, 2 justified, 1024 otherwise.
int32_t paraAlignment(const PageLine* line);
// Average baseline step down the chain from the line; a single line gives its height and 1.
float paraLinePitch(const PageLine* line, int32_t* count);
// The lines after `line` become a new paragraph of the galley (refused at 149 paragraphs).
void paraSplitAfter(DItemGalley* galley, int32_t para, PageLine* line);
// Appends the chain that starts at `first` to the paragraph ending at `last`; the appended
// chain's text block is freed (its lines stay) and its paragraph leaves the galley.
void paraJoin(PageLine* last, PageLine* first, DItemGalley* galley);
// Puts next's words and text at the end of line and frees next. False when refused (500 words
// or 700 units together).
bool linesJoin(PageLine* line, PageLine* next);
// Gappy lines: the page's last line split at wide gaps (analysis flag 0x200).
void lineSplitGappy(KVOPage* page);
// Moves the words of line from index into newLine (which is not chained to it).
void lineSplitAt(PageLine* newLine, PageLine* line, int32_t index);
// First word from start whose gap is wide; -1 when none.
int32_t lineGappyIndex(const Runway* runway, const PageLine* line, int32_t start);
// The split before the word at index is confirmed.
bool lineGappySplits(const PageLine* line, int32_t index, uint32_t flags);
// The galley whose paragraph chains hold the line, with the paragraph's index; null when none.
DItemGalley* lineGalley(const PageLine* line, int32_t* para);
// First line of the text block whose chain holds the line; null when none.
PageLine* blockFirstLineOf(const KVOPage* page, const PageLine* line);
// Removes the word at index from the line's word arrays (the text stays as it is).
void lineRemoveWordAt(PageLine* line, int32_t index);

// Stages, in the driver's order.
void parasIndentBreaksLtr(KVOPage* page);
void parasIndentBreaksRtl(KVOPage* page);
void parasContinueAcross(KVOPage* page);
void parasListItems(KVOPage* page);
void galleysJoinSplitLines(KVOPage* page);
void parasLineEndBreaks(KVOPage* page);
void parasAssumeLineBreaks(KVOPage* page);
void parasCutAtBreaks(KVOPage* page);
void parasJoinHangingIndent(KVOPage* page);
void parasQuoteDashBreaks(KVOPage* page);
