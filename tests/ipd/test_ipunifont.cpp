// The UniFont glyph file: the shipped file's glyphs against the outlines of the font it was
// made from, the filled box for characters it lacks, no path for the space, and damaged files
// refused with their error.
#include "ipd/ipunifont.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "contentfixture.h"
#include "global/kvoError.h"
#include "ipd/ippath.h"
#include "ipd/iprawfont.h"
#include "ipd/ipsettings.h"
#include "support/testsupport.h"

namespace {

using contenttest::ContentPage;

// Box of the path's points (after the glyph's FontMatrix): xmin ymin xmax ymax.
std::vector<float> boxOf(const IPVis* path, const IPMatrix& m) {
  std::vector<float> b{1e9f, 1e9f, -1e9f, -1e9f};
  for (const IPPathNode* n = ipPathGetNodes(path); n; n = n->next) {
    if (ipPathNodeKind(n) == IP_PATH_NODE_CLOSE) continue;
    for (int32_t i = 0; i + 1 < ipPathNodeCount(n); i += 2) {
      float x = 0, y = 0;
      ipMatrixTransformPoint(&x, &y, n->v[i], &m, n->v[i + 1]);
      b[0] = std::min(b[0], x), b[1] = std::min(b[1], y), b[2] = std::max(b[2], x), b[3] = std::max(b[3], y);
    }
  }
  return b;
}

TEST_F(ContentPage, UniFontGlyphsAreTheOutlinesOfItsSourceFont) {
  ASSERT_EQ(load("0 0 m 1 1 l S"), 0);
  ipSetUnicodeFontFolder((tarvotest::resourcesDir() + "/fonts").c_str());
  RawFontStruct* raw = ipFontGetUniFont(doc, nullptr);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(ipRawFontGetKind(raw), IP_RAW_UNIFONT);
  EXPECT_EQ(ipFontGetUniFont(doc, nullptr), raw);  // loaded once
  const IPMatrix m = ipDocGetUniFont(doc)->matrix;
  EXPECT_FLOAT_EQ(m.a, 1.0f / 2048);
  // Control boxes of DejaVu Sans (FT_Outline_Get_CBox, unscaled): H, g, Omega, the euro sign.
  struct Case {
    uint32_t code;
    float box[4];
  } cases[] = {{'H', {201, 0, 1339, 1493}}, {'g', {113, -426, 1114, 1147}}, {0x3A9, {78, 0, 1487, 1511}},
               {0x20AC, {0, -29, 1167, 1520}}};
  for (const Case& c : cases) {
    IPVis* path = ipUniFontGetGlyphPath(doc, page, c.code);
    ASSERT_NE(path, nullptr) << c.code << " " << kvoErrorMessage();
    EXPECT_EQ(path->type, IP_VIS_PATH);
    std::vector<float> b = boxOf(path, m);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(b[i] * 2048, c.box[i], 1.0) << c.code << " " << i;
  }
  EXPECT_EQ(ipUniFontGetGlyphPath(doc, page, ' '), nullptr);
  EXPECT_EQ(kvoErrorCode(), 0);
  // A character the file lacks: the filled box 100..400 x 100..400.
  IPVis* box = ipUniFontGetGlyphPath(doc, page, 0xE000);
  ASSERT_NE(box, nullptr);
  std::vector<float> b = boxOf(box, IPMatrix{1, 0, 0, 1, 0, 0});
  EXPECT_NEAR(b[0], 100, 1e-3);
  EXPECT_NEAR(b[3], 400, 1e-3);
  ipSetUnicodeFontFolder("");
}

TEST_F(ContentPage, DamagedUniFontFilesAreRefused) {
  ASSERT_EQ(load("0 0 m 1 1 l S"), 0);
  EXPECT_EQ(ipUniFontGetGlyphPath(doc, page, 'A'), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_NOT_EXIST);
  // A file of one glyph with the parts given; the tail names the cross-reference line.
  auto file = [](const std::string& header, const std::string& xref, const std::string& trailer, bool tail = true) {
    std::string body = header + "U+0041 6\n0 0 m\n";
    char at[16];
    snprintf(at, sizeof at, "%08zX", body.size());
    return body + xref + trailer + (tail ? at : "");
  };
  const std::string header = "UniFont Format File 1.0\n", trailer = "<< /FontMatrix [1 0 0 1 0 0] >>\n";
  struct Case {
    std::string data;
    int error;
  } cases[] = {
      {file(header, "xref:1\n41 18\n", trailer), 0},
      {file("Not a UniFont\n", "xref:1\n41 18\n", trailer), KVO_ERR_FORMAT},
      {file(header, "xref:1\n41 18\n", trailer, false), KVO_ERR_FORMAT},  // no offset token
      {file(header, "xref 1\n41 18\n", trailer), KVO_ERR_FORMAT},          // no count
      {file(header, "xref:1\n4118\n", trailer), KVO_ERR_FORMAT},           // entry without a space
      {file(header, "xref:3\n41 18\n42 ", ""), KVO_ERR_READ},  // fewer entries than counted (the tail ends one)
      {file(header, "xref:1\n41 18\n", "<< /Matrix [1 0 0 1 0 0] >>\n"), KVO_ERR_MISSING_KEY},
      {file(header, "xref:1\n41 18\n", "[1 0 0 1 0 0]\n"), KVO_ERR_TYPE_CHECK},
  };
  for (const Case& c : cases) {
    FILE* f = tmpfile();
    fwrite(c.data.data(), 1, c.data.size(), f);
    IPUniFont u{};
    u.file = f;
    kvoClearError();
    EXPECT_EQ(ipFontLoadUniFont(&u), c.error) << c.data;
    free(u.xref);
    fclose(f);
  }
}

}  // namespace
