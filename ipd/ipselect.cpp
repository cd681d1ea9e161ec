// Object selection and undo records.
#include "ipd/ipselect.h"

#include "ipd/ippagesvc.h"

int ipSelectClear(IPSelect*) { return 0; }
int ipSelectRect(IPSelect*, int32_t, const KVORect*) { return 0; }
int ipSelectObjectsInRects(void*, int32_t, IPSelect*, const KVORect*, int32_t) { return 0; }
int32_t ipSelectCount(const IPSelect*) { return 0; }
int ipSelectScale(IPSelect*, const KVOPoint*, double, double, KVORect*, int32_t, int) { return 0; }
int ipSelectDeleteAsStep(IPSelect*, int32_t, const char*, KVORect*) { return 0; }
void ipSelectUndoSuspend(IPSelect*, int) {}
int ipSelectUndoBegin(IPSelect*, const char*) { return 0; }
int ipSelectUndoEnd(IPSelect*) { return 0; }
int ipSelectUndoSaveDelete(IPSelect*, IPVis*, int32_t, const char*, int) { return 0; }
int ipSelectUndoSaveChar(IPSelect*, IPVis*, int32_t, const char*, int, tline*) { return 0; }
int ipTLUndoSave(IPSelect*, IPVis*, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t ipSelectUndoCount(const IPSelect*) { return 0; }
