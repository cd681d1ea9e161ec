// Font replacements recorded in the document and in replacement files.
#include "ipd/ipreplacedict.h"
#include "ipd/iptext.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlshape.h"
#include "ipd/ipvisual.h"

#include <string>
#include <vector>

#include <cstdio>
#include <cstring>

#include "global/diag.h"
#include "global/file.h"
#include "global/kvoError.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipnametree.h"
#include "ipd/ipstring.h"
#include "ipd/iptext.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlshape.h"
#include "ipd/ipvisual.h"

namespace {

constexpr const char* kKey = "ReplaceFonts";

// Lookups that must not create anything come through here: a missing ReplaceFonts gives null,
// where ipReplaceDictGet would make one.
IPDict* existing(IPDoc* doc) {
  if (!doc || !ipDocHasTarvoDict(doc)) return nullptr;
  IPDict* tarvo = ipDocGetTarvoDict(doc);
  return tarvo ? ipdm::probeQuietDict(tarvo, kKey) : nullptr;
}

// A null dictionary and a null or empty name both give null, so callers can pass the result of
// existing() straight in without testing it.
IPArray* entryOf(IPDict* dict, const char* name) {
  return dict && name && *name ? ipdm::probeQuietArray(dict, name) : nullptr;
}

const char* nameAt(IPArray* a, int32_t i) {
  IPObj* v = ipArrayGet(a, i);
  return v && v->type == IP_NAME ? ipNameGetStr(v->u.name) : nullptr;
}

// The caller's buffer must hold 20 bytes. Anything but a string of at least two bytes reads back
// as empty, and that includes the "0" ipReplaceDictAdd stores when it gets no identifier.
void identifierOf(IPArray* a, char* out) {
  if (!out) return;
  out[0] = 0;
  IPObj* v = ipArrayGet(a, 1);
  if (!v || v->type != IP_STRING || v->u.string->length < 2) return;
  // The cap leaves room for the terminator: a 25-byte identifier is cut to 19 bytes and out[19]
  // becomes the zero.
  const uint32_t n = v->u.string->length < 19 ? v->u.string->length : 19;
  memcpy(out, v->u.string->bytes, n);
  out[n] = 0;
}

// An index at or past the end appends. Index 1 therefore adds the identifier to a new one-element
// entry and overwrites it in an entry that already has two.
int putString(IPArray* a, int32_t index, const char* text, IPDoc* doc) {
  IPSTRING* s = ipStringCreate(doc->arena, text, static_cast<uint32_t>(strlen(text)));
  if (!s) return ipdm::errOr(4);
  IPObj v;
  ipObjSetString(s, &v);
  return index < ipArrayGetCount(a) ? ipArrayPut(a, index, &v) : ipArrayAppend(a, &v);
}

// Leading and trailing characters below '!' removed, in place.
char* trim(char* s) {
  while (*s && static_cast<unsigned char>(*s) < '!') s++;
  // Measured after the leading skip: " Arial \n" leaves "Arial \n" with n = 7, and the loop below
  // cuts it to 5. A blank string ends with n = 0.
  size_t n = strlen(s);
  while (n && static_cast<unsigned char>(s[n - 1]) < '!') s[--n] = 0;
  return s;
}

}  // namespace

IPDict* ipDocGetReplaceFontsDict(IPDoc* doc) { return doc ? ipReplaceDictGet(doc) : nullptr; }

IPDict* ipReplaceDictGet(IPDoc* doc) {
  if (IPDict* d = existing(doc)) return d;
  IPDict* tarvo = doc ? ipDocGetTarvoDict(doc) : nullptr;
  if (!tarvo) return nullptr;
  IPDict* d = ipDictCreate(doc);
  if (!d || ipDictPutDict(tarvo, kKey, d) != 0) return nullptr;
  // Reads the dictionary back from its parent instead of returning d, so callers edit what is
  // actually stored under the key.
  return ipdm::probeQuietDict(tarvo, kKey);
}

int ipReplaceDictExists(IPDoc* doc) { return existing(doc) != nullptr; }

int ipReplaceDictSubstituteAll(IPDoc* doc) {
  IPObj* v = ipdm::probeQuiet(existing(doc), "SubstituteAllChars");
  return v && v->type == IP_BOOL;
}

