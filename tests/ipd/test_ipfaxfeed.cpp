// CCITT fax decoders: bitmaps compressed by libtiff (Group 4, Group 3 one-dimensional with
// and without fill), the same data with its EOLs removed, row widths, BlackIs1, the end of
// facsimile block, uncompressed mode, damaged data and corpus images against mutool.
#include <gtest/gtest.h>

#include <string>

#include "feedtest.h"
#include "ipd/ipfax4feed.h"
#include "ipd/ipfaxfeed.h"

using feedtest::Chain;
using feedtest::drain;
using feedtest::drainGetc;
using feedtest::invert;
using feedtest::python;
using feedtest::Source;

namespace {

struct Coded {
  std::string pbm;  // the bitmap, 1 = black
  std::string g4, g3, g3fill, g3bare;
};

// A bitmap of width W, coded four ways; g3bare is the one-dimensional data without EOLs.
Coded code(int W, int H, int seed) {
  std::string program = std::string(feedtest::kBilevelPython) + R"(
import re
W, H = )" + std::to_string(W) + ", " + std::to_string(H) + R"(
rows = bitmap(W, H, )" + std::to_string(seed) + R"()
g3 = ccitt(rows, W, 'g3:1d')
bits = ''.join(format(b, '08b') for b in g3).replace('000000000001', '')
bits += '0' * (-len(bits) % 8)
bare = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
out(pbm(rows, W), ccitt(rows, W, 'g4'), g3, ccitt(rows, W, 'g3:1d:fill'), bare)
)";
  auto p = feedtest::parts(python(program));
  EXPECT_EQ(p.size(), 5u);
  if (p.size() < 5) return {};
  return {p[0], p[1], p[2], p[3], p[4]};
}

// Clears the padding bits after the last pixel of each row (their colour is the decoder's
// own choice).
std::string unpadded(std::string rows, int columns) {
  const size_t rowBytes = (columns + 7) / 8;
  const int pad = static_cast<int>(rowBytes * 8) - columns;
  if (pad == 0) return rows;
  for (size_t at = rowBytes - 1; at < rows.size(); at += rowBytes) rows[at] = static_cast<char>(rows[at] & (0xFF << pad));
  return rows;
}

std::string decode(const std::string& data, bool g4, int columns, bool blackIs1 = false, bool align = false,
                   int chunk = 4096, bool* truncated = nullptr) {
  Source s(data);
  Chain f(g4 ? ipFax4Feed(s.feed, columns, 0, blackIs1, align) : ipFaxFeed(s.feed, columns, 0, blackIs1, align));
  EXPECT_EQ(ipFeedReset(f), 0);
  std::string out = chunk == 1 ? drainGetc(f) : drain(f, chunk);
  if (truncated) *truncated = ipFeedIsTruncated(f);
  return unpadded(out, columns);
}

TEST(Fax, LibtiffImagesDecodeEveryWay) {
  for (int W : {7, 1000, 1001, 1728, 6000}) {
    Coded c = code(W, 9, W);
    const std::string white1 = unpadded(invert(c.pbm), W);  // default output: 1 is white
    EXPECT_TRUE(decode(c.g4, true, W, true) == c.pbm) << "g4 " << W;
    EXPECT_TRUE(decode(c.g4, true, W) == white1) << "g4 " << W;
    EXPECT_TRUE(decode(c.g3, false, W, true) == c.pbm) << "g3 " << W;
    EXPECT_TRUE(decode(c.g3fill, false, W, true, true) == c.pbm) << "g3 fill aligned " << W;
    EXPECT_TRUE(decode(c.g3fill, false, W, true) == c.pbm) << "g3 fill " << W;
    EXPECT_TRUE(decode(c.g3bare, false, W, true) == c.pbm) << "g3 without EOLs " << W;
    EXPECT_TRUE(decode(c.g3, false, W, false, false, 1) == white1) << "g3 by byte " << W;
    EXPECT_TRUE(decode(c.g4, true, W, false, false, 3) == white1) << "g4 in pieces " << W;
  }
}

TEST(Fax, RowWidthsAndWhiteRows) {
  // Rows of 1,000 columns are 125 bytes, of 1,001 columns 126 bytes; an all-white row is
  // bytes 255, or 0 with BlackIs1.
  for (int W : {1000, 1001}) {
    std::string program = std::string(feedtest::kBilevelPython) + "W = " + std::to_string(W) +
                          "\nrows = [[0] * W for _ in range(3)]\nout(ccitt(rows, W, 'g4'), ccitt(rows, W, 'g3:1d'))\n";
    auto p = feedtest::parts(python(program));
    ASSERT_EQ(p.size(), 2u);
    size_t rowBytes = (W + 7) / 8;
    const std::string white = unpadded(std::string(3 * rowBytes, '\xff'), W);
    EXPECT_TRUE(decode(p[0], true, W) == white);
    EXPECT_TRUE(decode(p[1], false, W) == white);
    EXPECT_TRUE(decode(p[0], true, W, true) == std::string(3 * rowBytes, '\0'));
  }
}

