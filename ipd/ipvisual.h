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
#include <string>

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
struct IPDoc;
struct IPSelect;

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
// group, marked content). One is made for every character of an edited text box, so the
// header's fields are ordered to leave no padding between them.
struct IPVis {
  uint8_t type;
  uint8_t locked;
  uint8_t hidden;
  uint8_t blendMode;    // blend-mode code computed from the ExtGState in force
  uint8_t opacityFixed; // the opacity was set explicitly
  uint8_t guideFlags;  // 0x10 vertical guide, 0x20 horizontal guide, 0x38 margin line, bit 1 user
  uint8_t paint;
  uint8_t evenOdd;      // filled paths: the even-odd rule (f*, B*, b*) instead of nonzero
  IPName* intent;       // rendering intent in force where the object was read, or null
  IPObj attributes;     // marked content: the tag name; others: private attribute dictionary
  uint32_t serial;      // from the thread's serial counter
  float opacity;        // constant opacity, 1 at creation
  IPDict** extGStates;  // ExtGState dictionaries in force, outermost first, or null
  const IPMatrix* smaskCTM;  // with a soft mask in extGStates: the CTM it was selected under
  int32_t parentGeneration;
  int16_t extGTop;      // innermost entry of extGStates, -1 when empty
  int16_t index;        // scratch index used by list tests
  IPVis* next;
  IPVis* prev;
  IPDict* layer;       // optional-content group the object belongs to, or null
  KVOQuad quad;
  KVORect bbox;
  float lineWidth;
  int32_t pointCount;
  IPColour fill;
  IPColour stroke;
  KVOPoint* points;
  // Nesting and state of the general display list.
  uint8_t flags;        // top bit: the object's mark
  uint8_t groupKind;    // groups: IP_GROUP_*
  uint8_t clip;         // a path that clips (the first child of a clip group)
  uint8_t skipRender;   // the renderer leaves the object out
  uint8_t savedSkip;    // skipRender saved by ipPageSaveSkipRender
  uint8_t textRender;   // text: render mode (3 invisible)
  uint8_t textFlags;    // text: bit 0 first-text flag
  uint8_t ownFont;      // text: drawn with the program's own Unicode font
  IPVis* parent;        // enclosing group, null at top level
  IPVis* child;         // groups: first child
  IPDict* properties;   // BDC: inline property dictionary, or null
  const char* tag;      // BDC/BMC/MP: the tag's text, or null
  // Text layout: glyph runs of text objects and their text lines.
  IPGlyph* glyphs;      // text: the glyph run (object arena), or null
  tline* line;          // text: the text line holding this char object, or null
  IPVis* clipPath;      // text: the clipping path that applies to it, or null
  int32_t glyphCount;
  float fontSize;       // text: font size in points
  // The payload of the object's type.
  union {
    IPText text;
    IPPath path;
    IPImage* image;     // image, inline image: the payload, in the object's arena
    IPGroup group;
    IPObj marked;       // BDC, DP: the property list (a dictionary or a name)
  } u;
  IPDict* markedDict;   // BDC, DP with a name: the dictionary it names in Properties
};

// A path of the points (copied into the page's object arena) with the page's current line
// width and colours; appended to the end of the page's top-level list unless detached. Null on failure (error 4).
IPVis* ipPathCreate(IPPage* page, int detached, const KVOPoint* points, int32_t count, uint8_t paint);
// Gives an image or inline-image object a payload of its own in the arena: a copy of the one it
// points at (a fresh zeroed one when it has none). 0, or 4 without memory (the object unchanged).
int ipVisOwnImagePayload(KVOChain* arena, IPVis* vis);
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
// The 16-bit scratch index of an object and its setter.
int16_t ipVisGetIndex(const IPVis* vis);
void ipVisSetIndex(IPVis* vis, int16_t value);
// The address of the object's matrix (text, path, image or group matrix); null otherwise.
IPMatrix* ipVisGetMatrix(IPVis* vis);
// Hidden: an object that is not a group and belongs to optional content is hidden when its
// owner or a dictionary up its Parent chain is switched off; otherwise its hidden byte decides.
// The answer for the last owner asked is cached in the page's parse context until the layer
// states change or the cache is cleared. A null page tests the hidden byte alone.
int ipVisIsHidden(IPPage* page, const IPVis* vis);
// Forgets the cached optional-content answer of the page (the renderer's walk starts with it).
void ipPageClearOCCache(IPPage* page);

