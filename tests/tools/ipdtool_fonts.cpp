// ipdtool fonts: the document font list, one entry a line, tab-separated: name, font type,
// embedded, subset, ToUnicode ("yes"/"no") and the font dictionary's object and generation
// numbers ("- -" for a direct dictionary).
//   ipdtool fonts [--password PW] IN
// Exit 0; 2 with one line when the file cannot be opened; 3 when it needed repair.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/utils.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontfix.h"
#include "global/icharconv.h"
#include "ipd/ipsettings.h"
#include "tests/tools/ipdtool.h"

namespace {

// A subset name: six capital letters and "+".
bool subsetName(const char* name) {
  for (int i = 0; i < 6; i++)
    if (name[i] < 'A' || name[i] > 'Z') return false;
  return name[6] == '+';
}

bool hasToUnicode(IPDict* font) {
  int before = kvoErrorCode();
  IPObj* v = ipDictGet(font, "ToUnicode", IP_STREAM);
  if (!before) kvoClearError();
  return v != nullptr;
}

int run(int argc, char** argv) {
  const char* password = nullptr;
  const char* path = nullptr;
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "--password") && i + 1 < argc) password = argv[++i];
    else if (!path) path = argv[i];
    else path = nullptr, i = argc;
  }
  if (!path) {
    fprintf(stderr, "ipdtool: fonts: usage: ipdtool fonts [--password PW] IN\n");
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  int status = 0;
  IPDoc* doc = ipdtool::openDocument(path, password);
  if (!doc) {
    status = 2;
  } else {
    int32_t n = 0;
    FontListEntry* list = ipDocCollectFonts(doc, &n);
    for (int32_t i = 0; i < n; i++) {
      FontListEntry* e = &list[i];
      uint32_t ref = ipDictGetRef(e->fontDict);
      char numbers[32];
      if (ref) snprintf(numbers, sizeof numbers, "%u %u", ipRefObjNum(ref), ipRefGen(ref));
      else snprintf(numbers, sizeof numbers, "- -");
      printf("%s\t%s\t%s\t%s\t%s\t%s\n", e->name, ipFontListGetTypeName(list, i),
             ipFontIsEmbeddedDict(doc, e->fontDict) ? "yes" : "no", subsetName(e->name) ? "yes" : "no",
             hasToUnicode(e->fontDict) ? "yes" : "no", numbers);
    }
    ipFontListFree(list, n);
    if (doc->rebuilt) {
      fprintf(stderr, "ipdtool: fonts: the cross-reference table was rebuilt\n");
      status = 3;
    }
    ipDocFree(doc);
  }
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("fonts", run, "ipdtool fonts [--password PW] IN   the document font list, one font a line");
