// Compress-format LZW decoder (block mode). Owns nothing beyond the caller's LZW77 work area.
// Invariants: the next free code never passes 2^maxbits; every prefix entry is below its own
// code, so a string unwinds in at most 2^16 steps into the 2^16 + 1-byte stack; the bit
// position is counted from the flags byte, and a width change or clear moves it to the end
// of the current group of eight codes, counted from where the width last changed. Failures
// are error 11 (bad input) or 22 (output), recorded here. One thread per work area.
#include "ipd/unlz77.h"

#include <cerrno>
#include <cstring>

#include "global/gstr.h"
#include "global/kvoError.h"
#include "ipd/ipfilefeed.h"

namespace {

constexpr int kInitBits = 9;
constexpr int kClear = 256;
constexpr int kFirst = 257;  // first free code in block mode
constexpr uint8_t kBlockMode = 0x80;
constexpr uint8_t kBitsMask = 0x1F;

// The next input byte, or -1 at the end (or on a read error, which sets *error).
int nextByte(LZW77* w, bool* error) {
  if (w->inNext >= w->inCount) {
    size_t got = fread(w->inBuf, 1, sizeof w->inBuf, w->in);
    if (got == 0) {
      if (ferror(w->in)) *error = true;
      return -1;
    }
    w->inCount = static_cast<int>(got);
    w->inNext = 0;
    w->bytesIn += static_cast<int64_t>(got);
  }
  return w->inBuf[w->inNext++];
}

// The next code of n bits, least significant bit first; -1 when the input ends.
int32_t readBits(LZW77* w, int n, bool* error) {
  while (w->accBits < n) {
    int b = nextByte(w, error);
    if (b < 0) return -1;
    w->acc |= static_cast<uint32_t>(b) << w->accBits;
    w->accBits += 8;
  }
  int32_t code = static_cast<int32_t>(w->acc & ((1u << n) - 1));
  w->acc >>= n;
  w->accBits -= n;
  w->bitPos += n;
  return code;
}

// Moves to the end of the current group of eight n-bit codes begun at groupStart.
void skipGroup(LZW77* w, int n, int64_t groupStart, bool* error) {
  int64_t group = int64_t{n} * 8;
  int64_t used = (w->bitPos - groupStart) % group;
  int64_t skip = used ? group - used : 0;
  while (skip > 0) {
    if (w->accBits == 0) {
      int b = nextByte(w, error);
      if (b < 0) return;
      w->acc = static_cast<uint32_t>(b);
      w->accBits = 8;
    }
    int t = skip < w->accBits ? static_cast<int>(skip) : w->accBits;
    w->acc >>= t;
    w->accBits -= t;
    w->bitPos += t;
    skip -= t;
  }
}

bool flushOut(LZW77* w, int* writeErrno) {
  if (w->outCount == 0) return true;
  size_t put = fwrite(w->outBuf, 1, static_cast<size_t>(w->outCount), w->out);
  bool ok = put == static_cast<size_t>(w->outCount);
  if (!ok) *writeErrno = errno;
  w->outCount = 0;
  return ok;
}

// Appends bytes to the output; false when the output failed or reached its limit.
bool emit(LZW77* w, const uint8_t* bytes, int n, bool* writeFailed, int* writeErrno) {
  if (w->outLimit > 0 && w->bytesOut + n > w->outLimit) {
    n = static_cast<int>(w->outLimit - w->bytesOut);
    w->limited = 1;
  }
  for (int k = 0; k < n; k++) {
    if (w->outCount == LZW77_OUT_SIZE && !flushOut(w, writeErrno)) {
      *writeFailed = true;
      return false;
    }
    w->outBuf[w->outCount++] = bytes[k];
  }
  w->bytesOut += n;
  return !w->limited;
}

}  // namespace

