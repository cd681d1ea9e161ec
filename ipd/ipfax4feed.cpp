// Group 4 (T.6) fax decoder. Owns IPFax4Feed: the parameters, the bit reader, the change
// arrays of the reference and the coding line ("ref fax changes", "fax changes", Columns + 10
// entries each) and one decoded row. A line is the ascending list of positions where the
// colour changes, white first; positions at or past Columns are not stored, and the arrays
// end with Columns as a sentinel. Invariants: a line never stores more than Columns + 2
// changes (damaged data that would add more ends the data), every stored change lies in
// [0, Columns), and changes never go backwards. Modes: pass, horizontal, vertical 0 to 3 and
// the extension into uncompressed mode; two EOLs (the end-of-facsimile block) end the data.
// Failures: as the one-dimensional decoder (partial last row delivered, truncated flag set;
// error 19 for bad Columns, 4 for memory). One thread per feed.
#include "ipd/ipfax4feed.h"

#include <cstdlib>
#include <cstring>

#include "global/gstr.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"

namespace {

constexpr int kSlack = 10;  // change arrays hold Columns + 10 entries

enum Mode { kPass, kHorizontal, kV0, kVR1, kVR2, kVR3, kVL1, kVL2, kVL3, kUncompressed, kEol, kEnd, kBad };

struct IPFax4Feed : IPFeed {
  int32_t columns;
  uint8_t endOfLine;
  uint8_t blackIs1;
  uint8_t byteAlign;
  IPFaxBits bits;
  int32_t* cur;  // changes of the line being decoded
  int32_t* ref;  // changes of the reference line
  int64_t curCount;
  int64_t capacity;
  uint8_t* row;
  int64_t rowBytes;
  int64_t left;
  uint8_t* next;
  int64_t rows;
  uint8_t done;
};

void fax4Release(IPFax4Feed* f) {
  free(f->cur);
  free(f->ref);
  free(f->row);
  f->cur = f->ref = nullptr;
  f->row = nullptr;
  f->left = 0;
}

int fax4Setup(IPFax4Feed* f) {
  fax4Release(f);
  if (f->columns < 1 || f->columns > IP_FAX_MAX_COLUMNS) {
    KVO_SET_ERROR(KVO_ERR_RANGE, ipGStrTranslate("Fax Columns out of range (%d)"), f->columns);
    f->ended = 1;
    return KVO_ERR_RANGE;
  }
  f->capacity = int64_t{f->columns} + kSlack;
  size_t bytes = static_cast<size_t>(f->capacity) * sizeof(int32_t);
  f->cur = static_cast<int32_t*>(kvoCalloc(bytes, "fax changes"));
  f->ref = static_cast<int32_t*>(kvoCalloc(bytes, "ref fax changes"));
  f->rowBytes = (f->columns + 7) / 8;
  f->row = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(f->rowBytes), "Fax feed"));
  if (!f->cur || !f->ref || !f->row) {
    fax4Release(f);
    f->ended = 1;
    return KVO_ERR_MEMORY;
  }
  // The first reference line is all white: no changes, only sentinels.
  for (int64_t k = 0; k < f->capacity; k++) f->ref[k] = f->cur[k] = f->columns;
  f->curCount = 0;
  ipFaxBitsInit(&f->bits, f->base);
  f->rows = 0;
  f->done = 0;
  return 0;
}

int fax4Reset(IPFeed* feed) { return fax4Setup(static_cast<IPFax4Feed*>(feed)); }

Mode readMode(IPFaxBits* bits) {
  int have = ipFaxAvailable(bits, 12);
  if (have == 0) return kEnd;
  uint32_t v = ipFaxPeek(bits, 12);
  // Seven or more zeros start no mode code: fill before an EOL, or the end's padding (zeros
  // an alignment dropped just before count too).
  int zeros = v ? __builtin_clz(v) - 20 : 12;
  if (zeros >= 7 || bits->alignedZeros + zeros >= 11) {
    int r = ipFaxZeros(bits);
    return r == IP_FAX_EOL ? kEol : r == IP_FAX_END ? kEnd : kBad;
  }
  struct {
    uint32_t code;
    int length;
    Mode mode;
  } static constexpr kModes[] = {
      {0x1, 1, kV0},     {0x3, 3, kVR1},  {0x2, 3, kVL1}, {0x1, 3, kHorizontal}, {0x1, 4, kPass},
      {0x3, 6, kVR2},    {0x2, 6, kVL2},  {0x3, 7, kVR3}, {0x2, 7, kVL3},        {0xF, 10, kUncompressed},
  };
  for (const auto& m : kModes) {
    if ((v >> (12 - m.length)) == m.code) {
      if (m.length > have) return kBad;
      ipFaxSkip(bits, m.length);
      return m.mode;
    }
  }
  return kBad;
}

