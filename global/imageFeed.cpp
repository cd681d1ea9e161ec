// The image feed: source rows from memory or a stream, a line cache with a forward window (each
// source row read once unless the caller goes back) or a backward one served from a temporary
// file, and the row conversions. Invariants: first <= last < sourceHeight when rows are cached
// (both -1 otherwise); last - first < capacity. Sizes are 64-bit until they are known to fit.
#include "global/imageFeed.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "global/kvoColor.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/subSample.h"

namespace {

// Largest line cache of a streamed image: big images are scaled with bounded memory.
constexpr uint64_t kCacheLimit = 1 << 20;

// One source row from the stream into row; the part the data lacks is zero. 0 or the error.
int readSourceRow(ImageFeed* feed, uint8_t* row) {
  uint32_t want = feed->sourceRowLength, got = 0;
  // The callback may hand over fewer bytes than asked for, so the loop goes on until the row is
  // full or the source reports its end.
  while (got < want) {
    int n = feed->source.read(feed->source.stream, row + got, static_cast<int>(want - got));
    // A code that is already recorded wins; KVO_ERR_READ stands in when there is none. rowsRead is
    // not advanced, since the row was not completed.
    if (n < 0) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_READ;
    if (n == 0) break;
    got += static_cast<uint32_t>(n);
  }
  if (got < want) memset(row + got, 0, want - got);
  // Counts a row even when the data ended early or was gone altogether, so loops bounded by
  // sourceHeight still come to an end. With 300-byte rows and 200 bytes left, this row gets 100
  // zero bytes and the next one 300.
  feed->rowsRead++;
  return 0;
}

// Copies the in-memory samples into the cache, the last source row first.
void copyReversed(ImageFeed* feed) {
  size_t row = feed->sourceRowLength;
  for (uint32_t i = 0; i < feed->sourceHeight; i++) {
    uint8_t* dst = feed->cache + static_cast<size_t>(i) * row;
    size_t at = static_cast<size_t>(feed->sourceHeight - 1 - i) * row;
    // Rows that start past the data take nothing from it. With 10-byte rows, height 4 and 35
    // bytes, i = 0 starts at 30, copies 5 and zeroes 5; i = 1 starts at 20 and copies 10.
    size_t n = at < feed->source.length ? std::min(row, feed->source.length - at) : 0;
    if (n) memcpy(dst, feed->source.samples + at, n);
    memset(dst + n, 0, row - n);
  }
  feed->reversed = 1;
}

// Closes the readers before rewinding, then sets rowsRead back to 0 so that readSourceRow counts
// from the first source row again. The cached window is left alone.
int rewindSource(ImageFeed* feed) {
  if (feed->source.close) feed->source.close(feed->source.stream);
  int code = feed->source.rewind ? feed->source.rewind(feed->source.stream) : 0;
  feed->rowsRead = 0;
  return code;
}

// Serves rows a..b counted from the bottom of a streamed image. The first call spools the whole
// stream, in source order, to the temporary file; later calls only fetch rows from it by position.
// Only b is clamped, so a must be a row of the image.
int reverseFillImageCache(ImageFeed* feed, int32_t a, int32_t b) {
  size_t rowLength = feed->sourceRowLength;
  if (feed->tempFile < 0) {
    int code = kvoTmpName(feed->tempPath, sizeof feed->tempPath);
    if (code) return code;
    feed->tempFile = open(feed->tempPath, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (feed->tempFile < 0) {
      KVO_SET_ERROR(KVO_ERR_OPEN, "reverseFillImageCache: '%s'", feed->tempPath);
      return KVO_ERR_OPEN;
    }
    auto* row = static_cast<uint8_t*>(kvoMalloc(rowLength, "reverseFillImageCache"));
    if (!row) return KVO_ERR_MEMORY;
    // imageFeedCreate has already called the rewind callback, so another one is needed only if
    // rows were taken since.
    int code2 = feed->rowsRead ? rewindSource(feed) : 0;
    for (uint32_t i = 0; i < feed->sourceHeight && !code2; i++) {
      code2 = readSourceRow(feed, row);
      if (!code2 && write(feed->tempFile, row, rowLength) != static_cast<ssize_t>(rowLength)) {
        KVO_SET_ERROR(KVO_ERR_WRITE, "reverseFillImageCache: '%s'", feed->tempPath);
        code2 = KVO_ERR_WRITE;
      }
    }
    free(row);
    if (code2) return code2;
  }
  if (feed->first >= 0 && a >= feed->first && b <= feed->last) return 0;
  b = std::min<int32_t>(b, static_cast<int32_t>(feed->sourceHeight) - 1);
  uint32_t rows = static_cast<uint32_t>(b - a + 1);
  if (rows > feed->capacity) {
    int code = imageFeedEnlargeCache(feed, rows);
    if (code) return code;
  }
  for (int32_t i = a; i <= b; i++) {
    // Delivery row i is source row sourceHeight - 1 - i: with 100 rows, row 0 lies 99 row lengths
    // into the file. pread takes the offset itself, so the position left by the writes does not
    // matter.
    off_t at = static_cast<off_t>(feed->sourceHeight - 1 - static_cast<uint32_t>(i)) * static_cast<off_t>(rowLength);
    uint8_t* dst = feed->cache + static_cast<size_t>(i - a) * rowLength;
    if (pread(feed->tempFile, dst, rowLength, at) != static_cast<ssize_t>(rowLength)) {
      KVO_SET_ERROR(KVO_ERR_READ, "reverseFillImageCache: '%s'", feed->tempPath);
      return KVO_ERR_READ;
    }
  }
  // The window is exactly a..b: unlike the forward path, this one does not fill spare capacity.
  feed->first = a;
  feed->last = b;
  return 0;
}

}  // namespace

// Copies the source record but not the samples it points to, so these must stay valid for as long
// as the feed may read them. A failed rewind frees the feed and gives null.
ImageFeed* imageFeedCreate(const ImageFeedSource* source, uint32_t width, uint32_t height,
                           uint32_t sourceRowLength) {
  if (!source || (!source->samples && !source->stream)) return nullptr;
  auto* feed = static_cast<ImageFeed*>(kvoCalloc(sizeof(ImageFeed), "Pic data feed"));
  if (!feed) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "No room to read picture");
    return nullptr;
  }
  feed->source = *source;
  feed->sourceWidth = feed->outputWidth = width;
  feed->sourceHeight = feed->outputHeight = height;
  feed->sourceRowLength = feed->outputRowLength = sourceRowLength;
  feed->xScale = 1.0f;
  feed->yScale = 1.0;
  // Zero is a valid row number and a valid descriptor, so "none" has to be -1 in these fields.
  feed->first = feed->last = -1;
  feed->tempFile = -1;
  if (source->samples) {
    feed->inMemory = 1;
    feed->memoryCursor = source->samples;
    feed->memoryLeft = source->length;
  } else if (source->rewind) {
    int code = source->rewind(source->stream);
    if (code) {
      free(feed);
      return nullptr;
    }
  }
  return feed;
}

