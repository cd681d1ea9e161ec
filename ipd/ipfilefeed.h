// Feeds: the engine's chained byte sources. Every feed starts with the IPFeed header (kind,
// operation slots, length, position, line buffer, push-back, end flag, base feed); a decoder
// reads the feed below it, and the bottom of a chain is a file feed over a region of a file
// (optionally decrypting RC4 or AES on read) or a string feed over bytes in memory.
// End of data and failures alike read as -1 or a short count, with the reason, when there is
// one, in the thread's error slot; a feed whose input ended before its data was complete also
// sets its truncated flag. A feed belongs to the thread that made it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ipd/ipcrypt.h"

struct IPSTRING;
struct IPFeed;
struct IPJPXImageInfo;

enum IPFeedKind : uint8_t {
  IP_FEED_FILE = 1,
  IP_FEED_ASCII85 = 2,
  IP_FEED_ASCIIHEX = 3,
  IP_FEED_LZW = 4,
  IP_FEED_DCT = 7,
  IP_FEED_FLATE = 8,
  IP_FEED_RUNLENGTH = 9,
  IP_FEED_FAX = 10,
  IP_FEED_FAX4 = 11,
  IP_FEED_EEXEC = 12,
  IP_FEED_STRING = 14,
  IP_FEED_KESTUDECRYPT = 15,
  IP_FEED_JPX = 16,
  IP_FEED_JBIG2 = 17,
  IP_FEED_JOINED = 18,
};

// Operation slots (any may be empty). free releases the feed and what it owns, not its base;
// duplicate makes an independent feed of the same kind over a duplicate of the base chain
// (null when the kind cannot be duplicated); read returns the bytes delivered (0 for n = 0)
// or -1; seek's whence is 0 start, 1 current, 2 end; reset rewinds and rebuilds the decoder
// state and returns 0 or an error code; close releases files and buffers but keeps the feed.
typedef void (*IPFeedFreeSlot)(IPFeed* feed);
typedef IPFeed* (*IPFeedDuplicateSlot)(IPFeed* feed);
typedef int (*IPFeedEofSlot)(IPFeed* feed);
typedef int (*IPFeedGetcSlot)(IPFeed* feed);
typedef int (*IPFeedReadSlot)(IPFeed* feed, uint8_t* buffer, int n);
typedef int (*IPFeedSeekSlot)(IPFeed* feed, int64_t offset, int whence);
typedef int64_t (*IPFeedTellSlot)(IPFeed* feed);
typedef int (*IPFeedResetSlot)(IPFeed* feed);
typedef void (*IPFeedCloseSlot)(IPFeed* feed);

constexpr int IP_FEED_LINE_SIZE = 512;

struct IPFeed {
  uint8_t kind;         // IPFeedKind
  uint8_t serial;       // creation counter (wrapping), for diagnostics only
  uint8_t byteAtATime;  // decoders read the base one byte at a time, never ahead of need
  IPFeedFreeSlot free;
  IPFeedDuplicateSlot duplicate;
  IPFeedEofSlot eof;
  IPFeedGetcSlot getc;
  IPFeedReadSlot read;
  IPFeedSeekSlot seek;
  IPFeedTellSlot tell;
  IPFeedResetSlot reset;
  IPFeedCloseSlot close;
  int64_t length;    // bytes the feed can deliver (region length, stream Length, computed size)
  int64_t position;  // decoded bytes delivered since the last reset (decoders)
  int64_t start;     // file feed: region start; decoder: the base's position at creation
  uint8_t pushed;                // a byte was given back with ipFeedUngetc
  uint8_t pushedByte;
  uint8_t ended;      // closed or ran out: reads give -1 until a reset
  uint8_t truncated;  // the input ended (or was damaged) before the data was complete
  // Decoded bytes a decoder holds and has not delivered yet (window, windowLeft); with
  // windowOpen they are the feed's next output, and byte reads take them without a call.
  uint8_t windowOpen;
  int32_t windowLeft;
  uint8_t* window;
  IPFeed* base;       // the feed this one reads; null at the bottom of a chain
};

// Fills a new feed's header: kind, the next serial, base, length, and start from the base's
// position. Slots are left for the caller. Used by every feed creator.
void ipFeedInitHeader(IPFeed* feed, uint8_t kind, IPFeed* base, int64_t length);

