// CID font data written back: the W array made from widths by CID (ranges for runs of five or
// more equal widths, lists otherwise, with the split rules at the end of the widths), and the
// (CID, glyph, Unicode) triples of edited fonts with their ToUnicode kept in step.
#include <string>
#include <vector>

#include "dmtest.h"
#include "global/kvoError.h"
#include "ipd/ipcidfont.h"
#include "ipd/ipcmap.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfont.h"
#include "ipd/ipfstream.h"
#include "ipd/iprawfont.h"
#include "support/testsupport.h"
#include "ipd/ipUniGidMap.h"

namespace {

using dmtest::DocTest;

// The W array as text: "[1 5 500] [6 [600]]" style groups.
std::string wText(IPDict* d) {
  IPObj* w = ipDictGet(d, "W", IP_ARRAY);
  if (!w) return "none";
  std::string out;
  IPArray* a = w->u.array;
  for (int32_t i = 0; i < ipArrayGetCount(a); i++) {
    IPObj* v = ipArrayGet(a, i);
    if (v->type == IP_INT) {
      out += std::to_string(v->u.i) + " ";
    } else if (v->type == IP_ARRAY) {
      out += "[";
      for (int32_t k = 0; k < ipArrayGetCount(v->u.array); k++)
        out += (k ? " " : "") + std::to_string(ipArrayGet(v->u.array, k)->u.i);
      out += "] ";
    }
  }
  return out;
}

class CIDFonts : public DocTest {};

TEST_F(CIDFonts, WidthsBecomeRangesAndLists) {
  IPDoc* doc = fresh();
  ASSERT_NE(doc, nullptr);
  struct Case {
    std::vector<int32_t> widths;
    const char* w;
  } cases[] = {
      {{0, 500, 500, 500, 500, 500, 600, 0}, "1 5 500 6 [600] "},
      {{1, 2, 3, 7, 7, 7, 7, 7, 7, 0}, "0 [1 2 3] 3 8 7 "},
      {{1, 7, 7, 7, 7, 8, 0}, "0 [1 7 7 7 7 8] "},  // four equal widths stay in the list
      {{1, 7, 7, 7, 7}, "0 [1] 1 4 7 "},             // four at the very end split off
      {{0, 500, 500, 500, 0}, "1 [500 500 500] "},
      {{0, 0, 0, 300}, "3 3 300 "},
      {{0, 0, 0}, "none"},
  };
  for (const Case& c : cases) {
    IPDict* d = ipDictCreate(doc);
    ASSERT_EQ(ipCIDFontWriteWidths(doc, d, c.widths.data(), static_cast<int32_t>(c.widths.size()), 1000), 0);
    EXPECT_EQ(wText(d), c.w);
    kvoClearError();
  }
}

TEST_F(CIDFonts, GlyphTriplesAndToUnicode) {
  IPDoc* doc = fresh();
  ASSERT_NE(doc, nullptr);
  IPFont font{};
  font.toUnicode = ipCMapCreate(doc);
  ASSERT_NE(font.toUnicode, nullptr);
  CMapEntry e{};
  e.kind = IP_CMAP_SINGLE;
  e.low = e.high = 0xE004;
  e.u.value = 0x41;
  ipCMapAddEntry(font.toUnicode, &e);
  EXPECT_EQ(ipUniGidMapAdd(&font, 0xE003, 57, 0x4E00), 0);      // the first entry's position
  EXPECT_EQ(ipUniGidMapAdd(&font, 0xE003, 57, 0x4E00), 0xE003);  // already there
  int32_t n = 0;
  ipUniGidMapEntries(&font, &n);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(ipUniGidMapAdd(&font, 0xE004, 58, 0x4E01), 1);
  char16_t v[2] = {};
  ASSERT_EQ(ipCMapLookupChain(font.toUnicode, nullptr, v, 2, 0xE004), 1);
  EXPECT_EQ(v[0], 0x4E01u);  // remapped
  EXPECT_TRUE(ipCMapIsModified(font.toUnicode));
  EXPECT_EQ(ipUniGidMapAdd(&font, 0xE005, 57, 0x4E02), 2);
  EXPECT_EQ(ipUniGidMapCIDFor(&font, 57, 0x4E02), 0xE005);
  EXPECT_EQ(ipUniGidMapCIDFor(&font, 57, 0x4E00), 0xE003);
  EXPECT_EQ(ipUniGidMapCIDFor(&font, 57, 0x4E09), -1);
  ipCMapFree(font.toUnicode);
  free(font.uniGidBuffer.data);
}

// A font of many width groups, read in an order where CIDs 512 apart follow each other: each
// CID keeps its own width, and a width flushed into the groups is read after it.
TEST_F(CIDFonts, ManyWidthGroupsGiveEachCIDItsOwnWidth) {
  const std::string ttf = tarvotest::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  std::string w;
  for (int g = 0; g < 40; g++) w += std::to_string(g * 16 + 3) + " [" + std::to_string(100 + g) + "] ";
  w += "1000 1005 777 ";
  IPDoc* doc = open(dmtest::makePdf(dmtest::pagesDoc(
      1, "",
      {doctest::PdfBuilder::stream("/Length1 " + std::to_string(ttf.size()), ttf),  // 4
       "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [6 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /W [" + w + "] " +
           "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
           "/FontDescriptor << /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontFile2 4 0 R >> >>"})));
  ASSERT_NE(doc, nullptr);
  IPFont* font = ipFontFromDict(doc, dict(doc, 5), nullptr);
  ASSERT_NE(font, nullptr);
  for (int round = 0; round < 3; round++) {
    EXPECT_FLOAT_EQ(ipCIDFontWidthOfCID(font, 3, nullptr), 100) << round;
    EXPECT_FLOAT_EQ(ipCIDFontWidthOfCID(font, 3 + 512, nullptr), 132) << round;
    EXPECT_FLOAT_EQ(ipCIDFontWidthOfCID(font, 3 + 16 * 39, nullptr), 139) << round;
    EXPECT_FLOAT_EQ(ipCIDFontWidthOfCID(font, 1003, nullptr), 777) << round;
    EXPECT_FLOAT_EQ(ipCIDFontWidthOfCID(font, 1003 - 512, nullptr), -1) << round;
    EXPECT_FLOAT_EQ(ipCIDFontWidthOfCID(font, 4, nullptr), -1) << round;
  }
  ipCIDFontAddWidth(font, 4, 650);
  ASSERT_EQ(ipCIDFontFlushWidths(font), 0);
  EXPECT_EQ(ipCIDFontPendingWidthCount(font), 0);
  EXPECT_FLOAT_EQ(ipCIDFontWidthOfCID(font, 4, nullptr), 650);
  EXPECT_FLOAT_EQ(ipCIDFontWidthOfCID(font, 4 + 512, nullptr), -1);
  EXPECT_FLOAT_EQ(ipCIDFontWidthOfCID(font, 3 + 512, nullptr), 132);
}

TEST_F(CIDFonts, AddedWidthsAndGlyphsAreWrittenBack) {
  const std::string ttf = tarvotest::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  IPDoc* doc = open(dmtest::makePdf(dmtest::pagesDoc(
      1, "",
      {doctest::PdfBuilder::stream("/Length1 " + std::to_string(ttf.size()), ttf),                   // 4
       "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [6 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /W [1 [500]] "
       "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
       "/FontDescriptor << /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontFile2 4 0 R >> >>"})));
  ASSERT_NE(doc, nullptr);
  IPFont* font = ipFontFromDict(doc, dict(doc, 5), nullptr);
  ASSERT_NE(font, nullptr);
  ASSERT_NE(ipFontGetRawFont(font), nullptr);
  // Widths: only CIDs without a width of their own take one; flushing writes them to W.
  EXPECT_FLOAT_EQ(ipCIDFontWidthOfCID(font, 1, nullptr), 500);
  EXPECT_FLOAT_EQ(ipCIDFontWidthOfCID(font, 5, nullptr), -1);
  ipCIDFontAddWidth(font, 5, 600);
  ipCIDFontAddWidth(font, 1, 700);
  EXPECT_EQ(ipCIDFontPendingWidthCount(font), 1);
  EXPECT_FLOAT_EQ(ipCIDFontWidthOfCID(font, 5, nullptr), 600);
  ASSERT_EQ(ipCIDFontFlushWidths(font), 0);
  EXPECT_EQ(wText(dict(doc, 6)), "1 [500] 5 5 600 ");
  EXPECT_EQ(ipCIDFontPendingWidthCount(font), 0);
  EXPECT_FLOAT_EQ(ipFontGetWidth(font, 5), 600);
  // Glyphs: a font without a map gets an identity map with room above 0xE002.
  EXPECT_EQ(ipCIDFontSetGlyph(font, -1, 36), 0xE003);
  EXPECT_EQ(font->cidToGidCount, 0xF900);
  EXPECT_EQ(font->cidToGid[100], 100);
  EXPECT_EQ(ipCIDFontSetGlyph(font, 0xE003, 36), 0xE003);
  EXPECT_EQ(ipCIDFontSetGlyph(font, -1, 37), 0xE004);
  EXPECT_EQ(ipCIDFontSetGlyph(font, 0xF900, 5), -1);
  EXPECT_EQ(ipCIDFontCIDForGID(font, 36, 0xE003), 0xE003);
  EXPECT_EQ(ipCIDFontCIDForGID(font, 36, -1), 36);
  EXPECT_EQ(font->pendingUniGid, 1);
  // A glyph's code through the ToUnicode map: only when that code is also the glyph's CID.
  ASSERT_EQ(font->toUnicode, nullptr);
  font->toUnicode = ipCMapCreate(doc);
  ASSERT_NE(font->toUnicode, nullptr);
  CMapEntry single{IP_CMAP_SINGLE, 0xE003, 0xE003, {0x41}};
  CMapEntry range{IP_CMAP_RANGE, 0x100, 0x102, {0x61}};
  ipCMapAddEntry(font->toUnicode, &single);
  ipCMapAddEntry(font->toUnicode, &range);
  struct Case {
    uint16_t glyph;
    uint32_t unicode;
    int32_t code;
  } cases[] = {{36, 0x41, 0xE003}, {37, 0x41, -1}, {36, 0x43, -1}, {0x101, 0x62, 0x101}, {0x100, 0x62, -1}};
  for (const Case& c : cases) EXPECT_EQ(ipCIDFontCodeForGlyph(font, c.glyph, c.unicode), c.code) << c.glyph;
  // The changed map becomes a stream of big-endian glyph indexes the descendant names.
  ASSERT_EQ(ipFontRebuildCIDToGIDMap(doc, font), 0);
  EXPECT_EQ(font->pendingUniGid, 0);
  EXPECT_EQ(font->cidToGidRebuilt, 1);
  IPObj* map = ipDictGet(dict(doc, 6), "CIDToGIDMap", IP_STREAM);
  ASSERT_NE(map, nullptr);
  size_t length = 0;
  uint8_t* bytes = loadFontToBuffer(map->u.stream, &length);
  ASSERT_EQ(length, 0xF900u * 2);
  EXPECT_EQ(bytes[0xE004 * 2 + 1], 37);
  EXPECT_EQ(bytes[100 * 2 + 1], 100);
  free(bytes);
  ipCIDFontRestoreCIDToGIDMap(font);  // it had no map: the new one stays
  EXPECT_EQ(font->cidToGidCount, 0xF900);
}


// Type 0 fonts over their descendants: widths by the CID a code stands for, DW2, the
// many-to-one test of the ToUnicode map, and fonts that cannot be made.
TEST_F(CIDFonts, Type0FontsFromTheirDescendants) {
  const std::string manyToOne =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "2 beginbfchar <0041> <0041> <0061> <0041> endbfchar\nendcmap end end\n";
  IPDoc* doc = open(dmtest::makePdf(dmtest::pagesDoc(
      1, "", {
                 // 4: Identity-H with W, DW and DW2; 5 its descendant
                 "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [5 0 R] "
                 "/ToUnicode 8 0 R >>",
                 "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /DW 800 /DW2 [900 -1100] "
                 "/W [1 [100 200] 843 843 700] >>",
                 // 6: UniJIS-UCS2-H over the same descendant; 7 without a CIDFont descendant
                 "<< /Type /Font /Subtype /Type0 /BaseFont /Y /Encoding /UniJIS-UCS2-H /DescendantFonts [5 0 R] >>",
                 "<< /Type /Font /Subtype /Type0 /BaseFont /Z /Encoding /Identity-H /DescendantFonts [4 0 R] >>",
                 doctest::PdfBuilder::stream("", manyToOne),
             })));
  ASSERT_NE(doc, nullptr);
  IPFont* identity = ipFontFromDict(doc, dict(doc, 4), nullptr);
  IPFont* jis = ipFontFromDict(doc, dict(doc, 6), nullptr);
  ASSERT_NE(identity, nullptr);
  ASSERT_NE(jis, nullptr);
  EXPECT_EQ(ipFontGetDict(identity), dict(doc, 4));
  EXPECT_EQ(identity->descendant, dict(doc, 5));
  EXPECT_EQ(identity->kind, IP_FONT_CIDTYPE2);
  EXPECT_EQ(identity->manyToOne, 1);  // two codes give the letter A
  EXPECT_EQ(jis->manyToOne, 0);
  EXPECT_EQ(identity->verticalDefaults[0], 900);
  EXPECT_EQ(identity->verticalDefaults[1], -1100);
  struct {
    IPFont* font;
    uint32_t code;
    float width;
    int isDefault;
  } cases[] = {
      {identity, 1, 100, 0}, {identity, 2, 200, 0}, {identity, 843, 700, 0}, {identity, 3, 800, 1},
      {jis, 0x3042, 700, 0},  // U+3042 is CID 843 in UniJIS-UCS2-H
      {jis, 843, 800, 1},
  };
  for (const auto& c : cases) {
    int isDefault = -1, isZero = -1;
    EXPECT_EQ(ipCIDFontCharWidth(c.font, c.code, &isDefault, &isZero), c.width) << c.code;
    EXPECT_EQ(isDefault, c.isDefault) << c.code;
    EXPECT_EQ(isZero, 0);
    EXPECT_EQ(ipFontGetWidth(c.font, c.code), c.width) << c.code;
  }
  EXPECT_EQ(ipFontFromDict(doc, dict(doc, 7), nullptr), nullptr);
  kvoClearError();
}

}  // namespace
