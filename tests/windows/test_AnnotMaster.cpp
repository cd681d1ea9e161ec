// The annotation manager over a page's annotations: notes for markup annotations (hidden ones
// not shown), widgets for the form fields that are not hidden, newest first; selection by PDF
// object with the box tools' accelerators; notes opened and closed only from the right state;
// the selected stamp's place among the built-in stamps or in the user stamp list; pages that
// leave the view take their annotations (and a selection among them) along.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/docfixture.h"
#include "ipd/ipannot.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "windows/source/tavi/AnnotMaster.h"
#include "windows/source/tavi/CloneBitmap.h"
#include "windows/source/tavi/ContextMenus.h"
#include "windows/source/tavi/TaviToolView.h"
#include "windows/source/utils/profile.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipacroform.h"

namespace {

// Markup annotations are held with an appearance.
const char* kAppearance = "/AP << /N 12 0 R >>";

class AnnotMasterTest : public doctest::DocTest {
 protected:
  IPDoc* doc = nullptr;
  std::vector<IPPage*> pages;
  void SetUp() override {
    doctest::DocTest::SetUp();
    doctest::PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R 8 0 R] >> >>");  // 1
    b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [10 0 R 11 0 R] >>");
    b.add(std::string("<< /Subtype /Text /Contents (a) /Rect [10 10 28 30] ") + kAppearance + " >>");  // 5
    b.add(std::string("<< /Subtype /Stamp /Name /NotApproved /Rect [50 50 150 90] ") + kAppearance + " >>");  // 6
    b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /P 3 0 R /Rect [0 200 100 220] >>");          // 7
    b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (g) /F 2 /P 3 0 R /Rect [0 230 100 250] >>");     // 8
    b.add(std::string("<< /Subtype /Text /F 2 /Contents (hidden) /Rect [40 10 58 30] ") + kAppearance + " >>");  // 9
    b.add(std::string("<< /Subtype /Stamp /Name /Mine /Rect [50 50 150 90] ") + kAppearance + " >>");   // 10
    b.add(std::string("<< /Subtype /Stamp /Name /Unknown /Rect [50 150 150 190] ") + kAppearance + " >>");  // 11
    b.add(doctest::PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 100 40]", "1 0 0 rg 0 0 100 40 re f"));  // 12
    doc = open(b.build(1), "annots.pdf");
    ASSERT_TRUE(doc) << kvoErrorMessage();
    for (int i = 0; i < 2; i++) pages.push_back(ipDocGetPage(doc, i));
    ASSERT_TRUE(pages[0] && pages[1]);
  }
  void TearDown() override {
    for (IPPage* p : pages)
      if (p) ipPageRelease(p);
    doctest::DocTest::TearDown();
  }
  IPDict* annot(int page, int index) { return ipPageGetAnnot(pages[page], index); }
};

int count(const CAnnotMaster& m, int kind, int state = -1) {
  int n = 0;
  for (CAnnot* a = m.GetFirst(); a; a = a->next) n += a->kind == kind && (state < 0 || a->state == state);
  return n;
}

TEST_F(AnnotMasterTest, PagesInViewGiveNotesAndShownWidgetsNewestFirst) {
  TaviHeadlessView view(doc);
  CAnnotMaster master(&view);
  EXPECT_EQ(master.AddPage(0, pages[0]), 4);  // text, stamp, hidden text; the widget not hidden
  EXPECT_EQ(count(master, CAnnot::kNote), 3);
  EXPECT_EQ(count(master, CAnnot::kNote, CAnnot::kHidden), 1);
  EXPECT_EQ(count(master, CAnnot::kWidget), 1);
  EXPECT_EQ(master.AddPage(1, pages[1]), 2);
  EXPECT_EQ(master.GetFirst()->page, 1);  // the page added last is asked first
  EXPECT_EQ(master.AddPage(2, nullptr), 0);

  // Selection by object; leaving pages drop their objects and a selection among them.
  ASSERT_TRUE(master.SelectByObject(annot(0, 2)));
  EXPECT_EQ(master.GetCurrent()->kind, CAnnot::kWidget);
  EXPECT_EQ(view.accelerators_, 1003);
  EXPECT_FALSE(master.SelectByObject(annot(0, 3)));  // a hidden widget has no object on screen
  EXPECT_EQ(master.GetSelectionObject(), annot(0, 2));
  const int leaving[] = {0};
  EXPECT_EQ(master.RemovePages(leaving, 1), 4);
  EXPECT_FALSE(master.HasSelection());
  EXPECT_EQ(master.GetLastSelection(), nullptr);
  EXPECT_EQ(count(master, CAnnot::kNote), 2);
  master.RemoveAll();
  EXPECT_EQ(master.GetFirst(), nullptr);
}

