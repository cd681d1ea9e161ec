// Annotations: the dictionaries of a page's Annots array and the actions of links; the page's
// list of annotation records (AnnotItem), one per annotation other than links, pop-ups and
// widgets, kept in step with their dictionaries; creating, editing and deleting annotations;
// and writing the records' looks back as appearance streams when the document is saved.
// The PDF dictionaries stay the stored truth; each record points to its dictionary and the
// page owns its records. Functions accept null objects and then do nothing, or answer 0 or
// null (those with an error result record error 35). One thread per document.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"
#include "ipd/ipmatrix.h"

struct IPDict;
struct IPDoc;
struct IPPage;
struct IPVis;
struct IPStream;
struct IPArray;
struct KVOChain;

// ---- records ----

// The kind of an annotation, the first byte of an AnnotItem.
typedef uint8_t AnnotKind;
enum : uint8_t {
  ANNOT_OTHER = 0,
  ANNOT_TEXT = 1,
  ANNOT_LINK = 2,
  ANNOT_FREETEXT = 3,
  ANNOT_SQUARE = 4,
  ANNOT_INK = 5,
  ANNOT_CIRCLE = 6,
  ANNOT_LINE = 7,
  ANNOT_POLYGON = 8,
  ANNOT_POPUP = 10,
  ANNOT_WIDGET = 11,
  ANNOT_HIGHLIGHT = 12,
  ANNOT_STAMP = 13,
  ANNOT_STRIKEOUT = 14,
  ANNOT_UNDERLINE = 15,
  ANNOT_CARET = 16,
  ANNOT_SQUIGGLY = 17,
};

// One appearance state of a record: its display list (annotation-local coordinates), the
// list's bounding box, and the arena the list lives in (owned; null when the list lives
// elsewhere: page arenas, the page's stamp cache).
struct AnnotAppearance {
  IPVis* list;
  KVORect box;
  KVOChain* arena;
};

struct AnnotItem {
  AnnotKind kind;
  KVORect rect;          // Rect in unrotated page space
  KVORect rectAsRead;    // the rectangle when read from the file (zero in new records)
  int32_t flags;         // the dictionary's "Flags" integer
  IPDict* dict;          // the annotation dictionary (the document owns it)
  uint8_t open;          // the pop-up is open
  char16_t* title;       // T (owned)
  char16_t* contents;    // Contents, line ends as CR (owned)
  char16_t* subject;     // Subj (owned)
  char date[100];        // the raw M text
  char iconName[1024];   // a note's icon or a stamp's name
  KVORect popupRect;
  IPDict* popup;         // the Popup annotation, or null
  AnnotAppearance normal;
  int32_t appearanceChanged;  // the next save writes the normal appearance
  AnnotAppearance down;
  float colour[3];
  float drawnColour[3];  // the colour the display lists carry now
  int32_t iconChanged;   // forces a note's icon streams to be written
  int32_t page;          // 0-based page number
  float scaleX, scaleY;
  float baseOpacity, opacity;
  AnnotItem* next;
};

// The list of a page, read from its Annots on first request (null page: null).
AnnotItem* ipPageGetAnnotList(IPPage* page);
// Builds the page's list unless it has one; reports progress "Reading page %d...". 0.
int ipPageReadAnnots(IPPage* page);
// A new record of the annotation whose next is first; null when it cannot be held (no
// appearance for a kind other than FreeText, or no memory).
AnnotItem* parseTextAnnot(IPPage* page, IPDict* dict, AnnotItem* first, AnnotKind kind);
AnnotItem* ipPageFindAnnotItem(IPPage* page, IPDict* dict);
int ipPageAppendAnnotItem(IPPage* page, AnnotItem* item);
// Takes the record out of the page's list (a record not in it changes nothing); frees it
// when freeIt is 1.
int ipPageUnlinkAnnotItem(IPPage* page, AnnotItem* item, int freeIt);
// A new array (tag "ipAnnotListGetArray"; caller frees) of the records in list order; null
// with *count untouched for an empty list.
AnnotItem** ipAnnotListGetArray(AnnotItem* first, int32_t* count);
void ipAnnotListFree(AnnotItem* first);
// The 0-based page whose Annots holds the dictionary, or -1.
int32_t ipDocFindAnnotPage(IPDoc* doc, IPDict* annot);

AnnotItem* ipAnnotItemAlloc(void);
void ipAnnotItemFree(AnnotItem* item);
void ipAnnotItemGetInfo(AnnotItem* item, KVORect* rect, char16_t** title, char16_t** subject, char16_t** contents,
                        char** date, int* open, KVORect* popupRect);
