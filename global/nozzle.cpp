// Generic nozzle operations and the null nozzle, which accepts every text and writes
// nothing: its put-string reports the text's length in units and leaves the total alone.
// The file and memory kinds live in kvoFileNozzle and kvoMemNozzle.
#include "global/nozzle.h"

#include <cstdlib>

#include "global/icharconv.h"
#include "global/kvoMalloc.h"

namespace {

int nullPut(nozzle*, const ichar* text) {
  size_t n = istrlen(text);
  return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

int nullPutC(nozzle*, ichar) { return 1; }

int nullDestroy(nozzle* n) {
  free(n);
  return 0;
}

}  // namespace

int kvoNozzlePut(nozzle* n, const ichar* text) {
  if (!n || !n->put) return -1;
  return n->put(n, text);
}

int kvoNozzlePutC(nozzle* n, const char* text) {
  if (!n || !n->put) return -1;
  ichar* wide = istrdupc(text ? text : "");
  if (!wide) return -1;
  int rc = n->put(n, wide);
  free(wide);
  return rc;
}

void kvoNozzleInit(nozzle* n, int32_t kind, KvoNozzlePutFn put, KvoNozzlePutCFn putC, KvoNozzleDestroyFn destroy) {
  n->kind = kind;
  n->open = 1;
  n->put = put;
  n->putC = putC;
  n->destroy = destroy;
}

int kvoNozzleClose(nozzle* n) {
  if (!n || !n->destroy) return 0;
  return n->destroy(n);
}

nozzle* kvoNullNozzleCreate(void) {
  nozzle* n = static_cast<nozzle*>(kvoCalloc(sizeof(nozzle), "Null Nozzle"));
  if (!n) return nullptr;
  kvoNozzleInit(n, KVO_NOZZLE_NULL, nullPut, nullPutC, nullDestroy);
  return n;
}