TEST_F(AnnotMasterTest, NotesOpenOnlyWhenShownAndCloseOnlyWhenOpen) {
  TaviHeadlessView view(doc);
  CAnnotMaster master(&view);
  master.AddPage(0, pages[0]);
  CAnnot* note = master.FindNote(annot(0, 0));
  ASSERT_TRUE(note);
  EXPECT_FALSE(master.CloseNote(note));  // shown, not open
  EXPECT_TRUE(master.OpenNote(note));
  EXPECT_EQ(master.GetCurrent(), note);
  EXPECT_EQ(note->state, CAnnot::kEditing);
  EXPECT_FALSE(master.OpenNote(note));  // already open
  EXPECT_TRUE(master.CloseNote(note));
  EXPECT_EQ(note->state, CAnnot::kShown);
  EXPECT_FALSE(master.OpenNote(master.FindNote(annot(0, 4))));  // hidden
  EXPECT_EQ(master.FindNote(annot(0, 2)), nullptr);  // a widget is no note
  EXPECT_FALSE(master.OpenNote(nullptr));
}

TEST_F(AnnotMasterTest, TheSelectedStampsPlaceAmongBuiltInOrUserStamps) {
  struct Case {
    int page, index;
    int builtIn, user;
  };
  // User stamp list: "Other", "Mine".
  ASSERT_EQ(ipUserStampsCreate(2), 0);
  int32_t n = 0;
  char16_t** stamps = ipGetUserStamps(&n);
  const std::u16string names[] = {u"Other", u"Mine"};
  for (int i = 0; i < 2; i++) {
    stamps[i] = static_cast<char16_t*>(malloc((names[i].size() + 1) * sizeof(char16_t)));
    memcpy(stamps[i], names[i].c_str(), (names[i].size() + 1) * sizeof(char16_t));
  }
  TaviHeadlessView view(doc);
  CAnnotMaster master(&view);
  master.AddPage(0, pages[0]);
  master.AddPage(1, pages[1]);
  const Case cases[] = {
      {0, 1, 12, -1},  // NotApproved: "Not Approved", item 4612
      {1, 0, -1, 1},   // a user stamp
      {1, 1, -1, -1},  // neither
      {0, 0, -1, -1},  // a sticky note
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(master.SelectByObject(annot(c.page, c.index)));
    int user = 7;
    EXPECT_EQ(master.GetSelectedStampIndex(&user), c.builtIn) << c.page << "/" << c.index;
    EXPECT_EQ(user, c.user) << c.page << "/" << c.index;
  }
  master.ClearSelection();
  int user = 7;
  EXPECT_EQ(master.GetSelectedStampIndex(&user), -1);
  EXPECT_EQ(user, -1);
  ipUserStampsFree();
  EXPECT_EQ(taviBuiltInStampIndex("Approved"), 0);
  EXPECT_EQ(taviBuiltInStampIndex("Accepted"), 21);
  EXPECT_EQ(taviBuiltInStampIndex("As Is"), -1);  // names carry no spaces
  EXPECT_EQ(taviBuiltInStampIndex(""), -1);
}

