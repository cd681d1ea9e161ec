// Flate decoder feed and predictors, against zlib data made by python3 and against qpdf's
// decoding of the corpus streams.
#include <gtest/gtest.h>

#include <string>

#include "feedtest.h"
#include "global/kvoError.h"
#include "ipd/ipflate.h"

using feedtest::Chain;
using feedtest::drain;
using feedtest::drainGetc;
using feedtest::python;
using feedtest::Source;

namespace {

// Checks the Flate decoder feed by comparing its output with data compressed by python's zlib or
// decoded by qpdf. Most tests compress a known text, lay a Flate feed over a string or file feed,
// reset it and drain it in pieces of several sizes, since the result must not depend on how it is
// read. Feeds have to be reset before they deliver bytes. The predictor tests let python filter
// the rows as well and send back the plain and encoded data together, while others cover damage,
// truncation and refused parameters.
std::string zlibCompress(const std::string& data) {
  return python("import sys,zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read(), 9))", data);
}

// Splits python's "4-byte length, plain, encoded" output.
void splitPair(const std::string& out, std::string* plain, std::string* encoded) {
  // A failed ASSERT leaves just this helper, which is why it returns void. The caller goes on with
  // both strings empty and fails at its own comparison.
  ASSERT_GE(out.size(), 4u);
  // The length is big-endian, and the casts keep bytes above 0x7F from being sign-extended. The
  // PNG test's 1332 bytes arrive as 00 00 05 34: 5 * 256 + 52 = 1332.
  size_t n = static_cast<uint8_t>(out[0]) << 24 | static_cast<uint8_t>(out[1]) << 16 |
             static_cast<uint8_t>(out[2]) << 8 | static_cast<uint8_t>(out[3]);
  *plain = out.substr(4, n);
  *encoded = out.substr(4 + n);
}

// Decodes a whole string through a fresh chain, passing the full size of encoded as the compressed
// length, including whatever a test appended to it. The source is declared before the chain and so
// outlives it.
std::string inflateAll(const std::string& encoded, const IPPredictorParms* parms = nullptr, int chunk = 4096,
                       bool* truncated = nullptr) {
  Source s(encoded);
  Chain f(ipFlateFeed(s.feed, static_cast<int64_t>(encoded.size()), parms));
  // EXPECT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(ipFeedReset(f), 0);
  std::string out = drain(f, chunk);
  // Asked only after the drain, once decoding has gone as far as it can.
  if (truncated) *truncated = ipFeedIsTruncated(f);
  return out;
}

TEST(Flate, DecodesPythonZlibInAnyPieces) {
  std::string text;
  for (int k = 0; k < 3000; k++) text += "line " + std::to_string(k * k) + " of text\n";
  text += feedtest::randomBytes(20000, 9);
  std::string z = zlibCompress(text);
  for (int chunk : {65536, 511, 1}) {
    // Starts as true so that the check below proves the flag was really written.
    bool truncated = true;
    EXPECT_EQ(inflateAll(z, nullptr, chunk, &truncated), text) << chunk;
    EXPECT_FALSE(truncated);
  }
  Source s(z);
  Chain f(ipFlateFeed(s.feed, static_cast<int64_t>(z.size()), nullptr));
  ASSERT_EQ(ipFeedReset(f), 0);
  EXPECT_EQ(drainGetc(f), text);
  ASSERT_EQ(ipFeedReset(f), 0);  // a reset decodes again
  EXPECT_EQ(drain(f), text);
  Chain copy(ipFeedDuplicate(f));
  EXPECT_EQ(copy.head, nullptr);  // a string feed base cannot be duplicated
}

// Byte reads, push-backs, block reads and tell mixed over window refills read one stream, and
// a closed feed hands out nothing of its last window.
TEST(Flate, MixedByteAndBlockReadsReadOneStream) {
  std::string text;
  for (int k = 0; k < 2500; k++) text += "q " + std::to_string(k * 7919) + " Tf\n";  // many windows
  std::string z = zlibCompress(text);
  Source s(z);
  Chain f(ipFlateFeed(s.feed, static_cast<int64_t>(z.size()), nullptr));
  ASSERT_EQ(ipFeedReset(f), 0);
  std::string out;
  char block[700];
  for (int round = 0; out.size() < text.size(); round++) {
    for (int i = 0; i < 300 + round; i++) {
      int c = ipFeedGetc(f);
      if (c < 0) break;
      out += static_cast<char>(c);
    }
    // The pushed-back byte leaves out as well, so out.size() stays equal to the feed's position.
    // In round 0, 300 bytes are read and one goes back, so tell gives 299. The block read of 1
    // then returns that byte and tell gives 300.
    if (!out.empty()) {
      ipFeedUngetc(f, static_cast<uint8_t>(out.back()));
      out.pop_back();
    }
    EXPECT_EQ(ipFeedTell(f), static_cast<int64_t>(out.size())) << round;
    // Sizes run from 1 to 699 and so fit the 700-byte block: 1 in round 0, 132 in round 1, 88 in
    // round 6.
    int n = ipFeedRead(f, block, 1 + (round * 131) % 699);
    if (n > 0) out.append(block, static_cast<size_t>(n));
    EXPECT_EQ(ipFeedTell(f), static_cast<int64_t>(out.size())) << round;
  }
  EXPECT_EQ(out, text);
  EXPECT_EQ(ipFeedGetc(f), -1);
  // Reading one byte after the reset leaves decoded data waiting, which the close must then
  // discard.
  ASSERT_EQ(ipFeedReset(f), 0);
  EXPECT_EQ(ipFeedGetc(f), text[0]);
  ipFeedClose(f);
  EXPECT_EQ(ipFeedGetc(f), -1);
}

TEST(Flate, DuplicatedChainOverAFileDecodesAlone) {
  std::string text = feedtest::randomBytes(10000, 3, 10);
  std::string z = zlibCompress(text);
  tarvotest::TempDir dir;
  tarvotest::writeFile(dir.file("z.bin"), "junk" + z + "junk");
  // Offset 4 skips the leading "junk", and the length stops the region before the trailing one.
  IPFeed* file = ipFileFeedCreate(dir.file("z.bin").c_str(), 4, static_cast<int64_t>(z.size()));
  Chain f(ipFlateFeed(file, static_cast<int64_t>(z.size()), nullptr));
  Chain copy(ipFeedDuplicate(f));
  ASSERT_NE(copy.head, nullptr);
  // The copy needs a file feed of its own below it. With a shared base, each chain would take
  // compressed bytes the other one needs.
  ASSERT_NE(copy->base, file);
  ASSERT_EQ(ipFeedReset(f), 0);
  ASSERT_EQ(ipFeedReset(copy), 0);
  char a[100], b[100];
  ASSERT_EQ(ipFeedRead(f, a, 100), 100);  // interleaved reads do not disturb each other
  ASSERT_EQ(ipFeedRead(copy, b, 100), 100);
  EXPECT_EQ(std::string(a, 100), std::string(b, 100));
  EXPECT_TRUE(std::string(a, 100) + drain(f) == text);
  EXPECT_TRUE(std::string(b, 100) + drain(copy) == text);
}

TEST(Flate, ByteAtATimeStopsAtTheZlibEnd) {
  std::string text = feedtest::randomBytes(3000, 4, 16);
  std::string z = zlibCompress(text);
  Source s(z + "EI more content");
  // With length 0 the compressed size is not announced, so the end has to come from the zlib data
  // itself.
  IPFeed* f = ipFlateFeed(s.feed, 0, nullptr);
  Chain chain(f);
  ipFeedSetByteAtATime(f, 1);
  ASSERT_EQ(ipFeedReset(f), 0);
  EXPECT_EQ(drain(f), text);
  // Nothing after the compressed data was taken from the base.
  EXPECT_EQ(ipFeedTell(s.feed), static_cast<int64_t>(z.size()));
  EXPECT_EQ(ipFeedGetc(s.feed), 'E');
}

TEST(Flate, GarbageDamageAndTruncation) {
  std::string text;
  for (int k = 0; k < 4000; k++) text += std::to_string(k) + ",";
  std::string z = zlibCompress(text);

  // The word endstream inside a corrected Length is not data.
  bool truncated = true;
  EXPECT_EQ(inflateAll(z + "\r\nendstream", nullptr, 4096, &truncated), text);
  EXPECT_FALSE(truncated);

  // Input that stops before the zlib end: what it holds, and the truncated flag.
  const size_t damageAt = z.size() / 2;
  // Also the yardstick for the damage test below: the damaged copy is identical up to damageAt, so
  // it must yield at least these bytes.
  std::string good = inflateAll(z.substr(0, damageAt), nullptr, 4096, &truncated);
  EXPECT_TRUE(truncated);
  EXPECT_GT(good.size(), 0u);
  EXPECT_TRUE(text.compare(0, good.size(), good) == 0);

  // Damage after some output: at least the part before the damage, no error, the flag.
  std::string damaged = z;
  for (size_t k = damageAt; k < damageAt + 40; k++) damaged[k] = static_cast<char>(0xFF);
  kvoClearError();
  std::string got = inflateAll(damaged, nullptr, 4096, &truncated);
  // Damage that follows good output is reported by the truncated flag alone, with no error set.
  EXPECT_EQ(kvoErrorCode(), 0);
  EXPECT_TRUE(truncated);
  EXPECT_LT(got.size(), text.size());
  EXPECT_TRUE(got.compare(0, good.size(), good) == 0) << got.size() << " " << good.size();

  // Not zlib data at all: an error before any output.
  kvoClearError();
  Source bad("this is not compressed");
  Chain f(ipFlateFeed(bad.feed, 22, nullptr));
  // The reset succeeds even on bad data, as the failure only shows at the first read.
  ASSERT_EQ(ipFeedReset(f), 0);
  char buf[16];
  EXPECT_EQ(ipFeedRead(f, buf, sizeof buf), -1);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_SYSTEM);
  // -3 is zlib's Z_DATA_ERROR. A zlib header must be a multiple of 31 when read as a 16-bit
  // number, and "th" is 0x7468 = 29800, which leaves 9.
  EXPECT_EQ(std::string(kvoErrorMessage()).rfind("ZLib Inflate: -3 ", 0), 0u) << kvoErrorMessage();
}

