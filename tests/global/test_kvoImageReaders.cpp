// Image file readers: files made by ImageMagick (and a few BMPs made byte by byte) read in the
// order image insertion uses; samples and alpha planes compared with what ImageMagick reads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "global/kvoBmp.h"
#include "global/kvoError.h"
#include "global/kvoJPEG.h"
#include "global/kvoPNG.h"
#include "global/kvoTiff.h"
#include "support/testsupport.h"

namespace {

using tarvotest::runProgram;

// Outcome of one readImage call. Code 0 together with format 0 means the file could not be opened.
// A JPEG leaves samples empty because just its header is read, and photometric stays -1 except for
// TIFF.
struct Result {
  int code = 0;  // 0, or the error of the reader that recognised the file
  int format = 0, width = 0, height = 0, bits = 0, components = 0;
  bool hasAlpha = false;
  int photometric = -1;
  std::string samples, alpha;
};

// Readers in insertion order; the first that accepts the file wins. Decodes samples and alpha.
Result readImage(const std::string& path, const std::string& scratch) {
  Result r;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return r;
  kvoClearError();
  if (KVOImageStream* s = kvoJPEGDecodeFeedCreate(f)) {
    r.format = s->format, r.width = s->width, r.height = s->height, r.bits = s->bits, r.components = s->components;
    // The JPEG branch closes the file itself after freeing the feed; the PNG and BMP branches
    // leave that to their streams.
    kvoJPEGDecodeFeedFree(s);
    fclose(f);
    return r;
  }
  // The JPEG attempt has already read from the file and recorded an error for a non-JPEG. Without
  // the rewind the PNG reader would start in the wrong place, and without the clear the error
  // check after it would take the JPEG message for a PNG failure.
  rewind(f);
  kvoClearError();
  if (KVOImageStream* s = kvoPNGFileDecompress(f, nullptr)) {
    r.format = s->format, r.width = s->width, r.height = s->height, r.bits = s->bits, r.components = s->components;
    r.hasAlpha = s->alpha != nullptr;
    // One alpha byte per pixel. The plane belongs to the stream, so it has to be copied before the
    // stream is freed.
    if (s->alpha) r.alpha.assign(reinterpret_cast<char*>(s->alpha), static_cast<size_t>(s->width) * s->height);
    r.code = kvoPNGWriteDataToFile(s, scratch.c_str());
    kvoPNGDecompressFree(s, 1);
    // The scratch file is reused between calls, so it is read only after a successful write;
    // otherwise samples from an earlier image could show up under a failed one.
    if (!r.code) r.samples = tarvotest::readFile(scratch);
    return r;
  }
  // A null stream with no error means the file is no PNG and the search goes on. With an error
  // set, the file was taken for a PNG but is unusable, so no other reader gets a try.
  if ((r.code = kvoErrorCode()) != 0) {
    fclose(f);
    return r;
  }
  char converted[KVO_PATH_SIZE];
  // This reader takes the path and not the open file, so the file must still be closed on each way
  // out of the branch.
  if (KVOImageStream* s = kvoTIFFFileDecompress(path.c_str(), converted)) {
    r.format = s->format, r.width = s->width, r.height = s->height, r.bits = s->bits, r.components = s->components;
    r.photometric = s->photometric;
    r.code = kvoTIFFWriteDataToFile(s, scratch.c_str());
    r.hasAlpha = s->hasAlpha;
    if (s->alpha) r.alpha.assign(reinterpret_cast<char*>(s->alpha), static_cast<size_t>(s->width) * s->height);
    kvoTIFFDecompressFree(s);
    // A non-empty name is a file the reader created along the way. The caller has to delete it,
    // after the stream is freed, and the check on unlink proves that it really existed.
    if (converted[0]) {
      EXPECT_EQ(unlink(converted), 0);
    }
    fclose(f);
    if (!r.code) r.samples = tarvotest::readFile(scratch);
    return r;
  }
  // Only the unsupported-image code ends the search here. Any other TIFF error is cleared and the
  // BMP reader is tried, so a damaged TIFF ends up with the code the BMP attempt leaves.
  if (kvoErrorCode() == KVO_ERR_UNSUPPORTED_IMAGE) {
    r.code = KVO_ERR_UNSUPPORTED_IMAGE;
    fclose(f);
    return r;
  }
  kvoClearError();
  if (KVOImageStream* s = kvoBMPFileDecompress(f, path.c_str())) {
    r.format = s->format, r.width = s->width, r.height = s->height, r.bits = s->bits, r.components = s->components;
    r.code = kvoBMPWriteDataToFile(s, scratch.c_str());
    kvoBMPDecompressFree(s);
    if (!r.code) r.samples = tarvotest::readFile(scratch);
    return r;
  }
  // The -1 keeps the result nonzero even if the last reader failed without recording a code.
  r.code = kvoErrorCode() ? kvoErrorCode() : -1;
  fclose(f);
  return r;
}

// Runs convert and returns its standard output, so a call ending in "rgb:-" yields raw samples to
// compare with. It uses EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value.
std::string magick(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"convert"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = runProgram(argv);
  EXPECT_EQ(r.status, 0) << args[0];
  return r.out;
}

// A failed ASSERT leaves this helper but not the calling test, which carries on and fails later on
// the absent file.
void makeWithMagick(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"convert"};
  argv.insert(argv.end(), args.begin(), args.end());
  ASSERT_EQ(runProgram(argv).status, 0) << args.back();
}

