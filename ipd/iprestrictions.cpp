// User restrictions in the private catalogue data. Reads probe the dictionary without
// recording missing-key errors; only a failed put to make the dictionary gives null.
#include "ipd/iprestrictions.h"

#include <cstring>

#include "ipd/ipcatalog.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"

// Keeps a document's editing switches and template mark in one dictionary that the getter, setter
// and queries all reach through this function. Even a query can therefore add an empty dictionary.
IPDict* ipDocGetUserRestrictions(IPDoc* doc) {
  IPDict* priv = doc ? ipDocGetTarvoDict(doc) : nullptr;
  if (!priv) return nullptr;
  if (IPDict* d = ipdm::probeQuietDict(priv, "UserRestrictions")) return d;
  IPDict* d = ipDocNewDictObj(doc);
  if (!d || ipdm::putRef(priv, "UserRestrictions", ipDictGetRef(d))) return nullptr;
  return d;
}

// The type test comes before the union is read, so an integer 1 stored under the key still gives
// 0.
int ipDocGetUserRestriction(IPDoc* doc, const char* key) {
  IPObj* v = ipdm::probeQuiet(ipDocGetUserRestrictions(doc), key);
  return v && v->type == IP_BOOL ? (v->u.i != 0) : 0;
}

// Values compare by truth: 5 over a stored true changes nothing, but 0 for an absent key is
// written and marks the document.
void ipDocSetUserRestriction(IPDoc* doc, const char* key, int value) {
  IPDict* d = doc ? ipDocGetUserRestrictions(doc) : nullptr;
  if (!d) return;
  IPObj* v = ipdm::probeQuiet(d, key);
  if (v && v->type == IP_BOOL && (v->u.i != 0) == (value != 0)) return;
  if (ipdm::putBool(d, key, value != 0) == 0) ipDocSetModified(doc);
}

int ipDocHasUserRestrictions(IPDoc* doc) {
  IPDict* d = ipDocGetUserRestrictions(doc);
  for (IPDictEntry* e = d ? ipDictFirstEntry(d) : nullptr; e; e = ipDictNextEntry(e)) {
    if (strcmp(e->key, "Template") == 0) continue;
    if (e->value.type == IP_BOOL && e->value.u.i) return 1;
  }
  return 0;
}

// Setting Template to 0 therefore still leaves a template; the entry must be removed.
int ipDocIsTemplate(IPDoc* doc) {
  IPObj* v = ipdm::probeQuiet(ipDocGetUserRestrictions(doc), "Template");
  return v && v->type == IP_BOOL ? 1 : 0;
}

// Probes directly, so clearing never creates the restrictions dictionary.
void ipDocClearTemplate(IPDoc* doc) {
  IPDict* priv = doc && ipDocHasTarvoDict(doc) ? ipDocGetTarvoDict(doc) : nullptr;
  ipdm::remove(ipdm::probeQuietDict(priv, "UserRestrictions"), "Template");
}
