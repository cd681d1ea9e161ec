/*
 * Checks a red-black tree that links nodes embedded in the caller's own records. Records are
 * inserted and removed by node and found through a probe that carries a key, all ordered by one
 * comparison function. The larger tests repeat each change in a std::map pointing to the same
 * records, and checkTree then holds the tree against that model. Linked records must not move, so
 * they sit in arrays or vectors that keep their size while the tree is in use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "global/rbtree.h"

namespace {

// A caller's record: the node header first, then the caller's own fields.
struct Entry {
  // Must stay the first member: the helpers cast between RBNode and Entry pointers without adding
  // an offset.
  RBNode node;
  int key;
  int value;
};

// A probe laid out like the records, holding only the key.
struct Probe {
  RBNode node;
  // Must sit at the same offset as the key in Entry, because an insert compares two records and
  // one of them is then read as a Probe.
  int key;
};

// Positive means the node in the tree sorts after the probe. Comparing instead of subtracting
// keeps the sign right for keys far apart, where a difference could overflow.
int compareEntries(const RBNode* node, const void* probe) {
  int a = reinterpret_cast<const Entry*>(node)->key;
  int b = static_cast<const Probe*>(probe)->key;
  return a > b ? 1 : (a < b ? -1 : 0);
}

int keyOf(const RBNode* n) { return reinterpret_cast<const Entry*>(n)->key; }

// Only the key of the probe matters; its node is left empty. A missing key comes back as null.
Entry* find(const RBTree& t, int key) {
  Probe p = {{}, key};
  return reinterpret_cast<Entry*>(rbFind(&p, &t));
}

// Checks every red-black and linkage invariant; returns the black height of the subtree.
int checkSubtree(const RBTree& t, const RBNode* n, const RBNode* parent, const int* lo, const int* hi, size_t* count) {
  // An empty subtree counts as black height 1, so a single black node returns 2.
  if (!n) return 1;
  EXPECT_EQ(n->parent, parent);
  EXPECT_TRUE(n->colour == RB_RED || n->colour == RB_BLACK);
  if (n->colour == RB_RED) {
    EXPECT_FALSE(n->left && n->left->colour == RB_RED) << "red node with a red child";
    EXPECT_FALSE(n->right && n->right->colour == RB_RED) << "red node with a red child";
  }
  int k = keyOf(n);
  // A null bound means no limit on that side. The strict comparisons also reject equal keys.
  if (lo) {
    EXPECT_GT(k, *lo);
  }
  if (hi) {
    EXPECT_LT(k, *hi);
  }
  ++*count;
  // The bounds narrow on the way down. With 5 at the root and 3 on its left, whatever hangs to the
  // right of 3 must lie between 3 and 5, which comparing with the parent alone would not show.
  int l = checkSubtree(t, n->left, n, lo, &k, count);
  int r = checkSubtree(t, n->right, n, &k, hi, count);
  EXPECT_EQ(l, r) << "black heights differ below " << k;
  return l + (n->colour == RB_BLACK ? 1 : 0);
}

void checkTree(const RBTree& t, const std::map<int, Entry*>& model) {
  size_t count = 0;
  if (t.root) {
    EXPECT_EQ(t.root->colour, RB_BLACK);
  }
  checkSubtree(t, t.root, nullptr, nullptr, nullptr, &count);
  // A failed ASSERT leaves this function but not the test that called it, which is why the random
  // test looks at HasFailure afterwards.
  ASSERT_EQ(count, model.size());
  if (model.empty()) {
    EXPECT_EQ(t.root, nullptr);
    EXPECT_EQ(t.first, nullptr);
    EXPECT_EQ(t.last, nullptr);
    // The checks below dereference the model's first and last elements, which an empty map does
    // not have.
    return;
  }
  EXPECT_EQ(t.first, &model.begin()->second->node);
  EXPECT_EQ(t.last, &model.rbegin()->second->node);
  EXPECT_EQ(t.first, rbSubtreeFirst(t.root));
  EXPECT_EQ(t.last, rbSubtreeLast(t.root));
  // In order forwards and backwards, and every node the model's.
  auto it = model.begin();
  for (RBNode* n = t.first; n; n = rbNext(n), ++it) {
    // Stops a walk that yields more nodes than the model holds before the iterator is read past
    // its end.
    ASSERT_NE(it, model.end());
    EXPECT_EQ(n, &it->second->node);
  }
  EXPECT_EQ(it, model.end());
  auto rit = model.rbegin();
  for (RBNode* n = t.last; n; n = rbPrev(n), ++rit) EXPECT_EQ(n, &rit->second->node);
  EXPECT_EQ(rit, model.rend());
}

std::vector<int> keys(const RBTree& t) {
  std::vector<int> out;
  for (RBNode* n = t.first; n; n = rbNext(n)) out.push_back(keyOf(n));
  return out;
}

}  // namespace

TEST(RBTree, SmallTreeOrderFirstLastAndDuplicates) {
  RBTree t;
  EXPECT_EQ(rbInit(&t, compareEntries), 0);
  Entry e[] = {{{}, 5, 0}, {{}, 3, 0}, {{}, 8, 0}, {{}, 1, 0}};
  for (Entry& x : e) EXPECT_EQ(rbInsert(&x.node, &t), nullptr);
  EXPECT_EQ(keyOf(t.first), 1);
  EXPECT_EQ(keyOf(t.last), 8);
  EXPECT_EQ(keys(t), (std::vector<int>{1, 3, 5, 8}));

  Entry dup = {{}, 3, 99};
  // A copy of the node before the refused insert, to show that the refusal leaves the caller's
  // node untouched.
  RBNode saved = dup.node;
  EXPECT_EQ(rbInsert(&dup.node, &t), &e[1].node);  // the existing node, tree unchanged
  EXPECT_EQ(memcmp(&saved, &dup.node, sizeof saved), 0);
  EXPECT_EQ(keys(t), (std::vector<int>{1, 3, 5, 8}));
  // The value is still 0, not the 99 of the duplicate.
  EXPECT_EQ(find(t, 3)->value, 0);
  EXPECT_EQ(find(t, 4), nullptr);

  rbRemove(t.first, &t);  // the successor becomes first
  EXPECT_EQ(keyOf(t.first), 3);
  rbRemove(t.last, &t);
  EXPECT_EQ(keyOf(t.last), 5);
  rbRemove(&e[1].node, &t);
  rbRemove(&e[0].node, &t);  // the only node: the tree is empty
  EXPECT_EQ(t.root, nullptr);
  EXPECT_EQ(t.first, nullptr);
  EXPECT_EQ(t.last, nullptr);
  EXPECT_EQ(rbNext(nullptr), nullptr);
  EXPECT_EQ(rbSubtreeFirst(nullptr), nullptr);

  // A removed node's memory can go back in.
  EXPECT_EQ(rbInsert(&e[0].node, &t), nullptr);
  EXPECT_EQ(t.first, &e[0].node);
}

TEST(RBTree, LookupReportsWhereAMissingKeyWouldGo) {
  RBTree t;
  rbInit(&t, compareEntries);
  // A made-up non-null start value, so that finding null afterwards proves the lookup wrote it.
  RBNode* parent = reinterpret_cast<RBNode*>(1);
  int side = 7;
  Probe p = {{}, 10};
  EXPECT_EQ(rbLookup(&p, &t, &parent, &side), nullptr);
  EXPECT_EQ(parent, nullptr);  // empty tree

  std::vector<Entry> e(3);
  const int k[] = {20, 10, 30};
  for (int i = 0; i < 3; i++) {
    e[i].key = k[i];
    rbInsert(&e[i].node, &t);
  }
  // The tree has 20 at the top with 10 and 30 below. Side 1 means left and 0 means right: 15 would
  // go to the right of 10, and 25 to the left of 30.
  struct {
    int key;
    int parentKey;
    int side;
  } cases[] = {{5, 10, 1}, {15, 10, 0}, {25, 30, 1}, {35, 30, 0}};
  for (const auto& c : cases) {
    Probe q = {{}, c.key};
    EXPECT_EQ(rbLookup(&q, &t, &parent, &side), nullptr);
    EXPECT_EQ(keyOf(parent), c.parentKey) << c.key;
    EXPECT_EQ(side, c.side) << c.key;
  }
  Probe q = {{}, 30};
  // Both output pointers may be null when only the match is wanted.
  EXPECT_EQ(rbLookup(&q, &t, nullptr, nullptr), &e[2].node);
}

TEST(RBTree, RandomOperationsAgainstStdMap) {
  // Mixed inserts, removals and lookups over a small key range, so that duplicates,
  // removals of absent keys, empty trees and deep rebalancing all occur.
  for (unsigned seed : {1u, 7u, 2024u}) {
    std::mt19937 rng(seed);
    // With 64 keys, duplicates are frequent; with 2000, the tree can grow deeper.
    const int range = seed == 7u ? 64 : 2000;
    // Each key has its own slot, indexed by the key, so a removed record is used again when its
    // key returns.
    std::vector<Entry> pool(static_cast<size_t>(range));
    RBTree t;
    rbInit(&t, compareEntries);
    std::map<int, Entry*> model;
    std::uniform_int_distribution<int> key(0, range - 1), op(0, 9);
    for (int step = 0; step < 30000; step++) {
      int k = key(rng);
      int o = op(rng);
      Entry* slot = &pool[static_cast<size_t>(k)];
      // Of ten equally likely values, five insert, three remove and two look up.
      if (o < 5) {
        bool had = model.count(k) != 0;
        if (!had) {
          slot->key = k;
          slot->value = step;
          ASSERT_EQ(rbInsert(&slot->node, &t), nullptr);
          model[k] = slot;
        } else {
          // This record lives only until the end of the block, so the tree must refuse it and
          // return the one already linked.
          Entry other = {{}, k, -1};
          ASSERT_EQ(rbInsert(&other.node, &t), &model[k]->node);
        }
      } else if (o < 8) {
        auto it = model.find(k);
        if (it != model.end()) {
          rbRemove(&it->second->node, &t);
          model.erase(it);
        }
      } else {
        Entry* f = find(t, k);
        auto it = model.find(k);
        ASSERT_EQ(f, it == model.end() ? nullptr : it->second) << "seed " << seed << " step " << step;
      }
      // A full check visits every node, so large trees get one every 500 steps, while trees of
      // fewer than four nodes, where the edge cases lie, are checked each time.
      if (step % 500 == 0 || model.size() < 4) {
        checkTree(t, model);
        if (HasFailure()) FAIL() << "seed " << seed << " step " << step;
      }
    }
    checkTree(t, model);
    // Empty it from the first node on: every removal keeps the invariants.
    while (t.first) {
      // The key has to be read before the removal, since t.first names another node afterwards.
      // Erasing from the model drops a pointer, not the record.
      model.erase(keyOf(t.first));
      rbRemove(t.first, &t);
      if (model.size() % 97 == 0) checkTree(t, model);
    }
    checkTree(t, model);
  }
}

TEST(RBTree, AscendingAndDescendingRunsStayBalanced) {
  // Sorted input is the worst case for an unbalanced tree; the height must stay logarithmic.
  const int n = 4096;
  std::vector<Entry> pool(n);
  for (int dir = 0; dir < 2; dir++) {
    RBTree t;
    rbInit(&t, compareEntries);
    std::map<int, Entry*> model;
    for (int i = 0; i < n; i++) {
      Entry* e = &pool[static_cast<size_t>(i)];
      // The first pass inserts 0 up to 4095, the second 4096 down to 1.
      e->key = dir ? n - i : i;
      ASSERT_EQ(rbInsert(&e->node, &t), nullptr);
      model[e->key] = e;
    }
    checkTree(t, model);
    int maxDepth = 0;
    for (RBNode* x = t.first; x; x = rbNext(x)) {
      int d = 0;
      // Counts the nodes from x up to and including the root, so the root itself has depth 1.
      for (RBNode* y = x; y; y = y->parent) d++;
      maxDepth = std::max(maxDepth, d);
    }
    // For 4096 nodes log2(4097) is just over 12, rounded up to 13, which allows a depth of 26.
    EXPECT_LE(maxDepth, 2 * 13);  // 2 log2(n + 1)
    // Remove every second key, then the rest from the last one down.
    for (int i = 0; i < n; i += 2) {
      // Uses the same formula as the insertion, so each key is one the model holds; both passes
      // remove the even keys.
      int key = dir ? n - i : i;
      rbRemove(&model[key]->node, &t);
      model.erase(key);
    }
    checkTree(t, model);
    while (t.last) {
      model.erase(keyOf(t.last));
      rbRemove(t.last, &t);
    }
    checkTree(t, model);
  }
}
