// IPXRef: the cross-reference table of a document: for every object number where the object
// lies (a file offset, or a place in an object stream), its generation, whether it is in use,
// whether the writer has written it, and its private unique id. This module reads the table of
// a file (startxref, the Prev chain of classic tables and cross-reference streams, hybrid files
// through XRefStm), serves objects kept in object streams, rebuilds the table of a damaged file
// from its object headers, keeps the table as objects are made and deleted, and records which
// objects were imported from other documents. The table lives in the document's arena; one
// thread at a time uses a document.
#pragma once
#include <cstdint>

#include "ipd/ipfilefeed.h"
#include "ipd/ipfobject.h"
#include "ipd/ipposindex.h"

struct IPDoc;
struct IPDict;
struct IPStream;
struct KVOBuffer;
struct IPArray;

// Length of an entry's unique id text (without the terminator).
constexpr int IP_XREF_UID_LENGTH = 19;

struct IPXRefEntry {
  uint8_t written;     // 0 until the writer has written the object in the current save
  uint8_t inUse;       // 1 for objects in use (also those in object streams), 0 for free ones
  uint16_t gen;        // free: the generation the number takes when it is used again
  int32_t objNum;
  int64_t offset;      // from the header offset; free: the next free entry; 1: made in memory;
                       // -1: must not be read or replaced
  uint32_t ref;        // packed reference (generations above 1023 do not fit)
  int32_t stmNum;
  uint16_t indexInStm;
  uint8_t type;        // 1 in the file (also classic free entries), 2 in an object stream,
                       // 0 free entry of a cross-reference stream
  uint8_t rebuiltHere;  // added by a rebuild (not listed by any section read)
  int32_t uidSlot;     // 1 + the place of the object's id in IPXRef.uids; 0: no id
};

// An object's id (ipXRefSetUid): few objects have one, so ids are kept apart from the entries.
struct IPXRefUid {
  char text[IP_XREF_UID_LENGTH + 1];
};

// Map of objects imported from one source document: pairs of (source reference, reference in
// this document), 8 bytes a pair, in a growable buffer.
struct IPXRefImport {
  char docId[IP_XREF_UID_LENGTH + 1];
  int32_t count;
  KVOBuffer* pairs;
  IPXRefImport* next;
  IPPosIndex index;  // pair position by source reference (size 0: search the pairs)
};

struct IPXRef {
  uint32_t firstObj;    // first object listed by the first section read
  uint32_t root;        // Root of the newest trailer
  uint32_t info;        // Info reference; 0 when none or direct
  IPObj directInfo;     // the Info dictionary when the trailer holds it directly
  int32_t count;        // entries in use of the array (entry 0 included)
  int32_t capacity;
  int64_t lastPrev;     // Prev of the section read most recently
  uint32_t encrypt;     // Encrypt reference; 0 when none or direct
  IPDict* trailer;      // trailer dictionary of the newest section
  IPXRefImport* imports;
  IPXRefEntry* entries;
  int32_t sorted;       // entries [0, sorted) are in order; the rest were added since
  uint8_t* present;     // one bit per object number that has an entry (heap)
  int32_t presentBits;  // object numbers the bitmap covers
  IPPosIndex lookup;    // entry position by object number (ipd/ipposindex.h)
  int64_t firstListed;  // object number of the first entry the first section read, or -1
  IPDoc* owner;
  void* cache;          // decoded data of the object streams read last (heap)
  IPXRefUid* uids;      // ids of the entries that have one (document arena)
  int32_t uidCount;
  int32_t uidCapacity;
  int32_t freeFrom;     // entries [0, freeFrom) hold no number a new object could take again
};

