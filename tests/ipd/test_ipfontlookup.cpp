// Fonts found by name: document entries by exact, unprefixed and display name, by family and
// style, style variants; installed entries loaded by name and by family and style; which
// characters a loaded font shows; sample codes.
#include "ipd/ipfontlookup.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "contentfixture.h"
#include "global/kvoError.h"
#include "ipd/ipcidfont.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfreetype.h"
#include "ipd/iprawfont.h"
#include "ipd/ipvisual.h"
#include "dmtest.h"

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


// Two fonts of one name: different dictionaries with different programs are both kept, the
// second under a new prefixed name (recorded as a change); with the same program both keep
// the name. A Type 3 font without a name is named and the name stored.
TEST_F(ContentPage, DocumentListKeepsFontsSharingAName) {
  const std::string resources =
      "<< /Font << "
      "/A << /Type /Font /Subtype /Type1 /BaseFont /F1 /FontDescriptor << /FontFile 5 0 R >> >> "
      "/B << /Type /Font /Subtype /Type1 /BaseFont /F1 /FontDescriptor << /FontFile 6 0 R >> >> "
      "/C << /Type /Font /Subtype /Type1 /BaseFont /F2 /FontDescriptor << /FontFile 5 0 R >> >> "
      "/D << /Type /Font /Subtype /Type1 /BaseFont /F2 /FontDescriptor << /FontFile 5 0 R >> >> "
      "/E << /Type /Font /Subtype /Type3 /CharProcs << >> /FontMatrix [1 0 0 1 0 0] >> "
      ">> >>";
  ASSERT_EQ(load("", resources, {{"<< >>", "%!PS-AdobeFont-1.0: F1"}, {"<< >>", "%!PS-AdobeFont-1.0: F1b"}}), 0);
  int32_t n = 0;
  FontListEntry* list = ipDocGetFontList(doc, &n);
  ASSERT_EQ(n, 5);
  std::map<std::string, int> names;
  std::string other;
  for (int32_t i = 0; i < n; i++) {
    const std::string name = ipDocFontListGetName(list, i);
    names[name]++;
    if (name.size() == 9 && name.substr(6) == "+F1") other = name;
  }
  EXPECT_EQ(names["F1"], 1);
  EXPECT_EQ(names["F2"], 2);
  EXPECT_EQ(names["type3Font0"], 1);
  ASSERT_FALSE(other.empty());
  for (int i = 0; i < 6; i++) EXPECT_TRUE(other[i] >= 'A' && other[i] <= 'Z') << other;
  int32_t changes = 0;
  const IPFontNameChange* change = ipDocGetFontNameChanges(doc, &changes);
  ASSERT_EQ(changes, 1);
  EXPECT_STREQ(change->oldName, "F1");
  EXPECT_STREQ(ipdm::probeName(change->fontDict, "BaseFont"), other.c_str());
  IPFont* t3 = resourceFont("E");
  EXPECT_STREQ(ipdm::probeName(t3->fontDict, "Name"), "type3Font0");
  // Accessors: runs of names, bad requests.
  const FontListEntry* second = ipFontListGetNthName(list, n, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_STRNE(second->name, list[0].name);
  EXPECT_EQ(ipFontListGetNthName(list, n, 4), nullptr);  // four runs of names
  EXPECT_STREQ(ipDocFontListGetName(list, -1), "");
  EXPECT_STREQ(ipDocFontListGetName(nullptr, 0), "");
  EXPECT_EQ(ipFontListGetFont(nullptr, 0), nullptr);
}

// Recording stops after the page on which more than 250 fonts were recorded.
TEST_F(ContentPage, DocumentListStopsAfterThePagePast250Fonts) {
  std::vector<std::string> b = dmtest::pagesDoc(3);
  for (int p = 0; p < 3; p++) {
    std::string fonts;
    for (int i = 0; i < 200; i++)
      fonts += "/F" + std::to_string(i) + " << /Type /Font /Subtype /Type1 /BaseFont /P" + std::to_string(p) + "F" +
               std::to_string(i) + " >> ";
    b[2 + p] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << " + fonts + ">> >> >>";
  }
  doc = open(dmtest::makePdf(b));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(ipDocGetFontCount(doc), 400);
}

// One object's fonts alone join the list: the text after it on the page does not.
TEST_F(ContentPage, ObjectFontsJoinAlone) {
  ASSERT_EQ(load("BT /A 12 Tf (ab) Tj ET BT /H 10 Tf (xy) Tj ET", kResources), 0);
  IPVis* first = page->first;
  while (first && first->type != IP_VIS_TEXT) first = ipVisNextInOrder(first);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(ipPageAddObjectFonts(page, first), 0) << kvoErrorMessage();
  int32_t n = 0;
  FontListEntry* list = ipDocGetFontList(doc, &n);
  ASSERT_EQ(n, 1);
  EXPECT_GE(ipFontListFindFont(list, n, resourceFont("A")), 0);
  EXPECT_EQ(ipPageAddObjectFonts(page, nullptr), 0);
}

// Merging the fonts of a display list into a document whose list was never built makes them
// the list; the characters each font showed are recorded once; text objects rebind by name.
TEST_F(ContentPage, DisplayListFontsMergeAndRebind) {
  ASSERT_EQ(load("BT /A 12 Tf (abca) Tj /H 10 Tf (xy) Tj /A 12 Tf (d) Tj ET", kResources), 0);
  ASSERT_EQ(ipDocAddDisplayListFonts(doc, page->first), 0) << kvoErrorMessage();
  int32_t n = 0;
  FontListEntry* list = ipDocGetFontList(doc, &n);
  ASSERT_EQ(n, 2);  // not the fonts the text does not use
  const int32_t a = ipFontListFindFont(list, n, resourceFont("A"));
  ASSERT_GE(a, 0);
  int32_t count = 0;
  IPUsedChar* chars = ipFontListLoadICharArray(list, a, &count);
  ASSERT_EQ(count, 4);
  std::string codes;
  for (int32_t i = 0; i < count; i++) codes += static_cast<char>(chars[i].code);
  EXPECT_EQ(codes, "abcd");
  EXPECT_EQ(chars[0].font, resourceFont("A"));
  free(chars);
  EXPECT_EQ(ipFontListLoadICharArray(nullptr, 0, &count), nullptr);
  EXPECT_EQ(count, 0);
  // A text object showing a font of another dictionary of the same name takes the list's font.
  IPVis* first = page->first;
  while (first && first->type != IP_VIS_TEXT) first = ipVisNextInOrder(first);
  ASSERT_NE(first, nullptr);
  IPFont stray = *resourceFont("H");
  first->u.text.font = &stray;
  EXPECT_EQ(ipDocRebindTextFonts(doc, page->first), 0);
  EXPECT_EQ(first->u.text.font, resourceFont("H"));
}

TEST_F(ContentPage, RebindWithoutDocumentFontsFails) {
  ASSERT_EQ(load(""), 0);
  EXPECT_EQ(ipDocRebindTextFonts(doc, page->first), 15);
  EXPECT_STREQ(kvoErrorMessage(), "No fonts in the document");
  kvoClearError();
}

// Showing one font's text: its text in the area is drawn black in fill mode, other text there
// fades, text outside and other objects are hidden.
TEST_F(ContentPage, ShowTextOfFontMarksTheList) {
  ASSERT_EQ(load("BT /A 12 Tf 3 Tr 10 700 Td (in) Tj ET BT /H 12 Tf 10 680 Td (other) Tj ET "
                 "BT /A 12 Tf 10 100 Td (out) Tj ET 0 0 10 10 re f",
                 kResources),
            0);
  KVORect area{760, 0, 600, 300};
  ipDocShowTextOfFont(page, "Arial", page->first, &area);
  std::vector<IPVis*> objects;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v))
    if (v->type != IP_VIS_GROUP) objects.push_back(v);
  ASSERT_EQ(objects.size(), 4u);
  EXPECT_EQ(ipTextGetRenderMode(objects[0]), 0);
  EXPECT_EQ(objects[0]->hidden, 0);
  EXPECT_FLOAT_EQ(objects[1]->opacity, 0.2f);
  EXPECT_EQ(objects[1]->hidden, 0);
  EXPECT_EQ(objects[2]->hidden, 1);
  EXPECT_EQ(objects[3]->hidden, 1);
}

