// Document information macros: [TITLE], [AUTHOR], [SUBJECT], [KEYWORDS], [CREATOR],
// [PRODUCER], [CREATED format], [MODIFIED format] and [KEY name], answered from the Info
// dictionary of the current document. Results pass through the expansion's output map.
#pragma once
#include <cstddef>
#include <cstdint>

struct IPDoc;
struct Runway;

// Registers the document information target and the KEY target on the instance's engine.
void docInfoRegister(Runway* runway);

// Copies the bytes of an Info string entry (at most size - 1, terminated) into buffer. The
// byte count; -1 when the key is missing or not a string; 0 with an empty buffer when the
// document has no Info dictionary (none is made).
int32_t docInfoGetRaw(IPDoc* doc, const char* key, char* buffer, size_t size);