// Appends a change at pos (kept in [previous, Columns]); false when the line is full.
bool addChange(IPFax4Feed* f, int64_t pos) {
  if (pos >= f->columns) return true;  // past the row: nothing to store
  if (f->curCount > 0 && pos < f->cur[f->curCount - 1]) pos = f->cur[f->curCount - 1];
  if (f->curCount >= int64_t{f->columns} + 2) return false;
  f->cur[f->curCount++] = static_cast<int32_t>(pos);
  return true;
}

// Uncompressed mode from a0: pixels until an exit code; a0 and the colour after it.
bool uncompressed(IPFax4Feed* f, int64_t* a0, int* colour) {
  int64_t pos = *a0 < 0 ? 0 : *a0;
  int last = *colour;  // colour of the pixel before pos
  auto pixel = [&](int c) -> bool {
    if (c != last && !addChange(f, pos)) return false;
    last = c;
    pos++;
    return true;
  };
  for (;;) {
    if (ipFaxAvailable(&f->bits, 1) == 0) return false;
    // Count leading zeros (at most 11 matter).
    int zeros = 0;
    while (zeros < 12 && ipFaxAvailable(&f->bits, 1) == 1 && ipFaxPeek(&f->bits, 1) == 0) {
      ipFaxSkip(&f->bits, 1);
      zeros++;
    }
    if (ipFaxAvailable(&f->bits, 1) == 0 || zeros > 10) return false;
    ipFaxSkip(&f->bits, 1);  // the 1 that ends the code
    if (zeros <= 4) {
      for (int k = 0; k < zeros; k++)
        if (!pixel(0)) return false;
      if (!pixel(1)) return false;
    } else if (zeros == 5) {
      for (int k = 0; k < 5; k++)
        if (!pixel(0)) return false;
    } else {
      // Exit: 6 zeros then 1 is no white pixel, up to 10 zeros four; then the colour bit.
      for (int k = 0; k < zeros - 6; k++)
        if (!pixel(0)) return false;
      if (ipFaxAvailable(&f->bits, 1) == 0) return false;
      int next = static_cast<int>(ipFaxPeek(&f->bits, 1));
      ipFaxSkip(&f->bits, 1);
      if (next != last && !addChange(f, pos)) return false;
      *a0 = pos;
      *colour = next;
      return true;
    }
  }
}

// Decodes the next line into the change array and the row. False at the end of the data.
bool fax4DecodeRow(IPFax4Feed* f) {
  if (f->done) return false;
  // The decoded line becomes the reference.
  int32_t* t = f->ref;
  f->ref = f->cur;
  f->cur = t;
  for (int64_t k = 0; k < f->capacity; k++) f->cur[k] = f->columns;
  f->curCount = 0;
  f->rows++;
  if (f->byteAlign) ipFaxAlign(&f->bits);

  const int64_t columns = f->columns;
  int64_t a0 = -1;
  int colour = 0;  // of the run starting at a0
  int64_t refIndex = 0;
  bool damaged = false;
  bool atStart = true;
  while (a0 < columns) {
    Mode mode = readMode(&f->bits);
    if (mode == kEol) {
      if (atStart && a0 < 0) {
        // An EOL at a line start; two together are the end-of-facsimile block.
        if (readMode(&f->bits) == kEol) {
          f->done = 1;
          return false;
        }
        damaged = true;
        break;
      }
      damaged = true;
      break;
    }
    if (mode == kEnd) {
      f->done = 1;
      if (atStart && a0 < 0) return false;
      damaged = true;
      break;
    }
    if (mode == kBad) {
      damaged = true;
      break;
    }
    atStart = false;
    // b1: the first change of the reference line after a0 whose colour is opposite to a0's
    // (even entries turn to black); b2 the change after it.
    // The reference line ascends, so the first change after a0 is found by moving back while
    // the one before is still after a0 (vertical modes to the left go back) and forward while
    // this one is not; the change after it has the other colour.
    while (refIndex > 0 && f->ref[refIndex - 1] > a0) refIndex--;
    while (refIndex < f->capacity - 2 && f->ref[refIndex] <= a0) refIndex++;
    if ((refIndex & 1) != colour) refIndex++;
    int64_t b1 = refIndex < f->capacity ? f->ref[refIndex] : columns;
    int64_t b2 = refIndex + 1 < f->capacity ? f->ref[refIndex + 1] : columns;
    if (b1 > columns) b1 = columns;
    if (b2 > columns) b2 = columns;
    const int64_t start = a0 < 0 ? 0 : a0;
    switch (mode) {
      case kPass:
        a0 = b2 > start ? b2 : start;
        break;
      case kHorizontal: {
        int r1 = ipFaxDecodeRun(&f->bits, colour);
        int r2 = r1 >= 0 ? ipFaxDecodeRun(&f->bits, !colour) : r1;
        if (r1 < 0 || r2 < 0) {
          damaged = true;
          break;
        }
        int64_t a1 = start + r1;
        int64_t a2 = a1 + r2;
        if (!addChange(f, a1) || !addChange(f, a2)) {
          damaged = true;
          break;
        }
        a0 = a2 < columns ? a2 : columns;
        break;
      }
      case kUncompressed:
        if (!uncompressed(f, &a0, &colour)) damaged = true;
        if (a0 < start) a0 = start;
        break;
      default: {
        int d = mode == kV0 ? 0 : mode == kVR1 ? 1 : mode == kVR2 ? 2 : mode == kVR3 ? 3
              : mode == kVL1 ? -1 : mode == kVL2 ? -2 : -3;
        int64_t a1 = b1 + d;
        if (a1 < start) a1 = start;  // damaged data going backwards
        if (a1 > columns) a1 = columns;
        if (!addChange(f, a1)) {
          damaged = true;
          break;
        }
        a0 = a1;
        colour = !colour;
        break;
      }
    }
    // A mode that cannot move a0 (damaged data) still takes input, so the loop ends with it.
    if (damaged) break;
  }
  if (damaged) {
    f->truncated = 1;
    f->done = 1;
  }
  // Pixels from the changes: white until the first, then alternating.
  memset(f->row, 0xFF, static_cast<size_t>(f->rowBytes));
  for (int64_t k = 0; k < f->curCount; k += 2) {
    int64_t from = f->cur[k];
    int64_t to = k + 1 < f->curCount ? f->cur[k + 1] : columns;
    if (from < to) ipFaxPaintBlack(f->row, from, to);
  }
  if (damaged && a0 <= 0 && f->curCount == 0) return false;
  if (f->blackIs1)
    for (int64_t k = 0; k < f->rowBytes; k++) f->row[k] = static_cast<uint8_t>(~f->row[k]);
  f->next = f->row;
  f->left = f->rowBytes;
  return true;
}

