// Function objects: each type evaluated against hand-computed values, the per-dictionary
// record cache, the calculator cache, and the sizes the loader must check.
#include "ipd/ipfunction.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include <memory>
#include <vector>

#include "ipdtest.h"

namespace {

using ipdtest::Engine;
using ipdtest::TextStream;

// Builds function dictionaries and streams from PDF text, loads them through ipFunctionGet and
// compares what ipFunctionEval returns with known numbers. Exponential and stitching functions are
// loaded from a dictionary, sampled and calculator ones from a stream whose data holds the samples
// or the program. The tests share the doc and ctx of the engine fixture, and some also check that
// an evaluation leaves nothing on the operand stack. The last two tests take their expected values
// from Ghostscript and are skipped where it is absent.
class Functions : public Engine {
 protected:
  // Text that is not a dictionary fails the test and gives null. The reset clears ctx after
  // parsing, so that a later count() sees only what an evaluation left behind.
  IPDict* dict(const std::string& text) {
    IPObj v;
    EXPECT_EQ(ipDocParseText(doc, ctx, &v, text.c_str(), IP_DICT), 0) << text;
    ipParseContextReset(ctx);
    return v.type == IP_DICT ? v.u.dict : nullptr;
  }
  // A function over a stream of the data with the dictionary of the text (kept alive by the
  // fixture).
  IPFunction* streamFunction(const std::string& dictText, const std::string& data) {
    streams.emplace_back(new TextStream(data));
    IPStream* s = streams.back()->stream;
    // Must be set before ipFunctionGet, which gets no separate dictionary here and has only the
    // stream's own to read.
    s->dict = dict(dictText);
    return ipFunctionGet(ctx, s, nullptr);
  }
  IPFunction* dictFunction(const std::string& dictText) { return ipFunctionGet(ctx, nullptr, dict(dictText)); }
  void TearDown() override {
    // The streams go before the engine is torn down, since their dictionaries were parsed with its
    // doc.
    streams.clear();
    Engine::TearDown();
  }
  std::vector<std::unique_ptr<TextStream>> streams;
};

TEST_F(Functions, Exponential) {
  // The 9s are markers: an output the function does not have must keep its 9, even though the call
  // allows four.
  float out[4] = {9, 9, 9, 9};
  float x = 0.5f;
  IPFunction* bare = dictFunction("<< /FunctionType 2 /Domain [0 1] /N 3 >>");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(ipFunctionOutputCount(bare), 1);
  ASSERT_EQ(ipFunctionEval(ctx, bare, &x, out, 1, 4), 0);
  // Without C0 and C1 the function runs from 0 to 1, so the result is 0.5 cubed, 0.125.
  EXPECT_NEAR(out[0], 0.125f, 1e-6);
  EXPECT_EQ(out[1], 9);

  IPFunction* three = dictFunction("<< /FunctionType 2 /Domain [0 1] /C0 [0 0.5 1] /C1 [1 0.5 0] /N 2 >>");
  ASSERT_NE(three, nullptr);
  ASSERT_EQ(ipFunctionEval(ctx, three, &x, out, 1, 4), 0);
  // Each output is C0 + x^N * (C1 - C0) with x^N = 0.25: 0 + 0.25 * 1 = 0.25 for the first and 1 +
  // 0.25 * (0 - 1) = 0.75 for the third.
  EXPECT_NEAR(out[0], 0.25f, 1e-6);
  EXPECT_NEAR(out[1], 0.5f, 1e-6);  // C0 = C1
  EXPECT_NEAR(out[2], 0.75f, 1e-6);

  EXPECT_EQ(dictFunction("<< /FunctionType 2 /Domain [0 1] >>"), nullptr);  // N is required
  // Without FunctionType the load fails as well, and the code checked next is the one this call
  // set.
  EXPECT_EQ(dictFunction("<< /Domain [0 1] /N 1 >>"), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_MISSING_KEY);
}

TEST_F(Functions, StitchingClampsAndPicksItsSegment) {
  IPFunction* fn = dictFunction(
      "<< /FunctionType 3 /Domain [0.0 1.0] /Bounds [0.5] /Encode [0 1 1 0] /Functions ["
      "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> "
      "<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [20] /N 1 >> ] >>");
  ASSERT_NE(fn, nullptr);
  // -1 is clamped to 0 and 1.5 to 1. The bound 0.5 belongs to the second segment, whose Encode [1
  // 0] runs backwards: 0.5 is encoded as 1 and gives 20, 0.75 as 0.5 and gives 15, and 1 as 0 and
  // gives 10.
  struct {
    float x, y;
  } cases[] = {{-1, 0}, {0.25f, 0.5f}, {0.5f, 20}, {0.75f, 15}, {1.5f, 10}};
  for (auto c : cases) {
    float out = -1;
    ASSERT_EQ(ipFunctionEval(ctx, fn, &c.x, &out, 1, 1), 0);
    EXPECT_NEAR(out, c.y, 1e-5) << c.x;
  }
  // The one entry of Functions is a number, neither a dictionary nor a stream, so the whole
  // stitching function is refused.
  EXPECT_EQ(dictFunction("<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions [ 5 ] >>"), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_NO_SUCH_OBJECT);
}

TEST_F(Functions, Sampled) {
  // Two samples 0 and 255 of 8 bits: the midpoint is (0 + 255/256) / 2.
  IPFunction* line = streamFunction("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>",
                                    std::string("\x00\xff", 2));
  ASSERT_NE(line, nullptr);
  float x = 0.5f, out[3];
  ASSERT_EQ(ipFunctionEval(ctx, line, &x, out, 1, 3), 0);
  EXPECT_NEAR(out[0], 127.5f / 256, 1e-6);

  // Two inputs, the first varying fastest: samples (0,0)=0x10 (1,0)=0x20 (0,1)=0x30 (1,1)=0x40.
  IPFunction* grid = streamFunction(
      "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 256] /Size [2 2] /BitsPerSample 8 >>", "\x10\x20\x30\x40");
  ASSERT_NE(grid, nullptr);
  // With Range [0 256] and samples divided by 256 the output equals the raw byte. Corner (1,0) is
  // sample 1, 0x20, and corner (0,1) is sample 2, 0x30; swapped axes would exchange the two.
  float corner[2] = {1, 0};
  ASSERT_EQ(ipFunctionEval(ctx, grid, corner, out, 2, 3), 0);
  EXPECT_NEAR(out[0], 0x20, 1e-4);
  corner[0] = 0;
  corner[1] = 1;
  ASSERT_EQ(ipFunctionEval(ctx, grid, corner, out, 2, 3), 0);
  EXPECT_NEAR(out[0], 0x30, 1e-4);

  // Packed 4-bit samples are read (three outputs of two samples: 0x1 0x2 0x3 | 0x4 0x5 0x6).
  IPFunction* nibbles = streamFunction(
      "<< /FunctionType 0 /Domain [0 1] /Range [0 16 0 16 0 16] /Size [2] /BitsPerSample 4 >>",
      "\x12\x34\x56");
  ASSERT_NE(nibbles, nullptr);
  // x = 1 selects the second sample, which starts in the middle of the second byte: samples follow
  // each other without padding.
  x = 1;
  ASSERT_EQ(ipFunctionEval(ctx, nibbles, &x, out, 1, 3), 0);
  EXPECT_NEAR(out[0], 4, 1e-4);
  EXPECT_NEAR(out[2], 6, 1e-4);
}

TEST_F(Functions, SampledLoadChecks) {
  // Every case is loaded over the same two data bytes. Size [4] at 8 bits needs four, hence the
  // range error. The last case asks for 2^48 samples of 4 bytes, a product that would wrap in 32
  // bits and so must be caught by the size check.
  struct {
    const char* dict;
    int code;
  } cases[] = {
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8 >>", KVO_ERR_RANGE},  // data short
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 12 >>", KVO_ERR_FORMAT},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 2 >>", KVO_ERR_FORMAT},
      {"<< /FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8 >>", KVO_ERR_MISSING_KEY},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [0] /BitsPerSample 8 >>", KVO_ERR_RANGE},
      {"<< /FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1] /Size [65536 65536 65536] /BitsPerSample 32 >>",
       KVO_ERR_LIMIT},
  };
  for (auto& c : cases) {
    kvoClearError();
    // The length is passed explicitly because the data begins with a zero byte, which would end a
    // plain C string at once.
    EXPECT_EQ(streamFunction(c.dict, std::string("\x00\xff", 2)), nullptr) << c.dict;
    EXPECT_EQ(kvoErrorCode(), c.code) << c.dict;
  }
}

