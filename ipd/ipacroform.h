// Form-widget records and field values. Every page keeps a list of records, one for each
// form-field widget annotation on it, read on first use from the interactive form's Fields tree
// and the page's Annots. A record caches what the view, the dialogs, the form actions and the
// form-data export need (kind, rectangle, flags, names, value, options and selection, on and
// off states, the appearance as a display list, the default-appearance font, size and colours).
// The PDF dictionaries stay the authority: every setter writes the dictionary first and then
// the cached copy, reports through an "out changed" value whether the dictionary changed, and
// marks the record changed when its look changes (the save path rebuilds its appearance).
// A field's name is the widget's own T, else the nearest T up the Parent chain; names are never
// joined into dotted full names. A record points at dictionaries the document owns and owns
// only its texts, arrays and appearance arena; the list lives as long as the page record and is
// freed with it. One thread per document, nothing locks.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct IPArray;
struct IPDict;
struct IPDoc;
struct IPFont;
struct IPName;
struct IPObj;
struct IPPage;
struct IPStream;
struct IPVis;
struct KVOChain;

// Field kinds.
constexpr uint8_t IP_FIELD_BUTTON = 1;
constexpr uint8_t IP_FIELD_TEXT = 2;
constexpr uint8_t IP_FIELD_CHOICE = 3;
constexpr uint8_t IP_FIELD_SIGNATURE = 5;
constexpr uint8_t IP_FIELD_IMAGE = 6;
constexpr uint8_t IP_FIELD_LINK_BUTTON = 7;
constexpr uint8_t IP_FIELD_ICON_BUTTON = 11;

// Field flags (Ff).
constexpr uint32_t IP_FF_READONLY = 0x1;
constexpr uint32_t IP_FF_REQUIRED = 0x2;
constexpr uint32_t IP_FF_MULTILINE = 0x1000;
constexpr uint32_t IP_FF_RADIO = 0x8000;
constexpr uint32_t IP_FF_PUSHBUTTON = 0x10000;
constexpr uint32_t IP_FF_COMBO = 0x20000;
constexpr uint32_t IP_FF_MULTISELECT = 0x200000;

// One widget record (zero-filled by its maker, action type -1).
struct IPAcroForm {
  uint8_t kind;              // IP_FIELD_*
  KVORect rect;              // the widget's Rect, normalised, in page space
  uint32_t flags;            // Ff, inherited along the Parent chain (0 when none)
  IPDict* widget;            // the widget annotation
  IPDict* field;             // its Parent, else the parent the list reading handed in, else the widget
  IPDict* form;              // the document's AcroForm, or null
  int32_t pageIndex;         // 0-based number of the page the record was read for
  int32_t changed;           // 1 once a setter changed what the widget shows
  KVOChain* arena;           // blocks of the appearance's display lists, made on first need
  IPVis* appearance;         // the normal appearance as a display list, null until read
  KVORect appearanceBox;     // the BBox of the normal appearance stream
  char* ownName;             // the bytes of the widget's own T (terminated; "" without one)
  int32_t ownNameLength;     // its byte count (a UTF-16 name holds zero bytes)
  char16_t* valueText;       // text: V (every CR followed by LF); button: V string or MK/CA
  char fontResName[512];     // the Tf operand of DA
  char fontName[512];        // the font's display name
  IPFont* font;              // the font of the default appearance, or null
  int32_t fontSize;          // DA size, or the automatic size
  int32_t textColour[3];     // DA fill colour, 0-255
  int32_t backColour[3];     // MK/BG, -1 -1 -1 for none
  int32_t borderColour[3];   // MK/BC, -1 -1 -1 for none
  float borderWidth;         // BS/W, 0 for none
  int32_t maxLen;            // text fields: MaxLen, 0 for none
  int32_t hAlign;            // 'L', 'C' or 'R'
  int32_t vAlign;            // 'T' for multi-line text, else 'M'
  char16_t** displayTexts;   // choice fields: the text shown for each option
  char16_t** exportValues;   // choice fields: the value stored for each option
  int32_t optionCount;
  int32_t selectedIndex;     // single selection, -1 for none or a multiple selection
  int32_t actionType;        // cache of the widget action's kind, -1 not yet read
  IPDict* actionDict;        // cache of the widget's A
  int32_t topIndex;          // list boxes: TI
  int32_t* selectedIndexes;  // multiple selection
  int32_t selectedCount;
  IPArray* valueArray;       // the array written last as V for a multiple selection
  IPName* onState;           // check box or radio button: the on state's name
  IPName* offState;          // "Off"
  IPName* currentState;      // AS, else the inherited V name, else the off state
  char* linkAddress;         // link buttons: the TU text that looks like a web address
  int32_t* siblingRefs;      // cache of the packed references of the field's other kids
  int32_t siblingCount;
  IPVis* plainList;          // the plain display list of the widget (null until built)
  KVOChain* plainArena;      // blocks of the plain display list, replaced by each build
  IPAcroForm* next;          // the next record of the page's list
};

