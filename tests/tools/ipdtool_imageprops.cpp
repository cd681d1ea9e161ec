// ipdtool imageprops: the image properties list of one image XObject, as the image properties
// dialog shows it.
//   ipdtool imageprops [--password PW] [--page N] IN OBJNUM
// The first drawing of the XObject with object number OBJNUM (on page N, from 1, or on any
// page) is described: one line "LABEL<TAB>VALUE" per pair of texts of the list, in order.
// Exit 0; 1 when no such image is drawn; 2 with one line on stderr for bad arguments or a file
// that cannot be read.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "corvan3/corvanImageProps.h"
#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "tests/tools/ipdtool.h"

namespace {

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}, {"page", 1}}, &line)) return 2;
  char* end = nullptr;
  long object = line.operands.size() == 2 ? strtol(line.operands[1], &end, 10) : 0;
  long onlyPage = line.has("page") ? strtol(line.value("page"), nullptr, 10) : 0;
  if (line.operands.size() != 2 || !end || *end || object <= 0 || (line.has("page") && onlyPage <= 0)) {
    fprintf(stderr, "ipdtool: imageprops: usage: ipdtool imageprops [--password PW] [--page N] IN OBJNUM\n");
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  IPDoc* doc = ipdtool::openDocument(line.operands[0], line.value("password"));
  if (!doc) {
    ipdtool::engineEnd();
    return 2;
  }
  int rc = 1;
  for (int32_t p = 0; p < ipDocGetPageCount(doc) && rc == 1; p++) {
    if (onlyPage && p + 1 != onlyPage) continue;
    IPPage* page = ipDocGetPage(doc, p);
    if (!page) {
      kvoClearError();
      continue;
    }
    if (ipPageParse(page)) kvoClearError();
    for (IPVis* v = page->first; v && rc == 1; v = ipVisNextInOrder(v)) {
      if (v->type != IP_VIS_IMAGE || !v->u.image->stream || !v->u.image->stream->dict) continue;
      if (static_cast<long>(v->u.image->stream->dict->ref >> 10) != object) continue;
      int32_t count = 0;
      char** list = corvanImageProperties(page, v, &count);
      if (!list) {
        ipdtool::printError("imageprops");
        rc = 2;
        break;
      }
      for (int32_t i = 0; i < count; i += 2) printf("%s\t%s\n", list[i], i + 1 < count ? list[i + 1] : "");
      for (int32_t i = 0; i < count; i++) free(list[i]);
      free(list);
      rc = 0;
    }
    ipPageRelease(page);
  }
  if (rc == 1) fprintf(stderr, "ipdtool: imageprops: no image XObject %ld is drawn\n", object);
  ipDocFree(doc);
  ipdtool::engineEnd();
  return rc;
}

}  // namespace

IPDTOOL_COMMAND("imageprops", run, "ipdtool imageprops [--password PW] [--page N] IN OBJNUM");
