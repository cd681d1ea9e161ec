#include "windows/source/utils/RtfReader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::vector<RtfChar> read(const std::string& rtf) { return rtfReadChars(rtf.data(), rtf.size()); }

// The word processor's kind of clipboard text: tables, a red 18-point bold word, a centred
// paragraph, escapes.
const char* const kSample =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}{\\f1\\fswiss Arial;}}"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
    "{\\stylesheet{\\s0 Normal;}}{\\*\\generator Writer;}"
    "\\pard\\qc\\fi-360\\li720\\ri144 \\f1\\fs24 Plain {\\b\\cf1\\fs36 Red}\\par"
    "\\pard \\f0 caf\\'e9 \\u8364?x\\line y\\tab z{\\i\\ul it}\\super 2\\nosupersub\\par}";

TEST(RtfReader, CharsCarryTheirFormatting) {
  std::vector<RtfChar> c = read(kSample);
  EXPECT_EQ(rtfPlainText(c), "Plain Red\ncaf\xC3\xA9 \xE2\x82\xACx\ny\tzit2\n");
  ASSERT_GT(c.size(), 10u);
  // "P": Arial 12 pt, no colour, not serif.
  EXPECT_EQ(c[0].font, "Arial");
  EXPECT_FLOAT_EQ(c[0].size, 12);
  EXPECT_EQ(c[0].style, 0);
  EXPECT_FALSE(c[0].coloured);
  // "R" of the group: 18 pt bold red.
  const RtfChar& r = c[6];
  EXPECT_EQ(r.code, 'R');
  EXPECT_FLOAT_EQ(r.size, 18);
  EXPECT_EQ(r.style, RtfChar::kBold);
  EXPECT_TRUE(r.coloured);
  EXPECT_EQ(r.red, 255);
  EXPECT_EQ(r.green, 0);
  // The group ends: the paragraph mark comes back to 12 pt, plain.
  const RtfChar& par = c[9];
  EXPECT_EQ(par.code, 13u);
  EXPECT_EQ(par.style, RtfChar::kCentre);
  EXPECT_FLOAT_EQ(par.firstIndent, 18);  // (720 - 360) twips
  EXPECT_FLOAT_EQ(par.offset, 18);
  EXPECT_FLOAT_EQ(par.rightIndent, 7.2f);
  // Second paragraph: Times (serif), left aligned after \pard, italic underlined, superscript.
  EXPECT_EQ(c[10].font, "Times New Roman");
  EXPECT_EQ(c[10].style, RtfChar::kSerif);
  const RtfChar& last = c[c.size() - 1];
  EXPECT_EQ(last.code, 13u);
  EXPECT_EQ(last.style, RtfChar::kLeft);
  const RtfChar& sup = c[c.size() - 2];
  EXPECT_EQ(sup.code, '2');
  EXPECT_EQ(sup.style, RtfChar::kSuper | RtfChar::kSerif);
  const RtfChar& it = c[c.size() - 3];
  EXPECT_EQ(it.style, RtfChar::kItalic | RtfChar::kUnderline | RtfChar::kSerif);
}

TEST(RtfReader, EscapesAndMalformedInput) {
  struct Case {
    const char* rtf;
    const char* text;
  } cases[] = {
      {"not rtf at all", ""},
      {"{\\rtf1 a\\{b\\}c\\\\}", "a{b}c\\"},
      {"{\\rtf1\\uc2 \\u20320\\'c4\\'e3!}", "\xE4\xBD\xA0!"},           // two fallback bytes skipped
      {"{\\rtf1 \\u-10179?\\u-8704?}", "\xF0\x9F\x98\x80"},            // a surrogate pair
      {"{\\rtf1 {\\*\\unknown hidden}shown}", "shown"},
      {"{\\rtf1\\ansicpg1251 \\'c0}", "\xD0\x90"},                      // Cyrillic A
      {"{\\rtf1 unclosed {\\b group", "unclosed group"},
      {"{\\rtf1 bad\\'zz hex\\", "badzz hex"},
      {"{\\rtf1 a}trailing", "a"},
  };
  for (const Case& k : cases) EXPECT_EQ(rtfPlainText(read(k.rtf)), k.text) << k.rtf;
}

TEST(RtfReader, DeepNestingIsBounded) {
  // Groups beyond 64 deep drop their text; the rest reads on.
  std::string rtf = "{\\rtf1 a";
  for (int i = 0; i < 5000; i++) rtf += "{x";
  for (int i = 0; i < 5000; i++) rtf += "}";
  rtf += "b}";
  std::string text = rtfPlainText(read(rtf));
  EXPECT_EQ(text.front(), 'a');
  EXPECT_EQ(text.back(), 'b');
  EXPECT_EQ(text.size(), 2u + 63u);
}

}  // namespace