// A BMP with a 40-byte header: `height` negative for top-down; rows given top first.
std::string bmpFile(int width, int height, int bpp, const std::vector<std::string>& rowsTopFirst,
                    const std::string& palette = "", uint32_t used = 0, uint32_t compression = 0) {
  // Writes the low n bytes of v, least significant first: 2834 in four bytes is 12 0B 00 00 in
  // hex. A negative height passes through as two's complement, so -2 becomes FE FF FF FF.
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
  };
  std::string data;
  int rows = height < 0 ? -height : height;
  for (int i = 0; i < rows; i++) {
    // Bottom-up files store the last row first: with two rows, i = 0 picks row 1. Each row is then
    // padded to a multiple of four bytes, so 9 bytes of 24-bit pixels become 12.
    std::string row = rowsTopFirst[height < 0 ? i : rows - 1 - i];
    while (row.size() % 4) row.push_back('\0');
    data += row;
  }
  // Pixels start after the 14-byte file header, the 40-byte info header and the palette: 54
  // without a palette, 62 with two entries.
  uint32_t offset = 54 + static_cast<uint32_t>(palette.size());
  return "BM" + le(offset + static_cast<uint32_t>(data.size()), 4) + le(0, 4) + le(offset, 4) + le(40, 4) +
         le(static_cast<uint32_t>(width), 4) + le(static_cast<uint32_t>(height), 4) + le(1, 2) + le(bpp, 2) +
         le(compression, 4) + le(static_cast<uint32_t>(data.size()), 4) + le(2834, 4) + le(2834, 4) +
         le(used, 4) + le(0, 4) + palette + data;
}

}  // namespace

