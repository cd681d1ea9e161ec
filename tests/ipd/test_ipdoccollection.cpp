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

// Changing a saved portfolio: files added after the existing entries (the Names array kept in
// name order), an entry moved (KestuSort renumbered), one deleted, the member queries, and the
// result saved and opened again in the new order.
TEST_F(Portfolio, EntriesAddedMovedAndDeleted) {
  std::string a = dir.file("A.pdf"), b = dir.file("B.pdf"), c = dir.file("C.pdf"), t = dir.file("0.txt");
  tarvotest::writeFile(a, dmtest::makePdf(dmtest::pagesDoc(1)));
  tarvotest::writeFile(b, dmtest::makePdf(dmtest::pagesDoc(2)));
  tarvotest::writeFile(c, dmtest::makePdf(dmtest::pagesDoc(3)));
  tarvotest::writeFile(t, "text\n");
  std::string basePath = base();
  const char* first[] = {b.c_str(), c.c_str()};
  IPDoc* made = ipDocCreateCollection(first, 2, basePath.c_str(), nullptr);
  ASSERT_TRUE(made) << kvoErrorMessage();
  std::string saved = dir.file("P.pdf");
  ASSERT_EQ(ipDocSave(saved.c_str(), made, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  ipDocFree(made);

  IPDoc* p = openPath(saved);
  ASSERT_TRUE(p);
  auto names = [](IPDoc* d) {
    std::string out;
    int32_t n = 0;
    IPCollectionEntry* e = ipDocGetCollectionEntries(d, &n);
    for (int32_t i = 0; i < n; i++) out += std::string(i ? " " : "") + e[i].name;
    return out;
  };
  ASSERT_EQ(names(p), "B.pdf C.pdf");
  const char* more[] = {t.c_str(), a.c_str()};
  ASSERT_EQ(ipDocAddToCollection(p, more, 2, nullptr), 0) << kvoErrorMessage();
  EXPECT_EQ(names(p), "B.pdf C.pdf 0.txt A.pdf");
  // Moving entry 0 after entry 2, then deleting C.pdf.
  ASSERT_EQ(ipDocCollectionMoveEntry(p, 0, 2, 0), 0);
  EXPECT_EQ(names(p), "C.pdf 0.txt B.pdf A.pdf");
  ASSERT_EQ(ipDocCollectionMoveEntry(p, 3, 0, 1), 0);
  EXPECT_EQ(names(p), "A.pdf C.pdf 0.txt B.pdf");
  EXPECT_EQ(ipDocCollectionMoveEntry(p, 1, 1, 0), KVO_ERR_RANGE);
  ASSERT_EQ(ipDocDeletePortfolio(p, 1), 0);
  EXPECT_EQ(names(p), "A.pdf 0.txt B.pdf");
  EXPECT_EQ(ipDocDeletePortfolio(p, 3), KVO_ERR_RANGE);
  // Member queries: the pages of every entry (the text file stands as one placeholder page), the
  // next member wrapping round.
  EXPECT_EQ(ipDocGetCollectionPageCount(p), 1 + 1 + 2);
  IPDoc* last = ipDocGetCollectionMember(p, 2);
  ASSERT_TRUE(last);
  EXPECT_EQ(ipDocGetCollectionIndex(last), 2);
  EXPECT_STREQ(ipDocGetCollectionEntryName(last, nullptr), "B.pdf");
  IPDoc* next = ipDocGetNextCollectionMember(last);
  EXPECT_EQ(ipDocGetCollectionIndex(next), 0);
  EXPECT_EQ(ipDocFindCollectionEntry(next, "0.txt"), 1);

  std::string again = dir.file("P2.pdf");
  ASSERT_EQ(ipDocSaveCollection(again.c_str(), p, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  IPDoc* q = openPath(again);
  ASSERT_TRUE(q);
  EXPECT_EQ(names(q), "A.pdf 0.txt B.pdf");
  if (!tarvotest::haveProgram("pdfdetach")) GTEST_SKIP() << "pdfdetach missing";
  std::string list = tarvotest::runProgram({"timeout", "20", "pdfdetach", "-list", again}).out;
  EXPECT_EQ(list.find("C.pdf"), std::string::npos) << list;
  EXPECT_NE(list.find("3 embedded files"), std::string::npos) << list;
}
