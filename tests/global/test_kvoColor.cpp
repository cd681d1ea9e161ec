#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "global/global.h"
#include "global/kvoColor.h"
#include "global/kvoError.h"
#include "support/testsupport.h"

namespace {

const char* kCmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* kRgbProfileFile = "/usr/share/color/icc/ghostscript/srgb.icc";

// A float that becomes exactly the given byte under "times 255, truncated".
float byteFloat(int b) { return (static_cast<float>(b) + 0.5f) / 255.0f; }

// Runs transicc over lines of input numbers and returns one row of numbers per line.
std::vector<std::vector<double>> transicc(const std::vector<std::string>& args,
                                          const std::string& input) {
  std::vector<std::string> argv = {"transicc", "-n", "-t0"};
  argv.insert(argv.end(), args.begin(), args.end());
  tarvotest::RunResult r = tarvotest::runProgram(argv, input);
  EXPECT_EQ(r.status, 0);
  std::vector<std::vector<double>> rows;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream nums(line);
    std::vector<double> row;
    for (double v; nums >> v;) row.push_back(v);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

struct ColourScope {
  tarvotest::GlobalScope g;
  ~ColourScope() { kvoColorTerm(); }
};

}  // namespace

TEST(Colour, FormulasWithoutProfiles) {
  ColourScope s;
  float cmyk[4], rgb[3];
  const float red[3] = {1, 0, 0};
  kvoRGBToCMYK(cmyk, red);
  EXPECT_FLOAT_EQ(cmyk[0], 0);
  EXPECT_FLOAT_EQ(cmyk[1], 1);
  EXPECT_FLOAT_EQ(cmyk[2], 1);
  EXPECT_FLOAT_EQ(cmyk[3], 0);
  const float black[4] = {0, 0, 0, 1};
  kvoCMYKToRGB(rgb, black);
  EXPECT_FLOAT_EQ(rgb[0] + rgb[1] + rgb[2], 0);
  const float some[4] = {0.25f, 0.5f, 0.9f, 0.25f};
  kvoCMYKToRGB(rgb, some);
  EXPECT_FLOAT_EQ(rgb[0], 0.5f);
  EXPECT_FLOAT_EQ(rgb[1], 0.25f);
  EXPECT_FLOAT_EQ(rgb[2], 0.0f);

  uint8_t px[4] = {255, 128, 0, 0};
  convertRGBtoCMYK(px, px);  // in place
  EXPECT_EQ(std::vector<int>(px, px + 4), (std::vector<int>{0, 127, 255, 0}));
  // Row conversion: each of R, G, B = 255 - min(255, C + K); in place and a partial pixel ignored.
  uint8_t row[9] = {10, 20, 30, 40, 200, 0, 100, 100, 7};
  ASSERT_EQ(convertCMYKtoRGB(row, row, sizeof row), 0);
  EXPECT_EQ(std::vector<int>(row, row + 6), (std::vector<int>{205, 195, 185, 0, 155, 55}));

  // The pixel conversions that have no formula leave the destination alone.
  uint8_t lab[3] = {1, 2, 3};
  const uint8_t white[3] = {255, 255, 255};
  convertRGBtoLab(lab, white);
  EXPECT_EQ(std::vector<int>(lab, lab + 3), (std::vector<int>{1, 2, 3}));

  // Lab formula: white is white; mid grey of the row conversion matches the float form.
  float r, g, b;
  kvoLabToRGB(&r, &g, &b, 1.0f, 128.0f / 255, 128.0f / 255);
  EXPECT_NEAR(r, 1.0f, 0.01f);
  EXPECT_NEAR(g, 1.0f, 0.01f);
  EXPECT_NEAR(b, 1.0f, 0.01f);
  uint8_t labRow[6] = {128, 128, 128, 200, 60, 200};
  uint8_t rgbRow[6];
  ASSERT_EQ(convertLabtoRGB(rgbRow, labRow, 6), 0);
  kvoLabToRGB(&r, &g, &b, 200.0f / 255, 60.0f / 255, 200.0f / 255);
  EXPECT_EQ(rgbRow[3], std::lround(r * 255));
  EXPECT_EQ(rgbRow[4], std::lround(g * 255));
  EXPECT_EQ(rgbRow[5], std::lround(b * 255));
  EXPECT_EQ(rgbRow[0], rgbRow[1]);
  EXPECT_GT(rgbRow[1], rgbRow[2] - 5);

  const float greyRGB[3] = {1, 1, 1}, greyCMYK[4] = {0.1f, 0.1f, 0.1f, 0.5f}, one[1] = {0.4f};
  EXPECT_FLOAT_EQ(kvoColorGrey(3, greyRGB), 1.0f);
  EXPECT_FLOAT_EQ(kvoColorGrey(4, greyCMYK), 0.4f);
  EXPECT_FLOAT_EQ(kvoColorGrey(1, one), 0.4f);
}

TEST(Colour, HexTextsAndHSV) {
  struct {
    const char* text;
    uint32_t value;
  } hex[] = {{"#FF8000", 0xFF8000}, {"black", 0}, {"  #00ff7f;junk", 0x00FF7F},
             {"#12345678", 0x123456}, {"#abc", 0xABC}, {"", 0}};
  for (const auto& c : hex) EXPECT_EQ(kvoColorFromHexStr(c.text), c.value) << c.text;
  uint8_t r, g, b;
  kvoUnpackRGB(0xFF8001, &r, &g, &b);
  EXPECT_EQ(r, 0xFF);
  EXPECT_EQ(g, 0x80);
  EXPECT_EQ(b, 0x01);

  struct {
    uint8_t rgb[3];
    uint8_t hsv[3];
  } hsv[] = {{{255, 0, 0}, {0, 255, 255}},   {{0, 255, 0}, {85, 255, 255}},
             {{0, 0, 255}, {171, 255, 255}}, {{255, 0, 128}, {(uint8_t)(-21), 255, 255}},
             {{0, 0, 0}, {0, 0, 0}},         {{90, 90, 90}, {0, 0, 90}}};
  for (const auto& c : hsv) {
    uint8_t out[3];
    kvoRGBToHSV(out, c.rgb);
    EXPECT_EQ(std::vector<int>(out, out + 3), std::vector<int>(c.hsv, c.hsv + 3));
  }
  const uint8_t grey[3] = {0, 0, 200};
  uint8_t out[3];
  kvoHSVToRGB(out, grey);
  EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{200, 200, 200}));
  // Every hue sector comes back near its colour (the byte arithmetic loses a little).
  for (int h = 0; h < 256; h += 5) {
    const uint8_t in[3] = {static_cast<uint8_t>(h), 200, 220};
    uint8_t rgb[3], back[3];
    kvoHSVToRGB(rgb, in);
    kvoRGBToHSV(back, rgb);
    int d = std::abs(back[0] - h);
    EXPECT_LE(std::min(d, 256 - d), 3) << h;
    EXPECT_NEAR(back[2], 220, 2) << h;
  }
}

