// Display-list path objects, done to the least that guides, margins and the grid rely on until
// the page-content code (which owns the display list and every kind of visual object) exists:
// a path object with its points, paint kind, line width, stroke colour, guide flags, layer and
// lock, linked into a page's top-level list (or made detached), unlinked, and measured. The
// objects live in the page's object arena (or the arena installed for the grid) and die with
// it. Text objects carry their run of glyph entries (code, Unicode value, outline box; deleted
// entries keep their place until the run is compacted) and the text line holding them; a split
// leaves both parts sharing the one run storage, each over its own range. The geometry that
// selection and hit tests use (a path's segments and fill against a rectangle or a point) and
// transforms of objects by a matrix live here too. Functions accept null objects and then do
// nothing or answer 0. One thread per page.
#pragma once
#include <cstddef>
#include <cstdint>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"
#include "ipd/ipcolor.h"
#include "ipd/ipfobject.h"
#include "ipd/ipgroup.h"
#include "ipd/ipimage.h"
#include "ipd/ipmatrix.h"
#include "ipd/ippath.h"
#include "ipd/ipservices.h"
#include "ipd/iptext.h"
#include "ipd/ipvisualtransform.h"

struct IPPage;
struct IPDict;
struct IPArray;
struct KVOChain;
struct tline;

// One glyph of a text object's run: the character code, its Unicode value and the box of the
// glyph's outline in page space (the zero rectangle when the glyph draws nothing).
struct IPGlyph {
  int32_t code;
  uint32_t unicode;
  KVORect box;
};
// Code of a glyph entry removed by editing; such entries are dropped by run compaction.
constexpr int32_t IP_GLYPH_DELETED = -8191;

// Visual object kinds.
constexpr uint8_t IP_VIS_TEXT = 1;
constexpr uint8_t IP_VIS_PATH = 2;
constexpr uint8_t IP_VIS_IMAGE = 3;
constexpr uint8_t IP_VIS_INLINE_IMAGE = 6;
constexpr uint8_t IP_VIS_BDC = 9;
constexpr uint8_t IP_VIS_BMC = 10;
constexpr uint8_t IP_VIS_MP = 11;
constexpr uint8_t IP_VIS_DP = 12;
constexpr uint8_t IP_VIS_EMC = 13;
constexpr uint8_t IP_VIS_GROUP = 16;
// Group kinds.
constexpr uint8_t IP_GROUP_SELECT = 1;
constexpr uint8_t IP_GROUP_CLIP = 2;
constexpr uint8_t IP_GROUP_SHADE = 3;
constexpr uint8_t IP_GROUP_FORM = 4;
constexpr uint8_t IP_GROUP_GALLEY = 5;
constexpr uint8_t IP_GROUP_INTERACTIVE = 7;
// The object's mark: the top bit of its flags byte.
constexpr uint8_t IP_VIS_MARK = 0x80;
// Paint kinds of paths (the page-content code keeps the full list).
constexpr uint8_t IP_PAINT_STROKE = 1;
constexpr uint8_t IP_PAINT_FILL = 2;
constexpr uint8_t IP_PAINT_FILL_STROKE = 3;
constexpr uint8_t IP_PAINT_NONE = 10;
// Text render mode that paints nothing.
constexpr uint8_t IP_TEXT_RENDER_INVISIBLE = 3;

// A display-list object: the common header, then the payload of its type (text, path, image,
// group, marked content).
struct IPVis {
  uint8_t type;
  uint8_t locked;
  uint8_t hidden;
  uint8_t blendMode;    // blend-mode code computed from the ExtGState in force
  IPName* intent;       // rendering intent in force where the object was read, or null
  IPObj attributes;     // marked content: the tag name; others: private attribute dictionary
  uint32_t serial;      // from the thread's serial counter
  IPDict** extGStates;  // ExtGState dictionaries in force, outermost first, or null
  int16_t extGTop;      // innermost entry of extGStates, -1 when empty
  uint8_t opacityFixed; // the opacity was set explicitly
  float opacity;        // constant opacity, 1 at creation
  int32_t parentGeneration;
  uint8_t guideFlags;  // 0x10 vertical guide, 0x20 horizontal guide, 0x38 margin line, bit 1 user
  uint8_t paint;
  IPVis* next;
  IPVis* prev;
  IPDict* layer;       // optional-content group the object belongs to, or null
  KVOQuad quad;
  KVORect bbox;
  float lineWidth;
  IPColour fill;
  IPColour stroke;
  KVOPoint* points;
  int32_t pointCount;
  IPArray* guideArray;  // the X or Y array a user guide is tied to
  int32_t guideIndex;   // its element there
  // Nesting and state of the general display list.
  uint8_t flags;        // top bit: the object's mark
  uint8_t groupKind;    // groups: IP_GROUP_*
  uint8_t clip;         // a path that clips (the first child of a clip group)
  uint8_t skipRender;   // the renderer leaves the object out
  uint8_t savedSkip;    // skipRender saved by ipPageSaveSkipRender
  uint8_t textRender;   // text: render mode (3 invisible)
  uint8_t textFlags;    // text: bit 0 first-text flag
  uint8_t ownFont;      // text: drawn with the program's own Unicode font
  int16_t index;        // scratch index used by list tests
  IPVis* parent;        // enclosing group, null at top level
  IPVis* child;         // groups: first child
  IPDict* properties;   // BDC: inline property dictionary, or null
  const char* tag;      // BDC/BMC/MP: the tag's text, or null
  // Text layout: glyph runs of text objects and their text lines.
  IPGlyph* glyphs;      // text: the glyph run (object arena), or null
  int32_t glyphCount;
  tline* line;          // text: the text line holding this char object, or null
  float fontSize;       // text: font size in points
  IPVis* clipPath;      // text: the clipping path that applies to it, or null
  // Selection and path geometry.
  uint8_t evenOdd;      // filled paths: the even-odd rule (f*, B*, b*) instead of nonzero
  // The payload of the object's type.
  union {
    IPText text;
    IPPath path;
    IPImage image;
    IPGroup group;
    IPObj marked;       // BDC, DP: the property list (a dictionary or a name)
  } u;
  IPDict* markedDict;   // BDC, DP with a name: the dictionary it names in Properties
};

