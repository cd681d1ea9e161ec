// TrueType table reader and glyph outlines over small fonts built in memory: cmap choice and
// lookups (with hostile subtables), metrics, head and loca checks, and contour emission of
// simple and compound glyphs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ipfstream.h"
#include "ipd/iprawfont.h"
#include "ipd/ipstring.h"
#include "ipd/iptruetype.h"
#include "ipd/ipttoutline.h"
#include "ipd/iptype1.h"
#include "ipd/ipfont.h"
#include "ipd/ipvisual.h"
#include "support/testsupport.h"
#include "ipd/fontbuild.h"

using namespace fontbuild;

namespace {

struct Font {
  RawFontStruct* raw = nullptr;
  explicit Font(const std::string& bytes, int face = 0) {
    raw = ipRawFontLoadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), face, nullptr);
  }
  ~Font() { ipRawFontFree(raw); }
};

struct Outline {
  IPFontPath* rec = ipFontPathCreate(nullptr, nullptr);
  ~Outline() { ipFontPathFree(rec); }
  // Nodes as "K dx dy ..." text, one per node.
  std::vector<std::string> nodes() const {
    std::vector<std::string> out;
    for (IPPathNode* n = rec->head; n; n = n->next) {
      std::string s = std::to_string(ipPathNodeKind(n));
      for (int32_t i = 0; i < ipPathNodeCount(n); i++) {
        char buf[32];
        snprintf(buf, sizeof buf, " %g", n->v[i]);
        s += buf;
      }
      out.push_back(s);
    }
    return out;
  }
};

std::string square(int x0, int y0, int x1, int y1) {
  return simpleGlyph({{{x0, y0, true}, {x0, y1, true}, {x1, y1, true}, {x1, y0, true}}});
}

class TrueTypeTest : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
};

TEST_F(TrueTypeTest, ChoosesTheCmapSubtable) {
  // Each subtable maps 'A' to a glyph that names it.
  struct Case {
    std::vector<std::pair<int, int>> subs;
    int platform, encoding;
  } cases[] = {
      {{{1, 0}, {3, 0}, {0, 3}}, 0, 3},
      {{{0, 3}, {3, 0}}, 0, 3},
      {{{3, 0}, {3, 1}}, 3, 1},
      {{{3, 10}, {1, 0}}, 1, 0},
      {{{3, 10}}, 3, 10},
  };
  for (const Case& c : cases) {
    std::vector<Sub> subs;
    for (size_t i = 0; i < c.subs.size(); i++) {
      std::vector<int> map(256, 0);
      map['A'] = static_cast<int>(i) + 1;
      subs.push_back({c.subs[i].first, c.subs[i].second, format0(map)});
    }
    std::vector<std::string> glyphs(5, square(0, 0, 10, 10));
    Font f(trueType(glyphs, {500, 500, 500, 500, 500}, cmap(subs)));
    ASSERT_NE(f.raw, nullptr);
    EXPECT_EQ(f.raw->tt.platform, c.platform);
    EXPECT_EQ(f.raw->tt.encoding, c.encoding);
  }
}

TEST_F(TrueTypeTest, UnreadableSubtablesAreTriedInTurnAndNeverFailTheLoad) {
  std::string format8 = u16(8) + u16(0) + u32(12) + u32(0);
  std::vector<int> map(256, 0);
  map['B'] = 1;
  // (3,1) first but format 8: the (1,0) subtable is read next.
  Font f(trueType({square(0, 0, 10, 10), square(0, 0, 10, 10)}, {500, 500}, cmap({{3, 1, format8}, {1, 0, format0(map)}})));
  ASSERT_NE(f.raw, nullptr);
  EXPECT_EQ(ipTTCmapLookup(&f.raw->tt, 'B'), 1);
  // Only format 8: no code table, the font still loads.
  Font g(trueType({square(0, 0, 10, 10)}, {500}, cmap({{3, 1, format8}})));
  ASSERT_NE(g.raw, nullptr);
  EXPECT_EQ(ipTTCmapLookup(&g.raw->tt, 'B'), -1);
}

