// Glyph-name Unicode pairs and the PDFDocEncoding transliteration.
#include "ipd/ipsubsetfont.h"

#include <cstring>
#include <vector>

#include "ipd/ipglyph.h"

// Pairs indices of the built-in glyph name list with Unicode values in both directions and turns a
// Unicode value into PDFDocEncoding bytes. Index 0 and value 0 both mean none here, and -1 reports
// it. The reverse lookup reads a table filled on its first call by running through the name list.
// The byte conversion goes through four constant tables in a fixed order and stops at the first
// that holds the value, so that order decides for values listed twice.
int32_t ipUnicodeForGlyphNameIndex(int32_t index) {
  const char* name = index > 0 ? ipGlyphListName(index) : nullptr;
  if (!name) return -1;
  const uint32_t u = ipGlyphNameToUnicode(name);
  return u ? static_cast<int32_t>(u) : -1;
}

int32_t ipGlyphNameIndexForUnicode(uint32_t unicode) {
  // Lowest index per value of the basic plane, made once.
  static const std::vector<int32_t> table = [] {
    std::vector<int32_t> t(0x10000, -1);
    // Starts at 1 because index 0 is refused by ipUnicodeForGlyphNameIndex too; the first null
    // name ends the list.
    for (int32_t i = 1; ipGlyphListName(i); i++) {
      const uint32_t u = ipGlyphNameToUnicode(ipGlyphListName(i));
      // Several names can share a value; the test for a slot still at -1 keeps the lowest index.
      // Values of 0x10000 and up would fall outside the table.
      if (u && u < 0x10000 && t[u] < 0) t[u] = i;
    }
    return t;
  }();
  return unicode < 0x10000 ? table[unicode] : -1;
}

