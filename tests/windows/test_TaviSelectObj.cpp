// The object tool on a real page: in the rotation mode a click places the rotation origin, a
// drag then turns the selection about it (Shift in steps of 45 degrees), and a new selection
// forgets it; a move released on another page takes the selection there as one undo step;
// driven by a view, clicks, drags, handles and nudges are one step each, lock-left kept. The
// object clipboard: Cut deletes only after a good copy; command states read the clipboard
// through a cache that the change count empties, while the copied file is checked every time.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "global/file.h"
#include "global/kvoError.h"
#include "ipd/dmtest.h"
#include "ipd/ipclipboard.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/ipborder.h"
#include "ipd/ipgroup.h"
#include "ipd/ipgstate.h"
#include "ipd/ipimage.h"
#include "ipd/ipselectedit.h"
#include "ipd/ipselectquery.h"
#include "ipd/ippath.h"
#include "ipd/ipvisual.h"
#include "platform/ui/clipboard.h"
#include "support/testsupport.h"
#include "windows/source/tavi/AppServices.h"
#include "windows/source/tavi/TaviSelectObj.h"
#include "windows/source/tavi/TaviToolView.h"

namespace {

// A document opened from its objects, page 1 read as the view's drawing reads it.
class ObjectPage : public dmtest::DocTest {
 protected:
  IPDoc* doc = nullptr;
  IPPage* page = nullptr;
  void openPage(const std::vector<std::string>& objects) {
    doc = open(dmtest::makePdf(objects));
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
    page = ipDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr) << kvoErrorMessage();
    int code = 0;
    ipPageGetFirstVisObject(page, &code);
    ASSERT_EQ(code, 0);
  }
  void TearDown() override {
    if (page) ipPageRelease(page);
    DocTest::TearDown();
  }
};

class ObjectRotation : public ObjectPage {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    std::vector<std::string> b = dmtest::pagesDoc(2);
    b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>";
    b.push_back(doctest::PdfBuilder::stream("", "0 0 1 rg 100 100 50 20 re f"));
    ASSERT_NO_FATAL_FAILURE(openPage(b));
  }
  // A press, an optional drag and a release at page points.
  int gesture(TaviSelectObj& tool, KVOPoint from, KVOPoint to, bool rotate, bool shift, bool* changed) {
    tool.ButtonDown(0, from, false, rotate, 1);
    tool.Drag(to, shift);
    return tool.ButtonUp(to, shift, changed);
  }
};

