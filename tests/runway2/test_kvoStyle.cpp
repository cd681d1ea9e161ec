// Output styles and markup records: defaults, bands, link markup, reading a style from
// settings, saving and loading character markup, and picture-style limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/prefsRead.h"
#include "global/prefsWrite.h"
#include "ipd/ipd.h"
#include "runway2/entity.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/kvoStyle.h"
#include "runway2/markup.h"
#include "runway2/runway.h"
#include "support/testsupport.h"

namespace {

// Null comes out as "<null>", so a markup string that was never set can be told from one set to
// empty.
std::string utf8(const ichar* text) {
  if (!text) return "<null>";
  char* s = istrtoUTF8Alloc(text);
  std::string out = s ? s : "";
  free(s);
  return out;
}

// Each test gets a fresh runway, a style created from it and an empty settings store; the tests
// fill the store through set() and look at the result in the style's fields or in the runway's
// entities.
class OutputStyleTest : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  // The pointers start as null because gtest still runs TearDown after a fatal failure in SetUp.
  Runway* r = nullptr;
  KVOStyle* style = nullptr;
  prefs* p = nullptr;
  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    r = runwayCreate(nullptr);
    ASSERT_NE(r, nullptr);
    style = kvoStyleCreate(r);
    ASSERT_NE(style, nullptr);
    p = prefsCreate("T", 1);
    ASSERT_NE(p, nullptr);
  }
  // Reverse order of SetUp: the style was created from the runway, so it goes first, and
  // ipdTerminate comes last.
  void TearDown() override {
    prefsFree(p);
    kvoStyleFree(style);
    runwayFree(r);
    ipdTerminate();
  }
  // A failed ASSERT in here returns from this helper only; the calling test is marked as failed
  // but runs on.
  void set(const char* section, const char* key, const char* value) {
    ASSERT_EQ(prefsSetStr(p, section, key, value), 0) << section << " " << key;
  }
  // Start and end are joined by "|", so "<cap>|" means a start with an empty end. Both strings
  // stay with the entity and are not freed here.
  std::string entityMarkup(const char* name) {
    const ichar* s = nullptr;
    const ichar* e = nullptr;
    EXPECT_EQ(entityGetMarkup(r, entityFindId(r, name), &s, &e), 0);
    return utf8(s) + "|" + utf8(e);
  }
};

TEST_F(OutputStyleTest, NewStyleDefaults) {
  // All reset bits start on; settings can only be seen to act by clearing some of them.
  EXPECT_EQ(style->resetOn, 0xFFFFFFFFu);
  EXPECT_EQ(style->markupSwitch, 1);
  EXPECT_EQ(style->sectionSwitch, 1);
  EXPECT_EQ(style->outputLevel, 255);
  EXPECT_EQ(utf8(style->forcedBreak), "\n");
  EXPECT_EQ(kvoStyleGetBandCount(style), 1);
  EXPECT_EQ(style->bands->normal, 1);
  EXPECT_STREQ(style->sections[KVO_SECTION_FOOTNOTE_DEF].name, "FOOTNOTE-DEF");
  EXPECT_STREQ(style->charMarkup[31].name, "HREF MARKUP");
  // The last argument picks the text: 1 for the start, 0 for the end. A new style thus ends a
  // paragraph with a newline and puts nothing before it.
  EXPECT_EQ(utf8(kvoStyleGetSectionText(style, KVO_SECTION_PARA, 1)), "");
  EXPECT_EQ(utf8(kvoStyleGetSectionText(style, KVO_SECTION_PARA, 0)), "\n");
  EXPECT_EQ(utf8(kvoStyleGetSectionText(style, KVO_SECTION_PAGE, 0)), "");
  // The count is one past the last section kind, and such a kind is answered with null, not with
  // an empty string.
  EXPECT_EQ(kvoStyleGetSectionText(style, KVO_SECTION_COUNT, 0), nullptr);
  EXPECT_EQ(kvoStyleGetPicStyle(style), nullptr);
}

