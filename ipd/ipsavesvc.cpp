// Save-time services of neighbouring subsystems. The stand-ins leave fonts, content streams,
// annotations and forms as read, answer "in use" for every resource, and refuse with error 26
// what cannot be done without their subsystem (signed saves, PDF/A, portfolio saves), so a
// save never writes a file other than the one asked for. The layout records of the private
// catalogue dictionary are stored here for the writer's header. Nothing here keeps state.
#include "ipd/ipsavesvc.h"

#include <charconv>
#include <cstring>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipoptimise.h"
#include "ipd/ippage.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"
#include "ipd/ipxref.h"

namespace {

int notAvailable(const char* what) {
  IP_ERRF(KVO_ERR_NOT_AVAILABLE, "%s is not available", what);
  return KVO_ERR_NOT_AVAILABLE;
}

}  // namespace

int ipDocSaveIncremental(IPSerialise* s, IPDoc* doc) {
  ipSerialiseFree(s);
  return notAvailable("Saving a signed document");
}

namespace ipDocDigitalSigs {
int insertDigitalSignature(const char* path, IPDoc* doc, int64_t position, int32_t size) {
  return notAvailable("Signing");
}
}  // namespace ipDocDigitalSigs

int ipDocFixAcroForm(IPDoc* doc) { return 0; }
void ipPageUpdateAnnots(IPPage* page) {}

int ipDocSubsetFonts(IPDoc* doc, int subsetParam) { return 0; }
int ipDocFontsToPDFA(IPDoc* doc) { return notAvailable("PDF/A font conversion"); }
int ipDocRebuildFontMaps(IPDoc* doc) { return 0; }
void ipDocFreeSaveFonts(IPDoc* doc) {}

IPFontNamePair* ipDocGetFontNamePairs(IPDoc* doc, int32_t* count) {
  if (count) *count = 0;
  return nullptr;
}

int ipPageStreamModify(IPPage* page) { return 0; }
int ipPageOwnResources(IPPage* page) { return 0; }
int ipPageResourcesOwn(IPPage* page, const char* category) { return 0; }
int ipPageUsesFont(IPPage* page, IPDict* font) { return 1; }
int ipPageUsesXObject(IPPage* page, IPStream* xobject) { return 1; }
void ipPageResetSaveList(IPPage* page) {}

const IPRedaction* ipSelectUndoGetRedactions(void* undo, int32_t* count) {
  if (count) *count = 0;
  return nullptr;
}

int ipDocStoreLayoutInfo(IPDoc* doc) {
  if (!doc || ipGetSaveFinal()) return 0;
  IPDict* tarvo = ipSaveGetTarvoDict(doc);
  if (!tarvo) return kvoErrorCode();
  int rc = 0;
  if (doc->namedStyles) rc = ipDictPutDict(tarvo, "NamedStyles", doc->namedStyles);
  int32_t current = doc->galleyId;
  IPObj v;
  if (rc == 0) rc = ipDictPut(tarvo, ipNameFromStr("MaxGID"), ipObjSetInt(current, &v));
  if (rc) return rc;
  IPName* modDate = ipNameFromStr("ModDate");
  IPDict* info = ipSaveGetInfoDict(doc);
  IPDictEntry* e = info ? ipDictFindEntry(info, modDate) : nullptr;
  kvoClearError();
  if (ipGetLayoutInfoLevel() == 0 || !e)
    ipDictRemove(tarvo, modDate);
  else if ((rc = ipDictPut(tarvo, modDate, &e->value)) != 0)
    return rc;
  return ipDictMarkReachable(tarvo);
}

void ipDocRestoreHiddenGalleys(IPDoc* doc) {}

