// Private catalogue data and the change log. The private dictionary is made in the Catalog's
// own arena so that the put stores that very dictionary; keys that come from files are read
// with their types checked and nothing is trusted further. The change log keeps one indirect
// entry per editing session (the session's change number is its 1-based position); Pages
// lists 1-based page numbers as runs. A Pages text read back never expands to more than
// IP_CHANGE_LIST_MAX numbers. Grid values that could not make a grid (spacing not above 0,
// no divisions) are ignored when read. Errors only from the change log (4
// "ipDocAddChangeInfo", or a failed put); the rest answers 0, null or empty. No locks.
#include "ipd/ipcatalog.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/gstr.h"
#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipguides.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"

namespace {

// Length at which a Pages text is shortened for display, and what is kept of it.
constexpr size_t IP_CHANGE_PAGES_SHOWN_LIMIT = 104;
constexpr size_t IP_CHANGE_PAGES_SHOWN = 96;

// Copies at most size - 1 bytes and terminates.
void copyText(char* out, size_t size, const uint8_t* bytes, size_t n) {
  if (!out || !size) return;
  if (n > size - 1) n = size - 1;
  if (n) memcpy(out, bytes, n);
  out[n] = 0;
}

void clearText(char* out, size_t size) {
  if (out && size) out[0] = 0;
}

// The decimal integer a text begins with (sign allowed), 0 when there is none; saturates.
int32_t parseInt(const char* text) {
  if (!text) return 0;
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  int64_t v = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    v = v * 10 + (*text - '0');
    if (v > INT32_MAX) {
      v = INT32_MAX;
      break;
    }
  }
  return static_cast<int32_t>(negative ? -v : v);
}

// The dictionary of entry index of the log, or null.
IPDict* changeEntry(IPArray* changes, int32_t index) {
  if (!changes || index < 0 || index >= ipArrayGetCount(changes)) return nullptr;
  IPObj* v = ipArrayGet(changes, index);
  if (!v || v->type != IP_DICT) {
    kvoClearError();
    return nullptr;
  }
  return v->u.dict;
}

// Appends i to the output list unless it equals the last number there.
bool appendPage(int32_t** list, int32_t* count, int32_t* capacity, int32_t value) {
  if (*count > 0 && (*list)[*count - 1] == value) return true;
  if (*count == *capacity) {
    int32_t n = *capacity ? *capacity * 2 : 64;
    size_t bytes;
    if (!kvoSizeMul(static_cast<size_t>(n), sizeof(int32_t), &bytes)) return false;
    int32_t* grown = static_cast<int32_t*>(kvoRealloc(*list, bytes, "ipDocMergeChangePages"));
    if (!grown) return false;
    *list = grown;
    *capacity = n;
  }
  (*list)[(*count)++] = value;
  return true;
}

}  // namespace

// ---- the private dictionary ----

IPDict* ipDocGetTarvoDict(IPDoc* doc) {
  IPDict* catalog = ipDocGetCatalog(doc);
  if (!catalog) return nullptr;
  if (IPDict* d = ipdm::probeDict(catalog, IP_PRIVATE_DICT_KEY)) return d;
  IPDict* made = ipDictCreateInPool(doc, catalog->arena);
  if (!made || ipdm::putDict(catalog, IP_PRIVATE_DICT_KEY, made)) return nullptr;
  IPDict* d = ipdm::probeDict(catalog, IP_PRIVATE_DICT_KEY);
  if (!d) return nullptr;
  if (doc->docUid[0] && ipDocPutTarvoString(doc, "DocUid", doc->docUid)) return nullptr;
  if (doc->targetLang) {
    char text[16];
    snprintf(text, sizeof text, "%d", doc->targetLang);
    if (ipDocPutTarvoString(doc, "TargetLang", text)) return nullptr;
  }
  return d;
}

int ipDocHasTarvoDict(IPDoc* doc) { return ipdm::probeDict(ipDocGetCatalog(doc), IP_PRIVATE_DICT_KEY) ? 1 : 0; }

int ipDocPutTarvoString(IPDoc* doc, const char* key, const char* text) {
  IPDict* d = ipDocGetTarvoDict(doc);
  if (!d || !key) return 0;
  if (!text) text = "";
  IPSTRING* s = ipStringCreate(d->arena, text, static_cast<uint32_t>(strlen(text)));
  if (!s) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj v;
  return ipdm::put(d, key, ipObjSetString(s, &v));
}