// The normal band counts from 1 up to the number of bands, and 19 bands is the limit: 19/19
// passes, while 5/0 and 3/4 fall just outside at either end.
TEST_F(OutputStyleTest, BandLimits) {
  struct Case {
    int32_t count, normal;
    int rc;
    const char* message;
  } cases[] = {{19, 19, 0, ""},
               {20, 1, KVO_ERR_RANGE, "Too many font bands - max 19\n"},
               {5, 0, KVO_ERR_RANGE, "Invalid normal band - 0"},
               {3, 4, KVO_ERR_RANGE, "Invalid normal band - 4"},
               {3, 2, 0, ""}};
  for (const Case& c : cases) {
    kvoClearError();
    EXPECT_EQ(kvoStyleSetBands(style, c.count, c.normal), c.rc) << c.count << "/" << c.normal;
    if (c.rc) EXPECT_STREQ(kvoErrorMessage(), c.message);
  }
  // The last good call holds: a failed call leaves the bands as they were.
  EXPECT_EQ(kvoStyleGetBandCount(style), 3);
  EXPECT_EQ(kvoStyleSetBand(style, 0, u"<a>", u"</a>", 1), KVO_ERR_RANGE);
  EXPECT_STREQ(kvoErrorMessage(), "Illegal band - max 3\n");
  EXPECT_EQ(kvoStyleSetBand(style, 4, u"<a>", u"</a>", 1), KVO_ERR_RANGE);
  // Bands are numbered from 1 in the call but stored from 0, so band 3 lands in bands[2].
  EXPECT_EQ(kvoStyleSetBand(style, 3, u"<big>", u"</big>", 2), 0);
  EXPECT_EQ(utf8(style->bands->bands[2].start), "<big>");
  EXPECT_EQ(style->bands->bands[2].nesting, 2);
}

TEST_F(OutputStyleTest, LinkMarkupKinds) {
  ASSERT_EQ(kvoStyleSetLinkMarkup(style, KVO_LINK_SOURCE, u"<a href>", u"</a>", 4), 0);
  ASSERT_EQ(kvoStyleSetLinkMarkup(style, KVO_LINK_WEB, u"<w>", u"</w>", 2), 0);
  // A link source also sets the bookmark link source.
  EXPECT_EQ(utf8(style->links[KVO_LINKREC_BOOKMARK_SOURCE].start), "<a href>");
  EXPECT_EQ(style->links[KVO_LINKREC_BOOKMARK_SOURCE].nesting, 4);
  istr s = nullptr;
  istr e = nullptr;
  // The getter hands out copies that the caller frees.
  ASSERT_EQ(kvoStyleGetLinkMarkup(style, KVO_LINK_WEB, &s, &e), 0);
  EXPECT_EQ(utf8(s) + utf8(e), "<w></w>");
  free(s);
  free(e);
  // Both values lie just outside the accepted kinds. A failed get also sets the output pointer to
  // null, which matters here because s still holds the address freed above.
  for (int32_t bad : {-1, 6}) {
    EXPECT_EQ(kvoStyleSetLinkMarkup(style, bad, u"x", u"y", 0), KVO_ERR_RANGE);
    EXPECT_STREQ(kvoErrorMessage(), "Unknown HyperLink parameter");
    EXPECT_EQ(kvoStyleGetLinkMarkup(style, bad, &s, &e), KVO_ERR_RANGE);
    EXPECT_EQ(s, nullptr);
  }
}

TEST_F(OutputStyleTest, SectionMarkupReachesTheMatchingEntity) {
  ASSERT_EQ(kvoStyleSetSectionMarkup(r, style, KVO_SECTION_HEADLINE, u"<h1>", u"</h1>"), 0);
  // With no style given only the runway's entity takes the markup, which is why the style's own
  // story text start is still empty further down.
  ASSERT_EQ(kvoStyleSetSectionMarkup(r, nullptr, KVO_SECTION_STORYTEXT, u"<p>", u"</p>"), 0);
  ASSERT_EQ(kvoStyleSetSectionMarkup(r, style, KVO_SECTION_PAGE, u"<pg>", u"</pg>"), 0);
  EXPECT_EQ(entityMarkup("Headline"), "<h1>|</h1>");
  EXPECT_EQ(entityMarkup("Text"), "<p>|</p>");
  EXPECT_EQ(entityMarkup("Byline"), "<null>|<null>");  // untouched
  EXPECT_EQ(entityGetWrap(r, entityFindId(r, "Headline")), 1);
  EXPECT_EQ(utf8(kvoStyleGetSectionText(style, KVO_SECTION_HEADLINE, 1)), "<h1>");
  EXPECT_EQ(utf8(kvoStyleGetSectionText(style, KVO_SECTION_STORYTEXT, 1)), "");
  EXPECT_EQ(kvoStyleSetSectionMarkup(r, style, 23, u"a", u"b"), KVO_ERR_RANGE);
}

