// Flate decoder feed (zlib inflate) with the TIFF and PNG predictors. Owns IPFlateFeed: the
// zlib state (allocated through the engine allocator, its freed blocks kept per thread for
// the next stream), a 1 KiB in/out buffer (input half,
// output half) and, with a predictor, the current and previous rows. Invariants: `waiting`
// bytes from `next` lie inside the output half; the row buffers hold rowLength + 5 bytes with
// the PNG filter type at index 0 and the row's data from index 1; rowLength was checked
// against IP_PREDICTOR_MAX_ROW before anything was allocated. Failures: error 4 for memory,
// 32 when zlib cannot start or fails before any output, 19 for impossible predictor rows; a
// stream damaged after some output, or whose input ends before the zlib end, delivers what
// was decoded and ends with the truncated flag set. One thread per feed.
#include "ipd/ipflate.h"

#include <sanitizer/asan_interface.h>
#include <zlib.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "global/gstr.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"

namespace {

// Input chunk and output window. zlib decodes at its fast rate only while 258 bytes of output
// room and a few input bytes are left, and every refill costs a call: a window of a few pages
// keeps both rare (with 512 bytes half of every window was decoded the slow way).
constexpr int kHalf = 4096;
constexpr int kRowSlack = 5;   // row buffers hold rowLength + 5 bytes

struct IPFlateFeed : IPFeed {
  z_stream zs;
  uint8_t zsActive;   // inflateInit done
  uint8_t active;     // reset done, buffers in place
  uint8_t zEnded;     // no more decoded bytes will come
  uint8_t copyOnly;   // over an LZW feed: input is copied, only the predictor acts
  uint8_t* io;        // [0, kHalf) input, [kHalf, 2 kHalf) output
  int chunk;          // kHalf, or 1 byte at a time
  int64_t produced;   // decoded bytes since the reset
  int64_t consumed;   // input bytes read from the base
  IPPredictorParms parms;
  int64_t rowLength;  // bytes of one row without the PNG type byte
  uint8_t* row;
  uint8_t* prevRow;
  int64_t rowLeft;    // bytes of the current row not yet delivered
  uint8_t* rowNext;
};

bool hasPredictor(const IPFlateFeed* f) { return f->parms.predictor != 1; }
bool isPNG(const IPFlateFeed* f) { return f->parms.predictor >= 10 && f->parms.predictor <= 15; }

// zlib's blocks (its state and its 32 KiB window) are allocated and freed at every stream's
// reset and close. The last few freed blocks of each thread are kept and handed out again for
// the same size, so reading a document's streams one after another reuses them instead of
// going back to the heap for every stream. A kept block's data is poisoned for
// AddressSanitizer until it is handed out again; a thread's blocks are freed when it ends.
struct ZBlock {
  size_t size;   // bytes of data after the header
  ZBlock* next;  // in the thread's spare list
  alignas(max_align_t) unsigned char data[1];
};

constexpr int kSpareBlocks = 4;

struct ZSpares {
  ZBlock* first = nullptr;
  int count = 0;
  ~ZSpares() {
    while (ZBlock* b = first) {
      first = b->next;
      ASAN_UNPOISON_MEMORY_REGION(b->data, b->size);
      free(b);
    }
  }
};

thread_local ZSpares tSpares;

ZBlock* blockOf(voidpf data) {
  return reinterpret_cast<ZBlock*>(static_cast<unsigned char*>(data) - offsetof(ZBlock, data));
}

voidpf zAlloc(voidpf, uInt items, uInt size) {
  size_t n;
  if (!kvoSizeMul(items, size, &n)) return Z_NULL;
  ZSpares& spares = tSpares;
  for (ZBlock** at = &spares.first; *at; at = &(*at)->next) {
    ZBlock* b = *at;
    if (b->size != n) continue;
    *at = b->next;
    spares.count--;
    ASAN_UNPOISON_MEMORY_REGION(b->data, n);
    return b->data;
  }
  size_t total;
  if (!kvoSizeAdd(n, offsetof(ZBlock, data), &total)) return Z_NULL;
  ZBlock* b = static_cast<ZBlock*>(kvoMalloc(total, "Zalloc"));
  if (!b) return Z_NULL;
  b->size = n;
  b->next = nullptr;
  return b->data;
}

void zFree(voidpf, voidpf data) {
  if (!data) return;
  ZBlock* b = blockOf(data);
  ZSpares& spares = tSpares;
  if (spares.count >= kSpareBlocks) {
    free(b);
    return;
  }
  ASAN_POISON_MEMORY_REGION(b->data, b->size);
  b->next = spares.first;
  spares.first = b;
  spares.count++;
}

void flateEnd(IPFlateFeed* f) {
  if (f->zsActive) inflateEnd(&f->zs);
  f->zsActive = 0;
  free(f->io);
  free(f->row);
  free(f->prevRow);
  f->io = f->row = f->prevRow = nullptr;
  f->active = 0;
  f->windowOpen = 0;
  f->windowLeft = 0;
  f->rowLeft = 0;
}

void flateClose(IPFeed* feed) { flateEnd(static_cast<IPFlateFeed*>(feed)); }

int flateReset(IPFeed* feed) {
  IPFlateFeed* f = static_cast<IPFlateFeed*>(feed);
  flateEnd(f);
  if (hasPredictor(f) && (f->rowLength <= 0 || f->rowLength > IP_PREDICTOR_MAX_ROW)) {
    KVO_SET_ERROR(KVO_ERR_RANGE, ipGStrTranslate("Flate predictor row length out of range (%lld bytes)"),
                  static_cast<long long>(f->rowLength));
    f->ended = 1;
    return KVO_ERR_RANGE;
  }
  f->io = static_cast<uint8_t*>(kvoMalloc(2 * kHalf, "Flate in/out buff"));
  if (!f->io) goto fail;
  if (!f->copyOnly) {
    memset(&f->zs, 0, sizeof f->zs);
    f->zs.zalloc = zAlloc;
    f->zs.zfree = zFree;
    int rc = inflateInit(&f->zs);
    if (rc != Z_OK) {
      KVO_SET_ERROR(KVO_ERR_SYSTEM, ipGStrTranslate("ZLib Inflate: %s"), f->zs.msg ? f->zs.msg : zError(rc));
      goto fail;
    }
    f->zsActive = 1;
  }
  if (hasPredictor(f)) {
    size_t size = static_cast<size_t>(f->rowLength) + kRowSlack;
    f->row = static_cast<uint8_t*>(kvoCalloc(size, "Flate scanline"));
    f->prevRow = static_cast<uint8_t*>(kvoCalloc(size, "Flate prevScanLine"));
    if (!f->row || !f->prevRow) goto fail;
  }
  f->active = 1;
  // Without a predictor the decoded window is the feed's output, read straight by byte reads.
  f->windowOpen = hasPredictor(f) ? 0 : 1;
  f->zEnded = 0;
  f->chunk = f->byteAtATime ? 1 : kHalf;
  f->windowLeft = 0;
  f->window = f->io + kHalf;
  f->produced = 0;
  f->consumed = 0;
  f->rowLeft = 0;
  return 0;
fail:
  int code = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  flateEnd(f);
  f->ended = 1;
  return code;
}

// One refill of the output window: -1 when nothing more will come, otherwise the bytes made
// (0 is possible while zlib takes input without output).
int flateFill(IPFlateFeed* f) {
  if (f->zEnded || !f->active) return -1;
  uint8_t* in = f->io;
  uint8_t* out = f->io + kHalf;
  f->window = out;
  f->windowLeft = 0;
  if (f->copyOnly) {
    int got = ipFeedRead(f->base, out, f->chunk);
    if (got <= 0) {
      f->zEnded = 1;
      return got;
    }
    f->consumed += got;
    f->windowLeft = got;
    return got;
  }
  if (f->zs.avail_in == 0) {
    int got = ipFeedRead(f->base, in, f->chunk);
    if (got <= 0) {
      // The input ended before the zlib stream did.
      f->zEnded = 1;
      f->truncated = 1;
      return got;
    }
    f->consumed += got;
    f->zs.next_in = in;
    f->zs.avail_in = static_cast<uInt>(got);
  }
  uInt outSize = f->byteAtATime ? 1 : kHalf;
  uInt inBefore = f->zs.avail_in;
  f->zs.next_out = out;
  f->zs.avail_out = outSize;
  int rc = inflate(&f->zs, Z_NO_FLUSH);
  int made = static_cast<int>(outSize - f->zs.avail_out);
  f->produced += made;
  f->windowLeft = made;
  if (rc == Z_STREAM_END) {
    // Anything after the zlib end (such as the word endstream in a corrected Length) is
    // not data.
    f->zEnded = 1;
    return made;
  }
  if (rc == Z_OK || (rc == Z_BUF_ERROR && (made > 0 || f->zs.avail_in != inBefore))) return made;
  f->zEnded = 1;
  if (f->produced == 0) {
    KVO_SET_ERROR(KVO_ERR_SYSTEM, ipGStrTranslate("ZLib Inflate: %d %s"), rc, f->zs.msg ? f->zs.msg : zError(rc));
    f->windowLeft = 0;
    return -1;
  }
  // Damage after some output: keep what was decoded and end there.
  f->truncated = 1;
  return made;
}

// Decoded bytes without the predictor: up to n, fewer only at the end.
int flateReadRaw(IPFlateFeed* f, uint8_t* buffer, int64_t n) {
  int64_t done = 0;
  while (done < n) {
    if (f->windowLeft > 0) {
      int64_t take = f->windowLeft < n - done ? f->windowLeft : n - done;
      memcpy(buffer + done, f->window, static_cast<size_t>(take));
      f->window += take;
      f->windowLeft -= static_cast<int>(take);
      done += take;
      continue;
    }
    int r = flateFill(f);
    if (r < 0 || (r == 0 && f->zEnded)) break;
  }
  return static_cast<int>(done);
}

// TIFF predictor 2 over one row: each sample gets the sample Colors samples before it added,
// modulo its size. Whole bytes for 8 bits, big-endian pairs for 16, packed samples otherwise.
void tiffUnpredict(uint8_t* row, int64_t rowLength, const IPPredictorParms& p) {
  const int colors = p.colors;
  const int bpc = p.bitsPerComponent;
  if (bpc == 8 || bpc > 16) {
    for (int64_t i = colors; i < rowLength; i++) row[i] = static_cast<uint8_t>(row[i] + row[i - colors]);
    return;
  }
  const int64_t samples = static_cast<int64_t>(p.columns) * colors;
  if (bpc == 16) {
    for (int64_t k = colors; k < samples && 2 * k + 1 < rowLength; k++) {
      uint8_t* s = row + 2 * k;
      const uint8_t* left = row + 2 * (k - colors);
      unsigned v = ((s[0] << 8 | s[1]) + (left[0] << 8 | left[1])) & 0xFFFF;
      s[0] = static_cast<uint8_t>(v >> 8);
      s[1] = static_cast<uint8_t>(v);
    }
    return;
  }
  const unsigned mask = (1u << bpc) - 1;
  auto get = [&](int64_t k) -> unsigned {
    unsigned v = 0;
    for (int b = 0; b < bpc; b++) {
      int64_t bit = k * bpc + b;
      v = v << 1 | ((row[bit >> 3] >> (7 - (bit & 7))) & 1);
    }
    return v;
  };
  auto put = [&](int64_t k, unsigned v) {
    for (int b = 0; b < bpc; b++) {
      int64_t bit = k * bpc + b;
      uint8_t m = static_cast<uint8_t>(1 << (7 - (bit & 7)));
      if ((v >> (bpc - 1 - b)) & 1) row[bit >> 3] |= m;
      else row[bit >> 3] &= static_cast<uint8_t>(~m);
    }
  };
  for (int64_t k = colors; k < samples && (k + 1) * bpc <= rowLength * 8; k++)
    put(k, (get(k) + get(k - colors)) & mask);
}

// Decoded bytes through the predictor, row by row.
int flateReadPredicted(IPFlateFeed* f, uint8_t* buffer, int n) {
  const bool png = isPNG(f);
  const int64_t need = f->rowLength + (png ? 1 : 0);
  int done = 0;
  while (done < n) {
    if (f->rowLeft > 0) {
      int64_t take = f->rowLeft < n - done ? f->rowLeft : n - done;
      memcpy(buffer + done, f->rowNext, static_cast<size_t>(take));
      f->rowNext += take;
      f->rowLeft -= take;
      done += static_cast<int>(take);
      continue;
    }
    memcpy(f->prevRow, f->row, static_cast<size_t>(f->rowLength) + 1);
    uint8_t* into = png ? f->row : f->row + 1;
    int64_t got = flateReadRaw(f, into, need);
    if (got == 0) break;
    if (got < need) {
      // The data ended inside a row: deliver the part that came.
      f->truncated = 1;
      memset(into + got, 0, static_cast<size_t>(need - got));
    }
    int64_t data = png ? got - 1 : got;
    if (png) {
      int bpp = (f->parms.colors * f->parms.bitsPerComponent + 7) / 8;
      ipPNGUnfilter(f->row[0], f->row + 1, f->prevRow + 1, data, bpp);
    } else if (f->parms.predictor == 2) {
      tiffUnpredict(f->row + 1, data, f->parms);
    }
    f->rowNext = f->row + 1;
    f->rowLeft = data;
  }
  return done;
}

int flateRead(IPFeed* feed, uint8_t* buffer, int n) {
  IPFlateFeed* f = static_cast<IPFlateFeed*>(feed);
  if (n <= 0) return 0;
  if (!f->active) return -1;
  int done = hasPredictor(f) ? flateReadPredicted(f, buffer, n) : flateReadRaw(f, buffer, n);
  f->position += done;
  if (done == 0) {
    f->ended = 1;
    return -1;
  }
  return done;
}

int flateGetc(IPFeed* feed) {
  // Byte reads take the decoded window straight (ipFeedGetc); here it is empty or closed.
  uint8_t b;
  return flateRead(feed, &b, 1) == 1 ? b : -1;
}

int flateEof(IPFeed* feed) {
  IPFlateFeed* f = static_cast<IPFlateFeed*>(feed);
  return !f->active || (f->windowLeft == 0 && f->rowLeft == 0 && f->zEnded);
}

int64_t flateTell(IPFeed* feed) { return feed->position; }

int flateSeek(IPFeed*, int64_t, int) { return 0; }

void flateFree(IPFeed* feed) {
  flateEnd(static_cast<IPFlateFeed*>(feed));
  free(feed);
}

IPFeed* flateDuplicate(IPFeed* feed) {
  IPFlateFeed* f = static_cast<IPFlateFeed*>(feed);
  IPFeed* base = ipFeedDuplicate(f->base);
  if (!base) return nullptr;
  IPFeed* d = ipFlateFeed(base, f->length, &f->parms);
  if (!d) ipFeedFreeChain(base);
  return d;
}

}  // namespace

