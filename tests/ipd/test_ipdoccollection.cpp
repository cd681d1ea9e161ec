// Portfolios: made from a PDF, a text file and a non-ASCII-named PDF with an .exe left out,
// saved and opened again; entries in the given order through the KestuSort schema, the text
// embedded byte for byte (pdfdetach), its Subtype without the leading "/", hostile embedded names
// kept out of temporary file names and fixed fields, and a join of a portfolio's members.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "dmtest.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdoccollection.h"
#include "ipd/ipdocinsert.h"
#include "ipd/ipfstream.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"

using dmtest::DocTest;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

class Portfolio : public DocTest {
 protected:
  std::string base() {
    std::string path = dir.file("base.pdf");
    EXPECT_EQ(ipDocSaveBlank(path.c_str(), IP_IMAGE_PAGE_WIDTH, IP_IMAGE_PAGE_HEIGHT), 0);
    return path;
  }
};

TEST_F(Portfolio, CreatedSavedAndReopenedInTheGivenOrder) {
  std::string b = dir.file("B.pdf"), txt = dir.file("a.txt"), u = dir.file("\xC3\x9C" "ber.pdf"), exe = dir.file("x.exe");
  tarvotest::writeFile(b, dmtest::makePdf(dmtest::pagesDoc(2)));
  tarvotest::writeFile(u, dmtest::makePdf(dmtest::pagesDoc(3)));
  std::string text("line one\r\nbinary \x01\x02\xff end\n", 25);
  tarvotest::writeFile(txt, text);
  tarvotest::writeFile(exe, "MZ");
  const char* files[] = {b.c_str(), txt.c_str(), u.c_str(), exe.c_str()};
  int32_t leftOut = -1;
  std::string basePath = base();
  IPDoc* made = ipDocCreateCollection(files, 4, basePath.c_str(), &leftOut);
  ASSERT_NE(made, nullptr) << kvoErrorMessage();
  EXPECT_EQ(leftOut, 1);
  std::string out = dir.file("P.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), made, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  ipDocFree(made);

  IPDoc* p = openPath(out);
  ASSERT_NE(p, nullptr);
  int32_t n = 0;
  IPCollectionEntry* e = ipDocGetCollectionEntries(p, &n);
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(e[0].name, "B.pdf");
  EXPECT_EQ(e[0].kind, IP_COLLECTION_PDF);
  EXPECT_STREQ(e[1].name, "a.txt");
  EXPECT_EQ(e[1].kind, IP_COLLECTION_OTHER);
  EXPECT_STREQ(e[2].name, "\xC3\x9C" "ber.pdf");
  EXPECT_EQ(ipDocGetCollectionInitialIndex(p), 0);
  EXPECT_EQ(slurp(e[1].rawPath), text);
  IPDoc* member = ipDocGetCollectionMember(p, 2);
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(ipDocGetPageCount(member), 3);
  EXPECT_EQ(ipDocGetCollectionParent(member), p);
  // The text's stream: Subtype text/plain (no leading slash in the name).
  IPDict* ef = ipdm::probeDict(e[1].fileSpec, "EF");
  IPObj* stream = ef ? ipdm::probe(ef, "F") : nullptr;
  ASSERT_TRUE(stream && stream->type == IP_STREAM);
  EXPECT_STREQ(ipdm::probeName(stream->u.stream->dict, "Subtype"), "text/plain");

  if (tarvotest::haveProgram("pdfdetach")) {
    std::string saved = dir.file("saved");
    ASSERT_EQ(system(("mkdir -p '" + saved + "' && cd '" + saved + "' && pdfdetach -saveall '" + out + "'").c_str()), 0);
    EXPECT_EQ(slurp(saved + "/a.txt"), text);
  }
  if (tarvotest::haveProgram("qpdf")) EXPECT_EQ(system(("qpdf --check '" + out + "' >/dev/null").c_str()), 0);

  // A join of the portfolio's members: B's 2 pages, the text's placeholder page, Über's 3.
  const char* join[] = {out.c_str()};
  const char* join2[] = {b.c_str(), out.c_str()};
  IPDoc* j = keep(ipDocJoinFiles(join, 1, basePath.c_str(), nullptr, 0));
  ASSERT_NE(j, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipDocGetPageCount(j), 6);
  IPDoc* j2 = keep(ipDocJoinFiles(join2, 2, basePath.c_str(), nullptr, 0));
  ASSERT_NE(j2, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipDocGetPageCount(j2), 8);
}

TEST_F(Portfolio, HostileEmbeddedNamesStayInTheirFields) {
  // Key names with a path, a long extension, a ">" prefix and 600 characters.
  std::string longName(600, 'n');
  std::string stream = doctest::PdfBuilder::stream("/Type /EmbeddedFile", "data");
  std::vector<std::string> b = dmtest::pagesDoc(
      1, "/Collection << /Type /Collection /D (x) >> /Names << /EmbeddedFiles << /Names ["
         "(../../etc/passwd.bad/../ext) << /EF << /F 4 0 R >> >> "
         "(<0>Report.pdf) << /EF << /F 4 0 R >> >> "
         "(a>b.c) << /EF << /F 4 0 R >> >> "
         "(" + longName + ".verylongextension) << /EF << /F 4 0 R >> >> ] >> >>",
      {stream});
  IPDoc* d = open(dmtest::makePdf(b));
  ASSERT_NE(d, nullptr);
  int32_t n = 0;
  IPCollectionEntry* e = ipDocGetCollectionEntries(d, &n);
  ASSERT_EQ(n, 4);
  for (int32_t i = 0; i < n; i++) {
    EXPECT_LT(strlen(e[i].name), static_cast<size_t>(IP_COLLECTION_TEXT));
    std::string raw = e[i].kind == IP_COLLECTION_PDF ? e[i].path : e[i].rawPath;
    // The temporary file sits in the temporary folder with a short extension.
    EXPECT_EQ(raw.find("/.."), std::string::npos) << raw;
    EXPECT_LE(raw.size() - raw.rfind('.'), static_cast<size_t>(IP_COLLECTION_EXT_MAX + 1)) << raw;
    EXPECT_EQ(slurp(raw), e[i].kind == IP_COLLECTION_PDF ? slurp(raw) : "data");
  }
  bool report = false, whole = false;
  for (int32_t i = 0; i < n; i++) {
    report |= std::string(e[i].name) == "Report.pdf";
    whole |= std::string(e[i].name) == "a>b.c";
  }
  EXPECT_TRUE(report);
  EXPECT_TRUE(whole);
}