// Call this before imageFeedSetOutput: for in-memory samples a change of size fills the cache
// there, and the bottom-up flag decides at that moment whether the rows go in reversed.
int imageFeedSetFlags(ImageFeed* feed, uint32_t flags) {
  feed->flags = flags;
  return 0;
}

int imageFeedSetOutput(ImageFeed* feed, uint32_t width, uint32_t height, uint32_t components, uint32_t bits,
                       int palette) {
  feed->components = components;
  feed->bits = static_cast<uint8_t>(bits);
  feed->palette = palette ? 1 : 0;
  // At the source's size no cache is made here and outputRowLength stays the source's. A bottom-up
  // feed gets its cache on the first imageFeedReadLine, which then relies on the bits and
  // components stored above.
  if (width == feed->sourceWidth && height == feed->sourceHeight) return 0;
  feed->outputWidth = width;
  feed->outputHeight = height;
  int code = imageFeedCacheCreate(feed);
  if (!code && (feed->flags & IMAGE_FEED_BOTTOM_UP) && feed->inMemory) copyReversed(feed);
  return code;
}

int imageFeedCacheCreate(ImageFeed* feed) {
  if (!feed->outputWidth || !feed->outputHeight || !feed->sourceRowLength) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "imageFeedCacheCreate");
    return KVO_ERR_RANGE;
  }
  uint64_t row = feed->sourceRowLength;
  uint64_t whole = row * feed->sourceHeight;
  // A streamed image of 3000 rows of 3000 bytes would take 9,000,000 bytes, so it gets the limit
  // of 1,048,576, which holds 349 whole rows.
  uint64_t size = std::min(whole, kCacheLimit);
  // In-memory samples are held whole (rows the data lacks read as zero).
  if (feed->inMemory) size = std::max(whole, static_cast<uint64_t>(feed->source.length));
  // One row has to fit even when it is longer than the limit.
  size = std::max(size, row);
  feed->xScale = static_cast<float>(feed->sourceWidth) / static_cast<float>(feed->outputWidth);
  feed->yScale = static_cast<float>(feed->sourceHeight) / static_cast<float>(feed->outputHeight);
  feed->outputRowLength = static_cast<uint32_t>(
      (static_cast<uint64_t>(feed->bits) * feed->components * feed->outputWidth + 7) / 8);
  uint8_t* cache = nullptr;
  // A stream can work with a smaller window, so its request is halved until malloc succeeds or a
  // row no longer fits. In-memory samples must fit whole and get a single try.
  uint64_t need = feed->inMemory ? size : row;
  while (size >= need && size <= SIZE_MAX) {
    cache = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
    if (cache || feed->inMemory) break;
    size /= 2;
  }
  if (!cache) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Cannot scale image");
    return KVO_ERR_MEMORY;
  }
  free(feed->cache);
  feed->cache = cache;
  feed->capacity = static_cast<uint32_t>(std::min<uint64_t>(size / row, UINT32_MAX));
  if (feed->inMemory) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(feed->source.length, size));
    memcpy(cache, feed->source.samples, n);
    memset(cache + n, 0, static_cast<size_t>(size) - n);
    // The whole image is present from the start, which is why fillImageCache returns at once for
    // in-memory feeds.
    feed->first = 0;
    feed->last = static_cast<int32_t>(feed->sourceHeight) - 1;
  } else {
    feed->first = feed->last = -1;
  }
  return 0;
}

