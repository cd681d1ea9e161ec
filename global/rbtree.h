// RBTree: the engine's ordered map, a red-black tree whose nodes are embedded at the start of
// the callers' own records (RBNode first, the caller's fields after it) and ordered by a
// caller-supplied comparison. The tree never allocates or frees: callers own node memory
// (usually in a KVOChain) and must remove a node before reusing its memory. Keys are unique.
// A tree is used by one thread at a time; no operation records an error.
#pragma once
#include <cstdint>

struct RBNode {
  RBNode* left;
  RBNode* right;
  RBNode* parent;
  int32_t colour;  // 1 red, 0 black
};

constexpr int32_t RB_RED = 1;
constexpr int32_t RB_BLACK = 0;

// compare(node, probe): > 0 when the probe sorts before the node, 0 when equal, < 0 after.
// For insertion the probe is the new node; for lookup it is whatever the caller passes,
// laid out like the caller's nodes.
typedef int (*RBCompare)(const RBNode* node, const void* probe);

struct RBTree {
  RBNode* root;
  RBCompare compare;
  RBNode* first;  // smallest node or null
  RBNode* last;   // largest node or null
};

// Empty tree with the comparison; returns 0.
int rbInit(RBTree* tree, RBCompare compare);
// The node equal to the probe, or null.
RBNode* rbFind(const void* probe, const RBTree* tree);
// As rbFind; when nothing is found, *parent (may be null) receives the last node visited
// (null in an empty tree) and *side 1 when the probe would be its left child, 0 the right.
RBNode* rbLookup(const void* probe, const RBTree* tree, RBNode** parent, int* side);
// Links the node in and returns null; when an equal node exists, returns it and leaves the
// tree (and the node) unchanged.
RBNode* rbInsert(RBNode* node, RBTree* tree);
// Unlinks a node of the tree and rebalances; the node's links are cleared.
void rbRemove(RBNode* node, RBTree* tree);
// In-order successor and predecessor, or null.
RBNode* rbNext(const RBNode* node);
RBNode* rbPrev(const RBNode* node);
// Leftmost or rightmost node below and including the node (null for null).
RBNode* rbSubtreeFirst(const RBNode* node);
RBNode* rbSubtreeLast(const RBNode* node);