// Generic operations. Each accepts a null feed and then does nothing, returning -1 for byte
// reads, 1 for ipFeedEof and 0 otherwise.
// Reads up to n bytes (a pushed-back byte first); the count, or -1 at the end.
int ipFeedRead(IPFeed* feed, void* buffer, int n);
// The next byte 0-255 (a pushed-back byte first) or -1.
int ipFeedGetcSlot(IPFeed* feed);
inline int ipFeedGetc(IPFeed* feed) {
  // Content is scanned a byte at a time: a byte of an open window costs no call.
  if (feed && !feed->pushed && feed->windowOpen && feed->windowLeft > 0) {
    feed->windowLeft--;
    feed->position++;
    return *feed->window++;
  }
  return ipFeedGetcSlot(feed);
}
// Gives one byte back (a second push-back replaces the first); ignored for byte < 0.
void ipFeedUngetc(IPFeed* feed, int byte);
int ipFeedEof(IPFeed* feed);
// Drops the pushed-back byte and calls the seek slot; its result, 0 without one.
int ipFeedSeek(IPFeed* feed, int64_t offset, int whence);
// The tell slot's value, one less while a byte is pushed back; 0 without a slot.
int64_t ipFeedTell(IPFeed* feed);
// Resets the chain bottom first; an error from below stops the reset and is returned.
int ipFeedReset(IPFeed* feed);
// As ipFeedReset, but feeds from stop down are left as they are.
int ipFeedResetTo(IPFeed* feed, IPFeed* stop);
// The next line holding a non-space character, from that character (at most 511 bytes a
// line; ends at a zero byte, line feed, carriage return or the end of data); the empty text
// when the data ends first; null when the feed is at its end on entry. The text lives in a
// buffer of the calling thread until its next call (a feed carries no line buffer: a document
// keeps a feed for each of its streams).
const char* ipFeedReadLine(IPFeed* feed);
void ipFeedClose(IPFeed* feed);
// Frees one feed (not its base).
void ipFeedFree(IPFeed* feed);
// Frees a whole chain, top first.
void ipFeedFreeChain(IPFeed* feed);
// A duplicate of the chain, or null (the kind cannot be duplicated, or memory).
IPFeed* ipFeedDuplicate(IPFeed* feed);
int64_t ipFeedGetLength(IPFeed* feed);
void ipFeedSetLength(IPFeed* feed, int64_t length);
void ipFeedSetByteAtATime(IPFeed* feed, int flag);
// Read slot of decoders that produce their output a row or block at a time: moves up to n
// pending bytes (next, left) into buffer, calling refill() whenever nothing is pending (false
// at the end of the data); adds the count to the feed's position; with nothing delivered sets
// the end flag and gives -1.
template <typename Left, typename Refill>
int ipFeedDrain(IPFeed* feed, uint8_t*& next, Left& left, uint8_t* buffer, int n, Refill refill) {
  if (n <= 0) return 0;
  int done = 0;
  while (done < n) {
    if (left == 0 && !refill()) break;
    Left want = static_cast<Left>(n - done);
    Left take = left < want ? left : want;
    memcpy(buffer + done, next, static_cast<size_t>(take));
    next += take;
    left -= take;
    done += static_cast<int>(take);
  }
  feed->position += done;
  if (done == 0) {
    feed->ended = 1;
    return -1;
  }
  return done;
}

// Non-zero when the feed or any feed below it ended before its data was complete.
int ipFeedIsTruncated(IPFeed* feed);
// Kind 1 makes a file feed (ipFileFeedCreate); any other kind gives null.
IPFeed* ipFeedCreate(int kind, const char* path, int64_t start, int64_t length);
// For a JPX feed, the image's geometry (ipJPXLoadImage); for other feeds nothing (0).
int ipFeedLoadImage(IPFeed* feed, IPJPXImageInfo* image);
// True when a and b are the same feed or file feeds over the same path.
int ipFeedSameFile(IPFeed* a, IPFeed* b);

// File feed over the region [start, start + length) of a file; length -1 means up to the end
// of the file. Proves that the file opens and closes it again; the first reset opens it.
// Null with error 5 "'%s': %s" when it cannot be opened. Free with ipFeedFree.
IPFeed* ipFileFeedCreate(const char* path, int64_t start, int64_t length);
// File feed that opens the file now and keeps it open until it is freed (a document's own
// feed): the region's end and closes leave the file open. Null with error 5 as above.
IPFeed* ipFileFeedOpen(const char* path, int64_t start, int64_t length);
// File feed over a region of the file another file feed keeps open (ipFileFeedOpen, or a feed
// made by this call): shares that open file instead of opening the path again, and keeps it
// until freed (the file closes when its last feed goes). Over a feed that keeps no open file
// it is ipFileFeedCreate on that feed's path. Null for a feed that is not a file feed, or
// when memory runs out.
IPFeed* ipFileFeedCreateOver(IPFeed* feed, int64_t start, int64_t length);
// Files opened by file feeds since the process started (for checks that a document's
// streams share one open file).
int64_t ipFileFeedOpenCount();
// Decrypts with RC4 from the given prepared state (copied as the region-start state).
void ipFileFeedSetRC4(IPFeed* feed, const RC4State* state);
// Decrypts AES-CBC with a 16- or 32-byte key; the region starts with the 16-byte vector and
// its last block carries the padding.
void ipFileFeedSetAES128(IPFeed* feed, const uint8_t key[16]);
void ipFileFeedSetAES256(IPFeed* feed, const uint8_t key[32]);
void ipFileFeedNoDecrypt(IPFeed* feed);
int ipFileFeedIsDecrypting(IPFeed* feed);
// Deletes the file when the feed is freed (feeds over temporary files).
void ipFileFeedSetTemporary(IPFeed* feed, int flag);
// The feed's path (borrowed), or null for feeds that are not file feeds.
const char* ipFileFeedGetPath(IPFeed* feed);

// String feed over an IPSTRING. When freeString is given the feed owns the string and calls
// it when it is freed; otherwise the string must outlive the feed. The feed starts at the
// beginning of the string. Null only when memory is exhausted (error 4).
typedef void (*IPStringFreeFn)(IPSTRING* string);
IPFeed* ipStringFeedCreate(IPSTRING* string, IPStringFreeFn freeString);

// Temporary files for decoders: creates "<tmp>/kestu<pid>XXXXXX" with mkstemp (mode 0600,
// close-on-exec), writes its name into path (size bytes) and returns the descriptor, or -1
// with error 16 "'%s' : %s". TMPDIR is honoured.
int ipFeedTempFile(char* path, size_t size);
// The system's text for an errno value, in buffer.
const char* ipFeedErrorText(int err, char* buffer, size_t size);
