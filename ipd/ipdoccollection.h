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
// Saves the portfolio: open PDF members to be written back are embedded afresh, then the whole
// portfolio is saved. 0 or the error.
int ipDocSaveCollection(const char* path, IPDoc* doc, int keepPages, int rawCopy, int noSubset, int subsetParam,
                        int standAlone);
