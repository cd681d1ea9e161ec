// The font browser's families: runs of a list walked backwards with repeated styles numbered,
// document families merged by name with each style once, the opening rows with recently used
// families first, the filter's reversed groups, and the variation chosen for a family.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows/source/tavi/FontFamilies.h"

namespace {

std::string labels(const FontBrowserFamily& f) {
  std::string out = f.name + ":";
  for (const FontBrowserVariation& v : f.variations) out += " " + v.label + "#" + std::to_string(v.fontIndex);
  return out;
}

std::string names(const std::vector<FontFamilyRow>& rows) {
  std::string out;
  for (const FontFamilyRow& r : rows) out += (r.family ? r.family->name : std::string("--")) + " ";
  return out;
}

TEST(FontFamilies, RunsWalkedBackwardsWithRepeatedStylesNumbered) {
  std::vector<FontBrowserFamily> f = LoadFonts({{"Sans", "Regular", "Sans"},
                                              {"Sans", "Regular", "Sans"},
                                              {"Sans", "Bold", "Sans Bold"},
                                              {"", "Regular", "X"},
                                              {"Sans", "Regular", "Sans"}},
                                             2);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(labels(f[0]), "Sans: Regular#4");
  EXPECT_EQ(labels(f[1]), "<Unknown>: Regular#3");
  EXPECT_EQ(labels(f[2]), "Sans: Bold#2 Regular 0#1 Regular 1#0");
  EXPECT_EQ(f[2].position, 2);
  EXPECT_EQ(f[2].kind, 2);

  // The document's: one family per name, ascending, each style once with its lower index.
  std::vector<FontBrowserFamily> doc = AddDocFamiliesToListControl(f);
  ASSERT_EQ(doc.size(), 2u);
  EXPECT_EQ(labels(doc[0]), "<Unknown>: Regular#3");
  EXPECT_EQ(labels(doc[1]), "Sans: Regular#0 Bold#2");
  EXPECT_EQ(doc[1].variations[1].key, "Bold");
  EXPECT_EQ(doc[1].kind, 1);
}

TEST(FontFamilies, RowsAtOpeningAndFiltered) {
  std::vector<FontBrowserFamily> installed = LoadFonts(
      {{"Arial", "Regular", "Arial"}, {"Times", "Regular", "Times"}, {"Mono", "Bold Italic", "Mono BoldItalic"}}, 2);
  std::vector<FontBrowserFamily> doc =
      AddDocFamiliesToListControl(LoadFonts({{"Zed", "Regular", "Zed"}, {"Apex", "Regular", "Apex"}}, 1));
  struct Case {
    const std::vector<FontBrowserFamily>* document;
    std::vector<std::string> recent;  // most recent first
    std::string filter;
    std::string rows;
  };
  const std::vector<FontBrowserFamily> none;
  const Case cases[] = {
      {&doc, {}, "", "Apex Zed -- Arial Times Mono "},
      // Recent: newest first, a family listed once at its oldest name's place; a document family
      // a recorded name leads to leaves the document group.
      {&doc, {"Mono BoldItalic", "Zed", "Arial", "Mono BoldItalic"}, "", "Zed Arial Mono Apex -- Arial Times Mono "},
      {&none, {"Times", "Nowhere"}, "", "Times -- Arial Times Mono "},
      {&none, {"Nowhere"}, "", "Arial Times Mono "},
      // Filtered: upper-cased anywhere; document matches, a separator, installed matches, both reversed.
      {&doc, {"Zed"}, "e", "Zed Apex -- Times "},
      {&doc, {}, "ARI", "Arial "},
      {&doc, {}, "q", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(names(fontFamilyFilter(*c.document, installed, c.recent, c.filter)), c.rows) << c.filter;
}

TEST(FontFamilies, TheVariationChosenAndTheSelectionsRow) {
  FontBrowserFamily family = LoadFonts({{"F", "Bold Italic", "F BI"}, {"F", "Regular", "F"}, {"F", "Light", "F L"}}, 2)[0];
  // Variations in walking order: Light, Regular, Bold Italic.
  EXPECT_EQ(fontChooseVariation(family, "bolditalic"), 2);
  EXPECT_EQ(fontChooseVariation(family, "Condensed"), 1);  // else regular
  EXPECT_EQ(fontChooseVariation(family, ""), 1);
  FontBrowserFamily noRegular = LoadFonts({{"G", "Bold", "G B"}, {"G", "Wide", "G W"}}, 2)[0];
  EXPECT_EQ(fontChooseVariation(noRegular, "Thin"), 0);
  EXPECT_EQ(fontChooseVariation(FontBrowserFamily{}, "x"), -1);

  std::vector<FontBrowserFamily> installed = {family};
  std::vector<FontFamilyRow> rows = fontFamilyRows({}, installed, {});
  int variation = 9;
  EXPECT_EQ(fontInitialRow(rows, "F L", &variation), 0);
  EXPECT_EQ(variation, 0);
  EXPECT_EQ(fontInitialRow(rows, "No Common Font", &variation), -1);
  EXPECT_EQ(variation, -1);
  EXPECT_EQ(fontInitialRow(rows, "F X", &variation), -1);
  EXPECT_EQ(fontInitialRow(rows, "", nullptr), -1);
}

}  // namespace
