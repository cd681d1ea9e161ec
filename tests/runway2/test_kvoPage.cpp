// Runway pages over real files: fetch and release with use counts, the page map after a failed
// fetch, the page space, the words and galleys of the analysis, the feature sections, and the
// text search over the analysed galleys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <cstdlib>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoQuad.h"
#include "global/prefsWrite.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipthread.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoEditFind.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/stats.h"
#include "runway2/wordList.h"
#include "ipd/ipvisual.h"
#include "runway2/zone.h"
#include "runway2/wordrun.h"
#include "support/testsupport.h"

namespace {

// Four pages of one repeated paragraph ("Hello, here is some text without a meaning. ...").
// Read when a test asks, so a test without the corpus is skipped.
std::string samplePath() { return tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf"; }

class PageTest : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  Runway* runway = nullptr;
  KVODoc* doc = nullptr;
  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    runway = runwayCreate(nullptr);
    ASSERT_NE(runway, nullptr);
    doc = kvoDocOpen(runway, samplePath().c_str(), 0);
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  }
  void TearDown() override {
    kvoDocFree(doc);
    runwayFree(runway);
    ipdTerminate();
  }
  // Matches of a search over the whole document.
  int count(const char* pattern, int matchCase, int word, int wildcards = 0) {
    ichar* p = utf8toistrAlloc(pattern);
    KVOFind* f = kvoFindCreate(doc, p, matchCase, word);
    free(p);
    if (!f) return -1;
    if (wildcards) kvoFindSetWildcards(f, 1);
    int n = 0;
    while (kvoFindNext(f)) n++;
    kvoFindFree(f);
    return n;
  }
};

