// PDF strings: hexadecimal digits, 16-bit and UTF-8 conversions, PDFDocEncoding decoding and
// the operators "string", "readstring", "true" and "false" run through the interpreter.
#include <cstring>
#include <string>

#include "global/icharconv.h"
#include "ipd/ipcontentwriter.h"
#include "ipd/ipservices.h"
#include "ipdtest.h"

using ipdtest::Engine;

namespace {

// Builds the result from the stored length, not up to a terminator, so zero bytes such as those in
// FE FF 00 61 stay in the comparison. The string must not be null.
std::string bytesOf(const IPSTRING* s) { return std::string(reinterpret_cast<const char*>(s->bytes), s->length); }

}  // namespace

class Strings : public Engine {};

// An odd number of digits leaves the first digit, not the last, in a byte of its own: "ABC" gives
// 0A BC.
TEST_F(Strings, HexDigits) {
  struct Case {
    const char* digits;
    std::string bytes;
  } cases[] = {
      {"ABC", std::string("\x0A\xBC", 2)},
      {"AB", "\xAB"},
      {"", ""},
      {"4865", "He"},
      {"4g", std::string("\x40", 1)},  // a non-digit counts as 0
  };
  for (const Case& c : cases) {
    IPSTRING* s = ipStringFromHex(doc->arena, c.digits, static_cast<uint32_t>(strlen(c.digits)));
    // Even the case with no digits must give a string object, one of length 0, and not null.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->hex, 1);
    EXPECT_EQ(bytesOf(s), c.bytes) << c.digits;
  }
}

// Plain ASCII takes one byte a character. Text with U+00E9 is written whole as big-endian UTF-16
// behind the mark FE FF, so two characters take 2 + 2 * 2 = 6 bytes.
TEST_F(Strings, FromSixteenBitText) {
  IPSTRING* a = ipStringCreateFromText(doc->arena, u"abc", 3);
  EXPECT_EQ(bytesOf(a), "abc");
  EXPECT_EQ(a->hex, 0);
  IPSTRING* e = ipStringCreateFromText(doc->arena, u"a\u00e9", 2);
  EXPECT_EQ(bytesOf(e), std::string("\xFE\xFF\x00\x61\x00\xE9", 6));
  EXPECT_EQ(ipStringCreateFromText(doc->arena, nullptr, 0), nullptr);
  // Without an arena the string comes from the heap and the caller must free it.
  IPSTRING* heap = ipStringCreateFromIChar(nullptr, u"\u20ac", 1);
  EXPECT_EQ(bytesOf(heap), std::string("\xFE\xFF\x20\xAC", 4));
  free(heap);
}

// The leading mark decides the byte order: FE FF is big-endian, FF FE little-endian. Bytes without
// a mark count one character each, so E9 alone becomes U+00E9.
TEST_F(Strings, ToSixteenBitAndUTF8) {
  struct Case {
    std::string bytes;
    std::u16string text;
    std::string utf8;
  } cases[] = {
      {std::string("\xFE\xFF\x00\xE9\x20\xAC", 6), u"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC"},
      {std::string("\xFF\xFE\x41\x00", 4), u"A", "A"},
      {"plain", u"plain", "plain"},
      {std::string("\xE9", 1), u"\u00e9", "\xC3\xA9"},
      {std::string("ab\0cd", 5), u"ab", "ab"},
  };
  for (const Case& c : cases) {
    // The explicit size carries the zero byte of "ab\0cd" into the string; the converted text is
    // then read up to its first zero, which leaves "ab".
    IPSTRING* s = ipStringCreate(doc->arena, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    char16_t* t = ipString2ichar(s);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::u16string(t), c.text);
    free(t);
    IPObj v;
    char* u = ipObjGetUTF8(ipObjSetString(s, &v));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(std::string(u), c.utf8);
    free(u);
  }
  IPObj i;
  // A value that is no string gives null, not its number as text.
  EXPECT_EQ(ipObjGetUTF8(ipObjSetInt(1, &i)), nullptr);
  char* copy = ipString2char(ipStringCreate(doc->arena, "xy", 2));
  EXPECT_STREQ(copy, "xy");
  free(copy);
}