// ---- reading and walking ----
// The page's first widget record, reading the list on the first call: the Fields tree depth
// first (an item's own P decides: none skips it with its kids, a P reference must be this
// page's; a P that is the null object skips the item and changes nothing), then the page's
// Annots from last to first (widgets not yet listed, with the AcroForm as their parent). Null
// for no page, a page without widgets, a document whose forms are ignored, or a read that
// failed (the error is cleared; the next call reads again).
IPAcroForm* ipPageGetAcroFormList(IPPage* page);
IPAcroForm* ipAcroFormGetNext(const IPAcroForm* record);
// Makes the record of a widget dictionary of the page (parent: its field when the widget has no
// Parent) and appends it to the page's list (read first). Null with the error when the widget
// has no usable Rect or kind.
IPAcroForm* ipPageAddAcroForm(IPPage* page, IPDict* widget, IPDict* parent);
// The pages given new widgets (added or pasted) since the widgets were last entered in Annots
// and Fields.
void ipPageMarkNewWidgets(IPPage* page);
int ipPageHasNewWidgets(IPPage* page);
void ipDocClearNewWidgets(IPDoc* doc);
// A new array of the page's records in list order (caller frees); null and *count 0 for none.
IPAcroForm** ipPageGetAcroFormArray(IPPage* page, int32_t* count);
// The next focusable widget in tab order (wrapping), the record itself when none other is.
IPAcroForm* ipPageGetNextAcroForm(IPPage* page, IPAcroForm* record, int backwards);
int ipAcroFormIsFocusable(const IPAcroForm* record);
// The packed references of the field's other kids (indirect ones only), cached in the record;
// null and *count 0 when there is none.
int32_t* ipFieldLoadSiblingsArray(IPAcroForm* record, int32_t* count);
void ipAcroFormFreeSiblings(IPAcroForm* record);
IPArray* ipDocGetAcroFormFields(IPDoc* doc);
int ipDocHasFormFields(IPDoc* doc);
// Whether the form asks readers to make the fields' appearances from their values (AcroForm
// NeedAppearances true).
int ipDocNeedsAppearances(IPDoc* doc);
// Where the form asks for it: makes the appearance of every text and choice widget, and of
// every other button than a push button that has none, from its value (ipAcroFormRegenerate),
// then clears NeedAppearances. Nothing when the form does not ask. 0 or the first error (the
// flag then stays).
int ipDocMakeNeededAppearances(IPDoc* doc);
int ipDocHasXFA(IPDoc* doc);
void ipDocRemoveXFA(IPDoc* doc);
void ipDocSetIgnoreForms(IPDoc* doc);
int ipDocGetAppearanceMode(IPDoc* doc);
void ipDocSetAppearanceMode(IPDoc* doc, int value);
// The page's record of the widget dictionary (the list read first), or null.
IPAcroForm* ipPageFindWidgetRecord(IPPage* page, IPDict* widget);

