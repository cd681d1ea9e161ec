// Installed font list and the font cache file over a temporary font folder: faces of single
// fonts and collections, the cache written and read back without opening a font, a stale cache
// discarded when a font file is added, missing names kept as none, and an unwritable cache
// still giving the list.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontembed.h"
#include "ipd/ipsettings.h"
#include "support/testsupport.h"

namespace {

// Each test gets its own temporary font folder holding three faces: one in a.ttf and two in the
// collection sub/b.ttc. SetUp points the library at that folder and at a cache path beside it, so
// the first list a test asks for is built from the fonts and later ones can come from the cache
// file.
class InstalledFontsTest : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  std::string fonts, cache;
  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    fonts = dir.file("fonts");
    mkdir(fonts.c_str(), 0700);
    mkdir((fonts + "/sub").c_str(), 0700);
    std::string seeds = std::string(TARVO_SOURCE_DIR) + "/fuzz/corpus/fonts/";
    tarvotest::writeFile(fonts + "/a.ttf", tarvotest::readFile(seeds + "truetype-composite.ttf"));
    tarvotest::writeFile(fonts + "/sub/b.ttc", tarvotest::readFile(seeds + "collection.ttc"));
    // A valid font under a dot name: only the name can keep it out of the list, so a count of 4
    // instead of 3 would show that hidden files are being read.
    tarvotest::writeFile(fonts + "/.hidden.ttf", tarvotest::readFile(seeds + "truetype-composite.ttf"));
    tarvotest::writeFile(fonts + "/readme.txt", "not a font");
    const char* folders[] = {fonts.c_str()};
    ASSERT_EQ(ipSetSystemFontPath(folders, 1), 0);
    // The folders cache/tarvo are not made here, so writing the cache has to create them.
    cache = dir.file("cache/tarvo/fontcache");
    ipSetFontCachePath(cache.c_str());
  }
  void TearDown() override { ipdTerminate(); }
  // "path|face|name|family|style" lines of the list.
  std::vector<std::string> rows(FontListEntry* list, int32_t n) {
    // The temporary folder's prefix is cut from each path so that expectations can be fixed
    // strings; every path must therefore start with fonts. A null family or style becomes "-".
    std::vector<std::string> out;
    for (int32_t i = 0; i < n; i++)
      out.push_back(std::string(list[i].filePath).substr(fonts.size()) + "|" + std::to_string(list[i].faceIndex) +
                    "|" + list[i].name + "|" + (list[i].family ? list[i].family : "-") + "|" +
                    (list[i].subFamily ? list[i].subFamily : "-"));
    return out;
  }
};

TEST_F(InstalledFontsTest, BuildsOncePerFaceAndRereadsTheCache) {
  int32_t n = 0;
  FontListEntry* built = ipGetInstalledFontList(nullptr, &n);
  ASSERT_EQ(n, 3);
  // Both faces of the collection carry the same names, so only the face index tells their entries
  // apart.
  std::vector<std::string> want = {"/a.ttf|0|DejaVu Sans|DejaVu Sans|Book", "/sub/b.ttc|0|DejaVu Sans|DejaVu Sans|Book",
                                   "/sub/b.ttc|1|DejaVu Sans|DejaVu Sans|Book"};
  EXPECT_EQ(rows(built, n), want);
  ipFontListFree(built, n);
  // The second build comes from the cache file.
  std::string text = tarvotest::readFile(cache);
  EXPECT_NE(text.find("/sub/b.ttc\nDejaVu Sans\nDejaVu Sans\nBook\n1\n0\n"), std::string::npos);
  FontListEntry* again = ipGetInstalledFontList(nullptr, &n);
  EXPECT_EQ(rows(again, n), want);
  ipFontListFree(again, n);
  // Adding a font file changes the fingerprint: the cache is discarded and rewritten.
  tarvotest::writeFile(fonts + "/c.ttf", tarvotest::readFile(fonts + "/a.ttf"));
  FontListEntry* more = ipGetInstalledFontList(nullptr, &n);
  // The copy has the same names as a.ttf but still counts: 3 + 1 = 4, so entries are not merged by
  // name.
  EXPECT_EQ(n, 4);
  ipFontListFree(more, n);
  EXPECT_NE(tarvotest::readFile(cache), text);
}

