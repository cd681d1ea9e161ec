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

struct IPMatrix;
struct IPPage;
struct IPVis;
struct KVORect;
struct KVOPoint;
struct KVOBuffer;
struct galley;
struct IPSelect;

// Picture-box settings of an object: an image's own (ipImageGetScale, ipImageGetAlignV,
// ipImageGetAlignH), a select group's from its private dictionary ("KestuScale",
// "KestuAlignV", "KestuAlignH"), else (and for missing keys) the defaults 1, 77 ('M') and
// 67 ('C').
int ipVisGetPictureScale(const IPVis* obj);
int ipVisGetPictureAlignV(const IPVis* obj);
int ipVisGetPictureAlignH(const IPVis* obj);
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

// ---- kinds and tests (kind 1 for no object) ----
// "Select", "Clip", "Shade", "Form", "Text", "Interactive Form (Control)", "Arrows", "Border",
// "Signature"; "*** Unknown ***\n" for another kind.
const char* ipGroupGetKindName(int kind);
void ipGroupSetKind(IPVis* group, int kind);
int ipVisIsClipGroup(const IPVis* vis);
int ipVisIsShadeGroup(const IPVis* vis);
int ipVisIsFormGroup(const IPVis* vis);
int ipVisIsSignatureGroup(const IPVis* vis);
int ipGroupIsSelectOrForm(const IPVis* vis);
// A select group whose first child is a text clip.
int ipGroupIsTextClip(const IPVis* vis);
// A select group that is not a text clip, or an arrows, border or signature group.
int ipGroupIsUserGroup(const IPVis* vis);
int ipVisIsInShadeGroup(const IPVis* vis);
IPMatrix* ipGroupGetMatrix(IPVis* group);

// ---- the child list ----
void ipGroupSetFirstChild(IPVis* group, IPVis* vis);     // vis (and its followers) become the list
void ipGroupInsertFirstChild(IPVis* group, IPVis* vis);  // vis heads the list, the old head follows
void ipGroupInsertChainFirst(IPVis* group, IPVis* first, IPVis* last);
void ipGroupAddChild(IPVis* group, IPVis* vis);  // appended (first child of an empty group)
// Dissolves group and appends its children, in order, to target's child list.
void ipGroupMoveChildrenTo(IPPage* page, IPVis* target, IPVis* group);
// The path becomes a clip path (W* n) in a new clip group that takes its place. The group, or
// null (error 4).
IPVis* ipGroupWrapInClip(IPPage* page, IPVis* path);
// The group takes the place of the run first..last (siblings, in order), which becomes its child
// list; its quad, the page's last object and the page's modified state follow.
void ipGroupTakeRun(IPPage* page, IPVis* group, IPVis* first, IPVis* last);
// newObj takes old's place: links, neighbours' links, and old's children when old is a group.
void ipVisReplace(IPVis* newObj, IPVis* old);
// Takes a clip path out with its group's rules: the clipped objects take the group's place
// (the group goes when it clipped nothing).
void ipGroupUnlinkClipPath(IPPage* page, IPVis* path);

// A form group (opacity 1, identity form matrix) owned by the optional content being read.
// With first, the siblings from first up to (not including) stop become its children and it
// takes their place (null when stop does not follow first); link 0 then takes it out again.
// Without first, link puts it after the page's last top-level object. Null without memory.
IPVis* ipGroupCreateFormGroup(IPPage* page, IPVis* first, IPVis* stop, int link);
// A shade group (obj's matrix) takes the place of obj and the siblings after it up to stop:
// inside it a clip group holds obj and them, then, for a stroked path, a stroking copy of obj;
// it takes over obj's ExtGState stack. 0 or the error.
int ipVisMakeShadeGroup(IPPage* page, IPVis* obj, IPVis* stop);
// Dissolves every form group enclosing obj, innermost first; the page's last object follows.
void ipVisFlattenForms(IPPage* page, IPVis* obj);
// Takes obj (a clip path: its clip group) out of the clip group holding it and puts it right
// after that group, recording the removal and the insertion on the selection's undo stack
// (inside the caller's step). A top-level text-clip group instead gives up its clip: its
// texts are painted (render mode 0), recorded for undo. The area (may be null) grows by what
// changed. 0 or the error.
int ipVisRemoveFromClip(IPPage* page, IPSelect* select, IPVis* obj, KVORect* area, int flag);
// Wraps the run first..last (siblings) in a new form group whose ExtGState stack is one new
// transparency ExtGState (opacity, blend mode) and computes its transparency; resources, when
// given, are merged into the form's Resources, whose ExtGStates then lose a ca of 1. The
// group, or null with the error.
IPVis* ipPageMakeTransparencyForm(IPPage* page, IPVis* first, float opacity, IPVis* last, uint8_t blend,
                                  IPDict* resources);
