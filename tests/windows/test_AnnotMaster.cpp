// The annotation manager over a page's annotations: notes for markup annotations (hidden ones
// not shown), widgets for the form fields that are not hidden, newest first; selection by PDF
// object with the box tools' accelerators; notes opened and closed only from the right state;
// the selected stamp's place among the built-in stamps or in the user stamp list; pages that
// leave the view take their annotations (and a selection among them) along.
#include <gtest/gtest.h>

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
#include "windows/source/tavi/ContextMenus.h"
#include "windows/source/tavi/TaviToolView.h"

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
