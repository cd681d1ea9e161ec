// The object selection of a document and its undo stack: selecting the objects of a page that
// lie in rectangles, scaling and deleting the selection as one undo step, and the undo records
// that object deletions, glyph removals and text-layout edits leave. The selection record is
// IPSelect (ipd/ippagesvc.h), one per document, used by the thread working on that document.
// Objects are visual objects of a page's display list (ipd/ipvisual.h); page indexes are 0-based.
// All selected objects lie on one page (the selection page). Undo entries are IPUndoEntry
// records bump-allocated from the selection's undo arena; the stack holds pointers to them in
// push order, and an entry popped by undo gives its arena space back (with everything
// allocated after it). Named steps are bracketed by a begin mark and an end mark that carry
// their nesting level. An entry that names a page record has its object pointers forgotten
// when that record is freed (ipSelectDropPage), so no entry points into a freed arena.
// Functions accept a null selection and then do nothing and return 0.
#pragma once
#include <cstdint>

#include "global/ichar.h"
#include "global/kvoGeom.h"
#include "global/kvoQuad.h"
#include "ipd/ipcolor.h"
#include "ipd/ipservices.h"
#include "ipd/iptlselect.h"

struct IPSelect;
struct IPVis;
struct IPPage;
struct tline;
struct IPArray;
struct IPStream;
struct IPDoc;
struct IPDict;
struct galley;

// Undo record kinds of the text layout kept on the same stack.
constexpr int32_t IP_TLUNDO_DELETE_OBJECT = 32778;

// Undo entry types of the page-content code (text-layout kinds are 0x8000 and above).
constexpr uint16_t IP_UNDO_FORGOTTEN = 0;  // its page record was freed: undoing does nothing
constexpr uint16_t IP_UNDO_MOVE = 1;
constexpr uint16_t IP_UNDO_SCALE = 2;
constexpr uint16_t IP_UNDO_ROTATE = 3;
constexpr uint16_t IP_UNDO_HIDE = 4;
constexpr uint16_t IP_UNDO_SHOW = 5;
constexpr uint16_t IP_UNDO_UNGROUP = 7;
constexpr uint16_t IP_UNDO_DELETE = 10;
constexpr uint16_t IP_UNDO_PASTE = 11;
constexpr uint16_t IP_UNDO_INSERT_IMAGE = 12;
constexpr uint16_t IP_UNDO_RELEASE_CLIP = 13;
constexpr uint16_t IP_UNDO_MAKE_CLIP = 14;
constexpr uint16_t IP_UNDO_TEXT_CLIP = 27;
constexpr uint16_t IP_UNDO_FILL_COLOUR = 17;
constexpr uint16_t IP_UNDO_STROKE_COLOUR = 18;
constexpr uint16_t IP_UNDO_REMOVE_FILL = 19;
constexpr uint16_t IP_UNDO_REMOVE_STROKE = 20;
constexpr uint16_t IP_UNDO_LOCK = 23;
constexpr uint16_t IP_UNDO_UNLOCK = 24;
constexpr uint16_t IP_UNDO_LAYERS = 25;
constexpr uint16_t IP_UNDO_ARROWS = 26;
constexpr uint16_t IP_UNDO_REDACTION = 28;
constexpr uint16_t IP_UNDO_TIDY_PARAS = 29;
constexpr uint16_t IP_UNDO_ROTATE_PAGE = 40;
constexpr uint16_t IP_UNDO_ADD = 44;
constexpr uint16_t IP_UNDO_LINE_WIDTH = 45;
constexpr uint16_t IP_UNDO_RESIZE_PAGE = 47;
constexpr uint16_t IP_UNDO_OPACITY = 49;
constexpr uint16_t IP_UNDO_BORDER = 50;
constexpr uint16_t IP_UNDO_PATTERN_MATRIX = 51;
constexpr uint16_t IP_UNDO_CROP_PAGE = 54;
constexpr uint16_t IP_UNDO_ANNOT = 55;         // 55, 56: annotation edits
constexpr uint16_t IP_UNDO_WIDGET = 57;        // 57, 58: form-field widget edits
constexpr uint16_t IP_UNDO_LINE_POINTS = 59;
constexpr uint16_t IP_UNDO_DASH = 60;
constexpr uint16_t IP_UNDO_BEGIN = 21;
constexpr uint16_t IP_UNDO_END = 22;
constexpr uint16_t IP_UNDO_TEXT_LAYOUT = 0x8000;
// Labels hold at most 39 bytes of UTF-8 and a terminating zero.
constexpr int IP_UNDO_LABEL = 40;

