// Stored fonts: requests matched by name, transforms (within 0.0005), size, mode and
// descriptor; the hint first; the code tree; the 401st glyph empties the stored font.
#include "ipd/ipstoredfont.h"

#include <cstdlib>

#include "contentfixture.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfont.h"

namespace {

using contenttest::ContentPage;

const char* kResources =
    "<< /Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
    "/FontDescriptor << /Type /FontDescriptor /FontName /Helvetica /ItalicAngle 0 >> >> "
    "/G << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>";

TEST_F(ContentPage, StoredFontsMatchRequestsAndHoldFourHundredGlyphs) {
  ASSERT_EQ(load("", kResources), 0);
  IPDict* fonts = ipdm::probeDict(ipdm::probeDict(page->dict, "Resources"), "Font");
  IPFont* font = ipFontFromDict(doc, ipdm::probeDict(fonts, "F"), nullptr);
  IPFont* bare = ipFontFromDict(doc, ipdm::probeDict(fonts, "G"), nullptr);
  IPStoredFontRequest r{doc, ipdm::probeDict(font->fontDict, "FontDescriptor"), font, 12, 0, {1, 0, 0, 1, 7}, {2, 0, 0, 2, 0}};
  int32_t misses = 0;
  IPFont* out = nullptr;
  EXPECT_EQ(ipStoredFontFind(&r, &misses, nullptr, &out), nullptr);  // no lookup yet
  EXPECT_EQ(misses, 1);
  ASSERT_EQ(ipDocCreateFontLookup(doc), 0);
  IPFontLookup* lookup = ipDocFontLookup(doc);
  IPStoredFont* stored = ipStoredFontAdd(&r, lookup, 0, font);
  ASSERT_NE(stored, nullptr);
  EXPECT_STREQ(stored->fontName, "Helvetica");
  struct Case {
    float delta;
    float size;
    uint8_t mode;
    bool hit;
  } cases[] = {{0.0004f, 12, 0, true}, {0.0006f, 12, 0, false}, {0, 12.0004f, 0, true},
               {0, 12.001f, 0, false}, {0, 12, 1, false}};
  for (const Case& c : cases) {
    IPStoredFontRequest q = r;
    q.transform[1] += c.delta;
    q.transform[4] = 99;  // the fifth number does not count
    q.size = c.size;
    q.mode = c.mode;
    out = nullptr;
    IPStoredFont* found = ipStoredFontFind(&q, &misses, nullptr, &out);
    EXPECT_EQ(found == stored, c.hit) << c.delta << " " << c.size << " " << int(c.mode);
    EXPECT_EQ(out == font, c.hit);
  }
  EXPECT_EQ(ipStoredFontFind(&r, &misses, stored, &out), stored);  // the hint
  // A font without a FontName finds nothing.
  IPStoredFontRequest noName{doc, nullptr, bare, 12, 0, {1, 0, 0, 1, 0}, {1, 0, 0, 1, 0}};
  EXPECT_EQ(ipStoredFontFind(&noName, &misses, nullptr, &out), nullptr);
  // 400 glyphs fill it; the 401st empties it and becomes its first glyph.
  for (int32_t code = 0; code < IP_STORED_FONT_GLYPHS; code++) {
    IPStoredGlyph g{};
    g.blocks[0] = malloc(8);
    ASSERT_EQ(ipStoredFontAddGlyph(lookup, stored, code * 7 % 401, &g, nullptr), code);
  }
  EXPECT_EQ(ipStoredFontGlyphSlot(stored, 7), 1);
  EXPECT_EQ(lookup->glyphCount, 400);
  IPStoredGlyph g{};
  g.blocks[1] = malloc(8);
  EXPECT_EQ(ipStoredFontAddGlyph(lookup, stored, 5000, &g, nullptr), 0);
  EXPECT_EQ(stored->count, 1);
  EXPECT_EQ(lookup->glyphCount, 1);
  EXPECT_EQ(ipStoredFontGlyphSlot(stored, 7), -1);
  EXPECT_EQ(stored->serial, lookup->serial);
}

}  // namespace
