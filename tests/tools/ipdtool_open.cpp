// ipdtool's document opening shared by the commands that read one file with a password.
#include <cstdlib>

#include "global/icharconv.h"
#include "ipd/ipdoc.h"
#include "ipd/ipsettings.h"
#include "tests/tools/ipdtool.h"

namespace ipdtool {

IPDoc* openDocument(const char* path, const char* password) {
  ichar* units = password ? utf8toistrAlloc(password) : nullptr;
  int32_t length = 0;
  while (units && units[length]) length++;
  ipSetUserPassword(units, length);
  ipSetOwnerPassword(nullptr, 0);
  free(units);
  IPDoc* doc = ipDocOpen(path);
  if (!doc) printError(path);
  return doc;
}

}  // namespace ipdtool
