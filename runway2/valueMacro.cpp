// The VALUE macro and its table. The Runway points at the table its target owns; the table
// is freed with the macro engine.
#include "runway2/valueMacro.h"

#include <cstdlib>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/srep.h"
#include "runway2/kvoDoc.h"
#include "runway2/macros.h"
#include "runway2/output.h"
#include "runway2/runway.h"

namespace {

int match(const ichar* name, void*) { return istrcmpc(name, "VALUE") == 0; }

int value(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  ValueTable* t = static_cast<ValueTable*>(data);
  if (count > 1) {
    KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "Too many arguments for VALUE macro");
    return KVO_ERR_TOO_MANY_ARGS;
  }
  // valueTableSet keeps keys unique, so the first match is the only one.
  for (int32_t i = 0; i < t->count; i++) {
    if (istrcmp(t->keys[i], args[0]) != 0) continue;
    KVODoc* doc = runwayGetCurrentDoc(t->runway);
    // Without a current document the stored text is written as it stands, its macros unexpanded.
    if (!doc) return srepWrite(cursor, end, t->values[i]);
    int32_t units = 0;
    istr expanded = outputExpandText(doc, kvoDocGetOutputMap(doc), t->values[i], &units);
    if (!expanded) return kvoErrorCode();
    int rc = srepWriteN(cursor, end, expanded, static_cast<size_t>(units));
    free(expanded);
    return rc;
  }
  char key[128];
  istrtoUTF8(key, sizeof key, args[0]);
  // An unknown key is an error, not an empty result.
  KVO_SET_ERROR(KVO_ERR_MISSING_KEY, "VALUE macro - '%s'", key);
  return KVO_ERR_MISSING_KEY;
}

}  // namespace

void valueTableFree(void* data) {
  ValueTable* t = static_cast<ValueTable*>(data);
  if (!t) return;
  for (int32_t i = 0; i < t->count; i++) {
    free(t->keys[i]);
    free(t->values[i]);
  }
  // The Runway's pointer is cleared only if it still refers to this table; a later valueTableSet
  // then reports an invalid argument. The Runway must still exist at this point.
  if (t->runway && t->runway->valueTable == t) t->runway->valueTable = nullptr;
  free(t);
}

int valueTableSet(Runway* runway, const ichar* key, const ichar* text) {
  ValueTable* t = runway ? runway->valueTable : nullptr;
  if (!t || !key || !text) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "valueTableSet");
    return KVO_ERR_INVALID_ARG;
  }
  int32_t i = 0;
  while (i < t->count && istrcmp(t->keys[i], key) != 0) i++;
  // The search ends at 100 only if the table is full and no key matched, so replacing a value
  // still works in a full table.
  if (i == VALUE_TABLE_SLOTS) {
    KVO_SET_ERROR(KVO_ERR_LIMIT, "Value table full");
    return KVO_ERR_LIMIT;
  }
  // The copy is made before the old value is freed: a failure keeps the old value, and the text
  // passed may be that value itself.
  istr v = istrdupTag(text, "Value macro");
  if (!v) return KVO_ERR_MEMORY;
  if (i < t->count) {
    free(t->values[i]);
    t->values[i] = v;
    return 0;
  }
  t->keys[i] = istrdupTag(key, "Value macro");
  if (!t->keys[i]) {
    free(v);
    return KVO_ERR_MEMORY;
  }
  t->values[i] = v;
  // The count rises only once key and value are both stored, so a failed copy never leaves half a
  // pair in use.
  t->count++;
  return 0;
}

void valueMacroRegister(Runway* runway) {
  ValueTable* t = static_cast<ValueTable*>(kvoCalloc(sizeof(ValueTable), "Value macro"));
  if (!t) return;
  t->runway = runway;
  SrepTarget* target = srepCreateTarget(match, nullptr, value, t);
  if (!target) {
    // No target owns the table yet, so it is freed here directly.
    free(t);
    return;
  }
  target->mapOutput = 0;
  srepSetTargetFree(target, valueTableFree);
  // The Runway learns of the table only after the macro was added; until then valueTableSet
  // refuses every pair.
  if (macroAddTarget(runway, target) == 0) runway->valueTable = t;
}
