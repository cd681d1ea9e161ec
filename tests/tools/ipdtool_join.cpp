// ipdtool join: joins PDF files, portfolios and JPEG/PNG/TIFF/BMP images into one PDF, in the
// order given, and prints "pages: N". The first file's outline is kept and each later file's
// outline becomes a "Bookmarks from <file>" branch. An image gets a page of its own (594 x 828
// points, cropped to the image). On failure OUT is not written and nothing is left in the
// temporary folder.
//   ipdtool join OUT IN...
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "global/file.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinsert.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "tests/tools/ipdtool.h"

namespace {

// A one-page blank template of the image page's size, saved to a temporary file.
int makeTemplate(char* path, size_t size) {
  if (kvoTmpNameExt(path, size, ".pdf")) return 2;
  int rc = ipDocSaveBlank(path, IP_IMAGE_PAGE_WIDTH, IP_IMAGE_PAGE_HEIGHT, 1);
  if (rc) unlink(path);
  return rc ? 2 : 0;
}

int run(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "ipdtool: join: usage: ipdtool join OUT IN...\n");
    return 2;
  }
  if (!ipdtool::outputFolderExists("join", argv[2])) return 2;
  if (ipdtool::engineStart()) return 2;
#ifdef TARVO_RESOURCES_DIR
  // The build tree's resources (the portfolio placeholder) when no installation says otherwise.
  if (!getenv("TARVO_HOME")) ipSetResourceFolder(TARVO_RESOURCES_DIR);
#endif
  int status = 0;
  char templatePath[KVO_PATH_SIZE] = "";
  if (makeTemplate(templatePath, sizeof templatePath)) {
    ipdtool::printError("join: template");
    ipdtool::engineEnd();
    return 2;
  }
  IPDoc* result = ipDocJoinFiles(argv + 3, argc - 3, templatePath, nullptr, 0);
  if (!result) {
    ipdtool::printError("join");
    status = 2;
  } else if (ipDocSave(argv[2], result, 0, 0, 0, 0, 0)) {
    ipdtool::printError("join: save");
    status = 2;
  } else {
    printf("pages: %d\n", ipDocGetPageCount(result));
  }
  ipDocFree(result);
  unlink(templatePath);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("join", run, "ipdtool join OUT IN...   joins PDFs, portfolios and images into OUT; prints pages: N");
