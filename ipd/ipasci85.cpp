// ASCIIHex, ASCII85 and RunLength decoder feeds. Owns IPASCII85Feed (the current group and
// the bytes of it still to deliver) and IPRunLengthFeed (a 128-byte run buffer and the count
// of encoded bytes consumed); the ASCIIHex feed is the bare header. Invariants: a group gives
// at most four bytes, a run at most 128, and nothing is read from the base beyond the
// filter's end marker except the white space after the last hexadecimal pair, whose first
// other byte is pushed back. Input that ends inside a group or run delivers what came and
// sets the truncated flag; bytes outside the filter's alphabet are skipped (ASCIIHex) or
// taken at face value modulo 2^32 (ASCII85). Nothing here records an error except memory.
// One thread per feed.
#include "ipd/ipasci85.h"

#include <cstdlib>
#include <cstring>

#include "global/kvoMalloc.h"

namespace {

struct IPASCII85Feed : IPFeed {
  uint32_t group;      // decoded bytes of the current group, most significant first
  int left;            // bytes of the group still to deliver
  int size;            // bytes the group holds
  int64_t delivered;
  uint8_t finished;    // the end marker or the end of the base was seen
};

constexpr int kRunMax = 128;

struct IPRunLengthFeed : IPFeed {
  uint8_t run[kRunMax];
  int waiting;   // bytes of the run still to deliver
  int next;
  int lastRun;   // length of the last run
  int64_t consumed;
};

// PDF white space, and every other byte up to 32, is skipped between digits and groups.
bool isSkip(int c) { return c >= 0 && c <= 32; }

int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The next byte of the base that is neither white space nor (for hex) outside the alphabet.
int nextHexChar(IPFeed* base) {
  for (;;) {
    int c = ipFeedGetc(base);
    if (c < 0 || c == '>' || hexValue(c) >= 0) return c;
    // White space and stray bytes between digits carry nothing.
  }
}

int readAll(IPFeed* feed, uint8_t* buffer, int n, int (*getc)(IPFeed*)) {
  if (n <= 0) return 0;
  int done = 0;
  while (done < n) {
    int c = getc(feed);
    if (c < 0) break;
    buffer[done++] = static_cast<uint8_t>(c);
  }
  return done ? done : -1;
}

// ------------------------------------------------------------------------------------------
// ASCIIHex

int hexRead(IPFeed* feed, uint8_t* buffer, int n) { return readAll(feed, buffer, n, ipASCIIHexGetc); }

int hexEof(IPFeed* feed) { return feed->ended || (feed->length > 0 && feed->position >= feed->length); }

int64_t hexTell(IPFeed* feed) { return feed->position; }

int hexReset(IPFeed*) { return 0; }

int hexSeek(IPFeed*, int64_t, int) { return 0; }

void plainFree(IPFeed* feed) { free(feed); }

IPFeed* hexDuplicate(IPFeed* feed) {
  IPFeed* base = ipFeedDuplicate(feed->base);
  if (!base) return nullptr;
  IPFeed* d = ipASCIIHexFeed(base, feed->length);
  if (!d) ipFeedFreeChain(base);
  return d;
}

// ------------------------------------------------------------------------------------------
// ASCII85

int a85Reset(IPFeed* feed) {
  IPASCII85Feed* f = static_cast<IPASCII85Feed*>(feed);
  f->group = 0;
  f->left = f->size = 0;
  f->delivered = 0;
  f->finished = 0;
  return 0;
}

// Reads the next group; false at the end of the data.
bool a85NextGroup(IPASCII85Feed* f) {
  if (f->finished) return false;
  uint64_t value = 0;
  int count = 0;
  while (count < 5) {
    int c = ipFeedGetc(f->base);
    if (isSkip(c)) continue;
    if (c < 0 || c == '~') {
      // End marker "~>" (or the end of the data): a partial group of k characters gives
      // k - 1 bytes.
      if (c == '~') {
        int d = ipFeedGetc(f->base);
        if (d >= 0 && d != '>') ipFeedUngetc(f->base, d);
      } else if (count > 0) {
        f->truncated = 1;
      }
      f->finished = 1;
      if (count < 2) return false;
      for (int k = count; k < 5; k++) value = value * 85 + 84;  // padded with 'u'
      f->group = static_cast<uint32_t>(value);
      f->size = f->left = count - 1;
      return true;
    }
    if (c == 'z') {
      // Four zero bytes; inside a group the characters collected before it are dropped.
      f->group = 0;
      f->size = f->left = 4;
      return true;
    }
    value = value * 85 + static_cast<uint64_t>(c - 33 < 0 ? 0 : c - 33);
    count++;
  }
  f->group = static_cast<uint32_t>(value);  // out-of-range groups wrap modulo 2^32
  f->size = f->left = 4;
  return true;
}

int a85Read(IPFeed* feed, uint8_t* buffer, int n) { return readAll(feed, buffer, n, ipASCII85Getc); }

int a85Eof(IPFeed* feed) {
  IPASCII85Feed* f = static_cast<IPASCII85Feed*>(feed);
  return f->ended || (f->finished && f->left == 0);
}

int64_t a85Tell(IPFeed* feed) { return static_cast<IPASCII85Feed*>(feed)->delivered; }

IPFeed* a85Duplicate(IPFeed* feed) {
  IPFeed* base = ipFeedDuplicate(feed->base);
  if (!base) return nullptr;
  IPFeed* d = ipASCII85Feed(base, 0);
  if (!d) ipFeedFreeChain(base);
  else d->length = feed->length;
  return d;
}

// ------------------------------------------------------------------------------------------
// RunLength

int rlReset(IPFeed* feed) {
  IPRunLengthFeed* f = static_cast<IPRunLengthFeed*>(feed);
  f->waiting = f->next = f->lastRun = 0;
  f->consumed = 0;
  return 0;
}

int rlGetc(IPFeed* feed) {
  IPRunLengthFeed* f = static_cast<IPRunLengthFeed*>(feed);
  if (f->waiting == 0 && ipRunLengthFill(f) <= 0) return -1;
  f->waiting--;
  f->position++;
  return f->run[f->next++];
}

int rlRead(IPFeed* feed, uint8_t* buffer, int n) {
  IPRunLengthFeed* f = static_cast<IPRunLengthFeed*>(feed);
  if (n <= 0) return 0;
  int done = 0;
  while (done < n) {
    if (f->waiting == 0 && ipRunLengthFill(f) <= 0) break;
    int take = f->waiting < n - done ? f->waiting : n - done;
    memcpy(buffer + done, f->run + f->next, static_cast<size_t>(take));
    f->next += take;
    f->waiting -= take;
    done += take;
  }
  f->position += done;
  return done ? done : -1;
}

int rlEof(IPFeed* feed) { return feed->ended && static_cast<IPRunLengthFeed*>(feed)->waiting == 0; }

int64_t rlTell(IPFeed* feed) { return static_cast<IPRunLengthFeed*>(feed)->consumed; }

IPFeed* rlDuplicate(IPFeed* feed) {
  IPFeed* base = ipFeedDuplicate(feed->base);
  if (!base) return nullptr;
  IPFeed* d = ipRunLengthFeed(base, feed->length);
  if (!d) ipFeedFreeChain(base);
  return d;
}

}  // namespace