TEST(ImageReaders, SamplesAndAlphaAsImageMagickReadsThem) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  const std::string grad = dir.file("grad.png"), rgba = dir.file("rgba.png");
  makeWithMagick({"-size", "17x11", "gradient:red-blue", "-depth", "8", grad});
  // The second gradient becomes the alpha plane of the first, so alpha varies down the picture and
  // misplaced rows would be noticed.
  makeWithMagick({"-size", "17x11", "gradient:red-blue", "(", "-size", "17x11", "gradient:white-black", ")",
                  "-alpha", "off", "-compose", "CopyOpacity", "-composite", rgba});
  struct Fixture {
    const char* name;
    std::vector<std::string> make;  // convert arguments; the output name is appended
    int format, components;
    bool alpha;
  };
  // Components never count alpha, so grey with alpha is 1, and palette images are expected
  // expanded to 3. At 17x11 with 16x16 tiles, the second tile column holds a single pixel column,
  // which tests the clipping of partial tiles.
  const Fixture fixtures[] = {
      {"rgba16.png", {rgba}, KVO_IMAGE_PNG, 3, true},
      {"rgba8.png", {rgba, "-depth", "8"}, KVO_IMAGE_PNG, 3, true},
      {"rgb16.png", {grad, "-depth", "16", "-define", "png:color-type=2"}, KVO_IMAGE_PNG, 3, false},
      {"pal.png", {grad, "-colors", "5", "-define", "png:color-type=3"}, KVO_IMAGE_PNG, 3, false},
      {"paltrns.png", {rgba, "-channel", "A", "-threshold", "50%", "+channel", "-depth", "8", "-colors", "6", "-type",
                       "PaletteAlpha"}, KVO_IMAGE_PNG, 3, true},
      {"ga.png", {rgba, "-colorspace", "gray", "-depth", "8", "-define", "png:color-type=4"}, KVO_IMAGE_PNG, 1, true},
      {"grey.png", {grad, "-colorspace", "gray", "-define", "png:color-type=0"}, KVO_IMAGE_PNG, 1, false},
      {"inter.png", {rgba, "-depth", "8", "-interlace", "PNG"}, KVO_IMAGE_PNG, 3, true},
      {"rgba.tif", {rgba, "-depth", "8"}, KVO_IMAGE_TIFF, 3, true},
      {"tiled.tif", {rgba, "-depth", "8", "-define", "tiff:tile-geometry=16x16", "-compress", "lzw"}, KVO_IMAGE_TIFF, 3, true},
      {"planar.tif", {grad, "-interlace", "plane"}, KVO_IMAGE_TIFF, 3, false},
      {"pal.tif", {grad, "-colors", "7", "-type", "palette"}, KVO_IMAGE_TIFF, 3, false},
      {"grey.tif", {grad, "-colorspace", "gray"}, KVO_IMAGE_TIFF, 1, false},
  };
  for (const Fixture& fx : fixtures) {
    SCOPED_TRACE(fx.name);
    std::string path = dir.file(fx.name);
    std::vector<std::string> args = fx.make;
    args.push_back(path);
    makeWithMagick(args);
    Result r = readImage(path, dir.file("raw"));
    ASSERT_EQ(r.code, 0) << kvoErrorMessage();
    EXPECT_EQ(r.format, fx.format);
    EXPECT_EQ(r.width, 17);
    EXPECT_EQ(r.height, 11);
    EXPECT_EQ(r.bits, 8);
    EXPECT_EQ(r.components, fx.components);
    EXPECT_EQ(r.hasAlpha, fx.alpha);
    // The reference is read from the same file and not from the source picture, so changes made by
    // convert while writing, such as colour reduction, cannot cause a mismatch.
    EXPECT_EQ(r.samples, magick({path, "-depth", "8", fx.components == 1 ? "gray:-" : "rgb:-"}));
    if (fx.alpha) {
      EXPECT_EQ(r.alpha, magick({path, "-alpha", "extract", "-depth", "8", "gray:-"}));
    }
  }
}

