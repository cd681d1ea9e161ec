// Editable text from analysis on a real page: an analysed line becomes one text line of its
// glyphs (the text objects split in place), and the galleys of a page become text galleys once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "ipd/ipcolor.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontembed.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptldelete.h"
#include "ipd/iptllink.h"
#include "ipd/ipserialise.h"
#include "ipd/iptlfield.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlreplace.h"
#include "ipd/iptline.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlselect.h"
#include "ipd/iptltranslate.h"
#include "ipd/iptlselquery.h"
#include "ipd/iptlspacing.h"
#include "runway2/stats.h"
#include "ipd/ipvisual.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoEdit.h"
#include "runway2/kvoEditFind.h"
#include "runway2/kvoFontPreviewPath.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "support/testsupport.h"
#include "tests/support/blankpdf.h"

namespace {

// The engine and a Runway for one opened page; the page's text lines are let go of first.
class EditBase : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  Runway* runway = nullptr;
  KVODoc* doc = nullptr;
  KVOPage* page = nullptr;
  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    ipSetMakeTextLines(1);
    runway = runwayCreate(nullptr);
  }
  void TearDown() override {
    kvoPageFree(page);
    kvoDocFree(doc);
    runwayFree(runway);
    ipdTerminate();
  }
  void openFirstPage(const std::string& path) {
    doc = kvoDocOpen(runway, path.c_str(), 0);
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
    page = kvoDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr) << kvoErrorMessage();
  }
};

