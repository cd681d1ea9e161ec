// ipdtool flightcheck: the flight check of a document, one record a line:
// "PAGE<TAB>KIND<TAB>TEXT<TAB>LABEL" with PAGE from 1; --text checks text boxes only (the
// interface's quick mode), else images too. Exit 0 with no records, 3 with records.
//   ipdtool flightcheck FILE [--text]
#include <cstdio>

#include "ipd/ipdoc.h"
#include "ipd/ipflightcheck.h"
#include "tests/tools/ipdtool.h"

namespace {

int run(int argc, char** argv) {
  ipdtool::CommandLine cl;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"text", 0}}, &cl) || cl.operands.size() != 1) {
    fprintf(stderr, "ipdtool: flightcheck: usage: ipdtool flightcheck FILE [--text]\n");
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  int status = 0;
  IPDoc* doc = ipdtool::openDocument(cl.operands[0], nullptr);
  IPFlightCheck* fc = doc ? ipFlightCheckCreate() : nullptr;
  if (!doc) {
    status = 2;
  } else if (!fc) {
    ipdtool::printError("flightcheck");
    status = 2;
  } else {
    fc->mode = cl.has("text") ? 1 : 0;
    if (ipFlightCheckDoc(fc, doc, 1) != 0) {
      ipdtool::printError("flightcheck");
      status = 2;
    }
    for (int32_t i = 0; status == 0 && i < fc->count; i++) {
      IPFlightCheckItem* item = ipFlightCheckGetItem(fc, i);
      printf("%d\t%d\t%s\t%s\n", item->page + 1, item->kind, ipFlightCheckItemText(item), item->label);
    }
    if (status == 0 && fc->count) status = 3;
  }
  ipFlightCheckFree(fc);
  ipDocFree(doc);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("flightcheck", run, "ipdtool flightcheck FILE [--text]   flight check: PAGE<TAB>KIND<TAB>TEXT<TAB>LABEL");
