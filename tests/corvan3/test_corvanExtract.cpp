// The export settings, the rules derived from them, the option summary, the output maps of the
// formats, and the link and style-sheet macros the templates use.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "corvan3/corvanExtract.h"
#include "corvan3/corvanPage.h"
#include "corvan3/corvanStyle.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "global/kvoOutputMap.h"
#include "ipd/ipd.h"
#include "runway2/bookmarks.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoStyle.h"
#include "runway2/runway.h"
#include "runway2/styleMacros.h"
#include "support/testsupport.h"

namespace {

TEST(ExportSettings, DerivedRules) {
  ExportSettings s;
  s.filePerPage = 0;
  s.outputFormat = CORVAN_HTML4_CSS;
  s.retainLayout = 1;
  EXPECT_TRUE(corvanFilePerPage(&s));  // positioned layout is always per page
  s.threadCount = 1;
  EXPECT_FALSE(corvanFilePerPage(&s));
  EXPECT_FALSE(corvanRetainLayout(&s));  // thread export keeps no layout
  s.threadCount = 0;
  s.filePerPage = 1;
  s.outputFormat = CORVAN_EPUB;
  EXPECT_FALSE(corvanFilePerPage(&s));  // EPUB never
  s.outputFormat = CORVAN_PALM;
  EXPECT_FALSE(corvanRetainLayout(&s));
  // Dehyphenation: off with line breaks kept, and for layout in formats 0, 1 and 4.
  struct {
    int32_t format, retain, lineBreaks;
    bool dehyphenate;
  } cases[] = {{0, 0, 0, true}, {0, 1, 0, false}, {1, 1, 0, false}, {4, 1, 0, false},
               {3, 1, 0, true}, {3, 0, 1, false}};
  for (const auto& c : cases) {
    ExportSettings d;
    d.outputFormat = c.format;
    d.retainLayout = c.retain;
    d.preserveLineBreaks = c.lineBreaks;
    EXPECT_EQ(corvanDehyphenate(&d), c.dehyphenate) << c.format << " " << c.retain << " " << c.lineBreaks;
  }
  EXPECT_TRUE(corvanIsPlainBackground("WHITE"));
  EXPECT_TRUE(corvanIsPlainBackground("#000000"));
  EXPECT_FALSE(corvanIsPlainBackground("#ffffff"));
  EXPECT_STREQ(corvanFormatExtension(9), ".lxd");
  EXPECT_STREQ(corvanImageExtension(3), ".tif");
  EXPECT_STREQ(corvanImageExtension(7), "");
}

TEST(ExportSettings, FromPreferenceTexts) {
  ExportSettings s;
  corvanSettingsFromValues(&s, {{"Output Format", "7"}, {"Background image in HTML", "(null)"},
                                {"Link text for next", "Weiter"}, {"Unknown Key", "1"}});
  EXPECT_EQ(s.outputFormat, 7);
  EXPECT_EQ(s.backgroundImage, "");
  EXPECT_EQ(s.linkNext, u"Weiter");
  EXPECT_FALSE(s.hasBackgroundColour);  // the key was missing
  EXPECT_EQ(corvanSettingSet(&s, "Output Images", "0"), 0);
  EXPECT_EQ(s.outputImages, 0);
  EXPECT_EQ(corvanSettingSet(&s, "No Such Key", "1"), KVO_ERR_INVALID_ARG);
}

TEST(ExportSettings, OptionSummary) {
  ExportSettings html;
  html.outputFormat = CORVAN_HTML_SIMPLE;
  html.outputImages = 0;
  html.retainLayout = 1;
  html.hyperlinks = 0;
  html.filePerPage = 0;
  html.useFrames = 0;
  EXPECT_STREQ(corvanOptionSummary(&html, 0), "Simple HTML with layout, bookmarks.");
  EXPECT_STREQ(corvanOptionSummary(&html, 1), "Simple HTML, bookmarks.");

  ExportSettings pictures;
  pictures.outputText = 0;
  pictures.imageFormat = 0;
  pictures.scaleMode = 4;
  pictures.renderRez = 2;
  EXPECT_STREQ(corvanOptionSummary(&pictures, 0), "JPEG, resampled to 150 dpi.");

  ExportSettings rtf;
  rtf.outputFormat = CORVAN_RTF;
  rtf.filePerPage = 0;
  rtf.hyperlinks = 0;
  rtf.bookmarks = 0;
  EXPECT_STREQ(corvanOptionSummary(&rtf, 0), "RTF + images.");

  pictures.scaleMode = 2;
  pictures.yScale = 600;
  pictures.renderDepth = 3;
  EXPECT_STREQ(corvanOptionSummary(&pictures, 0), "JPEG, max size *,600 pixels, greyscale rendering.");
}

std::string mapped(OutputMap* map, ichar code) {
  ichar buffer[64];
  int32_t n = kvoOutputMapGetChar(map, code, buffer, 64);
  if (n < 0) return "<none>";
  char* u = istrtoUTF8Alloc(buffer);
  std::string s = u ? u : "";
  free(u);
  return s;
}

TEST(OutputMaps, RowsOfTheFormats) {
  ExportSettings s;
  OutputMap* htmlMap = corvanOutputMapFromTable(CORVAN_MAP_HTML, &s);
  ASSERT_NE(htmlMap, nullptr);
  EXPECT_EQ(mapped(htmlMap, '<'), "&lt;");
  EXPECT_EQ(mapped(htmlMap, 0xA1), "&iexcl;");
  // Latin-1 codes without an entity: numeric references, never a raw byte of an undeclared encoding
  EXPECT_EQ(mapped(htmlMap, 0xA0), "&#x00a0;");
  EXPECT_EQ(mapped(htmlMap, 0xED), "&#x00ed;");
  EXPECT_EQ(mapped(htmlMap, 0xFE), "&Thorn;");  // the table's irregular row
  EXPECT_EQ(mapped(htmlMap, 7), " ");
  kvoOutputMapFree(htmlMap);
  OutputMap* rtfMap = corvanOutputMapFromTable(CORVAN_MAP_RTF, &s);
  ASSERT_NE(rtfMap, nullptr);
  EXPECT_EQ(mapped(rtfMap, 0xE9), "\\uc1\\u233\\'e9");
  EXPECT_EQ(mapped(rtfMap, '{'), "\\{");
  EXPECT_EQ(mapped(rtfMap, '\\'), "\\\\");
  kvoOutputMapFree(rtfMap);
  OutputMap* sylk = corvanOutputMapFromTable(CORVAN_MAP_SPREADSHEET, &s);
  ASSERT_NE(sylk, nullptr);
  EXPECT_EQ(mapped(sylk, ';'), ";;");
  EXPECT_EQ(mapped(sylk, '"'), "\"\"");
  EXPECT_EQ(mapped(sylk, 10), "");
  kvoOutputMapFree(sylk);
}

class ExportMacros : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  Runway* r = nullptr;
  KVODoc* doc = nullptr;
  KVOStyle* style = nullptr;

  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    r = runwayCreate(nullptr);
    ASSERT_NE(r, nullptr);
    doc = kvoDocOpen(r, (tarvotest::corpusDir() + "/qpdf/11-pages.pdf").c_str(), 0);
    ASSERT_NE(doc, nullptr);
    style = kvoStyleCreate(r);
    ASSERT_NE(style, nullptr);
  }
  void TearDown() override {
    kvoStyleFree(style);
    kvoDocFree(doc);
    runwayFree(r);
    ipdTerminate();
  }
  std::string expand(const char* text) {
    int32_t n = 0;
    kvoClearError();
    istr out = kvoDocExpandTextC(style, doc, text, &n);
    if (!out) return "error " + std::to_string(kvoErrorCode());
    char* u = istrtoUTF8Alloc(out);
    std::string s = u ? u : "";
    free(u);
    free(out);
    return s;
  }
};

