// ipdtool pdfa: saves a document as PDF/A (mode 1 unless --mode gives another: 4 and 5 part 2,
// 7 and 8 part 3); prints "pdfa: PART CONFORMANCE" read back from the saved file's intent.
//   ipdtool pdfa IN OUT [--mode N] [--password PW]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "global/kvoColor.h"
#include "global/kvoError.h"
#include "global/file.h"
#include "ipd/ipdoc.h"
#include "ipd/ippdfa.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "runway2/kvopdfa.h"
#include "tests/tools/ipdtool.h"

namespace {

// The PDF/A save with the application's picture callbacks and document-image hook.
int savePDFA(IPDoc* doc, const char* out) {
  IPSerialise* s = ipSerialiseCreate(out, doc);
  int rc = s ? 0 : 2;
  if (s) {
    ipSerialiseSetOptions(s, 0, 0, 0, 0, 1);
    ipSerialiseSetCallbacks(s, nullptr, kvoMakeImagesPDFACompatible, kvoRenderForPDFA, kvoReplaceObjectByPicture,
                            nullptr);
    rc = ipSerialise(s) ? 2 : 0;
  }
  if (rc) ipdtool::printError((std::string("cannot save ") + out).c_str());
  return rc;
}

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
  if (!ipdtool::outputFolderExists("pdfa", cl.operands[1])) return 2;
  if (ipdtool::engineStart()) return 2;
  // Colours converted as the program converts them: CMYK through the installation's CMYK
  // profile when it carries one, as the window program sets it up.
  char profile[1024];
  ipGetResourcePath("profiles/USWebCoatedSWOP.icc", profile, sizeof profile);
  if (kvoFileExists(profile) && kvoColorInit(profile) != 0) ipdtool::printError("colour profile");
  kvoClearError();
  int status = 0;
  IPDoc* doc = ipdtool::openDocument(cl.operands[0], cl.value("password"));
  if (!doc) {
    status = 2;
  } else {
    ipSetPDFAMode(mode);
    status = savePDFA(doc, cl.operands[1]);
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
  kvoColorTerm();
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("pdfa", run, "ipdtool pdfa IN OUT [--mode N]   save as PDF/A; prints pdfa: yes when the saved file declares it");
