// Font audit: character sets from a PDF's first page, the per-name check against installed
// fonts, the HTML report and the fixes through resource pages.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "dmtest.h"
#include "fontbuild.h"
#include "ipd/ipcharset.h"
#include "ipd/ipfontfix.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipglyph.h"
#include "ipd/iprespage.h"
#include "ipd/ipsettings.h"

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string widths() {
  std::string w;
  for (int i = 32; i <= 255; i++) w += "600 ";
  return w;
}

// A simple font dictionary with widths (so not a standard font) and no program.
std::string simpleFont(const std::string& subtype, const std::string& name, const std::string& extra = "") {
  return "<< /Type /Font /Subtype /" + subtype + " /BaseFont /" + name +
         " /FirstChar 32 /LastChar 255 /Widths [" + widths() + "] /Encoding /WinAnsiEncoding " + extra + " >>";
}

class FontAuditTest : public dmtest::DocTest {
 protected:
  std::string fonts;
  void SetUp() override {
    DocTest::SetUp();
    fonts = dir.file("fonts");
    mkdir(fonts.c_str(), 0700);
    const std::string program = tarvotest::readFile(kDejaVu);
    ASSERT_FALSE(program.empty()) << kDejaVu;
    tarvotest::writeFile(fonts + "/DejaVuSans.ttf", program);
    const char* folders[] = {fonts.c_str()};
    ASSERT_EQ(ipSetSystemFontPath(folders, 1), 0);
    ipSetFontCachePath(dir.file("fontcache").c_str());
  }
  // One page showing the content with the font resources (objects 4: content, 5...: more).
  std::string page(const std::string& content, const std::string& fontRes, const std::vector<std::string>& more = {}) {
    std::vector<std::string> b = dmtest::pagesDoc(1);
    b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 594 828] /Contents 4 0 R /Resources << /Font << " + fontRes +
           " >> >> >>";
    b.push_back(doctest::PdfBuilder::stream("", content));
    for (const std::string& m : more) b.push_back(m);
    return dmtest::makePdf(b);
  }
  // A character-set file: the UTF-16 values shown through a ToUnicode map, one code each.
  std::string charSet(const std::vector<uint16_t>& values, const std::string& name = "charset.pdf") {
    std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def\n"
                       "1 begincodespacerange <00> <FF> endcodespacerange\n" +
                       std::to_string(values.size()) + " beginbfchar\n";
    std::string codes;
    char line[32];
    for (size_t i = 0; i < values.size(); i++) {
      snprintf(line, sizeof line, "<%02zX> <%04X>\n", i + 1, values[i]);
      cmap += line;
      snprintf(line, sizeof line, "%02zX", i + 1);
      codes += line;
    }
    cmap += "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
    const std::string path = dir.file(name);
    tarvotest::writeFile(path, page("BT /F1 12 Tf 10 700 Td <" + codes + "> Tj ET",
                                    "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 5 0 R >>",
                                    {doctest::PdfBuilder::stream("", cmap)}));
    return path;
  }
};

TEST_F(FontAuditTest, CharacterSetIsTheFirstPagesText) {
  const std::string path = charSet({'A', 0x2011, 'B', 'A'});
  int32_t count = 0;
  uint8_t* flags = loadCharacterSetForFlightCheck(path.c_str(), &count);
  ASSERT_NE(flags, nullptr);
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(flags['A'] && flags['B'] && flags['-']);
  EXPECT_FALSE(flags[0x2011]);
  free(flags);
  uint16_t* order = loadCharacterSetFromPDF(path.c_str(), &count);
  ASSERT_NE(order, nullptr);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(std::vector<uint16_t>(order, order + 4), (std::vector<uint16_t>{'A', 0x2011, 'B', 0}));
  free(order);
  EXPECT_EQ(loadCharacterSetForFlightCheck(dir.file("absent.pdf").c_str(), &count), nullptr);
  EXPECT_NE(kvoErrorCode(), 0);
}