// A link address never leaves its attribute or field instruction.
TEST_F(ExportMacros, LinkAddressesAreEscaped) {
  BookmarkOutput* out = bookmarkOutputOf(doc);
  ASSERT_NE(out, nullptr);
  out->linkAddress = "http://x/?a=1&b=\"><script>alert(1)</script>";
  EXPECT_EQ(expand("<a href=\"[URL]\">"),
            "<a href=\"http://x/?a=1&amp;b=&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\">");
  out->linkAddress = "file:C:\\a}{\\field \"x\"";
  EXPECT_EQ(expand("HYPERLINK \"[RTF_URL]\""), "HYPERLINK \"file:C:\\\\\\\\a\\}\\{\\\\\\\\field %22x%22\"");
  out->linkAddress = nullptr;
  EXPECT_EQ(expand("[URL]"), "");
}

TEST_F(ExportMacros, TargetsPagesAndPendingAnchors) {
  doc->bookmarkTarget = 7;
  doc->bookmarkPage = 2;
  EXPECT_EQ(expand("[TARGET] [PAGEREF] [PAGEREF 1]"), "t7 03 04");
  BookmarkOutput* out = bookmarkOutputOf(doc);
  out->pendingDestination = 5;
  EXPECT_EQ(expand("[HYPERDEST]|[IFHYPERDEST 'name'][IFHYPERDEST 'again']"), "t5|name");
  EXPECT_EQ(expand("[HYPERDEST]"), "");
  EXPECT_EQ(expand("[PAGEREF 1 2]"), "error 7");
}

