// The HTML-text tree's logic: smart check carried down and counted up (with the owner told
// of each change in order), three-state parents, disabled items that neither check nor take
// the selection, search with whole words and wrapping, tooltips, and the records' lifetime.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "windows/source/tavi/XHtmlTree.h"

namespace {

class RecordingTree : public CXHtmlTree {
 public:
  std::vector<std::pair<std::string, intptr_t>> checks;
  int selections = 0, expansions = 0;
  intptr_t tooltipAnswer = 0;

 protected:
  intptr_t SendToParent(int message, HTREEITEM item, intptr_t value) override {
    if (message == WM_XHTMLTREE_CHECKBOX_CLICKED) checks.emplace_back(item->text, value);
    if (message == XHTMLTREE_SELCHANGED) selections++;
    if (message == WM_XHTMLTREE_ITEM_EXPANDED) expansions++;
    return message == WM_XHTMLTREE_DISPLAY_TOOLTIP ? tooltipAnswer : 0;
  }
};

TEST(XHtmlTree, SmartCheck) {
  RecordingTree tree;
  tree.Setup(true);
  tree.smartCheck = true;
  HTREEITEM parent = tree.InsertItem("<b>Parent</b>");
  HTREEITEM a = tree.InsertItem("a", -1, -1, parent);
  HTREEITEM b = tree.InsertItem("b", -1, -1, parent);
  HTREEITEM c = tree.InsertItem("c", -1, -1, parent);
  EXPECT_EQ(parent->data.childCount, 3);
  EXPECT_EQ(tree.GetStateImage(parent), 1);

  tree.SetCheck(parent, true);
  std::vector<std::pair<std::string, intptr_t>> want = {{"a", 1}, {"b", 1}, {"c", 1}, {"<b>Parent</b>", 1}};
  EXPECT_EQ(tree.checks, want);
  EXPECT_TRUE(tree.GetCheck(parent));
  EXPECT_EQ(tree.GetStateImage(parent), 2);

  tree.checks.clear();
  tree.SetCheck(a, false);
  EXPECT_EQ(tree.checks.size(), 1u);  // the parent stays checked: nothing told of it
  EXPECT_TRUE(parent->data.checked);
  EXPECT_FALSE(tree.GetCheck(parent));
  EXPECT_EQ(tree.GetStateImage(parent), 3);

  // The last two unchecked: the parent goes unchecked with them.
  tree.checks.clear();
  tree.SetCheck(b, false);
  tree.SetCheck(c, false);
  want = {{"b", 0}, {"<b>Parent</b>", 0}, {"c", 0}};
  EXPECT_EQ(tree.checks.back(), want.back());
  EXPECT_FALSE(parent->data.checked);
  EXPECT_EQ(tree.GetStateImage(parent), 1);

  // A tree filled as the layers pane fills it (each row ticked after it is inserted) counts
  // every row once: unticking one leaf leaves both rows above it three-state.
  RecordingTree deep;
  deep.Setup(true);
  deep.smartCheck = true;
  HTREEITEM top = deep.InsertItem("top");
  deep.SetCheck(top, true);
  HTREEITEM mid = deep.InsertItem("mid", -1, -1, top);
  deep.SetCheck(mid, true);
  HTREEITEM leaf1 = deep.InsertItem("leaf1", -1, -1, mid);
  deep.SetCheck(leaf1, true);
  HTREEITEM leaf2 = deep.InsertItem("leaf2", -1, -1, mid);
  deep.SetCheck(leaf2, true);
  EXPECT_EQ(top->data.checkedChildren, 3);
  EXPECT_EQ(deep.GetStateImage(top), 2);
  deep.SetCheck(leaf1, false);
  EXPECT_EQ(deep.GetStateImage(mid), 3);
  EXPECT_EQ(deep.GetStateImage(top), 3);
}

TEST(XHtmlTree, DisabledItems) {
  RecordingTree tree;
  tree.Setup(true);
  HTREEITEM first = tree.InsertItem("first");
  HTREEITEM off = tree.InsertItem("off");
  HTREEITEM last = tree.InsertItem("last");
  tree.EnableItem(off, false);
  tree.ClickCheckBox(off);
  EXPECT_FALSE(off->data.checked);
  EXPECT_FALSE(tree.SelectItem(off));
  EXPECT_TRUE(tree.SelectItem(first));
  EXPECT_EQ(tree.selections, 1);
  EXPECT_TRUE(tree.OnKey('D'));
  EXPECT_EQ(tree.GetSelectedItem(), last);  // skipped the disabled one
  EXPECT_TRUE(tree.OnKey(' '));
  EXPECT_TRUE(last->data.checked);
  EXPECT_EQ(tree.GetStateImage(off), 5);
  tree.readOnly = true;
  EXPECT_FALSE(tree.OnKey(' '));
  EXPECT_TRUE(last->data.checked);
  // A separator is never checked.
  tree.readOnly = false;
  HTREEITEM line = tree.InsertItem("");
  tree.SetItemSeparator(line, true);
  tree.SetCheck(line, true);
  EXPECT_FALSE(line->data.checked);
}

TEST(XHtmlTree, ExpandFindAndTooltips) {
  RecordingTree tree;
  tree.Setup(false);
  HTREEITEM roads = tree.InsertItem("Roads");
  HTREEITEM minor = tree.InsertItem("minor <i>road_s</i>", -1, -1, roads);
  HTREEITEM rail = tree.InsertItem("Rail road");
  EXPECT_FALSE(tree.GetCheck(roads));  // no check boxes
  EXPECT_EQ(tree.Items(true).size(), 2u);
  EXPECT_TRUE(tree.Expand(roads, TVE_TOGGLE));
  EXPECT_EQ(tree.expansions, 1);
  EXPECT_FALSE(tree.Expand(roads, TVE_EXPAND));  // no change, nothing told
  EXPECT_EQ(tree.Items(true).size(), 3u);
  EXPECT_FALSE(tree.Expand(rail, TVE_EXPAND));  // no children

  EXPECT_EQ(tree.FindItem("ROAD", false, true, false, false, roads), minor);
  EXPECT_EQ(tree.FindItem("road", false, true, true, false, roads), rail);  // "road_s" is no whole word
  EXPECT_EQ(tree.FindItem("road", true, true, true, false, rail), nullptr);
  EXPECT_EQ(tree.FindItem("Roads", true, true, false, true, rail), roads);  // wraps to the top
  EXPECT_EQ(tree.FindItem("Rail", true, false, false, true, roads), rail);  // upwards, wrapping
  EXPECT_EQ(tree.FindItem("i>", false, true, false, true, roads), nullptr);  // tags are not text

  tree.CollapseAllItems();
  EXPECT_EQ(tree.GetSelectedItem(), roads);
  EXPECT_EQ(tree.Items(true).size(), 2u);

  tree.tooltips = true;
  auto tip = [&](HTREEITEM item, int right) {
    std::string text = "stale";
    bool shown = tree.OnToolTipText(item, right, &text);
    EXPECT_EQ(shown, !text.empty());
    return text;
  };
  minor->data.textRight = 500;
  EXPECT_EQ(tip(minor, 600), "");  // not cut off
  EXPECT_EQ(tip(minor, 400), "minor road_s");
  rail->data.tooltip = std::string(100, 'x');
  EXPECT_EQ(tip(rail, 600).size(), 78u);
  tree.tooltipAnswer = 1;
  EXPECT_EQ(tip(rail, 600), "");
}

TEST(XHtmlTree, RecordsLiveWithTheirItems) {
  int before = CXHtmlTree::LiveRecords();
  {
    CXHtmlTree tree;
    tree.stripTags = true;
    HTREEITEM item = tree.InsertItem("<b>x</b> &amp; y");
    EXPECT_EQ(item->text, "x & y");
    int data = 7;
    tree.SetItemData(item, &data);
    EXPECT_EQ(tree.GetItemData(item), &data);
    EXPECT_EQ(tree.GetItemData(nullptr), nullptr);
    tree.InsertItem("child", -1, -1, item);
    EXPECT_EQ(CXHtmlTree::LiveRecords(), before + 2);
    tree.DeleteAllItems();
    EXPECT_EQ(CXHtmlTree::LiveRecords(), before);
    tree.InsertItem("again");
  }
  EXPECT_EQ(CXHtmlTree::LiveRecords(), before);
}

}  // namespace