TEST_F(TrueTypeTest, Format4LookupsAndTheSymbolRange) {
  std::vector<std::string> glyphs(4, square(0, 0, 10, 10));
  Font f(trueType(glyphs, {500, 500, 500, 500}, cmap({{3, 0, format4({{0xF041, 0xF043, static_cast<int>(1 - 0xF041)}})}})));
  ASSERT_NE(f.raw, nullptr);
  EXPECT_EQ(ipTTCmapLookup(&f.raw->tt, 0x41), 1);  // symbol font: 0x41 reaches 0xF041
  EXPECT_EQ(ipTTCmapLookup(&f.raw->tt, 0xF043), 3);
  EXPECT_EQ(ipTTCmapLookup(&f.raw->tt, 0x44), 0);
  EXPECT_EQ(f.raw->tt.coveredCount, 3);
}

TEST_F(TrueTypeTest, HostileSubtablesStayInBounds) {
  std::vector<std::string> glyphs(3, square(0, 0, 10, 10));
  std::vector<int> adv(3, 500);
  // Format 4 whose length claims less than its arrays, and a huge segment count.
  std::string short4 = format4({{0x41, 0x42, -0x40}});
  short4[2] = 0, short4[3] = 8;
  Font a(trueType(glyphs, adv, cmap({{3, 1, short4}})));
  ASSERT_NE(a.raw, nullptr);
  EXPECT_EQ(ipTTCmapLookup(&a.raw->tt, 0x41), 1);
  std::string huge4 = u16(4) + u16(0xFFFF) + u16(0) + u16(0xFFFE) + u16(0) + u16(0) + u16(0);
  Font b(trueType(glyphs, adv, cmap({{3, 1, huge4}})));
  ASSERT_NE(b.raw, nullptr);
  EXPECT_FALSE(b.raw->tt.hasCmapTable);
  // Format 12 with a group running to 0xFFFFFFFF and one running backwards.
  std::string f12 = u16(12) + u16(0) + u32(40) + u32(0) + u32(2) + u32(0x41) + u32(0xFFFFFFFF) + u32(1) +
                    u32(0x60) + u32(0x50) + u32(2);
  Font c(trueType(glyphs, adv, cmap({{3, 10, f12}})));
  ASSERT_NE(c.raw, nullptr);
  EXPECT_EQ(c.raw->tt.codeCount, IP_TT_MAX_CODES);
  EXPECT_EQ(ipTTCmapLookup(&c.raw->tt, 0x42), 2);
  EXPECT_EQ(ipTTCmapLookup(&c.raw->tt, 0x70000), -1);
  // Format 2 whose idRangeOffset points far before and after its glyph array.
  std::string f2 = u16(2) + u16(0) + u16(0);
  for (int i = 0; i < 256; i++) f2 += u16(i == 0x81 ? 8 : 0);
  f2 += u16(0) + u16(256) + u16(0) + u16(8 + 2);          // subheader 0: single bytes
  f2 += u16(0x40) + u16(2) + u16(0) + u16(0x7FFF);        // subheader 1: offset past the array
  for (int i = 0; i < 256; i++) f2 += u16(i == 'A' ? 2 : 0);
  f2[2] = static_cast<char>(f2.size() >> 8), f2[3] = static_cast<char>(f2.size() & 0xFF);
  Font d(trueType(glyphs, adv, cmap({{3, 1, f2}})));
  ASSERT_NE(d.raw, nullptr);
  EXPECT_EQ(ipTTCmapLookup(&d.raw->tt, 'A'), 2);
  EXPECT_EQ(ipTTCmapLookup(&d.raw->tt, 0x8140), 0);
}

TEST_F(TrueTypeTest, AdvancesAndTheWholeNumberCut) {
  std::vector<std::string> glyphs(3, square(0, 0, 10, 10));
  auto [glyf, loca] = glyfLoca(glyphs);
  std::string bytes = sfnt({{"head", head(2048, 1)}, {"maxp", maxp(3)}, {"loca", loca}, {"glyf", glyf},
                            {"hhea", hhea(2)}, {"hmtx", u16(1229) + u16(0) + u16(1229) + u16(0) + u16(0)}});
  Font f(bytes);
  ASSERT_NE(f.raw, nullptr);
  EXPECT_NEAR(ipTTAdvance(&f.raw->tt, 1), 600.098, 0.001);
  EXPECT_FLOAT_EQ(ipTTAdvance(&f.raw->tt, 2), 600);
}

