// Character-code queries of font objects over real files (names, kinds, Differences, the code
// for a character and the character test), and the new behaviour around them: the Unicode font,
// the program cache on the stream and the release of a program, the code lookup's memory of
// missing characters, composed characters of a ToUnicode map, and the PDFDocEncoding
// transliteration.
#include <cstring>
#include <string>

#include "dmtest.h"
#include "global/kvoError.h"
#include "ipd/ipcmap.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfontencoding.h"
#include "ipd/ipsettings.h"
#include "global/kvoInputMap.h"
#include "ipd/ipfreetypeoutline.h"
#include "ipd/ipglyph.h"
#include "ipd/iprawfont.h"
#include "ipd/ipstring.h"
#include "ipd/ipsubsetfont.h"
#include "global/icharconv.h"
#include "support/testsupport.h"

namespace {

using dmtest::DocTest;
using doctest::PdfBuilder;

class FontCodes : public DocTest {
 protected:
  IPFont* corpusFont(const std::string& file, uint32_t objNum) {
    IPDoc* d = openPath(tarvotest::corpusDir() + "/samples/" + file + ".pdf");
    if (!d) return nullptr;
    IPDict* dict = DocTest::dict(d, objNum);
    return dict ? ipFontFromDict(d, dict, nullptr) : nullptr;
  }
};

// Embedded fonts of the corpus: name, kinds, type text, Differences, Unicode source, and which
// characters of "Aez~" the font can show (as the program read with fontTools says).
TEST_F(FontCodes, CorpusFontQueries) {
  struct Case {
    const char* file;
    uint32_t obj;
    const char* name;
    int kind, rawKind;
    const char* type;
    int differences;  // /Differences names
    int unicodeSource;
    const char* shows;  // for each of "Aez~": 1 shown, 0 not
  } cases[] = {
      {"004-pdflatex-4-pages_pdflatex-4-pages", 4, "IYCZZB+CMR10", 2, 2, "Type1", -1, 1, "1100"},
      {"021-pdfa_crazyones-pdfa", 11, "VTKHKO+SFRM0900", 2, 3, "Type1 (Compact)", 2, 0, "1110"},
      {"021-pdfa_crazyones-pdfa", 9, "PRVLLB+SFTI1200", 2, 3, "Type1 (Compact)", -1, 0, "0100"},
      {"011-google-doc-document_google-doc-document", 5, "AAAAAA+ArialMT", 16, 16, "Truetype (CID)", 0, 1, "1100"},
      {"002-trivial-libre-office-writer_002-trivial-libre-office-writer", 9, "BAAAAA+DejaVuSans", 0, 5, "Truetype", 0,
       1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.name);
    IPFont* f = corpusFont(c.file, c.obj);
    ASSERT_NE(f, nullptr);
    char name[128];
    EXPECT_EQ(ipFontGetName(f, name, sizeof name), static_cast<int>(strlen(c.name)));
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(ipFontGetKind(f), c.kind);
    EXPECT_EQ(ipFontGetRawType(f), c.rawKind);  // announced by the dictionary before loading
    ASSERT_NE(ipFontGetRawFont(f), nullptr);
    char* type = ipFontGetTypeStr(f);
    EXPECT_STREQ(type, c.type);
    free(type);
    char* source = ipFontGetSourceStr(f);
    EXPECT_STREQ(source, "Embedded Font");
    free(source);
    EXPECT_EQ(ipFontHasUnicodeSource(f), c.unicodeSource);
    if (c.differences >= 0) {
      const char** diffs = ipFontGetDifferences(f);
      ASSERT_NE(diffs, nullptr);
      int n = 0;
      for (int i = 0; i < 256; i++) n += diffs[i] != nullptr;
      EXPECT_EQ(n, c.differences);
      free(diffs);
    }
    // Every code with one Unicode value maps back to a code of the same glyph.
    if (!ipFontIsCID(f)) {
      for (uint32_t code = 33; code < 256; code++) {
        char16_t* u = ipFontGetUnicodeStr(f, code);
        ASSERT_NE(u, nullptr);
        if (u[0] > 32 && !u[1] && ipFTGlyphIndexForCode(f, code) > 0) {
          const int32_t back = ipFontMapCharToGlyph(f, u[0], 0);
          EXPECT_GE(back, 0) << code;
          char16_t* again = back >= 0 ? ipFontGetUnicodeStr(f, static_cast<uint32_t>(back)) : nullptr;
          if (again) EXPECT_EQ(again[0], u[0]) << code;
          free(again);
        }
        free(u);
        kvoClearError();
      }
    }
    if (!c.shows) continue;
    const char* chars = "Aez~";
    for (int i = 0; i < 4; i++) {
      int visible = -1;
      const int rc = ipFontCheckChar(f, static_cast<uint8_t>(chars[i]), nullptr, &visible, 0);
      EXPECT_EQ(rc == 0, c.shows[i] == '1') << chars[i];
      EXPECT_EQ(visible, 1);
      kvoClearError();
    }
  }
}

TEST_F(FontCodes, UnicodeFontAndNames) {
  IPDoc* d = fresh();
  ASSERT_NE(d, nullptr);
  IPFont* u = ipFontCreateUnicodeFont(d);
  ASSERT_NE(u, nullptr);
  EXPECT_TRUE(ipFontIsUnicodeFont(u));
  EXPECT_EQ(ipFontGetEncoding(u), IP_ENC_SPECIFIC);
  EXPECT_EQ(ipFontGetDescriptorValues(u)->missingWidth, 250);
  EXPECT_FLOAT_EQ(ipFontGetFontMatrix(u)->a, 0.001f);
  EXPECT_EQ(ipFontHasUnicodeSource(u), 1);
  char name[64];
  ipFontGetName(u, name, sizeof name);
  EXPECT_STREQ(name, "EditControl");
  // Its codes are Unicode values.
  EXPECT_EQ(ipFontMapCharToGlyph(u, 0x4E2D, 0), 0x4E2D);
  char16_t* s = ipFontGetUnicodeStr(u, 0x4E2D);
  EXPECT_EQ(s[0], 0x4E2D);
  free(s);
  s = ipFontGetUnicodeStr(u, 0xE001);  // a blank is a space for every font
  EXPECT_EQ(s[0], u' ');
  free(s);
  EXPECT_EQ(ipFontGetFontMatrix(nullptr)->a, 0.0f);
  IPMatrix m;
  ipFontGetFontMatrixFor(u, nullptr, &m);
  EXPECT_FLOAT_EQ(m.d, 0.001f);
  ipFontSetFamilyName(u, "Kestu");
  EXPECT_STREQ(ipFontGetFamilyName(u), "Kestu");
}

TEST_F(FontCodes, EncodingsDifferencesAndCodes) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(
      1, "",
      {"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding "
       "/Differences [65 /A.sc /zzq 200 /eacute] >> >>",                                             // 4
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /NULL >>",                       // 5
       "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 40 /LastChar 20 /Widths [500] "
       "/ToUnicode 7 0 R >>",                                                                          // 6
       PdfBuilder::stream("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                              "1 begincodespacerange <00> <FF> endcodespacerange "
                              "3 beginbfchar <41> <00660069> <42> <00780079> <20> <0020> endbfchar "
                              "endcmap CMapName currentdict /CMap defineresource pop end end")})));  // 7
  ASSERT_NE(d, nullptr);
  IPFont* a = ipFontFromDict(d, dict(d, 4), nullptr);
  IPFont* b = ipFontFromDict(d, dict(d, 5), nullptr);
  IPFont* t = ipFontFromDict(d, dict(d, 6), nullptr);
  ASSERT_TRUE(a && b && t);
  const char** diffs = ipFontGetDifferences(a);
  EXPECT_STREQ(diffs[65], "A.sc");
  EXPECT_STREQ(diffs[66], "zzq");
  EXPECT_STREQ(diffs[200], "eacute");
  EXPECT_EQ(diffs[67], nullptr);
  free(diffs);
  EXPECT_EQ(ipFontHasDifferences(a), 1);
  EXPECT_EQ(ipFontNamesNeedMap(a), 1);  // "zzq" names no known character
  EXPECT_EQ(ipFontEncodingIsNull(b), 1);
  EXPECT_EQ(ipFontSameBaseFont(a, b), 0);  // subset prefixes dropped
  EXPECT_EQ(ipFontSameBaseFont(a, t), 1);
  EXPECT_EQ(ipGlyphCodeInEncoding(a, "eacute"), 0xE9);
  EXPECT_EQ(ipGlyphCodeInEncoding(a, ".notdef"), -1);
  EXPECT_EQ(ipGlyphCodeInEncoding(a, "G41"), 41);
  EXPECT_EQ(ipEncodingFromName("PDFDocEncoding"), IP_ENC_STANDARD);
  EXPECT_EQ(ipEncodingFromName("MacRomanEncoding"), IP_ENC_MACROMAN);
  EXPECT_EQ(ipEncodingFromName("Identity-H"), IP_ENC_SPECIFIC);
  EXPECT_EQ(ipEncodingCodeOfName("Euro", IP_ENC_WINANSI), 0x80);
  EXPECT_EQ(ipGlyphListHas("eacute"), 1);
  EXPECT_EQ(ipGlyphListHas("A.sc"), 0);
  EXPECT_EQ(ipGlyphIsNameChar('#'), 1);
  EXPECT_EQ(ipGlyphIsNameChar('-'), 0);
  // FirstChar 40 and LastChar 20: a table of 19 entries from code 40 is the creation rule's;
  // here the range reads as nothing and the font is still made.
  // The ToUnicode map: one code to "fi" is the ligature; to "xy" two records sharing the extent.
  CodeString* in = codeStringCreate(2, nullptr);
  in->count = 2;
  memset(in->chars, 0, sizeof(CodeChar) * 2);
  in->chars[0].code = 0x41;
  in->chars[1].code = 0x42;
  in->chars[1].startX = 10;
  in->chars[1].endX = 20;
  CodeString* out = ipFontMapCodes(t, in);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->count, 3);
  EXPECT_EQ(out->chars[0].unicode, 0xFB01);
  EXPECT_EQ(out->chars[1].unicode, 'x');
  EXPECT_EQ(out->chars[2].unicode, 'y');
  EXPECT_FLOAT_EQ(out->chars[1].endX, 15);
  EXPECT_FLOAT_EQ(out->chars[2].startX, 15);
  free(in);
  free(out);
  EXPECT_EQ(ipFontCodeIsSpace(t, 0x20), 1);
  EXPECT_EQ(ipFontCodeIsSpace(t, 0x41), 0);
  // Bytes to codes: one byte each for a simple font.
  IPSTRING* bytes = ipStringCreate(d->arena, "AB", 2);
  CodeString* codes = ipFontStringToCodes(t, bytes);
  ASSERT_NE(codes, nullptr);
  EXPECT_EQ(codes->count, 2);
  free(codes);
  EXPECT_EQ(ipFontGetWMode(t), 0);
  char glyph[32];
  ipFontCopyGlyphName(a, 65, glyph, sizeof glyph);
  EXPECT_STREQ(glyph, "A.sc");
  ipFontCopyGlyphName(a, 0xE001, glyph, sizeof glyph);
  EXPECT_STREQ(glyph, "space");
  char* numbered = ipFontNumberedGlyphName(a, 65);
  EXPECT_STREQ(numbered, "G65");
  free(numbered);
}

