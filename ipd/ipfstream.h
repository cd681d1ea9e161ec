// IPStream: a PDF stream object: its dictionary, where its encoded data lies in the file, and
// the chain of feeds that delivers the decoded data (a file feed over the data region at the
// bottom, one decoder per entry of Filter above it). This module reads a stream's data while a
// file is interpreted (the keyword "stream": the data's start, its length and the keyword
// "endstream", also in damaged files), builds the decode chain from Filter and DecodeParms,
// records the stream's crypt filter name for the security handler, and holds the private
// KestuDecrypt filter. A stream belongs to the thread of its document.
#pragma once
#include <cstdint>

#include "ipd/ipfilefeed.h"
#include "ipd/ipfobject.h"

struct IPDoc;
struct IPDict;
struct IPName;
struct KVOChain;
struct IPSTRING;

struct IPStream {
  int64_t length;      // Length of the encoded data in the file
  int64_t dataOffset;  // file position of the first data byte
  uint8_t isInline;    // inline image data (the key F is accepted for Filter)
  IPDoc* owner;        // null for streams made outside a document
  IPDict* dict;
  IPFeed* head;        // top of the decode chain
  IPName* cryptName;   // crypt filter name met while building the chain, or null
  KVOChain* arena;     // the arena the record lives in, or null (heap record)
};

// Most decoders one Filter array may stack. Real files use one or two; the bound keeps a
// hostile array from building thousands of feeds.
constexpr int IP_STREAM_MAX_FILTERS = 32;

// ---- record ----
// A zeroed record in the arena (on the heap with the tag "IPStream" when the arena is null).
IPStream* ipStreamCreate(IPDoc* owner, KVOChain* arena);
// Frees a heap record (not its feeds); records in an arena are left alone.
void ipStreamFree(IPStream* stream);
// Clears the arena so that ipStreamFree frees the record.
void ipStreamDetach(IPStream* stream);
// Copies every field except owner and arena; the target gets a duplicate of the source's feed
// chain (null when the chain cannot be duplicated). 0, or the error of the duplicate (4, or 26
// "Stream cannot be duplicated" for a chain whose kind has no duplicate).
int ipStreamCopy(IPStream* target, const IPStream* source);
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

// A heap stream (no document) reading the string's bytes, which must outlive it; null on
// failure. ipStreamFreeOverString frees its feed and the record.
IPStream* ipStreamOverString(IPSTRING* text);
void ipStreamFreeOverString(IPStream* stream);

// ---- reading ----
int ipStreamRead(IPStream* stream, void* buffer, int n);
// Rewinds the whole chain (bottom first). 0 or the feed's error code.
int ipStreamReset(IPStream* stream);
// Calls every feed's close slot from the head down (files and buffers released, chain kept).
void ipStreamCloseFeeds(IPStream* stream);
// Frees every feed from the head down and clears the head.
void ipStreamFreeFeeds(IPStream* stream);
// Frees the feeds above stop (stop and what lies below stay), making stop the head.
void ipStreamFreeFeedsTo(IPStream* stream, IPFeed* stop);
// A new heap buffer (tag "ipStreamReadEncoded"; caller frees) with the undecoded data, read
// from the bottom feed after resetting it, at most that feed's length; *length receives the
// bytes read. Null on failure (4, or the feed's error); a stream without data gives an empty
// buffer.
uint8_t* ipStreamReadEncoded(IPStream* stream, int64_t* length);

// ---- keywords ----
// "stream": reads the data region of the stream whose dictionary is on the operand stack,
// builds its chain and completes the object's definition ("endobj"). 12 "Stream requires a
// dictionary object", 12 "Missing 'endstream' in document", 11 when the data ends right after
// the keyword, or the error of the chain or the definition.
int ipfStream(IPParseContext* ctx);
// "endstream": closes the head feed of the innermost stream being interpreted.
int ipfEndStream(IPParseContext* ctx);

// ---- the decode chain ----
// Makes a file feed over path from the data offset for Length bytes the head, then applies the
// filters. 0, or the error (the file feed is freed again on failure).
int ipStreamOpenFilters(IPDoc* doc, IPStream* stream, const char* path);
// The Filter value (F for inline images), a reference resolved; null when there is none.
IPObj* ipStreamGetFilter(IPDoc* doc, IPStream* stream);
// Applies a name, or each name of an array in order (the first reads the file data). 35
// "stream:Filter elements must be names", 35 "stream:Filter must be name or array", 28 beyond
// IP_STREAM_MAX_FILTERS, or a decoder's error.
int ipStreamApplyFilters(IPStream* stream, const IPObj* filter);
// Wraps the head in the decoder of the name (decode parameters `index`); a name outside the
// decoder table adds nothing and records the stream's crypt filter name. 0 or 4.
int ipStreamApplyFilter(const IPName* name, IPStream* stream, int64_t length, int32_t index);
// The decode parameters of filter `index` (DecodeParms, else DP; an array's element; a
// reference resolved); null when they are not a dictionary.
IPDict* ipStreamGetDecodeParms(IPStream* stream, int32_t index);
// The CCITT fax decoder for decode parameters `index` over the head feed (K < 0 Group 4, else
// one-dimensional; K > 0 records 14 "2-Dimensional Fax-3 image format unsupported"). Null when
// memory is exhausted.
IPFeed* ipStreamCCITTFeed(IPStream* stream, int32_t index);
// The crypt filter name that a stream dictionary bears: Identity for a first filter Identity,
// the Name of a first filter Crypt's decode parameters (Identity without one), else null.
IPName* ipStreamGetCryptFilter(IPDict* dict);
// Checks that "endstream" follows the data and corrects the stream's Length when it does not:
// it becomes the distance from the data offset to the end of the next "endstream". 0, or 12
// "Missing 'endstream' in document". fileFeed is the document's feed over the whole file.
int ipStreamFindEnd(IPFeed* fileFeed, int64_t dataOffset, IPStream* stream);

// ---- the private KestuDecrypt filter ----
// A decoder over base that delivers `length` bytes, each 255 minus the input byte minus its
// zero-based position, modulo 256. Null with error 4.
IPFeed* ipKestuDecryptFeed(IPFeed* base, int64_t length);
