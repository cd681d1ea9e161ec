#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "global/appshell.h"
#include "global/file.h"
#include "global/global.h"
#include "global/kvoError.h"
#include "global/utils.h"
#include "ipd/ipstring.h"
#include "support/testsupport.h"

using tarvotest::GlobalScope;
using tarvotest::TempDir;

namespace {

std::u16string U(const char16_t* s) { return std::u16string(s); }

// Sets TZ for the scope of a test and restores it.
struct TzScope {
  explicit TzScope(const char* tz) {
    const char* old = getenv("TZ");
    had = old != nullptr;
    if (had) saved = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TzScope() {
    if (had) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  bool had;
  std::string saved;
};

}  // namespace

// ---- number formatting ---------------------------------------------------------------------

TEST(FormatFloat, Table) {
  GlobalScope g;
  struct Case {
    const char* format;
    double value;
    const char* expected;
  };
  const std::string fltMax = "340282346638528859811704183484516925440";
  const std::string minusFltMax = "-" + fltMax;
  const Case cases[] = {
      {"%.3f", 1.5, "1.5"},
      {"%.3f", 2.0, "2"},
      {"%.3f", 0.0, "0"},
      {"%.3f", -0.0, "0"},
      {"%.3f", 12.3456, "12.346"},
      {"%.3f", -2.5, "-2.5"},
      {"%.3f", 0.1, "0.1"},
      {"%.3f", 100.10, "100.1"},
      {"%.3f", 1234567.0, "1234567"},
      {"%.3f", 0.0005, "0.001"},     // 0.0005 is slightly above the tie in binary
      {"%.3f", 1.0005, "1"},         // and 1.0005 slightly below
      {"%.3f", 1.0025, "1.002"},
      {"%.3f", -0.0004, "-0.0001"},  // non-zero values never read as 0
      {"%.3f", 0.0004, "0.0001"},
      {"%.3f", 1e-30, "0.0001"},
      {"%.3f", -1e-300, "-0.0001"},
      {"%.3f", 5e-324, "0.0001"},  // smallest subnormal
      {"%.3f", -0.9995, "-1"},
      {"%.3f", 1e20, "100000000000000000000"},
      {"%.3f", FLT_MAX, fltMax.c_str()},
      {"%.3f", 1e39, fltMax.c_str()},
      {"%.3f", 1e300, fltMax.c_str()},
      {"%.3f", HUGE_VAL, fltMax.c_str()},
      {"%.3f", -HUGE_VAL, minusFltMax.c_str()},
      {"%.3f", NAN, "0"},
      {"%.0f", 100.0, "100"},
      {"%.0f", 2.5, "2"},  // ties to even, as the C library does
      {"%.0f", 0.4, "0.0001"},
      {"%.2f", 0.005, "0.01"},
      {"%.2f", 210.0, "210"},
      {"%f", 1e-7, "0.0001"},
      {"%f", 3.25, "3.25"},
      {"%.1f", 0.05, "0.1"},
      {"%.3f mm", 1.5, "1.500 mm"},  // literal text after the number: digits stay
      {"%e", 1.5, "1.500000e+00"},   // an exponent is not a fraction to trim
      {"%g", 1.5e10, "1.5e+10"},
      {"%d", 1.0, ""},
      {"%s", 1.0, ""},
      {"%.3f%.3f", 1.0, ""},
      {"plain", 1.0, ""},
      {"%*.3f", 1.0, ""},
      {"%.3Lf", 1.0, ""},
      {"%.100f", 1.0, ""},
      {"", 1.0, ""},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(kvoFormatFloat(c.format, c.value), c.expected) << c.format << " " << c.value;
  EXPECT_STREQ(kvoFormatFloat(nullptr, 1.0), "");

  // Decimals beyond the 49 characters of a ring buffer are cut, never the integer digits.
  const char* cut = kvoFormatFloat("%.60f", 1.0 / 3);
  EXPECT_EQ(strlen(cut), 49u);
  EXPECT_EQ(std::string(cut), std::string("0.333333333333333314829616256247390992939472198486328125").substr(0, 49));
}

TEST(FormatFloat, GlobalFormatAndExact) {
  GlobalScope g;
  EXPECT_STREQ(kvoFloatToStr(2.0), "2");
  EXPECT_STREQ(kvoFloatToStr(12.3456f), "12.346");  // a 32-bit float argument
  kvoGlobalSetNumberFormat("%.1f");
  EXPECT_STREQ(kvoFloatToStr(2.25), "2.2");
  EXPECT_STREQ(kvoFloatToStrExact(0.01), "0.0001");
  kvoGlobalSetNumberFormat("%.3f");
  EXPECT_STREQ(kvoFloatToStrExact(1.5), "1.5");
  EXPECT_STREQ(kvoFloatToStrExact(0.0), "0");
}

// Every value a random walk produces must read exactly as the reference formatter rounds it,
// at every precision from 0 to 6; values at and next to rounding ties (k / 2000 and the
// doubles beside them, as 32-bit floats too) are where a shortcut around printf would slip.
TEST(FormatFloat, AgreesWithPythonRounding) {
  if (!tarvotest::haveProgram("python3")) GTEST_SKIP() << "python3 missing";
  GlobalScope g;
  std::mt19937_64 rng(20240131);
  std::vector<double> values;
  std::uniform_real_distribution<double> wide(-1e7, 1e7), narrow(-2, 2);
  for (int i = 0; i < 1500; i++) values.push_back(wide(rng));
  for (int i = 0; i < 1500; i++) values.push_back(narrow(rng));
  for (int i = -12; i <= 12; i++) values.push_back(std::ldexp(1.0, i) * 1.0005);
  for (int k = -3001; k <= 3001; k += 2) {
    double tie = k / 2000.0;
    for (double v : {tie, std::nextafter(tie, -1e9), std::nextafter(tie, 1e9), static_cast<double>(static_cast<float>(tie))})
      values.push_back(v);
  }
  for (double big : {2147483.6475, 2147483.6485, 214748364.75, 1e9 + 0.5, 12345678.9}) values.push_back(big);
  std::ostringstream in;
  std::vector<int> precisions;
  for (size_t i = 0; i < values.size(); i++) {
    precisions.push_back(static_cast<int>(i % 7));
    in << precisions.back() << " " << std::hexfloat << values[i] << "\n";
  }
  const char* script =
      "import sys\n"
      "for line in sys.stdin:\n"
      "    p, h = line.split()\n"
      "    x = float.fromhex(h)\n"
      "    t = ('%.' + p + 'f') % x\n"
      "    if '.' in t:\n"
      "        t = t.rstrip('0')\n"
      "        if t.endswith('.'):\n"
      "            t = t[:-1]\n"
      "            if int(t) == 0: t = '0'\n"
      "    if t == '-0': t = '0'\n"
      "    if t == '0' and x != 0: t = '-0.0001' if x < 0 else '0.0001'\n"
      "    print(t)\n";
  tarvotest::RunResult r = tarvotest::runProgram({"python3", "-c", script}, in.str());
  ASSERT_EQ(r.status, 0);
  std::istringstream out(r.out);
  std::string expected;
  size_t i = 0;
  while (std::getline(out, expected)) {
    ASSERT_LT(i, values.size());
    std::string format = "%." + std::to_string(precisions[i]) + "f";
    ASSERT_EQ(std::string(kvoFormatFloat(format.c_str(), values[i])), expected) << format << " " << std::hexfloat << values[i];
    i++;
  }
  EXPECT_EQ(i, values.size());
}

// The process locale (here one with a decimal comma) must not reach the output.
TEST(FormatFloat, IgnoresProcessLocale) {
  TempDir d;
  tarvotest::RunResult made =
      tarvotest::runProgram({"localedef", "-i", "de_DE", "-f", "ISO-8859-1", d.file("de_DE.ISO-8859-1")});
  if (made.status != 0 && made.status != 1) GTEST_SKIP() << "localedef cannot build de_DE";
  setenv("LOCPATH", d.path.c_str(), 1);
  const char* set = setlocale(LC_ALL, "de_DE.ISO-8859-1");
  unsetenv("LOCPATH");
  if (!set) GTEST_SKIP() << "de_DE locale not available";
  char probe[32];
  snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5");  // the locale is really in force
  {
    GlobalScope g;
    EXPECT_STREQ(kvoFormatFloat("%.3f", 1.5), "1.5");
    EXPECT_STREQ(kvoFormatFloat("%.3f", -1234.5678), "-1234.568");
    EXPECT_STREQ(kvoFloatToStr(0.25), "0.25");
  }
  setlocale(LC_ALL, "C");
}

TEST(FormatFloat, RingOfHundredAcrossThreads) {
  GlobalScope g;
  KVOGlobal* record = kvoGlobalGet();
  const char* first = kvoFormatFloat("%.3f", 1.0);
  std::set<const char*> seen{first};
  for (int i = 1; i < 100; i++) seen.insert(kvoFormatFloat("%.3f", i));
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(kvoFormatFloat("%.3f", 7.0), first);  // the 101st call wraps to the first buffer

  // Two threads formatting at once get distinct buffers.
  std::vector<const char*> a, b;
  auto work = [record](std::vector<const char*>* out) {
    kvoGlobalAttach(record);
    for (int i = 0; i < 50; i++) out->push_back(kvoFormatFloat("%.3f", i));
    kvoGlobalThreadDetach();
  };
  std::thread t1(work, &a), t2(work, &b);
  t1.join();
  t2.join();
  std::set<const char*> both(a.begin(), a.end());
  both.insert(b.begin(), b.end());
  EXPECT_EQ(both.size(), 100u);

  // Without a global record there is no ring: the result is empty.
  std::string none = "x";
  std::thread([&none] { none = kvoFormatFloat("%.3f", 1.0); }).join();
  EXPECT_EQ(none, "");
}

// ---- numbers, encodings ------------------------------------------------------------------

TEST(Numbers, Predicates) {
  struct Case {
    const char* text;
    int isInteger, isDecimal;
  };
  const Case cases[] = {
      {"-12", 1, 0}, {"+7", 1, 0},     {"0", 1, 0},       {"-", 0, 0},          {"", 0, 0},
      {"1a", 0, 0},  {".5", 0, 1},     {"5.", 0, 1},      {"-.5", 0, 1},        {"1.2.3", 0, 0},
      {".", 0, 0},   {"1.5E+10", 0, 1}, {"2e-3", 0, 1},   {"1E5", 0, 0},        {"1.5e", 0, 0},
      {"e+5", 0, 0}, {"1.5E+1x", 0, 0}, {"12 ", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kvoIsInteger(c.text), c.isInteger) << c.text;
    EXPECT_EQ(kvoIsDecimal(c.text), c.isDecimal) << c.text;
    EXPECT_EQ(kvoIsNumber(c.text), c.isInteger || c.isDecimal) << c.text;
  }
  EXPECT_EQ(kvoIsInteger(nullptr), 0);
  EXPECT_EQ(kvoHexDigit('0'), 0);
  EXPECT_EQ(kvoHexDigit('f'), 15);
  EXPECT_EQ(kvoHexDigit('F'), 15);
  EXPECT_EQ(kvoHexDigit('g'), -1);
  EXPECT_EQ(kvoHexToInt("1aFz"), 0x1AFu);
  EXPECT_EQ(kvoHexToInt("zz"), 0u);
  EXPECT_EQ(iisxdigit(u'b'), 1);
  EXPECT_EQ(iisxdigit(u'\xFF10'), 0);  // a full-width digit is not hexadecimal
  const uint8_t be[] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(kvoReadBE32(be), 0x12345678u);
  EXPECT_DOUBLE_EQ(kvoVectorLength(3, 4), 5.0);
  uint32_t words[4] = {0, 0, 0, 0};
  kvoFillRGBWhite(words, 9);
  EXPECT_EQ(words[2], 0x00FFFFFFu);
  EXPECT_EQ(words[3], 0u);
}

TEST(Numbers, ThousandsBase62Roman) {
  char buf[32];
  struct {
    uint64_t n;
    const char* text;
  } thousands[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"},
                   {UINT64_MAX, "18,446,744,073,709,551,615"}};
  for (auto& c : thousands) EXPECT_STREQ(kvoFormatThousands(buf, c.n), c.text);

  EXPECT_EQ(kvoToBase62(buf, 0), 1);
  EXPECT_STREQ(buf, "A");
  EXPECT_EQ(kvoToBase62(buf, 61), 1);
  EXPECT_STREQ(buf, "9");
  EXPECT_EQ(kvoToBase62(buf, 62), 2);
  EXPECT_STREQ(buf, "BA");
  EXPECT_EQ(kvoToBase62(buf, UINT64_MAX), 11);
  const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned __int128 back = 0;
  for (const char* p = buf; *p; p++) back = back * 62 + static_cast<unsigned>(strchr(digits, *p) - digits);
  EXPECT_TRUE(back == UINT64_MAX);

  struct {
    long n;
    const char* text;
  } roman[] = {{0, ""},           {1, "i"},         {4, "iv"},     {9, "ix"},          {14, "xiv"},
               {40, "xl"},        {90, "xc"},       {400, "cd"},   {900, "cm"},        {1999, "mcmxcix"},
               {3999, "mmmcmxcix"}, {4000, "mV"},   {9000, "mX"},  {50000, "L"},       {3888888, "MMMDCCCLXXXVmmmdccclxxxviii"},
               {3999999, "MMMCMXCmXcmxcix"}};
  for (auto& c : roman) {
    char* r = kvoRomanNumeral(c.n, buf);
    ASSERT_NE(r, nullptr) << c.n;
    EXPECT_STREQ(r, c.text) << c.n;
    EXPECT_EQ(r + strlen(r), buf + 31);  // right-aligned
  }
  EXPECT_EQ(kvoRomanNumeral(4000000, buf), nullptr);
  EXPECT_EQ(kvoRomanNumeral(-1, buf), nullptr);
}

TEST(Base64, EncodeDecode) {
  GlobalScope g;
  const char* vectors[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},     {"foo", "Zm9v"},
                              {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto& v : vectors) {
    char* text = nullptr;
    ASSERT_EQ(base64_encode(reinterpret_cast<const uint8_t*>(v[0]), strlen(v[0]), &text), 0);
    EXPECT_STREQ(text, v[1]);
    free(text);
    uint8_t* bytes = nullptr;
    size_t n = 99;
    ASSERT_EQ(base64_decode(v[1], strlen(v[1]), &bytes, &n), 0) << v[1];
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), n), v[0]);
    EXPECT_EQ(bytes[n], 0);
    free(bytes);
  }
  // All byte values survive, and characters outside the alphabet are skipped.
  std::string all;
  for (int i = 0; i < 256; i++) all.push_back(static_cast<char>(i));
  char* text = nullptr;
  ASSERT_EQ(base64_encode(reinterpret_cast<const uint8_t*>(all.data()), all.size(), &text), 0);
  std::string wrapped(text);
  free(text);
  for (size_t i = 76; i < wrapped.size(); i += 77) wrapped.insert(i, "\r\n");
  uint8_t* bytes = nullptr;
  size_t n = 0;
  ASSERT_EQ(base64_decode(wrapped.c_str(), wrapped.size(), &bytes, &n), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), n), all);
  free(bytes);

  const char* bad[] = {"Zm9=v", "Zg=", "Zm9vY", "Z===", "====", "Zg==Zg==", "Zg=====", "Zm9vYg==\nZ"};
  for (const char* b : bad) {
    bytes = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(base64_decode(b, strlen(b), &bytes, &n), KVO_ERR_INVALID_DATA) << b;
    EXPECT_EQ(bytes, nullptr);
    EXPECT_STREQ(kvoErrorMessage(), "unable to decode string");
  }
  // Within the given length only.
  ASSERT_EQ(base64_decode("Zm9vYmFy", 4, &bytes, &n), 0);
  EXPECT_EQ(n, 3u);
  free(bytes);
}