// A character the font cannot show fails with 26, and fails again from the font's memory.
TEST_F(FontCodes, MissingCharacterIsRemembered) {
  IPFont* f = corpusFont("004-pdflatex-4-pages_pdflatex-4-pages", 4);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ipFontMapCharToGlyph(f, 0x4E2D, 0), -1);
  EXPECT_EQ(kvoErrorCode(), 26);
  kvoClearError();
  ASSERT_GT(f->mappedUnicodeSize, 0x4E2Du);
  EXPECT_EQ(f->mappedUnicode[0x4E2D], -1);
  EXPECT_EQ(ipFontMapCharToGlyph(f, 0x4E2D, 0), -1);
  EXPECT_EQ(kvoErrorCode(), 26);
  kvoClearError();
  int visible = -1;
  EXPECT_EQ(ipFontCheckChar(f, 0x4E2D, nullptr, &visible, 0), 26);
  kvoClearError();
  // Tabs and line ends are never checked.
  EXPECT_EQ(ipFontCheckChar(f, '\t', nullptr, &visible, 0), 0);
}

// The program is cached on its stream, released when no other font uses it, and read again.
TEST_F(FontCodes, ProgramCacheAndRelease) {
  IPDoc* d = openPath(tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf");
  ASSERT_NE(d, nullptr);
  IPFont* f = ipFontFromDict(d, dict(d, 4), nullptr);
  ASSERT_NE(f, nullptr);
  RawFontStruct* raw = ipFontGetRawFont(f);
  ASSERT_NE(raw, nullptr);
  IPStream* stream = ipFontProgramStream(d, ipFontGetDict(f));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(ipRawFontCacheGet(stream, ipFontGetDict(f), false), raw);
  ipFontRelease(d, nullptr, f);
  EXPECT_EQ(f->rawFont, nullptr);
  EXPECT_EQ(ipRawFontCacheGet(stream, ipFontGetDict(f), false), nullptr);
  RawFontStruct* again = ipFontGetRawFont(f);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(ipRawFontGetKind(again), IP_RAW_TYPE1);
  ipDocResetFontMarks(d);
  EXPECT_EQ(f->exportMark, 0);
}

// An output map that gives code 65 the text "B" rewrites the font's ToUnicode map (a font with
// one) or its /Differences (a font without), and the font reads the new meaning.
TEST_F(FontCodes, EncodingUpdateFromTheOutputMap) {
  IPFont* f = corpusFont("004-pdflatex-4-pages_pdflatex-4-pages", 4);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ipFontUpdateEncoding(nullptr, f), 42);
  kvoClearError();
  IPDoc* d = ipFontGetDict(f)->doc;
  EXPECT_EQ(ipFontUpdateEncoding(d, f), IP_ENCODING_UNCHANGED);  // no input map
  InputMap* map = kvoInputMapCreate();
  ASSERT_NE(map, nullptr);
  const ichar b[2] = {u'B', 0};
  ASSERT_EQ(kvoInputMapSetChar(map, "IYCZZB+CMR10", 65, b, nullptr), 0);
  InputMap* before = ipSetInputMap(map);
  EXPECT_EQ(ipFontUpdateEncoding(d, f), 15);  // the program is not loaded here
  kvoClearError();
  ASSERT_NE(ipFontGetRawFont(f), nullptr);
  EXPECT_EQ(ipFontUpdateEncoding(d, f), 0);
  ipSetInputMap(before);
  kvoInputMapFree(map);
  char16_t* u = ipFontGetUnicodeStr(f, 65);
  EXPECT_EQ(u[0], u'B');
  free(u);
  u = ipFontGetUnicodeStr(f, 97);  // a code the map does not name keeps its meaning
  EXPECT_EQ(u[0], u'a');
  free(u);
  IPObj* tu = ipdm::probe(ipFontGetDict(f), "ToUnicode");
  ASSERT_TRUE(tu && tu->type == IP_STREAM);
  // Without ToUnicode: a WinAnsi Type 1 font gets /Differences [65 /B].
  std::string widths;
  for (int i = 0; i < 95; i++) widths += "500 ";
  IPDoc* w = open(dmtest::makePdf(dmtest::pagesDoc(
      1, "", {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 "
              "/LastChar 126 /Widths [" + widths + "] >>"})), "w.pdf");
  ASSERT_NE(w, nullptr);
  IPFont* h = ipFontFromDict(w, dict(w, 4), nullptr);
  ASSERT_NE(h, nullptr);
  RawFontStruct* raw = ipFontGetRawFont(h);
  kvoClearError();
  if (!raw || ipRawFontGetKind(raw) == IP_RAW_TRUETYPE) GTEST_SKIP() << "no Type 1 substitute for Helvetica";
  map = kvoInputMapCreate();
  ASSERT_EQ(kvoInputMapSetChar(map, "Helvetica", 65, b, nullptr), 0);
  before = ipSetInputMap(map);
  EXPECT_EQ(ipFontUpdateEncoding(w, h), 0);
  ipSetInputMap(before);
  kvoInputMapFree(map);
  IPObj* enc = ipdm::probe(ipFontGetDict(h), "Encoding");
  ASSERT_TRUE(enc && enc->type == IP_DICT);
  IPArray* diffs = ipdm::probeArray(enc->u.dict, "Differences");
  ASSERT_EQ(ipArrayGetCount(diffs), 2);
  EXPECT_EQ(ipArrayGet(diffs, 0)->u.i, 65);
  EXPECT_STREQ(ipNameGetStr(ipArrayGet(diffs, 1)->u.name), "B");
}

