// Stream records and their feed chains: creation in an arena or on the heap, accessors, and
// reset, close and free over the whole chain (reset bottom first through the feed module,
// close and free top first). Reading a stream's data at the keyword "stream" is a stand-in
// until the stream module replaces it: the keyword fails the object with error 26.
#include "ipd/ipfstream.h"

#include <cstdlib>

#include "global/kvoChainBuff.h"
#include "global/kvoMalloc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipopsupport.h"
#include "ipd/ipparsecontext.h"

IPStream* ipStreamCreate(IPDoc* owner, KVOChain* arena) {
  IPStream* s = static_cast<IPStream*>(arena ? kvoChainCalloc(arena, sizeof(IPStream))
                                              : kvoCalloc(sizeof(IPStream), "IPStream"));
  if (!s) return nullptr;
  s->owner = owner;
  s->arena = arena;
  return s;
}

void ipStreamFree(IPStream* stream) {
  if (stream && !stream->arena) free(stream);
}

void ipStreamDetach(IPStream* stream) {
  if (stream) stream->arena = nullptr;
}

IPFeed* ipStreamGetFeed(const IPStream* stream) { return stream ? stream->head : nullptr; }

void ipStreamSetFeed(IPStream* stream, IPFeed* feed) {
  if (stream) stream->head = feed;
}

IPFeed* ipStreamGetBaseFeed(const IPStream* stream) {
  IPFeed* f = stream ? stream->head : nullptr;
  while (f && f->base) f = f->base;
  return f;
}

int ipStreamGetHeadKind(const IPStream* stream) { return stream && stream->head ? stream->head->kind : 0; }

IPName* ipStreamGetCryptName(const IPStream* stream) { return stream ? stream->cryptName : nullptr; }

IPDict* ipStreamGetDict(const IPStream* stream) { return stream ? stream->dict : nullptr; }

uint32_t ipStreamGetRef(const IPStream* stream) { return stream ? ipDictGetRef(stream->dict) : 0; }

void ipStreamSetInline(IPStream* stream, int flag) {
  if (stream) stream->isInline = flag ? 1 : 0;
}

int ipStreamRead(IPStream* stream, void* buffer, int n) { return ipFeedRead(ipStreamGetFeed(stream), buffer, n); }

int ipStreamReset(IPStream* stream) { return stream ? ipFeedReset(stream->head) : 0; }

void ipStreamCloseFeeds(IPStream* stream) {
  for (IPFeed* f = ipStreamGetFeed(stream); f; f = f->base) ipFeedClose(f);
}

void ipStreamFreeFeedsTo(IPStream* stream, IPFeed* stop) {
  if (!stream) return;
  IPFeed* f = stream->head;
  while (f && f != stop) {
    IPFeed* base = f->base;
    ipFeedFree(f);
    f = base;
  }
  stream->head = f;
}

void ipStreamFreeFeeds(IPStream* stream) { ipStreamFreeFeedsTo(stream, nullptr); }

int ipfStream(IPParseContext* ctx) {
  IPObj dict;
  if (int rc = ipPopInto(ctx, &dict)) return rc;
  if (dict.type != IP_DICT) {
    IP_ERR(KVO_ERR_SYNTAX, "Stream requires a dictionary object");
    return KVO_ERR_SYNTAX;
  }
  IP_ERR(KVO_ERR_NOT_AVAILABLE, "Stream data cannot be read yet");
  return KVO_ERR_NOT_AVAILABLE;
}

int ipfEndStream(IPParseContext* ctx) {
  IPStream* s = ipParseContextCurrentStream(ctx);
  ipFeedClose(ipStreamGetFeed(s));
  return 0;
}
