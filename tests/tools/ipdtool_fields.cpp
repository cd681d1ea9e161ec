// ipdtool fields: the form fields of a document, one widget a line, in page order and each
// page's widget order:
//   PAGE<TAB>NAME<TAB>KIND<TAB>FF<TAB>VALUE<TAB>L B R T
// KIND is text, check, radio, push, combo, list, signature, image, link or icon; VALUE is a
// text field's value, a button's current state, or the selected options' export values joined
// by "|" (a choice field). Tabs, line breaks and backslashes in names and values are written as
// \t, \n, \r and \\. Exit 0; 2 with one line on stderr when the file cannot be read.
//   ipdtool fields [--password PW] IN
#include <cstdio>
#include <cstdlib>
#include <string>

#include "global/icharconv.h"
#include "ipd/ipacroform.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_forms.h"

namespace {

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}}, &line)) return 2;
  if (line.operands.size() != 1) {
    fprintf(stderr, "ipdtool: fields: usage: ipdtool fields [--password PW] IN\n");
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  IPDoc* doc = ipdtool::openDocument(line.operands[0], line.value("password"));
  if (!doc) {
    ipdtool::engineEnd();
    return 2;
  }
  int32_t pages = ipDocGetPageCount(doc);
  for (int32_t i = 0; i < pages; i++) {
    IPPage* page = ipDocGetPage(doc, i);
    if (!page) continue;
    for (IPAcroForm* r = ipPageGetAcroFormList(page); r; r = ipAcroFormGetNext(r)) {
      std::string name = ipdtool::fieldNameText(r);
      std::string value = ipdtool::fieldValueText(r);
      const KVORect* box = ipAcroFormGetRect(r);
      printf("%d\t%s\t%s\t%u\t%s\t%g %g %g %g\n", i + 1, ipdtool::escapeField(name).c_str(),
             ipdtool::fieldKindName(r), ipAcroFormGetFlags(r), ipdtool::escapeField(value).c_str(), box->left,
             box->bottom, box->right, box->top);
    }
    ipPageRelease(page);
  }
  ipDocFree(doc);
  ipdtool::engineEnd();
  return 0;
}

}  // namespace

IPDTOOL_COMMAND("fields", run,
                "ipdtool fields [--password PW] IN   form fields: PAGE NAME KIND FF VALUE L B R T, one widget a line");
