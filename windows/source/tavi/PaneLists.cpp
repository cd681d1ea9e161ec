// The comments and differences lists (see PaneLists.h).
#include "windows/source/tavi/PaneLists.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipannot.h"
#include "ipd/ipdigsig.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "runway2/kvoComparePDFs.h"
#include "windows/source/utils/KestuWinUtils.h"
#include "windows/source/utils/strTable.h"

namespace {

// One listed annotation.
struct Record {
  std::string subtype;
  std::string author;
  // Kept apart from the text because a null title means no author, while an empty one is still an
  // author and gets a group of its own with an empty heading.
  bool hasAuthor = false;
  // Zero-based, as the page loop counts; the row text adds 1.
  int page = 0;
  IPDict* annot = nullptr;
};

PaneListItem leaf(const Record& r, bool withSubtype) {
  PaneListItem item;
  item.text = commentItemText(r.annot, withSubtype);
  item.annot = r.annot;
  item.key = r.subtype;
  item.colour = commentItemColour(r.annot, 0);
  return item;
}

// Records with an author come before those without; authors compare byte by byte.
int compareAuthor(const Record& a, const Record& b) {
  if (a.hasAuthor != b.hasAuthor) return a.hasAuthor ? -1 : 1;
  return a.author.compare(b.author);
}

// "Page N" (1-based), followed by ": " and the tail when there is one.
std::string pageItemText(int page, const std::string& tail) {
  // CAnnotView::LogRows reads the page number back from whatever follows the last space of a page
  // row, so rows built without a tail must keep ending in " N".
  std::string text = getCorvanString(274) + " " + std::to_string(page);
  return tail.empty() ? text : text + ": " + tail;
}

}  // namespace

int PaneListItem::CountLeaves() const {
  // The condition groups as (annot or difference or page > 0) ? 1 : 0. A childless item with none
  // of these, such as an empty differences root, counts 0, so it does not inflate the logged item
  // totals.
  if (children.empty()) return annot || difference || page > 0 ? 1 : 0;
  int n = 0;
  for (const PaneListItem& c : children) n += c.CountLeaves();
  return n;
}

std::string commentItemText(IPDict* annot, bool withSubtype) {
  return takeUtf8(ipAnnotGetDisplayText(annot, withSubtype ? 1 : 0, 1));
}

uint32_t commentItemColour(IPDict* annot, uint32_t keep) {
  if (!annot || !ipdm::probeQuietArray(annot, "C")) return 0;
  float c[3] = {};
  if (ipAnnotGetColour(annot, &c[0], &c[1], &c[2]) != 0) {
    // An unreadable colour is not fatal to the list: the error is dropped and the caller's colour
    // stands, which for the leaves built here is 0.
    kvoClearError();
    return keep;
  }
  uint32_t rgb = 0;
  // The clamp keeps each component within one byte; a value above 1 would otherwise carry into the
  // bits of the component shifted in before it.
  for (int i = 0; i < 3; i++)
    rgb = (rgb << 8) | static_cast<uint32_t>(std::lround(std::clamp(c[i], 0.0f, 1.0f) * 255));
  return rgb;
}