TEST_F(TrueTypeTest, LoadFailures) {
  std::vector<std::string> glyphs(2, square(0, 0, 10, 10));
  auto [glyf, loca] = glyfLoca(glyphs);
  std::string hmtx = u16(500) + u16(0) + u16(500) + u16(0);
  struct Case {
    const char* what;
    std::map<std::string, std::string> tables;
  } cases[] = {
      {"short head", {{"head", head(1000, 1).substr(0, 40)}, {"maxp", maxp(2)}, {"loca", loca}, {"glyf", glyf}, {"hmtx", hmtx}}},
      {"no head", {{"maxp", maxp(2)}, {"loca", loca}, {"glyf", glyf}, {"hmtx", hmtx}}},
      {"numGlyphs 0", {{"head", head(1000, 1)}, {"maxp", maxp(0)}, {"loca", loca}, {"glyf", glyf}, {"hmtx", hmtx}}},
      {"numberOfHMetrics 0", {{"head", head(1000, 1)}, {"maxp", maxp(2)}, {"loca", loca}, {"glyf", glyf}, {"hhea", hhea(0)}, {"hmtx", hmtx}}},
      {"no glyf", {{"head", head(1000, 1)}, {"maxp", maxp(2)}, {"loca", loca}, {"hmtx", hmtx}}},
      {"short hmtx", {{"head", head(1000, 1)}, {"maxp", maxp(2)}, {"loca", loca}, {"glyf", glyf}, {"hhea", hhea(2)}, {"hmtx", u16(5)}}},
  };
  for (const Case& c : cases) {
    Font f(sfnt(c.tables));
    EXPECT_EQ(f.raw, nullptr) << c.what;
    EXPECT_EQ(kvoErrorCode(), KVO_ERR_PARSE) << c.what;
  }
  // Without maxp the glyph count comes from loca; two equal locations make a glyph empty.
  auto [glyf2, loca2] = glyfLoca({square(0, 0, 10, 10), "", square(0, 0, 10, 10)});
  Font f(sfnt({{"head", head(1000, 1)}, {"loca", loca2}, {"glyf", glyf2}, {"hmtx", hmtx + u16(500) + u16(0)}}));
  ASSERT_NE(f.raw, nullptr);
  EXPECT_EQ(f.raw->tt.numGlyphs, 3);
  EXPECT_EQ(f.raw->tt.loca[1], -1);
  EXPECT_EQ(f.raw->tt.loca[2], 1);
}

TEST_F(TrueTypeTest, ContoursBecomeMovesLinesAndQuadratics) {
  // Contour 1: on, off, off, on (two curves meeting halfway). Contour 2: all off-curve.
  // Contour 3: one point (left out).
  std::string g = simpleGlyph({{{0, 0, true}, {0, 100, false}, {100, 100, false}, {100, 0, true}},
                               {{200, 0, false}, {300, 0, false}, {300, 100, false}, {200, 100, false}},
                               {{500, 500, true}}});
  Font f(trueType({square(0, 0, 1, 1), g}, {600, 700}, cmap({})));
  ASSERT_NE(f.raw, nullptr);
  Outline o;
  ASSERT_EQ(ipFontGlyphOutline(f.raw, o.rec, 1), 0);
  std::vector<std::string> want = {
      "9 0 0", "24 0 100 50 0", "24 50 0 0 -100", "8 -100 0",  // closes with a line back
      "9 200 50",                                             // midpoint of first and last
      "24 0 -50 50 0", "24 50 0 0 50", "24 0 50 -50 0", "24 -50 0 0 -50"};
  EXPECT_EQ(o.nodes(), want);
  EXPECT_FLOAT_EQ(o.rec->advX, 700);
  EXPECT_TRUE(o.rec->notes & IP_GLYPH_NOTE_ONEPOINT);
  // Glyph 0 never draws.
  ASSERT_EQ(ipFontGlyphOutline(f.raw, o.rec, 0), 0);
  EXPECT_EQ(o.rec->head, nullptr);
}

TEST_F(TrueTypeTest, RisingContourEndsAreRequired) {
  // Contour ends 3 then 1: the glyph is unreadable, never written past its arrays. A contour
  // ending at point 60000 whose flags stop after two bytes: unreadable too (not 60001 points
  // read from nothing).
  const std::string glyphs[] = {
      u16(2) + std::string(8, '\0') + u16(3) + u16(1) + u16(0) + std::string(4, '\1') + std::string(16, '\0'),
      u16(1) + std::string(8, '\0') + u16(60000) + u16(0) + std::string(2, '\1'),
  };
  for (const std::string& g : glyphs) {
    Font f(trueType({square(0, 0, 1, 1), g}, {500, 500}, cmap({})));
    ASSERT_NE(f.raw, nullptr);
    Outline o;
    EXPECT_EQ(ipFontGlyphOutline(f.raw, o.rec, 1), 0);
    EXPECT_EQ(o.rec->head, nullptr);
    EXPECT_FLOAT_EQ(o.rec->advX, 500);
  }
}

