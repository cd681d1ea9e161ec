/*
 * Checks the prefs reader: header, sections and entries, escapes, includes, scrambled text and the
 * typed getters. Text reaches it through parseExact or prefsParse from memory, or prefsReadFile
 * from disk, and results are compared as snapshots or single values. The Generator builds random
 * structures that the writer turns into text, which feeds both the round trip and the
 * damaged-input tests. A successful read gives the caller a structure to release with prefsFree; a
 * syntax or include failure after the header leaves the caller's pointer null.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "global/kvoError.h"
#include "global/prefsRead.h"
#include "global/prefsWrite.h"
#include "support/testsupport.h"

namespace {

const std::string kHead = "KESTU PREFS\nOWNER:Tester\nVERSION:12\n\n";

// Sections in list order (front first), each with its entries in order.
using Snapshot = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::u16string>>>>;

// Flattens the linked lists in list order, so comparing two snapshots checks order as well as
// content. A null structure gives an empty snapshot.
Snapshot snapshot(const prefs* p) {
  Snapshot out;
  for (const PrefsSection* s = p ? p->sections : nullptr; s; s = s->next) {
    out.push_back({s->name, {}});
    for (const PrefsEntry* e = s->entries; e; e = e->next) out.back().second.push_back({e->key, e->value});
  }
  return out;
}

std::string written(const prefs* p) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  EXPECT_EQ(prefsWriteStream(p, f), 0);
  // Closing must come first: it flushes the stream and settles data and size, which are then
  // copied. The buffer belongs to the caller and is freed below.
  fclose(f);
  std::string out(data, size);
  free(data);
  return out;
}

// Parses exactly the bytes of text from a heap block of that size (no terminator), so any read
// past the end is a sanitizer report.
int parseExact(prefs** pp, const std::string& text, const char* name = "test.cfg") {
  // malloc(0) may return null, so an empty text still gets a block of one byte, while the length
  // passed on stays 0.
  char* block = static_cast<char*>(malloc(text.size() ? text.size() : 1));
  if (!text.empty()) memcpy(block, text.data(), text.size());
  int rc = prefsParseBuffer(pp, block, text.size(), nullptr, nullptr, name);
  free(block);
  return rc;
}

std::u16string value(const prefs* p, const char* section, const char* key) {
  char16_t* v = prefsGetIstr(p, section, key);
  // The marker tells an absent key from one with an empty value. prefsGetIstr returns a block that
  // is freed here.
  std::u16string out = v ? std::u16string(v) : u"<missing>";
  free(v);
  return out;
}

std::string scrambled(const std::string& plain) {
  std::vector<char> buf(plain.begin(), plain.end());
  // prefsUnscramble writes a zero at index size, one past the text, so the buffer needs this extra
  // byte.
  buf.push_back(0);
  prefsUnscramble(buf.data(), plain.size());  // the transform is its own inverse
  return std::string(PREFS_SCRAMBLED_MARKER) + std::string(buf.data(), plain.size());
}

// Random structures: names, keys and values over the characters that matter to the format.
struct Generator {
  std::mt19937 rng{20240611};
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  // Joins up to 11 pieces and stops before PREFS_SECTION_MAX bytes would be passed, so a
  // multi-byte character is not cut in half. The name may be empty.
  std::string name() {
    static const char* pieces[] = {"a", "Z", "0", " ", "-", "=", ";", "\\", "#", "[", ":", "\xc3\xa9", "\xe2\x82\xac", "x"};
    std::string s;
    int n = pick(12);
    while (n-- > 0) {
      std::string piece = pieces[pick(14)];
      if (s.size() + piece.size() > PREFS_SECTION_MAX) break;
      s += piece;
    }
    // In brackets this name would read as the end marker, so it could not survive a round trip.
    return s == "-- END --" ? "x" : s;
  }
  std::string key() {
    static const char alphabet[] = "abcXYZ019_.-";
    std::string s;
    int n = 1 + pick(PREFS_KEY_MAX);
    // Blanks go in the middle only, because the reader drops those before a key and those between
    // it and the equals sign.
    for (int i = 0; i < n; i++) s += (i > 0 && i < n - 1 && pick(6) == 0) ? ' ' : alphabet[pick(12)];
    return s;
  }
  std::u16string text() {
    static const char16_t special[] = {';', '\\', '\r', '\n', '#', 1, 'x', '0', 'A', ' ', '\t', '=', '[', ']',
                                       0xE9, 0x20AC, 0xD83D, 0xDE00, 0x4E2D, 0xFFFF, 0x7F, 0x80};
    std::u16string s;
    int n = pick(4) == 0 ? 150 + pick(250) : pick(30);
    // The random branch yields 1 to 0xFFFF and never 0, which would end the string early. Lone
    // surrogates can come out of it, and these must survive the round trip too.
    for (int i = 0; i < n; i++)
      s += pick(3) == 0 ? static_cast<char16_t>(1 + pick(0xFFFF)) : special[pick(sizeof special / sizeof special[0])];
    return s;
  }
  prefs* structure() {
    std::string owner = "Owner " + std::to_string(pick(1000));
    prefs* p = prefsCreate(owner.c_str(), pick(2000) - 1000);
    std::vector<std::string> sections;
    int ns = pick(6);
    for (int i = 0; i < ns; i++) sections.push_back(pick(5) == 0 ? "FILTER:" : name());
    std::vector<std::string> keys;
    for (int i = 0; i < 8; i++) keys.push_back(key());
    // pick(0) would ask for the range 0 to -1, so with no sections there are no operations. Up to
    // 24 operations share 8 keys, so the same key can be set again in a section.
    int ops = ns ? pick(25) : 0;
    for (int i = 0; i < ops; i++) {
      std::u16string v = text();
      EXPECT_EQ(prefsSetIstr(p, sections[pick(ns)].c_str(), keys[pick(8)].c_str(), v.c_str()), 0);
    }
    return p;
  }
};

}  // namespace

// Write, read and write again: the sections come back reversed, then in the first order, with
// every key and value unchanged.
TEST(PrefsRead, RoundTripProperty) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir d;
  Generator gen;
  for (int iter = 0; iter < 300; iter++) {
    SCOPED_TRACE(iter);
    prefs* p = gen.structure();
    Snapshot original = snapshot(p);
    std::string path = d.file("round.cfg");
    ASSERT_EQ(prefsWrite(p, path.c_str()), 0);
    prefs* q = nullptr;
    char owner[PREFS_OWNER_SIZE];
    int version = 0;
    ASSERT_EQ(prefsReadFile(&q, path.c_str(), owner, &version), 0) << kvoErrorMessage();
    EXPECT_STREQ(owner, p->owner);
    EXPECT_EQ(version, p->version);
    EXPECT_STREQ(q->path, path.c_str());
    Snapshot back = snapshot(q);
    // The reader returns sections in reverse, but the entries inside a section keep their order,
    // so just the outer vector is turned round.
    Snapshot reversed(original.rbegin(), original.rend());
    ASSERT_EQ(back, reversed);

    prefs* r = nullptr;
    ASSERT_EQ(parseExact(&r, written(q)), 0);
    EXPECT_EQ(snapshot(r), original);
    prefsFree(r);
    prefsFree(q);
    prefsFree(p);
  }
}

// A value whose lines look like directives or markers reads back as it was, not as an include.
TEST(PrefsRead, ValueLooksLikeDirective) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir d;
  // Holds an include after a line feed and another after a carriage return, an end marker, a
  // section opener, an entry with its semicolon, and a final backslash. The count of 1 below shows
  // that none of them became an entry.
  const char16_t* tricky = u"x\n#include nowhere.cfg\r#include y\n[-- END --]\n[S]\nk =v;\n\\\n\\";
  prefs* p = prefsCreate("o", 1);
  ASSERT_EQ(prefsSetIstr(p, "S", "k", tricky), 0);
  ASSERT_EQ(prefsWrite(p, d.file("t.cfg").c_str()), 0);
  prefsFree(p);
  p = nullptr;
  ASSERT_EQ(prefsReadFile(&p, d.file("t.cfg").c_str(), nullptr, nullptr), 0) << kvoErrorMessage();
  EXPECT_EQ(value(p, "S", "k"), std::u16string(tricky));
  EXPECT_EQ(prefsCountEntries(p, "S"), 1);
  prefsFree(p);
}

// Every prefix of a written file and many mutated copies parse without reading past the end.
TEST(PrefsRead, TruncatedAndMutatedInput) {
  tarvotest::GlobalScope g;
  Generator gen;
  std::string text;
  // Each turn replaces text with a fresh structure instead of appending, and the loop stops at the
  // first one of 1500 bytes or more.
  while (text.size() < 1500) {
    prefs* p = gen.structure();
    text = written(p);
    prefsFree(p);
  }
  for (size_t n = 0; n <= text.size(); n++) {
    prefs* p = nullptr;
    int rc = parseExact(&p, text.substr(0, n));
    EXPECT_EQ(rc == 0, p != nullptr);
    prefsFree(p);
  }
  const char interesting[] = ";\\=[]\n\r#\0\xe2\xc3 -";
  for (int iter = 0; iter < 2000; iter++) {
    // Cuts off up to 39 bytes, then the inner loop overwrites one to four. Either result of the
    // parse is accepted; what matters is that it stays within the block and that the outcome can
    // be freed.
    std::string m = text.substr(0, text.size() - static_cast<size_t>(gen.pick(40)));
    int changes = 1 + gen.pick(4);
    for (int c = 0; c < changes; c++)
      m[static_cast<size_t>(gen.pick(static_cast<int>(m.size())))] =
          gen.pick(2) ? interesting[gen.pick(sizeof interesting - 1)] : static_cast<char>(gen.pick(256));
    prefs* p = nullptr;
    (void)parseExact(&p, m);
    prefsFree(p);
  }
}

// Values and markers at the very end of the text: the value runs to the end, the marker is
// consumed, and nothing past the text is read.
TEST(PrefsRead, EndOfTextStops) {
  tarvotest::GlobalScope g;
  struct Case {
    std::string tail;
    std::u16string value;
  } cases[] = {
      {"[S]\nk =last value", u"last value"},
      {"[S]\nk =v\\", u"v\\"},
      {"[S]\nk =v\\;", u"v;"},
      {"[S]\nk =v;", u"v"},
      {"[S]\nk =v;\n[-- END --]", u"v"},
      {"[S]\nk =v;\n[-- END --]\n", u"v"},
      {"[S]\nk =\xe2\x82", u"\u00e2\u0082"},  // a sequence cut short is taken byte by byte
      {"[S]\nk =v;#include", u"v"},
  };
  // A backslash as the last byte stays a backslash, while one before a semicolon makes the
  // semicolon part of the value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    prefs* p = nullptr;
    ASSERT_EQ(parseExact(&p, kHead + c.tail), 0) << kvoErrorMessage();
    EXPECT_EQ(value(p, "S", "k"), c.value);
    prefsFree(p);
  }
  // "#include" as the last bytes of a line at the very end names an empty file: error 5.
  prefs* p = nullptr;
  EXPECT_EQ(parseExact(&p, kHead + "\n#include"), KVO_ERR_OPEN);
  EXPECT_EQ(p, nullptr);
}

TEST(PrefsRead, EntryAndSectionRules) {
  tarvotest::GlobalScope g;
  // In Escapes, x41 and octal 101 both give A, t, n and r give control characters, the unknown q
  // gives itself, and an escaped backslash and semicolon stand for themselves before the bare
  // semicolon ends the value. In Cont the backslash swallows the line breaks after it, giving
  // abcd. In Odd the escaped backslash leaves the next semicolon free to end the value, so b is
  // dropped.
  std::string text = kHead +
                     "comment line outside sections\n"
                     "[-- END --]\n"  // stray end marker
                     "[Main]\n"
                     "  Lead = two blanks;  trailing comment\n"
                     "Empty =;\n"
                     "Multi =first\nsecond;\n"
                     "Escapes =\\x41\\101\\t\\n\\r\\q\\\\\\;;\n"
                     "Cont =ab\\\n\r\ncd;\n"
                     "Odd =a\\\\;b;\n"
                     "Spaced   \t= v;\n"
                     "[-- END --]\n"
                     "[Runs]\n"
                     "a =1;\n"
                     "[Next]\n"
                     "b =2;\n"
                     "[-- END --]\n"
                     "[" + std::string(60, 'L') + "]\nk =long;\n[-- END --]\n"
                     "[" + std::string(61, 'T') + "]\nk =too long;\n[-- END --]\n";
  prefs* p = nullptr;
  ASSERT_EQ(parseExact(&p, text), 0) << kvoErrorMessage();
  EXPECT_EQ(value(p, "Main", "Lead"), u" two blanks");
  EXPECT_EQ(value(p, "Main", "Empty"), u"");
  EXPECT_EQ(value(p, "Main", "Multi"), u"first\nsecond");
  EXPECT_EQ(value(p, "Main", "Escapes"), u"AA\t\n\rq\\;");
  EXPECT_EQ(value(p, "Main", "Cont"), u"abcd");
  EXPECT_EQ(value(p, "Main", "Odd"), u"a\\");
  EXPECT_EQ(value(p, "Main", "Spaced"), u" v");
  EXPECT_EQ(value(p, "main", "Lead"), u"<missing>");
  // Without its end marker a section runs on: the next opener line becomes part of a key.
  EXPECT_EQ(prefsCountEntries(p, "Runs"), 2);
  EXPECT_EQ(value(p, "Runs", "[Next]\nb"), u"2");
  EXPECT_EQ(prefsCountEntries(p, "Next"), 0);
  // A name of 60 characters is kept and found by its first 59; a line with 61 opens no section
  // under that shortened name.
  EXPECT_EQ(value(p, std::string(59, 'L').c_str(), "k"), u"long");
  EXPECT_EQ(prefsFirstEntry(p, std::string(59, 'T').c_str()), nullptr);
  EXPECT_EQ(prefsFirstEntry(p, "-- END --"), nullptr);
  prefsFree(p);
}

TEST(PrefsRead, HeaderAndErrors) {
  tarvotest::GlobalScope g;
  // The first five cases break the header. A line without an equals sign is an error inside a
  // section but plain comment text once the section has ended, so the last case succeeds.
  struct Case {
    std::string text;
    int rc;
  } cases[] = {
      {"KESTU PREF\nOWNER:x\nVERSION:1\n", KVO_ERR_FORMAT},
      {" KESTU PREFS\nOWNER:x\nVERSION:1\n", KVO_ERR_FORMAT},
      {"KESTU PREFS\nVERSION:1\n", KVO_ERR_FORMAT},
      {"KESTU PREFS\nOWNER:x\n", KVO_ERR_FORMAT},
      {"", KVO_ERR_FORMAT},
      {kHead + "[S]\nno equals here\n", KVO_ERR_SYNTAX},
      {kHead + "[S]\na =1;\nb\n[-- END --]\n", KVO_ERR_SYNTAX},
      {kHead + "[S]\na =1;\n[-- END --]\nno section, no equals\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    prefs* p = nullptr;
    EXPECT_EQ(parseExact(&p, c.text), c.rc);
    EXPECT_EQ(p != nullptr, c.rc == 0);
    prefsFree(p);
  }
  // A bad header leaves the caller's structure alone; a later failure clears the pointer but
  // never frees what the caller passed in.
  prefs* mine = prefsCreate("Mine", 3);
  prefs* p = mine;
  EXPECT_EQ(parseExact(&p, "garbage"), KVO_ERR_FORMAT);
  EXPECT_NE(strstr(kvoErrorMessage(), "'test.cfg'"), nullptr);
  EXPECT_EQ(p, mine);
  EXPECT_EQ(parseExact(&p, kHead + "[S]\nx"), KVO_ERR_SYNTAX);
  EXPECT_NE(strstr(kvoErrorMessage(), "Missing '=' in config"), nullptr);
  EXPECT_EQ(p, nullptr);
  p = mine;
  char owner[PREFS_OWNER_SIZE];
  int version = 0;
  // VERSION and OWNER may come in either order and on one line, and the caret ends the owner. They
  // go to the out parameters, while the section is added to the structure passed in.
  ASSERT_EQ(prefsParse(&p, "KESTU PREFS\nVERSION:-77 OWNER:Other^rest\n[S]\nk =v;\n", owner, &version, nullptr), 0);
  EXPECT_STREQ(owner, "Other");
  EXPECT_EQ(version, -77);
  EXPECT_STREQ(p->owner, "Mine");  // an existing structure keeps its own header
  EXPECT_EQ(p->version, 3);
  EXPECT_EQ(value(p, "S", "k"), u"v");
  prefsFree(mine);

  p = nullptr;
  ASSERT_EQ(prefsParse(&p, ("KESTU PREFS\nVERSION:99999999999\nOWNER:" + std::string(300, 'o')).c_str(), owner,
                       &version, nullptr),
            0);
  // 300 characters are cut to 49, and 99999999999 is held at the largest int.
  EXPECT_EQ(strlen(owner), 49u);
  EXPECT_EQ(version, 2147483647);
  prefsFree(p);

  tarvotest::TempDir d;
  EXPECT_EQ(prefsReadFile(&p, d.file("absent.cfg").c_str(), nullptr, nullptr), KVO_ERR_OPEN);
  EXPECT_NE(strstr(kvoErrorMessage(), "Cannot read prefs file"), nullptr);
  EXPECT_EQ(prefsParse(nullptr, "x", nullptr, nullptr, nullptr), KVO_ERR_INVALID_ARG);
}

TEST(PrefsRead, IncludesAndOverrides) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir d;
  std::string sub = d.file("sub");
  ASSERT_EQ(system(("mkdir -p '" + sub + "/deeper'").c_str()), 0);
  // The top file includes sub/mid.cfg in its middle; mid.cfg includes deeper/leaf.cfg beside
  // itself (no header needed). The top file's own entries override included ones.
  tarvotest::writeFile(sub + "/deeper/leaf.cfg", "[S]\nleaf =from leaf;\nshared =leaf;\n[-- END --]\n");
  // Include names are resolved from the folder of the file that holds them. The backslash counts
  // as a separator and the trailing blanks are dropped. The x line keeps the directive off the
  // first line, where it would not be obeyed.
  tarvotest::writeFile(sub + "/mid.cfg", "x\n#include deeper\\leaf.cfg  \n[S]\nmid =from mid;\nshared =mid;\n[-- END --]\n");
  tarvotest::writeFile(d.file("top.cfg"), kHead + "[S]\nshared =top;\n[-- END --]\n#include \tsub/mid.cfg\n");
  prefs* p = nullptr;
  ASSERT_EQ(prefsReadFile(&p, d.file("top.cfg").c_str(), nullptr, nullptr), 0) << kvoErrorMessage();
  EXPECT_EQ(value(p, "S", "leaf"), u"from leaf");
  EXPECT_EQ(value(p, "S", "mid"), u"from mid");
  // Three files set shared. top.cfg wins although its entry stands before the include, so a later
  // included value does not replace it.
  EXPECT_EQ(value(p, "S", "shared"), u"top");
  EXPECT_STREQ(p->path, d.file("top.cfg").c_str());
  prefsFree(p);

  // A missing include fails the whole read with its name in the message.
  tarvotest::writeFile(d.file("bad.cfg"), kHead + "\n#include nowhere.cfg\n");
  p = nullptr;
  EXPECT_EQ(prefsReadFile(&p, d.file("bad.cfg").c_str(), nullptr, nullptr), KVO_ERR_OPEN);
  EXPECT_NE(strstr(kvoErrorMessage(), "Cannot open include file 'nowhere.cfg'"), nullptr);
  EXPECT_EQ(p, nullptr);
  // A directive on its own line does not take the next line as its name.
  tarvotest::writeFile(d.file("empty.cfg"), kHead + "\n#include\nsub/mid.cfg\n");
  EXPECT_EQ(prefsReadFile(&p, d.file("empty.cfg").c_str(), nullptr, nullptr), KVO_ERR_OPEN);
  // The very first line of a text is not a directive (an included file has no header).
  tarvotest::writeFile(d.file("first.cfg"), "#include nowhere.cfg\n[F]\nf =1;\n");
  tarvotest::writeFile(d.file("host.cfg"), kHead + "\n#include first.cfg\n");
  ASSERT_EQ(prefsReadFile(&p, d.file("host.cfg").c_str(), nullptr, nullptr), 0) << kvoErrorMessage();
  // Were the first line of first.cfg taken as a directive, nowhere.cfg would fail the read;
  // instead the entry after it is found.
  EXPECT_EQ(prefsGetInt(p, "F", "f"), 1);
  prefsFree(p);
}

TEST(PrefsRead, IncludeCyclesAndLimits) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir d;
  // The self and cycle cases come back to a file still being read and are refused. In the diamond
  // d.cfg is reached twice, but by separate branches and not from within itself, so it is allowed.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // first one is read
    int rc;
  } cases[] = {
      {"self", {{"a.cfg", kHead + "\n#include a.cfg\n"}}, KVO_ERR_LIMIT},
      {"cycle", {{"a.cfg", kHead + "\n#include b.cfg\n"}, {"b.cfg", "\n#include c.cfg\n"}, {"c.cfg", "\n#include b.cfg\n"}},
       KVO_ERR_LIMIT},
      {"diamond", {{"a.cfg", kHead + "\n#include b.cfg\n#include c.cfg\n"}, {"b.cfg", "\n#include d.cfg\n"},
                   {"c.cfg", "\n#include d.cfg\n"}, {"d.cfg", "[S]\nk =d;\n[-- END --]\n"}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& f : c.files) tarvotest::writeFile(d.file(f.first), f.second);
    prefs* p = nullptr;
    EXPECT_EQ(prefsReadFile(&p, d.file(c.files[0].first).c_str(), nullptr, nullptr), c.rc) << kvoErrorMessage();
    EXPECT_EQ(p != nullptr, c.rc == 0);
    prefsFree(p);
  }
  // A chain of distinct files: the allowed depth reads, one more level is refused.
  for (int depth : {PREFS_MAX_INCLUDE_DEPTH, PREFS_MAX_INCLUDE_DEPTH + 1}) {
    SCOPED_TRACE(depth);
    for (int i = 1; i <= depth; i++) {
      // Each file includes the next and the last holds the entry. top.cfg is not counted: f1 is
      // level 1, so a chain of PREFS_MAX_INCLUDE_DEPTH files below it is still accepted.
      std::string next = i < depth ? "\n#include f" + std::to_string(i + 1) + ".cfg\n" : "[S]\nk =deep;\n[-- END --]\n";
      tarvotest::writeFile(d.file("f" + std::to_string(i) + ".cfg"), next);
    }
    tarvotest::writeFile(d.file("top.cfg"), kHead + "\n#include f1.cfg\n");
    prefs* p = nullptr;
    int rc = prefsReadFile(&p, d.file("top.cfg").c_str(), nullptr, nullptr);
    EXPECT_EQ(rc, depth <= PREFS_MAX_INCLUDE_DEPTH ? 0 : KVO_ERR_LIMIT) << kvoErrorMessage();
    if (!rc) {
      EXPECT_EQ(value(p, "S", "k"), u"deep");
    }
    prefsFree(p);
  }
  // Fan-out: 20 includes of a file that includes a leaf 20 times passes the include budget.
  std::string twenty;
  // There is no cycle and the nesting is two deep, so it is the count that gets this refused: 20
  // includes of fan.cfg plus 20 times 20 of leaf.cfg would make 420.
  for (int i = 0; i < 20; i++) twenty += "\n#include leaf.cfg";
  tarvotest::writeFile(d.file("leaf.cfg"), "[S]\nk =leaf;\n[-- END --]\n");
  tarvotest::writeFile(d.file("fan.cfg"), twenty + "\n");
  std::string top;
  for (int i = 0; i < 20; i++) top += "\n#include fan.cfg";
  tarvotest::writeFile(d.file("fantop.cfg"), kHead + top + "\n");
  prefs* p = nullptr;
  EXPECT_EQ(prefsReadFile(&p, d.file("fantop.cfg").c_str(), nullptr, nullptr), KVO_ERR_LIMIT);
  EXPECT_EQ(p, nullptr);
}

TEST(PrefsRead, ScrambledFiles) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir d;
  std::string plain = kHead + "[S]\nk =scrambled \xc3\xa9;\n[-- END --]\n#include inc1.cfg\n#include inc2.cfg\n";
  std::string s = scrambled(plain);
  EXPECT_EQ(s.find("KESTU PREFS"), std::string::npos);
  tarvotest::writeFile(d.file("top.cfg"), s);
  // Every scrambled include is unscrambled, not only the first.
  tarvotest::writeFile(d.file("inc1.cfg"), scrambled("[A]\na =1;\n[-- END --]\n"));
  tarvotest::writeFile(d.file("inc2.cfg"), scrambled("[B]\nb =2;\n[-- END --]\n"));
  prefs* p = nullptr;
  ASSERT_EQ(prefsReadFile(&p, d.file("top.cfg").c_str(), nullptr, nullptr), 0) << kvoErrorMessage();
  EXPECT_EQ(value(p, "S", "k"), u"scrambled \u00e9");
  EXPECT_EQ(prefsGetInt(p, "A", "a"), 1);
  EXPECT_EQ(prefsGetInt(p, "B", "b"), 2);
  prefsFree(p);

  std::vector<char> buf(plain.begin(), plain.end());
  // This byte must turn from ! into 0, which shows where the terminator is written.
  buf.push_back('!');
  EXPECT_EQ(prefsUnscramble(buf.data(), plain.size()), plain.size());
  EXPECT_EQ(buf[plain.size()], 0);
  EXPECT_EQ(prefsUnscramble(buf.data(), plain.size()), plain.size());
  EXPECT_EQ(std::string(buf.data()), plain);
}

TEST(PrefsRead, Getters) {
  tarvotest::GlobalScope g;
  prefs* p = nullptr;
  ASSERT_EQ(parseExact(&p, kHead +
                               "[G]\n"
                               "b1 =   1;\nb2 =TRUE;\nb3 =yes;\nb4 =\t12x;\nb5 =true ;\n"
                               "i1 =0x1F;\ni2 =-17;\ni3 =010;\ni4 = +9z;\ni5 =;\ni6 =abc;\ni7 =99999999999;\n"
                               "wide =a\\x263ab\\xe9;\n"
                               "Path =  C:\\\\dir/sub\\\\\xc3\xa9.pdf;\n"
                               "[-- END --]\n"
                               "[LIMITS]\nx =1;\n[-- END --]\n"
                               "[PREFS]\noverride open action =1;\n[-- END --]\n"),
            0)
      << kvoErrorMessage();
  // A leading number is returned as it is, so b4 gives 12 and not 1. TRUE matches in capitals, but
  // a trailing blank after true gives 0.
  struct BoolCase {
    const char* key;
    int value;
  } bools[] = {{"b1", 1}, {"b2", 1}, {"b3", 0}, {"b4", 12}, {"b5", 0}, {"missing", 0}};
  for (const BoolCase& c : bools) EXPECT_EQ(prefsGetBool(p, "G", c.key), c.value) << c.key;
  EXPECT_EQ(prefsGetBoolDefault(p, "G", "missing", 7), 7);
  // The default stands in for a missing key, not for a value that does not read as true: b3 exists
  // and gives 0.
  EXPECT_EQ(prefsGetBoolDefault(p, "G", "b3", 7), 0);
  // The prefix picks the base: 0x1F is 31 and 010 is octal 8. Leading blanks and a sign are
  // accepted, and reading stops at the first character that is not a digit, so i4 gives 9. i7 is
  // held at the largest int.
  struct IntCase {
    const char* key;
    int value;
  } ints[] = {{"i1", 31}, {"i2", -17}, {"i3", 8}, {"i4", 9}, {"i5", 0}, {"i6", 0}, {"i7", 2147483647}, {"none", 0}};
  for (const IntCase& c : ints) EXPECT_EQ(prefsGetInt(p, "G", c.key), c.value) << c.key;

  // The value is a, U+263A, b and U+00E9. The second unit comes out as its hex digits 263a, with
  // nothing around them under the style in force here, and U+00E9 as one byte.
  char* s = prefsGetStr(p, "G", "wide");  // units above 255 as escapes of the thread's style
  EXPECT_STREQ(s, "a263ab\xe9");
  free(s);
  EXPECT_EQ(prefsGetStr(p, "G", "none"), nullptr);
  char* path = prefsGetPath(p, "G");
  // prefsGetPath drops the leading blanks, turns backslashes into slashes and returns UTF-8.
  EXPECT_STREQ(path, "C:/dir/sub/\xc3\xa9.pdf");
  free(path);
  EXPECT_EQ(prefsGetPath(p, "LIMITS"), nullptr);
  EXPECT_EQ(prefsCountEntries(p, "G"), 14);
  EXPECT_EQ(prefsCountEntries(p, "none"), 0);
  EXPECT_TRUE(prefsHasLimits(p));
  EXPECT_TRUE(prefsHasOverrideOpenAction(p));
  prefsFree(p);
  p = nullptr;
  // The PREFS section exists here without the key, so the section alone must not count as an
  // override.
  ASSERT_EQ(parseExact(&p, kHead + "[PREFS]\nOther =1;\n"), 0);
  EXPECT_FALSE(prefsHasLimits(p));
  EXPECT_FALSE(prefsHasOverrideOpenAction(p));
  prefsFree(p);
  // A null structure acts as an empty one in these getters.
  EXPECT_EQ(prefsGetInt(nullptr, "G", "i1"), 0);
  EXPECT_EQ(prefsCountEntries(nullptr, "G"), 0);
  EXPECT_EQ(prefsFirstSection(nullptr), nullptr);
}
