// The program's private catalogue data: one direct dictionary under the key "Tarvo" of the
// PDF Catalog holding the per-document settings that travel with the file (translation ids,
// locking, grid and guide switches, resource pages, named styles) and the change log, an
// array of indirect entries {User, ModDate, Pages} telling which pages each saved editing run
// touched. This module makes and reads that dictionary, keeps the document record's mirrors
// of it (DocUid, TargetLang, structure flags, galley ids, change-highlight range) and writes
// the change log at save. Accesses answer 0, null or empty texts when the document, its
// Catalog or the dictionary is missing; only the change log reports errors. One thread per
// document; no locks.
#pragma once
#include <cstddef>
#include <cstdint>

struct IPDoc;
struct IPDict;
struct IPArray;
struct IPObj;

// Key of the private dictionary in the Catalog (the product name).
constexpr const char* IP_PRIVATE_DICT_KEY = "Tarvo";
// Room for the record's DocUid copy (199 bytes and a terminator).
constexpr size_t IP_DOCUID_SIZE = 200;
// Room for the change-log texts handed to the display: pages, user and date.
constexpr size_t IP_CHANGE_TEXT_SIZE = 200;
// Entries a change list text may expand to: a range such as "1-2000000000" from a file must
// not allocate gigabytes. Far above any real page count.
constexpr int32_t IP_CHANGE_LIST_MAX = 1 << 20;

// ---- the private dictionary ----
// The private dictionary, made (and given the record's DocUid and TargetLang) when the
// Catalog has none; null without a document or Catalog, or when a put fails.
IPDict* ipDocGetTarvoDict(IPDoc* doc);
// 0/1: whether the Catalog holds it (never makes it).
int ipDocHasTarvoDict(IPDoc* doc);
// Puts a string of the text's bytes under the key. 0 or the error code.
int ipDocPutTarvoString(IPDoc* doc, const char* key, const char* text);
// New C text (caller frees) of the key's string, or a copy of the default (null stays null)
// when the key is missing or no string.
char* ipDocGetTarvoString(IPDoc* doc, const char* key, const char* defaultText);
// Copies DocUid (or an empty text) into the record; the record's copy, or null when empty.
const char* ipDocReadDocUid(IPDoc* doc);
// Removes DocUid from the dictionary (when there is one) and empties the record's copy.
void ipDocRemoveDocUid(IPDoc* doc);
// TargetLang as an integer (0 when absent or not a number), also stored in the record.
int32_t ipDocReadTargetLang(IPDoc* doc);
int ipDocIsAutoTranslated(IPDoc* doc);
// New 16-bit text of the UTF-8 ServerUrl (caller frees), or null.
char16_t* ipDocGetServerUrl(IPDoc* doc);
// 1 unless the dictionary holds LimitLocking true.
int ipDocAllowsLocking(IPDoc* doc);
void ipDocSetLimitLocking(IPDoc* doc, int allowed);
void ipDocSetDisplayUnits(IPDoc* doc, const char* unitName);
// Reads ShowGuides, SnapToGrid, ShowGrid, GridSpacing and GridDivisions into the record (a
// spacing or division count that cannot make a grid is ignored: the default stays).
void ipDocLoadGridSettings(IPDoc* doc);
void ipDocSaveGridSettings(IPDoc* doc);

// ---- change log ----
IPArray* ipDocGetChanges(IPDoc* doc);
// Entries in the log plus one (1 without a log).
int32_t ipDocGetChangeNumber(IPDoc* doc);
// Records the pages changed in this session under the session's entry (made on first use).
// Nothing when change logging is off or saving as final. 0, or 4 "ipDocAddChangeInfo" or the
// failing put's error.
int ipDocAddChangeInfo(IPDoc* doc);
// Merges the loaded, modified pages with the previous 0-based list (ascending) and writes the
// entry's Pages text. 0 or the error code.
int ipDocMergeChangePages(IPDoc* doc, IPDict* entry, const int32_t* previous, int32_t previousCount);
// The string value of the key in entry index of the log, or null.
IPObj* ipDocGetChangeEntryString(IPArray* changes, int32_t index, const char* key);
// Display texts of entry index into out (size bytes); empty for a missing entry.
void ipDocGetChangePages(char* out, size_t size, IPArray* changes, int32_t index);
void ipDocGetChangeUser(char* out, size_t size, IPArray* changes, int32_t index);
void ipDocGetChangeDate(char* out, size_t size, IPArray* changes, int32_t index);
// New array (tag "makeArrayFromChangeList"; caller frees) of the 0-based page indexes a Pages
// text lists, count in *count; null with *count 0 for an empty list or on failure.
int32_t* makeArrayFromChangeList(const char* text, int32_t* count);

// ---- record mirrors ----
int ipDocHasValidStructure(IPDoc* doc);
void ipDocSetValidStructure(IPDoc* doc, int valid);
int ipDocStructureChanged(IPDoc* doc);
int32_t ipDocNextGalleyId(IPDoc* doc);
void ipDocGetGalleyIds(IPDoc* doc, int32_t* atOpen, int32_t* current);
// Index of the first page whose GIDArray holds the id, or -1.
int32_t ipDocFindPageOfGalleyId(IPDoc* doc, int32_t id);
// 0/1: a Field named style with CalloutName "TRANSEG" is used on a page of the document.
int ipDocHasTranslationSegments(IPDoc* doc);
int ipDocSetChangeHighlightRange(IPDoc* doc, int32_t changeNumber);
int ipDocHasChangeHighlight(IPDoc* doc);