TEST(Fax, EndOfFacsimileStopsTheData) {
  Coded c = code(64, 4, 3);
  // EOFB (two EOLs), then bytes that would decode as more rows.
  std::string eofb("\x00\x10\x01", 3);
  std::string got = decode(c.g4 + eofb + c.g4, true, 64, true);
  // libtiff pads the last row to a byte; the block then follows at the byte boundary.
  EXPECT_TRUE(got == c.pbm) << got.size();
  // Five EOLs in a row end one-dimensional data in the same way.
  std::string rtc = std::string("\x00\x10\x01\x00\x10\x01\x00\x10", 8);
  EXPECT_TRUE(decode(c.g3 + rtc + c.g3, false, 64, true) == c.pbm);
}

TEST(Fax, UncompressedModeInGroup4) {
  // One row of 8 pixels: extension into uncompressed mode (0000001111), "01" (white, black),
  // "1" (black), exit with no white pixel and white next (0000001 0), then V0 to the end (1).
  // Bits: 0000001111 01 1 00000010 1 -> 0x03 0xD8 0x0A (22 bits, padded).
  std::string data("\x03\xd8\x0a", 3);
  EXPECT_EQ(decode(data, true, 8), "\x9f");
}

TEST(Fax, DamagedDataEndsWithTheRowsDecoded) {
  Coded c = code(300, 12, 5);
  const size_t rowBytes = (300 + 7) / 8;
  for (bool g4 : {true, false}) {
    const std::string& data = g4 ? c.g4 : c.g3;
    bool truncated = false;
    std::string got = decode(data.substr(0, data.size() / 2), g4, 300, true, false, 4096, &truncated);
    EXPECT_TRUE(truncated) << g4;
    EXPECT_EQ(got.size() % rowBytes, 0u);
    ASSERT_GE(got.size(), rowBytes) << g4;
    // Every complete row but the last (which may be cut short) is the image's.
    size_t whole = got.size() / rowBytes - 1;
    EXPECT_TRUE(got.substr(0, whole * rowBytes) == c.pbm.substr(0, whole * rowBytes)) << g4;
    // Garbage: no crash, no endless output.
    std::string junk = feedtest::randomBytes(5000, g4 ? 1 : 2);
    std::string out = decode(junk, g4, 300, false, false, 4096, &truncated);
    EXPECT_LE(out.size(), 5000u * 8 * rowBytes);
  }
  // Endless make-up codes (2,560 white each) are damage: the sum never overflows.
  std::string bitsText;
  for (int k = 0; k < 1000; k++) bitsText += "000000011111";
  bitsText += "00110101";  // white 0 ends the run
  bitsText.append((8 - bitsText.size() % 8) % 8, '0');
  std::string makeups;
  for (size_t k = 0; k < bitsText.size(); k += 8) makeups += static_cast<char>(std::stoi(bitsText.substr(k, 8), nullptr, 2));
  bool truncated = false;
  EXPECT_EQ(decode(makeups, false, 100, false, false, 4096, &truncated), "");
  EXPECT_TRUE(truncated);
  // Impossible widths fail the reset.
  Source s("x");
  Chain a(ipFax4Feed(s.feed, 0, 0, 0, 0));
  EXPECT_NE(ipFeedReset(a), 0);
  Source t("x");
  Chain b(ipFaxFeed(t.feed, IP_FAX_MAX_COLUMNS + 1, 0, 0, 0));
  EXPECT_NE(ipFeedReset(b), 0);
}

TEST(Fax, CorpusImagesAgreeWithMutool) {
  struct {
    const char* file;
    int object;
    int columns, rows;
    bool blackIs1;
  } cases[] = {{"qpdf/fax-decode-parms.pdf", 15, 2500, 3250, true},
               {"qpdf/fax-decode-parms.pdf", 16, 2500, 3250, false},
               {"qpdf/numeric-and-string-1.pdf", 3, 5100, 6600, false},
               {"samples/007-imagemagick-images_imagemagick-CCITTFaxDecode.pdf", 8, 16, 16, false}};
  for (const auto& c : cases) {
    std::string path = tarvotest::corpusDir() + "/" + c.file;
    auto raw = tarvotest::runProgram({"qpdf", "--show-object=" + std::to_string(c.object), "--raw-stream-data", path});
    auto decoded = tarvotest::runProgram({"mutool", "show", "-b", path, std::to_string(c.object)});
    ASSERT_EQ(decoded.status, 0);
    size_t size = static_cast<size_t>((c.columns + 7) / 8) * c.rows;
    ASSERT_EQ(decoded.out.size(), size);
    std::string got = decode(raw.out, true, c.columns, c.blackIs1);
    ASSERT_GE(got.size(), size);
    EXPECT_TRUE(got.substr(0, size) == unpadded(decoded.out, c.columns)) << c.object;
  }
}

}  // namespace
