// Form-widget macros and ISEQUAL, registered on the macro engine directly. The widget names
// are accepted and write nothing outside a form export; ISEQUAL compares two words without
// case and writes the text chosen by the result.
#include "global/kvoError.h"
#include "global/srep.h"
#include "runway2/macros.h"

namespace {

int matchIsEqual(const ichar* name, void*) { return istrcmpc(name, "ISEQUAL") == 0; }

int isEqual(ichar** cursor, ichar* end, int count, ichar** args, void*) {
  if (count < 2) {
    KVO_SET_ERROR(KVO_ERR_MISSING_ARGS, "Missing parameters from macro 'ISEQUAL'");
    return KVO_ERR_MISSING_ARGS;
  }
  istrlwr(args[0]);
  istrlwr(args[1]);
  int chosen = istrcmp(args[0], args[1]) == 0 ? 2 : 3;
  if (chosen >= count) return 0;
  size_t n = istrlen(args[chosen]);
  if (n >= static_cast<size_t>(end - *cursor)) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "ISEQUAL buffer too small");
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  return srepWriteN(cursor, end, args[chosen], n);
}

int matchNoArgs(const ichar* name, void*) {
  return istrcmpc(name, "WIDGETEXPORTVALUE") == 0 || istrcmpc(name, "WIDGETINDEX") == 0 ||
         istrcmpc(name, "WIDGETOPTION") == 0;
}

int matchWidgetKey(const ichar* name, void*) { return istrcmpc(name, "WIDGETKEY") == 0; }

int nothing(ichar**, ichar*, void*) { return 0; }
int nothingArgs(ichar**, ichar*, int, ichar**, void*) { return 0; }

void add(Runway* runway, SrepMatchFn match, SrepExpandFn expand, SrepExpandArgsFn expandArgs) {
  macroAddTarget(runway, srepCreateTarget(match, expand, expandArgs, nullptr));
}

}  // namespace

void widgetMacrosRegister(Runway* runway) {
  add(runway, matchNoArgs, nothing, nullptr);
  add(runway, matchIsEqual, nullptr, isEqual);
  add(runway, matchWidgetKey, nullptr, nothingArgs);
}
