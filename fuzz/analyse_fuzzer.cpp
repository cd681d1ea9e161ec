// fuzz-lib: tarvo_runway2
// Page analysis from outside bytes: the input is the content stream of a one-page document
// (Helvetica as /F1, Times-Bold as /F2, a small image as /Im); the page is analysed with the
// flag words and option byte the first bytes choose, twice, and the words, lines and galleys
// are walked. The second analysis after a reset must give the same line texts as the first.
// Input: four bytes of the first flag word, one of the option byte, then the content.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "global/kvoError.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"

namespace {

constexpr size_t kMaxContent = 32 * 1024;

// The line texts of every block and the galleys' paragraph counts, as one string.
std::string summary(const KVOPage* page) {
  std::string s;
  for (const DItemBlock* b = page->blocks; b; b = b->nextBlock)
    for (const PageLine* l = b->firstLine; l; l = l->next) {
      for (int32_t i = 0; i < l->textLength; i++) s += static_cast<char>(l->text[i] & 0x7F);
      s += '\n';
    }
  for (int32_t g = 0; page->galleyInfo && g < page->galleyInfo->galleyCount; g++)
    s += std::to_string(page->galleyInfo->galleys[g]->paraCount) + ";";
  for (int32_t i = 0; i < page->wordCount; i++) s += std::to_string(page->words[i].script) + ",";
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!tarvofuzz::engineReady() || size < 5 || size > kMaxContent + 5) return 0;
  uint32_t flags1 = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                    static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
  // right-to-left analysis needs the word re-ordering of its own stage; kept off here
  flags1 &= ~0x8000000u;
  uint8_t option = data[4];
  std::string file = tarvofuzz::onePageDocument(std::string(reinterpret_cast<const char*>(data + 5), size - 5));
  tarvofuzz::MemFile mem("analyse-fuzz", reinterpret_cast<const uint8_t*>(file.data()), file.size());
  if (!mem.ok()) return 0;
  Runway* runway = runwayCreate(nullptr);
  if (!runway) return 0;
  KVODoc* doc = kvoDocOpen(runway, mem.path(), 0);
  if (doc) {
    kvoDocSetFlags(doc, flags1, 7);
    doc->optionByte = option;
    KVOPage* page = kvoDocGetPage(doc, 0);
    if (page && kvoPageAnalyse(page) == 0) {
      std::string first = summary(page);
      kvoPageResetAnalysis(page, 1);
      if (kvoPageAnalyse(page) == 0 && summary(page) != first) {
        fprintf(stderr, "a second analysis of the page differs:\n%s\n---\n%s\n", first.c_str(), summary(page).c_str());
        abort();
      }
    }
    kvoPageFree(page);
  }
  kvoClearError();
  kvoDocFree(doc);
  runwayFree(runway);
  kvoClearError();
  return 0;
}
