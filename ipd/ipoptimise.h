// Save-time clean-up: before a full save writes the objects, every indirect object is marked
// as not to be written and the objects reachable from the document's roots (pages in order,
// the Catalog, Info, Encrypt) are marked to be written again, so that leftovers of deleted
// pages, replaced fonts and orphaned streams drop out of the new file. Catalog entries named
// in a private CleanUp dictionary are hidden from the written file and put back afterwards.
// Written marks: 0 to be written, 1 not to be written, 255 hidden (never written, never
// walked into). A document is used by one thread at a time.
#pragma once
#include <cstdint>

struct IPDoc;
struct IPDict;

// The whole pass. 0 or the error of a failed walk.
int ipDocOptimiseForSave(IPDoc* doc);
// Puts the hidden Catalog entries back (after the save wrote the file).
void ipDocRestoreCleanUp(IPDoc* doc);
// Marks every object in use as not to be written. 0.
int ipDocMarkAllSkipped(IPDoc* doc);
// Marks everything reachable from the roots as to be written. 0 or an error code.
int ipDocMarkReachable(IPDoc* doc);
// Clears the dictionary's mark and walks its entries. 0 or an error code.
int ipDictMarkReachable(IPDict* dict);
// Callbacks of the dictionary copy used by the font writers: mark the dictionary's object to
// be written, or not to be written. 0.
int ipDictMarkToWrite(IPDoc* doc, IPDict* dict);
int ipDictMarkToSkip(IPDoc* doc, IPDict* dict);