namespace {

struct ByteRange {
  uint32_t first, last;
  uint8_t byte;
};
// Both ends are inclusive and bytes run in step with the values: 0x2074 lies 4 past 0x2070 and
// gives 0x34, the digit 4.
const ByteRange kRanges[] = {{0x20, 0x7E, 0x20},     {0xA1, 0xFF, 0xA1},     {0x2039, 0x203A, 0x88},
                             {0x2018, 0x201A, 0x8F}, {0x2020, 0x2021, 0x81}, {0x2070, 0x2079, 0x30},
                             {0x2080, 0x2089, 0x30}};

struct SingleByte {
  uint32_t value;
  uint8_t byte;
};
const SingleByte kSingles[] = {
    {0x2160, 0x49}, {0x2115, 0x4E}, {0x2070, 0x30}, {0x2102, 0x43}, {0x2044, 0x87}, {0x0192, 0x86},
    {0x201C, 0x8D}, {0x2013, 0x85}, {0x2014, 0x84}, {0x2022, 0x80}, {0x2024, 0x2E}, {0x201D, 0x8E},
    {0x201E, 0x8C}, {0x2026, 0x83}, {0x2027, 0xB7}, {0x2030, 0x8B}, {0x2038, 0x5E}, {0x0141, 0x95},
    {0x0152, 0x96}, {0x0131, 0x9A}, {0x0142, 0x9B}, {0x0153, 0x9C}, {0x2212, 0x8A}, {0x0178, 0x98},
    {0x2122, 0x92}, {0x0160, 0x97}, {0x017E, 0x9E}, {0x017D, 0x99}, {0x0161, 0x9D}};

struct Text {
  uint32_t value;
  const char* text;
};
// Literals are split after a hex escape where the next character is itself a hex digit, which the
// escape would otherwise swallow: the entry for 0x2153 is the three bytes 31 87 33.
const Text kTexts[] = {
    {0x2153, "1\x87" "3"}, {0x2154, "2\x87" "3"}, {0x2155, "1\x87" "5"}, {0x2156, "2\x87" "5"},
    {0x2157, "3\x87" "5"}, {0x2158, "4\x87" "5"}, {0x2159, "1\x87" "6"}, {0x215A, "5\x87" "6"},
    {0x215B, "1\x87" "8"}, {0x215C, "3\x87" "8"}, {0x215D, "5\x87" "8"}, {0x215E, "7\x87" "8"},
    {0x215F, "1\x87"},     {0x2120, "SM"},         {0x2121, "TEL"},        {0x2114, "lb"},
    {0x2116, "No"},        {0x2117, "(p)"},        {0x0132, "IJ"},         {0x0133, "ij"},
    {0x013D, "L\x90"},     {0x013E, "l\x90"},      {0x013F, "L\xB7"},      {0x0140, "l\xB7"},
    {0x0149, "\x90n"},     {0x01A0, "O'"},         {0x01A1, "o'"},         {0x01AF, "U'"},
    {0x01B0, "u'"},        {0x01C4, "D\x99"},      {0x01C5, "D\x9E"},      {0x01C6, "d\x9E"},
    {0x01C7, "LJ"},        {0x01C8, "Lj"},         {0x01C9, "lj"},         {0x01CA, "NJ"},
    {0x01CB, "Nj"},        {0x01CC, "nj"},         {0x01F1, "DZ"},         {0x01F2, "Dz"},
    {0x01F3, "dz"},        {0x2025, ".."},         {0x2034, "\x90\x90\x90"}, {0x2037, "\x8F\x8F\x8F"},
    {0x203C, "!!"},        {0x203D, "?!"},         {0x203E, "-"},          {0x2100, "a/c"},
    {0x2101, "a/s"},       {0x2103, "\xB0" "C"},   {0x2105, "c/o"},        {0x2106, "c/u"},
    {0x2109, "\xB0" "F"},  {0x2161, "II"},         {0x2162, "III"},        {0x2163, "IV"},
    {0x2164, "V"},         {0x2165, "VI"},         {0x2166, "VII"},        {0x2167, "VIII"},
    {0x2168, "IX"},        {0x2169, "X"},          {0x216A, "XI"},         {0x216B, "XII"},
    {0x2171, "ii"},        {0x2172, "iii"},        {0x2173, "iv"},         {0x2174, "v"},
    {0x2175, "vi"},        {0x2176, "vii"},        {0x2177, "viii"},       {0x2178, "ix"},
    {0x2179, "x"},         {0x217A, "xi"},         {0x217B, "xii"}};

// Here value is the first of a run and each byte of the text stands for the next value in turn:
// 0x0100 gives A, 0x0101 a. Inserting or dropping a letter shifts all that follow it in its run.
const Text kRangeTexts[] = {
    {0x0100, "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi"},
    {0x0134, "JjKkkLlLl"},
    {0x0142, "lNnNnNn"},
    {0x014A, "NnOoOoOo"},
    {0x0154, "RrRrRrSsSsSsSsTtT"},
    {0x0166, "TtUuUuUuUuUuUuWwYy"},
    {0x0179, "ZzZzZzf"},
    {0x0180, "bBbbbbCCcDDddeEeEFfGVhlIKklLmNnO"},
    {0x01A4, "PpRSs"},
    {0x01AC, "TtT"},
    {0x01B1, "VVYyZz"},
    {0x01CD, "AaIiOoUuUuUuUuUueAaAa\xC6\xE6GgGgKkOoOo33j"},
    {0x01F4, "GgH"},
    {0x01FA, "NnAa\xC6\xE6OoAaAaEeEeIiIiOoOoRrRrUuUuSsTt33Hh"},
    {0x0222, "88ZzAaEeOoOoOoOoYy"},
    {0x1E00, "AaBbBbBb\xC7\xE7"
             "DdDdDdDdDdEeEeEeEeEeFfGgHhHhHhHhHhIiIiKkKkKkLlLlLlLlMmMmMmNnNnNnNnOoOoOoOoPpPpRrRrRrRrSsSsSsSsSsTtTtTtTtUuUuUuUuUuVvVv"},
    {0x207A, "+-=()n"},
    {0x208A, "+-=()"},
    {0x210A, "gHhHhhjJLl"},
    {0x2118, "pPQRRRRR"},
    {0x2123, "VZ3"},
    {0x212A, "KABCeeEFFMo"},
    {0x2139, "iQ"},
    {0x216C, "LCDMi"},
    {0x217C, "lcdm"}};

}  // namespace

int ipUnicodeToPDFDocText(uint32_t unicode, uint8_t* out, size_t size) {
  if (!out || size == 0) return 0;
  for (const ByteRange& r : kRanges)
    if (unicode >= r.first && unicode <= r.last) {
      out[0] = static_cast<uint8_t>(r.byte + (unicode - r.first));
      return 1;
    }
  // Must stay ahead of kRangeTexts: 0x0142 is 0x9B here, but a plain l there.
  for (const SingleByte& s : kSingles)
    if (s.value == unicode) {
      out[0] = s.byte;
      return 1;
    }
  for (const Text& t : kTexts)
    if (t.value == unicode) {
      const size_t n = strlen(t.text);
      // A text needs one byte more than its length, so VIII fits from size 5 on.
      if (n >= size) return 0;
      memcpy(out, t.text, n);
      return static_cast<int>(n);
    }
  for (const Text& t : kRangeTexts)
    if (unicode >= t.value && unicode < t.value + strlen(t.text)) {
      out[0] = static_cast<uint8_t>(t.text[unicode - t.value]);
      return 1;
    }
  return 0;
}