TEST_F(Strings, PDFDocEncoding) {
  struct Case {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"\x80", u"\u2022"},
      {"A", u"A"},
      {std::string("\xFE\xFF\x00\x41", 4), u"A"},
      {"\x18\x1f\xa0", u"\u02d8~\u20ac"},
      {"\x93\x94", u"\ufb01\ufb02"},
      {"\xe9", u"\u00e9"},
  };
  for (const Case& c : cases) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    char16_t* t = ipICharFromPDFDoc(bytes, static_cast<uint32_t>(c.bytes.size()));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::u16string(t), c.text);
    free(t);
  }
  // No bytes give null here, not an empty text.
  EXPECT_EQ(ipICharFromPDFDoc(reinterpret_cast<const uint8_t*>(""), 0), nullptr);
  EXPECT_EQ(ipPDFDocCodeFor(0x2022), 128);
  EXPECT_EQ(ipPDFDocCodeFor(0x20AC), 160);
  // -1 does not mean that a character has no code: the byte 0x41 decodes to "A" in the cases
  // above, yet the reverse lookup reports nothing for it.
  EXPECT_EQ(ipPDFDocCodeFor(u'A'), -1);
  // Entries hold at most four units of four hexadecimal digits.
  EXPECT_EQ(ipPDFDocSetEntry(1, "00410042"), 0);
  EXPECT_EQ(std::u16string(ipPDFDocTable()[1]), u"AB");
  // Twenty digits would be five units, one too many. Index 256 is one past the last byte value,
  // and the G in the third call is refused, whereas ipStringFromHex takes a non-digit as 0.
  EXPECT_EQ(ipPDFDocSetEntry(2, "00410042004300440045"), KVO_ERR_INVALID_ARG);
  EXPECT_EQ(ipPDFDocSetEntry(256, "0041"), KVO_ERR_INVALID_ARG);
  EXPECT_EQ(ipPDFDocSetEntry(3, "00G1"), KVO_ERR_INVALID_ARG);
}

TEST_F(Strings, ReadStringStopsAtEndOfData) {
  // Only two of the four bytes asked for are there, so the string left on the stack is cut to "ab"
  // and the boolean above it is false.
  ASSERT_EQ(run("currentfile 4 string readstring ab", 0), 0);
  ASSERT_EQ(count(), 2);
  EXPECT_EQ(top(0)->type, IP_BOOL);
  EXPECT_EQ(top(0)->u.i, 0);
  ASSERT_EQ(top(1)->type, IP_STRING);
  EXPECT_EQ(bytesOf(top(1)->u.string), "ab");
  // Drops the two results of the first run, so that the count of 3 below covers the second run
  // alone.
  ipParseContextClearOperands(ctx);
  ASSERT_EQ(run("currentfile 2 string readstring xyz true", 0), 0);
  ASSERT_EQ(count(), 3);
  EXPECT_EQ(bytesOf(top(2)->u.string), "xy");
  EXPECT_EQ(top(1)->u.i, 1);  // the full length was read
  EXPECT_EQ(top(0)->type, IP_BOOL);  // scanning went on after the data read: "z" was skipped
}

TEST_F(Strings, OperatorErrors) {
  struct Case {
    const char* text;
    int code;
    const char* message;
  } cases[] = {
      {"/x string", 35, "Integer required for 'string'"},
      {"-1 string", 19, nullptr},
      {"70000 string", 28, nullptr},
      {"1 string 2 readstring", 35, "String required for readstring"},
      {"1 1 string readstring", 35, "File required for readstring"},
      {"string", 21, nullptr},
  };
  for (const Case& c : cases) {
    // Operands and the error of one case must not reach the next: "string" alone has to find an
    // empty stack to end with 21.
    ipParseContextReset(ctx);
    kvoClearError();
    EXPECT_EQ(run(c.text, 0), c.code) << c.text;
    if (c.message) {
      EXPECT_STREQ(kvoErrorMessage(), c.message) << c.text;
    }
  }
  ipParseContextReset(ctx);
  ASSERT_EQ(run("3 string true false", 0), 0);
  ASSERT_EQ(count(), 3);
  EXPECT_EQ(top(2)->u.string->length, 3u);
  // A new string is filled with zero bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(top(2)->u.string->bytes), 3), std::string(3, '\0'));
  EXPECT_EQ(top(1)->u.i, 1);
  EXPECT_EQ(top(0)->u.i, 0);
}

