// Zones of a page on a hand-made page record: the size rule and the counter, clipping to the
// crop box, the containment thresholds, the choice among preferred, ordinary and page zones,
// protection against removal, dead zones, and the pruning of crossed and sparse zones.
#include <gtest/gtest.h>

#include <cstdlib>

#include "global/kvoQuad.h"
#include "runway2/ditem.h"
#include "runway2/kvoPage.h"
#include "runway2/zone.h"

namespace {

KVORect R(float left, float bottom, float right, float top) { return KVORect{top, left, bottom, right}; }

class ZoneTest : public ::testing::Test {
 protected:
  KVOPage page{};
  void SetUp() override {
    page.crop = R(0, 0, 600, 800);
    page.media = page.crop;
    ASSERT_EQ(zoneCreate(&page, &page.crop, 0, 0), 0);
  }
  void TearDown() override {
    zonesReset(&page);
    zonesClear(&page);
    zonesFreeDead(&page);
  }
  int count() {
    int n = 0;
    for (PageZone* z = static_cast<PageZone*>(page.zones); z; z = z->next) n++;
    return n;
  }
  int32_t zoneOfRect(const KVORect& r) {
    PageZone z;
    zoneOf(&page, &r, &z);
    return z.id;
  }
};

TEST_F(ZoneTest, SizeRuleCounterAndClipping) {
  struct Case {
    KVORect rect;
    bool made;
  } cases[] = {
      {R(10, 10, 13, 13), false},    // 3 x 3
      {R(10, 10, 12, 110), true},    // 2 x 100
      {R(10, 10, 10.5f, 110), false},  // 0.5 wide
      {R(10, 10, 110, 10.5f), false},  // 0.5 high
  };
  for (const Case& c : cases) {
    int before = count();
    int32_t counter = page.zoneCounter;
    EXPECT_EQ(zoneCreate(&page, &c.rect, -1, 0), 0);
    EXPECT_EQ(count() - before, c.made ? 1 : 0);
    EXPECT_EQ(page.zoneCounter, counter + 1);  // rejected zones count too
  }
  // Counter after the page zone and four attempts is 5: the next id is 6.
  KVORect big = R(100, 100, 300, 300);
  ASSERT_EQ(zoneCreate(&page, &big, -1, 0), 0);
  EXPECT_EQ(static_cast<PageZone*>(page.zones)->id, 6);
  // Outside the crop box: a zone with an all-zero rectangle.
  KVORect outside = R(700, 900, 800, 1000);
  ASSERT_EQ(zoneCreate(&page, &outside, 42, 0), 0);
  PageZone* z = zoneFindById(&page, 42);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->rect.left, 0);
  EXPECT_EQ(z->rect.top, 0);
  EXPECT_EQ(z->rect.right, 0);
}

TEST_F(ZoneTest, ContainmentThresholds) {
  KVORect zone = R(100, 100, 200, 200);
  // Sticking out sideways: 95 % inside passes 90, 85 % does not.
  KVORect in95 = R(95, 120, 195, 140);
  KVORect in85 = R(85, 120, 185, 140);
  EXPECT_TRUE(zoneContains(&in95, &zone, 90));
  EXPECT_FALSE(zoneContains(&in85, &zone, 90));
  // Horizontally inside: more than half the height is enough.
  KVORect tall = R(120, 150, 140, 240);
  EXPECT_TRUE(zoneContains(&tall, &zone, 90));
  KVORect high = R(120, 160, 140, 260);
  EXPECT_FALSE(zoneContains(&high, &zone, 90));
  // Touching edges do not overlap; a zero-area item outside horizontally is never held.
  KVORect touching = R(200, 120, 220, 140);
  EXPECT_FALSE(zoneContains(&touching, &zone, 50));
  EXPECT_EQ(zoneThreshold(ZONE_PROTECTED), 50.0f);
  EXPECT_EQ(zoneThreshold(ZONE_SYNTHETIC | ZONE_PREFERRED), 90.0f);
}

