// View destinations: explicit arrays by fit, named destinations by name (Dests dictionary) and
// by string (Names tree), GoTo actions and the errors of the other kinds, pages outside the
// document, and page actions that lead back to themselves.
#include <string>

#include "dmtest.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfarray.h"
#include "ipd/viewDest.h"

using dmtest::DocTest;

// Each test calls load first, then names the objects it wants by number.
class Dest : public DocTest {
 protected:
  IPDoc* doc = nullptr;
  // Pages 3, 4 (page 4 with a CropBox); objects from 5 on: the bodies given.
  void load(const std::vector<std::string>& more, const std::string& catalogExtra = "") {
    std::vector<std::string> b = dmtest::pagesDoc(2, catalogExtra, more);
    // Object n stands at index n - 1, so this replaces object 4, the second page. Its CropBox
    // differs from the MediaBox on all four sides, so an expected edge shows which box was used.
    b[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [10 20 600 780] >>";
    doc = open(dmtest::makePdf(b));
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  }
  // Clears the result before the call, so a value left by an earlier case cannot satisfy a later
  // check.
  int fromDict(uint32_t n, ViewDest* d) {
    *d = ViewDest{};
    return viewDestFromDict(doc, dict(doc, n), d);
  }
};

TEST_F(Dest, ExplicitArraysByFit) {
  // The bodies are numbered by position from 5 on, and the table below refers to those numbers, so
  // a body inserted in the middle shifts all that follow.
  load({
      "<< /Dest [4 0 R /XYZ null null 0] >>",            // 5
      "<< /Dest [4 0 R /XYZ -32768 -32768 2] >>",        // 6
      "<< /Dest [3 0 R /FitR 10 20 300 400] >>",         // 7
      "<< /Dest [4 0 R /FitH 500] >>",                   // 8
      "<< /Dest [3 0 R /FitBH 500] >>",                  // 9
      "<< /Dest [3 0 R /FitV 40] >>",                    // 10
      "<< /Dest [null /Fit] >>",                         // 11
      "<< /Dest [13 0 R /Fit] >>",                       // 12: a page outside the tree
      "<< /Type /Page /MediaBox [0 0 10 10] >>",         // 13
      "<< /Dest [3 0 R /XYZ 15 25.5 1.5] >>",            // 14
  });
  // Page indexes count from 0: object 3 is page 0, object 4 is page 1. FitR lists left, bottom,
  // right, top, so 10 20 300 400 gives top 400 and right 300. XYZ replaces only left, top and
  // zoom: in object 14 they become 15, 25.5 and 1.5, while bottom 0 and right 612 come from the
  // page's box. In object 6, -32768 comes out as -1, not as the page's edge. Object 12's page is
  // outside the tree, yet its own box is still read.
  struct Case {
    uint32_t obj;
    uint8_t fit;
    uint16_t page;
    float top, left, bottom, right, zoom;
  } cases[] = {
      {5, VIEWDEST_FIT_XYZ, 1, 780, 10, 20, 600, 0},  // nulls keep the CropBox's left and top
      {6, VIEWDEST_FIT_XYZ, 1, -1, -1, 20, 600, 2},
      {7, VIEWDEST_FIT_R, 0, 400, 10, 20, 300, 0},
      {8, VIEWDEST_FIT_H, 1, 780, 10, 20, 600, 0},    // no coordinate read
      {9, VIEWDEST_FIT_BH, 0, 792, 0, 0, 612, 0},
      {10, VIEWDEST_FIT_OTHER, 0, 792, 0, 0, 612, 0},
      {11, VIEWDEST_FIT_OTHER, 0, -1, -1, -1, -1, 0},
      {12, VIEWDEST_FIT_OTHER, VIEWDEST_PAGE_UNKNOWN, 10, 0, 0, 10, 0},
      {14, VIEWDEST_FIT_XYZ, 0, 25.5f, 15, 0, 612, 1.5f},
  };
  for (const Case& c : cases) {
    ViewDest d;
    ASSERT_EQ(fromDict(c.obj, &d), 0) << c.obj << ": " << kvoErrorMessage();
    EXPECT_EQ(d.kind, VIEWDEST_KIND_RESOLVED) << c.obj;
    EXPECT_EQ(d.fit, c.fit) << c.obj;
    EXPECT_EQ(d.pageIndex, c.page) << c.obj;
    EXPECT_FLOAT_EQ(d.target.top, c.top) << c.obj;
    EXPECT_FLOAT_EQ(d.target.left, c.left) << c.obj;
    EXPECT_FLOAT_EQ(d.target.bottom, c.bottom) << c.obj;
    EXPECT_FLOAT_EQ(d.target.right, c.right) << c.obj;
    EXPECT_FLOAT_EQ(d.zoom, c.zoom) << c.obj;
  }
  ViewDest d;
  // A null in the page's place is no error: the call succeeds with page index 0 and edges of -1,
  // so the type of page is what tells this case from a real first page.
  ASSERT_EQ(fromDict(11, &d), 0);
  EXPECT_EQ(d.page.type, IP_NULL);
}

// The key chap is in both the dictionary and the tree but leads to different pages, so the page
// index shows which one was searched: the name gives object 4 (index 1), the string gives object 3
// (index 0). The entries also cover both forms of a target, a bare array and a dictionary with the
// array under D.
TEST_F(Dest, NamedDestinationsNamesAndStrings) {
  load({
      "<< /Dest /chap >>",                                  // 5: a name: Dests dictionary
      "<< /Dest (chap) >>",                                 // 6: a string: Names tree
      "<< /Dest /other >>",                                 // 7: only in the tree
      "<< /Dest (other) >>",                                // 8
      "<< /Names [(chap) << /D [3 0 R /Fit] >> (other) [4 0 R /Fit]] >>",  // 9
      "<< /Dest 12 >>",                                     // 10
      "<< /Dest /nod >>",                                   // 11
  }, "/Dests << /chap [4 0 R /Fit] /nod << /X 1 >> >> /Names << /Dests 9 0 R >>");
  ViewDest d;
  ASSERT_EQ(fromDict(5, &d), 0) << kvoErrorMessage();
  EXPECT_EQ(d.pageIndex, 1);
  ASSERT_EQ(fromDict(6, &d), 0) << kvoErrorMessage();
  EXPECT_EQ(d.pageIndex, 0);
  // A name missing from the dictionary is not looked up in the tree, although the tree has an
  // entry "other", which the string in object 8 finds.
  EXPECT_EQ(fromDict(7, &d), 3);
  EXPECT_STREQ(kvoErrorMessage(), "Name not found in dests dictionary - 'other'");
  ASSERT_EQ(fromDict(8, &d), 0);
  EXPECT_EQ(d.pageIndex, 1);
  // A value of the wrong type gives 14, while a name that cannot be resolved gives 3.
  EXPECT_EQ(fromDict(10, &d), 14);
  EXPECT_STREQ(kvoErrorMessage(), "Require string for dest not name");
  // The name is found here, but its dictionary has no D, which gives the same code 3 as a missing
  // name; only the message differs.
  EXPECT_EQ(fromDict(11, &d), 3);
  EXPECT_STREQ(kvoErrorMessage(), "'D' missing from dests dict entry");
  IPObj s;
  // The test owns this string: viewDestFromName only reads it, and it is released by hand at the
  // end.
  ipObjSetString(ipStringCreate(nullptr, "missing", 7), &s);
  EXPECT_EQ(viewDestFromName(doc, &s, &d), 3);
  EXPECT_STREQ(kvoErrorMessage(), "Name not found in dests tree - 'missing'");
  free(s.u.string);
}

// These calls go through viewDestFromAnnot, which requires a Subtype and accepts a target from
// Dest or from a GoTo action. The refusals share code 14, so the message has to be checked to know
// which rule applied.
TEST_F(Dest, ActionsAndAnnotations) {
  load({
      "<< /Type /Annot /Subtype /Link /A << /S /URI /URI (http://x) >> >>",  // 5
      "<< /Type /Annot /Subtype /Link /A << /S /GoTo /D [4 0 R /Fit] >> >>", // 6
      "<< /Type /Annot /A << /S /GoTo /D [4 0 R /Fit] >> >>",                // 7: no Subtype
      "<< /Type /Annot /Subtype /Link >>",                                   // 8
      "<< /Type /Annot /Subtype /Link /A << /D [3 0 R /Fit] >> >>",          // 9: no S
      "<< /Type /Annot /Subtype /Link /A << /S /GoTo >> >>",                 // 10: no D
      "<< /Type /Annot /Subtype /Link /Dest [(x) /Fit] >>",                  // 11: page no dict
      "<< /Dest [13 0 R /Fit] >>",                                           // 12
      "<< /Type /Page /A << /S /GoTo /D [13 0 R /Fit] >> >>",                // 13: leads to itself
  });
  ViewDest d;
  EXPECT_EQ(viewDestFromAnnot(doc, dict(doc, 5), &d), 14);
  EXPECT_STREQ(kvoErrorMessage(), "Cannot deal with 'URI' action");
  ASSERT_EQ(viewDestFromAnnot(doc, dict(doc, 6), &d), 0);
  EXPECT_EQ(d.pageIndex, 1);
  EXPECT_EQ(d.kind, VIEWDEST_KIND_RESOLVED);
  // The action in object 7 is the same as the one that worked in object 6, so the missing Subtype
  // alone causes the refusal.
  EXPECT_EQ(viewDestFromAnnot(doc, dict(doc, 7), &d), 14);
  EXPECT_STREQ(kvoErrorMessage(), "Subtype missing from annot dict");
  // Nothing in the test clears d between these calls, so the -1 must come from the failing call
  // itself: a refused annotation leaves unset edges.
  EXPECT_EQ(d.target.top, -1);
  struct Case {
    uint32_t obj;
    int code;
    const char* message;
  } cases[] = {
      {8, 14, "Destination missing from bookmark or hyperlink"},
      {9, 14, "'S' missing from action dict"},
      {10, 14, "'D' missing from action dict"},
      {11, 14, "Unexpected destination format"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(viewDestFromAnnot(doc, dict(doc, c.obj), &d), c.code) << c.obj;
    EXPECT_STREQ(kvoErrorMessage(), c.message) << c.obj;
  }
  // A page whose own action leads back to it ends after a bounded number of steps.
  EXPECT_EQ(fromDict(12, &d), 14);
  // Object 12 leads to page 13, whose action names page 13 again. Running out of steps is reported
  // like a malformed destination, with the same code and message as object 11. A page outside the
  // tree without such an action is accepted, as object 12 of the first test shows.
  EXPECT_STREQ(kvoErrorMessage(), "Unexpected destination format");
  // A null array is reported as an error with code 3 and is not read.
  EXPECT_EQ(viewDestFromArray(doc, nullptr, &d), 3);
  EXPECT_STREQ(kvoErrorMessage(), "Destination invalid");
}
