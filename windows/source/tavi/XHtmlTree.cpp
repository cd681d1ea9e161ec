// The HTML-text tree's logic (see XHtmlTree.h).
#include "windows/source/tavi/XHtmlTree.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace {

// Shared by all trees in the process. InsertItem adds one and DeleteAllItems takes off as many as
// it finds below the root; the root itself is not counted.
std::atomic<int> liveRecords{0};

// Every item below the item, in tree order.
void collect(HTREEITEM item, std::vector<HTREEITEM>* out, bool visibleOnly) {
  for (auto& child : item->children) {
    out->push_back(child.get());
    // With visibleOnly a collapsed item is still listed; only what lies below it is left out.
    if (!visibleOnly || child->data.expanded) collect(child.get(), out, visibleOnly);
  }
}

// Calls f on a parent before its children. The child vectors are being iterated meanwhile, so f,
// and any owner code it reaches through SendToParent, must not insert or delete items.
void forEachDescendant(HTREEITEM item, const auto& f) {
  for (auto& child : item->children) {
    f(child.get());
    forEachDescendant(child.get(), f);
  }
}

// Digits are not word characters here, so a whole-word search for "item" accepts "item2" but not
// "items". The cast is needed because isalpha is undefined for negative char values.
bool wordChar(char c) { return isalpha(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

CXHtmlTree::CXHtmlTree() : root_(std::make_unique<XHtmlTreeItem>()) { root_->data.expanded = true; }

// A derived part is already gone at this point, so the ItemChanged call in DeleteAllItems reaches
// this class's empty version.
CXHtmlTree::~CXHtmlTree() { DeleteAllItems(); }

int CXHtmlTree::LiveRecords() { return liveRecords.load(); }

// stripTags, readOnly and images keep their values, and so do the items already in the tree.
void CXHtmlTree::Setup(bool withCheckBoxes) {
  checkBoxes = withCheckBoxes;
  tooltips = false;
  smartCheck = false;
  htmlDrawing = true;
  checkBoxSize = 16;
  selectOnCheck = true;
}

HTREEITEM CXHtmlTree::InsertItem(const std::string& text, int image, int selectedImage, HTREEITEM parent) {
  HTREEITEM under = parent ? parent : root_.get();
  auto item = std::make_unique<XHtmlTreeItem>();
  item->text = stripTags ? CXHtmlDraw::StripMarkup(text) : text;
  // The index is dropped at insertion, so turning images on later does not bring it back.
  item->image = images ? image : -1;
  item->selectedImage = images ? selectedImage : -1;
  item->parent = under;
  item->data.tree = this;
  liveRecords++;
  HTREEITEM made = item.get();
  under->children.push_back(std::move(item));
  if (smartCheck) {
    // Each ancestor counts one more descendant and takes the new item's state.
    for (HTREEITEM a = parent; a; a = a->parent == root_.get() ? nullptr : a->parent) a->data.childCount++;
    // A new item is unchecked, so the delta is 0, yet the walk still matters: a checked parent
    // gaining its first child has a checked count of 0 and becomes unchecked, and the ancestors
    // above it then lose one.
    if (parent) CountUp(made, made->data.checked ? 1 : 0);
  }
  ItemChanged(made);
  return made;
}

void CXHtmlTree::DeleteAllItems() {
  // Selection and count are dealt with while the items still exist; ItemChanged comes last, so a
  // window rebuilds its rows from the empty tree.
  selected_ = nullptr;
  int n = 0;
  forEachDescendant(root_.get(), [&](HTREEITEM) { n++; });
  liveRecords -= n;
  root_->children.clear();
  ItemChanged(nullptr);
}

void* CXHtmlTree::GetItemData(HTREEITEM item) const { return item ? item->data.userData : nullptr; }

void CXHtmlTree::SetItemData(HTREEITEM item, void* data) {
  if (item) item->data.userData = data;
}

bool CXHtmlTree::IsItemSeparator(HTREEITEM item) const { return item && item->data.separator; }
bool CXHtmlTree::IsItemEnabled(HTREEITEM item) const { return item && item->data.enabled; }

void CXHtmlTree::EnableItem(HTREEITEM item, bool enabled) {
  if (!item) return;
  item->data.enabled = enabled;
  ItemChanged(item);
}

void CXHtmlTree::SetItemText(HTREEITEM item, const std::string& text) {
  if (!item) return;
  item->text = stripTags ? CXHtmlDraw::StripMarkup(text) : text;
  ItemChanged(item);
}

void CXHtmlTree::SetItemSeparator(HTREEITEM item, bool separator) {
  // An unchanged state returns early, so the ancestors' counters move once per real change.
  if (!item || item->data.separator == separator) return;
  item->data.separator = separator;
  for (HTREEITEM a = item->parent; a && a != root_.get(); a = a->parent) a->data.separatorChildren += separator ? 1 : -1;
  ItemChanged(item);
}

// Walks up from the item with the delta: each ancestor's checked count changes by it (not
// below 0); an ancestor is checked while its count is above 0; a change of its state is told
// and makes the delta one larger (it became checked) or smaller (unchecked), since the
// ancestor itself is a checked descendant of the ones above it or no longer one.
void CXHtmlTree::CountUp(HTREEITEM item, int delta) {
  for (HTREEITEM a = item->parent; a && a != root_.get(); a = a->parent) {
    a->data.checkedChildren = std::max(0, a->data.checkedChildren + delta);
    bool now = a->data.checkedChildren > 0;
    if (now != a->data.checked) {
      a->data.checked = now;
      SendToParent(WM_XHTMLTREE_CHECKBOX_CLICKED, a, now ? 1 : 0);
      // Example: a leaf is checked below B, which is below A, both unchecked. B's count goes from
      // 0 to 1, B becomes checked and the delta grows from 1 to 2, so A counts both the leaf and
      // B.
      delta += now ? 1 : -1;
    }
    ItemChanged(a);
  }
}

void CXHtmlTree::SetCheck(HTREEITEM item, bool checked) {
  if (!checkBoxes || !item || !item->data.enabled || item->data.separator) return;
  // With smart check, CountUp keeps an item checked while some descendant is. Checking such an
  // item again therefore carries nothing down, while toggling it unchecks it.
  bool changed = item->data.checked != checked;
  item->data.checked = checked;
  if (smartCheck && changed) {
    // Read before take overwrites it, as the delta for the ancestors needs the old count.
    int before = item->data.checkedChildren;
    auto take = [&](HTREEITEM d) {
      d->data.checkedChildren = checked ? d->data.childCount - d->data.separatorChildren : 0;
    };
    take(item);
    // A disabled or separator descendant is passed over, but the walk still goes on to the items
    // below it.
    forEachDescendant(item, [&](HTREEITEM d) {
      if (!d->data.enabled || d->data.separator) return;
      take(d);
      if (d->data.checked == checked) return;
      d->data.checked = checked;
      ItemChanged(d);
      SendToParent(WM_XHTMLTREE_CHECKBOX_CLICKED, d, checked ? 1 : 0);
    });
    // The extra 1 is the item itself. Example: checking an unchecked item with 3 plain descendants
    // gives 3 - 0 + 1 = 4; unchecking it again gives -(3 + 1) = -4.
    CountUp(item, checked ? item->data.childCount - before + 1 : -(before + 1));
  }
  ItemChanged(item);
  SendToParent(WM_XHTMLTREE_CHECKBOX_CLICKED, item, checked ? 1 : 0);
}

bool CXHtmlTree::GetCheck(HTREEITEM item) const {
  if (!checkBoxes || !item) return false;
  if (smartCheck && !item->children.empty())
    return item->data.checkedChildren >= item->data.childCount - item->data.separatorChildren;
  return item->data.checked;
}

int CXHtmlTree::GetStateImage(HTREEITEM item) const {
  if (!checkBoxes || !item) return 0;
  int image;
  if (smartCheck && !item->children.empty()) {
    int all = item->data.childCount - item->data.separatorChildren;
    // Example: 5 descendants, 1 of them a separator, make all 4. A checked count of 0 gives image
    // 1, 4 gives 2, and 2 gives 3, or 7 when the item is disabled.
    image = item->data.checkedChildren == 0 ? 1 : item->data.checkedChildren >= all ? 2 : 3;
  } else {
    image = item->data.checked ? 2 : 1;
  }
  return item->data.enabled ? image : image + 4;
}

bool CXHtmlTree::Expand(HTREEITEM item, int action) {
  if (!item || !item->data.enabled || item->children.empty()) return false;
  bool was = item->data.expanded, now = was;
  switch (action) {
    case TVE_COLLAPSE:
    case TVE_COLLAPSERESET: now = false; break;
    case TVE_EXPAND: now = true; break;
    case TVE_TOGGLE: now = !was; break;
    default: return false;
  }
  if (now) item->data.expandedOnce = true;
  if (now == was) return false;
  item->data.expanded = now;
  // A collapsed branch cannot hold the selection.
  for (HTREEITEM s = selected_; !now && s; s = s->parent)
    if (s->parent == item) {
      // The selection moves here without XHTMLTREE_SELCHANGED; the owner hears only of the
      // collapse.
      selected_ = item;
      break;
    }
  SendToParent(WM_XHTMLTREE_ITEM_EXPANDED, item, now ? 1 : 0);
  ItemChanged(item);
  return true;
}

void CXHtmlTree::ExpandBranch(HTREEITEM item) {
  if (!item) return;
  Expand(item, TVE_EXPAND);
  forEachDescendant(item, [&](HTREEITEM d) { Expand(d, TVE_EXPAND); });
}

void CXHtmlTree::CollapseAllItems() {
  for (auto& top : root_->children) {
    forEachDescendant(top.get(), [&](HTREEITEM d) { Expand(d, TVE_COLLAPSE); });
    Expand(top.get(), TVE_COLLAPSE);
  }
  if (!root_->children.empty()) SelectItem(root_->children.front().get());
}

bool CXHtmlTree::SelectItem(HTREEITEM item) {
  if (item == selected_) return true;
  if (item && !item->data.enabled) return false;
  // Sent while GetSelectedItem still returns the old item. The answer is ignored, so the owner
  // cannot refuse the change.
  if (item) SendToParent(XHTMLTREE_SELCHANGED, item, 0);
  HTREEITEM old = selected_;
  selected_ = item;
  // The item is made visible.
  for (HTREEITEM a = item ? item->parent : nullptr; a && a != root_.get(); a = a->parent)
    if (!a->data.expanded) Expand(a, TVE_EXPAND);
  ItemChanged(old);
  ItemChanged(item);
  return true;
}

std::vector<HTREEITEM> CXHtmlTree::Items(bool visibleOnly) const {
  std::vector<HTREEITEM> out;
  collect(root_.get(), &out, visibleOnly);
  return out;
}

HTREEITEM CXHtmlTree::FindItem(const std::string& text, bool matchCase, bool down, bool wholeWord, bool wrap,
                               HTREEITEM start) {
  if (text.empty()) return nullptr;
  // Items below collapsed ones are searched too, so the result may not be visible yet; SelectItem
  // expands its ancestors.
  std::vector<HTREEITEM> all = Items(false);
  if (all.empty()) return nullptr;
  if (!start) start = selected_;
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::string want = matchCase ? text : lower(text);
  int n = static_cast<int>(all.size());
  // Stays -1 without a start, so the first step down lands on item 0.
  int at = -1;
  for (int i = 0; i < n; i++)
    if (all[i] == start) at = i;
  int step = down ? 1 : -1;
  int i = at;
  for (int visited = 0; visited < n; visited++) {
    i += step;
    if (i >= n || i < 0) {
      if (!wrap) return nullptr;
      i = i >= n ? 0 : n - 1;
    }
    if (all[i] == start) return nullptr;
    std::string plain = CXHtmlDraw::StripMarkup(all[i]->text).substr(0, 199);
    if (!matchCase) plain = lower(plain);
    // A match refused by wholeWord does not end the item: "cat" in "concat cat" is refused at 3
    // and accepted at 7.
    for (size_t pos = plain.find(want); pos != std::string::npos; pos = plain.find(want, pos + 1)) {
      if (wholeWord && ((pos > 0 && wordChar(plain[pos - 1])) ||
                        (pos + want.size() < plain.size() && wordChar(plain[pos + want.size()]))))
        continue;
      if (AcceptFoundItem(all[i])) return all[i];
      break;
    }
  }
  return nullptr;
}

int CXHtmlTree::AcceptFoundItem(HTREEITEM item) {
  (void)item;
  return 1;
}

bool CXHtmlTree::OnToolTipText(HTREEITEM item, int clientRight, std::string* out) {
  out->clear();
  if (!tooltips || !item) return false;
  bool cut = item->data.textRight > clientRight - 3;
  if (!cut && item->data.tooltip.empty()) return false;
  if (SendToParent(WM_XHTMLTREE_DISPLAY_TOOLTIP, item, 0)) return false;
  std::string text = item->data.tooltip.empty() ? CXHtmlDraw::StripMarkup(item->text) : item->data.tooltip;
  if (text.size() > 78) {
    // Moves the cut back to the start of a UTF-8 character. If bytes 77 and 78 form one character,
    // text[78] is a continuation byte, so n becomes 77 and the whole character is left out.
    size_t n = 78;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
    text.resize(n);
  }
  *out = text;
  return true;
}

void CXHtmlTree::ClickCheckBox(HTREEITEM item) {
  if (!item || readOnly || !item->data.enabled || item->data.separator) return;
  ToggleCheck(item);
  if (selectOnCheck) SelectItem(item);
}

bool CXHtmlTree::OnKey(int key) {
  HTREEITEM s = selected_;
  switch (key) {
    case ' ':
      if (!s || !checkBoxes || readOnly || !s->data.enabled) return false;
      ToggleCheck(s);
      return true;
    case 'U':
    case 'D': {
      // The previous or next visible enabled item; disabled items are skipped.
      std::vector<HTREEITEM> shown = Items(true);
      auto it = std::find(shown.begin(), shown.end(), s);
      // Without a visible selection the walk starts just outside the list, so 'D' reaches the
      // first row and 'U' the last.
      int i = it == shown.end() ? (key == 'D' ? -1 : static_cast<int>(shown.size())) : static_cast<int>(it - shown.begin());
      for (i += key == 'D' ? 1 : -1; i >= 0 && i < static_cast<int>(shown.size()); i += key == 'D' ? 1 : -1)
        if (shown[i]->data.enabled) return SelectItem(shown[i]);
      return true;
    }
    case 'L':
    case 'R': {
      if (!s) return false;
      // A leaf below another item acts on its parent; a top-level leaf stays the target, and
      // Expand then returns false.
      HTREEITEM target = s->children.empty() && s->parent != root_.get() ? s->parent : s;
      return Expand(target, key == 'L' ? TVE_COLLAPSE : TVE_EXPAND);
    }
    case '*':
      if (!s) return false;
      ExpandBranch(s);
      return true;
    default: return false;
  }
}
