// Tests of the XML parser and writer: error texts, reference decoding, the document type,
// lookups, tree building, the writer, the entity-expansion bound, and agreement with xmllint
// on the system's XML files and broken copies of them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "global/ezxml.h"
#include "global/global.h"
#include "support/testsupport.h"

extern char** environ;

namespace {

// A parsed document with its own buffer (the tree points into it).
struct Doc {
  std::string buf;
  ezxml* x;
  explicit Doc(const std::string& text) : buf(text) { x = ezxml_parse_str(buf.data(), buf.size()); }
  ~Doc() { ezxml_free(x); }
  std::string error() const { return ezxml_error(x); }
};

std::string toXml(ezxml* x) {
  char* s = ezxml_toxml(x);
  std::string r = s ? s : "<null>";
  free(s);
  return r;
}

std::string txt(ezxml* x) { return x ? x->txt : "<null>"; }

}  // namespace

TEST(Xml, ErrorTexts) {
  tarvotest::GlobalScope g;
  struct Case {
    const char* text;
    const char* error;  // "" for success
  } cases[] = {
      {"", "[error near line 1]: root tag missing"},
      {"no\nmarkup\n", "[error near line 2]: root tag missing"},  // the last byte is not counted
      {"<a>x</a>", ""},  // the root closes at the last byte
      {"<a/>", ""},
      {"\xEF\xBB\xBF<a></a>\n", ""},
      {"<a><b/></c>", "[error near line 1]: unexpected closing tag </c>"},
      {"<a>\n<b>\n</a>", "[error near line 3]: unexpected closing tag </a>"},
      {"<a/>\n<b/>", "[error near line 2]: markup outside of root element"},
      {"<a b=\"x></a>", "[error near line 1]: missing \""},
      {"<a b='x></a>", "[error near line 1]: missing '"},
      {"<a/ >", "[error near line 1]: missing >"},
      {"<a></a x", "[error near line 1]: missing >"},
      {"<a><!-- x </a>", "[error near line 1]: unclosed <!--"},
      {"<a><![CDATA[x</a>", "[error near line 1]: unclosed <![CDATA["},
      {"<!DOCTYPE a [ <!ENTITY x 'y'> <a/>", "[error near line 1]: unclosed <!DOCTYPE"},
      {"<a><? x</a>", "[error near line 1]: unclosed <?"},
      {"<a>< b</a>", "[error near line 1]: unexpected <"},
      {"<a>\n<b>", "[error near line 2]: unclosed tag <b>"},
      {"<!DOCTYPE a [<!ATTLIST a b>]><a/>", "[error near line 1]: malformed <!ATTLIST"},
      {"<!DOCTYPE a [<!ATTLIST a b CDATA junk>]><a/>", "[error near line 1]: malformed <!ATTLIST"},
      {"<!DOCTYPE a [<!ATTLIST a b (x|y>]><a/>", "[error near line 1]: unclosed <!ATTLIST"},
      {"<!DOCTYPE a [\n<!ENTITY x \"&y;\">\n<!ENTITY y \"&x;\">]><a/>",
       "[error near line 3]: circular entity declaration &y"},
      {"<!DOCTYPE a [<!ENTITY x \"a&x;\">]><a/>", "[error near line 1]: circular entity declaration &x"},
      {"<!DOCTYPE a [<!ENTITY % p \"%p;\">]><a/>", "[error near line 1]: circular entity declaration &p"},
      // Markup that needs a final '>' is accepted at the very end of the text.
      {"<a><!-- c --></a>", ""},
      {"<a/><!-- c -->", ""},
      {"<a/><?pi x?>", ""},
      {"<!DOCTYPE a><a/>", ""},
  };
  for (const Case& c : cases) {
    Doc d(c.text);
    ASSERT_NE(d.x, nullptr) << c.text;
    EXPECT_EQ(d.error(), c.error) << c.text;
  }
  EXPECT_STREQ(ezxml_error(nullptr), "");
}

