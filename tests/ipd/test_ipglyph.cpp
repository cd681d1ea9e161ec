// The standard single-byte encodings as glyph names, glyph-list indexes and MacRoman codes.
#include "ipd/ipglyph.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ipd/ipfont.h"

namespace {

// Checks the encoding tables against known glyphs and against each other: a code's glyph name must
// match the name reached through its glyph-list index, and its MacRoman code must stand for the
// same glyph. Two kinds of miss are kept apart: an unassigned code gives ".notdef", while a code
// outside 0 to 255 or an encoding without a table here gives null.
TEST(StandardEncodings, GlyphNamesOfCodes) {
  struct Case {
    int code, encoding;
    const char* name;
  } cases[] = {
      {0x80, IP_ENC_WINANSI, "Euro"},      {0x80, IP_ENC_STANDARD, ".notdef"}, {0x41, IP_ENC_STANDARD, "A"},
      {0x27, IP_ENC_STANDARD, "quoteright"}, {0x27, IP_ENC_WINANSI, "quotesingle"},
      {0xA4, IP_ENC_STANDARD, "fraction"}, {0x80, IP_ENC_MACROMAN, "Adieresis"}, {0xDB, IP_ENC_MACROMAN, "currency"},
      {0x18, IP_ENC_PDFDOC, "breve"},      {0x93, IP_ENC_PDFDOC, "fi"},          {0xA0, IP_ENC_PDFDOC, "Euro"},
      {0xE9, IP_ENC_PDFDOC, "eacute"},     {0xAD, IP_ENC_PDFDOC, ".notdef"},     {0x10, IP_ENC_WINANSI, ".notdef"},
      {256, IP_ENC_WINANSI, nullptr},      {0x41, IP_ENC_SYMBOL, nullptr},       {-1, IP_ENC_STANDARD, nullptr},
  };
  for (const Case& c : cases) {
    const char* got = ipEncodingGlyphName(c.code, c.encoding);
    if (!c.name) {
      EXPECT_EQ(got, nullptr) << c.code << " " << c.encoding;
      continue;
    }
    ASSERT_NE(got, nullptr) << c.code << " " << c.encoding;
    EXPECT_STREQ(got, c.name) << c.code << " " << c.encoding;
    // The glyph-list index names the same glyph.
    EXPECT_STREQ(ipGlyphListName(ipEncodingGlyphIndex(c.code, c.encoding)), c.name) << c.code;
  }
  EXPECT_STREQ(ipPDFDocGlyphName(0x9E), "zcaron");
  EXPECT_EQ(ipPDFDocGlyphName(256), nullptr);
  // An unknown encoding gives index 0 instead of an error.
  EXPECT_EQ(ipEncodingGlyphIndex(0x41, 9), 0);
}

TEST(StandardEncodings, FilledTablesAndMacRomanCodes) {
  const char* names[256];
  ipGetEncodingGlyphNames(names, IP_ENC_WINANSI);
  // The filled table leaves null here, whereas ipEncodingGlyphName answers ".notdef" for the low
  // code 0x10.
  EXPECT_EQ(names[23], nullptr);  // below 24 nothing
  EXPECT_STREQ(names[0xE9], "eacute");
  ipGetEncodingGlyphNames(names, IP_ENC_SYMBOL);
  ASSERT_NE(names[0x61], nullptr);
  EXPECT_STREQ(names[0x61], "alpha");
  ipGetEncodingGlyphNames(names, IP_ENC_DINGBATS);
  ASSERT_NE(names[0x21], nullptr);
  EXPECT_STREQ(names[0x21], "a1");
  // The array still holds the Dingbats names, so an unknown encoding has to overwrite all 256
  // entries with null.
  ipGetEncodingGlyphNames(names, 7);
  for (const char* n : names) EXPECT_EQ(n, nullptr);
  // A mac value of 0 means no MacRoman code. WinAnsi 0xA4, currency, maps to 0xDB; Euro at 0x80
  // has no place, because this MacRoman table keeps currency at 0xDB.
  struct Case {
    int code, encoding, mac;
  } cases[] = {{0xE9, IP_ENC_WINANSI, 0x8E}, {0xA4, IP_ENC_WINANSI, 0xDB}, {0x80, IP_ENC_WINANSI, 0}, {0x41, IP_ENC_STANDARD, 0x41},
               {0x93, IP_ENC_PDFDOC, 0xDE},  {0xA6, IP_ENC_WINANSI, 0},    {0x80, IP_ENC_STANDARD, 0},
               {0x41, 6, 0}};
  for (const Case& c : cases) EXPECT_EQ(ipEncodingCodeToMacRoman(c.code, c.encoding), c.mac) << c.code;
}

}  // namespace
