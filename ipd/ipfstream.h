// IPStream: a PDF stream object: its dictionary, where its data lies in the file, and the
// chain of feeds that delivers the decoded data. The record accessors and the feed-chain
// operations here are complete; reading a stream's data while a file is interpreted (the
// keyword "stream") and building the decode chain belong to the stream module, and the
// functions marked "stand-in" only do the least their callers rely on until it replaces them.
#pragma once
#include <cstdint>

#include "ipd/ipfilefeed.h"
#include "ipd/ipfobject.h"

struct IPDoc;
struct IPDict;
struct IPName;
struct KVOChain;

struct IPStream {
  int32_t length;      // Length of the encoded data in the file
  int32_t dataOffset;  // file position of the first data byte
  uint8_t isInline;    // inline image data (the key F is accepted for Filter)
  IPDoc* owner;        // null for streams made outside a document
  IPDict* dict;
  IPFeed* head;        // top of the decode chain
  IPName* cryptName;   // crypt filter name met while building the chain, or null
  KVOChain* arena;     // the arena the record lives in, or null (heap record)
};

// A zeroed record in the arena (on the heap with the tag "IPStream" when the arena is null).
IPStream* ipStreamCreate(IPDoc* owner, KVOChain* arena);
// Frees a heap record (not its feeds); records in an arena are left alone.
void ipStreamFree(IPStream* stream);
// Clears the arena so that ipStreamFree frees the record.
void ipStreamDetach(IPStream* stream);
IPFeed* ipStreamGetFeed(const IPStream* stream);
void ipStreamSetFeed(IPStream* stream, IPFeed* feed);
// The bottom feed of the chain, or null.
IPFeed* ipStreamGetBaseFeed(const IPStream* stream);
int ipStreamGetHeadKind(const IPStream* stream);
IPName* ipStreamGetCryptName(const IPStream* stream);
IPDict* ipStreamGetDict(const IPStream* stream);
// The reference of its dictionary (0 for a direct or dictionary-less stream).
uint32_t ipStreamGetRef(const IPStream* stream);
void ipStreamSetInline(IPStream* stream, int flag);
int ipStreamRead(IPStream* stream, void* buffer, int n);
// Rewinds the whole chain (bottom first). 0 or the feed's error code.
int ipStreamReset(IPStream* stream);
void ipStreamCloseFeeds(IPStream* stream);
// Frees every feed from the head down and clears the head.
void ipStreamFreeFeeds(IPStream* stream);
void ipStreamFreeFeedsTo(IPStream* stream, IPFeed* stop);

// Stand-in for the keyword "stream": pops the stream dictionary and records 26 "Stream data
// cannot be read yet" (the stream module reads the data and defines the object).
int ipfStream(IPParseContext* ctx);
// The keyword "endstream": closes the head feed of the innermost stream being interpreted.
int ipfEndStream(IPParseContext* ctx);
