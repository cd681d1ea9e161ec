/*
 * Checks the 16-bit string helpers for copying, comparing, searching, replacing, case changes,
 * escapes and text classification, mostly against literal expected values. Results from the
 * functions that allocate go into a small owner that frees them when the test ends, while search
 * results are compared as pointers into the caller's own text. Tables of cases drive the broader
 * tests, with the row index as the failure label. Functions that edit in place get writable
 * arrays, because a literal must not be modified.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "global/global.h"
#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "support/testsupport.h"

namespace {

using U16 = std::u16string;

// Owns a heap istr returned by the code under test.
struct Owned {
  // May be null, which str() shows as "<null>" so that a missing result fails a comparison instead
  // of crashing it. The block is released with free, so it has to come from malloc or a relative.
  ichar* p;
  explicit Owned(ichar* q) : p(q) {}
  ~Owned() { free(p); }
  U16 str() const { return p ? U16(p) : U16(u"<null>"); }
};

}  // namespace

TEST(Istr, CopiesAndBasics) {
  EXPECT_EQ(istrlen(nullptr), 0u);
  EXPECT_EQ(istrlen(u"abc"), 3u);

  ichar buf[8];
  EXPECT_EQ(istrcpy(buf, u"abc"), 3u);
  EXPECT_EQ(U16(buf), u"abc");
  istrcat(buf, u"de");
  EXPECT_EQ(U16(buf), u"abcde");

  // istrncpy terminates only when fewer than n units were copied.
  ichar n[6] = {'x', 'x', 'x', 'x', 'x', 0};
  istrncpy(n, u"ab", 3);
  EXPECT_EQ(U16(n), u"ab");
  // Three units fill the count exactly, so no terminator is written: the old x at indexes 3 and 4
  // shows through up to the zero at index 5, giving "abcxx".
  ichar m[6] = {'x', 'x', 'x', 'x', 'x', 0};
  istrncpy(m, u"abc", 3);
  EXPECT_EQ(U16(m), u"abcxx");
  istrncpy(m, u"zz", 0);
  EXPECT_EQ(U16(m), u"abcxx");

  Owned d(istrdup(u"h\u00e9llo"));
  EXPECT_EQ(d.str(), u"h\u00e9llo");
  EXPECT_EQ(istrdup(nullptr), nullptr);
  Owned tagged(istrdupTag(u"\uE000a\uE000b\uE000", "test"));
  // The removal works in place and returns the new length: five units less three U+E000 leaves 2.
  // The pointer stays the same, so the owner still frees the right block.
  EXPECT_EQ(istrRemoveUnit(tagged.p, 0xE000), 2u);
  EXPECT_EQ(tagged.str(), u"ab");
  EXPECT_EQ(istrdupTag(nullptr, "test"), nullptr);

  const ichar* t = u"a\u0141b";
  EXPECT_EQ(istrchr(t, 'b'), t + 2);
  EXPECT_EQ(istrchr(t, 0x41), nullptr);  // U+0141 is not the byte 0x41
  const ichar* f = u"my.file.pdf";
  // The result points at the last dot itself, index 7 here, not at the first dot or at the "p"
  // after it. A name whose only dot comes first has no extension.
  EXPECT_EQ(istrFindExtension(f), f + 7);
  EXPECT_EQ(istrFindExtension(u".hidden"), nullptr);

  EXPECT_EQ(istrHash(u""), 12345u);
  EXPECT_EQ(istrHash(nullptr), 12345u);
  // 12345 is the seed, which is why empty and null text both hash to it. The loop repeats the
  // mixing step in 32-bit arithmetic, so bits shifted out at the top are lost.
  uint32_t h = 12345;
  for (ichar u : U16(u"Tarvo")) h = u ^ ((h << 3) | (h >> 1));
  EXPECT_EQ(istrHash(u"Tarvo"), h);
}

TEST(Istr, Comparisons) {
  EXPECT_EQ(istrcmp(u"abc", u"abc"), 0);
  EXPECT_LT(istrcmp(u"abc", u"abd"), 0);
  EXPECT_GT(istrcmp(u"abcd", u"abc"), 0);
  EXPECT_EQ(istrcmp(nullptr, u"a"), 1);
  EXPECT_EQ(istricmp(u"\u00c9t\u00c9", u"\u00e9T\u00e9"), 0);
  EXPECT_EQ(istrncmp(u"abcX", u"abcY", 3), 0);
  EXPECT_EQ(istrncmp(u"a", u"b", 0), 0);
  EXPECT_EQ(istrnicmp(u"ABCx", u"abcy", 3), 0);
  EXPECT_EQ(istrcmpc(u"abc", "abc"), 0);
  EXPECT_NE(istrcmpc(u"\u00e9", "\xe9"), 0);  // bytes are signed: never equal above 127
  EXPECT_EQ(istrcmpc(u"a", nullptr), 1);
  EXPECT_EQ(istricmpc(u"\u00c9A", "\xe9" "a"), 0);  // unsigned bytes ignoring case
  EXPECT_EQ(istrnicmpc(u"HELLO world", "hello", 5), 0);
  EXPECT_EQ(istrcmpFirstExact(u"Abc", u"ABC"), 0);
  EXPECT_NE(istrcmpFirstExact(u"abc", u"ABC"), 0);
  EXPECT_EQ(istrcmpSkipDigits(u"a1b", u"a22b"), 0);
  // The second text ends early and the result is still 0, so a zero here does not mean that the
  // texts are equal or equally long.
  EXPECT_EQ(istrcmpSkipDigits(u"ab", u"a"), 0);
  EXPECT_LT(istrcmpSkipDigits(u"p12a", u"p3b"), 0);
  // Zero means that the text does start with "&amp;", as with a comparison; null and a cut-off
  // "&am" both give 1.
  EXPECT_EQ(istrStartsAmp(u"&amp;x"), 0);
  EXPECT_EQ(istrStartsAmp(u"&am"), 1);
  EXPECT_EQ(istrStartsAmp(nullptr), 1);
}

TEST(Istr, PlainSearch) {
  const ichar* t = u"Hello hello";
  EXPECT_EQ(istrstr(t, u"hello"), t + 6);
  EXPECT_EQ(istristr(t, u"HELLO"), t);
  // An empty search text finds nothing, unlike strstr, which would return the start of the text.
  EXPECT_EQ(istrstr(t, u""), nullptr);
  EXPECT_EQ(istristr(t, u""), nullptr);
  EXPECT_EQ(istrstr(t, u"hellos"), nullptr);
  const char* c = "xxABcab";
  EXPECT_EQ(cstristr(c, "cab"), c + 4);
  EXPECT_EQ(cstristr(c, "ab"), c + 2);
  EXPECT_EQ(cstristr(c, ""), nullptr);
}

TEST(Istr, WildcardFind) {
  struct Case {
    const char16_t* text;
    const char16_t* pattern;
    int exact;
    int start;  // -1: no match
    // Exclusive offset, as start is inclusive. For "x*b?" in "axbycxbz" the x is at 1, '*' takes
    // nothing, b is at 2 and '?' takes the y at 3, so the match runs from 1 to 4.
    int end;
  } cases[] = {
      {u"xabc", u"a?c", 1, 1, 4},
      {u"xxabcabc", u"a*", 1, 2, 8},       // a trailing '*' takes the rest
      {u"ac", u"a+c", 1, -1, 0},           // '+' needs at least one unit
      {u"abc", u"a+c", 1, 0, 3},
      {u"aab", u"ab", 1, 1, 3},
      {u"axcxc", u"a*c", 1, 0, 3},          // '*' inside: the earliest end
      {u"axbycxbz", u"x*b?", 1, 1, 4},
      {u"AXC", u"a?c", 0, 0, 3},
      {u"AXC", u"a?c", 1, -1, 0},
      {u"abc", u"abcd", 1, -1, 0},          // the text ends before the pattern
      {u"ab", u"*", 1, 0, 2},
      {u"abXcd", u"+c", 1, 0, 4},
      {u"ab", u"ab*", 1, 0, 2},
  };
  // The loop variable must stay a reference: the label is its address minus the start of the
  // array, which is meaningless for a copy.
  for (const Case& c : cases) {
    ichar* end = nullptr;
    ichar* m = istrWildFind(c.text, c.pattern, &end, c.exact);
    std::string label = std::to_string(&c - cases);
    if (c.start < 0) {
      EXPECT_EQ(m, nullptr) << label;
      continue;
    }
    // Has to stop the test on failure, since the offsets below are computed from this pointer.
    ASSERT_NE(m, nullptr) << label;
    EXPECT_EQ(m - c.text, c.start) << label;
    EXPECT_EQ(end - c.text, c.end) << label;
  }
}

TEST(Istr, WildcardFindStaysPolynomial) {
  // Plain backtracking would take exponential time on this pattern; the matcher must not.
  U16 text(20000, u'a');
  U16 pattern;
  for (int i = 0; i < 12; i++) pattern += u"*a";
  pattern += u"b";
  ichar* end = nullptr;
  EXPECT_EQ(istrWildFind(text.c_str(), pattern.c_str(), &end, 1), nullptr);
  // Appending may move the buffer, so c_str() is taken afresh for the search and for both offsets.
  // The leading '*' lets the match start at 0, and the only b forces it to run to the very end.
  text += u"b";
  ichar* m = istrWildFind(text.c_str(), pattern.c_str(), &end, 1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m - text.c_str(), 0);
  EXPECT_EQ(end - text.c_str(), static_cast<ptrdiff_t>(text.size()));
  // A long pattern of wildcards does not need a deep stack.
  U16 manyPlus(50000, u'+');
  U16 longText(60000, u'q');
  m = istrWildFind(longText.c_str(), manyPlus.c_str(), &end, 1);
  ASSERT_NE(m, nullptr);
  // Each '+' settles for one unit, so the match ends after 50,000 although 60,000 are available.
  EXPECT_EQ(end - m, 50000);
}

TEST(Istr, FindReplace) {
  // The meaning of this output depends on the outcome. A find without replacement gives the units
  // left from the match, 6 - 2 = 4 for "a cat."; a rejected whole-word match gives the offset
  // after it; a replacement gives the offset just after the inserted text.
  int32_t pos = -1;
  const ichar* t = u"a cat.";
  ichar* m = istrFindReplace(t, 0, u"cat", nullptr, 1, 0, 1, &pos);
  EXPECT_EQ(m, t + 2);
  EXPECT_EQ(pos, 4);  // units from the match to the end

  pos = -1;
  EXPECT_EQ(istrFindReplace(u"concatenate", 0, u"cat", nullptr, 1, 0, 1, &pos), nullptr);
  EXPECT_EQ(pos, 6);  // just after the rejected match

  pos = -1;
  Owned r(istrFindReplace(u"one two two", 0, u"TWO", u"2", 0, 0, 0, &pos));
  EXPECT_EQ(r.str(), u"one 2 two");
  EXPECT_EQ(pos, 5);
  // Continues from the previous result and its offset, 5, which lies past the inserted "2". The
  // remaining "two" starts at 6 and is replaced by nothing, so the offset becomes 6 + 0.
  Owned r2(istrFindReplace(r.p, pos, u"two", u"", 1, 0, 0, &pos));
  EXPECT_EQ(r2.str(), u"one 2 ");
  EXPECT_EQ(pos, 6);

  Owned w(istrFindReplace(u"see a1c here", 0, u"a?c", u"[$]", 1, 1, 0, &pos));
  EXPECT_EQ(w.str(), u"see [$] here");
  EXPECT_EQ(pos, 7);

  EXPECT_EQ(istrFindReplace(u"abc", 0, u"", u"x", 1, 0, 0, &pos), nullptr);
  EXPECT_EQ(istrFindReplace(u"abc", 9, u"a", u"x", 1, 0, 0, &pos), nullptr);
  EXPECT_EQ(istrFindReplace(nullptr, 0, u"a", u"x", 1, 0, 0, &pos), nullptr);
}

TEST(Istr, FindReplaceAll) {
  struct Case {
    const char16_t* text;
    const char16_t* pattern;
    const char16_t* replacement;
    int exact, wildcard, whole;
    const char16_t* expected;  // null: nothing replaced
  } cases[] = {
      {u"concatenate cat", u"cat", u"dog", 1, 0, 1, u"concatenate dog"},
      {u"cat concat cat", u"cat", u"dog", 1, 0, 1, u"dog concat dog"},
      {u"aaaa", u"a", u"aa", 1, 0, 0, u"aaaaaaaa"},  // the replacement is not searched again
      {u"aaaa", u"aa", u"", 1, 0, 0, u""},
      {u"Cat CAT", u"cat", u"x", 0, 0, 0, u"x x"},
      {u"f1 f22 g3", u"f+ ", u"-", 1, 1, 0, u"--g3"},
      {u"abc", u"*", u"z", 1, 1, 0, u"z"},
      {u"abc", u"zz", u"y", 1, 0, 0, nullptr},
      {u"concatenate", u"cat", u"dog", 1, 0, 1, nullptr},
  };
  for (const Case& c : cases) {
    Owned r(istrFindReplaceAll(c.text, c.pattern, c.replacement, c.exact, c.wildcard, c.whole));
    // Null and empty differ: removing "aa" from "aaaa" returns an allocated empty string, while a
    // pattern that is not found returns null.
    if (c.expected) {
      EXPECT_EQ(r.str(), U16(c.expected)) << (&c - cases);
    } else {
      EXPECT_EQ(r.p, nullptr) << (&c - cases);
    }
  }
  // Without a replacement: the first accepted match inside the caller's text.
  const ichar* t = u"concatenate cat";
  // Not wrapped in an owner, because the pointer lies inside the literal and must not be freed.
  // The "cat" within "concatenate" is passed over as it is not a whole word.
  EXPECT_EQ(istrFindReplaceAll(t, u"cat", nullptr, 1, 0, 1), t + 12);
}

TEST(Istr, CaseChanges) {
  tarvotest::GlobalScope g;
  ichar buf[64];
  istrChangeCase(buf, u"hello, WORLD/x", 1);
  EXPECT_EQ(U16(buf), u"HELLO, WORLD/X");
  istrChangeCase(buf, u"\u00c9T\u00c9", 2);
  EXPECT_EQ(U16(buf), u"\u00e9t\u00e9");
  istrChangeCase(buf, u"the war of the worlds/ok", 3);
  EXPECT_EQ(U16(buf), u"The War Of The Worlds/ok");
  U16 keep = u"keep";
  std::copy(keep.begin(), keep.end(), buf);
  // The copy above brings no terminator, so it is added by hand. The unknown mode 7 must then
  // leave the buffer untouched.
  buf[4] = 0;
  istrChangeCase(buf, u"other", 7);
  EXPECT_EQ(U16(buf), u"keep");

  struct Case {
    const char16_t* in;
    const char16_t* out;
  } titles[] = {
      {u"the war of the worlds", u"The War of the Worlds"},
      {u"a tale for TWO", u"A Tale for Two"},
      {u"The war", u"The war"},  // already in title case: left as it is
      {u"of mice and men", u"Of Mice and Men"},
      {u"in/of position x", u"In/of position X"},
      {u"don't stop", u"Don't Stop"},
  };
  for (const Case& c : titles) {
    // Reset for each title because the call updates it; a leftover value would make the first word
    // look like a continuation.
    int state = 1;
    istrTitleCase(buf, c.in, 3, &state);
    EXPECT_EQ(U16(buf), U16(c.out));
  }
  // A text given in pieces is cased as one.
  int state = 1;
  istrTitleCase(buf, u"the wa", 3, &state);
  EXPECT_EQ(U16(buf), u"The Wa");
  EXPECT_EQ(state, 2);
  // Reuses the state left by "the wa", so the R continues that word and is lowered, and "OF" is
  // not treated as the first word of a title.
  istrTitleCase(buf, u"R OF THE worlds", 3, &state);
  EXPECT_EQ(U16(buf), u"r of the Worlds");

  ichar t[] = u"MiXeD";
  istrlwr(t);
  EXPECT_EQ(U16(t), u"mixed");
  istrupr(t);
  EXPECT_EQ(U16(t), u"MIXED");
}

TEST(Istr, SpacesLinesAndEscapes) {
  ichar a[] = u"a   b";
  EXPECT_EQ(istrCollapseSpaces(a), 3u);
  EXPECT_EQ(U16(a), u"a b");
  ichar b[] = u"   x \t\n y  ";
  istrCollapseSpaces(b);
  // The leading run of three keeps two spaces, while the later runs, tab and newline included,
  // shrink to one.
  EXPECT_EQ(U16(b), u"  x y ");

  ichar c[] = u"a\nb\n";
  EXPECT_EQ(istrLFtoSpace(c), 2);
  EXPECT_EQ(U16(c), u"a b ");

  Owned crlf(istrCRtoCRLF(u"a\rb\r\n"));
  // Each CR gains an LF even where one already follows, so the existing CRLF ends up with two.
  EXPECT_EQ(crlf.str(), u"a\r\nb\r\n\n");
  EXPECT_EQ(istrCRtoCRLF(u""), nullptr);

  Owned un(istrdupUnescape(u"a\\\\b\\nc\\rd\\te\\"));
  // This variant converts only the escaped backslash, \n and \r; the \t and the final lone
  // backslash stay as written.
  EXPECT_EQ(un.str(), u"a\\b\nc\rd\\te\\");

  // Octal takes at most three digits, so \1012 is 0101, "A", followed by "2". Octal 777 is 511,
  // and 511 - 256 = 255 gives U+00FF.
  struct Case {
    const char16_t* in;
    U16 out;
  } cases[] = {
      {u"\\x41!", u"A!"},
      {u"\\101", u"A"},
      {u"\\1012", u"A2"},
      {u"a\\\nb", u"ab"},
      {u"a\\\r\n\r\nb", u"ab"},
      {u"\\\\\\n\\r\\t", u"\\\n\r\t"},
      {u"\\x263Az", u"\u263az"},
      {u"\\x26", u"&"},
      {u"a\\xq", u"a"},  // no digits: the value 0 ends the text
      {u"\\q\\", u"q"},
      {u"\\7", U16(1, u'\7')},
      {u"\\777", U16(1, u'\xff')},  // modulo 256
  };
  for (const Case& k : cases) {
    U16 s(k.in);
    s.push_back(0);
    istrUnescape(s.data());
    // Reading through c_str() stops at the terminator the call wrote, since the string's own size
    // does not shrink with the text.
    EXPECT_EQ(U16(s.c_str()), k.out) << (&k - cases);
  }

  ichar sp[] = u"a%20b%2c%";
  istrUnescapeSpaces(sp);
  // Only %20 becomes a space; any other percent sign here is dropped and the characters after it
  // are kept.
  EXPECT_EQ(U16(sp), u"a b2c");

  char* h = escapeHtmlSpaces("my file name.pdf");
  EXPECT_STREQ(h, "my%20file%20name.pdf");
  free(h);
}

TEST(Istr, Predicates) {
  struct {
    const char16_t* text;
    int isNumber;
  } numbers[] = {{u"(xii)", 1},  {u"[12]", 1},  {u"page 3", 1}, {u"()", 0}, {u"i", 0},
                 {u"(ab", 0},    {u" {iv} ", 1}, {u"xiv.", 1}, {u"xivy", 0}, {u"ii", 1},
                 {u"[a]", 0}};
  for (auto& n : numbers) EXPECT_EQ(istrIsNumber(n.text), n.isNumber) << (&n - numbers);
  EXPECT_EQ(istrIsNumber(U16(100, u'1').c_str()), 0);
  // 99 digits are accepted and 100 are refused, which pins the length limit from both sides.
  EXPECT_EQ(istrIsNumber(U16(99, u'1').c_str()), 1);

  EXPECT_EQ(istrRomanIndex(u"i"), 0);
  EXPECT_EQ(istrRomanIndex(u"ii"), 1);
  EXPECT_EQ(istrRomanIndex(u"XII)"), 11);
  EXPECT_EQ(istrRomanIndex(u"viii. x"), 7);
  EXPECT_EQ(istrRomanIndex(u"L"), 49);
  // The index counts from zero, so "i" and an invalid numeral both give 0 and the result alone
  // cannot tell them apart.
  EXPECT_EQ(istrRomanIndex(u"vix"), 0);

  struct {
    const char16_t* text;
    int stop;
  } stops[] = {{u"end.", 1},   {u"end", 0},       {u"end,", 0}, {u"x (", 0},  {u"a \u00ad", 0},
               {u"done!  ", 1}, {u"quote\"\ue000 ", 1}, {u"wait...", 0}, {u"...", 1}, {u"", 0},
               {u"x@", 0},     {u"1", 0}};
  // Trailing spaces do not hide the stop in "done!  ". An ellipsis after a word does not count,
  // though "..." alone does.
  for (auto& s : stops) EXPECT_EQ(istrEndsWithStop(s.text), s.stop) << (&s - stops);

  EXPECT_EQ(istrFirstNotLower(u"  word"), 0);
  EXPECT_EQ(istrFirstNotLower(u"Word"), 1);
  EXPECT_EQ(istrFirstNotLower(u"1word"), 1);
  EXPECT_EQ(istrFirstNotLower(u"\u00e9t\u00e9"), 0);
}

TEST(Istr, Snippets) {
  tarvotest::GlobalScope g;
  EXPECT_STREQ(istrsnippet(u"a\u263a\ue000b\n"), "a<263a>b<000a>");
  EXPECT_STREQ(istrSnippetN(u"abcdef", 3), "abc");
  EXPECT_STREQ(istrsnippet(nullptr), "");
  // Long texts stop before 2,000 bytes and are always terminated.
  U16 many(1000, u'\u2022');
  const char* s = istrsnippet(many.c_str());
  EXPECT_EQ(strlen(s), 1998u);  // the 333rd escape starts at 1,992, the next would at 1,998
  U16 plain(5000, u'z');
  // One-byte characters can fill all 1,999 places before the terminator; six-byte escapes stop at
  // 1,998 because none is cut in half.
  EXPECT_EQ(strlen(istrsnippet(plain.c_str())), 1999u);

  CodeString* cs = codeStringFromIstr(u"A\u00e9", nullptr);
  EXPECT_STREQ(icsnippet(cs), "A<00e9>");
  free(cs);
  EXPECT_STREQ(icsnippet(nullptr), "");
}

TEST(Istr, Ligatures) {
  EXPECT_STREQ(getLigatureExpansion(0xFB03), "ffi");
  EXPECT_EQ(getLigatureExpansion(u'f'), nullptr);
  Owned a(expandLigatures(u"\ufb03"));
  EXPECT_EQ(a.str(), u"ffi");
  Owned b(expandLigatures(u"x\u2103\u2115"));
  EXPECT_EQ(b.str(), u"x\u00b0C'N'");
  // Roman numeral VIII expands to four units: more than three times the text.
  Owned c(expandLigatures(u"\u2167"));
  EXPECT_EQ(c.str(), u"VIII");
  Owned d(expandLigatures(u"\u2177\u2177\u2177"));
  EXPECT_EQ(d.str(), u"viiiviiiviii");
  Owned e(expandLigatures(u"\u2079\u2080"));
  EXPECT_EQ(e.str(), u"90");
}

TEST(Istr, XmlKeyValueAndControlChars) {
  Owned v(getXMLKeyVal(u"<a><Title>Fish &amp; Chips</Title>", u"<Title"));
  EXPECT_EQ(v.str(), u"Fish & Chips");
  Owned empty(getXMLKeyVal(u"<t></t>", u"<t"));
  // An element without content gives an allocated empty string, whereas a missing key, closing
  // part or value gives null.
  EXPECT_EQ(empty.str(), u"");
  EXPECT_EQ(getXMLKeyVal(u"<t>no end", u"<t"), nullptr);
  EXPECT_EQ(getXMLKeyVal(u"abc<t", u"<t"), nullptr);
  EXPECT_EQ(getXMLKeyVal(u"abc", u"<t"), nullptr);

  ichar t[] = u"a\x01\tb\r\n\u2011c";
  size_t n = istrStripControlChars(t, istrlen(t));
  // Eight units lose U+0001 and the LF after the CR, leaving six. The tab and CR survive, and the
  // non-breaking hyphen U+2011 becomes a plain one.
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(U16(t), u"a\tb\r-c");
}