// Side record of a begin or end mark.
struct IPUndoMark {
  int32_t level;
  char label[IP_UNDO_LABEL];
  int32_t changes;  // begin marks: the document's change counter when the step began
};

// The fill and stroke colours an entry puts back. Kept beside the entry, not in it: most
// entries (a typed char, a line of a snapshot) have no colours to keep.
struct IPUndoColours {
  IPColour fill;
  IPColour stroke;
};

// One undo entry: what undoing one change needs.
struct IPUndoEntry {
  uint16_t type;
  int32_t count;               // text-layout entries: element count of their data
  char label[IP_UNDO_LABEL];
  uint8_t reselect;            // select the object again when undoing
  uint16_t paint;
  IPVis* object;
  IPVis* previous;             // the object's previous object (null: first of its list)
  IPVis* next;                 // the object's next object
  IPVis* parent;               // the object's enclosing group (null: top level)
  IPVis* last;                 // ungrouping: the group's last child
  void* side;                  // marks: IPUndoMark
  int32_t page;                // 0-based page; a begin mark: the caller's tool code
  IPPage* pageRecord;          // the page record the entry was made on
  IPPage* pageRecord2;         // text-layout entries: a second page their record points into
  tline* line;                 // a text character: the text line it was taken from
  int32_t lineCount;
  int32_t value2;              // text-layout entries: their second argument
  IPMatrix matrix;             // transforms: the transform applied; 51: the old pattern matrix
  float value;                 // transforms: its parameter; 49: the old opacity
  // Attribute, layer, page and annotation entries.
  IPUndoColours* colours;      // the colours before the change (undo arena), only on the entries
                               // that put colours back (ipSelectUndoEntryColours); else null
  void* annotObject;           // 55: the annotation object
  KVORect rect;                // 55-58: the annotation's or widget's area
  int32_t mediaFlag;           // 54: the MediaBox was saved too
  KVORect mediaBox;            // 54
  KVORect cropBox;             // 54
  IPArray* dash;               // 60: the path's dash array (null: none)
  float dashPhase;             // 60
  IPVis** objects;             // 25: the objects whose layer changed (undo arena)
  int32_t objectCount;         // 25
  KVOPoint points[2];          // 59: the line's start and end point before the move
  int32_t arrows[2];           // 26: the line's start and end arrow kinds before the change
  // The form groups around the object (nearest first) when the entry was made: the stream of
  // each one unchanged then, null for one already changed (undo arena; null: no forms).
  IPStream** cleanForms;
  int32_t formCount;
};

// What an undo reports to the view: the area to repaint (page space), a second area when it
// does not meet the first (empty when none), the page to show, the tool code of an undone
// step and the object to select.
// Rotating, resizing or cropping pages sets the page-geometry flag (the view lays out again)
// and, with a page list (heap, owned by the info), the page-change flag; undoing a lock sets
// the lock flag (nothing to repaint); restored fill colours set the colours flag. Annotation
// and widget entries hand the item, its object and the entry type to the caller, who
// reverses the change.
struct IPUndoInfo {
  KVORect repaint;
  KVORect second;
  int32_t page;
  int32_t tool;
  IPVis* object;
  uint8_t pageGeometry;
  uint8_t pageChange;
  uint8_t lock;
  int32_t colours;
  void* annotItem;
  void* annotObject;
  int32_t annotType;
  int32_t* pages;
  int32_t pageCount;
  // Text-layout undo: where to put the text caret and whether to lay the text out again from
  // the caret's line (reflow mode 1: the caret's paragraph in place; else a reflow).
  uint8_t clearCaret;
  uint8_t textCaret;
  IPTLSelection caret;
  uint8_t reflow;
  int32_t reflowMode;
};

