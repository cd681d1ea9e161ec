// fuzz-lib: tarvo_runway2
// Fuzz target for the macro language: the input (after its first byte) is a template expanded
// through a Runway instance with all its macro modules. The first byte chooses the context:
// bit 0 makes a one-page document current with a plain style (page 1 current when bit 1 is
// also set), bit 2 selects check-only mode.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzzsupport.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoStyle.h"
#include "runway2/runway.h"

namespace {

struct Context {
  Runway* runway = nullptr;
  KVODoc* doc = nullptr;
  KVOStyle* style = nullptr;
};

// Made once for the run: the instance, and a document of one empty page under a path with
// folders and an extension for the file-name macros.
Context* context() {
  static Context* c = [] {
    Context* made = new Context;
    if (!tarvofuzz::engineReady()) return made;
    made->runway = runwayCreate(nullptr);
    IPDoc* ipdoc = ipDocNew();
    if (made->runway && ipdoc && ipDocInsertNewPage(ipdoc, 0, 0, -1, 612, 792) == 0) {
      made->doc = kvoDocCreateFromIPDoc(made->runway, ipdoc, 0);
      if (made->doc) {
        kvoDocSetOwnsIPDoc(made->doc, 1);
        kvoDocSetFileName(made->doc, "T/docs/2024/report.final.pdf");
      }
    } else {
      ipDocFree(ipdoc);
    }
    made->style = kvoStyleCreate(made->runway);
    return made;
  }();
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Context* c = context();
  if (!c->runway || size < 1) return 0;
  uint8_t mode = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  bool withDoc = (mode & 1) && c->doc;
  runwaySetCurrentDoc(c->runway, withDoc ? c->doc : nullptr);
  runwaySetCurrentStyle(c->runway, withDoc ? c->style : nullptr);
  if (c->doc) kvoDocSetCurrentPage(c->doc, (mode & 2) ? 0 : -1);
  runwaySetCheckOnly(c->runway, (mode & 4) ? 1 : 0);
  int32_t length = 0;
  char* out = runwayExpandMacros(c->runway, text.c_str(), &length);
  if (out && static_cast<size_t>(length) != strlen(out)) abort();
  free(out);
  return 0;
}
