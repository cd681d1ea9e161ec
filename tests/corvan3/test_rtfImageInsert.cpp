// Pictures into RTF files: a written picture becomes hexadecimal with a line feed after every
// 64 bytes and its file is deleted; tagged names the export did not write (a file above the
// folder, a file beside it) are dropped without being read or deleted; a file without tags is
// unchanged; a missing end tag and a written picture that is missing are errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "corvan3/corvanExtract.h"
#include "corvan3/rtfImageInsert.h"
#include "global/file.h"
#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoStyle.h"
#include "runway2/runway.h"
#include "support/testsupport.h"

namespace {

class RtfImages : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  ExportSettings settings;
  std::string out;  // the export's folder

  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    settings.runway = runwayCreate(nullptr);
    ASSERT_NE(settings.runway, nullptr);
    settings.doc = kvoDocOpen(settings.runway, (tarvotest::corpusDir() + "/qpdf/11-pages.pdf").c_str(), 0);
    ASSERT_NE(settings.doc, nullptr);
    settings.style = kvoStyleCreate(settings.runway);
    ASSERT_NE(settings.style, nullptr);
    out = dir.file("out");
    ASSERT_EQ(kvoMkdirs(out.c_str()), 0);
  }
  void TearDown() override {
    kvoStyleFree(settings.style);
    kvoDocFree(settings.doc);
    runwayFree(settings.runway);
    ipdTerminate();
  }
  static std::string tagged(const std::string& name) {
    return std::string(RTF_IMAGE_START_TAG) + name + RTF_IMAGE_END_TAG;
  }
  // A picture file the export wrote.
  void picture(const std::string& name, const std::string& bytes) {
    tarvotest::writeFile(out + "/" + name, bytes);
    ASSERT_EQ(runwayAddImageName(settings.runway, (out + "/" + name).c_str()), 0);
  }
};

TEST_F(RtfImages, WrittenPicturesOnly) {
  std::string bytes;
  for (int i = 0; i < 130; i++) bytes += static_cast<char>(i);
  picture("p1.png", bytes);
  picture("empty.png", "");
  tarvotest::writeFile(dir.file("keep.txt"), "secret");
  tarvotest::writeFile(out + "/other.png", "not ours");
  std::string rtf = out + "/doc.rtf";
  tarvotest::writeFile(rtf, "{\\rtf1\\ansi {\\pict\\pngblip " + tagged("p1.png") + "}\\par text " + tagged("../keep.txt") +
                                tagged("other.png") + tagged(out + "/other.png") + " end\\par {\\pict\\pngblip " +
                                tagged("empty.png") + "}}");
  ASSERT_EQ(corvanInsertRtfImages(&settings, rtf.c_str(), 100.0f, -1), 0) << kvoErrorMessage();
  std::string hex;
  for (int i = 0; i < 130; i++) {
    char two[3];
    snprintf(two, sizeof two, "%02x", i);
    hex += two;
    if (i == 63 || i == 127) hex += "\n";
  }
  EXPECT_EQ(tarvotest::readFile(rtf), "{\\rtf1\\ansi {\\pict\\pngblip " + hex + "}\\par text  end\\par {\\pict\\pngblip }}");
  EXPECT_FALSE(kvoFileExists((out + "/p1.png").c_str()));
  EXPECT_FALSE(kvoFileExists((out + "/empty.png").c_str()));
  EXPECT_EQ(tarvotest::readFile(dir.file("keep.txt")), "secret");
  EXPECT_EQ(tarvotest::readFile(out + "/other.png"), "not ours");
  if (tarvotest::haveProgram("unrtf")) {
    // unrtf writes the pictures it finds into its working folder.
    tarvotest::RunResult r = tarvotest::runProgram({"sh", "-c", "cd \"$0\" && unrtf --text doc.rtf", out});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("text end"), std::string::npos) << r.out;
  }
}

TEST_F(RtfImages, UnchangedAndFailures) {
  std::string rtf = out + "/plain.rtf";
  tarvotest::writeFile(rtf, "{\\rtf1 no pictures}");
  EXPECT_EQ(corvanInsertRtfImages(&settings, rtf.c_str(), 10.0f, 2), 0);
  EXPECT_EQ(tarvotest::readFile(rtf), "{\\rtf1 no pictures}");

  tarvotest::writeFile(rtf, "{\\rtf1 a " + std::string(RTF_IMAGE_START_TAG) + "p.png}");
  EXPECT_EQ(corvanInsertRtfImages(&settings, rtf.c_str(), 10.0f, -1), KVO_ERR_NO_SUCH_OBJECT);
  EXPECT_STREQ(kvoErrorMessage(), "Cannot locate image footer tag within rtf");
  EXPECT_EQ(tarvotest::readFile(rtf), "");  // the pass stopped before the tag

  ASSERT_EQ(runwayAddImageName(settings.runway, (out + "/gone.png").c_str()), 0);
  tarvotest::writeFile(rtf, "{" + tagged("gone.png") + "}");
  EXPECT_EQ(corvanInsertRtfImages(&settings, rtf.c_str(), 10.0f, 0), KVO_ERR_OPEN);

  tarvotest::writeFile(rtf, "");
  EXPECT_EQ(corvanInsertRtfImages(&settings, rtf.c_str(), 10.0f, -1), 0);
  EXPECT_EQ(tarvotest::readFile(rtf), "");
  ExportSettings bare;
  char* start = nullptr;
  char* end = nullptr;
  EXPECT_EQ(corvanRtfImageTags(&start, &end, &bare), KVO_ERR_INVALID_ARG);
}

}  // namespace
