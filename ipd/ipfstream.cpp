// Stream objects and their decode chains. Owns the IPStream record (in an arena, or on the
// heap for streams made outside a document) and the KestuDecrypt feed. The keyword "stream"
// takes the dictionary from the operand stack, finds the first data byte after the keyword's
// line end, takes Length (resolving a reference, correcting it by the position of "endstream"
// when it is wrong or missing), builds a file feed over the data region with one decoder per
// filter above it, and completes the object's definition. Invariants: a stream's chain has a
// file or string feed at the bottom and at most IP_STREAM_MAX_FILTERS decoders; Length never
// reaches past the end of the file once the end check ran. Failures record the error and free
// whatever chain was built; nothing is left half-made. One thread per stream.
#include "ipd/ipfstream.h"

#include <cstdlib>
#include <cstring>

#include "global/kvoChainBuff.h"
#include "global/kvoMalloc.h"
#include "ipd/ipasci85.h"
#include "ipd/ipdctdecode.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfax4feed.h"
#include "ipd/ipfaxfeed.h"
#include "ipd/ipfdict.h"
#include "ipd/ipflate.h"
#include "ipd/ipjbig2.h"
#include "ipd/ipjp2000.h"
#include "ipd/iplzw.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipopsupport.h"
#include "ipd/ipparsecontext.h"