int ipReplaceDictAdd(IPDoc* doc, const char* oldName, const char* newName, const char* identifier) {
  if (!doc || !oldName || !newName || !*oldName) return 0;
  if (strcmp(oldName, newName) == 0) {
    KVO_DIAG("Ignoring unison replace font - %s", oldName);
    return 0;
  }
  IPDict* d = ipReplaceDictGet(doc);
  if (!d) return ipdm::errOr(4);
  IPArray* a = ipArrayCreate(doc, 0);
  if (!a) return ipdm::errOr(4);
  IPObj v;
  ipObjSetName(newName, &v);
  if (int rc = ipArrayAppend(a, &v)) return rc;
  if (int rc = putString(a, 1, identifier ? identifier : "0", doc)) return rc;
  ipObjSetArray(a, &v);
  // The entry goes in only once both elements are in place, so a failure above leaves no
  // half-built entry. The third element is left for ipReplaceDictGetUsedCharArray to add.
  return ipdm::put(d, oldName, &v);
}

const char* ipReplaceDictLookup(IPDoc* doc, const char* name, char* identifierOut, int fromTarget) {
  if (identifierOut) identifierOut[0] = 0;
  if (!name || !*name) return nullptr;
  IPDict* d = existing(doc);
  IPArray* a = entryOf(d, name);
  const char* target = a ? nameAt(a, 0) : nullptr;
  if (!target) return nullptr;
  // A target that has an entry of its own turns the search off, and the identifier of the name's
  // own entry is used even with fromTarget. Otherwise, with A -> X (11) stored before B -> X (22),
  // looking up B yields X with 11.
  if (!fromTarget || entryOf(d, target)) {
    identifierOf(a, identifierOut);
    return target;
  }
  for (IPDictEntry* e = ipDictFirstEntry(d); e; e = ipDictNextEntry(e)) {
    IPObj* v = &e->value;
    // Values of other types share this dictionary, such as the boolean SubstituteAllChars.
    if (v->type != IP_ARRAY) continue;
    const char* n = nameAt(v->u.array, 0);
    if (n && strcmp(n, target) == 0) {
      identifierOf(v->u.array, identifierOut);
      break;
    }
  }
  return target;
}

IPArray* ipReplaceDictGetUsedCharArray(IPDoc* doc, const char* name) {
  if (!name || !*name) {
    IP_ERR(31, "ipReplaceDictGetUsedCharArray");
    return nullptr;
  }
  IPArray* a = entryOf(existing(doc), name);
  if (!a) return nullptr;
  // Two elements is the form ipReplaceDictAdd writes, so the array is added on first use. An entry
  // with one element is not extended and ends in error 14 below.
  if (ipArrayGetCount(a) == 2) {
    IPArray* used = ipArrayCreate(doc, 0);
    IPObj v;
    if (!used || ipArrayAppend(a, ipObjSetArray(used, &v)) != 0) return nullptr;
  }
  IPObj* third = ipArrayGet(a, 2);
  if (!third || third->type != IP_ARRAY) {
    IP_ERR(14, "Expected sub array as 3rd element of ReplaceDict entry");
    return nullptr;
  }
  return third->u.array;
}

namespace {

// Adds the codes to the used-code array, each once. 0 or the error code.
int addUsedCodes(IPDoc* doc, const char* name, const std::vector<uint32_t>& codes) {
  IPArray* used = ipReplaceDictGetUsedCharArray(doc, name);
  // A name without an entry gives null with no error raised by the lookup itself, so the recorded
  // code tells that case from a real failure.
  if (!used) return kvoErrorCode();
  for (uint32_t code : codes) {
    bool present = false;
    // The count is read afresh for each code, so repeats within codes are caught too. Codes are
    // stored signed and compared unsigned: 4294967295 is kept as -1 and still matches.
    for (int32_t k = 0; k < ipArrayGetCount(used) && !present; k++) {
      IPObj* v = ipArrayGet(used, k);
      present = v && v->type == IP_INT && static_cast<uint32_t>(v->u.i) == code;
    }
    if (present) continue;
    IPObj v;
    if (int rc = ipArrayAppend(used, ipObjSetInt(static_cast<int32_t>(code), &v))) return rc;
  }
  return 0;
}

}  // namespace

