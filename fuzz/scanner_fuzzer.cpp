// fuzz-lib: tarvo_ipd
// Fuzz target for the scanner and the keyword interpreter: the input is interpreted as PDF
// object syntax with a new document's parse context, once stopping at the first error and once
// going on past errors, then every object it defined is rendered and walked, and the bytes are
// cut into tokens once more with stop-at-zero set. Each dictionary defined is also copied into
// a second document and merged into a new dictionary. The engine context is made and ended for
// every input, so interned names do not pile up over a run.
#include <cstdint>
#include <cstdlib>

#include "fuzzsupport.h"
#include "global/global.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipfstream.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipscan.h"
#include "ipd/ipstring.h"

namespace {

int countDict(IPDict*, void* user) {
  ++*static_cast<int*>(user);
  return 0;
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvofuzz::globalOnce();
  if (size > (1u << 20)) return 0;
  if (ipdInit() != 0) {
    ipdTerminate();
    return 0;
  }
  IPDoc* doc = ipDocNew();
  IPDoc* other = ipDocNew();
  IPSTRING* text = ipStringCreate(nullptr, data, static_cast<uint32_t>(size));
  if (doc && text) {
    tarvofuzz::interpret(doc, text, 0, true);
    tarvofuzz::interpret(doc, text, 1, true);
    IPObjArray* table = doc->objects;
    for (int32_t i = 0; i < ipObjArrayCount(table); i++) {
      IPObj* v = ipDocGetObj(doc, ipObjArrayItem(table, i)->ref);
      free(ipObjToString(v));
      if (v && v->type == IP_DICT) {
        int n = 0;
        ipDictWalk(doc, v->u.dict, countDict, &n);
        // Deep copies and merges of whatever was parsed stay within the nesting bound.
        if (other) ipDictCopyEntriesToDoc(other, ipDictCreate(other), v->u.dict);
        ipDictMergeEntries(doc, ipDictCreate(doc), v->u.dict);
      }
    }
    ipParseContextSetStopAtZero(doc->parseContext, 1);
    IPStream* stream = ipStreamCreate(nullptr, nullptr);
    if (stream) {
      ipStreamSetFeed(stream, ipStringFeedCreate(text, nullptr));
      size_t length = 0;
      for (int tokens = 0; tokens < 100000 && ipScanToken(doc->parseContext, stream, &length); tokens++) {
      }
      ipStreamFreeFeeds(stream);
      ipStreamFree(stream);
    }
  }
  free(text);
  ipDocFree(other);
  ipDocFree(doc);
  ipdTerminate();
  kvoClearError();
  return 0;
}
