// The content export's window-free rules: the settings summary of page and article exports,
// whether an export asks for a file or a folder, the save filter, the threads that start on a
// page, and taking back what a failed run wrote.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "corvan3/corvanExtract.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "support/testsupport.h"
#include "tests/support/blankpdf.h"
#include "windows/source/tavi/ExportServices.h"

namespace {

ExportSettings settings(int32_t format, int32_t text, int32_t images, int32_t perPage, int32_t retain) {
  ExportSettings s;
  s.outputFormat = format;
  s.outputText = text;
  s.outputImages = images;
  s.filePerPage = perPage;
  s.retainLayout = retain;
  s.hyperlinks = 0;
  s.bookmarks = 0;
  s.addPageLinks = 0;
  return s;
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

TEST(ExportServices, SummaryOfPagesAndArticles) {
  // HTML 4 - CSS with layout: one file per page for pages; articles keep no layout and one file.
  ExportSettings layout = settings(CORVAN_HTML4_CSS, 1, 0, 0, 1);
  EXPECT_EQ(exportSettingsSummary(&layout, 0), "HTML 4 - CSS with layout, create file for every page/article.");
  EXPECT_EQ(exportSettingsSummary(&layout, 1), "HTML 4 - CSS.");
  // EPUB never writes a file per page, whatever "File Per Page" says.
  ExportSettings epub = settings(CORVAN_EPUB, 1, 1, 1, 0);
  epub.bookmarks = 1;
  EXPECT_EQ(exportSettingsSummary(&epub, 0), "Epub, bookmarks + JPEG.");
  EXPECT_EQ(exportSettingsSummary(nullptr, 0), "");
}

TEST(ExportServices, FileOrFolder) {
  struct {
    ExportSettings s;
    int articles;
    bool singleFile;
  } cases[] = {
      {settings(CORVAN_TEXT, 1, 0, 1, 0), 0, false},      // plain text, a file per page: a folder
      {settings(CORVAN_TEXT, 1, 1, 0, 0), 0, true},       // one file with text
      {settings(CORVAN_HTML3, 0, 1, 0, 0), 0, false},     // pictures only: a folder
      {settings(CORVAN_EPUB, 1, 1, 1, 0), 0, true},       // EPUB with text: a file
      {settings(CORVAN_EPUB_CSS, 0, 1, 0, 0), 0, false},  // EPUB of pictures only: a folder
      {settings(CORVAN_HTML4_CSS, 1, 0, 0, 1), 0, false}, // layout forces a file per page
      {settings(CORVAN_HTML4_CSS, 1, 0, 0, 1), 1, true},  // ...but not for articles
  };
  for (const auto& c : cases)
    EXPECT_EQ(exportWantsSingleFile(&c.s, c.articles), c.singleFile)
        << c.s.outputFormat << " text=" << c.s.outputText << " images=" << c.s.outputImages
        << " perPage=" << c.s.filePerPage << " retain=" << c.s.retainLayout << " articles=" << c.articles;
  ExportSettings images = settings(CORVAN_HTML3, 0, 1, 0, 0);
  EXPECT_TRUE(exportArticlesWantFolder(&images));
  ExportSettings text = settings(CORVAN_RTF, 1, 1, 0, 0);
  EXPECT_FALSE(exportArticlesWantFolder(&text));
  EXPECT_EQ(exportFileFilter(".html"), "HTML Document (*.html)|*.html||");
  EXPECT_EQ(exportFileFilter(".epub"), "EPUB Document (*.epub)|*.epub||");
}

TEST(ExportServices, ThreadsCountOnThePageOfTheirFirstBead) {
  // Three pages; thread A starts on page 1 and goes on to page 2, B and C start on page 2.
  const std::string pdf = tarvotest::pdfOfObjects({
      "<< /Type /Catalog /Pages 2 0 R /Threads [6 0 R 7 0 R 8 0 R] >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /B [9 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /B [10 0 R 11 0 R 12 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
      "<< /Type /Thread /F 9 0 R >>",
      "<< /Type /Thread /F 11 0 R >>",
      "<< /Type /Thread /F 12 0 R >>",
      "<< /Type /Bead /T 6 0 R /N 10 0 R /V 10 0 R /P 3 0 R /R [0 0 10 10] >>",
      "<< /Type /Bead /N 9 0 R /V 9 0 R /P 4 0 R /R [0 0 10 10] >>",
      "<< /Type /Bead /T 7 0 R /N 11 0 R /V 11 0 R /P 4 0 R /R [0 0 10 10] >>",
      "<< /Type /Bead /T 8 0 R /N 12 0 R /V 12 0 R /P 4 0 R /R [0 0 10 10] >>",
  });
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  ASSERT_EQ(ipdInit(), 0);
  const std::string path = dir.file("threads.pdf");
  writeFile(path, pdf);
  IPDoc* doc = ipDocOpen(path.c_str());
  ASSERT_TRUE(doc);
  EXPECT_EQ(countThreadsOnPage(doc, 0), 1);
  EXPECT_EQ(countThreadsOnPage(doc, 1), 2);
  EXPECT_EQ(countThreadsOnPage(doc, 2), 0);
  EXPECT_EQ(countThreadsOnPage(nullptr, 0), 0);
  ipDocFree(doc);
  ipdTerminate();
}

TEST(ExportServices, FailedRunTakesBackOnlyWhatItWrote) {
  tarvotest::TempDir dir;
  const std::string f = dir.file("out");
  mkdir(f.c_str(), 0700);
  writeFile(f + "/kept.html", "before");
  writeFile(f + "/overwritten.html", "before");
  mkdir((f + "/old").c_str(), 0700);
  writeFile(f + "/old/kept.png", "before");
  const ExportFolderState before = exportFolderState(f);
  // The run: a new page file, a rewritten one, pictures in a new folder and in the old one.
  writeFile(f + "/overwritten.html", "half a page");
  writeFile(f + "/new.html", "half");
  mkdir((f + "/images").c_str(), 0700);
  writeFile(f + "/images/p1.png", "x");
  writeFile(f + "/old/p2.png", "x");
  EXPECT_EQ(exportRemoveWritten(f, before), 4);
  const ExportFolderState after = exportFolderState(f);
  EXPECT_EQ(after.size(), 3u);  // kept.html, old/, old/kept.png
  EXPECT_TRUE(after.count("kept.html"));
  EXPECT_TRUE(after.count("old/kept.png"));
  EXPECT_FALSE(after.count("images/"));
  exportRemoveTree(f);
  struct stat st;
  EXPECT_NE(stat(f.c_str(), &st), 0);
}