std::string component(int flags, int glyph, int a1, int a2, const std::string& transform = "") {
  return u16(flags) + u16(glyph) + u16(a1) + u16(a2) + transform;
}

TEST_F(TrueTypeTest, CompoundGlyphsPlaceTheirComponents) {
  const int words = 1, xy = 2, scale = 8, more = 0x20, scaledOffset = 0x800;
  std::string base = square(0, 0, 100, 100);
  std::string hdr = u16(0xFFFF) + std::string(8, '\0');
  // Glyph 2: glyph 1 at (100, 0), scale 0.5, offsets unscaled (the default).
  std::string unscaled = hdr + component(words | xy | scale, 1, 100, 0, u16(0x2000));
  // Glyph 3: the same with scaled offsets: moved by 50.
  std::string scaled = hdr + component(words | xy | scale | scaledOffset, 1, 100, 0, u16(0x2000));
  // Glyph 4: a compound of glyph 2 moved up by 10 (nested).
  std::string nested = hdr + component(words | xy, 2, 0, 10);
  // Glyph 5: itself (loops) and glyph 1 after it; glyph 6: a component index past the font.
  std::string loop = hdr + component(words | xy | more, 5, 0, 0) + component(words | xy, 1, 0, 0);
  std::string outside = hdr + component(words | xy, 40, 0, 0);
  Font f(trueType({square(0, 0, 1, 1), base, unscaled, scaled, nested, loop, outside}, {500, 500, 500, 500, 500, 500, 500},
                  cmap({})));
  ASSERT_NE(f.raw, nullptr);
  Outline o;
  float box[4];
  struct Case {
    int glyph;
    float box[4];
  } cases[] = {{2, {100, 0, 150, 50}}, {3, {50, 0, 100, 50}}, {4, {100, 10, 150, 60}}, {5, {0, 0, 100, 100}}};
  for (const Case& c : cases) {
    ASSERT_EQ(ipFontGlyphOutline(f.raw, o.rec, c.glyph), 0) << c.glyph;
    ASSERT_TRUE(ipFontPathControlBox(o.rec, box)) << c.glyph;
    for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(box[i], c.box[i]) << c.glyph << " " << i;
  }
  EXPECT_EQ(ipFontGlyphOutline(f.raw, o.rec, 6), KVO_ERR_RANGE);
}

TEST_F(TrueTypeTest, CollectionFacesAreChecked) {
  std::string one = trueType({square(0, 0, 1, 1)}, {500}, cmap({}));
  std::string ttc = std::string("ttcf") + u32(0x00010000) + u32(1) + u32(16);
  // The face's tables count from the start of the collection: shift the offsets.
  std::string face = one;
  for (size_t i = 0; i < 7; i++) {
    size_t at = 12 + 16 * i + 8;
    uint32_t off = static_cast<uint32_t>(static_cast<uint8_t>(face[at])) << 24 | static_cast<uint8_t>(face[at + 1]) << 16 |
                   static_cast<uint8_t>(face[at + 2]) << 8 | static_cast<uint8_t>(face[at + 3]);
    face.replace(at, 4, u32(off + 16));
  }
  ttc += face;
  Font ok(ttc, 0);
  EXPECT_NE(ok.raw, nullptr);
  Font bad(ttc, 1);
  EXPECT_EQ(bad.raw, nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_RANGE);
  std::string lying = ttc;
  lying.replace(12, 4, u32(0x7FFFFFF0));
  Font far(lying, 0);
  EXPECT_EQ(far.raw, nullptr);
}

