// fuzz-lib: tarvo_tavicore
// Names from documents and archives fed with outside bytes: a link target (and the document
// folder it is read against, split at the first zero byte) classified as a program or not and
// turned into a local path, and an archive entry's name made the file name it is unpacked to.
// A made file name must stay below its folder: never absolute, never with a ".." part.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "windows/source/tavi/TaviZipArchive.h"
#include "windows/source/utils/launch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t zero = text.find('\0');
  std::string target = text.substr(0, zero);
  std::string base = zero == std::string::npos ? std::string("/nonexistent") : text.substr(zero + 1);
  base = base.substr(0, base.find('\0'));

  (void)launchTargetIsProgram(target, base);
  (void)launchTargetLocalPath(target, base);

  std::string name = zipEntryFileName(target.c_str());
  if (!name.empty()) {
    if (name[0] == '/' || name.find('\\') != std::string::npos) abort();
    if (name.size() > 1 && name[1] == ':') abort();
    size_t start = 0;
    while (start <= name.size()) {
      size_t end = name.find('/', start);
      if (end == std::string::npos) end = name.size();
      if (name.compare(start, end - start, "..") == 0) abort();
      start = end + 1;
    }
  }
  return 0;
}
