// What the view draws and hit-tests over a page: the framed boxes and links with their
// labels and border rule, the link areas with their status texts and targets, and the
// article beads with their labels, read from a small hand-made document.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "global/kvoError.h"
#include "ipd/dmtest.h"
#include "ipd/ipannot.h"
#include "ipd/ipdoc.h"
#include "ipd/ipthread.h"
#include "runway2/kvoAnnotItem.h"
#include "runway2/kvoPage.h"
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

  // The window over a link: a client rectangle, its own points counted from its corner; an
  // empty area makes no window.
  CCorvanHitWnd w = links[0];
  EXPECT_FALSE(w.Create(CorvanEdges{10, 10, 10, 40}));
  EXPECT_TRUE(w.CreateOverView(nullptr, 100, 50, 20, 10));
  int ox = 0, oy = 0;
  w.ViewToOwn(105, 55, &ox, &oy);
  EXPECT_EQ(ox, 5);
  EXPECT_EQ(oy, 5);
  EXPECT_TRUE(w.ContainsOwn(ox, oy));
  w.ViewToOwn(121, 55, &ox, &oy);
  EXPECT_FALSE(w.ContainsOwn(ox, oy));
  EXPECT_FALSE(w.MoveWindow(CorvanEdges{120, 60, 100, 50}));  // the same place, corners the other way
  EXPECT_TRUE(w.MoveWindow(CorvanEdges{0, 0, 20, 10}));
  // A destination's zoom is kept only where it names one (XYZ).
  ViewDest d{};
  d.kind = VIEWDEST_KIND_RESOLVED;
  d.fit = VIEWDEST_FIT_XYZ + 1;
  d.zoom = 2;
  CCorvanHitWnd other(0, nullptr, nullptr);
  EXPECT_EQ(other.SetLink(&d, nullptr, nullptr, 0), 1);
  EXPECT_EQ(other.dest.zoom, 0);
  EXPECT_EQ(other.actions[2], VIEWDEST_KIND_RESOLVED);
  d.fit = VIEWDEST_FIT_XYZ;
  other.SetLink(&d, nullptr, nullptr, 0);
  EXPECT_EQ(other.dest.zoom, 2);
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

namespace {

// Pages 1000 pixels apart, each laid out at {50, 50 + 1000 p, 650, 850 + 1000 p}; user space
// is the page's pixels from its bottom-left corner; the window is scrolled 100 pixels down.
class FakeRectHost : public CorvanRectHost {
 public:
  bool RectPageLayout(int page, CorvanEdges* out) override {
    if (page < 0 || page >= 6) return false;
    *out = CorvanEdges{50, 50 + 1000 * page, 650, 850 + 1000 * page};
    return true;
  }
  bool RectUserToDoc(int page, const KVORect& r, CorvanEdges* out) override {
    CorvanEdges p;
    if (!RectPageLayout(page, &p)) return false;
    *out = CorvanEdges{p.left + static_cast<int>(r.left), p.bottom - static_cast<int>(r.top),
                       p.left + static_cast<int>(r.right), p.bottom - static_cast<int>(r.bottom)};
    return true;
  }
  CorvanEdges RectDocToClient(const CorvanEdges& d) override {
    return CorvanEdges{d.left, d.top - 100, d.right, d.bottom - 100};
  }
  std::vector<int> RectVisiblePages() override { return visible; }
  int RectCurrentPage() override { return current; }
  int RectPageCount() override { return 6; }
  ViewMarkList* GetViewDC() override { return &marks; }
  void ReleaseViewDC() override {}
  void RectInvalidate(const CorvanEdges& client) override { invalidated.push_back(client); }
  KVODoc* RectDocument() override { return nullptr; }
  IPDoc* RectPDDoc() override { return nullptr; }
  int RectChoosePageRange(int kind, int* count, int* visible, int* ignoreBorders) override {
    asked = kind;
    if (chooseRc) return chooseRc;
    *count = chosenCount;
    *visible = 1;
    *ignoreBorders = 1;
    return 0;
  }
  void RectGoToPage(int page) override { current = page; }
  void RectCentreOn(const CorvanEdges& doc) override { centred = doc; }
  int RectMouseMode() override { return 3; }
  bool RectDocToUser(int, const CorvanEdges&, KVORect*) override { return false; }
  CorvanEdges centred;
  ViewMarkList marks;
  int current = 0;
  int asked = 0, chooseRc = 0, chosenCount = 1;
  std::vector<int> visible{0};
  std::vector<CorvanEdges> invalidated;
};

// A rectangle that stands for a box of user rectangle (10, 20)-(110, 220) on pages 2 to 6.
class BoxRect : public CCorvanRect {
 public:
  int GetPDFRect(KVORect* rect, const KVORange** range, int* editable) override {
    if (rect) *rect = KVORect{20, 10, 220, 110};
    if (range) *range = &pages;
    if (editable) *editable = 1;
    return 0;
  }
  void* Create(int, int, const KVORange*) override { return ++made, this; }
  void GetFrameColour(int* r, int* g, int* b) const override { *r = 200, *g = 0, *b = 0; }
  bool IsValid() const override { return true; }
  KVORange pages{};
  int made = 0;
};

}  // namespace