TEST_F(AnnotMasterTest, OnlyASelectedWidgetIsCopied) {
  TaviHeadlessView view(doc);
  CAnnotMaster master(&view);
  master.AddPage(0, pages[0]);
  EXPECT_FALSE(master.CopyWidget(0));
  ASSERT_TRUE(master.SelectByObject(annot(0, 0)));
  EXPECT_FALSE(master.CopyWidget(0));  // a note
  ASSERT_TRUE(master.SelectByObject(annot(0, 2)));
  EXPECT_TRUE(master.CopyWidget(0));
  int page = -5;
  EXPECT_EQ(master.GetCopiedWidget(nullptr, &page), annot(0, 2));
  EXPECT_EQ(page, 0);
  master.RemoveAll();
  EXPECT_EQ(master.GetCopiedWidget(nullptr, &page), nullptr);
  EXPECT_FALSE(master.IsClipboardTarget());
  int editor = 0;
  master.SetFocusedNoteEditor(&editor);
  EXPECT_TRUE(master.IsClipboardTarget());
}

}  // namespace

namespace {

// The headless host with what the tests look at: the undo steps recorded (the last record),
// the user-name question, the signature's save.
class TestHost : public CAnnotHost {
 public:
  bool AskUserName() override {
    asked++;
    return false;
  }
  int RecordUndo(int page, void* r, const char* label) override {
    (void)page;
    record = r;
    labels.push_back(label ? label : "");
    return 0;
  }
  bool SignField(int, WidgetPrefs*) override { return signs; }
  void DropSignature() override { dropped++; }
  bool AskSaveSignature() override { return true; }
  bool SaveDocument() override {
    saves++;
    return saveWorks;
  }
  int asked = 0, dropped = 0, saves = 0;
  bool signs = true, saveWorks = false;
  void* record = nullptr;
  std::vector<std::string> labels;
};

class AnnotToolsTest : public doctest::DocTest {
 protected:
  IPDoc* doc = nullptr;
  std::vector<IPPage*> pages;
  void SetUp() override {
    doctest::DocTest::SetUp();
    profileSetPath(dir.file("profile.ini").c_str());
    doctest::PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>");  // 1
    b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [5 0 R 6 0 R] >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [7 0 R] >>");
    // A square without contents or popup, a text note, and a file attachment on page 2.
    b.add("<< /Type /Annot /Subtype /Square /C [1 0 0] /Rect [10 10 60 60] >>");                   // 5
    b.add("<< /Type /Annot /Subtype /Text /Contents (a note) /Rect [100 100 118 120] >>");           // 6
    b.add("<< /Type /Annot /Subtype /FileAttachment /Contents (file) /Rect [10 200 30 220] >>");     // 7
    doc = open(b.build(1), "tools.pdf");
    ASSERT_TRUE(doc) << kvoErrorMessage();
    pages.push_back(ipDocGetPage(doc, 0));
    ASSERT_TRUE(pages[0]);
  }
  void TearDown() override {
    for (IPPage* p : pages)
      if (p) ipPageRelease(p);
    doctest::DocTest::TearDown();
    profileSetPath("");
  }
  std::string contentsOf(IPDict* annot) {
    char16_t* c = ipAnnotGetContents(annot);
    std::string out;
    for (char16_t* p = c; p && *p; p++) out.push_back(static_cast<char>(*p));
    free(c);
    return out;
  }
  int annotCount(int page) {
    IPPage* p = ipDocGetPage(doc, page);
    int n = p ? ipPageGetNumAnnots(p) : -1;
    if (p) ipPageRelease(p);
    return n;
  }
};

TEST(AnnotTables, IconSizesAndDeleteLabelsKeepEveryKind) {
  // Kinds 1 to 7 in order, each its own size (the table once lost its first column).
  const int sizes[7][2] = {{18, 20}, {19, 20}, {21, 23}, {12, 13}, {25, 13}, {21, 24}, {21, 24}};
  const char* names[] = {"Note", "Comment", "Help", "Insert", "Key", "NewParagraph", "Paragraph"};
  for (int kind = 1; kind <= 7; kind++) {
    int w = 0, h = 0;
    annotIconSize(kind, &w, &h);
    EXPECT_EQ(w, sizes[kind - 1][0]) << kind;
    EXPECT_EQ(h, sizes[kind - 1][1]) << kind;
    EXPECT_EQ(annotIconKind(names[kind - 1]), kind);
  }
  EXPECT_EQ(annotIconKind("Star"), 1);
  const struct {
    uint8_t subtype;
    const char* label;
  } labels[] = {{1, "delete sticky note"}, {3, "delete free text"}, {4, "delete square"}, {5, "delete scribble"},
                {6, "delete circle"},      {7, "delete line"},      {8, "delete polygon"}, {12, "delete highlight"},
                {13, "delete stamp"},      {14, "delete strikeout"}, {15, "delete underline"}, {16, "delete caret"},
                {17, "delete squiggly"},   {2, "delete annotation"}, {0, "delete annotation"}};
  for (const auto& row : labels) EXPECT_STREQ(annotDeleteLabel(row.subtype), row.label) << int(row.subtype);
  EXPECT_EQ(annotStampDisplayName("NotForPublicRelease"), "Not For Public Release");
  EXPECT_EQ(annotStampDisplayName("Draft"), "Draft");
  EXPECT_STREQ(annotStampName(5), "Draft");
  EXPECT_EQ(annotStampName(23), nullptr);
}

TEST_F(AnnotToolsTest, ContentsReachANoteWithoutPopup) {
  TaviHeadlessView view(doc);
  CAnnotMaster master(&view);
  TestHost host;
  master.SetHost(&host);
  master.AddPage(0, pages[0]);
  IPDict* square = ipPageGetAnnot(pages[0], 0);
  auto* note = static_cast<CAnnotNote*>(master.FindNote(square));
  ASSERT_TRUE(note);
  EXPECT_EQ(note->GetPopup(), nullptr);
  // Typed in the comments pane for a comment without a popup: the text is kept.
  EXPECT_TRUE(note->SetContents(u"typed", square));
  EXPECT_EQ(contentsOf(square), "typed");
  EXPECT_FALSE(note->SetContents(u"other", ipPageGetAnnot(pages[0], 1)));  // not its annotation
}

// A host whose note icon is an 18 x 20 yellow body with one grey pixel at (1, 1) on red, and
// whose icons keep the clone's colour and mask images.
struct PixelIcon : CAnnotIcon {
  bool selected = false;
  std::vector<uint32_t> colour, mask;
  // The pixel at (x, y) from the top of a bottom-up 32 x 32 image.
  static uint32_t At(const std::vector<uint32_t>& p, int x, int y) { return p[(31 - y) * 32 + x]; }
};
class IconHost : public TestHost {
 public:
  bool LoadNoteIcon(int kind, bool selected, CCloneBitmap* clone) override {
    kinds.push_back(kind);
    lastSelected = selected;
    std::vector<unsigned char> rgb(32 * 32 * 3, 0);
    for (int y = 0; y < 32; y++)
      for (int x = 0; x < 32; x++) {
        unsigned char* p = &rgb[(y * 32 + x) * 3];
        p[0] = 255;
        p[1] = x < 18 && y < 20 ? 255 : 0;
      }
    rgb[(32 + 1) * 3] = rgb[(32 + 1) * 3 + 1] = rgb[(32 + 1) * 3 + 2] = 0x33;
    return clone->CopyFromRgb(rgb.data(), 32, 32);
  }
  CAnnotIcon* MakeNoteIcon(const CCloneBitmap& clone, uint32_t transparent) override {
    auto* icon = new PixelIcon;
    icon->selected = lastSelected;
    if (!clone.IconPixels(transparent, &icon->colour, &icon->mask)) {
      delete icon;
      return nullptr;
    }
    return icon;
  }
  std::vector<int> kinds;
  bool lastSelected = false;
};
class IconDC : public CAnnotDC {
 public:
  void DrawNoteIcon(const KVOPoint&, const CAnnotIcon* icon, int, uint32_t, bool) override { drawn = icon; }
  void DrawFrame(const KVORect&, uint32_t) override {}
  const CAnnotIcon* drawn = nullptr;
};

// A sticky note's icons: the kind's picture with the note's colour for its yellow and its red
// hidden, made again when the colour changes; a pure red note keeps a hidden background.
TEST_F(AnnotMasterTest, StickyNoteIconsTakeTheNoteColourOverATransparentGround) {
  TaviHeadlessView view(doc);
  CAnnotMaster master(&view);
  IconHost host;
  master.SetHost(&host);
  master.AddPage(0, pages[0]);
  auto* note = static_cast<CAnnotNote*>(master.FindNote(annot(0, 0)));
  ASSERT_TRUE(note);
  ASSERT_EQ(note->subtype, 1);
  // The normal and the selected look of "Note" for each sticky note (the hidden one too).
  ASSERT_FALSE(host.kinds.empty());
  EXPECT_EQ(host.kinds.size() % 2, 0u);
  for (int kind : host.kinds) EXPECT_EQ(kind, 1);
  auto check = [&](uint32_t body, const char* what) {
    for (bool selected : {false, true}) {
      const auto* icon = static_cast<const PixelIcon*>(note->GetIcon(selected));
      ASSERT_TRUE(icon) << what;
      EXPECT_EQ(icon->selected, selected) << what;
      EXPECT_EQ(PixelIcon::At(icon->colour, 5, 5), body) << what;
      EXPECT_EQ(PixelIcon::At(icon->mask, 5, 5), 0u) << what;
      EXPECT_EQ(PixelIcon::At(icon->colour, 1, 1), 0x333333u) << what;
      EXPECT_EQ(PixelIcon::At(icon->mask, 1, 1), 0u) << what;
      // Around the body: hidden.
      EXPECT_EQ(PixelIcon::At(icon->mask, 25, 5), 0xFFFFFFu) << what;
      EXPECT_EQ(PixelIcon::At(icon->mask, 5, 25), 0xFFFFFFu) << what;
      EXPECT_EQ(PixelIcon::At(icon->colour, 25, 5), 0u) << what;
    }
  };
  const float* c = note->GetColour();
  auto byte = [](float v) { return static_cast<uint32_t>(std::lround(v * 255)); };
  check(byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]), "the note's own colour");
  note->SetColour(0, 0, 255);
  check(0x0000FF, "blue");
  note->SetColour(255, 0, 0);
  check(0xFF0000, "pure red");
  IconDC dc;
  ASSERT_TRUE(note->Draw(&dc));
  EXPECT_EQ(dc.drawn, note->GetIcon(false));
  note->ChangeIcon("Key");
  EXPECT_EQ(host.kinds.back(), 5);
}

