// fuzz-lib: tarvo_runway2
// Editable text from outside bytes: the input is split at the first NUL into the private
// document dictionary (PDF syntax: NamedStyles, MaxGID, ...) and the content stream of a
// one-page document (Helvetica as /F1) whose page has a GIDArray of galley IDs 1-3. The
// page's text is built into text boxes (stored galley dictionaries and paragraph styles read
// back from the private tags), every chain is laid out again, and the document is saved with
// its layout into a scratch file, which is then opened and built once more.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlreflow.h"
#include "runway2/analyse.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoEdit.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"

namespace {

constexpr size_t kMaxInput = 48 * 1024;

std::string document(const std::string& own, const std::string& content) {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R /Tarvo " + (own.empty() ? std::string("<< >>") : own) + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R /GIDArray [1 2 3] /FIDArray [1] "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  return tarvofuzz::pdfFromBodies(bodies);
}

// Builds the page's text boxes and lays every chain out again; the page stays for the caller.
KVOPage* buildAndReflow(KVODoc* doc) {
  KVOPage* page = kvoDocGetPage(doc, 0);
  if (!page || kvoPageAnalyse(page) != 0) return page;
  int32_t made = 0;
  if (kvoEditMakeGalleys(page, &made) != 0 || !page->ippage) return page;
  for (galley* g = ipTLPageGetGalleys(page->ippage); g; g = g->next)
    if (g->first && !g->first->prev) {
      for (tline* l = g->first; l; l = l->next) l->changed = 1;
      (void)ipTLReflow(g->first, nullptr);
    }
  ipPageSetModified(page->ippage);
  return page;
}

void release(KVOPage* page) {
  if (!page) return;
  if (page->ippage)
    for (galley* g = ipTLPageGetGalleys(page->ippage); g; g = g->next)
      if (g->first && !g->first->prev) ipTLChainFreeChars(g->first);
  kvoPageFree(page);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!tarvofuzz::engineReady() || size > kMaxInput) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t cut = input.find('\0');
  std::string own = cut == std::string::npos ? std::string() : input.substr(0, cut);
  std::string content = cut == std::string::npos ? input : input.substr(cut + 1);
  std::string file = document(own, content);
  tarvofuzz::MemFile mem("textlayout-fuzz", reinterpret_cast<const uint8_t*>(file.data()), file.size());
  if (!mem.ok()) return 0;
  // The saved copy goes to a scratch file (saving writes beside its target and renames).
  const char* tmp = getenv("TMPDIR");
  std::string savedPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/textlayout-fuzz-XXXXXX";
  int fd = mkstemp(savedPath.data());
  if (fd < 0) return 0;
  close(fd);
  ipSetMakeTextLines(1);
  Runway* runway = runwayCreate(nullptr);
  if (!runway) {
    unlink(savedPath.c_str());
    return 0;
  }
  for (const char* path : {mem.path(), savedPath.c_str()}) {
    KVODoc* doc = kvoDocOpen(runway, path, 0);
    if (!doc) break;
    KVOPage* page = buildAndReflow(doc);
    bool first = path == mem.path();
    if (first && page && page->ippage) {
      int32_t level = ipGetLayoutInfoLevel();
      ipSetLayoutInfoLevel(1);
      if (ipDocSave(savedPath.c_str(), kvoDocGetIPDoc(doc), 0, 0, 0, 0, 1) != 0) first = false;
      ipSetLayoutInfoLevel(level);
    }
    release(page);
    kvoClearError();
    kvoDocFree(doc);
    if (!first) break;
  }
  runwayFree(runway);
  unlink(savedPath.c_str());
  kvoClearError();
  return 0;
}