TEST_F(ObjectRotation, AClickPlacesTheOriginAndADragTurnsTheSelectionAboutIt) {
  struct Case {
    const char* what;
    KVOPoint dragTo;  // from (400, 300), a quarter turn about (300, 300) at (300, 400)
    bool shift;
  } cases[] = {
      {"a quarter turn", {300, 400}, false},
      {"80 degrees with Shift snaps to 90", {static_cast<float>(300 + 100 * std::cos(80 * M_PI / 180)), static_cast<float>(300 + 100 * std::sin(80 * M_PI / 180))},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TaviSelectObj tool(doc);
    bool changed = false;
    ASSERT_EQ(gesture(tool, {125, 110}, {125, 110}, false, false, &changed), 0) << kvoErrorMessage();
    ASSERT_EQ(tool.GetSelectedCount(), 1) << "a click selects the rectangle";
    ASSERT_EQ(gesture(tool, {300, 300}, {300, 300}, true, false, &changed), 0);
    EXPECT_FALSE(changed) << "a click in the rotation mode changes nothing";
    KVOPoint origin;
    int page = -1;
    ASSERT_TRUE(tool.GetRotationOrigin(&origin, &page));
    EXPECT_FLOAT_EQ(origin.x, 300);
    EXPECT_EQ(page, 0);
    ASSERT_EQ(gesture(tool, {400, 300}, c.dragTo, true, c.shift, &changed), 0) << kvoErrorMessage();
    EXPECT_TRUE(changed);
    // (x, y) turned a quarter anticlockwise about (300, 300) is (600 - y, x).
    KVORect box;
    ASSERT_TRUE(tool.GetSelectionBBox(&box, &page));
    EXPECT_NEAR(box.left, 480, 0.05);
    EXPECT_NEAR(box.right, 500, 0.05);
    EXPECT_NEAR(box.bottom, 100, 0.05);
    EXPECT_NEAR(box.top, 150, 0.05);
    // A click on the selection keeps the origin; a new selection (here none) forgets it.
    gesture(tool, {490, 125}, {490, 125}, false, false, &changed);
    EXPECT_TRUE(tool.GetRotationOrigin(&origin, &page));
    gesture(tool, {50, 700}, {50, 700}, false, false, &changed);
    EXPECT_EQ(tool.GetSelectedCount(), 0);
    EXPECT_FALSE(tool.GetRotationOrigin(&origin, &page));
    ASSERT_EQ(tool.Undo(&page), 0) << "the turn is one step";
  }
}

TEST_F(ObjectRotation, AMoveReleasedOnAnotherPageTakesTheSelectionThereAsOneStep) {
  TaviSelectObj tool(doc);
  bool changed = false;
  ASSERT_EQ(gesture(tool, {125, 110}, {125, 110}, false, false, &changed), 0) << kvoErrorMessage();
  ASSERT_EQ(tool.GetSelectedCount(), 1);
  // Grabbed at (125, 110) on page 1, released at (200, 300) on page 2.
  ASSERT_EQ(tool.ButtonDown(0, {125, 110}, false, false, 1), TaviSelectObj::kMove);
  ASSERT_EQ(tool.ButtonUpOnPage(1, {200, 300}, &changed), 0) << kvoErrorMessage();
  EXPECT_TRUE(changed);
  KVORect box;
  int onPage = -1;
  ASSERT_TRUE(tool.GetSelectionBBox(&box, &onPage));
  EXPECT_EQ(onPage, 1);
  EXPECT_NEAR(box.left, 175, 0.05);
  EXPECT_NEAR(box.bottom, 290, 0.05);
  EXPECT_NEAR(box.right, 225, 0.05);
  EXPECT_NEAR(box.top, 310, 0.05);
  EXPECT_EQ(ipVisCountList(page->first), 0) << "nothing is left on page 1";
  IPPage* second = ipDocGetPage(doc, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ipVisCountList(second->first), 1);
  EXPECT_EQ(ipSelectUndoCount(ipDocGetSelect(doc)), 1) << "one step";
  ASSERT_EQ(tool.Undo(&onPage), 0);
  EXPECT_EQ(ipVisCountList(page->first), 1) << "undo puts it back on page 1";
  EXPECT_EQ(ipVisCountList(second->first), 0);
  ipPageRelease(second);
}

// The tool driven by a view (client pixels; page 1 shown from client y 0, 1 pixel a point,
// so page point (x, y) is client (x, 792 - y)).
TEST_F(ObjectRotation, ViewDrivenClickMoveResizeAndNudgeAreOneStepEach) {
  TaviHeadlessView view(doc);
  TaviSelectObj tool(doc);
  tool.SetView(&view);
  IPSelect* select = ipDocGetSelect(doc);
  auto at = [](float x, float y) { return KVOPoint{x, 792 - y}; };
  auto box = [&] {
    KVORect b{};
    tool.GetSelectionBBox(&b, nullptr);
    return std::vector<float>{b.left, b.bottom, b.right, b.top};
  };
  auto gestureAt = [&](KVOPoint from, KVOPoint to, int flags = 0) {
    tool.ButtonDown(flags, from);
    tool.Move(flags, KVOPoint{(from.x + to.x) / 2, (from.y + to.y) / 2});
    tool.Move(flags, to);
    return tool.ButtonUp(flags, to);
  };
  ASSERT_EQ(gestureAt(at(125, 110), at(125, 110)), 0) << kvoErrorMessage();
  ASSERT_EQ(tool.GetSelectedCount(), 1);
  EXPECT_EQ(view.GetXorShapes().size(), 9u) << "the box and its eight handles";
  EXPECT_EQ(view.accelerators_, 1003);
  EXPECT_EQ(tool.HitCode(at(150, 100)), 1) << "handle 4's cursor: the north-west diagonal";
  // A drag on the object moves it by (+72, -36): one step.
  ASSERT_EQ(gestureAt(at(125, 110), at(197, 74)), 0) << kvoErrorMessage();
  EXPECT_EQ(box(), (std::vector<float>{172, 64, 222, 84}));
  EXPECT_EQ(ipSelectUndoCount(select), 1);
  // Handle 4 (bottom right) by (+36, -18): the top-left corner stays.
  ASSERT_EQ(gestureAt(at(222, 64), at(258, 46)), 0) << kvoErrorMessage();
  std::vector<float> b = box();
  EXPECT_NEAR(b[0], 172, 0.05);
  EXPECT_NEAR(b[3], 84, 0.05);
  EXPECT_NEAR(b[2], 258, 0.05);
  EXPECT_NEAR(b[1], 46, 0.05);
  EXPECT_EQ(ipSelectUndoCount(select), 2);
  // A resize that ends where it began records nothing.
  ASSERT_EQ(gestureAt(at(258, 46), at(258, 46)), 0);
  EXPECT_EQ(ipSelectUndoCount(select), 2);
  // Three Up presses with Shift move the handles at once, the objects once at the release.
  tool.KeyDown(TaviSelectObj::kShift);
  for (int i = 0; i < 3; i++) tool.KeyDown(TaviSelectObj::kUp);
  tool.KeyDown(TaviSelectObj::kLeft);  // another arrow meanwhile: ignored
  EXPECT_NEAR(box()[3], 84, 0.05) << "the objects wait for the release";
  tool.KeyUp(TaviSelectObj::kShift);
  EXPECT_EQ(tool.KeyUp(TaviSelectObj::kUp), 0) << kvoErrorMessage();
  EXPECT_NEAR(box()[3], 114, 0.05);
  EXPECT_NEAR(box()[0], 172, 0.05);
  EXPECT_EQ(ipSelectUndoCount(select), 3);
  // A click away without Shift clears the selection and its handles.
  gestureAt(at(500, 700), at(500, 700));
  EXPECT_EQ(tool.GetSelectedCount(), 0);
  EXPECT_TRUE(view.GetXorShapes().empty());
  EXPECT_EQ(view.accelerators_, 1001);
  int undone = -1;
  for (int i = 0; i < 3; i++) ASSERT_EQ(tool.Undo(&undone), 0);
  ASSERT_EQ(gestureAt(at(125, 110), at(125, 110)), 0);
  EXPECT_EQ(box(), (std::vector<float>{100, 100, 150, 120})) << "undone to where it was";
}

TEST_F(ObjectRotation, LockLeftKeepsTheLeftEdgeAndHorizontalNudges) {
  TaviHeadlessView view(doc);
  view.SetRestriction("LockLeft");
  TaviSelectObj tool(doc);
  tool.SetView(&view);
  KVOPoint c{125, 792 - 110};
  tool.ButtonDown(0, c);
  tool.ButtonUp(0, c);
  ASSERT_EQ(tool.GetSelectedCount(), 1);
  EXPECT_EQ(tool.HitCode({100, 792 - 110}), 0) << "handle 5 sits on the fixed left edge";
  EXPECT_EQ(tool.HitCode({150, 792 - 110}), 6);
  tool.KeyDown(TaviSelectObj::kRight);
  tool.KeyUp(TaviSelectObj::kRight);
  EXPECT_EQ(ipSelectUndoCount(ipDocGetSelect(doc)), 0) << "no horizontal nudge under lock-left";
}

// A PNG of the size: RGB with 16 bits a sample, a grey ramp.
std::string png16(uint32_t width, uint32_t height) {
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  auto chunk = [&](const char* type, const std::string& data) {
    std::string body = std::string(type, 4) + data;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
  };
  std::string header = be32(width) + be32(height) + std::string{16, 2, 0, 0, 0};
  std::string raw;
  for (uint32_t y = 0; y < height; y++) {
    raw += '\0';
    for (uint32_t x = 0; x < width * 3; x++) raw += std::string{static_cast<char>(x * 20), static_cast<char>(y * 40)};
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(size);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

// Another program's picture (PNG, 16 bits a sample) pastes as one image of its pixel size that
// fills the target and is selected, as one undo step; bytes that are no PNG paste nothing.
TEST_F(ObjectRotation, APictureOnTheClipboardPastesOneImageOfItsSize) {
  TaviHeadlessView view(doc);
  TaviSelectObj tool(doc);
  tool.SetView(&view);
  UiMemoryClipboard clipboard;
  tool.SetClipboard(&clipboard);
  IPSelect* select = ipDocGetSelect(doc);
  const int steps = ipSelectUndoCount(select);
  clipboard.Put({{"image/png", std::string("GIF89a not a png")}});
  EXPECT_EQ(tool.PasteBitmap(0, nullptr), 0);
  EXPECT_EQ(ipSelectUndoCount(select), steps);
  clipboard.Put({{"UTF8_STRING", "text"}, {"image/png", png16(5, 3)}});
  ASSERT_TRUE(tool.CanPaste());
  const KVORect target{500, 200, 530, 250};  // top, left, bottom, right: 50 x 30 points
  KVORect pasted{};
  const char* source = nullptr;
  ASSERT_EQ(tool.Paste(1, 0, &target, &pasted, &source), 0) << kvoErrorMessage();
  EXPECT_STREQ(source, "bitmap");
  EXPECT_TRUE(view.messages_.empty()) << view.messages_[0];
  ASSERT_EQ(tool.GetSelectedCount(), 1);
  int32_t count = 0;
  IPVis** objects = ipSelectGetVisArray(select, &count);
  ASSERT_EQ(count, 1);
  ASSERT_EQ(objects[0]->type, IP_VIS_IMAGE);
  EXPECT_EQ(objects[0]->u.image->width, 5);
  EXPECT_EQ(objects[0]->u.image->height, 3);
  free(objects);
  EXPECT_NEAR(pasted.right - pasted.left, 50, 0.5);
  EXPECT_NEAR(std::fabs(pasted.top - pasted.bottom), 30, 0.5);
  EXPECT_EQ(ipSelectUndoCount(select), steps + 1);
}

// A memory clipboard that counts its readings and can refuse to be written.
class CountingClipboard : public UiMemoryClipboard {
 public:
  int reads = 0;
  bool refuse = false;
  std::vector<std::string> FormatNames() override {
    reads++;
    return UiMemoryClipboard::FormatNames();
  }
  bool Get(const std::string& format, std::string* out) override {
    reads++;
    return UiMemoryClipboard::Get(format, out);
  }
  bool Put(const std::vector<std::pair<std::string, std::string>>& formats) override {
    return !refuse && UiMemoryClipboard::Put(formats);
  }
};

TEST_F(ObjectRotation, ObjectClipboardCutCopyAndCachedStates) {
  CountingClipboard system;
  unsigned long changes = 1;
  UiCachedClipboard cached(&system, [&changes] { return changes; });
  TaviSelectObj tool(doc);
  tool.SetClipboard(&cached);
  bool moved = false;
  ASSERT_EQ(gesture(tool, {125, 110}, {125, 110}, false, false, &moved), 0) << kvoErrorMessage();
  ASSERT_EQ(tool.GetSelectedCount(), 1);

  // A clipboard that cannot be written: the cut fails and deletes nothing.
  system.refuse = true;
  EXPECT_NE(tool.Cut(12, 0, nullptr), 0);
  EXPECT_EQ(ipVisCountList(page->first), 1);
  kvoClearError();
  system.refuse = false;

  // A good copy: the file and this process's mark; the states read the clipboard once.
  ASSERT_EQ(tool.Copy(12, 0), 0) << kvoErrorMessage();
  std::string file, mark;
  ASSERT_TRUE(system.Get(TAVI_CLIPBOARD_FILE_FORMAT, &file));
  ASSERT_TRUE(system.Get(TAVI_CLIPBOARD_OWNER_FORMAT, &mark));
  EXPECT_EQ(mark, appClipboardOwnerToken());
  EXPECT_TRUE(kvoFileExists(file.c_str()));
  system.reads = 0;
  for (int i = 0; i < 5; i++) EXPECT_TRUE(tool.CanPaste());
  EXPECT_EQ(system.reads, 2) << "the mark and the file, read once";

  // Another process's copy: seen once the change count moves, pasteable while its file exists.
  system.Put({{TAVI_CLIPBOARD_FILE_FORMAT, file}, {TAVI_CLIPBOARD_OWNER_FORMAT, "someone else"}});
  EXPECT_TRUE(tool.CanPaste()) << "own engine copy, still cached";
  changes++;
  ipSelectFreeClipboard(ipDocGetSelect(doc));
  EXPECT_TRUE(tool.CanPaste()) << "the other file";
  kvoUnlink(file.c_str());
  EXPECT_FALSE(tool.CanPaste()) << "the file went, though the clipboard is unchanged";

  // A write through the cache is read back at once.
  ASSERT_EQ(tool.Copy(12, 0), 0) << kvoErrorMessage();
  EXPECT_TRUE(tool.CanPaste());
  ASSERT_TRUE(cached.Get(TAVI_CLIPBOARD_FILE_FORMAT, &file));
  EXPECT_TRUE(kvoFileExists(file.c_str()));
  kvoUnlink(file.c_str());
}

// Another process's clipboard that does not answer in time reads as empty: that answer is not
// kept, so the next query asks again; a format the clipboard does not list is kept as missing.
TEST(CachedClipboard, UnansweredReadsAreAskedAgainAndMissingFormatsKept) {
  CountingClipboard system;
  system.Put({{"application/x-one", "1"}});
  bool silent = true;
  struct Silent : UiClipboard {
    CountingClipboard* real;
    bool* silent;
    std::vector<std::string> FormatNames() override {
      return *silent ? std::vector<std::string>{} : real->FormatNames();
    }
    bool Get(const std::string& format, std::string* out) override { return !*silent && real->Get(format, out); }
    bool Put(const std::vector<std::pair<std::string, std::string>>& f) override { return real->Put(f); }
  } source;
  source.real = &system;
  source.silent = &silent;
  UiCachedClipboard cached(&source, [] { return 7ul; });
  std::string bytes;
  EXPECT_FALSE(cached.Get("application/x-one", &bytes));
  EXPECT_TRUE(cached.FormatNames().empty());
  silent = false;
  EXPECT_TRUE(cached.Get("application/x-one", &bytes)) << "the unanswered read was not kept";
  EXPECT_EQ(bytes, "1");
  EXPECT_EQ(cached.FormatNames().size(), 1u);
  system.reads = 0;
  for (int i = 0; i < 3; i++) EXPECT_FALSE(cached.Get("application/x-two", &bytes));
  EXPECT_EQ(system.reads, 1) << "an unlisted format is read once and kept as missing";
}

}  // namespace

namespace {

// A page with a blue rectangle, a black line and two 40-point pictures, read as the view's
// drawing reads it.
class ObjectCommands : public ObjectPage {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    std::vector<std::string> b = dmtest::pagesDoc(1);
    b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
           "/Resources << /XObject << /Im1 5 0 R /Im2 6 0 R >> >> >>";
    b.push_back(doctest::PdfBuilder::stream("", "0 0 1 rg 100 100 50 20 re f 0 0 0 RG 2 w 300 300 m 400 300 l S "
                                                "q 40 0 0 40 200 500 cm /Im1 Do Q q 40 0 0 40 300 500 cm /Im2 Do Q"));
    for (const char* grey : {"x", "y"})
      b.push_back(doctest::PdfBuilder::stream(
          "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", grey));
    ASSERT_NO_FATAL_FAILURE(openPage(b));
  }
  // The objects in the rectangle selected afresh.
  void select(TaviSelectObj& tool, KVORect area) {
    IPSelect* s = ipDocGetSelect(doc);
    ipSelectClear(s);
    ASSERT_EQ(ipSelectRect(s, 0, &area), 0) << kvoErrorMessage();
    ASSERT_GT(tool.GetSelectedCount(), 0);
  }
};

const KVORect kRectangle{95, 95, 125, 155};  // bottom, left, top, right
const KVORect kLine{295, 295, 305, 405};
const KVORect kRectangleAndLine{95, 95, 305, 405};

// Each command on the selection is one undo step that repaints and marks the document; the
// query reads the change back, and undo puts the old state back.
TEST_F(ObjectCommands, SelectionSettersAreOneStepEachAndUndoable) {
  IPColour red{};
  ipColourFromRGB24(&red, 0xFF0000);
  IPGState border{};
  border.lineWidth = 3;
  const int32_t dash[1] = {4};
  struct Case {
    const char* what;
    KVORect selected;
    std::function<int(TaviSelectObj&)> command;
    std::function<double(TaviSelectObj&, IPSelect*)> query;
    double before, after;
  } cases[] = {
      {"line width", kLine, [](TaviSelectObj& t) { return t.SetLineWidth(5); },
       [](TaviSelectObj& t, IPSelect*) {
         IPColour f{}, s{};
         int32_t states[2];
         float w = -1;
         t.GetColours(&f, &s, states, &w);
         return static_cast<double>(w);
       },
       2, 5},
      {"fill colour", kRectangle, [&red](TaviSelectObj& t) { return t.SetFillColour(&red); },
       [](TaviSelectObj& t, IPSelect*) {
         IPColour f{}, s{};
         int32_t states[2];
         float w = -1;
         t.GetColours(&f, &s, states, &w);
         uint32_t rgb = 0;
         ipColourGetRGB24(nullptr, &f, &rgb);
         return static_cast<double>(rgb);
       },
       0x0000FF, 0xFF0000},
      {"arrows", kLine, [](TaviSelectObj& t) { return t.SetArrows(1, 2); },
       [](TaviSelectObj& t, IPSelect* s) {
         int32_t a = -9, e = -9;
         ipSelectGetCommonArrows(s, &a, &e, t.GetPage());
         return static_cast<double>(a * 10 + e);
       },
       0, 12},
      {"opacity", kRectangle, [](TaviSelectObj& t) { return t.SetOpacity(0.5f); },
       [](TaviSelectObj& t, IPSelect* s) { return static_cast<double>(ipSelectGetCommonOpacity(s, t.GetPage())); },
       1, 0.5},
      {"dash", kLine, [&dash](TaviSelectObj& t) { return t.SetDash(dash, 1); },
       [](TaviSelectObj& t, IPSelect* s) { return static_cast<double>(ipSelectGetDashStyle(s, t.GetPage())); }, 0, 3},
      {"border", kRectangle, [&border](TaviSelectObj& t) { return t.AddBorder(&border); },
       [](TaviSelectObj& t, IPSelect*) { return static_cast<double>(t.GetBorderWidth()); }, -1, 3},
      {"move", kRectangle, [](TaviSelectObj& t) { return t.MoveBy(-1, 10, -5); },
       [](TaviSelectObj& t, IPSelect*) {
         KVORect b{};
         t.GetSelectionBBox(&b, nullptr);
         return static_cast<double>(std::lround(b.left) * 1000 + std::lround(b.bottom));
       },
       100100, 110095},
      {"scale", kRectangle, [](TaviSelectObj& t) { return t.ScaleBy(2, 1); },
       [](TaviSelectObj& t, IPSelect*) {
         KVORect b{};
         t.GetSelectionBBox(&b, nullptr);
         return static_cast<double>(std::lround(b.right - b.left));
       },
       50, 100},
      {"rotate", kRectangle, [](TaviSelectObj& t) { return t.Rotate(nullptr, 90); },
       [](TaviSelectObj& t, IPSelect*) { return std::round(t.GetSelectionRotation()); }, 0, 90},
      {"align left", kRectangleAndLine, [](TaviSelectObj& t) { return t.Align('L'); },
       [](TaviSelectObj& t, IPSelect* s) {
         int32_t n = 0;
         IPVis** objects = ipSelectGetVisArray(s, &n);
         double spread = 0;
         for (int32_t i = 1; i < n; i++)
           spread = std::max(spread, std::fabs(static_cast<double>(objects[i]->bbox.left - objects[0]->bbox.left)));
         free(objects);
         (void)t;
         return std::round(spread);
       },
       200, 0},
  };
  IPSelect* s = ipDocGetSelect(doc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TaviHeadlessView view(doc);
    TaviSelectObj tool(doc);
    tool.SetView(&view);
    ASSERT_NO_FATAL_FAILURE(select(tool, c.selected));
    EXPECT_NEAR(c.query(tool, s), c.before, 0.01);
    const int steps = ipSelectUndoCount(s);

    view.rights_ = 0;
    EXPECT_EQ(c.command(tool), TaviSelectObj::kRefused) << "no edit right";
    EXPECT_EQ(view.messages_.size(), 1u);
    EXPECT_EQ(ipSelectUndoCount(s), steps);

    view.rights_ = ~0;
    view.invalidated_.clear();
    ASSERT_EQ(c.command(tool), 0) << kvoErrorMessage();
    EXPECT_NEAR(c.query(tool, s), c.after, 0.01);
    EXPECT_EQ(ipSelectUndoCount(s), steps + 1) << "one step";
    EXPECT_EQ(view.modified_, 1);
    EXPECT_GE(view.invalidated_.size(), 2u) << "the area before and after";

    int undone = -1;
    ASSERT_EQ(tool.Undo(&undone), 0);
    EXPECT_EQ(ipSelectUndoCount(s), steps);
    ASSERT_NO_FATAL_FAILURE(select(tool, c.selected));
    EXPECT_NEAR(c.query(tool, s), c.before, 0.01) << "undone";
  }
}

// The page's top-level drawing order as kinds and left edges: "p100" the rectangle, "p300" the
// line, "i200" and "i300" the pictures, "g100" a group starting at x 100, "c300" a clip group (the box of its clip path).
std::string drawingOrder(IPPage* page) {
  std::string out;
  for (IPVis* v = page->first; v; v = v->next) {
    char kind = v->type == IP_VIS_PATH ? 'p' : v->type == IP_VIS_IMAGE ? 'i' : v->type == IP_VIS_GROUP ? 'g' : '?';
    if (v->type == IP_VIS_GROUP && ipVisIsClipGroup(v)) kind = 'c';
    out += (out.empty() ? "" : " ") + std::string(1, kind) + std::to_string(std::lround(ipRectNormalised(v->bbox).left));
  }
  return out;
}

// Structure, drawing order, clips and locks: each is one undo step that the edit right (the
// locking rule for the lock) gates, repaints and marks the document, and undo restores the
// page's order; a clip made of objects that hold no path is refused with the engine's text.
TEST_F(ObjectCommands, StructureOrderClipsAndLocksAreOneStepEach) {
  const std::string start = "p100 p300 i200 i300";
  struct Case {
    const char* what;
    KVORect selected;
    std::function<int(TaviSelectObj&)> command;
    const char* after;   // the page's order after the command
    int selectedAfter;   // objects selected after it
  } cases[] = {
      {"group", kRectangleAndLine, [](TaviSelectObj& t) { return t.Group(); }, "i200 i300 g100", 1},
      {"bring to front", kRectangle, [](TaviSelectObj& t) { return t.BringToFront(); }, "p300 i200 i300 p100", 1},
      {"bring forward", kRectangle, [](TaviSelectObj& t) { return t.BringForward(); }, "p300 p100 i200 i300", 1},
      {"send to back", kLine, [](TaviSelectObj& t) { return t.SendToBack(); }, "p300 p100 i200 i300", 1},
      {"send backward", kLine, [](TaviSelectObj& t) { return t.SendBackward(); }, "p300 p100 i200 i300", 1},
      {"make clip", kRectangleAndLine, [](TaviSelectObj& t) { return t.MakeClipMask(); }, "c300 i200 i300", 1},
      {"lock", kRectangle, [](TaviSelectObj& t) { return t.LockSelection(); }, "p100 p300 i200 i300", 0},
  };
  IPSelect* s = ipDocGetSelect(doc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TaviHeadlessView view(doc);
    TaviSelectObj tool(doc);
    tool.SetView(&view);
    ASSERT_NO_FATAL_FAILURE(select(tool, c.selected));
    ASSERT_EQ(drawingOrder(page), start);
    const int steps = ipSelectUndoCount(s);
    if (std::string(c.what) != "lock") {
      view.rights_ = 0;
      EXPECT_EQ(c.command(tool), TaviSelectObj::kRefused) << "no edit right";
      EXPECT_EQ(drawingOrder(page), start);
      EXPECT_EQ(ipSelectUndoCount(s), steps);
      view.rights_ = ~0;
    }
    ASSERT_EQ(c.command(tool), 0) << kvoErrorMessage();
    EXPECT_EQ(drawingOrder(page), c.after);
    EXPECT_EQ(tool.GetSelectedCount(), c.selectedAfter);
    EXPECT_EQ(ipSelectUndoCount(s), steps + 1) << "one step";
    EXPECT_EQ(view.modified_, 1);
    EXPECT_FALSE(view.invalidated_.empty());
    if (std::string(c.what) == "lock") {
      EXPECT_STREQ(ipSelectUndoGetTopLabel(s), "Lock Selection");
      ipSelectRect(s, 0, &kRectangle);
      kvoClearError();
      EXPECT_EQ(tool.GetSelectedCount(), 0) << "a locked object is not selected";
    }
    int undone = -1;
    ASSERT_EQ(tool.Undo(&undone), 0);
    EXPECT_EQ(drawingOrder(page), start) << "undone";
    EXPECT_EQ(ipSelectUndoCount(s), steps);
  }

  // Ungroup takes a group made just before apart again, its members selected.
  TaviHeadlessView view(doc);
  TaviSelectObj tool(doc);
  tool.SetView(&view);
  ASSERT_NO_FATAL_FAILURE(select(tool, kRectangleAndLine));
  ASSERT_EQ(tool.Group(), 0);
  ASSERT_EQ(tool.Ungroup(), 0) << kvoErrorMessage();
  EXPECT_EQ(drawingOrder(page), "i200 i300 p100 p300");
  EXPECT_EQ(tool.GetSelectedCount(), 2);

  // Two pictures hold no path to clip with: refused, told with the engine's reason.
  ASSERT_NO_FATAL_FAILURE(select(tool, KVORect{495, 195, 545, 345}));
  view.messages_.clear();
  const std::string before = drawingOrder(page);
  EXPECT_NE(tool.MakeClipMask(), 0);
  ASSERT_EQ(view.messages_.size(), 1u);
  EXPECT_EQ(view.messages_[0].rfind("Unable to create clipping mask, ", 0), 0u) << view.messages_[0];
  EXPECT_EQ(drawingOrder(page), before);
}

// Locked objects: a click on one offers to unlock it (No keeps it locked); Yes unlocks and
// selects it in one step; Unlock All frees the rest. Hide and Show All need no edit right.
TEST_F(ObjectCommands, LocksHidingAndImageNames) {
  IPSelect* s = ipDocGetSelect(doc);
  TaviHeadlessView view(doc);
  TaviSelectObj tool(doc);
  tool.SetView(&view);
  ASSERT_NO_FATAL_FAILURE(select(tool, kRectangleAndLine));
  ASSERT_EQ(ipSelectLock(s, 0), 0);
  EXPECT_EQ(tool.GetSelectedCount(), 0);
  tool.ButtonDown(0, view.PageToClient(0, {125, 110}));
  tool.ButtonUp(0, view.PageToClient(0, {125, 110}));
  ASSERT_EQ(tool.GetSelectedCount(), 0) << "a locked object is not selected";
  EXPECT_EQ(tool.OfferUnlock(0), 0);
  ASSERT_EQ(view.questions_.size(), 1u);
  EXPECT_EQ(tool.GetSelectedCount(), 0) << "No keeps it locked";
  view.answerYes_ = true;
  int steps = ipSelectUndoCount(s);
  EXPECT_EQ(tool.OfferUnlock(0), 0);
  EXPECT_EQ(tool.GetSelectedCount(), 1) << "unlocked and selected";
  EXPECT_EQ(ipSelectUndoCount(s), steps + 1);
  EXPECT_STREQ(ipSelectUndoGetTopLabel(s), "unlock selection");
  EXPECT_EQ(tool.UnlockAll(0), 0);
  EXPECT_EQ(tool.GetSelectedCount(), 1) << "the line, the last locked object";
  EXPECT_STREQ(ipSelectUndoGetTopLabel(s), "Unlock All");

  view.rights_ = 0;
  ASSERT_NO_FATAL_FAILURE(select(tool, kRectangle));
  EXPECT_EQ(tool.HideSelection(), 0);
  EXPECT_EQ(tool.GetSelectedCount(), 0);
  ipSelectRect(s, 0, &kRectangle);
  kvoClearError();
  EXPECT_EQ(tool.GetSelectedCount(), 0) << "hidden objects are not selected";
  EXPECT_EQ(tool.ShowAll(0), 0);
  ASSERT_NO_FATAL_FAILURE(select(tool, kRectangle));
  view.rights_ = ~0;

  // Image names: "Pic-1" is taken on the page, so the two pictures become Pic-0 and Pic-2; a
  // picture whose name holds the prefix keeps it.
  int32_t n = 0;
  ASSERT_NO_FATAL_FAILURE(select(tool, KVORect{495, 195, 545, 345}));
  IPVis** images = ipSelectGetImageArray(s, &n, 0);
  ASSERT_EQ(n, 2);
  IPVis* first = images[0];
  IPVis* second = images[1];
  free(images);
  ASSERT_EQ(ipImageSetName(second, "Pic-1"), 0);
  tool.SetNameCounter(0);
  EXPECT_EQ(tool.NameImagesInSelection("Pic", 2), 1);
  EXPECT_STREQ(ipImageGetName(first), "Pic-0");
  EXPECT_STREQ(ipImageGetName(second), "Pic-1");
  EXPECT_EQ(tool.GetSelectedCount(), 0) << "naming deselects";
  ASSERT_NO_FATAL_FAILURE(select(tool, KVORect{495, 195, 545, 345}));
  ASSERT_EQ(ipImageSetName(first, ""), 0);
  EXPECT_EQ(tool.NameImagesInSelection("Pic", 2), 1);
  EXPECT_STREQ(ipImageGetName(first), "Pic-2") << "Pic-0 and Pic-1 are taken";
}

// Naming mode: a click selects an image and names it (deselecting it); the named images show
// their names as labels while the mode is on.
TEST_F(ObjectCommands, NamingModeNamesClickedImagesAndLabelsThem) {
  TaviHeadlessView view(doc);
  TaviSelectObj tool(doc);
  tool.SetView(&view);
  tool.SetNamingMode(1, "Logo", 2);
  ASSERT_EQ(tool.IsNamingImages(), 1);
  const KVOPoint c = view.PageToClient(0, {220, 520});
  tool.ButtonDown(0, c);
  ASSERT_EQ(tool.ButtonUp(0, c), 0) << kvoErrorMessage();
  EXPECT_EQ(tool.GetSelectedCount(), 0) << "named, then deselected";
  tool.DrawImageNames();
  ASSERT_EQ(view.GetLabels().size(), 1u) << "the other image has no name";
  const TaviLabel& label = view.GetLabels()[0];
  EXPECT_EQ(label.text, "Logo-0");
  EXPECT_EQ(label.height, 16);
  const KVOPoint corner = view.PageToClient(0, {200, 540});
  EXPECT_NEAR(label.client.left, corner.x, 0.5);
  EXPECT_NEAR(label.client.top, corner.y, 0.5);
  tool.SetNamingMode(0);
  view.ClearLabels();
  tool.DrawImageNames();
  EXPECT_TRUE(view.GetLabels().empty());
}

}  // namespace

namespace {

// The selection's objects written alone as a one-page document that qpdf finds clean and whose
// one image pdfimages lists; the queries and the scroll to the selection.
TEST_F(ObjectCommands, ExtractAndQueries) {
  TaviHeadlessView view(doc);
  TaviSelectObj tool(doc);
  tool.SetView(&view);
  const std::string path = dir.file("extract.pdf");
  EXPECT_EQ(tool.ExtractSelection(path, 0), 26) << "nothing selected";
  EXPECT_EQ(tool.HasImage(), 0);
  ASSERT_NO_FATAL_FAILURE(select(tool, KVORect{495, 195, 545, 245}));
  EXPECT_EQ(tool.HasImage(), 1);
  EXPECT_EQ(tool.HasText(0), 0);
  int32_t n = 0;
  IPVis** images = tool.GetImages(&n, 0);
  EXPECT_EQ(n, 1);
  free(images);
  ASSERT_EQ(tool.ExtractSelection(path, 0), 0) << kvoErrorMessage();
  if (tarvotest::haveProgram("qpdf") && tarvotest::haveProgram("pdfimages")) {
    EXPECT_EQ(tarvotest::runProgram({"qpdf", "--check", path}).status, 0);
    const std::string list = tarvotest::runProgram({"pdfimages", "-list", path}).out;
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 3) << list;  // two heading lines, one image
  }
  tool.ScrollToSelection();
  ASSERT_EQ(view.ensuredVisible_.size(), 1u);
  EXPECT_NEAR(view.ensuredVisible_[0].second.left, 200, 1);
  view.invalidated_.clear();
  tool.RepaintWith(KVORect{100, 100, 120, 150});
  ASSERT_EQ(view.invalidated_.size(), 1u);
  EXPECT_LE(view.invalidated_[0].left, 98);
  EXPECT_GE(view.invalidated_[0].right, 242);
  EXPECT_FALSE(tool.HasUndo());
  ASSERT_EQ(tool.MoveBy(-1, 5, 5), 0);
  EXPECT_TRUE(tool.HasUndo());
}

}  // namespace