namespace {

// Bytes read at a time while the data is searched for "endstream".
constexpr int kScanChunk = 65536;
constexpr char kEndStream[] = "endstream";
constexpr int kEndStreamLength = 9;

// The value of a key, a reference resolved through the dictionary's document; null when the
// key is missing. Probes optional keys: records nothing for a missing key.
IPObj* probe(const IPDict* dict, const char* key) {
  if (!dict) return nullptr;
  IPName* name = ipNameFind(key);
  if (!name) return nullptr;
  IPDictEntry* e = ipDictFindEntry(dict, name);
  if (!e) return nullptr;
  if (e->value.type == IP_REF) return ipDocGetObj(dict->doc, e->value.u.ref);
  return &e->value;
}

// The direct value of a key (references not resolved), or null.
IPObj* probeDirect(const IPDict* dict, const char* key) {
  if (!dict) return nullptr;
  IPName* name = ipNameFind(key);
  if (!name) return nullptr;
  IPDictEntry* e = ipDictFindEntry(dict, name);
  return e ? &e->value : nullptr;
}

int32_t probeInt(const IPDict* dict, const char* key, int32_t fallback) {
  IPObj* v = probe(dict, key);
  if (!v) return fallback;
  if (v->type == IP_INT) return v->u.i;
  if (v->type == IP_REAL) return static_cast<int32_t>(v->u.r);
  return fallback;
}

int probeBool(const IPDict* dict, const char* key, int fallback) {
  IPObj* v = probe(dict, key);
  return v && v->type == IP_BOOL ? (v->u.i ? 1 : 0) : fallback;
}

int currentCode(int fallback) {
  int rc = kvoErrorCode();
  return rc ? rc : fallback;
}

// Places a feed over the whole file at an absolute position. A file feed that reached its end
// has closed its file; it is reopened first.
int seekFile(IPFeed* feed, int64_t offset) {
  if (feed->ended && ipFeedReset(feed) != 0) return -1;
  if (ipFeedSeek(feed, offset, 0) == 0) return 0;
  if (ipFeedReset(feed) != 0) return -1;
  return ipFeedSeek(feed, offset, 0);
}

// ---- KestuDecrypt ----

struct KestuFeed : IPFeed {
  uint32_t counter;  // bytes delivered since the reset
};

int kestuGetc(IPFeed* feed) {
  KestuFeed* f = static_cast<KestuFeed*>(feed);
  if (f->ended || f->position >= f->length) {
    f->ended = 1;
    return -1;
  }
  int c = ipFeedGetc(f->base);
  if (c < 0) {
    f->ended = 1;
    return -1;
  }
  int out = (255 - c - static_cast<int>(f->counter & 255)) & 255;
  f->counter++;
  f->position++;
  return out;
}

int kestuRead(IPFeed* feed, uint8_t* buffer, int n) {
  int done = 0;
  while (done < n) {
    int c = kestuGetc(feed);
    if (c < 0) break;
    buffer[done++] = static_cast<uint8_t>(c);
  }
  return done ? done : (n > 0 ? -1 : 0);
}

int kestuEof(IPFeed* feed) { return feed->position >= feed->length || ipFeedEof(feed->base); }
int64_t kestuTell(IPFeed* feed) { return feed->position; }
int kestuReset(IPFeed* feed) {
  static_cast<KestuFeed*>(feed)->counter = 0;
  return 0;
}
void kestuFree(IPFeed* feed) { free(feed); }
IPFeed* kestuDuplicate(IPFeed* feed) {
  IPFeed* base = ipFeedDuplicate(feed->base);
  if (!base) return nullptr;
  IPFeed* d = ipKestuDecryptFeed(base, feed->length);
  if (!d) ipFeedFreeChain(base);
  return d;
}

// ---- the chain ----

void setLengths(IPStream* s, int64_t length) {
  // Decoders that read the file data take the encoded Length; a decoder stacked on another
  // decoder reads decoded data, whose size Length does not bound, and keeps no limit.
  for (IPFeed* f = s->head; f; f = f->base) {
    if (!f->base || !f->base->base)
      ipFeedSetLength(f, length);
    else
      ipFeedSetLength(f, 0);
  }
}

void predictorParms(IPDict* parms, IPPredictorParms* out) {
  ipPredictorParmsInit(out);
  if (!parms) return;
  out->predictor = probeInt(parms, "Predictor", out->predictor);
  out->colors = probeInt(parms, "Colors", out->colors) & 0xff;
  out->bitsPerComponent = probeInt(parms, "BitsPerComponent", out->bitsPerComponent) & 0xff;
  out->columns = probeInt(parms, "Columns", out->columns);
}

// The head feed of the JBIG2Globals stream named by the decode parameters, or null.
IPFeed* jbig2Globals(IPStream* s) {
  IPObj* dp = probe(s->dict, "DecodeParms");
  IPDict* parms = nullptr;
  if (dp && dp->type == IP_DICT) parms = dp->u.dict;
  if (dp && dp->type == IP_ARRAY && ipArrayGetCount(dp->u.array) > 0) {
    IPObj* first = ipArrayGet(dp->u.array, 0);
    if (first && first->type == IP_DICT) parms = first->u.dict;
  }
  IPObj* g = probe(parms, "JBIG2Globals");
  if (!g || g->type != IP_STREAM || !g->u.stream || g->u.stream == s) return nullptr;
  return g->u.stream->head;
}

bool nameIs(const IPName* name, const char* text) { return strcmp(ipNameGetStr(name), text) == 0; }

// Where a stream's data ends when Length does not say it: the first "endstream" or "endobj"
// after the data's start (a damaged "endstream" must not take in the objects that follow).
struct DataEnd {
  int64_t at = -1;  // file position of the word, -1 when neither follows
  bool endStream = false;
};

DataEnd scanForDataEnd(IPFeed* feed, int64_t dataOffset) {
  DataEnd end;
  if (seekFile(feed, dataOffset) != 0) return end;
  uint8_t* buffer = static_cast<uint8_t*>(kvoMalloc(kScanChunk + kEndStreamLength, "ipStreamFindEnd"));
  if (!buffer) return end;
  int64_t at = dataOffset;  // file position of buffer[0]
  int kept = 0;
  for (;;) {
    int got = ipFeedRead(feed, buffer + kept, kScanChunk);
    if (got <= 0) break;
    int have = kept + got;
    const uint8_t* stream = static_cast<const uint8_t*>(memmem(buffer, static_cast<size_t>(have), kEndStream, kEndStreamLength));
    const uint8_t* obj = static_cast<const uint8_t*>(memmem(buffer, static_cast<size_t>(have), "endobj", 6));
    if (stream || obj) {
      end.endStream = stream && (!obj || stream < obj);
      end.at = at + ((end.endStream ? stream : obj) - buffer);
      break;
    }
    // Keep the tail that could start a word cut by the chunk boundary.
    kept = have < kEndStreamLength - 1 ? have : kEndStreamLength - 1;
    memmove(buffer, buffer + have - kept, static_cast<size_t>(kept));
    at += have - kept;
  }
  free(buffer);
  return end;
}

// The data's length when it ends before the word at `word`: the line end before the word is
// not data.
int64_t lengthBefore(IPFeed* feed, int64_t dataOffset, int64_t word) {
  int64_t length = word - dataOffset;
  uint8_t last[2] = {0, 0};
  int64_t from = word - 2 < dataOffset ? dataOffset : word - 2;
  int n = static_cast<int>(word - from);
  if (n > 0 && seekFile(feed, from) == 0 && ipFeedRead(feed, last, n) == n) {
    uint8_t a = n == 2 ? last[0] : 0, b = last[n - 1];
    if (b == '\n' && a == '\r')
      length -= 2;
    else if (b == '\n' || b == '\r')
      length -= 1;
  }
  return length;
}

int64_t fileSize(IPFeed* fileFeed) { return fileFeed ? ipFeedGetLength(fileFeed) + fileFeed->start : 0; }

enum { kNotThere = 0, kEndStreamThere = 1, kDataEndsFile = 2 };

// What follows the data when it ends at `end`: white space (bytes up to 32) and "endstream",
// only white space to the end of the file (`read` counts it), or anything else (also an end
// outside the file).
int endStreamAt(IPFeed* feed, int64_t end, int* read) {
  *read = 0;
  if (end < 0 || end >= fileSize(feed) || seekFile(feed, end) != 0) return kNotThere;
  int c;
  do {
    c = ipFeedGetc(feed);
    if (c >= 0) (*read)++;
  } while (c >= 0 && c <= 32);
  if (c < 0) return kDataEndsFile;
  if (c != 'e') return kNotThere;
  char word[kEndStreamLength];
  word[0] = 'e';
  int got = ipFeedRead(feed, word + 1, kEndStreamLength - 1);
  return got == kEndStreamLength - 1 && memcmp(word, kEndStream, kEndStreamLength) == 0 ? kEndStreamThere : kNotThere;
}

}  // namespace

