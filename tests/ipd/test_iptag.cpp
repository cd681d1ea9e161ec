// Structure tags: the tag catalogue (built from the tree, or the RoleMap's keys), MCID lookups
// through the ParentTree, ancestors through role and class maps (a role-map loop ends), table
// cells, attributes by owner; trees that loop back (K to an ancestor) open, and an element with
// kids but no tag name opens without tag information.
#include <cstdlib>
#include <string>
#include <vector>

#include "dmtest.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iptag.h"

using Tags = dmtest::DocTest;

namespace {

std::string catalogue(IPDoc* d) {
  int32_t n = 0;
  const char** names = ipDocGetTagCatalogue(d, &n);
  std::string s;
  for (int32_t i = 0; i < n; i++) s += (i ? " " : "") + std::string(names[i]);
  free(names);
  return s;
}

// Root 4: Document 5 > Table 6 > TR 7 > Cell 8 (role-mapped to TD) holding MCID 0 of page 3,
// P 9 with class "Fancy"; ParentTree key 0 -> [8 0 R 9 0 R].
std::vector<std::string> taggedDoc(const std::string& rootExtra, const std::string& cellExtra = "") {
  std::vector<std::string> b = dmtest::pagesDoc(
      1, "/StructTreeRoot 4 0 R /MarkInfo << /Marked true >>",
      {"<< /Type /StructTreeRoot /K 5 0 R /ParentTree << /Nums [0 [8 0 R 9 0 R] 1 9 0 R] >> " + rootExtra + " >>",
       "<< /Type /StructElem /S /Document /P 4 0 R /K [6 0 R 9 0 R] >>",
       "<< /Type /StructElem /S /Table /P 5 0 R /K 7 0 R >>",
       "<< /Type /StructElem /S /TR /P 6 0 R /K [8 0 R] >>",
       "<< /Type /StructElem /S /Cell /P 7 0 R /K 0 /A [<< /O /Layout /Width 20 >> << /O /Table /RowSpan 2 >>] " +
           cellExtra + " >>",
       "<< /S /P /P 5 0 R /K 1 /C /Fancy >>"});
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /StructParents 0 >>";
  return b;
}

const char* kRoles = "/RoleMap << /Cell /TD /A /B /B /A >> /ClassMap << /Fancy << /O /Layout /Color [1 0 0] >> >>";

}  // namespace

TEST_F(Tags, CatalogueAndLookups) {
  IPDoc* d = open(dmtest::makePdf(taggedDoc("")));
  ASSERT_TRUE(d);
  EXPECT_EQ(catalogue(d), "Cell Document P TR Table");
  IPDict* cell = ipTagFindByMCID(d, 0, 0);
  ASSERT_EQ(cell, dict(d, 8));
  EXPECT_EQ(ipTagFindByMCID(d, 1, 7), dict(d, 9));  // a single element serves any MCID
  EXPECT_EQ(ipTagFindByMCID(d, 5, 0), nullptr);
  EXPECT_EQ(kvoErrorCode(), 3);

  // Marked content on the page gets its element.
  IPDict* props = ipDictCreate(d);
  ipdm::putInt(props, "MCID", 0);
  IPPage* page = ipDocGetPage(d, 0);
  ipTagAttachStructDef(page, nullptr, 0, props);
  ipPageRelease(page);
  EXPECT_EQ(ipTagGetStructDef(props), cell);
  EXPECT_EQ(ipTagFindAncestor(d, props, "TR"), dict(d, 7));
  IPObj v;
  EXPECT_EQ(ipTagLeafGetMCID(ipdm::probeQuiet(cell, "K")), 0);
  EXPECT_EQ(ipTagLeafGetMCID(ipObjSetDict(props, &v)), 0);
  // Without a RoleMap, Cell is not a TD.
  IPDict *table = nullptr, *row = nullptr, *td = nullptr;
  EXPECT_EQ(ipTagFindTableCell(d, props, &table, &row, &td), 0);

  IPObj* width = ipTagGetAttribute(cell, "Layout", "Width");
  ASSERT_TRUE(width);
  EXPECT_EQ(width->u.i, 20);
  EXPECT_TRUE(ipTagGetAttribute(cell, "Table", "RowSpan"));
  EXPECT_FALSE(ipTagGetAttribute(cell, "Table", "Width"));
}

TEST_F(Tags, RoleAndClassMaps) {
  IPDoc* d = open(dmtest::makePdf(taggedDoc(kRoles)));
  ASSERT_TRUE(d);
  EXPECT_EQ(catalogue(d), "A B Cell");  // the RoleMap's keys
  IPDict* props = ipDictCreate(d);
  ipdm::putInt(props, "MCID", 0);
  IPPage* page = ipDocGetPage(d, 0);
  ipTagAttachStructDef(page, nullptr, 0, props);
  ipPageRelease(page);
  IPDict *table = nullptr, *row = nullptr, *td = nullptr;
  EXPECT_EQ(ipTagFindTableCell(d, props, &table, &row, &td), 1);
  EXPECT_EQ(td, dict(d, 8));
  EXPECT_EQ(row, dict(d, 7));
  EXPECT_EQ(table, dict(d, 6));
  EXPECT_EQ(ipTagRoleMap(d, "Cell"), std::string("TD"));
  // A role-map loop ends without a match.
  ipdm::putName(dict(d, 7), "S", "A");
  EXPECT_EQ(ipTagFindAncestor(d, dict(d, 8), "X"), nullptr);
  // Class attributes through the ClassMap.
  EXPECT_TRUE(ipTagGetAttribute(dict(d, 9), "Layout", "Color"));
}

TEST_F(Tags, UntaggedLoopingAndNamelessTrees) {
  IPDoc* plain = open(dmtest::makePdf(dmtest::pagesDoc(1)), "plain.pdf");
  ASSERT_TRUE(plain);
  EXPECT_EQ(catalogue(plain), "");
  EXPECT_EQ(kvoErrorCode(), 0);
  EXPECT_EQ(ipTagFindByMCID(plain, 0, 0), nullptr);
  EXPECT_EQ(kvoErrorCode(), 3);

  // K of the TR points back at the Document: the open ends and keeps the names.
  std::vector<std::string> loop = taggedDoc("");
  loop[6] = "<< /Type /StructElem /S /TR /P 6 0 R /K [8 0 R 5 0 R 4 0 R] >>";
  IPDoc* d = open(dmtest::makePdf(loop), "loop.pdf");
  ASSERT_TRUE(d);
  EXPECT_EQ(catalogue(d), "Cell Document P TR Table");
  EXPECT_TRUE(ipDocHasTags(d));

  // An element with kids and no S: the document opens without tag information.
  std::vector<std::string> nameless = taggedDoc("");
  nameless[5] = "<< /Type /StructElem /P 5 0 R /K 7 0 R >>";
  IPDoc* n = open(dmtest::makePdf(nameless), "nameless.pdf");
  ASSERT_TRUE(n);
  EXPECT_FALSE(ipDocHasTags(n));
  EXPECT_EQ(catalogue(n), "");
}
