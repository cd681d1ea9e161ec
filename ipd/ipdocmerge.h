// Importing objects between documents, lookup of objects by private id, and comparison
// documents. An import deep-copies PDF values of a source document into a target document:
// each source object is copied at most once per target (the target's cross-reference keeps an
// import map per source, named by the source's random id), shared objects stay shared, cycles
// resolve to the new objects, page dictionaries lose their Parent and B links and, unless
// asked to keep them, GoTo destinations that would point into the source are dropped. A
// comparison document is a second document opened read-only beside a document for a side-by-
// side comparison, with its own source document and difference records. Import failures
// leave the null object; comparison errors are those of opening the files. One thread per
// pair of documents; no locks.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "ipd/ipfobject.h"

struct IPDoc;
struct IPDict;
struct IPPage;

// One difference found by a text comparison: the area on the second document's page, the
// page index, the compared text and the runs of differing characters (both owned).
struct IPDiffRecord {
  KVORect rect;
  int32_t page;
  char16_t* text;     // owned
  int32_t* runs;      // owned: (first index, length) pairs
  int32_t runCount;
  uint8_t extra;      // the paragraph has no partner
  uint8_t lengthDiffers;
};

// Room for the stored comparison path (511 characters and a terminator).
constexpr int IP_COMPARE_PATH_SIZE = 512;

// ---- import ----
// Deep copy of a value of the source into the target (*out; the null object when the copy
// fails). With target == source only direct values are copied (references stay).
void ipDocImportObject(IPDoc* target, IPDoc* source, const IPObj* value, IPObj* out, int keepDests);
// A new dictionary of the target copied from the source's dictionary, or null.
IPDict* ipDocImportDict(IPDoc* target, IPDoc* source, IPDict* dict, int keepDests);
// The target's reference for a source reference (copying the object on first import), or 0
// when the object does not exist or is a page outside the source's page-extraction list.
uint32_t ipDocImportRef(IPDoc* target, IPDoc* source, uint32_t ref, int keepDests);
// The dictionary (a stream's dictionary for a stream) whose KSUID is the text, or null. 29
// "Cannot find dict for uid: %s" when its object does not load, 29 "Non dict/stream found for
// uid: %s" when it is of another type; an unknown id gives null with the error cleared.
IPDict* ipDocGetObjByUid(IPDoc* doc, const char* uid);

// ---- comparison documents ----
// Opens the comparison file beside the document (mode 0: the file is deleted with the
// document), optionally with its own source document and difference records (a buffer of
// IPDiffRecord, taken over). 0 or the error of the failing step.
int ipDocAttachComparison(IPDoc* doc, const char* comparePath, int32_t mode, const char* sourcePath,
                          struct KVOBuffer* diffs);
int ipDocReloadComparison(IPDoc* doc);
void ipDocCloseComparison(IPDoc* doc);
int ipDocHasComparison(IPDoc* doc);
IPDoc* ipDocGetComparisonDoc(IPDoc* doc);
int32_t ipDocGetComparisonMode(IPDoc* doc);
// The stored path, or null when empty.
const char* ipDocGetComparisonPath(IPDoc* doc);
IPDoc* ipDocGetComparisonSource(IPDoc* doc);
// Returns the previous comparison document (which the caller then owns).
IPDoc* ipDocSetComparisonDoc(IPDoc* doc, IPDoc* compare);
// The path of the comparison document's source into out (IP_COMPARE_PATH_SIZE bytes), or
// null with out emptied.
char* ipDocGetComparisonSourcePath(IPDoc* compare, char* out);

// ---- difference records ----
IPDiffRecord* ipDocGetDiffs(IPDoc* doc, int32_t* count);
// The records; with detach set the document lets go of them (the caller frees the buffer with
// ipDocFreeDiffBuffer).
struct KVOBuffer* ipDocTakeDiffs(IPDoc* doc, int detach);
// Frees the document's records with their blocks.
void ipDocFreeDiffs(IPDoc* doc);
void ipDocFreeDiffBuffer(struct KVOBuffer* diffs);
// The first record of the page's run in its document's records and the run's length, or null.
IPDiffRecord* ipPageGetDiffs(IPPage* page, int32_t* count);
