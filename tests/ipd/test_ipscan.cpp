// The lexical scanner: token boundaries, comments, literal and hexadecimal strings with their
// escapes, names, numbers, zero and control bytes, and the growth of the token area for long
// strings (a long string is read whole, never replaced by a placeholder).
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "feedtest.h"
#include "ipd/ipflate.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipscan.h"
#include "ipdtest.h"

using ipdtest::Engine;
using ipdtest::TextStream;

class Scanner : public Engine {
 protected:
  // Every value the scanner reads from the text, rendered with its type.
  std::vector<std::string> values(const std::string& text) {
    TextStream s(text);
    return readAll(s.stream);
  }
  std::vector<std::string> readAll(IPStream* stream) {
    std::vector<std::string> out;
    IPObj v;
    while (ipScanObject(ctx, stream, &v)) {
      std::string r;
      switch (v.type) {
        case IP_INT:
          r = "i:" + std::to_string(v.u.i);
          break;
        case IP_REAL: {
          char b[64];
          snprintf(b, sizeof(b), exactReals ? "r:%a" : "r:%g", static_cast<double>(v.u.r));
          r = b;
          break;
        }
        case IP_NAME:
          r = std::string("n:") + v.u.name->text;
          break;
        case IP_STRING:
          r = std::string(v.u.string->hex ? "h:" : "s:") +
              std::string(reinterpret_cast<char*>(v.u.string->bytes), v.u.string->length);
          break;
        case IP_OPERATOR:
          r = std::string("o:") + ipKeywordForHandler(v.u.op);
          break;
        case IP_EXEC_NAME:
          r = std::string("x:") + v.u.text;
          break;
        default:
          r = "?:" + std::to_string(v.type);
      }
      out.push_back(r);
    }
    return out;
  }
  using V = std::vector<std::string>;
  bool exactReals = false;  // reals rendered to the last bit (hexadecimal) rather than rounded

  // The values read from data inflated by a Flate feed: its decoded window is read in place.
  std::vector<std::string> inflatedValues(const std::string& compressed) {
    TextStream s(compressed);
    IPFeed* flate = ipFlateFeed(ipStreamGetFeed(s.stream), static_cast<int64_t>(compressed.size()), nullptr);
    ipStreamSetFeed(s.stream, flate);
    EXPECT_EQ(ipFeedReset(flate), 0);
    return readAll(s.stream);
  }
};

TEST_F(Scanner, TokenBoundaries) {
  struct Case {
    const char* text;
    std::vector<std::string> expect;
  } cases[] = {
      {"1-2", {"i:1", "i:-2"}},
      {"a-b", {"x:a-b"}},
      {"1.5-.5", {"r:1.5", "r:-0.5"}},
      {"<< /Name 1 >>", {"o:<<", "n:Name", "i:1", "o:>>"}},
      {"<</A[1 2]>>", {"o:<<", "n:A", "o:[", "i:1", "i:2", "o:]", "o:>>"}},
      {"10 % comment\n20", {"i:10", "i:20"}},
      {"10% comment\r20", {"i:10", "i:20"}},
      {"% line comment ending in CR only\r5", {"i:5"}},
      {"/A/B(x)[", {"n:A", "n:B", "s:x", "o:["}},
      {"{ 1 }", {"o:{", "i:1", "o:}"}},
      {"abc)def", {"x:abc)def"}},
      {"Q2", {"o:Q"}},
  };
  for (const Case& c : cases) EXPECT_EQ(values(c.text), c.expect) << c.text;
}

TEST_F(Scanner, ZeroAndControlBytes) {
  EXPECT_EQ(values(std::string("1\0002 3", 5)), (V{"i:12", "i:3"}));
  EXPECT_EQ(values(std::string("\x01\x02 7", 4)), (V{"i:7"}));
  EXPECT_EQ(values(std::string("(a\0b)", 5)), (V{std::string("s:a\0b", 5)}));
  // A Type 1 binary segment header: the marker byte and the five after it are skipped.
  EXPECT_EQ(values(std::string("\x80\x01\x10\x00\x00\x00 42", 9)), (V{"i:42"}));
  // With stop-at-zero a zero byte ends the token, and at a token's start ends the data.
  ipParseContextSetStopAtZero(ctx, 1);
  EXPECT_EQ(values(std::string("12\0 34", 6)), (V{"i:12"}));
  ipParseContextSetStopAtZero(ctx, 0);
}