namespace {

// The kind queries that enable commands, and an image placed where it was dropped.
class ObjectKinds : public ObjectPage {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    std::vector<std::string> b = dmtest::pagesDoc(1);
    b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
           "/Resources << /XObject << /Im1 5 0 R >> >> >>";
    b.push_back(doctest::PdfBuilder::stream("", "q 50 50 200 200 re W n 1 0 0 rg 60 60 50 50 re f Q "
                                                "q 40 0 0 40 300 500 cm /Im1 Do Q 0 0 1 rg 310 510 10 10 re f "
                                                "0 g 400 100 20 20 re f 0 0 0 RG 400 200 m 450 200 l S"));
    b.push_back(doctest::PdfBuilder::stream(
        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "x"));
    ASSERT_NO_FATAL_FAILURE(openPage(b));
  }
  // The first object of the page (groups entered) that passes the test.
  IPVis* find(const std::function<bool(IPVis*)>& test) {
    for (IPVis* v = page->first; v; v = ipVisNextInOrder(v))
      if (test(v)) return v;
    return nullptr;
  }
  void only(IPVis* v) {
    IPSelect* s = ipDocGetSelect(doc);
    ipSelectClear(s);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(ipSelectAdd(s, page, v, 1), 0) << kvoErrorMessage();
  }
};

