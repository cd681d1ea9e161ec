// Font names as the engine compares them: display names with and without the PostScript
// endings, sub-families, style bits and class replacements; and the ECNames table read from
// the font data folder.
#include <cstdlib>
#include <string>

#include "dmtest.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipservices.h"
#include "ipd/ipsettings.h"

namespace {

class FontNames : public dmtest::DocTest {};

TEST_F(FontNames, DisplayNamesAndFamilies) {
  struct {
    const char* name;
    const char* family;  // given family, or null
    int strip;
    const char* display;
  } cases[] = {
      {"ABCDEF+ArialMT", "Arial", 1, "Arial"},
      {"TimesNewRomanPSMT", "Georgia", 1, "TimesNewRoman"},
      {"XYZ", nullptr, 1, "XYZ"},
      {"SimSun*2", nullptr, 1, "SimSun"},
      {"Foo+ABCD", nullptr, 1, "Foo"},
      {"Batang,Bold", nullptr, 1, "BatangBold"},
      {"ABCDEF+Arial-BoldMT", nullptr, 1, "ArialBold"},
      {"MSMincho-IdentityH", nullptr, 0, "MSMincho"},
      {"ArialMT", nullptr, 0, "ArialMT"},
  };
  for (const auto& c : cases) {
    char out[128], fam[128];
    ipFontMakeDisplayName(nullptr, out, sizeof out, c.name, fam, sizeof fam, c.strip, c.family);
    EXPECT_STREQ(out, c.display) << c.name;
  }
  struct {
    const char* name;
    const char* family;
    const char* sub;
  } subs[] = {{"Arial-BoldItalic", "Arial", "BoldItalic"}, {"Arial", "Arial", "Regular"}, {"Verdana", "Arial", "Regular"}};
  for (const auto& s : subs) {
    char* got = ipFontComputeFamilyName(s.name, s.family);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, s.sub) << s.name;
    free(got);
  }
  EXPECT_EQ(ipFontNameStyleBits("NotoSansMono-BoldItalic"), IP_NAMESTYLE_MONO | IP_NAMESTYLE_BOLD | IP_NAMESTYLE_ITALIC);
  EXPECT_EQ(ipFontStyleBitsCompatible(IP_NAMESTYLE_MONO | IP_NAMESTYLE_BOLD, IP_NAMESTYLE_BOLD), 0xFFFFu);
  IPFont f{};
  f.flags = 2;  // serif
  char rep[64];
  EXPECT_STREQ(ipFontClassReplacementName(&f, "Garamond-Bold", rep, sizeof rep), "TimesNewRomanBold");
  f.flags = 0;
  EXPECT_STREQ(ipFontClassReplacementName(&f, "Futura-Oblique", rep, sizeof rep), "ArialItalic");
  EXPECT_STREQ(ipFontClassReplacementName(&f, "DejaVuSansMono", rep, sizeof rep), "Courier");
}

TEST_F(FontNames, ECNamesFromTheDataFolder) {
  tarvotest::writeFile(dir.file("ecnames.txt"), "SimSun: \xE5\xAE\x8B\xE4\xBD\x93\r\nSimHei:\xE9\xBB\x91\xE4\xBD\x93\nno colon here\nKaiTi: k\n");
  ASSERT_EQ(ipSetCMapFolder(dir.path.c_str()), 0);
  EXPECT_STREQ(ipECNamesGetEnglish("\xE5\xAE\x8B\xE4\xBD\x93"), "SimSun");
  EXPECT_STREQ(ipECNamesGetEnglish("\xE9\xBB\x91\xE4\xBD\x93"), "SimHei");
  EXPECT_EQ(ipECNamesGetEnglish("k"), nullptr);  // after the line without ':'
  EXPECT_TRUE(ipECNamesIsLocalName("ABCDEF+\xE5\xAE\x8B\xE4\xBD\x93"));
  EXPECT_FALSE(ipECNamesIsLocalName("SimSun"));
}

}  // namespace
