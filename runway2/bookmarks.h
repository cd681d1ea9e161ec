// Bookmark and link macros: the link and destination state of a document's output (the
// bookmark title, the current link's page, target and address, the pending anchor and the
// bookmark depth) and the macros the style's bookmark and hyperlink markup uses: TARGET,
// HYPERDEST, IFHYPERDEST, BOOKMARK_TITLE, PAGEREF, NESTING, URL and RTF_URL.
#pragma once
#include <cstdint>

#include "global/ichar.h"

struct KVODoc;
struct Runway;

// The output state of a document (KVODoc::bookmarkOutput, from the document's arena).
struct BookmarkOutput {
  const ichar* bookmarkTitle;  // of the bookmark being written, or null
  uint8_t articleLink;         // the current link leads to an article ("article_%02d")
  const char* linkAddress;     // URL of the current link (not owned), or null
  int32_t destinationPage;     // page of the anchor being written
  int32_t pendingDestination;  // id of the anchor being written, -1 none
  int32_t depth;               // nesting of the bookmark being written
};

// The document's output state, made on first use; null without memory (error 4).
BookmarkOutput* bookmarkOutputOf(KVODoc* doc);
// Registers TARGET, HYPERDEST and IFHYPERDEST, BOOKMARK_TITLE, PAGEREF, NESTING, URL and
// RTF_URL, all with output mapping off.
void bookmarksRegister(Runway* runway);