TEST_F(AnnotToolsTest, AGroupDeleteTakesEachFromItsPageAsOneUndoStep) {
  TaviHeadlessView view(doc);
  CAnnotMaster master(&view);
  TestHost host;
  master.SetHost(&host);
  master.AddPage(0, pages[0]);  // page 2 is not in view
  std::vector<IPDict*> all = {ipPageGetAnnot(pages[0], 0), ipPageGetAnnot(pages[0], 1)};
  IPPage* second = ipDocGetPage(doc, 1);
  ASSERT_TRUE(second);
  all.push_back(ipPageGetAnnot(second, 0));
  ipPageRelease(second);
  ASSERT_TRUE(master.DeleteAnnotations(all, "delete comments"));
  EXPECT_EQ(annotCount(0), 0);
  EXPECT_EQ(annotCount(1), 0);  // the out-of-view one went from its own page
  EXPECT_EQ(master.GetFirst(), nullptr);
  ASSERT_EQ(host.labels.size(), 1u);
  ASSERT_TRUE(master.Undo(host.record));
  EXPECT_STREQ(ipAnnotGetSubtype(ipPageGetAnnot(pages[0], 0)), "Square");  // in their old order
  EXPECT_EQ(annotCount(0), 2);
  EXPECT_EQ(annotCount(1), 1);
  EXPECT_EQ(ipDocFindAnnotPage(doc, all[2]), 1);
  EXPECT_TRUE(master.FindNote(all[0]));  // back on the screen
  EXPECT_FALSE(master.Undo(host.record));  // taken back once
}

