// LZW decoder feed. Owns IPLZWFeed (the open decoded file and the position). The PDF codes
// (early change, clear 256, end 257, codes up to 12 bits, an implicit clear once the table
// is full) are rewritten into compress codes: a code below 256 stays, a code of 258 or more
// loses one (compress has no end code), and the output width follows the compress rules —
// it grows only at the end of a group of eight codes, where the compress decoder looks for
// it. Invariants: the output width never lags the table by more than the PDF early change,
// so every valid code fits it; a code beyond the next table entry is refused before it is
// written. Temporary files are made with mkstemp and unlinked at once, so they vanish with
// their handle. Failures: 16 or 5 for the temporary files, 11 "LZ77 decoding failed" when
// the data cannot be decoded; a result cut at IP_LZW_MAX_DECODED sets the truncated flag.
// One thread per feed.
#include "ipd/iplzw.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "global/gstr.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/unlz77.h"

namespace {

constexpr int kClear = 256;
constexpr int kEod = 257;
constexpr int kFirstCode = 258;
constexpr int kTableFull = 4097;  // the PDF table holds codes up to 4096 (12 bits)
constexpr uint8_t kCompressFlags = 0x8C;  // block mode, at most 12 bits
constexpr int kGroup = 8;

struct IPLZWFeed : IPFeed {
  FILE* file;       // the decoded data, open between a reset and its end
  int64_t pos;      // bytes delivered
  uint8_t limited;  // the decoded data was cut at IP_LZW_MAX_DECODED
};

// Input width after the PDF early change: 10 bits from code 511 on, 11 from 1,023, 12 from 2,047.
int inputWidth(int next) { return next >= 2047 ? 12 : next >= 1023 ? 11 : next >= 511 ? 10 : 9; }

// One group of up to eight codes packed least significant bit first at a width.
struct Group {
  int codes[kGroup];
  int count;
};

bool writeGroup(FILE* file, const Group& g, int width, bool full) {
  uint8_t bytes[2 * kGroup];  // eight codes of at most 16 bits
  memset(bytes, 0, sizeof bytes);
  int bit = 0;
  for (int k = 0; k < g.count; k++) {
    uint32_t v = static_cast<uint32_t>(g.codes[k]) & ((1u << width) - 1);
    for (int b = 0; b < width; b++, bit++)
      if ((v >> b) & 1) bytes[bit >> 3] |= static_cast<uint8_t>(1 << (bit & 7));
  }
  size_t n = full ? static_cast<size_t>(width) : static_cast<size_t>((bit + 7) / 8);
  return n == 0 || fwrite(bytes, 1, n, file) == n;
}

void lzwCloseFile(IPLZWFeed* f) {
  if (f->file) fclose(f->file);
  f->file = nullptr;
}

// A new temporary file, already unlinked, open for update.
FILE* lzwTemp(const char* stage) {
  char path[512];
  int fd = ipFeedTempFile(path, sizeof path);
  if (fd < 0) {
    char reason[256];
    snprintf(reason, sizeof reason, "%s", kvoErrorMessage());
    KVO_SET_ERROR(KVO_ERR_CREATE, ipGStrTranslate(stage), path, reason);
    return nullptr;
  }
  unlink(path);
  FILE* file = fdopen(fd, "w+b");
  if (!file) {
    char text[128];
    KVO_SET_ERROR(KVO_ERR_CREATE, ipGStrTranslate(stage), path, ipFeedErrorText(errno, text, sizeof text));
    close(fd);
  }
  return file;
}

int lzwReset(IPFeed* feed) {
  IPLZWFeed* f = static_cast<IPLZWFeed*>(feed);
  f->pos = 0;
  if (f->file) {
    // Decoded already and not read to its end: serve it again.
    rewind(f->file);
    f->truncated = f->limited;
    return 0;
  }
  FILE* coded = nullptr;
  FILE* decoded = nullptr;
  LZW77* work = nullptr;
  int rc = 0;
  coded = lzwTemp("LZW1: '%s' - %s");
  if (!coded) {
    rc = KVO_ERR_CREATE;
    goto fail;
  }
  rc = ipLZWTranscode(f->base, coded);
  if (rc != 0) goto failDecode;
  if (fflush(coded) != 0 || fseeko(coded, 0, SEEK_SET) != 0) {
    char text[128];
    KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("LZW2: '%s' - %s"), "", ipFeedErrorText(errno, text, sizeof text));
    rc = KVO_ERR_OPEN;
    goto fail;
  }
  decoded = lzwTemp("LZW3: '%s' - %s");
  if (!decoded) {
    rc = KVO_ERR_CREATE;
    goto fail;
  }
  work = static_cast<LZW77*>(kvoCalloc(sizeof(LZW77), "LZW77"));
  if (!work) {
    rc = KVO_ERR_MEMORY;
    goto fail;
  }
  work->in = coded;
  work->out = decoded;
  work->outLimit = IP_LZW_MAX_DECODED;
  rc = unlzw(work);
  if (rc != 0) goto failDecode;
  f->limited = work->limited;
  free(work);
  work = nullptr;
  fclose(coded);
  coded = nullptr;
  if (fflush(decoded) != 0 || fseeko(decoded, 0, SEEK_SET) != 0) {
    char text[128];
    KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("LZW4: '%s' - %s"), "", ipFeedErrorText(errno, text, sizeof text));
    rc = KVO_ERR_OPEN;
    goto fail;
  }
  f->file = decoded;
  f->truncated = f->limited;
  return 0;
failDecode:
  if (rc == KVO_ERR_READ) KVO_SET_ERROR(KVO_ERR_READ, "%s", ipGStrTranslate("LZ77 decoding failed"));
