// Decoder of the LZW code stream of the Unix compress format (block mode, codes of 9 up to
// 16 bits, groups of eight codes skipped to their end at every width change and clear), from
// one file into another. The LZW feed rewrites PDF LZW data into this form and expands it here.
#pragma once
#include <cstdint>
#include <cstdio>

constexpr int LZW77_IN_SIZE = 32 * 1024;
constexpr int LZW77_OUT_SIZE = 16 * 1024;
constexpr int LZW77_MAX_BITS = 16;
constexpr int32_t LZW77_TABLE = 1 << LZW77_MAX_BITS;

// Work area (tag "LZW77"), allocated zeroed by the caller. in is read from its current
// position, out written from its current position; neither is closed here.
struct LZW77 {
  FILE* in;
  FILE* out;
  int64_t outLimit;  // stop after this many output bytes (0: no limit)
  uint8_t limited;   // set when outLimit stopped the output
  int64_t bytesIn;
  int64_t bytesOut;
  // bit reader
  uint8_t inBuf[LZW77_IN_SIZE];
  int inCount;
  int inNext;
  uint32_t acc;
  int accBits;
  int64_t bitPos;  // bits taken since the flags byte
  uint8_t outBuf[LZW77_OUT_SIZE];
  int outCount;
  uint16_t prefix[LZW77_TABLE];
  uint8_t suffix[LZW77_TABLE];
  uint8_t stack[LZW77_TABLE + 1];
};

// Decodes work->in into work->out. 0, or error 11 with "UNLZW data error" (the input cannot
// be read or has no flags byte) or "UNLZW: Corrupt input" (a bad code; what was decoded
// before it is written out first), or error 22 when the output cannot be written.
int unlzw(LZW77* work);
