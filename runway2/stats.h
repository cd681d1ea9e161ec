// Document statistics: which fonts at which sizes carry how many characters of a KVODoc,
// which of them is the body text (the base font), how far each other font stands out (its
// rank), the line spacing typical of each size, font families, colours and footnote texts.
// Pages are added once each (statsGatherPage); statsSort turns the counts into the base font
// and the ranks. The tables are the fixed arrays of KVODocStats; a full table takes no more
// entries and reports nothing, while the totals keep counting. Names are compared byte by
// byte; a null document or name gives the operation's "not found" (-1, 0 or null).
#pragma once
#include <cstdint>

#include "global/ichar.h"

struct DItemGalley;
struct FontStat;
struct IPFont;
struct KVODoc;
struct KVOPage;
struct PageWord;
struct ProgBar;

// Limits of the tables: one entry fewer than their arrays.
constexpr int32_t STATS_MAX_FONTS = 1999;
constexpr int32_t STATS_MAX_FAMILIES = 1999;
constexpr int32_t STATS_MAX_SPACINGS = 49;
constexpr int32_t STATS_MAX_RATIOS = 49;
constexpr int32_t STATS_MAX_COLOURS = 255;
constexpr int32_t STATS_MAX_FOOTNOTE = 999;   // highest footnote index
constexpr int32_t STATS_MAX_RANK = 1000;
// Feature bit of word 1: the class-markup step fills the GenSet table.
constexpr uint32_t STATS_FEATURE_CLASS_MARKUP = 0x4000;

// Adds the words of one page once (its stat byte marks it); 0 or the error code (the page
// fetch's, the word build's, 31 on cancel, or the class-markup step's).
int statsGatherPage(KVODoc* doc, int32_t index);
// Adds the word entries of a page whose words are built; 0, or 31 "User cancelled operation"
// when the Runway's progress record is cancelled.
int statsGatherWords(KVOPage* page);
void statsAddWord(KVODoc* doc, const PageWord* word, int32_t pageIndex, const char* fontName);
// The font's name without a subset prefix (everything up to and including the first '+'),
// at most 127 bytes, into destination (128 bytes).
void statsFontName(const IPFont* font, char* destination);
void statsReset(KVODoc* doc);

int32_t statsFindFont(const KVODoc* doc, const char* name, float size);
int32_t statsGetFontRank(const KVODoc* doc, const char* name, float size);
IPFont* statsFindFontByName(const KVODoc* doc, const char* name);
const char* statsNameOfFont(const KVODoc* doc, const IPFont* font);
// 1 / rank of the galley's dominant font and size (its paragraphs' first fonts weighted by
// their characters), 0 when the rank is 0 or the font has no entry.
float statsGalleyRankWeight(const DItemGalley* galley);
int statsIsBodySize(const KVODoc* doc, float size);
void statsAddGalleyWidth(KVODoc* doc, const char* name, float size, float width);
void statsExcludeGalleyFont(DItemGalley* galley);

void statsAddFamily(KVODoc* doc, const char* name, int32_t descriptorFlags);
int32_t statsFindFamily(const KVODoc* doc, const char* name);

void statsAddSpacing(KVODoc* doc, float size, float distance);
int32_t statsFindSpacing(const KVODoc* doc, float size);
float statsGetLineSpacing(const KVODoc* doc, float size);
void statsChooseSpacing(KVODoc* doc);

void statsAddColour(KVODoc* doc, void* colour);
int32_t statsFindColour(const KVODoc* doc, const void* colour);

// The index of the text (stored once, trailing white space removed), or 0 with error 28
// "Too many footnotes in document (%d)\n" past index 999.
int32_t statsAddFootnote(KVODoc* doc, const ichar* text);
int32_t statsCountFootnote(KVODoc* doc, const ichar* text);
void statsMarkFootnoteFont(KVODoc* doc, const char* name, float size);
int statsIsNearFootnoteFont(const KVODoc* doc, const char* name, float size);

void statsSort(KVODoc* doc);
// Entries of nearly one size (at most 1 point apart): bold first; otherwise larger first.
int statsCompareFonts(const FontStat* a, const FontStat* b);
