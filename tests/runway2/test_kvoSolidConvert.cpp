// The conversion driver's page lists and its answer when the kit's folder is missing.
#include "runway2/kvoSolidConvert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "global/kvoError.h"

namespace {

// A parity of 2 keeps the odd pages, 1 the even ones and 0 all of them, counted by page number and
// not by place in the range: 3 to 8 with 1 gives 4, 6, 8, and page 5 alone with 1 gives an empty
// list.
TEST(SolidConvert, PageListsByParity) {
  struct Case {
    int32_t first, last, parity;
    std::vector<int32_t> pages;
  };
  const Case cases[] = {{3, 8, 2, {3, 5, 7}}, {3, 8, 1, {4, 6, 8}}, {5, 5, 0, {5}}, {5, 5, 1, {}}, {1, 3, 0, {1, 2, 3}}};
  for (const Case& c : cases) EXPECT_EQ(kvoSolidPageList(c.first, c.last, c.parity), c.pages) << c.first << "-" << c.last;
}

TEST(SolidConvert, AMissingKitFolderIsNotReady) {
  // Cleared first, so the code and message read below can only come from this call.
  kvoClearError();
  EXPECT_FALSE(kvoSolidInit(u"/nonexistent/kit folder", u""));
  EXPECT_EQ(kvoErrorCode(), 27);
  EXPECT_NE(std::string(kvoErrorMessage()).find("/nonexistent/kit folder"), std::string::npos);
  kvoClearError();
  EXPECT_TRUE(kvoSolidInit(u"", u""));
}

}  // namespace
