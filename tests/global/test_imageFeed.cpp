// Image feed: resampling, orientation, short data and the temporary file of bottom-up rows.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "global/imageFeed.h"
#include "global/kvoError.h"
#include "global/subSample.h"
#include "support/testsupport.h"

namespace {

// A stream source over bytes, counting rewinds.
struct Bytes {
  std::vector<uint8_t> data;
  // Kept at or below data.size(); readBytes relies on that, since its unsigned subtraction would
  // otherwise wrap.
  size_t at = 0;
  int rewinds = 0;
};
// Hands over at most what is left, so a request past the end returns a short count and then 0, not
// an error. With 7 bytes held, requests of 2 give 2, 2, 2, 1, 0.
int readBytes(void* s, uint8_t* buffer, int size) {
  auto* b = static_cast<Bytes*>(s);
  size_t n = std::min(static_cast<size_t>(size), b->data.size() - b->at);
  memcpy(buffer, b->data.data() + b->at, n);
  b->at += n;
  return static_cast<int>(n);
}
int rewindBytes(void* s) {
  auto* b = static_cast<Bytes*>(s);
  b->at = 0;
  b->rewinds++;
  return 0;
}
void closeBytes(void*) {}

// Both builders store bare pointers, so the Bytes or vector must outlive the feed made from it.
ImageFeedSource streamSource(Bytes* b) { return {nullptr, 0, b, readBytes, rewindBytes, closeBytes}; }
ImageFeedSource memorySource(const std::vector<uint8_t>& v) { return {v.data(), v.size(), nullptr, nullptr, nullptr, nullptr}; }

std::vector<std::vector<uint8_t>> readAll(ImageFeed* f, uint32_t rows, size_t rowLength) {
  std::vector<std::vector<uint8_t>> out;
  for (uint32_t y = 0; y < rows; y++) {
    // Sixteen spare bytes take writes past the kept length: the CMYK case below converts a
    // four-byte pixel in place but keeps three bytes. The resize drops them so that rows compare
    // exactly.
    std::vector<uint8_t> row(rowLength + 16);
    EXPECT_EQ(imageFeedReadLine(f, row.data()), 0);
    row.resize(rowLength);
    out.push_back(row);
  }
  return out;
}

int kestuFilesIn(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (strncmp(e->d_name, "kestu", 5) == 0) n++;
    closedir(d);
  }
  return n;
}

}  // namespace

TEST(ImageFeed, GreyHalvedGivesBlockMeans) {
  tarvotest::GlobalScope g;
  std::vector<uint8_t> img(100 * 100);
  for (int y = 0; y < 100; y++)
    for (int x = 0; x < 100; x++) img[y * 100 + x] = static_cast<uint8_t>((x * 7 + y * 13 + x * y) & 0xff);
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "stream" : "memory");
    Bytes b{img};
    ImageFeedSource src = streamed ? streamSource(&b) : memorySource(img);
    ImageFeed* f = imageFeedCreate(&src, 100, 100, 100);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(imageFeedSetOutput(f, 50, 50, 1, 8, 0), 0);
    auto rows = readAll(f, 50, 50);
    for (int y = 0; y < 50; y++)
      for (int x = 0; x < 50; x++) {
        // Expected block for a halving: index 0 takes source 0-1, a later index n takes 2n-1 and
        // 2n, so 1 takes 1-2 and 49 takes 97-98; source 1 is used twice and 99 not at all. Pixel
        // (0,0) sums 0 + 7 + 13 + 21 = 41, and the truncating division gives 10.
        int r0 = y ? 2 * y - 1 : 0, c0 = x ? 2 * x - 1 : 0;
        int sum = img[r0 * 100 + c0] + img[r0 * 100 + c0 + 1] + img[(r0 + 1) * 100 + c0] + img[(r0 + 1) * 100 + c0 + 1];
        ASSERT_EQ(rows[y][x], sum / 4) << x << "," << y;
      }
    imageFeedFree(f);
  }
}