TEST_F(PageTest, FetchAndReleaseKeepTheMapInStep) {
  KVOPage* a = kvoDocGetPage(doc, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(kvoDocGetCurrentPage(doc), 1);
  KVOPage* b = kvoDocGetPage(doc, 1);
  EXPECT_EQ(a, b);
  EXPECT_EQ(kvoPageGetUses(a), 2);
  kvoPageFree(a);
  EXPECT_TRUE(kvoDocIsPageLoaded(doc, 1));
  kvoPageFree(b);
  EXPECT_FALSE(kvoDocIsPageLoaded(doc, 1));
  EXPECT_EQ(kvoDocGetCurrentPage(doc), -1);

  EXPECT_EQ(kvoDocGetPage(doc, 4), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_RANGE);
  EXPECT_STREQ(kvoErrorMessage(), "Invalid page number - 4");
  EXPECT_EQ(kvoDocGetPage(doc, -1), nullptr);
  for (int i = 0; i < 4; i++) EXPECT_FALSE(kvoDocIsPageLoaded(doc, i));
}

TEST_F(PageTest, FailedFetchLeavesNoRecordInTheMap) {
  // The PDF engine loses its last page: the Runway document still counts four, and the fetch
  // of the fourth fails inside page creation.
  ASSERT_EQ(ipDocDeletePage(kvoDocGetIPDoc(doc), 3), 0);
  EXPECT_EQ(kvoDocGetPage(doc, 3), nullptr);
  EXPECT_NE(kvoErrorCode(), 0);
  EXPECT_FALSE(kvoDocIsPageLoaded(doc, 3));
  EXPECT_EQ(doc->pageMap[3], nullptr);
  // A later fetch fails the same way instead of handing out a freed record.
  EXPECT_EQ(kvoDocGetPage(doc, 3), nullptr);
}

TEST_F(PageTest, QuadSpaceAndForcedRotation) {
  QuadSpace qs;
  memset(&qs, 0x55, sizeof(qs));
  EXPECT_EQ(kvoDocGetPageQuadSpace(&qs, doc, -1), 0);
  QuadSpace zero{};
  EXPECT_EQ(memcmp(&qs, &zero, sizeof(qs)), 0);
  ASSERT_EQ(kvoDocGetPageQuadSpace(&qs, doc, 0), 0);
  KVOPage* page = kvoDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  float h = page->media.top - page->media.bottom;
  float w = page->media.right - page->media.left;
  EXPECT_FLOAT_EQ(qs.width, w);
  kvoPageFree(page);
  doc->forcedRotation = 1;
  ASSERT_EQ(kvoDocGetPageQuadSpace(&qs, doc, 0), 0);
  EXPECT_FLOAT_EQ(qs.width, h);
  EXPECT_EQ(qs.rotation, 1);
}

TEST_F(PageTest, AnalysisGivesWordsAndGalleys) {
  KVOPage* page = kvoDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(kvoPageAnalyse(page), 0);
  EXPECT_TRUE(kvoPageIsAnalysed(page));
  EXPECT_GT(page->wordCount, 100);
  int32_t n = 0;
  DItemGalley** galleys = kvoPageGetGalleys(page, 0, &n);
  ASSERT_GT(n, 0);
  EXPECT_EQ(galleys[0]->head.kind, DITEM_GALLEY);
  EXPECT_EQ(galleys[0]->paraCount, 1);
  free(galleys);
  istr text = kvoPageGetText(page);
  ASSERT_NE(text, nullptr);
  std::string utf8;
  for (ichar* c = text; *c; c++) utf8 += static_cast<char>(*c < 128 ? *c : '?');
  free(text);
  // Words drawn in kerned pieces read whole.
  EXPECT_NE(utf8.find("Hello, here is some text without a meaning."), std::string::npos);
  EXPECT_NE(utf8.find("If you read this text"), std::string::npos);
  int32_t count = 5;
  EXPECT_EQ(kvoPageGetImages(page, 0, &count, nullptr), nullptr);
  EXPECT_EQ(count, 0);
  kvoPageFree(page);
}

// A fragment record of a line chain: every line points at it, its box spans the chain, and it
// takes the entity of its first line's font while the document classifies fragments.
TEST_F(PageTest, FragmentRecordsTakeTheirLinesAndEntity) {
  KVOPage* page = kvoDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  int32_t head = entityCreate(runway, "Headline");
  ASSERT_EQ(entityAddFont(runway, head, "Helvetica-Bold*", 18), 0);
  // Lines are heap records: the page frees the chains of its blocks.
  auto* a = pageLineNew(LINE_MAX_WORDS, LINE_TEXT_UNITS, "test line");
  auto* b = pageLineNew(LINE_MAX_WORDS, LINE_TEXT_UNITS, "test line");
  auto* c = pageLineNew(LINE_MAX_WORDS, LINE_TEXT_UNITS, "test line");
  a->next = b;
  a->quad = KVOQuad{{{72, 700}, {72, 718}, {300, 718}, {300, 700}}};
  b->quad = KVOQuad{{{72, 670}, {72, 688}, {250, 688}, {250, 670}}};
  snprintf(a->firstFont, sizeof a->firstFont, "%s", "Helvetica-BoldOblique");
  a->firstSize = 18;
  // c: a's box and font, a line of its own (a record copy would share a's arrays)
  c->quad = a->quad;
  snprintf(c->firstFont, sizeof c->firstFont, "%s", a->firstFont);
  c->firstSize = a->firstSize;
  const int32_t before = page->blockCount;
  DItemBlock* block = kvoPageAddFragment(page, a);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(page->blocks, block);
  EXPECT_EQ(page->blockCount, before + 1);
  EXPECT_EQ(a->owner, block);
  EXPECT_EQ(b->owner, block);
  KVORect r = block->head.rect;
  kvoRectNormalise(&r);
  EXPECT_FLOAT_EQ(r.left, 72);
  EXPECT_FLOAT_EQ(r.right, 300);
  EXPECT_FLOAT_EQ(std::min(r.top, r.bottom), 670);
  EXPECT_EQ(block->head.entity, head);
  kvoDocSetClassifyFragments(doc, 0);
  DItemBlock* plain = kvoPageAddFragment(page, c);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->head.entity, ENTITY_NONE);
  kvoPageFree(page);
}

