// fuzz-lib: tarvo_ipd
// Fuzz target for font substitution files: the input is read as a replacement file ("old ->
// new" lines, "%" comments) into a new document's ReplaceFonts dictionary. Every entry read must
// be found again by name; the dictionary written out as a file and read into a second document
// must give the same pairs (an old name starting with "%" reads back as a comment and is left
// out of the comparison). Long lines, stray arrows, blanks and control bytes end with an error
// or fewer entries, never a crash.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "fuzzsupport.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipreplacedict.h"

namespace {

// The (old, new) pairs of the document's ReplaceFonts dictionary.
std::map<std::string, std::string> pairs(IPDoc* doc) {
  std::map<std::string, std::string> out;
  IPDict* d = ipReplaceDictExists(doc) ? ipReplaceDictGet(doc) : nullptr;
  for (IPDictEntry* e = d ? ipDictFirstEntry(d) : nullptr; e; e = ipDictNextEntry(e)) {
    if (e->value.type != IP_ARRAY) continue;
    IPObj* v = ipArrayGet(e->value.u.array, 0);
    if (v && v->type == IP_NAME) out[e->key] = ipNameGetStr(v->u.name);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvofuzz::globalOnce();
  if (size > (1u << 16) || !tarvofuzz::engineReady()) return 0;
  tarvofuzz::MemFile in("fontsubs-in", data, size);
  IPDoc* doc = in.ok() ? ipDocNew() : nullptr;
  if (!doc) return 0;
  int rc = ipReplaceDictReadFile(doc, in.path());
  kvoClearError();
  std::map<std::string, std::string> read = pairs(doc);
  for (const auto& [from, to] : read) {
    const char* found = ipReplaceDictLookup(doc, from.c_str(), nullptr, 0);
    if (!found || to != found) abort();
  }
  tarvofuzz::MemFile out("fontsubs-out", nullptr, 0);
  if (rc == 0 && !read.empty() && out.ok() && ipReplaceDictWriteFile(doc, out.path()) == 0) {
    IPDoc* again = ipDocNew();
    if (again) {
      if (ipReplaceDictReadFile(again, out.path()) == 0) {
        std::map<std::string, std::string> back = pairs(again);
        for (auto it = read.begin(); it != read.end();) it = it->first[0] == '%' ? read.erase(it) : std::next(it);
        if (back != read) abort();
      }
      kvoClearError();
      ipDocFree(again);
    }
  }
  kvoClearError();
  ipDocFree(doc);
  return 0;
}
