// Text objects read from page content: their paint tests, render-mode and invisibility
// changes, the horizontal scale of the matrix, and the Unicode view of their codes.
#include "ipd/iptext.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "contentfixture.h"
#include "global/icharconv.h"
#include "ipd/ipcolor.h"

namespace {

using contenttest::ContentPage;

std::vector<IPVis*> texts(IPPage* page) {
  std::vector<IPVis*> out;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v))
    if (v->type == IP_VIS_TEXT) out.push_back(v);
  return out;
}

const char* kFont = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>";

TEST_F(ContentPage, TextPaintFollowsTheRenderMode) {
  struct Case {
    int mode;
    bool filled, stroked, strokeShown;
  } cases[] = {
      {0, true, false, false}, {1, false, true, true},  {2, true, true, false}, {3, false, false, false},
      {4, true, false, false}, {5, false, false, true}, {6, true, true, false}, {7, false, false, false},
  };
  std::string content = "BT /F1 12 Tf 1 0 0 rg 0 0 1 RG ";
  for (const Case& c : cases) content += std::to_string(c.mode) + " Tr (x) Tj ";
  content += "ET";
  ASSERT_EQ(load(content, kFont), 0);
  std::vector<IPVis*> t = texts(page);
  ASSERT_EQ(t.size(), std::size(cases));
  for (size_t i = 0; i < t.size(); i++) {
    const Case& c = cases[i];
    EXPECT_EQ(ipTextGetRenderMode(t[i]), c.mode);
    EXPECT_EQ(ipTextIsFilled(t[i]) != 0, c.filled) << c.mode;
    EXPECT_EQ(ipTextIsStroked(t[i]) != 0, c.stroked) << c.mode;
    EXPECT_EQ(ipTextGetShownColour(t[i]) == &t[i]->stroke, c.strokeShown) << c.mode;
    EXPECT_FALSE(ipTextIsPatternPainted(t[i]));
  }
  // Bit 0x10 survives a change of mode; clearing invisibility turns mode 3 into 0.
  t[3]->textRender |= 0x10;
  ipTextSetRenderMode(t[3], 3);
  EXPECT_EQ(t[3]->textRender, 0x13);
  EXPECT_EQ(ipTextSetInvisible(page, t[3], 1), 1);
  EXPECT_EQ(ipTextSetInvisible(page, t[3], 1), 0);
  EXPECT_TRUE(ipTextIsInvisible(t[3]));
  EXPECT_EQ(ipTextSetInvisible(page, t[3], 0), 1);
  EXPECT_EQ(t[3]->textRender, 0x10);
  EXPECT_EQ(ipTextGetRenderMode(nullptr), 0);
}

TEST_F(ContentPage, HorizontalScaleRescalesTheMatrix) {
  ASSERT_EQ(load("BT /F1 10 Tf 2 0 0 2 100 100 Tm (ab) Tj ET", kFont), 0);
  std::vector<IPVis*> t = texts(page);
  ASSERT_EQ(t.size(), 1u);
  t[0]->u.text.matrix = IPMatrix{20, 0, 0, 20, 100, 100};
  EXPECT_NEAR(ipTextGetHorizontalScale(t[0]), 100, 1e-3);
  float a = t[0]->u.text.matrix.a, d = t[0]->u.text.matrix.d;
  ipTextSetHorizontalScale(t[0], 50);
  EXPECT_NEAR(t[0]->u.text.matrix.a, a / 2, 1e-4);
  EXPECT_NEAR(t[0]->u.text.matrix.d, d, 1e-4);
  EXPECT_NEAR(ipTextGetHorizontalScale(t[0]), 50, 1e-3);
  EXPECT_EQ(t[0]->u.text.horizScaling, 50);
}

TEST_F(ContentPage, UnicodeOfRawCodesIsTheCodes) {
  ASSERT_EQ(load("BT /F1 10 Tf (A\001B) Tj ET", kFont), 0);
  std::vector<IPVis*> t = texts(page);
  ASSERT_EQ(t.size(), 1u);
  t[0]->u.text.flags |= IP_TEXT_RAW_CODES;
  int unmapped = -1;
  CodeString* u = ipTextGetUnicode(doc, t[0], &unmapped);
  ASSERT_NE(u, nullptr);
  ASSERT_EQ(u->count, 3);
  EXPECT_EQ(u->chars[1].unicode, 1);  // control codes kept
  EXPECT_EQ(unmapped, 0);
  free(u);
}

}  // namespace
