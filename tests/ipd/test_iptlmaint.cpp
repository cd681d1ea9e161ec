// Galley upkeep and chain links over hand-built lines: blank lines, column alignment, showing
// all text and restoring it, the first visible char, chain queries, unlinking the middle galley
// of three, and the clip test that finds text hidden by a galley's clip.
#include <cstdlib>
#include <string>

#include "ipd/iptext.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptline.h"
#include "ipd/iptllink.h"
#include "ipd/iptlmaint.h"
#include "ipd/ipvisual.h"
#include "tlinefixture.h"

namespace {

using tlinetest::TextLines;

class Upkeep : public TextLines {};

TEST_F(Upkeep, BlankLinesAndFirstVisibleChar) {
  galley* g = box(0, 0, 400, 400);
  EXPECT_TRUE(ipTLLineIsBlank(line(g, u"  \n", 10, 300)));
  EXPECT_FALSE(ipTLLineIsBlank(line(g, u" a", 10, 280)));
  EXPECT_TRUE(ipTLLineIsBlank(nullptr));
  // Each hex escape ends at the first char that is no hex digit, so the line holds three chars:
  // 0x01, 0xE001 and x. The first two don't count as visible, which gives index 2.
  tline* l = line(g, u"\x01\xE001x", 10, 260);
  EXPECT_EQ(ipTLFirstVisibleIndex(l), 2);
  // -1 means no visible char, so a caller must test for it before using the result as an index.
  EXPECT_EQ(ipTLFirstVisibleIndex(line(g, u"\n", 10, 240)), -1);
}

TEST_F(Upkeep, ColumnAlignment) {
  struct Case {
    float x2;
    const char16_t* second;
    int want;
  } cases[] = {
      {16, u"abcdefgh", 'C'},    // 6 points inside on both sides
      {10, u"abcdefghij", 'F'},  // flush with the first line
      {10, u"abc", 'L'},         // ragged right
  };
  // At 6 points a char the first line spans 10 to 70. The second spans 16 to 64 for C, 10 to 70
  // for F and 10 to 28 for L. Each case gets its own box, so earlier lines can't sway the result.
  for (const Case& c : cases) {
    galley* g = box(0, 0, 400, 400);
    line(g, u"abcdefghij", 10, 300);
    line(g, c.second, c.x2, 285);
    EXPECT_EQ(ipTLGalleyColumnAlign(g), c.want) << static_cast<char>(c.want);
  }
  // A lone line has no other edges to compare with, and the answer is then L.
  galley* one = box(0, 0, 400, 400);
  line(one, u"abc", 10, 300);
  EXPECT_EQ(ipTLGalleyColumnAlign(one), 'L');
}

TEST_F(Upkeep, ShowAllTextAndRestore) {
  galley* g = box(0, 0, 400, 400);
  tline* l = line(g, u"ab", 10, 300);
  ipTextSetRenderMode(l->chars[1], 3);
  ipTLShowAllText(page, 0);
  EXPECT_EQ(ipTextGetRenderMode(l->chars[0]), 0);
  EXPECT_EQ(ipTextGetRenderMode(l->chars[1]), 0);
  // Restoring must bring back each char's own mode: b returns to 3, while a, which was 0 from the
  // start, stays 0.
  ipTLShowAllText(page, 1);
  EXPECT_EQ(ipTextGetRenderMode(l->chars[0]), 0);
  EXPECT_EQ(ipTextGetRenderMode(l->chars[1]), 3);
  EXPECT_EQ(ipTLFindFirstGalley(page->first), &g->group);
}

TEST_F(Upkeep, ChainQueriesAndUnlinkingTheMiddleGalley) {
  galley* a = box(0, 300, 200, 400);
  galley* b = box(0, 200, 200, 300);
  galley* c = box(0, 100, 200, 200);
  tline* la = line(a, u"one", 10, 380);
  tline* lb = line(b, u"two", 10, 280);
  tline* lc = line(c, u"three", 10, 180);
  ipTLLink(la, lb);
  ipTLLink(lb, lc);
  EXPECT_TRUE(ipTLChainHasLine(lc, la));
  EXPECT_TRUE(ipTLChainHasGalley(la, c));
  EXPECT_FALSE(ipTLGalleyEndsChain(b));
  EXPECT_TRUE(ipTLGalleyEndsChain(c));
  // Counting from the middle line still gives 2, a to b and b to c, so the count covers the whole
  // chain and not just what follows lb.
  EXPECT_EQ(ipTLCountGalleyChanges(lb), 2);

  EXPECT_EQ(ipTLGalleyUnlink(b), lc);
  EXPECT_EQ(la->next, lc);
  EXPECT_EQ(lc->prev, la);
  EXPECT_EQ(lb->prev, nullptr);
  EXPECT_EQ(lb->next, nullptr);
  // la was built without a newline, yet it must end in a paragraph mark once b's text has left the
  // chain.
  EXPECT_TRUE(ipTLEndsWithParaMark(la));
  EXPECT_FALSE(ipTLChainHasGalley(la, b));
  EXPECT_EQ(ipTLCountGalleyChanges(la), 1);

  ipTLUnlinkGalleys(la);
  EXPECT_EQ(la->next, nullptr);
  EXPECT_EQ(lc->prev, nullptr);
}

TEST_F(Upkeep, TextOutsideTheClipIsHiddenByIt) {
  galley* g = box(0, 0, 400, 400);
  tline* l = line(g, u"ab", 10, 300);
  IPVis* clip = ipVisCreate(page, nullptr, IP_VIS_PATH);
  clip->bbox = KVORect{100, 0, 0, 100};  // far below the text
  ipTLGalleySetClip(g, clip);
  EXPECT_EQ(ipTLIsHiddenByClip(l), 1);
  // The clip is enlarged in place and not set again, so the test must read its current bbox, which
  // now takes in the baseline at 300.
  clip->bbox = KVORect{400, 0, 0, 400};
  EXPECT_EQ(ipTLIsHiddenByClip(l), 0);
  ipTLGalleySetClip(g, nullptr);
  EXPECT_EQ(ipTLIsHiddenByClip(l), 0);  // no galley with a clip

  EXPECT_EQ(ipTLGalleyGetAllowClipped(l), 0);
  // The setter takes no value and turns the flag on. Its 0 is not the new state, which the next
  // read gives as 1.
  EXPECT_EQ(ipTLGalleySetAllowClipped(l), 0);
  EXPECT_EQ(ipTLGalleyGetAllowClipped(l), 1);
}

}  // namespace
