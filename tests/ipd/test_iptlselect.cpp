// Text selections over hand-built lines: order and length across lines, and the page boxes of
// a selection, one per line, a lower line's top kept below the line above it.
#include <cstdlib>

#include "global/kvoGeom.h"
#include "ipd/iptlselect.h"
#include "tlinefixture.h"

namespace {

using tlinetest::TextLines;

TEST_F(TextLines, SelectionOrderLengthAndBoxes) {
  galley* g = box(0, 0, 300, 300);
  tline* a = line(g, u"abcd", 10, 200);
  tline* b = line(g, u"efgh", 10, 190);  // boxes 197.6..209.6 and 187.6..199.6 overlap
  // Given last char first, the selection still runs from a to b; a line end counts one.
  IPTLSelection* sel = ipTLCreateSelection(b, b->chars[2], a->chars[1]);
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(sel->first, a->chars[1]);
  EXPECT_EQ(sel->last, b->chars[2]);
  EXPECT_EQ(sel->tline, a);
  EXPECT_EQ(sel->count, 3 + 1 + 3);
  EXPECT_EQ(ipTLSelectGetNumChars(sel), 7);
  tline* end = nullptr;
  int32_t i = -1;
  ipTLSelectGetEnd(sel, &end, &i);
  EXPECT_EQ(end, b);
  EXPECT_EQ(i, 3);

  int32_t n = 0;
  KVORect* boxes = ipTLSelectionGetBBoxes(sel, page->index, &n);
  ASSERT_EQ(n, 2);
  EXPECT_FLOAT_EQ(boxes[0].left, 16);     // from "b"
  EXPECT_FLOAT_EQ(boxes[0].right, 34);    // to the end of "d"
  EXPECT_FLOAT_EQ(boxes[0].bottom, 197.6f);
  EXPECT_FLOAT_EQ(boxes[1].top, 197.6f);  // lowered from 199.6
  EXPECT_FLOAT_EQ(boxes[1].right, 28);    // to the end of "g"
  free(boxes);
  EXPECT_EQ(ipTLSelectionGetBBoxes(sel, page->index + 1, &n), nullptr);
  EXPECT_EQ(n, 0);
  free(sel);

  IPTLSelection* one = ipTLCreateSelection(a, a->chars[0], a->chars[3]);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->count, 4);
  free(one);
  EXPECT_EQ(ipTLCreateSelection(a, nullptr, a->chars[0]), nullptr);
}

}  // namespace
