// fuzz-lib: tarvo_ipd
// Fuzz target for signature verification and form-field reading: the input is a PDF file. Its
// signatures are verified (byte ranges read from the file, CMS, PKCS#1 and certificate chains
// against an empty store) and every page's form-widget list is read with its values, options
// and names. Malformed ranges, contents and certificates must end with an error or a "changed"
// signature, never a crash or a read outside the file.
#include <openssl/x509_vfy.h>

#include <cstdint>
#include <cstdlib>

#include "fuzzsupport.h"
#include "ipd/ipacroform.h"
#include "ipd/ipdigsig.h"
#include "ipd/ippage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvofuzz::globalOnce();
  if (size > (1u << 20) || !tarvofuzz::engineReady()) return 0;
  tarvofuzz::MemFile mem("sigverify-fuzz", data, size);
  if (!mem.ok()) return 0;
  IPDoc* doc = ipDocOpen(mem.path());
  if (!doc) {
    kvoClearError();
    return 0;
  }
  X509_STORE* store = X509_STORE_new();
  {
    ipDocDigitalSigs sigs(doc);
    int status = 0;
    sigs.verify(&status, store, nullptr, store);
    for (int i = 0; i < sigs.getCount(); i++) {
      ipDocDigitalSig* s = sigs.getNth(i);
      (void)s->getSignerName();
      (void)s->getFieldName();
      for (int c = 0; c < s->getChainCount(); c++) free(ipCertGetIssuerText(s->getChainCert(c)));
    }
    kvoClearError();
  }
  X509_STORE_free(store);
  int32_t pages = ipDocGetPageCount(doc);
  for (int32_t p = 0; p < pages && p < 8; p++) {
    IPPage* page = ipDocGetPage(doc, p);
    if (!page) continue;
    for (IPAcroForm* r = ipPageGetAcroFormList(page); r; r = ipAcroFormGetNext(r)) {
      free(ipAcroFormGetFieldName(r));
      free(ipAcroFormGetToolTip(r));
      (void)ipPageGetNextAcroForm(page, r, 1);
    }
    int32_t groups = 0;
    char16_t** names = ipPageGetAcroFormRadioGroups(page, &groups);
    ipFreeIstrArray(names, groups);
    ipPageRelease(page);
  }
  kvoClearError();
  ipDocFree(doc);
  return 0;
}
