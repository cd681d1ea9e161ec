// Group objects: the payload of a display-list group (its matrix, private group dictionary
// and, for forms, the form record). Its kind and first child live in the object's header.
#pragma once
#include <cstdint>

#include "ipd/ipmatrix.h"

struct IPDict;

struct IPGroup {
  IPMatrix matrix;       // concatenated with every transform of the group
  IPDict* dict;          // private group dictionary, or null
  IPMatrix sigMatrix;    // signature groups: linear part of the last transform
  int32_t pictureBox;    // 1 for a select group framing a clipped image
  void* form;            // form groups: the form XObject and its state
  float formOpacity;
  IPMatrix formMatrix;
};

struct IPPage;
struct IPVis;
struct KVORect;

// The selectable group kinds: select, shade, form, text box, arrows, border, signature.
int ipGroupIsSelectableKind(int kind);
// The last child (null for none or a non-group).
IPVis* ipGroupGetLastChild(const IPVis* group);
// The children take the group's place in its list (their parent becomes the group's); the
// group keeps its own links and first-child pointer, so an undo can put it back. Returns the
// object that followed the group, or null when the group has no children (nothing changes).
IPVis* ipGroupDissolve(IPVis* group);
// Recomputes the group's quad and box from its children. A shade group, and a clip group when
// flag is 0, take their first child's box. Other groups join the quads of the children that
// count (selectable, clip groups, not unpainted paths; in a text clip only texts and non-galley
// groups), nested groups computed first; while the children share one angle (within 0.05
// degree) the quad follows that angle. Without a child that counts the quad stays.
void ipGroupComputeQuad(IPVis* group, int flag);
void ipGroupUpdateQuad(IPVis* group);
// Grows rect by the box of every selectable non-group descendant, each widened by half its
// stroke width.
void ipGroupGetChildBBox(const IPVis* group, KVORect* rect);
