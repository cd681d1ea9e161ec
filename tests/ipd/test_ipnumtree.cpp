// Name and number trees: lookups through Limits and Kids, exact-length key matching, nearest
// lower entries, ordered insertion and Limits upkeep; malformed, cyclic and deep trees end
// with an error instead of looping; a real file's trees (name-tree.pdf of the corpus, with its
// damaged nodes) and a real page-label tree checked against qpdf.
#include <cstring>
#include <string>

#include "dmtest.h"
#include "ipd/ipfarray.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipnumtree.h"

using dmtest::DocTest;

namespace {

std::string nameValue(IPDict* root, const char* key, int* result) {
  IPObj out;
  *result = ipNameTreeLookup(root, key, &out);
  return DocTest::text(&out);
}

// A number-tree lookup as "result key value".
std::string numLookup(IPDict* root, int32_t n) {
  IPObj v;
  int32_t key = -99;
  int r = ipNumTreeLookup(root, n, &v, &key);
  return std::to_string(r) + " " + std::to_string(key) + " " + DocTest::text(&v);
}

// The integers of an array as text.
std::string ints(IPArray* a) {
  std::string s;
  for (int32_t i = 0; i < ipArrayGetCount(a); i++) {
    IPObj* v = ipArrayGet(a, i);
    if (!s.empty()) s += " ";
    s += v && v->type == IP_INT ? std::to_string(v->u.i) : v && v->type == IP_STRING ? DocTest::text(v) : "?";
  }
  return s;
}

}  // namespace

class NameTree : public DocTest {};

TEST_F(NameTree, LookupsThroughKidsAndLimits) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1, "", {
      // 4: root with three kids (A..F), (G..M), (N..Z)
      "<< /Kids [5 0 R 6 0 R 7 0 R] >>",
      "<< /Limits [(A) (F)] /Names [(A) (a) (Chapter10) (ch10) (F) (f)] >>",
      "<< /Limits [(G) (M)] /Names [(G) (g) (H) (h) (M) (m)] >>",
      "<< /Limits [(N) (Z)] /Names [(N) (n) (Z) 8 0 R] >>",
      "(zed by reference)",
  })));
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  IPDict* root = dict(d, 4);
  ASSERT_NE(root, nullptr);
  struct Case {
    const char* key;
    int result;
    const char* value;
  } cases[] = {
      {"H", 0, "h"},           // found in the second kid
      {"A", 0, "a"},
      {"Z", 0, "zed by reference"},
      {"Chapter10", 0, "ch10"},
      {"Chapter1", -2, "<none>"},  // a prefix of a key is not the key
      {"Chapter100", -2, "<none>"},
      {"0", -2, "<none>"},         // before every kid
      {"zz", -2, "<none>"},        // after every kid
  };
  for (const Case& c : cases) {
    int r;
    EXPECT_EQ(nameValue(root, c.key, &r), c.value) << c.key;
    EXPECT_EQ(r, c.result) << c.key;
    if (r == -2) {
      EXPECT_EQ(kvoErrorCode(), 3) << c.key;
      EXPECT_EQ(std::string(kvoErrorMessage()), std::string("Name '") + c.key + "' missing from Names tree");
    } else {
      EXPECT_EQ(kvoErrorCode(), 0) << c.key;
    }
  }
  // A leaf answers before/after from its own Limits.
  IPObj out;
  EXPECT_EQ(ipNameTreeLookup(dict(d, 6), "B", &out), -1);
  EXPECT_EQ(ipNameTreeLookup(dict(d, 6), "Q", &out), 1);
  // ipNameTreeGet takes the root as a reference too.
  IPObj ref;
  IPObj* v = ipNameTreeGet(d, ipObjSetRef(ipRefPack(4, 0), &ref), "M");
  EXPECT_EQ(text(v), "m");
  EXPECT_EQ(ipNameTreeGet(d, &ref, "nope"), nullptr);
}