std::vector<PaneListItem> buildCommentList(IPDoc* doc) {
  std::vector<PaneListItem> roots;
  if (!doc) return roots;
  std::vector<Record> records;
  PaneListItem pages;
  pages.text = getCorvanString(150);
  int32_t count = ipDocGetPageCount(doc);
  for (int32_t i = 0; i < count; i++) {
    // Only the page dictionary is read: the page's content is not needed for its Annots.
    IPDict* pageDict = ipDocGetPageDict(doc, i);
    IPArray* annots = pageDict ? ipdm::probeQuietArray(pageDict, "Annots") : nullptr;
    // An unreadable page dictionary or Annots entry only costs that page its rows; the error is
    // dropped here so it does not linger into the next page.
    kvoClearError();
    if (!annots) continue;
    PaneListItem pageItem;
    pageItem.text = pageItemText(static_cast<int>(i + 1), "");
    for (int32_t k = 0; k < ipArrayGetCount(annots); k++) {
      IPObj* a = ipArrayGet(annots, k);
      kvoClearError();
      if (!a || a->type != IP_DICT) continue;
      const char* subtype = ipAnnotGetSubtype(a->u.dict);
      // An annotation with no subtype at all passes this test and is listed with an empty one,
      // which later makes an empty heading under the types root.
      if (subtype && (!strcmp(subtype, "Popup") || !strcmp(subtype, "Link") || !strcmp(subtype, "Widget"))) continue;
      Record r;
      r.subtype = subtype ? subtype : "";
      char16_t* author = ipAnnotGetTitleText(a->u.dict);
      r.hasAuthor = author != nullptr;
      r.author = takeUtf8(author);
      r.page = static_cast<int>(i);
      r.annot = a->u.dict;
      records.push_back(r);
      pageItem.children.push_back(leaf(r, false));
    }
    // The page item is attached only now, because a page holding nothing but skipped annotations
    // must not leave an empty group.
    if (!pageItem.children.empty()) pages.children.push_back(std::move(pageItem));
  }
  kvoClearError();
  if (records.empty()) return roots;
  // The pages root has to stay first: CAnnotView counts and logs the comments from roots[0], where
  // each record has exactly one leaf.
  roots.push_back(std::move(pages));

  // By subtype, then page, then author.
  std::vector<Record> sorted = records;
  // Stable, so annotations equal in subtype, page and author keep the order they had in the page's
  // Annots.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Record& a, const Record& b) {
    if (int c = a.subtype.compare(b.subtype)) return c < 0;
    if (a.page != b.page) return a.page < b.page;
    return compareAuthor(a, b) < 0;
  });
  PaneListItem types;
  types.text = getCorvanString(153);
  for (const Record& r : sorted) {
    // Sorting has put equal subtypes side by side, so comparing with the last group is enough.
    // Subtypes Text, Text, Square sort to Square, Text, Text and give two groups.
    if (types.children.empty() || types.children.back().text != r.subtype) {
      PaneListItem group;
      group.text = r.subtype;
      types.children.push_back(std::move(group));
    }
    types.children.back().children.push_back(leaf(r, false));
  }
  roots.push_back(std::move(types));

  // By author, then page, then subtype; annotations without one directly under the root.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Record& a, const Record& b) {
    // The author comparison comes first and puts authorless records last. The grouping below
    // depends on that: it appends to the last child, which would be a bare leaf instead of a group
    // if the two kinds were mixed.
    if (int c = compareAuthor(a, b)) return c < 0;
    if (a.page != b.page) return a.page < b.page;
    return a.subtype < b.subtype;
  });
  PaneListItem authors;
  authors.text = getCorvanString(151);
  std::string current;
  for (const Record& r : sorted) {
    if (!r.hasAuthor) {
      authors.children.push_back(leaf(r, true));
      continue;
    }
    // The test for no children is needed for an empty author name, which equals the initial value
    // of current and would otherwise find no group to go into.
    if (authors.children.empty() || current != r.author) {
      PaneListItem group;
      group.text = current = r.author;
      authors.children.push_back(std::move(group));
    }
    authors.children.back().children.push_back(leaf(r, true));
  }
  roots.push_back(std::move(authors));
  return roots;
}