char* ipDocGetTarvoString(IPDoc* doc, const char* key, const char* defaultText) {
  IPObj* v = ipdm::probeType(ipDocGetTarvoDict(doc), key, IP_STRING);
  if (v && v->u.string) {
    char* copy = static_cast<char*>(kvoMalloc(v->u.string->length + 1u, "ipDocGetTarvoString"));
    if (!copy) return nullptr;
    if (v->u.string->length) memcpy(copy, v->u.string->bytes, v->u.string->length);
    copy[v->u.string->length] = 0;
    return copy;
  }
  return defaultText ? kvoStrdup(defaultText, "ipDocGetTarvoString") : nullptr;
}

const char* ipDocReadDocUid(IPDoc* doc) {
  if (!doc) return nullptr;
  IPObj* v = ipdm::probeType(ipDocGetTarvoDict(doc), "DocUid", IP_STRING);
  if (v && v->u.string)
    copyText(doc->docUid, IP_DOCUID_SIZE, v->u.string->bytes, v->u.string->length);
  else
    doc->docUid[0] = 0;
  return doc->docUid[0] ? doc->docUid : nullptr;
}

void ipDocRemoveDocUid(IPDoc* doc) {
  if (!doc) return;
  if (ipDocHasTarvoDict(doc)) ipdm::remove(ipDocGetTarvoDict(doc), "DocUid");
  doc->docUid[0] = 0;
}

int32_t ipDocReadTargetLang(IPDoc* doc) {
  if (!doc) return 0;
  char* text = ipDocGetTarvoString(doc, "TargetLang", nullptr);
  doc->targetLang = parseInt(text);
  free(text);
  return doc->targetLang;
}

int ipDocIsAutoTranslated(IPDoc* doc) { return ipdm::probe(ipDocGetTarvoDict(doc), "AutoTrans") ? 1 : 0; }

char16_t* ipDocGetServerUrl(IPDoc* doc) {
  char* text = ipDocGetTarvoString(doc, "ServerUrl", nullptr);
  if (!text) return nullptr;
  char16_t* wide = kvoUTF8Check(text) ? utf8toistrAlloc(text) : nullptr;
  free(text);
  return wide;
}

int ipDocAllowsLocking(IPDoc* doc) {
  if (!ipDocHasTarvoDict(doc)) return 1;
  IPObj* v = ipdm::probeType(ipDocGetTarvoDict(doc), "LimitLocking", IP_BOOL);
  return v && v->u.i ? 0 : 1;
}

void ipDocSetLimitLocking(IPDoc* doc, int allowed) {
  if (IPDict* d = ipDocGetTarvoDict(doc)) (void)ipdm::putBool(d, "LimitLocking", allowed ? 0 : 1);
}

void ipDocSetDisplayUnits(IPDoc* doc, const char* unitName) {
  IPDict* d = ipDocGetTarvoDict(doc);
  if (d && unitName) (void)ipdm::putName(d, "DisplayUnits", unitName);
}

void ipDocLoadGridSettings(IPDoc* doc) {
  if (!doc) return;
  doc->gridDivisions = IP_GRID_DEFAULT_DIVISIONS;
  doc->gridSpacing = IP_GRID_DEFAULT_SPACING;
  IPDict* d = ipDocGetTarvoDict(doc);
  if (!d) return;
  IPObj* v = ipdm::probeType(d, "ShowGuides", IP_BOOL);
  doc->showGuides = v && v->u.i ? 1 : 0;
  v = ipdm::probeType(d, "SnapToGrid", IP_BOOL);
  doc->snapToGrid = v && v->u.i ? 1 : 0;
  v = ipdm::probeType(d, "ShowGrid", IP_BOOL);
  ipDocSetShowGrid(doc, v && v->u.i ? 1 : 0);
  // A spacing of 0 or less, or no divisions, would never finish the grid loops and divide by
  // zero when snapping: such values from a file are ignored.
  v = ipdm::probeType(d, "GridDivisions", IP_INT);
  if (v && ipGridDivisionsValid(v->u.i)) doc->gridDivisions = v->u.i;
  v = ipdm::probe(d, "GridSpacing");
  if (v && (v->type == IP_REAL || v->type == IP_INT)) {
    float spacing = v->type == IP_REAL ? v->u.r : static_cast<float>(v->u.i);
    if (ipGridSpacingValid(spacing)) doc->gridSpacing = spacing;
  }
  kvoClearError();
}

