// The services of the page-content and text-layout code that documents and pages call, done
// to the least their callers rely on until that code exists: the selection record with its
// change counter and undo stack, the document's colour and swatch caches, rectangles to and
// from four-number arrays, the reset of a graphics state, resource names found or given (and
// pending until the Resources are stored), the named styles read at open and stored before a
// save, the structure date and the default tab stops. Records made here are owned by the
// document that made them; failures record error 4 with the allocation tag. A document's
// selection is used by the thread working on that document.
#pragma once
#include <cstddef>
#include <cstdint>

#include "global/kvoGeom.h"
#include "ipd/ipfobject.h"
#include "ipd/ipservices.h"

struct IPDoc;
struct IPDict;
struct IPArray;
struct IPPage;
struct IPName;
struct IPObj;
struct KVOBuffer;
struct KVOChain;
struct IPVis;

struct IPUndoEntry;

// The object selection of a document with its undo stack (ipd/ipselect.h operates on it).
struct IPSelect {
  IPDoc* doc;
  KVOBuffer* selected;  // selected objects: IPVis pointers, null in a slot given up
  KVOBuffer* undo;      // undo entries: IPUndoEntry pointers, one slot per entry
  KVOChain* arena;      // undo entries' storage (64 KiB blocks)
  int32_t changeCount;  // raised by every ipDocSetModified
  // ---- selection and undo stack ----
  int32_t selectedCount;     // non-null slots of `selected`
  int32_t selectPage;        // page of the last object added (-1: none yet)
  IPPage* selectPageRecord;  // its page record (the selection is dropped when it is freed)
  int32_t undoTop;           // entries on the stack
  int32_t undoCapacity;      // slots appended so far (slots above the top are reused)
  int32_t stepLevel;         // open named steps
  int32_t suspended;         // nothing is recorded while above 0
  int32_t undoChangeCount;   // raised at every push and pop
  int32_t undoObjectChanges; // an entry moving, scaling, rotating or colouring an object was pushed
                             // since the stack was last empty
  int32_t copiedBelow;       // lowest slot + 1 of an entry copied in under entries made before it
                             // (0: none): arena space is given back only once it is popped
  // ---- saved position ----
  int32_t savedTop;          // undo top at the last save or open; -1 once undone below it
  int32_t savedFloor;        // the lowest top as saved: savedFloor..savedTop hold only the
                             // editor's own steps (text made editable), which change nothing
  int32_t unrecordedChange;  // a change no undo takes back was made since then
  int32_t reversing;         // an undo, or the layout it asks for, is running (nests)
  // ---- object clipboard ----
  IPVis* clipboard;          // the copied objects (a list in clipArena), null when empty
  KVOChain* clipArena;       // the copies' storage, freed with them
  int32_t clipPage;          // the page the copies came from
  // ---- redactions ----
  KVOBuffer* keptRedactions;  // IPRedaction pointers (heap) of steps the emptied stack held
};

constexpr size_t IP_SELECT_ARENA = 64 * 1024;

// A new selection for the document; null with error 4 "IPSelect creation".
IPSelect* ipSelectCreate(IPDoc* doc);
// Frees the selection with its buffers and arena; null is ignored.
void ipSelectFree(IPSelect* select);
// Empties the undo stack: every entry popped and released, the arena reset (the step level
// stays; the change counter does not move). The saved position stays reachable only when the
// stack stood at it.
void ipSelectUndoClear(IPSelect* select);
// Before the page record is freed: drops the selection when its objects lie on that record
// and neutralises the undo entries made on it.
void ipSelectDropPage(IPSelect* select, IPPage* page);

// A rectangle from a four-number array [left bottom right top]: 0, or 12 "Cannot convert
// array to rectangle" for another length (35 for an element that is not a number).
int ipRectFromArray(KVORect* out, const IPArray* array);
// Writes the rectangle as four reals into items 0-3 of an array of four items: 0 or 12.
int ipRectToArray(IPArray* array, const KVORect* rect);

// Whether the list (its groups but shade groups entered) holds a text object: a page that
// does is written again whole once marked modified, so no object keeps a rewrite mark.
int ipPageMarkTextChanged(struct IPVis* first);
// Hides or shows again every text object of the page: the document's text-hidden switch
// (ipDocSetTextHidden) does that where text is drawn, so nothing is kept per page.
void ipPageSetTextVisible(IPPage* page, int visible);

// ---- resource dictionaries ----
// Pending ("temporary") resources: a value given a fresh name now and put into its category
// later by TmpResFlush. The list of entries hangs under "tmpResMap" and the next number to
// try under "tmpResCounter", both in-memory values that are never written.
struct IPTmpRes {
  IPDoc* doc;            // the document that owns the value
  IPObj value;
  const char* category;  // "XObject", "ExtGState", ...
  IPName* name;
  IPTmpRes* next;
};

// The value held under the name in the category (a reference resolved), or null: 15 "No such
// %s '%s' in resource" when the category exists but lacks the name.
IPObj* ipResDictLookup(IPDict* resources, const char* category, IPName* name);
// The name under which the category holds the value (or a reference to the value's object),
// the category's entries visited in key order; null when none.
const char* ipResDictFindName(IPDict* resources, const char* category, const IPObj* value);
// The name of a pending entry of the category with an equal value, or null.
IPName* ipResDictFindTmp(IPDict* resources, const IPObj* value, const char* category);
// Registers the value as a pending resource (entry in the arena; the document's arena when
// null): the name of an equal pending entry of the category, else the category's name and
// the next free number ("XObject2"), or with a positive suffix "Para4-0". Null on failure.
IPName* ipResDictAddTmpWithSuffix(IPDict* resources, IPDoc* doc, const IPObj* value, const char* category,
                                  KVOChain* arena, int suffix);
IPName* ipResDictAddTmp(IPDict* resources, IPDoc* doc, const IPObj* value, const char* category, KVOChain* arena);
// Puts every pending entry under its name in its category (values of another document copied
// into this one as new objects) and removes the pending keys. 0 or the error.
int TmpResFlush(IPDict* resources);
// Names the ExtGState dictionary in the Resources of the innermost form being read (the page's
// when none, or that form has none) and puts it there at once: "ExtGState" and the first free
// number from the Resources' pending counter (stored back). The name's text, or null.
const char* ipResDictAddExtGState(IPPage* page, IPDict* extGState);
// Puts the value under the name in the category, making the category as a new indirect
// dictionary. 0 or the error.
int ipResDictPut(IPDict* resources, const char* name, const IPObj* value, const char* category);

// The document's default tab-stop dictionary is made by ipDocCreateDefaultTabs (ipd/iptltab.h).
