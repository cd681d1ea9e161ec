// The standard security handler's entry points that the object engine calls while it reads an
// encrypted document. The security module decides the crypt method and key per object; until
// it replaces them, the functions marked "stand-in" leave strings and streams as they are.
#pragma once
#include <cstdint>

struct IPDoc;
struct IPStream;
struct IPSTRING;

// Stand-in: gives a stream object read from an encrypted document its decrypting feed. 0.
int ipSecuritySetupStream(IPDoc* doc, IPStream* stream, int32_t objNum, int32_t gen);
// Stand-in: decrypts a string scanned inside an indirect object in place, when the document's
// string method is not 0. 0 or an error code.
int ipSecurityDecryptString(IPDoc* doc, IPSTRING* string, int32_t objNum, int32_t gen);
