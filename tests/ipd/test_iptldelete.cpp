// Deleting chars and moving line contents over hand-built lines: a paragraph mark taken out
// merges two paragraphs under the first one's style, the chain's last mark stays, and contents
// move up over empty lines and down to open room.
#include <string>

#include "global/kvoError.h"
#include "global/kvoQuad.h"
#include "ipd/ipfdict.h"
#include "ipd/ippage.h"
#include "ipd/iptlattr.h"
#include "ipd/iptldelete.h"
#include "ipd/iptlinsert.h"
#include "tlinefixture.h"

namespace {

using tlinetest::TextLines;

TEST_F(TextLines, DeletingAParagraphMarkMergesUnderTheFirstStyle) {
  galley* g = box(0, 0, 300, 300);
  tline* a = line(g, u"ab\n", 10, 200);
  tline* b = line(g, u"cd\n", 10, 185);
  IPDict* first = ipDictCreate(doc);
  IPDict* second = ipDictCreate(doc);
  ASSERT_EQ(ipTLSetParaStyle(a, first), 0);
  ASSERT_EQ(ipTLSetParaStyle(b, second), 0);
  // At the count nothing happens; past it, error 19.
  EXPECT_EQ(ipTLDeleteChar(a, 3), 0);
  EXPECT_EQ(a->count, 3);
  kvoClearError();
  EXPECT_EQ(ipTLDeleteChar(a, 4), KVO_ERR_RANGE);
  // The chain's last paragraph mark stays.
  EXPECT_EQ(ipTLDeleteChar(b, 2), 0);
  EXPECT_TRUE(ipTLEndsWithParaMark(b));

  IPVis* mark = a->chars[2];
  ipTLSetCaret(a, 2);
  ASSERT_EQ(ipTLDeleteChar(a, 2), 0);
  EXPECT_EQ(text(a), u"ab");
  EXPECT_FALSE(ipVisIsLinked(page, mark));
  EXPECT_EQ(ipTLGetParaStart(b), a);
  EXPECT_EQ(ipTLGetParaStyle(a, nullptr), first);
  int32_t i = -1;
  EXPECT_EQ(ipTLGetCaret(a, &i), a);  // the caret moved onto the char before
  EXPECT_EQ(i, 1);
}

TEST_F(TextLines, ContentsMoveUpOverEmptyLinesAndDownToOpenRoom) {
  galley* g = box(0, 0, 300, 300);
  tline* a = line(g, u"ab", 10, 200);
  tline* b = line(g, u"", 10, 185);
  tline* c = line(g, u"cd", 10, 170);
  IPVis* cFirst = c->chars[0];
  ASSERT_EQ(ipTLCloseUpLine(b), 0);
  EXPECT_EQ(text(b), u"cd");
  EXPECT_EQ(c->count, 0);
  EXPECT_EQ(cFirst->line, b);
  EXPECT_FLOAT_EQ(cFirst->u.text.matrix.f, 185);  // re-placed on the line it moved to

  ASSERT_EQ(ipTLOpenLines(a, 2), 0);
  EXPECT_EQ(a->count, 0);
  EXPECT_EQ(text(c), u"ab");
  ASSERT_NE(c->next, nullptr);
  EXPECT_EQ(text(c->next), u"cd");
  EXPECT_EQ(c->next->gal, g);
}

TEST_F(TextLines, EditingClearsThePageRotationUntilTheLastBracketCloses) {
  ASSERT_EQ(ipPageSetRotate(page, 90), 0);
  galley* g = box(0, 0, 300, 300);
  tline* a = line(g, u"abc", 10, 200);
  KVOPoint shown{10, 200};
  kvoPointRotate(page->quadSpace, &shown);
  ASSERT_NE(shown.y, 200);  // the turned page shows the line elsewhere
  ipTLChainUpright(a);
  ipTLChainUpright(a);
  // Inside the brackets the lines are placed in the page's own orientation.
  EXPECT_EQ(page->rotation, 0);
  EXPECT_EQ(page->quadSpace->transform, nullptr);
  EXPECT_FLOAT_EQ(a->baseline, 200);
  ipTLChainUnUpright(a);
  EXPECT_EQ(page->rotation, 0);  // one bracket is still open
  ipTLChainUnUpright(a);
  EXPECT_EQ(page->rotation, 1);
  EXPECT_NE(page->quadSpace->transform, nullptr);
  EXPECT_FLOAT_EQ(a->baseline, shown.y);
  EXPECT_FLOAT_EQ(a->chars[0]->u.text.matrix.f, 200);  // the chars never moved on the page
}

}  // namespace
