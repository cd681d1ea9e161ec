// IPDoc: the engine's PDF document. This is the start of the record: the fields the object
// engine needs (file stream, header offset, version, cross-reference, object table, arenas,
// parse context, catalogue, the two security settings, encryption and repair flags), and the
// minimal open of a file (file feed, header, cross-reference, security, catalogue). The
// document module grows it with pages, editing state and the save path.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ipd/ipdecrypt.h"

struct IPStream;
struct IPXRef;
struct IPObjArray;
struct IPParseContext;
struct IPDict;
struct KVOChain;

struct IPDoc {
  IPStream* fileStream;     // whose feed reads the document's file; null for a new document
  char path[512];
  int64_t headerOffset;     // bytes before "%PDF-", added to every file offset
  float version;            // PDF version of the header
  int64_t startXRef;        // the offset after the last startxref
  IPXRef* xref;             // null until the cross-reference is read or made
  int32_t repairSuppressed; // while non-zero a failed load does not rebuild the cross-reference
  uint8_t rebuilt;          // the cross-reference was rebuilt (at most once)
  uint8_t encrypted;
  IPObjArray* objects;
  KVOChain* arena;          // owning arena: records that die with the document
  KVOChain* objArena;       // object arena: stored indirect objects and copied values
  IPParseContext* parseContext;
  IPDict* usedTags;         // structure tags: names of tags met in content, when kept
  int32_t loadDepth;        // object loads in progress (a load may resolve further objects)
  IPDict* catalog;          // the catalogue named by the trailer's Root
  IPSecurity fileSecurity;  // as read from the file, with the file key once a password fits
  IPSecurity saveSecurity;  // what the next save applies
  char randomId[20];        // 19 random characters naming the document in import maps
};

// Object loads that may be in progress at once: a load that resolves a reference (a stream's
// Length, a dictionary's Type) starts another; real files need two or three levels, and the
// bound keeps a chain of such references from exhausting the C stack.
constexpr int32_t IP_MAX_LOAD_NESTING = 32;

// Block size of a new document's arena, and of an opened document's.
constexpr size_t IP_DOC_NEW_ARENA = 48 * 1024;
constexpr size_t IP_DOC_OPEN_ARENA = 64 * 1024;
// Lines read for the "%PDF-" marker before a file is refused.
constexpr int IP_DOC_HEADER_LINES = 50;
// Permissions of an unencrypted file: every permission bit from 3 to 16.
constexpr int32_t IP_DOC_ALL_PERMISSIONS = 0xFFFC;

// Opens a PDF file (UTF-8 path): file feed, header, cross-reference table (with the thread's
// password when the file is encrypted) and catalogue. A new document, or null with the error
// recorded (14 not a PDF, 29 a wrong password, 35 "Catalogue " for a catalogue that is not a
// dictionary, or the error of the cross-reference reader); nothing is left behind on failure.
IPDoc* ipDocOpen(const char* path);
// Finds "%PDF-" in the first lines of the file: sets the header offset and the version. 1
// found, 0 with error 14 "Not a PDF document - '%s'".
int ipDocCheckHeader(IPDoc* doc);
float ipDocGetVersion(const IPDoc* doc);
const char* ipDocGetPath(const IPDoc* doc);
IPDict* ipDocGetCatalog(const IPDoc* doc);

// A new empty document (tag "IPDoc") with its arena, object table and parse context; null
// with the error recorded when memory is exhausted.
IPDoc* ipDocNew(void);
// Frees the document and everything it owns; null is ignored.
void ipDocFree(IPDoc* doc);
// The document's object arena.
KVOChain* ipDocGetObjArena(const IPDoc* doc);
