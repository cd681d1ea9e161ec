// Annotation dictionaries: subtype, contents in both text encodings, title, display text, the
// rectangle (R before Rect, normalised, left alone when missing), the colour (too short an
// array refused), the page holding an annotation (an indirect Annots array, none), border
// widths and dashes, link action types and targets, the new-window wish, URL and launch-file
// writing, the best link for a rectangle, the Annots array's deletions, and new links.
#include <cstdlib>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "dmtest.h"
#include "global/kvoError.h"
#include "ipd/ipannot.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipstring.h"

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
  EXPECT_EQ(take(ipAnnotGetTitleText(text)), u"Ann");
  EXPECT_EQ(take(ipAnnotGetTitleText(highlight)), u"<null>");
  EXPECT_EQ(take(ipAnnotGetDisplayText(stamp, 1, 1)), u"Approved: ok");
  EXPECT_EQ(take(ipAnnotGetDisplayText(text, 1, 1)), u"Text: Hi \u0263");

  KVORect r{};
  ASSERT_EQ(ipAnnotGetRect(text, &r), 0);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.bottom, 50);
  EXPECT_EQ(r.right, 200);
  EXPECT_EQ(r.top, 300);
  EXPECT_EQ(ipAnnotGetRect(stamp, &r), 14);
  EXPECT_EQ(r.right, 200);  // left as it was

  float c[3] = {9, 9, 9};
  EXPECT_EQ(ipAnnotGetColour(text, &c[0], &c[1], &c[2]), 0);
  EXPECT_FLOAT_EQ(c[2], 0.5f);
  EXPECT_EQ(ipAnnotGetColour(highlight, &c[0], &c[1], &c[2]), 0);  // no C: zeros
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(ipAnnotGetColour(stamp, &c[0], &c[1], &c[2]), 12);  // [0.5] is too short
  kvoClearError();
  EXPECT_EQ(ipAnnotSetColour(stamp, 1, 0.25f, 0.5f, 1), 0);
  EXPECT_EQ(ipAnnotGetColour(stamp, &c[0], &c[1], &c[2]), 0);
  EXPECT_FLOAT_EQ(c[0], 0.25f);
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

std::string takeUtf8(char* text) {
  std::string out = text ? text : "(null)";
  free(text);
  return out;
}

TEST_F(Annot, BordersKindsAndTargets) {
  IPDoc* doc = open(dmtest::makePdf(dmtest::pagesDoc(
      1, "",
      {
          "<< /Subtype /Link /Border [0 0 2 [3 2]] /A << /S /URI /URI (http://a.example/) >> >>",  // 4
          "<< /Subtype /Link /Border [0 0 1.7] /A << /S /GoToR /F << /F (a.pdf) /UF (b.pdf) >> /NewWindow false >> >>",
          "<< /Subtype /Link /A << /S /Launch /F (run.sh) /NewWindow true >> >>",  // 6
          "<< /Subtype /Link /Border [0 0] /A << /S /JavaScript /JS (x) >> >>",     // 7
          "<< /Subtype /Link /Dest [3 0 R /Fit] /IID (Box 1) >>",                  // 8
          "<< /Type /Annot /Subtype /Text >>",                                    // 9
      })));
  ASSERT_NE(doc, nullptr);
  struct Case {
    uint32_t obj;
    int width, dashed;
    const char* type;
    const char* target;
    int newWindow;
    bool hyperlink;
  } cases[] = {
      {4, 2, 1, "URI", "http://a.example/", 0, true},
      {5, 1, 0, "GoToR", "b.pdf", 2, true},  // a real width truncated; a file specification's UF
      {6, 0, 0, "Launch", "run.sh", 1, true},
      {7, 1, 0, "JavaScript", "(null)", 0, false},  // a short Border array: width 1
      {8, 0, 0, "GoTo", "(null)", 0, true},         // a Dest without action
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.obj);
    IPDict* a = dict(doc, c.obj);
    int w = -1, dashed = -1;
    ipAnnotGetBorderWidth(a, &w, &dashed);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(dashed, c.dashed);
    EXPECT_STREQ(ipAnnotGetActionType(a), c.type);
    EXPECT_EQ(ipAnnotIsHyperlink(a), c.hyperlink);
    EXPECT_EQ(takeUtf8(ipAnnotGetTarget(a)), c.target);
    EXPECT_EQ(ipActionGetNewWindow(ipdm::probeQuietDict(a, "A")), c.newWindow);
  }
  EXPECT_EQ(ipAnnotGetActionType(dict(doc, 9)), nullptr);  // a Text annotation: no link
  EXPECT_EQ(kvoErrorCode(), 12);
  kvoClearError();
  EXPECT_EQ(takeUtf8(ipAnnotGetIID(dict(doc, 8))), "Box 1");
  EXPECT_EQ(ipAnnotHasURI(dict(doc, 4)), 1);
  EXPECT_EQ(ipAnnotHasLaunchFile(dict(doc, 4)), 0);
  EXPECT_EQ(ipAnnotHasLaunchFile(dict(doc, 5)), 1);

  // Border writing drops the dash; URLs get a scheme unless they have one.
  IPDict* web = dict(doc, 4);
  ipAnnotSetBorderWidth(web, 4);
  int w = 0, dashed = 1;
  ipAnnotGetBorderWidth(web, &w, &dashed);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(dashed, 0);
  for (auto [in, out] : std::vector<std::pair<const char*, const char*>>{
           {"example.org/a", "http://example.org/a"}, {"ftp://x", "ftp://x"}, {"see mailto:a@b", "see mailto:a@b"}}) {
    EXPECT_EQ(ipAnnotSetURL(web, in), 0);
    EXPECT_EQ(takeUtf8(ipAnnotGetURL(web)), out);
  }
  EXPECT_EQ(ipAnnotSetLaunchFile(dict(doc, 6), "C:\\dir\\f.pdf"), 0);
  EXPECT_EQ(takeUtf8(ipAnnotGetLaunchFile(dict(doc, 6))), "C:/dir/f.pdf");
  EXPECT_EQ(ipAnnotSetLaunchFile(dict(doc, 5), "x\\y.pdf"), 0);
  IPDict* spec = ipdm::probeQuietDict(ipdm::probeQuietDict(dict(doc, 5), "A"), "F");
  EXPECT_EQ(takeUtf8(ipObjGetUTF8(ipdm::probeQuiet(spec, "F"))), "x/y.pdf");
  EXPECT_EQ(takeUtf8(ipObjGetUTF8(ipdm::probeQuiet(spec, "UF"))), "x/y.pdf");
  EXPECT_EQ(kvoErrorCode(), 0);
}

