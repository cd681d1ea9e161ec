#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "global/global.h"
#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "support/testsupport.h"

namespace {

using U16 = std::u16string;

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The bytes as an exactly sized heap block with its terminator, so a read past the end is
// caught by the address sanitizer.
struct ExactText {
  char* p;
  explicit ExactText(const std::string& s) {
    p = static_cast<char*>(malloc(s.size() + 1));
    memcpy(p, s.data(), s.size());
    p[s.size()] = 0;
  }
  ~ExactText() { free(p); }
};

}  // namespace

TEST(CharConv, Classes) {
  EXPECT_EQ(iisspace(0x00A0), 1);
  EXPECT_EQ(iisspace(0xE001), 1);
  EXPECT_EQ(iisspace(0x3000), 1);  // ICU white space
  EXPECT_EQ(iisspace('x'), 0);
  EXPECT_EQ(iispunct(0x00A0), 0);
  EXPECT_EQ(iispunct('!'), 1);
  EXPECT_EQ(iispunct(0x00E9), 0);
  EXPECT_EQ(iisalpha(0x0436), 1);  // Cyrillic zhe
  EXPECT_EQ(iisdigit(0x0663), 1);  // Arabic-Indic three
  EXPECT_EQ(itolower(0x0416), 0x0436);
  EXPECT_EQ(itoupper(0x00E9), 0x00C9);
  EXPECT_EQ(itoupper(0xD800), 0xD800);
  EXPECT_EQ(iisupper('A'), 1);
  EXPECT_EQ(iislower('A'), 0);
  EXPECT_EQ(iishyphen(0x2013), 1);
  EXPECT_EQ(iisapostrophe(0x2019), 1);
  EXPECT_EQ(iisRTL(0x05D0), 1);
  EXPECT_EQ(iisRTL('a'), 0);
  EXPECT_EQ(iisLatin(0x1E9E), 1);
  EXPECT_EQ(iisLatin(0x0250), 0);
  EXPECT_EQ(iismirrored('('), 1);
  EXPECT_EQ(iismirrored('a'), 0);
  EXPECT_EQ(iisdiacritic(0x0301), 1);
  EXPECT_EQ(iisBullet(0x2022), 1);
  EXPECT_EQ(iisBullet(0x2761), 1);
  EXPECT_EQ(iisBullet('*'), 0);

  tarvotest::GlobalScope g;
  EXPECT_STREQ(icharName(0x263A), "WHITE SMILING FACE");
  EXPECT_STREQ(icharName('A'), "LATIN CAPITAL LETTER A");
}

// ASCII is answered without ICU: every answer must still be ICU's.
TEST(CharConv, AsciiClassesAgreeWithIcu) {
  for (ichar c = 0; c < 0x80; c++) {
    SCOPED_TRACE(static_cast<int>(c));
    EXPECT_EQ(iisalpha(c), u_isalpha(c) ? 1 : 0);
    EXPECT_EQ(iisdigit(c), u_isdigit(c) ? 1 : 0);
    EXPECT_EQ(itolower(c), static_cast<ichar>(u_tolower(c)));
    EXPECT_EQ(itoupper(c), static_cast<ichar>(u_toupper(c)));
    EXPECT_EQ(iisspace(c), u_isWhitespace(c) ? 1 : 0);
    EXPECT_EQ(iismirrored(c), u_charMirror(c) != static_cast<UChar32>(c) ? 1 : 0);
    EXPECT_EQ(iisdiacritic(c), u_hasBinaryProperty(c, UCHAR_DIACRITIC) ? 1 : 0);
  }
}