TEST(CorvanRect, CreationDragHasADeadZoneStaysOnThePageAndLeavesNoFrame) {
  FakeRectHost host;
  CCorvanRect r;
  r.SetView(&host);
  // A click without a move makes nothing (31) and draws nothing.
  r.BeginCreate(100, 100);
  r.SetPageIndex(0);
  EXPECT_TRUE(r.IsCreating());
  EXPECT_EQ(r.Finish(6, 1, nullptr), nullptr);
  EXPECT_EQ(kvoErrorCode(), 31);
  kvoClearError();
  EXPECT_TRUE(host.marks.Marks().empty());
  EXPECT_EQ(r.GetState(), CCorvanRect::kIdle);

  r.BeginCreate(100, 100);
  r.SetPageIndex(0);
  r.TrackTo(105, 150);  // within 10 pixels across: the right edge starts at the anchor
  EXPECT_EQ(r.GetRect(), (CorvanEdges{100, 100, 100, 150}));
  r.TrackTo(111, 155);
  EXPECT_EQ(r.GetRect(), (CorvanEdges{100, 100, 111, 155}));
  r.TrackTo(700, 900);  // beyond the page: kept on it
  EXPECT_EQ(r.GetRect(), (CorvanEdges{100, 100, 650, 850}));
  // One drag frame (two inverting outlines) in client pixels, the last one only.
  ASSERT_EQ(host.marks.Marks().size(), 2u);
  EXPECT_EQ(host.marks.Marks()[0].points[0], (MarkPoint{100, 0}));
  EXPECT_EQ(host.marks.Marks()[0].points[2], (MarkPoint{650, 750}));
  r.EraseDragRect();
  EXPECT_TRUE(host.marks.Marks().empty());
  EXPECT_FALSE(r.IsDragFrameShown());

  // Completeness: 40 pixels one way, unless any size will do.
  const struct { CorvanEdges e; bool any, complete; } sizes[] = {
      {{100, 100, 139, 139}, false, false}, {{100, 100, 140, 101}, false, true}, {{100, 100, 61, 100}, false, false},
      {{100, 100, 60, 100}, false, true},   {{100, 100, 101, 101}, true, true},  {{100, 100, -1, 140}, true, false},
  };
  for (const auto& c : sizes) {
    r.SetTopLeft(c.e.left, c.e.top);
    r.SetBottomRight(c.e.right, c.e.bottom);
    EXPECT_EQ(r.IsComplete(c.any), c.complete) << c.e.right << "," << c.e.bottom;
  }
}

TEST(CorvanRect, MovesStayInsideThePageAndResizesKeepTheOppositeCorner) {
  FakeRectHost host;
  CCorvanRect r;
  r.SetView(&host);
  r.SetPageIndex(0);
  r.SetTopLeft(100, 100);
  r.SetBottomRight(300, 200);
  // Corners: top-left, top-right, bottom-right, bottom-left; right and bottom edges outside.
  const struct { int x, y, corner; } hits[] = {{100, 100, 1}, {109, 109, 1}, {110, 100, 0}, {295, 105, 2},
                                               {299, 199, 3}, {300, 199, 0}, {100, 195, 4}, {200, 150, 0}};
  for (const auto& h : hits) EXPECT_EQ(r.HitCorner(h.x, h.y), h.corner) << h.x << "," << h.y;

  r.BeginMove();
  r.MoveBy(-50, 0);  // the left edge would touch the page's (50): ignored whole
  EXPECT_EQ(r.GetRect(), (CorvanEdges{100, 100, 300, 200}));
  EXPECT_FALSE(r.IsChanged());
  r.MoveBy(-49, 10);
  EXPECT_EQ(r.GetRect(), (CorvanEdges{51, 110, 251, 210}));
  EXPECT_EQ(r.ApplyTrack(), 0) << "the base class applies nothing and succeeds";
  EXPECT_TRUE(host.marks.Marks().empty()) << "the drag frame is gone";

  // A move that changed nothing.
  r.BeginMove();
  EXPECT_EQ(r.ApplyTrack(), 31);

  // The bottom-right corner grabbed: the top-left one stays.
  r.BeginResize(250, 209);
  EXPECT_TRUE(r.IsResizing());
  r.TrackTo(400, 400);
  EXPECT_EQ(r.EndTrack(), 0);
  EXPECT_EQ(r.GetRect(), (CorvanEdges{51, 110, 400, 400}));
  EXPECT_TRUE(r.IsMoving()) << "the state before the resize comes back";
  // The top-left corner grabbed and dragged past the anchor: the rectangle is ordered again.
  r.BeginResize(55, 115);
  r.TrackTo(500, 450);
  r.EndTrack();
  EXPECT_EQ(r.GetRect(), (CorvanEdges{400, 400, 500, 450}));
}

