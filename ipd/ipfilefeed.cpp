// Feeds: the generic operations every feed goes through (push-back, end flag, line reading,
// chain reset and free), the file feed over a region of a file with its RC4 and AES
// decrypt-on-read modes, and the string feed over an IPSTRING. Owns IPFileFeed and
// IPStringFeed. Invariants: a pushed-back byte comes before anything else a feed delivers;
// a file feed holds an open file only between a reset and the end of its region (or a
// close), unless it keeps its file (a document's feed and the stream feeds over it share one
// open file, read by position, until the last of them is freed); it never reads past its
// region: every read asks for at most what is left of it;
// AES data is decrypted only in whole 16-byte blocks, a trailing partial block is dropped and
// marks the feed truncated. Failures: error 5 when the file cannot be opened, 11 when it
// cannot be read; end of data and failures otherwise read as -1. The serial counter is the
// only shared state (an atomic byte, for diagnostics); a feed belongs to one thread.
#include "ipd/ipfilefeed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "global/gstr.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipjp2000.h"
#include "ipd/ipstring.h"

namespace {

std::atomic<uint8_t> gFeedSerial{0};

constexpr int kAESBlock = 16;

// An open file shared by the feeds of one document: positioned reads only, so feeds never
// disturb each other's place in it. Closed when the last feed lets go.
struct FileHandle {
  int fd;
  std::atomic<int32_t> refs;
};

// What a decrypting file feed needs besides its header: kept apart, since most feeds read
// plain data and an RC4 state is a kilobyte.
struct FileCrypt {
  RC4State rc4;       // current state
  RC4State rc4Start;  // state at the region start
  uint8_t key[32];
  int keyLength;
};

// Bytes a file feed buffers for small reads (the parser's byte-at-a-time reads); larger reads
// go straight from the file into the caller's buffer.
constexpr int32_t kFileBuffer = 32768;
constexpr int32_t kFirstFill = 4096;  // the first fill after a jump

struct IPFileFeed : IPFeed {
  char* path;
  FileHandle* handle;  // the open file: between a reset and the end of the region, or from
                       // creation to free for a feed that keeps its file
  uint8_t active;      // between a reset and the end of the region (or a close)
  uint8_t keep;        // holds its file until freed (a document's feed and feeds over it)
  int readError;       // errno of the failed read, 0 when the file just ended
  int64_t consumed;    // region bytes taken from the file
  uint8_t* buffer;     // file bytes [bufferAt, bufferAt + bufferLength), or null
  int64_t bufferAt;
  int32_t bufferLength;
  int32_t bufferCapacity;
  int32_t nextFill;   // bytes the next fill reads: small after a jump, doubling while reads run on
  uint8_t temporary;  // delete the file at free
  uint8_t decrypt;
  uint8_t aes;
  FileCrypt* crypt;   // keys and cipher state once decryption is set (heap)
  CRijndael* cipher;  // made at each reset in AES mode
  uint8_t block[kAESBlock];  // decrypted bytes not yet delivered
  int blockCount;
  int blockIndex;
};

struct IPStringFeed : IPFeed {
  IPSTRING* string;
  int64_t pos;
  IPStringFreeFn freeString;  // set when the feed owns the string
};

IPFileFeed* asFile(IPFeed* feed) {
  return feed && feed->kind == IP_FEED_FILE ? static_cast<IPFileFeed*>(feed) : nullptr;
}

// The feed's decryption record, made on first use; null when memory runs out.
FileCrypt* cryptOf(IPFileFeed* f) {
  if (!f->crypt) f->crypt = static_cast<FileCrypt*>(kvoCalloc(sizeof(FileCrypt), "File feed keys"));
  return f->crypt;
}

// A space inside a line: tab, form feed or space (line ends and NUL end the line).
bool isLineSpace(int c) { return c == ' ' || c == '\t' || c == '\f'; }

// ------------------------------------------------------------------------------------------
// File feed slots

std::atomic<int64_t> gFileOpens{0};

// Opens the file for reading (close-on-exec); null with errno set when it cannot be opened.
FileHandle* openHandle(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  gFileOpens.fetch_add(1, std::memory_order_relaxed);
  FileHandle* h = static_cast<FileHandle*>(kvoMalloc(sizeof(FileHandle), "File feed"));
  if (!h) {
    close(fd);
    errno = ENOMEM;
    return nullptr;
  }
  h->fd = fd;
  new (&h->refs) std::atomic<int32_t>(1);
  return h;
}

FileHandle* shareHandle(FileHandle* h) {
  if (h) h->refs.fetch_add(1, std::memory_order_relaxed);
  return h;
}

void dropHandle(FileHandle* h) {
  if (!h || h->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  close(h->fd);
  free(h);
}

// Ends the region's reading without ending the feed (AES bytes may still wait in the block
// buffer): a feed that does not keep its file closes it.
void fileRelease(IPFileFeed* f) {
  f->active = 0;
  free(f->buffer);
  f->buffer = nullptr;
  f->bufferLength = 0;
  if (f->keep) return;
  dropHandle(f->handle);
  f->handle = nullptr;
}

// Reads count bytes at the absolute position at (count never beyond the region): from the
// buffer when it holds them, straight into out for large reads, else through the buffer.
// The bytes read; fewer when the file ended or failed (readError says which).
size_t fileTake(IPFileFeed* f, uint8_t* out, size_t count, int64_t at) {
  size_t done = 0;
  while (done < count) {
    int64_t here = at + static_cast<int64_t>(done);
    if (f->buffer && here >= f->bufferAt && here < f->bufferAt + f->bufferLength) {
      size_t have = static_cast<size_t>(f->bufferAt + f->bufferLength - here);
      size_t take = have < count - done ? have : count - done;
      memcpy(out + done, f->buffer + (here - f->bufferAt), take);
      done += take;
      continue;
    }
    size_t want = count - done;
    uint8_t* into = out + done;
    int64_t regionEnd = f->start + f->length;
    if (want < static_cast<size_t>(kFileBuffer) && regionEnd - here > static_cast<int64_t>(want)) {
      // A read that continues the buffer's bytes doubles the fill (up to the buffer's size); one
      // after a jump (the next object of a document read out of order) starts small, so that
      // loading scattered objects does not copy 32 KiB of file for each.
      bool runsOn = f->buffer && here == f->bufferAt + f->bufferLength;
      f->nextFill = runsOn ? std::min(2 * std::max(f->nextFill, kFirstFill), kFileBuffer) : kFirstFill;
      int64_t fill = std::min<int64_t>(regionEnd - here, std::max<int64_t>(f->nextFill, static_cast<int64_t>(want)));
      if (!f->buffer || f->bufferCapacity < fill) {
        // A short region gets a buffer of its own size.
        free(f->buffer);
        f->bufferLength = 0;
        int64_t capacity = std::max<int64_t>(fill, std::min<int64_t>(regionEnd - here, kFileBuffer));
        f->bufferCapacity = static_cast<int32_t>(capacity);
        f->buffer = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(capacity), "File feed"));
        if (!f->buffer) {
          f->readError = ENOMEM;
          break;
        }
      }
      ssize_t got;
      do got = pread(f->handle->fd, f->buffer, static_cast<size_t>(fill), static_cast<off_t>(here));
      while (got < 0 && errno == EINTR);
      f->bufferAt = here;
      f->bufferLength = got > 0 ? static_cast<int32_t>(got) : 0;
      if (got <= 0) {
        f->readError = got < 0 ? errno : 0;
        break;
      }
      continue;
    }
    ssize_t got;
    do got = pread(f->handle->fd, into, want, static_cast<off_t>(here));
    while (got < 0 && errno == EINTR);
    if (got <= 0) {
      f->readError = got < 0 ? errno : 0;
      break;
    }
    done += static_cast<size_t>(got);
  }
  return done;
}

