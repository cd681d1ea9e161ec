// CFF font records and the CID-keyed CFF writer: programs built in memory (names, encodings,
// charsets, Private DICTs, damaged INDEXes) and a CID-keyed program with three font DICTs;
// what the writer makes is read back with the same reader.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "global/kvoError.h"
#include "ipd/ipfont.h"
#include "ipd/iprawfont.h"
#include "ipd/iptype1ccid.h"
#include "ipd/iptype1cfile.h"
#include "support/testsupport.h"

namespace {

std::string u16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string num(int32_t v) { return std::string(1, 29) + static_cast<char>(v >> 24) + static_cast<char>(v >> 16 & 0xFF) + static_cast<char>(v >> 8 & 0xFF) + static_cast<char>(v & 0xFF); }
std::string op(int code) { return code >= 1200 ? std::string{12, static_cast<char>(code - 1200)} : std::string(1, static_cast<char>(code)); }
// 0.0005 and 0.001 as DICT reals.
const std::string kHalfMilli = std::string{30, static_cast<char>(0x0a), static_cast<char>(0x00), static_cast<char>(0x05), static_cast<char>(0xff)};
const std::string kMilli = std::string{30, static_cast<char>(0x0a), static_cast<char>(0x00), static_cast<char>(0x1f)};

std::string index(const std::vector<std::string>& items, int offSize = 2) {
  if (items.empty()) return u16(0);
  std::string out = u16(static_cast<uint32_t>(items.size())) + static_cast<char>(offSize);
  uint32_t off = 1;
  auto put = [&](uint32_t v) {
    for (int i = offSize - 1; i >= 0; i--) out += static_cast<char>(v >> (8 * i) & 0xFF);
  };
  put(off);
  for (const auto& s : items) put(off += static_cast<uint32_t>(s.size()));
  for (const auto& s : items) out += s;
  return out;
}

// A name-keyed program: `glyphs` charstrings (each "endchar" after a width), the Private DICT
// given, and extra Top DICT entries that may name structures in a tail put after the Private
// DICT (the function gets the tail's offset).
struct Program {
  std::vector<std::string> names{"Sample"};
  int glyphs = 4;
  std::string priv = num(-10) + num(10) + op(6);
  std::function<std::string(int32_t)> extraTop = [](int32_t) { return std::string(); };
  std::string tail;
  int charStringsOffSize = 2;
  std::string build() const {
    std::vector<std::string> cs(static_cast<size_t>(glyphs), std::string{static_cast<char>(139 + 10), 14});
    const std::string head = std::string{1, 0, 4, 2} + index(names);
    auto top = [&](int32_t csAt, int32_t privAt, int32_t tailAt) {
      return num(csAt) + op(17) + num(static_cast<int32_t>(priv.size())) + num(privAt) + op(18) + extraTop(tailAt);
    };
    const std::string probe = top(0, 0, 0);
    const size_t topIndexSize = index(std::vector<std::string>(names.size(), probe)).size();
    const int32_t csAt = static_cast<int32_t>(head.size() + topIndexSize + 4);
    std::string csIndex = index(cs, charStringsOffSize);
    const int32_t privAt = csAt + static_cast<int32_t>(csIndex.size());
    const int32_t tailAt = privAt + static_cast<int32_t>(priv.size());
    const std::string t = top(csAt, privAt, tailAt);
    return head + index(std::vector<std::string>(names.size(), t)) + u16(0) + u16(0) + csIndex + priv + tail;
  }
};

CFFFontRecord* load(const std::string& bytes, const char* name = "Sample", bool type1 = true) {
  return ipType1cLoadFontBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), name, type1);
}

