// Document info macros (see docinfo.h).
#include "runway2/docinfo.h"

#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/srep.h"
#include "ipd/ipdocinfo.h"
#include "runway2/kvoDoc.h"
#include "runway2/macros.h"
#include "runway2/runway.h"

namespace {

const struct {
  const char* macro;
  const char* key;
} kRows[] = {{"AUTHOR", "Author"},     {"CREATED", "CreationDate"}, {"CREATOR", "Creator"}, {"PRODUCER", "Producer"},
             {"TITLE", "Title"},       {"SUBJECT", "Subject"},      {"KEYWORDS", "Keywords"}, {"MODIFIED", "ModDate"}};

struct InfoData {
  Runway* runway;
  int32_t row;
};

int match(const ichar* name, void* data) {
  auto* d = static_cast<InfoData*>(data);
  for (int32_t i = 0; i < 8; i++)
    if (istrcmpc(name, kRows[i].macro) == 0) {
      d->row = i;
      return 1;
    }
  d->row = -1;
  return 0;
}

int expandArgs(ichar** cursor, ichar* end, int, ichar**, void* data) {
  auto* d = static_cast<InfoData*>(data);
  const char* name = d->row >= 0 ? kRows[d->row].macro : "TITLE";
  KVODoc* doc = runwayGetCurrentDoc(d->runway);
  if (!doc) {
    KVO_SET_ERROR(KVO_ERR_NOT_IN_SCOPE, "%s", name);
    return KVO_ERR_NOT_IN_SCOPE;
  }
  char16_t* text = d->row >= 0 ? ipDocGetInfoStr(kvoDocGetIPDoc(doc), kRows[d->row].key) : nullptr;
  if (!text) {
    kvoClearError();
    return 0;
  }
  int rc = srepWrite(cursor, end, text);
  free(text);
  if (rc) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "Get Info buffer to small");
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  return 0;
}

int expand(ichar** cursor, ichar* end, void* data) { return expandArgs(cursor, end, 0, nullptr, data); }

}  // namespace

void docInfoRegister(Runway* runway) {
  auto* d = static_cast<InfoData*>(calloc(1, sizeof(InfoData)));
  if (!d) return;
  d->runway = runway;
  d->row = -1;
  SrepTarget* t = srepCreateTarget(match, expand, expandArgs, d);
  if (!t) {
    free(d);
    return;
  }
  t->mapOutput = 1;
  t->ownsData = 1;
  macroAddTarget(runway, t);
}