IPDict* ipSaveGetInfoDict(IPDoc* doc) {
  if (!doc) return nullptr;
  uint32_t ref = ipXRefGetInfoRef(doc);
  if (ref) {
    IPObj* v = ipDocGetObj(doc, ref);
    if (v && v->type == IP_DICT && v->u.dict) return v->u.dict;
    kvoClearError();
  }
  ref = ipXRefNewInfo(doc);
  if (!ref) return nullptr;
  IPObj* v = ipDocGetObj(doc, ref);
  return v && v->type == IP_DICT ? v->u.dict : nullptr;
}

IPDict* ipSaveGetTarvoDict(IPDoc* doc) {
  IPDict* catalog = doc ? ipDocGetCatalog(doc) : nullptr;
  if (!catalog) return nullptr;
  IPDictEntry* e = ipDictFindEntry(catalog, ipNameFind("Tarvo"));
  if (e && e->value.type == IP_DICT && e->value.u.dict) return e->value.u.dict;
  IPDict* tarvo = ipDictCreate(doc);
  if (!tarvo || ipDictPutDict(catalog, "Tarvo", tarvo) != 0) return nullptr;
  return tarvo;
}

void ipSaveReadPrivateIds(IPDoc* doc) {
  IPDict* catalog = doc ? ipDocGetCatalog(doc) : nullptr;
  IPDictEntry* e = catalog ? ipDictFindEntry(catalog, ipNameFind("Tarvo")) : nullptr;
  if (!e || e->value.type != IP_DICT || !e->value.u.dict) return;
  IPDict* tarvo = e->value.u.dict;
  IPDictEntry* uid = ipDictFindEntry(tarvo, ipNameFind("DocUid"));
  if (uid && uid->value.type == IP_STRING && uid->value.u.string) {
    const IPSTRING* str = uid->value.u.string;
    size_t n = str->length < sizeof(doc->docUid) - 1 ? str->length : sizeof(doc->docUid) - 1;
    memcpy(doc->docUid, str->bytes, n);
    doc->docUid[n] = 0;
  }
  IPDictEntry* lang = ipDictFindEntry(tarvo, ipNameFind("TargetLang"));
  if (lang && lang->value.type == IP_STRING && lang->value.u.string) {
    const IPSTRING* str = lang->value.u.string;
    int32_t value = 0;
    const char* text = reinterpret_cast<const char*>(str->bytes);
    auto r = std::from_chars(text, text + str->length, value);
    doc->targetLang = r.ec == std::errc() ? value : 0;
  }
}

void ipSaveRemovePerms(IPDoc* doc) {
  IPDict* catalog = doc ? ipDocGetCatalog(doc) : nullptr;
  if (catalog) ipDictRemove(catalog, ipNameFromStr("Perms"));
  kvoClearError();
}

int ipSaveAddChangeInfo(IPDoc* doc) { return 0; }
void ipSaveStoreGridSettings(IPDoc* doc) {}
void ipSaveStorePageGuides(IPPage* page) {}

int ipSaveIsResourcePage(IPDoc* doc, const IPDict* dict) {
  for (int32_t i = 0; doc && dict && i < doc->resourcePageCount; i++)
    if (doc->resourcePages[i] && ipPageGetDict(doc->resourcePages[i]) == dict) return 1;
  return 0;
}

int ipSaveIsSignedSave(const IPDoc* doc) { return doc && doc->signedSave ? 1 : 0; }
void ipSaveRemoveEmptyMarkedContent(IPPage* page) {}

int ipDocConvertToPDFA(IPDoc* doc, int (*renderToPNG)(void*), int (*convertImageColours)(void*), void* userData) {
  return notAvailable("PDF/A conversion");
}

int ipDocAddPDFAMetadata(IPDoc* doc) { return notAvailable("PDF/A metadata"); }

IPDoc* ipDocGetCollectionParent(IPDoc* doc) { return nullptr; }
int ipDocIsCollection(IPDoc* doc) { return 0; }

int ipDocSaveCollection(const char* path, IPDoc* doc, int keepPages, int rawCopy, int noSubset, int subsetParam,
                        int standAlone) {
  return notAvailable("Saving a portfolio");
}
