// Annotation reading: the subtype, contents text, rectangle, author and colour of an annotation
// dictionary, and the page whose Annots array holds it; border, identifier and what a link does
// (its action's kind and target) for the page view's frames and link areas. Reads only; nothing is recorded as an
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
// The F entry (annotation flags) in *out: true when it is a number.
bool ipAnnotGetFlags(IPDict* annot, float* out);
// The C entry: the number of its numbers (at most 4 are copied into out; 0 without the entry).
int ipAnnotGetColour(IPDict* annot, float out[4]);
// The 0-based index of the page whose Annots holds the dictionary (its P first, then every page
// in order), or -1 when no page does.
int32_t ipDocFindAnnotPage(IPDoc* doc, IPDict* annot);

// Border width: BS's W, else the third number of the Border array, else 1 (the default both
// entries have in the file format). Never below 0.
float ipAnnotGetBorderWidth(IPDict* annot);
// The annotation's IID text as a new UTF-8 string (free with free), or null.
char* ipAnnotGetIID(IPDict* annot);
// Whether the action dictionary A holds URI (a web address) / F (a file).
int ipAnnotHasURIAction(IPDict* annot);
int ipAnnotHasFileAction(IPDict* annot);
// What a link does, by its action: go to a place in this document (a Dest, or a GoTo action),
// open another file (GoToR), open a web address (URI), launch a file (Launch); none for other
// actions and links without one.
enum : int { IP_LINK_NONE = 0, IP_LINK_GOTO = 2, IP_LINK_FILE = 3, IP_LINK_WEB = 4, IP_LINK_LAUNCH = 5 };
int ipLinkGetKind(IPDict* link);
// The link's target text as a new UTF-8 string (free with free): the URI's address, or the
// file of a GoToR or Launch action (a string, or a file specification's UF, F or Unix entry);
// null when there is none.
char* ipLinkGetTarget(IPDict* link);
// NewWindow of the link's action: 1 when true, 2 when false, 0 when absent.
int linkWantsNewWindow(IPDict* link);
