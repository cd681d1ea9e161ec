// Glyph bitmaps through FreeType (bottom row first, grey coverage inverted, stroking and the
// slot put back afterwards) and the keys that select a text's glyphs: Unicode values through a
// Unicode charmap, codes of Identity CID fonts, Differences names expanded.
#include "ipd/ipfreetyperender.h"

#include <cstdlib>
#include <string>

#include "contentfixture.h"
#include "global/icharconv.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfont.h"
#include "ipd/ipfreetype.h"
#include "ipd/iprawfont.h"
#include "support/testsupport.h"

namespace {

using contenttest::ContentPage;

#define FD "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontFile2 5 0 R >>"
const char* kResources =
    "<< /Font << "
    "/W << /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding /FontDescriptor " FD " >> "
    "/D << /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FontDescriptor " FD " "
    "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /uni20AC /Aring] >> >> "
    "/U << /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FontDescriptor " FD " "
    "/Encoding << /Differences [65 /uni20AC /bogusname] >> >> "
    "/I << /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts "
    "[<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /FontDescriptor " FD " "
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>] >> "
    ">> >>";
#undef FD

class FTRender : public ContentPage {
 protected:
  std::vector<std::pair<std::string, std::string>> streams() {
    const std::string ttf = tarvotest::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    return {{"<< /Length1 " + std::to_string(ttf.size()) + " >>", ttf}};
  }
  IPFont* fontNamed(const char* name) {
    IPDict* fonts = ipdm::probeDict(ipdm::probeDict(page->dict, "Resources"), "Font");
    return ipFontFromDict(doc, ipdm::probeDict(fonts, name), nullptr);
  }
  std::vector<IPVis*> texts() {
    std::vector<IPVis*> out;
    for (IPVis* v = page->first; v; v = ipVisNextInOrder(v))
      if (v->type == IP_VIS_TEXT) out.push_back(v);
    return out;
  }
};

TEST_F(FTRender, GlyphBitmapsComeBottomRowFirstAndStrokedOnesAreUndone) {
  ASSERT_EQ(load("", kResources, streams()), 0);
  IPFont* font = fontNamed("W");
  ASSERT_NE(ipFontGetRawFont(font), nullptr);
  void* face = ipFTGetFontFace(doc, font);
  ASSERT_NE(face, nullptr);
  IPMatrix m{100, 0, 0, 100, 0, 0};
  ipFTSetSize(face, &m, 100, 1);
  IPFTBitmapRequest r{};
  r.code = 'T';
  r.xOffset = 10;
  uint8_t* bm = ipFTRenderCode(doc, font, face, &r, 0, 0);
  ASSERT_NE(bm, nullptr);
  // DejaVu's T: cap height 0.729 em, sitting on the baseline, bar across the top.
  EXPECT_NEAR(r.rows, 73, 2);
  EXPECT_NEAR(r.bottom, 0, 1);
  EXPECT_EQ(r.xOffset, 10 + r.left);
  auto ink = [&](const uint8_t* b, int row) {
    int n = 0;
    for (int x = 0; x < r.width; x++) n += b[row * r.pitch + x] < 128;
    return n;
  };
  EXPECT_GT(ink(bm, r.rows - 2), r.width * 9 / 10);  // the bar is the last row now
  EXPECT_LT(ink(bm, 1), r.width / 4);                // the stem at the bottom
  // Mono: one bit a pixel, not inverted (set bits are ink).
  r.mono = 1;
  uint8_t* mono = ipFTRenderCode(doc, font, face, &r, 1, 0);
  ASSERT_NE(mono, nullptr);
  EXPECT_EQ(mono[(r.rows - 2) * r.pitch], 0xFF);
  free(mono);
  // Stroked: the slot's own bitmap comes back with ipFTDoneGlyph.
  r = IPFTBitmapRequest{};
  r.code = 'O';
  r.stroke = 1;
  r.strokeRadius = 4 * 64;
  uint8_t* stroked = ipFTRenderCode(doc, font, face, &r, 0, 0);
  ASSERT_NE(stroked, nullptr);
  const int strokedRows = r.rows;
  IPFTBitmapRequest plain{};
  plain.code = 'O';
  ASSERT_NE(ipFTRenderCode(doc, font, face, &plain, 0, 0), nullptr);  // ends the stroked glyph first
  EXPECT_GT(strokedRows, plain.rows);                                  // the pen widens the glyph
  r.code = 'O';
  ASSERT_NE(ipFTRenderCode(doc, font, face, &r, 0, 0), nullptr);
  ipFTDoneGlyph(face);
  ipFTDoneGlyph(face);  // nothing left to undo
  // No glyph: null with the sizes cleared.
  IPFTBitmapRequest none{};
  none.glyph = -1;
  none.rows = 5;
  EXPECT_EQ(ipFTRenderGlyph(doc, face, font, &none, 0), nullptr);
  EXPECT_EQ(none.rows, 0);
}

TEST_F(FTRender, GlyphKeysAndDifferences) {
  ASSERT_EQ(load("BT /W 10 Tf (A\\200) Tj /I 10 Tf <00240025> Tj /D 10 Tf (AB) Tj /U 10 Tf (AB) Tj ET", kResources,
                 streams()),
            0);
  std::vector<IPVis*> t = texts();
  ASSERT_EQ(t.size(), 4u);
  struct Case {
    const char* font;
    std::vector<uint16_t> keys;
    int same;
  } cases[] = {
      {"W", {'A', 0x20AC}, 1},       // Unicode charmap: the Unicode values
      {"I", {0x24, 0x25}, 1},        // Identity CID TrueType: the codes (no Unicode known for them)
      {"D", {0x20AC, 0xC5}, 1},      // Differences names through the glyph list
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    IPFont* font = fontNamed(cases[i].font);
    RawFontStruct* raw = ipFontGetRawFont(font);
    ASSERT_NE(raw, nullptr);
    int same = -1;
    CodeString* keys = ipFTGlyphKeys(raw, font, t[i], ipFTGetFontFace(doc, font), &same);
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->count, static_cast<int32_t>(cases[i].keys.size())) << cases[i].font;
    for (int32_t k = 0; k < keys->count; k++) EXPECT_EQ(keys->chars[k].code, cases[i].keys[k]) << cases[i].font << k;
    EXPECT_EQ(same, cases[i].same) << cases[i].font;
    free(keys);
  }
  // Expansion: every name known, or nothing expanded at all.
  IPFont* d = fontNamed("D");
  CodeString* expanded = ipFTExpandDifferences(d, t[2]->u.text.codes);
  ASSERT_EQ(expanded->count, 2);
  EXPECT_EQ(expanded->chars[0].code, 0x20AC);
  free(expanded);
  EXPECT_EQ(ipFTCodeFromUnicode(d, 0xC5), 66u);
  EXPECT_EQ(ipFTCodeFromUnicode(d, 0x41), 0x41u);
  IPFont* u = fontNamed("U");
  CodeString* kept = ipFTExpandDifferences(u, t[3]->u.text.codes);
  ASSERT_EQ(kept->count, 2);
  EXPECT_EQ(kept->chars[0].code, 'A');
  free(kept);
}

}  // namespace