// ---- narrow texts ---------------------------------------------------------------------------

TEST(NarrowText, SearchAndCompare) {
  GlobalScope g;
  EXPECT_EQ(kvoStrFindNoCase("ab", "aAb"), 1);
  EXPECT_EQ(kvoStrFindNoCase("", "xyz"), 0);
  EXPECT_EQ(kvoStrFindNoCase("XYZ", "abc"), -1);
  EXPECT_EQ(kvoStrFindNoCase("abcd", "abc"), -1);
  const char* hay = "Portable Document";
  EXPECT_EQ(kvoStristr(hay, "DOC"), hay + 9);
  EXPECT_EQ(kvoStristr(hay, "pdf"), nullptr);
  EXPECT_EQ(kvoStricmp("Hello", "hELLO"), 0);
  char whole[6] = "xxxxx";
  EXPECT_EQ(kvoStrcpyWhole(whole, sizeof whole, "abcde"), 0);
  EXPECT_STREQ(whole, "abcde");
  kvoClearError();
  EXPECT_EQ(kvoStrcpyWhole(whole, sizeof whole, "abcdef"), 1);  // never cut: nothing at all
  EXPECT_STREQ(whole, "");
  EXPECT_STREQ(kvoErrorMessage(), "abcdef");
  EXPECT_EQ(kvoStrcpyWhole(nullptr, 4, "a"), KVO_ERR_INVALID_ARG);
  EXPECT_LT(kvoStricmp("abc", "abd"), 0);
  EXPECT_GT(kvoStricmp("abcd", "ABC"), 0);
  EXPECT_EQ(kvoStrnicmp("HelloX", "helloY", 5), 0);
  EXPECT_NE(kvoStrnicmp("HelloX", "helloY", 6), 0);
  EXPECT_LT(kvoStrnicmp("ab", "abc", 5), 0);

  char buf[32];
  EXPECT_EQ(kvoStrncpy(buf, "hello", 3), 3u);
  EXPECT_STREQ(buf, "hel");
  EXPECT_EQ(kvoStrcpy(buf, "world"), 5u);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(kvoStrcpy(nullptr, "x"), 0u);

  char* copy = kvoStrdup("text");
  EXPECT_STREQ(copy, "text");
  free(copy);
  EXPECT_EQ(kvoStrdup(nullptr), nullptr);

  // ASCII case only: the bytes of a UTF-8 sequence are left as they are.
  char word[] = "\xC3\x89" "COLE \xC3\xA9t\xC3\xA9";
  EXPECT_STREQ(kvoStrlwr(word), "\xC3\x89" "cole \xC3\xA9t\xC3\xA9");
  EXPECT_STREQ(kvoStrupr(word), "\xC3\x89" "COLE \xC3\xA9T\xC3\xA9");
  char* lower = kvoStrlwrCopy("MiXeD");
  EXPECT_STREQ(lower, "mixed");
  free(lower);

  char spaced[] = "a b  c";
  EXPECT_STREQ(kvoSpacesToUnderscores(spaced), "a_b__c");
  char spaced2[] = " a b  c ";
  EXPECT_STREQ(kvoRemoveSpaces(spaced2), "abc");
  EXPECT_STREQ(kvoSkipToSpace("word rest"), " rest");
  EXPECT_STREQ(kvoSkipToSpace("word"), "");
  EXPECT_EQ(kvoIsAscii("plain ~"), 1);
  EXPECT_EQ(kvoIsAscii("caf\xC3\xA9"), 0);
  EXPECT_EQ(kvoIsAscii(nullptr), 0);
}

