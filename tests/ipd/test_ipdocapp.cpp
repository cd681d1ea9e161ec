// Interface queries about the page on screen: the displayed frame of a rotated page (MediaBox
// size, not CropBox), a link's number among the page's Link annotations, and the active page
// and page count through the program's callback table (none installed, then one installed).
#include <string>
#include <vector>

#include "dmtest.h"
#include "global/appshell.h"
#include "global/kvoQuad.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocapp.h"
#include "ipd/ippage.h"

using dmtest::DocTest;

class DocApp : public DocTest {
 protected:
  void TearDown() override {
    kvoAppShellSet(nullptr);
    DocTest::TearDown();
  }
};

TEST_F(DocApp, FrameAndLinkNumber) {
  std::vector<std::string> b = dmtest::pagesDoc(
      2, "",
      {"<< /Subtype /Text /Rect [0 0 10 10] >>", "<< /Subtype /Link /Rect [0 0 10 10] >>",
       "<< /Subtype /Link /Rect [20 0 30 10] >>"});
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [10 10 300 300] /Rotate 90 "
         "/Annots [5 0 R 6 0 R 7 0 R] >>";
  IPDoc* doc = open(dmtest::makePdf(b));
  ASSERT_TRUE(doc);
  IPPage* p = ipDocGetPage(doc, 0);
  ASSERT_TRUE(p);
  PageFrame f{};
  EXPECT_EQ(ipPageGetFrame(p, &f), 1);
  EXPECT_EQ(f.width, 792);
  EXPECT_EQ(f.height, 612);
  EXPECT_EQ(f.rotateQuad, &kvoQuadRotate90);
  IPDict* found = nullptr;
  EXPECT_EQ(ipPageGetLinkNumber(p, dict(doc, 7), &found), 2);
  EXPECT_EQ(found, dict(doc, 7));
  EXPECT_EQ(ipPageGetLinkNumber(p, dict(doc, 5), nullptr), 0);  // a Text note is no link
  IPPage* q = ipDocGetPage(doc, 1);
  EXPECT_EQ(ipPageGetLinkNumber(q, dict(doc, 6), nullptr), 0);   // a link of another page
  EXPECT_EQ(ipPageGetFrame(q, &f), 0);
  EXPECT_EQ(f.rotateQuad, nullptr);
  ipPageRelease(q);
  ipPageRelease(p);
}

namespace {
IPDoc* gActive = nullptr;
int gDocRecord = 0, gViewRecord = 0;
}  // namespace

TEST_F(DocApp, ActivePageThroughTheProgramsTable) {
  EXPECT_EQ(ipAppGetActivePageNum(), -1);
  EXPECT_EQ(ipAppGetActivePageCount(), 0);
  gActive = open(dmtest::makePdf(dmtest::pagesDoc(3)));
  ASSERT_TRUE(gActive);
  KVOAppShell shell{};
  shell.getActiveDocument = [] { return static_cast<void*>(&gDocRecord); };
  shell.docGetPDDoc = [](void* d) { return d == &gDocRecord ? static_cast<void*>(gActive) : nullptr; };
  shell.docGetView = [](void* d) { return d == &gDocRecord ? static_cast<void*>(&gViewRecord) : nullptr; };
  shell.viewGetCurrentPage = [](void* v) { return v == &gViewRecord ? 2 : -1; };
  kvoAppShellSet(&shell);
  EXPECT_EQ(ipAppGetActivePageNum(), 2);
  EXPECT_EQ(ipAppGetActivePageCount(), 3);
  shell.getActiveDocument = [] { return static_cast<void*>(nullptr); };
  kvoAppShellSet(&shell);
  EXPECT_EQ(ipAppGetActivePageNum(), -1);
  EXPECT_EQ(ipAppGetActivePageCount(), 0);
}
