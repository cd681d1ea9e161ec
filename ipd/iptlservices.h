// The text-layout services that document-wide state calls (deferred reflow, anonymous
// paragraph styles, marked-for-export galleys). Galleys are passed as their display-list group
// (a `galley` record, ipd/iptlgalley.h); anything else reads as no galley. Galley attributes
// are read from and written to the galley's attribute dictionary; reflow and style statistics
// wait for the layout engine, so reflow succeeds without work and resolving a style leaves it
// as it is. Nothing takes a lock.
#pragma once
#include <cstdint>

struct IPObj;

// The first text line of a text-galley group, or null.
void* ipTLGalleyGetFirstTLine(void* galley);
// The galley after this one in its page's list, or null.
void* ipTLGalleyGetNext(void* galley);
// Reflows the galley chain of the line; 0 when done, else the error code.
int ipTLReflow(void* tline, void* stop);
// An integer attribute of the galley's attribute dictionary; 0 when missing.
int32_t ipTLGalleyGetInt(void* galley, const char* key);
// Sets an integer attribute of the galley's attribute dictionary to a new stamp, or to 0 when
// `on` is 0, and marks the page modified.
void ipTLGalleySetStamp(void* galley, const char* key, int32_t on);
// Sets the target key of an anonymous paragraph-style dictionary from the statistics the
// dictionary collected (the value seen most often) and drops the statistics. 0 or error.
int ipAnonStyleResolve(const char* key, IPObj* style, const char* targetKey);