void fileClose(IPFeed* feed) {
  IPFileFeed* f = static_cast<IPFileFeed*>(feed);
  fileRelease(f);
  f->blockCount = f->blockIndex = 0;
  f->ended = 1;
}

void fileDeleteCipher(IPFileFeed* f) {
  if (f->cipher) {
    f->cipher->~CRijndael();
    free(f->cipher);
    f->cipher = nullptr;
  }
}

// Bytes of the region not yet taken from the file (0 when a seek moved past it).
int64_t regionLeft(const IPFileFeed* f) {
  int64_t left = f->length - f->consumed;
  return left > 0 ? left : 0;
}

// Ends the region early: the file gave fewer bytes than the region holds.
void fileShort(IPFileFeed* f) {
  if (f->readError) {
    char text[128];
    KVO_SET_ERROR(KVO_ERR_READ, ipGStrTranslate("'%s' : %s"), f->path, ipFeedErrorText(f->readError, text, sizeof text));
  }
  f->truncated = 1;
  fileRelease(f);
}

int fileReset(IPFeed* feed) {
  IPFileFeed* f = static_cast<IPFileFeed*>(feed);
  f->blockCount = f->blockIndex = 0;
  f->readError = 0;
  if (f->length == 0) {
    fileClose(f);
    return 0;
  }
  if (!f->handle) {
    f->handle = openHandle(f->path);
    if (!f->handle) {
      char text[128];
      KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("'%s' : %s"), f->path, ipFeedErrorText(errno, text, sizeof text));
      f->ended = 1;
      return KVO_ERR_OPEN;
    }
  }
  f->active = 1;
  f->consumed = 0;
  if (f->decrypt && !f->crypt) {
    // Its keys could not be stored: the data is not delivered undecrypted.
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", "File feed keys");
    fileClose(f);
    return KVO_ERR_MEMORY;
  }
  if (f->crypt) f->crypt->rc4 = f->crypt->rc4Start;
  if (f->decrypt && f->aes) {
    fileDeleteCipher(f);
    void* mem = kvoMalloc(sizeof(CRijndael), "CRijndael");
    if (!mem) {
      fileClose(f);
      return KVO_ERR_MEMORY;
    }
    f->cipher = new (mem) CRijndael();
    uint8_t iv[kAESBlock];
    size_t want = f->length < kAESBlock ? static_cast<size_t>(f->length) : kAESBlock;
    size_t got = fileTake(f, iv, want, f->start);
    f->consumed = static_cast<int64_t>(got);
    if (got < kAESBlock) {
      // A region shorter than the vector holds no data.
      fileShort(f);
      f->ended = 1;
      return 0;
    }
    f->cipher->setKey(f->crypt->key, iv, f->crypt->keyLength);
    if (regionLeft(f) == 0) fileRelease(f);
  }
  return 0;
}