TEST(CorvanRect, FramesAreSolidOnTheRangesFirstPageAndRepaintsCoverTheVisiblePages) {
  FakeRectHost host;
  BoxRect box;
  box.SetView(&host);
  ASSERT_EQ(kvoRangeAdd(&box.pages, 1, 5), 0);
  const struct { int page; bool first; int pen; } frames[] = {{1, true, ViewMark::kPenSolid},
                                                              {3, false, ViewMark::kPenDotted}};
  for (const auto& f : frames) {
    host.marks.Clear();
    box.SetPageIndex(f.page);
    EXPECT_EQ(box.DrawFrame(true, false, true), f.first) << f.page;
    ASSERT_EQ(host.marks.Marks().size(), 1u);
    const ViewMark& m = host.marks.Marks()[0];
    EXPECT_FALSE(m.inverting);
    EXPECT_EQ(m.pen, f.pen);
    EXPECT_EQ(m.rgb[0], 200);
    // User (10, 20)-(110, 220) on the page laid out from 50, 50 + 1000 p, scrolled by 100.
    EXPECT_EQ(m.points[0], (MarkPoint{60, 850 + 1000 * f.page - 220 - 100}));
    EXPECT_EQ(m.points[2], (MarkPoint{160, 850 + 1000 * f.page - 20 - 100}));
  }
  box.SetPageIndex(0);
  host.marks.Clear();
  EXPECT_FALSE(box.DrawFrame(true, false, true)) << "page 1 is outside the range";
  EXPECT_TRUE(host.marks.Marks().empty());

  // Visible pages 1 to 3: the range holds 2 and 3, each grown by 10 pixels.
  host.visible = {0, 1, 2};
  box.Invalidate();
  ASSERT_EQ(host.invalidated.size(), 2u);
  EXPECT_EQ(host.invalidated[0], (CorvanEdges{50, 1520, 170, 1740}));
  EXPECT_EQ(host.invalidated[1], (CorvanEdges{50, 2520, 170, 2740}));
  host.invalidated.clear();
  CCorvanRect plain;
  plain.SetView(&host);
  plain.Invalidate();
  EXPECT_TRUE(host.invalidated.empty()) << "a rectangle that stands for nothing repaints nothing";

  // A finished creation drag makes the object and frames it when the current page is in range.
  box.BeginCreate(100, 1100);
  box.TrackTo(200, 1200);
  EXPECT_EQ(box.FinishOnPage(4, 1), &box);
  EXPECT_EQ(box.made, 1);
  EXPECT_EQ(box.GetState(), CCorvanRect::kIdle);
}

