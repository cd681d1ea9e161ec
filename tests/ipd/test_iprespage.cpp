// Resource pages: read from the private dictionary in both forms (with counts from the file
// checked), installed from a file (twice: only the second set stays), removed before a save
// (their objects leave the file unless the document's pages still use them), and extracted
// into a PDF of their own; saved files are checked with qpdf and pdfinfo.
#include <string>

#include "dmtest.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfarray.h"
#include "ipd/ippage.h"
#include "ipd/iprespage.h"
#include "ipd/ipserialise.h"

using dmtest::DocTest;

namespace {

const char* kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// qpdf --check passes and the file holds the marker text `needle` or not.
void checkSaved(const std::string& path, const std::string& needle, bool present) {
  std::string data = tarvotest::readFile(path);
  EXPECT_FALSE(data.empty()) << path;
  if (tarvotest::haveProgram("qpdf")) {
    tarvotest::RunResult r = tarvotest::runProgram({"qpdf", "--check", path});
    EXPECT_EQ(r.status, 0) << r.out;
    tarvotest::RunResult q = tarvotest::runProgram({"qpdf", "--qdf", "--object-streams=disable", path, "-"});
    EXPECT_EQ(q.out.find(needle) != std::string::npos, present) << needle;
  }
}

}  // namespace

class ResPages : public DocTest {};

TEST_F(ResPages, ReadInBothForms) {
  IPDoc* single = open(dmtest::makePdf(dmtest::pagesDoc(1, "/Tarvo << /ResourcePage 4 0 R >>", {
      "<< /Type /Page /MediaBox [0 0 100 100] /Resources << >> >>"})), "a.pdf");
  ASSERT_NE(single, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipDocHasResourcePages(single), 1);
  int32_t n = 0;
  int err = -1;
  IPPage** pages = ipDocGetResourcePages(single, &n, &err);
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(ipDocIsResourcePage(single, dict(single, 4)), 1);
  EXPECT_EQ(ipDocIsResourcePage(single, dict(single, 3)), 0);
  EXPECT_EQ(ipDocGetResourcePages(single, &n, &err), pages);  // cached

  IPDoc* two = open(dmtest::makePdf(dmtest::pagesDoc(1, "/Tarvo << /ResourcePage [4 0 R 5 0 R] /NumResPages 2 >>", {
      "<< /Type /Page /MediaBox [0 0 100 100] >>", "<< /Type /Page /MediaBox [0 0 50 50] >>"})), "b.pdf");
  ASSERT_NE(two, nullptr);
  pages = ipDocGetResourcePages(two, &n, &err);
  ASSERT_NE(pages, nullptr);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(pages[1]->mediaBox.right, 50);

  // Counts from the file are checked against the array; an entry that is no page gives none.
  IPDoc* lying = open(dmtest::makePdf(dmtest::pagesDoc(1, "/Tarvo << /ResourcePage [4 0 R] /NumResPages 9 >>", {
      "<< /Type /Page >>"})), "c.pdf");
  ASSERT_NE(lying, nullptr);
  EXPECT_EQ(ipDocGetResourcePages(lying, &n, &err), nullptr);
  EXPECT_EQ(n, 0);
  IPDoc* notPage = open(dmtest::makePdf(dmtest::pagesDoc(1, "/Tarvo << /ResourcePage [(x)] /NumResPages 1 >>")), "d.pdf");
  ASSERT_NE(notPage, nullptr);
  EXPECT_EQ(ipDocGetResourcePages(notPage, &n, &err), nullptr);
  EXPECT_EQ(err, 0);
  IPDoc* none = open(dmtest::makePdf(dmtest::pagesDoc(1)), "e.pdf");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(ipDocHasResourcePages(none), 0);
  EXPECT_EQ(ipDocGetResourcePages(none, &n, &err), nullptr);
}

TEST_F(ResPages, InstallTwiceKeepsTheSecondSet) {
  std::string first = dir.file("first.pdf"), second = dir.file("second.pdf");
  tarvotest::writeFile(first, dmtest::makePdf(dmtest::pagesDoc(3, "", {}, "0 0 11 11")));
  tarvotest::writeFile(second, dmtest::makePdf(dmtest::pagesDoc(2, "", {}, "0 0 22 22")));
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1)));
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(ipDocSetResourcePages(d, first.c_str()), 0) << kvoErrorMessage();
  ASSERT_EQ(ipDocSetResourcePages(d, second.c_str()), 0) << kvoErrorMessage();
  int32_t n = 0;
  IPPage** pages = ipDocGetResourcePages(d, &n, nullptr);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(pages[0]->mediaBox.right, 22);
  IPDict* priv = ipDocGetTarvoDict(d);
  EXPECT_EQ(ipArrayGetCount(ipdm::probeArray(priv, "ResourcePage")), 2);
  EXPECT_EQ(ipdm::probe(priv, "NumResPages")->u.i, 2);
  EXPECT_EQ(ipDocGetPageCount(d), 1);  // not part of the page tree
  EXPECT_EQ(ipDocSetResourcePages(nullptr, first.c_str()), 35);
  EXPECT_NE(ipDocSetResourcePages(d, dir.file("missing.pdf").c_str()), 0);
}