int fileReadPlain(IPFeed* feed, uint8_t* buffer, int n) {
  IPFileFeed* f = static_cast<IPFileFeed*>(feed);
  if (n <= 0) return 0;
  if (!f->active) {
    f->ended = 1;
    return -1;
  }
  int64_t left = regionLeft(f);
  size_t want = left < n ? static_cast<size_t>(left) : static_cast<size_t>(n);
  size_t got = want ? fileTake(f, buffer, want, f->start + f->consumed) : 0;
  if (got < want) fileShort(f);
  if (f->decrypt && f->crypt) rc4Crypt(&f->crypt->rc4, buffer, got);
  f->consumed += static_cast<int64_t>(got);
  if (regionLeft(f) == 0) fileRelease(f);
  if (!f->active) f->ended = 1;
  return got ? static_cast<int>(got) : -1;
}

int fileGetcPlain(IPFeed* feed) {
  IPFileFeed* f = static_cast<IPFileFeed*>(feed);
  // The scanner's byte at a time: straight from the buffer while it holds the byte and the
  // region goes on after it (the end of the region and decryption take the full path).
  int64_t at = f->start + f->consumed;
  if (f->active && f->buffer && !(f->decrypt && f->crypt) && at >= f->bufferAt &&
      at < f->bufferAt + f->bufferLength && regionLeft(f) > 1) {
    f->consumed++;
    return f->buffer[at - f->bufferAt];
  }
  uint8_t b;
  return fileReadPlain(feed, &b, 1) == 1 ? b : -1;
}

