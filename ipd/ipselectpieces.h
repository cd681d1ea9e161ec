#pragma once
// Undo entries of an object that is replaced by pieces of itself (a text object exploded into
// its chars when its line becomes editable text).
#include <cstdint>

struct IPSelect;
struct IPVis;

// The undo entries of the done steps that move, scale, rotate or colour old (gone from its
// page) take the pieces that now stand in its place: the entry goes to the first piece and a
// copy of it to each other piece (within the entry's step; an entry outside any step only
// goes to the first piece). Other entries are left alone. 0 or KVO_ERR_MEMORY.
int ipSelectUndoObjectReplaced(IPSelect* select, const IPVis* old, IPVis* const* pieces, int32_t count);
