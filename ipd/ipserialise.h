// PDF writer: saves an IPDoc as a complete PDF file (or into memory). The save pipeline
// prepares the document (security set-up, font names, page tree, per-page preparation,
// clean-up of unreachable objects) and then writes every object in use once, in the order of
// the cross-reference table, followed by a classic cross-reference table or a
// cross-reference stream, the trailer, "startxref" and "%%EOF". The byte-level half formats
// values through an 80-character line buffer, copies stream data as encoded in the source
// (decrypted on reading, encrypted again for the output) and keeps an offset record per
// object written. A save to a path writes a new file beside the target and renames it into
// place only when everything was written, so a failed or cancelled save leaves the target
// untouched. A serialiser belongs to the thread that owns its document.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "global/file.h"
#include "ipd/ipfobject.h"
#include "ipd/ippdfa.h"

struct IPDoc;
struct IPArray;
struct IPDict;
struct IPName;
struct IPSTRING;
struct IPStream;
struct KVOBuffer;
struct KVOChain;
struct KVOEditHooks;
struct IPPage;

// Error code of a failure that ends a save at once (a PDF/A dictionary that is too large).
constexpr int IP_ERR_SAVE_FATAL = 90;
// Characters a pending output line may hold before it is written.
constexpr int IP_SERIALISE_LINE = 80;
// Size of the scratch area in which each piece of text is formatted.
constexpr size_t IP_SERIALISE_SCRATCH = 256 * 1024;
// Offset records the table has room for at first (doubled when full).
constexpr int32_t IP_SERIALISE_OFFSETS_INITIAL = 700;
// Pieces in which stream data and source files are copied.
constexpr int IP_SERIALISE_STREAM_PIECE = 1024;
constexpr size_t IP_SERIALISE_COPY_PIECE = 1024 * 1024;

// PDF/A hook: called with the document after the PDF/A conversion; nonzero stops the save.
typedef int (*IPPDFAHook)(IPDoc* doc);
// Callbacks handed to the PDF/A conversion: the renderer and the inline-image converter.
typedef IPRenderToPNG IPPDFACallback;

// One object written to a file: where its object line starts.
struct IPSerialiseOffsetRecord {
  int32_t objNum;
  int32_t gen;
  int64_t position;
};

struct IPRedaction;

struct IPSerialise {
  IPDoc* doc;
  FILE* file;             // output file (the temporary file beside the target); null: memory
  KVOBuffer* memory;      // memory output when there is no path
  int32_t objectCount;    // cross-reference entries to visit
  KVOChain* arena;        // objects loaded only to be written (16 KiB blocks)
  char* scratch;          // IP_SERIALISE_SCRATCH bytes ("szCreate Scratch Memory"), taken at the first formatted piece
  KVOBuffer* refList;     // optional: every reference written is appended (4 bytes each)
  char line[IP_SERIALISE_LINE];
  int32_t lineCount;      // pending characters, never above IP_SERIALISE_LINE - 1
  IPRedaction** redactions;  // the document's recorded redactions (heap array), or null
  int32_t redactionCount;
  char path[512];         // the target path
  int32_t keepPages;
  int32_t rawCopy;
  int32_t noSubset;
  int32_t subsetParam;
  KVOEditHooks* editHooks;
  int32_t standAlone;
  IPPDFAHook pdfaHook;
  IPPDFACallback pdfaCallback1;
  IPConvertImageColours pdfaCallback2;
  void* pdfaBuffer;
  int32_t skipped;        // objects not written because written already or excluded
  int32_t offsetCount;
  int32_t classic;        // an object of generation 256 or more was written
  int64_t sigPosition;    // where a signature placeholder was written (0: none)
  int32_t sigSize;
  KVOBuffer* offsets;     // IPSerialiseOffsetRecord records
  // Output state of this implementation.
  KVOSaveTarget save;     // where a save to a path lands; file is its temporary file
  int64_t position;       // bytes written so far
  int64_t writeLimit;     // test hook: writing beyond this many bytes fails (-1: no limit)
  int32_t writeError;     // a write failed: the error is recorded, further output is dropped
  int32_t encryptOff;     // strings and streams are written without encryption
  int32_t suspendRedaction;  // inside a font dictionary: strings are written as they are
  int32_t incremental;    // an incremental update (the signed save) is being written
  int32_t cancelled;      // the user cancelled the object loop
  int32_t failCode;       // an object could not be written: the save fails with this code
  KVOBuffer* streamBuffer;  // reused for the data of each stream
  KVOBuffer* loadJournal;   // the objects defined while an object was loaded for writing
  int32_t memoryDocument;   // memory is the caller's buffer taking a whole file (not freed here)
  // Byte-for-byte copies out of a file this engine wrote (IPDoc::selfWritten).
  int32_t marked;           // the clean-up marked unreachable objects: no copies then
  int32_t rawState;         // 0 not set up yet, 1 ready, -1 not available
  int rawFd;                // the document's file, while rawState is 1
  KVOBuffer* rawOffsets;    // sorted start offsets of the file's objects (int64_t each)
  KVOBuffer* rawWindow;     // file bytes from rawWindowAt on, read ahead of the copies
  int64_t rawWindowAt;
  // A scratch save of a document read from a scratch file may go on from that file: its
  // objects then stay where they are and only what is new is written after them.
  int64_t baseLength;       // bytes of the document's file the output begins with (0: none)
};