TEST_F(FontAuditTest, ReportsMissingUnembeddedAndInstalledFonts) {
  // Required: A, e acute (WinAnsi) and A macron (not WinAnsi).
  const std::string set = charSet({'A', 0xE9, 0x100});
  // DejaVuSans: unembedded, its installed program has A macron; Nonesuch: nothing installed;
  // Symbol: never checked.
  IPDoc* doc = open(page("BT /F1 12 Tf (A) Tj /F2 12 Tf (A) Tj /F3 12 Tf (a) Tj ET",
                         "/F1 5 0 R /F2 6 0 R /F3 7 0 R",
                         {simpleFont("TrueType", "DejaVuSans"), simpleFont("Type1", "Nonesuch"),
                          "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"}));
  ASSERT_NE(doc, nullptr);
  int32_t n = 0;
  int error = -1;
  IPFontAudit* a = ipDocCheckFontsCharSets(doc, &n, set.c_str(), nullptr, 0, 1, &error);
  ASSERT_NE(a, nullptr) << kvoErrorMessage();
  EXPECT_EQ(error, 0);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(a[0].name, "DejaVuSans");
  EXPECT_EQ(a[0].missingCount, 0);  // the installed font shows A macron
  EXPECT_EQ(a[0].onDisk, 1);
  EXPECT_EQ(a[0].unembeddedCount, 1);
  EXPECT_EQ(a[0].noToUnicodeCount, 1);
  EXPECT_EQ(a[0].manyToOneCount, 0);
  EXPECT_EQ(a[0].ownStyle, 0);
  EXPECT_STREQ(a[1].name, "Nonesuch");
  ASSERT_EQ(a[1].missingCount, 1);
  EXPECT_EQ(a[1].missing[0], 0x100);
  EXPECT_EQ(a[1].missing[1], 0);
  EXPECT_EQ(a[1].onDisk, 0);
  EXPECT_EQ(std::vector<uint16_t>(a[1].chars, a[1].chars + 4), (std::vector<uint16_t>{'A', 0xE9, 0x100, 0}));
  EXPECT_TRUE(ipFontAuditAnyMissing(a, n));
  int32_t pos = 0;
  EXPECT_EQ(ipFontAuditNextMissing(a, n, &pos), &a[1]);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(ipFontAuditNextMissing(a, n, &pos), nullptr);
  EXPECT_EQ(pos, 0);

  // The fix embeds the installed DejaVu Sans through resource pages; its record then has an
  // embedded font of the name. Nonesuch cannot be fixed.
  const std::string tmpl = dir.file("template.pdf");
  tarvotest::writeFile(tmpl, dmtest::makePdf(dmtest::pagesDoc(1)));
  int fixed = 0;
  ASSERT_EQ(ipDocPerformFontFixes(doc, a, n, set.c_str(), tmpl.c_str(), &fixed, nullptr), 0) << kvoErrorMessage();
  EXPECT_EQ(fixed, 1);
  EXPECT_TRUE(ipDocHasResourcePages(doc));
  ipFontAuditFree(a, n);
  a = ipDocCheckFontsCharSets(doc, &n, set.c_str(), nullptr, 0, 0, &error);
  ASSERT_NE(a, nullptr);
  ASSERT_GE(n, 1);
  // The record takes the name of its first font, which is the embedded subset when its random
  // six-letter tag sorts before the plain name.
  std::string first = a[0].name;
  if (first.size() > 7 && first[6] == '+') first = first.substr(7);
  EXPECT_EQ(first, "DejaVuSans");
  EXPECT_EQ(a[0].missingCount, 0);
  EXPECT_EQ(a[0].fontCount, 2);
  EXPECT_EQ(a[0].unembeddedCount, 1);  // partly embedded now
  // Nothing left to fix is no failure and no cancel.
  a[0].onDisk = 0;
  fixed = 1;
  EXPECT_EQ(ipDocPerformFontFixes(doc, a, 1, set.c_str(), tmpl.c_str(), &fixed, nullptr), 0);
  EXPECT_EQ(fixed, 0);
  ipFontAuditFree(a, n);
}

