// DCT decoder feed: JPEG files made by cjpeg, decoded rows checked against djpeg (the same
// library's own program), truncated data, byte-at-a-time reading and corpus images.
#include <gtest/gtest.h>

#include <string>

#include "feedtest.h"
#include "global/kvoError.h"
#include "ipd/ipdctdecode.h"

using feedtest::Chain;
using feedtest::drain;
using feedtest::python;
using feedtest::Source;
using tarvotest::runProgram;

namespace {

// The samples djpeg decodes (its PNM output without the header).
std::string djpeg(const std::string& jpeg) {
  auto r = runProgram({"djpeg", "-pnm"}, jpeg);
  std::string pnm = r.out;
  size_t at = 0;
  // The header is three lines, for a colour image "P6", "61 37" and "255", so the samples begin
  // one past the third newline. Empty output leaves the offset at 0 and gives an empty string.
  for (int lines = 0; lines < 3 && at < pnm.size(); lines++) at = pnm.find('\n', at) + 1;
  return pnm.substr(at);
}

// The pixels are computed in python, so no image file is needed. Neither 61 nor 37 is a multiple
// of 8, which leaves partial blocks at the right and bottom edges.
std::string makeJpeg(bool gray, bool progressive) {
  std::string ppm = python(std::string(R"(
import sys
w, h = 61, 37
gray = )") + (gray ? "True" : "False") + R"(
px = bytes(((x * 4 + y) % 256 if c == 0 else (y * 7) % 256 if c == 1 else (x * y) % 256)
           for y in range(h) for x in range(w) for c in range(1 if gray else 3))
sys.stdout.buffer.write((b'P5' if gray else b'P6') + b'\n%d %d\n255\n' % (w, h) + px)
)");
  std::vector<std::string> argv = {"cjpeg", "-quality", "85"};
  if (progressive) argv.push_back("-progressive");
  return runProgram(argv, ppm).out;
}

std::string decode(const std::string& jpeg, int chunk = 4096, bool byteAtATime = false, bool* truncated = nullptr) {
  Source s(jpeg);
  IPFeed* f = ipDCTFeed(s.feed, static_cast<int64_t>(jpeg.size()));
  Chain chain(f);
  // The mode is set before the reset because the reset already reads the JPEG header from the
  // source.
  ipFeedSetByteAtATime(f, byteAtATime);
  EXPECT_EQ(ipFeedReset(f), 0) << kvoErrorMessage();
  std::string out = drain(f, chunk);
  // Asked after the drain, once the decoder has met the end of its data.
  if (truncated) *truncated = ipFeedIsTruncated(f);
  return out;
}

TEST(DCT, RowsAgreeWithDjpeg) {
  for (bool gray : {false, true}) {
    for (bool progressive : {false, true}) {
      std::string jpeg = makeJpeg(gray, progressive);
      std::string expect = djpeg(jpeg);
      // 2257 samples in gray, 6771 in colour. This stops the test when a tool gave nothing, as two
      // empty strings would compare equal.
      ASSERT_EQ(expect.size(), 61u * 37u * (gray ? 1 : 3));
      // Starts as true so that the check below proves the flag was really written.
      bool truncated = true;
      EXPECT_TRUE(decode(jpeg, 4096, false, &truncated) == expect) << gray << progressive;
      EXPECT_FALSE(truncated);
      // Neither row size, 61 or 183 bytes, is a multiple of 7, so reads end inside rows and run
      // over into the next one.
      EXPECT_TRUE(decode(jpeg, 7) == expect);
    }
  }
}

TEST(DCT, ByteAtATimeReadsNothingAfterTheImage) {
  std::string jpeg = makeJpeg(false, false);
  // The added bytes look like the end of an inline image in a content stream, where the parser
  // must go on right after the JPEG.
  Source s(jpeg + "EI Q");
  IPFeed* f = ipDCTFeed(s.feed, 0);
  Chain chain(f);
  ipFeedSetByteAtATime(f, 1);
  ASSERT_EQ(ipFeedReset(f), 0);
  EXPECT_TRUE(drain(f) == djpeg(jpeg));
  ipFeedClose(f);  // finishing reads up to the end-of-image marker, no further
  EXPECT_EQ(ipFeedTell(s.feed), static_cast<int64_t>(jpeg.size()));
  EXPECT_EQ(ipFeedGetc(s.feed), 'E');
}

TEST(DCT, TruncatedDataEndsTheImageAsTheLibraryDoes) {
  std::string jpeg = makeJpeg(false, false);
  std::string cut = jpeg.substr(0, jpeg.size() * 2 / 3);
  bool truncated = false;
  std::string got = decode(cut, 4096, false, &truncated);
  EXPECT_TRUE(truncated);
  EXPECT_EQ(got.size(), 61u * 37u * 3u);  // all rows, the missing ones as the library fills them
  EXPECT_TRUE(got == djpeg(cut));
  // A cut inside the header fails the reset.
  Source s(jpeg.substr(0, 100));
  Chain f(ipDCTFeed(s.feed, 100));
  kvoClearError();
  EXPECT_EQ(ipFeedReset(f), KVO_ERR_SYSTEM);
  // After a failed reset the feed reports the end instead of giving bytes.
  EXPECT_EQ(ipFeedGetc(f), -1);
}

TEST(DCT, NotAJpegIsAnEngineError) {
  Source s("definitely not a JPEG file");
  Chain f(ipDCTFeed(s.feed, 26));
  kvoClearError();
  EXPECT_EQ(ipFeedReset(f), KVO_ERR_SYSTEM);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(std::string(kvoErrorMessage()).rfind("JPEG Engine error: Not a JPEG file", 0), 0u) << kvoErrorMessage();
  EXPECT_EQ(ipFeedGetc(f), -1);
  EXPECT_TRUE(ipFeedEof(f));
}

TEST(DCT, CorpusImagesAgreeWithDjpeg) {
  struct {
    const char* file;
    int object;
  } cases[] = {{"qpdf/fax-decode-parms.pdf", 14}, {"qpdf/empty-decode-parms.pdf", 6}};
  for (const auto& c : cases) {
    std::string path = tarvotest::corpusDir() + "/" + c.file;
    // The raw stream data is still DCT encoded, so it is the JPEG itself, fit for both decoders.
    auto raw = runProgram({"qpdf", "--show-object=" + std::to_string(c.object), "--raw-stream-data", path});
    ASSERT_EQ(raw.status, 0);
    std::string expect = djpeg(raw.out);
    ASSERT_FALSE(expect.empty());
    EXPECT_TRUE(decode(raw.out) == expect) << c.file;
  }
}

}  // namespace
