// ipdtool hit: point and rectangle hit tests of the first path object of pages.
//   ipdtool hit IN < QUERIES
// Each line of stdin is "PAGE X Y" (a point, tolerance 0) or "PAGE X0 Y0 X1 Y1" (a rectangle);
// PAGE counts from 1. One line "1" or "0" per query on stdout, in order. Exit 0; 2 with one
// line on stderr when the file cannot be read, a query is malformed or its page has no path.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "tests/tools/ipdtool.h"

namespace {

IPVis* firstPath(IPPage* page) {
  for (IPVis* v = page ? page->first : nullptr; v; v = ipVisNextInOrder(v))
    if (v->type == IP_VIS_PATH) return v;
  return nullptr;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {}, &line)) return 2;
  if (line.operands.size() != 1) {
    fprintf(stderr, "ipdtool: hit: usage: ipdtool hit IN < QUERIES\n");
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  IPDoc* doc = ipdtool::openDocument(line.operands[0], nullptr);
  if (!doc) {
    ipdtool::engineEnd();
    return 2;
  }
  std::map<int, IPPage*> pages;
  int status = 0;
  char buf[512];
  for (int n = 1; fgets(buf, sizeof buf, stdin); n++) {
    int pageNo = 0;
    double v[4];
    int got = sscanf(buf, "%d %lf %lf %lf %lf", &pageNo, &v[0], &v[1], &v[2], &v[3]);
    if (got != 3 && got != 5) {
      fprintf(stderr, "ipdtool: hit: line %d: want PAGE X Y or PAGE X0 Y0 X1 Y1\n", n);
      status = 2;
      break;
    }
    IPPage*& page = pages[pageNo];
    if (!page && pageNo >= 1 && pageNo <= ipDocGetPageCount(doc)) {
      page = ipDocGetPage(doc, pageNo - 1);
      if (page && ipPageParse(page)) kvoClearError();
    }
    IPVis* path = firstPath(page);
    if (!path) {
      fprintf(stderr, "ipdtool: hit: line %d: page %d has no path\n", n, pageNo);
      status = 2;
      break;
    }
    int hit = 0;
    if (got == 3) {
      KVOPoint p{static_cast<float>(v[0]), static_cast<float>(v[1])};
      hit = ipVisHitPointTol(path, &p, 0);
    } else {
      KVORect r{};
      r.left = static_cast<float>(v[0]);
      r.bottom = static_cast<float>(v[1]);
      r.right = static_cast<float>(v[2]);
      r.top = static_cast<float>(v[3]);
      hit = ipVisHitRect(path, &r);
    }
    fputs(hit ? "1\n" : "0\n", stdout);
  }
  for (auto& [number, page] : pages)
    if (page) ipPageRelease(page);
  ipDocFree(doc);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("hit", run, "ipdtool hit IN < QUERIES   (lines PAGE X Y or PAGE X0 Y0 X1 Y1: 1 or 0 each)");