TEST(CharConv, EscapesAndNarrowText) {
  tarvotest::GlobalScope g;
  char out[64];
  // A character beyond the first plane (the last three): a numeric character reference names
  // its code point; other styles (an RTF \u escape) escape each of its two units.
  const ichar* bmp = u"A\u263a";
  const ichar* wide = u"A\U0001D503";
  struct Case {
    const ichar* text;
    int32_t mode;
    const char* prefix;
    const char* suffix;
    const char* expected;
  } cases[] = {
      {bmp, 2, "&#x", ";", "A&#x263a;"},
      {bmp, 10, "\\uc1\\u", "\\'2a", "A\\uc1\\u9786\\'2a"},
      {bmp, 2, "[", "]", "A[263a]"},
      {bmp, 2, "", "", "A263a"},
      {wide, 2, "&#x", ";", "A&#x1d503;"},
      {wide, 10, "&#", ";", "A&#120067;"},
      {wide, 10, "\\u", "?", "A\\u55349?\\u56579?"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(istrSetEscape(c.mode, c.prefix, c.suffix), 0);
    EXPECT_EQ(istrtoc(out, sizeof(out), c.text), 0);
    EXPECT_STREQ(out, c.expected);
    EXPECT_EQ(istrtocLength(c.text), strlen(c.expected));
    char* a = istrtocAlloc(c.text);
    EXPECT_STREQ(a, c.expected);
    free(a);
  }
  ASSERT_EQ(istrSetEscape(8, "", ""), 0);
  istrtoc(out, sizeof(out), u"\ue000\u00e9");
  EXPECT_STREQ(out, "57344\xe9");

  int32_t mode = 0;
  char prefix[20], suffix[20];
  istrSetEscape(2, "&#x", ";");
  istrGetEscape(&mode, prefix, suffix);
  EXPECT_EQ(mode, 2);
  EXPECT_STREQ(prefix, "&#x");
  EXPECT_STREQ(suffix, ";");
  // Too long: error 1, keeping what was stored before the failure.
  EXPECT_EQ(istrSetEscape(10, "[", "01234567890123456789"), 1);
  EXPECT_EQ(kvoErrorCode(), 1);
  EXPECT_STREQ(kvoErrorMessage(), "Escape start sequence too long");
  istrGetEscape(&mode, prefix, suffix);
  EXPECT_EQ(mode, 10);
  EXPECT_STREQ(prefix, "[");
  EXPECT_STREQ(suffix, ";");
  EXPECT_EQ(istrSetEscape(2, "0123456789012345678", ""), 0);  // 19 characters fit

  // An escape that does not fit: error 1, what was written so far terminated.
  istrSetEscape(2, "", "");
  kvoClearError();
  EXPECT_EQ(istrtoc(out, 3, u"\u263a"), 1);
  EXPECT_EQ(kvoErrorCode(), 1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(istrtoc(out, 4, u"ab\u263a"), 1);
  EXPECT_STREQ(out, "ab");
  EXPECT_EQ(istrtoc(out, 3, u"abcd"), 0);  // plain bytes are cut without an error
  EXPECT_STREQ(out, "ab");

  ichar w[16];
  EXPECT_EQ(ctoistrn(w, "\xfe\xff\x00\x41\x00\x42", 6), 2u);
  EXPECT_EQ(U16(w), u"AB");
  EXPECT_EQ(ctoistrn(w, "\xff\xfe\x41\x00", 4), 1u);
  EXPECT_EQ(U16(w), u"A");
  EXPECT_EQ(ctoistrn(w, "\xfe\xff\x26\x3a\x00", 5), 1u);  // a final odd byte is ignored
  EXPECT_EQ(U16(w), u"\u263a");
  EXPECT_EQ(ctoistrn(w, "A\0B", 3), 1u);
  EXPECT_EQ(U16(w), u"A");
  EXPECT_EQ(ctoistrn(w, "\xfe\xff", 2), 0u);
  EXPECT_EQ(ctoistrn(w, "\xe9", 1), 1u);
  EXPECT_EQ(w[0], 0xE9);
  ichar* d = istrdupc("caf\xe9");
  EXPECT_EQ(U16(d), u"caf\u00e9");
  free(d);
  EXPECT_EQ(istrdupc(nullptr), nullptr);
}

TEST(CharConv, Utf8Basics) {
  char b[4];
  EXPECT_EQ(iUTF8Encode(0x20AC, b), 3);
  EXPECT_STREQ(b, "\xe2\x82\xac");
  EXPECT_EQ(iUTF8Encode('a', b), 1);
  EXPECT_EQ(iUTF8Encode(0xD83D, b), 3);  // a surrogate is encoded on its own
  EXPECT_STREQ(b, "\xed\xa0\xbd");
  ichar* e = utf8toistrAlloc("\xc3\xa9");
  EXPECT_EQ(U16(e), u"\u00e9");
  free(e);
  ichar* empty = utf8toistrAlloc("");
  EXPECT_EQ(U16(empty), u"");
  free(empty);
  EXPECT_EQ(utf8toistrAlloc(nullptr), nullptr);
  EXPECT_EQ(utf8istrlen("a\xc3\xa9"), 3u);
  EXPECT_EQ(istrUTF8Length(u"a\u00e9\u20ac"), 7u);
  EXPECT_EQ(istrUTF8Length(nullptr), 0u);
  EXPECT_EQ(ctoUTF8Length("a\xe9"), 4u);
  char* c = ctoUTF8Alloc("a\xe9\xff");
  EXPECT_STREQ(c, "a\xc3\xa9\xc3\xbf");
  free(c);

  // istrtoUTF8 stops before a sequence that would not fit with the terminator.
  char small[5];
  EXPECT_EQ(istrtoUTF8(small, sizeof(small), u"a\u20acb"), 4u);
  EXPECT_STREQ(small, "a\xe2\x82\xac");
  EXPECT_EQ(istrtoUTF8(small, 4, u"a\u20ac"), 1u);
  EXPECT_STREQ(small, "a");
  char buf99[99];
  U16 many(60, u'\u00e9');
  EXPECT_EQ(istrtoUTF8Small(many.c_str(), buf99), 98);
  EXPECT_EQ(istrtoUTF8Small(nullptr, buf99), -1);

  // Latin-1 bytes hidden in 16-bit units.
  ichar* w = utf8inWideToistrAlloc(u"\u00c3\u00a9x");
  EXPECT_EQ(U16(w), u"\u00e9x");
  free(w);

  // Malformed input is decoded, not refused: a stray continuation byte is its own value.
  ichar* m = utf8toistrAlloc("\x80" "a");
  EXPECT_EQ(U16(m), u"\u0080a");
  free(m);
}

// Characters above U+FFFF: a surrogate pair is one 4-byte sequence and back; a lone or
// reversed surrogate is still encoded unit by unit, and the sizes agree with what is written.
TEST(CharConv, Utf8SupplementaryCharacters) {
  struct Case {
    U16 units;
    std::string bytes;
  } cases[] = {
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {u"a\U00010000\U0010FFFFz", "a\xf0\x90\x80\x80\xf4\x8f\xbf\xbfz"},
      {U16{0xD83D, 'x'}, "\xed\xa0\xbdx"},                          // lone high surrogate
      {U16{0xDE00, 0xD83D}, "\xed\xb8\x80\xed\xa0\xbd"},             // low before high
      {U16{0xD83D, 0xD83D, 0xDE00}, "\xed\xa0\xbd\xf0\x9f\x98\x80"},  // the second high pairs
  };
  for (const Case& c : cases) {
    char* utf8 = istrtoUTF8Alloc(c.units.c_str());
    ASSERT_NE(utf8, nullptr);
    EXPECT_EQ(hex(utf8), hex(c.bytes));
    EXPECT_EQ(istrUTF8Length(c.units.c_str()), c.bytes.size() + 1);
    free(utf8);
    // Decoding gives the units back (a lone surrogate's three bytes give the surrogate).
    ExactText t(c.bytes);
    EXPECT_EQ(utf8istrlen(t.p), c.units.size() + 1) << hex(c.bytes);
    ichar* back = utf8toistrAlloc(t.p);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(U16(back) == c.units) << hex(c.bytes);
    free(back);
  }

  int len = 0;
  EXPECT_EQ(iUTF8DecodePoint("\xf0\x9f\x98\x80!", &len), 0x1F600u);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(iUTF8Decode("\xf0\x9f\x98\x80!", &len), 0xFFFD);  // needs two units
  EXPECT_EQ(len, 4);
  char b[5];
  EXPECT_EQ(iUTF8EncodePoint(0x10FFFF, b), 4);
  EXPECT_STREQ(b, "\xf4\x8f\xbf\xbf");
  EXPECT_EQ(iUTF8PointWidth(0x10000), 4);
  EXPECT_EQ(istrCodePoint(u"\U0001F600", &len), 0x1F600u);
  EXPECT_EQ(len, 2);
  ichar pair[2];
  EXPECT_EQ(istrPutCodePoint(pair, 0x1F600), 2);
  EXPECT_EQ(U16(pair, 2), u"\U0001F600");

  // Sequences that are not well-formed 4-byte ones keep the three-byte reading.
  struct Bad {
    std::string bytes;
    U16 units;
  } bad[] = {
      {"\xf0\x8f\xbf\xbf", U16{0x03FF, 0xBF}},           // overlong form of U+FFFF
      {"\xf4\x90\x80\x80", U16{0x4400, 0x80}},           // above U+10FFFF
      {"\xf0\x9f\x98\x41", U16{0x07D8, 'A'}},            // fourth byte no continuation
  };
  for (const Bad& c : bad) {
    ExactText t(c.bytes);
    ichar d[8];
    utf8toistr(d, t.p);
    EXPECT_EQ(hex(std::string(reinterpret_cast<const char*>(d), istrlen(d) * 2)),
              hex(std::string(reinterpret_cast<const char*>(c.units.data()), c.units.size() * 2)))
        << hex(c.bytes);
  }

  // The pair is one sequence: it is written whole or not at all.
  char small[6];
  EXPECT_EQ(istrtoUTF8(small, 5, u"a\U0001F600"), 1u);
  EXPECT_STREQ(small, "a");
  EXPECT_EQ(istrtoUTF8(small, 6, u"a\U0001F600"), 5u);

  // Counted decoding: a sequence cut short by the count is U+FFFD, or byte by byte.
  ichar d[8];
  EXPECT_EQ(utf8ntoistr(d, "\xf0\x9f\x98\x80\xe2\x82", 6, 0), 3u);
  EXPECT_TRUE(U16(d) == u"\U0001F600\ufffd");
  EXPECT_EQ(utf8ntoistr(d, "\xf0\x9f\x98\x80\xe2\x82", 6, 1), 4u);
  EXPECT_TRUE(U16(d) == u"\U0001F600\u00e2\u0082");
  EXPECT_EQ(utf8ntoistr(d, "\xf0\x9f\x98\x80", 3, 1), 1u);  // F0 9F 98: three bytes
  EXPECT_EQ(d[0], 0x07D8);
}

// The strict encoder writes well-formed UTF-8 only: pairs joined, lone surrogates U+FFFD,
// a counted text taken whole (zero units included), a sequence written whole or not at all.
TEST(CharConv, StrictUtf8Encoding) {
  const U16 text{'a', 0xD83D, 0xDE00, 0xDE00, 0, 0xD83D};
  char out[32];
  size_t n = istrntoUTF8Strict(out, sizeof out, text.data(), text.size());
  EXPECT_EQ(hex(std::string(out, n)), hex(std::string("a\xf0\x9f\x98\x80\xef\xbf\xbd\0\xef\xbf\xbd", 12)));
  EXPECT_EQ(istrntoUTF8Strict(out, 5, text.data(), text.size()), 1u);  // the pair does not fit
  char* a = istrtoUTF8StrictAlloc(u"\u00e9\U0001F600", "test");
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a, "\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(kvoUTF8Check(a), 1);
  free(a);
  EXPECT_EQ(istrtoUTF8StrictAlloc(nullptr, "test"), nullptr);
  // Zero bytes are characters of a counted text.
  ichar d[8];
  EXPECT_EQ(utf8ntoistrStrict(d, "a\0\xff", 3), 3u);
  EXPECT_EQ(d[1], 0);
  EXPECT_EQ(d[2], 0xFFFD);
}

TEST(CharConv, Utf8DecoderStopsAtTheEndOfTruncatedInput) {
  struct Case {
    std::string bytes;
    U16 expected;
    size_t units;
  } cases[] = {
      {"\xe2", u"\ufffd", 1},
      {"\xe2\x82", u"\ufffd", 1},
      {"a\xc3", u"a\ufffd", 2},
      {"\xf0\x9f\x98", U16(1, static_cast<char16_t>(0x07D8)), 1},  // three bytes cut to 16 bits
      {"\xf0\x9f", u"\ufffd", 1},
      {"\xe2\x82\xac\xe2", u"\u20ac\ufffd", 2},
  };
  for (const Case& c : cases) {
    ExactText t(c.bytes);
    EXPECT_EQ(utf8istrlen(t.p), c.units + 1) << hex(c.bytes);
    ichar* d = utf8toistrAlloc(t.p);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(U16(d), c.expected) << hex(c.bytes);
    free(d);
  }
  int len = -1;
  ExactText t("\xe2\x82");
  EXPECT_EQ(iUTF8Decode(t.p, &len), 0xFFFD);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(iUTF8Decode(t.p + 2, &len), 0);
  EXPECT_EQ(len, 0);
}

TEST(CharConv, Utf8CheckAndDecodersAgreeWithPython) {
  if (!tarvotest::haveProgram("python3")) GTEST_SKIP() << "python3 not found";
  EXPECT_EQ(kvoUTF8Check("\xc0\x80"), 0);
  EXPECT_EQ(kvoUTF8Check("\xed\xa0\x80"), 0);
  EXPECT_EQ(kvoUTF8Check("\xf4\x90\x80\x80"), 0);
  EXPECT_EQ(kvoUTF8Check("\xe2"), 0);
  EXPECT_EQ(kvoUTF8Check("\xf0\x9f\x98\x80"), 1);
  EXPECT_EQ(kvoUTF8Check(""), 1);

  // Every lead byte with every second byte; boundary values for the third and fourth;
  // every proper prefix (truncations); and random mixtures.
  std::vector<std::string> table;
  const uint8_t edges[] = {0x01, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xF0, 0xFF};
  for (int lead = 0x01; lead <= 0xFF; lead++) {
    for (int second = 0x01; second <= 0xFF; second++) {
      std::string two{static_cast<char>(lead), static_cast<char>(second)};
      table.push_back(two);
      if (lead < 0xE0) continue;
      for (uint8_t third : edges) {
        std::string three = two + static_cast<char>(third);
        table.push_back(three);
        if (lead >= 0xF0 && (third == 0x80 || third == 0xBF)) {
          for (uint8_t fourth : edges) table.push_back(three + static_cast<char>(fourth));
        }
      }
    }
    table.push_back(std::string(1, static_cast<char>(lead)));
  }
  std::mt19937 rng(7);
  const uint8_t pool[] = {'a', 0x7F, 0x80, 0xBF, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0x9F, 0xA0, 0x90, 0x8F};
  for (int i = 0; i < 20000; i++) {
    std::string s;
    int n = 1 + static_cast<int>(rng() % 9);
    for (int k = 0; k < n; k++) s += static_cast<char>(pool[rng() % sizeof(pool)]);
    table.push_back(s);
  }

  std::string input;
  for (const std::string& s : table) input += hex(s) + "\n";
  const char* script =
      "import sys\n"
      "out = []\n"
      "for line in sys.stdin:\n"
      "    b = bytes.fromhex(line.strip())\n"
      "    try:\n"
      "        b.decode('utf-8')\n"
      "        ok = '1'\n"
      "    except UnicodeDecodeError:\n"
      "        ok = '0'\n"
      "    out.append(ok + b.decode('utf-8', 'replace').encode('utf-16-le').hex())\n"
      "sys.stdout.write('\\n'.join(out) + '\\n')\n";
  tarvotest::RunResult r = tarvotest::runProgram({"python3", "-c", script}, input);
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), table.size());
  int disagreements = 0, decoded = 0;
  for (size_t i = 0; i < table.size(); i++) {
    ExactText t(table[i]);
    int mine = kvoUTF8Check(t.p);
    int python = lines[i][0] - '0';
    if (mine != python && ++disagreements <= 10)
      ADD_FAILURE() << hex(table[i]) << ": ours " << mine << ", python " << python;
    // The decoders never pass the terminator, whatever the bytes. Well-formed text decodes
    // to python's UTF-16 units, supplementary characters as surrogate pairs; the strict
    // decoder agrees with python's replacing decoder on every input.
    std::string want = lines[i].substr(1);
    ichar* d = utf8toistrAlloc(t.p);
    ASSERT_NE(d, nullptr);
    if (python) {
      std::string units(reinterpret_cast<const char*>(d), istrlen(d) * sizeof(ichar));
      if (hex(units) != want && ++disagreements <= 10)
        ADD_FAILURE() << hex(table[i]) << ": decoded " << hex(units) << ", python " << want;
      decoded++;
    }
    free(d);
    ichar* strict = utf8toistrStrictAlloc(t.p, "test");
    ASSERT_NE(strict, nullptr);
    std::string units(reinterpret_cast<const char*>(strict), istrlen(strict) * sizeof(ichar));
    if (hex(units) != want && ++disagreements <= 10)
      ADD_FAILURE() << hex(table[i]) << ": strict " << hex(units) << ", python " << want;
    free(strict);
  }
  EXPECT_EQ(disagreements, 0);
  EXPECT_GT(decoded, 1000);
  EXPECT_GT(table.size(), 100000u);
}

