// Galley and text operations of pages over hand-built text boxes on a real three-page
// document: which galleys count as on the page, freeing galleys with write-back before run
// compaction, linked pages, cutting chains between pages, splitting text into words,
// redaction of whole lines, galley hit tests, clipped text and its removal, marks over chars,
// glyph boxes for text clips, recopying chars, and galley stamps seen by document code.
#include <cstdlib>
#include <string>
#include <vector>

#include "global/kvoChainBuff.h"
#include "global/kvoProgress.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipnametree.h"
#include "ipd/ipsettings.h"
#include "ipd/iptlgalley.h"
#include "ipd/ipfarray.h"
#include "ipd/ipstyle.h"
#include "ipd/iptlattr.h"
#include "ipd/iptline.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptlservices.h"
#include "pageopsfixture.h"

namespace {

using pageopstest::PageOps;
using pageopstest::str;

class Galleys : public PageOps {
 protected:
  int extraPages() const override { return 2; }

  // A one-glyph char object of the page (not yet in any list), 5 wide and 10 high at (x, y).
  static IPVis* ch(IPPage* p, uint32_t u, float x, float y) {
    IPGlyph g{static_cast<int32_t>(u), u, KVORect{y + 10, x, y, x + 5}};
    return ipTextCreate(p, &g, 1, 12);
  }
  static galley* box(IPPage* p, float l, float b, float r, float t) {
    KVORect rc{t, l, b, r};
    return ipTLGalleyNew(p, &rc);
  }
  // A new line of the galley holding one char per letter of text, 6 apart from (x, y); a
  // trailing '\n' becomes a paragraph-break marker.
  static tline* line(galley* gal, const std::string& text, float x, float y) {
    tline* l = ipTLGalleyAddLine(gal);
    for (size_t i = 0; i < text.size(); i++) {
      IPVis* c = ch(gal->page, static_cast<unsigned char>(text[i]), x + 6 * i, y);
      if (text[i] == '\n') c->ownFont = 1;
      EXPECT_EQ(ipTLAppendChar(l, c), 0);
    }
    return l;
  }
  static std::string runText(const IPVis* v) {
    std::string s;
    for (int32_t i = 0; i < v->glyphCount; i++) s += static_cast<char>(v->glyphs[i].unicode);
    return s;
  }
  static bool listed(IPPage* p, const IPVis* obj) {
    for (IPVis* v = p->first; v; v = ipVisNextInOrder(v))
      if (v == obj) return true;
    return false;
  }
  std::vector<galley*> galleyList(IPPage* p, tline* chain = nullptr, bool visible = false) {
    int32_t n = -1;
    galley** a = visible ? ipPageGetVisibleGalleys(p, chain, &n) : ipPageGetGalleys(p, &n);
    std::vector<galley*> out(a, a + (a ? n : 0));
    free(a);
    return out;
  }
};

TEST_F(Galleys, ListTakesGalleysWhoseTextIsInTheDisplayList) {
  galley* a = box(page, 0, 0, 100, 100);
  line(a, "ab", 10, 80);
  galley* empty = box(page, 0, 0, 100, 100);  // no lines: no first glyph
  galley* gone = box(page, 200, 0, 300, 100);
  tline* goneLine = line(gone, "cd", 210, 80);
  ipPageRemoveVisObject(page, goneLine->chars[0]);
  galley* nested = box(page, 0, 200, 100, 300);
  line(nested, "ef", 10, 280);
  IPVis* holder = group(IP_GROUP_SELECT);
  ipPageRemoveVisObject(page, &nested->group);
  ipGroupAppendChild(holder, &nested->group);
  // Stale index values must not leak into the answer.
  ipVisSetIndex(goneLine->chars[0], -1);

  // Newest first: the list is pushed at its head.
  EXPECT_EQ(galleyList(page), (std::vector<galley*>{nested, a}));
  EXPECT_TRUE(ipTLGalleyHasTextOnPage(a));
  EXPECT_FALSE(ipTLGalleyHasTextOnPage(gone));
  EXPECT_FALSE(ipTLGalleyHasTextOnPage(empty));

  // Hidden galleys and galleys of the given chain read as null.
  nested->group.hidden = 1;
  EXPECT_EQ(galleyList(page, a->first, true), (std::vector<galley*>{nullptr, nullptr}));
  nested->group.hidden = 0;
  EXPECT_EQ(galleyList(page, a->first, true), (std::vector<galley*>{nested, nullptr}));

  IPPage* bare = others[0];
  EXPECT_TRUE(galleyList(bare).empty());
}

TEST_F(Galleys, FreeWritesBackBeforeCompactingRuns) {
  struct Case {
    bool dirty;     // the galley has a changed line
    bool compacts;  // the page then has changes and its runs are compacted
  };
  const Case cases[] = {{true, true}, {false, false}};
  for (size_t k = 0; k < 2; k++) {
    SCOPED_TRACE(k);
    IPPage* p = others[k];
    galley* gal = box(p, 0, 0, 100, 100);
    tline* l = line(gal, "abc", 10, 80);
    tline* l2 = line(gal, "x", 10, 60);
    l->dirty = cases[k].dirty;
    IPVis* b = l->chars[1];
    IPVis* x = l2->chars[0];
    b->glyphs[0].code = IP_GLYPH_DELETED;
    // A run of three glyphs losing its middle one keeps two and shrinks to them.
    IPGlyph run[3] = {{'p', 'p', {10, 300, 0, 305}}, {'q', 'q', {10, 306, 0, 311}}, {'r', 'r', {10, 400, 0, 405}}};
    IPVis* t = ipTextCreate(p, run, 3, 12);
    ipPageAppendVisObject(p, t);
    t->glyphs[2].code = IP_GLYPH_DELETED;
    p->editCount = 0;

    ASSERT_EQ(ipPageFreeGalleys(p), 0);
    EXPECT_EQ(p->galleys, nullptr);
    EXPECT_EQ(p->galleysBuilt, 0);
    EXPECT_EQ(x->line, nullptr);  // lines are gone, chars no longer point at them
    EXPECT_EQ(p->editCount > 0, cases[k].compacts);
    EXPECT_EQ(listed(p, b), !cases[k].compacts);
    EXPECT_TRUE(listed(p, x));
    EXPECT_EQ(t->glyphCount, cases[k].compacts ? 2 : 3);
    EXPECT_EQ(str(t->bbox), cases[k].compacts ? "300 0 311 10" : "300 0 405 10");
  }
}

TEST_F(Galleys, CompactionUnlinksEmptiedObjectsAndKeepsLastRight) {
  galley* gal = box(page, 0, 0, 100, 100);
  tline* l = line(gal, "ab", 10, 80);
  IPVis* a = l->chars[0];
  IPVis* b = l->chars[1];
  ASSERT_EQ(page->last, b);
  b->glyphs[0].code = IP_GLYPH_DELETED;
  ipPageCompactTextRuns(page);
  EXPECT_FALSE(listed(page, b));
  EXPECT_EQ(page->last, a);
  ASSERT_EQ(l->count, 1);  // the line lost its entry too
  EXPECT_EQ(l->chars[0], a);
  EXPECT_EQ(b->line, nullptr);
}

TEST_F(Galleys, LinkedPagesFromReferencesAndChainHeads) {
  galley* head = box(others[0], 0, 0, 100, 100);  // page 1 starts the chain
  tline* h = line(head, "a", 10, 80);
  galley* gal = box(page, 0, 0, 100, 100);
  tline* l = line(gal, "b", 10, 80);
  ipTLLink(h, l);
  IPDict* d = ipTLGalleyGetDict(gal);
  ASSERT_NE(d, nullptr);
  IPObj v;
  ASSERT_EQ(ipDictPut(d, ipNameFromStr("NextPg"), ipObjSetRef(ipDocGetPageRef(doc, 2), &v)), 0);
  ASSERT_EQ(ipDictPut(d, ipNameFromStr("PrevPg"), ipObjSetRef(ipDocGetPageRef(doc, 1), &v)), 0);
  galley* self = box(page, 200, 0, 300, 100);
  line(self, "c", 210, 80);
  IPDict* d2 = ipTLGalleyGetDict(self);
  ASSERT_EQ(ipDictPut(d2, ipNameFromStr("NextPg"), ipObjSetRef(ipDocGetPageRef(doc, 0), &v)), 0);  // itself
  ASSERT_EQ(ipDictPut(d2, ipNameFromStr("PrevPg"), ipObjSetRef(ipRefPack(4, 0), &v)), 0);  // no page
  kvoClearError();

  int32_t n = -1;
  int32_t* pages = ipPageGetLinkedPages(page, &n);
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(std::vector<int32_t>(pages, pages + n), (std::vector<int32_t>{2, 1}));
  free(pages);
  EXPECT_EQ(kvoErrorCode(), 0);  // missing keys are probed silently

  // A page whose galleys link nowhere else.
  pages = ipPageGetLinkedPages(others[1], &n);
  EXPECT_EQ(pages, nullptr);
  EXPECT_EQ(n, 0);
}

TEST_F(Galleys, ClearLinksCutsChainsBetweenTwoPages) {
  IPDict* here = ipDictCreate(doc);
  IPDict* there = ipDictCreate(doc);
  struct Case {
    const char* lastText;  // last line of this page's part of the chain
    bool takesOver;        // it takes the style of the line across the cut
  };
  const Case cases[] = {{"cd", true}, {"cd\n", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastText);
    galley* a = box(page, 0, 0, 100, 100);
    tline* a1 = line(a, "ab", 10, 80);
    tline* a2 = line(a, c.lastText, 10, 60);
    // A paragraph that ends on this page carries its own style on its mark.
    if (!c.takesOver) {
      ASSERT_EQ(ipTLSetParaStyle(a2, here), 0);
    }
    galley* b = box(others[0], 0, 0, 100, 100);
    tline* b1 = line(b, "ef", 10, 80);
    ASSERT_EQ(ipTLSetParaStyle(b1, there), 0);
    ipTLLink(a2, b1);
    // The other page's chain also flows into this page.
    galley* z = box(others[0], 200, 0, 300, 100);
    tline* z1 = line(z, "gh", 210, 80);
    galley* y = box(page, 200, 0, 300, 100);
    tline* y1 = line(y, "ij", 210, 80);
    ipTLLink(z1, y1);
    int32_t edits = page->editCount;

    ipPageClearGalleyLinks(page, others[0]);
    EXPECT_EQ(a1->next, a2);  // links within the page stay
    EXPECT_EQ(a2->next, nullptr);
    EXPECT_EQ(b1->prev, nullptr);
    EXPECT_EQ(z1->next, nullptr);
    EXPECT_EQ(y1->prev, nullptr);
    EXPECT_EQ(ipTLGetParaStyle(a2, nullptr), c.takesOver ? there : here);
    EXPECT_TRUE(ipTLEndsWithParaMark(a2));
    EXPECT_GT(page->editCount, edits);
  }
}

TEST_F(Galleys, SplitAtSpacesGivesEachWordAnObject) {
  IPGlyph glyphs[10];
  const std::string text = " ab cd  e ";
  for (size_t i = 0; i < text.size(); i++)
    glyphs[i] = IPGlyph{text[i], static_cast<uint32_t>(text[i]), KVORect{10, 6.0f * i, 0, 6.0f * i + 5}};
  IPVis* first = rect(0, 0, 1, 1);
  IPVis* t = ipTextCreate(page, glyphs, 10, 12);
  ipPageAppendVisObject(page, t);
  ASSERT_EQ(ipPageSplitTextAtSpaces(page), 0);

  std::vector<std::string> parts;
  for (IPVis* v = first->next; v; v = v->next) parts.push_back(runText(v));
  // The first and the last glyph never split; a space goes with the word after it.
  EXPECT_EQ(parts, (std::vector<std::string>{" ab", " cd", " ", " e "}));
  EXPECT_EQ(page->last, first->next->next->next->next);
  EXPECT_EQ(str(first->next->next->bbox), "18 0 35 10");
}

TEST_F(Galleys, RedactionTakesOnlyLinesWhollyInside) {
  galley* gal = box(page, 0, 0, 200, 100);
  tline* inside = line(gal, "abc", 10, 80);     // 10..27 x 80..90
  tline* partly = line(gal, "defgh", 10, 60);   // 10..39 x 60..70
  tline* outside = line(gal, "ij", 100, 40);
  std::vector<IPVis*> gone(inside->chars, inside->chars + 3);
  IPVis* kept = partly->chars[0];
  int32_t edits = page->editCount;
  KVORect area{95, 5, 55, 30};  // all of the first line, part of the second
  ASSERT_EQ(ipPageRedactRects(page, &area, 1, "Redact"), 0);

  EXPECT_EQ(inside->count, 0);
  for (IPVis* c : gone) EXPECT_FALSE(listed(page, c));
  EXPECT_EQ(partly->count, 5);
  EXPECT_TRUE(listed(page, kept));
  EXPECT_EQ(outside->count, 2);
  EXPECT_GE(page->editCount, edits + 3);
}

TEST_F(Galleys, HitTestsFindTheRightBox) {
  galley* big = box(page, 0, 0, 300, 300);
  line(big, "ab", 10, 280);
  galley* small = box(page, 50, 50, 100, 100);
  line(small, "cd", 55, 80);
  box(page, 0, 0, 600, 600);  // the newest box, without lines, takes no hits

  // The galley list's first fitting box with lines wins.
  EXPECT_EQ(ipPageFindGalleyAt(page, 60, 60), small);
  EXPECT_EQ(ipPageFindGalleyAt(page, 200, 200), big);
  EXPECT_EQ(ipPageFindGalleyAt(page, 500, 500), nullptr);
  small->exclusion = 1;
  EXPECT_EQ(ipPageFindGalleyAt(page, 60, 60), big);
  small->exclusion = 0;
  small->group.locked = 1;
  EXPECT_EQ(ipPageFindGalleyAt(page, 60, 60), big);
  small->group.locked = 0;

  // Field hits: the smallest candidate, within the tolerance, shown and with content.
  EXPECT_EQ(ipPageFindFieldGalleyAt(page, 0, 60, 60, 0), small);
  EXPECT_EQ(ipPageFindFieldGalleyAt(page, 0, 102, 60, 0), big);
  EXPECT_EQ(ipPageFindFieldGalleyAt(page, 0, 102, 60, 3), small);
  EXPECT_EQ(ipPageFindFieldGalleyAt(page, 1, 60, 60, 0), nullptr);  // TextPlus only
  ipTLGalleySetStamp(big, "TextPlus", 1);
  EXPECT_EQ(ipPageFindFieldGalleyAt(page, 1, 60, 60, 0), big);
  // The small box chained after the big one is still no TextPlus candidate.
  ipTLLink(big->first, small->first);
  EXPECT_EQ(ipPageFindFieldGalleyAt(page, 1, 60, 60, 0), big);
  EXPECT_EQ(ipPageFindFieldGalleyAt(page, 0, 60, 60, 0), small);
  small->group.hidden = 1;
  EXPECT_EQ(ipPageFindFieldGalleyAt(page, 0, 60, 60, 0), big);
  ipPageRemoveVisObject(page, big->first->chars[0]);  // its text no longer shown
  EXPECT_EQ(ipPageFindFieldGalleyAt(page, 0, 60, 60, 0), nullptr);
}

TEST_F(Galleys, ClippedTextIsFoundAndItsClipRemoved) {
  // A clip group: the clip path, then the galley whose chars it cuts.
  IPVis* g = group(IP_GROUP_CLIP);
  IPVis* clip = clipRect(g, 0, 0, 100, 100);
  galley* gal = box(page, 0, 0, 200, 100);
  ipPageRemoveVisObject(page, &gal->group);
  ipGroupAppendChild(g, &gal->group);
  tline* l = line(gal, "a", 10, 50);
  ipTLGalleySetClip(gal, clip);
  IPVis* c = l->chars[0];
  struct Case {
    uint32_t unicode;
    float x;  // left edge of the 5-wide char; the clip ends at 100
    bool clipped;
  };
  const Case cases[] = {
      {'a', 99.0f, true},    // 1 of 5 inside
      {'a', 97.55f, true},   // 49 per cent inside
      {'a', 97.45f, false},  // 51 per cent inside
      {'a', 120.0f, true},   // misses the clip altogether
      {' ', 120.0f, false},  // a space never counts
      {'a', 10.0f, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.x);
    c->glyphs[0].unicode = k.unicode;
    c->bbox = KVORect{60, k.x, 50, k.x + 5};
    EXPECT_EQ(ipTLHasClippedText(l) != 0, k.clipped);
    EXPECT_EQ(ipPageHasClippedText(page) != 0, k.clipped);
  }
  c->glyphs[0].unicode = 'a';
  c->bbox = KVORect{60, 120, 50, 125};
  // The check reports its progress.
  ProgBar* bar = kvoProgressCreate(1);
  ASSERT_NE(bar, nullptr);
  std::vector<std::string> said;
  kvoProgressSetCallbacks(
      bar, [](void* u, int, const char* t) { static_cast<std::vector<std::string>*>(u)->push_back(t); }, nullptr,
      nullptr, nullptr, &said);
  ProgBar* before = ipGetProgress();
  ipSetProgress(bar);
  EXPECT_TRUE(ipPageHasClippedText(page));
  ipSetProgress(before);
  kvoProgressFree(bar);
  EXPECT_EQ(said, (std::vector<std::string>{"Checking text..."}));
  // Text that may be clipped does not count (the page marks every cut galley so); text
  // wholly hidden neither.
  EXPECT_TRUE(ipPageHasHiddenText(page));
  ASSERT_EQ(ipPageAllowGalleyClips(page), 0);
  EXPECT_TRUE(ipTLGalleyGetAllowClipped(l));
  EXPECT_FALSE(ipPageHasHiddenText(page));
  EXPECT_EQ(gal->clip, clip) << "the clip is kept";
  ipDictRemove(gal->dict, ipNameFromStr("AllowClippedText"));
  c->hidden = 1;
  EXPECT_FALSE(ipPageHasClippedText(page));
  c->hidden = 0;

  ASSERT_EQ(ipGetClipDeletion(), 1);
  ASSERT_EQ(ipPageDeleteGalleyClips(page), 0);
  EXPECT_FALSE(ipPageHasClippedText(page));
  EXPECT_EQ(gal->clip, nullptr);
  // The clip path left the list and its group handed the galley to the group's place.
  EXPECT_FALSE(listed(page, clip));
  EXPECT_FALSE(listed(page, g));
  EXPECT_EQ(gal->group.parent, nullptr);
  EXPECT_TRUE(listed(page, c));
}

TEST_F(Galleys, RemoveTextClipsLeavesClipsThatCutNothing) {
  IPVis* loose = clipRect(nullptr, 0, 0, 50, 50);
  IPVis* tight = clipRect(nullptr, 0, 0, 10, 10);
  galley* ok = box(page, 0, 0, 50, 50);
  line(ok, "a", 10, 20);
  ipTLGalleySetClip(ok, loose);
  galley* cut = box(page, 100, 0, 150, 50);
  tline* l = line(cut, "bc", 110, 20);
  l->chars[0]->clipPath = tight;  // a char's own clip applies before its galley's
  ASSERT_EQ(ipPageRemoveTextClips(page), 0);
  EXPECT_EQ(ok->clip, loose);
  EXPECT_TRUE(listed(page, loose));
  EXPECT_FALSE(listed(page, tight));
  EXPECT_EQ(l->chars[0]->clipPath, nullptr);
  EXPECT_FALSE(ipPageHasClippedText(page));
}

TEST_F(Galleys, AllMarksReachCharsOutsideTheList) {
  galley* gal = box(page, 0, 0, 100, 100);
  tline* l = line(gal, "ab", 10, 80);
  IPVis* out = l->chars[1];
  ipPageRemoveVisObject(page, out);
  IPVis* r = rect(0, 0, 5, 5);
  ipPageSetMarks(page);
  EXPECT_EQ(out->flags & IP_VIS_MARK, 0);
  ipPageSetAllMarks(page);
  EXPECT_NE(out->flags & IP_VIS_MARK, 0);
  EXPECT_NE(r->flags & IP_VIS_MARK, 0);
  out->flags |= 1;
  ipPageClearAllMarks(page);
  EXPECT_EQ(out->flags, 1);
  EXPECT_EQ(r->flags, 0);
}

// Text clip groups are judged by the glyph boxes, not by the text object's box.
TEST_F(Galleys, TextClipJudgedByGlyphBoxes) {
  struct Case {
    float right;  // right edge of the second glyph; the clip ends at 100
    bool unwrapped;
  };
  const Case cases[] = {{100.0f, true}, {104.0f, true}, {106.0f, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.right);
    IPVis* g = group(IP_GROUP_CLIP);
    clipRect(g, 0, 0, 100, 100);
    rect(0, 0, 100, 100, IP_PAINT_NONE, g);
    // 0..50 and 50..right, 10 high; a deleted glyph far outside takes no part.
    IPGlyph glyphs[3] = {{'a', 'a', {60, 0, 50, 50}}, {'b', 'b', {60, 50, 50, k.right}}, {'c', 'c', {60, 500, 50, 600}}};
    IPVis* t = ipTextCreate(page, glyphs, 3, 12);
    t->glyphs[2].code = IP_GLYPH_DELETED;
    t->bbox = KVORect{100, -300, 0, 300};  // the object's own box lies mostly outside
    ipGroupAppendChild(g, t);
    ipPageUnwrapTextClips(page);
    EXPECT_EQ(t->parent == nullptr, k.unwrapped);
    // Start afresh for the next case.
    ipPageSetListHead(page, nullptr, nullptr);
    page->last = nullptr;
  }
}

TEST_F(Galleys, RecopiedCharsStayInTheirLines) {
  KVOChain* elsewhere = kvoChainCreate(4096);
  ASSERT_NE(elsewhere, nullptr);
  galley* gal = box(page, 0, 0, 100, 100);
  tline* l = ipTLGalleyAddLine(gal);
  IPVis* c = ipVisCreate(page, elsewhere, IP_VIS_TEXT);
  IPGlyph g{'z', 'z', {10, 0, 0, 5}};
  c->glyphs = static_cast<IPGlyph*>(kvoChainMemdup(elsewhere, &g, sizeof g));
  c->glyphCount = 1;
  ASSERT_EQ(ipTLAppendChar(l, c), 0);
  page->editCount = 1;
  ASSERT_EQ(ipPageRecopyObjects(page), 0);
  IPVis* copy = l->chars[0];
  EXPECT_NE(copy, c);
  EXPECT_TRUE(ipPageOwnsObject(page, copy));
  EXPECT_TRUE(listed(page, copy));
  EXPECT_TRUE(kvoChainContains(page->objectArena, copy->glyphs));
  kvoChainFree(elsewhere);
  EXPECT_EQ(copy->glyphs[0].unicode, 'z');
}

TEST_F(Galleys, StampsAndIntegersThroughTheDocumentServices) {
  galley* a = box(page, 0, 0, 100, 100);
  line(a, "a", 10, 80);
  galley* b = box(page, 0, 0, 100, 100);
  line(b, "b", 10, 80);
  EXPECT_EQ(ipTLGalleyGetNext(&b->group), &a->group);
  EXPECT_EQ(ipTLGalleyGetFirstTLine(&a->group), a->first);
  IPVis* plain = rect(0, 0, 1, 1);
  EXPECT_EQ(ipTLGalleyGetFirstTLine(plain), nullptr);  // not a text galley
  EXPECT_EQ(ipTLGalleyGetInt(a, "MarkForExport"), 0);

  ipTLGalleySetStamp(a, "MarkForExport", 1);
  ipTLGalleySetStamp(b, "MarkForExport", 1);
  int32_t sa = ipTLGalleyGetInt(a, "MarkForExport");
  int32_t sb = ipTLGalleyGetInt(b, "MarkForExport");
  EXPECT_NE(sa, 0);
  EXPECT_NE(sa, sb);  // stamps of one second differ in their counter
  EXPECT_TRUE(ipPageIsModified(page));

  // The document-wide pass clears the marks of every page's galleys.
  ipDocClearMarkForExport(doc, nullptr);
  EXPECT_EQ(ipTLGalleyGetInt(a, "MarkForExport"), 0);
  EXPECT_EQ(ipTLGalleyGetInt(b, "MarkForExport"), 0);
}

TEST_F(Galleys, RetidyRestoresSuspendedState) {
  galley* a = box(page, 0, 0, 100, 100);
  tline* l = line(a, "a", 10, 80);
  galley* b = box(page, 0, 0, 100, 100);
  ipTLLink(l, line(b, "b", 10, 60));
  int32_t edits = page->editCount;
  ipSetOversetRemedy(2);
  ipPageRetidyGalleys(page);
  ipPageRetidyGalley(l);
  EXPECT_EQ(ipGetOversetRemedy(), 2);
  EXPECT_FALSE(ipDocIsModifiedSuspended(doc));
  EXPECT_EQ(page->editCount, edits);
}

// Releasing a page frees its galleys while the object arena that holds them still stands,
// however far the arena has grown.
TEST_F(Galleys, ReleaseFreesGalleysBeforeTheirArena) {
  for (int i = 0; i < 4000; i++) ASSERT_NE(ipVisCreate(page, nullptr, IP_VIS_PATH), nullptr);
  galley* gal = box(page, 0, 0, 100, 100);
  line(gal, "ab", 10, 80)->dirty = 1;
  page->editCount = 0;
  ASSERT_EQ(ipPageGetUseCount(page), 1);
  ipPageRelease(page);
  page = nullptr;
}

}  // namespace