namespace {

// The fake view with the inverse mapping, an engine document and the article tool.
class ArticleHost : public FakeRectHost {
 public:
  bool RectDocToUser(int page, const CorvanEdges& d, KVORect* out) override {
    CorvanEdges p;
    if (!RectPageLayout(page, &p)) return false;
    *out = KVORect{static_cast<float>(p.bottom - d.top), static_cast<float>(d.left - p.left),
                   static_cast<float>(p.bottom - d.bottom), static_cast<float>(d.right - p.left)};
    return true;
  }
  IPDoc* RectPDDoc() override { return doc; }
  int RectMouseMode() override { return 2; }
  IPDoc* doc = nullptr;
};

// Three pages; thread 1 is a damaged ring (its third bead leads back to the second).
class Articles : public dmtest::DocTest {
 protected:
  ArticleHost host;
  CArticleRect rect;
  void SetUp() override {
    dmtest::DocTest::SetUp();
    std::vector<std::string> b = dmtest::pagesDoc(
        3, "/Threads [6 0 R]",
        {"<< /Type /Thread /F 7 0 R >>",                                                    // 6
         "<< /Type /Bead /T 6 0 R /N 8 0 R /V 9 0 R /P 3 0 R /R [0 0 10 10] >>",             // 7
         "<< /Type /Bead /N 9 0 R /V 7 0 R /P 3 0 R /R [0 20 10 30] >>",                     // 8
         "<< /Type /Bead /N 8 0 R /V 8 0 R /P 3 0 R /R [0 40 10 50] >>"});                   // 9
    std::string path = dir.file("threads.pdf");
    tarvotest::writeFile(path, dmtest::makePdf(b));
    host.doc = openPath(path);
    ASSERT_NE(host.doc, nullptr) << kvoErrorMessage();
    rect.SetView(&host);
  }
  // A drag in scroll-area pixels on the host's current page.
  IPDict* Drag(int x1, int y1, int x2, int y2) {
    rect.BeginNewBead(x1, y1);
    rect.SetPageIndex(host.current);
    rect.TrackTo(x2, y2);
    return static_cast<IPDict*>(rect.FinishOnPage(2, host.current));
  }
  static std::string title(IPDict* thread) {
    char16_t t[81] = {};
    ipThreadGetiInfo(thread, "Title", t, 81);
    std::string out;
    for (int i = 0; t[i]; i++) out += static_cast<char>(t[i]);
    return out;
  }
};

}  // namespace

TEST_F(Articles, DragsMakeAThreadContinueItAndInsertAfterAMiddleBead) {
  IPDoc* doc = host.doc;
  IPDict* first = Drag(100, 100, 300, 300);
  ASSERT_NE(first, nullptr) << kvoErrorMessage();
  ASSERT_EQ(ipDocGetThreadCount(doc), 2);
  IPDict* thread = rect.GetThread();
  EXPECT_EQ(ipDocGetThreadIndex(doc, thread), 1);
  EXPECT_EQ(title(thread), "Untitled");
  EXPECT_TRUE(rect.IsContinuing());
  KVORect r{};
  ASSERT_EQ(ipAnnotGetRect(first, &r), 0);
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.right, 250);
  EXPECT_EQ(r.bottom, 550);
  EXPECT_EQ(r.top, 750);

  // Continuing from the last bead appends.
  IPDict* second = Drag(400, 100, 600, 300);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ipThreadGetBeadCount(thread), 2);
  EXPECT_EQ(CArticleRect::GetLastBead(thread), second);
  EXPECT_EQ(ipDocGetThreadCount(doc), 2) << "no new thread while continuing";

  // Continuing from a middle bead inserts right after it, here on page 2.
  ASSERT_TRUE(rect.SetBead(first));
  EXPECT_FALSE(rect.IsContinuing());
  rect.SetContinuing(1);
  host.current = 1;
  IPDict* middle = Drag(100, 1100, 300, 1300);
  ASSERT_NE(middle, nullptr);
  EXPECT_EQ(ipBeadGetIndex(middle), 1);
  EXPECT_EQ(ipBeadGetPageIndex(doc, middle), 1);
  EXPECT_EQ(ipThreadGetBeadCount(thread), 3);
  EXPECT_EQ(CArticleRect::GetLastBead(thread), second);

  // A click in the dead zone makes nothing; the thread stays the one continued.
  EXPECT_EQ(Drag(100, 1100, 105, 1105), nullptr);
  EXPECT_EQ(kvoErrorCode(), 31);
  kvoClearError();
  EXPECT_EQ(ipThreadGetBeadCount(thread), 3);
  EXPECT_TRUE(rect.IsInThread(first));

  // The "+" of the attached bead (doc 400..600 x 100..300 on page 1): 20 left of its right
  // edge, 10 above its bottom, within 10 pixels.
  host.current = 0;
  ASSERT_TRUE(rect.SetBead(second));
  EXPECT_TRUE(rect.IsOnPlus(585, 295));
  EXPECT_FALSE(rect.IsOnPlus(580, 279));
  // A move is written to the bead.
  rect.BeginMoveBead();
  rect.MoveBy(10, 0);
  EXPECT_EQ(rect.ApplyTrack(), 0);
  ASSERT_EQ(ipAnnotGetRect(second, &r), 0);
  EXPECT_EQ(r.left, 360);

  // Deleting the last bead (its successor is the ring's first) selects the second bead.
  EXPECT_EQ(rect.DeleteBead(doc, second), middle);
  EXPECT_EQ(ipThreadGetBeadCount(thread), 2);
  // The whole thread goes; a thread of one bead goes with that bead.
  ASSERT_TRUE(rect.SetBead(middle));
  EXPECT_EQ(rect.DeleteByChoice(4, 0, 0), 0);
  EXPECT_EQ(ipDocGetThreadCount(doc), 1);
  EXPECT_FALSE(rect.IsValid());
  IPDict* lone = Drag(100, 100, 300, 300);
  ASSERT_NE(lone, nullptr);
  ASSERT_EQ(ipDocGetThreadCount(doc), 2);
  EXPECT_EQ(rect.DeleteBead(doc, lone), nullptr);
  EXPECT_EQ(ipDocGetThreadCount(doc), 1);
}

