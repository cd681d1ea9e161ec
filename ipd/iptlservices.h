// The text-layout services that document-wide state calls (deferred reflow, anonymous
// paragraph styles, marked-for-export galleys). Galleys are passed as their display-list group
// (a `galley` record, ipd/iptlgalley.h); anything else reads as no galley. Galley attributes
// are read from and written to the galley's attribute dictionary; reflow and style statistics
// wait for the layout engine, so reflow succeeds without work and resolving a style leaves it
// as it is. Nothing takes a lock.
#pragma once
#include <cstdint>

struct IPObj;

// The galley after this one in its page's list, or null.
void* ipTLGalleyGetNext(void* galley);
struct tline;
// Whether the line lies below its galley: only for the chain's last galley once it has been
// laid out. state (1 overset, 2 room left, 3 fits) and amount (how far the line's bottom lies
// below the galley's bottom; negative above) are written when the test applies.
bool ipTLLineOverset(const tline* line, int* state, float* amount);
// Reflows the galley chain of the line; 0 when done, else the error code.
int ipTLReflow(void* tline, void* stop);
// Sets the target key of an anonymous paragraph-style dictionary from the statistics the
// dictionary collected (the value seen most often) and drops the statistics. 0 or error.
int ipAnonStyleResolve(const char* key, IPObj* style, const char* targetKey);
