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
#include "ipd/ipcontentwriter.h"
#include "ipd/ippath.h"
#include "ipd/ippathops.h"
#include "ipd/ipgroup.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "ipd/iptextops.h"
#include <vector>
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

// The paths the decoration pass made in the page (stroked polylines), in drawing order.
std::vector<IPVis*> strokedPaths(IPPage* page) {
  std::vector<IPVis*> out;
  for (IPVis* v = page->first; v; v = ipVisGetNextDeep(v))
    if (v->type == IP_VIS_PATH && v->paint == 15) out.push_back(v);
  return out;
}

std::vector<KVOPoint> pointsOf(const IPVis* path) {
  int32_t n = 0;
  KVOPoint* p = ipPathGetPoints(path, &n);
  std::vector<KVOPoint> out(p, p + n);
  free(p);
  return out;
}

void underline(IPPage* page, tline* l, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; i++) ASSERT_EQ(ipTextSetDecorationOn(page, l->chars[i], 0, 1), 0);
}

// A 12-point underline is a line 0.5916 wide centred 0.9084 below the baseline under the run;
// it lasts from the pass to its undoing and is written with its marks.
TEST_F(Decorations, PassDrawsUnderlineAndWritesMarks) {
  galley* g = box(0, 0, 400, 400);
  tline* l = line(g, u"abcd\n", 10, 300);
  underline(page, l, 0, 4);
  int32_t before = ipVisCountList(page->first);
  ipPageDecorate(page, page->first, nullptr);
  std::vector<IPVis*> paths = strokedPaths(page);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0]->parent, &g->group);  // the galley's last child
  EXPECT_NEAR(paths[0]->lineWidth, 0.5916, 1e-4);
  std::vector<KVOPoint> pts = pointsOf(paths[0]);
  ASSERT_GE(pts.size(), 2u);
  EXPECT_NEAR(pts.front().x, 10, 1e-3);
  EXPECT_NEAR(pts.back().x, 34, 1e-3);
  for (const KVOPoint& p : pts) EXPECT_NEAR(p.y, 300 - 0.9084, 1e-3);
  char uid[16] = {0};
  EXPECT_EQ(ipPageGetDecorationUid(page, paths[0], uid), 1);
  EXPECT_EQ(strlen(uid), 9u);
  EXPECT_EQ(ipPageGetDecorationUid(page, l->chars[0], uid), 0);
  ipPageUndecorate(page);
  EXPECT_TRUE(strokedPaths(page).empty());
  EXPECT_EQ(ipVisCountList(page->first), before);

  // Writing brackets itself with the pass: a KvoTDD point before the run, an empty one after
  // it, a KvoTDA point naming the path's uid, and nothing of the pass left afterwards.
  std::string out;
  ASSERT_EQ(ipPageWriteContent(page, &out), 0) << kvoErrorMessage();
  EXPECT_NE(out.find("/KvoTDD << /TDUnder << >> >> DP"), std::string::npos) << out;
  EXPECT_NE(out.find("/KvoTDD << >> DP"), std::string::npos) << out;
  std::string uidMark = std::string("/KvoTDA << /uid /") + uid + " >> DP";
  EXPECT_NE(out.find(uidMark), std::string::npos) << out;
  EXPECT_NE(out.find("\nS"), std::string::npos) << out;
  EXPECT_TRUE(strokedPaths(page).empty());
  EXPECT_EQ(page->decorations, nullptr);
}

// A word gap the line builder makes between underlined words (a page read back from its saved
// marks, each word's record set before its line is made) takes no record from the word before
// it: as on the page first read, the pass draws one rule per word, not one across the gap.
TEST_F(Decorations, WordGapMadeBetweenUnderlinedWordsIsNotUnderlined) {
  galley* g = box(0, 0, 400, 400);
  tline* l = line(g, u"ab", 10, 300);
  underline(page, l, 0, 2);
  IPVis* gap = ipTLMakeSpaceChar(page, l->chars[1], 30, 300);
  ASSERT_NE(gap, nullptr);
  ipVisInsertAfter(page, l->chars[1], gap);
  ASSERT_EQ(ipTLAppendChar(l, gap), 0);
  for (int i = 0; i < 3; i++) ASSERT_EQ(ipTLAppendChar(l, ch(u"cd\n"[i], 30 + 6.0f * static_cast<float>(i), 300)), 0);
  underline(page, l, 3, 5);
  EXPECT_FALSE(ipTextHasUnderline(gap));
  ipPageDecorate(page, page->first, nullptr);
  EXPECT_EQ(strokedPaths(page).size(), 2u);
  ipPageUndecorate(page);
}

