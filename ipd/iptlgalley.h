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
struct IPDoc;
struct IPColour;
struct IPFont;
struct KVOChain;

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
  double uprightAngle;     // degrees, non-zero while editing keeps a rotated galley upright
  int32_t layoutCount;     // layout passes since the galley was built (0: as read)
  char valign;             // 'T', 'M', 'B', 'F' (0 reads as 'T')
  int32_t restored;        // the attributes came from a stored dictionary
  int32_t pendingNextId;   // NextID of the stored dictionary until the link is made
  int32_t prevId;          // PrevID of the stored dictionary
  int32_t removedLines;    // lines removed since the view last redrew them
  uint8_t visited;         // mark of whole-document passes
  int32_t fontChanged;     // text replacement changed the galley's fonts
  int32_t uprightNesting;  // open edit brackets that turned the galley upright
  double textScale;        // font-size factor of fitting (0: none)
  double leadingScale;     // leading factor of fitting (0: none)
  void* runaround;         // runaround profile buffer, or null
  int32_t runaroundCount;
  KVOQuad baseQuad;        // the quad as the user set it
  uint8_t hfPosition;      // header/footer position code of a header text box (0: none)
};

// ---- construction ----
// A new galley over the rectangle: a text-galley group in the page's object arena appended to
// the display list, a new ID from the document's galley counter, pushed at the head of the
// page's galley list. No lines yet. Null on failure.
galley* ipTLGalleyNew(IPPage* page, const KVORect* rect);
// A new line appended to the galley's run (after its last line, before whatever line of
// another galley followed it). Null on failure.
tline* ipTLGalleyAddLine(galley* gal);
// A galley re-made from its stored dictionary (|id|) on a page with a trusted private
// structure: the document's tline builder runs first when the page has no galleys (none set:
// null); one empty line 12 points below the box top, then the box is filled with lines. Null
// without a stored dictionary or on failure.
galley* ipTLGalleyCreateEmpty(IPPage* page, int32_t id);
// A new galley over the rectangle (page space) holding one paragraph mark of the style for the
// font and size (<= 0: 12), with lines every 1.2 x size down to the rectangle's bottom;
// recorded for undo as a new galley. Its first line, or null.
tline* ipTLGalleyCreateInRect(IPPage* page, const KVORect* rect, float size, IPFont* font, void* user);
// The chain from firstLine becomes a galley (the text-galley group the first char stands in,
// or a new one) with the ID: lines linked, box set, chars gathered under the group, break
// flags turned into markers, locked like its first char. The object after the chain's last
// char, or null.
IPVis* ipTLGalleyCreateOverLines(tline* firstLine, const KVORect* rect, int32_t id);
// Every line from the first to the chain's end gets the galley; box and quad from the
// rectangle (turned with the first char's angle); stored attributes or new ID and derived
// alignment; invisible markers hidden.
void ipTLGalleyInit(galley* gal, const KVORect* rect);
// Break flags left on lines' first chars by the content reader become marker chars at the end
// of the previous lines (tab trailers and hyphens pass to the previous line).
void ipTLGalleyRestoreBreaks(galley* gal);
// A line without chars (but with a char buffer) gets a paragraph mark in the style of the
// document's "Times New Roman" at 12 points; recorded as an insertion.
void ipTLGalleyFixEmptyChain(tline* firstLine);
// A copy with copied lines and chars in the arena; with a page it must hold chars (3 "Cannot
// copy empty galley"), is pushed on the page's list and gets a new ID; without one its ID is 0.
galley* ipTLGalleyCopy(IPPage* page, KVOChain* arena, galley* gal);
// Frees the lines of a detached copy (chars, buffers, lines), its runaround buffer and itself.
void ipTLGalleyFreeDetached(galley* gal);
// What a caller asks of a new text box.
struct IPTextBoxRequest {
  int32_t page;         // 0-based
  istr* text;
  char fontPath[1024];
  char fontName[256];
  IPFont* font;         // may be null
  int32_t size;         // points
  const IPColour* fill;
  const IPColour* stroke;
  char valign;
  int32_t align;        // alignment letter
  KVORect rect;         // view orientation
};
// A text box with the request's text. Null on failure (26 "Font %s not available").
galley* ipTLGalleyCreateFromRequest(IPDoc* doc, const IPTextBoxRequest* request);
// Some line with chars lies below the galley (only the chain's last galley, once laid out).
int ipTLGalleyIsOverset(galley* gal);
// Marks the galley deleted once (kept in the page list for undo), recording that for undo
// when it has lines and is in the page's galley list.
void ipTLGalleyMarkDeleted(IPPage* page, galley* gal);
// Moves the line's galley in the display list to follow obj (null: the list's end).
void ipTLGalleyMoveAfter(IPPage* page, tline* line, IPVis* obj);
// Every char of the galley is clipped by the path (null: none) with the rule (non-zero:
// even-odd).
int ipTLGalleySetCharClip(IPPage* page, galley* gal, IPVis* clip, int rule);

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
// Stores "AllowClippedText" true in the line's galley dictionary. 0 or the error code.
int ipTLGalleySetAllowClipped(tline* line);