TEST(Xml, ContentAndAttributeDecoding) {
  tarvotest::GlobalScope g;
  {
    // An HTML entity, an escaped one decoded twice, and an escaped XML one that stays.
    Doc d("<a>&eacute;|&amp;eacute;|&amp;lt;|&lt;|&#233;|&#xE9;|&#x1F600;|&#0;|&#x;|&bogus;|&#65</a>");
    EXPECT_EQ(d.error(), "");
    EXPECT_EQ(txt(d.x), "\xC3\xA9|\xC3\xA9|&lt;|<|\xC3\xA9|\xC3\xA9|\xF0\x9F\x98\x80|&#0;|&#x;|&bogus;|&#65");
  }
  {
    Doc d("<a>x\r\ny\rz<![CDATA[<&amp;>\r\n]]></a>");
    EXPECT_EQ(txt(d.x), "x\ny\rz<&amp;>\n");
  }
  {
    Doc d(
        "<!DOCTYPE a [<!ATTLIST a n NMTOKENS #IMPLIED e (p|q) 'p' c CDATA #IMPLIED>]>"
        "<a n='  x \t y  ' c='  x\ty\r\nz  ' u=' a\nb ' r='&#10;&#9;'/>");
    EXPECT_EQ(d.error(), "");
    EXPECT_STREQ(ezxml_attr(d.x, "n"), "x y");
    EXPECT_STREQ(ezxml_attr(d.x, "c"), "  x y z  ");
    EXPECT_STREQ(ezxml_attr(d.x, "u"), " a b ");
    EXPECT_STREQ(ezxml_attr(d.x, "r"), "\n\t");  // character references are not normalised
    EXPECT_STREQ(ezxml_attr(d.x, "e"), "p");     // declared default
    EXPECT_EQ(ezxml_attr_own(d.x, "e"), nullptr);
  }
}

TEST(Xml, DeclaredEntitiesAndInstructions) {
  tarvotest::GlobalScope g;
  Doc d(
      "<?xml version='1.0' standalone='yes'?>\n"
      "<!DOCTYPE a [\n"
      "<!ENTITY w \"world\">\n"
      "<!ENTITY greet 'hello &w;'>\n"
      "<!ENTITY % p \"pp\">\n"
      "<!ENTITY q \"%p;!\">\n"
      "<!ENTITY ext SYSTEM \"x.ent\">\n"
      "<!-- <!ENTITY no 'no'> -->\n"
      "<?style sheet?>\n"
      "%p;\n"
      "<!ATTLIST a k CDATA \"&w;\">\n"
      "]>\n"
      "<a t=\"&greet;\">&greet; &q; &no; &ext;<?inside x?></a>\n<?post y?>");
  ASSERT_EQ(d.error(), "");
  EXPECT_EQ(txt(d.x), "hello world pp! &no; &ext;");
  EXPECT_STREQ(ezxml_attr(d.x, "t"), "hello world");
  EXPECT_STREQ(ezxml_attr(d.x, "k"), "world");  // standalone: declarations after %p; still read
  EXPECT_EQ(toXml(d.x),
            "<?style sheet?>\n<a t=\"hello world\" k=\"world\">hello world pp! &amp;no; &amp;ext;</a>\n"
            "\n<?inside x?>\n<?post y?>");

  // Without standalone="yes" a parameter-entity reference ends the reading of the subset.
  Doc n("<!DOCTYPE a [<!ENTITY % p 'x'> %p; <!ATTLIST a k CDATA 'v'>]><a/>");
  ASSERT_EQ(n.error(), "");
  EXPECT_EQ(ezxml_attr(n.x, "k"), nullptr);
}

TEST(Xml, EntityExpansionIsBounded) {
  tarvotest::GlobalScope g;
  // Nine levels of ten references each: 10^9 copies of the innermost value if unbounded.
  std::string dtd = "<!DOCTYPE r [\n<!ENTITY l0 \"lol\">\n";
  for (int i = 1; i <= 9; i++) {
    dtd += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; k++) dtd += "&l" + std::to_string(i - 1) + ";";
    dtd += "\">\n";
  }
  dtd += "]>\n";
  {
    std::string text = dtd + "<r>&l9;</r>";
    Doc d(text);
    // The budget: 8 MiB plus four times the document's length.
    EXPECT_EQ(d.error(), "[error near line 13]: entity references expand beyond the limit of " +
                             std::to_string((8u << 20) + 4 * text.size()) + " bytes");
  }
  {
    Doc d(dtd + "<r a=\"&l9;\"/>");
    EXPECT_NE(d.error().find("entity references expand beyond the limit"), std::string::npos);
  }
  {
    // Many small expansions add up the same way.
    std::string body = "<r>";
    for (int i = 0; i < 1000; i++) body += "&l5;";
    Doc d(dtd + body + "</r>");
    EXPECT_NE(d.error().find("entity references expand beyond the limit"), std::string::npos);
  }
  {
    // Parameter entities within the document type are charged as well.
    std::string pdtd = "<!DOCTYPE r [\n<!ENTITY % p0 \"lol\">\n";
    for (int i = 1; i <= 9; i++) {
      pdtd += "<!ENTITY % p" + std::to_string(i) + " \"";
      for (int k = 0; k < 10; k++) pdtd += "%p" + std::to_string(i - 1) + ";";
      pdtd += "\">\n";
    }
    Doc d(pdtd + "]><r/>");
    EXPECT_NE(d.error().find("entity references expand beyond the limit"), std::string::npos);
  }
  {
    // Ordinary use stays well inside the budget: 100,000 copies of a 30-byte value.
    std::string body = "<r>";
    for (int i = 0; i < 1000; i++) body += "&l2;";
    Doc d(dtd + body + "</r>");
    EXPECT_EQ(d.error(), "");
    EXPECT_EQ(strlen(d.x->txt), 300000u);
  }
}