TEST_F(Functions, StitchedSampledFunctionWithManyOutputs) {
  // 20 outputs of a sampled sub-function: the scratch must hold them all.
  std::string range, data;
  for (int i = 0; i < 20; i++) range += "0 1 ";
  // The largest value is 39 * 6 = 234, so it fits a byte, but from 22 * 6 = 132 on the char may be
  // negative and the samples must be read as unsigned.
  for (int i = 0; i < 40; i++) data += static_cast<char>(i * 6);
  streams.emplace_back(new TextStream(data));
  IPStream* sub = streams.back()->stream;
  sub->dict = dict("<< /FunctionType 0 /Domain [0 1] /Range [" + range + "] /Size [2] /BitsPerSample 8 >>");
  IPDict* outer = dict("<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Range [" + range + "] >>");
  // The sub-function is a stream object, so it is put into the outer dictionary by hand instead of
  // being written in the parsed text.
  IPArray* subs = ipArrayCreate(doc, 1);
  IPObj v;
  ipArrayPut(subs, 0, ipObjSetStream(sub, &v));
  ipDictPut(outer, ipNameFromStr("Functions"), ipObjSetArray(subs, &v));
  IPFunction* fn = ipFunctionGet(ctx, nullptr, outer);
  ASSERT_NE(fn, nullptr);
  // x = 1 selects the second sample, bytes 20 to 39, so the last output is byte 39: 234 / 256,
  // about 0.914.
  float x = 1, out[20];
  ASSERT_EQ(ipFunctionEval(ctx, fn, &x, out, 1, 20), 0);
  EXPECT_NEAR(out[19], 39 * 6 / 256.0f, 1e-5);
}

