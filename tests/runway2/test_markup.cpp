// Markup records read from and written to settings templates.
#include <gtest/gtest.h>

#include <string>

#include "global/ichar.h"
#include "global/prefsRead.h"
#include "global/prefsWrite.h"
#include "runway2/markup.h"
#include "support/testsupport.h"

namespace {

// A null pointer becomes the visible word <null>, because building a u16string from null is
// undefined; a text that was never set thus fails a comparison with u"" instead of passing as
// empty.
std::u16string text(const ichar* s) { return s ? std::u16string(s) : std::u16string(u"<null>"); }

TEST(Markup, TableNamesAndEmptyTexts) {
  tarvotest::GlobalScope global;
  Markup* t = markupCreate(MARKUP_CHAR_COUNT);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t[0].name, "BOLD MARKUP");
  EXPECT_STREQ(t[12].name, "FOOTNOTE REFERENCE");
  EXPECT_STREQ(t[31].name, "HREF MARKUP");
  EXPECT_EQ(text(t[5].start), u"");
  EXPECT_EQ(text(t[5].end), u"");
  // The null end must come out as an empty text, not as a null pointer, which the check of end
  // below would report as <null>.
  ASSERT_EQ(markupSetC(&t[0], "<b>", nullptr, 3), 0);
  EXPECT_EQ(text(t[0].start), u"<b>");
  EXPECT_EQ(text(t[0].end), u"");
  EXPECT_EQ(t[0].nesting, 3);
  markupFree(t, MARKUP_CHAR_COUNT);
}

// A section with End but no Start leaves its record alone; saving writes Start, End and the
// level only, so a round trip empties Prefix and Suffix.
TEST(Markup, LoadAndSaveRoundTrip) {
  tarvotest::GlobalScope global;
  // Three cases in one template: a full section, one with End alone, and one with Start alone
  // whose value repeats its own section header in brackets.
  const char* tpl =
      "KESTU PREFS\nOWNER: test\nVERSION: 1\n"
      "[BOLD MARKUP]\nStart=<b>;\nEnd=</b>;\nPrefix=((;\nSuffix=));\nNesting Level=2;\n[-- END --]\n"
      "[ITALIC MARKUP]\nEnd=</i>;\n[-- END --]\n"
      "[COLOUR]\nStart=<font c=\"[COLOUR]\">;\n[-- END --]\n";
  prefs* p = nullptr;
  ASSERT_EQ(prefsParse(&p, tpl, nullptr, nullptr, nullptr), 0);
  Markup* t = markupCreate(MARKUP_CHAR_COUNT);
  // Filled before the load with values unlike the template's: had the load applied the End-only
  // section, end would read </i> instead of </em>.
  ASSERT_EQ(markupSetC(&t[1], "<em>", "</em>", 7), 0);
  ASSERT_EQ(markupLoad(t, p), 0);
  EXPECT_EQ(text(t[0].start), u"<b>");
  EXPECT_EQ(text(t[0].end), u"</b>");
  EXPECT_EQ(text(t[0].prefix), u"((");
  EXPECT_EQ(text(t[0].suffix), u"))");
  EXPECT_EQ(t[0].nesting, 2);
  EXPECT_EQ(text(t[1].start), u"<em>");
  EXPECT_EQ(text(t[1].end), u"</em>");
  EXPECT_EQ(t[1].nesting, 7);
  // The quotes and the bracketed word stay part of the value; the absent End and Nesting Level
  // read as empty and 0.
  EXPECT_EQ(text(t[8].start), u"<font c=\"[COLOUR]\">");
  EXPECT_EQ(text(t[8].end), u"");
  EXPECT_EQ(t[8].nesting, 0);

  prefs* out = prefsCreate("test", 1);
  ASSERT_EQ(markupSave(t, out), 0);
  Markup* back = markupCreate(MARKUP_CHAR_COUNT);
  ASSERT_EQ(markupLoad(back, out), 0);
  for (int i = 0; i < MARKUP_CHAR_COUNT; ++i) {
    EXPECT_EQ(text(back[i].start), text(t[i].start)) << i;
    EXPECT_EQ(text(back[i].end), text(t[i].end)) << i;
    EXPECT_EQ(back[i].nesting, t[i].nesting) << i;
    // Compared with empty text rather than with t, since t[0] still holds (( and )) from the
    // template.
    EXPECT_EQ(text(back[i].prefix), u"") << i;
    EXPECT_EQ(text(back[i].suffix), u"") << i;
  }
  markupFree(back, MARKUP_CHAR_COUNT);
  markupFree(t, MARKUP_CHAR_COUNT);
  prefsFree(out);
  prefsFree(p);
}

}  // namespace
