/*
 * Checks the rules that replace characters and set flags for fonts chosen by name pattern.
 * Settings text goes through prefsReadFile into a prefs object, and kvoInputMapLoad turns its font
 * map sections into entries, which the lookups, getters and kvoInputMapRun then consult. Other
 * tests build entries with the setters, save them to a prefs file and load them back, or merge one
 * map into another. Maps and prefs are freed separately, and a loaded map outlives the prefs it
 * came from. Each test creates a GlobalScope before it touches a map.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "global/kvoInputMap.h"
#include "global/kvoOutputMap.h"
#include "global/prefsRead.h"
#include "global/prefsWrite.h"
#include "support/testsupport.h"

namespace {

const std::string kHead = "KESTU PREFS\nOWNER:Tester\nVERSION:3\n\n";

// Puts the common file head before the sections, so callers supply sections alone. The caller
// frees the result with prefsFree and must check it for null: a failed read is only recorded here,
// since a fatal assertion cannot be used in a function that returns a value.
prefs* readSettings(const tarvotest::TempDir& dir, const std::string& sections) {
  std::string path = dir.file("fontmaps.cfg");
  tarvotest::writeFile(path, kHead + sections);
  prefs* p = nullptr;
  EXPECT_EQ(prefsReadFile(&p, path.c_str(), nullptr, nullptr), 0) << kvoErrorMessage();
  return p;
}

// Passes the end of the buffer as the limit and builds the result from the returned length, not
// from a terminator. A negative return becomes a marker text, so that failure differs from an
// empty result.
std::u16string run(InputMap* map, const char* font, const std::u16string& text, size_t room = 100) {
  std::vector<ichar> out(room, u'#');
  int32_t n = kvoInputMapRun(map, font, out.data(), out.data() + room, text.c_str());
  if (n < 0) return u"<fail>";
  return std::u16string(out.data(), static_cast<size_t>(n));
}

std::u16string str(const ichar* text) { return text ? std::u16string(text) : u"<null>"; }

// The keys show the ways to write a code: 055 is octal and x2D hexadecimal, both meaning 45, while
// d173 and d65 are decimal. The space before Times* is not part of the pattern that gets loaded.
const char kFamilies[] =
    "[FONT MAP:*]\n"
    "Serif =false;\n"
    "x41 =any;\n"
    "[-- END --]\n\n"
    "[FONT MAP: Times*]\n"
    "Serif =true;\n"
    "Symbol =1;\n"
    "Superscript =TRUE;\n"
    "Glyph Names =yes;\n"
    "Glyph Format =<%s>;\n"
    "055 =minus;\n"
    "x2D =-;\n"
    "d173 =soft;\n"
    "d65 =Times A;\n"
    "x4E2D =middle;\n"
    "[-- END --]\n\n";

}  // namespace

TEST(InputMap, LoadFamiliesAndRunText) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  // The two sections in both file orders: a catch-all loaded first must not take the
  // family's rules.
  std::string first = kFamilies;
  size_t split = first.find("[FONT MAP: Times*]");
  std::string orders[] = {first, first.substr(split) + first.substr(0, split)};
  for (const std::string& text : orders) {
    // The extra section has a key that looks like a character code, but its name is not a font
    // map's; the count of exactly two entries below shows that it was left alone.
    prefs* p = readSettings(dir, text + "[OTHER]\nx41 =not a font map;\n[-- END --]\n");
    ASSERT_NE(p, nullptr);
    InputMap* map = kvoInputMapCreate();
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(kvoInputMapLoad(map, p), 0) << kvoErrorMessage();
    ASSERT_NE(map->fontMaps, nullptr);
    ASSERT_NE(map->fontMaps->next, nullptr);
    EXPECT_EQ(map->fontMaps->next->next, nullptr);

    FontMap* times = kvoInputMapFind(map, "times-roman");
    FontMap* any = kvoInputMapFind(map, "Helvetica");
    ASSERT_NE(times, nullptr);
    ASSERT_NE(any, nullptr);
    EXPECT_STREQ(times->pattern, "Times*");
    EXPECT_STREQ(any->pattern, "*");

    // A becomes "Times A", the hyphen stays a hyphen, U+4E2D becomes "middle", U+00AD becomes
    // "soft", and z has no rule and is copied. Helvetica below gets the rules of "*" alone.
    EXPECT_EQ(run(map, "Times-Bold", u"A-\u4E2D\u00ADz"), u"Times A-middlesoftz");
    EXPECT_EQ(run(map, "Helvetica", u"A-\u4E2D"), u"any-\u4E2D");

    EXPECT_EQ(kvoInputMapGetSerif(map, "Times-Bold"), 1);
    EXPECT_EQ(kvoInputMapGetSerif(map, "Helvetica"), 0);
    EXPECT_EQ(kvoInputMapGetSymbol(map, "Times-Bold"), 1);
    EXPECT_EQ(kvoInputMapGetSymbol(map, "Helvetica"), -1);  // unknown: not in the section
    EXPECT_EQ(kvoInputMapGetMonospace(map, "Times-Bold"), -1);
    EXPECT_EQ(kvoInputMapGetSuperscript(map, "Times-Bold"), 1);
    EXPECT_EQ(kvoInputMapGetGlyphNames(map, "Times-Bold"), 0);  // "yes" is neither a number nor true
    EXPECT_EQ(kvoInputMapGetSubscript(map, "Times-Bold"), 0);

    const ichar *start, *end, *format;
    // A glyph format and a start and end pair exclude each other: the entry with a format reports
    // a null start, and the one without falls back to square brackets and a null format.
    kvoInputMapGetGlyphFormat(map, "Times-Bold", &start, &end, &format);
    EXPECT_EQ(str(format), u"<%s>");
    EXPECT_EQ(start, nullptr);
    kvoInputMapGetGlyphFormat(map, "Helvetica", &start, &end, &format);
    EXPECT_EQ(str(start) + str(end), u"[]");
    EXPECT_EQ(format, nullptr);

    // Code 45 named twice: the later entry counts. The lowest code whose replacement starts
    // with '-' is the hyphen.
    ichar buf[KVO_INPUT_MAP_CHAR_BUFFER];
    EXPECT_EQ(kvoInputMapGetChar(map, "Times", '-', buf), 1);
    EXPECT_EQ(kvoInputMapGetHyphen(map, "Times"), u'-');
    EXPECT_EQ(kvoInputMapGetHyphen(map, "Helvetica"), u'-');
    EXPECT_EQ(kvoInputMapGetChar(map, "Helvetica", 'B', buf), -1);
    kvoInputMapFree(map);
    prefsFree(p);
  }

  // A soft hyphen as the only replacement beginning with '-' becomes the font's hyphen.
  prefs* p = readSettings(dir, "[FONT MAP:Dingbats]\nd173 =-;\nd45 =dash;\n[-- END --]\n");
  InputMap* map = kvoInputMapCreate();
  ASSERT_EQ(kvoInputMapLoad(map, p), 0);
  // Code 45 is replaced by "dash", which does not begin with a hyphen, so the search goes on to
  // 173.
  EXPECT_EQ(kvoInputMapGetHyphen(map, "dingbats"), 173);
  kvoInputMapFree(map);
  prefsFree(p);
}

TEST(InputMap, FindRunAndDefaults) {
  tarvotest::GlobalScope g;
  InputMap* map = kvoInputMapCreate();
  ASSERT_NE(map, nullptr);
  // This name is ignored even in a map without entries, and unlike the patterns it is compared
  // with regard to case.
  EXPECT_TRUE(kvoInputMapIgnore(map, "EditControl"));
  EXPECT_FALSE(kvoInputMapIgnore(map, "editcontrol"));
  EXPECT_FALSE(kvoInputMapIgnore(map, nullptr));
  EXPECT_FALSE(kvoInputMapHasFont(map, "Arial"));
  EXPECT_EQ(kvoInputMapGetSymbol(map, "Arial"), 0);
  EXPECT_EQ(kvoInputMapGetSerif(map, "Arial"), -1);
  EXPECT_EQ(kvoInputMapGetHyphen(map, "Arial"), u'-');
  EXPECT_EQ(kvoInputMapGetOutputMap(map, "Arial"), nullptr);
  // Setting a hyphen does not create an entry, so it fails when no pattern matches;
  // kvoInputMapSetChar, used further down, creates one.
  EXPECT_EQ(kvoInputMapSetHyphen(map, "Arial", 0x2010), KVO_ERR_NO_SUCH_OBJECT);
  EXPECT_STREQ(kvoErrorMessage(), "Font Map: 'Arial'");

  // Without an entry the text is copied when its length plus two units fit.
  EXPECT_EQ(run(map, "Arial", u"abc", 5), u"abc");
  EXPECT_EQ(run(map, "Arial", u"abc", 4), u"<fail>");
  EXPECT_STREQ(kvoErrorMessage(), "kvoInputMapRun");

  // Longest matching pattern wins; among equal lengths the newest.
  ASSERT_NE(kvoInputMapSetTable(map, "*"), nullptr);
  ASSERT_NE(kvoInputMapSetTable(map, "Ari?l*"), nullptr);
  ASSERT_NE(kvoInputMapSetTable(map, "*Bold*"), nullptr);
  ASSERT_NE(kvoInputMapSetTable(map, "*Italic"), nullptr);
  // The pattern lengths are 1 for "*", 6 for "Ari?l*" and "*Bold*", and 7 for "*Italic".
  // ARIAL-BoldItalic matches all four and takes the longest; ARIAL-Bold matches three, and the tie
  // at 6 goes to "*Bold*", which was added later.
  struct Case {
    const char* font;
    const char* pattern;
  } cases[] = {{"Arial", "Ari?l*"},       {"ARIAL-Bold", "*Bold*"},  // equal lengths: the newer
               {"ARIAL-BoldItalic", "*Italic"}, {"Verdana-Bold", "*Bold*"},
               {"Courier", "*"},               {"Verdana-BoldItalic", "*Italic"}};
  for (const Case& c : cases) {
    FontMap* e = kvoInputMapFind(map, c.font);
    ASSERT_NE(e, nullptr) << c.font;
    EXPECT_STREQ(e->pattern, c.pattern) << c.font;
  }

  // Setters work on the matching entry: a new pattern that an existing one matches changes it.
  int created = -1;
  ASSERT_EQ(kvoInputMapSetChar(map, "Courier", 'x', u"ex", &created), 0);
  EXPECT_EQ(created, 0);
  ASSERT_EQ(kvoInputMapSetIgnore(map, "*Italic", 1), 0);
  EXPECT_TRUE(kvoInputMapIgnore(map, "Verdana-Italic"));
  EXPECT_EQ(run(map, "Verdana-Italic", u"gone"), u"");
  // The replacement set through Courier went into the "*" entry, so Verdana has it too.
  EXPECT_EQ(run(map, "Verdana", u"x"), u"ex");
  ASSERT_EQ(kvoInputMapSetHyphen(map, "Verdana", 0), 0);
  EXPECT_EQ(kvoInputMapGetHyphen(map, "Verdana"), u'-');

  // The name is matched like a font name, so this removes the "Ari?l*" entry and leaves "*" to
  // answer for Arial.
  kvoInputMapRemove(map, "Arial");
  FontMap* e = kvoInputMapFind(map, "Arial");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->pattern, "*");
  kvoInputMapRemove(map, "nothing here");  // "*" matches and goes
  EXPECT_FALSE(kvoInputMapHasFont(map, "Courier"));
  kvoInputMapFree(map);

  // A new entry: created flag, flags 0, glyph start and end, codes set in one go.
  map = kvoInputMapCreate();
  ASSERT_EQ(kvoInputMapSetChar(map, "Symbol", 0xE002, u"x", &created), 0);
  EXPECT_EQ(created, 1);
  e = kvoInputMapFind(map, "symbol");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->symbol, 0);
  EXPECT_EQ(str(e->glyphStart) + str(e->glyphEnd), u"[]");
  std::vector<const ichar*> codes(256, nullptr);
  codes['a'] = u"\u03b1";
  // Code 0 cannot occur in zero-terminated text, so U+E002 reaches its replacement; this one
  // therefore overrides the "x" set above. In the run below, b has no replacement and is copied,
  // and U+E001 gives a space.
  codes[0] = u"NUL";
  ASSERT_EQ(kvoInputMapSetCodes(map, "Symbol", codes.data()), 0);
  EXPECT_EQ(run(map, "Symbol", u"ab\uE002\uE001"), u"\u03b1bNUL ");
  ASSERT_EQ(kvoInputMapSetGlyphFormat(map, "Symbol", nullptr, nullptr, u"g%d"), 0);
  // Setting a start and end clears the format set just before, so the last call decides which of
  // the two styles applies.
  ASSERT_EQ(kvoInputMapSetGlyphFormat(map, "Symbol", u"{", u"}", nullptr), 0);
  const ichar *start, *end, *format;
  kvoInputMapGetGlyphFormat(map, "Symbol", &start, &end, &format);
  EXPECT_EQ(str(start) + str(end) + str(format), u"{}<null>");
  kvoInputMapFree(map);
  kvoInputMapFree(nullptr);
}

TEST(InputMap, SaveLoadAndMerge) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  InputMap* map = kvoInputMapCreate();
  ASSERT_EQ(kvoInputMapSetSymbol(map, "Wingdings*", 1), 0);
  ASSERT_EQ(kvoInputMapSetSerif(map, "Wingdings*", 0), 0);
  ASSERT_EQ(kvoInputMapSetMonospace(map, "Wingdings*", -1), 0);
  // Any such non-zero value counts as true: the 5 comes back as 1 after saving and loading.
  ASSERT_EQ(kvoInputMapSetSubscript(map, "Wingdings*", 5), 0);
  ASSERT_EQ(kvoInputMapSetPreserveLineBreaks(map, "Wingdings*", 1), 0);
  ASSERT_EQ(kvoInputMapSetGlyphNames(map, "Wingdings*", 1), 0);
  ASSERT_EQ(kvoInputMapSetChar(map, "Wingdings*", 0, u"nul", nullptr), 0);
  ASSERT_EQ(kvoInputMapSetChar(map, "Wingdings*", 0x21, u"\u270F;\\", nullptr), 0);
  ASSERT_EQ(kvoInputMapSetChar(map, "Wingdings*", 0xF0AD, std::u16string(200, u'w').c_str(), nullptr), 0);
  ASSERT_EQ(kvoInputMapSetGlyphFormat(map, "Wingdings*", nullptr, nullptr, u"(%s)"), 0);
  ASSERT_EQ(kvoInputMapSetIgnore(map, "Hidden", 1), 0);

  prefs* p = prefsCreate("Tester", 1);
  ASSERT_EQ(kvoInputMapSave(map, p), 0);
  std::string path = dir.file("saved.cfg");
  ASSERT_EQ(prefsWrite(p, path.c_str()), 0);
  prefsFree(p);
  std::string file = tarvotest::readFile(path);
  EXPECT_NE(file.find("[FONT MAP:Wingdings*]\nIgnore =false;\n"), std::string::npos);
  // Code 0x21 is written as three decimal digits, 033. The semicolon and the backslash each get a
  // backslash in front, since a bare semicolon would end the value.
  EXPECT_NE(file.find("\nd033 =\xe2\x9c\x8f\\;\\\\;\n"), std::string::npos);
  // The search is limited to the text before the first end mark, because the section for Hidden
  // does write all its flags.
  std::string wingdings = file.substr(0, file.find("[-- END --]"));
  EXPECT_EQ(wingdings.find("Monospace"), std::string::npos);  // unknown stays unknown

  p = nullptr;
  ASSERT_EQ(prefsReadFile(&p, path.c_str(), nullptr, nullptr), 0);
  InputMap* back = kvoInputMapCreate();
  ASSERT_EQ(kvoInputMapLoad(back, p), 0) << kvoErrorMessage();
  prefsFree(p);
  EXPECT_EQ(kvoInputMapGetSymbol(back, "Wingdings-Regular"), 1);
  EXPECT_EQ(kvoInputMapGetSerif(back, "Wingdings-Regular"), 0);
  EXPECT_EQ(kvoInputMapGetMonospace(back, "Wingdings-Regular"), -1);
  EXPECT_EQ(kvoInputMapGetSubscript(back, "Wingdings-Regular"), 1);
  EXPECT_EQ(kvoInputMapGetPreserveLineBreaks(back, "Wingdings-Regular"), 1);
  EXPECT_EQ(kvoInputMapGetGlyphNames(back, "Wingdings-Regular"), 1);
  EXPECT_TRUE(kvoInputMapIgnore(back, "hidden"));
  EXPECT_FALSE(kvoInputMapIgnore(back, "Wingdings"));
  EXPECT_EQ(run(back, "Wingdings", u"!\uE002\uE001", 300), u"\u270F;\\nul ");
  // Only 149 of the 200 units set come back, although the output buffer has room for 300.
  EXPECT_EQ(run(back, "Wingdings", u"\uF0AD", 300), std::u16string(149, u'w'));
  const ichar* format = nullptr;
  kvoInputMapGetGlyphFormat(back, "Wingdings", nullptr, nullptr, &format);
  EXPECT_EQ(str(format), u"(%s)");

  // Merge: the destination's entry of the same pattern takes the flags, hyphen, glyph start
  // and end and the replacements; a missing entry is made.
  InputMap* dest = kvoInputMapCreate();
  ASSERT_EQ(kvoInputMapSetChar(dest, "Wingdings*", 'q', u"also kept", nullptr), 0);
  ASSERT_EQ(kvoInputMapSetSerif(dest, "Wingdings*", 1), 0);
  ASSERT_EQ(kvoInputMapSetChar(dest, "*", 'q', u"kept", nullptr), 0);
  ASSERT_EQ(kvoInputMapSetHyphen(map, "Wingdings*", 0x2212), 0);
  ASSERT_EQ(kvoInputMapMerge(dest, map), 0);
  EXPECT_EQ(kvoInputMapGetSerif(dest, "Wingdings"), 0);
  EXPECT_EQ(kvoInputMapGetHyphen(dest, "Wingdings"), 0x2212);
  EXPECT_TRUE(kvoInputMapIgnore(dest, "Hidden"));
  // The source has no rule for q, so the destination's own rule survives the merge. Courier still
  // uses "*", which gained nothing: its exclamation mark stays as it is.
  EXPECT_EQ(run(dest, "Wingdings", u"!q", 300), u"\u270F;\\also kept");
  EXPECT_EQ(run(dest, "Courier", u"!q", 300), u"!kept");
  kvoInputMapFree(dest);
  kvoInputMapFree(back);

  // A pattern too long for a section name is left out and reported after the rest.
  ASSERT_NE(kvoInputMapSetTable(map, std::string(51, 'L').c_str()), nullptr);
  p = prefsCreate("Tester", 1);
  EXPECT_EQ(kvoInputMapSave(map, p), KVO_ERR_LIMIT);
  EXPECT_EQ(prefsCountEntries(p, "FONT MAP:Hidden"), 11);  // 8 flags, glyph start and end, U+E001
  prefsFree(p);
  kvoInputMapFree(map);
}

TEST(InputMap, LoadRejectsBadCodes) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  // A null message marks a load that succeeds. The first code, x10000, is 65536, one more than 16
  // bits hold; the second has no prefix and so is read as octal, where 9 is not a digit; the third
  // is a quote with no character after it to take the code from.
  struct Case {
    const char* section;
    int rc;
    const char* message;
  } cases[] = {
      {"[FONT MAP:F]\nx10000 =big;\n[-- END --]\n", KVO_ERR_PARSE, "Invalid character code 'x10000' in [FONT MAP:F]"},
      {"[FONT MAP:F]\n9 =not octal;\n[-- END --]\n", KVO_ERR_PARSE, "Invalid character code '9' in [FONT MAP:F]"},
      {"[FONT MAP:F]\n' =no byte;\n[-- END --]\n", KVO_ERR_PARSE, "Invalid character code ''' in [FONT MAP:F]"},
      // "d" without a digit is no code key for font maps: skipped.
      {"[FONT MAP:F]\ndescription =x;\nd65 =A;\n[-- END --]\n", 0, nullptr},
  };
  for (const Case& c : cases) {
    prefs* p = readSettings(dir, c.section);
    ASSERT_NE(p, nullptr);
    InputMap* map = kvoInputMapCreate();
    EXPECT_EQ(kvoInputMapLoad(map, p), c.rc) << c.section;
    if (c.message) {
      EXPECT_STREQ(kvoErrorMessage(), c.message);
    }
    // A map whose load failed still belongs to the caller and is freed like any other.
    kvoInputMapFree(map);
    prefsFree(p);
  }
}
