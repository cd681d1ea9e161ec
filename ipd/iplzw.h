// LZW decoder feed. At a reset the stream's PDF LZW codes are rewritten into the compress
// code stream in a temporary file, expanded by unlzw into a second temporary file, and the
// feed then serves bytes from that file. Its predictor is applied by a Flate feed stacked on
// it (ipFlateFeed over an LZW feed only copies and unfilters).
#pragma once
#include <cstdint>
#include <cstdio>

#include "ipd/ipfilefeed.h"

// Most decoded bytes one LZW stream may write to its temporary file: LZW expands up to about
// 2,700 times, so a small stream could otherwise fill the disk. Far above any real image.
constexpr int64_t IP_LZW_MAX_DECODED = int64_t{4} << 30;

// LZW feed over base (not owned); its length is 0 until the chain sets it. Null with error 4.
IPFeed* ipLZWFeed(IPFeed* base);

// Bit reader of one decoding: PDF codes, most significant bit first.
struct IPLZWBits {
  int width;        // bits of the next code (9 to 12)
  int bitCount;     // bits waiting in bitBuffer
  uint32_t bitBuffer;
};

// The next code of bits->width bits from feed (a byte at a time), or -1 at the end of data.
int ipLZWReadCode(IPFeed* feed, IPLZWBits* bits);
// Rewrites the PDF LZW codes read from feed into the compress code stream on file (flags
// byte 0x8C, then groups of eight codes). 0; error 22 when the file cannot be written, or
// error 11 "UNLZW: Corrupt input" for a code that cannot be in the table.
int ipLZWTranscode(IPFeed* feed, FILE* file);
