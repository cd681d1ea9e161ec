// ipdtool transflip: mirrors the arrangement of pages horizontally (text boxes and paths move to
// their mirrored place and keep their reading direction; images are mirrored), then saves.
//   ipdtool transflip [--password PW] IN OUT [PAGES]
// PAGES is a page range ("1-3,7"); all pages by default. Exit 0; 2 with one line.
#include <cstdio>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ippageflip.h"
#include "runway2/kvoDoc.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_runway.h"
#include "tests/tools/ipdtool_translate.h"

namespace {

int usage() {
  fprintf(stderr, "usage: ipdtool transflip [--password PW] IN OUT [PAGES]\n");
  return 2;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}}, &line) || line.operands.size() < 2 ||
      line.operands.size() > 3)
    return usage();
  const char* in = line.operands[0];
  const char* out = line.operands[1];
  if (!ipdtool::outputFolderExists("transflip", out)) return 2;
  if (ipdtool::engineStart()) return 2;
  ipdtool::useSystemFonts();
  ipSetMakeTextLines(1);
  int status = 0;
  {
    ipdtool::RunwayDoc rd;
    if (!rd.open("transflip", in, line.value("password"))) {
      ipdtool::engineEnd();
      return 2;
    }
    IPDoc* doc = kvoDocGetIPDoc(rd.doc);
    std::vector<int32_t> pages;
    if (line.operands.size() == 3) {
      if (!ipdtool::pageRangeIndexes("transflip", line.operands[2], doc->pageCount, &pages)) {
        ipdtool::engineEnd();
        return 2;
      }
    } else {
      for (int32_t i = 0; i < doc->pageCount; i++) pages.push_back(i);
    }
    KVOEditHooks hooks{};
    kvoDocGetEditHooks(rd.doc, &hooks);
    // Pages keep their text boxes until the document is saved.
    hooks.releasePage = nullptr;
    for (int32_t index : pages) {
      IPPage* page = ipDocGetPage(doc, index);
      if (page && hooks.beginEdit && hooks.beginEdit(hooks.doc, index) != 0) kvoClearError();
      int rc = page ? ipPageFlipHorizontal(page) : kvoErrorCode();
      if (page) ipPageRelease(page);
      if (rc) {
        ipdtool::printError(("transflip: page " + std::to_string(index + 1)).c_str());
        status = 2;
        break;
      }
    }
    if (status == 0) status = ipdtool::saveWithFields("transflip", doc, out);
  }
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("transflip", run,
                "ipdtool transflip [--password PW] IN OUT [PAGES]   mirror the arrangement of pages horizontally");