// A replacement that keeps the text it replaces: applied twice it would show.
int widenSans(char* name) {
  // "DejaVu Sans" becomes "DejaVu Sans Wide"; a second pass would find "Sans" again and give
  // "DejaVu Sans Wide Wide". Returns 1 when the name was changed, 0 when it was left alone.
  std::string s(name);
  size_t at = s.find("Sans");
  if (at == std::string::npos) return 0;
  s.replace(at, 4, "Sans Wide");
  // Only a pointer arrives, so the bound is written out: the caller's buffer must hold 128 bytes.
  snprintf(name, 128, "%s", s.c_str());
  return 1;
}

TEST_F(InstalledFontsTest, TheNameHookRenamesEntriesButNotTheCache) {
  ipFontNameHook.store(widenSans);
  int32_t n = 0;
  for (int pass = 0; pass < 2; pass++) {  // built, then read from the cache
    FontListEntry* list = ipGetInstalledFontList(nullptr, &n);
    ASSERT_EQ(n, 3);
    for (int32_t i = 0; i < n; i++) EXPECT_STREQ(list[i].name, "DejaVu Sans Wide") << pass;
    ipFontListFree(list, n);
    std::string text = tarvotest::readFile(cache);
    // The cache must keep the font's own name; a stored "Wide" name would be widened again on the
    // next read.
    EXPECT_EQ(text.find("Wide"), std::string::npos);
  }
  // The hook is global, so it is cleared here; the plain name must then come back.
  ipFontNameHook.store(nullptr);
  FontListEntry* plain = ipGetInstalledFontList(nullptr, &n);
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(plain[0].name, "DejaVu Sans");
  ipFontListFree(plain, n);
}

TEST_F(InstalledFontsTest, MissingNamesAreWrittenAsAMarkerAndReadAsNone) {
  FontListEntry* list = ipFontListCreate(1);
  std::string path = fonts + "/a.ttf";
  list[0].filePath = strdup(path.c_str());
  snprintf(list[0].name, sizeof list[0].name, "NoFamily");
  // The same file list goes to the write and the load, because a cache made for another list is
  // discarded.
  char* files[] = {path.data()};
  ASSERT_EQ(ipFontListWriteToCache(cache.c_str(), list, 1, files, 1), 0);
  ipFontListFree(list, 1);
  int32_t n = 0;
  FontListEntry* back = ipFontListLoadFromCache(nullptr, cache.c_str(), files, 1, &n);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(back[0].family, nullptr);
  EXPECT_EQ(back[0].subFamily, nullptr);
  ipFontListFree(back, n);
}

TEST_F(InstalledFontsTest, AnUnwritableCacheStillGivesTheList) {
  std::string blocked = dir.file("blocked");
  // A regular file in the folder's place makes creating the cache fail even for root, which
  // permission bits would not.
  tarvotest::writeFile(blocked, "a file where the cache folder should be");
  ipSetFontCachePath((blocked + "/fontcache").c_str());
  int32_t n = 0;
  FontListEntry* list = ipGetInstalledFontList(nullptr, &n);
  EXPECT_EQ(n, 3);
  ipFontListFree(list, n);
}

TEST(FontCacheHash, FingerprintsThePathList) {
  char a[] = "/f/a.ttf", b[] = "/f/b.ttf";
  char* one[] = {a};
  char* two[] = {a, b};
  char* swapped[] = {b, a};
  EXPECT_NE(createFontCacheHash(one, 1), createFontCacheHash(two, 2));
  // The same two paths in another order must hash differently, so the order of the list counts.
  EXPECT_NE(createFontCacheHash(two, 2), createFontCacheHash(swapped, 2));
  EXPECT_EQ(createFontCacheHash(two, 2), createFontCacheHash(two, 2));
  // An empty list, even a null one, gives just the seed: 12345 << 3 is 98760, 12345 >> 1 is 6172,
  // their OR is 104924, and XOR with 0x75 gives 104873.
  EXPECT_EQ(createFontCacheHash(nullptr, 0), 0x75 ^ ((12345 << 3) | (12345 >> 1)));
}

}  // namespace