// Colour replacement request of ipPageReplaceColours, filled by its caller. Nothing matches
// without a find colour; red, green and blue (0-255) are the find colour's components
// (ipColourGetRGBComponents). The changed bounds and count accumulate over the pages asked.
struct IPColourReplace {
  const IPColour* find;
  int32_t red;
  int32_t green;
  int32_t blue;
  int32_t replaceFill;
  int32_t replaceStroke;
  const IPColour* replacement;
  int32_t convert;   // handed to the set-colour operations
  int32_t text;      // "Change &text"
  int32_t graphics;  // "Change &graphics"
  KVORect changedBounds;
  int32_t changedCount;
};

// ---- membership ----
// Empties the selection (the undo stack stays). 0.
int ipSelectClear(IPSelect* select);
// Adds the object as it is (no promotion); nothing when it is selected already. An object of
// another page record than the selected ones starts a new selection. 0 or 4 "KVOBuffer expand".
int ipSelectAddRaw(IPSelect* select, IPPage* page, IPVis* object);
// Adds or removes one object: refused (0, nothing set) for a missing or locked object, one
// hidden or of switched-off optional content, an image while the document's text is hidden
// and a guide or margin path while guides are not shown. A selected object's slot becomes
// null (removed set); another object is added with promotion (removed cleared). 0 or 4.
int ipSelectToggleObject(IPSelect* select, IPVis* object, IPPage* page, int* removed);
// ipSelectToggleObject, then ipSelectDropMixedGuides.
int ipSelectToggle(IPSelect* select, IPVis* object, IPPage* page);
// With guide or margin paths selected together with other objects, the guide paths' slots
// become null.
void ipSelectDropMixedGuides(IPSelect* select);
// In the document's selection the first slot holding oldObject holds newObject instead.
void ipSelectReplaceObject(IPDoc* doc, IPVis* oldObject, IPVis* newObject);

