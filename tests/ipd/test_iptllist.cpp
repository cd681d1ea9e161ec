// Lists: bullet levels made on demand (and capped), a paragraph made a list item with one label,
// the same level again doing nothing, type 0 clearing the item.
#include <cstdlib>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipfstream.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstyle.h"
#include "ipd/iptlattr.h"
#include "ipd/iptline.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptllist.h"
#include "ipd/iptltab.h"
#include "tlinefixture.h"

namespace {

using tlinetest::TextLines;

class Lists : public TextLines {
 protected:
  tarvotest::TempDir dir;
  void SetUp() override {
    TextLines::SetUp();
    installedFontsOn(dir);
    ipSetDetectLists(1);
  }
  void TearDown() override {
    installedFontsOff();
    TextLines::TearDown();
  }
  // A bulleted line ("\u2022 Item", its bullet filled red and stroked blue) over a plain
  // paragraph ("Next") with a style of its own; the bullet char in *bullet.
  void bulletAndNext(tline** l, tline** m, IPVis** bullet) {
    galley* g = box(0, 0, 400, 400);
    *l = line(g, u"\u2022 Item\n", 10, 300);
    *m = line(g, u"Next\n", 10, 280);
    ASSERT_EQ(ipTLSetParaStyle(*m, ipDictCreate(doc)), 0);
    IPFont* font = ipTLFontForChar(doc, nullptr, 0x2022);
    ASSERT_NE(font, nullptr);
    *bullet = (*l)->chars[0];
    (*bullet)->u.text.font = font;
    (*bullet)->u.text.codes->chars[0].code = static_cast<uint16_t>(ipFontCodeForUnicode(font, 0x2022));
    (*bullet)->textRender = 2;
    ipColourSetRGB(&(*bullet)->fill, 1, 0, 0);
    ipColourSetRGB(&(*bullet)->stroke, 0, 0, 1);
  }
};

TEST_F(Lists, LevelsAreMadeOnDemandAndCapped) {
  ASSERT_EQ(ipDocCountBullets(doc), 0);
  IPDict* third = ipDocGetBullet(doc, 3, 0);
  ASSERT_NE(third, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipDocCountBullets(doc), 3);
  struct {
    int level;
    float start;
  } levels[] = {{1, 36}, {2, 54}, {3, 72}};
  for (const auto& l : levels) {
    IPDict* b = ipDocGetBullet(doc, l.level, 0);
    EXPECT_FLOAT_EQ(ipStyleGetReal(b, "StartIndent"), l.start) << l.level;
    EXPECT_FLOAT_EQ(ipStyleGetReal(b, "TextIndent"), -18) << l.level;
    EXPECT_EQ(ipStyleGetInt(b, "Char"), 0x2022);
    EXPECT_EQ(ipDocGetBulletLevel(doc, b, nullptr), l.level);
  }
  EXPECT_FLOAT_EQ(ipDocBulletIndentDelta(doc, 1, 3), 36);
  EXPECT_EQ(ipDocGetBullet(doc, 0, 0), nullptr);
  // A level read from a file never makes more than nine styles.
  EXPECT_NE(ipDocGetBullet(doc, 5000, 0), nullptr);
  EXPECT_EQ(ipDocCountBullets(doc), IP_LIST_MAX_LEVEL);
}

TEST_F(Lists, ParagraphBecomesAnItemWithOneLabel) {
  galley* g = box(0, 0, 400, 400);
  tline* l = line(g, u"Item\n", 10, 300);
  ASSERT_EQ(ipTLSetParaStyle(l, ipDictCreate(doc)), 0);
  ASSERT_EQ(ipTLParaSetList(l, ipTLGetParaStyle(l, nullptr), 2, 3), 1) << kvoErrorMessage();
  IPDict* s = ipTLGetParaStyle(l, nullptr);
  EXPECT_EQ(ipStyleGetInt(s, "ListLevel"), 3);
  EXPECT_EQ(ipStyleGetInt(s, "ListType"), 2);
  EXPECT_FLOAT_EQ(ipTLGetParaReal(l, "StartIndent"), 72);
  EXPECT_FLOAT_EQ(ipTLGetParaReal(l, "TextIndent"), -18);
  EXPECT_NEAR(ipTLTabGetPos(ipTLTabFindBullet(s)), 72, 0.001);
  // The label: bullet, tab, then the text.
  ASSERT_GE(l->count, 3);
  EXPECT_TRUE(ipTextIsListLabel(l->chars[0]));
  EXPECT_TRUE(ipTextIsListLabel(l->chars[1]));
  EXPECT_EQ(ipTLGetUnicode(l, 0), 0x2022u);
  EXPECT_EQ(ipTLCharCode(l->chars[1]), 9);
  EXPECT_EQ(ipTLGetUnicode(l, 2), static_cast<uint32_t>('I'));
  int32_t labels = 0;
  for (int32_t i = 0; i < l->count; i++) labels += ipTextIsListLabel(l->chars[i]) ? 1 : 0;
  EXPECT_EQ(labels, 2);

  EXPECT_EQ(ipTLParaSetList(l, s, 2, 3), 0);  // the same level again
  ASSERT_EQ(ipTLParaSetList(l, ipTLGetParaStyle(l, nullptr), 0, 0), 1);
  s = ipTLGetParaStyle(l, nullptr);
  EXPECT_EQ(ipStyleGetInt(s, "ListLevel"), 0);
  EXPECT_FLOAT_EQ(ipTLGetParaReal(l, "StartIndent"), 0);
  EXPECT_EQ(ipTLTabFindBullet(s), nullptr);
  ipTLParaUpdateList(l, s);
  EXPECT_FALSE(ipTextIsListLabel(l->chars[0]));

  ipSetDetectLists(0);
  EXPECT_EQ(ipTLParaSetList(l, s, 2, 1), 0);
  EXPECT_EQ(kvoErrorCode(), 26);
  kvoClearError();
}

// A bullet style made from a bullet found in the text keeps the bullet's look in a form of its
// own: reading the form gives its font, code, colours and render mode, and leaves the page as
// it was.
TEST_F(Lists, BulletStyleAppearanceGivesTheLabelsLook) {
  tline* l = nullptr;
  tline* m = nullptr;
  IPVis* bullet = nullptr;
  bulletAndNext(&l, &m, &bullet);
  if (HasFatalFailure()) return;
  IPVis* first = page->first;
  IPVis* last = page->last;

  IPDict* s = ipDocMakeBulletStyle(0, l);
  ASSERT_NE(s, nullptr) << kvoErrorMessage();
  IPObj* ap = ipdm::probe(s, "AP");
  ASSERT_TRUE(ap && ap->type == IP_STREAM);
  EXPECT_NE(ipdm::probeRaw(ipdm::probe(s, "AP")->u.stream->dict, "BBox"), nullptr);
  EXPECT_EQ(page->first, first);
  EXPECT_EQ(page->last, last);

  for (int round = 0; round < 2; round++) {
    IPBulletLook look{};
    ASSERT_EQ(ipDocGetBulletAppearance(page, s, &look), 1) << kvoErrorMessage();
    ASSERT_NE(look.font, nullptr);
    EXPECT_EQ(look.code, ipTLCharCode(bullet));
    EXPECT_EQ(look.textRender & 0x0F, 2);
    EXPECT_FLOAT_EQ(look.fill.c[0], 1);
    EXPECT_FLOAT_EQ(look.stroke.c[2], 1);
    EXPECT_EQ(page->first, first);
    EXPECT_EQ(page->last, last);
  }
}

// The label of a listed paragraph takes the look of its level's appearance form, and reading the
// form leaves nothing behind on the page.
TEST_F(Lists, ListLabelTakesTheBulletAppearance) {
  tline* l = nullptr;
  tline* m = nullptr;
  IPVis* bullet = nullptr;
  bulletAndNext(&l, &m, &bullet);
  if (HasFatalFailure()) return;
  IPDict* s = ipDocMakeBulletStyle(0, l);
  ASSERT_NE(s, nullptr) << kvoErrorMessage();
  int32_t level = ipDocGetBulletLevel(doc, s, m);
  ASSERT_GT(level, 0);
  auto bulletsDrawn = [&] {
    int n = 0;
    for (IPVis* v = page->first; v; v = ipVisGetNextDeep(v))
      if (v->type == IP_VIS_TEXT && ipTLCharCode(v) == ipTLCharCode(bullet)) n++;
    return n;
  };
  int before = bulletsDrawn();
  ASSERT_EQ(ipTLParaSetList(m, ipTLGetParaStyle(m, nullptr), 2, level), 1) << kvoErrorMessage();
  ASSERT_TRUE(ipTextIsListLabel(m->chars[0]));
  IPVis* label = m->chars[0];
  EXPECT_EQ(bulletsDrawn(), before + 1);  // the new label, and no copy of the form's bullet
  // Without the appearance the render mode would be reduced to plain fill.
  EXPECT_EQ(label->textRender & 0x0F, 2);
  EXPECT_FLOAT_EQ(label->stroke.c[2], 1);
  EXPECT_FLOAT_EQ(label->fill.c[0], 1);
  EXPECT_EQ(ipTLCharCode(label), ipTLCharCode(bullet));
}

}  // namespace
