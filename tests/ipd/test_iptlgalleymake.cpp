// Making text boxes: a box over a rectangle gets lines down to its bottom and undoes as one
// step, break flags left by the content reader become markers, copies, deletion marks, moves
// in the display list and the overset test.
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "global/kvoChainBuff.h"
#include "ipd/ipclipboard.h"
#include "ipd/ipdoc.h"
#include "ipd/ipflightcheck.h"
#include "ipd/ipgroup.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipselect.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/iptlautofit.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlundo.h"
#include "ipd/ipvisual.h"
#include "ipd/ipvisualtransform.h"
#include "ipd/ippageops.h"
#include "tlinefixture.h"

namespace {

using tlinetest::TextLines;

std::vector<float> baselines(const galley* g) {
  std::vector<float> out;
  for (tline* l = g->first; l && l->gal == g; l = l->next) out.push_back(l->baseline);
  return out;
}

TEST_F(TextLines, BoxesOverRectanglesFillWithLinesAndUndoAsOneStep) {
  struct Case {
    float top;
    float size;
    std::vector<float> lines;
  };
  const Case cases[] = {
      {712, 0, {700}},                          // 12 points tall, size 0: one line at the bottom
      {800, 10, {790, 778, 766, 754, 742, 730, 718, 706, 694}},  // down to the bottom at 700
  };
  IPSelect* s = ipDocGetSelect(doc);
  for (const Case& c : cases) {
    KVORect r{c.top, 100, 700, 300};
    ASSERT_EQ(ipSelectUndoBegin(s, "New box"), 0);
    tline* first = ipTLGalleyCreateInRect(page, &r, c.size, nullptr, nullptr);
    ASSERT_EQ(ipSelectUndoEnd(s), 0);
    ASSERT_NE(first, nullptr) << kvoErrorMessage();
    galley* g = first->gal;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(ipTLPageGetGalleys(page), g);
    EXPECT_GT(g->id, 0);
    std::vector<float> got = baselines(g);
    ASSERT_EQ(got.size(), c.lines.size());
    for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], c.lines[i], 0.01) << i;
    EXPECT_TRUE(ipTLIsParaBreakAt(first, 0));
    EXPECT_EQ(first->chars[0]->parent, &g->group);
    EXPECT_EQ(ipTLGalleyGetInt(g, "MinHeight"), 4);
  }
  // The newest box is recorded as a new galley: undoing its step takes it off the page again.
  galley* newest = ipTLPageGetGalleys(page);
  IPUndoInfo* info = ipSelectUndo(s);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->clearCaret, 1);
  ipUndoInfoFree(info);
  EXPECT_NE(ipTLPageGetGalleys(page), newest);
  EXPECT_FALSE(ipVisIsLinked(page, &newest->group));
}

