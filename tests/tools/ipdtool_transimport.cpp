// ipdtool transimport: imports a translated translation file into the document it came from.
//   ipdtool transimport [--password PW] [--template CFG] [--text-template CFG] [--para ID]
//                       [--autofit] [--reset-spacing] [--replace-fonts] [--lang CODE]
//                       [--subs FILE] IN TRANSLATED OUT
// IN is the document saved with its text fields by transexport. The templates default to
// "transXML.cfg" and "transText.cfg" of the installation's translate folder; --subs reads font
// substitutions ("old -> new" lines) first. Prints "imported: N", for each font problem
// left unsolved, "problem<TAB>FONT<TAB>MISSING" (and then "kept problems: N", the list the
// document keeps), and for each imported paragraph whose text
// runs past its box's foot, "overset<TAB>page P<TAB>paragraph ID". Exit 0; 3 when nothing was imported (OUT is
// still written); 2 with one line (46 after the problems), and then no OUT.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfontfix.h"
#include "ipd/ipreplacedict.h"
#include "ipd/iptlautofit.h"
#include "ipd/iptltransflight.h"
#include "ipd/iptltransimport.h"
#include "ipd/iptltranslate.h"
#include "runway2/kvoDoc.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_runway.h"
#include "tests/tools/ipdtool_translate.h"

namespace {

int usage() {
  fprintf(stderr,
          "usage: ipdtool transimport [--password PW] [--template CFG] [--text-template CFG] [--para ID] [--autofit] "
          "[--reset-spacing] [--replace-fonts] [--lang CODE] [--subs FILE] IN TRANSLATED OUT\n");
  return 2;
}

struct Problems {
  std::vector<std::string> lines;
  std::vector<std::string> overset;
};

void noteOverset(int32_t page, int32_t paraId, void* data) {
  char line[64];
  snprintf(line, sizeof line, "overset\tpage %d\tparagraph %d", page, paraId);
  static_cast<Problems*>(data)->overset.push_back(line);
}

void noteProblem(IPFontAudit* list, const char* fontName, const char*, const uint16_t*, void* data) {
  auto* p = static_cast<Problems*>(data);
  std::u16string missing;
  for (const uint16_t* c = list ? list->missing : nullptr; c && *c; c++) missing += static_cast<char16_t>(*c);
  char* utf8 = istrtoUTF8Alloc(missing.c_str());
  p->lines.push_back(std::string("problem\t") + fontName + "\t" + (utf8 ? utf8 : ""));
  free(utf8);
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"password", 1},
                                  {"template", 1},
                                  {"text-template", 1},
                                  {"para", 1},
                                  {"autofit", 0},
                                  {"reset-spacing", 0},
                                  {"replace-fonts", 0},
                                  {"lang", 1},
                                  {"subs", 1}},
                                 &line) ||
      line.operands.size() != 3)
    return usage();
  const char* in = line.operands[0];
  const char* translated = line.operands[1];
  const char* out = line.operands[2];
  if (!ipdtool::outputFolderExists("transimport", out)) return 2;
  if (ipdtool::engineStart()) return 2;
  ipdtool::useSystemFonts();
  ipSetMakeTextLines(1);
  int status = 0;
  {
    ipdtool::RunwayDoc rd;
    if (!rd.open("transimport", in, line.value("password"))) {
      ipdtool::engineEnd();
      return 2;
    }
    IPDoc* doc = kvoDocGetIPDoc(rd.doc);
    KVOEditHooks hooks{};
    kvoDocGetEditHooks(rd.doc, &hooks);
    hooks.releasePage = kvoDocReleasePageWhole;
    TransImportRequest rq{};
    rq.doc = doc;
    rq.firstPage = 0;
    rq.lastPage = doc->pageCount - 1;
    snprintf(rq.targetLang, sizeof rq.targetLang, "%s", line.value("lang", ""));
    snprintf(rq.templatePath, sizeof rq.templatePath, "%s",
             ipdtool::translateTemplatePath(line.value("template"), "transXML.cfg").c_str());
    snprintf(rq.textTemplatePath, sizeof rq.textTemplatePath, "%s",
             ipdtool::translateTemplatePath(line.value("text-template"), "transText.cfg").c_str());
    rq.hooks = &hooks;
    IPAutoFit fit;
    ipTLAutoFitInit(&fit);
    fit.doShrink = fit.shrinkFonts = 1;
    if (line.has("autofit")) rq.autoFit = &fit;
    rq.resetSpacing = line.has("reset-spacing") ? 1 : 0;
    rq.replaceMissingFonts = line.has("replace-fonts") ? 1 : 0;
    rq.detectTables = 1;
    rq.bidi = static_cast<uint8_t>(ipGetBidi());
    if (const char* para = line.value("para")) {
      rq.oneParagraph = 1;
      rq.paraId = atoi(para);
    }
    Problems problems;
    rq.fontCallback = noteProblem;
    rq.fontCallbackData = &problems;
    rq.oversetCallback = noteOverset;
    rq.oversetData = &problems;
    if (const char* subs = line.value("subs")) {
      if (ipReplaceDictReadFile(doc, subs) != 0) {
        ipdtool::printError((std::string("transimport: ") + subs).c_str());
        ipdtool::engineEnd();
        return 2;
      }
    }
    int rc = ipTranslateImportChecked(&rq, translated);
    for (const std::string& p : problems.lines) printf("%s\n", p.c_str());
    // The check's list stays with the document (the program's font problem dialog reads it).
    int32_t kept = 0;
    if (rc == 46 && ipDocGetFontProblems(doc, &kept)) printf("kept problems: %d\n", kept);
    if (rc) {
      ipdtool::printError("transimport");
      status = 2;
    } else {
      printf("imported: %d\n", rq.importedCount);
      for (const std::string& o : problems.overset) printf("%s\n", o.c_str());
      status = ipdtool::saveWithFields("transimport", doc, out);
      if (status == 0 && rq.importedCount == 0) status = 3;
    }
  }
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("transimport", run,
                "ipdtool transimport [--password PW] [--template CFG] [--text-template CFG] [--para ID] [--autofit] "
                "[--reset-spacing] [--replace-fonts] [--lang CODE] [--subs FILE] IN TRANSLATED OUT   import a "
                "translated file");