// Decrypts the block that was just read; at the end of the region its last byte is the
// padding length, and that many bytes (16 at most) are dropped. Returns the bytes kept.
int aesBlock(IPFileFeed* f, uint8_t* block) {
  f->cipher->decryptNext(block, block);
  if (regionLeft(f) > 0) return kAESBlock;
  fileRelease(f);
  int pad = block[kAESBlock - 1];
  return pad <= kAESBlock ? kAESBlock - pad : kAESBlock;
}

int fileReadAES(IPFeed* feed, uint8_t* buffer, int n) {
  IPFileFeed* f = static_cast<IPFileFeed*>(feed);
  if (n <= 0) return 0;
  int done = 0;
  while (done < n) {
    if (f->blockIndex < f->blockCount) {
      int take = f->blockCount - f->blockIndex;
      if (take > n - done) take = n - done;
      memcpy(buffer + done, f->block + f->blockIndex, static_cast<size_t>(take));
      f->blockIndex += take;
      done += take;
      continue;
    }
    if (!f->active || !f->cipher) break;
    if (regionLeft(f) < kAESBlock) {
      // Encrypted data is whole blocks: a shorter tail cannot be decrypted.
      f->truncated = 1;
      fileRelease(f);
      break;
    }
    // Whole blocks wanted go straight into the caller's buffer; a smaller remainder goes
    // through the block buffer.
    uint8_t* into = n - done >= kAESBlock ? buffer + done : f->block;
    size_t got = fileTake(f, into, kAESBlock, f->start + f->consumed);
    f->consumed += static_cast<int64_t>(got);
    if (got < kAESBlock) {
      fileShort(f);
      break;
    }
    int keep = aesBlock(f, into);
    if (into == f->block) {
      f->blockCount = keep;
      f->blockIndex = 0;
    } else {
      done += keep;
    }
  }
  if (!f->active && f->blockIndex >= f->blockCount) f->ended = 1;
  return done ? done : -1;
}

int fileGetcAES(IPFeed* feed) {
  uint8_t b;
  return fileReadAES(feed, &b, 1) == 1 ? b : -1;
}

int fileSeek(IPFeed* feed, int64_t offset, int whence) {
  IPFileFeed* f = static_cast<IPFileFeed*>(feed);
  if (!f->active) return -1;
  int64_t base = 0;
  if (whence == 1) {
    base = f->start + f->consumed;
  } else if (whence == 2) {
    struct stat st;
    if (fstat(f->handle->fd, &st) != 0) return -1;
    base = static_cast<int64_t>(st.st_size);
  } else if (whence != 0) {
    return -1;
  }
  int64_t at = 0;
  if (__builtin_add_overflow(base, offset, &at) || at < 0) return -1;
  f->blockCount = f->blockIndex = 0;
  f->consumed = at - f->start;
  return 0;
}

int64_t fileTell(IPFeed* feed) {
  IPFileFeed* f = static_cast<IPFileFeed*>(feed);
  return f->active ? f->start + f->consumed : f->start;
}

int fileEof(IPFeed* feed) {
  IPFileFeed* f = static_cast<IPFileFeed*>(feed);
  if (f->blockIndex < f->blockCount) return 0;
  if (!f->active) return 1;
  return regionLeft(f) == 0;
}

