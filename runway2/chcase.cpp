// CHCASE: sets the case mode of the current style's output map, so that the rest of the
// output is written upper case, lower case, in title case or unchanged.
#include <cstddef>

#include "global/kvoError.h"
#include "global/kvoOutputMap.h"
#include "global/srep.h"
#include "runway2/kvoStyle.h"
#include "runway2/macros.h"
#include "runway2/runway.h"

namespace {

struct CaseWord {
  const char* word;
  int32_t mode;
};

constexpr CaseWord kModes[] = {{"upper", 1}, {"lower", 2}, {"title", 3}, {"off", 0}};

int match(const ichar* name, void*) { return istrcmpc(name, "CHCASE") == 0; }

int chcase(ichar**, ichar*, int count, ichar** args, void* data) {
  if (count != 1) {
    KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "CHCASE macro requires 1 parameter");
    return KVO_ERR_TOO_MANY_ARGS;
  }
  KVOStyle* style = runwayGetCurrentStyle(static_cast<Runway*>(data));
  if (!style) {
    KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "No active style for CHCASE");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  if (!style->outputMap) {
    KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "No active output map for CHCASE");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  for (const CaseWord& m : kModes)
    if (istrcmpc(args[0], m.word) == 0) return kvoOutputMapSetCaseMode(style->outputMap, m.mode);
  KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "CHCASE requires upper, lower, title or off");
  return KVO_ERR_INVALID_ARG;
}

}  // namespace

void chcaseRegister(Runway* runway) { macroAddRunwayTarget(runway, match, nullptr, chcase); }
