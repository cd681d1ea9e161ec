// Page analysis driver: turns a page's display list into words, lines, text blocks, galleys,
// zones, tables, pictures with captions and stories, kept on the KVOPage until the page
// changes. The stages run in a fixed order; which run is decided by the two analysis-flag
// words of the page's KVODoc; a stage may ask for a rescan, which runs the whole analysis
// again. Failures are recorded for the calling thread.
#pragma once
#include <cstdint>

struct KVOPage;

// First analysis-flag word: bits tested by the driver itself.
constexpr uint32_t ANALYSE_CAPTIONS = 0x10;
constexpr uint32_t ANALYSE_STORIES = 0x20;
constexpr uint32_t ANALYSE_STRICT = 0x2000;
constexpr uint32_t ANALYSE_HEADING_TREE = 0x20000;
constexpr uint32_t ANALYSE_DROP_CAPS = 0x40000;
constexpr uint32_t ANALYSE_PLAIN = 0x2000000;
constexpr uint32_t ANALYSE_RIGHT_TO_LEFT = 0x8000000;

// Analyses the page unless its analysis is still valid (a page modified since its analysis is
// cleared first). 0 or the error code: the statistics pre-scan's, the word list's or a
// stage's.
int kvoPageAnalyse(KVOPage* page);
// Throws away every analysis record of the page; with freeWords also the word list and the
// word-text arena (ruling lines included). The page stays unanalysed.
void kvoPageResetAnalysis(KVOPage* page, int freeWords);
// Frees the text blocks with their lines, the galleys' contents, pictures, zones and tables,
// and resets the line chain.
void analysisFreeRecords(KVOPage* page);
// The text area: the union of the boxes of all galleys of more than one line, starting from
// the first galley's box whatever its line count; the page box without galleys.
void pageSetTextArea(KVOPage* page);
// Every private annotation "Kestu Zone Box" of the page becomes a zone (id -1, preferred and
// protected) of its rectangle in page space.
void zonesFromZoneBoxes(KVOPage* page);
// Each text block's box becomes the union of its lines' boxes.
void blocksRecomputeBoxes(KVOPage* page);
// Right-to-left passes: 0 re-orders the words, 1 re-sorts columns (or adjusts Latin words on
// pages with beads), 2 adjusts Latin words; returns the next pass number.
int analyseRightToLeftPass(KVOPage* page, int pass);