// Links covering 60 and 80 per cent of a rectangle: the second; one covering exactly 50 per cent
// is no candidate. Deleting past the end fails and changes nothing.
TEST_F(Annot, ArrayOfAPage) {
  std::vector<std::string> b = dmtest::pagesDoc(
      1, "",
      {
          "<< /Type /Annot /Subtype /Link /Rect [0 0 60 100] /A << /S /URI /URI (a) >> >>",  // 4
          "<< /Type /Annot /Subtype /Link /Rect [20 0 100 100] /A << /S /URI /URI (b) >> >>",  // 5
          "<< /Type /Annot /Subtype /Link /Rect [50 0 150 100] /A << /S /URI /URI (c) >> >>",  // 6
      });
  b[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>";
  IPDoc* doc = open(dmtest::makePdf(b));
  ASSERT_NE(doc, nullptr);
  IPPage* page = ipDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  KVORect want{100, 0, 0, 100};  // top, left, bottom, right
  EXPECT_EQ(ipPageFindLinkForRect(page, &want), dict(doc, 5));
  EXPECT_EQ(ipPageDeleteAnnot(page, 1, 1), 0);
  EXPECT_EQ(ipPageFindLinkForRect(page, &want), dict(doc, 4));
  ASSERT_EQ(ipPageAddAnnot(page, dict(doc, 6)), 0);  // covers exactly 50 per cent
  EXPECT_EQ(ipPageFindAnnotIndex(page, dict(doc, 6)), 1);
  EXPECT_EQ(ipPageDeleteAnnot(page, 0, 1), 0);
  EXPECT_EQ(ipPageFindLinkForRect(page, &want), nullptr);
  EXPECT_EQ(ipPageDeleteAnnot(page, 1, 0), 19);
  kvoClearError();
  EXPECT_EQ(ipPageGetNumAnnots(page), 1);

  KVORect r{20, 10, 5, 40};
  IPDict* link = ipNewLinkAnnot(doc, &r);
  ASSERT_NE(link, nullptr);
  EXPECT_STREQ(ipAnnotGetSubtype(link), "Link");
  int w = 0, dashed = 0;
  ipAnnotGetBorderWidth(link, &w, &dashed);
  EXPECT_EQ(w, 1);
  KVORect got{};
  ASSERT_EQ(ipAnnotGetRect(link, &got), 0);
  EXPECT_EQ(got.right, 40);
  ipPageRelease(page);
}

}  // namespace