TEST_F(Functions, RecordIsCachedInTheDictionary) {
  // Both loads must use this one dictionary object, since the record is stored in it; parsing the
  // text again would make a new dictionary without the entry.
  IPDict* d = dict("<< /FunctionType 2 /Domain [0 1] /N 1 >>");
  IPFunction* a = ipFunctionGet(ctx, nullptr, d);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ipFunctionGet(ctx, nullptr, d), a);
  // The cache entry is in-memory only.
  EXPECT_EQ(ipDictGet(d, "FunkyCache", IP_OPERATOR)->u.ptr, a);
}

TEST_F(Functions, Calculator) {
  IPFunction* one = streamFunction("<< /FunctionType 4 /Domain [0 10] /Range [0 100 0 100 0 100] >>",
                                   "{ dup 2 mul exch dup mul 1 }");
  ASSERT_NE(one, nullptr);
  float out[3];
  // Inside [0, 1] the row cache is used; outside it is bypassed.
  for (float x : {0.5f, 0.5f, 2.0f, 3.0f, 3.0f, -1.0f}) {
    ASSERT_EQ(ipFunctionEval(ctx, one, &x, out, 1, 3), 0) << kvoErrorMessage();
    // The program leaves 2x, x * x and 1, the last output on top. For -1 the test expects -2, 1
    // and 1, so neither the input nor the results are clamped to Domain or Range here.
    EXPECT_NEAR(out[0], 2 * x, 1e-5);
    EXPECT_NEAR(out[1], x * x, 1e-5);
    EXPECT_NEAR(out[2], 1, 1e-6);
  }
  EXPECT_EQ(count(), 0);
  // Input 0.5 lands in row 128, and column 1 is the second output. The row keeps the result for
  // the input itself, 0.25, not for 128/255, which would give about 0.252.
  EXPECT_NEAR(one->cache[128][1], 0.25f, 1e-6);

  IPFunction* two = streamFunction("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>", "{ add 2 div }");
  ASSERT_NE(two, nullptr);
  float in[2] = {0.25f, 0.75f};
  ASSERT_EQ(ipFunctionEval(ctx, two, in, out, 2, 1), 0);
  EXPECT_NEAR(out[0], 0.5f, 1e-6);
  // Only the second input changes. A cache that looked at the first alone would return the old 0.5
  // instead of 0.25.
  in[1] = 0.25f;
  ASSERT_EQ(ipFunctionEval(ctx, two, in, out, 2, 1), 0);
  EXPECT_NEAR(out[0], 0.25f, 1e-6);

  // A failing program reports its error and leaves the operand stack as it was.
  IPFunction* bad = streamFunction("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "{ 0 div }");
  ASSERT_NE(bad, nullptr);
  float x = 0.3f;
  EXPECT_EQ(ipFunctionEval(ctx, bad, &x, out, 1, 1), KVO_ERR_RANGE) << kvoErrorMessage();
  EXPECT_EQ(count(), 0);
}

}  // namespace

