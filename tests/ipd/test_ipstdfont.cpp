// Simple fonts without /Widths take the built-in metrics of the standard fonts: widths by the
// glyph name of each code (so WinAnsi and Symbol codes get their own glyph's width), a style
// choice for names without a record, and text placed where pdftotext places it.
#include "ipd/ipstdfont.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "contentfixture.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfont.h"
#include "ipd/ipstring.h"
#include "ipd/iptext.h"

namespace {

using contenttest::ContentPage;

std::string placeholderWidths() {
  std::string w = "[";
  for (int i = 0; i < 256; i++) w += " 500";
  return w + "]";
}

const std::string kResources =
    "<< /Font << "
    "/H << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
    "/HW << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Oblique /Encoding /WinAnsiEncoding >> "
    "/T << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >> "
    "/TBI << /Type /Font /Subtype /Type1 /BaseFont /Times-BoldItalic >> "
    "/C << /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold >> "
    "/A << /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold /Encoding /WinAnsiEncoding >> "
    "/S << /Type /Font /Subtype /Type1 /BaseFont /Symbol >> "
    "/Z << /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >> "
    "/N << /Type /Font /Subtype /Type1 /BaseFont /NimbusSanL-ReguCond >> "
    "/W << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 65 /Widths [900] >> "
    "/P << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /FirstChar 0 /LastChar 255 /Widths " +
    placeholderWidths() + " "
    "/Encoding << /Differences [66 /B] >> >> "
    ">> >>";

TEST_F(ContentPage, FontsWithoutWidthsUseTheBuiltInMetrics) {
  ASSERT_EQ(load("", kResources), 0);
  struct Case {
    const char* font;
    int code;
    float width;
    bool builtIn, substituted;
  } cases[] = {
      {"H", ' ', 278, true, false},    {"H", 'A', 667, true, false},
      {"H", 0xE9, 778, true, false},   // Oslash: StandardEncoding without an Encoding
      {"HW", 0xE9, 556, true, false},  // eacute by its WinAnsi glyph name
      {"HW", 0x80, 556, true, false},  // Euro, outside StandardEncoding
      {"T", ' ', 250, true, false},    {"T", 0xE9, 444, true, false},
      {"C", 'W', 600, true, false},    {"A", 'A', 722, true, true},  // Helvetica-Bold by style
      {"S", 'a', 631, true, false},    // alpha
      {"Z", '!', 974, true, false},    // a1
      {"N", 'A', 547, true, false},    {"W", 'A', 900, false, false},
      // One placeholder width for every code: the standard font's widths, except where the
      // Differences name a glyph or the standard font has none.
      {"P", 'A', 722, false, false},   {"P", 'B', 500, false, false},  {"P", 1, 500, false, false},
  };
  for (const Case& c : cases) {
    IPFont* f = resourceFont(c.font);
    ASSERT_NE(f, nullptr) << c.font;
    EXPECT_NEAR(ipFontGetWidth(f, static_cast<uint32_t>(c.code)), c.width, 0.5) << c.font << " " << c.code;
    EXPECT_EQ((f->kind & IP_FONT_BUILTIN_METRICS) != 0, c.builtIn) << c.font;
    EXPECT_EQ(f->substituted != 0, c.substituted) << c.font;
  }
  // Descriptor values of the table; Times-BoldItalic keeps angle 0, every one missing width 250.
  IPFont* tbi = resourceFont("TBI");
  EXPECT_EQ(tbi->flags, 0x40062);
  EXPECT_EQ(tbi->italicAngle, 0);
  EXPECT_EQ(tbi->missingWidth, 250);
  EXPECT_EQ(resourceFont("HW")->italicAngle, -12);
  EXPECT_EQ(ipStdFontCount(), 49);
  EXPECT_EQ(ipStdFontFindMetrics("Helvetica-Narrow"), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_NOT_EXIST);
}

// pdftotext -bbox: word boxes (xMin, xMax) in page order. (Only the 14 standard names: other
// readers know nothing of the clone names' own metrics.)
std::vector<std::pair<double, double>> popplerWords(const std::string& pdf) {
  std::vector<std::pair<double, double>> out;
  char dir[] = "/tmp/stdfontXXXXXX";
  if (!mkdtemp(dir)) return out;
  const std::string file = std::string(dir) + "/t.pdf", html = std::string(dir) + "/t.html";
  FILE* f = fopen(file.c_str(), "wb");
  fwrite(pdf.data(), 1, pdf.size(), f);
  fclose(f);
  if (system(("timeout 60 pdftotext -bbox '" + file + "' '" + html + "' 2>/dev/null").c_str()) == 0) {
    FILE* h = fopen(html.c_str(), "r");
    char line[512];
    while (h && fgets(line, sizeof(line), h)) {
      double x0, y0, x1, y1;
      if (const char* w = strstr(line, "<word "))
        if (sscanf(w, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0, &x1, &y1) == 4)
          out.emplace_back(x0, x1);
    }
    if (h) fclose(h);
  }
  system((std::string("rm -rf ") + dir).c_str());
  return out;
}

TEST_F(ContentPage, TextWithoutWidthsIsPlacedAsPdftotextPlacesIt) {
  if (system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext not installed";
  const std::string content =
      "BT /H 12 Tf 50 700 Td (Waveform,) Tj ET BT /HW 11 Tf 50 680 Td (Caf\\351\\200s) Tj ET "
      "BT /T 14 Tf 50 660 Td (Vollst\\344ndig) Tj ET BT /C 10 Tf 50 640 Td (Courier) Tj ET "
      "BT /A 9 Tf 50 620 Td (Arial) Tj ET BT /S 12 Tf 50 600 Td (abgdp) Tj ET";
  ASSERT_EQ(load(content, kResources), 0);
  std::vector<std::pair<double, double>> words = popplerWords(pdf(content, kResources));
  std::vector<std::pair<double, double>> ours;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_TEXT) continue;
    const CodeString* cs = v->u.text.codes;
    ASSERT_GT(cs->count, 0);
    ours.emplace_back(cs->chars[0].startX, cs->chars[cs->count - 1].endX);
  }
  ASSERT_EQ(ours.size(), 6u);
  ASSERT_EQ(words.size(), ours.size());
  for (size_t i = 0; i < ours.size(); i++) {
    EXPECT_NEAR(ours[i].first, words[i].first, 0.05) << i;
    EXPECT_NEAR(ours[i].second, words[i].second, 0.05) << i;
  }
}

}  // namespace