TEST_F(NameTree, CyclesAndDepthEndWithAnError) {
  std::vector<std::string> more = {
      "<< /Kids [5 0 R] >>",            // 4 -> 5 -> 4 ...
      "<< /Kids [4 0 R] >>",
      "<< /Kids [6 0 R 6 0 R 6 0 R] >>",  // 6: its own kid
  };
  // 7..76: a chain of 70 single-kid nodes, deeper than any walk goes
  for (int i = 0; i < 70; i++) more.push_back("<< /Kids [" + std::to_string(8 + i) + " 0 R] >>");
  more.push_back("<< /Names [(k) (deep)] >>");
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1, "", more)));
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  IPObj out;
  for (uint32_t root : {4u, 6u, 7u}) {
    EXPECT_EQ(ipNameTreeLookup(dict(d, root), "k", &out), -2) << root;
    EXPECT_EQ(kvoErrorCode(), 3) << root;
    EXPECT_STREQ(kvoErrorMessage(), "Incorrect format for names tree") << root;
  }
  // The same chain is fine from a node nearer its end.
  EXPECT_EQ(ipNameTreeLookup(dict(d, 60), "k", &out), 0);
  EXPECT_EQ(text(&out), "deep");
}

// name-tree.pdf of the corpus: a real file with good trees and broken ones.
TEST_F(NameTree, CorpusFile) {
  std::string path = tarvotest::corpusDir() + "/qpdf/name-tree.pdf";
  IPDoc* d = openPath(path);
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  struct Case {
    uint32_t root;
    const char* key;
    int result;
    const char* value;
    const char* message;  // null: not checked
  } cases[] = {
      {8, "01 one", 0, "one!", nullptr},
      // Kid 11's upper Limit is a UTF-16 string (bytes FE FF ...): in byte order it sorts above
      // every ASCII key, so kid 11's range takes in the keys of kid 12, which are not found.
      {8, "12 twelve", -2, "<none>", "Name '12 twelve' missing from Names tree"},
      {8, "07 sev", -2, "<none>", nullptr},
      {8, "22 twenty-two", 0, "twenty-two!", nullptr},
      {8, "29 twenty-nine", 0, "twenty-nine!", nullptr},
      {8, "13", -2, "<none>", "Name '13' missing from Names tree"},
      {8, "30", -2, "<none>", "Name '30' missing from Names tree"},
      {13, "x", -2, "<none>", "Name 'x' missing from Names tree"},       // empty leaf
      {14, "x", -2, "<none>", "Name 'x' missing from Names tree"},       // kid: empty leaf
      {16, "Q", 0, "Q", nullptr},                                         // a non-string key is passed over
      {16, "F", -2, "<none>", nullptr},
      {17, "G", -2, "<none>", "Incorrect format for names tree"},        // kid with neither Names nor Kids
      {17, "W", 0, "W", nullptr},
      {23, "Q", -2, "<none>", "Missing array element in names tree"},    // a kid that is a string
      {31, "Q", -2, "<none>", nullptr},                                   // Limits of one element
      {31, "N", 0, "N", nullptr},
  };
  for (const Case& c : cases) {
    kvoClearError();
    IPDict* root = dict(d, c.root);
    ASSERT_NE(root, nullptr) << c.root;
    int r;
    EXPECT_EQ(nameValue(root, c.key, &r), c.value) << c.root << " " << c.key;
    EXPECT_EQ(r, c.result) << c.root << " " << c.key;
    if (c.message) {
      EXPECT_STREQ(kvoErrorMessage(), c.message) << c.root << " " << c.key;
    }
  }
}

TEST_F(NameTree, NamedDestinationTree) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1, "/Names << /Dests 4 0 R >>", {
      "<< /Names [(intro) [3 0 R /Fit] (sec) << /D [3 0 R /XYZ 0 0 0] >>] >>",
  })));
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  IPObj* v = ipDocFindNamedDest(d, "intro");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->type, IP_ARRAY);
  v = ipDocFindNamedDest(d, "sec");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->type, IP_DICT);
  EXPECT_EQ(ipDocFindNamedDest(d, "none"), nullptr);

  IPDoc* noNames = open(dmtest::makePdf(dmtest::pagesDoc(1)), "b.pdf");
  ASSERT_NE(noNames, nullptr);
  kvoClearError();
  EXPECT_EQ(ipDocFindNamedDest(noNames, "intro"), nullptr);
  EXPECT_EQ(kvoErrorCode(), 0);

  IPDoc* noDests = open(dmtest::makePdf(dmtest::pagesDoc(1, "/Names << >>")), "c.pdf");
  ASSERT_NE(noDests, nullptr);
  EXPECT_EQ(ipDocFindNamedDest(noDests, "intro"), nullptr);
  EXPECT_EQ(kvoErrorCode(), 3);
  EXPECT_STREQ(kvoErrorMessage(), "No 'Dests' name tree");
}

class NumTree : public DocTest {};

