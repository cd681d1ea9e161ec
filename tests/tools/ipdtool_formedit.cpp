// ipdtool formedit: moves one path that a form draws, then saves.
//   ipdtool formedit [--password PW] [--page N] --move DX DY IN OUT
// On page N (1 by default) the first painted path among those nested deepest in forms is
// moved by DX DY (page space). Prints "page N: path at depth D: L B R T -> L B R T" (the
// path's box before and after) and one line "form NAME: rewritten|in place|unchanged" per
// enclosing form, innermost first. Exit 0; 3 when the page has no path inside a form or its
// content could not be read; 2 with one line on stderr when the file cannot be read or saved.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipcontent.h"
#include "ipd/ipdoc.h"
#include "ipd/ipform.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/ipserialise.h"
#include "ipd/ipvisual.h"
#include "ipd/ipvisualtransform.h"
#include "ipdtool.h"

namespace {

bool parseFloat(const char* text, float* out) {
  char* end = nullptr;
  double v = strtod(text, &end);
  if (!end || *end || !std::isfinite(v)) return false;
  *out = static_cast<float>(v);
  return true;
}

int formDepth(const IPVis* v) {
  int d = 0;
  for (const IPVis* g = ipVisGetEnclosingForm(v); g; g = ipVisGetEnclosingForm(g)) d++;
  return d;
}

// The first painted path among those nested deepest in forms, or null.
IPVis* deepestPath(IPPage* page, int* depth) {
  IPVis* best = nullptr;
  *depth = 0;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_PATH || v->clip || v->paint == IP_PATH_NO_PAINT || v->paint == IP_PATH_SHADE) continue;
    int d = formDepth(v);
    if (d > *depth) best = v, *depth = d;
  }
  return best;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}, {"page", 1}, {"move", 2}}, &line)) return 2;
  float dx = 0, dy = 0;
  const ipdtool::Option* move = line.last("move");
  int pageNumber = atoi(line.value("page", "1"));
  if (line.operands.size() != 2 || !move || !parseFloat(move->values[0], &dx) || !parseFloat(move->values[1], &dy) ||
      pageNumber < 1) {
    fprintf(stderr, "ipdtool: formedit: usage: ipdtool formedit [--password PW] [--page N] --move DX DY IN OUT\n");
    return 2;
  }
  const char* out = line.operands[1];
  if (!ipdtool::outputFolderExists("formedit", out)) return 2;
  if (ipdtool::engineStart()) return 2;
  IPDoc* doc = ipdtool::openDocument(line.operands[0], line.value("password"));
  if (!doc) {
    ipdtool::engineEnd();
    return 2;
  }
  int status = 0;
  IPPage* page = ipDocGetPage(doc, pageNumber - 1);
  int depth = 0;
  IPVis* path = nullptr;
  if (!page || ipPageParse(page) != 0 || !ipPageContentComplete(page)) {
    fprintf(stderr, "page %d: content not read: %s\n", pageNumber, kvoErrorMessage());
    status = 3;
  } else if (!(path = deepestPath(page, &depth))) {
    fprintf(stderr, "page %d: no path inside a form\n", pageNumber);
    status = 3;
  } else {
    KVORect before = path->bbox;
    IPMatrix m{1, 0, 0, 1, dx, dy};
    if (ipVisTransform(page, path, 1, &m) != 0) {
      ipdtool::printError("cannot move the path");
      status = 3;
    }
    KVORect after = path->bbox;
    printf("page %d: path at depth %d: %g %g %g %g -> %g %g %g %g\n", pageNumber, depth, before.left, before.bottom,
           before.right, before.top, after.left, after.bottom, after.right, after.top);
    std::vector<IPVis*> forms;
    for (IPVis* g = ipVisGetEnclosingForm(path); g; g = ipVisGetEnclosingForm(g)) forms.push_back(g);
    for (IPVis* g : forms) {
      IPFormRecord* rec = ipFormGetRecord(g);
      const char* how = !rec->modified ? "unchanged" : ipFormIsPlain(g) ? "in place" : "rewritten";
      printf("form %s: %s\n", rec->name ? ipNameGetStr(rec->name) : "-", how);
    }
  }
  std::vector<IPPage*> kept;
  if (page) kept.push_back(page);
  if (ipdtool::saveDocument(doc, out, kept) != 0) status = 2;
  ipDocFree(doc);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("formedit", run,
                "ipdtool formedit [--password PW] [--page N] --move DX DY IN OUT   moves a path drawn inside a form\n"
                "             (the first of the most deeply nested), then saves");
