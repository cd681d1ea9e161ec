// Cross-reference access that the object table needs. The cross-reference module reads the
// table of a file, serves objects from object streams and rebuilds damaged files; until it
// replaces them, the functions marked "stand-in" answer as for a document without a table
// (nothing in use, nothing written, nothing to rebuild) and new object numbers follow the
// highest number in the document's object table.
#pragma once
#include <cstdint>

#include "ipd/ipfilefeed.h"
#include "ipd/ipfobject.h"

struct IPDoc;
struct IPXRef;

// Stand-in: whether the entry of the reference is in use (false without a table).
int ipXRefIsInUse(IPDoc* doc, uint32_t ref);
// Stand-in: the object's file offset plus the header offset; 0 for an object in an object
// stream (or none), -1 for an entry that must not be read. -1 without a table.
int32_t ipXRefGetOffset(IPDoc* doc, uint32_t ref);
// Stand-in: a string feed over an object kept in an object stream, with the parse context set
// as after its "obj" header. Null without a table.
IPFeed* ipXRefGetStreamObj(IPDoc* doc, uint32_t ref, int32_t* length);
// Stand-in: rebuilds the table from the file's object headers, once per document. Marks the
// document rebuilt and returns 0 without a table.
int ipXRefRebuild(IPDoc* doc, IPXRef* table);
// Stand-in: the reference for a new object: one above the highest object number of the
// document's object table, generation 0 (0 for a null document).
uint32_t ipXRefNewObjNum(IPDoc* doc);
// Stand-in: the written mark of an entry (1 for free entries, 0 without an entry).
int ipXRefGetWritten(IPDoc* doc, uint32_t ref);
// Stand-in: sets the written mark of an entry (nothing without a table).
void ipXRefSetWritten(IPDoc* doc, uint32_t ref, uint8_t mark);
void ipXRefClearWritten(IPDoc* doc);
// Stand-in: stores a unique id (at most 19 characters) in the entry; 26 "Object %d %d not in
// xref table" without an entry.
int ipXRefSetUid(IPDoc* doc, uint32_t ref, const char* text);
// The keywords "stop", "startxref", "startref" and "xref": push a stop on the execution stack.
int ipfStop(IPParseContext* ctx);
