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

void rotateLeft(RBTree* tree, RBNode* x) {
  RBNode* y = x->right;
  x->right = y->left;
  if (y->left) y->left->parent = x;
  y->parent = x->parent;
  replaceChild(tree, x->parent, x, y);
  y->left = x;
  x->parent = y;
}

void rotateRight(RBTree* tree, RBNode* x) {
  RBNode* y = x->left;
  x->left = y->right;
  if (y->right) y->right->parent = x;
  y->parent = x->parent;
  replaceChild(tree, x->parent, x, y);
  y->right = x;
  x->parent = y;
}

void insertFixup(RBTree* tree, RBNode* z) {
  RBNode* p;
  while ((p = z->parent) && p->colour == RB_RED) {
    RBNode* g = p->parent;  // exists: a red node is never the root
    if (p == g->left) {
      RBNode* u = g->right;
      if (isRed(u)) {
        p->colour = RB_BLACK;
        u->colour = RB_BLACK;
        g->colour = RB_RED;
        z = g;
        continue;
      }
      if (z == p->right) {
        rotateLeft(tree, p);
        z = p;
        p = z->parent;
      }
      p->colour = RB_BLACK;
      g->colour = RB_RED;
      rotateRight(tree, g);
    } else {
      RBNode* u = g->left;
      if (isRed(u)) {
        p->colour = RB_BLACK;
        u->colour = RB_BLACK;
        g->colour = RB_RED;
        z = g;
        continue;
      }
      if (z == p->left) {
        rotateRight(tree, p);
        z = p;
        p = z->parent;
      }
      p->colour = RB_BLACK;
      g->colour = RB_RED;
      rotateLeft(tree, g);
    }
  }
  tree->root->colour = RB_BLACK;
}

// Restores the black heights after a black node left the path through `node` (possibly
// null) below `parent`.
void removeFixup(RBTree* tree, RBNode* node, RBNode* parent) {
  while (!isRed(node) && node != tree->root) {
    if (parent->left == node) {
      RBNode* other = parent->right;  // exists: the removed black node had a sibling
      if (isRed(other)) {
        other->colour = RB_BLACK;
        parent->colour = RB_RED;
        rotateLeft(tree, parent);
        other = parent->right;
      }
      if (!isRed(other->left) && !isRed(other->right)) {
        other->colour = RB_RED;
        node = parent;
        parent = node->parent;
      } else {
        if (!isRed(other->right)) {
          other->left->colour = RB_BLACK;
          other->colour = RB_RED;
          rotateRight(tree, other);
          other = parent->right;
        }
        other->colour = parent->colour;
        parent->colour = RB_BLACK;
        other->right->colour = RB_BLACK;
        rotateLeft(tree, parent);
        node = tree->root;
        break;
      }
    } else {
      RBNode* other = parent->left;
      if (isRed(other)) {
        other->colour = RB_BLACK;
        parent->colour = RB_RED;
        rotateRight(tree, parent);
        other = parent->left;
      }
      if (!isRed(other->left) && !isRed(other->right)) {
        other->colour = RB_RED;
        node = parent;
        parent = node->parent;
      } else {
        if (!isRed(other->left)) {
          other->right->colour = RB_BLACK;
          other->colour = RB_RED;
          rotateLeft(tree, other);
          other = parent->left;
        }
        other->colour = parent->colour;
        parent->colour = RB_BLACK;
        other->left->colour = RB_BLACK;
        rotateRight(tree, parent);
        node = tree->root;
        break;
      }
    }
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
  RBNode* child;
  RBNode* parent;
  int32_t colour;
  if (node->left && node->right) {
    // Two children: the smallest node of the right subtree takes the node's place, links
    // and colour; the fix-up then concerns the place it left.
    RBNode* y = rbSubtreeFirst(node->right);
    replaceChild(tree, node->parent, node, y);
    child = y->right;
    parent = y->parent;
    colour = y->colour;
    if (parent == node) {
      parent = y;
    } else {
      if (child) child->parent = parent;
      parent->left = child;
      y->right = node->right;
      node->right->parent = y;
    }
    y->parent = node->parent;
    y->colour = node->colour;
    y->left = node->left;
    node->left->parent = y;
  } else {
    child = node->left ? node->left : node->right;
    parent = node->parent;
    colour = node->colour;
    if (child) child->parent = parent;
    replaceChild(tree, parent, node, child);
  }
  if (colour == RB_BLACK) removeFixup(tree, child, parent);
  node->left = node->right = node->parent = nullptr;
}

RBNode* rbSubtreeFirst(const RBNode* node) {
  if (!node) return nullptr;
  while (node->left) node = node->left;
  return const_cast<RBNode*>(node);
}

RBNode* rbSubtreeLast(const RBNode* node) {
  if (!node) return nullptr;
  while (node->right) node = node->right;
  return const_cast<RBNode*>(node);
}

RBNode* rbNext(const RBNode* node) {
  if (!node) return nullptr;
  if (node->right) return rbSubtreeFirst(node->right);
  const RBNode* p = node->parent;
  while (p && node == p->right) {
    node = p;
    p = p->parent;
  }
  return const_cast<RBNode*>(p);
}

RBNode* rbPrev(const RBNode* node) {
  if (!node) return nullptr;
  if (node->left) return rbSubtreeLast(node->left);
  const RBNode* p = node->parent;
  while (p && node == p->left) {
    node = p;
    p = p->parent;
  }
  return const_cast<RBNode*>(p);
}
