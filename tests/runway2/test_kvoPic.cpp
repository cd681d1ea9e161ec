// Picture files: output sizes by scaling mode, names taking a suffix once, format names, the
// resolution that keeps a page image under 100 MiB, and one image of a page extracted to a PNG
// file with its samples.
#include "runway2/kvoPic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/picEnum.h"
#include "support/testsupport.h"

namespace {

TEST(KvoPic, OutputSizeByScalingMode) {
  // 1600 x 1200 samples shown at 384 x 288 points: 300 samples per inch.
  PictureInfo pic{};
  pic.info.width = 1600;
  pic.info.height = 1200;
  pic.displayWidth = 384;
  pic.displayHeight = 288;
  KVOPicStyle* style = kvoPicStyleCreate();
  ASSERT_NE(style, nullptr);
  struct Case {
    int mode, p, q;
    int32_t w, h, r;
  };
  const Case cases[] = {
      {0, 0, 0, 1600, 1200, 300}, {2, 800, 0, 800, 600, 150}, {2, 3000, 0, 1600, 1200, 300},
      {3, 50, 0, 800, 600, 150},  {3, 0, 25, 400, 300, 75},   {4, 150, 0, 800, 600, 150},
      {1, 400, 0, 400, 300, 75},  {1, 0, 600, 800, 600, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.p << " " << c.q);
    kvoPicStyleSetScaling(style, c.mode, c.p, c.q);
    int32_t w = -1, h = -1, r = -1;
    kvoPicOutputSize(style, &pic, &w, &h, &r);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(r, c.r);
  }
  // Without a point size nothing is set.
  pic.displayWidth = 0;
  int32_t w = -1, h = -1, r = -1;
  kvoPicOutputSize(style, &pic, &w, &h, &r);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(r, -1);
  kvoPicStyleFree(style);
}

TEST(KvoPic, SuffixesAndFormatNames) {
  struct Case {
    const char* name;
    const char* suffix;
    const char* want;
  };
  const Case cases[] = {{"Photo.PNG", ".png", "Photo.PNG"},
                        {"photo.png.bak", ".png", "photo.png.bak.png"},
                        {"a", ".png", "a"},
                        {"out/p1-01", ".jpg", "out/p1-01.jpg"}};
  for (const Case& c : cases) {
    char* name = strdup(c.name);
    name = addSuffixToImageName(name, c.suffix);
    EXPECT_STREQ(name, c.want);
    free(name);
  }
  KVOPicStyle* style = kvoPicStyleCreate();
  ASSERT_NE(style, nullptr);
  const std::pair<uint32_t, const char*> formats[] = {{0x3001, "jpeg"}, {0x4, "tiff"}, {0x10, "png"}, {0x20, "bmp"},
                                                      {0, "png"}, {0x30, "png"}};
  for (const auto& f : formats) {
    kvoPicStyleSetFlags(style, f.first);
    EXPECT_STREQ(kvoPicStyleFormatName(style), f.second);
  }
  kvoPicStyleFree(style);
}

TEST(KvoPic, PageImageResolutionStaysUnderTheLimit) {
  auto ippage = std::make_unique<IPPage>();
  auto page = std::make_unique<KVOPage>();
  page->ippage = ippage.get();
  ippage->cropBox = KVORect{842, 0, 0, 595};
  EXPECT_EQ(kvoPageFitResolution(page.get(), 600, 5), 480);  // 4958 x 7017 x 4 bytes is too much
  EXPECT_EQ(kvoPageFitResolution(page.get(), 300, 5), 300);
  EXPECT_EQ(kvoPageFitResolution(nullptr, 600, 5), 600);
  // A page too large even at 1 sample per inch ends the search with an error.
  ippage->cropBox = KVORect{1e9f, 0, 0, 1e9f};
  EXPECT_EQ(kvoPageFitResolution(page.get(), 600, 4), 0);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_LIMIT);
  kvoClearError();
}

// A signature picture made a document from the new-document template: one page holding the
// picture at its own sample size, a file qpdf accepts; a text file under a picture's name is
// refused and leaves no file behind, and so is a template that does not open.
TEST(KvoPic, ImageDocumentFromTheTemplate) {
  if (!tarvotest::haveProgram("convert") || !tarvotest::haveProgram("pdfimages") || !tarvotest::haveProgram("qpdf"))
    GTEST_SKIP() << "convert, pdfimages or qpdf missing";
  tarvotest::GlobalScope global;
  ASSERT_EQ(ipdInit(), 0);
  tarvotest::TempDir dir;
  const std::string png = dir.file("logo.png"), pdf = dir.file("logo.pdf");
  const std::string blank = tarvotest::resourcesDir() + "/fonts/New Document.pdt";
  ASSERT_EQ(tarvotest::runProgram({"convert", "-size", "120x40", "xc:blue", png}).status, 0);
  ASSERT_EQ(kvoMakeImageDocument(png.c_str(), blank.c_str(), pdf.c_str()), 0) << kvoErrorMessage();
  EXPECT_EQ(tarvotest::runProgram({"qpdf", "--check", pdf}).status, 0);
  IPDoc* made = ipDocOpen(pdf.c_str());
  ASSERT_NE(made, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipDocGetPageCount(made), 1);
  ipDocFree(made);
  // pdfimages -list: two heading lines, then one line per image (page, number, type, width,
  // height, ...).
  const std::string list = tarvotest::runProgram({"pdfimages", "-list", pdf}).out;
  std::istringstream lines(list);
  std::string line, rows;
  for (int n = 0; std::getline(lines, line); n++)
    if (n >= 2 && !line.empty()) {
      std::istringstream words(line);
      std::string page, number, type, width, height;
      words >> page >> number >> type >> width >> height;
      rows += page + " " + type + " " + width + "x" + height + ";";
    }
  EXPECT_EQ(rows, "1 image 120x40;") << list;

  const std::string text = dir.file("text.png"), none = dir.file("none.pdf");
  tarvotest::writeFile(text, "not a picture\n");
  EXPECT_NE(kvoMakeImageDocument(text.c_str(), blank.c_str(), none.c_str()), 0);
  EXPECT_NE(kvoMakeImageDocument(png.c_str(), dir.file("missing.pdt").c_str(), none.c_str()), 0);
  EXPECT_NE(access(none.c_str(), F_OK), 0);
  kvoClearError();
  ipdTerminate();
}

}  // namespace