// ---- selecting ----
// The calling thread's test of rectangle selection: 0 (the start) takes the objects that
// touch the rectangle, 1 only those that lie inside it (clipped boxes, tolerance 0.1).
void ipSetRectSelectMode(int enclose);
int ipGetRectSelectMode(void);
// Toggles every selectable, visible, unlocked object of the page that touches the rectangle
// (the touch mode): its box overlaps it and either lies inside it (tolerance 0.1) or its shape
// meets it (paths by their geometry, text and images by their box and the boxes of the clip
// paths over them, groups through their children); clip groups are entered, other groups
// selected whole.
// In the enclose mode only objects inside it are toggled. Guide paths selected together with
// other objects are dropped afterwards. 0 or the error.
int ipSelectRect(IPSelect* select, int32_t pageIndex, const KVORect* rect);
// Toggles the topmost selectable, shown object of the page hit at the point (page space)
// within the tolerance (ipVisHitPointTol; clip groups entered, guides only while shown, images
// not while the text is hidden); a locked topmost object selects nothing. removed (when
// given) tells whether the toggle took the object out of the selection. Guide paths selected
// with other objects are dropped afterwards. 0 or the error.
int ipSelectAtPoint(IPSelect* select, int32_t pageIndex, const KVOPoint* point, int* removed, float tolerance);
// Adds, without toggling or promotion, the selectable visible objects of the page whose box
// overlaps one of the rectangles and lies inside it within 1.0 (a text object may stick out
// by less than 1 at one end vertically; a group passes when all its members do). 0 or the
// error.
int ipSelectRects(int32_t pageIndex, IPSelect* select, const KVORect* rects, int32_t count);
// Clears the selection, then adds (with promotion) every object of the page, clip groups
// entered, that is selectable, shown, unlocked and not skipped in rendering; guides selected
// with other objects are dropped. 0 or the error (the page lookup's).
int ipSelectAll(IPSelect* select, int32_t pageIndex);
// Toggles every selectable, visible object of the list from first (clip groups entered). 0 or
// the error.
int ipSelectAddList(IPVis* first, IPPage* page, IPSelect* select);
// Adds, with promotion, every selectable, unlocked, visible object from first up to (not
// including) stop, clip groups entered. 0 or the error.
int ipSelectAddRange(IPSelect* select, IPPage* page, IPVis* first, IPVis* stop);
// Clicking through stacked objects: the next candidate below the object (going back in
// drawing order, clip groups entered, round from the bottom of the page to its top) whose
// shape contains the point; the object itself when no other one does. Candidates are
// selectable, painted, unlocked and shown, no image while the text is hidden and no guide
// while guides are not shown.
IPVis* ipSelectNextUnderPoint(IPPage* page, IPVis* object, const KVOPoint* point);
// Whether an unlocked text object's box holds the point.
int ipPageHasTextAtPoint(IPPage* page, const KVOPoint* point);
// The topmost selectable, unlocked, shown path or text object (no clip path) at or after
// first in drawing order (all groups entered) hit at the point within the tolerance; null.
IPVis* ipPageGetTopPathOrTextAt(IPPage* page, IPVis* first, const KVOPoint* point, float tolerance);
// Whether the topmost selectable, unlocked, shown object of the page (clip groups entered)
// that is selected with its shape holding the point, or hit within the tolerance, is selected
// or lies inside a selected group. False when the page is not loaded.
int ipSelectHitsSelection(IPSelect* select, int32_t pageIndex, const KVOPoint* point, float tolerance);
// Whether a selected object (a group by its members) contains the point.
int ipSelectContainsPoint(const IPSelect* select, const KVOPoint* point);

