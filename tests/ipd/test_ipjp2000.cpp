// JPX decoder feed: images compressed losslessly by opj_compress and compared with their
// source pixels, the endstream cut, 16-bit and subsampled components, the size probe and
// data that is not JPEG 2000.
#include <gtest/gtest.h>

#include <string>

#include "feedtest.h"
#include "global/kvoError.h"
#include "ipd/ipjp2000.h"

using feedtest::Chain;
using feedtest::drain;
using feedtest::python;
using feedtest::Source;
using tarvotest::runProgram;
using tarvotest::TempDir;

namespace {

struct Image {
  std::string pixels;  // the source samples (PNM data without its header)
  std::string coded;   // the compressed file
};

// A PNM from python (its header is exactly three lines), compressed by opj_compress.
Image compress(const std::string& pnmProgram, const std::string& extension, std::vector<std::string> options = {}) {
  TempDir dir;
  std::string pnm = python(pnmProgram);
  std::string in = dir.file(pnm[1] == '5' ? "in.pgm" : "in.ppm");
  std::string out = dir.file("out." + extension);
  tarvotest::writeFile(in, pnm);
  std::vector<std::string> argv = {"opj_compress", "-i", in, "-o", out};
  argv.insert(argv.end(), options.begin(), options.end());
  EXPECT_EQ(runProgram(argv).status, 0);
  size_t at = 0;
  for (int lines = 0; lines < 3; lines++) at = pnm.find('\n', at) + 1;
  return {pnm.substr(at), tarvotest::readFile(out)};
}

const char* kRgb = R"(
import sys
w, h = 61, 37
sys.stdout.buffer.write(b'P6\n%d %d\n255\n' % (w, h) +
    bytes(((x * 4 + y) % 256 if c == 0 else (y * 7) % 256 if c == 1 else (x * y) % 256)
          for y in range(h) for x in range(w) for c in range(3)))
)";

std::string decode(const std::string& coded, int chunk = 4096, int* rc = nullptr) {
  Source s(coded);
  Chain f(ipJPXFeed(s.feed, static_cast<int64_t>(coded.size())));
  int code = ipFeedReset(f);
  if (rc) *rc = code;
  return code == 0 ? drain(f, chunk) : "";
}

TEST(JPX, LosslessImagesDecodeToTheirPixels) {
  for (const char* extension : {"jp2", "j2k"}) {
    Image im = compress(kRgb, extension);
    EXPECT_TRUE(decode(im.coded) == im.pixels) << extension;
    EXPECT_TRUE(decode(im.coded, 5) == im.pixels) << extension;
    // A corrected Length takes in the line end and the word endstream.
    EXPECT_TRUE(decode(im.coded + "\r\nendstream") == im.pixels) << extension;
  }
}

TEST(JPX, SixteenBitSamplesArePackedMostSignificantFirst) {
  Image im = compress(R"(
import sys
w, h = 45, 33
sys.stdout.buffer.write(b'P5\n%d %d\n65535\n' % (w, h) +
    b''.join(((x * 1000 + y * 37) % 65536).to_bytes(2, 'big') for y in range(h) for x in range(w)))
)",
                      "j2k");
  EXPECT_TRUE(decode(im.coded) == im.pixels);
}

TEST(JPX, SubsampledComponentsStayInsideTheirData) {
  // Components of 61 x 37 samples on a 121 x 73 canvas.
  Image im = compress(kRgb, "j2k", {"-s", "2,2"});
  std::string got = decode(im.coded);
  ASSERT_EQ(got.size(), 121u * 73u * 3u);
  for (int y = 0; y < 37; y++)
    for (int x = 0; x < 61; x++)
      for (int c = 0; c < 3; c++)
        ASSERT_EQ(got[((2 * y) * 121 + 2 * x) * 3 + c], im.pixels[(y * 61 + x) * 3 + c]) << x << "," << y;
}