// PNG rows with filter types 0 to 4 (and 7), filtered by python, against the plain image.
TEST(Flate, PngPredictorRows) {
  // Twelve rows of 37 * 3 = 111 bytes go through the six filter types twice. Each encoded row has
  // its type byte in front, making 112.
  const char* program = R"(
import sys, zlib, random
random.seed(5)
W, C, bpp = 37, 3, 3
prev = bytes(W * C); raw = b''; enc = b''
for y in range(12):
    row = bytes((random.randrange(256) if (x + y) % 3 else x * y) % 256 for x in range(W * C))
    t = [0, 1, 2, 3, 4, 7][y % 6]
    out = bytearray()
    for i, b in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0; up = prev[i]; c = prev[i - bpp] if i >= bpp else 0
        if t == 0 or t == 7: p = 0
        elif t == 1: p = a
        elif t == 2: p = up
        elif t == 3: p = (a + up) // 2
        else:
            q = a + up - c; pa, pb, pc = abs(q - a), abs(q - up), abs(q - c)
            p = a if pa <= pb and pa <= pc else (up if pb <= pc else c)
        out.append((b - p) % 256)
    if t == 7: row = bytes([0]) + row[1:]   # unknown type: kept, first byte cleared
    enc += bytes([t]) + out; raw += row; prev = row
sys.stdout.buffer.write(len(raw).to_bytes(4, 'big') + raw + zlib.compress(enc))
)";
  std::string plain, encoded;
  splitPair(python(program), &plain, &encoded);
  IPPredictorParms p;
  ipPredictorParmsInit(&p);
  p.predictor = 12;  // PNG "Up" announced; every row carries its own type
  p.colors = 3;
  p.columns = 37;
  // Pieces of 37 bytes end inside the 111-byte rows as well as at their ends, and pieces of 1 stop
  // after every byte.
  for (int chunk : {4096, 37, 1}) EXPECT_EQ(inflateAll(encoded, &p, chunk), plain) << chunk;
}