// ---- hit tests ----
// Paths read from content are judged by their geometry: subpaths with curves flattened to
// within 1 unit, rectangles and circles as closed subpaths; a fill by its nonzero or even-odd
// rule with every subpath closed, a stroke by its segments grown by half the drawn line width.
// Polyline paths (guides, margins, the grid) by their points, a filled one closed.
// Precise hit: a path with tolerance 1; a group by its quad; a text or image in its own space
// (its quad mapped through the inverse of its matrix; a box at most 2 page units high or wide
// grows by 4 page units on every side). No hit for a matrix that cannot be inverted (error 19).
int ipVisHitPoint(const IPVis* vis, const KVOPoint* point);
// Hit with a tolerance: a path inside its fill or within the tolerance (plus half the stroke
// width) of its outline; texts and images by their box, then precisely; a shade group by its
// first child, a form group when its quad is hit and then a child, other groups by a child.
int ipVisHitPointTol(const IPVis* vis, const KVOPoint* point, float tolerance);
// The object meets the rectangle: its box overlaps it and lies inside it (0.1) or, for a path,
// a segment (a stroke's grown by half the width) reaches it or the rectangle lies in the fill;
// texts and images by their box; groups by a child (a shade group by its first).
int ipVisHitRect(const IPVis* vis, const KVORect* rect);
int ipVisListHitPointTol(const IPVis* first, const KVOPoint* point, float tolerance);
int ipVisListHitRect(const IPVis* first, const KVORect* rect);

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
// Sets the fill colour: with convert, a colour of another kind than the present fill is
// converted into the fill's space (ipColourConvertLike, the stroke as reference), else it is
// copied; either way it is in use (-3). Mode 2: the path becomes B* when stroked, else f*; the text
// fill and stroke or fill only. Other modes: a stroke-only path becomes B* and an unpainted one
// f*; a stroke-only text fills and strokes, an invisible or clip-only text fills. Texts in the
// program's own Unicode font are left alone. Enclosing forms and the page are marked modified.
void ipVisSetFillColour(IPVis* vis, IPPage* page, const IPColour* colour, int mode, int convert);
// Sets the stroke colour (converted or copied as the fill is): f* becomes B*, f becomes B, clip-and-fill kinds clip and fill and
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

// ---- names, links, traversal ----
// "Text", "Path", "Image", "InlineImage", "FormEnd", "BDC", "BMC", "MP", "DP", "EMC", "Group";
// "(null)" for none, "Unknown" for another type.
const char* ipVisGetTypeName(const IPVis* vis);
void ipVisLink(IPVis* a, IPVis* b);  // a.next = b, b.prev = a (b takes a's parent)
void ipVisDetach(IPVis* vis);        // clears both links
void ipVisCutAfter(IPVis* vis);      // clears the next link
IPVis* ipPageGetListStart(const IPPage* page);
// Links the n objects into one top-level chain in array order; the first, or null for n 0 or
// a null entry.
IPVis* ipVisChainArray(IPVis* const* objects, int32_t n);
IPVis* ipVisGetNextDeep(const IPVis* vis);  // ipVisNextInOrder
IPVis* ipVisGetPrevDeep(const IPVis* vis);  // ipVisPrevInOrder
// The nearest object drawn before that is not a guide path, or null.
IPVis* ipVisGetPrevNonGuide(const IPVis* vis);
int ipPageContainsVis(const IPPage* page, const IPVis* vis);
// Objects of the list from vis on, every group once plus its descendants.
int32_t ipVisCountDeep(const IPVis* vis);
// Whether vis is the first (last) object drawn that is selectable, not a guide and not an
// unpainted path (last: no such object follows it).
int ipVisIsFirstPainted(const IPPage* page, const IPVis* vis);
int ipVisIsLastPainted(const IPPage* page, const IPVis* vis);
// Repairs every object's parent link from the groups' child lists.
void ipPageCacheParents(IPPage* page);
// Inserts the chain first..last (linked by next; its prev links are repaired) after `after`;
// the text galleys of the chain are marked for layout again.
void ipVisInsertChainAfter(IPPage* page, IPVis* after, IPVis* first, IPVis* last);
// Visits the objects in drawing order from `from` (the page's first object when null) up to and
// including `to` (to the end when null) and marks the lines of every text galley met for layout
// again (its layout no longer counts as done).
void ipVisClearGalleyMarks(IPPage* page, IPVis* from, IPVis* to);
// Inserts vis after `after`; with after null, in front of `before` in before's own list.
void ipVisInsertBefore(IPPage* page, IPVis* after, IPVis* vis, IPVis* before);
// Unlinks every object after vis in its list up to, not including, stop.
void ipVisUnlinkRange(IPPage* page, IPVis* vis, IPVis* stop);
// Ordinals 1, 2, ... in drawing order (the 16-bit ordinal saturates); returns the count + 1.
int32_t ipPageNumberObjects(IPPage* page);
void ipPageClearIndexes(IPPage* page);  // every ordinal -1
// Fresh serials for every object in drawing order; the page remembers it numbered them.
void ipPageNumberSerials(IPPage* page);
// The object's serial, the page's serials numbered first when they were not yet.
uint32_t ipVisGetSerial(IPPage* page, const IPVis* vis);
// The identifier text: the page index in base 62 ("A"-"Z", "a"-"z", "0"-"9"), "-", then the
// serial in base 62 (nothing for serial 0); cut to the buffer's size.
void ipVisMakeId(char* buffer, size_t size, const IPPage* page, uint32_t serial);
void ipVisGetId(char* buffer, size_t size, IPPage* page, const IPVis* vis);
// Copies of first and every object after it (with children) as one detached chain; null on
// failure.
IPVis* ipVisCopyList(IPPage* page, KVOChain* arena, const IPVis* first);