TEST_F(ExportMacros, StyleSheetWrittenWithExpandedName) {
  tarvotest::TempDir tmp;
  EXPECT_EQ(CSSStyleWrite(doc, style, tmp.path.c_str()), KVO_ERR_NO_SUCH_OBJECT);  // none set
  ASSERT_EQ(cssStyleSetPath(style, "none"), 0);
  EXPECT_EQ(CSSStyleWrite(doc, style, tmp.path.c_str()), KVO_ERR_NO_SUCH_OBJECT);
  ASSERT_EQ(cssStyleSetPath(style, "css/[FILENAME].css"), 0);
  ASSERT_EQ(cssStyleSetFormat(style, u"BODY {margin: 0}\n"), 0);
  ASSERT_EQ(CSSStyleWrite(doc, style, tmp.path.c_str()), 0);
  EXPECT_EQ(tarvotest::readFile(tmp.file("css/11-pages.css")), "BODY {margin: 0}\n");
  EXPECT_EQ(cssStyleSetDef(style, "paradef", u"#p {}"), 0);
  EXPECT_EQ(cssStyleSetDef(style, "Other", u"x"), KVO_ERR_INVALID_ARG);
}

}  // namespace

namespace {

class ExportRun : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  Runway* r = nullptr;
  KVODoc* appDoc = nullptr;

  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    r = runwayCreate(nullptr);
    ASSERT_NE(r, nullptr);
    appDoc = kvoDocOpen(r, (tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf").c_str(), 0);
    ASSERT_NE(appDoc, nullptr);
  }
  void TearDown() override {
    kvoDocFree(appDoc);
    runwayFree(r);
    ipdTerminate();
  }
  // An EPUB export of the sample's first pages into tmp ("book.epub", content in tmp/work).
  void epubSettings(ExportSettings* s, const tarvotest::TempDir& tmp, int32_t format, int32_t lastPage) {
    s->runway = r;
    s->installFolder = tarvotest::resourcesDir();
    s->outputFormat = format;
    s->outputImages = 0;
    s->lastPage = lastPage;
    s->outputFolder = tmp.file("work");
    s->epubTarget = tmp.path;
    s->outputName = "book.epub";
    s->doc = appDoc;
  }
};

// Thread export switches "Retain Layout" off for its own run only; the application's document
// stays the application's.
TEST_F(ExportRun, ThreadModeRestoresRetainLayout) {
  ExportSettings s;
  s.runway = r;
  s.outputFormat = CORVAN_HTML4;
  s.retainLayout = 1;
  s.lastPage = 3;
  s.doc = appDoc;
  ASSERT_EQ(corvanExportOpen(&s, kvoDocGetIPDoc(appDoc), 1), 0) << kvoErrorMessage();
  EXPECT_EQ(s.threadCount, 1);  // no article threads: one
  EXPECT_EQ(s.retainLayout, 0);
  EXPECT_NE(s.doc, appDoc);
  EXPECT_FLOAT_EQ(s.pageShare, 2500.0f);
  corvanExportClose(&s);
  EXPECT_EQ(s.retainLayout, 1);
  EXPECT_EQ(s.doc, nullptr);
  EXPECT_EQ(kvoDocGetNumPages(appDoc), 4);  // still the caller's, unfreed
}

// A PalmDOC book with an encoding is UTF-8 throughout: typographic quotes are written as
// themselves, not as code-page bytes that the conversion would turn into control characters.
TEST_F(ExportRun, EncodedPalmDocKeepsQuotes) {
  tarvotest::TempDir tmp;
  ExportSettings s;
  s.runway = r;
  s.installFolder = tarvotest::resourcesDir();
  s.outputFormat = CORVAN_PALM;
  s.characterEncoding = 0;
  s.outputImages = 0;
  s.filePerPage = 0;
  s.lastPage = 0;
  s.outputFolder = tmp.path;
  s.outputName = "book.pdb";
  s.doc = appDoc;
  ASSERT_EQ(corvanExportPages(&s), 0) << kvoErrorMessage();
  std::string db;
  if (FILE* f = fopen(tmp.file("book.pdb").c_str(), "rb")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) db.append(buf, n);
    fclose(f);
  }
  EXPECT_NE(db.find("\xE2\x80\x9CHuardest"), std::string::npos);
  EXPECT_EQ(db.find("\xC2\x93"), std::string::npos);
}