TEST(ImageReaders, BmpLayouts) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  // Three pixels a row over two rows: red, green, blue / white, grey, black (stored BGR).
  std::vector<std::string> rows24 = {std::string("\0\0\xff\0\xff\0\xff\0\0", 9),
                                     std::string("\xff\xff\xff\x80\x80\x80\0\0\0", 9)};
  // The fourth byte of each pixel is filler and must not appear in the samples or be reported as a
  // component.
  std::vector<std::string> rows32 = {std::string("\0\0\xff\0\0\xff\0\0\xff\0\0\0", 12),
                                     std::string("\xff\xff\xff\0\x80\x80\x80\0\0\0\0\0", 12)};
  // All three colour layouts must produce these bytes: RGB order, top row first, no padding. The
  // explicit lengths are needed because the literals contain zero bytes.
  const std::string rgb = std::string("\xff\0\0\0\xff\0\0\0\xff\xff\xff\xff\x80\x80\x80\0\0\0", 18);
  // Two palette entries of four bytes, white at index 0 and black at index 1. The stored A0 40
  // therefore has to come back as 5F BF. Ten pixels take two bytes, and the two padding bytes of
  // the stored row are dropped.
  const std::string whiteFirst("\xff\xff\xff\0\0\0\0\0", 8);
  struct Case {
    const char* name;
    std::string file;
    int bits, components;
    std::string samples;
  } cases[] = {
      {"bottomup24", bmpFile(3, 2, 24, rows24), 8, 3, rgb},
      {"topdown24", bmpFile(3, -2, 24, rows24), 8, 3, rgb},
      {"bgrx32", bmpFile(3, 2, 32, rows32), 8, 3, rgb},
      // White first: set bits are black, so the rows come back inverted.
      {"white1", bmpFile(10, 2, 1, {std::string("\xa0\x40", 2), std::string("\x0f\xc0", 2)}, whiteFirst, 2), 1, 1,
       std::string("\x5f\xbf\xf0\x3f", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file(std::string(c.name) + ".bmp");
    tarvotest::writeFile(path, c.file);
    Result r = readImage(path, dir.file("raw"));
    ASSERT_EQ(r.code, 0) << kvoErrorMessage();
    EXPECT_EQ(r.format, KVO_IMAGE_BMP);
    EXPECT_EQ(r.bits, c.bits);
    EXPECT_EQ(r.components, c.components);
    EXPECT_EQ(r.samples, c.samples);
    // The 1-bit case is checked against the handwritten bytes alone; colour cases are also
    // compared with convert.
    if (c.components == 3) {
      EXPECT_EQ(r.samples, magick({path, "-depth", "8", "rgb:-"}));
    }
  }
  // Image tools write the later header versions: 124 bytes by default (24-bit), and 32-bit
  // pictures with alpha as bit fields.
  const std::vector<std::string> made[] = {
      {"-type", "TrueColor", "BMP:"},
      {"-type", "TrueColor", "BMP3:"},
      {"-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel", "BMP:"},
  };
  for (const std::vector<std::string>& args : made) {
    SCOPED_TRACE(args[0] + " " + args.back());
    std::string path = dir.file("magick.bmp");
    std::vector<std::string> argv = {"-size", "5x3", "gradient:orange-purple"};
    // The last argument is a format prefix, not an option, so it is held back here and joined to
    // the path, as in "BMP3:" plus the file name.
    argv.insert(argv.end(), args.begin(), args.end() - 1);
    argv.push_back(args.back() + path);
    makeWithMagick(argv);
    Result r = readImage(path, dir.file("raw"));
    ASSERT_EQ(r.code, 0) << kvoErrorMessage();
    EXPECT_EQ(r.format, KVO_IMAGE_BMP);
    EXPECT_EQ(r.samples, magick({path, "-depth", "8", "rgb:-"}));
  }
}

TEST(ImageReaders, UnsupportedLayoutsFailWithCode55) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  std::string t16 = dir.file("t16.tif");
  makeWithMagick({"-size", "9x4", "gradient:red-blue", "-depth", "16", t16});
  // 256 entries of four bytes each. The two 8-bit files differ only in the palette count in the
  // header: 256 gives the indexed message, 0 the colour space one.
  std::string palette(1024, '\0');
  const std::pair<std::string, std::string> cases[] = {
      {t16, "Image has an unsupported colour space"},
      {"indexed.bmp", "Indexed Bitmap Images are not supported"},
      {"rle.bmp", "Compressed Bitmaps are not supported"},
      {"grey8.bmp", "Image has an unsupported colour space"},
  };
  tarvotest::writeFile(dir.file("indexed.bmp"), bmpFile(4, 2, 8, {"abcd", "efgh"}, palette, 256));
  tarvotest::writeFile(dir.file("rle.bmp"), bmpFile(4, 2, 24, {std::string(12, 'a'), std::string(12, 'b')}, "", 0, 1));
  tarvotest::writeFile(dir.file("grey8.bmp"), bmpFile(4, 2, 8, {"abcd", "efgh"}, palette, 0));
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    // The TIFF already carries its full path, while the BMP names are relative to the temporary
    // folder.
    std::string path = name[0] == '/' ? name : dir.file(name);
    Result r = readImage(path, dir.file("raw"));
    EXPECT_EQ(r.code, KVO_ERR_UNSUPPORTED_IMAGE);
    EXPECT_EQ(kvoErrorMessage(), message);
  }
}

