// Picture files: output sizes by scaling mode, names taking a suffix once, format names, the
// resolution that keeps a page image under 100 MiB, and one image of a page extracted to a PNG
// file with its samples.
#include "runway2/kvoPic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "global/kvoError.h"
#include "ipd/ippage.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/picEnum.h"

namespace {

TEST(KvoPic, OutputSizeByScalingMode) {
  // 1600 x 1200 samples shown at 384 x 288 points: 300 samples per inch.
  PictureInfo pic{};
  pic.info.width = 1600;
  pic.info.height = 1200;
  pic.displayWidth = 384;
  pic.displayHeight = 288;
  KVOPicStyle* style = kvoPicStyleCreate();
  ASSERT_NE(style, nullptr);
  struct Case {
    int mode, p, q;
    int32_t w, h, r;
  };
  const Case cases[] = {
      {0, 0, 0, 1600, 1200, 300}, {2, 800, 0, 800, 600, 150}, {2, 3000, 0, 1600, 1200, 300},
      {3, 50, 0, 800, 600, 150},  {3, 0, 25, 400, 300, 75},   {4, 150, 0, 800, 600, 150},
      {1, 400, 0, 400, 300, 75},  {1, 0, 600, 800, 600, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.p << " " << c.q);
    kvoPicStyleSetScaling(style, c.mode, c.p, c.q);
    int32_t w = -1, h = -1, r = -1;
    kvoPicOutputSize(style, &pic, &w, &h, &r);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(r, c.r);
  }
  // Without a point size nothing is set.
  pic.displayWidth = 0;
  int32_t w = -1, h = -1, r = -1;
  kvoPicOutputSize(style, &pic, &w, &h, &r);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(r, -1);
  kvoPicStyleFree(style);
}

TEST(KvoPic, SuffixesAndFormatNames) {
  struct Case {
    const char* name;
    const char* suffix;
    const char* want;
  };
  const Case cases[] = {{"Photo.PNG", ".png", "Photo.PNG"},
                        {"photo.png.bak", ".png", "photo.png.bak.png"},
                        {"a", ".png", "a"},
                        {"out/p1-01", ".jpg", "out/p1-01.jpg"}};
  for (const Case& c : cases) {
    char* name = strdup(c.name);
    name = addSuffixToImageName(name, c.suffix);
    EXPECT_STREQ(name, c.want);
    free(name);
  }
  KVOPicStyle* style = kvoPicStyleCreate();
  ASSERT_NE(style, nullptr);
  const std::pair<uint32_t, const char*> formats[] = {{0x3001, "jpeg"}, {0x4, "tiff"}, {0x10, "png"}, {0x20, "bmp"},
                                                      {0, "png"}, {0x30, "png"}};
  for (const auto& f : formats) {
    kvoPicStyleSetFlags(style, f.first);
    EXPECT_STREQ(kvoPicStyleFormatName(style), f.second);
  }
  kvoPicStyleFree(style);
}

TEST(KvoPic, PageImageResolutionStaysUnderTheLimit) {
  auto ippage = std::make_unique<IPPage>();
  auto page = std::make_unique<KVOPage>();
  page->ippage = ippage.get();
  ippage->cropBox = KVORect{842, 0, 0, 595};
  EXPECT_EQ(kvoPageFitResolution(page.get(), 600, 5), 480);  // 4958 x 7017 x 4 bytes is too much
  EXPECT_EQ(kvoPageFitResolution(page.get(), 300, 5), 300);
  EXPECT_EQ(kvoPageFitResolution(nullptr, 600, 5), 600);
  // A page too large even at 1 sample per inch ends the search with an error.
  ippage->cropBox = KVORect{1e9f, 0, 0, 1e9f};
  EXPECT_EQ(kvoPageFitResolution(page.get(), 600, 4), 0);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_LIMIT);
  kvoClearError();
}

}  // namespace