TEST(JPX, LoadImageChoosesTheReduction) {
  // 4,000 x 3,000 RGB is 36,000,000 bytes: loaded at reduction 1 (9,000,000 bytes).
  Image big = compress(R"(
import sys
w, h = 4000, 3000
row = bytes((x // 7) % 256 for x in range(w * 3))
sys.stdout.buffer.write(b'P6\n%d %d\n255\n' % (w, h) + row * h)
)",
                       "jp2");
  Source s(big.coded);
  IPFeed* f = ipJPXFeed(s.feed, static_cast<int64_t>(big.coded.size()));
  Chain chain(f);
  IPJPXImageInfo info{};
  ASSERT_EQ(ipFeedLoadImage(f, &info), 0);
  EXPECT_EQ(info.reduction, 1);
  EXPECT_EQ(info.width, 2000);
  EXPECT_EQ(info.height, 1500);
  EXPECT_EQ(info.components, 3);
  EXPECT_EQ(info.bitsPerComponent, 8);
  EXPECT_EQ(info.fullWidth, 4000);
  EXPECT_EQ(info.fullHeight, 3000);
  // The next reset decodes at that level.
  ASSERT_EQ(ipFeedReset(f), 0);
  std::string rows = drain(f, 1 << 16);
  ASSERT_EQ(rows.size(), 9000000u);
  EXPECT_EQ(static_cast<uint8_t>(rows[3 * 700]), (1400 * 3 / 7) % 256);

  // A small image is not reduced.
  Image small = compress(kRgb, "jp2");
  Source t(small.coded);
  Chain g(ipJPXFeed(t.feed, static_cast<int64_t>(small.coded.size())));
  ASSERT_EQ(ipFeedLoadImage(g, &info), 0);
  EXPECT_EQ(info.reduction, 0);
  EXPECT_EQ(info.width, 61);
  EXPECT_EQ(info.height, 37);
}

TEST(JPX, DataThatIsNotJpeg2000) {
  kvoClearError();
  int rc = 0;
  decode("not an image at all, just text", 4096, &rc);
  EXPECT_EQ(rc, KVO_ERR_OPEN);
  EXPECT_EQ(std::string(kvoErrorMessage()).rfind("Unsupported type of JPEG2000 image", 0), 0u) << kvoErrorMessage();
  decode("", 4096, &rc);
  EXPECT_EQ(rc, KVO_ERR_OPEN);
  Source s("junk");
  Chain f(ipJPXFeed(s.feed, 4));
  IPJPXImageInfo info{};
  EXPECT_EQ(ipFeedLoadImage(f, &info), KVO_ERR_FORMAT);
  EXPECT_EQ(std::string(kvoErrorMessage()), "Unable to load image");
  // Other feeds have no image to load.
  EXPECT_EQ(ipFeedLoadImage(s.feed, &info), 0);
}

// Sets a 32-bit field of the SIZ marker segment of a codestream (field 0 is Xsiz).
void setSiz(std::string* coded, int field, uint32_t value) {
  size_t at = coded->find("\xff\x51");
  ASSERT_NE(at, std::string::npos);
  for (int i = 0; i < 4; i++) (*coded)[at + 6 + 4 * field + i] = static_cast<char>(value >> (24 - 8 * i));
}

TEST(JPX, TilesAreBounded) {
  // A tiled image decodes as the untiled one does.
  Image tiled = compress(kRgb, "j2k", {"-t", "32,32", "-n", "3"});
  EXPECT_TRUE(decode(tiled.coded) == tiled.pixels);
  // A header of 600 x 37 pixels in tiles of one pixel: 22,200 tiles of three components are
  // refused before the library sets them up (which alone would take it seconds).
  std::string tiny = tiled.coded;
  setSiz(&tiny, 0, 600);  // Xsiz
  setSiz(&tiny, 4, 1);    // XTsiz
  setSiz(&tiny, 5, 1);    // YTsiz
  kvoClearError();
  int rc = 0;
  decode(tiny, 4096, &rc);
  EXPECT_EQ(rc, KVO_ERR_LIMIT);
  EXPECT_EQ(std::string(kvoErrorMessage()).rfind("JPEG2000 image too large to decode", 0), 0u) << kvoErrorMessage();
}

}  // namespace
