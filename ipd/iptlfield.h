// Text fields: a named run of text inside the flowing text. The chars of the run carry the
// field's ID as the integer "FID" of their property dictionaries; the field itself is a small
// indirect dictionary (Type Field, ID, optional CalloutName and Colour) kept in the document's
// named styles under "Field". Every page lists the IDs of the fields whose text it holds in
// its FIDArray (an ID may stand there negated and matches in either sign). A U+E001 space at
// the end of a field carries no FID. "Visited" (an in-memory value, never written) marks the
// fields a whole-document walk has met. Also: the collection of a page's private form-widget
// annotations when pages are copied. Lookups answer null, 0 or -1; editing thread only.
#pragma once
#include <cstdint>
#include <unordered_map>

struct IPColour;
struct IPDict;
struct IPDoc;
struct IPPage;
struct IPTLSelection;
struct IPVis;
struct KVOBuffer;
struct tline;

// A new field dictionary registered with the document's named styles: ID = 1 + the highest
// field ID in use (the count of fields + 1 when none has one); CalloutName when given. Null
// for a null page or when the dictionary cannot be made.
IPDict* ipTLFieldCreateDict(IPPage* page, const char* calloutName);
// The integer "ID", 0 when missing.
int32_t ipTLFieldGetID(IPDict* dict);
// The char's integer "FID", -1 when none.
int32_t ipTLCharGetFieldID(const IPVis* ch);
// The document's field dictionary whose ID is the char's FID, or null.
IPDict* ipTLCharGetField(const IPVis* ch);
// The field of the char under the point (page space) in the page's text boxes: the char of
// the line there nearest the point, in a box whose bounds hold it; null when there is none.
struct KVOPoint;
IPDict* ipTLPageGetFieldAt(IPPage* page, const KVOPoint* point);
// The field of the integer FID every selected char shares, or null.
IPDict* ipTLSelectGetField(IPTLSelection* sel);
// Makes the selected chars part of the field (null field: takes them out of any field): the
// ID joins the FIDArray of each selected char's page, the chars share one copy of the first
// char's property dictionary, and FID is set through the selection's property setter. The
// selection, or null for a null selection, a field without ID or a failure.
IPTLSelection* ipTLSelectSetField(IPDict* field, IPTLSelection* sel);
// The field's "Colour" (three numbers, DeviceRGB) when it has one, else the distinct colour of
// its ID.
void ipTLFieldGetColour(IPDict* dict, IPColour* colour);
// Adds the ID to the page's FIDArray (made in the page dictionary on first use) unless it is
// there in either sign. 0 or the error.
int ipTLPageAddFieldID(IPPage* page, int32_t id);
// Whether the page's FIDArray holds the ID in either sign.
bool ipTLPageHasFieldID(const IPPage* page, int32_t id);
// The 0-based index of the first page whose FIDArray holds the field's ID (each page fetched
// and released); -1 when none or the dictionary has no ID.
int32_t ipTLDocFindFieldPage(IPDoc* doc, IPDict* dict);
// The page holding the ID: the given one, then the following pages with fields, wrapping to
// the first. A page other than the given one comes with a use for the caller. Null when none.
IPPage* ipTLFindFieldPage(IPPage* page, int32_t id);
// The first text object in drawing order whose FID is the ID and that lies in a text galley;
// null when there is none or the page has no galleys.
IPVis* ipTLPageFindFieldChar(IPPage* page, int32_t id);
// The selection over the field (its first char found on the page, else on the loaded pages).
IPTLSelection* ipTLSelectFieldByID(IPPage* page, int32_t id);

// The first char of each field of the pages searched (ipTLPageFindFieldChar's answers), every
// page walked once: for a run of searches over pages whose text nothing changes meanwhile. A
// page let go in between is forgotten first (ipTLFieldIndexForget), as its address may be
// another page's next.
struct IPTLFieldIndex {
  std::unordered_map<const IPPage*, std::unordered_map<int32_t, IPVis*>> pages;
};
void ipTLFieldIndexForget(IPTLFieldIndex* index, const IPPage* page);

// Asked with the 1-based page number when the page found has no galleys; non-zero refuses.
// held is filled by the search: the page other than the given one that keeps a use for the
// caller, else null. index, when given, answers for the pages it has walked.
struct IPTLFieldRequest {
  int (*fn)(void* user, int32_t pageNumber);
  void* user;
  IPPage* held = nullptr;
  IPTLFieldIndex* index = nullptr;
};
// The field's selection without trailing paragraph marks, or null (no page holds it, the
// request refused, or only a paragraph mark would be selected). A page other than the given
// one that holds the selection keeps a use for the caller (ipPageRelease when done; the
// request's held names it).
IPTLSelection* ipTLFindFieldSelection(IPPage* page, int32_t id, IPTLFieldRequest* request);
// Steps from field to field over the page: 1 and the position of the next unvisited field's
// first char (that field is marked visited); 0 when all were visited, and then every field
// of the document loses its mark, so that the next walk starts again.
int ipTLPageNextField(IPPage* page, tline** line, int32_t* index);

void ipTLFieldSetVisited(IPDict* dict);
bool ipTLFieldIsVisited(IPDict* dict);
void ipTLClearVisited(IPDoc* doc);

// Removes the char's FID.
void ipTLCharClearField(IPVis* ch);
// When the line ends with a paragraph break, its mark loses its FID.
void ipTLClearFieldOnBreak(tline* line);
// Over the chain: every U+E001 char whose FID differs from the next char's loses it.
void ipTLTrimFieldSpaces(tline* line);

// What page copying gathers of a page's private form widgets.
struct IPWidgetCollection {
  KVOBuffer* refs;  // packed object references (uint32_t) of the moved widget annotations
  IPDict* form;     // the first page-level AcroForm met, or null
};
// Moves every "AcroFormWidget" annotation of the page's Annots into the collection (the flag
// removed, the annotation taken out of Annots) and takes the page's AcroForm (removed from
// the page dictionary) unless the collection has one. 0, or the error of a failed move
// (widgets already moved stay moved).
int ipTLCollectPageWidgets(IPDoc* doc, IPPage* page, IPWidgetCollection* collection);
// The dictionary has the boolean "AcroFormWidget".
bool ipTLIsWidgetAnnot(IPDict* dict);
