// Image stream writers: every colour kind in every format, checked against what ImageMagick,
// pngcheck, tiffinfo and djpeg read back from the files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "global/kvoBmp.h"
#include "global/kvoError.h"
#include "global/kvoImageStream.h"
#include "global/kvoTiff.h"
#include "support/testsupport.h"

namespace {

using tarvotest::runProgram;

// Thirteen columns do not fill whole bytes at one bit a pixel: a bilevel row takes two bytes, with
// five pixels in the second and three bits to spare. An RGB row of 39 bytes needs one pad byte in
// a BMP.
constexpr int kWidth = 13, kHeight = 5;

size_t rowBytes(int kind) {
  switch (kind) {
    case 1:
    case 2: return (kWidth + 7) / 8;
    case 3: return kWidth;
    case 4: return kWidth * 3;
    default: return kWidth * 4;
  }
}

// Rows of a kind, top first: a pattern that differs in every row and column.
std::string pattern(int kind) {
  std::string rows;
  size_t n = rowBytes(kind);
  for (int y = 0; y < kHeight; y++)
    for (size_t i = 0; i < n; i++) rows.push_back(static_cast<char>((y * 53 + i * 29 + (i % 3) * 71) & 0xff));
  if (kind == 1 || kind == 2)  // pad bits past the width stay clear
    for (int y = 0; y < kHeight; y++) rows[y * n + n - 1] &= static_cast<char>(0xf8);
  return rows;
}

// Writes the rows through a stream (BMP: bottom row first, as the stream stores them).
int writeRows(int format, int kind, const std::string& path, const std::string& rows, int dpi = 72,
              const char* copyright = nullptr, const char* comment = nullptr) {
  KVOImageStream* s = kvoImageStreamCreate(format, path.c_str());
  if (!s) return kvoErrorCode();
  kvoImageStreamSetInvertBilevel(s);
  int code = s->open(s, kWidth, kHeight, dpi, copyright, comment, kind);
  size_t n = rowBytes(kind);
  for (int y = 0; y < kHeight && !code; y++) {
    // For a BMP, y = 0 fetches row 4 and y = 4 fetches row 0; the other formats take the rows in
    // order.
    int source = format == KVO_IMAGE_BMP ? kHeight - 1 - y : y;
    // The row is copied because writeLine may alter its buffer, as the BMP writer does when it
    // swaps red and blue, while the caller still compares against the original rows.
    std::string row = rows.substr(source * n, n);
    code = s->writeLine(s, reinterpret_cast<uint8_t*>(row.data()));
  }
  // Close runs even after a failed open or write, and an error from those steps takes precedence
  // over the one that close returns.
  int closed = kvoImageStreamClose(s);
  return code ? code : closed;
}

// Bilevel rows widened to one grey byte a pixel (set bit: white).
std::string widenBits(const std::string& rows) {
  // The leftmost pixel is the highest bit: x = 9 reads byte 1 and shifts it right by 7 - 1 = 6.
  // The pad bits are not visited, because x stops at the width.
  std::string grey;
  size_t n = rowBytes(1);
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++)
      grey.push_back((rows[y * n + x / 8] >> (7 - x % 8)) & 1 ? '\xff' : '\0');
  return grey;
}

std::string magick(const std::string& path, const std::string& as) {
  auto r = runProgram({"convert", path, "-depth", "8", as + ":-"});
  EXPECT_EQ(r.status, 0) << path;
  return r.out;
}

// JPEG pixels as djpeg decodes them.
std::string djpeg(const std::string& path) {
  // The PNM output carries a header, so comparing two results also compares width, height and
  // whether the image is grey or colour.
  auto r = runProgram({"djpeg", "-pnm", path});
  EXPECT_EQ(r.status, 0) << path;
  return r.out;
}

