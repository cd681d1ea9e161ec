// Decoration records: defaults for a size, the content property string (the label escaped so
// that it reads back the same), records set and read over a selection with mixed fields, and
// the strike-through of a redacted selection.
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipselect.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"
#include "ipd/iptext.h"
#include "ipd/iptldecorate.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/ipundo.h"
#include "tlinefixture.h"

namespace {

using tlinetest::TextLines;

class Decorations : public TextLines {};

TEST_F(Decorations, DefaultsAndPropertyString) {
  galley* g = box(0, 0, 400, 400);
  tline* l = line(g, u"ab\n", 10, 300);
  IPVis* a = l->chars[0];
  EXPECT_EQ(ipTextSetDecorationOn(page, a, 0, 0), 0);
  EXPECT_EQ(a->u.text.decoration, nullptr);  // switching off makes no record
  ASSERT_EQ(ipTextSetDecorationOn(page, a, 0, 1), 0);
  EXPECT_TRUE(ipTextHasUnderline(a));
  EXPECT_FALSE(ipTextHasStrike(a));
  ASSERT_EQ(ipTextSetDecorationOn(page, l->chars[2], 0, 1), 0);
  EXPECT_EQ(l->chars[2]->u.text.decoration, nullptr);  // markers never get one

  auto* r = static_cast<IPTextDecoration*>(a->u.text.decoration);
  int autoFlag = 0;
  EXPECT_NEAR(ipTDGetOffset(r, 0, 12, &autoFlag), -0.9084, 1e-4);
  EXPECT_TRUE(autoFlag);
  EXPECT_NEAR(ipTDGetWidth(r, 0, 12, nullptr), 0.5916, 1e-4);
  EXPECT_NEAR(ipTDGetOffset(r, 1, 12, nullptr), 4, 1e-4);

  char* s = ipTDToStr(a, 1);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "");
  free(s);
  ipTDSetAutoOffset(r, 1, 0);
  ipTDSetOffset(r, 1, 3.5f);
  ipTDSetAutoWidth(r, 1, 0);
  ipTDSetWidth(r, 1, 0.25f);
  ipTDSetLabel(r, u"a(b)\\\u00e9");
  s = ipTDToStr(a, 1);
  EXPECT_STREQ(s, "/o 3.5 /w 0.25 /l (a\\(b\\)\\\\\\303\\251) ");
  free(s);
  ipTDSetColourFollowsText(r, 0, 0);
  s = ipTDToStr(a, 0);
  EXPECT_EQ(strncmp(s, "/uid /", 6), 0) << s;
  EXPECT_EQ(strlen(r->half[0].uid), strlen(s) - 7);
  free(s);
  EXPECT_EQ(ipTDToStr(a, 2), nullptr);

  // The reader gets the label back from the string's bytes.
  IPTextDecorationHalf h{};
  IPDict* d = ipDictCreate(doc);
  const char bytes[] = "a(b)\\\xc3\xa9";
  IPObj v{};
  v.type = IP_STRING;
  v.u.string = ipStringCreate(page->objectArena, bytes, sizeof bytes - 1);
  ASSERT_EQ(ipdm::put(d, "l", &v), 0);
  ASSERT_EQ(ipdm::putReal(d, "o", -2), 0);
  ipTDFromDict(&h, d);
  EXPECT_EQ(std::u16string(h.label), u"a(b)\\\u00e9");
  EXPECT_FLOAT_EQ(h.offset, -2);
  EXPECT_EQ(h.autoOffset, 0);
}

TEST_F(Decorations, SelectionCommonRecordAndSetting) {
  galley* g = box(0, 0, 400, 400);
  tline* l = line(g, u"abcd\n", 10, 300);
  IPTLSelection* all = ipTLSelectBetween(l, 0, l, 4);
  ASSERT_NE(all, nullptr);
  IPTextDecoration* c = ipTLSelectGetCommonDecoration(all, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->half[0].on);
  EXPECT_TRUE(ipTDFieldIsCommon(c, 0, IP_DECORATION_MIXED_ON));
  c->half[0].on = 1;
  ASSERT_EQ(ipTLSelectSetDecoration(all, c, 0), 0);
  free(c);
  for (int32_t i = 0; i < 4; i++) EXPECT_TRUE(ipTextHasUnderline(l->chars[i])) << i;

  // Different widths are reported as mixed.
  auto* r = static_cast<IPTextDecoration*>(l->chars[1]->u.text.decoration);
  ipTDSetAutoWidth(r, 0, 0);
  ipTDSetWidth(r, 0, 2);
  c = ipTLSelectGetCommonDecoration(all, 0);
  EXPECT_FALSE(ipTDFieldIsCommon(c, 0, IP_DECORATION_MIXED_WIDTH));
  EXPECT_TRUE(ipTDFieldIsCommon(c, 0, IP_DECORATION_MIXED_ON));
  EXPECT_FALSE(ipTDEqual(static_cast<IPTextDecoration*>(l->chars[0]->u.text.decoration), r));
  free(c);
  free(all);
}

// A redacted selection: its chars become the private space and are struck through with the
// redaction label, colour and a bar of 1.1 times the size; the paragraph mark stays.
TEST_F(Decorations, RedactionStrikesTheSelectionThrough) {
  galley* g = box(0, 0, 400, 400);
  tline* l = line(g, u"ab cd\n", 10, 300);
  float size = ipTextGetFontSize(l->chars[0]);
  ipSetRedactText(u"REDACTED");
  ASSERT_EQ(ipSetRedactCol(255, 0, 0), 0);
  IPTLSelection* sel = ipTLSelectBetween(l, 0, l, 6);
  ASSERT_NE(sel, nullptr);
  ASSERT_EQ(ipTLSelectRedact(ipDocGetSelect(page->doc), sel), 0) << kvoErrorMessage();
  for (int32_t i : {0, 1, 3, 4}) {
    IPVis* ch = l->chars[i];
    ASSERT_TRUE(ch->u.text.codes && ch->u.text.codes->count > 0) << i;
    EXPECT_EQ(ch->u.text.codes->chars[0].unicode, IP_TL_SPACE_MARK) << i;
    EXPECT_TRUE(ipTextHasStrike(ch)) << i;
    auto* r = static_cast<IPTextDecoration*>(ch->u.text.decoration);
    EXPECT_NEAR(ipTDGetWidth(r, 1, size, nullptr), 1.1f * size, 1e-3) << i;
    EXPECT_EQ(std::u16string(r->half[1].label), u"REDACTED") << i;
    IPColour c{};
    ipTDGetColour(r, 1, &c);
    EXPECT_NEAR(c.c[0], 1.0f, 1e-3) << i;
  }
  EXPECT_EQ(ipTLCharCode(l->chars[5]), IP_TL_MARK_PARA);
  EXPECT_FALSE(ipTextHasStrike(l->chars[5]));
  free(sel);
  ipSetRedactText(nullptr);
}

}  // namespace
