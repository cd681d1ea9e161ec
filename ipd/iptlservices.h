// The text-layout services that document-wide state calls (deferred reflow, anonymous
// paragraph styles, marked-for-export galleys). Galleys are passed as their display-list group
// (a `galley` record, ipd/iptlgalley.h); anything else reads as no galley. Galley attributes
// are read from and written to the galley's attribute dictionary (reflow: ipd/iptlreflow.h).
// Nothing takes a lock.
#pragma once
#include <cstdint>

struct IPObj;

// The galley after this one in its page's list, or null.
void* ipTLGalleyGetNext(void* galley);
// Sets the target key of an anonymous paragraph-style dictionary from the statistics the
// dictionary collected (the value seen most often; ipTLChooseSpaceAfter) and drops the
// statistics; "SpaceAfter" is the one key with statistics, others leave the style alone.
// 0 or error.
int ipAnonStyleResolve(const char* key, IPObj* style, const char* targetKey);