TEST(ImageReaders, JpegHeaderOnly) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  std::string path = dir.file("x.jpg");
  makeWithMagick({"-size", "21x8", "gradient:red-blue", path});
  Result r = readImage(path, dir.file("raw"));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.format, KVO_IMAGE_JPEG);
  EXPECT_EQ(r.width, 21);
  EXPECT_EQ(r.height, 8);
  EXPECT_EQ(r.components, 3);
  // Not a JPEG: the library's message under code 32.
  tarvotest::writeFile(dir.file("no.jpg"), "hello, this is text");
  // Calls the JPEG reader directly because readImage would clear its error and go on to the other
  // formats.
  FILE* f = fopen(dir.file("no.jpg").c_str(), "rb");
  kvoClearError();
  EXPECT_EQ(kvoJPEGDecodeFeedCreate(f), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_SYSTEM);
  EXPECT_NE(std::string(kvoErrorMessage()).find("JPEG Compression Engine : "), std::string::npos);
  // A failed create leaves the file open for the caller, which readImage relies on when it rewinds
  // and tries the next reader.
  fclose(f);
}

TEST(ImageReaders, FilesCutInHalfFailCleanly) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  std::string rgba = dir.file("rgba.png");
  makeWithMagick({"-size", "64x48", "plasma:fractal", "-seed", "3", "(", "-size", "64x48", "gradient:", ")", "-alpha",
                  "off", "-compose", "CopyOpacity", "-composite", "-depth", "8", rgba});
  const std::vector<std::vector<std::string>> makes = {
      {rgba, dir.file("a.png")},
      {rgba, "-interlace", "PNG", dir.file("b.png")},
      {rgba, "-compress", "lzw", dir.file("c.tif")},
      {rgba, "-define", "tiff:tile-geometry=16x16", dir.file("d.tif")},
      {rgba, "-alpha", "off", "-type", "truecolor", "bmp3:" + dir.file("e.bmp")},
      {rgba, "-colors", "9", "-type", "palette", dir.file("f.tif")},
  };
  for (const auto& make : makes) {
    makeWithMagick(make);
    std::string path = make.back();
    // The prefix tells convert which BMP version to write and is not part of the file name, so its
    // five characters are removed before reading.
    if (path.rfind("bmp3:", 0) == 0) path = path.substr(5);
    SCOPED_TRACE(path);
    std::string whole = tarvotest::readFile(path);
    ASSERT_GT(whole.size(), 100u);
    // The whole file has to read correctly first; otherwise a failure of the half would prove
    // nothing about the cut.
    ASSERT_EQ(readImage(path, dir.file("raw")).code, 0) << kvoErrorMessage();
    tarvotest::writeFile(path, whole.substr(0, whole.size() / 2));
    Result r = readImage(path, dir.file("raw"));
    // Any nonzero code will do, because the failure may come from opening the stream, from
    // decoding, or from a later reader in the search.
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(r.samples.empty());
  }
}

