// Galley chains: stored links, splitting per paragraph and joining back, tidying breaks.
#include <gtest/gtest.h>

#include <string>

#include "ipd/iptlchain.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptlreflow.h"
#include "tlinefixture.h"

namespace {

using tlinetest::TextLines;

class Chains : public TextLines {};

TEST_F(Chains, StoredLinksThatWouldLoopAreRefused) {
  galley* a = box(0, 400, 300, 500);
  galley* b = box(0, 200, 300, 300);
  tline* la = line(a, u"ab", 10, 480);
  tline* lb = line(b, u"cd", 10, 280);
  a->pendingNextId = b->id;
  b->pendingNextId = -a->id;  // crafted: back to the start of the chain
  ASSERT_EQ(ipTLLinkDocGalleys(doc), 0);
  // One of the two links is made, the one that would close the loop is refused.
  EXPECT_NE(la->next == lb, lb->next == la);
  tline* head = ipTLGetFirst(la);
  int n = 0;
  for (tline* l = head; l && n < 10; l = l->next) n++;
  EXPECT_EQ(n, 2);
  EXPECT_EQ(a->pendingNextId, 0);
  EXPECT_EQ(b->pendingNextId, 0);
  ipTLChainFreeChars(head);
}

TEST_F(Chains, SplitPerParagraphKeepsEmptyParagraphsTogetherAndJoinsBack) {
  galley* g = box(0, 100, 300, 500);
  tline* p1 = line(g, u"ab\n", 10, 480);
  tline* e1 = line(g, u"\n", 10, 465, 12, nullptr);
  tline* e2 = line(g, u"\n", 10, 450, 12, nullptr);
  tline* p3 = line(g, u"ef\n", 10, 435);
  ASSERT_EQ(ipTLGalleySplitParagraphs(g), 0);
  EXPECT_EQ(p1->gal, g);
  EXPECT_NE(e1->gal, g);
  EXPECT_EQ(e2->gal, e1->gal);  // the two empty paragraphs stay together
  EXPECT_NE(p3->gal, e1->gal);
  EXPECT_NE(p3->gal, g);
  ASSERT_EQ(ipTLChainJoin(p1), 0);
  for (tline* l : {p1, e1, e2, p3}) EXPECT_EQ(l->gal, g);
  ipTLChainFreeChars(p1);
}

TEST_F(Chains, ReflowReachesTheNextBoxPastFreeLinesAtTheFootOfABox) {
  // The first box's text ends in its paragraph mark, then lines without chars; the linked
  // second box's paragraph starts after them and must be laid out (it used to stay changed while
  // the reflow walked the chain until its step bound).
  galley* a = box(0, 300, 300, 500);
  galley* b = box(0, 100, 300, 200);
  tline* la = line(a, u"ab\n", 10, 480);
  for (float y : {465.f, 450.f, 435.f}) line(a, u"", 10, y);
  tline* lb = line(b, u"cd ef\n", 10, 180);
  a->pendingNextId = b->id;
  b->prevId = a->id;
  ASSERT_EQ(ipTLLinkDocGalleys(doc), 0);
  ASSERT_EQ(ipTLGetFirst(lb), la);
  for (tline* l = la; l; l = l->next) l->changed = 1;
  ASSERT_EQ(ipTLReflow(la, nullptr), 0);
  std::u16string all;
  for (tline* l = la; l; l = l->next) {
    all += text(l);
    if (l->count > 0) EXPECT_FALSE(l->changed) << "still changed: " << l->count << " chars";
  }
  EXPECT_NE(all.find(u"cd ef"), std::u16string::npos);
  ipTLChainFreeChars(la);
}

TEST_F(Chains, JoinReportsTheGalleysItCouldNotMerge) {
  galley* g = box(0, 100, 300, 300);
  tline* a = line(g, u"ab\n", 10, 200);
  tline* b = line(g, u"cd\n", 10, 400);  // above: cannot be joined under a
  ASSERT_EQ(ipTLGalleySplitAfter(a), 0);
  ASSERT_NE(b->gal, g);
  EXPECT_EQ(ipTLChainJoin(a), 75);
  EXPECT_STREQ(kvoErrorMessage(), "Failed to join 1 Galley/s");
  ipTLChainFreeChars(a);
}

TEST_F(Chains, BreaksAtGalleyEndsGoUnlessASentenceEnds) {
  struct Case {
    std::u16string end, start;
    bool kept;
  } cases[] = {{u"one,\n", u"two", false}, {u"one\n", u"two", true}};
  for (const Case& c : cases) {
    galley* g = box(0, 400, 300, 500);
    galley* h = box(0, 200, 300, 300);
    tline* a = line(g, c.end, 10, 480);
    tline* b = line(h, c.start, 10, 280);
    ipTLLink(a, b);
    ipTLGalleyTidyParaBreaks(g);
    EXPECT_EQ(ipTLEndsWithParaMark(a), c.kept);
    ipTLChainFreeChars(a);
  }
  const std::u16string s = u"One. Two";
  EXPECT_TRUE(ipTLCouldBeSentenceBreak(s.c_str(), 5));
  EXPECT_FALSE(ipTLCouldBeSentenceBreak(s.c_str(), 2));
}

}  // namespace
