// Form actions: what a widget's A does (submit, import, reset, hide, JavaScript), creating and
// removing such actions, the field lists they name, and carrying out reset, import, hide and
// submit-to-file. Sending data to a web address and running scripts are the application's.
// One thread per document.
#pragma once
#include <cstdint>

struct IPAcroForm;
struct IPDict;
struct IPDoc;
struct IPObj;
struct IPPage;

// Action kinds.
constexpr int32_t IP_ACTION_NONE = 0;
constexpr int32_t IP_ACTION_SUBMIT = 1;
constexpr int32_t IP_ACTION_IMPORT = 2;
constexpr int32_t IP_ACTION_RESET = 3;
constexpr int32_t IP_ACTION_HIDE = 4;
constexpr int32_t IP_ACTION_JAVASCRIPT = 5;
constexpr int32_t IP_ACTION_OTHER = 6;

// One field of a list exchanged with the action dialogs: in the document list the widget's
// packed reference and 1 when the name is a parent's T; in an action's list the Fields item
// dictionary (or null) and 0.
struct ResetFieldEntry {
  char name[512];
  union {
    uint32_t ref;
    IPDict* dict;
  } item;
  int32_t fromParent;
};

// One widget to show or hide.
struct HideTarget {
  IPAcroForm* record;
  uint8_t hide;
};

IPDict* ipAcroFormGetActionDict(IPAcroForm* record);
int32_t ipAcroFormGetActionType(IPAcroForm* record);
// 1 FDF, 2 XFDF, 3 HTML, 4 PDF for a submit action; 0 for others.
int32_t ipAcroFormGetSubmitFormat(IPAcroForm* record);
IPObj* ipAcroFormGetSubmitURLString(IPAcroForm* record);
char16_t* ipAcroFormGetSubmitURL(IPAcroForm* record);   // new, or null
char* ipAcroFormGetSubmitURLStr(IPAcroForm* record);     // new, or null
char* ipAcroFormGetImportFile(IPAcroForm* record);       // new, or null
// The Fields of the action when it is of the kind asked for (new array, caller frees).
ResetFieldEntry* ipAcroFormGetResetWidgetArray(IPAcroForm* record, int32_t* count, int* exclude, int32_t kind);
ResetFieldEntry* ipAcroFormGetSubmitFields(IPAcroForm* record, int32_t* count, int* exclude);
ResetFieldEntry* ipAcroFormGetResetFields(IPAcroForm* record, int32_t* count, int* exclude);
// Every widget record of the document sorted by name (push buttons when asked); new array.
ResetFieldEntry* ipAcroFormGetDocResetWidgetArray(IPDoc* doc, int32_t* count, int withPush);
char* ipFieldGetName(IPDict* dict);  // new copy of the nearest T's bytes, or null
IPAcroForm* ipPageFindAcroFormByName(IPPage* page, const char* name);
IPAcroForm* ipPageFindAcroFormByDict(IPPage* page, IPDict* dict);

int ipAcroFormRemoveAction(IPDoc* doc, IPAcroForm* record);
int ipAcroFormAddResetAction(IPDoc* doc, IPAcroForm* record, const ResetFieldEntry* names, int32_t count);
int ipAcroFormAddImportAction(IPDoc* doc, IPAcroForm* record, const char* fileName);
int ipAcroFormAddSubmitAction(IPDoc* doc, IPAcroForm* record, int32_t format, const char* address,
                              const ResetFieldEntry* names, int32_t count);
int ipActionSetFields(IPDoc* doc, IPDict* action, const ResetFieldEntry* names, int32_t count);

int ipAcroFormExecuteResetAction(IPDoc* doc, IPAcroForm* record);
int ipAcroFormResetWidget(IPPage* page, IPAcroForm* record);
// Gives the widget the value (null removes V); with fromDefault the value is the field's DV.
int ipAcroFormSetValueObj(IPDoc* doc, IPAcroForm* record, IPObj* value, int fromDefault);
int ipAcroFormRefreshValue(IPPage* page, IPAcroForm* record);
// Imports the action's FDF file, looked for as given (an absolute name) or in the document's
// folder only; names with ".." parts are refused (15).
int ipAcroFormExecuteImportAction(IPDoc* doc, IPAcroForm* record, int* changed);
HideTarget* ipAcroFormExecuteHideAction(IPPage* page, IPAcroForm* record, int32_t* count);
int ipExtractFormToFile(IPDoc* doc, IPAcroForm* record, const char* path, int32_t format);
// Writes the fields the submit action selects as FDF (1, "form.fdf") or XFDF (2, "form.xfdf")
// into a new private temporary folder; file and folder are registered with the document as
// temporary files (removed when it is freed). The new path (caller frees), or null with the
// error (16 for the folder, 14 for another format, else the export's).
char* ipAcroFormExportToTempFile(IPDoc* doc, IPAcroForm* record, int32_t format);
char* ipAcroFormGetSubmitQuery(IPDoc* doc, IPAcroForm* record);