void ipDocSaveGridSettings(IPDoc* doc) {
  IPDict* d = ipDocGetTarvoDict(doc);
  if (!d) return;
  (void)ipdm::putBool(d, "ShowGuides", doc->showGuides);
  (void)ipdm::putBool(d, "SnapToGrid", doc->snapToGrid);
  (void)ipdm::putBool(d, "ShowGrid", doc->showGrid);
  (void)ipdm::putReal(d, "GridSpacing", doc->gridSpacing);
  (void)ipdm::putInt(d, "GridDivisions", doc->gridDivisions);
}

// ---- change log ----

IPArray* ipDocGetChanges(IPDoc* doc) {
  if (!ipDocHasTarvoDict(doc)) return nullptr;
  return ipdm::probeArray(ipDocGetTarvoDict(doc), "Changes");
}

int32_t ipDocGetChangeNumber(IPDoc* doc) {
  IPArray* changes = ipDocGetChanges(doc);
  int32_t n = ipArrayGetCount(changes);
  return n < INT32_MAX ? n + 1 : n;
}

int ipDocAddChangeInfo(IPDoc* doc) {
  if (!doc || doc->changeNumber == 0 || ipGetSaveFinal()) return 0;
  IPDict* priv = ipDocGetTarvoDict(doc);
  if (!priv) return ipdm::errOr(KVO_ERR_MEMORY);
  // 2. The log, made when missing (in the private dictionary's arena, so it is stored as is).
  IPArray* changes = ipdm::probeArray(priv, "Changes");
  if (!changes) {
    IPArray* made = ipArrayCreateInPool(doc, 1, priv->arena);
    if (!made) {
      IP_ERR(KVO_ERR_MEMORY, "ipDocAddChangeInfo");
      return KVO_ERR_MEMORY;
    }
    ipArrayClear(made);
    if (int rc = ipdm::putArray(priv, "Changes", made)) return rc;
    changes = ipdm::probeArray(priv, "Changes");
    if (!changes) return ipdm::errOr(KVO_ERR_MEMORY);
  }
  // 3. The session's element, the log padded with nulls up to it.
  int32_t index = doc->changeNumber - 1;
  IPObj none;
  none.type = IP_NULL;
  none.u.pos = 0;
  while (ipArrayGetCount(changes) <= index)
    if (int rc = ipArrayAppend(changes, &none)) return rc;
  // 4. The entry: the existing dictionary or a new indirect one.
  IPDict* entry = changeEntry(changes, index);
  if (!entry) {
    entry = ipDocNewDictObj(doc);
    if (!entry) {
      IP_ERR(KVO_ERR_MEMORY, "ipDocAddChangeInfo");
      return KVO_ERR_MEMORY;
    }
    if (int rc = ipDictSetModDate(entry)) return rc;
    const char* user = ipGetUserName();
    if (!user) user = "";
    IPSTRING* s = ipStringCreate(entry->arena, user, static_cast<uint32_t>(strlen(user)));
    if (!s) {
      IP_ERR(KVO_ERR_MEMORY, "ipDocAddChangeInfo");
      return KVO_ERR_MEMORY;
    }
    IPObj v;
    if (int rc = ipdm::put(entry, "User", ipObjSetString(s, &v))) return rc;
    IPObj ref;
    if (int rc = ipArrayPut(changes, index, ipObjSetRef(ipDictGetRef(entry), &ref))) return rc;
  }
  // 5, 6. Merge with the pages listed before.
  int32_t count = 0;
  int32_t* previous = nullptr;
  if (IPObj* pages = ipdm::probeType(entry, "Pages", IP_STRING)) {
    char* text = ipString2char(pages->u.string);
    if (!text) return ipdm::errOr(KVO_ERR_MEMORY);
    previous = makeArrayFromChangeList(text, &count);
    free(text);
  }
  int rc = ipDocMergeChangePages(doc, entry, previous, count);
  free(previous);
  return rc;
}

namespace {

// Whether the page's new content was written before the save (its record may be gone since).
bool savedEarly(IPDoc* doc, int32_t index) {
  uint32_t n = kvoBufferGetLength(doc->earlySavedPages) / sizeof(uint32_t);
  if (n == 0) return false;
  uint32_t ref = ipDocGetPageRef(doc, index);
  const uint8_t* refs = doc->earlySavedPages->data;
  for (uint32_t k = 0; ref && k < n; k++) {
    uint32_t r;
    memcpy(&r, refs + k * sizeof r, sizeof r);
    if (r == ref) return true;
  }
  return false;
}

}  // namespace

