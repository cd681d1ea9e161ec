// Font objects from font dictionaries of a real file: the one record per dictionary, simple
// widths read as codes 0-255 whatever FirstChar and LastChar say, Type 0 fonts with /W, /DW,
// Identity and predefined encoding CMaps, and ToUnicode programs (bfchar, bfrange to values,
// to text and to arrays, usecmap) read through the interpreter.
#include <string>

#include "dmtest.h"
#include "fontbuild.h"
#include "ipd/ipcmap.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfreetype.h"
#include "ipd/ipglyph.h"
#include "ipd/ipnametree.h"

namespace {

using dmtest::DocTest;

std::string toUnicodeProgram() {
  return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
         "/CMapName /Test def 1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
         "3 beginbfchar <0003> <0020> <0011> <00660069> <0012> <> endbfchar\n"
         "3 beginbfrange <0024> <0026> <0041> <0030> <0031> [<0078> <D835DC9C>]\n"
         "<0100> <FFFF> <00410042> endbfrange\n"
         "endcmap CMapName currentdict /CMap defineresource pop end end\n";
}

class Fonts : public DocTest {
 protected:
  IPDoc* doc = nullptr;
  void SetUp() override {
    DocTest::SetUp();
    doc = open(dmtest::makePdf(dmtest::pagesDoc(
        1, "", {"<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 40 /LastChar 20 /Widths [500 600] >>",
                "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [6 0 R] "
                "/ToUnicode 7 0 R >>",
                "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /DW 800 /W [1 [100 200] 10 20 300] >>",
                doctest::PdfBuilder::stream("", toUnicodeProgram()),
                "<< /Type /Font /Subtype /Type0 /Encoding /UniJIS-UCS2-H /DescendantFonts [6 0 R] >>",
                "<< /Type /Font /Subtype /Type1 /BaseFont /F /Encoding /../../etc/passwd >>",
                "<< /Type /Font /BaseFont /NoSubtype >>",
                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                "<< /Type /Font /Subtype /TrueType /BaseFont /A /Encoding /WinAnsiEncoding >>",
                "<< /Type /Font /Subtype /Type1 /BaseFont /B /Encoding << /BaseEncoding /MacRomanEncoding "
                "/Differences [-3 /x 65 /uni0416 /a.sc /u1D49C] >> >>",
                "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [15 0 R] >>",
                "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /J "
                "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> >>"})));
    ASSERT_NE(doc, nullptr);
  }
};

TEST_F(Fonts, SimpleWidthsAndIdentity) {
  IPFont* f = ipFontFromDict(doc, dict(doc, 4), nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ipFontFromDict(doc, dict(doc, 4), nullptr), f);  // one record per dictionary
  EXPECT_EQ(f->kind, IP_FONT_TRUETYPE);
  // LastChar below FirstChar: no table, every code gets the missing width of a TrueType font.
  EXPECT_EQ(f->widthsCount, 0);
  EXPECT_FLOAT_EQ(ipFontGetWidth(f, 40), 250);
  EXPECT_FLOAT_EQ(f->fontMatrix.a, 0.001f);
  EXPECT_EQ(ipFontFromDict(doc, dict(doc, 10), nullptr), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_MISSING_KEY);
}

TEST_F(Fonts, Type0WidthsAndToUnicode) {
  IPFont* f = ipFontFromDict(doc, dict(doc, 5), nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(ipFontIsCID(f));
  EXPECT_EQ(f->kind, IP_FONT_CIDTYPE2);
  struct {
    uint32_t cid;
    float width;
  } widths[] = {{1, 100}, {2, 200}, {3, 800}, {10, 300}, {20, 300}, {21, 800}};
  for (const auto& w : widths) EXPECT_FLOAT_EQ(ipFontGetWidth(f, w.cid), w.width) << w.cid;
  uint32_t code = 0;
  const uint8_t bytes[] = {0x12, 0x34};
  EXPECT_EQ(ipCMapNextCode(f->encodingCMap, bytes, 2, &code), 2);
  EXPECT_EQ(code, 0x1234u);
  ASSERT_NE(f->toUnicode, nullptr);
  struct {
    uint32_t code;
    std::u16string text;
  } cases[] = {{0x03, u" "},    {0x11, u"fi"},       {0x24, u"A"},     {0x26, u"C"},
               {0x30, u"x"},    {0x31, u"\U0001D49C"}, {0x27, u""},      {0x100, u"AB"},
               {0x1FF, u"AA"}, {0x200, u""}};  // the last byte wraps; a text range stops after 256 codes
  for (const auto& c : cases) {
    char16_t out[8];
    int n = ipCMapLookupChain(f->toUnicode, nullptr, out, 8, c.code);
    EXPECT_EQ(std::u16string(out, n), c.text) << std::hex << c.code;
  }
  // A code mapped to an empty text stands for no character; an unmapped one is unmapped.
  EXPECT_TRUE(ipCMapMapsToNothing(f->toUnicode, 0x12));
  EXPECT_FALSE(ipCMapMapsToNothing(f->toUnicode, 0x27));
}

// The reverse lookup (character to code) walks at most 65536 codes of an entry: a range over
// a 32-bit span answers for its first codes and gives up past them instead of walking billions.
TEST_F(Fonts, ReverseLookupWalksAtMost64KCodesOfARange) {
  CMap* cmap = ipCMapCreate(doc);
  ASSERT_NE(cmap, nullptr);
  CMapEntry e{};
  e.kind = IP_CMAP_RANGE;
  e.low = 0;
  e.high = 0xFFFFFFFFu;
  e.u.value = 0x41;
  ASSERT_EQ(ipCMapAddEntry(cmap, &e), 0);
  EXPECT_EQ(ipCMapFindCode(cmap, nullptr, 0x42), 1);
  EXPECT_EQ(ipCMapFindCode(cmap, nullptr, 0x41 + 0xFFFF), 0xFFFF);
  EXPECT_EQ(ipCMapFindCode(cmap, nullptr, 0x41 + 0x10000), -1);
  EXPECT_EQ(ipCMapFindCode(cmap, nullptr, 0x20), -1);
  ipCMapFree(cmap);
}

TEST_F(Fonts, PredefinedCMapsAndUnsafeNames) {
  IPFont* f = ipFontFromDict(doc, dict(doc, 8), nullptr);
  ASSERT_NE(f, nullptr);
  // UniJIS-UCS2-H maps U+3042 (hiragana a) to CID 843 through its range table.
  char16_t cid[2] = {};
  ASSERT_EQ(ipCMapLookupChain(f->encodingCMap, nullptr, cid, 2, 0x3042), 1);
  EXPECT_EQ(cid[0], 843u);
  EXPECT_EQ(ipCMapLoadByName(doc, "../../etc/passwd"), nullptr);
  EXPECT_EQ(ipCMapLoadByName(doc, "Uni..JIS"), nullptr);
  CMap* again = ipCMapLoadByName(doc, "UniJIS-UCS2-H");
  EXPECT_EQ(again, f->encodingCMap);  // loaded once per document
  ipCMapFree(again);
}

// A ToUnicode program that runs on into object syntax (a damaged stream swallowing the file's
// next object) defines no document object: the object reads as the file has it, and its values
// outlive the program run's memory.
TEST_F(Fonts, CMapProgramDefinesNoObjects) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(
      1, "", {"<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [6 0 R] /ToUnicode 5 0 R >>",
              doctest::PdfBuilder::stream("", toUnicodeProgram() +
                                                  "6 0 obj << /Type /Font /Subtype /Type1 /BaseFont /FromProgram "
                                                  "/Pad [1 2 3 4 5 6 7 8 9 10] >> endobj\n"),
              "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /FromFile >>"})));
  ASSERT_NE(d, nullptr);
  IPFont* f = ipFontFromDict(d, dict(d, 4), nullptr);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->toUnicode, nullptr);
  IPFont* descendant = ipFontFromDict(d, dict(d, 6), nullptr);
  ASSERT_NE(descendant, nullptr);
  EXPECT_EQ(descendant->kind, IP_FONT_CIDTYPE2);
  IPObj* name = ipDictGet(dict(d, 6), "BaseFont", IP_NAME);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(ipNameGetStr(name->u.name), "FromFile");
}