TEST(FeatureTest, SectionsSetAndClearBits) {
  tarvotest::GlobalScope global;
  prefs* p = prefsCreate("test", 1);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(prefsSetStr(p, KVO_FEATURES_SECTION, "Captions", " \tTRUE"), 0);
  ASSERT_EQ(prefsSetStr(p, KVO_FEATURES_SECTION, "De-hyphenation", "0"), 0);
  ASSERT_EQ(prefsSetStr(p, KVO_FEATURES_SECTION, "Drop Caps", "-3"), 0);
  ASSERT_EQ(prefsSetStr(p, KVO_FEATURES_SECTION, "Collapse Spaces", "maybe"), 0);
  ASSERT_EQ(prefsSetStr(p, KVO_FEATURES_SECTION, "Ignore Text", "1"), 0);
  uint32_t word = kvoDefaultDocFlags;
  kvoDocReadFeatures(p, &word);
  EXPECT_EQ(word, (kvoDefaultDocFlags | 0x10u | 0x80000100u) & ~(0x1u | 0x40000u | 0x400000u));
  ASSERT_EQ(prefsSetStr(p, KVO_XFEATURES_SECTION, "Italic Skew", "0"), 0);
  uint32_t x = kvoDefaultDocFlags2;
  kvoDocReadXFeatures(p, &x);
  EXPECT_EQ(x, 5u);
  prefsFree(p);
}

TEST_F(PageTest, FindCaseWordsAndWildcards) {
  int plain = count("text", 0, 0);
  EXPECT_GT(plain, 0);
  EXPECT_EQ(count("TEXT", 0, 0), plain);
  EXPECT_EQ(count("TEXT", 1, 0), 0);
  // "text" inside no longer word: the whole-word count equals the plain one; "tex" only
  // matches inside words.
  EXPECT_EQ(count("text", 0, 1), plain);
  EXPECT_GT(count("tex", 0, 0), 0);
  EXPECT_EQ(count("tex", 0, 1), 0);
  EXPECT_EQ(count("t?xt", 0, 1, 1), plain);
  EXPECT_EQ(count("t+t", 0, 1, 1), plain);
  EXPECT_EQ(count("tt", 0, 1, 1), 0);
  // The shortest run: "H*o" in "Hello," is "Hello".
  ichar* p = utf8toistrAlloc("H*o");
  KVOFind* f = kvoFindCreate(doc, p, 1, 0);
  free(p);
  kvoFindSetWildcards(f, 1);
  kvoFindSetStart(f, 0, 0);
  const KVOFindMatch* m = kvoFindNext(f);
  ASSERT_NE(m, nullptr);
  std::string got;
  for (ichar* c = m->text; *c; c++) got += static_cast<char>(*c);
  EXPECT_EQ(got.substr(0, 5), "Hello");
  EXPECT_LT(m->rect.left, m->rect.right);
  EXPECT_LT(m->rect.bottom, m->rect.top);
  kvoFindFree(f);
}

TEST_F(PageTest, FindPagesOddAndWrap) {
  ichar* p = utf8toistrAlloc("Hello");
  KVOFind* f = kvoFindCreate(doc, p, 0, 1);
  kvoFindOddPages(f);
  int perPage[4] = {};
  while (const KVOFindMatch* m = kvoFindNext(f)) perPage[m->page]++;
  EXPECT_GT(perPage[0], 0);
  EXPECT_EQ(perPage[1], 0);
  EXPECT_EQ(perPage[3], 0);
  EXPECT_FALSE(doc->usageMap[1]);
  EXPECT_FALSE(doc->usageMap[3]);
  kvoFindFree(f);
  // From page 3 the search runs to the end, wraps to page 1 and stops at page 3 again: each
  // match once.
  f = kvoFindCreate(doc, p, 0, 1);
  int all = 0;
  while (kvoFindNext(f)) all++;
  kvoFindRestart(f, 2, nullptr, 0);
  int wrapped = 0, first = -1;
  while (const KVOFindMatch* m = kvoFindNext(f)) {
    if (first < 0) first = m->page;
    wrapped++;
  }
  EXPECT_EQ(first, 2);
  EXPECT_EQ(wrapped, all);
  kvoFindFree(f);
  free(p);
}

