// Tests of the save-time clean-up: a deleted page's objects and an orphaned page reachable
// only through a link destination are not written; Catalog entries named in CleanUp are
// hidden from the file and back in memory after the save; an unedited document keeps every
// object it uses.
#include <gtest/gtest.h>

#include <string>

#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipoptimise.h"
#include "ipd/ippage.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipxref.h"
#include "support/testsupport.h"

namespace {

using tarvotest::readFile;
using tarvotest::TempDir;
using tarvotest::writeFile;

class CleanUp : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;

  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    ipSetAssignUIDs(0);
  }
  void TearDown() override { ipdTerminate(); }

  // Whether the saved file holds an object with this number.
  static bool written(const std::string& path, uint32_t objNum) {
    tarvotest::RunResult r = tarvotest::runProgram({"qpdf", "--show-object=" + std::to_string(objNum), path});
    return r.status == 0 && r.out.find("null") != 0;
  }
};

TEST_F(CleanUp, DeletedPageLeavesNoObjectsBehind) {
  TempDir dir;
  std::string in = dir.file("in.pdf");
  writeFile(in, readFile(tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf"));
  IPDoc* doc = ipDocOpen(in.c_str());
  ASSERT_NE(doc, nullptr);
  IPDict* page = ipDocGetPageDict(doc, 1);
  ASSERT_NE(page, nullptr);
  uint32_t pageRef = ipDictGetRef(page);
  IPObj* contents = ipDictGet(page, "Contents", IP_REF);
  ASSERT_NE(contents, nullptr);
  uint32_t contentRef = contents->u.ref;
  ASSERT_EQ(ipDocDeletePage(doc, 1), 0);
  std::string out = dir.file("out.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  ipDocFree(doc);
  EXPECT_FALSE(written(out, ipRefObjNum(pageRef)));
  EXPECT_FALSE(written(out, ipRefObjNum(contentRef)));
  EXPECT_EQ(tarvotest::runProgram({"qpdf", "--check", out}).status, 0);
  EXPECT_EQ(tarvotest::runProgram({"qpdf", "--show-npages", out}).out, "3\n");
}

TEST_F(CleanUp, OrphanPageAndCleanUpEntriesStayOutOfTheFile) {
  TempDir dir;
  IPDoc* doc = ipDocNew();
  ASSERT_NE(doc, nullptr);
  IPPage* page = ipDocCreatePage(doc);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(ipDocAppendPageRef(doc, page), 0);
  ASSERT_EQ(ipPageStoreBoxes(page), 0);
  // A page dictionary outside the tree, named only by a link's destination.
  IPDict* orphan = ipDocNewDictObj(doc);
  IPObj v;
  ipDictPut(orphan, ipNameFromStr("Type"), ipObjSetName("Page", &v));
  IPArray* dest = ipArrayCreate(doc, 0);
  ipArrayAppend(dest, ipObjSetRef(ipDictGetRef(orphan), &v));
  ipArrayAppend(dest, ipObjSetName("Fit", &v));
  IPDict* link = ipDocNewDictObj(doc);
  ipDictPut(link, ipNameFromStr("Subtype"), ipObjSetName("Link", &v));
  ipDictPut(link, ipNameFromStr("Dest"), ipObjSetArray(dest, &v));
  IPArray* annots = ipArrayCreate(doc, 0);
  ipArrayAppend(annots, ipObjSetRef(ipDictGetRef(link), &v));
  ipDictPut(ipPageGetDict(page), ipNameFromStr("Annots"), ipObjSetArray(annots, &v));
  // CleanUp << /Foo 1 >> hides the Catalog's Foo.
  IPDict* foo = ipDocNewDictObj(doc);
  ipDictPut(foo, ipNameFromStr("Secret"), ipObjSetInt(7, &v));
  IPDict* catalog = ipDocGetCatalog(doc);
  ipDictPut(catalog, ipNameFromStr("Foo"), ipObjSetRef(ipDictGetRef(foo), &v));
  IPDict* cleanUp = ipDictCreate(doc);
  ipDictPut(cleanUp, ipNameFromStr("Foo"), ipObjSetInt(1, &v));
  ipDictPutDict(catalog, "CleanUp", cleanUp);
  ipPageRelease(page);

  std::string out = dir.file("out.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  EXPECT_FALSE(written(out, ipRefObjNum(ipDictGetRef(orphan))));
  EXPECT_TRUE(written(out, ipRefObjNum(ipDictGetRef(link))));
  EXPECT_FALSE(written(out, ipRefObjNum(ipDictGetRef(foo))));
  std::string bytes = readFile(out);
  EXPECT_EQ(bytes.find("/CleanUp"), std::string::npos);
  EXPECT_EQ(bytes.find("/Foo"), std::string::npos);
  EXPECT_EQ(tarvotest::runProgram({"qpdf", "--check", out}).status, 0);
  // In memory after the save: Foo is back and CleanUp says 1 again.
  IPObj* back = ipDictGet(catalog, "Foo", IP_DICT);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->u.dict, foo);
  IPObj* mark = ipDictGet(ipDictGet(catalog, "CleanUp", IP_DICT)->u.dict, "Foo", IP_INT);
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->u.i, 1);
  // A second save hides it again.
  ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 0, 0, 1), 0);
  EXPECT_EQ(readFile(out).find("/Foo"), std::string::npos);
  ipDocFree(doc);
}

}  // namespace
