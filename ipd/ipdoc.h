// IPDoc: the engine's PDF document. This is the start of the record: the fields the object
// engine needs (file stream, header offset, cross-reference, object table, arenas, parse
// context, encryption and repair flags). The document module grows it with pages, security
// settings, editing state and the open and save paths.
#pragma once
#include <cstddef>
#include <cstdint>

struct IPStream;
struct IPXRef;
struct IPObjArray;
struct IPParseContext;
struct IPDict;
struct KVOChain;

struct IPDoc {
  IPStream* fileStream;     // whose feed reads the document's file; null for a new document
  char path[512];
  int32_t headerOffset;     // bytes before "%PDF-", added to every file offset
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
};

// Object loads that may be in progress at once: a load that resolves a reference (a stream's
// Length, a dictionary's Type) starts another; real files need two or three levels, and the
// bound keeps a chain of such references from exhausting the C stack.
constexpr int32_t IP_MAX_LOAD_NESTING = 32;

// Block size of a new document's arena.
constexpr size_t IP_DOC_NEW_ARENA = 48 * 1024;

// A new empty document (tag "IPDoc") with its arena, object table and parse context; null
// with the error recorded when memory is exhausted.
IPDoc* ipDocNew(void);
// Frees the document and everything it owns; null is ignored.
void ipDocFree(IPDoc* doc);
// The document's object arena.
KVOChain* ipDocGetObjArena(const IPDoc* doc);