int ipReplaceDictAddUsedChars(IPDoc* doc, const char* name, IPTLSelection* sel) {
  if (!sel) {
    IP_ERR(31, "ipReplaceDictAddUsedChars");
    return 31;
  }
  std::vector<uint32_t> codes;
  ipTLSelectEach(sel, [&](IPVis* ch, tline*, int32_t) {
    int32_t code = ipTLCharCode(ch);
    // A negative value is no code and is dropped. Codes that also turn up in the cluster are
    // pushed twice here and reduced to one by addUsedCodes.
    if (code >= 0) codes.push_back(static_cast<uint32_t>(code));
    if (ch && ch->type == IP_VIS_TEXT)
      for (IPClusterGlyph* g = ch->u.text.cluster; g; g = g->next) codes.push_back(g->charId);
    return 0;
  });
  // addUsedCodes may return the recorded error, so one left over from earlier work must not pass
  // for its result.
  kvoClearError();
  return addUsedCodes(doc, name, codes);
}

int ipReplaceDictUpdateFontUID(IPDoc* doc, const char* name, const char* identifier) {
  if (!name || !*name) {
    IP_ERR(31, "ipReplaceDictUpdateFontUID");
    return 31;
  }
  IPArray* a = entryOf(existing(doc), name);
  // Nothing to update counts as success.
  if (!a || !identifier) return 0;
  char current[20];
  identifierOf(a, current);
  // The comparison uses the shortened form from identifierOf, so an identifier longer than 19
  // characters never matches and is written again each time.
  if (strcmp(current, identifier) == 0) return 0;
  return putString(a, 1, identifier, doc);
}

int ipReplaceDictWriteFile(IPDoc* doc, const char* path) {
  IPDict* d = existing(doc);
  if (!d) return kvoErrorCode() ? kvoErrorCode() : 34;
  FILE* f = kvoFOpen(path, "w");
  if (!f) return kvoErrorCode();
  fprintf(f, ipGStrTranslate("%% Font Replacements for PDF \"%s\"\n"), doc->path);
  fputs(ipGStrTranslate("%% Generated by Tarvo PDF Editor\n"), f);
  fputs(ipGStrTranslate("%% This file may be edited by hand and re-used in Tarvo\n"), f);
  fputs(ipGStrTranslate("%% -----------------------------------------------------\n\n"), f);
  // Only the names are written. Identifiers and used codes stay in the document, and entries read
  // back from the file get the identifier "0".
  for (IPDictEntry* e = ipDictFirstEntry(d); e; e = ipDictNextEntry(e)) {
    if (e->value.type != IP_ARRAY) continue;
    const char* target = nameAt(e->value.u.array, 0);
    if (target) fprintf(f, ipGStrTranslate("%s -> %s\n"), e->key, target);
  }
  // Buffered text may reach the disk only at this point, so a write failure can first show up
  // here.
  const bool ok = fclose(f) == 0;
  if (!ok) {
    IP_ERRF(11, "'%s'", path);
    return 11;
  }
  return 0;
}

int ipReplaceDictReadFile(IPDoc* doc, const char* path) {
  if (!ipReplaceDictGet(doc)) return ipdm::errOr(4);
  FILE* f = kvoFOpen(path, "r");
  if (!f) return kvoErrorCode();
  // Whole lines, however long: a long comment's tail read as a line of its own could hold
  // an arrow and make an entry.
  std::string text;
  char chunk[256];
  int rc = 0;
  // fgets delivers at most 255 characters at a time: a 300-character line arrives as 255 and 45,
  // joined in text before it is parsed.
  while (!rc && fgets(chunk, sizeof chunk, f)) {
    text += chunk;
    if (text.back() != '\n' && !feof(f)) continue;
    // A writable, zero-terminated copy, because the split at the arrow and trim both write into
    // the line.
    std::vector<char> line(text.begin(), text.end());
    line.push_back(0);
    text.clear();
    if (line[0] == '%') continue;
    // The first arrow splits the line, so "A -> B -> C" maps A to "B -> C".
    char* arrow = strstr(line.data(), "->");
    if (!arrow) continue;
    *arrow = 0;
    char* oldName = trim(line.data());
    char* newName = trim(arrow + 2);
    KVO_DIAG("Adding font substitution: %s -> %s", oldName, newName);
    // Pairs that ipReplaceDictAdd ignores return 0 and reading goes on. An error stops the loop,
    // but entries added before it remain.
    rc = ipReplaceDictAdd(doc, oldName, newName, nullptr);
  }
  fclose(f);
  return rc;
}