TEST_F(Strings, CodeStrings) {
  IPSTRING* s = ipStringCreate(doc->arena, "\x01\x02\x80\x03", 4);
  // A CMap with a one-byte range 00-7F; other bytes start two-byte codes.
  CMap* owned = ipCMapCreate(doc);
  ASSERT_NE(owned, nullptr);
  CMap& cmap = *owned;
  ASSERT_EQ(ipCMapAddRange(&cmap, 0x00, 0x7F), 0);
  ASSERT_EQ(ipCMapAddRange(&cmap, 0x8000, 0xFFFF), 0);
  EXPECT_EQ(ipCMapCodeBytes(&cmap, 0x41), 1);
  // The argument is the first byte of a code: 0x90 lies outside 00-7F, so a second byte belongs to
  // it.
  EXPECT_EQ(ipCMapCodeBytes(&cmap, 0x90), 2);
  EXPECT_EQ(ipCMapCodeBytes(nullptr, 0x41), 2);
  CMap* child = ipCMapCreate(doc);
  child->parent = &cmap;
  EXPECT_EQ(ipCMapCodeBytes(child, 0x10), 1);  // found through the CMap it uses
  child->parent = nullptr;
  ipCMapFree(child);
  cmap.parent = &cmap;                           // a CMap that uses itself cannot loop
  EXPECT_EQ(ipCMapCodeBytes(&cmap, 0x90), 2);
  // The loop is undone before the map is used further and freed.
  cmap.parent = nullptr;
  // Without a target the call only counts, which gives the size to create. The bytes split as 01,
  // 02 and 80 03, so there are three codes.
  int32_t n = ipCodeStringFromCMapBytes(nullptr, s, &cmap);
  ASSERT_EQ(n, 3);
  CodeString* codes = ipCodeStringCreate(nullptr, n, "test");
  EXPECT_EQ(ipCodeStringFromCMapBytes(codes, s, &cmap), 3);
  EXPECT_EQ(codes->chars[0].code, 1);
  EXPECT_EQ(codes->chars[2].code, 0x8003);
  EXPECT_EQ(codes->chars[2].unicode, 0x8003);
  // Two-byte codes; an odd last byte alone.
  IPSTRING* odd = ipStringCreate(doc->arena, "\x12\x34\x56", 3);
  CodeString* pairs = ipCodeStringCreate(nullptr, 2, "test");
  EXPECT_EQ(ipCodeStringFromTwoByteCodes(pairs, odd), 2);
  EXPECT_EQ(pairs->chars[0].code, 0x1234);
  EXPECT_EQ(pairs->chars[1].code, 0x56);
  // A target smaller than the codes is never written past its capacity.
  CodeString* small = ipCodeStringCreate(nullptr, 1, "test");
  // The return value is the number of codes in the string, even when fewer fit; the entries to
  // read are given by count.
  EXPECT_EQ(ipCodeStringFromTwoByteCodes(small, odd), 2);
  EXPECT_EQ(small->count, 1);
  // PDFDocEncoding expansion: 0x93 is the ligature fi (one unit); a two-unit entry grows.
  ASSERT_EQ(ipPDFDocSetEntry(0x01, "00410042"), 0);
  IPSTRING* text = ipStringCreate(doc->arena, "\x93x\x01", 3);
  CodeString* raw = ipCodeStringFromBytes(text);
  CodeString* decoded = ipCodeStringFromPDFDoc(raw);
  // The three bytes expand to 1 + 1 + 2 = 4 entries.
  ASSERT_EQ(decoded->count, 4);
  EXPECT_EQ(decoded->chars[0].unicode, 0xFB01);
  EXPECT_EQ(decoded->chars[1].unicode, u'x');
  EXPECT_EQ(decoded->chars[2].unicode, u'A');
  EXPECT_EQ(decoded->chars[3].code, u'B');
  CodeString* both = ipCodeStringConcat(raw, decoded);
  EXPECT_EQ(both->count, 7);
  CodeString* copy = ipCodeStringFromEntries(doc->arena, both->chars, 2);
  EXPECT_EQ(copy->chars[1].unicode, u'x');
  // The copy is left out because it was made in the document's arena; these six are heap blocks.
  for (CodeString* c : {codes, pairs, small, raw, decoded, both}) free(c);
  ipCMapFree(owned);
}