TEST(Xml, Lookups) {
  tarvotest::GlobalScope g;
  Doc d("<r><a i='1' Name='V'/><b/><a i='2'><c id='x'/></a><b/>tail</r>");
  ASSERT_EQ(d.error(), "");
  ezxml* r = d.x;
  ezxml* a0 = ezxml_child(r, "a");
  ezxml* a1 = ezxml_idx(a0, 1);
  ASSERT_NE(a1, nullptr);
  EXPECT_STREQ(ezxml_attr(a0, "i"), "1");
  EXPECT_STREQ(ezxml_attr(a1, "i"), "2");
  EXPECT_EQ(ezxml_idx(a0, 2), nullptr);
  EXPECT_EQ(ezxml_idx(a0, 0), a0);
  EXPECT_EQ(ezxml_child(r, "zz"), nullptr);
  // The three links: same name, next name, document order.
  EXPECT_EQ(r->child, a0);
  EXPECT_STREQ(a0->sibling->name, "b");
  EXPECT_EQ(a0->sibling->sibling, nullptr);
  std::string order;
  for (ezxml* x = r->child; x; x = x->ordered) order += x->name;
  EXPECT_EQ(order, "abab");
  EXPECT_EQ(a1->parent, r);
  // Paths: a negative index ends the walk at that child.
  ezxml* c = ezxml_get(r, "a", 1, "c", -1);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(ezxml_attr(c, "id"), "x");
  EXPECT_EQ(ezxml_get(r, "a", 1, "c", 0, ""), c);
  EXPECT_EQ(ezxml_get(r, "a", -1, "c", 0, ""), a0);
  EXPECT_EQ(ezxml_get(r, "a", 0, "c", 0, ""), nullptr);
  EXPECT_EQ(ezxml_get(r, "a", 1, ""), a1);
  // Attribute lookups.
  EXPECT_EQ(ezxml_attr(a0, "name"), nullptr);
  EXPECT_STREQ(ezxml_attr_nocase(a0, "NAME"), "V");
  EXPECT_EQ(ezxml_attr_nocase(a0, "nam"), nullptr);
  Doc e("<r><x I='1' name='v'/><y i='1' NAME='V'/><z name='v' i='1'/><w i='1'/></r>");
  ezxml* x = ezxml_child(e.x, "x");
  EXPECT_TRUE(ezxml_attrs_equal(x, ezxml_child(e.x, "y")));
  EXPECT_FALSE(ezxml_attrs_equal(x, ezxml_child(e.x, "z")));  // same pairs, other order
  EXPECT_FALSE(ezxml_attrs_equal(x, ezxml_child(e.x, "w")));
  EXPECT_TRUE(ezxml_attrs_equal(ezxml_child(e.x, "b"), ezxml_child(r, "b")));  // null, none
}

// Checks the link invariants of one parent's children against the document order.
static void checkLinks(ezxml* parent) {
  std::vector<ezxml*> order;
  for (ezxml* x = parent->child; x; x = x->ordered) order.push_back(x);
  for (size_t i = 1; i < order.size(); i++) ASSERT_LE(order[i - 1]->off, order[i]->off);
  std::map<std::string, std::vector<ezxml*>> byName;
  std::vector<std::string> firstSeen;
  for (ezxml* x : order) {
    if (!byName.count(x->name)) firstSeen.push_back(x->name);
    byName[x->name].push_back(x);
  }
  std::vector<std::string> names;
  for (ezxml* h = parent->child; h; h = h->sibling) {
    names.push_back(h->name);
    std::vector<ezxml*> chain;
    for (ezxml* x = h; x; x = x->next) chain.push_back(x);
    ASSERT_EQ(chain, byName[h->name]) << h->name;
  }
  ASSERT_EQ(names, firstSeen);
}

