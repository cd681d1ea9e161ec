// Thin image strips chained onto their first strip, written back strip by strip; objects
// crossing a band shifted down.
#include "ipd/ipthinimages.h"

#include <string>
#include <vector>

#include "contentfixture.h"
#include "global/kvoQuad.h"
#include "ipd/ipimage.h"
#include "ipd/ippath.h"

namespace {

using contenttest::ContentPage;

const char* kRes = "<< /XObject << /Im 5 0 R /Tall 6 0 R >> >>";

std::vector<std::pair<std::string, std::string>> images() {
  return {{"<< /Type /XObject /Subtype /Image /Width 10 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
           std::string(10, '\x80')},
          {"<< /Type /XObject /Subtype /Image /Width 10 /Height 20 /BitsPerComponent 8 /ColorSpace /DeviceGray >>",
           std::string(200, '\x40')}};
}

int chainLength(const IPVis* head) {
  int n = 0;
  for (const IPVis* v = head; v; v = v->u.image->combined) n++;
  return n;
}

TEST_F(ContentPage, ThinStripsChainOntoTheFirst) {
  struct Case {
    std::string content;
    int chain;          // images in the head's chain
    int32_t height;     // the head's stated height afterwards
    float top;          // the head's box top afterwards
  } cases[] = {
      // Ten strips of one pixel, one point high, stacked without gaps (drawn top down).
      {[] {
         std::string c;
         for (int i = 0; i < 10; i++) c += "q 10 0 0 1 0 " + std::to_string(109 - i) + " cm /Im Do Q ";
         return c;
       }(),
       10, 10, 110},
      // Two tall strips whose boxes touch.
      {"q 10 0 0 20 0 20 cm /Tall Do Q q 10 0 0 20 0 0 cm /Tall Do Q", 2, 40, 40},
      // A gap between them: no chain.
      {"q 10 0 0 20 0 30 cm /Tall Do Q q 10 0 0 20 0 0 cm /Tall Do Q", 1, 20, 50},
      // The second strip stands in a clip of another box.
      {"q 10 0 0 20 0 20 cm /Tall Do Q q 0 0 5 5 re W n q 10 0 0 20 0 0 cm /Tall Do Q Q", 1, 20, 40},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(load(c.content, kRes, images()), 0);
    std::string before = write();
    ASSERT_EQ(CombineThinImages(page), 0);
    IPVis* head = page->first;
    while (head && head->type != IP_VIS_IMAGE) head = ipVisNextInOrder(head);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(chainLength(head), c.chain) << c.content;
    EXPECT_EQ(head->u.image->height, c.height) << c.content;
    EXPECT_NEAR(head->bbox.top, c.top, 1e-3) << c.content;
    // Every strip is still written, as it was read.
    EXPECT_EQ(write(), before) << c.content;
  }
}

TEST(ThinImages, RectangleTests) {
  KVORect a{10.4f, 0, 0, 10}, b{20, 0, 10.2f, 10}, c{20, 0, 10.6f, 10};
  EXPECT_TRUE(ipRectsTouchVertically(&a, &b));
  EXPECT_FALSE(ipRectsTouchVertically(&a, &c));
  KVORect far{100, 40, 80, 50};  // 30 right and 70 above: 76.2 apart
  EXPECT_FALSE(ipRectsWithinDistance(&a, &far, 72));
  EXPECT_TRUE(ipRectsWithinDistance(&a, &far, 77));
  KVORect over{5, 5, 0, 20};
  EXPECT_TRUE(ipRectsWithinDistance(&a, &over, 0));
}

TEST_F(ContentPage, ObjectsCrossingABandShiftDown) {
  // Band from y 100 down to 80, amount 30: a point 10 under the top moves 15, one above stays,
  // one under the band moves 30.
  ASSERT_EQ(load("0 120 m 0 90 l 0 50 l S q 10 0 0 20 0 70 cm /Tall Do Q", kRes, images()), 0);
  KVORect band{100, 0, 80, 612};
  IPVis* path = page->first;
  ASSERT_EQ(ipVisShiftInBand(page, path, 30, &band, page->quadSpace), 0);
  const IPPathNode* n = path->u.path.nodes;
  EXPECT_NEAR(n->v[1], 120, 1e-4);
  EXPECT_NEAR(n->next->v[1], 75, 1e-4);
  EXPECT_NEAR(n->next->next->v[1], 20, 1e-4);
  IPVis* image = path->next;
  ASSERT_EQ(image->type, IP_VIS_IMAGE);
  // Its box 70..90: the top (10 under the band's top) moves 15, the bottom 30.
  ASSERT_EQ(ipVisShiftInBand(page, image, 30, &band, page->quadSpace), 0);
  EXPECT_NEAR(image->bbox.top, 75, 1e-3);
  EXPECT_NEAR(image->bbox.bottom, 40, 1e-3);
  EXPECT_NEAR(image->u.image->matrix.d, 35, 1e-3);
  EXPECT_NEAR(image->u.image->matrix.f, 40, 1e-3);
}

}  // namespace
