// Annotation reading: the subtype, contents text, rectangle, author and colour of an annotation
// dictionary, and the page whose Annots array holds it. Reads only; nothing is recorded as an
// error for entries that are missing or of the wrong type. One thread per document.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct IPDict;
struct IPDoc;

// The Subtype name ("Text", "Highlight", ...), or null when there is none. Points into the
// dictionary's name table: valid while the document is open.
const char* ipAnnotGetSubtype(IPDict* annot);
// The Contents text as new 16-bit text (caller frees), or null when it is missing or not a
// string.
char16_t* ipAnnotGetContents(IPDict* annot);
// The author (T) as new 16-bit text, or null.
char16_t* ipAnnotGetAuthor(IPDict* annot);
// The stamp name (Name, a name) or null.
const char* ipAnnotGetStampName(IPDict* annot);
// The Rect, normalised, in *out: 0, or 14 when it is missing or not four numbers (*out zeroed).
int ipAnnotGetRect(IPDict* annot, KVORect* out);
// The C entry: the number of its numbers (at most 4 are copied into out; 0 without the entry).
int ipAnnotGetColour(IPDict* annot, float out[4]);
// The 0-based index of the page whose Annots holds the dictionary (its P first, then every page
// in order), or -1 when no page does.
int32_t ipDocFindAnnotPage(IPDoc* doc, IPDict* annot);
