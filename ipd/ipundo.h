// Undo entries of the attribute, clip, layer, page-geometry, annotation and redaction edits,
// kept on the selection's stack (ipd/ipselect.h) beside the transform, deletion, paste,
// ungroup and colour entries that module makes. Each pusher records what undoing one change
// needs before the caller makes the change; ipSelectUndo reverses the entry through
// ipUndoReverseEntry. Pushers record nothing and return 0 while recording is suspended. A
// pusher that cannot record (the page not loaded, no object, nothing of the kind to save)
// returns an error code so that the caller leaves the edit undone: 26 "Nothing to record"
// (the message names the pusher) or the page lookup's error. Entries and their side records
// come from the selection's undo arena; the page lists of page rotations and resizes live on
// the heap, owned by their entry until it is undone and by the IPUndoInfo afterwards. Used by
// the thread working on the document; nothing is locked.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "ipd/ipmatrix.h"

struct IPSelect;
struct IPVis;
struct IPPage;
struct IPUndoEntry;
struct IPUndoInfo;
struct IPSTRING;

// ---- object attributes ----
// Hiding (4, "hide selection") and showing (5, "show all") the object.
int ipSelectUndoSaveHide(IPSelect* select, IPVis* object, int32_t pageIndex);
int ipSelectUndoSaveShow(IPSelect* select, IPVis* object, int32_t pageIndex);
// Locking (23, "lock selection") and unlocking (24, "unlock selection") the object.
int ipSelectUndoSaveLock(IPSelect* select, IPVis* object, int32_t pageIndex);
int ipSelectUndoSaveUnlock(IPSelect* select, IPVis* object, int32_t pageIndex);
// Removing the fill (type 19, "remove fill colour") or the stroke (20, "remove stroke colour"):
// both colours and the paint kind (a text: its render byte). 26 for an object neither filled
// nor stroked.
int ipSelectUndoSaveRemoveColour(IPSelect* select, IPVis* object, int32_t pageIndex, uint16_t type);
// Setting the object's opacity (49, the caller's label): the old opacity; undo selects it.
int ipSelectUndoSaveOpacity(IPSelect* select, IPVis* object, int32_t pageIndex, const char* label);
// Changing a stroked path's dash (60, "add/remove line dash"): its dash array and phase. 26
// for anything but a path.
int ipSelectUndoSaveDash(IPSelect* select, IPVis* path, int32_t pageIndex);
// Changing a line's arrow heads (26, "change line arrows"): its start and end arrow kinds.
// 26 for anything but a path.
int ipSelectUndoSaveArrows(IPSelect* select, IPVis* path, int32_t pageIndex);
// A border or background edit of the object (50, "border/background"): whether its Border group
// has a border (its width and colour) and a background (its colour); undo puts them back.
int ipSelectUndoSaveBorder(IPSelect* select, IPVis* object, int32_t pageIndex);
// Moving a straight line's end points (59, "reposition line"): its start and end point. 26
// for a path that is not one move and one line.
int ipSelectUndoSaveLinePoints(IPSelect* select, IPVis* path, int32_t pageIndex);
// A pattern-filled path's pattern matrix before it changed (51).
int ipSelectUndoSavePatternMatrix(IPSelect* select, IPVis* path, int32_t pageIndex, const IPMatrix* old);

// ---- structure ----
// Turning the path into a clipping mask (14, "convert to clipping mask"): its paint kind and
// its place (the clip group made for it takes that place). 26 when nothing is selected.
int ipSelectUndoSaveMakeClip(IPSelect* select, IPVis* path, int32_t pageIndex);
// Moving the objects (and all their descendants) to another layer (25, "Layer Change"): each
// one's optional-content owner.
int ipSelectUndoSaveLayers(IPSelect* select, int32_t pageIndex, IPVis* const* objects, int32_t count);
// Adding a drawn object to the page (44, the caller's label): undo removes it.
int ipSelectUndoSaveAdd(IPSelect* select, IPVis* object, int32_t pageIndex, const char* label);
// Inserting an image (12, "insert image") that replaced an object (null: none) on the page:
// undo unlinks the image and links the replaced object back after where the image stood.
int ipSelectUndoSaveInsertImage(IPSelect* select, int32_t pageIndex, IPVis* image, IPVis* replaced);
// Pasted text (29, "tidy paras"): undo unlinks the paragraph-break markers (texts of the
// program's Unicode font whose first code is 10) that no text box holds.
int ipSelectUndoSaveTidyParas(IPSelect* select, int32_t pageIndex);