class EditTest : public EditBase {
 protected:
  void SetUp() override {
    EditBase::SetUp();
    ASSERT_NO_FATAL_FAILURE(openFirstPage(tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf"));
    ASSERT_EQ(kvoPageAnalyse(page), 0);
  }
};

int32_t letters(const PageLine* l) {
  int32_t n = 0;
  for (int32_t i = 0; i < l->wordCount; i++)
    for (int32_t k = 0; l->words[i]->chars[k]; k++)
      if (l->words[i]->chars[k] != u' ') n++;
  return n;
}

TEST_F(EditTest, LineBecomesOneTextLineOfItsGlyphs) {
  PageLine* line = page->galleyInfo->galleys[0]->paras[0];
  int32_t glyphs = letters(line);
  IPVis* firstText = line->words[0]->text;
  tline* tl = tlineFromPara(line);
  ASSERT_NE(tl, nullptr);
  EXPECT_EQ(tl->owner, page);
  // Ligatures make one glyph of several letters: at most as many chars as letters, besides
  // the private spaces at the word gaps.
  int32_t visible = 0;
  for (int32_t i = 0; i < tl->count; i++)
    if (ipTLGetUnicode(tl, i) != 0xE001) visible++;
  EXPECT_GT(visible, glyphs * 9 / 10);
  EXPECT_LE(visible, glyphs);
  EXPECT_EQ(tl->count - visible, line->wordCount - 1);
  // The chars stand in the display list in the text objects' place; the objects left it.
  for (int32_t i = 0; i < tl->count; i++) EXPECT_TRUE(ipVisIsLinked(page->ippage, tl->chars[i]));
  EXPECT_FALSE(ipVisIsLinked(page->ippage, firstText));
  EXPECT_LT(tl->chars[0]->bbox.left, tl->chars[tl->count - 1]->bbox.left);
  ipTLChainFreeChars(tl);
}

// The first line as pdftotext reads it, and its left and right ends (-bbox-layout).
TEST_F(EditTest, LineTextAndEdgesMatchTheRenderedLine) {
  PageLine* line = page->galleyInfo->galleys[0]->paras[0];
  tline* tl = tlineFromPara(line);
  ASSERT_NE(tl, nullptr);
  istr s = ipTLGetText(tl);
  ASSERT_NE(s, nullptr);
  // Word gaps became private spaces; ligatures read as "<fi>".
  std::u16string text;
  for (const char16_t* p = s; *p; p++)
    if (*p != u'<' && *p != u'>') text += *p == 0xE001 ? u' ' : *p;
  free(s);
  EXPECT_EQ(text, u"Hello, here is some text without a meaning. This text should show what a printed text");
  EXPECT_NEAR(tl->box.left, 100.2, 0.5);
  EXPECT_NEAR(tl->box.right, 505.99, 0.5);
  // Each visible char is the one found at its own centre.
  for (int32_t i = 0; i < tl->count; i++) {
    if (ipTLGetUnicode(tl, i) == 0xE001) continue;
    KVOPoint c{};
    kvoQuadGetCentre(&c, &tl->chars[i]->quad);
    EXPECT_EQ(ipTLFindCharAtPoint(tl, &c), i);
  }
  // A word step from "here" lands on the start of "is".
  tline* at = tl;
  int32_t i = 7;
  ASSERT_TRUE(ipTLNextWordPos(&at, &i));
  EXPECT_EQ(i, 12);
  EXPECT_EQ(ipTLGetUnicode(tl, i), static_cast<uint32_t>(u'i'));
  ipTLChainFreeChars(tl);
}

TEST_F(EditTest, GalleysAreMadeOnce) {
  int32_t analysed = page->galleyInfo->galleyCount;
  int32_t made = 0;
  ASSERT_EQ(kvoEditMakeGalleys(page, &made), 0);
  EXPECT_EQ(made, analysed);
  galley* gal = ipTLPageGetGalleys(page->ippage);
  ASSERT_NE(gal, nullptr);
  int32_t lines = 0;
  for (galley* g = gal; g; g = g->next)
    for (tline* t = g->first; t && t->gal == g; t = t->next) {
      lines++;
      ASSERT_GT(t->count, 0);
      EXPECT_EQ(t->chars[0]->parent, &g->group);
    }
  EXPECT_GT(lines, 30);
  // A second call finds the text galleys and does nothing.
  ASSERT_EQ(kvoEditMakeGalleys(page, &made), 0);
  EXPECT_EQ(made, 0);
  for (galley* g = gal; g; g = g->next) ipTLChainFreeChars(g->first);
}

// The text pdftotext reads from the file (UTF-8).
std::string pdfText(const std::string& path) {
  std::string out;
  FILE* p = popen(("pdftotext -enc UTF-8 '" + path + "' -").c_str(), "r");
  char buf[512];
  for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (p) pclose(p);
  return out;
}

void freeLines(IPPage* ip) {
  for (galley* g = ipTLPageGetGalleys(ip); g; g = g->next) ipTLChainFreeChars(g->first);
}

TEST_F(EditTest, SessionLeavesAnUnmodifiedPageUnmodified) {
  ipPageClearModified(page->ippage);
  doc->flags1 = 0x400000 | 0x40000;
  int32_t made = 0;
  ASSERT_EQ(kvoEditBegin(page, &made), 0);
  EXPECT_EQ(made, page->galleyInfo->galleyCount);
  EXPECT_FALSE(ipPageIsModified(page->ippage));
  EXPECT_EQ(doc->flags1, 0x200u);  // Split Lines on, Collapse Spaces and Drop Caps off
  ASSERT_EQ(kvoEditBegin(page, &made), 0);
  EXPECT_EQ(made, 0);
  EXPECT_EQ(kvoEditBegin(nullptr, &made), 0);
  freeLines(page->ippage);
}

// A full analysis of a page thrown back to unanalysed analyses it again and opens it once.
TEST_F(EditTest, FullAnalysisAnalysesAgainAndOpensThePageOnce) {
  int32_t analysed = page->galleyInfo->galleyCount;
  kvoPageResetAnalysis(page, 1);
  ASSERT_FALSE(kvoPageIsAnalysed(page));
  int32_t made = -1;
  ASSERT_EQ(kvoEditAnalysePage(page, &made), 0) << kvoErrorMessage();
  EXPECT_TRUE(kvoPageIsAnalysed(page));
  EXPECT_EQ(made, analysed);
  ASSERT_EQ(kvoEditAnalysePage(page, &made), 0);
  EXPECT_EQ(made, 0) << "the boxes are made once";
  EXPECT_EQ(kvoEditAnalysePage(nullptr, &made), 0);
  freeLines(page->ippage);
}

// The session gives each new chain its paragraphs and lays it out once: every chain ends
// with a paragraph mark and no line is waiting for a layout. The set-up leaves no undo step.
TEST_F(EditTest, SessionInfersParagraphsAndLaysOutOnce) {
  IPSelect* select = page->ippage->doc->select;
  ASSERT_NE(select, nullptr);
  int32_t undos = ipSelectUndoCount(select);
  int32_t made = 0;
  ASSERT_EQ(kvoEditBegin(page, &made), 0) << kvoErrorMessage();
  ASSERT_GT(made, 0);
  int32_t chains = 0, named = 0;
  for (galley* g = ipTLPageGetGalleys(page->ippage); g; g = g->next) {
    if (!g->first || g->first->prev) continue;
    chains++;
    tline* last = ipTLGetLast(g->first);
    EXPECT_TRUE(ipTLEndsWithParaMark(last));
    // A paragraph without a style of its own takes the document's named style of its font and
    // size (a paragraph's changes go to a copy whose parent it is).
    IPDict* style = ipTLGetParaStyle(g->first, nullptr);
    ASSERT_NE(style, nullptr);
    IPDict* base = ipStyleHasParent(style) ? ipStyleGetParent(style) : style;
    if (ipStyleGetType(base) && std::string(ipStyleGetType(base)) == "Para") {
      named++;
      // The style names the entity the analysis gave the box.
      const DItemGalley* analysed = nullptr;
      for (int32_t i = 0; i < page->galleyInfo->galleyCount; i++)
        if (page->galleyInfo->galleys[i]->textGalleyId == g->id) analysed = page->galleyInfo->galleys[i];
      ASSERT_NE(analysed, nullptr) << "box " << g->id << " has no analysed galley";
      const char* entity = ipStyleGetName(style, "Entity");
      ASSERT_NE(entity, nullptr);
      EXPECT_STREQ(entity, entityGetName(runway, analysed->head.entity));
      IPVis* c = g->first->chars[0];
      EXPECT_NEAR(ipStyleGetReal(base, "FontSize"), ipTextGetFontSize(c), 0.001f);
      EXPECT_EQ(ParaStyle(page->ippage->doc, ipTextGetFontSize(c), ipTextGetFont(c)), base) << "one style a font and size";
    }
  }
  EXPECT_EQ(chains, made);
  EXPECT_GT(named, 0);
  // The first layout leaves no line waiting for one, outside any undo step.
  for (galley* g = ipTLPageGetGalleys(page->ippage); g; g = g->next)
    for (tline* l = g->first && !g->first->prev ? g->first : nullptr; l; l = l->next) EXPECT_FALSE(l->changed);
  EXPECT_EQ(ipSelectUndoCount(select), undos);
  freeLines(page->ippage);
}

// A box of page 1 linked on to a box of page 2 is saved with the link; opening page 1 for
// editing in the reopened file gives page 2 its boxes too (without keeping page 2's analysis),
// and the chain runs on into them.
TEST_F(EditTest, OpeningAPageOpensThePagesItsBoxesLinkTo) {
  KVOPage* second = kvoDocGetPage(doc, 1);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(kvoEditBegin(page, nullptr), 0) << kvoErrorMessage();
  ASSERT_EQ(kvoEditBegin(second, nullptr), 0) << kvoErrorMessage();
  galley* from = ipTLPageGetGalleys(page->ippage);
  galley* to = ipTLPageGetGalleys(second->ippage);
  ASSERT_NE(from, nullptr);
  ASSERT_NE(to, nullptr);
  while (from->next) from = from->next;  // the first made: the page's top box
  ASSERT_NE(ipTLGalleyLinkAfter(from, to), nullptr) << kvoErrorMessage();
  // As the linking tool does: both pages are changed.
  ipPageSetModified(page->ippage);
  ipPageSetModified(second->ippage);
  char path[] = "/tmp/tarvo-linkedXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // Saved with the boxes' layout data.
  int32_t level = ipGetLayoutInfoLevel();
  ipSetLayoutInfoLevel(1);
  int saved = ipDocSave(path, kvoDocGetIPDoc(doc), 0, 0, 0, 0, 1);
  ipSetLayoutInfoLevel(level);
  ASSERT_EQ(saved, 0) << kvoErrorMessage();
  freeLines(page->ippage);
  freeLines(second->ippage);
  kvoPageFree(second);

  KVODoc* reopened = kvoDocOpen(runway, path, 0);
  ASSERT_NE(reopened, nullptr) << kvoErrorMessage();
  KVOPage* p1 = kvoDocGetPage(reopened, 0);
  ASSERT_NE(p1, nullptr);
  ASSERT_EQ(kvoEditBegin(p1, nullptr), 0) << kvoErrorMessage();
  // Page 2 keeps the boxes made for it, not the analysis they were made from: a record of it
  // asked for afresh finds the boxes and makes none again.
  EXPECT_FALSE(kvoDocIsPageLoaded(reopened, 1)) << "the linked page's analysis was kept";
  KVOPage* p2 = kvoDocGetPage(reopened, 1);
  ASSERT_NE(p2, nullptr);
  EXPECT_NE(ipTLPageGetGalleys(p2->ippage), nullptr) << "the linked page was not opened";
  int32_t again = -1;
  EXPECT_EQ(kvoEditBegin(p2, &again), 0) << kvoErrorMessage();
  EXPECT_EQ(again, 0) << "page 2's boxes were made twice";
  bool runsOn = false;
  for (galley* g = ipTLPageGetGalleys(p1->ippage); g; g = g->next)
    for (tline* l = g->first; l && l->gal == g; l = l->next) runsOn = runsOn || (l->next && l->next->page == p2->ippage);
  EXPECT_TRUE(runsOn) << "no line of page 1 goes on to page 2";
  // Every paragraph of the restored boxes has the style its text was read with.
  for (galley* g = ipTLPageGetGalleys(p1->ippage); g; g = g->next) {
    EXPECT_TRUE(g->restored);
    for (tline* p = g->first; p && p->gal == g; p = ipTLGetNextPara(p)) {
      IPDict* read = nullptr;
      for (int32_t c = 0; c < p->count && !read; c++)
        if (p->chars[c]->type == IP_VIS_TEXT) read = p->chars[c]->u.text.paraStyle;
      if (read) EXPECT_EQ(ipTLGetParaStyle(p, nullptr), read) << "paragraph at " << p->baseline;
    }
  }
  freeLines(p1->ippage);
  freeLines(p2->ippage);
  kvoPageFree(p2);
  kvoPageFree(p1);
  kvoDocFree(reopened);
  unlink(path);
}

// Two fields marked on the first two lines are met once each, then the walk starts over.
TEST_F(EditTest, NextFieldVisitsEachFieldOnce) {
  ASSERT_EQ(kvoEditBegin(page, nullptr), 0);
  galley* gal = ipTLPageGetGalleys(page->ippage);
  while (gal && gal->next) gal = gal->next;  // the first made
  ASSERT_NE(gal, nullptr);
  tline* lines[2] = {gal->first, gal->first->next};
  ASSERT_NE(lines[1], nullptr);
  int32_t ids[2];
  for (int k = 0; k < 2; k++) {
    IPDict* field = ipTLFieldCreateDict(page->ippage, nullptr);
    ids[k] = ipTLFieldGetID(field);
    IPTLSelection* sel = ipTLCreateSelection(lines[k], lines[k]->chars[0], lines[k]->chars[4]);
    ASSERT_EQ(ipTLSelectSetField(field, sel), sel);
    free(sel);
  }
  for (int round = 0; round < 2; round++) {
    for (int k = 0; k < 2; k++) {
      IPTLSelection* sel = kvoFindNextField(doc, 0, nullptr, 1);
      ASSERT_NE(sel, nullptr) << round << k;
      EXPECT_EQ(sel->first, lines[k]->chars[0]);
      EXPECT_EQ(sel->last, lines[k]->chars[4]);
      EXPECT_EQ(ipTLCharGetFieldID(sel->first), ids[k]);
      free(sel);
      kvoPageFree(page);  // the use the found page kept
    }
    EXPECT_EQ(kvoFindNextField(doc, 0, nullptr, 1), nullptr);
  }
  EXPECT_EQ(kvoFindNextField(doc, 99, nullptr, 1), nullptr);
  freeLines(page->ippage);
}

// Update Fields: a page-number field on the second page that reads a wrong number is given its
// page's number; a plain field keeps its text; asked for another page only, or for a field no
// page holds, nothing changes.
TEST_F(EditTest, UpdateFieldsRecalculatesPageNumberFields) {
  KVOPage* second = kvoDocGetPage(doc, 1);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(kvoPageAnalyse(second), 0);
  ASSERT_EQ(kvoEditBegin(second, nullptr), 0);
  galley* gal = ipTLPageGetGalleys(second->ippage);
  while (gal && gal->next) gal = gal->next;
  ASSERT_TRUE(gal && gal->first && gal->first->next);
  tline* lines[2] = {gal->first, gal->first->next};
  ASSERT_GE(lines[0]->count, 3);
  ASSERT_GE(lines[1]->count, 5);
  IPDict* number = ipTLFieldCreateDict(second->ippage, "PageNum");
  IPDict* plain = ipTLFieldCreateDict(second->ippage, nullptr);
  ASSERT_TRUE(number && plain);
  const int32_t ids[2] = {ipTLFieldGetID(number), ipTLFieldGetID(plain)};
  for (int k = 0; k < 2; k++) {
    IPTLSelection* sel = ipTLCreateSelection(lines[k], lines[k]->chars[0], lines[k]->chars[k ? 4 : 2]);
    ASSERT_EQ(ipTLSelectSetField(k ? plain : number, sel), sel);
    free(sel);
  }
  auto text = [&](int32_t id) {
    IPTLSelection* sel = ipTLSelectFieldByID(second->ippage, id);
    istr t = sel ? ipTLSelectGetStr(sel) : nullptr;
    std::u16string out = t ? std::u16string(t) : std::u16string();
    free(t);
    free(sel);
    while (!out.empty() && (out.back() == u'\r' || out.back() == u'\n' || out.back() == 0xE001)) out.pop_back();
    return out;
  };
  const std::u16string before = text(ids[0]), plainBefore = text(ids[1]);
  ASSERT_NE(before, u"2");
  // The field under a point, as the hover tip and the tab order tool find it.
  KVORect charBox{};
  ASSERT_NE(ipTLGetCharBBox(lines[0], 1, &charBox), nullptr);
  const KVOPoint onField{(charBox.left + charBox.right) / 2, (charBox.top + charBox.bottom) / 2};
  const KVOPoint offPage{-500, -500};
  EXPECT_EQ(ipTLPageGetFieldAt(second->ippage, &onField), number);
  EXPECT_EQ(ipTLPageGetFieldAt(second->ippage, &offPage), nullptr);
  IPDict* stray = ipDictCreate(kvoDocGetIPDoc(doc));
  ipStyleSetInt(stray, "ID", 999);
  EXPECT_EQ(kvoDocUpdateFields(doc, stray, nullptr, -1), 0);
  EXPECT_EQ(kvoDocUpdateFields(doc, nullptr, nullptr, 0), 0);
  EXPECT_EQ(kvoDocUpdateFields(doc, number, nullptr, 0), 0);  // the field is not on page 1
  EXPECT_EQ(text(ids[0]), before);
  int asked = 0;
  auto cancel = [](int32_t, void* user) { return ++*static_cast<int*>(user) == 2 ? 1 : 0; };
  EXPECT_EQ(kvoDocUpdateFields(doc, nullptr, cancel, -1, &asked), 31);
  EXPECT_EQ(text(ids[0]), before);  // cancelled before the second page
  EXPECT_EQ(kvoDocUpdateFields(doc, nullptr, nullptr, -1), 0) << kvoErrorMessage();
  EXPECT_EQ(text(ids[0]), u"2");
  EXPECT_EQ(text(ids[1]), plainBefore);
  kvoClearError();
  kvoPageFree(second);
}

TEST_F(EditTest, CharAndSelectionBoxesLieOnThePage) {
  ASSERT_EQ(kvoEditBegin(page, nullptr), 0);
  galley* gal = ipTLPageGetGalleys(page->ippage);
  while (gal && gal->next) gal = gal->next;
  ASSERT_NE(gal, nullptr);
  tline* first = gal->first;
  tline* second = first->next;
  ASSERT_NE(second, nullptr);
  KVORect r{};
  EXPECT_EQ(kvoEditCharBox(first, 0, &r), 1);
  EXPECT_NEAR(r.left, 100.2, 1.0);
  EXPECT_EQ(kvoEditCharBox(first, first->count, &r), 0);
  EXPECT_EQ(kvoEditCharBox(first, -1, &r), 0);
  IPTLSelection* sel = ipTLCreateSelection(first, first->chars[0], second->chars[second->count - 1]);
  ASSERT_NE(sel, nullptr);
  int32_t n = 0;
  KVORect* boxes = kvoEditSelectionBoxes(sel, page, &n);
  ASSERT_EQ(n, 2);
  EXPECT_GT(boxes[0].bottom, boxes[1].bottom);  // reading down the page
  EXPECT_LE(boxes[1].top, boxes[0].bottom);
  free(boxes);
  free(sel);
  EXPECT_EQ(kvoEditSelectionBoxes(nullptr, page, &n), nullptr);
  freeLines(page->ippage);
}

TEST(EditClamp, IndexesStayOnChars) {
  tline line{};
  line.count = 5;
  struct Row {
    int32_t index, flag, want;
  } rows[] = {{0, 0, 0}, {3, 0, 3}, {5, 0, 4}, {9, 0, 4}, {-2, 0, 0}, {-1, 1, 4}, {-3, 1, 3}};
  for (const Row& r : rows) EXPECT_EQ(kvoEditClampIndex(&line, r.index, r.flag), r.want) << r.index << " " << r.flag;
  tline empty{};
  EXPECT_EQ(kvoEditClampIndex(&empty, 3, 0), 0);
}

TEST_F(EditTest, PlacedTextKeepsItsAlignmentAndFont) {
  const char* folders[] = {"/usr/share/fonts/truetype/dejavu"};
  ASSERT_EQ(ipSetSystemFontPath(folders, 1), 0);
  ipSetFontCachePath("");
  for (int32_t align : {'L', 'C'}) {
    SCOPED_TRACE(align);
    KVOPlaceText request{};
    request.pageIndex = 0;
    request.text = u"Placed words";
    snprintf(request.fontName, sizeof(request.fontName), "DejaVu Sans");
    request.size = 14;
    request.align = align;
    KVORect box{};
    box.left = 100;
    box.right = 400;
    box.bottom = 600;
    box.top = 700;
    kvoRectCopySwapped(&request.rect, &box);  // Runway order
    ASSERT_EQ(kvoPagePlaceText(doc, &request), 0) << kvoErrorMessage();
    ASSERT_NE(request.box, nullptr);
    IPTLSelection* all = ipTLGalleySelectAll(request.box);
    ASSERT_NE(all, nullptr);
    istr text = ipTLSelectGetStr(all);
    std::string got;
    for (ichar* c = text; c && *c; c++) got += static_cast<char>(*c);
    free(text);
    free(all);
    EXPECT_EQ(got.substr(0, 12), "Placed words");
    tline* first = ipTLGalleyGetFirstLine(request.box);
    EXPECT_EQ(ipTLGetParaAlign(first), align);
    EXPECT_FLOAT_EQ(ipTLGetFontSize(first), 14.0f);
    ipTLChainFreeChars(first);
  }
  KVOPlaceText bad{};
  bad.text = u"x";
  snprintf(bad.fontName, sizeof(bad.fontName), "No Such Font At All");
  EXPECT_EQ(kvoPagePlaceText(doc, &bad), 26);
  EXPECT_EQ(bad.box, nullptr);
}

TEST_F(EditTest, SizeChangeResetsStatisticsForANewSize) {
  ASSERT_EQ(kvoEditBegin(page, nullptr), 0);
  galley* gal = nullptr;
  for (galley* g = ipTLPageGetGalleys(page->ippage); g; g = g->next)
    if (ipTLGalleyGetFirstChar(g)) gal = g;
  ASSERT_NE(gal, nullptr);
  ASSERT_GT(doc->stats.fontCount, 0);
  IPTLSelection* all = ipTLGalleySelectAll(gal);
  ASSERT_NE(all, nullptr);
  // A size the document has: the statistics stay.
  float size = ipTLGetFontSize(ipTLGalleyGetFirstLine(gal));
  ASSERT_EQ(kvoEditSetSize(all, page, size), 0);
  EXPECT_GT(doc->stats.fontCount, 0);
  ASSERT_EQ(kvoEditSetSize(all, page, 31.5f), 0);
  EXPECT_EQ(doc->stats.fontCount, 0);
  EXPECT_FLOAT_EQ(ipTLGetFontSize(ipTLGalleyGetFirstLine(gal)), 31.5f);
  free(all);
}

// A page drawn from a content stream (Courier: every glyph 0.6 of the size wide), opened
// through the engine for editing.
class EditPageTest : public EditBase {
 protected:
  tarvotest::TempDir dir;
  void TearDown() override {
    if (page) freeLines(page->ippage);
    EditBase::TearDown();
  }
  // Each line of 12-point text at its baseline: centred on x = 306 or starting at x = 72.
  void open(const std::vector<std::pair<float, std::string>>& lines, bool centred, float size = 12) {
    std::string content = "BT\n";
    char at[96];
    for (const auto& [y, text] : lines) {
      float x = centred ? 306 - static_cast<float>(text.size()) * size * 0.3f : 72;
      snprintf(at, sizeof(at), "/F1 %.1f Tf 1 0 0 1 %.2f %.2f Tm (", size, x, y);
      content += at + text + ") Tj\n";
    }
    openContent(content + "ET");
  }
  void openContent(const std::string& content) {
    std::string path = dir.file("page.pdf");
    tarvotest::writeFile(path, tarvotest::textPagePdf(content, "Courier"));
    openFirstPage(path);
  }
  // The page opened before let go of: its lines, page and document.
  void closePage() {
    if (page) freeLines(page->ippage);
    kvoPageFree(page);
    kvoDocFree(doc);
    page = nullptr;
    doc = nullptr;
  }
  // The page opened before let go of, then the content opened.
  void reopenContent(const std::string& content) {
    closePage();
    openContent(content);
  }
  // Saves the document with its text boxes laid out and their fields (layout level 2): 0 or
  // the save's error.
  int saveLaidOut(const std::string& path) {
    int32_t level = ipGetLayoutInfoLevel();
    ipSetLayoutInfoLevel(2);
    int rc = ipDocSave(path.c_str(), kvoDocGetIPDoc(doc), 0, 0, 0, 0, 1);
    ipSetLayoutInfoLevel(level);
    return rc;
  }
  // The chars from first to last of the line replaced by the text (ipTLReplace): its result.
  static int replaceChars(tline* line, IPVis* first, IPVis* last, std::u16string text) {
    IPTLSelection* sel = ipTLCreateSelection(line, first, last);
    IPReplaceInfo* info = sel ? ipReplaceInfoCreate() : nullptr;
    if (!info) {
      free(sel);
      return KVO_ERR_MEMORY;
    }
    info->text = text.data();
    int rc = ipTLReplace(sel, info);
    info->text = nullptr;
    ipReplaceInfoFree(info);
    free(sel);
    return rc;
  }
  // The galleys' lines with text in order, each with its printable ASCII, trailing spaces
  // dropped.
  std::vector<std::pair<tline*, std::string>> boxLines() const {
    std::vector<std::pair<tline*, std::string>> lines;
    for (galley* g = ipTLPageGetGalleys(page->ippage); g; g = g->next)
      for (tline* l = g->first; l && l->gal == g; l = l->next) {
        std::string t;
        for (int32_t i = 0; i < l->count; i++) {
          ichar u = ipTLGetUnicode(l, i);
          if (u >= 32 && u < 127) t += static_cast<char>(u);
        }
        while (!t.empty() && t.back() == ' ') t.pop_back();
        if (!t.empty()) lines.push_back({l, t});
      }
    return lines;
  }
  std::vector<std::string> boxLineTexts() const {
    std::vector<std::string> texts;
    for (const auto& line : boxLines()) texts.push_back(line.second);
    return texts;
  }
  // The text galley whose first line stands nearest the baseline.
  galley* galleyAt(float y) {
    galley* best = nullptr;
    for (galley* g = ipTLPageGetGalleys(page->ippage); g; g = g->next)
      if (g->first && (!best || std::fabs(g->first->baseline - y) < std::fabs(best->first->baseline - y))) best = g;
    return best;
  }
};

// Lines centred on one axis (a title block) are a centred column: the box is stamped, each of
// its paragraphs is centred without indents, and the first layout keeps every line on the axis.
// A ragged left-aligned block stays left-aligned.
// A page saved with its text boxes keeps them: the count makes the page editable, which
// restores them, and counts what it counted before the save; a second count of it reads the
// boxes now made.
TEST_F(EditPageTest, WordCountOfSavedBoxesRestoresThem) {
  open({{700, "Alpha beta gamma delta"}, {686, "epsilon zeta eta."}, {640, "Theta iota kappa"}}, false);
  IPDoc* ipdoc = kvoDocGetIPDoc(doc);
  KVOEditHooks hooks{};
  kvoDocGetEditHooks(doc, &hooks);
  int32_t letters = 0;
  const int32_t words = ipTranslateCountWords(ipdoc, 0, 0, &hooks, 0, &letters);
  EXPECT_EQ(words, 10);
  EXPECT_EQ(letters, 47);
  EXPECT_EQ(ipTLPageGetGalleys(page->ippage), nullptr);
  ASSERT_EQ(kvoEditBegin(page, nullptr), 0) << kvoErrorMessage();
  const std::string saved = dir.file("saved.pdf");
  ASSERT_EQ(saveLaidOut(saved), 0) << kvoErrorMessage();
  closePage();
  ASSERT_NO_FATAL_FAILURE(openFirstPage(saved));
  ipdoc = kvoDocGetIPDoc(doc);
  ASSERT_TRUE(ipPageHasValidStructure(page->ippage));
  kvoDocGetEditHooks(doc, &hooks);
  int32_t again = 0;
  EXPECT_EQ(ipTranslateCountWords(ipdoc, 0, 0, &hooks, 0, &again), words);
  EXPECT_EQ(again, letters);
  EXPECT_NE(ipTLPageGetGalleys(page->ippage), nullptr);
  EXPECT_EQ(ipTranslateCountWords(ipdoc, 0, 0, &hooks, 0, &again), words);
}

TEST_F(EditPageTest, CentredLinesBecomeACentredColumn) {
  ASSERT_NO_FATAL_FAILURE(open({{700, "THE ANNUAL REPORT"},
                                {686, "of the Example Society"},
                                {672, "for the year"},
                                {658, "written by its Committee"},
                                {644, "and read at the meeting"}},
                               true));
  ASSERT_EQ(kvoEditBegin(page, nullptr), 0) << kvoErrorMessage();
  galley* title = galleyAt(700);
  ASSERT_NE(title, nullptr);
  ASSERT_GE(ipTLGalleyCountLines(title), 5);
  EXPECT_NE(ipTLGalleyGetInt(title, "GalleyColumn"), 0);
  for (tline* p = title->first; p && p->gal == title; p = ipTLGetNextPara(p)) {
    EXPECT_EQ(ipTLGetParaAlign(p), 'C');
    EXPECT_FLOAT_EQ(ipTLGetParaReal(p, "TextIndent"), 0);
  }
  ASSERT_EQ(kvoEditFirstLayout(page->ippage, page->ippage->doc), 0) << kvoErrorMessage();
  for (tline* l = title->first; l && l->gal == title; l = l->next) {
    int32_t last = ipTLLastVisibleIndex(l);
    if (l->count == 0 || last <= 0) continue;
    float centre = (l->chars[0]->bbox.left + l->chars[last]->bbox.right) / 2;
    EXPECT_NEAR(centre, 306, 1.0) << "line at " << l->baseline;
  }
}

TEST_F(EditPageTest, RaggedLeftBlockIsNoColumn) {
  ASSERT_NO_FATAL_FAILURE(open({{700, "A paragraph of plain text that"},
                                {686, "runs on over a few lines with"},
                                {672, "ragged ends on the right side"},
                                {658, "of the page."}},
                               false));
  ASSERT_EQ(kvoEditBegin(page, nullptr), 0) << kvoErrorMessage();
  galley* body = galleyAt(700);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(ipTLGalleyGetInt(body, "GalleyColumn"), 0);
  EXPECT_NE(ipTLGetParaAlign(body->first), 'C');
}

// A 40-point capital beside the first three lines of a 12-point paragraph is a drop capital
// while the feature is on: the paragraph is one of its own, its first char is the capital and
// its "DropCapRatio" is about the lines the capital spans.
TEST_F(EditPageTest, DropCapitalGivesItsParagraphTheRatio) {
  std::string content =
      "BT /F1 12 Tf 1 0 0 1 72 720 Tm (An opening paragraph set apart) Tj ET\n"
      "BT /F1 40 Tf 1 0 0 1 72 652 Tm (T) Tj ET\n"
      "BT /F1 12 Tf 1 0 0 1 100 682 Tm (he text of the story begins) Tj\n"
      "1 0 0 1 100 668 Tm (beside a large capital that) Tj\n"
      "1 0 0 1 100 654 Tm (drops over three lines and) Tj\n"
      "1 0 0 1 72 640 Tm (then runs on at the margin.) Tj ET";
  ASSERT_NO_FATAL_FAILURE(openContent(content));
  ASSERT_NE(doc->flags1 & 0x40000, 0u);  // Drop Caps on
  int32_t made = 0;
  ASSERT_EQ(kvoEditMakeGalleys(page, &made), 0) << kvoErrorMessage();
  tline* capLine = nullptr;
  for (galley* g = ipTLPageGetGalleys(page->ippage); g && !capLine; g = g->next)
    for (tline* l = g->first; l && l->gal == g && !capLine; l = l->next)
      if (l->count > 0 && ipTLGetUnicode(l, 0) == u'T' && ipTextGetFontSize(l->chars[0]) > 30) capLine = l;
  ASSERT_NE(capLine, nullptr) << "no line starts with the capital";
  EXPECT_TRUE(ipTLHasDropCap(capLine));
  float ratio = ipTLGetParaReal(capLine, "DropCapRatio");
  EXPECT_GT(ratio, 2.0f);
  EXPECT_LT(ratio, 4.5f);
  if (capLine->prev) EXPECT_TRUE(ipTLEndsWithParaMark(capLine->prev)) << "the paragraph before runs on";
  // The opening line's paragraph has no capital.
  for (galley* g = ipTLPageGetGalleys(page->ippage); g; g = g->next)
    if (g->first && g->first != capLine && ipTLGetUnicode(g->first, 0) == u'A') EXPECT_FALSE(ipTLHasDropCap(g->first));
}

// Lines that start at one place on a turned page (content turned under /Rotate 90, or turned
// text on an upright page) are measured upright: the paragraph gets no first-line indent and
// the first layout keeps each line whole. Measured in page space, the lines' steps along the
// page gave the first line an indent of two steps and the first layout re-wrapped every line.
// Read back from the saved copy (its boxes stored), the lines come in the order they are read:
// down the text as it stands, also where it stands upside down on the page.
TEST_F(EditPageTest, TurnedLinesKeepTheirBreaks) {
  const struct {
    const char* name;
    const char* media;
    const char* turn;
  } cases[] = {{"page turned", "[0 0 792 612] /Rotate 90", "0 -1 1 0 0 612 cm"},
               {"text turned", "[0 0 612 792]", "0 1 -1 0 700 0 cm"},
               {"text upside down", "[0 0 612 792]", "-1 0 0 -1 612 792 cm"}};
  const std::vector<std::string> inOrder{"radio button 1", "radio button 2", "radio button 3"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (page) closePage();  // the case before
    const std::string content = std::string("q ") + c.turn +
                                " BT /F1 16 Tf 20.6 TL 170 650 Td (radio button 1) Tj (radio button 2) ' "
                                "(radio button 3) ' ET Q";
    const std::string pageDict = std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + c.media +
                                 " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>";
    const std::string path = dir.file(std::string(c.name) + ".pdf");
    tarvotest::writeFile(path, tarvotest::pdfOfObjects(
                                   {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    pageDict,
                                    "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                        "\nendstream",
                                    "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}));
    ASSERT_NO_FATAL_FAILURE(openFirstPage(path));
    int32_t made = 0;
    ASSERT_EQ(kvoEditBegin(page, &made), 0) << kvoErrorMessage();
    std::vector<std::string> texts;
    for (const auto& [l, t] : boxLines()) {
      texts.push_back(t);
      EXPECT_NEAR(ipTLGetParaReal(ipTLGetParaStart(l), "TextIndent"), 0, 0.5) << t;
    }
    EXPECT_EQ(texts, inOrder);
    ipPageSetModified(page->ippage);
    const std::string saved = dir.file(std::string(c.name) + ".saved.pdf");
    int rc = saveLaidOut(saved);
    ASSERT_EQ(rc, 0) << kvoErrorMessage();
    closePage();
    ASSERT_NO_FATAL_FAILURE(openFirstPage(saved));
    ASSERT_EQ(kvoEditMakeGalleys(page, &made), 0) << kvoErrorMessage();
    EXPECT_EQ(boxLineTexts(), inOrder);
  }
}

// A footnote mark drawn raised in a smaller size (its own text object, no text rise) keeps its
// place through the first layout and the save: pdftotext finds it where it was, not on the line.
TEST_F(EditPageTest, RaisedMarkKeepsItsPlace) {
  if (system("command -v pdftotext > /dev/null") != 0) GTEST_SKIP() << "pdftotext missing";
  ASSERT_NO_FATAL_FAILURE(openContent("BT /F1 12 Tf 1 0 0 1 72 700 Tm (Population 273) Tj ET\n"
                                      "BT /F1 7 Tf 1 0 0 1 172.8 705 Tm (1) Tj ET\n"
                                      "BT /F1 12 Tf 1 0 0 1 72 686 Tm (people in all) Tj ET"));
  // The top of the word "1" as pdftotext -bbox gives it.
  auto markTop = [](const std::string& path) {
    std::string out;
    FILE* p = popen(("pdftotext -bbox '" + path + "' -").c_str(), "r");
    char buf[512];
    for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (p) pclose(p);
    size_t at = out.find(">1</word>");
    size_t y = at == std::string::npos ? at : out.rfind("yMin=\"", at);
    return y == std::string::npos ? -1.0 : atof(out.c_str() + y + 6);
  };
  const double before = markTop(dir.file("page.pdf"));
  ASSERT_GT(before, 0);
  ASSERT_EQ(kvoEditBegin(page, nullptr), 0) << kvoErrorMessage();
  ipPageSetModified(page->ippage);
  const std::string path = dir.file("saved.pdf");
  int saved = saveLaidOut(path);
  ASSERT_EQ(saved, 0) << kvoErrorMessage();
  EXPECT_NEAR(markTop(path), before, 0.2);
}

// A run of several chars drawn raised (or lowered) in a smaller size in one piece, as the
// exponent of "2^63": every char of it gets the run's rise, not only the first, so the export
// gives the run one rise and the layout and the save keep all of it off the line (pdftotext
// finds the run as one word at its height over the line). Cases: the chars marked by the
// analysis before the line is built; a rise the line's height test took for the first char's
// own; a lowered run.
TEST_F(EditPageTest, RaisedRunsKeepTheirPlace) {
  if (system("command -v pdftotext > /dev/null") != 0) GTEST_SKIP() << "pdftotext missing";
  const struct {
    const char* name;
    float size, lift;
    const char* run;
  } cases[] = {{"exponent", 9, 5.4f, "63"}, {"small rise", 10, 3.5f, "128"}, {"lowered", 8, -2.4f, "10"}};
  // The top of the word as pdftotext -bbox gives it (-1 when it is not a word of the page).
  auto wordTop = [](const std::string& path, const std::string& word) {
    std::string out;
    FILE* p = popen(("pdftotext -bbox '" + path + "' -").c_str(), "r");
    char buf[512];
    for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (p) pclose(p);
    size_t at = out.find(">" + word + "</word>");
    size_t y = at == std::string::npos ? at : out.rfind("yMin=\"", at);
    return y == std::string::npos ? -1.0 : atof(out.c_str() + y + 6);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (page) {  // the case before
      freeLines(page->ippage);
      kvoPageFree(page);
      kvoDocFree(doc);
      page = nullptr;
      doc = nullptr;
    }
    // "sizes larger than 2" in 12 pt Courier (7.2 pt a char), the run, " bytes".
    const float runX = 72 + 19 * 7.2f, afterX = runX + c.size * 0.6f * static_cast<float>(strlen(c.run));
    char content[512];
    snprintf(content, sizeof content,
             "BT /F1 12 Tf 1 0 0 1 72 700 Tm (sizes larger than 2) Tj ET\n"
             "BT /F1 %.1f Tf 1 0 0 1 %.2f %.2f Tm (%s) Tj ET\n"
             "BT /F1 12 Tf 1 0 0 1 %.2f 700 Tm ( bytes could matter) Tj ET\n"
             "BT /F1 12 Tf 1 0 0 1 72 686 Tm (in a world of large files) Tj ET",
             c.size, runX, 700 + c.lift, c.run, afterX);
    ASSERT_NO_FATAL_FAILURE(openContent(content));
    // The run's height over its line ("2" stands on the line).
    auto height = [&](const std::string& path) { return wordTop(path, "2") - wordTop(path, c.run); };
    const double before = height(dir.file("page.pdf"));
    ASSERT_GT(wordTop(dir.file("page.pdf"), c.run), 0);
    ASSERT_EQ(kvoEditBegin(page, nullptr), 0) << kvoErrorMessage();
    // The run's chars: all of them carry its rise (a fraction of their size) and the mark.
    std::string found;
    for (galley* g = ipTLPageGetGalleys(page->ippage); g; g = g->next)
      for (tline* l = g->first; l && l->gal == g; l = l->next)
        for (int32_t i = 0; i < l->count; i++) {
          IPVis* ch = l->chars[i];
          if (ch->type != IP_VIS_TEXT || std::fabs(ipTextGetFontSize(ch) - c.size) > 0.05f) continue;
          if (ipTLCharIsMarker(ch)) continue;
          ichar u = ipTLGetUnicode(l, i);
          if (u == ' ') continue;
          found += static_cast<char>(u);
          EXPECT_NEAR(ipTextGetRise(ch), c.lift / c.size, 0.01) << static_cast<char>(u);
          EXPECT_EQ(ipTLCharSuperScript(ch), c.lift > 0 ? 1 : -1) << static_cast<char>(u);
        }
    EXPECT_EQ(found, c.run);
    ipPageSetModified(page->ippage);
    const std::string path = dir.file(std::string(c.name) + ".saved.pdf");
    int saved = saveLaidOut(path);
    ASSERT_EQ(saved, 0) << kvoErrorMessage();
    EXPECT_GT(wordTop(path, c.run), 0);
    EXPECT_NEAR(height(path), before, 0.2);
  }
}

// A letter with a row of smaller letters raised after it (a formula's script, alone in a table
// cell): most of the line's chars stand on the script's baseline, yet the line is measured from
// the letter's, so the row keeps its rise through the layout and the save (before, it was set
// on the letter's baseline; with the lowered row of the formula stacked under it, read back
// the two rows coincided and one was dropped as a copy).
TEST_F(EditPageTest, ScriptRowOfMostCharsKeepsItsRise) {
  ASSERT_NO_FATAL_FAILURE(openContent("BT /F1 10 Tf 1 0 0 1 72 700 Tm (b) Tj /F1 8 Tf 1 0 0 1 78 703.8 Tm (x=yy) Tj ET"));
  ASSERT_EQ(kvoEditBegin(page, nullptr), 0) << kvoErrorMessage();
  std::vector<float> rises;
  for (galley* g = ipTLPageGetGalleys(page->ippage); g; g = g->next)
    for (tline* l = g->first; l && l->gal == g; l = l->next)
      for (int32_t i = 0; i < l->count; i++) {
        IPVis* ch = l->chars[i];
        if (ch->type == IP_VIS_TEXT && !ipTLCharIsMarker(ch) && ipTLGetUnicode(l, i) != ' ' &&
            std::fabs(ipTextGetFontSize(ch) - 8) < 0.05f)
          rises.push_back(ipTextGetRise(ch));
      }
  // The rise in the char's own size: 3.8 points over the line at 8 points.
  ASSERT_EQ(rises.size(), 4u);
  for (size_t i = 0; i < 4; i++) EXPECT_NEAR(rises[i], 0.475, 0.01) << i;
  ipPageSetModified(page->ippage);
  const std::string path = dir.file("script.saved.pdf");
  int saved = saveLaidOut(path);
  ASSERT_EQ(saved, 0) << kvoErrorMessage();
  closePage();
  ASSERT_NO_FATAL_FAILURE(openFirstPage(path));
  ASSERT_EQ(ipPageParse(page->ippage), 0);
  // Each glyph's baseline as saved, by size: b on 700, the row on 703.8.
  std::vector<std::pair<float, float>> placed;
  for (IPVis* v = page->ippage->first; v; v = ipVisNextInOrder(v)) {
    float x = 0, y = 0;
    if (v->type != IP_VIS_TEXT || !ipTextGetStartPoint(v, &x, &y)) continue;
    for (int32_t i = 0; i < ipTextGetCharCount(v); i++) placed.emplace_back(ipTextGetFontSize(v), y);
  }
  int high = 0, base = 0;
  for (const auto& [size, y] : placed) {
    if (std::fabs(size - 10) < 0.05f && std::fabs(y - 700) < 0.1f) base++;
    if (std::fabs(size - 8) < 0.05f && std::fabs(y - 703.8f) < 0.1f) high++;
  }
  EXPECT_EQ(base, 1);
  EXPECT_EQ(high, 4);
}

// Replacement text around a glyph (a flag drawn as one glyph, "X" here, standing for two
// regional indicators) goes with the glyph's char into its text box and is written back around
// it (also from a sequence with more entries): pdftotext reads the saved page as it read the
// original.
TEST_F(EditPageTest, ReplacementTextStaysWithItsGlyphInTextBoxes) {
  if (system("command -v pdftotext > /dev/null") != 0) GTEST_SKIP() << "pdftotext missing";
  const std::string content =
      "BT /F1 12 Tf 1 0 0 1 72 700 Tm (Flag ) Tj\n"
      "/Span << /ActualText <FEFFD83CDDE9D83CDDEA> >> BDC\n(X) Tj\nEMC\n"
      "( Germany) Tj ET\n"
      "BT /F1 12 Tf 1 0 0 1 72 650 Tm (Two ) Tj\n"
      "/Span << /ActualText <FEFF0041> /Lang (en) >> BDC\n(Y) Tj\nEMC\n"
      "( more) Tj ET";
  ASSERT_NO_FATAL_FAILURE(openContent(content));
  const std::string before = pdfText(dir.file("page.pdf"));
  ASSERT_NE(before.find("Flag \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA Germany"), std::string::npos) << before;
  int32_t made = 0;
  ASSERT_EQ(kvoEditMakeGalleys(page, &made), 0) << kvoErrorMessage();
  ASSERT_GT(made, 0);
  int32_t carried = 0;
  std::u16string exported;  // the chars' text as a translation file has it
  for (galley* g = ipTLPageGetGalleys(page->ippage); g; g = g->next)
    for (tline* l = g->first; l && l->gal == g; l = l->next)
      for (int32_t i = 0; i < l->count; i++) {
        if (l->chars[i]->type == IP_VIS_TEXT && l->chars[i]->u.text.actualText) carried++;
        if (ipTLCharIsMarker(l->chars[i]) && !ipTextIsInvisibleGlyph(l->chars[i])) continue;
        EXPECT_FALSE(ipTranslateCharIsRaw(l->chars[i]));
        istr unit = ipTranslateCharText(nullptr, l->chars[i], nullptr);
        if (unit) exported += unit;
        free(unit);
      }
  EXPECT_EQ(carried, 2);
  EXPECT_NE(exported.find(u"Flag \U0001F1E9\U0001F1EA Germany"), std::u16string::npos);
  EXPECT_NE(exported.find(u"Two A more"), std::u16string::npos);
  ipPageSetModified(page->ippage);
  const std::string path = dir.file("saved.pdf");
  int saved = saveLaidOut(path);
  ASSERT_EQ(saved, 0) << kvoErrorMessage();
  EXPECT_EQ(pdfText(path), before);
}

// A word drawn twice at one place (overprinted) is one word of its box, whatever is drawn
// between the copies: the box takes every copy, so that its new text is all the page then shows
// of the word. A copy struck a little aside (bold made by striking twice) is taken too: the
// box's chars note where it stood and draw it with them.
TEST_F(EditPageTest, WordDrawnTwiceIsReplacedWhole) {
  if (system("command -v pdftotext > /dev/null") != 0) GTEST_SKIP() << "pdftotext missing";
  const std::string word = "BT /F1 24 Tf 72 720 Td (Potato) Tj ET\n";
  struct Case {
    const char* name;
    std::string between;
    std::string again;
  };
  const Case cases[] = {
      {"at one place", "", word},
      {"an inline image between", "q 20 0 0 20 300 300 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x10\xff\xff\x10 EI Q\n", word},
      {"a path between", "0 0 m 10 10 l S\n", word},
      {"half a point aside", "", "BT /F1 24 Tf 72.5 720 Td (Potato) Tj ET\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(reopenContent(word + c.between + c.again));
    int32_t made = 0;
    ASSERT_EQ(kvoEditMakeGalleys(page, &made), 0) << kvoErrorMessage();
    ASSERT_EQ(made, 1);
    galley* g = ipTLPageGetGalleys(page->ippage);
    ASSERT_NE(g, nullptr);
    // Every text object left on the page is a char of the box.
    int outside = 0;
    for (IPVis* v = page->ippage->first; v; v = ipVisGetNextDeep(v)) {
      if (v->type != IP_VIS_TEXT) continue;
      bool inBox = false;
      for (const IPVis* p = v->parent; p && !inBox; p = p->parent) inBox = p == &g->group;
      outside += !inBox;
    }
    EXPECT_EQ(outside, 0);
    tline* line = g->first;
    ASSERT_NE(line, nullptr);
    int32_t last = ipTLLastVisibleIndex(line);
    ASSERT_EQ(last, 5);
    // 0.5 of 24 points along the baseline, in thousandths of the size.
    const bool aside = c.again != word;
    EXPECT_EQ(line->chars[0]->u.text.overprintX, aside ? 21 : 0);
    EXPECT_EQ(line->chars[last]->u.text.overprintX, aside ? 21 : 0);
    EXPECT_EQ(replaceChars(line, line->chars[0], line->chars[last], u"CARROT"), 0) << kvoErrorMessage();
    ASSERT_EQ(ipTLReflow(g->first, nullptr), 0) << kvoErrorMessage();
    ipPageSetModified(page->ippage);
    const std::string path = dir.file("replaced.pdf");
    ASSERT_EQ(ipDocSave(path.c_str(), kvoDocGetIPDoc(doc), 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
    const std::string out = pdfText(path);
    EXPECT_NE(out.find("CARROT"), std::string::npos) << out;
    EXPECT_EQ(out.find("Potato"), std::string::npos) << out;
  }
}

// New text takes the face of the text it replaces, though other faces of its box show the
// same letters: another face is taken only as another subset of the same font. (Every face
// counted as the same before, so each letter of a replaced word of Times came from whichever
// face of the box last showed it, here Courier.)
TEST_F(EditPageTest, ReplacementTakesTheFaceOfTheReplacedWord) {
  const std::string content = "BT /F2 12 Tf 72 700 Td (plum lump) Tj 0 -14 Td /F1 12 Tf (a pale word here) Tj ET";
  const std::string pdf = tarvotest::pdfOfObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> "
       "/Contents 4 0 R >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>", "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"});
  const std::string path = dir.file("faces.pdf");
  tarvotest::writeFile(path, pdf);
  ASSERT_NO_FATAL_FAILURE(openFirstPage(path));
  int32_t made = 0;
  ASSERT_EQ(kvoEditMakeGalleys(page, &made), 0) << kvoErrorMessage();
  galley* g = galleyAt(686);
  ASSERT_NE(g, nullptr);
  tline* line = nullptr;
  int32_t at = -1;
  for (tline* l = g->first; l && l->gal == g && at < 0; l = l->next)
    for (int32_t i = 0; i + 3 < l->count && at < 0; i++)
      if (ipTLGetUnicode(l, i) == 'p' && ipTLGetUnicode(l, i + 1) == 'a') line = l, at = i;
  ASSERT_GE(at, 0) << "the Times line is not in the Courier line's box";
  IPFont* times = line->chars[at]->u.text.font;
  EXPECT_EQ(replaceChars(line, line->chars[at], line->chars[at + 3], u"plump"), 0) << kvoErrorMessage();
  int letters = 0;
  for (int32_t i = at; i < line->count && i < at + 5; i++) {
    EXPECT_EQ(line->chars[i]->u.text.font, times) << "letter " << i - at;
    letters++;
  }
  EXPECT_EQ(letters, 5);
}

// Text read into boxes and saved untouched keeps its place among what the page draws: a
// shape drawn over its words stays over them (the box is still made), a line cut by its clip
// stays cut, and a shape drawn over one line before the next is drawn keeps covering it (that
// text stays as drawn); boxes of text drawn in one group keep the order the text was drawn in.
// pdftoppm at 72 dpi sees the page as it was drawn, and pdftotext -raw its text in its order.
TEST_F(EditPageTest, BoxTextKeepsItsPlaceAmongShapesAndClips) {
  if (system("command -v pdftoppm > /dev/null && command -v cmp > /dev/null") != 0 || !tarvotest::haveProgram("pdftotext"))
    GTEST_SKIP() << "pdftoppm or pdftotext missing";
  const std::string lines = "BT /F1 12 Tf 72 700 Td (The first line of a short paragraph) Tj 0 -14 Td "
                            "(and its second line of words) Tj ET\n";
  struct Case {
    const char* name;
    std::string content;
    bool boxed;  // the text is made into a box
  };
  const Case cases[] = {
      {"a shape over the words", lines + "0.5 g 100 680 80 30 re f\n", true},
      {"a shape under the words", "0.8 g 100 680 80 30 re f 0 g\n" + lines, true},
      {"a clip cutting the lines", "q 72 600 100 200 re W n\n" + lines + "Q\n", false},
      {"a shape over the first line before the second",
       "BT /F1 12 Tf 72 700 Td (The first line of a short paragraph) Tj ET\n0.5 g 100 696 80 12 re f 0 g\n"
       "BT /F1 12 Tf 72 686 Td (and its second line of words) Tj ET\n",
       false},
      {"blocks in a clip that cuts none of them",
       "q 0 0 612 792 re W n\nBT /F1 12 Tf 72 700 Td (A heading at the top) Tj ET\n"
       "BT /F1 12 Tf 300 400 Td (a note far below it) Tj ET\nBT /F1 12 Tf 72 100 Td (and a footer line) Tj ET\nQ\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(reopenContent(c.content));
    int32_t made = 0;
    ASSERT_EQ(kvoEditMakeGalleys(page, &made), 0) << kvoErrorMessage();
    EXPECT_EQ(made > 0, c.boxed);
    ASSERT_EQ(kvoEditFirstLayout(page->ippage, kvoDocGetIPDoc(doc)), 0) << kvoErrorMessage();
    ipPageSetModified(page->ippage);
    const std::string out = dir.file("out.pdf");
    ASSERT_EQ(saveLaidOut(out), 0) << kvoErrorMessage();
    const std::string render = "pdftoppm -r 72 -f 1 -l 1 ";
    ASSERT_EQ(system((render + "'" + dir.file("page.pdf") + "' '" + dir.file("a") + "'").c_str()), 0);
    ASSERT_EQ(system((render + "'" + out + "' '" + dir.file("b") + "'").c_str()), 0);
    EXPECT_EQ(system(("cmp -s '" + dir.file("a") + "-1.ppm' '" + dir.file("b") + "-1.ppm'").c_str()), 0);
    EXPECT_EQ(tarvotest::runProgram({"pdftotext", "-raw", out, "-"}).out,
              tarvotest::runProgram({"pdftotext", "-raw", dir.file("page.pdf"), "-"}).out);
  }
}

// Display formulas of a pdfLaTeX book keep their rows when their page is saved untouched, and
// pdftotext reads them as it read the page: on p. 15 a set in braces whose word gaps after its
// raised exponent are stacked at the line's end (blanks draw nothing, so they are no stack;
// the exponent's row was raised by 9 points), on p. 114 a cube root whose index stands in the
// crook of its radical (a glyph within the height of another is not stacked over it; the
// paragraph was set again and its lines rose over the line above).
TEST_F(EditPageTest, FormulaLinesKeepTheirRows) {
  if (!tarvotest::haveProgram("pdftotext") || !tarvotest::haveProgram("qpdf")) GTEST_SKIP() << "pdftotext or qpdf missing";
  const std::string src = tarvotest::corpusDir() + "/samples/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf";
  for (const char* number : {"15", "114"}) {
    SCOPED_TRACE(number);
    if (page) freeLines(page->ippage);
    kvoPageFree(page);
    kvoDocFree(doc);
    page = nullptr;
    doc = nullptr;
    const std::string one = dir.file(std::string("p") + number + ".pdf");
    ASSERT_EQ(tarvotest::runProgram({"qpdf", "--empty", "--pages", src, number, "--", one}).status, 0);
    ASSERT_NO_FATAL_FAILURE(openFirstPage(one));
    int32_t made = 0;
    ASSERT_EQ(kvoEditMakeGalleys(page, &made), 0) << kvoErrorMessage();
    ASSERT_GT(made, 0);
    ASSERT_EQ(kvoEditFirstLayout(page->ippage, kvoDocGetIPDoc(doc)), 0) << kvoErrorMessage();
    ipPageSetModified(page->ippage);
    const std::string out = dir.file("out.pdf");
    ASSERT_EQ(saveLaidOut(out), 0) << kvoErrorMessage();
    EXPECT_EQ(tarvotest::runProgram({"pdftotext", "-raw", out, "-"}).out,
              tarvotest::runProgram({"pdftotext", "-raw", one, "-"}).out);
  }
}

// A stored box reopens with its lines in the order it saved them, also where its second row
// stands above its first (a formula whose brace row is drawn after the row under it). Read
// top to bottom, the rows came back turned round, and an unchanged translation import took
// such paragraphs for changed ones.
TEST_F(EditPageTest, StoredBoxLinesReopenInTheirSavedOrder) {
  ASSERT_NO_FATAL_FAILURE(open({{700, "first row of the box"}, {686, "second row of it"}}, false));
  int32_t made = 0;
  ASSERT_EQ(kvoEditMakeGalleys(page, &made), 0) << kvoErrorMessage();
  galley* g = galleyAt(700);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->first, nullptr);
  tline* second = g->first->next;
  ASSERT_TRUE(second && second->gal == g);
  ipTLMoveBaseline(second, 0, 20);  // now at 706, above the first row
  ASSERT_GT(second->baseline, g->first->baseline);
  const std::vector<std::string> saved = boxLineTexts();
  ASSERT_EQ(saved, (std::vector<std::string>{"first row of the box", "second row of it"}));
  ipPageSetModified(page->ippage);
  const std::string path = dir.file("saved.pdf");
  ASSERT_EQ(saveLaidOut(path), 0) << kvoErrorMessage();
  closePage();
  ASSERT_NO_FATAL_FAILURE(openFirstPage(path));
  ASSERT_EQ(kvoEditMakeGalleys(page, &made), 0) << kvoErrorMessage();
  EXPECT_EQ(boxLineTexts(), saved);
}

// A word the page broke with a hyphen at a line end ("fer-" / "mentum") is one word when its
// paragraph is set again: a longer word on the first line moves it off the line end, and the
// hyphen goes with the break (the word is whole, or broken again with a hyphen at a line end),
// never kept inside a line. A hyphen between words ("well-known") stays where it stands.
TEST_F(EditPageTest, DrawnLineEndHyphenGoesWithItsBreak) {
  ASSERT_NO_FATAL_FAILURE(open({{700, "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed"},
                                {686, "do eiusmod tempor incididunt ut a well-known labore fer-"},
                                {672, "mentum aliqua. Ut enim ad minim veniam, quis nostrud exerci"},
                                {658, "tation ullamco laboris nisi."}},
                               false));
  int32_t made = 0;
  ASSERT_EQ(kvoEditMakeGalleys(page, &made), 0) << kvoErrorMessage();
  galley* g = galleyAt(700);
  ASSERT_NE(g, nullptr);
  tline* first = g->first;
  int32_t at = -1;
  for (int32_t i = 0; i + 4 < first->count && at < 0; i++)
    if (ipTLGetUnicode(first, i) == 'a' && ipTLGetUnicode(first, i + 1) == 'm' && ipTLGetUnicode(first, i + 3) == 't')
      at = i;
  ASSERT_GE(at, 0);
  ASSERT_EQ(replaceChars(first, first->chars[at], first->chars[at + 3], u"ametametamet"), 0) << kvoErrorMessage();
  ASSERT_EQ(ipTLReflow(ipTLGetFirst(first), nullptr), 0) << kvoErrorMessage();
  std::string joined;
  int32_t lines = 0;
  for (tline* l = g->first; l && l->gal == g; l = l->next, lines++) {
    std::string text;
    for (int32_t i = 0; i < l->count; i++) {
      uint32_t u = ipTLGetUnicode(l, i);
      if (u >= 32 && u < 127) text += static_cast<char>(u);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    SCOPED_TRACE(text);
    size_t dash = text.find("r-");
    EXPECT_TRUE(dash == std::string::npos || dash + 2 == text.size()) << "a drawn line-end hyphen inside a line";
    bool hard = text.size() >= 5 && text.compare(text.size() - 5, 5, "well-") == 0;
    if (!text.empty() && text.back() == '-' && !hard)
      text.pop_back();
    else if (!text.empty() && !hard)
      text += ' ';
    joined += text;
  }
  EXPECT_NE(joined.find("labore fermentum aliqua"), std::string::npos) << joined;
  EXPECT_NE(joined.find("a well-known labore"), std::string::npos) << joined;
  EXPECT_LE(lines, 5);
}

// One word of a justified paragraph made longer: the paragraph is set again only from the
// changed line until a line starts where a drawn line started; the lines from there keep their
// words and places (the longer word pushes "et" onto the third line, whose room takes it, and
// the fourth line's long first word starts it as drawn), and the paragraph gains no line. The
// lines are set in Courier (7.2 points a letter) to 62 letters, justified by their word spacing.
TEST_F(EditPageTest, ChangedParagraphSettlesBackOnItsDrawnBreaks) {
  const char* lines[] = {"Lorem ipsum dolor sit amet, consectetur adipiscing elitr, sed",
                         "do eiusmod tempor incididunt ut labore dolore magna aliqua et",
                         "enim ad minim veniam, quis a nostrud ullamco labor nisi",
                         "exercitationem ullamco ut aliquip ex ea commodo consequat.",
                         "Duisaute irure dolor in reprehenderit in voluptate velit esse",
                         "cillum dolore eu fugiat nulla pariatur."};
  std::string content = "BT\n";
  char at[128];
  for (int k = 0; k < 6; k++) {
    const std::string text = lines[k];
    const long gaps = std::count(text.begin(), text.end(), ' ');
    const double tw = k == 5 ? 0 : (62 - static_cast<double>(text.size())) * 7.2 / static_cast<double>(gaps);
    snprintf(at, sizeof(at), "/F1 12 Tf %.4f Tw 1 0 0 1 72 %d Tm (", tw, 700 - 14 * k);
    content += at + text + ") Tj\n";
  }
  ASSERT_NO_FATAL_FAILURE(openContent(content + "ET"));
  ASSERT_EQ(kvoEditBegin(page, nullptr), 0) << kvoErrorMessage();
  galley* g = galleyAt(700);
  ASSERT_NE(g, nullptr);
  auto textOf = [](const tline* l) {
    std::string text;
    for (int32_t i = 0; i < l->count; i++) {
      uint32_t u = ipTLGetUnicode(l, i);
      if (u == IP_TL_SPACE_MARK) u = ' ';
      if (u >= 32 && u < 127) text += static_cast<char>(u);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  struct Drawn {
    std::string text;
    float baseline, x;
  };
  auto drawn = [&] {
    std::vector<Drawn> out;
    for (tline* l = g->first; l && l->gal == g; l = l->next)
      if (l->count > 0) out.push_back({textOf(l), l->baseline, l->chars[0]->u.text.matrix.e});
    return out;
  };
  const std::vector<Drawn> before = drawn();
  ASSERT_EQ(before.size(), 6u);
  ASSERT_EQ(before[1].text, lines[1]);
  tline* second = g->first->next;
  int32_t ut = -1;
  for (int32_t i = 1; i + 2 < second->count && ut < 0; i++)
    if (ipTLGetUnicode(second, i - 1) == ' ' && ipTLGetUnicode(second, i) == 'u' && ipTLGetUnicode(second, i + 1) == 't')
      ut = i;
  ASSERT_GE(ut, 0);
  ASSERT_EQ(replaceChars(second, second->chars[ut], second->chars[ut + 1], u"utut"), 0) << kvoErrorMessage();
  ASSERT_EQ(ipTLReflow(ipTLGetFirst(second), nullptr), 0) << kvoErrorMessage();
  const std::vector<Drawn> after = drawn();
  ASSERT_EQ(after.size(), before.size()) << "the paragraph gained a line";
  EXPECT_EQ(after[0].text, before[0].text);
  EXPECT_EQ(after[1].text, "do eiusmod tempor incididunt utut labore dolore magna aliqua");
  EXPECT_EQ(after[2].text, "et enim ad minim veniam, quis a nostrud ullamco labor nisi");
  for (size_t k = 3; k < before.size(); k++) {
    SCOPED_TRACE(before[k].text);
    EXPECT_EQ(after[k].text, before[k].text);
    EXPECT_NEAR(after[k].baseline, before[k].baseline, 0.01);
    EXPECT_NEAR(after[k].x, before[k].x, 0.01);
  }
}

// Lines placed by a long run of relative moves and an origin just short of a quarter point keep
// their origins through the boxes to the saved page, as a renderer sums them (in double): a
// baseline summed in float, or written to four decimals, lands a ten-thousandth of a point off,
// which can put a whole line on another pixel row. The origins are held in float: one float
// step of slack.
TEST_F(EditPageTest, LineOriginsAreSavedAsTheyWereSummed) {
  if (!tarvotest::haveProgram("qpdf")) GTEST_SKIP() << "qpdf missing";
  constexpr int kLines = 40;
  std::string content = "BT /F1 10 Tf 1 0 0 1 0.249975 733.92 Tm (Line 0 of the page) Tj\n";
  for (int k = 1; k <= kLines; k++) content += "0 -13.0801 Td (Line " + std::to_string(k) + " of the page) Tj\n";
  ASSERT_NO_FATAL_FAILURE(openContent(content + "ET"));
  int32_t made = 0;
  ASSERT_EQ(kvoEditMakeGalleys(page, &made), 0) << kvoErrorMessage();
  ASSERT_GT(made, 0);
  ASSERT_EQ(kvoEditFirstLayout(page->ippage, kvoDocGetIPDoc(doc)), 0) << kvoErrorMessage();
  ipPageSetModified(page->ippage);
  const std::string out = dir.file("out.pdf"), plain = dir.file("plain.pdf");
  ASSERT_EQ(saveLaidOut(out), 0) << kvoErrorMessage();
  ASSERT_EQ(tarvotest::runProgram({"qpdf", "--qdf", "--object-streams=disable", out, plain}).status, 0);
  const std::string text = tarvotest::readFile(plain);
  int origins = 0;
  double worstX = 0, worstY = 0;
  for (size_t at = text.find(" Tm"); at != std::string::npos; at = text.find(" Tm", at + 3)) {
    size_t start = text.rfind('\n', at) + 1;
    double m[6];
    if (sscanf(text.c_str() + start, "%lf %lf %lf %lf %lf %lf", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]) != 6) continue;
    origins++;
    double k = std::round((733.92 - m[5]) / 13.0801);
    worstY = std::max(worstY, std::fabs(m[5] - (733.92 - 13.0801 * k)));
    if (m[4] < 1) worstX = std::max(worstX, std::fabs(m[4] - 0.249975));
  }
  EXPECT_GE(origins, kLines + 1);
  EXPECT_LT(worstX, 1e-5);
  EXPECT_LT(worstY, 7e-5);  // one float step at these heights
}

// The preview of an installed face: a PNG of the page's size at 72 dpi, kept when it exists,
// with the text's characters the face lacks collected in example mode.
// Font and style names come from the document: each preview file stays one name in its folder.
TEST(FontPreview, FileNameIsOneComponentOfItsFolder) {
  struct Case {
    const char* font;
    const char* style;
    int example;
    const char* expected;
  } cases[] = {
      {"../../evil", nullptr, 1, "out/_.._.._evil-example.png"},
      {"ABCDEF+..", "Bold", 0, "out/_..-Bold.png"},
      {"Times", "a/../../b", 0, "out/Times-a_.._.._b.png"},
      {"Ti\\mes\n", nullptr, 0, "out/Ti_mes_.png"},
      {"", "Regular", 0, "out/_-Regular.png"},
  };
  for (const Case& c : cases) {
    FontListEntry entry{};
    snprintf(entry.name, sizeof entry.name, "%s", c.font);
    KVOFontPreview r{};
    r.folder = "out";
    r.subFamily = c.style;
    r.example = c.example;
    char path[256] = "";
    ASSERT_TRUE(kvoFontPreviewPath(&r, &entry, path, sizeof path)) << c.font;
    EXPECT_STREQ(path, c.expected) << c.font;
  }
}

TEST(FontPreview, RendersOnceAndCollectsMissingChars) {
  tarvotest::GlobalScope global;
  ASSERT_EQ(ipdInit(), 0);
  ipSetMakeTextLines(1);
  const char* folders[] = {"/usr/share/fonts/truetype/dejavu"};
  ASSERT_EQ(ipSetSystemFontPath(folders, 1), 0);
  ipSetFontCachePath("");
  int32_t count = 0;
  FontListEntry* list = ipGetInstalledFontList(nullptr, &count);
  int32_t index = -1;
  for (int32_t i = 0; i < count; i++)
    if (list[i].filePath && strstr(list[i].filePath, "/DejaVuSans.ttf")) index = i;
  ASSERT_GE(index, 0);
  Runway* runway = runwayCreate(nullptr);
  tarvotest::TempDir dir;
  tarvotest::writeFile(dir.file("blank.pdf"), tarvotest::blankPagePdf(300, 50));
  IPDoc* ip = ipDocOpen(dir.file("blank.pdf").c_str());
  ASSERT_NE(ip, nullptr) << kvoErrorMessage();
  KVODoc* doc = kvoDocCreateFromIPDoc(runway, ip, 0);
  ASSERT_NE(doc, nullptr);
  kvoDocSetOwnsIPDoc(doc, 1);
  char folder[] = "/tmp/tarvo-previewXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  KVOFontPreview r{};
  r.doc = doc;
  r.list = list;
  r.count = count;
  r.index = index;
  r.pageWidth = 300;
  r.pageHeight = 50;
  r.folder = folder;
  r.sample = u"Ab\u4e00";
  r.example = 1;
  r.collectMissing = 1;
  ASSERT_EQ(kvoFontPreview(&r), 0) << kvoErrorMessage();
  std::string path = r.path;
  EXPECT_NE(path.find("-example.png"), std::string::npos);
  // Callers find the file by the same name before asking for a rendering.
  char named[1024] = "";
  ASSERT_TRUE(kvoFontPreviewPath(&r, &list[index], named, sizeof named));
  EXPECT_EQ(path, named);
  EXPECT_FALSE(kvoFontPreviewPath(&r, &list[index], named, 8));
  FILE* f = fopen(r.path, "rb");
  ASSERT_NE(f, nullptr);
  unsigned char head[24] = {};
  ASSERT_EQ(fread(head, 1, sizeof(head), f), sizeof(head));
  fclose(f);
  EXPECT_EQ(memcmp(head + 1, "PNG", 3), 0);
  uint32_t width = (head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19];
  EXPECT_NEAR(width, 300u, 1u);
  // The text is drawn: some pixels are dark, far from all of them.
  std::string command = "convert '" + path + "' -colorspace Gray -threshold 50% -negate -format '%[fx:mean]' info:";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  double dark = -1;
  EXPECT_EQ(fscanf(pipe, "%lf", &dark), 1);
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_GT(dark, 0.005);
  EXPECT_LT(dark, 0.5);
  ASSERT_NE(r.missing, nullptr);
  EXPECT_STREQ(r.missing, "\xe4\xb8\x80");
  free(r.missing);
  r.missing = nullptr;
  // An existing file is kept by the render of one entry.
  f = fopen(r.path, "wb");
  fputs("kept", f);
  fclose(f);
  ASSERT_EQ(kvoFontPreviewRender(&r), 0);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4);
  unlink(path.c_str());
  // Outside example mode the file named ".png" is a PNG too.
  r.example = 0;
  ASSERT_EQ(kvoFontPreview(&r), 0) << kvoErrorMessage();
  EXPECT_EQ(std::string(r.path).find("-example"), std::string::npos);
  ASSERT_TRUE(kvoFontPreviewPath(&r, &list[index], named, sizeof named));
  EXPECT_STREQ(r.path, named);
  f = fopen(r.path, "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fread(head, 1, 8, f), 8u);
  fclose(f);
  EXPECT_EQ(memcmp(head, "\x89PNG\r\n\x1a\n", 8), 0);
  unlink(r.path);
  rmdir(folder);
  free(r.missing);
  kvoDocFree(doc);
  runwayFree(runway);
  ipFontListFree(list, count);
  ipdTerminate();
}

}  // namespace


// A word moved or recoloured, its page then opened for text editing (the word's text object
// taken apart into its chars) and the edit undone: the page saved shows as the page as read
// (pdftoppm at 72 dpi, every pixel alike). Words of one glyph and of several, on line 3.
TEST_F(EditBase, EditUndoneAfterTheTextWasOpenedRestoresTheWord) {
  if (system("command -v pdftoppm > /dev/null && command -v cmp > /dev/null") != 0) GTEST_SKIP() << "pdftoppm missing";
  struct Case {
    const char* word;
    float left, right;  // inside the word, page space (baseline 719.644)
    float dy;           // moved by; 0: given a red fill
  };
  // Moved between the lines (a box of its own) and into the top margin; recoloured.
  const Case cases[] = {{"a", 251.5f, 254.5f, -20}, {"there", 105, 120, 60}, {"there", 105, 120, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + (c.dy != 0 ? " moved" : " recoloured"));
    kvoPageFree(page);
    kvoDocFree(doc);
    page = nullptr;
    doc = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFirstPage(tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf"));
    tarvotest::TempDir dir;
    const std::string plain = dir.file("plain.pdf"), edited = dir.file("edited.pdf");
    IPDoc* ipdoc = kvoDocGetIPDoc(doc);
    ipPageSetModified(page->ippage);
    ASSERT_EQ(ipDocSave(plain.c_str(), ipdoc, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
    IPSelect* select = ipdoc->select;
    ASSERT_NE(select, nullptr);
    KVORect word{725, c.left, 721, c.right};
    ASSERT_EQ(ipSelectRect(select, 0, &word), 0);
    ASSERT_EQ(ipSelectGetCount(select), 1);
    if (c.dy != 0) {
      ASSERT_EQ(ipSelectMove(select, 0, c.dy, 0), 0);
    } else {
      IPColour red;
      ipColourFromRGB24(&red, 0xFF0000);
      ASSERT_EQ(ipSelectUndoBegin(select, "colour"), 0);
      ASSERT_EQ(ipSelectSetPaintColour(select, &red, 0, 1, 0), 0);
      ASSERT_EQ(ipSelectUndoEnd(select), 0);
    }
    ipSelectClear(select);
    ASSERT_EQ(kvoEditBegin(page, nullptr), 0) << kvoErrorMessage();
    // Every step undone (opening the text may have kept a step of its own).
    for (int n = 0; n < 3 && ipSelectUndoCount(select) > 0; n++) {
      IPUndoInfo* info = ipSelectUndo(select);
      ASSERT_NE(info, nullptr);
      ipUndoInfoFree(info);
    }
    EXPECT_EQ(ipSelectUndoCount(select), 0);
    ipPageSetModified(page->ippage);
    ASSERT_EQ(ipDocSave(edited.c_str(), ipdoc, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
    freeLines(page->ippage);
    const std::string render = "pdftoppm -r 72 -f 1 -l 1 ";
    ASSERT_EQ(system((render + "'" + plain + "' '" + dir.file("a") + "'").c_str()), 0);
    ASSERT_EQ(system((render + "'" + edited + "' '" + dir.file("b") + "'").c_str()), 0);
    EXPECT_EQ(system(("cmp -s '" + dir.file("a") + "-1.ppm' '" + dir.file("b") + "-1.ppm'").c_str()), 0);
  }
}

namespace {

// A word count goes over every text box of its pages, making the boxes of a page nobody edits
// for the count: the page as drawn stays as it was. A page of Arabic and Latin words turned
// in the file (qpdf) by each quarter, laid out with bidirectional ordering as the program does,
// saved before and after the count: pdftoppm at 72 dpi sees the same pixels.
TEST_F(EditBase, WordCountLeavesThePageAsItWasDrawn) {
  if (system("command -v pdftoppm > /dev/null && command -v cmp > /dev/null && command -v qpdf > /dev/null") != 0)
    GTEST_SKIP() << "pdftoppm or qpdf missing";
  // The program lays text out with bidirectional ordering.
  const int32_t bidi = ipGetBidi();
  ipSetBidi(1);
  for (int angle : {0, 90, 180, 270}) {
    SCOPED_TRACE(angle);
    kvoPageFree(page);
    kvoDocFree(doc);
    page = nullptr;
    doc = nullptr;
    tarvotest::TempDir dir;
    const std::string turned = dir.file("turned.pdf"), plain = dir.file("plain.pdf"), counted = dir.file("counted.pdf");
    const std::string source = std::string(TARVO_SOURCE_DIR) + "/tests/ipd/data/text/arabic.pdf";
    ASSERT_EQ(system(("qpdf --rotate=+" + std::to_string(angle) + " '" + source + "' '" + turned + "'").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(openFirstPage(turned));
    IPDoc* ipdoc = kvoDocGetIPDoc(doc);
    ipPageSetModified(page->ippage);
    ASSERT_EQ(ipDocSave(plain.c_str(), ipdoc, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
    ASSERT_EQ(ipTLPageGetGalleys(page->ippage), nullptr);
    KVOEditHooks hooks{};
    kvoDocGetEditHooks(doc, &hooks);
    int32_t letters = 0;
    EXPECT_GT(ipTranslateCountWords(ipdoc, 0, 0, &hooks, 0, &letters), 10);
    EXPECT_GT(letters, 40);
    ipPageSetModified(page->ippage);
    ASSERT_EQ(ipDocSave(counted.c_str(), ipdoc, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
    const std::string render = "pdftoppm -r 72 -f 1 -l 1 ";
    ASSERT_EQ(system((render + "'" + plain + "' '" + dir.file("a") + "'").c_str()), 0);
    ASSERT_EQ(system((render + "'" + counted + "' '" + dir.file("b") + "'").c_str()), 0);
    EXPECT_EQ(system(("cmp -s '" + dir.file("a") + "-1.ppm' '" + dir.file("b") + "-1.ppm'").c_str()), 0);
  }
  ipSetBidi(bidi);
}

// Objects of the page's display list, groups' children too.
size_t drawnObjects(const IPPage* ip) {
  size_t n = 0;
  for (const IPVis* v = ip ? ip->first : nullptr; v; v = ipVisNextInOrder(v)) n++;
  return n;
}

// A count reads each page's text as the page's boxes would hold it without making the page
// editable: the words and letters of an edit session's boxes, the page left without boxes and
// with the objects it had. Pages of several scripts, columns, paragraphs and text features, and
// three real documents.
TEST_F(EditBase, WordCountReadsPagesAsTheirBoxesWouldHoldThem) {
  const std::string data = std::string(TARVO_SOURCE_DIR) + "/tests/ipd/data/text/";
  std::vector<std::string> files;
  for (const char* name : {"arabic.pdf", "hebrew.pdf", "columns.pdf", "paragraphs.pdf", "features.pdf"})
    files.push_back(data + name);
  for (const char* name : {"004-pdflatex-4-pages_pdflatex-4-pages.pdf", "026-latex-multicolumn_multicolumn.pdf"})
    files.push_back(tarvotest::corpusDir() + "/samples/" + name);
  // Words that only an edit session's reading of the page puts in a box of their own (page 4).
  files.push_back(tarvotest::corpusDir() + "/qpdf/fax-decode-parms.pdf");
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    int32_t words[2] = {0, 0}, letters[2] = {0, 0};
    // Each way from the document as opened.
    for (int edit = 0; edit < 2; edit++) {
      kvoPageFree(page);
      kvoDocFree(doc);
      page = nullptr;
      doc = nullptr;
      ASSERT_NO_FATAL_FAILURE(openFirstPage(path));
      IPDoc* ipdoc = kvoDocGetIPDoc(doc);
      KVOEditHooks hooks{};
      kvoDocGetEditHooks(doc, &hooks);
      ASSERT_NE(hooks.readBoxes, nullptr);
      if (edit) {
        hooks.readBoxes = nullptr;
        words[1] = ipTranslateCountWords(ipdoc, 0, ipdoc->pageCount - 1, &hooks, 0, &letters[1]);
        EXPECT_NE(ipTLPageGetGalleys(page->ippage), nullptr);
        continue;
      }
      ASSERT_EQ(kvoPageAnalyse(page), 0);  // the page read as the count reads it
      const size_t before = drawnObjects(page->ippage);
      ASSERT_GT(before, 0u);
      words[0] = ipTranslateCountWords(ipdoc, 0, ipdoc->pageCount - 1, &hooks, 0, &letters[0]);
      EXPECT_GT(words[0], 0);
      EXPECT_EQ(ipTLPageGetGalleys(page->ippage), nullptr);
      EXPECT_EQ(drawnObjects(page->ippage), before);
      EXPECT_FALSE(ipPageIsModified(page->ippage));
    }
    EXPECT_EQ(words[0], words[1]);
    EXPECT_EQ(letters[0], letters[1]);
  }
}

// Stop during a count of pages read without editing: the total of the boxes counted so far.
TEST_F(EditBase, WordCountStoppedKeepsThePartialTotal) {
  ASSERT_NO_FATAL_FAILURE(openFirstPage(tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf"));
  IPDoc* ipdoc = kvoDocGetIPDoc(doc);
  KVOEditHooks hooks{};
  kvoDocGetEditHooks(doc, &hooks);
  const int32_t all = ipTranslateCountWords(ipdoc, 0, ipdoc->pageCount - 1, &hooks, 0, nullptr);
  ProgBar* bar = kvoProgressCreate(ipdoc->pageCount);
  ASSERT_NE(bar, nullptr);
  int asked = 0;
  // Stop at the third box.
  kvoProgressSetCallbacks(
      bar, nullptr, nullptr, [](void* data) { return ++*static_cast<int*>(data) >= 3 ? 1 : 0; }, nullptr, &asked);
  ProgBar* previous = ipGetProgress();
  ipSetProgress(bar);
  int32_t letters = 0;
  const int32_t partial = ipTranslateCountWords(ipdoc, 0, ipdoc->pageCount - 1, &hooks, 0, &letters);
  ipSetProgress(previous);
  kvoProgressFree(bar);
  EXPECT_EQ(asked, 3);
  EXPECT_GT(partial, 0);
  EXPECT_LT(partial, all);
  EXPECT_GT(letters, partial);
}

// The count of a whole document against pdftotext's words (within 2 %), and a second count of
// the same pages the same (each count marks its boxes with a new pass).
TEST_F(EditBase, WordCountsOfSamplesAreThoseOfPdftotext) {
  if (!tarvotest::haveProgram("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (const char* name : {"004-pdflatex-4-pages_pdflatex-4-pages.pdf", "026-latex-multicolumn_multicolumn.pdf"}) {
    SCOPED_TRACE(name);
    kvoPageFree(page);
    kvoDocFree(doc);
    page = nullptr;
    doc = nullptr;
    const std::string path = tarvotest::corpusDir() + "/samples/" + name;
    ASSERT_NO_FATAL_FAILURE(openFirstPage(path));
    FILE* p = popen(("pdftotext '" + path + "' - | wc -w").c_str(), "r");
    ASSERT_NE(p, nullptr);
    long want = 0;
    ASSERT_EQ(fscanf(p, "%ld", &want), 1);
    pclose(p);
    IPDoc* ipdoc = kvoDocGetIPDoc(doc);
    KVOEditHooks hooks{};
    kvoDocGetEditHooks(doc, &hooks);
    int32_t letters = 0, again = 0;
    const int32_t words = ipTranslateCountWords(ipdoc, 0, ipdoc->pageCount - 1, &hooks, 0, &letters);
    EXPECT_NEAR(words, want, want * 0.02) << "pdftotext " << want;
    EXPECT_EQ(ipTranslateCountWords(ipdoc, 0, ipdoc->pageCount - 1, &hooks, 0, &again), words);
    EXPECT_EQ(again, letters);
  }
}

}  // namespace