TEST(Xml, InsertKeepsTheThreeLinksConsistent) {
  tarvotest::GlobalScope g;
  std::mt19937 rng(7);
  static const char* const kNames[] = {"a", "b", "c", "d"};
  for (int round = 0; round < 50; round++) {
    ezxml* r = ezxml_new("r");
    for (int i = 0; i < 30; i++) {
      ASSERT_NE(ezxml_add_child(r, kNames[rng() % 4], rng() % 10), nullptr);
      checkLinks(r);
    }
    ezxml_free(r);
  }
  EXPECT_EQ(ezxml_add_child(nullptr, "a", 0), nullptr);
}

TEST(Xml, TextJoinAndOffsets) {
  tarvotest::GlobalScope g;
  Doc d("<a>x<b/>yy<c>z</c>w</a>");
  EXPECT_EQ(txt(d.x), "xyyw");
  EXPECT_EQ(ezxml_child(d.x, "b")->off, 1u);
  EXPECT_EQ(ezxml_child(d.x, "c")->off, 3u);
  EXPECT_EQ(txt(ezxml_child(d.x, "c")), "z");
  EXPECT_EQ(toXml(d.x), "<a>\nx\t<b></b>\nyy\t<c>z</c>\nw</a>\n");
  // An HTML entity before a child shrinks the text: the child keeps its place.
  Doc h("<p>caf&eacute; <b>x</b> more</p>");
  EXPECT_EQ(txt(h.x), "caf\xC3\xA9  more");
  EXPECT_EQ(ezxml_child(h.x, "b")->off, 6u);
  EXPECT_EQ(toXml(h.x), "<p>\ncaf\xC3\xA9 \t<b>x</b>\n more</p>\n");
}

TEST(Xml, Writer) {
  tarvotest::GlobalScope g;
  KVOGlobal* rec = kvoGlobalGet();
  ASSERT_NE(rec, nullptr);
  {
    ezxml* r = ezxml_new("r");
    ezxml_add_child(r, "a", 0);
    ezxml_set_txt(ezxml_add_child(r, "b", 0), "t<&>\r\"\n\t");
    EXPECT_EQ(toXml(r), "<r>\n\t<a></a>\n\t<b>t&lt;&amp;&gt;&#xD;\"\n\t</b>\n</r>\n");
    EXPECT_EQ(rec->xmlDepth, -1);
    // A subtree is written alone, at the left margin.
    EXPECT_EQ(toXml(ezxml_child(r, "b")), "<b>t&lt;&amp;&gt;&#xD;\"\n\t</b>\n");
    ezxml_free(r);
  }
  {
    // Attribute encoding round trip: quote, line feed and tab.
    Doc d("<a v=\"q&quot;l&#xA;t&#x9;&amp;&lt;\" v=\"dup\"/>");
    std::string out = toXml(d.x);
    EXPECT_EQ(out, "<a v=\"q&quot;l&#xA;t&#x9;&amp;&lt;\"></a>\n");
    Doc back(out);
    EXPECT_STREQ(ezxml_attr(back.x, "v"), "q\"l\nt\t&<");
  }
  {
    // Indentation stops at twelve tabs.
    std::string s;
    for (int i = 0; i < 14; i++) s += "<e>";
    for (int i = 0; i < 14; i++) s += "</e>";
    Doc d(s);
    std::string out = toXml(d.x);
    EXPECT_NE(out.find("\n" + std::string(12, '\t') + "<e></e>\n"), std::string::npos);
    EXPECT_EQ(out.find(std::string(13, '\t')), std::string::npos);
  }
  {
    // A text replaced after parsing is shorter than the children's offsets: they are cut to it.
    Doc d("<r>abcdef<x/>ghi<y/>jkl</r>");
    ezxml_set_txt(d.x, "z");
    EXPECT_EQ(toXml(d.x), "<r>\nz\t<x></x>\n\t<y></y>\n</r>\n");
  }
  char* empty = ezxml_toxml(nullptr);
  EXPECT_STREQ(empty, "");
  free(empty);
}