// ---- flags ----
// Hidden byte of a non-group; a group sets its own when of a selectable kind, then every child.
void ipVisSetHidden(IPVis* vis, int hidden);
void ipVisSetSkipRender(IPVis* vis, int flag);  // the object and its descendants
void ipVisSetSkipRenderEx(IPVis* vis, int flag, int withAncestors);
void ipVisListSetSkipRender(IPVis* first, int flag);  // from first on in drawing order
void ipVisSaveSkipRender(IPVis* vis);
void ipVisRestoreSkipRender(IPVis* vis);
// Locks or unlocks; unlocking a margin line is refused (nonzero, nothing changes). A group sets
// its own byte when of a selectable kind and its children's (locking a text box marks the box
// alone). 0 or 1.
int ipVisSetLocked(IPVis* vis, int locked);
IPDict* ipVisGetOCOwner(const IPVis* vis);
void ipVisListSetOCOwner(IPVis* first, IPDict* owner);  // the list, with descendants

// ---- type tests (0 for none) ----
int ipVisIsGroup(const IPVis* vis);
int ipVisIsImage(const IPVis* vis);
int ipVisIsMarkedContent(const IPVis* vis);
// The structure element of the innermost marked-content sequence (BDC with an MCID) open
// around the object, from the display list before it and its enclosing groups; null when none.
struct IPDict* ipVisGetMarkedContent(const IPVis* vis);
int ipVisIsClipPath(const IPVis* vis);      // paint kinds 18-23
int ipVisIsPureClipPath(const IPVis* vis);  // 18, 19
int ipVisIsNoPaintPath(const IPVis* vis);
int ipVisIsGalley(const IPVis* vis);
int ipVisIsTextClip(const IPVis* vis);  // a text of render mode 7, or a text box starting with one
int ipPathIsMarginLine(const IPVis* vis);
// The object is one of the n objects or lies inside one of them that is a selectable group.
int ipVisIsInArray(const IPVis* vis, IPVis* const* objects, int32_t n);
// Transforms of objects: ipd/ipvisualtransform.h.

// ---- record sizes, descriptions and header accessors ----
// The record size of a type code (a text galley's is its galley record's); 0 for a code that
// is not assigned (4, 5, 14, 15, above 18), which ipVisCreate refuses.
size_t ipVisGetSize(int type);
// "%s Group" with the group's kind name, "MP %s" with the tag as a PDF value, else the type's
// name; cut to size bytes. Returns buffer.
const char* ipVisGetDebugName(const IPVis* vis, char* buffer, size_t size);
void ipVisSetBBox(IPVis* vis, const KVORect* rect);
KVOQuad ipVisGetQuad(const IPVis* vis);  // the zero quad for none
void ipVisSetQuad(IPVis* vis, const KVOQuad* quad);
// Set one link; the thread's list generation moves on.
void ipVisSetNext(IPVis* vis, IPVis* next);
void ipVisSetPrev(IPVis* vis, IPVis* prev);

