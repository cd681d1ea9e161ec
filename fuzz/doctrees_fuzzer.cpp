// fuzz-lib: tarvo_ipd
// Fuzz target for the document-level readers of outside data: the input is interpreted as PDF
// object syntax in a new document, then every object defined is used as the root of name and
// number trees (lookups, insertion, Limits upkeep), as a bookmark or link destination, and is
// imported into a second document. Cycles and deep chains in the input must end with an error,
// never a hang or a crash. The engine context is made and ended for every input.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "fuzzsupport.h"
#include "global/global.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocmerge.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnumtree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipstring.h"
#include "ipd/viewDest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvofuzz::globalOnce();
  if (size > (1u << 18)) return 0;
  if (ipdInit() != 0) {
    ipdTerminate();
    return 0;
  }
  IPDoc* doc = ipDocNew();
  IPDoc* other = ipDocNew();
  IPSTRING* text = ipStringCreate(nullptr, data, static_cast<uint32_t>(size));
  if (doc && other && text) {
    tarvofuzz::interpret(doc, text, 1, false);
    IPObjArray* table = doc->objects;
    int32_t n = ipObjArrayCount(table);
    for (int32_t i = 0; i < n && i < 200; i++) {
      uint32_t ref = ipObjArrayItem(table, i)->ref;
      IPObj* v = ipDocGetObj(doc, ref);
      if (!v) continue;
      if (v->type == IP_DICT) {
        IPDict* d = v->u.dict;
        IPObj out;
        for (const char* key : {"A", "M", "Z", "", "Chapter1"}) ipNameTreeLookup(d, key, &out);
        int32_t key = 0;
        for (int32_t k : {-1, 0, 5, 12, 1000}) ipNumTreeLookup(d, k, &out, &key);
        IPObj value;
        ipObjSetInt(7, &value);
        ipNumTreePut(d, 3, &value);
        ipNumTreeUpdateLimits(d);
        ViewDest dest;
        viewDestFromAnnot(doc, d, &dest);
        viewDestFromDict(doc, d, &dest);
      }
      IPObj ro, copy;
      ipObjSetRef(ref, &ro);
      ipDocImportObject(other, doc, &ro, &copy, i & 1);
    }
  }
  free(text);
  ipDocFree(other);
  ipDocFree(doc);
  ipdTerminate();
  return 0;
}
