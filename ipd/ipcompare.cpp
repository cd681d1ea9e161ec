// Comparison records: one array per document, sorted by page index, so that a page's
// records lie together.
#include "ipd/ipcompare.h"

#include <algorithm>
#include <new>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"

namespace {

using Records = std::vector<IPCompareRecord>;

// The document stores the array as an untyped pointer, so this cast and the allocation in
// ipDocSetCompareRecords must agree on the type.
Records* recordsOf(IPDoc* doc) { return doc ? static_cast<Records*>(doc->compareRecords) : nullptr; }

}  // namespace

const IPCompareRecord* ipDocGetCompareRecords(IPPage* page, int32_t* count) {
  if (count) *count = 0;
  Records* all = page ? recordsOf(page->doc) : nullptr;
  if (!all) return nullptr;
  int32_t index = page->index;
  auto first = std::lower_bound(all->begin(), all->end(), index,
                                [](const IPCompareRecord& r, int32_t i) { return r.page < i; });
  // Both searches need the order by page. With pages 0, 2, 2, 5 and index 2, first is at position
  // 1 and last at 3, so the count is 2. The returned pointer leads into the array and ends with
  // the next set or clear.
  auto last = std::upper_bound(first, all->end(), index, [](int32_t i, const IPCompareRecord& r) { return i < r.page; });
  if (first == last) return nullptr;
  if (count) *count = static_cast<int32_t>(last - first);
  return &*first;
}

int ipDocSetCompareRecords(IPPage* page, const KVORect* boxes, int32_t count) {
  if (!page || !page->doc || count < 0 || (count > 0 && !boxes)) return 0;
  IPDoc* doc = page->doc;
  try {
    Records* all = recordsOf(doc);
    if (!all) {
      if (count == 0) return 0;
      all = new Records;
      doc->compareRecords = all;
    }
    int32_t index = page->index;
    // The new array is built aside, so a failed allocation leaves the old records untouched.
    Records next;
    next.reserve(all->size() + static_cast<size_t>(count));
    for (const IPCompareRecord& r : *all)
      if (r.page != index) next.push_back(r);
    for (int32_t i = 0; i < count; i++) next.push_back({boxes[i], index});
    // Stable, so a page's boxes keep the order in which the caller gave them.
    std::stable_sort(next.begin(), next.end(),
                     [](const IPCompareRecord& a, const IPCompareRecord& b) { return a.page < b.page; });
    // Swapping allocates nothing; the old records are freed with next.
    all->swap(next);
  } catch (const std::bad_alloc&) {
    KVO_SET_ERROR(4, "%s", "comparison records");
    return 4;
  }
  return 0;
}

void ipDocClearCompareRecords(IPDoc* doc) {
  if (!doc) return;
  delete recordsOf(doc);
  doc->compareRecords = nullptr;
}