// ---- limits ----
// Sections of one Prev chain read at most: far above any incremental history, and a bound on
// the work a chain of distinct offsets can cause.
constexpr int IP_XREF_MAX_SECTIONS = 4096;
// Entries a table may hold beyond the file's size in bytes: an object takes at least one byte
// of the file (object streams compress, hence the allowance), so a small hostile file cannot
// make the table claim gigabytes.
constexpr int64_t IP_XREF_ENTRY_ALLOWANCE = 1 << 20;
// Widths of one cross-reference stream entry: at most 100 are used, and the bytes of one
// entry are bounded so that a hostile W array cannot overrun the entry buffer.
constexpr int IP_XREF_MAX_WIDTHS = 100;
constexpr int IP_XREF_MAX_ENTRY_BYTES = 256;
// Window of the startxref search at the end of the file, and its step.
constexpr int IP_XREF_STARTXREF_WINDOW = 512;
constexpr int IP_XREF_STARTXREF_STEP = 256;
// Bytes read before the end of the file when the trailer is searched there.
constexpr int IP_XREF_TRAILER_TAIL = 1024;
// Chunk size of the search for "trailer" from the start of the file and of the rebuild scan.
constexpr int IP_XREF_SCAN_CHUNK = 65536;
// Length assumed for the last object of an object stream.
constexpr int32_t IP_OBJSTM_LAST_LENGTH = 1000000;
// Decoded bytes of one object stream kept for reading its objects: streams above it are read
// object by object from the start.
constexpr int64_t IP_OBJSTM_CACHE_MAX = int64_t{64} << 20;
// Decoded object-stream bytes a document keeps together for reading their objects (the
// stream in use is kept whatever its size).
constexpr int64_t IP_OBJSTM_CACHE_BUDGET = int64_t{16} << 20;

// ---- reading ----
// Reads the whole chain, then opens the security handler when the trailer names an Encrypt
// dictionary. 0, or the error code with the error recorded.
int ipXRefOpen(IPDoc* doc);
// The number after the last "startxref" near the end of the file, or 0.
int64_t ipXRefFindStartXRef(IPDoc* doc);
// Reads one section; offset 0 searches the trailer near the end of the file, -1 from its start.
int ipXRefReadSection(IPDoc* doc, IPXRef** table, int64_t offset, int32_t index);
// Size, Root, Info (reference, or direct dictionary into *directInfo) and Prev of a trailer.
int ipXRefReadTrailerKeys(IPDict* trailer, int32_t* size, uint32_t* root, uint32_t* info, IPObj* directInfo,
                          int64_t* prev);
// Reads the classic table at the offset (plus the header offset). 0 or the error.
int ipXRefReadTable(int64_t offset, IPDoc* doc, IPXRef* table);
// Reads the entries of a cross-reference stream. 0 or the error.
int ipXRefReadStream(IPDoc* doc, IPXRef* table, IPStream* stream);
// Reads count entries from the feed for objects first, first + 1, ... 0 or the error.
int ipXRefReadStreamEntries(IPXRef* table, IPFeed* feed, int64_t first, int64_t count, const int32_t* widths,
                            int32_t widthCount);
// The big-endian value of n bytes (at most 8 are used, the lowest).
uint64_t ipXRefBigEndian(int32_t n, const uint8_t* bytes);
// Rebuilds the table from the object headers of the file, once per document. 0, or the error
// (4 "XREF Table not created" without a table).
int ipXRefRebuild(IPDoc* doc, IPXRef* table);
// True for a line that begins with an object header "N G obj".
int ipXRefParseObjLine(const char* line, int32_t* number, int32_t* generation);
// Place the document's file feed at the word "trailer"; 0, or the error of the search.
int ipXRefFindTrailerNearEnd(IPDoc* doc);
int ipXRefFindTrailerFromStart(IPDoc* doc);
// The keywords "stop", "startxref", "startref" and "xref": push a stop on the execution stack.
int ipfStop(IPParseContext* ctx);

