// The object clipboard on content read from a page: copies keep clip groups, pasting puts the
// copies over their originals or centres them in a target area, one undo step takes the paste
// away; line arrows on the selection and their undo; the visible box of a run of objects.
#include "ipd/ipclipboard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "contentfixture.h"
#include "ipd/iparrow.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipselect.h"
#include "ipd/ipselectedit.h"
#include "ipd/ipselecttransform.h"
#include "global/file.h"
#include "support/testsupport.h"

namespace {

using contenttest::ContentPage;

// A clip group (clip path 0..100 square) holding two filled squares, then a stroked line.
const char* kClipped = "q 0 0 100 100 re W n 1 0 0 rg 10 10 20 20 re f 50 50 20 20 re f Q 0 0 1 RG 2 w 200 200 m 300 200 l S";

int count(const IPVis* v) {
  int n = 0;
  for (; v; v = v->next) n++;
  return n;
}

KVORect box(const IPVis* v) { return ipRectNormalised(v->bbox); }

TEST_F(ContentPage, CopiesKeepTheirClipGroupAndPasteOverTheOriginals) {
  ASSERT_EQ(load(kClipped), 0);
  IPSelect* select = ipDocGetSelect(doc);
  IPVis* group = page->first;
  ASSERT_EQ(group->type, IP_VIS_GROUP);
  ASSERT_EQ(group->groupKind, IP_GROUP_CLIP);
  // The clip path and both squares inside the group.
  for (IPVis* v = group->child; v; v = v->next) ASSERT_EQ(ipSelectAddRaw(select, page, v), 0);
  int before = page->editCount;
  ASSERT_EQ(ipSelectCopy(select, 0, nullptr, 0), 0) << kvoErrorMessage();
  EXPECT_EQ(page->editCount, before);  // copying changes nothing on the page
  ASSERT_TRUE(ipSelectHasClipboard(select));
  const IPVis* clip = select->clipboard;
  ASSERT_EQ(clip->type, IP_VIS_GROUP);
  EXPECT_EQ(clip->groupKind, IP_GROUP_CLIP);
  EXPECT_EQ(clip->next, nullptr);
  ASSERT_NE(clip->child, nullptr);
  EXPECT_TRUE(clip->child->clip);
  EXPECT_EQ(count(clip->child), 3);

  int32_t top = count(page->first);
  int mode = 2;  // asked to place like the source: the same page keeps them where they were
  KVORect placed{};
  ASSERT_EQ(ipSelectPaste(select, 0, nullptr, nullptr, &placed, nullptr, &mode, nullptr), 0) << kvoErrorMessage();
  EXPECT_EQ(mode, 0);
  ASSERT_EQ(count(page->first), top + 1);
  IPVis* pasted = ipVisListGetLast(page->first);
  ASSERT_EQ(pasted->type, IP_VIS_GROUP);
  KVORect a = box(group->child->next), b = box(pasted->child->next);
  EXPECT_FLOAT_EQ(a.left, b.left);
  EXPECT_FLOAT_EQ(a.bottom, b.bottom);
  EXPECT_EQ(ipSelectGetCount(select), 3);  // the clip path and the two squares
  IPUndoInfo* info = ipSelectUndo(select);
  ASSERT_NE(info, nullptr) << kvoErrorMessage();
  ipUndoInfoFree(info);
  EXPECT_EQ(count(page->first), top);
  // The clipboard outlives the paste and its undo.
  EXPECT_TRUE(ipSelectHasClipboard(select));
  ipSelectFreeClipboard(select);
  EXPECT_FALSE(ipSelectHasClipboard(select));
  mode = 0;
  EXPECT_EQ(ipSelectPaste(select, 0, nullptr, nullptr, nullptr, nullptr, &mode, nullptr), KVO_ERR_NOT_AVAILABLE);
}

TEST_F(ContentPage, PasteCentresInTheTargetCutByTheCropBox) {
  ASSERT_EQ(load("1 0 0 rg 10 10 20 40 re f"), 0);
  IPSelect* select = ipDocGetSelect(doc);
  ASSERT_EQ(ipSelectAdd(select, page, page->first, 1), 0);
  ASSERT_EQ(ipSelectCopy(select, 0, nullptr, 0), 0);
  struct Case {
    KVORect target;  // top, left, bottom, right
    float cx, cy;
  };
  const Case cases[] = {
      {{400, 100, 200, 300}, 200, 300},
      {{900, 500, 700, 700}, 556.0f, 746.0f},  // cut to the 612 x 792 crop box: 500..612, 700..792
  };
  for (const Case& c : cases) {
    int mode = 1;
    KVORect out{};
    ASSERT_EQ(ipSelectPaste(select, 0, nullptr, &c.target, &out, nullptr, &mode, nullptr), 0);
    // Centring asked for in so many words centres on the same page too.
    EXPECT_EQ(mode, 1);
    EXPECT_NEAR((out.left + out.right) / 2, c.cx, 0.5);
    EXPECT_NEAR((out.bottom + out.top) / 2, c.cy, 0.5);
  }
  // Centring proper, as the placement of pasted objects does it.
  ASSERT_EQ(load("1 0 0 rg 10 10 20 40 re f 0 0 1 rg 40 10 10 10 re f"), 0);
  select = ipDocGetSelect(doc);
  IPVis* first = page->first;
  for (const Case& c : cases) {
    KVORect out{};
    ASSERT_EQ(ipSelectPlacePasted(select, page, nullptr, nullptr, 1, &c.target, &out, 1, nullptr), 0);
    EXPECT_EQ(ipSelectGetCount(select), 2);
    EXPECT_NEAR((out.left + out.right) / 2, c.cx, 0.5);
    EXPECT_NEAR((out.bottom + out.top) / 2, c.cy, 0.5);
    KVORect now{};
    ipPageGetVisibleBBox(page, first, nullptr, &now, nullptr, 0, 1);
    EXPECT_NEAR(now.left, out.left, 0.01);
    EXPECT_NEAR(now.top, out.top, 0.01);
  }
}

TEST_F(ContentPage, VisibleBoxHonoursClipsWideningAndTheClipRectangle) {
  ASSERT_EQ(load(kClipped), 0);
  KVORect r{};
  ipPageGetVisibleBBox(page, page->first, nullptr, &r, nullptr, 0, 1);
  EXPECT_FLOAT_EQ(r.left, 10);
  EXPECT_FLOAT_EQ(r.bottom, 10);
  EXPECT_FLOAT_EQ(r.right, 300);
  EXPECT_FLOAT_EQ(r.top, 201);  // a stroked line's box holds its width across
  ipPageGetVisibleBBox(page, page->first, nullptr, &r, nullptr, 1, 1);
  EXPECT_FLOAT_EQ(r.right, 301);  // widened by half the line width
  EXPECT_FLOAT_EQ(r.top, 202);
  KVORect clip{150, 0, 0, 150};
  ipPageGetVisibleBBox(page, page->first, nullptr, &r, &clip, 0, 1);
  EXPECT_FLOAT_EQ(r.right, 70);  // the line lies outside the clip rectangle
  ipPageGetVisibleBBox(page, page->first, page->first, &r, nullptr, 0, 1);
  EXPECT_FLOAT_EQ(r.top, 70);  // the run ends with the group
}

TEST_F(ContentPage, ArrowsOnTheSelectionUndoToTheFirstContent) {
  ASSERT_EQ(load("0 0 1 RG 2 w 200 200 m 300 200 l S 1 0 0 rg 10 10 20 20 re f"), 0);
  std::string first = write();
  IPSelect* select = ipDocGetSelect(doc);
  ASSERT_EQ(ipSelectAdd(select, page, page->first, 1), 0);
  ASSERT_EQ(ipSelectAdd(select, page, page->first->next, 1), 0);
  EXPECT_EQ(ipSelectSetArrows(select, 0, 0, 11), KVO_ERR_RANGE);
  ASSERT_EQ(ipSelectSetArrows(select, 0, 0, 4), 0) << kvoErrorMessage();
  IPVis* group = page->first;
  ASSERT_EQ(group->type, IP_VIS_GROUP);
  EXPECT_EQ(group->groupKind, IP_GROUP_ARROWS);
  EXPECT_TRUE(ipSelectIsSelected(select, group));
  int s = -1, e = -1;
  ipArrowGetStyles(group->child, &s, &e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 4);
  EXPECT_EQ(ipSelectUndoCount(select), 1);
  IPUndoInfo* info = ipSelectUndo(select);
  ASSERT_NE(info, nullptr) << kvoErrorMessage();
  ipUndoInfoFree(info);
  IPVis* line = page->first->type == IP_VIS_GROUP ? page->first->child : page->first;
  ipArrowGetStyles(line, &s, &e);
  EXPECT_EQ(e, 0);
  EXPECT_EQ(write(), first);
}

TEST(Clipboard, FileNameLivesInAPrivateFolderAndRefusesALink) {
  std::string base = testing::TempDir() + "clipboard-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
  const char* old = getenv("XDG_RUNTIME_DIR");
  std::string saved = old ? old : "";
  setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
  char name[KVO_PATH_SIZE];
  ASSERT_EQ(ipClipboardFileName(name, sizeof name), 0) << kvoErrorMessage();
  EXPECT_EQ(std::string(name), base + "/tarvo/tarvoClipboard");
  struct stat st{};
  ASSERT_EQ(stat((base + "/tarvo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A folder planted as a link to another place is refused.
  std::string other = base + "-other";
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  ASSERT_EQ(rmdir((base + "/tarvo").c_str()), 0);
  ASSERT_EQ(symlink(other.c_str(), (base + "/tarvo").c_str()), 0);
  EXPECT_EQ(ipClipboardFileName(name, sizeof name), KVO_ERR_PERMISSION);
  unlink((base + "/tarvo").c_str());
  rmdir(other.c_str());
  rmdir(base.c_str());
  if (old)
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(ContentPage, CopyWritesAClipboardFileThatPastesTheSameObjects) {
  std::string base = testing::TempDir() + "clipfile-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
  const char* old = getenv("XDG_RUNTIME_DIR");
  std::string saved = old ? old : "";
  setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
  ASSERT_EQ(load("1 0 0 rg 10 10 20 40 re f 0 0 1 rg 300 300 50 50 re f"), 0);
  IPSelect* select = ipDocGetSelect(doc);
  ASSERT_EQ(ipSelectAdd(select, page, page->first, 1), 0);
  int before = page->editCount;
  char name[KVO_PATH_SIZE];
  ASSERT_EQ(ipSelectCopy(select, 0, name, 0), 0) << kvoErrorMessage();
  EXPECT_EQ(page->editCount, before);
  EXPECT_EQ(std::string(name), base + "/tarvo/tarvoClipboard");
  struct stat st{};
  ASSERT_EQ(stat(name, &st), 0);
  EXPECT_GT(st.st_size, 0);
  // Pasted back from the file (as another window would): one red square more, where it was.
  int32_t top = count(page->first);
  KVORect target{792, 0, 0, 612};
  KVORect result{}, placed{};
  int mode = 0;
  ASSERT_EQ(ipSelectPaste(select, 0, name, &target, &result, nullptr, &mode, &placed), 0) << kvoErrorMessage();
  EXPECT_GT(count(page->first), top);
  EXPECT_EQ(ipSelectGetCount(select), 1);
  // Saving a selection writes the same kind of file; nothing selected writes nothing.
  std::string other = base + "/selection.pdf";
  ASSERT_EQ(ipSelectSaveAsFile(select, 0, other.c_str(), 0), 0) << kvoErrorMessage();
  EXPECT_EQ(stat(other.c_str(), &st), 0);
  ipSelectClear(select);
  std::string none = base + "/none.pdf";
  EXPECT_EQ(ipSelectWriteClipboardFile(select, 0, none.c_str(), 0), KVO_ERR_NOT_AVAILABLE);
  EXPECT_NE(stat(none.c_str(), &st), 0);
  kvoClearError();
  ipSelectFreeClipboard(select);
  unlink(other.c_str());
  unlink(name);
  rmdir((base + "/tarvo").c_str());
  rmdir(base.c_str());
  if (old)
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
