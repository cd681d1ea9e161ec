// Bookmarks: the document outline (the Catalog's Outlines dictionary and the tree of outline
// items linked by First, Last, Next, Prev and Parent). Reads the tree for the bookmarks pane,
// finds bookmarks by title, adds, deletes and moves bookmarks, keeps every item's Count (the
// total number of descendants, on items with children and always on the root), and imports
// another document's bookmarks as one new branch. An item is handled as the IPObj holding its
// dictionary (a stream's dictionary is accepted); where no item exists the accessors return the
// shared null object. Files can link items in cycles: every walk here keeps the items it has
// met and stops at one met before, so a cyclic outline ends instead of looping or overflowing
// the stack. Editing steps that fail to write a key return the current error code at once.
// One thread per document.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "ipd/ipfobject.h"

struct IPDoc;
struct IPDict;

// Longest title ipBookmarkGetTitle copies, in UTF-8 bytes (the terminator comes on top).
constexpr int32_t IP_BOOKMARK_TITLE_MAX = 200;
// Deepest outline level a walk descends to (real outlines have a handful of levels).
constexpr int32_t IP_BOOKMARK_MAX_DEPTH = 256;

// ---- reading ----
// The Catalog's Outlines value when it is a dictionary or a stream, else the null object; null
// for a null document.
IPObj* ipDocGetOutlines(IPDoc* doc);
IPObj* ipBookmarkGetFirst(const IPObj* item);
IPObj* ipBookmarkGetLast(const IPObj* item);
IPObj* ipBookmarkGetNext(const IPObj* item);
IPObj* ipBookmarkGetPrev(const IPObj* item);
// The Parent dictionary, or null.
IPDict* ipBookmarkGetParent(IPDict* dict);
int ipBookmarkHasChildren(const IPObj* item);
// New 16-bit Title (caller frees); null without one; 35 "Dictionary expected in
// ipBookmarkGetiTitle" when the item is not a dictionary.
char16_t* ipBookmarkGetiTitle(const IPObj* item);
// The title as UTF-8 into buffer (IP_BOOKMARK_TITLE_MAX + 1 bytes), cut at a character
// boundary; returns the bytes copied, 0 with an empty buffer when there is none.
int32_t ipBookmarkGetTitle(const IPObj* item, char* buffer);
// The run-time Visited mark (never saved): 0 when absent or not a dictionary.
int32_t ipBookmarkGetVisited(const IPObj* item);
void ipBookmarkSetVisited(IPObj* item, int32_t value);
// New array (tag "ipBookmarkFindByTitle", caller frees) of the items whose title equals the
// text ignoring case, depth first (a match's children are not searched), count in *count;
// null with count 0 when none matches.
IPObj** ipBookmarkFindByTitle(IPDoc* doc, const char* text, int32_t* count);

// ---- tree building (none of these marks the document modified) ----
// A new indirect dictionary with Type /Outlines.
IPObj* ipDocNewOutlines(IPDoc* doc);
// A new item made the only child of the parent.
IPObj* ipBookmarkNewFirstChild(IPDoc* doc, IPObj* parent);
// The item (new when null) linked after the last item of the child's chain.
IPObj* ipBookmarkAddSibling(IPDoc* doc, IPObj* child, IPObj* item);
// The item (new when null) made the parent's last child.
IPObj* ipBookmarkAddChild(IPDoc* doc, IPObj* parent, IPObj* item);
// Title and Dest [page /XYZ left top zoom] of the item. 0 or the error.
int ipBookmarkSetTitleAndDest(IPDoc* doc, IPObj* item, const char16_t* title, int32_t pageIndex, KVORect rect,
                              float zoom);
// The end of the item's Next chain (the item itself when it has no Next).
IPObj* ipBookmarkLastSibling(IPObj* item);
// Parent's Last := the end of its First chain (removed when it has no First). 0 or the error.
int ipBookmarkFixLast(IPObj* parent);
// Count of every item below the root (descendants over all levels), and of the root. 0 or the
// error of a failed write.
int ipBookmarkUpdateCounts(IPDoc* doc, IPObj* root);
// Catalog Outlines := the root (marks modified). 0 or the error.
int ipDocSetOutlines(IPDoc* doc, IPObj* root);
// A new root holding the item as its only child, counts updated, set as the Outlines.
int ipDocSetNewOutlines(IPDoc* doc, IPObj* item);

// ---- editing (each marks the document modified) ----
// A new last top-level bookmark pointing at the page; returns it, or null with the error.
IPObj* ipBookmarkAdd(IPDoc* doc, const char16_t* title, int32_t pageIndex, KVORect rect, float zoom);
// Title := UTF-16BE with a byte-order mark, without any U+E000 unit. 0 or the error.
int ipBookmarkSetTitle(IPDoc* doc, IPObj* item, const char16_t* title);
// Unlinks the item (its children go with it). 0 or the error.
int ipBookmarkDelete(IPDoc* doc, IPObj* item);
// after: the item right after the target at the target's level; else the target's last child.
int ipBookmarkMove(IPDoc* doc, IPObj* item, IPObj* target, int after);
int ipBookmarkMoveAfter(IPDoc* doc, IPObj* item, IPObj* target);
int ipBookmarkMoveInto(IPDoc* doc, IPObj* item, IPObj* target);
// Adds the other document's outline as one branch titled "Bookmarks from <file name>". Named
// destinations of the copied items become explicit arrays, so they keep working in a document
// that lacks the other's name tree. 0 (also when the other has no outline) or the error.
int ipBookmarkImport(IPDoc* doc, IPDoc* other);

// ---- walking ----
// One visited item of ipBookmarkWalk: depth from 0 for the root's children.
typedef int (*IPBookmarkVisitFn)(IPObj* item, int32_t depth, void* userData);
// Visits the root's items depth first (each item once; a link back to an item met before, or a
// level past IP_BOOKMARK_MAX_DEPTH, is cut, and *cut (may be null) set to 1). Returns 0 or the
// callback's nonzero result, which ends the walk.
int ipBookmarkWalk(IPDoc* doc, IPBookmarkVisitFn fn, void* userData, int* cut);
