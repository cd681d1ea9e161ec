// fuzz-lib: tarvo_ipd
// Fuzz target for form data import: the input is an FDF file. Its Fields array is looked for
// by tokens (strings, comments, nested brackets) and read into a new document's fields; the
// array text reaches the interpreter only when it holds value syntax. Unclosed strings and
// brackets, stray keywords and deep nesting must end with an error, never a crash or a hang.
#include <cstdint>
#include <cstdlib>

#include "fuzzsupport.h"
#include "ipd/ipformextract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvofuzz::globalOnce();
  if (size > (1u << 18) || !tarvofuzz::engineReady()) return 0;
  size_t start = 0, end = 0;
  if (ipFDFFindFieldsArray(reinterpret_cast<const char*>(data), size, &start, &end) == 0 && (start >= end || end > size))
    abort();
  kvoClearError();
  tarvofuzz::MemFile mem("fdf-fuzz", data, size);
  IPDoc* doc = mem.ok() ? ipDocNew() : nullptr;
  if (doc) {
    int changed = 0;
    ipDocImportForm(doc, mem.path(), &changed);
    kvoClearError();
    ipDocFree(doc);
  }
  return 0;
}
