// Annotation reading: subtype, contents in both text encodings, author, stamp name, the Rect
// normalised (and refused when it is not four numbers), the colour's count of numbers, and the
// page holding an annotation found through its P or by looking at every page (a P naming the
// wrong page, no P, an annotation on no page).
#include <string>
#include <vector>

#include "dmtest.h"
#include "global/kvoError.h"
#include "ipd/ipannot.h"
#include "ipd/ipdoc.h"

namespace {

class Annot : public dmtest::DocTest {};

std::u16string take(char16_t* text) {
  std::u16string out = text ? std::u16string(text) : u"<null>";
  free(text);
  return out;
}

// Pages 3, 4, 5; annotations 6.. (page 4 holds 6, 7, 8; page 5 holds 9).
std::vector<std::string> annotDoc() {
  std::vector<std::string> b = dmtest::pagesDoc(
      3, "",
      {
          // 6: P names page 3 although page 4 holds it; contents in UTF-16BE.
          "<< /Type /Annot /Subtype /Text /P 3 0 R /Rect [200 300 100 50] /T (Ann) /C [1 0 0.5]"
          " /Contents <FEFF0048006900200263> >>",
          "<< /Type /Annot /Subtype /Stamp /Name /Approved /Rect [0 0 10] /C [0.5] /Contents (ok) >>",  // 7
          "<< /Type /Annot /Subtype /Highlight /Rect [1 2 3 4] /Contents 12 /T 5 >>",                // 8
          "<< /Type /Annot /Subtype /Ink /P 5 0 R /Rect [0 0 1 1] >>",                               // 9
          "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>",                                       // 10: on no page
      });
  b[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 7 0 R 8 0 R] >>";
  b[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots 11 0 R >>";
  b.push_back("[9 0 R]");  // 11: an indirect Annots array
  return b;
}

TEST_F(Annot, EntriesOfTheDictionary) {
  IPDoc* d = open(dmtest::makePdf(annotDoc()));
  ASSERT_TRUE(d);
  IPDict* text = dict(d, 6);
  IPDict* stamp = dict(d, 7);
  IPDict* highlight = dict(d, 8);
  EXPECT_STREQ(ipAnnotGetSubtype(text), "Text");
  EXPECT_EQ(ipAnnotGetSubtype(nullptr), nullptr);
  EXPECT_EQ(take(ipAnnotGetContents(text)), u"Hi \u0263");
  EXPECT_EQ(take(ipAnnotGetContents(stamp)), u"ok");
  EXPECT_EQ(take(ipAnnotGetContents(highlight)), u"<null>");  // a number is no text
  EXPECT_EQ(take(ipAnnotGetAuthor(text)), u"Ann");
  EXPECT_EQ(take(ipAnnotGetAuthor(highlight)), u"<null>");
  EXPECT_STREQ(ipAnnotGetStampName(stamp), "Approved");

  KVORect r{};
  ASSERT_EQ(ipAnnotGetRect(text, &r), 0);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.bottom, 50);
  EXPECT_EQ(r.right, 200);
  EXPECT_EQ(r.top, 300);
  EXPECT_EQ(ipAnnotGetRect(stamp, &r), 14);
  EXPECT_EQ(r.right, 0);

  float c[4] = {};
  EXPECT_EQ(ipAnnotGetColour(text, c), 3);
  EXPECT_FLOAT_EQ(c[2], 0.5f);
  EXPECT_EQ(ipAnnotGetColour(stamp, c), 1);
  EXPECT_EQ(ipAnnotGetColour(highlight, c), 0);
  EXPECT_EQ(kvoErrorCode(), 0);
}

TEST_F(Annot, PageHoldingTheAnnotation) {
  IPDoc* d = open(dmtest::makePdf(annotDoc()));
  ASSERT_TRUE(d);
  EXPECT_EQ(ipDocFindAnnotPage(d, dict(d, 6)), 1);  // its P is wrong: page 2 holds it
  EXPECT_EQ(ipDocFindAnnotPage(d, dict(d, 7)), 1);  // no P
  EXPECT_EQ(ipDocFindAnnotPage(d, dict(d, 9)), 2);  // through an indirect Annots array
  EXPECT_EQ(ipDocFindAnnotPage(d, dict(d, 10)), -1);
  EXPECT_EQ(ipDocFindAnnotPage(d, nullptr), -1);
  EXPECT_EQ(kvoErrorCode(), 0);
}

}  // namespace