TEST(CharConv, EveryScalarRoundTrips) {
  U16 all;
  for (uint32_t c = 1; c <= 0x10FFFF; c++) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    ichar u[2];
    all.append(u, static_cast<size_t>(istrPutCodePoint(u, c)));
  }
  char* utf8 = istrtoUTF8Alloc(all.c_str());
  ASSERT_NE(utf8, nullptr);
  EXPECT_EQ(strlen(utf8) + 1, istrUTF8Length(all.c_str()));
  EXPECT_EQ(kvoUTF8Check(utf8), 1);
  ichar* back = utf8toistrAlloc(utf8);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(U16(back) == all);
  free(back);

  // Each BMP unit on its own, through the one-unit encoder and decoder.
  for (char16_t c : all) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char b[4];
    int n = iUTF8Encode(c, b);
    int len = 0;
    ASSERT_EQ(iUTF8Decode(b, &len), c);
    ASSERT_EQ(len, n);
    ASSERT_EQ(n, iUTF8Width(c));
  }

  if (tarvotest::haveProgram("python3")) {
    tarvotest::RunResult r = tarvotest::runProgram(
        {"python3", "-c",
         "import sys; sys.stdout.buffer.write(''.join(chr(c) for c in range(1, 0x110000) "
         "if not 0xD800 <= c <= 0xDFFF).encode('utf-8'))"});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == utf8) << "UTF-8 bytes differ from python's";
  }
  free(utf8);
}

