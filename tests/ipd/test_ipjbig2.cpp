// JBIG2 decoder feed: a page stream made here (an MMR generic region over libtiff's Group 4
// data) decoded by the real decoder program, with and without globals, and a stand-in
// decoder script that shows the argument vector, the files it is given, failures and the
// time-out; a missing program is an error, never endless data.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "feedtest.h"
#include "global/kvoError.h"
#include "ipd/ipjbig2.h"

using feedtest::Chain;
using feedtest::drain;
using feedtest::drainGetc;
using feedtest::invert;
using feedtest::python;
using feedtest::Source;
using tarvotest::TempDir;

namespace {

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// A stand-in decoder: records its arguments and inputs beside itself, writes a 8 x 2 PBM.
std::string fakeDecoder(const TempDir& dir, const std::string& body, const std::string& name = "fake-decoder") {
  std::string path = dir.file(name);
  tarvotest::writeFile(path, "#!/bin/sh\nhere=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$here/argv.txt\"\n"
                             "cp \"$5\" \"$here/globals.bin\"\ncp \"$6\" \"$here/data.bin\"\n" +
                                 body + "\nprintf 'P4\\n8 2\\n\\017\\360' > \"$4\"\n");
  chmod(path.c_str(), 0700);
  return path;
}

TEST(JBIG2, RealDecoderWithAndWithoutGlobals) {
  if (!tarvotest::haveProgram(IP_JBIG2_PROGRAM)) GTEST_SKIP() << "no " << IP_JBIG2_PROGRAM;
  auto p = feedtest::parts(python(std::string(feedtest::kBilevelPython) + R"(
W = 37
rows = bitmap(W, 21, 4)
# An extension segment (a comment) as the globals: page association 0.
ext = struct.pack('>IBBBI', 0, 62, 0, 0, 17) + struct.pack('>I', 0x20000000) + b'key\x00value\x00\x00'
out(pbm(rows, W), jbig2(rows, W), ext)
)"));
  ASSERT_EQ(p.size(), 3u);
  const std::string expect = invert(p[0]);  // 1 = white after the feed's inversion
  for (bool withGlobals : {false, true}) {
    Source data(p[1]);
    Source globals(p[2]);
    IPJBIG2Parms parms{withGlobals ? globals.feed : nullptr, nullptr, 0};
    Chain f(ipJBIG2Feed(data.feed, static_cast<int64_t>(p[1].size()), &parms));
    ASSERT_EQ(ipFeedReset(f), 0) << kvoErrorMessage();
    EXPECT_TRUE(drain(f, 3) == expect) << withGlobals;
    ASSERT_EQ(ipFeedReset(f), 0);  // decoded once, read again
    EXPECT_TRUE(drainGetc(f) == expect);
    ipFeedFree(globals.feed);
  }
}

TEST(JBIG2, ArgumentsFilesAndCleanUp) {
  TempDir dir;
  std::string program = fakeDecoder(dir, "");
  Source data("DATA BYTES");
  Source globals("GLOBAL BYTES");
  IPJBIG2Parms parms{globals.feed, program.c_str(), 0};
  IPFeed* f = ipJBIG2Feed(data.feed, 10, &parms);
  ASSERT_EQ(ipFeedReset(f), 0) << kvoErrorMessage();
  EXPECT_EQ(drain(f), "\xf0\x0f");
  auto argv = lines(tarvotest::readFile(dir.file("argv.txt")));
  ASSERT_EQ(argv.size(), 6u);
  EXPECT_EQ(argv[0], "-t");
  EXPECT_EQ(argv[1], "pbm");
  EXPECT_EQ(argv[2], "-o");
  // The globals come first, then the data; both inputs are gone after the decoding.
  EXPECT_EQ(tarvotest::readFile(dir.file("globals.bin")), "GLOBAL BYTES");
  EXPECT_EQ(tarvotest::readFile(dir.file("data.bin")), "DATA BYTES");
  for (int k : {3, 4, 5}) EXPECT_EQ(argv[k].rfind("/", 0), 0u) << "absolute temporary names";
  EXPECT_FALSE(exists(argv[4]));
  EXPECT_FALSE(exists(argv[5]));
  EXPECT_TRUE(exists(argv[3]));
  ipFeedFreeChain(f);  // frees the data feed too
  EXPECT_FALSE(exists(argv[3]));
  ipFeedFree(globals.feed);

  // Without globals the decoder gets an empty globals file.
  Source data2("X");
  IPJBIG2Parms none{nullptr, program.c_str(), 0};
  Chain g(ipJBIG2Feed(data2.feed, 1, &none));
  ASSERT_EQ(ipFeedReset(g), 0);
  EXPECT_EQ(tarvotest::readFile(dir.file("globals.bin")), "");
}

TEST(JBIG2, FailuresAreErrorsNotEndlessData) {
  TempDir dir;
  struct {
    std::string program;
    int timeoutMs;
    int code;
    const char* message;
  } cases[] = {
      {dir.file("missing-decoder"), 0, KVO_ERR_NOT_AVAILABLE, "JBIG2 decoder program '"},
      {"no-such-jbig2-decoder-anywhere", 0, KVO_ERR_NOT_AVAILABLE, "JBIG2 decoder program '"},
      {fakeDecoder(dir, "exit 3", "failing"), 0, KVO_ERR_OPEN, "Error (0x3) decoding JBIG2 image"},
      {fakeDecoder(dir, "exec sleep 20", "sleeping"), 300, KVO_ERR_TIMEOUT, "JBIG2 decoder program '"},
  };
  for (const auto& c : cases) {
    Source data("DATA");
    IPJBIG2Parms parms{nullptr, c.program.c_str(), c.timeoutMs};
    Chain f(ipJBIG2Feed(data.feed, 4, &parms));
    kvoClearError();
    EXPECT_EQ(ipFeedReset(f), c.code) << c.program;
    EXPECT_EQ(std::string(kvoErrorMessage()).rfind(c.message, 0), 0u) << kvoErrorMessage();
    EXPECT_EQ(ipFeedGetc(f), -1);
    char buf[8];
    EXPECT_EQ(ipFeedRead(f, buf, 8), -1);
    EXPECT_TRUE(ipFeedEof(f));
  }
}

TEST(JBIG2, DumpDataFeedWritesEverything) {
  TempDir dir;
  std::string data = feedtest::randomBytes(200000, 5);
  Source s(data);
  ASSERT_EQ(ipFeedReset(s.feed), 0);
  ASSERT_EQ(dumpDataFeed(s.feed, dir.file("dump.bin").c_str()), 0);
  EXPECT_TRUE(tarvotest::readFile(dir.file("dump.bin")) == data);
  ipFeedFree(s.feed);
  EXPECT_EQ(dumpDataFeed(nullptr, "/nonexistent-folder/x"), KVO_ERR_CREATE);
}

}  // namespace
