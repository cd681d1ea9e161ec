// Text-layout undo: the entries the text layout pushes on the undo stack of the document's
// object selection (kinds with the high bit set), between the callers' named begin and end
// marks. ipTLUndoSave records the state of one display-list object before one attribute changes;
// the recorders push an IPTLUndoRecord (entry kind 0x802B) describing a change of the line and
// galley structure. ipSelectUndo hands a step whose top is an end mark or an entry of these
// kinds to ipTLUndoStepDeferred, which undoes it newest entry first and tells the view what to
// redraw and where the caret goes. Records point at live lines and galleys: an entry whose page
// record (or second page record) is freed is forgotten (ipSelectUndoForgetPage). Nothing is
// recorded while the stack is suspended. Editing thread only.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"
#include "ipd/ipfobject.h"
#include "ipd/ipmatrix.h"
#include "ipd/iptlselect.h"

struct IPSelect;
struct IPVis;
struct IPDict;
struct IPName;
struct IPPage;
struct IPFont;
struct IPUndoEntry;
struct IPUndoInfo;
struct tline;
struct galley;

// Entry kinds of single objects (0x800A, a removed char, is IP_TLUNDO_DELETE_OBJECT).
constexpr uint16_t IP_TLUNDO_CHAR_SPACING = 0x8013;
constexpr uint16_t IP_TLUNDO_WORD_SPACING = 0x8014;
constexpr uint16_t IP_TLUNDO_FONT_SIZE = 0x8016;
constexpr uint16_t IP_TLUNDO_FONT = 0x8017;
constexpr uint16_t IP_TLUNDO_ATTRIBUTE = 0x8018;
constexpr uint16_t IP_TLUNDO_RISE = 0x801B;
constexpr uint16_t IP_TLUNDO_COLOURS = 0x8020;
constexpr uint16_t IP_TLUNDO_CONTENT_ID = 0x8021;
constexpr uint16_t IP_TLUNDO_PARA_STYLE = 0x8022;
constexpr uint16_t IP_TLUNDO_DECORATION = 0x802A;
constexpr uint16_t IP_TLUNDO_RECORD = 0x802B;
constexpr uint16_t IP_TLUNDO_HORIZ_SCALE = 0x8030;
constexpr uint16_t IP_TLUNDO_GLYPH = 0x8034;
constexpr uint16_t IP_TLUNDO_TEXT_STATE = 0x8035;
constexpr uint16_t IP_TLUNDO_LINE_CHARS = 0xC001;

// Record kinds of IPTLUndoRecord.
enum : uint8_t {
  IP_TLREC_REFLOW = 1,
  IP_TLREC_DELETE = 2,
  IP_TLREC_INSERT = 3,
  IP_TLREC_SNAPSHOT = 4,
  IP_TLREC_SELECTION = 5,
  IP_TLREC_GALLEY_BBOX = 6,
  IP_TLREC_GALLEY_LINK = 9,
  IP_TLREC_NEW_GALLEY = 10,
  IP_TLREC_MAKE_SPARES = 11,
  IP_TLREC_SPLIT_GALLEYS = 12,
  IP_TLREC_JOIN_GALLEYS = 13,
  IP_TLREC_VALIGN = 14,
  IP_TLREC_GALLEY_DELETED = 15,
  IP_TLREC_TAB = 16,
  IP_TLREC_REBUILD_GALLEY = 18,
  IP_TLREC_INDENT = 19,
  IP_TLREC_LIST = 20,
  IP_TLREC_EXTENTS = 21,
};

// A change of the line and galley structure. Which fields a kind uses:
// 1 line, selection, mode; 2, 3, 10, 15, 18 line, index, ch (15: the galley's group), after,
// before; 5 line, selection; 6 line, gal, box; 9 line (a, may be null), line2 (b), mode (flag);
// 11 line (first), line2 (last); 12 line, line2 (next); 13 line, line2 (next), gal (the next
// line's galley), before (the object before that galley), box and quad of the first galley;
// 21 line, box (left and right: the line's extents before the change);
// 14 line, letter; 16 line, tab (stop dictionary), value (position), level (leader), mode
// (type letter); 19 line, value (delta); 20 line, level, mode (list type).
struct IPTLUndoRecord {
  uint8_t kind;
  tline* line;
  tline* line2;
  IPTLSelection selection;
  int32_t index;
  int32_t mode;
  IPVis* ch;
  IPVis* after;
  IPVis* before;
  galley* gal;
  KVORect box;
  KVOQuad quad;
  char letter;
  IPDict* tab;
  float value;
  int32_t level;
};

// A galley snapshot (record kind 4): the header, then `chars` char pointers, `lines` counts and
// `lines` baselines in one block.
struct IPTLSnapShot {
  uint8_t kind;
  tline* first;
  int32_t lines;
  int32_t chars;
  int32_t layoutCount;
  tline* following;
  int32_t* counts;
  float* baselines;
  KVORect box;  // the galley's box and quad: a layout since may have grown or moved them
  KVOQuad quad;
};

// Payloads of the size (0x8016: the size), word-spacing (0x8014), rise (0x801B: the rise) and
// font (0x8017) entries.
struct IPTLWordSpacingUndo {
  float set;
  float applied;
};
// Payload of a font-size entry (0x8016): the effective size before the change, then the base
// size a layout restores and the text-state size (a bare float is taken as the size alone).
struct IPTLSizeUndo {
  float size;
  float baseSize;
  float setSize;
};
struct IPTLFontUndo {
  uint16_t code;
  uint16_t flags;
  IPFont* font;
  IPMatrix matrix;
  float size;
  float effective;
};