// ---- record ----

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

int ipStreamCopy(IPStream* target, const IPStream* source) {
  if (!target || !source) return 0;
  IPDoc* owner = target->owner;
  KVOChain* arena = target->arena;
  *target = *source;
  target->owner = owner;
  target->arena = arena;
  target->head = nullptr;
  if (!source->head) return 0;
  target->head = ipFeedDuplicate(source->head);
  if (!target->head) {
    if (kvoErrorCode() == 0) IP_ERR(KVO_ERR_NOT_AVAILABLE, "Stream cannot be duplicated");
    return kvoErrorCode();
  }
  return 0;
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

IPStream* ipStreamOverString(IPSTRING* text) {
  IPStream* stream = ipStreamCreate(nullptr, nullptr);
  IPFeed* feed = stream ? ipStringFeedCreate(text, nullptr) : nullptr;
  if (!feed) {
    ipStreamFree(stream);
    return nullptr;
  }
  ipStreamSetFeed(stream, feed);
  return stream;
}

void ipStreamFreeOverString(IPStream* stream) {
  ipStreamFreeFeeds(stream);
  ipStreamFree(stream);
}

// ---- reading ----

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

uint8_t* ipStreamReadEncoded(IPStream* stream, int64_t* length) {
  if (length) *length = 0;
  IPFeed* bottom = ipStreamGetBaseFeed(stream);
  uint8_t* out = static_cast<uint8_t*>(kvoMalloc(1, "ipStreamReadEncoded"));
  if (!out) return nullptr;
  if (!bottom) return out;
  if (ipFeedReset(bottom) != 0) {
    free(out);
    return nullptr;
  }
  int64_t want = ipFeedGetLength(bottom);
  int64_t have = 0;
  size_t capacity = 1;
  while (have < want) {
    // Grow as data arrives: a hostile length never allocates more than the data there is.
    if (static_cast<size_t>(have) + kScanChunk > capacity) {
      size_t next = capacity * 2 > static_cast<size_t>(have) + kScanChunk ? capacity * 2 : static_cast<size_t>(have) + kScanChunk;
      uint8_t* grown = static_cast<uint8_t*>(kvoRealloc(out, next, "ipStreamReadEncoded"));
      if (!grown) {
        free(out);
        return nullptr;
      }
      out = grown;
      capacity = next;
    }
    int64_t left = want - have;
    int take = left < kScanChunk ? static_cast<int>(left) : kScanChunk;
    int got = ipFeedRead(bottom, out + have, take);
    if (got <= 0) break;
    have += got;
  }
  ipFeedClose(bottom);
  if (length) *length = have;
  return out;
}

// ---- keywords ----

int ipfStream(IPParseContext* ctx) {
  IPObj dictValue;
  if (int rc = ipPopInto(ctx, &dictValue)) return rc;
  if (dictValue.type != IP_DICT || !dictValue.u.dict) {
    IP_ERR(KVO_ERR_SYNTAX, "Stream requires a dictionary object");
    return KVO_ERR_SYNTAX;
  }
  IPDoc* doc = ctx->doc;
  IPStream* current = ipParseContextCurrentStream(ctx);
  // Stream data is read from the document's file; a stream keyword met anywhere else (an
  // object-stream extract, a content stream) has no data region to point at.
  if (!doc || !doc->fileStream || current != doc->fileStream) {
    IP_ERR(KVO_ERR_SYNTAX, "Stream requires a dictionary object");
    return KVO_ERR_SYNTAX;
  }
  IPFeed* fileFeed = ipStreamGetBaseFeed(doc->fileStream);
  IPStream* s = ipStreamCreate(doc, doc->arena);
  if (!s) return currentCode(KVO_ERR_MEMORY);
  s->dict = dictValue.u.dict;
  s->dataOffset = ipFeedTell(fileFeed);

  bool haveLength = false;
  if (IPObj* len = probeDirect(s->dict, "Length"); len && len->type == IP_INT) {
    s->length = len->u.i;
    haveLength = true;
  }

  // Skip to the end of the keyword's line: CR, LF, or CR LF.
  const int64_t afterKeyword = ipFeedTell(fileFeed);
  int c = ipFeedGetc(fileFeed);
  const bool sameLine = c >= 0 && c != '\r' && c != '\n';
  while (c >= 0 && c != '\r' && c != '\n') c = ipFeedGetc(fileFeed);
  if (c < 0) {
    IP_ERR(KVO_ERR_READ, "Unexpected end of data after 'stream'");
    return KVO_ERR_READ;
  }
  if (c == '\r') {
    int d = ipFeedGetc(fileFeed);
    if (d != '\n') ipFeedUngetc(fileFeed, d);
  }
  s->dataOffset = ipFeedTell(fileFeed);

  if (!haveLength) {
    IPObj* len = probe(s->dict, "Length");
    if (!len || len->type != IP_INT) len = probe(s->dict, "Length1");
    // A Length that is missing or cannot be resolved (damaged files) is taken as 0, and the
    // end check below measures the data up to "endstream".
    s->length = len && len->type == IP_INT ? len->u.i : 0;
  }
  if (s->length < 0) s->length = 0;
  // Data written on the keyword's own line ("stream (text) Tj"): it starts right after the
  // keyword when only that start makes Length end at "endstream".
  if (sameLine && s->length > 0) {
    int read = 0;
    if (endStreamAt(fileFeed, s->dataOffset + s->length, &read) != kEndStreamThere &&
        endStreamAt(fileFeed, afterKeyword + s->length, &read) == kEndStreamThere)
      s->dataOffset = afterKeyword;
  }

  if (int rc = ipStreamOpenFilters(doc, s, doc->path)) return rc;
  int rc = ipStreamFindEnd(fileFeed, s->dataOffset, s);
  if (rc == 0) {
    setLengths(s, s->length);
    if (IPObj* l2 = probeDirect(s->dict, "KestuLength2"); l2 && l2->type == IP_INT && l2->u.i >= 0) {
      s->length = l2->u.i;
      ipFeedSetLength(s->head, s->length);
    }
    IPObj v;
    rc = ipParseContextPush(ctx, ipObjSetStream(s, &v));
  }
  if (rc == 0) rc = ipOpEndObj(ctx);
  if (rc != 0) {
    ipStreamFreeFeeds(s);
    return rc;
  }
  // When the object was loaded already, the definition kept the loaded value: this stream is
  // not stored anywhere and its chain is released.
  IPObjItem* item = ipDocFindLoadedItem(doc, ctx->lastObj);
  if (!item || !item->value || item->value->type != IP_STREAM || item->value->u.stream != s) ipStreamFreeFeeds(s);
  return 0;
}

int ipfEndStream(IPParseContext* ctx) {
  // A definition still open here is no stream ("N G obj << ... >> endstream endobj" in a
  // damaged file): the word stands for its "endobj", so the value read is kept as the object
  // rather than lost with the read that ends here.
  if (ipParseDefiningObject(ctx) && ipParseContextCount(ctx) >= 3 && ipOpEndObj(ctx) != 0) kvoClearError();
  IPStream* s = ipParseContextCurrentStream(ctx);
  ipFeedClose(ipStreamGetFeed(s));
  return 0;
}

// ---- the decode chain ----

int ipStreamOpenFilters(IPDoc* doc, IPStream* stream, const char* path) {
  if (!doc || !stream) return 0;
  IPFeed* docFeed = ipStreamGetBaseFeed(doc->fileStream);
  int kind = docFeed ? docFeed->kind : static_cast<int>(IP_FEED_FILE);
  // Data in the document's own file is read through the file the document keeps open.
  const char* docPath = ipFileFeedGetPath(docFeed);
  IPFeed* base = docPath && path && strcmp(docPath, path) == 0
                     ? ipFileFeedCreateOver(docFeed, stream->dataOffset, stream->length)
                     : ipFeedCreate(kind, path, stream->dataOffset, stream->length);
  if (!base) {
    if (kvoErrorCode() == 0) IP_ERR(KVO_ERR_OPEN, "Stream data cannot be read");
    return kvoErrorCode();
  }
  stream->head = base;
  IPObj* filter = ipStreamGetFilter(doc, stream);
  if (filter) {
    if (int rc = ipStreamApplyFilters(stream, filter)) {
      ipStreamFreeFeeds(stream);
      return rc;
    }
  }
  return 0;
}

IPObj* ipStreamGetFilter(IPDoc* doc, IPStream* stream) {
  if (!stream) return nullptr;
  IPObj* f = probeDirect(stream->dict, "Filter");
  if (!f && stream->isInline) f = probeDirect(stream->dict, "F");
  if (f && f->type == IP_REF) f = ipDocGetObj(doc, f->u.ref);
  if (f && f->type == IP_NULL) return nullptr;
  return f;
}

int ipStreamApplyFilters(IPStream* stream, const IPObj* filter) {
  if (!stream || !filter) return 0;
  if (filter->type == IP_NAME) return ipStreamApplyFilter(filter->u.name, stream, stream->length, 0);
  if (filter->type != IP_ARRAY) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "stream:Filter must be name or array");
    return KVO_ERR_TYPE_CHECK;
  }
  IPArray* a = filter->u.array;
  int32_t n = ipArrayGetCount(a);
  if (n > IP_STREAM_MAX_FILTERS) {
    IP_ERR(KVO_ERR_LIMIT, "Too many stream filters");
    return KVO_ERR_LIMIT;
  }
  for (int32_t i = 0; i < n; i++) {
    IPObj* item = ipArrayGet(a, i);
    if (!item || item->type != IP_NAME) {
      IP_ERR(KVO_ERR_TYPE_CHECK, "stream:Filter elements must be names");
      return KVO_ERR_TYPE_CHECK;
    }
    if (int rc = ipStreamApplyFilter(item->u.name, stream, stream->length, i)) return rc;
  }
  return 0;
}

