// Joined feed over the streams of a Contents array. Invariants: `index` is the stream being
// read (count when all are read); only that stream's chain is open; `separate` is set between
// the end of one stream's data and the first byte of the next, and the separator is delivered
// before that byte; `atJoin` describes the byte delivered last.
#include "ipd/ipjoinfeed.h"

#include <cstdlib>
#include <cstring>

#include "global/kvoMalloc.h"
#include "ipd/ipfstream.h"

namespace {

struct IPJoinedFeed : IPFeed {
  IPStream** parts;
  int32_t count;
  int32_t index;
  uint8_t open;      // the chain of parts[index] has been reset
  uint8_t separate;  // a separator is owed before the next stream's first byte
  uint8_t atJoin;
  int error;
};

// Opens parts[index], skipping null entries; false when every stream is read or one cannot
// be reset (the error kept, the data ends).
bool openCurrent(IPJoinedFeed* j) {
  while (j->index < j->count && !j->parts[j->index]) j->index++;
  if (j->index >= j->count) return false;
  if (int rc = ipStreamReset(j->parts[j->index])) {
    j->error = rc;
    j->index = j->count;
    return false;
  }
  j->open = 1;
  return true;
}

void closeCurrent(IPJoinedFeed* j) {
  if (j->open && j->index < j->count) ipStreamCloseFeeds(j->parts[j->index]);
  j->open = 0;
}

int joinedGetc(IPFeed* feed) {
  IPJoinedFeed* j = static_cast<IPJoinedFeed*>(feed);
  for (;;) {
    if (!j->open && !openCurrent(j)) {
      j->ended = 1;
      j->atJoin = 0;
      return -1;
    }
    int c = ipFeedGetc(ipStreamGetFeed(j->parts[j->index]));
    if (c >= 0) {
      if (j->separate) {
        // The byte waits behind the separator.
        j->separate = 0;
        ipFeedUngetc(ipStreamGetFeed(j->parts[j->index]), c);
        j->atJoin = 1;
        j->position++;
        return '\n';
      }
      j->atJoin = 0;
      j->position++;
      return c;
    }
    // This stream's data ended: on to the next, with a separator owed when one follows.
    closeCurrent(j);
    j->index++;
    if (j->position > 0) j->separate = 1;
  }
}

int joinedRead(IPFeed* feed, uint8_t* buffer, int n) {
  int done = 0;
  while (done < n) {
    int c = joinedGetc(feed);
    if (c < 0) break;
    buffer[done++] = static_cast<uint8_t>(c);
  }
  return n > 0 && done == 0 ? -1 : done;
}

int joinedEof(IPFeed* feed) { return feed->ended; }

int64_t joinedTell(IPFeed* feed) { return feed->position; }

int joinedReset(IPFeed* feed) {
  IPJoinedFeed* j = static_cast<IPJoinedFeed*>(feed);
  closeCurrent(j);
  j->index = 0;
  j->separate = 0;
  j->atJoin = 0;
  j->error = 0;
  if (!openCurrent(j) && j->error) return j->error;
  return 0;
}

void joinedClose(IPFeed* feed) {
  closeCurrent(static_cast<IPJoinedFeed*>(feed));
  feed->ended = 1;
}

void joinedFree(IPFeed* feed) {
  IPJoinedFeed* j = static_cast<IPJoinedFeed*>(feed);
  closeCurrent(j);
  free(j->parts);
  free(j);
}

}  // namespace

IPFeed* ipJoinedFeedCreate(IPStream* const* parts, int32_t count) {
  if (count < 0) count = 0;
  IPJoinedFeed* j = static_cast<IPJoinedFeed*>(kvoCalloc(sizeof(IPJoinedFeed), "Joined feed"));
  if (!j) return nullptr;
  if (count > 0) {
    j->parts = static_cast<IPStream**>(kvoCalloc(sizeof(IPStream*) * static_cast<size_t>(count), "Joined feed"));
    if (!j->parts) {
      free(j);
      return nullptr;
    }
    memcpy(j->parts, parts, sizeof(IPStream*) * static_cast<size_t>(count));
  }
  j->count = count;
  ipFeedInitHeader(j, IP_FEED_JOINED, nullptr, -1);
  j->free = joinedFree;
  j->eof = joinedEof;
  j->getc = joinedGetc;
  j->read = joinedRead;
  j->tell = joinedTell;
  j->reset = joinedReset;
  j->close = joinedClose;
  return j;
}

int ipFeedAtJoin(const IPFeed* feed) {
  return feed && feed->kind == IP_FEED_JOINED && static_cast<const IPJoinedFeed*>(feed)->atJoin;
}

int ipJoinedFeedError(const IPFeed* feed) {
  return feed && feed->kind == IP_FEED_JOINED ? static_cast<const IPJoinedFeed*>(feed)->error : 0;
}
