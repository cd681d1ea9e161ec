// JPX (JPEG 2000) decoder feed: delivers the decoded image row after row, components
// interleaved, each packed at its precision most significant bit first (8-bit components as
// bytes), rows padded to whole bytes.
#pragma once
#include <cstdint>

#include "ipd/ipfilefeed.h"

// Decoded images are kept under this size when they are loaded for display: the size probe
// raises the reduction level until height x row length stays below it.
constexpr int64_t IP_JPX_PROBE_LIMIT = 9437184;
// Most samples a decoding may produce (the library holds four bytes each): refuses headers
// that would make it allocate more than 1 GiB.
constexpr int64_t IP_JPX_MAX_SAMPLES = int64_t{1} << 28;
// Most tiles times components a decoding may hold: the library sets up every tile of every
// component whatever its size, so a codestream of tiny tiles (46,200 tiles of 61 x 37 pixels:
// fuzz/corpus/filters/jpx-tiny-tiles) would hold one decoding for seconds. Real images have a
// few thousand at most (a 20,000-pixel square in 256-pixel tiles, four components: 25,600).
constexpr int64_t IP_JPX_MAX_TILE_COMPONENTS = 32768;
// Most encoded bytes read for one image when the feed's length does not bound the read.
constexpr int64_t IP_JPX_MAX_ENCODED = int64_t{1} << 30;

// Geometry of a JPX image as the image code needs it before reading the samples.
struct IPJPXImageInfo {
  int32_t width;             // at the chosen reduction
  int32_t height;
  int32_t components;
  int32_t bitsPerComponent;  // precision of the first component
  int32_t fullWidth;         // the image's right and bottom edges at full resolution
  int32_t fullHeight;
  int32_t reduction;         // resolution levels dropped
};

// JPX feed over base (not owned). Null with error 4 when memory is exhausted. Its reset
// fails with error 5 "Unsupported type of JPEG2000 image" when no format decodes, and 28
// when the image is too large to decode.
IPFeed* ipJPXFeed(IPFeed* base, int64_t length);
// Decodes the image once with the size probe (choosing the reduction that keeps it under
// IP_JPX_PROBE_LIMIT; later resets decode at that level), fills image and releases the run.
// 0, or error 14 "Unable to load image".
int ipJPXLoadImage(IPFeed* feed, IPJPXImageInfo* image);