// The same pixels compressed by cjpeg at quality 85, then decoded.
std::string cjpegReference(const tarvotest::TempDir& dir, const std::string& pixels, bool grey) {
  std::string pnm = (grey ? "P5\n" : "P6\n") + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n" + pixels;
  tarvotest::writeFile(dir.file("ref.pnm"), pnm);
  // JPEG is lossy, so the rows themselves cannot be expected back. Compressing the same pixels at
  // 85, the quality a new stream starts with, gives a result that can be compared exactly.
  auto r = runProgram({"cjpeg", "-quality", "85", "-outfile", dir.file("ref.jpg"), dir.file("ref.pnm")});
  EXPECT_EQ(r.status, 0);
  return djpeg(dir.file("ref.jpg"));
}

// Black is added to each ink, the sum is capped at 255 and then taken from 255: ink 20 with black
// 30 gives 205, ink 200 with black 100 gives 0. The casts keep bytes above 127 from turning
// negative where char is signed.
std::string cmykToRgbFormula(const std::string& cmyk) {
  std::string rgb;
  for (size_t i = 0; i + 3 < cmyk.size(); i += 4) {
    int k = static_cast<uint8_t>(cmyk[i + 3]);
    for (int c = 0; c < 3; c++) rgb.push_back(static_cast<char>(255 - std::min(255, static_cast<uint8_t>(cmyk[i + c]) + k)));
  }
  return rgb;
}

struct Case {
  int format;
  int kind;
  int code;  // 0: accepted
};

}  // namespace

TEST(ImageStream, EveryKindInEveryFormat) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  const Case cases[] = {
      {KVO_IMAGE_PNG, 1, 0},  {KVO_IMAGE_PNG, 2, 0},   {KVO_IMAGE_PNG, 3, 0},   {KVO_IMAGE_PNG, 4, 0},
      {KVO_IMAGE_PNG, 5, 14}, {KVO_IMAGE_PNG, 6, 0},   {KVO_IMAGE_TIFF, 1, 0},  {KVO_IMAGE_TIFF, 2, 0},
      {KVO_IMAGE_TIFF, 3, 0}, {KVO_IMAGE_TIFF, 4, 0},  {KVO_IMAGE_TIFF, 5, 0},  {KVO_IMAGE_TIFF, 6, 0},
      {KVO_IMAGE_TIFF, 7, 14}, {KVO_IMAGE_BMP, 1, 0},  {KVO_IMAGE_BMP, 2, 19},  {KVO_IMAGE_BMP, 3, 0},
      {KVO_IMAGE_BMP, 4, 0},  {KVO_IMAGE_BMP, 5, 19},  {KVO_IMAGE_BMP, 6, 19},  {KVO_IMAGE_JPEG, 1, 19},
      {KVO_IMAGE_JPEG, 2, 19}, {KVO_IMAGE_JPEG, 3, 0}, {KVO_IMAGE_JPEG, 4, 0},  {KVO_IMAGE_JPEG, 5, 0},
      {KVO_IMAGE_JPEG, 6, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format) + " kind " + std::to_string(c.kind));
    // Kind 7 has no pattern of its own, so rows of kind 4 are built for it; writeRows still gets
    // 7, which is what has to be refused.
    int kind = c.kind > 6 ? 4 : c.kind;
    std::string rows = pattern(kind);
    std::string out = dir.file("out" + std::to_string(c.format) + "_" + std::to_string(c.kind));
    kvoClearError();
    int code = writeRows(c.format, c.kind, out, rows);
    ASSERT_EQ(code, c.code) << kvoErrorMessage();
    if (code) continue;
    if (c.format == KVO_IMAGE_JPEG) {
      // A CMYK JPEG is expected to decode as RGB, so the reference is made from converted pixels:
      // 52 bytes a row become 39.
      std::string pixels = kind == 5 ? cmykToRgbFormula(rows) : rows;
      EXPECT_EQ(djpeg(out), cjpegReference(dir, pixels, kind == 3));
    } else if (kind <= 2) {
      EXPECT_EQ(magick(out, "gray"), widenBits(rows));
    } else if (kind == 3) {
      EXPECT_EQ(magick(out, "gray"), rows);
    } else if (kind == 4) {
      EXPECT_EQ(magick(out, "rgb"), rows);
    } else if (kind == 5) {
      EXPECT_EQ(magick(out, "cmyk"), rows);
    } else {
      EXPECT_EQ(magick(out, "rgba"), rows);
    }
  }
}