// A rule under several words (a title's rule) is their underline across the word gaps too: the
// pass draws it again as one line from the first word to the last, not one piece per word.
TEST_F(Decorations, RuleUnderSeveralWordsIsDrawnAgainAsOneLine) {
  galley* g = box(0, 0, 400, 400);
  tline* l = line(g, u"ab", 10, 300);
  IPVis* gap = ipTLMakeSpaceChar(page, l->chars[1], 30, 300);
  ASSERT_NE(gap, nullptr);
  ipVisInsertAfter(page, l->chars[1], gap);
  ASSERT_EQ(ipTLAppendChar(l, gap), 0);
  for (int i = 0; i < 3; i++) ASSERT_EQ(ipTLAppendChar(l, ch(u"cd\n"[i], 30 + 6.0f * static_cast<float>(i), 300)), 0);
  KVOPoint ends[2] = {{10, 299}, {42, 299}};
  IPVis* rule = ipPathCreateFromPoints(page, 0, ends, 2, 15, 0, 0);
  ASSERT_NE(rule, nullptr);
  rule->lineWidth = 0.6f;
  int32_t saved = ipGetDecorations();
  ipSetDetectUnderlines(1);
  computeDecoration(l);
  ipSetDetectUnderlines(saved);
  for (int32_t i = 0; i < 5; i++) EXPECT_TRUE(ipTextHasUnderline(l->chars[i])) << i;
  EXPECT_FALSE(ipVisIsLinked(page, rule));
  ipPageDecorate(page, page->first, nullptr);
  std::vector<IPVis*> paths = strokedPaths(page);
  ASSERT_EQ(paths.size(), 1u);
  std::vector<KVOPoint> pts = pointsOf(paths[0]);
  EXPECT_NEAR(pts.front().x, 10, 0.5);
  EXPECT_NEAR(pts.back().x, 42, 0.5);
  ipPageUndecorate(page);
}

// Read back from its marks, each word already carrying its record: the gap the line builder
// makes between two words of one marked run is under the run's line; between words of two runs
// it stays plain, so each keeps a line of its own.
TEST_F(Decorations, WordGapReadBackInsideOneRunKeepsTheLineWhole) {
  for (bool oneRun : {true, false}) {
    IPVis* words[4];
    for (int i = 0; i < 4; i++) {
      words[i] = ch(u"abcd"[i], i < 2 ? 10 + 6.0f * i : 30 + 6.0f * (i - 2), 300);
      ASSERT_EQ(ipTextSetDecorationOn(page, words[i], 0, 1), 0);
      auto* r = static_cast<IPTextDecoration*>(words[i]->u.text.decoration);
      r->run = oneRun || i < 2 ? 1 : 2;
    }
    IPVis* objects[5] = {words[0], words[1], nullptr, words[2], words[3]};
    tline* l = ipTLCreateFromObjects(page, objects, 5, nullptr);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->count, 5);
    EXPECT_EQ(ipTextHasUnderline(l->chars[2]) != 0, oneRun);
    ipTLChainFreeChars(l);
  }
}