void fileFree(IPFeed* feed) {
  IPFileFeed* f = static_cast<IPFileFeed*>(feed);
  fileClose(f);
  dropHandle(f->handle);
  free(f->buffer);
  if (f->temporary && f->path) unlink(f->path);
  fileDeleteCipher(f);
  free(f->crypt);
  free(f->path);
  free(f);
}

IPFeed* fileDuplicate(IPFeed* feed) {
  IPFileFeed* f = static_cast<IPFileFeed*>(feed);
  IPFileFeed* d = static_cast<IPFileFeed*>(f->keep && f->handle ? ipFileFeedCreateOver(f, f->start, f->length)
                                                                 : ipFileFeedCreate(f->path, f->start, f->length));
  if (!d || !f->decrypt) return d;
  d->decrypt = f->decrypt;
  d->aes = f->aes;
  d->read = f->read;
  d->getc = f->getc;
  if (f->crypt && cryptOf(d)) *d->crypt = *f->crypt;
  return d;
}

// ------------------------------------------------------------------------------------------
// String feed slots

int64_t stringLength(const IPStringFeed* s) {
  return s->string && s->string->bytes ? static_cast<int64_t>(s->string->length) : 0;
}

int stringRead(IPFeed* feed, uint8_t* buffer, int n) {
  IPStringFeed* s = static_cast<IPStringFeed*>(feed);
  if (n <= 0) return 0;
  int64_t left = stringLength(s) - s->pos;
  if (left <= 0) {
    s->ended = 1;
    return -1;
  }
  int take = left < n ? static_cast<int>(left) : n;
  memcpy(buffer, s->string->bytes + s->pos, static_cast<size_t>(take));
  s->pos += take;
  if (s->pos >= stringLength(s)) s->ended = 1;
  return take;
}

int stringGetc(IPFeed* feed) {
  IPStringFeed* s = static_cast<IPStringFeed*>(feed);
  int64_t length = stringLength(s);
  if (s->pos >= length) {
    s->ended = 1;
    return -1;
  }
  int b = s->string->bytes[s->pos++];
  if (s->pos >= length) s->ended = 1;
  return b;
}

int stringEof(IPFeed* feed) {
  IPStringFeed* s = static_cast<IPStringFeed*>(feed);
  return s->pos >= stringLength(s);
}

int64_t stringTell(IPFeed* feed) { return static_cast<IPStringFeed*>(feed)->pos; }

int stringReset(IPFeed* feed) {
  static_cast<IPStringFeed*>(feed)->pos = 0;
  return 0;
}

void stringClose(IPFeed* feed) { feed->ended = 1; }

int stringSeek(IPFeed*, int64_t, int) { return 0; }

void stringFree(IPFeed* feed) {
  IPStringFeed* s = static_cast<IPStringFeed*>(feed);
  if (s->freeString && s->string) s->freeString(s->string);
  free(s);
}

// Resets one feed after its base: clears push-back, end and position, then its slot.
int resetOne(IPFeed* feed) {
  feed->pushed = 0;
  feed->ended = 0;
  feed->truncated = 0;
  feed->position = 0;
  return feed->reset ? feed->reset(feed) : 0;
}

}  // namespace

// ------------------------------------------------------------------------------------------
// Generic operations

void ipFeedInitHeader(IPFeed* feed, uint8_t kind, IPFeed* base, int64_t length) {
  feed->kind = kind;
  feed->serial = gFeedSerial.fetch_add(1, std::memory_order_relaxed);
  feed->base = base;
  feed->length = length;
  feed->start = base ? ipFeedTell(base) : 0;
  feed->windowOpen = 0;
  feed->windowLeft = 0;
  feed->window = nullptr;
}

int ipFeedRead(IPFeed* feed, void* buffer, int n) {
  if (!feed) return -1;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (feed->pushed && out && n > 0) {
    feed->pushed = 0;
    out[0] = feed->pushedByte;
    if (n == 1 || feed->ended || !feed->read) return 1;
    int more = feed->read(feed, out + 1, n - 1);
    return more > 0 ? 1 + more : 1;
  }
  if (feed->ended || !feed->read) return -1;
  if (n < 0) n = 0;
  return feed->read(feed, out, n);
}