// ---- private attributes (not of marked-content objects, whose slot holds the tag) ----
// The attributes value, or null when it is a null object.
const IPObj* ipVisGetAttributes(const IPVis* vis);
// The value of the key, looked up through the "Parent" chain; null when missing.
IPObj* ipVisGetAttr(const IPVis* vis, const char* key);
// Sets a key. An object without a dictionary gets a new one of the document (Parent null); a
// value equal to the present one changes nothing; a shared dictionary not derived yet (no
// Parent) is first replaced by a derived one whose Parent it is, so that the objects sharing
// it keep their values. 0, or the error of making a dictionary.
int ipVisSetAttr(IPDoc* doc, IPVis* vis, const char* key, const IPObj* value);
int ipVisSetAttrInt(IPDoc* doc, IPVis* vis, const char* key, int32_t n);
// A missing key or a non-integer value gives the fallback.
int32_t ipVisGetAttrInt(const IPVis* vis, const char* key, int32_t fallback);
// The real value under "Offset" (the fallback when missing or not a number).
int ipVisSetOffset(IPDoc* doc, IPVis* vis, float x);
float ipVisGetOffset(const IPVis* vis, float fallback);

// ---- paint tests (0 for none) ----
// A filled text, or a path of paint kind 1, 3, 5 or 6 (a fill that does not also clip).
int ipVisIsPlainFilled(const IPVis* vis);
// A path of paint kind 20 to 23, or one painted with a pattern or shading.
int ipPathIsClipOrPatternPainted(const IPVis* vis);
// The skip-render byte; for a text also its invisible flag.
int ipVisIsSkipped(const IPVis* vis);
// RGB kinds with all components within 0.0005 of 1, CMYK kinds with all within 0.0005 of 0,
// other device kinds with the first within 0.0005 of 1; Separation, DeviceN, ICCBased and
// Indexed colours are evaluated into their base first (false without one, and for Lab,
// Pattern and Shade colours).
int ipColourIsWhite(IPPage* page, const IPColour* colour);
// A path whose fill (when filled) and stroke (when stroked) are white; false for others.
int ipPathIsWhite(IPPage* page, const IPVis* vis);
// Every painted path of the list and its groups (guides, pure clips and unpainted paths left
// out) is white; true without such paths.
int ipVisListIsWhite(IPPage* page, const IPVis* first);

// ---- colours ----
// A path's or text's fill (stroke) with its in-use word (-3 painted with, -1 not); for any
// other object a zeroed DeviceGray colour with in-use word -1.
void ipVisGetFillColour(const IPVis* vis, IPColour* colour);
void ipVisGetStrokeColour(const IPVis* vis, IPColour* colour);
// A path keeps its present fill as its saved fill (made in the page's arena on first use) and
// takes the new one; a text takes the new fill.
void ipVisReplaceFillColour(IPVis* vis, IPPage* page, const IPColour* colour);
// Copies the colour into a text's or path's stroke colour, nothing else changing.
void ipVisSetStrokeColourRaw(const IPColour* colour, IPVis* vis);
// Converts colour into the colour kind of out (out without a kind takes reference's kind and
// count, or becomes a copy of colour when reference has none either): RGB and CMYK kinds take
// the converted components; Lab the components of the RGB value as Lab bytes / 255; gray,
// Separation and DeviceN follow reference (RGB or CMYK), else colour's own gray or CMYK
// values, else colour as CMYK; other kinds are resolved to their device colour, converted
// there and copied back (out keeps its kind when the component counts match).
void ipColourConvertLike(IPPage* page, IPColour* out, const IPColour* colour, const IPColour* reference);
// Paint kind 15 (stroke only), drawn line width 0, stroke DeviceRGB black.
void ipPathMakeHairline(IPVis* vis, IPPage* page);

// ---- soft masks and transparency ----
// The image XObject's (or inline image's) stream dictionary, or null.
IPDict* ipImageGetDict(const IPVis* vis);
// The image dictionary's "SMask" stream, or null.
IPObj* ipImageGetSMaskStream(const IPVis* vis);
// The "Mask" entry when a stream; when a colour-key array, the array for a 1-bit image or
// with force; else null.
IPObj* ipImageGetMask(const IPVis* vis, int force);
// An image or inline image whose mask chain is not empty.
int ipImageHasMaskImage(const IPVis* vis);
// An image or inline image with a mask image, or whose dictionary has a "Mask" array.
int ipVisHasImageMask(const IPVis* vis);
// Null while the outline preview is on. An image's SMask stream, else its mask; otherwise the
// innermost "SMask" of the ExtGState stack (a name None: null; a reference resolved).
IPObj* ipVisGetSoftMask(const IPVis* vis);
float ipVisGetOpacity(const IPVis* vis);  // 1 for none