// Where objects begin in the file of a document read from a file this engine wrote: the start
// of every object it lists outside object streams, the starts of earlier versions it keeps
// (IPDoc::fileStarts) and, closing the last object, where its cross-reference section starts
// (int64_t each, unsorted). Null without a cross-reference position or memory.
KVOBuffer* ipDocObjectStarts(IPDoc* doc);

// ---- save pipeline ----

// A serialiser for a save of the document to the path (null path: memory output). The output
// is a new file beside the path; when it cannot be made the path's folders are created and it
// is tried once more. Null on failure: 5 "'%s', reason: %s" (path, system reason), or 4.
IPSerialise* ipSerialiseCreate(const char* path, IPDoc* doc);
void ipSerialiseSetOptions(IPSerialise* s, int keepPages, int rawCopy, int noSubset,
                           int subsetParam, int standAlone);
void ipSerialiseSetCallbacks(IPSerialise* s, KVOEditHooks* hooks, IPPDFAHook pdfaHook,
                             IPPDFACallback pdfaCallback1, IPConvertImageColours pdfaCallback2,
                             void* pdfaBuffer);
// The output is an intermediate file of the program's own: no sync on completion (see
// KVOSaveTarget). Ignored for memory output.
void ipSerialiseSetScratch(IPSerialise* s);
// Test hook: output beyond limit bytes fails as a full disk does (error 22). -1: no limit.
void ipSerialiseSetWriteLimit(IPSerialise* s, int64_t limit);
// Test hook: a memory save writes a whole file (offsets recorded, encrypted as a file save
// is) into the caller's buffer, which the serialiser then leaves alone (the caller frees it).
// Ignored for a save to a path.
void ipSerialiseSetMemoryOutput(IPSerialise* s, KVOBuffer* into);
// Runs the save and frees the serialiser. 0, 31 when the user cancelled, or the error code
// of the first failure; on any failure the target file is left as it was.
[[nodiscard]] int ipSerialise(IPSerialise* s);
// Create, set options, no callbacks, raw-copy state of the document for the duration, run.
[[nodiscard]] int ipDocSave(const char* path, IPDoc* doc, int keepPages, int rawCopy, int noSubset,
                            int subsetParam, int standAlone);
// ipDocSave onto an intermediate file of the program's own, one it reads back and deletes in
// the same run (a join's partial result): the file is not synced to the disk on completion.
// Saves of anything a user keeps go through ipDocSave.
[[nodiscard]] int ipDocSaveScratch(const char* path, IPDoc* doc, int keepPages, int rawCopy, int noSubset,
                                   int subsetParam, int standAlone);
// The PDF text of one value as a new heap buffer (tag "ipObjSerialiseToMem"; caller frees)
// with its byte count in *length; null on failure.
uint8_t* ipObjSerialiseToMem(IPDoc* doc, const IPObj* value, uint32_t* length);
// Writes every object the value refers to that is neither written nor excluded, each once,
// the last collected first. 0 or the first failure.
int ipSerialiseObjectTree(IPSerialise* s, IPDoc* doc, const IPObj* value);
// Copies the document's source file into the output in pieces of 1 MiB (tag "szCopy").
// 0, 6 "Source filename missing for szCopy", 5 "Open failed on '%s'; reason '%s'", 4, 22.
int ipSerialiseCopySource(IPSerialise* s, IPDoc* doc);
int64_t ipSerialiseGetSigPosition(const IPSerialise* s);
int32_t ipSerialiseGetSigSize(const IPSerialise* s);
const char* ipSerialiseGetPath(const IPSerialise* s);
// Frees the serialiser; an unfinished file output is closed and removed. Null is ignored.
void ipSerialiseFree(IPSerialise* s);
// Turns both save optimisation switches off for the thread when the document has more than
// 500 pages.
void ipSerialiseCheckPageCount(IPDoc* doc);
// Per-page preparation before the objects are written. 0 or an error (31 on cancel).
int ipSerialisePages(IPSerialise* s);
// Writes a modified page's content now, as the save would (unused resources, private
// resources, the new content stream), so that its display list can go before the save: the
// page then counts as unmodified and the save writes its new content as it stands. A page
// not modified or whose content was not read to its end is left alone. 0 or an error.
int ipPageSaveContentNow(IPPage* page);
// Swaps the kept font names with the current ones (done before and after writing).
void ipDocSwapFontNames(IPDoc* doc);
// Removes fonts and XObjects that modified pages do not use from their own resources.
int ipDocRemoveUnusedResources(IPDoc* doc);
// Removes resource entries of the page that do not resolve or have the wrong kind.
void ipPageDropDeadResources(IPPage* page);
// Removes null and internal values from the page's Annots (and an Annots left empty).
void ipPageCleanAnnots(IPPage* page);
// Every loaded modified page gets EditedPage 1.
void ipDocMarkEditedPages(IPDoc* doc);
// Removes a PDF/A-1 output intent from the catalogue and Group from every page.
void ipDocDropPDFAIntent(IPDoc* doc);
// Clears the modified mark of every loaded page.
void ipDocClearPagesModified(IPDoc* doc);

