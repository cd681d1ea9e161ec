// Arrow heads: a line of width 1 with end style 8 gets a filled triangle of length 7 whose tip
// is the old end and ends 3.5 before it; styles (3, -1) keep the stored end style; a start
// style of 11 fails with 19 and changes nothing; removing the heads puts the ends back.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "dmtest.h"
#include "global/kvoError.h"
#include "ipd/iparrow.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/ipvisual.h"

namespace {

class Arrow : public dmtest::DocTest {};

std::vector<KVOPoint> points(IPVis* v) {
  int32_t n = 0;
  KVOPoint* p = ipPathGetPoints(v, &n);
  std::vector<KVOPoint> out(p, p + n);
  free(p);
  return out;
}

TEST_F(Arrow, HeadsOnALine) {
  std::string content = "1 w 10 10 m 100 10 l S";
  std::vector<std::string> b = dmtest::pagesDoc(
      1, "", {"<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"});
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>";
  IPDoc* doc = open(dmtest::makePdf(b));
  ASSERT_NE(doc, nullptr);
  IPPage* page = ipDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  int code = 0;
  IPVis* line = ipPageGetFirstVisObject(page, &code);
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(line->type, IP_VIS_PATH);

  EXPECT_EQ(ipArrowSetStyles(page, line, 11, 0), 19);
  EXPECT_EQ(ipArrowGroupOf(line), nullptr);
  kvoClearError();

  ASSERT_EQ(ipArrowSetStyles(page, line, 0, 8), 0);
  IPVis* group = ipArrowGroupOf(line);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(page->first, group);
  std::vector<KVOPoint> p = points(line);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_NEAR(p[1].x, 96.5f, 0.001);
  IPVis* head = line->next;
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(ipArrowIsHead(head), 1);
  EXPECT_EQ(head->paint, IP_PATH_EOFILL);
  std::vector<KVOPoint> h = points(head);
  ASSERT_EQ(h.size(), 3u);
  EXPECT_NEAR(h[1].x, 100, 0.001);  // the tip
  EXPECT_NEAR(h[0].x, 100 - 7 * std::cos(20 * M_PI / 180), 0.01);
  int s = -1, e = -1;
  ipArrowGetStyles(line, &s, &e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 8);

  ASSERT_EQ(ipArrowSetStyles(page, line, 3, -1), 0);
  ipArrowGetStyles(line, &s, &e);
  EXPECT_EQ(s, 3);
  EXPECT_EQ(e, 8);
  p = points(line);
  EXPECT_NEAR(p[0].x, 10 + 2 * 2 + 0.5, 0.001);  // open square: 2x + w/2 with x = 2
  ASSERT_NE(line->next, nullptr);
  ASSERT_NE(line->next->next, nullptr);

  EXPECT_EQ(ipArrowRemoveHeads(page, line), 0);
  EXPECT_EQ(line->next, nullptr);
  p = points(line);
  EXPECT_NEAR(p[0].x, 10, 0.001);
  EXPECT_NEAR(p[1].x, 100, 0.001);
  ipPageRelease(page);
}

}  // namespace
