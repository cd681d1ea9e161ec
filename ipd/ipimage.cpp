// Copies of selected objects that keep their clip groups (the object clipboard's copier, also
// used by the arrangement of the selection, which moves the objects themselves). A chain is a
// list linked by next; clip groups in it are fresh shallow copies of the original groups that
// take the stand-ins of the selected objects they clip as children. Stand-ins and group copies
// live in an arena: nothing is freed one by one. One thread per page.
#include "ipd/ipimage.h"

#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ippath.h"
#include "ipd/ipvisual.h"

namespace {

bool isClipPath(const IPVis* v) {
  return v->type == IP_VIS_PATH && v->paint >= IP_PATH_CLIP && v->paint <= IP_PATH_CLIP_EOFILL && v->parent &&
         v->parent->type == IP_VIS_GROUP && v->parent->groupKind == IP_GROUP_CLIP && v->parent->child == v;
}

// Whether the object (a clip path by its group) lies inside the group.
bool inside(const IPVis* v, const IPVis* group) {
  const IPVis* p = isClipPath(v) ? v->parent->parent : v->parent;
  for (; p; p = p->parent)
    if (p == group) return true;
  return false;
}

void append(IPVis** head, IPVis** tail, IPVis* v) {
  v->next = nullptr;
  v->prev = *tail;
  if (*tail)
    (*tail)->next = v;
  else
    *head = v;
  *tail = v;
}

IPVis* copyLeaf(void* user, IPVis* object) {
  IPPage* page = static_cast<IPPage*>(user);
  return ipVisCopy(page, nullptr, object, 1, 0);
}

struct CopyUser {
  IPPage* page;
  KVOChain* arena;
};

IPVis* copyLeafInArena(void* user, IPVis* object) {
  auto* u = static_cast<CopyUser*>(user);
  return ipVisCopy(u->page, u->arena, object, 1, 0);
}

}  // namespace

namespace {

// The chain of ipVisChainSelection into *out; 0 or the error of a failed stand-in or copy.
int build(IPPage* page, KVOChain* arena, IPVis* const* objects, IPVis* parent, int32_t* index, int32_t count,
          IPVisChainLeaf leaf, void* user, IPVis** out) {
  IPVis *head = nullptr, *tail = nullptr;
  *out = nullptr;
  while (*index < count) {
    IPVis* v = objects[*index];
    if (!v) {
      ++*index;
      continue;
    }
    if (parent && !inside(v, parent)) break;
    ++*index;
    IPVis* s;
    if (isClipPath(v)) {
      IPVis* group = v->parent;
      s = ipVisCopy(page, arena, group, 0, 0);
      IPVis* path = s ? leaf(user, v) : nullptr;
      if (!path) return ipdm::errOr(KVO_ERR_MEMORY);
      ipGroupAppendChild(s, path);
      IPVis* clipped = nullptr;
      if (int rc = build(page, arena, objects, group, index, count, leaf, user, &clipped)) return rc;
      while (clipped) {
        IPVis* next = clipped->next;
        ipGroupAppendChild(s, clipped);
        clipped = next;
      }
      ipGroupUpdateQuad(s);
    } else {
      s = leaf(user, v);
      if (!s) return ipdm::errOr(KVO_ERR_MEMORY);
    }
    append(&head, &tail, s);
  }
  for (IPVis* c = head; c; c = c->next) c->parent = nullptr;
  *out = head;
  return 0;
}

}  // namespace

IPVis* ipVisChainSelection(IPPage* page, KVOChain* arena, IPVis* const* objects, IPVis* parent, int32_t* index,
                           int32_t count, IPVisChainLeaf leaf, void* user) {
  if (!objects || !index || !leaf) return nullptr;
  IPVis* chain = nullptr;
  if (build(page, arena, objects, parent, index, count, leaf, user, &chain)) return nullptr;
  return chain;
}

IPVis* ipVisCopySelection(IPPage* page, KVOChain* arena, IPVis* const* objects, IPVis* parent, int32_t* index,
                          int32_t count) {
  if (!arena) return ipVisChainSelection(page, nullptr, objects, parent, index, count, copyLeaf, page);
  CopyUser u{page, arena};
  return ipVisChainSelection(page, arena, objects, parent, index, count, copyLeafInArena, &u);
}