TEST(NarrowText, PrintableAndFontNames) {
  GlobalScope g;
  struct {
    std::string in, out;
  } cases[] = {{std::string("\x01\x02 Name\x07 X\x7f", 11), "Name X"},
               {"  lead", "lead"},
               {std::string("\x00\x1f", 2), ""},
               {"ok", "ok"}};
  for (auto& c : cases) {
    std::string s = c.in;
    size_t n = kvoKeepPrintable(s.data(), s.size());
    EXPECT_EQ(s.substr(0, n), c.out);
  }
  EXPECT_STREQ(kvoSkipSubsetPrefix("ABCDEF+Arial"), "Arial");
  EXPECT_STREQ(kvoSkipSubsetPrefix("ABCDEF+FPEF"), "ABCDEF+FPEF");
  EXPECT_STREQ(kvoSkipSubsetPrefix("ABCDEF+FPEFX"), "FPEFX");
  EXPECT_STREQ(kvoSkipSubsetPrefix("ABC+Arial"), "ABC+Arial");
  EXPECT_STREQ(kvoSkipSubsetPrefix("ABCDEF+"), "");
  EXPECT_STREQ(kvoSkipSubsetPrefix("ABCDEF"), "ABCDEF");

  EXPECT_STREQ(kvoSplitFontName("TimesNewRoman,Bold"), "Times New Roman");
  EXPECT_STREQ(kvoSplitFontName("Arial-BoldMT"), "Arial-Bold MT");
  EXPECT_STREQ(kvoSplitFontName("Times New Roman"), "Times New Roman");
  EXPECT_STREQ(kvoSplitFontName("ABCFont"), "ABCFont");
  std::string longName;
  for (int i = 0; i < 800; i++) longName += "aB";
  EXPECT_LE(strlen(kvoSplitFontName(longName.c_str())), 1023u);

  char* trimmed = kvoTrimControlUTF8("caf\xC3\xA9\r\n\t");
  EXPECT_STREQ(trimmed, "caf\xC3\xA9");
  free(trimmed);

  char a[] = "a b\xC2\xA0" "c\td";
  EXPECT_STREQ(kvoRemoveSpacesUTF8(a), "abcd");
  char b[] = "\xC3\xA9-1 x!";
  EXPECT_STREQ(kvoKeepAlnumUTF8(b), "\xC3\xA9" "1x");
  char c[] = "  \xC2\xA1Hola!";
  EXPECT_STREQ(kvoSkipToAlnumUTF8(c), "Hola!");
  char d[] = "\xFF\xFE bad";  // malformed bytes would grow as U+FFFD: left alone
  EXPECT_STREQ(kvoRemoveSpacesUTF8(d), "\xFF\xFE bad");

  uint8_t bytes[] = {'x', 0, 'P', 'D', 'f', 'y'};
  IPSTRING s{0, sizeof bytes, bytes};
  EXPECT_EQ(kvoIpStringFindNoCase(&s, "pdf"), 2);
  EXPECT_EQ(kvoIpStringFindNoCase(&s, "fy"), 4);
  EXPECT_EQ(kvoIpStringFindNoCase(&s, "fyz"), -1);
  EXPECT_EQ(kvoIpStringFindNoCase(&s, ""), 0);
  EXPECT_EQ(kvoIpStringFindNoCase(nullptr, "x"), -1);
}