// ---- objects ----
// Position of the entry with that object number (generation not compared), -1 when none.
int32_t ipXRefFind(IPXRef* table, uint32_t ref);
// 0: no entry, in an object stream, free or another generation; -1: must not be read; else
// the file offset plus the header offset.
int64_t ipXRefGetOffset(IPDoc* doc, uint32_t ref);
int ipXRefInObjStm(IPDoc* doc, uint32_t ref);
// True when the entry of the reference's object number (any generation) holds an object made
// in memory whose value is loaded: nothing in the file can stand for it.
int ipXRefIsMadeHere(IPDoc* doc, uint32_t ref);
// False also for entry 0.
int ipXRefIsInUse(IPDoc* doc, uint32_t ref);
void ipXRefSetInUse(IPDoc* doc, uint32_t ref, int inUse);
int32_t ipXRefGetCount(IPDoc* doc);
// The reference of entry n when it is in use and has an offset or a type, else 0.
uint32_t ipXRefGetRefAt(IPDoc* doc, int32_t n);
// A string feed over the bytes of an object kept in an object stream (the feed owns them),
// with the parse context's operand stack holding the object number and 0 as after its "obj"
// header. Null with the error recorded.
IPFeed* ipXRefGetStreamObj(IPDoc* doc, uint32_t ref, int32_t* length);
// The index of an object stream (cached in its dictionary under IndexArray): an array of N+1
// pairs (object number, offset from the data's start), the last pair zeros. Null on failure.
IPArray* ipXRefReadObjStmIndex(IPStream* objStm);
// Offset of object n of the stream and its length (to the next object, or
// IP_OBJSTM_LAST_LENGTH for the last); -1 when n is outside the index.
int64_t ipXRefObjStmLocate(IPStream* objStm, int32_t n, int32_t* length);
// The reference for a new object (a free entry reused with the generation it holds, which a
// deletion raised or the file gave, or one above the last entry); 0 with error 28 "Too many
// index entries".
uint32_t ipXRefNewObjNum(IPDoc* doc);
// 3 "Cannot delete object %d %d" when there is no entry.
int ipXRefDeleteObj(IPDoc* doc, uint32_t ref);
void ipXRefSetWritten(IPDoc* doc, uint32_t ref, uint8_t mark);
// The mark of an in-use entry, 1 for a free entry, 0 when there is no entry.
int ipXRefGetWritten(IPDoc* doc, uint32_t ref);
void ipXRefClearWritten(IPDoc* doc);
// Stores a unique id (at most 19 characters); 26 "Object %d %d not in xref table" without an
// entry.
int ipXRefSetUid(IPDoc* doc, uint32_t ref, const char* text);
// The reference of the first entry with that id, or 0.
uint32_t ipXRefFindUid(IPDoc* doc, const char* text);
uint32_t ipXRefGetRoot(IPDoc* doc);
IPDict* ipXRefGetTrailer(IPDoc* doc);
// The trailer, made empty for a document made in memory that has none yet; null (with the
// error) when it cannot be made or the document has no table.
IPDict* ipXRefMakeTrailer(IPDoc* doc);
uint32_t ipXRefGetFirstObj(IPDoc* doc);
void ipXRefSetEncryptRef(IPDoc* doc, uint32_t ref);
uint32_t ipXRefGetEncryptRef(IPDoc* doc);
// The Info reference; a direct Info dictionary of this document is made an indirect object
// first. 0 when there is none.
uint32_t ipXRefGetInfoRef(IPDoc* doc);
// Makes a new empty Info dictionary object and records it. Its reference, or 0.
uint32_t ipXRefNewInfo(IPDoc* doc);
// The table of a new document (capacity 500, entry 0 only). 0 or 4.
int ipXRefCreate(IPDoc* doc);
void ipXRefSetRootInfo(IPDoc* doc, uint32_t root, uint32_t info);
// Grows the entry array to twice its capacity; 28 "Too many index entries" beyond the limit.
int ipXRefGrow(IPDoc* doc, IPXRef* table);

// ---- imports ----
// Records that source reference of the source document became the new reference here. 0 or 4.
int ipXRefAddImport(IPDoc* doc, uint32_t newRef, IPDoc* source, uint32_t sourceRef);
// The reference here of a source object: unchanged for the same document, from the map, or by
// unique id; else 0.
uint32_t ipXRefMapImport(IPDoc* doc, IPDoc* source, uint32_t sourceRef);
// The pair of the source reference in the map, or 0.
uint32_t ipXRefImportLookup(const IPXRefImport* map, uint32_t sourceRef);
// The map of a source document's id text, or null.
IPXRefImport* ipXRefImportMap(IPDoc* doc, const char* docId);
void ipXRefFreeImports(IPDoc* doc);