// TIFF predictor 2 for 8, 16 and packed sample sizes, differenced by python.
TEST(Flate, TiffPredictor) {
  for (int bpc : {1, 2, 4, 8, 16}) {
    // Each sample is stored as its difference from the same component one pixel back, i - 2 here,
    // modulo the sample size. With 2 bits, 1 after 3 is stored as (1 - 3) & 3 = 2, and decoding
    // gives (3 + 2) & 3 = 1. Rows are padded to whole bytes: 58 one-bit samples fill 8 bytes with
    // 6 bits to spare, so differences must not run on into the next row.
    std::string program = "import sys, zlib, random\nrandom.seed(" + std::to_string(bpc) +
                          ")\nW, C, B = 29, 2, " + std::to_string(bpc) + R"(
mask = (1 << B) - 1
rowbytes = (W * C * B + 7) // 8
raw = b''; enc = b''
def pack(samples):
    bits = ''.join(format(s, '0%db' % B) for s in samples)
    bits += '0' * (rowbytes * 8 - len(bits))
    return bytes(int(bits[i:i+8], 2) for i in range(0, len(bits), 8))
for y in range(7):
    s = [random.randrange(mask + 1) for _ in range(W * C)]
    d = [s[i] if i < C else (s[i] - s[i - C]) & mask for i in range(W * C)]
    raw += pack(s); enc += pack(d)
sys.stdout.buffer.write(len(raw).to_bytes(4, 'big') + raw + zlib.compress(enc))
)";
    std::string plain, encoded;
    splitPair(python(program), &plain, &encoded);
    IPPredictorParms p;
    ipPredictorParmsInit(&p);
    p.predictor = 2;
    p.colors = 2;
    p.bitsPerComponent = bpc;
    p.columns = 29;
    EXPECT_EQ(inflateAll(encoded, &p, 5), plain) << bpc;
  }
}

