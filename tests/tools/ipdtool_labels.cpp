// ipdtool labels: the page label of every page, one line a page: "N<TAB>LABEL" with N from 1
// and the label in UTF-8 (empty for a page outside every labelled range).
//   ipdtool labels FILE
#include <cstdio>
#include <cstdlib>

#include "global/icharconv.h"
#include "ipd/ipdoc.h"
#include "ipd/ippagelabel.h"
#include "tests/tools/ipdtool.h"

namespace {

int run(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "ipdtool: labels: usage: ipdtool labels FILE\n");
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  int status = 0;
  IPDoc* doc = ipdtool::openDocument(argv[2], nullptr);
  if (!doc) {
    status = 2;
  } else {
    int32_t pages = ipDocGetPageCount(doc);
    for (int32_t i = 0; i < pages && status == 0; i++) {
      int32_t first = 0;
      IPDict* label = ipDocGetPageLabelDict(doc, i, &first);
      char16_t* text = label ? ipPageLabelGetStr(label, first, i) : nullptr;
      char* utf8 = text ? istrtoUTF8Alloc(text) : nullptr;
      if (label && !utf8) {
        ipdtool::printError("labels: page label");
        status = 2;
      } else {
        printf("%d\t%s\n", i + 1, utf8 ? utf8 : "");
      }
      free(utf8);
      free(text);
    }
    ipDocFree(doc);
  }
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("labels", run, "ipdtool labels FILE   page labels, one page a line: N<TAB>LABEL");
