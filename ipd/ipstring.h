// IPSTRING: a PDF byte string with a flag saying whether it is written in hexadecimal form.
// Lives in the arena given at creation, or on the heap (tag "IPSTRING") when none is given.
#pragma once
#include <cstdint>

struct IPSTRING {
  uint8_t hex;      // nonzero: written back as <...>
  uint32_t length;  // byte count
  uint8_t* bytes;   // the content, not terminated
};
