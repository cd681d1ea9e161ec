// ipdtool outline: the document outline depth first, one bookmark a line:
// "DEPTH<TAB>PAGE<TAB>TITLE" with DEPTH from 0, PAGE from 1 (0 when the destination names no
// page of the document or cannot be resolved) and the title in UTF-8. Exit 3 when a link back
// into the outline (a cycle) was cut.
//   ipdtool outline FILE
#include <cstdio>
#include <cstdlib>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipbookmarks.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfobject.h"
#include "ipd/viewDest.h"
#include "tests/tools/ipdtool.h"

namespace {

struct State {
  IPDoc* doc;
};

int visit(IPObj* item, int32_t depth, void* user) {
  auto* s = static_cast<State*>(user);
  char16_t* full = ipBookmarkGetiTitle(item);
  char* utf8 = nullptr;
  if (full) {
    utf8 = istrtoUTF8Alloc(full);
    free(full);
  }
  int page = 0;
  ViewDest dest{};
  if (item->type == IP_DICT && viewDestFromDict(s->doc, item->u.dict, &dest) == 0 && dest.page.type != IP_NULL &&
      dest.pageIndex != VIEWDEST_PAGE_UNKNOWN)
    page = dest.pageIndex + 1;
  kvoClearError();
  // Line breaks inside a title would split the record: they are written as spaces.
  for (char* p = utf8; p && *p; p++)
    if (*p == '\n' || *p == '\r') *p = ' ';
  printf("%d\t%d\t%s\n", depth, page, utf8 ? utf8 : "");
  free(utf8);
  return 0;
}

int run(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "ipdtool: outline: usage: ipdtool outline FILE\n");
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  int status = 0;
  IPDoc* doc = ipdtool::openDocument(argv[2], nullptr);
  if (!doc) {
    status = 2;
  } else {
    State s{doc};
    int cut = 0;
    if (ipBookmarkWalk(doc, visit, &s, &cut)) {
      ipdtool::printError("outline");
      status = 2;
    } else if (cut) {
      fprintf(stderr, "ipdtool: outline: a cycle in the outline was cut\n");
      status = 3;
    }
    ipDocFree(doc);
  }
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("outline", run, "ipdtool outline FILE   bookmarks depth first: DEPTH<TAB>PAGE<TAB>TITLE");
