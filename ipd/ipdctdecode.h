// DCT (JPEG) decoder feed: delivers the decoded samples row after row, components
// interleaved, in the library's default output colour space (grey, RGB or CMYK).
#pragma once
#include <cstdint>

#include "ipd/ipfilefeed.h"

// Largest memory the JPEG library may give one image's whole-image buffers (progressive and
// multi-scan files): a bound on what crafted headers can make it allocate, far above real
// page images.
constexpr long IP_DCT_MAX_MEMORY = 1024L * 1024 * 1024;
// Most scans one image may have: real progressive files have a dozen or so, while each scan
// of a crafted file can cost a pass over the whole image.
constexpr int IP_DCT_MAX_SCANS = 1000;

// DCT feed over base (not owned). Null with error 4 when memory is exhausted. Its reset
// fails with error 32 "JPEG Engine error: %s" when the data is not a JPEG image.
IPFeed* ipDCTFeed(IPFeed* base, int64_t length);
