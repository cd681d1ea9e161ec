// Page-level operations over a page's display list: list editing that keeps the page's last
// object and edit counter right, object counts and arrays in drawing order, bounding boxes of
// the content, hit tests, object marks and skip-render states, the clean-up passes run after a
// page's content is interpreted (empty marked content, empty and needless clip groups),
// recopying objects into the page's object arena, the dominant colour kind, deletion of objects
// with an undo record, extraction of a page drawing only some of its objects, and the galley
// and text operations (the page's text boxes, their text runs, clips and redaction). Objects are
// IPVis records (ipd/ipvisual.h). List operations do not fail; array results are kvoMalloc'd
// (caller frees) and null on allocation failure with error 4 recorded. Null pages and objects
// are accepted and give 0, null or nothing. One thread per page.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct IPPage;
struct IPVis;

// ---- list editing ----
void ipPageRemoveVisObject(IPPage* page, IPVis* vis);
void ipPageAppendVisObject(IPPage* page, IPVis* vis);
void ipPageSetListHead(IPPage* page, IPVis* first, IPVis* last);
IPVis* ipPageGetLastAncestor(const IPPage* page);
void ipPageReplaceObject(IPPage* page, IPVis* vis, IPVis** objects, int32_t count);
void ipPageReplaceObjectByOne(IPVis* vis, IPPage* page, IPVis* replacement);
void ipPageReplaceTail(IPVis* first, IPVis* cut, IPPage* page, IPVis* chain);
int ipPageOwnsObject(const IPPage* page, const IPVis* vis);
int32_t ipPageCountVisObjects(const IPVis* vis);
IPVis** ipPageGetVisObjects(IPVis* first, int32_t* count);
IPVis** ipPageGetVisObjectArray(IPPage* page, int32_t* count);
IPVis** ipPageCollectTextObjects(IPVis* first, int32_t* count);
int ipPageCountTextObjects(IPPage* page, int32_t* visible);

// ---- deletion, redaction of objects and extraction ----
// Records the undo entry "Delete" (translated) for removing the object on the document's
// undo stack, then removes it (ipPageRemoveVisObject). 0 or the undo stack's error.
int ipPageDeleteObject(IPPage* page, IPVis* vis);
// Saves a text-layout undo record (kind 32778) for the object, then unlinks it (the page's
// last object kept right). 0 or the undo stack's error.
int ipPageDeleteObjectUndoable(IPPage* page, IPVis* vis);
// Writes the page alone to a new PDF file at path, drawing only the objects of the set (and
// objects inside a group of the set): the page is parsed when needed and marked changed for
// the extraction, its skip-render states are saved, set by ipPageSetSkipRenderMatching and
// restored afterwards together with its edit counter. 0 or the extraction's error.
int ipPageExtractMatching(IPPage* page, IPVis* const* set, int32_t count, const char* path);

// ---- bounding boxes ----
int ipPageIsBBoxObject(const IPVis* vis);
int ipPathIsWhiteOnly(const IPVis* vis);
void ipPageGetContentBBox(IPPage* page, KVORect* out);
void ipPageGetClipBBox(IPPage* page, KVORect* out);
void ipPageGetObjectsBBox(IPPage* page, IPVis* first, IPVis* last, KVORect* out, const KVORect* clip,
                          int halfWidth, int reset);
void ipPageGetContentBBoxInCrop(IPPage* page, KVORect* out);
int ipPageObjectMeetsRect(const IPVis* vis, const KVORect* rect);

// ---- hit tests ----
IPVis* ipPageFindImageAt(IPPage* page, float x, float y);
IPVis* ipPageFindTextAt(IPPage* page, float x, float y);
IPVis* ipPageHitTest(IPPage* page, float x, float y, float tolerance);
IPVis* ipPageFindLockedObjectAt(IPPage* page, float x, float y);
int ipPageHasLockedObjects(IPPage* page);

// ---- marks and rendering state ----
void ipPageClearMarks(IPPage* page);
void ipPageSetMarks(IPPage* page);
// The same over the galleys' glyph objects too.
void ipPageClearAllMarks(IPPage* page);
void ipPageSetAllMarks(IPPage* page);
void ipPageSetSkipRenderAll(IPPage* page, int value);
void ipPageSaveSkipRender(IPPage* page);
void ipPageRestoreSkipRender(IPPage* page);
void ipPageSetSkipRenderMatching(IPPage* page, IPVis* const* set, int32_t count);

// ---- other ----
int ipPageDominantColourIndex(IPPage* page);
int ipPageRecopyObjects(IPPage* page);

