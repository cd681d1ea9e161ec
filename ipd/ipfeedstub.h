// Temporary stand-in for the feed module (ipfilefeed.h), which another branch is building:
// the IPFeed header and the generic operations and string feed that the object engine uses,
// with the same names and contracts. Removed as soon as the feed module is in the tree.
#pragma once
#include <cstddef>
#include <cstdint>

struct IPSTRING;
struct IPFeed;

enum IPFeedKind : uint8_t {
  IP_FEED_FILE = 1,
  IP_FEED_STRING = 14,
};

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
  uint8_t kind;
  uint8_t serial;
  uint8_t byteAtATime;
  IPFeedFreeSlot free;
  IPFeedDuplicateSlot duplicate;
  IPFeedEofSlot eof;
  IPFeedGetcSlot getc;
  IPFeedReadSlot read;
  IPFeedSeekSlot seek;
  IPFeedTellSlot tell;
  IPFeedResetSlot reset;
  IPFeedCloseSlot close;
  int64_t length;
  int64_t position;
  int64_t start;
  char line[IP_FEED_LINE_SIZE];
  uint8_t pushed;
  uint8_t pushedByte;
  uint8_t ended;
  uint8_t truncated;
  IPFeed* base;
};

int ipFeedRead(IPFeed* feed, void* buffer, int n);
int ipFeedGetc(IPFeed* feed);
void ipFeedUngetc(IPFeed* feed, int byte);
int ipFeedEof(IPFeed* feed);
int ipFeedSeek(IPFeed* feed, int64_t offset, int whence);
int64_t ipFeedTell(IPFeed* feed);
int ipFeedReset(IPFeed* feed);
void ipFeedClose(IPFeed* feed);
void ipFeedFree(IPFeed* feed);
void ipFeedFreeChain(IPFeed* feed);
int ipFeedSameFile(IPFeed* a, IPFeed* b);
int ipFileFeedIsDecrypting(IPFeed* feed);
typedef void (*IPStringFreeFn)(IPSTRING* string);
IPFeed* ipStringFeedCreate(IPSTRING* string, IPStringFreeFn freeString);
