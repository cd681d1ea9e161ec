// Document information macros over small files with and without an Info dictionary: text
// entries, dates in the default and a given format, custom keys, the errors, and a title
// that passes through the export's output map.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoOutputMap.h"
#include "ipd/dmtest.h"
#include "runway2/docinfo.h"
#include "runway2/kvoDoc.h"
#include "runway2/output.h"
#include "runway2/runway.h"

namespace {

// Builds a one-page PDF for each case, opens it as the current document and compares the macro
// expansion, as UTF-8, with literal text. A test calls load() once, since a second call would
// replace the only handle TearDown() can free, and then expand() repeatedly. A failed expansion
// also comes back as text, so values and errors are compared the same way.
class DocInfo : public dmtest::DocTest {
 protected:
  Runway* r = nullptr;
  KVODoc* kdoc = nullptr;

  void SetUp() override {
    DocTest::SetUp();
    r = runwayCreate(nullptr);
    ASSERT_NE(r, nullptr);
  }
  void TearDown() override {
    if (kdoc) kvoDocFree(kdoc);
    runwayFree(r);
    DocTest::TearDown();
  }
  void load(const std::string& trailerExtra, const std::vector<std::string>& more = {}) {
    std::string path = dir.file("info.pdf");
    tarvotest::writeFile(path, dmtest::makePdf(dmtest::pagesDoc(1, "", more), trailerExtra));
    kdoc = kvoDocOpen(r, path.c_str(), 0);
    ASSERT_NE(kdoc, nullptr);
    runwaySetCurrentDoc(r, kdoc);
  }
  // Clearing the error first means that a reported code belongs to this expansion and not to an
  // earlier one.
  std::string expand(const char* text, OutputMap* map = nullptr) {
    kvoClearError();
    ichar* wide = utf8toistrAlloc(text);
    int32_t units = 0;
    istr out = outputExpandText(kdoc, map, wide, &units);
    free(wide);
    if (!out) return "error " + std::to_string(kvoErrorCode()) + " " + kvoErrorMessage();
    char* u = istrtoUTF8Alloc(out);
    std::string s = u;
    free(u);
    free(out);
    return s;
  }
};

TEST_F(DocInfo, EntriesDatesAndKeys) {
  load("/Info 4 0 R", {"<< /Title (Tom & Jerry) /Author <FEFF00DC006C0069> /Company (Acme) "
                       "/CreationDate (D:20240305143000Z) /ModDate (not a date) /Count 3 >>"});
  // The author is UTF-16BE with a byte order mark: 00DC 006C 0069 becomes C3 9C 6C 69. Absent keys
  // and the integer Count give empty text, not errors.
  EXPECT_EQ(expand("[TITLE]|[AUTHOR]|[SUBJECT]|[KEY Company]|[KEY Missing]|[KEY Count]"),
            "Tom & Jerry|\xC3\x9Cli||Acme||");
  EXPECT_EQ(expand("[CREATED %Y-%m-%d]|[MODIFIED]"), "2024-03-05|not a date");
  EXPECT_NE(expand("[CREATED]"), "");
  EXPECT_EQ(expand("[KEY]"), "error 10 Macro Missing key name for KEY macro in [KEY]");
  EXPECT_EQ(expand("[KEY a b]"), "error 10 Macro Missing key name for KEY macro in [KEY a b]");

  OutputMap* map = kvoOutputMapCreate();
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(kvoOutputMapSetCharC(map, u'&', "&amp;"), 0);
  EXPECT_EQ(expand("[TITLE]", map), "Tom &amp; Jerry");
  kvoOutputMapFree(map);

  char raw[8];
  IPDoc* doc = kvoDocGetIPDoc(kdoc);
  // Eight bytes hold seven characters and the terminator, so the 11-character title is cut after J
  // and the result counts what was stored.
  EXPECT_EQ(docInfoGetRaw(doc, "Title", raw, sizeof raw), 7);
  EXPECT_STREQ(raw, "Tom & J");
  EXPECT_EQ(docInfoGetRaw(doc, "Nothing", raw, sizeof raw), -1);
}

TEST_F(DocInfo, NoInfoDictionaryWritesNothing) {
  load("");
  EXPECT_EQ(expand("[TITLE]|[CREATED]|[KEY Company]|[KEY]"), "|||");
  // The preset x shows that the call itself empties the buffer; the 0 here differs from the -1 for
  // a key missing from an existing dictionary.
  char raw[8] = "x";
  EXPECT_EQ(docInfoGetRaw(kvoDocGetIPDoc(kdoc), "Title", raw, sizeof raw), 0);
  EXPECT_STREQ(raw, "");
  runwaySetCurrentDoc(r, nullptr);
  int32_t n = 0;
  kvoClearError();
  EXPECT_EQ(runwayExpandMacros(r, "[TITLE]", &n), nullptr);
  EXPECT_EQ(kvoErrorCode(), 25);
  EXPECT_EQ(runwayExpandMacros(r, "[KEY Company]", &n), nullptr);
  EXPECT_STREQ(kvoErrorMessage(), "KEY macro out of Scope, no Active document");
}

}  // namespace