// The replacement for a font with missing letters must show all of its text; the line ends and
// blanks of that text need no glyph.
TEST_F(FontAuditTest, CoveringFaceNeedsNoGlyphForLineEnds) {
  IPDoc* doc = open(page("BT /F1 12 Tf (A) Tj ET", "/F1 5 0 R", {simpleFont("Type1", "Nonesuch")}));
  ASSERT_NE(doc, nullptr);
  struct Cover {
    const char16_t* text;
    int covers;
  } covers[] = {{u"AB\r\nC\tD \u00A0E\u0085", 1}, {u"A\u4E00", 0}};
  for (const Cover& c : covers) {
    int shown = -1;
    EXPECT_NE(ipFontFindCovering(doc, nullptr, "DejaVu Sans", c.text, &shown), nullptr) << kvoErrorMessage();
    EXPECT_EQ(shown, c.covers);
  }
}

// An embedded subset keeps its program's full cmap but empties the glyphs it dropped: a letter
// whose glyph draws nothing is missing, a blank whose glyph is empty is not.
TEST_F(FontAuditTest, SubsetLettersWithEmptyGlyphsAreMissing) {
  using namespace fontbuild;
  const std::string box = simpleGlyph({{{50, 0, true}, {550, 0, true}, {550, 700, true}, {50, 700, true}}});
  // Glyphs: .notdef, space (empty), A (drawn), B (emptied); space and no-break space, A and B
  // in the cmap. The ToUnicode map has the codes the page shows.
  const std::string program =
      trueType({box, "", box, ""}, {600, 250, 600, 600},
               cmap({{3, 1, format4({{0x20, 0x20, 1 - 0x20}, {0x41, 0x42, 2 - 0x41}, {0xA0, 0xA0, 1 - 0xA0}})}}));
  const std::string toUnicode =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /U def\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "2 beginbfchar <0001> <0020> <0002> <0041> endbfchar endcmap CMapName currentdict /CMap defineresource pop "
      "end end";
  const std::string set = charSet({'A', ' ', 'B', 0xA0});
  IPDoc* doc = open(page(
      "BT /F1 12 Tf <00020001> Tj ET", "/F1 5 0 R",
      {"<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Subset /Encoding /Identity-H /DescendantFonts [6 0 R] "
       "/ToUnicode 9 0 R >>",
       "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Subset /CIDSystemInfo << /Registry (Adobe) "
       "/Ordering (Identity) /Supplement 0 >> /CIDToGIDMap /Identity /FontDescriptor 7 0 R /W [1 [250 600 600]] >>",
       "<< /Type /FontDescriptor /FontName /ABCDEF+Subset /Flags 32 /FontBBox [0 0 600 700] /ItalicAngle 0 "
       "/Ascent 700 /Descent 0 /CapHeight 700 /StemV 80 /FontFile2 8 0 R >>",
       doctest::PdfBuilder::stream("/Length1 " + std::to_string(program.size()), program),
       doctest::PdfBuilder::stream("", toUnicode)}));
  ASSERT_NE(doc, nullptr);
  IPFont* font = ipDocFontListFindUnprefixed(doc, "Subset");
  ASSERT_NE(font, nullptr);
  struct Char {
    uint32_t unicode;
    bool shown;
  } chars[] = {{'A', true}, {'B', false}, {' ', true}, {0xA0, true}, {'C', false}};
  for (const Char& c : chars) {
    EXPECT_EQ(ipFontMapsUnicode(font, c.unicode), c.shown) << c.unicode;
    int visible = 1;
    EXPECT_EQ(ipFontCheckChar(font, c.unicode, nullptr, &visible, 0), c.shown ? 0 : 26) << c.unicode;
    kvoClearError();
  }
  int32_t n = 0;
  int error = -1;
  IPFontAudit* a = ipDocCheckFontsCharSets(doc, &n, set.c_str(), nullptr, 0, 0, &error);
  ASSERT_NE(a, nullptr) << kvoErrorMessage();
  EXPECT_EQ(error, 0);
  ASSERT_EQ(n, 1);
  ASSERT_EQ(a[0].missingCount, 1);
  EXPECT_EQ(a[0].missing[0], 'B');
  ipFontAuditFree(a, n);
}