IPDict* ipAnnotItemGetDict(const AnnotItem* item);
const char* ipAnnotItemGetIconName(const AnnotItem* item);
AnnotItem* ipAnnotItemGetNext(const AnnotItem* item);
int ipAnnotItemHasPopup(const AnnotItem* item);
AnnotAppearance* ipAnnotItemGetNormalAppearance(AnnotItem* item);
AnnotAppearance* ipAnnotItemGetDownAppearance(AnnotItem* item);
float* ipAnnotItemGetColour(AnnotItem* item);
float ipAnnotItemGetOpacity(const AnnotItem* item);
void ipAnnotItemGetScale(const AnnotItem* item, float* horizontal, float* vertical);
// 1 when copied, 0 for a null record or output.
int ipAnnotItemGetRect(const AnnotItem* item, KVORect* out);
IPVis* ipAnnotItemGetVisList(const AnnotItem* item);
void ipAnnotItemSetVisList(AnnotItem* item, IPVis* list);
// A non-zero integer Rotate, else Rotation.
int ipAnnotItemHasRotate(const AnnotItem* item);
void ipAnnotItemSetScale(AnnotItem* item, float horizontal, float vertical);
// The normal box from the list's selectable painted objects; marks the appearance changed.
void ipAnnotItemUpdateBBox(AnnotItem* item);
// 1 when the point lies on the record's normal appearance.
int ipAnnotItemHitTest(IPPage* page, AnnotItem* item, const KVOPoint* point);

AnnotKind ipAnnotKindFromName(const char* name);
const char* ipAnnotKindName(AnnotKind kind);
AnnotKind ipAnnotGetKind(IPDict* dict);
bool ipAnnotKindIsShape(AnnotKind kind);
// The text-markup kinds (Highlight, StrikeOut, Underline, Squiggly).
bool ipAnnotKindIsMarkup(AnnotKind kind);

// ---- the page's Annots array ----
int32_t ipPageGetNumAnnots(IPPage* page);
IPDict* ipPageGetAnnot(IPPage* page, int32_t index);
int ipPageAddAnnot(IPPage* page, IPDict* dict);
int ipPageDeleteAnnot(IPPage* page, int32_t index, int keep);
// Deletes the record's annotation (its pop-up first) from the page's Annots; 0, or 3 "Cannot
// find a corresponding annotation in the PDF" recorded when the page does not hold it.
int ipPageDeleteItemAnnot(IPPage* page, AnnotItem* item);
void ipPageDeleteAllAnnots(IPPage* page);
int32_t ipPageFindAnnotIndex(IPPage* page, IPDict* dict);
IPDict* ipPageFindLinkForRect(IPPage* page, const KVORect* rect);

// ---- one annotation dictionary ----
const char* ipAnnotGetSubtype(IPDict* annot);
// R, else Rect, normalised, into *out: 0; neither: 14 and *out as it was.
int ipAnnotGetRect(IPDict* annot, KVORect* out);
int ipAnnotSetRect(IPDict* annot, const KVORect* rect);
int ipAnnotPutRect(IPDoc* doc, IPDict* annot, const KVORect* rect);
void ipAnnotGetBorderWidth(IPDict* annot, int* width, int* dashed);
void ipAnnotSetBorderWidth(IPDict* annot, int width);
int ipAnnotSetColour(IPDict* annot, int which, float r, float g, float b);
int ipAnnotGetColour(IPDict* annot, float* r, float* g, float* b);
int ipAnnotSetString(IPDoc* doc, IPDict* annot, const char* text, const char16_t* itext, const char* key);
int ipDictRemoveKey(IPDict* dict, const char* key);
int ipAnnotSetName(IPDoc* doc, IPDict* annot, const char* name);
int ipAnnotSetOpen(IPDict* annot, int flag);
char16_t* ipAnnotGetContents(IPDict* annot);
char* ipAnnotGetTitle(IPDict* annot);
char16_t* ipAnnotGetTitleText(IPDict* annot);
int ipAnnotIsProgramStamp(IPDict* annot);
char16_t* ipAnnotGetDisplayText(IPDict* annot, int withSubtype, int stampName);
void ipAnnotSetImageSettings(IPDict* annot, int format, int depth, int rez, int transparent);
void ipAnnotGetImageSettings(IPDict* annot, int* format, int* depth, int* rez, int* transparent, int* found);
// The F entry (annotation flags) in *out: true when it is a number.
bool ipAnnotGetFlags(IPDict* annot, float* out);