// Accessors over an installed TrueType entry loaded into the document.
TEST_F(ContentPage, ListEntryAccessors) {
  ASSERT_EQ(load("", kResources), 0);
  FontListEntry* list = ipFontListCreate(1);
  snprintf(list[0].name, sizeof list[0].name, "DejaVuSans");
  list[0].filePath = strdup("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  IPFont* f = ipSystemFontLoadByName(list, 1, doc, "DejaVuSans", 0, 0);
  ASSERT_NE(f, nullptr) << kvoErrorMessage();
  EXPECT_GT(ipFontListGetCharCount(list, 0), 5000);
  EXPECT_STREQ(ipFontListGetProgramName(list, 0), "DejaVuSans");
  EXPECT_STREQ(ipFontListGetProgramName(nullptr, 0), "Error occured");
  char* family = ipFontListGetFamilyName(list, 0);
  EXPECT_STREQ(family, "DejaVuSans");  // the display family of the name
  free(family);
  EXPECT_STREQ(ipFontListGetSubFamilyName(list, 0, nullptr), "Regular");
  EXPECT_GT(ipFontGetMappableCount(f), 3000);
  int32_t n = 0;
  FontListEntry* docList = ipDocGetFontList(doc, &n);
  const int32_t h = ipFontListFindFont(docList, n, resourceFont("H"));
  EXPECT_FALSE(ipFontListIsEmbedded(docList, h));
  EXPECT_FALSE(ipFontListHasCMap(docList, h));
  ipFontListFree(list, 1);
}

// The codes a compact CID program draws (seven embedded subsets of a LuaTeX manual) are the
// codes whose CIDs the program has glyphs for, each asked for on its own.
TEST_F(ContentPage, CompactCidMappableCharsAreTheDrawnCids) {
  const char* path = "/usr/share/texlive/texmf-dist/doc/generic/hyph-utf8/hyph-utf8.pdf";
  IPDoc* manual = ipDocOpen(path);
  if (!manual) GTEST_SKIP() << path << " (texlive): " << kvoErrorMessage();
  int32_t n = 0;
  FontListEntry* list = ipDocGetFontList(manual, &n);
  int compared = 0;
  for (int32_t i = 0; i < n; i++) {
    IPFont* font = list[i].font;
    RawFontStruct* raw = font ? ipFontGetRawFont(font) : nullptr;
    if (!raw || raw->kind != IP_RAW_CIDCFF) continue;
    std::vector<uint16_t> asked;
    for (int32_t c = 1; c < 0xFFFF; c++)
      if (ipCFFGlyphForCID(raw, c) >= 0) asked.push_back(static_cast<uint16_t>(c));
    int32_t count = 0;
    uint16_t* codes = ipFontGetMappableChars(font, &count);
    EXPECT_EQ(std::vector<uint16_t>(codes, codes + count), asked) << list[i].name;
    EXPECT_GT(count, 0) << list[i].name;
    free(codes);
    compared++;
  }
  EXPECT_EQ(compared, 7);
  ipDocFree(manual);
  kvoClearError();
}

}  // namespace