TEST_F(TextLines, BreakFlagsOfFirstCharsBecomeMarkers) {
  galley* g = box(0, 0, 300, 300);
  tline* a = line(g, u"ab", 10, 200);
  tline* b = line(g, u"cd", 10, 185);
  tline* c = line(g, u"ef\uE001", 10, 170);
  tline* d = line(g, u"gh", 10, 155);
  b->chars[0]->u.text.flags |= IP_TEXT_PARA_BREAK;
  b->chars[0]->u.text.lineBreaks = 1;
  d->chars[0]->u.text.flags |= IP_TEXT_LINE_BREAK;
  d->chars[0]->u.text.lineBreaks = 1;
  // A space written before a break (its point carried on to the next line) stays the line's
  // last space, before the break, even where the line ends with a placeholder.
  tline* e = line(g, u"ij", 10, 140);
  tline* f = line(g, u"kl\uE001", 10, 125);
  tline* h = line(g, u"mn", 10, 110);
  f->chars[0]->u.text.flags |= IP_TEXT_LINE_BREAK | IP_TEXT_SPACE;
  f->chars[0]->u.text.lineBreaks = 1;
  h->chars[0]->u.text.flags |= IP_TEXT_LINE_BREAK | IP_TEXT_SPACE;
  h->chars[0]->u.text.lineBreaks = 1;
  ipTLGalleyRestoreBreaks(g);
  for (tline* l : {e, f}) {
    ASSERT_EQ(l->count, 4);
    EXPECT_TRUE(ipTLGetUnicode(l, 2) == u' ' || ipTLGetUnicode(l, 2) == IP_CODE_BLANK_GLYPH) << ipTLGetUnicode(l, 2);
    EXPECT_TRUE(ipTLIsBreakAt(l, 3));
  }
  EXPECT_TRUE(ipTLIsParaBreakAt(a, a->count - 1));
  EXPECT_EQ(c->count, 3);  // the placeholder space became the line break
  EXPECT_TRUE(ipTLIsBreakAt(c, 2));
  EXPECT_FALSE(ipTLIsParaBreakAt(c, 2));
  EXPECT_EQ(b->chars[0]->u.text.flags & IP_TEXT_PARA_BREAK, 0);
  EXPECT_EQ(d->chars[0]->u.text.flags & IP_TEXT_LINE_BREAK, 0);
}

TEST_F(TextLines, CopiesDeletionMarksMovesAndOverset) {
  galley* g = box(0, 100, 300, 300);
  tline* a = line(g, u"ab", 10, 200);
  galley* empty = box(0, 0, 50, 50);
  ipTLGalleyAddLine(empty);
  kvoClearError();
  EXPECT_EQ(ipTLGalleyCopy(page, nullptr, empty), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_NO_SUCH_OBJECT);
  galley* detached = ipTLGalleyCopy(nullptr, nullptr, empty);
  ASSERT_NE(detached, nullptr);
  EXPECT_EQ(detached->id, 0);
  ipTLGalleyFreeDetached(detached);

  galley* copy = ipTLGalleyCopy(page, nullptr, g);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->id, g->id);
  EXPECT_EQ(text(copy->first), u"ab");
  EXPECT_NE(copy->first->chars[0], a->chars[0]);
  EXPECT_EQ(ipTLPageGetGalleys(page), copy);

  // Marked deleted once, with an undo record that revives it.
  IPSelect* s = ipDocGetSelect(doc);
  ASSERT_EQ(ipSelectUndoBegin(s, "Delete box"), 0);
  ipTLGalleyMarkDeleted(page, g);
  ipTLGalleyMarkDeleted(page, g);
  ASSERT_EQ(ipSelectUndoEnd(s), 0);
  EXPECT_TRUE(ipTLGalleyIsDeleted(g));
  ipUndoInfoFree(ipSelectUndo(s));
  EXPECT_FALSE(ipTLGalleyIsDeleted(g));

  ipTLGalleyMoveAfter(page, a, nullptr);
  EXPECT_EQ(page->last, &g->group);

  // A line below the box counts once the galley has been laid out.
  tline* low = line(g, u"cd", 10, 60);
  (void)low;
  EXPECT_FALSE(ipTLGalleyIsOverset(g));
  g->layoutCount = 1;
  EXPECT_TRUE(ipTLGalleyIsOverset(g));
}

