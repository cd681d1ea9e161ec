// The page parse: a page's Contents streams run through the page's parse context, whose
// operator handlers build the display list. This module holds the parse state shared by the
// handlers: where a new object goes (the innermost open group, else after the page's last
// top-level object), the group stack with the graphics-state depth each group was opened at,
// q and Q, the current path under construction, and the marked-content and optional-content
// state that new objects take. One thread per page.
#pragma once
#include <cstdint>

#include "ipd/ipfobject.h"

struct IPPage;
struct IPVis;
struct IPDict;
struct IPPathNode;
struct IPParseContext;

// The current path: its nodes and the open flag, and the clip flags of the painting
// operators (pending clip: an empty clip made the next n a clip; single-line: a refused clip
// keeps sh from painting).
struct IPCurrentPath {
  IPPathNode* first;
  IPPathNode* last;
  uint8_t open;
  uint8_t pendingClip;
  uint8_t singleLineClip;
  uint8_t usedByClip;  // the nodes made a clip (W, W*); the painting operator after it paints a copy
  IPVis* shadeClip;    // what sh covers while no clip is open (the object a nested parse fills)
  float x, y;  // current point, page space
};

// The page of the parse context, null when the context parses no page (content read without
// a page only consumes its operands).
IPPage* ipContentPage(IPParseContext* ctx);
// The page's current path (made on first use in the object arena); null on exhaustion.
IPCurrentPath* ipPageCurrentPath(IPPage* page);
// Empties the current path.
void ipPageClearPath(IPPage* page);
// Appends an object made by the parse to the innermost open group, else after the page's
// last top-level object.
void ipContentAppend(IPPage* page, IPVis* vis);
// Opens a group of the kind at the current graphics-state depth (error 20 past 1,024 open
// groups), appended where objects go; null on failure.
IPVis* ipGroupOpen(IPPage* page, uint8_t kind, IPDict* properties);
// Closes the innermost open group when it is the given one (any innermost when null).
void ipGroupClose(IPPage* page, IPVis* group);
// Removes the innermost open group, just opened, from the list again.
void ipGroupDiscard(IPPage* page, IPVis* group);
// Marks the page's content as not read whole (it will keep its Contents when saved) and
// records the first reason: the error code and its message.
void ipContentMarkIncomplete(IPPage* page, int code, const char* message);
// Gives a new object the parse's marked-content state: its layer, lock and redaction flags.
void ipContentStampObject(IPParseContext* ctx, IPVis* vis);
// Interprets the page's Contents into its display list (the page parse). 0, or the error that
// ended the run; *complete (may be null) tells whether the content was read to its end.
int ipContentParsePage(IPPage* page, int* complete);
// q and Q: ipfSaveGState and ipfRestoreGState (ipd/ipgstate.h).
