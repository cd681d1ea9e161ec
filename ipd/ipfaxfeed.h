// CCITT fax decoder feeds: the one-dimensional decoder for Group 3 data (modified Huffman,
// K = 0) here, the two-dimensional Group 4 decoder in ipfax4feed. Output is 1 bit a pixel,
// most significant bit first, rows padded to whole bytes, 1 for white and 0 for black (every
// byte inverted with BlackIs1).
#pragma once
#include <cstdint>

#include "ipd/ipfilefeed.h"

// Widest row accepted: far beyond any scan, and it bounds the row buffer and the Group 4
// change arrays that a stream's Columns can make the decoder allocate.
constexpr int32_t IP_FAX_MAX_COLUMNS = 1 << 20;

// One-dimensional decoder over base (not owned). Null with error 4 when memory is exhausted.
// Columns outside 1..IP_FAX_MAX_COLUMNS make the reset fail with error 19.
IPFeed* ipFaxFeed(IPFeed* base, int32_t columns, int endOfLine, int blackIs1, int encodedByteAlign);

// ------------------------------------------------------------------------------------------
// Shared by both decoders.

// Bit reader: bytes of the base, most significant bit first.
struct IPFaxBits {
  IPFeed* base;
  uint64_t acc;       // the low `count` bits are unread
  int count;
  uint8_t atEnd;      // the base has no more bytes
  int alignedZeros;   // zero bits the last alignment dropped, while nothing was read since
};

void ipFaxBitsInit(IPFaxBits* bits, IPFeed* base);
// The next n bits (n <= 24) without taking them; missing bits at the end read as 0.
uint32_t ipFaxPeek(IPFaxBits* bits, int n);
// Bits available for a peek of n (fewer only at the end of the data).
int ipFaxAvailable(IPFaxBits* bits, int n);
void ipFaxSkip(IPFaxBits* bits, int n);
// Drops the rest of the current byte. When those bits are zero they still count towards an
// EOL that follows (fill bits before an EOL that ends on a byte boundary).
void ipFaxAlign(IPFaxBits* bits);
// After a run of zero bits (counting those an alignment just dropped): IP_FAX_EOL when at
// least eleven zeros end in a 1 (taken), IP_FAX_END when the data ends, else IP_FAX_BAD.
int ipFaxZeros(IPFaxBits* bits);

constexpr int IP_FAX_EOL = -2;  // an EOL code (fill zeros before it taken too)
constexpr int IP_FAX_END = -3;  // the data ended (only zero bits were left)
constexpr int IP_FAX_BAD = -4;  // no code matches, or the data ended inside a code

// One run of the given colour: make-up codes added up to the terminating code. The run
// length, or one of the codes above.
int ipFaxDecodeRun(IPFaxBits* bits, int black);
// Sets pixels [from, to) of a row to black (clears their bits).
void ipFaxPaintBlack(uint8_t* row, int64_t from, int64_t to);
