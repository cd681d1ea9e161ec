// Article threads: the Catalog's Threads array of thread dictionaries (F the first bead, I the
// information dictionary); each thread's beads form a circular doubly linked chain (N next, V
// previous, T the thread on the first bead, P the page, R the rectangle) and every page lists
// its beads in its B array. Reads threads and beads, creates threads, adds, inserts and
// deletes beads, deletes beads by page range and whole threads, and reads and writes a
// thread's information. Threads and beads are handled as their dictionaries. A file's chain
// can be broken or loop back to a middle bead: every walk keeps the beads it has met and ends
// at one met before, as if the chain had come back to its start. One thread per document.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct IPDoc;
struct IPDict;
struct IPPage;

// ---- threads ----
// Items of the Catalog's Threads (0 without it or for a null document).
int32_t ipDocGetThreadCount(IPDoc* doc);
// Thread n; 19 "Array index out of bounds" outside the array; null without Threads.
IPDict* ipDocGetThread(IPDoc* doc, int32_t n);
// Index of the thread in Threads (doc null: the thread's own document); -1 when absent, no
// error left behind.
int32_t ipDocGetThreadIndex(IPDoc* doc, IPDict* thread);
// A new indirect thread dictionary appended to Threads (made, indirect, when absent).
IPDict* ipDocNewThread(IPDoc* doc);
// Deletes thread n with all its beads. 0 or the error (35 "Thread not a dictionary").
int ipDocDeleteThread(IPDoc* doc, int32_t n);
// I Title := "Untitled" (I made as a direct dictionary when absent). 0 or the error.
int ipThreadSetUntitled(IPDict* thread);
// I key := the text as UTF-16BE with a byte-order mark. 0 or the error.
int ipThreadSetiInfo(IPDict* thread, const char* key, const char16_t* text);
// The I entry as 16-bit text into buffer (at most units units with the terminator); the units
// copied, 0 when the entry is absent, -1 for no buffer or key, a thread without I, or memory.
int32_t ipThreadGetiInfo(IPDict* thread, const char* key, char16_t* buffer, int32_t units);
IPDict* ipThreadGetFirstBead(IPDict* thread);
// Steps of N until the first bead (or a bead met before) comes back; 0 without beads.
int32_t ipThreadGetBeadCount(IPDict* thread);
// Bead n from the first; 3 "Only %d beads in thread" when the chain is shorter.
IPDict* ipThreadGetBead(IPDict* thread, int32_t n);

// ---- beads ----
// A new bead at the end of the chain (35 "ipThreadAddBead: Invalid thread").
IPDict* ipThreadAddBead(IPDict* thread, IPPage* page, KVORect rect);
// A new bead after `after` (null, or a thread without beads: at the end).
IPDict* ipThreadInsertBead(IPDict* thread, IPPage* page, IPDict* after, KVORect rect);
// One bead with the bead's rectangle on each page after the bead's page up to lastPage
// (0-based), in page order after the bead. 0 or the error.
int ipThreadExtendToPage(IPDoc* doc, IPDict* thread, IPDict* bead, int32_t lastPage);
// Deletes beads first..last (indexes in the chain).
void ipThreadDeleteBeads(IPDict* thread, int32_t first, int32_t last);
// Deletes every bead on pages first..last (0-based, inclusive), and the thread when none would
// remain. 0 or the error.
int ipThreadDeleteBeadsOnPages(IPDoc* doc, IPDict* thread, int32_t firstPage, int32_t lastPage);
IPDict* ipBeadGetNext(IPDict* bead);
// The T of the first bead met walking V; null when none has one.
IPDict* ipBeadGetThread(IPDict* bead);
// The bead's page (one use; release it), found by P (or the next bead's P); null with 34 "No
// Page reference in article" or 26 "Page ref missing from document".
IPPage* ipBeadGetPage(IPDoc* doc, IPDict* bead);
int32_t ipBeadGetPageIndex(IPDoc* doc, IPDict* bead);
// Index in its thread's chain; -1 with 26 "Bead not part of thread".
int32_t ipBeadGetIndex(IPDict* bead);
// Unlinks and drops the bead; returns the bead after it, or null (12 "Thread must have at least
// 1 bead" for the last bead).
IPDict* ipBeadDelete(IPDict* bead);
// The page's B array (made when absent) gets / loses a reference to the bead. 0 or the error.
int ipPageAddBead(IPPage* page, IPDict* bead);
int ipPageRemoveBead(IPDict* pageDict, IPDict* bead);