TEST_F(NumTree, LookupsGiveExactOrNearestLowerEntries) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1, "", {
      "<< /Nums [0 (a) 5 (b) 12 (c)] >>",                      // 4
      "<< /Kids [6 0 R 7 0 R 8 0 R] >>",                       // 5
      "<< /Limits [0 4] /Nums [0 (k0) 4 (k4)] >>",
      "<< /Limits [5 9] /Nums [5 (k5) 9 (k9)] >>",
      "<< /Limits [20 30] /Nums [20 (k20) 25 (k25) 30 (k30)] >>",
  })));
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  struct Case {
    uint32_t root;
    int32_t n;
    const char* expect;
  } cases[] = {
      {4, 5, "0 5 b"},  {4, 7, "-2 5 b"},   {4, -1, "-2 0 <none>"}, {4, 100, "-2 12 c"},
      {4, 0, "0 0 a"},  {5, 12, "-2 9 k9"}, {5, 25, "0 25 k25"},    {5, 27, "-2 25 k25"},
      {5, 3, "-2 0 k0"}, {5, -5, "-2 0 <none>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(numLookup(dict(d, c.root), c.n), c.expect) << c.root << " " << c.n;
    if (c.expect[0] == '-') {
      EXPECT_EQ(kvoErrorCode(), 3);
      EXPECT_EQ(std::string(kvoErrorMessage()), "Number '" + std::to_string(c.n) + "' missing from Number tree");
    }
  }
}

TEST_F(NumTree, InsertKeepsOrderAndLimits) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1, "", {
      "<< /Nums [0 (a) 10 (c)] >>",                        // 4
      "<< /Kids [6 0 R 7 0 R] >>",                         // 5
      "<< /Limits [0 4] /Nums [0 (k0) 4 (k4)] >>",
      "<< /Limits [10 20] /Nums [10 (k10) 20 (k20)] >>",
  })));
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  IPDict* leaf = dict(d, 4);
  IPObj x;
  ipObjSetString(ipStringCreate(leaf->arena, "x", 1), &x);
  ASSERT_EQ(ipNumTreePut(leaf, 5, &x), 0);
  EXPECT_EQ(ints(ipdm::probeArray(leaf, "Nums")), "0 a 5 x 10 c");
  EXPECT_EQ(ints(ipdm::probeArray(leaf, "Limits")), "0 10");
  IPObj y;
  ipObjSetString(ipStringCreate(leaf->arena, "y", 1), &y);
  ASSERT_EQ(ipNumTreePut(leaf, 5, &y), 0);  // replaces
  EXPECT_EQ(ints(ipdm::probeArray(leaf, "Nums")), "0 a 5 y 10 c");
  ASSERT_EQ(ipNumTreePut(leaf, 99, &y), 0);  // appended
  ASSERT_EQ(ipNumTreePut(leaf, -3, &y), 0);  // first
  EXPECT_EQ(ints(ipdm::probeArray(leaf, "Nums")), "-3 y 0 a 5 y 10 c 99 y");
  EXPECT_EQ(ints(ipdm::probeArray(leaf, "Limits")), "-3 99");

  // Into a tree: 7 goes to the kid whose upper limit is above it, 50 to the last kid; the
  // root's Limits follow its kids.
  IPDict* root = dict(d, 5);
  ASSERT_EQ(ipNumTreePut(root, 7, &x), 0);
  ASSERT_EQ(ipNumTreePut(root, 50, &x), 0);
  EXPECT_EQ(ints(ipdm::probeArray(dict(d, 6), "Nums")), "0 k0 4 k4");
  EXPECT_EQ(ints(ipdm::probeArray(dict(d, 7), "Nums")), "7 x 10 k10 20 k20 50 x");
  EXPECT_EQ(ints(ipdm::probeArray(dict(d, 7), "Limits")), "7 50");
  EXPECT_EQ(ints(ipdm::probeArray(root, "Limits")), "0 50");
  EXPECT_EQ(numLookup(root, 7), "0 7 x");
}