TEST(EntityTest, TableClassesAndStructureMarkup) {
  tarvotest::GlobalScope global;
  Runway* r = runwayCreate(nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(runwayGetEntityCount(r), 7);
  EXPECT_EQ(entityCreate(r, "Headline"), 1);
  EXPECT_EQ(entityFindId(r, "NoSuch"), 0);
  EXPECT_EQ(runwayFindEntity(r, "NoSuch"), -1);
  EXPECT_TRUE(entityIsCaption(r, entityFindId(r, "Caption")));
  EXPECT_TRUE(entityIsHead(r, entityFindId(r, "SubHead")));
  EXPECT_TRUE(entityIsBody(r, 0));
  EXPECT_EQ(entityGetChainBreak(r, ENTITY_NONE), 0);
  EXPECT_EQ(entityGetWrap(r, ENTITY_NONE), 1);
  EXPECT_EQ(entityGetName(r, 500), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_RANGE);
  // Font patterns: the longer pattern wins at rank 0, the other at rank 1, "Text" at rank 2.
  int32_t head = entityFindId(r, "Headline"), sub = entityFindId(r, "SubHead");
  ASSERT_EQ(entityAddFont(r, head, "Helvetica-Bold*", 18), 0);
  ASSERT_EQ(entityAddFont(r, sub, "Helvetica*", 0), 0);
  EXPECT_EQ(findEntityForFont(r, "Helvetica-BoldOblique", 18.1f, 0), head);
  EXPECT_EQ(findEntityForFont(r, "Helvetica-BoldOblique", 18.1f, 1), sub);
  EXPECT_EQ(findEntityForFont(r, "Helvetica-BoldOblique", 18.1f, 2), 0);
  EXPECT_EQ(findEntityForFont(r, "Helvetica-BoldOblique", 14, 0), sub);
  EXPECT_EQ(findEntityForFont(r, "Times-Roman", 14, 0), -1);
  // The 1,000th distinct name fails.
  for (int i = runwayGetEntityCount(r); i < RUNWAY_MAX_ENTITIES - 1; i++)
    ASSERT_GE(entityCreate(r, ("E" + std::to_string(i)).c_str()), 0);
  EXPECT_EQ(entityCreate(r, "OneTooMany"), -1);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_LIMIT);
  EXPECT_EQ(runwayClearEntities(r), 0);
  runwayFree(r);
}

}  // namespace

