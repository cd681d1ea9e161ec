// What the view draws and hit-tests over a page: the framed boxes and links with their
// labels and border rule, the link areas with their status texts and targets, and the
// article beads with their labels, read from a small hand-made document.
#include <gtest/gtest.h>

#include <string>

#include "ipd/dmtest.h"
#include "ipd/ipdoc.h"
#include "support/testsupport.h"
#include "windows/source/tavi/CorvanRect.h"

namespace {

class PageOverlays : public dmtest::DocTest {
 protected:
  IPDoc* doc = nullptr;
  std::string path;
  void SetUp() override {
    dmtest::DocTest::SetUp();
    // Page 1 (object 3) carries the annotations and two threads' beads; page 2 (object 4)
    // one bead of the first thread.
    std::vector<std::string> b = dmtest::pagesDoc(
        2, "/Threads [20 0 R 21 0 R]",
        {
            "<< /Type /Annot /Subtype /Link /Rect [100 700 200 720] /Dest [4 0 R /Fit] >>",           // 5
            "<< /Subtype /Link /Rect [300 700 200 680] /Border [0 0 0] "                               // 6
            "/A << /S /URI /URI (http://example.com/" + std::string(150, 'a') + ") >> >>",
            "<< /Subtype /Link /Rect [10 10 50 50] /BS << /W 2 >> "                                   // 7
            "/A << /S /GoToR /F (other.pdf) /D [0 /Fit] /NewWindow true >> >>",
            "<< /Subtype /Link /Rect [20 20 40 40] /A << /S /GoToR /F << /Type /Filespec /F (missing.PDF) >> >> >>",  // 8
            "<< /Subtype /Link /Rect [60 60 90 90] /A << /S /Launch /F (notes.txt) >> >>",  // 9
            "<< /Subtype /Kestu#20Table#20Box /Rect [0 0 300 300] /IID (Prices) /Border [0 0 0] >>",  // 10
            "<< /Subtype /Text /Rect [0 0 10 10] >>",                                                  // 11
            "<< /Subtype /Link /Dest [4 0 R /Fit] >>",                                                 // 12: no Rect
        });
    b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R "
           "10 0 R 11 0 R 12 0 R] /B [22 0 R 23 0 R 25 0 R] >>";
    b[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /B [24 0 R] >>";
    while (b.size() < 19) b.push_back("null");
    b.push_back("<< /Type /Thread /F 22 0 R /I << /Title (Intro) >> >>");                      // 20
    b.push_back("<< /Type /Thread /F 25 0 R >>");                                              // 21
    b.push_back("<< /Type /Bead /T 20 0 R /N 23 0 R /V 24 0 R /P 3 0 R /R [10 400 300 700] >>");  // 22
    b.push_back("<< /Type /Bead /N 24 0 R /V 22 0 R /P 3 0 R /R [310 700 600 400] >>");          // 23
    b.push_back("<< /Type /Bead /N 22 0 R /V 23 0 R /P 4 0 R /R [10 10 100 100] >>");            // 24
    b.push_back("<< /Type /Bead /T 21 0 R /N 25 0 R /V 25 0 R /P 3 0 R /R [10 10 20 20] >>");   // 25
    path = dir.file("doc.pdf");
    tarvotest::writeFile(path, dmtest::makePdf(b));
    tarvotest::writeFile(dir.file("other.pdf"), "%PDF-1.4\n");
    doc = openPath(path);
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  }
};

TEST_F(PageOverlays, BoxItemsCarryKindBorderAndLabel) {
  std::vector<TaviBoxItem> items = pageBoxItems(doc, 0);
  struct Want {
    const char* subtype;
    float border;
    const char* label;
    KVORect rect;
  } want[] = {
      {"Link", 1, "Link", {720, 100, 700, 200}},       // no border entry: the default width 1
      {"Link", 0, "Web", {700, 200, 680, 300}},        // Rect's corners put in order
      {"Link", 2, "File", {50, 10, 10, 50}},
      {"Link", 1, "File", {40, 20, 20, 40}},
      {"Link", 1, "File", {90, 60, 60, 90}},
      {"Kestu Table Box", 0, "Prices", {300, 0, 0, 300}},
  };
  ASSERT_EQ(items.size(), sizeof want / sizeof want[0]);  // the note and the link without Rect are left out
  for (size_t i = 0; i < items.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].subtype, want[i].subtype);
    EXPECT_EQ(items[i].borderWidth, want[i].border);
    EXPECT_EQ(items[i].label, want[i].label);
    EXPECT_EQ(items[i].rect.top, want[i].rect.top);
    EXPECT_EQ(items[i].rect.left, want[i].rect.left);
    EXPECT_EQ(items[i].rect.bottom, want[i].rect.bottom);
    EXPECT_EQ(items[i].rect.right, want[i].rect.right);
  }
  EXPECT_TRUE(pageBoxItems(doc, 1).empty());
  EXPECT_TRUE(pageBoxItems(doc, 7).empty());

