// fuzz-lib: tarvo_ipd
// Fuzz target for dictionary attributes read from an XML description: the input is parsed as
// the Attributes section, the kind of its first child element is taken as the attribute kind,
// and every path is run against a dictionary that already holds values of each type under
// common keys: type names, rows for the first set and for each named set, shown values, every
// enumerator selected, rows edited and written back, and a new dictionary from the defaults.
// The engine context is made and ended for every input, so interned names do not pile up.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzzsupport.h"
#include "global/ezxml.h"
#include "global/global.h"
#include "ipd/ipd.h"
#include "ipd/ipdictattributes.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipstring.h"

namespace {

void fill(IPDoc* doc, IPDict* dict) {
  IPObj v;
  ipDictPut(dict, ipNameFromStr("K"), ipObjSetInt(3, &v));
  ipDictPut(dict, ipNameFromStr("N"), ipObjSetName("Low", &v));
  ipDictPut(dict, ipNameFromStr("B"), ipObjSetBool(1, &v));
  ipDictPut(dict, ipNameFromStr("F"), ipObjSetReal(0.5f, &v));
  ipDictPut(dict, ipNameFromStr("S"), ipObjSetString(ipStringCreate(ipDocGetObjArena(doc), "text", 4), &v));
}

void exercise(IPDoc* doc, IPDict* dict, ezxml* section, const char* kind, const char* typeName) {
  int32_t n = 0;
  ipDictAttrib* rows = ipDictGetAttribsArray(doc, dict, &n, section, kind, typeName, "Default");
  if (!rows) return;
  for (int32_t i = 0; i < n; i++) {
    (void)ipDictAttribsDisplayValue(rows, i);
    for (int32_t j = 0; j < ipDictAttribsGetEnumCount(rows, i) && j < 64; j++) {
      const char* name = ipDictAttribsGetEnumName(rows, i, j);
      (void)ipDictAttribsSelectEnum(rows, name, i);
      (void)ipDictAttribsDisplayValue(rows, i);
    }
  }
  IPDict* target = ipDictCreate(doc);
  IPDict* parent = ipDictCreate(doc);
  ipDictAttribsApply(doc, target, rows, n, "Attr", parent, typeName);
  if (n > 0) ipDictAttribsSetValue(rows, 0, "True");
  ipDictAttribsApply(doc, target, rows, n, nullptr, nullptr, nullptr);
  ipDictAttribsFree(rows, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvofuzz::globalOnce();
  if (size > (1u << 20)) return 0;
  if (ipdInit() != 0) {
    ipdTerminate();
    return 0;
  }
  char* text = static_cast<char*>(malloc(size + 1));
  IPDoc* doc = ipDocNew();
  ezxml* root = nullptr;
  if (text && doc) {
    memcpy(text, data, size);
    text[size] = '\0';
    root = ezxml_parse_str(text, size + 1);
  }
  if (root && root->child) {
    const char* kind = root->child->name;
    IPDict* dict = ipDictCreate(doc);
    if (dict) {
      fill(doc, dict);
      int32_t count = 0, selected = 0;
      const char** types = ipDictAttribsGetValidTypes(kind, root, dict, &count, &selected);
      exercise(doc, dict, root, kind, nullptr);
      for (int32_t i = 0; types && i < count && i < 16; i++) exercise(doc, dict, root, kind, types[i]);
      free(types);
      ipKestuDictCreateFromXML(doc, kind, root, nullptr);
    }
  }
  ezxml_free(root);
  free(text);
  ipDocFree(doc);
  ipdTerminate();
  kvoClearError();
  return 0;
}