TEST(ImageStream, ResolutionAndTexts) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  // The expected figures equal dpi times 39.36, rounded to nearest: 72 gives 2833.92, 96 gives
  // 3778.56 and 300 gives exactly 11808.
  const std::pair<int, const char*> table[] = {{72, "2834"}, {300, "11808"}, {96, "3779"}};
  for (auto [dpi, ppm] : table) {
    std::string png = dir.file("r.png"), bmp = dir.file("r.bmp");
    ASSERT_EQ(writeRows(KVO_IMAGE_PNG, 3, png, pattern(3), dpi), 0);
    auto check = runProgram({"pngcheck", "-v", "-t", png});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find(std::string(ppm) + "x" + ppm + " pixels/meter"), std::string::npos) << check.out;
    // Null texts still give both chunks, empty.
    EXPECT_NE(check.out.find("keyword: Comment"), std::string::npos);
    EXPECT_NE(check.out.find("keyword: Copyright"), std::string::npos);
    ASSERT_EQ(writeRows(KVO_IMAGE_BMP, 4, bmp, pattern(4), dpi), 0);
    std::string header = tarvotest::readFile(bmp);
    ASSERT_GE(header.size(), 54u);
    uint32_t x, y;
    // The two resolution fields lie 24 and 28 bytes into the info header, which follows a 14-byte
    // file header, hence 38 and 42. They are stored little-endian, and the plain copy relies on a
    // host with that byte order.
    memcpy(&x, header.data() + 38, 4);
    memcpy(&y, header.data() + 42, 4);
    EXPECT_EQ(std::to_string(x), ppm);
    EXPECT_EQ(std::to_string(y), ppm);
  }
  std::string jpg = dir.file("t.jpg");
  ASSERT_EQ(writeRows(KVO_IMAGE_JPEG, 4, jpg, pattern(4), 300, "(c) Someone", "Made here"), 0);
  std::string data = tarvotest::readFile(jpg);
  EXPECT_LT(data.find("(c) Someone"), data.find("Made here"));
  auto info = runProgram({"jpeginfo", "-c", jpg});
  EXPECT_EQ(info.status, 0) << info.out;
}