// ---- pages ----
// Rotating the pages (0-based numbers; 40, "Rotate Page"): each page's rotation.
int ipSelectUndoSaveRotatePage(IPSelect* select, const int32_t* pages, int32_t count);
// Resizing the pages (1-based numbers; 47, "Resize Page/s"): each page's CropBox and MediaBox.
int ipSelectUndoSaveResizePage(IPSelect* select, const int32_t* pages, int32_t count);
// Cropping the page (54, "Crop Page"): its /CropBox (the zero rectangle when it has none) and,
// with the media flag, its /MediaBox (the crop box when it has none).
int ipSelectUndoSaveCropPage(IPSelect* select, int32_t pageIndex, IPPage* page, int mediaFlag);

// ---- annotations ----
// An annotation (types 55, 56; the page given) or form-field widget (57, 58; page 0) edit:
// the item, for 55 its annotation object, and its area. Undo reverses nothing itself: the
// info hands item, object, type, page and area (as the repaint rectangle) to the caller.
int ipSelectUndoSaveAnnot(IPSelect* select, int32_t pageIndex, uint16_t type, void* item, void* annotObject,
                          const KVORect* rect, const char* label);

// ---- redaction ----
// One redacted text as the save's string filter sees it: every occurrence of the text in a
// string written is replaced by "XXXX", ignoring case, with the whole-word and wildcard rules.
struct IPRedaction {
  char16_t* text;  // zero-terminated, in the undo arena
  uint8_t wholeWord;
  uint8_t wildcard;
};
// Records a redacted text (28, no label) given as UTF-8: 0 (also while suspended or for an
// empty or null text), 4.
int ipSelectUndoSaveRedaction(IPSelect* select, const char* text, int wholeWord, int wildcard);
// The redaction records on the stack and those kept when it was emptied, sorted by text with
// repeated texts left out: a new array (caller frees; the records stay the selection's), or
// null with count 0 when there are none or the redact-strings setting is off.
IPRedaction** ipSelectUndoGetRedactions(IPSelect* select, int32_t* count);
// Whether the document's undo stack holds a redaction, or one was kept when it was emptied.
int ipDocHasRedactions(struct IPDoc* doc);
// The string with every recorded text replaced (text strings decoded first; the result one
// byte per character when all are ASCII, else UTF-16BE with its mark): a new heap string
// (caller frees), or null when the setting is off, nothing is recorded, nothing matched or the
// string cannot be converted.
IPSTRING* ipStringRedact(const IPSTRING* string, IPRedaction* const* records, int32_t count);
// Field values (the V of a form field's dictionary) that the last save on this thread changed
// by redaction: their widgets may still show the old value until their appearances are made
// again, so callers report them. The writer sets it (0 at the start of each save).
int32_t ipGetRedactedFieldValues(void);
void ipSetRedactedFieldValues(int32_t count);
// Redacts the chars of a text selection: every char but tab, line and paragraph markers is
// recorded for undo and its codes become the private space (U+E001); the selection is struck
// through with a bar 1.1 times its largest font size high, labelled with the redaction label and
// in the redaction colour (ipGetRedactText, ipGetRedactCol); the forms enclosing it are marked
// changed. The caller brackets it in an undo step with the text's redaction record. 0 or the
// error.
struct IPTLSelection;
int ipTLSelectRedact(IPSelect* select, IPTLSelection* selection);
// The selected text redacted as one whole: the text (trimmed; none when blank) recorded for the
// save's string filter, then the chars redacted. The caller brackets it in an undo step. 0 or
// the error.
int ipRedactSelection(IPSelect* select, IPTLSelection* selection);
// ---- the stack ----
// Reverses one entry of the kinds above: 0 or the error (the entry is left on the stack).
// Entries of other kinds do nothing.
int ipUndoReverseEntry(IPSelect* select, IPUndoEntry* entry, IPUndoInfo* info);
// Frees the heap page lists of the entries on the stack (before the stack is emptied).
void ipUndoFreeHeapParts(IPSelect* select);
// Before the stack is emptied (pages inserted, deleted or renumbered): its redaction records
// are kept on the selection's own list, which no undo reaches, so the save goes on redacting
// those texts (a redaction can no longer be undone once its step is gone). 0 or 4.
int ipUndoKeepRedactions(IPSelect* select);
// Frees that list (with the selection).
void ipUndoFreeKeptRedactions(IPSelect* select);
// Frees the heap page list of one rotate-page or resize-page entry (others: nothing).
void ipUndoFreeEntryHeapParts(IPUndoEntry* entry);

// ---- the edits the reversals call ----
// A path of exactly a move and a line gets the two end points; its box follows and the page is
// marked modified. Other paths are left alone. 0.
int ipPathSetLineEnds(IPPage* page, IPVis* path, const KVOPoint* p1, const KVOPoint* p2);