// ---- bytes, values, objects ----

// Formatted output through the line buffer: a wrap ends the pending line with a line feed.
int ipSerialisePrintf(IPSerialise* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same, but a wrap adds no line feed.
int ipSerialisePrintfRun(IPSerialise* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Writes the pending characters, then a line feed when lineEnd is set.
int ipSerialiseFlushLine(IPSerialise* s, int lineEnd);
// Raw output, bypassing the line buffer (which the caller has flushed).
int ipSerialiseWrite(IPSerialise* s, const void* bytes, size_t n);
int ipSerialisePutc(IPSerialise* s, int byte);
int ipSerialisePuts(IPSerialise* s, const char* text);
// Writes a 32-bit value most significant byte first. 0 or 22.
int ipPutBE32(FILE* file, uint32_t value);
// Writes the header (creating a memory serialiser when s is null). The serialiser, or null.
IPSerialise* ipSerialiseHeader(IPSerialise* s, const char* path, IPDoc* doc);
// Writes one indirect object. 0, or the error (90 ends the save).
int ipSerialiseObject(IPSerialise* s, uint32_t ref);
int ipSerialiseObjHeader(IPSerialise* s, uint32_t ref);
int ipSerialiseValue(IPSerialise* s, const IPObj* value);
int ipSerialiseRef(IPSerialise* s, uint32_t ref);
int ipSerialiseName(IPSerialise* s, const IPName* name);
// "/" and the name's bytes with delimiters, white space and bytes outside 33..126 as "#xx"
// into out (at least 3 * 255 + 2 bytes). Returns out.
char* ipFormatName(const IPName* name, char* out);
int ipSerialiseLiteral(IPSerialise* s, const uint8_t* bytes, uint32_t length);
int ipSerialiseHexString(IPSerialise* s, const uint8_t* bytes, uint32_t length);
int ipSerialiseEncryptString(IPSerialise* s, const IPSTRING* string);
int ipSerialiseDict(IPSerialise* s, IPDict* dict);
int ipSerialiseStream(IPSerialise* s, IPStream* stream);
int ipSerialiseStreamIsAES(IPSerialise* s, IPStream* stream);
// Encrypt the stream data of the object being written in place: AES-CBC with a fresh
// 16-byte vector in front and PKCS#7 padding (the object key for V4, the file key above), or
// RC4 with the object key. 0 or an error code.
int ipSerialiseStreamAES(IPSerialise* s, KVOBuffer* data);
int ipSerialiseStreamRC4(IPSerialise* s, KVOBuffer* data);
// Ends the file: cross-reference section and trailer; frees the serialiser. 0 or an error.
int ipSerialiseFinish(IPSerialise* s, int rawCopy);
int ipSerialiseXRefTable(IPSerialise* s);
// Incremental update: "0 1", the free head, then a subsection per run of consecutive numbers.
int ipSerialiseXRefRuns(IPSerialise* s);
int ipSerialiseXRefStream(IPSerialise* s);
// Incremental update: an entry per record and an Index (first, count) pair per run.
int ipSerialiseXRefStreamRuns(IPSerialise* s, KVOBuffer* entries, IPArray* index);
// The first object number missing after the i-th (sorted) offset record; 0 when the records
// from there on are consecutive.
int32_t ipSerialiseNextFree(IPSerialise* s, int32_t i);
int ipSerialiseTrailer(IPSerialise* s);
int ipSerialiseTrailerKeys(IPSerialise* s, IPDict* trailer);
// Info ModDate := now, and the application's creator keys.
int ipSerialiseModDate(IPSerialise* s, IPDoc* doc);
int addTarvoCreator(IPDoc* doc, IPDict* info);
