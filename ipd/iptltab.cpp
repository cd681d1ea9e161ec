// Tab stops of paragraph styles.
#include "ipd/iptltab.h"

#include <cstring>

#include "ipd/ipdmutil.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipnametree.h"

namespace {

struct TypeName {
  char letter;
  const char* name;
};
constexpr TypeName kTypes[] = {{'L', "Left"}, {'R', "Right"}, {'C', "Center"}, {'D', "Decimal"}, {'S', "Special"}};

}  // namespace

int ipTLTabGetType(const IPDict* stop) {
  IPObj* v = stop ? ipdm::probeQuiet(stop, "Type") : nullptr;
  const char* name = v && v->type == IP_NAME ? ipNameGetStr(v->u.name) : nullptr;
  for (const TypeName& t : kTypes)
    if (name && strcmp(name, t.name) == 0) return t.letter;
  return 'L';
}

int ipTLTabSetType(IPDict* stop, int letter) {
  if (!stop) return 0;
  const char* name = "Left";
  for (const TypeName& t : kTypes)
    if (t.letter == letter) name = t.name;
  return ipdm::putName(stop, "Type", name);
}

float ipTLTabGetPos(const IPDict* stop) {
  float pos = 0;
  if (stop) ipdm::number(ipdm::probeQuiet(stop, "Pos"), &pos);
  return pos;
}

int ipTLTabSetPos(IPDict* stop, float pos) { return stop ? ipdm::putReal(stop, "Pos", pos) : 0; }

uint16_t ipTLTabGetLeader(const IPDict* stop) {
  IPObj* v = stop ? ipdm::probeQuiet(stop, "TabLeader") : nullptr;
  return v && v->type == IP_INT ? static_cast<uint16_t>(v->u.i) : 0;
}

int ipTLTabSetLeader(IPDict* stop, uint16_t leader) { return stop ? ipdm::putInt(stop, "TabLeader", leader) : 0; }

int ipTLParaShiftTabs(tline* line, float delta) {
  (void)line;
  (void)delta;
  return 0;
}