IPDict* ipStreamGetDecodeParms(IPStream* stream, int32_t index) {
  if (!stream) return nullptr;
  IPObj* dp = probe(stream->dict, "DecodeParms");
  if (!dp) dp = probe(stream->dict, "DP");
  if (!dp) return nullptr;
  if (dp->type == IP_ARRAY) {
    if (index < 0 || index >= ipArrayGetCount(dp->u.array)) return nullptr;
    dp = ipArrayGet(dp->u.array, index);
  }
  return dp && dp->type == IP_DICT ? dp->u.dict : nullptr;
}

IPFeed* ipStreamCCITTFeed(IPStream* stream, int32_t index) {
  IPDict* parms = ipStreamGetDecodeParms(stream, index);
  int32_t k = probeInt(parms, "K", 0);
  int blackIs1 = probeBool(parms, "BlackIs1", 0);
  int endOfLine = probeBool(parms, "EndOfLine", 0);
  int32_t columns = probeInt(parms, "Columns", 1728);
  int byteAlign = probeBool(parms, "EncodedByteAlign", 0);
  if (k < 0) return ipFax4Feed(stream->head, columns, endOfLine, blackIs1, byteAlign);
  if (k > 0) kvoSetError(__FILE__, __LINE__, KVO_ERR_FORMAT, "%s", "2-Dimensional Fax-3 image format unsupported");
  return ipFaxFeed(stream->head, columns, endOfLine, blackIs1, byteAlign);
}