TEST(ImageStream, TiffPagesCompressionAndDescription) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  std::string path = dir.file("pages.tif");
  KVOImageStream* s = kvoImageStreamCreate(KVO_IMAGE_TIFF, path.c_str());
  ASSERT_NE(s, nullptr);
  kvoImageStreamSetInvertBilevel(s);
  const int kinds[3] = {1, 4, 3};
  const char* comments[3] = {"first", nullptr, "third"};
  for (int p = 0; p < 3; p++) {
    // Opening the same stream again without a close starts the next page; the single close after
    // the loop finishes the file.
    ASSERT_EQ(s->open(s, kWidth, kHeight, 150, p == 2 ? "mine" : nullptr, comments[p], kinds[p]), 0);
    std::string rows = pattern(kinds[p]);
    size_t n = rowBytes(kinds[p]);
    for (int y = 0; y < kHeight; y++) {
      std::string row = rows.substr(y * n, n);
      ASSERT_EQ(s->writeLine(s, reinterpret_cast<uint8_t*>(row.data())), 0);
    }
  }
  ASSERT_EQ(kvoImageStreamClose(s), 0);
  auto info = runProgram({"tiffinfo", "-D", path});
  ASSERT_EQ(info.status, 0);
  size_t dirs = 0;
  for (size_t at = 0; (at = info.out.find("TIFF Directory at", at)) != std::string::npos; at++) dirs++;
  EXPECT_EQ(dirs, 3u);
  EXPECT_NE(info.out.find("CCITT Group 4"), std::string::npos);
  EXPECT_NE(info.out.find("PackBits"), std::string::npos);
  EXPECT_NE(info.out.find("min-is-white"), std::string::npos);
  EXPECT_NE(info.out.find("ImageDescription: first \n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("ImageDescription:  \n"), std::string::npos);
  EXPECT_NE(info.out.find("ImageDescription: third mine"), std::string::npos);
  // The bilevel page was inverted under min-is-white, so it reads back as the rows given.
  EXPECT_EQ(magick(path + "[0]", "gray"), widenBits(pattern(1)));
}

TEST(ImageStream, BmpRowsPaddedAndSwappedInPlace) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  std::string path = dir.file("p.bmp");
  KVOImageStream* s = kvoImageStreamCreate(KVO_IMAGE_BMP, path.c_str());
  ASSERT_EQ(s->open(s, 3, 1, 72, nullptr, nullptr, 4), 0);
  uint8_t row[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_EQ(s->writeLine(s, row), 0);
  const uint8_t bgr[9] = {3, 2, 1, 6, 5, 4, 9, 8, 7};
  // The swap of red and blue happens in the caller's own buffer, so a row must be writable and no
  // longer holds RGB after the call.
  EXPECT_EQ(memcmp(row, bgr, 9), 0);
  ASSERT_EQ(kvoImageStreamClose(s), 0);
  std::string file = tarvotest::readFile(path);
  // Nine data bytes are padded to the next multiple of four, 12. A 24-bit BMP has no palette, so
  // the pixels start right after the 54 header bytes.
  ASSERT_EQ(file.size(), 54u + 12u);
  EXPECT_EQ(file.substr(54), std::string(reinterpret_cast<const char*>(bgr), 9) + std::string(3, '\0'));
  // 1-bit: black first, then white.
  ASSERT_EQ(writeRows(KVO_IMAGE_BMP, 1, path, pattern(1)), 0);
  file = tarvotest::readFile(path);
  // Two four-byte palette entries follow the headers, so index 0 is black and a set bit is white.
  // The explicit length is needed because the literal starts with zero bytes.
  EXPECT_EQ(file.substr(54, 8), std::string("\0\0\0\0\xff\xff\xff\xff", 8));
}

TEST(ImageStream, FactoryAndRefusals) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  for (int format : {0, 2, 5, 0x30, 17}) {
    kvoClearError();
    EXPECT_EQ(kvoImageStreamCreate(format, "x"), nullptr) << format;
    EXPECT_EQ(kvoErrorCode(), KVO_ERR_FORMAT);
  }
  std::string longPath(700, 'a');
  // The extra bit 0x40 is accepted but not kept in the format, and the path of 700 characters is
  // cut to 511. This stream is closed without having been opened, which must succeed.
  KVOImageStream* s = kvoImageStreamCreate(KVO_IMAGE_PNG | 0x40, longPath.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->format, KVO_IMAGE_PNG);
  EXPECT_EQ(strlen(s->path), 511u);
  EXPECT_EQ(kvoImageStreamClose(s), 0);
  // A refused JPEG kind leaves nothing open; a stream that failed to open still closes.
  std::string path = dir.file("k1.jpg");
  s = kvoImageStreamCreate(KVO_IMAGE_JPEG, path.c_str());
  EXPECT_EQ(s->quality, 85);
  EXPECT_EQ(s->open(s, 4, 4, 72, nullptr, nullptr, 1), KVO_ERR_RANGE);
  EXPECT_STREQ(kvoErrorMessage(), "Invalid bit depth for jpeg stream");
  EXPECT_EQ(kvoImageStreamClose(s), 0);
  // The temporary path string is gone once this statement ends, so open has to work from the
  // stream's own copy. The factory does not mind the missing directory; the failure comes from
  // open.
  s = kvoImageStreamCreate(KVO_IMAGE_PNG, (dir.path + "/missing/x.png").c_str());
  EXPECT_EQ(s->open(s, 4, 4, 72, nullptr, nullptr, 3), KVO_ERR_CREATE);
  EXPECT_EQ(kvoImageStreamClose(s), 0);
}
