// Article threads for output: the threads that start on a page, a thread's information
// entries, and the macros that name them in templates ([THREAD], [THREAD_TITLE],
// [THREAD_SUBJECT], [THREAD_AUTHOR], [THREAD_KEY], [THREAD_ID]). The document's current thread
// (KVODoc::currentThread, -1 none) is the one the macros read.
#pragma once
#include <cstdint>

#include "global/ichar.h"

struct IPDoc;
struct KVODoc;
struct Runway;

// Longest information entry, in units (the buffers hold one more for the terminator).
constexpr int32_t THREAD_INFO_UNITS = 398;

// New array ("Thread list") of the indexes of the threads whose first bead lies on the page,
// or null when there are none (count 0) or with error 4 "No room for thread list".
int32_t* threadsOfPage(IPDoc* doc, int32_t pageIndex, int32_t* count);
// The thread's Title entry (buffer of THREAD_INFO_UNITS + 1 units) and its length; 0 when
// missing.
int32_t threadTitle(KVODoc* doc, int32_t thread, ichar* buffer);
// The thread's information entry under key, as threadTitle.
int32_t threadInfo(KVODoc* doc, int32_t thread, ichar* buffer, const char* key);
// Registers the thread information target (through the output map) and THREAD_ID (unmapped).
void threadMacrosRegister(Runway* runway);

struct DItemPicture;
struct KVOPage;
struct KVOStyle;

// Writes one article thread through the style into the Runway's top nozzle: the beads'
// galleys, tables and pictures in bead order between the THREAD section's markup. 0, the
// first failure's code, or 19 "Doc has only %d threads".
int threadOutput(KVODoc* doc, KVOStyle* style, int32_t thread);
// New array ("Thread Image array") of the thread's picture items in bead order, or null
// (count 0, or 19 / 4 "No memory for thread image store"). The Runway's item list stays
// filled with the thread's items: the caller clears it.
DItemPicture** threadImages(KVODoc* doc, int32_t thread, int32_t* count);
// Loads and analyses every page holding a bead of the thread (thread mode on, so analysis
// does not order the page by its beads). 0 or the first failure's code.
int threadLoadPagesByIndex(KVODoc* doc, int32_t thread);
// During analysis of the page: the galleys of each thread's beads on the page are chained in
// bead order and kept from re-chaining. 0 or the first failure's code.
int threadBeadsOfPage(KVOPage* page);