TEST_F(ResPages, RemovedPagesAreLeftOutOfTheNextSave) {
  // Resource page 4 holds a private marker font and the font the document's page uses.
  IPDoc* d = open(dmtest::makePdf({
      "<< /Type /Catalog /Pages 2 0 R /Tarvo << /ResourcePage 4 0 R >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Type /Page /MediaBox [0 0 100 100] /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
      kFont,
      "<< /Type /Font /Subtype /Type1 /BaseFont /MarkerOnlyOnResourcePage >>",
  }));
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  ASSERT_EQ(ipDocRemoveResourcePages(d), 0) << kvoErrorMessage();
  EXPECT_EQ(ipDocHasResourcePages(d), 0);
  int32_t n = -1;
  EXPECT_EQ(ipDocGetResourcePages(d, &n, nullptr), nullptr);
  // Left out of the next save: the page, its private font and its resources; kept: the
  // font the document's page 3 also uses.
  EXPECT_EQ(ipDocIsObjWritten(d, ipRefPack(4, 0)), 1);
  EXPECT_EQ(ipDocIsObjWritten(d, ipRefPack(6, 0)), 1);
  EXPECT_EQ(ipDocIsObjWritten(d, ipRefPack(5, 0)), 0);
  EXPECT_EQ(ipDocIsObjWritten(d, ipRefPack(3, 0)), 0);
  std::string out = dir.file("out.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), d, 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
  checkSaved(out, "MarkerOnlyOnResourcePage", false);
  checkSaved(out, "/Helvetica", true);
  checkSaved(out, "ResourcePage", false);
}

TEST_F(ResPages, ExtractedIntoAFileOfTheirOwn) {
  std::string src = dir.file("src.pdf");
  tarvotest::writeFile(src, dmtest::makePdf(dmtest::pagesDoc(3, "", {}, "0 0 33 44")));
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1)));
  ASSERT_NE(d, nullptr);
  std::string out = dir.file("extracted.pdf");
  EXPECT_EQ(ipDocExtractResourcePages(d, out.c_str(), nullptr), 35);
  EXPECT_STREQ(kvoErrorMessage(), "No resource page in document");
  ASSERT_EQ(ipDocSetResourcePages(d, src.c_str()), 0) << kvoErrorMessage();
  ASSERT_EQ(ipDocExtractResourcePages(d, out.c_str(), nullptr), 0) << kvoErrorMessage();
  checkSaved(out, "/Type /Page", true);
  if (tarvotest::haveProgram("pdfinfo")) {
    tarvotest::RunResult r = tarvotest::runProgram({"pdfinfo", out});
    size_t at = r.out.find("\nPages:");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(std::stoi(r.out.substr(at + 7)), 3) << r.out;
    EXPECT_NE(r.out.find("33 x 44 pts"), std::string::npos) << r.out;
  }
}

// The pages of a real file (content streams, fonts, inherited resources) installed as resource
// pages and extracted again: the text pdftotext reads is that of the original.
TEST_F(ResPages, CorpusPagesSurviveInstallAndExtract) {
  if (!tarvotest::haveProgram("pdftotext")) GTEST_SKIP() << "pdftotext not installed";
  std::string src = tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf";
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1)));
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(ipDocSetResourcePages(d, src.c_str()), 0) << kvoErrorMessage();
  std::string out = dir.file("fonts.pdf");
  ASSERT_EQ(ipDocExtractResourcePages(d, out.c_str(), nullptr), 0) << kvoErrorMessage();
  checkSaved(out, "/Type /Page", true);
  tarvotest::RunResult want = tarvotest::runProgram({"pdftotext", src, "-"});
  tarvotest::RunResult got = tarvotest::runProgram({"pdftotext", out, "-"});
  ASSERT_EQ(got.status, 0);
  EXPECT_GT(want.out.size(), 1000u);
  EXPECT_EQ(got.out, want.out);
}
