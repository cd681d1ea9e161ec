// ipdtool fontlist: the installed font list as the engine builds it, one face a line:
// FILE|INDEX|NAME|FAMILY|STYLE|SYMBOLIC ("-" for a missing family or style).
//   ipdtool fontlist [--folder DIR]... [--cache FILE | --no-cache]
// Without --folder the system font folders are used; without --cache the user's font cache.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ipd/ipfontedit.h"
#include "ipd/ipfontembed.h"
#include "ipd/ipsettings.h"
#include "platform/fontfolders.h"
#include "tests/tools/ipdtool.h"

namespace {

int run(int argc, char** argv) {
  std::vector<std::string> folders;
  std::string cache = platformFontCachePath();
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "--folder") && i + 1 < argc) folders.push_back(argv[++i]);
    else if (!strcmp(argv[i], "--cache") && i + 1 < argc) cache = argv[++i];
    else if (!strcmp(argv[i], "--no-cache")) cache.clear();
    else {
      fprintf(stderr, "ipdtool: fontlist: usage: ipdtool fontlist [--folder DIR]... [--cache FILE | --no-cache]\n");
      return 2;
    }
  }
  if (folders.empty()) folders = platformFontFolders();
  if (ipdtool::engineStart()) return 2;
  std::vector<const char*> paths;
  for (auto& f : folders) paths.push_back(f.c_str());
  int status = 0;
  if (ipSetSystemFontPath(paths.data(), static_cast<int32_t>(paths.size())) != 0) {
    ipdtool::printError("fontlist: no font folder");
    status = 2;
  } else {
    ipSetFontCachePath(cache.c_str());
    int32_t n = 0;
    FontListEntry* list = ipGetInstalledFontList(nullptr, &n);
    for (int32_t i = 0; i < n; i++) {
      const FontListEntry* e = &list[i];
      printf("%s|%d|%s|%s|%s|%d\n", e->filePath, e->faceIndex, e->name, e->family ? e->family : "-",
             e->subFamily ? e->subFamily : "-", e->symbolic);
    }
    ipFontListFree(list, n);
  }
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("fontlist", run,
                "ipdtool fontlist [--folder DIR]... [--cache FILE | --no-cache]   installed fonts, one face a line");