TEST_F(FontAuditTest, SymbolFontGivesNoRecordMissingSetFails) {
  const std::string set = charSet({'A'});
  IPDoc* doc = open(page("BT /F1 12 Tf (a) Tj ET", "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"));
  ASSERT_NE(doc, nullptr);
  int32_t n = -1;
  int error = -1;
  EXPECT_EQ(ipDocCheckFontsCharSets(doc, &n, set.c_str(), nullptr, 0, 0, &error), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(error, 0);
  // A missing character-set file is an error, not an empty result.
  EXPECT_EQ(ipDocCheckFontsCharSets(doc, &n, dir.file("none.pdf").c_str(), nullptr, 0, 0, &error), nullptr);
  EXPECT_NE(error, 0);
}

TEST_F(FontAuditTest, ReportEscapesNamesAndLaysOutTheMissingTable) {
  IPFontAudit* a = ipFontAuditCreate(1);
  ASSERT_NE(a, nullptr);
  snprintf(a->name, sizeof a->name, "<b>x");
  const uint16_t missing[] = {'A', 'B', 'C', 'D', 'E', 0x7F, '&', 0};
  a->missing = static_cast<uint16_t*>(malloc(sizeof missing));
  memcpy(a->missing, missing, sizeof missing);
  a->missingCount = 7;
  a->fontCount = 2;
  a->unembedded = static_cast<char**>(calloc(2, sizeof(char*)));
  a->unembedded[0] = strdup("F&1");
  a->unembeddedCount = 1;
  a->unembeddedCapacity = 2;
  IPTokenTextInfo token{};
  char16_t text[] = u"<<a & b>>";
  token.text = text;
  char font[] = "<i>";
  char* fontList[] = {font};
  token.fonts = fontList;
  token.fontCount = 1;
  const char* spaces[] = {"DeviceRGB", "Lab<1>"};
  const std::string path = dir.file("report.html");
  FILE* f = ipFontReportBegin(path.c_str(), "doc<1>.pdf");
  ASSERT_NE(f, nullptr);
  ipFontReportWrite(a, 1, f, &token, 1, nullptr, 0, 0, spaces, 2);
  ipFontReportEnd(f);
  const std::string html = tarvotest::readFile(path);
  EXPECT_NE(html.find("<TITLE>Report For doc&lt;1&gt;.pdf</TITLE>"), std::string::npos) << html;
  EXPECT_NE(html.find("<H4>Font:\t&lt;b&gt;x</H4>"), std::string::npos);
  EXPECT_EQ(html.find("<b>x"), std::string::npos);
  EXPECT_NE(html.find("&lt;&lt;a &amp; b&gt;&gt;<BR>fonts: (&lt;i&gt;)"), std::string::npos);
  // An empty first row, then five cells and two.
  const std::string rows = "<TR ALIGN=CENTER></TR><TR ALIGN=CENTER><TD>&lt;0041&gt;<BR>\"&#65;\"</TD>\n";
  EXPECT_NE(html.find(rows), std::string::npos);
  EXPECT_NE(html.find("</TR><TR ALIGN=CENTER><TD>&lt;007F&gt;<BR>\"&#8226;\"</TD>\n<TD>&lt;0026&gt;<BR>\"&#38;\"</TD>\n</TR>"),
            std::string::npos);
  EXPECT_NE(html.find("This font is partially unembedded"), std::string::npos);
  EXPECT_NE(html.find("Lab&lt;1&gt;<BR>"), std::string::npos);
  EXPECT_EQ(html.substr(html.size() - 16), "</BODY>\n\n</HTML>");
  ipFontAuditFree(a, 1);
  if (tarvotest::haveProgram("xmllint")) {
    tarvotest::RunResult r = tarvotest::runProgram({"xmllint", "--html", "--noout", path});
    EXPECT_EQ(r.status, 0) << r.out;
  }
}

TEST(FontAuditRect, BogusValues) {
  struct Case {
    KVORect r;
    bool bogus;
  } cases[] = {{{0, 0, 0, 0}, false},
               {{1000000, -1000000, 0, 5}, false},
               {{1000001, 0, 0, 0}, true},
               {{0, -1000001, 0, 0}, true},
               {{0, 0, 2e9f, 0}, true},
               {{0, 0, 0, -3e7f}, true}};
  for (const Case& c : cases) EXPECT_EQ(ipRectIsBogus(c.r), c.bogus) << c.r.top << " " << c.r.left;
}

}  // namespace