TEST_F(Fonts, UnicodeOfCodes) {
  struct {
    uint32_t object, code;
    std::u16string text;
  } cases[] = {
      {11, 0x27, u"\u2019"},  {11, 0x41, u"A"},  {11, 0xC1, u"`"},     // standard encoding
      {12, 0x80, u"\u20AC"},  {12, 0x95, u"\u2022"},                  // WinAnsi
      {13, 0xA5, u"\u2022"},  {13, 0x41, u"\u0416"}, {13, 0x42, u"a"}, // MacRoman, Differences
      {13, 0x43, u"\U0001D49C"},
      {5, 0x11, u"fi"},                                              // ToUnicode first
      {14, 843, u"\u3042"},                                          // CID through Adobe-Japan1-UCS2
  };
  for (const auto& c : cases) {
    IPFont* f = ipFontFromDict(doc, dict(doc, c.object), nullptr);
    ASSERT_NE(f, nullptr) << c.object;
    char16_t out[8];
    int n = ipFontGetUnicode(doc, f, c.code, out, 8);
    EXPECT_EQ(std::u16string(out, n), c.text) << c.object << " " << std::hex << c.code;
  }
}

// Symbol fonts: Symbol and ZapfDingbats by their metrics or by a symbolic subset's name take
// their own encodings (the ZapfDingbats names read as Dingbats characters); symbol fonts whose
// glyph names say nothing stand for their codes. A
// standard font's placeholder /Widths (one value for every code 0-255 its Differences do not
// name) take the built-in widths; real widths stay.
TEST_F(Fonts, SymbolFontsAndPlaceholderWidths) {
  auto widths = [](int n, const std::string& first, const std::string& rest) {
    std::string w = "[" + first;
    for (int i = 1; i < n; i++) w += " " + rest;
    return w + "]";
  };
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(
                      1, "",
                      {"<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>",                                     // 4
                       "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>",                               // 5
                       "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Symbol /FirstChar 32 /LastChar 126 /Widths " +
                           widths(95, "500", "500") + " /FontDescriptor << /Flags 4 >> >>",                     // 6
                       "<< /Type /Font /Subtype /TrueType /BaseFont /Wingdings-Regular /FirstChar 32 /LastChar 255 "
                       "/Widths " + widths(224, "900", "900") + " /FontDescriptor << /Flags 4 >> >>",            // 7
                       "<< /Type /Font /Subtype /TrueType /BaseFont /Arial >>",                                   // 8
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 0 /LastChar 255 /Widths " +
                           widths(256, "278", "278") + " /Encoding << /Differences [65 /A] >> >>",              // 9
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 0 /LastChar 255 /Widths " +
                           widths(256, "300", "278") + " >>"})),                                                 // 10
                  "symbols.pdf");
  ASSERT_NE(d, nullptr);
  struct Case {
    uint32_t object, code;
    uint8_t encoding;
    const char* glyph;
    std::u16string text;
    bool symbol;
  } cases[] = {
      {4, 0x61, IP_ENC_SYMBOL, "alpha", u"\u03B1", true},  {5, 0x38, IP_ENC_DINGBATS, "a24", u"\u2718", true},
      {6, 0x62, IP_ENC_SYMBOL, "beta", u"\u03B2", true},  {7, 0x4A, IP_ENC_SPECIFIC, nullptr, u"J", true},
      {8, 0x41, IP_ENC_WINANSI, "A", u"A", false},
  };
  for (const Case& c : cases) {
    IPFont* f = ipFontFromDict(d, dict(d, c.object), nullptr);
    ASSERT_NE(f, nullptr) << c.object;
    EXPECT_EQ(f->encoding, c.encoding) << c.object;
    if (c.glyph) EXPECT_STREQ(f->glyphNames[c.code], c.glyph) << c.object;
    char16_t out[8];
    int n = ipFontGetUnicode(d, f, c.code, out, 8);
    EXPECT_EQ(std::u16string(out, n), c.text) << c.object;
    EXPECT_EQ(ipFontIsSymbolFont(f, nullptr), c.symbol) << c.object;
  }
  EXPECT_TRUE(ipFontFamilyIsSymbol(ipFontFromDict(d, dict(d, 7), nullptr)));
  EXPECT_FALSE(ipFontFamilyIsSymbol(ipFontFromDict(d, dict(d, 8), nullptr)));
  EXPECT_TRUE(ipFontIsSymbolName("Arial", true));
  EXPECT_FALSE(ipFontIsSymbolName("Arial"));
  // Placeholder widths: B and W take Helvetica's, A (named by Differences) keeps its own.
  IPFont* h = ipFontFromDict(d, dict(d, 9), nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_FLOAT_EQ(ipFontGetWidth(h, 'B'), 667);
  EXPECT_FLOAT_EQ(ipFontGetWidth(h, 'W'), 944);
  EXPECT_FLOAT_EQ(ipFontGetWidth(h, 'A'), 278);
  IPFont* real = ipFontFromDict(d, dict(d, 10), nullptr);
  ASSERT_NE(real, nullptr);
  EXPECT_FLOAT_EQ(ipFontGetWidth(real, 'B'), 278);
}

