// ipdtool words: the words of a document's pages as the Runway page analysis finds them.
//   ipdtool words [--password PW] IN [PAGES]
// For each page (PAGES as "1-3,7,10-#", all pages by default) its word text (words of a line
// parted by a space, lines by a line feed, ligatures expanded) as UTF-8, and a form feed
// after each page. Exit 0; 3 when a page's words could not be built (named on stderr); 2 with
// one line on stderr when the file cannot be read or PAGES is not a range of the document.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "runway2/kvoPage.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_runway.h"

namespace {

int words(const ipdtool::CommandLine& line) {
  ipdtool::RunwayDoc rd;
  if (!rd.open("words", line.operands[0], line.value("password"))) return 2;
  int32_t pages = kvoDocGetNumPages(rd.doc);
  std::vector<int32_t> wanted;
  if (line.operands.size() == 2) {
    if (!ipdtool::pageRangeIndexes("words", line.operands[1], pages, &wanted)) return 2;
  } else {
    for (int32_t i = 0; i < pages; i++) wanted.push_back(i);
  }
  int status = 0;
  for (int32_t index : wanted) {
    kvoClearError();
    KVOPage* page = kvoDocGetPage(rd.doc, index);
    istr text = page ? kvoPageGetText(page) : nullptr;
    if (!text && kvoErrorCode()) {
      fprintf(stderr, "page %d: %s: %s\n", index + 1, kvoErrorText(kvoErrorCode()), kvoErrorMessage());
      status = 3;
    }
    std::string utf8 = ipdtool::utf8Of(text);
    free(text);
    utf8 += '\f';
    fwrite(utf8.data(), 1, utf8.size(), stdout);
    kvoPageFree(page);
  }
  return status;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}}, &line)) return 2;
  if (line.operands.empty() || line.operands.size() > 2) {
    fprintf(stderr, "ipdtool: words: usage: ipdtool words [--password PW] IN [PAGES]\n");
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  int status = words(line);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("words", run, "ipdtool words [--password PW] IN [PAGES]   the words of the pages (page analysis)");