int ipStreamApplyFilter(const IPName* name, IPStream* stream, int64_t length, int32_t index) {
  if (!name || !stream) return 0;
  IPFeed* head = stream->head;
  IPFeed* made = nullptr;
  if (nameIs(name, "ASCIIHexDecode") || nameIs(name, "AHx")) {
    made = ipASCIIHexFeed(head, length);
  } else if (nameIs(name, "FlateDecode") || nameIs(name, "Fl")) {
    IPPredictorParms parms;
    predictorParms(ipStreamGetDecodeParms(stream, index), &parms);
    made = ipFlateFeed(head, length, &parms);
  } else if (nameIs(name, "ASCII85Decode") || nameIs(name, "A85")) {
    made = ipASCII85Feed(head, length);
  } else if (nameIs(name, "LZWDecode") || nameIs(name, "LZW")) {
    IPFeed* lzw = ipLZWFeed(head);
    if (lzw) {
      IPPredictorParms parms;
      predictorParms(ipStreamGetDecodeParms(stream, index), &parms);
      made = ipFlateFeed(lzw, length, &parms);
      if (!made) ipFeedFree(lzw);
    }
  } else if (nameIs(name, "DCTDecode") || nameIs(name, "DCT")) {
    made = ipDCTFeed(head, length);
  } else if (nameIs(name, "RunLengthDecode") || nameIs(name, "RL")) {
    made = ipRunLengthFeed(head, length);
  } else if (nameIs(name, "JPXDecode")) {
    made = ipJPXFeed(head, length);
  } else if (nameIs(name, "JBIG2Decode")) {
    IPJBIG2Parms parms = {};
    parms.globals = jbig2Globals(stream);
    made = ipJBIG2Feed(head, length, &parms);
  } else if (nameIs(name, "CCITTFaxDecode") || nameIs(name, "CCF")) {
    made = ipStreamCCITTFeed(stream, index);
  } else if (nameIs(name, "KestuDecrypt")) {
    made = ipKestuDecryptFeed(head, length);
  } else {
    // Not a decoder (a crypt filter, or a name we do not know): the data passes unchanged.
    stream->cryptName = ipStreamGetCryptFilter(stream->dict);
    return 0;
  }
  if (!made) return currentCode(KVO_ERR_MEMORY);
  stream->head = made;
  return 0;
}