// A path of the points (copied into the page's object arena) with the page's current line
// width and colours; appended to the end of the page's top-level list unless detached. Null on failure (error 4).
IPVis* ipPathCreate(IPPage* page, int detached, const KVOPoint* points, int32_t count, uint8_t paint);
// A copy in the arena of count (> 0) items of size bytes each (an object's points or glyphs);
// null with the error recorded: 28 with the tooLarge text when the size overflows, 4 with the
// tag without memory.
void* ipVisCopyRun(KVOChain* arena, const void* items, int32_t count, size_t size, const char* tooLarge,
                   const char* tag);
// The next number of the thread's serial counter (0 before the engine is started).
uint32_t ipVisNextSerial(void);
IPVis* ipVisGetNext(const IPVis* vis);
IPVis* ipVisGetPrev(const IPVis* vis);
// Takes the object out of its list (keeping the group's first child right); when the page's
// last object is the object or lies inside it, the object drawn before it becomes the last.
// Returns the object before it at its level.
IPVis* ipVisUnlink(IPPage* page, IPVis* vis);
// Recomputes the object's quad and bounding box from its points (with half the line width);
// the quad is also written to out when given.
void ipVisUpdateBounds(KVOQuad* out, IPVis* vis);
void ipVisGetBBox(const IPVis* vis, KVORect* out);
// The rectangle with left <= right and bottom <= top.
KVORect ipRectNormalised(const KVORect& rect);
// Unites the box, normalised, into the running union acc (single points add nothing).
void ipRectAddBox(KVORect* acc, const KVORect* box);
uint8_t ipVisGetType(const IPVis* vis);
int ipVisIsLocked(const IPVis* vis);
// The guide flags of a path; 0 for other objects.
uint8_t ipPathGetGuideFlags(const IPVis* vis);
// Whether all three guide bits (0x38) are set.
int ipVisIsGuideLine(const IPVis* vis);
// A detached object of the type (zeroed, line width 1, gray colours) in the page's object
// arena, or in the given arena when not null. Null on failure (error 4).
IPVis* ipVisCreate(IPPage* page, KVOChain* arena, uint8_t type);
// A detached group of the kind; a text-galley group is the header of a new `galley` record
// (ipd/iptlgalley.h) in the page's object arena, with no ID and no lines, in no galley list.
IPVis* ipGroupCreate(IPPage* page, uint8_t kind);
IPVis* ipVisGetParent(const IPVis* vis);
// Whether the object stands in a list: it has a neighbour or a group, or heads the page's list.
int ipVisIsLinked(const IPPage* page, const IPVis* vis);
IPVis* ipGroupGetFirstChild(const IPVis* vis);
uint8_t ipGroupGetKind(const IPVis* vis);
// The next object in drawing order: a group's first child, else the next object, else the
// next object of the nearest ancestor that has one.
IPVis* ipVisNextInOrder(const IPVis* vis);
// The object before in drawing order (the deepest last descendant of the previous sibling,
// else the parent).
IPVis* ipVisPrevInOrder(const IPVis* vis);
// Links a detached object after another (at its level); with a null `after`, as the first
// object of the page's top-level list. Keeps the page's first object right, and its last
// object when inserting after it.
void ipVisInsertAfter(IPPage* page, IPVis* after, IPVis* vis);
// Links a detached object as the last child of a group.
void ipGroupAppendChild(IPVis* group, IPVis* vis);
// The outermost group holding the object (the object itself at top level).
IPVis* ipVisGetTopAncestor(const IPVis* vis);
// Selectable: a drawn object kind (text, path, image, inline image, group), not hidden.
int ipVisIsSelectable(const IPVis* vis);
// Number of top-level objects of a list starting at first (tests and diagnostics).
int32_t ipVisCountList(const IPVis* first);

