// Text-layout undo: the entries the text layout pushes on the undo stack of the document's
// object selection (kinds with the high bit set), between the callers' named begin and end
// marks. ipTLUndoSave records the state of one display-list object before one attribute changes.
#pragma once
#include <cstdint>

#include "ipd/ipfobject.h"

struct IPSelect;
struct IPVis;
struct IPDict;
struct IPName;

// Entry kinds of single objects (0x800A, a removed char, is IP_TLUNDO_DELETE_OBJECT).
constexpr uint16_t IP_TLUNDO_ATTRIBUTE = 0x8018;
constexpr uint16_t IP_TLUNDO_CONTENT_ID = 0x8021;
constexpr uint16_t IP_TLUNDO_PARA_STYLE = 0x8022;
constexpr uint16_t IP_TLUNDO_DECORATION = 0x802A;
constexpr uint16_t IP_TLUNDO_LINE_CHARS = 0xC001;

// Payload of an attribute entry (0x8018): the old value (type null when the key was missing),
// the dictionary that held it (null when missing) and the key.
struct IPTLAttrUndo {
  IPObj oldValue;
  IPDict* owner;
  IPName* key;
};

// One char of a line-chars entry (0xC001): the char and its text matrix when recorded.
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
