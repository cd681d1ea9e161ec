// ipdtool export: the analysed pages of a document written as text through an output style.
//   ipdtool export --format text [--password PW] [--flags HEX[:HEX]] [--style TEMPLATE]
//                  [--no-dehyphen] IN OUT [PAGES]
// Each page goes through kvoPageOutputText with a built-in plain style (UTF-8, paragraphs
// ending in a line feed, a form feed after each page) or the style read from TEMPLATE.
// --flags sets the two analysis-flag words (default 740401:7); --no-dehyphen keeps words
// hyphenated at line ends. Exit 0; 3 when a page failed, the other pages written ("page N:
// error CODE: MESSAGE" on stderr); 2 with one line when the file, the options or PAGES are
// not usable (OUT is then not written).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "global/kvoOutputMap.h"
#include "global/prefs.h"
#include "global/prefsRead.h"
#include "global/prefsWrite.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoStyle.h"
#include "runway2/runway.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_runway.h"

namespace {

const char kUsage[] =
    "ipdtool export --format text [--password PW] [--flags HEX[:HEX]] [--style TEMPLATE] [--no-dehyphen] IN OUT "
    "[PAGES]";

bool parseFlags(const char* text, uint32_t* f1, uint32_t* f2) {
  char* end = nullptr;
  unsigned long a = strtoul(text, &end, 16);
  if (end == text || (*end && *end != ':')) return false;
  *f1 = static_cast<uint32_t>(a);
  if (*end == ':') {
    const char* second = end + 1;
    unsigned long b = strtoul(second, &end, 16);
    if (end == second || *end) return false;
    *f2 = static_cast<uint32_t>(b);
  }
  return true;
}

struct Style {
  KVOStyle* style = nullptr;
  OutputMap* map = nullptr;
  ~Style() {
    kvoStyleFree(style);
    kvoOutputMapFree(map);
  }
};

int exportText(const ipdtool::CommandLine& line) {
  uint32_t flags1 = kvoDefaultDocFlags, flags2 = kvoDefaultDocFlags2;
  if (line.has("flags") && !parseFlags(line.value("flags"), &flags1, &flags2)) {
    fprintf(stderr, "ipdtool: export: --flags wants HEX or HEX:HEX, not %s\n", line.value("flags"));
    return 2;
  }
  if (line.has("no-dehyphen")) flags1 &= ~0x1u;
  ipdtool::RunwayDoc rd;
  if (!rd.open("export", line.operands[0], line.value("password"))) return 2;
  Style st;
  st.style = kvoStyleCreate(rd.runway);
  st.map = kvoOutputMapCreate();
  if (!st.style || !st.map) {
    ipdtool::printError("export");
    return 2;
  }
  kvoStyleSetOutputMap(st.style, st.map);
  if (line.has("style")) {
    prefs* settings = nullptr;
    if (prefsReadFile(&settings, line.value("style"), nullptr, nullptr) || !settings) {
      fprintf(stderr, "ipdtool: export: cannot read style %s: %s\n", line.value("style"), kvoErrorMessage());
      return 2;
    }
    int rc = kvoStyleRead(st.style, rd.runway, settings);
    prefsFree(settings);
    if (rc) {
      ipdtool::printError("export");
      return 2;
    }
  }
  kvoDocSetFlags(rd.doc, flags1, flags2);
  std::vector<int32_t> wanted;
  if (!ipdtool::pageRangeIndexes("export", line.operands.size() == 3 ? line.operands[2] : "1-#",
                                 kvoDocGetNumPages(rd.doc), &wanted))
    return 2;
  std::string out;
  int status = 0;
  for (int32_t index : wanted) {
    kvoClearError();
    KVOPage* page = kvoDocGetPage(rd.doc, index);
    int32_t units = 0;
    istr text = page ? kvoPageOutputText(page, st.style, &units) : nullptr;
    if (!text) {
      int rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
      fprintf(stderr, "page %d: error %d: %s\n", index + 1, rc,
              kvoErrorMessage()[0] ? kvoErrorMessage() : kvoErrorText(rc));
      status = 3;
    } else {
      out += ipdtool::utf8Of(text, units);
      free(text);
    }
    out += '\f';
    kvoPageFree(page);
    kvoDocFreePages(rd.doc);  // a page's analysis is not needed again
  }
  FILE* f = fopen(line.operands[1], "wb");
  if (!f || fwrite(out.data(), 1, out.size(), f) != out.size()) {
    if (f) fclose(f);
    fprintf(stderr, "ipdtool: export: cannot write %s\n", line.operands[1]);
    return 2;
  }
  if (fclose(f) != 0) {
    fprintf(stderr, "ipdtool: export: cannot write %s\n", line.operands[1]);
    return 2;
  }
  return status;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"format", 1}, {"password", 1}, {"flags", 1}, {"style", 1}, {"no-dehyphen", 0}},
                                 &line))
    return 2;
  if (line.operands.size() < 2 || line.operands.size() > 3) {
    fprintf(stderr, "ipdtool: export: usage: %s\n", kUsage);
    return 2;
  }
  if (strcmp(line.value("format", "text"), "text") != 0) {
    fprintf(stderr, "ipdtool: export: unknown format %s (text)\n", line.value("format"));
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  int status = exportText(line);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("export", run, "ipdtool export --format text [--password PW] [--flags HEX[:HEX]] [--style TEMPLATE] [--no-dehyphen] IN OUT [PAGES]   analysed pages as text");