// ---- queries (0, null or -1 when nothing is selected; -2 for values that differ) ----
// Non-null slots, counted afresh.
int32_t ipSelectGetCount(const IPSelect* select);
IPVis* ipSelectGetFirst(const IPSelect* select);
// Selected leaf objects (a group counts its non-group descendants; a text galley counts as one
// with galleysAsOne); *groups receives the number of selected promotable groups.
int32_t ipSelectCountLeaves(const IPSelect* select, int32_t* groups, int galleysAsOne);
// At most one object selected; isGroup tells whether it is a group.
int ipSelectIsSingle(const IPSelect* select, int* isGroup);
// At most one object selected and it is not a clip path.
int ipSelectIsSingleNonClip(const IPSelect* select);
// One leaf and no promotable group selected, and the first selected image ends the list of a
// clip group holding at most two objects (nested groups by their contents, no-paint paths not
// counted).
int ipSelectIsClippedImage(const IPSelect* select);
// With exactly one object selected: whether no selectable, painting, non-guide object is drawn
// before it (at back) or after it (at front). True when nothing is selected, false for more.
int ipSelectIsAtBack(IPSelect* select, int32_t pageIndex);
int ipSelectIsAtFront(IPSelect* select, int32_t pageIndex);
// Something selected, no guide among it, and the selected object drawn last is a path that is
// not a clip path.
int ipSelectCanMakeClip(IPSelect* select, int32_t pageIndex);
// Some selected object is stroked; some selected path is stroked, or a Select, Clip, Form or
// Arrows group (nested ones too) holds one.
int ipSelectHasStroked(const IPSelect* select);
int ipSelectHasStrokedPaths(const IPSelect* select);
// The text galleys of the selection in slot order: those held by selected Select and Form
// groups (nested ones searched) and selected galleys that hold characters. A new array (caller
// frees) of *count galleys; null for none.
galley** ipSelectGetGalleys(const IPSelect* select, int32_t* count);
// Without all: some galley is selected. With all: every directly selected galley counted is a
// TextPlus galley (true also without galleys).
int ipSelectHasGalleys(const IPSelect* select, int all);
// Some selected object is an image or a Select, Clip or Form group holding one; with
// includePatterns also a path filled with a pattern whose resources hold an image.
int ipSelectHasImages(const IPSelect* select, int includePatterns);
// Every selected object is an image, an image-filled pattern path, a text galley (hasGalley)
// or a group holding only images and non-painting, clip or border paths.
int ipSelectIsImagesOnly(const IPSelect* select, int* hasImage, int* hasGalley);
// The union of the selected objects' quads (no-paint paths left out) and the selection's page;
// false when nothing is selected or the page is not loaded.
int ipSelectGetQuad(IPSelect* select, KVOQuad* out, int32_t* pageNumber);
// One refresh rectangle per selected object: its box normalised, grown by half its line width
// when that is not 0. A new array (caller frees) with a slot for every selection slot; *count
// the rectangles filled. Null when the selection is not on that loaded page.
KVORect* ipSelectGetRefreshRectArray(IPSelect* select, int32_t pageIndex, int32_t* count);
// The union of the refresh rectangles (the zero rectangle when nothing is selected); whether
// the selection lies on that loaded page.
int ipSelectGetBBox(IPSelect* select, int32_t pageIndex, KVORect* out);
// The common paint of the selection's leaves (not selectable leaves, special text markers,
// border and background paths and arrow heads passed over): the fill and stroke colours held,
// their states (0 common, -1 none, -2 differing), the common line width (-1 when none or
// differing) and the stroked state (1 stroked, 0 not, -2 mixed; may be null). All states -1
// with nothing selected, the page not loaded or more than 4,000 leaves. 0.
int ipSelectGetCommonPaint(IPSelect* select, int32_t pageIndex, IPColour* fill, IPColour* stroke,
                           int32_t* fillState, int32_t* strokeState, float* lineWidth, int32_t* strokedState);
// The line-width rule of ipSelectGetCommonPaint alone. 0.
int ipSelectGetCommonLineWidth(IPSelect* select, int32_t pageIndex, float* width);
// The colour-space kind of the selection's paint: the first leaf's fill, then stroke kind,
// kept while every later leaf's painted kinds equal it, else DeviceRGB (also with nothing
// selected or more than 1,000 leaves). Gray kinds give 1 component, RGB 3, CMYK 4; other kinds
// the device colour that the last colour examined resolves to (DeviceGray when none).
int ipSelectGetColourModel(IPSelect* select, int32_t* components, int32_t pageIndex);
// The horizontal and vertical scale the selected objects share (a factor differing by 5e-4 or
// more becomes 1): form groups by their form matrix, texts, images and galleys 1, groups by
// their members, other objects by their matrix. Both 1 when nothing is selected. 0.
int ipSelectGetCommonScale(IPSelect* select, int32_t pageIndex, float* x, float* y);
// With exactly one object selected: its matrix's rotation in degrees; its skew in whole
// degrees (halves away from zero) modulo 180 with the angle's sign. Otherwise 0.
double ipSelectGetRotation(const IPSelect* select);
double ipSelectGetSkew(const IPSelect* select);
// The start and end arrow kinds of the selected paths' arrows groups (-1 for a kind that
// differs; guides do not count after the first path). 0 and 0 beyond 1,000 leaves.
int ipSelectGetCommonArrows(IPSelect* select, int32_t* start, int32_t* end, int32_t pageIndex);
// The optional-content owner all leaves share; null when two differ.
IPDict* ipSelectGetCommonLayer(IPSelect* select, int32_t pageIndex);
// The OR of the selected paths' guide flags (non-zero: guides are selected).
int ipSelectGetGuideFlags(const IPSelect* select);
// The selection is exempt from the "LockLeft" restriction: it holds objects and all of them
// are guides (drawing aids, not page content).
int ipSelectIsLockExempt(const IPSelect* select);
// Every selected object is a stroked straight horizontal (vertical) line or a group of stroked
// paths, and each path starts within 1 in y (x) of the one before.
int ipSelectIsHorizontalLines(const IPSelect* select);
int ipSelectIsVerticalLines(const IPSelect* select);
// The two points of the one selected path made of two nodes (a move then a line); false
// otherwise.
int ipSelectGetLineEnds(const IPSelect* select, KVOPoint* start, KVOPoint* end);

