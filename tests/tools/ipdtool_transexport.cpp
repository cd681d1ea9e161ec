// ipdtool transexport: exports the text of a document for translation.
//   ipdtool transexport [--password PW] [--template CFG] [--pages RANGE] [--marked] [--slice N]
//                       IN OUT SAVED
//   ipdtool transexport --count [--textplus] [--password PW] IN
// OUT is written by the template (default "transXML.cfg" of the installation's translate
// folder; a CFG that is not a file is looked up there too). Every exported paragraph gets a
// text field; SAVED, the document with its fields (layout level 2), is written after each
// slice of N pages (default: the whole range at once). Prints "slice FIRST-LAST" per slice
// and "stories: S paragraphs: P"; with --count, "words: W letters: L".
// Exit 0; 2 with one clear line.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "global/appshell.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/iptltranslate.h"
#include "runway2/kvoDoc.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_runway.h"
#include "tests/tools/ipdtool_translate.h"

namespace {

int usage() {
  fprintf(stderr,
          "usage: ipdtool transexport [--password PW] [--template CFG] [--pages RANGE] [--marked] [--slice N] IN OUT "
          "SAVED\n       ipdtool transexport --count [--textplus] [--password PW] IN\n");
  return 2;
}

int count(const ipdtool::CommandLine& line) {
  if (line.operands.size() != 1) return usage();
  ipdtool::RunwayDoc rd;
  if (!rd.open("transexport", line.operands[0], line.value("password"))) return 2;
  IPDoc* doc = kvoDocGetIPDoc(rd.doc);
  KVOEditHooks hooks{};
  kvoDocGetEditHooks(rd.doc, &hooks);
  // A page counted goes whole again: a long document is counted in little memory.
  hooks.releasePage = kvoDocReleasePageWhole;
  int32_t letters = 0;
  int32_t words = ipTranslateCountWords(doc, 0, doc->pageCount - 1, &hooks, line.has("textplus") ? 1 : 0, &letters);
  printf("words: %d letters: %d\n", words, letters);
  return 0;
}

int exportDoc(const ipdtool::CommandLine& line) {
  if (line.operands.size() != 3) return usage();
  const char* in = line.operands[0];
  const char* out = line.operands[1];
  const char* saved = line.operands[2];
  if (!ipdtool::outputFolderExists("transexport", out) || !ipdtool::outputFolderExists("transexport", saved)) return 2;
  int32_t slice = 0;
  if (const char* n = line.value("slice")) {
    char* end = nullptr;
    long v = strtol(n, &end, 10);
    if (!end || *end || v <= 0 || v > 1000000) {
      fprintf(stderr, "ipdtool: transexport: --slice %s: not a positive number\n", n);
      return 2;
    }
    slice = static_cast<int32_t>(v);
  }
  std::string templ = ipdtool::translateTemplatePath(line.value("template"), "transXML.cfg");
  ipdtool::RunwayDoc rd;
  if (!rd.open("transexport", in, line.value("password"))) return 2;
  IPDoc* doc = kvoDocGetIPDoc(rd.doc);
  std::vector<int32_t> pages;
  if (!ipdtool::pageRangeIndexes("transexport", line.value("pages", "1-#"), doc->pageCount, &pages)) return 2;
  if (pages.empty()) return usage();
  int32_t first = *std::min_element(pages.begin(), pages.end());
  int32_t last = *std::max_element(pages.begin(), pages.end());
  IPTranslate* t = ipTranslateBegin(doc, out, templ.c_str());
  if (!t) {
    ipdtool::printError(("transexport: " + templ).c_str());
    return 2;
  }
  KVOEditHooks hooks{};
  kvoDocGetEditHooks(rd.doc, &hooks);
  // A page done is written with its text boxes and their fields (layout level 2) and let go.
  hooks.releasePage = kvoDocReleasePageWhole;
  int32_t level = ipGetLayoutInfoLevel();
  ipSetLayoutInfoLevel(2);
  ipTranslateSetEditHooks(t, &hooks);
  ipTranslateSetMarkedOnly(t, line.has("marked") ? 1 : 0);
  if (slice == 0) slice = last - first + 1;
  int status = 0;
  int32_t stories = 0;
  bool continuing = false;
  while (first <= last) {
    int32_t sliceLast = first + std::min(slice, last - first);
    bool finishing = sliceLast >= last;
    ipTranslateSetPageRange(t, first, sliceLast);
    if (ipTranslateExport(t, continuing, finishing) != 0) {
      ipdtool::printError("transexport");
      status = 2;
      break;
    }
    stories += t->storiesWritten;
    printf("slice %d-%d\n", first + 1, sliceLast + 1);
    if ((status = ipdtool::saveWithFields("transexport", doc, saved)) != 0) break;
    continuing = true;
    first = sliceLast + 1;
  }
  int32_t paragraphs = t->parasWritten;
  ipTranslateEnd(t);
  ipSetLayoutInfoLevel(level);
  if (status) {
    remove(out);
    return status;
  }
  printf("stories: %d paragraphs: %d\n", stories, paragraphs);
  return 0;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"password", 1},
                                  {"template", 1},
                                  {"pages", 1},
                                  {"marked", 0},
                                  {"slice", 1},
                                  {"count", 0},
                                  {"textplus", 0}},
                                 &line))
    return usage();
  if (ipdtool::engineStart()) return 2;
  ipSetMakeTextLines(1);
  int status = line.has("count") ? count(line) : exportDoc(line);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("transexport", run,
                "ipdtool transexport [--password PW] [--template CFG] [--pages RANGE] [--marked] [--slice N] IN OUT "
                "SAVED   export text for translation\n"
                "ipdtool transexport --count [--textplus] [--password PW] IN   words and letters of the stories");
