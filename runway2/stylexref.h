// Class cross-reference: the distinct (font-statistics index, text colour, style bits)
// combinations of a document's words, which the character markup of the export turns into
// style classes. The entries are the document's GenSet table (an entry's position is its
// class index); a page adds its combinations during the statistics pre-scan.
#pragma once
#include <cstdint>

struct KVODoc;
struct KVOPage;

// Adds the combinations of every word of at least MinFontSize / 10 points, reporting one step
// of step / word count per word. 0 or the current error code.
int classXrefPage(KVOPage* page, float step);
// Appends the triple unless it is listed; 0 or the error code (4 when the table cannot grow).
int classXrefAdd(KVODoc* doc, int32_t fontIndex, uint32_t colour, uint32_t bits);
// The class index of the triple, or -1.
int32_t classXrefFind(const KVODoc* doc, int32_t fontIndex, uint32_t colour, uint32_t bits);
