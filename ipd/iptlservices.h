// The text-layout services that document-wide state calls (deferred reflow, anonymous
// paragraph styles, marked-for-export galleys), done to the least their callers rely on until
// the text layout engine exists. Until then no page has galleys or text lines and no style
// dictionary carries statistics, so these answer "nothing there": reflow succeeds without
// work, galley attributes read 0, and resolving a style leaves it as it is. Nothing records
// errors; nothing takes a lock.
#pragma once
#include <cstdint>

struct IPObj;

// The first text line of a galley, or null.
void* ipTLGalleyGetFirstTLine(void* galley);
// The galley after this one in its page's list, or null.
void* ipTLGalleyGetNext(void* galley);
// Reflows the galley chain of the line; 0 when done, else the error code.
int ipTLReflow(void* tline, void* stop);
// An integer attribute of the galley's attribute dictionary; 0 when missing.
int32_t ipTLGalleyGetInt(void* galley, const char* key);
// Sets an integer attribute of the galley's attribute dictionary.
void ipTLGalleySetStamp(void* galley, const char* key, int32_t value);
// Sets the target key of an anonymous paragraph-style dictionary from the statistics the
// dictionary collected (the value seen most often) and drops the statistics. 0 or error.
int ipAnonStyleResolve(const char* key, IPObj* style, const char* targetKey);