int ipFeedGetcSlot(IPFeed* feed) {
  if (!feed) return -1;
  if (feed->pushed) {
    feed->pushed = 0;
    return feed->pushedByte;
  }
  if (feed->ended || !feed->getc) return -1;
  return feed->getc(feed);
}

void ipFeedUngetc(IPFeed* feed, int byte) {
  if (!feed || byte < 0) return;
  feed->pushed = 1;
  feed->pushedByte = static_cast<uint8_t>(byte);
}

int ipFeedEof(IPFeed* feed) {
  if (!feed) return 1;
  if (feed->pushed) return 0;
  if (feed->ended) return 1;
  return feed->eof ? (feed->eof(feed) ? 1 : 0) : 1;
}

int ipFeedSeek(IPFeed* feed, int64_t offset, int whence) {
  if (!feed) return 0;
  feed->pushed = 0;
  return feed->seek ? feed->seek(feed, offset, whence) : 0;
}

int64_t ipFeedTell(IPFeed* feed) {
  if (!feed || !feed->tell) return 0;
  int64_t at = feed->tell(feed);
  return feed->pushed ? at - 1 : at;
}

int ipFeedResetTo(IPFeed* feed, IPFeed* stop) {
  if (!feed || feed == stop) return 0;
  // The chain from the top down to above stop, reset bottom first. Chains are short; the
  // walk is repeated rather than kept in memory.
  int depth = 0;
  for (IPFeed* f = feed; f && f != stop; f = f->base) depth++;
  for (int level = depth - 1; level >= 0; level--) {
    IPFeed* f = feed;
    for (int k = 0; k < level; k++) f = f->base;
    int rc = resetOne(f);
    if (rc != 0) return rc;
  }
  return 0;
}

int ipFeedReset(IPFeed* feed) { return ipFeedResetTo(feed, nullptr); }

const char* ipFeedReadLine(IPFeed* feed) {
  if (!feed || ipFeedEof(feed)) return nullptr;
  thread_local char line[IP_FEED_LINE_SIZE];
  for (;;) {
    int n = 0;
    int c = -1;
    while (n < IP_FEED_LINE_SIZE - 1) {
      c = ipFeedGetc(feed);
      if (c < 0 || c == 0 || c == '\n' || c == '\r') break;
      line[n++] = static_cast<char>(c);
    }
    line[n] = 0;
    int first = 0;
    while (first < n && isLineSpace(static_cast<uint8_t>(line[first]))) first++;
    if (first < n) return line + first;
    if (c < 0 && n < IP_FEED_LINE_SIZE - 1) {
      line[0] = 0;
      return line;
    }
  }
}

void ipFeedClose(IPFeed* feed) {
  if (feed && feed->close) feed->close(feed);
}

void ipFeedFree(IPFeed* feed) {
  if (!feed) return;
  if (feed->free) feed->free(feed);
  else free(feed);
}

void ipFeedFreeChain(IPFeed* feed) {
  while (feed) {
    IPFeed* base = feed->base;
    ipFeedFree(feed);
    feed = base;
  }
}

IPFeed* ipFeedDuplicate(IPFeed* feed) {
  if (!feed || !feed->duplicate) return nullptr;
  return feed->duplicate(feed);
}

int64_t ipFeedGetLength(IPFeed* feed) { return feed ? feed->length : 0; }

void ipFeedSetLength(IPFeed* feed, int64_t length) {
  if (feed) feed->length = length;
}

void ipFeedSetByteAtATime(IPFeed* feed, int flag) {
  if (feed) feed->byteAtATime = flag ? 1 : 0;
}

int ipFeedIsTruncated(IPFeed* feed) {
  for (; feed; feed = feed->base)
    if (feed->truncated) return 1;
  return 0;
}