TEST_F(OutputStyleTest, ReadFromSettings) {
  set("BOLD MARKUP", "Start", "<b>");
  set("BOLD MARKUP", "End", "</b>");
  set("BOLD MARKUP", "Nesting Level", "3");
  set("ITALIC MARKUP", "End", "</i>");  // no Start: left alone
  set("PARA", "Start", "<p>");
  set("PARA", "Middle", "|");
  set("PARA", "End", "</p>");
  set("PARA", "Force Output", "TRUE");
  set("PARA", "Forced Break", "<br>");
  set("ROW", "Start", "<tr>");
  set("ROW", "Force Output", "Yes");
  set("CELL", "Start", "<td>");
  set("CELL", "Force Output", "2");
  set("CAPTION", "Start", "<cap>");
  set("FONT BANDS", "Number of Bands", "3");
  set("FONT BANDS", "Normal Band", "2");
  set("FONT BANDS", "Font Band3 Start", "<big>");
  set("FONT BANDS", "Font Band3 Nesting", "5");
  set("FONT BANDS", "One Size Per Word", "true");
  set("RESET ON", "Page", "false");
  set("RESET ON", "Byline", "0");
  set("BOOKMARKS", "Tree Start", "<ul>");
  set("BOOKMARKS", "Start", "<bm>");
  set("BOOKMARKS", "Bookmark Entries Nest", "true");
  set("HYPERLINKS", "Src Start", "<a>");
  set("HYPERLINKS", "Src End", "</a>");
  set("HYPERLINKS", "Web Start", "<web>");
  set("HYPERLINKS", "Nesting Level", "7");
  set("TABLE", "Column Span", "true");
  // One read takes in everything set above; the checks below also cover keys left out on purpose.
  ASSERT_EQ(kvoStyleRead(style, r, p), 0) << kvoErrorMessage();

  EXPECT_EQ(utf8(style->charMarkup[0].start) + utf8(style->charMarkup[0].end), "<b></b>");
  EXPECT_EQ(style->charMarkup[0].nesting, 3);
  EXPECT_EQ(utf8(style->charMarkup[1].end), "");
  // The force value per section: "TRUE" reads as 1 and "2" as 2, but "Yes" is not taken as true
  // and gives 0, the same as the PAGE section with no key.
  struct Section {
    int32_t kind;
    const char* start;
    const char* end;
    int32_t force;
  } sections[] = {{KVO_SECTION_PARA, "<p>", "</p>", 1},
                  {KVO_SECTION_ROW, "<tr>", "", 0},
                  {KVO_SECTION_CELL, "<td>", "", 2},
                  {KVO_SECTION_PAGE, "", "", 0}};
  for (const Section& s : sections) {
    EXPECT_EQ(utf8(kvoStyleGetSectionText(style, s.kind, 1)), s.start) << s.kind;
    EXPECT_EQ(utf8(kvoStyleGetSectionText(style, s.kind, 0)), s.end) << s.kind;
    EXPECT_EQ(style->sections[s.kind].forceOutput, s.force) << s.kind;
  }
  EXPECT_EQ(utf8(style->sectionMiddle[KVO_SECTION_PARA]), "|");
  EXPECT_EQ(utf8(style->sectionMiddle[KVO_SECTION_ROW]), "");
  // CAPTION has a Start but no End, and the entity then gets an empty end, not a null one.
  EXPECT_EQ(entityMarkup("Caption"), "<cap>|");
  EXPECT_EQ(utf8(style->forcedBreak), "<br>");
  EXPECT_EQ(kvoStyleGetBandCount(style), 3);
  EXPECT_EQ(style->bands->normal, 2);
  EXPECT_EQ(utf8(style->bands->bands[2].start), "<big>");
  EXPECT_EQ(style->bands->bands[2].nesting, 5);
  EXPECT_EQ(style->oneSizePerWord, 1);
  // "false" and "0" both clear a bit: Page is bit 2 and Byline bit 11, so the value becomes
  // 0xFFFFF7FB. Keys that are not in the settings leave their bits on.
  EXPECT_EQ(style->resetOn, 0xFFFFFFFFu & ~(1u << 2) & ~(1u << 11));
  EXPECT_EQ(utf8(style->links[KVO_LINKREC_TREE].start), "<ul>");
  EXPECT_EQ(utf8(style->links[KVO_LINKREC_BOOKMARK].start), "<bm>");
  EXPECT_EQ(utf8(style->links[KVO_LINKREC_SOURCE].end), "</a>");
  // Missing "Bookmark Src" keys copy the link source.
  EXPECT_EQ(utf8(style->links[KVO_LINKREC_BOOKMARK_SOURCE].start), "<a>");
  EXPECT_EQ(utf8(style->links[KVO_LINKREC_WEB].start), "<web>");
  // The nesting level in HYPERLINKS reaches the web record, but not the bookmark record, which is
  // read from BOOKMARKS and stays at 0.
  EXPECT_EQ(style->links[KVO_LINKREC_WEB].nesting, 7);
  EXPECT_EQ(style->links[KVO_LINKREC_BOOKMARK].nesting, 0);
  EXPECT_EQ(style->bookmarkEntriesNest, 1);
  EXPECT_EQ(style->columnSpan, 1);
  EXPECT_EQ(style->rowSpan, 0);
}