namespace {

// Stored galley values are outside input: only well-formed ones reach the record; Quad wins
// over BBox and is read as top-left, bottom-left, top-right, bottom-right; an unknown VAlign
// reads as top.
TEST_F(Galleys, StoredDictionaryAppliesOnlyWellFormedValues) {
  auto numbers = [&](std::initializer_list<float> values, int badAt) {
    IPArray* a = ipArrayCreate(doc, 0);
    IPObj v;
    int i = 0;
    for (float f : values) {
      if (i++ == badAt)
        ipObjSetName("x", &v);
      else
        ipObjSetReal(f, &v);
      EXPECT_EQ(ipArrayAppend(a, &v), 0);
    }
    return a;
  };
  struct Case {
    const char* name;
    IPArray* bbox;
    IPArray* quad;
    const char* valign;
    bool nextIsInt;
    KVORect box;
    char letter;
    int32_t next;
  } cases[] = {
      {"bbox", numbers({10, 20, 110, 220}, -1), nullptr, "Bottom", true, {220, 10, 20, 110}, 'B', 8},
      {"quad wins", numbers({10, 20, 110, 220}, -1), numbers({0, 50, 0, 0, 40, 50, 40, 0}, -1), "Centre", true,
       {50, 0, 0, 40}, 'T', 8},
      {"malformed", numbers({1, 2, 3}, -1), numbers({0, 50, 0, 0, 40, 50, 40, 0}, 2), nullptr, false, {5, 1, 1, 9},
       'T', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IPDict* d = ipDictCreate(doc);
    IPObj v;
    ASSERT_EQ(ipStyleSetNameValue(d, "Type", "Galley"), 0);
    ASSERT_EQ(ipStyleSetInt(d, "ID", 7), 0);
    if (c.bbox) {
      ASSERT_EQ(ipStyleSet(d, "BBox", ipObjSetArray(c.bbox, &v)), 0);
    }
    if (c.quad) {
      ASSERT_EQ(ipStyleSet(d, "Quad", ipObjSetArray(c.quad, &v)), 0);
    }
    if (c.valign) {
      ASSERT_EQ(ipStyleSetNameValue(d, "VAlign", c.valign), 0);
    }
    if (c.nextIsInt) {
      ASSERT_EQ(ipStyleSetInt(d, "NextID", 8), 0);
    } else {
      ASSERT_EQ(ipStyleSetNameValue(d, "NextID", "eight"), 0);
    }
    ASSERT_EQ(ipStyleArrayAppend("Galley", d), 0);
    KVORect rc{5, 1, 1, 9};
    galley* g = ipTLGalleyNew(page, &rc);
    g->id = 7;
    ipTLGalleyApplyStoredDict(doc, g);
    KVORect got;
    ipTLGalleyGetBBox(g, &got);
    EXPECT_FLOAT_EQ(got.left, c.box.left);
    EXPECT_FLOAT_EQ(got.bottom, c.box.bottom);
    EXPECT_FLOAT_EQ(got.right, c.box.right);
    EXPECT_FLOAT_EQ(got.top, c.box.top);
    EXPECT_EQ(ipTLGalleyGetVAlign(g), c.letter);
    EXPECT_EQ(g->pendingNextId, c.next);
  }
}

TEST_F(Galleys, ChainQueriesCountGalleysLinesAndChars) {
  galley* a = box(page, 0, 0, 100, 100);
  galley* b = box(page, 200, 0, 300, 100);
  tline* a1 = line(a, "ab", 10, 80);
  tline* b1 = line(b, "c\n", 210, 80);
  galley* a2g = box(page, 0, 200, 100, 300);
  tline* a3 = line(a2g, "", 10, 280);
  ipTLLink(a1, b1);
  ipTLLink(b1, a3);
  a3->gal = a;  // the chain returns to the first box
  int32_t n = 0;
  galley** all = ipTLGetGalleys(a1, -1, &n, 0);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(all[0], a);
  EXPECT_EQ(all[1], b);
  EXPECT_EQ(all[2], a);
  free(all);
  EXPECT_EQ(ipTLGetGalleysOnPage(a1, 5, &n), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ipTLChainCountTextLines(a), 2);
  EXPECT_EQ(ipTLGalleyCountVisibleChars(b), 1);
  EXPECT_EQ(ipTLGalleyCountLinesToText(b), 1);
  EXPECT_TRUE(ipTLChainHasChar(a1, b1->chars[0]));
  EXPECT_FALSE(ipTLGalleyIsEmpty(b));
  EXPECT_EQ(ipTLGalleyGetLastTextLine(b), b1);
  EXPECT_EQ(ipTLGalleyFromVis(page, b1->chars[0]), b);
  EXPECT_EQ(ipTLGalleyFromVis(page, &b->group), b);  // a group stands for its first child

  // Stamps made in one second differ in their low byte.
  ASSERT_EQ(ipTLGalleySetTextPlus(a, 1), 0);
  int32_t first = ipTLGalleyGetInt(a, "TextPlus");
  ASSERT_EQ(ipTLGalleySetStamp(b, "TextPlus", 1), 0);
  int32_t second = ipTLGalleyGetInt(b, "TextPlus");
  EXPECT_NE(first, second);
  EXPECT_TRUE(ipTLGalleyIsTextPlus(a));
  n = 0;
  galley** plus = ipTLGetGalleys(a1, -1, &n, 1);
  EXPECT_EQ(n, 3);
  free(plus);
  ASSERT_EQ(ipTLGalleySetVAlign(a, 'Z'), 0);  // an unknown letter is Top, which a already has
  EXPECT_EQ(ipTLGalleyGetVAlign(a), 'T');
  ASSERT_EQ(ipTLGalleySetVAlign(a, 'M'), 1);
  EXPECT_EQ(ipTLGalleyGetVAlign(a), 'M');
  EXPECT_STREQ(ipStyleGetName(a->dict, "VAlign"), "Middle");
  EXPECT_EQ(ipDocFindGalleyDict(doc, a->id), a->dict);  // the same dictionary as the store's

  // After the chain's last char ("\n" of b) the display list goes on with a2g's group.
  EXPECT_EQ(ipTLChainLastObject(a1), &a2g->group);
  char16_t text[] = u"a\r\nb\nc";
  ipTLNormaliseNewlines(text);
  EXPECT_EQ(std::u16string(text), u"a\rbc");
}

}  // namespace