TEST_F(Articles, ADamagedRingEndsAndDeleteRangesAreChecked) {
  // 7 -> 8 -> 9 -> 8: the walk stops at the bead met before.
  IPDict* damaged = ipDocGetThread(host.doc, 0);
  IPDict* last = CArticleRect::GetLastBead(damaged);
  ASSERT_NE(last, nullptr);
  KVORect r{};
  ASSERT_EQ(ipAnnotGetRect(last, &r), 0);
  EXPECT_EQ(r.bottom, 40) << "bead 9";
  EXPECT_EQ(CArticleRect::GetLastBead(nullptr), nullptr);

  // Typed 1-based ranges against 5 beads and 3 pages.
  const struct { int choice, first, last, message, after; } cases[] = {
      {2, 2, 4, 0, 2}, {2, 1, 5, 0, 4},    {2, 3, 2, 1013, 2}, {2, 0, 2, 1013, 2}, {2, 4, 6, 1013, 2},
      {3, 1, 3, 0, 3}, {3, 2, 4, 2534, 3}, {3, 3, 1, 2534, 3}, {1, -1, -1, 0, 1},  {4, -1, -1, 0, 4},
  };
  for (const auto& c : cases) {
    int choice = c.choice;
    EXPECT_EQ(articleDeleteCheck(&choice, c.first, c.last, 5, 3), c.message) << c.choice << " " << c.first << "-" << c.last;
    EXPECT_EQ(choice, c.after);
  }
}

// (The engine is set up by the fixture: box kinds are engine names.)
TEST_F(Articles, ABoxsPageRangeIsChosenFromTheCurrentPageAndCutAtTheLast) {
  FakeRectHost host;
  host.current = 2;
  CAnnotRect box;
  box.SetView(&host);
  KVORect r{200, 100, 100, 200};
  struct FreeItem {
    void operator()(KVOAnnotItem* item) const { kvoAnnotItemFreeOne(item); }
  };
  std::unique_ptr<KVOAnnotItem, FreeItem> table(kvoAnnotItemCreate(KVO_ANNOT_TABLE_BOX, &r, 0, 1));
  ASSERT_NE(table, nullptr);
  box.SetPage(table.get());
  // Pages of 6 chosen on page 3: one page, to the end, three, more than are left.
  const struct { int count; const char* range; } cases[] = {{1, "3"}, {INT32_MAX, "3-6"}, {3, "3-5"}, {10, "3-6"}};
  for (const auto& c : cases) {
    host.chosenCount = c.count;
    std::string range;
    int flags = 0x10, ignore = 0;
    ASSERT_EQ(box.EditPageRange(&range, &flags, &ignore), 0) << c.count;
    EXPECT_EQ(range, c.range) << c.count;
    EXPECT_EQ(flags, 0x11) << "the visible bit set, the others kept";
    EXPECT_EQ(ignore, 1);
    EXPECT_EQ(host.asked, 1) << "the table box's dialog";
  }
  // Cancelled: 31, nothing handed out.
  host.chooseRc = 31;
  std::string range = "kept";
  EXPECT_EQ(box.EditPageRange(&range, nullptr, nullptr), 31);
  EXPECT_EQ(kvoErrorCode(), 31);
  kvoClearError();
  EXPECT_EQ(range, "kept");
  // An area box has no page-range dialog.
  host.chooseRc = 0;
  host.asked = 0;
  std::unique_ptr<KVOAnnotItem, FreeItem> area(kvoAnnotItemCreate(KVO_ANNOT_AREA_BOX, &r, 0, 0));
  box.SetPage(area.get());
  EXPECT_EQ(box.EditPageRange(&range, nullptr, nullptr), 31);
  EXPECT_EQ(host.asked, 0);

  // Shown from page 3: the box's page 1 is gone to and the view centred on the box
  // (user 100..200 laid out from 50, 850 on page 1, scroll area).
  EXPECT_EQ(box.ShowOnPage(), 0);
  EXPECT_EQ(host.current, 0);
  EXPECT_EQ(host.centred, (CorvanEdges{150, 650, 250, 750}));
  box.SetPage(nullptr);
}

