// Security-handler entry points of the object engine. Stand-ins until the security module
// replaces them: strings and streams of encrypted documents are left as they are.
#include "ipd/ipdecrypt.h"

int ipSecuritySetupStream(IPDoc* doc, IPStream* stream, int32_t objNum, int32_t gen) {
  (void)doc;
  (void)stream;
  (void)objNum;
  (void)gen;
  return 0;
}

int ipSecurityDecryptString(IPDoc* doc, IPSTRING* string, int32_t objNum, int32_t gen) {
  (void)doc;
  (void)string;
  (void)objNum;
  (void)gen;
  return 0;
}