// Wraps every image of the list (also inside select, clip, form, border and signature groups)
// in a transparency form of opacity 1 and blend mode Multiply. A failure stops the walk (the
// error stays set). The list's first object afterwards (the first one's form when it was
// wrapped).
IPVis* ipVisListMultiplyImages(IPPage* page, IPVis* first);
// Finds in the list from first (clip groups entered) the object whose ordinal is obj's, puts
// obj in its place and returns it; null when none.
IPVis* ipVisReplaceByIndex(IPPage* page, IPVis* first, IPVis* obj);
// Moves a text galley group to follow after (unlinked and linked again).
void ipGroupMoveGalleyAfter(IPPage* page, IPVis* after, IPVis* galley);
// Makes the galley record a text galley group (kind 5) over its chars: the group matrix becomes
// the first char's text matrix, each char of its lines, line by line, is taken from where it is
// and appended to the group's children; the group becomes the page's tail when it ends the top
// level, and when a non-text object lies between the galley's first and last chars (walking
// back from the last), the group moves to follow it. 0.
int ipGroupMakeGalley(IPVis* group);
// Appends each char of the text galley group's lines, line by line, to its child list (a char
// the page's list holds is unlinked from there first) without moving the group; the group
// matrix becomes the first char's text matrix (identity without chars). With link and a page,
// the group then follows the page's last top-level object. 0 or the error.
int ipGroupLinkGalleyChars(IPPage* page, IPVis* group, int link);
// Completes a copied galley (ipTLGalleyCopy) as a text galley group over its copied chars, as
// ipGroupLinkGalleyChars. 0 or the error.
int ipGroupCompleteGalleyCopy(IPPage* page, galley* copy, int link);

// ---- rectangle clips ----
// A detached clip group whose clip path (W* n) is the rectangle, followed by first and the
// objects after it (none for the empty form); null on failure (error 4).
IPVis* ipGroupMakeRectClip(IPPage* page, IPVis* first, const KVORect* rect);
IPVis* ipGroupMakeEmptyRectClip(IPPage* page, const KVORect* rect);
// Clips the objects after obj up to stop (all when null) to the rectangle: they move into a
// new clip group inserted after obj; with intoGroup (or when obj is a group with no next),
// obj's children up to stop are clipped inside obj instead. 0 or the error.
int ipVisClipRangeToRect(IPPage* page, IPVis* obj, IPVis* stop, const KVORect* rect, int intoGroup);

// ---- queries ----
// ipVisGetEnclosingForm: ipd/ipform.h.
IPVis* ipVisGetOutermostGroup(const IPVis* vis);  // of a selectable kind, or null
int ipGroupContains(const IPVis* group, const IPVis* vis);
int ipVisHasAncestor(const IPVis* vis, const IPVis* group);
int ipVisSameParent(const IPVis* a, const IPVis* b);
// False with the same parent; else true unless both parents are clip groups whose clip paths
// have equal boxes.
int ipVisDifferentClip(const IPVis* a, const IPVis* b);
// Inside a clip group and not its clip path; without one, whether it is a text-clip group.
int ipVisIsClippedContent(const IPVis* vis);
int32_t ipGroupCountLeaves(const IPVis* group, int skipNoPaint);
int32_t ipGroupCountLeavesAll(const IPVis* group);
// Appends every non-group descendant to the pointer buffer. 0 or 4.
int ipGroupCollectLeaves(const IPVis* group, KVOBuffer* out);
// The images of the group's tree (inline images with withInline) into array (at most
// capacity); the number found (also past capacity).
int32_t ipGroupCollectImages(const IPVis* group, IPVis** array, int32_t capacity, int withInline);
// Text galley groups of the child list, descending into select and form groups only.
int32_t ipGroupCountGalleys(const IPVis* group);
int32_t ipGroupCollectGalleys(const IPVis* group, IPVis** array, int32_t capacity);
// An image child, or one inside a select, clip or form child.
int ipGroupHasImage(const IPVis* group);
// A text, a painted non-guide path, or a group with one.
int ipGroupHasPaintedLeaf(const IPVis* group);
// A text galley group (kind 5).
int ipGroupIsGalley(const IPVis* vis);
// Makes the group a signature group: kind 10, its private dictionary (made in the page's
// arena when it has none) gets Type /Signature and the identifier as the name SignatureID;
// the page is marked modified. 0 or the error (4; 28 for an identifier too long for a name).
int ipGroupMakeSignature(IPPage* page, IPVis* group, const char* id);
// The signature group's identifier (its SignatureID name), or null.
const char* ipGroupGetSignatureID(const IPVis* group);
// obj when it is a signature group of that identifier (any with a null id), else the first
// one found inside its clip and select groups, depth first; null when none.
IPVis* ipGroupFindSignature(IPVis* vis, const char* id);
// Exactly one such group on the page.
int ipPageHasSignature(IPPage* page, const char* id);