TEST_F(Scanner, LiteralStrings) {
  struct Case {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"(a(b)c)", "a(b)c"},
      {"(a\\)b)", "a)b"},
      {"(line\\\nnext)", "linenext"},
      {"(line\\\r\nnext)", "linenext"},
      {"(line\\\rnext)", "linenext"},
      {"(\\101\\60x)", "A0x"},
      {"(\\0053)", "\0053"},
      {"(\\777)", "\xFF"},
      {"(\\n\\r\\t\\b\\f\\\\\\(\\q)", "\n\r\t\b\f\\(q"},
      {"(raw\r\nline)", "raw\r\nline"},
      {"()", ""},
  };
  for (const Case& c : cases) {
    V got = values(c.text);
    ASSERT_EQ(got.size(), 1u) << c.text;
    EXPECT_EQ(got[0], "s:" + c.bytes) << c.text;
  }
  // The data ends inside the string: a damaged file's string reads as the placeholder.
  EXPECT_EQ(values("(never closed"), (V{"s:bad string"}));
  EXPECT_EQ(values("(ends in escape\\"), (V{"s:bad string"}));
}

TEST_F(Scanner, LongStringsAreReadWhole) {
  // Longer than the scratch area: the area grows and the string is kept byte for byte.
  std::string body(IP_SCRATCH_SIZE + 1000, 'q');
  body[10] = '(';
  body[body.size() - 10] = ')';
  V got = values("(" + body + ") 5");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "s:" + body);
  EXPECT_EQ(got[1], "i:5");
  std::string hex(2 * (IP_SCRATCH_SIZE + 10), 'A');
  got = values("<" + hex + ">");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), 2 + IP_SCRATCH_SIZE + 10);
}

// The token area grows to what the longest string needs, not again for every long string
// after it (a damaged file whose unclosed strings run on read many: each would double the area
// up to the limit and then copy all of it once more).
TEST_F(Scanner, LongStringsGrowTheAreaOnlyAsFarAsTheyNeed) {
  std::string body(IP_TOKEN_MAX + 1000, 'q');
  std::string text;
  for (int i = 0; i < 8; i++) text += "(" + body + ") ";
  V got = values(text);
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[7], "s:" + body);
  EXPECT_LE(ctx->scratchSize, 2 * IP_SCRATCH_SIZE);
}

TEST_F(Scanner, StringsBeyondTheLimitFail) {
  // Through the interpreter the object fails with error 28 instead of holding a made-up text.
  std::string body(IP_STRING_TOKEN_MAX + 16, 'z');
  kvoClearError();
  EXPECT_EQ(run("12 0 obj (" + body + ") endobj", 0), 0);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_LIMIT);
  EXPECT_EQ(ipDocGetObj(doc, ipRefPack(12, 0)), nullptr);
}

TEST_F(Scanner, HexStrings) {
  EXPECT_EQ(values("<48 65>"), (V{"h:He"}));
  EXPECT_EQ(values("< 4\n8>"), (V{"h:H"}));
  EXPECT_EQ(values("<>"), (V{"h:"}));
  EXPECT_EQ(values("< >"), (V{"h:"}));
  EXPECT_EQ(values("<414>"), (V{std::string("h:\x04\x14", 4)}));
  kvoClearError();
  EXPECT_EQ(values("<48656c"), V{});
  EXPECT_EQ(kvoErrorCode(), 12);
  EXPECT_STREQ(kvoErrorMessage(), "Unterminated hex string <...>");
  EXPECT_EQ(values("<"), V{});
}

TEST_F(Scanner, Names) {
  EXPECT_EQ(values("/A#20B"), (V{"n:A B"}));
  EXPECT_EQ(values("/#41#42/C"), (V{"n:AB", "n:C"}));
  EXPECT_EQ(values("/"), (V{"n:"}));
  EXPECT_EQ(values("/a%c\n/b"), (V{"n:a", "n:b"}));
  // A stray number sign before a delimiter stays in the name and the delimiter still ends it.
  EXPECT_EQ(values("/Im#1 7 0 R /Im# 11 /B#\n/C#"),
            (V{"n:Im#1", "i:7", "i:0", "o:R", "n:Im#", "i:11", "n:B#", "n:C#"}));
  std::string n255(255, 'n');
  EXPECT_EQ(values("/" + n255), (V{"n:" + n255}));
  kvoClearError();
  EXPECT_EQ(values("/" + n255 + "n 5"), V{});
  EXPECT_EQ(kvoErrorCode(), 12);
  EXPECT_EQ(std::string(kvoErrorMessage()).substr(0, 15), "Name too long '");
  TextStream s("Rest#41 more");
  char out[16];
  EXPECT_EQ(ipScanName(s.stream, out, sizeof(out)), 5u);
  EXPECT_EQ(std::string(out, 5), "RestA");
}

