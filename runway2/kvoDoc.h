// Runway documents: the document record the application and the macro modules work through.
// A KVODoc wraps one IPDoc (owned when the document was opened from a path) and adds the
// state the document engine keeps on top of it: the stored file name, the page count fixed at
// creation, the page that macros and output refer to, the output map of the text being
// written, the analysis feature words and the Runway instance that made it. Failures are
// recorded for the calling thread (27 no Runway, 4 memory, 5 no pages, or the PDF engine's
// code for a file that cannot be opened). The users count is the one cross-thread guard: a
// worker raises it while it uses the document and kvoDocFree waits until it is back at 0.
#pragma once
#include <cstddef>
#include <cstdint>

struct IPDoc;
struct OutputMap;
struct Runway;

// Longest stored file name, without the terminator.
constexpr size_t KVO_DOC_NAME_MAX = 511;
// Default analysis features (word 1 and word 2).
constexpr uint32_t kvoDefaultDocFlags = 0x740401;
constexpr uint32_t kvoDefaultDocFlags2 = 7;

struct KVODoc {
  IPDoc* ipdoc;
  char fileName[KVO_DOC_NAME_MAX + 1];
  int32_t ownsIPDoc;        // 1: the IPDoc is freed with the document
  int32_t pageCount;        // fixed at creation
  int32_t users;            // operations holding the document; kvoDocFree waits for 0
  int32_t currentPage;      // 0-based page macros and output refer to; -1 when none
  uint32_t flags1;          // analysis features
  uint32_t flags2;
  OutputMap* outputMap;     // map of the text being written (not owned); may be null
  Runway* runway;           // the instance that made the document
};

// Opens the PDF at path as a new document owning its IPDoc; features is word 1 of the
// analysis features, 0 for the default. Null on failure: 27 "Toolkit not ready" without a
// Runway, 4 "Not enough Memory", 5 "Document has no pages", or the open's own error.
KVODoc* kvoDocOpen(Runway* runway, const char* path, uint32_t features);
// Wraps an open IPDoc without taking it (kvoDocSetOwnsIPDoc hands it over); the file name is
// the IPDoc's path. A null IPDoc gives null. After a failure for a document without pages
// the IPDoc has been freed and must not be used.
KVODoc* kvoDocCreateFromIPDoc(Runway* runway, IPDoc* ipdoc, uint32_t features);
// Waits (1 ms sleeps) until no user holds the document, then frees it and, when owned, its
// IPDoc. Null is ignored.
void kvoDocFree(KVODoc* doc);
// As kvoDocFree, leaving the IPDoc open for its other holder.
void kvoDocFreeKeepIPDoc(KVODoc* doc);
void kvoDocSetOwnsIPDoc(KVODoc* doc, int32_t owns);

// Accessors: 0 or null for a null document.
int32_t kvoDocGetNumPages(const KVODoc* doc);
IPDoc* kvoDocGetIPDoc(const KVODoc* doc);
// The stored name (borrowed); "" for a null document.
const char* kvoDocGetFileName(const KVODoc* doc);
// Copies the name, cut to 511 characters.
void kvoDocSetFileName(KVODoc* doc, const char* name);
// Copies at most 511 characters into out (512 bytes) and terminates it.
void kvoDocCopyFileName(const KVODoc* doc, char* out);
// Word 1 and word 2 of the analysis features; either out pointer may be null.
void kvoDocSetFlags(KVODoc* doc, uint32_t flags1, uint32_t flags2);
void kvoDocGetFlags(const KVODoc* doc, uint32_t* flags1, uint32_t* flags2);
// The page macros and output refer to (-1 for none); -1 for a null document.
void kvoDocSetCurrentPage(KVODoc* doc, int32_t index);
int32_t kvoDocGetCurrentPage(const KVODoc* doc);
// The output map of the text being written (borrowed).
void kvoDocSetOutputMap(KVODoc* doc, OutputMap* map);
OutputMap* kvoDocGetOutputMap(const KVODoc* doc);
Runway* kvoDocGetRunway(const KVODoc* doc);
// Raise and lower the users count around work on another thread.
void kvoDocAddUser(KVODoc* doc);
void kvoDocDropUser(KVODoc* doc);