TEST(CharConv, EncodingConverter) {
  tarvotest::GlobalScope g;
  EXPECT_EQ(istrFromEncoding("\xe1", 1), nullptr);  // no converter yet
  ASSERT_EQ(istrSetEncoding("ISO-8859-7"), 0);
  const ichar* d = istrFromEncoding("\xe1\xe2 x", 4);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(U16(d), u"\u03b1\u03b2 x");
  EXPECT_EQ(istrFromEncoding("", 0), nullptr);

  // Units the encoding cannot hold are written as escapes in the thread's style.
  istrSetEscape(2, "&#x", ";");
  KVOLocal* st = kvoGlobalGetLocal();
  ASSERT_NE(st, nullptr);
  ASSERT_NE(st->converter, nullptr);
  char out[64];
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(static_cast<UConverter*>(st->converter), out, sizeof(out), u"\u03b1\u263a", 2, &err);
  ASSERT_TRUE(U_SUCCESS(err)) << u_errorName(err);
  EXPECT_EQ(std::string(out, n), "\xe1&#x263a;");
  istrSetEscape(10, "\\uc1\\u", "\\'2a");
  err = U_ZERO_ERROR;
  n = ucnv_fromUChars(static_cast<UConverter*>(st->converter), out, sizeof(out), u"\u263a", 1, &err);
  EXPECT_EQ(std::string(out, n), "\\uc1\\u9786\\'2a");

  EXPECT_EQ(istrSetEncoding("no-such-encoding-x"), 3);
  EXPECT_EQ(kvoErrorCode(), 3);
  EXPECT_NE(strstr(kvoErrorMessage(), "Encoding converter 'no-such-encoding-x' ICU_ERRCODE"), nullptr);
  EXPECT_EQ(istrCloseEncoding(), 0);  // the failed open left no converter

  ASSERT_EQ(istrSetEncoding("windows-1252"), 0);
  EXPECT_EQ(istrSetEncoding(""), 0);
  EXPECT_EQ(istrCloseEncoding(), 0);
  ASSERT_EQ(istrSetEncoding("windows-1252"), 0);
  EXPECT_EQ(istrCloseEncoding(), 1);
  EXPECT_EQ(st->converterBuf, nullptr);
  // The converter left open here is closed with the thread's local record.
  ASSERT_EQ(istrSetEncoding("UTF-8"), 0);
}

