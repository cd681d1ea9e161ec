// Text boxes: a `galley` is at once a display-list group of kind 5 (its first member is the
// group header, so a galley IS an IPVis and the page draws, selects and writes it like any
// group) and a member of its page's galley list (IPPage::galleys, singly linked through `next`,
// new galleys pushed at the head). It owns the run of text lines from `first` whose `gal` names
// it, a list of spare lines, an attribute dictionary made on first use, and the clipping path
// that applies to its text. Galleys live in the page's object arena and are never freed on
// their own; their lines live in the text arena (ipPageFreeGalleys releases both lists).
// Functions accept null galleys and lines and answer null, 0 or false; failures record the
// error of the failing step (4 for memory). One thread per page.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "ipd/iptline.h"
#include "ipd/ipvisual.h"

struct IPPage;
struct IPDict;

struct galley {
  IPVis group;       // type group, kind 5; bbox and quad are the box's
  IPPage* page;      // the page whose galley list holds it
  int32_t id;        // unique within the document; 0 for a detached copy
  IPDict* dict;      // attribute dictionary, null until first use
  tline* first;      // first line of the galley's run
  tline* spare;      // lines kept for reuse, singly linked through next
  uint8_t deleted;   // removed, kept in the list for undo
  uint8_t exclusion; // the box takes no hits (text wraps around another object)
  IPVis* clip;       // clipping path of the galley's text, or null
  galley* next;      // next galley of the page's list
};

// ---- construction ----
// A new galley over the rectangle: a text-galley group in the page's object arena appended to
// the display list, a new ID from the document's galley counter, pushed at the head of the
// page's galley list. No lines yet. Null on failure.
galley* ipTLGalleyNew(IPPage* page, const KVORect* rect);
// A new line appended to the galley's run (after its last line, before whatever line of
// another galley followed it). Null on failure.
tline* ipTLGalleyAddLine(galley* gal);
// The galley whose header the object is, or null when it is not a text-galley group.
galley* ipTLGalleyFromGroup(const IPVis* vis);
// The head of the page's galley list (the newest galley), or null.
galley* ipTLPageGetGalleys(const IPPage* page);

// ---- attributes ----
// The attribute dictionary (Type Galley, ID), made on first use; null without lines.
IPDict* ipTLGalleyGetDict(galley* gal);
// TextPlus stamp set.
int ipTLGalleyIsTextPlus(galley* gal);
// "CheckBox" attribute set (a tick-box text box).
int ipTLGalleyIsCheckBox(galley* gal);
// "AllowClippedText" of the line's galley.
int ipTLGalleyGetAllowClipped(const tline* line);

// ---- queries ----
tline* ipTLGalleyGetFirstLine(const galley* gal);
// The box turned into the page's view orientation; false for a galley without lines.
bool ipTLGalleyGetPageBBox(const galley* gal, KVORect* out);
// The first char of the galley's first line that holds chars.
IPVis* ipTLGalleyFirstGlyph(const galley* gal);
// Its first glyph is an object of its page's display list.
int ipTLGalleyHasContent(const galley* gal);
// A galley with lines whose group is locked.
int ipTLGalleyIsLockedText(const galley* gal);
// Some line of the galley's run changed since the content was last written.
int ipTLGalleyHasChanges(const galley* gal);
// The page index of the page that the chain's first line lies on; -1 for none.
int32_t ipTLGalleyChainPage(const tline* chain);

// ---- hit tests ----
// Collects the best galley hit at a point: the smallest box among the candidates; with
// textPlusOnly set only TextPlus galleys are candidates.
struct IPTLHitCollector {
  galley* best;
  float area;
  int textPlusOnly;
};
// Offers every unlocked, shown, not deleted galley of the chain on the page whose quad contains
// the point within the tolerance.
void ipTLGalleyHitCandidates(IPTLHitCollector* collector, IPPage* page, tline* chain, const KVOPoint* point,
                             float tolerance);
// Whether the galley, on that page, takes a hit at (x, y) within the tolerance.
int ipTLGalleyConfirmHit(const galley* gal, const IPPage* page, float x, float y, float tolerance);

// ---- teardown ----
// When the page or the galley has changes: the galley's text is written back (its lines
// count as written) and the page is marked changed. 0 or the error.
int ipTLGalleySave(tline* line);

// ---- clipped text ----
// Sets the clipping path of the galley's text (null removes it from the record only).
void ipTLGalleySetClip(galley* gal, IPVis* clipPath);
// The clipping path that cuts a visible char of the line (a char above U+0020 whose box misses
// the clip box or lies less than half inside it); null when none cuts or the galley has no clip.
IPVis* ipTLFindClippingPath(const tline* line);
// Some non-empty line of the chain is cut by a clip, its galley does not allow clipped text
// and its chars are not all hidden.
int ipTLHasClippedText(const tline* line);
// For every line of the chain, each clip that cuts its text is removed from the page. 0 or
// the error.
int ipTLRemoveClip(tline* line);
// The same, recording for each char that loses its clip an undo entry on the document's
// selection. 0 or the error.
int ipTLRemoveClipUndoable(tline* line);
