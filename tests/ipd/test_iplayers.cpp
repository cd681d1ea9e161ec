// Layers: visibility at open from BaseState, ON and OFF (Order walked 100 levels deep, an Order
// holding itself ends), membership policies, Parent chains (a self or circular Parent ends),
// names, and the state counter.
#include <cstdlib>
#include <string>
#include <vector>

#include "dmtest.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinfo.h"
#include "ipd/iplayers.h"
#include "ipd/ipserialise.h"

using Layers = dmtest::DocTest;

namespace {

// Groups g1..g3 (objects 4..6), memberships 7..10, OCProperties over them.
std::vector<std::string> layerDoc(const std::string& config) {
  return dmtest::pagesDoc(
      1, "/OCProperties << /OCGs [4 0 R 5 0 R 6 0 R] /D << " + config + " >> >>",
      {"<< /Type /OCG /Name (g1) >>", "<< /Type /OCG /Name (g2) >>", "<< /Type /OCG >>",
       "<< /Type /OCMD /OCGs [] >>", "<< /Type /OCMD /OCGs [] /P /AllOn >>",
       "<< /Type /OCMD /OCGs [4 0 R 5 0 R] /P /AllOff >>", "<< /Type /OCMD /OCGs 4 0 R /P /AnyOff >>"});
}

}  // namespace

TEST_F(Layers, StatesAtOpenAndMembershipPolicies) {
  IPDoc* d = open(dmtest::makePdf(layerDoc("/BaseState /OFF /ON [4 0 R] /Order [4 0 R 5 0 R]")));
  ASSERT_TRUE(d);
  IPDict* g1 = dict(d, 4);
  IPDict* g2 = dict(d, 5);
  IPDict* g3 = dict(d, 6);
  EXPECT_EQ(ipOCIsVisible(g1), 1);
  EXPECT_EQ(ipOCIsVisible(g2), 0);
  EXPECT_EQ(ipOCIsVisible(g3), 1);  // not in Order, ON or OFF
  EXPECT_EQ(ipOCIsVisible(dict(d, 7)), 0);  // no group on
  EXPECT_EQ(ipOCIsVisible(dict(d, 8)), 1);  // AllOn over nothing
  EXPECT_EQ(ipOCIsVisible(dict(d, 9)), 0);  // AllOff, g1 on
  EXPECT_EQ(ipOCIsVisible(dict(d, 10)), 0);  // AnyOff, g1 on
  int32_t before = ipDocGetLayerChangeCount(d);
  ipOCSetState(g1, 0);
  EXPECT_EQ(ipDocGetLayerChangeCount(d), before + 1);
  EXPECT_EQ(ipOCIsVisible(dict(d, 9)), 1);
  EXPECT_EQ(ipOCIsVisible(dict(d, 10)), 1);
  EXPECT_EQ(ipOCMDHasOCG(g2, dict(d, 9)), 1);
  EXPECT_EQ(ipOCMDHasOCG(g3, dict(d, 9)), 0);

  char16_t* name = ipLayerGetName(g2);
  EXPECT_EQ(std::u16string(name), u"g2");
  free(name);
  name = ipLayerGetName(dict(d, 7));
  EXPECT_EQ(std::u16string(name), u"OCMD");
  free(name);
  ipOCGSetName(g3, u"Ebene \u00e4");
  name = ipLayerGetName(g3);
  EXPECT_EQ(std::u16string(name), u"Ebene \u00e4");
  free(name);

  EXPECT_EQ(ipDocRemoveOCProperties(d), 0);
  EXPECT_EQ(ipDocGetOCConfig(d), nullptr);
}

TEST_F(Layers, DeepAndSelfHoldingOrders) {
  // 150 levels, each nested list headed by a group: only the outer 100 get BaseState OFF.
  std::vector<std::string> more;
  std::string order;
  for (int i = 0; i < 150; i++) more.push_back("<< /Type /OCG >>");
  for (int i = 0; i < 150; i++) order += std::to_string(4 + i) + " 0 R [";
  order += std::string(150, ']');
  // Object 154: an Order array that holds itself.
  more.push_back("[4 0 R 154 0 R]");
  std::vector<std::string> b = dmtest::pagesDoc(1, "/OCProperties << /D << /BaseState /OFF /Order [" + order + " 154 0 R] >> >>", more);
  IPDoc* d = open(dmtest::makePdf(b));
  ASSERT_TRUE(d);
  EXPECT_EQ(ipOCIsVisible(dict(d, 4)), 0);
  EXPECT_EQ(ipOCIsVisible(dict(d, 4 + 99)), 0);
  EXPECT_EQ(ipOCIsVisible(dict(d, 4 + 100)), 1);
  EXPECT_EQ(ipOCIsVisible(dict(d, 4 + 149)), 1);
}

TEST_F(Layers, ParentChainsEnd) {
  IPDoc* d = open(dmtest::makePdf(layerDoc("/OFF [5 0 R]")));
  ASSERT_TRUE(d);
  IPDict* g1 = dict(d, 4);
  IPDict* g2 = dict(d, 5);
  IPDict* g3 = dict(d, 6);
  IPObj v;
  // A Parent naming the dictionary itself is dropped.
  ipdm::put(g3, "Parent", ipObjSetDict(g3, &v));
  EXPECT_EQ(ipOCGetParent(g3), nullptr);
  EXPECT_EQ(ipdm::probeRaw(g3, "Parent"), nullptr);
  // g1 inside g2 (hidden): hidden with parents; a circle g1 -> g2 -> g1 ends.
  ipdm::put(g1, "Parent", ipObjSetDict(g2, &v));
  EXPECT_EQ(ipOCIsVisible(g1), 1);
  EXPECT_EQ(ipOCIsVisibleWithParents(g1), 0);
  EXPECT_EQ(ipOCIsInGroup(g2, g1), 1);
  ipdm::put(g2, "Parent", ipObjSetDict(g1, &v));
  ipOCSetState(g2, 1);
  EXPECT_EQ(ipOCIsVisibleWithParents(g1), 1);
  EXPECT_EQ(ipOCIsInGroup(g3, g1), 0);
  EXPECT_EQ(ipOCIsInGroup(g1, dict(d, 9)), 1);  // membership holding g1
}

TEST_F(Layers, RunTimeParentNamesTheEnclosingDictionaryAndIsNeverWritten) {
  IPDoc* d = open(dmtest::makePdf(layerDoc("/OFF [5 0 R]")));
  ASSERT_TRUE(d);
  IPDict* g1 = dict(d, 4);
  IPDict* g2 = dict(d, 5);
  ipOCSetParent(g1, g2);
  ipOCSetParent(g2, g2);  // a dictionary is never its own parent
  EXPECT_EQ(ipOCGetParent(g1), g2);
  EXPECT_EQ(ipOCGetParent(g2), nullptr);
  EXPECT_EQ(ipOCIsVisibleWithParents(g1), 0);  // inside the hidden g2
  IPObj direct;
  ipObjSetDict(ipDictCreate(d), &direct);
  ipdm::putName(direct.u.dict, "Type", "OCG");
  ipOCSetParent(dict(d, 6), direct.u.dict);  // a direct dictionary has no number to keep
  EXPECT_EQ(ipOCGetParent(dict(d, 6)), nullptr);
  IPObj g1Value;
  ipObjSetDict(g1, &g1Value);
  uint32_t length = 0;
  uint8_t* text = ipObjSerialiseToMem(d, &g1Value, &length);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), length).find("Parent"), std::string::npos);
  free(text);
}