fail:
  free(work);
  if (coded) fclose(coded);
  if (decoded) fclose(decoded);
  f->ended = 1;
  return rc;
}

int lzwRead(IPFeed* feed, uint8_t* buffer, int n) {
  IPLZWFeed* f = static_cast<IPLZWFeed*>(feed);
  if (n <= 0) return 0;
  if (!f->file) {
    f->ended = 1;
    return -1;
  }
  size_t got = fread(buffer, 1, static_cast<size_t>(n), f->file);
  if (got < static_cast<size_t>(n)) {
    // The whole decoded data is served: the file goes (it is already unlinked).
    lzwCloseFile(f);
  }
  f->pos += static_cast<int64_t>(got);
  f->position = f->pos;
  if (got == 0) {
    f->ended = 1;
    return -1;
  }
  return static_cast<int>(got);
}

int lzwGetc(IPFeed* feed) {
  uint8_t b;
  return lzwRead(feed, &b, 1) == 1 ? b : -1;
}

int lzwEof(IPFeed* feed) {
  IPLZWFeed* f = static_cast<IPLZWFeed*>(feed);
  if (!f->file) return 1;
  int c = getc(f->file);
  if (c == EOF) {
    lzwCloseFile(f);
    return 1;
  }
  ungetc(c, f->file);
  return 0;
}

int64_t lzwTell(IPFeed* feed) { return static_cast<IPLZWFeed*>(feed)->pos; }

int lzwSeek(IPFeed*, int64_t, int) { return 0; }

void lzwClose(IPFeed* feed) { lzwCloseFile(static_cast<IPLZWFeed*>(feed)); }

void lzwFree(IPFeed* feed) {
  lzwCloseFile(static_cast<IPLZWFeed*>(feed));
  free(feed);
}

IPFeed* lzwDuplicate(IPFeed* feed) {
  IPFeed* base = ipFeedDuplicate(feed->base);
  if (!base) return nullptr;
  IPFeed* d = ipLZWFeed(base);
  if (!d) ipFeedFreeChain(base);
  else d->length = feed->length;
  return d;
}

}  // namespace

IPFeed* ipLZWFeed(IPFeed* base) {
  IPLZWFeed* f = static_cast<IPLZWFeed*>(kvoCalloc(sizeof(IPLZWFeed), "LZW Feed"));
  if (!f) return nullptr;
  ipFeedInitHeader(f, IP_FEED_LZW, base, 0);
  f->free = lzwFree;
  f->duplicate = lzwDuplicate;
  f->eof = lzwEof;
  f->getc = lzwGetc;
  f->read = lzwRead;
  f->seek = lzwSeek;
  f->tell = lzwTell;
  f->reset = lzwReset;
  f->close = lzwClose;
  return f;
}

int ipLZWReadCode(IPFeed* feed, IPLZWBits* bits) {
  while (bits->bitCount < bits->width) {
    int b = ipFeedGetc(feed);
    if (b < 0) return -1;
    bits->bitBuffer = (bits->bitBuffer << 8 | static_cast<uint32_t>(b)) & 0xFFFFFFu;
    bits->bitCount += 8;
  }
  bits->bitCount -= bits->width;
  return static_cast<int>((bits->bitBuffer >> bits->bitCount) & ((1u << bits->width) - 1));
}

int ipLZWTranscode(IPFeed* feed, FILE* file) {
  IPLZWBits bits{9, 0, 0};
  int next = kFirstCode;  // the PDF code the next table entry gets
  bool afterClear = true;
  int outWidth = 9;
  Group g{};
  bool writeFailed = false;
  bool corrupt = false;

  uint8_t flags = kCompressFlags;
  if (fwrite(&flags, 1, 1, file) != 1) writeFailed = true;

  bool done = false;
  while (!done && !writeFailed) {
    int code;
    if (next >= kTableFull) {
      // The table is full without a clear: readers start a new table, as after a clear.
      code = kClear;
    } else {
      code = ipLZWReadCode(feed, &bits);
      while (afterClear && code == kClear) code = ipLZWReadCode(feed, &bits);
      if (code < 0 || code == kEod) {
        done = true;
        break;
      }
      // A code beyond the entry being defined (or a string code right after a clear) is
      // not in the table.
      if ((afterClear && code > 255) || code > next) {
        corrupt = true;
        break;
      }
    }
    if (code == kClear) {
      g.codes[g.count++] = kClear;
      if (!writeGroup(file, g, outWidth, true)) writeFailed = true;
      g.count = 0;
      next = kFirstCode;
      afterClear = true;
      bits.width = 9;
      outWidth = 9;
      continue;
    }
    g.codes[g.count++] = code >= kFirstCode ? code - 1 : code;
    if (afterClear) afterClear = false;
    else next++;
    bits.width = inputWidth(next);
    if (g.count == kGroup) {
      if (!writeGroup(file, g, outWidth, true)) writeFailed = true;
      g.count = 0;
      if (next == 513 || next == 1025 || next == 2049 || next == kTableFull) outWidth = bits.width;
    }
  }
  if (!writeFailed && g.count > 0 && !writeGroup(file, g, outWidth, false)) writeFailed = true;
  if (writeFailed) {
    char text[128];
    KVO_SET_ERROR(KVO_ERR_WRITE, ipGStrTranslate("LZW1: '%s' - %s"), "", ipFeedErrorText(errno, text, sizeof text));
    return KVO_ERR_WRITE;
  }
  if (corrupt) {
    KVO_SET_ERROR(KVO_ERR_READ, "%s", ipGStrTranslate("UNLZW: Corrupt input"));
    return KVO_ERR_READ;
  }
  return 0;
}
