// Interned names: the calling thread's name tree in IPGlobal, ordered by unsigned byte
// comparison, with records bump-allocated from IPGlobal's arena. A record is never freed or
// changed after insertion, so IPName pointers stay valid (and compare by identity) until the
// context's arena goes at ipdTerminate. Lookups use at most the first 255 characters of the
// text; longer texts are refused with error 28. Per thread: no locks.
#include "ipd/ipnametree.h"

#include <cstddef>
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

IPName* findIn(IPGlobal* g, const char* text, NameProbe* probe) {
  size_t n = strnlen(text, IP_NAME_MAX);
  memcpy(probe->text, text, n);
  probe->text[n] = 0;
  probe->length = static_cast<uint8_t>(n);
  return reinterpret_cast<IPName*>(rbFind(probe, &g->nameTree));
}

}  // namespace

int ipNameTreeCreate(void) {
  IPGlobal* g = ipGetGlobal();
  if (!g) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "No engine context");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  rbInit(&g->nameTree, compareNames);
  g->nameTreeMade = 1;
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
  NameProbe probe;
  IPName* found = findIn(g, text, &probe);
  if (strnlen(text, IP_NAME_MAX + 1) > static_cast<size_t>(IP_NAME_MAX)) {
    IP_ERR(KVO_ERR_LIMIT, "Name too long");
    return nullptr;
  }
  if (found) return found;
  IPName* name = static_cast<IPName*>(kvoChainAlloc(g->arena, sizeof(IPName) + probe.length + 1));
  if (!name) return nullptr;
  memset(&name->node, 0, sizeof(name->node));
  name->length = probe.length;
  memcpy(name->text, probe.text, probe.length + 1u);
  rbInsert(&name->node, &g->nameTree);
  return name;
}

const char* ipNameGetStr(const IPName* name) { return name ? name->text : "<NULL>"; }