// The flight check lists an overset box, and one whose shrinking took more than a tenth off its
// text (both records for a box that is both); a box shrunk by 5 % gives nothing.
TEST_F(TextLines, FlightCheckListsOversetAndShrunkBoxes) {
  struct Case {
    float scale;
    bool overset;
    std::vector<std::pair<int32_t, int32_t>> records;  // kind, value
  } cases[] = {{0.8f, true, {{IP_FC_OVERSET, 0}, {IP_FC_AUTOFIT, 20}}},
               {0.95f, false, {}},
               {0.85f, false, {{IP_FC_AUTOFIT, 15}}}};
  float bottom = 700;
  std::vector<std::pair<int32_t, int32_t>> want;
  for (const Case& c : cases) {
    galley* g = box(100, bottom, 300, bottom + 40);
    line(g, u"ab", 110, bottom + 20);
    if (c.overset) line(g, u"cd", 110, bottom - 20);
    g->layoutCount = 1;
    IPAutoFit fit;
    ipTLAutoFitInit(&fit);
    fit.doShrink = fit.shrinkFonts = 1;
    IPDict* dict = ipTLGalleyGetDict(g);
    ASSERT_NE(dict, nullptr);
    ASSERT_EQ(ipTLAutoFitWrite(&fit, dict), 0);
    ASSERT_EQ(ipStyleSetReal(dict, "TS", c.scale), 0);
    want.insert(want.end(), c.records.begin(), c.records.end());
    bottom -= 100;
  }
  IPFlightCheck* fc = ipFlightCheckRun(doc, 1, nullptr);
  ASSERT_NE(fc, nullptr) << kvoErrorMessage();
  std::vector<std::pair<int32_t, int32_t>> got;
  for (int32_t i = 0; ipFlightCheckGetItem(fc, i); i++)
    got.emplace_back(ipFlightCheckGetItem(fc, i)->kind, ipFlightCheckGetItem(fc, i)->value);
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  ipFlightCheckFree(fc);
}

// Switching hyphenation marks the lines of the loaded text boxes for layout; the same value again
// marks nothing.
TEST_F(TextLines, HyphenationSwitchMarksLinesForLayout) {
  galley* g = box(100, 600, 300, 700);
  tline* a = line(g, u"ab", 110, 680);
  tline* b = line(g, u"cd", 110, 660);
  for (int on : {0, 0, 1}) {
    a->changed = b->changed = 0;
    bool change = doc->hyphenationOff != (on ? 0 : 1);
    ipDocSetHyphenation(doc, on);
    EXPECT_EQ(doc->hyphenationOff, on ? 0 : 1);
    EXPECT_EQ(a->changed, change ? 1 : 0) << on;
    EXPECT_EQ(b->changed, change ? 1 : 0) << on;
  }
}

// The chars of a text box group in drawing order.
std::vector<IPVis*> children(const IPVis* group) {
  std::vector<IPVis*> out;
  for (IPVis* c = group->child; c; c = c->next) out.push_back(c);
  return out;
}

TEST_F(TextLines, TextBoxesCopyAsObjectsWithTheirCharsAsChildren) {
  galley* g = box(0, 100, 300, 300);
  line(g, u"ab", 10, 200);
  line(g, u"cd", 10, 185);
  ASSERT_EQ(ipGroupLinkGalleyChars(page, &g->group, 0), 0);
  const std::vector<IPVis*> sourceChars = children(&g->group);
  ASSERT_EQ(sourceChars.size(), 4u);
  EXPECT_EQ(g->group.u.group.matrix.e, 10);  // the first char's text matrix

  // Copied for the page: a new galley of the page, its copied chars as the group's children.
  IPVis* copied = ipVisCopy(page, nullptr, &g->group, 1, 0);
  ASSERT_NE(copied, nullptr) << kvoErrorMessage();
  galley* copy = ipTLGalleyFromGroup(copied);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ipTLPageGetGalleys(page), copy);
  EXPECT_NE(copy->id, g->id);
  EXPECT_EQ(text(copy->first), u"ab");
  EXPECT_EQ(text(copy->first->next), u"cd");
  std::vector<IPVis*> kids = children(copied);
  ASSERT_EQ(kids.size(), 4u);
  EXPECT_EQ(kids[0], copy->first->chars[0]);
  EXPECT_EQ(kids[3], copy->first->next->chars[1]);
  for (size_t i = 0; i < kids.size(); i++) {
    EXPECT_EQ(kids[i]->parent, copied) << i;
    EXPECT_NE(kids[i], sourceChars[i]) << i;
  }
  EXPECT_EQ(children(&g->group), sourceChars);  // the source keeps its chars
  EXPECT_EQ(text(g->first), u"ab");

  // The object tool's copy of a selected text box: a detached copy in the clipboard's arena,
  // off the page's galley list, freed with the clipboard (the leak checker watches).
  IPSelect* s = ipDocGetSelect(doc);
  ASSERT_EQ(ipSelectToggle(s, &g->group, page), 0);
  ASSERT_EQ(ipSelectCopy(s, page->index, nullptr, 0), 0) << kvoErrorMessage();
  galley* clip = ipTLGalleyFromGroup(s->clipboard);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->id, 0);
  EXPECT_EQ(ipTLPageGetGalleys(page), copy);
  EXPECT_EQ(children(s->clipboard).size(), 4u);
  EXPECT_EQ(text(clip->first->next), u"cd");
  // Pasted from memory onto the page: a galley of the page again.
  IPVis* pasted = ipVisListCopyToPage(page, s->clipboard);
  ASSERT_NE(pasted, nullptr) << kvoErrorMessage();
  EXPECT_EQ(ipTLPageGetGalleys(page), ipTLGalleyFromGroup(pasted));
  EXPECT_EQ(children(pasted).size(), 4u);
  ipSelectFreeClipboard(s);
  EXPECT_EQ(children(&g->group), sourceChars);
}