// ---- clean-up after interpretation ----
void ipPageRemoveEmptyMarkedContent(IPPage* page);
void ipPageRemoveMarkedPair(IPPage* page, IPVis* bdc);
void ipPageRemoveEmptyClips(IPPage* page);
void ipPageUnwrapClip(IPPage* page, IPVis* group);
// Repeats ipPageUnwrapTextClip over the top-level list until a pass changes nothing.
void ipPageUnwrapTextClips(IPPage* page);
// A clip group of a rectangle clip path and a no-paint path around text: removed when nothing
// follows the two paths, its text moved out behind it when the text's glyph boxes lie more than
// 95 per cent inside the rectangle (or no glyph has an outline); other groups are searched.
// 1 when something changed.
int ipPageUnwrapTextClip(IPPage* page, IPVis* group);
// Union of the glyph boxes of the text objects from first on at its level into out; 1 when
// no glyph had an outline.
int ipPageGlyphsBBox(IPPage* page, IPVis* first, KVORect* out);

// ---- the pending placed object ----
int ipPageHasPending(const IPPage* page);
// Whether the object's box meets the pending object's box.
int ipPageIsUnderPending(const IPPage* page, const IPVis* vis);
// Copies the pending object's box to box, unlinks it when it is in the list, clears it and
// marks the page changed.
void ipPageTakePending(IPPage* page, KVORect* box);

// ---- galleys and text ----
// Text boxes (`galley`, ipd/iptlgalley.h) are kept in the page's galley list; their text lines
// (`tline`, ipd/iptline.h) hold char objects of the display list.
struct galley;
struct tline;

// The galleys of the page's list whose first glyph object is in the display list, in list
// order (kvoMalloc'd, tag "ipPageGetGalleys"); none: null and count 0.
galley** ipPageGetGalleys(IPPage* page, int32_t* count);
// The same with hidden galleys and the galleys of the chain (null: none) replaced by null.
galley** ipPageGetVisibleGalleys(IPPage* page, tline* chain, int32_t* count);
// (ipPageFreeGalleys is declared in ipd/ippage.h.)
// Drops deleted glyph entries from every text run; an object left without glyphs is unlinked.
void ipPageCompactTextRuns(IPPage* page);
// Indexes of the pages that the galleys' NextPg/PrevPg references and chain heads lie on, each
// once, this page left out (kvoMalloc'd); none: null and count 0.
int32_t* ipPageGetLinkedPages(IPPage* page, int32_t* count);
// Cuts the links of this page's galley chains to text lines on the other page (both ways).
void ipPageClearGalleyLinks(IPPage* page, IPPage* other);
// Re-tidies every distinct galley chain of the page with modification marks and undo suspended.
void ipPageRetidyGalleys(IPPage* page);
// The same for one chain, with the overset remedy off meanwhile.
void ipPageRetidyGalley(tline* chain);
// Whether some galley's text is clipped (progress "Checking text..." per galley).
int ipPageHasClippedText(IPPage* page);
// The view's name for the same test: text of a text box hidden by a clip.
inline int ipPageHasHiddenText(IPPage* page) { return ipPageHasClippedText(page); }
// Every galley whose text its clip cuts keeps the clip and is marked "AllowClippedText", so the
// clipped-text test passes over it. 0 or the error.
int ipPageAllowGalleyClips(IPPage* page);
// With the delete-clips setting on, removes the clipping of every galley as one undo step
// "Delete clips". 0 or the error.
int ipPageDeleteGalleyClips(IPPage* page);
// Removes the clipping of each galley that clips its text (no undo). 0 or the error.
int ipPageRemoveTextClips(IPPage* page);
// The first galley with lines, exclusion clear and not locked whose quad holds the point.
galley* ipPageFindGalleyAt(IPPage* page, float x, float y);
// The best visible text galley (TextPlus only with the flag) under the point within the
// tolerance, when its content is shown and the hit is confirmed; else null.
galley* ipPageFindFieldGalleyAt(IPPage* page, int textPlusOnly, float x, float y, float tolerance);
// Every line of the page's galleys lying entirely inside the rectangle loses its chars, last
// first, each with an undo record and removed from the display list. 0 or the error.
int ipPageRedactTextInRect(IPPage* page, const KVORect* rect);
// The objects inside the rectangles are deleted as one undo step under the label through the
// document's selection, then the text inside each rectangle is redacted. 0 or the error.
int ipPageRedactRects(IPPage* page, const KVORect* rects, int32_t count, const char* label);
// Splits every text object at each inner glyph whose Unicode value is 32 or less, so that
// words become objects of their own. 0 or the error.
int ipPageSplitTextAtSpaces(IPPage* page);
