// Reads rich text (RTF) as other programs put it on the clipboard into styled characters: the
// font and colour tables, character formatting (face, size, bold, italic, underline,
// strikethrough, subscript, superscript, raised or lowered baseline, colour), paragraph marks
// with their alignment and indents, Unicode escapes (\uN with its \ucN fallback count) and
// 8-bit escapes (\'hh in the document's code page, through iconv). Destinations the text does
// not show (style sheets, pictures, headers, {\* ...}) are skipped. Groups nest at most 64 deep:
// text inside deeper groups is dropped. Malformed input gives what could be read, never more
// than the input's length in characters. GUI-free.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct RtfChar {
  // Style bits.
  enum { kBold = 1, kItalic = 2, kStrike = 4, kSub = 8, kSuper = 16, kUnderline = 32, kSerif = 64 };
  // Paragraph alignment of a paragraph mark.
  enum Align { kLeft = 1, kCentre = 2, kRight = 4, kJustify = 8 };
  uint32_t code = 0;  // the character; 13 a paragraph mark, 11 a line break, 9 a tab
  int style = 0;      // style bits; for a paragraph mark its Align value
  std::string font;   // the face name from the font table ("" when none)
  float size = 0;     // points (0 when the text sets none)
  float rise = 0;     // baseline offset in points, up positive
  bool coloured = false;
  uint8_t red = 0, green = 0, blue = 0;
  // Paragraph marks: first-line indent, hanging offset and right indent in points.
  float firstIndent = 0, offset = 0, rightIndent = 0;
};

// The characters of the rich text (empty when it is not RTF: it must start with "{\rtf").
std::vector<RtfChar> rtfReadChars(const char* data, size_t length);
// Only the characters' text, UTF-8, paragraph marks and line breaks as "\n".
std::string rtfPlainText(const std::vector<RtfChar>& chars);
