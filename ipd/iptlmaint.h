// Bookkeeping of galley text besides layout proper: text overflowing a chain's last galley
// hidden and the galleys' Overset flags set; galleys built from page content given their
// one-line flags and, where their lines are centred like a column, a centred paragraph style;
// text objects released from their galleys; all text of a page shown for a while. Editing
// thread only.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct IPPage;
struct IPTLSelection;
struct IPVis;
struct KVOBuffer;
struct galley;
struct tline;

// ---- overset ----
// Every char's Unicode value is 32 or less (true for a null line).
bool ipTLLineIsBlank(const tline* line);
// Lines below the chain's last galley hidden (shown otherwise); each galley's Overset set when
// one of its hidden lines has text. 1.
int ipTLChainMarkOverset(tline* line);
// At build: a stored overset galley whose trailing lines were written invisible gets them
// hidden again (unless the run starts at its first line).
void ipTLGalleyHideOversetTail(galley* gal);

// ---- columns and one-line flags ----
// One-line centred paragraphs take a centred style; centred columns become centred galleys;
// then tables are looked for (their result).
int ipTLPageDetectColumns(IPPage* page);
// 'L' (ragged or one line), 'C' (lines centred on the first) or 'F' (flush both sides).
int ipTLGalleyColumnAlign(galley* gal);
// Stamps the galley a column and centres every paragraph without indents.
void ipTLGalleyMakeCentredColumn(galley* gal);
void ipTLPageMarkOneLineGalleys(IPPage* page, IPVis* obj);
void ipTLMarkOneLineGalleys(IPVis* list);
void ipTLGalleySetOneLine(galley* gal, int on);

// ---- releasing text objects ----
// Reading order of two text objects (qsort style).
int ipTLCompareReadingOrder(const IPVis* a, const IPVis* b);
// The first char that is neither a marker nor the private space; -1 when none.
int32_t ipTLFirstVisibleIndex(const tline* line);
// Empty lines at the galley's top dropped and its top moved to the first line with text.
void ipTLGalleyDropEmptyTop(galley* gal);
// The text objects of the buffer leave their galleys and become top-level page objects (in
// reading order); first and last (may be null) receive the first released and the list's last
// object. While undo records, an object that was not a line's char gets an entry putting it
// back at its place, and a char its property dictionary back (lines' chars go back with their
// galleys' snapshots). 0 or the error code.
int ipTLReleaseChars(KVOBuffer* objects, IPPage* page, IPVis** first, IPVis** last);
int ipTLReleaseSelection(IPTLSelection* sel, IPVis** first, IPVis** last);
// The text objects of the page (drawing order) inside the rectangle (within 0.1) or more than
// half of their area in it.
int ipTLReleaseInRect(IPPage* page, const KVORect* rect, IPVis** first, IPVis** last);
// The text in the galley's box, after undo snapshots of the chains of the galleys there.
int ipTLReleaseGalley(galley* gal, IPVis** first, IPVis** last);
// The galley's text (with a selection: only the selected chars, after undo snapshots of its
// chain) turned back into plain page text, as the two above. 0 or the error code.
int ipTLGalleyDissolve(galley* gal, IPTLSelection* sel, IPVis** first, IPVis** last);
// True when the galley can be rebuilt from its text: it is the first box of its chain and every
// box of the chain is on its page.
bool ipGalleyCanRebuild(const galley* gal);
// The galleys of the page whose box meets the rectangle: a new array (free()) and its count.
galley** ipTLSelectGalleysInRect(IPPage* page, const KVORect* rect, int32_t* count);

// ---- showing all text ----
// restore 0: every text object visible (its render byte saved); 1: the invisible ones again.
void ipTLShowAllText(IPPage* page, int restore);
void ipTLShowAllTextInList(IPVis* list, int restore);
// The first text-galley group of a display list, inside groups first.
IPVis* ipTLFindFirstGalley(IPVis* list);