TEST_F(TrueTypeTest, ProgramsAreReadThroughTheirStream) {
  ASSERT_EQ(ipdInit(), 0);
  // A program larger than one read piece, through a string feed.
  std::vector<std::string> glyphs(3000, square(0, 0, 10, 10));
  std::string bytes = trueType(glyphs, std::vector<int>(3000, 500), cmap({}));
  ASSERT_GT(bytes.size(), 65536u * 2);
  IPSTRING* text = ipStringCreate(nullptr, bytes.data(), static_cast<uint32_t>(bytes.size()));
  IPStream* stream = ipStreamCreate(nullptr, nullptr);
  ipStreamSetFeed(stream, ipStringFeedCreate(text, nullptr));
  size_t n;
  uint8_t* data = loadFontToBuffer(stream, &n);
  ASSERT_EQ(n, bytes.size());
  RawFontStruct* raw = ipRawFontTakeBytes(data, n, 0, nullptr);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->tt.numGlyphs, 3000);
  ipRawFontFree(raw);
  ipStreamFreeFeeds(stream);
  ipStreamFree(stream);
  free(text);
  ipdTerminate();
}

TEST_F(TrueTypeTest, NamesOfAnInstalledFont) {
  std::string bytes = tarvotest::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
  if (bytes.empty()) GTEST_SKIP() << "DejaVu fonts not installed";
  char *full, *family, *style;
  int symbol;
  ASSERT_EQ(ipGetTTFontNameFromFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, "x.ttf", &full, &family,
                         &style, &symbol),
            0);
  EXPECT_STREQ(full, "DejaVu Sans Bold");
  EXPECT_STREQ(family, "DejaVu Sans");
  EXPECT_STREQ(style, "Bold");
  EXPECT_EQ(symbol, 0);
  free(full), free(family), free(style);
}


TEST_F(TrueTypeTest, SymbolCmapsAndTheLigatureSubstitute) {
  struct {
    std::vector<std::pair<int, int>> subs;
    int symbol;
  } cases[] = {{{{1, 0}}, 0}, {{{1, 0}, {3, 0}}, 1}, {{{3, 1}, {0, 3}}, 0}};
  for (const auto& c : cases) {
    std::vector<Sub> subs;
    for (const auto& pe : c.subs) subs.push_back({pe.first, pe.second, format0(std::vector<int>(256, 0))});
    const std::string table = cmap(subs);
    int flag = 0;
    EXPECT_EQ(ipTTHasSymbolCmap(reinterpret_cast<const uint8_t*>(table.data()), table.size(), 0,
                                static_cast<uint32_t>(table.size()), &flag), 0);
    EXPECT_EQ(flag, c.symbol);
  }
  int flag = 0;
  EXPECT_EQ(ipTTHasSymbolCmap(reinterpret_cast<const uint8_t*>("\0\0"), 2, 0, 2, &flag), KVO_ERR_PARSE);
  kvoClearError();

  // Code 222 (fi in MacRoman) has an empty glyph: "f" and then "i" moved right by the f's
  // largest x are drawn. Code 65 with an empty glyph draws nothing.
  std::vector<int> map(256, 0);
  map[102] = 1, map[105] = 2, map[222] = 3, map[65] = 3;
  Font f(trueType({square(0, 0, 10, 10), square(0, 0, 100, 100), square(0, 0, 20, 50), ""}, {500, 500, 300, 800},
                  cmap({{1, 0, format0(map)}})));
  ASSERT_NE(f.raw, nullptr);
  IPFont font{};
  font.kind = IP_FONT_TRUETYPE;
  font.flags = 4;  // symbolic: codes go through the cmap as they are
  IPVis text{};
  text.type = IP_VIS_TEXT;
  text.u.text.font = &font;
  Outline lig;
  IPVis* path = ipTTGetCharPath(&text, f.raw, lig.rec, 222);
  ASSERT_NE(path, nullptr);
  float box[4];
  ASSERT_TRUE(ipFontPathControlBox(lig.rec, box));
  EXPECT_FLOAT_EQ(box[0], 0);
  EXPECT_FLOAT_EQ(box[2], 120);  // the i's right edge, moved by the f's 100
  EXPECT_FLOAT_EQ(box[3], 100);
  EXPECT_FLOAT_EQ(lig.rec->advX, 800);  // the advance of the code's own glyph
  Outline none;
  EXPECT_EQ(ipTTGetCharPath(&text, f.raw, none.rec, 65), nullptr);
  EXPECT_EQ(none.rec->head, nullptr);
  Outline plain;
  ASSERT_NE(ipTTGetCharPath(&text, f.raw, plain.rec, 102), nullptr);
  ASSERT_TRUE(ipFontPathControlBox(plain.rec, box));
  EXPECT_FLOAT_EQ(box[2], 100);
}

}  // namespace
