// ImageFeed: reads an image's decoded samples one output row at a time for the picture
// exporters, at an output size that may differ from the image's own, top down or bottom up,
// with CMYK or Lab converted to RGB and bytes inverted on request. The samples come from memory
// or from a source stream read once in order (rewound only when a caller goes back). A line
// cache holds a window of source rows (at most 1 MiB, or the whole image when it is smaller);
// bottom-up rows of a streamed image are served from a temporary file written in one pass and
// read backwards. Missing source rows (short data) read as zero bytes. A feed belongs to one
// thread; failures record a code for the calling thread and return it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "global/file.h"

// Feed flags.
constexpr uint32_t IMAGE_FEED_CMYK_TO_RGB = 1;
constexpr uint32_t IMAGE_FEED_BOTTOM_UP = 2;
constexpr uint32_t IMAGE_FEED_INVERT = 4;
constexpr uint32_t IMAGE_FEED_LAB_TO_RGB = 8;

// Where the samples come from: bytes in memory (samples non-null), else a stream that the
// feed reads through the three callbacks. The stream stays its owner's; the feed only rewinds
// it and closes its readers when it is done.
struct ImageFeedSource {
  const uint8_t* samples;
  size_t length;
  void* stream;
  int (*read)(void* stream, uint8_t* buffer, int size);  // bytes read; 0 at the end; < 0 failed
  int (*rewind)(void* stream);                            // 0 or an error code
  void (*close)(void* stream);
};

struct ImageFeed {
  uint32_t flags;
  uint32_t sourceWidth;
  uint32_t sourceHeight;
  uint8_t bits;     // bits per component of the output
  uint8_t palette;  // samples are palette indexes
  uint32_t sourceRowLength;
  float xScale;
  double yScale;
  uint32_t components;
  uint32_t outputWidth;
  uint32_t outputHeight;
  uint32_t outputRowLength;
  ImageFeedSource source;
  uint8_t* cache;  // rows of sourceRowLength bytes
  uint32_t capacity;
  int32_t first;  // source rows held (-1 when none); bottom up, cache row r is source row H-1-r
  int32_t last;
  uint32_t rowsRead;  // source rows read from the stream so far
  uint32_t nextRow;   // output rows delivered so far
  uint8_t inMemory;
  uint8_t reversed;
  const uint8_t* memoryCursor;
  size_t memoryLeft;
  int tempFile;  // -1 when none
  char tempPath[KVO_PATH_SIZE];
};

// A feed over the source for an image of width x height samples whose rows take
// sourceRowLength bytes; output size = source size. Null with error 4 "No room to read
// picture", or null when the source has neither samples nor a stream.
ImageFeed* imageFeedCreate(const ImageFeedSource* source, uint32_t width, uint32_t height,
                           uint32_t sourceRowLength);
int imageFeedSetFlags(ImageFeed* feed, uint32_t flags);
// Records the output's components, bits and palette flag; a size other than the source's
// makes the cache. 0, 19 "imageFeedCreateCache" for a zero size, 4 "Cannot scale image".
int imageFeedSetOutput(ImageFeed* feed, uint32_t width, uint32_t height, uint32_t components, uint32_t bits,
                       int palette);
// The next output row into row (outputRowLength bytes, or the source row length when that is
// longer). 0 or the error (5 or 11 for the temporary file, the stream's error).
int imageFeedReadLine(ImageFeed* feed, uint8_t* row);
// Closes the stream's readers, frees the cache, deletes the temporary file, frees the feed.
void imageFeedFree(ImageFeed* feed);
int imageFeedCacheCreate(ImageFeed* feed);
int imageFeedEnlargeCache(ImageFeed* feed, uint32_t rows);
// Makes source rows a..b (in delivery orientation) present in the cache. 0 or the error.
int fillImageCache(ImageFeed* feed, int32_t a, int32_t b);
// Source row r (delivery orientation) in the cache; fillImageCache must have made it present.
inline const uint8_t* imageFeedCachedRow(const ImageFeed* feed, int32_t r) {
  return feed->cache + static_cast<size_t>(r - feed->first) * feed->sourceRowLength;
}