// The stored galley dictionary of |ID| becomes the galley's dictionary: BBox (4 numbers) sets the
// box and a quad, Quad (8 numbers: top-left, bottom-left, top-right, bottom-right) the quad and
// box, VAlign the letter ('T' when missing or unknown), integer NextID/PrevID the pending links,
// TS the text scale. Malformed stored values are ignored. Nothing without an ID or stored dict.
void ipTLGalleyApplyStoredDict(IPDoc* doc, galley* gal);
// Integer key set to a stamp ((seconds << 8) | counter), or 0 when off; the page is modified.
int ipTLGalleySetStamp(galley* gal, const char* key, int on);
// Integer value of the key, 0 when missing or no integer.
int32_t ipTLGalleyGetInt(galley* gal, const char* key);
int ipTLGalleySetTextPlus(galley* gal, int on);
int ipTLGalleySetCheckBox(galley* gal);
// TextPlus (true) of the stored dictionary of the ID.
int ipTLGalleyIsTextPlusByID(IPDoc* doc, int32_t id);
int ipTLGalleySetOverset(galley* gal, int on);
int ipTLGalleyGetOverset(galley* gal);
// VAlign letter of the chain's head galley ('T' for none). Setting gives every galley of the
// chain the letter (recorded for undo) and its name (Top, Middle, Bottom, Full; Top for an
// unknown letter) and marks the chain's lines for layout: 1, or 0 when the head had it already.
int ipTLGalleyGetVAlign(const galley* gal);
int ipTLGalleySetVAlign(galley* gal, int letter);
// VAlign names: a name not in the table reads 'T'; a letter not in it writes "Top".
int ipTLGalleyVAlignFromName(const char* name);
const char* ipTLGalleyVAlignName(int letter);

