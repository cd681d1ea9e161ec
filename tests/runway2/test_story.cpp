// Stories, galley classes and story bits over small hand-built galleys on a real page:
// headline candidates and the walk that stops them, a headline joining two columns, the story
// limit, a shared headline settled by reading order, break-outs, bylines (found and split off),
// footnote lines, by-words and the analysis confidence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "runway2/classify.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/stats.h"
#include "runway2/galley.h"
#include "runway2/galley2.h"
#include "runway2/story.h"
#include "runway2/storyBits.h"
#include "runway2/wordrun.h"
#include "support/testsupport.h"


namespace {

// Builds small page layouts by hand and runs the story, galley class and byline code over them. A
// Para describes a paragraph; the fixture turns it into linked lines of words, puts these into
// galleys and lists the galleys with a page taken from a real document. The statistics are filled
// first, because they tell which fonts stand out from body text. Tests then either run the stages
// in order, from headline candidates over galley chains to stories, or set headlines and add
// stories directly. Lines, words, texts and pictures belong to the fixture, which frees them after
// the page is gone.
struct Para {
  std::vector<std::u16string> lines;  // words parted by spaces
  float size;
  const char* font;
  uint32_t flags;
};

class Stories : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  Runway* runway = nullptr;
  KVODoc* doc = nullptr;
  KVOPage* page = nullptr;
  std::vector<PageLine*> lines;
  std::vector<PageWord*> words;
  std::vector<std::u16string*> texts;
  std::vector<DItemPicture*> pictures;
  std::vector<CaptionLink*> nodes;

  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    runway = runwayCreate(nullptr);
    ASSERT_NE(runway, nullptr);
    doc = kvoDocOpen(runway, (tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf").c_str(), 0);
    ASSERT_NE(doc, nullptr);
    page = kvoDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    // Body text is 10-point "Body"; 24-point "Head" stands out.
    for (int i = 0; i < 200; i++) statWord("Body", 10);
    // A word has four characters, so Body comes to 800 against 20 for Head and is clearly the main
    // font.
    for (int i = 0; i < 5; i++) statWord("Head", 24);
    statsSort(doc);
    // Each test starts from a page without stories.
    storiesClear(page);
    doc->flags1 = 0x740401u | 0x20u;  // stories are built with story analysis on
  }
  void TearDown() override {
    // SetUp may have stopped before the page was fetched.
    if (page) {
      // The pictures are freed further down by the fixture, so they are taken off the page before
      // it is freed.
      page->pictures = nullptr;
      // The galleys point at lines of the fixture and therefore go before those lines do.
      ginfoClear(page->galleyInfo);
      kvoPageFree(page);
    }
    kvoDocFree(doc);
    runwayFree(runway);
    ipdTerminate();
    for (auto* l : lines) pageLineFree(l);
    for (auto* w : words) delete w;
    for (auto* t : texts) delete t;
    for (auto* p : pictures) free(p);
    for (auto* n : nodes) delete n;
  }
  void statWord(const char* font, float size) {
    // The text is static because the word stores a pointer to it, not a copy.
    static const char16_t text[] = u"word";
    PageWord w{};
    w.fontSize = size;
    w.chars = const_cast<ichar*>(reinterpret_cast<const ichar*>(text));
    statsAddWord(doc, &w, 0, font);
    doc->stats.needsSort = 1;
  }
  int32_t id(const char* name) { return entityFindId(runway, name); }

  PageLine* line(const std::u16string& text, float left, float top, float size, const char* font, uint32_t flags) {
    // Words and text are written below without a check against these two capacities, so test lines
    // have to stay short.
    PageLine* l = pageLineNew(LINE_MAX_WORDS, LINE_TEXT_UNITS, "test line");
    lines.push_back(l);
    l->page = page;
    l->flags = flags;
    l->firstSize = l->lastSize = size;
    snprintf(l->firstFont, sizeof(l->firstFont), "%s", font);
    snprintf(l->lastFont, sizeof(l->lastFont), "%s", font);
    float x = left;
    size_t at = 0;
    // Running up to and including the text's length makes an empty text yield one empty word.
    // After the last word, at is one past the length and the loop ends.
    while (at <= text.size()) {
      size_t end = text.find(u' ', at);
      if (end == std::u16string::npos) end = text.size();
      // Each string is allocated on its own, so the pointer kept in the word stays good when the
      // list of texts grows.
      auto* t = new std::u16string(text.substr(at, end - at));
      texts.push_back(t);
      auto* w = new PageWord{};
      words.push_back(w);
      w->chars = reinterpret_cast<ichar*>(t->data());
      w->fontName = font;
      w->fontSize = size;
      w->spaceAfter = 1;
      // A character is half the size wide, and so is the gap after a word. At 10 points "By Jane"
      // from 0 puts By at 0 to 10 and Jane at 15 to 35.
      float wide = static_cast<float>(t->size()) * size / 2;
      w->box = KVORect{top, x, top - size, x + wide};
      kvoQuadFromRect(&w->quad, &w->box);
      l->words[l->wordCount++] = w;
      // as line texts are built: the word, a space after it, the word separator
      for (char16_t c : *t) l->text[l->textLength++] = c;
      l->text[l->textLength++] = u' ';
      l->text[l->textLength++] = WORD_SEPARATOR;
      x += wide + size / 2;
      at = end + 1;
    }
    // x has already moved past the last gap, so the line's box reaches half a size beyond its last
    // word.
    KVORect box{top, left, top - size, x};
    kvoQuadFromRect(&l->quad, &box);
    return l;
  }
  // A galley of paragraphs set from its top-left corner down, one line each 1.2 sizes apart.
  DItemGalley* galley(float left, float top, float right, const std::vector<Para>& paras) {
    DItemGalley* g = reinterpret_cast<DItemGalley*>(ditemCreate(DITEM_GALLEY, page));
    // Room for all paragraphs is needed up front, because the loop stores into paras by index.
    EXPECT_TRUE(galleyReserveParas(g, static_cast<int32_t>(paras.size())));
    float y = top;
    PageLine* prev = nullptr;
    for (const Para& p : paras) {
      bool first = true;
      for (const auto& text : p.lines) {
        PageLine* l = line(text, left, y, p.size, p.font, p.flags | (first ? LINE_PARA_START : 0));
        // A paragraph is known by its first line alone, and the flag on that line marks where the
        // one before it ends.
        if (first) g->paras[g->paraCount++] = l;
        // The chain runs through the whole galley and does not stop between paragraphs.
        if (prev) prev->next = l;
        prev = l;
        first = false;
        y -= p.size * 1.2f;
      }
    }
    // The bottom comes from the lines set: 30 body lines are 30 x 12 = 360 high, so a galley from
    // 600 ends at 240. The right edge is the one asked for, whatever the lines measure.
    g->head.rect = KVORect{top, left, y, right};
    GalleyInfo* info = page->galleyInfo;
    // Read before the count goes up, so it is the index the galley gets in the list.
    g->orderIndex = info->galleyCount;
    EXPECT_EQ(kvoBufferAppendPtr(info->items, g), 0);
    // Appending may move the buffer, so the array pointer has to be fetched again each time.
    info->galleys = reinterpret_cast<DItemGalley**>(kvoBufferGetData(info->items));
    info->galleyCount++;
    return g;
  }
  static Para body(int n, const char* font = "Body") {
    Para p{{}, 10, font, 0};
    for (int i = 0; i < n; i++) p.lines.push_back(u"some body text that runs on and on here");
    return p;
  }
  // 24 points is the size of Head in the statistics, and the heading flag is set by hand since no
  // analysis has run over these lines.
  static Para head(std::vector<std::u16string> l) { return Para{std::move(l), 24, "Head", LINE_HEADING_FONT}; }
  DItemPicture* picture(const KVORect& box, DItemGalley* caption) {
    DItemPicture* p = reinterpret_cast<DItemPicture*>(ditemCreate(DITEM_PICTURE, page));
    pictures.push_back(p);
    p->head.rect = box;
    // Picture and caption refer to each other: the picture through a link node, the caption galley
    // through its picture field.
    if (caption) {
      auto* n = new CaptionLink{caption, 1.0f, 8, nullptr};
      nodes.push_back(n);
      p->captions = n;
      p->captionCount = 1;
      caption->picture = p;
    }
    // New pictures go to the front, so the page lists them in reverse order of creation.
    p->nextPicture = page->pictures;
    page->pictures = p;
    return p;
  }
};

TEST_F(Stories, HeadlineCandidateAboveBodyAndTheWalkThatStopsIt) {
  DItemGalley* h = galley(50, 700, 400, {head({u"Big news", u"today"})});
  DItemGalley* g = galley(50, 600, 400, {body(30)});
  storyHeadlineCandidates(g);
  ASSERT_EQ(g->headlineCount, 1);
  EXPECT_EQ(g->headlines[0], h);
  // Index of the last accepted candidate, 0 when there is just one.
  EXPECT_EQ(g->headlineLast, 0);
  EXPECT_TRUE(h->paras[0]->flags & LINE_HEADLINE_CANDIDATE);

  // A smaller galley between them at the same left edge passes with two lines; with a third
  // line it stops the walk and nothing is accepted.
  for (int lineCount : {2, 3}) {
    SCOPED_TRACE(lineCount);
    // Galleys of the round before would still stand on the page and take part in the walk.
    ginfoClear(page->galleyInfo);
    h = galley(50, 700, 400, {head({u"Big news", u"today"})});
    Para small = body(lineCount);
    // From 640, two lines end at 616 and three at 604. Both lie above the body at 570, so it is
    // the line count that decides.
    DItemGalley* s = galley(50, 640, 400, {small});
    // Far enough below the small galley that it does not run on into the body.
    g = galley(50, 570, 400, {body(30)});
    storyHeadlineCandidates(g);
    if (lineCount == 2) {
      ASSERT_EQ(g->headlineCount, 2);
      EXPECT_EQ(g->headlines[0], h);  // furthest first
      EXPECT_EQ(g->headlines[1], s);
    } else {
      EXPECT_EQ(g->headlineCount, 0);
    }
  }
}

TEST_F(Stories, HeadlineOverTwoColumnsJoinsThemIntoOneStory) {
  // Spans 50 to 550 and so covers both columns, 50 to 290 and 310 to 550.
  DItemGalley* h = galley(50, 700, 550, {head({u"One headline across"})});
  DItemGalley* left = galley(50, 650, 290, {body(40)});
  DItemGalley* right = galley(310, 650, 550, {body(40)});
  // The stages depend on each other: the shared candidate lets the chains join the columns, and
  // the stories are built from those chains.
  storiesHeadlineCandidatesAll(page);
  ASSERT_EQ(left->headlineCount, 1);
  ASSERT_EQ(right->headlineCount, 1);
  ASSERT_EQ(identifyGalleyChains(page), 0);
  ASSERT_EQ(storiesBuild(page), 0);
  EXPECT_EQ(left->nextInChain, right);
  EXPECT_EQ(right->prevInChain, left);
  ASSERT_EQ(page->storyCount, 1);
  const Story& s = page->stories[0];
  ASSERT_EQ(s.galleyCount, 2);
  EXPECT_EQ(s.galleys[0], left);
  EXPECT_EQ(s.galleys[1], right);
  // The headline is listed apart from the story's galleys, which hold the two columns alone.
  ASSERT_EQ(s.headlineCount, 1);
  EXPECT_EQ(s.headlines[0], h);
  // The box includes the headline: the columns start at 650, so the 700 comes from it.
  EXPECT_FLOAT_EQ(s.box.top, 700);
  EXPECT_FLOAT_EQ(s.box.right, 550);
  EXPECT_EQ(storyOfGalley(right), &page->stories[0]);
  EXPECT_EQ(storyOfHeadline(h), &page->stories[0]);
  // right is a member of the story but not its first galley, so this lookup finds nothing where
  // storyOfGalley succeeds.
  EXPECT_EQ(storyOfFirstGalley(right), nullptr);
  EXPECT_TRUE(galleyInStoryGalleys(right));

  storyHeadlinesRelabel(id("Headline"), page);
  EXPECT_EQ(h->head.entity, id("Headline"));
}

TEST_F(Stories, NoEightiethStory) {
  DItemGalley* h = galley(50, 700, 400, {head({u"Headline"})});
  DItemGalley* g = galley(50, 600, 400, {body(3)});
  // Set by hand, so no candidate search or chain is involved.
  g->headlines[0] = h;
  g->headlineCount = 1;
  for (int i = 0; i < 100; i++) storyAdd(g);
  // A hundred calls stop one short of the constant; the calls beyond that are dropped without a
  // crash or an error return.
  EXPECT_EQ(page->storyCount, KVO_PAGE_MAX_STORIES - 1);
}

TEST_F(Stories, SharedHeadlineStaysWithTheFirstStoryInReadingOrder) {
  DItemGalley* h = galley(50, 700, 550, {head({u"Shared"})});
  DItemGalley* right = galley(310, 650, 550, {body(5)});
  DItemGalley* left = galley(50, 650, 290, {body(5)});
  // The right column is added first, so story order and reading order disagree, and a rule that
  // went by index would pick the wrong story.
  for (DItemGalley* g : {right, left}) {
    g->headlines[0] = h;
    g->headlineCount = 1;
    storyAdd(g);
  }
  ASSERT_EQ(page->storyCount, 2);
  storiesResolveHeadlines(page);
  EXPECT_EQ(page->stories[1].headlineCount, 1);  // the left story
  EXPECT_EQ(page->stories[1].galleys[0], left);
  // The losing story stays at its index with nothing in it, so the other story does not move.
  EXPECT_EQ(page->stories[0].headlineCount, 0);  // emptied and marked written
  EXPECT_EQ(page->stories[0].galleyCount, 0);
  EXPECT_EQ(page->stories[0].written, 1u);
  // The galley's own list is cleared too, not just the story's.
  EXPECT_EQ(right->headlineCount, 0);
}

TEST_F(Stories, BreakOutBetweenTwoBodyGalleysUpToTheLineLimit) {
  // The quote's font is one the statistics know, as every font of an analysed page is.
  for (int i = 0; i < 5; i++) statWord("Quote", 18);
  // The new font has no standing in the statistics until they are sorted again.
  statsSort(doc);
  for (int quoteLines : {2, 7}) {
    SCOPED_TRACE(quoteLines);
    ginfoClear(page->galleyInfo);
    galley(50, 700, 400, {body(5)});
    Para quote{{}, 18, "Quote", 0};
    quote.flags = LINE_HEADING_FONT;
    for (int i = 0; i < quoteLines; i++) quote.lines.push_back(i == 0 ? u"\u201cWords" : u"said\u201d");
    // Both lengths fit between the bodies: at 21.6 per line, two lines end near 577 and seven near
    // 469, above the lower galley at 400. The differing result thus comes from the line count and
    // not from an overlap.
    DItemGalley* q = galley(100, 620, 350, {quote});
    galley(50, 400, 400, {body(5)});
    ASSERT_EQ(classifyBreakOut(id("BreakOut"), page), 0);
    // A quote that is too long keeps the class Text.
    EXPECT_EQ(q->head.entity, quoteLines == 2 ? id("BreakOut") : id("Text"));
  }
}

TEST_F(Stories, BylineBetweenHeadlineAndBody) {
  galley(50, 700, 400, {head({u"Headline here"})});
  // Lies between the headline, which ends at about 671, and the body at 640, in a font other than
  // the body's.
  DItemGalley* by = galley(50, 660, 300, {Para{{u"By Jane Smith"}, 10, "BodyItalic", 0}});
  DItemGalley* b = galley(50, 640, 400, {body(6)});
  ASSERT_EQ(classifyBylines(id("Byline"), page), 0);
  EXPECT_EQ(by->head.entity, id("Byline"));
  EXPECT_EQ(b->head.entity, id("Text"));
}

TEST_F(Stories, ByLineParagraphIsSplitOffAsTheStoryByline) {
  DItemGalley* h = galley(50, 700, 400, {head({u"Headline"})});
  DItemGalley* g = galley(50, 650, 400, {Para{{u"by Jane Smith"}, 10, "BodyItalic", 0}, body(8)});
  // The index is that of the first paragraph that stays: paragraph 0 is the byline and the body
  // starts at 1.
  EXPECT_EQ(bylineSplitIndex(g), 1);
  g->headlines[0] = h;
  g->headlineCount = 1;
  // The split works through the stories of the page, so the galley has to belong to one first.
  storyAdd(g);
  ASSERT_EQ(storiesSplitBylines(page), 0);
  const Story& s = page->stories[0];
  ASSERT_NE(s.byline, nullptr);
  // A new galley takes the byline, and the old one keeps the body. Its two paragraphs become one
  // in each.
  EXPECT_NE(s.byline, g);
  EXPECT_EQ(s.byline->head.entity, id("Byline"));
  EXPECT_EQ(s.byline->paraCount, 1);
  EXPECT_EQ(g->paraCount, 1);
  // Headline, byline and body: the split adds one to the two galleys there were.
  EXPECT_EQ(page->galleyInfo->galleyCount, 3);
  EXPECT_EQ(page->galleyInfo->galleys[1], s.byline);  // placed before the galley it left

  // A body paragraph first, or no by-word: no split.
  DItemGalley* plain = galley(50, 300, 400, {body(2), body(3)});
  EXPECT_EQ(bylineSplitIndex(plain), -1);
  // The italic font alone is not enough to make a byline.
  DItemGalley* noBy = galley(50, 200, 400, {Para{{u"Jane Smith"}, 10, "BodyItalic", 0}, body(3)});
  EXPECT_EQ(bylineSplitIndex(noBy), -1);
}

TEST_F(Stories, ByWordsInLines) {
  struct Case {
    std::u16string text;
    bool found;
  } cases[] = {{u"By Jane", true}, {u"words from afar", true}, {u"Bylines", false}, {u"fromage", false}, {u"no", false}};
  // Case is ignored and the word may stand anywhere in the line, but it has to be a whole word:
  // Bylines and fromage merely begin with one.
  for (const Case& c : cases) {
    PageLine* l = line(c.text, 0, 100, 10, "Body", 0);
    EXPECT_EQ(lineChainHasWord(l, "by") || lineChainHasWord(l, "from"), c.found) << std::string(c.text.begin(), c.text.end());
  }
}

TEST_F(Stories, FootnoteLineOpensWithAKnownMark) {
  statWord("Small", 8);
  statsSort(doc);
  // The size and font have to be known as those of footnotes before any line is tried.
  statsMarkFootnoteFont(doc, "Small", 8);
  ASSERT_EQ(statsAddFootnote(doc, reinterpret_cast<const ichar*>(u"1")), 1);
  // The first paragraph opens with the mark registered above; the second opens with 2, which no
  // one has registered.
  DItemGalley* g = galley(50, 100, 400, {Para{{u"1 The note text", u"runs on"}, 8, "Small", 0}, Para{{u"2 Unknown mark"}, 8, "Small", 0}});
  markFootnoteLines(page);
  PageLine* first = g->paras[0];
  EXPECT_TRUE(first->flags & LINE_FOOTNOTE);
  EXPECT_EQ(first->words[0]->footnoteIndex, 1);
  // Just the opening line is flagged, not the line the note runs on to.
  EXPECT_FALSE(first->next->flags & LINE_FOOTNOTE);
  EXPECT_FALSE(g->paras[1]->flags & LINE_FOOTNOTE);
}

TEST_F(Stories, ConfidenceFromStrayPicturesAndItsLimit) {
  DItemGalley* h = galley(50, 700, 300, {head({u"Headline"})});
  DItemGalley* g = galley(50, 650, 300, {body(8)});
  g->headlines[0] = h;
  g->headlineCount = 1;
  storyAdd(g);
  DItemGalley* c1 = galley(60, 560, 200, {Para{{u"Inside caption"}, 9, "Body", LINE_CAPTION}});
  DItemGalley* c2 = galley(400, 300, 550, {Para{{u"Stray caption"}, 9, "Body", LINE_CAPTION}});
  DItemGalley* c3 = galley(400, 100, 550, {Para{{u"art/figure.eps"}, 9, "Body", LINE_CAPTION}});
  // The story box reaches from 50 to 300 across and from 700 down to 554, so this picture lies
  // wholly within it.
  picture(KVORect{620, 60, 570, 200}, c1);  // inside the story box
  picture(KVORect{400, 400, 310, 550}, c2);
  picture(KVORect{200, 400, 110, 550}, c3);  // an .eps caption does not count
  // With the .eps picture left out, two remain, one in the story and one stray, and the value is
  // 50.
  EXPECT_FLOAT_EQ(analysisConfidenceValue(page), 50.0f);
  // A value equal to the limit still passes; 51 is the first limit that fails it.
  runwaySetLimit(runway, RUNWAY_LIMIT_MIN_ANAL_ACCURACY, 50);
  EXPECT_EQ(analysisConfidence(page), 0);
  runwaySetLimit(runway, RUNWAY_LIMIT_MIN_ANAL_ACCURACY, 51);
  EXPECT_EQ(analysisConfidence(page), KVO_ERR_STORY_ACCURACY);
  // The rounded value is kept in the document even when the check fails.
  EXPECT_EQ(doc->confidence, 50);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_STORY_ACCURACY);
}

TEST_F(Stories, CaptionsAndSimpleHeadlinesGetTheirClasses) {
  DItemGalley* cap = galley(50, 500, 200, {Para{{u"A caption"}, 9, "Body", LINE_CAPTION}});
  DItemGalley* h = galley(50, 700, 400, {head({u"Heading"})});
  // Starts with a heading but also has body text, so it is not taken for a headline and remains
  // Text.
  DItemGalley* mixed = galley(50, 400, 400, {head({u"Heading"}), body(2)});
  classifyCaptions(page);
  classifyHeadlinesSimple(id("Headline"), page);
  EXPECT_EQ(cap->head.entity, id("Caption"));
  EXPECT_EQ(h->head.entity, id("Headline"));
  EXPECT_EQ(mixed->head.entity, id("Text"));
}

}  // namespace