TEST(CharConv, WorkerThreadConverterClosedAtDetach) {
  tarvotest::GlobalScope g;
  KVOGlobal* record = kvoGlobalGet();
  bool opened = false;
  std::thread worker([&] {
    kvoGlobalAttach(record);
    opened = istrSetEncoding("ISO-8859-2") == 0 && istrFromEncoding("\xb1", 1) != nullptr;
    kvoGlobalThreadDetach();  // the leak checker reports the converter if it stays open
  });
  worker.join();
  EXPECT_TRUE(opened);
}

TEST(CharConv, WritingToFiles) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  std::string path = dir.file("out.txt");
  const ichar* text = u"\u00e9\u263a";

  FILE* f = fopen(path.c_str(), "wb");
  istrSetEscape(2, "&#x", ";");
  EXPECT_EQ(istrfputs(text, f), 9);
  EXPECT_EQ(istrfputc(u'!', f), 1);
  istrSetEscape(16, "", "");
  EXPECT_EQ(istrfputs(text, f), 5);
  EXPECT_EQ(istrfputs(u"\U0001F600", f), 4);  // a surrogate pair is one character
  EXPECT_EQ(iUTF8Put(0x20AC, f), 3);
  istrSetEscape(2, "", "");
  ASSERT_EQ(istrSetEncoding("ISO-8859-1"), 0);
  EXPECT_EQ(istrfputs(u"\u00e9", f), 2);  // with a converter: UTF-8
  EXPECT_EQ(istrfputsUTF8(u"z", f), 1);
  istrCloseEncoding();
  fclose(f);
  EXPECT_EQ(tarvotest::readFile(path),
            "\xe9&#x263a;!\xc3\xa9\xe2\x98\xba\xf0\x9f\x98\x80\xe2\x82\xac\xc3\xa9z");

  // A stream that cannot be written: error 22 with the system's reason.
  FILE* ro = fopen(path.c_str(), "rb");
  kvoClearError();
  EXPECT_EQ(istrfputs(u"abc", ro), -1);
  EXPECT_EQ(kvoErrorCode(), 22);
  EXPECT_EQ(strncmp(kvoErrorMessage(), strerror(EBADF), strlen(strerror(EBADF))), 0) << kvoErrorMessage();
  EXPECT_EQ(istrfputsUTF8(u"abc", ro), 0);
  EXPECT_EQ(iUTF8Put('a', ro), 0);
  fclose(ro);
}

