// ipdtool outlines: turns the text of every page into glyph outlines and saves the document.
//   ipdtool outlines IN OUT [--password PW]
// One line per page: "page N: converted T kept K" (text objects turned into paths, text objects
// left: invisible text, Type 3 fonts, fonts without any program). Exit 0; 3 when text whose font
// has no program was kept; 2 with one line on failure (OUT untouched).
#include <cstdio>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfont.h"
#include "ipd/ippage.h"
#include "ipd/iprawfont.h"
#include "ipd/ipserialise.h"
#include "ipd/iptextoutline.h"
#include "ipd/ipvisual.h"
#include "tests/tools/ipdtool.h"

namespace {

// Text objects of the page, and how many of them have a font without program.
void countText(IPPage* page, int* text, int* noProgram) {
  *text = *noProgram = 0;
  int code = 0;
  for (IPVis* v = ipPageGetFirstVisObject(page, &code); v; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_TEXT) continue;
    (*text)++;
    if (v->u.text.font && !ipFontGetRawFont(v->u.text.font)) (*noProgram)++;
  }
  kvoClearError();
}

int run(int argc, char** argv) {
  ipdtool::CommandLine cl;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}}, &cl) || cl.operands.size() != 2) {
    fprintf(stderr, "ipdtool: outlines: usage: ipdtool outlines IN OUT [--password PW]\n");
    return 2;
  }
  const char* out = cl.operands[1];
  if (!ipdtool::outputFolderExists("outlines", out)) return 2;
  if (ipdtool::engineStart()) return 2;
  IPDoc* doc = ipdtool::openDocument(cl.operands[0], cl.value("password"));
  if (!doc) {
    ipdtool::engineEnd();
    return 2;
  }
  const int32_t n = ipDocGetPageCount(doc);
  std::vector<IPPage*> pages;
  std::vector<int> before(static_cast<size_t>(n > 0 ? n : 0));
  int status = 0;
  for (int32_t i = 0; i < n && !status; i++) {
    IPPage* page = ipDocGetPage(doc, i);
    if (!page) {
      ipdtool::printError(cl.operands[0]);
      status = 2;
      break;
    }
    pages.push_back(page);
    int dummy = 0;
    countText(page, &before[static_cast<size_t>(i)], &dummy);
  }
  if (!status && ipDocCreateTextOutlines(doc) != 0) {
    ipdtool::printError("outlines");
    status = 2;
  }
  bool keptWithoutProgram = false;
  for (int32_t i = 0; i < n && !status; i++) {
    int after = 0, noProgram = 0;
    countText(pages[static_cast<size_t>(i)], &after, &noProgram);
    printf("page %d: converted %d kept %d\n", i + 1, before[static_cast<size_t>(i)] - after, after);
    keptWithoutProgram = keptWithoutProgram || noProgram > 0;
  }
  if (!status && ipdtool::saveDocument(doc, out, {}, 1) != 0) status = 2;
  for (IPPage* p : pages) ipPageRelease(p);
  ipDocFree(doc);
  ipdtool::engineEnd();
  return status ? status : keptWithoutProgram ? 3 : 0;
}

}  // namespace

IPDTOOL_COMMAND("outlines", run, "ipdtool outlines IN OUT   turns the text of every page into glyph outlines");
