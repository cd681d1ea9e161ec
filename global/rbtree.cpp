// Red-black tree with nodes embedded in the callers' records. Invariants between calls: the
// root is black; no red node has a red child; every path from a node down to a null link
// passes the same number of black nodes; parent links mirror child links; first and last
// are the leftmost and rightmost nodes (null exactly when the tree is empty); no two nodes
// compare equal. Nothing is allocated and nothing can fail. A tree belongs to one thread at
// a time.
#include "global/rbtree.h"

namespace {

inline bool isRed(const RBNode* n) { return n && n->colour == RB_RED; }

// Puts `to` where `from` hangs (parent's child link or the root); `to` may be null.
void replaceChild(RBTree* tree, RBNode* parent, RBNode* from, RBNode* to) {
  if (!parent)
    tree->root = to;
  else if (parent->left == from)
    parent->left = to;
  else
    parent->right = to;
}

// The child on one side of a node: side 0 is the left, 1 the right. Every step below is
// written once for a side; its mirror image is the same step for the other side.
inline RBNode*& child(RBNode* n, int side) { return side ? n->right : n->left; }

// Rotates x down towards `side`: its child on the other side takes its place.
void rotate(RBTree* tree, RBNode* x, int side) {
  RBNode* y = child(x, !side);
  child(x, !side) = child(y, side);
  if (child(y, side)) child(y, side)->parent = x;
  y->parent = x->parent;
  replaceChild(tree, x->parent, x, y);
  child(y, side) = x;
  x->parent = y;
}

// The last node down one side from node (side 0: the leftmost, 1: the rightmost).
RBNode* outermost(const RBNode* node, int side) {
  if (!node) return nullptr;
  RBNode* n = const_cast<RBNode*>(node);
  while (child(n, side)) n = child(n, side);
  return n;
}

// The node's neighbour in key order (side 1: the next, 0: the previous), or null.
RBNode* neighbour(const RBNode* node, int side) {
  if (!node) return nullptr;
  RBNode* n = const_cast<RBNode*>(node);
  if (child(n, side)) return outermost(child(n, side), !side);
  RBNode* p = n->parent;
  while (p && n == child(p, side)) {
    n = p;
    p = p->parent;
  }
  return p;
}

void insertFixup(RBTree* tree, RBNode* z) {
  RBNode* p;
  while ((p = z->parent) && p->colour == RB_RED) {
    RBNode* g = p->parent;  // exists: a red node is never the root
    int side = p == g->right;
    RBNode* u = child(g, !side);
    if (isRed(u)) {
      p->colour = RB_BLACK;
      u->colour = RB_BLACK;
      g->colour = RB_RED;
      z = g;
      continue;
    }
    if (z == child(p, !side)) {
      rotate(tree, p, side);
      z = p;
      p = z->parent;
    }
    p->colour = RB_BLACK;
    g->colour = RB_RED;
    rotate(tree, g, !side);
  }
  tree->root->colour = RB_BLACK;
}

// Restores the black heights after a black node left the path through `node` (possibly
// null) below `parent`.
void removeFixup(RBTree* tree, RBNode* node, RBNode* parent) {
  while (!isRed(node) && node != tree->root) {
    int side = parent->left == node ? 0 : 1;
    RBNode* other = child(parent, !side);  // exists: the removed black node had a sibling
    if (isRed(other)) {
      other->colour = RB_BLACK;
      parent->colour = RB_RED;
      rotate(tree, parent, side);
      other = child(parent, !side);
    }
    if (!isRed(other->left) && !isRed(other->right)) {
      other->colour = RB_RED;
      node = parent;
      parent = node->parent;
      continue;
    }
    if (!isRed(child(other, !side))) {
      child(other, side)->colour = RB_BLACK;
      other->colour = RB_RED;
      rotate(tree, other, !side);
      other = child(parent, !side);
    }
    other->colour = parent->colour;
    parent->colour = RB_BLACK;
    child(other, !side)->colour = RB_BLACK;
    rotate(tree, parent, side);
    node = tree->root;
    break;
  }
  if (node) node->colour = RB_BLACK;
}

}  // namespace

int rbInit(RBTree* tree, RBCompare compare) {
  tree->root = nullptr;
  tree->compare = compare;
  tree->first = nullptr;
  tree->last = nullptr;
  return 0;
}

RBNode* rbLookup(const void* probe, const RBTree* tree, RBNode** parent, int* side) {
  RBNode* n = tree->root;
  RBNode* last = nullptr;
  int s = 0;
  while (n) {
    int c = tree->compare(n, probe);
    if (c == 0) return n;
    last = n;
    if (c > 0) {
      s = 1;
      n = n->left;
    } else {
      s = 0;
      n = n->right;
    }
  }
  if (parent) *parent = last;
  if (side) *side = s;
  return nullptr;
}

RBNode* rbFind(const void* probe, const RBTree* tree) { return rbLookup(probe, tree, nullptr, nullptr); }

RBNode* rbInsert(RBNode* node, RBTree* tree) {
  RBNode* parent;
  int left;
  RBNode* found = rbLookup(node, tree, &parent, &left);
  if (found) return found;
  node->left = node->right = nullptr;
  node->parent = parent;
  node->colour = RB_RED;
  if (!parent) {
    tree->root = tree->first = tree->last = node;
  } else if (left) {
    parent->left = node;
    if (parent == tree->first) tree->first = node;
  } else {
    parent->right = node;
    if (parent == tree->last) tree->last = node;
  }
  insertFixup(tree, node);
  return nullptr;
}

void rbRemove(RBNode* node, RBTree* tree) {
  if (tree->first == node) tree->first = rbNext(node);
  if (tree->last == node) tree->last = rbPrev(node);
  RBNode* heir;  // what moves up into the place that empties (possibly null)
  RBNode* parent;
  int32_t colour;
  if (node->left && node->right) {
    // Two children: the smallest node of the right subtree takes the node's place, links
    // and colour; the fix-up then concerns the place it left.
    RBNode* y = rbSubtreeFirst(node->right);
    replaceChild(tree, node->parent, node, y);
    heir = y->right;
    parent = y->parent;
    colour = y->colour;
    if (parent == node) {
      parent = y;
    } else {
      if (heir) heir->parent = parent;
      parent->left = heir;
      y->right = node->right;
      node->right->parent = y;
    }
    y->parent = node->parent;
    y->colour = node->colour;
    y->left = node->left;
    node->left->parent = y;
  } else {
    heir = node->left ? node->left : node->right;
    parent = node->parent;
    colour = node->colour;
    if (heir) heir->parent = parent;
    replaceChild(tree, parent, node, heir);
  }
  if (colour == RB_BLACK) removeFixup(tree, heir, parent);
  node->left = node->right = node->parent = nullptr;
}

RBNode* rbSubtreeFirst(const RBNode* node) { return outermost(node, 0); }
RBNode* rbSubtreeLast(const RBNode* node) { return outermost(node, 1); }
RBNode* rbNext(const RBNode* node) { return neighbour(node, 1); }
RBNode* rbPrev(const RBNode* node) { return neighbour(node, 0); }