namespace {

// A tagged page whose structure types are "Sect Head", "P" and "a<b>&c": entities are made for
// the new ones, and their markup keeps only name characters.
TEST(EntityTest, StructureTypesBecomeEntitiesWithSafeMarkup) {
  tarvotest::GlobalScope global;
  ASSERT_EQ(ipdInit(), 0);
  Runway* r = runwayCreate(nullptr);
  ASSERT_NE(r, nullptr);
  std::string path = tarvotest::resourcesDir() + "/../tests/runway2/data/struct_names.pdf";
  KVODoc* doc = kvoDocOpen(r, path.c_str(), 0);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  entitiesFromStructure(doc);
  auto markup = [&](const char* name) {
    int32_t id = runwayFindEntity(r, name);
    const ichar *start = nullptr, *end = nullptr;
    std::string out;
    if (id < 0 || entityGetMarkup(r, id, &start, &end)) return out;
    for (const ichar* c = start; c && *c; c++) out += static_cast<char>(*c);
    out += "|";
    for (const ichar* c = end; c && *c; c++) out += static_cast<char>(*c);
    return out;
  };
  EXPECT_EQ(markup("Sect Head"), "<Sect-Head>\n|</Sect-Head>\n");
  EXPECT_EQ(markup("a<b>&c"), "<a-b--c>\n|</a-b--c>\n");
  EXPECT_EQ(markup("P"), "<P>\n|</P>\n");
  kvoDocFree(doc);
  runwayFree(r);
  ipdTerminate();
}

// The word list finds each word's structure element in one walk of the page: the same one
// the object's own walk back over the list finds.
TEST(WordListTest, StructureElementsOfWordsMatchTheirMarkedContent) {
  tarvotest::GlobalScope global;
  ASSERT_EQ(ipdInit(), 0);
  Runway* r = runwayCreate(nullptr);
  ASSERT_NE(r, nullptr);
  std::string path = tarvotest::resourcesDir() + "/../tests/runway2/data/analysis/tagged_tables.pdf";
  KVODoc* doc = kvoDocOpen(r, path.c_str(), 0);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  KVOPage* page = kvoDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(kvoPageAnalyse(page), 0);
  ASSERT_GT(page->wordCount, 0);
  int tagged = 0;
  for (int32_t i = 0; i < page->wordCount; i++) {
    const PageWord* w = &page->words[i];
    ASSERT_TRUE(w->structKnown);
    EXPECT_EQ(w->structElement, ipVisGetMarkedContent(w->text)) << i;
    tagged += w->structElement != nullptr;
  }
  EXPECT_GT(tagged, 0);
  kvoPageFree(page);
  kvoDocFree(doc);
  runwayFree(r);
  ipdTerminate();
}

// What an analysis reads of each word: an analysis build straight after the page's statistics
// build (which takes the words as that build left them) gives what a build of its own gives,
// also on a page turned between the two.
TEST_F(PageTest, WordsAfterAStatisticsBuildAreThoseOfAFreshBuild) {
  struct Seen {
    KVORect box;
    float fontSize;
    uint32_t colour;
    std::string font;
    std::string text;
  };
  auto words = [](const KVOPage* page) {
    std::vector<Seen> out;
    for (int32_t i = 0; i < page->wordCount; i++) {
      const PageWord& w = page->words[i];
      std::string text;
      for (const ichar* c = w.chars; c && *c; c++) text += static_cast<char>(*c < 128 ? *c : '?');
      out.push_back({w.box, w.fontSize, w.colour, w.fontName ? w.fontName : "(none)", text});
    }
    return out;
  };
  auto same = [](const std::vector<Seen>& a, const std::vector<Seen>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
      EXPECT_EQ(memcmp(&a[i].box, &b[i].box, sizeof(KVORect)), 0) << i;
      EXPECT_EQ(a[i].fontSize, b[i].fontSize) << i;
      EXPECT_EQ(a[i].colour, b[i].colour) << i;
      EXPECT_EQ(a[i].font, b[i].font) << i;
      EXPECT_EQ(a[i].text, b[i].text) << i;
    }
  };
  ASSERT_EQ(statsGatherPage(doc, 1), 0);  // the fonts' statistics names
  for (int32_t degrees : {0, 90}) {
    SCOPED_TRACE(degrees);
    KVOPage* page = kvoDocGetPage(doc, 1);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(pageWordsBuild(page, 1), 0);
    if (degrees) ASSERT_EQ(kvoPageSetRotation(page, degrees), 0);
    ASSERT_EQ(pageWordsBuild(page, 0), 0);
    std::vector<Seen> afterStats = words(page);
    ASSERT_GT(afterStats.size(), 100u);
    EXPECT_NE(afterStats[0].font, "(none)");
    kvoPageFree(page);
    page = kvoDocGetPage(doc, 1);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(pageWordsBuild(page, 0), 0);
    same(afterStats, words(page));
    if (degrees) ASSERT_EQ(kvoPageSetRotation(page, 0), 0);
    kvoPageFree(page);
  }
}

TEST_F(PageTest, ArticleBeadsOfThePageBecomeThreadZones) {
  IPDoc* ipdoc = kvoDocGetIPDoc(doc);
  KVOPage* page = kvoDocGetPage(doc, 1);
  ASSERT_NE(page, nullptr);
  KVOPage* other = kvoDocGetPage(doc, 2);
  ASSERT_NE(other, nullptr);
  IPDict* thread = ipDocNewThread(ipdoc);
  ASSERT_NE(thread, nullptr);
  KVORect a{700, 80, 400, 300};
  KVORect b{700, 80, 400, 300};
  KVORect c{380, 80, 100, 300};
  ASSERT_NE(ipThreadAddBead(thread, page->ippage, a), nullptr);
  ASSERT_NE(ipThreadAddBead(thread, other->ippage, b), nullptr);
  ASSERT_NE(ipThreadAddBead(thread, page->ippage, c), nullptr);
  ASSERT_EQ(pageWordsBuild(page, 0), 0);
  ASSERT_EQ(kvoPageAddArticleZones(page), 0);
  int n = 0;
  for (PageZone* z = static_cast<PageZone*>(page->syntheticZones); z; z = z->next, n++) {
    EXPECT_EQ(z->flags, ZONE_SYNTHETIC | ZONE_THREAD);
    EXPECT_FLOAT_EQ(z->rect.left, 80);
  }
  EXPECT_EQ(n, 2);  // the bead of the other page is not this page's
  EXPECT_EQ(page->hasBeads, 1);
  kvoPageFree(other);
  kvoPageFree(page);
}

}  // namespace