TEST(Xml, Utf16Input) {
  tarvotest::GlobalScope g;
  // "<r>é😀</r>" big- and little-endian, the emoji as a surrogate pair.
  std::u16string text = u"<r>\u00E9\U0001F600</r>";
  for (bool big : {true, false}) {
    std::string bytes = big ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
    for (char16_t c : text) {
      char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
      bytes += big ? std::string{hi, lo} : std::string{lo, hi};
    }
    Doc d(bytes);
    EXPECT_EQ(d.error(), "") << big;
    EXPECT_EQ(txt(d.x), "\xC3\xA9\xF0\x9F\x98\x80") << big;
  }
  Doc bom("\xFE\xFF");
  EXPECT_EQ(bom.error(), "[error near line 1]: root tag missing");
}

TEST(Xml, Files) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  tarvotest::writeFile(dir.file("a.xml"), "<r><c>one</c></r>\n");
  tarvotest::writeFile(dir.file("empty.xml"), "");
  ezxml* x = ezxml_parse_file(dir.file("a.xml").c_str());
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(txt(ezxml_child(x, "c")), "one");
  ezxml_free(x);
  x = ezxml_parse_file(dir.file("empty.xml").c_str());
  ASSERT_NE(x, nullptr);
  EXPECT_STREQ(ezxml_error(x), "[error near line 1]: root tag missing");
  ezxml_free(x);
  EXPECT_EQ(ezxml_parse_file(dir.file("missing.xml").c_str()), nullptr);
  EXPECT_EQ(ezxml_parse_fd(-1), nullptr);
  int fd = open(dir.file("a.xml").c_str(), O_RDONLY);
  x = ezxml_parse_fd(fd);
  close(fd);
  EXPECT_STREQ(ezxml_child(x, "c")->txt, "one");
  ezxml_free(x);
}

TEST(Xml, DeepAndWideTreesCostNoStack) {
  tarvotest::GlobalScope g;
  const int n = 200000;
  std::string deep;
  for (int i = 0; i < n; i++) deep += "<a>";
  for (int i = 0; i < n; i++) deep += "</a>";
  {
    Doc d(deep);
    ASSERT_EQ(d.error(), "");
    char* out = ezxml_toxml(d.x);
    ASSERT_NE(out, nullptr);
    EXPECT_GT(strlen(out), deep.size());
    free(out);
  }
  // Many children whose names take turns: each chain grows at its end.
  static const char* const kKids[] = {"<a/>\n", "<b>x</b>\n", "<a/>\n", "<c/>\n"};
  std::string wide = "<r>";
  for (int i = 0; i < n; i++) wide += kKids[i % 4];
  wide += "</r>";
  Doc w(wide);
  ASSERT_EQ(w.error(), "");
  EXPECT_EQ(strlen(w.x->txt), static_cast<size_t>(n));
  EXPECT_STREQ(ezxml_idx(ezxml_child(w.x, "a"), n / 2 - 1)->name, "a");
  EXPECT_EQ(ezxml_idx(ezxml_child(w.x, "a"), n / 2), nullptr);
  checkLinks(w.x);
}

// ---------------------------------------------------------------------------------------
// Agreement with xmllint on real files