  // Frames: every box in the box tools (3 to 6), otherwise only bordered ones.
  EXPECT_TRUE(boxFrameShown(0, 1));
  EXPECT_FALSE(boxFrameShown(0, 0));
  EXPECT_FALSE(boxFrameShown(12, 0));
  EXPECT_TRUE(boxFrameShown(3, 0));
  EXPECT_TRUE(boxFrameShown(6, 0));
  EXPECT_FALSE(boxFrameShown(7, 0));
  unsigned char rgb[3];
  boxFrameColour("Kestu Table Box", rgb);
  EXPECT_EQ(rgb[2], 255);
  EXPECT_EQ(rgb[0], 0);
  boxFrameColour("Link", rgb);
  EXPECT_EQ(rgb[0], 192);
}

TEST_F(PageOverlays, LinkAreasTellAndCarryWhatTheyDo) {
  std::vector<CCorvanHitWnd> links = pageHitWindows(doc, 0);
  ASSERT_EQ(links.size(), 5u);
  EXPECT_EQ(links[0].dest.kind, VIEWDEST_KIND_RESOLVED);
  EXPECT_EQ(links[0].dest.pageIndex, 1);
  EXPECT_EQ(links[1].dest.kind, 4);
  EXPECT_EQ(links[2].dest.kind, 3);
  EXPECT_TRUE(links[2].link.newWindow);
  EXPECT_EQ(links[2].link.target, "other.pdf");
  EXPECT_EQ(links[3].link.target, "missing.PDF");  // from the file specification
  EXPECT_FALSE(links[3].link.newWindow);
  EXPECT_EQ(links[4].dest.kind, 5);

  std::string address = "http://example.com/" + std::string(150, 'a');
  const char* want[] = {"Jump to page 2", nullptr, "Open file other.pdf", "Cannot find the file missing.PDF",
                        "Open link notes.txt"};
  for (size_t i = 0; i < links.size(); i++) {
    std::string text = hitWindowStatusText(links[i], path);
    if (want[i]) EXPECT_EQ(text, want[i]) << i;
    else EXPECT_EQ(text, "Open website " + address.substr(0, 127)) << i;  // a long address is cut
  }
  // A file name that is not beside the document: the same name elsewhere is not found.
  EXPECT_EQ(hitWindowStatusText(links[2], "/nonexistent/doc.pdf"), "Cannot find the file other.pdf");

  // Overlapping areas: the one above (later in the list) takes the point.
  EXPECT_EQ(hitWindowAt(links, {30, 30}), &links[3]);
  EXPECT_EQ(hitWindowAt(links, {12, 12}), &links[2]);
  EXPECT_EQ(hitWindowAt(links, {150, 710}), &links[0]);
  EXPECT_EQ(hitWindowAt(links, {400, 400}), nullptr);
  EXPECT_TRUE(pageHitWindows(doc, 1).empty());
}

TEST_F(PageOverlays, BeadsOfThePageWithTheirLabels) {
  std::vector<TaviBead> beads = pageBeads(doc, 0);
  ASSERT_EQ(beads.size(), 3u);
  EXPECT_EQ(beadLabel(beads[0], false), "1-Intro-1");
  EXPECT_EQ(beadLabel(beads[1], false), "1-Intro-2");
  EXPECT_EQ(beadLabel(beads[1], true), "1-2");
  EXPECT_EQ(beadLabel(beads[2], false), "2-Untitled-1");
  EXPECT_EQ(beads[1].rect.bottom, 400);  // corners put in order
  EXPECT_EQ(beads[1].rect.top, 700);
  std::vector<TaviBead> second = pageBeads(doc, 1);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(beadLabel(second[0], false), "1-Intro-3");
}

}  // namespace
