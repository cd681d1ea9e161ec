// The NESTING macro target. The record and its text value belong to the target and are freed
// with it; the integer belongs to the caller and must outlive the engine.
#include "global/basic_srep.h"

#include <cstdio>
#include <cstdlib>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/srep.h"

namespace {

// Room a number written with an argument needs, terminator included.
constexpr long kNumberRoom = 10;

int match(const ichar* name, void* data) {
  return istrcmpc(name, static_cast<BasicSrep*>(data)->name) == 0;
}

int expand(ichar** cursor, ichar* end, void* data) {
  BasicSrep* b = static_cast<BasicSrep*>(data);
  if (b->text) {
    size_t room = static_cast<size_t>(end - *cursor);
    size_t n = istrlen(b->text);
    if (room == 0) return srepWriteN(cursor, end, b->text, 1);
    return srepWriteN(cursor, end, b->text, n < room ? n : room - 1);
  }
  char text[16];
  snprintf(text, sizeof text, "%02d", b->value ? *b->value : 0);
  return srepWriteC(cursor, end, text);
}

int expandArgs(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  BasicSrep* b = static_cast<BasicSrep*>(data);
  if (count > 1) {
    KVO_SET_ERROR(KVO_ERR_SYNTAX, "%s requires 0 or 1 arguments", b->name);
    return KVO_ERR_SYNTAX;
  }
  if (end - *cursor < kNumberRoom) return srepWriteC(cursor, *cursor, "x");  // too small: code 1
  long long sum = srepArgInt(args[0]) + (b->value ? *b->value : 0);
  char text[32];
  snprintf(text, sizeof text, "%02lld", sum);
  return srepWriteC(cursor, end, text);
}

void release(void* data) {
  BasicSrep* b = static_cast<BasicSrep*>(data);
  if (b) free(b->text);
  free(b);
}

}  // namespace

SrepTarget* basicSrepCreateTarget(int32_t* value) {
  BasicSrep* b = static_cast<BasicSrep*>(kvoCalloc(sizeof(BasicSrep), "Basic Srep"));
  if (!b) return nullptr;
  snprintf(b->name, sizeof b->name, "NESTING");
  b->value = value;
  SrepTarget* t = srepCreateTarget(match, expand, expandArgs, b);
  if (!t) {
    free(b);
    return nullptr;
  }
  srepSetTargetFree(t, release);
  return t;
}