TEST_F(OutputStyleTest, BadBandCountInSettingsFails) {
  set("FONT BANDS", "Number of Bands", "25");
  set("FONT BANDS", "Normal Band", "1");
  // 25 is over the limit of 19, so the whole read returns the range error and the style keeps its
  // single default band.
  EXPECT_EQ(kvoStyleRead(style, r, p), KVO_ERR_RANGE);
  EXPECT_EQ(kvoStyleGetBandCount(style), 1);
}

// Only start, end, nesting and the entry's place in the array make the round trip: a is saved, and
// b, a separate array, is loaded from the same settings.
TEST_F(OutputStyleTest, CharacterMarkupSavesAndLoadsWithoutPrefixOrSuffix) {
  Markup* a = markupCreate(MARKUP_CHAR_COUNT);
  Markup* b = markupCreate(MARKUP_CHAR_COUNT);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(markupSet(&a[8], u"<font color>", u"pre", u"suf", u"</font>", 6), 0);
  // The null end given here is loaded back as an empty string, so the check below expects "<b>|"
  // and not "<null>".
  ASSERT_EQ(markupSetC(&a[0], "<b>", nullptr, 2), 0);
  ASSERT_EQ(markupSave(a, p), 0);
  ASSERT_EQ(markupLoad(b, p), 0);
  EXPECT_EQ(utf8(b[8].start) + utf8(b[8].end), "<font color></font>");
  EXPECT_EQ(b[8].nesting, 6);
  EXPECT_EQ(utf8(b[8].prefix) + utf8(b[8].suffix), "");
  EXPECT_EQ(utf8(b[0].start) + "|" + utf8(b[0].end), "<b>|");
  EXPECT_STREQ(b[8].name, "COLOUR");
  // The count has to match the one used at creation, since the array itself is passed as a bare
  // pointer.
  markupFree(a, MARKUP_CHAR_COUNT);
  markupFree(b, MARKUP_CHAR_COUNT);
}

TEST(PicStyleTest, LimitsAndCaptions) {
  tarvotest::GlobalScope global;
  KVOPicStyle* pic = kvoPicStyleCreate();
  ASSERT_NE(pic, nullptr);
  // Quality is clamped to 5 through 100 without an error: 3 becomes 5 and 150 becomes 100, while 6
  // and 85 pass unchanged.
  for (auto [in, out] : {std::pair{3, 5}, {6, 6}, {150, 100}, {85, 85}}) {
    kvoPicStyleSetQuality(pic, in);
    EXPECT_EQ(pic->quality, out) << in;
  }
  // The error return does not keep the old value: 6 is stored all the same, unlike the band count,
  // where a failed call changes nothing.
  EXPECT_EQ(kvoPicStyleSetColourFormat(pic, 6), KVO_ERR_RANGE);
  EXPECT_EQ(kvoPicStyleGetColourFormat(pic), 6);
  char* caption = nullptr;
  char* credit = nullptr;
  ASSERT_EQ(kvoPicStyleGetCaptions(pic, &caption, &credit), 0);
  EXPECT_STREQ(caption, "Taken from page [PAGENUM] of [TITLE]");
  EXPECT_STREQ(credit, "[AUTHOR]");
  free(caption);
  free(credit);
  // A null argument leaves that text as it was, so the credit is still the default. The two
  // escaped bytes are one UTF-8 letter and must come back unchanged.
  kvoPicStyleSetCaptions(pic, "Bild \xC3\xBC", nullptr);
  ASSERT_EQ(kvoPicStyleGetCaptions(pic, &caption, &credit), 0);
  EXPECT_STREQ(caption, "Bild \xC3\xBC");
  EXPECT_STREQ(credit, "[AUTHOR]");
  free(caption);
  free(credit);
  // Attached without ownership: the caller still frees it.
  KVOStyle* style = kvoStyleCreate(nullptr);
  ASSERT_NE(style, nullptr);
  kvoStyleSetPicStyle(style, pic);
  EXPECT_EQ(kvoStyleGetPicStyle(style), pic);
  // The style goes first because it still points at the picture style. Freeing it leaves pic
  // alone, so the next call is the only release of pic.
  kvoStyleFree(style);
  kvoPicStyleFree(pic);
}

}  // namespace
