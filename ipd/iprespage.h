// Resource pages: page objects outside the page tree, referenced only from the private
// catalogue dictionary (ResourcePage: an array of page references with NumResPages, or one
// page dictionary), that carry resources (chiefly fonts) taken from another PDF file for font
// fixes. The document caches them as IPPage records (one use each). They are installed from
// a file, removed before a save that must not keep them, and written out as a PDF of their
// own. Errors: 35 for missing documents or pages, else the error of the failing step. One
// thread per document; no locks.
#pragma once
#include <cstdint>

struct IPDoc;
struct IPDict;
struct IPPage;
struct IPObj;

// Save options handed through to the save of extracted resource pages.
struct IPResPageSaveOptions {
  int keepPages;
  int rawCopy;
  int noSubset;
  int subsetParam;
  int standAlone;
};

// The cached resource pages (read from the private dictionary on first request): the array
// and its count, or null (count 0; *error the failing step's code, 0 when there are none).
IPPage** ipDocGetResourcePages(IPDoc* doc, int32_t* count, int* error);
// 0/1: the dictionary is that of one of the resource pages.
int ipDocIsResourcePage(IPDoc* doc, const IPDict* pageDict);
// 0/1: the private dictionary holds ResourcePage as a dictionary or an array.
int ipDocHasResourcePages(IPDoc* doc);
// Installs every page of the PDF file as a resource page (earlier ones removed first).
int ipDocSetResourcePages(IPDoc* doc, const char* path);
// Takes the resource pages out: their objects are left out of the next save (objects the rest
// of the document still uses excepted), the keys removed and the cache freed. 0 or error.
int ipDocRemoveResourcePages(IPDoc* doc);
// Writes the resource pages as the pages of a new PDF file. 0 or the error code.
int ipDocExtractResourcePages(IPDoc* doc, const char* path, const IPResPageSaveOptions* options);
// Frees the document's font list, then its colour list with the cached swatches.
void ipDocDropDocFonts(IPDoc* doc);
// Enumeration callback: marks every object reachable from the value as written (doc is the
// IPDoc). Returns 0 or the error code.
int ipResPageMarkWritten(const char* key, IPObj* value, void* doc);
