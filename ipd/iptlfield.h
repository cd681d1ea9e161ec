// Text fields of the text layout: the page's list of the field IDs its content writes.
#pragma once
#include <cstdint>

struct IPPage;

// Adds the ID to the page's FIDArray (made in the page dictionary on first use) unless it is
// there. 0 or the error.
int ipTLPageAddFieldID(IPPage* page, int32_t id);
