// Navigation history over the global record's historyFirst (the oldest node), historyCurrent
// and historyCount (positions added since the history was made, less the nodes freed; the
// empty first node is not counted when made but is counted off when freed). Invariants: the
// chain from historyFirst is linked both ways, the oldest node has no previous node, and
// historyCurrent is null or a node of the chain. Failures record the error for the calling
// thread and return null. The record is shared by the process; the view uses it from the
// user-interface thread only, so nothing is locked.
#include "global/history.h"

#include <cstdlib>
#include <cstring>

#include "global/global.h"
#include "global/gstr.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"

namespace {

KVOGlobal* record() {
  KVOGlobal* g = kvoGlobalGet();
  if (!g) KVO_SET_ERROR(KVO_ERR_NOT_READY, "%s", ipGStrTranslate("No global record for the history"));
  return g;
}

}  // namespace

HistoryNode* kvoHistoryCreate(void) {
  KVOGlobal* g = record();
  if (!g) return nullptr;
  if (g->historyFirst) {
    KVO_SET_ERROR(KVO_ERR_CREATE, "%s", ipGStrTranslate("There is already an active history"));
    return nullptr;
  }
  HistoryNode* n = static_cast<HistoryNode*>(kvoCalloc(sizeof(HistoryNode), "New History"));
  if (!n) return nullptr;
  g->historyFirst = n;
  g->historyCurrent = n;
  g->historyCount = 0;
  return n;
}

void kvoHistoryFree(void) {
  KVOGlobal* g = kvoGlobalGet();
  if (!g) return;
  HistoryNode* n = static_cast<HistoryNode*>(g->historyFirst);
  while (n) {
    HistoryNode* next = n->next;
    free(n);
    n = next;
  }
  g->historyFirst = nullptr;
  g->historyCurrent = nullptr;
}

void kvoHistoryTruncate(HistoryNode* node) {
  if (!node) return;
  KVOGlobal* g = kvoGlobalGet();
  HistoryNode* before = node->prev;
  if (before) before->next = nullptr;
  for (HistoryNode* n = node; n;) {
    HistoryNode* next = n->next;
    if (g) {
      if (g->historyCurrent == n) g->historyCurrent = before;
      if (g->historyFirst == n) g->historyFirst = nullptr;
      g->historyCount--;
    }
    free(n);
    n = next;
  }
}

HistoryNode* kvoHistoryAdd(HistoryNode* node, const HistoryPos* pos) {
  if (!node) {
    KVO_SET_ERROR(KVO_ERR_CREATE, "%s", ipGStrTranslate("Cannot insert a new position from a NULL History position."));
    return nullptr;
  }
  if (!pos) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "%s", ipGStrTranslate("Cannot insert a NULL position into the History."));
    return nullptr;
  }
  KVOGlobal* g = record();
  if (!g) return nullptr;
  kvoHistoryTruncate(node->next);
  HistoryNode* oldest = static_cast<HistoryNode*>(g->historyFirst);
  if (g->historyCount >= KVO_HISTORY_LIMIT && oldest && oldest != node) {
    HistoryNode* second = oldest->next;
    if (second) second->prev = nullptr;
    if (g->historyCurrent == oldest) g->historyCurrent = second;
    g->historyFirst = second;
    g->historyCount--;
    free(oldest);
  }
  HistoryNode* n = static_cast<HistoryNode*>(kvoCalloc(sizeof(HistoryNode), "New History Pos"));
  if (!n) return nullptr;
  n->pos.kind = pos->kind;
  n->pos.zoomMode = pos->zoomMode;
  n->pos.page = pos->page;
  memcpy(n->pos.area, pos->area, sizeof n->pos.area);
  n->pos.zoom = pos->zoom;
  n->valid = 1;
  n->prev = node;
  node->next = n;
  g->historyCount++;
  g->historyCurrent = n;
  return n;
}

HistoryNode* kvoHistoryBack(HistoryNode* node) {
  if (!kvoHistoryCanBack(node)) return nullptr;
  if (KVOGlobal* g = kvoGlobalGet()) g->historyCurrent = node->prev;
  return node->prev;
}

HistoryNode* kvoHistoryForward(HistoryNode* node) {
  if (!kvoHistoryCanForward(node)) return nullptr;
  if (KVOGlobal* g = kvoGlobalGet()) g->historyCurrent = node->next;
  return node->next;
}

bool kvoHistoryCanBack(const HistoryNode* node) { return node && node->prev && node->prev->valid; }

bool kvoHistoryCanForward(const HistoryNode* node) { return node && node->next && node->next->valid; }

const HistoryPos* kvoHistoryGetPos(const HistoryNode* node) { return node && node->valid ? &node->pos : nullptr; }
