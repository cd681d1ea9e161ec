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
struct IPArray;
struct IPObj;
struct IPName;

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

// One file to be added to a portfolio: its path, its entry name (the file-name part, or the
// name of a member taken over from another portfolio), its place in the order the user gave
// plus a base, and whether the path is a temporary file the receiving document must delete.
struct IPCollectionFile {
  char path[IP_COLLECTION_TEXT];
  char name[IP_COLLECTION_TEXT];
  int32_t sort;
  uint8_t temporary;
};

// The sort keys of a portfolio's Collection Sort: key names and directions (1 ascending).
struct IPCollectionSort {
  int32_t count;
  IPName** names;       // tag "ExtFileSort names array"
  uint8_t* ascending;   // tag "ExtFileSort ascending array"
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
// The page counts of the members that open as PDFs, added up (the members stay open, as
// ipDocGetCollectionMember leaves them); 0 for a document that is not a portfolio.
int32_t ipDocCollectionTotalPages(IPDoc* doc);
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
// ---- the steps of loading, creating and extending ----
// The records of the files to add (base + the running record number as sort values; each entry
// of a portfolio among the paths becomes a record over a temporary copy of its file), sorted by
// entry name ignoring case; unsupported files left out (counted in *leftOut when given). A new
// array (tag "createCollectionData"; the caller frees it) and *outCount; null with *outCount 0
// when no file can go in (no error) or on failure (error recorded; temporary copies deleted).
IPCollectionFile* createCollectionData(const char* const* paths, int32_t count, int32_t* outCount, int32_t base,
                                       int32_t* leftOut = nullptr);
// Writes the decoded data of an embedded-file stream (the object EF F refers to) to a new
// temporary file whose name ends in ext (".pdf"), copied in blocks of 32,768 bytes; the file
// becomes one of the portfolio's temporary files and its path goes to out (IP_COLLECTION_TEXT
// bytes). 0, 35 "Unexpected embedded file type" for a non-stream, or the error.
int saveEmbeddedFileStream(IPDoc* portfolio, const IPObj* file, const char* ext, char* out);
// Embeds the file as a deflated stream under ef's F: a PDF (asPdf) is opened, marked modified
// and saved afresh to a temporary file first, anything else copied. The stream's Subtype is the
// MIME text without its leading "/" when the text is not empty. 0 or the error.
int addEmbeddedFileStream(IPDoc* portfolio, IPDict* ef, const char* path, int asPdf, const char* mime);
// Item index of the Names array becomes the key (the name, default the file-name part of path,
// as UTF-16BE) and item index + 1 a reference to a new file specification (Type, Desc, F, UF,
// EF) embedding the file with the layout-information level 1; then CI KestuSort := sortValue.
// F and UF hold the entry name the key stands for: a key "<2>Report.pdf" (a prefix that keeps
// the name tree in display order) gives "Report.pdf" (see the key rule of loading). 0 or the
// error.
int ipDocAddEmbeddedFile(IPDoc* portfolio, IPArray* names, const char* path, int32_t index, const char* name,
                         int asPdf, const char* mime, int32_t sortValue);
// CI KestuSort := value (CI made as a new indirect dictionary when absent). 0 or the error.
int ipCollectionSetSortValue(IPDoc* portfolio, IPDict* fileSpec, int32_t value);
// Type /Collection, D = the initial document's name, View /T, then the schema. 0 or the error.
int ipDocInitCollection(IPDoc* portfolio, IPDict* collection, const char* initialName);
// Schema (reused or made) gets the field KestuSort {Subtype /N, N /KestuSort, E true} and the
// Collection a Sort {S /KestuSort}, both new indirect objects. 0 or the error.
int ipDocSetCollectionSchema(IPDoc* portfolio, IPDict* collection);
// A new indirect array of 2 x pairs items that becomes the catalogue's Names EmbeddedFiles Names
// (Names and EmbeddedFiles made as indirect dictionaries when missing). Null with the error.
IPArray* ipDocNewEmbeddedFilesNames(IPDoc* portfolio, int32_t pairs);
// The catalogue's Names EmbeddedFiles Names array (Kids are not followed), or null.
IPArray* ipDocGetEmbeddedFilesNames(IPDoc* doc);
// The object EF F of a file specification refers to (resolved); null with 34 when EF or F is
// missing.
IPObj* ipFilespecGetEF(IPDict* fileSpec);
// The value of a name-tree pair as the entry's file specification, its CI as the collection
// item. 0, or 35 "Unexpected array type in embedded files array" when it is no dictionary.
int ipCollectionGetEntryDicts(IPCollectionEntry* entry, const IPObj* value);
// The keys of the Collection's Sort: S a name (A a boolean direction) or an array of names (A
// an array of booleans; missing directions ascend). No Sort gives no keys. 0 or 4; the caller
// frees with ipCollectionSortFree.
int ipDocGetCollectionSort(IPDoc* doc, IPCollectionSort* out);
void ipCollectionSortFree(IPCollectionSort* sort);
// Entries without a collection item compare by name ignoring case; else key by key: values
// missing in either go to the next key, different types put a after b, names compare by text,
// strings by 16-bit text, numbers as floats (other types next key), descending keys negated;
// all equal: names ignoring case. <0, 0, >0.
int ipCollectionCompareEntries(const IPCollectionEntry* a, const IPCollectionEntry* b, const IPCollectionSort* sort);
// Sorts the entries by the document's Collection Sort (shell sort). 0, or 4 when the keys cannot
// be built (the entries keep their order).
int ipDocSortCollection(IPDoc* doc, IPCollectionEntry* entries, int32_t count);
// Loads pair n of the Names array into the entry: the key string's name (the initial document's
// index set when it equals initialName), the file specification and collection item, the kind,
// the embedded file written out (saveEmbeddedFileStream) and the PDF that stands for it. 0 or
// the error (35 for a pair of the wrong types, 34 without EF F).
int ipDocLoadCollectionEntry(IPDoc* portfolio, IPArray* names, int32_t n, const char* initialName,
                             IPCollectionEntry* entry, int32_t* initialIndex);

// Saves the portfolio: open PDF members to be written back are embedded afresh, then the whole
// portfolio is saved. 0 or the error.
int ipDocSaveCollection(const char* path, IPDoc* doc, int keepPages, int rawCopy, int noSubset, int subsetParam,
                        int standAlone);