TEST_F(ObjectKinds, QueriesTellClipsGroupsPlainPathsAndRedactionsOverImages) {
  TaviSelectObj tool(doc);
  IPVis* clipPath = find([](IPVis* v) { return ipVisIsClipPath(v) != 0; });
  ASSERT_NE(clipPath, nullptr);
  IPVis* clipGroup = clipPath->parent;
  ASSERT_NE(clipGroup, nullptr);
  IPVis* clipped = clipPath->next;
  IPVis* image = find([](IPVis* v) { return ipVisIsImage(v) != 0; });
  IPVis* overImage = find([](IPVis* v) { return v->type == IP_VIS_PATH && std::fabs(v->bbox.left - 310) < 1; });
  IPVis* square = find([](IPVis* v) { return v->type == IP_VIS_PATH && std::fabs(v->bbox.left - 400) < 2 && v->bbox.top < 150; });
  IPVis* line = find([](IPVis* v) { return v->type == IP_VIS_PATH && v->bbox.bottom > 190 && v->bbox.left > 390; });
  struct Case {
    const char* what;
    std::vector<IPVis*> objects;
    int pureClip, clipped, plainTop, imageOrRedact;
  } cases[] = {
      {"the clip group", {clipGroup}, 0, 1, 0, 0},
      {"its clip path", {clipPath}, 1, 0, 0, 0},
      {"the clipped square", {clipped}, 0, 1, 1, 0},
      {"the image", {image}, 0, 0, 0, 1},
      {"a plain box over the image", {overImage}, 0, 0, 1, 0},
      {"square and line: the line is on top", {square, line}, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IPSelect* s = ipDocGetSelect(doc);
    ipSelectClear(s);
    for (IPVis* v : c.objects) {
      ASSERT_NE(v, nullptr);
      ASSERT_EQ(ipSelectAdd(s, page, v, 1), 0) << kvoErrorMessage();
    }
    EXPECT_EQ(tool.GetCount(), static_cast<int>(c.objects.size()));
    EXPECT_EQ(tool.HasPureClipPath(), c.pureClip);
    EXPECT_EQ(tool.HasClippedObject(), c.clipped);
    EXPECT_EQ(tool.TopObjectIsPlainPath(), c.plainTop);
    EXPECT_EQ(tool.HasImageOrRedactBox(), c.imageOrRedact);
    EXPECT_EQ(tool.HasSelectOrFormGroup(), 0);
  }
  ipVisMarkRedaction(overImage);
  ASSERT_NO_FATAL_FAILURE(only(overImage));
  EXPECT_EQ(tool.HasImage(), 0);
  EXPECT_EQ(tool.HasImageOrRedactBox(), 1) << "a redaction box over an image";
  ipVisMarkRedaction(square);
  ASSERT_NO_FATAL_FAILURE(only(square));
  EXPECT_EQ(tool.HasImageOrRedactBox(), 0) << "a redaction box over no image";
}

TEST_F(ObjectKinds, ADroppedImageLandsBesideThePointAndWrapsAtTheCropBoxEdges) {
  TaviSelectObj tool(doc);
  IPVis* image = find([](IPVis* v) { return ipVisIsImage(v) != 0; });
  struct Case {
    KVOPoint point;
    float left, top;
  } cases[] = {
      {{100, 700}, 110, 690},  // 10 right and 10 down
      {{560, 700}, 0, 690},    // within 70 of the right edge: to the left edge
      {{100, 75}, 110, 792},   // within 70 of the bottom: to the top
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(only(image));
    ASSERT_EQ(tool.PlaceImageAt(c.point), 0) << kvoErrorMessage();
    KVORect box = ipRectNormalised(image->bbox);
    EXPECT_NEAR(box.left, c.left, 0.01) << c.point.x << "," << c.point.y;
    EXPECT_NEAR(box.top, c.top, 0.01) << c.point.x << "," << c.point.y;
    EXPECT_NEAR(box.right - box.left, 40, 0.01);
  }
}

}  // namespace