// One element of a character-spacing entry (0x8013).
struct IPTLCharSpacing {
  float applied;
  float set;
  IPVis* text;
};
// One element of a horizontal-scaling entry (0x8030).
struct IPTLHorizScale {
  float scale;
  IPVis* text;
};

// Payload of an attribute entry (0x8018): the old value (type null when the key was missing),
// the dictionary that held it (null when missing) and the key.
// With `properties` set the entry is of a char's property dictionary instead: undo gives the
// char back `oldProperties` (a copy of the dictionary before the change, null for none).
struct IPTLAttrUndo {
  IPObj oldValue;
  IPDict* owner;
  IPName* key;
  uint8_t properties;
  IPDict* oldProperties;
};

// One char of a line-chars entry (0xC001): the char and its text matrix when recorded. (A line
// whose chars differ only in their origins is kept more compactly, entry value2 1.)
struct IPTLCharMatrix {
  IPVis* ch;
  float m[6];
};

// Records the object's state before a change: nothing (0) without a stack or while undo is
// suspended; error 3 "No Vis object array for ipTLUndoSave" without an object. By kind:
// 0x800A nothing for a paragraph or line-break marker, else the object's place to put it back;
// 0x8021 the text's change identifier; 0x8022 the payload pointer itself (a style); 0x802A a copy
// of one whole decoration record (a payload shorter than one is refused with 24); 0xC001 the
// payload is a line's char array of `length` chars: each char with its text matrix; any other
// kind a copy of the payload when both payload and length are given. 0 or the error.
int ipTLUndoSave(IPSelect* select, IPVis* object, const void* payload, int32_t length, uint16_t kind,
                 int32_t pageIndex);

// 0x8013 / 0x8030 entries with a copy of the list; the first element's text is the entry's
// object. 0 or the error (10 for an empty list).
int ipTLUndoSaveCharSpacing(IPSelect* select, const IPTLCharSpacing* list, int32_t count);
int ipTLUndoSaveHorizScale(IPSelect* select, const IPTLHorizScale* list, int32_t count);
// 0x8034: the text's font, first glyph record and quad (before redaction changes them).
int ipTLUndoSaveGlyph(IPSelect* select, IPVis* text);
// 0x8035: the text's flags, glyph count, tab advance and applied and asked-for letter and word
// spacing (before a char is taken out of its box, which clears them); nothing for other objects.
int ipTLUndoSaveTextState(IPSelect* select, IPVis* text, int32_t pageIndex);

// ---- recorders: the stack of the line's document, the line's page; 0 also when nothing is
// recorded (null arguments, suspended stack) ----
int ipTLRecordReflow(const IPTLSelection* selection, int32_t mode);
int ipTLRecordLineReflow(tline* line);
// kind 2 delete, 3 insert, 10 new galley, 15 galley deleted (ch the galley's group), 18 rebuild.
int ipTLRecordCharPos(int kind, tline* line, int32_t index, IPVis* ch);
int ipTLRecordSelection(const IPTLSelection* selection);
int ipTLRecordCaret(tline* line, int32_t index);
int ipTLRecordGalleyBBox(IPSelect* select, galley* gal);
int ipTLRecordGalleyLink(tline* a, tline* b);
int ipTLRecordMakeSpares(tline* first, tline* last);
int ipTLRecordSplitGalleys(tline* line, tline* next);
int ipTLRecordJoinGalleys(tline* line);
int ipTLRecordVAlign(galley* gal);
int ipTLRecordTab(tline* line, IPDict* tab);
int ipTLRecordIndent(tline* line, float delta);
int ipTLRecordList(tline* line, int32_t type, int32_t level);
// The line's left and right extents and its runaround flag, put back (and the line laid out
// again) on undo.
int ipTLRecordExtents(tline* line);
// A snapshot of the galley's lines (chars, counts, baselines) and a 0xC001 entry per line with
// chars; unforced only while the galley's layout count is 0. Raises the layout count.
int ipTLRecordSnapShot(galley* gal, int force);
// Every galley of the line's chain, unforced / forced; always 0.
int ipTLRecordSnapShots(tline* line);
int ipTLRecordSnapShotsForced(tline* line);
int ipTLSelectRecordSnapShots(const IPTLSelection* selection);

// ---- undoing ----
// ipTLUndoStep with the document's reflows deferred and flushed once at the end.
int ipTLUndoStepDeferred(IPSelect* select, IPUndoInfo* info);
// Undoes the step on top: from its end mark to the begin mark of the same level, or without an
// end mark down to the nearest begin mark (21 "No undos left" when there is none). Entries of
// other kinds go through ipSelectUndo one by one and their results are merged. 0 or the error
// of the failing entry, which stays on the stack.
int ipTLUndoStep(IPSelect* select, IPUndoInfo* info);
// Undoes one record (entry kind 0x802B); below is the entry now on top of the stack.
int ipTLUndoAction(IPUndoEntry* entry, IPUndoInfo* info, IPUndoEntry* below);
// "reflow", "delete", ... ; "<unknown>" for another kind, "<NULL>" for null.
const char* ipTLUndoRecordName(const void* record);
// Takes the galley out of the page's galley list (its next link cleared); null when the list
// does not hold it.
galley* ipPageRemoveGalley(IPPage* page, galley* gal);
