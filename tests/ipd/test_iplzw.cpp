// LZW decoder feed: streams made by a PDF LZW encoder written in python (its output checked
// against qpdf here too), the table-full and end-code cases, resets, and corpus streams.
#include <gtest/gtest.h>

#include <string>

#include "feedtest.h"
#include "global/kvoError.h"
#include "ipd/ipflate.h"
#include "ipd/iplzw.h"
#include "ipd/unlz77.h"

using feedtest::Chain;
using feedtest::drain;
using feedtest::drainGetc;
using feedtest::python;
using feedtest::Source;

namespace {

// PDF LZW encoder (early change). Mode "clear" emits a clear code before the table fills;
// "implicit" starts a new table after 3,840 codes without one, as a table-full reset;
// "literal" codes every byte on its own (the table grows unused, widths still change).
const char* kEncoder = R"(
import sys
def f(n): return 12 if n >= 2047 else 11 if n >= 1023 else 10 if n >= 511 else 9
def encode(data, mode):
    out = bytearray(); acc = 0; nb = 0
    def emit(code, width):
        nonlocal acc, nb
        acc = (acc << width) | code; nb += width
        while nb >= 8:
            nb -= 8; out.append((acc >> nb) & 255)
        acc &= (1 << nb) - 1
    def reset(): return {bytes([i]): i for i in range(256)}, 258, 0
    d, nxt, count = reset()
    emit(256, 9)
    w = b''
    for b in data:
        c = bytes([b])
        if mode != 'literal' and w + c in d:
            w = w + c; continue
        if w:
            emit(d[w], f(nxt - 1)); count += 1
            if nxt < 4096 and mode != 'literal': d[w + c] = nxt
            nxt += 1
        w = c
        if mode in ('clear', 'literal') and nxt >= 4095:
            emit(256, f(nxt - 1)); d, nxt, count = reset()
        elif mode == 'implicit' and count == 3840:
            d, nxt, count = reset()
    if w:
        emit(d[w], f(nxt - 1)); nxt += 1
    emit(257, f(nxt - 1))
    if nb: emit(0, 8 - nb)
    return bytes(out)
sys.stdout.buffer.write(encode(sys.stdin.buffer.read(), sys.argv[1]))
)";

std::string lzwEncode(const std::string& data, const std::string& mode) {
  auto r = tarvotest::runProgram({"python3", "-c", kEncoder, mode}, data);
  EXPECT_EQ(r.status, 0);
  return r.out;
}

std::string decode(const std::string& encoded, bool* truncated = nullptr, int* resetCode = nullptr) {
  Source s(encoded);
  Chain f(ipLZWFeed(s.feed));
  int rc = ipFeedReset(f);
  if (resetCode) *resetCode = rc;
  std::string out = rc == 0 ? drain(f, 1000) : "";
  if (truncated) *truncated = ipFeedIsTruncated(f);
  return out;
}

std::string testData(int which) {
  switch (which) {
    case 0: {
      std::string s;
      for (int k = 0; k < 20000; k++) s += "word" + std::to_string(k % 97) + " ";
      return s;
    }
    case 1: return feedtest::randomBytes(30000, 1);
    case 2: return feedtest::randomBytes(60000, 2, 2);
    case 3: return std::string(100000, '\0');
    default: return "A";
  }
}

TEST(LZW, EncoderOutputAgreesWithQpdf) {
  // The encoder itself is checked once against an independent decoder.
  std::string data = testData(1);
  std::string encoded = lzwEncode(data, "clear");
  tarvotest::TempDir dir;
  std::string pdf = python(R"(
import sys
data = sys.stdin.buffer.read()
objs = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [] /Count 0 >>',
        b'<< /Length %d /Filter /LZWDecode >>\nstream\n' % len(data) + data + b'\nendstream']
out = b'%PDF-1.4\n'; offs = []
for i, o in enumerate(objs):
    offs.append(len(out)); out += b'%d 0 obj\n' % (i + 1) + o + b'\nendobj\n'
x = len(out)
out += b'xref\n0 4\n0000000000 65535 f \n' + b''.join(b'%010d 00000 n \n' % o for o in offs)
out += b'trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % x
sys.stdout.buffer.write(out)
)",
                           encoded);
  tarvotest::writeFile(dir.file("lzw.pdf"), pdf);
  auto r = tarvotest::runProgram({"qpdf", "--show-object=3", "--filtered-stream-data", dir.file("lzw.pdf")});
  EXPECT_TRUE(r.out == data);
}

TEST(LZW, DecodesEncodedStreams) {
  for (int which = 0; which < 5; which++) {
    std::string data = testData(which);
    for (const char* mode : {"clear", "literal"}) {
      bool truncated = true;
      int rc = -1;
      std::string got = decode(lzwEncode(data, mode), &truncated, &rc);
      EXPECT_EQ(rc, 0);
      EXPECT_TRUE(got == data) << which << " " << mode << " " << got.size() << " vs " << data.size();
      EXPECT_FALSE(truncated);
    }
  }
}