// Classification: a text page, a bilevel scan (CCITT, 1 bit grey) and an indexed CMYK image
// page (the classes pdfimages -list reports for them).
TEST(ClassifyTest, TextScanAndCmykPages) {
  const std::string samples = tarvotest::corpusDir() + "/samples/";
  tarvotest::GlobalScope global;
  ASSERT_EQ(ipdInit(), 0);
  Runway* runway = runwayCreate(nullptr);
  struct Case {
    const char* file;
    int noText;
    int32_t colourClass;
  } cases[] = {{"004-pdflatex-4-pages_pdflatex-4-pages.pdf", 0, 4},
               {"007-imagemagick-images_imagemagick-CCITTFaxDecode.pdf", 1, 1},
               {"023-cmyk-image_cmyk-image.pdf", 1, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    KVODoc* doc = kvoDocOpen(runway, (samples + c.file).c_str(), 0);
    ASSERT_NE(doc, nullptr);
    KVOPage* page = kvoDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    int32_t dpi = -1, cls = -1;
    EXPECT_EQ(kvoPageClassify(page, &dpi, &cls), c.noText);
    EXPECT_EQ(cls, c.colourClass);
    if (c.noText) EXPECT_GT(dpi, 0);
    kvoPageFree(page);
    kvoDocFree(doc);
  }
  runwayFree(runway);
  ipdTerminate();
}

// Whole-word counts of one page of real files, as pdftotext's text has them: a running footer
// that closes a galley chain is searched too; a footnote mark in front of its line is no part of
// the word after it; an accent set over the next word's first letter ("H`" "an") makes no word
// "an" of "Hàn"; a line-end hyphen drawn on its own after a word set letter by letter joins the
// word's halves ("T" "e" "x" "-" / "doc" is "Texdoc").
TEST(FindTest, ChainedGalleysFootnoteMarksAndAccents) {
  tarvotest::GlobalScope global;
  ASSERT_EQ(ipdInit(), 0);
  Runway* runway = runwayCreate(nullptr);
  const std::string texlive = "/usr/share/doc/texlive-doc/";
  struct Case {
    std::string file;
    int32_t page;
    const char* word;
    int want;
  } cases[] = {{texlive + "luatex/base/luatex.pdf", 72, "glyphs", 4},
               {tarvotest::sharedDir() + "/corpus/samples/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf", 113, "von", 3},
               {texlive + "dvipdfm/dvipdfm.pdf", 1, "an", 3},
               {texlive + "support/texdoc/texdoc.pdf", 7, "texdoc", 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    FILE* probe = fopen(c.file.c_str(), "rb");
    if (!probe) continue;  // texlive-base's manuals are not installed, or there is no corpus
    fclose(probe);
    KVODoc* doc = kvoDocOpen(runway, c.file.c_str(), 0);
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
    ichar* p = utf8toistrAlloc(c.word);
    KVOFind* f = kvoFindCreate(doc, p, 0, 1);
    free(p);
    ASSERT_NE(f, nullptr);
    kvoFindSetStart(f, c.page, c.page);
    int n = 0;
    while (const KVOFindMatch* m = kvoFindNext(f)) n += m->page == c.page;
    EXPECT_EQ(n, c.want);
    kvoFindFree(f);
    kvoDocFree(doc);
  }
  runwayFree(runway);
  ipdTerminate();
}
