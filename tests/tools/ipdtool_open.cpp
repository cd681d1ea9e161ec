// ipdtool's document opening and saving shared by the commands that read one file with a
// password and write one.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "global/icharconv.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "tests/tools/ipdtool.h"

namespace ipdtool {

// The password is widened to zero-terminated ichar units, whose count is set with them before
// ipDocOpen runs. A null password leaves units null and length 0, so no user password carries over
// from an earlier call.
IPDoc* openDocument(const char* path, const char* password) {
  ichar* units = password ? utf8toistrAlloc(password) : nullptr;
  int32_t length = 0;
  while (units && units[length]) length++;
  ipSetUserPassword(units, length);
  ipSetOwnerPassword(nullptr, 0);
  free(units);
  IPDoc* doc = ipDocOpen(path);
  if (!doc) printError(path);
  noteRepaired(doc, path);
  return doc;
}

void noteRepaired(IPDoc* doc, const char* path) {
  static std::set<std::string> reported;
  // The insert comes last, so only a rebuilt document marks its path; a second opening of that
  // path stays silent.
  if (!doc || !doc->rebuilt || !reported.insert(path ? path : "").second) return;
  fprintf(stderr, "ipdtool: %s: the file is damaged: it was repaired while reading\n", path ? path : "");
}

// The pages are released whether or not the save worked, so the caller must not release them
// again.
int saveDocument(IPDoc* doc, const char* out, const std::vector<IPPage*>& pages, int noSubset) {
  int saved = ipDocSave(out, doc, 0, 0, noSubset, 0, 1);
  for (IPPage* page : pages) ipPageRelease(page);
  if (saved == 0) return 0;
  std::string what = std::string("cannot save ") + out;
  printError(what.c_str());
  return 2;
}

}  // namespace ipdtool
