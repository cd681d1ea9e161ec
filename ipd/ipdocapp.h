// Document services the program asks of the engine around saving and autosave: the undo
// change count that tells an autosave whether anything was edited since the last one, and the
// reset of the per-page change marks after an autosave or a failed write; and the small
// queries about the page on screen that export and translation code ask without knowing the
// program's classes (the active document and view come through the program's callback table,
// global/appshell.h). A document is used by one thread at a time.
#pragma once
#include <cstdint>

struct IPDoc;

// Raised by every push and pop of the document's undo stack; 0 without a document or stack.
int32_t ipDocGetUndoChangeCount(const IPDoc* doc);
// Clears the change mark of every loaded page; the document's own modified mark stays.
void ipDocResetChangeMarks(IPDoc* doc);
// Per-thread switches the program hands to the engine at start and at the first load:
// removal of clipping paths that clip nothing ("Remove Redundant Clips"; on at start), the PDF
// whose content stands in for obscured text ("" when none), drawing of page guides and the
// grid (off at start) and the scan of a document's colours at load (off at start).
void ipSetRemoveRedundantClips(int32_t flag);
void ipSetObscureFile(const char* path);
const char* ipGetObscureFile(void);
void ipSetShowGuides(int32_t flag);
int32_t ipGetShowGuides(void);
void ipSetDocColourScan(int32_t flag);
int32_t ipGetDocColourScan(void);
// Marks every page as changed (each is loaded). 0 or the error of a page that cannot be loaded.
int ipDocMarkAllPagesChanged(IPDoc* doc);

struct IPPage;
struct IPDict;
struct QuadSpace;
struct KVOQuad;

// The page as displayed: its MediaBox size with width and height swapped for quarter turns,
// the quad transform of its rotation (null when unrotated) and the rotation code 0-3.
struct PageFrame {
  float width;
  float height;
  void (*rotateQuad)(const QuadSpace* space, KVOQuad* quad);
  uint8_t rotation;
};
// Fills the frame; the rotation code (0 and nothing filled for a null page).
int ipPageGetFrame(IPPage* page, PageFrame* frame);
// The active view's current page number (0-based), -1 when there is none.
int32_t ipAppGetActivePageNum(void);
// The active document's page count, 0 when there is none.
int32_t ipAppGetActivePageCount(void);
// The 1-based position of the annotation among the page's Link annotations (*found receives
// it), 0 when it is not a Link of the page.
int32_t ipPageGetLinkNumber(IPPage* page, IPDict* annot, IPDict** found);