TEST(CFFRecord, NamesMatricesEncodingsCharsetsAndPrivateDicts) {
  {  // the font is found by its name once both subset prefixes are skipped
    Program p;
    p.names = {"Other", "ABCDEF+Sample"};
    CFFFontRecord* r = load(p.build(), "QRSTUV+Sample");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->fontIndex, 1);
    // a name-keyed program has one font DICT standing for the program's own, with the Top DICT's Private
    ASSERT_EQ(r->fontDicts.size(), 1u);
    EXPECT_EQ(r->fontDicts[0].fromProgram, 1);
    ASSERT_NE(r->privates[0].find("BlueValues"), nullptr);
    EXPECT_EQ(r->privates[0].find("BlueValues")->values, (std::vector<double>{-10, 0}));  // delta-decoded
    EXPECT_FLOAT_EQ(r->scale, 1.0f);
    ipType1cFreeFontFile(r);
  }
  {  // FontMatrix 0.0005: scale 2 for Type 1 kinds, 1 otherwise
    Program p;
    p.extraTop = [](int32_t) { return kHalfMilli + num(0) + num(0) + kHalfMilli + num(0) + num(0) + op(1207); };
    CFFFontRecord* r = load(p.build());
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(r->scale, 2.0f);
    ipType1cFreeFontFile(r);
    r = load(p.build(), "Sample", false);
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(r->scale, 1.0f);
    ipType1cFreeFontFile(r);
  }
  {  // custom encoding format 1: (65, 25) gives 65-90 glyphs 1-26; a range past the glyphs is cut
    Program p;
    p.glyphs = 30;
    p.extraTop = [](int32_t at) { return num(at) + op(16); };
    p.tail = std::string{1, 2, 65, 25, static_cast<char>(250), static_cast<char>(200)};
    CFFFontRecord* r = load(p.build());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->encodingKind, 2);
    EXPECT_EQ(r->encoding[65], 1);
    EXPECT_EQ(r->encoding[90], 26);
    EXPECT_EQ(r->encoding[250], 27);
    EXPECT_EQ(r->encoding[252], 29);
    EXPECT_EQ(r->encoding[253], 0);
    ipType1cFreeFontFile(r);
  }
  {  // a charset range claiming more glyphs than the font has stays inside the glyph count
    Program p;
    p.extraTop = [](int32_t at) { return num(at) + op(15); };
    p.tail = std::string{2} + u16(400) + u16(60000);
    CFFFontRecord* r = load(p.build());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->charset, (std::vector<int32_t>{0, 400, 401, 402}));
    ipType1cFreeFontFile(r);
  }
  {  // Subrs pointing to an INDEX of count 0: the Private values stay, no local subroutines
    Program p;
    p.priv = num(-10) + num(10) + op(6) + num(20) + op(19);
    p.priv += std::string(20 - p.priv.size(), static_cast<char>(139)) ;  // operands never used
    p.priv = p.priv.substr(0, 20);
    p.tail = u16(0);
    CFFFontRecord* r = load(p.build());
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->privates[0].has("BlueValues"));
    EXPECT_TRUE(r->localSubrs[0].items.empty());
    ipType1cFreeFontFile(r);
  }
}

TEST(CFFRecord, DamagedProgramsFailWithTheirCodes) {
  Program bad;
  bad.charStringsOffSize = 1;
  std::string bytes = bad.build();
  // CharStrings offSize 5
  const size_t csAt = bytes.find(std::string{0, 4, 1, 1});  // count 4, offSize 1, first offset 1
  ASSERT_NE(csAt, std::string::npos);
  std::string offSize = bytes;
  offSize[csAt + 2] = 5;
  EXPECT_EQ(load(offSize), nullptr);
  EXPECT_EQ(kvoErrorCode(), 11);
  kvoClearError();
  std::string backwards = bytes;
  backwards[csAt + 5] = 1;  // the third offset before the second
  EXPECT_EQ(load(backwards), nullptr);
  EXPECT_EQ(kvoErrorCode(), 19);
  kvoClearError();
  // every cut of the program fails cleanly or reads
  for (size_t n = 0; n < bytes.size(); n++) {
    ipType1cFreeFontFile(load(bytes.substr(0, n)));
    kvoClearError();
  }
}