// A galley record over chars that lie in the page's list becomes a text galley group: its chars
// become its children in line order, its matrix the first char's, and it follows the path that
// lay among its chars. Clearing the galley marks of a stretch of the page, or of a list, marks
// the lines of the galleys met for layout again.
TEST_F(TextLines, GalleyGroupsAreMadeOverTheirCharsAndTheirMarksCleared) {
  galley* g = box(0, 0, 300, 300);
  tline* a = line(g, u"ab", 10, 200);
  tline* b = line(g, u"cd", 10, 185);
  IPVis* path = ipVisCreate(page, nullptr, IP_VIS_PATH);
  ASSERT_TRUE(path);
  // The chars lie in the page's own list, a path among them.
  for (IPVis* v : {a->chars[0], a->chars[1], path, b->chars[0], b->chars[1]}) {
    if (ipVisIsLinked(page, v)) ipVisUnlink(page, v);
    ipVisDetach(v);
    v->parent = nullptr;
    g->group.child = nullptr;
    ipPageAppendVisObject(page, v);
  }
  ASSERT_EQ(ipGroupMakeGalley(&g->group), 0);
  EXPECT_EQ(children(&g->group), (std::vector<IPVis*>{a->chars[0], a->chars[1], b->chars[0], b->chars[1]}));
  EXPECT_EQ(g->group.groupKind, IP_GROUP_GALLEY);
  EXPECT_EQ(g->group.u.group.matrix.e, a->chars[0]->u.text.matrix.e);
  EXPECT_EQ(g->group.u.group.matrix.f, a->chars[0]->u.text.matrix.f);
  EXPECT_EQ(path->next, &g->group);

  auto marks = [&] { return std::vector<int>{a->changed, b->changed}; };
  a->changed = b->changed = 0;
  ipVisClearGalleyMarks(page, path, path);  // the stretch holds no galley
  EXPECT_EQ(marks(), (std::vector<int>{0, 0}));
  ipVisClearGalleyMarks(page, nullptr, nullptr);
  EXPECT_EQ(marks(), (std::vector<int>{1, 1}));
  a->changed = b->changed = 0;
  ipVisListClearGalleyMarks(path, 1);  // the path alone
  EXPECT_EQ(marks(), (std::vector<int>{0, 0}));
  ipVisListClearGalleyMarks(path, 0);  // the path and what follows it
  EXPECT_EQ(marks(), (std::vector<int>{1, 1}));
}

}  // namespace