TEST_F(ZoneTest, ChoiceOfAZone) {
  KVORect large = R(50, 50, 400, 400);
  KVORect small = R(90, 90, 250, 250);
  ASSERT_EQ(zoneCreate(&page, &large, 1, 0), 0);
  ASSERT_EQ(zoneCreate(&page, &small, 2, 0), 0);
  KVORect para = R(100, 100, 200, 150);
  EXPECT_EQ(zoneOfRect(para), 2);  // the smaller of two ordinary zones
  // 85 % inside the small one, 100 % in the large one.
  EXPECT_EQ(zoneOfRect(R(75, 100, 175, 150)), 1);
  // Nowhere held: the page zone.
  EXPECT_EQ(zoneOfRect(R(500, 600, 590, 700)), 0);
  // A user zone box wins over the smaller ordinary zone, 50 % being enough for it.
  KVORect user = R(0, 0, 160, 300);
  ASSERT_EQ(zoneCreate(&page, &user, 3, ZONE_PREFERRED | ZONE_PROTECTED), 0);
  EXPECT_EQ(zoneOfRect(para), 3);
  // Protected zones stay through removal and reset; the page zone stays too.
  zoneRemove(&page, 3);
  EXPECT_NE(zoneFindById(&page, 3), nullptr);
  zoneRemove(&page, 2);
  EXPECT_EQ(zoneFindById(&page, 2), nullptr);
  zoneRemove(&page, 77);  // no such id: nothing changes
  zonesReset(&page);
  EXPECT_EQ(count(), 2);
  EXPECT_NE(zoneFindById(&page, 0), nullptr);
  EXPECT_NE(zoneFindById(&page, 3), nullptr);
}

TEST_F(ZoneTest, DeadZonesAndSyntheticZones) {
  KVORect tiny = R(10, 10, 13, 13);
  EXPECT_EQ(zoneCreateDead(&page, &tiny), 0);
  KVORect dead = R(100, 100, 200, 200);
  EXPECT_EQ(zoneCreateDead(&page, &dead), 1);
  EXPECT_EQ(zoneCreateDead(&page, &dead), 2);
  KVOQuad word;
  KVORect wordBox = R(100, 120, 209, 130);  // 91.7 % inside
  kvoQuadFromRect(&word, &wordBox);
  EXPECT_TRUE(zoneInDeadZone(&page, &word));
  wordBox = R(100, 120, 230, 130);
  kvoQuadFromRect(&word, &wordBox);
  EXPECT_FALSE(zoneInDeadZone(&page, &word));
  // Synthetic zones take counter ids and become zones with ZONE_SYNTHETIC added.
  KVORect cell = R(300, 300, 400, 400);
  uint16_t id = zoneCreateSynthetic(&page, &cell, ZONE_TABLE_CELL);
  EXPECT_EQ(id, 2);
  zonesFromSynthetic(&page);
  PageZone* z = zoneFindById(&page, id);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->flags, ZONE_TABLE_CELL | ZONE_SYNTHETIC);
}

TEST_F(ZoneTest, PruningPasses) {
  // A synthetic zone that a word crosses goes; a thread bead's stays; a cell zone stays.
  KVORect box = R(100, 100, 200, 200);
  KVORect bead = R(300, 100, 400, 200);
  KVORect cell = R(100, 400, 200, 500);
  ASSERT_EQ(zoneCreate(&page, &box, 5, ZONE_SYNTHETIC), 0);
  ASSERT_EQ(zoneCreate(&page, &bead, 6, ZONE_SYNTHETIC | ZONE_THREAD), 0);
  ASSERT_EQ(zoneCreate(&page, &cell, 7, ZONE_SYNTHETIC | ZONE_TABLE_CELL), 0);
  PageWord words[3]{};
  words[0].box = R(90, 150, 150, 160);   // crosses box's left edge
  words[1].box = R(350, 150, 420, 160);  // crosses the bead's right edge
  words[2].box = R(90, 450, 150, 460);   // crosses the cell
  page.words = words;
  page.wordCount = 3;
  zonesDropCrossed(&page);
  EXPECT_EQ(zoneFindById(&page, 5), nullptr);
  EXPECT_NE(zoneFindById(&page, 6), nullptr);
  EXPECT_NE(zoneFindById(&page, 7), nullptr);
  page.words = nullptr;
  page.wordCount = 0;
  // An ordinary zone holding one line is sparse; the page zone and synthetic zones stay.
  KVORect sparse = R(400, 600, 500, 700);
  ASSERT_EQ(zoneCreate(&page, &sparse, 8, 0), 0);
  PageLine line{};
  KVORect lineBox = R(410, 650, 490, 660);
  kvoQuadFromRect(&line.quad, &lineBox);
  DItemBlock block{};
  block.firstLine = &line;
  page.blocks = &block;
  zonesDropSparse(&page);
  EXPECT_EQ(zoneFindById(&page, 8), nullptr);
  EXPECT_NE(zoneFindById(&page, 0), nullptr);
  EXPECT_NE(zoneFindById(&page, 6), nullptr);
  // A picture's own zone goes with zonesDropPictureZones.
  KVORect pic = R(20, 20, 80, 80);
  ASSERT_EQ(zoneCreate(&page, &pic, 9, 0), 0);
  DItemPicture picture{};
  picture.head.rect = R(21, 21, 79, 79);
  page.pictures = &picture;
  zonesDropPictureZones(&page);
  EXPECT_EQ(zoneFindById(&page, 9), nullptr);
  page.pictures = nullptr;
  page.blocks = nullptr;
}

}  // namespace
