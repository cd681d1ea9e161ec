// ipdtool fdf: the values of every form field (push buttons left out) as form data: FDF (the
// default), XFDF or an HTML query string, written to OUT or, without it, to stdout. Exit 0; 2
// with one line on stderr when the file cannot be read or OUT cannot be written.
//   ipdtool fdf [--password PW] [--format fdf|xfdf|query] IN [OUT]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ipd/ipdoc.h"
#include "ipd/ipformextract.h"
#include "tests/tools/ipdtool.h"

namespace {

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}, {"format", 1}}, &line)) return 2;
  std::string format = line.value("format", "fdf");
  int code = format == "fdf" ? IP_FORM_FDF : format == "xfdf" ? IP_FORM_XFDF : format == "query" ? IP_FORM_QUERY : 0;
  if (line.operands.empty() || line.operands.size() > 2 || !code) {
    fprintf(stderr, "ipdtool: fdf: usage: ipdtool fdf [--password PW] [--format fdf|xfdf|query] IN [OUT]\n");
    return 2;
  }
  const char* out = line.operands.size() == 2 ? line.operands[1] : nullptr;
  if (out && !ipdtool::outputFolderExists("fdf", out)) return 2;
  if (ipdtool::engineStart()) return 2;
  IPDoc* doc = ipdtool::openDocument(line.operands[0], line.value("password"));
  if (!doc) {
    ipdtool::engineEnd();
    return 2;
  }
  int status = 0;
  if (out) {
    if (ipDocExtractFormToFile(doc, out, code, 1, nullptr, 0, 0) != 0) {
      ipdtool::printError((std::string("fdf: cannot write ") + out).c_str());
      status = 2;
    }
  } else {
    char* text = ipDocExtractForm(doc, code, 1, nullptr, 0, 0);
    if (!text) {
      ipdtool::printError("fdf");
      status = 2;
    } else {
      fwrite(text, 1, strlen(text), stdout);
      free(text);
    }
  }
  ipDocFree(doc);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("fdf", run, "ipdtool fdf [--password PW] [--format fdf|xfdf|query] IN [OUT]   form data of every field");
