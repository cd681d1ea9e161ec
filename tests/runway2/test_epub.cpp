// EPUB containers from a small book folder: epubcheck finds no errors, "mimetype" is the first
// entry, stored, holding exactly "application/epub+zip", entry names use "/", two books get two
// identifiers, the temporary folder is removed, and a folder that cannot be packed leaves no
// .epub (and an earlier one untouched).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "global/file.h"
#include "global/kvoError.h"
#include "global/range.h"
#include "ipd/ipd.h"
#include "runway2/epub.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoStyle.h"
#include "runway2/runway.h"
#include "support/testsupport.h"

namespace {

// Writes two templates into a working folder, packs it with epubMake() and inspects the archive
// with outside zip tools and a validator. The fixture keeps one runway, source PDF and style per
// test, so successive book() calls differ only in folder and target. The entry names under OPS
// follow the name of the source PDF, and identifier() relies on that. The failure case hands a
// folder built by hand directly to epubZip().
const char kHtml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>[CLEAN_FILENAME]</title></head>\n"
    "<body><p>Page text.</p></body></html>\n";

// The content link has to match the page that book() writes, OPS/11-pages.html, once the macro is
// replaced; the path is relative to the ncx file beside it.
const char kNcx[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n"
    "<head><meta name=\"dtb:uid\" content=\"urn:uuid:00000000-0000-4000-8000-000000000000\"/></head><docTitle><text>[CLEAN_FILENAME]</text></docTitle>\n"
    "<navMap><navPoint id=\"start\" playOrder=\"1\"><navLabel><text>Start</text></navLabel>"
    "<content src=\"[CLEAN_FILENAME].html\"/></navPoint></navMap></ncx>\n";

class Epub : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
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
    runwaySetCurrentDoc(r, doc);
  }
  void TearDown() override {
    kvoStyleFree(style);
    kvoDocFree(doc);
    runwayFree(r);
    ipdTerminate();
  }
  // Content of a book in folder, then the container packed into epub.
  int book(const std::string& folder, const std::string& epub) {
    EXPECT_EQ(kvoMkdirs((folder + "/OPS").c_str()), 0);
    EXPECT_EQ(epubWriteFile((folder + "/OPS/11-pages.html").c_str(), doc, style, kHtml), 0);
    EXPECT_EQ(epubWriteFile((folder + "/OPS/11-pages.ncx").c_str(), doc, style, kNcx), 0);
    KVORange range{};
    EXPECT_EQ(kvoRangeParse(&range, "1-2"), 0);
    return epubMake(doc, style, nullptr, epub.c_str(), nullptr, folder.c_str(), 0, &range, 0, nullptr, nullptr, 100);
  }
  static std::string identifier(const std::string& epub) {
    tarvotest::RunResult r = tarvotest::runProgram({"unzip", "-p", epub, "OPS/11-pages.opf"});
    std::smatch m;
    // The 36 characters are 32 hexadecimal digits and four hyphens; no match gives an empty
    // string, which the test checks for separately.
    std::regex re("urn:uuid:[0-9a-f-]{36}");
    return std::regex_search(r.out, m, re) ? m.str() : "";
  }
};

TEST_F(Epub, ValidBooksWithTheirOwnIdentifiers) {
  std::string one = dir.file("one.epub"), two = dir.file("two.epub");
  ASSERT_EQ(book(dir.file("tmp1"), one), 0) << kvoErrorMessage();
  ASSERT_EQ(book(dir.file("tmp2"), two), 0) << kvoErrorMessage();
  EXPECT_FALSE(kvoFileExists(dir.file("tmp1").c_str()));
  std::string id1 = identifier(one), id2 = identifier(two);
  EXPECT_FALSE(id1.empty());
  EXPECT_NE(id1, id2);
  if (tarvotest::haveProgram("zipinfo")) {
    tarvotest::RunResult z = tarvotest::runProgram({"zipinfo", one});
    // The listing opens with two header lines, so the text after the second newline is the first
    // entry.
    size_t first = z.out.find('\n', z.out.find('\n') + 1) + 1;
    std::string line = z.out.substr(first, z.out.find('\n', first) - first);
    EXPECT_NE(line.find(" stor "), std::string::npos) << line;
    // Nine characters are a space and the eight letters of mimetype, which rules out a folder
    // prefix on the name.
    EXPECT_EQ(line.substr(line.size() - 9), " mimetype") << line;
    EXPECT_NE(z.out.find(" META-INF/container.xml"), std::string::npos);
    EXPECT_EQ(tarvotest::runProgram({"unzip", "-p", one, "mimetype"}).out, "application/epub+zip");
  }
  if (tarvotest::haveProgram("epubcheck")) {
    // The shell hands the file that epubcheck resolves to straight to java as a jar. The book
    // arrives as $0, so its path is never pasted into the script, and stderr is merged into the
    // text searched below.
    tarvotest::RunResult c = tarvotest::runProgram({"sh", "-c", "java -jar \"$(command -v epubcheck)\" \"$0\" 2>&1", one});
    EXPECT_EQ(c.status, 0) << c.out;
    EXPECT_NE(c.out.find("0 fatals / 0 errors"), std::string::npos) << c.out;  // a title-less PDF: one warning
  }
}

TEST_F(Epub, FailedPackingLeavesNoEpub) {
  std::string folder = dir.file("tmp"), epub = dir.file("book.epub");
  ASSERT_EQ(kvoMkdirs((folder + "/OPS").c_str()), 0);
  tarvotest::writeFile(folder + "/mimetype", "application/epub+zip");
  ASSERT_EQ(kvoMkdirs((folder + "/META-INF").c_str()), 0);
  // An entry that cannot be read (a link to nothing) fails the archive.
  tarvotest::writeFile(folder + "/OPS/page.html", "x");
  // The link is listed in the folder but cannot be opened; the archive call reports this as a
  // write error too.
  ASSERT_EQ(symlink((folder + "/nothing").c_str(), (folder + "/OPS/gone.html").c_str()), 0);
  EXPECT_EQ(epubZip(epub.c_str(), folder.c_str(), 1, nullptr), KVO_ERR_WRITE);
  EXPECT_FALSE(kvoFileExists(epub.c_str()));
  // Comparing the content afterwards shows that a failed run neither truncates nor deletes a file
  // already at the target.
  tarvotest::writeFile(epub, "earlier book");
  EXPECT_EQ(epubZip(epub.c_str(), folder.c_str(), 1, nullptr), KVO_ERR_WRITE);
  EXPECT_EQ(tarvotest::readFile(epub), "earlier book");
}

}  // namespace
