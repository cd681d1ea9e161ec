// ipdtool pdfa: saves a document as PDF/A (mode 1 unless --mode gives another: 4 and 5 part 2,
// 7 and 8 part 3); prints "font NAME ACTION" per font of the input (ACTION: embedded, replaced,
// dropped or "kept: not embedded"), "lost N characters" when replacement fonts lacked some
// (exit 3), "image N G converted|kept REASON" per image XObject of the input that PDF/A does not
// take as it is (exit 3 when one was kept), "not conforming: REASON" for what keeps the saved
// file from conforming (a font left unembedded, a form that still asks readers to make its
// appearances; exit 3), and "pdfa: yes|no": yes when the saved file declares PDF/A and nothing
// keeps it from conforming.
//   ipdtool pdfa IN OUT [--mode N] [--password PW]
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "global/kvoColor.h"
#include "global/kvoError.h"
#include "global/file.h"
#include "ipd/ipacroform.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontfix.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipfontpdfa.h"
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

// The document's fonts by name: whether every font of the name carries its program.
std::map<std::string, bool> fontsOf(IPDoc* doc) {
  std::map<std::string, bool> out;
  int32_t n = 0;
  FontListEntry* list = ipDocGetFontList(doc, &n);
  for (int32_t i = 0; list && i < n; i++) {
    const bool embedded = ipFontIsEmbeddedDict(doc, list[i].fontDict);
    auto it = out.find(list[i].name);
    if (it == out.end()) out[list[i].name] = embedded;
    else it->second = it->second && embedded;
  }
  kvoClearError();
  return out;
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
  std::map<std::string, bool> before;
  int32_t lost = 0;
  std::vector<KVOPDFAImageNote> images;
  IPDoc* doc = ipdtool::openDocument(cl.operands[0], cl.value("password"));
  if (!doc) {
    status = 2;
  } else {
    before = fontsOf(doc);
    ipTextPDFALostCharacters(true);
    ipSetPDFAMode(mode);
    status = savePDFA(doc, cl.operands[1]);
    lost = ipTextPDFALostCharacters(true);
    images = kvoPDFAImageNotes();
    ipSetPDFAMode(0);
    ipDocFree(doc);
  }
  if (status == 0) {
    IPDoc* saved = ipdtool::openDocument(cl.operands[1], nullptr);
    if (!saved) {
      status = 2;
    } else {
      // Per font of the input: "replaced" (its program was not embedded; an embedded font of the
      // name took its place), "embedded" (kept, its sets written), or "kept: not embedded".
      const std::map<std::string, bool> after = fontsOf(saved);
      // What stands in the way of conformance, each named; the file is then not called PDF/A.
      std::vector<std::string> faults;
      for (const auto& [name, embedded] : before) {
        auto it = after.find(name);
        const bool nowEmbedded = it != after.end() && it->second;
        const bool kept = !embedded && !nowEmbedded && it != after.end();
        printf("font %s %s\n", name.c_str(),
               embedded ? "embedded" : nowEmbedded ? "replaced" : !kept ? "dropped" : "kept: not embedded");
        if (kept) faults.push_back("font " + name + " is not embedded");
      }
      for (const auto& [name, embedded] : after)
        if (!embedded && !before.count(name)) faults.push_back("font " + name + " is not embedded");
      if (ipDocNeedsAppearances(saved)) faults.push_back("the form asks readers to make its appearances (NeedAppearances)");
      if (lost > 0) {
        printf("lost %d characters\n", lost);
        status = 3;
      }
      for (const KVOPDFAImageNote& n : images) {
        printf("image %u %u %s %s\n", n.objNum, n.gen, n.converted ? "converted" : "kept", n.reason.c_str());
        if (!n.converted) status = 3;
      }
      for (const std::string& f : faults) printf("not conforming: %s\n", f.c_str());
      if (!faults.empty()) status = 3;
      printf("pdfa: %s\n", ipDocIsPDFA(saved) && faults.empty() ? "yes" : "no");
      ipDocFree(saved);
    }
  }
  kvoColorTerm();
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("pdfa", run, "ipdtool pdfa IN OUT [--mode N]   save as PDF/A; prints pdfa: yes when the saved file declares it");
