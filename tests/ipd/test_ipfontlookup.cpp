// Fonts found by name: document entries by exact, unprefixed and display name, by family and
// style, style variants; installed entries loaded by name and by family and style; which
// characters a loaded font shows; sample codes.
#include "ipd/ipfontlookup.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "contentfixture.h"
#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfreetype.h"
#include "ipd/iprawfont.h"

namespace {

using contenttest::ContentPage;

const char* kResources =
    "<< /Font << "
    "/A << /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial /FirstChar 32 /LastChar 32 /Widths [278] >> "
    "/H << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
    "/HB << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >> "
    "/T << /Type /Font /Subtype /Type1 /BaseFont /Times-Italic >> "
    ">> >>";

TEST_F(ContentPage, DocumentFontsByNameFamilyAndStyle) {
  ASSERT_EQ(load("", kResources), 0);
  int32_t n = 0;
  FontListEntry* list = ipDocGetFontList(doc, &n);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(ipDocGetFontList(doc, nullptr), list);  // kept in the document
  IPFont* arial = resourceFont("A");
  IPFont* helvetica = resourceFont("H");
  IPFont* bold = resourceFont("HB");
  EXPECT_EQ(ipFontListFindFont(list, n, bold) >= 0, true);
  EXPECT_STREQ(ipFontListGetNameOfFont(list, n, helvetica), "Helvetica");
  // Any six-character prefix is dropped on both sides.
  EXPECT_EQ(ipDocFindFontByName(doc, "QRSTUV+Arial", 0, 0), arial);
  EXPECT_EQ(ipDocFontListFindUnprefixed(doc, "Arial"), arial);
  EXPECT_EQ(ipDocFontListFindExact(doc, "Arial"), nullptr);
  EXPECT_EQ(ipDocFontListFindExact(doc, "Helvetica-Bold"), bold);
  EXPECT_EQ(ipDocFontListFindStyled(doc, "Helvetica", 1), bold);
  EXPECT_EQ(ipDocFontListFindStyled(doc, "Helvetica", 2), nullptr);
  EXPECT_EQ(ipDocFindFontInDocList(doc, "Helvetica-Bold"), bold);
  int found = 0;
  EXPECT_EQ(ipFontGetStyleVariant(doc, helvetica, 1, &found), bold);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(ipFontGetStyleVariant(doc, bold, 1, &found), bold);
  int32_t count = 0;
  IPFont** italic = ipSystemFontGetMatchingFontsArray(doc, &count, "Times-Italic", -1, 1, 1);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(italic[0], resourceFont("T"));
  free(italic);
  EXPECT_EQ(ipSystemFontGetMatchingFontsArray(doc, &count, "Times-Italic", -1, 0, 1), nullptr);
  struct Style {
    const char* name;
    int style;
  } styles[] = {{"Helvetica", 0}, {"HelveticaBold", 1}, {"TimesItalic", 2}, {"ArialBoldOblique", 3}};
  for (const Style& s : styles) EXPECT_EQ(ipFontGetStyle(s.name, nullptr), s.style) << s.name;
}

TEST_F(ContentPage, InstalledFontsLoadByNameAndStyle) {
  ASSERT_EQ(load("", kResources), 0);
  FontListEntry* list = ipFontListCreate(2);
  const char* files[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                         "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};
  const char* names[] = {"DejaVu Sans", "DejaVu Sans Bold"};
  for (int i = 0; i < 2; i++) {
    snprintf(list[i].name, sizeof list[i].name, "%s", names[i]);
    list[i].filePath = strdup(files[i]);
  }
  IPFont* bold = ipSystemFontLoadByName(list, 2, doc, "DejaVuSans-Bold", 1, 0);
  ASSERT_NE(bold, nullptr) << kvoErrorMessage();
  EXPECT_EQ(list[1].font, bold);
  EXPECT_EQ(ipSystemFontLoadByName(list, 2, doc, "dejavu sans bold", 0, 0), bold);  // case ignored, loaded once
  EXPECT_EQ(ipSystemFontLoadStyled(list, 2, doc, "DejaVuSans", 1), bold);
  EXPECT_EQ(ipSystemFontLoadByName(list, 2, doc, "Bo", 1, 0), nullptr);
  struct Char {
    uint32_t unicode;
    bool shown;
  } chars[] = {{'A', true}, {0x3A9, true}, {0x4E00, false}, {0xE000, false}};
  for (const Char& c : chars) EXPECT_EQ(ipFontMapsUnicode(bold, c.unicode), c.shown) << c.unicode;
  ipFontListFree(list, 2);
}

TEST(FontSamples, AtMostNineDistinctCodes) {
  IPFont font{};
  for (uint16_t c : {65, 66, 65, 67, 68, 69, 70, 71, 72, 73, 74, 75}) ipFontNoteSampleCode(&font, c);
  const uint16_t want[10] = {65, 66, 67, 68, 69, 70, 71, 72, 73, 0};
  for (int i = 0; i < 10; i++) EXPECT_EQ(font.sampleCodes[i], want[i]) << i;
}

}  // namespace
