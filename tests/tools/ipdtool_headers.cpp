// ipdtool headers: adds a header and/or footer line to a PDF file in place, keeping the file as
// it was in "NAME backup.pdf" beside it (as the program's save does), or into a folder or an
// output file (--out; its folder must exist). The font (Arial by default) comes from the
// installed fonts, a missing Arial, Times New Roman or Courier New from its metric twin. TEXT may hold [PAGENUM], [BATES] and [DATE]; FORMAT fills [PAGENUM] with the
// page number and the page count ("%d" at most twice, "%%").
//   ipdtool headers FILE [--header TEXT] [--footer TEXT] [--format FORMAT] [--font NAME]
//                        [--size POINTS] [--out PATH]
// Prints "pages: N" after the file was written; exit 0, or 2 with one line naming the failure.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/file.h"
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
  if (out && !ipdtool::outputFolderExists("headers", out)) return 2;
  if (ipdtool::engineStart()) return 2;
  if (!out) {
    // In place: the file as it was stays beside it, as a save over itself keeps it.
    std::string path = argv[2];
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    std::string backup = folder + (dot == std::string::npos || dot == 0 ? name + " backup"
                                                                         : name.substr(0, dot) + " backup" + name.substr(dot));
    unlink(backup.c_str());
    if (kvoCopyFile(argv[2], backup.c_str(), nullptr) != 0) {
      ipdtool::printError("headers: cannot keep a backup");
      ipdtool::engineEnd();
      return 2;
    }
    printf("backup: %s\n", backup.c_str());
  }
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

IPDTOOL_COMMAND("headers", run,
                "ipdtool headers FILE [--header T] [--footer T] [--format F] [--font NAME] [--size POINTS] [--out PATH]\n"
                "                add headers/footers (in place, keeping \"FILE backup.pdf\", without --out)");