TEST(CharConv, HtmlEntities) {
  EXPECT_EQ(htmlEntityCode("eacute"), 0xE9u);
  EXPECT_EQ(htmlEntityCode("Eacute"), 0xC9u);
  EXPECT_EQ(htmlEntityCode("amp"), 0u);
  EXPECT_EQ(htmlEntityCode("EACUTE"), 0u);
  if (tarvotest::haveProgram("python3")) {
    // The whole table against python's list of HTML 4.01 entities.
    tarvotest::RunResult r = tarvotest::runProgram(
        {"python3", "-c",
         "from html.entities import name2codepoint as n\n"
         "for k, v in n.items():\n"
         "    print(k, 0 if k in ('quot', 'amp', 'lt', 'gt') else v)\n"});
    ASSERT_EQ(r.status, 0);
    std::istringstream in(r.out);
    std::string name;
    uint32_t code;
    int count = 0;
    while (in >> name >> code) {
      EXPECT_EQ(htmlEntityCode(name.c_str()), code) << name;
      count++;
    }
    EXPECT_EQ(count, 252);
  }
  char t[] = "x&eacute;y &amp; &bogus; &hearts;&sup2;&; &eacute";
  kvoDecodeHtmlEntities(t);
  EXPECT_STREQ(t, "x\xc3\xa9y &amp; &bogus; \xe2\x99\xa5\xc2\xb2&; &eacute");
}

