// VALUE: named text values. The table holds up to 100 key and value pairs (owned istr
// copies); VALUE with a key writes the value stored under it (exact comparison), expanded for
// its own macros with the current document's output map when a document is current.
#pragma once
#include <cstdint>

#include "global/ichar.h"

struct Runway;

constexpr int32_t VALUE_TABLE_SLOTS = 100;

struct ValueTable {
  istr keys[VALUE_TABLE_SLOTS];
  istr values[VALUE_TABLE_SLOTS];
  int32_t count;
  Runway* runway;
};

// Stores a copy of the pair, replacing the value of an equal key. 0, 28 "Value table full",
// 4, or 24 without a table.
int valueTableSet(Runway* runway, const ichar* key, const ichar* value);
// Frees every key and value below the count and the table; null is ignored.
void valueTableFree(void* table);