TEST_F(ExportRun, FormatOutsideTheTableIsRefused) {
  ExportSettings s;
  s.runway = r;
  s.outputFormat = 12;
  s.doc = appDoc;
  EXPECT_EQ(corvanExportOpen(&s, kvoDocGetIPDoc(appDoc), 2), KVO_ERR_INVALID_ARG);
  EXPECT_STREQ(kvoErrorMessage(), "Invalid output format request.");
  corvanExportClose(&s);
  EXPECT_EQ(s.doc, nullptr);
}

}  // namespace

namespace {

// An EPUB export packs the content file and a navigation file under OPS of the book; without
// bookmarks or headings the navigation file has the one entry "Start", linking to the content
// file itself.
// The progress messages that an application shows while the package is made name its files in
// readable text (names are UTF-8 arguments of the wide-rule formats).
TEST_F(ExportRun, EpubProgressMessagesNameTheFiles) {
  tarvotest::TempDir tmp;
  ExportSettings s;
  epubSettings(&s, tmp, CORVAN_EPUB, 1);
  std::vector<std::string> messages;
  s.progress = kvoProgressCreate(10001);
  ASSERT_NE(s.progress, nullptr);
  kvoProgressSetCallbacks(
      s.progress,
      [](void* data, int, const char* text) { static_cast<std::vector<std::string>*>(data)->push_back(text ? text : ""); },
      nullptr, nullptr, nullptr, &messages);
  ASSERT_EQ(corvanExportPages(&s), 0) << kvoErrorMessage();
  EXPECT_EQ(s.progress, nullptr);  // the run frees its record
  auto has = [&](const std::string& m) { return std::find(messages.begin(), messages.end(), m) != messages.end(); };
  EXPECT_TRUE(has("Outputting page...2"));
  EXPECT_TRUE(has("Adding mimetype"));
  EXPECT_TRUE(has("Adding 004-pdflatex-4-pages_pdflatex-4-pages.opf"));
}

TEST_F(ExportRun, EpubContentAndNavigationFromTheTemplates) {
  for (int32_t format : {CORVAN_EPUB, CORVAN_EPUB_CSS}) {
    tarvotest::TempDir tmp;
    ExportSettings s;
    epubSettings(&s, tmp, format, 0);
    ASSERT_EQ(corvanExportPages(&s), 0) << kvoErrorMessage();
    // The book's files, read back from the package the export made.
    std::string book = tmp.file("book.epub");
    auto member = [&](const std::string& name) {
      std::string cmd = "unzip -p '" + book + "' '" + name + "' 2>/dev/null", out;
      if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
      }
      return out;
    };
    std::string base = "OPS/004-pdflatex-4-pages_pdflatex-4-pages";
    std::string content = member(base + ".html");
    EXPECT_NE(content.find("<html xmlns=\"http://www.w3.org/1999/xhtml\">"), std::string::npos);
    EXPECT_NE(content.find("Hello, here is some text"), std::string::npos) << content.substr(0, 1200);
    std::string ncx = member(base + ".ncx");
    EXPECT_NE(ncx.find("<text>Start</text>"), std::string::npos) << ncx;
    EXPECT_NE(ncx.find("<content src=\"004-pdflatex-4-pages_pdflatex-4-pages.html\"/>"), std::string::npos);
    // The style sheet is where the package's manifest names it.
    EXPECT_EQ(member("OPS/css/004-pdflatex-4-pages_pdflatex-4-pages.css").empty(), format == CORVAN_EPUB);
  }
}

}  // namespace