// ---- colours ----
// Replaces, on the page, fill and stroke colours within 12 of the request's find components by
// its replacement (texts and graphics as asked; Select, Clip, Form, Arrows, Border and
// Signature groups entered, text galleys with texts); each change is recorded as a fill-colour
// or stroke-colour undo entry (the caller brackets the pages in one step), counted in *changed
// and the request, and its box joined to the bounds when bounds is set. 0, the undo's error,
// or 10 "missing arguments for ipPageReplaceColours".
int ipPageReplaceColours(IPPage* page, IPSelect* select, IPColourReplace* request, int bounds, int32_t* changed);
// The colour as RGB 0-255 components. 0, or 10 without a colour (components 0).
int ipColourGetRGBComponents(IPPage* page, const IPColour* colour, int32_t* red, int32_t* green, int32_t* blue);
// Every component of the colour within 12 of the target (both ends included).
int ipColourMatchesRGB(IPPage* page, const IPColour* colour, int32_t red, int32_t green, int32_t blue);

// Records a move (type 1), scale (2) or rotation (3) of the object about to be transformed:
// the matrix and its parameter under the label. Nothing (0) while suspended, with nothing
// selected or the page not loaded. 0 or 4.
int ipSelectUndoSaveTransform(IPSelect* select, int32_t pageIndex, IPVis* object, uint16_t type, const char* label,
                              const IPMatrix* matrix, float value);
// The label (40 bytes) and level of a begin or end mark: 0, or 35 "Not a mark" for another
// entry.
int ipSelectUndoGetMark(const IPUndoEntry* entry, char* label, int32_t* level);
// which 1: every paintable leaf of the selection (paths and texts, clips and guides passed
// over) is filled with the colour, each with an undo entry (no step of its own: the caller
// opens one); stroke-only paths and texts are filled as well. 0; 26 when nothing was
// paintable; 4.
int ipSelectSetPaintColour(IPSelect* select, const IPColour* colour, int32_t pageIndex, int which, int convert);
// Suspends (1) or resumes (0) undo recording; suspensions nest.
void ipSelectUndoSuspend(IPSelect* select, int suspend);
// Opens and closes an undo step: records saved in between undo together. Begin: 0 or 4.
// End: 0; 26 when the step recorded nothing (its begin mark is dropped again); 26 with error
// 21 "No undos left" on an empty stack. Both do nothing and return 0 while suspended.
int ipSelectUndoBegin(IPSelect* select, const char* label);
int ipSelectUndoEnd(IPSelect* select);
// ipSelectUndoBegin with a 16-bit label (converted to UTF-8 first; a label that does not
// convert gives 4); the Page form also keeps the caller's tool code in the begin mark, which
// the undo of the step reports in IPUndoInfo::tool.
int ipSelectUndoBeginIChar(IPSelect* select, const ichar* label);
int ipSelectUndoBeginICharPage(IPSelect* select, const ichar* label, int32_t tool);
// Drops the most recent step without undoing it: a closed step whose end mark is on top with
// both marks, or else the entries above the nearest open begin mark with that mark (the step
// level goes back to the mark's); without any begin mark, only the top entry. Page lists the
// dropped entries own are freed. Nothing while suspended or on an empty stack.
void ipSelectUndoRollback(IPSelect* select);
// Undo for the view: ipSelectUndo with recording suspended; when the page it reports is
// loaded, the repaint rectangle and a second rectangle (when not empty) are turned by the
// page's rotation into display space. As ipSelectUndo, a new info or null.
IPUndoInfo* ipSelectUndoForDisplay(IPSelect* select);
// Saves the record that undoes removing the object from its page. 0 or the error.
int ipSelectUndoSaveDelete(IPSelect* select, IPVis* object, int32_t pageIndex, const char* label, int flag);
// Saves the record that undoes removing a glyph object from a text line. 0 or the error.
int ipSelectUndoSaveChar(IPSelect* select, IPVis* glyph, int32_t pageIndex, const char* label, int flag,
                         tline* line);
