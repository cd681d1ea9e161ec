// ipdtool pdfa: saves a document as PDF/A (mode 1 unless --mode gives another: 4 and 5 part 2,
// 7 and 8 part 3); prints "pdfa: PART CONFORMANCE" read back from the saved file's intent.
//   ipdtool pdfa IN OUT [--mode N] [--password PW]
#include <cstdio>
#include <cstdlib>

#include "ipd/ipdoc.h"
#include "ipd/ippdfa.h"
#include "ipd/ipsettings.h"
#include "tests/tools/ipdtool.h"

namespace {

int run(int argc, char** argv) {
  ipdtool::CommandLine cl;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"mode", 1}, {"password", 1}}, &cl) || cl.operands.size() != 2) {
    fprintf(stderr, "ipdtool: pdfa: usage: ipdtool pdfa IN OUT [--mode N] [--password PW]\n");
    return 2;
  }
  int mode = atoi(cl.value("mode", "1"));
  if (mode <= 0) {
    fprintf(stderr, "ipdtool: pdfa: --mode must be a positive number\n");
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  int status = 0;
  IPDoc* doc = ipdtool::openDocument(cl.operands[0], cl.value("password"));
  if (!doc) {
    status = 2;
  } else {
    ipSetPDFAMode(mode);
    status = ipdtool::saveDocument(doc, cl.operands[1], {});
    ipSetPDFAMode(0);
    ipDocFree(doc);
  }
  if (status == 0) {
    IPDoc* saved = ipdtool::openDocument(cl.operands[1], nullptr);
    if (!saved) {
      status = 2;
    } else {
      printf("pdfa: %s\n", ipDocIsPDFA(saved) ? "yes" : "no");
      ipDocFree(saved);
    }
  }
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("pdfa", run, "ipdtool pdfa IN OUT [--mode N]   save as PDF/A; prints pdfa: yes when the saved file declares it");
