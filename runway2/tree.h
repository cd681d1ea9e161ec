// Bookmark tree: when a document has no usable outline, headings found by page analysis
// become synthetic bookmarks (level, title, page, rectangle) in a list of the KVODoc. They are
// numbered densely by level, their duplicates marked, and they can be put into the PDF's own
// outline. A list of bookmark fonts restricts which fonts make headings. Each bookmark files
// its destination (kind 3, a rectangle) in the document's HyperDest array under a target id
// from the Runway's counter. Failures are recorded for the calling thread: 4 "Synth
// Bookmark", "BM Sorting", 3 "unable to insert auto bookmark, Invalid bbox", or the PDF
// engine's code.
#pragma once
#include <cstdint>

#include "global/ichar.h"
#include "global/kvoGeom.h"

struct IPFont;
struct KVODoc;
struct KVOPage;
struct KVOStyle;
struct PageLine;

constexpr int32_t BOOKMARK_TITLE_UNITS = 79;
// Line flag of a heading line.
constexpr uint32_t LINE_HEADING = 0x20000;
// Destination kind of a synthetic bookmark: a rectangle.
constexpr int32_t BOOKMARK_DEST_RECT = 3;

struct SyntheticBookmark {
  int32_t level;      // heading level of its font (1 = top)
  int32_t rank;       // level renumbered densely from 1
  uint8_t duplicate;  // not inserted or written
  ichar title[BOOKMARK_TITLE_UNITS + 1];
  KVORect rect;       // the heading line's box
  int32_t target;     // destination target id, -1 for the root
  int32_t pageIndex;
  SyntheticBookmark* next;
};

// A bookmark font filter: lower-case display name, size threshold, engine font.
struct BookmarkFont {
  char name[256];
  int32_t size;
  IPFont* font;
  BookmarkFont* next;
};

// A destination filed in the HyperDest array of its page (newest first), from the document's
// arena.
struct HyperDestEntry {
  int32_t target;
  int32_t kind;       // 2 point and zoom, 3 rectangle, otherwise the whole page
  KVORect rect;       // rectangle, or the point in top and left
  HyperDestEntry* next;
  int32_t page;       // 0-based page the destination is on
  float zoom;
  char name[63];      // destination name of a link, at most 62 characters
  uint8_t written;    // its anchor has been written by the export
};

// Files a destination of the kind for the page in its HyperDest array (cleared entry, newest
// first, from the document's arena). Null for a page outside the document or when memory runs
// out (error 4 "HyperDest").
HyperDestEntry* hyperDestFile(KVODoc* doc, int32_t page, int32_t target, int32_t kind, const KVORect* rect);

void kvoDocAddBookmarkFont(KVODoc* doc, IPFont* font, int32_t size);
BookmarkFont* kvoDocGetBookmarkFonts(const KVODoc* doc);
void kvoDocFreeBookmarkFonts(KVODoc* doc);
// 1 without filters, or when the lower-cased name equals a filter's name; else 0.
int kvoDocIsBookmarkFont(const KVODoc* doc, const char* fontName);

// Marks (or clears) the heading flag and level of the page's galley lines from the font
// statistics and MaxWordsInHeading.
void kvoPageMarkHeadings(KVOPage* page);
// Adds a synthetic bookmark for each short paragraph line in a heading font that is not marked
// as heading already. 0 or the error code.
int kvoPageAddAutoBookmarks(KVOPage* page);
// 0, or 4 "Synth Bookmark"; lines of fewer than 3 characters are passed over (0).
int kvoDocAddSyntheticBookmark(KVOPage* page, const PageLine* line, int32_t level);
int32_t kvoDocCountSyntheticBookmarks(const KVODoc* doc);
// Puts a root bookmark "Start" (level 1, target -1) into an empty list.
void kvoDocAddStartBookmark(KVODoc* doc);
void kvoDocFreeSyntheticBookmarks(KVODoc* doc);
// Ranks from 1 by level: the smallest level present gets 1, each further level the next.
void kvoDocNumberBookmarks(KVODoc* doc);
void kvoDocMarkDuplicateBookmarks(KVODoc* doc);
// Makes the document's bookmarks from the entries page analysis collected: ranks by level and
// duplicates marked; an empty list gets the root bookmark "Start".
void kvoDocMakeBookmarks(KVODoc* doc);
// Puts the non-duplicate bookmarks into the document's outline (made when it has none). 0 or
// the error code.
int kvoDocInsertAutoBookmarks(KVODoc* doc);
// Writes the synthetic bookmarks as a nested tree through the style's bookmark markup into the
// Runway's current nozzle: the bookmark start text, one tree per rank from 1 (tree start, the
// entries, tree end; a higher rank nests a tree inside the entry before it), the bookmark end
// text. Duplicates and entries repeating the previous title are left out. With no bookmarks
// nothing is written. 0 or the first write failure's code.
int kvoDocOutputBookmarkTree(KVODoc* doc, KVOStyle* style);