// ---- accessors (none fails) ----
uint8_t ipAcroFormGetKind(const IPAcroForm* record);
uint32_t ipAcroFormGetFlags(const IPAcroForm* record);
KVORect* ipAcroFormGetRect(IPAcroForm* record);
IPDict* ipAcroFormGetWidgetDict(const IPAcroForm* record);
IPDict* ipAcroFormGetFieldDict(const IPAcroForm* record);
uint32_t ipAcroFormGetRef(const IPAcroForm* record);
int32_t ipAcroFormGetPage(const IPAcroForm* record);
int ipAcroFormIsChanged(const IPAcroForm* record);
int32_t ipAcroFormGetAnnotFlags(const IPAcroForm* record);
int ipAcroFormIsHidden(const IPAcroForm* record);
int ipAcroFormIsEditableText(const IPAcroForm* record);
// New copies of TU (caller frees), or null.
char16_t* ipAcroFormGetToolTip(const IPAcroForm* record);
char* ipAcroFormGetToolTipStr(const IPAcroForm* record);
int32_t* ipAcroFormGetTextColour(IPAcroForm* record);
int32_t* ipAcroFormGetBackColour(IPAcroForm* record);    // null for none
int32_t* ipAcroFormGetBorderColour(IPAcroForm* record);  // null for none
float ipAcroFormGetBorderWidth(const IPAcroForm* record);
int ipAcroFormGetBorderStyle(const IPAcroForm* record);
int32_t ipAcroFormGetFontSize(const IPAcroForm* record);
const char* ipAcroFormGetFontName(const IPAcroForm* record);
int32_t ipAcroFormGetMaxLen(const IPAcroForm* record);
int32_t ipAcroFormGetTextMaxLen(const IPAcroForm* record);
void ipAcroFormGetAlignment(const IPAcroForm* record, int32_t* horizontal, int32_t* vertical);
char16_t** ipAcroFormGetOptions(const IPAcroForm* record, int32_t* count);
char16_t** ipAcroFormGetOptionValues(const IPAcroForm* record, int32_t* count);
int32_t ipAcroFormGetSelectedIndex(const IPAcroForm* record);
int32_t* ipAcroFormGetSelectedIndexes(const IPAcroForm* record, int32_t* count);
int32_t ipAcroFormGetTopIndex(const IPAcroForm* record);
int ipAcroFormIsChecked(const IPAcroForm* record);
int ipAcroFormIsRadio(const IPAcroForm* record);
// The text of a radio button's on state (the record's name buffer), null for other records.
const char* ipAcroFormGetOnStateName(const IPAcroForm* record);
const char* ipAcroFormGetLinkURL(const IPAcroForm* record);
// Text and choice fields: the nearest DV (a reference resolved), else null.
IPObj* ipAcroFormGetDefaultValue(const IPAcroForm* record);
char16_t* ipAcroFormGetDefaultValueIstr(const IPAcroForm* record);
char* ipAcroFormGetDefaultValueStr(const IPAcroForm* record);
IPVis* ipAcroFormGetAppearance(IPAcroForm* record, KVORect* box, KVOChain** arena);
// The stream of AP N when it is a stream, else null (nothing recorded).
IPStream* ipAcroFormGetAppearanceStream(const IPAcroForm* record);
void ipAcroFormClearAppearance(IPAcroForm* record);
// Writes Rect as a new array and keeps the rectangle; the record's rectangle or null.
KVORect* ipAcroFormSetRect(IPDoc* doc, IPAcroForm* record, const KVORect* rect);
// Kinds 5, 6, 7 (and every kind while the show-widgets setting is on): a light-blue box over
// the widget's rectangle in the record's arena; null for other kinds.
IPVis* ipAcroFormGetPlaceholder(IPPage* page, IPAcroForm* record, KVORect* rect, KVOChain** arena);
int ipAcroFormIsDrawn(const IPAcroForm* record, int drawAll);

// The widget's normal appearance as a display list in *out, read on the first call into the
// record's arena and kept there (widget null: the record's own). A state dictionary or a stream
// without a BBox of four numbers gives null. 0, 10 for a missing argument, or 4.
int ipWidgetGetAppearanceList(IPPage* page, IPAcroForm* record, IPDict* widget, IPVis** out);
// The nearest P along the Parent chain (the widget's own first) exactly as stored, or null.
IPObj* ipWidgetFindPageEntry(IPDict* widget);