IPFeed* ipFeedCreate(int kind, const char* path, int64_t start, int64_t length) {
  return kind == IP_FEED_FILE ? ipFileFeedCreate(path, start, length) : nullptr;
}

int ipFeedLoadImage(IPFeed* feed, IPJPXImageInfo* image) {
  if (!feed || feed->kind != IP_FEED_JPX) return 0;
  return ipJPXLoadImage(feed, image);
}

int ipFeedSameFile(IPFeed* a, IPFeed* b) {
  if (!a || !b) return 0;
  if (a == b) return 1;
  IPFileFeed* fa = asFile(a);
  IPFileFeed* fb = asFile(b);
  return fa && fb && fa->path && fb->path && strcmp(fa->path, fb->path) == 0;
}

// ------------------------------------------------------------------------------------------
// File feed

namespace {

// A new file feed over [start, start + length) of the file (length -1: to the file's end, of
// size bytes), with its slots set; closed until the first reset. Null when memory runs out.
IPFileFeed* newFileFeed(const char* path, int64_t start, int64_t length, int64_t size) {
  if (start < 0) start = 0;
  if (length < 0) length = size > start ? size - start : 0;
  IPFileFeed* f = static_cast<IPFileFeed*>(kvoCalloc(sizeof(IPFileFeed), "File feed"));
  if (!f) return nullptr;
  f->path = kvoStrdup(path, "File feed");
  if (!f->path) {
    free(f);
    return nullptr;
  }
  ipFeedInitHeader(f, IP_FEED_FILE, nullptr, length);
  f->start = start;
  f->ended = 1;  // closed until the first reset
  f->free = fileFree;
  f->duplicate = fileDuplicate;
  f->eof = fileEof;
  f->getc = fileGetcPlain;
  f->read = fileReadPlain;
  f->seek = fileSeek;
  f->tell = fileTell;
  f->reset = fileReset;
  f->close = fileClose;
  return f;
}

void openError(const char* path, int err) {
  char text[128];
  KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("'%s': %s"), path ? path : "", ipFeedErrorText(err, text, sizeof text));
}

