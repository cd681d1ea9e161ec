// Branding-library binder: which products expect a library, what each wrapper answers with
// and without one, and the hooks in force.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/testsupport.h"
#include "windows/source/tavi/Plumex.h"

namespace {

// Every wrapper that takes no library output.
std::vector<int> answers(Plumex& p) {
  char16_t text[128] = {};
  void* bitmap = nullptr;
  return {p.InsertMenu(nullptr, 30000), p.ProcessMenuItem(nullptr, 30001, 0, u"en"),
          p.AddMenuImages(nullptr, nullptr), p.MainMenu(nullptr),
          p.AdjustToolbarDocks(text, text, text), p.MainFrameCreateToolbars(nullptr, 1),
          p.SetAppName(), p.GetAppBitmap(&bitmap), p.InstalledProductName(text),
          p.ThumbnailToolbar(), p.GetTranslationKey(text, 128)};
}

}  // namespace

TEST(Plumex, ProductsOfTheMakerExpectNoLibrary) {
  tarvotest::TempDir dir;
  for (const char* name : {"Tarvo", "Tarvo PDF"}) {
    Plumex p(dir.path.c_str(), name);
    EXPECT_FALSE(p.IsExpected()) << name;
    char16_t company[64] = {};
    EXPECT_EQ(p.GetCompanyName(company, 64), 0);
    for (int a : answers(p)) EXPECT_EQ(a, 0);
    OEMMainFrameOD* hooks = p.GetMainFrameHooks();
    ASSERT_NE(hooks, nullptr);
    EXPECT_FALSE(hooks->UsesRibbons());
    EXPECT_EQ(hooks->OnShowPopupMenu(nullptr), 1);
    EXPECT_EQ(hooks->CanAutoTranslate(nullptr, 0), 1);
    EXPECT_EQ(hooks->CleanUpRibbon(nullptr), 0);
  }
}

TEST(Plumex, MissingLibraryIsExpectedButNotLoaded) {
  tarvotest::TempDir dir;
  Plumex p(dir.path.c_str(), "Acme");
  EXPECT_TRUE(p.IsExpected());
  EXPECT_FALSE(p.IsLoaded());
  EXPECT_EQ(p.LibraryPath(), dir.path + "/AcmeSup.so");
  char16_t company[64] = {};
  EXPECT_EQ(p.GetCompanyName(company, 64), 1);
  for (int a : answers(p)) EXPECT_EQ(a, 1);
  EXPECT_NE(p.GetMainFrameHooks(), nullptr);
}

TEST(Plumex, LibraryWithOnlyTheCompanyName) {
  tarvotest::TempDir dir;
  std::filesystem::copy_file(TEST_BRAND_LIBRARY, dir.path + "/AcmeSup.so");
  Plumex p(dir.path.c_str(), "Acme");
  ASSERT_TRUE(p.IsLoaded());
  char16_t company[64] = {};
  EXPECT_EQ(p.GetCompanyName(company, 64), 2);
  EXPECT_EQ(std::u16string(company), u"Acme Branding");
  for (int a : answers(p)) EXPECT_EQ(a, 0);
  EXPECT_FALSE(p.GetMainFrameHooks()->UsesRibbons());
}

TEST(Plumex, LibraryIsOnlyLoadedByAbsolutePath) {
  // A relative installation folder must not let the loader's search path pick a library.
  Plumex p("relative/folder", "Acme");
  EXPECT_TRUE(p.IsExpected());
  EXPECT_FALSE(p.IsLoaded());
}

TEST(Plumex, MenuImagesWithoutBitmapAreSkippedAndGivenBack) {
  tarvotest::TempDir dir;
  std::filesystem::copy_file(TEST_BRAND_IMAGES_LIBRARY, dir.path + "/AcmeSup.so");
  Plumex p(dir.path.c_str(), "Acme");
  ASSERT_TRUE(p.IsLoaded());
  std::vector<int> added;
  auto add = [](void* context, void*, int id) { static_cast<std::vector<int>*>(context)->push_back(id); };
  // The answer is the free export's: 2 only when both arrays came back to the library.
  EXPECT_EQ(p.AddMenuImages(add, &added), 2);
  EXPECT_EQ(added, std::vector<int>{30001});
  // The library's own hooks are in force; a missing export still answers 0.
  EXPECT_TRUE(p.GetMainFrameHooks()->UsesRibbons());
  char16_t company[64] = {};
  EXPECT_EQ(p.GetCompanyName(company, 64), 0);
}

#ifdef TEST_DORVANTA_DIR
// The edition's own library, loaded as the program loads it, without the program's
// application object (so its profile is out of reach) and without a partner beside it.
TEST(Plumex, DorvantaLibraryWithoutApplicationOrPartner) {
  // The toolkit's libraries it brings keep their start-up memory until the process ends: the
  // library stays loaded past the binder's release.
  ASSERT_TRUE(dlopen(TEST_DORVANTA_DIR "/DorvantaSup.so", RTLD_NOW | RTLD_NODELETE));
  Plumex p(TEST_DORVANTA_DIR, "Dorvanta");
  ASSERT_TRUE(p.IsLoaded()) << p.LibraryPath();
  char16_t company[64] = {};
  ASSERT_EQ(p.GetCompanyName(company, 64), 2);
  EXPECT_EQ(std::u16string(company), u"Dorvanta");
  char16_t cut[4] = {u'x', u'x', u'x', u'x'};
  ASSERT_EQ(p.GetCompanyName(cut, 4), 2);
  EXPECT_EQ(std::u16string(cut), u"Dor");
  // No application object: the ribbon counts as on, so the dock lists are emptied.
  char16_t top[8] = u"Std", bottom[8] = u"Nav", hidden[8] = u"Draw";
  EXPECT_EQ(p.AdjustToolbarDocks(top, bottom, hidden), 2);
  EXPECT_EQ(top[0] + bottom[0] + hidden[0], 0);
  EXPECT_EQ(p.ThumbnailToolbar(), 2);
  OEMMainFrameOD* hooks = p.GetMainFrameHooks();
  EXPECT_TRUE(hooks->UsesRibbons());
  EXPECT_EQ(hooks->CleanUpRibbon(nullptr), 0);
  // Without a partner there is no partner menu, and its items have nothing to do: the menu bar
  // handed over is never touched and no exit is asked for.
  int menuBar = 0;
  EXPECT_EQ(p.InsertMenu(&menuBar, 30000), 0);
  EXPECT_EQ(p.ProcessMenuItem(nullptr, 30003, 30000, u"en"), 2);
  int added = 0;
  EXPECT_EQ(p.AddMenuImages([](void* context, void*, int) { ++*static_cast<int*>(context); }, &added), 2);
  EXPECT_EQ(added, 0);
}
#endif
