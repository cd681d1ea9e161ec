// Save-time services of neighbouring subsystems. The stand-ins leave fonts, content streams,
// annotations and forms as read, answer "in use" for every resource, and refuse with error 26
// what cannot be done without their subsystem, so a
// save never writes a file other than the one asked for. The layout records of the private
// catalogue dictionary are stored here for the writer's header. Nothing here keeps state.
#include "ipd/ipsavesvc.h"

#include "global/kvoError.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipoptimise.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipstyle.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"

void ipDocFreeSaveFonts(IPDoc* doc) {}

IPFontNamePair* ipDocGetFontNamePairs(IPDoc* doc, int32_t* count) {
  if (count) *count = 0;
  return nullptr;
}

int ipPageUsesFont(IPPage* page, IPDict* font) { return 1; }
int ipPageUsesXObject(IPPage* page, IPStream* xobject) { return 1; }
void ipPageResetSaveList(IPPage* page) {}

int ipDocStoreLayoutInfo(IPDoc* doc) {
  if (!doc) return 0;
  int rc = ipDocSaveNamedStyles(doc);
  if (rc == 0) rc = ipDocStoreLayoutDate(doc);
  if (rc) return rc;
  // The private dictionary is direct, but what was just put into it may hold new objects
  // made after the clean-up marked what is to be written.
  IPDict* tarvo = ipDocHasTarvoDict(doc) ? ipDocGetTarvoDict(doc) : nullptr;
  kvoClearError();
  return tarvo ? ipDictMarkReachable(tarvo) : 0;
}

void ipDocRestoreHiddenGalleys(IPDoc* doc) {
  // The galley list hidden as an in-memory marker while the named styles were written is an
  // (empty) array again; the text layout fills it as it builds galleys.
  IPName* galley = ipNameFind("Galley");
  IPDictEntry* e = doc && doc->namedStyles && galley ? ipDictFindEntry(doc->namedStyles, galley) : nullptr;
  if (!e || e->value.type != IP_OPERATOR) return;
  IPArray* list = ipArrayCreate(doc, 0);
  IPObj v;
  if (list) ipDictPut(doc->namedStyles, galley, ipObjSetArray(list, &v));
  kvoClearError();
}

void ipSaveRemoveEmptyMarkedContent(IPPage* page) {}