// ---- lifetime ----
void ipAcroFormFree(IPPage* page, IPAcroForm* record);
void ipAcroFormFreeList(IPPage* page, IPAcroForm* first);
// Removes the widget from the Fields tree, unlinks the record and frees it when free is 1. The
// widget's object is deleted from the document unless keepObject is set (a step that can be
// undone puts it back).
int ipPageRemoveAcroForm(IPPage* page, IPAcroForm* record, int free, int keepObject = 0);
// Removes the Fields entries of a page being deleted; 10 for a missing argument.
int ipDocDeleteWidgetsForPage(IPDoc* doc, IPPage* page);

// ---- field dictionaries (inheritance along Parent) ----
IPDict* ipFieldFindKey(IPDict* dict, const char* key);
uint8_t ipFieldGetKind(IPDict* dict);
uint32_t ipFieldGetFlags(IPDict* dict);
int ipFieldIsRadio(IPDict* dict);
// The nearest P's packed reference; 0 when there is none or it is not a reference.
uint32_t ipFieldGetPageRef(IPDict* dict);
IPObj* ipFieldGetValueString(IPDict* dict);
IPObj* ipFieldGetCaption(IPDict* dict);
IPObj* ipFieldGetDA(IPDict* dict);
int32_t ipFieldGetMaxLen(IPDict* dict);
int32_t ipFieldGetTopIndex(IPDict* dict);
IPDict* ipFieldGetDR(const IPAcroForm* record, IPDict* dict);
IPObj* ipFieldFindDefaultValue(IPDoc* doc, IPDict* dict);
// A new array of display texts (caller frees with ipFreeIstrArray); fills the record's export
// values. Null without Opt.
char16_t** ipFieldGetOptions(IPDict* dict, int32_t* count, IPAcroForm* record);
int32_t ipFieldGetValueIndex(IPDict* dict, IPAcroForm* record);
int32_t ipFieldGetISelectedIndex(IPDict* dict, IPAcroForm* record);
// For a value equal to a display text, a new UTF-8 copy of its export value; else null.
char* ipAcroFormDisplayToExport(const IPAcroForm* record, const char16_t* value);

// ---- writing values ----
int ipAcroFormSetTextValue(IPDoc* doc, IPAcroForm* record, const char16_t* text);
int ipAcroFormSetChecked(IPDoc* doc, IPAcroForm* record, int on);
int ipAcroFormSetSelectedIndex(IPDoc* doc, IPAcroForm* record, int32_t index, const char16_t* text);
int ipAcroFormSetSelectedIndexes(IPDoc* doc, IPAcroForm* record, char16_t** texts, int32_t count);
int ipAcroFormSetTopIndex(IPDoc* doc, IPAcroForm* record, int32_t index);
// items: count pairs (display text, export value).
int ipFieldSetOptions(IPDoc* doc, IPAcroForm* record, char16_t** items, int32_t count, int* changed);
int ipAcroFormSetDefaultText(IPDoc* doc, IPAcroForm* record, const char* text, int* changed);
int ipAcroFormSetCaption(IPDoc* doc, IPAcroForm* record, const char* text, int* changed);

// ---- writing properties ----
int ipAcroFormSetToolTip(IPDoc* doc, IPAcroForm* record, const char* text, int* changed);
int ipAcroFormSetAnnotFlags(IPAcroForm* record, int32_t flags, int* changed);
int ipAcroFormSetReadOnlyRequired(IPAcroForm* record, int readOnly, int required, int* changed);
int ipAcroFormSetFlags(IPAcroForm* record, uint32_t flags, int* changed);
int ipAcroFormSetMaxLen(IPAcroForm* record, int32_t maxLen, int* changed);
int ipAcroFormSetQuadding(IPAcroForm* record, int32_t quadding, int multiLine, int* changed);

