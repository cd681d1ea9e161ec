// ipdtool field: the fill-in blank of a flat form at a point, as the text tool finds it.
//   ipdtool field [--password PW] IN PAGE X Y [--size S]
// X Y in page space; S the size of the text to type (0 or none: 14). Prints
// "X0 Y0 X1 Y1 text|tick". Exit 0; 3 when no blank lies there; 2 with one line on stderr.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfillin.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipvisual.h"
#include "tests/tools/ipdtool.h"

namespace {

bool number(const char* text, double* out) {
  char* end = nullptr;
  *out = strtod(text, &end);
  return end && end != text && !*end && std::isfinite(*out);
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}, {"size", 1}}, &line)) return 2;
  double pageNumber = 0, x = 0, y = 0, size = 0;
  if (line.operands.size() != 4 || !number(line.operands[1], &pageNumber) || pageNumber < 1 ||
      pageNumber != std::floor(pageNumber) || !number(line.operands[2], &x) || !number(line.operands[3], &y) ||
      !number(line.value("size", "0"), &size) || size < 0) {
    fprintf(stderr, "ipdtool: field: usage: ipdtool field [--password PW] IN PAGE X Y [--size S]\n");
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  IPDoc* doc = ipdtool::openDocument(line.operands[0], line.value("password"));
  if (!doc) {
    ipdtool::engineEnd();
    return 2;
  }
  int status = 0;
  kvoClearError();
  int32_t index = static_cast<int32_t>(pageNumber) - 1;
  IPPage* page = index < ipDocGetPageCount(doc) ? ipDocGetPage(doc, index) : nullptr;
  if (!page || ipPageParse(page)) {
    if (!kvoErrorCode()) KVO_SET_ERROR(KVO_ERR_RANGE, "No page %d", index + 1);
    ipdtool::printError(line.operands[0]);
    status = 2;
  } else {
    IPFieldRequest request{};
    request.fontSize = static_cast<float>(size);
    KVOPoint point{static_cast<float>(x), static_cast<float>(y)};
    if (ipPageFindFieldAt(&request, page, &point)) {
      KVORect r = ipRectNormalised(request.result);
      printf("%.2f %.2f %.2f %.2f %s\n", r.left, r.bottom, r.right, r.top, request.tickBox ? "tick" : "text");
    } else {
      fprintf(stderr, "field: no blank at %g %g on page %d\n", x, y, index + 1);
      status = 3;
    }
  }
  if (page) {
    page->editCount = 0;
    ipPageRelease(page);
  }
  ipDocFree(doc);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("field", run, "ipdtool field [--password PW] IN PAGE X Y [--size S]   the fill-in blank at a point");