// Embedded programs without a named base encoding name the codes themselves: a CFF program's
// custom encoding (with a supplement giving a glyph a second code) gives the Unicode text of
// codes the font dictionary does not name, and /Differences stays on top of it.
TEST_F(Fonts, BuiltInEncodingNamesCodes) {
  using namespace fontbuild;
  // Glyphs .notdef, comma (standard string 13), fi (109), element and braceleftbigg (strings).
  const std::vector<std::string> glyphs(5, u8(14));
  const std::string strings = cffIndex({"element", "braceleftbigg"});
  const std::string charset = u8(0) + u16(13) + u16(109) + u16(391) + u16(392);
  const std::string encoding = u8(0x80) + u8(4) + u8(59) + u8(12) + u8(50) + u8(0x28) + u8(1) + u8(0x2C) + u16(13);
  const std::string head = u8(1) + u8(0) + u8(4) + u8(4), names = cffIndex({"T"}), cs = cffIndex(glyphs);
  const size_t topLen = 3 * 6 + 11;
  const size_t csAt = head.size() + cffIndex({"T"}).size() + cffIndex({std::string(topLen, 'x')}).size() +
                      strings.size() + cffIndex({}).size();
  const size_t charsetAt = csAt + cs.size(), encodingAt = charsetAt + charset.size();
  const std::string top = dictInt(static_cast<int32_t>(charsetAt)) + u8(15) + dictInt(static_cast<int32_t>(encodingAt)) +
                          u8(16) + dictInt(static_cast<int32_t>(csAt)) + u8(17) + dictInt(0) +
                          dictInt(static_cast<int32_t>(encodingAt + encoding.size())) + u8(18);
  const std::string program = head + names + cffIndex({top}) + strings + cffIndex({}) + cs + charset + encoding;
  const std::string descriptor = "/FontDescriptor << /Type /FontDescriptor /FontName /ABCDEF+CMSY10 /Flags 4 /FontFile3 ";
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(
                        1, "",
                        {doctest::PdfBuilder::stream("/Subtype /Type1C", program),                                  // 4
                         "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+CMSY10 " + descriptor + "4 0 R >> >>",    // 5
                         "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+CMSY10 /Encoding << /Differences [50 /alpha] "
                         ">> " + descriptor + "4 0 R >> >>",                                                         // 6
                         "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+CMSY10 /Encoding /WinAnsiEncoding " +
                             descriptor + "4 0 R >> >>"})),                                                          // 7
                    "builtin.pdf");
  ASSERT_NE(d, nullptr);
  struct Case {
    uint32_t object, code;
    std::u16string text;
  } cases[] = {
      {5, 59, u","}, {5, 12, u"\uFB01"}, {5, 50, u"\u2208"}, {5, 0x2C, u","},  // the program's names
      {5, 0x28, u"("},                                                           // symbolic: the code
      {6, 50, u"\u03B1"}, {6, 59, u","},                                         // Differences on top
      {7, 59, u";"},                                                             // a named encoding holds
  };
  for (const Case& c : cases) {
    IPFont* f = ipFontFromDict(d, dict(d, c.object), nullptr);
    ASSERT_NE(f, nullptr) << c.object;
    char16_t out[8];
    int n = ipFontGetUnicode(d, f, c.code, out, 8);
    EXPECT_EQ(std::u16string(out, n > 0 ? n : 0), c.text) << c.object << " " << c.code;
  }
}

}  // namespace