// ---- text objects (glyph runs) ----
// A detached text object whose run is a copy of the glyphs (in the page's object arena) and
// whose box is the union of the glyph boxes. Null on failure (error 4).
IPVis* ipTextCreate(IPPage* page, const IPGlyph* glyphs, int32_t count, float fontSize);
// Replaces the run of a text object by a copy of the glyphs (object arena) and recomputes its
// box. 0, or 4 (the object keeps its old run).
int ipTextSetGlyphs(IPPage* page, IPVis* text, const IPGlyph* glyphs, int32_t count);
// The union of the boxes of the run's glyphs that are not deleted; an object without glyph
// entries keeps its box.
void ipTextUpdateBounds(IPVis* text);
// Splits a text object's run before the glyph at index (1..count-1): the object keeps the
// glyphs before it, a new text object (a copy in the page's object arena) takes the rest and
// is linked right after it (the page's last object moves to it when the split object was
// last). The new object, or null for an index out of range or on failure (error 4).
IPVis* ipTextSplitAt(IPPage* page, IPVis* text, int32_t index);
// The 16-bit scratch index of an object and its setter.
int16_t ipVisGetIndex(const IPVis* vis);
void ipVisSetIndex(IPVis* vis, int16_t value);
// Hidden: the object's hidden byte.
int ipVisIsHidden(const IPVis* vis);

// ---- geometry of the selection ----
// A path is the polyline through its points; filling closes it from the last point back to
// the first. Other objects are judged by their bounding box.
// Whether the object's geometry touches the rectangle (edges included): a point of the path
// inside it, a segment crossing it (a stroked path's rectangle grown by half its line width),
// or, for a filled path, the rectangle lying inside the fill. Other objects: box overlap.
int ipVisObjectMeetsRect(const IPVis* vis, const KVORect* rect);
// Whether the object is hit at the point: a stroked or unpainted path within the tolerance
// (plus half its line width) of a segment, a filled path with the point inside its fill (the
// even-odd or nonzero rule as its paint says) or within the tolerance of its outline; other
// objects by their box grown by the tolerance.
int ipVisHitTest(const IPVis* vis, const KVOPoint* point, float tolerance);

// ---- copies (display-list objects) ----
// A copy of the object in the arena (the page's object arena when null): every header field
// kept, its points, glyph run, code string and path nodes duplicated, a group's private
// dictionary copied; a group's children copied with it when withChildren is set or its kind
// is selectable (a clip group without them has no first child). With keepLinked and a page the
// copy keeps the source's prev link; otherwise it is detached. Null with the error: 4, or 26
// for a text box (its galley record belongs to the text layout).
IPVis* ipVisCopy(IPPage* page, KVOChain* arena, const IPVis* obj, int withChildren, int keepLinked);

// ---- paint (texts and paths; other objects are left alone or answer 0) ----
int ipVisIsFilled(const IPVis* vis);   // a text by its render mode, a path of kind 1, 3, 5, 6, 20-23, a group by a child
int ipVisIsStroked(const IPVis* vis);  // a text by its render mode, a path of kind 1, 3, 15, 20, 21, a group by a child
// Sets the fill colour as given. Mode 2: the path becomes B* when stroked, else f*; the text
// fill and stroke or fill only. Other modes: a stroke-only path becomes B* and an unpainted one
// f*; a stroke-only text fills and strokes, an invisible or clip-only text fills. Texts in the
// program's own Unicode font are left alone. Enclosing forms and the page are marked modified.
void ipVisSetFillColour(IPVis* vis, IPPage* page, const IPColour* colour, int mode, int convert);
// Sets the stroke colour: f* becomes B*, f becomes B, clip-and-fill kinds clip and fill and
// stroke, an unfilled path S; an unstroked text strokes (line width 0 becomes 1).
void ipVisSetStrokeColour(IPVis* vis, IPPage* page, const IPColour* colour, int convert);
// Removes the fill (a stroked path becomes S, else n; a text strokes or is invisible) or the
// stroke (B -> f, B* -> f*, S -> n, clip kinds likewise; a stroking text fills).
void ipVisRemoveFill(IPVis* vis);
void ipVisRemoveStroke(IPVis* vis);
// A stroked text's line width, a stroked path's drawn line width, else 0.
float ipVisGetStrokeWidth(const IPVis* vis);
// A text's line width becomes width; a path's drawn width becomes width and its set width
// setWidth, and its bounds are recomputed.
void ipVisSetLineWidth(IPPage* page, IPVis* vis, float width, float setWidth);

// ---- list structure ----
// The last object of the object's own list.
IPVis* ipVisListGetLast(IPVis* vis);
// The last object drawn inside the object (itself unless a group with children).
IPVis* ipVisDeepestLast(IPVis* vis);
// The page's last object becomes the last object drawn.
void ipPageRecomputeLast(IPPage* page);
// Makes the chain (linked by next) follow `after` in its list (the first of the page's
// top-level list when after is null); the chain takes after's parent and the page's last
// object follows when the chain ends the page's top-level list.
void ipVisLinkChainAfter(IPPage* page, IPVis* after, IPVis* chain);
// Transforms of objects: ipd/ipvisualtransform.h.