void ipPredictorParmsInit(IPPredictorParms* parms) {
  if (!parms) return;
  parms->predictor = 1;
  parms->colors = 1;
  parms->bitsPerComponent = 8;
  parms->columns = 1;
}

void ipFlateSetPredictor(IPFeed* feed, const IPPredictorParms* parms) {
  if (!feed || feed->kind != IP_FEED_FLATE) return;
  IPFlateFeed* f = static_cast<IPFlateFeed*>(feed);
  ipPredictorParmsInit(&f->parms);
  f->rowLength = 0;
  if (!parms || (parms->predictor & 255) == 1) return;
  f->parms.predictor = parms->predictor & 255;
  f->parms.colors = parms->colors & 255;
  f->parms.bitsPerComponent = parms->bitsPerComponent & 255;
  f->parms.columns = parms->columns;
  // 64-bit: Colors and BitsPerComponent are below 256, Columns below 2^31.
  int64_t bits = int64_t{f->parms.colors} * f->parms.bitsPerComponent * f->parms.columns;
  f->rowLength = bits > 0 ? (bits + 7) / 8 : 0;
}

IPFeed* ipFlateFeed(IPFeed* base, int64_t length, const IPPredictorParms* parms) {
  IPFlateFeed* f = static_cast<IPFlateFeed*>(kvoCalloc(sizeof(IPFlateFeed), "Flate Feed"));
  if (!f) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", ipGStrTranslate("Flate Feed"));
    return nullptr;
  }
  ipFeedInitHeader(f, IP_FEED_FLATE, base, length);
  f->copyOnly = base && base->kind == IP_FEED_LZW;
  ipFlateSetPredictor(f, parms);
  f->free = flateFree;
  f->duplicate = flateDuplicate;
  f->eof = flateEof;
  f->getc = flateGetc;
  f->read = flateRead;
  f->seek = flateSeek;
  f->tell = flateTell;
  f->reset = flateReset;
  f->close = flateClose;
  return f;
}

void ipPNGUnfilter(int type, uint8_t* row, const uint8_t* previous, int64_t rowLength, int bpp) {
  if (!row || !previous || rowLength <= 0) return;
  if (bpp < 1) bpp = 1;
  switch (type) {
    case 0:
      break;
    case 1:
      for (int64_t i = bpp; i < rowLength; i++) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      break;
    case 2:
      for (int64_t i = 0; i < rowLength; i++) row[i] = static_cast<uint8_t>(row[i] + previous[i]);
      break;
    case 3:
      for (int64_t i = 0; i < rowLength; i++) {
        int left = i >= bpp ? row[i - bpp] : 0;
        row[i] = static_cast<uint8_t>(row[i] + ((left + previous[i]) >> 1));
      }
      break;
    case 4:
      for (int64_t i = 0; i < rowLength; i++) {
        int a = i >= bpp ? row[i - bpp] : 0;
        int b = previous[i];
        int c = i >= bpp ? previous[i - bpp] : 0;
        int p = a + b - c;
        int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
        int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        row[i] = static_cast<uint8_t>(row[i] + pred);
      }
      break;
    default:
      // An unknown filter type: the row is taken as it is, its first byte cleared.
      row[0] = 0;
      break;
  }
}