TEST_F(AnnotToolsTest, TheNoteToolAsksForANameThenMakesANoteWithItsPopup) {
  TaviHeadlessView view(doc);
  CAnnotMaster master(&view);
  TestHost host;
  master.SetHost(&host);
  master.AddPage(0, pages[0]);
  int before = annotCount(0);
  EXPECT_TRUE(master.OnLButtonDown(kAnnotModeNote, {200, 50}));
  EXPECT_EQ(host.asked, 1);
  EXPECT_EQ(annotCount(0), before);  // nothing made
  profileWriteString("GeneralInfo", "UserName", "Ann Author");
  EXPECT_TRUE(master.OnLButtonDown(kAnnotModeNote, {200, 50}));
  master.OnLButtonUp(kAnnotModeNote, {200, 50});
  EXPECT_EQ(host.asked, 1);
  ASSERT_EQ(annotCount(0), before + 2);  // the note and its popup
  IPDict* made = ipPageGetAnnot(pages[0], before + 1);
  ASSERT_STREQ(ipAnnotGetSubtype(made), "Text");
  char* author = ipAnnotGetTitle(made);
  EXPECT_STREQ(author, "Ann Author");
  free(author);
  IPDict* popup = ipdm::probeQuietDict(made, "Popup");
  ASSERT_TRUE(popup);
  EXPECT_EQ(ipdm::probeQuietDict(popup, "Parent"), made);
  KVORect r{};
  ipAnnotGetRect(made, &r);
  KVOPoint click{200, 250};  // the click in page space (headless pages are 1 pixel a point)
  EXPECT_TRUE(kvoRectContainsPoint(&r, &click));
  EXPECT_EQ(host.labels.back(), "add sticky note");
  ASSERT_TRUE(master.Undo(host.record));
  EXPECT_EQ(annotCount(0), before);
}

