// ipdtool portfolio: makes a portfolio of the files (PDFs and the file kinds a portfolio takes;
// others are left out), saves it to OUT, opens it again and lists its entries in display order:
// "INDEX<TAB>KIND<TAB>NAME" (KIND 0 no extension, 1 PDF, 2 image, 3 audio or video, 4 other).
// Exit 3 when files were left out.
//   ipdtool portfolio OUT FILE...
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "global/file.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdoccollection.h"
#include "ipd/ipdocinsert.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "tests/tools/ipdtool.h"

namespace {

int run(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "ipdtool: portfolio: usage: ipdtool portfolio OUT FILE...\n");
    return 2;
  }
  if (!ipdtool::outputFolderExists("portfolio", argv[2])) return 2;
  if (ipdtool::engineStart()) return 2;
#ifdef TARVO_RESOURCES_DIR
  // The build tree's resources (the portfolio placeholder) when no installation says otherwise.
  if (!getenv("TARVO_HOME")) ipSetResourceFolder(TARVO_RESOURCES_DIR);
#endif
  char base[KVO_PATH_SIZE];
  int status = 0;
  if (kvoTmpNameExt(base, sizeof base, ".pdf") || ipDocSaveBlank(base, IP_IMAGE_PAGE_WIDTH, IP_IMAGE_PAGE_HEIGHT)) {
    ipdtool::printError("portfolio: blank base document");
    unlink(base);
    ipdtool::engineEnd();
    return 2;
  }
  int32_t leftOut = 0;
  IPDoc* made = ipDocCreateCollection(argv + 3, argc - 3, base, &leftOut);
  if (!made) {
    ipdtool::printError("portfolio: create");
    status = 2;
  } else if (ipdtool::saveDocument(made, argv[2], {}) != 0) {
    status = 2;
  }
  ipDocFree(made);
  unlink(base);
  if (!status) {
    IPDoc* again = ipDocOpen(argv[2]);
    int32_t n = 0;
    IPCollectionEntry* e = again ? ipDocGetCollectionEntries(again, &n) : nullptr;
    if (!again || n == 0) {
      ipdtool::printError("portfolio: reopen");
      status = 2;
    }
    for (int32_t i = 0; i < n; i++) printf("%d\t%d\t%s\n", i, e[i].kind, e[i].name);
    ipDocFree(again);
  }
  if (!status && leftOut) {
    fprintf(stderr, "ipdtool: portfolio: %d file%s left out\n", leftOut, leftOut == 1 ? "" : "s");
    status = 3;
  }
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("portfolio", run, "ipdtool portfolio OUT FILE...   makes a portfolio; lists INDEX<TAB>KIND<TAB>NAME");
