// Box and bead lookup: the inner of two nested boxes wins, edges count as inside, a box is
// found only on the first page of its range, the subtype filter and the crop box, and the bead
// under a point of a page.
#include <gtest/gtest.h>

#include <string>

#include "corvan3/corvanBoxLookup.h"
#include "global/kvoGeom.h"
#include "ipd/dmtest.h"
#include "runway2/kvoAnnotItem.h"

namespace {

KVORect box(float left, float bottom, float right, float top) {
  KVORect r{};
  r.left = left;
  r.bottom = bottom;
  r.right = right;
  r.top = top;
  return r;
}

class BoxLookup : public dmtest::DocTest {};

TEST_F(BoxLookup, Boxes) {
  KVORect outerRect = box(0, 0, 200, 200), innerRect = box(50, 50, 100, 100), spanRect = box(0, 0, 500, 500),
          cropRect = box(10, 10, 20, 20);
  KVOAnnotItem* outer = kvoAnnotItemCreate("Kestu Table Box", &outerRect, 0, 0);
  KVOAnnotItem* inner = kvoAnnotItemCreate("Kestu Image Box", &innerRect, 0, 0);
  KVOAnnotItem* span = kvoAnnotItemCreate("Kestu Area Box", &spanRect, 0, 2);
  KVOAnnotItem* crop = kvoAnnotItemCreate("Kestu Crop Box", &cropRect, 1, 1);
  ASSERT_TRUE(outer && inner && span && crop);
  KVOAnnotItem* list = kvoAnnotItemsPush(kvoAnnotItemsPush(kvoAnnotItemsPush(crop, span), inner), outer);

  KVORect found{};
  int32_t flags = -1;
  EXPECT_EQ(corvanFindBoxAt(list, 0, 60, 60, nullptr, &found, &flags), inner);
  EXPECT_EQ(found.right, 100);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(corvanFindBoxAt(list, 0, 100, 100, nullptr, nullptr, nullptr), inner);  // on the edge
  EXPECT_EQ(corvanFindBoxAt(list, 0, 150, 150, nullptr, nullptr, nullptr), outer);
  EXPECT_EQ(corvanFindBoxAt(list, 0, 60, 60, "Kestu Table Box", nullptr, nullptr), outer);
  EXPECT_EQ(corvanFindBoxAt(list, 0, 400, 400, nullptr, nullptr, nullptr), span);
  // A range that started on an earlier page is not found on its later pages.
  EXPECT_EQ(corvanFindBoxAt(list, 1, 400, 400, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(corvanFindBoxAt(list, 0, 600, 600, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(corvanFindCropBox(list, 1), crop);
  EXPECT_EQ(corvanFindCropBox(list, 0), nullptr);
  kvoAnnotItemsFree(list);
}

TEST_F(BoxLookup, Beads) {
  // Objects 1-4: catalog, pages, two pages; 5 thread; 6, 7 beads on the second page.
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(
      2, "/Threads [5 0 R]",
      {"<< /Type /Thread /F 6 0 R >>",
       "<< /Type /Bead /T 5 0 R /N 7 0 R /V 7 0 R /P 4 0 R /R [0 0 100 100] >>",
       "<< /Type /Bead /T 5 0 R /N 6 0 R /V 6 0 R /P 4 0 R /R [100 0 200 100] >>"})));
  ASSERT_NE(d, nullptr);
  KVORect rect{};
  IPDict* bead = corvanFindBeadAt(d, 1, 150, 50, &rect);
  ASSERT_NE(bead, nullptr);
  EXPECT_EQ(rect.left, 100);
  EXPECT_EQ(corvanFindBeadAt(d, 1, 50, 50, &rect), DocTest::dict(d, 6));
  EXPECT_EQ(corvanFindBeadAt(d, 0, 50, 50, &rect), nullptr);
  EXPECT_EQ(corvanFindBeadAt(d, 1, 250, 50, &rect), nullptr);
}

}  // namespace