int ipDocMergeChangePages(IPDoc* doc, IPDict* entry, const int32_t* previous, int32_t previousCount) {
  if (!doc || !entry) return 0;
  if (!previous) previousCount = 0;
  int32_t pageCount = doc->pageCount;
  if (pageCount <= 0 && previousCount <= 0) return 0;
  int32_t* out = nullptr;
  int32_t count = 0, capacity = 0, k = 0;
  bool ok = true;
  for (int32_t i = 0; i < pageCount && ok; i++) {
    while (ok && k < previousCount && previous[k] <= i) ok = appendPage(&out, &count, &capacity, previous[k++]);
    IPPage* page = doc->pages ? doc->pages[i] : nullptr;  // loaded pages, and those saved early
    if (ok && ((page && ipPageIsModified(page)) || savedEarly(doc, i))) ok = appendPage(&out, &count, &capacity, i);
  }
  while (ok && k < previousCount) ok = appendPage(&out, &count, &capacity, previous[k++]);
  if (!ok) {
    free(out);
    return ipdm::errOr(KVO_ERR_MEMORY);
  }
  if (count == 0) return 0;
  KVOBuffer* text = kvoBufferCreateX();
  int rc = text ? 0 : ipdm::errOr(KVO_ERR_MEMORY);
  for (int32_t i = 0; i < count && !rc;) {
    int32_t j = i;
    while (j + 1 < count && out[j + 1] == out[j] + 1) j++;
    char item[32];
    if (j > i)
      snprintf(item, sizeof item, "%d-%d,", out[i] + 1, out[j] + 1);
    else
      snprintf(item, sizeof item, "%d,", out[i] + 1);
    rc = kvoBufferAppendStr(text, item);
    i = j + 1;
  }
  free(out);
  if (!rc) {
    uint32_t n = kvoBufferGetLength(text);
    if (n) n--;  // the final comma
    IPSTRING* s = ipStringCreate(entry->arena, kvoBufferGetData(text), n);
    IPObj v;
    rc = s ? ipdm::put(entry, "Pages", ipObjSetString(s, &v)) : ipdm::errOr(KVO_ERR_MEMORY);
  }
  kvoBufferFree(text);
  return rc;
}

IPObj* ipDocGetChangeEntryString(IPArray* changes, int32_t index, const char* key) {
  return ipdm::probeType(changeEntry(changes, index), key, IP_STRING);
}

void ipDocGetChangePages(char* out, size_t size, IPArray* changes, int32_t index) {
  clearText(out, size);
  IPObj* v = ipDocGetChangeEntryString(changes, index, "Pages");
  if (!v || !v->u.string || !out || !size) return;
  size_t n = v->u.string->length;
  if (n >= IP_CHANGE_PAGES_SHOWN_LIMIT && size > IP_CHANGE_PAGES_SHOWN + 3) {
    copyText(out, size, v->u.string->bytes, IP_CHANGE_PAGES_SHOWN);
    strcat(out, "...");
    return;
  }
  copyText(out, size, v->u.string->bytes, n);
}

void ipDocGetChangeUser(char* out, size_t size, IPArray* changes, int32_t index) {
  clearText(out, size);
  if (!changeEntry(changes, index)) return;
  IPObj* v = ipDocGetChangeEntryString(changes, index, "User");
  // Names longer than the display room are cut there.
  if (v && v->u.string && v->u.string->length)
    copyText(out, size, v->u.string->bytes, v->u.string->length);
  else if (out && size)
    copyText(out, size, reinterpret_cast<const uint8_t*>("(unknown)"), 9);
}

void ipDocGetChangeDate(char* out, size_t size, IPArray* changes, int32_t index) {
  clearText(out, size);
  IPObj* v = ipDocGetChangeEntryString(changes, index, "ModDate");
  if (!v || !v->u.string || !out || !size) return;
  char date[IP_CHANGE_TEXT_SIZE];
  copyText(date, sizeof date, v->u.string->bytes, v->u.string->length);
  if (pdDate2Str(out, size, ipGStrTranslate("%X, %a/%b/%d, %Y"), date) != 0) {
    clearText(out, size);
    kvoClearError();
  }
}