// A box taken as an underline (a filled highlight around the text: its band reaches above the
// baseline) is drawn behind the text, as the galley's first child; a thin underline stays last.
TEST_F(Decorations, PassDrawsTextBoxBehindTheText) {
  galley* g = box(0, 0, 400, 400);
  tline* boxed = line(g, u"abcd\n", 10, 300);
  tline* ruled = line(g, u"efgh\n", 10, 250);
  underline(page, boxed, 0, 4);
  underline(page, ruled, 0, 4);
  for (int32_t i = 0; i < 4; i++) {
    auto* r = static_cast<IPTextDecoration*>(boxed->chars[i]->u.text.decoration);
    ipTDSetOffset(r, 0, 3.5f);
    ipTDSetAutoOffset(r, 0, 0);
    ipTDSetWidth(r, 0, 11.6f);
    ipTDSetAutoWidth(r, 0, 0);
  }
  // Different records: two runs, two paths.
  ipPageDecorate(page, page->first, nullptr);
  std::vector<IPVis*> paths = strokedPaths(page);
  ASSERT_EQ(paths.size(), 2u);
  IPVis* thick = paths[0]->lineWidth > 1 ? paths[0] : paths[1];
  IPVis* thin = thick == paths[0] ? paths[1] : paths[0];
  EXPECT_EQ(g->group.child, thick);
  EXPECT_EQ(ipGroupGetLastChild(&g->group), thin);
  ipPageUndecorate(page);
  EXPECT_TRUE(strokedPaths(page).empty());
}

// A change of baseline (a raised char) splits the line; a hidden char suppresses the line of
// its piece and everything after it.
TEST_F(Decorations, PassSplitsAtBaselineAndStopsAtHiddenText) {
  galley* g = box(0, 0, 400, 400);
  tline* l = line(g, u"abcd\n", 10, 300);
  underline(page, l, 0, 4);
  for (int32_t i : {2, 3}) {
    IPVis* c = l->chars[i];
    c->u.text.matrix.f += 4;
    kvoQuadOffset(&c->quad, 0, 4);
  }
  ipPageDecorate(page, page->first, nullptr);
  std::vector<IPVis*> paths = strokedPaths(page);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_NEAR(pointsOf(paths[0]).back().x, 22, 1e-3);
  EXPECT_NEAR(pointsOf(paths[1]).front().y, 304 - 0.9084, 1e-3);
  ipPageUndecorate(page);

  ipTextSetInvisible(page, l->chars[3], 1);
  ipPageDecorate(page, page->first, nullptr);
  paths = strokedPaths(page);
  ASSERT_EQ(paths.size(), 1u);  // the piece before the split only
  EXPECT_NEAR(pointsOf(paths[0]).back().x, 22, 1e-3);
  ipPageUndecorate(page);
  ipTextSetInvisible(page, l->chars[0], 1);
  ipPageDecorate(page, page->first, nullptr);
  EXPECT_TRUE(strokedPaths(page).empty());
  ipPageUndecorate(page);
}

// A labelled strike-through repeats its label while one more copy fits, and shrinks it over a
// box narrower than one label.
TEST_F(Decorations, StrikeLabelRepeatsOrShrinks) {
  tarvotest::TempDir dir;
  installedFontsOn(dir);
  galley* g = box(0, 0, 600, 400);
  tline* wide = line(g, std::u16string(60, u'x') + u"\n", 10, 300);
  tline* narrow = line(g, u"xx\n", 10, 250);
  for (tline* l : {wide, narrow})
    for (int32_t i = 0; i + 1 < l->count; i++) {
      ASSERT_EQ(ipTextSetDecorationOn(page, l->chars[i], 1, 1), 0);
      auto* r = static_cast<IPTextDecoration*>(l->chars[i]->u.text.decoration);
      ipTDSetLabel(r, u"SECRET");
      ipTDSetAutoWidth(r, 1, 0);
      ipTDSetWidth(r, 1, 10);
    }
  ipPageDecorate(page, page->first, nullptr);
  std::vector<std::u16string> labels;
  std::vector<float> sizes;
  for (IPVis* v = page->first; v; v = ipVisGetNextDeep(v))
    if (v->type == IP_VIS_TEXT && v->prev && v->prev->type == IP_VIS_PATH && v->u.text.codes) {
      std::u16string s;
      for (int32_t k = 0; k < v->u.text.codes->count; k++) s += static_cast<char16_t>(v->u.text.codes->chars[k].unicode);
      labels.push_back(s);
      sizes.push_back(v->u.text.fontSize);
    }
  ASSERT_EQ(labels.size(), 2u) << kvoErrorMessage();
  EXPECT_EQ(labels[0].rfind(u"SECRET SECRET SECRET", 0), 0u);
  EXPECT_NEAR(sizes[0], 0.8f * 9, 1e-3);
  EXPECT_EQ(labels[1], u"SECRET");
  EXPECT_LT(sizes[1], 0.8f * 9 * 0.8f + 1e-3);
  ipPageUndecorate(page);
  installedFontsOff();
}