TEST(WideText, EditsInPlace) {
  std::u16string s = u"\u00C0B\u0130";
  istrToLower(s.data());
  EXPECT_EQ(s, U(u"\u00E0bi"));
  s = u"hello w\u00F6rld\u00A0x";
  istrCapitaliseWords(s.data());
  EXPECT_EQ(s, U(u"Hello W\u00F6rld\u00A0X"));
  s = u" a\tb\u2003c ";
  istrRemoveSpaces(s.data());
  EXPECT_EQ(std::u16string(s.c_str()), U(u"abc"));
  EXPECT_EQ(U(istrSkipWord(u"word  (x)")), U(u"x)"));
  EXPECT_EQ(U(istrSkipWord(u"word")), U(u""));
  s = u"a\r\nb\nc\r\rd";
  istrNormaliseLineEnds(s.data());
  EXPECT_EQ(std::u16string(s.c_str()), U(u"a\rb\rc\r\rd"));
}

// ---- paths -------------------------------------------------------------------------------

TEST(Paths, SplitJoinAndLimit) {
  char folder[64], name[64];
  struct {
    const char *path, *folder, *name;
  } cases[] = {{"a/b\\c", "a/b", "c"}, {"name", "", "name"},  {"/a", "", "/a"},
               {"/x/y/", "/x/y", ""},  {"c:\\d\\e", "c:\\d", "e"}, {"", "", ""}};
  for (auto& c : cases) {
    kvoSplitPath(folder, name, c.path);
    EXPECT_STREQ(folder, c.folder) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
  }
  kvoSplitPath(nullptr, name, "p/q");
  EXPECT_STREQ(name, "q");

  char16_t wf[16], wn[16];
  istrSplitPath(wf, wn, u"a/b");
  EXPECT_EQ(U(wf), U(u"a"));
  EXPECT_EQ(U(wn), U(u"b"));
  istrSplitPath(wf, wn, u"/a");
  EXPECT_EQ(U(wf), U(u"/"));
  EXPECT_EQ(U(wn), U(u"a"));
  istrSplitPath(wf, wn, u"plain");
  EXPECT_EQ(U(wf), U(u""));
  EXPECT_EQ(U(wn), U(u"plain"));

  EXPECT_STREQ(kvoFileNamePart("c/d\\e"), "e");
  EXPECT_STREQ(kvoFileNamePart("x/y"), "y");
  EXPECT_EQ(kvoFileNamePart("z"), nullptr);

  char ext[16];
  kvoSplitExtension(name, ext, "report.final.pdf");
  EXPECT_STREQ(name, "report.final");
  EXPECT_STREQ(ext, "pdf");
  kvoSplitExtension(name, ext, ".bashrc");
  EXPECT_STREQ(name, ".bashrc");
  EXPECT_STREQ(ext, "");
  istrSplitExtension(wn, wf, u"a.b.TXT");
  EXPECT_EQ(U(wn), U(u"a.b"));
  EXPECT_EQ(U(wf), U(u"TXT"));
  EXPECT_STREQ(kvoBaseName(name, "/x/y/report.pdf"), "report");
  EXPECT_STREQ(kvoBaseName(name, "c:\\d\\scan.2024.tif"), "scan.2024");

  std::string longPath = "/some/folder/" + std::string(300, 'a') + std::string(300, 'b') + ".pdf";
  std::vector<char> buf(longPath.begin(), longPath.end());
  buf.push_back(0);
  kvoLimitFileName(buf.data());
  std::string limited(buf.data());
  ASSERT_EQ(limited.substr(0, 13), "/some/folder/");
  std::string limitedName = limited.substr(13);
  EXPECT_EQ(limitedName.size(), 511u);
  EXPECT_EQ(limitedName.substr(0, 200), std::string(200, 'a'));  // the middle goes, both ends stay
  EXPECT_EQ(limitedName.substr(limitedName.size() - 4), ".pdf");
}

