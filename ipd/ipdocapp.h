// Document services the program asks of the engine around saving and autosave: the undo
// change count that tells an autosave whether anything was edited since the last one, and the
// reset of the per-page change marks after an autosave or a failed write. A document is used
// by one thread at a time.
#pragma once
#include <cstdint>

struct IPDoc;

// Raised by every push and pop of the document's undo stack; 0 without a document or stack.
int32_t ipDocGetUndoChangeCount(const IPDoc* doc);
// Clears the change mark of every loaded page; the document's own modified mark stays.
void ipDocResetChangeMarks(IPDoc* doc);
