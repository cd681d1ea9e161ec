// ASCIIHex, ASCII85 and RunLength decoder feeds: the cases of each format, python's encoders,
// chains with Flate, and the corpus streams against qpdf.
#include <gtest/gtest.h>

#include <string>

#include "feedtest.h"
#include "ipd/ipasci85.h"
#include "ipd/ipflate.h"

using feedtest::Chain;
using feedtest::drain;
using feedtest::drainGetc;
using feedtest::python;
using feedtest::Source;

namespace {

// Selects the decoder under test. Failure messages print it as a number: 0 for hex, 1 for ASCII85,
// 2 for RunLength.
enum Kind { kHex, k85, kRle };

// Puts one decoder on top of base. The length is that of the encoded input, not of the decoded
// result, and a kind other than the first two falls through to RunLength.
IPFeed* make(Kind kind, IPFeed* base, int64_t length) {
  return kind == kHex ? ipASCIIHexFeed(base, length) : kind == k85 ? ipASCII85Feed(base, length)
                                                                   : ipRunLengthFeed(base, length);
}

// Runs a whole encoded string through one decoder. A chunk of 1 takes the getc path, any other
// value reads in blocks of that size, so one case can exercise both ways of reading. The truncated
// flag is fetched only after draining, because the decoder meets the end of its input while it is
// being read.
std::string decode(Kind kind, const std::string& encoded, bool* truncated = nullptr, int chunk = 4096) {
  Source s(encoded);
  Chain f(make(kind, s.feed, static_cast<int64_t>(encoded.size())));
  EXPECT_EQ(ipFeedReset(f), 0);
  std::string out = chunk == 1 ? drainGetc(f) : drain(f, chunk);
  if (truncated) *truncated = ipFeedIsTruncated(f);
  return out;
}

TEST(ASCIIFilters, FormatCases) {
  struct {
    // Inputs and results holding a NUL byte carry an explicit length, as a plain literal would
    // stop at the first one. RunLength cases follow the length byte: 0xFE (254) repeats the next
    // byte 257 - 254 = 3 times, 0x02 copies the next 2 + 1 = 3 bytes, and 0x81 (129) gives the
    // longest run, 128.
    Kind kind;
    std::string in;
    std::string out;
  } cases[] = {
      {kHex, "4 1 4 2>", "AB"},
      {kHex, "4142>", "AB"},
      {kHex, "41\n42\r\n7>", std::string("AB\x70", 3)},
      {kHex, "6a6B>ignored", "jk"},
      {kHex, "61 62", "ab"},  // no '>': the data's end ends it
      {kHex, ">", ""},
      {k85, "!!!!!~>", std::string(4, '\0')},
      {k85, "z~>", std::string(4, '\0')},
      {k85, "9j~>", "M"},  // a partial group, completed with u
      {k85, "87cURD]i,\"Ebo80~>", "Hello World!"},
      {k85, "87cU RD]i\n,\"Ebo80", "Hello World!"},  // no "~>": ends with its last group
      {k85, "~>", ""},
      {kRle, std::string("\xfe" "X", 2), "XXX"},
      {kRle, std::string("\x02" "abc", 4), "abc"},
      {kRle, std::string("\x00" "q\x80" "more", 7), "q"},  // 128 ends the data
      {kRle, std::string("\x81" "z", 2), std::string(128, 'z')},
  };
  // Block reads and single-byte reads must give the same bytes for each case.
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.kind, c.in), c.out) << c.kind << " " << c.in;
    EXPECT_EQ(decode(c.kind, c.in, nullptr, 1), c.out) << c.kind << " " << c.in;
  }
  // 25 characters make five full groups, so the 20 bytes come out with no partial group at the
  // end.
  EXPECT_EQ(decode(k85, "9jqo^BlbD-BleB1DJ+*+F(f,q~>"), "Man is distinguished");
}

TEST(ASCIIFilters, TruncatedInputIsFlagged) {
  bool truncated = false;
  // The length byte 5 promises six literal bytes and three follow: those three are still
  // delivered, and the flag reports the rest as lost.
  EXPECT_EQ(decode(kRle, std::string("\x05" "abc", 4), &truncated), "abc");
  EXPECT_TRUE(truncated);
  // 0xF0 announces a run of 257 - 240 = 17, but the byte to repeat is absent, so nothing comes
  // out.
  EXPECT_EQ(decode(kRle, std::string("\xf0", 1), &truncated), "");
  EXPECT_TRUE(truncated);
  // The last group has four characters, which yield three bytes: 4 + 4 + 3 = 11. The text is
  // usable, yet the absent end marker sets the flag.
  EXPECT_EQ(decode(k85, "87cURD]i,\"Ebo8", &truncated), "Hello World");
  EXPECT_TRUE(truncated);
  EXPECT_EQ(decode(k85, "87cURD]i,\"Ebo80~>", &truncated), "Hello World!");
  EXPECT_FALSE(truncated);
}