// ---- matching ------------------------------------------------------------------------------

TEST(WildMatch, Table) {
  struct Case {
    const char16_t *text, *pattern;
    int ignoreCase, expected;
  } cases[] = {
      {u"Report 2020", u"rep*20?0", 1, 1}, {u"Report 2020", u"rep*21", 1, 0},
      {u"Report", u"rep*", 0, 0},          {u"abc", u"a\\*c", 0, 0},
      {u"a*c", u"a\\*c", 0, 1},            {u"a?c", u"a\\?c", 0, 1},
      {u"line\nnext", u"line^next", 0, 1}, {u"line\rnext", u"line$next", 0, 1},
      {u"line\nnext", u"linenext", 0, 1},  {u"ab\r\n", u"ab", 0, 1},
      {u"abc", u"*", 0, 1},                {u"", u"*", 0, 1},
      {u"", u"", 0, 1},                    {u"a", u"", 0, 0},
      {u"", u"?", 0, 0},                   {u"aXbXc", u"a*b*c", 0, 1},
      {u"abcbd", u"*b?", 0, 1},            {u"mississippi", u"m*iss*ppi", 0, 1},
      {u"mississippi", u"m*iss*ppx", 0, 0}, {u"report.pdf", u"*.*", 0, 1},
      {u"README", u"*.*", 0, 0},           {u"\u00C9T\u00C9", u"\u00E9t\u00E9", 1, 1},
      {u"\u00C9T\u00C9", u"\u00E9t\u00E9", 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(istrWildMatch(c.text, c.pattern, c.ignoreCase), c.expected)
        << std::string(U(c.text).begin(), U(c.text).end()) << " / " << std::string(U(c.pattern).begin(), U(c.pattern).end());

  // Patterns are cut at 255 units: a longer literal pattern still matches its first 255.
  std::u16string longText(300, u'a'), longPattern(300, u'a');
  longPattern += u"*";
  EXPECT_EQ(istrWildMatch(std::u16string(255, u'a').c_str(), longPattern.c_str(), 0), 1);
  EXPECT_EQ(istrWildMatch(longText.c_str(), u"a*a", 0), 1);
  // Many stars against a long text finish quickly (no exponential backtracking).
  std::u16string stars;
  for (int i = 0; i < 40; i++) stars += u"*a";
  stars += u"b";
  std::u16string as(5000, u'a');
  EXPECT_EQ(istrWildMatch(as.c_str(), stars.c_str(), 0), 0);

  EXPECT_EQ(kvoWildMatch("\xC3\x89" "b\xC3\xA8ne.PDF", "\xC3\xA9*.pdf", 1), 1);
  EXPECT_EQ(kvoWildMatch("\xC3\xA9", "?", 0), 1);  // one character, two bytes
  EXPECT_EQ(kvoWildMatch(nullptr, "*", 0), 0);
}

TEST(WildMatch, LooksLikeURL) {
  struct {
    const char* text;
    int expected;
  } cases[] = {{"www.example.com", 1},          {"http://www.example.com/a_b-c", 1},
               {"HTTP://WWW.Example.COM", 1},   {"www.example", 0},
               {"https://www.example.com", 0},  {"www.exa mple.com", 0},
               {"www.a.b", 0},                  {"example.com.org", 0},
               {"www.example.com?q=1", 0}};
  for (auto& c : cases) EXPECT_EQ(kvoLooksLikeURL(c.text), c.expected) << c.text;
  std::string tooLong = "www." + std::string(505, 'a') + ".com";
  EXPECT_EQ(kvoLooksLikeURL(tooLong.c_str()), 0);
}

// ---- dates -----------------------------------------------------------------------------------

TEST(Dates, ParseTable) {
  struct Case {
    const char* text;
    int rc, year, mon, mday, hour, min, sec;
  } cases[] = {
      {"D:20240131235959+01'00", 0, 2024, 1, 31, 22, 59, 59},
      {"D:20240131235959-05'30", 0, 2024, 2, 1, 5, 29, 59},
      {"D:20240101003000+01'00'", 0, 2023, 12, 31, 23, 30, 0},
      {"20240229120000+01", 0, 2024, 2, 29, 11, 0, 0},
      {"D:20240131235959Z", 0, 2024, 1, 31, 23, 59, 59},
      {"D:20240131235959", 0, 2024, 1, 31, 23, 59, 59},
      {"D:20240131235959+xx'00", 0, 2024, 1, 31, 23, 59, 59},  // not an offset: as written
      {"D:2024", -1, 0, 0, 0, 0, 0, 0},
      {"D:2024013123595", -1, 0, 0, 0, 0, 0, 0},
      {"D:2024O131235959", -1, 0, 0, 0, 0, 0, 0},
      {"", -1, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    struct tm f;
    ASSERT_EQ(kvoParsePDFDate(&f, c.text, nullptr), c.rc) << c.text;
    if (c.rc) continue;
    EXPECT_EQ(f.tm_year + 1900, c.year) << c.text;
    EXPECT_EQ(f.tm_mon + 1, c.mon) << c.text;
    EXPECT_EQ(f.tm_mday, c.mday) << c.text;
    EXPECT_EQ(f.tm_hour, c.hour) << c.text;
    EXPECT_EQ(f.tm_min, c.min) << c.text;
    EXPECT_EQ(f.tm_sec, c.sec) << c.text;
    EXPECT_EQ(f.tm_isdst, 0);
  }
  struct tm f;
  EXPECT_EQ(kvoParsePDFDate(&f, nullptr, nullptr), -1);
  std::string huge = "D:20240131235959" + std::string(5000, '9');
  EXPECT_EQ(kvoParsePDFDate(&f, huge.c_str(), nullptr), 0);
}

TEST(Dates, TimesAndTexts) {
  GlobalScope g;
  TzScope tz("Europe/Berlin");
  // Offsets name the instant; dates without one are local time, with the zone's summer time.
  EXPECT_EQ(kvoPDFDateToTime("D:20240131235959+01'00"), 1706741999);
  EXPECT_EQ(kvoPDFDateToTime("D:20240131225959Z"), 1706741999);
  EXPECT_EQ(kvoPDFDateToTime("D:20240701120000"), 1719828000);  // 10:00 UTC in summer
  EXPECT_EQ(kvoPDFDateToTime("D:20240115120000"), 1705316400);  // 11:00 UTC in winter
  EXPECT_EQ(kvoPDFDateToTime(nullptr), -1);
  EXPECT_EQ(kvoPDFDateToTime("junk"), 0);

  char out[64];
  ASSERT_EQ(pdDate2Str(out, sizeof out, "%Y-%m-%d %H:%M:%S", "D:20240131235959+01'00"), 0);
  EXPECT_STREQ(out, "2024-01-31 23:59:59");  // the same instant shown in Berlin time
  ASSERT_EQ(pdDate2Str(out, sizeof out, "%d.%m.%Y", "D:20240701120000"), 0);
  EXPECT_STREQ(out, "01.07.2024");
  EXPECT_EQ(pdDate2Str(out, sizeof out, nullptr, "D:20240701120000"), KVO_ERR_MISSING_ARGS);
  EXPECT_STREQ(kvoErrorMessage(), "pdDate2Str");
  EXPECT_EQ(pdDate2Str(out, sizeof out, "%Y", "D:2024"), KVO_ERR_BAD_DATE);
  EXPECT_EQ(pdDate2Str(out, 3, "%Y-%m-%d", "D:20240701120000"), KVO_ERR_BAD_DATE);

  const char* now = kvoPDFDateNow();
  ASSERT_EQ(strlen(now), 16u);
  EXPECT_EQ(std::string(now, 2), "D:");
  for (int i = 2; i < 16; i++) EXPECT_TRUE(now[i] >= '0' && now[i] <= '9');
  struct tm parsed;
  EXPECT_EQ(kvoParsePDFDate(&parsed, now, nullptr), 0);
  EXPECT_LT(std::llabs(static_cast<long long>(kvoPDFDateToTime(now) - time(nullptr))), 5);

  char words[32];
  EXPECT_STREQ(kvoDateToWords(words, "20240131"), "January 31 2024");
  EXPECT_STREQ(kvoDateToWords(words, "20241225"), "December 25 2024");
  EXPECT_STREQ(kvoDateToWords(words, "20241325"), "January 25 2024");
  EXPECT_STREQ(kvoDateToWords(words, "2024"), "January 0 2024");
}

// ---- random names ----------------------------------------------------------------------------

TEST(Random, BytesAndNames) {
  GlobalScope g;
  uint8_t a[64] = {0}, b[64] = {0};
  ASSERT_EQ(kvoRandomBytes(a, sizeof a), 0);
  ASSERT_EQ(kvoRandomBytes(b, sizeof b), 0);
  EXPECT_NE(memcmp(a, b, sizeof a), 0);
  uint32_t v1 = 0, v2 = 0;
  ASSERT_EQ(kvoRandom(&v1), 0);
  ASSERT_EQ(kvoRandom(&v2), 0);
  EXPECT_EQ(kvoRandomBytes(nullptr, 4), KVO_ERR_INVALID_ARG);
  EXPECT_EQ(kvoRandomBytes(nullptr, 0), 0);

  char name[20];
  ASSERT_EQ(kvoRandomName(name, sizeof name), 0);
  EXPECT_EQ(strlen(name), 19u);
  EXPECT_EQ(kvoIsRandomName(name), 1);
  char one[1] = {'x'};
  ASSERT_EQ(kvoRandomName(one, 1), 0);
  EXPECT_EQ(one[0], 0);

  // Every letter of the alphabet turns up, and nothing else.
  std::vector<char> many(20001);
  ASSERT_EQ(kvoRandomName(many.data(), many.size()), 0);
  std::set<char> letters(many.begin(), many.end() - 1);
  EXPECT_EQ(letters.size(), 52u);  // 53 entries, 'j' twice
  EXPECT_EQ(kvoIsRandomName(many.data()), 1);

  EXPECT_EQ(kvoIsRandomName(""), 1);
  EXPECT_EQ(kvoIsRandomName("abc_XYZ"), 1);
  EXPECT_EQ(kvoIsRandomName("z"), 0);  // not in the alphabet
  EXPECT_EQ(kvoIsRandomName("ab-c"), 0);
  EXPECT_EQ(kvoIsRandomName(nullptr), 0);
}

// ---- lists and sorting ---------------------------------------------------------------------

TEST(Lists, StringArrayAndSorting) {
  GlobalScope g;
  const char block[] = "a\0bc\0\0";
  int count = -1;
  char** array = makeStringArray(block, 6, &count);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(array[0], "a");
  EXPECT_STREQ(array[1], "bc");
  EXPECT_STREQ(array[2], "");
  free(array);
  array = makeStringArray("a\0b", 3, &count);
  ASSERT_EQ(count, 1);  // the unterminated tail is not a text
  free(array);
  EXPECT_EQ(makeStringArray("", 0, &count), nullptr);
  EXPECT_EQ(count, 0);

  std::mt19937 rng(7);
  for (size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 11u, 57u, 1000u}) {
    std::vector<int> v(n);
    for (int& x : v) x = static_cast<int>(rng() % 50);
    std::vector<int> want = v;
    std::sort(want.begin(), want.end());
    ASSERT_EQ(shell_sort(v.data(), v.size(), sizeof(int),
                         [](const void* a, const void* b) {
                           return *static_cast<const int*>(a) - *static_cast<const int*>(b);
                         }),
              0);
    EXPECT_EQ(v, want) << n;
  }

  struct Big {
    int key;
    char pad[200];
  };
  std::vector<Big> big(40);
  for (size_t i = 0; i < big.size(); i++) {
    big[i].key = static_cast<int>((i * 17) % 40);
    snprintf(big[i].pad, sizeof big[i].pad, "%d", big[i].key);
  }
  ASSERT_EQ(shell_sort(big.data(), big.size(), sizeof(Big),
                       [](const void* a, const void* b) {
                         return static_cast<const Big*>(a)->key - static_cast<const Big*>(b)->key;
                       }),
            0);
  for (size_t i = 0; i < big.size(); i++) {
    EXPECT_EQ(big[i].key, static_cast<int>(i));
    EXPECT_EQ(atoi(big[i].pad), big[i].key);  // the whole element moved with its key
  }

  std::vector<int> ctxv = {5, 3, 9, 1};
  int calls = 0;
  ASSERT_EQ(shell_sort_ctx(ctxv.data(), ctxv.size(), sizeof(int),
                           [](const void* a, const void* b, void* c) {
                             ++*static_cast<int*>(c);
                             return *static_cast<const int*>(b) - *static_cast<const int*>(a);
                           },
                           &calls),
            0);
  EXPECT_EQ(ctxv, (std::vector<int>{9, 5, 3, 1}));
  EXPECT_GT(calls, 0);
  EXPECT_EQ(shell_sort_ctx(big.data(), big.size(), sizeof(Big),
                           [](const void*, const void*, void*) { return 0; }, nullptr),
            KVO_ERR_INVALID_ARG);

  const char* texts[] = {"apple", "zebra", "mango", ""};
  ASSERT_EQ(shell_sort(texts, 4, sizeof(const char*), compareFirstByteDesc), 0);
  EXPECT_STREQ(texts[0], "zebra");
  EXPECT_STREQ(texts[1], "mango");
  EXPECT_STREQ(texts[2], "apple");
  EXPECT_STREQ(texts[3], "");
}

TEST(Version, FromBuildConstant) {
  char v[36];
  int major = -1, minor = -1, build = -1;
  getProductVersion(&major, &minor, &build);
  snprintf(v, sizeof v, "%d.%d.%d", major, minor, build);
  EXPECT_STREQ(kvoVersionString(v), v);
  EXPECT_EQ(std::string(v), std::string(TARVO_VERSION).substr(0, strlen(v)));
}

// ---- programs -------------------------------------------------------------------------------

TEST(RunCommand, StatusArgumentsAndFailures) {
  GlobalScope g;
  TempDir d;
  const char* ok[] = {"true", nullptr};
  EXPECT_EQ(kvoRunCommand(ok), 0);
  const char* fail[] = {"false", nullptr};
  EXPECT_EQ(kvoRunCommand(fail), 1);
  const char* seven[] = {"/bin/sh", "-c", "exit 7", nullptr};
  EXPECT_EQ(kvoRunCommand(seven), 7);

  // Arguments arrive verbatim: no shell sees them.
  std::string target = d.file("out file.txt");
  const char* args[] = {"python3", "-c", "import sys; open(sys.argv[1], 'w').write(sys.argv[2])", target.c_str(),
                        "a b;$(touch x)|`y` 'q'", nullptr};
  // (The engine's default time-out is for real callers; a loaded test machine can take longer
  // to start an interpreter, so the programs started here get a generous one.)
  ASSERT_EQ(kvoRunCommandTimeout(args, 120000), 0);
  EXPECT_EQ(tarvotest::readFile(target), "a b;$(touch x)|`y` 'q'");

  // Standard input is empty rather than the engine's own.
  std::string readResult = d.file("read");
  const char* reads[] = {"/bin/sh", "-c", "read x; echo $? > \"$0\"", readResult.c_str(), nullptr};
  EXPECT_EQ(kvoRunCommandTimeout(reads, 120000), 0);
  EXPECT_EQ(tarvotest::readFile(d.file("read")), "1\n");

  const char* missing[] = {"/nonexistent/program", nullptr};
  EXPECT_EQ(kvoRunCommand(missing), -1);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_OPEN);
  const char* unknown[] = {"no-such-program-here", nullptr};
  EXPECT_EQ(kvoRunCommand(unknown), -1);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_OPEN);
  const char* none[] = {nullptr};
  EXPECT_EQ(kvoRunCommand(none), -1);

  const char* killed[] = {"/bin/sh", "-c", "kill -9 $$", nullptr};
  EXPECT_EQ(kvoRunCommand(killed), -1);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_SYSTEM);

  // A program that overruns is ended, with what it started.
  auto start = std::chrono::steady_clock::now();
  std::string marker = d.file("late");
  std::string script = "(sleep 1; touch '" + marker + "') & sleep 30";
  const char* slow[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  EXPECT_EQ(kvoRunCommandTimeout(slow, 200), -1);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_TIMEOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));  // not the child's 30 s
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(kvoFileExists(marker.c_str()));
}

TEST(RunCommand, EngineFilesAreNotInherited) {
  GlobalScope g;
  TempDir d;
  FILE* f = kvoFOpen(d.file("open.txt").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::string probe = "test -e /proc/self/fd/" + std::to_string(fileno(f));
  const char* args[] = {"/bin/sh", "-c", probe.c_str(), nullptr};
  EXPECT_EQ(kvoRunCommand(args), 1);
  kvoFClose(f);
}
