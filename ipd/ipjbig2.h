// JBIG2 decoder feed: the stream's data (and its JBIG2Globals) are decoded by an outside
// decoder program run as a separate process, and the feed delivers the PBM rows it writes,
// inverted so that 1 is white.
#pragma once
#include <cstdint>

#include "ipd/ipfilefeed.h"

// The decoder program looked up on PATH when the parameters name none.
constexpr const char* IP_JBIG2_PROGRAM = "jbig2dec";
// How long one decoding may run before the program is stopped.
constexpr int IP_JBIG2_TIMEOUT_MS = 60 * 1000;

struct IPJBIG2Parms {
  IPFeed* globals;      // head feed of the JBIG2Globals stream, or null (borrowed)
  const char* program;  // decoder program: a path, or a name looked up on PATH; null: jbig2dec
  int32_t timeoutMs;    // 0: IP_JBIG2_TIMEOUT_MS
};

// JBIG2 feed over base (not owned); parms may be null. Null with error 4 when memory is
// exhausted. Its first reset runs "PROGRAM -t pbm -o OUT GLOBALS DATA" (GLOBALS is an empty
// file without globals) and fails with error 26 when the program cannot be found, 5 "Error
// (0x%x) decoding JBIG2 image" when it fails, 60 when it runs past its time.
IPFeed* ipJBIG2Feed(IPFeed* base, int64_t length, const IPJBIG2Parms* parms);
// Writes all data of a feed (read from where it stands) into a new file at path, 64 KiB at a
// time. 0, error 16 when the file cannot be made, 22 "'%s', '%s'" on a short write.
int dumpDataFeed(IPFeed* feed, const char* path);