// Saves the record that undoes inserting a run of objects: the run follows `after` (or opens
// the list of `parent`, or the page's list, when after is null) and ends before `follower`.
// Undoing cuts the run out again; objects deleted earlier in the same step that lie inside
// the run (moved objects) are taken out of it so that their own entries can put them back.
// 0 or the error.
int ipSelectUndoSavePaste(IPSelect* select, int32_t pageIndex, IPVis* after, IPVis* follower, IPVis* parent);
// Saves the record that undoes releasing a text clip: the group's texts clip again (render
// mode 7). 0 or the error.
int ipSelectUndoSaveTextClip(IPSelect* select, int32_t pageIndex, IPVis* group);
// Saves the record that undoes dissolving the group (its neighbours, first and last child):
// type 7 "ungroup selection", or with releaseClip type 13 "convert from clipping mask", which
// also keeps the clip path's paint kind. 0 or the error.
int ipSelectUndoSaveUngroup(IPSelect* select, int32_t pageIndex, IPVis* group, int releaseClip);
// Saves the object's fill (type 17) or stroke (type 18) colour with its paint kind or render
// mode. Nothing for an object that is not selectable. 0 or the error.
int ipSelectUndoSaveColour(IPSelect* select, IPVis* object, int32_t pageIndex, uint16_t type, int reselect);
// Saves the object's line widths. Nothing for an object neither filled nor stroked. 0 or the error.
int ipSelectUndoSaveLineWidth(IPSelect* select, IPVis* object, int32_t pageIndex);
// The selected objects (empty slots left out) as a new heap array (caller frees); null for
// none (count 0) or with error 4.
IPVis** ipSelectGetVisArray(const IPSelect* select, int32_t* count);
// The selected objects of a selection on the given loaded page, as ipSelectGetVisArray gives
// them. 0 with *objects null when nothing is selected there (nothing to do); 0 with the array
// (caller frees); or the error (page not loaded, memory).
int ipSelectObjectsOnPage(const IPSelect* select, int32_t pageIndex, IPPage** page, IPVis*** objects, int32_t* count);
// Number of undo steps on the stack (a closed step counts once, an open one too, and every
// entry outside a step once).
int32_t ipSelectUndoCount(const IPSelect* select);

// Adds the object, promoted to its outermost enclosing group of a promotable kind (Select,
// Shade, Form, Text galley, Arrows, Border, Signature) unless keepAsIs is set; nothing when it is selected already
// (directly or inside a selected group). The selection page becomes the page's. 0 or 4.
int ipSelectAdd(IPSelect* select, IPPage* page, IPVis* object, int keepAsIs);
// Whether the object is selected, directly or inside a selected group.
int ipSelectIsSelected(const IPSelect* select, const IPVis* object);
// The page of the selected objects (-1 when nothing was selected yet).
int32_t ipSelectGetPage(const IPSelect* select);