TEST(Colour, DitherRows) {
  std::vector<int32_t> errors(20, 12345), work(20);
  int noError = 1;  // first row: the error row holds nothing yet
  std::vector<uint8_t> row(20, 200);
  kvoDitherRow(row.data(), errors.data(), work.data(), 20, &noError);
  EXPECT_EQ(std::vector<int>(row.begin(), row.begin() + 3), (std::vector<int>{0xFF, 0xFF, 0xF0}));
  EXPECT_EQ(noError, 0);

  std::vector<uint8_t> zero(20, 0);
  noError = 1;
  kvoDitherRow(zero.data(), errors.data(), work.data(), 20, &noError);
  EXPECT_EQ(std::vector<int>(zero.begin(), zero.begin() + 3), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(noError, 1);

  // Mid grey over many rows: about half the pixels are set, and the error carried between rows
  // keeps the density right.
  const int w = 64, rows = 64;
  int set = 0;
  std::vector<int32_t> e(w), wk(w);
  noError = 1;
  for (int y = 0; y < rows; y++) {
    std::vector<uint8_t> line(w, 64);
    kvoDitherRow(line.data(), e.data(), wk.data(), w, &noError);
    for (int i = 0; i < w / 8; i++) set += __builtin_popcount(line[i]);
  }
  EXPECT_NEAR(set / double(w * rows), 64 / 255.0, 0.01);
}

TEST(Colour, SetUpFailures) {
  ColourScope s;
  tarvotest::TempDir d;
  EXPECT_EQ(kvoColorInit(d.file("missing.icc").c_str()), 5);
  EXPECT_NE(strstr(kvoErrorMessage(), "Could not open the cmyk colour profile"), nullptr);
  EXPECT_NE(strstr(kvoErrorMessage(), "missing.icc"), nullptr);
  // An RGB profile given as the CMYK one: the first transform cannot be made.
  EXPECT_EQ(kvoColorInit(kRgbProfileFile), 16);
  EXPECT_EQ(std::string(kvoErrorMessage()).find("Could not create the rgb to cmyk transform"), 0u);
  // Nothing is left set up: the formulas apply.
  EXPECT_EQ(kvoGlobalGet()->colour, nullptr);
  float cmyk[4];
  const float red[3] = {1, 0, 0};
  kvoRGBToCMYK(cmyk, red);
  EXPECT_FLOAT_EQ(cmyk[1], 1);
  // A file that is no profile at all.
  tarvotest::writeFile(d.file("bad.icc"), std::string(200, 'x'));
  EXPECT_EQ(kvoColorInit(d.file("bad.icc").c_str()), 5);
  // Without a CMYK profile the Lab transforms are still made; set-up may be repeated.
  ASSERT_EQ(kvoColorInit(nullptr), 0);
  ASSERT_EQ(kvoColorInit(""), 0);
  uint8_t lab[3] = {0, 0, 0};
  const uint8_t white[3] = {255, 255, 255};
  convertRGBtoLab(lab, white);
  EXPECT_GE(lab[0], 254);
  // The CMYK conversions still use their formulas.
  kvoRGBToCMYK(cmyk, red);
  EXPECT_FLOAT_EQ(cmyk[1], 1);
  kvoColorTerm();
  kvoColorTerm();
  EXPECT_EQ(kvoGlobalGet()->colour, nullptr);
}

// RGB to CMYK and back through the profiles agree with Little CMS's own calculator on the
// same profiles (its built-in sRGB is the one made here) within one level of 255.
TEST(Colour, ProfilesAgreeWithTransicc) {
  ColourScope s;
  ASSERT_TRUE(tarvotest::haveProgram("transicc"));
  ASSERT_EQ(kvoColorInit(kCmykProfile), 0);

  const int levels[] = {0, 37, 64, 128, 191, 230, 255};
  std::vector<std::array<int, 3>> rgbs;
  std::string input;
  for (int r : levels)
    for (int g : levels)
      for (int b : levels) {
        rgbs.push_back({r, g, b});
        input += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + "\n";
      }
  auto ref = transicc({"-i*sRGB", std::string("-o") + kCmykProfile}, input);
  ASSERT_EQ(ref.size(), rgbs.size());
  double worst = 0;
  for (size_t i = 0; i < rgbs.size(); i++) {
    const float in[3] = {byteFloat(rgbs[i][0]), byteFloat(rgbs[i][1]), byteFloat(rgbs[i][2])};
    float cmyk[4];
    kvoRGBToCMYK(cmyk, in);
    uint8_t px[4];
    const uint8_t bytes[3] = {(uint8_t)rgbs[i][0], (uint8_t)rgbs[i][1], (uint8_t)rgbs[i][2]};
    convertRGBtoCMYK(px, bytes);
    ASSERT_EQ(ref[i].size(), 4u);
    for (int k = 0; k < 4; k++) {
      double want = ref[i][k] * 255.0 / 100.0;
      worst = std::max(worst, std::fabs(cmyk[k] * 255.0 - want));
      EXPECT_NEAR(cmyk[k] * 255.0, want, 1.0) << i << " " << k;
      EXPECT_EQ(px[k], std::lround(cmyk[k] * 255.0f));
    }
  }

  const int inks[] = {0, 51, 128, 204, 250};
  std::vector<std::array<int, 4>> cmyks;
  input.clear();
  std::vector<uint8_t> rowIn;
  for (int c : inks)
    for (int m : inks)
      for (int y : inks)
        for (int k : inks) {
          cmyks.push_back({c, m, y, k});
          char line[100];
          snprintf(line, sizeof line, "%.6f %.6f %.6f %.6f\n", c / 2.55, m / 2.55, y / 2.55, k / 2.55);
          input += line;
          for (int v : {c, m, y, k}) rowIn.push_back(static_cast<uint8_t>(v));
        }
  ref = transicc({std::string("-i") + kCmykProfile, "-o*sRGB"}, input);
  ASSERT_EQ(ref.size(), cmyks.size());
  std::vector<uint8_t> rowOut(cmyks.size() * 3);
  ASSERT_EQ(convertCMYKtoRGB(rowOut.data(), rowIn.data(), rowIn.size()), 0);
  // The same row converted in place gives the same pixels.
  std::vector<uint8_t> inPlace = rowIn;
  ASSERT_EQ(convertCMYKtoRGB(inPlace.data(), inPlace.data(), inPlace.size()), 0);
  EXPECT_TRUE(std::equal(rowOut.begin(), rowOut.end(), inPlace.begin()));
  for (size_t i = 0; i < cmyks.size(); i++) {
    const float in[4] = {byteFloat(cmyks[i][0]), byteFloat(cmyks[i][1]), byteFloat(cmyks[i][2]),
                         byteFloat(cmyks[i][3])};
    float rgb[3];
    kvoCMYKToRGB(rgb, in);
    for (int k = 0; k < 3; k++) {
      // transicc does not clip colours outside sRGB; the 8-bit transform does.
      double want = std::clamp(ref[i][k], 0.0, 255.0);
      worst = std::max(worst, std::fabs(rgb[k] * 255.0 - want));
      EXPECT_NEAR(rgb[k] * 255.0, want, 1.0) << i << " " << k;
      EXPECT_EQ(rowOut[3 * i + k], std::lround(rgb[k] * 255.0f));
    }
  }
  // A full K byte is black without asking the profile.
  const float fullK[4] = {0.2f, 0, 0, 1};
  float rgb[3];
  kvoCMYKToRGB(rgb, fullK);
  EXPECT_FLOAT_EQ(rgb[0] + rgb[1] + rgb[2], 0);
  RecordProperty("worst_difference_in_levels", std::to_string(worst));
}

// Lab conversions through the profiles agree with the calculator's D50 Lab v2 profile.
TEST(Colour, LabAgreesWithTransicc) {
  ColourScope s;
  ASSERT_TRUE(tarvotest::haveProgram("transicc"));
  ASSERT_EQ(kvoColorInit(kCmykProfile), 0);
  const int levels[] = {0, 64, 128, 200, 255};
  std::vector<std::array<int, 3>> rgbs;
  std::string input;
  for (int r : levels)
    for (int g : levels)
      for (int b : levels) {
        rgbs.push_back({r, g, b});
        input += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + "\n";
      }
  auto ref = transicc({"-i*sRGB", "-o*Lab2"}, input);
  ASSERT_EQ(ref.size(), rgbs.size());
  std::string labInput;
  for (size_t i = 0; i < rgbs.size(); i++) {
    const uint8_t in[3] = {(uint8_t)rgbs[i][0], (uint8_t)rgbs[i][1], (uint8_t)rgbs[i][2]};
    uint8_t lab[3];
    convertRGBtoLab(lab, in);
    EXPECT_NEAR(lab[0], ref[i][0] * 255.0 / 100.0, 1.0) << i;
    EXPECT_NEAR(lab[1], ref[i][1] + 128, 1.0) << i;
    EXPECT_NEAR(lab[2], ref[i][2] + 128, 1.0) << i;
  }
  // Back from Lab bytes to RGB, for the float and the row forms.
  std::vector<std::array<int, 3>> labs;
  std::vector<uint8_t> labRow;
  for (int L : {0, 60, 128, 220, 255})
    for (int a : {40, 128, 200})
      for (int b : {60, 128, 180}) {
        labs.push_back({L, a, b});
        char line[100];
        snprintf(line, sizeof line, "%.6f %d %d\n", L / 2.55, a - 128, b - 128);
        labInput += line;
        for (int v : {L, a, b}) labRow.push_back(static_cast<uint8_t>(v));
      }
  ref = transicc({"-i*Lab2", "-o*sRGB"}, labInput);
  ASSERT_EQ(ref.size(), labs.size());
  std::vector<uint8_t> rgbRow(labRow.size());
  ASSERT_EQ(convertLabtoRGB(rgbRow.data(), labRow.data(), labRow.size()), 0);
  for (size_t i = 0; i < labs.size(); i++) {
    float rgb[3];
    kvoLabToRGB(&rgb[0], &rgb[1], &rgb[2], byteFloat(labs[i][0]), byteFloat(labs[i][1]),
                byteFloat(labs[i][2]));
    for (int k = 0; k < 3; k++) {
      // transicc does not clip out-of-gamut colours; the 8-bit transform does.
      double want = std::clamp(ref[i][k], 0.0, 255.0);
      EXPECT_NEAR(rgb[k] * 255.0, want, 1.0) << i << " " << k;
      EXPECT_NEAR(rgbRow[3 * i + k], want, 1.0) << i << " " << k;
    }
  }
  // CMYK to Lab and Lab to CMYK for a few colours.
  const uint8_t inks[][4] = {{40, 80, 120, 20}, {200, 10, 0, 0}, {0, 0, 0, 250}};
  std::string cmykInput;
  for (const auto& ink : inks) {
    char line[100];
    snprintf(line, sizeof line, "%.6f %.6f %.6f %.6f\n", ink[0] / 2.55, ink[1] / 2.55,
             ink[2] / 2.55, ink[3] / 2.55);
    cmykInput += line;
  }
  ref = transicc({std::string("-i") + kCmykProfile, "-o*Lab2"}, cmykInput);
  ASSERT_EQ(ref.size(), 3u);
  std::string labLines;
  for (size_t i = 0; i < 3; i++) {
    uint8_t lab[3];
    convertCMYKtoLAB(lab, inks[i]);
    EXPECT_NEAR(lab[0], ref[i][0] * 255.0 / 100.0, 1.0) << i;
    EXPECT_NEAR(lab[1], ref[i][1] + 128, 1.0) << i;
    EXPECT_NEAR(lab[2], ref[i][2] + 128, 1.0) << i;
  }
  const uint8_t labs2[][3] = {{180, 100, 150}, {90, 128, 128}, {240, 120, 140}};
  for (const auto& lab : labs2) {
    char line[100];
    snprintf(line, sizeof line, "%.6f %d %d\n", lab[0] / 2.55, lab[1] - 128, lab[2] - 128);
    labLines += line;
  }
  ref = transicc({"-i*Lab2", std::string("-o") + kCmykProfile}, labLines);
  ASSERT_EQ(ref.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    uint8_t cmyk[4];
    convertLABtoCMYK(cmyk, labs2[i]);
    for (int k = 0; k < 4; k++) EXPECT_NEAR(cmyk[k], ref[i][k] * 2.55, 1.0) << i << " " << k;
  }
}
