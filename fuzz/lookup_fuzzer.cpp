// fuzz-lib: tarvo_ipd
// Fuzz target for lookup lists: the input is parsed as a list and sorted; then every entry's
// own text, the input itself and a few fixed texts are searched in both modes, and every
// entry is read back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzzsupport.h"
#include "global/icharconv.h"
#include "global/lookup.h"

namespace {

// Entries searched at most, so that large inputs stay quick.
constexpr int32_t kProbes = 64;

void probe(const LookupList* list, const ichar* text) {
  int32_t start = -1, end = -1;
  lookupListFind(list, text);
  if (lookupListFindEx(list, text, 0, &start, &end)) {
    if (start < 0 || end < start || static_cast<size_t>(end) > istrlen(text)) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvofuzz::globalOnce();
  std::string text(reinterpret_cast<const char*>(data), size);
  LookupList* list = lookupListParseColon(text.c_str());
  if (!list) return 0;
  if (lookupListSort(list) == 0) {
    for (int32_t i = 0; i < list->count && i < kProbes; i++) {
      probe(list, list->entries[i]);
      istr key = nullptr, value = nullptr;
      if (lookupListGetEntry(list, i, &key, &value) == 0) {
        free(key);
        free(value);
      }
    }
    ichar* whole = istrdupc(text.c_str());
    if (whole) probe(list, whole);
    free(whole);
    probe(list, u"Mr Smith and Dr. Who (St/Louis) cats");
    probe(list, u"x");
  }
  lookupListFree(list);
  return 0;
}