TEST(LZW, FullTableWithoutClearStartsANewTable) {
  for (int which : {0, 1, 2}) {
    std::string data = testData(which);
    std::string got = decode(lzwEncode(data, "implicit"));
    EXPECT_TRUE(got == data) << which << " " << got.size() << " vs " << data.size();
  }
}

TEST(LZW, DataAfterTheEndCodeIsIgnored) {
  std::string data = "abcabcabcabcabcabc";
  std::string encoded = lzwEncode(data, "clear");
  EXPECT_EQ(decode(encoded + lzwEncode("garbage after the end", "clear")), data);
  // No end code at all: the data simply ends.
  std::string noEnd = lzwEncode(data, "literal");
  EXPECT_EQ(decode(noEnd.substr(0, noEnd.size() - 2)).substr(0, 10), data.substr(0, 10));
}

TEST(LZW, BadCodesFailTheReset) {
  kvoClearError();
  int rc = 0;
  // 9-bit code 300 right after the clear: no string has that code yet.
  std::string bad = python("import sys; v = ((256 << 18) | (300 << 9) | 257) << 5; sys.stdout.buffer.write(v.to_bytes(4, 'big'))");
  decode(bad, nullptr, &rc);
  EXPECT_EQ(rc, KVO_ERR_READ);
  EXPECT_EQ(std::string(kvoErrorMessage()).rfind("LZ77 decoding failed", 0), 0u);
  // The corpus file whose LZW data is plain text.
  std::string path = tarvotest::corpusDir() + "/qpdf/broken-lzw.pdf";
  auto raw = tarvotest::runProgram({"qpdf", "--show-object=4", "--raw-stream-data", path});
  decode(raw.out, nullptr, &rc);
  EXPECT_EQ(rc, KVO_ERR_READ);
}

TEST(LZW, ResetServesTheDecodedFileUntilItsEnd) {
  std::string data = testData(0);
  Source s(lzwEncode(data, "clear"));
  Chain f(ipLZWFeed(s.feed));
  ASSERT_EQ(ipFeedReset(f), 0);
  char buf[100];
  ASSERT_EQ(ipFeedRead(f, buf, 100), 100);
  // The second reset rewinds the decoded file: the base is not read again.
  ASSERT_EQ(ipFeedReset(f), 0);
  EXPECT_EQ(ipFeedTell(s.feed), 0);
  EXPECT_TRUE(drainGetc(f) == data);
  EXPECT_TRUE(ipFeedEof(f));
  // After the end the file is gone and a reset decodes again.
  ASSERT_EQ(ipFeedReset(f), 0);
  EXPECT_EQ(ipFeedTell(s.feed), static_cast<int64_t>(s.data.size()));
  EXPECT_TRUE(drain(f) == data);
}

TEST(LZW, PredictorThroughAFlateFeedOnTop) {
  // PNG Sub rows (one colour, 8 bits, 50 columns): the Flate feed over an LZW feed only copies
  // and unfilters.
  std::string plain, filtered;
  for (int y = 0; y < 20; y++) {
    std::string row;
    for (int x = 0; x < 50; x++) row += static_cast<char>((x * x + y * 3) % 251);
    filtered += '\1';
    for (int x = 0; x < 50; x++) filtered += static_cast<char>(row[x] - (x ? row[x - 1] : 0));
    plain += row;
  }
  Source s(lzwEncode(filtered, "clear"));
  IPPredictorParms p;
  ipPredictorParmsInit(&p);
  p.predictor = 11;
  p.columns = 50;
  Chain f(ipFlateFeed(ipLZWFeed(s.feed), 0, &p));
  ASSERT_EQ(ipFeedReset(f), 0);
  EXPECT_TRUE(drain(f, 7) == plain);
}

TEST(LZW, CorpusStreamsAgreeWithQpdf) {
  struct {
    const char* file;
    int object;
  } cases[] = {{"samples/007-imagemagick-images_imagemagick-images.pdf", 24},
               {"samples/007-imagemagick-images_imagemagick-images.pdf", 93},
               {"samples/007-imagemagick-images_imagemagick-lzw.pdf", 8}};
  for (const auto& c : cases) {
    std::string path = tarvotest::corpusDir() + "/" + c.file;
    std::string obj = std::to_string(c.object);
    auto raw = tarvotest::runProgram({"qpdf", "--show-object=" + obj, "--raw-stream-data", path});
    auto filtered = tarvotest::runProgram({"qpdf", "--show-object=" + obj, "--filtered-stream-data", path});
    ASSERT_EQ(filtered.status, 0) << c.file;
    EXPECT_TRUE(decode(raw.out) == filtered.out) << c.file << " " << c.object;
  }
}

}  // namespace