// ---- link actions ----
IPDict* ipAnnotAddAction(IPDict* annot, const char* type);
const char* ipAnnotGetActionType(IPDict* annot);
bool ipAnnotIsHyperlink(IPDict* annot);
int ipAnnotSetURL(IPDict* annot, const char* text);
char* ipAnnotGetURL(IPDict* annot);
int ipAnnotHasURI(IPDict* annot);
int ipAnnotSetLaunchFile(IPDict* annot, const char* path);
char* ipAnnotGetLaunchFile(IPDict* annot);
int ipAnnotHasLaunchFile(IPDict* annot);
char* ipAnnotGetTarget(IPDict* annot);
int ipAnnotSetIID(IPDict* annot, const char* text);
char* ipAnnotGetIID(IPDict* annot);
int ipActionGetNewWindow(IPDict* action);
void ipActionSetNewWindow(int mode, IPDict* action);
int ipAnnotSetGoToFit(IPDoc* doc, IPDict* annot, int32_t page);
int ipAnnotSetGoToXYZ(IPDoc* doc, IPDict* annot, int32_t page, const KVOPoint* point, float zoom);
int ipAnnotSetGoToFitR(IPDoc* doc, IPDict* annot, int32_t page, const KVOPoint* first, const KVOPoint* second);
void ipLinkSetActionFlags(IPDict* annot, int32_t value);
void ipLinkGetActionFlags(IPDict* annot, int32_t* value);
// "End" = the number of pages of the range's first pair (first and last 0-based page).
void ipLinkSetActionEnd(IPDict* annot, const int32_t* range);
IPDict* ipNewLinkAnnot(IPDoc* doc, const KVORect* rect);

// ---- creating, editing and deleting ----
AnnotItem* ipAnnotItemCreate(IPDoc* doc, int32_t page, KVORect* rect, const char* name, char16_t* title,
                             char16_t* contents, char16_t* subject, const KVORect* popupRect, int open,
                             const float* colour, float highlightWidth, float opacity, AnnotKind kind);
int ipAnnotItemWriteDict(IPDoc* doc, AnnotItem* item, AnnotKind kind, const float* interior, float highlightWidth);
IPDict* ipAnnotCreateDict(IPDoc* doc, IPPage* page, const KVORect* rect, const KVORect* popupRect, int open,
                          AnnotKind kind);
int ipAnnotItemUpdate(IPPage* page, AnnotItem* item, const KVORect* rect, const KVORect* popupRect, int open,
                      const char16_t* title, const char16_t* contents, const char16_t* subject, const char* date);
int ipAnnotItemSetContents(IPPage* page, AnnotItem* item, char16_t* contents);
int ipAnnotItemDeletePopup(IPPage* page, AnnotItem* item);
int ipAnnotItemReinsert(IPPage* page, AnnotItem* item);
void ipAnnotItemAdoptVisList(IPPage* page, AnnotItem* item, IPVis* list, KVORect* rectOut, float lineWidth);
void ipAnnotItemGetFillColour(AnnotItem* item, float* colour, int* found);
void ipAnnotItemGetStrokeColour(AnnotItem* item, float* colour, int* found, float* width);
int ipAnnotItemSetInterior(AnnotItem* item, int fill, const float* colour);
int ipAnnotItemSetFillColour(AnnotItem* item, const float* colour);
int ipAnnotItemSetStrokeColour(IPPage* page, AnnotItem* item, const float* colour);
int ipAnnotItemSetLineWidth(IPDoc* doc, AnnotItem* item, float width);
int ipAnnotSetBorderStyleWidth(IPDoc* doc, IPDict* annot, float width, int asInteger);
int ipAnnotItemRecolour(IPPage* page, AnnotItem* item, float r, float g, float b);
int ipAnnotItemSetOpacity(IPDoc* doc, AnnotItem* item, float opacity);
void ipAnnotWriteQuadPoints(IPPage* page, AnnotItem* item, IPVis* list);
void ipAnnotWriteLine(IPPage* page, AnnotItem* item, IPVis* list);
void ipAnnotWritePathPoints(IPPage* page, AnnotItem* item, IPVis* list, int polygon);
int ipAnnotTransformDisplayList(IPPage* page, AnnotItem* item, const IPMatrix* matrix);
void ipPointArrayTranslate(IPArray* array, const KVORect* oldRect, const KVORect* newRect);

// ---- appearance streams at save ----
int ipPageWriteAnnotAppearances(IPPage* page);
int ipAnnotItemWriteAppearance(IPPage* page, AnnotItem* item, IPVis* list, int down);
int ipAnnotWriteIconAppearance(IPPage* page, IPDict* annot, const float* colour, const float* drawnColour, IPVis* list,
                               int down, int force, int32_t width, int32_t height);
int ipAnnotNewFormStream(IPDoc* doc, IPStream* stream, int32_t width, int32_t height);
void ipVisListRecolourExact(IPVis* list, const float* oldColour, const float* newColour);
void ipWidgetSetRotation(IPPage* page, IPDict* widget);