int fax4Read(IPFeed* feed, uint8_t* buffer, int n) {
  IPFax4Feed* f = static_cast<IPFax4Feed*>(feed);
  if (n <= 0) return 0;
  // Set up at the first read when the feed was not reset.
  if (!f->cur && fax4Setup(f) != 0) return -1;
  return ipFeedDrain(f, f->next, f->left, buffer, n, [f] { return fax4DecodeRow(f); });
}

int fax4Getc(IPFeed* feed) {
  uint8_t b;
  return fax4Read(feed, &b, 1) == 1 ? b : -1;
}

int fax4Eof(IPFeed* feed) {
  IPFax4Feed* f = static_cast<IPFax4Feed*>(feed);
  return f->ended || (f->left == 0 && f->done);
}

int64_t fax4Tell(IPFeed* feed) { return feed->position; }

int fax4Seek(IPFeed*, int64_t, int) { return 0; }

void fax4Close(IPFeed* feed) { fax4Release(static_cast<IPFax4Feed*>(feed)); }

void fax4Free(IPFeed* feed) {
  fax4Release(static_cast<IPFax4Feed*>(feed));
  free(feed);
}

IPFeed* fax4Duplicate(IPFeed* feed) {
  IPFax4Feed* f = static_cast<IPFax4Feed*>(feed);
  IPFeed* base = ipFeedDuplicate(f->base);
  if (!base) return nullptr;
  IPFeed* d = ipFax4Feed(base, f->columns, f->endOfLine, f->blackIs1, f->byteAlign);
  if (!d) ipFeedFreeChain(base);
  else d->length = f->length;
  return d;
}

}  // namespace

IPFeed* ipFax4Feed(IPFeed* base, int32_t columns, int endOfLine, int blackIs1, int encodedByteAlign) {
  IPFax4Feed* f = static_cast<IPFax4Feed*>(kvoCalloc(sizeof(IPFax4Feed), "Fax feed"));
  if (!f) return nullptr;
  ipFeedInitHeader(f, IP_FEED_FAX4, base, 0);
  f->columns = columns;
  f->endOfLine = endOfLine ? 1 : 0;
  f->blackIs1 = blackIs1 ? 1 : 0;
  f->byteAlign = encodedByteAlign ? 1 : 0;
  f->free = fax4Free;
  f->duplicate = fax4Duplicate;
  f->eof = fax4Eof;
  f->getc = fax4Getc;
  f->read = fax4Read;
  f->seek = fax4Seek;
  f->tell = fax4Tell;
  f->reset = fax4Reset;
  f->close = fax4Close;
  return f;
}