std::string readFile(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  std::string s;
  if (!f) return s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

std::string write(CFFFontRecord* r, IPFont* font, const std::vector<uint16_t>& codes) {
  size_t size = 0;
  uint8_t* out = ipFontWriteCIDFontBuffer(nullptr, font, r, &size, nullptr, nullptr, codes.data(),
                                          static_cast<int32_t>(codes.size()));
  std::string s = out ? std::string(reinterpret_cast<char*>(out), size) : std::string();
  free(out);
  return s;
}

TEST(CIDKeyedCFF, KeptFontDictsAreRenumberedAndTheProgramReadsBack) {
  const std::string src = readFile(std::string(TARVO_SOURCE_DIR) + "/fuzz/corpus/cff/cid-three-fontdicts.cff");
  ASSERT_FALSE(src.empty());
  CFFFontRecord* r = load(src, nullptr, false);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->fontDicts.size(), 3u);
  r->defaultWidth = 278;
  IPFont font{};
  // CID 32 lies in the first font DICT, CID 120 in the third
  const std::string out = write(r, &font, {32, 120});
  ASSERT_FALSE(out.empty());
  EXPECT_TRUE(r->fontDicts[0].used && !r->fontDicts[1].used && r->fontDicts[2].used);
  CFFFontRecord* back = load(out, nullptr, false);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->top.number("Registry", -1), 391);
  EXPECT_EQ(back->top.number("Ordering", -1), 392);
  EXPECT_EQ(back->top.number("CIDCount", -1), 3);
  EXPECT_EQ(back->charset, (std::vector<int32_t>{0, 32, 120}));
  EXPECT_EQ(back->fontDicts.size(), 2u);
  EXPECT_EQ(back->fdSelect, (std::vector<uint8_t>{0, 0, 1}));
  EXPECT_EQ(back->strings[0], "Adobe");
  EXPECT_EQ(back->strings[1], "Identity");
  EXPECT_EQ(back->charStrings.items[2], r->charStrings.items[static_cast<size_t>(std::find(r->charset.begin(), r->charset.end(), 120) - r->charset.begin())]);
  EXPECT_EQ(back->privates[1].number("defaultWidthX", -1), 278);  // the caller's width
  ipType1cFreeFontFile(back);
  // a CID the program lacks
  EXPECT_TRUE(write(r, &font, {32, 33}).empty());
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_NOT_EXIST);
  kvoClearError();
  ipType1cFreeFontFile(r);
}

TEST(CIDKeyedCFF, NameKeyedCodesBecomeOneRangeAndTheScaleIsTakenOut) {
  // 96 glyphs: ISOAdobe charset and Standard Encoding give codes 32-126 glyphs 1-95
  Program p;
  p.glyphs = 96;
  p.priv = num(-10) + num(10) + op(6) + num(500) + op(20);
  p.extraTop = [](int32_t) { return kHalfMilli + num(0) + num(0) + kHalfMilli + num(0) + num(0) + op(1207); };
  const std::string bytes = p.build();
  CFFFontRecord* r = load(bytes);
  ASSERT_NE(r, nullptr);
  RawFontStruct* raw = ipRawFontLoadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, nullptr);
  ASSERT_NE(raw, nullptr);
  IPFont font{};
  font.rawFont = raw;
  std::vector<uint16_t> codes;
  for (uint16_t c = 32; c <= 126; c++) codes.push_back(c);
  const std::string out = write(r, &font, codes);
  ASSERT_FALSE(out.empty()) << kvoErrorMessage();
  CFFFontRecord* back = load(out, nullptr, false);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->top.number("CIDCount", -1), 96);
  EXPECT_EQ(back->charset.size(), 96u);
  EXPECT_EQ(back->charset[1], 32);
  EXPECT_EQ(back->charset[95], 126);
  EXPECT_NE(out.find(std::string{2} + u16(32) + u16(94) + std::string{3, 0, 1, 0, 0, 0, 0, 0x60}), std::string::npos);
  const CFFDictValue* fm = back->top.find("FontMatrix");
  EXPECT_NEAR(fm->values[0], 0.001, 1e-9);  // scale 2 taken out of the matrix
  EXPECT_EQ(back->privates[0].number("defaultWidthX", -1), 500);
  ipType1cFreeFontFile(back);
  ipType1cFreeFontFile(r);
  ipRawFontFree(raw);
}

}  // namespace
