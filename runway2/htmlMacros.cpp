// HTML macros: HTTP_SAFE writes its argument unchanged and never through the output map, so
// that a URL keeps characters the map would escape. A text that does not fit fails with
// code 1 like every other macro, so that the caller retries with a larger buffer.
#include "global/kvoError.h"
#include "global/srep.h"
#include "runway2/macros.h"

namespace {

int match(const ichar* name, void*) { return istrcmpc(name, "HTTP_SAFE") == 0; }

int httpSafe(ichar** cursor, ichar* end, int count, ichar** args, void*) {
  if (count != 1) {
    KVO_SET_ERROR(KVO_ERR_SYNTAX, "HTTP_SAFE requires 1 argument");
    return KVO_ERR_SYNTAX;
  }
  return srepWrite(cursor, end, args[0]);
}

}  // namespace

void htmlMacrosRegister(Runway* runway) {
  SrepTarget* t = srepCreateTarget(match, nullptr, httpSafe, nullptr);
  if (t) t->mapOutput = 0;
  macroAddTarget(runway, t);
}