IPName* ipStreamGetCryptFilter(IPDict* dict) {
  IPObj* f = probe(dict, "Filter");
  IPObj* first = nullptr;
  if (f && f->type == IP_NAME) first = f;
  if (f && f->type == IP_ARRAY && ipArrayGetCount(f->u.array) > 0) {
    IPObj* item = ipArrayGet(f->u.array, 0);
    if (item && item->type == IP_NAME) first = item;
  }
  if (!first) return nullptr;
  if (nameIs(first->u.name, "Identity")) return first->u.name;
  if (!nameIs(first->u.name, "Crypt")) return nullptr;
  IPObj* dp = probe(dict, "DecodeParms");
  IPDict* parms = nullptr;
  if (dp && dp->type == IP_DICT) parms = dp->u.dict;
  if (dp && dp->type == IP_ARRAY && ipArrayGetCount(dp->u.array) > 0) {
    IPObj* item = ipArrayGet(dp->u.array, 0);
    if (item && item->type == IP_DICT) parms = item->u.dict;
  }
  IPObj* n = probe(parms, "Name");
  if (n && n->type == IP_NAME) return n->u.name;
  return ipNameFromStr("Identity");
}

int ipStreamFindEnd(IPFeed* fileFeed, int64_t dataOffset, IPStream* stream) {
  if (!fileFeed || !stream) return 0;
  int64_t end = 0;
  if (!__builtin_add_overflow(dataOffset, stream->length, &end)) {
    int read = 0;
    int at = endStreamAt(fileFeed, end, &read);
    if (at == kDataEndsFile) {
      // The file ends after the data (a truncated file): the data itself is whole.
      ipFeedReset(fileFeed);
      if (read == 0) stream->length = 0;
      return 0;
    }
    if (at == kEndStreamThere) return 0;
  }
  // Length is wrong or missing: the data runs up to "endstream". When that word is damaged
  // or missing, the object's "endobj" bounds the data: a Length that stays inside it is kept.
  DataEnd found = scanForDataEnd(fileFeed, dataOffset);
  if (found.at < 0) {
    IP_ERR(KVO_ERR_SYNTAX, "Missing 'endstream' in document");
    return KVO_ERR_SYNTAX;
  }
  int64_t upTo = lengthBefore(fileFeed, dataOffset, found.at);
  if (found.endStream || stream->length <= 0 || stream->length > upTo) stream->length = upTo;
  return 0;
}

IPFeed* ipKestuDecryptFeed(IPFeed* base, int64_t length) {
  KestuFeed* f = static_cast<KestuFeed*>(kvoCalloc(sizeof(KestuFeed), "KestuDecrypt feed"));
  if (!f) return nullptr;
  ipFeedInitHeader(f, IP_FEED_KESTUDECRYPT, base, length);
  f->getc = kestuGetc;
  f->read = kestuRead;
  f->eof = kestuEof;
  f->tell = kestuTell;
  f->reset = kestuReset;
  f->free = kestuFree;
  f->duplicate = kestuDuplicate;
  return f;
}