// ---- geometry ----
// Degrees: a text's matrix angle; a path's matrix angle or, when that is 0 and the path is one
// straight line, the line's direction (0 when it lies within 0.01 past a multiple of 90);
// otherwise the quad's angle. Within 0.001 of 0 gives 0.
double ipVisGetAngle(const IPVis* vis);
// The first child of the nearest enclosing clip group other than the object itself (a clip
// path or text clip starts the search at its parent's parent); null when none.
IPVis* ipVisGetClipPath(const IPVis* vis);
// The page's crop box cut by the box of every clip path that applies to the object; false
// (and a zero rectangle) when empty.
int ipVisGetVisibleRect(IPPage* page, const IPVis* vis, KVORect* rect);
// A zeroed heap array (tag "ipVisListGetQuads", sized by ipVisCountDeep; caller frees) of the
// quads of the list's selectable texts, images and paths (clip and unpainted paths left out),
// inside groups other than shade, interactive-form, arrows and border groups; count receives
// how many. Null for an empty list or with error 4.
KVOQuad* ipVisListGetQuads(const IPVis* first, int32_t* count);
// The union of the boxes of the selectable objects from first on in drawing order
// (unpainted paths left out); a zero rectangle when none.
void ipVisListGetPaintedBBox(KVORect* rect, const IPVis* first);
// The union of the boxes of the list's selectable objects and clip groups that are not
// skipped, locked or unpainted paths; a clip group counts by its children.
void ipVisListGetVisibleBBox(KVORect* rect, const IPVis* first);
// The first selectable, stroked, unfilled single straight line of the list (not a clip path;
// inside groups other than shade, interactive-form, arrows and border groups): 1 and its
// end points.
int ipVisListFindLine(const IPVis* first, KVOPoint* p1, KVOPoint* p2);
// Walking back in drawing order from start (included) to stop (excluded): the first
// selectable object that is not a text, group, clip path or unpainted path and whose box
// overlaps the rectangle; null when none.
IPVis* ipVisFindPrevShapeInRect(const KVORect* rect, const IPVis* stop, const IPVis* start);

// ---- hit tests ----
// A text galley by its own hit; another group when a child is hit (groups recursively).
int ipGroupHitPoint(const IPVis* group, const KVOPoint* point);
// The rectangle encloses the object: no overlap gives false; a box inside within 1.0 true; a
// text whose top and bottom lie within the rectangle's (1 unit of slack) true; a group goes on
// with its first child.
int ipVisInsideRectTol(const IPVis* vis, const KVORect* rect);
// The object's box cut by the boxes of its clip paths lies inside the rectangle (0.1).
int ipVisClippedInsideRect(const IPVis* vis, const KVORect* rect);
// The rectangle overlaps the object's box and the box of every clip path that applies.
int ipVisClippedHitsRect(const IPVis* vis, const KVORect* rect);

// ---- content ids (the private KestuCID numbers of texts) ----
// Unless the document's content-id switch is off, records a text-layout undo entry (0x8021)
// for the text and gives it the document's current content id. 0 or the undo stack's error.
int ipTextAssignContentId(IPDoc* doc, IPVis* text);
// The text has a content id within the document's current range (inclusive).
int ipTextContentIdInRange(const IPPage* page, const IPVis* text);
// Appends "\n/KestuCID <</CI id>> DP\n" and remembers id as the page's current content id.
void ipPageWriteContentId(IPPage* page, uint16_t id, std::string* out);
// A BDC "Span" whose property dictionary holds an integer "CI".
int ipVisIsContentIdSpan(const IPVis* vis);

// ---- other ----
// Every text of the list (inside groups other than shade groups) gets render mode 3; true
// when there was one.
int ipVisListHideText(IPVis* first);
// Frees the decoded samples of every image (and mask image) of the list from first on, and
// drops the "PicInfo" entry of their XObject streams; the page is the loaded page whose arena
// holds first. Inline images keep their own data (their masks' decoded data goes).
void ipVisReleaseImageData(IPDoc* doc, IPVis* first);
