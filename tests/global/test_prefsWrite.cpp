/*
 * Checks how settings are held in memory and written out as text. The tests fill a prefs through
 * the set calls, then examine it through the iterators, the struct's own fields, the bytes written
 * or the result codes. New sections go to the front of the list and new entries to the back, and
 * the expected strings rely on both. The layout test also compares its text with a real file and
 * reads that file back, to show that escapes and line breaks lose nothing.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "global/kvoError.h"
#include "global/prefsRead.h"
#include "global/prefsWrite.h"
#include "support/testsupport.h"

namespace {

// Captures the output in memory. The buffer and its size are settled once the stream is closed, so
// fclose must come before the string is built. The buffer is the caller's to free.
std::string written(const prefs* p) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  EXPECT_EQ(prefsWriteStream(p, f), 0);
  fclose(f);
  std::string out(data, size);
  free(data);
  return out;
}

// Joins a section's entries in stored order, so one string shows order, duplicates and replacement
// at once. A section that does not exist gives an empty string.
std::string keysOf(const prefs* p, const char* section) {
  std::string out;
  PrefsEntry* c = prefsFirstEntry(p, section);
  char key[PREFS_KEY_MAX + 1];
  char16_t* value;
  while (prefsNextEntry(&c, key, &value)) {
    out += std::string(key) + "=";
    // Narrowing each unit to char is enough because the values listed through this helper are
    // plain ASCII.
    for (char16_t* u = value; *u; u++) out += static_cast<char>(*u);
    out += ";";
    free(value);
  }
  return out;
}

}  // namespace

TEST(PrefsWrite, ExactLayout) {
  tarvotest::GlobalScope g;
  prefs* p = prefsCreate("Tarvo", 7);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(prefsSetStr(p, "First", "Alpha", "one"), 0);
  ASSERT_EQ(prefsSetStr(p, "First", "Beta", " two"), 0);
  ASSERT_EQ(prefsSetStr(p, "First", "Empty", ""), 0);
  ASSERT_EQ(prefsSetStr(p, "Second", "Esc", "a;b\\c"), 0);
  // The literal is split because a hex escape takes in every hex digit after it: joined up, x01A
  // would be one character.
  ASSERT_EQ(prefsSetIstr(p, "Second", "Ctl", u"x\x01" u"A"), 0);
  ASSERT_EQ(prefsSetIstr(p, "Second", "Lines", u"l1\n#l2\r\nl3#"), 0);
  ASSERT_EQ(prefsSetIstr(p, "Second", "Uni", u"\u00e9\u20ac\U0001F600"), 0);
  ASSERT_EQ(prefsSetIstr(p, "Second", "Lone", u"x\xD83Dy"), 0);
  ASSERT_EQ(prefsSetStr(p, "Second", "Long", std::string(100, 'a').c_str()), 0);
  // After 76 letters the line is one short of 77, so the three-byte euro sign still goes on it
  // whole and the break comes before b. The b has its own literal because it is a hex digit too.
  ASSERT_EQ(prefsSetStr(p, "Second", "Split", (std::string(76, 'a') + "\xe2\x82\xac" "b").c_str()), 0);
  // Here 77 letters fill the line, so the break comes before the escape, keeping backslash and
  // semicolon together.
  ASSERT_EQ(prefsSetStr(p, "Second", "Esc77", (std::string(77, 'a') + ";").c_str()), 0);
  ASSERT_EQ(prefsSetStr(p, "Second", "Break77", (std::string(77, 'a') + "\nb").c_str()), 0);
  // The newest section comes first, while entries keep the order in which they were set. The 77
  // characters are counted from the start of the value, not of the key: 100 letters give 77 and
  // 23.
  std::string expected =
      "KESTU PREFS\nOWNER:Tarvo\nVERSION:7\n\n"
      "[Second]\n"
      "Esc =a\\;b\\\\c;\n"
      "Ctl =x\\x0001A;\n"  // four digits: the following 'A' stays a letter
      "Lines =l1\n\\#l2\r\nl3#;\n"  // a '#' that starts a line cannot read back as an include
      "Uni =\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80;\n"  // a surrogate pair is one sequence
      "Lone =x\xed\xa0\xbdy;\n"  // a lone surrogate on its own, and read back as it was
      "Long =" + std::string(77, 'a') + "\\\n" + std::string(23, 'a') + ";\n"
      "Split =" + std::string(76, 'a') + "\xe2\x82\xac\\\nb;\n"  // never inside a sequence
      "Esc77 =" + std::string(77, 'a') + "\\\n\\;;\n"
      "Break77 =" + std::string(77, 'a') + "\nb;\n"  // no continuation before a line break
      "[-- END --]\n\n"
      "[First]\n"
      "Alpha =one;\n"
      "Beta = two;\n"
      "Empty =;\n"
      "[-- END --]\n\n";
  EXPECT_EQ(written(p), expected);

  // The same bytes through a file; the reader gives every value back.
  tarvotest::TempDir d;
  ASSERT_EQ(prefsWrite(p, d.file("a.cfg").c_str()), 0);
  EXPECT_EQ(tarvotest::readFile(d.file("a.cfg")), expected);
  prefs* q = nullptr;
  ASSERT_EQ(prefsReadFile(&q, d.file("a.cfg").c_str(), nullptr, nullptr), 0);
  for (const char* sec : {"First", "Second"}) {
    PrefsEntry* c = prefsFirstEntry(p, sec);
    char key[PREFS_KEY_MAX + 1];
    char16_t* value;
    while (prefsNextEntry(&c, key, &value)) {
      char16_t* back = prefsGetIstr(q, sec, key);
      ASSERT_NE(back, nullptr) << key;
      EXPECT_EQ(std::u16string(back), std::u16string(value)) << key;
      free(back);
      free(value);
    }
  }
  prefsFree(q);
  prefsFree(p);
}

TEST(PrefsWrite, SetRules) {
  tarvotest::GlobalScope g;
  prefs* p = prefsCreate(std::string(80, 'o').c_str(), -3);
  EXPECT_EQ(strlen(p->owner), 49u);
  EXPECT_EQ(p->version, -3);
  EXPECT_STREQ(p->path, "");

  ASSERT_EQ(prefsSetStr(p, "S", "a", "1"), 0);
  ASSERT_EQ(prefsSetStr(p, "S", "b", "2"), 0);
  // The new entry goes to the end with its own spelling, so A follows b.
  ASSERT_EQ(prefsSetStr(p, "S", "A", "3"), 0);  // same key ignoring case: old entry goes
  EXPECT_EQ(keysOf(p, "S"), "b=2;A=3;");
  // The section named exactly FILTER: keeps repeated keys. One more character in the name, as in
  // FILTER:x, and the later value replaces the earlier one.
  ASSERT_EQ(prefsSetStr(p, "FILTER:", "k", "1"), 0);
  ASSERT_EQ(prefsSetStr(p, "FILTER:", "k", "2"), 0);
  EXPECT_EQ(keysOf(p, "FILTER:"), "k=1;k=2;");
  ASSERT_EQ(prefsSetStr(p, "FILTER:x", "k", "1"), 0);
  ASSERT_EQ(prefsSetStr(p, "FILTER:x", "k", "2"), 0);
  EXPECT_EQ(keysOf(p, "FILTER:x"), "k=2;");
  EXPECT_EQ(keysOf(p, "s"), "");  // section names are case-sensitive

  std::string longName(70, 'n'), longKey(40, 'k');
  ASSERT_EQ(prefsSetInt(p, longName.c_str(), longKey.c_str(), -42), 0);
  EXPECT_EQ(strlen(p->sections->name), 59u);
  EXPECT_EQ(strlen(p->sections->entries->key), 30u);
  EXPECT_EQ(prefsGetInt(p, longName.c_str(), longKey.c_str()), -42);  // lookups cut the same way
  ASSERT_EQ(prefsSetBool(p, "B", "t", 1), 0);
  ASSERT_EQ(prefsSetBool(p, "B", "f", 0), 0);
  EXPECT_EQ(keysOf(p, "B"), "t=true;f=false;");

  // Null arguments: nothing set, or the section alone.
  EXPECT_EQ(prefsSetIstr(p, "N", "k", nullptr), 0);
  EXPECT_EQ(prefsSetStr(p, "N", "k", nullptr), 0);
  EXPECT_EQ(prefsFirstSection(p), p->sections);
  // B still heads the list, so the two null values above did not create a section N.
  EXPECT_STREQ(p->sections->name, "B");
  EXPECT_EQ(prefsSetValue(p, "Bare", nullptr, nullptr), 0);
  EXPECT_STREQ(p->sections->name, "Bare");
  EXPECT_EQ(prefsCountEntries(p, "Bare"), 0);
  EXPECT_EQ(prefsSetValue(nullptr, "S", "k", nullptr), KVO_ERR_INVALID_ARG);
  EXPECT_EQ(prefsSetValue(p, nullptr, "k", nullptr), KVO_ERR_INVALID_ARG);

  PrefsSection* cur = prefsFirstSection(p);
  char name[PREFS_SECTION_MAX + 1];
  std::string order;
  while (prefsNextSection(&cur, name)) order += std::string(name).substr(0, 8) + "|";
  // Eight characters shorten the long name but leave FILTER:x whole, so it stays distinct from
  // FILTER:.
  EXPECT_EQ(order, "Bare|B|nnnnnnnn|FILTER:x|FILTER:|S|");  // newest first
  prefsFree(p);
  prefsFree(nullptr);
}

TEST(PrefsWrite, WriteFailures) {
  tarvotest::GlobalScope g;
  prefs* p = prefsCreate("o", 1);
  ASSERT_EQ(prefsSetStr(p, "S", "k", "v"), 0);
  tarvotest::TempDir d;
  EXPECT_EQ(prefsWrite(p, d.file("missing/a.cfg").c_str()), KVO_ERR_OPEN);
  // A full disk is not success, and the settings file stays as it was with nothing beside it.
  tarvotest::writeFile(d.file("a.cfg"), "old settings");
  {
    // The first header line alone is longer than four bytes, so the output cannot fit.
    tarvotest::FileSizeLimit full(4);
    EXPECT_EQ(prefsWrite(p, d.file("a.cfg").c_str()), KVO_ERR_WRITE);
  }
  EXPECT_EQ(tarvotest::readFile(d.file("a.cfg")), "old settings");
  // One entry means a.cfg alone; a leftover temporary file would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path), std::filesystem::directory_iterator()), 1);
  // A device is not replaced by a settings file.
  if (access("/dev/full", F_OK) == 0) {
    EXPECT_EQ(prefsWrite(p, "/dev/full"), KVO_ERR_OPEN);
  }
  EXPECT_EQ(prefsWrite(nullptr, d.file("a.cfg").c_str()), KVO_ERR_INVALID_ARG);
  prefsFree(p);
}
