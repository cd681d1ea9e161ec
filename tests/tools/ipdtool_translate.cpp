// ipdtool translate: translates one page through a machine-translation service.
//   ipdtool translate [--password PW] --endpoint URL --key KEY [--ca FILE] --to CODE [--page N]
//                     [--flip] IN OUT
//   ipdtool translate --endpoint URL --key KEY [--ca FILE] --languages | --usage
// URL is the service's https base address (requests go to URL + "translate?...", "languages?..."
// and "usage?..."); --ca names the PEM file of anchors its certificate is checked against. The
// key is sent only in the request header. Prints "detected: LANG", "requests: R" and
// "imported: N"; --languages prints "CODE<TAB>NAME<TAB>NATIVE<TAB>DIR" per language, --usage the
// service's message. Exit 0; 2 with one line (the service's text when it refused).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ippageflip.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/iptransmt.h"
#include "runway2/kvoDoc.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_runway.h"
#include "tests/tools/ipdtool_translate.h"

namespace {

int usage() {
  fprintf(stderr,
          "usage: ipdtool translate [--password PW] --endpoint URL --key KEY [--ca FILE] --to CODE [--page N] [--flip] "
          "IN OUT\n       ipdtool translate --endpoint URL --key KEY [--ca FILE] --languages | --usage\n");
  return 2;
}

int failed(const char* text) {
  fprintf(stderr, "ipdtool: translate: %s\n", text);
  return 2;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"password", 1},
                                  {"endpoint", 1},
                                  {"key", 1},
                                  {"ca", 1},
                                  {"to", 1},
                                  {"page", 1},
                                  {"flip", 0},
                                  {"languages", 0},
                                  {"usage", 0}},
                                 &line))
    return usage();
  const char* endpoint = line.value("endpoint");
  const char* key = line.value("key");
  if (!endpoint || !key) return usage();
  // Only https: the key must not travel in the clear.
  if (strncmp(endpoint, "https://", 8) != 0) return failed("--endpoint: not an https address");
  MTSettings s;
  ipMTSettingsInit(&s);
  snprintf(s.serviceBase, sizeof s.serviceBase, "%s", endpoint + 8);
  snprintf(s.key, sizeof s.key, "%s", key);
  if (const char* ca = line.value("ca")) snprintf(s.caFile, sizeof s.caFile, "%s", ca);
  bool listing = line.has("languages") || line.has("usage");
  if (listing ? !line.operands.empty() : line.operands.size() != 2 || !line.value("to")) return usage();
  if (ipdtool::engineStart()) return 2;
  int status = 0;
  if (line.has("languages")) {
    MTRequest rq{&s, ""};
    int32_t count = 0;
    MTLanguage* list = ipMTGetLanguages(&rq, &count);
    if (!list && rq.errorText[0]) status = failed(rq.errorText);
    for (int32_t i = 0; i < count; i++)
      printf("%s\t%s\t%s\t%s\n", list[i].code, list[i].name, list[i].nativeName, list[i].dir);
    free(list);
  } else if (line.has("usage")) {
    MTRequest rq{&s, ""};
    char* message = ipMTGetUsage(&rq);
    if (message) printf("%s\n", message);
    else status = failed(rq.errorText[0] ? rq.errorText : "the service gave no usage report");
    free(message);
  } else {
    ipSetMakeTextLines(1);
    ipdtool::useSystemFonts();
    const char* in = line.operands[0];
    const char* out = line.operands[1];
    snprintf(s.target.code, sizeof s.target.code, "%s", line.value("to"));
    snprintf(s.templatePath, sizeof s.templatePath, "%s",
             ipdtool::translateTemplatePath(nullptr, "autotransXML.cfg").c_str());
    s.flipPage = line.has("flip") ? 1 : 0;
    ipdtool::RunwayDoc rd;
    if (!ipdtool::outputFolderExists("translate", out) || !rd.open("translate", in, line.value("password"))) {
      ipdtool::engineEnd();
      return 2;
    }
    IPDoc* doc = kvoDocGetIPDoc(rd.doc);
    long number = strtol(line.value("page", "1"), nullptr, 10);
    if (number < 1 || number > doc->pageCount) {
      ipdtool::engineEnd();
      return failed("--page: no such page");
    }
    int32_t index = static_cast<int32_t>(number - 1);
    KVOEditHooks hooks{};
    kvoDocGetEditHooks(rd.doc, &hooks);
    IPPage* page = ipDocGetPage(doc, index);
    if (page && hooks.beginEdit(hooks.doc, index) != 0) kvoClearError();
    int rc = page ? 0 : kvoErrorCode();
    // A language written the other way reads better on the mirrored page.
    if (page && s.flipPage) rc = ipPageFlipHorizontal(page);
    if (!rc && page) rc = ipMTTranslatePage(&s, page);
    if (rc) {
      status = failed(s.errorText[0] ? s.errorText : kvoErrorMessage() ? kvoErrorMessage() : "failed");
    } else {
      printf("detected: %s\nrequests: %d\nimported: %d\n", s.detectedLanguage, s.requestCount, s.importedCount);
      status = ipdtool::saveWithFields("translate", doc, out);
    }
    if (page) ipPageRelease(page);
  }
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("translate", run,
                "ipdtool translate [--password PW] --endpoint URL --key KEY [--ca FILE] --to CODE [--page N] [--flip] IN "
                "OUT   translate a page through a machine-translation service\n"
                "ipdtool translate --endpoint URL --key KEY [--ca FILE] --languages | --usage   the service's "
                "languages or usage");
