// ipdtool headers: adds a header and/or footer line to a PDF file in place (or into a folder or
// output file). TEXT may hold [PAGENUM], [BATES] and [DATE]; FORMAT fills [PAGENUM] with the
// page number and the page count ("%d" at most twice, "%%").
//   ipdtool headers FILE [--header TEXT] [--footer TEXT] [--format FORMAT] [--font NAME]
//                        [--size POINTS] [--out PATH]
// Prints "pages: N" after the file was written; exit 0, or 2 with one line naming the failure.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/ichar.h"
#include "ipd/ipdoc.h"
#include "ipd/ipheaderfooter.h"
#include "ipd/ipsettings.h"
#include "tests/tools/ipdtool.h"

namespace {

void setText(HFDefinition* d, const char* utf8) { d->text = utf8toistrAlloc(utf8); }

int run(int argc, char** argv) {
  const char* usage = "ipdtool: headers: usage: ipdtool headers FILE [--header TEXT] [--footer TEXT] "
                      "[--format FORMAT] [--font NAME] [--size POINTS] [--out PATH]\n";
  if (argc < 3) {
    fprintf(stderr, "%s", usage);
    return 2;
  }
  const char *header = nullptr, *footer = nullptr, *format = nullptr, *font = nullptr, *out = nullptr;
  float size = 10;
  for (int i = 3; i < argc; i++) {
    const char* a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!v) {
      fprintf(stderr, "%s", usage);
      return 2;
    }
    if (!strcmp(a, "--header")) header = v;
    else if (!strcmp(a, "--footer")) footer = v;
    else if (!strcmp(a, "--format")) format = v;
    else if (!strcmp(a, "--font")) font = v;
    else if (!strcmp(a, "--size")) size = static_cast<float>(atof(v));
    else if (!strcmp(a, "--out")) out = v;
    else {
      fprintf(stderr, "%s", usage);
      return 2;
    }
    i++;
  }
  if (!header && !footer) {
    fprintf(stderr, "ipdtool: headers: give --header or --footer\n");
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  // The header font comes from the installed fonts.
  int32_t folders = 0;
  if (!ipGetSystemFontPaths(&folders) || folders == 0) {
    const char* system[] = {"/usr/share/fonts"};
    ipSetSystemFontPath(system, 1);
  }
  std::vector<HFDefinition> defs;
  for (int k = 0; k < 2; k++) {
    const char* text = k == 0 ? header : footer;
    if (!text) continue;
    HFDefinition d{};
    setText(&d, text);
    d.position = k == 0 ? IP_HF_HEADER_CENTRE : IP_HF_FOOTER_CENTRE;
    d.marginTop = d.marginBottom = d.marginLeft = d.marginRight = 36;
    d.fontSize = size;
    d.lastPage = -1;
    d.startNumber = 1;  // the first page is page 1
    if (font) snprintf(d.fontName, sizeof d.fontName, "%s", font);
    if (format) {
      char16_t* f = utf8toistrAlloc(format);
      if (f) {
        size_t n = istrlen(f) < 100 ? istrlen(f) : 100;
        memcpy(d.numberFormat, f, n * sizeof(char16_t));
        d.numberFormat[n] = 0;
      }
      free(f);
    }
    defs.push_back(d);
  }
  const char* paths[] = {argv[2]};
  int rc = ipHFApply(nullptr, defs.data(), static_cast<int32_t>(defs.size()), paths, 1, out, 0);
  for (HFDefinition& d : defs) ipHFDefinitionFree(&d);
  int status = 0;
  if (rc) {
    ipdtool::printError("headers");
    status = 2;
  } else {
    IPDoc* doc = ipdtool::openDocument(out ? out : argv[2], nullptr);
    if (doc) printf("pages: %d\n", ipDocGetPageCount(doc));
    ipDocFree(doc);
  }
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("headers", run, "ipdtool headers FILE [--header T] [--footer T] [--format F] [--out PATH]   add headers/footers");
