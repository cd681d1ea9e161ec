// The document comparison's difference records: the boxes where a page differs from the page
// it was compared with, kept on the document per page index until they are replaced or the
// document closes. The view frames them on screen. One thread per document.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct IPDoc;
struct IPPage;

// One difference: its box in the page's space, and the page index it belongs to.
struct IPCompareRecord {
  KVORect box;
  int32_t page;
};

// The records of the page (consecutive) and their number; null and 0 when it has none.
const IPCompareRecord* ipDocGetCompareRecords(IPPage* page, int32_t* count);
// Replaces the page's records by copies of the boxes (count 0 clears them). 0, or 4 when the
// memory cannot be had (the old records are then kept).
int ipDocSetCompareRecords(IPPage* page, const KVORect* boxes, int32_t count);
// Drops every record of the document (also done when it closes).
void ipDocClearCompareRecords(IPDoc* doc);
