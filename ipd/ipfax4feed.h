// Two-dimensional CCITT Group 4 (T.6) decoder feed; output as the one-dimensional decoder's.
#pragma once
#include <cstdint>

#include "ipd/ipfaxfeed.h"

// Group 4 decoder over base (not owned). Null with error 4 when memory is exhausted.
// Columns outside 1..IP_FAX_MAX_COLUMNS make the reset fail with error 19.
IPFeed* ipFax4Feed(IPFeed* base, int32_t columns, int endOfLine, int blackIs1, int encodedByteAlign);
