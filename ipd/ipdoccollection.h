// Portfolios (PDF collections): a PDF whose catalogue has a Collection dictionary and whose
// embedded files (the EmbeddedFiles name tree's direct Names array) are the member documents.
// At open every embedded file is written to a temporary file and described by one entry of the
// portfolio document, in display order (the Collection's Sort keys, then the names); PDF members
// open on demand as documents pointing back to the portfolio. New portfolios are made from a
// list of files; the order the user gave is kept in the private number field KestuSort of each
// file specification's collection item. Embedded names never reach a file name or a fixed field
// unchecked: temporary files get a short alphanumeric extension and the entry fields are
// bounded. Errors go to the thread's slot; loading failures leave a document without entries.
// One thread per portfolio.
#pragma once
#include <cstdint>

struct IPDoc;
struct IPDict;

// Room of the entry's text fields (511 bytes and a terminator).
constexpr int IP_COLLECTION_TEXT = 512;
// Longest extension of an embedded name used for its temporary file; longer or non-alphanumeric
// extensions are replaced by "bin".
constexpr int IP_COLLECTION_EXT_MAX = 8;

// Entry kinds.
enum IPCollectionKind : uint8_t {
  IP_COLLECTION_NO_EXT = 0,
  IP_COLLECTION_PDF = 1,
  IP_COLLECTION_IMAGE = 2,
  IP_COLLECTION_MEDIA = 3,
  IP_COLLECTION_OTHER = 4,
};

struct IPCollectionEntry {
  uint8_t kind;
  char name[IP_COLLECTION_TEXT];     // UTF-8, cut at a character boundary
  char path[IP_COLLECTION_TEXT];     // the PDF that stands for the entry
  char rawPath[IP_COLLECTION_TEXT];  // kinds other than 1: the extracted file itself
  IPDict* fileSpec;
  IPDict* item;                      // CI, or null
  void* sortContext;
  IPDoc* member;                     // opened member document, or null
  uint8_t writeBack;
};

// ---- queries ----
IPDoc* ipDocGetCollectionParent(IPDoc* doc);
void ipDocSetCollectionParent(IPDoc* doc, IPDoc* parent);
int ipDocIsCollection(IPDoc* doc);
int32_t ipDocGetCollectionCount(IPDoc* doc);
IPCollectionEntry* ipDocGetCollectionEntries(IPDoc* doc, int32_t* count);
int32_t ipDocGetCollectionInitialIndex(IPDoc* doc);
// The entry's member document, opened (and its parent set) when not open yet; null on failure.
IPDoc* ipDocGetCollectionMember(IPDoc* doc, int32_t index);
// The name of the entry whose member is doc, in the portfolio (null: doc's parent); null when
// none.
const char* ipDocGetCollectionEntryName(IPDoc* doc, IPDoc* portfolio);
// The member's index in its parent, or -1.
int32_t ipDocGetCollectionIndex(IPDoc* member);
// The index of the parent's entry with exactly that name, or -1.
int32_t ipDocFindCollectionEntry(IPDoc* member, const char* name);
// Whether an opened member of the document's parent (or of the document) is modified.
int ipDocCollectionIsModified(IPDoc* doc);
// The sum of the entries' page counts of the top portfolio; a document without entries gives
// its own page count.
int32_t ipDocGetCollectionPageCount(IPDoc* doc);
// Page count of entry n (its member's, or the file's, opened and freed); 0 when unknown.
int32_t ipDocGetCollectionEntryPageCount(IPDoc* portfolio, int32_t n);
// The member of the entry after the member's entry (the last wraps to the first), opened when
// needed; null when the document is no member.
IPDoc* ipDocGetNextCollectionMember(IPDoc* member);
// Write-back flags: each entry's becomes (kind is PDF); or every entry's of the top portfolio
// becomes value.
void ipDocResetCollectionWriteBack(IPDoc* portfolio);
void ipDocSetCollectionWriteBack(IPDoc* doc, int value);
// The table of MIME texts: "/type/subtype" for a supported extension, "" otherwise.
const char* ipCollectionMimeForExt(const char* ext);
const char* ipCollectionMimeForPath(const char* path);
int ipCollectionIsSupportedExt(const char* ext);
int ipCollectionIsSupportedPath(const char* path);

// ---- operations ----
// Reads the entries of the portfolio (called by the document open). 0 or the error (the open
// clears it and goes on without entries).
int ipDocLoadCollection(IPDoc* doc);
// Frees the entries and the opened member documents (called by the document free).
void ipDocFreeCollection(IPDoc* doc);
// A new modified portfolio made on the base PDF from the files (unsupported ones left out, and
// counted in *leftOut when given); not saved. Null with the error.
IPDoc* ipDocCreateCollection(const char* const* paths, int32_t count, const char* basePath, int32_t* leftOut);
// Adds the files (unsupported ones left out, counted in *leftOut when given): the existing
// entries keep their places and the new files follow in the order given; the Names array stays
// in name order. A failure leaves the entries and the Names array as they were. 0 or the error.
int ipDocAddToCollection(IPDoc* portfolio, const char* const* paths, int32_t count, int32_t* leftOut);
// Deletes entry n (its open member is freed). 0 or 19 "bad index for ipDocDeletePortfolio".
int ipDocDeletePortfolio(IPDoc* portfolio, int32_t n);
// Moves entry from next to entry to (before it when before is set, else after it); entry i's
// KestuSort becomes i. 0 or 19 for a bad or equal index.
int ipDocCollectionMoveEntry(IPDoc* portfolio, int32_t from, int32_t to, int before);
// Saves the portfolio: open PDF members to be written back are embedded afresh, then the whole
// portfolio is saved. 0 or the error.
int ipDocSaveCollection(const char* path, IPDoc* doc, int keepPages, int rawCopy, int noSubset, int subsetParam,
                        int standAlone);
