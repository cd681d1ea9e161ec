// Bookmark and link macros: the link and destination state of a document's output (the
// bookmark title, the current link's page, target and address, the pending anchor and the
// bookmark depth) and the macros the style's bookmark and hyperlink markup uses: TARGET,
// HYPERDEST, IFHYPERDEST, BOOKMARK_TITLE, PAGEREF, NESTING, URL and RTF_URL.
#pragma once
#include <cstdint>
#include <string>

#include "global/ichar.h"

struct HyperDestEntry;
struct HyperSrc;
struct IPObj;
struct KVODoc;
struct KVOPage;
struct KVORect;
struct KVOStyle;
struct Markup;
struct Runway;

// The text with & < > " written as HTML entities: safe in element text and in a quoted
// attribute value.
std::string htmlEscaped(const char* text);

// The output state of a document (KVODoc::bookmarkOutput, from the document's arena).
struct BookmarkOutput {
  const ichar* bookmarkTitle;  // of the bookmark being written, or null
  uint8_t articleLink;         // the current link leads to an article ("article_%02d")
  const char* linkAddress;     // URL of the current link (not owned), or null
  int32_t destinationPage;     // page of the anchor being written
  int32_t pendingDestination;  // id of the anchor being written, -1 none
  int32_t depth;               // nesting of the bookmark being written
};

// The document's output state, made on first use; null without memory (error 4).
BookmarkOutput* bookmarkOutputOf(KVODoc* doc);
// Registers TARGET, HYPERDEST and IFHYPERDEST, BOOKMARK_TITLE, PAGEREF, NESTING, URL and
// RTF_URL, all with output mapping off.
void bookmarksRegister(Runway* runway);
// The document's current link (target page, target id, address: what [PAGEREF], [TARGET] and
// [URL] expand to) becomes the link area's; false without bookmark output state.
bool linkAreaMakeCurrent(KVODoc* doc, const HyperSrc* h);

// Writes the document's bookmark tree (its outline) through the style's bookmark markup:
// BOOKMARKS Start, then each level between Tree Start and Tree End, each bookmark whose
// destination resolves as Entry Start, the bookmark source link around its title, Entry End
// (after the children with "Bookmark Entries Nest"). No outline writes nothing. 0 or the
// first failing write's code.
int bookmarksOutput(KVODoc* doc, KVOStyle* style);
// Bookmarks whose destination resolves; 0 or the code.
int bookmarksCount(KVODoc* doc, int32_t* count);
// The destination of a bookmark: 0 with its rectangle (or point in top and left), kind (1 Fit
// and others, 2 XYZ, 3 FitR, 4 FitBH, 5 FitH) and 0-based page; the code when it does not resolve.
int bookmarkDest(KVODoc* doc, IPObj* bookmark, KVORect* rect, int32_t* kind, int32_t* page);
// The page target for a destination: a Fit-kind target is shared with the page's Fit target,
// an XYZ target with one of the same top; others are new (next id of the Runway's counter).
// *target gets its id. Null for a page outside the document or without memory.
HyperDestEntry* pageTargetAdd(KVODoc* doc, int32_t page, int32_t* target, const KVORect* rect, int32_t kind);
// The rectangle of the page's target id, or null.
const KVORect* pageTargetFind(KVODoc* doc, int32_t page, int32_t id);
// Forgets every page target (their records live in the document's arena).
void pageTargetsFree(KVODoc* doc);
// Writes the first pending page-level anchor of the page (after its PAGE Start). 0 or the code.
int pageAnchorsOutput(KVOPage* page, KVOStyle* style);
// Writes the anchors of the page's targets no word or page start took (a destination below the
// page's last word), each in a block of its own, so that every link finds its anchor. Before
// PAGE End. 0 or the code.
int pageAnchorsOutputRest(KVOPage* page, KVOStyle* style);
// The anchor to write around a word (the style's "Dest" record), or null; the target taken is
// marked written and becomes the pending destination.
const Markup* wordAnchorFind(KVOPage* page, KVOStyle* style, const KVORect* wordBox);
// The first link area of the page whose overlap with the rectangle is wide and high enough, or null.
HyperSrc* linkAreaFind(KVOPage* page, const KVORect* rect);
// A link area that covers only part of a word's width, or null.
HyperSrc* linkAreaForWord(KVOPage* page, const KVORect* wordBox);
// The style's hyperlink record of a link kind: 4 Web, 3 and 5 File, others Src.
const Markup* linkMarkupForKind(const KVOStyle* style, int32_t kind);
// For a picture covered by the link h: the link becomes current (its address and target are what
// URL, RTF_URL and TARGET write), the markup's Start text is written and its End text returned
// (borrowed) for the caller to write after the picture; null when there is nothing to write or
// the write failed (the error stands).
const ichar* pictureLinkStart(KVOPage* page, KVOStyle* style, HyperSrc* h, const Markup* m);
// Analyses every page from first (0-based) again with the heading tree on (0x20000) and makes
// the document's bookmarks from it; a cancel ends the pages quietly. 0, 19 "Invalid page range
// - %d, %d", or the first failure.
int bookmarksFromAnalysis(KVODoc* doc, int32_t first);