// Recognition: a thin rule under a word becomes its underline and leaves the page; a rule
// elsewhere and a rule running on far past the text stay.
TEST_F(Decorations, RecognisesRuleUnderWordOnly) {
  galley* g = box(0, 0, 400, 400);
  tline* l = line(g, u"abcdefgh\n", 10, 300);
  auto rule = [&](float x0, float x1, float y) {
    KVOPoint pts[2] = {{x0, y}, {x1, y}};
    IPVis* p = ipPathCreateFromPoints(page, 0, pts, 2, 15, 0, 0);
    EXPECT_NE(p, nullptr);
    p->lineWidth = 0.6f;
    return p;
  };
  IPVis* under = rule(10, 34, 299);
  IPVis* elsewhere = rule(10, 34, 200);
  int32_t saved = ipGetDecorations();
  ipSetDetectUnderlines(1);
  computeDecoration(l);
  ipSetDetectUnderlines(saved);
  for (int32_t i = 0; i < 8; i++) EXPECT_EQ(ipTextHasUnderline(l->chars[i]), i < 4) << i;
  EXPECT_FALSE(ipVisIsLinked(page, under));
  EXPECT_TRUE(ipVisIsLinked(page, elsewhere));
  auto* r = static_cast<IPTextDecoration*>(l->chars[0]->u.text.decoration);
  ASSERT_NE(r, nullptr);
  EXPECT_NEAR(r->half[0].offset, -1, 1e-3);
  EXPECT_NEAR(r->half[0].width, 0.6, 1e-3);
  EXPECT_NEAR(r->half[0].leftExtension, 0.3, 0.3);  // the stroke's bounds
}

// A filled box around the text (a highlight, a shaded cell) is no underline: it stays on the
// page and the words stay plain; nor is the foot of a frame of four thin rules around them
// (its sides stand on the foot's ends). A thin filled bar under the same words is their
// underline.
TEST_F(Decorations, FilledBoxAroundTextStaysAndBarUnderItIsTaken) {
  galley* g = box(0, 0, 400, 400);
  tline* boxed = line(g, u"abcdefgh\n", 10, 300);
  tline* barred = line(g, u"ijklmnop\n", 10, 250);
  tline* framed = line(g, u"qrstuvwx\n", 10, 200);
  auto filled = [&](float x0, float y0, float x1, float y1) {
    KVOPoint pts[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    IPVis* p = ipPathCreateFromPoints(page, 0, pts, 4, 5, 1, 0);
    EXPECT_NE(p, nullptr);
    return p;
  };
  IPVis* around = filled(8, 296, 60, 311);
  IPVis* bar = filled(10, 248.5f, 58, 249.2f);
  // The frame: foot, top and two sides, each 0.4 thick.
  IPVis* foot = filled(9.6f, 197.6f, 58.4f, 198);
  (void)filled(9.6f, 209.6f, 58.4f, 210);
  (void)filled(9.6f, 197.6f, 10, 210);
  (void)filled(58, 197.6f, 58.4f, 210);
  int32_t saved = ipGetDecorations();
  ipSetDetectUnderlines(1);
  computeDecoration(boxed);
  computeDecoration(barred);
  computeDecoration(framed);
  ipSetDetectUnderlines(saved);
  for (int32_t i = 0; i < 8; i++) {
    EXPECT_FALSE(ipTextHasUnderline(boxed->chars[i])) << i;
    EXPECT_TRUE(ipTextHasUnderline(barred->chars[i])) << i;
    EXPECT_FALSE(ipTextHasUnderline(framed->chars[i])) << i;
  }
  EXPECT_TRUE(ipVisIsLinked(page, around));
  EXPECT_FALSE(ipVisIsLinked(page, bar));
  EXPECT_TRUE(ipVisIsLinked(page, foot));
}

}  // namespace
