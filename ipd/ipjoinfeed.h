// Joined feed: the decoded data of several streams read as one, in order, as the streams of a
// page's Contents array are read. A line feed is delivered between the data of two streams, so
// a number, name, operator or comment ends where its stream ends. Readers that take bytes
// verbatim (the body of a literal string, inline image data) drop that separator
// (ipFeedAtJoin), so a string or an image's data that runs on into the next stream reads whole.
// Each stream's chain is reset when reading reaches it and closed when its data ends; a stream
// whose chain cannot be reset ends the joined data, its error kept (ipJoinedFeedError).
#pragma once
#include <cstdint>

#include "ipd/ipfilefeed.h"

struct IPStream;

// A feed over the streams (the pointers are copied, the streams must outlive the feed; null
// entries are skipped). Free with ipFeedFree. Null with error 4 when memory is exhausted.
IPFeed* ipJoinedFeedCreate(IPStream* const* parts, int32_t count);
// True when feed is a joined feed and the byte it delivered last is the separator it put
// between two streams (a byte given back and read again keeps the answer).
int ipFeedAtJoin(const IPFeed* feed);
// The error of the stream whose chain could not be reset (the joined data ended there), or 0.
int ipJoinedFeedError(const IPFeed* feed);