TEST(FontText, PDFDocTransliterationAndGlyphNames) {
  struct Case {
    uint32_t unicode;
    const char* bytes;
  } cases[] = {{'A', "A"},          {0xE9, "\xE9"},   {0x2014, "\x84"}, {0x201C, "\x8D"}, {0x2153, "1\x87" "3"},
               {0x2121, "TEL"},     {0x0101, "a"},    {0x1E0C, "D"},    {0x2163, "IV"},   {0x4E2D, ""},
               {0x0141, "\x95"},    {0x2079, "9"}};
  for (const Case& c : cases) {
    uint8_t out[8] = {0};
    const int n = ipUnicodeToPDFDocText(c.unicode, out, sizeof out);
    EXPECT_EQ(n, static_cast<int>(strlen(c.bytes))) << std::hex << c.unicode;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), c.bytes) << std::hex << c.unicode;
  }
  uint8_t small[2];
  EXPECT_EQ(ipUnicodeToPDFDocText(0x2121, small, sizeof small), 0);  // "TEL" does not fit
  const int32_t a = ipGlyphNameIndexForUnicode('A');
  ASSERT_GT(a, 0);
  EXPECT_STREQ(ipGlyphListName(a), "A");
  EXPECT_EQ(ipUnicodeForGlyphNameIndex(a), 'A');
  EXPECT_EQ(ipGlyphNameIndexForUnicode(0xE000), -1);
  EXPECT_EQ(ipUnicodeForGlyphNameIndex(0), -1);
}

}  // namespace
