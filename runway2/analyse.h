// Page analysis driver: turns a page's display list into words, lines, text blocks and
// galleys kept on the KVOPage until the page changes. Until the full analysis lands the
// driver builds words from the text objects (their Unicode split at spaces, with box, font and
// size, in drawing order) and one galley with one paragraph per text block (lines at most 1.5
// font sizes apart that overlap across); it finds no tables, zones, stories or pictures.
// Failures are recorded for the calling thread: 4 "Word list", or the PDF engine's parse code.
#pragma once
#include <cstdint>

struct KVOPage;

// Analyses the page unless its analysis is still valid (a page modified since its analysis is
// cleared first). 0 or the error code.
int kvoPageAnalyse(KVOPage* page);
// Throws away every analysis record of the page; with freeWords also the word list and the
// word-text arena. The page stays unanalysed.
void kvoPageResetAnalysis(KVOPage* page, int freeWords);
// Frees the text blocks with their lines, the galleys' contents, pictures, zones and tables.
void analysisFreeRecords(KVOPage* page);
// Builds the page's word entries when it has none. 0 or the error code.
int pageBuildWords(KVOPage* page, int wordsOnly);