TEST(ImageFeed, BitsThresholdAndPaletteNearest) {
  tarvotest::GlobalScope g;
  // 1 bit, 6 x 3 scaled to 2 x 1: output pixel 0 covers columns 0-2 (5 set bits of 9), pixel 1
  // columns 2-4 (4 set bits).
  std::vector<uint8_t> bits = {0xF8, 0xD0, 0x00};  // rows 111110, 110100, 000000
  ImageFeedSource src = memorySource(bits);
  ImageFeed* f = imageFeedCreate(&src, 6, 3, 1);
  ASSERT_EQ(imageFeedSetOutput(f, 2, 1, 1, 1, 0), 0);
  auto row = readAll(f, 1, 1);
  // 5 of 9 is over half and sets the first bit, 4 of 9 leaves the second clear. The mask drops the
  // six unused bits from the check.
  EXPECT_EQ(row[0][0] & 0xC0, 0x80);
  imageFeedFree(f);
  // An 8-bit palette image keeps its indexes: never averaged.
  std::vector<uint8_t> idx = {1, 200, 3, 250};
  src = memorySource(idx);
  f = imageFeedCreate(&src, 2, 2, 2);
  ASSERT_EQ(imageFeedSetOutput(f, 1, 1, 1, 8, 1), 0);
  row = readAll(f, 1, 1);
  // Averaging would give 454 / 4 = 113, an index unrelated to the four source entries; the sample
  // expected here is the top left one.
  EXPECT_EQ(row[0][0], 1);
  imageFeedFree(f);
}

TEST(ImageFeed, BottomUpStreamLeavesNoTemporaryFile) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  setenv("TMPDIR", dir.path.c_str(), 1);
  Bytes b;
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 3; x++) b.data.push_back(static_cast<uint8_t>(y * 3 + x));
  ImageFeedSource src = streamSource(&b);
  ImageFeed* f = imageFeedCreate(&src, 3, 40, 3);
  imageFeedSetFlags(f, IMAGE_FEED_BOTTOM_UP | IMAGE_FEED_INVERT);
  ASSERT_EQ(imageFeedSetOutput(f, 3, 40, 1, 8, 0), 0);
  auto rows = readAll(f, 40, 3);
  // Row 0 wants source row 39: byte 117, inverted to 138. The cast is needed because ~ works on
  // int and would give -118.
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 3; x++) ASSERT_EQ(rows[y][x], static_cast<uint8_t>(~((39 - y) * 3 + x)));
  // Counted while the feed is still open; the next count, after the free, shows that the feed
  // removes its own file.
  EXPECT_EQ(kestuFilesIn(dir.path), 1);
  imageFeedFree(f);
  EXPECT_EQ(kestuFilesIn(dir.path), 0);
  unsetenv("TMPDIR");
}

TEST(ImageFeed, BottomUpGivesTheTopDownRowsReversed) {
  // A scaled picture must not change with the order its rows are wanted in (BMP files store
  // the bottom row first): every resampling method, from memory and from a stream.
  tarvotest::GlobalScope g;
  struct Case {
    const char* name;
    uint32_t bits, components;
    int palette;
    uint32_t outWidth, outHeight;
  };
  const Case cases[] = {
      {"grey averaged", 8, 1, 0, 13, 7},  {"rgb averaged", 8, 3, 0, 9, 11}, {"bits averaged", 1, 1, 0, 12, 5},
      {"palette nearest", 8, 1, 1, 10, 6}, {"4-bit palette", 4, 1, 1, 7, 9},  {"16-bit nearest", 16, 1, 0, 5, 8},
  };
  // Both sizes are prime and no output size in the table divides them, so source blocks meet at
  // uneven edges, where a bottom-up pass could round differently from a top-down one.
  const uint32_t W = 37, H = 29;
  for (const Case& c : cases) {
    uint32_t rowLength = (W * c.bits * c.components + 7) / 8;
    std::vector<uint8_t> img(static_cast<size_t>(rowLength) * H);
    for (size_t i = 0; i < img.size(); i++) img[i] = static_cast<uint8_t>((i * 37 + (i / rowLength) * 101) & 0xff);
    // Rounded up to whole bytes: seven 4-bit pixels take 28 bits, so 4 bytes. The pad bits are
    // compared too and must agree between both orders.
    uint32_t outLength = (c.outWidth * c.bits * c.components + 7) / 8;
    for (bool streamed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (streamed ? " stream" : " memory"));
      std::vector<std::vector<uint8_t>> down, up;
      for (uint32_t flags : {0u, IMAGE_FEED_BOTTOM_UP}) {
        Bytes b{img};
        ImageFeedSource src = streamed ? streamSource(&b) : memorySource(img);
        ImageFeed* f = imageFeedCreate(&src, W, H, rowLength);
        ASSERT_NE(f, nullptr);
        imageFeedSetFlags(f, flags);
        ASSERT_EQ(imageFeedSetOutput(f, c.outWidth, c.outHeight, c.components, c.bits, c.palette), 0);
        (flags ? up : down) = readAll(f, c.outHeight, outLength);
        imageFeedFree(f);
      }
      std::reverse(up.begin(), up.end());
      EXPECT_EQ(up, down);
    }
  }
}