namespace {

// xmllint's verdict on a text, its messages discarded (no network, no external DTDs).
bool lintAccepts(const tarvotest::TempDir& dir, const std::string& text) {
  std::string path = dir.file("lint.xml");
  tarvotest::writeFile(path, text);
  const char* argv[] = {"xmllint", "--nonet", "--noout", path.c_str(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, "xmllint", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool weAccept(const std::string& text) {
  Doc d(text);
  return d.x && d.error().empty();
}

// Where the tags of a document lie, comments, CDATA sections, instructions and the
// document type stepped over: closing tags (start, end) and opening quotes of attribute values.
struct TagMap {
  std::vector<std::pair<size_t, size_t>> closing;
  std::vector<size_t> valueQuotes;
};

TagMap mapTags(const std::string& s) {
  TagMap m;
  auto skipTo = [&](size_t from, const char* end) {
    size_t f = s.find(end, from);
    return f == std::string::npos ? s.size() : f + strlen(end);
  };
  for (size_t i = s.find('<'); i < s.size(); i = s.find('<', i)) {
    if (s.compare(i, 4, "<!--") == 0) i = skipTo(i + 4, "-->");
    else if (s.compare(i, 9, "<![CDATA[") == 0) i = skipTo(i + 9, "]]>");
    else if (s.compare(i, 2, "<?") == 0) i = skipTo(i + 2, "?>");
    else if (s.compare(i, 9, "<!DOCTYPE") == 0) i = skipTo(i, s.find('[', i) < s.find('>', i) ? "]>" : ">");
    else if (s.compare(i, 2, "</") == 0) {
      size_t gt = skipTo(i, ">");
      m.closing.push_back({i, gt});
      i = gt;
    } else {
      for (i++; i < s.size() && s[i] != '>'; i++) {
        if (s[i] != '"' && s[i] != '\'') continue;
        if (s[i - 1] == '=') m.valueQuotes.push_back(i);
        size_t close = s.find(s[i], i + 1);
        i = close == std::string::npos ? s.size() : close;
      }
    }
  }
  return m;
}

// The document without the closing tag of its last element that is not the root.
std::string dropInnerClosingTag(const std::string& s) {
  TagMap m = mapTags(s);
  if (m.closing.size() < 2) return "";
  auto [from, to] = m.closing[m.closing.size() - 2];
  return s.substr(0, from) + s.substr(to);
}

// The document with the closing quote of its last attribute value removed, when no later
// quote of that kind could close it instead (the parser is lax: any later quote would do).
std::string dropAttributeQuote(const std::string& s) {
  TagMap m = mapTags(s);
  if (m.valueQuotes.empty()) return "";
  size_t open = m.valueQuotes.back();
  size_t close = s.find(s[open], open + 1);
  if (close == std::string::npos || s.find(s[open], close + 1) != std::string::npos) return "";
  return s.substr(0, close) + s.substr(close + 1);
}

}  // namespace

TEST(Xml, SystemFilesAgreeWithXmllint) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  if (!tarvotest::haveProgram("xmllint")) GTEST_SKIP() << "xmllint not installed";
  std::vector<std::string> files;
  for (const char* root : {"/usr/share/xml", "/usr/share/mime"}) {
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) continue;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->is_regular_file(ec) && it->path().extension() == ".xml") files.push_back(it->path().string());
    }
  }
  if (files.size() < 20) GTEST_SKIP() << "too few XML files under /usr/share (install shared-mime-info)";
  std::sort(files.begin(), files.end());
  // A fixed sample keeps the test short: every file of /usr/share/xml, every 15th of the
  // MIME database, and the largest file.
  std::vector<std::string> sample;
  size_t largest = 0;
  for (size_t i = 0; i < files.size(); i++) {
    if (files[i].rfind("/usr/share/xml/", 0) == 0 || i % 15 == 0) sample.push_back(files[i]);
    if (std::filesystem::file_size(files[i]) > std::filesystem::file_size(files[largest])) largest = i;
  }
  if (std::find(sample.begin(), sample.end(), files[largest]) == sample.end()) sample.push_back(files[largest]);

  int accepted = 0, broken = 0;
  for (const std::string& path : sample) {
    std::string text = tarvotest::readFile(path);
    // Every file xmllint accepts parses. The parser is lax by design (a bare '&' or an
    // unknown reference stays as text), so a file xmllint rejects may parse as well; the
    // broken copies below are the kinds it must reject.
    bool lint = lintAccepts(dir, text);
    if (!lint) continue;
    EXPECT_TRUE(weAccept(text)) << path;
    accepted++;
    {
      // What the writer writes is well-formed.
      Doc d(text);
      std::string out = toXml(d.x);
      EXPECT_TRUE(lintAccepts(dir, out)) << path << "\n" << out.substr(0, 400);
      EXPECT_TRUE(weAccept(out)) << path;
    }
    std::vector<std::pair<const char*, std::string>> copies = {
        {"truncated", text.substr(0, text.size() / 2)},
        {"unbalanced", dropInnerClosingTag(text)},
        {"bad attribute", dropAttributeQuote(text)},
    };
    for (auto& [kind, copy] : copies) {
      if (copy.empty()) continue;
      bool lintCopy = lintAccepts(dir, copy);
      EXPECT_FALSE(lintCopy) << kind << " " << path;
      EXPECT_EQ(weAccept(copy), lintCopy) << kind << " " << path;
      broken++;
    }
  }
  printf("%zu files sampled, %d well-formed, %d broken copies\n", sample.size(), accepted, broken);
  EXPECT_GE(accepted, 20);
  EXPECT_GE(broken, 40);
}