// ------------------------------------------------------------------------------------------

IPFeed* ipASCIIHexFeed(IPFeed* base, int64_t length) {
  IPFeed* f = static_cast<IPFeed*>(kvoCalloc(sizeof(IPFeed), "ASCIIHex feed"));
  if (!f) return nullptr;
  ipFeedInitHeader(f, IP_FEED_ASCIIHEX, base, length);
  f->free = plainFree;
  f->duplicate = hexDuplicate;
  f->eof = hexEof;
  f->getc = ipASCIIHexGetc;
  f->read = hexRead;
  f->seek = hexSeek;
  f->tell = hexTell;
  f->reset = hexReset;
  return f;
}

int ipASCIIHexGetc(IPFeed* feed) {
  if (!feed || feed->ended || (feed->length > 0 && feed->position >= feed->length)) return -1;
  int c = nextHexChar(feed->base);
  if (c < 0 || c == '>') {
    feed->ended = 1;
    return -1;
  }
  int hi = hexValue(c);
  int d = nextHexChar(feed->base);
  int lo = 0;
  if (d < 0 || d == '>') {
    // An odd final digit: the missing one is 0, and the data ends here.
    feed->ended = 1;
  } else {
    lo = hexValue(d);
    // Look past white space so that a '>' right after the last pair ends the data.
    int e;
    do e = ipFeedGetc(feed->base);
    while (isSkip(e));
    if (e >= 0) ipFeedUngetc(feed->base, e);
  }
  feed->position++;
  return hi << 4 | lo;
}