// A dragged comment goes where the button is let go, past the last motion the program saw; a
// click that did not move it leaves it where it was.
TEST_F(AnnotToolsTest, ADragEndsAtTheRelease) {
  TaviHeadlessView view(doc);
  CAnnotMaster master(&view);
  TestHost host;
  master.SetHost(&host);
  master.AddPage(0, pages[0]);
  IPDict* square = ipPageGetAnnot(pages[0], 0);
  KVORect r{};
  // The square's middle is (35, 35) on the page, (35, 265) in the view.
  ASSERT_TRUE(master.OnLButtonDown(0, {35, 265}));
  master.OnLButtonUp(0, {35, 265});
  ipAnnotGetRect(square, &r);
  EXPECT_FLOAT_EQ(r.left, 10);
  ASSERT_TRUE(master.OnLButtonDown(0, {35, 265}));
  master.OnMouseMove(0, 0, {45, 265});
  master.OnLButtonUp(0, {75, 255});
  ipAnnotGetRect(square, &r);
  EXPECT_FLOAT_EQ(r.left, 50);
  EXPECT_FLOAT_EQ(r.right, 100);
  EXPECT_FLOAT_EQ(r.bottom, 20);
}

TEST_F(AnnotToolsTest, ASignatureFieldWhoseSaveFailsIsTakenAway) {
  TaviHeadlessView view(doc);
  CAnnotMaster master(&view);
  TestHost host;
  master.SetHost(&host);
  master.AddPage(0, pages[0]);
  KVORect band{150, 100, 120, 200};
  EXPECT_FALSE(master.AddField(0, 5, band));
  EXPECT_EQ(host.saves, 1);     // asked, then saved
  EXPECT_EQ(host.dropped, 1);   // the signature went with the field
  EXPECT_EQ(ipPageGetAcroFormList(pages[0]), nullptr);
  EXPECT_EQ(master.GetSelection(), nullptr);
  host.saveWorks = true;
  EXPECT_TRUE(master.AddField(0, 5, band));
  EXPECT_NE(ipPageGetAcroFormList(pages[0]), nullptr);
  host.signs = false;  // the dialog cancelled: nothing is made
  EXPECT_FALSE(master.AddField(0, 5, KVORect{250, 100, 220, 200}));
  EXPECT_EQ(host.saves, 2);
}

}  // namespace