int64_t handleSize(FileHandle* h) {
  struct stat st;
  return fstat(h->fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

}  // namespace

namespace {

// The path opened for reading, or null with error 5 recorded.
FileHandle* openOrFail(const char* path) {
  FileHandle* h = path ? openHandle(path) : nullptr;
  if (!h) openError(path, path ? errno : ENOENT);
  return h;
}

}  // namespace

IPFeed* ipFileFeedCreate(const char* path, int64_t start, int64_t length) {
  FileHandle* probe = openOrFail(path);
  if (!probe) return nullptr;
  int64_t size = handleSize(probe);
  dropHandle(probe);
  return newFileFeed(path, start, length, size);
}

IPFeed* ipFileFeedOpen(const char* path, int64_t start, int64_t length) {
  FileHandle* h = openOrFail(path);
  if (!h) return nullptr;
  IPFileFeed* f = newFileFeed(path, start, length, handleSize(h));
  if (!f) {
    dropHandle(h);
    return nullptr;
  }
  f->handle = h;
  f->keep = 1;
  return f;
}

IPFeed* ipFileFeedCreateOver(IPFeed* feed, int64_t start, int64_t length) {
  IPFileFeed* over = asFile(feed);
  if (!over || !over->handle) return over ? ipFileFeedCreate(over->path, start, length) : nullptr;
  IPFileFeed* f = newFileFeed(over->path, start, length, length < 0 ? handleSize(over->handle) : 0);
  if (!f) return nullptr;
  f->handle = shareHandle(over->handle);
  f->keep = 1;
  return f;
}

int64_t ipFileFeedOpenCount() { return gFileOpens.load(std::memory_order_relaxed); }

void ipFileFeedSetRC4(IPFeed* feed, const RC4State* state) {
  IPFileFeed* f = asFile(feed);
  if (!f || !state) return;
  f->decrypt = 1;
  if (FileCrypt* c = cryptOf(f)) c->rc4 = c->rc4Start = *state;
  f->aes = 0;
  f->read = fileReadPlain;
  f->getc = fileGetcPlain;
}

static void setAES(IPFeed* feed, const uint8_t* key, int keyLength) {
  IPFileFeed* f = asFile(feed);
  if (!f || !key) return;
  f->decrypt = 1;
  if (FileCrypt* c = cryptOf(f)) {
    memset(c->key, 0, sizeof c->key);
    memcpy(c->key, key, static_cast<size_t>(keyLength));
    c->keyLength = keyLength;
  }
  f->aes = 1;
  f->read = fileReadAES;
  f->getc = fileGetcAES;
}

void ipFileFeedSetAES128(IPFeed* feed, const uint8_t key[16]) { setAES(feed, key, 16); }

void ipFileFeedSetAES256(IPFeed* feed, const uint8_t key[32]) { setAES(feed, key, 32); }

void ipFileFeedNoDecrypt(IPFeed* feed) {
  IPFileFeed* f = asFile(feed);
  if (!f) return;
  f->decrypt = 0;
  f->aes = 0;
  f->read = fileReadPlain;
  f->getc = fileGetcPlain;
}

int ipFileFeedIsDecrypting(IPFeed* feed) {
  IPFileFeed* f = asFile(feed);
  return f ? f->decrypt : 0;
}

void ipFileFeedSetTemporary(IPFeed* feed, int flag) {
  IPFileFeed* f = asFile(feed);
  if (f) f->temporary = flag ? 1 : 0;
}

const char* ipFileFeedGetPath(IPFeed* feed) {
  IPFileFeed* f = asFile(feed);
  return f ? f->path : nullptr;
}

// ------------------------------------------------------------------------------------------
// String feed

IPFeed* ipStringFeedCreate(IPSTRING* string, IPStringFreeFn freeString) {
  IPStringFeed* s = static_cast<IPStringFeed*>(kvoCalloc(sizeof(IPStringFeed), "File feed"));
  if (!s) return nullptr;
  s->string = string;
  s->freeString = freeString;
  ipFeedInitHeader(s, IP_FEED_STRING, nullptr, stringLength(s));
  s->free = stringFree;
  s->eof = stringEof;
  s->getc = stringGetc;
  s->read = stringRead;
  s->seek = stringSeek;
  s->tell = stringTell;
  s->reset = stringReset;
  s->close = stringClose;
  return s;
}

// ------------------------------------------------------------------------------------------
// Helpers for decoders

int ipFeedTempFile(char* path, size_t size) {
  // Only an absolute folder: the names are passed to programs, where a leading '-' or a
  // relative path could change their meaning.
  const char* dir = getenv("TMPDIR");
  if (!dir || dir[0] != '/') dir = "/tmp";
  int n = snprintf(path, size, "%s/kestu%dXXXXXX", dir, static_cast<int>(getpid()));
  if (n < 0 || static_cast<size_t>(n) >= size) {
    char text[128];
    KVO_SET_ERROR(KVO_ERR_CREATE, ipGStrTranslate("'%s' : %s"), dir, ipFeedErrorText(ENAMETOOLONG, text, sizeof text));
    if (size) path[0] = 0;
    return -1;
  }
  int fd = mkostemp(path, O_CLOEXEC);
  if (fd < 0) {
    char text[128];
    KVO_SET_ERROR(KVO_ERR_CREATE, ipGStrTranslate("'%s' : %s"), path, ipFeedErrorText(errno, text, sizeof text));
    return -1;
  }
  return fd;
}

const char* ipFeedErrorText(int err, char* buffer, size_t size) {
  if (!buffer || size == 0) return "";
  // GNU strerror_r may return a static text instead of filling the buffer.
  const char* text = strerror_r(err, buffer, size);
  if (text != buffer) snprintf(buffer, size, "%s", text ? text : "");
  return buffer;
}