// ---- queries ----
tline* ipTLGalleyGetFirstLine(const galley* gal);
// First line of a text-galley group, null for another object.
tline* ipTLGalleyGetFirstTLine(const IPVis* obj);
tline* ipTLGalleyGetLastTLine(const galley* gal);
// The last line of the run that holds chars (the first line when none does).
tline* ipTLGalleyGetLastTextLine(const galley* gal);
int32_t ipTLGalleyGetID(const galley* gal);
IPPage* ipTLGalleyGetPage(const galley* gal);
const KVOQuad* ipTLGalleyGetQuad(const galley* gal);
const KVOQuad* ipTLGalleyGetBaseQuad(const galley* gal);
void ipTLGalleyGetBBox(const galley* gal, KVORect* out);
// The box in the page's view orientation; false for a galley without lines.
int ipTLGalleyGetPageBBox(const galley* gal, KVORect* out);
// Width of the quad along its own orientation.
float ipTLGalleyGetWidth(const galley* gal);
int ipTLGalleyIsEmpty(const galley* gal);
int ipTLGalleyIsDeleted(const galley* gal);
int32_t ipTLGalleyCountLines(const galley* gal);
int32_t ipTLGalleyCountLinesToText(const galley* gal);
// Lines with chars from the galley's first line to the end of the chain.
int32_t ipTLChainCountTextLines(const galley* gal);
// Some line holds a tab marker or a char with a TabLeader.
int ipTLGalleyHasTabLines(const galley* gal);
// Chars that are neither markers nor tabs.
int32_t ipTLGalleyCountVisibleChars(const galley* gal);
// The enclosing text galley of an object (a group stands for its first child); null when the
// page has no galleys.
galley* ipTLGalleyFromVis(const IPPage* page, const IPVis* obj);
// The galley before it in the page's list; null for the head.
galley* ipTLGalleyGetPrev(const galley* gal, const IPPage* page);
// The distinct galleys met along the whole chain (a galley met again after another counts
// again), of one page (-1: all), TextPlus ones only when asked: a new array (tag
// "ipTLGetGalleys", caller frees) and its count; null and 0 when none.
galley** ipTLGetGalleys(const tline* line, int32_t page, int32_t* count, int textPlusOnly);
galley** ipTLGetGalleysOnPage(const tline* line, int32_t page, int32_t* count);
// The point lies within the tolerance in the quad of an unlocked galley of the chain on the page.
int ipTLGalleyAtPoint(const tline* line, const IPPage* page, const KVOPoint* point, float tolerance);
// The object is a text object among the chain's chars up to its last line with chars.
int ipTLChainHasChar(const tline* line, const IPVis* obj);
// The display-list object after the chain's last char, skipping chars of the chain; null when
// none.
IPVis* ipTLChainLastObject(const tline* line);
// Drops every LF unit of the text in place (CR LF becomes CR, a lone LF vanishes).
void ipTLNormaliseNewlines(char16_t* text);

// ---- marks ----
void ipTLGalleyMarkLines(galley* gal);
void ipTLGalleySetVisited(galley* gal, int value);
int ipTLGalleyIsVisited(const galley* gal);
void ipTLGalleySetFontChanged(galley* gal);
int32_t ipTLGalleyGetRemovedLines(const tline* line);
void ipTLGalleyClearRemovedLines(const tline* line);
// The box of the first spare line with one, united with the boxes of the following removed
// lines (count - 1 of them); false when none has a box.
int ipTLGalleyGetRemovedBox(const tline* line, KVORect* out);

// ---- char iteration ----
typedef int (*IPTLCharFn)(IPVis* ch, void* user);
// fn for every char of every line of the galley, in order; the first non-zero result stops the
// walk and the thread's error code is returned.
int ipTLGalleyEnumChars(galley* gal, IPTLCharFn fn, void* user);
// Every char gets the fill colour (render mode left as it is).
int ipTLGalleySetCharColour(galley* gal, const IPColour* colour);
// The first char of the galley's first line that holds chars.
IPVis* ipTLGalleyGetFirstChar(const galley* gal);
// Its first glyph is an object of its page's display list.
int ipTLGalleyHasTextOnPage(const galley* gal);
// A galley with lines whose group is locked.
int ipTLGalleyIsLocked(const galley* gal);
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
// Some galley of the chain has a clip and no visible char (above U+0020, markers excepted) of
// a galley with a clip meets that galley's clip box.
int ipTLIsHiddenByClip(const tline* line);
// For every line of the chain, each clip that cuts its text is removed from the page. 0 or
// the error.
int ipTLRemoveTextClips(tline* line);
// The same, recording for each char that loses its clip an undo entry on the document's
// selection. 0 or the error.
int ipTLRemoveClipUndoable(tline* line);