TEST(ImageFeed, StraightCopyShortDataAndConversions) {
  tarvotest::GlobalScope g;
  // Same size, top down: rows straight from the stream, read once; missing rows are zero.
  Bytes b{{10, 20, 30, 40, 50, 60, 70}};
  ImageFeedSource src = streamSource(&b);
  ImageFeed* f = imageFeedCreate(&src, 1, 4, 2);
  ASSERT_EQ(imageFeedSetOutput(f, 1, 4, 2, 8, 0), 0);
  auto rows = readAll(f, 4, 2);
  EXPECT_EQ(f->cache, nullptr);
  EXPECT_EQ(rows[3], (std::vector<uint8_t>{70, 0}));
  imageFeedFree(f);
  // In-memory samples shorter than the image, scaled and bottom up: the missing rows read as 0.
  std::vector<uint8_t> shortImg = {100, 100, 100, 100};
  src = memorySource(shortImg);
  f = imageFeedCreate(&src, 2, 4, 2);
  imageFeedSetFlags(f, IMAGE_FEED_BOTTOM_UP);
  ASSERT_EQ(imageFeedSetOutput(f, 1, 4, 1, 8, 0), 0);
  rows = readAll(f, 4, 1);
  // Four bytes fill source rows 0 and 1. Bottom up, the absent rows 3 and 2 come first as 0, then
  // 1 and 0, each the mean of 100 and 100.
  EXPECT_EQ(rows, (std::vector<std::vector<uint8_t>>{{0}, {0}, {100}, {100}}));
  imageFeedFree(f);
  // CMYK to RGB in place: pure cyan.
  std::vector<uint8_t> cmyk = {255, 0, 0, 0};
  src = memorySource(cmyk);
  f = imageFeedCreate(&src, 1, 1, 4);
  imageFeedSetFlags(f, IMAGE_FEED_CMYK_TO_RGB);
  ASSERT_EQ(imageFeedSetOutput(f, 1, 1, 4, 8, 0), 0);
  rows = readAll(f, 1, 3);
  EXPECT_EQ(rows[0], (std::vector<uint8_t>{0, 255, 255}));
  imageFeedFree(f);
}

TEST(ImageFeed, Mirroring) {
  uint8_t px[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  mirrorPixels(px, 3, 3);
  EXPECT_EQ(memcmp(px, "\x07\x08\x09\x04\x05\x06\x01\x02\x03", 9), 0);
  uint8_t bits[2] = {0xC1, 0x80};  // 10 pixels: 1100000110
  // Reversing both bytes whole would give 01 83, with the six pad bits in front; the row must also
  // move left by six to give 60 C0.
  mirrorBits(bits, 10);
  EXPECT_EQ(bits[0], 0x60);  // 0110000011, pad bits stay clear
  EXPECT_EQ(bits[1], 0xC0);
}
