// Flate decoder feed with the TIFF and PNG predictors. The same feed, stacked on an LZW feed,
// only copies its input and applies the predictor.
#pragma once
#include <cstdint>

#include "ipd/ipfilefeed.h"

// Predictor parameters as a stream's decode parameters give them. Fill with
// ipPredictorParmsInit, then set the entries the dictionary holds (Colors and
// BitsPerComponent keep their low byte, as the feed stores them in 8 bits).
struct IPPredictorParms {
  int32_t predictor;         // 1 none, 2 TIFF, 10-15 PNG; others read rows unfiltered
  int32_t colors;            // default 1
  int32_t bitsPerComponent;  // default 8
  int32_t columns;           // default 1
};

// Longest predictor row accepted, in bytes: far above any real image row, and it bounds the
// two row buffers a stream's parameters can make the feed allocate.
constexpr int64_t IP_PREDICTOR_MAX_ROW = int64_t{32} << 20;

void ipPredictorParmsInit(IPPredictorParms* parms);

// Flate feed over base (not owned; the chain is freed top first). length is the stream's
// Length; parms may be null (no predictor). Null with error 4 "Flate Feed" when memory is
// exhausted. Over an LZW feed the input is copied instead of inflated. Parameters whose row
// length is zero or above IP_PREDICTOR_MAX_ROW make the first reset fail with error 19.
IPFeed* ipFlateFeed(IPFeed* base, int64_t length, const IPPredictorParms* parms);
// Sets the predictor parameters of a Flate feed (before its reset).
void ipFlateSetPredictor(IPFeed* feed, const IPPredictorParms* parms);
// Reverses a PNG filter of one row (type byte excluded) against the previous row, with bpp
// bytes per pixel. Unknown types leave the row as it is except that its first byte becomes 0.
void ipPNGUnfilter(int type, uint8_t* row, const uint8_t* previous, int64_t rowLength, int bpp);