namespace {

// Runs PostScript text through the reference interpreter; its standard output, or empty when
// the interpreter is not installed.
std::string runReference(const std::string& program) {
  // mkstemp replaces the six X in place, so this must be a writable array.
  char path[] = "/tmp/tarvo-calcXXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "";
  FILE* f = fdopen(fd, "w");
  fputs(program.c_str(), f);
  // Closing writes out the buffered text and also closes fd; it has to happen before the
  // interpreter opens the file.
  fclose(f);
  std::string cmd = std::string("timeout 60 gs -q -dNODISPLAY -dNOSAFER -dBATCH -dNOPAUSE ") + path + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  unlink(path);
  return out;
}

TEST_F(Functions, CalculatorAgreesWithTheReferenceInterpreter) {
  if (system("command -v gs >/dev/null 2>&1") != 0) GTEST_SKIP() << "gs not installed";
  struct Case {
    const char* dict;
    const char* program;
    int inputs, outputs;
  } cases[] = {
      {"<< /FunctionType 4 /Domain [0 1] /Range [-10 10] >>", "{ 360 mul sin 1 add 2 div dup mul 3 exp }", 1, 1},
      {"<< /FunctionType 4 /Domain [0 1] /Range [-1000 1000 -1000 1000 -1000 1000] >>",
       "{ dup 255 mul round cvi dup 3 bitshift exch 7 and xor exch dup 0.3 gt { 1 exch sub } if "
       "dup sqrt exch 10 mul floor 3 1 roll 2 copy 1 add atan 3 1 roll pop }",
       1, 3},
      {"<< /FunctionType 4 /Domain [0 1 0 1] /Range [-100000 100000] >>",
       "{ 2 copy lt { exch } if 100 mul cvi exch 1000 mul truncate cvi 7 mod add 13 idiv "
       "cvr 1 add ln 2 log mul neg abs }",
       2, 1},
  };
  // All programs go into one script so that the interpreter starts only once. Its output is then
  // read back in the same order of cases and steps.
  std::string ps;
  for (auto& c : cases) {
    for (int i = 0; i < 256; i++) {
      // Steps of 1/255 reach both ends of [0, 1]. The nine digits printed below are enough for a
      // float to read back as the same value.
      float x = i / 255.0f;
      char line[600];
      if (c.inputs == 1)
        snprintf(line, sizeof line, "%.9g %s exec", x, c.program);
      else
        snprintf(line, sizeof line, "%.9g %.9g %s exec", x, 1 - x, c.program);
      // The results are printed top first, one a line.
      ps += std::string(line) + " count { = } repeat\n";
    }
  }
  std::string out = runReference(ps);
  // The interpreter is known to be installed here, so empty output is a failure and not a reason
  // to skip.
  ASSERT_FALSE(out.empty());
  std::istringstream lines(out);
  for (auto& c : cases) {
    IPFunction* fn = streamFunction(c.dict, c.program);
    ASSERT_NE(fn, nullptr);
    for (int i = 0; i < 256; i++) {
      float in[2] = {i / 255.0f, 1 - i / 255.0f};
      float got[3];
      ASSERT_EQ(ipFunctionEval(ctx, fn, in, got, c.inputs, 3), 0) << c.program << " " << kvoErrorMessage();
      // Counts down because the script prints the top of the stack, the last output, first.
      for (int k = c.outputs - 1; k >= 0; k--) {
        std::string text;
        ASSERT_TRUE(static_cast<bool>(std::getline(lines, text)));
        // The tolerance is 1e-4 up to a magnitude of 1 and relative above it: a reference value of
        // 1000 allows 0.1.
        EXPECT_NEAR(got[k], std::stod(text), 1e-4 * std::max(1.0, std::fabs(std::stod(text))))
            << c.program << " at " << in[0] << " output " << k;
      }
    }
  }
}

TEST_F(Functions, OperatorsAgreeWithTheReferenceInterpreter) {
  if (system("command -v gs >/dev/null 2>&1") != 0) GTEST_SKIP() << "gs not installed";
  // Each line leaves one result. Integer overflow and negative halves of round are left out
  // where the reference differs on purpose (it turns overflow into reals).
  const char* lines[] = {
      "7 -3 add", "2.5 1 add", "7 10 sub", "1.5 0.25 sub", "-6 7 mul", "0.5 3 mul", "7 2 div", "-1 3 div",
      "7 2 idiv", "-7 2 idiv", "7 -2 idiv", "-7 2 mod", "7 -2 mod", "-5 neg", "2.5 neg", "-5 abs",
      "-2.5 abs", "2.5 round", "-2.4 round", "3.5 round", "-1.2 floor", "1.2 ceiling", "-3.7 truncate",
      "16 sqrt", "2 sqrt", "30 sin", "60 cos", "1 1 atan", "0 -1 atan", "-1 0 atan", "-1 -1 atan",
      "2 10 exp", "2 0.5 exp", "10 ln", "1000 log", "3.7 cvi", "-3.7 cvi", "3 cvr", "12 10 and",
      "true false and", "12 10 or", "false false or", "12 10 xor", "true true xor", "1 3 bitshift",
      "-8 -1 bitshift", "8 -3 bitshift", "1 2 3 3 1 roll add mul", "1 2 3 3 -1 roll sub mul",
      "1 2 3 4 4 2 roll sub sub sub",
  };
  std::string ps;
  // The operator = pops and prints one value, so each program yields one line of output.
  for (const char* l : lines) ps += std::string(l) + " =\n";
  std::string out = runReference(ps);
  ASSERT_FALSE(out.empty());
  std::istringstream reference(out);
  for (const char* l : lines) {
    std::string want;
    ASSERT_TRUE(static_cast<bool>(std::getline(reference, want))) << l;
    // Drops the previous program's result, so that the count of 1 below is this program's alone.
    ipParseContextReset(ctx);
    ASSERT_EQ(run(l, 0), 0) << l << ": " << kvoErrorMessage();
    ASSERT_EQ(count(), 1) << l;
    char* got = ipObjToString(top());
    if (want == "true" || want == "false") {
      EXPECT_EQ(want, got) << l;
    } else {
      EXPECT_NEAR(std::stod(got), std::stod(want), 1e-4 * std::max(1.0, std::fabs(std::stod(want)))) << l;
      // The reference prints reals with a point and integers without, so the type is compared too:
      // "7 2 idiv" gives 3 and must be an integer, "16 sqrt" gives 4.0 and must be a real.
      EXPECT_EQ(top()->type == IP_INT, want.find('.') == std::string::npos) << l << " " << want;
    }
    free(got);
  }
}

}  // namespace
