// Temporary stand-in for the feed module (see ipfeedstub.h): the generic feed operations with
// push-back and end flag, and the string feed over an IPSTRING. The position never passes the
// string's length; a read never copies more than is left.
#include "ipd/ipfeedstub.h"

#include <cstdlib>
#include <cstring>

#include "global/kvoMalloc.h"
#include "ipd/ipstring.h"

namespace {

// Serves the bytes of an in-memory string through function slots, so callers read without knowing
// the source. ipStringFeedCreate fills the slots; ipFeedRead and ipFeedGetc hand out a pushed-back
// byte before they call one. The slots raise ended as soon as the last byte goes out, and
// ipFeedReset clears it and rewinds. The header must stay the first member, because sf casts the
// IPFeed pointer straight to StringFeed.
struct StringFeed {
  IPFeed header;
  IPSTRING* string;
  uint32_t pos;
  IPStringFreeFn freeString;
};

StringFeed* sf(IPFeed* f) { return reinterpret_cast<StringFeed*>(f); }

int sfGetc(IPFeed* f) {
  StringFeed* s = sf(f);
  if (!s->string || s->pos >= s->string->length) {
    f->ended = 1;
    return -1;
  }
  int c = s->string->bytes[s->pos++];
  if (s->pos >= s->string->length) f->ended = 1;
  return c;
}

int sfRead(IPFeed* f, uint8_t* buffer, int n) {
  StringFeed* s = sf(f);
  if (n <= 0) return 0;
  uint32_t left = s->string ? s->string->length - s->pos : 0;
  if (left == 0) {
    f->ended = 1;
    return -1;
  }
  // With 5 bytes, pos 3 and n 8, take is 2: the call returns 2 and raises ended, and the next one
  // gives -1.
  uint32_t take = static_cast<uint32_t>(n) < left ? static_cast<uint32_t>(n) : left;
  memcpy(buffer, s->string->bytes + s->pos, take);
  s->pos += take;
  if (s->pos >= s->string->length) f->ended = 1;
  return static_cast<int>(take);
}

int sfEof(IPFeed* f) {
  StringFeed* s = sf(f);
  return !s->string || s->pos >= s->string->length;
}

int sfSeek(IPFeed*, int64_t, int) { return 0; }

int64_t sfTell(IPFeed* f) { return sf(f)->pos; }

int sfReset(IPFeed* f) {
  sf(f)->pos = 0;
  return 0;
}

void sfClose(IPFeed* f) { f->ended = 1; }

void sfFree(IPFeed* f) {
  StringFeed* s = sf(f);
  if (s->freeString && s->string) s->freeString(s->string);
  free(s);
}

}  // namespace

int ipFeedRead(IPFeed* feed, void* buffer, int n) {
  if (!feed || feed->ended || !feed->read) {
    // The last byte raises ended when it is delivered, so a byte pushed back after that is still
    // owed to the caller.
    if (feed && feed->pushed && buffer && n > 0) {
      feed->pushed = 0;
      static_cast<uint8_t*>(buffer)[0] = feed->pushedByte;
      return 1;
    }
    return -1;
  }
  if (feed->pushed && buffer && n > 0) {
    feed->pushed = 0;
    uint8_t* b = static_cast<uint8_t*>(buffer);
    b[0] = feed->pushedByte;
    int more = n > 1 ? feed->read(feed, b + 1, n - 1) : 0;
    // An end met after the pushed-back byte still counts as a read of 1; the next call reports -1.
    return more < 0 ? 1 : 1 + more;
  }
  return feed->read(feed, static_cast<uint8_t*>(buffer), n);
}

int ipFeedGetc(IPFeed* feed) {
  if (!feed) return -1;
  if (feed->pushed) {
    feed->pushed = 0;
    return feed->pushedByte;
  }
  if (feed->ended || !feed->getc) return -1;
  return feed->getc(feed);
}

void ipFeedUngetc(IPFeed* feed, int byte) {
  // A negative byte is ignored, so an end result can be passed back unchecked. There is one slot:
  // a second push-back replaces the first.
  if (!feed || byte < 0) return;
  feed->pushed = 1;
  feed->pushedByte = static_cast<uint8_t>(byte);
}

int ipFeedEof(IPFeed* feed) {
  if (!feed) return 1;
  if (feed->pushed) return 0;
  if (feed->ended) return 1;
  return feed->eof ? feed->eof(feed) : 1;
}

int ipFeedSeek(IPFeed* feed, int64_t offset, int whence) {
  if (!feed) return 0;
  feed->pushed = 0;
  return feed->seek ? feed->seek(feed, offset, whence) : 0;
}

int64_t ipFeedTell(IPFeed* feed) {
  if (!feed || !feed->tell) return 0;
  // A pushed-back byte counts as unread: after three bytes read and one pushed back, the result is
  // 2.
  return feed->tell(feed) - (feed->pushed ? 1 : 0);
}

int ipFeedReset(IPFeed* feed) {
  if (!feed) return 0;
  if (feed->base) {
    // The base is reset first, and its failure leaves this feed's own state untouched.
    if (int rc = ipFeedReset(feed->base)) return rc;
  }
  feed->pushed = 0;
  feed->ended = 0;
  feed->position = 0;
  return feed->reset ? feed->reset(feed) : 0;
}

void ipFeedClose(IPFeed* feed) {
  if (feed && feed->close) feed->close(feed);
}

void ipFeedFree(IPFeed* feed) {
  if (feed && feed->free) feed->free(feed);
}

void ipFeedFreeChain(IPFeed* feed) {
  while (feed) {
    // Taken before the free, which releases the memory holding the link.
    IPFeed* base = feed->base;
    ipFeedFree(feed);
    feed = base;
  }
}

int ipFeedSameFile(IPFeed* a, IPFeed* b) { return a && a == b; }

int ipFileFeedIsDecrypting(IPFeed* feed) {
  (void)feed;
  return 0;
}

IPFeed* ipStringFeedCreate(IPSTRING* string, IPStringFreeFn freeString) {
  StringFeed* s = static_cast<StringFeed*>(kvoCalloc(sizeof(StringFeed), "File feed"));
  if (!s) return nullptr;
  s->header.kind = IP_FEED_STRING;
  s->header.getc = sfGetc;
  s->header.read = sfRead;
  s->header.eof = sfEof;
  s->header.seek = sfSeek;
  s->header.tell = sfTell;
  s->header.reset = sfReset;
  s->header.close = sfClose;
  s->header.free = sfFree;
  s->header.length = string ? string->length : 0;
  s->string = string;
  // When null, sfFree leaves the string to the caller.
  s->freeString = freeString;
  return &s->header;
}