// Gives one item per signature field, with its details as plain text children. Those children
// carry no annotation, page or difference, so only the top item leads back to the widget.
std::vector<PaneListItem> buildSignatureList(IPDoc* doc) {
  std::vector<PaneListItem> roots;
  ipDocSignatureFields sigs(doc);
  for (int32_t i = 0; i < sigs.getCount(); i++) {
    const ipDocSignatureField* sig = sigs.getNth(i);
    PaneListItem item;
    item.text = sig->isSigned() ? sig->getSignerName() : std::string();
    // Covers unsigned fields as well as signers without a name; the number is the 1-based position
    // among the fields, so the third becomes "Signature 3".
    if (item.text.empty()) item.text = "Signature " + std::to_string(i + 1);
    item.annot = sig->widget;
    item.key = "Sig";
    auto line = [&](const std::string& text) {
      PaneListItem child;
      child.text = text;
      item.children.push_back(std::move(child));
    };
    line(sig->isSigned() ? "Signed" : "Not signed");
    if (!sig->getFieldName().empty()) line("Field: " + sig->getFieldName());
    if (sig->isSigned()) {
      // Trailing tabs and blanks are cut from the label so that exactly one space separates it
      // from the time.
      std::string signedOn = getCorvanString(901);
      while (!signedOn.empty() && (signedOn.back() == '\t' || signedOn.back() == ' ')) signedOn.pop_back();
      if (!sig->getSigningTime().empty()) line(signedOn + " " + sig->getSigningTime());
      if (!sig->getReason().empty()) line("Reason: " + sig->getReason());
      if (!sig->getLocation().empty()) line("Location: " + sig->getLocation());
    }
    if (sig->page >= 0) line(pageItemText(sig->page + 1, ""));
    roots.push_back(std::move(item));
  }
  return roots;
}

std::vector<PaneListItem> buildAppearanceDiffList(const float* values, int count) {
  std::vector<PaneListItem> roots;
  PaneListItem root;
  root.text = getCorvanString(914);
  for (int i = 1; values && i <= count; i++) {
    // Written as a negated comparison so that a NaN is skipped too. A value of 0.004 gets no row,
    // while 12.5 on the second page gives "12.50% different" for page 2.
    if (!(values[i - 1] >= 0.01f)) continue;
    char percent[64];
    snprintf(percent, sizeof percent, "%.2f%% different", static_cast<double>(values[i - 1]));
    PaneListItem item;
    item.text = pageItemText(i, percent);
    item.page = i;
    root.children.push_back(std::move(item));
  }
  roots.push_back(std::move(root));
  return roots;
}

// Groups by comparing each record with the one before, so records must arrive ordered by page; a
// page that came back later would get a second group. Zero-based pages 0, 0, 2 give page 1 with
// differences 1 and 2, then page 3 with difference 1.
std::vector<PaneListItem> buildTextDiffList(const KVODifference* records, int count) {
  std::vector<PaneListItem> roots;
  PaneListItem root;
  root.text = getCorvanString(914);
  int counter = 0;
  for (int i = 0; records && i < count; i++) {
    const KVODifference& d = records[i];
    if (i == 0 || d.page != records[i - 1].page) {
      PaneListItem pageItem;
      pageItem.text = pageItemText(static_cast<int>(d.page + 1), "Text difference");
      root.children.push_back(std::move(pageItem));
      counter = 0;
    }
    PaneListItem item;
    item.text = "Difference " + std::to_string(++counter);
    // Points into the caller's array instead of copying, so the records must outlive the list and
    // any pane that shows it.
    item.difference = &d;
    size_t length = 0;
    while (d.text && d.text[length]) length++;
    item.marks.assign(length, 0);
    // Runs are pairs of start and count. With a text of 4 characters, the pair 2, 3 marks
    // positions 2 and 3, and position 4 is dropped by the range check; overlapping runs simply set
    // the same mark again.
    for (int32_t r = 0; d.runs && r < d.runCount; r++) {
      int64_t start = d.runs[2 * r], n = d.runs[2 * r + 1];
      for (int64_t j = 0; j < n; j++)
        if (start + j >= 0 && start + j < static_cast<int64_t>(length)) item.marks[static_cast<size_t>(start + j)] = 1;
    }
    root.children.back().children.push_back(std::move(item));
  }
  // Unlike the appearance list, no records means no root at all.
  if (!root.children.empty()) roots.push_back(std::move(root));
  return roots;
}
