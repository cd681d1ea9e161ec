// fuzz-lib: tarvo_corvan3
// Content export from outside bytes: the input is the content stream of a one-page document
// (fuzzsupport's fonts and image); the page is analysed and written into memory through the
// export style of plain text, HTML 4 or RTF (the first byte chooses), with the style built by
// an export run as the exporter builds it. Input: one byte of format choice, then the content.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "corvan3/corvanExtract.h"
#include "fuzzsupport.h"
#include "global/kvoError.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"

namespace {

constexpr size_t kMaxContent = 32 * 1024;
constexpr int32_t kFormats[3] = {CORVAN_TEXT, CORVAN_HTML4, CORVAN_RTF};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!tarvofuzz::engineReady() || size < 1 || size > kMaxContent + 1) return 0;
  int32_t format = kFormats[data[0] % 3];
  std::string file = tarvofuzz::onePageDocument(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  tarvofuzz::MemFile mem("export-fuzz", reinterpret_cast<const uint8_t*>(file.data()), file.size());
  if (!mem.ok()) return 0;
  Runway* runway = runwayCreate(nullptr);
  if (!runway) return 0;
  KVODoc* doc = kvoDocOpen(runway, mem.path(), 0);
  if (doc) {
    ExportSettings s;
    s.outputFormat = format;
    s.outputImages = data[0] & 0x80 ? 1 : 0;
    s.outputFolder = "/nonexistent-export-fuzz";  // nothing is written to files
    s.doc = doc;
    s.runway = runway;
    if (corvanExportOpen(&s, kvoDocGetIPDoc(doc), 2) == 0) {
      KVOPage* page = kvoDocGetPage(s.doc, 0);
      int32_t units = 0;
      istr text = page ? kvoPageOutputText(page, s.style, &units) : nullptr;
      if (text && static_cast<int32_t>(istrlen(text)) > units) abort();  // the length covers the text
      free(text);
      kvoPageFree(page);
    }
    corvanExportClose(&s);
  }
  kvoClearError();
  kvoDocFree(doc);
  runwayFree(runway);
  kvoClearError();
  return 0;
}
