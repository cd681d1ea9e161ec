// ipdtool swatches: the document's colour catalogue.
//   ipdtool swatches [--password PW] IN
// One line per entry: "NUMBER KIND RRGGBB text|path" (KIND the colour space's short name,
// RRGGBB the colour as shown; "text" for a colour met on text, black and red included).
// Exit 0; 3 when no catalogue could be built; 2 with one line on stderr when the file cannot
// be read.
#include <cstdio>

#include "global/kvoError.h"
#include "ipd/ipcolourarray.h"
#include "ipd/ipdoc.h"
#include "tests/tools/ipdtool.h"

namespace {

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}}, &line)) return 2;
  if (line.operands.size() != 1) {
    fprintf(stderr, "ipdtool: swatches: usage: ipdtool swatches [--password PW] IN\n");
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  IPDoc* doc = ipdtool::openDocument(line.operands[0], line.value("password"));
  if (!doc) {
    ipdtool::engineEnd();
    return 2;
  }
  int status = 0;
  kvoClearError();
  int32_t count = 0;
  IPColourEntry* entries = ipDocGetColourCatalogueFull(doc, &count);
  if (!entries || count <= 0) {
    fprintf(stderr, "swatches: none%s%s\n", kvoErrorCode() ? ": " : "", kvoErrorCode() ? kvoErrorMessage() : "");
    status = 3;
  }
  for (int32_t i = 0; i < count && entries; i++) {
    uint32_t rgb = 0;
    if (ipColourGetRGB24(nullptr, entries[i].colour, &rgb)) {
      fprintf(stderr, "swatch %d: %s\n", entries[i].swatch, kvoErrorMessage());
      status = 3;
      continue;
    }
    printf("%d %s %06X %s\n", entries[i].swatch, ipColourKindShortName(entries[i].colour->kind), rgb,
           entries[i].text ? "text" : "path");
  }
  ipDocFree(doc);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("swatches", run, "ipdtool swatches [--password PW] IN   the document's colour catalogue");
