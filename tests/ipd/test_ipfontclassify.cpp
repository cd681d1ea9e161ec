// Font names as the engine compares them: display names with and without the PostScript
// endings, sub-families, style bits and class replacements; and the ECNames table read from
// the font data folder.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dmtest.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipservices.h"
#include "ipd/ipsettings.h"

namespace {

// Adds nothing to DocTest; the table test below writes its data file into the temporary folder
// this base supplies.
class FontNames : public dmtest::DocTest {};

TEST_F(FontNames, DisplayNamesAndFamilies) {
  // Each row isolates one rule: a subset prefix goes, the part from a star or a late plus sign
  // goes, and a comma or hyphen before the style is dropped, so ABCDEF+Arial-BoldMT ends as
  // ArialBold. The Georgia row shows that a given family which does not match the name leaves the
  // result to the name.
  struct {
    const char* name;
    const char* family;  // given family, or null
    // With 1 the endings MT and PSMT are removed; with 0 ArialMT keeps its ending, yet
    // MSMincho-IdentityH still loses -IdentityH.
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
  // The sub-family is what follows the family and its hyphen. Regular stands both for nothing left
  // over and for a name that does not begin with the family, as with Verdana against Arial.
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
  // A mono style against one without mono gives 0xFFFF, although both share the bold bit.
  EXPECT_EQ(ipFontStyleBitsCompatible(IP_NAMESTYLE_MONO | IP_NAMESTYLE_BOLD, IP_NAMESTYLE_BOLD), 0xFFFFu);
  // Only the flags are set on this zeroed font, so the replacement comes from them and the name:
  // serif leads to TimesNewRoman, no flags to Arial, and Oblique is written as Italic. A mono name
  // gives Courier even with no flag set.
  IPFont f{};
  f.flags = 2;  // serif
  char rep[64];
  EXPECT_STREQ(ipFontClassReplacementName(&f, "Garamond-Bold", rep, sizeof rep), "TimesNewRomanBold");
  f.flags = 0;
  EXPECT_STREQ(ipFontClassReplacementName(&f, "Futura-Oblique", rep, sizeof rep), "ArialItalic");
  EXPECT_STREQ(ipFontClassReplacementName(&f, "DejaVuSansMono", rep, sizeof rep), "Courier");
}

TEST_F(FontNames, ECNamesFromTheDataFolder) {
  // The rows mix line ends and have a blank after the colon or none; neither may become part of
  // the local name, or the exact lookups below would fail.
  tarvotest::writeFile(dir.file("ecnames.txt"), "SimSun: \xE5\xAE\x8B\xE4\xBD\x93\r\nSimHei:\xE9\xBB\x91\xE4\xBD\x93\nno colon here\nKaiTi: k\n");
  ASSERT_EQ(ipSetCMapFolder(dir.path.c_str()), 0);
  EXPECT_STREQ(ipECNamesGetEnglish("\xE5\xAE\x8B\xE4\xBD\x93"), "SimSun");
  EXPECT_STREQ(ipECNamesGetEnglish("\xE9\xBB\x91\xE4\xBD\x93"), "SimHei");
  EXPECT_EQ(ipECNamesGetEnglish("k"), nullptr);  // after the line without ':'
  // The subset prefix is skipped before the lookup.
  EXPECT_TRUE(ipECNamesIsLocalName("ABCDEF+\xE5\xAE\x8B\xE4\xBD\x93"));
  EXPECT_FALSE(ipECNamesIsLocalName("SimSun"));
}

TEST_F(FontNames, NotoFontsForALanguageAndStyle) {
  // The order matters: the checks below use positions 0, 2, 4 and 8, and the two Arabic fonts must
  // stay adjacent to form one run.
  const char* names[] = {"Noto Sans Regular",      "Noto Sans Bold",        "Noto Serif Regular",
                         "Noto Sans Mono Regular", "Noto Sans Arabic Regular", "Noto Sans Arabic Bold",
                         "Noto Serif Thai Regular", "Noto Sans Thai Bold",  "DejaVu Sans"};
  const int32_t n = static_cast<int32_t>(std::size(names));
  FontListEntry* list = ipFontListCreate(n);
  ASSERT_NE(list, nullptr);
  for (int32_t i = 0; i < n; i++) snprintf(list[i].name, sizeof(list[i].name), "%s", names[i]);
  struct Case {
    const char* source;
    const char* language;
    const char* chosen;
  } cases[] = {
      {"Arial-Bold", "ar", "Noto Sans Arabic Bold"},      // the language's run, same style bits
      {"Arial", "Arabic", "Noto Sans Arabic Regular"},    // by language name; no style words either
      {"TimesNewRoman", "th", "Noto Serif Thai Regular"},  // no shared bit: fewest, first of equals
      {"DejaVuSansMono", "xx", "Noto Sans Mono Regular"},  // general Noto fonts keep the mono bit
      {"Helvetica-Bold", "de", "Noto Sans Bold"},
  };
  for (const Case& c : cases) {
    const char* chosen = ipFontListChooseForLanguage(list, n, c.source, c.language);
    ASSERT_NE(chosen, nullptr) << c.source;
    EXPECT_STREQ(chosen, c.chosen) << c.source << " " << c.language;
  }
  // Only the general rows' fonts stay general; a mono source never gets a proportional font.
  std::vector<FontListEntry*> all;
  for (int32_t i = 0; i < n; i++) all.push_back(&list[i]);
  int32_t count = 0;
  // The four are entries 0 to 3; the Arabic and Thai fonts and DejaVu Sans drop out. Only the
  // returned array is freed here, as its entries still belong to the list.
  FontListEntry** general = ipFontListGeneralNotoFonts(all.data(), n, &count);
  EXPECT_EQ(count, 4);
  free(general);
  FontListEntry* proportional[] = {&list[0], &list[2]};
  EXPECT_EQ(ipFontListBestStyleMatch(proportional, 2, IP_NAMESTYLE_MONO | IP_NAMESTYLE_BOLD), nullptr);
  int32_t run = 0;
  // The result is the index where the run starts, and its length comes back through the last
  // argument: entries 4 and 5.
  EXPECT_EQ(ipFontListFindNameRun(all.data(), n, "Noto Sans Arabic", &run), 4);
  EXPECT_EQ(run, 2);
  EXPECT_EQ(ipFontListChooseForLanguage(&list[8], 1, "Arial", "ar"), nullptr);  // no Noto font at all
  ipFontListFree(list, n);
}

}  // namespace