// Grows to five rows more than asked, so that slightly larger requests need no new block: 10 rows
// asked with room for 7 gives room for 15. The rows held are carried over, and first and last stay
// valid.
int imageFeedEnlargeCache(ImageFeed* feed, uint32_t rows) {
  if (feed->capacity > static_cast<uint64_t>(rows) + 5) return 0;
  uint64_t size = (static_cast<uint64_t>(rows) + 5) * feed->sourceRowLength;
  auto* cache = size <= SIZE_MAX ? static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(size), "imageFeedEnlargeCache"))
                                 : nullptr;
  if (!cache) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "imageFeedEnlargeCache");
    return KVO_ERR_MEMORY;
  }
  if (feed->first >= 0) memcpy(cache, feed->cache, static_cast<size_t>(feed->last - feed->first + 1) * feed->sourceRowLength);
  free(feed->cache);
  feed->cache = cache;
  feed->capacity = rows + 5;
  return 0;
}

int fillImageCache(ImageFeed* feed, int32_t a, int32_t b) {
  if (feed->inMemory) return 0;
  int32_t height = static_cast<int32_t>(feed->sourceHeight);
  b = std::min(b, height - 1);
  if ((feed->flags & IMAGE_FEED_BOTTOM_UP) && feed->outputHeight > 1) return reverseFillImageCache(feed, a, b);
  if (feed->first >= 0 && a >= feed->first && b <= feed->last) return 0;
  size_t rowLength = feed->sourceRowLength;
  uint32_t wanted = static_cast<uint32_t>(b - a + 1);
  if (wanted > feed->capacity) {
    int code = imageFeedEnlargeCache(feed, wanted);
    if (code) return code;
  }
  if (feed->first >= 0 && a >= feed->first && a <= feed->last) {
    // Keep rows a..last, then read on into the free rows.
    if (feed->rowsRead >= feed->sourceHeight) return 0;
    // With rows 10..19 held and a = 15, five rows move to the front and reading goes on at row 20,
    // where the stream stands. memmove is needed because the ranges overlap when more than half is
    // kept.
    size_t kept = static_cast<size_t>(feed->last - a + 1);
    memmove(feed->cache, imageFeedCachedRow(feed, a), kept * rowLength);
    feed->first = a;
    while (feed->rowsRead < feed->sourceHeight && kept < feed->capacity) {
      int code = readSourceRow(feed, feed->cache + kept * rowLength);
      if (code) return code;
      kept++;
      // Moves with each row read, so an error midway leaves first..last naming only rows that are
      // there.
      feed->last++;
    }
    return 0;
  }
  // Row a is behind the stream's position and not in the window, so it can only be reached again
  // from the start.
  if (static_cast<uint32_t>(a) < feed->rowsRead) {
    int code = rewindSource(feed);
    if (code) return code;
  }
  auto* skip = feed->cache;  // the cache's first row serves as scratch while skipping
  while (feed->rowsRead < static_cast<uint32_t>(a)) {
    int code = readSourceRow(feed, skip);
    if (code) return code;
  }
  uint32_t n = 0;
  // Reads beyond b until the cache is full, so that requests further down can be met without the
  // stream.
  while (feed->rowsRead < feed->sourceHeight && n < feed->capacity) {
    int code = readSourceRow(feed, feed->cache + static_cast<size_t>(n) * rowLength);
    if (code) return code;
    n++;
  }
  feed->first = a;
  feed->last = a + static_cast<int32_t>(n) - 1;
  return 0;
}