int32_t* makeArrayFromChangeList(const char* text, int32_t* count) {
  if (count) *count = 0;
  if (!text || !count) return nullptr;
  int32_t* list = nullptr;
  int32_t n = 0, capacity = 0;
  bool failed = false;
  auto readNumber = [](const char** p) -> int32_t {
    if (**p < '0' || **p > '9') return 1;
    int64_t v = 0;
    while (**p >= '0' && **p <= '9') {
      if (v <= INT32_MAX) v = v * 10 + (**p - '0');
      (*p)++;
    }
    return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
  };
  // False once the list is full (IP_CHANGE_LIST_MAX) or memory ran out.
  auto add = [&](int32_t value) -> bool {
    if (n >= IP_CHANGE_LIST_MAX) return false;
    if (n == capacity) {
      int32_t c = capacity ? capacity * 2 : 32;
      if (c > IP_CHANGE_LIST_MAX) c = IP_CHANGE_LIST_MAX;
      int32_t* grown =
          static_cast<int32_t*>(kvoRealloc(list, static_cast<size_t>(c) * sizeof(int32_t), "makeArrayFromChangeList"));
      if (!grown) {
        failed = true;
        return false;
      }
      list = grown;
      capacity = c;
    }
    list[n++] = value - 1;
    return true;
  };
  const char* p = text;
  bool more = true;
  while (*p && more) {
    int32_t first = readNumber(&p);
    if (*p == '-') {
      p++;
      int32_t last = readNumber(&p);
      for (int64_t v = first; v <= last && more; v++) more = add(static_cast<int32_t>(v));
    } else {
      more = add(first);
    }
    while (*p && (*p < '0' || *p > '9')) p++;
  }
  if (failed) {
    free(list);
    return nullptr;
  }
  *count = n;
  return list;
}

// ---- record mirrors ----

int ipDocHasValidStructure(IPDoc* doc) { return doc ? doc->structureValid : 0; }

void ipDocSetValidStructure(IPDoc* doc, int valid) {
  if (!doc) return;
  if (doc->structureValid && !valid) doc->structureChanged = 1;
  doc->structureValid = valid ? 1 : 0;
}

int ipDocStructureChanged(IPDoc* doc) { return doc ? doc->structureChanged : 0; }

int32_t ipDocNextGalleyId(IPDoc* doc) {
  if (!doc) return 0;
  if (doc->galleyId < INT32_MAX) doc->galleyId++;
  return doc->galleyId;
}

void ipDocGetGalleyIds(IPDoc* doc, int32_t* atOpen, int32_t* current) {
  if (atOpen) *atOpen = doc ? doc->galleyIdAtOpen : 0;
  if (current) *current = doc ? doc->galleyId : 0;
}

namespace {

// Index of the first page whose integer array under key holds the id, or -1.
int32_t findPageWithId(IPDoc* doc, const char* key, int32_t id) {
  int32_t pages = doc ? doc->pageCount : 0;
  for (int32_t i = 0; i < pages; i++) {
    IPDict* page = ipDocGetPageDict(doc, i);
    IPArray* ids = ipdm::probeArray(page, key);
    int32_t n = ipArrayGetCount(ids);
    for (int32_t j = 0; j < n; j++) {
      IPObj* v = ipArrayGet(ids, j);
      if (v && v->type == IP_INT && v->u.i == id) return i;
    }
  }
  kvoClearError();
  return -1;
}

}  // namespace

int32_t ipDocFindPageOfGalleyId(IPDoc* doc, int32_t id) { return findPageWithId(doc, "GIDArray", id); }

int ipDocHasTranslationSegments(IPDoc* doc) {
  if (!doc || !doc->namedStyles) return 0;
  IPArray* fields = ipdm::probeArray(doc->namedStyles, "Field");
  int32_t n = ipArrayGetCount(fields);
  for (int32_t i = 0; i < n; i++) {
    IPObj* v = ipArrayGet(fields, i);
    if (!v || v->type != IP_DICT) continue;
    IPObj* callout = ipdm::probeType(v->u.dict, "CalloutName", IP_STRING);
    if (!callout || !callout->u.string || callout->u.string->length != 7 ||
        memcmp(callout->u.string->bytes, "TRANSEG", 7) != 0)
      continue;
    // In use: a page's field-id array holds the style's ID.
    IPObj* id = ipdm::probeType(v->u.dict, "ID", IP_INT);
    if (id && findPageWithId(doc, "FIDArray", id->u.i) >= 0) return 1;
  }
  kvoClearError();
  return 0;
}

int ipDocSetChangeHighlightRange(IPDoc* doc, int32_t changeNumber) {
  if (!doc) return 0;
  doc->highlightLow = 0;
  doc->highlightHigh = static_cast<uint16_t>(changeNumber < 0 ? 0 : changeNumber > 0xFFFF ? 0xFFFF : changeNumber);
  return 0;
}

int ipDocHasChangeHighlight(IPDoc* doc) { return doc && (doc->highlightLow || doc->highlightHigh) ? 1 : 0; }