IPFeed* ipASCII85Feed(IPFeed* base, int64_t length) {
  IPASCII85Feed* f = static_cast<IPASCII85Feed*>(kvoCalloc(sizeof(IPASCII85Feed), "ASCI85 feed"));
  if (!f) return nullptr;
  ipFeedInitHeader(f, IP_FEED_ASCII85, base, length > 0 ? length / 5 * 4 : 0);
  f->free = plainFree;
  f->duplicate = a85Duplicate;
  f->eof = a85Eof;
  f->getc = ipASCII85Getc;
  f->read = a85Read;
  f->seek = hexSeek;
  f->tell = a85Tell;
  f->reset = a85Reset;
  return f;
}

int ipASCII85Getc(IPFeed* feed) {
  if (!feed) return -1;
  IPASCII85Feed* f = static_cast<IPASCII85Feed*>(feed);
  if (f->left == 0 && !a85NextGroup(f)) {
    f->ended = 1;
    return -1;
  }
  int shift = 8 * (3 - (f->size - f->left));
  f->left--;
  f->delivered++;
  f->position++;
  return static_cast<int>((f->group >> shift) & 0xFF);
}

IPFeed* ipRunLengthFeed(IPFeed* base, int64_t length) {
  IPRunLengthFeed* f = static_cast<IPRunLengthFeed*>(kvoCalloc(sizeof(IPRunLengthFeed), "Rle feed"));
  if (!f) return nullptr;
  ipFeedInitHeader(f, IP_FEED_RUNLENGTH, base, length);
  f->free = plainFree;
  f->duplicate = rlDuplicate;
  f->eof = rlEof;
  f->getc = rlGetc;
  f->read = rlRead;
  f->seek = hexSeek;
  f->tell = rlTell;
  f->reset = rlReset;
  return f;
}

int ipRunLengthFill(IPFeed* feed) {
  if (!feed) return -1;
  IPRunLengthFeed* f = static_cast<IPRunLengthFeed*>(feed);
  if (f->waiting > 0) return f->waiting;
  int len = ipFeedGetc(f->base);
  if (len >= 0) f->consumed++;
  if (len < 0 || len == 128) {
    f->ended = 1;
    return -1;
  }
  f->next = 0;
  if (len > 128) {
    int c = ipFeedGetc(f->base);
    if (c < 0) {
      f->truncated = 1;
      f->ended = 1;
      return -1;
    }
    f->consumed++;
    f->lastRun = 257 - len;
    memset(f->run, c, static_cast<size_t>(f->lastRun));
    f->waiting = f->lastRun;
    return f->waiting;
  }
  int want = len + 1;
  int got = 0;
  while (got < want) {
    int r = ipFeedRead(f->base, f->run + got, want - got);
    if (r <= 0) break;
    got += r;
  }
  f->consumed += got;
  if (got < want) f->truncated = 1;
  f->lastRun = got;
  f->waiting = got;
  if (got == 0) {
    f->ended = 1;
    return -1;
  }
  return got;
}