int unlzw(LZW77* w) {
  bool readError = false, writeFailed = false, corrupt = false;
  int writeErrno = 0;
  w->inCount = w->inNext = 0;
  w->acc = 0;
  w->accBits = 0;
  w->bitPos = 0;
  w->outCount = 0;
  w->limited = 0;
  w->bytesIn = w->bytesOut = 0;

  int flags = nextByte(w, &readError);
  if (flags < 0) {
    KVO_SET_ERROR(KVO_ERR_READ, "%s", ipGStrTranslate("UNLZW data error"));
    return KVO_ERR_READ;
  }
  const bool blockMode = (flags & kBlockMode) != 0;
  const int maxBits = flags & kBitsMask;
  if (maxBits > LZW77_MAX_BITS || maxBits < kInitBits) {
    KVO_SET_ERROR(KVO_ERR_READ, "%s", ipGStrTranslate("UNLZW: Corrupt input"));
    return KVO_ERR_READ;
  }
  const int32_t maxMaxCode = int32_t{1} << maxBits;

  int nBits = kInitBits;
  int32_t maxCode = (1 << nBits) - 1;
  int32_t freeEnt = blockMode ? kFirst : 256;
  int32_t oldCode = -1;
  int finChar = 0;
  int64_t groupStart = 0;

  for (;;) {
    if (freeEnt > maxCode && nBits < maxBits) {
      skipGroup(w, nBits, groupStart, &readError);
      nBits++;
      maxCode = nBits == maxBits ? maxMaxCode : (1 << nBits) - 1;
      groupStart = w->bitPos;
    }
    int32_t code = readBits(w, nBits, &readError);
    if (code < 0) break;
    if (oldCode == -1) {
      if (code >= 256) {
        corrupt = true;
        break;
      }
      finChar = code;
      oldCode = code;
      uint8_t b = static_cast<uint8_t>(code);
      if (!emit(w, &b, 1, &writeFailed, &writeErrno)) break;
      continue;
    }
    if (code == kClear && blockMode) {
      skipGroup(w, nBits, groupStart, &readError);
      nBits = kInitBits;
      maxCode = (1 << nBits) - 1;
      freeEnt = kFirst;
      oldCode = -1;
      groupStart = w->bitPos;
      continue;
    }
    int32_t inCode = code;
    int sp = LZW77_TABLE + 1;  // the string is built backwards from the stack's end
    if (code >= freeEnt) {
      if (code > freeEnt) {
        corrupt = true;
        break;
      }
      // The code being defined: the previous string plus its own first byte.
      w->stack[--sp] = static_cast<uint8_t>(finChar);
      code = oldCode;
    }
    while (code >= 256) {
      if (sp <= 1) {  // cannot happen while prefixes stay below their codes
        corrupt = true;
        break;
      }
      w->stack[--sp] = w->suffix[code];
      code = w->prefix[code];
    }
    if (corrupt) break;
    finChar = code;
    w->stack[--sp] = static_cast<uint8_t>(finChar);
    if (!emit(w, w->stack + sp, LZW77_TABLE + 1 - sp, &writeFailed, &writeErrno)) break;
    if (freeEnt < maxMaxCode) {
      w->prefix[freeEnt] = static_cast<uint16_t>(oldCode);
      w->suffix[freeEnt] = static_cast<uint8_t>(finChar);
      freeEnt++;
    }
    oldCode = inCode;
  }
  if (!writeFailed && !flushOut(w, &writeErrno)) writeFailed = true;
  if (writeFailed) {
    char text[128];
    KVO_SET_ERROR(KVO_ERR_WRITE, ipGStrTranslate("UNLZW write error: %s"), ipFeedErrorText(writeErrno, text, sizeof text));
    return KVO_ERR_WRITE;
  }
  if (readError) {
    KVO_SET_ERROR(KVO_ERR_READ, "%s", ipGStrTranslate("UNLZW data error"));
    return KVO_ERR_READ;
  }
  if (corrupt) {
    KVO_SET_ERROR(KVO_ERR_READ, "%s", ipGStrTranslate("UNLZW: Corrupt input"));
    return KVO_ERR_READ;
  }
  return 0;
}