int imageFeedReadLine(ImageFeed* feed, uint8_t* row) {
  int code = 0;
  if ((feed->flags & IMAGE_FEED_BOTTOM_UP) && !feed->cache) {
    code = imageFeedCacheCreate(feed);
    if (!code && feed->inMemory) copyReversed(feed);
    if (code) return code;
  }
  if (feed->cache) {
    code = subSampleLine(feed, row, feed->nextRow);
  } else if (feed->inMemory) {
    size_t n = std::min<size_t>(feed->sourceRowLength, feed->memoryLeft);
    memcpy(row, feed->memoryCursor, n);
    memset(row + n, 0, feed->sourceRowLength - n);
    feed->memoryCursor += n;
    feed->memoryLeft -= n;
  } else {
    code = readSourceRow(feed, row);
  }
  if (code) return code;
  // The conversions work in place, after any scaling, and inversion comes last, so it acts on the
  // converted bytes.
  if (feed->flags & IMAGE_FEED_CMYK_TO_RGB)
    code = convertCMYKtoRGB(row, row, feed->outputRowLength);
  else if (feed->flags & IMAGE_FEED_LAB_TO_RGB)
    code = convertLabtoRGB(row, row, feed->outputRowLength);
  if (code) return code;
  if (feed->flags & IMAGE_FEED_INVERT)
    for (uint32_t i = 0; i < feed->outputRowLength; i++) row[i] = static_cast<uint8_t>(~row[i]);
  // Advances only once every step has succeeded; the cached path uses it to choose the output row.
  feed->nextRow++;
  return 0;
}

void imageFeedFree(ImageFeed* feed) {
  if (!feed) return;
  if (!feed->inMemory && feed->source.close) feed->source.close(feed->source.stream);
  free(feed->cache);
  if (feed->tempFile >= 0) close(feed->tempFile);
  // The path is filled in before the file is opened, so removal is tried even if opening failed.
  if (feed->tempPath[0]) unlink(feed->tempPath);
  free(feed);
}
