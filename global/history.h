// Navigation history: the places of a document that the view showed, as a doubly linked chain
// of stored view positions with a current node, so that the view can go back and forward like
// a browser. One chain per process, kept in the global record (historyFirst, historyCurrent,
// historyCount). The first node of a history holds no position (valid 0); a long history
// keeps the newest 101 positions. Used by the user-interface thread only.
#pragma once
#include <cstdint>

// The position record the view hands in; the history copies it field by field and does not
// interpret it.
struct HistoryPos {
  uint8_t kind;      // the view passes 2
  uint8_t zoomMode;
  int16_t page;      // page index
  int32_t reserved;  // not copied into a stored position (stored as 0)
  char text[64];     // always stored empty
  int32_t area[4];   // the visible area as the view gives it
  int32_t zoom;      // the view's zoom as it gives it
};

struct HistoryNode {
  uint8_t valid;  // 1 for a stored position, 0 for the first node of a new history
  HistoryPos pos;
  HistoryNode* prev;
  HistoryNode* next;
};

// Most positions counted before an addition frees the oldest node.
constexpr int32_t KVO_HISTORY_LIMIT = 100;

// Starts the process's history: a first node (valid 0) that becomes the oldest and the
// current node, count 0. Null with error 16 "There is already an active history" when one
// exists, error 4 "New History" when memory runs out, error 27 without a global record.
HistoryNode* kvoHistoryCreate(void);
// Frees every node of the process's history and clears the oldest and current node.
void kvoHistoryFree(void);
// Stores a copy of pos after node, first discarding every node after node (the forward part)
// and, once 100 positions are counted, the oldest node. The new node becomes the current one
// and is returned; null with error 16 for a null node, error 4 "New History Pos" when memory
// runs out (the forward part is gone then), error 27 without a global record.
HistoryNode* kvoHistoryAdd(HistoryNode* node, const HistoryPos* pos);
// The valid previous (next) node, which becomes the current node; null and no change otherwise.
HistoryNode* kvoHistoryBack(HistoryNode* node);
HistoryNode* kvoHistoryForward(HistoryNode* node);
bool kvoHistoryCanBack(const HistoryNode* node);
bool kvoHistoryCanForward(const HistoryNode* node);
// The node's stored position (borrowed) when the node is valid, else null.
const HistoryPos* kvoHistoryGetPos(const HistoryNode* node);
// Frees node and every node after it, one off the count for each, and cuts the link from the
// node before it. A freed current node gives way to that node before; a freed oldest node
// leaves the history without nodes.
void kvoHistoryTruncate(HistoryNode* node);