namespace {
// The fake view that records box exports and warnings.
class ExportHost : public ArticleHost {
 public:
  int RectExportBox(int kind, const KVORect& rect, int number, int pageCount) override {
    exports.push_back({kind, pageCount});
    exported = rect;
    (void)number;
    return 0;
  }
  void RectWarning(const std::string& text) override { warnings.push_back(text); }
  int RectLinkViewKind() override { return viewKind; }
  std::vector<std::pair<int, int>> exports;
  std::vector<std::string> warnings;
  KVORect exported{};
  int viewKind = 1;
};
struct FreeAnnotItem {
  void operator()(KVOAnnotItem* item) const { kvoAnnotItemFreeOne(item); }
};
}  // namespace

TEST_F(Articles, BoxesClickedInHandModeExportByKindAndLinksAreMadeByKind) {
  ExportHost h;
  h.doc = host.doc;
  CAnnotRect box;
  box.SetView(&h);
  KVORect r{200, 100, 120, 260};
  // Table boxes export their range's page count; image boxes and snapshots a picture (kind 1
  // and 2); areas, crop boxes and links nothing.
  const struct { const char* kind; int exported; int pages; } cases[] = {
      {KVO_ANNOT_TABLE_BOX, 3, 2}, {KVO_ANNOT_IMAGE_BOX, 1, 1}, {KVO_ANNOT_SNAPSHOT, 2, 1},
      {KVO_ANNOT_AREA_BOX, 0, 0},  {KVO_ANNOT_CROP_BOX, 0, 0},  {KVO_ANNOT_LINK, 0, 0}};
  for (const auto& c : cases) {
    h.exports.clear();
    std::unique_ptr<KVOAnnotItem, FreeAnnotItem> item(kvoAnnotItemCreate(c.kind, &r, 0, 1));
    ASSERT_NE(item, nullptr);
    box.SetPage(item.get());
    EXPECT_EQ(box.Activate(), 0) << c.kind;
    if (c.exported) {
      ASSERT_EQ(h.exports.size(), 1u) << c.kind;
      EXPECT_EQ(h.exports[0], std::make_pair(c.exported, c.pages)) << c.kind;
      EXPECT_EQ(h.exported.left, 100);
      EXPECT_EQ(h.exported.right, 260);
      EXPECT_EQ(h.exported.top, 200);
      EXPECT_EQ(h.exported.bottom, 120);
    } else {
      EXPECT_TRUE(h.exports.empty()) << c.kind;
    }
    box.SetPage(nullptr);
  }
  EXPECT_TRUE(h.warnings.empty());
  EXPECT_EQ(box.Activate(), 0) << "nothing attached";

  // Links: a kind outside 2..5 makes none; a go-to link targets the view's current page (a
  // view kind the view cannot give falls back to the whole page); a web link is a URI action.
  h.current = 2;
  KVORect runway{};
  kvoRectSwapCopy(&runway, &r);
  EXPECT_EQ(box.CreateLink(1, "1", &runway, 0), nullptr);
  EXPECT_EQ(box.CreateLink(6, "1", &runway, 0), nullptr);
  for (int viewKind : {1, 2}) {
    h.viewKind = viewKind;
    std::unique_ptr<KVOAnnotItem, FreeAnnotItem> go(box.CreateLink(2, "1", &runway, 0));
    ASSERT_NE(go, nullptr);
    EXPECT_STREQ(kvoAnnotItemGetAction(go.get()), "GoTo");
    EXPECT_EQ(go->destPage, 2);
    EXPECT_EQ(go->sourcePage, 0);
    EXPECT_EQ(go->destKind, 1) << viewKind;
    EXPECT_EQ(kvoAnnotItemGetPage(go.get()), 0);
  }
  std::unique_ptr<KVOAnnotItem, FreeAnnotItem> web(box.CreateLink(4, "1", &runway, 0));
  ASSERT_NE(web, nullptr);
  EXPECT_STREQ(kvoAnnotItemGetAction(web.get()), "URI");
}