TEST_F(Scanner, Numbers) {
  struct Case {
    const char* text;
    const char* value;
  } cases[] = {
      {"1.5", "r:1.5"},     {".5", "r:0.5"},       {"-3.", "r:-3"},         {"1.0E+3", "r:1000"},
      {"2.5e-1", "r:0.25"}, {"+", "i:0"},          {"-", "i:0"},            {"007", "i:7"},
      {"+12", "i:12"},      {"-2147483648", "i:-2147483648"},               {"99999999999", "i:2147483647"},
      {"4294967292", "i:-4"},  {"2147483648", "i:-2147483648"},   {"4294967296", "i:2147483647"},
      {"-99999999999", "i:-2147483648"},           {"1E5", "x:1E5"},        {"1.2.3", "x:1.2.3"},
      {"0.000001", "r:1e-06"}, {"1e+40", "r:3.40282e+38"},
  };
  for (const Case& c : cases) EXPECT_EQ(values(c.text), (V{c.value})) << c.text;
}

TEST_F(Scanner, EscapesDirectly) {
  struct Case {
    const char* after;
    int value;
  } cases[] = {
      {"n", 10}, {"\\", '\\'}, {"(", '('}, {"7", 7}, {"101", 65}, {"12x", 10}, {"\n", -2}, {"", -1}, {"8", '8'},
  };
  for (const Case& c : cases) {
    TextStream s(c.after);
    EXPECT_EQ(ipScanEscape(s.stream), c.value) << c.after;
  }
}

TEST_F(Scanner, LongOrdinaryTokensAreCut) {
  std::string junk(IP_TOKEN_MAX + 5, '7');
  V got = values(junk);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], "i:77777");
}

TEST_F(Scanner, BracesTrackTheProcedureDepth) {
  ctx->procDepth = 0;
  values("} } {");
  EXPECT_EQ(ctx->procDepth, 0);  // never below zero, and "{" raises it only once collecting
  ctx->procDepth = 1;
  values("{ {");
  EXPECT_EQ(ctx->procDepth, 3);
  values("} } }");
  EXPECT_EQ(ctx->procDepth, 0);
}

// A decoder's output window is read in place, a run of bytes at a time, numbers taking their
// values there; the values must be the ones a byte-at-a-time reading gives, to the last bit,
// wherever the windows cut the tokens.
TEST_F(Scanner, InflatedDataReadsAsThePlainText) {
  exactReals = true;
  std::string text =
      "1-2 a-b 1.5-.5 -.25 +7 <</Name 1>> /A/B(x)[ {1} abc)def Q2 10% comment\r20 "
      "/A#20B /#41#42/C /Im#1 /Im# 11 /B#\n/C# (a\\(b\\)c\\101\\\nd) (p(q)r) <48 65\n6c> <> <414> "
      "14.173233 -3.759140 2.6574859619141 0.123456789012345 1234567890.12345 12345678901.234567 "
      "0.000001234567 1.0E+3 2.5e-1 99999999999 4294967292 007 1.2.3 "
      "12/Ab/Cd 3.5(s)4<41>5[6]7{8}9%c\n10\t-x-y Tf/F1 q\rQ "
      "- + . -. +.5 -0 -0.0 4294967295 4294967296 -2147483649 123456789012345 1234567890123456 "
      "-123456789012345 1.23456789012345 12345678.9012345678 --5 0R 1e 12-3 1.5e3 .5.5 "
      "<0A1> <0 A> <<>> <4>< 41 > <<\n/K 1>> [1 2]TJ ";
  text += std::string("1\0002 \x01\x7f/n\x05m ", 11);
  std::string block;
  while (block.size() < 30000) block += text;  // many decoder windows
  const int shifts[] = {0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};
  // One run of python compresses the block after each shift's leading spaces.
  std::vector<std::string> compressed = feedtest::parts(feedtest::python(
      "import sys, zlib\n"
      "block = sys.stdin.buffer.read()\n"
      "for shift in (0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233):\n"
      "    z = zlib.compress(b' ' * shift + block)\n"
      "    sys.stdout.buffer.write(len(z).to_bytes(4, 'big') + z)\n",
      block));
  ASSERT_EQ(compressed.size(), std::size(shifts));
  for (size_t i = 0; i < std::size(shifts); i++) {
    V expect = values(std::string(static_cast<size_t>(shifts[i]), ' ') + block);
    ASSERT_GT(expect.size(), 300u);
    EXPECT_EQ(inflatedValues(compressed[i]), expect) << "shift " << shifts[i];
  }
  // Up to 15 digits a real reads as the nearest float to the nearest double of its decimal value.
  for (const char* number : {"14.173233", "-3.759140", "2.6574859619141", "0.123456789012345", "1234567890.12345",
                             "-0.000001234567", "595.27559", "841.889758", "-0.0", ".1", "9.96264"}) {
    TextStream s(number);
    IPObj v;
    ASSERT_TRUE(ipScanObject(ctx, s.stream, &v)) << number;
    ASSERT_EQ(v.type, IP_REAL) << number;
    float expect = static_cast<float>(strtod(number, nullptr));
    EXPECT_EQ(memcmp(&v.u.r, &expect, sizeof expect), 0) << number;
  }
}
