// Object clipboard: deep copies of selected page objects held by the selection (clip groups
// kept), pasted onto a page as new objects that are selected, moved to their place and
// recorded as one paste undo step; a clipboard file (a one-page PDF another window or process
// pastes) is placed as a page's content. The clipboard file lives in a private folder of the
// user (0700), never in a shared temporary folder. One thread per selection.
#pragma once
#include <cstddef>
#include <cstdint>

#include "global/kvoGeom.h"

struct IPSelect;
struct IPPage;
struct IPVis;
struct IPGState;

// The clipboard file name: "$XDG_RUNTIME_DIR/tarvo/tarvoClipboard" (without XDG_RUNTIME_DIR the
// system's temporary folder and "tarvo-UID"); the folder is made with mode 0700 and must be a
// real folder of the user (not a link). 0, 1 (out too small), 40 (folder unsafe) or 16.
// The clipboard file is written (ipSelectWriteClipboardFile) and pasted (ipSelectPaste) only
// when it is missing or a regular file of the user: a link under its name gives 40 and what
// it points at is neither read nor written.
int ipClipboardFileName(char* out, size_t size);
// Copies the selected objects of the page (drawing order, clip groups kept) into the
// clipboard, replacing earlier copies; with fileName (KVO_PATH_SIZE bytes) the clipboard file
// name is made there and the selected objects are written to it as a one-page PDF (a failed
// write is returned, the copies kept). The page's modified state is left alone. 0, 26 for an
// empty selection, 3 for a page that is not loaded, or the copy's or the file's error.
int ipSelectCopy(IPSelect* select, int32_t pageIndex, char* fileName, int flag);
int ipSelectHasClipboard(const IPSelect* select);
// The selected objects of the page written as a one-page PDF that draws only them (the page's
// boxes kept): for the clipboard file, and for "save selection as". Nothing is written for an
// empty selection (26). The page's modified state and edit counter are left alone. 0 or the
// error.
int ipSelectWriteClipboardFile(IPSelect* select, int32_t pageIndex, const char* fileName, int flag);
int ipSelectSaveAsFile(IPSelect* select, int32_t pageIndex, const char* fileName, int flag);
void ipSelectFreeClipboard(IPSelect* select);
// Releases what copied objects hold outside their arena: a text box lets go of its lines (the
// text layout owns them), and a group of a selectable kind (any group with force) releases its
// children's; the object is unlinked from its list. The arena itself is freed by its
// owner. ipVisListFree does it for every object of a list from first on.
void ipVisFree(IPVis* object, int force);
void ipVisListFree(IPVis* first);
// Pastes the clipboard file (when given) or the copies onto the page, selects what was
// pasted, places it by *mode (1 centred in the target area cut by the crop box; any other
// value at the source's place relative to the crop box; no placement without mode; pasting
// with another mode than 1 from a page with the same boxes sets it to 0) and records a paste
// undo step. resultBox gets
// the moved box, placed the placed page box of a file. 0, 70 when the pasted objects lie
// wholly outside the crop box, or the error.
int ipSelectPaste(IPSelect* select, int32_t pageIndex, const char* file, const KVORect* target, KVORect* resultBox,
                  IPGState* gstate, int* mode, KVORect* placed);
// Copies of a clipboard list in the page's arena, linked to each other, guide paths left out:
// the first, or null (nothing to copy, or the error).
IPVis* ipVisListCopyToPage(IPPage* page, const IPVis* first);
// Adds every selectable, unlocked, not yet selected object of the list from first on (clip
// groups entered) to the selection. 0 or the error.
int ipSelectAddPasted(IPVis* first, IPPage* page, IPSelect* select, int flag);
// The page's top-level objects after `after` (all of them when it is null) become the
// selection, cleared first (placed content is found this way after a placement). 0, 70 when
// they lie wholly outside the crop box, 26 when nothing follows `after`, or the error.
int ipSelectPastedObjects(IPSelect* select, IPPage* page, IPVis* after, int flag);
// Records the page's top-level objects after `after` as one undo step "paste": undoing it
// removes them. 0 or the error.
int ipSelectRecordPaste(IPSelect* select, IPPage* page, IPVis* after, int flag);
// Moves the page's selection so that the centre of box lies at the centre of the target cut
// by the crop box; out gets the moved box. 0 or the move's error.
int ipSelectCentrePasted(IPSelect* select, IPPage* page, const KVORect* box, const KVORect* target, KVORect* out);
// Moves the page's selection so that box keeps its offset from the lower-left corner of the
// source page's crop box on this page's crop box; out gets the moved box.
int ipSelectPlacePastedLikeSource(IPSelect* select, IPPage* page, const KVORect* box, const KVORect* sourceCrop,
                                  KVORect* out);