TEST_F(NumTree, MalformedTreesEndWithErrors) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1, "", {
      "<< /Kids [5 0 R] /Limits [0 9] >>",   // 4 -> 5 -> 4: a cycle
      "<< /Kids [4 0 R] /Limits [0 9] >>",
      "<< /Kids [7 0 R 7 0 R 7 0 R 7 0 R] >>",  // 6: kids shared
      "<< /Kids [8 0 R 8 0 R 8 0 R 8 0 R] >>",
      "<< /Nums [1 (one)] >>",
      "<< /Kids [(text)] >>",                // 9: a kid that is no dictionary
      "<< /Foo 1 >>",                        // 10: neither Kids nor Nums
      "<< /Nums [1 (one) 2] >>",             // 11: a key without value
  })));
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  IPObj v;
  ipObjSetInt(1, &v);
  EXPECT_EQ(ipNumTreeLookup(dict(d, 4), 3, &v, nullptr), -2);
  EXPECT_EQ(kvoErrorCode(), 3);
  EXPECT_EQ(ipNumTreePut(dict(d, 4), 3, &v), -2);
  EXPECT_EQ(ipNumTreeUpdateLimits(dict(d, 4)), 3);
  // Shared kids: each node is brought up to date once, and the answer is right.
  EXPECT_EQ(ipNumTreeUpdateLimits(dict(d, 6)), 0);
  EXPECT_EQ(ints(ipdm::probeArray(dict(d, 6), "Limits")), "1 1");
  EXPECT_EQ(ipNumTreeUpdateLimits(dict(d, 9)), 12);
  EXPECT_EQ(std::string(kvoErrorMessage()).rfind("Invalid kid in Nums tree [", 0), 0u) << kvoErrorMessage();
  EXPECT_EQ(ipNumTreeUpdateLimits(dict(d, 10)), 3);
  EXPECT_STREQ(kvoErrorMessage(), "Incorrect format for Nums tree");
  EXPECT_EQ(ipNumTreeLookup(dict(d, 10), 1, &v, nullptr), -2);
  EXPECT_STREQ(kvoErrorMessage(), "Incorrect format for names tree");
  EXPECT_EQ(ipNumTreeLookup(dict(d, 11), 2, &v, nullptr), -2);
  EXPECT_STREQ(kvoErrorMessage(), "Missing array element in num tree");
  EXPECT_EQ(ipNumTreeLookup(dict(d, 11), 1, &v, nullptr), 0);
  int32_t lo = -1, hi = -1;
  EXPECT_EQ(ipNumTreeGetLimits(dict(d, 11), &lo, &hi), 0);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(ipNumTreeGetLimits(dict(d, 5), &lo, &hi), 1);
  EXPECT_EQ(hi, 9);
}

// The page-label trees of corpus files: the entry that covers each page is the one qpdf
// lists for the page's label range.
TEST_F(NumTree, CorpusPageLabelsAgreeWithQpdf) {
  if (!tarvotest::haveProgram("qpdf")) GTEST_SKIP() << "qpdf not installed";
  for (const char* name : {"qpdf/11-pages-with-labels.pdf", "qpdf/page-labels-num-tree.pdf"}) {
    std::string path = tarvotest::corpusDir() + "/" + name;
    IPDoc* d = openPath(path);
    ASSERT_NE(d, nullptr) << name << ": " << kvoErrorMessage();
    IPDict* labels = ipdm::probeDict(ipDocGetCatalog(d), "PageLabels");
    ASSERT_NE(labels, nullptr) << name;
    // qpdf --json lists the ranges as {"index": first page, "label": ...}.
    tarvotest::RunResult r = tarvotest::runProgram({"qpdf", "--json", "--json-key=pagelabels", path});
    ASSERT_EQ(r.status, 0) << name;
    std::vector<int> starts;
    for (size_t at = r.out.find("\"index\":"); at != std::string::npos; at = r.out.find("\"index\":", at + 1))
      starts.push_back(std::stoi(r.out.substr(at + 8)));
    ASSERT_FALSE(starts.empty()) << name;
    tarvotest::RunResult np = tarvotest::runProgram({"qpdf", "--show-npages", path});
    ASSERT_EQ(np.status, 0) << name;
    int32_t pages = std::stoi(np.out);
    for (int32_t p = 0; p < pages; p++) {
      int expected = -1;
      for (int s : starts)
        if (s <= p) expected = s;
      IPObj v;
      int32_t key = -1;
      int rc = ipNumTreeLookup(labels, p, &v, &key);
      EXPECT_EQ(key, expected < 0 ? 0 : expected) << name << " page " << p;
      EXPECT_EQ(rc == 0, expected == p) << name << " page " << p;
      if (expected >= 0) {
        EXPECT_EQ(v.type, IP_DICT) << name << " page " << p;
      }
    }
  }
}
