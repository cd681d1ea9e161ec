// Interned names: the calling thread's name tree in IPGlobal, ordered by unsigned byte
// comparison, with records bump-allocated from IPGlobal's arena. A record is never freed or
// changed after insertion, so IPName pointers stay valid (and compare by identity) until the
// context's arena goes at ipdTerminate. Lookups go through a hash table of the same records
// (the tree stays for a thread whose table could not be made). Lookups use at most the first
// 255 characters of the text; longer texts are refused with error 28. Per thread: no locks.
#include "ipd/ipnametree.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "global/kvoChainBuff.h"
#include "ipd/ipd.h"
#include "ipd/iperror.h"
#include "ipd/iplimits.h"

namespace {

// A lookup probe laid out like IPName, with room for the longest name.
struct NameProbe {
  RBNode node;
  uint8_t length;
  char text[IP_NAME_MAX + 1];
};
static_assert(offsetof(NameProbe, text) == offsetof(IPName, text), "probe layout");

int compareNames(const RBNode* node, const void* probe) {
  const IPName* n = reinterpret_cast<const IPName*>(node);
  const IPName* p = static_cast<const IPName*>(probe);
  return strcmp(n->text, p->text);
}

// The slot holding the name of the text's first n bytes, or the empty slot where it goes.
IPName** slotOf(IPGlobal* g, const char* text, size_t n, uint32_t hash) {
  uint32_t mask = g->nameSlotCount - 1;
  for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
    IPName* name = g->nameSlots[i];
    if (!name || (name->length == n && memcmp(name->text, text, n) == 0)) return &g->nameSlots[i];
  }
}

// Doubles the hash table (or makes its first one); false when memory runs out, the table
// then left as it was.
bool growSlots(IPGlobal* g) {
  uint32_t count = g->nameSlotCount ? 2 * g->nameSlotCount : 1024;
  IPName** slots = static_cast<IPName**>(calloc(count, sizeof(IPName*)));
  if (!slots) return false;
  IPName** old = g->nameSlots;
  uint32_t oldCount = g->nameSlotCount;
  g->nameSlots = slots;
  g->nameSlotCount = count;
  for (uint32_t i = 0; i < oldCount; i++)
    if (IPName* name = old[i]) *slotOf(g, name->text, name->length, ipNameHash(name->text, name->length)) = name;
  free(old);
  return true;
}

IPName* findIn(IPGlobal* g, const char* text, NameProbe* probe) {
  size_t n = strnlen(text, IP_NAME_MAX);
  if (g->nameSlots) return *slotOf(g, text, n, ipNameHash(text, n));
  memcpy(probe->text, text, n);
  probe->text[n] = 0;
  probe->length = static_cast<uint8_t>(n);
  return reinterpret_cast<IPName*>(rbFind(probe, &g->nameTree));
}

}  // namespace

uint32_t ipNameHash(const char* text, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; i++) h = (h ^ static_cast<uint8_t>(text[i])) * 16777619u;
  return h;
}

int ipNameTreeCreate(void) {
  IPGlobal* g = ipGetGlobal();
  if (!g) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "No engine context");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  rbInit(&g->nameTree, compareNames);
  g->nameTreeMade = 1;
  free(g->nameSlots);
  g->nameSlots = nullptr;
  g->nameSlotCount = g->nameCount = 0;
  growSlots(g);  // without memory for it, lookups go through the tree
  return 0;
}

IPName* ipNameFind(const char* text) {
  IPGlobal* g = ipGetGlobal();
  if (!g || !g->nameTreeMade || !text) return nullptr;
  NameProbe probe;
  return findIn(g, text, &probe);
}

IPName* ipNameFromStr(const char* text) {
  if (!text) return nullptr;
  IPGlobal* g = ipGetGlobal();
  if (!g || !g->nameTreeMade) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "No engine context");
    return nullptr;
  }
  const size_t n = strnlen(text, IP_NAME_MAX + 1);
  if (n > static_cast<size_t>(IP_NAME_MAX)) {
    IP_ERR(KVO_ERR_LIMIT, "Name too long");
    return nullptr;
  }
  NameProbe probe;
  if (IPName* found = findIn(g, text, &probe)) return found;
  IPName* name = static_cast<IPName*>(kvoChainAlloc(g->arena, sizeof(IPName) + n + 1));
  if (!name) return nullptr;
  memset(&name->node, 0, sizeof(name->node));
  name->length = static_cast<uint8_t>(n);
  memcpy(name->text, text, n);
  name->text[n] = 0;
  rbInsert(&name->node, &g->nameTree);
  if (g->nameSlots) {
    // At most half full; a table that cannot grow leaves later lookups to the tree.
    if (2 * (g->nameCount + 1) > g->nameSlotCount && !growSlots(g)) {
      free(g->nameSlots);
      g->nameSlots = nullptr;
      g->nameSlotCount = g->nameCount = 0;
    } else {
      *slotOf(g, name->text, n, ipNameHash(name->text, n)) = name;
      g->nameCount++;
    }
  }
  return name;
}

const char* ipNameGetStr(const IPName* name) { return name ? name->text : "<NULL>"; }
