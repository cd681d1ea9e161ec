// Decoder feeds of the ASCIIHexDecode, ASCII85Decode and RunLengthDecode filters. Each
// decodes on demand from its base, one byte or one group at a time, so it also serves inline
// images read byte by byte.
#pragma once
#include <cstdint>

#include "ipd/ipfilefeed.h"

// The feeds over base (not owned). length is the stream's Length: the ASCIIHex feed stops
// after that many decoded bytes when it is positive; the ASCII85 feed takes Length / 5 * 4.
// Null with error 4 when memory is exhausted.
IPFeed* ipASCIIHexFeed(IPFeed* base, int64_t length);
IPFeed* ipASCII85Feed(IPFeed* base, int64_t length);
IPFeed* ipRunLengthFeed(IPFeed* base, int64_t length);

// The byte decoders behind the getc slots: the next decoded byte or -1.
int ipASCIIHexGetc(IPFeed* feed);
int ipASCII85Getc(IPFeed* feed);
// Reads the next run into the RunLength feed's buffer; the bytes now waiting, or -1 at the end.
int ipRunLengthFill(IPFeed* feed);
