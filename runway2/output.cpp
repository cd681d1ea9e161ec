// Runway text output. Expansion buffers start at the MinBuffSize limit and double up to 8 Mi
// units; each try starts from a cleared buffer, so a macro that failed for room is simply run
// again.
#include "runway2/output.h"

#include <cstdio>
#include <cstdlib>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/srep.h"
#include "runway2/kvoDoc.h"
#include "runway2/runway.h"

istr outputExpandText(KVODoc* doc, OutputMap* map, const ichar* text, int32_t* units) {
  if (units) *units = 0;
  if (!text) {
    kvoClearError();
    return nullptr;
  }
  Runway* r = kvoDocGetRunway(doc);
  if (!r || !r->srep) {
    KVO_SET_ERROR(KVO_ERR_NOT_READY, "Toolkit not ready");
    return nullptr;
  }
  runwaySetCurrentDoc(r, doc);
  kvoDocSetOutputMap(doc, map);
  int64_t size = runwayGetLimit(r, RUNWAY_LIMIT_MIN_BUFF_SIZE);
  if (size < 2) size = 2;
  for (; size < OUTPUT_EXPAND_BOUND; size *= 2) {
    ichar* buf = static_cast<ichar*>(kvoCalloc(static_cast<size_t>(size) * sizeof(ichar), "OutputText buff"));
    if (!buf) return nullptr;
    int32_t n = static_cast<int32_t>(size);
    int rc = srepExpand(r->srep, buf, &n, text, map);
    if (rc == 0) {
      if (units) *units = n;
      return buf;
    }
    free(buf);
    if (rc == KVO_ERR_BUFFER_TOO_SMALL && size * 2 < OUTPUT_EXPAND_BOUND) kvoClearError();
    if (rc != KVO_ERR_BUFFER_TOO_SMALL) {
      char excerpt[64];
      istrtoUTF8(excerpt, sizeof excerpt, text);
      char message[1024];
      snprintf(message, sizeof message, "%s", kvoErrorMessage());
      KVO_SET_ERROR(rc, "Macro %s in %s", message, excerpt);
      return nullptr;
    }
  }
  KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%lld bytes required", static_cast<long long>(size));
  return nullptr;
}

int styleCloseRuns(KVODoc*, KVOStyle*, uint32_t, int32_t, uint32_t, float, void*, int32_t, int32_t) { return 0; }
