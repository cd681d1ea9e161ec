// Form-widget records: the least of the record the form layer keeps for each form-field widget
// of a page (its kind, rectangle, flags, widget, field and form dictionaries, and the display
// list of its appearance once read), the page's list of them read on first use from the
// interactive form's Fields tree and the page's Annots, and the widget's normal appearance.
// A record points at dictionaries the document owns and owns only its appearance arena; the
// list lives as long as the page record and is freed with it. One thread per document.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct IPDict;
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

// One widget record (zero-filled by its maker).
struct IPAcroForm {
  uint8_t kind;          // IP_FIELD_*
  KVORect rect;          // the widget's Rect, normalised, in page space
  uint32_t flags;        // Ff, inherited along the Parent chain (0 when none)
  IPDict* widget;        // the widget annotation
  IPDict* field;         // its Parent, else the parent the list reading handed in, else the widget
  IPDict* form;          // the document's AcroForm, or null
  int32_t pageIndex;     // 0-based number of the page the record was read for
  KVOChain* arena;       // blocks of the appearance's display list, made on first need
  IPVis* appearance;     // the normal appearance as a display list, null until read
  KVORect appearanceBox; // the BBox of the normal appearance stream
  IPAcroForm* next;      // the next record of the page's list
};

// The page's first widget record, reading the list on the first call: the Fields tree depth
// first (an item's own P decides: none skips it with its kids, the null object removes it from
// Fields, a reference must be this page's), then the page's Annots from last to first (widgets
// not yet listed, with the AcroForm as their parent). A widget whose nearest P names another
// page, whose Rect is not a box or whose inherited FT is not Btn, Tx, Ch or Sig has no record.
// Null for no page, a page without widgets, or a read that failed (the error is cleared; the
// next call reads again).
IPAcroForm* ipPageGetAcroFormList(IPPage* page);
IPAcroForm* ipAcroFormGetNext(const IPAcroForm* record);
uint8_t ipAcroFormGetKind(const IPAcroForm* record);
uint32_t ipAcroFormGetFlags(const IPAcroForm* record);
KVORect* ipAcroFormGetRect(IPAcroForm* record);
IPDict* ipAcroFormGetWidgetDict(const IPAcroForm* record);
IPDict* ipAcroFormGetFieldDict(const IPAcroForm* record);
int32_t ipAcroFormGetPage(const IPAcroForm* record);
// The page's record of the widget dictionary (the list read first), or null.
IPAcroForm* ipPageFindWidgetRecord(IPPage* page, IPDict* widget);

// The nearest P along the Parent chain (the widget's own first) exactly as stored, or null.
IPObj* ipWidgetFindPageEntry(IPDict* widget);
// That P's packed reference; 0 when there is none or it is not a reference.
uint32_t ipWidgetGetPageRef(IPDict* widget);

// The stream of the widget's AP N, or null when it is not a stream (no error recorded).
IPStream* ipWidgetGetNormalAppearance(IPPage* page, IPAcroForm* record);
// The widget's normal appearance as a display list in *out, read on the first call into the
// record's arena and kept there (widget null: the record's own). A state dictionary, a stream
// without a BBox of four numbers or a stream that draws nothing gives null. 0, 10 for a
// missing argument, or 4.
int ipWidgetGetAppearanceList(IPPage* page, IPAcroForm* record, IPDict* widget, IPVis** out);

// Frees a record (its arena and itself) and a list of records.
void ipAcroFormFree(IPPage* page, IPAcroForm* record);
void ipAcroFormFreeList(IPPage* page, IPAcroForm* first);
