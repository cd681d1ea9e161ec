// Small queries on annotation dictionaries that the page view needs to frame boxes and links
// and to tell what a link does: border width, the program's own identifier, the kind of a
// link's action and its target text, and the link's new-window wish. They only read the
// dictionary; nothing is recorded as an error (a broken entry reads as absent).
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct IPDict;

// Border width: BS's W, else the third number of the Border array, else 1 (the default both
// entries have in the file format). Never below 0.
float ipAnnotGetBorderWidth(IPDict* annot);
// The annotation's IID text as a new UTF-8 string (free with free), or null.
char* ipAnnotGetIID(IPDict* annot);
// Whether the action dictionary A holds URI (a web address) / F (a file).
int ipAnnotHasURIAction(IPDict* annot);
int ipAnnotHasFileAction(IPDict* annot);
// The Rect entry, normalised (left <= right, bottom <= top); 0 when there is none.
int ipAnnotGetRectEntry(IPDict* annot, KVORect* rect);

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
