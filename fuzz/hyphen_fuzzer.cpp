// fuzz-lib: tarvo_global
// Fuzz target for the hyphenation dictionary loader: the input is written as a dictionary
// file (and as "inc.tex" beside it, so that "\input inc" reads it again and nesting limits are
// reached), loaded, and a few words are hyphenated with the result, one of them made from
// the input's own first bytes.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "global/hyphenate.h"

namespace {

struct FuzzDir {
  std::string path;
  FuzzDir() {
    const char* t = getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/hyphenfuzz-XXXXXX";
    if (mkdtemp(tmpl.data())) path = tmpl;
  }
  ~FuzzDir() {
    if (path.empty()) return;
    unlink((path + "/dict.tex").c_str());
    unlink((path + "/inc.tex").c_str());
    rmdir(path.c_str());
  }
};

bool writeAll(const std::string& file, const uint8_t* data, size_t size) {
  FILE* f = fopen(file.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzDir dir;  // one folder for the whole run, removed at exit
  if (dir.path.empty()) return 0;
  std::string dict = dir.path + "/dict.tex";
  if (!writeAll(dict, data, size) || !writeAll(dir.path + "/inc.tex", data, size)) return 0;
  KVOHyphenDict* d = loadHyphenationDict(dict.c_str());
  if (!d) return 0;
  char16_t own[24] = {0};
  for (size_t i = 0; i < size && i < 23; i++) own[i] = static_cast<char16_t>(data[i] ? data[i] : 'x');
  const char16_t* words[] = {u"hyphenation", u"ABAB", u"\u00e9t\u00e9", u"a", u"x.y", own};
  int32_t out[KVO_HYPHEN_MAX_WORD];
  for (const char16_t* w : words) kvoHyphenateWord(d, w, out);
  freeHyphenationDict(d);
  return 0;
}