// ---- names ----
// Stores the bytes of the record's own name (length -1: up to the terminator).
int ipAcroFormsetNewName(IPAcroForm* record, const char* name, int32_t length = -1);
int ipAcroFormRename(IPDoc* doc, IPAcroForm* record, const char* name, int* changed);
int ipAcroFormSetRadioOnState(IPDoc* doc, IPAcroForm* record, const char* name);
int ipAcroFormRenameState(IPDoc* doc, IPAcroForm* record, const char* key, IPDict* ap, const char* name);
// The field name used in matching (own name, else the nearest T) decoded as a PDF text string
// into new UTF-8 (caller frees).
char* ipAcroFormGetFieldName(const IPAcroForm* record);
char16_t** ipPageGetAcroFormRadioGroups(IPPage* page, int32_t* count);
void ipFreeIstrArray(char16_t** array, int32_t count);

// The default appearance of a DA string: font resource name, size and fill colour.
struct IPDAState {
  char fontName[512];
  float fontSize;
  int32_t colour[3];
};
// Runs the DA operators Tf, g, rg and k. 0, or 12 "Bad DA string" when an operator lacks its
// operands or an unknown token stands in it.
int ipPageRunDA(IPPage* page, const uint8_t* bytes, uint32_t length, IPDAState* out);

// ---- widget appearances ----
// A request to write a display list as a widget's normal appearance stream.
struct AppearanceJob {
  IPDoc* doc;
  IPPage* page;
  IPDict* widget;          // the annotation whose AP N is written
  KVORect rect;            // the widget's rectangle in page space
  int32_t kind;            // the caller's kind (informational)
  int32_t translate;       // 1: move the list from page space to the appearance's origin
  int32_t frame;           // 1: the list is in appearance space; BBox and Matrix map it back
  IPFont* font;            // registered in the stream's Resources under fontResName, or null
  const char* fontResName;
  IPVis* list;
};
// Writes the job's list into AP N: the old N stream keeps its object number and dictionary
// and takes the new data; without one a new form stream [0 0 w h] is stored by reference (AP
// made as a new indirect dictionary when missing). 0 or the error; N is changed only once the
// content was written.
int ipAppearanceJobWrite(AppearanceJob* job);
// Rebuilds the widget's normal appearance from its record and writes it: check boxes and
// radio buttons through their four-state builder, push buttons a box, frame and caption, text
// fields and combo boxes their value text, list boxes their rows; signature, image, link and
// icon fields read their appearance again and write nothing. 0 or the error.
int ipAcroFormRegenerate(IPPage* page, IPAcroForm* record);
// Writes the record's current appearance list back as its N stream; 15 without one. Null
// arguments give 0.
int ipAcroFormRewriteAppearanceStream(IPPage* page, IPAcroForm* record);
// Writes DA "/name size Tf r g b rg " (colour 0-1, "%.3f" without trailing zeros).
int ipFieldWriteDA(IPDoc* doc, IPDict* dict, const char* fontResName, int32_t size, const float* colour);
// Sets the record's default appearance (size, colour 0-255, font resource and base font name)
// and adds the font to the form's DR. The page must be loaded (checked before anything is
// written: 3 "Page %d is not alive"). 0 or the error.
int ipAcroFormSetDA(IPDoc* doc, IPAcroForm* record, int32_t size, const int32_t* colour, const char* fontResName,
                    const char* baseFont, int32_t pageIndex);
// MK BG / MK BC (colour 0-255 or null to remove) and BS W (-1 removes BS); the page is checked
// first, then the dictionary and the record change and the record is marked changed.
int ipAcroFormSetBackColour(IPDoc* doc, IPAcroForm* record, const int32_t* colour, int32_t pageIndex);
int ipAcroFormSetBorderColour(IPDoc* doc, IPAcroForm* record, const int32_t* colour, int32_t pageIndex);
int ipAcroFormSetBorderWidth(IPDoc* doc, IPAcroForm* record, float width, int32_t pageIndex);
void ipAcroFormRemoveAP(IPAcroForm* record);

// A rectangle from its left, bottom, right and top.
inline KVORect ipFormRectLBRT(float l, float b, float r, float t) {
  KVORect out;
  out.left = l;
  out.bottom = b;
  out.right = r;
  out.top = t;
  return out;
}

// Makes the page's display list and current path in the page's own arena, before an appearance
// build switches the page to another arena (the shape makers read the list and keep the path).
void ipFormReadyPage(struct IPPage* page);