TEST(CharConv, CodeStrings) {
  KVOChain* chain = kvoChainCreate(4096);
  ASSERT_NE(chain, nullptr);
  CodeString* a = codeStringFromIstr(u"a\0b", chain);
  EXPECT_EQ(a->count, 1);
  CodeString* b = codeStringFromIstr(u"xyz", chain);
  ASSERT_EQ(b->count, 3);
  EXPECT_EQ(b->capacity, 3);
  EXPECT_EQ(b->chars[1].unicode, u'y');
  EXPECT_EQ(b->chars[1].code, u'y');
  b->chars[1].unicode = 0;
  b->chars[2].endX = 12.5f;

  ichar* s = istrdupcs(b, nullptr);
  EXPECT_EQ(U16(s), u"x z");
  free(s);
  ichar* inChain = istrdupcs(b, chain);
  EXPECT_EQ(U16(inChain), u"x z");

  CodeString* big = codeStringCreate(10, nullptr);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->count, 0);
  EXPECT_EQ(codeStringCopy(big, b), 0);
  EXPECT_EQ(big->count, 3);
  EXPECT_EQ(big->capacity, 10);
  EXPECT_EQ(big->chars[2].endX, 12.5f);
  big->count = 5;
  EXPECT_EQ(codeStringCopy(b, big), 1);  // no room: refused, not overrun
  CodeString* dup = codeStringDup(big, nullptr);
  EXPECT_EQ(dup->count, 5);
  EXPECT_EQ(dup->capacity, 5);
  EXPECT_EQ(codeStringCreate(-1, nullptr), nullptr);
  free(dup);
  free(big);
  kvoChainFree(chain);
}

TEST(CharConv, NarrowHelpers) {
  EXPECT_EQ(kvoStrlenSafe(nullptr), 0u);
  EXPECT_EQ(kvoStrlenSafe("abc"), 3u);
  EXPECT_EQ(kvoStrStartsNoCase("HTTP://x", "http:"), 1);
  EXPECT_EQ(kvoStrStartsNoCase("ht", "http"), 0);
  char t[] = "a\x01\tb\r\nc";
  EXPECT_EQ(kvoStripControlChars(t, strlen(t), 0), 5u);
  EXPECT_STREQ(t, "a\tb\nc");
  char u[] = "a\nb";
  EXPECT_EQ(kvoStripControlChars(u, strlen(u), 1), 2u);
  EXPECT_STREQ(u, "ab");
}