TEST(ASCIIFilters, AgreeWithPythonEncoders) {
  // The 300 zeros start at offset 5000, a multiple of 4, so they form 75 whole zero groups that
  // the ASCII85 encoder shortens to "z". For RunLength they exceed the 128-byte limit and need
  // several runs.
  std::string data = feedtest::randomBytes(5000, 11) + std::string(300, '\0') + feedtest::randomBytes(700, 12, 3);
  std::string a85 = python(
      "import sys, base64; sys.stdout.buffer.write(base64.a85encode(sys.stdin.buffer.read(), wrapcol=72) + b'~>')",
      data);
  std::string hex = python("import sys, binascii; d = binascii.hexlify(sys.stdin.buffer.read());"
                           "sys.stdout.buffer.write(b'\\n'.join(d[i:i+64] for i in range(0, len(d), 64)) + b'>')",
                           data);
  // RunLength as PDF writers make it: runs of 2 or more repeated bytes, literal groups otherwise.
  std::string rle = python(R"(
import sys
d = sys.stdin.buffer.read(); out = bytearray(); i = 0
while i < len(d):
    j = i
    while j < len(d) and j - i < 128 and d[j] == d[i]: j += 1
    if j - i >= 2:
        out += bytes([257 - (j - i), d[i]]); i = j; continue
    j = i + 1
    while j < len(d) and j - i < 128 and not (j + 1 < len(d) and d[j] == d[j + 1]): j += 1
    out += bytes([j - i - 1]) + d[i:j]; i = j
sys.stdout.buffer.write(bytes(out) + b'\x80')
)",
                           data);
  // A chunk of 3 does not divide the 4-byte ASCII85 groups or the longer runs, so the decoders
  // must carry leftover output from one read to the next.
  for (int chunk : {4096, 3, 1}) {
    EXPECT_TRUE(decode(k85, a85, nullptr, chunk) == data) << chunk;
    EXPECT_TRUE(decode(kHex, hex, nullptr, chunk) == data) << chunk;
    EXPECT_TRUE(decode(kRle, rle, nullptr, chunk) == data) << chunk;
  }
}

TEST(ASCIIFilters, ChainWithFlateAndInlineReading) {
  std::string text = "BT /F1 12 Tf 72 712 Td (A chained stream) Tj ET\n";
  std::string encoded = python(
      "import sys, zlib, base64; sys.stdout.buffer.write(base64.a85encode(zlib.compress(sys.stdin.buffer.read())) + b'~>')",
      text);
  // The ASCII85 decoder reads only up to its end marker, so data after it stays in the base.
  Source s(encoded + "\nEI Q");
  // The length covers the encoded text alone, without the "\nEI Q" that follows it in the source.
  IPFeed* a85 = ipASCII85Feed(s.feed, static_cast<int64_t>(encoded.size()));
  IPFeed* flate = ipFlateFeed(a85, static_cast<int64_t>(encoded.size()), nullptr);
  Chain chain(flate);
  // Set before the reset, so that it holds from the first byte the Flate decoder pulls.
  ipFeedSetByteAtATime(flate, 1);
  ASSERT_EQ(ipFeedReset(flate), 0);
  EXPECT_EQ(drain(flate), text);
  // The next byte of the base is the one right after "~>", which shows that neither decoder
  // consumed input past the marker.
  EXPECT_EQ(ipFeedGetc(s.feed), '\n');
  // The reported length is an estimate from the encoded size, dividing first: 72 characters would
  // give 72 / 5 * 4 = 56. It counts the end marker too, so it need not equal the number of decoded
  // bytes.
  EXPECT_EQ(ipFeedGetLength(a85), static_cast<int64_t>(encoded.size()) / 5 * 4);
}

TEST(ASCIIFilters, CorpusStreamsAgreeWithQpdf) {
  struct {
    const char* file;
    int object;
    Kind kind;
    // True when the stream is compressed beneath its text encoding, so Flate has to run on the
    // output of the first decoder.
    bool thenFlate;
  } cases[] = {
      {"samples/007-imagemagick-images_imagemagick-ASCII85Decode.pdf", 8, k85, false},
      {"samples/013-reportlab-overlay_reportlab-overlay.pdf", 5, k85, true},
      {"qpdf/good8.pdf", 4, kHex, false},
      {"qpdf/stream-data.pdf", 3, kHex, false},
      {"qpdf/image-streams-small.pdf", 18, kRle, false},
      {"qpdf/filter-on-write.pdf", 3, kRle, false},
  };
  for (const auto& c : cases) {
    std::string path = tarvotest::corpusDir() + "/" + c.file;
    std::string obj = std::to_string(c.object);
    // The raw data is the stream still encoded, which feeds the decoders; the filtered data is
    // qpdf's own decoding and serves as the expected result.
    auto raw = tarvotest::runProgram({"qpdf", "--show-object=" + obj, "--raw-stream-data", path});
    auto filtered = tarvotest::runProgram({"qpdf", "--show-object=" + obj, "--filtered-stream-data", path});
    ASSERT_EQ(filtered.status, 0) << c.file;
    Source s(raw.out);
    int64_t length = static_cast<int64_t>(raw.out.size());
    IPFeed* head = make(c.kind, s.feed, length);
    // The feed stacked last is the one to reset and read; it draws its input from the decoder
    // below.
    if (c.thenFlate) head = ipFlateFeed(head, length, nullptr);
    Chain chain(head);
    ASSERT_EQ(ipFeedReset(head), 0);
    EXPECT_TRUE(drain(head) == filtered.out) << c.file << " " << c.object;
  }
}

}  // namespace