TEST(Flate, ImpossiblePredictorRowsFailTheReset) {
  std::string z = zlibCompress("abc");
  // The first case needs about 1.4e14 bits a row. The last needs 4 * 16 * 300000000 / 8 = 2.4e9
  // bytes, more than a signed 32-bit int holds. The 256-colour row would take only 2560 bytes, so
  // its size is not what gets it refused.
  struct {
    int colors, bpc, columns;
  } cases[] = {{255, 255, 2147483647}, {1, 8, 0}, {1, 8, -5}, {256, 8, 10}, {4, 16, 300000000}};
  for (const auto& c : cases) {
    IPPredictorParms p;
    ipPredictorParmsInit(&p);
    p.predictor = 15;
    p.colors = c.colors;
    p.bitsPerComponent = c.bpc;
    p.columns = c.columns;
    Source s(z);
    Chain f(ipFlateFeed(s.feed, 3, &p));
    kvoClearError();
    EXPECT_EQ(ipFeedReset(f), KVO_ERR_RANGE) << c.columns;
    EXPECT_EQ(ipFeedGetc(f), -1);
  }
  // Predictor 1 and absent parameters mean no predictor.
  IPPredictorParms none;
  ipPredictorParmsInit(&none);
  // Zero columns fail the reset under predictor 15 above, but must be ignored when no predictor is
  // in use.
  none.columns = 0;
  EXPECT_EQ(inflateAll(z, &none), "abc");
}

// Corpus streams: our decoding of qpdf's raw stream data against qpdf's own decoding.
TEST(Flate, CorpusStreamsAgreeWithQpdf) {
  struct {
    const char* file;
    int object;
    int predictor, columns;
  } cases[] = {
      {"qpdf/c-decrypt-with-user.pdf", 79, 12, 4},  // cross-reference stream
      {"qpdf/filter-abbreviation.pdf", 8, 12, 4},
      {"qpdf/11-pages-with-labels.pdf", 15, 1, 1},
      {"samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf", 0, 1, 1},
  };
  for (const auto& c : cases) {
    std::string path = tarvotest::corpusDir() + "/" + c.file;
    int object = c.object;
    // Object 0 in the table means the number is looked up through qpdf.
    if (object == 0) {
      // The first page's content stream.
      auto r = tarvotest::runProgram({"qpdf", "--show-pages", path});
      size_t at = r.out.find("content:");
      // Without this check, npos + 8 would wrap round to 7 and the search would pick up some
      // unrelated number.
      ASSERT_NE(at, std::string::npos);
      // Adding 8 steps over "content:". stoi stops at the first non-digit, so a reference such as
      // "12 0 R" gives 12.
      object = std::stoi(r.out.substr(r.out.find_first_of("0123456789", at + 8)));
    }
    std::string obj = std::to_string(object);
    auto raw = tarvotest::runProgram({"qpdf", "--show-object=" + obj, "--raw-stream-data", path});
    auto filtered = tarvotest::runProgram({"qpdf", "--show-object=" + obj, "--filtered-stream-data", path});
    // A failed qpdf run could leave both outputs empty, and they would then seem to agree.
    ASSERT_EQ(raw.status, 0) << c.file;
    ASSERT_EQ(filtered.status, 0) << c.file;
    IPPredictorParms p;
    ipPredictorParmsInit(&p);
    // The raw bytes come without the stream's dictionary, so the predictor settings have to be
    // supplied from the table.
    p.predictor = c.predictor;
    p.columns = c.columns;
    EXPECT_EQ(inflateAll(raw.out, &p), filtered.out) << c.file << " " << object;
  }
}

}  // namespace
