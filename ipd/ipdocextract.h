// Extraction of a run of a document's pages into a new PDF file: the pages are copied into a
// new document through the object import (each source object copied once, links between the
// run's pages kept, links to pages outside it dropped) and that document is saved through the
// save pipeline, then freed. The source document is left as it was. Fails with the first
// failing step's error; one thread per source document.
#pragma once
#include <cstdint>

struct IPDoc;
struct KVOEditHooks;

// Writes pages first..first+count-1 of the source to a new PDF file at path. kind 1 or 2
// leaves the pages' annotations out; targetOption keeps GoTo destinations into the source
// when set; rawCopy is the save's raw-copy option; hooks are the editing layer's save hooks
// (may be null). 0; 35 "ipDocExtractPages" for a missing source, path or count; 19 "Document
// only has %d pages\n" for a run past the end; or the error of the copy or the save.
int ipDocExtractPages(IPDoc* source, const char* path, int32_t first, int32_t count, int kind, int targetOption,
                      int rawCopy, KVOEditHooks* hooks);
// Sets the document's page-extraction list (the object import then follows no reference to a
// page dictionary outside it): the references of pages first..first+count-1, all pages by
// default, as the loaded page records hold them. The list it replaces is not freed (its holder
// puts it back); the new one is freed by the caller (free) after putting the old one back. An
// empty run sets no list. 0, or 4 "ipDocImportPagesForExtraction" without memory (the old list
// stays).
int ipDocImportPagesForExtraction(IPDoc* doc, int32_t first = 0, int32_t count = -1);
// Writes the page's display list into a new content stream of the document that becomes its
// Contents (kind 1 or 2: annotations and widgets left out); *saved (may be null) receives the
// Contents value it replaced, and stays untouched when the page kept its Contents (nothing
// parsed, or content not read whole). index and target are the caller's. 0 or the error.
struct IPPage;
struct IPObj;
int ipDocWritePageContents(IPDoc* doc, IPPage* page, int kind, int target, IPObj* saved, int32_t index,
                           KVOEditHooks* hooks);