// ---- undo stack ----
int ipSelectUndoIsSuspended(const IPSelect* select);
// The document was saved or opened: the stack as it stands becomes its saved position, and
// the changes made before no longer count.
void ipSelectUndoMarkSaved(IPSelect* select);
// 1 while the document is as saved: the stack stands at the saved position and every change
// since was one an undo step takes back. There is no redo, so undoing below the saved position
// makes it unreachable until the next save (new steps after that are other changes); so do
// clearing the stack away from it and forgetting an entry above it. A change made outside
// every open step and outside an undo, a step dropped while the document changed in it (empty
// or rolled back) and a failed undo each leave the document changed until the next save.
int ipSelectUndoIsAtSaved(const IPSelect* select);
// A step of the editor's own that changes nothing of the user's (text made editable, its
// paragraph marks tidied) was recorded above height: when the saved position stood at height,
// it moves up to the top, so that undoing the user's edits down to the step reads as saved,
// and so does undoing the step itself (the document is then as it was saved or opened).
void ipSelectUndoKeepSaved(IPSelect* select, int32_t height);
// Every mark of the document as modified reaches this (ipDocSetModified): a change outside
// every open step and outside an undo is one no undo takes back.
void ipSelectUndoNoteChange(IPSelect* select);
// Raises (1) or lowers (0) the reversal count around work that completes an undo (the layout
// its info asks for): changes meanwhile belong to the undo. Nests; ipSelectUndo raises it
// itself while it runs.
void ipSelectUndoReversing(IPSelect* select, int on);
// Puts an entry (allocated from the selection's arena) on the stack. 0 or 4.
int ipSelectUndoPush(IPSelect* select, IPUndoEntry* entry);
// Takes the top entry off: null with error 21 "No undos left" on an empty stack.
IPUndoEntry* ipSelectUndoPop(IPSelect* select);
IPUndoEntry* ipSelectUndoPeek(const IPSelect* select);
// Gives the entry's arena space back (and that of everything allocated after it).
void ipSelectUndoRelease(IPSelect* select, IPUndoEntry* entry);
// The label of the top entry (a mark's own label); "" when the stack is empty.
const char* ipSelectUndoGetTopLabel(const IPSelect* select);
// A zeroed entry of the type with the label (cut to 39 bytes) from the undo arena; null with
// error 4.
IPUndoEntry* ipSelectUndoNewEntry(IPSelect* select, uint16_t type, const char* label);
// The entry's colour record, made zeroed in the undo arena on first use (after the entry, so
// that ipSelectUndoRelease gives it back with it); null with error 4.
IPUndoColours* ipSelectUndoEntryColours(IPSelect* select, IPUndoEntry* entry);
// A new entry about the object (its neighbours and group saved) made on the page record.
IPUndoEntry* ipSelectUndoNewObjectEntry(IPSelect* select, uint16_t type, const char* label, IPVis* object,
                                        int32_t pageIndex, IPPage* page);
// Links the entry's object back where it stood: after its saved previous object, else first
// in its saved group or on the page (the page's last object follows); its box joins the
// repaint rectangle and, with the reselect flag, it is selected.
void ipSelectUndoRelink(IPSelect* select, IPUndoEntry* entry, IPUndoInfo* info);
// Neutralises the entries made on the page record (type 0, object pointers cleared).
void ipSelectUndoForgetPage(IPSelect* select, IPPage* page);
// After the page sequence changed: every entry's page (and its list of pages) follows its page
// to newIndex[old index] (oldCount of them; -1 for a page that went). When an entry's page
// went, the stack is emptied: that step can no longer be taken back.
void ipSelectUndoRenumberPages(IPSelect* select, const int32_t* newIndex, int32_t oldCount);
// Undoes the top entry or the top step: deleted objects are linked back between their saved
// neighbours, transforms are reversed, forgotten entries and text-layout entries without a
// reversal here are only dropped. A new IPUndoInfo (free with ipUndoInfoFree), or null: with
// nothing to undo (error cleared) or on failure (the error).
IPUndoInfo* ipSelectUndo(IPSelect* select);
void ipUndoInfoFree(IPUndoInfo* info);

// The transforms, arrangement, clipping and deletion of the selection.
#include "ipd/ipselecttransform.h"
