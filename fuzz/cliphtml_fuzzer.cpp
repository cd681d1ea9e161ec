// fuzz-lib: tarvo_tavicore
// Fuzz entry for clipboard HTML: the input cleaned, flattened and turned into typed-character
// records; the records end with code 0 and none but the last has it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "windows/source/tavi/TextEditor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TextEditor editor(nullptr);
  std::vector<IPInsertCharInfo> records = editor.HtmlRecords(std::string(reinterpret_cast<const char*>(data), size));
  if (!records.empty() && records.back().code != 0) abort();
  for (size_t k = 0; k + 1 < records.size(); k++)
    if (records[k].code == 0) abort();
  return 0;
}
