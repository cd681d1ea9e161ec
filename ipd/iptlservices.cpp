// Least text-layout services for document-wide state: with no galleys, lines or style
// statistics in existence yet, each function reports that there is nothing to do. The text
// layout engine replaces this file with the real operations under the same names.
#include "ipd/iptlservices.h"

void* ipTLGalleyGetFirstTLine(void* galley) { return nullptr; }

void* ipTLGalleyGetNext(void* galley) { return nullptr; }

int ipTLReflow(void* tline, void* stop) { return 0; }

int32_t ipTLGalleyGetInt(void* galley, const char* key) { return 0; }

void ipTLGalleySetStamp(void* galley, const char* key, int32_t value) {}

int ipAnonStyleResolve(const char* key, IPObj* style, const char* targetKey) { return 0; }