// Rows handed on as they are decoded (the print stripes' path): the same samples as the whole
// decode, in order; the row function's answer stops the decoding; a cut file fails.
TEST(ImageReaders, PngRowsHandedOnOneByOne) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  const std::string grad = dir.file("grad.png");
  makeWithMagick({"-size", "17x11", "gradient:red-blue", "-depth", "8", grad});
  // Collects what the row function receives. rowBytes must be set before reading starts, as the
  // row pointer comes without a length. stopAt = -1 matches no row, so by default every row is
  // accepted.
  struct Rows {
    std::string samples;
    std::vector<int32_t> ys;
    size_t rowBytes = 0;
    int32_t stopAt = -1;
  };
  // Returns -1 if the file cannot be opened or recognised, otherwise whatever kvoPNGReadRows
  // returns. The file is closed here only when no stream was created.
  auto stream = [](const std::string& path, Rows* rows) {
    FILE* f = fopen(path.c_str(), "rb");
    KVOImageStream* s = f ? kvoPNGFileDecompress(f, nullptr) : nullptr;
    if (!s) {
      if (f) fclose(f);
      return -1;
    }
    // One byte per sample, even for the 16-bit source: 17 * 3 = 51 for colour and 17 for grey.
    rows->rowBytes = static_cast<size_t>(s->width) * s->components;
    // The lambda captures nothing and reaches its state through the context pointer. A nonzero
    // answer stops the decoding and comes back as the result of kvoPNGReadRows, here 7.
    int rc = kvoPNGReadRows(s, [](void* context, const uint8_t* row, int32_t y) {
      auto* r = static_cast<Rows*>(context);
      r->samples.append(reinterpret_cast<const char*>(row), r->rowBytes);
      r->ys.push_back(y);
      return y == r->stopAt ? 7 : 0;
    }, rows);
    kvoPNGDecompressFree(s, 1);
    return rc;
  };
  const std::vector<std::vector<std::string>> makes = {
      {grad, "-colorspace", "gray", "-define", "png:color-type=0"},
      {grad, "-depth", "16", "-define", "png:color-type=2"},
      {grad, "-interlace", "PNG", "-define", "png:color-type=2"},
  };
  int n = 0;
  // Taken by value because the output path is appended to the arguments.
  for (auto make : makes) {
    const std::string path = dir.file("rows" + std::to_string(n++) + ".png");
    make.push_back(path);
    makeWithMagick(make);
    SCOPED_TRACE(path);
    Rows rows;
    ASSERT_EQ(stream(path, &rows), 0) << kvoErrorMessage();
    EXPECT_EQ(rows.samples, magick({path, "-depth", "8", make[1] == "-colorspace" ? "gray:-" : "rgb:-"}));
    ASSERT_EQ(rows.ys.size(), 11u);
    // Row numbers must run from 0 to 10 without gaps or repeats, for the interlaced file too,
    // although its passes do not store complete rows in order.
    for (int32_t y = 0; y < 11; y++) EXPECT_EQ(rows.ys[static_cast<size_t>(y)], y);
    Rows stopped;
    stopped.stopAt = 3;
    EXPECT_EQ(stream(path, &stopped), 7);
    // The row that asks for the stop is itself delivered, so stopping at 3 gives rows 0 to 3.
    EXPECT_EQ(stopped.ys.size(), 4u);
  }
  // The second file made above, the 16-bit colour one without interlacing.
  const std::string whole = tarvotest::readFile(dir.file("rows1.png"));
  tarvotest::writeFile(dir.file("cut.png"), whole.substr(0, whole.size() / 2));
  Rows cut;
  EXPECT_NE(stream(dir.file("cut.png"), &cut), 0);
  // Rows decoded before the cut may already have been handed on, so a caller must check the result
  // and not rely on having received some rows.
  EXPECT_LT(cut.ys.size(), 11u);
}
